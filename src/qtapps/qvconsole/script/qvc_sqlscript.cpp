// The script history: runs, groups and statement results of script windows.
#include "qtapps/qvconsole/script/qvc_sqlscript.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/exec/qvc_elapsed.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/meta/qvc_sqlprettyprinter.h"
#include "qtapps/qvconsole/script/qvc_scriptresultsmodel.h"

namespace {

// These object names serve as type tags: discardHistoryItems() picks its branch by them and casts
// the item accordingly, so a node must carry the name that belongs to its class.
const QString scriptName = QStringLiteral("sqlscript");
const QString runName = QStringLiteral("sqlscriptrun");
const QString groupName = QStringLiteral("sqlscriptgroup");
const QString resultsName = QStringLiteral("sqlscriptresults");

// One-line statements longer than this are shown pretty-printed.
constexpr int longStatement = 80;

// A null interval counts as zero, so callers can leave out a time without testing the pointer
// first.
bool isZero(QvTimeInterval *t)
{
    return !t || (t->seconds() == 0 && t->microseconds() == 0);
}

// Only exactly 1 takes the singular text; 0 reads as the plural, as in "0 rows affected".
QString rowsText(qint64 n, const char *one, const char *many)
{
    return QString::number(n) + QLatin1String(n == 1 ? one : many);
}

// The rows of a result set as the log shows them: cells joined by tabs, a
// line feed after each row. Any thread: the results serialise their reads.
// At most ScriptResults::logRows rows and about ScriptResults::logText
// characters: the rows past the bound are counted in a line of their own
// (the grid still holds them all).
QString summaryRows(QvResults *results, qint64 rows, int columns, const std::atomic<bool> *cancelled)
{
    QString out;
    qint64 r = 0;
    // The text bound is tested before a row is begun and a row is never cut, so the text can pass
    // logText by up to one row.
    for (; r < rows && r < ScriptResults::logRows && out.size() < ScriptResults::logText; ++r) {
        // The flag is read at row 0 and then every 1024 rows. A cancelled build returns what it
        // has so far, which the summary thread throws away.
        if (cancelled && (r & 0x3ff) == 0 && cancelled->load())
            return out;
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                out += QLatin1Char('\t');
            const std::u16string value = results->value(r, c);
            out.append(reinterpret_cast<const QChar *>(value.data()), qsizetype(value.size()));
        }
        out += QLatin1Char('\n');
    }
    // Reached with r below rows only when a bound ended the loop: 1000 rows with 990 written gives
    // "(10 more rows not written to the log)".
    if (r < rows)
        out += QLatin1Char('(') + rowsText(rows - r, " more row not written to the log)\n",
                                           " more rows not written to the log)\n");
    return out;
}

// The log lines of result nodes waiting behind a summary that is still
// being built, in the order they were written; GUI thread only.
struct QueuedLog {
    const ScriptResults *node; // the summary's node while it is not ready
    QString text;
    QString tab;
};

// One queue serves the nodes of every script, so a line from one script also waits behind a
// summary still being built for another.
std::deque<QueuedLog> &queuedLogs()
{
    static std::deque<QueuedLog> queue;
    return queue;
}

void writeLog(const QString &text, const QString &tab)
{
    if (ShellServices *services = shellServices())
        services->addLogMessage(text, tab, true);
}

// Writes from the front and stops at the first entry that still names a node, because its text is
// not there yet. That keeps the log in the order the lines were queued. Entries emptied by a
// cancelled build are removed without a line.
void flushQueuedLogs()
{
    std::deque<QueuedLog> &queue = queuedLogs();
    while (!queue.empty() && !queue.front().node) {
        // The entry is taken out of the queue before it is written, so the queue no longer holds
        // it while the log service runs.
        const QueuedLog entry = std::move(queue.front());
        queue.pop_front();
        if (!entry.text.isEmpty())
            writeLog(entry.text, entry.tab);
    }
}

} // namespace

