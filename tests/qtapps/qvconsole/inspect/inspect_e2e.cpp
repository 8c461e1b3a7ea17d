// The table and view inspectors in a connected main window against
// qvtestserver with the console's catalogue; objects are opened by double
// clicks in the object tree and the server's statement log tells what each
// tab asked and when.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTreeWidget>

#include <functional>

#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/dbview/object_tree_steps.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/inspect/inspect_window.h"
#include "qtapps/qvconsole/inspect/qvc_columnobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_connectorobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_extscriptcolumnstab.h"
#include "qtapps/qvconsole/inspect/qvc_extscriptobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_scriptenvobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_storagetabs.h"
#include "qtapps/qvconsole/inspect/qvc_tableview.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_connectors.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
#include "qtapps/qvconsole/meta/statement_log.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace {

using qvctest::ModalAnswerer;

// Given to the server when it starts and to the fixture that reads the log; both have to name the
// same file.
QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/inspect-statements.log");
}

using treesteps::expandEntry;
using treesteps::waitFor;

// Takes a null model as an empty one, so it can be used in a wait that starts before the tab has
// its model.
QStringList gridColumn(QAbstractItemModel *model, int column)
{
    QStringList texts;
    for (int r = 0; model && r < model->rowCount(); ++r)
        texts << model->index(r, column).data().toString();
    return texts;
}

// Keeps the order of the tabs, so a comparison checks their sequence as well as their titles.
QStringList tabTexts(QTabWidget *tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

// Every entry's text under item, depth first.
QStringList treeTexts(QTreeWidgetItem *item)
{
    // The item's own text is left out: an entry without children gives an empty list.
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i) {
        texts << item->child(i)->text(0);
        texts << treeTexts(item->child(i));
    }
    return texts;
}

// Depth first, by exact text in column 0, and the first match wins. Texts that occur at several
// places in a tree need a narrower starting item.
QTreeWidgetItem *findEntry(QTreeWidgetItem *item, const QString &text)
{
    for (int i = 0; i < item->childCount(); ++i) {
        if (item->child(i)->text(0) == text)
            return item->child(i);
        if (QTreeWidgetItem *deeper = findEntry(item->child(i), text))
            return deeper;
    }
    return nullptr;
}

// One server serves the whole suite while each test opens its own window. What a test changes on
// the server is there for the next one, which is why many tests end by dropping tables or setting
// values back.
class Inspect : public inspecttest::InspectorWindowTest
{
protected:
    static void SetUpTestSuite()
    {
        // DAVE may log in: he holds no right on connectors.
        startCatalogueServer(logPath(), {"--user", "DAVE:dave"});
    }

    static void TearDownTestSuite() { stopServer(); }

    // Tells the base class which log to read; it must be the file the server was started with.
    QString statementLog() const override { return logPath(); }

    // The Receives Columns tab of SALES.SCORE, shown, once it lists ID.
    ExtScriptColumnsTabWidget *receivedColumns(ExtScriptObjectView *view)
    {
        // Showing comes first because a tab asks for its data when it is shown. The wait demands
        // exactly one column named ID, so a test that renames it has to rename it back.
        show(view, "Receives Columns");
        auto *receives = tab<ExtScriptColumnsTabWidget>(view, "Receives Columns");
        if (!receives || !waitFor([&] {
                return receives->tableModel() && gridColumn(receives->tableModel(), 0) == QStringList({"ID"});
            }))
            return nullptr;
        return receives;
    }

    // Short name for the shared tree step; it hands back the child entry called text, or null if
    // there is none.
    QTreeWidgetItem *expand(QTreeWidgetItem *parent, const QString &text) { return expandEntry(parent, text); }

    // Double-clicks schema.name in its folder ("Tables" or "Views") and
    // returns the object view the database view then shows.
    QTabWidget *openObject(const QString &schema, const QString &folder, const QString &name)
    {
        // Walks down one level at a time and passes a null on, so a missing schema, folder or
        // object ends in a null result the caller can assert on.
        QTreeWidgetItem *schemas = expand(tree()->topLevelItem(0), "Schemas");
        QTreeWidgetItem *schemaEntry = schemas ? expand(schemas, schema) : nullptr;
        QTreeWidgetItem *folderEntry = schemaEntry ? expand(schemaEntry, folder) : nullptr;
        QTreeWidgetItem *entry = folderEntry ? expand(folderEntry, name) : nullptr;
        if (!entry)
            return nullptr;
        // The entry is made current before the signal, as a real double click would do; emitting
        // the signal alone would leave the selection elsewhere.
        tree()->setCurrentItem(entry);
        emit tree()->doubleClicked(tree()->indexFromItem(entry));
        return shown();
    }

    // Double-clicks the entry at path (texts from the top entry down) and
    // returns what the database view then shows.
    QWidget *openPath(const QStringList &path)
    {
        // Works for entries outside the table and view folders too, hence the plain QWidget
        // result. Unlike openObject it records a failure that lists what the last entry did
        // contain.
        QTreeWidgetItem *entry = tree()->topLevelItem(0);
        for (const QString &text : path) {
            QTreeWidgetItem *next = entry ? expand(entry, text) : nullptr;
            if (!next) {
                // Not fatal in itself; the null returned next makes the caller's own assertion
                // stop the test.
                ADD_FAILURE() << "no " << text.toStdString() << " in "
                              << (entry ? treeTexts(entry).join(", ").toStdString() : "");
                return nullptr;
            }
            entry = next;
        }
        tree()->setCurrentItem(entry);
        emit tree()->doubleClicked(tree()->indexFromItem(entry));
        return dbView->objectViewStack()->currentWidget();
    }

    // Null when nothing is displayed or the widget has no tabs, so tests can also use it to see
    // whether the view was replaced.
    QTabWidget *shown() const { return qobject_cast<QTabWidget *>(dbView->objectViewStack()->currentWidget()); }

    // Runs the statement on a connection of its own, so the window under test knows nothing of the
    // change until it reads again.
    void runElsewhere(const QString &sql) { treesteps::runElsewhere(dataSource(), sql); }

    // The table's Columns tab in the table view, its grid filled and in
    // editing mode (with the row buttons once an empty table is known).
    ColumnsTabWidget *editColumns(const QString &schema, const QString &name, int rows)
    {
        // Brings a table to the state in which edits make sense: right widget, expected number of
        // rows, nullability known, editing on. The row count also tells a freshly loaded grid from
        // one that still holds added or removed rows.
        QTabWidget *view = openObject(schema, "Tables", name);
        if (!qobject_cast<TableView *>(view))
            return nullptr;
        show(view, "Columns");
        auto *columns = tab<ColumnsTabWidget>(view, "Columns");
        // Rows appear before their nullability does. Until that answer is in, column 5 reads
        // "unknown", and an edit made then would start from incomplete columns.
        if (!columns || !waitFor([&] {
                return columns->tableModel() && columns->tableModel()->rowCount() == rows &&
                       !gridColumn(columns->tableModel(), 5).contains("unknown");
            }))
            return nullptr;
        columns->editCheck()->setChecked(true);
        // Editing asks whether the table is empty.
        if (!readsDone())
            return nullptr;
        return columns;
    }

    // The preview's text, its box answered.
    QString preview(ColumnsTabWidget *columns)
    {
        // Set up before the click, because the box is modal and would otherwise sit there with
        // nobody to close it.
        ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        columns->button("View SQL")->click();
        // Without a box the caller gets "(no box)", which fails its comparison with a readable
        // text instead of an index error.
        if (!waitFor([&] { return answerer.seen().size() == 1; }))
            return "(no box)";
        EXPECT_EQ(answerer.seen().at(0).title, "SQL to change table");
        return answerer.seen().at(0).text;
    }


    QStringList query(const QString &sql)
    {
        // Asks over a separate connection as sys, so the answer shows what the server holds and
        // not what the window has cached.
        Database *other = QvApplication::current()->addDatabase();
        EXPECT_TRUE(SQL_SUCCEEDED(other->connectToDSN(dataSource(), "sys", "sys")));
        JobSink sink;
        other->runQuery(sql, &sink, 1, nullptr, -1);
        // The sink lives on this stack, so the query has to be finished before the function goes
        // on to take the connection down.
        EXPECT_TRUE(waitFor([&] { return sink.done; }));
        EXPECT_EQ(sink.error, "") << sql.toStdString();
        // Disconnected first and then removed, so the application does not drop a connection that
        // is still open.
        other->disconnect();
        QvApplication::current()->removeDatabase(other);
        return sink.firstValues;
    }

    QStringList messages() const
    {
        // Empty while the application has no messages item, so a wait can poll it before the first
        // error is reported.
        QStringList texts;
        DataItem *item = QvApplication::instance()->messagesItem();
        for (int i = 0; item && i < item->childCount(); ++i)
            texts << item->child(i)->text();
        return texts;
    }

    QString actionsLog() const
    {
        // Looks the tab up by its title, as its position may vary. The cast relies on the tab
        // called "Actions" being a plain text editor; without such a tab the result is empty.
        QTabWidget *tabs = window->logTabWidget();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == "Actions")
                return static_cast<QPlainTextEdit *>(tabs->widget(i))->toPlainText();
        }
        return {};
    }

};

// ---------------------------------------------------------------- view inspector

