// qvaddkey against qvtestserver: keys added and removed with ALTER USER,
// and a key login with the matching private key afterwards.

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <filesystem>

#include "apps/qvnrb2csv/run_tool.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace fs = std::filesystem;

namespace {

// SQL_SUCCESS or the first SQLSTATE of a connect and, when given, a statement.
std::string tryConnect(const std::string &connect, const std::string &statement = "")
{
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The version has to be set before a connection handle is allocated, or the driver manager
    // refuses the allocation.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string result = "ok";
    // Five characters of SQLSTATE and the terminating null.
    SQLCHAR state[6] = "";
    SQLINTEGER native;
    SQLSMALLINT length;
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)connect.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT))) {
        // The diagnostics belong to the handle, so they are read before it is freed.
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, nullptr, 0, &length);
        result = (char *)state;
    } else {
        if (!statement.empty()) {
            SQLHSTMT stmt;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
            if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)statement.c_str(), SQL_NTS))) {
                SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, nullptr, 0, &length);
                result = (char *)state;
            }
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
        // A connected handle must be disconnected before it can be freed; after a failed connect
        // there is nothing to disconnect.
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return result;
}

// Runs the tool against a live test server and judges it by its exit status, its output, the
// statements the server logged and whether a key login works. Server, directory and log are shared
// by the tests of a suite, so keys and logged statements outlive the test that made them.
class AddKey : public ::testing::Test {
protected:
    // Runs once per suite. AddKeyLocal inherits it and so gets a server, directory and log of its
    // own.
    static void SetUpTestSuite()
    {
        odbc = new qvtest::OdbcConfig();
        dir = new std::string(odbc->dir());
        int status = 0;
        // Makes a DSA and an RSA private key, and derives each public key line from it with
        // ssh-keygen -y. The chmod is needed because ssh-keygen refuses a private key that others
        // can read. The && chain makes status report a failure of any step.
        std::string out = qvtest::run_command(
            "cd '" + *dir + "' && openssl dsaparam -genkey -noout -out dsa0.pem 1024 && openssl pkey -in dsa0.pem "
            "-traditional -out dsa.pem && chmod 600 dsa.pem && ssh-keygen -y -f dsa.pem > dsa.key"
            " && openssl genrsa -traditional -out rsa.pem 2048 && chmod 600 rsa.pem && ssh-keygen -y -f rsa.pem > rsa.key",
            &status);
        ASSERT_EQ(status, 0) << out;
        log = new std::string(*dir + "/statements.log");
        server = new qvts::TestServerProcess({"--log-statements", *log, "--user", "ann:annpw", "--user", "bob:bobpw"});
        ASSERT_TRUE(server->ok()) << server->error;
        const std::string port = std::to_string(server->port);
        odbc->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", port}, {"SSLEnabled", "N"}});
        // Same server as "qv", but with a private key, so that a login with an empty password
        // depends on the key.
        odbc->addDataSource("dsakey", {{"ServerAddress", "127.0.0.1"},
                                       {"ServerPort", port},
                                       {"SSLEnabled", "N"},
                                       {"PrivateKey", *dir + "/dsa.pem"}});
        odbc->install();
        // Asks to drop a key just to see whether the statement is understood. SQLSTATE 42000 marks
        // a syntax the server does not know; any other outcome, even another error, counts as
        // knowing it.
        knowsKeys = tryConnect("DSN=qv;UID=sys;PWD=sys", "ALTER USER \"SYS\" DROP KEY 'AAAA'") != "42000";
    }
    static void TearDownTestSuite()
    {
        // The server goes before the configuration in whose directory it writes its log.
        delete server;
        delete odbc;
        delete dir;
        delete log;
    }
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running. Suites that need no key statements
        // override needsKeyStatements() and run anyway.
        if (needsKeyStatements() && !knowsKeys)
            GTEST_SKIP() << "qvtestserver does not know ALTER USER ... ADD KEY yet";
    }
    virtual bool needsKeyStatements() const { return true; }

    static std::string publicKey(const char *name) { return qvtest::read_file(*dir + "/" + name); }
    // The key text of an OpenSSH line.
    static std::string keyText(const std::string &line)
    {
        // For "ssh-rsa AAAA ann@desk" b is 8 and the text ends at the next space, giving "AAAA". A
        // line without a comment ends at its newline instead.
        size_t b = line.find(' ') + 1;
        return line.substr(b, line.find_first_of(" \n", b) - b);
    }
    static std::string write(const std::string &name, const std::string &text)
    {
        std::string path = *dir + "/" + name;
        tooltest::write_file(path, text);
        return path;
    }
    // Puts the login options in front of the test's own arguments, so the tests pass only what
    // concerns keys.
    static tooltest::Result run(std::vector<std::string> args, const std::vector<std::string> &env = {})
    {
        args.insert(args.begin(), {"-s", "qv", "sys", "-p", "sys"});
        // An entry without "=" stands for a variable that is to be unset, as "HOME" does in
        // WithoutKeyFiles.
        std::vector<std::string> vars = {"NRV", "HOME=" + *dir, "ODBCSYSINI=" + *dir, "ODBCINI=" + *dir + "/odbc.ini"};
        // The test's entries come last, so that its HOME takes the place of the one above.
        vars.insert(vars.end(), env.begin(), env.end());
        return tooltest::run(tooltest::tool_path("src/apps/qvaddkey/qvaddkey"), args, vars);
    }
    // The whole log since the server started. A check that something was not sent therefore has to
    // start from the size noted before the run.
    static std::string sent() { return qvtest::read_file(*log); }

    static qvtest::OdbcConfig *odbc;
    static qvts::TestServerProcess *server;
    static std::string *dir, *log;
    static bool knowsKeys;
};

