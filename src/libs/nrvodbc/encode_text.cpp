// Encoders of character and binary C types: texts sent as texts, parsed
// into numbers or decoded from hexadecimal; binary buffers sent as bytes.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "libs/nrvodbc/convert_datetime.h"
#include "libs/nrvodbc/encode.h"
#include "libs/nrvodbc/euc.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/odbc_unicode.h"

namespace {

// The row's text: narrow, the application's bytes; wide, its UTF-8 form
// (owned here). ok is false after the wide conversion posted its failure.
struct RowText {
    // Points into the application's buffer, at inline_text or at owned, so a RowText must stay
    // where it was built: a copy would point into the other object's array and free owned twice.
    const char *text = nullptr;
    int64_t length = 0;        // bytes of text
    int64_t app_length = 0;    // the application's length: bytes, or units for wide text
    char *owned = nullptr;
    bool ok = true;
    // A short ASCII value is its own UTF-8 form: it is narrowed here,
    // without an allocation per value (a bulk insert binds many).
    char inline_text[128];
    ~RowText() { free(owned); }
};

// Borrows the application's buffer without copying it. An explicit length is taken as it stands,
// with no search for a NUL, and a negative one counts as 0; without a length the text runs to its
// NUL, and a null pointer gives length 0.
void narrow_text(const ParamCall *call, RowText *t)
{
    t->text = call->value;
    if (call->has_length)
        t->length = call->length < 0 ? 0 : call->length;
    else
        t->length = call->value ? static_cast<int64_t>(strlen(call->value)) : 0;
    t->app_length = t->length;
}

// Counts 16-bit units. The application's length is in bytes and is halved, so a trailing odd byte
// is dropped: 7 bytes give 3 units.
int64_t wide_units(const ParamCall *call)
{
    if (call->has_length)
        return call->length < 0 ? 0 : call->length / 2;
    return wide_length(reinterpret_cast<const SQLWCHAR *>(call->value));
}

// Called in the check pass and again in the write pass, so the wide text is converted anew each
// time. Wide text is first tried as ASCII in inline_text; the allocating conversion is the
// fallback.
void row_text(const ParamCall *call, int wide, RowText *t)
{
    if (!wide) {
        narrow_text(call, t);
        return;
    }
    t->app_length = wide_units(call);
    const SQLWCHAR *wide_value = reinterpret_cast<const SQLWCHAR *>(call->value);
    // The strict comparison leaves room for the terminator: at most 127 units are narrowed into
    // the 128 bytes.
    if (wide_value && t->app_length < static_cast<int64_t>(sizeof t->inline_text)) {
        int64_t i = 0;
        while (i < t->app_length && wide_value[i] < 0x80) {
            t->inline_text[i] = static_cast<char>(wide_value[i]);
            ++i;
        }
        // If a unit of 0x80 or more stopped the loop, the partial copy is abandoned and the whole
        // value is converted below.
        if (i == t->app_length) {
            t->inline_text[i] = '\0';
            t->text = t->inline_text;
            // strlen ends the text at an embedded NUL, just as the converted path does. Five units
            // "ab", NUL, "cd" give length 2 here, while app_length stays 5.
            t->length = static_cast<int64_t>(strlen(t->inline_text));
            return;
        }
    }
    t->owned = wide_to_utf8_alloc(2, call->dbc, wide_value, static_cast<int32_t>(t->app_length));
    if (!t->owned) {
        t->ok = false;
        return;
    }
    t->text = t->owned;
    t->length = static_cast<int64_t>(strlen(t->owned));
}

// A NUL-terminated copy for the parsers (they never read past the value).
std::string parse_copy(const RowText &t) { return std::string(t.text ? t.text : "", static_cast<size_t>(t.length)); }

// The number parsers must not follow the process locale: where the decimal mark is a comma, "1.5"
// would stop at the point and be refused. The object is created on first use and kept for the life
// of the process.
locale_t c_locale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

// Fails the call: in the write pass the request keeps its form.
int16_t fail(const ParamCall *call, const char *state)
{
    int16_t r = param_fail(call, state);
    if (!call->check)
        put_failed_element(call);
    return r;
}

// Tells whether the text parses as the target date or time type. The parsed structure is thrown
// away, because the write pass sends the text itself.
int16_t check_datetime_text(const ParamCall *call, const char *text, int64_t length)
{
    // Only dates and times are parsed: other values, a bulk loader's
    // megabytes of text among them, are not worth a copy.
    if (call->sql_type != SQL_TYPE_DATE && call->sql_type != SQL_TYPE_TIME && call->sql_type != SQL_TYPE_TIMESTAMP)
        return SQL_SUCCESS;
    int32_t n = static_cast<int32_t>(length);
    // The value may have no terminator in the application's buffer, and the copy supplies one.
    std::string copy(text ? text : "", static_cast<size_t>(length));
    switch (call->sql_type) {
    case SQL_TYPE_DATE: {
        SQL_DATE_STRUCT d;
        return parse_date_text(&d, copy.c_str(), n, nullptr, call->stmt) == 0 ? SQL_SUCCESS : SQL_ERROR;
    }
    case SQL_TYPE_TIME: {
        SQL_TIME_STRUCT t;
        return parse_time_text(&t, copy.c_str(), n, nullptr, call->stmt) == 0 ? SQL_SUCCESS : SQL_ERROR;
    }
    case SQL_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT ts{};
        return parse_datetime_text(&ts, copy.c_str(), n, call->stmt) == 0 ? SQL_SUCCESS : SQL_ERROR;
    }
    default:
        return SQL_SUCCESS;
    }
}

