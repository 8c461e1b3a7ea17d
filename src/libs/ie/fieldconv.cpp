// The field conversions: the choice of routines per (field type, column
// type) and the routines themselves.
#include "libs/ie/fieldconv.h"

#include "libs/ie/iecharsets.h"
#include "libs/ie/iemessages.h"
#include "libs/ie/utility_dates.h"
#include "libs/ie/utility_numbers.h"
#include "libs/ziroduz/ravedevoz.h"

#include <sqlext.h>

#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// ---- what a routine needs to know ------------------------------------------------------------------

enum ColClass {
    // The order matters: is_integer takes everything up to C_BIG and is_numeric everything up to
    // C_DBL. A new class has to go in on the right side of both.
    C_TINY,
    C_SMALL,
    C_INT,
    C_BIG,
    C_DEC9,  // precision up to 9: int32 scaled
    C_DEC18, // precision 10 and more: int64 scaled
    C_REAL,
    C_DBL,
    C_DATE,
    C_TIME,
    C_TS,
    C_CHR,
    C_OTHER,
};

// The converters call this again for each value, so the column's type and precision must stay as
// they were when SelectConversions chose the routines.
ColClass column_class(const ConvDef *d)
{
    switch (d->ColType) {
    case SQL_TINYINT:
        return C_TINY;
    case SQL_SMALLINT:
        return C_SMALL;
    case SQL_INTEGER:
        return C_INT;
    case SQL_BIGINT:
        return C_BIG;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        // Nine digits reach 999999999, which fits an int32. Ten digits may not, so they need an
        // int64.
        return d->ColPrec <= 9 ? C_DEC9 : C_DEC18;
    case SQL_REAL:
        return C_REAL;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return C_DBL;
    case SQL_DATE:
        return C_DATE;
    case SQL_TIME:
    case COLUMN_TIME_ZONE:
        return C_TIME;
    case SQL_TIMESTAMP:
    case COLUMN_TIMESTAMP_ZONE:
        return C_TS;
    case SQL_CHAR:
    case SQL_VARCHAR:
        return C_CHR;
    default:
        return C_OTHER;
    }
}

bool is_numeric(ColClass c) { return c <= C_DBL; }
bool is_integer(ColClass c) { return c <= C_BIG; }

// Bytes of a column value.
int column_size(ColClass c)
{
    switch (c) {
    case C_TINY:
        return 1;
    case C_SMALL:
        return 2;
    case C_BIG:
    case C_DEC18:
    case C_DBL:
    case C_TS:
        return 8;
    // Four bytes covers INTEGER, short decimals, REAL, dates (an int32 day number) and times (a
    // float fraction of a day). Character columns land here too, so clear_column is not meant for
    // them.
    default:
        return 4;
    }
}

int field_int_size(uint8_t type) { return type == FIELD_INT1 ? 1 : type == FIELD_INT2 ? 2 : type == FIELD_INT4 ? 4 : 8; }

// Sign-extends to 64 bits. memcpy works at any address, so the value need not be aligned in its
// row or record.
int64_t get_int(const void *p, int size)
{
    switch (size) {
    case 1: {
        int8_t v;
        memcpy(&v, p, 1);
        return v;
    }
    case 2: {
        int16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    case 4: {
        int32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    default: {
        int64_t v;
        memcpy(&v, p, 8);
        return v;
    }
    }
}

// Keeps just the low bytes of v. Callers check the range first and pass 0 for a refused value.
void put_int(void *p, int size, int64_t v)
{
    switch (size) {
    case 1: {
        int8_t x = static_cast<int8_t>(v);
        memcpy(p, &x, 1);
        break;
    }
    case 2: {
        int16_t x = static_cast<int16_t>(v);
        memcpy(p, &x, 2);
        break;
    }
    case 4: {
        int32_t x = static_cast<int32_t>(v);
        memcpy(p, &x, 4);
        break;
    }
    default:
        memcpy(p, &v, 8);
        break;
    }
}

template <typename T>
void put_value(void *p, T v)
{
    memcpy(p, &v, sizeof v);
}

void clear_column(ConvDef *d, ColClass c) { memset(d->ColData, 0, static_cast<size_t>(column_size(c))); }

// The range of an integer of the class or of a field of the size.
bool in_class_range(ColClass c, int64_t v)
{
    switch (c) {
    case C_TINY:
        return v >= -128 && v <= 127;
    case C_SMALL:
        return v >= -32768 && v <= 32767;
    case C_INT:
        return v >= INT32_MIN && v <= INT32_MAX;
    // BIGINT takes any int64. Other classes come out true as well, so this says something about
    // integer classes only.
    default:
        return true;
    }
}

ColClass class_of_size(int size) { return size == 1 ? C_TINY : size == 2 ? C_SMALL : size == 4 ? C_INT : C_BIG; }

const char *class_name(ColClass c)
{
    return c == C_TINY ? "TINYINT" : c == C_SMALL ? "SMALLINT" : c == C_INT ? "INTEGER" : "BIGINT";
}

// Bounds every index into kPow10. 10^18 is the largest power of ten that fits an int64.
int clamp_scale(int scale) { return scale < 0 ? 0 : scale > 18 ? 18 : scale; }

double pow10d(int n) { return static_cast<double>(kPow10[clamp_scale(n)]); }

// The job settings that the routines look at. These defaults apply for a null handle and for kinds
// that have no such settings.
struct Options {
    bool implied_dp = false;
    bool strict = false;
    bool truncate = false;
    bool left_justify = false;
    int16_t century = 0;
    const ConvFormats *formats = nullptr;
};

// Gathers the settings from the part of the handle that the job's kind uses. Exports have no
// strict, truncate or century setting, and a server conversion brings formats only. The formats
// pointer refers to the layout itself, which must outlive the result.
Options options_of(const ImpExpHandle *h)
{
    Options o;
    if (!h)
        return o;
    switch (h->kind) {
    case OP_IMP_CONV:
    case OP_IMP_CONV_LOAD:
        o.implied_dp = h->conv.settings.ImpliedDp != 0;
        o.strict = h->conv.settings.StrictDecimals != 0;
        o.truncate = h->conv.settings.Truncate != 0;
        o.century = h->conv.settings.Century;
        o.formats = h->conv.layout ? &h->conv.layout->formats : nullptr;
        break;
    case OP_EXP_UNLOAD:
    case OP_EXP_UNLOAD_CONV:
    case OP_EXP_CONV:
        o.implied_dp = h->exp.settings.ImpliedDp != 0;
        o.left_justify = h->left_justify_integers != 0;
        o.formats = h->exp.layout ? &h->exp.layout->formats : nullptr;
        break;
    case OP_IMP_SERVER_CONV:
        o.formats = h->load.layout ? &h->load.layout->formats : nullptr;
        break;
    default:
        break;
    }
    return o;
}

const char *format_of(const Options &o, ColClass c)
{
    // Null sends the caller to the ISO form. Any class other than date and time gets the timestamp
    // format, so the callers ask for these three classes only.
    if (!o.formats)
        return nullptr;
    const char *f = c == C_DATE ? o.formats->DateFormat : c == C_TIME ? o.formats->TimeFormat : o.formats->TimestampFormat;
    return f && *f ? f : nullptr;
}

// Used in import messages. The export routines put ColNo in theirs.
int16_t field_number(const ConvDef *d) { return MessageFieldNumber(d, true); }

std::string int_text(int64_t v)
{
    // The longest text, that of INT64_MIN, has 20 characters, so 24 leave room for the terminator.
    char text[24];
    Int64Value value = Int64Make(v);
    FormatInt64Value(&value, text);
    return text;
}

// Locale-independent float texts: fixed places, or printf's "%.*e".
std::string fixed_text(double v, int places)
{
    // The largest double has 309 digits before the point. With a sign, a point and the 18 places
    // callers ask for at most, that is 329 characters.
    char text[400];
    auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, places);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string();
}

std::string exponent_text(double v, int places)
{
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, places);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string();
}

