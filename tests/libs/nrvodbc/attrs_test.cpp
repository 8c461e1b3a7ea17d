// Environment, connection and statement attributes and SQLGetInfo, called
// in-process on a connection that pretends to be connected.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <string>

#include "driver_test_util.h"
#include "libs/nrvodbc/attrs.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/info.h"
#include "libs/nrvodbc/stmt.h"

using drvtest::read_diag;

namespace {

// ODBC passes integer attributes inside the pointer argument, so the number itself becomes the
// pointer value and is not an address to read from. Taking intptr_t keeps negative inputs such as
// -1 intact through the cast.
SQLPOINTER iv(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

// Fixture that drives the driver's entry points directly and looks behind them. Each test starts
// with a fresh environment and connection; tests that need statements call connect_statements()
// first. The handles double as pointers to the driver's own records, so a test can force a state
// (an open cursor, a server version) without a server, make the ODBC call, then check the return
// code, the diagnostic and sometimes the record.
class Attrs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { drvtest::config(); }
    void SetUp() override
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    }
    // Handles go in reverse order of allocation, because statements belong to the connection and
    // the connection to the environment. The null checks matter because only tests that called
    // connect_statements() have statements to free.
    void TearDown() override
    {
        if (stmt_)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        if (other_)
            SQLFreeHandle(SQL_HANDLE_STMT, other_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    // The connection must look connected before statements are allocated on it. An ASSERT that
    // fails here only returns from this helper, and the calling test carries on with null
    // statements.
    void connect_statements()
    {
        drvtest::pretend_connected(dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other_), SQL_SUCCESS);
    }
    // Casts the handle straight to the driver's record, which works because the handle is the
    // record's address. Tests use it to plant values and to check fields that the attribute calls
    // do not return.
    DbcRecord *dbc() { return static_cast<DbcRecord *>(dbc_); }
    // Covers stmt_ only, not other_, and is null until connect_statements() has run.
    StmtRecord *stmt() { return static_cast<StmtRecord *>(stmt_); }
    // Returns the SQLSTATE of the first diagnostic record, or an empty string when there is no
    // record to read. Comparing it with an empty string therefore checks that a call posted
    // nothing. It must run right after the call under test, since a later call on the same handle
    // replaces the diagnostics.
    std::string state(SQLSMALLINT type, SQLHANDLE h)
    {
        drvtest::DiagRead d = read_diag(type, h, 1);
        return d.rc == SQL_SUCCESS ? d.state : "";
    }

    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    SQLHSTMT stmt_ = nullptr, other_ = nullptr;
};

// One row of a table of set calls: what to set, and the return code and SQLSTATE to expect. The
// rows run in order on a single handle, so a row can depend on what earlier rows have set.
struct SetCase {
    SQLINTEGER attribute;
    intptr_t value;
    SQLRETURN rc;
    const char *state; // "" for none
};

TEST_F(Attrs, EnvironmentAttributes)
{
    // The order matters. The ODBC version in force decides the spelling of the SQLSTATE: after
    // version 2 is set, unsupported pooling gives S1C00, and after version 3 it gives HYC00. The
    // values also separate the two kinds of refusal: pooling 2 is known but not supported (HYC00),
    // while pooling 3 is no legal value at all (HY024).
    const SetCase cases[] = {
        {SQL_ATTR_ODBC_VERSION, 4, SQL_ERROR, "HY024"},
        {SQL_ATTR_ODBC_VERSION, 2, SQL_SUCCESS, ""},
        {SQL_ATTR_CONNECTION_POOLING, 0, SQL_SUCCESS, ""},
        {SQL_ATTR_CONNECTION_POOLING, 1, SQL_ERROR, "S1C00"},
        {SQL_ATTR_ODBC_VERSION, 3, SQL_SUCCESS, ""},
        {SQL_ATTR_CONNECTION_POOLING, 2, SQL_ERROR, "HYC00"},
        {SQL_ATTR_CONNECTION_POOLING, 3, SQL_ERROR, "HY024"},
        {SQL_ATTR_CP_MATCH, 1, SQL_SUCCESS, ""},
        {SQL_ATTR_CP_MATCH, 2, SQL_ERROR, "HY024"},
        {SQL_ATTR_OUTPUT_NTS, 1, SQL_SUCCESS, ""},
        {SQL_ATTR_OUTPUT_NTS, 0, SQL_ERROR, "HYC00"},
        {SQL_ATTR_OUTPUT_NTS, 5, SQL_ERROR, "HY024"},
        {999, 0, SQL_ERROR, "HY092"},
    };
    // A success row that follows a failed one also proves that each call clears the diagnostics of
    // the one before: version 2 must leave no record although version 4 has just posted HY024.
    for (const SetCase &c : cases) {
        // Names the failing row as attribute=value in the test output, since the expectations in
        // the loop share the same source lines.
        SCOPED_TRACE(std::to_string(c.attribute) + "=" + std::to_string(c.value));
        EXPECT_EQ(SQLSetEnvAttr(env_, c.attribute, iv(c.value), 0), c.rc);
        EXPECT_EQ(state(SQL_HANDLE_ENV, env_), c.state);
    }
    SQLINTEGER v = -1, len = -1;
    EXPECT_EQ(SQLGetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, &v, 4, &len), SQL_SUCCESS);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(len, 4);
    // A null value pointer is accepted, and the length comes back as 0 instead of 4.
    EXPECT_EQ(SQLGetEnvAttr(env_, SQL_ATTR_OUTPUT_NTS, nullptr, 4, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 0);
    // The earlier set of SQL_ATTR_CP_MATCH to 1 succeeded, yet 0 is read back, so the accepted
    // value is not what the getter reports. v still holds 3 from the version check, which shows
    // that 0 was really written. The null length pointer and the buffer length of 0 do no harm.
    EXPECT_EQ(SQLGetEnvAttr(env_, SQL_ATTR_CP_MATCH, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(SQLGetEnvAttr(env_, 77, &v, 4, &len), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_ENV, env_), "HY092");
}

TEST_F(Attrs, ConnectionAttributes)
{
    // Starting values that differ from the final ones, so that 200 and 15000 further down can only
    // have come from the set calls.
    dbc()->prefetch_rows = 100;
    dbc()->row_buffer_size = 20000;
    // Success with 01S02 means the driver accepted the call but put another value in place of the
    // one asked for. The prefetch rows probe limits and build on each other: 67108865 is 2^26 + 1
    // and is replaced; once the prefetch count is 200, a maximum of 199 is replaced and 200 is
    // taken as it is. The buffer sizes do the same around 15000, with 14999 just below.
    const SetCase cases[] = {
        {SQL_ATTR_ACCESS_MODE, 1, SQL_SUCCESS, ""},
        {SQL_ATTR_ACCESS_MODE, 2, SQL_ERROR, "HY024"},
        {SQL_ATTR_AUTOCOMMIT, 3, SQL_ERROR, "HY024"},
        {SQL_ATTR_ASYNC_ENABLE, 1, SQL_SUCCESS_WITH_INFO, "01S02"},
        {SQL_ATTR_ASYNC_ENABLE, 2, SQL_ERROR, "HY024"},
        {SQL_ATTR_TRACE, 1, SQL_SUCCESS, ""},
        {SQL_ATTR_TRACE, 2, SQL_ERROR, "HY024"},
        {SQL_ATTR_TXN_ISOLATION, 2, SQL_SUCCESS_WITH_INFO, "01S02"},
        {SQL_ATTR_TXN_ISOLATION, 8, SQL_SUCCESS, ""},
        {SQL_ATTR_ODBC_CURSORS, 2, SQL_SUCCESS, ""},
        {SQL_ATTR_ODBC_CURSORS, 0, SQL_SUCCESS_WITH_INFO, "01S02"},
        {SQL_ATTR_ODBC_CURSORS, 3, SQL_ERROR, "HY024"},
        {SQL_ATTR_QUIET_MODE, 0, SQL_ERROR, "HYC00"},
        {SQL_ATTR_PACKET_SIZE, 4096, SQL_ERROR, "HYC00"},
        {SQL_ATTR_CONNECTION_DEAD, 1, SQL_ERROR, "HY092"},
        {SQL_ATTR_CONNECTION_DEAD, 7, SQL_ERROR, "HY024"},
        {SQL_ATTR_AUTO_IPD, 0, SQL_ERROR, "HY092"},
        {SQL_ATTR_METADATA_ID, 1, SQL_ERROR, "HYC00"},
        {SQL_ATTR_METADATA_ID, 0, SQL_SUCCESS, ""},
        {NRV_NO_TRIM, 5, SQL_SUCCESS, ""},
        {NRV_CURSOR_BEHAVIOUR, 3, SQL_ERROR, "HY024"},
        {NRV_CURSOR_BEHAVIOUR, 2, SQL_SUCCESS, ""},
        {NRV_PREFETCH_ROWS, 0, SQL_SUCCESS_WITH_INFO, "01S02"},
        {NRV_PREFETCH_ROWS, 67108865, SQL_SUCCESS_WITH_INFO, "01S02"},
        {NRV_PREFETCH_ROWS, -1, SQL_SUCCESS_WITH_INFO, "01S02"},
        {NRV_PREFETCH_ROWS, 200, SQL_SUCCESS, ""},
        {NRV_MAX_PREFETCH_ROWS, 199, SQL_SUCCESS_WITH_INFO, "01S02"},
        {NRV_MAX_PREFETCH_ROWS, 200, SQL_SUCCESS, ""},
        {NRV_PREFETCH_BUFFER, 14999, SQL_SUCCESS_WITH_INFO, "01S02"},
        {NRV_PREFETCH_BUFFER, 15000, SQL_SUCCESS, ""},
        {NRV_MAX_PREFETCH_BUFFER, 14999, SQL_SUCCESS_WITH_INFO, "01S02"},
        {NRV_MAX_PREFETCH_BUFFER, 15000, SQL_SUCCESS, ""},
        {NRV_SESSION_ID, 1, SQL_ERROR, "HY092"},
        {QV7_ROW_COUNT_64, 1, SQL_ERROR, "HY092"},
        {NRV_SERVER_CSV_CONVERSION, 1, SQL_ERROR, "HY092"},
        {1932, 0, SQL_ERROR, "HY092"},
        {1950, 0, SQL_ERROR, "HY092"},
    };
    for (const SetCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.attribute) + "=" + std::to_string(c.value));
        EXPECT_EQ(SQLSetConnectAttr(dbc_, c.attribute, iv(c.value), 0), c.rc);
        EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_), c.state);
    }
    // The record is checked directly because SQLGetConnectAttr refuses NRV_PREFETCH_ROWS with
    // HY092, as the loop further down shows.
    EXPECT_EQ(dbc()->prefetch_rows, 200);
    EXPECT_EQ(dbc()->max_prefetch_rows, 200);
    EXPECT_EQ(dbc()->row_buffer_size, 15000);
    EXPECT_EQ(dbc()->max_row_buffer_size, 15000);

    // These values are what the table above has left behind. Asynchronous mode reads 0 although 1
    // was asked for, which is the substitution that 01S02 announced. NRV_NO_TRIM was set to 5 and
    // reads 1, so a nonzero value is reduced to a flag. The login timeout was not set in this
    // test, so 15 is what the connection started with.
    struct GetCase {
        SQLINTEGER attribute;
        SQLINTEGER value;
    } gets[] = {
        {SQL_ATTR_ACCESS_MODE, 1}, {SQL_ATTR_TXN_ISOLATION, 8}, {SQL_ATTR_ODBC_CURSORS, 2},
        {SQL_ATTR_ASYNC_ENABLE, 0}, {SQL_ATTR_CONNECTION_DEAD, 1}, {SQL_ATTR_LOGIN_TIMEOUT, 15},
        {NRV_NO_TRIM, 1}, {NRV_CURSOR_BEHAVIOUR, 2}, {NRV_MAX_NRB_VERSION, 2}, {NRV_SERVER_CSV_CONVERSION, 0},
    };
    for (const GetCase &g : gets) {
        SCOPED_TRACE(g.attribute);
        SQLINTEGER v = -1, len = -1;
        EXPECT_EQ(SQLGetConnectAttr(dbc_, g.attribute, &v, 0, &len), SQL_SUCCESS);
        EXPECT_EQ(v, g.value);
        EXPECT_EQ(len, 4);
    }
    SQLINTEGER v = 0, len = 0;
    // Being settable does not make an attribute readable: NRV_PREFETCH_ROWS was set above, but
    // reading it is refused in the same way as the unknown number 4711.
    for (SQLINTEGER a : {SQLINTEGER(SQL_ATTR_QUERY_TIMEOUT), SQLINTEGER(NRV_PREFETCH_ROWS), SQLINTEGER(NRV_SESSION_ID), SQLINTEGER(4711)}) {
        EXPECT_EQ(SQLGetConnectAttr(dbc_, a, &v, 0, &len), SQL_ERROR);
        EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_), "HY092") << a;
    }
    // A negative buffer length is refused even for an integer attribute, although a length of 0
    // was fine in the loop above.
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE, &v, -1, &len), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_), "HY090");
}