// Base-10 integer with leading white space and a sign; 22018 for anything
// after the number (or no number at all when the text is not empty).
int parse_integer(const std::string &text, long long *out, bool *overflow)
{
    const char *start = text.c_str();
    char *end = nullptr;
    // strtoll_l sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // otherwise be read as overflow.
    errno = 0;
    *out = strtoll_l(start, &end, 10, c_locale());
    *overflow = errno == ERANGE;
    // "12 " fails because of the trailing blank. Empty text leaves end on the terminator and is
    // accepted as 0. Digits too large for 64 bits are still consumed, so they succeed here with
    // overflow set.
    if (*end != '\0')
        return -1;
    return 0;
}

// Returns -1 for anything but a hexadecimal digit, so that validation can tell a bad character
// from the digit 0.
int hex_value(unsigned c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    return -1;
}

} // namespace

// For decoding after validation: it looks at the low byte alone and turns a character that is not
// a digit into 0 instead of reporting it.
int hex_digit_value(unsigned c)
{
    int v = hex_value(c & 0xFF);
    return v < 0 ? 0 : v;
}

// Yields the value as an integer scaled by 10^scale, without going through floating point. At
// scale 2, "-12.345" builds 1234, drops the 5 and returns -1234; "7" returns 700. Trailing blanks
// are refused with 22018.
int16_t parse_scaled_decimal(const ParamCall *call, const char *text, int scale, int64_t *out)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    int64_t m = 0;
    // -1 until the decimal point is met, then the number of fraction digits taken into m.
    int fraction = -1;
    for (; *p; ++p) {
        // Stops once enough fraction digits are taken. At scale 0, "12.9" sets fraction to 0 at
        // the point and leaves the loop at the 9.
        if (fraction >= scale)
            break;
        if (*p == '.') {
            fraction = 0;
        } else if (*p >= '0' && *p <= '9') {
            // m is built without its sign, so the largest magnitude accepted is
            // 9223372036854775807 for negative values too.
            if (__builtin_mul_overflow(m, 10, &m) || __builtin_add_overflow(m, *p - '0', &m))
                return param_fail(call, "22003");
            if (fraction >= 0)
                ++fraction;
        } else {
            return param_fail(call, "22018");
        }
    }
    // digits beyond the scale are dropped; anything else there is no number
    for (; *p; ++p)
        if (*p < '0' || *p > '9')
            return param_fail(call, "22018");
    // Pads the missing fraction digits: "1.5" at scale 3 arrives with m 15 and fraction 1, and two
    // rounds make it 1500.
    for (int f = fraction < 0 ? 0 : fraction; f < scale; ++f)
        if (__builtin_mul_overflow(m, 10, &m))
            return param_fail(call, "22003");
    *out = negative ? -m : m;
    return SQL_SUCCESS;
}

