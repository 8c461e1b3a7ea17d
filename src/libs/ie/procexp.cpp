// Export processing: the NRB and text export steps and the writers of
// fixed-width and delimited records.
#include "libs/ie/procexp.h"

#include "libs/clientutil/directfile.h"

#include "libs/ie/iecharsets.h"
#include "libs/ie/iecharsettranslate.h"
#include "libs/ie/iediag.h"
#include "libs/ie/iemessages.h"
#include "libs/ie/nrbread.h"
#include "libs/ie/session.h"
#include "libs/ie/utility_dates.h"
#include "libs/ie/utility_numbers.h"
#include "libs/ie/fieldconv.h"
#include "libs/ziroduz/ravedevoz.h"

#include <sql.h>
#include <sqlext.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iconv.h>

namespace {

// The name for messages; a descriptor without one is reported as stdout.
const char *file_name(const FileDesc *out) { return out->name ? out->name : "stdout"; }

// Posts the write error noted on the descriptor with the message of its
// file kind and clears it.
int16_t report_write_error(ImpExpHandle *handle, FileDesc *out, int32_t number)
{
    if (!out->error)
        return IMPEXP_SUCCESS;
    // Taken off the descriptor before posting, so one failure is reported once and the next call
    // returns success. Positive values are errno codes and get their system text; others get a
    // general one.
    const int err = out->error;
    out->error = 0;
    return IssueMessage(handle, number, err, file_name(out), err > 0 ? strerror(err) : "write failed");
}

// One character of a column value in the column's set; *error set when the
// bytes do not decode.
uint32_t decode_char(const ConvDef *def, const unsigned char *bytes, int32_t *pos, int32_t length, UcsError *error)
{
    // A translation on the column takes precedence over its character set. In both ways *pos moves
    // past what was read, and the callers compare it with its old value to notice a decoder that
    // did not advance.
    if (def->Translation) {
        uint32_t status = 0;
        uint32_t c = iecharsettranslate_decode(def->Translation, bytes, pos, length, &status);
        // *error is written on failure only, so the caller clears it before each character.
        if (status)
            *error = status;
        return c;
    }
    switch (def->ColCharset) {
    case CHARSET_UTF8:
    case CHARSET_UTF8_ALT:
        return ucs_decode_utf8(nullptr, bytes, pos, length, error);
    case CHARSET_UTF16:
        return ucs_decode_utf16be(nullptr, bytes, pos, length, error);
    case CHARSET_UTF32:
    case CHARSET_UTF32_ALT:
        return ucs_decode_utf32be(nullptr, bytes, pos, length, error);
    case CHARSET_UCS2:
        return ucs_decode_ucs2be(nullptr, bytes, pos, length, error);
    // One byte is one code point, which holds for ASCII and Latin-1. Other sets would end up here
    // too, which is why known_charset is asked first when a value is encoded. The byte is read
    // without a length test: the caller keeps *pos below length.
    default:
        return bytes[(*pos)++];
    }
}

// Must accept the same sets as decode_char, plus the two one-byte sets its default branch serves.
// A new set has to be added to both.
bool known_charset(const ConvDef *def)
{
    if (def->Translation)
        return true;
    switch (def->ColCharset) {
    case CHARSET_ASCII7:
    case CHARSET_LATIN1:
    case CHARSET_UTF8:
    case CHARSET_UTF8_ALT:
    case CHARSET_UTF16:
    case CHARSET_UTF32:
    case CHARSET_UTF32_ALT:
    case CHARSET_UCS2:
        return true;
    default:
        return false;
    }
}

// Makes room for n more bytes in the definition's text buffer.
bool ensure_text(ImpExpHandle *handle, ConvDef *def, int32_t n)
{
    // n is the size needed from the start of the buffer, not an amount on top of what is used.
    if (def->FieldData && def->FieldCapacity >= n)
        return true;
    // Doubling keeps the number of reallocations small: from 64, a need of 200 gives 256.
    int32_t size = def->FieldCapacity > 0 ? def->FieldCapacity : 64;
    while (size < n)
        size *= 2;
    void *grown = IeRealloc(handle, def->FieldData, static_cast<size_t>(size));
    if (!grown)
        return false;
    // The definition changes only after success. The buffer may have moved, so pointers taken
    // before the call are stale.
    def->FieldData = grown;
    def->FieldCapacity = size;
    return true;
}

// Asked again after each growth of the buffer rather than kept.
char *text_of(ConvDef *def) { return static_cast<char *>(def->FieldData); }

// The text writers below replace snprintf on the export's hot path: each
// writes what the printf conversion named beside it writes and returns the
// position after it.

// "%llu", zero-padded to width digits ("%0*llu").
inline char *put_digits(char *text, uint64_t v, int width = 1)
{
    // The two digits of n, 0 to 99, stand at 2 * n. Nothing here writes a terminator; callers put
    // it at the returned position.
    static const char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                 "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                 "8081828384858687888990919293949596979899";
    // Counted first, because the digits are filled in from the right; zero still has one digit.
    int n = 1;
    for (uint64_t rest = v; rest >= 10; rest /= 10)
        ++n;
    // width is a minimum: longer numbers are not cut.
    if (n < width) {
        memset(text, '0', static_cast<size_t>(width - n));
        text += width - n;
    }
    char *end = text + n;
    char *p = end;
    // Two digits per division, right to left: 12345 puts down 45, then 23, and leaves 1 for the
    // step below.
    while (v >= 100) {
        const char *pair = kPairs + 2 * (v % 100);
        v /= 100;
        *--p = pair[1];
        *--p = pair[0];
    }
    if (v >= 10) {
        *--p = kPairs[2 * v + 1];
        *--p = kPairs[2 * v];
    } else {
        *--p = static_cast<char>('0' + v);
    }
    return end;
}

// "%lld".
char *put_signed(char *text, int64_t v)
{
    if (v < 0)
        *text++ = '-';
    // The magnitude of the smallest value does not fit in 64 bits.
    return put_digits(text, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
}

// A scaled integer with scale decimals: "%s%llu.%0*llu" of its magnitude.
// It is also "%.*lf" of the quotient as a double for a 32-bit value: that
// double lies far closer to the exact decimal than half its last digit.
char *put_scaled(char *text, int64_t v, int scale)
{
    // Without decimals there is no point either.
    if (scale <= 0)
        return put_signed(text, v);
    // The sign is handled apart from the digits so that values between -1 and 0 keep it: -5 with
    // scale 2 is 0 and 05 after the division, written as -0.05.
    uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // scale indexes the table of powers, so callers must have limited it; value_text caps it at
    // 18.
    uint64_t unit = static_cast<uint64_t>(kPow10[scale]);
    if (v < 0)
        *text++ = '-';
    text = put_digits(text, m / unit);
    *text++ = '.';
    // The remainder is padded to the full scale: 1205 with scale 2 gives 12.05, not 12.5.
    return put_digits(text, m % unit, scale);
}

// "%.*e" of a double: to_chars is specified as printf's conversion; NaN and
// infinity go through snprintf itself.
char *put_exponent(char *text, size_t room, double d, int precision)
{
    if (!std::isfinite(d))
        return text + snprintf(text, room, "%.*e", precision, d);
    // One byte is held back for the terminator that the caller adds.
    std::to_chars_result r = std::to_chars(text, text + room - 1, d, std::chars_format::scientific, precision);
    return r.ec == std::errc() ? r.ptr : text + snprintf(text, room, "%.*e", precision, d);
}

// "%02hu:%02hu:%02hu" and "%04hu-%02hu-%02hu".
char *put_clock(char *text, int16_t a, int16_t b, int16_t c, char separator, int first_width)
{
    // first_width is 4 for a year and 2 for an hour; the parts after it take two digits: 7, 5, 9
    // gives 07:05:09.
    text = put_digits(text, static_cast<unsigned short>(a), first_width);
    *text++ = separator;
    text = put_digits(text, static_cast<unsigned short>(b), 2);
    *text++ = separator;
    return put_digits(text, static_cast<unsigned short>(c), 2);
}

// The fraction of a second as ".%0*ld" digits after position at.
void append_fraction(char *text, size_t room, int at, int scale, float fraction)
{
    // Without a scale the text stays as the caller ended it.
    if (scale <= 0)
        return;
    if (scale > 18)
        scale = 18;
    // Rounded to the nearest digit: 0.126 with scale 2 is 12.6 + 0.5, cut to 13.
    long long digits = static_cast<long long>(static_cast<double>(fraction) * static_cast<double>(kPow10[scale]) + 0.5);
    // Rounding must not reach a whole second, as the seconds are already written: 0.999 with scale
    // 2 would give 100 and is held at 99.
    if (digits >= kPow10[scale])
        digits = kPow10[scale] - 1;
    // The quick path needs room for the point, up to 18 digits and the terminator, and digits
    // without a sign. Anything else takes the bounded snprintf.
    if (digits < 0 || room < static_cast<size_t>(at) + 21) {
        snprintf(text + at, room - static_cast<size_t>(at), ".%0*lld", scale, digits);
        return;
    }
    text[at] = '.';
    *put_digits(text + at + 1, static_cast<uint64_t>(digits), scale) = '\0';
}

// The narrow copy of a CHAR or VARCHAR value of an NRB version 1 stream.
int16_t narrow_char_text(ImpExpHandle *handle, const RecordLayout *layout, const ExportConvSettings *settings,
                         ConvDef *def)
{
    // The value is read up to its first zero byte, not by a length.
    const char *value = reinterpret_cast<const char *>(def->ColData);
    const uint32_t sep = static_cast<uint32_t>(layout->separator);
    // QuotingMode 0 quotes each value, 1 quotes where the content calls for it, and other modes do
    // not quote.
    bool quote = settings->QuotingMode == 0;
    // A separator above 127 cannot be looked for among single bytes, so its presence alone leads
    // to quoting. A quote inside the text does not: ab"c stays bare, while a leading quote makes
    // "ab come out as """ab".
    if (settings->QuotingMode == 1)
        quote = sep > 127 || strchr(value, static_cast<int>(sep)) || strchr(value, '\r') || strchr(value, '\n') ||
                StartsWithQuote(value);
    int32_t pos = 0;
    if (!ensure_text(handle, def, 4))
        return IMPEXP_ERROR;
    if (quote)
        text_of(def)[pos++] = '"';
    for (const char *c = value; *c; ++c) {
        // Four bytes cover the character, its doubled quote, the closing quote and the terminator,
        // so the writes after the loop need no test of their own.
        if (!ensure_text(handle, def, pos + 4))
            return IMPEXP_ERROR;
        text_of(def)[pos++] = *c;
        if (quote && *c == '"')
            text_of(def)[pos++] = '"';
    }
    const bool trim = def->ColType == SQL_CHAR ? settings->TrimChars : settings->TrimVarchars;
    // Done before the closing quote is added, and stopped at the opening one, so a value of blanks
    // alone becomes an empty pair of quotes.
    if (trim)
        while (pos > (quote ? 1 : 0) && text_of(def)[pos - 1] == ' ')
            --pos;
    if (quote)
        text_of(def)[pos++] = '"';
    text_of(def)[pos] = '\0';
    // The terminator is not counted.
    def->FieldChars = pos;
    return IMPEXP_SUCCESS;
}

// The text of a value that is neither character data nor NULL, in the
// definition's text buffer.
int16_t value_text(ImpExpHandle *handle, const RecordLayout *layout, const ExportConvSettings *settings, ConvDef *def)
{
    // 64 bytes hold the longest text built here: a timestamp with 18 decimals takes 38 characters,
    // and a 64-bit decimal with sign and point fewer.
    if (!ensure_text(handle, def, 64))
        return IMPEXP_ERROR;
    char *text = text_of(def);
    const size_t room = static_cast<size_t>(def->FieldCapacity);
    const unsigned char *v = def->ColData;
    // Kept within 0 to 18, as it is used as an index into the powers of ten.
    const int scale = def->ColScale < 0 ? 0 : def->ColScale > 18 ? 18 : def->ColScale;
    switch (def->ColType) {
    // The precision tells the stored width: up to 9 digits take 32 bits, more take 64. With scale
    // 2, 12345 is written as 123.45, or as 12345 when the decimal point is implied.
    case SQL_NUMERIC:
    case SQL_DECIMAL: {
        // A 32-bit value: "%.0lf" of the value, or "%.*lf" of the quotient
        // (see put_scaled).
        const int64_t n = def->ColPrec > 9 ? LoadValue<int64_t>(v) : LoadValue<int32_t>(v);
        *put_scaled(text, n, settings->ImpliedDp ? 0 : scale) = '\0';
        break;
    }
    case SQL_INTEGER:
        *put_signed(text, LoadValue<int32_t>(v)) = '\0';
        break;
    case SQL_SMALLINT:
        *put_signed(text, LoadValue<int16_t>(v)) = '\0';
        break;
    // The byte is signed: 0xFF is -1.
    case SQL_TINYINT:
        *put_signed(text, static_cast<int8_t>(v[0])) = '\0';
        break;
    // 14 decimals after the leading digit make 15 significant digits; REAL below gets 7.
    case SQL_FLOAT:
    case SQL_DOUBLE:
        *put_exponent(text, room, LoadValue<double>(v), 14) = '\0';
        break;
    case SQL_REAL:
        *put_exponent(text, room, static_cast<double>(LoadValue<float>(v)), 6) = '\0';
        break;
    case SQL_DATE:
    case SQL_TYPE_DATE: {
        DateParts parts;
        // The date arrives as a 32-bit day number.
        DayNumberToDate(LoadValue<int32_t>(v), &parts);
        if (layout->formats.DateFormat)
            FormatDateWithFormat(handle, &parts, layout->formats.DateFormat, def, 22);
        else
            *put_clock(text, parts.year, parts.month, parts.day, '-', 4) = '\0';
        break;
    }
    case SQL_TIME:
    case SQL_TYPE_TIME:
    case COLUMN_TIME_ZONE: {
        TimeParts parts;
        // The time arrives as a fraction of a day in a float.
        DayFractionToTime(LoadValue<float>(v), &parts);
        if (layout->formats.TimeFormat) {
            FormatTimeWithFormat(handle, &parts, layout->formats.TimeFormat, def, 22);
        } else {
            *put_clock(text, parts.hour, parts.minute, parts.second, ':', 2) = '\0';
            // The fraction goes after the 8 characters of hh:mm:ss, over the terminator.
            append_fraction(text, room, 8, scale, parts.fraction);
        }
        break;
    }
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
    case COLUMN_TIMESTAMP_ZONE: {
        TimestampParts parts;
        ValueToTimestamp(LoadValue<double>(v), &parts);
        if (layout->formats.TimestampFormat) {
            FormatTimestampWithFormat(handle, &parts, layout->formats.TimestampFormat, def, 30);
        } else {
            char *at = put_clock(text, parts.year, parts.month, parts.day, '-', 4);
            *at++ = ' ';
            *put_clock(at, parts.hour, parts.minute, parts.second, ':', 2) = '\0';
            // Date, blank and time take 19 characters, and the fraction starts there.
            append_fraction(text, room, 19, scale, parts.fraction);
        }
        break;
    }
    case SQL_BIGINT: {
        const Int64Value value = LoadValue<Int64Value>(v);
        FormatInt64Value(&value, text);
        break;
    }
    default:
        return IssueMessage(handle, 906, def->ColType, def->Name);
    }
    // Fetched again, because the format functions work on the definition itself and text may no
    // longer be its buffer.
    text = text_of(def);
    def->FieldChars = static_cast<int32_t>(strlen(text));
    return IMPEXP_SUCCESS;
}

// Writes width bytes of a fixed-width character field.
void put_fixed_text(FileDesc *out, const ConvDef *def, bool has_value, bool last, bool ebcdic)
{
    const int32_t width = def->FieldLen > 0 ? def->FieldLen : 0;
    // A field without a value is blank, but as the last of the record it still carries the line
    // end in its final two bytes: width 10 gives 8 blanks, CR and LF. Width 1 has room for the LF
    // alone.
    if (!has_value) {
        for (int32_t i = 0; i < width; ++i) {
            uint8_t b = ' ';
            if (last && i == width - 1)
                b = '\n';
            else if (last && i == width - 2)
                b = '\r';
            // Line ends are written as they are, never translated.
            if (b == ' ')
                PutOutputByteTranslated(out, b, ebcdic);
            else
                PutOutputByte(out, b);
        }
        return;
    }
    const char *text = static_cast<const char *>(def->FieldData);
    // The value is cut or padded to the width: in a field of 5, abcdefg becomes abcde and abc gets
    // two blanks. The rest of the record depends on the width being exact.
    int32_t i = 0;
    for (; text && i < width && text[i]; ++i)
        PutOutputByteTranslated(out, static_cast<uint8_t>(text[i]), ebcdic);
    for (; i < width; ++i)
        PutOutputByteTranslated(out, ' ', ebcdic);
}

// The bytes of an unsigned value, most significant first when big_endian.
template <typename T> void put_ordered(FileDesc *out, T value, bool big_endian)
{
    // Built by shifting, so the result does not depend on the machine's own byte order: 0x0102
    // gives 01 02 when big_endian and 02 01 otherwise.
    for (unsigned i = 0; i < sizeof value; ++i) {
        const unsigned byte = big_endian ? sizeof value - 1 - i : i;
        PutOutputByte(out, static_cast<uint8_t>(value >> (8 * byte)));
    }
}

void put_prefix(FileDesc *out, uint8_t size, bool big_endian, uint32_t value)
{
    switch (size) {
    case 1:
        PutOutputByte(out, static_cast<uint8_t>(value));
        break;
    case 2:
        put_ordered(out, static_cast<uint16_t>(value), big_endian);
        break;
    case 4:
        put_ordered(out, value, big_endian);
        break;
    // Sizes other than 1, 2 and 4 write no prefix.
    default:
        break;
    }
}

} // namespace

// ---- output buffer -----------------------------------------------------------------------

int16_t AllocTextOutput(ImpExpHandle *handle, FileDesc *out)
{
    // A buffer that is large enough is kept along with the bytes waiting in it.
    if (out->out_buffer && out->out_capacity >= OUTPUT_BUFFER_SIZE)
        return IMPEXP_SUCCESS;
    // Replaced rather than grown: bytes waiting in a smaller buffer are dropped, so they have to
    // be flushed before.
    IeFree(out->out_buffer);
    out->out_buffer = static_cast<unsigned char *>(IeCalloc(handle, OUTPUT_BUFFER_SIZE));
    out->out_capacity = out->out_buffer ? OUTPUT_BUFFER_SIZE : 0;
    out->out_length = 0;
    return out->out_buffer ? IMPEXP_SUCCESS : IMPEXP_ERROR;
}

// Has no result: a failure is noted in out->error, and a caller learns of it by testing that and
// calling report_write_error.
void FlushOutput(FileDesc *out)
{
    if (out->out_length > 0 && out->stream) {
        size_t n = fwrite(out->out_buffer, 1, static_cast<size_t>(out->out_length), out->stream);
        // The first error is kept, as later ones tend to follow from it. A short write without an
        // errno counts as EIO.
        if (n < static_cast<size_t>(out->out_length) && !out->error)
            out->error = errno ? errno : EIO;
        // Counts what the stream accepted, so byte_count plus out_length is the position of the
        // next byte while no write fails.
        out->byte_count += static_cast<int64_t>(n);
    }
    // Emptied even after a failed write or without a stream: the writers flush to gain room and
    // would otherwise run past the buffer or loop without end.
    out->out_length = 0;
}

void PutOutputByte(FileDesc *out, uint8_t byte)
{
    // Stores first and tests afterwards, so on entry there must be room for one byte. The writers
    // that fill the buffer directly flush a full one before they return to keep that true.
    // AllocTextOutput must have succeeded before.
    out->out_buffer[out->out_length++] = byte;
    if (out->out_length >= out->out_capacity)
        FlushOutput(out);
}

void PutOutputByteTranslated(FileDesc *out, uint8_t byte, bool ebcdic)
{
    if (ebcdic)
        AsciiToEbcdic(&byte);
    PutOutputByte(out, byte);
}

// ---- the output character set --------------------------------------------------------------

int16_t OpenOutputConverter(ImpExpHandle *handle, const char *charset)
{
    // The handle owns one converter at a time; an earlier one is closed before a new one is
    // opened.
    CloseOutputConverter(handle);
    char locale_set[64];
    const char *target = charset;
    // No name, or an empty one, means the character set of the locale.
    if (!target || !*target) {
        LocaleCharsetName(locale_set, sizeof locale_set);
        target = locale_set;
    }
    // The byte order is named, so iconv neither expects nor takes a byte order mark; it matches
    // the order in which AppendUtf16Unit stores its units.
    iconv_t cd = iconv_open(target, "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // EINVAL is iconv's answer for a conversion it does not support, told apart from failures
        // such as a lack of memory.
        if (errno == EINVAL)
            return IssueMessage(handle, 224, target);
        return IssueMessage(handle, 225, strerror(errno));
    }
    handle->exp.converter = cd;
    // 0 goes through iconv, 1 writes UTF-8 and 2 ASCII directly. The names must match whole, so
    // one with a suffix such as //TRANSLIT stays with iconv and its rules.
    handle->exp.direct_output = 0;
    if (strcasecmp(target, "UTF-8") == 0 || strcasecmp(target, "UTF8") == 0)
        handle->exp.direct_output = 1;
    else if (strcasecmp(target, "ANSI_X3.4-1968") == 0 || strcasecmp(target, "ASCII") == 0 ||
             strcasecmp(target, "US-ASCII") == 0)
        handle->exp.direct_output = 2;
    return IMPEXP_SUCCESS;
}

void CloseOutputConverter(ImpExpHandle *handle)
{
    if (handle->exp.converter)
        iconv_close(static_cast<iconv_t>(handle->exp.converter));
    // Both fields are reset together, so a second close does nothing and a direct mode does not
    // outlive its converter.
    handle->exp.converter = nullptr;
    handle->exp.direct_output = 0;
}

namespace {

// UTF-16 to UTF-8 or ASCII without iconv, with iconv's result: a '?' (and
// message 506, once a call) for what the set cannot take, a lone surrogate
// included.
void write_utf16_direct(ImpExpHandle *handle, FileDesc *out, const char16_t *units, int32_t count, int64_t record,
                        int32_t field)
{
    const bool utf8 = handle->exp.direct_output == 1;
    bool reported = false;
    int32_t at = 0;
    while (at < count) {
        // With 8 bytes free the inner loop can take at least one character, so each pass makes
        // progress.
        if (out->out_capacity - out->out_length < 8)
            FlushOutput(out);
        unsigned char *dst = out->out_buffer + out->out_length;
        // Four bytes are held back, the longest UTF-8 sequence, so a character that starts before
        // this mark fits without a further test.
        unsigned char *const end = out->out_buffer + out->out_capacity - 4;
        while (at < count && dst < end) {
            uint32_t c = units[at];
            // Below 0x80 one unit is one byte in both sets.
            if (c < 0x80) {
                *dst++ = static_cast<unsigned char>(c);
                ++at;
                continue;
            }
            // A lone surrogate reads as its own unit, which the message names.
            size_t next = static_cast<size_t>(at);
            UcsError lone = 0;
            c = ucs_utf16_next(units, static_cast<size_t>(count), &next, c, &lone);
            // In ASCII mode whatever reaches this point is outside the set and counts as not
            // writable.
            const int n = utf8 && !lone ? ucs_utf8_put(c, dst) : -1;
            if (n < 0) {
                *dst++ = '?';
                if (!reported) {
                    // dst is a local position, so the descriptor is brought up to date before
                    // other code runs.
                    out->out_length = static_cast<int32_t>(dst - out->out_buffer);
                    IssueMessage(handle, 506, static_cast<long long>(record), field, c);
                }
                reported = true;
            } else {
                dst += n;
            }
            // A surrogate pair moves on by two units, so a character that cannot be written yields
            // one '?', not two.
            at = static_cast<int32_t>(next);
        }
        out->out_length = static_cast<int32_t>(dst - out->out_buffer);
    }
    // PutOutputByte needs a free byte when it is entered, so a full buffer is not left behind.
    if (out->out_length >= out->out_capacity)
        FlushOutput(out);
}

} // namespace

// Converts UTF-16 units to the output set and appends them to the buffer. There is no result:
// characters that had to be replaced are reported as messages only, and write errors stay on the
// descriptor. record and field serve those messages.
void WriteUtf16Text(ImpExpHandle *handle, FileDesc *out, const char16_t *units, int32_t count, int64_t record,
                    int32_t field)
{
    if (handle->exp.direct_output) {
        write_utf16_direct(handle, out, units, count, record, field);
        return;
    }
    iconv_t cd = static_cast<iconv_t>(handle->exp.converter);
    if (!cd) {
        // No converter (a writer used on its own): the low byte of each unit.
        for (int32_t i = 0; i < count; ++i)
            PutOutputByte(out, units[i] < 0x100 ? static_cast<uint8_t>(units[i]) : '?');
        return;
    }
    bool reported = false;
    int32_t at = 0;
    while (at < count) {
        if (out->out_capacity - out->out_length < 8)
            FlushOutput(out);
        char *in = const_cast<char *>(reinterpret_cast<const char *>(units + at));
        // iconv counts in bytes, two to a unit.
        size_t in_left = static_cast<size_t>(count - at) * 2;
        char *dst = reinterpret_cast<char *>(out->out_buffer + out->out_length);
        size_t dst_left = static_cast<size_t>(out->out_capacity - out->out_length);
        size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
        // Saved at once, as later calls may change errno.
        const int saved = errno;
        // iconv may have converted a part before it stopped, so both positions are worked out from
        // what it left over: of 10 units with 6 bytes unread, 7 are done.
        out->out_length = out->out_capacity - static_cast<int32_t>(dst_left);
        at = count - static_cast<int32_t>(in_left / 2);
        if (rc != static_cast<size_t>(-1) || at >= count)
            break;
        // Merely out of room: flush and carry on at the same character.
        if (saved == E2BIG) {
            FlushOutput(out);
            continue;
        }
        // A character the output set cannot take (or a lone surrogate):
        // "?" in its place.
        size_t next = static_cast<size_t>(at);
        UcsError lone = 0;
        const uint32_t code = ucs_utf16_next(units, static_cast<size_t>(count), &next, units[at], &lone);
        // Two units for a surrogate pair, one for anything else, so the whole character is
        // skipped.
        const int32_t n = static_cast<int32_t>(next) - at;
        // Puts the converter back into its initial state after the failure, before it is used for
        // the '?'.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        static const char16_t question = u'?';
        char *qin = const_cast<char *>(reinterpret_cast<const char *>(&question));
        size_t qleft = 2;
        if (out->out_capacity - out->out_length < 8)
            FlushOutput(out);
        dst = reinterpret_cast<char *>(out->out_buffer + out->out_length);
        dst_left = static_cast<size_t>(out->out_capacity - out->out_length);
        // A set without even a '?' drops the character and posts 507 each time; message 506 for a
        // replaced one comes once a call.
        if (iconv(cd, &qin, &qleft, &dst, &dst_left) == static_cast<size_t>(-1)) {
            IssueMessage(handle, 507, static_cast<long long>(record), field);
        } else {
            out->out_length = out->out_capacity - static_cast<int32_t>(dst_left);
            if (!reported)
                IssueMessage(handle, 506, static_cast<long long>(record), field, code);
        }
        reported = true;
        // Moves past the character in both cases, or the loop would meet it again.
        at += n;
    }
    if (out->out_length >= out->out_capacity)
        FlushOutput(out);
}

// Writes text made of seven-bit characters, such as numbers and dates; the top bit of each byte is
// cleared on both paths.
void WriteNarrowText(ImpExpHandle *handle, FileDesc *out, const char *bytes, int32_t count, int64_t record,
                     int32_t field)
{
    if (handle->exp.direct_output) {
        // Seven-bit units are the same bytes in both sets.
        int32_t done = 0;
        while (done < count) {
            // Limited to the free room, so a long text goes out in pieces with a flush between
            // them.
            int32_t n = std::min(count - done, out->out_capacity - out->out_length);
            unsigned char *dst = out->out_buffer + out->out_length;
            const char *src = bytes + done;
            int32_t i = 0;
            for (; i + 8 <= n; i += 8) {
                // Eight bytes at a time, copied through memcpy because neither side need be
                // aligned. The mask is the same for each byte, so byte order plays no part: 0xC1
                // becomes 0x41 wherever it stands.
                uint64_t word;
                memcpy(&word, src + i, 8);
                word &= 0x7f7f7f7f7f7f7f7fULL;
                memcpy(dst + i, &word, 8);
            }
            for (; i < n; ++i)
                dst[i] = static_cast<unsigned char>(src[i] & 0x7f);
            out->out_length += n;
            done += n;
            if (out->out_length >= out->out_capacity)
                FlushOutput(out);
        }
        return;
    }
    // Other sets need real conversion, so the bytes are widened to units in pieces of 64 and
    // passed to WriteUtf16Text.
    char16_t units[64];
    int32_t done = 0;
    while (done < count) {
        int32_t n = count - done < 64 ? count - done : 64;
        for (int32_t i = 0; i < n; ++i)
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[done + i]) & 0x7f);
        WriteUtf16Text(handle, out, units, n, record, field);
        done += n;
    }
}

