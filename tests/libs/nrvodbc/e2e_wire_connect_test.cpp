// Connecting through unixODBC to qvtestserver: password and key logins,
// refused logins, TLS with and without fallback, OpenSSL loaded only when
// needed, redirects, server lists, SQLDriverConnect's output string, and isql.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

// Puts single quotes round a string so the shell takes it as one word, with spaces and semicolons
// intact. A single quote inside the string is not escaped, so callers pass only text that has
// none.
std::string sh_quote(const std::string &s) { return "'" + s + "'"; }

// The servers, keys and data sources shared by the WireConnect tests. The constructor stops at the
// first thing that fails and puts the reason in `error`; members it had not reached yet stay null
// and the data sources are not installed. Anything using the other members must therefore find
// `error` empty first, which WireConnect::SetUp does.
struct World {
    std::unique_ptr<qvtest::OdbcConfig> config;
    std::unique_ptr<qvts::TestServerProcess> main, tls, no_tls, redirector, dead_redirector;
    std::string hex_log, tls_hex_log;
    std::string error;

    // The order matters: the directory comes first because keys and logs go into it, the keys next
    // because `main` gets the public ones on its command line, and `main` before `redirector`
    // because its port is the redirect target. The data sources come last, when all ports are
    // known.
    World()
    {
        config = std::make_unique<qvtest::OdbcConfig>();
        const std::string dir = config->dir();
        int status = 0;
        // The steps are chained with `&&`, so the first one to fail skips the rest and gives a
        // non-zero status. The private keys are written in the traditional PEM form, and
        // ssh-keygen derives from each the public half that the server is given.
        std::string out = qvtest::run_command(
            "cd " + sh_quote(dir) +
                " && openssl genrsa -traditional -out rsa.pem 2048 && ssh-keygen -y -f rsa.pem > rsa.pub"
                " && openssl dsaparam -genkey -noout -out dsa0.pem 1024 && openssl pkey -in dsa0.pem -traditional"
                " -out dsa.pem && ssh-keygen -y -f dsa.pem > dsa.pub",
            &status);
        if (status != 0) {
            error = "key generation failed: " + out;
            return;
        }
        hex_log = dir + "/main.hex";
        tls_hex_log = dir + "/tls.hex";
        // The password of `bob` is `p;q`: its semicolon is what makes the connection string tests
        // need braces. `blank` is a user with an empty password, and each key user is tied to one
        // public key file.
        main = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{
            "--sys-password", "Sys-pw-1", "--user", "bob:p;q", "--user-blank", "blank", "--user-key",
            "rsauser:" + dir + "/rsa.pub", "--user-key", "dsauser:" + dir + "/dsa.pub", "--hex-log", hex_log});
        tls = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{
            "--listen", "127.0.0.2:0", "--sys-password", "Sys-pw-1", "--hex-log", tls_hex_log});
        no_tls = std::make_unique<qvts::TestServerProcess>(
            std::vector<std::string>{"--listen", "127.0.0.2:0", "--sys-password", "Sys-pw-1", "--no-tls"});
        if (!main->ok() || !tls->ok() || !no_tls->ok()) {
            error = "server start failed: " + main->error + tls->error + no_tls->error;
            return;
        }
        // Started only after `main` is known to run, since the port in the redirect target is read
        // from it.
        redirector = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{
            "--sys-password", "Sys-pw-1", "--redirect", "127.0.0.1:" + std::to_string(main->port)});
        if (!redirector->ok()) {
            error = "redirecting server start failed: " + redirector->error;
            return;
        }
        // Sends logins on to port 1, where nothing is expected to listen, so that following the
        // redirect fails.
        dead_redirector = std::make_unique<qvts::TestServerProcess>(
            std::vector<std::string>{"--sys-password", "Sys-pw-1", "--redirect", "127.0.0.1:1"});
        if (!dead_redirector->ok()) {
            error = "redirecting server start failed: " + dead_redirector->error;
            return;
        }
        const std::string port = std::to_string(main->port);
        // The driver's debug output for the whole run goes to this one file. WireConnect::trace()
        // cuts out the part that belongs to the current test.
        config->setOdbcSection({{"QV7ODBCDbg", "1"}, {"QV7ODBCDbgFilename", config->path("trace.log")}});
        config->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", port}});
        config->addDataSource("rsakey", {{"ServerAddress", "127.0.0.1"},
                                         {"ServerPort", port},
                                         {"PrivateKey", dir + "/rsa.pem"}});
        config->addDataSource("dsakey", {{"ServerAddress", "127.0.0.1"},
                                         {"ServerPort", port},
                                         {"PrivateKey", dir + "/dsa.pem"}});
        config->addDataSource("tls", {{"ServerAddress", "127.0.0.2"}, {"ServerPort", std::to_string(tls->port)}});
        // `fallback` and `strict` name the same server without TLS and differ only in
        // SSLAllowFallback, so the different results of their tests come from that setting alone.
        config->addDataSource("fallback", {{"ServerAddress", "127.0.0.2"},
                                           {"ServerPort", std::to_string(no_tls->port)},
                                           {"SSLAllowFallback", "1"}});
        config->addDataSource("strict", {{"ServerAddress", "127.0.0.2"},
                                         {"ServerPort", std::to_string(no_tls->port)},
                                         {"SSLAllowFallback", "0"}});
        // Nothing is expected to listen here, so the TCP connect itself fails before TLS can be
        // tried. This is the counterpart of `strict`, where TCP works and TLS does not.
        config->addDataSource("strictdead", {{"ServerAddress", "127.0.0.3"},
                                             {"ServerPort", "1"},
                                             {"SSLAllowFallback", "0"}});
        config->addDataSource("redir", {{"ServerAddress", "127.0.0.1"},
                                        {"ServerPort", std::to_string(redirector->port)}});
        config->addDataSource("deadredir", {{"ServerAddress", "127.0.0.1"},
                                            {"ServerPort", std::to_string(dead_redirector->port)}});
        config->addDataSource("badport", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", "abc"}});
        config->addDataSource("zeroport", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", "0"}});
        // The first entry is good and could be connected to. The bad second port must still make
        // the whole data source refused.
        config->addDataSource("badport2", {{"ServerAddress1", "127.0.0.1"},
                                           {"ServerPort1", port},
                                           {"ServerAddress2", "127.0.0.1"},
                                           {"ServerPort2", "70000"}});
        config->addDataSource("list", {{"ServerAddress1", "127.0.0.3"},
                                       {"ServerPort1", "1"},
                                       {"ServerAddress2", "127.0.0.1"},
                                       {"ServerPort2", port}});
        config->addDataSource("rotated", {{"ServerAddress1", "127.0.0.1"},
                                          {"ServerPort1", port},
                                          {"ServerAddress2", "127.0.0.4"},
                                          {"ServerPort2", "1"},
                                          {"FirstServerAddress", "2"}});
        config->addDataSource("dead", {{"ServerAddress1", "127.0.0.3"},
                                       {"ServerPort1", "1"},
                                       {"ServerAddress2", "127.0.0.4"},
                                       {"ServerPort2", "1"}});
        config->install();
    }
};

