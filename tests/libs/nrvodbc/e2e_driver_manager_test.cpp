// The built driver as applications meet it: loaded by unixODBC from an
// odbcinst.ini entry, and by isql.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/odbc_fixture.h"

namespace {

// Builds the shared configuration on the first call and returns the same object afterwards, so the
// tests in this process use one installed setup and one trace file. The object is never deleted,
// so its destructor doesn't run at exit.
qvtest::OdbcConfig &config()
{
    static qvtest::OdbcConfig *c = [] {
        auto *cfg = new qvtest::OdbcConfig();
        cfg->setOdbcSection({{"QV7ODBCDbg", "1"}, {"QV7ODBCDbgFilename", cfg->path("trace.log")}});
        // Port 1 is expected to have no listener, so connecting fails at once with a predictable
        // address in the message.
        cfg->addDataSource("dw", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", "1"}});
        // The second server has no port of its own; the wide test expects it to be reported with
        // 6550.
        cfg->addDataSource("pair", {{"ServerAddress1", "127.0.0.1"},
                                    {"ServerPort1", "7000"},
                                    {"ServerAddress2", "127.0.0.2"}});
        cfg->install();
        return cfg;
    }();
    return *c;
}

struct Record {
    SQLRETURN rc;
    std::string state;
    std::string message;
};

Record first_record(SQLSMALLINT type, SQLHANDLE h)
{
    // Five SQLSTATE characters plus the terminator. Zeroing both buffers makes the returned
    // strings empty when there is no record to fetch.
    SQLCHAR state[6] = {0}, msg[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len);
    return {rc, reinterpret_cast<char *>(state), reinterpret_cast<char *>(msg)};
}

class DriverManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        config();
        // The trace file is shared and keeps growing, so its size is noted here for trace() to
        // skip what earlier tests left. config() must come first, since it sets the file's path.
        trace_offset_ = qvtest::read_file(config().path("trace.log")).size();
    }
    // Connections go before their environment, because ODBC refuses to free an environment that
    // still has connections. The null checks cover tests that never allocated these handles or
    // stopped partway.
    void TearDown() override
    {
        if (dbc_)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        if (env_)
            SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    void open(SQLINTEGER version = SQL_OV_ODBC3)
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        // The attribute is an integer carried in the pointer argument itself, not the address of
        // one.
        ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(version), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    }
    // What the driver traced since the test began.
    std::string trace()
    {
        std::string all = qvtest::read_file(config().path("trace.log"));
        // With an offset of 500, a file of 800 bytes yields its last 300; a file that has not
        // grown past the offset is returned whole.
        return all.size() > trace_offset_ ? all.substr(trace_offset_) : all;
    }

    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    size_t trace_offset_ = 0;
};

// unixODBC puts its own tag before the text on some paths.
const char kRefused[] = "[Brenvik][QV7 Driver] Client unable to establish connection: Could not connect to "
                        "127.0.0.1:1";

TEST_F(DriverManager, ConnectFailsWithADiagnosticNamingTheServer)
{
    open();
    EXPECT_EQ(SQLConnect(dbc_, (SQLCHAR *)"dw", SQL_NTS, (SQLCHAR *)"sys", SQL_NTS, (SQLCHAR *)"Pw-one-1", SQL_NTS),
              SQL_ERROR);
    Record r = first_record(SQL_HANDLE_DBC, dbc_);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.state, "08001");
    EXPECT_NE(r.message.find(kRefused), std::string::npos) << r.message;

    std::string t = trace();
    EXPECT_NE(t.find("ENTRY SQLConnectA"), std::string::npos);
    EXPECT_NE(t.find("EXIT  SQLConnectA returned -1 (SQL_ERROR)"), std::string::npos);
    // The password's length argument is still traced, but its text is replaced by asterisks. The
    // next check makes sure the real value appears nowhere else.
    EXPECT_NE(t.find("[SQL_NTS] \"********\""), std::string::npos);
    EXPECT_EQ(t.find("Pw-one-1"), std::string::npos);
    EXPECT_NE(t.find("EXIT  SQLGetDiagRecA returned 0 (SQL_SUCCESS)"), std::string::npos);
}

