// The dialect pieces of the dictionary layer, and the translated texts run
// on SQLite: niladic functions, schema qualifiers, CASE value lists, the
// derived-table rewrite and the result types that casts name.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "server/rewrite.h"
#include "server/sql.h"

using namespace qvts;

namespace {

TranslateContext context()
{
    TranslateContext ctx;
    ctx.user_name = "BOB";
    ctx.user_id = 7;
    ctx.session_id = 12;
    ctx.current_schema = "SALES";
    ctx.schemas = {"SYS", "ODBC", "SALES", "Mixed"};
    return ctx;
}

TEST(DialectPrepass, NiladicFunctionsQualifiersAndCaseLists)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        // As select-list items they keep their names as labels.
        {"SELECT current_session, CURRENT_SCHEMA FROM T",
         "SELECT 12 AS CURRENT_SESSION, 'SALES' AS CURRENT_SCHEMA FROM T"},
        {"SELECT a FROM T WHERE s = current_session GROUP BY a, current_schema",
         "SELECT a FROM T WHERE s = 12 GROUP BY a, 'SALES'"},
        {"SELECT coalesce(a, current_session), (SELECT current_session) FROM T",
         "SELECT coalesce(a, 12), (SELECT 12 AS CURRENT_SESSION) FROM T"},
        // Names that only look alike stay: a column of a table, a function call, literals, quoted names.
        {"SELECT x.current_session, current_schema(), 'current_session', \"CURRENT_SESSION\" FROM X",
         "SELECT x.current_session, current_schema(), 'current_session', \"CURRENT_SESSION\" FROM X"},
        {"SELECT * FROM sales.t, \"Mixed\".\"U\", ODBC.OXA_TypeInfo3, other.v WHERE sales.t.a = 1",
         "SELECT * FROM t, \"U\", OXA_TypeInfo3, other.v WHERE t.a = 1"},
        {"INSERT INTO SALES.T (A) VALUES (1)", "INSERT INTO T (A) VALUES (1)"},
        // A correlation name that equals a schema's name stays a correlation name.
        {"SELECT sales.a, x.b FROM t sales, SALES.u AS x WHERE sales.a = x.b",
         "SELECT sales.a, x.b FROM t sales, u AS x WHERE sales.a = x.b"},
        {"SELECT sales.a FROM (SELECT 1 a) sales JOIN SALES.v ON sales.a = SALES.v.a",
         "SELECT sales.a FROM (SELECT 1 a) sales JOIN v ON sales.a = v.a"},
        {"DELETE FROM SALES.T WHERE A = 1", "DELETE FROM T WHERE A = 1"},
        {"select 'sales.t' from s -- sales.t\n", "select 'sales.t' from s -- sales.t\n"},
        {"select case data_type when 1,12 then column_size else buffer_length end from c",
         "select case  when (data_type ) IN (1,12 )  then column_size else buffer_length end from c"},
        // A simple CASE without lists stays as SQLite reads it; an inner list case is rewritten inside an outer one.
        {"select case a when 1 then 'x' end", "select case a when 1 then 'x' end"},
        {"select case a when 1 then case b when 2, 3 then 'y' end end",
         "select case a when 1 then case  when (b ) IN (2, 3 )  then 'y' end end"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dialect_prepass(c.in, context()), c.out) << c.in;
}