// ---- CSV character values ----------------------------------------------------------------------

int16_t AppendUtf16Unit(ImpExpHandle *handle, ConvDef *def, uint16_t unit, int32_t *pos, int16_t *status)
{
    // *pos counts bytes, not units. Callers test the result as a condition, which relies on
    // IMPEXP_SUCCESS being 0.
    while (*pos + 2 >= def->FieldCapacity) {
        int32_t size = def->FieldCapacity > 0 ? def->FieldCapacity * 2 : 64;
        void *grown = IeRealloc(handle, def->FieldData, static_cast<size_t>(size));
        if (!grown) {
            *status = IMPEXP_ERROR;
            return *status;
        }
        def->FieldData = grown;
        def->FieldCapacity = size;
    }
    unsigned char *text = static_cast<unsigned char *>(def->FieldData);
    // Low byte first, the order that OpenOutputConverter names to iconv.
    text[*pos] = static_cast<unsigned char>(unit);
    text[*pos + 1] = static_cast<unsigned char>(unit >> 8);
    *pos += 2;
    return IMPEXP_SUCCESS;
}

bool NeedsQuoting(const ConvDef *def, const unsigned char *bytes, int32_t length, uint32_t separator)
{
    // leading holds until the first character that is neither blank nor tab, so a quote after
    // blanks still counts. One later in the text does not: ab"c needs no quoting.
    int32_t pos = 0;
    bool leading = true;
    while (pos < length) {
        UcsError error = 0;
        int32_t before = pos;
        uint32_t c = decode_char(def, bytes, &pos, length, &error);
        // A decoder that does not advance would keep the loop here for good.
        if (pos == before)
            break;
        if (c == '\n' || c == '\r' || c == separator)
            return true;
        if (leading && (c == '"' || c == '\''))
            return true;
        if (c != ' ' && c != '\t')
            leading = false;
    }
    return false;
}