// The fewest digits that read back as the same double. It serves messages 334 and 335, where the
// exact value helps to find the record.
std::string shortest_text(double v)
{
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, v);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string();
}

// ---- character fields on export ----------------------------------------------------------------------

// Bytes the field's buffer holds without its terminator.
int32_t field_room(const ConvDef *d)
{
    // A variable-width field has FieldLen 0 and may take up to 200 bytes. FieldCapacity includes
    // the terminator, so a capacity of 11 limits the text to 10.
    int32_t room = d->FieldLen > 0 ? d->FieldLen : 200;
    if (d->FieldCapacity > 0 && room > d->FieldCapacity - 1)
        room = d->FieldCapacity - 1;
    return room < 0 ? 0 : room;
}

void blank_field(ConvDef *d)
{
    char *out = static_cast<char *>(d->FieldData);
    // A variable-width field is left as an empty string and a fixed one is filled with blanks over
    // its width.
    int32_t n = d->FieldLen > 0 ? field_room(d) : 0;
    memset(out, ' ', static_cast<size_t>(n));
    out[n] = '\0';
}

// Blank-pads what is already in a fixed-width field to its width.
void pad_field(ConvDef *d)
{
    char *out = static_cast<char *>(d->FieldData);
    if (d->FieldLen <= 0)
        return;
    // "ab" in a field of width 5 becomes "ab" and three blanks. The length is searched only within
    // the field's room, and variable-width fields have already returned.
    int32_t room = field_room(d);
    size_t n = strnlen(out, static_cast<size_t>(room));
    memset(out + n, ' ', static_cast<size_t>(room) - n);
    out[room] = '\0';
}

// Chooses the message in put_field_text: numbers post 331 with their text, dates and times post
// 381 with the form that did not fit.
enum TooLong { TOO_LONG_NUMBER, TOO_LONG_DATE, TOO_LONG_TIME, TOO_LONG_TIMESTAMP };

// The text as the field's value: a fixed-width field blank-padded to its
// width, a variable-width one as it is. Text that does not fit is reported
// and the field left blank.
int16_t put_field_text(ImpExpHandle *h, ConvDef *d, const std::string &text, TooLong kind, const char *form = "")
{
    // Nothing is cut to fit, since a shortened number or date would be a different value. The form
    // argument is used in message 381 only.
    int32_t room = field_room(d);
    if (static_cast<int32_t>(text.size()) > room) {
        blank_field(d);
        switch (kind) {
        case TOO_LONG_NUMBER:
            return IssueMessage(h, 331, text, d->ColNo, d->Name);
        case TOO_LONG_DATE:
            return IssueMessage(h, 381, "Date", form, d->ColNo, d->Name, room);
        case TOO_LONG_TIME:
            return IssueMessage(h, 381, "Time", form, d->ColNo, d->Name, room);
        case TOO_LONG_TIMESTAMP:
            return IssueMessage(h, 381, "Timestamp", form, d->ColNo, d->Name, room);
        }
    }
    char *out = static_cast<char *>(d->FieldData);
    memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    pad_field(d);
    return 0;
}

// printf's "%0*d" and "%-*d" of a whole number.
std::string padded_int(int64_t v, int width, bool left_justify)
{
    // For -42 and width 6 the result is "-00042", or "-42" and three blanks when left-justified.
    // Digits already as wide as the field, or wider, come back unchanged, and put_field_text
    // reports those that do not fit.
    std::string digits = int_text(v);
    if (static_cast<int>(digits.size()) >= width)
        return digits;
    if (left_justify)
        return digits + std::string(static_cast<size_t>(width) - digits.size(), ' ');
    // The zeros go behind the minus sign, at index 1.
    size_t sign = v < 0 ? 1 : 0;
    digits.insert(sign, static_cast<size_t>(width) - digits.size(), '0');
    return digits;
}

// A scaled value as sign, whole part, "." and exactly scale digits.
std::string scaled_text(int64_t v, int scale)
{
    // Negated as unsigned, because -v would overflow for INT64_MIN.
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    uint64_t unit = static_cast<uint64_t>(kPow10[clamp_scale(scale)]);
    char text[48];
    // The sign is printed separately, as the whole part may be 0: -5 with scale 2 gives "-0.05". A
    // scale of 0 would give "5.0", so callers use int_text for it.
    snprintf(text, sizeof text, "%s%llu.%0*llu", v < 0 ? "-" : "", static_cast<unsigned long long>(magnitude / unit),
             clamp_scale(scale), static_cast<unsigned long long>(magnitude % unit));
    return text;
}

// Fraction-of-second digits: scale digits of fraction * 10^scale, plus a
// half, truncated (never carried into the seconds).
std::string fraction_digits(double fraction, int scale)
{
    // kPow10 has no entry below 0 and callers pass a positive scale only. For 0.9996 with scale 3
    // the rounded number is 1000, which is held at 999 because the seconds are already written.
    scale = scale > 9 ? 9 : scale;
    int64_t unit = kPow10[scale];
    int64_t n = static_cast<int64_t>(fraction * static_cast<double>(unit) + 0.5);
    n = n < 0 ? 0 : n >= unit ? unit - 1 : n;
    // Room for any long long: g++ 12 at -O3 cannot see the range above.
    char text[32];
    snprintf(text, sizeof text, "%0*lld", scale, static_cast<long long>(n));
    return text;
}

std::string default_time_form(int scale)
{
    return scale > 0 ? "HH:NN:SS." + std::string(static_cast<size_t>(scale > 9 ? 9 : scale), 'T') : "HH:NN:SS";
}

// ---- shared value paths ------------------------------------------------------------------------------

// A date read as yyyymmdd (a year of 99 or less by the century rule).
int16_t store_packed_date(ImpExpHandle *h, ConvDef *d, int64_t value, int16_t century)
{
    // 20240315 splits into 2024, 3 and 15, and 990315 into 99, 3 and 15, where the century rule
    // then picks the full year.
    int32_t year = static_cast<int32_t>(value / 10000);
    DateParts p = {static_cast<int16_t>(WidenTwoDigitYear(year, century)),
                   static_cast<int16_t>(value % 10000 / 100), static_cast<int16_t>(value % 100)};
    if (year > 9999 || year < -9999)
        p.year = 0; // refused below with the parts it can show
    return DateToDayNumber(h, d, &p);
}

