// Table state by open mode, the direct IMPORT and EXPORT, and the probes of
// an export's source, against qvtestserver.
#include "libs/clientutil/logsink.h"
#include "libs/ie/iediag.h"
#include "libs/ie/session.h"
#include "libs/ie/tablestate.h"

#include "e2e_server.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using ietest::connect;
using ietest::count_of;
using ietest::has;
using ietest::joined;
using ietest::data_block;
using ietest::loader_header;
using ietest::Msg;
using ietest::Plain;
using ietest::Server;
using ietest::take_messages;

class Transfer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ietest::shared_server().ok()) << ietest::shared_server().process->error; }
};

// Walks one table and one missing name through the open modes. The cases build on each other: FIVE
// keeps its five rows until the DELETE case near the end, and the last case then finds it empty.
TEST_F(Transfer, TableStateByOpenMode)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    ASSERT_EQ(p.run({"create table FIVE (N INTEGER)", "insert into FIVE values (1), (2), (3), (4), (5)"}), "");
    // Handles keep a pointer to this block, so it is declared outside the loop that connects them.
    ImportParams may_create = {};
    may_create.create_table = 1;
    struct Case {
        const char *table;
        uint8_t mode;
        // create_text and a params block with create_table set are two separate ways to allow a
        // missing table; either one is enough for CREATE mode to succeed.
        uint8_t create_text;
        ImportParams *params;
        int16_t status;
        std::vector<Msg> messages;
        const char *sent; // a statement sent, or null for none at all
    };
    const Msg new_mode = {217, 4,
                          "Table five contains 5 rows but NEW mode was requested\nRemove the table rows or retry "
                          "with DELETE or APPEND mode as required"};
    const Msg missing = {216, 4, "Table no_such does not yet exist and cannot be created by IMPORT"};
    // An unset mode acts like CREATE and counts the rows. APPEND and SUBTRACT ask the server
    // nothing here. DELETE is refused for a missing table when creation is not allowed.
    const Case cases[] = {
        {"five", FOMODE_CREATE, 0, nullptr, -4, {new_mode}, "SELECT COUNT(*) FROM \"FIVE\""},
        {"five", FOMODE_UNSET, 0, nullptr, -4, {new_mode}, "SELECT COUNT(*) FROM \"FIVE\""},
        {"five", FOMODE_APPEND, 0, nullptr, 0, {}, nullptr},
        {"five", FOMODE_SUBTRACT, 0, nullptr, 0, {}, nullptr},
        {"no_such", FOMODE_CREATE, 0, nullptr, -4, {missing}, "SELECT COUNT(*) FROM \"NO_SUCH\""},
        {"no_such", FOMODE_CREATE, 1, nullptr, 0, {}, "SELECT COUNT(*) FROM \"NO_SUCH\""},
        {"no_such", FOMODE_CREATE, 0, &may_create, 0, {}, "SELECT COUNT(*) FROM \"NO_SUCH\""},
        {"no_such", FOMODE_DELETE, 0, nullptr, -4, {missing}, "DELETE FROM \"NO_SUCH\""},
        {"five", FOMODE_DELETE, 0, nullptr, 0, {}, "DELETE FROM \"FIVE\" ALL"},
        {"five", FOMODE_CREATE, 0, nullptr, 0, {}, "SELECT COUNT(*) FROM \"FIVE\""}, // emptied and committed
    };
    for (const Case &c : cases) {
        ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s, c.params);
        s.statements();
        // mode is a uint8_t, which a stream would print as a character; the cast makes the failure
        // text show its number.
        EXPECT_EQ(CheckTableState(h, c.table, c.mode, c.create_text), c.status) << c.table << " " << int(c.mode);
        EXPECT_EQ(take_messages(h), c.messages) << c.table << " " << int(c.mode);
        std::vector<std::string> sent = s.statements();
        if (c.sent)
            EXPECT_TRUE(has(sent, c.sent)) << c.sent << "\n" << joined(sent);
        else
            EXPECT_TRUE(sent.empty()) << joined(sent);
        ietest::close_handle(h);
    }
    EXPECT_EQ(p.query("select count(*) from FIVE"), "0");
    EXPECT_EQ(p.run({"drop table FIVE"}), "");
}

