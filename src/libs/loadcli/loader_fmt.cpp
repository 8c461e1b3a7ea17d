/*
 * Assembles text piece by piece in a growable buffer and converts the finished format string from
 * the locale's encoding to UTF-8 as the last step. The two format builders walk the columns in
 * order, the CSV one from ODBC type codes and conversion options, the NRB one from column
 * descriptions while tracking the byte offset in the record. The append helpers return 0 on
 * success and nonzero on failure, so calls are chained with || and the first failure skips the
 * rest. A buffer must be initialised before the first append, and whoever initialised it releases
 * it, after a failure too. Table names are split into schema and table first and then quoted again
 * from those parts.
 */
#include "libs/loadcli/loader_fmt.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "libs/lulcommon/lul_text.h"
#include "libs/lulcommon/nrb_reader.h"
#include "libs/ziroduz/ravedevoz.h"

// ---------------------------------------------------------------- text buffer

int loader_strbuf_init(loader_strbuf *buf)
{
    buf->length = 0;
    // The capacity counts the terminating zero, so a new buffer takes 79 characters before it has
    // to grow.
    buf->capacity = 80;
    buf->text = static_cast<char *>(malloc(80));
    if (!buf->text) {
        buf->capacity = 0;
        return -1;
    }
    buf->text[0] = '\0';
    return 0;
}

// Clears the fields as well as the memory, so freeing the same buffer twice does no harm.
void loader_strbuf_free(loader_strbuf *buf)
{
    free(buf->text);
    buf->text = nullptr;
    buf->length = buf->capacity = 0;
}

namespace {

// Makes room for need bytes, terminator included. Capacity doubles, or jumps straight to need when
// doubling is too little: from 80, a need of 100 gives 160, a need of 500 gives 500. The sums are
// done in 64 bits so that they cannot wrap before the limit check.
int reserve(loader_strbuf *buf, int64_t need)
{
    if (need <= buf->capacity)
        return 0;
    int64_t capacity = int64_t(buf->capacity) * 2;
    if (capacity < need)
        capacity = need;
    if (capacity > INT32_MAX)
        return -1;
    char *grown = static_cast<char *>(realloc(buf->text, size_t(capacity)));
    // realloc leaves the old memory alone when it fails, so the buffer keeps its contents and must
    // still be freed by its owner.
    if (!grown)
        return -1;
    buf->text = grown;
    buf->capacity = int32_t(capacity);
    return 0;
}

} // namespace

int loader_strbuf_add_bytes(loader_strbuf *buf, const char *bytes, int32_t n)
{
    // Nothing to add counts as success, which lets callers pass an empty value without a test of
    // their own.
    if (n <= 0)
        return 0;
    // The extra 1 is for the zero written behind the new bytes; the text stays terminated after
    // each append.
    if (reserve(buf, int64_t(buf->length) + n + 1))
        return -1;
    memcpy(buf->text + buf->length, bytes, size_t(n));
    buf->length += n;
    buf->text[buf->length] = '\0';
    return 0;
}

int loader_strbuf_add(loader_strbuf *buf, const char *text)
{
    return loader_strbuf_add_bytes(buf, text, int32_t(strlen(text)));
}

int loader_strbuf_add_char(loader_strbuf *buf, char c)
{
    if (reserve(buf, int64_t(buf->length) + 2))
        return -1;
    buf->text[buf->length++] = c;
    buf->text[buf->length] = '\0';
    return 0;
}

// Formats into a separate allocated text first and then appends that, so the length of the result
// need not be known beforehand.
int loader_strbuf_printf(loader_strbuf *buf, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = nrb_format_text(format, args);
    va_end(args);
    if (!text)
        return -1;
    int rc = loader_strbuf_add(buf, text);
    free(text);
    return rc;
}

// ---------------------------------------------------------------- locale