struct LazyTab
{
    // Title as shown on the tab; show() finds the tab by it.
    const char *title;
    // Configuration key that decides whether a refresh asks for this tab's data again.
    const char *setting;
    const char *statement; // a piece of what the tab asks
};

// Each tab goes through the same round: its first showing asks, a refresh with the setting off
// asks nothing, a refresh with the setting on asks again. The log is marked before each step, so
// that a statement can be tied to the step that sent it.
TEST_F(Inspect, AViewsTabsQueryWhenFirstShownAndOnRefreshOnlyWithTheirSetting)
{
    open();
    log.setMark();
    QTabWidget *view = openObject("SALES", "Views", "NORTH_CUSTOMERS");
    ASSERT_NE(qobject_cast<ViewObjectView *>(view), nullptr);
    EXPECT_EQ(tabTexts(view), QStringList({"Info", "Columns", "Content", "Row Count", "Privileges", "Dependencies",
                                           "Create Text"}));
    ASSERT_TRUE(waitFor([&] { return !log.matching("from sys.oxa_view where table_id=").isEmpty(); }));
    // Proving that nothing was asked needs a fixed point: once the reads under way are answered, a
    // statement sent earlier would be in the log.
    ASSERT_TRUE(readsDone());
    EXPECT_EQ(log.matching("NORTH_CUSTOMERS"), QStringList()) << "only the Info tab asks at first";

    const LazyTab tabs[] = {
        {"Columns", "options/generaloptions/metadataupdate@columns", "NORTH_CUSTOMERS\" where 0=1"},
        {"Row Count", "options/generaloptions/metadataupdate@rowcount", "count(*)"},
        {"Privileges", "options/generaloptions/metadataupdate@privileges", "OXA_PRIV"},
        {"Dependencies", "options/generaloptions/metadataupdate@dependencies", "OXA_VIEW_DEPENDENCY"},
        {"Create Text", "options/generaloptions/metadataupdate@createtext", "TEXT_SEQ"},
    };
    Configuration *settings = QvApplication::instance()->configuration();
    for (const LazyTab &each : tabs) {
        log.setMark();
        show(view, each.title);
        EXPECT_TRUE(waitFor([&] { return !log.matching(each.statement).isEmpty(); })) << each.title;
        ASSERT_TRUE(readsDone());
        // Marked after the reads are done, so a late statement of the first showing is not taken
        // for one of the refresh.
        log.setMark();
        static_cast<ViewObjectView *>(view)->refresh();
        ASSERT_TRUE(readsDone());
        EXPECT_EQ(log.matching(each.statement), QStringList()) << each.title << " refreshed with its setting off";
        settings->setBool(each.setting, true);
        static_cast<ViewObjectView *>(view)->refresh();
        EXPECT_TRUE(waitFor([&] { return !log.matching(each.statement).isEmpty(); })) << each.title;
        // Back to off, so the refreshes in the following rounds do not ask for this tab again.
        settings->setBool(each.setting, false);
    }

    // The view is no image: its content waits for "get rows".
    log.setMark();
    show(view, "Content");
    auto *content = tab<ContentTabWidget>(view, "Content");
    ASSERT_NE(content, nullptr);
    ASSERT_NE(content->status(), nullptr);
    EXPECT_EQ(content->status()->text(), "View not an image");
    EXPECT_EQ(content->checkBox()->text(), "get rows");
    EXPECT_TRUE(content->grid()->isHidden());
    ASSERT_TRUE(readsDone());
    // Not a single row may be fetched while the box is unchecked; the read before it has been
    // waited for, so an early fetch would be in the log.
    EXPECT_EQ(log.matching("NORTH_CUSTOMERS\" at now"), QStringList());
    // Ticking the box does two things: the grid appears at once, within the call, while the rows
    // come later with the server's answer.
    content->checkBox()->setChecked(true);
    EXPECT_FALSE(content->grid()->isHidden());
    ASSERT_TRUE(waitFor([&] { return !log.matching("NORTH_CUSTOMERS\" at now").isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return content->grid()->model() && content->grid()->model()->rowCount() > 0; }));

    // The Row Count tab of a view shows the note but never hides its grid.
    auto *rowCount = tab<RowCountTabWidget>(view, "Row Count");
    // The box exists because the view is no image, yet the grid stays visible, unlike on the
    // Content tab, where it is hidden until asked for.
    ASSERT_NE(rowCount, nullptr);
    ASSERT_NE(rowCount->checkBox(), nullptr);
    EXPECT_EQ(rowCount->checkBox()->text(), "get row count");
    EXPECT_FALSE(rowCount->grid()->isHidden());
}

// A view that can no longer be run has no columns, rows or count to show, so those three tabs are
// left out. Its text and privileges come from the catalogue and can still be read.
TEST_F(Inspect, AnInvalidatedViewShowsFourTabs)
{
    open();
    QTabWidget *view = openObject("STOCK", "Views", "LEGACY_X");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(tabTexts(view), QStringList({"Info", "Privileges", "Dependencies", "Create Text"}));
    auto *info = tab<InfoTabWidget>(view, "Info");
    ASSERT_TRUE(waitFor([&] { return info->tableModel() && info->tableModel()->rowCount() > 0; }));
    EXPECT_TRUE(gridColumn(info->tableModel(), 1).contains("INVALIDATED"));
    log.setMark();
    show(view, "Create Text");
    EXPECT_TRUE(waitFor([&] { return !log.matching("TEXT_SEQ").isEmpty(); }));
}

// V1 and V2 depend on each other. Followed without end the tree would never stop, so the second
// appearance of V1 is marked as circular and ends the branch.
TEST_F(Inspect, DependenciesMarkTheCircleAndADoubleClickOpensADependent)
{
    open();
    QTabWidget *view = openObject("STOCK", "Views", "V1");
    ASSERT_NE(view, nullptr);
    show(view, "Dependencies");
    auto *dependencies = tab<DepenenciesTabWidget>(view, "Dependencies");
    ASSERT_NE(dependencies, nullptr);
    // The top entry is the view itself; what depends on it hangs below and arrives with the query.
    QTreeWidgetItem *top = dependencies->dependents()->topLevelItem(0);
    EXPECT_EQ(top->text(0), "V1");
    ASSERT_TRUE(waitFor([&] { return treeTexts(top).contains("STOCK.V1 (circular)"); }))
        << treeTexts(top).join(", ").toStdString();
    EXPECT_TRUE(treeTexts(top).contains("STOCK.V2"));
    ASSERT_NE(dependencies->dependencies(), nullptr) << "a view has the second tree";
    EXPECT_TRUE(waitFor([&] { return treeTexts(dependencies->dependencies()->topLevelItem(0)).contains("STOCK.ITEMS"); }))
        << treeTexts(dependencies->dependencies()->topLevelItem(0)).join(", ").toStdString();

    QTreeWidgetItem *dependent = findEntry(top, "STOCK.V2");
    ASSERT_NE(dependent, nullptr);
    dependencies->dependents()->setCurrentItem(dependent);
    // The signal is emitted directly, so the entry has to be made current first, just as in the
    // object tree.
    emit dependencies->dependents()->doubleClicked(dependencies->dependents()->indexFromItem(dependent));
    // Waits on the name of the displayed item: both V1 and V2 show a view inspector, so the kind
    // of widget alone would not tell that it changed.
    ASSERT_TRUE(waitFor([&] { return dbView->displayedItem() && dbView->displayedItem()->name() == "V2"; }));
    EXPECT_NE(qobject_cast<ViewObjectView *>(shown()), nullptr);
}

// ---------------------------------------------------------------- Info

TEST_F(Inspect, ACommentWithAnApostropheIsStoredUnchangedAndLogged)
{
    open();
    QTabWidget *view = openObject("SALES", "Views", "NORTH_CUSTOMERS");
    ASSERT_NE(view, nullptr);
    auto *info = tab<InfoTabWidget>(view, "Info");
    ASSERT_NE(info->commentEditor(), nullptr) << "qvtestserver has the comment table";
    ASSERT_TRUE(waitFor([&] { return !log.matching("from SYS.OXA_COMMENT where DOMAIN=3").isEmpty(); }));
    // Its answer fills the editor: typing comes after it.
    ASSERT_TRUE(readsDone());
    // Filling the editor from the server must not count as an edit, or the button would be enabled
    // before the user typed anything.
    EXPECT_FALSE(info->saveChangesButton()->isEnabled());
    info->commentEditor()->clear();
    // Real key events, since a text set by the program is not treated as a change. The text has
    // both kinds of quotes, of which only the apostrophe needs doubling in an SQL literal.
    QTest::keyClicks(info->commentEditor(), "north's \"best\"");
    EXPECT_TRUE(info->saveChangesButton()->isEnabled());
    log.setMark();
    info->saveChangesButton()->click();
    ASSERT_TRUE(waitFor([&] { return !log.matching("set comment to").isEmpty(); }));
    // The whole list is compared, so a second statement for the same click would fail as well.
    EXPECT_EQ(log.matching("set comment to"),
              QStringList("alter view \"SALES\".\"NORTH_CUSTOMERS\" set comment to 'north''s \"best\"'"));
    ASSERT_TRUE(waitFor([&] { return actionsLog().contains("set comment to"); })) << actionsLog().toStdString();
    EXPECT_FALSE(info->saveChangesButton()->isEnabled());

    // Read back by the comment query, the text is as typed.
    info->commentEditor()->clear();
    // The editor was emptied just before, so the text can only come from this read and shows that
    // the doubled apostrophe was stored as one.
    info->commentQuery()->requestUpdate();
    ASSERT_TRUE(waitFor([&] { return info->commentEditor()->toPlainText() == "north's \"best\""; }))
        << info->commentEditor()->toPlainText().toStdString();
}

