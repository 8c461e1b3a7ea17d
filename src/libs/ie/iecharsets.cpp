// Character sets: the built-in table, column value encoding, the text
// helpers between 8-bit text, UTF-16 and code points, and the settings the
// set-ups fill from the job.
#include "libs/ie/iecharsets.h"

#include "libs/ie/iecharsettranslate.h"
#include "libs/ie/iemessages.h"
#include "libs/ziroduz/ravedevoz.h"

#include <sqlext.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One row per charset id. width answers CharsetCharWidth, while max_bytes sizes the output room in
// EncodeColumnText, so a variable-width set has width 0 but still a nonzero max_bytes.
struct BuiltinCharset {
    int32_t id;
    const char *name;
    int32_t width;     // 0: variable
    int32_t max_bytes; // per character
    UcsEncodeFn encode;
};

// UTF-16, UCS-2 and UTF-32 values are big-endian before the byte reversal
// of the stored value, which is how NRB readers take them back.
const BuiltinCharset g_Builtin[] = {
    {CHARSET_ASCII7, "ASCII7", 1, 1, ucs_encode_ascii7},
    {CHARSET_LATIN1, "LATIN1", 1, 1, ucs_encode_latin1},
    {CHARSET_UTF8, "UTF8", 0, 4, ucs_encode_utf8},
    {CHARSET_UTF8_ALT, "UTF8", 0, 4, ucs_encode_utf8},
    {CHARSET_UTF16, "UTF16", 0, 4, ucs_encode_utf16be},
    {CHARSET_UTF32, "UTF32", 4, 4, ucs_encode_utf32be},
    {CHARSET_UTF32_ALT, "UTF32", 4, 4, ucs_encode_utf32be},
    {CHARSET_UCS2, "UCS2", 2, 2, ucs_encode_ucs2be},
};

// Null for an id outside the table; the lookups below turn that into a neutral answer. Two ids may
// share a name and encoder, so a name does not lead back to a single id.
const BuiltinCharset *find_builtin(int32_t id)
{
    for (const BuiltinCharset &c : g_Builtin)
        if (c.id == id)
            return &c;
    return nullptr;
}

} // namespace

const char *CharsetName(int32_t id)
{
    const BuiltinCharset *c = find_builtin(id);
    return c ? c->name : "UNKNOWN CHARSET";
}

// 0 stands for a variable-width set as well as an unknown id; IsBuiltinCharset tells the two
// apart.
int32_t CharsetCharWidth(int32_t id)
{
    const BuiltinCharset *c = find_builtin(id);
    return c ? c->width : 0;
}

// A translation table takes precedence over ColCharset, the same choice EncodeColumnText makes.
int32_t ConvDefCharWidth(const ConvDef *def)
{
    if (def->Translation)
        return iecharsettranslate_octets(def->Translation);
    return CharsetCharWidth(def->ColCharset);
}

bool IsBuiltinCharset(int32_t id) { return find_builtin(id) != nullptr; }

int32_t CharsetMaxBytes(int32_t id)
{
    const BuiltinCharset *c = find_builtin(id);
    return c ? c->max_bytes : 0;
}

