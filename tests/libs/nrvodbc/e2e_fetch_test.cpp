// Result sets through unixODBC against qvtestserver: fetching in batches
// that double, rowsets with status arrays, SQLGetData in pieces, row counts,
// closing cursors with and without autocommit, SQLEndTran, cursors kept
// across a commit, and isql printing rows.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

// The shared setting of every test: the data sources, two server processes and the logs they
// write. A failed start is kept in error instead of being thrown, and Fetch::SetUp turns it into a
// failure of each test. Tests read the logs by noting a file's size before a step and looking only
// at what was appended after it.
struct World {
    std::unique_ptr<qvtest::OdbcConfig> config;
    std::unique_ptr<qvts::TestServerProcess> server, failing;
    std::string statement_log, hex_log, failing_hex_log;
    std::string error;

    // The servers start before the data sources are added because their ports are known only then.
    // The early returns leave error set and skip install(), so nothing may connect before error
    // has been checked.
    World()
    {
        config = std::make_unique<qvtest::OdbcConfig>();
        statement_log = config->path("statements.log");
        hex_log = config->path("hex.log");
        server = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{
            "--sys-password", "Sys-pw-8", "--log-statements", statement_log, "--hex-log", hex_log});
        if (!server->ok()) {
            error = "server start failed: " + server->error;
            return;
        }
        // Answers the first Commit of every session with an error.
        failing_hex_log = config->path("failing-hex.log");
        // The code 1234 returns in the hex log of this server as 04 D2 (4 * 256 + 210), which
        // AFailedCommitAfterACloseIsReportedAndRetried looks for. It is a server of its own, so
        // the tables made by make_tables do not exist here and the tests create what they need.
        failing = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{
            "--sys-password", "Sys-pw-8", "--fail-commit", "1234", "--hex-log", failing_hex_log});
        if (!failing->ok()) {
            error = "server start failed: " + failing->error;
            return;
        }
        // With autocommit off no statement commits by itself, so the one Commit per session that
        // fails is the one a test sends on purpose.
        config->addDataSource("failing", {{"ServerAddress", "127.0.0.1"},
                                          {"ServerPort", std::to_string(failing->port)},
                                          {"QV7AutoCommit", "0"}});
        const std::string port = std::to_string(server->port);
        config->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", port}});
        // Batches of 10 rows are small enough that a test can leave rows on the server when a
        // commit comes, and can fill a batch exactly with the ten rows of DIGITS.
        config->addDataSource("keep", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", port},
                                       {"QV7PreserveCursors", "1"}, {"QV7PrefetchRows", "10"}});
        config->addDataSource("tiny", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", port},
                                       {"QV7PreserveCursors", "1"}, {"QV7PrefetchRows", "10"},
                                       {"QV7MaxCursorCacheSize", "600"}});
        // 3000 is no doubling of the first batch of 1000, so the batch sizes show whether the
        // limit cuts the step from 2000 to 4000.
        config->addDataSource("capped", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", port},
                                         {"QV7MaximumPrefetchRows", "3000"}});
        config->addDataSource("manual", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", port},
                                         {"QV7AutoCommit", "0"}});
        config->addDataSource("blocks", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", port},
                                         {"QV7PrefetchRows", "2"}, {"QV7MaximumPrefetchRows", "8"}});
        // The cache of a kept cursor holds no more rows than a batch may.
        config->addDataSource("blocks_kept", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", port},
                                              {"QV7PrefetchRows", "2"}, {"QV7PreserveCursors", "1"}});
        // Comes last, once every data source has been added.
        config->install();
    }
};

// Built on the first call and kept for the rest of the process, so all tests share the servers,
// their tables and the growing logs.
World &world()
{
    static World *w = new World();
    return *w;
}

