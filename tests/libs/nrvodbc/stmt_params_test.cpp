// Executing statements with parameter markers, in-process against
// qvtestserver: the parameter records are filled in directly, as binding
// would fill them, with an encoder that writes integers.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "driver_test_util.h"
#include "libs/nrvodbc/ber.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/stmt.h"

namespace {

// The built server, started once for the program.
struct Server {
    // Stays -1 until fork() answers, and a failed fork() leaves -1 too. The destructor signals
    // only a positive pid, because kill() with -1 would address every process the user may signal.
    pid_t pid = -1;
    int port = 0;
    // An empty error means the server is up. The constructor cannot fail a test itself, so it
    // leaves the cause here and SetUp asserts on it.
    std::string dir, db, statement_log, error;

    Server()
    {
        dir = drvtest::config().dir();
        db = dir + "/params.db";
        statement_log = dir + "/params_statements.log";
        // Without QV_BUILD_DIR the server binary is looked up relative to the current directory.
        const char *build = getenv("QV_BUILD_DIR");
        std::string binary = std::string(build ? build : ".") + "/tests/server/qvtestserver";
        int out[2];
        if (pipe(out) != 0) {
            error = "pipe failed";
            return;
        }
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            // Port 0 lets the system pick a free port, which is why the port has to be read back
            // from the server's first output line.
            execl(binary.c_str(), binary.c_str(), "--listen", "127.0.0.1:0", "--sys-password", "Sys-pw-1", "--db",
                  db.c_str(), "--log-statements", statement_log.c_str(), static_cast<char *>(nullptr));
            // Reached only when execl() fails. _exit() skips the exit handlers and static
            // destructors inherited from the test program, and the parent then finds no line to
            // read.
            _exit(127);
        }
        // The parent must give up its write end, or fgets() would wait forever for a child that
        // died without printing anything.
        close(out[1]);
        FILE *f = fdopen(out[0], "r");
        char line[256] = {0};
        if (!f || !fgets(line, sizeof line, f)) {
            error = "no output from " + binary;
            return;
        }
        const char *colon = strrchr(line, ':');
        port = colon ? atoi(colon + 1) : 0;
        if (port <= 0)
            error = std::string("unexpected first line: ") + line;
    }
    ~Server()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

Server &server()
{
    // Started by the first call and stopped when the program's statics are destroyed, so all tests
    // share one database and each uses a table name of its own.
    static Server s;
    return s;
}

// Reads the database file with the sqlite3 tool, past the driver, so a test sees what was really
// stored. The SQL stands between double quotes on the command line: it may contain single quotes,
// as in group_concat(B, ','), but no double ones.
std::string query_db(const std::string &sql)
{
    int status = 0;
    std::string out = qvtest::run_command("sqlite3 '" + server().db + "' \"" + sql + "\"", &status);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// An encoder that fails whether it is asked to check or to write.
int16_t refuse(DbcRecord *, WireSession *, DescItem *, int64_t, int) { return SQL_ERROR; }

// With check set it writes nothing and accepts the value; otherwise it writes one integer under
// context tag 3. The row indexes data_ptr as a packed int32 array, so row 2 of {1, 2, 3} sends 3.
int16_t encode_int(DbcRecord *, WireSession *s, DescItem *apd_item, int64_t row, int check)
{
    if (check)
        return 0;
    ber_put_tag(s, ber_ctx(3));
    ber_put_int_body(s, static_cast<const int32_t *>(apd_item->data_ptr)[row]);
    return 0;
}

class StmtParams : public ::testing::Test {
protected:
    static void SetUpTestSuite() { drvtest::config(); }
    void SetUp() override
    {
        ASSERT_TRUE(server().error.empty()) << server().error;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        std::string cs = "DSN=dw;ServerAddress=127.0.0.1;ServerPort=" + std::to_string(server().port) +
                         ";UID=sys;PWD=Sys-pw-1";
        SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
        ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)
            << drvtest::read_diag(SQL_HANDLE_DBC, dbc_, 1).message;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
        // The log file is shared by all tests. Taking its size after connecting makes log() return
        // only what this test's own statements add.
        log_offset_ = qvtest::read_file(server().statement_log).size();
    }
    void TearDown() override
    {
        // Children go before parents: the statement, then the connection once it is disconnected,
        // then the environment.
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    StmtRecord *stmt() { return static_cast<StmtRecord *>(stmt_); }
    std::string state() { return drvtest::read_diag(SQL_HANDLE_STMT, stmt_, 1).state; }
    std::string log()
    {
        std::string all = qvtest::read_file(server().statement_log);
        return all.size() > log_offset_ ? all.substr(log_offset_) : "";
    }
    void run(const char *sql)
    {
        EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR *)sql, SQL_NTS), SQL_SUCCESS)
            << sql << " " << drvtest::read_diag(SQL_HANDLE_STMT, stmt_, 1).message;
    }
    // What binding an SQL_INTEGER parameter to an int32 variable leaves.
    void bind_int(int number, int32_t *value)
    {
        // Markers are numbered from 1, and each needs a record in both descriptors. A failed
        // assertion below ends only this helper, not the test that called it.
        DescItem *ipd = get_or_add_desc_item(stmt()->ipd, number);
        DescItem *apd = get_or_add_desc_item(stmt()->apd, number);
        ASSERT_TRUE(ipd && apd);
        set_desc_record_type(ipd, SQL_INTEGER, DESC_KIND_IPD);
        ipd->parameter_type = SQL_PARAM_INPUT;
        apd->linked_record = ipd;
        set_desc_record_type(apd, SQL_C_SLONG, DESC_KIND_APD);
        // Only the address is kept. The variable must outlive the execution, and a value changed
        // later is what the next execution sends.
        apd->data_ptr = value;
        apd->octet_length = 4;
        apd->parameter_encoder = encode_int;
    }

    // Null from the start because TearDown runs even when an assertion in SetUp has failed
    // halfway.
    SQLHANDLE env_ = nullptr, dbc_ = nullptr, stmt_ = nullptr;
    size_t log_offset_ = 0;
};

