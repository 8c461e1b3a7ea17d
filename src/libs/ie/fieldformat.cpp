// The field format and attribute texts of a server-converted import.
#include "libs/ie/fieldformat.h"

#include "libs/clientutil/logsink.h"
#include "libs/ie/fieldconv.h"
#include "libs/ziroduz/ravedevoz.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Builds two wide-character texts that describe a delimited file: a format with one scan-style
// item per field, and a list of name="value" attributes drawn from the layout and the import
// options. The appending functions go through append_n, which grows a wide_text and keeps it
// terminated, so wide_text_init has to come before the first append. csv_field_format_string fills
// both texts, and csv_field_format_strings_utf8 runs it and re-encodes the results with utf8_of.
// An allocation failure travels up as -1, and both builders then free what they had made and leave
// null outputs.
int32_t wide_text_init(wide_text *w)
{
    w->text = static_cast<wchar_t *>(calloc(100, sizeof(wchar_t)));
    w->length = 0;
    w->capacity = w->text ? 100 : 0;
    return w->text ? 0 : -1;
}

void wide_text_free(wide_text *w)
{
    free(w->text);
    w->text = nullptr;
    w->length = 0;
    w->capacity = 0;
}

namespace {

int32_t append_n(wide_text *w, const wchar_t *chars, int32_t n)
{
    // The place for the terminator is counted in: with capacity 100 and 90 characters in use,
    // adding 10 reaches 100 and grows the text to 200. Where doubling is too little, the capacity
    // becomes the exact need plus one.
    if (w->length + n >= w->capacity) {
        int32_t capacity = w->capacity * 2;
        if (capacity <= w->length + n)
            capacity = w->length + n + 1;
        // The result is held apart from w->text, so after a failure the old text is still intact
        // and still released by wide_text_free. Since the block may move, chars must not point
        // into the text being grown.
        wchar_t *grown = static_cast<wchar_t *>(realloc(w->text, static_cast<size_t>(capacity) * sizeof(wchar_t)));
        if (!grown)
            return -1;
        w->text = grown;
        w->capacity = capacity;
    }
    memcpy(w->text + w->length, chars, static_cast<size_t>(n) * sizeof(wchar_t));
    w->length += n;
    w->text[w->length] = L'\0';
    return n;
}

} // namespace

int32_t wide_text_append(wide_text *w, const wchar_t *chars)
{
    return append_n(w, chars, static_cast<int32_t>(wcslen(chars)));
}

int32_t wide_text_append_char(wide_text *w, wchar_t c) { return append_n(w, &c, 1); }

wchar_t *wide_text_from_mb(const char *text, bool escape)
{
    size_t capacity = 100, n = 0;
    wchar_t *out = static_cast<wchar_t *>(malloc(capacity * sizeof(wchar_t)));
    if (!out)
        return nullptr;
    const size_t length = strlen(text);
    for (size_t at = 0; at < length;) {
        // One turn writes at most a backslash and a character, and the terminator after the loop
        // needs a third place. The read position is advanced by ucs_locale_next through its third
        // argument.
        if (capacity - n < 3) {
            wchar_t *grown = static_cast<wchar_t *>(realloc(out, capacity * 2 * sizeof(wchar_t)));
            if (!grown) {
                free(out);
                return nullptr;
            }
            out = grown;
            capacity *= 2;
        }
        UcsError error = 0;
        wchar_t c = static_cast<wchar_t>(ucs_locale_next(text, length, &at, &error));
        if (error)
            c = L'?';
        // The backslash goes in front of the character it protects, so a"b comes out as a\"b, four
        // characters for three.
        if (escape && (c == L'\\' || c == L'"'))
            out[n++] = L'\\';
        out[n++] = c;
    }
    out[n] = L'\0';
    return out;
}

int32_t wide_text_append_mb(wide_text *w, const char *text, bool escape)
{
    wchar_t *wide = wide_text_from_mb(text, escape);
    if (!wide)
        return -1;
    int32_t n = wide_text_append(w, wide);
    free(wide);
    return n;
}

int32_t wide_text_append_mb_escaped(wide_text *w, const char *text) { return wide_text_append_mb(w, text, true); }

int32_t wide_text_append_attr(wide_text *w, const char *name, const char *value)
{
    if (!value)
        return 0;
    // The separator depends on the whole text being non-empty, so the first attribute has none. A
    // failure further down can leave half an attribute behind, which the caller must throw away
    // with the text.
    if (w->length > 0 && wide_text_append(w, L", ") < 0)
        return -1;
    if (wide_text_append_mb(w, name, false) < 0 || wide_text_append(w, L"=\"") < 0 ||
        wide_text_append_mb_escaped(w, value) < 0 || wide_text_append_char(w, L'"') < 0)
        return -1;
    return 0;
}

