// The server object views' tests: a main window connected to the suite's
// qvtestserver (the console's catalogue, FRED as a second user, the
// statement log), object views opened from the object tree by path, and
// statements run beside the window as another client would.
#pragma once

#include <QApplication>
#include <QStackedWidget>

#include "qtapps/qvconsole/admin/admin_steps.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/inspect/inspect_window.h"
#include "qtapps/qvconsole/meta/job_sink.h"

namespace serverviewstest {

using treesteps::waitFor;

inline QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/serverviews-statements.log");
}

class ServerViewsTest : public inspecttest::InspectorWindowTest
{
protected:
    // One server for the program's suites: a second one would not be
    // reachable through the data source (unixODBC keeps the first files it
    // read). It stops with the process.
    static void SetUpTestSuite()
    {
        if (server())
            return;
        // FRED's logins see a server older than 7.9.2.
        startCatalogueServer(logPath(), {"--user", "FRED:fred", "--user-version", "FRED:70901"});
    }

    static void TearDownTestSuite() {}

    QString statementLog() const override { return logPath(); }

    QTreeWidgetItem *entry(const QString &path) { return treesteps::entryAt(tree(), path); }

    DataItem *item(const QString &path)
    {
        return path.isEmpty() ? static_cast<DataItemTreeItem *>(tree()->topLevelItem(0))->dataItem()
                              : treesteps::itemAt(tree(), path);
    }

    // Selects the tree entry at path (empty: the connection itself) and
    // shows its inspector.
    template <typename View>
    View *openView(const QString &path)
    {
        QTreeWidgetItem *found = path.isEmpty() ? tree()->topLevelItem(0) : entry(path);
        EXPECT_NE(found, nullptr) << path.toStdString();
        if (!found)
            return nullptr;
        tree()->setCurrentItem(found);
        dbView->displayDataItem(static_cast<DataItemTreeItem *>(found)->dataItem(), root(), tree(), 0, true, false);
        auto *shown = qobject_cast<View *>(dbView->objectViewStack()->currentWidget());
        EXPECT_NE(shown, nullptr) << path.toStdString();
        return shown;
    }

    // The tree refreshes an opened folder's item once the opening is drawn
    // (or a moment later): let that refresh be sent and come back.
    void settle()
    {
        EXPECT_TRUE(waitFor([&] {
            return !tree()->updatesHeld() && window->currentDatabase()->metadata()->hooverCount() == 0;
        }));
        EXPECT_TRUE(readsDone());
    }

    void runElsewhere(const QString &sql) { treesteps::runElsewhere(dataSource(), sql); }

    // The first column of each row sql reads on the window's connection.
    QStringList firstValues(const QString &sql)
    {
        JobSink sink;
        if (!window->currentDatabase()->runQuery(sql, &sink, 1, nullptr, -1))
            return {};
        EXPECT_TRUE(waitFor([&] { return sink.done; }));
        EXPECT_EQ(sink.error, "") << sql.toStdString();
        return sink.firstValues;
    }

    QString actionsLog() const { return adminsteps::actionsLog(window); }
};

// A statement of another user's connection, running until it ends; the
// connection closes when it goes.
class Running
{
public:
    Running(const QString &dataSource, const char *user, const char *password, const QString &sql)
    {
        database = QvApplication::current()->addDatabase();
        connected = SQL_SUCCEEDED(database->connectToDSN(dataSource, user, password));
        if (connected)
            started = database->runQuery(sql, &sink, 1, nullptr, -1) != nullptr;
    }

    ~Running()
    {
        waitFor([&] { return sink.done; }, 60000);
        database->disconnect();
        QvApplication::current()->removeDatabase(database);
    }

    bool ok() const { return connected && started; }

    Database *database = nullptr;
    JobSink sink;
    bool connected = false;
    bool started = false;
};

} // namespace serverviewstest
