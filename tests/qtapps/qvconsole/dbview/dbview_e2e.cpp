// The database view in a connected main window, against qvtestserver with
// the console's catalogue and the server's statement log as the oracle:
// the object trees of two connections, their staged and periodic refresh,
// object views with their history and docking, the SQL tabs, the query plan
// reports and the macros' applicability probes. A test object view
// registered for tables stands in for the table inspector, except where a
// test needs the inspector itself.
#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

#include <functional>

#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/dbview/object_tree_steps.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/inspect/qvc_inspect.h"
#include "qtapps/qvconsole/inspect/qvc_tableview.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/meta/job_sink.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/statement_log.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/widgets/qvc_dataitemsmimedata.h"
#include "qtapps/qvconsole/widgets/qvc_extendedwidgets.h"

namespace {

QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/dbview-statements.log");
}

using treesteps::waitFor;

// The stand-in for the table inspector: three tabs, the first naming the
// table.
QWidget *testTableView(DataItem *object, Metadata *, DataItemTree *, DatabaseView *, bool)
{
    auto *view = new QTabWidget;
    view->setObjectName(QStringLiteral("testtableview"));
    view->addTab(new QLabel(object->text()), QStringLiteral("Columns"));
    view->addTab(new QLabel(QStringLiteral("indexes of ") + object->text()), QStringLiteral("Indexes"));
    view->addTab(new QLabel(QStringLiteral("data of ") + object->text()), QStringLiteral("Data"));
    return view;
}

QString shownTable(DatabaseView *view)
{
    auto *tabs = qobject_cast<QTabWidget *>(view->objectViewStack()->currentWidget());
    return tabs ? static_cast<QLabel *>(tabs->widget(0))->text() : QString();
}

// The session that the server's log shows running the statement, or -1.
int sessionRunning(const QString &sql)
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("^(\\d+): .*") + QRegularExpression::escape(sql),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch found = line.match(QString::fromUtf8(file.readAll()));
    return found.hasMatch() ? found.captured(1).toInt() : -1;
}

// The table inspector itself in place of the stand-in, while it lives.
struct TableInspector {
    TableInspector() { registerInspectorViews(); }
    ~TableInspector() { DatabaseView::registerObjectView(QStringLiteral("table"), testTableView); }
};

class DbView : public qvctest::ServerTest
{
protected:
    static void SetUpTestSuite()
    {
        QFile::remove(logPath());
        startServer({"--fixture", QV_FIXTURES "/console/catalogue.sql", "--user", "fred:fred-pw", "--log-statements",
                     logPath().toStdString()});
        DatabaseView::registerObjectView(QStringLiteral("table"), testTableView);
    }

    static void TearDownTestSuite()
    {
        DatabaseView::unregisterObjectView(QStringLiteral("table"));
        stopServer();
    }

    void SetUp() override
    {
        ServerTest::SetUp();
        log.path = logPath();
        log.setMark();
    }

    void TearDown() override { treesteps::closeWindow(window); }

    void open(const std::function<void(Configuration *)> &preset = {}, const QString &user = "sys",
              const QString &password = "sys")
    {
        if (!window) {
            window = shelltest::makeWindow(preset);
            window->resize(1200, 800);
            window->show();
        }
        window->openConnection(dataSource(), user, password);
        ASSERT_NE(window->currentDatabase(), nullptr);
        view = window->databaseView();
        // The staged refresh of the new connection settles.
        ASSERT_TRUE(waitFor([&] { return window->currentDatabase()->metadata()->hooverCount() == 0; }));
    }

    DataItemTree *tree() const { return view->objectTree(view->currentDatabase()); }

    // The entry with that text among the entry's children, expanded and
    // built (waiting for the children to arrive).
    QTreeWidgetItem *expand(QTreeWidgetItem *parent, const QString &text)
    {
        return treesteps::expandEntry(parent, text);
    }

    QTreeWidgetItem *salesEntry()
    {
        QTreeWidgetItem *schemas = expand(tree()->topLevelItem(0), "Schemas");
        return schemas ? expand(schemas, "SALES") : nullptr;
    }

    static QStringList visibleChildren(QTreeWidgetItem *entry)
    {
        QStringList texts;
        for (int i = 0; i < entry->childCount(); ++i) {
            if (!entry->child(i)->isHidden())
                texts << entry->child(i)->text(0);
        }
        return texts;
    }

