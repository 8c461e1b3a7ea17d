// What another thread of this process is doing, as Linux shows it: a test
// that needs a thread to sit in a blocking call (a wait for a lock, a send
// the peer does not read) waits until the thread is seen there, not for a
// time.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace qvtest {

// System call numbers of this machine (x86-64).
constexpr long kSysSendto = 44;
constexpr long kSysRecvfrom = 45;
constexpr long kSysFutex = 202;

// The system call the thread is blocked in, or -1 while it runs (or when
// there is no such thread).
inline long blocked_in(pid_t thread)
{
    std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return thread > 0 && call >> number ? number : -1;
}

// Whether the thread sits in that call, seen a few times in a row: the
// locks a thread passes on its way are held only for moments. The thread's
// id may be set by the thread itself after this is made.
class BlockedIn
{
public:
    BlockedIn(const std::atomic<pid_t> &thread, long call) : thread(thread), call(call) {}

    bool operator()()
    {
        seen = blocked_in(thread.load()) == call ? seen + 1 : 0;
        return seen >= 5;
    }

private:
    const std::atomic<pid_t> &thread;
    long call;
    int seen = 0;
};

// Waits up to a minute for the thread to sit in that call.
inline bool comes_to_block(const std::atomic<pid_t> &thread, long call)
{
    BlockedIn blocked(thread, call);
    for (int i = 0; i < 6000; ++i) {
        if (blocked())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace qvtest
