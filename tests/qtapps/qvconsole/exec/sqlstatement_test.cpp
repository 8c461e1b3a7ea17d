// The ad-hoc query item without a server: its name and row limit from the
// settings, the summary text with its folded SQL, and the progress the
// queue thread reports, driven here through the same setters.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

#include "fake_shell.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"

namespace {

using exectest::FakeShell;

// The elapsed part of a summary depends on the machine; it is matched as a
// time, the rest exactly.
QString withoutTime(const QString &text)
{
    // Needs a colon: "0:00.3" becomes "T", while the "0.0" of a statement that never started would
    // stay as it is.
    static const QRegularExpression time(QStringLiteral("\\d+:\\d\\d\\.\\d"));
    QString t = text;
    return t.replace(time, QStringLiteral("T"));
}

// Builds a metadata tree as a query would report it. A pair with an invalid QVariant becomes a
// child with a text and no value, as the column entries have; the row count entry carries its
// number as a value.
DataItem *description(std::initializer_list<std::pair<const char *, QVariant>> children, bool resultSet)
{
    auto *item = new DataItem;
    item->setText(QStringLiteral("Metadata"));
    // Only a result set's root carries values. The trees without them are expected to be summed up
    // as rows affected, those with them as rows buffered.
    if (resultSet)
        item->setValues({QStringLiteral("COLUMN_LABEL")});
    for (const auto &[text, value] : children) {
        auto *child = new DataItem;
        child->setText(QString::fromUtf8(text));
        if (value.isValid())
            child->setValues({value});
        item->appendChild(child);
    }
    return item;
}

// What the queue thread reports for a finished query, then the events.
void complete(SQLStatement &statement, DataItem *metadata, SQLStatementResults *results)
{
    // The calls follow the order of a real run. The setters post their changes, so the summary can
    // be checked only after processEvents() has delivered them. Null results stand for a statement
    // that returned no rows to keep.
    statement.setStartTime();
    statement.setExecutedTime();
    statement.setMetadata(metadata);
    if (results)
        statement.setResults(results);
    statement.setComplete();
    QCoreApplication::processEvents();
}

// Makes a model whose cells repeat their column's header, so rows(2) has two rows of "C0", "C1",
// "C2". The tests look only at row counts and headers.
SQLStatementResults *rows(int count, int columns = 3)
{
    QStringList headers;
    for (int c = 0; c < columns; ++c)
        headers << QStringLiteral("C%1").arg(c);
    auto *model = new SQLStatementResults(headers, nullptr);
    // Each row gets its own copy of the list, since the headers are needed again for the next one.
    for (int r = 0; r < count; ++r)
        model->appendRow(QStringList(headers));
    return model;
}

TEST(SQLStatement, NewStatementTakesNameAndRowLimitFromTheSettings)
{
    // Declared before the statement, so that the settings exist when the statement is made and
    // outlast it.
    FakeShell shell;
    SQLStatement statement(12);
    EXPECT_EQ(statement.text(), QStringLiteral("Query 12"));
    EXPECT_EQ(statement.property(QStringLiteral("queryname")), QStringLiteral("Query 12"));
    EXPECT_EQ(statement.property(QStringLiteral("querystatustext")), QStringLiteral(""));
    EXPECT_EQ(statement.state(), SQLStatement::New);
    // Before the settings were ever saved: their built-in default.
    EXPECT_EQ(statement.rowLimit(), 100);
    EXPECT_TRUE(statement.isLeaf());

    // The changed settings are checked on newly made statements; nothing is said here about the
    // limit of the one that already exists.
    shell.settings->setInt("options/sqloptions/limitrows@limit", 50);
    EXPECT_EQ(SQLStatement(1).rowLimit(), 50);
    shell.settings->setBool("options/sqloptions/limitrows@limited", false);
    // -1 stands for no limit, and it wins over the 50 that is still stored under the other key.
    EXPECT_EQ(SQLStatement(1).rowLimit(), -1);
}

TEST(SQLStatement, WithoutSettingsTheBuiltInRowLimitHolds)
{
    // A view made before the application has its settings (or in a
    // program that has none) must not query ten times as many rows.
    EXPECT_EQ(SQLStatement(1).rowLimit(), 100);
}

TEST(SQLStatement, SummaryWithoutConnection)
{
    FakeShell shell;
    SQLStatement statement(12);
    statement.setSQL(QStringLiteral("select 1"));
    EXPECT_EQ(statement.text(), QStringLiteral("Query 12 - select 1"));
    // Without a connection the run does not start: the state stays New, and the summary gives the
    // reason in place of the SQL.
    statement.execute();
    EXPECT_EQ(statement.text(), QStringLiteral("Query 12 (not connected)"));
    EXPECT_EQ(statement.state(), SQLStatement::New);
    // Setting the same text again still rebuilds the summary. It now names the missing connection,
    // which it did not do before execute() was called.
    statement.setSQL(QStringLiteral("select 1"));
    EXPECT_EQ(statement.text(), QStringLiteral("Query 12 on (not connected) - select 1"));
    statement.abort();
    EXPECT_EQ(statement.state(), SQLStatement::New);
}

TEST(SQLStatement, FoldsTheTextIntoOneLineOutsideLiterals)
{
    // The cases fit one rule: a newline and the spaces after it become one blank, or nothing after
    // a comma or an opening parenthesis. Only spaces are swallowed, so tabs and carriage returns
    // stay. Three newlines before "   from" give three blanks, the last newline taking the spaces
    // with it. Text between quotes is left as it is.
    const std::pair<const char *, const char *> cases[] = {
        {"select a,\n       b\nfrom t", "select a,b from t"},
        {"f(\n  x)", "f(x)"},
        {"select 'a\n  b'\nfrom t", "select 'a\n  b' from t"},
        {"select 1\n\n\n   from t", "select 1   from t"},
        {"a\t\n\tb\r\n c", "a\t \tb\r c"},
        {"", ""},
    };
    for (const auto &[sql, folded] : cases)
        EXPECT_EQ(SQLStatement::foldedSQL(QString::fromUtf8(sql)), QString::fromUtf8(folded)) << sql;

    // The folding above is static and needs no settings; the statements from here on do.
    FakeShell shell;
    SQLStatement statement(3);
    statement.setSQL(QString());
    EXPECT_EQ(statement.text(), QStringLiteral("Query 3")) << "an empty text adds no \" - \"";

    // A script of megabytes: the item shows its head, folded.
    QString script;
    while (script.size() < 2 * 1024 * 1024)
        script += QStringLiteral("select a,\n       b\nfrom t;\n");
    statement.setSQL(script);
    // The script is cut first and folded afterwards, so the work does not grow with the script,
    // and the head shown may be shorter than shownSQLLength. sql() still gives the whole text.
    const QString head = SQLStatement::foldedSQL(script.left(SQLStatement::shownSQLLength));
    EXPECT_EQ(statement.text(), QStringLiteral("Query 3 - ") + head);
    EXPECT_EQ(statement.sql(), script);
}

// While an editor types into it, the statement reads the editor's text; a
// run, a text set outright or keepSQL() take it over, and an editor gone
// without handing it over leaves no read through it.
TEST(SQLStatement, AFollowedEditorsTextIsTheStatementsUntilTakenOver)
{
    FakeShell shell;
    SQLStatement statement(4);
    statement.setSQL(QStringLiteral("select 0"));
    QString typed = QStringLiteral("select 1");
    auto editor = std::make_unique<QObject>();
    // The reader captures the typed text by reference, so each later assignment to it acts as a
    // keystroke in the editor. The QObject only stands for the editor's lifetime.
    const auto follow = [&] { statement.followSQL(editor.get(), [&] { return typed; }); };
    follow();
    EXPECT_TRUE(statement.followsSQLOf(editor.get()));
    // Null must not count as the followed editor, even while a real one is followed.
    EXPECT_FALSE(statement.followsSQLOf(nullptr));
    EXPECT_EQ(statement.sql(), QStringLiteral("select 1"));
    EXPECT_EQ(statement.text(), QStringLiteral("Query 4 - select 1"));
    typed = QStringLiteral("select 12");
    EXPECT_EQ(statement.sql(), QStringLiteral("select 12"));
    // sql() asks the editor at each call, but the item's text is a summary that is rebuilt here
    // before it is compared.
    statement.update();
    EXPECT_EQ(statement.text(), QStringLiteral("Query 4 - select 12"));

    // Takes over the text as it is at this moment, "select 12"; what is typed next no longer
    // reaches the statement.
    statement.keepSQL();
    typed = QStringLiteral("select 123");
    EXPECT_FALSE(statement.followsSQLOf(editor.get()));
    EXPECT_EQ(statement.sql(), QStringLiteral("select 12"));

    follow();
    // A text set outright wins over the editor's and ends the following, so "select 6" is not
    // seen.
    statement.setSQL(QStringLiteral("select 5"));
    typed = QStringLiteral("select 6");
    EXPECT_FALSE(statement.followsSQLOf(editor.get()));
    EXPECT_EQ(statement.sql(), QStringLiteral("select 5"));

    follow();
    // The typed text is still "select 6" here. Getting "select 5" shows that the statement falls
    // back on the last text of its own and does not call the reader once its editor is destroyed.
    editor.reset();
    EXPECT_EQ(statement.sql(), QStringLiteral("select 5"));

    editor = std::make_unique<QObject>();
    follow();
    typed = QStringLiteral("select 7");
    // The text is taken over even though there is no connection and nothing runs: "select 7" is
    // kept and "select 8" is not read.
    statement.execute();
    typed = QStringLiteral("select 8");
    EXPECT_FALSE(statement.followsSQLOf(editor.get()));
    EXPECT_EQ(statement.sql(), QStringLiteral("select 7"));
}

TEST(SQLStatement, CompleteTexts)
{
    FakeShell shell;
    struct Case {
        DataItem *metadata;
        SQLStatementResults *results;
        const char *status;
    };
    // A count of 1 takes the singular, 0 and 12 the plural. Metadata without a row count reads as
    // 0 rows affected, while no metadata at all leaves the count out. For a result set the number
    // comes from the rows in the model. Each tree and model is used by one statement only.
    const Case cases[] = {
        {description({{"Row Count", QVariant(qint64(1))}}, false), nullptr, "(Complete, 1 row affected in T)"},
        {description({{"Row Count", QVariant(qint64(12))}}, false), nullptr, "(Complete, 12 rows affected in T)"},
        {description({}, false), nullptr, "(Complete, 0 rows affected in T)"},
        {nullptr, nullptr, "(Complete in T)"},
        {description({{"Column 1 : C0", QVariant()}}, true), rows(1), "(Complete, 1 row buffered in T)"},
        {description({{"Column 1 : C0", QVariant()}}, true), rows(0), "(Complete, 0 rows buffered in T)"},
    };
    for (const Case &c : cases) {
        SQLStatement statement(4);
        statement.setSQL(QStringLiteral("delete from t"));
        complete(statement, c.metadata, c.results);
        EXPECT_EQ(withoutTime(statement.text()), QStringLiteral("Query 4 %1 - delete from t").arg(c.status));
        EXPECT_EQ(statement.property(QStringLiteral("querystatustext")), QStringLiteral("Complete"));
        EXPECT_FALSE(statement.icon().isNull());
    }
}

TEST(SQLStatement, ErroredKeepsTheRecordsAndStopsTheTimer)
{
    FakeShell shell;
    SQLStatement statement(5);
    statement.setSQL(QStringLiteral("selec 1"));
    statement.setStartTime();
    // A failed run reports its start and then the error, with no executed time or metadata between
    // them. The arguments are message, state and native code; text() puts the state first.
    statement.setErrored({SQLExecutorError(QStringLiteral("syntax error"), QStringLiteral("42000"), 7)});
    QCoreApplication::processEvents();
    EXPECT_EQ(withoutTime(statement.text()), QStringLiteral("Query 5 (Errored in T) - selec 1"));
    ASSERT_EQ(statement.errors().size(), 1);
    EXPECT_EQ(statement.errors().at(0).text(), QStringLiteral("42000 syntax error"));
    // The timer is found as a child object of the statement, so a second QTimer child could be
    // picked up in its place.
    auto *timer = statement.findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    // No results were ever set, so the question has to be answered without a model.
    EXPECT_FALSE(statement.rowLimitReached());
}

TEST(SQLStatement, LateProgressEventsOfAFastQueryChangeNothingMore)
{
    FakeShell shell;
    SQLStatement statement(6);
    // Counts how often the item announces a change, which is what views would have to redraw for.
    QSignalSpy changed(&statement, &DataItem::itemChanged);
    statement.setStartTime();
    statement.setExecutedTime();
    statement.setMetadata(description({{"Column 1 : C0", QVariant()}}, true));
    statement.setResults(rows(2));
    statement.setFirstRowTime();
    statement.setComplete();
    EXPECT_EQ(changed.size(), 0) << "the queue thread's setters only post";
    QCoreApplication::processEvents();
    // All the progress was posted before any of it was handled, and still one change is announced:
    // the statement is already complete when the events arrive, so the intermediate steps are not
    // shown one by one.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(withoutTime(statement.text()), QStringLiteral("Query 6 (Complete, 2 rows buffered in T)"));
    EXPECT_EQ(statement.results()->rowCount(), 2);
    EXPECT_EQ(statement.completedRowCount(), 2);
    auto *timer = statement.findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
}

TEST(SQLStatement, RowLimitReachedOnlyWhenTheLimitIsWhatCameBack)
{
    FakeShell shell;
    struct Case {
        int limit;
        int rows;
        bool reached;
    };
    // Three rows under a limit of 3 count as reached, since the count alone cannot tell whether
    // more would have followed. Two rows stay below it, and with -1 there is no limit to reach.
    for (const Case c : {Case{3, 3, true}, Case{3, 2, false}, Case{-1, 3, false}}) {
        SQLStatement statement(1);
        statement.setRowLimit(c.limit);
        complete(statement, description({{"Column 1 : C0", QVariant()}}, true), rows(c.rows));
        EXPECT_EQ(statement.rowLimitReached(), c.reached) << c.limit << " " << c.rows;
    }
}

TEST(SQLStatement, ClearResultsKeepsTheLabels)
{
    FakeShell shell;
    SQLStatement statement(1);
    QSignalSpy altered(&statement, &SQLStatement::resultsAltered);
    statement.clearResults();
    EXPECT_EQ(altered.size(), 0) << "nothing to clear";

    complete(statement, description({{"Column 1 : C0", QVariant()}}, true), rows(10));
    // A QPointer turns null when its object is destroyed, so it shows that the old model was
    // really deleted and not just replaced. No events run in between, so the deletion happens
    // inside clearResults().
    QPointer<SQLStatementResults> old = statement.results();
    statement.clearResults();
    EXPECT_TRUE(old.isNull());
    ASSERT_EQ(altered.size(), 1);
    // An empty model takes the old one's place, marked as discarded. Its three labels come from
    // the old model, as the metadata names one column only.
    SQLStatementResults *now = statement.results();
    EXPECT_TRUE(now->isDiscarded());
    EXPECT_EQ(now->headers(), QStringList({"C0", "C1", "C2"}));
    EXPECT_EQ(now->rowCount(), 0);
}

TEST(SQLStatement, TimesAreZeroWithoutTheirStamps)
{
    FakeShell shell;
    SQLStatement statement(1);
    EXPECT_EQ(statement.elapsedText(), QStringLiteral("0.0"));
    EXPECT_EQ(statement.executeMsecs(), 0);
    statement.setStartTime();
    // Only the start is stamped, so there is nothing to subtract it from, and the answer must be 0
    // rather than a meaningless difference.
    EXPECT_EQ(statement.firstRowMsecs(), 0) << "a statement without rows has no first-row time";
    // No events were processed, so setStartTime() stores the stamp itself at once.
    EXPECT_TRUE(statement.startTime().isValid());
}

TEST(SQLStatement, RemovedFromHistoryIsDeletedOnlyWhenNothingElseHoldsIt)
{
    FakeShell shell;
    DataItem other;
    QPointer<SQLStatement> held = new SQLStatement(1);
    QPointer<SQLStatement> alone = new SQLStatement(2);
    shell.adHoc->appendChild(held);
    shell.adHoc->appendChild(alone);
    // An item can have several parents. This one now has two, the history and the other item,
    // while its neighbour has the history alone.
    other.appendChild(held);
    held->removeFromHistory(shell.adHoc);
    alone->removeFromHistory(shell.adHoc);
    // With its last parent gone the statement is deleted during the call, so pointers to it must
    // not be used afterwards. The held one goes from two parents to one and lives on.
    EXPECT_TRUE(alone.isNull());
    ASSERT_FALSE(held.isNull());
    EXPECT_EQ(shell.adHoc->childCount(), 0);
    EXPECT_EQ(held->parentCount(), 1);
}

} // namespace
