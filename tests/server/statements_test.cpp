// Statements, cursors, types, errors, transactions and cancel of qvtestserver.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "server/testserver_process.h"
#include "server/wire_client.h"
#include "support/scratch_folder.h"

using namespace qvts;

namespace {

// Runs the server as a process of its own and speaks its binary protocol over a socket.
// StatementsTest starts a fresh server before each test; Conn logs a session in, sends a request
// and reads its reply, which is then parsed by reply_rows or compared octet by octet as hex.
// Replies arrive in the order of the requests, so a test that sends without reading must fetch
// that reply later. FaultTest starts no server by itself, because its tests choose options that
// make the server fail or log.
std::string hx(const std::string &s)
{
    return hex_string(s);
}

// Packs five characters into six bits each, as exceptions carry them. For 42S02: 4<<24, 2<<18,
// 'S'-'0' = 35 so 35<<12, then 0 and 2, together 0x040A3002.
int32_t state(const char *s)
{
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i)
        v |= static_cast<uint32_t>((s[i] - '0') & 63) << (24 - 6 * i);
    return static_cast<int32_t>(v);
}

// Parameter description: one SEQUENCE of per-parameter SEQUENCEs of a type element.
std::string pdesc(uint32_t tag, const std::vector<std::array<int, 3>> &types)
{
    BerWriter w;
    w.open_ctx(tag);
    w.open_seq();
    for (const auto &t : types) {
        w.open_seq();
        w.open_ctx(static_cast<uint32_t>(t[0]));
        w.univ_int(t[1]);
        w.univ_int(t[2]);
        w.close();
        w.close();
    }
    w.close();
    w.close();
    return w.out;
}

// Parameter rows: per row a SEQUENCE of per-parameter SEQUENCEs of one value element.
std::string prows(uint32_t tag, const std::vector<std::vector<std::string>> &rows)
{
    BerWriter w;
    w.open_ctx(tag);
    for (const auto &r : rows) {
        w.open_seq();
        for (const std::string &v : r) {
            w.open_seq();
            // The value is already encoded by vint, vtext, vdouble or vnull, so it goes in
            // unchanged.
            w.raw(v);
            w.close();
        }
        w.close();
    }
    w.close();
    return w.out;
}

// The tag picks the form: 1 for NUMERIC, 2 for DECIMAL and BIGINT, 3 for INTEGER. Decimals travel
// without their point, so 1234 for a NUMERIC(8,2) means 12.34.
std::string vint(uint32_t tag, int64_t v)
{
    BerWriter w;
    w.ctx_int(tag, v);
    return w.out;
}
std::string vtext(const std::string &s)
{
    BerWriter w;
    w.ctx_octets(0, s);
    return w.out;
}
std::string vdouble(double d)
{
    BerWriter w;
    w.ctx_double(7, d);
    return w.out;
}
// Context tag 30 with one octet; it replaces the value whatever the parameter's type, and result
// rows carry NULL the same way.
const std::string vnull = wire("9E 01 01");

struct Conn {
    WireClient c;
    bool ok = false;
    Conn(TestServerProcess &p, const std::string &user = "sys", const std::string &pw = "pw")
    {
        // True only when both the connection and the login worked; tests check it before they use
        // the session.
        ok = c.connect_to(p.host, p.port) && !login(c, user, pw).empty();
    }
    // Sends and waits, so it blocks until the statement is done. Where a statement must still be
    // running while the test acts, the test sends through c and reads later.
    std::string run(const std::string &text, const std::string &desc = "", const std::string &rows = "")
    {
        c.send(execute_request(1, text, desc, rows));
        return c.read_reply();
    }
    ReplyRows rows(const std::string &text) { return reply_rows(run(text)); }
    std::string req(const std::string &octets)
    {
        c.send(octets);
        return c.read_reply();
    }
    // Reads nothing, as an accepted begin has no reply. A refused one does answer, and that reply
    // must be read before the next request's.
    void begin() { c.send(wire("A0 80 02 01 00 02 01 01 82 00 00 00")); }
    std::string commit() { return req(wire("A0 80 02 01 00 02 01 00 83 00 00 00")); }
    std::string rollback() { return req(wire("A0 80 02 01 00 02 01 00 84 00 00 00")); }
};

struct StatementsTest : ::testing::Test {
    std::unique_ptr<TestServerProcess> server;
    // May be called again in a test, which replaces the server with one that has other options.
    // The password added here is the one Conn uses for sys by default.
    void start(std::vector<std::string> args = {})
    {
        args.insert(args.end(), {"--sys-password", "pw"});
        server = std::make_unique<TestServerProcess>(args);
        ASSERT_TRUE(server->ok()) << server->error;
    }
    void SetUp() override { start(); }
};