// The thread keeps a bare pointer to this object and reads cancelled through it, so the object may
// only go after the thread has been joined; endSummaryBuild() does both in that order.
struct ScriptResults::SummaryBuild {
    std::thread thread;
    std::atomic<bool> cancelled = false;
};

// ---------------------------------------------------------------- ScriptRun, ScriptGroup

ScriptRun::ScriptRun() = default;
ScriptRun::~ScriptRun() = default;
ScriptGroup::ScriptGroup() = default;
ScriptGroup::~ScriptGroup() = default;

// ---------------------------------------------------------------- SQLScript

SQLScript::SQLScript()
    : completeIcon(QStringLiteral(":/images/tick16.png")),
      erroredIcon(QStringLiteral(":/images/cross16.png")),
      stoppedIcon(QStringLiteral(":/images/stop16.png"))
{
    setObjectName(scriptName);
}

SQLScript::~SQLScript()
{
    // Nodes deleted from here on must not call back into a script that is
    // going: the item base deletes the remaining runs after this body.
    for (ScriptResults *node : std::as_const(resultsList))
        disconnect(node, nullptr, this, nullptr);
    for (const Detached &entry : std::as_const(detached))
        disconnect(entry.node, nullptr, this, nullptr);
    resultsList.clear();
    const QList<Detached> own = detached;
    detached.clear();

    // The group is normally a child of the current run and may go with it. The guarded pointer is
    // null in that case, and the second delete then does nothing.
    QPointer<ScriptGroup> group = currentGroup;
    delete currentRun;
    delete group.data();
    currentRun = nullptr;
    currentGroup = nullptr;
    currentResults = nullptr;
    // Detached nodes were never inserted under a run or group, so no parent deletes them and the
    // script has to.
    for (const Detached &entry : own)
        delete entry.node;
}

void SQLScript::setName(const QString &name)
{
    setText(name);
}

void SQLScript::setConnection(const QString &server, const QString &user)
{
    serverName = server;
    userName = user;
}

// The earlier run only loses its current mark and stays in the history. The new one goes in at
// position 0, so the newest run is listed first, and the views of the older children are asked to
// close.
ScriptRun *SQLScript::newRun()
{
    if (currentRun)
        currentRun->setCurrent(false);
    ScriptRun *run = new ScriptRun;
    currentRun = run;
    run->setObjectName(runName);
    ++runCount;
    const QString text = QStringLiteral("Run ") + QString::number(runCount);
    run->setText(text);
    run->setProperty(QStringLiteral("name"), text, false);
    insertChild(run, 0);
    const QList<DataItem *> children = childList();
    for (DataItem *child : children) {
        if (child != run)
            child->requestCloseViews();
    }
    run->open(true, true);
    return run;
}

// Taking the current marks away is also what lets discardHistoryItems() remove these nodes, since
// it spares current ones.
void SQLScript::endRun()
{
    if (currentGroup) {
        currentGroup->setCurrent(false);
        currentGroup = nullptr;
    }
    if (currentRun) {
        currentRun->setCurrent(false);
        currentRun = nullptr;
    }
    if (currentResults) {
        currentResults->setCurrent(false);
        currentResults = nullptr;
    }
}

// Does nothing without a run. An empty name closes the open group, and the name of the open group
// keeps it in use. Any other name starts a new node, even if an earlier, closed group had the same
// name: A, B, A gives three groups.
void SQLScript::setHistoryGroup(const QString &group)
{
    if (!currentRun)
        return;
    if (group.isEmpty()) {
        if (currentGroup) {
            currentGroup->setCurrent(false);
            currentGroup = nullptr;
        }
        return;
    }
    if (currentGroup && currentGroup->text() == group)
        return;
    if (currentGroup)
        currentGroup->setCurrent(false);
    ScriptGroup *node = new ScriptGroup;
    currentGroup = node;
    node->setObjectName(groupName);
    node->setText(group);
    currentRun->insertChild(node, 0);
    node->open(true, true);
}

