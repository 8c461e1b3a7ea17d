// Parameter arrays in-process against qvtestserver: the array size and the
// status array are set on the descriptors directly (as the statement
// attributes set them), the values bound with SQLBindParameter.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/stmt.h"
#include "server/testserver_process.h"

namespace {

// Sends parameter arrays to a test server process and checks the outcome from several sides: the
// driver's return codes and status arrays, the server's statement log and capture files, and the
// stored rows read with the sqlite3 tool. One World is started on first use and shared by the
// tests, so each test has a table of its own and compares the log or captures with a reading taken
// beforehand. The fixture gives every test a fresh connection and statement; use_array must run
// before the execution it is meant for.
struct World {
    std::unique_ptr<qvts::TestServerProcess> server;
    std::string db, statement_log, capture_dir, error;
    World()
    {
        std::string dir = drvtest::config().dir();
        db = dir + "/arrays.db";
        statement_log = dir + "/arrays_statements.log";
        capture_dir = dir + "/arrays_capture";
        int status = 0;
        qvtest::run_command("mkdir -p '" + capture_dir + "'", &status);
        server = std::make_unique<qvts::TestServerProcess>(
            std::vector<std::string>{"--sys-password", "Sys-pw-1", "--db", db, "--log-statements", statement_log,
                                     "--capture-dir", capture_dir});
        // GoogleTest's fatal assertions cannot be used in a constructor, so the failure is kept as
        // text and reported by SetUp.
        if (!server->ok())
            error = "server start failed: " + server->error;
    }
};

World &world()
{
    // Built at the first call and kept until the process ends. A failed start is not retried, so
    // later tests stop in SetUp with the same message.
    static World *w = new World();
    return *w;
}

// The statement is placed inside double quotes on a shell command line, so it may hold
// single-quoted literals but no double quotes, dollar signs or backticks. Columns come back
// separated by a bar and rows by newlines; only trailing newlines are removed.
std::string query_db(const std::string &sql)
{
    int status = 0;
    std::string out = qvtest::run_command("sqlite3 '" + world().db + "' \"" + sql + "\"", &status);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Counts the directory entries that begin with the seven characters "params-", and gives 0 if the
// directory cannot be opened. Other tests add to the same directory, so only a difference between
// two calls means anything.
int capture_count()
{
    int n = 0;
    if (DIR *d = opendir(world().capture_dir.c_str())) {
        while (dirent *e = readdir(d))
            n += strncmp(e->d_name, "params-", 7) == 0;
        closedir(d);
    }
    return n;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class ParamArrays : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world().error.empty()) << world().error;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        std::string cs = "DSN=dw;ServerAddress=127.0.0.1;ServerPort=" + std::to_string(world().server->port) +
                         ";UID=sys;PWD=Sys-pw-1";
        SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
        // A login that succeeds with warnings is good enough here.
        ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)
            << drvtest::read_diag(SQL_HANDLE_DBC, dbc_, 1).message;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
    }
    // GoogleTest also runs this when SetUp stopped early. The order is child before parent, with
    // the disconnect ahead of the connection's release.
    void TearDown() override
    {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    StmtRecord *stmt() { return static_cast<StmtRecord *>(stmt_); }
    std::string state() { return drvtest::read_diag(SQL_HANDLE_STMT, stmt_, 1).state; }
    // Uses a statement of its own, so the bindings and array settings of stmt_ are untouched. A
    // failed assertion in here leaves only this helper, not the calling test.
    void run(const char *sql)
    {
        SQLHSTMT h = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(h, (SQLCHAR *)sql, SQL_NTS), SQL_SUCCESS)
            << sql << " " << drvtest::read_diag(SQL_HANDLE_STMT, h, 1).message;
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    // The array size and binding type belong to the application descriptor, the two result
    // pointers to the implementation one. A bind_type of 0 means one array per parameter;
    // otherwise it is the byte distance between rows. The pointers are kept, not their contents,
    // so the targets must outlive the execution.
    void use_array(uint64_t rows, SQLUSMALLINT *status, SQLULEN *processed, uint32_t bind_type = 0)
    {
        stmt()->apd->array_size = rows;
        stmt()->apd->bind_type = bind_type;
        stmt()->ipd->array_status_ptr = status;
        stmt()->ipd->rows_processed_ptr = processed;
    }

    SQLHANDLE env_ = nullptr, dbc_ = nullptr, stmt_ = nullptr;
};