int16_t store_packed_time(ImpExpHandle *h, ConvDef *d, int64_t value, double fraction)
{
    // 123456 is 12:34:56. An hour of more than two digits becomes 99, because narrowing to 16 bits
    // could make it look valid: 65537 would turn into 1.
    int64_t hour = value / 10000;
    TimeParts p = {static_cast<int16_t>(hour > 99 || hour < -99 ? 99 : hour), static_cast<int16_t>(value % 10000 / 100),
                   static_cast<int16_t>(value % 100), static_cast<float>(fraction)};
    return TimeToDayFraction(h, d, &p);
}

// A float going to an integer field: 1, 2 and 4 bytes truncate toward zero
// within range, 8 bytes round.
int16_t double_to_int_field(ImpExpHandle *h, ConvDef *d, int size, double x)
{
    if (size == 8) {
        Int64Value out;
        int16_t status = DoubleToInt64(h, d, x, &out);
        put_int(d->FieldData, 8, Int64Get(out));
        return status;
    }
    // The range is tested after truncation, so 127.9 still fits one byte as 127. A NaN fails both
    // comparisons and ends at message 353 with a field of 0.
    double t = std::trunc(x);
    double low = size == 1 ? -128.0 : size == 2 ? -32768.0 : -2147483648.0;
    double high = size == 1 ? 127.0 : size == 2 ? 32767.0 : 2147483647.0;
    if (t >= low && t <= high) {
        put_int(d->FieldData, size, static_cast<int64_t>(t));
        return 0;
    }
    put_int(d->FieldData, size, 0);
    return IssueMessage(h, 353, x, d->ColNo, d->Name, size);
}

// Decimal digits read back into an integer column (rules C and P, and text).
int16_t text_to_small_integer(ImpExpHandle *h, ConvDef *d, ColClass c, char *text, bool strict, NumberMarks marks,
                              int range_message)
{
    // The digits are read as an int32 first and then held against the narrower class. On any
    // failure the column is left 0. The range_message argument says which wording applies: 321
    // names the column type, 330 does not.
    int32_t v = 0;
    int16_t status = TextToInt32(h, d, text, &v, true, strict, marks);
    if (status == 0 && !in_class_range(c, v)) {
        clear_column(d, c);
        if (range_message == 321)
            return IssueMessage(h, 321, text, field_number(d), d->Name, class_name(c));
        return IssueMessage(h, 330, text, field_number(d), d->Name);
    }
    put_int(d->ColData, column_size(c), status == 0 ? v : 0);
    return status;
}

int16_t text_to_bigint(ImpExpHandle *h, ConvDef *d, char *text, bool strict, NumberMarks marks)
{
    Int64Value v;
    int16_t status = TextToInt64(h, d, text, &v, true, strict, marks);
    // v is read only after a success, as it has no value of its own before TextToInt64 sets it.
    put_int(d->ColData, 8, status == 0 ? Int64Get(v) : 0);
    return status;
}

int16_t text_to_float_column(ImpExpHandle *h, ConvDef *d, ColClass c, char *text, NumberMarks marks)
{
    // REAL has its own parser call, so the text is turned into a float directly and not into a
    // double that is narrowed afterwards.
    if (c == C_REAL) {
        float v = 0;
        int16_t status = TextToReal(h, d, text, &v, true, marks);
        put_value(d->ColData, v);
        return status;
    }
    double v = 0;
    int16_t status = TextToDouble(h, d, text, &v, true, marks);
    put_value(d->ColData, v);
    return status;
}

// ---- integer fields (2 to 5) --------------------------------------------------------------------------

int16_t int_to_column(ImpExpHandle *h, ConvDef *d)
{
    const Options o = options_of(h);
    const ColClass c = column_class(d);
    const int fs = field_int_size(d->FieldType);
    const int64_t v = get_int(d->FieldData, fs);
    // The 8-byte paths below run on this text, and so share the range checks and messages of the
    // character fields.
    std::string digits = int_text(v);

    if (is_integer(c)) {
        const int cs = column_size(c);
        if (fs == 8 && c != C_BIG) // C
            return text_to_small_integer(h, d, c, digits.data(), o.strict, PlainMarks, 330);
        // A column at least as wide as the field holds any value of it, so no range check is
        // needed.
        if (cs >= fs) { // copy, widen
            put_int(d->ColData, cs, v);
            return 0;
        }
        if (in_class_range(c, v)) { // N
            put_int(d->ColData, cs, v);
            return 0;
        }
        clear_column(d, c);
        // The message depends on both widths: 310 for a 2-byte field, 311 for a wider one into
        // TINYINT, 312 for one into SMALLINT.
        int message = fs == 2 ? 310 : c == C_TINY ? 311 : 312;
        return IssueMessage(h, message, v, field_number(d), d->Name);
    }
    switch (c) {
    case C_DEC9: {
        if (fs == 8) // F
            return TextToDecimal32(h, d, digits.data(), o.implied_dp, o.strict, PlainMarks);
        // D
        int scale = o.implied_dp ? 0 : clamp_scale(d->ColScale);
        int64_t limit = kPow10[clamp_scale(d->ColPrec)];
        // Tested before multiplying, so the product cannot overflow. v came from at most 4 bytes,
        // so negating it is no problem. For DECIMAL(5,2) the value 1234 scales to 123400, reaches
        // the limit of 100000 and is refused. With precision 6 it is stored.
        bool fits = (v < 0 ? -v : v) <= INT64_MAX / kPow10[scale];
        int64_t scaled = fits ? v * kPow10[scale] : 0;
        if (fits && (scaled < 0 ? -scaled : scaled) < limit) {
            put_value(d->ColData, static_cast<int32_t>(scaled));
            return 0;
        }
        clear_column(d, c);
        // The message shows the scaled number. When the product was not computed, appending the
        // zeros gives the same digits.
        std::string shown = fits ? int_text(scaled) : digits + std::string(static_cast<size_t>(scale), '0');
        return IssueMessage(h, 339, shown, field_number(d), d->Name, d->ColPrec);
    }
    case C_DEC18: // E, F
        return TextToDecimal64(h, d, digits.data(), o.implied_dp, o.strict, PlainMarks);
    case C_REAL:
        if (fs == 8)
            return text_to_float_column(h, d, c, digits.data(), PlainMarks);
        put_value(d->ColData, static_cast<float>(v));
        return 0;
    case C_DBL:
        if (fs == 8)
            return text_to_float_column(h, d, c, digits.data(), PlainMarks);
        // Exact, since a double holds any integer of 4 bytes.
        put_value(d->ColData, static_cast<double>(v));
        return 0;
    // Date and time columns come here with 4-byte fields only, as SelectConversions refuses the
    // other integer widths for them.
    case C_DATE:
        return store_packed_date(h, d, v, o.century);
    case C_TIME:
        return store_packed_time(h, d, v, 0.0);
    default:
        return 0;
    }
}