// Makes the node for one statement's results and puts it in one of three places: the detached list
// when the history mode keeps it out, else the open group, else the current run, which is started
// if there is none. In every case it joins resultsList, so stepping through results does not
// depend on the mode.
ScriptResults *SQLScript::addResults(QvResults *results, bool scriptCommand)
{
    if (currentResults)
        currentResults->setCurrent(false);
    ScriptResults *node = new ScriptResults(this, results);
    currentResults = node;

    // With HistorySQL a script command is kept out and a SQL statement is shown; with
    // HistoryScript it is the other way round; HistoryNone keeps out both.
    const bool keptOut = historyMode == HistoryNone || (historyMode == HistorySQL && scriptCommand) ||
                         (historyMode == HistoryScript && !scriptCommand);
    if (keptOut) {
        // The run is remembered so that discarding it later can take the node along. It is null
        // when no run is open, as this branch does not start one.
        detached.append({node, currentRun});
    } else if (currentGroup) {
        currentGroup->insertChild(node, 0);
    } else {
        if (!currentRun)
            newRun();
        ShellServices *services = shellServices();
        QWidget *tree = services ? services->historyTree() : nullptr;
        if (tree)
            tree->setUpdatesEnabled(false);
        currentRun->insertChild(node, 0);
        if (tree)
            tree->setUpdatesEnabled(true);
    }
    // Appended, so this list runs from oldest to newest, while the tree, filled at position 0,
    // shows the newest first.
    resultsList.append(node);
    connect(node, &QObject::destroyed, this, &SQLScript::itemDeleted);
    return node;
}

void SQLScript::itemDeleted(QObject *item)
{
    forget(item);
}

// Drops every reference the script holds to the node without deleting it. A node that is not
// listed is no error, so the call from discardHistoryItems() and the later one on destruction can
// both happen.
void SQLScript::forget(QObject *node)
{
    // Compared as QObject: a node that reports its destruction is no longer
    // a ScriptResults.
    resultsList.removeIf([node](ScriptResults *entry) { return static_cast<QObject *>(entry) == node; });
    detached.removeIf([node](const Detached &entry) { return static_cast<QObject *>(entry.node) == node; });
    if (static_cast<QObject *>(currentResults) == node)
        currentResults = nullptr;
}

ScriptResults *SQLScript::firstResults() const
{
    return resultsList.isEmpty() ? nullptr : resultsList.first();
}

ScriptResults *SQLScript::lastResults() const
{
    return resultsList.isEmpty() ? nullptr : resultsList.last();
}

// Null for a null node, for one the script does not know and for the last one.
ScriptResults *SQLScript::nextResults(ScriptResults *node) const
{
    if (!node)
        return nullptr;
    const int i = resultsList.indexOf(node);
    if (i < 0 || i >= resultsList.size() - 1)
        return nullptr;
    return resultsList.at(i + 1);
}

// A null node gives the last results, so a backward walk can start from null; nextResults() has no
// such start. The first node and an unknown one give null.
ScriptResults *SQLScript::previousResults(ScriptResults *node) const
{
    if (!node)
        return lastResults();
    const int i = resultsList.indexOf(node);
    return i > 0 ? resultsList.at(i - 1) : nullptr;
}

int SQLScript::indexOfResults(DataItem *node) const
{
    for (int i = 0; i < resultsList.size(); ++i) {
        if (static_cast<DataItem *>(resultsList.at(i)) == node)
            return i;
    }
    return -1;
}

