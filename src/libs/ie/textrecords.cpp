// The record readers of delimited and fixed-width text files, with the
// NULL rules and the conversion of every field into its column's value.
#include "libs/ie/textrecords.h"

#include "libs/ie/fieldconv.h"
#include "libs/ie/iecharsetconv.h"
#include "libs/ie/iecharsets.h"
#include "libs/ie/iemessages.h"
#include "libs/ie/layout.h"
#include "libs/ie/textreader.h"
#include "libs/ie/utility_dates.h"
#include "libs/ie/utility_numbers.h"

#include <sqlext.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A column takes part only when it has a column number and is not excluded. The CSV checks for
// missing fields, nulls and conversion pass over all others.
bool loaded(const ConvDef &d) { return d.ColNo != 0 && !d.Excluded; }

bool is_character(int16_t type) { return type == SQL_CHAR || type == SQL_VARCHAR; }

bool is_date_time(int16_t type)
{
    return type == SQL_DATE || type == SQL_TIME || type == SQL_TIMESTAMP || type == COLUMN_TIME_ZONE ||
           type == COLUMN_TIMESTAMP_ZONE;
}

// Copies the bytes of v, so ColData needs no particular alignment. T decides how many bytes are
// written: the caller has to pick the type whose width is that of the column's value.
template <typename T>
void store(ConvDef *d, T v)
{
    memcpy(d->ColData, &v, sizeof v);
}

int16_t field_no(const ConvDef *d) { return MessageFieldNumber(d, true); }

// Narrows a numeric field in place to single-byte text: characters above
// 127 become "?", and the currency symbol is dropped once when nothing but
// blanks, tabs and signs stand before it.
char *narrow_number(uint32_t *cps, int32_t n, int32_t currency)
{
    // The text is written over the code points it is read from. Afterwards FieldData holds single
    // bytes and can no longer be read as code points, so a field can go through here only once
    // after each read.
    char *out = reinterpret_cast<char *>(cps);
    bool other = false, dropped = false;
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = cps[i]; // read before out[k] (k <= i) can reach it
        // With "$" as the symbol, "-$12" becomes "-12", while in "1$2" the digit comes first and
        // the symbol stays in the text. A currency of 0 or less turns this off. The test comes
        // before the "?" replacement, so a symbol above 127 is recognised too.
        if (!dropped && !other && currency > 0 && c == static_cast<uint32_t>(currency)) {
            dropped = true;
            continue;
        }
        if (c != ' ' && c != '\t' && c != '-' && c != '+')
            other = true;
        out[k++] = c > 127 ? '?' : static_cast<char>(c);
    }
    out[k] = 0;
    return out;
}

// Copies text into the value buffer as the INSERT parameter's text; a text
// that does not fit is refused rather than cut to another number.
int16_t keep_text(ImpExpHandle *h, ConvDef *d, const char *text, size_t room)
{
    size_t n = strlen(text);
    // room includes the terminating NUL: a room of 8 takes at most 7 characters.
    if (n >= room)
        return IssueMessage(h, 330, text, field_no(d), d->Name);
    memcpy(d->ColData, text, n + 1);
    return IMPEXP_SUCCESS;
}

// Text with its blanks at both ends removed, in place.
char *trimmed(char *text)
{
    // The result may point past the start of the buffer, so it must not be used as the buffer's
    // own address. A text of nothing but blanks gives an empty string.
    while (*text == ' ' || *text == '\t')
        ++text;
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = 0;
    return text;
}

// False when the first "%hd" of a scan cannot read 0: the number it reads
// is what strtol reads, cut to a short. Spares the scan of every value that
// is no zero date.
bool first_short_may_be_zero(const char *text)
{
    // "2024-05-01" is settled here, as 2024 is not 0. "65536-01-01" goes on to the scan because
    // 65536 cut to a short is 0. When no number is found, end equals text and the answer is false.
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    return end != text && static_cast<short>(v) == 0;
}

// "%hd-%hd-%hd" read with all three parts 0 (a zero date).
bool zero_date_text(const char *text)
{
    if (!first_short_may_be_zero(text))
        return false;
    // "0000-00-00" is a zero date and "0000-00-01" is not. What follows the third number is not
    // looked at.
    short y = 1, m = 1, day = 1;
    return sscanf(text, "%hd-%hd-%hd", &y, &m, &day) == 3 && y == 0 && m == 0 && day == 0;
}

// The fraction of a second as a point and scale digits, 9 at most, rounded to the nearest: 0.5 at
// scale 3 gives ".500".
std::string fraction_text(float fraction, int scale)
{
    int64_t limit = 1;
    for (int i = 0; i < scale && i < 9; ++i)
        limit *= 10;
    int64_t v = static_cast<int64_t>(static_cast<double>(fraction) * static_cast<double>(limit) + 0.5);
    // Rounding may reach a whole second, which the text after the point cannot carry over. 0.9996
    // at scale 3 comes to 1000 and is held at 999, giving ".999".
    if (v >= limit)
        v = limit - 1;
    char text[32];
    snprintf(text, sizeof text, ".%0*" PRId64, scale < 9 ? scale : 9, v);
    return text;
}

