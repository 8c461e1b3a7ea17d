// Bound parameters through unixODBC against qvtestserver: the value
// elements that reach the server (read from its capture of each
// execution), the rows they make, NULL, values refused before anything is
// sent, and data at execution in pieces.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

// Holds one configuration folder and one server process, which all the tests here share. The tests
// send statements through the driver and then look at the result from outside it: in the server's
// statement log, in the capture files of parameter rows and in the database file. Since tables and
// log text outlive a test, each test creates a table of its own name, notes the log's size before
// looking for new text, and starts with the captures removed.
struct World {
    std::unique_ptr<qvtest::OdbcConfig> config;
    std::unique_ptr<qvts::TestServerProcess> server;
    std::string statement_log, db, capture_dir;
    std::string error;

    // The order matters: the configuration supplies the folder for the server's files, and the
    // server must be running before its port can go into the data source. When the server does not
    // start, error is set and nothing is installed; SetUp then fails every test with that text.
    World()
    {
        config = std::make_unique<qvtest::OdbcConfig>();
        statement_log = config->path("statements.log");
        db = config->path("data.db");
        capture_dir = config->path("capture");
        int status = 0;
        qvtest::run_command("mkdir -p '" + capture_dir + "'", &status);
        server = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{
            "--sys-password", "Sys-pw-1", "--log-statements", statement_log, "--db", db, "--capture-dir",
            capture_dir});
        if (!server->ok()) {
            error = "server start failed: " + server->error;
            return;
        }
        // Turns on the trace file that DataAtExecutionInPieces reads for the names of the called
        // functions.
        config->setOdbcSection({{"QV7ODBCDbg", "1"}, {"QV7ODBCDbgFilename", config->path("trace.log")}});
        config->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server->port)}});
        config->install();
    }
};

// Built by the first test that asks for it and never deleted, so World's destructor does not run.
World &world()
{
    static World *w = new World();
    return *w;
}

