// The server session and the catalogue lookups of the import/export
// library against qvtestserver: connecting, the job, format, table and
// field lookups, and record layouts described from the catalogue and from
// a query.
#include "libs/clientutil/logsink.h"
#include "libs/ie/iecharsets.h"
#include "libs/ie/iequoting.h"
#include "libs/ie/layout.h"
#include "libs/ie/session.h"

#include "e2e_server.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

namespace {

using ietest::connect;
using ietest::count_of;
using ietest::has;
using ietest::joined;
using ietest::Msg;
using ietest::Plain;
using ietest::Server;
using ietest::take_messages;

// collect_trace appends here. The sink is a plain function with a context pointer that goes
// unused, so the lines need a place with static lifetime, and a test that reads them clears the
// vector first.
std::vector<std::string> g_trace;
void collect_trace(void *, int, const char *line) { g_trace.push_back(line); }

// These tests share one server, which shared_server() starts on first use and never deletes.
// Tables and log lines therefore outlive a test, so each test drops the tables it made and empties
// the log with statements() before it looks for its own statements.
class Session : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so a server that did not start
    // gives one clear message with its error text instead of a failure in each later call.
    void SetUp() override { ASSERT_TRUE(ietest::shared_server().ok()) << ietest::shared_server().process->error; }
};

// Makes one good and one refused login under the same trace sink, then searches the whole trace
// once, so that the password checks at the end cover both ways of passing credentials: separate
// arguments and a connection string.
TEST_F(Session, ConnectsAsTheLibraryConnectsAndKeepsThePasswordOutOfTheTrace)
{
    Server &s = ietest::shared_server();
    s.statements();
    g_trace.clear();
    // Held in an optional so that reset() can take the sink away before g_trace is read, while
    // both handles still do all their work, closing included, under it.
    std::optional<log_sink_scope> tracing(std::in_place, log_sink{collect_trace, nullptr, log_style::lines});
    ImpExpHandle *h = ietest::make_handle(OP_EXP_UNLOAD_CONV);
    h->trace = TRACE_ALL; // what a job's TRACE option sets
    h->allow_query_queueing = 1;
    // DoConnect is called directly, not through the connect() helper, because trace and
    // allow_query_queueing have to be set on the handle before the login for their effects to
    // show.
    ASSERT_EQ(DoConnect(h, nullptr, s.address().c_str(), "bob", "secret", 3, 0), IMPEXP_SUCCESS);
    EXPECT_TRUE(take_messages(h).empty());
    EXPECT_EQ(h->server_version, 70902);
    // 99 is neither the on nor the off value, so the check cannot pass if the attribute was never
    // written. Autocommit being off is why work done through a library handle needs DoCommit,
    // while Plain commits each statement itself.
    SQLUINTEGER autocommit = 99;
    SQLGetConnectAttr(h->dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr);
    EXPECT_EQ(autocommit, static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
    std::vector<std::string> sent = s.statements();
    EXPECT_TRUE(has(sent, "set current_session parameter queue_num to 0")) << joined(sent);
    EXPECT_TRUE(has(sent, "set current_session parameter queue_exports to 1")) << joined(sent);
    ietest::close_handle(h);

    // A refused login, through a connection string this time.
    h = ietest::make_handle(OP_IMP_CONV_LOAD);
    h->trace = TRACE_ALL;
    // The password is now in the PWD part of the string as well as in its own argument, so a trace
    // line that printed either one would be caught below.
    std::string bad = s.connection_string("bob", "wrong-pw");
    EXPECT_EQ(DoConnect(h, bad.c_str(), nullptr, "bob", "wrong-pw", 3, 0), IMPEXP_ERROR);
    std::vector<Msg> got = take_messages(h);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].number, 102);
    // rfind with position 0 matches only at the start, so this is a prefix test. The text after
    // the bracket comes from the driver and is left open.
    EXPECT_EQ(got[0].text.rfind("SQL Error occurred during Connect\n[", 0), 0u) << got[0].text;
    ietest::close_handle(h);
    tracing.reset();

    std::string trace = joined(g_trace);
    // The mask has eight asterisks although "secret" has six letters, so its width does not follow
    // the length of the password.
    EXPECT_NE(trace.find(">DoConnect " + s.address() + ", bob, ********"), std::string::npos) << trace;
    EXPECT_NE(trace.find("<DoConnect 0"), std::string::npos) << trace;
    EXPECT_NE(trace.find("<DoConnect -4"), std::string::npos) << trace;
    EXPECT_NE(trace.find("GetVersions: Svr: 70902"), std::string::npos) << trace;
    // These two searches run over every line collected from both logins, not just over the
    // DoConnect lines.
    EXPECT_EQ(trace.find("secret"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("wrong-pw"), std::string::npos) << trace;
}

