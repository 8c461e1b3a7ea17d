// The link model every connection of the console shares: which
// diagnostics lose a link, when the next use makes it again, how often it
// tries, and that two users of one lost link make it once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <memory>

#include "qtapps/qvconsole/exec/qvc_connectionlink.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"

namespace {

// Takes the state first because the tests choose records by state; the constructor wants the
// message first, so the two swap places here. The default message serves the cases where only the
// state matters.
SQLExecutorError record(const char *state, const char *message = "text")
{
    return SQLExecutorError(QString::fromLatin1(message), QString::fromLatin1(state), 0);
}

// The caller owns the link and puts it in a unique_ptr. The retry window of 600 ms keeps the test
// with a server that never answers short, yet leaves room for more than one try.
ConnectionLink *connectedLink()
{
    auto *link = new ConnectionLink;
    link->setRetryWindowMs(600);
    link->connected();
    return link;
}

TEST(ConnectionLink, OnlyAConnectionExceptionLosesTheLink)
{
    struct Case {
        const char *name;
        QList<SQLExecutorError> records;
        bool lost;
    };
    // The fourth case puts another error before 08S01, so the whole list has to be looked at and
    // not just its first record. An empty state and an empty list leave the link up.
    const Case cases[] = {
        {"communication link failure", {record("08S01")}, true},
        {"the driver's closed link", {record("08S02", "Session has been aborted")}, true},
        {"not open", {record("08003")}, true},
        {"the server's own error first", {record("HY000", "Query aborted"), record("08S01")}, true},
        {"a syntax error", {record("42000")}, false},
        {"an own record without a state", {record("", "SQL Error")}, false},
        {"nothing", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ConnectionLink> link(connectedLink());
        // A spy records only what is emitted after it is made, so it has to exist before
        // noteErrors runs.
        QSignalSpy lost(link.get(), &ConnectionLink::lost);
        // The return value reports the change from Connected to Lost, not the mere presence of
        // such a record; that is why the same records give false the second time.
        EXPECT_EQ(link->noteErrors(c.records), c.lost);
        EXPECT_EQ(link->state(), c.lost ? LinkState::Lost : LinkState::Connected);
        EXPECT_EQ(lost.count(), c.lost ? 1 : 0);
        // Noticed once: a second statement meeting the same lost link does
        // not lose it again.
        EXPECT_FALSE(link->noteErrors(c.records));
    }
}

TEST(ConnectionLink, AClosedOrFailedLinkIsNotLostByItsErrors)
{
    // A new link starts as Closed. Neither Closed nor Failed turns into Lost, and the reason given
    // to connectFailed survives later records.
    ConnectionLink link;
    EXPECT_FALSE(link.noteErrors({record("08003")}));
    EXPECT_EQ(link.state(), LinkState::Closed);
    link.connectFailed("08001 unable to establish connection");
    EXPECT_FALSE(link.noteErrors({record("08001")}));
    EXPECT_EQ(link.state(), LinkState::Failed);
    EXPECT_EQ(link.reason(), "08001 unable to establish connection");
}

TEST(ConnectionLink, TheNextUseMakesTheLinkAgainBeforeItSends)
{
    struct Case {
        const char *name;
        bool lostBefore; // a statement met the lost link
        bool dead;       // the driver finds the link closed
        int attempts;    // tries the use makes
        bool lostSignal;
    };
    // In the second case ensure itself notices the loss and emits lost. In the third noteErrors
    // has already emitted it and ensure adds no second signal, so both count 1.
    const Case cases[] = {
        {"a link that is up", false, false, 0, false},
        {"found dead before sending", false, true, 1, true},
        {"lost by the last statement", true, false, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ConnectionLink> link(connectedLink());
        QSignalSpy lost(link.get(), &ConnectionLink::lost);
        QSignalSpy madeAgain(link.get(), &ConnectionLink::madeAgain);
        if (c.lostBefore)
            link->noteErrors({record("08S01")});
        int attempts = 0;
        // The callback makes one try: an empty string means the link is up, any other text is the
        // reason it failed.
        EXPECT_TRUE(link->ensure(c.dead, [&] {
            ++attempts;
            return QString();
        }));
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(link->state(), LinkState::Connected);
        EXPECT_EQ(lost.count(), c.lostSignal ? 1 : 0);
        // Each try here succeeds at once, so tries, madeAgain signals and remade() agree: 0 for
        // the link that is up, 1 for the others.
        EXPECT_EQ(madeAgain.count(), c.attempts);
        EXPECT_EQ(link->remade(), c.attempts);
    }
}

TEST(ConnectionLink, AServerThatIsBackAfterAMomentIsReachedByTheRetry)
{
    std::unique_ptr<ConnectionLink> link(connectedLink());
    // Replaces the 600 ms window, so that a slow machine cannot run out of time before the third
    // try.
    link->setRetryWindowMs(60000);
    link->noteErrors({record("08S01")});
    int attempts = 0;
    EXPECT_TRUE(link->ensure(false, [&] {
        // Tries 1 and 2 return the error text and try 3 returns the empty string, which ends the
        // retries and clears the reason.
        return ++attempts < 3 ? QStringLiteral("08001 unable to establish connection") : QString();
    }));
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(link->state(), LinkState::Connected);
    EXPECT_TRUE(link->reason().isEmpty());
}

TEST(ConnectionLink, AServerThatStaysAwayFailsTheLinkAndTheNextUseTriesOnce)
{
    std::unique_ptr<ConnectionLink> link(connectedLink());
    QSignalSpy failed(link.get(), &ConnectionLink::failed);
    link->noteErrors({record("08S01")});
    int attempts = 0;
    const auto refused = [&] {
        ++attempts;
        return QStringLiteral("08001 unable to establish connection");
    };
    EXPECT_FALSE(link->ensure(false, refused));
    // How many tries fit into the window depends on timing, so only "more than one" can be
    // checked.
    EXPECT_GT(attempts, 1);
    EXPECT_EQ(link->state(), LinkState::Failed);
    EXPECT_EQ(link->reason(), "08001 unable to establish connection");
    // Has to hold before the next line, which takes the first argument of the first recorded
    // signal.
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.first().first().toString(), "08001 unable to establish connection");

    // From Failed, unlike from Lost, a use makes a single try and reports its outcome; one that
    // succeeds brings the link back to Connected.
    attempts = 0;
    EXPECT_FALSE(link->ensure(false, refused));
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(link->ensure(false, [] { return QString(); }));
    EXPECT_EQ(link->state(), LinkState::Connected);
}

TEST(ConnectionLink, ADisconnectedLinkIsNotMadeAgainByItsNextUse)
{
    std::unique_ptr<ConnectionLink> link(connectedLink());
    link->closed();
    int attempts = 0;
    // Even with the driver reporting a dead link, ensure returns true without calling the
    // callback: a link closed on purpose stays closed.
    EXPECT_TRUE(link->ensure(true, [&] {
        ++attempts;
        return QString();
    }));
    EXPECT_EQ(attempts, 0);
    EXPECT_EQ(link->state(), LinkState::Closed);
}

TEST(ConnectionLink, TwoUsersOfOneLostLinkMakeItOnce)
{
    std::unique_ptr<ConnectionLink> link(connectedLink());
    link->noteErrors({record("08S01")});
    std::atomic<int> attempts{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    // Runs on the worker threads, hence the atomics. It holds its caller inside the try until
    // release is set, which keeps the link in the making while the second user arrives.
    const auto attempt = [&] {
        ++attempts;
        entered = true;
        while (!release)
            QThread::yieldCurrentThread();
        return QString();
    };
    std::atomic<bool> firstUp{false};
    std::unique_ptr<QThread> first(QThread::create([&] { firstUp = link->ensure(false, attempt); }));
    first->start();
    // The second thread may start only once the first is inside its try; otherwise either of them
    // could be the one that makes the link.
    while (!entered)
        QThread::yieldCurrentThread();
    // The second user comes while the first one makes the link again: it
    // waits for that outcome instead of trying on its own.
    std::atomic<bool> secondUp{false};
    std::atomic<bool> secondCame{false};
    std::unique_ptr<QThread> second(QThread::create([&] {
        secondCame = true;
        secondUp = link->ensure(false, attempt);
    }));
    second->start();
    while (!secondCame)
        QThread::yieldCurrentThread();
    // secondCame is set just before the second call to ensure, so that call may meet the try still
    // running or the link already up. Both orders must give one try.
    release = true;
    ASSERT_TRUE(first->wait(60000));
    ASSERT_TRUE(second->wait(60000));
    EXPECT_TRUE(firstUp);
    EXPECT_TRUE(secondUp);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(link->remade(), 1);
}

} // namespace