int32_t loader_mb_next_codepoint(const char *text, int32_t *position, int32_t length)
{
    if (*position >= length)
        return -1;
    // The decoder works on a size_t position, so a local copy is advanced and written back only
    // after a good decode. On -1 the caller's position still points at the sequence that failed.
    size_t at = size_t(*position);
    UcsError error = 0;
    const uint32_t cp = ucs_locale_next(text, size_t(length), &at, &error);
    if (error)
        return -1;
    *position = int32_t(at);
    return int32_t(cp);
}

char *loader_mb_to_utf8(const char *text)
{
    int32_t length = int32_t(strlen(text));
    // Reserves four bytes for each input byte, four being the longest UTF-8 encoding of a code
    // point, plus one for the terminator: 10 bytes of input get 41.
    int32_t capacity = length * 4 + 1;
    uint8_t *out = static_cast<uint8_t *>(malloc(size_t(capacity)));
    if (!out)
        return nullptr;
    int32_t in = 0, pos = 0;
    while (in < length) {
        int32_t cp = loader_mb_next_codepoint(text, &in, length);
        // One sequence that cannot be decoded rejects the whole text; no partial result is
        // returned.
        if (cp < 0) {
            free(out);
            return nullptr;
        }
        if (cp == 0)
            break;
        UcsError error = 0;
        // The limit passed is capacity - 1, which keeps the last byte free for the terminator
        // written after the loop.
        ucs_encode_utf8(uint32_t(cp), nullptr, out, &pos, capacity - 1, '?', &error);
    }
    out[pos] = '\0';
    return reinterpret_cast<char *>(out);
}

int32_t *loader_mb_to_codepoints(const char *text)
{
    if (!text)
        return nullptr;
    int32_t length = int32_t(strlen(text));
    int32_t capacity = 64, count = 0;
    int32_t *codes = static_cast<int32_t *>(malloc(size_t(capacity) * sizeof(int32_t)));
    if (!codes)
        return nullptr;
    int32_t in = 0;
    while (in < length) {
        int32_t cp = loader_mb_next_codepoint(text, &in, length);
        if (cp < 0) {
            free(codes);
            return nullptr;
        }
        if (cp == 0)
            break;
        // Grows one element early so that the closing 0 has a slot: with a capacity of 64 the
        // array is doubled when 63 codes are stored.
        if (count + 1 >= capacity) {
            capacity *= 2;
            int32_t *grown = static_cast<int32_t *>(realloc(codes, size_t(capacity) * sizeof(int32_t)));
            if (!grown) {
                free(codes);
                return nullptr;
            }
            codes = grown;
        }
        codes[count++] = cp;
    }
    codes[count] = 0;
    return codes;
}

int loader_codepoint_to_mb(int32_t code_point, char *out)
{
    return lul_codepoint_to_mb(code_point, out);
}

namespace {

// A character in the locale's encoding; what it cannot write becomes '?'.
int add_mb(loader_strbuf *buf, int32_t code_point)
{
    char bytes[8];
    int n = loader_codepoint_to_mb(code_point, bytes);
    if (n < 0)
        return loader_strbuf_add_char(buf, '?');
    return loader_strbuf_add_bytes(buf, bytes, n);
}

// Puts a backslash before each double quote and backslash, for text that will stand between double
// quotes: a"b becomes a\"b.
int add_escaped(loader_strbuf *buf, const char *bytes, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if ((bytes[i] == '"' || bytes[i] == '\\') && loader_strbuf_add_char(buf, '\\'))
            return -1;
        if (loader_strbuf_add_char(buf, bytes[i]))
            return -1;
    }
    return 0;
}

// The attribute text comes from lul_attr_text as a separate allocation, which is released here
// whether or not the append worked.
int add_attr(loader_strbuf *buf, const char *name, const char *value, int32_t n)
{
    char *text = lul_attr_text(name, value, n);
    if (!text)
        return -1;
    int rc = loader_strbuf_add(buf, text);
    free(text);
    return rc;
}

int add_text_attr(loader_strbuf *buf, const char *name, const char *value)
{
    return add_attr(buf, name, value, int32_t(strlen(value)));
}