// Returns the offset in bytes at which the trailing blanks begin, or length when there are none.
// It reads forwards because characters of several bytes cannot be told apart reliably from the
// end.
int32_t TrailingBlankStart(const ConvDef *def, const unsigned char *bytes, int32_t length)
{
    int32_t pos = 0, start = length;
    bool in_run = false;
    while (pos < length) {
        UcsError error = 0;
        int32_t before = pos;
        uint32_t c = decode_char(def, bytes, &pos, length, &error);
        if (pos == before)
            break;
        if (c == ' ') {
            // Only the first blank of a run sets the start. In "ab  c  " the run at 2 is given up
            // at the c, and the result is 5; a value of blanks alone gives 0.
            if (!in_run)
                start = before;
            in_run = true;
        } else {
            in_run = false;
        }
    }
    return in_run ? start : length;
}

// The counterpart of the leading-quote test in NeedsQuoting for narrow, zero-terminated text.
bool StartsWithQuote(const char *text)
{
    while (*text && isspace(static_cast<unsigned char>(*text)))
        ++text;
    return *text == '"' || *text == '\'';
}

int16_t EncodeCsvCharValue(ImpExpHandle *handle, const ExportConvSettings *settings, ConvDef *def,
                           char16_t separator, int64_t record, int32_t field)
{
    // Refused up front, as decode_char would take the bytes of an unknown set for one-byte
    // characters.
    if (!known_charset(def))
        return IssueMessage(handle, 920, def->ColCharset);
    const unsigned char *value = def->ColData;
    // A CHAR value fills its declared width, so its size comes from the precision: 10 characters
    // of 2 bytes are 20. A VARCHAR brings its own length in bytes.
    int32_t length = def->ColType == SQL_CHAR ? def->ColPrec * ConvDefCharWidth(def) : def->ConvLen;
    if (length < 0)
        length = 0;
    // Decided on the value as it came, before trailing blanks are trimmed.
    bool quote = settings->QuotingMode == 0 ||
                 (settings->QuotingMode == 1 && NeedsQuoting(def, value, length, separator));
    int32_t pos = 0;
    int16_t status = IMPEXP_SUCCESS;
    // Room for the worst case at once (every character a doubled quote or
    // a surrogate pair), so that the loop below needs no test per unit;
    // AppendUtf16Unit still grows the buffer should that ever fall short.
    const int64_t worst = (4 * static_cast<int64_t>(length) + 4) * 2;
    // For 10 bytes of input this asks for 88. When the product passes the 32-bit range the step is
    // skipped, and the buffer grows as units are added.
    if (worst < INT32_MAX && !ensure_text(handle, def, static_cast<int32_t>(worst)))
        return IMPEXP_ERROR;
    if (quote && AppendUtf16Unit(handle, def, '"', &pos, &status))
        return status;
    const bool trim = def->ColType == SQL_CHAR ? settings->TrimChars : settings->TrimVarchars;
    // Trimmed on the input side, so the closing quote follows the last character kept.
    if (trim)
        length = TrailingBlankStart(def, value, length);
    bool marked = false;
    int32_t at = 0;
    while (at < length) {
        UcsError error = 0;
        int32_t before = at;
        uint32_t c = decode_char(def, value, &at, length, &error);
        // Steps over one byte when the decoder did not move, so damaged input still comes to an
        // end.
        if (at == before)
            at = before + 1;
        // Bytes that do not decode become '?' and are only noted here, which leads to one message
        // per value after the loop.
        if (error || !ucs_is_valid_codepoint(c)) {
            c = '?';
            marked = true;
        }
        // The extra quote goes in here, the character itself with the code below.
        if (quote && c == '"' && AppendUtf16Unit(handle, def, '"', &pos, &status))
            return status;
        uint16_t pair[2];
        // Characters above U+FFFF take two units.
        const int k = ucs_utf16_put(c, pair, '?');
        for (int i = 0; i < k; ++i)
            if (AppendUtf16Unit(handle, def, pair[i], &pos, &status))
                return status;
    }
    if (quote && AppendUtf16Unit(handle, def, '"', &pos, &status))
        return status;
    // In bytes here; WriteCSVRecord halves it to get units.
    def->FieldChars = pos;
    // The text is complete at this point. WriteCSVRecord treats a warning as success and writes
    // the value, '?' included.
    if (marked)
        return IssueMessage(handle, 507, static_cast<long long>(record), field);
    return IMPEXP_SUCCESS;
}

