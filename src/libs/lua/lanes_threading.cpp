#include "libs/lua/lanes_threading.h"

#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

timespec clock_after(clockid_t clock, long long ms)
{
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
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

// A sleeping taker, on its own stack.
struct MutexWaiter {
    MutexWaiter *next = nullptr;
    long long since_ns = 0; // when it began to sleep
    bool handed = false;    // the lock was handed to it
};

namespace {

// How many times a taker tries before it sleeps: some tens of microseconds
// (45 on the processors of bench/lanes), far longer than most keeper
// operations take, so that a lane woken by another takes the keeper lock
// back without a second sleep; a tenth of it doubled the round trip of a
// ping-pong between two lanes.
constexpr int kTakeSpins = 2000;
// A sleeper that has waited this long is handed the lock at the next release.
constexpr long long kHandOverAfterNs = 1000000;

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

long long monotonic_ns()
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        lanes_fatal("SystemTimeToFileTime", errno);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool try_take(Mutex *m)
{
    int expected = 0;
    return m->locked.compare_exchange_strong(expected, 1);
}

void guard_lock(Mutex *m, const char *what)
{
    int rc = pthread_mutex_lock(&m->guard);
    if (rc != 0)
        lanes_fatal(what, rc);
}

void take_slow(Mutex *m)
{
    for (int i = 0; i < kTakeSpins; ++i) {
        if (m->locked.load(std::memory_order_relaxed) == 0 && try_take(m))
            return;
        cpu_relax();
    }
    guard_lock(m, "WaitForSingleObject");
    MutexWaiter me;
    me.since_ns = monotonic_ns();
    if (m->last)
        m->last->next = &me;
    else
        m->first = &me;
    m->last = &me;
    // Counted before the first look at `locked`; a release clears `locked`
    // before it looks at the count: one of the two sees the other.
    m->queued.fetch_add(1);
    int rc = 0;
    for (;;) {
        if (me.handed)
            break;
        if (m->first == &me && try_take(m)) {
            m->first = me.next;
            if (!m->first)
                m->last = nullptr;
            break;
        }
        rc = pthread_cond_wait(&m->turn, &m->guard);
        if (rc != 0)
            break;
    }
    m->queued.fetch_sub(1);
    pthread_mutex_unlock(&m->guard);
    if (rc != 0)
        lanes_fatal("WaitForSingleObject", rc);
}

// Gives up the lock (every level of it): hands it to the first sleeper if
// that one has waited long enough, else frees it and wakes that sleeper.
void release(Mutex *m)
{
    if (m->queued.load() == 0) {
        m->locked.store(0);
        if (m->queued.load() == 0)
            return;
        // Someone queued meanwhile: it may have seen the lock still taken.
        guard_lock(m, "ReleaseMutex");
    } else {
        guard_lock(m, "ReleaseMutex");
        MutexWaiter *first = m->first;
        if (first && monotonic_ns() - first->since_ns >= kHandOverAfterNs) {
            m->first = first->next;
            if (!m->first)
                m->last = nullptr;
            first->handed = true; // `locked` stays set: it is the first's now
        } else {
            m->locked.store(0);
        }
    }
    int rc = pthread_cond_broadcast(&m->turn);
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
    m->locked.store(0);
    m->queued.store(0);
    m->first = m->last = nullptr;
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
    if (!try_take(m))
        take_slow(m);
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
    release(m);
}

// ---- Signals

namespace {

long futex(std::atomic<uint32_t> *word, int op, uint32_t value, const timespec *until)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), op, value, until, nullptr,
                   FUTEX_BITSET_MATCH_ANY);
}

} // namespace

void create_signal(Signal *s)
{
    s->word.store(0);
    s->waiters.store(0);
}

void close_signal(Signal *s)
{
    // Nothing to give back: a signal is two counters. Its waiters hold the
    // object it belongs to, so none is left when it is closed.
    s->word.store(0);
}

void wake_all(Signal *s)
{
    // A waiter is counted before it gives up the lock that its wakers
    // hold, so a waker holding that lock never skips one.
    if (s->waiters.load() == 0)
        return;
    uint32_t word = s->word.load();
    while (!s->word.compare_exchange_weak(word, (word + 2) & ~1u)) {
    }
    if ((word & 1) && futex(&s->word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr) < 0)
        lanes_fatal("PulseEvent", errno);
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

    s->waiters.fetch_add(1);
    const uint32_t seen = s->word.load() & ~1u;
    const int depth = m->depth;
    m->depth = 0;
    m->owner.store(0);
    release(m);
    timespec until{};
    if (ms > 0)
        until = clock_after(CLOCK_MONOTONIC, ms);
    bool woken = false;
    for (;;) {
        uint32_t word = s->word.load();
        if ((word & ~1u) != seen) {
            woken = true;
            break;
        }
        if (!(word & 1)) {
            if (!s->word.compare_exchange_weak(word, word | 1))
                continue;
            word |= 1;
        }
        // Sleeps only while the word is still the one seen; the deadline
        // is on the monotonic clock.
        if (futex(&s->word, FUTEX_WAIT_BITSET_PRIVATE, word, ms < 0 ? nullptr : &until) == 0)
            continue;
        if (errno == ETIMEDOUT) {
            woken = (s->word.load() & ~1u) != seen;
            break;
        }
        if (errno != EAGAIN && errno != EINTR)
            lanes_fatal("SignalObjectAndWait", errno);
    }
    s->waiters.fetch_sub(1);
    // Taken again as any other taker takes it.
    lock_mutex(m);
    m->depth = depth;
    return woken;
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
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer knows no pthread_clockjoin_np: it would miss that
        // the join orders the thread's last writes before our reads, count
        // the thread as leaked and, once the system reuses its id, stop the
        // process. The wall-clock deadline differs only if the clock is set.
        timespec until = clock_after(CLOCK_REALTIME, ms);
        rc = pthread_timedjoin_np(t->id, nullptr, &until);
#else
        timespec until = clock_after(CLOCK_MONOTONIC, ms);
        rc = pthread_clockjoin_np(t->id, nullptr, CLOCK_MONOTONIC, &until);
#endif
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