// Works in one of two ways: with param the value stays text for an INSERT parameter, checked only
// against the room for its type, otherwise it is converted to the binary value of the column.
// Either way the field is first narrowed in place.
int16_t convert_number(ImpExpHandle *h, ConvDef *d, const RecordLayout *layout, const ImportConvSettings *s,
                       bool param)
{
    char *text = narrow_number(static_cast<uint32_t *>(d->FieldData), d->FieldChars, layout->currency_symbol);
    const bool strict = s && s->StrictDecimals;
    const bool implied = s && s->ImpliedDp;
    switch (d->ColType) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        // Implied decimals place the point ColScale digits from the right: at scale 2, "12345"
        // becomes "123.45". The text has to be a whole number, so a blank field, one with its own
        // point or one too large for 64 bits is refused with message 330.
        if (param && implied && d->ColScale >= 1) {
            char *t = trimmed(text);
            char *end = nullptr;
            errno = 0;
            long long v = *t ? strtoll(t, &end, 10) : 0;
            if (!*t || *end || errno == ERANGE)
                return IssueMessage(h, 330, t, field_no(d), d->Name);
            // 10 to the 18th is the largest power of ten that fits a signed 64-bit integer, so the
            // scale stops there.
            const int places = d->ColScale < 18 ? d->ColScale : 18;
            long long scale = 1;
            for (int i = 0; i < places; ++i)
                scale *= 10;
            // Negating in unsigned arithmetic keeps the smallest 64-bit value defined. The sign is
            // written separately because the whole part may be 0: "-5" at scale 2 has to come out
            // as "-0.05".
            unsigned long long magnitude = v < 0 ? 0ull - static_cast<unsigned long long>(v) : v;
            char out[80];
            snprintf(out, sizeof out, "%s%llu.%0*llu", v < 0 ? "-" : "", magnitude / scale, places & 31,
                     magnitude % scale);
            return keep_text(h, d, out, 50);
        }
        if (param)
            return keep_text(h, d, text, 50);
        // Nine decimal digits are the most that always fit a 32-bit integer, so a higher precision
        // takes the 64-bit form.
        return d->ColPrec > 9 ? TextToDecimal64(h, d, text, implied, strict) : TextToDecimal32(h, d, text, implied, strict);
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT: {
        if (param)
            return keep_text(h, d, text, d->ColType == SQL_INTEGER ? 16 : 8);
        // Taken before the conversion, so the range message below can show the field's text
        // whatever TextToInt32 does to its argument. It holds at most 63 characters.
        char copy[64];
        snprintf(copy, sizeof copy, "%s", text);
        int32_t v = 0;
        int16_t status = TextToInt32(h, d, text, &v, true, strict);
        // TextToInt32 checks against 32 bits only, so the narrower types are checked here. 40000
        // in a SMALLINT column converts, then fails this test, is reported with message 330 and is
        // stored as 0 instead of a wrapped number.
        const bool out_of_range = (d->ColType == SQL_SMALLINT && (v < -32768 || v > 32767)) ||
                                  (d->ColType == SQL_TINYINT && (v < -128 || v > 127));
        if (status == IMPEXP_SUCCESS && out_of_range) {
            status = IssueMessage(h, 330, trimmed(copy), field_no(d), d->Name);
            v = 0;
        }
        // The store also runs after a failed conversion, so ColData does not keep the value of the
        // previous record.
        if (d->ColType == SQL_INTEGER)
            store<int32_t>(d, v);
        else if (d->ColType == SQL_SMALLINT)
            store<int16_t>(d, static_cast<int16_t>(v));
        else
            store<int8_t>(d, static_cast<int8_t>(v));
        return status;
    }
    case SQL_BIGINT: {
        if (param)
            return keep_text(h, d, text, 24);
        Int64Value v = {0, 0};
        int16_t status = TextToInt64(h, d, text, &v, true, strict);
        store(d, v);
        return status;
    }
    case SQL_REAL: {
        if (param)
            return keep_text(h, d, text, 16);
        float v = 0;
        int16_t status = TextToReal(h, d, text, &v, true);
        store(d, v);
        return status;
    }
    default: { // FLOAT, DOUBLE
        if (param)
            return keep_text(h, d, text, 24);
        double v = 0;
        int16_t status = TextToDouble(h, d, text, &v, true);
        store(d, v);
        return status;
    }
    }
}

