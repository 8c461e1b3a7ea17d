// The field conversions: which pairs of field and column types convert, and
// each rule both ways with a value that passes and one that fails.
#include "libs/ie/fieldconv.h"

#include "libs/ie/iecharsets.h"
#include "libs/ie/utility_dates.h"

#include "conv_test_util.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace ietest;

// These two codes fill the last two columns of kColumns, and each row of the selection table
// refuses them. They keep a refused pair present even for the character fields, which take the
// other sixteen columns. SelectionMessageTexts uses the first one again to provoke the character
// field refusal.
constexpr int16_t T_LONGVARBINARY = -4;
constexpr int16_t T_TYPE_DATE = 91;

// Gives the byte width that the numeric tests pass as FieldLen. The default branch serves
// FIELD_INT8 and FIELD_FLOAT8, so a character, packed or digit field would also get 8 here; those
// tests state their lengths themselves.
int field_size(uint8_t type)
{
    switch (type) {
    case FIELD_INT1:
        return 1;
    case FIELD_INT2:
        return 2;
    case FIELD_INT4:
    case FIELD_FLOAT4:
        return 4;
    default:
        return 8;
    }
}

// DECIMAL and NUMERIC share one storage rule in put_col and get_col: up to 9 digits of precision
// they are read as a 4-byte integer, above that as an 8-byte one. Testing both types in one place
// keeps the two helpers alike.
bool is_decimal(int16_t type) { return type == T_DECIMAL || type == T_NUMERIC; }

// Numbers in and out of the buffers by the field's or the column's type;
// long double holds every 64-bit integer exactly.
void put_field(TestDef &def, uint8_t type, long double v)
{
    // The value must fit the field type it is cast to, because a floating value outside an integer
    // type's range has no defined conversion. That is why the tables put 200 in an INT2 field when
    // they want a value too large for TINYINT. FIELD_FLOAT8 takes the default branch.
    switch (type) {
    case FIELD_INT1:
        def.set_field<int8_t>(static_cast<int8_t>(v));
        break;
    case FIELD_INT2:
        def.set_field<int16_t>(static_cast<int16_t>(v));
        break;
    case FIELD_INT4:
        def.set_field<int32_t>(static_cast<int32_t>(v));
        break;
    case FIELD_INT8:
        def.set_field<int64_t>(static_cast<int64_t>(v));
        break;
    case FIELD_FLOAT4:
        def.set_field<float>(static_cast<float>(v));
        break;
    default:
        def.set_field<double>(static_cast<double>(v));
        break;
    }
}

long double get_field(const TestDef &def, uint8_t type)
{
    // The result widens to long double without rounding, so a float field comes back as the
    // nearest float and not as the decimal text in a table. An expected 123.45 in a FLOAT4 field
    // is therefore written as 123.45f and then cast.
    switch (type) {
    case FIELD_INT1:
        return def.field_as<int8_t>();
    case FIELD_INT2:
        return def.field_as<int16_t>();
    case FIELD_INT4:
        return def.field_as<int32_t>();
    case FIELD_INT8:
        return def.field_as<int64_t>();
    case FIELD_FLOAT4:
        return def.field_as<float>();
    default:
        return def.field_as<double>();
    }
}

void put_col(TestDef &def, long double v)
{
    // The order of these tests matters. A decimal with at most 9 digits must be caught by the
    // 4-byte branch before the later test sends the remaining decimals to 8 bytes: DECIMAL(5,2)
    // stores 12345 as int32, DECIMAL(12,2) as int64. Dates go in as 4-byte day numbers, times as
    // floats, and timestamps, FLOAT and DOUBLE share the last branch. The value is the raw stored
    // number, so a decimal is given already scaled.
    int16_t t = def->ColType;
    if (t == T_TINYINT)
        def.set_col<int8_t>(static_cast<int8_t>(v));
    else if (t == T_SMALLINT)
        def.set_col<int16_t>(static_cast<int16_t>(v));
    else if (t == T_INTEGER || t == T_DATE || (is_decimal(t) && def->ColPrec <= 9))
        def.set_col<int32_t>(static_cast<int32_t>(v));
    else if (t == T_BIGINT || is_decimal(t))
        def.set_col<int64_t>(static_cast<int64_t>(v));
    else if (t == T_REAL || t == T_TIME || t == T_TIME_TZ)
        def.set_col<float>(static_cast<float>(v));
    else
        def.set_col<double>(static_cast<double>(v));
}

long double get_col(const TestDef &def)
{
    // This chain has to choose the same width as put_col for each column type and precision. If
    // one changes without the other, a round trip reads too few bytes or takes in neighbouring
    // ones.
    int16_t t = def.d.ColType;
    if (t == T_TINYINT)
        return def.col_as<int8_t>();
    if (t == T_SMALLINT)
        return def.col_as<int16_t>();
    if (t == T_INTEGER || t == T_DATE || (is_decimal(t) && def.d.ColPrec <= 9))
        return def.col_as<int32_t>();
    // Decimals reach this test with more than 9 digits of precision, since the line above has
    // already returned the shorter ones.
    if (t == T_BIGINT || is_decimal(t))
        return def.col_as<int64_t>();
    if (t == T_REAL || t == T_TIME || t == T_TIME_TZ)
        return def.col_as<float>();
    return def.col_as<double>();
}

// Runs the library's own DateToDayNumber on a scratch DATE definition and reads back the 4-byte
// result. The tables can then name a calendar date instead of a day count, and each conversion is
// compared with that routine. The call's result is not looked at, so callers pass a real calendar
// date.
long double day_number(int16_t y, int16_t m, int16_t d)
{
    TestDef def(T_DATE);
    DateParts p = {y, m, d};
    DateToDayNumber(nullptr, def.get(), &p);
    return def.col_as<int32_t>();
}

float time_value(int16_t h, int16_t m, int16_t s, float fraction = 0)
{
    TestDef def(T_TIME);
    TimeParts p = {h, m, s, fraction};
    TimeToDayFraction(nullptr, def.get(), &p);
    return def.col_as<float>();
}

// The timestamp counterpart of time_value, read as a double because that is the width get_col uses
// for both timestamp types. Reading it as a float would lose low bits and break the exact
// comparisons.
double timestamp_value(int16_t y, int16_t mo, int16_t d, int16_t h, int16_t mi, int16_t s, float fraction = 0)
{
    TestDef def(T_TIMESTAMP);
    TimestampParts p = {y, mo, d, h, mi, s, fraction};
    TimestampToValue(nullptr, def.get(), &p);
    return def.col_as<double>();
}

// Gives each test a handle h from ConvFixture together with a record layout that the import and
// the export side of the handle both point to. Import tests use the handle as SetUp leaves it;
// export tests call use_kind first. After that a test fills a TestDef, calls select and runs
// ToColumn or ToField through the pointers that selection stored.
class FieldConv : public ConvFixture {
protected:
    // The base class has to run first, because attach_layout writes through h.
    void SetUp() override
    {
        ConvFixture::SetUp();
        attach_layout();
    }

    // Replaces the handle in the middle of a test. TearDown of the base runs while h still names
    // the old handle, and the layout is attached again because make_handle is given nothing but
    // the kind. Settings made on the old handle do not carry over, so options must be set after
    // this call, and messages wanted from the old handle must be read before it.
    void use_kind(int16_t k)
    {
        ConvFixture::TearDown();
        h = make_handle(k);
        attach_layout();
    }

    // Clears the layout and gives its address to both sides of the handle. Because they share one
    // object, a format string that a test stores in layout.formats is seen by ToColumn and ToField
    // alike.
    void attach_layout()
    {
        layout = {};
        h->conv.layout = &layout;
        h->exp.layout = &layout;
    }

    // Sets all four import options on each call, so an argument left out returns to its default.
    // TextToNumericColumns relies on this: import_options(true) turns implied decimals on and also
    // ends the strict mode that was set before it. The export side keeps its own ImpliedDp in
    // h->exp.settings, which this helper does not touch.
    void import_options(bool implied, bool strict = false, int16_t century = 0, bool truncate = false)
    {
        h->conv.settings.ImpliedDp = implied;
        h->conv.settings.StrictDecimals = strict;
        h->conv.settings.Century = century;
        h->conv.settings.Truncate = truncate;
    }

    // A definition with its routines chosen.
    void select(TestDef &def, uint8_t field_type, int16_t field_len = 0)
    {
        // Type and length must be in place before SelectConversions runs, since it chooses the
        // routines from them and from the column type and also checks the width. One successful
        // call fills both pointers whatever the handle's kind, which lets PackedDatesAndTimes
        // export a value and read it back with the same definition.
        def->FieldType = field_type;
        def->FieldLen = field_len;
        ASSERT_EQ(SelectConversions(h, def.get()), 0) << int(field_type) << " " << def->ColType;
        ASSERT_NE(def->ToColumn, nullptr);
        ASSERT_NE(def->ToField, nullptr);
    }

    // The handle keeps the address of this member, so it has to stay with the fixture for as long
    // as the handle is used. Tests that store format strings here clear them again before they go
    // on to the default forms or finish.
    RecordLayout layout{};
};

// ---- selection ---------------------------------------------------------------------------------------

struct Column {
    int16_t type, prec, scale;
};

// In the order of the patterns below.
const Column kColumns[] = {
    {T_CHAR, 10, 0},     {T_VARCHAR, 10, 0},   {T_TINYINT, 3, 0},    {T_SMALLINT, 5, 0},     {T_INTEGER, 10, 0},
    {T_BIGINT, 19, 0},   {T_DECIMAL, 9, 2},    {T_NUMERIC, 18, 2},   {T_REAL, 7, 0},         {T_FLOAT, 15, 0},
    {T_DOUBLE, 15, 0},   {T_DATE, 10, 0},      {T_TIME, 8, 0},       {T_TIMESTAMP, 19, 0},   {T_TIME_TZ, 8, 0},
    {T_TIMESTAMP_TZ, 19, 0}, {T_LONGVARBINARY, 10, 0}, {T_TYPE_DATE, 10, 0},
};

