// The bulk libraries' diagnostics list: record kinds, server codes, the
// internal-error mark, and the accessors' cut-and-terminate rules.
#include "libs/lulcommon/lul_diag.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds copies in std::string, so what it keeps stays valid after the record it came from has been
// freed.
struct Popped {
    int32_t kind;
    int32_t is_error;
    std::string code;
    std::string text;
    int32_t sys_errno;
};

// Takes records until lul_diag_next returns 0, which leaves the list empty. A null text is turned
// into "", so tests that must tell null from empty look at the raw record instead.
std::vector<Popped> pop_all(lul_diag *diag)
{
    std::vector<Popped> out;
    lul_diag_record r;
    while (lul_diag_next(diag, &r)) {
        out.push_back({r.kind, r.is_error, r.server_error, r.text ? r.text : "", r.sys_errno});
        lul_diag_record_free(&r);
    }
    return out;
}

class Diag : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The 0xA5 fill stands for uninitialised memory: lul_diag_reset has to set what the list
        // needs itself and cannot lean on zeroes.
        memset(&diag, 0xA5, sizeof diag);
        lul_diag_reset(&diag);
    }
    void TearDown() override { lul_diag_clear(&diag); }
    lul_diag diag;
};

// The upper half of the native code gives two letters, low byte first, and the lower half four hex
// digits: 0x4549002A is 'I' (0x49), 'E' (0x45), then 002A. With an upper half of zero, as in 0x2A,
// the code is empty.
TEST_F(Diag, ServerCodesFromNativeErrors)
{
    struct Case {
        uint32_t native;
        const char *code;
    } cases[] = {
        {0x4549002Au, "IE002A"}, {0x2Au, ""}, {0x5352001Cu, "RS001C"}, {0x45490101u, "IE0101"}, {0u, ""},
    };
    for (const Case &c : cases) {
        char code[7];
        // Six characters and the terminator fill the array exactly; the 'x' fill would expose a
        // terminator that was not written.
        memset(code, 'x', sizeof code);
        lul_diag_server_code(int32_t(c.native), code);
        EXPECT_STREQ(code, c.code) << std::hex << c.native;
    }
}

TEST_F(Diag, EachKindKeepsItsFields)
{
    ASSERT_EQ(lul_diag_error(&diag, "bad %s", "thing"), 0);
    ASSERT_EQ(lul_diag_warning(&diag, "%d left", 3), 0);
    ASSERT_EQ(lul_diag_system_error(&diag, 2, "failed to read from %s", "input"), 0);
    ASSERT_EQ(lul_diag_add_odbc_record(&diag, int32_t(0x424E0007u), "HY000123", "the message", nullptr), 0);
    // The zero byte lies inside the record, so the length 4 has to be passed and kept; a copy made
    // by strlen would stop after "x,".
    const char record[] = "x,\0b";
    ASSERT_EQ(lul_diag_add_conversion(&diag, int32_t(0x45490101u), "22018", "does not convert", record, 4, 12, 3, 1,
                                      0),
              0);

    lul_diag_record r;
    ASSERT_EQ(lul_diag_next(&diag, &r), 1);
    EXPECT_EQ(r.kind, LUL_DIAG_MESSAGE);
    EXPECT_EQ(r.is_error, 1);
    EXPECT_STREQ(r.text, "bad thing");
    lul_diag_record_free(&r);

    ASSERT_EQ(lul_diag_next(&diag, &r), 1);
    EXPECT_EQ(r.kind, LUL_DIAG_MESSAGE);
    EXPECT_EQ(r.is_error, 0);
    EXPECT_STREQ(r.text, "3 left");
    lul_diag_record_free(&r);

    ASSERT_EQ(lul_diag_next(&diag, &r), 1);
    EXPECT_EQ(r.kind, LUL_DIAG_SYSTEM);
    EXPECT_EQ(r.sys_errno, 2);
    EXPECT_STREQ(r.text, "failed to read from input");
    lul_diag_record_free(&r);

    ASSERT_EQ(lul_diag_next(&diag, &r), 1);
    EXPECT_EQ(r.kind, LUL_DIAG_ODBC);
    EXPECT_STREQ(r.server_error, "NB0007");
    EXPECT_STREQ(r.sqlstate, "HY0001"); // six characters at most
    // A null context stays null in the record and is not turned into an empty string.
    EXPECT_EQ(r.text, nullptr);
    EXPECT_STREQ(r.message, "the message");
    lul_diag_record_free(&r);

    ASSERT_EQ(lul_diag_next(&diag, &r), 1);
    EXPECT_EQ(r.kind, LUL_DIAG_CONVERSION);
    EXPECT_STREQ(r.server_error, "IE0101");
    EXPECT_EQ(std::string(r.record_text, size_t(r.record_text_length)), std::string(record, 4));
    // One byte past the stated length is a terminator that does not count in record_text_length.
    EXPECT_EQ(r.record_text[4], '\0');
    EXPECT_EQ(r.record_offset, 12);
    EXPECT_EQ(r.record_number, 3);
    EXPECT_EQ(r.column_number, 1);
    EXPECT_EQ(r.char_offset, 0);
    lul_diag_record_free(&r);

    EXPECT_EQ(lul_diag_next(&diag, &r), 0);
}