TEST_F(Session, JobsAreLookedUpInTheJobTable)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    // The rows are picked for the cases below: OXA_FILE has no unique key, so 'twice' can occur
    // two times, 'orphan' names a format without a row, and the formats are spelled in mixed case
    // because the lookup compares them in upper case.
    ASSERT_EQ(p.run({"create table OXA_FILE (FILENAME CHAR(32), PATHNAME VARCHAR(256), FMT CHAR(32))",
                     "create table OXA_FILE_FORMAT (NAME CHAR(32) NOT NULL, TYPE INTEGER, CHARSET INTEGER, "
                     "ENDIAN INTEGER, UNIQUE(NAME))",
                     "insert into OXA_FILE_FORMAT values ('NRB', 1, 0, 0), ('CSV', 2, 0, 0), ('MYFMT', 0, 1, 0)",
                     "insert into OXA_FILE values ('daily', '/data/daily.csv', 'csv'), ('o''brien', '/data/ob.txt', "
                     "'myfmt'), ('twice', '/a', 'CSV'), ('twice', '/b', 'CSV'), ('orphan', '/x', 'nofmt'), ('dump', "
                     "'/d.nrb', 'NRB')"}),
              "");
    // direct_nrb is copied to the handle's nrb_file. With it set, a job whose format is not NRB is
    // refused, although its format and path have been found and returned by then.
    struct Case {
        const char *job;
        uint8_t direct_nrb;
        int16_t status;
        const char *format;
        const char *path;
        std::vector<Msg> messages;
    };
    // The %s is filled with the job name as the caller spelled it. An unknown job and a job with
    // an unknown format share this text, because the lookup joins both tables and gets no row in
    // either case.
    const char *missing = "No row exists in OXA_FILE with job name %s, or the OXA_FILE row refers to a format that "
                          "does not exist in OXA_FILE_FORMAT\nCould not determine the pathname of the data file";
    const Case cases[] = {
        {"DAILY", 0, 0, "CSV", "/data/daily.csv", {}},
        {"o'brien", 0, 0, "MYFMT", "/data/ob.txt", {}},
        {"twice", 0, -4, "CSV", "/a", {{206, 4, "Duplicate row exists in OXA_FILE with job name twice"}}},
        {"orphan", 0, -4, "", "", {{203, 4, FormatText(missing, "orphan")}}},
        {"nobody", 0, -4, "", "", {{203, 4, FormatText(missing, "nobody")}}},
        {"daily", 1, -4, "CSV", "/data/daily.csv", {{223, 4, "Format 'CSV' is not NRB, yet -b option was supplied"}}},
        {"dump", 1, 0, "NRB", "/d.nrb", {}},
    };
    s.statements();
    // Each case has a handle of its own, so neither nrb_file nor a message of one case can reach
    // the next.
    for (const Case &c : cases) {
        ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s);
        h->nrb_file = c.direct_nrb;
        // Both buffers start as "x", so the empty strings expected for 'orphan' and 'nobody' show
        // that GetJobDetails clears them when it finds no row. For 'twice' they hold the first
        // row, "CSV" and "/a", although the status is an error.
        char format[JOB_FORMAT_SIZE] = "x", path[JOB_PATH_SIZE] = "x";
        EXPECT_EQ(GetJobDetails(h, c.job, "", format, path), c.status) << c.job;
        EXPECT_STREQ(format, c.format) << c.job;
        EXPECT_STREQ(path, c.path) << c.job;
        EXPECT_EQ(take_messages(h), c.messages) << c.job;
        ietest::close_handle(h);
    }
    // The job name reaches the server as a literal, its quote doubled.
    std::vector<std::string> sent = s.statements();
    // The log was last emptied before the loop, so it holds the statements of all the cases; this
    // text can only come from the o'brien one.
    EXPECT_TRUE(has(sent, "SELECT Trim(Upper(FileName)), Trim(PathName), Trim(Upper(Fmt)), Type   FROM OXA_FILE a, "
                          "OXA_FILE_FORMAT b   WHERE UPPER(FileName) = upper('o''brien')   AND upper(a.FMT) = "
                          "upper(b.NAME)"))
        << joined(sent);

    // With a schema prefix the job tables of that schema are read.
    char *prefix = nullptr;
    // The prefix is allocated for the caller, who releases it with free. "work" turns into "WORK"
    // in double quotes followed by a dot, as the message below shows. WORK is also bob's default
    // schema, so the prefixed lookup reads the very tables created above.
    ASSERT_EQ(MakeSchemaPrefix("work", &prefix), 0);
    ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s);
    char format[JOB_FORMAT_SIZE], path[JOB_PATH_SIZE];
    EXPECT_EQ(GetJobDetails(h, "daily", prefix, format, path), IMPEXP_SUCCESS);
    EXPECT_STREQ(path, "/data/daily.csv");
    EXPECT_EQ(GetJobDetails(h, "nobody", prefix, format, path), IMPEXP_ERROR);
    std::vector<Msg> got = take_messages(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text.rfind("No row exists in \"WORK\".OXA_FILE with job name nobody", 0), 0u) << got[0].text;
    ietest::close_handle(h);
    free(prefix);
    EXPECT_EQ(p.run({"drop table OXA_FILE", "drop table OXA_FILE_FORMAT"}), "");
}

