// The lanes module's threads, locks, signals and clock.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>

#include "libs/lua/lanes_threading.h"

using namespace lanes;

namespace {

double elapsed_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Polls until `done` holds, for at most a minute.
template <typename F>
bool eventually(F done)
{
    for (int i = 0; i < 60000; ++i) {
        if (done())
            return true;
        usleep(1000);
    }
    return done();
}

struct Fixture {
    Mutex lock;
    Signal signal;
    Fixture()
    {
        create_mutex(&lock);
        create_signal(&signal);
    }
    ~Fixture()
    {
        close_signal(&signal);
        close_mutex(&lock);
    }
};

} // namespace

TEST(LanesThreading, WaitWithoutTimeLeftReturnsAtOnceHoldingTheLock)
{
    Fixture f;
    struct Case {
        const char *what;
        double deadline;
    } cases[] = {
        {"poll", 0.0},
        {"deadline in the past", now_secs() - 5},
        {"deadline within half a millisecond", now_secs() + 0.0001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lock_mutex(&f.lock);
        lock_mutex(&f.lock);
        // Nothing wakes it: a wait that did not return at once would never
        // return, and the program's time limit would end it.
        EXPECT_FALSE(wait_signal(&f.signal, &f.lock, c.deadline));
        EXPECT_TRUE(holds_mutex(&f.lock));
        unlock_mutex(&f.lock);
        EXPECT_TRUE(holds_mutex(&f.lock)) << "taken twice, released once";
        unlock_mutex(&f.lock);
        EXPECT_FALSE(holds_mutex(&f.lock));
    }
}

TEST(LanesThreading, AWakeUpWithNobodyWaitingIsNotRemembered)
{
    Fixture f;
    wake_all(&f.signal);
    lock_mutex(&f.lock);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_signal(&f.signal, &f.lock, now_secs() + 0.2));
    double waited = elapsed_since(start);
    EXPECT_TRUE(holds_mutex(&f.lock));
    unlock_mutex(&f.lock);
    // The deadline is kept, neither cut short nor stalled for good.
    EXPECT_GE(waited, 0.15);
    EXPECT_LT(waited, 60.0);
}

TEST(LanesThreading, WaitGivesUpEveryLevelOfTheLockAndTakesThemAgain)
{
    Fixture f;
    std::atomic<bool> other_had_lock{false};
    struct Shared {
        Fixture *f;
        std::atomic<bool> *flag;
    } shared{&f, &other_had_lock};

    lock_mutex(&f.lock);
    lock_mutex(&f.lock);
    Thread t;
    ASSERT_EQ(start_thread(&t, [](void *p) -> void * {
        auto *s = static_cast<Shared *>(p);
        // Only possible while the waiter has released both levels.
        lock_mutex(&s->f->lock);
        s->flag->store(true);
        wake_all(&s->f->signal);
        unlock_mutex(&s->f->lock);
        return nullptr;
    }, &shared, 0), 0);

    bool woken = false;
    while (!other_had_lock.load())
        woken = wait_signal(&f.signal, &f.lock, now_secs() + 10);
    EXPECT_TRUE(woken);
    EXPECT_TRUE(holds_mutex(&f.lock));
    unlock_mutex(&f.lock);
    EXPECT_TRUE(holds_mutex(&f.lock)) << "both levels are held again";
    unlock_mutex(&f.lock);
    EXPECT_TRUE(wait_thread(&t, -1));
}

TEST(LanesThreading, ALockIsServedInTurnWhileAnotherThreadKeepsTakingIt)
{
    // A lane copying a large value through a linda holds its keeper's lock
    // for long stretches and takes it again at once: someone else waiting
    // for the lock must get it at the next release, not when the lane stops.
    Fixture f;
    constexpr int kRounds = 2000;
    struct Shared {
        Fixture *f;
        std::atomic<int> rounds{0};
        std::atomic<int> sleeper_seen{-1}; // the first round that began with a sleeper queued
        std::atomic<bool> stop{false};
    } shared{&f};
    Thread t;
    ASSERT_EQ(start_thread(&t, [](void *p) -> void * {
        auto *s = static_cast<Shared *>(p);
        for (int i = 0; i < kRounds && !s->stop.load(); ++i) {
            lock_mutex(&s->f->lock);
            const bool sleeper = s->f->lock.queued.load() > 0;
            usleep(1000); // the copy: the sleeper has now waited its millisecond
            const int round = s->rounds.fetch_add(1) + 1;
            if (sleeper && s->sleeper_seen.load() < 0)
                s->sleeper_seen.store(round);
            unlock_mutex(&s->f->lock);
        }
        return nullptr;
    }, &shared, 0), 0);
    ASSERT_TRUE(eventually([&] { return shared.rounds.load() >= 3; }));

    lock_mutex(&f.lock);
    const int when_served = shared.rounds.load();
    shared.stop.store(true);
    unlock_mutex(&f.lock);
    EXPECT_TRUE(wait_thread(&t, -1));
    EXPECT_LT(when_served, kRounds) << "the other thread had to stop before the lock came";
    // In turn: the release that ends the first round begun with this thread
    // asleep in the queue hands it the lock, however late the machine's load
    // let it come to the queue (unless it took the lock before any round
    // found it asleep).
    const int seen = shared.sleeper_seen.load();
    if (seen >= 0) {
        EXPECT_EQ(when_served, seen);
    }
}

