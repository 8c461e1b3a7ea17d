// Parameter encoders in-process: the value element that each pair of C type
// and SQL type writes for a bound value, the SQLSTATE of a value that does
// not fit, the selection of encoders, binding rules and where a row's value
// is found in arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/encode.h"
#include "libs/nrvodbc/params.h"
#include "libs/nrvodbc/stmt.h"
#include "wire_test_util.h"

using drvtest::read_diag;
using wiretest::text_hex;

namespace {

// Raw memory of one C value. Cases of every C type can share this form, because the encoder is
// told the type separately through the binding.
typedef std::vector<unsigned char> Bytes;

// Copies the object as it lies in memory, so the static type of the argument decides the byte
// count. Hence cases spell out int32_t{-3} or 0.5f: a plain 0.5 would give eight bytes where
// SQL_C_FLOAT takes four. T must be trivially copyable.
template <typename T>
Bytes bytes_of(const T &v)
{
    Bytes b(sizeof v);
    memcpy(b.data(), &v, sizeof v);
    return b;
}

// Leaves out the terminating NUL; encode() pads the copy with zeros, which a length of SQL_NTS
// relies on.
Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The value is (high * 2^64 + low) / 10^scale, with sign 1 for positive and 0 for negative:
// numeric(2, 1, 12345) is 123.45 and numeric(3, 0, 5) is -0.005. Copying the halves straight into
// val assumes a little-endian host, since ODBC stores that field lowest byte first.
Bytes numeric(int scale, int sign, unsigned long long low, unsigned long long high = 0)
{
    SQL_NUMERIC_STRUCT n{};
    n.precision = 38;
    n.scale = static_cast<SQLSCHAR>(scale);
    n.sign = static_cast<SQLCHAR>(sign);
    memcpy(n.val, &low, 8);
    memcpy(n.val + 8, &high, 8);
    return bytes_of(n);
}

// Builds the expected element of a text: tag 80, the byte count as two hex digits, then the bytes.
// "abc" gives "80 03 61 62 63", and an empty text gives "80 00" without a trailing blank. Texts
// must stay below 256 bytes, or the count would print as three digits.
std::string tagged_text(const std::string &s)
{
    char len[8];
    snprintf(len, sizeof len, "%02X", static_cast<unsigned>(s.size()));
    return "80 " + std::string(len) + (s.empty() ? "" : " " + text_hex(s));
}

// One row of a table test. Since encode() returns either the element or an SQLSTATE as a string,
// one comparison with expect covers success and failure alike.
struct Case {
    const char *name;
    int16_t c_type;
    int16_t sql_type;
    // Size and digits go to SQLBindParameter as column size and decimal digits, so they describe
    // the SQL side and not the C buffer.
    uint64_t size;
    int16_t digits;
    Bytes value;
    SQLLEN length;       // SQL_NTS for texts
    std::string expect;  // the element in hex, or an SQLSTATE
};

// Runs encoders without a server: the handles are real, the connection is only marked as
// connected, and session_ collects what an encoder writes so that it can be read back as hex text.
class Encode : public ::testing::Test {
protected:
    static void SetUpTestSuite() { drvtest::config(); }
    void SetUp() override
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        drvtest::pretend_connected(dbc_);
        // Without this flag a bind to SQL_BINARY is refused with HYC00, as BindingRules shows, and
        // the byte cases would never reach an encoder.
        dbc()->server_supports_binary = 1;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
    }
    // Handles go in the reverse order of their allocation, because ODBC does not let a parent be
    // freed while its children exist.
    void TearDown() override
    {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    DbcRecord *dbc() { return static_cast<DbcRecord *>(dbc_); }
    StmtRecord *stmt() { return static_cast<StmtRecord *>(stmt_); }
    std::string state() { return read_diag(SQL_HANDLE_STMT, stmt_, 1).state; }

    // Binds the value as parameter 1 and runs the check pass, then the
    // write pass: the element written, or the SQLSTATE of the check.
    std::string encode(const Case &c)
    {
        // Binding keeps addresses, and the encoder reads through them later. Value and length are
        // therefore copied into members that outlive the SQLBindParameter call.
        value_ = c.value;
        value_.resize(value_.size() + 4, 0); // texts without a length end in NUL
        length_ = c.length;
        // The buffer length is the size of the case's own value and leaves out the four zero bytes
        // of padding.
        SQLRETURN rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, c.c_type, c.sql_type, c.size, c.digits,
                                        value_.data(), static_cast<SQLLEN>(c.value.size()), &length_);
        // The prefix "bind " keeps a refusal at bind time apart from the same SQLSTATE raised by
        // the encoder, so a case cannot pass for the wrong reason.
        if (rc != SQL_SUCCESS)
            return "bind " + state();
        // run() resets the bindings before each case, so the first record in the list is parameter
        // 1.
        DescItem *apd = stmt()->apd->records;
        stmt()->ipd->count = 1;
        ParamStmtScope scope(stmt());
        // The fourth argument is the row, counted from 0. The last one selects the pass: 1 checks
        // the value, 0 writes it. A value that fails the check is never written.
        int16_t checked = apd->parameter_encoder(dbc(), session_.get(), apd, 0, 1);
        if (checked != SQL_SUCCESS)
            return state();
        // Drops whatever the check pass may have left in the session, so that the result holds the
        // write pass alone.
        session_.clear_output();
        apd->parameter_encoder(dbc(), session_.get(), apd, 0, 0);
        std::string out = session_.output();
        session_.clear_output();
        return out;
    }
    void run(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            // Each case starts without bindings. The next encode() assigns value_ anew, which may
            // move its storage and would leave an old binding pointing at freed memory.
            SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
            // EXPECT and not ASSERT, so one failing case does not hide the ones after it; the name
            // tells which row failed.
            EXPECT_EQ(encode(c), c.expect) << c.name;
        }
    }

    SQLHANDLE env_ = nullptr, dbc_ = nullptr, stmt_ = nullptr;
    wiretest::TestSession session_;
    Bytes value_;
    SQLLEN length_ = 0;
};