// Lists the capture files by name. readdir promises no order, so the names are sorted for
// captured(), which takes the last one. A folder that cannot be opened gives an empty list, the
// same as no captures.
std::vector<std::string> capture_files()
{
    std::vector<std::string> names;
    if (DIR *d = opendir(world().capture_dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strncmp(e->d_name, "params-", 7) == 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void clear_captures()
{
    for (const std::string &n : capture_files())
        unlink((world().capture_dir + "/" + n).c_str());
}

// Two upper-case digits for each byte with single spaces between, so {0x0A, 0xFF} becomes "0A FF".
// The loop variable is unsigned because a negative char would be widened to an int and print as
// FFFFFFxx. The buffer holds exactly a space, two digits and the terminator.
std::string hex(const std::string &bytes)
{
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", c);
        out += b;
    }
    return out;
}

std::string text_hex(const std::string &s) { return hex(s); }

// The expected bytes of a text value: tag, length in one byte, then the text. element("80",
// "abcd") gives "80 04 61 62 63 64". The length stays two digits only up to 255 bytes; the longest
// text used here has 26.
std::string element(const char *tag, const std::string &text)
{
    char len[8];
    snprintf(len, sizeof len, "%02X", static_cast<unsigned>(text.size()));
    return std::string(tag) + " " + len + " " + text_hex(text);
}

// Reads the server's database file with the sqlite3 program, so the answer does not depend on the
// driver under test. Columns are separated by "|" and rows by a newline; newlines at the end are
// removed. The SQL stands between double quotes in a shell command, so it must contain no double
// quote, dollar sign or backquote; text in it goes in single quotes.
std::string query_db(const std::string &sql)
{
    int status = 0;
    std::string out = qvtest::run_command("sqlite3 '" + world().db + "' \"" + sql + "\"", &status);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Gives each test its own environment, connection and statement, so bindings and statement
// attributes do not carry over between tests.
class Params : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world().error.empty()) << world().error;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        // ODBC requires the version to be set before a connection can be allocated from the
        // environment.
        ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        SQLRETURN rc = SQLConnect(dbc_, (SQLCHAR *)"qv", SQL_NTS, (SQLCHAR *)"sys", SQL_NTS, (SQLCHAR *)"Sys-pw-1",
                                  SQL_NTS);
        ASSERT_EQ(rc, SQL_SUCCESS) << state(SQL_HANDLE_DBC, dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
        // Removes what earlier tests left, so that an empty list later means that this test sent
        // no parameter rows.
        clear_captures();
    }
    // GoogleTest calls this even when an assertion in SetUp failed, so any of the handles may
    // still be null. They are released from the inside out, as ODBC requires: statement, then
    // connection after disconnecting, then environment.
    void TearDown() override
    {
        if (stmt_)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        if (dbc_) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_)
            SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    // The first diagnostic record as SQLSTATE, a space and the message. Anything but SQL_SUCCESS
    // gives "", which covers a handle without a record and also a message too long for the buffer.
    std::string state(SQLSMALLINT type, SQLHANDLE h)
    {
        SQLCHAR st[6] = {0}, msg[1024] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (SQLGetDiagRec(type, h, 1, st, &native, msg, sizeof msg, &len) != SQL_SUCCESS)
            return "";
        return std::string(reinterpret_cast<char *>(st)) + " " + reinterpret_cast<char *>(msg);
    }
    // Only the five characters of the SQLSTATE, for comparing with values such as "22003"; "" when
    // there is no record.
    std::string state() { return state(SQL_HANDLE_STMT, stmt_).substr(0, 5); }
    // Uses a statement handle of its own, so stmt_ keeps its prepared text and bindings. The
    // execution is checked with EXPECT, not ASSERT, so the handle is freed after a failure too. A
    // failed ASSERT here leaves only this method, not the calling test.
    void run(const std::string &sql)
    {
        SQLHSTMT h = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(h, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << sql << ": "
                                                                                 << state(SQL_HANDLE_STMT, h);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    // The last capture of parameter rows, in hex.
    std::string captured()
    {
        std::vector<std::string> names = capture_files();
        if (names.empty())
            return "";
        return hex(qvtest::read_file(world().capture_dir + "/" + names.back()));
    }
    // What the server logged since the file had the size from; callers take that size just before
    // the statements they want to see.
    std::string log_tail(size_t from)
    {
        std::string all = qvtest::read_file(world().statement_log);
        return all.size() > from ? all.substr(from) : "";
    }

    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    SQLHSTMT stmt_ = nullptr;
};

TEST_F(Params, EveryFamilyReachesTheServer)
{
    run("CREATE TABLE PT (I INTEGER, S SMALLINT, BI BIGINT, D DECIMAL(10,2), N NUMERIC(10,2), R REAL, "
        "DP DOUBLE PRECISION, V VARCHAR(20), VB VARBINARY(8), DT DATE, TS TIMESTAMP(6), C CHAR(5))");
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"INSERT INTO PT VALUES (?,?,?,?,?,?,?,?,?,?,?,?)", SQL_NTS),
              SQL_SUCCESS)
        << state();
    // The values are chosen so that their bytes tell something: a negative number, one too large
    // for 32 bits, decimals with more than two places, and binary data holding a newline byte.
    SQLINTEGER i = 42;
    SQLSMALLINT s = -2;
    SQLBIGINT bi = 10000000000LL;
    double d = 2.675;
    char n[] = "12.345";
    float r = 0.5f;
    double dp = 1.5;
    char v[] = "hello";
    unsigned char vb[] = {0x0A, 0xFF};
    SQL_DATE_STRUCT dt{2024, 2, 29};
    SQL_TIMESTAMP_STRUCT ts{2024, 1, 2, 3, 4, 5, 500000000};
    char c[6] = "x";
    // The indicators: 0 for types of fixed length, SQL_NTS for text up to its terminator, 2 for
    // the binary bytes. SQL_NULL_DATA makes the last parameter NULL, whatever its buffer holds.
    SQLLEN fixed = 0, nts = SQL_NTS, vb_len = 2, null = SQL_NULL_DATA;
    struct Bind {
        SQLSMALLINT c_type, sql_type;
        SQLULEN size;
        SQLSMALLINT digits;
        void *value;
        SQLLEN *ind;
    } binds[] = {
        {SQL_C_SLONG, SQL_INTEGER, 10, 0, &i, &fixed},
        {SQL_C_SSHORT, SQL_SMALLINT, 5, 0, &s, &fixed},
        {SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &bi, &fixed},
        {SQL_C_DOUBLE, SQL_DECIMAL, 10, 2, &d, &fixed},
        {SQL_C_CHAR, SQL_NUMERIC, 10, 2, n, &nts},
        {SQL_C_FLOAT, SQL_REAL, 7, 0, &r, &fixed},
        {SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &dp, &fixed},
        {SQL_C_CHAR, SQL_VARCHAR, 20, 0, v, &nts},
        {SQL_C_BINARY, SQL_VARBINARY, 8, 0, vb, &vb_len},
        {SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &dt, &fixed},
        {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, &ts, &fixed},
        {SQL_C_CHAR, SQL_CHAR, 5, 0, c, &null},
    };
    SQLUSMALLINT number = 0;
    // Parameters are numbered from 1, in the order of the table's columns. The buffer length 8 can
    // be the same for all, since for input ODBC uses it only to step through arrays of text or
    // binary values.
    for (const Bind &b : binds)
        ASSERT_EQ(SQLBindParameter(stmt_, ++number, SQL_PARAM_INPUT, b.c_type, b.sql_type, b.size, b.digits,
                                   b.value, 8, b.ind),
                  SQL_SUCCESS)
            << number << " " << state();
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLNumParams(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 12);
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << state();

    const std::string wire = captured();
    // Integers are big-endian in as few bytes as they need: 10000000000 is 02 54 0B E4 00 and -2
    // is FE. Decimals travel as integers scaled by the column's two places: 2.675 becomes 267 (01
    // 0B) and 12.345 becomes 1234 (04 D2), not 1235. Both floating types are sent as eight-byte
    // doubles, low byte first, so the REAL 0.5 ends in E0 3F. Dates and timestamps go as text.
    const std::string expected[] = {
        "83 01 2A",
        "84 01 FE",
        "82 05 02 54 0B E4 00",
        "82 02 01 0B",
        "81 02 04 D2",
        "86 08 00 00 00 00 00 00 E0 3F",
        "87 08 00 00 00 00 00 00 F8 3F",
        element("80", "hello"),
        "88 02 0A FF",
        element("80", "2024-02-29"),
        element("80", "2024-01-02 03:04:05.500000"),
        "9E 01 01",
    };
    // Each search starts behind the previous match. This checks the order of the values as well,
    // and no stretch of bytes can count for two of them.
    size_t at = 0;
    for (const std::string &e : expected) {
        size_t found = wire.find(e, at);
        ASSERT_NE(found, std::string::npos) << e << " after offset " << at << " in " << wire;
        at = found + e.size();
    }
    // The binary column is read through hex() because its first byte, 0A, would otherwise print as
    // a newline.
    EXPECT_EQ(query_db("SELECT I, S, BI, V, hex(VB), C IS NULL FROM PT"), "42|-2|10000000000|hello|0AFF|1");
    EXPECT_EQ(query_db("SELECT D, N FROM PT"), "2.67|12.34");
}

// pyodbc's array path falling back to single rows: the parameters are reset
// and bound again under another description between executions. The command
// the server defined with the first description must not take values of the
// second (249.875 became 249875.000); it is defined again first, and only
// when a description really changed.
TEST_F(Params, RebindingUnderAnotherDescriptionDefinesTheStatementAgain)
{
    run("CREATE TABLE RB (X DECIMAL(12,3))");
    const char *insert = "INSERT INTO RB VALUES (?)";
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)insert, SQL_NTS), SQL_SUCCESS) << state();
    // The third binding repeats the second's type, size and digits with another value, and the
    // fourth returns to the first's description.
    struct Bind {
        const char *text;
        SQLSMALLINT sql_type;
        SQLULEN size;
        SQLSMALLINT digits;
    } binds[] = {
        {"2", SQL_VARCHAR, 255, 0},
        {"249.875", SQL_DECIMAL, 6, 3},
        {"3.5", SQL_DECIMAL, 6, 3},
        {"7", SQL_VARCHAR, 255, 0},
    };
    size_t log_start = qvtest::read_file(world().statement_log).size();
    for (const Bind &b : binds) {
        // ODBC reads the buffer and its indicator at execution, not when they are bound. Both live
        // for one pass only, so binding and executing must stay in the same pass.
        char value[32];
        snprintf(value, sizeof value, "%s", b.text);
        SQLLEN nts = SQL_NTS;
        // Drops the bindings but keeps the prepared statement, so a new definition can come only
        // from the changed description.
        ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, b.sql_type, b.size, b.digits, value,
                                   sizeof value, &nts),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << b.text << ": " << state();
    }
    // The order shows that numbers were stored: sorted as text, 249.875 would come before 3.5.
    EXPECT_EQ(query_db("SELECT X FROM RB ORDER BY X"), "2\n3.5\n7\n249.875");
    // Defined for the first, the second and the fourth binding; the third
    // kept the second's description.
    std::string log = log_tail(log_start);
    // Counts the statement's text in the log, where the marker appears as :H. Stepping on by one
    // character keeps find from returning the same place again.
    size_t defines = 0;
    for (size_t at = 0; (at = log.find("INSERT INTO RB VALUES (:H)", at)) != std::string::npos; ++at)
        ++defines;
    EXPECT_EQ(defines, 3u) << log;

    // A prepared query is declared again the same way.
    SQLHSTMT q = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &q), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(q, (SQLCHAR *)"SELECT COUNT(*) FROM RB WHERE X > ?", SQL_NTS), SQL_SUCCESS);
    for (const Bind &b : binds) {
        char value[32];
        snprintf(value, sizeof value, "%s", b.text);
        SQLLEN nts = SQL_NTS;
        ASSERT_EQ(SQLBindParameter(q, 1, SQL_PARAM_INPUT, SQL_C_CHAR, b.sql_type, b.size, b.digits, value,
                                   sizeof value, &nts),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(q), SQL_SUCCESS) << b.text << ": " << state(SQL_HANDLE_STMT, q);
        // Starts at a value no count can have, so a failed SQLGetData shows up as a mismatch
        // below.
        SQLINTEGER n = -1;
        SQLLEN len = 0;
        ASSERT_EQ(SQLFetch(q), SQL_SUCCESS) << b.text << ": " << state(SQL_HANDLE_STMT, q);
        SQLGetData(q, 1, SQL_C_SLONG, &n, 0, &len);
        // The table holds 2, 3.5, 7 and 249.875. Greater than 2 are three rows, greater than
        // 249.875 none, greater than 3.5 two, and greater than 7 one.
        int expected = strcmp(b.text, "2") == 0 ? 3 : strcmp(b.text, "249.875") == 0 ? 0 : strcmp(b.text, "3.5") == 0 ? 2 : 1;
        EXPECT_EQ(n, expected) << b.text;
        // The statement cannot be executed again while its cursor is open.
        SQLCloseCursor(q);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, q);
}