// Gives the SQLSTATE, a space and the message of one diagnostic record, counted from 1. Any answer
// but SQL_SUCCESS gives an empty string, which is how tests check that no record, or no second
// record, exists.
std::string diag(SQLSMALLINT type, SQLHANDLE h, int record = 1)
{
    SQLCHAR state[6] = {0}, msg[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (SQLGetDiagRec(type, h, static_cast<SQLSMALLINT>(record), state, &native, msg, sizeof msg, &len) !=
        SQL_SUCCESS)
        return "";
    return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(msg);
}

// The five characters of the SQLSTATE from the first record; with no record, substr on the empty
// string gives an empty string again, so a comparison fails without throwing.
std::string state_of(SQLSMALLINT type, SQLHANDLE h) { return diag(type, h).substr(0, 5); }

// One connection with its handles, released in the destructor. The constructor does not fail the
// test: the result of SQLConnect stays in rc, and a test that relies on the connection checks it
// first.
struct Connection {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;

    explicit Connection(const char *dsn, SQLHENV shared_env = nullptr)
    {
        // A shared environment lets one SQLEndTran reach several connections. The Connection that
        // allocated it must outlive the ones borrowing it, which holds when it is declared first
        // in the same scope, since locals are destroyed in reverse order.
        if (shared_env) {
            env = shared_env;
            owns_env = false;
        } else {
            SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
            // ODBC requires the version to be set before a connection handle is allocated from the
            // environment. It also selects the ODBC 3 SQLSTATEs, such as HY010, that the tests
            // compare with.
            SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        }
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        rc = SQLConnect(dbc, (SQLCHAR *)dsn, SQL_NTS, (SQLCHAR *)"sys", SQL_NTS, (SQLCHAR *)"Sys-pw-8", SQL_NTS);
    }
    ~Connection()
    {
        // SQLDisconnect also frees the statements still allocated on the connection, which matters
        // when an ASSERT_ leaves a test before its SQLFreeHandle. The order is fixed by ODBC:
        // disconnect, free the connection, then the environment.
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (owns_env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    SQLHSTMT statement()
    {
        SQLHSTMT h = nullptr;
        // EXPECT_ and not ASSERT_, because ASSERT_ returns without a value and so compiles only in
        // functions returning void.
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
        return h;
    }
    // Runs a statement on a handle of its own and fails the test if it does not succeed. On a
    // connection in autocommit mode this is also how the tests make a commit happen while a cursor
    // on another handle is open.
    SQLRETURN run(const std::string &sql)
    {
        SQLHSTMT h = statement();
        SQLRETURN r = SQLExecDirect(h, (SQLCHAR *)sql.c_str(), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(r)) << sql << ": " << diag(SQL_HANDLE_STMT, h);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        return r;
    }
    SQLRETURN rc = SQL_ERROR;
    bool owns_env = true;
};

// Unlike Connection::run this keeps the caller's handle and checks nothing, so a test can go on to
// fetch from it or expect an error.
SQLRETURN exec(SQLHSTMT h, const std::string &sql) { return SQLExecDirect(h, (SQLCHAR *)sql.c_str(), SQL_NTS); }

// The tables every test reads; made once.
void make_tables()
{
    // Set before the work starts, so a failure is reported by the first test and the CREATE TABLE
    // statements are not repeated by the next one. The tests rely on the contents staying as they
    // are: later inserts into DIGITS select with WHERE 1 = 0 and add no row, and the one into
    // SMALL is rolled back.
    static bool done = false;
    if (done)
        return;
    done = true;
    Connection c("qv");
    ASSERT_EQ(c.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, c.dbc);
    c.run("CREATE TABLE DIGITS (X VARCHAR(1))");
    for (int i = 0; i < 10; ++i)
        c.run("INSERT INTO DIGITS VALUES ('" + std::to_string(i) + "')");
    c.run("CREATE TABLE BIG (K VARCHAR(5))");
    // Five digits joined give each key from 00000 to 99999 once, 10 * 10 * 10 * 10 * 10 = 100000
    // rows. BatchesDoubleFromThePrefetchRows expects them back in ascending order without an ORDER
    // BY.
    c.run("INSERT INTO BIG SELECT a.X || b.X || c.X || d.X || e.X FROM DIGITS a, DIGITS b, DIGITS c, DIGITS d, "
          "DIGITS e");
    c.run("CREATE TABLE T (NAME VARCHAR(20), CITY VARCHAR(12), BORN INTEGER)");
    c.run("INSERT INTO T VALUES ('Ada', 'London', 1815), ('Grace', 'Arlington', 1906), ('Edsger', 'Nuenen', 1930)");
    c.run("CREATE TABLE TEXTS (K VARCHAR(2), V VARCHAR(40), B VARBINARY(8))");
    // The text has 25 characters, so that a buffer of 10 needs three pieces; the second row holds
    // NULL in both columns.
    c.run("INSERT INTO TEXTS VALUES ('a', 'abcdefghijklmnopqrstuvwxy', X'01ABFF'), ('b', NULL, NULL)");
    c.run("CREATE TABLE SMALL (K VARCHAR(2))");
    c.run("INSERT INTO SMALL VALUES ('1'), ('2'), ('3')");
}

// The row counts of the FETCH invocations in the requests of the hex log
// since `from`: InvokeDBL ([11]) of a command with a row count element
// [1] { [0] count }.
std::vector<long> fetch_batches(size_t from)
{
    // from is a byte offset into the log, taken by the caller before the step under test, so
    // earlier requests do not count.
    std::string all = qvtest::read_file(world().hex_log);
    std::vector<long> counts;
    // Works on hex digits without spaces. The first group of octets is the command handle, one to
    // four of them, matched as short as possible; the captured digit is the length of the count in
    // octets. In AB80 800105 A180 800203E8 the handle is 5, the captured length 2 and the count
    // 03E8, which is 1000.
    std::regex invoke("AB80800[1-4](?:[0-9A-F]{2}){1,4}?A180800([1-4])");
    size_t pos = from;
    while (pos < all.size()) {
        size_t eol = all.find('\n', pos);
        std::string line = all.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? all.size() : eol + 1;
        // Only requests of the client are of interest; replies of the server are skipped.
        if (line.find("C->S") == std::string::npos)
            continue;
        std::string hex;
        // Starts after the direction mark because its C is a hex digit itself and would be taken
        // for data. Spaces and other separators drop out, which lets the expression match across
        // octets.
        for (char ch : line.substr(line.find("C->S") + 4))
            if (isxdigit(static_cast<unsigned char>(ch)))
                hex += static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        std::smatch m;
        // At most one match is taken from a line. A fetch without the row count element does not
        // match and adds nothing, so an empty result means that no request asked for a number of
        // rows.
        if (std::regex_search(hex, m, invoke)) {
            int n = std::stoi(m[1]);
            size_t at = static_cast<size_t>(m.position(0) + m.length(0));
            // The value starts right behind the match and takes two digits per octet: a length of
            // 3 followed by 00FA00 is 64000.
            counts.push_back(std::stol(hex.substr(at, static_cast<size_t>(2 * n)), nullptr, 16));
        }
    }
    return counts;
}

// The command handles of the InvokeDBL requests in the hex log since `from`.
std::vector<long> invoked_handles(size_t from)
{
    // Reads the log as fetch_batches does, but matches each InvokeDBL, with or without a row
    // count, so opening, fetching and closing a cursor all show up in the order they were sent.
    std::string all = qvtest::read_file(world().hex_log);
    std::vector<long> handles;
    // The captured digit is again the length in octets, here of the handle: AB80 8001 07 gives
    // handle 7. As above, only the first match in a line counts.
    std::regex invoke("AB80800([1-4])");
    size_t pos = from;
    while (pos < all.size()) {
        size_t eol = all.find('\n', pos);
        std::string line = all.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? all.size() : eol + 1;
        if (line.find("C->S") == std::string::npos)
            continue;
        std::string hex;
        for (char ch : line.substr(line.find("C->S") + 4))
            if (isxdigit(static_cast<unsigned char>(ch)))
                hex += static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        std::smatch m;
        if (std::regex_search(hex, m, invoke)) {
            int n = std::stoi(m[1]);
            size_t at = static_cast<size_t>(m.position(0) + m.length(0));
            handles.push_back(std::stol(hex.substr(at, static_cast<size_t>(2 * n)), nullptr, 16));
        }
    }
    return handles;
}

// A fatal failure in SetUp keeps GoogleTest from running the test body, so the bodies may take the
// servers and tables for granted. The error is checked before make_tables, which already needs a
// connection.
class Fetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world().error.empty()) << world().error;
        make_tables();
    }
};

