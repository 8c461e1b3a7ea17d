#include "qtapps/qvconsole/exec/qvc_sessionqueue.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/exec/qvc_workerthread.h"

int SessionQueueEvent::eventType = 0;

namespace {

QString narrow(const std::u16string &text)
{
    return QString::fromStdU16String(text);
}

// One try of making a session's link again, with the connection string
// the session keeps: the failure's text, or empty.
QString connectAgain(QvSession *session)
{
    delete session->disconnect();
    QvError *error = session->connect(std::u16string());
    QString failure;
    if (!session->isConnected()) {
        failure = error ? narrow(error->sqlState()) + QLatin1Char(' ') + narrow(error->message())
                        : QStringLiteral("The session could not be connected again.");
    }
    delete error;
    return failure;
}

} // namespace

SessionQueueJob::SessionQueueJob(QvScript *script, QvResults *results, QObject *receiver, bool runAsScript)
    : m_script(script), m_results(results), m_receiver(receiver), m_runAsScript(runAsScript)
{
}

SessionQueueEvent::SessionQueueEvent(int status) : QEvent(static_cast<QEvent::Type>(eventType)), m_status(status)
{
}

SessionQueueProcessor::SessionQueueProcessor(int sessionId, int idleMs) : m_sessionId(sessionId), m_idleMs(idleMs)
{
}

SessionQueueProcessor::~SessionQueueProcessor()
{
    {
        QMutexLocker lock(&m_lock);
        m_stopping = true;
        m_wake.wakeAll();
    }
    wait();
    qDeleteAll(m_queue);
    m_queue.clear();
}

void SessionQueueProcessor::enqueue(QvScript *script, QvResults *results, QObject *receiver, bool runAsScript)
{
    auto *job = new SessionQueueJob(script, results, receiver, runAsScript);
    bool ending;
    {
        QMutexLocker lock(&m_lock);
        m_queue.append(job);
        ending = m_ending;
        m_wake.wakeAll();
    }
    startAgain(ending);
}

void SessionQueueProcessor::startAgain(bool ending)
{
    // A worker that has decided to end takes nothing more; it only returns,
    // so this wait is short, and a fresh thread takes the requests.
    if (ending)
        wait();
    QMutexLocker lock(&m_lock);
    if (!isRunning()) {
        m_ending = false;
        start(QThread::InheritPriority);
    }
}

bool SessionQueueProcessor::forgetScript(QvScript *script)
{
    QMutexLocker lock(&m_lock);
    bool dropped = false;
    for (qsizetype i = m_queue.size() - 1; i >= 0; --i) {
        SessionQueueJob *job = m_queue.at(i);
        if (job != m_currentJob && job->script() == script) {
            delete m_queue.takeAt(i);
            dropped = true;
        }
    }
    while (m_currentJob && m_currentJob->script() == script)
        m_jobDone.wait(&m_lock);
    return dropped;
}

bool SessionQueueProcessor::hasWork()
{
    QMutexLocker lock(&m_lock);
    return m_currentJob || !m_queue.isEmpty();
}

bool SessionQueueProcessor::runs(QvScript *script)
{
    QMutexLocker lock(&m_lock);
    return m_currentJob && m_currentJob->script() == script;
}

void SessionQueueProcessor::hold()
{
    QMutexLocker lock(&m_lock);
    m_holding = true;
}

void SessionQueueProcessor::release()
{
    bool ending;
    {
        QMutexLocker lock(&m_lock);
        m_holding = false;
        m_wake.wakeAll();
        if (m_queue.isEmpty())
            return;
        ending = m_ending;
    }
    // A worker that ended while held left requests behind.
    startAgain(ending);
}

void SessionQueueProcessor::run()
{
    workerThreadStarted();
    m_lock.lock();
    m_currentJob = m_stopping || m_queue.isEmpty() ? nullptr : m_queue.first();
    while (m_currentJob) {
        SessionQueueJob *job = m_currentJob;
        // The engine runs without the lock, so that requests can be queued
        // meanwhile.
        m_lock.unlock();
        runJob(job);
        m_lock.lock();
        m_queue.removeOne(job);
        delete job;
        m_currentJob = nullptr;
        m_jobDone.wakeAll();
        while (m_holding && !m_stopping)
            m_wake.wait(&m_lock);
        if (!m_stopping && m_queue.isEmpty())
            m_wake.wait(&m_lock, m_idleMs);
        if (!m_stopping && !m_queue.isEmpty() && !m_holding)
            m_currentJob = m_queue.first();
    }
    m_ending = true;
    m_lock.unlock();
}

void SessionQueueProcessor::makeLinkReady(QvScript *script)
{
    QvSession *session = script ? script->session() : nullptr;
    // A session without a connection string has not been connected by the
    // console: the script's own CONNECT makes it.
    if (!session || session->connectionString().empty())
        return;
    if (m_link.state() == LinkState::Closed)
        m_link.connected();
    m_link.ensure(!session->isConnected(), [session] { return connectAgain(session); });
}

void SessionQueueProcessor::noteLink(QvScript *script, QvResults *results)
{
    QStringList states;
    QStringList texts;
    if (results) {
        for (QvError *error : results->errors()) {
            if (!error)
                continue;
            states.append(narrow(error->sqlState()));
            texts.append(states.last() + QLatin1Char(' ') + narrow(error->message()));
        }
    } else if (script) {
        // A program's statements leave the state of the last one.
        states.append(narrow(script->getVariable(u"SQLState")));
        texts = states;
    }
    m_link.noteStates(states, texts.join(QLatin1Char('\n')));
}

void SessionQueueProcessor::runJob(SessionQueueJob *job)
{
    int status = 1;
    QvScript *script = job->script();
    // A statement that met the lost link has ended with its error; the
    // request after it reaches the server that is back.
    makeLinkReady(script);
    if (job->runAsScript()) {
        if (script) {
            // A script run reports through the callbacks registered on the
            // engine, not through an event.
            try {
                script->runScript(job->results());
                noteLink(script, nullptr);
            } catch (...) {
            }
            return;
        }
    } else if (script && job->results()) {
        try {
            status = script->execute(job->results());
            noteLink(script, job->results());
        } catch (...) {
            status = 1;
        }
    }
    if (QObject *receiver = job->receiver())
        QCoreApplication::postEvent(receiver, new SessionQueueEvent(status));
}
