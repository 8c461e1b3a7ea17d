// The script view's results area over result nodes whose engine results a
// test sets by hand: error lines per diagnostic, tab titles and row texts,
// and numeric sorting by the column types.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "script_doubles.h"

namespace scriptview_test_detail {

using scripttest::ScriptedResults;
using scripttest::ScriptShell;

// The titles come back in tab order, so comparing the list checks the number and order of the tabs
// as well as their texts.
QStringList tabTitles(SQLScriptView &view)
{
    QStringList titles;
    for (int i = 0; i < view.resultsTabs()->count(); ++i)
        titles << view.resultsTabs()->tabText(i);
    return titles;
}

// The lines are found by object name at any depth under the view, so an error line that survived a
// rebinding would still turn up here. An empty list means that no diagnostic is shown.
QStringList errorTexts(SQLScriptView &view)
{
    QStringList texts;
    for (QLineEdit *line : view.findChildren<QLineEdit *>(QStringLiteral("errorlineedit")))
        texts << line->text();
    return texts;
}

TEST(ScriptViewResults, EveryDiagnosticHasItsLineAndRebindingRemovesThemAll)
{
    ScriptShell shell;
    SQLScriptView view;
    auto *script = qobject_cast<SQLScript *>(view.script());
    ASSERT_NE(script, nullptr);
    script->newRun();
    auto *failed = new ScriptedResults;
    failed->fail(u"HY000", u"CI3013: no table FOO, offset 15");
    failed->fail(u"01000", u"a second record");
    failed->setStatus(QV_STATUS_FAILED);
    view.bindResults(script->addResults(failed, false));
    // State and message are joined with nothing between them: "HY000" and "CI3013: ..." read
    // "HY000CI3013: ...". The records keep the order in which they were added.
    EXPECT_EQ(errorTexts(view), QStringList({"HY000CI3013: no table FOO, offset 15", "01000a second record"}));
    EXPECT_EQ(tabTitles(view), QStringList({"Info"}));

    // Binding a second result to the same view has to clear what the first one left. This result
    // has no diagnostics, so a remaining error line could only be a stale one.
    auto *updated = new ScriptedResults(QV_RESULTS_NO_ROWS);
    updated->setRowsAffected(1);
    updated->setStatus(QV_STATUS_COMPLETE);
    view.bindResults(script->addResults(updated, false));
    EXPECT_TRUE(errorTexts(view).isEmpty());
    EXPECT_EQ(tabTitles(view), QStringList({"Info"}));
    // A count of one takes the singular "row".
    EXPECT_EQ(view.rowsLabel()->text(), "Rows: 1 row affected.");
}

// The two rows are chosen so that text order and number order disagree. As text "10" comes before
// "9" and "10.25" before "2.5"; as numbers 9 and 2.5 come first. The interval column goes by text,
// so "10 01:00:00" stays ahead of "9 00:00:00".
TEST(ScriptViewResults, NumericColumnsSortAsNumbersAndIntervalsAsText)
{
    ScriptShell shell;
    SQLScriptView view;
    auto *script = qobject_cast<SQLScript *>(view.script());
    script->newRun();
    auto *rows = new ScriptedResults;
    rows->setColumns({{u"N", u"INTEGER"}, {u"X", u"DECIMAL"}, {u"I", u"INTERVAL DAY TO SECOND"}});
    rows->addRow({u"10", u"2.5", u"10 01:00:00"});
    rows->addRow({u"9", u"10.25", u"9 00:00:00"});
    rows->setStatus(QV_STATUS_COMPLETE);
    ScriptResults *node = script->addResults(rows, false);
    view.bindResults(node);
    EXPECT_EQ(tabTitles(view), QStringList({"Results (2 rows)", "Metadata", "Info"}));
    EXPECT_EQ(view.rowsLabel()->text(), "Rows: 2 rows buffered.");
    QAbstractItemModel *grid = view.shownResultsTable()->model();
    ASSERT_NE(grid, nullptr);
    const struct {
        int column;
        const char *first;
    } cases[] = {{0, "9"}, {1, "2.5"}, {2, "10 01:00:00"}};
    // Each sort replaces the one before, so row 0 of the sorted column holds its least value. The
    // column number is printed on failure to tell the cases apart.
    for (const auto &c : cases) {
        grid->sort(c.column, Qt::AscendingOrder);
        EXPECT_EQ(grid->data(grid->index(0, c.column)).toString(), c.first) << c.column;
    }
    // A node that goes takes the area with it.
    delete node;
    EXPECT_TRUE(view.resultsTabs()->isHidden());
    EXPECT_EQ(view.boundResults(), nullptr);
}

// A variable may hold a word in either case or a number: "OFF" selects entry 3 and "1" entry 1. An
// unknown word such as "xyz" falls back to entry 0, while an empty fail_mode selects entry 2.
TEST(ScriptViewOptions, VariablesAreReadBackByTheirTablesAndNeverWritten)
{
    ScriptShell shell;
    SQLScriptView view;
    QvScript *engine = view.engine();
    const struct {
        const char16_t *variable;
        const char16_t *value;
        int index;
    } cases[] = {
        {u"history_mode", u"OFF", 3},   {u"history_mode", u"1", 1},   {u"history_mode", u"Script", 2},
        {u"history_mode", u"xyz", 0},   {u"error_mode", u"DEBUG", 1}, {u"error_mode", u"0", 0},
        {u"error_mode", u"halt", 2},    {u"script_fail_mode", u"continue", 0},
        {u"fail_mode", u"1", 1},        {u"fail_mode", u"", 2},
    };
    for (const auto &c : cases) {
        engine->setVariable(c.variable, c.value);
        view.readRunOptions();
        // The copy into a string makes the comparisons below compare characters; two char16_t
        // pointers would compare addresses.
        const std::u16string name = c.variable;
        QComboBox *box = name == u"history_mode" ? view.historyModeBox()
                         : name == u"error_mode" ? view.serverErrorBox()
                         : name == u"fail_mode"  ? view.testFailBox()
                                                 : view.scriptFailBox();
        EXPECT_EQ(box->currentIndex(), c.index) << QString::fromStdU16String(c.value).toStdString();
        // Reading must not normalise the variable: after "xyz" has selected entry 0, the engine
        // still holds "xyz".
        EXPECT_EQ(engine->getVariable(c.variable), c.value);
    }
    engine->setVariable(u"history_group", u"Load Phase");
    view.readRunOptions();
    EXPECT_EQ(view.historyGroupBox()->text(), "Load Phase");
}

// A setting is an index into the box's entries: 2 gives "Stop", while 7 and -1 are outside the
// range and give "Continue".
TEST(ScriptViewOptions, DefaultActionsComeFromTheSettingsAndAChoiceIsWrittenAtOnce)
{
    Configuration configuration;
    configuration.setInt("options/sqloptions/scripting@defaultscripterroraction", 2);
    configuration.setInt("options/sqloptions/scripting@defaultservererroraction", 7);
    configuration.setInt("options/sqloptions/scripting@defaulttesterroraction", -1);
    // The application keeps a pointer to this local object. The inner block ends the view and the
    // shell while the pointer is still valid, and the pointer is cleared before the object goes
    // out of scope.
    setAppConfiguration(&configuration);
    {
        ScriptShell shell;
        SQLScriptView view;
        EXPECT_EQ(view.scriptFailBox()->currentText(), "Stop");
        EXPECT_EQ(view.serverErrorBox()->currentText(), "Continue");
        EXPECT_EQ(view.testFailBox()->currentText(), "Continue");
        // The change reaches the engine variable at once, without a call to writeRunOptions.
        view.serverErrorBox()->setCurrentIndex(1);
        EXPECT_EQ(view.engine()->getVariable(u"error_mode"), u"debug");
        // A run starts with every option written, untouched ones too.
        view.writeRunOptions();
        EXPECT_EQ(view.engine()->getVariable(u"history_mode"), u"all");
        EXPECT_EQ(view.engine()->getVariable(u"script_fail_mode"), u"stop");
        EXPECT_EQ(view.engine()->getVariable(u"fail_mode"), u"continue");
    }
    setAppConfiguration(nullptr);
}

} // namespace scriptview_test_detail
