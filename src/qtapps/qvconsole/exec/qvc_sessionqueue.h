// SessionQueueProcessor: the worker thread of one script session. The GUI
// thread queues statements (or whole texts to run as Tam scripts) and goes
// on; the worker runs them one at a time in arrival order and posts a
// SessionQueueEvent with each statement's status. The thread starts with the
// first request, ends by itself after a while without work, and is started
// again by the next request.
#pragma once

#include <QEvent>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>

#include "qtapps/qvconsole/exec/qvc_connectionlink.h"

class QvScript;
class QvResults;

// One request. It points at what it runs and owns none of it.
class SessionQueueJob
{
public:
    SessionQueueJob(QvScript *script, QvResults *results, QObject *receiver, bool runAsScript);

    QvScript *script() const { return m_script; }
    QvResults *results() const { return m_results; }
    QObject *receiver() const { return m_receiver.data(); }
    bool runAsScript() const { return m_runAsScript; }

private:
    QvScript *m_script;
    QvResults *m_results;
    // A window closed while its statement runs gets no event.
    QPointer<QObject> m_receiver;
    bool m_runAsScript;
};

// The status of a statement that has run: what the engine returned, or 1
// for a request that could not run.
class SessionQueueEvent : public QEvent
{
public:
    // Numbered once at start-up by registerEventTypes().
    static int eventType;

    explicit SessionQueueEvent(int status);

    int status() const { return m_status; }

private:
    int m_status;
};

class SessionQueueProcessor : public QThread
{
public:
    // idleMs: how long the thread waits for work before it ends.
    explicit SessionQueueProcessor(int sessionId, int idleMs = 5000);
    // Waits for the request that runs; the ones still queued are dropped
    // without an event.
    ~SessionQueueProcessor() override;

    int sessionId() const { return m_sessionId; }

    // From the GUI thread only; returns without waiting for the request.
    void enqueue(QvScript *script, QvResults *results, QObject *receiver, bool runAsScript);
    // From the GUI thread: drops the queued requests of script and waits
    // until the worker no longer runs it, so that the engine can go. True
    // when a request was dropped, whose receiver then hears nothing.
    bool forgetScript(QvScript *script);
    // From the GUI thread: the worker runs script's request now.
    bool runs(QvScript *script);
    // From the GUI thread, around closing the session: while held, the
    // worker finishes the request it runs and starts no other.
    void hold();
    void release();
    // A request runs or waits: the session is the worker's, and a call on
    // it from another thread would wait in the driver until the request
    // ends.
    bool hasWork();
    // The state of the session's link: lost with a statement, made again
    // before the next request.
    ConnectionLink *link() { return &m_link; }

protected:
    void run() override;

private:
    void runJob(SessionQueueJob *job);
    // Before a request: a session whose link was lost, or that the driver
    // finds closed, is connected again first.
    void makeLinkReady(QvScript *script);
    void noteLink(QvScript *script, QvResults *results);
    // From the GUI thread, with requests queued: a worker runs them.
    void startAgain(bool ending);

    const int m_sessionId;
    const int m_idleMs;
    QList<SessionQueueJob *> m_queue;
    SessionQueueJob *m_currentJob = nullptr;
    bool m_ending = false;
    bool m_stopping = false;
    bool m_holding = false;
    ConnectionLink m_link;
    QMutex m_lock;
    QWaitCondition m_wake;
    QWaitCondition m_jobDone;
};