// ---- records --------------------------------------------------------------------------------

int16_t WriteCSVRecord(ImpExpHandle *handle, RecordLayout *layout, FileDesc *out, ExportConvSettings *settings)
{
    const bool trace = (handle->trace & TRACE_IMPORT) != 0;
    if (trace)
        TraceMsg(">WriteCSVRecord\n");
    const char16_t separator = static_cast<char16_t>(layout->separator);
    const bool ebcdic = layout->file_charset == 1;
    // From version 3 on, text goes through the output character set; older streams are written
    // byte by byte, in EBCDIC if the layout says so.
    const bool v3 = layout->nrb_version >= 3;
    const int64_t record = out->record_count;
    int16_t status = IMPEXP_SUCCESS;
    // The last column that is really written gets the line end instead of a separator. Taking the
    // last definition would lose the line end whenever that one is excluded.
    int32_t last = -1;
    for (int32_t i = 0; i < layout->def_count; ++i)
        if (layout->defs[i].ColNo > 0 && !layout->defs[i].Excluded)
            last = i;
    for (int32_t i = 0; i < layout->def_count && status == IMPEXP_SUCCESS; ++i) {
        ConvDef *def = &layout->defs[i];
        if (def->ColNo == 0 || def->Excluded)
            continue;
        // The number used in messages: the field's, or the column's when no field is assigned.
        const int32_t field = def->FieldNo > 0 ? def->FieldNo : def->ColNo;
        // A NULL is written as the null text without quotes, or as nothing between its separators
        // when there is none.
        if (def->SetNull) {
            if (layout->null_text) {
                const char *t = layout->null_text;
                if (v3) {
                    for (; *t; ++t) {
                        char16_t unit = static_cast<unsigned char>(*t);
                        WriteUtf16Text(handle, out, &unit, 1, record, -1);
                    }
                } else {
                    for (; *t; ++t)
                        PutOutputByteTranslated(out, static_cast<uint8_t>(*t), ebcdic);
                }
            }
        } else {
            const bool character = def->ColType == SQL_CHAR || def->ColType == SQL_VARCHAR;
            if (character && v3) {
                int16_t s = EncodeCsvCharValue(handle, settings, def, separator, record, field);
                status = s == IMPEXP_WARNING ? static_cast<int16_t>(IMPEXP_SUCCESS) : s;
            } else if (character) {
                status = narrow_char_text(handle, layout, settings, def);
            } else {
                status = value_text(handle, layout, settings, def);
            }
            if (status != IMPEXP_SUCCESS)
                break;
            // FieldChars counts bytes of UTF-16 for character data and plain characters for the
            // rest, hence the division here only.
            if (v3 && character)
                WriteUtf16Text(handle, out, static_cast<const char16_t *>(def->FieldData), def->FieldChars / 2,
                               record, field);
            else if (v3)
                WriteNarrowText(handle, out, text_of(def), def->FieldChars, record, field);
            else
                for (int32_t k = 0; k < def->FieldChars; ++k)
                    PutOutputByteTranslated(out, static_cast<uint8_t>(text_of(def)[k]), ebcdic);
        }
        if (i == last) {
            // Through the converter, so that a set with wider units gets the line end in its own
            // encoding; in UTF-8 and ASCII the two bytes can be stored as they are.
            if (v3 && !handle->exp.direct_output) {
                const char16_t crlf[2] = {u'\r', u'\n'};
                WriteUtf16Text(handle, out, crlf, 2, record, -1);
            } else if (v3) {
                PutOutputByte(out, 13);
                PutOutputByte(out, 10);
            } else {
                PutOutputByteTranslated(out, 13, ebcdic);
                PutOutputByteTranslated(out, 10, ebcdic);
            }
        } else if (handle->exp.direct_output && separator < 0x80) {
            // Below 0x80 the separator is the same single byte in both direct sets.
            PutOutputByte(out, static_cast<uint8_t>(separator));
        } else {
            WriteUtf16Text(handle, out, &separator, 1, record, -1);
        }
        // Tested after each column, so a full disk ends the record here rather than after the
        // remaining columns.
        if (out->error)
            status = MinResult(status, report_write_error(handle, out, 248));
    }
    if (trace)
        TraceMsg("<WriteCSVRecord, result %d\n", status);
    return status;
}