// Encodes the characters front to back into ColData, then reverses the whole value bytewise. "AB"
// in UTF-16 is built as 00 41 00 42 and stored as 42 00 41 00. Returns the bytes stored; ConvLen
// is set for variable-length types only, so callers with a fixed type need the return value.
int32_t EncodeColumnText(ImpExpHandle *handle, ConvDef *def, const uint32_t *code_points, int32_t count,
                         bool *truncated, int32_t substitute, uint32_t *error, uint32_t *bad_code_point)
{
    *truncated = false;
    *error = 0;
    *bad_code_point = 0;
    const CharsetTranslation *table = def->Translation;
    const BuiltinCharset *builtin = table ? nullptr : find_builtin(def->ColCharset);
    if (!table && !builtin) {
        IssueMessage(handle, 920, def->ColCharset);
        *error = UCS_BAD_CHARSET_KIND;
        return 0;
    }
    const int32_t size = def->ColPrec > 0 ? def->ColPrec : 0;
    // Room is counted in bytes at the widest encoding: ColPrec 10 in UTF-8 gives 40. ColData must
    // hold that much. A ColPrec of zero or less gives no room, and any text then counts as
    // truncated.
    const int32_t capacity = size * (table ? table->octets_per_character : builtin->max_bytes);
    uint8_t *out = def->ColData;
    const bool fixed = def->ColType == SQL_CHAR || def->ColType == SQL_WCHAR;

    int32_t pos = 0, used = 0;
    // One character; false after an error, the position back before it.
    auto put = [&](uint32_t cp) {
        const int32_t before = pos;
        uint32_t e = 0;
        if (table)
            iecharsettranslate_encode(cp, table, out, &pos, capacity, substitute, &e);
        else
            builtin->encode(cp, nullptr, out, &pos, capacity, substitute, &e);
        if (e == 0)
            return true;
        // Drops whatever a failed character may have advanced, so the value ends after the last
        // complete one.
        pos = before;
        *error = e;
        if (e == UCS_UNREPRESENTABLE)
            *bad_code_point = cp;
        return false;
    };
    // Exactly ColPrec characters are produced. Padding blanks go through put as well, so they are
    // in the target encoding: "ab" with ColPrec 5 in UTF-16 takes 10 bytes, three blanks included.
    // used counts input characters only, not the blanks.
    if (fixed) {
        for (int32_t k = 0; k < size; ++k) {
            if (!put(used < count ? code_points[used] : ' '))
                break;
            if (used < count)
                ++used;
        }
    } else {
        while (used < count && pos < capacity && put(code_points[used]))
            ++used;
    }
    // Characters are tested as well as bytes, because the byte room can admit more than ColPrec
    // characters: with ColPrec 2 in UTF-8 there are 8 bytes, so three ASCII letters fit but still
    // set truncated. Errors other than a full buffer are reported through error alone.
    const bool all_in = used == count && count <= size;
    *truncated = !all_in && (*error == 0 || *error == UCS_DEST_BUFFER_TOO_SHORT);
    std::reverse(out, out + pos);
    if (!fixed)
        def->ConvLen = pos;
    return pos;
}

// Unlike EncodeColumnText, this writes little-endian units in reading order, without reversal or
// padding. An invalid code point becomes "?" and does not stop the conversion; the first one is
// handed back in bad_code_point.
int32_t EncodeUtf16Value(ImpExpHandle *, ConvDef *def, const uint32_t *code_points, int32_t count,
                         bool *truncated, uint32_t *bad_code_point)
{
    *truncated = false;
    *bad_code_point = 0;
    // Up to ColPrec characters (a pair each above U+FFFF) and the
    // terminator: the value buffer holds (ColPrec + 1) * 4 bytes.
    const int32_t chars = def->ColPrec > 0 ? def->ColPrec : 0;
    const int32_t capacity = chars * 4 + 2;
    uint8_t *out = def->ColData;
    int32_t pos = 0, used = 0;
    for (; used < count && used < chars; ++used) {
        uint32_t cp = code_points[used];
        if (!ucs_is_valid_codepoint(cp)) {
            if (!*bad_code_point)
                *bad_code_point = cp;
            cp = '?';
        }
        uint32_t e = 0;
        // The last two bytes are withheld from the encoder to keep room for the terminator. e is
        // not tested, since cp is valid by now and four bytes are reserved for each character.
        ucs_encode_utf16le(cp, nullptr, out, &pos, capacity - 2, -1, &e);
    }
    *truncated = used < count;
    // The terminator is not counted in ConvLen or in the result.
    out[pos] = 0;
    out[pos + 1] = 0;
    def->ConvLen = pos;
    return pos;
}

// Builds a quoted SQL identifier in plain ASCII, using the U&"..." form only when an escape
// occurs. Null text gives an empty quoted name. The result comes from strdup and the caller frees
// it; null means memory ran out.
char *QuoteWideIdentifier(const char16_t *text)
{
    try {
        std::string body;
        bool escapes = false;
        char hex[16];
        const char16_t *units = text ? text : u"";
        const size_t count = std::char_traits<char16_t>::length(units);
        for (size_t at = 0; at < count;) {
            UcsError error = 0;
            const uint32_t cp = ucs_utf16_next(units, count, &at, '?', &error); // an unpaired surrogate: "?"
            if (cp == '"') {
                body += "\"\"";
            } else if (cp == '\\') {
                // A backslash introduces escapes in the U& form and so has to be doubled, which in
                // turn forces that form: a\b becomes U&"a\\b".
                body += "\\\\";
                escapes = true;
            } else if (cp < 128) {
                body.push_back(static_cast<char>(cp));
            } else {
                // Four digits up to U+FFFF, otherwise a plus sign and six: U+00E9 gives \00E9,
                // U+1F600 gives \+01F600.
                snprintf(hex, sizeof hex, cp > 0xFFFF ? "\\+%06X" : "\\%04X", cp);
                body += hex;
                escapes = true;
            }
        }
        std::string out = (escapes ? "U&\"" : "\"") + body + "\"";
        return strdup(out.c_str());
    } catch (...) {
        return nullptr;
    }
}

