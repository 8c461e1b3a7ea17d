/*
 * Checks the value helpers that recognise, parse and write sizes, booleans, hex groups,
 * identifiers, addresses, dates, column types and stamped file names. Expected values come from
 * tables, and several tests feed a parsed value back through its writer or through the platform's
 * calendar. Parsers that may fail fatally have a try_ variant, which returns a failure value with
 * a message, so bad input can be tabled without ending the process. New texts are read and
 * released through take, while other blocks are freed where they are used.
 */
#include "libs/clientutil/utilvalue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::string take(char *text)
{
    // The text "<null>" lets tables expect a missing result, as the split of stamped names does.
    std::string s = text ? text : "<null>";
    safe_free(text);
    return s;
}

// Pairs a recogniser with a text, so one loop covers functions of the same signature.
struct PatternCase {
    int (*test)(const char *);
    const char *text;
    int expected;
};

TEST(Patterns, GroupFamilies)
{
    // Numbers are judged by form and digit count: decimal texts of 10 digits for 32 bits and 19
    // for 64 pass, one digit more fails. The hex16 form needs exactly 16 digits, while the hex32
    // form sets 8 as its limit. Integer texts may have leading blanks, one minus and a lower-case
    // 0x, but nothing after the digits.
    const PatternCase cases[] = {
        {is_hex16_text, "0123456789abcDEF", 1},
        {is_hex16_text, "0123456789abcDE", 0},
        {is_hex16_text, "0123456789abcDEF0", 0},
        {is_hex16_text, "0123456789abcDEg", 0},
        {is_ipv4_text, "192.168.0.1", 1},
        {is_ipv4_text, "1.2.3", 0},
        {is_ipv4_text, "1.2.3.4.5", 0},
        {is_ipv4_text, "1..3.4", 0},
        {is_ipv4_text, "1.2.3.", 0},
        {is_ipv4_text, "1000.2.3.4", 0},
        {is_hex6_text, "00:1a.2B:3c.4D:5e", 1},
        {is_hex6_text, "0:1:2:3:4:5", 1},
        {is_hex6_text, "00:1a:2B:3c:4D", 0},
        {is_hex6_text, "00:1a:2B:3c:4D:5e6", 0},
        {is_dec32_text, "4294967295", 1},
        {is_dec32_text, "12345678901", 0},
        {is_dec32_text, "", 0},
        {is_dec64_text, "1234567890123456789", 1},
        {is_dec64_text, "12345678901234567890", 0},
        {is_hex32_text, "deadBEEF", 1},
        {is_hex32_text, "deadBEEF0", 0},
        {is_hex64_text, "deadBEEFdeadBEEF", 1},
        {is_triple_text, "7/123/1", 1},
        {is_triple_text, "7/123456/1", 0},
        {is_triple_text, "7//1", 0},
        {is_size_text, "1.5K", 1},
        {is_size_text, "1.5", 0},
        {is_int_text, "42", 1},
        {is_int_text, "-42", 1},
        {is_int_text, "0x1F", 1},
        {is_int_text, " \t42", 1},
        {is_int_text, "0X1F", 0},
        {is_int_text, "42 ", 0},
        {is_int_text, "--1", 0},
        {is_int_text, "0x", 0},
        {is_int_text, "0x123456789", 0},
        {is_int64_text, "0x123456789", 1},
        {is_int64_text, "-1234567890123456789", 1},
        {is_int64_text, "12345678901234567890", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.test(c.text), c.expected) << c.text;
    EXPECT_EQ(is_hex16_text(nullptr), 0);
    EXPECT_EQ(str_has_char("abc", 'b'), 1);
    EXPECT_EQ(str_has_char("abc", 'd'), 0);
    // The terminator is not treated as part of the text, so looking for 0 finds nothing.
    EXPECT_EQ(str_has_char("abc", 0), 0);
}

TEST(Sizes, WrittenWithUnitLetters)
{
    // decimal chooses steps of 1000 instead of 1024, and whole rounds to no decimals: 1536 / 1024
    // = 1.5 becomes "2K". first_unit says which unit the value is already in, so 2048 from unit 1
    // is 2048K, written "2.00M". Otherwise about three digits are shown, as in 1.00K, 10.0K and
    // 100K. The unit is chosen before rounding, so 999999 ends as "1000K". Unit 9 is the last, and
    // 1000 there stays undivided.
    const struct {
        int64_t value;
        int decimal;
        int whole;
        int first_unit;
        const char *expected;
    } cases[] = {
        {1023, 0, 0, 0, "1023"},
        {1024, 0, 0, 0, "1.00K"},
        {1536, 0, 0, 0, "1.50K"},
        {10240, 0, 0, 0, "10.0K"},
        {102400, 0, 0, 0, "100K"},
        {1536, 0, 1, 0, "2K"},
        {999999, 1, 0, 0, "1000K"},
        {999, 1, 0, 0, "999"},
        {1000, 1, 0, 0, "1.00K"},
        {1048576, 0, 0, 0, "1.00M"},
        {5, 0, 0, 1, "5.00K"},
        {2048, 0, 0, 1, "2.00M"},
        {0, 0, 0, 0, "0"},
        {-5, 0, 0, 0, "-5"},
        {INT64_MAX, 1, 0, 0, "9.22E"},
        {1000, 1, 0, 9, "1000H"},
        {1000, 1, 1, 8, "1H"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(size_text(c.value, c.decimal, c.whole, c.first_unit)), c.expected) << c.value;
}

TEST(Sizes, ParsedInPowersOfThousand)
{
    // Units are powers of 1000 in either letter case. A fraction needs a unit and must come out as
    // a whole number: 1.5K is 1500, but 1.2345K would be 1234.5 and is refused. Empty text gives
    // 0, whereas null gives -1. INT64_MAX is accepted and the next number, like 9999999999T, is
    // refused as too large.
    const struct {
        const char *text;
        int64_t expected;
    } cases[] = {
        {"1.5K", 1500},
        {"2M", 2000000},
        {"1.2345K", -1},
        {"1.5", -1},
        {"15", 15},
        {"1K5", -1},
        {"1 K", -1},
        {"", 0},
        {"1.5k", 1500},
        {"3g", 3000000000},
        {"1.000000000001T", 1000000000001},
        {"2T", 2000000000000},
        {"1KK", -1},
        {"1.2.3K", -1},
        {"-1", -1},
        {"1B", -1},
        {".5K", 500},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", -1},
        {"9999999999T", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_size(c.text), c.expected) << c.text;
    EXPECT_EQ(parse_size(nullptr), -1);
}

TEST(Bools, WordsWithoutRegardToCase)
{
    // The fallback 7 differs from both 0 and 1, so a word that was not recognised cannot pass for
    // a parsed one.
    for (const char *yes : {"YES", "on", "True", "y", "1"})
        EXPECT_EQ(parse_bool(yes, 7), 1) << yes;
    for (const char *no : {"Off", "NO", "n", "false", "0"})
        EXPECT_EQ(parse_bool(no, 7), 0) << no;
    // Words must match whole: the trailing blank in "yes " is enough to get the fallback.
    for (const char *other : {"maybe", "", "yes ", "2"})
        EXPECT_EQ(parse_bool(other, 7), 7) << other;
    EXPECT_EQ(parse_bool(nullptr, -1), -1);
}

TEST(HexGroups, SixBytesRoundTrip)
{
    const unsigned char bytes[6] = {0, 26, 43, 60, 77, 94};
    // Six groups of two digits, five dots and the terminator need 12 + 5 + 1 = 18 bytes.
    char buffer[18];
    EXPECT_STREQ(hex6_text(buffer, sizeof buffer, bytes), "00.1A.2B.3C.4D.5E");
    EXPECT_STREQ(hex6_text_static(bytes), "00.1A.2B.3C.4D.5E");

    // Reading is looser than writing: dots and colons may be mixed, a group may have one digit or
    // a leading blank, and text after the sixth group is ignored.
    for (const char *text : {"00.1A.2B.3C.4D.5E", "00:1a:2b:3c:4d:5e", "0.1a:2B.3c:4d.5e and more", " 0. 1a.2b.3c.4d.5e"}) {
        unsigned char read[6] = {};
        EXPECT_EQ(parse_hex6(read, text), read) << text;
        EXPECT_EQ(memcmp(read, bytes, 6), 0) << text;
    }
    // A null destination makes the parser allocate the six bytes, which the caller then frees.
    unsigned char *fresh = parse_hex6(nullptr, "ff:ff:ff:ff:ff:01");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh[0], 0xFF);
    EXPECT_EQ(fresh[5], 0x01);
    safe_free(fresh);

    // Failures cover a missing sixth group, a wrong separator, a non-hex digit, empty text and a
    // final dot with nothing behind it.
    for (const char *bad : {"00.1A.2B.3C.4D", "00-1A-2B-3C-4D-5E", "zz.1A.2B.3C.4D.5E", "", "00.1A.2B.3C.4D."}) {
        EXPECT_EQ(parse_hex6(nullptr, bad), nullptr) << bad;
    }
    // Extra digits in a group are stepped over.
    unsigned char read[6] = {};
    ASSERT_NE(parse_hex6(read, "123.4.5.6.7.8"), nullptr);
    // The first two digits of "123" form the byte, 0x12 and not 0x23; the lone 4 after it reads as
    // 0x04.
    EXPECT_EQ(read[0], 0x12);
    EXPECT_EQ(read[1], 0x04);
}

TEST(Identifiers, HexWordsAndUids)
{
    const unsigned char id[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // Eight bytes take 16 hex digits, plus the terminator.
    char text[17];
    EXPECT_STREQ(hex8_text(text, sizeof text, id), "0123456789ABCDEF");

    unsigned char parsed[8] = {};
    EXPECT_EQ(parse_uid(parsed, "0123456789abcdef"), parsed);
    EXPECT_EQ(memcmp(parsed, id, 8), 0);
    unsigned char *fresh = parse_uid(nullptr, "0123456789ABCDEF");
    EXPECT_EQ(memcmp(fresh, id, 8), 0);
    safe_free(fresh);

    // One digit too few, one too many, a wrong last digit and no text at all give the same
    // message.
    for (const char *bad : {"0123456789abcde", "0123456789abcdef0", "0123456789abcdeg", ""}) {
        const char *error = nullptr;
        EXPECT_EQ(try_parse_uid(nullptr, bad, &error), nullptr) << bad;
        EXPECT_STREQ(error, "Invalid ssa uid.\n");
    }
    EXPECT_EQ(try_parse_uid(nullptr, nullptr, nullptr), nullptr);

    void *word = nullptr;
    int size = 0;
    EXPECT_EQ(parse_hex_word("  1f", &word, &size), 0);
    EXPECT_EQ(size, 4);
    unsigned int value = 0;
    // The block is an untyped buffer of 4 bytes holding a native integer, so it is copied out
    // instead of being read through a cast.
    memcpy(&value, word, 4);
    EXPECT_EQ(value, 0x1Fu);
    safe_free(word);
    word = nullptr;
    size = 0;
    EXPECT_EQ(parse_hex_word("xyz", &word, &size), -1);
    // The size is set even when parsing fails, so the result code or the null word has to be used
    // to detect failure.
    EXPECT_EQ(size, 4);
    EXPECT_EQ(word, nullptr);
}

TEST(IdentifiersDeathTest, BadUidEndsTheProcess)
{
    EXPECT_EXIT(parse_uid(nullptr, "xyz"), testing::ExitedWithCode(1), "^Invalid ssa uid\\.\n$");
}

// The packed value holds a marker bit and fields of 8, 16 and 4 bits. Larger numbers lose their
// upper bits: 257, 65537 and 17 leave 1, 1 and 1.
TEST(Triples, PackedAndWritten)
{
    EXPECT_EQ(take(triple_text(parse_triple("7/123/1"))), "07/00123/1");
    // Shifts bind tighter than |, so this is the marker 0x10000000 with 7 from bit 20, 123 from
    // bit 4 and 1 in the lowest bits.
    EXPECT_EQ(parse_triple("7/123/1"), 0x10000000 | 7 << 20 | 123 << 4 | 1);
    // In two's complement -1 has the marker bit set too, yet it must be written as a plain number,
    // as is 12345, which lacks the marker.
    EXPECT_EQ(take(triple_text(-1)), "-1");
    EXPECT_EQ(take(triple_text(12345)), "12345");
    EXPECT_EQ(parse_triple(nullptr), 0);
    EXPECT_EQ(parse_triple("7/123"), -1);
    EXPECT_EQ(parse_triple("x"), -1);
    // Each number keeps only its own bits.
    EXPECT_EQ(take(triple_text(parse_triple("257/65537/17"))), "01/00001/1");
}

TEST(Ipv4, ParsedIntoMemoryOrder)
{
    // The address is compared as four bytes in memory, which keeps the test independent of the
    // host's byte order. Three dots are required, but the last group may be empty and then counts
    // as 0. Leading zeros do not mean octal: "040" is 40.
    const struct {
        const char *text;
        unsigned char bytes[4];
    } good[] = {
        {"10.0.0.1", {10, 0, 0, 1}},
        {"1.2.3.", {1, 2, 3, 0}},
        {"255.255.255.255", {255, 255, 255, 255}},
        {"001.02.3.040", {1, 2, 3, 40}},
    };
    for (const auto &c : good) {
        const uint32_t address = parse_ipv4(c.text);
        EXPECT_EQ(memcmp(&address, c.bytes, 4), 0) << c.text;
    }
    for (const char *bad : {"256.1.1.1", "1..2.3", "1234.1.1.1", "1.2.3", "1.2.3.4.", "1.2.3.4.5", ".1.2.3", "1.2.3.x", "", "1.2.3.256"}) {
        const char *error = nullptr;
        // The preset value shows that a refused text leaves the caller's address untouched.
        uint32_t address = 0x12345678;
        EXPECT_EQ(try_parse_ipv4(bad, &address, &error), -1) << bad;
        EXPECT_STREQ(error, "nngghh.\n") << bad;
        EXPECT_EQ(address, 0x12345678u) << bad;
    }
    EXPECT_EQ(try_parse_ipv4(nullptr, nullptr, nullptr), -1);

    const unsigned char bytes[4] = {192, 168, 0, 10};
    uint32_t address = 0;
    memcpy(&address, bytes, 4);
    char *text = ipv4_text(address);
    EXPECT_STREQ(text, "192.168.0.10");
    // The text has 12 characters, so 13 bytes with the terminator.
    EXPECT_EQ(strlen(text) + 1, 13u);
    safe_free(text);
}

TEST(Ipv4DeathTest, BadAddressEndsTheProcess)
{
    for (const char *bad : {"256.1.1.1", "1..2.3", "1234.1.1.1", "1.2.3"})
        EXPECT_EXIT(parse_ipv4(bad), testing::ExitedWithCode(1), "^nngghh\\.\n$") << bad;
}

// Gives the reference value for the date tests, using the platform's own mktime in the local time
// zone.
int64_t local_seconds(int year, int month, int day, int hour, int minute, int second)
{
    struct tm when = {};
    // struct tm counts years from 1900 and months from 0, while the arguments use calendar
    // numbers.
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    // A negative flag has mktime work out whether daylight saving applies; the zero left by the
    // initialiser would claim that it does not.
    when.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&when));
}

TEST(DateTime, DayFirstLocalTimes)
{
    // The day comes first and a missing time means midnight. Two-digit years from 70 belong to the
    // 1900s and lower ones to the 2000s, so 69 is 2069 and 38 is 2038. A month of 0 is read as
    // January.
    const struct {
        const char *text;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {"31/12/99", 1999, 12, 31, 0, 0, 0},
        {"1/2/2013 10:30", 2013, 2, 1, 10, 30, 0},
        {"1/2/13 10:30:15", 2013, 2, 1, 10, 30, 15},
        {"1/1/70", 1970, 1, 1, 0, 0, 0},
        {"19/1/38 03:14:08", 2038, 1, 19, 3, 14, 8},
        {"1/6/69", 2069, 6, 1, 0, 0, 0},
        {"15/7/2100 12:00", 2100, 7, 15, 12, 0, 0},
        {"5/0/2001", 2001, 1, 5, 0, 0, 0},
    };
    for (const auto &c : cases) {
        const int64_t seconds = parse_date_time(c.text);
        EXPECT_EQ(seconds, local_seconds(c.year, c.month, c.day, c.hour, c.minute, c.second)) << c.text;
        // Read back through the platform's calendar, whatever the time zone.
        const time_t t = static_cast<time_t>(seconds);
        struct tm back = {};
        ASSERT_NE(localtime_r(&t, &back), nullptr) << c.text;
        EXPECT_EQ(back.tm_year + 1900, c.year) << c.text;
        EXPECT_EQ(back.tm_mon + 1, c.month) << c.text;
        EXPECT_EQ(back.tm_mday, c.day) << c.text;
        EXPECT_EQ(back.tm_hour, c.hour) << c.text;
        EXPECT_EQ(back.tm_min, c.minute) << c.text;
    }
    // Times from 2038 on do not fit 32 bits.
    EXPECT_GT(parse_date_time("19/1/2038 12:00"), int64_t{INT32_MAX});
    // Years written in full are refused here at 100, 1500 and 1900, and a date without a year
    // fails too.
    for (const char *bad : {"1/2/1500", "1/2/100", "1/2/1900", "1/2", "", "today"})
        EXPECT_EQ(parse_date_time(bad), -1) << bad;
    EXPECT_EQ(parse_date_time(nullptr), -1);
}

TEST(ColumnTypes, CodesFromNames)
{
    // A type may be given by name in any letter case or by its number, in decimal or hex. The
    // highest code is 20, so 0x14 passes and 0x15, which is 21, gives -1. "double" and "float"
    // share code 5.
    const struct {
        const char *text;
        int code;
    } cases[] = {
        {"int1", 0},  {"INT", 2},     {"BigInt", 3},  {"double", 5},     {"float", 5},
        {"string", 6}, {"binary", 20}, {"20", 20},     {"0", 0},          {" 7", 7},
        {"21", -1},    {"-1", -1},     {"varchar", -1}, {"0x14", 20},     {"0x15", -1},
        {"interval_DT", 14},
    };
    for (const auto &c : cases)
        EXPECT_EQ(type_code_from_name(c.text), c.code) << c.text;
    EXPECT_EQ(type_code_from_name(nullptr), -1);
}

TEST(ColumnTypes, DescriptorLines)
{
    // A line starts with the column number, name, type and a flag, followed by sizes where the
    // type has them. A negative number and a null name are written as empty fields, and a flag of
    // 5 is written as 1. Code 2 turns from int4 into decimal once its fourth member is non-zero.
    // For strings the 99 in the sixth member does not appear, while the 3 after it does.
    const struct {
        ColumnDesc column;
        const char *expected;
    } cases[] = {
        {{3, "amount", 7, 12, 2, 0, 0, 1}, "3:amount:decimal:1:12:2"},
        {{1, "n", 2, 10, 0, 0, 0, 0}, "1:n:decimal:0:10:0"},
        {{1, "n", 2, 0, 0, 0, 0, 5}, "1:n:int4:1"},
        {{-1, nullptr, 3, 0, 0, 0, 0, 0}, "::int8:0"},
        {{0, "f", 5, 0, 0, 0, 0, 1}, "0:f:float:1"},
        {{2, "d", 9, 0, 0, 0, 0, 1}, "2:d:date:1"},
        {{4, "s", 6, 40, 0, 99, 3, 1}, "4:s:string:1:40:3"},
        {{4, "w", 17, 20, 0, 0, 1, 0}, "4:w:string16:0:20:1"},
        {{5, "t", 11, 26, 0, 0, 0, 1}, "5:t:timestamp:1:26"},
        {{6, "b", 20, 100, 0, 0, 0, 0}, "6:b:binary:0:100"},
        {{7, "i", 13, 4, 0, 0, 0, 0}, "7:i:interval_ym:0:4"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(column_desc_text(&c.column)), c.expected) << c.expected;
    // Some of these codes lie within the accepted range of type codes but still have no line form,
    // so the result is null.
    for (int code : {8, 12, 15, 18, 19, 21, -1}) {
        ColumnDesc column{1, "x", code, 0, 0, 0, 0, 0};
        EXPECT_EQ(column_desc_text(&column), nullptr) << code;
    }
}

TEST(StampedNames, PartKinds)
{
    // Digits and separators have to sit exactly in place: "2013-02-05" is kind 7, but "2013-2-05"
    // falls back to kind 1, plain text. Digits alone are kind 4 or 5 for four or two of them; one,
    // three or ten digits give -1, and eleven count as text.
    const struct {
        const char *part;
        int kind;
    } cases[] = {
        {"abc", 1},       {"12:30:00", 3},   {"2013", 4},      {"05", 5},          {"02-05", 6},
        {"2013-02-05", 7}, {"05-02-2013", 8}, {"", -1},         {"5", -1},          {"1234567890", -1},
        {"12345678901", 1}, {"12:30", 1},     {"2013-2-05", 1}, {"1a", 1},          {"123", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(name_part_kind(c.part), c.kind) << c.part;

    // Kinds are listed from the end of the name: "log_2013-02-05_12:30:00_abc" read backwards
    // gives text 1, time 3, date 7, text 1. Without the last text the list does not match.
    const int yes[] = {1, 3, 7, 1};
    const int no[] = {1, 3, 7};
    EXPECT_EQ(name_kinds_match(yes, 4), 1);
    EXPECT_EQ(name_kinds_match(no, 3), 0);
    EXPECT_EQ(name_kinds_match(nullptr, 0), 0);
}

TEST(StampedNames, PartsReadBackwards)
{
    const char *name = "a.log__x_y";
    // Position starts on the last character, index 9. Each successful call moves it to the
    // separator before the returned part: 8, then 6, then 1.
    int position = 9;
    EXPECT_EQ(take(name_part_before(name, &position)), "y");
    EXPECT_EQ(position, 8);
    EXPECT_EQ(take(name_part_before(name, &position)), "x");
    EXPECT_EQ(position, 6);
    // The doubled underscore at 5 and 6 yields no empty part; both are skipped to reach "log".
    EXPECT_EQ(take(name_part_before(name, &position)), "log");
    EXPECT_EQ(position, 1);
    // At the dot there is nothing further to read, so the call returns null and leaves the
    // position alone.
    EXPECT_EQ(name_part_before(name, &position), nullptr);
    EXPECT_EQ(position, 1);

    const char *plain = "word";
    position = 3;
    EXPECT_EQ(take(name_part_before(plain, &position)), "word");
    // With no separator in front, the position runs to -1, from where the next call returns null.
    EXPECT_EQ(position, -1);
    EXPECT_EQ(name_part_before(plain, &position), nullptr);
}

TEST(StampedNames, Split)
{
    // The split falls on the last dot, and the stamp must be followed by another part, so
    // "a.b.c_05-02-2013" is refused. A year-first date needs a text between dot and date, whereas
    // a day-first date may follow the dot directly. A trailing underscore does not prevent a match
    // and stays in the suffix.
    const struct {
        const char *name;
        int result;
        const char *prefix;
        const char *suffix;
    } cases[] = {
        {"orders.log_2013-02-05_12:30:00_abc", 1, "orders", "log_2013-02-05_12:30:00_abc"},
        {"orders.log_2013-02-05_abc", 1, "orders", "log_2013-02-05_abc"},
        {"orders.log", 0, nullptr, nullptr},
        {"x._2013-02-05_abc", 0, nullptr, nullptr},
        {"a.b.05-02-2013_c", 1, "a.b", "05-02-2013_c"},
        {"a.b.c_05-02-2013", 0, nullptr, nullptr},
        {"run.01-31_23:59:59_x", 1, "run", "01-31_23:59:59_x"},
        {"app.Tue_Feb__05_12:30:00_2013", 1, "app", "Tue_Feb__05_12:30:00_2013"},
        {"nodot_2013-02-05_abc", 0, nullptr, nullptr},
        {"orders.log_2013-02-05_abc_", 1, "orders", "log_2013-02-05_abc_"},
        {"", 0, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        // Both pointers start as null and must still be null after a refusal, which take turns
        // into "<null>".
        char *prefix = nullptr, *suffix = nullptr;
        EXPECT_EQ(split_stamped_name(c.name, &prefix, &suffix), c.result) << c.name;
        EXPECT_EQ(take(prefix), c.prefix ? c.prefix : "<null>") << c.name;
        EXPECT_EQ(take(suffix), c.suffix ? c.suffix : "<null>") << c.name;
    }
    EXPECT_EQ(split_stamped_name(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(split_stamped_name("orders.log_2013-02-05_abc", nullptr, nullptr), 1);
}

// Builds a name with one part more than asked for: parts times "p", then the final "q". For 1 it
// gives "x.p_q".
std::string name_of_parts(int parts)
{
    std::string name = "x.";
    for (int i = 0; i < parts; ++i)
        name += "p_";
    return name + "q";
}

TEST(StampedNames, TooManyPartsIsReported)
{
    const std::string longest = name_of_parts(998); // 999 parts with the last
    const char *error = nullptr;
    // 999 parts are still within the limit, so the name is merely not a stamped one: result 0 and
    // no message. One part more gives -1 with the message, which keeps the two outcomes apart.
    EXPECT_EQ(try_split_stamped_name(longest.c_str(), nullptr, nullptr, &error), 0);
    EXPECT_EQ(error, nullptr);
    const std::string too_many = name_of_parts(999);
    EXPECT_EQ(try_split_stamped_name(too_many.c_str(), nullptr, nullptr, &error), -1);
    EXPECT_STREQ(error, "Bad filename.\n");
}

TEST(StampedNamesDeathTest, TooManyPartsEndsTheProcess)
{
    const std::string too_many = name_of_parts(999);
    // The variant without an error pointer has no way to report the excess and ends the process
    // with the same message.
    EXPECT_EXIT(split_stamped_name(too_many.c_str(), nullptr, nullptr), testing::ExitedWithCode(1),
                "^Bad filename\\.\n$");
}

} // namespace