// Tries 18 field types against 18 column types on an import and an export handle, 648 selections
// in total. One table serves both kinds, so it also states that the accepted pairs do not depend
// on direction. A new field or column type needs a row here, or an entry in kColumns plus a mark
// in each row.
TEST_F(FieldConv, SelectionWalksEveryPair)
{
    struct Row {
        uint8_t field_type;
        // The position of a mark, not counting blanks, is the index into kColumns. The blanks are
        // there to line the marks up under the header.
        const char *accepted; // one mark per column: x accepted
        // The message that each refused pair of the row must give. It depends on the field type
        // and not on the column: the four digit date types share 289, the two digit time types
        // share 290, and a type number the library does not know gives 907.
        int refusal;
    } const rows[] = {
        //                 CH VC TI SM IN BI D9 D8 RE FL DO DA TI TS T5 S6 LB TD
        {FIELD_CHAR,      "x  x  x  x  x  x  x  x  x  x  x  x  x  x  x  x  .  .", 280},
        {FIELD_VARCHAR,   "x  x  x  x  x  x  x  x  x  x  x  x  x  x  x  x  .  .", 280},
        {FIELD_NCHAR,     "x  x  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .", 291},
        {FIELD_INT1,      ".  .  x  x  x  x  x  x  x  x  x  .  .  .  .  .  .  .", 281},
        {FIELD_INT2,      ".  .  x  x  x  x  x  x  x  x  x  .  .  .  .  .  .  .", 282},
        {FIELD_INT4,      ".  .  x  x  x  x  x  x  x  x  x  x  x  .  x  .  .  .", 283},
        {FIELD_INT8,      ".  .  x  x  x  x  x  x  x  x  x  .  .  .  .  .  .  .", 284},
        {FIELD_FLOAT4,    ".  .  x  x  x  x  x  x  x  x  x  .  .  .  .  .  .  .", 285},
        {FIELD_FLOAT8,    ".  .  x  x  x  x  x  x  x  x  x  .  .  .  .  .  .  .", 286},
        {FIELD_PACKED,    ".  .  x  x  x  x  x  x  .  .  .  x  x  .  x  .  .  .", 287},
        {FIELD_YYMMDD,    ".  .  .  .  .  .  .  .  .  .  .  x  .  .  .  .  .  .", 289},
        {FIELD_YYYYMMDD,  ".  .  .  .  .  .  .  .  .  .  .  x  .  .  .  .  .  .", 289},
        {FIELD_DDMMYY,    ".  .  .  .  .  .  .  .  .  .  .  x  .  .  .  .  .  .", 289},
        {FIELD_DDMMYYYY,  ".  .  .  .  .  .  .  .  .  .  .  x  .  .  .  .  .  .", 289},
        {FIELD_HHMMSS,    ".  .  .  .  .  .  .  .  .  .  .  .  x  .  x  .  .  .", 290},
        {FIELD_HHMM,      ".  .  .  .  .  .  .  .  .  .  .  .  x  .  x  .  .  .", 290},
        {10,              ".  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .", 907},
        {0,               ".  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .", 907},
    };
    for (int16_t kind : {OP_IMP_CONV, OP_EXP_UNLOAD_CONV}) {
        use_kind(kind);
        for (const Row &row : rows) {
            // Strips the blanks, so that "x  x  ." becomes "xx." and marks[i] belongs to
            // kColumns[i].
            std::string marks;
            for (const char *p = row.accepted; *p; ++p)
                if (*p != ' ')
                    marks.push_back(*p);
            // A row with a mark too few would make the loop below read past the end, and one too
            // many would shift the later columns against their marks. This is an ASSERT so that
            // the test stops before either can happen.
            ASSERT_EQ(marks.size(), std::size(kColumns));
            for (size_t i = 0; i < std::size(kColumns); ++i) {
                // A new definition for each pair, so that a routine chosen for an earlier pair
                // cannot pass for the result of this one.
                TestDef def(kColumns[i].type, kColumns[i].prec, kColumns[i].scale);
                def->FieldType = row.field_type;
                // The widest need in the table is a packed BIGINT on export: 19 digits and a sign
                // make 20 half bytes, which fill exactly 10 bytes.
                def->FieldLen = 10; // wide enough for every width check
                int16_t status = SelectConversions(h, def.get());
                std::string label = "field type " + std::to_string(row.field_type) + ", column type " +
                                    std::to_string(kColumns[i].type) + ", kind " + std::to_string(kind);
                if (marks[i] == 'x') {
                    EXPECT_EQ(status, 0) << label;
                    EXPECT_NE(def->ToColumn, nullptr) << label;
                    EXPECT_NE(def->ToField, nullptr) << label;
                    EXPECT_EQ(one_number(), 0) << label;
                } else {
                    // A refused pair is an error, unlike a value that fails in ToColumn or
                    // ToField, which gives a warning. Both routine pointers must stay null, so a
                    // definition is never left with a routine for one direction.
                    EXPECT_EQ(status, IMPEXP_ERROR) << label;
                    EXPECT_EQ(def->ToColumn, nullptr) << label;
                    EXPECT_EQ(def->ToField, nullptr) << label;
                    EXPECT_EQ(one_number(), row.refusal) << label;
                }
            }
        }
    }
}

// A packed field of n bytes holds 2n-1 digits, because the last half byte is the sign. DECIMAL(4)
// therefore needs 3 bytes, as 2 bytes hold three digits; INTEGER with 10 digits needs 6 and BIGINT
// with 19 needs 10. On import a 3-byte field goes with an INTEGER column without complaint,
// because there the value itself is checked during conversion.
TEST_F(FieldConv, SelectionWidthChecks)
{
    struct Case {
        int16_t kind;
        uint8_t field_type;
        int16_t field_len;
        int16_t col_type, prec;
        // Zero means that the selection passes without a message.
        int message;
    } const cases[] = {
        // Packed fields on export hold the column's largest value.
        {OP_EXP_UNLOAD_CONV, FIELD_PACKED, 2, T_DECIMAL, 4, 288},
        {OP_EXP_UNLOAD_CONV, FIELD_PACKED, 3, T_DECIMAL, 4, 0},
        {OP_EXP_CONV, FIELD_PACKED, 3, T_DECIMAL, 5, 0},
        {OP_EXP_UNLOAD, FIELD_PACKED, 3, T_DECIMAL, 6, 288},
        {OP_EXP_UNLOAD_CONV, FIELD_PACKED, 3, T_INTEGER, 10, 288},
        {OP_EXP_UNLOAD_CONV, FIELD_PACKED, 6, T_INTEGER, 10, 0},
        {OP_EXP_UNLOAD_CONV, FIELD_PACKED, 1, T_TINYINT, 3, 288},
        {OP_EXP_UNLOAD_CONV, FIELD_PACKED, 2, T_TINYINT, 3, 0},
        {OP_EXP_UNLOAD_CONV, FIELD_PACKED, 2, T_SMALLINT, 5, 288},
        {OP_EXP_UNLOAD_CONV, FIELD_PACKED, 9, T_BIGINT, 19, 288},
        {OP_EXP_UNLOAD_CONV, FIELD_PACKED, 10, T_BIGINT, 19, 0},
        {OP_IMP_CONV, FIELD_PACKED, 3, T_INTEGER, 10, 0},
        // Packed dates and times on every handle.
        {OP_EXP_UNLOAD_CONV, FIELD_PACKED, 4, T_DATE, 10, 0},
        {OP_EXP_UNLOAD_CONV, FIELD_PACKED, 3, T_DATE, 10, 288},
        {OP_IMP_CONV, FIELD_PACKED, 3, T_DATE, 10, 288},
        {OP_IMP_CONV, FIELD_PACKED, 3, T_TIME, 8, 288},
        {OP_IMP_CONV, FIELD_PACKED, 4, T_TIME_TZ, 8, 0},
        // Digit dates and times: the column first, then the width.
        {OP_IMP_CONV, FIELD_YYMMDD, 10, T_TIMESTAMP, 19, 289},
        {OP_IMP_CONV, FIELD_YYMMDD, 5, T_TIMESTAMP, 19, 289},
        {OP_IMP_CONV, FIELD_YYMMDD, 5, T_DATE, 10, 292},
        {OP_IMP_CONV, FIELD_DDMMYY, 6, T_DATE, 10, 0},
        {OP_IMP_CONV, FIELD_YYYYMMDD, 7, T_DATE, 10, 292},
        {OP_IMP_CONV, FIELD_DDMMYYYY, 8, T_DATE, 10, 0},
        {OP_IMP_CONV, FIELD_HHMMSS, 5, T_TIME, 8, 292},
        {OP_IMP_CONV, FIELD_HHMMSS, 6, T_TIME, 8, 0},
        {OP_IMP_CONV, FIELD_HHMM, 3, T_TIME, 8, 292},
        {OP_IMP_CONV, FIELD_HHMM, 4, T_TIME, 8, 0},
    };
    for (const Case &c : cases) {
        // The kind belongs to the case, because the packed width check for numeric columns applies
        // on export handles and not on import ones.
        use_kind(c.kind);
        TestDef def(c.col_type, c.prec, 0);
        def->FieldType = c.field_type;
        def->FieldLen = c.field_len;
        // The returned status is left alone here, since the message number already tells which
        // check refused: 288 for the packed width, 289 for the wrong column, 292 for too few
        // digits.
        SelectConversions(h, def.get());
        EXPECT_EQ(one_number(), c.message) << int(c.field_type) << " len " << c.field_len << " col " << c.col_type
                                           << "(" << c.prec << ") kind " << c.kind;
    }
}

// Makes five refusals in a row on one handle and reads the messages together at the end, so the
// order of the texts is the order of the SelectConversions calls. The field number 3 and the name
// AMOUNT are what a TestDef carries unless a test changes them. The required length 3 in the first
// text comes from DECIMAL(4): four digits and a sign take five half bytes, rounded up to 3 bytes.
TEST_F(FieldConv, SelectionMessageTexts)
{
    use_kind(OP_EXP_UNLOAD_CONV);
    TestDef packed(T_DECIMAL, 4, 0);
    packed->FieldType = FIELD_PACKED;
    packed->FieldLen = 2;
    SelectConversions(h, packed.get());
    TestDef date(T_DATE);
    date->FieldType = FIELD_PACKED;
    date->FieldLen = 3;
    SelectConversions(h, date.get());
    TestDef digits(T_TIME);
    digits->FieldType = FIELD_HHMMSS;
    digits->FieldLen = 5;
    SelectConversions(h, digits.get());
    TestDef unknown(T_INTEGER);
    unknown->FieldType = 77;
    SelectConversions(h, unknown.get());
    TestDef chars(T_LONGVARBINARY);
    chars->FieldType = FIELD_CHAR;
    SelectConversions(h, chars.get());
    auto got = messages();
    // The count is asserted before the texts are compared, because got[0] to got[4] would read
    // past the end of a shorter list.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].text, "Packed decimal field 3 (AMOUNT) is too small for the associated decimal column\n"
                           "Field length is 2 but required length is 3");
    EXPECT_EQ(got[1].text, "Packed decimal field 3 (AMOUNT) is too small for the associated date column\n"
                           "Field length is 3 but required length is 5");
    EXPECT_EQ(got[2].text, "Field 3 (AMOUNT) has length 5; too short for this field type");
    EXPECT_EQ(got[3].text, "Bad Field Type 77 on field AMOUNT");
    EXPECT_EQ(got[4].text, "Character field 3 (AMOUNT) is not compatible with the associated column");
    for (const Msg &m : got)
        EXPECT_EQ(m.type, MSG_FATAL);
}