// 40000 fits the bound C integer but not a SMALLINT, which ends at 32767. The one binding serves
// both ways of executing, because bindings belong to the statement handle and outlast SQLPrepare.
TEST_F(Params, OverflowIsRefusedBeforeSending)
{
    run("CREATE TABLE PO (S SMALLINT)");
    SQLINTEGER big = 40000;
    SQLLEN fixed = 0;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_SMALLINT, 5, 0, &big, 0, &fixed),
              SQL_SUCCESS);
    size_t log_at = qvtest::read_file(world().statement_log).size();
    // direct execution: checked before the request
    EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR *)"INSERT INTO PO VALUES (?)", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(), "22003");
    EXPECT_EQ(log_tail(log_at).find("INSERT INTO PO"), std::string::npos) << log_tail(log_at);
    // prepared execution
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"INSERT INTO PO VALUES (?)", SQL_NTS), SQL_SUCCESS) << state();
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(state(), "22003");
    EXPECT_TRUE(capture_files().empty());
    EXPECT_EQ(query_db("SELECT count(*) FROM PO"), "0");
    // Changing the variable is enough, with no new binding: its value is read at each execution.
    // 32767 is the largest SMALLINT, 7F FF in the capture.
    big = 32767;
    EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << state();
    EXPECT_EQ(query_db("SELECT S FROM PO"), "32767");
    EXPECT_NE(captured().find("84 02 7F FF"), std::string::npos) << captured();
}

