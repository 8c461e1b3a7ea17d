// One executed script statement as a history node: its status line and
// icon from the engine's results object, the masked connect text, the
// pretty-printed long statement, and the log output at each output level,
// each piece once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include "qtapps/qvconsole/meta/qvc_sqlprettyprinter.h"
#include "qtapps/qvconsole/script/qvc_scriptresultsmodel.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "script_doubles.h"

namespace {

using scripttest::ScriptedResults;
using scripttest::ScriptShell;

// The shell is declared before the script, so it is built first and destroyed last, and anything
// the script or its nodes log finds it alive. The results object is handed to the script's node,
// and the tests keep the pointer to change what the node will read next.
struct Node {
    ScriptShell shell;
    SQLScript script;
    ScriptedResults *results = new ScriptedResults;
    ScriptResults *node;

    // A run is opened before the node is added to it. The log tab "T" is what puts the "T:" prefix
    // on each expected log line, and the statement goes in last, through setStatementText, so it
    // gets the same masking and pretty-printing that the later tests check.
    explicit Node(const std::u16string &statement = u"select a, b from t")
    {
        script.newRun();
        node = script.addResults(results, false);
        node->setLogTab(QStringLiteral("T"));
        node->setStatementText(statement);
    }
    // QIcon has no equality operator, so icons are compared by cache key. Copies of one icon share
    // their key, and a null QIcon has a key of its own that stands for "no icon".
    qint64 icon() const { return node->icon().cacheKey(); }
    // The timer is looked up as a child object and dereferenced unchecked, so the node must keep
    // its QTimer as a child even after stopping it.
    bool timerRunning() const { return node->findChild<QTimer *>()->isActive(); }
};

// The time shown depends on the state. A running or failed statement shows the elapsed time. A
// complete one shows the all-rows time if there is one, else the execute time, else the elapsed
// time: with 500, 100 and 200 ms the text says 0:00.2.
TEST(ScriptResultsNode, StatusTexts)
{
    // Times are cut to tenths, and hours appear only when needed: 61500 ms gives 1:01.5 and
    // 3723400 ms gives 1:02:03.4. Kind 1 counts rows as buffered, kind 2 as affected, and kind 0
    // has no count. In the two cases with line breaks, a break and its indent outside quotes
    // shrink to a space, or to nothing after a comma, while the break inside a quoted literal
    // stays.
    struct Case {
        int kind, status;
        qint64 rows;
        int elapsedMs, executeMs, allRowsMs;
        std::u16string statement;
        const char *text;
    } cases[] = {
        {1, 1, 120, 3200, 0, 0, u"select * from sales", "(Executing, 120 rows buffered in 0:03.2) - select * from sales"},
        {1, 1, 1, 300, 0, 0, u"select 1", "(Executing, 1 row buffered in 0:00.3) - select 1"},
        {2, 2, 1, 900, 400, 0, u"delete from t where id = 1", "(Complete, 1 row affected in 0:00.4) - delete from t where id = 1"},
        {2, 2, 12, 900, 300, 0, u"delete from t", "(Complete, 12 rows affected in 0:00.3) - delete from t"},
        {0, 3, 0, 1000, 0, 0, u"selec 1", "(Errored in 0:01.0) - selec 1"},
        {0, 0, 0, 0, 0, 0, u"insert into t values (1, 'a')", "(Pending) - insert into t values (1, 'a')"},
        {1, 2, 0, 500, 100, 0, u"", "(Complete, 0 rows buffered)"},
        {1, 2, 1, 500, 100, 200, u"select 1", "(Complete, 1 row buffered in 0:00.2) - select 1"},
        {2, 1, 0, 0, 0, 0, u"update t set a = 1", "(Executing, ) - update t set a = 1"},
        {0, 2, 0, 61500, 0, 0, u"set x = 1", "(Complete in 1:01.5) - set x = 1"},
        {2, 2, 3, 3723400, 3723400, 0, u"update big", "(Complete, 3 rows affected in 1:02:03.4) - update big"},
        {0, 1, 0, 1200, 0, 0, u"select a,\n       b\nfrom t", "(Executing, 0:01.2) - select a,b from t"},
        {0, 0, 0, 0, 0, 0, u"select 'a\n  b'\nfrom t", "(Pending) - select 'a\n  b' from t"},
    };
    for (const Case &c : cases) {
        // Each case gets a new node, so no state, icon or already logged text carries over from
        // the case before.
        Node n(c.statement);
        n.results->setKind(c.kind);
        n.results->setStatus(c.status);
        n.results->setRowsAffected(c.rows);
        // Real rows are stored only for kind 1; for the other kinds the number reaches the node
        // solely as the affected count.
        for (qint64 i = 0; c.kind == 1 && i < c.rows; ++i)
            n.results->addRow({u"x"});
        // The order is elapsed, execute, first row, all rows. The first-row time stays 0 because
        // the status line has no place for it.
        n.results->setTimes(c.elapsedMs, c.executeMs, 0, c.allRowsMs);
        // The update is called by hand instead of waiting for the node's timer, so the text is
        // built from exactly the times set above.
        n.node->updateStatus(false);
        EXPECT_EQ(n.node->text(), QString::fromUtf8(c.text));
        const bool finished = c.status == 2 || c.status == 3;
        // A pending statement alone has no execution time. One that is executing has it even when
        // all its times are still 0.
        EXPECT_EQ(n.node->executionTime() != nullptr, c.status != 0) << c.text;
        // Pending and executing nodes carry no icon; only the two final states set one.
        EXPECT_EQ(n.icon(), c.status == 2   ? n.script.completeIconValue().cacheKey()
                            : c.status == 3 ? n.script.erroredIconValue().cacheKey()
                                            : QIcon().cacheKey())
            << c.text;
        (void)finished;
    }
}

TEST(ScriptResultsNode, TamScriptRunsAndStateWords)
{
    // With an empty statement the text ends at the closing bracket, without the " - " that
    // otherwise leads to the statement.
    Node tam(u"");
    tam.results->setKind(QV_RESULTS_LUA_RUN);
    tam.node->updateStatus(false);
    EXPECT_EQ(tam.node->text(), QStringLiteral("(script)"));
    // No status was set on the results, so the word and the icon come from the node's own state
    // here, not from the engine.
    tam.node->setComplete();
    EXPECT_EQ(tam.node->text(), QStringLiteral("(complete)"));
    EXPECT_EQ(tam.icon(), tam.script.completeIconValue().cacheKey());

    Node aborted(u"");
    aborted.results->setKind(QV_RESULTS_LUA_RUN);
    // An abort has two steps: setErrored only announces it as "(Aborting)", and the update with
    // true turns that into "(Aborted)" with the errored icon.
    aborted.node->setErrored();
    EXPECT_EQ(aborted.node->text(), QStringLiteral("(Aborting)"));
    aborted.node->updateStatus(true);
    EXPECT_EQ(aborted.node->text(), QStringLiteral("(Aborted)"));
    EXPECT_EQ(aborted.icon(), aborted.script.erroredIconValue().cacheKey());

    // A running statement that the user aborts, and one of a stopped script.
    Node running(u"select 1");
    // The engine still reports the statement as running, so the abort is shown as under way, with
    // the elapsed 2000 ms as 0:02.0.
    running.results->setStatus(QV_STATUS_RUNNING);
    running.results->setTimes(2000);
    running.node->setErrored();
    EXPECT_EQ(running.node->text(), QStringLiteral("(Aborting, 0:02.0) - select 1"));
    // Stopping the script on top of the abort changes the wording to "Script Aborting", because
    // the engine has not finished the statement yet.
    running.node->setStopped(QStringLiteral("(Script stopped)"));
    running.node->updateStatus(false);
    EXPECT_EQ(running.node->text(), QStringLiteral("(Script Aborting, 0:02.0) - select 1"));
    // HY008 is the ODBC state for a cancelled operation. Once it is there the text drops the time
    // and reads "(Aborted)", and the icon is the stopped one, not the errored one, since the node
    // was stopped before the failure came.
    running.results->fail(u"HY008", u"cancelled");
    running.node->updateStatus(false);
    EXPECT_EQ(running.node->text(), QStringLiteral("(Aborted) - select 1"));
    EXPECT_EQ(running.icon(), running.script.stoppedIconValue().cacheKey());
}

TEST(ScriptResultsNode, StoppedKeepsItsTextUntilCompleteAndTheTimerStops)
{
    Node n(u"select 1");
    // The timer runs from the moment the node is made, before the statement has started.
    EXPECT_TRUE(n.timerRunning());
    n.node->setStopped(QStringLiteral("(Script stopped)"));
    EXPECT_FALSE(n.timerRunning());
    // Right after setStopped the text is exactly the one passed in; the statement is added by the
    // next update.
    EXPECT_EQ(n.node->text(), QStringLiteral("(Script stopped)"));
    EXPECT_EQ(n.icon(), n.script.stoppedIconValue().cacheKey());
    // Not started: a stopped node shows its text with the statement once,
    // however often it is updated.
    n.node->updateStatus(false);
    n.node->updateStatus(false);
    EXPECT_EQ(n.node->text(), QStringLiteral("(Script stopped) - select 1"));

    // The statement finishes in the engine after its node was stopped. The text then follows the
    // engine's result, with the execute time of 400 ms, but the state remains Stopped, so code
    // that asks for the state still sees the stop.
    n.results->setKind(QV_RESULTS_NO_ROWS);
    n.results->setStatus(QV_STATUS_COMPLETE);
    n.results->setRowsAffected(2);
    n.results->setTimes(500, 400);
    n.node->setComplete();
    EXPECT_EQ(n.node->state(), ScriptResults::Stopped);
    EXPECT_EQ(n.node->text(), QStringLiteral("(Complete, 2 rows affected in 0:00.4) - select 1"));

    // Completing and failing end the timer as stopping does, so a finished node no longer
    // refreshes itself.
    Node done(u"select 1");
    done.node->setComplete();
    EXPECT_FALSE(done.timerRunning());
    Node failed(u"select 1");
    failed.node->setErrored();
    EXPECT_FALSE(failed.timerRunning());
}

TEST(ScriptResultsNode, OnlyLongOneLineStatementsArePrettyPrinted)
{
    // The head has 35 characters, so 45 digits fill it to exactly 80 and 46 to 81, the two sides
    // of the limit.
    const QString head = QStringLiteral("select aaaa, bbbb from t where x = ");
    const QString at80 = head + QString(80 - head.size(), QLatin1Char('1'));
    const QString at81 = head + QString(81 - head.size(), QLatin1Char('1'));
    // This one has 82 characters, well past the limit, but its line break marks it as already laid
    // out, so it must come back unchanged.
    const QString twoLines = at81 + QStringLiteral("\n");

    Node short80(at80.toStdU16String());
    EXPECT_EQ(short80.node->statementText(), at80);
    Node long81(at81.toStdU16String());
    // The result is compared with the printer's output and then with literal text. The first check
    // alone would also pass if the printer returned its input untouched.
    EXPECT_EQ(long81.node->statementText(), SQLPrettyPrinter().prettyPrint(at81));
    EXPECT_EQ(long81.node->statementText(), QStringLiteral("select aaaa,\nbbbb from t where x = ") +
                                                QString(81 - head.size(), QLatin1Char('1')));
    // The status line keeps the statement as written, on one line.
    EXPECT_EQ(long81.node->text(), QStringLiteral("(Pending) - ") + at81);
    Node multi(twoLines.toStdU16String());
    EXPECT_EQ(multi.node->statementText(), twoLines);
}

TEST(ScriptResultsNode, ConnectCommandsNeverShowThePassword)
{
    // A connect command is rebuilt from fixed pieces: "connect to", the host, "user", the name,
    // "password" and eight asterisks. A part that is not found stays empty, which gives the double
    // spaces: a bare "connect" becomes "connect to  user  password ********". The word dsn is
    // dropped, "using" becomes "password", and tabs, line breaks and letter case make no
    // difference. In a script text only the password and its quotes are replaced.
    const struct {
        const char16_t *command;
        const char *shown;
    } cases[] = {
        {u"CONNECT TO dsn sales USER fred PASSWORD s3cret", "connect to sales user fred password ********"},
        {u"connect to host1:6550 user fred using s3cret", "connect to host1:6550 user fred password ********"},
        {u"connect", "connect to  user  password ********"},
        {u"connect to dsn prod user admin password 's3cret x'", "connect to prod user admin password ********"},
        {u"Connect To myhost user admin password s3cret", "connect to myhost user admin password ********"},
        {u"connect\tto myhost user admin password s3cret", "connect to myhost user admin password ********"},
        {u"connect to myhost\nuser admin\npassword s3cret", "connect to myhost user admin password ********"},
        {u"  connect   to  myhost \t user  admin  password  s3cret", "connect to myhost user admin password ********"},
        {u"\nconnect\r\nto\tdsn\tprod\tuser\tadmin\tusing\ts3cret", "connect to prod user admin password ********"},
        {u"connect to myhost password s3cret user admin", "connect to myhost user  password ********"},
        {u"connect user admin password s3cret to myhost", "connect to  user admin password ********"},
        {u"connect to user admin password s3cret", "connect to  user admin password ********"},
        {u"connect to myhost user admin password", "connect to myhost user  password ********"},
        // The engine's short form.
        {u"CON to dsn sales user fred password s3cret", "connect to sales user fred password ********"},
        // Not connect commands: the text stays, but a connect phrase inside
        // it (a Tam script's sql call) loses its password.
        {u"connected to x", "connected to x"},
        {u"c = sql('connect to h user u password s3cret')\nx = 1",
         "c = sql('connect to h user u password ********')\nx = 1"},
        {u"sql(\"CONNECT TO h USER u USING 's3cret'\")", "sql(\"CONNECT TO h USER u USING ********\")"},
    };
    for (const auto &c : cases) {
        Node n(c.command);
        const QString shown = QString::fromUtf8(c.shown);
        // The text is already masked when it is read back from the node, so code that takes it
        // from there gets the masked form.
        EXPECT_EQ(n.node->statementText(), shown) << QString::fromStdU16String(c.command).toStdString();
        // A failure brings the statement into the log a second way, with the error records, so
        // both logging paths and the status line are exercised before the search below.
        n.results->setStatus(QV_STATUS_FAILED);
        n.results->fail(u"28000", u"login failed");
        n.node->logStatement();
        n.node->updateStatus(true);
        // Status text and log lines are joined into one string, so a password left in either place
        // is found by a single search.
        const QString all = n.node->text() + n.shell.log.join(QLatin1Char('|'));
        EXPECT_FALSE(all.contains(QLatin1String("s3cret"))) << all.toStdString();
    }
}

// A result set of two columns and two rows with all three times.
Node *finishedQuery(int level)
{
    // The caller owns the returned Node; the tests wrap it in a unique_ptr at once.
    auto *n = new Node(u"select a, b from t");
    n->results->setColumns({{u"a", u"INTEGER"}, {u"b", u"CHAR"}});
    n->results->addRow({u"1", u"x"});
    n->results->addRow({u"2", u"y"});
    n->results->setStatus(QV_STATUS_COMPLETE);
    n->results->setOutputLevel(level);
    // Four different times, so that a mix-up shows: 100, 200 and 300 ms are the execute, first-row
    // and all-rows times in the log, and the elapsed 700 must not appear.
    n->results->setTimes(700, 100, 200, 300);
    return n;
}

TEST(ScriptResultsNode, LogOutputByLevelEachPieceOnce)
{
    const QString statement = QStringLiteral("T:select a, b from t");
    const QString times =
        QStringLiteral("Execute time: 0:00.1\nFirst row time: 0:00.2\nAll rows time: 0:00.3\n");
    // Each level adds to the one below: 0 logs the statement, 1 the row count, 2 the times. Level
    // 3 writes the statement again as a heading for the column labels and the rows, which is why
    // it is listed twice, and puts rows, count and times into one log entry.
    const struct {
        int level;
        QStringList log;
    } cases[] = {
        {0, {statement}},
        {1, {statement, QStringLiteral("T:2 rows buffered\n")}},
        {2, {statement, QStringLiteral("T:2 rows buffered\n") + times}},
        {3,
         {statement, statement, QStringLiteral("T:a\tb"), QStringLiteral("T:1\tx\n2\ty\n2 rows buffered\n") + times}},
    };
    for (const auto &c : cases) {
        std::unique_ptr<Node> n(finishedQuery(c.level));
        n->node->logStatement();
        n->node->setComplete();
        EXPECT_EQ(n->shell.log, c.log) << c.level;
        EXPECT_EQ(n->node->text(), QStringLiteral("(Complete, 2 rows buffered in 0:00.3) - select a, b from t"));
        // Repeating all three calls must leave the log as it was, the statement included, since
        // the node remembers what it has written.
        n->node->setComplete();
        n->node->updateStatus(false);
        n->node->logStatement();
        EXPECT_EQ(n->shell.log, c.log) << c.level;
    }

    // A statement without rows logs its execute time only, with no first-row or all-rows line. The
    // statement itself is absent because logStatement was not called and level 2 does not add it.
    Node update(u"update t set a = 1");
    update.results->setKind(QV_RESULTS_NO_ROWS);
    update.results->setStatus(QV_STATUS_COMPLETE);
    update.results->setRowsAffected(1);
    update.results->setTimes(500, 400);
    update.results->setOutputLevel(2);
    update.node->setComplete();
    EXPECT_EQ(update.shell.log, QStringList{QStringLiteral("T:1 row affected\nExecute time: 0:00.4\n")});

    std::unique_ptr<Node> limited(finishedQuery(1));
    // The limit notice follows the row count in the same log entry, already at level 1.
    limited->results->setRowLimitHit();
    limited->node->setComplete();
    EXPECT_EQ(limited->shell.log, QStringList{QStringLiteral("T:2 rows buffered\nRow limit was hit\n")});
}

// A finished result set wide enough that the rows the log takes of it
// have more cells than the window's own thread writes, and longer than
// the log takes; rowsLog gets the summary's rows as the log shows them.
constexpr int largeColumns = int(ScriptResults::summaryThreadCells / ScriptResults::logRows) + 1;
// Five rows beyond what the log takes, so the summary ends with a note of 5 more rows. In the
// column count the added 1 makes up for the rounding down of the division: logRows times
// largeColumns is then more than summaryThreadCells.
constexpr qint64 largeRows = ScriptResults::logRows + 5;

QString largeHeader()
{
    // The labels run a, b, c and so on, and must match the ones largeQuery gives its columns.
    QStringList labels;
    for (int c = 0; c < largeColumns; ++c)
        labels << QString(QChar(u'a' + c));
    return labels.join(QLatin1Char('\t'));
}

// No output level is set, so the test double's default applies, and the expected log shows that it
// includes the rows. Pass null for rowsLog when the expected text is not needed.
ScriptResults *largeQuery(SQLScript &script, QString *rowsLog)
{
    auto *results = new ScriptedResults;
    std::vector<std::pair<std::u16string, std::u16string>> columns;
    for (int c = 0; c < largeColumns; ++c)
        columns.emplace_back(std::u16string(1, char16_t(u'a' + c)), c == 0 ? u"INTEGER" : u"CHAR");
    results->setColumns(columns);
    for (qint64 i = 0; i < largeRows; ++i) {
        const QString number = QString::number(i);
        // The first cell is the row number and the resize fills the others with "x", so a lost or
        // swapped row shows up in the comparison.
        std::vector<std::u16string> row{number.toStdU16String()};
        row.resize(largeColumns, u"x");
        results->addRow(row);
        if (rowsLog && i < ScriptResults::logRows)
            *rowsLog += number + QStringLiteral("\tx").repeated(largeColumns - 1) + QLatin1Char('\n');
    }
    if (rowsLog)
        *rowsLog += QStringLiteral("(%1 more rows not written to the log)\n").arg(largeRows - ScriptResults::logRows);
    results->setTimes(700, 100, 200, 300);
    ScriptResults *node = script.addResults(results, false);
    node->setLogTab(QStringLiteral("T"));
    node->setStatementText(u"select a, b from t");
    // The status becomes complete only after the node has its tab and statement; the log output
    // starts when the test calls setComplete.
    results->setStatus(QV_STATUS_COMPLETE);
    return node;
}

ScriptResults *finishedUpdate(SQLScript &script)
{
    auto *results = new ScriptedResults;
    results->setKind(QV_RESULTS_NO_ROWS);
    results->setRowsAffected(1);
    // Level 1 keeps this node's output to the plain row count, a short line whose place in the log
    // is easy to check.
    results->setOutputLevel(1);
    ScriptResults *node = script.addResults(results, false);
    node->setLogTab(QStringLiteral("T"));
    node->setStatementText(u"update t set a = 1");
    results->setStatus(QV_STATUS_COMPLETE);
    return node;
}

TEST(ScriptResultsNode, ALargeSummaryComesWholeAndLaterLinesWaitForIt)
{
    ScriptShell shell;
    SQLScript script;
    script.newRun();
    QString rowsLog;
    ScriptResults *large = largeQuery(script, &rowsLog);
    ScriptResults *update = finishedUpdate(script);
    // This writes the statement and the header at once and leaves the rows to a thread. The two
    // calls on the update node come while that is under way, so their lines have to queue.
    large->setComplete();
    update->logStatement();
    update->setComplete();
    const QStringList header{QStringLiteral("T:select a, b from t"), QStringLiteral("T:") + largeHeader()};
    EXPECT_EQ(shell.log, header);
    // The summary arrives through the event loop, so the loop must turn. Five entries are the two
    // header lines, the summary as one entry, and the update's two lines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.log.size() >= 5; }, 60000));
    const QString times = QStringLiteral("Execute time: 0:00.1\nFirst row time: 0:00.2\nAll rows time: 0:00.3\n");
    const QString summary = QStringLiteral("T:") + rowsLog +
                            QStringLiteral("%1 rows buffered\n").arg(largeRows) + times;
    QStringList expected = header;
    expected << summary << QStringLiteral("T:update t set a = 1") << QStringLiteral("T:1 row affected\n");
    EXPECT_EQ(shell.log, expected);

    // A node deleted while its summary is written lets the lines behind it
    // through at once, without the summary.
    shell.log.clear();
    ScriptResults *gone = largeQuery(script, nullptr);
    ScriptResults *next = finishedUpdate(script);
    gone->setComplete();
    // logStatement is not called for this node, so its row count is the only line waiting behind
    // the large summary.
    next->setComplete();
    delete gone;
    expected = header;
    expected << QStringLiteral("T:1 row affected\n");
    EXPECT_EQ(shell.log, expected);
    // The summary's thread ended with the node: whatever it had posted is
    // there to be delivered now, and goes with the node.
    QCoreApplication::sendPostedEvents();
    // Still the two header lines and the one row count; a late delivery would have added a fourth.
    EXPECT_EQ(shell.log.size(), 3);
}

// Each record on a line of its own, so that one's state does not read as
// the end of the text before it.
TEST(ScriptResultsNode, ErrorsGoToTheLogEscapedOnce)
{
    Node n(u"select * from \"a<b\"");
    // Two records, the first without a state. The markup characters, the tab and the line break
    // each need their own conversion: the tab becomes eight non-breaking spaces and the break a
    // <br>.
    n.results->fail(u"", u"bad <name> & co\there");
    n.results->fail(u"42S02", u"gone\nnow");
    // The second update must not log the records again.
    n.node->updateStatus(false);
    n.node->updateStatus(false);
    // An assertion that ends the test, because at(1) on a shorter list would be out of range.
    ASSERT_EQ(n.shell.log.size(), 2);
    EXPECT_EQ(n.shell.log.at(0),
              QStringLiteral("T:<html><span style=\"color:red\"><b>select * from &quot;a&lt;b&quot;</b></span></br></html>"));
    EXPECT_EQ(n.shell.log.at(1),
              QStringLiteral("T:<html><span style=\"color:red\">bad&nbsp;&lt;name&gt;&nbsp;&amp;&nbsp;co"
                             "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;here<br>42S02gone<br>now</span></br></html>"));
}

TEST(ScriptResultsNode, ModelsComeOnlyForResultSetsMetadataFirst)
{
    Node count(u"update t set a = 1");
    count.results->setKind(QV_RESULTS_NO_ROWS);
    EXPECT_EQ(count.node->metadataModel(), nullptr);
    EXPECT_EQ(count.node->resultsModel(), nullptr);

    Node rows(u"select a from t");
    rows.results->setColumns({{u"a", u"INTEGER"}});
    // The results model is refused until the metadata model exists, so callers have to ask for the
    // metadata first. Asking again returns the same model, not a new one.
    EXPECT_EQ(rows.node->resultsModel(), nullptr);
    ScriptResultsMetadataModel *metadata = rows.node->metadataModel();
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(rows.node->metadataModel(), metadata);
    EXPECT_NE(rows.node->resultsModel(), nullptr);
}

} // namespace
