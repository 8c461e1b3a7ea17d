// The driver's login dialog: answered directly, from a worker thread, and
// from a prompting SQLDriverConnect through unixODBC and the built driver.

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QThread>

#include <atomic>
#include <cstring>
#include <thread>

#include "libs/nrvodbc/login.h"
#include "libs/nrvodbcsetup/exports.h"
#include "libs/nrvodbcsetup/gui_util.h"
#include "libs/nrvodbcsetup/setup_test_util.h"
#include "server/testserver_process.h"

using namespace guitest;

namespace {

// Tests the login dialog by direct call, from a worker thread and through a prompting
// SQLDriverConnect. In each case a handler is queued on the GUI thread before the call that shows
// the dialog; it fills in the fields and presses 1 for OK or 2 for Cancel. User and password
// travel back in the LoginDialogBlock, or into the driver's connect.
QLineEdit *field(QWidget *dialog, int id)
{
    return control<QLineEdit>(dialog, id);
}

void answer(const QString &user, const QString &password, int button, QThread **shownOn = nullptr)
{
    // Captures by value, because the lambda runs after answer() has returned. The variable behind
    // shownOn must live until the dialog has been answered.
    onDialog("dlgLogin", [=](QWidget *d) {
        if (shownOn)
            *shownOn = QThread::currentThread();
        field(d, 101)->setText(user);
        field(d, 102)->setText(password);
        click(d, button);
    });
}

TEST(LoginDialog, OkGivesTheTextsBackCutToTheBlock)
{
    LoginDialogBlock block{};
    strcpy(block.server, "qvhost");
    strcpy(block.user, "ann");
    onDialog("dlgLogin", [](QWidget *d) {
        EXPECT_EQ(d->windowTitle(), "ODBC Login");
        QStringList labels;
        for (QLabel *l : d->findChildren<QLabel *>())
            labels << l->text();
        EXPECT_EQ(labels, QStringList({"Server:", "User Name:", "Password:"}));
        EXPECT_EQ(field(d, 103)->text(), "qvhost");
        EXPECT_EQ(field(d, 101)->text(), "ann");
        EXPECT_EQ(field(d, 102)->echoMode(), QLineEdit::Password);
        for (int id : {101, 102, 103})
            EXPECT_EQ(field(d, id)->maxLength(), 128);
        // Forty letters fit the field's limit of 128 but not the block, so the user name is
        // expected back cut to 32.
        field(d, 101)->setText(QString(40, 'u'));
        field(d, 102)->setText("secret");
        click(d, 1);
    });
    EXPECT_EQ(QV7ShowLoginDialog(nullptr, &block), 1);
    EXPECT_STREQ(block.server, "qvhost");
    EXPECT_EQ(std::string(block.user), std::string(32, 'u'));
    EXPECT_STREQ(block.password, "secret");
}

TEST(LoginDialog, CancelGivesZero)
{
    LoginDialogBlock block{};
    answer("bob", "x", 2);
    EXPECT_EQ(QV7ShowLoginDialog(nullptr, &block), 0);
}

TEST(LoginDialog, FromAWorkerThreadShowsOnTheGuiThread)
{
    LoginDialogBlock block{};
    QThread *shownOn = nullptr;
    answer("worker", "pw", 1, &shownOn);
    // Starts at a value that is neither 1 for OK nor 0 for Cancel, so a result that was never
    // stored shows up.
    std::atomic<int> result{-2};
    QEventLoop loop;
    std::thread worker([&] {
        result = QV7ShowLoginDialog(nullptr, &block);
        // Posted to the GUI thread's queue, so the quit takes effect even if the worker finishes
        // before loop.exec() has started.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // Must run before the join: the dialog is shown on this thread, and blocking here would leave
    // the worker waiting for ever.
    loop.exec();
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shownOn, QApplication::instance()->thread());
    EXPECT_STREQ(block.user, "worker");
}

TEST(LoginDialog, PromptingDriverConnectConnectsWithWhatWasEntered)
{
    qvts::TestServerProcess server({"--user", "ann:annpw"});
    ASSERT_TRUE(server.ok()) << server.error;
    // Holds no user or password, so the connection can succeed only with what the dialog returns.
    setuptest::reset_profiles("[qv]\nDriver=Brenvik QV7\nServerAddress=127.0.0.1\nServerPort=" +
                              std::to_string(server.port) + "\nSSLEnabled=N\n");
    SQLHENV env;
    SQLHDBC dbc;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);

    QWidget window;
    window.show();
    answer("ann", "annpw", 1);
    SQLCHAR out[512];
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, &window, (SQLCHAR *)"DSN=qv", SQL_NTS, out, sizeof out, &outLength,
                                    SQL_DRIVER_PROMPT);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << rc;
    EXPECT_STREQ((char *)out, "DRIVER={Brenvik QV7};SERVER=qv;UID=ann;PWD=annpw");
    SQLDisconnect(dbc);

    // Same handle and valid credentials as before, but Cancel is pressed, so the connect must
    // report SQL_NO_DATA.
    answer("ann", "annpw", 2);
    rc = SQLDriverConnect(dbc, &window, (SQLCHAR *)"DSN=qv", SQL_NTS, out, sizeof out, &outLength,
                          SQL_DRIVER_PROMPT);
    EXPECT_EQ(rc, SQL_NO_DATA);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

} // namespace