// For each type there are three ways: a layout format is parsed whether or not param is set, param
// without a format passes the text on unchanged, and the rest is parsed as ISO text. Parsed parts
// are then written out as text for param or turned into the column's binary value.
int16_t convert_date_time(ImpExpHandle *h, ConvDef *d, const RecordLayout *layout, const ImportConvSettings *s,
                          bool param)
{
    // Narrows the code points in place, so from here on FieldData is read as a plain character
    // string.
    CodePointsToAscii(static_cast<uint32_t *>(d->FieldData), d->FieldChars);
    char *text = static_cast<char *>(d->FieldData);
    const int16_t century = s ? s->Century : 0;
    char out[64];
    int16_t status = IMPEXP_SUCCESS;
    switch (d->ColType) {
    case SQL_DATE: {
        DateParts p = {0, 0, 0};
        const char *format = layout->formats.DateFormat;
        bool zero = false;
        if (format && *format) {
            status = ParseDateWithFormat(h, d, format, &p, century, false);
            // After a parse with a format, SetNull is read as the mark of a zero date. It is moved
            // into zero and cleared, so that only a nullable column is set to null further down;
            // otherwise a column that allows no nulls would be skipped as null.
            zero = d->SetNull != 0;
            d->SetNull = 0;
        } else if (param) {
            // Without a format the text is not parsed, so a zero date has to be recognised from
            // the text itself. In a column that is not nullable it goes on as text like any other
            // date.
            if (zero_date_text(text) && d->Nullable) {
                d->SetNull = 1;
                return IMPEXP_SUCCESS;
            }
            return keep_text(h, d, text, 50);
        } else {
            status = ParseIsoDate(h, d, &p, text, true);
            zero = status == IMPEXP_SUCCESS && p.year == 0 && p.month == 0 && p.day == 0;
        }
        // Any status other than success ends here, and ColData is cleared so that no value of an
        // earlier record is left in it.
        if (status != IMPEXP_SUCCESS) {
            store<int32_t>(d, 0);
            return status;
        }
        if (zero && d->Nullable) {
            d->SetNull = 1;
            return IMPEXP_SUCCESS;
        }
        if (param) {
            snprintf(out, sizeof out, "%04d-%02d-%02d", p.year, p.month, p.day);
            return keep_text(h, d, out, 50);
        }
        return DateToDayNumber(h, d, &p);
    }
    case SQL_TIME:
    case COLUMN_TIME_ZONE: {
        TimeParts p = {0, 0, 0, 0};
        const char *format = layout->formats.TimeFormat;
        if (format && *format) {
            status = ParseTimeWithFormat(h, d, format, &p, false);
        } else if (param) {
            return keep_text(h, d, text, 50);
        } else {
            status = ParseIsoTime(h, d, &p, text, true);
        }
        if (status != IMPEXP_SUCCESS) {
            store<float>(d, 0);
            return status;
        }
        if (param) {
            snprintf(out, sizeof out, "%02d:%02d:%02d", p.hour, p.minute, p.second);
            std::string value = out;
            // The fraction is added only for a column with a scale: 08:05:09 with a fraction of
            // 0.25 at scale 2 gives "08:05:09.25", and at scale 0 it gives "08:05:09".
            if (d->ColScale > 0)
                value += fraction_text(p.fraction, d->ColScale);
            return keep_text(h, d, value.c_str(), 50);
        }
        return TimeToDayFraction(h, d, &p);
    }
    default: { // TIMESTAMP, TIMESTAMP WITH TIME ZONE
        TimestampParts p = {0, 0, 0, 0, 0, 0, 0};
        const char *format = layout->formats.TimestampFormat;
        bool zero = false;
        if (format && *format) {
            status = ParseTimestampWithFormat(h, d, format, &p, century, false);
            zero = d->SetNull != 0;
            d->SetNull = 0;
        } else if (param) {
            // All six numbers must be read for the text to count as a zero timestamp, but only the
            // date part has to be 0: "0000-00-00 12:30:00" becomes null in a nullable column,
            // while "0000-00-00" alone is kept as text.
            short y = 1, m = 1, day = 1, hh = 0, mm = 0, ss = 0;
            if (first_short_may_be_zero(text) &&
                sscanf(text, "%hd-%hd-%hd %hd:%hd:%hd", &y, &m, &day, &hh, &mm, &ss) == 6 && y == 0 && m == 0 &&
                day == 0 && d->Nullable) {
                d->SetNull = 1;
                return IMPEXP_SUCCESS;
            }
            return keep_text(h, d, text, 50);
        } else {
            status = ParseIsoTimestamp(h, d, &p, text, true);
            // The time of day plays no part: a date of zeros makes the timestamp a zero value even
            // when its time is not midnight.
            zero = status == IMPEXP_SUCCESS && p.year == 0 && p.month == 0 && p.day == 0;
        }
        if (status != IMPEXP_SUCCESS) {
            store<double>(d, 0);
            return status;
        }
        if (zero && d->Nullable) {
            d->SetNull = 1;
            return IMPEXP_SUCCESS;
        }
        if (param) {
            snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                     p.second);
            std::string value = out;
            if (d->ColScale > 0)
                value += fraction_text(p.fraction, d->ColScale);
            return keep_text(h, d, value.c_str(), 50);
        }
        return TimestampToValue(h, d, &p);
    }
    }
}

