// What the script history tests share: engine results whose status, kind,
// counters, rows, column descriptions, errors and the four times a test
// sets by hand, and the shell services with a script window that a test
// opens or closes.
#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QSet>

#include <string>
#include <vector>

#include "libs/lua/qvdiag.h"
#include "libs/lua/qvresults.h"
#include "qtapps/qvconsole/exec/qvc_sessionqueue.h"
#include "qtapps/qvconsole/exec/fake_shell.h"
#include "qtapps/qvconsole/support/qt_print.h"

namespace scripttest {

// Counts the statement events a script window would receive: a script
// session's worker posts one as each statement ends.
class StatementEvents : public QObject
{
public:
    QList<int> statuses;

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() == SessionQueueEvent::eventType)
            statuses << static_cast<SessionQueueEvent *>(event)->status();
    }
};

// The engine's own results object, with an elapsed time the test chooses
// instead of the wall clock.
class ScriptedResults : public ImplQvResults
{
public:
    explicit ScriptedResults(int kind = QV_RESULTS_STATEMENT) : ImplQvResults(kind) {}

    QvTimeInterval *elapsed() override { return &elapsedTime; }

    void setTimes(int elapsedMs, int executeMs = 0, int firstRowMs = 0, int allRowsMs = 0)
    {
        const auto set = [](ImplQvTimeInterval &t, int ms) { t.set(ms / 1000, (ms % 1000) * 1000); };
        set(elapsedTime, elapsedMs);
        set(executeInterval(), executeMs);
        set(firstRowInterval(), firstRowMs);
        set(allRowsInterval(), allRowsMs);
    }
    // A result set: labels and type names, then rows of texts.
    void setColumns(const std::vector<std::pair<std::u16string, std::u16string>> &columns)
    {
        setKind(QV_RESULTS_ROWS);
        setColumnCount(int(columns.size()));
        for (size_t i = 0; i < columns.size(); ++i)
            setColumnInfo(int(i) + 1, {{QV_COLUMN_LABEL, columns[i].first},
                                       {QV_COLUMN_TYPE_NAME, columns[i].second},
                                       {QV_COLUMN_DISPLAY_SIZE, u"10"},
                                       {QV_COLUMN_SCALE, u"0"},
                                       {QV_COLUMN_PRECISION, u"10"}});
    }
    void fail(const std::u16string &sqlState, const std::u16string &message)
    {
        addError(new ImplQvError(QV_ERROR_ODBC, message, sqlState, 0));
    }

    ImplQvTimeInterval elapsedTime;
};

// FakeShell with script windows: a script node in openWindows has one.
class ScriptShell : public exectest::FakeShell
{
public:
    SQLScriptView *scriptViewForItem(DataItem *item) override
    {
        // Never dereferenced: the history only asks whether a window exists.
        return openWindows.contains(item) ? reinterpret_cast<SQLScriptView *>(this) : nullptr;
    }
    QWidget *historyTree() override { return tree; }

    QSet<DataItem *> openWindows;
    QWidget *tree = nullptr;
};

} // namespace scripttest
