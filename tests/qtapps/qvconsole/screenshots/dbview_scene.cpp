// The database view in a main window connected to the console's fixture
// server: the "Systems" dock with an expanded schema beside a query tab, a
// picture-and-explain report in the "Picture SQL" dock, and two object
// views docked in "Object Views" (a stand-in view for tables until the
// table inspector joins).
#include <QDockWidget>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTreeWidget>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"
#include "qtapps/qvconsole/widgets/qvc_extendedwidgets.h"

namespace {

using qvcshots::expandChild;
using qvcshots::waitUntil;

// The two pages are fixed apart from the labels, which read the object's text and its schemaId
// property; the other arguments go unused and are there to fit registerObjectView. The widget
// comes back without a parent, so the receiver must take it over.
QWidget *sceneTableView(DataItem *object, Metadata *, DataItemTree *, DatabaseView *, bool)
{
    auto *view = new QTabWidget;
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("Table:"), new QLabel(object->text()));
    form->addRow(QStringLiteral("Schema id:"), new QLabel(object->property(QStringLiteral("schemaId"))));
    view->addTab(page, QStringLiteral("Details"));
    view->addTab(new QWidget, QStringLiteral("Columns"));
    return view;
}

struct Connected
{
    // Held by value: destroying a Connected would also destroy the server process and ODBC set-up
    // that the fixture owns, while a window may still be using the connection. The scenes
    // therefore leave it allocated after they return.
    qvcshots::FixtureServer fixture;
    MainWindow *window = nullptr;
    // Null when the server did not start or when an entry on the way to it did not come in time,
    // so the scenes test it before each use.
    QTreeWidgetItem *tables = nullptr;
};

// A window connected to a server of its own, SALES and its tables expanded.
Connected *connectedWindow()
{
    auto *made = new Connected;
    made->window = made->fixture.startWindow();
    // Without a root there is no database either, so the tree lookups below must not run; the
    // caller still gets the empty window.
    if (!made->fixture.root)
        return made;
    DatabaseView *view = made->window->databaseView();
    DataItemTree *tree = view->objectTree(made->fixture.database);
    // The first top-level entry is the connection itself. Each expandChild waits for its entry to
    // load, and a null result ends the chain here rather than being passed on as a parent.
    QTreeWidgetItem *schemas = expandChild(tree->topLevelItem(0), QStringLiteral("Schemas"));
    QTreeWidgetItem *sales = schemas ? expandChild(schemas, QStringLiteral("SALES")) : nullptr;
    made->tables = sales ? expandChild(sales, QStringLiteral("Tables")) : nullptr;
    // Three tables are what the scenes below reach for at most (children 0 to 2). The wait can run
    // out, so they check childCount() again.
    if (made->tables)
        waitUntil([&] { return made->tables->childCount() >= 3; });
    return made;
}

qvcshots::Scene systems("dbview_systems_sql", [] {
    Connected *connected = connectedWindow();
    MainWindow *window = connected->window;
    window->databaseView()->sqlTriggered();
    // The cast gives null when the current tab is no SQLView; the scene then goes on without the
    // query text.
    if (auto *query = qobject_cast<SQLView *>(window->databaseView()->sqlTabWidget()->currentWidget()))
        query->editor()->setPlainText(QStringLiteral("select ONO, CUST, AMOUNT\n  from SALES.ORDERS\n where AMOUNT > 100;"));
    if (connected->tables && connected->tables->childCount() > 1)
        connected->tables->child(1)->setSelected(true);
    return window;
});

qvcshots::Scene picture("dbview_picture_sql", [] {
    Connected *connected = connectedWindow();
    MainWindow *window = connected->window;
    window->databaseView()->pictureQuery(
        connected->fixture.database,
        QStringLiteral("select c.NAME, o.AMOUNT from SALES.CUSTOMERS c, SALES.ORDERS o where o.CUST = c.ID;"));
    auto *text = qobject_cast<QPlainTextEdit *>(window->pictureSqlDock()->widget());
    // The report arrives through the event loop, so the text starts out empty. With no text widget
    // in the dock the condition can't hold and the wait lasts its full ten seconds.
    waitUntil([&] { return text && !text->toPlainText().isEmpty(); });
    // Qt reads the size by orientation: 260 pixels is the dock's height here, and 760 in the next
    // call its width.
    window->resizeDocks({window->pictureSqlDock()}, {260}, Qt::Vertical);
    window->resizeDocks({window->pictureSqlDock()}, {760}, Qt::Horizontal);
    return window;
});

qvcshots::Scene objectViews("dbview_object_views", [] {
    // Registered before any table is opened, so that the double clicks below find this view for
    // "table" objects.
    DatabaseView::registerObjectView(QStringLiteral("table"), sceneTableView);
    Connected *connected = connectedWindow();
    MainWindow *window = connected->window;
    DatabaseView *view = window->databaseView();
    DataItemTree *tree = view->objectTree(connected->fixture.database);
    // Opens the first two tables. The signal is emitted by hand, as no mouse is involved, and the
    // action is triggered inside the loop so that it acts on the view just opened before the next
    // one replaces it. With one table the loop runs once; with none it is skipped.
    for (int i = 0; connected->tables && i < 2 && i < connected->tables->childCount(); ++i) {
        QTreeWidgetItem *entry = connected->tables->child(i);
        tree->setCurrentItem(entry);
        emit tree->doubleClicked(tree->indexFromItem(entry));
        view->contextAction(23)->setData(0);
        view->contextAction(23)->trigger();
    }
    // The third table is opened in the same way but without the action, so its view stays where
    // the double click put it.
    if (connected->tables && connected->tables->childCount() > 2) {
        QTreeWidgetItem *entry = connected->tables->child(2);
        tree->setCurrentItem(entry);
        emit tree->doubleClicked(tree->indexFromItem(entry));
    }
    // The dock can be absent, for instance when no table was there to open, and then there is
    // nothing to resize.
    if (view->objectViewsDock()) {
        window->resizeDocks({view->objectViewsDock()}, {240}, Qt::Vertical);
        window->resizeDocks({view->objectViewsDock()}, {760}, Qt::Horizontal);
    }
    return window;
});

} // namespace