// Runs on a server of its own, since hiding a system table applies to the whole process and would
// disturb the tests on the shared one. The process ends with the Server object, so nothing has to
// be dropped.
TEST_F(Session, TheFormatTableIsCreatedOnFirstUse)
{
    // A server without the format table: the library makes its own.
    Server s({"--hide-system-table", "OXA_FILE_FORMAT"});
    ASSERT_TRUE(s.ok());
    ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s);
    RecordLayout *layout = NewRecordLayout(h);
    // 9 is not a value that any case expects, so the 0 checked below must have been written by
    // GetFormatDetails.
    uint8_t charset = 9;
    s.statements();
    EXPECT_EQ(GetFormatDetails(h, "nrb", "", layout, &charset, 0), IMPEXP_SUCCESS);
    EXPECT_EQ(layout->file_type, FILE_NRB);
    EXPECT_EQ(charset, 0);
    std::vector<std::string> sent = s.statements();
    EXPECT_TRUE(has(sent, "create table OXA_FILE_FORMAT(name char(32) not null, type integer, charset integer, endian "
                          "integer, unique(name))"))
        << joined(sent);
    // has() looks inside one log entry at a time, so finding both inserts in a single text means
    // that they were sent together as one statement.
    EXPECT_TRUE(has(sent, "insert into OXA_FILE_FORMAT values ('NRB', 1, 0, 0) insert into OXA_FILE_FORMAT values "
                          "('CSV', 2, 0, 0)"))
        << joined(sent);
    Plain p(s);
    EXPECT_EQ(p.query("select trim(name), type, charset from OXA_FILE_FORMAT order by name"), "CSV|2|0;NRB|1|0");

    // Removing the CSV row leaves a name that only the library knows, and LATIN has charset 1 so
    // that a charset read from the table can be told from the default 0.
    ASSERT_EQ(p.run({"delete from OXA_FILE_FORMAT where name = 'CSV'",
                     "insert into OXA_FILE_FORMAT values ('LATIN', 0, 1, 0)"}),
              "");
    struct Case {
        const char *name;
        uint8_t optimise;
        int16_t status;
        uint8_t type, charset;
        bool queried;
    };
    // The handle, the layout and charset are reused from case to case, so the order matters. Latin
    // leaves charset at 1, and the 0 expected for XYZ right after it shows that a failed lookup
    // resets the value instead of leaving the old one.
    const Case cases[] = {
        {"csv", 0, 0, FILE_CSV, 0, true}, // no row, but a name the library knows
        {"Latin", 0, 0, FILE_UDF, 1, true},
        {"XYZ", 0, -4, FILE_UDF, 0, true},
        {"CSV", 1, 0, FILE_CSV, 0, false}, // optimised: no query at all
    };
    for (const Case &c : cases) {
        // Emptying the log here makes the statements() call below return only what this case sent.
        // That call empties the log again.
        s.statements();
        EXPECT_EQ(GetFormatDetails(h, c.name, "", layout, &charset, c.optimise), c.status) << c.name;
        EXPECT_EQ(layout->file_type, c.type) << c.name;
        EXPECT_EQ(charset, c.charset) << c.name;
        EXPECT_EQ(!s.statements().empty(), c.queried) << c.name;
    }
    // Taken once for the whole life of the handle: creating the missing table and falling back to
    // the built-in CSV left no message, and only XYZ did.
    EXPECT_EQ(take_messages(h),
              (std::vector<Msg>{{204, 4, "No row exists in OXA_FILE_FORMAT with format name XYZ"}}));
    FreeRecordLayout(layout);
    ietest::close_handle(h);
}