    static QStringList childTexts(QTreeWidgetItem *entry)
    {
        QStringList texts;
        for (int i = 0; i < entry->childCount(); ++i)
            texts << entry->child(i)->text(0);
        return texts;
    }

    // Runs sql on a connection of its own, to the end.
    void runElsewhere(const QString &sql) { treesteps::runElsewhere(dataSource(), sql); }

    // Waits until the connection's worker has answered all it was asked,
    // and all that those answers asked in turn: a barrier statement runs
    // after everything queued before it, and its answer is handled after
    // theirs.
    void settle()
    {
        const QString barrier = QStringLiteral("select 1 from SYS.OXA_SYSTEM at now");
        auto others = [&] { return log.since().size() - log.since().count(barrier); };
        for (qsizetype before = -1; before != others();) {
            before = others();
            JobSink sink;
            ASSERT_NE(window->currentDatabase()->runQuery(barrier, &sink, 1, nullptr, -1), nullptr);
            ASSERT_TRUE(waitFor([&] { return sink.done; }));
        }
    }

    void doubleClick(QTreeWidgetItem *entry)
    {
        tree()->setCurrentItem(entry);
        emit tree()->doubleClicked(tree()->indexFromItem(entry));
    }

    MainWindow *window = nullptr;
    DatabaseView *view = nullptr;
    metatest::StatementLog log;
};

// ---------------------------------------------------------------- trees

TEST_F(DbView, TwoConnectionsGiveTwoTreeTabsNamedBySourceAndUser)
{
    open([](Configuration *configuration) {
        configuration->setBool("options/generaloptions/allowmanyservers", true);
    });
    open({}, "fred", "fred-pw");
    QTabWidget *tabs = view->serverTabWidget();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0).toLower(), "qvtest/sys");
    EXPECT_EQ(tabs->tabText(1).toLower(), "qvtest/fred");
    EXPECT_EQ(view->systemsDock()->objectName(), "objectdock");
    EXPECT_EQ(view->systemsDock()->widget(), tabs);
    // The current connection follows the tab.
    tabs->setCurrentIndex(0);
    EXPECT_EQ(view->currentDatabase(), window->databases()->at(0));
    EXPECT_TRUE(window->windowTitle().contains(" as ")) << window->windowTitle().toStdString();
    EXPECT_TRUE(view->isTabEnabled(0));
    EXPECT_EQ(view->tabText(0), "Object View");
    EXPECT_EQ(view->tabText(1), "SQL View");
}

TEST_F(DbView, ExpandingASchemaBuildsItsFoldersAndTablesComeAndGoAtTheirIndices)
{
    open();
    QTreeWidgetItem *sales = salesEntry();
    ASSERT_NE(sales, nullptr);
    ASSERT_TRUE(waitFor([&] { return visibleChildren(sales).contains("Tables"); }));
    // Only folders are shown under the schema.
    for (const QString &text : visibleChildren(sales))
        EXPECT_TRUE(text == "Tables" || text == "Views" || text == "Temp Tables" || text.contains("Script") ||
                    text.contains("Privileges"))
            << text.toStdString();
    QTreeWidgetItem *tables = expand(sales, "Tables");
    ASSERT_NE(tables, nullptr);
    ASSERT_TRUE(waitFor([&] { return childTexts(tables).contains("ORDERS"); }));
    const QStringList before = childTexts(tables);

    // A table made elsewhere appears at its place after a refresh (the pass
    // over the expanded folders), and in the never expanded folder of STOCK
    // when that is first opened.
    QTreeWidgetItem *stock = expand(sales->parent(), "STOCK");
    ASSERT_NE(stock, nullptr);
    runElsewhere("create table SALES.BETA (X INTEGER)");
    runElsewhere("create table STOCK.BETA (X INTEGER)");
    view->objectTreeUpdate();
    ASSERT_TRUE(waitFor([&] { return childTexts(tables).contains("BETA"); })) << childTexts(tables).join(",").toStdString();
    QStringList expected = before;
    expected.append("BETA");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(childTexts(tables), expected);
    QTreeWidgetItem *stockTables = expand(stock, "Tables");
    ASSERT_NE(stockTables, nullptr);
    ASSERT_TRUE(waitFor([&] { return childTexts(stockTables).contains("BETA"); })) << childTexts(stockTables).join(",").toStdString();

    runElsewhere("drop table SALES.BETA");
    runElsewhere("drop table STOCK.BETA");
    stockTables->setExpanded(false);
    view->objectTreeUpdate();
    ASSERT_TRUE(waitFor([&] { return !childTexts(tables).contains("BETA"); }));
    EXPECT_EQ(childTexts(tables), before);
    stockTables->setExpanded(true);
    ASSERT_TRUE(waitFor([&] { return !childTexts(stockTables).contains("BETA"); }));
}