// Each byte becomes the unit of the same value, which is right for ASCII and Latin-1 but not for
// multibyte UTF-8. out needs one unit more than the text has bytes. Returns the position of the
// terminator, so further text can be appended there.
char16_t *WidenText(char16_t *out, const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        *out++ = *p;
    *out = 0;
    return out;
}

// Bytes are read as unsigned, so 0xE9 equals U+00E9. A shorter string differs at its terminator,
// so neither is read past its end.
int32_t CompareNarrowWide(const char *narrow, const char16_t *wide)
{
    const unsigned char *n = reinterpret_cast<const unsigned char *>(narrow);
    for (;; ++n, ++wide) {
        if (*n != *wide)
            return static_cast<int32_t>(*n) - static_cast<int32_t>(*wide);
        if (!*n)
            return 0;
    }
}

// Compares at most n characters. narrow may be shorter than n, because the loop returns no later
// than at its zero byte.
int32_t CompareCodePoints(const uint32_t *code_points, const char *narrow, int32_t n)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(narrow);
    for (int32_t i = 0; i < n; ++i) {
        if (code_points[i] != s[i])
            return static_cast<int32_t>(code_points[i] - s[i]);
        if (!s[i])
            return 0;
    }
    return 0;
}

// Converts in place, stopping at a zero code point or after n. Returns the position of the
// terminator. The buffer needs at least one element even when n is 0.
char *CodePointsToAscii(uint32_t *buffer, int32_t n)
{
    char *out = reinterpret_cast<char *>(buffer);
    for (int32_t i = 0; i < n && buffer[i]; ++i) {
        const uint32_t cp = buffer[i]; // read before the byte overwrites it
        *out++ = cp < 128 ? static_cast<char>(cp) : '?';
    }
    *out = 0;
    return out;
}

// Returns bytes, not units: "A" followed by U+1F600 makes three units and returns 6. The
// terminator comes on top, so with n surrogate pairs the buffer must extend beyond n elements.
int32_t CodePointsToUtf16(uint32_t *buffer, int32_t n)
{
    // The output never passes the code point being read (at most 4 bytes
    // per 4-byte input), so the conversion can run in place.
    char16_t *out = reinterpret_cast<char16_t *>(buffer);
    int32_t units = 0;
    for (int32_t i = 0; i < n; ++i) {
        char16_t pair[2];
        const int k = ucs_utf16_put(buffer[i], pair, '?');
        memcpy(out + units, pair, static_cast<size_t>(k) * sizeof(char16_t));
        units += k;
    }
    out[units] = 0;
    return units * 2;
}

// capacity is in bytes and excludes the terminator, so out needs two bytes more.
int32_t ZeroTerminatedToUtf16(char16_t *out, const uint32_t *code_points, int32_t capacity)
{
    const int32_t limit = capacity / 2;
    int32_t units = 0;
    for (const uint32_t *p = code_points; *p; ++p) {
        char16_t pair[2];
        const int k = ucs_utf16_put(*p, pair, '?');
        // A pair is never split: with capacity 4, "A" and then U+1F600 would need three units, so
        // only "A" is kept and 2 is returned.
        if (units + k > limit)
            break;
        memcpy(out + units, pair, static_cast<size_t>(k) * sizeof(char16_t));
        units += k;
    }
    out[units] = 0;
    return units * 2;
}

// ---- settings ---------------------------------------------------------------------

void FillTextReaderOptions(TextReaderOptions *options, const RecordLayout *layout, const char *charset)
{
    // Leaves the charset name empty when none is passed.
    memset(options, 0, sizeof *options);
    options->separator = layout && layout->separator ? layout->separator : ',';
    options->terminator = layout && layout->terminator ? layout->terminator : '\n';
    options->naive_delimiting = layout ? layout->naive_delimiting : 0;
    options->preserve_spaces = layout ? layout->preserve_spaces : 0;
    if (charset)
        snprintf(options->charset, sizeof options->charset, "%s", charset);
}