// Builds the World on the first call and returns the same one afterwards, so servers and keys are
// made once per process. It is never deleted, so no destructor runs for it at exit. The
// FreshProcess tests do not call it: they would start a second set of servers instead of using the
// parent's.
World &world()
{
    static World *w = new World();
    return *w;
}

// The parts of one diagnostic record. An empty `state` means that no record was read.
struct Diag {
    std::string state;
    SQLINTEGER native = 0;
    std::string message;
};

// Reads the first diagnostic record of a connection handle. State and message stay empty when
// there is no record, and also when the message does not fit into `msg`, because SQLGetDiagRec
// then returns SQL_SUCCESS_WITH_INFO. Call it right after the failing call: the next ODBC call on
// the handle replaces its records.
Diag first_diag(SQLHDBC dbc)
{
    // An SQLSTATE has five characters; the sixth byte is for the terminating NUL.
    SQLCHAR state[6] = {0}, msg[1024] = {0};
    Diag d;
    SQLSMALLINT len = 0;
    if (SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &d.native, msg, sizeof msg, &len) == SQL_SUCCESS) {
        d.state = reinterpret_cast<char *>(state);
        d.message = reinterpret_cast<char *>(msg);
    }
    return d;
}

// An environment and a connection handle, freed after each test.
class Connection : public ::testing::Test {
protected:
    // The ODBC version has to be set before the driver manager will allocate a connection handle.
    // A failed ASSERT leaves only this function, with the handles not yet reached still null,
    // which TearDown allows for.
    void alloc_handles()
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    }
    // googletest also runs this when SetUp failed or skipped, hence the null checks. The result of
    // SQLDisconnect is ignored because many tests end with no open connection. The order is fixed:
    // a connection must be closed before its handle is freed, and the environment goes last.
    void TearDown() override
    {
        if (dbc_) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_)
            SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    // Strings are passed as NUL-terminated. For a login without a password pass "", as the blank
    // password and key tests do.
    SQLRETURN connect(const char *dsn, const char *user, const char *password)
    {
        return SQLConnect(dbc_, (SQLCHAR *)dsn, SQL_NTS, (SQLCHAR *)user, SQL_NTS, (SQLCHAR *)password, SQL_NTS);
    }

    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
};