int16_t WriteUDFRecord(ImpExpHandle *handle, RecordLayout *layout, FileDesc *out)
{
    const bool trace = (handle->trace & TRACE_IMPORT) != 0;
    if (trace)
        TraceMsg(">WriteUDFRecord\n");
    int16_t status = IMPEXP_SUCCESS;
    // A warning does not stop the loop: the remaining fields are still needed to make the record
    // complete.
    for (int32_t f = 0; f < layout->field_count && (status == IMPEXP_SUCCESS || status == IMPEXP_WARNING); ++f) {
        // Goes by field position, not by column order; a position without a definition writes
        // nothing.
        ConvDef *def = layout->by_field ? layout->by_field[f] : nullptr;
        if (!def)
            continue;
        // A field with no column, or with an excluded one, is still written as blanks or zeros,
        // since the fields behind it must keep their place.
        const bool has_column = def->ColNo > 0 && !def->Excluded;
        const bool has_value = has_column && !def->SetNull;
        // Converts the column value into FieldData. If that fails the field is still written
        // below, and the loop ends afterwards.
        if (has_value && def->ToField)
            status = MinResult(status, def->ToField(handle, def));
        const bool ebcdic = def->FieldCharset == 1;
        const bool big = def->Endian == 1;
        const unsigned char *bytes = static_cast<const unsigned char *>(def->FieldData);
        // A NULL in a binary or packed field is written as zero bytes.
        unsigned char zero[16] = {};
        // The 16 zero bytes cover the widest number read from here, which takes 8.
        if (!has_value || !bytes)
            bytes = zero;
        switch (def->FieldType) {
        case FIELD_CHAR:
        case FIELD_YYMMDD:
        case FIELD_YYYYMMDD:
        case FIELD_DDMMYY:
        case FIELD_DDMMYYYY:
        case FIELD_HHMMSS:
        case FIELD_HHMM:
            put_fixed_text(out, def, has_value && def->FieldData, f == layout->field_count - 1, ebcdic);
            break;
        case FIELD_INT1:
            PutOutputByte(out, bytes[0]);
            break;
        case FIELD_INT2:
            // Read in the machine's order and written in the field's.
            put_ordered(out, LoadValue<uint16_t>(bytes), big);
            break;
        case FIELD_INT4:
        // A float is moved as an integer of the same width, so its bits are reordered but not
        // converted.
        case FIELD_FLOAT4:
            put_ordered(out, LoadValue<uint32_t>(bytes), big);
            break;
        case FIELD_INT8:
        case FIELD_FLOAT8:
            put_ordered(out, LoadValue<uint64_t>(bytes), big);
            break;
        case FIELD_NCHAR: {
            // A NULL becomes an empty text: a prefix of 0 and no bytes.
            const char *text = has_value && def->FieldData ? static_cast<const char *>(def->FieldData) : "";
            uint32_t n = static_cast<uint32_t>(strlen(text));
            // The prefix counts exactly the bytes that follow it.
            put_prefix(out, def->PrefixSize, big, n);
            for (uint32_t k = 0; k < n; ++k)
                PutOutputByteTranslated(out, static_cast<uint8_t>(text[k]), ebcdic);
            break;
        }
        case FIELD_PACKED:
            // Exactly FieldLen bytes, with zeros for a NULL and for positions beyond the buffer.
            for (int32_t k = 0; k < def->FieldLen; ++k)
                PutOutputByte(out, has_value && def->FieldData && k < def->FieldCapacity
                                       ? static_cast<const unsigned char *>(def->FieldData)[k]
                                       : 0);
            break;
        case FIELD_VARCHAR: {
            if (has_value && def->FieldData)
                for (const char *t = static_cast<const char *>(def->FieldData); *t; ++t)
                    PutOutputByteTranslated(out, static_cast<uint8_t>(*t), ebcdic);
            // Written for a NULL as well, as it marks where the field ends; it is not translated
            // to EBCDIC.
            PutOutputByte(out, def->Terminator);
            break;
        }
        default:
            status = IssueMessage(handle, 907, def->FieldType, def->Name);
            break;
        }
        // Message 250 is the one for this record format; the delimited writer posts 248.
        if (out->error)
            status = MinResult(status, report_write_error(handle, out, 250));
    }
    if (trace)
        TraceMsg("<WriteUDFRecord, result %d\n", status);
    return status;
}

