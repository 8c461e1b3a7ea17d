// The login routine against qvtestserver through unixODBC and the built
// driver, with a person at a pseudo-terminal answering the prompt.
#include "libs/clientutil/clientlogin.h"

#include "libs/clientutil/pty_session.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>

using namespace ptytest;

namespace {

// The constructor never throws its failures at the caller. It stops at the first step that fails
// and leaves the reason in error, with server possibly null and the data sources not installed, so
// error has to be checked before anything else here is used.
struct World {
    std::unique_ptr<qvtest::OdbcConfig> config;
    std::unique_ptr<qvts::TestServerProcess> server;
    std::string error;

    World()
    {
        config = std::make_unique<qvtest::OdbcConfig>();
        const std::string dir = config->dir();
        int status = 0;
        // The commands are joined with && so that a failure of any of them, not just the last,
        // gives a nonzero status. The public half is derived from the private file, which keeps
        // the two a matching pair.
        std::string out = qvtest::run_command(
            "cd '" + dir + "' && openssl genrsa -traditional -out rsa.pem 2048 && ssh-keygen -y -f rsa.pem > rsa.pub",
            &status);
        if (status != 0) {
            error = "key generation failed: " + out;
            return;
        }
        // Each --user is name:password. The passwords p;q and a}b;c={d hold the characters that
        // separate or quote items in a connection string, so a login that joined them in unquoted
        // would fail.
        server = std::make_unique<qvts::TestServerProcess>(
            std::vector<std::string>{"--sys-password", "Sys-pw-1", "--user", "bob:p;q", "--user", "curly:a}b;c={d",
                                     "--user-key", "rsauser:" + dir + "/rsa.pub"});
        if (!server->ok()) {
            error = "server start failed: " + server->error;
            return;
        }
        // The port is read from the running server, so the data sources can be written only after
        // the start has succeeded.
        const std::string port = std::to_string(server->port);
        config->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", port}});
        config->addDataSource("rsakey", {{"ServerAddress", "127.0.0.1"},
                                         {"ServerPort", port},
                                         {"PrivateKey", dir + "/rsa.pem"}});
        config->install();
    }
};

World &world()
{
    // Built on the first call and shared by the tests of this process. The object is never
    // deleted, so its destructor does not run at exit, neither here nor in a child that inherits
    // the pointer.
    static World *w = new World();
    return *w;
}

// Logs in inside the child and reports "rc|SQLSTATE|native|message".
std::string login_and_report(const char *server, const char *user, const char *password, const char *prompt)
{
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLRETURN rc = client_login(dbc, server, user, password, prompt);
    // A plain success reports just "0"; the diagnostic fields are added for other results.
    std::string report = std::to_string(rc);
    if (rc != SQL_SUCCESS) {
        SQLCHAR state[6] = {};
        SQLCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // Diagnostics belong to the handle, so they must be read before it is freed. The state
        // buffer holds five characters and the terminating NUL.
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length);
        char hex[16];
        // Eight upper-case digits, so the native code 0x4D410020 appears as 4D410020.
        snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(native));
        report += std::string("|") + reinterpret_cast<char *>(state) + "|" + hex + "|" +
                  reinterpret_cast<char *>(message);
    } else {
        // A connected handle cannot be freed; it has to be disconnected first.
        SQLDisconnect(dbc);
    }
    // The connection goes before its environment, since ODBC refuses to free an environment that
    // still has connections.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return report;
}

class LoginE2e : public testing::Test {
protected:
    void SetUp() override
    {
        // The first test to get here builds the world. A fatal failure in SetUp keeps the test
        // body from running, so the bodies may use world().server without a check.
        ASSERT_TRUE(world().error.empty()) << world().error;
        setenv("QV_LOGIN_VERBOSE", "1", 1);
    }
    void TearDown() override { unsetenv("QV_LOGIN_VERBOSE"); }
};