// Length for C types of fixed size, where the type already gives the size. It must not be
// negative, because SQL_NULL_DATA and the data-at-execution codes are negative values of the same
// field.
const SQLLEN kFixed = 0;

// The element holds value * 10^scale as a two's complement integer, highest byte first, in as few
// bytes as keep the sign. The tag is 82 for DECIMAL and 81 for NUMERIC. For example, 5 at scale 2
// is 500, which is 01 F4.
TEST_F(Encode, NumbersToDecimalAndNumeric)
{
    // Doubles round by their exact value. 0.29 * 100 computes to 28.999999999999996 and must still
    // give 29 (1D). 2.675 is stored slightly below the half, so 267 (01 0B) is right, although
    // multiplying in double yields 267.5 and would round to 268. Structs are rescaled too: -123.45
    // at scale 1 is -1234.5, rounded away from zero to -1235 (FB 2D). INT64_MAX fits by itself but
    // overflows once multiplied by 100.
    run({
        {"0.29 at scale 2", SQL_C_DOUBLE, SQL_DECIMAL, 10, 2, bytes_of(0.29), kFixed, "82 01 1D"},
        {"2.675 is below the half", SQL_C_DOUBLE, SQL_DECIMAL, 10, 2, bytes_of(2.675), kFixed, "82 02 01 0B"},
        {"-1.5 rounds away from zero", SQL_C_DOUBLE, SQL_DECIMAL, 5, 0, bytes_of(-1.5), kFixed, "82 01 FE"},
        {"1.5 rounds away from zero", SQL_C_DOUBLE, SQL_DECIMAL, 5, 0, bytes_of(1.5), kFixed, "82 01 02"},
        {"-0.000001 is 0", SQL_C_DOUBLE, SQL_DECIMAL, 5, 0, bytes_of(-0.000001), kFixed, "82 01 00"},
        {"float 0.5 at scale 1", SQL_C_FLOAT, SQL_NUMERIC, 5, 1, bytes_of(0.5f), kFixed, "81 01 05"},
        {"double beyond 64 bits", SQL_C_DOUBLE, SQL_DECIMAL, 18, 2, bytes_of(1e300), kFixed, "22003"},
        {"sbigint 5 to DECIMAL", SQL_C_SBIGINT, SQL_DECIMAL, 10, 2, bytes_of(int64_t{5}), kFixed, "82 02 01 F4"},
        {"sbigint 5 to NUMERIC", SQL_C_SBIGINT, SQL_NUMERIC, 10, 2, bytes_of(int64_t{5}), kFixed, "81 02 01 F4"},
        {"scaled sbigint overflows", SQL_C_SBIGINT, SQL_DECIMAL, 18, 2, bytes_of(INT64_MAX), kFixed, "22003"},
        {"ubigint above the signed range", SQL_C_UBIGINT, SQL_DECIMAL, 18, 0, bytes_of(UINT64_MAX), kFixed,
         "22003"},
        {"slong -3 at scale 1", SQL_C_SLONG, SQL_DECIMAL, 10, 1, bytes_of(int32_t{-3}), kFixed, "82 01 E2"},
        {"struct at its own scale", SQL_C_NUMERIC, SQL_DECIMAL, 10, 2, numeric(2, 1, 12345), kFixed,
         "82 02 30 39"},
        {"struct raised to the declared scale", SQL_C_NUMERIC, SQL_DECIMAL, 10, 4, numeric(2, 1, 12345), kFixed,
         "82 03 12 D6 44"},
        {"struct rounded to the declared scale", SQL_C_NUMERIC, SQL_DECIMAL, 10, 1, numeric(2, 0, 12345), kFixed,
         "82 02 FB 2D"},
        {"struct with all sixteen bytes", SQL_C_NUMERIC, SQL_DECIMAL, 18, 0, numeric(0, 1, 0, 1), kFixed, "22003"},
    });
}