TEST_F(Attrs, ConnectionTexts)
{
    EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TRACEFILE, nullptr, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_), "HY009");
    // SQL_NTS is itself a negative number, so the length check has to let it through while
    // refusing other negatives such as -7.
    EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TRACEFILE, (SQLPOINTER) "/tmp/x", -7), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_), "HY090");
    EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TRACEFILE, (SQLPOINTER) "/tmp/x", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TRANSLATE_LIB, (SQLPOINTER) "lib", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_), "HYC00");
    EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "", SQL_NTS), SQL_SUCCESS);
    // One refused call posts two records, and their order is part of the check: 3D000 comes first
    // and HYC00 second.
    EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "cat", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DBC, dbc_, 1).state, "3D000");
    EXPECT_EQ(read_diag(SQL_HANDLE_DBC, dbc_, 2).state, "HYC00");

    char text[8] = "xxxxxxx";
    // Starts at -1 so that the expected 0 must have been written by the call.
    SQLINTEGER len = -1;
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_TRACEFILE, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(len, 0);
    SQLWCHAR wide[4];
    // Buffer lengths are in bytes even for the wide call. An odd count such as 7 cannot hold whole
    // two-byte characters and is refused.
    EXPECT_EQ(SQLGetConnectAttrW(dbc_, SQL_ATTR_TRACEFILE, wide, 7, &len), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_), "HY090");
}

