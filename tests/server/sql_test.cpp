// The SQL layer in-process: dialect translation, type texts and sizes, error codes.
#include <gtest/gtest.h>

#include "server/sql.h"

#include <sqlite3.h>

#include <string>

using namespace qvts;

namespace {

// Drives the SQL layer by plain function calls: most tests need no database, and the last opens
// SQLite in memory. One group translates statements to SQLite's dialect and compares the new text,
// the marker count or the recorded column types. Another parses type texts and checks their sizes,
// their encoded descriptions and the numeric form of SQLSTATEs. The rest split a text into
// statements and let a function raise a coded error. Results come back through out parameters, so
// each case starts with fresh ones.
TEST(Dialect, Translations)
{
    TranslateContext ctx;
    // The apostrophe shows that USER becomes a literal with its inner quote doubled: 'o''brien'.
    // The name keeps the case given here, while unquoted words of the statement are upper-cased.
    ctx.user_name = "o'brien";
    ctx.user_id = 7;
    struct Case {
        const char *in;
        const char *out;
        // How many :H markers became "?". A :H between single or double quotes stays as it is and
        // is not counted, so the second case expects 0.
        int markers;
    } cases[] = {
        {"select a from t where b = :H and c = :H", "SELECT A FROM T WHERE B = ? AND C = ?", 2},
        {"SELECT ':H', \":H\" FROM T", "SELECT ':H', \":H\" FROM T", 0},
        {"SELECT * FROM T AT NOW FOR READ ONLY", "SELECT * FROM T", 0},
        {"SELECT * FROM T FOR UPDATE OF A, B", "SELECT * FROM T", 0},
        {"SELECT DATE'2020-01-01', TIME '10:00:00', TIMESTAMP'2020-01-01 10:00:00.25'",
         "SELECT QV_DATETIME('2020-01-01', 'DATE'), QV_DATETIME('10:00:00', 'TIME(0)'), "
         "QV_DATETIME('2020-01-01 10:00:00.25', 'TIMESTAMP(2)')",
         0},
        {"CREATE TABLE T (D DATE DEFAULT DATE '2020-01-01')", "CREATE TABLE T (D TEXT DEFAULT '2020-01-01')", 0},
        {"INSERT INTO T VALUES (12345678901234.5678, -12345678901234.5678, 1.5, 123456789012345678)",
         "INSERT INTO T VALUES (QV_DECIMAL('12345678901234.5678'), QV_DECIMAL('-12345678901234.5678'), 1.5, "
         "123456789012345678)",
         0},
        {"SELECT U&'a\\00e9\\\\b''c', U&\"x\\+01F600\"", "SELECT 'a\xC3\xA9\\b''c', \"x\xF0\x9F\x98\x80\"", 0},
        {"SELECT CAST(A AS VARCHAR(10) CHARACTER SET UTF32) FROM T", "SELECT CAST(A AS VARCHAR(10) ) FROM T", 0},
        {"SELECT 7 mod 3, USER, current_user_id", "SELECT 7 % 3, 'o''brien', 7", 0},
        {"SELECT position('b' in x), substring(x from 2 for 3) FROM T",
         "SELECT INSTR(X, 'b' ), SUBSTR(X , 2 , 3) FROM T", 0},
        {"SELECT * FROM SYS.T, \"SYS\".U WHERE SYS.T.A = 1", "SELECT * FROM T, U WHERE T.A = 1", 0},
        {"TABLE T", "SELECT * FROM T", 0},
        {"-- lead\nSELECT /* x */ 1;", "SELECT 1", 0},
        {"select a from (select 1, 2) d (a, b)", "WITH QVTS_DT1(A, B) AS (SELECT 1, 2) SELECT A FROM QVTS_DT1 AS D", 0},
        {"SELECT CAST(CAST(5 AS INTERVAL HOUR TO SECOND) AS VARCHAR(8)), CURRENT_DATE - CAST(P AS DATE) FROM T",
         "SELECT SUBSTR(QV_INTERVAL(5 , 'INTERVAL HOUR TO SECOND' ) , 1, 8), CAST(julianday(CURRENT_DATE) - "
         "julianday(QV_DATETIME(P , 'DATE')) AS INTEGER) FROM T",
         0},
    };
    // Some pairs show where a rule stops. 12345678901234.5678 goes through QV_DECIMAL as text,
    // because a double could not hold its 18 digits, while 1.5 and the long integer stay plain. A
    // DATE literal becomes a QV_DATETIME call, but after DEFAULT it is just its text.
    for (const Case &c : cases) {
        Translated t;
        SqlError e;
        ASSERT_TRUE(sql_translate(c.in, ctx, &t, &e)) << c.in << ": " << e.text;
        // Blank runs are not part of the contract: compare with single blanks.
        std::string got;
        // Drops a blank that follows a blank. This happens inside quoted texts too, so an expected
        // text must not hold two blanks in a row.
        for (char ch : t.sql)
            if (!(ch == ' ' && !got.empty() && got.back() == ' '))
                got.push_back(ch);
        EXPECT_EQ(got, c.out) << c.in;
        EXPECT_EQ(t.markers, c.markers) << c.in;
    }
}

TEST(Dialect, UnreadableTextsAreSyntaxErrors)
{
    // In turn: a literal and a comment that never close, an escape with two of its four digits, an
    // unknown type name, and a length that is not a number.
    for (const char *bad : {"SELECT 'open", "SELECT /* open", "SELECT U&'\\12'", "CREATE TABLE X (A FOO(3))",
                            "CREATE TABLE X (A VARCHAR(MAX))"}) {
        Translated t;
        SqlError e;
        EXPECT_FALSE(sql_translate(bad, TranslateContext(), &t, &e)) << bad;
        EXPECT_EQ(e.code, sqlstate_code("42000")) << bad;
        // rfind with position 0 can match only at the start, so this is a prefix test; what
        // follows the code is left open.
        EXPECT_EQ(e.text.rfind("CI2012,", 0), 0u) << bad;
    }
}

TEST(Dialect, CreateTableRecordsTheQvTypes)
{
    Translated t;
    SqlError e;
    ASSERT_TRUE(sql_translate("create global temporary table \"Tt\" (a char(3) not null, b interval year(4) to month, "
                              "c timestamp(2) with time zone default '2020-01-01', primary key (a))",
                              TranslateContext(), &t, &e));
    EXPECT_TRUE(t.create_table);
    EXPECT_TRUE(t.temporary);
    // A quoted name keeps its case and loses its quotes.
    EXPECT_EQ(t.table, "Tt");
    // Three, not four: PRIMARY KEY (A) is a table constraint and adds no column. The test must
    // stop on a wrong count, since the next lines index the vector.
    ASSERT_EQ(t.columns.size(), 3u);
    EXPECT_EQ(qvtype_text(t.columns[0].type), "CHAR(3)");
    EXPECT_EQ(qvtype_text(t.columns[1].type), "INTERVAL YEAR(4) TO MONTH");
    EXPECT_EQ(qvtype_text(t.columns[2].type), "TIMESTAMP(2) WITH TIME ZONE");
    // SQLite sees plain TEXT; that the column is CHAR(3) is kept only in t.columns.
    EXPECT_NE(t.sql.find("A TEXT"), std::string::npos) << t.sql;
    EXPECT_EQ(t.sql.find("GLOBAL"), std::string::npos) << t.sql;
}

TEST(Types, ColumnSizesAndDescriptions)
{
    struct Case {
        const char *type;
        int size;
        // Reads as a context tag with open length (80), two integers and the closing 00 00.
        // CHAR(5) is tag 5 with 5 and 1, VARCHAR has 0 as its second integer. INTERVAL DAY(3) TO
        // SECOND packs its first into two octets, 0F 03, the low one being the precision 3.
        const char *describe; // hex of the type element
    } cases[] = {
        {"CHAR(5)", 5, "A5 80 02 01 05 02 01 01 00 00"},
        {"CHARACTER VARYING(300)", 300, "A5 80 02 02 01 2C 02 01 00 00 00"},
        {"NUMERIC(12,4)", 12, "A6 80 02 01 0C 02 01 04 00 00"},
        {"DEC(5)", 5, "A7 80 02 01 05 02 01 00 00 00"},
        {"BIGINT", 19, "A7 80 02 01 13 02 01 00 00 00"},
        {"INT", 10, "A8 80 02 01 0A 02 01 00 00 00"},
        {"TINYINT", 3, "A9 80 02 01 03 02 01 00 00 00"},
        {"DOUBLE PRECISION", 15, "AC 80 02 01 34 02 01 0B 00 00"},
        {"DATE", 10, "AD 80 02 01 0A 02 01 00 00 00"},
        {"TIME(3)", 12, "AE 80 02 01 0C 02 01 03 00 00"},
        {"TIME WITH TIME ZONE", 14, "B0 80 02 01 0E 02 01 00 00 00"},
        {"TIMESTAMP(0)", 19, "AF 80 02 01 13 02 01 00 00 00"},
        {"TIMESTAMP", 26, "AF 80 02 01 1A 02 01 06 00 00"},
        {"INTERVAL YEAR TO MONTH", 6, "B2 80 02 02 30 00 02 01 00 00 00"},
        {"INTERVAL DAY(3) TO SECOND", 13, "B2 80 02 02 0F 03 02 01 00 00 00"},
        {"INTERVAL MINUTE", 3, "B2 80 02 02 02 00 02 01 00 00 00"},
        {"VARBINARY(16)", 16, "B3 80 02 01 10 02 01 00 00 00"},
    };
    for (const Case &c : cases) {
        QvType t;
        ASSERT_TRUE(qvtype_parse(c.type, &t)) << c.type;
        // The size is the width in characters for dates and times: TIMESTAMP is 19 + 1 + 6 = 26
        // and TIME(3) is 8 + 1 + 3 = 12. It can differ from the description, as DOUBLE PRECISION
        // has size 15 but describes itself with 52 and 11.
        EXPECT_EQ(qvtype_column_size(t), c.size) << c.type;
        BerWriter w;
        qvtype_describe(w, t, false);
        EXPECT_EQ(hex_string(w.out), c.describe) << c.type;
        // The type's own text must parse again to the same size, so spellings such as DEC or
        // CHARACTER VARYING may change but not lose their length.
        QvType again;
        ASSERT_TRUE(qvtype_parse(qvtype_text(t), &again)) << qvtype_text(t);
        EXPECT_EQ(qvtype_column_size(again), c.size) << qvtype_text(t);
    }
    QvType t;
    for (const char *bad : {"INTERVAL MONTH TO DAY", "INTERVAL SECOND TO MINUTE", "VARCHAR(10) EXTRA", "BLOB"})
        EXPECT_FALSE(qvtype_parse(bad, &t)) << bad;
}

TEST(Types, SqlstateCodes)
{
    EXPECT_EQ(uint32_t(sqlstate_code("42S02")), 0x040A3002u);
    EXPECT_EQ(uint32_t(sqlstate_code("42S22")), 0x040A3082u);
    // Each character less '0' takes six bits, the first at bit 24. For 22012 that is 2<<24, 2<<18,
    // 0, 1<<6 and 2, together 0x02080042.
    EXPECT_EQ(uint32_t(sqlstate_code("22012")), 0x02080042u);
    EXPECT_EQ(uint32_t(sqlstate_code("40001")), 0x04000001u);
    EXPECT_EQ(uint32_t(sqlstate_code("HY000")), 0x18A40000u);
    EXPECT_EQ(server_text_quote("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");
}

TEST(Split, StatementsEndAtSemicolonsOutsideQuotesAndComments)
{
    auto v = sql_split("A ';' ; B \";\" -- c;\n; /* ; */ C;;");
    // The semicolon in the line comment ends nothing, and the empty statement between the last two
    // semicolons is dropped. Blanks around a statement are kept.
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], "A ';' ");
    EXPECT_EQ(v[2], " /* ; */ C");
}

