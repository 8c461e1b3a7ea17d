// Fetching from a row buffer that holds a whole result (no server
// requests): rowsets and their status arrays, max rows, SQLExtendedFetch,
// SQLGetData's checks, binding checks and rebinding, row counts and closing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/fetch.h"
#include "libs/nrvodbc/reply.h"
#include "libs/nrvodbc/stmt.h"

using drvtest::read_diag;

namespace {

// Bytes per row in the buffer. The header and length take 12 of them in open_cursor's layout,
// leaving 20 for the text.
constexpr int32_t kRowSize = 32;

// Runs the fetch functions without a server by writing the statement's fields directly.
// open_cursor fills the row buffer and marks the cursor open and its result complete. The tests
// then bind columns or set rowset fields, fetch, and read errors back through state() and
// message(). TearDown has to undo the pretended cursor before the handle is freed.
class Fetch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { drvtest::config(); }
    void SetUp() override
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        drvtest::pretend_connected(dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
    }
    void TearDown() override
    {
        // The cursor is a pretence: nothing to close on a server.
        stmt()->stmt_class = STMT_CLASS_NONE;
        stmt()->state = STMT_NO_CURSOR;
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    StmtRecord *stmt() { return static_cast<StmtRecord *>(stmt_); }

    // An open cursor over one VARCHAR column whose rows are all in the
    // buffer and whose end the server has reported (a null text is NULL).
    void open_cursor(const std::vector<const char *> &values)
    {
        // The implementation row descriptor is what a described result would leave behind: one
        // column, so binding or reading column 2 is out of range.
        DescItem *ird = get_or_add_desc_item(stmt()->ird, 1);
        ird->concise_type = ird->type = SQL_VARCHAR;
        ird->column_size = 16;
        stmt()->ird->count = 1;
        stmt()->row_size = kRowSize;
        // The buffer is replaced when it is smaller than 64 rows (2048 bytes) and reused
        // otherwise, so a test can open a cursor again. It belongs to the statement and comes from
        // calloc, matching the free here. The value list must not exceed the rows that fit.
        if (stmt()->row_buffer_size < 64 * kRowSize) {
            free(stmt()->rowBuffer);
            stmt()->rowBuffer = static_cast<char *>(calloc(64, kRowSize));
            stmt()->row_buffer_size = 64 * kRowSize;
        }
        for (size_t i = 0; i < values.size(); ++i) {
            char *row = stmt()->rowBuffer + i * kRowSize;
            memset(row, 0, kRowSize);
            // A row holds a column count, one offset per column from the start of the row, then
            // the length and the bytes. "abc" gives 1, 8, 3 and the text in bytes 12 to 14. An
            // offset of -1 marks NULL and nothing follows it.
            int32_t count = 1, offset = values[i] ? 8 : -1;
            memcpy(row, &count, 4);
            memcpy(row + 4, &offset, 4);
            if (values[i]) {
                int32_t n = static_cast<int32_t>(strlen(values[i]));
                memcpy(row + 8, &n, 4);
                memcpy(row + 12, values[i], static_cast<size_t>(n));
            }
        }
        // All rows count as one batch that has already arrived, with reading to start at the
        // first. SQL_NO_DATA as batch status makes a fetch past the last row end the result
        // instead of asking for more.
        stmt()->rows_in_buffer = static_cast<int32_t>(values.size());
        stmt()->rows_per_batch = static_cast<int32_t>(values.size());
        stmt()->current_row = 0;
        stmt()->batch_status = SQL_NO_DATA;
        stmt()->state = STMT_CURSOR_OPEN;
        stmt()->stmt_class = STMT_CLASS_CURSOR;
        stmt()->executed = 1;
    }
    std::string state() { return read_diag(SQL_HANDLE_STMT, stmt_, 1).state; }
    std::string message() { return read_diag(SQL_HANDLE_STMT, stmt_, 1).message; }

    SQLHANDLE env_ = nullptr, dbc_ = nullptr, stmt_ = nullptr;
};

TEST_F(Fetch, NeedsAnOpenCursor)
{
    // The handle is fresh and open_cursor has not run. Each function must name itself in the
    // message, which is why the texts are compared as well as the state.
    EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR);
    EXPECT_EQ(state(), "HY010");
    EXPECT_NE(message().find("SQLFetch() called with no open cursor"), std::string::npos) << message();
    SQLULEN count;
    SQLUSMALLINT status[1];
    EXPECT_EQ(SQLExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, &count, status), SQL_ERROR);
    EXPECT_NE(message().find("SQLExtendedFetch() called with no open cursor"), std::string::npos) << message();
    char buf[4];
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, nullptr), SQL_ERROR);
    EXPECT_NE(message().find("SQLGetData() called with no positioned cursor, call SQLFetch() first"), std::string::npos)
        << message();
    // A cursor closed by a commit that could not keep its rows.
    stmt()->cache_failure = 1;
    EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR);
    EXPECT_EQ(state(), "HY000");
    EXPECT_NE(message().find("Result set too big for caching on commit"), std::string::npos) << message();
    // The field also tells the reason: 1 stands for a result too big to cache and 2 for caching
    // that failed. Both take the place of the usual "no open cursor" message.
    stmt()->cache_failure = 2;
    EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR);
    EXPECT_NE(message().find("Failed to cache result set"), std::string::npos) << message();
}