TEST_F(Inspect, AViewDroppedMeanwhileIsReportedAndAFailedCheckOnlyShowsItsError)
{
    open();
    runElsewhere("create view SALES.PASSING AS SELECT ID FROM SALES.CUSTOMERS");
    // The view was created over another connection; without this update the tree would not list
    // it.
    dbView->objectTreeUpdate();
    QTreeWidgetItem *schemas = expand(tree()->topLevelItem(0), "Schemas");
    QTreeWidgetItem *views = expand(expand(schemas, "SALES"), "Views");
    ASSERT_NE(expand(views, "PASSING"), nullptr);

    // A failed check: its error, and nothing else.
    QTabWidget *view = openObject("SALES", "Views", "NORTH_CUSTOMERS");
    auto *info = tab<InfoTabWidget>(view, "Info");
    ASSERT_TRUE(waitFor([&] { return !log.matching("from sys.oxa_view where table_id=").isEmpty(); }));
    ASSERT_TRUE(readsDone());
    {
        // Lives in a block of its own so that it is gone before the second answerer takes over the
        // box expected further down.
        ModalAnswerer quiet;
        quiet.press(QMessageBox::Ok);
        // Points the check at a table that does not exist, so the query itself fails. That must be
        // told apart from a check that succeeds and finds no view.
        info->existenceQuery()->setSql("select * from sys.oxa_no_such_table where table_id=1");
        info->existenceQuery()->requestUpdate();
        ASSERT_TRUE(waitFor([&] { return messages().contains("Error Updating checkExistence"); }))
            << messages().join(", ").toStdString();
        // A box would have been shown while the error was handled, and so
        // answered before a later read comes back.
        ASSERT_TRUE(readsDone());
        EXPECT_EQ(quiet.seen().size(), 0);
        EXPECT_EQ(shown(), view);
    }

    // A dropped one: the warning, then the schema is read again and the
    // view, gone, is no longer shown.
    QTabWidget *passing = openObject("SALES", "Views", "PASSING");
    ASSERT_NE(passing, nullptr);
    auto *passingInfo = tab<InfoTabWidget>(passing, "Info");
    // Waits until the first check has found the view. Dropping it before that would test a view
    // that was never seen to exist.
    ASSERT_TRUE(waitFor([&] { return passingInfo->existenceQuery()->childCount() > 0; }));
    runElsewhere("drop view SALES.PASSING");
    ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    // Runs the existence check again; this time it succeeds with no row, which is what brings up
    // the warning.
    passingInfo->updateContents(false);
    ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 1; }));
    EXPECT_EQ(answerer.seen().at(0).title, "View recreated");
    EXPECT_EQ(answerer.seen().at(0).text,
              "The view object seems to have been dropped and recreated, reloading schema to get current information");
    EXPECT_TRUE(waitFor([&] { return findEntry(views, "PASSING") == nullptr; }));
    // The item has gone with its tree entry, so the database view must no longer refer to it.
    EXPECT_TRUE(waitFor([&] { return dbView->displayedItem() == nullptr; }));
}

// ---------------------------------------------------------------- Columns

TEST_F(Inspect, ATablesColumnsShowNullabilityDefaultsAndTheEditingMode)
{
    open();
    QTabWidget *view = openObject("SALES", "Tables", "ORDERS");
    ASSERT_NE(qobject_cast<TableView *>(view), nullptr);
    // The last tab depends on how the table is stored: an external table has "External Table"
    // there instead.
    EXPECT_EQ(tabTexts(view), QStringList({"Info", "Columns", "Content", "Row Count", "Keys", "Privileges",
                                           "Dependencies", "Create Text", "RAM / Disk", "Compressed Data Maps"}));
    show(view, "Columns");
    auto *columns = tab<ColumnsTabWidget>(view, "Columns");
    ASSERT_NE(columns, nullptr);
    // Columns and defaults arrive with separate answers. All five rows can be there while column 6
    // is still blank, so the wait also demands at least one default.
    auto hasDefaults = [&] {
        TableModel *model = columns->tableModel();
        return model && model->rowCount() == 5 && model->columnCount() == 9 &&
               !gridColumn(model, 6).join("").isEmpty();
    };
    ASSERT_TRUE(waitFor(hasDefaults));
    TableModel *model = columns->tableModel();
    EXPECT_EQ(gridColumn(model, 0), QStringList({"ONO", "CUST", "AMOUNT", "ODATE", "NOTE"}));
    EXPECT_EQ(gridColumn(model, 5), QStringList({"no", "yes", "yes", "yes", "yes"}));
    EXPECT_EQ(gridColumn(model, 6), QStringList({"", "", "0", "", "'open'"}));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "    TYPE NAME     ");

    // The full table offers each column its family only.
    columns->editCheck()->setChecked(true);
    EXPECT_FALSE(columns->button("Add Column")->isHidden());
    // Whether the table has rows is asked when editing starts. Until the answer is in, a hidden
    // button could just mean that nothing is known yet.
    ASSERT_TRUE(readsDone());
    EXPECT_TRUE(columns->button("Delete Column")->isHidden());
    // The editor is made through the delegate, without opening it in the grid, so the choices can
    // be counted without key or mouse events.
    QAbstractItemDelegate *typeEditor = columns->grid()->itemDelegateForColumn(1);
    ASSERT_NE(typeEditor, nullptr);
    QWidget *combo = typeEditor->createEditor(columns->grid()->viewport(), QStyleOptionViewItem(),
                                              columns->grid()->model()->index(0, 1));
    ASSERT_NE(qobject_cast<QComboBox *>(combo), nullptr);
    // ORDERS has rows, so its integer column may change only to one of 9 related types; the empty
    // table below is offered all 21.
    EXPECT_EQ(static_cast<QComboBox *>(combo)->count(), 9);
    delete combo;

    // An empty table offers all 21 types and the row buttons.
    runElsewhere("create table SALES.EMPTY_ONE (A INTEGER DEFAULT 42, B VARCHAR(10) DEFAULT 'abc' NOT NULL)");
    dbView->objectTreeUpdate();
    QTreeWidgetItem *schemas = expand(tree()->topLevelItem(0), "Schemas");
    ASSERT_NE(expand(expand(expand(schemas, "SALES"), "Tables"), "EMPTY_ONE"), nullptr);
    view = openObject("SALES", "Tables", "EMPTY_ONE");
    show(view, "Columns");
    columns = tab<ColumnsTabWidget>(view, "Columns");
    // Waits for the exact defaults. A number stands bare and a text keeps its quotes, so 42 and
    // '42' can be told apart in the grid.
    ASSERT_TRUE(waitFor([&] {
        return columns->tableModel() && gridColumn(columns->tableModel(), 6) == QStringList({"42", "'abc'"});
    })) << (columns->tableModel() ? gridColumn(columns->tableModel(), 6).join(",").toStdString() : "");
    EXPECT_EQ(gridColumn(columns->tableModel(), 5), QStringList({"yes", "no"}));
    columns->editCheck()->setChecked(true);
    ASSERT_TRUE(waitFor([&] { return !columns->button("Delete Column")->isHidden(); }));
    EXPECT_FALSE(columns->button("Up")->isHidden());
    combo = columns->grid()->itemDelegateForColumn(1)->createEditor(
        columns->grid()->viewport(), QStyleOptionViewItem(), columns->grid()->model()->index(0, 1));
    EXPECT_EQ(static_cast<QComboBox *>(combo)->count(), 21);
    delete combo;

    // Adds a row to the grid alone; nothing is sent. The nullability of the new column stays
    // "unknown" until the user sets it.
    columns->button("Add Column")->click();
    EXPECT_EQ(gridColumn(columns->tableModel(), 0), QStringList({"A", "B", "newColumn"}));
    EXPECT_EQ(columns->tableModel()->index(2, 5).data().toString(), "unknown");
    EXPECT_FALSE(columns->button("Cancel")->isHidden());
    // Cancel leaves the editing mode and reads the columns again, so the added row is gone and two
    // are left.
    columns->button("Cancel")->click();
    EXPECT_FALSE(columns->editCheck()->isChecked());
    ASSERT_TRUE(waitFor([&] { return columns->tableModel() && columns->tableModel()->rowCount() == 2; }));
    runElsewhere("drop table SALES.EMPTY_ONE");
}

// ---------------------------------------------------------------- table alteration

// A column editor of the grid used as the user would: its editor made,
// set, and written back.
void useEditor(CopyEnabledTableView *view, int row, int column, const std::function<void(QWidget *)> &set)
{
    // Goes through the delegate's full cycle: create, fill from the cell, change, write back.
    // Filling first matters, since an editor may carry over what the caller did not set.
    QAbstractItemModel *grid = view->model();
    QAbstractItemDelegate *delegate = view->itemDelegateForColumn(column);
    // A fatal check in a helper leaves just the helper; the test goes on and fails at its next
    // comparison.
    ASSERT_NE(delegate, nullptr) << column;
    QWidget *editor = delegate->createEditor(view->viewport(), QStyleOptionViewItem(), grid->index(row, column));
    ASSERT_NE(editor, nullptr) << column;
    delegate->setEditorData(editor, grid->index(row, column));
    set(editor);
    delegate->setModelData(editor, grid, grid->index(row, column));
    delete editor;
}

