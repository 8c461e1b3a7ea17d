// Table creation from a sample of the import's delimited data file.
#include "libs/ie/createtable.h"

#include "libs/clientutil/logsink.h"
#include "libs/ie/iecharsetconv.h"
#include "libs/ie/iecharsets.h"
#include "libs/ie/iediag.h"
#include "libs/ie/iequoting.h"
#include "libs/ie/session.h"
#include "libs/ie/textreader.h"
#include "libs/ie/utility_dates.h"

#include <sqlext.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Used by CreateTableFromSample when the job sets neither a record limit nor a character limit, so
// the sampling loop has a bound.
constexpr int32_t DEFAULT_SAMPLE_RECORDS = 1000;
// No number, date or time is longer: a longer value is text.
constexpr int32_t LONGEST_NUMBER = 64;

// The bare numbers are type codes: 9, 10 and 11 are SQL_DATE, SQL_TIME and SQL_TIMESTAMP, while 15
// and 16 are the time and timestamp with time zone that ApplyColumnTypeSpec assigns and
// ColumnTypeText writes out.
bool is_date_time(int16_t t) { return t == 9 || t == 10 || t == 11 || t == 15 || t == 16; }
// In order: SQL_TINYINT, SQL_SMALLINT, SQL_INTEGER and SQL_BIGINT.
bool is_integer(int16_t t) { return t == -6 || t == 5 || t == 4 || t == -5; }

void set_type(ConvDef &d, int16_t type) { d.ColType = type; }

// Counts the decimal digits without the sign, so -120 gives 3. Zero gives 0, because a 0 needs no
// room before the point of a DECIMAL column.
int32_t digits_of(long long v)
{
    if (v == 0)
        return 0;
    int32_t n = 0;
    // The negation is done in unsigned arithmetic because the smallest long long has no positive
    // counterpart and negating it directly would overflow.
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    for (; u; u /= 10)
        ++n;
    return n;
}

// Whether text is made of the characters of a decimal number only, so that
// the C library's reader takes no "inf", "nan" or hexadecimal form.
bool plain_number_text(const char *text)
{
    // This checks characters, not syntax: "1-2" passes here and is turned down later, when strtod
    // stops before the end of the text. An empty text gives false.
    for (const char *p = text; *p; ++p)
        if (!isdigit(static_cast<unsigned char>(*p)) && !strchr("+-.eE", *p))
            return false;
    return *text != 0;
}

// Tries the value as a timestamp, a date and a time, by the job's format
// when there is one and then by the plain forms.
int which_date_time(const ConvFormats *formats, char *text)
{
    // The readers work on a throwaway definition, so trying a value against three types leaves the
    // column's own definition alone. The order of the attempts matters: the first type that
    // accepts the text wins, and 0 means that none did.
    ConvDef scratch = {};
    scratch.FieldData = text;
    scratch.DecimalPoint = '.';
    scratch.ColScale = 9;
    scratch.Nullable = 1;
    {
        TimestampParts p;
        scratch.ColType = SQL_TIMESTAMP;
        if ((formats && formats->TimestampFormat && *formats->TimestampFormat &&
             ParseTimestampWithFormat(nullptr, &scratch, formats->TimestampFormat, &p, 0, true) == 0) ||
            ParseIsoTimestamp(nullptr, &scratch, &p, text, false) == 0)
            return SQL_TIMESTAMP;
    }
    {
        DateParts p;
        scratch.ColType = SQL_DATE;
        if ((formats && formats->DateFormat && *formats->DateFormat &&
             ParseDateWithFormat(nullptr, &scratch, formats->DateFormat, &p, 0, true) == 0) ||
            ParseIsoDate(nullptr, &scratch, &p, text, false) == 0)
            return SQL_DATE;
    }
    {
        TimeParts p;
        scratch.ColType = SQL_TIME;
        if ((formats && formats->TimeFormat && *formats->TimeFormat &&
             ParseTimeWithFormat(nullptr, &scratch, formats->TimeFormat, &p, true) == 0) ||
            ParseIsoTime(nullptr, &scratch, &p, text, false) == 0)
            return SQL_TIME;
    }
    return 0;
}