qvtest::OdbcConfig *AddKey::odbc = nullptr;
qvts::TestServerProcess *AddKey::server = nullptr;
std::string *AddKey::dir = nullptr;
std::string *AddKey::log = nullptr;
bool AddKey::knowsKeys = false;

// What needs no key statements of the server.
class AddKeyLocal : public AddKey {
    bool needsKeyStatements() const override { return false; }
};

// The same key login is tried three times: refused before the key is added, accepted while it is
// there and refused again after its removal. So it is the key that opens the account, and dropping
// it takes effect.
TEST_F(AddKey, DsaKeyAddedThenLogsInThenRemoved)
{
    const std::string text = keyText(publicKey("dsa.key"));
    std::string file = write("ann.pub", "ssh-dss " + text + " ann@desk\n");
    EXPECT_EQ(tryConnect("DSN=dsakey;UID=ann;PWD="), "28000");

    tooltest::Result r = run({"-u", "ann", file});
    EXPECT_EQ(r.status, 0) << r.err;
    // The unquoted name ann is folded to upper case, both in the message and in the statement.
    EXPECT_EQ(r.out, file + ":1 (DSA, ann@desk) successfully added for user ANN\n");
    EXPECT_NE(sent().find("ALTER USER \"ANN\" ADD DSA KEY '" + text + "' AS \"ann@desk\"\n"), std::string::npos);
    EXPECT_EQ(tryConnect("DSN=dsakey;UID=ann;PWD="), "ok");

    r = run({"-d", "-u", "ann", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 key removed successfully.\n");
    EXPECT_NE(sent().find("ALTER USER \"ANN\" DROP KEY '" + text + "'\n"), std::string::npos);
    EXPECT_EQ(tryConnect("DSN=dsakey;UID=ann;PWD="), "28000");
}

// The statement itself goes through but affects no rows, which the tool must turn into a failure.
// The message is expected on standard output, not among the errors.
TEST_F(AddKey, UnknownUserEndsWithOne)
{
    std::string file = write("nobody.pub", publicKey("rsa.key"));
    tooltest::Result r = run({"-u", "nobody", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ERROR: " + file + ":1 not added (0 rows affected). Perhaps the username (NOBODY) is unknown?\n");
}

TEST_F(AddKey, NamesFromTheOptionOrTheComment)
{
    const std::string rsa = keyText(publicKey("rsa.key")), dsa = keyText(publicKey("dsa.key"));
    std::string a = write("a.pub", "ssh-rsa " + rsa + " first\n");
    std::string b = write("b.pub", "ssh-dss " + dsa + " second\n");
    std::string c = write("c.pub", "ssh-rsa " + rsa + " we\"ird\n");
    // The list given with -k is matched to the files by position. " one " is trimmed to "one" for
    // the first, the empty entry leaves the second key without an AS clause, and t"wo names the
    // third. The comments in the files are not used.
    run({"-u", "\"Bob\"", "-k", " one ,,t\"wo", a, b, c});
    std::string log = sent();
    // A user name given in quotes keeps its case, unlike bob below, which becomes BOB.
    EXPECT_NE(log.find("ALTER USER \"Bob\" ADD RSA KEY '" + rsa + "' AS \"one\"\n"), std::string::npos);
    EXPECT_NE(log.find("ALTER USER \"Bob\" ADD DSA KEY '" + dsa + "'\n"), std::string::npos);
    // A double quote inside a name is doubled, as a quoted SQL identifier requires.
    EXPECT_NE(log.find("ALTER USER \"Bob\" ADD RSA KEY '" + rsa + "' AS \"t\"\"wo\"\n"), std::string::npos);

    // Without -k the name comes from the comment in the key line.
    tooltest::Result r = run({"-u", "bob", c});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c + ":1 (RSA, we\"ird) successfully added for user BOB\n");
    EXPECT_NE(sent().find("ALTER USER \"BOB\" ADD RSA KEY '" + rsa + "' AS \"we\"\"ird\"\n"), std::string::npos);
}

// One of two keys is there to remove. The failure is reported with its line and counted, the other
// key is still removed, and the exit status is 1. This relies on ann having no DSA key, which is
// how DsaKeyAddedThenLogsInThenRemoved leaves her.
TEST_F(AddKey, RemovalCountsFailures)
{
    const std::string rsa = keyText(publicKey("rsa.key")), dsa = keyText(publicKey("dsa.key"));
    std::string add = write("add.pub", "ssh-rsa " + rsa + "\n");
    ASSERT_EQ(run({"-u", "ann", add}).status, 0);
    std::string both = write("both.pub", "ssh-rsa " + rsa + "\nssh-dss " + dsa + "\n");
    tooltest::Result r = run({"-d", "-u", "ann", both});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, both + " (line 2) key removal unsuccessful.\n1 key removed successfully.\n"
                            "1 failure, summarised above.\n");
}

// With -f the tool takes key text that it would otherwise skip. The single quote must then be
// doubled, so that AB'CD stays inside its literal as 'AB''CD'. Only the logged statement is
// checked, not whether the server accepts it.
TEST_F(AddKey, ForcedKeyTextTravelsAsALiteral)
{
    std::string file = write("forced.pub", "ssh-rsa AB'CD x\n");
    run({"-f", "-u", "ann", file});
    EXPECT_NE(sent().find("ALTER USER \"ANN\" ADD RSA KEY 'AB''CD' AS \"x\"\n"), std::string::npos);
}

// With no file named, the tool looks in .ssh under HOME. The RSA file is used while it is alone;
// once a DSA file exists, the output starts with that one.
TEST_F(AddKey, DefaultKeyFilesUnderHome)
{
    std::string home = *dir + "/home";
    fs::create_directories(home + "/.ssh");
    tooltest::write_file(home + "/.ssh/id_rsa.pub", publicKey("rsa.key"));
    tooltest::Result r = run({"-u", "bob"}, {"HOME=" + home});
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 tests for a prefix. It stops before the key's name, which is whatever
    // ssh-keygen put into the line.
    EXPECT_EQ(r.out.rfind(home + "/.ssh/id_rsa.pub:1 (RSA, ", 0), 0u) << r.out;
    tooltest::write_file(home + "/.ssh/id_dsa.pub", publicKey("dsa.key"));
    r = run({"-u", "bob"}, {"HOME=" + home});
    EXPECT_EQ(r.out.rfind(home + "/.ssh/id_dsa.pub:1 (DSA, ", 0), 0u) << r.out;
}

// Guessing a file name can fail because neither default file exists or because HOME is unset.
// Removal does not guess at all and asks for keys. Each case must end with status 1 and print only
// to standard error.
TEST_F(AddKeyLocal, WithoutKeyFiles)
{
    const std::string cantGuess = "Can't guess public key file name. You must specify a public key file to add,\n"
                                  "or - to read one from standard input.\n";
    std::string empty = *dir + "/emptyhome";
    fs::create_directories(empty);
    struct Case {
        std::vector<std::string> args, env;
        std::string err;
    } cases[] = {
        {{}, {"HOME=" + empty}, "~/.ssh/id_dsa.pub and ~/.ssh/id_rsa.pub not found.\n" + cantGuess},
        {{}, {"HOME"}, "$HOME is not set - not guessing key file name.\n" + cantGuess},
        {{"-d"}, {}, "No keys specified.\n"},
    };
    for (const Case &c : cases) {
        tooltest::Result r = run(c.args, c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(AddKeyLocal, BadLinesAndFilesAreSkipped)
{
    std::string file = write("bad.pub", "ssh-rsa AB'C one\nssh-ed25519 AAAA two\n\nssh-rsa\n");
    // Earlier tests may have logged ALTER USER already, so the search below starts at this offset.
    size_t before = sent().size();
    tooltest::Result r = run({file, *dir + "/missing.pub"});
    // Skipped lines and a file that cannot be opened are reported but do not make the run fail.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    const std::string tail = " doesn't appear to be a valid SSH public key, so skipping it. Use -f to try and use it anyway.\n";
    EXPECT_EQ(r.err, "Line 1 of " + file + tail + "Line 2 of " + file + tail + "Line 4 of " + file + tail +
                         "Couldn't open key file " + *dir + "/missing.pub: No such file or directory\n");
    EXPECT_EQ(sent().find("ALTER USER", before), std::string::npos);

    // -f relaxes the key text, never the key type, which is a word of the statement.
    file = write("type.pub", "ssh-rsa\"; DROP TABLE X AAAA\n");
    // The type ends at the first space, so the message quotes ssh-rsa"; and the rest of the line
    // never reaches a statement.
    r = run({"-f", file});
    EXPECT_EQ(r.err, "Line 1 of " + file + " has an unknown key type (ssh-rsa\";), so skipping it.\n");
    EXPECT_EQ(sent().find("ALTER USER", before), std::string::npos);
}

// Calls the tool directly because run() always passes the right password. No test writes x.pub:
// the login has to fail before the key file matters.
TEST_F(AddKeyLocal, FailedLoginEndsWithOne)
{
    tooltest::Result r = tooltest::run(tooltest::tool_path("src/apps/qvaddkey/qvaddkey"),
                                       {"-s", "qv", "sys", "-p", "wrong", "x.pub"},
                                       {"NRV", "HOME=" + *dir, "ODBCSYSINI=" + *dir, "ODBCINI=" + *dir + "/odbc.ini"});
    EXPECT_EQ(r.status, 1);
    // Only the start is compared, since the text after the SQLSTATE comes from the driver or the
    // server.
    EXPECT_EQ(r.err.rfind("Failed to establish connection.\nSQLSTATE 28000: ", 0), 0u) << r.err;
}

} // namespace