int16_t WriteExportRecord(ImpExpHandle *handle, RecordLayout *layout, FileDesc *out, ExportConvSettings *settings)
{
    // Counted before writing, so messages about this record carry its own number.
    ++out->record_count;
    // Bytes still in the buffer belong to the position too: 65536 flushed and 100 waiting put the
    // record at 65636.
    out->record_start_offset = out->byte_count + out->out_length;
    switch (layout->file_type) {
    case FILE_UDF:
        return WriteUDFRecord(handle, layout, out);
    case FILE_CSV:
        return WriteCSVRecord(handle, layout, out, settings);
    default:
        return IssueMessage(handle, 908, layout->file_type);
    }
}

int16_t WriteColumnNameLine(ImpExpHandle *handle, FileDesc *out, const ExportParams *params)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, handle->dbc, &stmt)))
        return ReportError(handle, "allocation of column name statement handle");
    char *text = JoinWithBlank("select * from", params->table_name ? params->table_name : "");
    if (!text) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return IssueMessage(handle, 101);
    }
    int16_t status = IMPEXP_SUCCESS;
    SQLSMALLINT columns = 0;
    // Prepared but not executed: the description of the result columns is enough to get the names.
    if (!SQL_SUCCEEDED(SQLPrepare(stmt, reinterpret_cast<SQLCHAR *>(text), SQL_NTS)))
        status = ReportStatementError(handle, "prepare of select from table to get column descriptions", stmt);
    else if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)))
        status = ReportStatementError(handle, "arity of table", stmt);
    free(text);
    // A block whose separator is 0 falls back to the comma.
    const char16_t separator = static_cast<char16_t>(params->separator ? params->separator : ',');
    // After a failed prepare, columns is still 0 and status is not success, so no name is asked
    // for.
    for (SQLSMALLINT k = 1; k <= columns && status == IMPEXP_SUCCESS; ++k) {
        SQLWCHAR name[129] = {};
        SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(k), name, 129, &length, &type, &size,
                                           &digits, &nullable))) {
            status = ReportStatementError(handle, "column name lookup", stmt);
            break;
        }
        // The driver reports the full length of a name even when it cut it to fit, so the length
        // is limited to the 128 characters the array can hold beside its terminator.
        if (length > 128)
            length = 128;
        while (length > 0 && name[length - 1] == ' ')
            --length;
        // This cast needs SQLWCHAR to be two bytes wide.
        std::u16string n(reinterpret_cast<const char16_t *>(name), static_cast<size_t>(length));
        // 0 quotes each name, 1 only those that need it, other values none. Unlike in
        // NeedsQuoting, a quote anywhere in the name is reason enough, and so is a comma even when
        // the separator is another character.
        bool quote = params->naive_delimiting == 0;
        if (params->naive_delimiting == 1)
            quote = n.find(u',') != std::u16string::npos || n.find(u'\n') != std::u16string::npos ||
                    n.find(separator) != std::u16string::npos || n.find(u'"') != std::u16string::npos;
        std::u16string written;
        if (quote) {
            written.push_back(u'"');
            for (char16_t c : n) {
                written.push_back(c);
                if (c == u'"')
                    written.push_back(u'"');
            }
            written.push_back(u'"');
        } else {
            written = n;
        }
        written += k == columns ? std::u16string(u"\r\n") : std::u16string(1, separator);
        // The heading counts as record 0 in messages, and the field is the column's position.
        WriteUtf16Text(handle, out, written.data(), static_cast<int32_t>(written.size()), 0, k);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (status == IMPEXP_SUCCESS) {
        // Flushed here so that a file that cannot be written is reported before the first record
        // is fetched.
        FlushOutput(out);
        if (out->error)
            status = report_write_error(handle, out, 248);
    }
    return status;
}