// In the check pass, character targets are measured in characters and date or time targets are
// parsed; nothing is sent. In the write pass the bytes go out without either test being repeated.
int16_t encode_text_as_text(ParamCall *call, int wide)
{
    RowText t;
    row_text(call, wide, &t);
    // The conversion has already posted its error, so fail() is not used here; the write pass
    // still has to put an element in the value's place.
    if (!t.ok)
        return call->check ? SQL_ERROR : (put_failed_element(call), SQL_ERROR);
    if (call->check) {
        switch (call->sql_type) {
        case SQL_CHAR:
        case SQL_VARCHAR: {
            int32_t count;
            if (wide) {
                // Wide text is counted from the application's own units, two bytes apiece, and not
                // from its UTF-8 form.
                count = count_text_chars(wide_char_codec.decoder, reinterpret_cast<const uint8_t *>(call->value),
                                         static_cast<int32_t>(2 * t.app_length), 1);
            } else {
                // The scope object lives to the end of this branch, so it covers the whole count
                // of the locale's bytes.
                OdbcLocaleScope scope;
                count = count_text_chars(locale_to_wchar_t, reinterpret_cast<const uint8_t *>(t.text),
                                         static_cast<int32_t>(t.length), 1);
            }
            if (count < 0)
                return param_fail(call, "22021");
            return check_param_length(call, count);
        }
        default:
            return check_datetime_text(call, t.text, t.length);
        }
    }
    // The conversion works on a copy, which can grow and leaves the application's buffer
    // unchanged. If it fails, control falls through and the original bytes are sent.
    if (!wide && call->dbc->translate_option == 1 && t.length > 0) {
        std::string converted(t.text, static_cast<size_t>(t.length));
        if (local_to_euc_grown(call->dbc, converted) == 0) {
            put_text_element(call, converted.data(), static_cast<int64_t>(converted.size()));
            return SQL_SUCCESS;
        }
    }
    put_text_element(call, t.text, t.length);
    return SQL_SUCCESS;
}

int16_t encode_text_as_decimal(ParamCall *call, int wide)
{
    RowText t;
    row_text(call, wide, &t);
    if (!t.ok)
        return call->check ? SQL_ERROR : (put_failed_element(call), SQL_ERROR);
    int64_t m = 0;
    std::string copy = parse_copy(t);
    // The parser has posted the SQLSTATE itself; calling fail() here would post a second one.
    if (parse_scaled_decimal(call, copy.c_str(), call->ipd->scale, &m) != SQL_SUCCESS) {
        if (!call->check)
            put_failed_element(call);
        return SQL_ERROR;
    }
    if (!call->check)
        put_decimal_element(call, m);
    return SQL_SUCCESS;
}

namespace {

// Differs from the tags 3 and 4 that the other integer encoders pass, so it can mark the bigint
// case.
constexpr int bigint_element = 0;

// The integer encoders differ only in the range they accept and the element
// they write: a 32-bit element of the given tag, or a bigint, which also
// refuses a value past 64 bits in the write pass.
int16_t encode_text_as_int(ParamCall *call, int wide, int16_t (*in_range)(const ParamCall *, long long), int tag)
{
    RowText t;
    row_text(call, wide, &t);
    if (!t.ok)
        return call->check ? SQL_ERROR : (put_failed_element(call), SQL_ERROR);
    long long v = 0;
    bool overflow = false;
    if (parse_integer(parse_copy(t), &v, &overflow) != 0)
        return fail(call, "22018");
    // Overflow is tested first because strtoll_l then returns the nearest 64-bit limit, which the
    // bigint range test could take for a real value.
    if (call->check)
        return overflow ? param_out_of_range(call) : in_range(call, v);
    if (tag != bigint_element) {
        // The range is tested in the check pass alone, so this cast depends on that pass having
        // accepted the same value.
        put_int_element(call->session, tag, static_cast<int32_t>(v));
        return SQL_SUCCESS;
    }
    if (overflow)
        return param_out_of_range(call), put_failed_element(call), SQL_ERROR;
    put_bigint(call->session, v);
    return SQL_SUCCESS;
}

} // namespace

int16_t encode_text_as_smallint(ParamCall *call, int wide)
{
    auto in_range = [](const ParamCall *c, long long v) { return check_smallint_range(c, static_cast<double>(v)); };
    return encode_text_as_int(call, wide, in_range, 4);
}

int16_t encode_text_as_integer(ParamCall *call, int wide)
{
    auto in_range = [](const ParamCall *c, long long v) -> int16_t {
        return v < INT32_MIN || v > INT32_MAX ? param_out_of_range(c) : SQL_SUCCESS;
    };
    return encode_text_as_int(call, wide, in_range, 3);
}

int16_t encode_text_as_bigint(ParamCall *call, int wide)
{
    auto in_range = [](const ParamCall *c, long long v) { return check_bigint_range(c, static_cast<double>(v)); };
    return encode_text_as_int(call, wide, in_range, bigint_element);
}