// Works in two phases: a work list is emptied while the nodes to delete are collected in doomed,
// then those are unhooked and deleted. What is current stays, and so does a script that still has
// a view, but their children are looked at one by one.
void SQLScript::discardHistoryItems(const QList<DataItem *> &items)
{
    QList<DataItem *> work = items;
    QList<DataItem *> doomed;
    // The same node can be reached twice, for instance when it is selected itself and its script
    // is too, so it is listed once.
    const auto condemn = [&doomed](DataItem *node) {
        if (!doomed.contains(node))
            doomed.append(node);
    };
    // A script's detached nodes of a finished run go with that run.
    const auto condemnDetached = [&condemn](DataItem *run) {
        // A detached node is not in the tree below its run, so the owning script is looked up on
        // the run's path to the root and its list is searched.
        for (DataItem *parent : run->pathToRoot()) {
            SQLScript *script = qobject_cast<SQLScript *>(parent);
            if (!script)
                continue;
            for (const Detached &entry : std::as_const(script->detached)) {
                if (entry.run == run && !entry.node->isCurrent())
                    condemn(entry.node);
            }
        }
    };
    ShellServices *services = shellServices();
    while (!work.isEmpty()) {
        DataItem *e = work.first();
        const QString name = e->objectName();
        if (name == scriptName) {
            // The children are queued even when the script stays because a view shows it, so its
            // finished runs are still cleared.
            work.append(e->childList());
            if (!services || !services->scriptViewForItem(e))
                condemn(e);
        } else if (name == runName || name == groupName) {
            const bool isCurrent = name == runName ? static_cast<ScriptRun *>(e)->isCurrent()
                                                   : static_cast<ScriptGroup *>(e)->isCurrent();
            if (isCurrent) {
                // A current run or group cannot go as a whole, but the finished results inside it
                // can.
                work.append(e->childList());
            } else {
                e->setForceDeleteChildren(true);
                condemn(e);
                if (name == runName)
                    condemnDetached(e);
            }
        } else if (name == resultsName) {
            ScriptResults *node = static_cast<ScriptResults *>(e);
            if (!node->isCurrent()) {
                condemn(node);
                // Done before the deletion, so that nextResults(), previousResults() and the like
                // stop returning the node at once.
                if (SQLScript *script = node->script())
                    script->forget(node);
            }
        } else if (SQLStatement *statement = qobject_cast<SQLStatement *>(e)) {
            // A statement keeps its place in the history; only its results are cleared.
            statement->clearResults();
        } else if (e->text() == QLatin1String("Queries by script")) {
            work.append(e->childList());
        }
        // Removes every copy of the item, so one that was queued more than once is handled once.
        work.removeAll(e);
    }

    // Every node leaves its parents before any is deleted, so that deleting
    // one never takes another of the list with it; a node that the
    // deletion of an earlier one removed after all is skipped.
    QList<QPointer<DataItem>> guarded;
    for (DataItem *node : std::as_const(doomed)) {
        // A node may hang under several parents, so the first one is taken off until none is left.
        while (node->parentCount() > 0)
            node->parent(0)->removeChild(node);
        guarded.append(node);
    }
    for (const QPointer<DataItem> &node : std::as_const(guarded))
        delete node.data();
}

// ---------------------------------------------------------------- ScriptResults

ScriptResults::ScriptResults(SQLScript *script, QvResults *results)
    : owner(script), resultsObject(results), timer(new QTimer(this))
{
    // The node owns the results object and deletes it in its destructor. The timer refreshes the
    // title once a second until setComplete(), setErrored() or setStopped() ends it.
    setObjectName(resultsName);
    setLeaf(true);
    connect(timer, &QTimer::timeout, this, &ScriptResults::timerUpdate);
    timer->start(1000);
}

ScriptResults::~ScriptResults()
{
    // The summary thread reads the results: it ends before they go, and
    // the lines queued behind it are written without it.
    endSummaryBuild(true);
    delete metadata;
    delete model;
    deleteQvResults(resultsObject);
}

void ScriptResults::stopTimer()
{
    timer->stop();
}

// A line may go straight to the log only while nothing is queued; otherwise it would overtake a
// summary still being built. A queued line carries no node, which marks it as ready.
void ScriptResults::log(const QString &text)
{
    if (queuedLogs().empty())
        writeLog(text, logTab);
    else
        queuedLogs().push_back({nullptr, text, logTab});
}

// Runs on the GUI thread from the event that the summary thread posts as its last act, so the join
// inside endSummaryBuild() is short. The text fills the place kept for it, and then everything
// that is ready up to the next unfinished summary is written.
void ScriptResults::summaryBuilt(const QString &text)
{
    endSummaryBuild(false);
    for (QueuedLog &entry : queuedLogs()) {
        if (entry.node == this) {
            entry.node = nullptr;
            entry.text = text;
            break;
        }
    }
    flushQueuedLogs();
}

