// The texts qvtabinfo builds: sizes, the table selection, column types, and
// the NRB layout of a record.

#include <cctype>
#include <climits>
#include <cstdarg>
#include <clocale>
#include <cstdio>
#include <cwchar>

#include "apps/qvtabinfo/tabinfo.h"
#include "libs/ziroduz/ravedevoz.h"

namespace {

enum { kNameMax = 128, kTypeTextMax = 1023 };

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: the first vsnprintf call has no buffer and only measures, the second
// writes. A formatting error in the first pass gives an empty string.
std::string format(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The measuring call uses up its argument list, so it works on a copy and leaves args fresh
    // for the second call.
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte lets the terminator land on the string's own terminator, so text holds
    // exactly n characters.
    vsnprintf(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    return text;
}

// At most max bytes, never ending inside a UTF-8 sequence.
std::string cut(std::string text, size_t max)
{
    if (text.size() <= max)
        return text;
    text.resize(ucs_utf8_cut(text.data(), text.size(), max));
    return text;
}

struct PatternPart {
    std::string text;
    bool exact = false;  // holds a lower-case letter: compared as it stands
};

// Double quotes are dropped (two inside quotes stand for one); what stood
// outside them is upper-cased.
PatternPart normalise(const std::string &raw)
{
    PatternPart part;
    bool quoted = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '"') {
            // Inside quotes a doubled quote yields one character and the ++i steps over its twin;
            // a lone quote only switches the state. So ab"Cd""e" becomes ABCd"e.
            if (quoted && i + 1 < raw.size() && raw[i + 1] == '"')
                part.text += raw[++i];
            else
                quoted = !quoted;
            continue;
        }
        part.text += quoted ? c : static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    // Cut before the scan below, so that only characters that stay in the text decide whether it
    // is compared exactly.
    part.text = cut(part.text, kNameMax);
    for (char c : part.text)
        if (islower(static_cast<unsigned char>(c)))
            part.exact = true;
    return part;
}

// The result may point into *storage, so the caller must keep that string alive and unchanged for
// as long as it uses the name. A charset of -1 gives an empty name.
const char *charsetName(const TabInfoColumn &column, const TabInfoCharsets &charsets, std::string *storage)
{
    if (column.charset == -1)
        return "";
    for (const TabInfoCharset &cs : charsets)
        if (cs.id == column.charset) {
            *storage = tabinfo_locale_text(cs.name);
            return storage->c_str();
        }
    return "<unknown charset>";
}

} // namespace

// Human sizes show two, one or no decimals as the number grows: 1536 gives 1.50K, 10240 gives
// 10.0K and 102400 gives 100K. Values below 1024, negative ones included, get no unit letter. The
// width is a minimum, so longer text is not shortened.
std::string tabinfo_size_text(long long value, bool human, int width)
{
    if (!human)
        return format("%*lld", width, value);
    double scaled = static_cast<double>(value);
    int divisions = 0;
    // The limit of eight divisions keeps the index into the eight unit letters within range.
    while (scaled >= 1024 && divisions < 8) {
        scaled /= 1024;
        ++divisions;
    }
    std::string text;
    if (divisions == 0)
        text = format("%.*f", 0, scaled);
    else
        text = format("%.*f%c", scaled < 10 ? 2 : scaled < 100 ? 1 : 0, scaled, "KMGTPEZY"[divisions - 1]);
    return format("%*s", width, text.c_str());
}

namespace {

// The text between two quote characters, each one inside doubled.
template <typename Text>
Text quoted(const Text &text, typename Text::value_type quote)
{
    // With an apostrophe as the quote, it's becomes 'it''s', and an empty text becomes just the
    // two quotes.
    Text result(1, quote);
    for (auto c : text) {
        result += c;
        if (c == quote)
            result += c;
    }
    return result + quote;
}

} // namespace

std::string tabinfo_quoted_literal(const std::string &text)
{
    return quoted(text, '\'');
}

std::u16string tabinfo_quoted_literal(const std::u16string &text)
{
    return quoted(text, u'\'');
}

