/*
 * Gives the end-to-end tests their ODBC sessions, a slow second server and the helpers that drive
 * the main window. The suite starts the main server once; the delayed one is created by the first
 * caller that asks for it, and both go down with the suite. A test connects the window first,
 * because the object tree and the log tabs are read through it, and then polls with waits of up to
 * 60 seconds. The test's own statements run over separate ODBC connections. TearDown deletes the
 * window after each test and leaves the servers up for the next.
 */
#include "bulk_e2e_test.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/support/test_files.h"

namespace bulke2e {

namespace {

// Null until delayedServer() is first called, so a run without abort tests doesn't pay for a
// second server.
std::unique_ptr<qvts::TestServerProcess> delayed;

std::string loginFor(int port)
{
    return "DSN=qvtest;ServerAddress=127.0.0.1;ServerPort=" + std::to_string(port) +
           ";SSLEnabled=N;UID=sys;PWD=" + password.toStdString();
}

} // namespace

Sql::Sql(const std::string &connection)
{
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // ODBC wants the version set on the environment before a connection handle is allocated from
    // it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string text = connection;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT))) {
        // A SQLSTATE is five characters, plus the terminator. The constructor can't return a
        // failure, so the text is kept for exec() to report.
        SQLCHAR state[6] = "", message[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length);
        connectError = std::string("cannot connect: ") + reinterpret_cast<char *>(state) + " " +
                       reinterpret_cast<char *>(message);
    }
}

Sql::~Sql()
{
    // Handles go in the reverse order of their making: the session ends first, then the
    // connection, then its environment.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

bool Sql::exec(const std::string &statement)
{
    if (!connectError.empty()) {
        error = connectError;
        return false;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::string text = statement;
    const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS);
    // An UPDATE or DELETE that matches no row gives SQL_NO_DATA in ODBC 3, which counts as success
    // here.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        SQLCHAR state[6] = "", message[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length);
        error = statement + ": " + reinterpret_cast<char *>(state) + " " + reinterpret_cast<char *>(message);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
}

// An empty list can mean no rows or a failed query; the failed query also sets error.
QStringList Sql::rows(const std::string &query)
{
    QStringList out;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::string text = query;
    if (SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS))) {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            QStringList values;
            // ODBC numbers result columns from 1.
            for (SQLSMALLINT c = 1; c <= columns; ++c) {
                SQLWCHAR value[512];
                SQLLEN length = 0;
                SQLGetData(stmt, c, SQL_C_WCHAR, value, sizeof value, &length);
                values << (length == SQL_NULL_DATA ? QStringLiteral("NULL")
                                                   : QString::fromUtf16(reinterpret_cast<const char16_t *>(value),
                                                                        length / 2));
            }
            out << values.join(QLatin1Char('|'));
        }
    } else {
        error = "query failed: " + query;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return out;
}

qvts::TestServerProcess *delayedServer()
{
    if (!delayed)
        delayed = std::make_unique<qvts::TestServerProcess>(
            std::vector<std::string>{"--sys-password", password.toStdString(), "--bulk-delay", "1000"});
    return delayed.get();
}

// With refused = 2 the file holds "1,0", "1,1", "1,2" and "2,0", and the result is the lines "1,1"
// and "1,2". With refused = 0 the result is empty even though the file was written.
QByteArray writeRefusedRows(const QString &file, int refused)
{
    QByteArray rows;
    for (int i = 1; i <= refused; ++i)
        rows += "1," + QByteArray::number(i) + "\n";
    return qvctest::writeBytes(file, "1,0\n" + rows + "2,0\n") ? rows : QByteArray();
}

void BulkConsole::SetUpTestSuite()
{
    // Process IDs come round again, so a log left under the same name must not mix with this run's
    // statements.
    QFile::remove(statementLog());
    startServer({"--fixture", fixturePath(), "--sys-password", password.toStdString(), "--log-statements",
                 statementLog().toStdString()});
}

void BulkConsole::TearDownTestSuite()
{
    delayed.reset();
    stopServer();
    QFile::remove(statementLog());
}