// The position is 1-based here, while SampleColumn counts fields from 0, so the caller adds 1.
bool column_excluded(const ImpExpHandle *handle, int32_t position)
{
    for (int32_t i = 0; i < handle->excluded_count; ++i)
        if (handle->excluded_columns[i] == position)
            return true;
    return false;
}

// Makes a copy that outlives the reader the string came from. A null pointer gives an empty name,
// which InitSampleColumn later replaces with a made-up one, and longer names are cut at 128 units,
// the same limit InitSampleColumn applies.
std::u16string copy_wide(const char16_t *text)
{
    std::u16string out;
    for (const char16_t *p = text; p && *p && out.size() < 128; ++p)
        out.push_back(*p);
    return out;
}

} // namespace

void InitSampleColumn(SampleColumn *column, const char16_t *name, int32_t position, int32_t number, bool excluded)
{
    // Zeroing the whole struct also gives the starting values of forced and longest, which are not
    // set below.
    memset(column, 0, sizeof *column);
    ConvDef &d = column->def;
    d.FieldNo = static_cast<int16_t>(position);
    d.ColNo = static_cast<int16_t>(excluded ? -1 : number);
    d.Nullable = 1;
    d.ColType = SAMPLE_UNDETERMINED;
    // A placeholder: the character and decimal types, whose text includes the precision, set their
    // own before ColumnTypeText reads it.
    d.ColPrec = 32000;
    d.ColScale = 0;
    d.Excluded = excluded ? 1 : 0;
    d.DecimalPoint = '.';
    d.ThousandsSeparator = ',';
    d.ColCharset = CHARSET_LATIN1;
    d.UnknownCodepoint = -1;
    if (name && *name) {
        int32_t n = 0;
        for (; name[n] && n < 128; ++n)
            d.Name[n] = name[n];
        d.Name[n] = 0;
    } else {
        // The made-up name uses the number among the imported columns, not the field position:
        // with field 2 excluded, field 3 becomes "C2". An excluded column without a name gets
        // "C-1", which stays out of the statement because BuildCreateTableText skips that column.
        char text[32];
        snprintf(text, sizeof text, "C%d", number);
        WidenText(d.Name, text);
    }
}