// The field's length as read, counting what did not fit its buffer.
int32_t length_as_read(const TextReader *reader, int32_t position, const ConvDef *d)
{
    // The check keeps the index inside the reader's field array; a position beyond it falls back
    // to FieldChars. The count is 64 bits wide and is held at INT32_MAX for the result.
    if (position < reader->field_capacity) {
        int64_t n = reader->fields[position].chars_read;
        if (n > d->FieldChars)
            return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    }
    return d->FieldChars;
}

// Numbers and dates overwrite FieldData on their way to ColData, so a field is converted once for
// each record, and only after the null rules have looked at its text.
int16_t convert_csv_field(ImpExpHandle *h, ConvDef *d, const RecordLayout *layout, const ImportConvSettings *s,
                          const TextReader *reader, int32_t position)
{
    const bool param = s && s->ParameterisedInserts;
    const bool truncate = s && s->Truncate;
    switch (d->ColType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        if (param) {
            bool cut = false;
            uint32_t bad = 0;
            EncodeUtf16Value(h, d, static_cast<const uint32_t *>(d->FieldData), d->FieldChars, &cut, &bad);
            // A text that was cut is an error only when truncation is not allowed. The message
            // gives the length as read, which FieldChars would understate when the reader's buffer
            // was too small.
            if (cut && !truncate)
                return IssueMessage(h, 301, field_no(d), d->Name, length_as_read(reader, position, d), d->ColPrec);
            return IMPEXP_SUCCESS;
        }
        return EncodeCharacterField(h, d, length_as_read(reader, position, d), truncate);
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        return convert_number(h, d, layout, s, param);
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case COLUMN_TIME_ZONE:
    case COLUMN_TIMESTAMP_ZONE:
        return convert_date_time(h, d, layout, s, param);
    default:
        return IssueMessage(h, 906, d->ColType, d->Name);
    }
}

// Whether a field of the record is empty (also beyond the record).
bool field_empty(const TextReader *reader, const RecordLayout *layout, int32_t position)
{
    // Columns of the layout are judged by their own FieldChars, and an excluded one counts as
    // empty without a look at its text. Positions past the layout have no definition, so the
    // reader's text is asked for.
    if (position < layout->def_count) {
        const ConvDef &d = layout->defs[position];
        return d.Excluded || d.FieldChars == 0;
    }
    int32_t n = 0;
    TextReaderFieldText(reader, position, &n);
    return n == 0;
}

// Takes differences as they come: zero and negative ones leave the counter alone, so callers need
// not check them.
void bump(int64_t *counter, int64_t by)
{
    if (by > 0)
        *counter += by;
}

} // namespace

