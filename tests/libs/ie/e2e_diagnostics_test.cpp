// ODBC diagnostics as numbered messages, and the end of a session, against
// qvtestserver through unixODBC and the built driver.
#include "libs/ie/iediag.h"
#include "libs/lulcommon/lul_execdiag.h"

#include "e2e_server.h"
#include "ie_test_util.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

using ietest::Msg;
using ietest::take_messages;

// One server and one ODBC configuration serve the tests of this program that use world(). The
// server is started first because the data source needs its port. If the start fails, the
// constructor stops with error set and no data source installed, and the fixture skips its tests.
struct World {
    std::unique_ptr<qvtest::OdbcConfig> config;
    std::unique_ptr<qvts::TestServerProcess> server;
    std::string error;

    World()
    {
        config = std::make_unique<qvtest::OdbcConfig>();
        server = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{"--user", "bob:secret", "--user-schema", "bob:BOB"});
        if (!server->ok()) {
            error = "server start failed: " + server->error;
            return;
        }
        config->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server->port)}});
        config->install();
    }
};

World &world()
{
    // The static is set up once, on the first call, and never deleted, so the server stays up
    // between tests. Tables therefore outlive the test that made them, and each test needs table
    // names of its own.
    static World *w = new World();
    return *w;
}

// A handle connected as the library's session does: autocommit off, and
// the driver asked to hand out the records of the statement's executions.
ImpExpHandle *connected_handle(int16_t kind)
{
    ImpExpHandle *h = ietest::make_handle(kind);
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h->env);
    // ODBC wants the version set on the environment before a connection is allocated from it; the
    // driver manager refuses the allocation otherwise.
    SQLSetEnvAttr(h->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, h->env, &h->dbc);
    SQLRETURN rc = SQLConnect(h->dbc, (SQLCHAR *)"qv", SQL_NTS, (SQLCHAR *)"bob", SQL_NTS, (SQLCHAR *)"secret", SQL_NTS);
    // ASSERT macros return without a value and so do not compile in a function that returns a
    // handle. A failed connect is recorded here and the function goes on.
    EXPECT_TRUE(SQL_SUCCEEDED(rc));
    SQLSetConnectAttr(h->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    SQLAllocHandle(SQL_HANDLE_STMT, h->dbc, &h->stmt);
    // The flag remembers whether the driver agreed to hand out the execution's records. It belongs
    // to this statement, so a change to the statement's attribute has to be matched in the flag.
    h->execution_diags = static_cast<uint8_t>(lul_exec_diag_take_records(h->stmt));
    return h;
}

SQLRETURN exec(ImpExpHandle *h, const char *sql)
{
    return SQLExecDirect(h->stmt, (SQLCHAR *)sql, SQL_NTS);
}

using ietest::data_block;
using ietest::loader_header;

SQLRETURN send(ImpExpHandle *h, const std::string &chunk)
{
    SQLLEN length = static_cast<SQLLEN>(chunk.size());
    // Binding stores the addresses of the data and of length, and the driver reads them only at
    // SQLExecute. Both are still alive then, because the execution happens before this function
    // returns. The next call binds its own chunk anew.
    SQLBindParameter(h->stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_CHAR, 8192, 0, const_cast<char *>(chunk.data()),
                     length, &length);
    return SQLExecute(h->stmt);
}

// A handle whose main statement is a prepared IMPORT into a fresh table
// (I INTEGER, V VARCHAR(2000)) that has taken the header.
ImpExpHandle *importing_handle(const std::string &table)
{
    ImpExpHandle *h = connected_handle(OP_IMP_LOAD);
    EXPECT_TRUE(SQL_SUCCEEDED(exec(h, ("create table " + table + " (I INTEGER, V VARCHAR(2000))").c_str())));
    // The table is committed before the IMPORT is prepared, so a later rollback of the import does
    // not take the table with it.
    SQLEndTran(SQL_HANDLE_DBC, h->dbc, SQL_COMMIT);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLPrepare(h->stmt, (SQLCHAR *)("IMPORT ? INTO " + table).c_str(), SQL_NTS)));
    // The header goes in an execution of its own and does not count as a record: the first record
    // sent afterwards is number 1 at offset 0.
    EXPECT_EQ(send(h, loader_header()), SQL_SUCCESS);
    return h;
}