TEST_F(Fetch, BatchesDoubleFromThePrefetchRows)
{
    Connection c("qv");
    ASSERT_EQ(c.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, c.dbc);
    SQLHSTMT h = c.statement();
    // Measured before the statement is executed, so that the first batch is counted whether it is
    // asked for by the execution or by the first SQLFetch.
    size_t from = qvtest::read_file(world().hex_log).size();
    ASSERT_EQ(exec(h, "SELECT K FROM BIG"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    char key[8];
    SQLLEN len = 0;
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_CHAR, key, sizeof key, &len), SQL_SUCCESS);
    long rows = 0;
    SQLRETURN rc;
    bool in_order = true;
    while ((rc = SQLFetch(h)) == SQL_SUCCESS) {
        char expect[8];
        snprintf(expect, sizeof expect, "%05ld", rows);
        // Collected in one flag instead of an EXPECT_ per row, which could report up to 100000
        // failures.
        in_order = in_order && strcmp(key, expect) == 0 && len == 5;
        ++rows;
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(rows, 100000);
    EXPECT_TRUE(in_order);
    std::vector<long> batches = fetch_batches(from);
    // The first six batches bring 63000 rows, fewer than the 100000 in BIG, so a seventh is
    // needed. ASSERT_ is required here because the next check builds a range of seven elements.
    ASSERT_GE(batches.size(), 7u);
    const std::vector<long> expect = {1000, 2000, 4000, 8000, 16000, 32000, 64000};
    EXPECT_EQ(std::vector<long>(batches.begin(), batches.begin() + 7), expect);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(Fetch, BatchesStopGrowingAtTheMaximum)
{
    Connection c("capped");
    ASSERT_EQ(c.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, c.dbc);
    SQLHSTMT h = c.statement();
    size_t from = qvtest::read_file(world().hex_log).size();
    // The keys all have five digits, so comparing them as text orders them like numbers and leaves
    // 00000 to 11999, 12000 rows.
    ASSERT_EQ(exec(h, "SELECT K FROM BIG WHERE K < '12000'"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    int rows = 0;
    while (SQLFetch(h) == SQL_SUCCESS)
        ++rows;
    EXPECT_EQ(rows, 12000);
    // The first five batches bring 1000 + 2000 + 3 * 3000 = 12000 rows, exactly the result. The
    // fifth is full and so does not yet show the end, which takes a sixth request.
    EXPECT_EQ(fetch_batches(from), (std::vector<long>{1000, 2000, 3000, 3000, 3000, 3000}));
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(Fetch, ForUpdateFetchesOneRowAtATime)
{
    Connection c("qv");
    SQLHSTMT h = c.statement();
    size_t from = qvtest::read_file(world().hex_log).size();
    ASSERT_EQ(exec(h, "SELECT K FROM SMALL FOR UPDATE"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    int rows = 0;
    while (SQLFetch(h) == SQL_SUCCESS)
        ++rows;
    EXPECT_EQ(rows, 3);
    // No request asks for more than one row.
    EXPECT_TRUE(fetch_batches(from).empty());
    std::vector<long> handles = invoked_handles(from);
    // Three rows and the end of the result need a fetch each, which makes four; the comparison
    // leaves room for other commands such as opening the cursor.
    EXPECT_GE(handles.size(), 4u);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(Fetch, PreparedCursorReopensAfterClose)
{
    Connection c("qv");
    SQLHSTMT h = c.statement();
    size_t from = qvtest::read_file(world().statement_log).size();
    ASSERT_EQ(SQLPrepare(h, (SQLCHAR *)"SELECT K FROM SMALL ORDER BY K", SQL_NTS), SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, h);
    char key[4];
    SQLLEN len;
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_CHAR, key, sizeof key, &len), SQL_SUCCESS);
    // The column stays bound over both rounds: closing a cursor does not release the bindings, so
    // the second round fills key without another SQLBindCol.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
        std::string all;
        SQLRETURN rc;
        while ((rc = SQLFetch(h)) == SQL_SUCCESS)
            all += key;
        EXPECT_EQ(rc, SQL_NO_DATA) << diag(SQL_HANDLE_STMT, h);
        EXPECT_EQ(all, "123");
        EXPECT_EQ(SQLCloseCursor(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    }
    // The log is read while the statement is still allocated, so whatever freeing the handle sends
    // is not part of it.
    std::string l = qvtest::read_file(world().statement_log).substr(from);
    size_t declare = l.find("DECLARE ");
    EXPECT_NE(declare, std::string::npos) << l;
    // One DECLARE for two executions shows that the cursor was reused. As UNDECLARE followed by a
    // space contains the searched text too, this check would also catch a cursor dropped and
    // declared again.
    EXPECT_EQ(l.find("DECLARE ", declare + 1), std::string::npos) << l;
    EXPECT_EQ(l.find("UNDECLARE"), std::string::npos) << l;
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(Fetch, PreparedCursorReopenedAfterACommitIsClosedAgain)
{
    Connection c("manual");
    SQLHSTMT h = c.statement();
    ASSERT_EQ(SQLPrepare(h, (SQLCHAR *)"SELECT K FROM SMALL", SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    // Taken after the first execution and fetch, so that the list starts with what the commit
    // itself sends.
    size_t from = qvtest::read_file(world().hex_log).size();
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_SUCCESS) << diag(SQL_HANDLE_DBC, c.dbc);
    // The commit has already closed the cursor on the server, but the Driver Manager still counts
    // it open and would refuse the next SQLExecute. This call settles that and sends no second
    // CLOSE, or there would be five commands below.
    EXPECT_EQ(SQLFreeStmt(h, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    int rows = 0;
    while (SQLFetch(h) == SQL_SUCCESS)
        ++rows;
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(SQLCloseCursor(h), SQL_SUCCESS);
    // Commands: CLOSE at the commit, OPEN, FETCH, CLOSE again.
    std::vector<long> handles = invoked_handles(from);
    ASSERT_EQ(handles.size(), 4u);
    long fetch = handles[2];
    // The handles are compared relative to FETCH, since their absolute values depend on the
    // session: if FETCH is 5, the list is 8, 7, 5, 8. The single FETCH shows that the three rows
    // and the end of the result came in one batch.
    EXPECT_EQ(handles, (std::vector<long>{fetch + 3, fetch + 2, fetch, fetch + 3}));
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(Fetch, CommitClosesDirectCursorsInOrder)
{
    Connection c("manual");
    SQLHSTMT h = c.statement();
    ASSERT_EQ(exec(h, "SELECT K FROM SMALL"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    // Only what the commit sends is of interest, so the position is taken after the first fetch.
    size_t from = qvtest::read_file(world().statement_log).size();
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_SUCCESS) << diag(SQL_HANDLE_DBC, c.dbc);
    std::string l = qvtest::read_file(world().statement_log).substr(from);
    size_t close = l.find("CLOSE SQL_CUR"), undeclare = l.find("UNDECLARE CURSOR SQL_CUR");
    EXPECT_NE(close, std::string::npos) << l;
    EXPECT_NE(undeclare, std::string::npos) << l;
    // The cursor has to be closed before it is undeclared, so the positions in the log are
    // compared and not just the presence of both statements.
    EXPECT_LT(close, undeclare) << l;
    // The direct cursor is gone with the transaction.
    EXPECT_EQ(SQLFetch(h), SQL_ERROR);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(Fetch, GetDataInPiecesAndHexText)
{
    Connection c("qv");
    SQLHSTMT h = c.statement();
    ASSERT_EQ(exec(h, "SELECT K, V, B FROM TEXTS ORDER BY K"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    char buf[10];
    SQLLEN len = 0;
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    // A buffer of 10 holds 9 characters and the terminator, so 25 characters come as 9, 9 and 7.
    // The pieces that leave something behind answer with 01004, the last one with plain success.
    const char *pieces[] = {"abcdefghi", "jklmnopqr", "stuvwxy"};
    const SQLRETURN rcs[] = {SQL_SUCCESS_WITH_INFO, SQL_SUCCESS_WITH_INFO, SQL_SUCCESS};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(SQLGetData(h, 2, SQL_C_CHAR, buf, sizeof buf, &len), rcs[i]) << i;
        EXPECT_STREQ(buf, pieces[i]);
        if (rcs[i] == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(state_of(SQL_HANDLE_STMT, h), "01004");
        }
    }
    // Once the last piece has been delivered, a further call for the same column answers
    // SQL_NO_DATA, which is what ends a reading loop.
    EXPECT_EQ(SQLGetData(h, 2, SQL_C_CHAR, buf, sizeof buf, &len), SQL_NO_DATA);

    char hex[8];
    EXPECT_EQ(SQLGetData(h, 3, SQL_C_CHAR, hex, sizeof hex, &len), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    EXPECT_STREQ(hex, "01ABFF");
    // Binary data read as characters gives two hex digits per octet: 3 octets make 6 characters,
    // and the terminator is not counted.
    EXPECT_EQ(len, 6);
    SQLWCHAR whex[8];
    // Asking for another C type does not start a finished column again.
    EXPECT_EQ(SQLGetData(h, 3, SQL_C_WCHAR, whex, sizeof whex, &len), SQL_NO_DATA);

    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    // NULL has no pieces to use up, so a second call gives SQL_NULL_DATA again and not
    // SQL_NO_DATA. len is reset each time to show that the call wrote it.
    for (int i = 0; i < 2; ++i) {
        len = 0;
        EXPECT_EQ(SQLGetData(h, 2, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
        EXPECT_EQ(len, SQL_NULL_DATA);
    }
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
    SQLFreeHandle(SQL_HANDLE_STMT, h);

    h = c.statement();
    ASSERT_EQ(exec(h, "SELECT B FROM TEXTS WHERE K = 'a'"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(h, 1, SQL_C_WCHAR, whex, sizeof whex, &len), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(whex)), u"01ABFF");
    // Lengths are in bytes even for wide characters: 6 digits of 2 bytes each, without the
    // terminator.
    EXPECT_EQ(len, 12);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// A batch that brings no row, only the end of the result, comes after a
// batch that was filled exactly: the rows already in hand are delivered.
TEST_F(Fetch, RowsetEndingWithAnEmptyBatch)
{
    Connection c("keep"); // batches of 10 rows; DIGITS holds 10
    SQLHSTMT h = c.statement();
    // Each element holds one digit and its terminator; its size is also the buffer length given to
    // SQLBindCol, by which the driver steps from row to row.
    char x[20][2];
    SQLLEN len[20];
    SQLUSMALLINT status[20];
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(20), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(exec(h, "SELECT X FROM DIGITS"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_CHAR, x, sizeof x[0], len), SQL_SUCCESS);
    // The first batch gives 10 of the 20 rows asked for, and the driver has to ask again to learn
    // that there are no more. The short rowset is a success, and only the next SQLFetch says
    // SQL_NO_DATA.
    EXPECT_EQ(SQLFetch(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(fetched, 10u);
    EXPECT_EQ(status[9], SQL_ROW_SUCCESS);
    // Elements of the status array past the last row are written as well, so an application can
    // find the end without the fetched count.
    EXPECT_EQ(status[10], SQL_ROW_NOROW);
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// Values longer than a row's room for them (a column's size is 16 bits on
// the wire, a row keeps 4 octets a character): read with SQLGetData in
// pieces, or cut to a bound buffer with 01004.
TEST_F(Fetch, ValuesLongerThanTheirColumnSize)
{
    Connection c("qv");
    ASSERT_EQ(c.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, c.dbc);
    const std::string unit = "abcdefghijklm";
    const size_t units = 50000; // 650000 characters
    // A computed text is no table column: nothing limits its length.
    const std::string query = "SELECT 1, replace(hex(zeroblob(" + std::to_string(units) + ")), '00', '" + unit +
                              "') FROM SMALL WHERE K = '1' UNION ALL SELECT 2, 'short' FROM SMALL WHERE K = '1' "
                              "ORDER BY 1";
    std::string whole;
    for (size_t i = 0; i < units; ++i)
        whole += unit;

    SQLHSTMT h = c.statement();
    ASSERT_EQ(exec(h, query), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    std::string got;
    // One more than 100000, for the terminator. The loop below therefore takes six full pieces,
    // and the remaining 50000 characters come with SQL_SUCCESS.
    std::vector<char> piece(100001);
    SQLLEN len = 0;
    SQLRETURN rc;
    int calls = 0;
    while ((rc = SQLGetData(h, 2, SQL_C_CHAR, piece.data(), static_cast<SQLLEN>(piece.size()), &len)) ==
           SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(state_of(SQL_HANDLE_STMT, h), "01004");
        if (calls++ == 0) {
            // The first call reports the whole length, not the size of the piece; later calls
            // report what is left.
            EXPECT_EQ(len, static_cast<SQLLEN>(whole.size()));
        }
        got += piece.data();
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    got += piece.data();
    EXPECT_EQ(calls, 6);
    // Compared inside EXPECT_TRUE so that a failure prints the length and not two texts of 650000
    // characters.
    EXPECT_TRUE(got == whole) << got.size() << " characters";
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(SQLGetData(h, 2, SQL_C_CHAR, piece.data(), static_cast<SQLLEN>(piece.size()), &len), SQL_SUCCESS);
    EXPECT_STREQ(piece.data(), "short");
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
    SQLFreeHandle(SQL_HANDLE_STMT, h);

    h = c.statement();
    std::vector<char> bound(1000);
    ASSERT_EQ(exec(h, query), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    // SQL_C_BINARY has no terminator, so all 1000 bytes of the buffer hold data, while len still
    // gives the full 650000.
    ASSERT_EQ(SQLBindCol(h, 2, SQL_C_BINARY, bound.data(), static_cast<SQLLEN>(bound.size()), &len), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(h), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state_of(SQL_HANDLE_STMT, h), "01004");
    EXPECT_EQ(len, static_cast<SQLLEN>(whole.size()));
    EXPECT_EQ(std::string(bound.data(), bound.size()), whole.substr(0, bound.size()));
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// A long text of characters of one to four UTF-8 bytes read as UTF-16 in
// pieces of 64 KB, and of an odd size: the pieces make the text that one
// whole read gives, each ends on a whole character and reports the bytes
// that remain from its start (the driver knows them: never SQL_NO_TOTAL).
TEST_F(Fetch, WideTextInPiecesMakesTheWholeText)
{
    Connection c("qv");
    ASSERT_EQ(c.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, c.dbc);
    const std::u16string unit = u"a\u00e9\u20ac\U0001F600"; // 1, 2, 3 and 4 bytes of UTF-8; 5 units
    const size_t units = 60000;
    const std::u16string query = u"SELECT replace(hex(zeroblob(60000)), '00', '" + unit +
                                 u"') FROM SMALL WHERE K = '1'";
    // An ASSERT_ inside the lambda leaves only the lambda; the test itself goes on to its own
    // checks.
    auto open = [&](SQLHSTMT h) {
        ASSERT_EQ(SQLExecDirectW(h, (SQLWCHAR *)query.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    };
    // 60000 times 5 UTF-16 units are 300000 units or 600000 bytes; this text is what both the
    // whole read and the joined pieces must equal.
    std::u16string whole;
    for (size_t i = 0; i < units; ++i)
        whole += unit;

    SQLHSTMT h = c.statement();
    open(h);
    std::vector<char16_t> all(whole.size() + 1);
    SQLLEN len = 0;
    ASSERT_EQ(SQLGetData(h, 1, SQL_C_WCHAR, all.data(), static_cast<SQLLEN>(2 * all.size()), &len), SQL_SUCCESS);
    EXPECT_EQ(len, static_cast<SQLLEN>(2 * whole.size()));
    EXPECT_TRUE(std::u16string(all.data()) == whole);
    SQLFreeHandle(SQL_HANDLE_STMT, h);

    // 65536 bytes have room for 32767 units and the terminator. The second piece would then end at
    // unit 65534, and as 65534 mod 5 is 4, between the two halves of the last character; it has to
    // stop one unit earlier. 65535 bytes leave an odd byte that no unit can use.
    for (SQLLEN size : {SQLLEN(65536), SQLLEN(65535)}) {
        h = c.statement();
        open(h);
        std::vector<char16_t> piece(static_cast<size_t>(size) / 2 + 1);
        std::u16string got;
        SQLRETURN rc;
        while ((rc = SQLGetData(h, 1, SQL_C_WCHAR, piece.data(), size, &len)) == SQL_SUCCESS_WITH_INFO) {
            // got does not yet contain this piece, so the difference is what remained when the
            // call started, in bytes.
            EXPECT_EQ(len, static_cast<SQLLEN>(2 * (whole.size() - got.size()))) << size << " at " << got.size();
            const std::u16string p(piece.data());
            // An empty piece would let the loop run on without progress, and back() needs at least
            // one unit.
            ASSERT_FALSE(p.empty());
            // D800 to DBFF is the first half of a surrogate pair; as the last unit of a piece it
            // would mean that a character was cut in two.
            EXPECT_FALSE(p.back() >= 0xD800 && p.back() < 0xDC00) << size << " at " << got.size();
            got += p;
        }
        ASSERT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
        EXPECT_EQ(len, static_cast<SQLLEN>(2 * (whole.size() - got.size())));
        got += piece.data();
        EXPECT_TRUE(got == whole) << size << ": " << got.size() << " units of " << whole.size();
        EXPECT_EQ(SQLGetData(h, 1, SQL_C_WCHAR, piece.data(), size, &len), SQL_NO_DATA);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
}

TEST_F(Fetch, RowCountsAndClosing)
{
    Connection c("qv");
    SQLHSTMT h = c.statement();
    // Starts with a value no statement here produces, so a count that was never written would
    // show.
    SQLLEN count = 7;
    ASSERT_EQ(exec(h, "SELECT K FROM SMALL"), SQL_SUCCESS);
    EXPECT_EQ(SQLRowCount(h, &count), SQL_SUCCESS);
    // The number of rows of a query is not known before they are fetched, which ODBC expresses as
    // -1.
    EXPECT_EQ(count, -1);
    // ODBC defines the options 0 to 3, so 4 is refused. The refusal leaves the cursor open, as the
    // successful SQLCloseCursor that follows shows.
    EXPECT_EQ(SQLFreeStmt(h, 4), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_STMT, h), "HY092");
    EXPECT_EQ(SQLCloseCursor(h), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(h), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_STMT, h), "24000");
    // Setting K to itself changes no data but still counts the rows touched, '1' and '3'.
    ASSERT_EQ(exec(h, "UPDATE SMALL SET K = K WHERE K <> '2'"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(SQLRowCount(h, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(SQLMoreResults(h), SQL_NO_DATA);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(Fetch, ClosingTheLastOpenCursorCommits)
{
    Connection c("qv");
    SQLHSTMT a = c.statement(), b = c.statement();
    size_t from = qvtest::read_file(world().hex_log).size();
    ASSERT_EQ(exec(a, "SELECT K FROM SMALL"), SQL_SUCCESS);
    ASSERT_EQ(exec(b, "SELECT K FROM SMALL"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(a), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(b), SQL_SUCCESS);
    // Counts the Commit requests sent since the test began, in both forms of the message, with and
    // without a leading A0 80. No request counts twice, since each pattern fixes the octet
    // directly after the direction mark.
    auto commits = [&] {
        // Commit is the connection's operation [3] with no contents.
        std::string all = qvtest::read_file(world().hex_log).substr(from);
        int n = 0;
        for (size_t p = all.find("C->S 80 02 01 00 02 01 00 83 00"); p != std::string::npos;
             p = all.find("C->S 80 02 01 00 02 01 00 83 00", p + 1))
            ++n;
        for (size_t p = all.find("C->S A0 80 02 01 00 02 01 00 83 00"); p != std::string::npos;
             p = all.find("C->S A0 80 02 01 00 02 01 00 83 00", p + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(SQLCloseCursor(a), SQL_SUCCESS);
    // With b still open the transaction must go on, because its commit would close that cursor
    // too. Only closing the last one commits.
    EXPECT_EQ(commits(), 0);
    EXPECT_EQ(SQLCloseCursor(b), SQL_SUCCESS);
    EXPECT_EQ(commits(), 1) << qvtest::read_file(world().hex_log).substr(from);
    SQLFreeHandle(SQL_HANDLE_STMT, a);
    SQLFreeHandle(SQL_HANDLE_STMT, b);
}

TEST_F(Fetch, EndTranClosesCursorsAndChecksItsArguments)
{
    Connection c("manual");
    ASSERT_EQ(c.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, c.dbc);
    SQLHSTMT h = c.statement();
    ASSERT_EQ(exec(h, "SELECT K FROM SMALL"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    // SQL_COMMIT is 0 and SQL_ROLLBACK is 1, so 2 is no valid way to end a transaction. The commit
    // after it still finds the transaction and its cursor.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc, 2), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_DBC, c.dbc), "HY012");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_SUCCESS) << diag(SQL_HANDLE_DBC, c.dbc);
    EXPECT_EQ(SQLFetch(h), SQL_ERROR);
    // After the commit the statement is no longer executed, so fetching is a call out of sequence
    // (HY010) and not the end of the data.
    EXPECT_EQ(state_of(SQL_HANDLE_STMT, h), "HY010");
    EXPECT_EQ(SQLFreeStmt(h, SQL_CLOSE), SQL_SUCCESS);
    // Nothing open: still success.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_ROLLBACK), SQL_SUCCESS);

    // A rollback undoes; a commit keeps.
    c.run("INSERT INTO SMALL VALUES ('9')");
    // Ending on the environment reaches its connections, here the single one, so the inserted row
    // has to be gone in the query that follows.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, c.env, SQL_ROLLBACK), SQL_SUCCESS) << diag(SQL_HANDLE_ENV, c.env);
    ASSERT_EQ(exec(h, "SELECT K FROM SMALL WHERE K = '9'"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_SUCCESS);
    // A statement is no valid scope for a transaction: SQLEndTran accepts an environment or a
    // connection.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_STMT, h, SQL_COMMIT), SQL_ERROR);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(Fetch, FailedCommitStaysOpenAndIsRetried)
{
    Connection bad("failing");
    ASSERT_EQ(bad.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, bad.dbc);
    bad.run("CREATE TABLE KEPT (K VARCHAR(2))");
    bad.run("INSERT INTO KEPT VALUES ('k')");
    // Autocommit is off, so the two statements above have sent no Commit, and this is the first of
    // the session, the one the server refuses.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, bad.dbc, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_DBC, bad.dbc), "HY000") << diag(SQL_HANDLE_DBC, bad.dbc);
    // The transaction stays open and the next end retries the Commit.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, bad.dbc, SQL_COMMIT), SQL_SUCCESS) << diag(SQL_HANDLE_DBC, bad.dbc);
    // A second session sees the table and its row only if the retried Commit really took effect,
    // not just returned success.
    Connection check("failing");
    SQLHSTMT h = check.statement();
    ASSERT_EQ(exec(h, "SELECT K FROM KEPT"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(SQLFetch(h), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(Fetch, FailedCommitStatementReportsOnTheStatement)
{
    // Each round needs its own connection, since the refusal comes once per session, and its own
    // table name, since the first round's table has been committed by the time the second runs.
    for (bool prepared : {false, true}) {
        Connection bad("failing");
        ASSERT_EQ(bad.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, bad.dbc);
        bad.run(prepared ? "CREATE TABLE CMT1 (K INTEGER)" : "CREATE TABLE CMT0 (K INTEGER)");
        SQLHSTMT h = bad.statement();
        SQLRETURN rc = prepared ? SQLPrepare(h, (SQLCHAR *)"commit", SQL_NTS) : SQL_SUCCESS;
        ASSERT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
        rc = prepared ? SQLExecute(h) : exec(h, "COMMIT WORK");
        EXPECT_EQ(rc, SQL_ERROR) << prepared;
        EXPECT_EQ(state_of(SQL_HANDLE_STMT, h), "HY000") << prepared;
        // Exactly one record: the failure must not be reported twice on the statement.
        EXPECT_EQ(diag(SQL_HANDLE_STMT, h, 2), "") << prepared;
        // Retried, the Commit goes through and leaves no record behind.
        EXPECT_EQ(prepared ? SQLExecute(h) : exec(h, "commit"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
        EXPECT_EQ(diag(SQL_HANDLE_STMT, h), "");
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
}

// Closing a cursor in autocommit mode sends the Commit together with CLOSE,
// DROP and UNDECLARE; its failure is still the connection's, the close still
// succeeds, and the transaction stays open for the next close to retry.
TEST_F(Fetch, AFailedCommitAfterACloseIsReportedAndRetried)
{
    for (bool prepared : {false, true}) {
        Connection bad("failing");
        ASSERT_EQ(bad.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, bad.dbc);
        // The data source starts with autocommit off. It has to be on here, so that closing the
        // cursor is what sends the Commit.
        ASSERT_EQ(SQLSetConnectAttr(bad.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
                  SQL_SUCCESS)
            << diag(SQL_HANDLE_DBC, bad.dbc);
        SQLHSTMT h = bad.statement();
        // A system table is queried because creating a table first, in autocommit mode, would use
        // up the one Commit the server refuses.
        const char *query = "SELECT COUNT(*) FROM SYS.OXA_CURSESSIONS";
        if (prepared) {
            ASSERT_EQ(SQLPrepare(h, (SQLCHAR *)query, SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
        }
        // For a prepared statement this lies after SQLPrepare, so whatever the preparation sent is
        // left out of the counts below.
        size_t from = qvtest::read_file(world().failing_hex_log).size();
        for (int round = 0; round < 2; ++round) {
            SQLRETURN rc = prepared ? SQLExecute(h) : exec(h, query);
            ASSERT_EQ(rc, SQL_SUCCESS) << prepared << round << diag(SQL_HANDLE_STMT, h);
            SQLINTEGER n = 0;
            SQLLEN ind = 0;
            ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, &n, 0, &ind), SQL_SUCCESS);
            ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << prepared << round << diag(SQL_HANDLE_STMT, h);
            EXPECT_GE(n, 1);
            EXPECT_EQ(SQLCloseCursor(h), SQL_SUCCESS);
            // The close succeeds even in the first round, whose Commit fails, and nothing about it
            // may appear on the statement.
            EXPECT_EQ(diag(SQL_HANDLE_STMT, h), "") << prepared << round;
        }
        // The first Commit of the session failed and left the transaction
        // open: the second statement began none, and the second close
        // committed it.
        int begins = 0;
        std::vector<std::string> commit_replies;
        std::istringstream log(qvtest::read_file(world().failing_hex_log).substr(from));
        for (std::string line; std::getline(log, line);) {
            if (line.find("C->S A0 80 02 01 00 ") != std::string::npos) {
                // the operation follows the dialogue handle and the statement number
                std::string rest = line.substr(line.find("C->S A0 80 02 01 00 ") + 20);
                if (rest.compare(0, 3, "02 ") == 0)
                    rest = rest.substr(9);
                begins += rest.compare(0, 11, "82 00 00 00") == 0;
            }
            size_t reply = line.find("S->C A1 80 02 01 00 A3 80 ");
            if (reply != std::string::npos)
                commit_replies.push_back(line.substr(reply + 26));
        }
        // Executed directly, the first round begins the transaction; prepared, none is begun after
        // SQLPrepare. In both cases the second round adds nothing, because the failed Commit left
        // the transaction open.
        EXPECT_EQ(begins, prepared ? 0 : 1) << prepared;
        ASSERT_EQ(commit_replies.size(), 2u) << prepared;
        // An integer of two octets, 04 D2, is 1234, the code the server was started with. The
        // second reply carries an integer of one octet, 00, for success.
        EXPECT_EQ(commit_replies[0].substr(0, 11), "02 02 04 D2") << prepared;
        EXPECT_EQ(commit_replies[1].substr(0, 8), "02 01 00") << prepared;
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
}

TEST_F(Fetch, EndTranOnAnEnvironmentReportsAFailure)
{
    Connection good("manual");
    ASSERT_EQ(good.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, good.dbc);
    // Shares the environment of good, so one SQLEndTran covers both connections, each to a
    // different server. Being declared later, bad is destroyed first, before good frees the
    // environment.
    Connection bad("failing", good.env);
    ASSERT_EQ(bad.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, bad.dbc);
    bad.run("CREATE TABLE ENVT (K VARCHAR(2))");
    good.run("INSERT INTO DIGITS SELECT X FROM DIGITS WHERE 1 = 0");
    // One connection's failed Commit is not hidden by the other's success.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, good.env, SQL_COMMIT), SQL_ERROR);
    // The connection whose Commit was refused still has its transaction, and the second call
    // completes it.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, good.env, SQL_COMMIT), SQL_SUCCESS) << diag(SQL_HANDLE_ENV, good.env);
}

TEST_F(Fetch, PreservedCursorGoesOnAfterCommit)
{
    Connection c("keep");
    ASSERT_EQ(c.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, c.dbc);
    SQLHSTMT h = c.statement();
    // 35 rows in batches starting at 10 cannot be complete when the commit comes after three
    // fetches, so the remaining rows have to be secured by the driver.
    ASSERT_EQ(exec(h, "SELECT K FROM BIG WHERE K < '00035'"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    char key[8];
    SQLLEN len;
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_CHAR, key, sizeof key, &len), SQL_SUCCESS);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    // Autocommit after another statement commits, and keeps the cursor.
    c.run("INSERT INTO DIGITS SELECT X FROM DIGITS WHERE 1 = 0");
    // Taken after the commit: from here on the 32 remaining rows have to come from the driver's
    // cache, so no request for rows may appear in the log.
    size_t from = qvtest::read_file(world().hex_log).size();
    int rows = 3;
    SQLRETURN rc;
    std::string last;
    while ((rc = SQLFetch(h)) == SQL_SUCCESS) {
        ++rows;
        last = key;
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << diag(SQL_HANDLE_STMT, h);
    EXPECT_EQ(rows, 35);
    EXPECT_EQ(last, "00034");
    EXPECT_TRUE(fetch_batches(from).empty());
    EXPECT_EQ(SQLCloseCursor(h), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// What PHP's PDO meets: a prepared query read in part, another statement's
// autocommit, then the query closed and executed again. The commit closed
// the cursor, so closing it once more answers 24000, and the Driver Manager,
// which still counts it open, refuses the execution with 24000 until
// SQLFreeStmt closes it; with QV7PreserveCursors=1 the cursor outlives the
// commit.
TEST_F(Fetch, ACommitClosesAPreparedCursorUnlessCursorsArePreserved)
{
    // The same steps run with and without preserved cursors; only the part between the commit and
    // the second execution differs.
    for (const char *dsn : {"qv", "keep"}) {
        SCOPED_TRACE(dsn);
        const bool kept = std::string(dsn) == "keep";
        Connection c(dsn);
        ASSERT_EQ(c.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, c.dbc);
        SQLHSTMT h = c.statement();
        ASSERT_EQ(SQLPrepare(h, (SQLCHAR *)"SELECT X FROM DIGITS", SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
        ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
        // Adds no row, so DIGITS keeps its ten, but in autocommit mode it commits like any other
        // statement.
        c.run("INSERT INTO DIGITS SELECT X FROM DIGITS WHERE 1 = 0");
        if (kept) {
            EXPECT_EQ(SQLFetch(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
            EXPECT_EQ(SQLCloseCursor(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
        } else {
            EXPECT_EQ(SQLCloseCursor(h), SQL_ERROR);
            std::string d = diag(SQL_HANDLE_STMT, h);
            EXPECT_EQ(d.substr(0, 5), "24000");
            EXPECT_NE(d.find("SQLCloseCursor() called with no open cursor"), std::string::npos) << d;
            EXPECT_EQ(SQLExecute(h), SQL_ERROR);
            EXPECT_EQ(state_of(SQL_HANDLE_STMT, h), "24000");
            EXPECT_EQ(SQLFreeStmt(h, SQL_CLOSE), SQL_SUCCESS);
        }
        // Both ways end here: the second execution starts from the first row and delivers all ten,
        // however far the first one was read.
        ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
        int rows = 0;
        while (SQLFetch(h) == SQL_SUCCESS)
            ++rows;
        EXPECT_EQ(rows, 10);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
}

// The text of long value k: its own length and characters that never
// repeat in step with a piece, so that a piece out of place shows.
std::string long_value(int k)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Product first, then remainder: k = 1 gives 250 + 2749 = 2999, and k = 12 gives 250 + 32988 %
    // 31000 = 2238. The longest possible value, 31249, stays within the VARCHAR(32000) of the
    // table.
    size_t length = 250 + static_cast<size_t>(k) * 2749 % 31000;
    std::string v(length, ' ');
    uint32_t state = static_cast<uint32_t>(k) * 2654435761u + 1;
    for (char &ch : v) {
        // Unsigned 32-bit arithmetic wraps by definition, so the sequence is the same everywhere.
        // The upper bits pick the character, because the low bits of such a generator repeat after
        // short periods.
        state = state * 1103515245u + 12345u;
        ch = alphabet[(state >> 16) % 36];
    }
    return v;
}

// How one reader takes its values: PHP's PDO reads 256 bytes at a time as
// SQL_C_CHAR; others as SQL_C_BINARY, or changing type and buffer from one
// piece to the next.
enum class Pieces { chars, bytes, mixed };

// Reads column 2 of the current row in pieces; "" when the pieces, their
// lengths and their return codes make the value, else what went wrong.
std::string read_in_pieces(SQLHSTMT h, const std::string &want, Pieces how, const std::function<void()> &between)
{
    std::string got;
    std::vector<char> buf(1000);
    for (int call = 0;; ++call) {
        const bool chars = how == Pieces::chars || (how == Pieces::mixed && call % 2 == 0);
        // With mixed, the calls go through a cycle of six: characters 256, bytes 1000, characters
        // 256, bytes 256, characters 1000, bytes 256. Neither size exceeds buf.
        const SQLLEN size = how == Pieces::mixed && call % 3 == 1 ? 1000 : 256;
        // A value SQLGetData never reports here, so a length left unwritten is noticed.
        SQLLEN len = -7;
        SQLRETURN rc = SQLGetData(h, 2, chars ? SQL_C_CHAR : SQL_C_BINARY, buf.data(), size, &len);
        if (call == 1 && between)
            between();
        // What the value still has before this piece; each call has to report exactly that. The
        // code, length and data of the call are already stored when between runs, so its statement
        // cannot change them.
        const SQLLEN left = static_cast<SQLLEN>(want.size() - got.size());
        if (len != left)
            return "piece " + std::to_string(call) + ": length " + std::to_string(len) + " for " +
                   std::to_string(left) + " left, return code " + std::to_string(rc) + " " +
                   diag(SQL_HANDLE_STMT, h);
        // Characters lose one byte of the buffer to the terminator. A value of 300 read as
        // characters gives 255 with SQL_SUCCESS_WITH_INFO, then 45 with SQL_SUCCESS; exactly 255
        // left must already be SQL_SUCCESS.
        const SQLLEN room = chars ? size - 1 : size;
        if (rc == SQL_SUCCESS_WITH_INFO && left > room) {
            got.append(buf.data(), static_cast<size_t>(room));
        } else if (rc == SQL_SUCCESS && left <= room) {
            got.append(buf.data(), static_cast<size_t>(left));
            break;
        } else {
            return "piece " + std::to_string(call) + ": return code " + std::to_string(rc) + ", " + diag(SQL_HANDLE_STMT, h);
        }
        // Checked after every piece so that the message names the first wrong one. Only a full
        // piece gets here, so got.size() - room is where it started.
        if (got != want.substr(0, got.size()))
            return "piece " + std::to_string(call) + " differs from byte " + std::to_string(got.size() - room) + " on";
    }
    if (got != want)
        return "the pieces differ from the value";
    if (SQLGetData(h, 2, SQL_C_CHAR, buf.data(), 256, nullptr) != SQL_NO_DATA)
        return "no SQL_NO_DATA after the last piece";
    return "";
}

// Long values read in pieces while their rows arrive in several blocks, on
// several connections at once, each reader in its own way; one of them lets
// another statement commit between two pieces of a value, so that the
// cursor's remaining rows are fetched into the row buffer under the value
// being read. Every piece must be the value's own, at its place, with the
// length left. (PHP's PDO once saw every value garbled from its second
// piece on under heavy load: run this under stress-ng to look for it.)
TEST_F(Fetch, LongValuesReadInPiecesWhileRowsArriveInBlocks)
{
    const int rows = 48;
    {
        // The scope ends the writing connection before the readers start.
        Connection c("qv");
        ASSERT_EQ(c.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, c.dbc);
        c.run("CREATE TABLE LONGS (K INTEGER, V VARCHAR(32000))");
        for (int k = 0; k < rows; ++k)
            c.run("INSERT INTO LONGS VALUES (" + std::to_string(k) + ", '" + long_value(k) + "')");
    }
    struct Reader {
        const char *dsn;
        Pieces how;
        // The batches of "blocks" start at 2 rows and may grow to 8, so 48 rows arrive as 2, 4 and
        // then 8 at a time, and new blocks keep coming while values are being read.
        bool commit_between;
    } readers[] = {{"blocks", Pieces::chars, false},
                   {"blocks", Pieces::bytes, false},
                   {"blocks", Pieces::mixed, false},
                   {"blocks_kept", Pieces::chars, true}};
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock. The main thread reads them after the joins.
    std::vector<std::string> failures(std::size(readers));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < std::size(readers); ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // captured by reference and lives until they are joined.
        threads.emplace_back([&, t] {
            const Reader &r = readers[t];
            Connection c(r.dsn);
            if (c.rc != SQL_SUCCESS) {
                failures[t] = "connect: " + diag(SQL_HANDLE_DBC, c.dbc);
                return;
            }
            // The conditions on failures[t] stop a reader at its first failure, so the reported
            // text is the original cause and not a later effect.
            for (int round = 0; round < 3 && failures[t].empty(); ++round) {
                SQLHSTMT h = c.statement();
                if (exec(h, "SELECT K, V FROM LONGS ORDER BY K") != SQL_SUCCESS) {
                    failures[t] = "query: " + diag(SQL_HANDLE_STMT, h);
                    SQLFreeHandle(SQL_HANDLE_STMT, h);
                    return;
                }
                for (int k = 0; k < rows && failures[t].empty(); ++k) {
                    if (SQLFetch(h) != SQL_SUCCESS) {
                        failures[t] = "fetch of row " + std::to_string(k) + ": " + diag(SQL_HANDLE_STMT, h);
                        break;
                    }
                    std::function<void()> commit;
                    // Rows 1, 5, 9 and so on, up to 45. For the others commit stays empty, which
                    // read_in_pieces tests before calling it.
                    if (r.commit_between && k % 4 == 1)
                        commit = [&c] { c.run("INSERT INTO DIGITS SELECT X FROM DIGITS WHERE 1 = 0"); };
                    std::string why = read_in_pieces(h, long_value(k), r.how, commit);
                    if (!why.empty())
                        failures[t] = std::string(r.dsn) + ", round " + std::to_string(round) + ", row " +
                                      std::to_string(k) + ": " + why;
                }
                if (failures[t].empty() && SQLFetch(h) != SQL_NO_DATA)
                    failures[t] = "more rows than there are";
                SQLFreeHandle(SQL_HANDLE_STMT, h);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (size_t t = 0; t < failures.size(); ++t)
        EXPECT_EQ(failures[t], "") << "reader " << t;
}

// A NUL inside a text is never copied out, but it is read past like any
// character: the piece after it starts where the one before ended.
TEST_F(Fetch, ATextWithANulInsideReadsOnInPieces)
{
    Connection c("qv");
    ASSERT_EQ(c.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, c.dbc);
    SQLHSTMT h = c.statement();
    // The two hex strings have 200 and 400 digits, so the text is 200 x, a NUL and 400 y, 601
    // characters in all, and the NUL falls into the first piece of 255.
    ASSERT_EQ(exec(h, "SELECT 1, replace(hex(zeroblob(100)), '0', 'x') || char(0) || replace(hex(zeroblob(200)), '0', 'y') FROM SMALL WHERE K = '1'"),
              SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    std::string got;
    char buf[256];
    SQLLEN len = 0;
    SQLRETURN rc;
    while ((rc = SQLGetData(h, 2, SQL_C_CHAR, buf, sizeof buf, &len)) == SQL_SUCCESS_WITH_INFO)
        got += buf;
    ASSERT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    got += buf;
    EXPECT_EQ(got, std::string(200, 'x') + std::string(400, 'y'));
    EXPECT_EQ(SQLGetData(h, 2, SQL_C_CHAR, buf, sizeof buf, &len), SQL_NO_DATA);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(Fetch, TooBigToCacheIsReported)
{
    Connection c("tiny");
    ASSERT_EQ(c.rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, c.dbc);
    SQLHSTMT h = c.statement();
    ASSERT_EQ(exec(h, "SELECT K FROM BIG"), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    c.run("INSERT INTO DIGITS SELECT X FROM DIGITS WHERE 1 = 0");
    // The commit itself succeeds; that the rows do not fit into the cache comes out at the next
    // fetch. It is an error although the first batch of ten cannot be used up after one row, so no
    // partial result passes for a whole one.
    EXPECT_EQ(SQLFetch(h), SQL_ERROR);
    EXPECT_NE(diag(SQL_HANDLE_STMT, h).find("Result set too big for caching on commit"), std::string::npos)
        << diag(SQL_HANDLE_STMT, h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(Fetch, IsqlPrintsEveryRow)
{
    std::string cmd;
    // A driver built with AddressSanitizer needs its runtime loaded first, and isql is not linked
    // with it. The variable is put in front of isql alone, not of the echo that feeds it.
    if (const char *rt = getenv("QV_ASAN_RUNTIME"); rt && *rt)
        cmd += "LD_PRELOAD='" + std::string(rt) + "' ";
    int status = -1;
    // Standard error is merged into the output because sanitizer reports are written there, and
    // the last check searches for them.
    std::string out = qvtest::run_command("echo 'SELECT * FROM T' | " + cmd + "isql -v -b qv sys Sys-pw-8 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    for (const char *text : {"Ada", "London", "1815", "Grace", "Arlington", "1906", "Edsger", "Nuenen", "1930",
                             "SQLRowCount returns -1",
                             "3 rows fetched"})
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

} // namespace