// GetTableId only looks up, while GetTableIdCreate adds the error message and, when the job allows
// it, creation through the g_AutoCreateTable hook. The expected ids are read from the catalogue
// over the Plain connection, because the server assigns them.
TEST_F(Session, TableIdsByNameAndSchema)
{
    Server &s = ietest::shared_server();
    Plain sys(s, "sys", "sys");
    Plain p(s);
    // The schema is created by sys but authorised to bob, so that bob can create ORDERS in it and
    // own a table outside his default schema WORK.
    ASSERT_EQ(sys.run({"create schema SALES authorization bob"}), "");
    ASSERT_EQ(p.run({"create table SALES.ORDERS (N INTEGER)", "create table IDT (N INTEGER)"}), "");
    std::string orders = p.query("select t.id from oxa_table t, oxa_schema s where t.schema_id = s.id and s.name = "
                                 "'SALES' and t.name = 'ORDERS'");
    std::string idt = p.query("select id from oxa_table where name = 'IDT'");
    ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s);
    int32_t id = -1;
    // The blank in front is skipped, the name ends at the next blank so that "x" is ignored, and
    // the lower-case text finds the upper-case names in the catalogue.
    EXPECT_EQ(GetTableId(h, " sales.orders x", &id), IMPEXP_SUCCESS);
    EXPECT_EQ(std::to_string(id), orders);
    id = -1;
    EXPECT_EQ(GetTableId(h, "idt", &id), IMPEXP_SUCCESS);
    EXPECT_EQ(std::to_string(id), idt);
    id = -1;
    EXPECT_EQ(GetTableId(h, "sales.idt", &id), IMPEXP_NO_MORE_DATA); // not in that schema
    // id was set to -1 before the two failing lookups and is checked after both, so a table that
    // is not found leaves the caller's id untouched.
    EXPECT_EQ(GetTableId(h, "no_such", &id), IMPEXP_NO_MORE_DATA);
    EXPECT_EQ(id, -1);
    // A missing table is no error at this level: GetTableId gives IMPEXP_NO_MORE_DATA and no
    // message, and reporting is left to its caller.
    EXPECT_TRUE(take_messages(h).empty());

    // A known id needs no lookup; a missing table is refused unless the job
    // may create it, and then it is looked up again after its creation.
    s.statements();
    // The table named here does not exist, so success together with an empty log shows that an id
    // already known is accepted as it is, without asking the server. -1 is what stands for
    // unknown.
    int32_t known = 77;
    EXPECT_EQ(GetTableIdCreate(h, "no_such", &known), IMPEXP_SUCCESS);
    EXPECT_EQ(known, 77);
    EXPECT_TRUE(s.statements().empty());
    id = -1;
    // The message has to name the table alone: the leading blank and the word after the name are
    // cut off before it is written.
    EXPECT_EQ(GetTableIdCreate(h, " no_such rest", &id), IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{205, 4, "Table 'no_such' does not exist"}}));
    ietest::close_handle(h);

    // The handle keeps a pointer to params, not a copy, so params must live until close_handle
    // below.
    ImportParams params = {};
    params.create_table = 1;
    h = connect(OP_IMP_CONV_LOAD, s, &params);
    // The lambda is assigned to a function pointer and so cannot capture; a static counter is
    // visible inside it without a capture.
    static int created = 0;
    // The hook is global to the program. Its earlier value is put back at the end so that later
    // tests find what they started with.
    const AutoCreateTableFn sampled = g_AutoCreateTable;
    g_AutoCreateTable = [](ImpExpHandle *handle) -> int16_t {
        ++created;
        // The table is made on the handle's own statement. Autocommit is off there, so the commit
        // that follows is needed to make the table lasting and visible to the Plain connection
        // that reads its id.
        SQLExecDirect(handle->stmt, (SQLCHAR *)"create table MADE (N INTEGER)", SQL_NTS);
        return DoCommit(handle);
    };
    id = -1;
    EXPECT_EQ(GetTableIdCreate(h, "made", &id), IMPEXP_SUCCESS);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(std::to_string(id), p.query("select id from oxa_table where name = 'MADE'"));
    // With create_table set but no hook installed there is nothing to create the table with, so
    // the outcome is the same refusal as for a job that may not create it.
    g_AutoCreateTable = nullptr;
    id = -1;
    EXPECT_EQ(GetTableIdCreate(h, "not_made", &id), IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{205, 4, "Table 'not_made' does not exist"}}));
    g_AutoCreateTable = sampled;
    ietest::close_handle(h);
    EXPECT_EQ(p.run({"drop table SALES.ORDERS", "drop table IDT", "drop table MADE"}), "");
}