// The code points in the locale's encoding, into a new text.
int codes_to_mb(loader_strbuf *out, const int32_t *codes)
{
    for (const int32_t *c = codes; *c; ++c)
        if (add_mb(out, *c))
            return -1;
    return 0;
}

// Encodes the character into a scratch buffer first, because add_attr needs the finished value and
// its length in bytes.
int add_char_attr(loader_strbuf *buf, const char *name, int32_t code_point)
{
    loader_strbuf value;
    if (loader_strbuf_init(&value))
        return -1;
    // A character of 0 has no bytes: the value is left empty.
    int rc = (code_point != 0 ? add_mb(&value, code_point) : 0) || add_attr(buf, name, value.text, value.length);
    loader_strbuf_free(&value);
    // The || chain yields only 0 or 1, so a failure is turned back into the -1 that the other
    // helpers return.
    return rc ? -1 : 0;
}

// Like add_char_attr, but for a zero-terminated run of code points such as a separator of several
// characters.
int add_codes_attr(loader_strbuf *buf, const char *name, const int32_t *codes)
{
    loader_strbuf value;
    if (loader_strbuf_init(&value))
        return -1;
    int rc = codes_to_mb(&value, codes) || add_attr(buf, name, value.text, value.length);
    loader_strbuf_free(&value);
    return rc ? -1 : 0;
}

// Positions count from 1 and refer to fields of the input record, not to table columns.
bool is_excluded(const loader_conv_options *o, int32_t position)
{
    for (int32_t i = 0; i < o->exclude_count; ++i)
        if (o->exclude_fields[i] == position)
            return true;
    return false;
}

int add_terminator_in_class(loader_strbuf *buf, int32_t terminator)
{
    // Writes the four characters \r\n as escapes, not the control bytes, so that a newline
    // terminator makes the class stop at a carriage return as well. Other terminators go in as
    // they are.
    if (terminator == 10)
        return loader_strbuf_add(buf, "\\r\\n");
    return add_mb(buf, terminator);
}