// Polls, for up to a minute, until the sessions table shows that session
// running a statement.
bool session_runs(Conn &admin, int session)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The server numbers sessions in the order they connect, so tests can name a session by its
    // place among their Conn objects.
    const std::string sql =
        "SELECT COMMAND_RUNNING FROM SYS.OXA_CURSESSIONS WHERE SESSION=" + std::to_string(session) + " AT NOW";
    while (std::chrono::steady_clock::now() < until) {
        ReplyRows r = admin.rows(sql);
        // The row may be missing or say 0 for a while, because the request is still on its way to
        // the server; both just mean another try.
        if (!r.rows.empty() && !r.rows[0].empty() && r.rows[0][0] == "1")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Declares a cursor over query, opens it and fetches everything.
ReplyRows cursor_rows(Conn &s, const std::string &query, const std::string &params = "")
{
    ReplyRows desc = reply_rows(s.run("DECLARE CX CURSOR FOR " + query + " FOR READ ONLY"));
    s.req(execute_two_part_request(1, "OPEN ", "CX", params));
    // Handle 8 is bound to the FETCH here and given up again below, so the function can be called
    // repeatedly on one session.
    s.req(define_request(1, 8, "FETCH ", "CX"));
    // Asks once for at most 1000 rows, which is the limit for queries read this way.
    ReplyRows r = reply_rows(s.req(invoke_request(1, 8, 1000)));
    s.run("CLOSE CX");
    s.req(wire("A0 80 02 01 00 02 01 01 AC 80 A0 80 02 01 08 00 00 00 00 00 00"));
    s.run("UNDECLARE CURSOR CX");
    // The columns are described in the reply to DECLARE, the values in the reply to FETCH; the
    // caller gets both in one result.
    r.column_names = desc.column_names;
    r.column_tags = desc.column_tags;
    r.column_ab = desc.column_ab;
    // Errors of the DECLARE go first, so a query that does not compile shows up even though the
    // later steps fail as well.
    r.exceptions.insert(r.exceptions.begin(), desc.exceptions.begin(), desc.exceptions.end());
    return r;
}

TEST_F(StatementsTest, TypesAreDescribedAndEncodedAsTheClientsReadThem)
{
    Conn s(*server);
    ASSERT_TRUE(s.ok);
    s.run("CREATE TABLE TY (C CHAR(5), V VARCHAR(10), N NUMERIC(9,2), D DECIMAL(10,3), B BIGINT, I INTEGER, "
          "S SMALLINT, T TINYINT, F FLOAT, R REAL, DP DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP(3), "
          "IV INTERVAL DAY TO SECOND, BI VARBINARY(8))");
    ReplyRows ins = reply_rows(
        s.run("INSERT INTO TY VALUES ('ab', 'xyz', 12.5, -1.25, 9000000000, 7, -3, 5, 1.5, 2.5, 0.25, "
              "DATE'2024-02-29', TIME'13:14:15', TIMESTAMP'2024-02-29 13:14:15.123456', '1 02:03:04', X'0102')"));
    // A statement without rows reports its count as an exception entry whose text is the number.
    ASSERT_EQ(ins.exceptions.size(), 1u);
    EXPECT_EQ(ins.exceptions[0].second, "1");
    // The octets of a fetch, kept as hex to check how values are tagged, which the parsed rows no
    // longer show. For instance 82 02 FB 1E is -1250 in two's complement.
    std::string raw;
    {
        s.run("DECLARE CT CURSOR FOR SELECT * FROM TY FOR READ ONLY");
        s.run("OPEN CT");
        s.req(define_request(1, 12, "FETCH ", "CT"));
        raw = hx(s.req(invoke_request(1, 12, 10)));
    }
    ReplyRows r = cursor_rows(s, "SELECT * FROM TY");
    // CHAR and VARCHAR share tag 5, DECIMAL and BIGINT share 7, SMALLINT and TINYINT share 9. The
    // number pairs below are what tells them apart.
    std::vector<int> tags = {5, 5, 6, 7, 7, 8, 9, 9, 10, 11, 12, 13, 14, 15, 18, 19};
    EXPECT_EQ(r.column_tags, tags);
    // The first number is a length, precision or width, the second a scale, a number of decimals
    // or, for texts, 1 when the length is fixed. TIMESTAMP(3) has 19 + 1 + 3 = 23, REAL has 23 and
    // 8, and DAY TO SECOND keeps 15 in its high octet.
    std::vector<std::pair<int64_t, int64_t>> ab = {{5, 1}, {10, 0}, {9, 2},         {10, 3}, {19, 0},  {10, 0},
                                                   {5, 0}, {3, 0},  {52, 11},       {23, 8}, {52, 11}, {10, 0},
                                                   {8, 0}, {23, 3}, {(15 << 8), 0}, {8, 0}};
    EXPECT_EQ(r.column_ab, ab);
    ASSERT_EQ(r.rows.size(), 1u);
    // Values come back in the form of their column: 'ab' is padded to five, 12.5 with scale 2
    // reads 1250, -1.25 with scale 3 reads -1250, and the timestamp is cut to three decimals.
    std::vector<std::string> want = {"ab   ",        "xyz",
                                     "1250",         "-1250",
                                     "9000000000",   "7",
                                     "-3",           "5",
                                     "1.5",          "2.5",
                                     "0.25",         "2024-02-29",
                                     "13:14:15",     "2024-02-29 13:14:15.123",
                                     "  1 02:03:04", std::string("\x01\x02", 2)};
    EXPECT_EQ(r.rows[0], want);
    // Value element tags: [0] texts, [1] NUMERIC, [2] DECIMAL/BIGINT, [3] INTEGER, [4] SMALLINT, [5]-[7] doubles, [8] binary.
    for (const char *piece : {"80 05 61 62 20 20 20", "81 02 04 E2", "82 02 FB 1E", "82 05 02 18 71 1A 00", "83 01 07",
                              "84 01 FD", "84 01 05", "85 08", "86 08", "87 08", "88 02 01 02"})
        EXPECT_NE(raw.find(piece), std::string::npos) << piece;
}

TEST_F(StatementsTest, AddedColumnsAndViewsKeepTheirTypes)
{
    Conn s(*server);
    ASSERT_TRUE(s.ok);
    s.run("CREATE TABLE AC (A INTEGER)");
    EXPECT_TRUE(reply_rows(s.run("ALTER TABLE AC ADD COLUMN TS TIMESTAMP(2) WITH TIME ZONE")).exceptions.empty());
    s.run("INSERT INTO AC VALUES (1, '2024-05-06 07:08:09.5+02:00')");
    s.run("CREATE VIEW ACV AS SELECT TS, A FROM AC");
    // The view lists the columns in another order than the table, so the expected tags 17 and 8
    // show that each type follows its column through the view.
    ReplyRows r = reply_rows(s.run("SELECT * FROM ACV"));
    EXPECT_EQ(r.column_tags, (std::vector<int>{17, 8}));
    ASSERT_EQ(r.rows.size(), 1u);
    // The fraction .5 is filled up to the two decimals of TIMESTAMP(2).
    EXPECT_EQ(r.rows[0][0], "2024-05-06 07:08:09.50+02:00");
}

TEST_F(StatementsTest, MultiStatementTexts)
{
    Conn s(*server);
    ASSERT_TRUE(s.ok);
    // The semicolon inside 'a;b' must not split the text.
    ReplyRows r = reply_rows(s.run("CREATE TABLE MS (A SMALLINT, B VARCHAR(3)); INSERT INTO MS VALUES (1, 'a;b'); "
                                   "INSERT INTO MS VALUES (2, 'c');"));
    // Three statements, one entry: the reply carries the count of the last one.
    ASSERT_EQ(r.exceptions.size(), 1u);
    EXPECT_EQ(r.exceptions[0].second, "1");
    EXPECT_EQ(reply_rows(s.run("SELECT A FROM MS")).column_tags, std::vector<int>{9});
    ReplyRows bad = reply_rows(
        s.run("INSERT INTO MS VALUES (3, 'd'); INSERT INTO NOPE VALUES (0); INSERT INTO MS VALUES (4, 'e')"));
    // The text stops at its failing statement. Row 3 was inserted before it and stays, row 4 is
    // never tried, hence the count of 3 below.
    ASSERT_EQ(bad.exceptions.size(), 1u);
    EXPECT_EQ(bad.exceptions[0].first, state("42S02"));
    EXPECT_EQ(reply_rows(s.run("SELECT COUNT(*) FROM SYS.MS")).rows[0][0], "3");
    EXPECT_EQ(reply_rows(s.run("SELECT \"SYS\".\"MS\".A FROM \"SYS\".\"MS\" WHERE A = 1")).rows.size(), 1u);
}

TEST_F(StatementsTest, NullsAndExpressionColumns)
{
    Conn s(*server);
    ASSERT_TRUE(s.ok);
    s.run("CREATE TABLE NU (A INTEGER, B VARCHAR(4))");
    s.run("INSERT INTO NU VALUES (NULL, NULL)");
    std::string raw = hx(s.run("SELECT A, B, COUNT(*) AS N, 'x' || 'y' FROM NU"));
    // Each value has its own SEQUENCE: two NULLs as 9E 01 01, then the count 1 as 83 01 01.
    EXPECT_NE(raw.find("30 80 9E 01 01 00 00 30 80 9E 01 01 00 00 30 80 83 01 01 00 00"), std::string::npos) << raw;
    ReplyRows r = reply_rows(s.run("SELECT A, B, COUNT(*) AS N, 'x' || 'y' FROM NU"));
    // A column without a name is labelled with its expression as it was written.
    EXPECT_EQ(r.column_names, (std::vector<std::string>{"A", "B", "N", "'x' || 'y'"}));
    EXPECT_EQ(r.column_tags, (std::vector<int>{8, 5, 8, 5}));
    // An expression whose first value is NULL takes its type from a later row.
    s.run("INSERT INTO NU VALUES (5, 'x')");
    // NULLS FIRST makes the NULL row come first on purpose; tag 8 can then only come from the
    // second row, where 5 * 2 is 10.
    ReplyRows later = reply_rows(s.run("SELECT A * 2 FROM NU ORDER BY A NULLS FIRST"));
    EXPECT_EQ(later.column_tags, std::vector<int>{8});
    EXPECT_EQ(later.rows, (std::vector<std::vector<std::string>>{{"NULL"}, {"10"}}));
}

TEST_F(StatementsTest, VersionQueryIsAPlainQueryWithRowsAndEndOfData)
{
    Conn s(*server);
    ASSERT_TRUE(s.ok);
    std::string r = hx(s.run("SELECT Version FROM SYS.OXA_System"));
    // The whole reply is compared, so a change in any part shows. 83 03 01 14 F6 is the version as
    // the integer 70902, and the closing 81 01 64 is code 100, the end of data.
    EXPECT_EQ(r,
              hx(wire("A1 80 02 01 00 A9 80 A1 80 30 80 30 80 81 07 \"VERSION\" A8 80 02 01 0A 02 01 00 00 00 00 00 "
                      "00 00 00 00 A2 80 30 80 A1 80 30 80 30 80 83 03 01 14 F6 00 00 00 00 00 00 A0 80 30 80 81 01 64 "
                      "00 00 00 00 00 00 00 00 00 00 00 00")));
}

TEST_F(StatementsTest, ErrorsCarrySqlstateAndServerText)
{
    Conn s(*server);
    ASSERT_TRUE(s.ok);
    struct Case {
        const char *sql;
        const char *state;
        const char *text;
    } cases[] = {
        // Offsets count from 1 in the statement as the client wrote it (the
        // query of a cursor), a "--" comment as its line feed, "/* */" as nothing.
        {"SELECT * FROM NOPE", "42S02",
         "CI3013,\"SYS\",\"NOPE\",,,,,\"CI3013: Table SYS.NOPE does not exist, offset 15\""},
        {"DECLARE Q CURSOR FOR SELECT * FROM sys.NOPE FOR READ ONLY", "42S02",
         "CI3013,\"SYS\",\"NOPE\",,,,,\"CI3013: Table SYS.NOPE does not exist, offset 15\""},
        {"SELEC 1", "42000", "CI2012,\"SELEC\",,1"},
        {"-- first\nSELECT 1 /* two */ FRM X", "42000", "CI2012,\"X\",,16"},
        {"SELECT X FROM U1", "42S22", "SQ0001,,,,,,,\"no such column: X, offset 8\""},
        {"CREATE TABLE BAD (A WIBBLE)", "42000", "CI2012,\"WIBBLE\",,"},
    };
    // Must exist before the loop, since one case expects an unknown column and not an unknown
    // table.
    s.run("CREATE TABLE U1 (A INTEGER PRIMARY KEY)");
    // The fourth case traced: the comment counts as one line feed, SELECT takes 2 to 7, the 1 is
    // at 9, the two blanks around the dropped comment are 10 and 11, FRM takes 12 to 14 and X is
    // at 16.
    for (const Case &k : cases) {
        ReplyRows r = reply_rows(s.run(k.sql));
        ASSERT_EQ(r.exceptions.size(), 1u) << k.sql;
        EXPECT_EQ(r.exceptions[0].first, state(k.state)) << k.sql;
        // Only the start of the text is compared, as some cases leave its end open.
        EXPECT_EQ(r.exceptions[0].second.rfind(k.text, 0), 0u) << k.sql << " -> " << r.exceptions[0].second;
    }
    s.run("CREATE TABLE LEN (C CHAR(2), V VARCHAR(3), B VARBINARY(2))");
    for (const char *sql : {"INSERT INTO LEN (C) VALUES ('abc')", "INSERT INTO LEN (V) VALUES ('abcd')",
                            "INSERT INTO LEN (B) VALUES (X'010203')"}) {
        ReplyRows r = reply_rows(s.run(sql));
        ASSERT_EQ(r.exceptions.size(), 1u) << sql;
        // One value too long for each of CHAR, VARCHAR and VARBINARY: none is cut to fit.
        EXPECT_EQ(r.exceptions[0].first, state("22001")) << sql;
    }
    // Two accented letters are four octets, yet they fit CHAR(2): the length counts characters.
    EXPECT_EQ(reply_rows(s.run("INSERT INTO LEN VALUES ('\xC3\xA9\xC3\xA9', 'abc', X'0102')")).exceptions[0].second,
              "1");
    s.run("INSERT INTO U1 VALUES (1)");
    ReplyRows dup = reply_rows(s.run("INSERT INTO U1 VALUES (1)"));
    ASSERT_EQ(dup.exceptions.size(), 1u);
    EXPECT_EQ(dup.exceptions[0].first, state("23000"));
    EXPECT_NE(dup.exceptions[0].second.find(",,,,,,,\"UNIQUE constraint failed"), std::string::npos)
        << dup.exceptions[0].second;
}

TEST_F(StatementsTest, ParameterRowsAndDefinedStatements)
{
    Conn s(*server);
    ASSERT_TRUE(s.ok);
    s.run("CREATE TABLE P (I INTEGER, N NUMERIC(8,2), T VARCHAR(20), D DATE, F DOUBLE PRECISION, B BIGINT)");
    // One entry per marker, in the order of the markers: INTEGER, NUMERIC(8,2), VARCHAR, DATE,
    // DOUBLE and BIGINT.
    std::string desc = pdesc(2, {{8, 32, 0}, {6, 8, 2}, {5, 0, 0}, {13, 10, 0}, {12, 52, 11}, {7, 19, 0}});
    std::string rows =
        prows(5, {{vint(3, 1), vint(1, 1234), vtext("one"), vtext("2024-01-31"), vdouble(1.5), vint(2, 9000000000LL)},
                  {vint(3, 2), vnull, vtext("two"), vnull, vnull, vnull}});
    ReplyRows ins = reply_rows(s.run("INSERT INTO P VALUES (:H, :H, :H, :H, :H, :H)", desc, rows));
    ASSERT_EQ(ins.exceptions.size(), 1u);
    EXPECT_EQ(ins.exceptions[0].first, 0);
    // One statement with two parameter rows reports their sum.
    EXPECT_EQ(ins.exceptions[0].second, "2");
    ReplyRows r = cursor_rows(s, "SELECT I, N, T, D, F, B FROM P ORDER BY I");
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0], (std::vector<std::string>{"1", "1234", "one", "2024-01-31", "1.5", "9000000000"}));
    // The NULLs were sent for a decimal, a date, a double and a BIGINT alike, so NULL fits
    // whatever the description says.
    EXPECT_EQ(r.rows[1], (std::vector<std::string>{"2", "NULL", "two", "NULL", "NULL", "NULL"}));

    // A defined statement, invoked with values, then dropped.
    EXPECT_EQ(
        hx(s.req(define_request(1, 5, "UPDATE P SET T = :H WHERE I = :H", "", pdesc(3, {{5, 20, 0}, {8, 32, 0}})))),
        hx(wire("A1 80 02 01 00 AA 80 00 00 00 00")));
    std::string upd = prows(2, {{vtext("z"), vint(3, 2)}});
    EXPECT_EQ(reply_rows(s.req(invoke_request(1, 5, 0, upd))).exceptions[0].second, "1");
    // Drops handle 5. The same request again further down is answered with an error, because the
    // handle is gone.
    EXPECT_EQ(hx(s.req(wire("A0 80 02 01 00 02 01 01 AC 80 A0 80 02 01 05 00 00 00 00 00 00"))),
              hx(wire("A1 80 02 01 00 AC 80 00 00 00 00")));
    // Unknown handles: kind 2.
    EXPECT_EQ(hx(s.req(invoke_request(1, 5))), hx(wire("A2 80 02 01 00 AB 80 82 00 00 00 00 00")));
    EXPECT_EQ(hx(s.req(wire("A0 80 02 01 00 02 01 01 AC 80 A0 80 02 01 05 00 00 00 00 00 00"))),
              hx(wire("A2 80 02 01 00 AC 80 82 00 00 00 00 00")));
    // A compile error shows at definition time as a [1] exception.
    std::string bad = hx(s.req(define_request(1, 9, "DELETE FROM NOWHERE")));
    // 04 0A 30 02 is the packed 42S02. The reply still starts with A1 like a successful
    // definition, so a client has to look for the exception inside it.
    EXPECT_EQ(bad.rfind(hx(wire("A1 80 02 01 00 AA 80 A1 80 30 80 81 04 04 0A 30 02")), 0), 0u) << bad;
}