// A stored format: its field rows as (FNO, COL_NAME or null, TYPE, LENGTH).
std::string field_rows(const char *format, const std::vector<std::tuple<int, const char *, int, int>> &rows)
{
    // Builds one insert for all rows in the column order of kFieldTable, with TERMINATOR, NBYTE,
    // CHARSET and ENDIAN as 0. The row {2, nullptr, 1, 3} of UDF1 becomes ('UDF1', 2, NULL, 1, 0,
    // 3, 0, 0, 0). Names are pasted in without doubling quotes, so they must not contain one, and
    // the list must not be empty.
    std::string sql = "insert into OXA_FIELD values ";
    bool first = true;
    for (const auto &r : rows) {
        sql += std::string(first ? "" : ", ") + "('" + format + "', " + std::to_string(std::get<0>(r)) + ", " +
               (std::get<1>(r) ? "'" + std::string(std::get<1>(r)) + "'" : std::string("NULL")) + ", " +
               std::to_string(std::get<2>(r)) + ", 0, " + std::to_string(std::get<3>(r)) + ", 0, 0, 0)";
        first = false;
    }
    return sql;
}

// Used by two tests on the shared server; each creates the table and drops it at its end,
// otherwise the other one could not create it.
const char *kFieldTable = "create table OXA_FIELD (FMT CHAR(32), FNO SMALLINT, COL_NAME CHAR(128), TYPE SMALLINT, "
                          "TERMINATOR SMALLINT, LENGTH SMALLINT, NBYTE SMALLINT, CHARSET SMALLINT, ENDIAN SMALLINT)";

TEST_F(Session, FieldNumbersOfAFormatMustRunFromOne)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    // F123 is stored out of order to show that only the set of numbers counts, not the order of
    // the rows.
    ASSERT_EQ(p.run({kFieldTable, field_rows("F124", {{1, "A", 1, 3}, {2, "B", 1, 3}, {4, "C", 1, 3}}),
                     field_rows("F23", {{2, "A", 1, 3}, {3, "B", 1, 3}}),
                     field_rows("F123", {{3, "C", 1, 3}, {1, "A", 1, 3}, {2, "B", 1, 3}})}),
              "");
    struct Case {
        const char *format;
        int16_t status, count;
        std::vector<Msg> messages;
    };
    // The number of rows is compared with the highest and lowest field numbers. F124 has three
    // rows but a highest number of 4. F23 has two rows and a highest number of 3, which would not
    // fit either, yet the message is about its lowest number, 2, so that check comes first.
    const Case cases[] = {
        {"f123", 0, 3, {}},
        {"F124", -4, 0, {{215, 4, "The highest field number in format F124 is 4; it should be 3"}}},
        {"F23", -4, 0, {{214, 4, "The lowest field number in format F23 is 2; it should be 1"}}},
        {"NONE", -4, 0, {{213, 4, "Format NONE does not have any field definitions"}}},
    };
    ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s);
    for (const Case &c : cases) {
        // Starting from -1 shows that a refused format sets the count to 0 and does not leave it
        // alone.
        int16_t count = -1;
        EXPECT_EQ(GetFieldCount(h, c.format, "", &count), c.status) << c.format;
        EXPECT_EQ(count, c.count) << c.format;
        EXPECT_EQ(take_messages(h), c.messages) << c.format;
    }
    ietest::close_handle(h);
    EXPECT_EQ(p.run({"drop table OXA_FIELD"}), "");
}