// INTEGER writes tag 83, SMALLINT and TINYINT 84, and BIGINT shares 82 with DECIMAL. A positive
// value whose top bit is set gets a leading zero byte to stay positive: 40000 is 9C 40 and goes
// out as 00 9C 40.
TEST_F(Encode, NumbersToIntegers)
{
    // Fractions are cut off here, not rounded as for DECIMAL: -2.5 gives -2 (FE) and 123.45 gives
    // 123 (7B). The range is judged after the cut, so 32767.9 still fits a SMALLINT. TINYINT is
    // signed, so 200 is out of range from either C type. SQL_C_DEFAULT with INTEGER reads a
    // four-byte signed integer.
    run({
        {"struct to INTEGER", SQL_C_NUMERIC, SQL_INTEGER, 10, 0, numeric(2, 1, 12345), kFixed, "83 01 7B"},
        {"ushort 40000 to SMALLINT", SQL_C_USHORT, SQL_SMALLINT, 5, 0, bytes_of(uint16_t{40000}), kFixed, "22003"},
        {"ushort 40000 to INTEGER", SQL_C_USHORT, SQL_INTEGER, 10, 0, bytes_of(uint16_t{40000}), kFixed,
         "83 03 00 9C 40"},
        {"ulong 3e9 to INTEGER", SQL_C_ULONG, SQL_INTEGER, 10, 0, bytes_of(uint32_t{3000000000u}), kFixed,
         "22003"},
        {"ulong 3e9 to BIGINT", SQL_C_ULONG, SQL_BIGINT, 19, 0, bytes_of(uint32_t{3000000000u}), kFixed,
         "82 05 00 B2 D0 5E 00"},
        {"ubigint max to BIGINT", SQL_C_UBIGINT, SQL_BIGINT, 19, 0, bytes_of(UINT64_MAX), kFixed, "22003"},
        {"sbigint to INTEGER", SQL_C_SBIGINT, SQL_INTEGER, 10, 0, bytes_of(int64_t{1} << 40), kFixed, "22003"},
        {"double 1e10 to INTEGER", SQL_C_DOUBLE, SQL_INTEGER, 10, 0, bytes_of(1e10), kFixed, "22003"},
        {"double 1e10 to BIGINT", SQL_C_DOUBLE, SQL_BIGINT, 19, 0, bytes_of(1e10), kFixed,
         "82 05 02 54 0B E4 00"},
        {"double -2.5 to INTEGER", SQL_C_DOUBLE, SQL_INTEGER, 10, 0, bytes_of(-2.5), kFixed, "83 01 FE"},
        {"double 9.3e18 to BIGINT", SQL_C_DOUBLE, SQL_BIGINT, 19, 0, bytes_of(9.3e18), kFixed, "22003"},
        {"sbigint max to BIGINT", SQL_C_SBIGINT, SQL_BIGINT, 19, 0, bytes_of(INT64_MAX), kFixed,
         "82 08 7F FF FF FF FF FF FF FF"},
        {"utinyint 200 to TINYINT", SQL_C_UTINYINT, SQL_TINYINT, 3, 0, bytes_of(uint8_t{200}), kFixed, "22003"},
        {"short 200 to TINYINT", SQL_C_SHORT, SQL_TINYINT, 3, 0, bytes_of(int16_t{200}), kFixed, "22003"},
        {"stinyint -100 unchecked", SQL_C_STINYINT, SQL_TINYINT, 3, 0, bytes_of(int8_t{-100}), kFixed, "84 01 9C"},
        {"32767.9 is a SMALLINT", SQL_C_DOUBLE, SQL_SMALLINT, 5, 0, bytes_of(32767.9), kFixed, "84 02 7F FF"},
        {"-32768.9 is a SMALLINT", SQL_C_DOUBLE, SQL_SMALLINT, 5, 0, bytes_of(-32768.9), kFixed, "84 02 80 00"},
        {"slong 40000 to SMALLINT", SQL_C_SLONG, SQL_SMALLINT, 5, 0, bytes_of(int32_t{40000}), kFixed, "22003"},
        {"struct to BIGINT at its scale", SQL_C_NUMERIC, SQL_BIGINT, 19, 0, numeric(2, 0, 12345), kFixed,
         "82 01 85"},
        {"default for INTEGER", SQL_C_DEFAULT, SQL_INTEGER, 10, 0, bytes_of(int32_t{-2}), kFixed, "83 01 FE"},
        {"binary short of an INTEGER", SQL_C_BINARY, SQL_INTEGER, 10, 0, Bytes{1, 2}, 2, "22018"},
    });
}

// Floating elements have tags 85 for FLOAT, 86 for REAL and 87 for DOUBLE. All three carry an
// eight-byte double, lowest byte first, unlike the integer elements. REAL still has the range of a
// float: 1e39 is above its maximum of about 3.4e38 and gives 22003.
TEST_F(Encode, NumbersToTextAndFloating)
{
    // A struct turned into text keeps its own scale and ignores the bound digits of 0. The sign
    // counts towards the width, so -123 needs four characters and fails for CHAR(3) with 22001. %G
    // keeps six significant digits, which turns 12345678 into 1.23457E+07.
    run({
        {"struct text at its own scale", SQL_C_NUMERIC, SQL_CHAR, 20, 0, numeric(2, 1, 12345), kFixed,
         tagged_text("123.45")},
        {"negative struct text", SQL_C_NUMERIC, SQL_CHAR, 20, 0, numeric(3, 0, 5), kFixed, tagged_text("-0.005")},
        {"struct text with sixteen bytes", SQL_C_NUMERIC, SQL_CHAR, 40, 0, numeric(0, 1, 0, 1), kFixed,
         tagged_text("18446744073709551616")},
        {"ushort 40000 to CHAR", SQL_C_USHORT, SQL_CHAR, 10, 0, bytes_of(uint16_t{40000}), kFixed,
         tagged_text("40000")},
        {"ulong to CHAR", SQL_C_ULONG, SQL_VARCHAR, 10, 0, bytes_of(uint32_t{3000000000u}), kFixed,
         tagged_text("3000000000")},
        {"ubigint to CHAR", SQL_C_UBIGINT, SQL_CHAR, 30, 0, bytes_of(UINT64_MAX), kFixed,
         tagged_text("18446744073709551615")},
        {"bit 200 unchecked", SQL_C_BIT, SQL_CHAR, 1, 0, bytes_of(uint8_t{200}), kFixed, tagged_text("200")},
        {"slong -123 to CHAR(3)", SQL_C_SLONG, SQL_CHAR, 3, 0, bytes_of(int32_t{-123}), kFixed, "22001"},
        {"double as %G", SQL_C_DOUBLE, SQL_CHAR, 20, 0, bytes_of(12345678.0), kFixed, tagged_text("1.23457E+07")},
        {"double to DOUBLE", SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, bytes_of(1.5), kFixed,
         "87 08 00 00 00 00 00 00 F8 3F"},
        {"double to FLOAT", SQL_C_DOUBLE, SQL_FLOAT, 15, 0, bytes_of(1.5), kFixed, "85 08 00 00 00 00 00 00 F8 3F"},
        {"slong to REAL", SQL_C_SLONG, SQL_REAL, 7, 0, bytes_of(int32_t{2}), kFixed,
         "86 08 00 00 00 00 00 00 00 40"},
        {"double beyond REAL", SQL_C_DOUBLE, SQL_REAL, 7, 0, bytes_of(1e39), kFixed, "22003"},
    });
}