TEST_F(Params, DataAtExecutionInPieces)
{
    run("CREATE TABLE PD (V VARCHAR(20), I INTEGER)");
    // For data at execution the bound pointer is only a token, which SQLParamData hands back to
    // say which parameter it wants. No value is read from these two variables.
    char text_token[] = "t";
    SQLINTEGER int_token = 0;
    // The two ways ODBC has of announcing data at execution: the macro with a length, here 0, and
    // the plain constant.
    SQLLEN text_ind = SQL_LEN_DATA_AT_EXEC(0);
    SQLLEN int_ind = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text_token, 0, &text_ind),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &int_token, 0, &int_ind),
              SQL_SUCCESS);
    // Supplies both parameters for one execution that has just answered SQL_NEED_DATA. The first
    // SQLParamData asks for the text, the second ends the text and asks for the integer, and the
    // third runs the statement. The text comes in two pieces, one with a length and one ended by
    // its terminator, and they must join to "abcd".
    auto feed = [&](SQLRETURN first) {
        ASSERT_EQ(first, SQL_NEED_DATA) << state();
        SQLPOINTER which = nullptr;
        ASSERT_EQ(SQLParamData(stmt_, &which), SQL_NEED_DATA) << state();
        EXPECT_EQ(which, text_token);
        EXPECT_EQ(SQLPutData(stmt_, (SQLPOINTER) "ab", 2), SQL_SUCCESS) << state();
        EXPECT_EQ(SQLPutData(stmt_, (SQLPOINTER) "cd", SQL_NTS), SQL_SUCCESS) << state();
        ASSERT_EQ(SQLParamData(stmt_, &which), SQL_NEED_DATA) << state();
        EXPECT_EQ(which, &int_token);
        SQLINTEGER seven = 7;
        // The length 0 does not matter, since an integer's size follows from its C type.
        EXPECT_EQ(SQLPutData(stmt_, &seven, 0), SQL_SUCCESS) << state();
        EXPECT_EQ(SQLParamData(stmt_, &which), SQL_SUCCESS) << state();
    };
    feed(SQLExecDirect(stmt_, (SQLCHAR *)"INSERT INTO PD VALUES (?, ?)", SQL_NTS));
    EXPECT_EQ(query_db("SELECT V, I FROM PD"), "abcd|7");
    const std::string wire = captured();
    // The integer is searched for from the text's position on, so the two must arrive in parameter
    // order.
    size_t text_at = wire.find(element("80", "abcd"));
    ASSERT_NE(text_at, std::string::npos) << wire;
    EXPECT_NE(wire.find("83 01 07", text_at), std::string::npos) << wire;

    // prepared, and asked for again
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"INSERT INTO PD VALUES (?, ?)", SQL_NTS), SQL_SUCCESS) << state();
    text_ind = SQL_LEN_DATA_AT_EXEC(0);
    int_ind = SQL_DATA_AT_EXEC;
    feed(SQLExecute(stmt_));
    // Two rows: one from the direct execution and one from the prepared one.
    EXPECT_EQ(query_db("SELECT count(*) FROM PD WHERE V = 'abcd' AND I = 7"), "2");
    std::string trace = qvtest::read_file(world().config->path("trace.log"));
    for (const char *fn : {"SQLBindParameter", "SQLParamData", "SQLPutData"})
        EXPECT_NE(trace.find(fn), std::string::npos) << fn;
    // The last execution is complete, so no parameter is waiting for data and the call is out of
    // sequence.
    EXPECT_EQ(SQLPutData(stmt_, (SQLPOINTER) "x", 1), SQL_ERROR);
    EXPECT_EQ(state(), "HY010");
}