TEST_F(StmtParams, PreparedUpdateRunsWithItsValues)
{
    run("CREATE TABLE P1 (A INTEGER, B INTEGER)");
    run("INSERT INTO P1 VALUES (1, 10)");
    run("INSERT INTO P1 VALUES (2, 20)");
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"UPDATE P1 SET B = ? WHERE A = ?", SQL_NTS), SQL_SUCCESS) << state();
    EXPECT_EQ(stmt()->prepared, 1u);
    // No parameter is bound yet, which is 07001. The statement stays prepared after this failure,
    // so the execution below needs no second SQLPrepare.
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(state(), "07001");
    int32_t b = 99, a = 2;
    bind_int(1, &b);
    bind_int(2, &a);
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << state();
    EXPECT_EQ(stmt()->prepared, 2u);
    // Marker 1 is B = 99 and marker 2 is A = 2, so only the second row changes, from 20 to 99. The
    // ordered subquery fixes the order in which the values are joined.
    EXPECT_EQ(query_db("SELECT group_concat(B, ',') FROM (SELECT B FROM P1 ORDER BY A)"), "10,99");
    a = 1;
    b = 7;
    // Neither bound nor prepared again: the new values are picked up through the stored pointers,
    // and row 1 goes from 10 to 7.
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << state();
    EXPECT_EQ(query_db("SELECT group_concat(B, ',') FROM (SELECT B FROM P1 ORDER BY A)"), "7,99");
}

TEST_F(StmtParams, DirectExecutionSendsTheValues)
{
    run("CREATE TABLE P2 (A INTEGER)");
    int32_t a = 41;
    bind_int(1, &a);
    run("INSERT INTO P2 VALUES (? + 1)");
    EXPECT_EQ(query_db("SELECT A FROM P2"), "42");
}

TEST_F(StmtParams, PreparedQueryIsDeclaredAgainWhenItRuns)
{
    run("CREATE TABLE P3 (A INTEGER, B INTEGER)");
    run("INSERT INTO P3 VALUES (1, 10)");
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"SELECT B FROM P3 WHERE A = ?", SQL_NTS), SQL_SUCCESS) << state();
    SQLSMALLINT n = 0;
    // The column count is known before any value is bound, which takes a first declaration of the
    // cursor on the server.
    EXPECT_EQ(SQLNumResultCols(stmt_, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 1);
    int32_t a = 1;
    bind_int(1, &a);
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << state();
    EXPECT_EQ(stmt()->state, static_cast<uint32_t>(STMT_CURSOR_OPEN));
    const std::string name = stmt()->working_cursor_name;
    // The marker is not sent as written: "A = ?" reaches the server as "A = :H".
    const std::string declare = "DECLARE " + name + " CURSOR FOR SELECT B FROM P3 WHERE A = :H FOR READ ONLY";
    std::string l = log();
    size_t first = l.find(declare);
    size_t undeclare = l.find("UNDECLARE CURSOR " + name);
    // When the first declaration is missing the search is skipped, since npos + 1 wraps to 0 and
    // would search from the start.
    size_t second = first == std::string::npos ? first : l.find(declare, first + 1);
    ASSERT_NE(first, std::string::npos) << l;
    ASSERT_NE(undeclare, std::string::npos) << l;
    ASSERT_NE(second, std::string::npos) << l;
    EXPECT_LT(first, undeclare);
    EXPECT_LT(undeclare, second);
    // Searching from the second declaration proves that the fetch belongs to the run with values.
    // The order of FETCH, OPEN and CLOSE among themselves is not checked.
    size_t fetch = l.find("FETCH " + name, second);
    size_t open = l.find("OPEN " + name, second);
    size_t close = l.find("CLOSE " + name, second);
    EXPECT_NE(fetch, std::string::npos) << l;
    EXPECT_NE(open, std::string::npos) << l;
    EXPECT_NE(close, std::string::npos) << l;
}