// Four calls give three records: the two internal marks share one place, which is handed out ahead
// of "one" although that was added earlier.
TEST_F(Diag, TheInternalErrorComesFirstAndOnce)
{
    lul_diag_error(&diag, "one");
    lul_diag_internal(&diag, "first.cpp", 10);
    lul_diag_error(&diag, "two");
    lul_diag_internal(&diag, "loader_lib.cpp", 321); // the last location is the one kept
    std::vector<Popped> got = pop_all(&diag);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].kind, LUL_DIAG_SYSTEM);
    EXPECT_EQ(got[0].sys_errno, 12);
    EXPECT_EQ(got[0].text, "loader_lib.cpp:321");
    EXPECT_EQ(got[1].text, "one");
    EXPECT_EQ(got[2].text, "two");

    // A list emptied by popping takes records again.
    lul_diag_error(&diag, "three");
    // One record comes back, so popping also used up the internal mark; a mark left standing would
    // come out here again.
    got = pop_all(&diag);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "three");
}

TEST_F(Diag, AccessorsCutToTheBufferAndReturnTheFullLength)
{
    lul_diag_add_odbc_record(&diag, 0x2A, "42S02", "no such table", "abcdef");
    lul_diag_add_conversion(&diag, int32_t(0x45490101u), "22018", "m", "12345", 5, 0, 1, 1, 0);
    lul_diag_record odbc, conv;
    ASSERT_EQ(lul_diag_next(&diag, &odbc), 1);
    ASSERT_EQ(lul_diag_next(&diag, &conv), 1);

    // Size 7 holds the six characters and the terminator, 6 leaves room for five, and 1 for the
    // terminator alone. The result is 6 each time, so a caller sees a cut when the result is not
    // below the size.
    struct Case {
        int size;
        const char *text;
    } texts[] = {{7, "abcdef"}, {6, "abcde"}, {1, ""}};
    for (const Case &c : texts) {
        char buffer[16];
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(lul_diag_record_text(&odbc, buffer, c.size), 6);
        EXPECT_STREQ(buffer, c.text) << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << "written beyond the buffer";
    }
    char buffer[32];
    memset(buffer, 'x', sizeof buffer);
    // The full length is text, newline and message: 6 + 1 + 13 = 20. A buffer of 10 takes nine of
    // these characters, which ends the text after "no".
    EXPECT_EQ(lul_diag_record_full_text(&odbc, buffer, 10), 6 + 13 + 1);
    EXPECT_STREQ(buffer, "abcdef\nno");
    EXPECT_EQ(lul_diag_record_full_text(&odbc, buffer, sizeof buffer), 20);
    EXPECT_STREQ(buffer, "abcdef\nno such table");
    // Without a text the full text starts with the newline.
    EXPECT_EQ(lul_diag_record_full_text(&conv, buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "\nm");

    memset(buffer, 'x', sizeof buffer);
    // The record's bytes are copied without a terminator, unlike the other texts: three of the
    // five are written and the fourth byte is still 'x'.
    EXPECT_EQ(lul_diag_record_record_text(&conv, buffer, 3), 5);
    EXPECT_EQ(std::string(buffer, 4), "123x");
    char code[7], state[7];
    lul_diag_record_server_error(&odbc, code);
    lul_diag_record_sqlstate(&odbc, state);
    EXPECT_STREQ(code, "");
    EXPECT_STREQ(state, "42S02");
    lul_diag_record_free(&odbc);
    lul_diag_record_free(&conv);
}

TEST_F(Diag, RecordsOfTheDriverManagerWithTheirContext)
{
    SQLHENV env = SQL_NULL_HENV;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    // No diagnostics: nothing is added.
    EXPECT_EQ(lul_diag_add_odbc(&diag, env, nullptr, nullptr, "doing %s", "nothing"), SQL_NO_DATA);
    EXPECT_TRUE(pop_all(&diag).empty());

    // An attribute the driver manager does not know makes the call fail and leaves a diagnostic on
    // the environment handle to be collected.
    ASSERT_EQ(SQLSetEnvAttr(env, 424242, nullptr, 0), SQL_ERROR);
    lul_diag_add_odbc(&diag, env, nullptr, nullptr, "setting attribute %d", 424242);
    lul_diag_record r;
    ASSERT_EQ(lul_diag_next(&diag, &r), 1);
    EXPECT_EQ(r.kind, LUL_DIAG_ODBC);
    EXPECT_EQ(r.is_error, 1);
    EXPECT_STREQ(r.text, "setting attribute 424242");
    EXPECT_EQ(strlen(r.sqlstate), 5u);
    ASSERT_NE(r.message, nullptr);
    EXPECT_NE(r.message[0], '\0');
    lul_diag_record_free(&r);
    // The single failure came to a single record, and the context text was attached to it.
    EXPECT_EQ(lul_diag_next(&diag, &r), 0);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// The driver's record that ends a list too long to keep, and what it says.
TEST(DroppedRecords, TheDriversCountIsRead)
{
    const std::string prefix = "[Brenvik][QV7 Driver] General warning: ";
    // The count is read when the state is 01000 and a number follows the fixed words. The rejected
    // records are part of the dropped ones, 61808 of 61809, and count as 0 when the message does
    // not name them.
    struct Case {
        const char *state;
        std::string message;
        int result;
        int64_t dropped, rejected;
    } cases[] = {
        {"01000", prefix + "Too many diagnostic records: 61809 dropped, 61808 of them rejected import records", 1,
         61809, 61808},
        {"01000", prefix + "Too many diagnostic records: 3 dropped", 1, 3, 0},
        {"01000", prefix + "Too many diagnostic records: none", 0, 0, 0},
        {"01000", prefix + "something else", 0, 0, 0},
        {"HY000", prefix + "Too many diagnostic records: 3 dropped", 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Starting from -1 shows that both outputs are set to 0 even when the result is 0.
        int64_t dropped = -1, rejected = -1;
        EXPECT_EQ(lul_diag_dropped_records(c.state, c.message.c_str(), &dropped, &rejected), c.result) << c.message;
        EXPECT_EQ(dropped, c.dropped) << c.message;
        EXPECT_EQ(rejected, c.rejected) << c.message;
    }
}

} // namespace