TEST_F(Attrs, ConnectionDefaultsReachEveryStatement)
{
    connect_statements();
    // Both statements already exist when the connection is changed, so the loop checks that the
    // new value is pushed down to them. The third statement, allocated afterwards, checks that it
    // is also kept as the default for later ones.
    EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_MAX_ROWS, iv(7), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_QUERY_TIMEOUT, iv(30), 0), SQL_SUCCESS);
    for (SQLHSTMT h : {stmt_, other_}) {
        SQLULEN v = 0;
        EXPECT_EQ(SQLGetStmtAttr(h, SQL_ATTR_MAX_ROWS, &v, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(v, 7u);
        EXPECT_EQ(SQLGetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, &v, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(v, 30u);
    }
    SQLHSTMT third = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &third), SQL_SUCCESS);
    SQLULEN v = 0;
    EXPECT_EQ(SQLGetStmtAttr(third, SQL_ATTR_MAX_ROWS, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 7u);
    // This handle is local to the test, so TearDown does not know of it and it must be freed here.
    SQLFreeHandle(SQL_HANDLE_STMT, third);

    // Isolation level 8 is accepted in ConnectionAttributes, so the open transaction alone causes
    // the refusal. The flag is set through the statement's session and seen by a call on the
    // connection, so both look at the same session.
    stmt()->session->transaction_open = 1;
    EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, iv(8), 0), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_), "HY011");
    stmt()->session->transaction_open = 0;
}