// Builds the CSV string in the locale's encoding; 0, or an error code.
int build_csv(const loader_conv_options *o, int32_t column_count, const int16_t *types, loader_strbuf *out)
{
    // The minus sign goes right after the percent sign of each field directive, giving %-d in
    // place of %d.
    const char *naive = o->naive_delimiting ? "-" : "";
    static const int32_t comma[] = {',', 0};
    const int32_t *sep = o->field_separator ? o->field_separator : comma;
    // Counted in code points, not bytes: a single character that takes several bytes in the locale
    // still follows the one-character path below.
    int32_t sep_length = 0;
    while (sep[sep_length])
        ++sep_length;
    const int32_t terminator = o->record_terminator;

    loader_strbuf attrs;
    if (loader_strbuf_init(&attrs))
        return LOADER_FMT_NO_MEMORY;
    // Once this is true, each later "bad = bad || ..." leaves its append out, so errors need to be
    // looked at only at a few points.
    bool bad = false;
    if (o->null_value)
        bad = bad || add_text_attr(&attrs, "nullvalue", o->null_value);
    if (o->pad_short_records)
        bad = bad || add_text_attr(&attrs, "defaultval", "");
    if (o->load_no_nulls)
        bad = bad || add_text_attr(&attrs, "notnull", "1");
    // These four are left out when their option is 0.
    const struct {
        const char *name;
        int32_t value;
    } chars[] = {{"currency", o->currency_symbol},
                 {"dp", o->decimal_point},
                 {"thousep", o->thousand_separator},
                 {"unknownchar", o->char_for_unknown}};
    for (const auto &c : chars)
        if (c.value != 0)
            bad = bad || add_char_attr(&attrs, c.name, c.value);
    // Code 34 is the double quote, which needs no attribute. A quote character of 0 is written, as
    // an empty value.
    if (o->quote_char != 34)
        bad = bad || add_char_attr(&attrs, "quotechar", o->quote_char);
    // The attributes for the whole record form one leading %{...}a directive, which is left out
    // when no option asked for one.
    if (!bad && attrs.length > 0)
        bad = loader_strbuf_printf(out, "%%{%s}a", attrs.text) != 0;
    loader_strbuf_free(&attrs);
    if (bad)
        return LOADER_FMT_NO_MEMORY;

    // The record holds the table's columns plus the excluded fields. With 3 columns and field 2
    // excluded, total is 4: positions 1, 3 and 4 use types[0], types[1] and types[2], and position
    // 2 is skipped.
    const int64_t total = int64_t(column_count) + o->exclude_count;
    int32_t column = 0;
    for (int64_t j = 1; j <= total && !bad; ++j) {
        if (is_excluded(o, int32_t(j))) {
            // An excluded field becomes a directive with an asterisk and a class that stops at the
            // separator, for a comma " %*[^,]". In last position the class stops at the record
            // terminator too.
            bad = loader_strbuf_printf(out, " %%%s*[^", naive) || codes_to_mb(out, sep) ||
                  (j == total && add_mb(out, terminator)) || loader_strbuf_add(out, "]");
        } else {
            // Exclusions that are repeated or lie beyond total leave more positions than types.
            // With 2 columns and only field 9 excluded, position 3 has no type, and this test
            // keeps the read inside the array.
            if (column >= column_count)
                continue;
            int16_t type = types[column++];
            // Character fields get their leading blank below instead, because
            // preserve_leading_spaces has to be able to leave it out.
            if (type != SQL_CHAR && type != SQL_VARCHAR)
                bad = loader_strbuf_add(out, " ") != 0;
            switch (type) {
            case SQL_CHAR:
            case SQL_VARCHAR: {
                if (!o->preserve_leading_spaces)
                    bad = bad || loader_strbuf_add(out, " ");
                bad = bad || loader_strbuf_printf(out, "%%%s{", naive);
                if (type == SQL_VARCHAR && o->trim_varchars)
                    bad = bad || loader_strbuf_add(out, "trim=1,");
                if (o->truncate_strings)
                    bad = bad || loader_strbuf_add(out, "truncate=1,");
                if (!o->blank_as_empty)
                    bad = bad || loader_strbuf_add(out, "blanknull=1,");
                bool class_open = false;
                // A one-character separator goes into the class itself, so a VARCHAR with no other
                // options set gives " %{blanknull=1,}[^,]". A longer one cannot be expressed as a
                // set of single characters and is passed as the term attribute.
                if (sep_length == 1) {
                    bad = bad || loader_strbuf_add(out, "}[^") || add_mb(out, sep[0]);
                    class_open = true;
                } else {
                    bad = bad || add_codes_attr(out, "term", sep) || loader_strbuf_add(out, "}");
                }
                // A long separator ends the field through its attribute; the
                // class that must follow stops at the record's end.
                if (j == total || o->pad_short_records || !class_open) {
                    if (!class_open)
                        bad = bad || loader_strbuf_add(out, "[^");
                    // The last field has no separator after it, and with pad_short_records the
                    // record may end after an earlier field, so in both cases the class must stop
                    // at the terminator: "[^,\r\n]" for a comma and newline.
                    bad = bad || add_terminator_in_class(out, terminator);
                }
                bad = bad || loader_strbuf_add(out, "]");
                break;
            }
            case SQL_NUMERIC:
            case SQL_DECIMAL:
                // The braces are written even when empty, so without implied_dp the directive is
                // %{}f.
                bad = bad || loader_strbuf_printf(out, "%%%s{", naive) ||
                      (o->implied_dp && loader_strbuf_add(out, "implieddp=1,")) || loader_strbuf_add(out, "}f");
                break;
            case SQL_INTEGER:
            case SQL_SMALLINT:
            case SQL_TINYINT:
            case SQL_BIGINT:
                // Integer columns are given the f directive when decimals are allowed in them,
                // otherwise d.
                bad = bad || loader_strbuf_printf(out, "%%%s%c", naive, o->int_allow_decimals ? 'f' : 'd');
                break;
            case SQL_FLOAT:
            case SQL_REAL:
            case SQL_DOUBLE:
                bad = bad || loader_strbuf_printf(out, "%%%se", naive);
                break;
            // Both the ODBC 2 code and the ODBC 3 code of each date and time type are accepted
            // here and below.
            case SQL_DATE:
            case SQL_TYPE_DATE:
                // A negative min_year means that none was given; 0 is a real value and is written
                // as minyear=0.
                bad = bad || loader_strbuf_printf(out, "%%%s{", naive) ||
                      (o->date_format && add_text_attr(out, "dateformat", o->date_format)) ||
                      (o->min_year >= 0 && loader_strbuf_printf(out, "minyear=%d,", o->min_year)) ||
                      loader_strbuf_add(out, "}D");
                break;
            case SQL_TIME:
            case SQL_TYPE_TIME:
                bad = bad || loader_strbuf_printf(out, "%%%s{", naive) ||
                      (o->time_format && add_text_attr(out, "timeformat", o->time_format)) ||
                      loader_strbuf_add(out, "}T");
                break;
            case SQL_TIMESTAMP:
            case SQL_TYPE_TIMESTAMP:
                bad = bad || loader_strbuf_printf(out, "%%%s{", naive) ||
                      (o->timestamp_format && add_text_attr(out, "timestampformat", o->timestamp_format)) ||
                      (o->min_year >= 0 && loader_strbuf_printf(out, "minyear=%d,", o->min_year)) ||
                      loader_strbuf_add(out, "}S");
                break;
            case SQL_BINARY:
            case SQL_VARBINARY:
                bad = bad || loader_strbuf_printf(out, "%%%sB", naive);
                break;
            default:
                // ODBC's interval type codes run from 101 to 113 without a gap, so a range test
                // covers them.
                if (type >= 101 && type <= 113) {
                    bad = bad || loader_strbuf_printf(out, "%%%sI", naive);
                    break;
                }
                // Leaves at once, with text already in out; the caller owns that buffer and frees
                // it on any nonzero result.
                return LOADER_FMT_UNKNOWN_TYPE;
            }
        }
        // A separator follows each field but the last; separator_terminated adds one after the
        // last field as well.
        if (bad || !(j < total || o->separator_terminated))
            continue;
        bad = loader_strbuf_add(out, " ") != 0;
        if (!o->pad_short_records) {
            // A percent sign in the separator is doubled so that it is not taken for the start of
            // a directive.
            for (const int32_t *c = sep; *c && !bad; ++c)
                bad = *c == '%' ? loader_strbuf_add(out, "%%") != 0 : add_mb(out, *c) != 0;
        } else {
            loader_strbuf value;
            if (loader_strbuf_init(&value))
                return LOADER_FMT_NO_MEMORY;
            // With padding, the separator is written as %?"..." instead of plain text. It is first
            // encoded into a scratch buffer because the quotes and backslashes in it need
            // escaping.
            bad = codes_to_mb(&value, sep) || loader_strbuf_add(out, "%?\"") ||
                  add_escaped(out, value.text, value.length) || loader_strbuf_add(out, "\"");
            loader_strbuf_free(&value);
        }
    }
    if (!bad) {
        // The record's end is a blank and the terminator byte; with truncate_long_records the
        // directive %*0c stands between them.
        const char *end = !o->truncate_long_records ? " " : o->naive_delimiting ? " %-*0c" : " %*0c";
        bad = loader_strbuf_add(out, end) || loader_strbuf_add_char(out, char(terminator & 0xFF));
    }
    return bad ? LOADER_FMT_NO_MEMORY : 0;
}

} // namespace

