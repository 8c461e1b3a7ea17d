#include "libs/lua/lanes_threading.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace lanes {

namespace {

// Longer waits than this are waits without limit: a deadline far away
// would overflow the time arithmetic.
constexpr double kLongestWait = 1e9;

timespec monotonic_after(long long ms)
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        lanes_fatal("SystemTimeToFileTime", errno);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += (ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Milliseconds of a wait as the caller's clock gives them, rounded.
long long wait_ms(double seconds)
{
    double ms = seconds * 1000.0 + 0.5;
    return ms < 0 ? 0 : static_cast<long long>(ms);
}

struct StartRecord {
    void *(*fn)(void *);
    void *arg;
    int priority;
};

// Nice offsets for the priorities +1..+3 and -1..-3 (a lower nice value
// runs first); relative to the creator's own, as thread priorities are
// relative to their process.
int nice_offset(int priority)
{
    switch (priority) {
    case 1: return -2;
    case 2: return -5;
    case 3: return -20;
    case -1: return 2;
    case -2: return 5;
    default: return 19;
    }
}

void set_own_priority(int priority)
{
    pid_t tid = gettid();
    errno = 0;
    int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (current == -1 && errno != 0)
        lanes_fatal("SetThreadPriority", errno);
    int wanted = current + nice_offset(priority);
    if (wanted < -20) wanted = -20;
    if (wanted > 19) wanted = 19;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), wanted) != 0) {
        // Raising a priority needs privileges; without them the thread
        // simply runs at the priority it has.
        if (errno != EPERM && errno != EACCES)
            lanes_fatal("SetThreadPriority", errno);
    }
}

void *thread_start(void *p)
{
    StartRecord start = *static_cast<StartRecord *>(p);
    delete static_cast<StartRecord *>(p);
    if (start.priority != 0)
        set_own_priority(start.priority);
    return start.fn(start.arg);
}

} // namespace

void lanes_fatal(const char *what, int code)
{
    fprintf(stderr, "%s() failed! (%d)\n", what, code);
    fflush(stderr);
    abort();
}

// ---- Locks

namespace {

// How many times a taker looks for its turn before it sleeps: a few
// microseconds, longer than most keeper operations take, so that a lock
// handed between two busy lanes rarely costs a system call.
constexpr int kTurnSpins = 2000;

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void wait_for_turn(Mutex *m, uint32_t ticket)
{
    for (int i = 0; i < kTurnSpins; ++i) {
        if (m->serving.load() == ticket)
            return;
        cpu_relax();
    }
    int rc = pthread_mutex_lock(&m->guard);
    if (rc != 0)
        lanes_fatal("WaitForSingleObject", rc);
    // Counted before the last look at `serving`, which pass_turn moves
    // before it looks at the count: one of the two sees the other.
    m->sleepers.fetch_add(1);
    while (rc == 0 && m->serving.load() != ticket)
        rc = pthread_cond_wait(&m->turn, &m->guard);
    m->sleepers.fetch_sub(1);
    pthread_mutex_unlock(&m->guard);
    if (rc != 0)
        lanes_fatal("WaitForSingleObject", rc);
}

// Gives the lock to the next ticket; it is no longer the caller's.
void pass_turn(Mutex *m)
{
    m->serving.fetch_add(1);
    if (m->sleepers.load() == 0)
        return;
    int rc = pthread_mutex_lock(&m->guard);
    if (rc == 0)
        rc = pthread_cond_broadcast(&m->turn);
    pthread_mutex_unlock(&m->guard);
    if (rc != 0)
        lanes_fatal("ReleaseMutex", rc);
}

} // namespace

void create_mutex(Mutex *m)
{
    int rc = pthread_mutex_init(&m->guard, nullptr);
    if (rc == 0)
        rc = pthread_cond_init(&m->turn, nullptr);
    if (rc != 0)
        lanes_fatal("CreateMutex", rc);
    m->next.store(0);
    m->serving.store(0);
    m->sleepers.store(0);
    m->owner.store(0);
    m->depth = 0;
}

void close_mutex(Mutex *m)
{
    int rc = pthread_cond_destroy(&m->turn);
    if (rc == 0)
        rc = pthread_mutex_destroy(&m->guard);
    if (rc != 0)
        lanes_fatal("CloseHandle (mutex)", rc);
    m->owner.store(0);
    m->depth = 0;
}

bool holds_mutex(const Mutex *m)
{
    return m->owner.load() == pthread_self();
}

void lock_mutex(Mutex *m)
{
    pthread_t self = pthread_self();
    if (m->owner.load() == self) {
        ++m->depth;
        return;
    }
    const uint32_t ticket = m->next.fetch_add(1);
    if (m->serving.load() != ticket)
        wait_for_turn(m, ticket);
    m->owner.store(self);
    m->depth = 1;
}