class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests never try to connect to a
        // server that did not start.
        if (!world().error.empty())
            GTEST_SKIP() << world().error;
    }
};

TEST_F(Diagnostics, AStatementWithoutDiagnostics)
{
    ImpExpHandle *h = connected_handle(OP_IMP_LOAD);
    ASSERT_TRUE(SQL_SUCCEEDED(exec(h, "select 1 from sys.oxa_schema where 1 = 0")));
    int32_t count = -1;
    // The statement succeeded, so there is no record to report, yet the result is still an error:
    // the caller asked because something went wrong. The count goes from -1 to 0, and a null list
    // is accepted.
    EXPECT_EQ(ReportImportErrors(h, "direct import", &count, nullptr), IMPEXP_ERROR);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(take_messages(h),
              (std::vector<Msg>{{102, 4, "SQL Error occurred during \nNo error message returned from server"}}));
    ietest::close_handle(h);
}

TEST_F(Diagnostics, StatementAndConnectionRecordsWithTheirContext)
{
    ImpExpHandle *h = connected_handle(OP_EXP_UNLOAD);
    ASSERT_EQ(exec(h, "select * from no_such_table"), SQL_ERROR);
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[256] = {};
    SQLSMALLINT length = 0;
    // The first record is read directly so that the expected text does not depend on the driver's
    // wording. Reading it does not consume it, and ReportDiagnostics still finds it afterwards.
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, h->stmt, 1, state, &native, message, sizeof message, &length),
              SQL_SUCCESS);
    const std::string statement_text = std::string("query of table\n[") + (char *)state +
                                       "]: " + SkipBracketPrefixes((char *)message);
    // A refused attribute leaves a record on the connection.
    ASSERT_EQ(SQLSetConnectAttr(h->dbc, 123456, nullptr, 0), SQL_ERROR);

    int32_t count = -1;
    // Neither record is a rejected input record, so the count is 0 and the result tells the caller
    // to stop. The statement's record is reported first, then the one of the connection.
    EXPECT_EQ(ReportDiagnostics(h, "query of table", h->stmt, &count, nullptr), IMPEXP_ERROR);
    EXPECT_EQ(count, 0);
    std::vector<Msg> got = take_messages(h);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Msg{102, 4, "SQL Error occurred during " + statement_text}));
    EXPECT_EQ(got[1].number, 102);
    EXPECT_EQ(got[1].text.rfind("SQL Error occurred during query of table\n[HY", 0), 0u) << got[1].text;
    EXPECT_EQ(got[1].text.find("]["), std::string::npos) << got[1].text;
    ietest::close_handle(h);
}

