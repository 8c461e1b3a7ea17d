// ConnectionLink: the state of one connection's link to the server, and
// the one policy by which every connection of the console (a Database's
// shared executor and its per-query executors, the script sessions, the
// bulk jobs' connections) loses it and makes it again.
//
// States:
//   Closed        not connected yet, or disconnected on purpose; nothing
//                 makes it again by itself.
//   Connected     statements go out.
//   Lost          a call came back with SQLSTATE class 08, or the driver
//                 found the link dead before a statement was sent. The
//                 reason holds the records that said so.
//   Reconnecting  one thread makes the link again; every other user waits
//                 for its outcome, so that nothing is sent on the old link
//                 and the link is made once.
//   Failed        every try within the retry window failed; the reason
//                 holds why. The next use tries again.
//
// Transitions (no other is made):
//   Closed, Failed, Lost, Connected -> Connected   connected(): a connect succeeded
//   Closed, Connected   -> Failed        connectFailed(): an explicit connect failed
//   Connected           -> Lost          noteErrors() with a class 08 record,
//                                        or ensure() finds the link dead
//   Lost, Failed        -> Reconnecting  ensure(): the next use
//   Reconnecting        -> Connected     a try of ensure() succeeded (madeAgain)
//   Reconnecting        -> Failed        the retry window passed (failed); from
//                                        there each use makes one try, not the
//                                        window, until the link is up again
//   Closed              -> Reconnecting  remake(): "make it again" asked
//                                        explicitly (a link closed on purpose
//                                        reports only a failure)
//   any                 -> Closed        closed(): disconnected on purpose, or
//                                        connecting(): an explicit connect
//                                        begins (not within a making again)
//
// The policy that follows: a statement that may have reached the server is
// never sent again (the one that met the lost link ends with its error);
// the next statement makes the link again before it is sent, or ends with
// the reason when that cannot be done. Which thread notices first does not
// matter: ensure() serialises the making again.
//
// A user of a connection of its own (a bulk job, say) keeps one
// ConnectionLink beside its ODBC connection and:
//   - calls connected() / connectFailed() after its own connect and
//     closed() after its disconnect;
//   - calls ensure(dead, tryConnect) before each statement, where dead is
//     what SQL_ATTR_CONNECTION_DEAD says and tryConnect makes one attempt
//     (disconnect, connect with the stored login) returning the failure
//     text or an empty string; when ensure() returns false the statement
//     is not sent and reason() says why;
//   - calls noteErrors() (or noteStates()) with the diagnostics of every
//     failed call.
// The signals come from whichever thread made the transition: connect them
// with Qt::QueuedConnection.
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <functional>

class SQLExecutorError;

enum class LinkState { Closed, Connected, Lost, Reconnecting, Failed };

class ConnectionLink : public QObject
{
    Q_OBJECT

public:
    // One attempt to connect: the failure's text, empty when it worked.
    using Attempt = std::function<QString()>;

    // How long the tries of one making again go on, in milliseconds: a
    // restarted server takes a few seconds to listen again.
    static constexpr int defaultRetryWindowMs = 8000;

    explicit ConnectionLink(QObject *parent = nullptr) : QObject(parent) {}

    void setRetryWindowMs(int ms) { retryWindowMs = ms; }

    // SQLSTATE class 08: the connection itself failed.
    static bool isLinkState(const QString &sqlState) { return sqlState.startsWith(QLatin1String("08")); }
    static bool losesLink(const QList<SQLExecutorError> &records);

    LinkState state() const;
    // The records that marked the link lost, or why it could not be made
    // again; one per line.
    QString reason() const;
    // How often the link has been made again since the last explicit
    // connect.
    int remade() const;

    // An explicit connect begins: nothing makes the link again meanwhile
    // (its own session set-up sends statements). Within a making again
    // it changes nothing.
    void connecting();
    void connected();
    void connectFailed(const QString &why);
    void closed();
    // True when the records marked the link lost now.
    bool noteErrors(const QList<SQLExecutorError> &records);
    // The same for diagnostics known only by their states and texts.
    bool noteStates(const QStringList &states, const QString &text);

    // Before a statement is sent: makes the link again when it is lost,
    // failed or, by dead, found gone. True when it is up. From the thread
    // that makes it again, a nested use (its session set-up) passes.
    bool ensure(bool dead, const Attempt &attempt);
    // The same, also when the link looks up: an explicit "make it again".
    bool remake(const Attempt &attempt);

signals:
    void lost(const QString &reason);
    void madeAgain();
    void failed(const QString &reason);

private:
    // retry: go on trying for the retry window, else one try.
    bool makeAgain(const Attempt &attempt, bool retry, QMutexLocker<QMutex> &locker);
    bool markLost(const QString &why);

    mutable QMutex mutex;
    QWaitCondition settled;
    LinkState current = LinkState::Closed;
    QString why;
    int remadeCount = 0;
    int retryWindowMs = defaultRetryWindowMs;
    // The next making again tries for the whole window: the link was lost
    // or failed to connect since the last window.
    bool windowDue = false;
    Qt::HANDLE remaking = nullptr;
};