// For an INTEGER and a VARCHAR column, a comma, a newline terminator, quote character 34 and no
// other option set, the result is " %d , %{blanknull=1,}[^,\r\n] " followed by a newline.
char *build_csv_field_format_string_from_types(const loader_conv_options *options, int *error_code,
                                               int32_t column_count, const int16_t *sql_types)
{
    *error_code = 0;
    loader_strbuf out;
    if (loader_strbuf_init(&out)) {
        *error_code = LOADER_FMT_NO_MEMORY;
        return nullptr;
    }
    int rc = build_csv(options, column_count, sql_types, &out);
    if (rc) {
        loader_strbuf_free(&out);
        *error_code = rc;
        return nullptr;
    }
    // Conversion waits until here because separators, attributes and terminators were all appended
    // in the locale's encoding.
    char *utf8 = loader_mb_to_utf8(out.text);
    loader_strbuf_free(&out);
    if (!utf8)
        *error_code = LOADER_FMT_NOT_UTF8;
    return utf8;
}

// ---------------------------------------------------------------- NRB format

int loader_charset_char_size(int32_t charset)
{
    // The sizes of the dump's own CHAR slots, so that the format lines up
    // with every later column.
    if (strcmp(nrb_charset_name(charset), "unknown") == 0)
        return -1;
    return nrb_charset_char_width(charset);
}

