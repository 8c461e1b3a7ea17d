// The fixture of the object model's end-to-end tests: qvtestserver with the
// console's catalogue, further servers of other versions or switches, the
// servers' statement logs as the oracle, connections with their roots set
// up, and schema items as the loader makes them. One suite per program:
// unixODBC keeps the first odbcinst.ini folder it reads, so further servers
// are reached by host and port through the same driver entry.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <sql.h>
#include <sqlext.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qtapps/qvconsole/exec/fake_shell.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_objectcollections.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/support/gui_test_main.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "job_sink.h"
#include "recording_callbacks.h"
#include "statement_log.h"
#include "server/testserver_process.h"

namespace {

using metatest::RecordingCallbacks;
using metatest::StatementLog;

const QString driverName = QStringLiteral("Brenvik QV7");

inline std::string fixturePath()
{
    return std::string(qgetenv("QV_FIXTURES").constData()) + "/console/catalogue.sql";
}

inline QString logPath(const std::string &server)
{
    return qvctest::testHome() + QStringLiteral("/statements-") + QString::fromStdString(server) + QStringLiteral(".log");
}

struct Server
{
    std::unique_ptr<qvts::TestServerProcess> process;
    StatementLog log;
};

std::map<std::string, Server> extraServers;

class ObjectModel : public qvctest::ServerTest
{
public:
    static void SetUpTestSuite()
    {
        QFile::remove(logPath("main"));
        startServer({"--fixture", fixturePath(), "--log-statements", logPath("main").toStdString(), "--user",
                     "fred:fred-pw", "--version", "70902"});
    }
    static void TearDownTestSuite()
    {
        extraServers.clear();
        stopServer();
    }

protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        mainLog.path = logPath("main");
        mainLog.setMark();
    }
    void TearDown() override
    {
        for (Database *database : databases)
            delete database;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // A server of its own, started once for the program, its log marked.
    static Server &extra(const std::string &name, std::vector<std::string> switches)
    {
        Server &server = extraServers[name];
        if (!server.process) {
            QFile::remove(logPath(name));
            switches.insert(switches.end(), {"--log-statements", logPath(name).toStdString()});
            server.process = std::make_unique<qvts::TestServerProcess>(switches);
            server.log.path = logPath(name);
        }
        EXPECT_TRUE(server.process->ok()) << server.process->error;
        server.log.setMark();
        return server;
    }

    // A server that says it is of that version, with fred besides sys.
    static Server &versionServer(const char *version)
    {
        return extra(std::string("v") + version, {"--version", version, "--user", "fred:fred-pw"});
    }

    Database *connect(int serverPort, const QString &user = QStringLiteral("sys"),
                      const QString &password = QStringLiteral("sys"))
    {
        auto *database = new Database(&env);
        databases.append(database);
        const int rc = database->connectToServer(driverName, QStringLiteral("127.0.0.1"), serverPort, user, password);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << rc;
        return database;
    }

    // The root of a connection once its set-up has ended.
    Metadata *setUpRoot(Database *database)
    {
        callbacks.calls.clear();
        Metadata *root = database->metadata(&callbacks);
        EXPECT_TRUE(QTest::qWaitFor([&] { return callbacks.calls.contains(QStringLiteral("status|")); }, 60000))
            << "set-up did not end";
        callbacks.calls.clear();
        return root;
    }

    // Every read sent on the root's connection so far (and every read their
    // answers sent) has been answered, and so logged in log, once a probe
    // comes back with nothing else of that connection logged beside it.
    static bool readsDone(Metadata *root, StatementLog log)
    {
        static const QString probe = QStringLiteral("select 1 from SYS.OXA_SCHEMA where 1=0");
        log.session = root->database()->executor()->session();
        for (int round = 0; round < 20; ++round) {
            log.setMark();
            JobSink sink;
            if (!root->submitQuery(nullptr, probe, &sink, 1) || !QTest::qWaitFor([&] { return sink.done; }, 60000))
                return false;
            if (log.since() == QStringList(probe))
                return true;
        }
        return false;
    }

    // Refreshes a collection and waits for the root to say it is done, as
    // often as the refresh has statements (a table list and then the
    // fragmenting predicates each end with a notification).
    static bool refreshed(Metadata *root, DataItem *collection, int notifications = 1)
    {
        QSignalSpy updated(root, &Metadata::objectUpdated);
        collection->update();
        return QTest::qWaitFor(
            [&] {
                int count = 0;
                for (const QList<QVariant> &args : updated)
                    count += args.at(0).value<DataItem *>() == collection;
                return count >= notifications;
            },
            60000);
    }

    // A statement of sys on a connection of the test's own, to the main
    // server or to the one on serverPort.
    QString runAsSys(const QString &sql, int serverPort = 0)
    {
        SQLExecutor own(&env);
        if (!SQL_SUCCEEDED(own.connectToServer(driverName, QStringLiteral("127.0.0.1"), serverPort ? serverPort : port(),
                                               QStringLiteral("sys"), QStringLiteral("sys"), false)))
            return QStringLiteral("(no connection)");
        SQLProcessorJob *job = own.processor()->execute(sql, nullptr);
        const QString error = job->errored ? job->errorMessage : QString();
        delete job;
        return error;
    }

    static QStringList texts(DataItem *item)
    {
        QStringList out;
        for (DataItem *child : item->childList())
            out << child->text();
        return out;
    }

    // Outlives the roots, which may still report while the test ends.
    RecordingCallbacks callbacks;
    SQLHENV env = SQL_NULL_HENV;
    QList<Database *> databases;
    StatementLog mainLog;
};

// A schema item as the loader makes it, for the collections to find.
inline Schema *addSchema(Metadata *root, const QString &name)
{
    SimpleQueriedItem probe(root, nullptr, QStringLiteral("probe"), QStringLiteral("probe"),
                            QStringLiteral("select ID from SYS.OXA_SCHEMA where NAME = '%1'").arg(name));
    probe.updateAndWait();
    EXPECT_EQ(probe.childCount(), 1) << name.toStdString();
    if (probe.childCount() != 1)
        return nullptr;
    auto *schema = new Schema(root);
    schema->setId(probe.child(0)->valueInt(0));
    schema->setName(name);
    schema->setText(name);
    root->schemas()->appendChild(schema);
    return schema;
}

inline Tables *addTables(Schema *schema, bool temporary = false)
{
    auto *tables = new Tables(schema->metadata(), schema->id());
    if (temporary)
        tables->setTempTables(true);
    schema->appendChild(tables);
    return tables;
}

} // namespace
