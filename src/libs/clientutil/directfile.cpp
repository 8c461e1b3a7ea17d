#include "libs/clientutil/directfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Offsets, lengths and the buffer's address of a direct write must be
// multiples of the device's logical block; 4 KiB is a multiple of every
// common one. A device with larger blocks refuses, and the writes fall back.
constexpr size_t kBlock = 4096;
// One huge page where the system gives them on request: one fault, and the
// kernel pins one page per direct write instead of 512. (8 MiB, with fewer
// and larger writes, saved no CPU that could be measured here.)
constexpr size_t kBufferSize = size_t(2) << 20;

} // namespace

DirectFile::~DirectFile()
{
    if (fd_ >= 0)
        close(fd_);
    free(buffer_);
}

bool DirectFile::attach(int fd)
{
    void *block = nullptr;
    int failed = posix_memalign(&block, kBufferSize, kBufferSize);
    if (failed) {
        close(fd);
        errno = failed;
        return false;
    }
    madvise(block, kBufferSize, MADV_HUGEPAGE);
    buffer_ = static_cast<char *>(block);
    capacity_ = kBufferSize;
    fd_ = fd;
    // Only a regular file: on a pipe the flag means packet mode.
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    direct_ = regular_ && flags >= 0 && fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
    return true;
}

void DirectFile::stop_direct()
{
    int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0)
        fcntl(fd_, F_SETFL, flags & ~O_DIRECT);
    direct_ = false;
}

bool DirectFile::write_out(const char *from, size_t length)
{
    while (length > 0) {
        ssize_t n = ::write(fd_, from, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (direct_ && (n < 0 ? errno == EINVAL : size_t(n) < length)) {
            // Refused (alignment the device does not take) or cut short,
            // after which the offsets may no longer be aligned: the rest
            // goes the ordinary way.
            stop_direct();
            if (n < 0)
                continue;
        }
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        from += n;
        length -= size_t(n);
        written_ += n;
    }
    return true;
}

bool DirectFile::drain(bool everything)
{
    size_t whole = everything && !direct_ ? used_ : used_ & ~(kBlock - 1);
    if (whole > 0 && !write_out(buffer_, whole))
        return false;
    size_t rest = used_ - whole;
    if (rest > 0 && everything) {
        // The last partial block: direct I/O cannot write it.
        if (direct_)
            stop_direct();
        if (!write_out(buffer_ + whole, rest))
            return false;
        rest = 0;
    }
    if (rest > 0)
        memmove(buffer_, buffer_ + whole, rest);
    used_ = rest;
    return true;
}

bool DirectFile::write(const void *data, size_t length)
{
    restore_lead();
    const char *from = static_cast<const char *>(data);
    while (length > 0) {
        if (error_)
            return false;
        size_t room = capacity_ - used_;
        if (room == 0) {
            if (!drain(false))
                return false;
            continue;
        }
        size_t n = length < room ? length : room;
        memcpy(buffer_ + used_, from, n);
        used_ += n;
        from += n;
        length -= n;
    }
    return error_ == 0;
}

char *DirectFile::reserve(size_t length)
{
    restore_lead();
    if (error_)
        return nullptr;
    if (capacity_ - used_ < length && !drain(false))
        return nullptr;
    if (capacity_ - used_ < length) {
        errno = EINVAL;
        return nullptr;
    }
    return buffer_ + used_;
}

char *DirectFile::reserve_behind(size_t lead, size_t length)
{
    char *room = reserve(length);
    if (!room || lead > sizeof lead_ || used_ < lead)
        return nullptr;
    memcpy(lead_, room - lead, lead);
    lead_length_ = lead;
    return room - lead;
}

void DirectFile::restore_lead()
{
    if (lead_length_) {
        memcpy(buffer_ + used_ - lead_length_, lead_, lead_length_);
        lead_length_ = 0;
    }
}

bool DirectFile::commit(size_t length)
{
    restore_lead();
    if (error_ || length > capacity_ - used_)
        return false;
    used_ += length;
    return true;
}

bool DirectFile::finish(bool sync)
{
    if (fd_ < 0) {
        errno = error_ ? error_ : EBADF;
        return false;
    }
    restore_lead();
    bool ok = error_ == 0 && drain(true);
    // Only a file has contents to make durable: a device or pipe refuses.
    if (ok && sync && regular_ && fsync(fd_) != 0) {
        error_ = errno;
        ok = false;
    }
    if (close(fd_) != 0 && ok) {
        error_ = errno;
        ok = false;
    }
    fd_ = -1;
    if (!ok)
        errno = error_ ? error_ : EIO;
    return ok;
}

namespace {

ssize_t stream_write(void *cookie, const char *data, size_t length)
{
    auto *file = static_cast<DirectFile *>(cookie);
    if (!file->write(data, length)) {
        errno = file->error();
        return -1;
    }
    return ssize_t(length);
}

// Only the question "where am I" (ftello) is answered: the file is written
// front to back.
int stream_seek(void *cookie, off64_t *offset, int whence)
{
    auto *file = static_cast<DirectFile *>(cookie);
    if ((whence == SEEK_CUR && *offset == 0) || (whence == SEEK_SET && *offset == file->size())) {
        *offset = file->size();
        return 0;
    }
    errno = ESPIPE;
    return -1;
}

int stream_close(void *cookie)
{
    auto *file = static_cast<DirectFile *>(cookie);
    bool ok = file->finish(true);
    int number = errno;
    delete file;
    if (ok)
        return 0;
    errno = number;
    return -1;
}

} // namespace

FILE *direct_file_stream(int fd, DirectFile **behind)
{
    auto *file = new (std::nothrow) DirectFile;
    if (!file) {
        close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    if (!file->attach(fd)) {
        int number = errno;
        delete file;
        errno = number;
        return nullptr;
    }
    cookie_io_functions_t functions = {nullptr, stream_write, stream_seek, stream_close};
    FILE *stream = fopencookie(file, "wb", functions);
    if (!stream) {
        int number = errno;
        delete file;
        errno = number;
        return nullptr;
    }
    setvbuf(stream, nullptr, _IONBF, 0);
    if (behind)
        *behind = file;
    return stream;
}
