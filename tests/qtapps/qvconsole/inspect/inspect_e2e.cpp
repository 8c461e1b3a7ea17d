// The table and view inspectors in a connected main window against
// qvtestserver with the console's catalogue; objects are opened by double
// clicks in the object tree and the server's statement log tells what each
// tab asked and when.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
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
#include "qtapps/qvconsole/inspect/qvc_tableview.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
#include "qtapps/qvconsole/meta/statement_log.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace {

using qvctest::ModalAnswerer;

QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/inspect-statements.log");
}

using treesteps::expandEntry;
using treesteps::pause;
using treesteps::waitFor;

QStringList gridColumn(QAbstractItemModel *model, int column)
{
    QStringList texts;
    for (int r = 0; model && r < model->rowCount(); ++r)
        texts << model->index(r, column).data().toString();
    return texts;
}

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
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i) {
        texts << item->child(i)->text(0);
        texts << treeTexts(item->child(i));
    }
    return texts;
}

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

class Inspect : public qvctest::ServerTest
{
protected:
    static void SetUpTestSuite()
    {
        QFile::remove(logPath());
        startServer({"--fixture", QV_FIXTURES "/console/catalogue.sql", "--log-statements", logPath().toStdString()});
    }

    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override
    {
        ServerTest::SetUp();
        log.path = logPath();
        log.setMark();
    }

    void TearDown() override { treesteps::closeWindow(window); }

    void open(const std::function<void(Configuration *)> &preset = {})
    {
        window = shelltest::makeWindow(preset);
        window->resize(1200, 800);
        window->show();
        window->openConnection(dataSource(), "sys", "sys");
        ASSERT_NE(window->currentDatabase(), nullptr);
        dbView = window->databaseView();
        ASSERT_TRUE(waitFor([&] { return window->currentDatabase()->metadata()->hooverCount() == 0; }));
    }

    DataItemTree *tree() const { return dbView->objectTree(dbView->currentDatabase()); }
    Metadata *root() const { return window->currentDatabase()->metadata(); }

    QTreeWidgetItem *expand(QTreeWidgetItem *parent, const QString &text) { return expandEntry(parent, text); }

    // Double-clicks schema.name in its folder ("Tables" or "Views") and
    // returns the object view the database view then shows.
    QTabWidget *openObject(const QString &schema, const QString &folder, const QString &name)
    {
        QTreeWidgetItem *schemas = expand(tree()->topLevelItem(0), "Schemas");
        QTreeWidgetItem *schemaEntry = schemas ? expand(schemas, schema) : nullptr;
        QTreeWidgetItem *folderEntry = schemaEntry ? expand(schemaEntry, folder) : nullptr;
        QTreeWidgetItem *entry = folderEntry ? expand(folderEntry, name) : nullptr;
        if (!entry)
            return nullptr;
        tree()->setCurrentItem(entry);
        emit tree()->doubleClicked(tree()->indexFromItem(entry));
        return shown();
    }

    QTabWidget *shown() const { return qobject_cast<QTabWidget *>(dbView->objectViewStack()->currentWidget()); }

    template <typename Tab>
    Tab *tab(QTabWidget *view, const QString &title)
    {
        for (int i = 0; i < view->count(); ++i) {
            if (view->tabText(i) == title)
                return qobject_cast<Tab *>(view->widget(i));
        }
        return nullptr;
    }

    void show(QTabWidget *view, const QString &title)
    {
        for (int i = 0; i < view->count(); ++i) {
            if (view->tabText(i) == title)
                view->setCurrentIndex(i);
        }
    }

    void runElsewhere(const QString &sql) { treesteps::runElsewhere(dataSource(), sql); }

    QStringList messages() const
    {
        QStringList texts;
        DataItem *item = QvApplication::instance()->messagesItem();
        for (int i = 0; item && i < item->childCount(); ++i)
            texts << item->child(i)->text();
        return texts;
    }

    QString actionsLog() const
    {
        QTabWidget *tabs = window->logTabWidget();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == "Actions")
                return static_cast<QPlainTextEdit *>(tabs->widget(i))->toPlainText();
        }
        return {};
    }

    MainWindow *window = nullptr;
    DatabaseView *dbView = nullptr;
    metatest::StatementLog log;
};

// ---------------------------------------------------------------- view inspector

struct LazyTab
{
    const char *title;
    const char *setting;
    const char *statement; // a piece of what the tab asks
};