// Decimal text is cut at the declared scale, not rounded as a double is: 12.345 at scale 2 becomes
// 1234 (04 D2), not 1235. A leading blank is accepted there, and an empty text counts as 0.
TEST_F(Encode, TextsToNumbers)
{
    // The SQLSTATE depends on the target. A number too large for SMALLINT, INTEGER or BIGINT gives
    // 22001, while DECIMAL and REAL give 22003. Malformed text gives 22018, and for SMALLINT that
    // includes a trailing blank. With an explicit length the rest is never parsed: two bytes of
    // "42xyz" are 42 (2A).
    run({
        {"12.345 at scale 2", SQL_C_CHAR, SQL_DECIMAL, 10, 2, text("12.345"), SQL_NTS, "82 02 04 D2"},
        {" -7 at scale 2", SQL_C_CHAR, SQL_DECIMAL, 10, 2, text(" -7"), SQL_NTS, "82 02 FD 44"},
        {"1e5 is no decimal", SQL_C_CHAR, SQL_DECIMAL, 10, 2, text("1e5"), SQL_NTS, "22018"},
        {"empty decimal text", SQL_C_CHAR, SQL_DECIMAL, 10, 2, text(""), SQL_NTS, "82 01 00"},
        {"1.23abc is no decimal", SQL_C_CHAR, SQL_DECIMAL, 10, 2, text("1.23abc"), SQL_NTS, "22018"},
        {"decimal mantissa beyond 64 bits", SQL_C_CHAR, SQL_DECIMAL, 18, 2, text("999999999999999999999"),
         SQL_NTS, "22003"},
        {"length stops the text", SQL_C_CHAR, SQL_NUMERIC, 10, 0, text("42xyz"), 2, "81 01 2A"},
        {"123 and a blank for SMALLINT", SQL_C_CHAR, SQL_SMALLINT, 5, 0, text("123 "), SQL_NTS, "22018"},
        {"40000 for SMALLINT", SQL_C_CHAR, SQL_SMALLINT, 5, 0, text("40000"), SQL_NTS, "22001"},
        {"-5 for SMALLINT", SQL_C_CHAR, SQL_SMALLINT, 5, 0, text("-5"), SQL_NTS, "84 01 FB"},
        {"eleven nines for INTEGER", SQL_C_CHAR, SQL_INTEGER, 10, 0, text("99999999999"), SQL_NTS, "22001"},
        {"12abc for INTEGER", SQL_C_CHAR, SQL_INTEGER, 10, 0, text("12abc"), SQL_NTS, "22018"},
        {"12abc for BIGINT", SQL_C_CHAR, SQL_BIGINT, 19, 0, text("12abc"), SQL_NTS, "22018"},
        {"20 digits for BIGINT", SQL_C_CHAR, SQL_BIGINT, 19, 0, text("99999999999999999999"), SQL_NTS, "22001"},
        {"BIGINT text", SQL_C_CHAR, SQL_BIGINT, 19, 0, text("10000000000"), SQL_NTS, "82 05 02 54 0B E4 00"},
        {"1e39 for REAL", SQL_C_CHAR, SQL_REAL, 7, 0, text("1e39"), SQL_NTS, "22003"},
        {"1.5 for DOUBLE", SQL_C_CHAR, SQL_DOUBLE, 15, 0, text("1.5"), SQL_NTS, "87 08 00 00 00 00 00 00 F8 3F"},
        {"1.5x for DOUBLE", SQL_C_CHAR, SQL_DOUBLE, 15, 0, text("1.5x"), SQL_NTS, "22018"},
    });
}