int16_t column_to_int(ImpExpHandle *h, ConvDef *d)
{
    const Options o = options_of(h);
    const ColClass c = column_class(d);
    const int fs = field_int_size(d->FieldType);

    if (is_integer(c)) {
        const int cs = column_size(c);
        const int64_t v = get_int(d->ColData, cs);
        // A BIGINT for a narrower field goes through text and an int32. The check against the
        // field's own width follows, as 1-byte and 2-byte fields hold less.
        if (c == C_BIG && fs < 8) { // C'
            std::string digits = int_text(v);
            int32_t r = 0;
            int16_t status = TextToInt32(h, d, digits.data(), &r, false, false, PlainMarks);
            if (status == 0 && !in_class_range(class_of_size(fs), r)) {
                r = 0;
                status = IssueMessage(h, 331, digits, d->ColNo, d->Name);
            }
            put_int(d->FieldData, fs, r);
            return status;
        }
        if (fs >= cs || in_class_range(class_of_size(fs), v)) { // copy, widen, N
            put_int(d->FieldData, fs, v);
            return 0;
        }
        put_int(d->FieldData, fs, 0);
        // 350 is SMALLINT into 1 byte, 351 INTEGER into 1 byte and 352 INTEGER into 2 bytes. A
        // TINYINT fits any field and does not get here.
        int message = c == C_SMALL ? 350 : fs == 1 ? 351 : 352;
        return IssueMessage(h, message, v, d->ColNo, d->Name);
    }
    switch (c) {
    case C_DEC9: { // D'
        // A stored 12345 with scale 2 becomes 123.45, and double_to_int_field drops or rounds the
        // fraction by the field's width. Under implied decimals the scaled number 12345 itself is
        // the field's value.
        double x = LoadValue<int32_t>(d->ColData);
        if (!o.implied_dp)
            x /= pow10d(d->ColScale);
        return double_to_int_field(h, d, fs, x);
    }
    case C_DEC18: { // E'
        int64_t v = LoadValue<int64_t>(d->ColData);
        if (fs == 8) {
            // Done in integers, because a double is exact only up to 2^53 and would change long
            // decimals. The division drops the fraction toward zero, so 1.99 gives 1.
            put_int(d->FieldData, 8, o.implied_dp ? v : v / kPow10[clamp_scale(d->ColScale)]);
            return 0;
        }
        Int64Value value = Int64Make(v);
        double x;
        Int64ToDouble(&value, &x);
        if (!o.implied_dp)
            x /= pow10d(d->ColScale);
        return double_to_int_field(h, d, fs, x);
    }
    case C_REAL: // G'
        return double_to_int_field(h, d, fs, LoadValue<float>(d->ColData));
    case C_DBL:
        return double_to_int_field(h, d, fs, LoadValue<double>(d->ColData));
    case C_DATE: {
        DateParts p;
        DayNumberToDate(LoadValue<int32_t>(d->ColData), &p);
        // March 15, 2024 becomes 20240315, the form store_packed_date takes apart on import. The
        // width is 4 because only FIELD_INT4 is allowed for dates and times.
        put_int(d->FieldData, 4, p.year * 10000L + p.month * 100L + p.day);
        return 0;
    }
    case C_TIME: {
        TimeParts p;
        DayFractionToTime(LoadValue<float>(d->ColData), &p);
        // 12:34:56 becomes 123456. The fraction of a second has no place in this form and is
        // dropped.
        put_int(d->FieldData, 4, p.hour * 10000L + p.minute * 100L + p.second);
        return 0;
    }
    default:
        return 0;
    }
}

// ---- float fields (6, 7) --------------------------------------------------------------------------------

int16_t float_to_column(ImpExpHandle *h, ConvDef *d)
{
    const Options o = options_of(h);
    const ColClass c = column_class(d);
    const bool wide = d->FieldType == FIELD_FLOAT8;
    // Widening a 4-byte float to double is exact, so one set of range checks serves both field
    // sizes.
    const double v = wide ? LoadValue<double>(d->FieldData) : LoadValue<float>(d->FieldData);

    switch (c) {
    case C_TINY:
    case C_SMALL:
    case C_INT: { // G
        double t = std::trunc(v);
        // The outer bounds come first, because converting a NaN or a value beyond the int64 range
        // to an integer is undefined. Only then is the class's own range checked. 32767.9 fits
        // SMALLINT as 32767.
        bool fits = t >= -2147483648.0 && t <= 2147483647.0 && in_class_range(c, static_cast<int64_t>(t));
        put_int(d->ColData, column_size(c), fits ? static_cast<int64_t>(t) : 0);
        if (fits)
            return 0;
        return IssueMessage(h, 320, v, field_number(d), d->Name, class_name(c));
    }
    case C_BIG: {
        // The upper bound is 2^63, one more than the largest BIGINT, so it must be excluded.
        // Written as a negated range test so that a NaN, which fails each comparison, is refused
        // as well.
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) {
            clear_column(d, c);
            return IssueMessage(h, 320, v, field_number(d), d->Name, "BIGINT");
        }
        Int64Value out;
        int16_t status = DoubleToInt64(h, d, v, &out);
        put_int(d->ColData, 8, Int64Get(out));
        return status;
    }
    case C_DEC9: { // H: rounded to nearest, so that 1.15 * 100 is 115
        double scaled = o.implied_dp ? v : v * pow10d(d->ColScale);
        if (!std::isfinite(scaled)) {
            clear_column(d, c);
            return IssueMessage(h, 320, v, field_number(d), d->Name, "DECIMAL");
        }
        // Under the default rounding mode a tie goes to the even neighbour, so 12.5 becomes 12.
        double r = std::nearbyint(scaled);
        // Checked after rounding, which can add a digit: 999.996 for DECIMAL(5,2) scales to
        // 99999.6, rounds to 100000 and no longer has five digits.
        if (std::fabs(r) >= pow10d(d->ColPrec)) {
            clear_column(d, c);
            return IssueMessage(h, 339, fixed_text(r, 0), field_number(d), d->Name, d->ColPrec);
        }
        put_value(d->ColData, static_cast<int32_t>(r));
        return 0;
    }
    case C_DEC18: { // I
        // An infinity or a NaN has no digits for TextToDecimal64 to read, so it is refused before
        // the text is made.
        if (!std::isfinite(v)) {
            clear_column(d, c);
            return IssueMessage(h, 320, v, field_number(d), d->Name, "DECIMAL");
        }
        // Under implied decimals the value already is the scaled number: a
        // point in its text would be refused.
        std::string text = fixed_text(v, o.implied_dp ? 0 : clamp_scale(d->ColScale));
        return TextToDecimal64(h, d, text.data(), o.implied_dp, o.strict, PlainMarks);
    }
    case C_REAL:
        if (!wide) { // copy
            memcpy(d->ColData, d->FieldData, 4);
            return 0;
        }
        // Only finite values too large for a float are refused. Infinities and NaNs exist in a
        // float as well and pass.
        if (std::isfinite(v) && std::fabs(v) > FLT_MAX) { // narrow
            clear_column(d, c);
            return IssueMessage(h, 334, shortest_text(v), field_number(d), d->Name);
        }
        put_value(d->ColData, static_cast<float>(v));
        return 0;
    case C_DBL:
        if (wide)
            memcpy(d->ColData, d->FieldData, 8);
        else
            put_value(d->ColData, v);
        return 0;
    default:
        return 0;
    }
}