// ---- binary numeric fields --------------------------------------------------------------------------------

struct NumberCase {
    // One row describes a conversion in either direction: NumericFieldsToColumns puts the value in
    // the field and reads the column, ColumnsToNumericFields does the reverse.
    uint8_t field_type;
    int16_t col_type, prec, scale;
    // Implied decimals move the digits unchanged between field and column. With a scale of 2, the
    // integer 123 is stored as 123 when this is set and as 12300 when it is not.
    bool implied;
    // The raw content of the source. For a decimal column that is the stored integer, so 12345 in
    // DECIMAL(5,2) means 123.45.
    long double in;
    // The raw content expected in the target, compared for exact equality. It has to be a value
    // the target type can hold, which is why 0.1 is written as the double 0.1 widened to long
    // double. A refused value leaves 0.
    long double want;
    int message;
};

// Builds the text shown when a check fails. Casting the value to double may round integers beyond
// 2^53 in the label, while the comparison itself keeps the long double.
std::string label_of(const NumberCase &c)
{
    return "field type " + std::to_string(c.field_type) + ", column " + std::to_string(c.col_type) + "(" +
           std::to_string(c.prec) + "," + std::to_string(c.scale) + ")" + (c.implied ? " implied" : "") + ", value " +
           std::to_string(static_cast<double>(c.in));
}

// Covers scaling, rounding and range on import. A decimal gets the value times ten to the scale,
// checked against the precision: 100 into DECIMAL(4,1) is stored as 1000, while DECIMAL(3,1) has
// no room for four digits. Floats going to integers drop the fraction, 127.9 giving 127, but going
// to decimals they round to nearest: 1.15 times 100 falls just below 115 in binary and must still
// load as 115, and -0.125 gives -12.5, which goes to the even -12.
TEST_F(FieldConv, NumericFieldsToColumns)
{
    // The message depends on the route as well as on the failure. An INT1 value too large for a
    // decimal of up to 9 digits gives 339, while an INT8 value gives 330 for the same kind of
    // column. Infinity and NaN give 320 even with a decimal target, because they have no digits to
    // check against the precision.
    const NumberCase cases[] = {
        // copy, widen, convert
        {FIELD_INT1, T_TINYINT, 3, 0, false, -5, -5, 0},
        {FIELD_INT1, T_BIGINT, 19, 0, false, -5, -5, 0},
        {FIELD_INT2, T_INTEGER, 10, 0, false, -300, -300, 0},
        {FIELD_INT8, T_BIGINT, 19, 0, false, -9223372036854775807.0L - 1, -9223372036854775807.0L - 1, 0},
        {FIELD_INT4, T_REAL, 7, 0, false, 7, 7, 0},
        {FIELD_INT2, T_DOUBLE, 15, 0, false, -2, -2, 0},
        // N
        {FIELD_INT2, T_TINYINT, 3, 0, false, 127, 127, 0},
        {FIELD_INT2, T_TINYINT, 3, 0, false, 200, 0, 310},
        {FIELD_INT4, T_TINYINT, 3, 0, false, -129, 0, 311},
        {FIELD_INT4, T_SMALLINT, 5, 0, false, -32768, -32768, 0},
        {FIELD_INT4, T_SMALLINT, 5, 0, false, 40000, 0, 312},
        // C
        {FIELD_INT8, T_INTEGER, 10, 0, false, -2147483648.0L, -2147483648.0L, 0},
        {FIELD_INT8, T_INTEGER, 10, 0, false, 2147483648.0L, 0, 330},
        {FIELD_INT8, T_SMALLINT, 5, 0, false, 300, 300, 0},
        {FIELD_INT8, T_SMALLINT, 5, 0, false, 40000, 0, 330},
        {FIELD_INT8, T_TINYINT, 3, 0, false, -129, 0, 330},
        // D
        {FIELD_INT1, T_DECIMAL, 4, 1, false, 100, 1000, 0},
        {FIELD_INT1, T_DECIMAL, 3, 1, false, 100, 0, 339},
        {FIELD_INT1, T_DECIMAL, 3, 1, true, 100, 100, 0},
        {FIELD_INT4, T_DECIMAL, 9, 9, false, -2147483648.0L, 0, 339},
        // E
        {FIELD_INT4, T_DECIMAL, 12, 2, false, 123, 12300, 0},
        {FIELD_INT4, T_DECIMAL, 12, 2, true, 123, 123, 0},
        {FIELD_INT4, T_DECIMAL, 10, 2, false, 2000000000, 0, 330},
        // F
        {FIELD_INT8, T_DECIMAL, 5, 2, false, 123, 12300, 0},
        {FIELD_INT8, T_DECIMAL, 5, 2, false, 12345, 0, 330},
        {FIELD_INT8, T_NUMERIC, 18, 0, false, 999999999999999999.0L, 999999999999999999.0L, 0},
        {FIELD_INT8, T_NUMERIC, 18, 0, false, 1000000000000000000.0L, 0, 330},
        {FIELD_INT8, T_REAL, 7, 0, false, 16777216, 16777216, 0},
        {FIELD_INT8, T_DOUBLE, 15, 0, false, 9007199254740993.0L, 9007199254740992.0L, 0},
        // G
        {FIELD_FLOAT4, T_INTEGER, 10, 0, false, 3000000000.0L, 0, 320},
        {FIELD_FLOAT4, T_INTEGER, 10, 0, false, -2147483648.0L, -2147483648.0L, 0},
        {FIELD_FLOAT8, T_INTEGER, 10, 0, false, 2147483648.0L, 0, 320},
        {FIELD_FLOAT8, T_TINYINT, 3, 0, false, 127.9L, 127, 0},
        {FIELD_FLOAT8, T_TINYINT, 3, 0, false, -129, 0, 320},
        {FIELD_FLOAT8, T_SMALLINT, 5, 0, false, -32768.5L, -32768, 0},
        {FIELD_FLOAT8, T_BIGINT, 19, 0, false, 2.5L, 2, 0},
        {FIELD_FLOAT8, T_BIGINT, 19, 0, false, -9223372036854775808.0L, -9223372036854775807.0L - 1, 0},
        {FIELD_FLOAT8, T_BIGINT, 19, 0, false, 1e19L, 0, 320},
        // H: to nearest, so that 1.15 loads as 115
        {FIELD_FLOAT8, T_DECIMAL, 5, 2, false, 1.15L, 115, 0},
        {FIELD_FLOAT8, T_DECIMAL, 5, 2, false, 123.456L, 12346, 0},
        {FIELD_FLOAT8, T_DECIMAL, 5, 2, false, -0.125L, -12, 0},
        {FIELD_FLOAT4, T_DECIMAL, 5, 2, true, 12345, 12345, 0},
        {FIELD_FLOAT8, T_DECIMAL, 5, 2, false, 1000, 0, 339},
        {FIELD_FLOAT8, T_DECIMAL, 5, 2, false, INFINITY, 0, 320},
        // I
        {FIELD_FLOAT8, T_DECIMAL, 12, 2, false, 1234567890.12L, 123456789012.0L, 0},
        {FIELD_FLOAT8, T_DECIMAL, 12, 2, true, 12345, 12345, 0},
        {FIELD_FLOAT8, T_DECIMAL, 12, 2, false, 1e11L, 0, 330},
        {FIELD_FLOAT8, T_DECIMAL, 12, 2, false, NAN, 0, 320},
        // copy, widen, narrow
        {FIELD_FLOAT4, T_REAL, 7, 0, false, 1.25L, 1.25L, 0},
        {FIELD_FLOAT4, T_DOUBLE, 15, 0, false, 1.25L, 1.25L, 0},
        {FIELD_FLOAT8, T_REAL, 7, 0, false, 1.5L, 1.5L, 0},
        {FIELD_FLOAT8, T_REAL, 7, 0, false, 1e300L, 0, 334},
        {FIELD_FLOAT8, T_FLOAT, 15, 0, false, 0.1L, static_cast<long double>(0.1), 0},
    };
    for (const NumberCase &c : cases) {
        TestDef def(c.col_type, c.prec, c.scale);
        select(def, c.field_type, static_cast<int16_t>(field_size(c.field_type)));
        // Set again in each pass so that the implied setting of the previous row does not carry
        // over.
        import_options(c.implied);
        put_field(def, c.field_type, c.in);
        // Fills the column with a pattern that is no expected result. A zero found after a refused
        // value must then have been written by the routine, and a routine that writes too few
        // bytes shows up as a wrong number.
        memset(def.col, 0x5A, 8);
        int16_t status = def->ToColumn(h, def.get());
        EXPECT_EQ(get_col(def), c.want) << label_of(c);
        // Zero means no message. Because this is checked in each pass, an unexpected message is
        // reported with the row that caused it.
        EXPECT_EQ(one_number(), c.message) << label_of(c);
        EXPECT_EQ(status, c.message ? IMPEXP_WARNING : 0) << label_of(c);
    }
}