TEST_F(DbView, GroupingTablesAndViewsHidesTheFoldersOnTheNextExpansion)
{
    open();
    QTreeWidgetItem *sales = salesEntry();
    ASSERT_NE(sales, nullptr);
    ASSERT_TRUE(waitFor([&] { return visibleChildren(sales).contains("Tables"); }));
    EXPECT_FALSE(visibleChildren(sales).contains("ORDERS"));
    QvApplication::current()->configuration()->setBool("options/generaloptions/objecttree@grouptablesandviews", true);
    emit QvApplication::current()->configuration()->configChanged();
    sales->setExpanded(false);
    sales->setExpanded(true);
    ASSERT_TRUE(waitFor([&] { return visibleChildren(sales).contains("ORDERS"); }))
        << visibleChildren(sales).join(",").toStdString();
    EXPECT_FALSE(visibleChildren(sales).contains("Tables"));
    EXPECT_FALSE(visibleChildren(sales).contains("Views"));
}

TEST_F(DbView, DraggingTwoTablesIntoALineEditGivesTheirTextsJoined)
{
    open();
    QTreeWidgetItem *tables = expand(salesEntry(), "Tables");
    ASSERT_NE(tables, nullptr);
    ASSERT_TRUE(waitFor([&] { return childTexts(tables).contains("ORDERS"); }));
    const int orders = childTexts(tables).indexOf("ORDERS");
    const int customers = childTexts(tables).indexOf("CUSTOMERS");
    tree()->clearSelection();
    tables->child(customers)->setSelected(true);
    tables->child(orders)->setSelected(true);
    QString picture;
    DataItemsMimeData *data = tree()->makeDragData(&picture);
    EXPECT_EQ(data->dataItems().size(), 2);
    QLineEdit edit;
    edit.show();
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &enter);
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &drop);
    EXPECT_EQ(edit.text(), "CUSTOMERS, ORDERS");
    EXPECT_EQ(picture, "CUSTOMERS\nORDERS");
    delete data;
}

// ---------------------------------------------------------------- refresh

TEST_F(DbView, AStagedRefreshQueriesOneCollectionPerStageInOrder)
{
    open();
    // What the opening's own refresh still had queued runs before the mark.
    settle();
    log.setMark();
    log.session = -1;
    window->action(7)->trigger();
    // The count is back to zero once the last stage has been sent; the
    // connection's worker runs what it was sent in turn, so every stage is
    // in the log once a statement sent after them has come back.
    ASSERT_TRUE(waitFor([&] { return window->currentDatabase()->metadata()->hooverCount() == 0; }));
    settle();
    // Which system table each stage reads first: the order of the stages.
    const QStringList order{"OXA_SCHEMA", "OXA_USER", "OXA_DOMAIN", "OXA_QUEUE", "OXA_CURSESSIONS", "OXA_SEC_CLASS"};
    QStringList seen;
    for (const QString &statement : log.since()) {
        for (const QString &table : order) {
            if (statement.contains(table, Qt::CaseInsensitive) && !seen.contains(table))
                seen << table;
        }
    }
    QStringList inOrder;
    for (const QString &table : order) {
        if (seen.contains(table))
            inOrder << table;
    }
    EXPECT_EQ(seen, inOrder) << log.since().join("\n").toStdString();
    EXPECT_GE(seen.size(), 4) << log.since().join("\n").toStdString();
}

// The metadata's count of background loads is what a schema's own refresh
// waits for. A staged refresh, armed twice before its end, holds one count
// until its last stage: the loads its last stages start were sent after
// every stage, so once the count is back to zero every stage has run.
// Updates that come after the last stage (a load's follow-up queries) must
// not give back a count that a running load or a new refresh holds.
TEST_F(DbView, ARefreshHoldsItsCountUntilItsLastStageHasRun)
{
    open();
    settle();
    Metadata *root = window->currentDatabase()->metadata();
    for (int round = 0; round < 2; ++round) {
        log.setMark();
        window->action(7)->trigger();
        window->action(7)->trigger();
        EXPECT_GT(root->hooverCount(), 0);
        ASSERT_TRUE(waitFor([&] { return root->hooverCount() == 0; }));
        const QStringList ran = log.since();
        for (const char *table : {"OXA_SCHEMA", "OXA_USER", "OXA_QUEUES", "OXA_CURSESSIONS", "OXA_SEC_CLASS",
                                  "OXA_FRAGMENTING_PREDS"})
            EXPECT_FALSE(ran.filter(table, Qt::CaseInsensitive).isEmpty())
                << "round " << round << ": " << table << " not yet run\n"
                << ran.join("\n").toStdString();
        settle();
        EXPECT_EQ(root->hooverCount(), 0);
    }
}