// A strict second reading: a value whose form its parameter's description
// cannot take, or a value no description covers, is refused by name instead
// of being bound as something else.
TEST_F(StatementsTest, ValuesThatDoNotFitTheirDescriptionAreRefused)
{
    Conn s(*server);
    ASSERT_TRUE(s.ok);
    s.run("CREATE TABLE FIT (X DECIMAL(12,3), Y VARCHAR(10))");
    struct Case {
        std::vector<std::array<int, 3>> desc;
        std::vector<std::string> values;
        // The third case covers a value without any description: two values are sent, one is
        // described.
        const char *refusal; // "" when the row is taken
    } cases[] = {
        {{{5, 255, 0}, {5, 10, 0}},
         {vint(2, 249875), vtext("a")},
         "parameter 1, described as VARCHAR(255), received a value of form [2] (decimal)"},
        {{{7, 6, 3}, {8, 32, 0}},
         {vint(2, 249875), vtext("a")},
         "parameter 2, described as INTEGER, received a value of form [0] (text)"},
        {{{7, 12, 3}}, {vint(2, 1), vtext("a")}, "parameter 2 has no description (the command was defined with 1)"},
        {{{12, 52, 11}, {5, 10, 0}},
         {vint(3, 7), vtext("a")},
         "parameter 1, described as DOUBLE, received a value of form [3] (integer)"},
        {{{7, 12, 3}, {5, 10, 0}}, {vint(2, 249875), vnull}, ""},
        {{{6, 12, 3}, {5, 10, 0}}, {vint(1, 5), vtext("b")}, ""},
    };
    for (const Case &c : cases) {
        // Each case goes in as one row of two values, so a refusal of either must keep the whole
        // row out.
        ReplyRows r = reply_rows(s.run("INSERT INTO FIT VALUES (:H, :H)", pdesc(2, c.desc), prows(5, {c.values})));
        ASSERT_EQ(r.exceptions.size(), 1u) << c.refusal;
        if (!*c.refusal) {
            EXPECT_EQ(r.exceptions[0].second, "1");
            continue;
        }
        EXPECT_EQ(r.exceptions[0].first, state("07006")) << c.refusal;
        EXPECT_EQ(r.exceptions[0].second, std::string("SQ0020,,,,,,,\"") + c.refusal + "\"");
    }
    ReplyRows all = reply_rows(s.run("SELECT COUNT(*) FROM FIT"));
    ASSERT_EQ(all.rows.size(), 1u);
    // Just the two accepted rows; the second of them shows that a NULL passes beside a checked
    // decimal.
    EXPECT_EQ(all.rows[0][0], "2");
}