// The export mirror of the test above. Rounding depends on the target: stored 12345 in
// DECIMAL(5,2) becomes 123 in an INT2 field and -12399 becomes -123 in an INT4, both cut, while
// 12350 becomes 124 in an INT8, rounded from 123.5. A wider decimal is cut even for INT8, so -155
// with scale 2 gives -1. A DOUBLE going to INT8 also rounds, -3.5 giving -4.
TEST_F(FieldConv, ColumnsToNumericFields)
{
    use_kind(OP_EXP_UNLOAD_CONV);
    // Some inputs sit just past what a floating target can hold exactly. 9007199254740993 is 2^53
    // + 1 and comes out of a FLOAT8 field as 2^53; 16777217 is 2^24 + 1 and comes out of a FLOAT4
    // field as 2^24. Both count as successful conversions.
    const NumberCase cases[] = {
        // copy, widen
        {FIELD_INT1, T_TINYINT, 3, 0, false, -5, -5, 0},
        {FIELD_INT2, T_TINYINT, 3, 0, false, -5, -5, 0},
        {FIELD_INT8, T_INTEGER, 10, 0, false, -2147483648.0L, -2147483648.0L, 0},
        // N
        {FIELD_INT1, T_SMALLINT, 5, 0, false, 100, 100, 0},
        {FIELD_INT1, T_SMALLINT, 5, 0, false, 200, 0, 350},
        {FIELD_INT1, T_INTEGER, 10, 0, false, 128, 0, 351},
        {FIELD_INT2, T_INTEGER, 10, 0, false, -32768, -32768, 0},
        {FIELD_INT2, T_INTEGER, 10, 0, false, 32768, 0, 352},
        // C'
        {FIELD_INT1, T_BIGINT, 19, 0, false, -128, -128, 0},
        {FIELD_INT2, T_BIGINT, 19, 0, false, 40000, 0, 331},
        {FIELD_INT4, T_BIGINT, 19, 0, false, 2147483648.0L, 0, 331},
        // D'
        {FIELD_INT2, T_DECIMAL, 5, 2, false, 12345, 123, 0},
        {FIELD_INT2, T_DECIMAL, 5, 2, true, 12345, 12345, 0},
        {FIELD_INT4, T_DECIMAL, 5, 2, false, -12399, -123, 0},
        {FIELD_INT1, T_DECIMAL, 5, 2, false, 12800, 0, 353},
        {FIELD_INT8, T_DECIMAL, 5, 2, false, 12350, 124, 0},
        // E'
        {FIELD_INT8, T_DECIMAL, 12, 2, false, 123456789012.0L, 1234567890, 0},
        {FIELD_INT8, T_DECIMAL, 12, 2, false, -155, -1, 0},
        {FIELD_INT8, T_DECIMAL, 12, 2, true, 123456789012.0L, 123456789012.0L, 0},
        {FIELD_INT4, T_DECIMAL, 12, 2, false, 300000000000.0L, 0, 353},
        {FIELD_INT2, T_DECIMAL, 12, 2, false, 12345, 123, 0},
        // F'
        {FIELD_FLOAT8, T_BIGINT, 19, 0, false, 9007199254740993.0L, 9007199254740992.0L, 0},
        {FIELD_FLOAT4, T_BIGINT, 19, 0, false, 16777217, 16777216, 0},
        // G'
        {FIELD_INT4, T_REAL, 7, 0, false, 2147483648.0L, 0, 353},
        {FIELD_INT4, T_DOUBLE, 15, 0, false, -2147483648.0L, -2147483648.0L, 0},
        {FIELD_INT2, T_DOUBLE, 15, 0, false, 1.9L, 1, 0},
        {FIELD_INT8, T_DOUBLE, 15, 0, false, 1e19L, 0, 353},
        {FIELD_INT8, T_FLOAT, 15, 0, false, -3.5L, -4, 0},
        // convert
        {FIELD_FLOAT4, T_INTEGER, 10, 0, false, 7, 7, 0},
        {FIELD_FLOAT8, T_SMALLINT, 5, 0, false, -300, -300, 0},
        // H'
        {FIELD_FLOAT8, T_DECIMAL, 5, 2, false, 12345, static_cast<long double>(123.45), 0},
        {FIELD_FLOAT8, T_DECIMAL, 5, 2, true, 12345, 12345, 0},
        {FIELD_FLOAT4, T_DECIMAL, 5, 2, false, 12345, static_cast<long double>(123.45f), 0},
        // I'
        {FIELD_FLOAT8, T_DECIMAL, 12, 2, false, 123456789012.0L, static_cast<long double>(1234567890.12), 0},
        {FIELD_FLOAT8, T_DECIMAL, 12, 2, true, 123456789012.0L, 123456789012.0L, 0},
        // copy, widen, narrow
        {FIELD_FLOAT4, T_REAL, 7, 0, false, 1.25L, 1.25L, 0},
        {FIELD_FLOAT8, T_REAL, 7, 0, false, 1.25L, 1.25L, 0},
        {FIELD_FLOAT4, T_DOUBLE, 15, 0, false, 1.5L, 1.5L, 0},
        {FIELD_FLOAT4, T_DOUBLE, 15, 0, false, 1e300L, 0, 335},
        {FIELD_FLOAT8, T_DOUBLE, 15, 0, false, 0.1L, static_cast<long double>(0.1), 0},
    };
    for (const NumberCase &c : cases) {
        TestDef def(c.col_type, c.prec, c.scale);
        select(def, c.field_type, static_cast<int16_t>(field_size(c.field_type)));
        // Export reads its own copy of the option; import_options would set the import side and
        // have no effect on ToField.
        h->exp.settings.ImpliedDp = c.implied;
        put_col(def, c.in);
        // As on import, the pattern makes sure that a zero after a refused value was written by
        // the routine.
        memset(def.field, 0x5A, 8);
        int16_t status = def->ToField(h, def.get());
        EXPECT_EQ(get_field(def, c.field_type), c.want) << label_of(c);
        EXPECT_EQ(one_number(), c.message) << label_of(c);
        EXPECT_EQ(status, c.message ? IMPEXP_WARNING : 0) << label_of(c);
    }
}

// Pins how the offending value is printed. Import messages speak of field 3, export messages of
// column 5. The decimal text shows the scaled number: 100 in a column with scale 1 is reported as
// 1000, the number that has too many digits. 3000000000 and 2147483648 are exact as floats, so
// their printed digits do not depend on rounding.
TEST_F(FieldConv, NumericMessageTexts)
{
    TestDef tiny(T_TINYINT, 3);
    select(tiny, FIELD_INT2, 2);
    tiny.set_field<int16_t>(200);
    tiny->ToColumn(h, tiny.get());
    TestDef integer(T_INTEGER);
    select(integer, FIELD_FLOAT4, 4);
    integer.set_field<float>(3000000000.0f);
    integer->ToColumn(h, integer.get());
    TestDef dec(T_DECIMAL, 3, 1);
    select(dec, FIELD_INT1, 1);
    dec.set_field<int8_t>(100);
    dec->ToColumn(h, dec.get());
    auto got = messages();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "INT16 '200' in field 3 (AMOUNT) is beyond the range of TINYINT");
    EXPECT_EQ(got[1].text, "FLOAT '3000000000.000000' in field 3 (AMOUNT) is beyond the range of INTEGER");
    EXPECT_EQ(got[2].text, "Value '1000' in field 3 (AMOUNT) is too large for 3-digit column");

    // The import messages have been collected above, before this call replaces the handle.
    use_kind(OP_EXP_UNLOAD);
    TestDef real(T_REAL, 7);
    select(real, FIELD_INT4, 4);
    real.set_col<float>(2147483648.0f);
    real->ToField(h, real.get());
    TestDef small(T_SMALLINT, 5);
    select(small, FIELD_INT1, 1);
    small.set_col<int16_t>(-200);
    small->ToField(h, small.get());
    got = messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "Float '2147483648.000000' in column 5 (AMOUNT) is beyond the range of a 4-byte integer");
    EXPECT_EQ(got[1].text, "Smallint '-200' in column 5 (AMOUNT) is beyond the range of a 1-byte integer");
}

// ---- packed decimal fields ---------------------------------------------------------------------------------

TEST_F(FieldConv, PackedFieldsToColumns)
{
    // Packed bytes hold two digits each, except the last, whose low half is the sign: C for plus,
    // D for minus. 12 3C is +123 and 99 9D is -999. A half byte that is not a digit where a digit
    // belongs, or A in the sign position, gives 338 and a zero column.
    struct Case {
        int16_t col_type, prec, scale;
        std::vector<uint8_t> bytes;
        // The digits are taken as the stored integer, with no scaling: 12 34 5C loads as 12345
        // into DECIMAL(5,2), which means 123.45. With an even precision the packed form has one
        // digit to spare at the front, and it is dropped: 91 23 4C into DECIMAL(4,2) gives 1234.
        long double want;
        int message;
    } const cases[] = {
        {T_INTEGER, 10, 0, {0x12, 0x3C}, 123, 0},
        {T_SMALLINT, 5, 0, {0x99, 0x9D}, -999, 0},
        {T_TINYINT, 3, 0, {0x99, 0x9C}, 0, 321},
        {T_SMALLINT, 5, 0, {0x09, 0x99, 0x99, 0x9C}, 0, 321},
        {T_INTEGER, 10, 0, {0x02, 0x14, 0x74, 0x83, 0x64, 0x8C}, 0, 330},
        {T_BIGINT, 19, 0, {0x12, 0x3D}, -123, 0},
        {T_DECIMAL, 5, 2, {0x12, 0x34, 0x5C}, 12345, 0},
        {T_DECIMAL, 3, 1, {0x12, 0x3C}, 123, 0},
        {T_DECIMAL, 11, 2, {0x12, 0x34, 0x5C}, 12345, 0},
        {T_DECIMAL, 4, 2, {0x91, 0x23, 0x4C}, 1234, 0},
        {T_DECIMAL, 2, 0, {0x12, 0x3C}, 23, 0}, // the spare digit of an even precision
        {T_DECIMAL, 12, 2, {0x1B, 0x3C}, 0, 338},
        {T_DECIMAL, 5, 2, {0x12, 0x3A}, 0, 338},
        {T_INTEGER, 10, 0, {0x12, 0x3A}, 0, 338},
    };
    for (const Case &c : cases) {
        TestDef def(c.col_type, c.prec, c.scale);
        // The number of bytes is the field length, and the routine finds the sign by it, so a
        // length that differed from the vector would move the sign position.
        select(def, FIELD_PACKED, static_cast<int16_t>(c.bytes.size()));
        memcpy(def.field, c.bytes.data(), c.bytes.size());
        memset(def.col, 0x5A, 8);
        int16_t status = def->ToColumn(h, def.get());
        EXPECT_EQ(get_col(def), c.want) << c.col_type << " " << c.prec;
        EXPECT_EQ(one_number(), c.message) << c.col_type << " " << c.prec;
        EXPECT_EQ(status, c.message ? IMPEXP_WARNING : 0);
        if (c.message == 338 && c.col_type == T_DECIMAL && c.prec > 9) { // all eight bytes
            EXPECT_EQ(def.col_as<int64_t>(), 0);
        }
    }
    // A separate case for the text, because one_number in the loop gives just the number. The
    // message prints the packed value with its sign, the plus included.
    TestDef def(T_TINYINT, 3);
    select(def, FIELD_PACKED, 2);
    def.field[0] = 0x99;
    def.field[1] = 0x9C;
    def->ToColumn(h, def.get());
    auto got = messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "Packed Decimal '+999' in field 3 (AMOUNT) is beyond the range of TINYINT");
}

