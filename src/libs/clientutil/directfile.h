// Output files of the bulk tools, written past the page cache.
//
// An unload or export writes tens or hundreds of megabytes once and syncs
// them before it reports success. Through the page cache every 4 KiB page
// is reserved, copied and later written back by the sync, which costs the
// tool more CPU than receiving the data. Here the data gather in one
// aligned buffer and go to the device with direct I/O in whole blocks; only
// the last partial block takes the ordinary path. A file system that
// refuses direct I/O (or a write it refuses) gets ordinary writes from the
// same buffer, so the result is the same file either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class DirectFile
{
public:
    DirectFile() = default;
    ~DirectFile();
    DirectFile(const DirectFile &) = delete;
    DirectFile &operator=(const DirectFile &) = delete;

    // Takes over fd, a new empty file open for writing. False (errno set)
    // when the buffer cannot be had; fd is closed then.
    bool attach(int fd);

    // Appends length bytes. False once a write has failed (error() says why).
    bool write(const void *data, size_t length);

    // Room for up to length bytes after what was written, to be filled in
    // place (for example by a fetch) and then committed; saves a copy.
    // Null once a write has failed. length must not exceed capacity().
    char *reserve(size_t length);
    bool commit(size_t length);
    // As reserve, but the room starts lead bytes (at most 16) early, over
    // the last bytes written: they may be overwritten, and commit puts them
    // back. For data that arrive behind a header of that length. Null with
    // error() still 0 while fewer than lead bytes are held.
    char *reserve_behind(size_t lead, size_t length);
    size_t capacity() const { return capacity_; }
    // What reserve gives without writing anything out first.
    size_t room() const { return capacity_ - used_; }

    // Writes what is held, syncs the file when asked (a regular file only)
    // and closes it. False (errno and error() set) when any of these fails.
    bool finish(bool sync);

    int64_t size() const { return written_ + int64_t(used_); }
    int error() const { return error_; }

private:
    bool drain(bool everything);
    void restore_lead();
    void stop_direct();
    bool write_out(const char *from, size_t length);

    int fd_ = -1;
    bool regular_ = false;
    bool direct_ = false;
    char *buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t used_ = 0;
    int64_t written_ = 0;
    int error_ = 0;
    char lead_[16];
    size_t lead_length_ = 0;
};

// A stdio stream over a DirectFile for code written against stdio. It is
// unbuffered (the DirectFile is the buffer), answers ftello, and fclose
// writes the rest, syncs the file and closes it, failing as finish does.
// fileno() of it is -1. Null (errno set) when it cannot be made; fd is
// closed then. With file, the DirectFile behind it, which may be written
// directly between stdio calls (the stream holds nothing back); it lives
// until fclose.
FILE *direct_file_stream(int fd, DirectFile **file = nullptr);