// Writes the definitions in array order, each as field number, column number, name and type, with
// an "x" for an excluded one and a blank after it. "5:3:C:3 " is field 5 going to column 3, named
// C, of type 3; "2:0::0x " is field 2, which has no column and is skipped.
std::string names_of(const RecordLayout *layout)
{
    std::string out;
    for (int i = 0; i < layout->def_count; ++i) {
        const ConvDef &d = layout->defs[i];
        std::string name;
        AppendUtf16AsUtf8(name, d.Name);
        out += std::to_string(d.FieldNo) + ":" + std::to_string(d.ColNo) + ":" + name + ":" +
               std::to_string(d.ColType) + (d.Excluded ? "x" : "") + " ";
    }
    return out;
}

TEST_F(Session, ADelimitedImportDescribedFromTheCatalogue)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    ASSERT_EQ(p.run({"create table CSVT (A INTEGER NOT NULL, B VARCHAR(20), C DECIMAL(9,2), E CHAR(3) CHARACTER SET "
                     "QVTEST_EURO)"}),
              "");
    ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s);
    // The list goes to the handle and has to be there before BuildConvDefs, which adds a
    // definition for each skipped field: four columns and two skipped fields make the six
    // definitions below, and push column C from field 3 to field 5.
    ASSERT_EQ(ParseColumnList(h, "2,4"), IMPEXP_SUCCESS);
    RecordLayout *layout = NewRecordLayout(h);
    // The tests that describe a CSV layout set this; the fixed-width test leaves it unset, as its
    // format comes from stored rows.
    layout->optimise_setup = 1;
    // Fewer characters than loaded columns: the first column gets '.', the second ',', and the
    // last character then serves the third as well, which gives ".,," below.
    layout->decimal_points = strdup(".,");
    EXPECT_EQ(BuildConvDefs(h, layout, "CSV", "", "csvt", -1), IMPEXP_SUCCESS);
    EXPECT_TRUE(take_messages(h).empty());
    EXPECT_EQ(layout->file_type, FILE_CSV);
    EXPECT_EQ(layout->column_count, 4);
    ASSERT_EQ(layout->def_count, 6);
    EXPECT_EQ(names_of(layout), "1:1:A:4 2:0::0x 3:2:B:12 4:0::0x 5:3:C:3 6:4:E:1 ");
    // A set the server defines: its translation table was loaded.
    EXPECT_EQ(layout->defs[5].ColCharset, 3002);
    ASSERT_NE(layout->defs[5].Translation, nullptr);
    EXPECT_EQ(layout->defs[4].Translation, nullptr);
    std::string points, nullable;
    // Indexes 1 and 3 are the skipped fields, and 5 is column E, whose character set is checked
    // above. The loop thus covers A, B and C.
    for (int i : {0, 2, 4}) {
        points.push_back(layout->defs[i].DecimalPoint);
        nullable += std::to_string(layout->defs[i].Nullable);
        EXPECT_NE(layout->defs[i].ColData, nullptr);
        // The catalogue gives a character column its set and the others -1.
        EXPECT_EQ(layout->defs[i].ColCharset, i == 2 ? 1 : -1);
    }
    EXPECT_EQ(points, ".,,");
    // One digit for each of A, B and C: A is declared NOT NULL, the other two allow nulls.
    EXPECT_EQ(nullable, "011");
    EXPECT_EQ(layout->defs[4].ColPrec, 9);
    EXPECT_EQ(layout->defs[4].ColScale, 2);
    // bitmap 4, INTEGER 4, VARCHAR 8, DECIMAL(9) 4, CHAR(3) of one byte a character
    EXPECT_EQ(BinaryRowSize(layout), 23);
    FreeRecordLayout(layout);

    // A table that is not there; a CHAR column in a set without a fixed width.
    ASSERT_EQ(p.run({"create table U8T (V VARCHAR(4) CHARACTER SET UTF8, C CHAR(4) CHARACTER SET UTF8)"}), "");
    // Both columns of U8T use the same variable-width set, but the message names column 2, so the
    // VARCHAR in front of it is accepted and only the CHAR is refused.
    const struct {
        const char *table;
        Msg message;
    } refused[] = {
        {"no_such", {216, 4, "Table no_such does not yet exist and cannot be created by IMPORT"}},
        {"u8t", {399, 4, "Column 2 of table u8t is a CHAR column but has charset 1021, which is variable-width"}},
    };
    for (const auto &c : refused) {
        layout = NewRecordLayout(h);
        layout->optimise_setup = 1;
        EXPECT_EQ(BuildConvDefs(h, layout, "csv", "", c.table, -1), IMPEXP_ERROR) << c.table;
        EXPECT_EQ(take_messages(h), std::vector<Msg>{c.message}) << c.table;
        FreeRecordLayout(layout);
    }
    ietest::close_handle(h);
    EXPECT_EQ(p.run({"drop table CSVT", "drop table U8T"}), "");
}