// Values are right-aligned and filled with zero digits at the front, with the sign in the last
// half byte: -123 in 6 bytes ends in 12 3D. A value with more digits than the precision gives 331
// and leaves a packed zero, 00 00 0C, so the field still holds valid packed digits. The smallest
// BIGINT uses all 19 digits and fills its 10 bytes.
TEST_F(FieldConv, ColumnsToPackedFields)
{
    use_kind(OP_EXP_UNLOAD_CONV);
    struct Case {
        int16_t col_type, prec, scale;
        int16_t len;
        long double value;
        std::vector<uint8_t> want;
        int message;
    } const cases[] = {
        {T_INTEGER, 10, 0, 6, -123, {0x00, 0x00, 0x00, 0x00, 0x12, 0x3D}, 0},
        {T_TINYINT, 3, 0, 2, 127, {0x12, 0x7C}, 0},
        {T_DECIMAL, 5, 2, 3, 12345, {0x12, 0x34, 0x5C}, 0},
        {T_DECIMAL, 5, 2, 3, 123456, {0x00, 0x00, 0x0C}, 331}, // a stored value beyond the precision
        {T_DECIMAL, 12, 2, 7, -123456789012.0L, {0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x2D}, 0},
        {T_BIGINT, 19, 0, 10, -9223372036854775807.0L - 1,
         {0x92, 0x23, 0x37, 0x20, 0x36, 0x85, 0x47, 0x75, 0x80, 0x8D}, 0},
    };
    for (const Case &c : cases) {
        TestDef def(c.col_type, c.prec, c.scale);
        select(def, FIELD_PACKED, c.len);
        put_col(def, c.value);
        int16_t status = def->ToField(h, def.get());
        EXPECT_EQ(std::vector<uint8_t>(def.field, def.field + c.len), c.want) << c.col_type;
        EXPECT_EQ(one_number(), c.message);
        EXPECT_EQ(status, c.message ? IMPEXP_WARNING : 0);
    }
    // Leading sign.
    TestDef def(T_INTEGER);
    // With Endian set to 1 the sign comes first: the leading half byte is D and the eleven digits
    // 00000000123 follow. The flag is set after select, which works because the routine looks at
    // it when it runs.
    select(def, FIELD_PACKED, 6);
    def->Endian = 1;
    def.set_col<int32_t>(-123);
    def->ToField(h, def.get());
    EXPECT_EQ(std::vector<uint8_t>(def.field, def.field + 6),
              (std::vector<uint8_t>{0xD0, 0x00, 0x00, 0x00, 0x01, 0x23}));
}

// A date is read from the right end as year, month and day. 02 01 30 11 6C carries 20130116 behind
// a spare digit, and the 4-byte 01 30 11 6C carries 130116, whose century comes from the option
// or, with option 0, from the year. Fraction digits of a time follow the scale: 12 34 56 25 0C
// with scale 3 is 12:34:56.250.
TEST_F(FieldConv, PackedDatesAndTimes)
{
    struct Case {
        int16_t col_type, scale;
        std::vector<uint8_t> bytes;
        // Zero leaves the choice of century to the library, which reads 13 as 2013 and 99 as 1999.
        // A value of 1900 is taken as the base, so 13 becomes 1913.
        int16_t century;
        long double want; // -1: NULL
        int message;
    } const cases[] = {
        {T_DATE, 0, {0x02, 0x01, 0x30, 0x11, 0x6C}, 0, day_number(2013, 1, 16), 0},
        {T_DATE, 0, {0x92, 0x01, 0x30, 0x11, 0x6C}, 0, day_number(2013, 1, 16), 0}, // the spare digit
        {T_DATE, 0, {0x01, 0x30, 0x11, 0x6C}, 0, day_number(2013, 1, 16), 0},
        {T_DATE, 0, {0x09, 0x91, 0x23, 0x1C}, 0, day_number(1999, 12, 31), 0},
        {T_DATE, 0, {0x01, 0x30, 0x11, 0x6C}, 1900, day_number(1913, 1, 16), 0},
        {T_DATE, 0, {0x00, 0x00, 0x00, 0x0C}, 0, -1, 0},
        {T_DATE, 0, {0x02, 0x01, 0x30, 0x23, 0x0C}, 0, 1, 371},
        {T_DATE, 0, {0x02, 0x01, 0x3A, 0x11, 0x6C}, 0, 1, 338},
        {T_TIME, 0, {0x01, 0x23, 0x45, 0x6C}, 0, time_value(12, 34, 56), 0},
        {T_TIME_TZ, 0, {0x02, 0x40, 0x00, 0x0C}, 0, 0, 374},
        {T_TIME, 2, {0x01, 0x23, 0x45, 0x62, 0x5C}, 0, time_value(12, 34, 56, 0.25f), 0},
        {T_TIME, 3, {0x12, 0x34, 0x56, 0x25, 0x0C}, 0, time_value(12, 34, 56, 0.25f), 0},
        {T_TIME, 0, {0x01, 0x23, 0x4B, 0x6C}, 0, 0, 338},
    };
    for (const Case &c : cases) {
        TestDef def(c.col_type, 8, c.scale);
        select(def, FIELD_PACKED, static_cast<int16_t>(c.bytes.size()));
        import_options(false, false, c.century);
        memcpy(def.field, c.bytes.data(), c.bytes.size());
        memset(def.col, 0x5A, 8);
        int16_t status = def->ToColumn(h, def.get());
        // A date of all zeros is a NULL and not a failure: SetNull is raised, yet message and
        // status stay 0. The column is not compared in that case. A refused date or time leaves
        // SetNull at 0 and puts a filler in the column, 1 for a date and 0 for a time.
        if (c.want < 0) {
            EXPECT_EQ(def->SetNull, 1);
        } else {
            EXPECT_EQ(def->SetNull, 0);
            EXPECT_EQ(get_col(def), c.want) << c.col_type << " " << int(c.bytes[0]);
        }
        EXPECT_EQ(one_number(), c.message) << c.col_type << " " << int(c.bytes[0]);
        EXPECT_EQ(status, c.message ? IMPEXP_WARNING : 0);
    }

    // Export, and back.
    use_kind(OP_EXP_UNLOAD_CONV);
    // The 4-byte date keeps the two-digit year and the 5-byte one the full year, so 2013 becomes
    // 0130116 or 020130116 before the sign. Reading the short form back needs the century rule to
    // arrive at 2013 again.
    struct Out {
        int16_t col_type, scale, len;
        long double value;
        std::vector<uint8_t> want;
    } const outs[] = {
        {T_DATE, 0, 4, day_number(2013, 1, 16), {0x01, 0x30, 0x11, 0x6C}},
        {T_DATE, 0, 5, day_number(2013, 1, 16), {0x02, 0x01, 0x30, 0x11, 0x6C}},
        {T_TIME, 0, 4, time_value(12, 34, 56), {0x01, 0x23, 0x45, 0x6C}},
        {T_TIME, 3, 5, time_value(12, 34, 56, 0.25f), {0x12, 0x34, 0x56, 0x25, 0x0C}},
    };
    for (const Out &o : outs) {
        TestDef def(o.col_type, 8, o.scale);
        select(def, FIELD_PACKED, o.len);
        put_col(def, o.value);
        EXPECT_EQ(def->ToField(h, def.get()), 0);
        EXPECT_EQ(std::vector<uint8_t>(def.field, def.field + o.len), o.want) << o.col_type << " " << o.scale;
        // Clears the exported value, so that the column compared below can come from nowhere but
        // the packed field.
        memset(def.col, 0, 8);
        EXPECT_EQ(def->ToColumn(h, def.get()), 0);
        EXPECT_EQ(get_col(def), o.value) << "read back " << o.col_type << " " << o.scale;
    }
}

// The digits of the integer are the date or time. 20130116 is a full date and 130116 one with a
// two-digit year, completed by the same century option as in the packed fields. A negative number
// or a day that does not exist, such as 29 February 2013, gives 371 and the filler 1; an
// impossible time such as 24:60:00 gives 374 and 0.
TEST_F(FieldConv, IntegerFieldsWithDatesAndTimes)
{
    struct Case {
        int16_t col_type;
        int32_t value;
        int16_t century;
        long double want;
        int message;
    } const cases[] = {
        {T_DATE, 20130116, 0, day_number(2013, 1, 16), 0},
        {T_DATE, 130116, 0, day_number(2013, 1, 16), 0},
        {T_DATE, 990116, 0, day_number(1999, 1, 16), 0},
        {T_DATE, 130116, 1900, day_number(1913, 1, 16), 0},
        {T_DATE, 20130229, 0, 1, 371},
        {T_DATE, -20130116, 0, 1, 371},
        {T_TIME, 123456, 0, time_value(12, 34, 56), 0},
        {T_TIME, 246000, 0, 0, 374},
    };
    for (const Case &c : cases) {
        TestDef def(c.col_type);
        select(def, FIELD_INT4, 4);
        import_options(false, false, c.century);
        def.set_field<int32_t>(c.value);
        EXPECT_EQ(def->ToColumn(h, def.get()), c.message ? IMPEXP_WARNING : 0) << c.value;
        EXPECT_EQ(get_col(def), c.want) << c.value;
        EXPECT_EQ(one_number(), c.message) << c.value;
    }
    // Export writes the four-digit year even though import also takes the short form, and a time
    // with zone is written as plain HHMMSS digits.
    use_kind(OP_EXP_UNLOAD_CONV);
    TestDef date(T_DATE);
    select(date, FIELD_INT4, 4);
    date.set_col<int32_t>(static_cast<int32_t>(day_number(2013, 1, 16)));
    EXPECT_EQ(date->ToField(h, date.get()), 0);
    EXPECT_EQ(date.field_as<int32_t>(), 20130116);
    TestDef time(T_TIME_TZ);
    select(time, FIELD_INT4, 4);
    time.set_col<float>(time_value(12, 34, 56));
    EXPECT_EQ(time->ToField(h, time.get()), 0);
    EXPECT_EQ(time.field_as<int32_t>(), 123456);
}