int32_t csv_field_format_string(const RecordLayout *layout, const ImportParams *params, wide_text *format,
                                wide_text *attributes)
{
    // Both pointers are cleared before the first allocation, so that a failure in either set-up
    // returns with both outputs null.
    format->text = attributes->text = nullptr;
    if (wide_text_init(format) < 0)
        return -1;
    if (wide_text_init(attributes) < 0) {
        wide_text_free(format);
        return -1;
    }
    const wchar_t sep = static_cast<wchar_t>(layout->separator ? layout->separator : ',');
    bool ok = true;
    const int32_t n = layout->def_count;
    for (int32_t i = 0; i < n && ok; ++i) {
        const ConvDef &d = layout->defs[i];
        // With a semicolon as separator this reads %*[^;], which consumes everything up to the
        // separator without storing it. The next array is the same set without the star, so the
        // text is stored.
        const wchar_t skip[] = {L'%', L'*', L'[', L'^', sep, L']', 0};
        const wchar_t chars[] = {L'%', L'[', L'^', sep, L']', 0};
        const wchar_t *item = nullptr;
        // A field that feeds no column still gets an item, because the items follow the file's
        // fields by position.
        if (d.Excluded || d.ColNo == 0) {
            item = skip;
        } else {
            switch (d.ColType) {
            case SQL_CHAR:
            case SQL_VARCHAR:
                item = chars;
                break;
            case SQL_TINYINT:
            case SQL_SMALLINT:
            case SQL_INTEGER:
            case SQL_BIGINT:
                item = L"%d";
                break;
            case SQL_NUMERIC:
            case SQL_DECIMAL:
            case SQL_FLOAT:
            case SQL_REAL:
            case SQL_DOUBLE:
                item = L"%e";
                break;
            case SQL_DATE:
            case SQL_TYPE_DATE:
                item = L"%D";
                break;
            // The zoned types are read as their plain forms everywhere else.
            case SQL_TIME:
            case SQL_TYPE_TIME:
            case COLUMN_TIME_ZONE:
                item = L"%T";
                break;
            case SQL_TIMESTAMP:
            case SQL_TYPE_TIMESTAMP:
            case COLUMN_TIMESTAMP_ZONE:
                item = L"%S";
                break;
            default:
                log_printf(LOG_ERROR, "csv_field_format_string() encountered unknown type %d\n", d.ColType);
                break;
            }
        }
        if (item && wide_text_append(format, item) < 0)
            ok = false;
        // The separator stands between items, and after the last one only for files whose rows end
        // in a separator. An INTEGER, an excluded field and a DATE with a comma give %d , %*[^,] ,
        // %D.
        if (ok && (i < n - 1 || (params && params->separator_terminated))) {
            const wchar_t between[] = {L' ', sep, L' ', 0};
            if (wide_text_append(format, between) < 0)
                ok = false;
        }
    }
    // Once one append has failed, ok turns the remaining calls into no-ops. A null value writes
    // nothing, so formats the layout does not set leave no attribute.
    auto attr = [&](const char *name, const char *value) {
        if (ok && wide_text_append_attr(attributes, name, value) < 0)
            ok = false;
    };
    attr("dateformat", layout->formats.DateFormat);
    attr("timeformat", layout->formats.TimeFormat);
    attr("timestampformat", layout->formats.TimestampFormat);
    attr("nullvalue", layout->null_text);
    if (params) {
        if (params->implied_decimals)
            attr("implieddp", "1");
        // The empty value is not null, so the attribute is written as defaultval="".
        if (params->pad_short_rows)
            attr("defaultval", "");
        if (params->truncate_columns)
            attr("truncate", "1");
        if (params->trim_varchars)
            attr("trim", "1");
        if (params->load_no_nulls)
            attr("notnull", "1");
        // The sense is inverted: the attribute appears when zero-length strings are not asked for.
        // A call without parameters writes it too.
        if (!params->zero_length_strings)
            attr("blanknull", "1");
        if (params->century_base == 1900)
            attr("minyear", "1900");
    } else {
        attr("blanknull", "1");
    }
    if (layout->naive_delimiting) {
        attr("openquotes", "");
        attr("escapechars", "");
        attr("closequotes", "");
    }
    if (!ok) {
        wide_text_free(format);
        wide_text_free(attributes);
        return -1;
    }
    return 0;
}

namespace {

char *utf8_of(const wchar_t *text, int32_t length)
{
    size_t capacity = 100, n = 0;
    char *out = static_cast<char *>(malloc(capacity));
    if (!out)
        return nullptr;
    // A lone surrogate is written as "?" in these texts.
    for (size_t i = 0; i < static_cast<size_t>(length > 0 ? length : 0);) {
        // A code point takes up to four bytes in UTF-8, and the fifth is kept for the terminator.
        // The loop is bounded by length, not by a NUL in the text.
        if (capacity - n < 5) {
            char *grown = static_cast<char *>(realloc(out, capacity * 2));
            if (!grown) {
                free(out);
                return nullptr;
            }
            out = grown;
            capacity *= 2;
        }
        UcsError error = 0;
        const uint32_t c = ucs_utf16_next(text, static_cast<size_t>(length), &i, '?', &error);
        const int written = ucs_utf8_put(c, out + n);
        if (written < 0)
            out[n++] = '?';
        else
            n += static_cast<size_t>(written);
    }
    out[n] = '\0';
    return out;
}

} // namespace

int32_t csv_field_format_strings_utf8(const RecordLayout *layout, const ImportParams *params, char **format,
                                      char **attributes)
{
    *format = *attributes = nullptr;
    wide_text f, a;
    int32_t status = csv_field_format_string(layout, params, &f, &a);
    if (status != 0)
        return status;
    *format = utf8_of(f.text, f.length);
    *attributes = utf8_of(a.text, a.length);
    // The UTF-8 texts are copies, so the wide ones can go before the result is checked.
    wide_text_free(&f);
    wide_text_free(&a);
    if (!*format || !*attributes) {
        // One of the two may have succeeded; free() ignores the null one, and the caller gets both
        // or neither.
        free(*format);
        free(*attributes);
        *format = *attributes = nullptr;
        return -1;
    }
    return status;
}
