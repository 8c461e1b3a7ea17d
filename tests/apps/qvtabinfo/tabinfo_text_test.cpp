// The texts qvtabinfo builds: sizes, selections, types and record layouts.

#include <gtest/gtest.h>

#include <clocale>

#include "apps/qvtabinfo/tabinfo.h"

namespace {

// Makes a column description without a server. A charset of -1 stands for none. nrbSize is left
// alone here, so tests of the record length have to set it themselves.
TabInfoColumn column(int type, long long size, int digits = 0, int charset = -1)
{
    TabInfoColumn c;
    c.type = type;
    c.size = size;
    c.digits = digits;
    c.charset = charset;
    return c;
}

// Names as the terminal shows them: a lone surrogate is U+FFFD, which a
// locale that cannot write it shows as "?".
TEST(TabInfoText, NamesInTheLocale)
{
    // The literals are split after \xD800 and \xBD because a hex escape takes in every hex digit
    // that follows, and the b would become part of it. The valid pair D83D DE00 is one character:
    // four bytes in UTF-8 and a single "?" in the C locale.
    struct Case {
        const char *locale;
        std::u16string name;
        std::string shown;
    } cases[] = {
        {"C.UTF-8", u"K\u00E4se\xD83D\xDE00", "K\xC3\xA4se\xF0\x9F\x98\x80"},
        {"C.UTF-8", u"a\xD800" u"b\xDC00", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"C", u"K\u00E4se\xD83D\xDE00", "K?se?"},
        {"C", u"a\xD800" u"b", "a?b"},
    };
    for (const Case &c : cases) {
        locale_t locale = newlocale(LC_ALL_MASK, c.locale, nullptr);
        // Stops with the locale's name on a system that lacks it; uselocale with a null handle
        // would change nothing, and the comparison would run under the wrong locale.
        ASSERT_NE(locale, nullptr) << c.locale;
        locale_t previous = uselocale(locale);
        EXPECT_EQ(tabinfo_locale_text(c.name), c.shown) << c.locale;
        // The thread must leave the locale before it is freed, since freeing one still in use is
        // undefined. It also keeps a case from affecting the next.
        uselocale(previous);
        freelocale(locale);
    }
}

TEST(TabInfoText, SizeTexts)
{
    // Scaled sizes divide by 1024 and keep three digits: 10137 / 1024 = 9.899 gives 9.90K, 51200
    // gives 50.0K and 150000 / 1024 = 146.48 gives 146K. Below 1024 the number stays as it is. The
    // width pads on the left, and 0 means no padding. 2 to the power 62 is 4 * 2^60, hence 4.00E.
    struct Case {
        long long value;
        bool human;
        int width;
        const char *text;
    } cases[] = {
        {1536, true, 0, "1.50K"},       {1048576, true, 0, "1.00M"},       {150000, true, 0, "146K"},
        {1023, true, 0, "1023"},        {0, true, 8, "       0"},          {10137, true, 0, "9.90K"},
        {102400, true, 0, "100K"},      {51200, true, 0, "50.0K"},         {1LL << 62, true, 8, "   4.00E"},
        {150000, false, 20, "              150000"}, {150000, false, 0, "150000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tabinfo_size_text(c.value, c.human, c.width), c.text) << c.value;
}

TEST(TabInfoText, PatternConditions)
{
    // The last dot outside quotes separates schema and name, so a.b.c has the schema A.B, while
    // the dot in "a.b" belongs to the name. Without a dot the current schema is meant. Quoting
    // keeps the case only where a part has lower-case letters: "Sales" is compared exactly,
    // "SALES" like the unquoted word.
    struct Case {
        const char *pattern, *condition;
    } cases[] = {
        {"sales.order%", "(trim(upper(s.name)) like 'SALES' and trim(upper(t.name)) like 'ORDER%')"},
        {"\"Sales\".\"order%\"", "(trim(s.name) like 'Sales' and trim(t.name) like 'order%')"},
        {"\"SALES\".x", "(trim(upper(s.name)) like 'SALES' and trim(upper(t.name)) like 'X')"},
        {"orders", "(s.name = current_schema and trim(upper(t.name)) like 'ORDERS')"},
        {"\"a.b\".c", "(trim(s.name) like 'a.b' and trim(upper(t.name)) like 'C')"},
        {"S.\"we\"\"ird\"", "(trim(upper(s.name)) like 'S' and trim(t.name) like 'we\"ird')"},
        {"a.b.c", "(trim(upper(s.name)) like 'A.B' and trim(upper(t.name)) like 'C')"},
        {"x'y", "(s.name = current_schema and trim(upper(t.name)) like 'X''Y')"},
        {"s.' or 1=1 --", "(trim(upper(s.name)) like 'S' and trim(upper(t.name)) like ''' OR 1=1 --')"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tabinfo_pattern_condition(c.pattern), c.condition) << c.pattern;
}

TEST(TabInfoText, SelectionStatements)
{
    const std::string head =
        "select s.name, t.name, t.type from sys.oxa_schema s, sys.oxa_table t where s.id = t.schema_id and ";
    // Without patterns the condition is 1=1, so that the text before it can end in "and" whatever
    // the options are.
    TabInfoOptions all;
    EXPECT_EQ(tabinfo_selection_statement(all), head + "(1=1) order by 1, 2");

    // With allTypes cleared, the flags turn into a list of type letters. The alternatives stand in
    // parentheses of their own because "and" binds tighter than "or": without them the type list
    // would apply to the first pattern only and the exclusion to the last only.
    TabInfoOptions tv;
    tv.allTypes = false;
    tv.baseTables = tv.views = true;
    tv.patterns = {"a.b", "c"};
    tv.excludes = {"a.tmp%"};
    EXPECT_EQ(tabinfo_selection_statement(tv),
              head + "trim(t.type) in ('T','V') and ((trim(upper(s.name)) like 'A' and trim(upper(t.name)) like "
                     "'B') or (s.name = current_schema and trim(upper(t.name)) like 'C')) and not "
                     "(trim(upper(s.name)) like 'A' and trim(upper(t.name)) like 'TMP%') order by 1, 2");

    // A type restriction works without patterns too: the list of letters is followed by the
    // neutral 1=1.
    TabInfoOptions system;
    system.allTypes = false;
    system.systemTables = true;
    EXPECT_EQ(tabinfo_selection_statement(system), head + "trim(t.type) in ('S') and (1=1) order by 1, 2");
}

TEST(TabInfoText, NrbSizesAndRecordLength)
{
    // The one known set, id 7, has four octets per character, so CHAR(10) takes 10 * 4 = 40. Id 9
    // is not in the list: the size falls back to one octet per character and the flag reports it.
    TabInfoCharsets charsets(1);
    charsets[0].id = 7;
    charsets[0].octetsPerCharacter = 4;
    // The type numbers are the ODBC SQL type codes. Decimals of 9 digits take 4 bytes and those of
    // 10 digits take 8; VARCHAR (12) takes 8 however long it is declared; a type that is not
    // handled, such as -9, yields 0.
    struct Case {
        TabInfoColumn column;
        int size;
        bool unknown;
    } cases[] = {
        {column(1, 10), 10, false},      {column(1, 10, 0, 7), 40, false}, {column(1, 10, 0, 9), 10, true},
        {column(-2, 5), 5, false},       {column(3, 9), 4, false},         {column(2, 10), 8, false},
        {column(4, 10), 4, false},       {column(91, 10), 4, false},       {column(102, 2), 4, false},
        {column(5, 5), 2, false},        {column(-6, 3), 1, false},        {column(93, 26), 8, false},
        {column(12, 200), 8, false},     {column(110, 12), 8, false},      {column(-9, 10), 0, false},
    };
    for (const Case &c : cases) {
        // Starts false for each case, so that a true left by the case before cannot pass for this
        // one's result.
        bool unknown = false;
        EXPECT_EQ(tabinfo_nrb_size(c.column, charsets, &unknown), c.size) << c.column.type;
        EXPECT_EQ(unknown, c.unknown) << c.column.type;
    }

    // CHAR(3), TINYINT, SMALLINT, INTEGER, BINARY(3), BIGINT: 3, 4-5 (not
    // aligned), 6-8, 8-12, 12-15, 16-24, then one bitmap word: 28.
    std::vector<TabInfoColumn> mixed;
    for (auto [type, size] : {std::pair{1, 3}, {-6, 1}, {5, 2}, {4, 4}, {-2, 3}, {-5, 8}}) {
        TabInfoColumn c = column(type, size);
        // Set by hand, as column() does not fill it in; the sizes are chosen to leave gaps that
        // alignment has to close.
        c.nrbSize = size;
        mixed.push_back(c);
    }
    EXPECT_EQ(tabinfo_record_length(mixed), 28);

    // The bitmap has one bit per column in words of 4 bytes. 32 columns fill exactly one word, 128
    // + 4 = 132, and the 33rd starts a second, 132 + 8 = 140.
    std::vector<TabInfoColumn> wide(32, column(4, 10));
    for (TabInfoColumn &c : wide)
        c.nrbSize = 4;
    EXPECT_EQ(tabinfo_record_length(wide), 32 * 4 + 4);
    wide.push_back(wide.back());
    EXPECT_EQ(tabinfo_record_length(wide), 33 * 4 + 8);
}

TEST(TabInfoText, TypeTexts)
{
    // Id 1 is the only set known here: -1 leaves the place after the blank empty, and id 5 shows
    // as unknown.
    TabInfoCharsets charsets(1);
    charsets[0].id = 1;
    charsets[0].name = u"LATIN1";
    // TIME and TIMESTAMP print the digits, not the size. For intervals the leading precision need
    // not equal the size: 4 gives YEAR(4), but 3 gives SECOND(2) and 12 gives DAY(2) TO SECOND. A
    // code without a name is shown by number with size and digits, so the column still gets a
    // line.
    struct Case {
        TabInfoColumn column;
        const char *text;
    } cases[] = {
        {column(1, 3), "CHAR(3) "},
        {column(1, 3, 0, 1), "CHAR(3) LATIN1"},
        {column(12, 20, 0, 5), "VARCHAR(20) <unknown charset>"},
        {column(2, 10, 2), "DECIMAL(10,2)"},
        {column(8, 15), "DOUBLE PRECISION"},
        {column(92, 8, 0), "TIME(0)"},
        {column(93, 26, 6), "TIMESTAMP(6)"},
        {column(-3, 16), "VARBINARY(16)"},
        {column(101, 4), "INTERVAL YEAR(4)"},
        {column(106, 3), "INTERVAL SECOND(2)"},
        {column(107, 6), "INTERVAL YEAR(2) TO MONTH"},
        {column(113, 6), "INTERVAL MINUTE(2) TO SECOND"},
        {column(109, 9), "INTERVAL DAY(2) TO MINUTE"},
        {column(110, 12), "INTERVAL DAY(2) TO SECOND"},
        {column(-9, 10, 1), "(unknown type -9) (10,1)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tabinfo_type_text(c.column, charsets), c.text);
}

} // namespace