TEST(LanesThreading, ProducersAndConsumersShareOneLockAndSignalWithoutLosingAWakeUp)
{
    // Two producers and two consumers of a counter under one lock, the
    // consumers waiting without a deadline: a lost wake-up hangs the test,
    // a broken lock loses items.
    Fixture f;
    constexpr int kPerProducer = 20000;
    struct Shared {
        Fixture *f;
        long available = 0; // under the lock
        long taken = 0;
        long made = 0;
    } shared{&f};
    auto producer = [](void *p) -> void * {
        auto *s = static_cast<Shared *>(p);
        for (int i = 0; i < kPerProducer; ++i) {
            lock_mutex(&s->f->lock);
            lock_mutex(&s->f->lock); // taken twice, as keepers are
            ++s->available;
            ++s->made;
            wake_all(&s->f->signal);
            unlock_mutex(&s->f->lock);
            unlock_mutex(&s->f->lock);
        }
        return nullptr;
    };
    auto consumer = [](void *p) -> void * {
        auto *s = static_cast<Shared *>(p);
        for (int i = 0; i < kPerProducer; ++i) {
            lock_mutex(&s->f->lock);
            while (s->available == 0)
                wait_signal(&s->f->signal, &s->f->lock, -1);
            --s->available;
            ++s->taken;
            unlock_mutex(&s->f->lock);
        }
        return nullptr;
    };
    Thread threads[4];
    ASSERT_EQ(start_thread(&threads[0], consumer, &shared, 0), 0);
    ASSERT_EQ(start_thread(&threads[1], consumer, &shared, 0), 0);
    ASSERT_EQ(start_thread(&threads[2], producer, &shared, 0), 0);
    ASSERT_EQ(start_thread(&threads[3], producer, &shared, 0), 0);
    for (Thread &t : threads)
        EXPECT_TRUE(wait_thread(&t, -1));
    EXPECT_EQ(shared.made, 2 * kPerProducer);
    EXPECT_EQ(shared.taken, 2 * kPerProducer);
    EXPECT_EQ(shared.available, 0);
}

TEST(LanesThreading, WaitThreadTimesOutOnARunningThreadAndClearsAnEndedOne)
{
    std::atomic<bool> stop{false};
    Thread t;
    ASSERT_EQ(start_thread(&t, [](void *p) -> void * {
        auto *s = static_cast<std::atomic<bool> *>(p);
        while (!s->load())
            usleep(1000);
        return nullptr;
    }, &stop, 0), 0);
    EXPECT_FALSE(wait_thread(&t, 0));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_thread(&t, 0.05));
    EXPECT_GE(elapsed_since(start), 0.04);
    EXPECT_TRUE(t.valid);

    stop.store(true);
    EXPECT_TRUE(wait_thread(&t, 60));
    EXPECT_FALSE(t.valid);
    // A cleared handle counts as ended without being waited on again.
    EXPECT_TRUE(wait_thread(&t, 0));
}

TEST(LanesThreading, PrioritiesMoveTheThreadsNiceValue)
{
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    struct Probe {
        std::atomic<int> nice{1000};
    };
    for (int priority : {-3, -1, 0, 3}) {
        SCOPED_TRACE(priority);
        Probe probe;
        Thread t;
        ASSERT_EQ(start_thread(&t, [](void *p) -> void * {
            errno = 0;
            static_cast<Probe *>(p)->nice.store(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
            return nullptr;
        }, &probe, priority), 0);
        ASSERT_TRUE(wait_thread(&t, 60));
        const int nice = probe.nice.load();
        if (priority == -3)
            EXPECT_EQ(nice, 19); // idle
        else if (priority == -1)
            EXPECT_EQ(nice, own + 2 > 19 ? 19 : own + 2);
        else if (priority == 0)
            EXPECT_EQ(nice, own);
        else // raising needs privileges; without them it stays as it was
            EXPECT_TRUE(nice == own || nice == -20) << nice;
    }
}

TEST(LanesThreading, NameThreadCutsTheNameToWhatTheSystemKeeps)
{
    struct Probe {
        char name[32] = {};
    } probe;
    Thread t;
    ASSERT_EQ(start_thread(&t, [](void *p) -> void * {
        name_thread("a lane with a rather long name");
        pthread_getname_np(pthread_self(), static_cast<Probe *>(p)->name, sizeof static_cast<Probe *>(p)->name);
        return nullptr;
    }, &probe, 0), 0);
    ASSERT_TRUE(wait_thread(&t, 60));
    EXPECT_STREQ(probe.name, "a lane with a r");
}

TEST(LanesThreading, ClockIsWallTimeInMilliseconds)
{
    const double now = now_secs();
    EXPECT_NEAR(now, static_cast<double>(time(nullptr)), 2.0);
    EXPECT_DOUBLE_EQ(std::round(now * 1000), now * 1000);

    EXPECT_EQ(timeout_deadline(0), 0);
    EXPECT_EQ(timeout_deadline(-1), -1);
    const double deadline = timeout_deadline(2.5);
    EXPECT_GE(deadline, now + 2.5);
    EXPECT_LT(deadline, now_secs() + 2.6);
}

TEST(LanesThreadingDeathTest, AFailingCallIsReportedAndEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        Mutex m;
        create_mutex(&m);
        unlock_mutex(&m);
    }, "^ReleaseMutex\\(\\) failed! \\(1\\)\n");
}
