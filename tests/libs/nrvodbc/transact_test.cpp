// Transaction ends without a server: argument checks, and the caching of
// open cursors whose rows are already in the buffer (preserve mode).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "driver_test_util.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/transact.h"

using drvtest::read_diag;

namespace {

// Each row gets 32 octets though open_cursor fills only 13 of them: three 4-octet integers and one
// character.
constexpr int32_t kRowSize = 32;

// Every test gets its own environment, connection and statement, and the connection only looks
// connected. The handles are also the records behind them, so tests cast them and set fields
// directly to build a state that would otherwise need a server.
class Transact : public ::testing::Test {
protected:
    static void SetUpTestSuite() { drvtest::config(); }
    void SetUp() override
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        // This has to come before the statement is allocated, because ODBC allows statements only
        // on an open connection.
        drvtest::pretend_connected(dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
    }
    void TearDown() override
    {
        // Whatever cursor state a test left is dropped first, so the statement is freed as one
        // without a cursor. The handles then go in reverse order of allocation, children before
        // parents.
        stmt()->state = STMT_NO_CURSOR;
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    StmtRecord *stmt() { return static_cast<StmtRecord *>(stmt_); }
    DbcRecord *dbc() { return static_cast<DbcRecord *>(dbc_); }

    // An open cursor (of no class the server would be told about) with
    // `rows` rows of one VARCHAR column in a buffer of `batch` rows.
    void open_cursor(int rows, int batch, uint32_t batch_status)
    {
        DescItem *ird = get_or_add_desc_item(stmt()->ird, 1);
        ird->concise_type = ird->type = SQL_VARCHAR;
        stmt()->ird->count = 1;
        stmt()->row_size = kRowSize;
        // Freeing the previous buffer lets a test call this again; calloc leaves the unused octets
        // of each row zero.
        free(stmt()->rowBuffer);
        stmt()->rowBuffer = static_cast<char *>(calloc(static_cast<size_t>(batch), kRowSize));
        stmt()->row_buffer_size = batch * kRowSize;
        for (int i = 0; i < rows; ++i) {
            char *row = stmt()->rowBuffer + i * kRowSize;
            // A row starts with a count of 1, then the offset 8 of the value, where a length of 1
            // and the character stand. Row 2 thus begins at octet 64 and has its 'c' at octet 76.
            int32_t count = 1, offset = 8, n = 1;
            memcpy(row, &count, 4);
            memcpy(row + 4, &offset, 4);
            memcpy(row + 8, &n, 4);
            row[12] = static_cast<char>('a' + i);
        }
        stmt()->rows_in_buffer = rows;
        stmt()->rows_per_batch = batch;
        stmt()->batch_status = batch_status;
        stmt()->state = STMT_CURSOR_OPEN;
    }

    SQLHANDLE env_ = nullptr, dbc_ = nullptr, stmt_ = nullptr;
};

TEST_F(Transact, Arguments)
{
    // Neither 2 nor 7 is SQL_COMMIT or SQL_ROLLBACK, so both handle types must answer HY012.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, 2), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DBC, dbc_, 1).state, "HY012");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, 7), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_ENV, env_, 1).state, "HY012");
    // No transaction open: nothing sent, success.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, SQL_ROLLBACK), SQL_SUCCESS);
    // An unknown handle type fails without a record.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_STMT, stmt_, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 1).rc, SQL_NO_DATA);
    int bogus = 0;
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, &bogus, SQL_COMMIT), SQL_INVALID_HANDLE);
    EXPECT_EQ(lclTransact(nullptr, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
    EXPECT_EQ(cache_cursors_at_commit(nullptr, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
}

TEST_F(Transact, NoServerLink)
{
    // The socket is put back at the end so that TearDown meets the connection as SetUp left it.
    int fd = dbc()->session.socket;
    dbc()->session.socket = -1;
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DBC, dbc_, 1).state, "08003");
    dbc()->session.socket = fd;
}

TEST_F(Transact, EndClosesOpenCursors)
{
    open_cursor(3, 10, SQL_NO_DATA);
    // One of the three rows counts as read, so the test shows that the end of the transaction
    // resets the position and the row count along with the state.
    stmt()->current_row = 1;
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(stmt()->state, static_cast<uint32_t>(STMT_NO_CURSOR));
    EXPECT_EQ(stmt()->rows_in_buffer, 0);
    EXPECT_EQ(stmt()->current_row, 0);
}

TEST_F(Transact, PreservedCursorKeepsItsRows)
{
    // Value 2 selects preserve mode and must be set before the commit looks at the cursor.
    dbc()->cursor_behaviour = 2;
    open_cursor(3, 10, SQL_NO_DATA);
    char key[4];
    SQLLEN len;
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, key, sizeof key, &len), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    EXPECT_STREQ(key, "a");
    EXPECT_EQ(cache_cursors_at_commit(nullptr, dbc(), SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(stmt()->state, static_cast<uint32_t>(STMT_CACHED_POSITIONED));
    std::string rest;
    // The fetch before the commit consumed "a", so the cached cursor must go on with "b" and
    // neither repeat nor lose a row.
    while (SQLFetch(stmt_) == SQL_SUCCESS)
        rest += key;
    EXPECT_EQ(rest, "bc");
}

TEST_F(Transact, CacheTooSmallClosesTheCursor)
{
    dbc()->cursor_behaviour = 2;
    dbc()->max_prefetch_rows = 1000000;
    // The ten rows already take all 320 octets. Batch status 0 instead of SQL_NO_DATA says that
    // more rows remain, and the high prefetch limit leaves this size as the one that decides.
    dbc()->max_cursor_cache_size = 10 * kRowSize; // no room for one more batch
    open_cursor(10, 10, 0);
    // The commit itself still succeeds; the lost cursor is remembered in cache_failure and
    // reported by the next fetch.
    EXPECT_EQ(cache_cursors_at_commit(nullptr, dbc(), SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(stmt()->state, static_cast<uint32_t>(STMT_NO_CURSOR));
    EXPECT_EQ(stmt()->cache_failure, 1);
    EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR);
    EXPECT_NE(read_diag(SQL_HANDLE_STMT, stmt_, 1).message.find("Result set too big for caching on commit"),
              std::string::npos);
}

TEST_F(Transact, CloseModeNeverCaches)
{
    // This is the cursor of PreservedCursorKeepsItsRows with cursor_behaviour left alone. A
    // cache_failure of 0 tells this ordinary close from a failed attempt to cache.
    open_cursor(3, 10, SQL_NO_DATA);
    EXPECT_EQ(cache_cursors_at_commit(nullptr, dbc(), SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(stmt()->state, static_cast<uint32_t>(STMT_NO_CURSOR));
    EXPECT_EQ(stmt()->cache_failure, 0);
}

} // namespace