// Fixture for tests that use the shared World. Servers and log files outlive each test, so a test
// notes a file's size before it acts and looks only at what was added after that.
class WireConnect : public Connection {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world().error.empty()) << world().error;
        // Remembered before the handles are allocated, so that trace() covers everything this test
        // makes the driver write.
        trace_offset_ = qvtest::read_file(world().config->path("trace.log")).size();
        alloc_handles();
    }
    // The debug output added since SetUp, or an empty string if there is none.
    std::string trace()
    {
        std::string all = qvtest::read_file(world().config->path("trace.log"));
        return all.size() > trace_offset_ ? all.substr(trace_offset_) : "";
    }

    size_t trace_offset_ = 0;
};

TEST_F(WireConnect, PasswordLoginAndDisconnect)
{
    // The hex log of `main` grows with every test that connects to it. Without this offset the
    // searches below could match the dialogue of an earlier test.
    size_t before = qvtest::read_file(world().hex_log).size();
    ASSERT_EQ(connect("qv", "sys", "Sys-pw-1"), SQL_SUCCESS) << first_diag(dbc_).message;
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    // A second disconnect has no connection to close and must say so with 08003, which also shows
    // that the first one really changed the handle's state.
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_ERROR);
    EXPECT_EQ(first_diag(dbc_).state, "08003");
    std::string log = qvtest::read_file(world().hex_log).substr(before);
    // CloseDataResource (header 2) and Terminate (header 3) end the dialogue
    EXPECT_NE(log.find("C->S A0 80 02 01 02 02 01 00 A8 80 A0 80 02 01 00 02 01 00 00 00 00 00 00 00"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("C->S A0 80 02 01 03 02 01 00 81 00 00 00"), std::string::npos) << log;
    // the password never reaches the debug file
    std::string t = trace();
    EXPECT_EQ(t.find("Sys-pw-1"), std::string::npos);
    // Also proves that the connect was traced at all: with an empty trace the search for the
    // password would find nothing and prove nothing.
    EXPECT_NE(t.find("pwd_charlen"), std::string::npos); // the 8-bit connect's argument names
}

TEST_F(WireConnect, WrongPasswordIsRefusedWithAM0020)
{
    ASSERT_EQ(connect("qv", "sys", "wrong"), SQL_ERROR);
    Diag d = first_diag(dbc_);
    EXPECT_EQ(d.state, "28000");
    EXPECT_EQ(d.native, 0x4D410020);
    EXPECT_NE(d.message.find("[Brenvik][QV7 Driver][qv] AM0020"), std::string::npos) << d.message;
    // the handle is reset: a new connect may follow
    EXPECT_EQ(connect("qv", "sys", "Sys-pw-1"), SQL_SUCCESS) << first_diag(dbc_).message;
}

// The same login is tried twice, and only the environment variable differs, so it alone decides
// between refusal and success.
TEST_F(WireConnect, AnEmptyPasswordNeedsAKeyOrPermission)
{
    ASSERT_EQ(connect("qv", "blank", ""), SQL_ERROR);
    EXPECT_EQ(first_diag(dbc_).state, "28000");
    setenv("QV_ALLOW_BLANK_PASSWORD", "1", 1);
    SQLRETURN rc = connect("qv", "blank", "");
    // Removed before the result is checked, so that the permission does not leak into later tests
    // in this process. That is why the return code is kept in `rc`.
    unsetenv("QV_ALLOW_BLANK_PASSWORD");
    EXPECT_EQ(rc, SQL_SUCCESS) << first_diag(dbc_).message;
}

// The empty password leaves the data source's PrivateKey as the only means to log in. Each key is
// first used with the user it was registered for; the last case pairs a valid key with the wrong
// user and must end like a wrong password, with 28000.
TEST_F(WireConnect, KeyLoginWithRsaAndDsa)
{
    EXPECT_EQ(connect("rsakey", "rsauser", ""), SQL_SUCCESS) << first_diag(dbc_).message;
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    EXPECT_EQ(connect("dsakey", "dsauser", ""), SQL_SUCCESS) << first_diag(dbc_).message;
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    // the RSA key does not belong to the DSA user
    EXPECT_EQ(connect("rsakey", "dsauser", ""), SQL_ERROR);
    EXPECT_EQ(first_diag(dbc_).state, "28000");
}

TEST_F(WireConnect, TlsToAServerThatIsNotLoopback)
{
    // The `tls` server has a hex log of its own, so the offset is taken from that file and not
    // from the log of `main`.
    size_t before = qvtest::read_file(world().tls_hex_log).size();
    ASSERT_EQ(connect("tls", "sys", "Sys-pw-1"), SQL_SUCCESS) << first_diag(dbc_).message;
    std::string log = qvtest::read_file(world().tls_hex_log).substr(before);
    EXPECT_NE(log.find("C->S A4 80 02 01 00 00 00"), std::string::npos) << log; // StartSsl
}