TEST_F(Params, WideTextArrivesAsUtf8)
{
    run("CREATE TABLE PW (V VARCHAR(4))");
    // The middle two units are a surrogate pair for the single character U+1F600, which takes the
    // four bytes F0 9F 98 80 in UTF-8. The text is thus three characters, four UTF-16 units and
    // six bytes. It is bound with size 3, so a check that counted units or bytes would refuse it.
    const SQLWCHAR text[] = {u'a', 0xD83D, 0xDE00, u'b', 0};
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 3, 0, (SQLPOINTER)text,
                               sizeof text, &nts),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR *)"INSERT INTO PW VALUES (?)", SQL_NTS), SQL_SUCCESS) << state();
    EXPECT_NE(captured().find("80 06 61 F0 9F 98 80 62"), std::string::npos) << captured();
    EXPECT_EQ(query_db("SELECT hex(V) FROM PW"), "61F09F988062");
}

TEST_F(Params, AValuePutAtExecutionIsCheckedToo)
{
    run("CREATE TABLE PX (I INTEGER)");
    char token[] = "i";
    SQLLEN ind = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 10, 0, token, 0, &ind),
              SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"INSERT INTO PX VALUES (?)", SQL_NTS), SQL_SUCCESS) << state();
    ASSERT_EQ(SQLExecute(stmt_), SQL_NEED_DATA) << state();
    SQLPOINTER which = nullptr;
    ASSERT_EQ(SQLParamData(stmt_, &which), SQL_NEED_DATA);
    // The piece is accepted as it comes. Only the SQLParamData that ends the value converts the
    // whole text to an integer, and it then fails with 22018 before anything is sent.
    EXPECT_EQ(SQLPutData(stmt_, (SQLPOINTER) "12abc", SQL_NTS), SQL_SUCCESS) << state();
    EXPECT_EQ(SQLParamData(stmt_, &which), SQL_ERROR);
    EXPECT_EQ(state(), "22018");
    EXPECT_TRUE(capture_files().empty());
    EXPECT_EQ(query_db("SELECT count(*) FROM PX"), "0");
}