void unlock_mutex(Mutex *m)
{
    if (m->owner.load() != pthread_self() || m->depth <= 0)
        lanes_fatal("ReleaseMutex", EPERM);
    if (--m->depth > 0)
        return;
    m->owner.store(0);
    pass_turn(m);
}

// ---- Signals

void create_signal(Signal *s)
{
    pthread_condattr_t attr;
    int rc = pthread_mutex_init(&s->lock, nullptr);
    if (rc == 0)
        rc = pthread_condattr_init(&attr);
    if (rc == 0) {
        rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        if (rc == 0)
            rc = pthread_cond_init(&s->cond, &attr);
        pthread_condattr_destroy(&attr);
    }
    if (rc != 0)
        lanes_fatal("CreateEvent", rc);
    s->wakeups = 0;
    s->waiters.store(0);
}

void close_signal(Signal *s)
{
    int rc = pthread_cond_destroy(&s->cond);
    if (rc == 0)
        rc = pthread_mutex_destroy(&s->lock);
    if (rc != 0)
        lanes_fatal("CloseHandle (event)", rc);
}

void wake_all(Signal *s)
{
    // A waiter is counted before it gives up the lock that its wakers
    // hold, so a waker holding that lock never skips one.
    if (s->waiters.load() == 0)
        return;
    int rc = pthread_mutex_lock(&s->lock);
    if (rc == 0) {
        ++s->wakeups;
        rc = pthread_cond_broadcast(&s->cond);
        pthread_mutex_unlock(&s->lock);
    }
    if (rc != 0)
        lanes_fatal("PulseEvent", rc);
}

bool wait_signal(Signal *s, Mutex *m, double deadline)
{
    if (m->owner.load() != pthread_self() || m->depth <= 0)
        lanes_fatal("SignalObjectAndWait", EPERM);
    long long ms = -1;
    if (deadline >= 0) {
        double left = deadline == 0 ? 0 : deadline - now_secs();
        if (left < kLongestWait)
            ms = wait_ms(left);
    }
    // A signal keeps no state, so a wait of no time can only time out.
    if (ms == 0)
        return false;

    int rc = pthread_mutex_lock(&s->lock);
    if (rc != 0)
        lanes_fatal("SignalObjectAndWait", rc);
    s->waiters.fetch_add(1);
    const uint64_t seen = s->wakeups;
    const int depth = m->depth;
    m->depth = 0;
    m->owner.store(0);
    pass_turn(m);
    const timespec until = monotonic_after(ms < 0 ? 0 : ms);
    while (rc == 0 && s->wakeups == seen)
        rc = ms < 0 ? pthread_cond_wait(&s->cond, &s->lock) : pthread_cond_timedwait(&s->cond, &s->lock, &until);
    const bool woken = s->wakeups != seen;
    s->waiters.fetch_sub(1);
    pthread_mutex_unlock(&s->lock);
    // Back in the queue behind the takers that came meanwhile.
    lock_mutex(m);
    m->depth = depth;
    if (woken)
        return true;
    if (rc == ETIMEDOUT)
        return false;
    lanes_fatal("SignalObjectAndWait", rc);
}

// ---- Threads

int start_thread(Thread *t, void *(*fn)(void *), void *arg, int priority)
{
    auto *start = new StartRecord{fn, arg, priority};
    int rc = pthread_create(&t->id, nullptr, &thread_start, start);
    if (rc != 0) {
        delete start;
        t->valid = false;
        if (rc == EAGAIN)
            return rc;
        lanes_fatal("CreateThread", rc);
    }
    t->valid = true;
    return 0;
}

bool wait_thread(Thread *t, double seconds)
{
    if (!t->valid)
        return true;
    int rc;
    long long ms = seconds < 0 || seconds >= kLongestWait ? -1 : wait_ms(seconds);
    if (ms < 0) {
        rc = pthread_join(t->id, nullptr);
    } else if (ms == 0) {
        rc = pthread_tryjoin_np(t->id, nullptr);
    } else {
        timespec until = monotonic_after(ms);
        rc = pthread_clockjoin_np(t->id, nullptr, CLOCK_MONOTONIC, &until);
    }
    if (rc == 0) {
        t->valid = false;
        return true;
    }
    if (rc == ETIMEDOUT || rc == EBUSY)
        return false;
    lanes_fatal("WaitForSingleObject", rc);
}

void detach_thread(Thread *t)
{
    if (!t->valid)
        return;
    int rc = pthread_detach(t->id);
    if (rc != 0)
        lanes_fatal("CloseHandle (thread)", rc);
    t->valid = false;
}

void name_thread(const char *name)
{
    char cut[16];
    snprintf(cut, sizeof cut, "%s", name);
    pthread_setname_np(pthread_self(), cut);
}

// ---- Clock

double now_secs()
{
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        lanes_fatal("SystemTimeToFileTime", errno);
    long long ms = static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    return static_cast<double>(ms) / 1000.0;
}

double timeout_deadline(double seconds)
{
    if (seconds <= 0)
        return seconds;
    return now_secs() + seconds;
}

} // namespace lanes