TEST_F(StatementsTest, LargeParameterSetsAndFetches)
{
    Conn s(*server);
    ASSERT_TRUE(s.ok);
    s.run("CREATE TABLE BIG (I INTEGER, T VARCHAR(40))");
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 20000; ++i)
        rows.push_back({vint(3, i), vtext("row number " + std::to_string(i))});
    std::string req =
        execute_request(1, "INSERT INTO BIG VALUES (:H, :H)", pdesc(2, {{8, 32, 0}, {5, 40, 0}}), prows(5, rows));
    // Makes sure the request really is large, so the server has to put it together from many
    // pieces of the stream.
    ASSERT_GT(req.size(), 500000u);
    ReplyRows ins = reply_rows(s.req(req));
    ASSERT_EQ(ins.exceptions.size(), 1u);
    EXPECT_EQ(ins.exceptions[0].second, "20000");
    s.run("DECLARE BC CURSOR FOR SELECT I, T FROM BIG ORDER BY I FOR READ ONLY");
    s.run("OPEN BC");
    s.req(define_request(1, 20, "FETCH ", "BC"));
    size_t total = 0;
    // The first three fetches take at most 1 + 10 + 1000 = 1011 rows, so the last asks for more
    // than the 18989 that remain and must return them all.
    for (int n : {1, 10, 1000, 30000}) {
        ReplyRows r = reply_rows(s.req(invoke_request(1, 20, n)));
        EXPECT_LE(r.rows.size(), static_cast<size_t>(n));
        if (!r.rows.empty()) {
            EXPECT_EQ(r.rows[0][0], std::to_string(total));
        }
        total += r.rows.size();
    }
    EXPECT_EQ(total, 20000u);
}

