// The history of a script window's runs, a branch of the query history
// under "Queries by script": one SQLScript node per script window, one
// ScriptRun per execution ("Run 1", "Run 2", ...), optional named
// ScriptGroups inside a run, and one ScriptResults per executed statement.
// At every level the newest node stands first. The script node outlives its
// window; only the history's discard removes it.
//
// ScriptResults turns the engine's results object, which the script's
// worker thread fills, into the node's one-line status (refreshed every
// second while the statement runs), its icon and the window's log output.
// Connect commands are kept with their password masked.
#pragma once

#include <QIcon>
#include <QList>
#include <QString>

#include <memory>
#include <string>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"

class QTimer;
class QvResults;
class QvTimeInterval;
class ScriptResults;
class ScriptResultsModel;
class ScriptResultsMetadataModel;

class ScriptRun : public DataItem
{
    Q_OBJECT

public:
    ScriptRun();
    ~ScriptRun() override;

    bool isCurrent() const { return current; }
    void setCurrent(bool value) { current = value; }

private:
    bool current = true;
};

class ScriptGroup : public DataItem
{
    Q_OBJECT

public:
    ScriptGroup();
    ~ScriptGroup() override;

    bool isCurrent() const { return current; }
    void setCurrent(bool value) { current = value; }

private:
    bool current = true;
};

class SQLScript : public DataItem
{
    Q_OBJECT

public:
    // History modes: which result nodes enter the tree.
    enum HistoryMode { HistoryAll = 0, HistorySQL = 1, HistoryScript = 2, HistoryNone = 3 };

    SQLScript();
    ~SQLScript() override;

    // The display text: the script's name.
    void setName(const QString &name);
    void setConnection(const QString &server, const QString &user);
    QString server() const { return serverName; }
    QString user() const { return userName; }

    ScriptRun *newRun();
    void endRun();
    void setHistoryGroup(const QString &group);
    void setHistoryMode(int mode) { historyMode = mode; }
    // scriptCommand: the statement is not an SQL statement. The node takes
    // the results object over.
    ScriptResults *addResults(QvResults *results, bool scriptCommand);

    ScriptResults *firstResults() const;
    ScriptResults *lastResults() const;
    ScriptResults *nextResults(ScriptResults *node) const;
    ScriptResults *previousResults(ScriptResults *node) const;
    bool hasNextResults(ScriptResults *node) const { return node && nextResults(node); }
    bool hasPreviousResults(ScriptResults *node) const { return node && previousResults(node); }
    int indexOfResults(DataItem *node) const;

    ScriptRun *currentRunItem() const { return currentRun; }
    ScriptGroup *currentGroupItem() const { return currentGroup; }

    const QIcon &completeIconValue() const { return completeIcon; }
    const QIcon &erroredIconValue() const { return erroredIcon; }
    const QIcon &stoppedIconValue() const { return stoppedIcon; }

    // Deletes the history nodes the user chose, keeping whatever belongs to
    // a run in progress and the node of a script whose window is open;
    // ad-hoc statements among them only lose their rows.
    static void discardHistoryItems(const QList<DataItem *> &items);

public slots:
    void itemDeleted(QObject *item);

private:
    void forget(QObject *node);
    // Result nodes the history mode kept out of the tree have no parent, so
    // the script owns them: they go with their run, or with the script.
    struct Detached {
        ScriptResults *node;
        DataItem *run;
    };

    QIcon completeIcon;
    QIcon erroredIcon;
    QIcon stoppedIcon;
    int runCount = 0;
    ScriptRun *currentRun = nullptr;
    ScriptGroup *currentGroup = nullptr;
    ScriptResults *currentResults = nullptr;
    int historyMode = HistoryAll;
    QList<ScriptResults *> resultsList;
    QList<Detached> detached;
    QString serverName;
    QString userName;
};

class ScriptResults : public DataItem
{
    Q_OBJECT

public:
    enum State { Ok = 0, Errored = 1, Stopped = 2 };

    ScriptResults(SQLScript *script, QvResults *results);
    ~ScriptResults() override;

    bool isCurrent() const { return current; }
    void setCurrent(bool value) { current = value; }
    SQLScript *script() const { return owner; }
    QvResults *results() const { return resultsObject; }
    int state() const { return stateValue; }

    void setLogTab(const QString &name) { logTab = name; }
    void setStatementText(const std::u16string &text);
    QString statementText() const { return statement; }
    void setStatementNumber(int number) { statementNumber = number; }
    int statementNumberValue() const { return statementNumber; }
    QList<int> &lines() { return lineList; }
    QvTimeInterval *executionTime() const { return executionInterval; }

    void setComplete();
    void setErrored();
    void setStopped(const QString &text);
    void updateStatus(bool final);
    void logStatement();
    void logColumnHeaders(const QString &statement);
    void summaryText(int kind);
    void errorHtml(const QString &statement);

    // Made on request once the statement has a result set (the metadata
    // model first); owned by the node.
    ScriptResultsMetadataModel *metadataModel();
    ScriptResultsModel *resultsModel();

    // The statement as the history shows it: the password of a connect
    // command (and of a connect phrase inside a longer text) masked.
    static QString maskedStatement(const QString &text);

    // Set by the script window for its Info tab and status label.
    QString queryStatusTitle;
    QString queryStatusText;

    // A result set whose log summary takes more cells than this has the
    // rows of it written on a thread of its own: a million rows took the
    // window away for over a second, and the 10,000 rows the log takes of
    // four columns still held it some 10 ms. Log lines written meanwhile
    // wait for the summary, so the log keeps its order.
    static constexpr qint64 summaryThreadCells = 10000;
    // What one statement writes of its rows to the log at most: the rows
    // and characters a log pane still lays out at once. The rest is
    // counted.
    static constexpr qint64 logRows = 10000;
    static constexpr qsizetype logText = 1 << 20;

private slots:
    void timerUpdate();

private:
    struct SummaryBuild;

    void stopTimer();
    void log(const QString &text);
    void summaryBuilt(const QString &text);
    void endSummaryBuild(bool cancel);

    QString logTab;
    bool columnsLogged = false;
    bool resultsLogged = false;
    bool errorLogged = false;
    bool current = true;
    int stateValue = Ok;
    QList<int> lineList;
    SQLScript *owner;
    QString statement;
    // What setStopped showed: a later update that finds the statement not
    // started shows it again, with the statement once after it.
    QString stoppedText;
    QvResults *resultsObject;
    QTimer *timer;
    ScriptResultsMetadataModel *metadata = nullptr;
    ScriptResultsModel *model = nullptr;
    int statementNumber = 0;
    QvTimeInterval *executionInterval = nullptr;
    std::unique_ptr<SummaryBuild> summaryBuild;
};