// The server of this test refuses DELETE with ALL, so CheckTableState has to fall back to a plain
// DELETE without leaving the refusal as a message.
TEST(TransferOlderServer, DeleteModeWithoutDeleteAll)
{
    Server s({"--no-delete-all"});
    ASSERT_TRUE(s.ok());
    Plain p(s);
    ASSERT_EQ(p.run({"create table OLDDEL (N INTEGER)", "insert into OLDDEL values (1), (2)"}), "");
    ImpExpHandle *h = connect(OP_IMP_LOAD, s);
    s.statements();
    EXPECT_EQ(CheckTableState(h, "olddel", FOMODE_DELETE, 0), IMPEXP_SUCCESS);
    EXPECT_TRUE(take_messages(h).empty());
    std::vector<std::string> sent = s.statements();
    EXPECT_TRUE(has(sent, "DELETE FROM \"OLDDEL\" ALL")) << joined(sent);
    // Compares whole lines, because has() would also find this text inside the statement ending in
    // ALL and could not show that the second one was sent.
    EXPECT_TRUE(std::find(sent.begin(), sent.end(), "DELETE FROM \"OLDDEL\"") != sent.end()) << joined(sent);
    EXPECT_EQ(p.query("select count(*) from OLDDEL"), "0");
    ietest::close_handle(h);
}

// Table names given by a job must end up as one quoted identifier. The log shows what was sent,
// and the row counts at the end show that only the intended table was touched.
TEST_F(Transfer, TableNamesReachTheServerOnlyAsIdentifiers)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    ASSERT_EQ(p.run({"create table \"o'k\"\"x\ny\" (N INTEGER)", "insert into \"o'k\"\"x\ny\" values (1)",
                     "create table KEEP (N INTEGER)", "insert into KEEP values (1)"}),
              "");
    ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s);
    s.statements();
    // The quoted name with its quote and line break, and a text that would
    // otherwise have been two statements.
    EXPECT_EQ(CheckTableState(h, "\"o'k\"\"x\ny\"", FOMODE_DELETE, 0), IMPEXP_SUCCESS);
    // The name ends at the first blank, and APPEND mode sends nothing, so KEEP must still have its
    // row afterwards.
    EXPECT_EQ(CheckTableState(h, "keep ALL; drop table keep", FOMODE_APPEND, 0), IMPEXP_SUCCESS);
    // Cut at the first blank, the name is "keep;". With its semicolon inside the quotes it is just
    // the name of a table that does not exist, which gives the error below.
    EXPECT_EQ(CheckTableState(h, "keep; drop table keep", FOMODE_CREATE, 0), IMPEXP_ERROR);
    std::vector<std::string> sent = s.statements();
    EXPECT_TRUE(has(sent, "DELETE FROM \"o'k\"\"x y\" ALL")) << joined(sent); // the log shows line breaks as blanks
    EXPECT_TRUE(has(sent, "SELECT COUNT(*) FROM \"KEEP;\"")) << joined(sent);
    EXPECT_FALSE(has(sent, "drop table")) << joined(sent);
    EXPECT_EQ(take_messages(h),
              (std::vector<Msg>{{216, 4, "Table keep; does not yet exist and cannot be created by IMPORT"}}));
    EXPECT_EQ(p.query("select count(*) from \"o'k\"\"x\ny\""), "0");
    EXPECT_EQ(p.query("select count(*) from KEEP"), "1");
    ietest::close_handle(h);
    EXPECT_EQ(p.run({"drop table \"o'k\"\"x\ny\"", "drop table KEEP"}), "");
}