// The first nonempty variable decides, even if it names no codeset; later ones are then not
// consulted. "de_DE.ISO-8859-15@euro" yields "ISO-8859-15", while "de_DE" yields the ASCII
// default.
void LocaleCharsetName(char *name, int32_t size)
{
    const char *value = nullptr;
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        value = getenv(variable);
        if (value && *value)
            break;
        value = nullptr;
    }
    const char *dot = value ? strchr(value, '.') : nullptr;
    std::string set = dot ? std::string(dot + 1) : std::string();
    set = set.substr(0, set.find('@'));
    if (set.empty() || set == "POSIX" || set == "C")
        set = "ANSI_X3.4-1968";
    snprintf(name, static_cast<size_t>(size), "%s", set.c_str());
}

void InitCharsetSettings(CharsetSettings *settings, const ImportParams *params)
{
    // This also clears the buffer pointers without freeing them, so settings already in use must
    // go through FreeCharsetSettings first.
    memset(settings, 0, sizeof *settings);
    if (params && params->charset && *params->charset)
        snprintf(settings->source_charset, sizeof settings->source_charset, "%s", params->charset);
    else
        LocaleCharsetName(settings->source_charset, sizeof settings->source_charset);
    if (params) {
        settings->separator = params->separator;
        settings->naive_delimiting = params->naive_delimiting;
    }
}

void FreeCharsetSettings(CharsetSettings *settings)
{
    // Pointers and sizes are reset together, so the settings can be used again or freed a second
    // time.
    for (int i = 0; i < 4; ++i) {
        free(settings->buffers[i]);
        settings->buffers[i] = nullptr;
        settings->buffer_sizes[i] = 0;
    }
}

// p must not be null here, unlike in InitCharsetSettings.
void InitImportConvSettings(ImportConvSettings *s, const ImportParams *p)
{
    memset(s, 0, sizeof *s);
    s->Century = p->century_base;
    s->LoadNoNulls = p->load_no_nulls;
    s->ImpliedDp = p->implied_decimals;
    s->Truncate = p->truncate_columns;
    s->TruncateRows = p->truncate_rows;
    s->ZeroLengthStrings = p->zero_length_strings;
    s->CreateTable = p->create_table;
    s->IgnoreWarnings = p->ignore_warnings;
    s->NamesInHeader = p->column_names_in_header;
    s->ParameterisedInserts = p->parameterised_inserts;
    s->WriteImportErrors = p->write_import_errors;
    s->SeparatorTerminated = p->separator_terminated;
    s->PadShortRows = p->pad_short_rows;
    s->StrictDecimals = p->no_decimal_truncation;
    s->SampleRecords = p->create_sample_records;
    s->SampleBytes = p->create_sample_bytes;
    s->VarcharThreshold = p->varchar_threshold;
    s->MaxRecordLength = p->max_record_length;
    s->TableName = p->table_name;
    s->ColumnNameFile = p->column_name_file;
    s->ColumnTypes = p->column_types;
}

// Parses a comma-separated list such as "3, 1,2" into 1, 2, 3. Empty text, a trailing comma or a
// number outside 32 bits is an error. Duplicates and negative numbers are kept. The handle is
// changed only after everything has succeeded, so a failure leaves its earlier list in place.
int16_t ParseColumnList(ImpExpHandle *handle, const char *text)
{
    std::vector<int32_t> numbers;
    const char *p = text ? text : "";
    for (;;) {
        char *end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
        // otherwise reject a good number.
        errno = 0;
        const long value = strtol(p, &end, 10);
        if (end == p || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
            return IMPEXP_ERROR;
        numbers.push_back(static_cast<int32_t>(value));
        while (*end == ' ' || *end == '\t')
            ++end;
        if (*end == 0)
            break;
        if (*end != ',')
            return IMPEXP_ERROR;
        p = end + 1;
    }
    // Readers of the list take it as ascending.
    std::sort(numbers.begin(), numbers.end());
    int32_t *list = static_cast<int32_t *>(IeCalloc(handle, numbers.size() * sizeof(int32_t)));
    if (!list)
        return IMPEXP_ERROR;
    std::copy(numbers.begin(), numbers.end(), list);
    IeFree(handle->excluded_columns);
    handle->excluded_columns = list;
    handle->excluded_count = static_cast<int32_t>(numbers.size());
    return IMPEXP_SUCCESS;
}
