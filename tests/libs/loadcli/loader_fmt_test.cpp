// The loader's format strings, table names and option parsing.
#include "libs/loadcli/loader_fmt.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Checks the texts the loader works out before it sends data: format strings for CSV and for NRB
// records, excluded field lists, and table names. The Options fixture gives each test a fresh
// context; options are set on it first and csv() then builds the string from the context's
// conversion settings and the column types. nrb() does the same for dump columns with a context of
// its own. Tables of cases rebuild the context for each case, so that no option leaks into the
// next one.
class Options : public ::testing::Test {
protected:
    void SetUp() override { loader_init(&ctx); }
    void TearDown() override { loader_destroy(&ctx); }

    std::string csv(const std::vector<int16_t> &types, int *error = nullptr)
    {
        int code = -1;
        // The builder returns text the caller must free, or null with a code in the second
        // argument. Null becomes "(null)" in the result, since a std::string cannot be made from a
        // null pointer; free accepts null.
        char *text = build_csv_field_format_string_from_types(&ctx.conv, &code, int32_t(types.size()), types.data());
        if (error)
            *error = code;
        std::string out = text ? text : "(null)";
        free(text);
        return out;
    }

    loader_ctx ctx;
};

TEST_F(Options, TheDefaultCsvStringOfTheExample)
{
    // One conversion per column with the separator as a literal between them. Integers take no
    // attribute braces, while text and dates carry them even when empty. The text's scan set stops
    // at the separator.
    EXPECT_EQ(csv({SQL_INTEGER, SQL_VARCHAR, SQL_TYPE_DATE}), " %d , %{}[^,] , %{}D \n");
}