TEST_F(StatementsTest, PreparedCursorWithMarkersAndRowCounts)
{
    Conn s(*server);
    ASSERT_TRUE(s.ok);
    s.run("CREATE TABLE M (K INTEGER, V VARCHAR(5))");
    for (int i = 1; i <= 5; ++i)
        s.run("INSERT INTO M VALUES (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
    // DECLARE answers the description before any value is known.
    ReplyRows d = reply_rows(s.run("DEBUG 3 opt=1  DECLARE PC CURSOR FOR SELECT K, V FROM M WHERE K > :H FOR READ ONLY",
                                   pdesc(2, {{8, 32, 0}})));
    EXPECT_EQ(d.column_names, (std::vector<std::string>{"K", "V"}));
    // FETCH, OPEN and CLOSE are defined once and then invoked by their handles 4, 6 and 7 in both
    // rounds.
    s.req(define_request(1, 4, "DEBUG FETCH ", "PC"));
    s.req(define_request(1, 6, "OPEN ", "PC"));
    s.req(define_request(1, 7, "CLOSE ", "PC"));
    // K > 2 selects the rows 3, 4 and 5.
    std::string val = prows(2, {{vint(3, 2)}});
    for (int round = 0; round < 2; ++round) { // the cursor survives close and commit
        EXPECT_EQ(hx(s.req(invoke_request(1, 6, 0, val))), hx(wire("A1 80 02 01 00 AB 80 00 00 00 00")));
        ReplyRows a = reply_rows(s.req(invoke_request(1, 4, 2)));
        EXPECT_EQ(a.rows.size(), 2u);
        // Two rows were asked for and two came, so the end is not reported yet, even though one
        // row is left.
        EXPECT_TRUE(a.exceptions.empty());
        ReplyRows b = reply_rows(s.req(invoke_request(1, 4, 5)));
        EXPECT_EQ(b.rows.size(), 1u);
        ASSERT_EQ(b.exceptions.size(), 1u);
        // Code 100 comes together with the last row, because fewer rows were left than asked for.
        // A further fetch gives the code alone.
        EXPECT_EQ(b.exceptions[0].first, 100);
        ReplyRows c = reply_rows(s.req(invoke_request(1, 4, 5)));
        EXPECT_TRUE(c.rows.empty());
        ASSERT_EQ(c.exceptions.size(), 1u);
        EXPECT_EQ(c.exceptions[0].first, 100);
        s.req(invoke_request(1, 7));
        EXPECT_EQ(hx(s.commit()), hx(wire("A1 80 02 01 00 A3 80 02 01 00 00 00 00 00")));
    }
    EXPECT_EQ(reply_rows(s.run("DELETE FROM M WHERE K >= 4")).exceptions[0].second, "2");
}

TEST_F(StatementsTest, DialectTranslations)
{
    Conn s(*server);
    ASSERT_TRUE(s.ok);
    s.run("create table Mixed (Nm varchar(10), Dt DATE)");
    s.run("INSERT INTO MIXED VALUES (U&'caf\\00e9', DATE'2020-01-02')");
    // U&"D\0074" spells Dt and still finds the column, which is described by its stored name DT.
    ReplyRows r = cursor_rows(s, "SELECT nm, U&\"D\\0074\" FROM mixed /* note */ WHERE dt = DATE'2020-01-02' AT NOW");
    EXPECT_EQ(r.column_names, (std::vector<std::string>{"NM", "DT"}));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0], "caf\xC3\xA9");
    ReplyRows f = reply_rows(s.run("SELECT decode(2, 1, 'a', 2, 'b', 'c'), 7 mod 3, power(2, 10), chr(65), USER, "
                                   "strchop('ab)cd', ')', 1, 1)"));
    ASSERT_EQ(f.rows.size(), 1u);
    // USER names the user as the dictionary stores it: upper case.
    EXPECT_EQ(f.rows[0], (std::vector<std::string>{"b", "1", "1024", "A", "SYS", "ab"}));
    ReplyRows tc =
        reply_rows(s.run("SELECT to_char(1234.56, '999,990.9'), to_char(5, '999'), to_char(-0.25, '990.99'), "
                         "to_char(12345, '9,999'), to_char(7)"));
    ASSERT_EQ(tc.rows.size(), 1u);
    // The result is as wide as its pattern: 1234.56 is rounded to one decimal and padded to nine
    // characters. 12345 does not fit 9,999 and gives five # signs instead of a shortened number.
    EXPECT_EQ(tc.rows[0], (std::vector<std::string>{"  1,234.6", "  5", " -0.25", "#####", "7"}));
    ReplyRows g = reply_rows(s.run("SELECT position('c' in 'abcd'), substring('abcdef' from 3 for 2), "
                                   "substring('abcdef' from 5), current_user_id"));
    ASSERT_EQ(g.rows.size(), 1u);
    EXPECT_EQ(g.rows[0], (std::vector<std::string>{"3", "cd", "ef", "1"}));
    EXPECT_EQ(cursor_rows(s, "TABLE MIXED").rows.size(), 1u);
    // Derived tables with column lists, nested, as the catalog queries write them.
    ReplyRows dt = reply_rows(s.run(
        "select dt.k, dt.total from (select k, sum(v) from (select 1, 10 union all select 1, 5 union all select 2, 7) "
        "dtinner(k, v) group by 1) dt (k, total) order by 1"));
    // The inner column list names the values K and V and the outer one names the sum TOTAL: key 1
    // has 10 + 5 = 15.
    EXPECT_EQ(dt.rows, (std::vector<std::vector<std::string>>{{"1", "15"}, {"2", "7"}}));
    EXPECT_TRUE(reply_rows(s.run("UPDATE STATISTICS FOR \"SYS\".\"MIXED\"")).exceptions.empty());
    // A session may not open other database files; the statement is answered with an error.
    EXPECT_EQ(reply_rows(s.run("ATTACH DATABASE '/tmp/qvts-elsewhere.db' AS X")).exceptions.size(), 1u);
    // EXPLAIN declares the cursor "EXPLAIN" whose rows are plan text.
    ReplyRows e = reply_rows(s.run("EXPLAIN SELECT * FROM MIXED"));
    EXPECT_EQ(e.column_tags, std::vector<int>{5});
    // The cursor is called EXPLAIN like the keyword, so the name is quoted here and in the FETCH.
    s.run("OPEN \"EXPLAIN\"");
    s.req(define_request(1, 16, "FETCH ", "\"EXPLAIN\""));
    ReplyRows plan = reply_rows(s.req(invoke_request(1, 16, 100)));
    ASSERT_FALSE(plan.rows.empty());
    EXPECT_NE(plan.rows[0][0].find("MIXED"), std::string::npos) << plan.rows[0][0];
}