// A link is alive while its socket is open and the server's end is open
// too; a socket the server has closed, with nothing left to read, is dead.
TEST_F(Attrs, ConnectionDeadFollowsTheServersEndOfTheSocket)
{
    SQLINTEGER dead = -1;
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, 1) << "never connected";

    // A socket pair stands in for the network link: ends[0] is the driver's side and ends[1] plays
    // the server.
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    dbc()->session.socket = ends[0];
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, 0) << "both ends open";

    // A reply not read yet keeps the link alive even once the server has
    // closed its end behind it.
    ASSERT_EQ(write(ends[1], "r", 1), 1);
    close(ends[1]);
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, 0) << "a reply left to read";
    char c;
    // Reading the byte back proves that the two checks before it did not consume the pending
    // reply. With the byte gone only end of file is left, and the same query now reports the link
    // as dead.
    ASSERT_EQ(read(ends[0], &c, 1), 1);
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, 1) << "the server's end closed";
}

TEST_F(Attrs, StatementAttributes)
{
    connect_statements();
    // Statements answer differently from the connection for some of the same attributes:
    // asynchronous mode 1 is an error here but a substitution there, and NRV_NO_TRIM is unknown
    // here. A row array size of 10001 is one above the limit and is cut to 10000, while a
    // parameter set size of 100000 is taken whole.
    const SetCase cases[] = {
        {SQL_ATTR_CURSOR_SENSITIVITY, 0, SQL_SUCCESS, ""},
        {SQL_ATTR_CURSOR_SENSITIVITY, 1, SQL_ERROR, "HYC00"},
        {SQL_ATTR_CURSOR_SENSITIVITY, 3, SQL_ERROR, "HY024"},
        {SQL_ATTR_CURSOR_SCROLLABLE, 1, SQL_ERROR, "HYC00"},
        {SQL_ATTR_NOSCAN, 1, SQL_SUCCESS, ""},
        {SQL_ATTR_NOSCAN, 2, SQL_ERROR, "HY024"},
        {SQL_ATTR_MAX_LENGTH, 10, SQL_ERROR, "HYC00"},
        {SQL_ATTR_ASYNC_ENABLE, 1, SQL_ERROR, "HYC00"},
        {SQL_ATTR_CURSOR_TYPE, 3, SQL_SUCCESS_WITH_INFO, "01S02"},
        {SQL_ATTR_CURSOR_TYPE, 4, SQL_ERROR, "HY024"},
        {SQL_ATTR_CONCURRENCY, 4, SQL_SUCCESS_WITH_INFO, "01S02"},
        {SQL_ATTR_CONCURRENCY, 1, SQL_SUCCESS, ""},
        {SQL_ATTR_KEYSET_SIZE, 1, SQL_ERROR, "HYC00"},
        {SQL_ATTR_SIMULATE_CURSOR, 0, SQL_ERROR, "HYC00"},
        {SQL_ATTR_RETRIEVE_DATA, 2, SQL_ERROR, "HY024"},
        {SQL_ATTR_USE_BOOKMARKS, 2, SQL_ERROR, "HYC00"},
        {SQL_ATTR_USE_BOOKMARKS, 1, SQL_ERROR, "HY024"},
        {SQL_ATTR_ROW_NUMBER, 1, SQL_ERROR, "HY092"},
        {SQL_ATTR_ENABLE_AUTO_IPD, 1, SQL_ERROR, "HYC00"},
        {SQL_ATTR_FETCH_BOOKMARK_PTR, 0, SQL_ERROR, "HYC00"},
        {SQL_ATTR_ROW_ARRAY_SIZE, 10001, SQL_SUCCESS_WITH_INFO, "01S02"},
        {SQL_ATTR_PARAMSET_SIZE, 100000, SQL_SUCCESS, ""},
        {SQL_ATTR_IMP_ROW_DESC, 0, SQL_ERROR, "HY017"},
        {SQL_ATTR_METADATA_ID, 1, SQL_ERROR, "HYC00"},
        {NRV_SESSION_ID, 0, SQL_ERROR, "HY092"},
        {NRV_NO_TRIM, 1, SQL_ERROR, "HY092"},
        {13, 0, SQL_ERROR, "HY092"},
    };
    for (const SetCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.attribute) + "=" + std::to_string(c.value));
        EXPECT_EQ(SQLSetStmtAttr(stmt_, c.attribute, iv(c.value), 0), c.rc);
        EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_), c.state);
    }
    SQLINTEGER v = -1, len = 0;
    EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, &v, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(v, 10000);
    // On statements the length reported for an integer is the type code SQL_IS_UINTEGER, not the
    // byte count of 4 that connections report.
    EXPECT_EQ(len, SQL_IS_UINTEGER);
    // The parameter set size is stored in the application parameter descriptor, so the test looks
    // for it there.
    EXPECT_EQ(stmt()->apd->array_size, 100000u);
    EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &v, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(v, 0);
    // There is no current row without an open cursor, so reading the row number fails with 24000.
    // The same read succeeds below once a cursor is marked open.
    EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &v, 0, &len), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_), "24000");
    EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_NOSCAN, &v, -2, &len), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_), "HY090");

    // Cursor attributes stay while a cursor is open.
    stmt()->state = STMT_CURSOR_OPEN;
    // The value 0 is the one already in force, so the open cursor is the reason for the refusal,
    // not the value.
    EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, iv(0), 0), SQL_ERROR);
    drvtest::DiagRead d = read_diag(SQL_HANDLE_STMT, stmt_, 1);
    EXPECT_EQ(d.state, "24000");
    EXPECT_NE(d.message.find("SQLSetStmtAttr() called to set an attribute unsettable while cursor is open"),
              std::string::npos)
        << d.message;
    // The row number is taken from the count of rows fetched: 3 fetched gives row 3.
    stmt()->rows_fetched = 3;
    EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &v, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(v, 3);
    stmt()->state = STMT_NO_CURSOR;

    SQLULEN bind_offset = 0;
    // For pointer attributes the driver keeps the address and hands the same address back; the
    // value behind it is not what is returned.
    EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_OFFSET_PTR, &bind_offset, 0), SQL_SUCCESS);
    void *p = nullptr;
    EXPECT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_OFFSET_PTR, &p, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(p, &bind_offset);
    EXPECT_EQ(len, SQL_IS_POINTER);
}