int16_t column_to_float(ImpExpHandle *h, ConvDef *d)
{
    const Options o = options_of(h);
    const ColClass c = column_class(d);
    const bool wide = d->FieldType == FIELD_FLOAT8;
    double x = 0;

    // Each class either writes the field and returns, or leaves its value in x for the common
    // store at the end.
    switch (c) {
    case C_TINY:
    case C_SMALL:
    case C_INT:
    case C_BIG: // convert, F'
        x = static_cast<double>(get_int(d->ColData, column_size(c)));
        if (!wide) { // straight to float: one rounding
            put_value(d->FieldData, static_cast<float>(get_int(d->ColData, column_size(c))));
            return 0;
        }
        break;
    case C_DEC9: // H'
        x = LoadValue<int32_t>(d->ColData);
        if (!o.implied_dp)
            x /= pow10d(d->ColScale);
        break;
    case C_DEC18: { // I'
        Int64Value value = Int64Make(LoadValue<int64_t>(d->ColData));
        // The double may already round a long decimal here, which dividing by the scale does not
        // undo.
        Int64ToDouble(&value, &x);
        if (!o.implied_dp)
            x /= pow10d(d->ColScale);
        break;
    }
    case C_REAL:
        if (!wide) {
            memcpy(d->FieldData, d->ColData, 4);
            return 0;
        }
        x = LoadValue<float>(d->ColData);
        break;
    case C_DBL:
        // Copied as bytes, so the stored pattern stays exactly the same.
        if (wide) {
            memcpy(d->FieldData, d->ColData, 8);
            return 0;
        }
        x = LoadValue<double>(d->ColData);
        if (std::isfinite(x) && std::fabs(x) > FLT_MAX) { // narrow
            put_value(d->FieldData, 0.0f);
            return IssueMessage(h, 335, shortest_text(x), d->ColNo, d->Name);
        }
        break;
    default:
        return 0;
    }
    if (wide)
        put_value(d->FieldData, x);
    else
        put_value(d->FieldData, static_cast<float>(x));
    return 0;
}

// ---- packed decimal fields (9) ------------------------------------------------------------------------

int16_t packed_to_column(ImpExpHandle *h, ConvDef *d)
{
    const Options o = options_of(h);
    const ColClass c = column_class(d);
    // Put in place before decoding, because the early returns below leave it there. For a date the
    // stand-by value is day 1, as in the text and digit fields, and 0 for the other classes.
    if (c == C_DATE)
        put_value<int32_t>(d->ColData, 1);
    else
        clear_column(d, c);
    std::string digits;
    int16_t status = PackedToText(h, d, digits);
    if (status != 0)
        return status;

    switch (c) {
    case C_TINY:
    case C_SMALL:
    case C_INT: // P
        // Message 321 is chosen for packed fields, while character and 8-byte integer fields get
        // 330.
        return text_to_small_integer(h, d, c, digits.data(), o.strict, PlainMarks, 321);
    case C_BIG:
        return text_to_bigint(h, d, digits.data(), o.strict, PlainMarks);
    case C_DEC9:
        // The job's implied-decimal and strict settings are deliberately not looked at for packed
        // decimals: both arguments are false.
        return TextToDecimal32(h, d, digits.data(), false, false, PlainMarks);
    case C_DEC18:
        return TextToDecimal64(h, d, digits.data(), false, false, PlainMarks);
    case C_DATE: {
        int32_t v = 0;
        status = TextToInt32(h, d, digits.data(), &v, true, o.strict, PlainMarks);
        if (status != 0)
            return status;
        // A packed zero means there is no date. The column is marked null and keeps the day 1
        // stored above.
        if (v == 0) {
            d->SetNull = 1;
            return 0;
        }
        return store_packed_date(h, d, v, o.century);
    }
    case C_TIME: {
        // With a scale the number carries a fraction of a second: 123456.25 is split into 123456,
        // read as 12:34:56, and 0.25.
        if (d->ColScale != 0) {
            double v = 0;
            status = TextToDouble(h, d, digits.data(), &v, true, PlainMarks);
            if (status != 0)
                return status;
            double whole = std::trunc(v);
            return store_packed_time(h, d, static_cast<int64_t>(whole), std::fabs(v - whole));
        }
        int32_t v = 0;
        status = TextToInt32(h, d, digits.data(), &v, true, o.strict, PlainMarks);
        if (status != 0)
            return status;
        return store_packed_time(h, d, v, 0.0);
    }
    default:
        return 0;
    }
}

// Digits that do not fit the field make TextToPacked return a negative value. A packed zero is
// then stored, so the field still holds a readable number beside message 331.
int16_t put_packed(ImpExpHandle *h, ConvDef *d, const std::string &digits)
{
    if (TextToPacked(d, digits.c_str()) >= 0)
        return 0;
    TextToPacked(d, "0");
    return IssueMessage(h, 331, digits, d->ColNo, d->Name);
}

int16_t column_to_packed(ImpExpHandle *h, ConvDef *d)
{
    const ColClass c = column_class(d);
    char text[48];
    switch (c) {
    case C_TINY:
    case C_SMALL:
    case C_INT:
    case C_DEC9:
    case C_BIG:
    case C_DEC18: // K: a decimal's scale stays implicit in its digits
        return put_packed(h, d, int_text(get_int(d->ColData, column_size(c))));
    case C_DATE: {
        DateParts p;
        DayNumberToDate(LoadValue<int32_t>(d->ColData), &p);
        // Four packed bytes hold seven digits, too few for yyyymmdd, so the year is cut to two:
        // 1999-12-31 becomes 991231. Adding 100 before the second remainder keeps a negative year
        // from giving a negative number.
        if (d->FieldLen == 4)
            snprintf(text, sizeof text, "%02d%02d%02d", (p.year % 100 + 100) % 100, p.month, p.day);
        else
            snprintf(text, sizeof text, "%04d%02d%02d", p.year, p.month, p.day);
        return put_packed(h, d, text);
    }
    case C_TIME: {
        TimeParts p;
        DayFractionToTime(LoadValue<float>(d->ColData), &p);
        snprintf(text, sizeof text, "%02d%02d%02d", p.hour, p.minute, p.second);
        std::string digits = text;
        // The fraction follows the seconds without a point, as a packed number cannot hold one:
        // 12:34:56.25 with scale 2 becomes 12345625.
        if (d->ColScale > 0)
            digits += fraction_digits(p.fraction, d->ColScale);
        return put_packed(h, d, digits);
    }
    default:
        return 0;
    }
}

// ---- character fields (1, 50, 8) ----------------------------------------------------------------------

int16_t chars_to_character_column(ImpExpHandle *h, ConvDef *d, const Options &o)
{
    return EncodeCharacterField(h, d, d->FieldChars, o.truncate);
}