// Reads at most one entry, "<column number> <type>", and leaves the cursor alone when the number
// belongs to another column. Columns are offered in rising order, so the list must be in rising
// order too: with "2 decimal(9,2),4 date", column 1 leaves the cursor in place, column 2 takes the
// first entry, column 3 waits and column 4 takes the second.
int16_t ApplyColumnTypeSpec(SampleColumn *column, const char **cursor)
{
    const char *p = *cursor;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!*p)
        return IMPEXP_SUCCESS;
    char *after = nullptr;
    long number = strtol(p, &after, 10);
    if (after == p || number != column->def.ColNo)
        return IMPEXP_SUCCESS; // the entry waits for its column
    p = after;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char *start = p;
    int depth = 0;
    // A comma ends the entry only outside parentheses, so "decimal(9,2)" stays in one piece. A
    // closing parenthesis without an opening one is an error at once, and one left open is caught
    // after the loop.
    for (; *p && !(*p == ',' && depth == 0); ++p) {
        if (*p == '(')
            ++depth;
        else if (*p == ')' && --depth < 0)
            return IMPEXP_ERROR;
    }
    if (depth != 0)
        return IMPEXP_ERROR;
    std::string text(start, static_cast<size_t>(p - start));
    while (!text.empty() && isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    if (text.empty() || text.size() >= 100)
        return IMPEXP_ERROR;
    *cursor = *p == ',' ? p + 1 : p;

    // The name without its parenthesised numbers, lower case, one blank
    // between words; the numbers are the precision and the scale.
    long precision = -1, scale = -1;
    std::string name;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '(') {
            // The balance check above guarantees a closing parenthesis after this point, so the
            // search cannot fail.
            size_t close = text.find(')', i);
            std::string inside = text.substr(i + 1, close - i - 1);
            char *end = nullptr;
            // For "(9, 2)" this reads 9 and leaves end at the comma, after which the scale is read
            // as 2. When no number follows the parenthesis the precision goes back to -1, which
            // selects the default of the type below.
            precision = strtol(inside.c_str(), &end, 10);
            if (end == inside.c_str())
                precision = -1;
            while (end && (*end == ' ' || *end == '\t'))
                ++end;
            if (end && *end == ',')
                scale = strtol(end + 1, nullptr, 10);
            i = close;
            continue;
        }
        if (isspace(static_cast<unsigned char>(c))) {
            if (!name.empty() && name.back() != ' ')
                name.push_back(' ');
            continue;
        }
        name.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    ConvDef &d = column->def;
    // Limited before the conversion to 16 bits, since a larger number would not fit and would turn
    // into some other value.
    const int16_t p16 = static_cast<int16_t>(precision > 32000 ? 32000 : precision);
    const int16_t s16 = static_cast<int16_t>(scale > 32000 ? 32000 : scale);
    if (name == "int1" || name == "tinyint") {
        set_type(d, SQL_TINYINT);
    } else if (name == "int2" || name == "smallint") {
        set_type(d, SQL_SMALLINT);
    } else if (name == "int" || name == "int4" || name == "integer") {
        set_type(d, SQL_INTEGER);
    } else if (name == "int8" || name == "bigint") {
        set_type(d, SQL_BIGINT);
    } else if (name == "dec" || name == "decimal" || name == "numeric") {
        set_type(d, name == "numeric" ? SQL_NUMERIC : SQL_DECIMAL);
        // A missing precision or scale gives (9,0). The other types follow the same pattern with
        // their own defaults: 6 fraction digits for timestamps, 0 for times, 1 character for char
        // and 255 for varchar.
        d.ColPrec = p16 < 1 ? 9 : p16;
        d.ColScale = s16 < 0 ? 0 : s16;
    } else if (name == "float") {
        set_type(d, SQL_FLOAT);
    } else if (name == "real") {
        set_type(d, SQL_REAL);
    } else if (name == "double") {
        set_type(d, SQL_DOUBLE);
    } else if (name == "date") {
        set_type(d, SQL_DATE);
    } else if (name == "timestamp" || name == "timestamp with time zone") {
        set_type(d, name == "timestamp" ? SQL_TIMESTAMP : 16);
        d.ColScale = p16 < 0 ? 6 : p16;
    } else if (name == "time" || name == "time with time zone") {
        set_type(d, name == "time" ? SQL_TIME : 15);
        d.ColScale = p16 < 0 ? 0 : p16;
    } else if (name == "char" || name == "character") {
        set_type(d, SQL_CHAR);
        d.ColPrec = p16 < 1 ? 1 : p16;
    } else if (name == "varchar") {
        set_type(d, SQL_VARCHAR);
        d.ColPrec = p16 < 1 ? 255 : p16;
    } else {
        log_printf(LOG_ERROR, "Unknown col type <%s>\n", text.c_str());
        return IMPEXP_ERROR;
    }
    // Set only once the type name is known. CreateTableFromSample then passes over the column
    // during inference, so sampled values cannot change a type from the list.
    column->forced = 1;
    return IMPEXP_SUCCESS;
}