TEST_F(WireConnect, LoopbackNeverStartsTls)
{
    size_t before = qvtest::read_file(world().hex_log).size();
    ASSERT_EQ(connect("qv", "sys", "Sys-pw-1"), SQL_SUCCESS);
    std::string log = qvtest::read_file(world().hex_log).substr(before);
    // These are the first bytes of the StartSsl message that the TLS test looks for. The search
    // covers only this test's part of the log.
    EXPECT_EQ(log.find("C->S A4 80"), std::string::npos) << log;
}

// `no_tls` refuses TLS, so success here means that the login went on over the plain connection.
TEST_F(WireConnect, TlsRefusedFallsBackWhenAllowed)
{
    EXPECT_EQ(connect("fallback", "sys", "Sys-pw-1"), SQL_SUCCESS) << first_diag(dbc_).message;
}

// Same server as in the fallback test, but with SSLAllowFallback=0. The message has to give TLS as
// the reason, since the server itself can be reached.
TEST_F(WireConnect, TlsRefusedWithoutFallbackFails)
{
    ASSERT_EQ(connect("strict", "sys", "Sys-pw-1"), SQL_ERROR);
    Diag d = first_diag(dbc_);
    EXPECT_EQ(d.state, "08001");
    EXPECT_NE(d.message.find("TLS required but not possible"), std::string::npos) << d.message;
}

// TLS is required here too, but the TCP connect already fails. The error must name the address and
// not blame TLS; the state is 08001 in both cases, so only the message tells them apart.
TEST_F(WireConnect, ATlsOnlyServerThatRefusesTcpIsJustUnreachable)
{
    ASSERT_EQ(connect("strictdead", "sys", "Sys-pw-1"), SQL_ERROR);
    Diag d = first_diag(dbc_);
    EXPECT_EQ(d.state, "08001");
    EXPECT_NE(d.message.find("Could not connect to 127.0.0.3:1"), std::string::npos) << d.message;
}

// Whether a shared library whose file name starts with `name` is mapped into
// this process.
bool library_mapped(const std::string &name)
{
    // The slash ties the match to the start of a path component: "libssl.so" matches
    // /usr/lib/libssl.so.3 but not /usr/lib/mylibssl.so.
    return qvtest::read_file("/proc/self/maps").find("/" + name) != std::string::npos;
}

// When the driver loads OpenSSL can only be seen in a process that has not
// loaded it yet: these run in a fresh copy of this program (started by the
// WireConnect tests below), with data sources of their own for the servers
// the parent started. This program does not link OpenSSL itself.
class FreshProcess : public Connection {
protected:
    // run_fresh() passes the three variables. In an ordinary run of the whole program they are
    // missing, so these tests skip and leave the handles null.
    void SetUp() override
    {
        const char *main_port = getenv("QV_FRESH_MAIN_PORT");
        const char *tls_port = getenv("QV_FRESH_TLS_PORT");
        const char *key = getenv("QV_FRESH_KEY");
        if (!main_port || !tls_port || !key)
            GTEST_SKIP() << "runs in a fresh process started by WireConnect";
        config_ = std::make_unique<qvtest::OdbcConfig>();
        config_->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", main_port}});
        config_->addDataSource("rsakey",
                               {{"ServerAddress", "127.0.0.1"}, {"ServerPort", main_port}, {"PrivateKey", key}});
        // `tls` leaves SSLAllowFallback at its default, which permits fallback, while `tlsonly`
        // forbids it. With a broken OpenSSL the first must connect and the second must fail.
        config_->addDataSource("tls", {{"ServerAddress", "127.0.0.2"}, {"ServerPort", tls_port}});
        config_->addDataSource("tlsonly",
                               {{"ServerAddress", "127.0.0.2"}, {"ServerPort", tls_port}, {"SSLAllowFallback", "0"}});
        config_->install();
        alloc_handles();
    }
    // A query and its one row: the link carries statements, not just the login.
    void query_one_row()
    {
        // The statement is freed at the end so that the caller can disconnect afterwards. A failed
        // ASSERT in here ends only this helper, not the test that called it.
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR *)"SELECT 42", SQL_NTS), SQL_SUCCESS);
        EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        SQLINTEGER value = 0;
        // The buffer length of 0 does no harm: ODBC ignores it for fixed-length types such as
        // SQL_C_SLONG.
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(value, 42);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    std::unique_ptr<qvtest::OdbcConfig> config_;
};