// qv_raise fails its statement with the code and text it was given; a code
// of another form is refused with a message naming it.
TEST(Functions, QvRaiseFailsWithTheGivenCodeAndText)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    WaitFlags flags;
    std::string error;
    // Must come before the first qv_raise, which plain SQLite does not know.
    ASSERT_TRUE(sql_prepare_connection(db, 70902, false, &flags, &error)) << error;
    // Steps the statement only if it compiled, and takes the error while the connection still
    // holds it, before finalizing. Finalizing a null statement does nothing.
    auto fail = [&](const std::string &sql) {
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(stmt);
        SqlError e = sql_error(db, rc, sql, "SYS");
        sqlite3_finalize(stmt);
        return e;
    };
    SqlError e = fail("SELECT qv_raise('nr0abc', 'say \"no\", twice')");
    EXPECT_EQ(uint32_t(e.code), uint32_t(sqlstate_code("HY000")));
    // The code comes out upper-cased, and the text is the eighth field after seven commas. Its
    // quotes are escaped with backslashes, so the comma inside it does not split the field.
    EXPECT_EQ(e.text, "NR0ABC,,,,,,,\"say \\\"no\\\", twice\"");
    std::string longText(3000, 'x');
    EXPECT_EQ(fail("SELECT qv_raise('SA0001', '" + longText + "')").text, "SA0001,,,,,,,\"" + longText + "\"");
    // One character short, one too many, a digit where a letter belongs, and letters that are not
    // hexadecimal.
    for (const char *bad : {"N0ABC", "NR0ABCD", "1R0ABC", "NR0XYZ"}) {
        e = fail(std::string("SELECT qv_raise('") + bad + "', 't')");
        EXPECT_NE(e.text.find("two letters and four hexadecimal digits, not '"), std::string::npos) << e.text;
        EXPECT_NE(e.text.rfind("SQ", 0), std::string::npos) << e.text;
    }
    sqlite3_close(db);
}

} // namespace
