// What real clients found, pinned down through unixODBC against
// qvtestserver: a result set that fails part way answers every later fetch
// with a diagnostic (SQLFetch and SQLExtendedFetch), and parameter arrays
// bound row-wise with a row size and bind offset that are not multiples of 8
// (as pyodbc binds them: addresses relative to a bind offset).
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

// Formats the first diagnostic record of a handle as the SQLSTATE, a space and the message. A
// return other than SQL_SUCCESS gives an empty string, which covers a handle without a record as
// well as a message too long for the buffer.
std::string diag(SQLSMALLINT type, SQLHANDLE h)
{
    // A SQLSTATE has five characters, so six bytes hold it with its terminator.
    SQLCHAR state[6] = {0}, msg[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len) != SQL_SUCCESS)
        return "";
    return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(msg);
}

// Server and data source last for the whole suite, while each test gets its own environment,
// connection and statement. Bindings and statement attributes set by one test therefore do not
// reach the next, and the two tests that create a temporary table T do so on separate connections.
class ClientLayouts : public ::testing::Test {
protected:
    // One server and one configuration for the program: the driver manager
    // keeps what it read of odbc.ini.
    static void SetUpTestSuite()
    {
        // The server comes first because its port goes into the data source. The password here has
        // to match the one SetUp connects with.
        server_ = new qvts::TestServerProcess({"--sys-password", "Lay-pw-5"});
        config_ = new qvtest::OdbcConfig();
        config_->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server_->port)}});
        config_->install();
    }
    static void TearDownTestSuite()
    {
        delete server_;
        delete config_;
    }
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs, so it must cope
        // with handles that were not allocated.
        ASSERT_TRUE(server_->ok()) << server_->error;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        // The ODBC version has to be set before a connection handle can be allocated from the
        // environment.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc_, (SQLCHAR *)"qv", SQL_NTS, (SQLCHAR *)"sys", SQL_NTS,
                                             (SQLCHAR *)"Lay-pw-5", SQL_NTS)))
            << diag(SQL_HANDLE_DBC, dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
    }
    void TearDown() override
    {
        // Handles are freed from child to parent: statement, connection, environment. The
        // connection must also be disconnected before its handle can be freed.
        if (stmt_)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        if (dbc_) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_)
            SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    // Runs a statement whose result is of no interest. SQL_CLOSE ends a possible cursor so that
    // stmt_ can execute again, yet leaves its bindings and attributes in place. A failed ASSERT
    // returns from this helper only, and the calling test goes on.
    void exec(const char *sql)
    {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR *)sql, SQL_NTS))) << sql << ": "
                                                                                  << diag(SQL_HANDLE_STMT, stmt_);
        SQLFreeStmt(stmt_, SQL_CLOSE);
    }
    // Ten rows; the value of every row after the fifth overflows in SQLite.
    void open_failing_result()
    {
        exec("CREATE TEMPORARY TABLE T (X INTEGER)");
        for (int i = 0; i < 10; ++i)
            exec(("INSERT INTO T VALUES (" + std::to_string(i) + ")").c_str());
        // Executing has to succeed, as the failure belongs to the fetches. X from 0 to 4 passes
        // through; from 5 on, abs(-9223372036854775808) would be 9223372036854775808, one more
        // than a signed 64-bit integer holds. The cursor stays open for the caller.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
            stmt_, (SQLCHAR *)"SELECT CASE WHEN X > 4 THEN abs(-9223372036854775808) ELSE X END FROM T ORDER BY X",
            SQL_NTS)))
            << diag(SQL_HANDLE_STMT, stmt_);
    }

    static qvtest::OdbcConfig *config_;
    static qvts::TestServerProcess *server_;
    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    SQLHSTMT stmt_ = nullptr;
};

qvtest::OdbcConfig *ClientLayouts::config_ = nullptr;
qvts::TestServerProcess *ClientLayouts::server_ = nullptr;

TEST_F(ClientLayouts, EveryFetchAfterAFailedBatchHasADiagnostic)
{
    open_failing_result();
    SQLRETURN rc;
    int tries = 0;
    // How many good rows arrive before the error is left open. The counter stops the loop after 20
    // successes, so a result that does not fail ends in the assertion below instead of an endless
    // loop.
    do {
        rc = SQLFetch(stmt_);
    } while (rc == SQL_SUCCESS && ++tries < 20);
    ASSERT_EQ(rc, SQL_ERROR);
    // The first failure passes on the database's own message; the fetches after it carry a
    // different one.
    EXPECT_NE(diag(SQL_HANDLE_STMT, stmt_).find("integer overflow"), std::string::npos) << diag(SQL_HANDLE_STMT, stmt_);
    // Each call replaces the diagnostics of the one before, so asking twice shows that the message
    // is posted anew and not left over.
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR);
        std::string d = diag(SQL_HANDLE_STMT, stmt_);
        EXPECT_NE(d.find("The result set ended with an error; no further rows can be fetched"), std::string::npos)
            << d;
    }
}

TEST_F(ClientLayouts, ExtendedFetchAfterAFailedBatchHasADiagnostic)
{
    open_failing_result();
    SQLULEN count = 0;
    // One status entry is enough for the default rowset size of 1.
    SQLUSMALLINT status[1];
    SQLRETURN rc;
    int tries = 0;
    do {
        rc = SQLExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, &count, status);
    } while (rc == SQL_SUCCESS && ++tries < 20);
    ASSERT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(SQLExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, &count, status), SQL_ERROR);
    EXPECT_NE(diag(SQL_HANDLE_STMT, stmt_).find("no further rows can be fetched"), std::string::npos)
        << diag(SQL_HANDLE_STMT, stmt_);
}

