// Data-source settings that change while a program runs, through unixODBC
// and the built driver: a second configuration with its own server in one
// process, and a data source changed through the installer between two
// connects. The driver reads the data source again at every connect.
// unixODBC's installer keeps each value it read under the file's name
// until it writes: a value it kept may outlive its 20 s and still be
// answered, so an edit by hand is not seen for sure while a program runs,
// and a second configuration is reached by a connection string.
#include <gtest/gtest.h>

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>

#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

struct Server {
    std::string log;
    std::unique_ptr<qvts::TestServerProcess> process;

    explicit Server(const std::string &folder, const std::string &name) : log(folder + "/" + name + ".log")
    {
        process = std::make_unique<qvts::TestServerProcess>(
            std::vector<std::string>{"--sys-password", "Sys-pw-1", "--log-statements", log});
    }
    std::string port() const { return std::to_string(process->port); }
    bool got(const std::string &text) const { return qvtest::read_file(log).find(text) != std::string::npos; }
};

// Connects with the connection string, runs a statement with probe in its
// text and disconnects; "" when that worked, else what failed.
std::string probe(const std::string &connection, const std::string &probe)
{
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    std::string failed;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string cs = connection + ";UID=SYS;PWD=Sys-pw-1";
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(cs.data()), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        SQLCHAR state[6] = {0}, message[512] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length);
        failed = "connect: " + std::string(reinterpret_cast<char *>(message));
    } else {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        std::string sql = "SELECT '" + probe + "'";
        if (!SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(sql.data()), SQL_NTS)))
            failed = "statement failed";
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return failed;
}

// Two servers and one configuration for the program. unixODBC finds
// odbcinst.ini in the folder the first connect of the process used, for as
// long as the process runs: that folder stays while the program runs, and
// each test installs the configuration again after changing it.
struct World {
    qvtest::OdbcConfig config;
    std::unique_ptr<Server> first, second;
    World()
    {
        first = std::make_unique<Server>(config.dir(), "first");
        second = std::make_unique<Server>(config.dir(), "second");
        for (const char *name : {"qv1", "qv2"})
            config.addDataSource(name, {{"ServerAddress", "127.0.0.1"}, {"ServerPort", first->port()}});
        config.install();
    }
};

World &world()
{
    static World *w = new World();
    return *w;
}

class OdbcIniEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world().first->process->ok()) << world().first->process->error;
        ASSERT_TRUE(world().second->process->ok()) << world().second->process->error;
        world().config.install();
    }

    qvtest::OdbcConfig &config = world().config;
    Server *first = world().first.get();
    Server *second = world().second.get();
};

// Each test names its own data source: the installer's copy of another
// test's would be read instead.
TEST_F(OdbcIniEdits, ASecondConfigurationInOneProcessReachesItsServerByItsConnectionString)
{
    ASSERT_EQ(probe("DSN=qv1", "one"), "");
    EXPECT_TRUE(first->got("'one'"));

    // A test's second fixture: new files with the same data-source name.
    qvtest::OdbcConfig other;
    other.addDataSource("qv1", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", second->port()}});
    other.install();
    ASSERT_EQ(probe(other.connectionString("qv1"), "two"), "");
    EXPECT_TRUE(second->got("'two'")) << "the second configuration's server";
    EXPECT_FALSE(first->got("'two'"));
}

TEST_F(OdbcIniEdits, AnEditWrittenThroughTheInstallerIsReadAtTheNextConnect)
{
    ASSERT_EQ(probe("DSN=qv2", "before"), "");
    EXPECT_TRUE(first->got("'before'"));

    // As the setup dialog and odbcinst write a data source.
    ASSERT_TRUE(SQLWritePrivateProfileString("qv2", "ServerPort", second->port().c_str(), "odbc.ini"));
    ASSERT_NE(qvtest::read_file(config.path("odbc.ini")).find("ServerPort=" + second->port()), std::string::npos)
        << qvtest::read_file(config.path("odbc.ini"));
    ASSERT_EQ(probe("DSN=qv2", "after"), "");
    EXPECT_TRUE(second->got("'after'"));
    EXPECT_FALSE(first->got("'after'"));
}

} // namespace