TEST_F(DbView, APeriodOfNoSecondsPassesOnceASecondButNeverWhileTheConnectionIsBusy)
{
    open([](Configuration *configuration) {
        configuration->setBool("options/generaloptions/metadataupdate@updates", true);
        configuration->setInt("options/generaloptions/metadataupdate@period", 0);
    });
    ASSERT_NE(view->metadataTimer(), nullptr);
    EXPECT_EQ(view->metadataTimer()->interval(), 1000);
    EXPECT_FALSE(window->action(7)->isEnabled());
    EXPECT_TRUE(window->action(6)->isEnabled());
    // An expanded "Schemas" folder is what the pass reads again.
    ASSERT_NE(expand(tree()->topLevelItem(0), "Schemas"), nullptr);
    auto passes = [&] {
        int count = 0;
        for (const QString &statement : log.since())
            count += statement.contains("OXA_SCHEMA", Qt::CaseInsensitive) ? 1 : 0;
        return count;
    };
    // Passes come one after another while the connection idles.
    log.setMark();
    EXPECT_TRUE(waitFor([&] { return passes() >= 2; })) << log.since().join("\n").toStdString();

    // A query that runs until it is aborted keeps the connection busy.
    Database *database = window->currentDatabase();
    // The schema load asks once, on the window's thread and on this
    // connection, whether comments can be read; a load whose rows arrive
    // behind the long query would wait for it there. Asked now, the answer
    // is kept.
    database->hasCommentTable();
    JobSink sink;
    const QString longQuery = QStringLiteral("select qv_sleep(600000)");
    log.setMark();
    ASSERT_NE(database->runQuery(longQuery, &sink, 1, nullptr, -1), nullptr);
    int session = -1;
    ASSERT_TRUE(waitFor([&] {
        session = sessionRunning(longQuery);
        return session >= 0;
    }));
    // Whatever pass was sent before the query is behind it: the timer's
    // beats from now on find the connection busy.
    log.setMark();
    QSignalSpy beats(view->metadataTimer(), &QTimer::timeout);
    EXPECT_TRUE(waitFor([&] { return beats.count() >= 3; }));
    EXPECT_EQ(passes(), 0) << log.since().join("\n").toStdString();
    EXPECT_FALSE(sink.done);
    runElsewhere(QStringLiteral("update SYS.OXA_CURSESSIONS set ABORT=1 where SESSION=%1").arg(session));
    ASSERT_TRUE(waitFor([&] { return sink.done; }));
    // Idle again, the passes come back.
    ASSERT_TRUE(waitFor([&] { return passes() > 0; }));
}

// ---------------------------------------------------------------- views