// The loopback half has to come first. Once a TLS connection has brought OpenSSL into the process,
// its absence can no longer be shown.
TEST_F(FreshProcess, OpenSslIsLoadedOnlyWhenAConnectionNeedsIt)
{
    // TLS is on by default, but never used with a server on this machine.
    ASSERT_EQ(connect("qv", "sys", "Sys-pw-1"), SQL_SUCCESS) << first_diag(dbc_).message;
    query_one_row();
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    EXPECT_FALSE(library_mapped("libssl.so"));
    EXPECT_FALSE(library_mapped("libcrypto.so"));

    // With fallback forbidden, success means that TLS was really used, so both libraries must now
    // be mapped.
    ASSERT_EQ(connect("tlsonly", "sys", "Sys-pw-1"), SQL_SUCCESS) << first_diag(dbc_).message;
    query_one_row();
    EXPECT_TRUE(library_mapped("libssl.so"));
    EXPECT_TRUE(library_mapped("libcrypto.so"));
}

// Depends on the LD_LIBRARY_PATH that the WireConnect test of the same name sets for this process;
// with working libraries the first `tlsonly` connect would succeed.
TEST_F(FreshProcess, AnUnloadableOpenSslIsReportedByName)
{
    // A plain login needs no OpenSSL at all.
    ASSERT_EQ(connect("qv", "sys", "Sys-pw-1"), SQL_SUCCESS) << first_diag(dbc_).message;
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);

    ASSERT_EQ(connect("tlsonly", "sys", "Sys-pw-1"), SQL_ERROR);
    Diag d = first_diag(dbc_);
    EXPECT_EQ(d.state, "08001");
    EXPECT_NE(d.message.find("TLS required but not possible: could not load libcrypto.so"), std::string::npos)
        << d.message;
    // the loader's own words name the file it tried
    EXPECT_NE(d.message.find("broken-openssl/libcrypto.so"), std::string::npos) << d.message;

    // With fallback allowed the login goes on without TLS.
    ASSERT_EQ(connect("tls", "sys", "Sys-pw-1"), SQL_SUCCESS) << first_diag(dbc_).message;
    query_one_row();
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);

    // A key file cannot be read either: the reason is given when no password
    // can stand in for the key.
    ASSERT_EQ(connect("rsakey", "rsauser", ""), SQL_ERROR);
    d = first_diag(dbc_);
    EXPECT_EQ(d.state, "28000");
    EXPECT_NE(d.message.find("Couldn't load libcrypto library. (could not load libcrypto.so"), std::string::npos)
        << d.message;
}

// Runs one FreshProcess test in a new copy of this program; `env` is put
// before it on the command line.
void run_fresh(const std::string &test, const std::string &env)
{
    char self[4096];
    // readlink does not terminate what it writes, so one byte of the buffer is held back for the
    // NUL set below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    int status = -1;
    // Builds a line such as LD_LIBRARY_PATH='dir' QV_FRESH_MAIN_PORT=... 'program'
    // --gtest_filter=FreshProcess.Name. The variables stand before the program, so they apply to
    // the child only. Values in `env` that need quoting must come already quoted.
    std::string out = qvtest::run_command(
        env + " QV_FRESH_MAIN_PORT=" + std::to_string(world().main->port) +
            " QV_FRESH_TLS_PORT=" + std::to_string(world().tls->port) +
            " QV_FRESH_KEY=" + sh_quote(world().config->path("rsa.pem")) + " " + sh_quote(self) +
            " --gtest_filter=FreshProcess." + test,
        &status);
    // A zero status is not enough by itself: a skipped test, or a filter that matches nothing,
    // also exits with 0. The summary line checked next counts only tests that ran and passed.
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out; // run, not skipped
}

// The parent has no checks of its own here: they are in the FreshProcess test of the same name, so
// renaming one means renaming both.
TEST_F(WireConnect, OpenSslIsLoadedOnlyWhenAConnectionNeedsIt)
{
    run_fresh("OpenSslIsLoadedOnlyWhenAConnectionNeedsIt", "");
}

