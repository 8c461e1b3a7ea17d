// Table creation from a sample without a server: the types inferred from
// sampled values, the column type list, and the statement.
#include "libs/ie/createtable.h"

#include "ie_test_util.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <string>
#include <vector>

namespace {

// Builds a column the way sampling does: one fresh SampleColumn goes through InferColumnType once
// for each value, in list order, so the outcome depends on what earlier values left in it. Every
// byte becomes one code point, so multi-byte text would not arrive as the characters it spells.
SampleColumn column_of(const std::vector<std::string> &values, bool quoted = false, int32_t threshold = 32,
                       const ConvFormats *formats = nullptr)
{
    SampleColumn c;
    InitSampleColumn(&c, nullptr, 0, 1, false);
    for (const std::string &v : values) {
        std::vector<uint32_t> cps;
        // The unsigned type keeps a byte such as 0xE9 at 233; a signed char would be sign-extended
        // into a huge code point.
        for (unsigned char ch : v)
            cps.push_back(ch);
        InferColumnType(&c, formats, quoted, cps.data(), static_cast<int32_t>(cps.size()), threshold);
    }
    return c;
}

TEST(CreateTable, TypesAreWidenedValueByValue)
{
    // The integer rows step past one range at a time: 200 is beyond 127, 70000 beyond 32767 and
    // 3000000000 beyond 2147483647. For "1.5" and "12.25" the widest integer part (2 digits) and
    // the longest fraction (2 digits) combine into decimal(4,2). Values with no common type fall
    // back to text as wide as the longest, as the date followed by 42 does.
    const struct {
        std::vector<std::string> values;
        const char *type;
    } cases[] = {
        {{"1", "-128", "127"}, "int1"},
        {{"1", "200"}, "int2"},
        {{"1", "200", "70000"}, "int"},
        {{"1", "200", "70000", "3000000000"}, "int8"},
        {{"1.5", "12.25"}, "decimal(4,2)"},
        {{"1.5", "12.25", "12345678901234567.25"}, "float"},
        {{"12", "1.5"}, "decimal(3,1)"},
        {{"1e3"}, "int8"},
        {{"2.5e3", "1.25"}, "decimal(7,2)"},
        {{"-0.5"}, "decimal(3,1)"},
        {{"29.02.2024"}, "char(10)"},
        {{""}, "varchar"},
        {{"2024-02-29"}, "date"},
        {{"2024-02-29", "42"}, "char(10)"},
        {{"12:30:00"}, "time"},
        {{"2024-02-29 12:30:00"}, "timestamp"},
        {{"2024-02-29", "2024-02-29 12:30:00"}, "timestamp"},
        {{"2024-02-29 12:30:00", "2024-03-01"}, "timestamp"},
        {{"abc", "123"}, "char(3)"},
        {{"nan"}, "char(3)"},
        {{"12 "}, "int1"},
        {{std::string(40, 'x')}, "varchar(40)"},
    };
    for (const auto &c : cases) {
        SampleColumn column = column_of(c.values);
        EXPECT_EQ(ColumnTypeText(&column), c.type) << ::testing::PrintToString(c.values);
    }
    // A quoted number is text.
    SampleColumn quoted = column_of({"123"}, true);
    EXPECT_EQ(ColumnTypeText(&quoted), "char(3)");
    // Six characters are more than the threshold of 5, which turns char into varchar. The three
    // characters above stayed under the default of 32.
    SampleColumn longer = column_of({"123456"}, true, 5);
    EXPECT_EQ(ColumnTypeText(&longer), "varchar(6)");
    // The job's date format is tried before the plain form.
    ConvFormats formats = {const_cast<char *>("DD.MM.YYYY"), nullptr, nullptr};
    // The same text gave char(10) in the table, where no format was passed.
    SampleColumn dated = column_of({"29.02.2024"}, false, 32, &formats);
    EXPECT_EQ(ColumnTypeText(&dated), "date");
}

TEST(CreateTable, TheColumnTypeList)
{
    const char *list = "3 int, 2 char, 4 dec(7), 5 timestamp with time zone(3), 6 Varchar , 7 numeric(5,2)";
    // One cursor serves all seven columns. Columns 1 and 2 leave it at the entry for 3, column 3
    // uses that entry, and from then on it rests on the entry for 2, which no later column
    // matches.
    const char *cursor = list;
    std::vector<std::string> types;
    for (int n = 1; n <= 7; ++n) {
        SampleColumn c;
        InitSampleColumn(&c, nullptr, n - 1, n, false);
        ASSERT_EQ(ApplyColumnTypeSpec(&c, &cursor), IMPEXP_SUCCESS) << n;
        // The forced flag tells a type taken from the list from a column the list said nothing
        // about, shown as "-".
        types.push_back(c.forced ? ColumnTypeText(&c) : "-");
    }
    // Entries are taken in order: the one for column 2 comes after column 3's.
    EXPECT_EQ(types, (std::vector<std::string>{"-", "-", "int", "-", "-", "-", "-"}));

    const struct {
        const char *entry;
        const char *type; // null: refused
    } cases[] = {
        {"1 tinyint", "int1"},
        {"1 INT2", "int2"},
        {"1 bigint", "int8"},
        {"1 decimal", "decimal(9,0)"},
        {"1 dec(12, 3)", "decimal(12,3)"},
        {"1 real", "real"},
        {"1 double", "double precision"},
        {"1 float", "float"},
        {"1 date", "date"},
        {"1 time", "time"},
        {"1 time(2)", "time(2)"},
        {"1 timestamp", "timestamp(6)"},
        {"1 timestamp with time zone(0)", "timestamp with time zone"},
        {"1 character", "char(1)"},
        {"1 char(12)", "char(12)"},
        {"1 varchar", "varchar(255)"},
        {"1 blob", nullptr},
        {"1 dec(5", nullptr},
        {"1 ", nullptr},
    };
    for (const auto &c : cases) {
        SampleColumn s;
        InitSampleColumn(&s, nullptr, 0, 1, false);
        const char *at = c.entry;
        // The capture must exist before the call, as the complaint about an unknown type goes to
        // stderr and not to a message queue.
        ietest::CaptureStream err(stderr);
        int16_t status = ApplyColumnTypeSpec(&s, &at);
        std::string printed = err.text();
        if (c.type) {
            EXPECT_EQ(status, IMPEXP_SUCCESS) << c.entry;
            EXPECT_EQ(ColumnTypeText(&s), c.type) << c.entry;
        } else {
            EXPECT_EQ(status, IMPEXP_ERROR) << c.entry;
        }
        if (strcmp(c.entry, "1 blob") == 0) {
            EXPECT_EQ(printed, "Unknown col type <blob>\n");
        }
    }
}

TEST(CreateTable, TheStatement)
{
    std::vector<SampleColumn> columns(4);
    InitSampleColumn(&columns[0], u"id", 0, 1, false);
    // This column has number -1 and its last argument true, and the statement leaves it out.
    InitSampleColumn(&columns[1], nullptr, 1, -1, true);
    InitSampleColumn(&columns[2], u"Caf\u00e9 \"x\"", 2, 2, false);
    InitSampleColumn(&columns[3], nullptr, 3, 3, false);
    columns[0].def.ColType = SQL_INTEGER;
    columns[2].def.ColType = SQL_VARCHAR;
    columns[2].def.ColPrec = 40;
    std::string sql;
    ASSERT_EQ(BuildCreateTableText(columns.data(), 4, "sales.orders", &sql), 0);
    // The parts of the table name are upper-cased and quoted separately. A non-ASCII column name
    // takes the U& form with a four-digit escape and doubled inner quotes. The unnamed column is
    // called C3 after its number, and without a precision its varchar has no length.
    EXPECT_EQ(sql, "Create table \"SALES\".\"ORDERS\"(\"id\" int, U&\"Caf\\00E9 \"\"x\"\"\" varchar(40), \"C3\" varchar)\n");
    // A long statement is sent whole.
    std::vector<SampleColumn> many(3000);
    for (int i = 0; i < 3000; ++i) {
        InitSampleColumn(&many[static_cast<size_t>(i)], nullptr, i, i + 1, false);
        many[static_cast<size_t>(i)].def.ColType = SQL_INTEGER;
    }
    ASSERT_EQ(BuildCreateTableText(many.data(), 3000, "t", &sql), 0);
    EXPECT_GT(sql.size(), 32000u);
    // The last 13 characters show that the end of the list and the closing bracket were not cut
    // off.
    EXPECT_EQ(sql.substr(sql.size() - 13), "\"C3000\" int)\n");
}

} // namespace