namespace {

// Private result codes of build_nrb, which its caller turns into diagnostic texts.
enum { NRB_FMT_NO_MEMORY = 1, NRB_FMT_UNKNOWN_TYPE = 2, NRB_FMT_BAD_PRECISION = 3 };

// Moves the offset up to a multiple of 2 or 4 and writes a directive that skips the same number of
// bytes. At offset 6 with to = 4 it writes %&*2c and the offset becomes 8; at an offset already
// aligned it writes nothing.
int align(loader_strbuf *out, int64_t *offset, int to)
{
    if (to == 4 && *offset % 4 != 0) {
        int k = int(4 - *offset % 4);
        *offset += k;
        return loader_strbuf_printf(out, "%%&*%dc", k);
    }
    if (to == 2 && *offset % 2 != 0) {
        *offset += 1;
        return loader_strbuf_add(out, "%&*1c");
    }
    return 0;
}

int build_nrb(loader_strbuf *out, loader_column *columns, int32_t count, int32_t version)
{
    // The offset must mirror the bytes that the directives consume, or later padding comes out
    // wrong. It starts at 4 for the leading l directive.
    int64_t offset = 4;
    if (loader_strbuf_add(out, "%&{rldelta=4, rlround=4}l"))
        return NRB_FMT_NO_MEMORY;
    // One bit per column, rounded up to whole 32-bit words: 1 to 32 columns take 4 bytes, 33 take
    // 8.
    int flags = (count + 31) / 32 * 4;
    if (loader_strbuf_printf(out, "%%&%dN", flags))
        return NRB_FMT_NO_MEMORY;
    offset += flags;
    // Example: one column adds 4 flag bytes, so the first field is at 8. A type 9 column of
    // precision 2 moves the offset to 9; a type 8 column after it would first get %&*3c to reach
    // 12.
    for (int32_t i = 0; i < count; ++i) {
        loader_column &c = columns[i];
        int rc = 0;
        switch (c.type) {
        case 5:
        case 19: {
            int64_t length = c.precision;
            if (c.type == 19) {
                // This changes the caller's column array, not a copy.
                c.charset = -1;
            } else {
                // Precision counts characters and the format needs bytes: 10 characters of 2 bytes
                // give 20. An unknown character set has size -1, which makes the product negative,
                // and the plain precision is kept.
                int64_t product = int64_t(c.precision) * loader_charset_char_size(c.charset);
                if (product >= 0)
                    length = product;
            }
            // With a nonzero scale the bytes lie in the record itself, unaligned and length bytes
            // long. Otherwise the field takes 8 aligned bytes whatever its length.
            if (c.scale != 0) {
                rc = loader_strbuf_printf(out, "%%&<%lld{charset=%d}", (long long)length, c.charset) ||
                     loader_strbuf_add(out, "c");
                offset += length;
            } else {
                rc = align(out, &offset, 4) ||
                     loader_strbuf_printf(out, "%%&<%lld{charset=%d, nrbversion=%d}", (long long)length, c.charset,
                                          version) ||
                     loader_strbuf_add(out, "V");
                offset += 8;
            }
            break;
        }
        case 6:
        case 7:
            rc = align(out, &offset, 4) || loader_strbuf_add(out, c.precision <= 9 ? "%&4f" : "%&8f");
            // This test must match the one that picks the directive above: up to 9 digits take 4
            // bytes, more take 8.
            offset += c.precision <= 9 ? 4 : 8;
            break;
        case 8:
            rc = align(out, &offset, 4) || loader_strbuf_add(out, "%&4i");
            offset += 4;
            break;
        case 9:
            // Precision here selects the width: 2 means one byte, 4 means two, 8 means four. Other
            // values are refused, since the offset of what follows could not be known.
            if (c.precision == 2) {
                rc = loader_strbuf_add(out, "%&1i");
                offset += 1;
            } else if (c.precision == 4) {
                rc = align(out, &offset, 2) || loader_strbuf_add(out, "%&2i");
                offset += 2;
            } else if (c.precision == 8) {
                rc = align(out, &offset, 4) || loader_strbuf_add(out, "%&4i");
                offset += 4;
            } else {
                return NRB_FMT_BAD_PRECISION;
            }
            break;
        case 10:
        case 12:
            // Eight-byte values are aligned to 4 only, as are the other wide fields here.
            rc = align(out, &offset, 4) || loader_strbuf_add(out, "%&8e");
            offset += 8;
            break;
        case 11:
            rc = align(out, &offset, 4) || loader_strbuf_add(out, "%&4e");
            offset += 4;
            break;
        case 13:
            rc = align(out, &offset, 4) || loader_strbuf_add(out, "%&D");
            offset += 4;
            break;
        case 14:
        case 16:
            rc = align(out, &offset, 4) || loader_strbuf_add(out, "%&T");
            offset += 4;
            break;
        case 15:
        case 17:
            rc = align(out, &offset, 4) || loader_strbuf_add(out, "%&S");
            offset += 8;
            break;
        case 18: {
            // Any bit set within 0xF00 of the precision selects the 8-byte form: 0x300 gives 8,
            // 0x0FF gives 4.
            int size = (c.precision & 0xF00) ? 8 : 4;
            rc = align(out, &offset, 4) || loader_strbuf_printf(out, "%%&%dI", size);
            offset += size;
            break;
        }
        default:
            return NRB_FMT_UNKNOWN_TYPE;
        }
        if (rc)
            return NRB_FMT_NO_MEMORY;
    }
    return 0;
}

// Doubles quotes inside the name, so a"b becomes "a""b".
void append_quoted_identifier(std::string &out, const char *name)
{
    out += '"';
    for (const char *p = name; *p; ++p) {
        if (*p == '"')
            out += '"';
        out += *p;
    }
    out += '"';
}

} // namespace

