#include "libs/clientutil/partfile.h"

#include "libs/clientutil/endsignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A handful of exports at most run at once in one process; the list is read
// by a signal handler, so it is fixed slots of atomic pointers.
constexpr int kSlots = 16;
std::atomic<char *> g_files[kSlots];

EndingSignalHandlers g_handlers;

void remove_listed()
{
    for (auto &slot : g_files) {
        char *path = slot.load();
        if (path)
            unlink(path);
    }
}

void remove_then_end(int sig)
{
    int saved_errno = errno;
    remove_listed();
    ending_signals_restore(&g_handlers, sig);
    // Blocked while this handler runs: delivered under the disposition the
    // program had as soon as it returns.
    raise(sig);
    errno = saved_errno;
}

// The list changes with the ending signals held back, so that a handler
// never sees it half changed on this thread.
struct SignalsHeld {
    sigset_t previous;
    SignalsHeld()
    {
        sigset_t block;
        ending_signal_set(&block);
        pthread_sigmask(SIG_BLOCK, &block, &previous);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

} // namespace

std::string part_file_path(const std::string &target)
{
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + "." + base + ".part";
}

int part_file_create(const std::string &path, mode_t mode)
{
    SignalsHeld held;
    // Left by a run that was killed before it could tidy up.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return -1;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    char *copy = strdup(path.c_str());
    for (auto &slot : g_files) {
        char *empty = nullptr;
        if (copy && slot.compare_exchange_strong(empty, copy))
            return fd;
    }
    // Not listed: a later run removes it all the same.
    free(copy);
    return fd;
}

void part_file_forget(const std::string &path)
{
    char *found = nullptr;
    {
        SignalsHeld held;
        for (auto &slot : g_files) {
            char *listed = slot.load();
            if (listed && path == listed && slot.compare_exchange_strong(listed, nullptr)) {
                found = listed;
                break;
            }
        }
    }
    free(found);
}

void part_file_remove_on_exit(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    atexit(remove_listed);
    ending_signals_install(&g_handlers, remove_then_end, SA_RESTART);
}