// Returns at once when no build exists, so the destructor can call it in any case. With cancel the
// thread gives up at its next check, and the place kept in the queue is emptied so that the lines
// behind it are not held up for good.
void ScriptResults::endSummaryBuild(bool cancel)
{
    if (!summaryBuild)
        return;
    if (cancel)
        summaryBuild->cancelled = true;
    // The join has to come before the reset, since destroying a std::thread that is still joinable
    // terminates the process.
    summaryBuild->thread.join();
    summaryBuild.reset();
    if (cancel) {
        for (QueuedLog &entry : queuedLogs()) {
            if (entry.node == this)
                entry = {nullptr, QString(), QString()};
        }
        flushQueuedLogs();
    }
}

// Gives the text with the password of a connect command hidden. setStatementText() keeps only this
// result, so the title and the logged statement are both made from the masked text.
QString ScriptResults::maskedStatement(const QString &text)
{
    // Words as the script engine reads them: any white space separates
    // them and leading white space is skipped.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList words = text.split(space, Qt::SkipEmptyParts);
    // The engine takes "con" for "connect".
    const QString command = words.isEmpty() ? QString() : words.first().toLower();
    if (command != QLatin1String("connect") && command != QLatin1String("con")) {
        // A connect phrase inside a longer text (a Tam script's sql call):
        // the word after its password or using keyword is hidden.
        static const QRegularExpression inner(
            QStringLiteral("(\\bcon(?:nect)?\\s[^\\n]*?\\s(?:password|using)\\s+)('[^']*'|\"[^\"]*\"|[^\\s'\"\\)\\];]+)"),
            QRegularExpression::CaseInsensitiveOption);
        // The keyword and what precedes it are kept and only the word after it is replaced:
        // sql("connect to db user me password abc") becomes sql("connect to db user me password
        // ********"). A quoted password is replaced together with its quotes.
        QString masked = text;
        masked.replace(inner, QStringLiteral("\\1********"));
        return masked;
    }

    // The first match of a key word standing between white space, at or
    // after from; -1 when there is none.
    const auto find = [&text](const char *word, int from, int *end) {
        // White space is required on both sides, so the "to" in "tom" is no match. The result is
        // the position of the white space before the word, and end is the position after the white
        // space that follows it; without a match end is left alone.
        const QRegularExpression key(QStringLiteral("\\s%1\\s").arg(QLatin1String(word)),
                                     QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = key.match(text, from);
        if (!match.hasMatch() || match.capturedStart() <= 0)
            return -1;
        if (end)
            *end = match.capturedEnd();
        return int(match.capturedStart());
    };
    // What lies between two key words never reaches past a password or
    // using key word, wherever the command put it.
    const auto value = [&text, &find](int from, int to) {
        // Two key words in a row leave nothing between them: in "connect to user me" the value
        // would start at 11 and end at 10, which gives an empty text.
        if (to <= from)
            return QString();
        QString part = text.mid(from, to - from);
        for (const char *secret : {"password", "using"}) {
            const int at = find(secret, std::max(0, from - 1), nullptr);
            // In "connect to db password x user me" the part between "to" and "user" is "db
            // password x". The password key is found 2 characters in, so only "db" is left.
            if (at >= 0 && at - from < part.size())
                part.truncate(std::max(0, at - from));
        }
        return part.trimmed();
    };

    QString server;
    QString user;
    // Starts after the command word and stops before the last word, as a key word needs something
    // after it.
    for (int i = 1; i < words.size() - 1; ++i) {
        const QString word = words.at(i).toLower();
        if (word == QLatin1String("to")) {
            // After "to dsn" the server is the single next word, which the second test makes sure
            // exists.
            if (words.at(i + 1).toLower() == QLatin1String("dsn") && i < words.size() - 2) {
                server = words.at(i + 2);
            } else {
                int start = 0;
                const int p = find("to", 0, &start);
                // Searching from start - 1 includes the white space that ended the last match,
                // which may be the one that leads the next key word. In "connect to db user me
                // password x" "to" ends at 11 and "user" is found at 13, so the server is "db".
                const int q = p > 0 ? find("user", start - 1, nullptr) : -1;
                if (p > 0 && q > 0)
                    server = value(start, q);
            }
        } else if (word == QLatin1String("user")) {
            int start = 0;
            const int p = find("user", 0, &start);
            int q = p > 0 ? find("password", start - 1, nullptr) : -1;
            // "using" is looked for only when no "password" follows the user name.
            if (q < 0 && p > 0)
                q = find("using", start - 1, nullptr);
            if (p > 0 && q > 0)
                user = value(start, q);
        }
    }
    // The command is built anew from the parts that were found, so other words are dropped, a part
    // not found stays empty, and the stars appear even if no password was given.
    return QStringLiteral("connect to ") + server + QStringLiteral(" user ") + user +
           QStringLiteral(" password ********");
}

void ScriptResults::setStatementText(const std::u16string &text)
{
    statement = maskedStatement(QString::fromStdU16String(text));
    updateStatus(false);
}

// A stopped node stays Stopped; any other state, Errored included, becomes Ok. The update is
// final, which matters for nodes that have no status of their own to show.
void ScriptResults::setComplete()
{
    stopTimer();
    if (stateValue != Stopped)
        stateValue = Ok;
    updateStatus(true);
}

void ScriptResults::setErrored()
{
    stopTimer();
    stateValue = Errored;
    updateStatus(false);
}

// Sets the title directly, without updateStatus(). The text is also kept, because a later update
// of a node with no known status shows it again.
void ScriptResults::setStopped(const QString &text)
{
    stopTimer();
    if (owner)
        setIcon(owner->stoppedIconValue());
    setText(text);
    stoppedText = text;
    stateValue = Stopped;
}

void ScriptResults::timerUpdate()
{
    updateStatus(false);
}

// Rebuilds the title from the status and kind of the results object and, once these say the
// statement has ended, also writes its log lines. It may be called repeatedly: columnsLogged,
// resultsLogged and errorLogged keep those lines from being written twice.
void ScriptResults::updateStatus(bool final)
{
    if (!resultsObject)
        return;
    // The title is folded from the text as it was on entry, while the log gets the member, which
    // the next step may replace by its pretty-printed form. A text that already has a line feed is
    // not printed again.
    const QString saved = statement;
    if (!statement.isEmpty() && !statement.contains(QLatin1Char('\n')) && statement.size() > longStatement)
        statement = SQLPrettyPrinter().prettyPrint(statement);

    const int status = resultsObject->status();
    const int kind = resultsObject->kind();
    QString text;
    const QIcon none;
    const QIcon &complete = owner ? owner->completeIconValue() : none;
    const QIcon &errored = owner ? owner->erroredIconValue() : none;
    switch (status) {
    case 2: {
        QvTimeInterval *t = resultsObject->elapsed();
        text = QStringLiteral("(Complete");
        setIcon(complete);
        if (kind == 1) {
            // The time shown depends on the kind: until all rows were there for a result set, the
            // execution for a row count, and the elapsed time for the rest.
            t = resultsObject->allRowsTime();
            const qint64 n = resultsObject->rowCount();
            if (model)
                model->publishRows(int(n));
            text += QStringLiteral(", ") + rowsText(n, " row buffered", " rows buffered");
            // Has to come before summaryText(): it creates the metadata model, without which
            // resultsModel() makes no model and no summary is written. It also puts the headings
            // above the rows in the log.
            logColumnHeaders(statement);
        } else if (kind == 2) {
            t = resultsObject->executeTime();
            text += QStringLiteral(", ") + rowsText(resultsObject->rowsAffected(), " row affected", " rows affected");
        }
        summaryText(kind);
        if (!isZero(t))
            text += QStringLiteral(" in ");
        appendElapsedTime(text, QString(), t);
        text += QLatin1Char(')');
        executionInterval = t;
        break;
    }
    case 3: {
        QvTimeInterval *t = resultsObject->elapsed();
        errorHtml(statement);
        // A stopped statement keeps the icon that setStopped() gave it, so the errored icon is set
        // only in the other branch.
        if (stateValue == Stopped) {
            text = QStringLiteral("(Aborted)");
        } else {
            text = QStringLiteral("(Errored in ");
            appendElapsedTime(text, QString(), t);
            text += QLatin1Char(')');
            setIcon(errored);
        }
        executionInterval = t;
        break;
    }
    case 1: {
        QvTimeInterval *t = resultsObject->elapsed();
        text = stateValue == Stopped   ? QStringLiteral("(Script Aborting")
               : stateValue == Errored ? QStringLiteral("(Aborting")
                                       : QStringLiteral("(Executing");
        if (kind == 1) {
            const qint64 n = resultsObject->rowCount();
            if (model)
                model->publishRows(int(n));
            text += QStringLiteral(", ") + rowsText(n, " row buffered", " rows buffered") + QStringLiteral(" in ");
        } else {
            text += QStringLiteral(", ");
        }
        appendElapsedTime(text, QString(), t);
        text += QLatin1Char(')');
        executionInterval = t;
        break;
    }
    default:
        executionInterval = nullptr;
        // No status from the results object: the title comes from the node's own state, and for
        // this kind final chooses between the finished and the ongoing wording.
        if (kind == 5) {
            if (stateValue == Stopped)
                text = stoppedText;
            else if (stateValue == Errored)
                text = final ? QStringLiteral("(Aborted)") : QStringLiteral("(Aborting)");
            else
                text = final ? QStringLiteral("(complete)") : QStringLiteral("(script)");
            if (final)
                setIcon(stateValue == Ok ? complete : errored);
        } else {
            text = stateValue == Stopped   ? stoppedText
                   : stateValue == Errored ? QStringLiteral("(Aborting)")
                                           : QStringLiteral("(Pending)");
        }
        break;
    }
    if (!statement.isEmpty())
        text += QStringLiteral(" - ") + SQLStatement::foldedSQL(saved);
    setText(text);
}

void ScriptResults::logStatement()
{
    // With an output level above 2, logColumnHeaders() has already put the statement above its
    // heading line, so it is not logged a second time.
    if (!columnsLogged)
        log(statement);
}

void ScriptResults::logColumnHeaders(const QString &statementText)
{
    if (columnsLogged)
        return;
    ScriptResultsMetadataModel *columns = metadataModel();
    // Leaves the flag unset, so a later update can still write the headings once the results are
    // known to be a result set.
    if (!columns)
        return;
    QString line;
    if (resultsObject->outputLevel() > 2) {
        const int n = columns->rowCount();
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                line += QLatin1Char('\t');
            // The metadata model has one row for each column of the result set, with the heading
            // in its first cell; the headings are joined by tabs like the cells in summaryRows().
            line += columns->data(columns->index(i, 0), Qt::DisplayRole).toString();
        }
    }
    if (!line.isEmpty()) {
        log(statementText);
        log(line);
    }
    columnsLogged = true;
}