TEST_F(DbView, DoubleClickedTablesOpenTheirViewsAndTheHistoryStepsThroughThem)
{
    open();
    QTreeWidgetItem *sales = salesEntry();
    QTreeWidgetItem *stock = expand(sales->parent(), "STOCK");
    QTreeWidgetItem *salesTables = expand(sales, "Tables");
    QTreeWidgetItem *stockTables = expand(stock, "Tables");
    ASSERT_TRUE(waitFor([&] { return salesTables->childCount() >= 3 && stockTables->childCount() >= 3; }));
    QStringList opened;
    for (QTreeWidgetItem *folder : {salesTables, stockTables}) {
        for (int i = 0; i < 3; ++i) {
            doubleClick(folder->child(i));
            opened << folder->child(i)->text(0);
            EXPECT_EQ(shownTable(view), opened.last());
            EXPECT_EQ(view->currentWidget(), view->objectViewStack());
        }
    }
    ASSERT_EQ(view->history()->count(), 6);
    auto states = [&] {
        QString text;
        for (int id : {34, 35, 36, 37})
            text += window->action(id)->isEnabled() ? "1" : "0";
        return text;
    };
    window->updateActions();
    EXPECT_EQ(states(), "1100");
    window->action(35)->trigger();
    EXPECT_EQ(shownTable(view), opened.at(4));
    EXPECT_EQ(states(), "1111");
    window->action(34)->trigger();
    EXPECT_EQ(shownTable(view), opened.at(0));
    EXPECT_EQ(states(), "0011");
    window->action(37)->trigger();
    EXPECT_EQ(shownTable(view), opened.at(5));
    EXPECT_EQ(states(), "1100");
    // The tab last shown comes back with the entry.
    static_cast<QTabWidget *>(view->objectViewStack()->currentWidget())->setCurrentIndex(2);
    window->action(35)->trigger();
    window->action(36)->trigger();
    EXPECT_EQ(static_cast<QTabWidget *>(view->objectViewStack()->currentWidget())->currentIndex(), 2);
    // Closing the connection forgets its entries.
    Database *database = window->currentDatabase();
    view->removeDatabase(database);
    EXPECT_EQ(view->history()->count(), 0);
    EXPECT_EQ(view->objectViewStack()->count(), 0);
    EXPECT_EQ(view->systemsDock(), nullptr);
    EXPECT_EQ(states(), "0000");
    view->addDatabase(database);
}

TEST_F(DbView, FindsTablesAndViewsByQualifiedOrSchemaRelativeName)
{
    open();
    QTreeWidgetItem *sales = salesEntry();
    ASSERT_TRUE(waitFor([&] { return view->findTableOrView("SALES.ORDERS", -1) != nullptr; }));
    ASSERT_NE(expand(sales, "Views"), nullptr);
    DataItem *orders = view->findTableOrView("SALES.ORDERS", -1);
    ASSERT_TRUE(waitFor([&] { return view->findTableOrView("SALES.NORTH_CUSTOMERS", -1) != nullptr; }));
    const int salesId = orders->property("schemaId").toInt();
    const struct {
        const char *name;
        int schema;
        const char *found; // object name of what is found, or ""
    } cases[] = {
        {"SALES.ORDERS", -1, "table"},   {"ORDERS", salesId, "table"},
        {"sales.orders.", -1, ""},       {"SALES.ORDERS.", -1, ""},
        {"SALES.", -1, ""},              {"A.B.C", -1, ""},
        {"NORTH_CUSTOMERS", salesId, "view"}, {"SALES.NORTH_CUSTOMERS", -1, "view"},
        {"sales.orders", -1, ""},        {"ORDERS", -12345, ""},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        DataItem *found = view->findTableOrView(each.name, each.schema);
        EXPECT_EQ(found ? found->objectName() : QString(), QString(each.found));
    }
}

TEST_F(DbView, ATableDroppedAndMadeAgainWhileShownShowsTheNewItem)
{
    TableInspector inspector;
    open();
    QTreeWidgetItem *tables = expand(salesEntry(), "Tables");
    ASSERT_TRUE(waitFor([&] { return childTexts(tables).contains("ARCHIVE"); }));
    // What opening the folders asked for is in, so that nothing reads the
    // tables again behind the test's back.
    settle();
    auto archive = [&] {
        return static_cast<DataItemTreeItem *>(tables->child(childTexts(tables).indexOf("ARCHIVE")));
    };
    const int oldId = archive()->dataItem()->id();
    runElsewhere("drop table SALES.ARCHIVE");
    runElsewhere("create table SALES.ARCHIVE (ID integer, DATA varchar(200))");

    // The tree still holds the old table. Opening it finds it gone: the
    // warning, and the schema read again. The reload may end while the
    // warning is open (a user reading it): the box is answered only once
    // the new table is shown in place of the old one.
    auto newTableShown = [&] {
        DataItem *shown = view->displayedItem();
        return shown && shown->id() != oldId && shown->name() == "ARCHIVE";
    };
    qvctest::ModalAnswerer answerer;
    answerer.act([&](QWidget *box) {
        waitFor(newTableShown);
        static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
    });
    ASSERT_EQ(archive()->dataItem()->id(), oldId);
    doubleClick(archive());
    ASSERT_TRUE(waitFor([&] { return answerer.pending() == 0 && !QApplication::activeModalWidget(); }));
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Table recreated");
    EXPECT_EQ(answerer.seen()[0].text,
              "The table object seems to have been dropped and recreated, reloading schema to get current information");
    EXPECT_EQ(answerer.seen()[0].buttons, QStringList({"OK"}));
    // The new table's inspector at its Info tab, which finds it there; once
    // all the reload asked is answered, no second warning came.
    auto shownInfo = [&]() -> InfoTabWidget * {
        auto *inspectorView = qobject_cast<TableView *>(view->objectViewStack()->currentWidget());
        return newTableShown() && inspectorView && inspectorView->currentIndex() == 0
                   ? qobject_cast<InfoTabWidget *>(inspectorView->widget(0))
                   : nullptr;
    };
    ASSERT_TRUE(waitFor([&] {
        InfoTabWidget *info = shownInfo();
        QueriedItem *check = info ? info->existenceQuery() : nullptr;
        return info && (!check || check->childCount() > 0);
    }));
    settle();
    EXPECT_NE(shownInfo(), nullptr);
    EXPECT_EQ(answerer.seen().size(), 1);

    // Dropped for good: the page empties.
    runElsewhere("drop table SALES.ARCHIVE");
    view->objectTreeUpdate();
    ASSERT_TRUE(waitFor([&] { return view->objectViewStack()->count() == 0; }));
    runElsewhere("create table SALES.ARCHIVE (ID INTEGER, DATA VARCHAR(200))");
}