TEST_F(DriverManager, WideConnectAndWideDiagnostics)
{
    open();
    // unixODBC's SQLWCHAR is normally 16 bits wide while wchar_t on Linux has 32, hence char16_t
    // strings rather than L"" literals.
    std::u16string dsn = u"pair", user = u"sys", pw = u"Pw-two-2";
    EXPECT_EQ(SQLConnectW(dbc_, (SQLWCHAR *)dsn.c_str(), SQL_NTS, (SQLWCHAR *)user.c_str(), SQL_NTS,
                          (SQLWCHAR *)pw.c_str(), SQL_NTS),
              SQL_ERROR);
    SQLWCHAR state[6], msg[512];
    SQLINTEGER native = -1;
    SQLSMALLINT len = 0;
    // The wide call counts the buffer in characters, so 512 is right where sizeof msg would claim
    // twice the room. ASSERT stops the test on failure, as the buffers below would be
    // uninitialised.
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc_, 1, state, &native, msg, 512, &len), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(state)), u"08001");
    std::u16string text(reinterpret_cast<char16_t *>(msg));
    EXPECT_NE(text.find(u"Could not connect to 127.0.0.1:7000, 127.0.0.2:6550"), std::u16string::npos);
    EXPECT_EQ(trace().find("Pw-two-2"), std::string::npos);
}

TEST_F(DriverManager, ConnectionStringPasswordsAreMaskedInTheTrace)
{
    open();
    SQLCHAR out[256];
    SQLSMALLINT out_len = 0;
    EXPECT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)"DSN=dw;UID=sys;PWD=Top-secret", SQL_NTS, out, sizeof out,
                               &out_len, SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    EXPECT_NE(first_record(SQL_HANDLE_DBC, dbc_).message.find(kRefused), std::string::npos);
    std::string t = trace();
    EXPECT_NE(t.find("ENTRY SQLDriverConnectA"), std::string::npos);
    // Only the value after PWD= is masked; the DSN and user stay readable.
    EXPECT_NE(t.find("\"DSN=dw;UID=sys;PWD=********\""), std::string::npos) << t;
    EXPECT_EQ(t.find("Top-secret"), std::string::npos);

    // The same connection handle is reused after the failure. Without a UID the attempt ends in
    // 28000 instead of 08001, and the new call's diagnostics replace the old ones.
    EXPECT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)"DSN=dw;PWD=x", SQL_NTS, out, sizeof out, &out_len,
                               SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    EXPECT_EQ(first_record(SQL_HANDLE_DBC, dbc_).state, "28000");
}

TEST_F(DriverManager, Odbc2ApplicationsTellTheDriverTheirVersion)
{
    // SQLAllocEnv sets up an ODBC 2 environment without any SQLSetEnvAttr call here, so the 0x2
    // found in the trace was passed on by the driver manager. Using the fixture's members lets
    // TearDown free both handles.
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
    EXPECT_EQ(SQLConnect(dbc_, (SQLCHAR *)"dw", SQL_NTS, (SQLCHAR *)"sys", SQL_NTS, (SQLCHAR *)"pw", SQL_NTS),
              SQL_ERROR);
    SQLCHAR state[6], msg[512];
    SQLINTEGER native;
    SQLSMALLINT len;
    EXPECT_EQ(SQLError(env_, dbc_, SQL_NULL_HSTMT, state, &native, msg, sizeof msg, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(state), "08001");
    std::string t = trace();
    EXPECT_NE(t.find("SQLINTEGER     Attribute           200 (SQL_ATTR_ODBC_VERSION)\n"
                     "     SQLPOINTER     Value               0x2\n"),
              std::string::npos)
        << t;
}

TEST_F(DriverManager, AllocateAndFreeInEveryOrder)
{
    for (int order = 0; order < 2; ++order) {
        SQLHENV env;
        SQLHDBC dbc[2];
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_SUCCESS);
        for (auto &d : dbc) {
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &d), SQL_SUCCESS);
            // The driver manager loads the driver when connecting, so even a failed attempt is
            // needed to bring the driver into the later frees.
            EXPECT_EQ(SQLConnect(d, (SQLCHAR *)"dw", SQL_NTS, (SQLCHAR *)"u", SQL_NTS, (SQLCHAR *)"p", SQL_NTS),
                      SQL_ERROR);
        }
        // Order 0 frees dbc[0] and then dbc[1]; order 1 reverses them. The environment can only go
        // after both.
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc[order]), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc[1 - order]), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    }
    EXPECT_EQ(trace().find("SQL_INVALID_HANDLE"), std::string::npos);
}