// The output level decides how much is written: above 0 the row counts, above 1 the times as well,
// above 2 also the rows themselves.
void ScriptResults::summaryText(int kind)
{
    if (!resultsObject || resultsLogged)
        return;
    QString out;
    const int level = resultsObject->outputLevel();
    // The rows of a large result set, built on a thread of their own.
    bool rowsOnThread = false;
    qint64 rowCount = 0;
    int columnCount = 0;
    if (kind == 1) {
        if (!resultsModel())
            return;
        if (level > 2) {
            // Every stored row: the model may still be announcing them to
            // its views in slices.
            rowCount = resultsObject->rowCount();
            columnCount = resultsObject->columnCount();
            // Only rows that can reach the log count here, so the cost is judged by at most
            // logRows rows, however large the result set is. Smaller texts are built right here,
            // without a thread.
            rowsOnThread = std::min(rowCount, logRows) * columnCount > summaryThreadCells;
            if (!rowsOnThread)
                out = summaryRows(resultsObject, rowCount, columnCount, nullptr);
        }
        if (level > 0) {
            // This is the full number of rows, including those the log left out.
            out += rowsText(resultsObject->rowCount(), " row buffered\n", " rows buffered\n");
            if (resultsObject->rowLimitHit())
                out += QStringLiteral("Row limit was hit\n");
        }
    } else if (kind == 2 && level > 0) {
        out += rowsText(resultsObject->rowsAffected(), " row affected\n", " rows affected\n");
    }
    if (level > 1) {
        const struct {
            QvTimeInterval *time;
            const char *label;
        } times[] = {{resultsObject->executeTime(), "Execute time: "},
                     {resultsObject->firstRowTime(), "First row time: "},
                     {resultsObject->allRowsTime(), "All rows time: "}};
        for (const auto &entry : times) {
            if (!isZero(entry.time)) {
                appendElapsedTime(out, QLatin1String(entry.label), entry.time);
                out += QLatin1Char('\n');
            }
        }
    }
    // Set before the thread has finished, so that an update arriving meanwhile does not start a
    // second build.
    resultsLogged = true;
    if (rowsOnThread) {
        // Keeps the place of the summary in the log. From here on the lines of every node queue up
        // behind it until summaryBuilt() or a cancelled build releases it.
        queuedLogs().push_back({this, QString(), logTab});
        summaryBuild = std::make_unique<SummaryBuild>();
        SummaryBuild *build = summaryBuild.get();
        QvResults *results = resultsObject;
        // The counts and times are already in out and travel along as tail, since they belong
        // below the rows. Row and column counts are copied too, so the thread covers the rows that
        // were stored when it was started.
        build->thread = std::thread([this, build, results, rowCount, columnCount, tail = out] {
            QString text = summaryRows(results, rowCount, columnCount, &build->cancelled);
            // Nothing is posted after a cancel: the canceller is waiting in join() and clears the
            // queue entry itself.
            if (build->cancelled)
                return;
            text += tail;
            // The node waits for this thread before it goes, so it is still
            // there to take the event.
            QMetaObject::invokeMethod(
                this, [this, text = std::move(text)] { summaryBuilt(text); }, Qt::QueuedConnection);
        });
        return;
    }
    if (!out.isEmpty())
        log(out);
}