int16_t text_to_column(ImpExpHandle *h, ConvDef *d)
{
    const Options o = options_of(h);
    const ColClass c = column_class(d);
    // Character columns branch off before FieldData is taken as char text, because
    // EncodeCharacterField reads it as 32-bit characters.
    if (c == C_CHR)
        return chars_to_character_column(h, d, o);
    char *text = static_cast<char *>(d->FieldData);
    // Text from a file has the marks set for its field. The other converters pass PlainMarks,
    // since their digits were produced by the program itself.
    const NumberMarks marks = FieldMarks(d);

    switch (c) {
    case C_TINY:
    case C_SMALL:
    case C_INT:
        return text_to_small_integer(h, d, c, text, o.strict, marks, 330);
    case C_BIG:
        return text_to_bigint(h, d, text, o.strict, marks);
    case C_DEC9:
        return TextToDecimal32(h, d, text, o.implied_dp, o.strict, marks);
    case C_DEC18:
        return TextToDecimal64(h, d, text, o.implied_dp, o.strict, marks);
    case C_REAL:
    case C_DBL:
        return text_to_float_column(h, d, c, text, marks);
    case C_DATE: {
        // Written before parsing, so a refused or null date leaves day 1 in the column and not the
        // value of an earlier record.
        put_value<int32_t>(d->ColData, 1);
        DateParts p;
        const char *format = format_of(o, c);
        // A format from the layout replaces the ISO form entirely. The routines with a format take
        // the text from the definition, while the ISO ones get it as an argument.
        int16_t status = format ? ParseDateWithFormat(h, d, format, &p, o.century, false)
                                : ParseIsoDate(h, d, &p, text, true);
        if (status != 0)
            return status;
        // A date whose parts are all zero stands for null. Leaving this out would hand month 0 and
        // day 0 to DateToDayNumber.
        if (p.year == 0 && p.month == 0 && p.day == 0) {
            d->SetNull = 1;
            return 0;
        }
        return DateToDayNumber(h, d, &p);
    }
    case C_TIME: {
        // Times have no null rule like that of dates, because 00:00:00 is midnight, a real value.
        put_value(d->ColData, 0.0f);
        TimeParts p;
        const char *format = format_of(o, c);
        int16_t status = format ? ParseTimeWithFormat(h, d, format, &p, false) : ParseIsoTime(h, d, &p, text, true);
        if (status != 0)
            return status;
        return TimeToDayFraction(h, d, &p);
    }
    case C_TS: {
        put_value(d->ColData, 0.0);
        TimestampParts p;
        const char *format = format_of(o, c);
        int16_t status = format ? ParseTimestampWithFormat(h, d, format, &p, o.century, false)
                                : ParseIsoTimestamp(h, d, &p, text, true);
        if (status != 0)
            return status;
        // Only the date parts decide, so a zero date is null whatever time follows it.
        if (p.year == 0 && p.month == 0 && p.day == 0) {
            d->SetNull = 1;
            return 0;
        }
        return TimestampToValue(h, d, &p);
    }
    default:
        return 0;
    }
}

// A date or time written by the job's format into the field.
int16_t formatted_to_field(ConvDef *d, int16_t status)
{
    // The format routines write into the field themselves, so what remains is to pad the result to
    // the width, or to blank whatever a failed one left behind.
    if (status != 0)
        blank_field(d);
    else
        pad_field(d);
    return status;
}

int16_t column_to_text(ImpExpHandle *h, ConvDef *d)
{
    const Options o = options_of(h);
    const ColClass c = column_class(d);
    // A variable-width field gets width 0, which turns off all padding below.
    const int width = d->FieldLen > 0 ? d->FieldLen : 0;
    char text[64];

    switch (c) {
    case C_CHR: {
        const char *value = reinterpret_cast<const char *>(d->ColData);
        int32_t room = field_room(d);
        // Copies up to the first zero byte or the field's room, whichever comes first. No message
        // is posted for a longer value, unlike put_field_text.
        size_t n = strnlen(value, static_cast<size_t>(room));
        char *out = static_cast<char *>(d->FieldData);
        memcpy(out, value, n);
        out[n] = '\0';
        pad_field(d);
        return 0;
    }
    case C_TINY:
    case C_SMALL:
    case C_INT:
    case C_BIG:
        return put_field_text(h, d, padded_int(get_int(d->ColData, column_size(c)), width, o.left_justify),
                              TOO_LONG_NUMBER);
    case C_REAL:
        // Six places give 7 significant digits for a REAL, such as "1.500000e+00", and the 14
        // places below give 15 for a double.
        return put_field_text(h, d, exponent_text(LoadValue<float>(d->ColData), 6), TOO_LONG_NUMBER);
    case C_DBL:
        return put_field_text(h, d, exponent_text(LoadValue<double>(d->ColData), 14), TOO_LONG_NUMBER);
    case C_DEC9: {
        int32_t v = LoadValue<int32_t>(d->ColData);
        std::string value = o.implied_dp ? int_text(v) : scaled_text(v, d->ColScale);
        if (!o.implied_dp && d->ColScale <= 0)
            value = int_text(v);
        // "%0*" pads with zeros after the sign.
        if (static_cast<int>(value.size()) < width)
            value.insert(v < 0 ? 1 : 0, static_cast<size_t>(width) - value.size(), '0');
        return put_field_text(h, d, value, TOO_LONG_NUMBER);
    }
    case C_DEC18: {
        int64_t v = LoadValue<int64_t>(d->ColData);
        std::string value = o.implied_dp || d->ColScale <= 0 ? int_text(v) : scaled_text(v, d->ColScale);
        return put_field_text(h, d, value, TOO_LONG_NUMBER);
    }
    case C_DATE: {
        DateParts p;
        DayNumberToDate(LoadValue<int32_t>(d->ColData), &p);
        if (const char *format = format_of(o, c))
            return formatted_to_field(d, FormatDateWithFormat(h, &p, format, d, d->FieldLen));
        snprintf(text, sizeof text, "%04d-%02d-%02d", p.year, p.month, p.day);
        return put_field_text(h, d, text, TOO_LONG_DATE, "YYYY-MM-DD");
    }
    case C_TIME: {
        TimeParts p;
        DayFractionToTime(LoadValue<float>(d->ColData), &p);
        if (const char *format = format_of(o, c))
            return formatted_to_field(d, FormatTimeWithFormat(h, &p, format, d, d->FieldLen));
        snprintf(text, sizeof text, "%02d:%02d:%02d", p.hour, p.minute, p.second);
        std::string value = text;
        // The fraction has exactly ColScale digits, up to 9, so 12:34:56 and a quarter second at
        // scale 2 is "12:34:56.25".
        if (d->ColScale > 0)
            value += "." + fraction_digits(p.fraction, d->ColScale);
        return put_field_text(h, d, value, TOO_LONG_TIME, default_time_form(d->ColScale).c_str());
    }
    case C_TS: {
        TimestampParts p;
        ValueToTimestamp(LoadValue<double>(d->ColData), &p);
        if (const char *format = format_of(o, c))
            return formatted_to_field(d, FormatTimestampWithFormat(h, &p, format, d, d->FieldLen));
        snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                 p.second);
        std::string value = text;
        if (d->ColScale > 0)
            value += "." + fraction_digits(p.fraction, d->ColScale);
        // Built to match the text above, so message 381 shows the user how wide the field would
        // have to be.
        std::string form = "YYYY-MM-DD " + default_time_form(d->ColScale);
        return put_field_text(h, d, value, TOO_LONG_TIMESTAMP, form.c_str());
    }
    default:
        return 0;
    }
}