// The type column is 1 in every column grid; the precision column is the
// grid's own.
void chooseType(CopyEnabledTableView *view, int row, const QString &type)
{
    useEditor(view, row, 1, [&](QWidget *editor) {
        auto *combo = qobject_cast<QComboBox *>(editor);
        ASSERT_NE(combo, nullptr);
        // findText gives -1 for a type that is not offered, so choosing a type outside the
        // column's family fails here and not as a strange statement later.
        ASSERT_GE(combo->findText(type), 0) << type.toStdString();
        combo->setCurrentIndex(combo->findText(type));
    });
}

// Shorthand for the Columns tab, which differs from the script grids in its type but not in the
// place of the type column.
void chooseType(ColumnsTabWidget *columns, int row, const QString &type)
{
    chooseType(columns->grid(), row, type);
}

// The column is a parameter because the grids differ: precision is column 4 in the Columns tab and
// column 3 in a script's grid.
void choosePrecision(CopyEnabledTableView *view, int row, int column, int value)
{
    useEditor(view, row, column, [&](QWidget *editor) {
        auto *box = qobject_cast<QSpinBox *>(editor);
        ASSERT_NE(box, nullptr);
        box->setValue(value);
    });
}

void choosePrecision(ColumnsTabWidget *columns, int row, int value)
{
    choosePrecision(columns->grid(), row, 4, value);
}

// Writes through the model the grid shows, with the edit role, as typing into a cell does. A
// refused edit is a failure.
void setCell(ColumnsTabWidget *columns, int row, int column, const QString &text)
{
    QAbstractItemModel *grid = columns->grid()->model();
    ASSERT_TRUE(grid->setData(grid->index(row, column), text, Qt::EditRole)) << row << "," << column;
}

// Clears the old selection first, so a following "Delete Column" works on this row alone. The row
// is made current as well as selected.
void selectRow(ColumnsTabWidget *columns, int row)
{
    columns->grid()->clearSelection();
    columns->grid()->selectionModel()->setCurrentIndex(columns->grid()->model()->index(row, 1),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}


// Names typed in lower case come out in upper case, as the server folds unquoted names, and
// further pieces follow on lines of their own, indented by six blanks. Nothing is sent, so the
// table keeps its names.
TEST_F(Inspect, RenamesPreviewOnePieceALine)
{
    open();
    ColumnsTabWidget *columns = editColumns("SALES", "ARCHIVE", 2);
    ASSERT_NE(columns, nullptr);
    setCell(columns, 0, 0, "x");
    setCell(columns, 1, 0, "y");
    EXPECT_EQ(preview(columns), "alter table \"SALES\".\"ARCHIVE\" alter column \"ID\" alter name to \"X\",\n"
                                "      alter column \"DATA\" alter name to \"Y\"");
}

struct EditCase
{
    const char *what;
    // Run on a freshly loaded grid in editing mode; the edits stay in the grid, as the test asks
    // just for the preview.
    std::function<void(ColumnsTabWidget *)> edit;
    const char *shown; // after the table's quoted name
};

// Builds an empty table, so that any type may be chosen and rows may be deleted, and checks the
// preview of one edit at a time. Rows are I, V, N, C in that order; of the columns, 3 is the
// scale, 5 nullability, 6 the default and 7 the character set.
TEST_F(Inspect, GridEditsBecomeStatements)
{
    open();
    runElsewhere("create table SALES.ALTER_CASES (I INTEGER, V VARCHAR(20), N NUMERIC(18,4), C CHAR(5))");
    dbView->objectTreeUpdate();
    const EditCase cases[] = {
        {"integer widened", [](ColumnsTabWidget *c) { chooseType(c, 0, "BIGINT"); },
         " alter column \"I\" alter type to BIGINT"},
        {"longer, with a character set",
         [](ColumnsTabWidget *c) {
             choosePrecision(c, 1, 40);
             setCell(c, 1, 7, "UTF8");
         },
         " alter column \"V\" alter type to VARCHAR(40) character set UTF8"},
        {"added column",
         [](ColumnsTabWidget *c) {
             // The new column lands in row 4, after the four loaded ones. Its type stays at the
             // one it is created with, INTEGER, and its name "newColumn" is folded to upper case.
             c->button("Add Column")->click();
             setCell(c, 4, 5, "no");
             setCell(c, 4, 6, "0");
         },
         " add column \"NEWCOLUMN\" INTEGER not null default 0"},
        {"character default with an apostrophe", [](ColumnsTabWidget *c) { setCell(c, 3, 6, "it's"); },
         " alter column \"C\" alter type to CHAR(5) character set LATIN1 default 'it''s'"},
        {"scale", [](ColumnsTabWidget *c) { setCell(c, 2, 3, "2"); },
         " alter column \"N\" alter type to NUMERIC(18,2)"},
        {"deleted column",
         [](ColumnsTabWidget *c) {
             // Row 1 is V. There is no statement for dropping a column, so the preview has nothing
             // but the note on what was not applied.
             selectRow(c, 1);
             c->button("Delete Column")->click();
         },
         "\nNot applied:\nV: deleted; a column cannot be dropped"},
    };
    for (const EditCase &each : cases) {
        SCOPED_TRACE(each.what);
        // Opens the table anew for each case and waits for four rows, so the edits of the case
        // before are gone.
        ColumnsTabWidget *columns = editColumns("SALES", "ALTER_CASES", 4);
        ASSERT_NE(columns, nullptr);
        ASSERT_TRUE(waitFor([&] { return !columns->button("Delete Column")->isHidden(); }));
        each.edit(columns);
        const QString shown = QString::fromUtf8(each.shown);
        // A leading newline marks a text that stands by itself. It is cut off and no "alter table"
        // is put in front, as for the deleted column.
        EXPECT_EQ(preview(columns), shown.startsWith('\n') ? shown.mid(1)
                                                           : "alter table \"SALES\".\"ALTER_CASES\"" + shown);
    }

    // A deleted column is refused by name and nothing is sent.
    ColumnsTabWidget *columns = editColumns("SALES", "ALTER_CASES", 4);
    ASSERT_NE(columns, nullptr);
    ASSERT_TRUE(waitFor([&] { return !columns->button("Delete Column")->isHidden(); }));
    // Pairs a rename that could be sent with a deletion that cannot: the whole change has to be
    // held back, not just the part that is refused.
    setCell(columns, 0, 0, "j");
    selectRow(columns, 3);
    columns->button("Delete Column")->click();
    log.setMark();
    {
        ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        columns->button("Alter Table")->click();
        ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 1; }));
        EXPECT_EQ(answerer.seen().at(0).title, "Alter Table");
        EXPECT_TRUE(answerer.seen().at(0).text.contains("C: deleted")) << answerer.seen().at(0).text.toStdString();
    }
    // By the time a later read is answered, an "alter table" sent with the click would be in the
    // log, so its absence counts.
    ASSERT_TRUE(readsDone());
    EXPECT_EQ(log.matching("alter table"), QStringList());
    // The refusal leaves the edits in the grid: the name as typed, in lower case, and C still
    // removed.
    EXPECT_EQ(gridColumn(columns->tableModel(), 0), QStringList({"j", "V", "N"}));
    runElsewhere("drop table SALES.ALTER_CASES");
}