TEST_F(Diagnostics, RecordsTheServerRejectedAreCaptured)
{
    ImpExpHandle *h = importing_handle("ie_rejects");
    // Each record is 4 bytes with its newline, so the bad ones start at 4 and 12. Record numbers
    // count from 1 and offsets from 0, which makes them records 2 and 4.
    ASSERT_EQ(send(h, data_block("1,a\nx,b\n3,c\ny,d\n")), SQL_ERROR); // only rejected records
    int32_t count = -1;
    RejectedRecordList list;
    RejectedListInit(&list);
    // The driver returned SQL_ERROR, but its diagnostics are rejected records and nothing else, so
    // this is reported as a success and the load may go on.
    EXPECT_EQ(ReportImportErrors(h, "direct import", &count, &list), IMPEXP_SUCCESS);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(h->error_records, 2);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.records[0].record_number, 2);
    EXPECT_EQ(list.records[0].record_offset, 4);
    // The captured text comes without its newline; whoever writes it to a file has to add one.
    EXPECT_STREQ(list.records[0].text, "x,b");
    EXPECT_EQ(list.records[1].record_number, 4);
    EXPECT_EQ(list.records[1].record_offset, 12);
    EXPECT_STREQ(list.records[1].text, "y,d");

    std::vector<Msg> got = take_messages(h);
    ASSERT_EQ(got.size(), 2u);
    const char *want[] = {"Failed to convert record 2 at offset 4\n[", "Failed to convert record 4 at offset 12\n["};
    const char *value[] = {"'x'", "'y'"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].number, 360);
        EXPECT_EQ(got[i].type, MSG_ERROR);
        EXPECT_EQ(got[i].text.rfind(want[i], 0), 0u) << got[i].text;
        EXPECT_NE(got[i].text.find(value[i]), std::string::npos) << got[i].text;
        // The driver's bracketed tags are gone from the server's text.
        EXPECT_EQ(got[i].text.find("]["), std::string::npos) << got[i].text;
    }

    // The same failure beside a record of the connection is not only
    // rejected records: the caller must stop.
    ASSERT_EQ(send(h, data_block("z,e\n")), SQL_ERROR);
    ASSERT_EQ(SQLSetConnectAttr(h->dbc, 123456, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(ReportImportErrors(h, "direct import", &count, &list), IMPEXP_ERROR);
    // The count covers this call only, so it is 1 and not 3, even though the list passed in still
    // holds the earlier two.
    EXPECT_EQ(count, 1);
    got = take_messages(h);
    ASSERT_EQ(got.size(), 2u);
    // Numbers and offsets run on across blocks: the first block held 4 records in 16 bytes, so
    // this one is record 5 at offset 16.
    EXPECT_EQ(got[0].text.rfind("Failed to convert record 5 at offset 16\n[", 0), 0u) << got[0].text;
    EXPECT_EQ(got[1].number, 102);
    EXPECT_EQ(got[1].text.rfind("SQL Error occurred during direct import\n[HY", 0), 0u) << got[1].text;
    RejectedListFree(&list);
    ietest::close_handle(h);
}

// One block of rejected records, more than the driver keeps diagnostic
// records for in one call (4095). A driver that hands out the execution's
// records gives every one, and each is captured with its text, in order;
// from one that only keeps its bounded list, the records it dropped are
// counted too and said to have come without details, never passed over.
TEST_F(Diagnostics, RejectedRecordsPastTheDriversListAreCapturedOrCounted)
{
    const int kept = 4095;
    struct Case {
        bool handed_out;
        // SQLGetDiagRec takes its record number as a 16-bit signed integer, which ends at 32767.
        // 70000 is beyond what that call can address, while 10000 is beyond the kept list but
        // within its range.
        int rejected;
    } cases[] = {{true, 70000}, {false, 10000}};
    for (const Case &c : cases) {
        ImpExpHandle *h = importing_handle("ie_rejected_" + std::to_string(c.rejected));
        ASSERT_TRUE(h->execution_diags);
        if (!c.handed_out) {
            // The attribute is switched off in the driver and the flag cleared on the handle, so
            // that both sides agree and the report falls back to the driver's own list.
            ASSERT_EQ(SQLSetStmtAttr(h->stmt, QV7_EXECUTION_DIAG, reinterpret_cast<SQLPOINTER>(0), SQL_IS_INTEGER),
                      SQL_SUCCESS);
            h->execution_diags = 0;
        }
        std::string records;
        for (int i = 0; i < c.rejected; ++i)
            records += "x" + std::to_string(i) + ",v\n";
        ASSERT_EQ(send(h, data_block(records)), SQL_ERROR);
        int32_t count = -1;
        RejectedRecordList list;
        RejectedListInit(&list);
        EXPECT_EQ(ReportImportErrors(h, "direct import", &count, &list), IMPEXP_SUCCESS);
        // The count is the full number of rejections in both cases, whether or not details came
        // with them. Only the list and the messages shrink to what was captured.
        EXPECT_EQ(count, c.rejected);
        EXPECT_EQ(h->error_records, c.rejected);
        const int captured = c.handed_out ? c.rejected : kept;
        ASSERT_EQ(list.count, captured);
        for (int i = 0; i < captured; ++i) {
            // The index is part of the text, so a lost, doubled or swapped record shows at once.
            // ASSERT stops at the first mismatch instead of printing thousands.
            ASSERT_STREQ(list.records[i].text, ("x" + std::to_string(i) + ",v").c_str()) << i;
            ASSERT_EQ(list.records[i].record_number, i + 1);
        }
        std::vector<Msg> got = take_messages(h);
        EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Msg &m) { return m.number == 360; }), captured);
        if (c.handed_out) {
            ASSERT_EQ(got.size(), static_cast<size_t>(captured));
            EXPECT_EQ(got.back().text.rfind("Failed to convert record 70000 at offset ", 0), 0u) << got.back().text;
        } else {
            // One message per kept record plus a closing one makes 4096. The closing message, at
            // index 4095, speaks of 10000 - 4095 = 5905 further records.
            ASSERT_EQ(got.size(), static_cast<size_t>(kept + 1));
            EXPECT_EQ(got[kept], (Msg{361, MSG_ERROR,
                                      std::to_string(c.rejected - kept) +
                                          " more records were rejected, of which the ODBC driver kept no details"}));
        }
        RejectedListFree(&list);
        ietest::close_handle(h);
    }
}