TEST_F(StmtParams, ValuesThatCannotBeEncodedStopTheExecution)
{
    run("CREATE TABLE P4 (A INTEGER)");
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"INSERT INTO P4 VALUES (?)", SQL_NTS), SQL_SUCCESS) << state();
    int32_t a[3] = {1, 2, 3};
    bind_int(1, a);
    // Replaces the encoder that bind_int has just set on the only record.
    stmt()->apd->records->parameter_encoder = refuse;
    stmt()->apd->array_size = 3;
    // Both outputs start with values the driver must overwrite: 0 would mean SQL_PARAM_SUCCESS,
    // and 77 is no possible count for three rows.
    SQLUSMALLINT status[3] = {0, 0, 0};
    SQLULEN processed = 77;
    stmt()->ipd->array_status_ptr = status;
    stmt()->ipd->rows_processed_ptr = &processed;
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(stmt()->failed, 1);
    for (SQLUSMALLINT v : status)
        EXPECT_EQ(v, SQL_PARAM_ERROR);
    EXPECT_EQ(processed, 0u);
    EXPECT_EQ(query_db("SELECT count(*) FROM P4"), "0");
}

TEST_F(StmtParams, DataAtExecutionIsAskedFor)
{
    run("CREATE TABLE P5 (A INTEGER)");
    int32_t a = 5;
    // The macro gives -104 for a length of 4, a negative indicator that announces the value for
    // later. It is read through octet_length_ptr, so it has to live as long as the executions
    // below.
    SQLLEN at_exec = SQL_LEN_DATA_AT_EXEC(4);
    bind_int(1, &a);
    stmt()->apd->records->octet_length_ptr = &at_exec;
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"INSERT INTO P5 VALUES (?)", SQL_NTS), SQL_SUCCESS) << state();
    EXPECT_EQ(SQLExecute(stmt_), SQL_NEED_DATA);
    // The phase tells which call is waiting for data: 1 after SQLExecute, 2 after SQLExecDirect
    // further down.
    EXPECT_EQ(stmt()->data_at_exec_phase, 1);
    EXPECT_EQ(SQLCancel(stmt_), SQL_SUCCESS);

    SQLHSTMT direct = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &direct), SQL_SUCCESS);
    StmtRecord *d = static_cast<StmtRecord *>(direct);
    // This record is given neither a data pointer nor an encoder here, and the request for data
    // must come all the same.
    DescItem *ipd = get_or_add_desc_item(d->ipd, 1);
    DescItem *apd = get_or_add_desc_item(d->apd, 1);
    set_desc_record_type(ipd, SQL_INTEGER, DESC_KIND_IPD);
    set_desc_record_type(apd, SQL_C_SLONG, DESC_KIND_APD);
    apd->octet_length_ptr = &at_exec;
    EXPECT_EQ(SQLExecDirect(direct, (SQLCHAR *)"INSERT INTO P5 VALUES (?)", SQL_NTS), SQL_NEED_DATA);
    EXPECT_EQ(d->data_at_exec_phase, 2);
    // The direct statement has not been sent yet, so its text must be kept until the data has
    // arrived.
    ASSERT_NE(d->saved_text, nullptr);
    EXPECT_STREQ(d->saved_text, "INSERT INTO P5 VALUES (?)");
    // Freed while it still waits for data, without a cancel first. The count below shows that
    // neither statement inserted a row.
    SQLFreeHandle(SQL_HANDLE_STMT, direct);
    EXPECT_EQ(query_db("SELECT count(*) FROM P5"), "0");
}

} // namespace