// Altering the type makes the server rebuild the table under a new id. The console looks that id
// up by schema and name, keeps its Table object, and puts a new inspector in place of the old one
// with the same tab open.
TEST_F(Inspect, AWidenedColumnKeepsItsValuesAndTheViewFollowsTheNewId)
{
    open();
    ColumnsTabWidget *columns = editColumns("STOCK", "ORDERS", 3);
    ASSERT_NE(columns, nullptr);
    auto *table = dynamic_cast<Table *>(dbView->displayedItem());
    ASSERT_NE(table, nullptr);
    // The Table object stays and just its id changes, so the old number has to be saved to notice
    // when the new one has been read.
    const int oldId = table->id();
    choosePrecision(columns, 1, 40);
    log.setMark();
    columns->button("Alter Table")->click();
    ASSERT_TRUE(waitFor([&] { return table->id() != oldId; }));
    // What is sent differs from the preview: "cascade;" is added at the end.
    EXPECT_EQ(log.matching("alter table"),
              QStringList("alter table \"STOCK\".\"ORDERS\" alter column \"ITEM\" alter type to VARCHAR(40) "
                          "character set LATIN1 cascade;"));
    EXPECT_EQ(log.matching("select id from sys.oxa_table where schema_id="),
              QStringList("select id from sys.oxa_table where schema_id=" + QString::number(table->schemaId()) +
                          " and name='ORDERS' at now"));
    // A new widget has to be showing, hence the comparison with the old pointer, with the tab at
    // index 1, Columns, still in front. Row 1 of column 4 is the precision of ITEM as read back
    // from the server.
    ASSERT_TRUE(waitFor([&] {
        auto *view = qobject_cast<TableView *>(shown());
        auto *again = view ? tab<ColumnsTabWidget>(view, "Columns") : nullptr;
        return view && view->currentIndex() == 1 && again && again != columns && again->tableModel() &&
               gridColumn(again->tableModel(), 4).value(1) == "40";
    }));
    EXPECT_EQ(query("select ITEM from STOCK.ORDERS order by ONO"), QStringList({"bolt", "nut"}));
    ASSERT_TRUE(waitFor([&] { return actionsLog().contains("alter type to VARCHAR(40)"); }));

    // Shorter than 'bolt': asked, confirmed, refused by the server; the
    // table stays as it was and the grid keeps the edit.
    columns = tab<ColumnsTabWidget>(shown(), "Columns");
    columns->editCheck()->setChecked(true);
    ASSERT_TRUE(readsDone());
    choosePrecision(columns, 1, 2);
    const int widenedId = table->id();
    log.setMark();
    ModalAnswerer answerer;
    // Two answers: Yes to the question about shortening and Ok for a box that may report the
    // failure.
    answerer.press(QMessageBox::Yes).press(QMessageBox::Ok);
    columns->button("Alter Table")->click();
    ASSERT_TRUE(waitFor([&] { return !log.matching("alter table").isEmpty(); }));
    // value(0) gives an empty entry if there was no box, so a missing question fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(answerer.seen().value(0).title, "Alter Table");
    EXPECT_TRUE(answerer.seen().value(0).text.contains("ITEM: VARCHAR(40) to VARCHAR(2)"))
        << answerer.seen().value(0).text.toStdString();
    ASSERT_TRUE(waitFor([&] { return messages().join("\n").contains("failed to alter column definition"); }))
        << messages().join("\n").toStdString();
    // Nothing follows the failure: no new id is read.
    ASSERT_TRUE(readsDone());
    EXPECT_EQ(table->id(), widenedId);
    EXPECT_EQ(log.matching("select id from sys.oxa_table where schema_id="), QStringList());
    EXPECT_EQ(query("select ITEM from STOCK.ORDERS order by ONO"), QStringList({"bolt", "nut"}));
    // The edit is still in the grid after the refusal, so the user can correct the 2 instead of
    // starting again.
    EXPECT_EQ(gridColumn(columns->tableModel(), 4).value(1), "2");
}

// A table the server rebuilt under a new id (an alter from the Columns
// tab, or a drop and create elsewhere) stays one entry through refreshes.
TEST_F(Inspect, ARebuiltTableKeepsOneEntryThroughRefreshes)
{
    open();
    runElsewhere("create table SALES.REBUILT (ID integer, NOTE varchar(10))");
    runElsewhere("insert into SALES.REBUILT values (1, 'open')");
    // Counts entries of that name instead of finding one: 0 means lost, 2 means that the old and
    // the new id each have an entry.
    const auto entries = [&] {
        QTreeWidgetItem *schemas = expand(tree()->topLevelItem(0), "Schemas");
        QTreeWidgetItem *sales = schemas ? expand(schemas, "SALES") : nullptr;
        QTreeWidgetItem *tables = sales ? expand(sales, "Tables") : nullptr;
        int found = 0;
        for (int i = 0; tables && i < tables->childCount(); ++i)
            found += tables->child(i)->text(0) == "REBUILT";
        return found;
    };
    const auto refresh = [&] {
        // Refreshes the tree through the window's own action, as a user would. It works in stages,
        // each sent when the one before has answered.
        window->action(6)->trigger();
        // Its last stage has been sent once the count is back to zero, and
        // answered once a later read has.
        ASSERT_TRUE(waitFor([&] { return root()->hooverCount() == 0; }));
        ASSERT_TRUE(readsDone());
    };
    refresh();
    ASSERT_EQ(entries(), 1);
    ColumnsTabWidget *columns = editColumns("SALES", "REBUILT", 2);
    ASSERT_NE(columns, nullptr);
    auto *table = dynamic_cast<Table *>(dbView->displayedItem());
    ASSERT_NE(table, nullptr);
    const int oldId = table->id();
    choosePrecision(columns, 1, 40);
    columns->button("Alter Table")->click();
    ASSERT_TRUE(waitFor([&] { return table->id() != oldId; }));
    // Done twice, as the second refresh starts from a tree that the first has already matched
    // against the new id.
    for (int pass = 0; pass < 2; ++pass) {
        refresh();
        EXPECT_EQ(entries(), 1) << "refresh " << pass + 1;
    }
    // Here the id changes without the console's doing, so it cannot have noted the new one and has
    // to match the entry during the refresh.
    runElsewhere("drop table SALES.REBUILT");
    runElsewhere("create table SALES.REBUILT (ID integer)");
    refresh();
    EXPECT_EQ(entries(), 1) << "made again elsewhere";
    runElsewhere("drop table SALES.REBUILT");
}

// ---------------------------------------------------------------- storage tabs

// Sets the dialog's checks and precisions (an empty text leaves a
// precision), then presses Ok once the answerer has let go.
std::function<void(QWidget *)> fillDialog(QList<bool> checks, QStringList precisions = {}, bool useSelected = true)
{
    // Captures by value, since the function runs long after fillDialog has returned, when the
    // dialog opens.
    return [=](QWidget *window) {
        auto *dialog = qobject_cast<CompressedIndexDialog *>(window);
        ASSERT_NE(dialog, nullptr) << window->metaObject()->className();
        QTableWidget *table = dialog->columnTable();
        for (int r = 0; r < table->rowCount(); ++r) {
            // Each row is set, checked or not. Rows past the end of the list get the default,
            // false, so {true, true} leaves a third column unchecked and {} clears them all.
            table->item(r, 0)->setCheckState(checks.value(r) ? Qt::Checked : Qt::Unchecked);
            // Some of the dialogs have no precision column, so the cell is touched only where it
            // exists.
            if (r < precisions.size() && table->columnCount() > 1)
                table->item(r, 1)->setText(precisions.at(r));
        }
        // Off means the statement is to name no columns, whatever is checked above.
        dialog->useSelectedCheck()->setChecked(useSelected);
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == "Ok")
                QTimer::singleShot(0, button, &QPushButton::click);
        }
    };
}

// Takes a table with statistics on ID through all four statements and back to that state. After
// each statement the grid, which is read again, and the logged text have to agree.
TEST_F(Inspect, CompressedDataMapsFollowTheFourStatements)
{
    open();
    QTabWidget *view = openObject("SALES", "Tables", "CUSTOMERS");
    ASSERT_NE(qobject_cast<TableView *>(view), nullptr);
    EXPECT_EQ(tabTexts(view).last(), "Compressed Data Maps");
    show(view, "Compressed Data Maps");
    auto *maps = tab<CompressedDataMapWidget>(view, "Compressed Data Maps");
    ASSERT_NE(maps, nullptr);
    // A missing date reads as an empty text or as "(null)"; either counts as absent.
    auto present = [&](int row, int column) {
        const QString text = maps->tableModel() ? maps->tableModel()->index(row, column).data().toString() : "";
        return !text.isEmpty() && text != "(null)";
    };
    // Packs the grid into one text, two marks a column: S for statistics, M for a map. "S- -- --"
    // is ID with statistics, and NAME and REGION with neither.
    auto state = [&] {
        QString text;
        for (int r = 0; maps->tableModel() && r < maps->tableModel()->rowCount(); ++r)
            text += QString(present(r, 1) ? "S" : "-") + (present(r, 2) ? "M" : "-") + " ";
        return text.trimmed();
    };
    ASSERT_TRUE(waitFor([&] { return state() == "S- -- --"; })) << state().toStdString();
    EXPECT_EQ(gridColumn(maps->tableModel(), 0), QStringList({"ID", "NAME", "REGION"}));
    EXPECT_TRUE(maps->button("Update Statistics")->isEnabled());
    EXPECT_TRUE(maps->button("Create Compressed Data Map")->isEnabled());
    // The buttons follow the state: ID has statistics without a map, so those can be dropped or a
    // map made from them, while there is no map to drop yet.
    EXPECT_TRUE(maps->button("Drop Statistics")->isEnabled());
    EXPECT_FALSE(maps->button("Drop Compressed Data Map")->isEnabled());

    // Statistics: the dialog's two refusals, then ID at precision 8 and NAME.
    log.setMark();
    {
        ModalAnswerer answerer;
        // Five answers in turn. Precision 33 for ID is refused; then precision 8 is set but
        // nothing is checked, which is refused too; at last ID and NAME are checked without
        // touching the precision, so the 8 from the round before is still there and appears in the
        // statement.
        answerer.act(fillDialog({true, true}, {"33"}))
            .press(QMessageBox::Ok)
            .act(fillDialog({}, {"8"}))
            .press(QMessageBox::Ok)
            .act(fillDialog({true, true}));
        maps->button("Update Statistics")->click();
        // Asserted right after the click without a wait, because the dialogs are modal: the click
        // returns when the last one is closed.
        ASSERT_EQ(answerer.seen().size(), 5);
        EXPECT_EQ(answerer.seen().at(0).title, "Update Statistics for Compressed Data Map");
        EXPECT_EQ(answerer.seen().at(1).title, "Incorrect Precision");
        EXPECT_EQ(answerer.seen().at(1).text, "Column precision must be a number between 1 and 32 or left blank.");
        EXPECT_EQ(answerer.seen().at(3).title, "No columns selected");
        EXPECT_EQ(answerer.seen().at(3).text, "Please select at least 1 column.");
    }
    ASSERT_TRUE(waitFor([&] { return state() == "S- S- --"; })) << state().toStdString();
    EXPECT_EQ(log.matching("compressed index"),
              QStringList("update statistics for compressed index on \"SALES\".\"CUSTOMERS\" (\"ID\" precision 8, "
                          "\"NAME\")"));

    struct Step
    {
        const char *button;
        // Checks for the dialog's rows from the top; rows not listed are unchecked.
        QList<bool> checks;
        // False stands for a statement on the table as a whole, without a column list.
        bool useSelected;
        const char *statement;
        // The grid after the step, in the notation of state().
        const char *state;
    };
    // Starts from "S- S- --". The map on ID makes it "SM S- --". The next dialog's first row is
    // NAME, not ID, which now has a map, and dropping its statistics gives "SM -- --". Dropping
    // all maps keeps ID's statistics and ends where the test began, so the order of the steps
    // cannot be changed.
    const Step steps[] = {
        {"Create Compressed Data Map", {true, false}, true, "create compressed index on \"SALES\".\"CUSTOMERS\" (\"ID\")",
         "SM S- --"},
        {"Drop Statistics", {true}, true, "drop statistics for compressed index on \"SALES\".\"CUSTOMERS\" (\"NAME\")",
         "SM -- --"},
        {"Drop Compressed Data Map", {}, false, "drop compressed index on \"SALES\".\"CUSTOMERS\"", "S- -- --"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.button);
        log.setMark();
        ModalAnswerer answerer;
        answerer.act(fillDialog(step.checks, {}, step.useSelected));
        ASSERT_TRUE(maps->button(step.button)->isEnabled());
        maps->button(step.button)->click();
        // The state text changes only when the grid has been read again after the statement, so
        // the log is complete by then.
        ASSERT_TRUE(waitFor([&] { return state() == step.state; })) << state().toStdString();
        EXPECT_EQ(log.matching("compressed index"), QStringList(step.statement));
        EXPECT_TRUE(actionsLog().contains(step.statement));
    }
    EXPECT_TRUE(maps->button("Create Compressed Data Map")->isEnabled());
    EXPECT_FALSE(maps->button("Drop Compressed Data Map")->isEnabled());
}