TEST_F(ParamArrays, TenThousandRowsInOneRequest)
{
    run("CREATE TABLE PA (I INTEGER, V VARCHAR(16), F DOUBLE PRECISION, D DECIMAL(12,2), DT DATE)");
    const int kRows = 10000;
    std::vector<SQLINTEGER> ints(kRows);
    // One block holds all the texts at 16 bytes a row, so row r starts at r * 16. The longest,
    // "row9999", needs 8 bytes with its terminator.
    std::vector<char> texts(kRows * 16);
    std::vector<SQLLEN> text_lengths(kRows), fixed(kRows, 0), decimal_ind(kRows, 0);
    std::vector<double> doubles(kRows);
    std::vector<SQLBIGINT> decimals(kRows);
    std::vector<SQL_DATE_STRUCT> dates(kRows);
    for (int r = 0; r < kRows; ++r) {
        ints[r] = r;
        // snprintf returns the length without the terminator, which is just what the length array
        // needs: 4 for "row0", 7 for "row9999".
        text_lengths[r] = snprintf(&texts[r * 16], 16, "row%d", r);
        doubles[r] = r + 0.25;
        decimals[r] = r;
        // Days stop at 28, so every month is valid. For r = 9999 both remainders are 3, giving the
        // 2024-04-04 expected below.
        dates[r] = SQL_DATE_STRUCT{2024, static_cast<SQLUSMALLINT>(1 + r % 12), static_cast<SQLUSMALLINT>(1 + r % 28)};
    }
    // A single null in one column shows that indicators are read per row; count(D) is then 9999
    // while count(*) stays 10000.
    decimal_ind[7] = SQL_NULL_DATA;
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"INSERT INTO PA VALUES (?, ?, ?, ?, ?)", SQL_NTS), SQL_SUCCESS) << state();
    // The zero-filled array serves three parameters at once: for fixed-size C types it only has to
    // say "not null".
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, ints.data(), 0,
                               fixed.data()),
              SQL_SUCCESS);
    // The buffer length of 16 is also the step from one row's text to the next.
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 16, 0, texts.data(), 16,
                               text_lengths.data()),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, doubles.data(), 0,
                               fixed.data()),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 4, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_DECIMAL, 12, 2, decimals.data(), 0,
                               decimal_ind.data()),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 5, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, dates.data(), 0,
                               fixed.data()),
              SQL_SUCCESS);
    // The filler differs from the status expected later, so an entry that was not written would be
    // noticed.
    std::vector<SQLUSMALLINT> status(kRows, 0xFFFF);
    SQLULEN processed = 0;
    use_array(kRows, status.data(), &processed);
    // The log grows across tests, so its present size marks where this execution's entries begin.
    size_t log_before = qvtest::read_file(world().statement_log).size();
    int captures_before = capture_count();

    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << state();
    EXPECT_EQ(processed, static_cast<SQLULEN>(kRows));
    // The array succeeds as one unit, so rows are marked as having no individual diagnostics
    // rather than as separate successes.
    EXPECT_EQ(status[0], SQL_PARAM_DIAG_UNAVAILABLE);
    EXPECT_EQ(status[kRows - 1], SQL_PARAM_DIAG_UNAVAILABLE);
    EXPECT_EQ(capture_count(), captures_before + 1); // one request carried every row
    std::string log = qvtest::read_file(world().statement_log).substr(log_before);
    EXPECT_EQ(count_of(log, "INSERT INTO PA"), 1u) << log;

    // The integers 0 to 9999 add up to 9999 * 10000 / 2 = 49995000, so a lost or repeated row
    // would alter the sum.
    EXPECT_EQ(query_db("SELECT count(*), sum(I), count(D) FROM PA"), "10000|49995000|9999");
    EXPECT_EQ(query_db("SELECT I, V, F, D, DT FROM PA WHERE I = 9999"), "9999|row9999|9999.25|9999|2024-04-04");
    // Compares columns within each row, which catches a parameter array that slipped against the
    // others even when the totals agree.
    EXPECT_EQ(query_db("SELECT count(*) FROM PA WHERE V = 'row' || I AND F = I + 0.25"), "10000");
}

TEST_F(ParamArrays, RowWiseBinding)
{
    run("CREATE TABLE PR (I INTEGER, V VARCHAR(8))");
    // Values and indicators sit side by side, and the driver must step both by sizeof(Row),
    // padding included. The data mixes null-terminated texts with an explicit length: 3 on "three"
    // stores only "thr".
    struct Row {
        SQLINTEGER i;
        SQLLEN i_ind;
        char v[8];
        SQLLEN v_ind;
    } rows[3] = {{1, 0, "one", SQL_NTS}, {2, SQL_NULL_DATA, "two", SQL_NTS}, {3, 0, "three", 3}};
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"INSERT INTO PR VALUES (?, ?)", SQL_NTS), SQL_SUCCESS) << state();
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &rows[0].i, 0,
                               &rows[0].i_ind),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, rows[0].v, 8,
                               &rows[0].v_ind),
              SQL_SUCCESS);
    SQLULEN processed = 0;
    // No status array is supplied here, and the processed count must still be filled in.
    use_array(3, nullptr, &processed, sizeof(Row));
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << state();
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(query_db("SELECT coalesce(I, 'null') || ':' || V FROM PR ORDER BY V"), "1:one\n3:thr\nnull:two");
}

// 40000 exceeds the SMALLINT maximum of 32767. One such value refuses the whole array before a
// request is sent, so the valid rows 1 and 3 are marked as errors as well.
TEST_F(ParamArrays, AnOverflowStopsTheWholeArray)
{
    run("CREATE TABLE PS (S SMALLINT)");
    SQLINTEGER values[3] = {1, 40000, 3};
    SQLLEN fixed[3] = {0, 0, 0};
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_SMALLINT, 5, 0, values, 0, fixed),
              SQL_SUCCESS);
    SQLUSMALLINT status[3] = {0, 0, 0};
    // Starts at a value that cannot be right, so the zero afterwards must have been written by the
    // driver.
    SQLULEN processed = 99;
    int captures_before = capture_count();
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"INSERT INTO PS VALUES (?)", SQL_NTS), SQL_SUCCESS) << state();
    use_array(3, status, &processed);
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(state(), "22003");
    for (SQLUSMALLINT s : status)
        EXPECT_EQ(s, SQL_PARAM_ERROR);
    EXPECT_EQ(processed, 0u);

    // direct execution refuses the same way
    status[0] = status[1] = status[2] = 0;
    processed = 99;
    // Bindings and array settings remain on the statement after the failed execution, so this call
    // uses the same three rows.
    EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR *)"INSERT INTO PS VALUES (?)", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(), "22003");
    for (SQLUSMALLINT s : status)
        EXPECT_EQ(s, SQL_PARAM_ERROR);
    EXPECT_EQ(processed, 0u);
    // The capture count was taken before both attempts, so this covers the prepared and the direct
    // one.
    EXPECT_EQ(capture_count(), captures_before);
    EXPECT_EQ(query_db("SELECT count(*) FROM PS"), "0");
}

} // namespace