// ---- character fields ------------------------------------------------------------------------------------

std::vector<uint32_t> code_points(const std::u32string &text) { return {text.begin(), text.end()}; }

// A character field reaches the routine as 4-byte code points, FieldChars of them, and leaves as
// bytes in the column's character set. ConvLen then counts bytes: the e with acute makes four
// characters 4 bytes long in Latin-1 and 5 in UTF-8. A CHAR column reports its full width, so "ab"
// in CHAR(5) gives 5.
TEST_F(FieldConv, CharactersToCharacterColumns)
{
    struct Case {
        int16_t col_type, prec;
        int32_t charset;
        std::u32string text;
        // Decides whether cutting a long value is reported. Ten characters going into CHAR(8) are
        // cut to 8 either way; without this option the cut gives 301 and a warning.
        bool truncate;
        int32_t unknown;
        int32_t length; // ConvLen
        int message;
    } const cases[] = {
        {T_CHAR, 5, CHARSET_LATIN1, U"ab", false, -1, 5, 0},
        {T_VARCHAR, 10, CHARSET_LATIN1, U"abc\u00e9", false, -1, 4, 0},
        {T_VARCHAR, 10, CHARSET_UTF8, U"abc\u00e9", false, -1, 5, 0},
        {T_CHAR, 8, CHARSET_LATIN1, U"0123456789", false, -1, 8, 301},
        {T_CHAR, 8, CHARSET_LATIN1, U"0123456789", true, -1, 8, 0},
        {T_VARCHAR, 3, CHARSET_LATIN1, U"abcd", false, -1, 3, 301},
        {T_VARCHAR, 10, CHARSET_ASCII7, U"ab\u00e9c", false, -1, 2, 302},
        {T_VARCHAR, 10, CHARSET_ASCII7, U"ab\u00e9c", false, '?', 4, 0},
    };
    for (const Case &c : cases) {
        TestDef def(c.col_type, c.prec);
        def->ColCharset = c.charset;
        def->UnknownCodepoint = c.unknown;
        select(def, FIELD_CHAR, 10);
        import_options(false, false, 0, c.truncate);
        std::vector<uint32_t> points = code_points(c.text);
        memcpy(def.field, points.data(), points.size() * 4);
        // The count is in characters, while the copy above moves four bytes for each of them.
        def->FieldChars = static_cast<int32_t>(points.size());
        // Fills the whole column buffer, so the zero byte checked after the value must have been
        // written by the routine.
        memset(def.col, 0x5A, sizeof def.col);
        int16_t status = def->ToColumn(h, def.get());
        EXPECT_EQ(def->ConvLen, c.length) << c.col_type << " " << c.prec;
        EXPECT_EQ(one_number(), c.message) << c.col_type << " " << c.prec;
        EXPECT_EQ(status, c.message ? IMPEXP_WARNING : 0);
        // The bytes past the value are cleared.
        EXPECT_EQ(def.col[c.length], 0);
    }
    // Checks the texts, and uses NCHAR and VARCHAR fields so that these types also run through a
    // conversion. The first text gives the length in characters before the cut, 10 against 8; the
    // second names the code point in hexadecimal.
    TestDef def(T_CHAR, 8);
    def->ColCharset = CHARSET_LATIN1;
    select(def, FIELD_NCHAR, 10);
    std::vector<uint32_t> points = code_points(U"0123456789");
    memcpy(def.field, points.data(), 40);
    def->FieldChars = 10;
    def->ToColumn(h, def.get());
    TestDef ascii(T_VARCHAR, 8);
    ascii->ColCharset = CHARSET_ASCII7;
    select(ascii, FIELD_VARCHAR, 0);
    uint32_t euro = 0x20AC;
    memcpy(ascii.field, &euro, 4);
    ascii->FieldChars = 1;
    ascii->ToColumn(h, ascii.get());
    auto got = messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "Field 3 (AMOUNT) would be truncated; data length 10, column length 8");
    EXPECT_EQ(got[1].text, "Field 3 (AMOUNT): codepoint 0x20ac does not exist in column character set");
}

// The column holds a zero-terminated string. A CHAR field is filled with blanks up to its length,
// and a longer value is cut to it: "abcdefgh" in 5 characters leaves "abcde". A VARCHAR field with
// length 0 cuts a 300-character value at 200. The check at the end also covers the earlier
// conversions, since no messages are read in between, so none of these cuts gives a message.
TEST_F(FieldConv, CharacterColumnsToFields)
{
    use_kind(OP_EXP_UNLOAD_CONV);
    TestDef fixed(T_CHAR, 10);
    select(fixed, FIELD_CHAR, 5);
    strcpy(reinterpret_cast<char *>(fixed.col), "ab");
    EXPECT_EQ(fixed->ToField(h, fixed.get()), 0);
    EXPECT_STREQ(fixed.field, "ab   ");
    strcpy(reinterpret_cast<char *>(fixed.col), "abcdefgh");
    fixed->ToField(h, fixed.get());
    EXPECT_STREQ(fixed.field, "abcde");

    TestDef variable(T_VARCHAR, 300);
    select(variable, FIELD_VARCHAR, 0);
    std::string long_value(300, 'v');
    strcpy(reinterpret_cast<char *>(variable.col), long_value.c_str());
    variable->ToField(h, variable.get());
    EXPECT_EQ(std::string(variable.field), std::string(200, 'v'));
    EXPECT_EQ(one_number(), 0);
}

struct TextCase {
    int16_t col_type, prec, scale;
    const char *text;
    long double want; // the column, or -1 for NULL
    int message;
};

// Blanks around the number and separators between groups of three digits are skipped, so " 1,234 "
// is 1234, while "12 34" is not a valid grouping and gives 332. A decimal is scaled before the
// range check: "1.5" becomes 150, and "1000" becomes 100000, six digits for a precision of 5.
// "-0.05" has to keep its sign although its whole part is zero. Real numbers report overflow as
// 334 and underflow as 336.
TEST_F(FieldConv, TextToNumericColumns)
{
    const TextCase cases[] = {
        {T_TINYINT, 3, 0, "-128", -128, 0},
        {T_TINYINT, 3, 0, "200", 0, 330},
        {T_SMALLINT, 5, 0, "40000", 0, 330},
        {T_SMALLINT, 5, 0, " 1,234 ", 1234, 0},
        {T_INTEGER, 10, 0, "12 34", 0, 332},
        {T_INTEGER, 10, 0, "2.5", 2, 0},
        {T_BIGINT, 19, 0, "9 223 372 036 854 775 807", 9223372036854775807.0L, 0},
        {T_BIGINT, 19, 0, "9223372036854775808", 0, 330},
        {T_DECIMAL, 5, 2, "1.5", 150, 0},
        {T_DECIMAL, 5, 2, "1000", 0, 330},
        {T_DECIMAL, 12, 2, "-0.05", -5, 0},
        {T_DECIMAL, 12, 2, "x", 0, 332},
        {T_REAL, 7, 0, "1e39", 0, 334},
        {T_REAL, 7, 0, "-2.5", -2.5L, 0},
        {T_DOUBLE, 15, 0, "2.5", 2.5L, 0},
        {T_FLOAT, 15, 0, "1e-400", 0, 336},
    };
    for (const TextCase &c : cases) {
        TestDef def(c.col_type, c.prec, c.scale);
        // The separator belongs to the field definition and is set for each row, so the rows
        // without a comma also show that it does no harm to them.
        def->ThousandsSeparator = ',';
        select(def, FIELD_CHAR, 30);
        def.set_text(c.text);
        memset(def.col, 0x5A, 8);
        int16_t status = def->ToColumn(h, def.get());
        EXPECT_EQ(get_col(def), c.want) << c.text;
        EXPECT_EQ(one_number(), c.message) << c.text;
        EXPECT_EQ(status, c.message ? IMPEXP_WARNING : 0) << c.text;
    }
    // The options: strict decimals refuse a fraction the integer would
    // drop, implied decimals take the digits as scaled.
    TestDef strict(T_DECIMAL, 5, 2);
    select(strict, FIELD_CHAR, 10);
    // Strict mode compares the digits after the point with the scale: "1.234" has three where
    // DECIMAL(5,2) keeps two. An integer column refuses even "2.0", although nothing but a zero
    // would be lost.
    import_options(false, true);
    strict.set_text("1.234");
    strict->ToColumn(h, strict.get());
    EXPECT_EQ(one_number(), 343);
    TestDef strict_int(T_INTEGER);
    select(strict_int, FIELD_CHAR, 10);
    strict_int.set_text("2.0");
    strict_int->ToColumn(h, strict_int.get());
    EXPECT_EQ(one_number(), 332);
    // Leaving out the second argument ends strict mode here as well as turning implied decimals
    // on.
    import_options(true);
    TestDef implied(T_DECIMAL, 5, 2);
    select(implied, FIELD_CHAR, 10);
    implied.set_text("150");
    EXPECT_EQ(implied->ToColumn(h, implied.get()), 0);
    EXPECT_EQ(implied.col_as<int32_t>(), 150);
    // The field's own decimal point.
    TestDef comma(T_DECIMAL, 5, 2);
    comma->DecimalPoint = ',';
    select(comma, FIELD_CHAR, 10);
    // Implied decimals must be off again, so that "1,5" is scaled to 150 by the position of the
    // comma.
    import_options(false);
    comma.set_text("1,5");
    EXPECT_EQ(comma->ToColumn(h, comma.get()), 0);
    EXPECT_EQ(comma.col_as<int32_t>(), 150);
}

// One row of the numeric export table. The value is the raw column content, so a decimal is given
// as its stored integer.
struct FieldTextCase {
    int16_t col_type, prec, scale;
    // With 0 the text is as long as the value needs and gets no padding.
    int16_t width;
    bool implied, left_justify;
    long double value;
    const char *want; // null: 331 and blanks
};