TEST_F(StatementsTest, TransactionsAreVisibleToOtherSessionsAfterCommit)
{
    Conn a(*server), b(*server);
    ASSERT_TRUE(a.ok && b.ok);
    a.run("CREATE TABLE TX (A INTEGER)");
    a.begin();
    a.run("INSERT INTO TX VALUES (1)");
    // The insert is not committed yet, so the other session must count 0 and must not be held up
    // by it.
    EXPECT_EQ(reply_rows(b.run("SELECT COUNT(*) FROM TX")).rows[0][0], "0");
    EXPECT_EQ(hx(a.rollback()), hx(wire("A1 80 02 01 00 A4 80 00 00 00 00")));
    a.begin();
    a.run("INSERT INTO TX VALUES (2)");
    a.commit();
    // The sum is 2 and not 3: the row rolled back above left nothing behind.
    EXPECT_EQ(reply_rows(b.run("SELECT SUM(A) FROM TX")).rows[0][0], "2");
    // Temporary tables belong to their session.
    a.run("CREATE TEMPORARY TABLE TMP (X CHAR(3))");
    a.run("INSERT INTO TMP VALUES ('q')");
    // Padding to CHAR(3) holds for temporary tables too, so their column types are recorded as
    // well.
    EXPECT_EQ(reply_rows(a.run("SELECT X FROM TMP")).rows[0][0], "q  ");
    EXPECT_EQ(reply_rows(b.run("SELECT X FROM TMP")).exceptions[0].first, state("42S02"));
}

// A transaction that has read a table writes it although another session
// has committed meanwhile, and while another session holds the write lock
// it waits for it (as the busy timeout says) instead of failing at once.
TEST_F(StatementsTest, AReadingTransactionWritesWhileOthersCommit)
{
    Conn a(*server), b(*server), admin(*server);
    ASSERT_TRUE(a.ok && b.ok && admin.ok);
    a.run("CREATE TABLE RW1 (A INTEGER)");
    a.run("CREATE TABLE RW2 (A INTEGER)");
    a.run("INSERT INTO RW1 VALUES (1)");
    // Gives the row count, or the whole reply as hex when it is something else, so a failed
    // comparison shows what the server sent.
    auto count_of = [](const std::string &reply) {
        ReplyRows r = reply_rows(reply);
        return r.exceptions.size() == 1 ? r.exceptions[0].second : "error: " + hx(reply);
    };
    a.begin();
    EXPECT_EQ(reply_rows(a.run("SELECT SUM(A) FROM RW1")).rows[0][0], "1");
    EXPECT_EQ(count_of(b.run("INSERT INTO RW2 VALUES (1)")), "1");
    // By now a has read in its open transaction and b has committed a change since; the update
    // must still go through.
    EXPECT_EQ(count_of(a.run("UPDATE RW1 SET A = A + 1")), "1");
    a.commit();

    a.begin();
    EXPECT_EQ(reply_rows(a.run("SELECT SUM(A) FROM RW1")).rows[0][0], "2");
    b.begin();
    EXPECT_EQ(count_of(b.run("INSERT INTO RW2 VALUES (2)")), "1");
    // Sent without reading: b holds the write lock and is committed by this same thread, so
    // waiting for the reply here would block the test.
    ASSERT_TRUE(a.c.send(execute_request(1, "UPDATE RW1 SET A = A + 1")));
    // Session 1 is a, the first to connect. Committing before its update runs would free the lock
    // early, and nothing would have to wait.
    ASSERT_TRUE(session_runs(admin, 1));
    b.commit();
    EXPECT_EQ(count_of(a.c.read_reply()), "1");
    a.commit();
    // 1 at the start, plus one from each of the two updates.
    EXPECT_EQ(reply_rows(b.run("SELECT SUM(A) FROM RW1")).rows[0][0], "3");
}

TEST_F(StatementsTest, CancelAbortsTheRunningStatement)
{
    Conn s(*server), admin(*server);
    ASSERT_TRUE(s.ok && admin.ok);
    // Longer than a reply is waited for: only the cancel ends it in time.
    ASSERT_TRUE(s.c.send(execute_request(3, "SELECT qv_sleep(120000)")));
    ASSERT_TRUE(session_runs(admin, 1));
    // The request names 3, the number the statement above was executed under.
    ASSERT_TRUE(s.c.send(wire("A0 80 02 01 00 02 01 03 A5 80 02 01 03 00 00 00 00")));
    ReplyRows r = reply_rows(s.c.read_reply());
    ASSERT_EQ(r.exceptions.size(), 1u);
    EXPECT_EQ(r.exceptions[0].first, int32_t(0x88000000u));
    EXPECT_EQ(r.exceptions[0].second, "AH2003");
    // A cancel with nothing running is ignored and the session goes on.
    ASSERT_TRUE(s.c.send(wire("A0 80 02 01 00 02 01 03 A5 80 02 01 03 00 00 00 00")));
    // If the server had answered the idle cancel, that reply would be read here in place of the
    // row with 5.
    EXPECT_EQ(reply_rows(s.run("SELECT 5")).rows[0][0], "5");
}

