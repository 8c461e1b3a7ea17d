// A connected main window against qvtestserver: script sessions on the
// current connection, and the Tools menu's probe of what the user may read.
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "shell_fixture.h"

namespace {

// One server serves the whole suite, while each test makes its own window and must do so before
// calling connect().
class ConnectedShell : public qvctest::ServerTest
{
protected:
    // bob may log in with "pw" but may not read SYS.OXA_CURTRANS; the last test relies on that
    // refusal.
    static void SetUpTestSuite()
    {
        startServer({"--user", "bob:pw", "--deny-read", "bob:SYS.OXA_CURTRANS"});
    }

    // Can run twice in a row: the pointer is null after the first call, and removing a missing
    // file merely returns false. The last test needs this, as it calls TearDown() itself before
    // the framework does.
    void TearDown() override
    {
        delete window;
        window = nullptr;
        QFile::remove(shelltest::settingsFile());
    }

    // The window with a connection as the given user in front.
    Database *connect(const QString &user, const QString &password, bool succeeds = true)
    {
        Database *database = QvApplication::current()->addDatabase();
        EXPECT_EQ(SQL_SUCCEEDED(database->connectToDSN(dataSource(), user, password)), succeeds);
        // Added even when the login failed, so that a test can have an unconnected database as the
        // current one.
        window->databaseView()->addDatabase(database);
        EXPECT_EQ(window->currentDatabase(), database);
        return database;
    }

    QMenu *toolsMenu() const
    {
        for (QMenu *menu : window->findChildren<QMenu *>()) {
            if (menu->title() == "&Tools")
                return menu;
        }
        return nullptr;
    }

    MainWindow *window = nullptr;
};

TEST_F(ConnectedShell, ScriptSessionConnectsLikeTheCurrentConnection)
{
    window = shelltest::makeWindow();
    Database *database = connect("sys", "sys");
    QvApplication *application = QvApplication::current();
    // The second argument binds the session to the current connection, which then reports its id
    // through scriptSessionId().
    const int id = application->createScriptSession(true, true);
    QvSession *session = application->scriptSession(id);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(database->scriptSessionId(), id);
    application->disconnectScriptSession(id);
    EXPECT_EQ(application->scriptSession(id), nullptr);

    // Unbound: the connection keeps its session.
    const int unbound = application->createScriptSession(true, false);
    EXPECT_TRUE(application->scriptSession(unbound)->isConnected());
    // The session behind id is already gone, yet the connection still holds its number: neither
    // the disconnect nor the unbound session changed it.
    EXPECT_EQ(database->scriptSessionId(), id);
    application->disconnectScriptSession(unbound);
}

TEST_F(ConnectedShell, AScriptSessionThatCannotConnectStaysAndSaysWhy)
{
    window = shelltest::makeWindow();
    Database *database = connect("bob", "wrong", false);
    QvApplication *application = QvApplication::current();
    const int id = application->createScriptSession(true, true);
    ASSERT_NE(application->scriptSession(id), nullptr);
    // A failed connect leaves the session registered and bound, so a caller must check
    // isConnected() and not just for null.
    EXPECT_FALSE(application->scriptSession(id)->isConnected());
    EXPECT_EQ(database->scriptSessionId(), id);
    QTabWidget *logs = window->logTabWidget();
    ASSERT_EQ(logs->count(), 1);
    EXPECT_EQ(logs->tabText(0), "General");
    const QString text = qobject_cast<QPlainTextEdit *>(logs->widget(0))->toPlainText();
    // 28000 is the SQLSTATE for a rejected login. The message has to carry it but, as the next
    // check demands, never the password.
    EXPECT_TRUE(text.startsWith(QString("Script session %1 could not connect: 28000 ").arg(id))) << text.toStdString();
    EXPECT_FALSE(text.contains("wrong"));
}

TEST_F(ConnectedShell, ProblemQueriesNeedReadingCurrentTransactionsWhenExplainIsAsked)
{
    const struct {
        const char *user;
        const char *password;
        bool enabled;
    } cases[] = {{"bob", "pw", false}, {"sys", "sys", true}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.user);
        // The option is set through the callback because it has to be in place before the window
        // is constructed.
        window = shelltest::makeWindow([](Configuration *configuration) {
            configuration->setBool("options/dialog/useexplain", true);
        });
        connect(each.user, each.password);
        // Emitted by hand to run the menu's probe without opening a popup; the action's state is
        // only meaningful afterwards.
        emit toolsMenu()->aboutToShow();
        EXPECT_EQ(window->action(43)->isEnabled(), each.enabled);
        // Ends this user's window and settings here, so the next pass starts with a new window and
        // no leftover connection.
        TearDown();
    }
}

} // namespace
