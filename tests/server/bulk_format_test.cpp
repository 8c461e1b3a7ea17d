// The field-format language of qvtestserver's IMPORT and EXPORT, its
// character sets and calendar, in process.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "server/bulk_format.h"

using namespace qvts;

namespace {

// EXPECT_TRUE rather than ASSERT_TRUE, because a fatal assertion can't be used in a function that
// returns a value. A type text that does not parse marks the test as failed, and the caller still
// gets a QvType to go on with.
QvType type_of(const char *text)
{
    QvType t;
    EXPECT_TRUE(qvtype_parse(text, &t)) << text;
    return t;
}

// Turns a cell into the text the tables below compare. Reals go through std::to_string, which
// prints six decimals, so 1.5e3 has to be expected as "1500.000000". The kinds without a case of
// their own are compared by their stored string.
std::string shown(const Cell &c)
{
    switch (c.kind) {
    case Cell::kNull:
        return "NULL";
    case Cell::kInt:
        return std::to_string(c.i);
    case Cell::kReal:
        return std::to_string(c.d);
    default:
        return c.s;
    }
}

TEST(BulkFormat, ParsesTheFormsTheClientsWrite)
{
    FieldFormat f;
    std::string error;
    // Blanks in the format are items of their own, even at both ends, while the final newline
    // becomes the terminator and is no item. So three fields with two literal commas give eleven
    // items and three columns.
    ASSERT_TRUE(format_parse(" %d , %{}[^,] , %{}D \n", "", &f, &error)) << error;
    EXPECT_EQ(f.terminator, '\n');
    EXPECT_FALSE(f.binary);
    EXPECT_EQ(f.columns(), 3);
    std::vector<ItemKind> kinds;
    for (const Item &it : f.items)
        kinds.push_back(it.kind);
    EXPECT_EQ(kinds, (std::vector<ItemKind>{kItemBlank, kItemInt, kItemBlank, kItemLiteral, kItemBlank, kItemString,
                                            kItemBlank, kItemLiteral, kItemBlank, kItemDate, kItemBlank}));

    // Seven items make only four columns: an item can take bytes of a record without standing for
    // a column. The row counts on columns() leaving such items out.
    ASSERT_TRUE(format_parse("%&{rldelta=4, rlround=4}l%&4N%&4i%&2i%&<3{charset=1}c%&*3c"
                             "%&<10{charset=1, nrbversion=3}V",
                             "", &f, &error))
        << error;
    EXPECT_TRUE(f.binary);
    ASSERT_EQ(f.items.size(), 7u);
    EXPECT_EQ(f.items[0].rldelta, 4);
    EXPECT_EQ(f.items[1].size, 4);
    EXPECT_EQ(f.items[4].kind, kItemBinFixed);
    EXPECT_EQ(f.items[4].size, 3);
    EXPECT_EQ(f.items[5].kind, kItemBinSkip);
    EXPECT_EQ(f.items[6].kind, kItemBinVarying);
    EXPECT_EQ(f.items[6].nrb_version, 3);
    EXPECT_EQ(f.columns(), 4);

    // Global attributes from the format and from a stream header's text.
    ASSERT_TRUE(
        format_parse("%{fieldsep=\",\", quote=\"'\",}a%d,%s\n", "nullvalue=\"\\\\N\", dateformat=\"DD\"", &f, &error));
    // global() answers from both sources at once: fieldsep and quote come from the format's own
    // leading attributes, nullvalue and dateformat from the second argument. The parser also
    // resolves escapes, so a quoted value of two backslashes and N is stored as one backslash and
    // N.
    EXPECT_EQ(f.global("fieldsep"), ",");
    EXPECT_EQ(f.global("quote"), "'");
    EXPECT_EQ(f.global("nullvalue"), "\\N");
    EXPECT_EQ(f.global("dateformat"), "DD");

    // Each refused form has to leave a message as well as return false. The message is cleared
    // before each call, or the text left by the previous form would satisfy the check.
    for (const char *bad : {"%q\n", "%[abc]\n", "%&3i", "%{x=\"y}d\n", "%?x\n", "%"}) {
        error.clear();
        EXPECT_FALSE(format_parse(bad, "", &f, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(BulkFormat, ReadsTextRecords)
{
    // Records stand without their line end, although the formats end in one. Blanks decide several
    // rows: in the first, the blank before the second comma belongs to the string field ("abc "),
    // while those around the numbers and the date are skipped. In "%{dateformat=\"DDD YYYY\"}D"
    // day 060 of 2012 is 31 + 29, so 29 February.
    struct Case {
        const char *format;
        std::vector<const char *> types;
        const char *record;
        const char *expect; // cells joined by '|', or the error as "CODE col/char"
    } cases[] = {
        {" %d , %{}[^,] , %{}D \n", {"INTEGER", "VARCHAR(10)", "DATE"}, " 1 , abc ,2001-02-03 ", "1|abc |2001-02-03"},
        {"%[^,],%d\n", {"VARCHAR(20)", "INTEGER"}, "\"a,\"\"b\"\"\" ,7", "a,\"b\"|7"},
        {"%[^,],%{blanknull=1}[^,],%[^,]\n", {"VARCHAR(5)", "VARCHAR(5)", "VARCHAR(5)"}, "  ,  ,", "  |NULL|"},
        {"%{nullvalue=\"\\\\N\",}a%[^,],%d\n", {"VARCHAR(5)", "INTEGER"}, "\\N,\\N", "NULL|NULL"},
        {"%{implieddp=1,}f\n", {"DECIMAL(7,2)"}, "12345", "123.45"},
        {"%{dp=\",\", thousep=\".\", currency=\"$\",}a%f\n", {"DECIMAL(9,2)"}, "$1.234,5", "1234.50"},
        {"%e\n", {"DOUBLE PRECISION"}, "1.5e3", "1500.000000"},
        {"%{dateformat=\"DD-MMM-YYYY\"}D\n", {"DATE"}, "05-jan-2012", "2012-01-05"},
        {"%{dateformat=\"DDD YYYY\"}D\n", {"DATE"}, "060 2012", "2012-02-29"},
        {"%{dateformat=\"YY\", minyear=1900}D\n", {"DATE"}, "05", "1905-01-01"},
        {"%{timeformat=\"HH:NN PP\"}T\n", {"TIME(0)"}, "12:15 AM", "00:15:00"},
        {"%{timestampformat=\"YYYY-MM-DD HH:NN:SS.TT\"}S\n",
         {"TIMESTAMP(2)"},
         "2001-02-03 04:05:06.7",
         "2001-02-03 04:05:06.70"},
        {"%S\n", {"TIMESTAMP(3)"}, "2001-02-03 04:05:06.25", "2001-02-03 04:05:06.250"},
        {"%*[^,],%d\n", {"INTEGER"}, "skipped,4", "4"},
        {"%d%*0c\n", {"INTEGER"}, "42 and the rest", "42"},
        {"%{term=\"||\"}[^\\r\\n]||%d\n", {"VARCHAR(9)", "INTEGER"}, "a|b||3", "a|b|3"},
        {"%{defaultval=\"\",}a%d%?\",\"%d%?\",\"%d\n", {"INTEGER", "INTEGER", "INTEGER"}, "1,2", "1|2|NULL"},
        {"%{truncate=1}[^,]\n", {"CHAR(3)"}, "abcdef", "abc"},
        {"%I,%I\n", {"INTERVAL YEAR TO MONTH", "INTERVAL DAY TO SECOND"}, "14-3,-1 2:3:4", "14-03|-1 02:03:04"},
        {"%B\n", {"VARBINARY(4)"}, "00ff", "-"},
        // Refusals: the code, the 1-based column and the 0-based character.
        {" %d , %{}[^,] , %{}D \n", {"INTEGER", "VARCHAR(10)", "DATE"}, "x,def,2001-02-04", "IE0101 1/0"},
        {"%d,%d\n", {"INTEGER", "INTEGER"}, "1,2,3", "IE0101 2/2"},
        {"%d , %d\n", {"INTEGER", "INTEGER"}, "1 , 2 3", "IE0101 2/4"},
        {"%d,%d\n", {"INTEGER", "INTEGER"}, "1", "IE0107 2/1"},
        {"%[^,],%D\n", {"VARCHAR(3)", "DATE"}, "ab,2001-02-30", "IE0101 2/3"},
        {"%[^,]\n", {"VARCHAR(3)"}, "abcd", "IE0101 1/0"},
        {"%d\n", {"SMALLINT"}, "40000", "IE0101 1/0"},
        {"%[^,],\"%d\n", {"VARCHAR(3)", "INTEGER"}, "\"ab,1", "IE0108 1/0"},
        {"%f\n", {"DECIMAL(3,1)"}, "123.4", "IE0101 1/0"},
    };
    for (const Case &k : cases) {
        FieldFormat f;
        std::string error;
        ASSERT_TRUE(format_parse(k.format, "", &f, &error)) << k.format << ": " << error;
        std::vector<Target> targets;
        for (const char *t : k.types)
            targets.push_back({"C", type_of(t), false});
        std::vector<Cell> cells;
        FieldError e;
        std::string got;
        // Success and refusal end up in the same string, so a row that fails unexpectedly shows
        // its code and place in the mismatch. For "1 , 2 3" the refusal is "2/4": column 2,
        // counted from 1, whose field starts at character 4, counted from 0.
        if (format_read_text(f, targets, k.record, TextOptions(), &cells, &e)) {
            for (size_t i = 0; i < cells.size(); ++i)
                got += (i ? "|" : "") + shown(cells[i]);
        } else {
            got = e.code + " " + std::to_string(e.column) + "/" + std::to_string(e.char_offset);
        }
        std::string want = k.expect;
        // The bytes expected of the %B row begin with a zero byte, at which a const char * would
        // end. They are built here with an explicit length of two.
        if (std::string(k.format) == "%B\n")
            want = std::string("\0\xff", 2);
        EXPECT_EQ(got, want) << k.format << " <- " << k.record << " (" << e.message << ")";
    }
}

TEST(BulkFormat, WritesTextRecords)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT 7, 'a,\"b\"', 'ab', -0.05, 0.25, 1.5, '2001-02-03 04:05:06.5', '13:45:30.25', "
                                 "NULL, x'0aff', '2024-02-29'",
                                 -1, &st, nullptr),
              SQLITE_OK);
    // Both formats below write this same row, so nothing may step or reset the statement until the
    // loop is done.
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The types pair with the selected values by position. They drive the output: 'ab' as CHAR(4)
    // is padded to "ab  " unless trim=1 is given, and -0.05 as DECIMAL(5,2) becomes -5 under
    // implieddp.
    std::vector<ColumnDesc> cols;
    for (const char *t : {"INTEGER", "VARCHAR(10)", "CHAR(4)", "DECIMAL(5,2)", "REAL", "DOUBLE PRECISION",
                          "TIMESTAMP(3)", "TIME(1)", "VARCHAR(3)", "VARBINARY(4)", "DATE"})
        cols.push_back({"C", type_of(t)});
    struct Case {
        const char *format;
        const char *expect;
    } cases[] = {
        {"%{fieldsep=\",\",}a%d,%s,%s,%f,%e,%e,%S,%T,%s,%B,%D\n",
         "7,\"a,\"\"b\"\"\",ab  ,-0.05,2.500000e-01,1.50000000000000e+00,2001-02-03 04:05:06.500,13:45:30.2,,0AFF,"
         "2024-02-29\n"},
        {"%{fieldsep=\";\", nullvalue=\"-\", implieddp=1, quoted=0,}a%d;%s;%{trim=1}s;%f;%e;%e;%S;%T;%s;%B;"
         "%{dateformat=\"Dd-Mmm-yyyy\"}D\r\n",
         "7;\"a,\"\"b\"\"\";ab;-5;2.500000e-01;1.50000000000000e+00;2001-02-03 04:05:06.500;13:45:30.2;-;0AFF;"
         "29-Feb-2024\r\n"},
    };
    for (const Case &k : cases) {
        FieldFormat f;
        std::string error, out;
        ASSERT_TRUE(format_parse(k.format, "", &f, &error)) << error;
        ASSERT_TRUE(format_write_text(f, cols, st, &out, &error)) << error;
        EXPECT_EQ(out, k.expect) << k.format;
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST(BulkFormat, CharacterSets)
{
    // Lookup ignores case and accepts aliases as well as a number written as text: "2000" is
    // found, while "4711" is a number that no set has and gives -1, just as an unknown name does.
    struct Name {
        const char *name;
        int id;
    } names[] = {{"UTF-8", 1021}, {"utf8", 1021},   {"LATIN-1", 1},  {"ISO-8859-1", 1},
                 {"POSIX", 1},    {"UTF-16", 1022}, {"ucs2", 1031},  {"Windows-1252", 1252},
                 {"2000", 2000},  {"ROT-13", 666},  {"klingon", -1}, {"4711", -1}};
    for (const Name &n : names)
        EXPECT_EQ(charset_number(n.name), n.id) << n.name;

    // Each row is checked in both directions. Byte strings that contain zeros are built with an
    // explicit length, since a plain literal would be cut at the first zero. In the 1022 row the
    // second character lies beyond U+FFFF and takes the surrogate pair D83D DE00, high byte first.
    struct Text {
        int set;
        const char *utf8;
        std::string bytes;
    } texts[] = {
        {1022, "\xc3\xa9\xf0\x9f\x98\x80", std::string("\x00\xe9\xd8\x3d\xde\x00", 6)},
        {1023, "A", std::string("\x00\x00\x00\x41", 4)},
        {2, "\xc5\x99", "\xf8"},
        {1252, "\xe2\x82\xac", "\x80"},
        {666, "Hello", "Uryyb"},
        // The test set that inherits: its own codes 128-159, the rest from its parent.
        {3002, "A\xe2\x82\xac\xc2\xa0", "A\x80\xa0"},
    };
    for (const Text &t : texts) {
        std::string out, back;
        EXPECT_TRUE(charset_encode(t.set, t.utf8, &out)) << t.set;
        EXPECT_EQ(out, t.bytes) << t.set;
        EXPECT_TRUE(charset_decode(t.set, t.bytes, &back)) << t.set;
        EXPECT_EQ(back, t.utf8) << t.set;
    }
    std::string out;
    // A character the set lacks makes the call return false, yet the output is still complete,
    // with "?" in its place. Callers may therefore ignore the result when a lossy text will do.
    EXPECT_FALSE(charset_encode(1, "\xe2\x82\xac!", &out));
    EXPECT_EQ(out, "?!");
    EXPECT_FALSE(charset_decode(1021, "a\xff", &out));
    EXPECT_FALSE(charset_decode(0, "\x80", &out));
}

TEST(BulkFormat, CalendarAndIntervalForms)
{
    // Days are counted from 1 for 0001-01-01, which is why store_date refuses day 0 further down.
    EXPECT_EQ(day_number(1, 1, 1), 1);
    EXPECT_EQ(day_number(2000, 1, 1), 730120);
    EXPECT_EQ(day_number(1970, 1, 1), 719163);
    int y, m, d;
    // 59 days after 1 January 2000 pass the 31 days of January and 28 of February, and land on the
    // leap day. The three parts are folded into one number for a single comparison.
    civil_date(730120 + 59, &y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20000229);
    EXPECT_TRUE(valid_date(2000, 2, 29));
    EXPECT_FALSE(valid_date(1900, 2, 29));
    // The flag picks the unit of the value: whole months or days with a fraction. 171 months are
    // 14 * 12 + 3, so "14-03"; 71 months as INTERVAL YEAR give 5, with the other 11 months
    // dropped; 605 / 1440 of a day is 605 minutes, "10:05".
    struct Case {
        const char *type;
        bool months;
        double value;
        const char *text;
    } cases[] = {
        {"INTERVAL YEAR TO MONTH", true, 171, "14-03"},
        {"INTERVAL MONTH", true, -7, "-7"},
        {"INTERVAL YEAR", true, 71, "5"},
        {"INTERVAL DAY TO SECOND", false, -1.5, "-1 12:00:00"},
        {"INTERVAL HOUR TO MINUTE", false, 605.0 / 1440, "10:05"},
        {"INTERVAL SECOND", false, 61.0 / 86400, "61"},
        {"INTERVAL MINUTE(3) TO SECOND(2)", false, 123.25 / 86400, "2:03.25"},
    };
    for (const Case &k : cases) {
        Cell c;
        std::string why;
        bool ok = k.months ? store_months(static_cast<int64_t>(k.value), type_of(k.type), &c, &why)
                           : store_days(k.value, type_of(k.type), &c, &why);
        ASSERT_TRUE(ok) << k.type << ": " << why;
        EXPECT_EQ(c.s, k.text) << k.type;
    }
    Cell c;
    std::string why;
    EXPECT_FALSE(store_months(3, type_of("INTERVAL DAY"), &c, &why));
    EXPECT_FALSE(store_date(0, type_of("DATE"), &c, &why));
    // The decimal comes as an integer with its scale: -5 at scale 2 is -0.05, whose sign must
    // survive a whole part of zero. 100000 at scale 2 is 1000.00, far over the 9.99 that
    // DECIMAL(3,2) can hold.
    EXPECT_TRUE(store_decimal(-5, 2, type_of("DECIMAL(5,2)"), &c, &why));
    EXPECT_EQ(c.s, "-0.05");
    EXPECT_FALSE(store_decimal(100000, 2, type_of("DECIMAL(3,2)"), &c, &why));
}

} // namespace