// Follows a direct import from the choice of a temporary table through four chunks of the loader's
// stream to the final row count, with one bad record on the way.
TEST_F(Transfer, DirectImportIntoASubtractModeCopy)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    ASSERT_EQ(p.run({"create table SUBT (A INTEGER, B VARCHAR(5))"}), "");
    ImpExpHandle *h = connect(OP_IMP_LOAD, s);
    // A name this session has taken already is passed over.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
        h->stmt, (SQLCHAR *)"create temporary table oxa_ttminus1 for select * from SUBT on commit preserve rows",
        SQL_NTS)));
    // Closes what the setup statement may have left open, so that SetUpDirectImport can use the
    // same statement handle.
    SQLFreeStmt(h->stmt, SQL_CLOSE);
    s.statements();
    // The buffer and the indicator are handed over at setup and used with the statement's
    // parameter, so both have to outlive the import, not just the call.
    std::vector<char> buffer(8192);
    SQLLEN indicator = 0;
    char temp[TEMP_TABLE_NAME_SIZE] = "";
    ASSERT_EQ(SetUpDirectImport(h, "subt", buffer.data(), &indicator, 8192, FOMODE_SUBTRACT, temp), IMPEXP_SUCCESS);
    std::string name = temp;
    EXPECT_EQ(name.rfind("oxa_ttminus", 0), 0u) << name;
    // The first free-looking name is tried and fails because it was created above, and the next
    // try succeeds. Both create statements are in the log.
    EXPECT_NE(name, "oxa_ttminus1");
    std::vector<std::string> sent = s.statements();
    EXPECT_TRUE(has(sent, "create temporary table oxa_ttminus1 for select * from \"SUBT\" on commit preserve rows"))
        << joined(sent);
    EXPECT_TRUE(has(sent, "create temporary table " + name + " for select * from \"SUBT\"")) << joined(sent);
    EXPECT_TRUE(has(sent, "IMPORT :H INTO " + name)) << joined(sent); // the driver's marker

    // The loader's text stream in chunks: rows, progress and the record the
    // server rejected, which does not stop the import.
    int64_t rows = 0, bytes = -1, total = -1;
    RejectedRecordList rejected;
    RejectedListInit(&rejected);
    // The chunks hold a header, two good records, one bad and one good record, and a block without
    // records. "x" cannot be converted for the INTEGER column A, so "x,c" is rejected while "4,d"
    // behind it is still loaded.
    const struct {
        std::string chunk;
        int64_t rows; // the running total after it
    } chunks[] = {
        {loader_header(), 0},
        {data_block("1,a\n2,b\n"), 2},
        // An execution that rejected a record ends in an error, after which
        // the Driver Manager gives no row count: the running total is
        // unknown from then on, while the server's own count goes on.
        {data_block("x,c\n4,d\n"), -1},
        {data_block(""), -1},
    };
    for (const auto &c : chunks) {
        // A copy, because the call takes a pointer to writable data and the table of chunks is
        // const.
        std::string chunk = c.chunk;
        SQLLEN length = static_cast<SQLLEN>(chunk.size());
        EXPECT_EQ(DoDirectImportChunk(h, chunk.data(), static_cast<int32_t>(chunk.size()), &length, &rows, &bytes,
                                      &total, &rejected),
                  IMPEXP_SUCCESS);
        EXPECT_EQ(rows, c.rows);
    }
    // Two rows from the first data block and one from the second. This total is still known
    // although the running count in rows became -1.
    EXPECT_EQ(total, 3);
    EXPECT_GT(bytes, 0);
    ASSERT_EQ(rejected.count, 1);
    // Records are numbered from 1 across blocks: "1,a", "2,b", and then "x,c" as the third.
    EXPECT_EQ(rejected.records[0].record_number, 3);
    EXPECT_STREQ(rejected.records[0].text, "x,c");
    std::vector<Msg> got = take_messages(h);
    // The rejected record is the only thing reported; the create statement that failed on the name
    // in use left nothing behind.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].number, 360);
    RejectedListFree(&rejected);
    // Unbinds the import's parameters before the same statement handle runs an ordinary query.
    SQLFreeStmt(h->stmt, SQL_RESET_PARAMS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h->stmt, (SQLCHAR *)("select count(*) from " + name).c_str(), SQL_NTS)));
    SQLINTEGER count = -1;
    SQLBindCol(h->stmt, 1, SQL_C_SLONG, &count, 0, nullptr);
    SQLFetch(h->stmt);
    EXPECT_EQ(count, 3);
    DoCommit(h);

    // Without subtract mode the import goes into the table itself.
    s.statements();
    // Only the statement is checked and no data follows. The name is trimmed and cut at the blank
    // as elsewhere, and the target is the quoted table itself, not a temporary copy.
    EXPECT_EQ(SetUpDirectImport(h, " subt x", buffer.data(), &indicator, 8192, FOMODE_APPEND, temp), IMPEXP_SUCCESS);
    EXPECT_TRUE(has(s.statements(), "IMPORT :H INTO \"SUBT\""));
    ietest::close_handle(h);
    EXPECT_EQ(p.run({"drop table SUBT"}), "");
}