TEST_F(Options, CsvStringsByOption)
{
    // Compares whole strings, so the order of items and attributes and each blank count. The scan
    // set of a text column in last place also stops at the line end, and so does one in the middle
    // when short records are padded.
    struct Case {
        const char *name;
        std::function<void(loader_ctx *)> set;
        // The table's columns only; excluded fields are not among them. Field numbers count the
        // fields of the data from 1: excluding 2 with three columns gives four items, where the
        // second one reads and drops and the VARCHAR moves to third place.
        std::vector<int16_t> types;
        const char *expected;
    } cases[] = {
        {"naive", [](loader_ctx *c) { loader_set_naive_delimiting(c, 1); },
         {SQL_INTEGER, SQL_VARCHAR, SQL_TYPE_DATE}, " %-d , %-{}[^,] , %-{}D \n"},
        {"pad short records", [](loader_ctx *c) { loader_set_pad_short_records(c, 1); },
         {SQL_INTEGER, SQL_VARCHAR, SQL_TYPE_DATE},
         "%{defaultval=\"\",}a %d %?\",\" %{}[^,\\r\\n] %?\",\" %{}D \n"},
        {"long separator", [](loader_ctx *c) { loader_set_long_field_separator(c, "::"); },
         {SQL_INTEGER, SQL_VARCHAR, SQL_TYPE_DATE}, " %d :: %{term=\"::\",}[^\\r\\n] :: %{}D \n"},
        {"long separator, padded",
         [](loader_ctx *c) {
             // The separator contains a quote, so it has to come out with a backslash both in the
             // term attribute and in the quoted optional literal that padding uses.
             loader_set_long_field_separator(c, "\"|");
             loader_set_pad_short_records(c, 1);
         },
         {SQL_CHAR, SQL_INTEGER}, "%{defaultval=\"\",}a %{term=\"\\\"|\",}[^\\r\\n] %?\"\\\"|\" %d \n"},
        {"excluded field", [](loader_ctx *c) { loader_set_exclude_fields(c, "2"); },
         {SQL_INTEGER, SQL_VARCHAR, SQL_TYPE_DATE}, " %d , %*[^,] , %{}[^,] , %{}D \n"},
        {"excluded last field", [](loader_ctx *c) { loader_set_exclude_fields(c, "4"); },
         {SQL_INTEGER, SQL_VARCHAR, SQL_TYPE_DATE}, " %d , %{}[^,] , %{}D , %*[^,\n] \n"},
        {"excluded field beyond the record", [](loader_ctx *c) { loader_set_exclude_fields(c, "9"); },
         {SQL_INTEGER}, " %d , \n"},
        {"trim varchars", [](loader_ctx *c) { loader_set_trim_varchars(c, 1); }, {SQL_CHAR, SQL_VARCHAR},
         " %{}[^,] , %{trim=1,}[^,\\r\\n] \n"},
        {"formats and minimum year",
         [](loader_ctx *c) {
             // Each format goes only to the columns of its own type, and the minimum year to dates
             // and timestamps but not to times.
             loader_set_date_format(c, "DD.MM.YYYY");
             loader_set_time_format(c, "HH:NN");
             loader_set_timestamp_format(c, "YYYY-MM-DD HH:NN:SS");
             loader_set_min_year(c, 1950);
         },
         {SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP, SQL_TYPE_TIME},
         " %{dateformat=\"DD.MM.YYYY\",minyear=1950,}D , %{timestampformat=\"YYYY-MM-DD HH:NN:SS\",minyear=1950,}S , "
         "%{timeformat=\"HH:NN\",}T \n"},
        {"minimum year 0 is written", [](loader_ctx *c) { loader_set_min_year(c, 0); }, {SQL_DATE},
         " %{minyear=0,}D \n"},
        {"global attributes",
         [](loader_ctx *c) {
             // Options for the whole load are gathered in one leading item ending in "a". Their
             // order is the builder's and not that of the calls: currency comes before dp although
             // it is set after it. The backslash of the null value is doubled.
             loader_set_null_value(c, "\\N");
             loader_set_load_no_nulls(c, 1);
             loader_set_decimal_point(c, ',');
             loader_set_currency_symbol(c, '$');
             loader_set_quote_char(c, '\'');
         },
         {SQL_INTEGER}, "%{nullvalue=\"\\\\N\",notnull=\"1\",currency=\"$\",dp=\",\",quotechar=\"'\",}a %d \n"},
        {"record options",
         [](loader_ctx *c) {
             // Allowing decimals turns the INTEGER's conversion into %f, and the implied decimal
             // point marks only the NUMERIC. Switching blank_as_empty off is what writes
             // blanknull=1. The separator after the last field and the item that drops the rest of
             // a long record come in that order before the newline.
             loader_set_int_allow_decimals(c, 1);
             loader_set_implied_dp(c, 1);
             loader_set_truncate_strings(c, 1);
             loader_set_blank_as_empty(c, 0);
             loader_set_separator_terminated(c, 1);
             loader_set_truncate_long_records(c, 1);
         },
         {SQL_INTEGER, SQL_NUMERIC, SQL_VARCHAR},
         " %f , %{implieddp=1,}f , %{truncate=1,blanknull=1,}[^,\\r\\n] , %*0c\n"},
        {"truncate long records, naive",
         [](loader_ctx *c) {
             loader_set_truncate_long_records(c, 1);
             // Naive delimiting puts a minus into each conversion, including the one that drops
             // the rest of the record.
             loader_set_naive_delimiting(c, 1);
         },
         {SQL_REAL}, " %-e %-*0c\n"},
        {"preserve leading spaces", [](loader_ctx *c) { loader_set_preserve_leading_spaces(c, 1); },
         {SQL_CHAR, SQL_INTEGER}, "%{}[^,] , %d \n"},
        {"percent separator", [](loader_ctx *c) { loader_set_field_separator(c, '%'); },
         {SQL_INTEGER, SQL_BIGINT}, " %d %% %d \n"},
        {"binary and interval", [](loader_ctx *) {}, {SQL_VARBINARY, SQL_INTERVAL_DAY_TO_SECOND},
         " %B , %I \n"},
    };
    for (const Case &c : cases) {
        // The fixture's own context is torn down and set up again for each case; its TearDown then
        // destroys the last one.
        loader_destroy(&ctx);
        loader_init(&ctx);
        c.set(&ctx);
        EXPECT_EQ(csv(c.types), c.expected) << c.name;
    }
}

TEST_F(Options, CsvBuilderErrors)
{
    int error = 0;
    // A single type without a conversion makes the whole build fail; no partial string is returned
    // for the INTEGER before it.
    EXPECT_EQ(csv({SQL_INTEGER, SQL_WLONGVARCHAR}, &error), "(null)");
    EXPECT_EQ(error, LOADER_FMT_UNKNOWN_TYPE);
    // In the C locale a byte above 127 is no character.
    ASSERT_EQ(loader_set_date_format(&ctx, "DD\xe9MM"), 0);
    EXPECT_EQ(csv({SQL_TYPE_DATE}, &error), "(null)");
    EXPECT_EQ(error, LOADER_FMT_NOT_UTF8);
}