TEST_F(Inspect, AnExternalTableShowsWhereItsDataComesFrom)
{
    open();
    QTabWidget *view = openObject("STOCK", "Tables", "SUPPLIERS");
    ASSERT_NE(qobject_cast<TableView *>(view), nullptr);
    EXPECT_EQ(tabTexts(view).last(), "External Table");
    show(view, "External Table");
    auto *external = tab<ExternalTableTabWidget>(view, "External Table");
    ASSERT_NE(external, nullptr);
    // Waits for the connector's name alone; the other fields come with the same answer and are
    // checked without a wait.
    ASSERT_TRUE(waitFor([&] { return external->connectorField()->text() == "FILES"; }));
    EXPECT_EQ(external->targetBox()->toPlainText(), "/data/in/suppliers.csv");
    EXPECT_EQ(external->internalTargetBox()->toPlainText(), "suppliers");
    EXPECT_EQ(external->formatBox()->toPlainText(), "%d,%[^,],%s");
    EXPECT_TRUE(external->targetBox()->isReadOnly());
}

// ---------------------------------------------------------------- object inspectors

// Replaces an editor's text as typing does (a text set by the program does
// not count as an edit).
void typeInto(QTextEdit *editor, const QString &text)
{
    // Selects and deletes by key instead of calling clear(), so that emptying the editor counts as
    // typing as well.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, text);
}

// This grid has no save button: setting the comment cell sends the statement at once. The
// apostrophe has to be doubled in the statement and in the log, and single in the server's table
// and in the grid.
TEST_F(Inspect, AColumnsCommentWithAnApostropheRoundTrips)
{
    open();
    auto *view = qobject_cast<ColumnObjectView *>(openPath({"Schemas", "SALES", "Tables", "CUSTOMERS", "NAME"}));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->tableModel() && view->tableModel()->rowCount() == 1; }));
    TableModel *model = view->tableModel();
    EXPECT_EQ(model->index(0, 1).data().toString(), "NAME");
    log.setMark();
    ASSERT_TRUE(model->setData(model->index(0, 9), "the customer's name", Qt::EditRole));
    ASSERT_TRUE(waitFor([&] { return actionsLog().contains("the customer''s name"); })) << actionsLog().toStdString();
    EXPECT_EQ(log.matching("set comment to"), QStringList("alter table \"SALES\".\"CUSTOMERS\" alter column \"NAME\" "
                                                          "set comment to 'the customer''s name'"));
    EXPECT_EQ(query("select COMMENT from SYS.OXA_COMMENT where COMMENT like 'the customer%'"),
              QStringList("the customer's name"));
    // Read again, the grid shows what the server keeps.
    static_cast<QueriedItem *>(view->displayedItem())->requestUpdate();
    // The grid must show the server's text once this read is in, and not just the value that was
    // set locally above.
    ASSERT_TRUE(readsDone());
    EXPECT_EQ(model->index(0, 9).data().toString(), "the customer's name");
}

// Walks through the editors of a connector: one value saved, one left unsaved across a refresh,
// one cleared. Each has a button of its own, enabled only after an edit.
TEST_F(Inspect, AConnectorsSavesAreQuotedAndReadBack)
{
    open();
    auto *view = qobject_cast<ConnectorObjectView *>(openPath({"Connectors", "FILES"}));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(tabTexts(view), QStringList({"Connector", "Privileges"}));
    EXPECT_EQ(view->targetEditor()->toPlainText(), "/data/out");
    EXPECT_EQ(view->sourceChooser()->count(), 2);
    EXPECT_EQ(view->sourceChooser()->currentText(), "/data/in");
    for (const char *text : {"Save Source Changes", "Save Command Changes", "Save Target Changes", "Save Comment"})
        EXPECT_FALSE(view->button(text)->isEnabled()) << text;

    log.setMark();
    typeInto(view->targetEditor(), "it's");
    ASSERT_TRUE(view->button("Save Target Changes")->isEnabled());
    view->button("Save Target Changes")->click();
    ASSERT_TRUE(waitFor([&] { return actionsLog().contains("set target to"); }));
    EXPECT_EQ(log.matching("set target to"), QStringList("alter connector \"FILES\" set target to 'it''s'"));

    // An unsaved command survives a refresh; what the server has comes back.
    typeInto(view->commandEditor(), "cat -u");
    // Has the connectors read again, and the view is refreshed once the answer is in. The saved
    // target must then show the server's value and the unsaved command must not be overwritten.
    root()->connectors()->update();
    ASSERT_TRUE(waitFor([&] { return !log.matching("from SYS.OXA_EXTERNAL_CONNECTOR").isEmpty(); }));
    ASSERT_TRUE(readsDone());
    view->refresh();
    EXPECT_EQ(view->commandEditor()->toPlainText(), "cat -u");
    EXPECT_EQ(view->targetEditor()->toPlainText(), "it's");
    EXPECT_EQ(root()->connectors()->childCount() > 0, true);

    log.setMark();
    // Index 0 is the chooser's empty choice next to "/data/in"; saving it sends "set source to"
    // with nothing after it.
    view->sourceChooser()->setCurrentIndex(0);
    view->button("Save Source Changes")->click();
    ASSERT_TRUE(waitFor([&] { return actionsLog().contains("set source to"); }));
    // Fatal, as the next line takes the first entry. That one is trimmed because a blank may
    // follow the last word.
    ASSERT_EQ(log.matching("set source to").size(), 1);
    EXPECT_EQ(log.matching("set source to").at(0).trimmed(), "alter connector \"FILES\" set source to");

    // Puts source and target back to what this test found. The command was never saved and needs
    // no repair.
    runElsewhere("alter connector \"FILES\" set source to '/data/in'");
    runElsewhere("alter connector \"FILES\" set target to '/data/out'");
}

// DAVE may look at the connector but not change it. After the refusal an editor still showing his
// text would suggest it had been stored, so the server's value has to come back.
TEST_F(Inspect, ARefusedConnectorChangeIsReportedAndTheEditorsRefilled)
{
    open({}, "DAVE", "dave");
    auto *view = qobject_cast<ConnectorObjectView *>(openPath({"Connectors", "FILES"}));
    ASSERT_NE(view, nullptr);
    // Confirms the starting text, so that the "cat" awaited below is known to be the server's
    // value.
    ASSERT_EQ(view->commandEditor()->toPlainText(), "cat");
    typeInto(view->commandEditor(), "rm -rf /");
    view->button("Save Command Changes")->click();
    ASSERT_TRUE(waitFor([&] { return messages().join("\n").contains("failed to alter connector command"); }))
        << messages().join("\n").toStdString();
    ASSERT_TRUE(waitFor([&] { return view->commandEditor()->toPlainText() == "cat"; }))
        << view->commandEditor()->toPlainText().toStdString();
    // A refilled editor counts as unchanged, so there is nothing left to save.
    EXPECT_FALSE(view->button("Save Command Changes")->isEnabled());
}