// Table references through a resolver that knows SALES.T, SALES.U and
// SYS.OXA_USER, and hides SYS.OXA_SECRET.
TEST(DialectResolve, ReferencesBecomeSqliteNamesWithTheirWrittenNameAsCorrelation)
{
    TranslateContext ctx = context();
    ctx.resolve = [](const std::string &schema, const std::string &name, TableRef *r) {
        std::string s = schema.empty() ? (name == "OXA_USER" || name == "OXA_SECRET" ? "SYS" : "SALES") : schema;
        r->schema = s;
        r->physical = s == "SYS" ? name : s + "." + name;
        r->hidden = name == "OXA_SECRET";
        return s == "SALES" ? name == "T" || name == "U" : name == "OXA_USER";
    };
    struct Case {
        const char *in;
        const char *out;
        const char *refs;
    } cases[] = {
        {"SELECT * FROM sales.t, \"SALES\".\"U\" x WHERE t.a = x.b",
         "SELECT * FROM \"SALES.T\" AS \"T\", \"SALES.U\" x WHERE t.a = x.b", "SALES.T SALES.U"},
        // Unqualified names live in the user's default schema, then in SYS.
        {"select t.a from t join oxa_user u on u.id = t.a",
         "select t.a from \"SALES.T\" AS \"T\" join oxa_user u on u.id = t.a", "SALES.T OXA_USER"},
        {"UPDATE T SET A = 1", "UPDATE \"SALES.T\" AS \"T\" SET A = 1", "SALES.T"},
        {"INSERT INTO sales.u (A) VALUES (1)", "INSERT INTO \"SALES.U\" (A) VALUES (1)", "SALES.U"},
        // The column list of an INSERT or an index is not a function's arguments.
        {"INSERT INTO u  (A) VALUES (1)", "INSERT INTO \"SALES.U\"  (A) VALUES (1)", "SALES.U"},
        {"INSERT INTO u(A) VALUES (1)", "INSERT INTO \"SALES.U\"(A) VALUES (1)", "SALES.U"},
        {"CREATE INDEX ix ON t (a)", "CREATE INDEX ix ON \"SALES.T\" (a)", "SALES.T"},
        // A new table goes to the default schema; a temporary one stays unqualified.
        {"CREATE TABLE N (A INTEGER)", "CREATE TABLE \"SALES.N\" (A INTEGER)", "SALES.N"},
        {"CREATE TEMPORARY TABLE N (A INTEGER)", "CREATE TEMPORARY TABLE N (A INTEGER)", ""},
        {"CREATE VIEW sales.v AS SELECT a FROM sales.t",
         "CREATE VIEW \"SALES.V\" AS SELECT a FROM \"SALES.T\" AS \"T\"", "SALES.V SALES.T"},
        {"ALTER TABLE sales.t RENAME TO w", "ALTER TABLE \"SALES.T\" RENAME TO \"SALES.W\"", "SALES.T SALES.W"},
        // Column qualifiers, three-part names and derived tables stay as they are.
        {"SELECT SALES.T.A FROM SALES.T", "SELECT T.A FROM \"SALES.T\" AS \"T\"", "SALES.T"},
        {"SELECT x.a FROM (SELECT 1 a) x", "SELECT x.a FROM (SELECT 1 a) x", ""},
    };
    for (const Case &c : cases) {
        std::vector<TableRef> refs;
        SqlError err;
        EXPECT_EQ(dialect_resolve(c.in, ctx, &refs, &err), c.out) << c.in;
        std::string names;
        for (const TableRef &r : refs)
            names += (names.empty() ? "" : " ") + r.physical;
        EXPECT_EQ(names, c.refs) << c.in;
        EXPECT_EQ(err.code, 0) << c.in;
    }
    // A hidden system table is refused as a missing one.
    SqlError err;
    std::vector<TableRef> refs;
    EXPECT_EQ(dialect_resolve("SELECT * FROM SYS.OXA_SECRET", ctx, &refs, &err), "");
    EXPECT_EQ(err.text, "CI3013,\"SYS\",\"OXA_SECRET\"");
}

TEST(CastTypes, SelectItemsWithCastsAreDescribedByTheirTypes)
{
    std::vector<ColumnDesc> cols(6);
    apply_cast_types("WITH D(A) AS (SELECT CAST(1 AS INT)) SELECT trim(cast(x as varchar(128) )) N, "
                     "cast(decode(a, 1, 2) as int2)T, CAST(USEQUENCE+1 AS INT2) P, cast(null as char(1)), y, "
                     "cast(z as int) + 1 FROM D UNION SELECT 1, 2, 3, 4, 5, 6",
                     &cols);
    EXPECT_EQ(cols[0].type.kind, kVarchar);
    EXPECT_EQ(cols[0].type.length, 128);
    EXPECT_EQ(cols[1].type.kind, kSmallint);
    EXPECT_EQ(cols[2].type.kind, kSmallint);
    EXPECT_EQ(cols[3].type.kind, kChar);
    EXPECT_EQ(cols[3].type.length, 1);
    // Not a cast, or a cast inside a larger expression: left to the value-based description.
    EXPECT_EQ(cols[4].type.kind, ColumnDesc().type.kind);
    EXPECT_EQ(cols[4].type.length, 0);
    EXPECT_EQ(cols[5].type.length, 0);
    std::vector<ColumnDesc> now(3);
    apply_cast_types("SELECT current_timestamp, CURRENT_DATE d, current_time FROM X", &now);
    EXPECT_EQ(now[0].type.kind, kTimestamp);
    EXPECT_EQ(now[0].type.scale, 0);
    EXPECT_EQ(now[1].type.kind, kDate);
    EXPECT_EQ(now[2].type.kind, kTime);
    QvType t;
    for (const char *bad : {"", "WIBBLE", "INT2 X"})
        EXPECT_FALSE(cast_type_parse(bad, &t)) << bad;
}

// Runs a text through the dialect on an in-memory SQLite database and
// returns its rows as "a|b" lines.
struct Db {
    sqlite3 *db = nullptr;
    WaitFlags flags;
    Db()
    {
        sqlite3_open(":memory:", &db);
        std::string e;
        sql_prepare_connection(db, 70902, true, &flags, &e);
        dialect_register_functions(db);
    }
    ~Db() { sqlite3_close(db); }
    std::vector<std::string> run(const std::string &text)
    {
        Translated t;
        SqlError err;
        TranslateContext ctx = context();
        std::vector<std::string> out;
        if (!sql_translate(dialect_prepass(text, ctx), ctx, &t, &err))
            return {"translate: " + err.text};
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, t.sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            return {std::string("prepare: ") + sqlite3_errmsg(db) + " in " + t.sql};
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string line;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char *v = sqlite3_column_text(st, i);
                line += (i ? "|" : "") + std::string(v ? reinterpret_cast<const char *>(v) : "NULL");
            }
            out.push_back(line);
        }
        sqlite3_finalize(st);
        return out;
    }
};

