// The Query History dock with ad-hoc queries and a script's runs, and the
// dock's context menu for a finished query. The data are made by hand, as
// a connection and a script window would leave them; no server is needed.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include "libs/lua/qvdiag.h"
#include "libs/lua/qvresults.h"
#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"

namespace {

// Has no condition to end early on: it always runs for the whole time given, handling events as
// they come.
void settle(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Makes a finished result by hand. For a row result count is the number of rows, each really added
// with one "x" cell, and ms becomes the all-rows time; for the other kinds count is the affected
// rows and ms the execution time.
ImplQvResults *results(int kind, int status, int64_t count, int ms)
{
    auto *r = new ImplQvResults(kind);
    r->setStatus(status);
    if (kind == QV_RESULTS_ROWS) {
        r->setColumnCount(1);
        for (int64_t i = 0; i < count; ++i)
            r->addRow({u"x"});
        // Splits milliseconds into seconds and microseconds: 200 ms becomes 0 and 200000.
        r->allRowsInterval().set(ms / 1000, (ms % 1000) * 1000);
    } else {
        r->setRowsAffected(count);
        // The same split: 2400 ms becomes 2 and 400000.
        r->executeInterval().set(ms / 1000, (ms % 1000) * 1000);
    }
    return r;
}

SQLStatement *query(const QString &sql, bool finish)
{
    SQLStatement *statement = new SQLStatement(QvApplication::instance()->nextQueryNumber());
    statement->setSQL(sql);
    // Inserted at the front, so the newest query stands first and earlier ones move down a row.
    // The menu scene relies on this order.
    QvApplication::instance()->adHocQueriesItem()->insertChild(statement, 0);
    // Start and end are set one right after the other, so the elapsed time is close to zero. A
    // query left unfinished gets neither.
    if (finish) {
        statement->setStartTime();
        statement->setComplete();
    }
    return statement;
}

MainWindow *historyWindow()
{
    static QTemporaryDir home;
    // Set before the application object and the window are made, so that what they look up under
    // HOME comes from the empty folder and not from the user's.
    qputenv("HOME", home.path().toLocal8Bit());
    registerMainWindowEventTypes();
    registerMetadataCreator();
    QvApplication::instance();
    auto *window = new MainWindow;
    window->resize(1200, 800);

    // After these three calls the unfinished select is in row 0, the delete in row 1 and the
    // grouped select in row 2.
    query(QStringLiteral("select region, sum(amount) from sales group by region"), true);
    query(QStringLiteral("delete from staging where loaded = 1"), true);
    query(QStringLiteral("select * from customers where name like 'B%'"), false);

    auto *script = new SQLScript;
    script->setName(QStringLiteral("load_sales.sql"));
    // The script joins the history first and is then given two runs: one that ends with a failure
    // and one whose steps complete. Results go to the run that is open, so each newRun() has to be
    // closed by endRun() before the next.
    QvApplication::instance()->addScriptHistoryItem(script);
    script->newRun();
    ImplQvResults *failure = results(QV_RESULTS_NO_ROWS, QV_STATUS_FAILED, 0, 0);
    // A finished statement's elapsed time is its all-rows time.
    failure->startTime() = QvTimeRecord::now();
    // One second and 200000 microseconds, so 1.2 seconds. It is set directly because results()
    // fills the all-rows time only for results with rows.
    failure->allRowsInterval().set(1, 200000);
    failure->addError(new ImplQvError(QV_ERROR_ODBC, u"Table SALES_2025 not found", u"42S02", 0));
    ScriptResults *failed = script->addResults(failure, false);
    failed->setStatementText(u"insert into sales select * from sales_2025");
    failed->setComplete();
    script->endRun();
    script->newRun();
    const struct {
        const char *group;
        int kind;
        int64_t count;
        int ms;
        const char16_t *sql;
    } steps[] = {
        {"Load", QV_RESULTS_NO_ROWS, 1250, 2400, u"insert into sales select * from staging"},
        {"Load", QV_RESULTS_NO_ROWS, 1250, 300, u"delete from staging"},
        {"Check", QV_RESULTS_ROWS, 4, 200, u"select region, count(*) from sales group by region"},
        {"", QV_RESULTS_STATEMENT, 0, 0, u"connect to dsn reports user loader password hunter2"},
    };
    for (const auto &step : steps) {
        // Set before the result is added, so that the new node falls under this step's group.
        // Neighbouring steps with the same name, like the two of "Load", belong together.
        script->setHistoryGroup(QString::fromUtf8(step.group));
        ScriptResults *node =
            script->addResults(results(step.kind, QV_STATUS_COMPLETE, step.count, step.ms), step.kind == 0);
        node->setStatementText(step.sql);
        node->setComplete();
    }
    script->endRun();
    // Comes last because expandAll() opens only the entries that exist at that moment.
    window->historyTree()->expandAll();
    window->historyTree()->clearSelection();
    return window;
}

qvcshots::Scene history("query_history", [] { return historyWindow(); });

// A popup is a window of its own, so the menu is drawn onto a picture of
// the main window where it opened.
qvcshots::Scene historyMenu("query_history_menu", [] {
    MainWindow *window = historyWindow();
    // The window has to be on screen and laid out before visualRect() and the global position
    // below mean anything.
    window->show();
    settle(300);
    DataItemTree *tree = window->historyTree();
    const QModelIndex adHoc = tree->model()->index(0, 0);
    // Row 1 is the delete, a finished query; row 0 holds the one still unfinished, whose menu is
    // not wanted here.
    const QModelIndex finished = tree->model()->index(1, 0, adHoc);
    tree->selectionModel()->select(finished, QItemSelectionModel::ClearAndSelect);
    const QPoint at = tree->viewport()->mapToGlobal(tree->visualRect(finished).center());
    QPixmap picture;
    // Armed before the menu opens, because the call that opens it returns only once the menu is
    // closed. The handler runs inside the menu's loop, takes the picture and closes the menu; the
    // picture is read right after that.
    QTimer::singleShot(300, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        picture = window->grab();
        if (menu) {
            QPainter painter(&picture);
            // A popup's pos() is in screen coordinates, so it is mapped into the window's before
            // drawing.
            painter.drawPixmap(window->mapFromGlobal(menu->pos()), menu->grab());
            menu->close();
        }
    });
    // The event wants the same point twice, relative to the viewport and on the screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, tree->viewport()->mapFromGlobal(at), at);
    window->historyTreeContextMenuFired(&event, tree, nullptr);
    auto *label = new QLabel;
    label->setPixmap(picture);
    label->resize(picture.size());
    // The label keeps its own pixmap, so the window can go; the scene shows the label in its
    // place.
    delete window;
    return label;
});

} // namespace