// Trailing blanks are left out when a text is measured against the column, but they are still
// sent: 15 bytes pass for VARCHAR(12) because only 12 characters precede the blanks, and the
// element has length 0F.
TEST_F(Encode, TextsAndBytes)
{
    // Character data for a binary column is read as hex, two digits to a byte, so "0a0b0c" is
    // three bytes and too long for VARBINARY(2). Raw bytes with SQL_NTS end at the first zero
    // byte, while an explicit length keeps it: the same buffer gives two bytes or four. For
    // DECIMAL, eight bytes are taken as a host integer: 300 is 01 2C.
    run({
        {"trailing blanks do not count", SQL_C_CHAR, SQL_VARCHAR, 12, 0, text("abcdefghijkl   "), SQL_NTS,
         tagged_text("abcdefghijkl   ")},
        {"thirteen characters for 12", SQL_C_CHAR, SQL_VARCHAR, 12, 0, text("abcdefghijklm"), SQL_NTS, "22001"},
        {"length counts bytes", SQL_C_CHAR, SQL_CHAR, 10, 0, text("abcdef"), 3, tagged_text("abc")},
        {"date text checked", SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, text("2024-02-29"), SQL_NTS,
         tagged_text("2024-02-29")},
        {"bad date text", SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, text("yesterday"), SQL_NTS, "22018"},
        {"interval text unchecked", SQL_C_CHAR, SQL_INTERVAL_DAY_TO_SECOND, 20, 0, text("3 04:05:06"), SQL_NTS,
         tagged_text("3 04:05:06")},
        {"hex 0aFF", SQL_C_CHAR, SQL_BINARY, 2, 0, text("0aFF"), SQL_NTS, "88 02 0A FF"},
        {"odd hex digits", SQL_C_CHAR, SQL_BINARY, 2, 0, text("0aF"), SQL_NTS, "22018"},
        {"no hex digit", SQL_C_CHAR, SQL_BINARY, 2, 0, text("0G"), SQL_NTS, "22018"},
        {"hex longer than BINARY(2)", SQL_C_CHAR, SQL_VARBINARY, 2, 0, text("0a0b0c"), SQL_NTS, "22001"},
        {"bytes up to the NUL", SQL_C_BINARY, SQL_BINARY, 10, 0, Bytes{0x41, 0x42, 0, 0x43}, SQL_NTS,
         "88 02 41 42"},
        {"bytes by length", SQL_C_BINARY, SQL_BINARY, 10, 0, Bytes{0x41, 0x42, 0, 0x43}, 4, "88 04 41 42 00 43"},
        {"bytes longer than the column", SQL_C_BINARY, SQL_BINARY, 3, 0, Bytes{1, 2, 3, 4}, 4, "22001"},
        {"bytes as text", SQL_C_BINARY, SQL_CHAR, 10, 0, text("hi"), 2, tagged_text("hi")},
        {"bytes as decimal mantissa", SQL_C_BINARY, SQL_DECIMAL, 10, 0, bytes_of(int64_t{300}), 8, "82 02 01 2C"},
    });
}

TEST_F(Encode, WideTexts)
{
    // One character outside the basic plane: two UTF-16 units, four bytes here, and also four
    // bytes in UTF-8.
    const char16_t smile[] = u"\U0001F600";
    // Four bytes leave out the literal's own terminator. The padding in encode() supplies the two
    // zero bytes that end a wide text.
    Bytes wide(reinterpret_cast<const unsigned char *>(smile), reinterpret_cast<const unsigned char *>(smile) + 4);
    const char16_t number[] = u"-42";
    Bytes wnum(reinterpret_cast<const unsigned char *>(number), reinterpret_cast<const unsigned char *>(number) + 6);
    const char16_t hexdigits[] = u"0aFF";
    Bytes whex(reinterpret_cast<const unsigned char *>(hexdigits),
               reinterpret_cast<const unsigned char *>(hexdigits) + 8);
    // The limit counts characters, neither UTF-16 units nor UTF-8 bytes, so the pair fits a column
    // of size 1. An explicit length counts bytes: 4 covers both units. Numbers and hex digits
    // follow the same rules as narrow text, and -42 gives D6.
    run({
        {"a surrogate pair is one character", SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, wide, SQL_NTS, "80 04 F0 9F 98 80"},
        {"wide length in bytes", SQL_C_WCHAR, SQL_VARCHAR, 1, 0, wide, 4, "80 04 F0 9F 98 80"},
        {"wide number", SQL_C_WCHAR, SQL_INTEGER, 10, 0, wnum, SQL_NTS, "83 01 D6"},
        {"wide hex", SQL_C_WCHAR, SQL_BINARY, 2, 0, whex, SQL_NTS, "88 02 0A FF"},
    });
}