// ---- isql ----

std::string isql_prefix(const std::string &odbcini = "")
{
    std::string cmd;
    // The sanitizer runtime has to be loaded before an instrumented driver, and isql itself is a
    // separate program, so it is preloaded. An unset or empty variable leaves the command plain.
    if (const char *rt = getenv("QV_ASAN_RUNTIME"); rt && *rt)
        cmd += "LD_PRELOAD='" + std::string(rt) + "' ";
    // The setting applies to this one command; with an empty argument isql keeps the ODBCINI it
    // inherits.
    if (!odbcini.empty())
        cmd += "ODBCINI='" + odbcini + "' ";
    return cmd + "isql -v ";
}

TEST(Isql, ReportsTheConnectionFailure)
{
    config();
    int status = -1;
    // Input from /dev/null gives isql an immediate end of file, so it cannot sit waiting at a
    // prompt if a connection ever succeeds.
    std::string out = qvtest::run_command(isql_prefix() + "dw sys Pw-isql-3 </dev/null", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("[08001]"), std::string::npos) << out;
    EXPECT_NE(out.find(kRefused), std::string::npos) << out;
    EXPECT_NE(out.find("[ISQL]ERROR: Could not SQLConnect"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;

    // No user is given this time, which must produce the authorization error rather than the
    // refused connection.
    out = qvtest::run_command(isql_prefix() + "dw </dev/null", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("[28000]"), std::string::npos) << out;
    EXPECT_NE(out.find("Invalid authorization specification"), std::string::npos) << out;
}

TEST(Isql, DefaultDebugFileIsPrivateInHome)
{
    config();
    std::string ini = config().path("home-debug.ini");
    {
        // The inner block closes the stream, so the text is on disk before isql reads it.
        // Debugging is on but no file name is set, which makes the driver choose its default.
        std::ofstream f(ini);
        f << "[ODBC]\nQV7ODBCDbg=1\n\n[dw]\nDriver=Brenvik QV7\nServerAddress=127.0.0.1\nServerPort=1\n";
    }
    std::string log = config().path("QV7ODBC.LOG"); // HOME is the configuration folder
    // Clears any log from an earlier run, so the existence and mode checked below belong to a file
    // created now. A missing file is no error.
    std::filesystem::remove(log);
    int status = -1;
    std::string out = qvtest::run_command(isql_prefix(ini) + "dw sys Pw-home-4 </dev/null", &status);
    EXPECT_EQ(status, 1) << out;
    struct stat st;
    ASSERT_EQ(stat(log.c_str(), &st), 0) << out;
    // The mask drops the file type bits, leaving 0600: read and write for the owner, nothing for
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = qvtest::read_file(log);
    EXPECT_NE(text.find("--- QV7 ODBC debug file ---"), std::string::npos);
    EXPECT_NE(text.find("ENTRY SQLConnectA"), std::string::npos);
    EXPECT_EQ(text.find("Pw-home-4"), std::string::npos);
}

} // namespace