TEST_F(Fetch, RowsetsAndTheirStatusArray)
{
    open_cursor({"1", "2", "3"});
    char keys[2][4];
    SQLLEN lens[2];
    // 9 is no row status of ODBC and 99 is no possible count here, so an element the fetch failed
    // to write would show up.
    SQLUSMALLINT status[2] = {9, 9};
    SQLULEN processed = 99;
    stmt()->ard->array_size = 2;
    stmt()->ird->array_status_ptr = status;
    stmt()->ird->rows_processed_ptr = &processed;
    // Binding is by column: row i goes to keys[i], 4 bytes apart, and its length to lens[i].
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, keys, sizeof keys[0], lens), SQL_SUCCESS);

    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
    EXPECT_STREQ(keys[0], "1");
    EXPECT_STREQ(keys[1], "2");

    // One row is left for a rowset of two. The fetch still succeeds, and the unused element is
    // marked SQL_ROW_NOROW. SQL_NO_DATA comes from the next call, when no row is left.
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    EXPECT_EQ(processed, 1u);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_NOROW);
    EXPECT_STREQ(keys[0], "3");

    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
    EXPECT_EQ(processed, 0u);
}

TEST_F(Fetch, RowStatusOfWarningsAndFailedBatches)
{
    open_cursor({"long value", "x"});
    // The server ended the batch with an error after these rows.
    stmt()->batch_status = static_cast<uint32_t>(SQLSTATE_CODE_HY000);
    char keys[3][4];
    SQLLEN lens[3];
    SQLUSMALLINT status[3] = {9, 9, 9};
    stmt()->ard->array_size = 3;
    stmt()->ird->array_status_ptr = status;
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, keys, sizeof keys[0], lens), SQL_SUCCESS);
    // The three rows end differently: the first is cut, the second is clean, and the third falls
    // on the failed batch. As some rows were delivered, the call as a whole returns
    // SQL_SUCCESS_WITH_INFO, not SQL_ERROR.
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[2], SQL_ROW_ERROR);
    EXPECT_STREQ(keys[0], "lon");
    // The length is that of the whole value, 10, although 3 characters and a zero were stored.
    // That is how an application sees how much was cut.
    EXPECT_EQ(lens[0], 10);
    // Every later fetch of that cursor gives error rows without a request.
    EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR);
    EXPECT_EQ(status[0], SQL_ROW_ERROR);
}