int16_t encode_text_as_double(ParamCall *call, int wide)
{
    RowText t;
    row_text(call, wide, &t);
    if (!t.ok)
        return call->check ? SQL_ERROR : (put_failed_element(call), SQL_ERROR);
    std::string copy = parse_copy(t);
    char *end = nullptr;
    double v = strtod_l(copy.c_str(), &end, c_locale());
    if (*end != '\0')
        return fail(call, "22018");
    // The limit is the largest finite float. "1e39" is a valid double but has no REAL value, so it
    // gets 22003.
    if (call->declared == SQL_REAL && std::fabs(v) > 3.4028234663852886e38)
        return fail(call, "22003");
    if (!call->check)
        put_double_element(call, v);
    return SQL_SUCCESS;
}

// Reads the application's units directly, without a RowText. The digits end at the given length or
// at the first NUL, whichever comes first.
int16_t encode_hex_as_binary(ParamCall *call, int wide)
{
    const char *who = wide ? "Cwchar2BINARY" : "Cchar2BINARY";
    int64_t len;
    if (wide)
        len = wide_units(call);
    else
        len = call->has_length ? (call->length < 0 ? 0 : call->length) : static_cast<int64_t>(strlen(call->value));
    auto unit = [&](int64_t i) -> unsigned {
        if (wide) {
            SQLWCHAR c;
            // memcpy is used because the application's buffer need not be aligned for SQLWCHAR.
            memcpy(&c, call->value + 2 * i, sizeof c);
            return c;
        }
        return static_cast<unsigned char>(call->value[i]);
    };
    int64_t n = 0;
    while (n < len && unit(n) != 0)
        ++n;
    if (call->check) {
        for (int64_t i = 0; i < n; ++i) {
            unsigned c = unit(i);
            if (c > 128 || hex_value(c) < 0)
                return param_fail(call, "22018");
        }
        // half a byte cannot be sent
        if (n % 2 != 0)
            return param_fail(call, "22018");
        if (!call->dbc->server_supports_binary)
            return param_fail(call, "HYC00");
        // The length compared is that of the decoded bytes, half the number of digits.
        return check_param_length(call, n / 2);
    }
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(static_cast<size_t>(n / 2));
    } catch (const std::bad_alloc &) {
        return fail(call, "HY001");
    }
    // Two digits make one byte: "4A6F" gives 16 * 4 + 10 = 0x4A, then 0x6F. The loop relies on the
    // digits having been validated in the check pass.
    for (int64_t i = 0; i < n / 2; ++i)
        bytes[static_cast<size_t>(i)] =
            static_cast<unsigned char>(16 * hex_digit_value(unit(2 * i)) + hex_digit_value(unit(2 * i + 1)));
    put_binary_element(call, bytes.data(), static_cast<int64_t>(bytes.size()), who);
    return SQL_SUCCESS;
}

namespace {

// With an explicit length, zero bytes inside the buffer count as data; without one the first zero
// byte ends the value.
int64_t binary_length(const ParamCall *call)
{
    if (call->has_length)
        return call->length < 0 ? 0 : call->length;
    return static_cast<int64_t>(strlen(call->value));
}

} // namespace

int16_t Cbin2BINARY(ParamCall *call)
{
    int64_t length = binary_length(call);
    if (call->check) {
        if (!call->dbc->server_supports_binary)
            return param_fail(call, "HYC00");
        return check_param_length(call, length);
    }
    put_binary_element(call, call->value, length, "Cbin2BINARY");
    return SQL_SUCCESS;
}

// The bytes are sent as they are, without the EUC conversion of narrow text, and for character
// targets the check pass does not measure them.
int16_t encode_binary_as_text(ParamCall *call)
{
    int64_t length = binary_length(call);
    if (call->check)
        return check_datetime_text(call, call->value, length);
    put_text_element(call, call->value, length);
    return SQL_SUCCESS;
}

// The buffer holds a 64-bit integer in the machine's byte order, which is sent as the scaled value
// without applying a scale. Bytes after the eighth are ignored.
int16_t encode_binary_as_decimal(ParamCall *call)
{
    // a shorter buffer is never read past its end
    if (call->has_length && call->length < 8)
        return fail(call, "22018");
    if (!call->check) {
        int64_t m;
        memcpy(&m, call->value, sizeof m);
        put_decimal_element(call, m);
    }
    return SQL_SUCCESS;
}