TEST_F(Diagnostics, ALongRejectedRecordIsFetchedWhole)
{
    ImpExpHandle *h = importing_handle("ie_long_reject");
    // The text is 13 + 1500 = 1513 bytes long. The 1500 characters fit the VARCHAR(2000), so only
    // the first field is at fault, and a fixed buffer of 1024 bytes would cut the record.
    const std::string record = "not a number," + std::string(1500, 'v');
    ASSERT_EQ(send(h, data_block(record + "\n")), SQL_ERROR);
    int32_t count = -1;
    RejectedRecordList list;
    RejectedListInit(&list);
    EXPECT_EQ(ReportImportErrors(h, "direct import", &count, &list), IMPEXP_SUCCESS);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.records[0].length, static_cast<int32_t>(record.size()));
    EXPECT_EQ(std::string(list.records[0].text), record);
    std::vector<Msg> got = take_messages(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text.rfind("Failed to convert record 1 at offset 0\n[", 0), 0u) << got[0].text;
    RejectedListFree(&list);
    ietest::close_handle(h);
}

TEST_F(Diagnostics, ClosingTheHandleRollsBackWhatWasNotCommitted)
{
    ImpExpHandle *h = connected_handle(OP_IMP_CONV_LOAD);
    ASSERT_TRUE(SQL_SUCCEEDED(exec(h, "create table ie_rollback (n integer)")));
    // Only the table is committed. The insert that follows opens a new transaction, which is still
    // pending when the handle is closed.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, h->dbc, SQL_COMMIT)));
    ASSERT_TRUE(SQL_SUCCEEDED(exec(h, "insert into ie_rollback values (1)")));
    std::vector<Msg> closing;
    ietest::close_handle(h, &closing);
    EXPECT_TRUE(closing.empty());

    ImpExpHandle *again = connected_handle(OP_IMP_CONV_LOAD);
    ASSERT_TRUE(SQL_SUCCEEDED(exec(again, "select count(*) from ie_rollback")));
    // Starting at -1 tells a fetched 0 apart from a column that was never filled in.
    SQLINTEGER rows = -1;
    SQLBindCol(again->stmt, 1, SQL_C_SLONG, &rows, 0, nullptr);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(again->stmt)));
    EXPECT_EQ(rows, 0);
    ietest::close_handle(again);
}

} // namespace