TEST_F(LoginE2e, RegisteredKeyLogsInWithoutAPrompt)
{
    // The login is given a prompt text even though none should be shown; otherwise its absence
    // from the screen would prove little.
    PtyRun run = run_in_pty([] { return login_and_report("rsakey", "rsauser", nullptr, "Password: "); }, "", "");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.screen;
    EXPECT_EQ(run.report, "0") << run.screen;
    // The terminal turns each "\n" written by the program into "\r\n".
    EXPECT_NE(run.screen.find("[QV7 LOGIN] Key-based authentication succeeded.\r\n"), std::string::npos)
        << run.screen;
    EXPECT_EQ(run.screen.find("Password: "), std::string::npos) << run.screen;
}

TEST_F(LoginE2e, UserWithoutAKeyIsPromptedWithoutEcho)
{
    // With a plain data source the user is passed separately; in the braced form UID is part of
    // the string and user stays null.
    struct Case {
        const char *server;
        const char *user;
        std::string typed;
    } cases[] = {
        {"qv", "sys", "Sys-pw-1\n"},
        // A typed password goes into the connection string in braces.
        {"{DSN=qv;UID=bob}", nullptr, "p;q\n"},
        {"{DSN=qv;UID=curly}", nullptr, "a}b;c={d\n"},
    };
    for (const Case &c : cases) {
        PtyRun run = run_in_pty([&] { return login_and_report(c.server, c.user, nullptr, nullptr); }, "Password: ",
                                c.typed);
        ASSERT_TRUE(WIFEXITED(run.status)) << run.screen;
        EXPECT_EQ(run.report, "0") << c.server << "\n" << run.screen;
        EXPECT_FALSE(run.echo_during_prompt);
        EXPECT_TRUE(run.echo_after);
        // The newline typed at the end is cut off before the search, so "Sys-pw-1\n" is looked for
        // as "Sys-pw-1".
        EXPECT_EQ(run.screen.find(c.typed.substr(0, c.typed.size() - 1)), std::string::npos) << run.screen;
        // The refusal on the screen shows that the key-based attempt came first and that the
        // password was used only after it.
        EXPECT_NE(run.screen.find("[QV7 LOGIN] 28000: "), std::string::npos) << run.screen;
        EXPECT_NE(run.screen.find("[QV7 LOGIN] Password authentication succeeded.\r\n"), std::string::npos)
            << run.screen;
    }
}

TEST_F(LoginE2e, WrongPasswordIsReportedWithTheServersMessage)
{
    PtyRun run = run_in_pty([] { return login_and_report("qv", "sys", nullptr, "\nPassword: "); }, "\nPassword: ",
                            "wrong\n");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.screen;
    // Cuts the report just after the bar in front of the message. If no "|[" is found, npos + 1
    // wraps to 0, the piece is empty and the comparison fails.
    EXPECT_EQ(run.report.substr(0, run.report.find("|[") + 1), "-1|28000|4D410020|") << run.report;
    EXPECT_NE(run.report.find("[Brenvik][QV7 Driver][qv] AM0020"), std::string::npos) << run.report;
    EXPECT_NE(run.screen.find("[QV7 LOGIN] Password authentication failed.\r\n"), std::string::npos)
        << run.screen;
}

TEST_F(LoginE2e, ServerThatIsNoDataSourceIsReachedThroughTheDriver)
{
    // An address with a port is not among the configured names, so the login has to build a
    // connection string that names the driver. The passwords of bob and curly then need quoting,
    // for example PWD={p;q}.
    std::string server = "127.0.0.1:" + std::to_string(world().server->port);
    struct Case {
        const char *user;
        const char *password;
    } cases[] = {{"sys", "Sys-pw-1"}, {"bob", "p;q"}, {"curly", "a}b;c={d"}};
    for (const Case &c : cases) {
        PtyRun run = run_in_pty([&] { return login_and_report(server.c_str(), c.user, c.password, nullptr); }, "",
                                "");
        ASSERT_TRUE(WIFEXITED(run.status)) << run.screen;
        EXPECT_EQ(run.report, "0") << c.user << "\n" << run.screen;
    }
}

} // namespace