// Every block of an export until its end; the status that ended it.
int16_t fetch_all(ImpExpHandle *h, std::vector<std::string> *blocks)
{
    // The block starts empty and is passed to each call again, so the bytes are copied out before
    // the next one. The copy uses the length because the data is binary and may contain zero
    // bytes. IeFree runs once, after the status that ended the loop, whether that was the end of
    // the data or an error.
    ExportBlock block = {nullptr, 0, 0};
    int16_t status;
    while ((status = ExportNRBBlocks(h, &block)) == IMPEXP_SUCCESS)
        blocks->push_back(std::string(reinterpret_cast<char *>(block.data), static_cast<size_t>(block.length)));
    IeFree(block.data);
    return status;
}

TEST_F(Transfer, DirectExportOfATableAndOfAQuery)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    ASSERT_EQ(p.run({"create table EXPT (A INTEGER, B VARCHAR(10))", "insert into EXPT values (1, 'one'), (2, 'two')"}),
              "");
    ImpExpHandle *h = connect(OP_EXP_UNLOAD, s);
    // Static so that the sink's lambda, which has to be a plain function pointer, can reach it;
    // cleared because it would keep its lines if the test were repeated.
    static std::vector<std::string> trace;
    trace.clear();
    std::optional<log_sink_scope> tracing(
        std::in_place,
        log_sink{[](void *, int, const char *line) { trace.push_back(line); }, nullptr, log_style::lines});
    h->trace = TRACE_ALL;
    for (const char *text : {"expt", "select a from expt"}) {
        s.statements();
        ASSERT_EQ(SetUpDirectExport(h, text), IMPEXP_SUCCESS) << text;
        std::vector<std::string> blocks;
        EXPECT_EQ(fetch_all(h, &blocks), IMPEXP_NO_MORE_DATA);
        // At least the header block, which starts with "QV7 ", and one block of rows.
        ASSERT_GE(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].substr(0, 4), "QV7 ");
        std::vector<std::string> sent = s.statements();
        EXPECT_TRUE(has(sent, std::string("EXPORT FROM SELECT * FROM ") + text)) << joined(sent);
        // A blank in the text marks the query case: it is first tried as a table behind SELECT *
        // FROM and then sent as it stands.
        if (strchr(text, ' ')) {
            EXPECT_TRUE(has(sent, std::string("EXPORT FROM ") + text)) << joined(sent);
        }
        DoCommit(h);
    }
    tracing.reset();
    h->trace = 0;
    // Two exports of at least two blocks each give four successes or more. Each success must have
    // its own completion line, and each export ends exactly once.
    EXPECT_GE(count_of(trace, "SUCCESS at 0x"), 4);
    EXPECT_EQ(count_of(trace, "SUCCESS at 0x"), count_of(trace, "ExportNRBBlocks complete - bytes 0x"));
    EXPECT_EQ(count_of(trace, "NO MORE DATA - export complete"), 2);
    EXPECT_EQ(count_of(trace, "<SetUpDirectExport, Result 0"), 2);
    EXPECT_TRUE(take_messages(h).empty());
    EXPECT_EQ(SetUpDirectExport(h, "no_such"), IMPEXP_ERROR);
    std::vector<Msg> got = take_messages(h);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].text.rfind("SQL Error occurred during EXPORT from the server\n[S0002]", 0), 0u) << got[0].text;
    ietest::close_handle(h);
    EXPECT_EQ(p.run({"drop table EXPT"}), "");
}

