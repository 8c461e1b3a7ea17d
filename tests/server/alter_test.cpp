// Table alteration as the console's Columns tab and external script editor
// send it, comments of tables, views, scripts and columns, and defaults as
// the Columns tab decodes them: through unixODBC and the built driver,
// against the console's fixture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "server/console_odbc.h"
#include "server/statement_cases.h"

using namespace qvts;

namespace {

struct Alteration : AdministeredWorld {};

// The id is what the other catalog rows refer to, so comparing ids before and after a statement
// shows whether the table was made again. Views are found here too, as the comments test does with
// NORTH_NAMES. Both names go into the SQL as they stand, so they must be in the stored case and
// free of quotes.
std::string table_id(OdbcSession &s, const std::string &schema, const std::string &name)
{
    return first_value(s, "select t.ID from SYS.OXA_TABLE t, SYS.OXA_SCHEMA s where s.ID = t.SCHEMA_ID and s.NAME = '" +
                              schema + "' and t.NAME = '" + name + "'");
}

// The columns of a table as the Columns tab reads them: name, type text,
// length, nulls, and the stored default.
std::string columns_of(const std::string &schema, const std::string &name)
{
    // The left join keeps columns that have no default; their fifth field then reads "(null)". The
    // order by makes the row order the column order, which the expected rows rely on.
    return "select c.NAME, nt.TEXT, c.LENGTH, c.NULLS, d.DEF from SYS.OXA_COLUMN c join SYS.OXA_NUMTYPE_TEXT nt on "
           "nt.NUMTYPE = c.NUMTYPE left join SYS.OXA_DEFCODE d on d.TABLE_ID = c.TABLE_ID and d.COL_SEQ = c.SEQ, "
           "SYS.OXA_TABLE t, SYS.OXA_SCHEMA s where c.TABLE_ID = t.ID and s.ID = t.SCHEMA_ID and s.NAME = '" +
           schema + "' and t.NAME = '" + name + "' order by c.SEQ";
}

// The Columns tab's decoder: hexadecimal digits, type code and length as
// 32-bit integers with the least significant octet first, then the value;
// each character of a type 104 default goes in front of those before it.
std::string decoded(const std::string &def)
{
    // Two digits make one octet, so positions count digits, not octets: the type starts at 0, the
    // length at 8 and the value at 16.
    auto octet = [&](size_t at) { return static_cast<unsigned>(std::strtoul(def.substr(at, 2).c_str(), nullptr, 16)); };
    // Walks from the last octet to the first because the last is the most significant. For
    // E6000000 the three zero octets are shifted in first and E6 last, giving 230.
    auto integer = [&](size_t at, int octets) {
        uint64_t v = 0;
        for (int i = octets - 1; i >= 0; --i)
            v = (v << 8) | octet(at + 2 * static_cast<size_t>(i));
        return v;
    };
    // Type and length take eight octets, thus 16 digits; anything shorter has no complete header
    // to read.
    if (def.size() < 16)
        return "";
    uint64_t type = integer(0, 4), length = integer(8, 4);
    if (def.size() - 12 < length)
        return "";
    // Putting each character in front undoes the stored order: 656E6F6E reads e, n, o, n and grows
    // as "e", "ne", "one", "none".
    if (type == 104) {
        std::string text;
        for (uint64_t i = 0; i < length; ++i) {
            // The octet is a Latin-1 character, but the expected texts here are UTF-8, so values
            // from 0x80 up become two bytes. For example E9 gives C3 A9, which is é. The whole
            // character is put in front at once, which keeps its two bytes in order.
            unsigned c = octet(16 + 2 * i);
            std::string utf8 =
                c < 0x80 ? std::string(1, static_cast<char>(c))
                         : std::string{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            text = utf8 + text;
        }
        // Quotes inside the text are not doubled, so a default written 'it''s' comes back as
        // 'it's'. A length of zero gives two quotes, which keeps an empty character default apart
        // from no default.
        return "'" + text + "'";
    }
    // The cast to a signed type of the slot's own width restores negative values: F9FFFFFF is
    // 4294967289 unsigned and -7 as int32_t.
    if (type == 230 && length == 4)
        return std::to_string(static_cast<int32_t>(integer(16, 4)));
    if (type == 230 && length == 8)
        return std::to_string(static_cast<int64_t>(integer(16, 8)));
    // Other type codes, such as the 0 used for decimals and expressions, end here and look the
    // same as no default.
    return "";
}

// Goes through the rows of columns_of, so indexes 0 and 4 are that query's name and default and
// must follow any change to its select list.
std::string decoded_default(OdbcSession &s, const std::string &schema, const std::string &table,
                            const std::string &column)
{
    Result r = s.run(columns_of(schema, table));
    for (const Row &row : r.rows)
        if (row[0] == column)
            return row[4] == "(null)" ? "" : decoded(row[4]);
    // A missing column gets a text of its own; an empty result would let a check for "no default"
    // pass on a column that was never added.
    return "no column " + column;
}

TEST_F(Alteration, PiecesAddRetypeAndRenameColumns)
{
    Users u;
    ASSERT_TRUE(u.ok());
    // ANNA may alter SALES.ARCHIVE (ID INTEGER, DATA VARCHAR(200)); DAVE may not.
    ASSERT_TRUE(u.sys.run("grant alter on table SALES.ARCHIVE to ANNA").ok);
    const std::string archive = "alter table \"SALES\".\"ARCHIVE\" ";
    // Read before any retype, because the comparison after the family needs the id the table
    // started with.
    const std::string id = table_id(u.sys, "SALES", "ARCHIVE");
    // The expected lengths follow the type: VARCHAR(200) shows 202 and VARCHAR(20) shows 22, two
    // more than declared, while BIGINT shows 8. The rename case still lists NOTE and N2, added by
    // the first case, at places 2 and 3. For the script, the renamed column keeps its SOURCE_SEQ
    // of 0, and the added RANK comes last with -1.
    run_family(
        u,
        {
            // Two new columns in one statement, their clauses in either order.
            {archive + "add column \"NOTE\" VARCHAR(20) character set LATIN1 not null default 'none', add column N2 "
                       "NUMERIC(8,2) DEFAULT 7 cascade;",
             columns_of("SALES", "ARCHIVE"),
             {{"ID", "Integer", "4", "1", "(null)"},
              {"DATA", "Varchar", "202", "1", "(null)"},
              {"NOTE", "Varchar", "22", "0", "6800000004000000656E6F6E"},
              // A numeric of precision 8 takes a 4-octet slot.
              {"N2", "Numeric", "4", "1", "E60000000400000007000000"}}},
            // As the console's column editor sends a new type whose precision
            // changed too: one column changed twice, the second piece wins.
            {archive +
                 "alter column \"ID\" alter type to BIGINT , alter column \"ID\" alter type to BIGINT(19,0) cascade;",
             "select c.NAME, c.LENGTH from SYS.OXA_COLUMN c, SYS.OXA_TABLE t where c.TABLE_ID = t.ID and t.NAME = "
             "'ARCHIVE' and c.SEQ = 0",
             {{"ID", "8"}}},
            {archive + "alter column \"DATA\" alter type to VARCHAR(300) character set LATIN1 default 'it''s' cascade;",
             "select c.LENGTH, d.DEF from SYS.OXA_COLUMN c, SYS.OXA_DEFCODE d, SYS.OXA_TABLE t where d.TABLE_ID = "
             "c.TABLE_ID and d.COL_SEQ = c.SEQ and c.TABLE_ID = t.ID and t.NAME = 'ARCHIVE' and c.NAME = 'DATA'",
             {{"302", "680000000400000073277469"}}},
            // Renames keep the columns' places.
            {archive + "alter column \"ID\" alter name to \"X\", alter column \"DATA\" alter name to \"Y\" cascade;",
             "select c.NAME, c.SEQ from SYS.OXA_COLUMN c, SYS.OXA_TABLE t where c.TABLE_ID = t.ID and t.NAME = "
             "'ARCHIVE' "
             "order by c.SEQ",
             {{"X", "0"}, {"Y", "1"}, {"NOTE", "2"}, {"N2", "3"}}},
            // External script columns, altered through the script's name.
            {"alter table \"SALES\".\"SCORE\" add column \"RANK\" INTEGER not null DEFAULT 0, alter column \"SCORE\" "
             "alter "
             "type to DECIMAL(9,3) , alter column \"ID\" alter name to \"CUSTOMER\" cascade;",
             "select SEQ, NAME, NUMTYPE, PRECISN, SCALE, NULLS, SOURCE_SEQ from SYS.OXA_EXTERNAL_SCRIPT_COLUMN where "
             "SCRIPT_ID = (select ID from SYS.OXA_EXTERNAL_SCRIPT where NAME = 'SCORE') order by SEQ",
             {{"0", "CUSTOMER", "46", "9", "0", "0", "0"},
              {"1", "SCORE", "21", "9", "3", "1", "-1"},
              {"2", "RANK", "46", "9", "0", "0", "-1"}},
             false},
        });
    // Retyping an empty table made it again under a new id; the grant went along.
    EXPECT_NE(table_id(u.sys, "SALES", "ARCHIVE"), id);
    // ANNA's right was granted while the table still had its old id. The column is addressed as X
    // because the family has renamed ID by now.
    EXPECT_TRUE(u.anna.run("explain " + archive + "alter column \"X\" alter type to INTEGER cascade;").ok);
    // A single ADD without CASCADE stays SQLite's, as before.
    EXPECT_TRUE(u.sys.run("ALTER TABLE SALES.ARCHIVE ADD COLUMN PLAIN INTEGER").ok);
    // Acceptance alone would not show that a column added by SQLite itself also reaches the
    // catalog, hence the count.
    EXPECT_EQ(first_value(u.sys,
                          "select count(*) from SYS.OXA_COLUMN c, SYS.OXA_TABLE t where c.TABLE_ID = t.ID and t.NAME "
                          "= 'ARCHIVE' and c.NAME = 'PLAIN'"),
              "1");
}

TEST_F(Alteration, RefusalsNameTheirCodeAndChangeNothing)
{
    Users u;
    ASSERT_TRUE(u.ok());
    const std::string orders = "alter table \"STOCK\".\"ORDERS\" ";
    // This is the query's text, not its result, so it can be run again around each refused
    // statement.
    const std::string check = columns_of("STOCK", "ORDERS");
    // The cases differ in what is wrong. WIDGET is no known type, a character set does not go with
    // INTEGER, and 'it's' ends its literal too early; these three share CI2012. Renaming ITEM to
    // QTY meets a column that is already there. A NOT NULL column without a default would leave
    // the stored rows with no value, and 'abc' has three characters where VARCHAR(2) takes two.
    run_refusals(
        u.sys,
        {
            {orders + "alter column \"NOPE\" alter type to INTEGER cascade;",
             "CI4106: Column NOPE of STOCK.ORDERS does not "
             "exist",
             check},
            {orders + "add column \"QTY\" INTEGER cascade;", "42S21 ", check},
            {orders + "alter column \"ITEM\" alter name to \"QTY\" cascade;", "CI4107: Column QTY", check},
            {orders + "alter column \"ITEM\" alter type to WIDGET(3) cascade;", "CI2012", check},
            {orders + "alter column \"QTY\" alter type to INTEGER character set LATIN1 cascade;", "CI2012", check},
            {orders + "add column \"MUST\" INTEGER not null cascade;", "CI411D: Column MUST NOT NULL needs a default",
             check},
            {orders + "add column \"BAD\" INTEGER default 'many' cascade;", "CI411A: The default 'many' of column BAD",
             check},
            {orders + "add column \"LONG\" VARCHAR(2) default 'abc' cascade;",
             "CI4119: The default 'abc' of column LONG", check},
            {"alter table \"SALES\".\"NORTH_CUSTOMERS\" add column X INTEGER cascade;",
             "CI411B: SALES.NORTH_CUSTOMERS is a view, not a table", ""},
            {"alter view \"SALES\".\"CUSTOMERS\" set comment to 'x'", "CI411B: SALES.CUSTOMERS is a table, not a view",
             ""},
            {"alter table \"SALES\".\"NOWHERE\" alter column A alter type to INTEGER cascade;", "CI3013", ""},
            {"alter table \"SYS\".\"OXA_TABLE\" add column X INTEGER cascade;",
             "CI410C: The system table SYS.OXA_TABLE", ""},
            {"alter table \"SALES\".\"CUSTOMERS\" set comment to 'it's'", "CI2012", ""},
        });
    // VARCHAR(30) is wider than ITEM's VARCHAR(20), so the new type itself gives no cause to
    // refuse and the missing privilege is what gets tested.
    run_refusals(u.dave, {{orders + "alter column \"ITEM\" alter type to VARCHAR(30) cascade;",
                           "CI4101: User DAVE has no privilege to alter table STOCK.ORDERS", check}});
}

// Stored values under a new type: a value that does not fit refuses the
// statement and leaves the table as it was; nothing is cut or rounded.
TEST_F(Alteration, NarrowingIsRefusedAndWideningMovesEverything)
{
    Users u;
    ASSERT_TRUE(u.ok());
    OdbcSession &s = u.sys;
    // STOCK.ORDERS (ONO, ITEM VARCHAR(20), QTY) with 'bolt' and 'nut', given
    // everything that names it by id.
    for (const char *setup :
         {"alter table \"STOCK\".\"ORDERS\" set comment to 'Stock orders'",
          "alter table \"STOCK\".\"ORDERS\" alter column \"ITEM\" set comment to 'Article'",
          "grant select (ITEM) on STOCK.ORDERS to DAVE", "create table image STOCK.ORDERS",
          "ALTER TABLE \"STOCK\".\"ORDERS\" SET SLABS TO 2, 3",
          "update statistics for compressed index on \"STOCK\".\"ORDERS\" (\"ITEM\")",
          "alter table \"STOCK\".\"ORDERS\" alter column \"QTY\" alter type to INTEGER default 42 cascade;"})
        ASSERT_TRUE(s.run(setup).ok) << setup;
    // Taken after the setup, not before it, because the setup's last statement is itself a retype
    // and may already have given the table another id. The comments, grant, image and slabs were
    // set before that statement, so they have to come through it as well as through the widening
    // below.
    const std::string before = table_id(s, "STOCK", "ORDERS");
    const std::string rows = "select ONO, ITEM, QTY from STOCK.ORDERS order by ONO";
    const Rows stored = {{"1", "bolt", "100"}, {"2", "nut", "250"}};
    // Confirms the two rows are intact after the setup; without this baseline the later
    // comparisons would say nothing about the narrowing or the widening.
    ASSERT_EQ(s.run(rows).rows, stored);
    const Rows columns = s.run(columns_of("STOCK", "ORDERS")).rows;

    // 'bolt' has four characters and 'nut' three, so neither fits VARCHAR(2); the message is
    // expected to name the first.
    Result narrow = run(s, "alter table \"STOCK\".\"ORDERS\" alter column \"ITEM\" alter type to VARCHAR(2) cascade;");
    EXPECT_FALSE(narrow.ok);
    // The space after the code makes the match end at the full five-character SQLSTATE.
    EXPECT_TRUE(has(narrow.error, "22001 ")) << narrow.error;
    EXPECT_TRUE(has(narrow.error, "CI4119: Column ITEM of STOCK.ORDERS holds 'bolt', which VARCHAR(2) cannot hold"))
        << narrow.error;
    // An unchanged id shows the table was not replaced; the rows and the column list are compared
    // separately because either could change under the same id.
    EXPECT_EQ(table_id(s, "STOCK", "ORDERS"), before);
    EXPECT_EQ(s.run(rows).rows, stored);
    EXPECT_EQ(s.run(columns_of("STOCK", "ORDERS")).rows, columns);

    Result wide = run(s, "alter table \"STOCK\".\"ORDERS\" alter column \"ITEM\" alter type to VARCHAR(40) character "
                         "set LATIN1 cascade;");
    ASSERT_TRUE(wide.ok) << wide.error;
    const std::string after = table_id(s, "STOCK", "ORDERS");
    // Ids arrive as text and are compared as numbers, since "10" sorts before "9" as text. Being
    // above the highest of the other ids rules out a reused one.
    EXPECT_GT(std::atol(after.c_str()),
              std::atol(first_value(s, "select max(ID) from SYS.OXA_TABLE where ID <> " + after).c_str()))
        << "an id never given before";
    EXPECT_EQ(s.run(rows).rows, stored);
    // QTY is not named in the widening statement, so its default has to be carried over with the
    // rest of the table.
    EXPECT_EQ(decoded_default(s, "STOCK", "ORDERS", "QTY"), "42");
    const std::string a = after;
    // One kind of dependent row: a label for the failure message, the query that finds it and the
    // rows expected.
    struct Moved {
        std::string what, sql;
        Rows rows;
    };
    // ITEM is column 1 (ONO is 0, QTY is 2), which is the 1 in the column comment, the column
    // grant and the compressed statistics. The two fragments hold one row each, matching the two
    // stored rows. The last two entries look under the old id; the final one adds up four counts,
    // and as none can be negative, a sum of 0 means each is 0.
    const std::vector<Moved> moved = {
        {"comments",
         "select DOMAIN, OBJECT_ID2, COMMENT from SYS.OXA_COMMENT where OBJECT_ID = " + a +
             " and DOMAIN in (3, 4) order by DOMAIN",
         {{"3", "-1", "Stock orders"}, {"4", "1", "Article"}}},
        {"grants",
         "select u.NAME, p.OBJECT_ID2, p.PRIVSET from SYS.OXA_PRIVS p, SYS.OXA_USER u where u.ID = p.USER_ID "
         "and p.DOMAIN = 4 and p.OBJECT_ID = " +
             a,
         {{"DAVE", "1", "1"}}},
        {"image", "select DISC_FRAG from SYS.OXA_BASE where TABLE_ID = " + a, {{"0"}}},
        {"fragments",
         "select MPID, NROWS from SYS.OXA_FTABLE where TABLE_ID = " + a + " order by MPID",
         {{"1", "1"}, {"2", "1"}}},
        {"slabs",
         "select SCHEMA_ID, SEQ, SLAB_ID from SYS.OXA_SLABS where TABLE_ID = " + a + " order by SEQ",
         {{"-1", "0", "2"}, {"-1", "1", "3"}}},
        {"compressed statistics", "select SEQ from SYS.OXA_COMP where TABLE_ID = " + a, {{"1"}}},
        {"old id", "select count(*) from SYS.OXA_TABLE where ID = " + before, {{"0"}}},
        {"old rows",
         "select (select count(*) from SYS.OXA_COMMENT where DOMAIN in (3, 4) and OBJECT_ID = " + before +
             ") + (select count(*) from SYS.OXA_SLABS where TABLE_ID = " + before +
             ") + (select count(*) from SYS.OXA_FTABLE where TABLE_ID = " + before +
             ") + (select count(*) from SYS.OXA_COMP where TABLE_ID = " + before + ")",
         {{"0"}}},
    };
    // Expectations rather than assertions, so one kind left behind does not hide the state of the
    // others.
    for (const Moved &m : moved)
        EXPECT_EQ(s.run(m.sql).rows, m.rows) << m.what;
    // The row in OXA_BASE shows only that an image is recorded for the new id; its statement text
    // is asked for separately, through the table's name.
    Result image = s.run("explain \"STOCK\".\"ORDERS\"");
    EXPECT_TRUE(has_row(image.rows, {"create table image STOCK.ORDERS"})) << "the image's text went along";
}

// Each value under each new type: kept, or refused with its SQLSTATE.
TEST_F(Alteration, ConversionsKeepEveryValueOrRefuse)
{
    OdbcSession s("qv", "sys", "sys-pw");
    ASSERT_TRUE(s.ok()) << s.error();
    ASSERT_TRUE(
        s.run("create table SALES.CONV (I INTEGER, D DECIMAL(10,2), T VARCHAR(20), R DOUBLE PRECISION, DT DATE, "
              "TS TIMESTAMP(3))")
            .ok);
    ASSERT_TRUE(s.run("insert into SALES.CONV values (300, 1.50, 'abc', 1e300, DATE'2024-02-29', "
                      "TIMESTAMP'2024-01-02 10:11:12.500')")
                    .ok);
    struct Case {
        const char *column;
        const char *type;
        const char *state; // empty: converted
    };
    // The values sit at the edges of the types. 300 needs three characters and, in NUMERIC(4,2),
    // would need three digits before the point where only two remain. 1.50 loses nothing at one
    // decimal but would at none, and its text fills CHAR(4) exactly. 1e300 is beyond REAL's range.
    // The timestamp's .500 survives as .5 in TIMESTAMP(1) but would be lost in TIMESTAMP(0). State
    // 22018 marks values with no reading in the new type, such as 'abc' as INTEGER.
    const Case cases[] = {
        {"I", "SMALLINT", ""},        {"I", "TINYINT", "22003"},      {"I", "VARCHAR(3)", ""},
        {"I", "VARCHAR(2)", "22001"}, {"I", "NUMERIC(3,0)", ""},      {"I", "NUMERIC(4,2)", "22003"},
        {"D", "NUMERIC(10,1)", ""},   {"D", "INTEGER", "22003"},      {"D", "CHAR(4)", ""},
        {"T", "INTEGER", "22018"},    {"T", "CHAR(3)", ""},           {"T", "DATE", "22018"},
        {"R", "REAL", "22003"},       {"R", "VARCHAR(10)", ""},       {"DT", "TIMESTAMP(0)", ""},
        {"DT", "INTEGER", "22018"},   {"TS", "TIMESTAMP(1)", ""},     {"TS", "TIMESTAMP(0)", "22003"},
        {"TS", "DATE", "22018"},      {"D", "INTERVAL DAY", "22018"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " to " + c.type);
        // As an explain probe the statement still judges the stored values but does not convert
        // them, so each case starts from the same row and the cases need no particular order.
        const std::string sql = std::string("explain alter table SALES.CONV alter column ") + c.column +
                                " alter type to " + c.type + " cascade;";
        Result r = run(s, sql);
        if (*c.state) {
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(has(r.error, std::string(c.state) + " ")) << r.error;
        } else {
            EXPECT_TRUE(r.ok) << r.error;
        }
    }
    // Converted for real, the values read back whole.
    ASSERT_TRUE(s.run("alter table SALES.CONV alter column I alter type to VARCHAR(3), alter column D alter type to "
                      "NUMERIC(10,1), alter column DT alter type to TIMESTAMP(0) cascade;")
                    .ok);
    // The integer has become text, 1.50 has dropped its trailing zero, and the date has gained
    // midnight as its time.
    EXPECT_EQ(s.run("select I, D, DT from SALES.CONV").rows, (Rows{{"300", "1.5", "2024-02-29 00:00:00"}}));
}

// Starts with defaults already in the fixture, then covers a fresh table, then the same table
// after alterations. The expected texts are what decoded produces, not what was typed.
TEST_F(Alteration, DefaultsReadAsTheColumnsTabDecodesThem)
{
    OdbcSession s("qv", "sys", "sys-pw");
    ASSERT_TRUE(s.ok()) << s.error();
    // The fixture's: a character default and an integer default.
    EXPECT_EQ(decoded_default(s, "SALES", "PRODUCTS", "NAME"), "'it's'");
    EXPECT_EQ(decoded_default(s, "SALES", "PRODUCTS", "STOCK"), "42");
    EXPECT_EQ(decoded_default(s, "SALES", "ORDERS", "NOTE"), "'open'");
    ASSERT_TRUE(s.run("create table SALES.DEFS (A VARCHAR(10) DEFAULT 'it''s', B INTEGER DEFAULT 42, C BIGINT DEFAULT "
                      "5000000000, D INTEGER DEFAULT -7, E VARCHAR(5) DEFAULT '', F DECIMAL(5,1) DEFAULT 1.5, "
                      "G VARCHAR(5) DEFAULT 'zé', H INTEGER)")
                    .ok);
    // C exceeds 32 bits (5000000000 against at most 4294967295) and so needs the 8-octet form, D
    // checks the sign and G a character above 0x7F. E and H must stay apart: an empty text shows
    // two quotes, no default shows nothing. F shows nothing as well, but because a decimal has no
    // decodable form.
    const std::pair<const char *, const char *> shown[] = {{"A", "'it's'"}, {"B", "42"}, {"C", "5000000000"},
                                                           {"D", "-7"},     {"E", "''"}, {"F", ""},
                                                           {"G", "'zé'"},   {"H", ""}};
    for (const auto &[column, text] : shown)
        EXPECT_EQ(decoded_default(s, "SALES", "DEFS", column), text) << column;
    // After an ALTER: a new type keeps the default, a new default replaces it.
    ASSERT_TRUE(
        s.run("alter table \"SALES\".\"DEFS\" alter column \"A\" alter type to VARCHAR(20), alter column \"B\" "
              "alter type to BIGINT default 43, alter column \"H\" alter name to \"HH\", add column \"I\" CHAR(4) "
              "default 'x''y' cascade;")
            .ok);
    // A was retyped without a DEFAULT clause and keeps its old one, while B's clause replaced 42
    // with 43.
    EXPECT_EQ(decoded_default(s, "SALES", "DEFS", "A"), "'it's'");
    EXPECT_EQ(decoded_default(s, "SALES", "DEFS", "B"), "43");
    EXPECT_EQ(decoded_default(s, "SALES", "DEFS", "I"), "'x'y'");
    // B is already BIGINT, so only the default changes. An explicit null removes it, whereas
    // leaving the clause out would keep 43.
    ASSERT_TRUE(
        s.run("alter table \"SALES\".\"DEFS\" alter column \"B\" alter type to BIGINT default null cascade;").ok);
    EXPECT_EQ(decoded_default(s, "SALES", "DEFS", "B"), "");
    // A default the console cannot decode shows empty; the column is added all the same.
    Result today = s.run("alter table \"SALES\".\"DEFS\" add column \"J\" DATE default CURRENT_DATE cascade;");
    EXPECT_TRUE(today.ok) << today.error;
    // The empty result also proves that J exists, since a missing column would give the "no
    // column" text instead.
    EXPECT_EQ(decoded_default(s, "SALES", "DEFS", "J"), "");
}

// Follows comments from being set through being replaced to being removed, for objects and for
// single columns, with ANNA given the alter right on one table, one view and one script.
TEST_F(Alteration, CommentsOfTablesViewsScriptsAndColumns)
{
    Users u;
    ASSERT_TRUE(u.ok());
    for (const char *grant :
         {"grant alter on table SALES.CUSTOMERS to ANNA", "grant alter on view SALES.NORTH_NAMES to ANNA",
          "grant alter on external script SALES.SCORE to ANNA"})
        ASSERT_TRUE(u.sys.run(grant).ok) << grant;
    // Tables and views share OXA_TABLE, so table_id serves both; a script's id comes from its own
    // view.
    const std::string customers = table_id(u.sys, "SALES", "CUSTOMERS"),
                      names = table_id(u.sys, "SALES", "NORTH_NAMES"),
                      score = first_value(u.sys, "select ID from SYS.OXA_EXTERNAL_SCRIPT where NAME = 'SCORE'");
    // Tables and views use domain 3 and their columns domain 4, while a script and its columns
    // share domain 13. There only OBJECT_ID2 tells them apart: -1 for the script itself, which
    // therefore sorts first, and otherwise the column's place.
    auto comments = [&](const std::string &domains, const std::string &id) {
        return "select DOMAIN, OBJECT_ID2, COMMENT from SYS.OXA_COMMENT where DOMAIN in (" + domains +
               ") and OBJECT_ID = " + id + " order by DOMAIN, OBJECT_ID2";
    };
    // "Full name" on column 1 is there from the start, as no statement here sets it; the empty
    // text then removes its row entirely instead of leaving a blank one. The last case writes a
    // second comment for the script and must replace 'Scores', not add a row, and leave the
    // column's comment alone.
    run_family(u, {
                      {"alter table \"SALES\".\"CUSTOMERS\" set comment to 'Customers, it''s said'",
                       comments("3, 4", customers),
                       {{"3", "-1", "Customers, it's said"}, {"4", "1", "Full name"}}},
                      {"alter table \"SALES\".\"CUSTOMERS\" alter column \"REGION\" set comment to 'Two letters'",
                       comments("3, 4", customers),
                       {{"3", "-1", "Customers, it's said"}, {"4", "1", "Full name"}, {"4", "2", "Two letters"}}},
                      {"alter table \"SALES\".\"CUSTOMERS\" alter column \"NAME\" set comment to ''",
                       comments("3, 4", customers),
                       {{"3", "-1", "Customers, it's said"}, {"4", "2", "Two letters"}}},
                      {"alter view \"SALES\".\"NORTH_NAMES\" set comment to 'Names'",
                       comments("3, 4", names),
                       {{"3", "-1", "Names"}}},
                      {"alter view \"SALES\".\"NORTH_NAMES\" alter column \"NAME\" set comment to 'Name'",
                       comments("3, 4", names),
                       {{"3", "-1", "Names"}, {"4", "0", "Name"}}},
                      // An external script's and its columns' comments, also through the view and table forms.
                      {"alter external script \"SALES\".\"SCORE\" set comment to 'Scores'",
                       comments("13", score),
                       {{"13", "-1", "Scores"}}},
                      {"alter view \"SALES\".\"SCORE\" alter column \"SCORE\" set comment to 'The score'",
                       comments("13", score),
                       {{"13", "-1", "Scores"}, {"13", "1", "The score"}}},
                      {"alter table \"SALES\".\"SCORE\" set comment to 'Scores customers'",
                       comments("13", score),
                       {{"13", "-1", "Scores customers"}, {"13", "1", "The score"}}},
                  });
}

} // namespace