TEST(DialectOnSqlite, DerivedTablesCaseFoldingAndFunctions)
{
    Db d;
    ASSERT_TRUE(
        d.run("create table Privs (Obj integer, Seq integer, \"who\" integer, ps integer, gs integer)").empty());
    ASSERT_TRUE(
        d.run("insert into PRIVS values (1, 0, 5, 1, 0), (1, 1, 5, 4, 4), (1, 0, 5, 2, 2), (2, 0, 6, 1, 1)").empty());
    // Nested derived tables with column lists, grouped with bitwise_or, as the column-privileges query has them.
    EXPECT_EQ(d.run("select dt.o, dt.s, dt.p from (select o, s, bitwise_or(p) from (select obj, seq, ps from privs "
                    "where \"who\" = 5) dtinner(o, s, p) group by 1, 2) dt (o, s, p) order by 1, 2"),
              (std::vector<std::string>{"1|0|3", "1|1|4"}));
    // Unquoted names fold to upper case; a quoted name keeps its case.
    EXPECT_EQ(d.run("SELECT name FROM pragma_table_info('PRIVS') ORDER BY cid"),
              (std::vector<std::string>{"OBJ", "SEQ", "who", "PS", "GS"}));
    // The dialect functions the catalog and report queries use.
    EXPECT_EQ(d.run("select decode(3, 1, 'a', 'z'), 17 mod 5, position('c' in 'abc'), substring('abcdef' from 4), "
                    "strchop(substring('(A,B) x' from position('(' in '(A,B) x') + 1), ')', 1, 1), "
                    "octet_length('ab'), char_length('abc'), upper(trim('  q ')), cast(12 as varchar(5)), "
                    "to_char(1234.5, '9,990.9'), power(2, 3), chr(66)"),
              (std::vector<std::string>{"z|2|3|def|A,B|2|3|Q|12|1,234.5|8.0|B"}));
    EXPECT_EQ(d.run("select case 12 when 1, 12 then 'list' else 'no' end, current_session, current_schema, user"),
              (std::vector<std::string>{"list|12|SALES|BOB"}));
}

TEST(DialectOnSqlite, ConsoleFunctionsIntervalsAndDayCounts)
{
    Db d;
    struct Case {
        const char *sql;
        const char *row;
    } cases[] = {
        // The sessions statement's clean-up of the last command.
        {"select swapchars('a'||chr(13)||chr(10)||'b'||chr(9)||'c', chr(13)||chr(10)||chr(9), '   ')", "a  b c"},
        {"select suckchars('DECLARE C CURSOR FOR select 1 FOR READ ONLY', 'CURSOR FOR ', ' FOR READ ONLY')",
         "select 1"},
        {"select suckchars('select 2', 'CURSOR FOR ', ' FOR READ ONLY'), suckchars('x CURSOR FOR y', 'CURSOR FOR ', "
         "' FOR READ ONLY')",
         "select 2|y"},
        {"select swapchars('\xC3\xA9t\xC3\xA9', '\xC3\xA9', 'e')", "ete"},
        // Seconds as intervals, and their texts cut as varchar(12).
        {"select cast(cast(cast(3725 as interval second(6)) as interval hour to second) as varchar(12)), "
         "cast(cast(cast(90061 as interval second(6)) as interval day to second) as varchar(12))",
         "01:02:05|1 01:01:01"},
        {"select cast(cast('1 02:03:04.5' as interval day to second(3)) as varchar(20)), cast(14 as interval year to "
         "month), cast(cast(150 as interval minute to second) as varchar(2))",
         "1 02:03:04.500|1-02|02"},
        // Days between dates as an integer; 64-bit bit operations; a column named like a keyword.
        {"select current_date - cast(date(current_date, '-3 days') || ' 10:11:12' as date), 6442450944 & 4294967296, "
         "transaction from (select 7 as \"TRANSACTION\")",
         "3|4294967296|7"},
        // Days added to a date, however the count is written.
        {"select date '2000-01-01' + 5, date '2000-02-27' + (7 - 5) * 1, date '2000-03-01' + -1, "
         "date '1999-12-31' + x.n from (select 366 as n) x",
         "2000-01-06|2000-02-29|2000-02-29|2000-12-31"},
        {"select current_date + 3 = date(current_date, '+3 days')", "1"},
        {"select count(distinct x) from (select 1 x union all select 1)", "1"},
        {"select distinct(x) from (select 1 x union all select 1)", "1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(d.run(c.sql), (std::vector<std::string>{c.row})) << c.sql;
    // Two derived tables of one name, each in its own branch of a union.
    EXPECT_EQ(d.run("select a.x from (select 1) a(x) union select a.x from (select 2) a(x) order by 1"),
              (std::vector<std::string>{"1", "2"}));
}

} // namespace