TEST_F(StatementsTest, AbortThroughTheCurrentSessionsTable)
{
    Conn victim(*server), admin(*server);
    ASSERT_TRUE(victim.ok && admin.ok);
    ASSERT_TRUE(victim.c.send(execute_request(1, "SELECT qv_sleep(120000)")));
    // Sessions are numbered 1, 2 in connection order: the victim is 1. An
    // abort finds only a statement that already runs.
    ASSERT_TRUE(session_runs(admin, 1));
    // The table is written like any other, but the update acts on a session: ABORT=1 ends its
    // statement. The count is the number of sessions reached.
    EXPECT_EQ(reply_rows(admin.run("update SYS.OXA_CURSESSIONS set ABORT=1 where SESSION=1")).exceptions[0].second,
              "1");
    ReplyRows r = reply_rows(victim.c.read_reply());
    ASSERT_EQ(r.exceptions.size(), 1u);
    EXPECT_EQ(r.exceptions[0].second, "AH2003");
    EXPECT_EQ(reply_rows(victim.run("SELECT 1")).rows.size(), 1u); // the session lives on
    EXPECT_EQ(reply_rows(admin.run("update SYS.OXA_CURSESSIONS set ABORT=2 where SESSION=1")).exceptions[0].second,
              "1");
    // ABORT=2 goes further than 1 and ends the session itself, so its connection closes.
    EXPECT_TRUE(victim.c.wait_closed());
    // A session that does not exist is no error; the count is just 0.
    EXPECT_EQ(reply_rows(admin.run("update SYS.OXA_CURSESSIONS set ABORT=1 where SESSION=99")).exceptions[0].second,
              "0");
}

// An abort acts on every session its list names, each once; a form that
// names its sessions otherwise is refused rather than answered with rows
// changed and nobody aborted.
TEST_F(StatementsTest, AnAbortActsOnEverySessionItNames)
{
    // The order of these four fixes their numbers: the victims are 1, 2 and 3, admin is 4.
    Conn first(*server), second(*server), third(*server), admin(*server);
    ASSERT_TRUE(first.ok && second.ok && third.ok && admin.ok);
    for (Conn *victim : {&first, &second, &third})
        ASSERT_TRUE(victim->c.send(execute_request(1, "SELECT qv_sleep(120000)")));
    // An abort reaches only statements that already run, so all three must be seen running first.
    for (int session : {1, 2, 3})
        ASSERT_TRUE(session_runs(admin, session));
    // 99 does not exist and 3 is listed twice, so two sessions are counted.
    EXPECT_EQ(reply_rows(admin.run("update SYS.OXA_CURSESSIONS set ABORT=1 where SESSION in (1, 3, 99, 3)"))
                  .exceptions[0]
                  .second,
              "2");
    for (Conn *victim : {&first, &third}) {
        ReplyRows r = reply_rows(victim->c.read_reply());
        ASSERT_EQ(r.exceptions.size(), 1u);
        EXPECT_EQ(r.exceptions[0].second, "AH2003");
    }
    EXPECT_TRUE(session_runs(admin, 2)) << "a session the list leaves out runs on";
    for (const char *form :
         {"update SYS.OXA_CURSESSIONS set ABORT=2 where USER_ID = 'SYS'", "update SYS.OXA_CURSESSIONS set ABORT=2",
          "update OXA_CURTRANS set ABORT=1 where SESSION=2"}) {
        ReplyRows r = reply_rows(admin.run(form));
        ASSERT_EQ(r.exceptions.size(), 1u) << form;
        EXPECT_EQ(r.exceptions[0].first, state("42000")) << form;
        EXPECT_NE(r.exceptions[0].second.find("an abort names its "), std::string::npos) << r.exceptions[0].second;
    }
    // Session 2 is named or covered by each refused form; that it still runs shows they aborted
    // nobody.
    EXPECT_TRUE(session_runs(admin, 2));
    EXPECT_EQ(reply_rows(admin.run("update SYS.OXA_CURSESSIONS set ABORT=1 where SESSION in (2)")).exceptions[0].second,
              "1");
    // The statement sent at the start of the test is answered only now.
    EXPECT_EQ(reply_rows(second.c.read_reply()).exceptions[0].second, "AH2003");
}

// The console moves the sessions of users other than sys to queue 0 and
// drops that setting around its DDL statements.
TEST_F(StatementsTest, SessionQueueStatementsForEveryUser)
{
    // Replaces the server that SetUp started with one that knows a second user.
    start({"--user", "fred:fred-pw"});
    Conn s(*server, "fred", "fred-pw");
    ASSERT_TRUE(s.ok);
    const struct {
        const char *text;
        bool accepted;
    } cases[] = {
        {"set current_session parameter queue_num to 0", true},
        {"drop current_session parameter queue_num to 0", true},
        {"SET  Current_Session PARAMETER Queue_Num TO 12;", true},
        {"drop current_session parameter queue_num", true},
        {"drop current_session parameter queue_num to x", false},
        {"drop current_session parameter queue_number to 0", false},
    };
    // An accepted statement answers with no exception entry at all, not even a row count. Case,
    // extra blanks, a closing semicolon and a missing TO are all allowed; a queue that is no
    // number or another parameter name is not.
    for (const auto &c : cases)
        EXPECT_EQ(reply_rows(s.run(c.text)).exceptions.empty(), c.accepted) << c.text;
    EXPECT_EQ(reply_rows(s.run("SELECT 1")).rows.size(), 1u);
}

TEST_F(StatementsTest, FiftyConcurrentSessions)
{
    Conn setup(*server);
    ASSERT_TRUE(setup.ok);
    setup.run("CREATE TABLE CC (S INTEGER)");
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 50; ++i) {
        // i is captured by value, since the loop changes it while the threads run. The other names
        // are used by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, i] {
            Conn c(*server);
            if (!c.ok)
                return;
            c.begin();
            ReplyRows r = reply_rows(c.run("INSERT INTO CC VALUES (" + std::to_string(i) + ")"));
            std::string cm = hx(c.commit());
            // A session counts when its insert reported one row and its commit answered status 0,
            // so a busy database that made either fail would lower the total.
            if (r.exceptions.size() == 1 && r.exceptions[0].second == "1" &&
                cm == hx(wire("A1 80 02 01 00 A3 80 02 01 00 00 00 00 00")))
                ++good;
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(good, 50);
    EXPECT_EQ(reply_rows(setup.run("SELECT COUNT(*) FROM CC")).rows[0][0], "50");
}