TEST_F(DbView, ATableShownIsShownAgainWhenItsNewItemComesLate)
{
    open();
    QTreeWidgetItem *tables = expand(salesEntry(), "Tables");
    ASSERT_TRUE(waitFor([&] { return childTexts(tables).contains("ARCHIVE"); }));
    doubleClick(tables->child(childTexts(tables).indexOf("ARCHIVE")));
    QPointer<DataItem> old = view->displayedItem();
    ASSERT_NE(old, nullptr);
    Tables *collection = nullptr;
    for (int i = 0; i < old->parentCount(); ++i) {
        if (auto *parent = qobject_cast<Tables *>(old->parent(i)))
            collection = parent;
    }
    ASSERT_NE(collection, nullptr);
    // The item goes well before a refresh brings the table back as a new
    // item, as on a machine too busy to hand a refresh's rows over at once.
    collection->removeTable(old->id());
    EXPECT_EQ(view->displayedItem(), nullptr);
    ASSERT_TRUE(waitFor([&] { return old.isNull(); }));
    view->objectTreeUpdate();
    ASSERT_TRUE(waitFor([&] { return view->displayedItem() != nullptr; }));
    EXPECT_EQ(shownTable(view), "ARCHIVE");
}

TEST_F(DbView, MakeDockableMovesTheShownViewIntoTheObjectViewsDock)
{
    open();
    QTreeWidgetItem *tables = expand(salesEntry(), "Tables");
    ASSERT_TRUE(waitFor([&] { return tables->childCount() >= 2; }));
    for (int i = 0; i < 2; ++i) {
        doubleClick(tables->child(i));
        view->contextAction(23)->setData(0);
        view->contextAction(23)->trigger();
    }
    QDockWidget *dock = view->objectViewsDock();
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->objectName(), "objectviewsdock");
    EXPECT_EQ(dock->windowTitle(), "Object Views");
    EXPECT_TRUE(dock->isVisible());
    ASSERT_EQ(view->objectViewTabs()->count(), 2);
    EXPECT_EQ(view->objectViewTabs()->tabText(0), "\"SALES\".\"" + tables->child(0)->text(0) + "\"");
    EXPECT_EQ(view->objectViewStack()->count(), 0);
    // The last tab closed hides the dock.
    view->objectViewTabCloseRequest(1);
    view->objectViewTabCloseRequest(0);
    EXPECT_FALSE(dock->isVisible());
}

// ---------------------------------------------------------------- tabs