TEST_F(Inspect, AViewsTabsQueryWhenFirstShownAndOnRefreshOnlyWithTheirSetting)
{
    open();
    log.setMark();
    QTabWidget *view = openObject("SALES", "Views", "NORTH_CUSTOMERS");
    ASSERT_NE(qobject_cast<ViewObjectView *>(view), nullptr);
    EXPECT_EQ(tabTexts(view), QStringList({"Info", "Columns", "Content", "Row Count", "Privileges", "Dependencies",
                                           "Create Text"}));
    ASSERT_TRUE(waitFor([&] { return !log.matching("from sys.oxa_view where table_id=").isEmpty(); }));
    pause(300);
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
        pause(200);
        log.setMark();
        static_cast<ViewObjectView *>(view)->refresh();
        pause(400);
        EXPECT_EQ(log.matching(each.statement), QStringList()) << each.title << " refreshed with its setting off";
        settings->setBool(each.setting, true);
        static_cast<ViewObjectView *>(view)->refresh();
        EXPECT_TRUE(waitFor([&] { return !log.matching(each.statement).isEmpty(); })) << each.title;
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
    pause(300);
    EXPECT_EQ(log.matching("NORTH_CUSTOMERS\" at now"), QStringList());
    content->checkBox()->setChecked(true);
    EXPECT_FALSE(content->grid()->isHidden());
    ASSERT_TRUE(waitFor([&] { return !log.matching("NORTH_CUSTOMERS\" at now").isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return content->grid()->model() && content->grid()->model()->rowCount() > 0; }));

    // The Row Count tab of a view shows the note but never hides its grid.
    auto *rowCount = tab<RowCountTabWidget>(view, "Row Count");
    ASSERT_NE(rowCount, nullptr);
    ASSERT_NE(rowCount->checkBox(), nullptr);
    EXPECT_EQ(rowCount->checkBox()->text(), "get row count");
    EXPECT_FALSE(rowCount->grid()->isHidden());
}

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

TEST_F(Inspect, DependenciesMarkTheCircleAndADoubleClickOpensADependent)
{
    open();
    QTabWidget *view = openObject("STOCK", "Views", "V1");
    ASSERT_NE(view, nullptr);
    show(view, "Dependencies");
    auto *dependencies = tab<DepenenciesTabWidget>(view, "Dependencies");
    ASSERT_NE(dependencies, nullptr);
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
    emit dependencies->dependents()->doubleClicked(dependencies->dependents()->indexFromItem(dependent));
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
    pause(200);
    EXPECT_FALSE(info->saveChangesButton()->isEnabled());
    info->commentEditor()->clear();
    QTest::keyClicks(info->commentEditor(), "north's \"best\"");
    EXPECT_TRUE(info->saveChangesButton()->isEnabled());
    log.setMark();
    info->saveChangesButton()->click();
    ASSERT_TRUE(waitFor([&] { return !log.matching("set comment to").isEmpty(); }));
    EXPECT_EQ(log.matching("set comment to"),
              QStringList("alter view \"SALES\".\"NORTH_CUSTOMERS\" set comment to 'north''s \"best\"'"));
    ASSERT_TRUE(waitFor([&] { return actionsLog().contains("set comment to"); })) << actionsLog().toStdString();
    EXPECT_FALSE(info->saveChangesButton()->isEnabled());

    // Read back by the comment query, the text is as typed.
    info->commentEditor()->clear();
    info->commentQuery()->requestUpdate();
    ASSERT_TRUE(waitFor([&] { return info->commentEditor()->toPlainText() == "north's \"best\""; }))
        << info->commentEditor()->toPlainText().toStdString();
}

TEST_F(Inspect, AViewDroppedMeanwhileIsReportedAndAFailedCheckOnlyShowsItsError)
{
    open();
    runElsewhere("create view SALES.PASSING AS SELECT ID FROM SALES.CUSTOMERS");
    dbView->objectTreeUpdate();
    QTreeWidgetItem *schemas = expand(tree()->topLevelItem(0), "Schemas");
    QTreeWidgetItem *views = expand(expand(schemas, "SALES"), "Views");
    ASSERT_NE(expand(views, "PASSING"), nullptr);

    // A failed check: its error, and nothing else.
    QTabWidget *view = openObject("SALES", "Views", "NORTH_CUSTOMERS");
    auto *info = tab<InfoTabWidget>(view, "Info");
    ASSERT_TRUE(waitFor([&] { return !log.matching("from sys.oxa_view where table_id=").isEmpty(); }));
    pause(300);
    {
        ModalAnswerer quiet;
        quiet.press(QMessageBox::Ok);
        info->existenceQuery()->setSql("select * from sys.oxa_no_such_table where table_id=1");
        info->existenceQuery()->requestUpdate();
        ASSERT_TRUE(waitFor([&] { return messages().contains("Error Updating checkExistence"); }))
            << messages().join(", ").toStdString();
        pause(300);
        EXPECT_EQ(quiet.seen().size(), 0);
        EXPECT_EQ(shown(), view);
    }

    // A dropped one: the warning, then the schema is read again and the
    // view, gone, is no longer shown.
    QTabWidget *passing = openObject("SALES", "Views", "PASSING");
    ASSERT_NE(passing, nullptr);
    auto *passingInfo = tab<InfoTabWidget>(passing, "Info");
    ASSERT_TRUE(waitFor([&] { return passingInfo->existenceQuery()->childCount() > 0; }));
    runElsewhere("drop view SALES.PASSING");
    ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    passingInfo->updateContents(false);
    ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 1; }));
    EXPECT_EQ(answerer.seen().at(0).title, "View recreated");
    EXPECT_EQ(answerer.seen().at(0).text,
              "The view object seems to have been dropped and recreated, reloading schema to get current information");
    EXPECT_TRUE(waitFor([&] { return findEntry(views, "PASSING") == nullptr; }));
    EXPECT_TRUE(waitFor([&] { return dbView->displayedItem() == nullptr; }));
}