struct FaultTest : StatementsTest {
    // Empty, so that no server runs until the test calls start with its own options.
    void SetUp() override {}
};

TEST_F(FaultTest, BeginAndCommitFailures)
{
    start({"--fail-begin-once", "--fail-commit", "0x51530001"});
    Conn s(*server);
    ASSERT_TRUE(s.ok);
    s.begin(); // refused: the error reply comes before the next reply
    EXPECT_EQ(hx(s.c.read_reply()), hx(wire("A2 80 02 01 00 A2 80 AF 80 80 01 04 00 00 00 00 00 00")));
    s.begin(); // accepted: no reply
    s.run("CREATE TABLE FC (A INTEGER)");
    // The status in the commit's reply is the code given to --fail-commit, 51 53 00 01. It strikes
    // once: the next commit answers 0.
    EXPECT_EQ(hx(s.commit()), hx(wire("A1 80 02 01 00 A3 80 02 04 51 53 00 01 00 00 00 00")));
    EXPECT_EQ(hx(s.commit()), hx(wire("A1 80 02 01 00 A3 80 02 01 00 00 00 00 00")));
}

TEST_F(FaultTest, StrictHandlesUnknownTypeTagAndDroppedReply)
{
    start({"--strict-handles", "--unknown-type-tag"});
    Conn t(*server);
    ASSERT_TRUE(t.ok);
    t.req(define_request(1, 5, "SELECT 1"));
    // With --strict-handles a handle that is in use cannot be defined again; 8B in the reply says
    // so.
    EXPECT_EQ(hx(t.req(define_request(1, 5, "SELECT 1"))), hx(wire("A2 80 02 01 00 AA 80 8B 00 00 00 00 00")));
    // Tag 25 stands where the column's real type tag would be, to show a client a type it does not
    // know.
    EXPECT_EQ(reply_rows(t.run("SELECT 1")).column_tags, std::vector<int>{25});

    // Starts a second server for the other fault; session t belongs to the first and is not used
    // again.
    start({"--drop-mid-reply", "4"});
    Conn s(*server); // replies 1 and 2: Initialize, OpenDataResource
    ASSERT_TRUE(s.ok);
    EXPECT_FALSE(s.run("SELECT 1").empty()); // reply 3
    EXPECT_TRUE(s.run("SELECT 1").empty()) << "the fourth reply is cut off";
    // Part of the fourth reply did arrive and waits in the client's buffer: at least one octet,
    // but fewer than 40.
    EXPECT_TRUE(s.c.pending.size() > 0 && s.c.pending.size() < 40) << s.c.pending.size();
}

TEST_F(FaultTest, OneStatementPerConnectionRequestsCarryNoNumber)
{
    start({"--share-statements", "0"});
    // Uses the bare client, because the begin and commit messages of Conn carry the number that
    // must be left out here.
    WireClient c;
    ASSERT_TRUE(c.connect_to(server->host, server->port));
    ASSERT_TRUE(c.send(initialize_request("sys", "pw")));
    ASSERT_NE(hx(c.read_reply()).find("86 01 00"), std::string::npos);
    ASSERT_TRUE(c.send(wire("A0 80 02 01 00 A7 80 80 01 00 82 03 \"SYS\" 83 03 \"SYS\" 84 01 01 00 00 00 00")));
    EXPECT_EQ(hx(c.read_reply()), hx(wire("A1 80 02 01 00 A7 80 00 00 00 00")));
    ASSERT_TRUE(c.send(wire("A0 80 02 01 00 82 00 00 00"))); // BeginTransaction, no reply
    // With -1 the request is built without a number.
    ASSERT_TRUE(c.send(execute_request(-1, "SELECT 3")));
    EXPECT_EQ(reply_rows(c.read_reply()).rows, (std::vector<std::vector<std::string>>{{"3"}}));
    ASSERT_TRUE(c.send(wire("A0 80 02 01 00 83 00 00 00")));
    EXPECT_EQ(hx(c.read_reply()), hx(wire("A1 80 02 01 00 A3 80 02 01 00 00 00 00 00")));
}

TEST_F(FaultTest, LogsAndCapture)
{
    const std::string dir = qvtest::make_scratch_folder("qvts-logs-");
    std::string d = dir;
    start({"--log-statements", d + "/st.log", "--hex-log", d + "/hex.log", "--capture-dir", d});
    {
        // The inner block closes the session before the server is stopped.
        Conn s(*server);
        ASSERT_TRUE(s.ok);
        s.run("SELECT :H", pdesc(2, {{8, 32, 0}}), prows(5, {{vint(3, 9)}}));
        s.run("ALTER USER X PASSWORD 'it''s secret'");
    }
    // Ends the server before its files are read, so that all it logged has been written.
    server.reset();
    std::ifstream st(d + "/st.log");
    std::string line;
    std::getline(st, line);
    EXPECT_EQ(line, "1: SELECT :H");
    std::getline(st, line);
    // The doubled quote does not end the literal: all of the password is masked, up to its real
    // closing quote.
    EXPECT_EQ(line, "1: ALTER USER X PASSWORD '********'");
    std::ifstream hex(d + "/hex.log");
    std::getline(hex, line);
    EXPECT_EQ(line.rfind("1 C->S A0 80 02 01 00 AD 80", 0), 0u) << line;
    // Eight stars replace a password of two characters, so the log does not give away its length
    // either. 82 02 70 77 would be the real one, pw.
    EXPECT_NE(line.find("82 08 2A 2A 2A 2A 2A 2A 2A 2A"), std::string::npos) << line; // the password as ********
    EXPECT_EQ(line.find("82 02 70 77"), std::string::npos) << line;
    std::ifstream cap(d + "/params-000001-s1.ber", std::ios::binary);
    std::string octets((std::istreambuf_iterator<char>(cap)), std::istreambuf_iterator<char>());
    // The captured file holds the parameter rows just as prows built them: tag 5, a row, a
    // parameter and the INTEGER 9.
    EXPECT_EQ(hx(octets), hx(wire("A5 80 30 80 30 80 83 01 09 00 00 00 00 00 00")));
    std::system(("rm -rf " + d).c_str());
}

} // namespace
