// Threads, locks, signals and the clock of the lanes module, on pthreads.
// Every failing platform call is fatal ("%s() failed! (%d)" on standard
// error, then abort): these calls fail only on a programming error, and
// going on with a broken lock would corrupt every script state behind it.
// The one exception is a thread that cannot be started (the process's
// thread limit), which start_thread reports to its caller.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace lanes {

// Writes "<what>() failed! (<code>)" to standard error and aborts.
[[noreturn]] void lanes_fatal(const char *what, int code);

struct MutexWaiter;

// A recursive lock: the holder may take it again and releases it as often.
// A thread that finds it taken spins a little, then queues and sleeps.
// Sleepers are served in the order they came: a release wakes the first,
// which takes the lock unless a running thread takes it first; once the
// first has waited a millisecond, the release hands the lock to it
// directly. A keeper's lock is held for as long as a value takes to copy,
// and a lane that takes it back at once after releasing it would otherwise
// keep every sleeper waiting for as long as it goes on; handing over at
// every release would make two busy lanes wait on each other's wake-up.
struct Mutex {
    std::atomic<int> locked{0};
    std::atomic<int> queued{0}; // sleepers, counted before they sleep
    pthread_mutex_t guard = PTHREAD_MUTEX_INITIALIZER; // the queue's
    pthread_cond_t turn = PTHREAD_COND_INITIALIZER;
    MutexWaiter *first = nullptr; // the queue, under guard
    MutexWaiter *last = nullptr;
    std::atomic<pthread_t> owner{0};
    int depth = 0;
};

void create_mutex(Mutex *m);
void close_mutex(Mutex *m);
void lock_mutex(Mutex *m);
void unlock_mutex(Mutex *m);
// True when the calling thread holds the lock.
bool holds_mutex(const Mutex *m);

// Holds a lock for a scope, so that a Lua error (a C++ exception in this
// build) never leaves it taken.
class MutexGuard {
public:
    explicit MutexGuard(Mutex *m) : m_(m) { lock_mutex(m_); }
    ~MutexGuard() { if (m_) unlock_mutex(m_); }
    MutexGuard(const MutexGuard &) = delete;
    MutexGuard &operator=(const MutexGuard &) = delete;
    // Releases the lock before the end of the scope.
    void release() { if (m_) { unlock_mutex(m_); m_ = nullptr; } }
private:
    Mutex *m_;
};

// A signal wakes the threads waiting on it at that moment and keeps no
// state between wake-ups. A waiter notes the count of wake-ups before it
// gives up its lock and sleeps until the count moves (a futex on it), so
// that a wake-up given by the next holder of that lock is never lost.
struct Signal {
    // The count of wake-ups in steps of 2; bit 0 is set by a waiter that
    // goes to sleep, so that only the first wake-up after it needs to call
    // the system.
    std::atomic<uint32_t> word{0};
    std::atomic<int> waiters{0}; // lets wake_all skip a signal nobody waits on
};

void create_signal(Signal *s);
void close_signal(Signal *s);
void wake_all(Signal *s);
// Releases the lock (all its levels) and waits on the signal as one step,
// until woken (true) or the deadline (false), then takes the lock again.
// deadline: absolute now_secs() time; 0 polls, negative waits without limit.
bool wait_signal(Signal *s, Mutex *m, double deadline);

struct Thread {
    pthread_t id{};
    bool valid = false; // false once waited for or killed
};

// Starts fn(arg) on a new thread at a priority from -3 (lowest) to +3.
// Returns 0, or the error number when no thread could be started.
int start_thread(Thread *t, void *(*fn)(void *), void *arg, int priority);
// Waits up to `seconds` (negative: no limit) for the thread's end; true
// (and the handle cleared) when it has ended.
bool wait_thread(Thread *t, double seconds);
// Lets a thread end on its own: nobody will wait for it (the handle is
// cleared). A lane's thread is never stopped from outside here; a lane is
// killed cooperatively by the lane unit.
void detach_thread(Thread *t);
// Names the calling thread (the first 15 characters show in ps and gdb).
void name_thread(const char *name);

// Seconds since 1970-01-01 00:00:00 UTC, to the millisecond, wall clock.
double now_secs();
// 0 or less is returned unchanged (0 = do not wait, negative = no limit);
// a positive timeout gives now_secs() + seconds.
double timeout_deadline(double seconds);

} // namespace lanes