// ---- digit date and time fields (20 to 23, 40, 41) ------------------------------------------------------

int layout_length(uint8_t type)
{
    switch (type) {
    case FIELD_YYYYMMDD:
    case FIELD_DDMMYYYY:
        return 8;
    case FIELD_HHMM:
        return 4;
    // YYMMDD, DDMMYY and HHMMSS have six digits each.
    default:
        return 6;
    }
}

// Has to succeed before number_at is used, which takes fixed positions without looking at what is
// there. An empty field has 0 digits and fails.
bool all_digits(const char *text, int at_least)
{
    int n = 0;
    for (; text[n]; ++n)
        if (text[n] < '0' || text[n] > '9')
            return false;
    return n >= at_least;
}

// For "20240315", from 4 and count 2 give 3.
int number_at(const char *text, int from, int count)
{
    int v = 0;
    for (int i = from; i < from + count; ++i)
        v = v * 10 + (text[i] - '0');
    return v;
}

int16_t digits_to_column(ImpExpHandle *h, ConvDef *d)
{
    const Options o = options_of(h);
    const char *text = static_cast<const char *>(d->FieldData);
    const uint8_t type = d->FieldType;
    const bool time = type == FIELD_HHMMSS || type == FIELD_HHMM;
    // A refused field still leaves a defined value in the column: midnight for a time, day 1 for a
    // date.
    if (!all_digits(text, layout_length(type))) {
        if (time)
            put_value(d->ColData, 0.0f);
        else
            put_value<int32_t>(d->ColData, 1);
        return IssueMessage(h, time ? 373 : 370, text, field_number(d), d->Name);
    }
    if (time) {
        TimeParts p = {static_cast<int16_t>(number_at(text, 0, 2)), static_cast<int16_t>(number_at(text, 2, 2)),
                       static_cast<int16_t>(type == FIELD_HHMMSS ? number_at(text, 4, 2) : 0), 0.0f};
        return TimeToDayFraction(h, d, &p);
    }
    int year, month, day;
    switch (type) {
    case FIELD_YYMMDD:
        // Only the layouts with a two-digit year use the century rule. In the four-digit layouts a
        // year such as 0024 stays 24, whereas store_packed_date widens it.
        year = WidenTwoDigitYear(number_at(text, 0, 2), o.century);
        month = number_at(text, 2, 2);
        day = number_at(text, 4, 2);
        break;
    case FIELD_YYYYMMDD:
        year = number_at(text, 0, 4);
        month = number_at(text, 4, 2);
        day = number_at(text, 6, 2);
        break;
    case FIELD_DDMMYY:
        day = number_at(text, 0, 2);
        month = number_at(text, 2, 2);
        year = WidenTwoDigitYear(number_at(text, 4, 2), o.century);
        break;
    default: // DDMMYYYY
        day = number_at(text, 0, 2);
        month = number_at(text, 2, 2);
        year = number_at(text, 4, 4);
        break;
    }
    // No part has more than four digits, so narrowing to 16 bits loses nothing.
    DateParts p = {static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day)};
    return DateToDayNumber(h, d, &p);
}

int16_t column_to_digits(ImpExpHandle *h, ConvDef *d)
{
    char text[32];
    const uint8_t type = d->FieldType;
    if (type == FIELD_HHMMSS || type == FIELD_HHMM) {
        TimeParts p;
        DayFractionToTime(LoadValue<float>(d->ColData), &p);
        if (type == FIELD_HHMMSS)
            snprintf(text, sizeof text, "%02d%02d%02d", p.hour, p.minute, p.second);
        else
            snprintf(text, sizeof text, "%02d%02d", p.hour, p.minute);
        return put_field_text(h, d, text, TOO_LONG_TIME, type == FIELD_HHMMSS ? "HHNNSS" : "HHNN");
    }
    DateParts p;
    DayNumberToDate(LoadValue<int32_t>(d->ColData), &p);
    // Kept within 0 to 99 even for a negative year, so that "%02d" prints two digits and the
    // layout keeps its width.
    int yy = (p.year % 100 + 100) % 100;
    const char *form = "";
    switch (type) {
    case FIELD_YYMMDD:
        snprintf(text, sizeof text, "%02d%02d%02d", yy, p.month, p.day);
        form = "YYMMDD";
        break;
    case FIELD_YYYYMMDD:
        snprintf(text, sizeof text, "%04d%02d%02d", p.year, p.month, p.day);
        form = "YYYYMMDD";
        break;
    case FIELD_DDMMYY:
        snprintf(text, sizeof text, "%02d%02d%02d", p.day, p.month, yy);
        form = "DDMMYY";
        break;
    default:
        snprintf(text, sizeof text, "%02d%02d%04d", p.day, p.month, p.year);
        form = "DDMMYYYY";
        break;
    }
    return put_field_text(h, d, text, TOO_LONG_DATE, form);
}

} // namespace

int16_t EncodeCharacterField(ImpExpHandle *h, ConvDef *d, int32_t data_length, bool truncate)
{
    // ColPrec counts characters, and each may take four bytes once encoded. ColData must have that
    // much room. It is cleared first, so the bytes behind a shorter text are zero.
    size_t room = static_cast<size_t>(d->ColPrec > 0 ? d->ColPrec : 0) * 4;
    memset(d->ColData, 0, room);
    bool truncated = false;
    uint32_t error = 0, bad = 0;
    // FieldData holds FieldChars characters of 32 bits each here, not bytes. The length returned
    // is the encoded one and goes into ConvLen.
    int32_t length = EncodeColumnText(h, d, static_cast<const uint32_t *>(d->FieldData), d->FieldChars, &truncated,
                                      d->UnknownCodepoint, &error, &bad);
    d->ConvLen = length;
    int16_t status = 0;
    // A destination that is too short is no error at this point. It shows up as truncated, which
    // is judged separately below.
    if (error == UCS_UNREPRESENTABLE)
        status = IssueMessage(h, 302, MessageFieldNumber(d, true), d->Name, bad);
    else if (error != 0 && error != UCS_DEST_BUFFER_TOO_SHORT)
        status = IMPEXP_ERROR; // an unknown set: message 920 is posted
    // With the truncate option the shortened text is stored without a message. data_length is used
    // for the text of message 301 only.
    if (truncated && !truncate)
        status = IssueMessage(h, 301, MessageFieldNumber(d, true), d->Name, data_length, d->ColPrec);
    return status;
}