// Keeps its state in the column: ColType, ColPrec, ColScale and longest sum up the values seen so
// far, and each call merges one more value into them. A value is tried as a whole number, a
// decimal number, a floating-point number and then a date or time, and falls back to CHAR. Once a
// column is a character type it stays one, since no branch leads back.
void InferColumnType(SampleColumn *column, const ConvFormats *formats, bool quoted, const uint32_t *text,
                     int32_t count, int32_t varchar_threshold)
{
    // An empty field says nothing about the type. A column with nothing but empty fields stays
    // SAMPLE_UNDETERMINED and is written as a plain varchar.
    if (count <= 0)
        return;
    ConvDef &d = column->def;
    int16_t t = d.ColType;
    char value[LONGEST_NUMBER + 1];
    // Quoted digits count as text, so a quoted "007" makes a character column. The length test
    // also keeps the copy below within the buffer.
    bool text_only = quoted || count > LONGEST_NUMBER;
    if (!text_only) {
        int32_t n = count;
        // Trailing blanks do not make a number text: the readers skip them.
        while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
            --n;
        // Characters outside ASCII become '?', which no number contains, so the value keeps its
        // length but cannot pass as a number.
        for (int32_t i = 0; i < n; ++i)
            value[i] = text[i] > 127 ? '?' : static_cast<char>(text[i]);
        value[n] = 0;
    }
    // The body runs at most once; the loop is there so that break can leave from any step as soon
    // as the type is settled.
    while (!text_only) {
        char *end = nullptr;
        errno = 0;
        const long long v = strtoll(value, &end, 10);
        // Overflow does not count as a whole number: a value of twenty nines goes on to strtod
        // below and makes an undetermined column FLOAT.
        const bool integer_text = end != value && errno != ERANGE;
        if (integer_text && *end == 0) {
            // The value's range sets the smallest type that holds it, and a column that is already
            // wider keeps its type: 5, 300 and 7 give TINYINT, SMALLINT and SMALLINT. A number in
            // a date or time column leaves CHAR as the only type that fits both.
            if (v >= -128 && v <= 127) {
                t = is_date_time(t) ? SQL_CHAR : t == SAMPLE_UNDETERMINED ? SQL_TINYINT : t;
            } else if (v >= -32768 && v <= 32767) {
                t = is_date_time(t) ? SQL_CHAR : (t == SAMPLE_UNDETERMINED || t == SQL_TINYINT) ? SQL_SMALLINT : t;
            } else if (v >= INT32_MIN && v <= INT32_MAX) {
                t = is_date_time(t) ? SQL_CHAR
                    : (t == SAMPLE_UNDETERMINED || t == SQL_TINYINT || t == SQL_SMALLINT) ? SQL_INTEGER
                                                                                          : t;
            } else {
                t = is_date_time(t) ? SQL_CHAR
                    : (t == SAMPLE_UNDETERMINED || t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER)
                        ? SQL_BIGINT
                        : t;
            }
            if (t == SQL_DECIMAL) {
                // The scale already promised to earlier values must be kept, so the whole digits
                // are added to it: decimal(4,2) that meets 12345 needs 2 + 5 and becomes
                // decimal(7,2). From 19 digits on the column becomes FLOAT.
                const int32_t need = d.ColScale + digits_of(v);
                if (d.ColPrec < need) {
                    if (need < 19)
                        d.ColPrec = static_cast<int16_t>(need);
                    else
                        t = SQL_FLOAT;
                }
            }
            break;
        }
        if (integer_text && *end == '.') {
            if (t == SQL_CHAR || is_date_time(t)) {
                t = SQL_CHAR;
                break;
            }
            const char *fraction = end + 1;
            bool digits_only = true;
            for (const char *q = fraction; *q && digits_only; ++q)
                digits_only = isdigit(static_cast<unsigned char>(*q)) != 0;
            // Only a decimal number makes a column DECIMAL: "29.02.2024"
            // goes on to be read as a date.
            if (digits_only && t == SAMPLE_UNDETERMINED) {
                t = SQL_DECIMAL;
                d.ColScale = 0;
                d.ColPrec = static_cast<int16_t>(end - value);
            } else if (digits_only && is_integer(t)) {
                t = SQL_DECIMAL;
                d.ColScale = 0;
                // The whole numbers seen before must still fit, and longest bounds their digits
                // because it has not yet been raised for the current value. After a 1234, the
                // value 5.25 starts from (4,0) and ends as decimal(6,2).
                d.ColPrec = static_cast<int16_t>(column->longest);
            }
            if (digits_only && t == SQL_DECIMAL) {
                // Whole digits and decimal places are widened separately, so neither takes room
                // from the other: 12.50 gives decimal(4,2), and 123.4 after it gives decimal(5,2).
                // A minus sign counts as one place, so -12.5 alone gives decimal(4,1). A whole
                // part of zero needs no room.
                const int32_t whole = v == 0 ? 0 : static_cast<int32_t>(end - value);
                const int32_t places = static_cast<int32_t>(strlen(fraction));
                int32_t precision = d.ColPrec;
                int32_t scale = d.ColScale;
                if (precision < scale + whole)
                    precision = scale + whole;
                if (places > scale) {
                    precision += places - scale;
                    scale = places;
                }
                if (precision > 18) {
                    t = SQL_FLOAT;
                } else {
                    d.ColPrec = static_cast<int16_t>(precision);
                    d.ColScale = static_cast<int16_t>(scale);
                }
                break;
            }
        }
        // Not a whole number: a floating-point number, or no number at all.
        end = nullptr;
        // Reached by forms such as "1e3" and ".5", which the steps above do not take. When the
        // text has other characters, end stays null and the test below fails.
        const double x = plain_number_text(value) ? strtod(value, &end) : 0;
        if (end && end != value && *end == 0 && std::isfinite(x)) {
            // An exponent form with a whole value in the 32-bit range makes an undetermined or
            // integer column BIGINT, so "1e3" does, while "1e10" and "2.5e-1" make it FLOAT.
            const bool whole = x == std::floor(x) && x >= -2147483648.0 && x <= 2147483647.0;
            if (whole) {
                t = is_date_time(t)                                ? SQL_CHAR
                    : t == SAMPLE_UNDETERMINED || is_integer(t) ? SQL_BIGINT
                    : t == SQL_DECIMAL                          ? SQL_FLOAT
                                                                : t;
            } else {
                t = is_date_time(t) ? SQL_CHAR
                    : (t == SAMPLE_UNDETERMINED || is_integer(t) || t == SQL_DECIMAL) ? SQL_FLOAT
                                                                                       : t;
            }
            break;
        }
        // A timestamp column takes in dates and times, and a date or time column that meets a
        // timestamp becomes one. A date and a plain time together have no common type here and
        // give CHAR, as does any column that already held numbers.
        switch (which_date_time(formats, value)) {
        case SQL_TIMESTAMP:
            t = t == SAMPLE_UNDETERMINED || is_date_time(t) ? SQL_TIMESTAMP : SQL_CHAR;
            break;
        case SQL_DATE:
            t = t == SAMPLE_UNDETERMINED || t == SQL_DATE ? SQL_DATE
                : t == SQL_TIMESTAMP || t == 16           ? t
                                                          : SQL_CHAR;
            break;
        case SQL_TIME:
            t = t == SAMPLE_UNDETERMINED || t == SQL_TIME ? SQL_TIME
                : t == SQL_TIMESTAMP || t == 15 || t == 16 ? t
                                                           : SQL_CHAR;
            break;
        default:
            t = SQL_CHAR;
            break;
        }
        break;
    }
    if (text_only)
        t = SQL_CHAR;
    // Counted for numbers and dates too, because the column may turn into text later: 12345
    // followed by abc must give char(5). It has to come after the decimal step, which relies on
    // the length of the earlier values.
    if (count > column->longest)
        column->longest = count;
    if (t == SQL_CHAR || t == SQL_VARCHAR) {
        // Both the length and the choice between CHAR and VARCHAR are worked out again for each
        // value. As longest only grows, a column that has passed the threshold stays VARCHAR.
        d.ColPrec = static_cast<int16_t>(column->longest > 32000 ? 32000 : column->longest);
        t = column->longest > varchar_threshold ? SQL_VARCHAR : SQL_CHAR;
    }
    d.ColType = t;
}