TEST_F(Fetch, MaxRows)
{
    open_cursor({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
    // This attribute caps the rows delivered. The buffer holds ten, so the loop ends because of
    // the cap and not for lack of data.
    stmt()->attrs[3] = 5;
    int rows = 0;
    while (SQLFetch(stmt_) == SQL_SUCCESS)
        ++rows;
    EXPECT_EQ(rows, 5);
}

TEST_F(Fetch, ExtendedFetch)
{
    open_cursor({"a", "b"});
    // SQLExtendedFetch takes its rowset size from this attribute, while the SQLFetch tests set
    // array_size in the application row descriptor. Two rows in a rowset of three leave status[2]
    // as SQL_ROW_NOROW.
    stmt()->attrs[6] = 3;
    char keys[3][4] = {};
    SQLLEN lens[3];
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, keys, sizeof keys[0], lens), SQL_SUCCESS);
    SQLULEN count = 0;
    SQLUSMALLINT status[3] = {9, 9, 9};
    // The cursor moves forward only, so fetching the first or the prior row is refused. The
    // refusals leave the position alone: the next fetch still delivers both rows.
    EXPECT_EQ(SQLExtendedFetch(stmt_, SQL_FETCH_FIRST, 0, &count, status), SQL_ERROR);
    EXPECT_EQ(state(), "HY106");
    EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_PRIOR, 0), SQL_ERROR);
    EXPECT_EQ(state(), "HY106");
    stmt()->ard->records->bound = 0; // delivered all the same by this call
    EXPECT_EQ(SQLExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, &count, status), SQL_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[2], SQL_ROW_NOROW);
    EXPECT_STREQ(keys[1], "b");
    EXPECT_EQ(SQLExtendedFetch(stmt_, SQL_FETCH_NEXT, 0, &count, status), SQL_NO_DATA);
}

TEST_F(Fetch, GetDataChecksItsArguments)
{
    open_cursor({"abc"});
    // SQLGetData reads from the current row, so a fetch must come first even though nothing is
    // bound.
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    char buf[8];
    SQLLEN len = 0;
    struct Case {
        SQLUSMALLINT column;
        SQLSMALLINT type;
        SQLPOINTER value;
        SQLLEN length;
        const char *state;
    };
    const Case cases[] = {
        {1, SQL_C_CHAR, nullptr, 8, "HY009"},  {1, SQL_C_CHAR, buf, -1, "HY090"},
        {1, 1234, buf, 8, "HY003"},            {0, SQL_C_CHAR, buf, 8, "HYC00"},
        {2, SQL_C_CHAR, buf, 8, "07009"},      {2, SQL_C_DEFAULT, buf, 8, "07009"},
        {1, SQL_C_GUID, buf, 8, "HYC00"},
    };
    // No refused call may use up the column's data, since the read after this loop still expects
    // all of "abc".
    for (const Case &c : cases) {
        EXPECT_EQ(SQLGetData(stmt_, c.column, c.type, c.value, c.length, &len), SQL_ERROR) << c.state;
        EXPECT_EQ(state(), c.state);
    }
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_DEFAULT, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_STREQ(buf, "abc");
    // The value was delivered in full by the call before, so a second read of the same column in
    // the same row reports the end of the data.
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_DEFAULT, buf, sizeof buf, &len), SQL_NO_DATA);
    // With a rowset of more than one row, SQLGetData is refused.
    stmt()->ard->array_size = 2;
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_ERROR);
    EXPECT_EQ(state(), "HYC00");
}

TEST_F(Fetch, GetDataLeavesTheBindingAlone)
{
    open_cursor({"abc", "def"});
    char bound[8];
    SQLLEN bound_len = 0;
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, bound, sizeof bound, &bound_len), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    unsigned char bytes[8];
    SQLLEN len = 0;
    // SQL_ARD_TYPE takes the C type from the column's binding, here SQL_C_CHAR, so the result ends
    // in a zero and can be compared as a string.
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_ARD_TYPE, bytes, sizeof bytes, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(bytes), "abc");
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    // The new row starts the column afresh. Binary data gets no terminating zero, so the length is
    // checked instead of the text.
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_BINARY, bytes, sizeof bytes, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 3);
    EXPECT_STREQ(bound, "def");
    // SQLGetData writes to its own buffer with its own type. The binding must still point at the
    // application's variable, or the next fetch would write to the wrong place.
    EXPECT_EQ(stmt()->ard->records->data_ptr, bound);
}

TEST_F(Fetch, RebindingChangesTheConversion)
{
    open_cursor({"ab ", "cd "});
    char text[8];
    SQLLEN len = 0;
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, text, sizeof text, &len), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    // Conversion to SQL_C_CHAR drops the trailing blank, in the text and in the length.
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(len, 2);
    // The filler shows what the next fetch writes. SQL_C_BINARY stores the three bytes "cd " with
    // the blank kept and no zero, so the fourth byte is still "x".
    memset(text, 'x', sizeof text);
    // The second row is in the buffer already when the type changes, so the conversion has to be
    // chosen again at the fetch and not kept from the first one.
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_BINARY, text, sizeof text, &len), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(std::string(text, 4), "cd x");
}