TEST(TransferLargeBlocks, ABlockLargerThanTheFirstBufferIsReadWhole)
{
    // The server closes its blocks only once they pass 600000 bytes.
    Server s({"--export-row-bytes", "600000"});
    ASSERT_TRUE(s.ok());
    Plain p(s);
    ASSERT_EQ(p.run({"create table BIG (V VARCHAR(1000))"}), "");
    // 700 values of 996 characters make 697200 bytes, more than the 600000 at which this server
    // closes a block, so one block has to grow past the size of the first fetch buffer.
    std::string insert = "insert into BIG values ";
    for (int i = 0; i < 700; ++i)
        insert += std::string(i ? ", " : "") + "('" + std::string(996, static_cast<char>('a' + i % 26)) + "')";
    ASSERT_EQ(p.run({insert}), "");
    ImpExpHandle *h = connect(OP_EXP_UNLOAD, s);
    ASSERT_EQ(SetUpDirectExport(h, "big"), IMPEXP_SUCCESS);
    std::vector<std::string> blocks;
    int16_t status = fetch_all(h, &blocks);
    std::vector<Msg> got = take_messages(h);
    EXPECT_EQ(status, IMPEXP_NO_MORE_DATA);
    // gtest evaluates the streamed part only when the check fails, and then got has at least one
    // entry.
    EXPECT_TRUE(got.empty()) << got[0].text;
    size_t largest = 0, total = 0;
    for (const std::string &b : blocks) {
        largest = std::max(largest, b.size());
        total += b.size();
    }
    // The first check proves that an oversized block did occur, the second that no row data was
    // cut off while it was read.
    EXPECT_GT(largest, static_cast<size_t>(EXPORT_FETCH_BUFFER));
    EXPECT_GT(total, 700u * 996u);
    ietest::close_handle(h);
}

TEST_F(Transfer, AccessToAnExportSource)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    ASSERT_EQ(p.run({"create table ACC (A INTEGER)"}), "");
    ImpExpHandle *h = connect(OP_EXP_UNLOAD_CONV, s);
    ExportParams params = {};
    // ACC has no rows, so success depends on whether the source can be read and not on whether it
    // returns anything. The third text is in upper case to show that a query is recognised in
    // either case.
    for (const char *text : {"acc", "select a from acc", "SELECT A FROM ACC WHERE A > 1"}) {
        params.table_name = const_cast<char *>(text);
        EXPECT_EQ(TestSelectAccess(h, &params), IMPEXP_SUCCESS) << text;
        EXPECT_TRUE(take_messages(h).empty()) << text;
    }
    params.table_name = const_cast<char *>("no_such");
    EXPECT_EQ(TestSelectAccess(h, &params), IMPEXP_ERROR);
    std::vector<Msg> got = take_messages(h);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].text.rfind("SQL Error occurred during test for access to data source\n[S0002]", 0), 0u)
        << got[0].text;
    ietest::close_handle(h);
    EXPECT_EQ(p.run({"drop table ACC"}), "");
}

TEST_F(Transfer, TablesInMemory)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    // FULLT and PARTT are the names given to the shared server as having memory images; DISKT is
    // not among them.
    ASSERT_EQ(p.run({"create table FULLT (A INTEGER)", "create table PARTT (A INTEGER)", "create table DISKT (A INTEGER)"}),
              "");
    ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s);
    const struct {
        const char *table;
        const char *stored;
        int16_t status;
        int kind;
    } cases[] = {{"fullt", "FULLT", 0, 0}, {"work.partt", "PARTT", 0, 3}, {"DISKT", "DISKT", 0, 1}, {"no_such", "", -3, 1}};
    for (const auto &c : cases) {
        // 99 is none of the expected kinds, so the value has to be written in the failing case
        // too.
        uint8_t kind = 99;
        int32_t id = -1;
        EXPECT_EQ(TableInRAM(h, c.table, &kind, &id), c.status) << c.table;
        EXPECT_EQ(kind, c.kind) << c.table;
        if (c.status == 0) {
            EXPECT_EQ(std::to_string(id), p.query(std::string("select id from oxa_table where name = '") + c.stored + "'"))
                << c.table;
        }
    }
    EXPECT_TRUE(take_messages(h).empty());
    ietest::close_handle(h);
    EXPECT_EQ(p.run({"drop table FULLT", "drop table PARTT", "drop table DISKT"}), "");
}

} // namespace