// Reads the heading if one is due, then a record, and checks the number of fields, applies the
// null rules and converts, each stage only when the one before succeeded. The text is taken from
// FieldData and FieldChars of the definitions, so the reader's fields have to be bound to these
// beforehand.
int16_t ReadCSVRecord(ImpExpHandle *handle, RecordLayout *layout, TextReader *reader,
                      const ImportConvSettings *settings, TextRecordCounts *counts)
{
    const bool trace = (handle->trace & TRACE_NRB_READ) != 0;
    if (trace)
        TraceMsg(">ReadCSVRecord %lld\n", reader->record_count + 1);
    // Stands in when the caller wants no counts, so the code below can count without testing for
    // null.
    TextRecordCounts none = {};
    if (!counts)
        counts = &none;
    int64_t lines_before = TextReaderLineNumber(reader);
    // Taken before the heading and any blank lines passed over, so their bytes are part of what is
    // added to bytes_read at the end.
    const int64_t bytes_before = TextReaderBytesRead(reader);
    const int64_t blank_before = TextReaderBlankLines(reader);
    int16_t status = IMPEXP_SUCCESS;

    // The heading is read only while no record has been counted. A file that ends here is reported
    // as the end of the data, not as an error.
    if (settings && settings->NamesInHeader && reader->record_count == 0) {
        int32_t names = TextReaderReadStrings(reader);
        if (names == 0)
            return IMPEXP_NO_MORE_DATA;
        if (names < 0)
            return IMPEXP_ERROR;
    }
    const int32_t columns = layout->def_count;
    // The flags are left over from the previous record, and a column still marked null would be
    // skipped by the conversion.
    for (int32_t i = 0; i < columns; ++i)
        layout->defs[i].SetNull = 0;
    int32_t fields = TextReaderReadRecord(reader);
    // A blank line is no record of a table of several columns: it is
    // passed over, and counted with the blank lines.
    while (fields == 1 && columns > 1 && TextReaderFieldBlank(reader, 0) && !TextReaderFieldQuoted(reader, 0) &&
           field_empty(reader, layout, 0)) {
        // The blank line was counted when it was read; taking it back keeps the numbers of the
        // records after it right.
        --reader->record_count;
        // Moves the starting line forward, so the line passed over is not taken for a continuation
        // of the next record.
        lines_before = TextReaderLineNumber(reader);
        fields = TextReaderReadRecord(reader);
    }
    // When every record ends with a separator, "a,b," is read as three fields of which the last is
    // empty, and counts as two. A last field with text in it is kept.
    if (fields > 0 && settings && settings->SeparatorTerminated && field_empty(reader, layout, fields - 1))
        --fields;
    if (fields == 0)
        return IMPEXP_NO_MORE_DATA;
    if (fields < 0)
        return static_cast<int16_t>(fields);

    // Only columns that are loaded can be missing: three fields for five columns are enough when
    // the last two are excluded.
    bool missing = false;
    for (int32_t i = fields; i < columns && !missing; ++i)
        missing = loaded(layout->defs[i]);
    if (missing) {
        ++counts->lacking_fields;
        if (settings && settings->PadShortRows) {
            for (int32_t i = fields; i < columns; ++i) {
                ConvDef &d = layout->defs[i];
                if (!loaded(d))
                    continue;
                // Padding gives null, so a column that allows none is reported with message 390.
                // The loop goes on, and every such column of the record gets its message.
                if (d.Nullable)
                    d.SetNull = 1;
                else
                    status = MinResult(status, IssueMessage(handle, 390, d.ColNo, d.Name, i + 1));
            }
        } else {
            // fields is at least 1 and less than the number of columns here, so the index names
            // the last field that was present.
            status = IssueMessage(handle, 392, fields, layout->defs[fields - 1].Name);
        }
    }
    if (fields > columns) {
        // Counted even when TruncateRows accepts the record. The extra fields have no definition
        // and are not looked at by the loops below, which stop at the number of columns.
        ++counts->extra_fields;
        if (!settings || !settings->TruncateRows)
            status = MinResult(status, IssueMessage(handle, 391));
    }

    // The null rules go over all fields before any is converted, so every null violation is
    // reported and a record that has one converts nothing.
    if (status == IMPEXP_SUCCESS) {
        const int32_t present = fields < columns ? fields : columns;
        for (int32_t i = 0; i < present; ++i) {
            ConvDef &d = layout->defs[i];
            if (!loaded(d))
                continue;
            uint32_t *text = static_cast<uint32_t *>(d.FieldData);
            if (FieldIsNull(reader, i, text, d.FieldChars, &d, layout, settings)) {
                if (d.Nullable)
                    d.SetNull = 1;
                else
                    status = MinResult(status, IssueMessage(handle, 390, d.ColNo, d.Name, i + 1));
            } else if (d.ColType == SQL_CHAR || (d.ColType == SQL_VARCHAR && layout->trim_varchars)) {
                // Trailing blanks go only after the null test, which sees the field as read. CHAR
                // always loses them, VARCHAR only when the layout asks for it: "ab  " ends up with
                // a FieldChars of 2.
                int32_t n = d.FieldChars;
                while (n > 0 && text[n - 1] == ' ')
                    --n;
                d.FieldChars = n;
                text[n] = 0;
            }
        }
    }
    if (status == IMPEXP_SUCCESS) {
        // Warnings let the loop go on; the first worse status ends it, leaving the columns after
        // it unconverted.
        for (int32_t i = 0; i < columns && status >= IMPEXP_WARNING; ++i) {
            ConvDef &d = layout->defs[i];
            if (!loaded(d) || d.SetNull)
                continue;
            status = MinResult(status, convert_csv_field(handle, &d, layout, settings, reader, i));
        }
    }

    // One line is the record's own, so a record that moves the line number by 3 adds 2 continued
    // lines. A difference of 0 gives -1, which bump ignores.
    bump(&counts->continued_lines, TextReaderLineNumber(reader) - lines_before - 1);
    bump(&counts->bytes_read, TextReaderBytesRead(reader) - bytes_before);
    bump(&counts->blank_lines, TextReaderBlankLines(reader) - blank_before);
    if (trace)
        TraceMsg("<ReadCSVRecord, result %d\n", status);
    return status;
}

namespace {

// The options that shape how a fixed-layout record's fields are read.
struct UdfOptions {
    // Turns off only the rule that blank fixed-length text is null. Blank or zero dates and the
    // null text still give null.
    bool no_nulls;
    bool truncate;
    bool trim;
    // Null when the layout has no null text or an empty one, which leaves out the comparison.
    const char *null_text;
};

// What reading one field came to.
struct UdfField {
    uint32_t cstat = 0;
    // The input ended where more of the field was expected. The record loop takes this for the end
    // of the data or for a record cut short, depending on read_nothing and the field's position.
    bool hit_end = false;
    bool read_nothing = false;
    // FieldData holds code points. The readers of binary and packed fields clear it, since their
    // raw bytes must not be compared with null texts.
    bool text_kind = true;
};

// Raw binary bytes, most significant first when big-endian; stored
// little-endian for the converters.
uint64_t udf_read_binary(iecharsetconv_stream *s, const ConvDef *d, int size, UdfField &r)
{
    const bool big = d->Endian == 1;
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
        int b = iecharsetconv_getbyte(s);
        if (b < 0) {
            r.hit_end = true;
            r.read_nothing = i == 0;
            return v;
        }
        // The bytes 01 02 give 258 when big-endian and 513 otherwise. The value is put together by
        // shifts, so the byte order of the machine does not matter.
        v = big ? v << 8 | static_cast<uint64_t>(b) : v | static_cast<uint64_t>(b) << (8 * i);
    }
    return v;
}