TEST_F(DbView, ClosingAModifiedScriptAsksToSaveIt)
{
    open();
    const QString path = qvctest::testHome() + "/close.sql";
    for (const char *answer : {"Cancel", "No", "Yes"}) {
        SCOPED_TRACE(answer);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("select 1;\n");
        }
        view->openFile(path);
        auto *script = qobject_cast<SQLScriptView *>(view->sqlTabWidget()->currentWidget());
        ASSERT_NE(script, nullptr);
        script->editor()->appendPlainText("select 2;");
        ASSERT_TRUE(script->isModified());
        qvctest::ModalAnswerer answerer;
        answerer.press(QString(answer));
        const int tabs = view->sqlTabWidget()->count();
        emit view->sqlTabWidget()->tabCloseRequested(view->sqlTabWidget()->indexOf(script));
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(answerer.seen()[0].title, "Save Changes");
        EXPECT_EQ(answerer.seen()[0].text,
                  "'close.sql' has unsaved changes.\nDo you want to save the changes?");
        EXPECT_EQ(answerer.seen()[0].buttons, QStringList({"Yes", "No", "Cancel"}));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString saved = QString::fromUtf8(file.readAll());
        if (QString(answer) == "Cancel") {
            EXPECT_EQ(view->sqlTabWidget()->count(), tabs);
            emit view->sqlTabWidget()->tabCloseRequested(view->sqlTabWidget()->indexOf(script));
            // Unanswered: rejected, the tab still stays.
            EXPECT_EQ(view->sqlTabWidget()->count(), tabs);
            script->editor()->document()->setModified(false);
            emit view->sqlTabWidget()->tabCloseRequested(view->sqlTabWidget()->indexOf(script));
        } else {
            EXPECT_EQ(view->sqlTabWidget()->count(), tabs - 1);
            EXPECT_EQ(saved.contains("select 2;"), QString(answer) == "Yes") << saved.toStdString();
        }
    }
}

TEST_F(DbView, OpenScriptOffersTheTamFiltersWhenTamIsOn)
{
    const struct {
        bool tam;
        bool tamFirst;
        const char *filters;
    } cases[] = {
        {false, false, "SQL / Script Files (*.sql *.scr)|All files (*)"},
        {true, false, "SQL / Script Files (*.sql *.scr)|Brenvik Script Files (*.tam *.lua)|All files (*)"},
        {true, true, "Brenvik Script Files (*.tam *.lua)|SQL / Script Files (*.sql *.scr)|All files (*)"},
    };
    open();
    for (const auto &each : cases) {
        SCOPED_TRACE(each.filters);
        Configuration *configuration = QvApplication::current()->configuration();
        configuration->setBool("options/sqloptions/scripting/tamscript", each.tam);
        configuration->setBool("options/sqloptions/scripting/tamscript@default", each.tamFirst);
        QStringList filters;
        QString selected;
        qvctest::ModalAnswerer answerer;
        answerer.act([&](QWidget *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            if (files) {
                filters = files->nameFilters();
                selected = files->selectedNameFilter();
            }
            dialog->close();
        });
        window->action(25)->trigger();
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(answerer.seen()[0].title, "Open Script");
        EXPECT_EQ(filters.join("|"), each.filters);
        EXPECT_EQ(selected, filters.value(0));
    }
}

// The window's title names the current script as its tab does, with the
// " *" of unsaved changes.
TEST_F(DbView, TheWindowTitleMarksAModifiedScript)
{
    open();
    ExtendedTabWidget *tabs = view->sqlTabWidget();
    window->action(10)->trigger();
    auto *script = qobject_cast<SQLScriptView *>(tabs->currentWidget());
    ASSERT_NE(script, nullptr);
    const QString name = script->name();
    EXPECT_TRUE(window->windowTitle().endsWith(" - " + name)) << window->windowTitle().toStdString();
    script->editor()->setFocus();
    QTest::keyClicks(script->editor(), "select 1");
    QApplication::processEvents();
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), name + " *");
    EXPECT_TRUE(window->windowTitle().endsWith(" - " + name + " *")) << window->windowTitle().toStdString();
}

TEST_F(DbView, ADoubleClickOnTheFreeStripOfTheSqlTabsOpensAQueryTab)
{
    open();
    ExtendedTabWidget *tabs = view->sqlTabWidget();
    window->action(10)->trigger();
    ASSERT_EQ(view->currentWidget(), tabs);
    const int before = tabs->count();
    // A double click on a page opens nothing.
    const QPoint inPage = tabs->currentWidget()->geometry().center();
    QMouseEvent onPage(QEvent::MouseButtonDblClick, QPointF(inPage), tabs->mapToGlobal(QPointF(inPage)),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tabs, &onPage);
    EXPECT_EQ(tabs->count(), before);
    // Beside the tabs, on the tab widget's own strip, it opens a query.
    const QPoint strip(tabs->width() - 3, tabs->tabBar()->height() / 2);
    ASSERT_EQ(tabs->childAt(strip), nullptr);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(strip), tabs->mapToGlobal(QPointF(strip)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tabs, &click);
    EXPECT_EQ(tabs->count(), before + 1);
    EXPECT_TRUE(tabs->currentWidget()->inherits("SQLView"));
    EXPECT_EQ(view->currentWidget(), tabs);
}