// Dates and times travel as text elements with tag 80. The year always fills four digits, so year
// 5 becomes 0005 and year 10000 cannot be written: 22007 for a date target, 22008 for a timestamp.
TEST_F(Encode, DatesAndTimes)
{
    SQL_DATE_STRUCT leap{2024, 2, 29};
    SQL_DATE_STRUCT far{10000, 1, 1};
    SQL_DATE_STRUCT early{5, 3, 7};
    SQL_TIME_STRUCT morning{7, 5, 3};
    SQL_TIME_STRUCT hundred{100, 0, 0};
    // The last field counts nanoseconds, so this is half a second. It shows as .5 in CHAR and .500
    // at precision 3. At precision 0 it is dropped and the seconds stay 05 instead of rounding up
    // to 06.
    SQL_TIMESTAMP_STRUCT ts{2024, 1, 2, 3, 4, 5, 500000000};
    SQL_TIMESTAMP_STRUCT whole{2024, 1, 2, 3, 4, 5, 0};
    SQL_TIMESTAMP_STRUCT future{10000, 1, 2, 3, 4, 5, 0};
    // A time sent as a timestamp gets the date 0001-01-01, and a date gets midnight. The column
    // size also shapes a timestamp: 16 characters end after the minutes, while 0 sets no limit.
    run({
        {"date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, bytes_of(leap), kFixed, tagged_text("2024-02-29")},
        {"date as timestamp", SQL_C_TYPE_DATE, SQL_TYPE_TIMESTAMP, 19, 0, bytes_of(leap), kFixed,
         tagged_text("2024-02-29 00:00:00")},
        {"year 5 date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, bytes_of(early), kFixed, tagged_text("0005-03-07")},
        {"year 5 as timestamp", SQL_C_TYPE_DATE, SQL_TYPE_TIMESTAMP, 19, 0, bytes_of(early), kFixed,
         tagged_text("0005-03-07 00:00:00")},
        {"year 10000 date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, bytes_of(far), kFixed, "22007"},
        {"year 10000 as timestamp", SQL_C_TYPE_DATE, SQL_TYPE_TIMESTAMP, 19, 0, bytes_of(far), kFixed, "22008"},
        {"time as timestamp", SQL_C_TYPE_TIME, SQL_TYPE_TIMESTAMP, 19, 0, bytes_of(morning), kFixed,
         tagged_text("0001-01-01 07:05:03")},
        {"time as CHAR(8)", SQL_C_TYPE_TIME, SQL_CHAR, 8, 0, bytes_of(morning), kFixed, tagged_text("07:05:03")},
        {"time as CHAR(7)", SQL_C_TYPE_TIME, SQL_CHAR, 7, 0, bytes_of(morning), kFixed, "22001"},
        {"hour 100", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, bytes_of(hundred), kFixed, "22007"},
        {"timestamp as CHAR", SQL_C_TYPE_TIMESTAMP, SQL_CHAR, 40, 0, bytes_of(ts), kFixed,
         tagged_text("2024-01-02 03:04:05.5")},
        {"whole seconds as CHAR", SQL_C_TYPE_TIMESTAMP, SQL_CHAR, 40, 0, bytes_of(whole), kFixed,
         tagged_text("2024-01-02 03:04:05")},
        {"precision 3", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, bytes_of(ts), kFixed,
         tagged_text("2024-01-02 03:04:05.500")},
        {"precision 0", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, bytes_of(ts), kFixed,
         tagged_text("2024-01-02 03:04:05")},
        {"column size 16", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 16, 0, bytes_of(ts), kFixed,
         tagged_text("2024-01-02 03:04")},
        {"column size 0 declares none", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 0, 0, bytes_of(ts), kFixed,
         tagged_text("2024-01-02 03:04:05")},
        {"year 10000 timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, bytes_of(future), kFixed,
         "22008"},
        {"timestamp as date", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, 10, 0, bytes_of(ts), kFixed,
         tagged_text("2024-01-02")},
        {"timestamp as time", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, 8, 0, bytes_of(ts), kFixed,
         tagged_text("03:04:05")},
        {"default for DATE", SQL_C_DEFAULT, SQL_TYPE_DATE, 10, 0, bytes_of(leap), kFixed,
         tagged_text("2024-02-29")},
    });
}

TEST(EncoderTable, Selection)
{
    // Pins the exact count, so adding or removing an encoder has to change this number too.
    EXPECT_EQ(param_encoder_table_size(), 142);
    // The expected states separate the reasons for a refusal: HY003 for the C type, HY004 for an
    // unknown SQL type, HYC00 for an SQL type that is known but not supported, and 07006 when both
    // types are usable but not with each other.
    struct Pick {
        int16_t c, sql;
        const char *state; // "" when an encoder is found
    } picks[] = {
        {SQL_C_LONG, SQL_INTEGER, ""},
        {SQL_C_SHORT, SQL_TINYINT, ""},
        {SQL_C_CHAR, SQL_WVARCHAR, ""},
        {SQL_C_CHAR, SQL_INTERVAL_DAY_TO_SECOND, ""},
        {SQL_C_SLONG, SQL_BIT, "HYC00"},
        {SQL_C_CHAR, SQL_LONGVARCHAR, "HYC00"},
        {SQL_C_GUID, SQL_CHAR, "HY003"},
        {SQL_C_SLONG, SQL_GUID, "HYC00"},
        {SQL_C_WCHAR, SQL_WLONGVARCHAR, "HYC00"},
        {SQL_C_CHAR, SQL_WLONGVARCHAR, "HYC00"},
        {SQL_C_SLONG, 1234, "HY004"},
        {SQL_C_CHAR, SQL_UNKNOWN_TYPE, "HY004"},
        {SQL_C_SLONG, SQL_TYPE_DATE, "07006"},
        {SQL_C_DEFAULT, SQL_BINARY, "07006"},
        {SQL_C_SLONG, SQL_INTERVAL_DAY_TO_SECOND, "07006"},
    };
    for (const Pick &p : picks) {
        // Five characters of SQLSTATE and the terminating NUL.
        char state[6] = {0};
        ParamEncoder e = choose_param_encoder(p.c, p.sql, state);
        if (*p.state) {
            EXPECT_EQ(e, nullptr) << p.c << "/" << p.sql;
            EXPECT_STREQ(state, p.state) << p.c << "/" << p.sql;
        } else {
            EXPECT_NE(e, nullptr) << p.c << "/" << p.sql;
        }
    }
    // The caller may pass no state buffer. SQL_C_LONG is the older name for the signed type and
    // must lead to the same encoder as SQL_C_SLONG.
    EXPECT_EQ(choose_param_encoder(SQL_C_LONG, SQL_INTEGER, nullptr), choose_param_encoder(SQL_C_SLONG, SQL_INTEGER, nullptr));
}

TEST(ParamTypes, DefaultsAndSizes)
{
    drvtest::config();
    // A type without a default C type comes back unchanged.
    EXPECT_EQ(CDefaultType(SQL_LONGVARCHAR), SQL_LONGVARCHAR);
    EXPECT_EQ(CDefaultType(SQL_TINYINT), SQL_C_STINYINT);
    // -1 marks a type whose size depends on the value.
    EXPECT_EQ(CTypeSize(SQL_C_CHAR), -1);
    // Precision, scale and sign take one byte each, and the value takes sixteen.
    EXPECT_EQ(CTypeSize(SQL_C_NUMERIC), 19);
    // Six two-byte fields and a four-byte fraction.
    EXPECT_EQ(CTypeSize(SQL_C_TYPE_TIMESTAMP), 16);
    // The four-byte kind, the two-byte sign with two bytes of padding, and five four-byte fields
    // for day to fraction.
    EXPECT_EQ(CTypeSize(SQL_C_INTERVAL_DAY), 28);
}

TEST_F(Encode, BindingRules)
{
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    // Returns "ok" or the SQLSTATE, so that each rule below fits on one line. All binds share the
    // same value and indicator, since nothing is encoded here.
    auto bind = [&](SQLUSMALLINT n, SQLSMALLINT c, SQLSMALLINT sql, SQLULEN size, SQLSMALLINT digits) {
        SQLRETURN rc = SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, c, sql, size, digits, &v, 0, &ind);
        return rc == SQL_SUCCESS ? std::string("ok") : state();
    };
    // Binding out of order must still leave the records sorted by parameter number, which the walk
    // along the list checks.
    for (SQLUSMALLINT n : {3, 1, 2})
        EXPECT_EQ(bind(n, SQL_C_SLONG, SQL_INTEGER, 10, 0), "ok");
    std::vector<int> order;
    for (DescItem *i = stmt()->apd->records; i; i = i->next)
        order.push_back(i->record_number);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(bind(5, SQL_C_SLONG, SQL_INTEGER, 10, 0), "ok");
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLNumParams(stmt_, &count), SQL_SUCCESS);
    // The count is the highest number bound, not the number of bindings: parameter 4 is still
    // missing at this point.
    EXPECT_EQ(count, 5);
    // Parameter numbers end at 1023; the bind of 1023 further down succeeds.
    EXPECT_EQ(bind(1024, SQL_C_SLONG, SQL_INTEGER, 10, 0), "HY009");
    // The same size of 32001 is too much for CHAR but accepted for VARCHAR.
    EXPECT_EQ(bind(1, SQL_C_CHAR, SQL_CHAR, 32001, 0), "HY104");
    EXPECT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, 32001, 0), "ok");
    EXPECT_EQ(bind(1, SQL_C_CHAR, SQL_NUMERIC, 10, 19), "HY104");
    EXPECT_EQ(bind(1, SQL_C_SLONG, SQL_BIT, 1, 0), "HYC00");
    EXPECT_EQ(SQLBindParameter(stmt_, 1, 7, SQL_C_SLONG, SQL_INTEGER, 10, 0, &v, 0, &ind), SQL_ERROR);
    EXPECT_EQ(state(), "HY105");
    EXPECT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 10, 0, &v, -5, &ind), SQL_ERROR);
    EXPECT_EQ(state(), "HY090");
    EXPECT_EQ(bind(2, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 40, 3), "ok");
    DescItem *ts = find_desc_item(stmt()->ipd, 2);
    ASSERT_NE(ts, nullptr);
    // The size of 40 is not kept. It is worked out from the digits: 19 characters up to the
    // seconds, the decimal point and 3 digits make 23.
    EXPECT_EQ(ts->length, 23u);
    EXPECT_EQ(ts->precision, 3);
    dbc()->strict_timestamp_scale_checking = 1;
    EXPECT_EQ(bind(2, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 40, 7), "HY104");
    dbc()->server_supports_binary = 0;
    EXPECT_EQ(bind(3, SQL_C_BINARY, SQL_BINARY, 4, 0), "HYC00");

    EXPECT_EQ(bind(1023, SQL_C_SLONG, SQL_INTEGER, 10, 0), "ok");
    // the description declares the length the application gave
    EXPECT_EQ(bind(4, SQL_C_CHAR, SQL_VARCHAR, 77, 0), "ok");
    EXPECT_EQ(find_desc_item(stmt()->ipd, 4)->octet_length, 77);
}