TEST_F(Options, LocaleCharactersComeOutAsUtf8Once)
{
    const char *old = setlocale(LC_CTYPE, nullptr);
    // The name is copied because a later setlocale call may overwrite the string it returned.
    std::string saved = old ? old : "C";
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    // The unknown character is given as a code point, and E9 becomes the two bytes C3 A9. The
    // separator is given as bytes in the locale's encoding, which is already UTF-8 here, so it
    // must come out unchanged and not encoded a second time.
    loader_set_char_for_unknown(&ctx, 0xE9);
    loader_set_long_field_separator(&ctx, "\xc2\xa7\xc2\xa7");
    EXPECT_EQ(csv({SQL_INTEGER, SQL_CHAR}),
              "%{unknownchar=\"\xc3\xa9\",}a %d \xc2\xa7\xc2\xa7 %{term=\"\xc2\xa7\xc2\xa7\",}[^\\r\\n] \n");
    // The locale belongs to the whole process and would otherwise leak into other tests. The check
    // below counts on the restored locale being the C locale, which a program starts in.
    setlocale(LC_CTYPE, saved.c_str());
    // The C locale cannot write the character: a question mark stands in.
    loader_destroy(&ctx);
    loader_init(&ctx);
    loader_set_char_for_unknown(&ctx, 0xE9);
    EXPECT_EQ(csv({SQL_INTEGER}), "%{unknownchar=\"?\",}a %d \n");
}

TEST_F(Options, ExcludedFieldLists)
{
    struct Case {
        const char *list;
        // The number of entries read, duplicates included, or -1. "2,2,4" gives 3 although only 2
        // and 4 are kept. Blanks separate like commas and one trailing comma is allowed, but an
        // empty entry in the middle, a zero or a negative number fails.
        int result;
        std::vector<int32_t> fields;
    } cases[] = {
        {"3", 1, {3}},         {"3, 5,7", 3, {3, 5, 7}}, {"2,2,4", 3, {2, 4}}, {"  4 , 6", 2, {4, 6}},
        {"5,", 1, {5}},        {"", -1, {}},            {"0", -1, {}},        {"x", -1, {}},
        {"3,,4", -1, {3}},     {"-2", -1, {}},          {"1 2", 2, {1, 2}},
    };
    for (const Case &c : cases) {
        loader_destroy(&ctx);
        loader_init(&ctx);
        EXPECT_EQ(loader_set_exclude_fields(&ctx, c.list), c.result) << c.list;
        // The list is looked at after failures too: the entries before the bad one stay, so "3,,4"
        // leaves the 3.
        EXPECT_EQ(std::vector<int32_t>(ctx.conv.exclude_fields, ctx.conv.exclude_fields + ctx.conv.exclude_count),
                  c.fields)
            << c.list;
    }
}