TEST_F(Attrs, ApplicationDescriptors)
{
    connect_statements();
    SQLHDESC own_ard = nullptr, other_ird = nullptr, explicit_desc = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &own_ard, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLGetStmtAttr(other_, SQL_ATTR_IMP_ROW_DESC, &other_ird, 0, nullptr), SQL_SUCCESS);
    // An implementation descriptor cannot serve as an application descriptor, even though it is a
    // valid descriptor handle.
    EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, other_ird, 0), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_), "HY017");
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &explicit_desc), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, explicit_desc, 0), SQL_SUCCESS);
    EXPECT_EQ(stmt()->ard, explicit_desc);
    // Setting null detaches the explicit descriptor and restores the one the statement was created
    // with. This comes before the explicit descriptor is freed, so the statement does not point at
    // it by then.
    EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(stmt()->ard, own_ard);
    int not_a_descriptor = 0;
    // The address is valid memory but no descriptor, so the driver has to recognise its own
    // descriptors before using the pointer.
    EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &not_a_descriptor, 0), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_), "HY024");
    SQLFreeHandle(SQL_HANDLE_DESC, explicit_desc);
}

TEST_F(Attrs, DriverStatistics)
{
    connect_statements();
    int64_t count = -1;
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLGetStmtAttr(stmt_, QV7_ROW_COUNT_64, &count, -108, &len), SQL_ERROR);
    drvtest::DiagRead d = read_diag(SQL_HANDLE_STMT, stmt_, 1);
    EXPECT_EQ(d.state, "HY010");
    EXPECT_NE(d.message.find("SQLGetStmtAttr() called for QV7_ROW_COUNT_64 with no statement executed"),
              std::string::npos)
        << d.message;
    // Marks the statement as executed, the condition whose absence gave HY010 above.
    stmt()->executed = 1;
    // Five thousand million exceeds 2^32 (4294967296), so a count squeezed through 32 bits
    // anywhere on the way would come back wrong.
    stmt()->row_count = 5000000000LL;
    EXPECT_EQ(SQLGetStmtAttr(stmt_, QV7_ROW_COUNT_64, &count, -108, &len), SQL_SUCCESS);
    EXPECT_EQ(count, 5000000000LL);
    EXPECT_EQ(len, 8);
    count = -1;
    // Four bytes are too few for a 64-bit count. The call fails with 01004, here as an error and
    // not a warning, and count keeps its -1, so no partial value is written.
    EXPECT_EQ(SQLGetStmtAttr(stmt_, QV7_TOTAL_RECORDS_IMPORTED, &count, 4, &len), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_), "01004");
    EXPECT_EQ(count, -1);
    stmt()->executed = 0;

    stmt()->session->session_id = 42;
    SQLINTEGER id = 0;
    EXPECT_EQ(SQLGetStmtAttr(stmt_, NRV_SESSION_ID, &id, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(id, 42);
    // The session id reports -6 as its length, while the 64-bit count above reports its size of 8
    // bytes.
    EXPECT_EQ(len, -6);
}

// ---- SQLGetInfo ----

std::string info_text(SQLHDBC h, SQLUSMALLINT type)
{
    char buf[1024] = {0};
    SQLSMALLINT len = -1;
    EXPECT_EQ(SQLGetInfo(h, type, buf, sizeof buf, &len), SQL_SUCCESS) << type;
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(strlen(buf)));
    return buf;
}