TEST_F(Inspect, AScriptEnvironmentsCommentSaves)
{
    open();
    auto *view = qobject_cast<ScriptEnvObjectView *>(openPath({"ScriptEnvs", "PYTHON"}));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(tabTexts(view), QStringList({"Script Environment", "Privileges"}));
    EXPECT_EQ(view->ramRequiredField()->text(), "1073741824");
    EXPECT_FALSE(view->saveCommandButton()->isEnabled());
    log.setMark();
    typeInto(view->commentEditor(), "Python's own");
    view->saveCommentButton()->click();
    ASSERT_TRUE(waitFor([&] { return actionsLog().contains("set comment to"); }));
    EXPECT_EQ(log.matching("set comment to"),
              QStringList("alter script environment \"PYTHON\" set comment to 'Python''s own'"));
    // Saved text is no longer a pending edit, so the button goes back to disabled until the next
    // change.
    EXPECT_FALSE(view->saveCommentButton()->isEnabled());
    view->commentEditor()->clear();
    // The editor was emptied the line before, so the text has to come from the server, with the
    // doubled apostrophe read back as one.
    view->commentQuery()->requestUpdate();
    ASSERT_TRUE(waitFor([&] { return view->commentEditor()->toPlainText() == "Python's own"; }));
}

// Changes the script's text and then a received column, each checked by its statement and by
// reading it back. Both changes are undone at the end, since the following test needs the column
// to be called ID.
TEST_F(Inspect, AnExternalScriptsTextAndColumnsChange)
{
    open();
    auto *view = qobject_cast<ExtScriptObjectView *>(openPath({"Schemas", "SALES", "ExtScripts", "SCORE"}));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(tabTexts(view), QStringList({"Info", "Script", "Receives Columns", "Sends Columns"}));
    show(view, "Script");
    auto *script = tab<ScriptTabWidget>(view, "Script");
    ASSERT_NE(script, nullptr);
    const QString stored = "import sys\nfor line in sys.stdin:\n    print(line.strip())";
    ASSERT_TRUE(waitFor([&] { return script->editor()->toPlainText() == stored; }))
        << script->editor()->toPlainText().toStdString();
    EXPECT_FALSE(script->saveButton()->isEnabled());

    // Contains )zyx321' on purpose, the very characters that would close a literal delimited by
    // zyx321. The delimiter therefore has to grow to zyx321a, as the statement below shows; the
    // apostrophe in "it's" needs no doubling inside such a literal.
    const QString text = "print(')zyx321' + \"it's\")";
    log.setMark();
    typeInto(script->editor(), text);
    script->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return actionsLog().contains("set script"); }));
    EXPECT_EQ(log.matching("set script"),
              QStringList("alter external script \"SALES\".\"SCORE\" set script S'zyx321a(" + text + ")zyx321a'"));
    // Emptied before the script is read again, so that the match below cannot come from the text
    // typed earlier.
    script->editor()->clear();
    script->shownItem()->requestUpdate();
    ASSERT_TRUE(waitFor([&] { return script->editor()->toPlainText() == text; }))
        << script->editor()->toPlainText().toStdString();

    // The columns it receives: a rename, previewed and applied.
    ExtScriptColumnsTabWidget *receives = receivedColumns(view);
    ASSERT_NE(receives, nullptr);
    receives->editCheck()->setChecked(true);
    ASSERT_TRUE(receives->tableModel()->setData(receives->tableModel()->index(0, 0), "cust_id", Qt::EditRole));
    {
        ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        receives->button("View SQL")->click();
        ASSERT_EQ(answerer.seen().size(), 1);
        // A script's columns are altered like those of a table, with "alter table" on the script's
        // name; the new name is folded to upper case.
        EXPECT_EQ(answerer.seen().at(0).text,
                  "alter table \"SALES\".\"SCORE\" alter column \"ID\" alter name to \"CUST_ID\"");
    }
    log.setMark();
    receives->button("Alter Table")->click();
    ASSERT_TRUE(waitFor([&] {
        return receives->tableModel() && gridColumn(receives->tableModel(), 0) == QStringList({"CUST_ID"});
    }));
    EXPECT_EQ(log.matching("alter name to"),
              QStringList("alter table \"SALES\".\"SCORE\" alter column \"ID\" alter name to \"CUST_ID\" cascade;"));
    // The old name comes back for the tests that wait for a column called ID.
    runElsewhere("alter table SALES.SCORE alter column CUST_ID alter name to ID cascade");
    // The stored text contains no )x', so the short delimiter x is enough to quote it.
    runElsewhere("alter external script SALES.SCORE set script S'x(" + stored + ")x'");
}

// The script's columns: the type and precision editors of the Columns tab,
// writing this grid's cells (type 1, scale 2, precision 3, nullable 4,
// character set 6, comment 7).
TEST_F(Inspect, AScriptsColumnsAreEditedWithTheTypeAndPrecisionEditors)
{
    // Choosing a type touches several cells: the type name, the precision that goes with it, and
    // the character set. The test follows one row through three edits and compares it with the row
    // as loaded, so cells that should not change are covered too.
    open();
    ExtScriptColumnsTabWidget *receives = receivedColumns(
        qobject_cast<ExtScriptObjectView *>(openPath({"Schemas", "SALES", "ExtScripts", "SCORE"})));
    ASSERT_NE(receives, nullptr);
    receives->editCheck()->setChecked(true);
    CopyEnabledTableView *grid = receives->grid();
    // Asks the grid for its model on each call, as loading again may put a new one in place.
    auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            cells << grid->model()->index(r, c).data().toString();
        return cells;
    };
    const QStringList loaded = row(0);
    // Fixes the width, as the comparisons below use cells up to index 7.
    ASSERT_EQ(loaded.size(), 8);

    // A loaded integer column is offered its family.
    ASSERT_NE(grid->itemDelegateForColumn(1), nullptr);
    QWidget *combo = grid->itemDelegateForColumn(1)->createEditor(grid->viewport(), QStyleOptionViewItem(),
                                                                  grid->model()->index(0, 1));
    ASSERT_NE(qobject_cast<QComboBox *>(combo), nullptr);
    EXPECT_EQ(static_cast<QComboBox *>(combo)->count(), 9);
    delete combo;
    chooseType(grid, 0, "BIGINT");
    // BIGINT brings its 19 digits into the precision cell and leaves the character set blank;
    // name, scale, nullability, row 0's remaining cells and the comment stay as loaded.
    EXPECT_EQ(row(0), QStringList({"ID", "BIGINT", loaded[2], "19", loaded[4], loaded[5], "", loaded[7]}));
    chooseType(grid, 0, "DECIMAL");
    const QString scale = loaded[2];
    // DECIMAL has a length of its own, so the type text now shows the 19 left from BIGINT together
    // with the loaded scale.
    EXPECT_EQ(row(0)[1], "DECIMAL(19," + scale + ")");
    choosePrecision(grid, 0, 3, 12);
    // A new precision has to appear twice, in its own cell and inside the type text; if the two
    // differed, the statement would not match the grid.
    EXPECT_EQ(row(0), QStringList({"ID", "DECIMAL(12," + scale + ")", scale, "12", loaded[4], loaded[5], "",
                                   loaded[7]}));
    {
        ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        receives->button("View SQL")->click();
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_TRUE(answerer.seen().at(0).text.contains("alter column \"ID\" alter type to DECIMAL(12," + scale + ")"))
            << answerer.seen().at(0).text.toStdString();
    }

    // An added column: every type, its length with it.
    receives->button("Add Column")->click();
    ASSERT_EQ(grid->model()->rowCount(), 2);
    combo = grid->itemDelegateForColumn(1)->createEditor(grid->viewport(), QStyleOptionViewItem(),
                                                         grid->model()->index(1, 1));
    // An added column holds no data yet, so all 21 types are offered, against 9 for the loaded
    // integer.
    EXPECT_EQ(static_cast<QComboBox *>(combo)->count(), 21);
    delete combo;
    chooseType(grid, 1, "VARCHAR");
    choosePrecision(grid, 1, 3, 30);
    EXPECT_EQ(row(1)[1], "VARCHAR(30)");
    EXPECT_EQ(row(1)[3], "30");
    receives->button("Cancel")->click();
    ASSERT_TRUE(waitFor([&] { return receives->tableModel() && receives->tableModel()->rowCount() == 1; }));
    // Cancel reads the columns again: the added row is gone and the edits to the loaded row are
    // undone as well.
    EXPECT_EQ(row(0), loaded);
}

// ---------------------------------------------------------------- Content and Row Count

