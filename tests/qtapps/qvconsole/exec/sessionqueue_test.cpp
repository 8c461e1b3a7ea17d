// The script session queue against small doubles of the engine: requests
// run one at a time in arrival order, each statement answers with one event,
// the worker thread ends when idle and comes back for the next request.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "libs/lua/qvhostapi.h"
#include "libs/lua/recording_script.h"
#include "qtapps/qvconsole/exec/qvc_sessionqueue.h"
#include "support/thread_state.h"

namespace {

// An engine whose statements do what the test says.
class FakeScript : public RecordingScript
{
public:
    explicit FakeScript(std::function<int(QvResults *)> statement = [](QvResults *) { return 0; })
        : m_statement(std::move(statement))
    {
    }

    std::atomic<int> executed{0};
    std::atomic<int> scriptRuns{0};

    int execute(QvResults *results) override
    {
        ++executed;
        return m_statement(results);
    }
    int runScript(QvResults *) override
    {
        ++scriptRuns;
        return 0;
    }
    QvSession *session() override { return m_session; }

    QvSession *m_session = nullptr;

private:
    std::function<int(QvResults *)> m_statement;
};

// Results that only carry a number, so a statement can answer with it.
class FakeResults : public QvResults
{
public:
    explicit FakeResults(int number = 0) : number(number) {}
    int number;

    int kind() const override { return 0; }
    int status() const override { return 0; }
    int returnCode() const override { return 0; }
    int64_t rowsAffected() const override { return 0; }
    int64_t rowCount() const override { return 0; }
    bool rowLimitHit() const override { return false; }
    std::u16string value(int64_t, int) const override { return {}; }
    QvTimeInterval *elapsed() override { return nullptr; }
    QvTimeInterval *executeTime() override { return nullptr; }
    QvTimeInterval *firstRowTime() override { return nullptr; }
    QvTimeInterval *allRowsTime() override { return nullptr; }
    int outputLevel() const override { return 0; }
    int columnCount() const override { return 0; }
    std::u16string columnInfo(int, int) const override { return {}; }
    std::vector<QvError *> errors() const override { return {}; }
};

// A session whose link the test breaks; it notes what the worker does to it
// and when, against the statements run.
class FakeSession : public QvSession
{
public:
    std::string stored;  // the connection string of the last connect
    std::atomic<bool> linked{true};
    std::mutex eventsLock;
    std::vector<std::string> events;

    void note(const std::string &event)
    {
        std::lock_guard<std::mutex> lock(eventsLock);
        events.push_back(event);
    }
    QvError *connect(const std::u16string &) override
    {
        note("connect");
        linked = true;
        return nullptr;
    }
    QvError *disconnect(QvResults *) override
    {
        note("disconnect");
        linked = false;
        return nullptr;
    }
    std::u16string connectionString() override { return std::u16string(stored.begin(), stored.end()); }
    bool isConnected() override { return linked; }
};

int numberOf(QvResults *results)
{
    return static_cast<FakeResults *>(results)->number;
}

class Receiver : public QObject
{
public:
    std::vector<int> statuses;

    bool waitFor(size_t count, int timeoutMs = 60000)
    {
        return QTest::qWaitFor([&] { return statuses.size() >= count; }, timeoutMs);
    }

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() == SessionQueueEvent::eventType)
            statuses.push_back(static_cast<SessionQueueEvent *>(event)->status());
    }
};

TEST(SessionQueue, RequestsRunInArrivalOrderWithOneEventEach)
{
    std::vector<int> order;
    std::mutex orderLock;
    FakeScript script([&](QvResults *results) {
        // Any overlap of two statements would show as a shuffled order.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> lock(orderLock);
        order.push_back(numberOf(results));
        return numberOf(results);
    });
    std::vector<FakeResults> results;
    for (int i = 0; i < 20; ++i)
        results.emplace_back(100 + i);
    Receiver receiver;
    SessionQueueProcessor processor(7);
    EXPECT_EQ(processor.sessionId(), 7);
    for (FakeResults &r : results)
        processor.enqueue(&script, &r, &receiver, false);
    ASSERT_TRUE(receiver.waitFor(results.size()));
    std::vector<int> expected;
    for (const FakeResults &r : results)
        expected.push_back(r.number);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(receiver.statuses, expected);
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.statuses.size(), results.size());
}

TEST(SessionQueue, RequestDuringTheIdleWaitRunsAtOnce)
{
    std::atomic<pid_t> worker{0};
    FakeScript script([&](QvResults *results) {
        worker = static_cast<pid_t>(syscall(SYS_gettid));
        return numberOf(results);
    });
    FakeResults first(1), second(2);
    Receiver receiver;
    // An idle wait far longer than the test waits for the second answer:
    // only a request that wakes the worker is answered in time.
    SessionQueueProcessor processor(1, 600000);
    processor.enqueue(&script, &first, &receiver, false);
    ASSERT_TRUE(receiver.waitFor(1));
    ASSERT_TRUE(QTest::qWaitFor(qvtest::BlockedIn(worker, qvtest::kSysFutex), 60000)) << "the worker never went idle";
    ASSERT_TRUE(processor.isRunning());
    processor.enqueue(&script, &second, &receiver, false);
    ASSERT_TRUE(receiver.waitFor(2, 60000));
    EXPECT_EQ(receiver.statuses, (std::vector<int>{1, 2}));
}

TEST(SessionQueue, RequestAfterTheThreadEndedStartsItAgain)
{
    FakeScript script([](QvResults *results) { return numberOf(results); });
    FakeResults first(1), second(2);
    Receiver receiver;
    SessionQueueProcessor processor(1, 20);
    EXPECT_FALSE(processor.isRunning());
    processor.enqueue(&script, &first, &receiver, false);
    ASSERT_TRUE(receiver.waitFor(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return processor.isFinished(); }, 60000));
    processor.enqueue(&script, &second, &receiver, false);
    ASSERT_TRUE(receiver.waitFor(2));
    EXPECT_EQ(receiver.statuses, (std::vector<int>{1, 2}));
}