// Decides the final wording of each type. Inferred times and timestamps have scale 0 and are
// written without a fraction, whereas a timestamp from the type list without a precision has scale
// 6 and becomes "timestamp(6)".
std::string ColumnTypeText(const SampleColumn *column)
{
    const ConvDef &d = column->def;
    char text[64];
    switch (d.ColType) {
    case SQL_CHAR:
        snprintf(text, sizeof text, "char(%d)", d.ColPrec);
        return text;
    case SQL_DECIMAL:
        snprintf(text, sizeof text, "decimal(%d,%d)", d.ColPrec, d.ColScale);
        return text;
    case SQL_NUMERIC:
        snprintf(text, sizeof text, "numeric(%d,%d)", d.ColPrec, d.ColScale);
        return text;
    case SQL_INTEGER:
        return "int";
    case SQL_SMALLINT:
        return "int2";
    case SQL_FLOAT:
        return "float";
    case SQL_REAL:
        return "real";
    case SQL_DOUBLE:
        return "double precision";
    case SQL_DATE:
        return "date";
    case SQL_TIME:
    case 15:
    case SQL_TIMESTAMP:
    case 16: {
        // A fraction asked for in the type list is kept.
        const char *name = d.ColType == SQL_TIME ? "time" : d.ColType == 15 ? "time" : "timestamp";
        const char *zone = d.ColType == 15 || d.ColType == 16 ? " with time zone" : "";
        if (d.ColScale > 0)
            snprintf(text, sizeof text, "%s(%d)%s", name, d.ColScale, zone);
        else
            snprintf(text, sizeof text, "%s%s", name, zone);
        return text;
    }
    case SQL_VARCHAR:
        snprintf(text, sizeof text, "varchar(%d)", d.ColPrec);
        return text;
    case SAMPLE_UNDETERMINED:
        return "varchar";
    case SQL_TINYINT:
        return "int1";
    case SQL_BIGINT:
        return "int8";
    default:
        snprintf(text, sizeof text, "<type %d>", d.ColType);
        return text;
    }
}