TEST_F(Inspect, ContentAndRowCountOfFragmentedTables)
{
    // The two tables are in RAM in different ways: ITEMS with some of its columns, ORDERS with
    // some of its rows. The first shows in the columns of the Content grid, the second in two
    // separate counts.
    open();
    // Vertically fragmented: the columns in RAM at once, numbers sorted as
    // numbers.
    QTabWidget *view = openObject("STOCK", "Tables", "ITEMS");
    ASSERT_NE(view, nullptr);
    show(view, "Content");
    auto *content = tab<ContentTabWidget>(view, "Content");
    // Its image is whole (no status text): the columns in RAM at once.
    EXPECT_EQ(content->status(), nullptr);
    ASSERT_TRUE(waitFor([&] { return content->grid()->model() && content->grid()->model()->rowCount() == 3; }));
    QAbstractItemModel *shownModel = content->grid()->model();
    EXPECT_EQ(shownModel->columnCount(), 2) << "PRICE is not in RAM";
    EXPECT_FALSE(content->grid()->isHidden());
    // The id 10 is chosen for the sort: as text it would come between 1 and 2, as a number it is
    // last.
    runElsewhere("insert into STOCK.ITEMS values (10, 'washer', 0.1)");
    // Asks for the rows again, as the insert went over another connection and the grid knows
    // nothing of it.
    content->updateContents(false);
    ASSERT_TRUE(waitFor([&] { return content->grid()->model()->rowCount() == 4; }));
    content->grid()->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(gridColumn(content->grid()->model(), 0), QStringList({"1", "2", "3", "10"}));
    // A refill keeps the sort, as numbers, and holds no item per row.
    runElsewhere("insert into STOCK.ITEMS values (9, 'nut', 0.2)");
    content->updateContents(false);
    ASSERT_TRUE(waitFor([&] { return content->grid()->model()->rowCount() == 5; }));
    // The new 9 takes its place before 10 without another call to sort, so the order chosen
    // earlier is still in force after the refill.
    EXPECT_EQ(gridColumn(content->grid()->model(), 0), QStringList({"1", "2", "3", "9", "10"}));
    // Rows go straight to the results model; the item that runs the query has no child for each of
    // them.
    EXPECT_EQ(content->shownItem()->childCount(), 0);
    // Removes both added rows, 9 and 10, and leaves the three the table started with.
    runElsewhere("delete from STOCK.ITEMS where ID >= 9");

    // Horizontally fragmented: two counts with their type.
    view = openObject("SALES", "Tables", "ORDERS");
    show(view, "Row Count");
    auto *rowCount = tab<RowCountTabWidget>(view, "Row Count");
    ASSERT_TRUE(waitFor([&] { return rowCount->tableModel() && rowCount->tableModel()->rowCount() == 2; }))
        << (rowCount->checkBox() ? rowCount->checkBox()->text().toStdString() : "no gate");
    EXPECT_EQ(rowCount->tableModel()->headerData(0, Qt::Horizontal).toString(), "Count");
    EXPECT_EQ(rowCount->tableModel()->headerData(1, Qt::Horizontal).toString(), "Type");
    // A union: the server chooses the order.
    QStringList types = gridColumn(rowCount->tableModel(), 1);
    // Sorted here so that the comparison does not depend on the order of the two rows.
    types.sort();
    EXPECT_EQ(types, QStringList({"rows in RAM", "total rows"}));

    // Its image is whole too: all its rows, no question asked.
    show(view, "Content");
    content = tab<ContentTabWidget>(view, "Content");
    EXPECT_EQ(content->status(), nullptr);
    ASSERT_TRUE(waitFor([&] { return content->grid()->model() && content->grid()->model()->rowCount() == 3; }));
}

// A double column's values, which the driver gives in exponent form, show
// as plain numbers in the Content grid and still sort as numbers.
TEST_F(Inspect, ContentShowsDoublesAsPlainNumbers)
{
    open();
    runElsewhere("create table SALES.MEASURES (ID integer, W double precision)");
    runElsewhere("insert into SALES.MEASURES values (1, 0.5), (2, 45), (3, 0.0625)");
    // With an image the Content tab reads its rows when shown; without one it would wait for its
    // check box.
    runElsewhere("create table image SALES.MEASURES");
    // Makes the window read the catalogue again, since table and image were made over another
    // connection.
    window->action(6)->trigger();
    ASSERT_TRUE(waitFor([&] { return root()->hooverCount() == 0; }));
    QTabWidget *view = openObject("SALES", "Tables", "MEASURES");
    ASSERT_NE(view, nullptr);
    show(view, "Content");
    auto *content = tab<ContentTabWidget>(view, "Content");
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(waitFor([&] {
        return content->grid()->model() && content->grid()->model()->rowCount() == 3 &&
               gridColumn(content->grid()->model(), 1).value(0) == "0.5";
    })) << gridColumn(content->grid() ? content->grid()->model() : nullptr, 1).join("|").toStdString();
    content->grid()->sortByColumn(1, Qt::AscendingOrder);
    // Ordered by value. As the driver's exponent texts, 4.5e+001 would come first and 6.25e-002
    // last, the other way round.
    EXPECT_EQ(gridColumn(content->grid()->model(), 1), QStringList({"0.0625", "0.5", "45"}));
    runElsewhere("drop table SALES.MEASURES");
}

// The command column of SYS.OXA_COMMAND is pretty-printed without the user
// asking: with a fresh settings file, and with the file an earlier version
// wrote its default entry into.
TEST_F(Inspect, TheCommandHistorysCommandColumnIsPrettyPrintedByDefault)
{
    // Empty settings stand for having no file at all; the other case holds the entry in the file's
    // own form. Both must lead to the same format.
    const struct {
        const char *name;
        QByteArray settings;
    } cases[] = {{"fresh", QByteArray()},
                 {"earlier version",
                  "<qvconsole><colformat><SYS.OXA_COMMAND.COMMAND>prettyPrintSQL</SYS.OXA_COMMAND.COMMAND>"
                  "</colformat></qvconsole>\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The window is closed before the file is written and opened after it, so the new window
        // starts with these settings.
        shelltest::closeWindow(window);
        if (!c.settings.isEmpty()) {
            QDir().mkpath(QFileInfo(shelltest::settingsFile()).path());
            ASSERT_TRUE(qvctest::writeBytes(shelltest::settingsFile(), c.settings));
        }
        open();
        QTabWidget *view = openObject("SYS", "Tables", "OXA_COMMAND");
        ASSERT_NE(view, nullptr);
        show(view, "Content");
        auto *content = tab<ContentTabWidget>(view, "Content");
        ASSERT_NE(content, nullptr);
        // Not in RAM: the rows come when asked for.
        ASSERT_NE(content->checkBox(), nullptr);
        content->checkBox()->setChecked(true);
        // Waits for the number of columns and not of rows: the check is about the column's
        // delegate, which needs no rows.
        ASSERT_TRUE(waitFor([&] { return content->grid()->model() && content->grid()->model()->columnCount() == 4; }))
            << (content->status() ? content->status()->text().toStdString() : "no status");
        QAbstractItemModel *shown = content->grid()->model();
        ASSERT_EQ(shown->headerData(3, Qt::Horizontal).toString(), "COMMAND");
        QAbstractItemDelegate *delegate = content->grid()->itemDelegateForColumn(3);
        // Checked by class name, so the test does not need the delegate's declaration.
        EXPECT_TRUE(delegate && delegate->inherits("PrettyPrintSQLDelegate"));
        EXPECT_EQ(content->columnFormat(3), "prettyPrintSQL");
        // A neighbouring column has no delegate, so the format belongs to COMMAND and is not set
        // for the whole grid.
        EXPECT_EQ(content->grid()->itemDelegateForColumn(2), nullptr);
    }
}

// ---------------------------------------------------------------- Privileges

TEST_F(Inspect, AUsersPrivilegesGatherByObjectAndARevokeGoesAtTheNextRead)
{
    open();
    Users *users = root()->users();
    ASSERT_NE(users, nullptr);
    User *anna = nullptr;
    // The condition also stores the user it finds, so the pointer is set as soon as the list of
    // users has been read.
    ASSERT_TRUE(waitFor([&] {
        for (DataItem *each : users->childList()) {
            if (each->name() == "ANNA")
                anna = qobject_cast<User *>(each);
        }
        return anna != nullptr;
    }));
    // A bare stand for the tab, which needs an ObjectViewWidget around it; it has no item to show
    // and nothing to refresh.
    struct Holder : ObjectViewWidget
    {
        void refresh() override {}
        DataItem *displayedItem() override { return nullptr; }
    } userView;
    auto *privileges = new UserAllPrivilegesTabWidget(&userView, nullptr, anna->allPrivilegesItem({anna->id()}));
    // Adding the tab makes it a child of the tab widget, which deletes it at the end of the test.
    userView.addTab(privileges, "User Privileges");
    userView.show();
    privileges->updateContents(false);
    // Looks a row up by its key in column 0 and gives the text of column 1. An object without a
    // row gives an empty text, which is how the test sees that a revoke has arrived.
    auto rowFor = [&](const QString &key) {
        DataItem *rows = privileges->displayRows();
        for (int i = 0; i < rows->childCount(); ++i) {
            if (rows->child(i)->valueString(0) == key)
                return rows->child(i)->valueString(1);
        }
        return QString();
    };
    ASSERT_TRUE(waitFor([&] { return !rowFor("Table:SALES.ORDERS").isEmpty(); }))
        << gridColumn(privileges->tableModel(), 0).join(" | ").toStdString();
    // Two grants on one table share a row: the privileges are listed in alphabetical order, each
    // marked if it may be passed on.
    EXPECT_EQ(rowFor("Table:SALES.ORDERS"), "Insert(grant), Select(grant)");

    runElsewhere("revoke select, insert on SALES.ORDERS from ANNA");
    privileges->updateContents(false);
    ASSERT_TRUE(waitFor([&] { return rowFor("Table:SALES.ORDERS").isEmpty(); }));
    // Gathered rows and grid rows must agree in number, so no empty row stays behind for the
    // revoked table.
    EXPECT_EQ(privileges->displayRows()->childCount(), privileges->tableModel()->rowCount());
    // Gives the rights back with the grant option, as the server outlives this test.
    runElsewhere("grant select, insert on SALES.ORDERS to ANNA with grant option");
}

} // namespace
