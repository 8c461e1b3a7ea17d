// Ad-hoc queries as the history lists them, newest first, in each state a
// query passes through (pending, executing, cancelled, errored, complete
// with rows or with a count), above the rows of the first one in a grid
// sorted by price through the results proxy, which shows the prices as
// plain numbers, round ones in plain digits too. The queries run on a
// local qvtestserver through unixODBC and the built driver, as in the
// console.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QListWidget>
#include <QSplitter>
#include <QTableView>

#include <cstdlib>
#include <functional>
#include <memory>

#include <sql.h>

#include "qtapps/qvconsole/exec/fake_shell.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

// What the scene keeps running until its window goes.
struct Connection {
    std::unique_ptr<qvts::TestServerProcess> server;
    std::unique_ptr<qvtest::OdbcConfig> odbc;
    SQLHENV env = SQL_NULL_HENV;
    std::unique_ptr<exectest::FakeShell> shell;
    std::unique_ptr<Database> database;

    ~Connection()
    {
        if (database)
            database->disconnect();
        database.reset();
        shell.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (env != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 20000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool ended(SQLStatement *statement)
{
    const int state = statement->state();
    return state == SQLStatement::Complete || state == SQLStatement::Errored || state == SQLStatement::Cancelled;
}

// Null when the server or the connection cannot be had; the scene then
// says so in its window.
std::shared_ptr<Connection> connect()
{
    auto connection = std::make_shared<Connection>();
    connection->server = std::make_unique<qvts::TestServerProcess>();
    if (!connection->server->ok())
        return nullptr;
    connection->odbc = std::make_unique<qvtest::OdbcConfig>();
    const char *home = getenv("HOME");
    const std::string keep = home ? home : "";
    connection->odbc->install();
    setenv("HOME", keep.c_str(), 1);

    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &connection->env);
    SQLSetEnvAttr(connection->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    connection->shell = std::make_unique<exectest::FakeShell>();
    connection->database = std::make_unique<Database>(&connection->env);
    if (!SQL_SUCCEEDED(connection->database->connectToServer(QStringLiteral("Brenvik QV7"),
                                                             QStringLiteral("127.0.0.1"), connection->server->port,
                                                             QStringLiteral("SYS"), QStringLiteral("sys"))))
        return nullptr;
    connection->shell->current = connection->database.get();
    for (const char *sql : {"create table parts (id integer, name varchar(20), price double precision)",
                            "insert into parts values (1, 'bolt', 0.25), (8, 'washer', 1.5), (4, 'nut', 0.5), "
                            "(11, 'spring', 500000), (7, null, 0.75), (3, 'hinge', 2.0), (10, 'gasket', 45000000), "
                            "(6, 'rivet', 1234567.891), (2, 'clamp', 1.25), (9, 'pin', 0.25)"}) {
        SQLProcessorJob *job = connection->database->runQuery(QString::fromLatin1(sql), nullptr, 1, nullptr, -1);
        const bool failed = !job || job->errored;
        delete job;
        if (failed)
            return nullptr;
    }
    return connection;
}

SQLStatement *run(Database *database, const char *sql)
{
    SQLStatement *statement = database->newStatement();
    statement->setSQL(QString::fromLatin1(sql));
    statement->execute();
    return statement;
}

QWidget *queryResults()
{
    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->setWindowTitle(QStringLiteral("Ad hoc queries"));
    splitter->resize(900, 520);
    auto *history = new QListWidget;
    auto *grid = new QTableView;
    splitter->addWidget(history);
    splitter->addWidget(grid);
    splitter->setSizes({190, 330});

    std::shared_ptr<Connection> connection = connect();
    if (!connection) {
        history->addItem(QStringLiteral("qvtestserver could not be started or reached"));
        return splitter;
    }
    // Closing the window disconnects: the running query is aborted on the
    // server and the pending one cancelled.
    QObject::connect(splitter, &QObject::destroyed, [connection]() mutable { connection.reset(); });
    Database *database = connection->database.get();

    SQLStatement *listed = run(database, "select id, name, price\n  from parts\n order by name");
    SQLStatement *deleted = run(database, "delete from parts where price > 2");
    SQLStatement *errored = run(database, "selec name from parts");
    waitFor([&] { return ended(listed) && ended(deleted) && ended(errored); });
    SQLStatement *running = run(database, "select qv_sleep(20000) from parts");
    SQLStatement *cancelled = run(database, "select count(*) from parts");
    run(database, "select max(price)\n  from parts");
    waitFor([&] { return running->state() == SQLStatement::Executing; });
    cancelled->abort();
    // Long enough for the running query's time to show.
    QElapsedTimer shown;
    shown.start();
    waitFor([&] { return shown.elapsed() > 1200; });

    const DataItem *adHoc = connection->shell->adHoc;
    for (int i = 0; i < adHoc->childCount(); ++i) {
        auto *statement = static_cast<SQLStatement *>(adHoc->child(i));
        history->addItem(new QListWidgetItem(statement->icon(), statement->text()));
    }

    auto *proxy = new SQLStatementResultsProxyModel(grid);
    proxy->setSourceModel(listed->results());
    // As the SQL views describe the columns from the result's types.
    proxy->describeColumn(0, QStringLiteral("INTEGER"));
    proxy->describeColumn(1, QStringLiteral("VARCHAR"));
    proxy->describeColumn(2, QStringLiteral("DOUBLE PRECISION"));
    grid->setModel(proxy);
    grid->setSortingEnabled(true);
    grid->sortByColumn(2, Qt::DescendingOrder);
    grid->resizeColumnsToContents();
    grid->resizeRowsToContents();
    grid->horizontalHeader()->setStretchLastSection(true);
    return splitter;
}

qvcshots::Scene scene("query_results", queryResults);

} // namespace