TEST_F(Session, AFixedWidthFormatPairsItsFieldsWithTheColumns)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    // UDF1 is built to meet each case of the pairing: names in lower case and in another order
    // than the columns, two fields without a name, and no field at all for column Z.
    ASSERT_EQ(p.run({kFieldTable,
                     "create table OXA_FILE_FORMAT (NAME CHAR(32) NOT NULL, TYPE INTEGER, CHARSET INTEGER, "
                     "ENDIAN INTEGER, UNIQUE(NAME))",
                     "insert into OXA_FILE_FORMAT values ('UDF1', 0, 0, 0), ('F124', 0, 0, 0)",
                     field_rows("UDF1", {{1, "note", 1, 0}, {2, nullptr, 1, 3}, {3, "a", 1, 5}, {4, nullptr, 1, 2}}),
                     field_rows("F124", {{1, "A", 1, 3}, {2, "B", 1, 3}, {4, "C", 1, 3}}),
                     "create table UDFT (A INTEGER NOT NULL, NOTE VARCHAR(10), Z INTEGER)"}),
              "");
    ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s);
    RecordLayout *layout = NewRecordLayout(h);
    // A warning, not an error: the layout is complete and can be used, and the message tells which
    // column will get nulls.
    EXPECT_EQ(BuildConvDefs(h, layout, "udf1", "", "udft", -1), IMPEXP_WARNING);
    EXPECT_EQ(take_messages(h),
              (std::vector<Msg>{{220, 2, "Column 3 (Z) has no OXA_FIELD entry; NULLs will be loaded"}}));
    EXPECT_EQ(layout->file_type, FILE_UDF);
    EXPECT_EQ(layout->field_count, 4);
    // Named fields join their columns; unnamed ones follow the columns, each
    // with a definition of its own.
    EXPECT_EQ(names_of(layout), "3:1:A:4 1:2:NOTE:12 0:3:Z:4 2:0::0 4:0::0 ");
    EXPECT_EQ(layout->defs[1].FieldType, 50); // character of length 0: terminated
    EXPECT_EQ(layout->defs[0].FieldLen, 5);
    // by_field gives the definitions in file order, field n at index n - 1, whereas defs is in
    // column order: by_field[0] is NOTE, the second entry of defs.
    ASSERT_NE(layout->by_field, nullptr);
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(layout->by_field[f]->FieldNo, f + 1);
    EXPECT_NE(layout->defs[0].ToColumn, nullptr); // its conversion was chosen
    // The stored lengths are 0, 3, 5 and 2. The first field is terminated and varies in length, so
    // the result is 0 and not the sum 10.
    EXPECT_EQ(FixedRecSize(h, layout), 0);
    FreeRecordLayout(layout);

    layout = NewRecordLayout(h);
    // The numbering check stops the build before fields and columns are paired, so its message is
    // the only one.
    EXPECT_EQ(BuildConvDefs(h, layout, "F124", "", "udft", -1), IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h),
              (std::vector<Msg>{{215, 4, "The highest field number in format F124 is 4; it should be 3"}}));
    FreeRecordLayout(layout);
    ietest::close_handle(h);
    EXPECT_EQ(p.run({"drop table OXA_FIELD", "drop table OXA_FILE_FORMAT", "drop table UDFT"}), "");
}