std::u16string tabinfo_quoted_identifier(const std::u16string &name)
{
    return quoted(name, u'"');
}

// Turns one pattern into a parenthesised SQL test. sales.ord% gives (trim(upper(s.name)) like
// 'SALES' and trim(upper(t.name)) like 'ORD%'); without a dot the schema test is against
// current_schema instead.
std::string tabinfo_pattern_condition(const std::string &pattern)
{
    // The last dot outside double quotes parts schema from table.
    size_t dot = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A doubled quote switches the state twice and so leaves it as it was, which keeps this
        // scan in step with normalise.
        if (pattern[i] == '"')
            quoted = !quoted;
        else if (pattern[i] == '.' && !quoted)
            dot = i;
    }
    PatternPart table = normalise(dot == std::string::npos ? pattern : pattern.substr(dot + 1));
    // The column is upper-cased only when the pattern holds no lower-case letter; otherwise its
    // own case has to match.
    auto column = [](const char *name, const PatternPart &part) {
        return part.exact ? std::string("trim(") + name + ")" : std::string("trim(upper(") + name + "))";
    };
    std::string tableTest = column("t.name", table) + " like " + tabinfo_quoted_literal(table.text);
    if (dot == std::string::npos)
        return "(s.name = current_schema and " + tableTest + ")";
    PatternPart schema = normalise(pattern.substr(0, dot));
    return "(" + column("s.name", schema) + " like " + tabinfo_quoted_literal(schema.text) + " and " + tableTest +
           ")";
}

std::string tabinfo_selection_statement(const TabInfoOptions &options)
{
    std::string q = "select s.name, t.name, t.type from sys.oxa_schema s, sys.oxa_table t where s.id = t.schema_id and ";
    if (!options.allTypes) {
        std::string types = std::string(options.baseTables ? "'T'," : "") + (options.views ? "'V'," : "") +
                            (options.systemTables ? "'S'" : "");
        // The pieces for T and V bring their own comma, so a list without S ends in one that must
        // go.
        if (!types.empty() && types.back() == ',')
            types.pop_back();
        q += "trim(t.type) in (" + types + ") and ";
    }
    q += "(";
    // With no patterns the parentheses still need a condition, and this one accepts every table.
    if (options.patterns.empty())
        q += "1=1";
    for (size_t i = 0; i < options.patterns.size(); ++i)
        q += (i ? " or " : "") + tabinfo_pattern_condition(options.patterns[i]);
    q += ")";
    // Excludes follow the same rules as patterns, so one without a dot removes tables from the
    // current schema only.
    for (const std::string &exclude : options.excludes)
        q += " and not " + tabinfo_pattern_condition(exclude);
    return q + " order by 1, 2";
}

// Bytes that a column takes in an NRB record, or 0 for a type not listed. *unknownCharset is set
// to true when needed but never cleared, so the caller has to initialise it and can share it
// between columns.
int tabinfo_nrb_size(const TabInfoColumn &column, const TabInfoCharsets &charsets, bool *unknownCharset)
{
    const long long size = column.size;
    auto clamp = [](long long v) { return static_cast<int>(v > INT_MAX ? INT_MAX : v < 0 ? 0 : v); };
    switch (column.type) {
    case 1:
        if (column.charset == -1)
            return clamp(size);
        // CHAR sizes count characters: CHAR(10) in a set of 4 octets per character takes 40 bytes.
        // A set that is not in the list counts as one byte per character.
        for (const TabInfoCharset &cs : charsets)
            if (cs.id == column.charset)
                return clamp(size * cs.octetsPerCharacter);
        *unknownCharset = true;
        return clamp(size);
    case -2:
        return clamp(size);
    case 2:
    case 3:
        // Up to 9 digits take four bytes, more take eight.
        return size > 9 ? 8 : 4;
    case 4: case 7: case 9: case 91: case 10: case 92: case 101: case 102: case 107:
        return 4;
    case 5:
        return 2;
    case -6:
        return 1;
    case 6: case 8: case 11: case 93: case 12: case -3: case -5:
    case 103: case 104: case 105: case 106: case 108: case 109: case 110: case 111: case 112: case 113:
        // VARCHAR and VARBINARY (12 and -3) count eight bytes here whatever their declared length.
        return 8;
    default:
        return 0;
    }
}