TEST_F(Encode, RowsOfArrays)
{
    // column-wise: row 2 lies two elements after the first
    SQLINTEGER values[3] = {7, 8, 9};
    SQLLEN lengths[3] = {0, 0, 0};
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, values, 0, lengths),
              SQL_SUCCESS);
    DescItem *apd = stmt()->apd->records;
    stmt()->ipd->count = 1;
    ParamStmtScope scope(stmt());
    // Row 2 with a bind type of 0 steps by the size of the C type, 2 * 4 bytes, and reaches the 9.
    apd->parameter_encoder(dbc(), session_.get(), apd, 2, 0);
    EXPECT_EQ(session_.output(), "83 01 09");
    session_.clear_output();

    // row-wise with a bind offset: rows of 24 bytes, the first at +16
    struct Row {
        SQLLEN length;
        char text[16];
    };
    // The row size enters both the offset and the bind type, so padding would change the
    // arithmetic of this test.
    static_assert(sizeof(Row) == 24);
    Row rows[5] = {};
    snprintf(rows[4].text, sizeof rows[4].text, "row four");
    // Shorter than the text on purpose: only "row" comes out if the length is found in the same
    // row as the text.
    rows[4].length = 3;
    // The offset adds 48 bytes and row 2 adds 2 * 24, so the encoder lands at byte 96, which is
    // rows[4].
    SQLLEN offset = 2 * sizeof(Row);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 16, 0, rows[0].text, 16,
                               &rows[0].length),
              SQL_SUCCESS);
    // A bind type other than 0 selects row-wise binding: value and length pointers both advance by
    // this many bytes per row.
    stmt()->apd->bind_type = sizeof(Row);
    stmt()->apd->bind_offset_ptr = &offset;
    // The reset dropped the earlier binding, so the record has to be fetched again.
    apd = stmt()->apd->records;
    stmt()->ipd->count = 1;
    apd->parameter_encoder(dbc(), session_.get(), apd, 2, 0);
    EXPECT_EQ(session_.output(), tagged_text("row"));
    session_.clear_output();
    // The offset is a local variable, so the descriptor must not keep its address after the test
    // returns.
    stmt()->apd->bind_type = 0;
    stmt()->apd->bind_offset_ptr = nullptr;
}