// The text in *out is complete only when 0 is returned; after a failure it may be unchanged or cut
// off partway.
int32_t BuildCreateTableText(const SampleColumn *columns, int32_t count, const char *table, std::string *out)
{
    std::string name;
    if (QuoteTableName(table, &name) != 0)
        return -1;
    // The closing parenthesis belongs after the last column that is written, which is not the last
    // array element when the trailing columns are excluded.
    int32_t last = -1;
    for (int32_t i = 0; i < count; ++i)
        if (!columns[i].def.Excluded)
            last = i;
    try {
        *out = "Create table " + name + "(";
        for (int32_t i = 0; i < count; ++i) {
            if (columns[i].def.Excluded)
                continue;
            char *quoted = QuoteWideIdentifier(columns[i].def.Name);
            if (!quoted)
                return -1;
            *out += quoted;
            // QuoteWideIdentifier hands over its buffer, which has to be released here once its
            // text has been appended.
            free(quoted);
            *out += " " + ColumnTypeText(&columns[i]) + (i == last ? ")\n" : ", ");
        }
    } catch (...) {
        return -1;
    }
    return 0;
}

// Collects the names, feeds sampled records through InferColumnType, then builds and sends the
// statement and commits it on its own. The reader is the one the import uses, so the sample
// consumes its input and the rewind at the end is part of the contract. The handle's main
// statement is used for the SQL.
int16_t CreateTableFromSample(ImpExpHandle *handle)
{
    if (handle->kind != OP_IMP_CONV && handle->kind != OP_IMP_CONV_LOAD)
        return IssueMessage(handle, 151, handle->kind);
    ConvImportState &c = handle->conv;
    TextReader *reader = c.reader;
    const ImportParams *params = handle->import_params;
    if (!reader || !params)
        return IMPEXP_ERROR;
    // The load reads the data again from the start after the sample, which needs a file that can
    // be reopened or repositioned, not a pipe.
    if (handle->kind == OP_IMP_CONV_LOAD && !reader->stream->path) {
        log_printf(LOG_ERROR, "Cannot create table if input is piped, as need to rescan\n");
        return IMPEXP_ERROR;
    }
    if (c.layout && c.layout->file_type != FILE_CSV)
        return IssueMessage(handle, 228);
    const ImportConvSettings &s = c.settings;
    const bool trace = (handle->trace & TRACE_ROUTINES) != 0;
    if (trace)
        TraceMsg(">CreateTableFromSample, table '%s'\n", s.TableName ? s.TableName : "");

    int16_t status = IMPEXP_SUCCESS;
    std::vector<std::u16string> names;
    if (s.ColumnNameFile && *s.ColumnNameFile) {
        // A names file of "-" means standard input. It is read with the same options as the data
        // file.
        const bool piped = strcmp(s.ColumnNameFile, "-") == 0;
        TextReader *names_reader =
            TextReaderOpen(handle, piped ? nullptr : s.ColumnNameFile, piped ? stdin : nullptr, reader->options);
        if (!names_reader)
            return IMPEXP_ERROR;
        int32_t n = TextReaderReadStrings(names_reader);
        int32_t count = 0;
        char16_t **strings = TextReaderStrings(names_reader, &count);
        for (int32_t i = 0; n > 0 && i < count; ++i)
            names.push_back(copy_wide(strings[i]));
        // Closed before the result is checked, so the reader is released on the error path as
        // well. The names are copies and stay valid.
        TextReaderClose(names_reader);
        if (n < 0)
            return IMPEXP_ERROR;
    }
    // The header record is read even when a names file has supplied the names; otherwise it would
    // be sampled as data and could turn number columns into CHAR.
    if (s.NamesInHeader) {
        int32_t n = TextReaderReadStrings(reader);
        if (n == 0)
            return IMPEXP_NO_MORE_DATA;
        if (n < 0)
            return IMPEXP_ERROR;
        if (names.empty()) {
            int32_t count = 0;
            char16_t **strings = TextReaderStrings(reader, &count);
            for (int32_t i = 0; i < count; ++i)
                names.push_back(copy_wide(strings[i]));
        }
    }

    int64_t record_limit = s.SampleRecords;
    const int64_t char_limit = s.SampleBytes;
    // A positive record limit takes precedence and the character limit then has no effect. The
    // character limit is tested before each record, so the last record may run past it.
    if (record_limit <= 0 && char_limit <= 0)
        record_limit = DEFAULT_SAMPLE_RECORDS;
    ConvFormats formats = {params->date_format, params->time_format, params->timestamp_format};
    const char *cursor = s.ColumnTypes && *s.ColumnTypes ? s.ColumnTypes : nullptr;
    std::vector<SampleColumn> columns;
    int32_t numbered = 0;
    int64_t sampled = 0;
    while (status == IMPEXP_SUCCESS) {
        if (record_limit > 0 ? sampled >= record_limit
                             : iecharsetconv_chars_read(reader->stream) >= char_limit)
            break;
        const int32_t fields = TextReaderReadRecord(reader);
        if (fields == 0) {
            status = IMPEXP_NO_MORE_DATA;
            break;
        }
        if (fields < 0) {
            status = IMPEXP_ERROR;
            break;
        }
        ++sampled;
        // Records may differ in length. A longer one adds columns in the middle of the sample, as
        // when 3 fields are followed by 5, and a shorter one leaves the remaining columns as they
        // were.
        while (static_cast<int32_t>(columns.size()) < fields && status == IMPEXP_SUCCESS) {
            const int32_t position = static_cast<int32_t>(columns.size());
            const bool excluded = column_excluded(handle, position + 1);
            SampleColumn column;
            InitSampleColumn(&column, position < static_cast<int32_t>(names.size()) ? names[position].c_str() : nullptr,
                             position, excluded ? -1 : ++numbered, excluded);
            if (cursor && ApplyColumnTypeSpec(&column, &cursor) != IMPEXP_SUCCESS)
                status = IMPEXP_ERROR;
            columns.push_back(column);
        }
        for (int32_t i = 0; i < fields && status == IMPEXP_SUCCESS; ++i) {
            SampleColumn &column = columns[static_cast<size_t>(i)];
            if (column.def.Excluded || column.forced)
                continue;
            int32_t length = 0;
            const uint32_t *text = TextReaderFieldText(reader, i, &length);
            InferColumnType(&column, &formats, TextReaderFieldQuoted(reader, i) != 0, text, length,
                            s.VarcharThreshold);
        }
    }

    // Running out of data before the limit is the normal end for a small file, so the table is
    // created then too, and the result of the commit replaces that status.
    if (status == IMPEXP_SUCCESS || status == IMPEXP_NO_MORE_DATA) {
        std::string sql;
        if (BuildCreateTableText(columns.data(), static_cast<int32_t>(columns.size()), s.TableName, &sql) != 0) {
            status = IssueMessage(handle, 101);
        } else {
            if (handle->trace & TRACE_SESSION)
                TraceMsg("%s", sql);
            SQLHSTMT st = handle->stmt;
            if (!SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR *>(sql.data()), SQL_NTS))) {
                // ODBC discards a statement's diagnostics at the next call on it, so the error is
                // reported before the statement is closed and the transaction rolled back.
                status = ReportError(handle, "create table");
                SQLFreeStmt(st, SQL_CLOSE);
                DoRollback(handle);
            } else {
                SQLFreeStmt(st, SQL_CLOSE);
                std::string table;
                // The result needs no check, as BuildCreateTableText has just quoted the same name
                // successfully.
                QuoteTableName(s.TableName, &table);
                std::string drop = "drop table image " + table + "\n";
                SQLExecDirect(st, reinterpret_cast<SQLCHAR *>(drop.data()), SQL_NTS); // its result does not matter
                SQLFreeStmt(st, SQL_CLOSE);
                status = DoCommit(handle);
            }
        }
    }
    // Also done after a failed sample or statement, so the reader does not stay partway through
    // the input. If the rewind fails the caller gets an error even though the new table may
    // already be committed.
    if (TextReaderRewind(reader) != 0)
        status = IMPEXP_ERROR;
    if (trace)
        TraceMsg("<CreateTableFromSample, result %d\n", status);
    return status;
}