void ScriptResults::errorHtml(const QString &statementText)
{
    if (errorLogged || !resultsObject)
        return;
    QString msg;
    for (QvError *error : resultsObject->errors()) {
        // One record a line: the next one's state would read as the end of
        // this one's text.
        if (!msg.isEmpty())
            msg += QLatin1Char('\n');
        msg += QString::fromStdU16String(error->sqlState()) + QString::fromStdU16String(error->message());
    }
    // Server messages and object names may hold markup: the log shows
    // rich text, so everything is escaped before the layout is added.
    msg = msg.toHtmlEscaped();
    // The spaces are replaced last, which leaves the tags whole because "<br>" contains none. "a <
    // b" is first escaped to "a &lt; b" and ends as "a&nbsp;&lt;&nbsp;b".
    msg.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    msg.replace(QLatin1Char('\t'), QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"));
    msg.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
    log(QStringLiteral("<html><span style=\"color:red\"><b>") + statementText.toHtmlEscaped() +
        QStringLiteral("</b></span></br></html>"));
    log(QStringLiteral("<html><span style=\"color:red\">") + msg + QStringLiteral("</span></br></html>"));
    errorLogged = true;
}

// Made on first need and then kept. It stays null until the results object reports kind 1, so
// callers have to test it.
ScriptResultsMetadataModel *ScriptResults::metadataModel()
{
    if (!metadata && resultsObject && resultsObject->kind() == 1)
        metadata = new ScriptResultsMetadataModel(this, nullptr);
    return metadata;
}

ScriptResultsModel *ScriptResults::resultsModel()
{
    // Depends on the metadata model having been made already, so metadataModel() must have
    // succeeded before this can give anything but null.
    if (!model && metadata)
        model = new ScriptResultsModel(this, nullptr);
    return model;
}
