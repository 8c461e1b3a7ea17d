// Temporary folders and files that a test program makes and keeps until it
// exits: under TMPDIR (else /tmp), removed at exit by the process that made
// them, so a forked child that exits leaves them to its parent and a run of
// the whole suite leaves nothing behind.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvtest {

namespace scratch_detail {

struct Folders {
    std::mutex lock;
    std::vector<std::string> paths;
    pid_t owner = getpid();
    ~Folders()
    {
        if (getpid() != owner)
            return;
        for (const std::string &p : paths) {
            std::error_code ec;
            std::filesystem::remove_all(p, ec);
        }
    }
};

inline Folders &folders()
{
    static Folders f;
    return f;
}

} // namespace scratch_detail

// A new folder named prefix followed by six random characters, in parent
// when one is given (a path that must stay short), else under TMPDIR.
inline std::string make_scratch_folder(const std::string &prefix, const char *parent = nullptr)
{
    scratch_detail::Folders &all = scratch_detail::folders();
    const char *tmp = parent ? parent : getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot create a temporary folder " + templ);
    std::lock_guard<std::mutex> hold(all.lock);
    all.paths.push_back(templ);
    return templ;
}

// A new file holding bytes, named prefix followed by six random characters,
// in a scratch folder the program shares: a test that stops before removing
// its file still leaves nothing behind.
inline std::string make_scratch_file(const std::string &prefix, const std::string &bytes = {})
{
    static const std::string folder = make_scratch_folder("qvtest-files-");
    std::string templ = folder + "/" + prefix + "XXXXXX";
    const int fd = mkstemp(templ.data());
    if (fd < 0)
        throw std::runtime_error("cannot create a temporary file " + templ);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            throw std::runtime_error("cannot write the temporary file " + templ);
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    return templ;
}

} // namespace qvtest