// Padding depends on the column. Integers are filled with zeros behind the sign, -42 in 6 becoming
// -00042, unless they are left-justified with blanks. Decimals of up to 9 digits are also filled
// with zeros: 150 with scale 2 in 8 gives 00001.50. Longer decimals and reals start at the left
// and end in blanks. A text longer than the field is not cut: the field becomes blanks and the
// message is 331.
TEST_F(FieldConv, NumericColumnsToText)
{
    use_kind(OP_EXP_UNLOAD_CONV);
    const FieldTextCase cases[] = {
        {T_INTEGER, 10, 0, 6, false, true, 42, "42    "},
        {T_INTEGER, 10, 0, 6, false, false, 42, "000042"},
        {T_INTEGER, 10, 0, 6, false, false, -42, "-00042"},
        {T_SMALLINT, 5, 0, 0, false, false, 42, "42"},
        {T_INTEGER, 10, 0, 6, false, false, 1234567, nullptr},
        {T_TINYINT, 3, 0, 4, false, true, -7, "-7  "},
        {T_BIGINT, 19, 0, 20, false, false, -9223372036854775807.0L - 1, "-9223372036854775808"},
        {T_BIGINT, 19, 0, 12, false, false, 12345, "000000012345"},
        {T_BIGINT, 19, 0, 10, false, false, 12345678901.0L, nullptr},
        {T_REAL, 7, 0, 12, false, false, 1.5, "1.500000e+00"},
        {T_REAL, 7, 0, 15, false, false, -1.5, "-1.500000e+00  "},
        {T_REAL, 7, 0, 10, false, false, 1.5, nullptr},
        {T_DOUBLE, 15, 0, 0, false, false, 0.1L, "1.00000000000000e-01"},
        {T_FLOAT, 15, 0, 0, false, false, -12345.5L, "-1.23455000000000e+04"},
        {T_DECIMAL, 5, 2, 8, false, false, 150, "00001.50"},
        {T_DECIMAL, 5, 2, 8, true, false, 150, "00000150"},
        {T_DECIMAL, 5, 2, 8, false, false, -150, "-0001.50"},
        {T_DECIMAL, 5, 2, 0, false, false, -5, "-0.05"},
        {T_DECIMAL, 5, 0, 8, false, false, 42, "00000042"},
        {T_DECIMAL, 9, 2, 8, false, false, 123456789, nullptr},
        {T_DECIMAL, 12, 2, 0, false, false, -5, "-0.05"},
        {T_DECIMAL, 12, 2, 0, true, false, -5, "-5"},
        {T_DECIMAL, 12, 0, 0, false, false, -5, "-5"},
        {T_DECIMAL, 12, 2, 8, false, false, 123456, "1234.56 "},
        {T_DECIMAL, 12, 2, 10, false, false, 123456789012.0L, nullptr},
        {T_DECIMAL, 18, 4, 0, false, false, -9223372036854775807.0L - 1, "-922337203685477.5808"},
    };
    for (const FieldTextCase &c : cases) {
        TestDef def(c.col_type, c.prec, c.scale);
        select(def, FIELD_CHAR, c.width);
        h->exp.settings.ImpliedDp = c.implied;
        // Left justification is a member of the handle itself, not of the export settings, and
        // like ImpliedDp it is set in each pass so that no row inherits it.
        h->left_justify_integers = c.left_justify;
        put_col(def, c.value);
        // Fills the start of the field with a letter that no result contains. The string
        // comparison then fails if the routine forgets the padding or the terminating zero.
        memset(def.field, 'z', 64);
        int16_t status = def->ToField(h, def.get());
        if (c.want) {
            EXPECT_STREQ(def.field, c.want) << c.col_type << " " << static_cast<double>(c.value);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(one_number(), 0);
        } else {
            EXPECT_EQ(std::string(def.field), std::string(static_cast<size_t>(c.width), ' '))
                << c.col_type << " " << static_cast<double>(c.value);
            EXPECT_EQ(status, IMPEXP_WARNING);
            EXPECT_EQ(one_number(), 331);
        }
    }
    // The text shows the value with its decimal point, 13 characters for a field of 10. This
    // export message also begins with the record number and offset.
    TestDef def(T_DECIMAL, 12, 2);
    select(def, FIELD_CHAR, 10);
    def.set_col<int64_t>(123456789012LL);
    def->ToField(h, def.get());
    auto got = messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "Error occurred in record 0 which started at offset 0\n"
                           "Numeric value '1234567890.12' in column 5 (AMOUNT) is too large for target field");
}

// Each way to fail has its own number, and the default forms differ from the explicit formats.
// Without a format a bad date is 372 and a bad timestamp 377; with one, both a bad date and a bad
// time give 379. A format that is itself unusable, such as "YYY", gives 380. The default date form
// also takes slashes and one-digit months, and zeros throughout mean NULL in the default form as
// well as in a format.
TEST_F(FieldConv, TextToDateAndTimeColumns)
{
    struct Case {
        int16_t col_type, scale;
        const char *format; // null: the default form
        // Used when the format has a two-digit year: 29 becomes 1929 with 1900 and 2029 with 0.
        int16_t century;
        const char *text;
        long double want; // -1: NULL
        int message;
    } const cases[] = {
        {T_DATE, 0, nullptr, 0, "2013-01-16", day_number(2013, 1, 16), 0},
        {T_DATE, 0, nullptr, 0, "2013/1/16", day_number(2013, 1, 16), 0},
        {T_DATE, 0, nullptr, 0, "0000-00-00", -1, 0},
        {T_DATE, 0, nullptr, 0, "2013-02-29", 1, 372},
        {T_DATE, 0, "DD.MM.YYYY", 0, "16.01.2013", day_number(2013, 1, 16), 0},
        {T_DATE, 0, "DD.MM.YYYY", 0, "29.02.2013", 1, 379},
        {T_DATE, 0, "DD.MM.YYYY", 0, "00.00.0000", -1, 0},
        {T_DATE, 0, "YYMMDD", 1900, "290105", day_number(1929, 1, 5), 0},
        {T_DATE, 0, "YYMMDD", 0, "290105", day_number(2029, 1, 5), 0},
        {T_DATE, 0, "YYY", 0, "290105", 1, 380},
        {T_TIME, 0, nullptr, 0, "12:34:56", time_value(12, 34, 56), 0},
        {T_TIME, 2, nullptr, 0, "12:34:56.25", time_value(12, 34, 56, 0.25f), 0},
        {T_TIME, 0, nullptr, 0, "25:00:00", 0, 374},
        {T_TIME, 0, nullptr, 0, "12:34", 0, 375},
        {T_TIME_TZ, 0, "HH.NN PP", 0, "01.15 PM", time_value(13, 15, 0), 0},
        {T_TIME, 0, "HH.NN PP", 0, "13.15 PM", 0, 379},
        {T_TIMESTAMP, 0, nullptr, 0, "2013-01-16 12:00:00", timestamp_value(2013, 1, 16, 12, 0, 0), 0},
        {T_TIMESTAMP, 0, nullptr, 0, "0000-00-00 00:00:00", -1, 0},
        {T_TIMESTAMP, 0, nullptr, 0, "2013-02-29 12:00:00", 0, 377},
        {T_TIMESTAMP, 0, nullptr, 0, "2013-01-16", 0, 378},
        {T_TIMESTAMP_TZ, 0, "YYMMDDHHNN", 0, "9912312359", timestamp_value(1999, 12, 31, 23, 59, 0), 0},
        {T_TIMESTAMP, 0, "YYYY-MM-DD", 0, "0000-00-00", -1, 0},
    };
    for (const Case &c : cases) {
        TestDef def(c.col_type, 8, c.scale);
        select(def, FIELD_CHAR, 30);
        import_options(false, false, c.century);
        char *format = const_cast<char *>(c.format);
        // Clears the formats first, so that a row without a format gets the default form and not
        // the one from the row before.
        layout.formats = {};
        // The format goes into the slot for the column's type; the other two stay null. The slots
        // are plain char pointers, hence the cast of the literal above.
        if (c.col_type == T_DATE)
            layout.formats.DateFormat = format;
        else if (c.col_type == T_TIME || c.col_type == T_TIME_TZ)
            layout.formats.TimeFormat = format;
        else
            layout.formats.TimestampFormat = format;
        def.set_text(c.text);
        memset(def.col, 0x5A, 8);
        int16_t status = def->ToColumn(h, def.get());
        // NULL is again a success without a message. For a refused value the table expects the
        // filler the routine leaves: 1 in a date column, 0 in a time or timestamp column.
        if (c.want < 0) {
            EXPECT_EQ(def->SetNull, 1) << c.text;
        } else {
            EXPECT_EQ(def->SetNull, 0) << c.text;
            EXPECT_EQ(get_col(def), c.want) << c.text;
        }
        EXPECT_EQ(one_number(), c.message) << c.text;
        EXPECT_EQ(status, c.message ? IMPEXP_WARNING : 0) << c.text;
    }
    layout.formats = {};
}