// A text of the field's fixed length: characters, or a date or time.
void udf_read_fixed_text(iecharsetconv_stream *s, ConvDef *d, int32_t room, const UdfOptions &o, UdfField &r)
{
    uint32_t *buf = static_cast<uint32_t *>(d->FieldData);
    int32_t want = d->FieldLen < room ? d->FieldLen : room;
    int32_t n = iecharsetconv_read(s, buf, want, -1, nullptr, &r.cstat);
    // A short count alone does not mean the end, as reading may also stop at invalid input; the
    // stream has to be at its end as well.
    if (n < want && iecharsetconv_eof(s)) {
        r.hit_end = true;
        r.read_nothing = n == 0;
    }
    if (o.trim)
        while (n > 0 && buf[n - 1] == ' ')
            --n;
    buf[n] = 0;
    d->FieldChars = n;
    // A field without characters, also one that trimming has emptied, counts as blank. A blank
    // field of a column that is not nullable stays a text and is not marked null.
    bool blank = true;
    for (int32_t i = 0; i < n && blank; ++i)
        blank = buf[i] == ' ';
    if (!o.no_nulls && d->Nullable && blank)
        d->SetNull = 1;
}

// A text up to the field's terminator.
void udf_read_varchar(ImpExpHandle *handle, iecharsetconv_stream *s, ConvDef *d, int32_t room, const UdfOptions &o,
                      UdfField &r, int16_t &status)
{
    uint32_t *buf = static_cast<uint32_t *>(d->FieldData);
    int32_t kept = 0;
    int64_t total = 0;
    for (;;) {
        int64_t c = iecharsetconv_getc(s, &r.cstat);
        if (c < 0) {
            // The end of the data may stand in for the terminator of a text that has begun. Only
            // when no character came before it is the field missing.
            r.hit_end = total == 0;
            r.read_nothing = r.hit_end;
            break;
        }
        if (c == d->Terminator)
            break;
        ++total;
        // At most 199 characters are kept, fewer in a smaller buffer. The rest is still read and
        // counted up to the terminator, so the next field starts at the right place and the
        // message can give the full length.
        if (kept < 199 && kept < room)
            buf[kept++] = static_cast<uint32_t>(c);
    }
    buf[kept] = 0;
    d->FieldChars = kept;
    // Set without regard to Nullable; udf_convert_fields reports the null if the column allows
    // none.
    if (kept == 0)
        d->SetNull = 1;
    if (total > kept && !o.truncate)
        status =
            MinResult(status, IssueMessage(handle, 301, d->FieldNo, d->Name, static_cast<int32_t>(total), kept));
}

// A text after a binary prefix that gives its length in bytes.
void udf_read_nchar(iecharsetconv_stream *s, ConvDef *d, int32_t room, UdfField &r)
{
    uint32_t *buf = static_cast<uint32_t *>(d->FieldData);
    int size = d->PrefixSize == 2 ? 2 : d->PrefixSize == 4 ? 4 : 1;
    uint64_t prefix = udf_read_binary(s, d, size, r);
    // The prefix is signed at its own width: two bytes of FF are -1, not 65535. A length of zero
    // or less has no text after it and makes the field null.
    int64_t bytes = size == 1 ? static_cast<int8_t>(prefix)
                    : size == 2 ? static_cast<int16_t>(prefix)
                                : static_cast<int32_t>(prefix);
    int32_t n = 0;
    if (!r.hit_end && bytes > 0) {
        int32_t want = d->ColPrec < room ? d->ColPrec : room;
        int32_t used = 0;
        int32_t limit = bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
        n = iecharsetconv_read(s, buf, want, limit, &used, &r.cstat);
        // Bytes of the stated length that were not needed are read and dropped, or the next field
        // would start inside this text. In a single-byte character set, a length of 10 for a
        // column of 4 characters leaves 6 to pass over.
        for (int64_t k = used; k < bytes; ++k) {
            if (iecharsetconv_getbyte(s) < 0) {
                r.hit_end = true;
                break;
            }
        }
        if (n < want && used < limit && iecharsetconv_eof(s))
            r.hit_end = true;
    }
    buf[n] = 0;
    d->FieldChars = n;
    if (n == 0)
        d->SetNull = 1;
}