TEST_F(WireConnect, AnUnloadableOpenSslIsReportedByName)
{
    // Files that carry the libraries' names but are no libraries come first
    // on the loader's path.
    std::string dir = world().config->path("broken-openssl");
    // The directory belongs to the World, which lives as long as the process. When the tests are
    // repeated in one process it is already there, so EEXIST counts as success.
    ASSERT_TRUE(mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) << dir;
    for (const char *name : {"libssl.so.3", "libcrypto.so.3"}) {
        FILE *f = fopen((dir + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("not a library\n", f);
        fclose(f);
    }
    // The path has to be in the child's environment from the start, because the dynamic loader
    // reads LD_LIBRARY_PATH when a program begins. Setting it in the running process would not
    // change where libraries are looked for.
    run_fresh("AnUnloadableOpenSslIsReportedByName", "LD_LIBRARY_PATH=" + sh_quote(dir));
}

TEST_F(WireConnect, RedirectIsFollowed)
{
    // The log read here is that of `main`, the redirect's target, so what is found shows the
    // second login and not the one made to the redirector.
    size_t before = qvtest::read_file(world().hex_log).size();
    ASSERT_EQ(connect("redir", "sys", "Sys-pw-1"), SQL_SUCCESS) << first_diag(dbc_).message;
    // the login at the target is forced and names the first server's session
    std::string log = qvtest::read_file(world().hex_log).substr(before);
    EXPECT_NE(log.find(" 82 01 01 85 01 "), std::string::npos) << log;
    EXPECT_EQ(log.find(" 82 01 00 85 01 FF "), std::string::npos) << log;
    std::string t = trace();
    EXPECT_NE(t.find("Connection re-directed to address 127.0.0.1, port " + std::to_string(world().main->port)),
              std::string::npos);
}

// A port nobody listens on right now.
int free_port()
{
    // The port in the zeroed address is 0, which lets the kernel choose a free one; getsockname
    // then tells which. The socket is closed before returning so that a server can bind the port.
    // If either call fails the result is 0, and the caller has to check for that.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

TEST_F(WireConnect, AnEndlessRedirectChainIsRefused)
{
    // The server must be told its own address as redirect target when it starts, so the port has
    // to be known beforehand and cannot be left to the server. Should another process take the
    // port in between, the check of loop.ok() stops the test.
    int port = free_port();
    ASSERT_NE(port, 0);
    std::string self = "127.0.0.1:" + std::to_string(port);
    qvts::TestServerProcess loop({"--listen", self, "--sys-password", "Sys-pw-1", "--redirect", self});
    ASSERT_TRUE(loop.ok()) << loop.error;
    std::string cs = "DRIVER={Brenvik QV7};SERVER=" + self + ";UID=sys;PWD=Sys-pw-1";
    ASSERT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    Diag d = first_diag(dbc_);
    EXPECT_EQ(d.state, "08001");
    EXPECT_NE(d.message.find("redirected the login more than 8 times"), std::string::npos) << d.message;
}

// Uses a server of its own, as do the other tests with a misbehaving server, so that the shared
// `main` is not disturbed.
TEST_F(WireConnect, AServerLostMidReplyIsReportedAndTheConnectionClosesCleanly)
{
    // replies 1 and 2 are the login's; the third is cut in half
    qvts::TestServerProcess dropping({"--sys-password", "Sys-pw-1", "--drop-mid-reply", "3"});
    ASSERT_TRUE(dropping.ok()) << dropping.error;
    std::string cs = "DRIVER={Brenvik QV7};SERVER=127.0.0.1:" + std::to_string(dropping.port) +
                     ";UID=sys;PWD=Sys-pw-1";
    ASSERT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << first_diag(dbc_).message;
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_SUCCESS);
    // The login took two replies, so the answer to this first statement is the third and breaks
    // off half way.
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR *)"create table t (a integer)", SQL_NTS), SQL_ERROR);
    SQLCHAR state[6] = {0}, msg[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    // The error was raised on the statement handle, so it is read from there; first_diag() only
    // looks at the connection.
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, msg, sizeof msg, &len), SQL_SUCCESS);
    EXPECT_TRUE(std::string(reinterpret_cast<char *>(state)) == "08S01" ||
                std::string(reinterpret_cast<char *>(state)) == "08S02")
        << state << " " << msg;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    // the server is gone: the dialogue ends without it, with 01002
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(first_diag(dbc_).state, "01002");
}

TEST_F(WireConnect, ARefusedBeginTransactionFailsOneStatementOnly)
{
    qvts::TestServerProcess refusing({"--sys-password", "Sys-pw-1", "--fail-begin-once"});
    ASSERT_TRUE(refusing.ok()) << refusing.error;
    std::string cs = "DRIVER={Brenvik QV7};SERVER=127.0.0.1:" + std::to_string(refusing.port) +
                     ";UID=sys;PWD=Sys-pw-1";
    ASSERT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << first_diag(dbc_).message;
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_SUCCESS);
    // `b1` fails only because the server refuses the transaction that is begun for it.
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR *)"create table b1 (a integer)", SQL_NTS), SQL_ERROR);
    // both replies were consumed: the connection stays in step
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR *)"create table b2 (a integer)", SQL_NTS), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
}

// Creating the table works because its reply describes no column; the select is the first reply
// that carries a column type. The test does not disconnect: `odd` goes out of scope before
// TearDown does it, and TearDown ignores the result.
TEST_F(WireConnect, AnUnknownColumnTypeIsAProtocolError)
{
    qvts::TestServerProcess odd({"--sys-password", "Sys-pw-1", "--unknown-type-tag"});
    ASSERT_TRUE(odd.ok()) << odd.error;
    std::string cs = "DRIVER={Brenvik QV7};SERVER=127.0.0.1:" + std::to_string(odd.port) + ";UID=sys;PWD=Sys-pw-1";
    ASSERT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR *)"create table u (a integer)", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR *)"select a from u", SQL_NTS), SQL_ERROR);
    SQLCHAR state[6] = {0}, msg[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, msg, sizeof msg, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(state), "08S01");
    EXPECT_NE(std::string(reinterpret_cast<char *>(msg)).find("unknown type"), std::string::npos) << msg;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// The first entry refuses, so a successful connect already shows that the driver moved on. The