void BulkConsole::TearDown()
{
    delete window;
    // connectTo() makes a new window when it finds null here.
    window = nullptr;
    // Objects that asked for deleteLater() would otherwise wait for an event loop and outlive the
    // test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QFile::remove(shelltest::settingsFile());
}

Sql BulkConsole::sql()
{
    // The object is built directly in the caller's variable, so its handles keep a single owner.
    return Sql(loginFor(port()));
}

Sql BulkConsole::delayedSql()
{
    return Sql(loginFor(delayedServer()->port));
}

Sql BulkConsole::sqlAt(int serverPort)
{
    return Sql(loginFor(serverPort));
}

Database *BulkConsole::connect(bool toDelayed)
{
    return connectTo(toDelayed ? delayedServer()->port : port());
}

Database *BulkConsole::connectTo(int serverPort, const QString &user, const QString &secret)
{
    if (!window)
        window = shelltest::makeWindow();
    // The answer is registered before the dialog opens, because the dialog is modal and holds up
    // connectToServer() until it is answered.
    answerer.act(shelltest::byAddress(serverPort, user, secret));
    window->connectToServer();
    Database *database = window->currentDatabase();
    EXPECT_NE(database, nullptr);
    return database;
}

DataItem *BulkConsole::treeObject(const QString &schemaName, const QString &name, const char *className)
{
    Database *database = window ? window->currentDatabase() : nullptr;
    if (!database)
        return nullptr;
    // The two waits below add up, so an object that isn't there can cost 120 seconds before null
    // is returned.
    DataItem *found = nullptr;
    // The tables and views of every schema, as the tree loads them.
    if (QTest::qWaitFor([&] { return database->metadata()->schemas()->childCount() > 0; }, 60000))
        database->metadata()->schemas()->loadObjects();
    (void)QTest::qWaitFor(
        [&] {
            Metadata *root = database->metadata();
            if (!root || !root->schemas())
                return false;
            for (DataItem *schema : root->schemas()->childList()) {
                if (schema->name() != schemaName)
                    continue;
                for (DataItem *object : schema->childList()) {
                    // inherits() compares class names along the base classes, so a base class name
                    // matches as well.
                    if (object->name() == name && object->inherits(className))
                        found = object;
                }
            }
            return found != nullptr;
        },
        60000);
    return found;
}

QString BulkConsole::logTab(const QString &name) const
{
    QTabWidget *tabs = window ? window->logTabWidget() : nullptr;
    // Without a window tabs is null and the loop is skipped.
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        if (tabs->tabText(i) == name) {
            if (auto *text = qobject_cast<QPlainTextEdit *>(tabs->widget(i)))
                return text->toPlainText();
        }
    }
    return QString();
}

bool BulkConsole::runEnds(int reports, const QString &tab)
{
    // The newline ends the pattern, so a line of equals signs counts once however long it is. The
    // whole tab is counted, earlier runs included.
    return QTest::qWaitFor([&] { return logTab(tab).count(QStringLiteral("=====\n")) >= reports; }, 60000);
}

bool BulkConsole::boxShown(const QString &title)
{
    return QTest::qWaitFor([&] { return !answerer.seen().isEmpty() && answerer.seen().last().title == title; },
                           60000);
}

QString BulkConsole::statementLog()
{
    return QDir::temp().filePath(QStringLiteral("bulk-statements-%1.log").arg(QCoreApplication::applicationPid()));
}

void BulkConsole::later(const std::function<void()> &action)
{
    // The window is the timer's context: if it is deleted first, the action is dropped.
    QTimer::singleShot(0, window, action);
}

void BulkConsole::dismiss(BulkJob *job, QDialog *progress)
{
    // The guarded pointer turns null when the job is destroyed, which the check at the end relies
    // on.
    QPointer<QObject> watched(job);
    for (QPushButton *button : progress->findChildren<QPushButton *>()) {
        if (button->text() == QLatin1String("Ok"))
            button->click();
    }
    // Carries out a deletion the click has only scheduled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

} // namespace bulke2e