#pragma pack(push, 1)
struct PackedRow {  // 1 + 4 + 8 + 13 + 8 = 34 bytes: no multiple of 8
    // Keeps id away from offset 0, which would be bound as a null pointer. With the packing the
    // offsets are id 1, id_len 5, name 13 and name_len 26.
    char pad;
    SQLINTEGER id;
    SQLLEN id_len;
    char name[13];
    SQLLEN name_len;
};
#pragma pack(pop)

TEST_F(ClientLayouts, RowWiseParameterArraysWithOddRowSizeAndBindOffset)
{
    exec("CREATE TABLE P (ID INTEGER, NAME VARCHAR(12))");
    // Three rows placed 3 bytes into the buffer; the bound addresses are
    // offsets from 0, the bind offset holds the buffer's address.
    std::vector<char> buffer(3 + 3 * sizeof(PackedRow));
    const char *names[] = {"one", nullptr, "three"};
    for (int r = 0; r < 3; ++r) {
        // Built in a local and copied as bytes, because the row's place in the buffer has no
        // alignment. The braces zero the name of the NULL row.
        PackedRow row{};
        row.id = 10 + r;
        row.id_len = 0;
        if (names[r]) {
            strcpy(row.name, names[r]);
            row.name_len = SQL_NTS;
        } else {
            row.name_len = SQL_NULL_DATA;
        }
        // Rows start at bytes 3, 37 and 71 of a buffer of 3 + 3 * 34 = 105 bytes.
        memcpy(buffer.data() + 3 + r * sizeof(PackedRow), &row, sizeof row);
    }
    // The driver adds this value to the data and the length pointers when the statement executes,
    // so the variable and the buffer must live until then.
    SQLLEN offset = reinterpret_cast<SQLLEN>(buffer.data() + 3);
    // A row size here selects row-wise binding: row r is read at bound address + offset + r * 34.
    // The name of row 2 lies at 13 + 68 = 81 bytes past the offset.
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(PackedRow)), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                               reinterpret_cast<SQLPOINTER>(offsetof(PackedRow, id)), 0,
                               reinterpret_cast<SQLLEN *>(offsetof(PackedRow, id_len))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 12, 0,
                               reinterpret_cast<SQLPOINTER>(offsetof(PackedRow, name)), 13,
                               reinterpret_cast<SQLLEN *>(offsetof(PackedRow, name_len))),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR *)"INSERT INTO P VALUES (?, ?)", SQL_NTS)))
        << diag(SQL_HANDLE_STMT, stmt_);
    // A new handle starts with default attributes, so the SELECT runs without the array size of 3
    // and the bind offset.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);

    // COALESCE turns the NULL name into text, so the loop can append name without looking at its
    // length.
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLExecDirect(stmt_, (SQLCHAR *)"SELECT ID, COALESCE(NAME, '<null>') FROM P ORDER BY ID", SQL_NTS)));
    std::string got;
    SQLINTEGER id;
    char name[16];
    SQLLEN len;
    SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, 0, nullptr);
    SQLBindCol(stmt_, 2, SQL_C_CHAR, name, sizeof name, &len);
    while (SQLFetch(stmt_) == SQL_SUCCESS)
        got += std::to_string(id) + "=" + name + ";";
    EXPECT_EQ(got, "10=one;11=<null>;12=three;");
}

TEST_F(ClientLayouts, DataAtExecutionThroughABindOffset)
{
    exec("CREATE TEMPORARY TABLE D (ID INTEGER, NAME VARCHAR(20))");
    struct Row {
        SQLLEN pad;  // a bound address of 0 would be no address at all
        SQLINTEGER id;
        SQLLEN id_len;
        char name[8];
        SQLLEN name_len;
    } row{0, 7, 0, "token", SQL_LEN_DATA_AT_EXEC(0)};
    SQLLEN offset = reinterpret_cast<SQLLEN>(&row);
    // SQL_LEN_DATA_AT_EXEC in name_len defers the name to SQLPutData. The driver finds that marker
    // through the offset too; the text "token" in the row must not end up in the table.
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                               reinterpret_cast<SQLPOINTER>(offsetof(Row, id)), 0,
                               reinterpret_cast<SQLLEN *>(offsetof(Row, id_len))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0,
                               reinterpret_cast<SQLPOINTER>(offsetof(Row, name)), 0,
                               reinterpret_cast<SQLLEN *>(offsetof(Row, name_len))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR *)"INSERT INTO D VALUES (?, ?)", SQL_NTS), SQL_NEED_DATA)
        << diag(SQL_HANDLE_STMT, stmt_);
    SQLPOINTER token = nullptr;
    // The first SQLParamData names the parameter that waits for data; the second, after the
    // pieces, ends it and runs the INSERT.
    ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, reinterpret_cast<SQLPOINTER>(offsetof(Row, name)));  // the address as bound
    // Successive pieces are appended: 7 + 6 characters give "put in pieces", within the
    // VARCHAR(20).
    ASSERT_EQ(SQLPutData(stmt_, (SQLPOINTER) "put in ", SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
    ASSERT_EQ(SQLPutData(stmt_, (SQLPOINTER) "pieces", SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, stmt_);
    SQLRETURN done = SQLParamData(stmt_, &token);
    ASSERT_TRUE(SQL_SUCCEEDED(done)) << done << " " << diag(SQL_HANDLE_STMT, stmt_);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);

    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR *)"SELECT ID, NAME FROM D", SQL_NTS)));
    SQLINTEGER id = 0;
    char name[32] = {0};
    SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, 0, nullptr);
    SQLBindCol(stmt_, 2, SQL_C_CHAR, name, sizeof name, nullptr);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    EXPECT_EQ(id, 7);
    EXPECT_STREQ(name, "put in pieces");
}

} // namespace