// Unquoted parts are raised to upper case and quoted parts keep theirs. Inside quotes a dot does
// not split the name and a doubled quote stands for one. Without a schema the schema comes back
// null; more than two parts or an empty part fail.
TEST(LoaderNames, TablesAndSchemaTablePairs)
{
    struct Case {
        const char *text;
        int result;
        const char *schema;
        const char *table;
    } cases[] = {
        {"orders", 0, nullptr, "ORDERS"},
        {"sales.orders", 0, "SALES", "ORDERS"},
        {"\"Sales.Q1\".orders", 0, "Sales.Q1", "ORDERS"},
        {"\"we\"\"ird\"", 0, nullptr, "we\"ird"},
        {"s.\"Mixed Case\"", 0, "S", "Mixed Case"},
        {"a.b.c", -1, nullptr, nullptr},
        {"", -1, nullptr, nullptr},
        {".t", -1, nullptr, nullptr},
        {"s.", -1, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // Both start as a pointer that is neither null nor allocated. The function therefore has
        // to set them in each case, failures included, or the calls to free below would crash.
        char *schema = reinterpret_cast<char *>(1), *table = reinterpret_cast<char *>(1);
        EXPECT_EQ(loader_split_table_name(c.text, &schema, &table), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_STREQ(schema, c.schema) << c.text;
            EXPECT_STREQ(table, c.table) << c.text;
        }
        free(schema);
        free(table);
    }
}

// The columns are taken by value because the builder writes into them. Of the diagnostics only the
// first is handed back, copied before its record is freed.
std::string nrb(std::vector<loader_column> columns, int32_t version, std::string *error = nullptr)
{
    loader_ctx ctx;
    loader_init(&ctx);
    char *text = build_nrb_field_format_string_from_types(&ctx, &ctx.diag, columns.data(), int32_t(columns.size()),
                                                          version);
    std::string out = text ? text : "(null)";
    free(text);
    lul_diag_record r;
    if (error && lul_diag_next(&ctx.diag, &r)) {
        *error = r.text ? r.text : "";
        lul_diag_record_free(&r);
    }
    loader_destroy(&ctx);
    return out;
}

// {type, scale, precision, character set}
TEST(LoaderNrbFormat, MirrorsTheRecordLayout)
{
    struct Case {
        std::vector<loader_column> columns;
        int32_t version;
        const char *expected;
    } cases[] = {
        {{{8, 1, 9, 0}, {9, 1, 4, 0}, {5, 1, 3, 1}, {5, 0, 10, 1}},
         3,
         "%&{rldelta=4, rlround=4}l%&4N%&4i%&2i%&<3{charset=1}c%&*3c%&<10{charset=1, nrbversion=3}V"},
        {{{8, 1, 9, 1}, {5, 1, 3, 1}, {5, 0, 12, 1}, {9, 1, 4, 1}, {13, 0, 10, 1}},
         1,
         "%&{rldelta=4, rlround=4}l%&4N%&4i%&<3{charset=1}c%&*1c%&<12{charset=1, nrbversion=1}V%&2i%&*2c%&D"},
        // CHAR slots take the bytes per character of their set.
        {{{5, 1, 6, 1022}, {5, 1, 6, 1021}, {5, 1, 6, 2001}, {5, 1, 6, 2000}, {5, 1, 6, 1031}, {5, 1, 6, 9999}},
         3,
         "%&{rldelta=4, rlround=4}l%&4N%&<12{charset=1022}c%&<6{charset=1021}c%&<24{charset=2001}c"
         "%&<6{charset=2000}c%&<12{charset=1031}c%&<6{charset=9999}c"},
        {{{5, 1, 1, 1}, {9, 1, 2, 0}, {9, 1, 8, 0}, {19, 1, 3, 7}, {19, 0, 5, 7}},
         5,
         "%&{rldelta=4, rlround=4}l%&4N%&<1{charset=1}c%&1i%&*2c%&4i%&<3{charset=-1}c%&*1c"
         "%&<5{charset=-1, nrbversion=5}V"},
        {{{6, 2, 5, 0}, {7, 3, 15, 0}, {10, 11, 51, 0}, {11, 7, 23, 0}, {12, 11, 51, 0}, {14, 2, 11, 0},
          {15, 2, 22, 0}, {16, 0, 14, 0}, {17, 0, 25, 0}, {18, 0, 0x1000 | 0x2000 | 4, 0}, {18, 0, 0x800 | 2, 0}},
         3,
         "%&{rldelta=4, rlround=4}l%&4N%&4f%&8f%&8e%&4e%&8e%&T%&S%&T%&S%&4I%&8I"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nrb(c.columns, c.version), c.expected);

    // Null bits come in words of 32. The 33rd column needs a second word, so %&4N becomes %&8N;
    // the first 31 characters of the string are enough to see it.
    std::vector<loader_column> wide(33, loader_column{8, 1, 9, 0});
    EXPECT_EQ(nrb(wide, 3).substr(0, 31), "%&{rldelta=4, rlround=4}l%&8N%&");

    // The binary column's character set is written back as -1.
    std::vector<loader_column> binary = {{19, 1, 3, 1}};
    loader_ctx ctx;
    loader_init(&ctx);
    free(build_nrb_field_format_string_from_types(&ctx, &ctx.diag, binary.data(), 1, 3));
    EXPECT_EQ(binary[0].charset, -1);
    loader_destroy(&ctx);
}

TEST(LoaderNrbFormat, Errors)
{
    // One bad column is enough to refuse the whole format, even after a good one. Type 9 takes its
    // integer's size from the precision: 2, 4 and 8 are used above for 1, 2 and 4 bytes, and 3 has
    // no size.
    struct Case {
        std::vector<loader_column> columns;
        const char *message;
    } cases[] = {
        {{{8, 1, 9, 0}, {4, 0, 0, 0}}, "unknown column type"},
        {{{20, 0, 0, 0}}, "unknown column type"},
        {{{9, 1, 3, 0}}, "field has illegal precision"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_EQ(nrb(c.columns, 3, &error), "(null)");
        EXPECT_EQ(error, c.message);
    }
}

TEST(LoaderText, ReadsTheWholeStream)
{
    std::string text(5000, 'a');
    // The byte FF turns into -1 in a signed char, so a reader that keeps its characters in one
    // would take it for the end of the file.
    text += "%d\n\xff";
    FILE *f = fmemopen(text.data(), text.size(), "rb");
    ASSERT_NE(f, nullptr);
    char *read = loader_read_stream_text(f);
    fclose(f);
    ASSERT_NE(read, nullptr);
    // Building the string from the bare pointer also checks that the text ends in a zero byte. It
    // belongs to the caller and outlives the stream.
    EXPECT_EQ(std::string(read), text);
    free(read);
}

} // namespace