namespace {

// ---- selection ----------------------------------------------------------------------------------------------

bool export_handle(const ImpExpHandle *h)
{
    return h && (h->kind == OP_EXP_UNLOAD || h->kind == OP_EXP_UNLOAD_CONV || h->kind == OP_EXP_CONV);
}

int16_t refuse(ImpExpHandle *h, const ConvDef *d, int message)
{
    return IssueMessage(h, message, d->FieldNo, d->Name);
}

// The packed field's width against what the column needs.
int16_t check_packed_width(ImpExpHandle *h, const ConvDef *d, ColClass c)
{
    const char *kind = nullptr;
    int required = 0;
    if (c == C_DATE || c == C_TIME) {
        // A width of 4 is enough for a date as well, because column_to_packed then writes a
        // two-digit year. Message 288 nevertheless asks for 5, the width of a date with a full
        // year.
        if (d->FieldLen > 3)
            return 0;
        kind = c == C_DATE ? "date" : "time";
        required = c == C_DATE ? 5 : 4;
    } else {
        // Numbers are checked for exports only, where the column's largest value must fit. On
        // import the width comes from the file, and each value is checked against the column as it
        // is read.
        if (!export_handle(h))
            return 0;
        switch (c) {
        case C_TINY:
            // A packed field of n bytes holds 2n - 1 digits and a sign. The 3 digits of a TINYINT
            // need 2 bytes, the 5 of a SMALLINT 3, the 10 of an INTEGER 6 and the 19 of a BIGINT
            // 10.
            kind = "tinyint", required = 2;
            break;
        case C_SMALL:
            kind = "smallint", required = 3;
            break;
        case C_INT:
            kind = "integer", required = 6;
            break;
        case C_BIG:
            kind = "bigint", required = 10;
            break;
        default:
            // The same rule for decimals: precision 9 needs 9 / 2 + 1 = 5 bytes, and precision 10
            // needs 6.
            kind = "decimal", required = d->ColPrec / 2 + 1;
            break;
        }
        if (d->FieldLen >= required)
            return 0;
    }
    return IssueMessage(h, 288, d->FieldNo, d->Name, kind, d->FieldLen, required);
}

} // namespace

// Picks one routine for import and one for export by the field type, after checking that the
// column's class suits it. Both pointers are set only at the end, so a refused definition keeps
// what it had. Cases the routines do not handle return 0 without writing, so these checks are what
// keeps them from being reached.
int16_t SelectConversions(ImpExpHandle *handle, ConvDef *def)
{
    const ColClass c = column_class(def);
    FieldConverter to_column = nullptr, to_field = nullptr;
    switch (def->FieldType) {
    case FIELD_INT1:
    case FIELD_INT2:
    case FIELD_INT4:
    case FIELD_INT8:
        // A date or time as yyyymmdd or hhmmss needs up to 8 digits, and only the 4-byte field is
        // accepted for it. The message number is computed, giving 281 to 284, so the four integer
        // types must stay consecutive.
        if (!is_numeric(c) && !(def->FieldType == FIELD_INT4 && (c == C_DATE || c == C_TIME)))
            return refuse(handle, def, 281 + def->FieldType - FIELD_INT1);
        to_column = int_to_column;
        to_field = column_to_int;
        break;
    case FIELD_FLOAT4:
    case FIELD_FLOAT8:
        if (!is_numeric(c))
            return refuse(handle, def, def->FieldType == FIELD_FLOAT4 ? 285 : 286);
        to_column = float_to_column;
        to_field = column_to_float;
        break;
    case FIELD_PACKED: {
        // Floats have no fixed number of digits to pack, so REAL and DOUBLE are refused here along
        // with character and timestamp columns.
        if (!(is_numeric(c) && c != C_REAL && c != C_DBL) && c != C_DATE && c != C_TIME)
            return refuse(handle, def, 287);
        int16_t status = check_packed_width(handle, def, c);
        if (status != 0)
            return status;
        to_column = packed_to_column;
        to_field = column_to_packed;
        break;
    }
    case FIELD_CHAR:
    case FIELD_VARCHAR:
        // Text can express any known column type, so only an unknown one is refused. FIELD_NCHAR
        // below is limited to character columns.
        if (c == C_OTHER)
            return refuse(handle, def, 280);
        to_column = text_to_column;
        to_field = column_to_text;
        break;
    case FIELD_NCHAR:
        if (c != C_CHR)
            return refuse(handle, def, 291);
        to_column = text_to_column;
        to_field = column_to_text;
        break;
    case FIELD_YYMMDD:
    case FIELD_YYYYMMDD:
    case FIELD_DDMMYY:
    case FIELD_DDMMYYYY:
    case FIELD_HHMMSS:
    case FIELD_HHMM: {
        bool time = def->FieldType == FIELD_HHMMSS || def->FieldType == FIELD_HHMM;
        // Each layout is for a date or for a time, and the column must be of that same sort.
        if (c != (time ? C_TIME : C_DATE))
            return refuse(handle, def, time ? 290 : 289);
        // Checked once here, so that the whole layout fits the field when column_to_digits writes
        // it.
        if (def->FieldLen < layout_length(def->FieldType))
            return IssueMessage(handle, 292, def->FieldNo, def->Name, def->FieldLen);
        to_column = digits_to_column;
        to_field = column_to_digits;
        break;
    }
    default:
        return IssueMessage(handle, 907, def->FieldType, def->Name);
    }
    def->ToColumn = to_column;
    def->ToField = to_field;
    return 0;
}

// ---- EBCDIC --------------------------------------------------------------------------------------------------

namespace {

// Code page 500 for 0x20 to 0x7E, but "`" is the blank and "|" is 0x6A.
constexpr unsigned char kEbcdicOfPrintable[95] = {
    0x40, 0x4F, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61, 0xF0, 0xF1, 0xF2,
    0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F, 0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5,
    0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    0xE8, 0xE9, 0x4A, 0xE0, 0x5A, 0x5F, 0x6D, 0x40, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92,
    0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x6A, 0xD0, 0xA1,
};

// Inverts the table above at compile time, so the two directions cannot drift apart. Bytes that no
// printable character maps to become blanks.
constexpr std::array<unsigned char, 256> ascii_of_ebcdic()
{
    std::array<unsigned char, 256> table{};
    for (auto &b : table)
        b = ' ';
    // Downwards, so that the blank, not the grave accent, owns 0x40.
    for (int c = 0x7E; c >= 0x20; --c)
        table[kEbcdicOfPrintable[c - 0x20]] = static_cast<unsigned char>(c);
    return table;
}

constexpr std::array<unsigned char, 256> kAsciiOfEbcdic = ascii_of_ebcdic();

} // namespace

// Converts one byte in place. Anything outside 0x20 to 0x7E, control characters included, becomes
// the EBCDIC blank 0x40, so such bytes do not survive a round trip.
void AsciiToEbcdic(unsigned char *byte)
{
    *byte = *byte >= 0x20 && *byte <= 0x7E ? kEbcdicOfPrintable[*byte - 0x20] : 0x40;
}

// The table has an entry for each of the 256 byte values, so the index needs no check.
void EbcdicToAscii(unsigned char *byte) { *byte = kAsciiOfEbcdic[*byte]; }