// trace adds that it tried the servers in the listed order.
TEST_F(WireConnect, ServerListSkipsAServerThatRefuses)
{
    ASSERT_EQ(connect("list", "sys", "Sys-pw-1"), SQL_SUCCESS) << first_diag(dbc_).message;
    std::string t = trace();
    size_t first = t.find("calling opensocket for <127.0.0.3>");
    size_t second = t.find("calling opensocket for <127.0.0.1>");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

TEST_F(WireConnect, FirstServerAddressRotatesTheList)
{
    ASSERT_EQ(connect("rotated", "sys", "Sys-pw-1"), SQL_SUCCESS) << first_diag(dbc_).message;
    std::string t = trace();
    size_t first = t.find("calling opensocket for <127.0.0.4>");
    size_t second = t.find("calling opensocket for <127.0.0.1>");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
}

TEST_F(WireConnect, NoServerAnswers)
{
    ASSERT_EQ(connect("dead", "sys", "Sys-pw-1"), SQL_ERROR);
    Diag d = first_diag(dbc_);
    EXPECT_EQ(d.state, "08001");
    // Every address tried is listed with its port, in the order of the data source.
    EXPECT_NE(d.message.find("127.0.0.3:1, 127.0.0.4:1"), std::string::npos) << d.message;
}

// A port setting that is no port number is refused by name instead of
// silently becoming 6550 (or another port after truncation).
TEST_F(WireConnect, PortSettingsThatAreNoPortAreRefusedByName)
{
    // The cases cover text, zero, and numbers above 65535, which would turn into a valid port if
    // cut to 16 bits: 70000 - 65536 = 4464 and 99999 - 65536 = 34463. The last case has no data
    // source, so its message names the host instead.
    struct Case {
        std::string connection_string;
        const char *message;
    } cases[] = {
        {"DSN=badport", "ServerPort=abc in data source badport is not a port number (1 to 65535)"},
        {"DSN=zeroport", "ServerPort=0 in data source zeroport is not a port number (1 to 65535)"},
        {"DSN=badport2", "ServerPort2=70000 in data source badport2 is not a port number (1 to 65535)"},
        {"DRIVER={Brenvik QV7};SERVER=127.0.0.1:99999",
         "The port 99999 given with 127.0.0.1 is not a port number (1 to 65535)"},
    };
    // All cases use the same handle: a refused connect leaves it unconnected and ready for the
    // next try.
    for (const Case &c : cases) {
        std::string cs = c.connection_string + ";UID=sys;PWD=Sys-pw-1";
        EXPECT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT),
                  SQL_ERROR)
            << cs;
        Diag d = first_diag(dbc_);
        EXPECT_EQ(d.state, "08001") << cs;
        EXPECT_NE(d.message.find(c.message), std::string::npos) << d.message;
    }
}

// A redirect that cannot be followed names where it was sent.
TEST_F(WireConnect, AFailedRedirectNamesItsTarget)
{
    ASSERT_EQ(connect("deadredir", "sys", "Sys-pw-1"), SQL_ERROR);
    Diag d = first_diag(dbc_);
    EXPECT_EQ(d.state, "08001");
    // The message gives the address from the data source first and then, in brackets, the target
    // the server sent.
    std::string expected = "127.0.0.1:" + std::to_string(world().dead_redirector->port) + " (redirected to 127.0.0.1:1)";
    EXPECT_NE(d.message.find(expected), std::string::npos) << d.message;
}