// ---- the steps ------------------------------------------------------------------------------

int16_t ExportNrbStep(ImpExpHandle *handle, int32_t set_size, int64_t *bytes)
{
    ExportState &e = handle->exp;
    handle->state = HANDLE_RUNNING;
    // The step is measured in blocks of 8192 bytes, while *bytes gets the plain length. The limit
    // is tested before each fetch, so the last buffer may go beyond it.
    int64_t units = 0;
    int16_t status = IMPEXP_SUCCESS;
    *bytes = 0;
    while (units < set_size && status == IMPEXP_SUCCESS) {
        int64_t length = 0;
        if (e.output.direct) {
            // Fetched straight into the output file's buffer.
            status = TakeExportBufferTo(handle, &e.input, e.output.direct, &length);
            // An error from the file, rather than from the fetch, is moved to the descriptor and
            // the status cleared, so that it takes the common way to message 246 below.
            if (status == IMPEXP_ERROR && e.output.direct->error()) {
                e.output.error = e.output.direct->error();
                status = IMPEXP_SUCCESS;
            }
            e.output.byte_count += length;
            if (status != IMPEXP_SUCCESS)
                break;
        } else {
            status = TakeExportBuffer(handle, &e.input);
            if (status != IMPEXP_SUCCESS)
                break;
            length = e.input.fill;
            // Without a stream the data is fetched and counted in *bytes but not written.
            if (length > 0 && e.output.stream) {
                size_t n = fwrite(e.input.buffer, 1, static_cast<size_t>(length), e.output.stream);
                // Flushed for each buffer, so an error the stream would hold back shows up with
                // the data it belongs to.
                if (n < static_cast<size_t>(length) || fflush(e.output.stream) != 0)
                    e.output.error = errno ? errno : EIO;
                e.output.byte_count += static_cast<int64_t>(n);
            }
        }
        if (e.output.error)
            status = MinResult(status, report_write_error(handle, &e.output, 246));
        *bytes += length;
        // Rounded up: 8192 bytes are 1 unit and 8193 are 2. An empty buffer counts as 1, so the
        // loop still moves towards its end.
        units += (length - 1) / 8192 + 1;
    }
    // The end of the data closes the work with a commit, and a failing commit shows in the result.
    // The handle counts as exhausted either way.
    if (status == IMPEXP_NO_MORE_DATA) {
        status = MinResult(IMPEXP_NO_MORE_DATA, DoCommit(handle));
        handle->state = HANDLE_EXHAUSTED;
    }
    return status;
}