// A binary integer or floating-point number.
void udf_read_number(iecharsetconv_stream *s, ConvDef *d, UdfField &r)
{
    unsigned char *raw = static_cast<unsigned char *>(d->FieldData);
    r.text_kind = false;
    int size = d->FieldType == FIELD_INT1   ? 1
               : d->FieldType == FIELD_INT2 ? 2
               : d->FieldType == FIELD_INT8 || d->FieldType == FIELD_FLOAT8 ? 8
                                                                            : 4;
    uint64_t v = udf_read_binary(s, d, size, r);
    // Written least significant byte first whatever the order in the file, which is the form the
    // converters expect.
    for (int i = 0; i < size; ++i)
        raw[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A packed decimal of the field's length.
void udf_read_packed(iecharsetconv_stream *s, ConvDef *d, int32_t f, UdfField &r)
{
    unsigned char *raw = static_cast<unsigned char *>(d->FieldData);
    r.text_kind = false;
    int32_t n = d->FieldLen < d->FieldCapacity ? d->FieldLen : d->FieldCapacity;
    for (int32_t i = 0; i < n; ++i) {
        int b = iecharsetconv_getbyte(s);
        if (b < 0) {
            // What is missing at the end of the input counts as zeros.
            if (i == 0 && f == 0) {
                r.hit_end = true;
                r.read_nothing = true;
            }
            memset(raw + i, 0, static_cast<size_t>(n - i));
            break;
        }
        raw[i] = static_cast<unsigned char>(b);
    }
}

// Field f of the record as its type reads it.
void udf_read_field(ImpExpHandle *handle, iecharsetconv_stream *s, ConvDef *d, int32_t f, const UdfOptions &o,
                    UdfField &r, int16_t &status)
{
    // FieldCapacity is in bytes and a code point takes four: 400 bytes hold 99 characters and the
    // terminator.
    const int32_t room = d->FieldCapacity / 4 - 1; // code points, besides the terminator
    switch (d->FieldType) {
    case FIELD_CHAR:
    case FIELD_YYMMDD:
    case FIELD_YYYYMMDD:
    case FIELD_DDMMYY:
    case FIELD_DDMMYYYY:
    case FIELD_HHMMSS:
    case FIELD_HHMM: udf_read_fixed_text(s, d, room, o, r); break;
    case FIELD_VARCHAR: udf_read_varchar(handle, s, d, room, o, r, status); break;
    case FIELD_NCHAR: udf_read_nchar(s, d, room, r); break;
    case FIELD_INT1:
    case FIELD_INT2:
    case FIELD_INT4:
    case FIELD_FLOAT4:
    case FIELD_INT8:
    case FIELD_FLOAT8: udf_read_number(s, d, r); break;
    case FIELD_PACKED: udf_read_packed(s, d, f, r); break;
    default: status = IssueMessage(handle, 907, d->FieldType, d->Name); break;
    }
}

// A text that stands for null: zeros for a date or timestamp, blanks for
// any date or time, or the null text.
void udf_null_by_content(ConvDef *d, const char *null_text)
{
    const uint32_t *buf = static_cast<const uint32_t *>(d->FieldData);
    const int32_t n = d->FieldChars;
    // Both start out true for an empty field, so an empty date or time is null as well. Longer
    // texts are ruled out by their length.
    bool zeros = n <= 20, blanks = n <= 30;
    for (int32_t i = 0; i < n; ++i) {
        zeros = zeros && buf[i] == '0';
        blanks = blanks && buf[i] == ' ';
    }
    const int16_t t = d->ColType;
    // Zeros are not tested for a plain time, where "000000" is midnight and a proper value.
    if (d->ColNo != 0 && zeros && (t == SQL_DATE || t == SQL_TIMESTAMP || t == COLUMN_TIMESTAMP_ZONE))
        d->SetNull = 1;
    else if (d->ColNo != 0 && blanks && is_date_time(t))
        d->SetNull = 1;
    else if (null_text) {
        // Trailing blanks of the field are ignored, so "NA  " matches a null text of "NA"; leading
        // blanks are not.
        int32_t k = n;
        while (k > 0 && buf[k - 1] == ' ')
            --k;
        const int32_t m = static_cast<int32_t>(strlen(null_text));
        if (k == m && CompareCodePoints(buf, null_text, m) == 0)
            d->SetNull = 1;
    }
}

// The record's fields converted into their columns.
int16_t udf_convert_fields(ImpExpHandle *handle, RecordLayout *layout, int16_t status)
{
    // Runs over the fields in file order and ends at the first status worse than a warning. Fields
    // without a definition or a column were read only to get past them.
    for (int32_t f = 0; f < layout->field_count && status >= IMPEXP_WARNING; ++f) {
        ConvDef *d = layout->by_field ? layout->by_field[f] : nullptr;
        if (!d || d->ColNo == 0 || d->Excluded)
            continue;
        if (d->SetNull) {
            if (!d->Nullable)
                status = MinResult(status, IssueMessage(handle, 390, d->ColNo, d->Name, d->FieldNo));
            continue;
        }
        if (!d->ToColumn)
            continue;
        const bool text_kind = d->FieldType == FIELD_CHAR || d->FieldType == FIELD_VARCHAR ||
                               d->FieldType == FIELD_NCHAR || (d->FieldType >= 20 && d->FieldType <= 41);
        // Character columns convert from the code points, all others from plain characters. The
        // narrowing is done in place and must come before ToColumn is called.
        if (text_kind && !is_character(d->ColType))
            CodePointsToAscii(static_cast<uint32_t *>(d->FieldData), d->FieldChars);
        status = MinResult(status, d->ToColumn(handle, d));
    }
    return status;
}

} // namespace

// Reads every field straight from the stream in file order, since fields of this kind have no
// separators to find them by, and converts only after the last one. As TextReaderReadRecord is not
// involved, the record's line, number and count are kept here.
int16_t ReadUDFRecord(ImpExpHandle *handle, RecordLayout *layout, TextReader *reader,
                      const ImportConvSettings *settings, bool convert)
{
    iecharsetconv_stream *s = reader->stream;
    iecharsetconv_record_clear(s);
    iecharsetconv_record_start(s);
    reader->record_line = s->lines_begun + (s->at_line_start ? 1 : 0);
    // Counted before anything is read, so messages about the fields carry this record's number.
    // The count is taken back if there turns out to be no record.
    reader->record_number = ++reader->record_count;
    UdfOptions o;
    o.no_nulls = settings && settings->LoadNoNulls;
    o.truncate = settings && settings->Truncate;
    o.trim = layout->trim_varchars != 0;
    o.null_text = layout->null_text && *layout->null_text ? layout->null_text : nullptr;
    int16_t status = IMPEXP_SUCCESS;
    bool ended_clean = false;

    for (int32_t f = 0; f < layout->field_count && !s->read_failed && status > IMPEXP_ERROR; ++f) {
        ConvDef *d = layout->by_field ? layout->by_field[f] : nullptr;
        if (!d)
            continue;
        d->SetNull = 0;
        UdfField r;
        udf_read_field(handle, s, d, f, o, r, status);
        if (status <= IMPEXP_ERROR)
            break;
        if (r.cstat == IECONV_INVALID) {
            uint32_t err = 0;
            int64_t offset = 0;
            uint8_t byte = 0;
            iecharsetconv_error(s, &err, &offset, &byte);
            status = MinResult(status, IssueMessage(handle, 384, d->FieldNo, offset, static_cast<int>(byte)));
        }
        if (r.hit_end) {
            // Input that ends before the first byte of the first field is the normal end of the
            // data. At any later point the record is cut short, which message 251 reports with the
            // field where it happened.
            if (f == 0 && r.read_nothing) {
                --reader->record_count;
                reader->record_number = reader->record_count;
                ended_clean = true;
            } else {
                status = IssueMessage(handle, 251, reader->path ? reader->path : "-", d->FieldNo, d->Name,
                                      reader->record_number);
            }
            break;
        }
        if (r.text_kind && !d->SetNull)
            udf_null_by_content(d, o.null_text);
    }

    // Conversion waits until all fields are read, so a value that fails to convert leaves the
    // stream at the start of the next record.
    if (!ended_clean && convert && status >= IMPEXP_WARNING && !s->read_failed)
        status = udf_convert_fields(handle, layout, status);
    if (s->read_failed) {
        // The error number is saved first because it is used twice in the message. The flag is
        // cleared once the failure is reported, or the field loop of the next call would not
        // start.
        const int err = s->read_errno;
        status = MinResult(status, IssueMessage(handle, 249, err, reader->record_number,
                                                reader->path ? reader->path : "-", strerror(err)));
        s->read_failed = false;
    }
    if (handle->trace & TRACE_NRB_READ)
        TraceMsg("<ReadUDFRecord, result %d\n", status);
    iecharsetconv_record_stop(s);
    // A failed read can look like the end of the data, so the end is reported only when nothing
    // worse than a warning came up.
    return ended_clean && status >= IMPEXP_WARNING ? static_cast<int16_t>(IMPEXP_NO_MORE_DATA) : status;
}

// Picks the reader for the file type once the end of the data is ruled out; a type that is neither
// of the two is refused with message 908.
int16_t ReadTextRecord(ImpExpHandle *handle, uint8_t file_type, RecordLayout *layout, TextReader *reader,
                       const ImportConvSettings *settings, TextRecordCounts *counts)
{
    if (TextReaderAtEnd(reader))
        return IMPEXP_NO_MORE_DATA;
    switch (file_type) {
    case FILE_UDF: {
        // ReadUDFRecord takes no counts, so its bytes are measured around the call. ReadCSVRecord
        // adds its own, and measuring here as well would count them twice.
        const int64_t bytes_before = TextReaderBytesRead(reader);
        int16_t status = ReadUDFRecord(handle, layout, reader, settings);
        if (counts)
            bump(&counts->bytes_read, TextReaderBytesRead(reader) - bytes_before);
        return status;
    }
    case FILE_CSV:
        return ReadCSVRecord(handle, layout, reader, settings, counts);
    default:
        return IssueMessage(handle, 908, static_cast<int>(file_type));
    }
}
