// Temporary folders that a test program makes once and keeps until it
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

} // namespace qvtest