TEST_F(Fetch, BindColChecks)
{
    open_cursor({"a"});
    char buf[4];
    SQLLEN len;
    struct Case {
        SQLUSMALLINT column;
        SQLSMALLINT type;
        SQLLEN length;
        const char *state;
    };
    const Case cases[] = {
        {0, SQL_C_BOOKMARK, 4, "HYC00"}, {0, SQL_C_VARBOOKMARK, 4, "HYC00"}, {0, SQL_C_CHAR, 4, "07006"},
        {2, SQL_C_CHAR, 4, "07009"},     {1, SQL_C_CHAR, -1, "HY090"},       {1, 1234, 4, "HY003"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SQLBindCol(stmt_, c.column, c.type, buf, c.length, &len), SQL_ERROR) << c.state;
        EXPECT_EQ(state(), c.state);
    }
    // A refused binding must not leave a half-made record behind.
    EXPECT_EQ(stmt()->ard->records, nullptr);
    // Before a result is described any column may be bound, but not as
    // SQL_C_DEFAULT, whose size follows the column.
    stmt()->ird->count = 0;
    free_desc_items(stmt()->ird);
    // With no result described, column 7 cannot be checked against a column count and is accepted.
    EXPECT_EQ(SQLBindCol(stmt_, 7, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(stmt_, 8, SQL_C_DEFAULT, buf, sizeof buf, &len), SQL_ERROR);
    EXPECT_EQ(state(), "07009");
    // Unbinding drops the record made for column 7, so the list is empty again.
    EXPECT_EQ(SQLFreeStmt(stmt_, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(stmt()->ard->records, nullptr);
}

TEST_F(Fetch, RowCount)
{
    SQLLEN count = 7;
    EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_ERROR);
    EXPECT_NE(message().find("SQLRowCount() called without having executed a statement"), std::string::npos)
        << message();
    // A failed statement has a row count of 0 and the call succeeds, even though executed has not
    // been set.
    stmt()->failed = 1;
    EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    stmt()->failed = 0;
    stmt()->stmt_class = STMT_CLASS_PLAIN;
    stmt()->executed = 1;
    stmt()->row_count = 4;
    EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 4);
    open_cursor({"a"});
    EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    // For an open cursor the number of rows is unknown, so -1 is returned. The 4 left in row_count
    // by the step before must not show through.
    EXPECT_EQ(count, -1);
}

TEST_F(Fetch, FreeStmtOptionsAndCloseCursor)
{
    // The ODBC options run from 0 to 3, so 4 is the first invalid one.
    EXPECT_EQ(SQLFreeStmt(stmt_, 4), SQL_ERROR);
    EXPECT_EQ(state(), "HY092");
    open_cursor({"a"});
    stmt()->stmt_class = STMT_CLASS_NONE; // nothing to tell a server
    char buf[4];
    SQLLEN len;
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
    EXPECT_EQ(stmt()->state, static_cast<uint32_t>(STMT_NO_CURSOR));
    // Closing discards the description of the result, while the bindings, which belong to the
    // application, stay for the next one.
    EXPECT_EQ(stmt()->ird->count, 0);
    EXPECT_NE(stmt()->ard->records, nullptr); // closing keeps the bindings
    // The first close already reset the state, so SQLCloseCursor reports an error when there is
    // nothing to close.
    EXPECT_EQ(SQLCloseCursor(stmt_), SQL_ERROR);
    EXPECT_NE(message().find("SQLCloseCursor() called with no open cursor"), std::string::npos) << message();
    EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA);
}

TEST(CTypes, KnownToBindingAndGetData)
{
    // The result works like an error flag: 0 means the type is known and 1 means it is not, so it
    // must not be read as a yes or no answer to the name.
    for (int16_t t : {1, 2, 4, 5, 7, 8, 91, 92, 93, 99, 101, 113, -99, -28, -25, -18, -15, -11, -8, -7, -6, -2})
        EXPECT_EQ(is_known_c_type(t), 0) << t;
    // Many of these lie right beside a known code, such as 3 between 2 and 4, or -98 next to -99,
    // so a check by range would let them through.
    for (int16_t t : {0, 3, 6, 9, 10, 11, 12, 100, 114, -1, -3, -5, -9, -19, -24, -29, -98})
        EXPECT_EQ(is_known_c_type(t), 1) << t;
}

} // namespace