// Fractions of a second are cut to the scale and not rounded: 0.99 with scale 1 prints .9, so a
// time is not pushed into the next second. The letter case of the month pattern is carried over,
// MMM giving JAN and Mmm giving Jan. A text shorter than the field is filled with blanks; a longer
// one gives 381 and a blank field, as with "2013-01-16" in 8 characters.
TEST_F(FieldConv, DateAndTimeColumnsToText)
{
    use_kind(OP_EXP_UNLOAD_CONV);
    struct Case {
        int16_t col_type, scale, width;
        const char *format;
        long double value;
        const char *want; // null: 381 and blanks
    } const cases[] = {
        {T_DATE, 0, 10, nullptr, day_number(2013, 1, 16), "2013-01-16"},
        {T_DATE, 0, 12, nullptr, day_number(2013, 1, 16), "2013-01-16  "},
        {T_DATE, 0, 0, nullptr, day_number(2013, 1, 16), "2013-01-16"},
        {T_DATE, 0, 8, nullptr, day_number(2013, 1, 16), nullptr},
        {T_DATE, 0, 11, "DD-MMM-YYYY", day_number(2013, 1, 16), "16-JAN-2013"},
        {T_DATE, 0, 12, "Dd-Mmm-yyyy", day_number(2013, 1, 16), "16-Jan-2013 "},
        {T_DATE, 0, 10, "DD-MMM-YYYY", day_number(2013, 1, 16), nullptr},
        {T_TIME, 0, 8, nullptr, time_value(12, 34, 56, 0.25f), "12:34:56"},
        {T_TIME, 3, 12, nullptr, time_value(12, 34, 56, 0.25f), "12:34:56.250"},
        {T_TIME, 1, 0, nullptr, time_value(12, 34, 56, 0.99f), "12:34:56.9"},
        {T_TIME_TZ, 0, 8, "HH:NN PP", time_value(13, 4, 0), "01:04 PM"},
        {T_TIMESTAMP, 2, 0, nullptr, timestamp_value(2013, 1, 16, 12, 34, 56, 0.25f), "2013-01-16 12:34:56.25"},
        {T_TIMESTAMP, 0, 19, nullptr, timestamp_value(2013, 1, 16, 12, 34, 56), "2013-01-16 12:34:56"},
        {T_TIMESTAMP, 0, 18, nullptr, timestamp_value(2013, 1, 16, 12, 34, 56), nullptr},
        {T_TIMESTAMP_TZ, 0, 0, "YYYYMMDDIIIIII", timestamp_value(2013, 1, 16, 1, 2, 3), "20130116010203"},
    };
    for (const Case &c : cases) {
        TestDef def(c.col_type, 8, c.scale);
        select(def, FIELD_CHAR, c.width);
        char *format = const_cast<char *>(c.format);
        layout.formats = {};
        if (c.col_type == T_DATE)
            layout.formats.DateFormat = format;
        else if (c.col_type == T_TIME || c.col_type == T_TIME_TZ)
            layout.formats.TimeFormat = format;
        else
            layout.formats.TimestampFormat = format;
        put_col(def, c.value);
        // The filler letters make missing blanks or a missing terminating zero visible in the
        // string comparison.
        memset(def.field, 'z', 64);
        int16_t status = def->ToField(h, def.get());
        if (c.want) {
            EXPECT_STREQ(def.field, c.want) << c.col_type << " " << (c.format ? c.format : "");
            EXPECT_EQ(status, 0);
            EXPECT_EQ(one_number(), 0);
        } else {
            EXPECT_EQ(std::string(def.field), std::string(static_cast<size_t>(c.width), ' '));
            EXPECT_EQ(status, IMPEXP_WARNING);
            EXPECT_EQ(one_number(), 381);
        }
    }
    // The format of the last row must be gone, because the text below names the default form
    // YYYY-MM-DD.
    layout.formats = {};
    TestDef def(T_DATE);
    select(def, FIELD_CHAR, 8);
    def.set_col<int32_t>(static_cast<int32_t>(day_number(2013, 1, 16)));
    def->ToField(h, def.get());
    auto got = messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "Error occurred in record 0 which started at offset 0\n"
                           "Date conversion to 'YYYY-MM-DD' of column 5 (AMOUNT) overflows field length 8");
}

// ---- digit date and time fields ----------------------------------------------------------------------------

TEST_F(FieldConv, DigitDatesAndTimes)
{
    // These fields separate two failures. A character that is no digit, or too few digits, gives
    // 370 for dates and 373 for times; proper digits that form no real date or time give 371 and
    // 374. "99123" is one digit short and gives 370, while "991331" names month 13 and gives 371.
    struct Case {
        uint8_t field_type;
        const char *text;
        int16_t century;
        long double want;
        int message;
    } const cases[] = {
        {FIELD_YYMMDD, "991231", 0, day_number(1999, 12, 31), 0},
        {FIELD_YYMMDD, "291231", 0, day_number(2029, 12, 31), 0},
        {FIELD_YYMMDD, "291231", 1900, day_number(1929, 12, 31), 0},
        {FIELD_YYMMDD, "991331", 0, 1, 371},
        {FIELD_YYMMDD, "99123", 0, 1, 370},
        {FIELD_YYYYMMDD, "19991231", 0, day_number(1999, 12, 31), 0},
        {FIELD_YYYYMMDD, "2012-12-", 0, 1, 370},
        {FIELD_DDMMYY, "311299", 0, day_number(1999, 12, 31), 0},
        {FIELD_DDMMYY, "010100", 2000, day_number(2000, 1, 1), 0},
        {FIELD_DDMMYYYY, "31121999", 0, day_number(1999, 12, 31), 0},
        {FIELD_DDMMYYYY, "3112199 ", 0, 1, 370},
        {FIELD_HHMMSS, "123456", 0, time_value(12, 34, 56), 0},
        {FIELD_HHMMSS, "12a456", 0, 0, 373},
        {FIELD_HHMMSS, "126000", 0, 0, 374},
        {FIELD_HHMM, "1234", 0, time_value(12, 34, 0), 0},
        {FIELD_HHMM, "12:3", 0, 0, 373},
    };
    for (const Case &c : cases) {
        // The digit time types go with time columns and the others with date columns, so the field
        // type decides which column to build; a wrong pairing would already be refused by select.
        bool time = c.field_type == FIELD_HHMMSS || c.field_type == FIELD_HHMM;
        TestDef def(time ? T_TIME : T_DATE);
        // A length of 8 satisfies the width check of each type in the table, including the
        // full-year forms, and lets the shorter forms be read from a field wider than they need.
        select(def, c.field_type, 8);
        import_options(false, false, c.century);
        def.set_text(c.text);
        memset(def.col, 0x5A, 8);
        int16_t status = def->ToColumn(h, def.get());
        EXPECT_EQ(get_col(def), c.want) << c.text;
        EXPECT_EQ(one_number(), c.message) << c.text;
        EXPECT_EQ(status, c.message ? IMPEXP_WARNING : 0) << c.text;
    }
    // The text quotes the field content as it stands, with the dashes that made it invalid.
    TestDef def(T_DATE);
    select(def, FIELD_YYYYMMDD, 8);
    def.set_text("2012-12-");
    def->ToColumn(h, def.get());
    auto got = messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "Invalid digits in date '2012-12-' in field 3 (AMOUNT)");

    use_kind(OP_EXP_UNLOAD_CONV);
    // Parts a form has no room for are dropped: HHMM turns 23:59:58 into 2359 without rounding up,
    // and YYMMDD leaves out the century. A wider field gets blanks behind the digits, so YYMMDD in
    // 8 characters is "991231" and two blanks.
    struct Out {
        uint8_t field_type;
        int16_t width;
        const char *want;
    } const outs[] = {
        {FIELD_YYMMDD, 6, "991231"},   {FIELD_YYMMDD, 8, "991231  "}, {FIELD_YYYYMMDD, 8, "19991231"},
        {FIELD_DDMMYY, 6, "311299"},   {FIELD_DDMMYYYY, 8, "31121999"}, {FIELD_HHMMSS, 6, "235958"},
        {FIELD_HHMM, 4, "2359"},
    };
    for (const Out &o : outs) {
        bool time = o.field_type == FIELD_HHMMSS || o.field_type == FIELD_HHMM;
        TestDef out(time ? T_TIME : T_DATE);
        select(out, o.field_type, o.width);
        if (time)
            out.set_col<float>(time_value(23, 59, 58));
        else
            out.set_col<int32_t>(static_cast<int32_t>(day_number(1999, 12, 31)));
        EXPECT_EQ(out->ToField(h, out.get()), 0);
        EXPECT_STREQ(out.field, o.want);
    }
}

// ---- EBCDIC --------------------------------------------------------------------------------------------------

// Code page 500 of one character, from the C library's converter.
int cp500(char c)
{
    // Returns -1 if the library has no such converter, and the caller then leaves out the
    // comparison with the code page.
    iconv_t cd = iconv_open("IBM500", "ISO-8859-1");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return -1;
    char in[1] = {c};
    char out[4] = {};
    // iconv moves the pointers and lowers the counts it is given, so it needs variables of its own
    // here; the result is read from the start of out.
    char *ip = in, *op = out;
    size_t il = 1, ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // iconv reports failure as the largest size_t. The cast to unsigned char keeps bytes above
    // 0x7F positive, so that 'A' comes back as 0xC1 and not as a negative number that could be
    // taken for the failure value.
    return r == static_cast<size_t>(-1) ? -1 : static_cast<unsigned char>(out[0]);
}

TEST(Ebcdic, Tables)
{
    // Spot checks that do not need iconv. Control characters, DEL, bytes beyond ASCII and the
    // grave accent become the EBCDIC blank 0x40.
    struct Case {
        unsigned char ascii, ebcdic;
    } const fixed[] = {{'A', 0xC1}, {'a', 0x81}, {'0', 0xF0}, {' ', 0x40}, {'|', 0x6A}, {'`', 0x40},
                       {'\t', 0x40}, {0x00, 0x40}, {0x7F, 0x40}, {0xE9, 0x40}};
    for (const Case &c : fixed) {
        unsigned char b = c.ascii;
        AsciiToEbcdic(&b);
        EXPECT_EQ(b, c.ebcdic) << int(c.ascii);
    }
    // Uses the letter A as a probe, so that a system without this converter still runs the
    // remaining checks.
    bool have_cp500 = cp500('A') == 0xC1;
    for (int c = 0x20; c <= 0x7E; ++c) {
        unsigned char b = static_cast<unsigned char>(c);
        AsciiToEbcdic(&b);
        // The grave accent and the vertical bar are left out because the tables map them in their
        // own way, pinned in the list above.
        if (have_cp500 && c != '`' && c != '|') {
            EXPECT_EQ(b, cp500(static_cast<char>(c))) << c;
        }
        // Converts the same byte back in place. The grave accent cannot survive, since it became a
        // blank on the way out.
        EbcdicToAscii(&b);
        EXPECT_EQ(b, c == '`' ? ' ' : c) << "round trip of " << c;
    }
    // Bytes nothing maps to read as blanks.
    int images = 0;
    for (int b = 0; b < 256; ++b) {
        unsigned char x = static_cast<unsigned char>(b);
        EbcdicToAscii(&x);
        unsigned char back = x;
        AsciiToEbcdic(&back);
        // A byte counts as an image if it comes back unchanged from EBCDIC to ASCII and back. 0x40
        // is left out because it is the blank itself, which unmapped bytes also read as; it takes
        // the else branch and passes there. The 95 characters from 0x20 to 0x7E without the blank
        // and the grave accent make the 93 checked below.
        if (back == b && !(b == 0x40))
            ++images;
        else
            EXPECT_EQ(x, ' ') << b;
    }
    EXPECT_EQ(images, 93); // every printable character but the blank and the grave accent
    for (unsigned char b : {0x79, 0xBB, 0x3F, 0xFA, 0xFF, 0x00}) {
        unsigned char x = b;
        EbcdicToAscii(&x);
        EXPECT_EQ(x, ' ') << int(b);
    }
}

} // namespace