// ---------------------------------------------------------------- reports

TEST_F(DbView, PictureAndExplainShowSideBySideInThePictureSqlDock)
{
    open();
    Database *database = window->currentDatabase();
    view->pictureQuery(database, "select 1;");
    auto *text = qobject_cast<QPlainTextEdit *>(window->pictureSqlDock()->widget());
    ASSERT_TRUE(waitFor([&] { return !text->toPlainText().isEmpty(); }));
    const QStringList sent = log.since();
    const int picture = sent.indexOf("picture select 1");
    const int explain = sent.indexOf("explain select 1;");
    ASSERT_GE(picture, 0) << sent.join("\n").toStdString();
    EXPECT_GT(explain, picture) << sent.join("\n").toStdString();
    EXPECT_TRUE(window->pictureSqlDock()->isVisible());

    // The same two reports fetched beside the view make the expected text.
    auto rows = [&](const QString &sql) {
        QStringList lines;
        struct Sink : JobSink {
            QStringList *lines;
            void customEvent(QEvent *event) override
            {
                SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
                for (int i = 0; i < job->resultRowCount(); ++i)
                    lines->append(job->resultRow(i)->valueString(0));
                delete job;
                done = true;
            }
        } sink;
        sink.lines = &lines;
        database->runQuery(sql, &sink, 1, nullptr, -1);
        waitFor([&] { return sink.done; });
        return lines;
    };
    QStringList pictureLines = rows("picture select 1");
    const QStringList plan = rows("explain select 1;");
    ASSERT_FALSE(pictureLines.isEmpty());
    int width = 0;
    for (const QString &line : pictureLines)
        width = qMax(width, int(line.size()));
    QString expected;
    for (int j = 0; j < qMax(pictureLines.size(), plan.size()); ++j) {
        QString line = j < pictureLines.size() ? pictureLines[j].leftJustified(width) : QString(width, ' ');
        if (j < plan.size())
            line += "    " + plan[j];
        expected += line + "\n";
    }
    EXPECT_EQ(text->toPlainText(), expected);
    EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::NoWrap);
    QTextCursor first(text->document());
    first.setPosition(1);
    EXPECT_EQ(first.charFormat().font().pointSize(), 8);
    EXPECT_TRUE(first.charFormat().font().fixedPitch());
}

TEST_F(DbView, AFailedDiagnoseShowsItsTitleAndTheServersText)
{
    open();
    qvctest::ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    view->diagnoseQuery(window->currentDatabase(), "select * from NO_SUCH_TABLE;");
    ASSERT_TRUE(waitFor([&] { return !answerer.seen().isEmpty(); }));
    EXPECT_EQ(answerer.seen()[0].title, "Failed to diagnose 'select * from NO_SUCH_TABLE;'.");
    EXPECT_FALSE(answerer.seen()[0].text.isEmpty());
    EXPECT_TRUE(log.since().contains("diagnose select * from NO_SUCH_TABLE")) << log.since().join("\n").toStdString();
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

// ---------------------------------------------------------------- macros

TEST_F(DbView, AMacrosTablesAreProbedQuotedOnceAndOtherTextMakesItUnavailable)
{
    open();
    auto macroFor = [](const QString &table) {
        auto *macro = new Macro;
        macro->loadText(qvctest::testHome() + "/" + QString::number(qHash(table)) + ".xml",
                        "<qv7macro type=\"objectaction\"><actiontext>Probe</actiontext>"
                        "<requiredtableaccess table=\"" + table + "\"/></qv7macro>");
        return std::unique_ptr<Macro>(macro);
    };
    auto orders = macroFor("SALES.ORDERS");
    auto unsafe = macroFor("x; drop t");
    ASSERT_TRUE(orders->isValid());
    log.setMark();
    EXPECT_TRUE(view->macroAvailable(orders.get()));
    EXPECT_TRUE(view->macroAvailable(orders.get()));
    EXPECT_EQ(log.since().count("explain select * from \"SALES\".\"ORDERS\""), 1) << log.since().join("\n").toStdString();
    log.setMark();
    EXPECT_FALSE(view->macroAvailable(unsafe.get()));
    // The object tree may still be reading the catalogue: only a probe counts.
    EXPECT_EQ(log.since().filter("drop t"), QStringList());
}

} // namespace