TEST_F(Params, ArraysThroughTheStatementAttributes)
{
    run("CREATE TABLE PY (I INTEGER, S SMALLINT, V VARCHAR(12), D DECIMAL(12,2), T TIMESTAMP(3))");
    const int kRows = 10000;
    std::vector<SQLINTEGER> ints(kRows);
    std::vector<SQLSMALLINT> shorts(kRows);
    // One block with a slot of 12 bytes for each row. The same 12 is given as the buffer length
    // when the column is bound, and that is how the driver finds row r at r * 12.
    std::vector<char> texts(kRows * 12);
    std::vector<SQLLEN> text_len(kRows), fixed(kRows, 0);
    std::vector<double> decimals(kRows);
    std::vector<SQL_TIMESTAMP_STRUCT> stamps(kRows);
    // Every value follows from the row number, so the stored rows can be checked by arithmetic.
    // Row 1234 gets "v1234", 12.34 and second 34 (1234 % 60); the fraction is in nanoseconds, so
    // 125000000 is .125. snprintf returns the length without the terminator, which is what the
    // length array needs.
    for (int r = 0; r < kRows; ++r) {
        ints[r] = r;
        shorts[r] = static_cast<SQLSMALLINT>(r % 30000);
        text_len[r] = snprintf(&texts[r * 12], 12, "v%d", r);
        decimals[r] = r / 100.0;
        stamps[r] = SQL_TIMESTAMP_STRUCT{2024, 5, 6, 7, 8, static_cast<SQLUSMALLINT>(r % 60), 125000000};
    }
    std::vector<SQLUSMALLINT> status(kRows, 0xFFFF);
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0), SQL_SUCCESS)
        << state();
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), SQL_SUCCESS) << state();
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS) << state();
    // Arrays are bound by column, ODBC's default. For types of fixed length the C type gives the
    // step, so the buffer length may be 0, and one array of zeros can serve as indicators for four
    // of the parameters.
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, ints.data(), 0,
                               fixed.data()),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 5, 0, shorts.data(), 0,
                               fixed.data()),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 12, 0, texts.data(), 12,
                               text_len.data()),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DECIMAL, 12, 2, decimals.data(), 0,
                               fixed.data()),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 5, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3,
                               stamps.data(), 0, fixed.data()),
              SQL_SUCCESS);
    size_t log_at = qvtest::read_file(world().statement_log).size();
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR *)"INSERT INTO PY VALUES (?, ?, ?, ?, ?)", SQL_NTS), SQL_SUCCESS)
        << state();
    EXPECT_EQ(processed, static_cast<SQLULEN>(kRows));
    EXPECT_EQ(capture_files().size(), 1u); // one request for the whole array
    std::string log = log_tail(log_at);
    // Equal first and last positions mean that the text is not logged a second time.
    EXPECT_EQ(log.find("INSERT INTO PY"), log.rfind("INSERT INTO PY")) << log;
    // The sum of 0 to 9999 is 49995000. The SMALLINT column has the same sum, because r % 30000
    // changes nothing below 30000.
    EXPECT_EQ(query_db("SELECT count(*), sum(I), sum(S) FROM PY"), "10000|49995000|49995000");
    // Checks the cents of every row. Many of these doubles lie just below their decimal value,
    // such as 0.29 in row 29, and cutting off the binary value would store 0.28.
    EXPECT_EQ(query_db("SELECT count(*) FROM PY WHERE V = 'v' || I AND round(D * 100) = I"), "10000");
    EXPECT_EQ(query_db("SELECT V, D, T FROM PY WHERE I = 1234"), "v1234|12.34|2024-05-06 07:08:34.125");

    // one row out of range stops the array before anything is sent
    clear_captures();
    SQLINTEGER wide_values[3] = {1, 70000, 3};
    SQLLEN lens[3] = {0, 0, 0};
    SQLUSMALLINT few_status[3] = {0, 0, 0};
    // The five earlier bindings must go, as the next statement has a single marker.
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
    // The array size stays set on the statement; left at 10000, it would make the driver read far
    // past the three values.
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, few_status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_SMALLINT, 5, 0, wide_values, 0, lens),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR *)"INSERT INTO PY (S) VALUES (?)", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(), "22003");
    // All three rows are marked as errors, though only 70000 is out of range, because none of them
    // was sent.
    for (SQLUSMALLINT st : few_status)
        EXPECT_EQ(st, SQL_PARAM_ERROR);
    // The pointer set for the large array is still in force, so this 0 was written over the
    // earlier 10000.
    EXPECT_EQ(processed, 0u);
    EXPECT_TRUE(capture_files().empty());
    EXPECT_EQ(query_db("SELECT count(*) FROM PY"), "10000");
}

} // namespace