// ---------------------------------------------------------------- Columns

TEST_F(Inspect, ATablesColumnsShowNullabilityDefaultsAndTheEditingMode)
{
    open();
    QTabWidget *view = openObject("SALES", "Tables", "ORDERS");
    ASSERT_NE(qobject_cast<TableView *>(view), nullptr);
    EXPECT_EQ(tabTexts(view), QStringList({"Info", "Columns", "Content", "Row Count", "Privileges", "Dependencies",
                                           "Create Text"}));
    show(view, "Columns");
    auto *columns = tab<ColumnsTabWidget>(view, "Columns");
    ASSERT_NE(columns, nullptr);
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
    pause(500);
    EXPECT_TRUE(columns->button("Delete Column")->isHidden());
    QAbstractItemDelegate *typeEditor = columns->grid()->itemDelegateForColumn(1);
    ASSERT_NE(typeEditor, nullptr);
    QWidget *combo = typeEditor->createEditor(columns->grid()->viewport(), QStyleOptionViewItem(),
                                              columns->grid()->model()->index(0, 1));
    ASSERT_NE(qobject_cast<QComboBox *>(combo), nullptr);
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

    columns->button("Add Column")->click();
    EXPECT_EQ(gridColumn(columns->tableModel(), 0), QStringList({"A", "B", "newColumn"}));
    EXPECT_EQ(columns->tableModel()->index(2, 5).data().toString(), "unknown");
    EXPECT_FALSE(columns->button("Cancel")->isHidden());
    columns->button("Cancel")->click();
    EXPECT_FALSE(columns->editCheck()->isChecked());
    ASSERT_TRUE(waitFor([&] { return columns->tableModel() && columns->tableModel()->rowCount() == 2; }));
    runElsewhere("drop table SALES.EMPTY_ONE");
}

// ---------------------------------------------------------------- Content and Row Count

TEST_F(Inspect, ContentAndRowCountOfFragmentedTables)
{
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
    runElsewhere("insert into STOCK.ITEMS values (10, 'washer', 0.1)");
    content->updateContents(false);
    ASSERT_TRUE(waitFor([&] { return content->grid()->model()->rowCount() == 4; }));
    content->grid()->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(gridColumn(content->grid()->model(), 0), QStringList({"1", "2", "3", "10"}));
    // A refill keeps the sort, as numbers, and holds no item per row.
    runElsewhere("insert into STOCK.ITEMS values (9, 'nut', 0.2)");
    content->updateContents(false);
    ASSERT_TRUE(waitFor([&] { return content->grid()->model()->rowCount() == 5; }));
    EXPECT_EQ(gridColumn(content->grid()->model(), 0), QStringList({"1", "2", "3", "9", "10"}));
    EXPECT_EQ(content->shownItem()->childCount(), 0);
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
    types.sort();
    EXPECT_EQ(types, QStringList({"rows in RAM", "total rows"}));

    // Its image is whole too: all its rows, no question asked.
    show(view, "Content");
    content = tab<ContentTabWidget>(view, "Content");
    EXPECT_EQ(content->status(), nullptr);
    ASSERT_TRUE(waitFor([&] { return content->grid()->model() && content->grid()->model()->rowCount() == 3; }));
}

// ---------------------------------------------------------------- Privileges

TEST_F(Inspect, AUsersPrivilegesGatherByObjectAndARevokeGoesAtTheNextRead)
{
    open();
    Users *users = root()->users();
    ASSERT_NE(users, nullptr);
    User *anna = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (DataItem *each : users->childList()) {
            if (each->name() == "ANNA")
                anna = qobject_cast<User *>(each);
        }
        return anna != nullptr;
    }));
    struct Holder : ObjectViewWidget
    {
        void refresh() override {}
        DataItem *displayedItem() override { return nullptr; }
    } userView;
    auto *privileges = new UserAllPrivilegesTabWidget(&userView, nullptr, anna->allPrivilegesItem({anna->id()}));
    userView.addTab(privileges, "User Privileges");
    userView.show();
    privileges->updateContents(false);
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
    EXPECT_EQ(rowFor("Table:SALES.ORDERS"), "Insert(grant), Select(grant)");

    runElsewhere("revoke select, insert on SALES.ORDERS from ANNA");
    privileges->updateContents(false);
    ASSERT_TRUE(waitFor([&] { return rowFor("Table:SALES.ORDERS").isEmpty(); }));
    EXPECT_EQ(privileges->displayRows()->childCount(), privileges->tableModel()->rowCount());
    runElsewhere("grant select, insert on SALES.ORDERS to ANNA with grant option");
}

} // namespace