int loader_quote_table_name(loader_ctx *ctx, const char *text, std::string *quoted)
{
    char *schema = nullptr, *name = nullptr;
    // A null text is treated as an empty one, which the split refuses with -1 and which is then
    // reported like any other bad name.
    int split = loader_split_table_name(text ? text : "", &schema, &name);
    if (split == -1) {
        lul_diag_error(&ctx->diag, "table %s is not a valid table or schema.table pair", text ? text : "");
        return -1;
    }
    if (split != 0) {
        LUL_DIAG_INTERNAL(&ctx->diag);
        return -1;
    }
    // The string operations can throw, so the exception is caught here; otherwise schema and name
    // would not be freed below.
    try {
        quoted->clear();
        if (schema) {
            append_quoted_identifier(*quoted, schema);
            *quoted += '.';
        }
        append_quoted_identifier(*quoted, name);
    } catch (const std::bad_alloc &) {
        LUL_DIAG_INTERNAL(&ctx->diag);
        // Reuses split to carry the failure past the two free calls to the common return.
        split = -2;
    }
    free(schema);
    free(name);
    return split == 0 ? 0 : -1;
}

char *build_nrb_field_format_string_from_types(loader_ctx *, lul_diag *diag, loader_column *columns, int32_t count,
                                               int32_t nrb_version)
{
    loader_strbuf out;
    if (loader_strbuf_init(&out)) {
        LUL_DIAG_INTERNAL(diag);
        return nullptr;
    }
    int rc = build_nrb(&out, columns, count, nrb_version);
    if (rc) {
        // The partial text is dropped before the message is chosen; only the code from build_nrb
        // is needed from here on.
        loader_strbuf_free(&out);
        if (rc == NRB_FMT_UNKNOWN_TYPE)
            lul_diag_error(diag, "unknown column type");
        else if (rc == NRB_FMT_BAD_PRECISION)
            lul_diag_error(diag, "field has illegal precision");
        else if (rc == NRB_FMT_NO_MEMORY)
            LUL_DIAG_INTERNAL(diag);
        else
            lul_diag_error(diag, "build_nrb_field_format_string_from_types(): unknown error %d", rc);
        return nullptr;
    }
    char *utf8 = loader_mb_to_utf8(out.text);
    loader_strbuf_free(&out);
    if (!utf8)
        lul_diag_error(diag, "couldn't convert format string to UTF-8");
    return utf8;
}