TEST_F(Session, AnExportDescribesItsTableOrQuery)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    ASSERT_EQ(p.run({"create table QT (A INTEGER, B VARCHAR(12), D DATE, T TIMESTAMP)"}), "");
    // A text is first tried as a table name behind "select * from", and prepared as it stands if
    // that fails. Both attempts reach the log for the query, but the failed first one must leave
    // no message on the handle.
    const struct {
        const char *text;
        std::vector<std::string> prepared;
        // Fields are numbered in the order of the result, so the query that selects b first has B
        // as field 1. The date and timestamp types 9 and 11 are the ODBC 2 codes; an ODBC 3
        // session would report 91 and 93.
        const char *names;
    } cases[] = {
        {"qt", {"select * from qt"}, "1:1:A:4 2:2:B:12 3:3:D:9 4:4:T:11 "},
        {"select b, a from qt",
         {"select * from select b, a from qt", "select b, a from qt"},
         "1:1:B:12 2:2:A:4 "},
    };
    ImpExpHandle *h = connect(OP_EXP_UNLOAD_CONV, s);
    for (const auto &c : cases) {
        RecordLayout *layout = NewRecordLayout(h);
        layout->optimise_setup = 1;
        s.statements();
        EXPECT_EQ(BuildConvDefs(h, layout, "csv", "", c.text, -1), IMPEXP_SUCCESS) << c.text;
        std::vector<std::string> sent = s.statements();
        for (const std::string &text : c.prepared)
            EXPECT_TRUE(has(sent, text)) << text << "\n" << joined(sent);
        EXPECT_EQ(names_of(layout), c.names);
        EXPECT_TRUE(take_messages(h).empty());
        FreeRecordLayout(layout);
    }
    RecordLayout *layout = NewRecordLayout(h);
    layout->optimise_setup = 1;
    EXPECT_EQ(BuildConvDefs(h, layout, "csv", "", "no_such", -1), IMPEXP_ERROR);
    std::vector<Msg> got = take_messages(h);
    // Stops the test here if there is no message, since the next check reads the first one.
    ASSERT_FALSE(got.empty());
    // An ODBC 2 session: the SQLSTATE of a missing table is S0002.
    EXPECT_EQ(got[0].text.rfind("SQL Error occurred during prepare query\n[S0002]: CI3013", 0), 0u) << got[0].text;
    FreeRecordLayout(layout);
    ietest::close_handle(h);
    EXPECT_EQ(p.run({"drop table QT"}), "");
}

// Checks the fallback for a catalogue without the CHARSET column, on a server of its own because
// the column is hidden for the whole process.
TEST(SessionOlderServer, ColumnsWithoutCharacterSets)
{
    Server s({"--hide-system-column", "OXA_COLUMN.CHARSET"});
    ASSERT_TRUE(s.ok());
    Plain p(s);
    ASSERT_EQ(p.run({"create table OLDT (A INTEGER, V VARCHAR(8) CHARACTER SET UCS2)"}), "");
    ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s);
    RecordLayout *layout = NewRecordLayout(h);
    layout->optimise_setup = 1;
    s.statements();
    EXPECT_EQ(BuildConvDefs(h, layout, "CSV", "", "oldt", -1), IMPEXP_SUCCESS);
    EXPECT_TRUE(take_messages(h).empty());
    std::vector<std::string> sent = s.statements();
    // The lookup with c.charset is sent once and fails, and is then repeated once with a constant
    // 0 in its place. That is why the UCS2 column ends up with character set 0, and why no message
    // of the failed attempt may remain.
    EXPECT_EQ(count_of(sent, "c.nulls, c.charset from"), 1) << joined(sent);
    EXPECT_EQ(count_of(sent, "c.nulls, 0 from"), 1) << joined(sent);
    EXPECT_EQ(names_of(layout), "1:1:A:4 2:2:V:12 ");
    EXPECT_EQ(layout->defs[1].ColCharset, 0);
    FreeRecordLayout(layout);
    ietest::close_handle(h);
}

} // namespace
