/*
 * Keeps one link's state behind a mutex and lets one thread at a time make the link again while
 * the others sleep on `settled`. Reports of trouble go through markLost(), and its callers emit
 * once the lock is released. ensure() sorts a use by the current state and hands a lost or failed
 * link to makeAgain(), where remake() ends too. `remaking` names the thread at work, so that calls
 * nested in its own attempt do not wait for themselves.
 */
#include "qtapps/qvconsole/exec/qvc_connectionlink.h"

#include <QElapsedTimer>

#include <algorithm>

#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"

namespace {

QString joinedTexts(const QList<SQLExecutorError> &records)
{
    QStringList texts;
    for (const SQLExecutorError &record : records)
        texts.append(record.text());
    return texts.join(QLatin1Char('\n'));
}

} // namespace

bool ConnectionLink::losesLink(const QList<SQLExecutorError> &records)
{
    return std::any_of(records.begin(), records.end(),
                       [](const SQLExecutorError &record) { return isLinkState(record.sqlState); });
}

LinkState ConnectionLink::state() const
{
    QMutexLocker locker(&mutex);
    return current;
}

QString ConnectionLink::reason() const
{
    QMutexLocker locker(&mutex);
    return why;
}

int ConnectionLink::remade() const
{
    QMutexLocker locker(&mutex);
    return remadeCount;
}

// Another thread's making again is waited out first. A state still Reconnecting after that means
// this thread is inside its own attempt, and nothing changes. Otherwise the link becomes Closed,
// which ensure() lets through, so set-up statements start no second connect.
void ConnectionLink::connecting()
{
    QMutexLocker locker(&mutex);
    while (current == LinkState::Reconnecting && remaking != QThread::currentThreadId())
        settled.wait(&mutex);
    if (current == LinkState::Reconnecting)
        return;
    current = LinkState::Closed;
    why.clear();
}

void ConnectionLink::connected()
{
    QMutexLocker locker(&mutex);
    // The session set-up of a making again connects too: the try that
    // does it reports the outcome.
    if (current == LinkState::Reconnecting)
        return;
    current = LinkState::Connected;
    why.clear();
    remadeCount = 0;
}

void ConnectionLink::connectFailed(const QString &text)
{
    QMutexLocker locker(&mutex);
    if (current == LinkState::Reconnecting)
        return;
    current = LinkState::Failed;
    why = text;
    windowDue = true;
}

void ConnectionLink::closed()
{
    QMutexLocker locker(&mutex);
    // makeAgain() stores its outcome whatever the state is by then, so without this wait a link
    // closed on purpose could turn up as Connected.
    while (current == LinkState::Reconnecting && remaking != QThread::currentThreadId())
        settled.wait(&mutex);
    current = LinkState::Closed;
    why.clear();
}

// Only a connected link can be lost, so when several calls report the same break, the first gets
// true and emits lost(); the later ones get false.
bool ConnectionLink::markLost(const QString &text)
{
    QMutexLocker locker(&mutex);
    if (current != LinkState::Connected)
        return false;
    current = LinkState::Lost;
    why = text;
    windowDue = true;
    return true;
}

bool ConnectionLink::noteErrors(const QList<SQLExecutorError> &records)
{
    if (!losesLink(records) || !markLost(joinedTexts(records)))
        return false;
    emit lost(reason());
    return true;
}

bool ConnectionLink::noteStates(const QStringList &states, const QString &text)
{
    if (std::none_of(states.begin(), states.end(), isLinkState) || !markLost(text))
        return false;
    emit lost(reason());
    return true;
}

bool ConnectionLink::ensure(bool dead, const Attempt &attempt)
{
    QMutexLocker locker(&mutex);
    for (;;) {
        switch (current) {
        case LinkState::Reconnecting:
            if (remaking == QThread::currentThreadId())
                return true;
            while (current == LinkState::Reconnecting)
                settled.wait(&mutex);
            // Another user has just tried: its outcome holds for this one.
            return current == LinkState::Connected || current == LinkState::Closed;
        case LinkState::Closed:
            return true;
        case LinkState::Connected: {
            if (!dead)
                return true;
            current = LinkState::Lost;
            why = QStringLiteral("The server closed the link.");
            windowDue = true;
            const QString text = why;
            // The mutex is not recursive: a directly connected slot that asked for state() would
            // deadlock if the signal went out under it. `text` is a copy because `why` may change
            // once the lock is gone.
            locker.unlock();
            emit lost(text);
            locker.relock();
            // Another thread may have begun making it again meanwhile.
            dead = false;
            break;
        }
        case LinkState::Lost:
        case LinkState::Failed:
            // Once the window has passed in vain, each use makes one try
            // while the server stays away, rather than wait the window
            // again.
            return makeAgain(attempt, windowDue, locker);
        }
    }
}

bool ConnectionLink::remake(const Attempt &attempt)
{
    QMutexLocker locker(&mutex);
    while (current == LinkState::Reconnecting && remaking != QThread::currentThreadId())
        settled.wait(&mutex);
    return makeAgain(attempt, true, locker);
}

// Entered and left with the mutex held, but the attempt runs without it, since connecting calls
// back into this object. `quiet` has to be read before the state is overwritten.
bool ConnectionLink::makeAgain(const Attempt &attempt, bool retry, QMutexLocker<QMutex> &locker)
{
    // Connecting a link closed on purpose is no making again: only its
    // failure is news.
    const bool quiet = current == LinkState::Closed;
    windowDue = false;
    current = LinkState::Reconnecting;
    remaking = QThread::currentThreadId();
    locker.unlock();

    QElapsedTimer elapsed;
    elapsed.start();
    QString failure;
    // Pauses run 200, 400, 800, then 1000 ms. With a window of 8000 ms and attempts that fail at
    // once, the tenth try comes at 7400 ms; 7400 + 1000 is past the window, so it is the last. The
    // window limits when a try may start, not how long it takes.
    for (int pause = 200;; pause = std::min(pause * 2, 1000)) {
        failure = attempt();
        if (failure.isEmpty() || !retry || elapsed.elapsed() + pause > retryWindowMs)
            break;
        // A restarted server listens again after a moment: the next try
        // comes a little later than the last.
        QThread::msleep(pause);
    }

    locker.relock();
    remaking = nullptr;
    const bool up = failure.isEmpty();
    current = up ? LinkState::Connected : LinkState::Failed;
    if (up) {
        if (!quiet)
            ++remadeCount;
        why.clear();
    } else {
        why = failure;
    }
    // The outcome and `remaking` are set before the waiters wake, as ensure() answers them from
    // `current`.
    settled.wakeAll();
    locker.unlock();
    if (up && !quiet)
        emit madeAgain();
    else if (!up)
        emit failed(failure);
    locker.relock();
    return up;
}