// The filler 0xAAAAAAAA exposes writes of the wrong size. For a 2-byte item only the low half
// counts: 32 leaves 0xAAAA0020, masked to 0x20. A 4-byte item is compared whole, so leftover
// filler would fail the test.
uint32_t info_number(SQLHDBC h, SQLUSMALLINT type, SQLSMALLINT width)
{
    uint32_t v = 0xAAAAAAAA;
    SQLSMALLINT len = -1;
    EXPECT_EQ(SQLGetInfo(h, type, &v, sizeof v, &len), SQL_SUCCESS) << type;
    EXPECT_EQ(len, width) << type;
    return width == 2 ? (v & 0xFFFF) : v;
}

TEST_F(Attrs, InfoConstantsAndConnectionFacts)
{
    EXPECT_EQ(info_text(dbc_, SQL_DRIVER_NAME), "NRVOD32.DLL");
    EXPECT_EQ(info_text(dbc_, SQL_DBMS_NAME), "QV7");
    EXPECT_EQ(info_text(dbc_, SQL_DRIVER_ODBC_VER), "03.51");
    EXPECT_EQ(info_text(dbc_, SQL_SEARCH_PATTERN_ESCAPE), "\\");
    EXPECT_EQ(info_text(dbc_, SQL_CATALOG_NAME), "N");
    EXPECT_EQ(info_text(dbc_, SQL_DATA_SOURCE_NAME), "");
    // Only the start of the text is compared; what follows the version is left open.
    EXPECT_EQ(info_text(dbc_, SQL_DRIVER_VER).rfind("7.09.02-s130116 ", 0), 0u);
    std::string keywords = info_text(dbc_, SQL_KEYWORDS);
    // The commas on both sides make this a search for whole keywords, so CURRENT_SCHEMA cannot
    // match merely as the start of CURRENT_SCHEMA_ID.
    EXPECT_NE(keywords.find(",CURRENT_SCHEMA,CURRENT_SCHEMA_ID,"), std::string::npos);
    EXPECT_EQ(keywords.rfind("ARCHIVE,", 0), 0u);

    EXPECT_EQ(info_number(dbc_, SQL_MAX_COLUMN_NAME_LEN, 2), 32u);
    EXPECT_EQ(info_number(dbc_, SQL_TXN_CAPABLE, 2), 2u);
    EXPECT_EQ(info_number(dbc_, SQL_CURSOR_COMMIT_BEHAVIOR, 2), 1u);
    EXPECT_EQ(info_number(dbc_, SQL_MAX_COLUMNS_IN_TABLE, 2), 1000u);
    EXPECT_EQ(info_number(dbc_, SQL_GETDATA_EXTENSIONS, 4), 0x0Bu);
    EXPECT_EQ(info_number(dbc_, SQL_NUMERIC_FUNCTIONS, 4), 0x3DBB6Fu);
    EXPECT_EQ(info_number(dbc_, SQL_CONVERT_VARCHAR, 4), 0u);
    EXPECT_EQ(info_number(dbc_, SQL_ALTER_TABLE, 4), 0xA0068u);

    // The function masks depend on the server version, which is read from the record at each call.
    // 50407 and 50408 lie on either side of a boundary: the string function mask grows from
    // 0xB22800 to 0xB23E4C.
    dbc()->server_version = 50407;
    EXPECT_EQ(info_number(dbc_, SQL_STRING_FUNCTIONS, 4), 0xB22800u);
    EXPECT_EQ(info_number(dbc_, SQL_TIMEDATE_FUNCTIONS, 4), 0x1C1F27u);
    dbc()->server_version = 50408;
    EXPECT_EQ(info_number(dbc_, SQL_STRING_FUNCTIONS, 4), 0xB23E4Cu);
    dbc()->server_version = 70902;
    EXPECT_EQ(info_text(dbc_, SQL_DBMS_VER), "07.09.0002");

    for (SQLUSMALLINT type : {3, 10, 122, 174, 10006, 10023}) {
        uint32_t v;
        EXPECT_EQ(SQLGetInfo(dbc_, type, &v, sizeof v, nullptr), SQL_ERROR) << type;
        EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_), "HY096") << type;
    }
    SQLWCHAR w[8];
    EXPECT_EQ(SQLGetInfoW(dbc_, SQL_DRIVER_NAME, w, 7, nullptr), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_), "HY090");
    // The 8 wide characters leave room for 7 and a terminator, so NRVOD32.DLL is cut to NRVOD32
    // and the call warns with 01004.
    EXPECT_EQ(SQLGetInfoW(dbc_, SQL_DRIVER_NAME, w, sizeof w, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_), "01004");
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(w)), u"NRVOD32");
    uint32_t v;
    // The length is checked for numeric items too, although their size is fixed.
    EXPECT_EQ(SQLGetInfo(dbc_, SQL_TXN_CAPABLE, &v, -1, nullptr), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_), "HY090");
}

// The number packs major * 10000 + minor * 100 + patch: 70902 splits into 7, 9 and 2, printed with
// widths 2, 2 and 4. A negative version gives question marks. No handles are needed, so this test
// does without the fixture.
TEST(ServerVersion, Format)
{
    char out[32];
    format_server_version(70902, out, sizeof out);
    EXPECT_STREQ(out, "07.09.0002");
    format_server_version(50407, out, sizeof out);
    EXPECT_STREQ(out, "05.04.0007");
    format_server_version(-1, out, sizeof out);
    EXPECT_STREQ(out, "?.?.?");
}

} // namespace