int16_t ExportTextStep(ImpExpHandle *handle, int32_t set_size, int64_t *records)
{
    ExportState &e = handle->exp;
    handle->state = HANDLE_RUNNING;
    int64_t written = 0;
    int16_t status = IMPEXP_SUCCESS;
    // At least 1: with no limit given, the first warning ends the export.
    const int64_t error_limit = e.error_limit > 0 ? e.error_limit : 1;
    // Two limits at once: set_size for this step, and record_limit for the whole export, where a
    // negative value means no limit.
    while (written < set_size && (e.record_limit < 0 || e.input.record_count < e.record_limit) &&
           status == IMPEXP_SUCCESS) {
        status = ReadNRBRecord(handle, e.layout, &e.input);
        if (status != IMPEXP_SUCCESS)
            break;
        status = WriteExportRecord(handle, e.layout, &e.output, &e.settings);
        ++written;
        // error_count is kept in the export state and adds up over the steps. With a limit of 3,
        // two warnings are passed over and the third posts message 400.
        if (status == IMPEXP_WARNING) {
            ++e.error_count;
            if (e.error_count < error_limit)
                status = IMPEXP_SUCCESS;
            else
                status = IssueMessage(handle, 400, static_cast<long>(error_limit));
        }
    }
    // Done after a failure as well, so the records finished before it reach the file.
    FlushOutput(&e.output);
    if (e.output.error)
        status = MinResult(status, report_write_error(handle, &e.output, e.layout->file_type == FILE_UDF ? 250 : 248));
    // Reaching the record limit is reported as the end of the data in this same step, without
    // another call. A limit of 0 reads nothing and ends at once.
    if ((e.record_limit >= 0 && e.input.record_count >= e.record_limit && status == IMPEXP_SUCCESS) ||
        e.record_limit == 0)
        status = IMPEXP_NO_MORE_DATA;
    if (status == IMPEXP_NO_MORE_DATA)
        handle->state = HANDLE_EXHAUSTED;
    *records = written;
    return status;
}

// Runs one step of at most about set_size units and is called again until the result is no longer
// success. What *count means depends on the operation: records for the text exports, bytes for the
// NRB export.
int16_t ImpExpExport(ImpExpHandle *handle, int32_t set_size, int64_t *count)
{
    ImpExpHandle *h = CheckHandle(handle);
    if (!h)
        return IMPEXP_BAD_HANDLE;
    const bool trace = (h->trace & 0x40) != 0;
    if (trace)
        TraceMsg(">ImpExpExport, set size %ld\n", static_cast<long>(set_size));
    // count is optional; the local variable takes its place so that the steps can write to it
    // without a test.
    int64_t dummy = 0;
    if (!count)
        count = &dummy;
    *count = 0;
    // Nothing is read or written until the handle is found ready for a step; *count is 0 by then.
    int16_t status = CheckStepReady(h, set_size);
    if (status != IMPEXP_SUCCESS)
        return status;
    switch (h->kind) {
    case OP_EXP_UNLOAD_CONV:
    case OP_EXP_CONV:
        status = ExportTextStep(h, set_size, count);
        break;
    case OP_EXP_UNLOAD:
        status = ExportNrbStep(h, set_size, count);
        break;
    // A handle opened for another kind of operation ends here with message 151.
    default:
        status = IssueMessage(h, 151, h->kind);
        break;
    }
    if (trace)
        TraceMsg("<ImpExpExport, result %d, ReadCount %ld\n", status, static_cast<long>(*count));
    return status;
}