// A NUL inside the given length would cut the string and drop what follows.
TEST_F(WireConnect, AConnectionStringWithANulInsideIsRefused)
{
    // The 28 is the full length of the literal. With the NUL and the 7 characters of UID=bob, 36
    // characters are passed with an explicit length, so the NUL does not end the string for the
    // driver. Cut at the NUL it would be a valid login as `sys`.
    std::u16string in(u"DSN=qv;UID=sys;PWD=Sys-pw-1;", 28);
    in += u'\0';
    in += u"UID=bob";
    EXPECT_EQ(SQLDriverConnectW(dbc_, nullptr, (SQLWCHAR *)in.data(), static_cast<SQLSMALLINT>(in.size()), nullptr, 0,
                                nullptr, SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    Diag d = first_diag(dbc_);
    EXPECT_EQ(d.state, "HY000");
    EXPECT_NE(d.message.find("invalid connection string"), std::string::npos) << d.message;
    // NULs that only end the string are no reason to refuse it.
    std::u16string padded = u"DSN=qv;UID=sys;PWD=Sys-pw-1";
    // Built with a count because appending a literal would stop at its first NUL. The length
    // passed is 27 + 2 = 29, both NULs included.
    padded += std::u16string(2, u'\0');
    EXPECT_EQ(SQLDriverConnectW(dbc_, nullptr, (SQLWCHAR *)padded.data(), static_cast<SQLSMALLINT>(padded.size()),
                                nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << first_diag(dbc_).message;
}

// No data source is involved: the driver is named directly and the port is taken from the SERVER
// value.
TEST_F(WireConnect, ServerNamedDirectlyWithAPort)
{
    std::string cs = "DRIVER={Brenvik QV7};SERVER=127.0.0.1:" + std::to_string(world().main->port) +
                     ";UID=sys;PWD=Sys-pw-1";
    EXPECT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << first_diag(dbc_).message;
}

// The password holds a semicolon, which would end the value if it were not in braces. The returned
// string must keep the braces, so that it can be used to connect again.
TEST_F(WireConnect, DriverConnectReturnsABracedPassword)
{
    SQLCHAR out[256] = {0};
    SQLSMALLINT out_len = 0;
    ASSERT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)"DSN=qv;UID=bob;PWD={p;q}", SQL_NTS, out, sizeof out,
                               &out_len, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << first_diag(dbc_).message;
    EXPECT_STREQ(reinterpret_cast<char *>(out), "DRIVER={Brenvik QV7};SERVER=qv;UID=bob;PWD={p;q}");
    // Counted in characters without the NUL: 20 for the DRIVER part, 9 for SERVER, 7 for UID, 9
    // for PWD and 3 separators make 48.
    EXPECT_EQ(out_len, 48);
}

// The wide call must give the same string and length as the narrow one; the second half then uses
// a buffer too small for the result.
TEST_F(WireConnect, WideDriverConnectAndACutOutputString)
{
    std::u16string in = u"DSN=qv;UID=bob;PWD={p;q}";
    SQLWCHAR out[64] = {0};
    SQLSMALLINT out_len = 0;
    // Size and returned length are in characters for the wide call, not bytes, hence 64 and not
    // sizeof out.
    ASSERT_EQ(SQLDriverConnectW(dbc_, nullptr, (SQLWCHAR *)in.c_str(), SQL_NTS, out, 64, &out_len,
                                SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << first_diag(dbc_).message;
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(out)), u"DRIVER={Brenvik QV7};SERVER=qv;UID=bob;PWD={p;q}");
    EXPECT_EQ(out_len, 48);
    // Needed before the next connect, which would be refused on a handle that is still connected.
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);

    // Ten bytes hold nine characters and the NUL, so the output stops at DRIVER={B. The login
    // itself succeeds; the cut is only a warning, 01004.
    SQLCHAR small[10] = {0};
    EXPECT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)"DSN=qv;UID=sys;PWD=Sys-pw-1", SQL_NTS, small, sizeof small,
                               &out_len, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(first_diag(dbc_).state, "01004");
    EXPECT_STREQ(reinterpret_cast<char *>(small), "DRIVER={B");
}

// The string lacks a password and SQL_DRIVER_COMPLETE lets the driver ask for it, but the window
// handle is null. The result is SQL_NO_DATA, ODBC's code for a cancelled dialog, and not an error.
TEST_F(WireConnect, DriverConnectPromptWithoutADialogIsCancelled)
{
    SQLCHAR out[256] = {0};
    SQLSMALLINT out_len = 0;
    EXPECT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)"DSN=qv;UID=sys", SQL_NTS, out, sizeof out, &out_len,
                               SQL_DRIVER_COMPLETE),
              SQL_NO_DATA);
}

TEST_F(WireConnect, IsqlConnectsAndQuits)
{
    const char *asan = getenv("QV_ASAN_RUNTIME");
    // A driver built with AddressSanitizer needs its runtime loaded first, which a plain program
    // like isql does not do. The variable gives the runtime's path; when it is unset or empty,
    // nothing is preloaded.
    std::string preload = asan && *asan ? "LD_PRELOAD=" + sh_quote(asan) + " " : "";
    size_t before = qvtest::read_file(world().hex_log).size();
    int status = -1;
    // The preload setting stands after the pipe, so it applies to isql and not to echo. The
    // pipeline's status is that of isql, its last command.
    std::string out = qvtest::run_command("echo quit | " + preload + "isql -v qv sys Sys-pw-1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Connected!"), std::string::npos) << out;
    std::string log = qvtest::read_file(world().hex_log).substr(before);
    // The same Terminate message as in the disconnect test: isql closed the dialogue properly and
    // did not just drop the connection.
    EXPECT_NE(log.find("C->S A0 80 02 01 03 02 01 00 81 00 00 00"), std::string::npos) << log;
}

} // namespace