// Adds up the nrbSize of the columns, which must be filled in beforehand. CHAR(5), INTEGER and
// SMALLINT give 5, padded to 8, then 12, then 14; four more bytes make 18, rounded up to 20.
long long tabinfo_record_length(const std::vector<TabInfoColumn> &columns)
{
    long long length = 0;
    for (const TabInfoColumn &c : columns) {
        // CHAR and single bytes are placed without padding. The test for a positive size also
        // keeps align from being zero in the remainder below.
        if (c.type != 1 && c.nrbSize != 1 && c.nrbSize > 0) {
            long long align = c.nrbSize < 4 ? c.nrbSize : 4;
            if (length % align)
                length += align - length % align;
        }
        length += c.nrbSize;
    }
    // Four bytes for every started group of 32 columns: 32 columns add 4, 33 add 8.
    length += 4 * ((static_cast<long long>(columns.size()) + 31) / 32);
    return (length + 3) / 4 * 4;
}

std::string tabinfo_type_text(const TabInfoColumn &c, const TabInfoCharsets &charsets)
{
    const int size = static_cast<int>(c.size);
    std::string storage;
    std::string text;
    switch (c.type) {
    case 1: text = format("CHAR(%d) %s%s", size, charsetName(c, charsets, &storage), ""); break;
    case 12: text = format("VARCHAR(%d) %s%s", size, charsetName(c, charsets, &storage), ""); break;
    case 2:
    case 3: text = format("DECIMAL(%d,%d)", size, c.digits); break;
    case 4: text = "INTEGER"; break;
    case 5: text = "SMALLINT"; break;
    case -6: text = "TINYINT"; break;
    case -5: text = "BIGINT"; break;
    case 6: text = "FLOAT"; break;
    case 7: text = "REAL"; break;
    case 8: text = "DOUBLE PRECISION"; break;
    case 9:
    case 91: text = "DATE"; break;
    case 10:
    case 92: text = format("TIME(%d)", c.digits); break;
    case 11:
    case 93: text = format("TIMESTAMP(%d)", c.digits); break;
    case -2: text = format("BINARY(%d)", size); break;
    case -3: text = format("VARBINARY(%d)", size); break;
    case 101: text = format("INTERVAL YEAR(%d)", size); break;
    case 102: text = format("INTERVAL MONTH(%d)", size); break;
    case 103: text = format("INTERVAL DAY(%d)", size); break;
    case 104: text = format("INTERVAL HOUR(%d)", size); break;
    case 105: text = format("INTERVAL MINUTE(%d)", size); break;
    case 106: text = format("INTERVAL SECOND(%d)", size - 1); break;
    // For intervals of several fields the size also covers the trailing fields, four for the first
    // and three for each further one. Size 6 gives DAY(2) TO HOUR, and size 12 gives DAY(2) TO
    // SECOND.
    case 107: text = format("INTERVAL YEAR(%d) TO MONTH", size - 4); break;
    case 108: text = format("INTERVAL DAY(%d) TO HOUR", size - 4); break;
    case 111: text = format("INTERVAL HOUR(%d) TO MINUTE", size - 4); break;
    case 113: text = format("INTERVAL MINUTE(%d) TO SECOND", size - 4); break;
    case 109: text = format("INTERVAL DAY(%d) TO MINUTE", size - 7); break;
    case 112: text = format("INTERVAL HOUR(%d) TO SECOND", size - 7); break;
    case 110: text = format("INTERVAL DAY(%d) TO SECOND", size - 10); break;
    default: text = format("(unknown type %d) (%d,%d)", c.type, size, c.digits); break;
    }
    // The charset name is the one part without a bound of its own, so the limit is applied to the
    // finished text.
    return cut(text, kTypeTextMax);
}

std::string tabinfo_locale_text(const std::u16string &text)
{
    std::string out;
    ucs_utf16_append_locale(out, text.data(), text.size());
    return out;
}