TEST_F(Encode, DataAtExecutionPieces)
{
    char token[4];
    // There are two ways to announce data at execution: this macro yields -100 for length 0, and
    // SQL_DATA_AT_EXEC is -2. Both must be recognised.
    SQLLEN ind = SQL_LEN_DATA_AT_EXEC(0);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, token, 0, &ind),
              SQL_SUCCESS);
    stmt()->ipd->count = 1;
    EXPECT_EQ(param_waits_for_data(stmt()), 1);
    ind = SQL_DATA_AT_EXEC;
    EXPECT_EQ(param_waits_for_data(stmt()), 1);
    // No parameter is waiting for a piece yet, so the call is out of sequence.
    EXPECT_EQ(SQLPutData(stmt_, const_cast<char *>("ab"), 2), SQL_ERROR);
    EXPECT_EQ(state(), "HY010");
    // Selects parameter 1 by hand in both descriptors, the step that SQLParamData performs in a
    // normal ODBC sequence.
    stmt()->apd->pending_record = stmt()->apd->records;
    stmt()->ipd->pending_record = stmt()->ipd->records;
    EXPECT_EQ(SQLPutData(stmt_, const_cast<char *>("ab"), 2), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt_, const_cast<char *>(""), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt_, const_cast<char *>("cd"), SQL_NTS), SQL_SUCCESS);
    // NULL cannot follow pieces already collected. The refusal leaves the earlier ones intact, as
    // the length of 4 shows.
    EXPECT_EQ(SQLPutData(stmt_, nullptr, SQL_NULL_DATA), SQL_ERROR);
    // The indicator now holds the collected length, 2 + 0 + 2, so the parameter no longer counts
    // as waiting.
    EXPECT_EQ(ind, 4);
    EXPECT_EQ(param_waits_for_data(stmt()), 0);
    DescItem *apd = stmt()->apd->records;
    {
        ParamStmtScope scope(stmt());
        apd->parameter_encoder(dbc(), session_.get(), apd, 0, 0);
    }
    EXPECT_EQ(session_.output(), tagged_text("abcd"));
    session_.clear_output();
    release_put_data(stmt(), 1);
    // While pieces are held, the record points at the collected data. The release puts back the
    // application's pointer and indicator, so the next execution asks for the data again.
    EXPECT_EQ(apd->data_ptr, token);
    EXPECT_EQ(ind, SQL_DATA_AT_EXEC);

    // a later piece for a number
    SQLINTEGER number = 0;
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    ind = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &number, 0, &ind),
              SQL_SUCCESS);
    stmt()->ipd->count = 1;
    stmt()->apd->pending_record = stmt()->apd->records;
    stmt()->ipd->pending_record = stmt()->ipd->records;
    SQLINTEGER piece = 12;
    // For a type of fixed size the length argument of 0 is ignored, and the indicator becomes 4,
    // the size of the C type.
    EXPECT_EQ(SQLPutData(stmt_, &piece, 0), SQL_SUCCESS);
    EXPECT_EQ(ind, 4);
    // Only character and binary data may arrive in several pieces, so a second one for an integer
    // gives HY019.
    EXPECT_EQ(SQLPutData(stmt_, &piece, 4), SQL_ERROR);
    EXPECT_EQ(state(), "HY019");
    release_put_data(stmt(), 0);
}

} // namespace

namespace {

TEST_F(Encode, TranslatedTextGrowsAndTheApplicationTextStays)
{
    // Shift-JIS "a", half-width katakana, hiragana: EUC-JP needs one byte more
    char text[] = "a\xB1\x82\xA0";
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, 0, &nts),
              SQL_SUCCESS);
    stmt()->ipd->count = 1;
    // Set only around the encoder call, so the bind itself runs without translation.
    dbc()->translate_option = 1;
    DescItem *apd = stmt()->apd->records;
    {
        ParamStmtScope scope(stmt());
        apd->parameter_encoder(dbc(), session_.get(), apd, 0, 0);
    }
    dbc()->translate_option = 0;
    // The length byte counts the translated text: 61 stays, B1 becomes 8E B1, and 82 A0 becomes A4
    // A2, which is five bytes from four.
    EXPECT_EQ(session_.output(), "80 05 61 8E B1 A4 A2");
    // The result with its NUL needs six bytes and this array has five, so translating in place
    // would overrun the application's buffer as well as change it.
    EXPECT_STREQ(text, "a\xB1\x82\xA0");
    session_.clear_output();
}

} // namespace

namespace {

TEST_F(Encode, AValueWithoutABufferIsRefused)
{
    // A length that is not SQL_NULL_DATA promises a value, which the null data pointer cannot
    // supply.
    SQLLEN four = 4;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, nullptr, 0, &four),
              SQL_SUCCESS);
    stmt()->ipd->count = 1;
    // The bind succeeds, because the indicator may still change before execution; the missing
    // buffer is reported only when the parameters are checked.
    EXPECT_EQ(CheckParams(stmt()), SQL_ERROR);
    EXPECT_EQ(state(), "HY009");
    four = SQL_NULL_DATA; // a NULL needs no buffer
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, nullptr, 0, &four),
              SQL_SUCCESS);
    EXPECT_EQ(CheckParams(stmt()), SQL_SUCCESS);
}

} // namespace