// With an idle wait of 1 ms the worker ends all the time, so many requests
// arrive while it is on its way out; none may be left behind.
TEST(SessionQueue, NoRequestIsLostWhileTheWorkerEnds)
{
    FakeScript script([](QvResults *results) { return numberOf(results); });
    const int count = 400;
    std::vector<FakeResults> results;
    for (int i = 0; i < count; ++i)
        results.emplace_back(i);
    Receiver receiver;
    SessionQueueProcessor processor(1, 1);
    for (int i = 0; i < count; ++i) {
        processor.enqueue(&script, &results[i], &receiver, false);
        if (i % 3 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 11)));
    }
    ASSERT_TRUE(receiver.waitFor(count)) << receiver.statuses.size() << " of " << count;
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(receiver.statuses[i], i);
}

TEST(SessionQueue, RequestsThatCannotRunAnswerOneAndTheNextRuns)
{
    FakeScript script([](QvResults *results) { return numberOf(results); });
    FakeScript throwing([](QvResults *) -> int { throw std::runtime_error("engine failure"); });
    FakeScript throwingAnything([](QvResults *) -> int { throw 42; });
    FakeResults results(5);
    Receiver receiver;
    SessionQueueProcessor processor(1);
    const struct {
        QvScript *script;
        QvResults *results;
    } failing[] = {
        {nullptr, &results},
        {&script, nullptr},
        {&throwing, &results},
        {&throwingAnything, &results},
    };
    for (const auto &request : failing)
        processor.enqueue(request.script, request.results, &receiver, false);
    processor.enqueue(&script, &results, &receiver, false);
    ASSERT_TRUE(receiver.waitFor(5));
    EXPECT_EQ(receiver.statuses, (std::vector<int>{1, 1, 1, 1, 5}));
    // Only the complete requests reached the engine.
    EXPECT_EQ(script.executed, 1);
}

TEST(SessionQueue, AScriptRunPostsNothing)
{
    FakeScript script([](QvResults *results) { return numberOf(results); });
    FakeResults results(9);
    Receiver receiver;
    SessionQueueProcessor processor(1);
    processor.enqueue(&script, &results, &receiver, true);
    processor.enqueue(nullptr, &results, &receiver, true); // no script: answered 1
    processor.enqueue(&script, &results, &receiver, false);
    // The script run came first: whatever it posted would have come before
    // the other two answers.
    ASSERT_TRUE(receiver.waitFor(2));
    EXPECT_EQ(receiver.statuses, (std::vector<int>{1, 9}));
    EXPECT_EQ(script.scriptRuns, 1);
    EXPECT_EQ(script.executed, 1);
}

TEST(SessionQueue, ADeletedReceiverGetsNothing)
{
    std::atomic<bool> release{false};
    FakeScript script([&](QvResults *) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 3;
    });
    FakeResults results;
    Receiver kept;
    SessionQueueProcessor processor(1);
    auto *gone = new Receiver;
    processor.enqueue(&script, &results, gone, false);
    processor.enqueue(&script, &results, &kept, false);
    delete gone;
    release = true;
    ASSERT_TRUE(kept.waitFor(1));
    EXPECT_EQ(kept.statuses, (std::vector<int>{3}));
}

TEST(SessionQueue, DestroyingTheProcessorFinishesTheRunningRequestAndDropsTheRest)
{
    const std::atomic<pid_t> testThread{static_cast<pid_t>(syscall(SYS_gettid))};
    std::atomic<bool> started{false}, destroying{false};
    // The request runs until the processor's end waits for it, however
    // slowly the machine gets there.
    FakeScript script([&](QvResults *) {
        started = true;
        qvtest::BlockedIn waiting(testThread, qvtest::kSysFutex);
        for (int i = 0; i < 60000 && !(destroying && waiting()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 4;
    });
    FakeResults results;
    Receiver receiver;
    {
        SessionQueueProcessor processor(1);
        for (int i = 0; i < 4; ++i)
            processor.enqueue(&script, &results, &receiver, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 60000));
        destroying = true;
    }
    EXPECT_EQ(script.executed, 1);
    // The worker has ended: all it posted is there to be delivered.
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_EQ(receiver.statuses, (std::vector<int>{4}));
}

// A server may send its last reply before it closes the link, so that the
// statement ends with the server's error and not a connection's. The next
// request finds the link closed and makes it again before it runs; a
// session that never connected, or was disconnected on purpose, is left
// as it is.
TEST(SessionQueue, ALinkFoundClosedIsMadeAgainBeforeTheNextRequest)
{
    struct Case {
        const char *name;
        std::string stored;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"connected before", "DSN=qv", {"run 1", "disconnect", "connect", "run 2"}},
        {"never connected", "", {"run 1", "run 2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSession session;
        session.stored = c.stored;
        FakeScript script([&](QvResults *results) {
            session.note("run " + std::to_string(numberOf(results)));
            // The reply came; then the server closed its end.
            session.linked = false;
            return numberOf(results);
        });
        script.m_session = &session;
        FakeResults first(1), second(2);
        Receiver receiver;
        SessionQueueProcessor processor(1);
        processor.enqueue(&script, &first, &receiver, false);
        ASSERT_TRUE(receiver.waitFor(1));
        processor.enqueue(&script, &second, &receiver, false);
        ASSERT_TRUE(receiver.waitFor(2));
        std::lock_guard<std::mutex> lock(session.eventsLock);
        EXPECT_EQ(session.events, c.expected);
    }
}

} // namespace