// ---------------------------------------------------------------- names, text

int loader_split_table_name(const char *text, char **schema, char **table)
{
    *schema = nullptr;
    *table = nullptr;
    try {
        // parts[0] collects the text before the dot and parts[1] the text after it; without a dot,
        // parts[0] is the table name.
        std::string parts[2];
        int part = 0;
        bool quoted = false;
        for (size_t i = 0; text[i]; ++i) {
            char c = text[i];
            if (c == '"') {
                // Two quotes in a row stand for one quote character and leave the quoted state as
                // it was; a lone quote switches it.
                if (text[i + 1] == '"') {
                    parts[part] += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                continue;
            }
            // Only a dot outside quotes separates: my.tab gives MY and TAB, while "my.tab" in
            // quotes is one name. A second such dot is an error.
            if (!quoted && c == '.') {
                if (part == 1)
                    return -1;
                part = 1;
                continue;
            }
            // Unquoted characters are folded to upper case, quoted ones kept. The cast is needed
            // because toupper is undefined for negative values other than EOF.
            parts[part] += quoted ? c : char(toupper(static_cast<unsigned char>(c)));
        }
        // An empty name is no table.
        if (parts[part].empty() || (part == 1 && parts[0].empty()))
            return -1;
        const std::string &t = parts[part];
        *table = static_cast<char *>(malloc(t.size() + 1));
        if (!*table)
            return -2;
        memcpy(*table, t.c_str(), t.size() + 1);
        if (part == 1) {
            *schema = static_cast<char *>(malloc(parts[0].size() + 1));
            if (!*schema) {
                // Releases the table name as well, so that a result of -2 leaves both outputs
                // null.
                free(*table);
                *table = nullptr;
                return -2;
            }
            memcpy(*schema, parts[0].c_str(), parts[0].size() + 1);
        }
        return 0;
    } catch (const std::bad_alloc &) {
        free(*table);
        *table = nullptr;
        return -2;
    }
}

char *loader_read_stream_text(FILE *stream)
{
    loader_strbuf buf;
    if (loader_strbuf_init(&buf))
        return nullptr;
    // An int, not a char, so that a byte of 255 can be told from EOF.
    int c;
    while ((c = fgetc(stream)) != EOF) {
        if (loader_strbuf_add_char(&buf, char(c))) {
            loader_strbuf_free(&buf);
            return nullptr;
        }
    }
    // Ownership of the text passes to the caller, so the buffer is not freed here. An empty stream
    // gives an empty text, not null.
    return buf.text;
}
