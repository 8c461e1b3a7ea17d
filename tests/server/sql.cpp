/*
 * Translates client SQL into SQLite's dialect and carries types, values and errors between the BER
 * wire form and SQLite. sql_translate tokenizes a statement, edits the token list in place through
 * a series of rewrites and joins the texts again; for CREATE TABLE and ALTER TABLE ADD it also
 * collects the declared column types. catalog_record stores those types as text in the
 * QVTS_COLUMNS tables, and describe_columns reads them back for result columns, falling back on
 * SQLite's declarations and on sampled values. bind_param_row checks and binds parameters,
 * value_encode sends column values out, and sql_error turns SQLite's messages into server codes.
 * sql_prepare_database and sql_prepare_connection have to run before the catalog is used, as they
 * create its main and temp tables.
 */
#include "server/sql.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "server/bulk_format.h"

namespace qvts {

// ---------------------------------------------------------------- types

namespace {

// Folds ASCII letters without asking the locale, so the bytes of a multi-byte UTF-8 character pass
// through unchanged.
std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Splits a type text into upper-case words and the marks "(", ")" and ",". Other characters just
// separate words, so "decimal(10, 2)" gives DECIMAL ( 10 , 2 ) as six tokens. Methods then consume
// the tokens from left to right through the cursor i.
struct TypeLexer {
    std::vector<std::string> toks;
    // The cursor moves on a match alone, so a chain of accept calls joined by || tries
    // alternatives at the same position.
    size_t i = 0;
    bool bad_size = false; // a size that is no number ("VARCHAR(MAX)")
    explicit TypeLexer(const std::string &text)
    {
        std::string cur;
        for (char c : upper(text)) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                cur.push_back(c);
            } else {
                if (!cur.empty())
                    toks.push_back(cur), cur.clear();
                if (c == '(' || c == ')' || c == ',')
                    toks.push_back(std::string(1, c));
            }
        }
        // The last word has no separator after it to flush it, so this is done once more after the
        // loop.
        if (!cur.empty())
            toks.push_back(cur);
    }
    bool at_end() const { return i >= toks.size(); }
    bool accept(const char *w)
    {
        if (!at_end() && toks[i] == w) {
            ++i;
            return true;
        }
        return false;
    }
    // "(n)" or "(n,m)"; returns number of values read.
    int args(int *a, int *b)
    {
        // Without a parenthesis a and b stay untouched and 0 is returned, which lets qvtype_parse
        // keep the defaults it has set before the call.
        if (!accept("("))
            return 0;
        int n = 0;
        while (!at_end() && toks[i] != ")") {
            if (toks[i] != ",") {
                // A word such as MAX still counts as a value and is stored as 0 by atoi. The flag
                // is what makes qvtype_parse refuse the type at its end.
                if (toks[i].find_first_not_of("0123456789") != std::string::npos)
                    bad_size = true;
                int v = std::atoi(toks[i].c_str());
                // The first value goes to a and later ones to b, so "(10,2)" gives a = 10, b = 2
                // and a return value of 2.
                if (n == 0)
                    *a = v;
                else
                    *b = v;
                ++n;
            }
            ++i;
        }
        accept(")");
        return n;
    }
};

// The bits fall from the coarsest field to the finest. Comparing two of them therefore compares
// their order, and a right shift steps to the next finer field within the list. 0 means that the
// word is no interval field.
int interval_field_bit(const std::string &w)
{
    if (w == "YEAR")
        return 32;
    if (w == "MONTH")
        return 16;
    if (w == "DAY")
        return 8;
    if (w == "HOUR")
        return 4;
    if (w == "MINUTE")
        return 2;
    if (w == "SECOND")
        return 1;
    return 0;
}

bool time_zone_suffix(TypeLexer &lx, bool *tz)
{
    *tz = false;
    // A missing suffix is valid and means no time zone. The result is false just for a WITH or
    // WITHOUT that is not followed by TIME ZONE.
    if (lx.accept("WITH")) {
        if (!lx.accept("TIME") || !lx.accept("ZONE"))
            return false;
        *tz = true;
    } else if (lx.accept("WITHOUT")) {
        if (!lx.accept("TIME") || !lx.accept("ZONE"))
            return false;
    }
    return true;
}

} // namespace

// Recognises one type by its leading word, fills a local QvType and copies it to out on success
// alone, so a refused text leaves the caller's value as it was. Leftover tokens refuse the type,
// which is why branches also consume parts they do not use. qvtype_text writes the texts that this
// must be able to read back.
bool qvtype_parse(const std::string &text, QvType *out)
{
    TypeLexer lx(text);
    QvType t;
    int a = 0, b = 0;
    if (lx.accept("CHAR") || lx.accept("CHARACTER")) {
        // VARYING decides between the two kinds and their default sizes: CHAR alone means one
        // character, CHAR VARYING means up to 255. A size in parentheses then replaces the
        // default.
        if (lx.accept("VARYING")) {
            t.kind = kVarchar;
            t.length = 255;
        } else {
            t.kind = kChar;
            t.length = 1;
        }
        if (lx.args(&a, &b) >= 1)
            t.length = a;
    } else if (lx.accept("VARCHAR")) {
        t.kind = kVarchar;
        t.length = 255;
        if (lx.args(&a, &b) >= 1)
            t.length = a;
    } else if (lx.accept("BINARY")) {
        t.kind = lx.accept("VARYING") ? kVarbinary : kBinary;
        t.length = t.kind == kBinary ? 1 : 255;
        if (lx.args(&a, &b) >= 1)
            t.length = a;
    } else if (lx.accept("VARBINARY")) {
        t.kind = kVarbinary;
        t.length = 255;
        if (lx.args(&a, &b) >= 1)
            t.length = a;
    } else if (lx.accept("NUMERIC") || lx.accept("DECIMAL") || lx.accept("DEC")) {
        // The accept chain does not say which word matched, so the first token is looked at again.
        // DEC is stored as kDecimal like DECIMAL.
        t.kind = lx.toks[0] == "NUMERIC" ? kNumeric : kDecimal;
        t.length = 18;
        int n = lx.args(&a, &b);
        if (n >= 1)
            t.length = a;
        if (n >= 2)
            t.scale = b;
    } else if (lx.accept("BIGINT") || lx.accept("INT8")) {
        t.kind = kBigint;
        t.length = 19;
    } else if (lx.accept("INTEGER") || lx.accept("INT") || lx.accept("INT4")) {
        t.kind = kInteger;
        t.length = 10;
    } else if (lx.accept("SMALLINT") || lx.accept("INT2")) {
        t.kind = kSmallint;
        t.length = 5;
    } else if (lx.accept("TINYINT") || lx.accept("INT1")) {
        t.kind = kTinyint;
        t.length = 3;
    } else if (lx.accept("FLOAT")) {
        t.kind = kFloat;
        // The precision of FLOAT(n) is read and dropped. Left unread, it would trip the check for
        // leftover tokens below.
        lx.args(&a, &b);
    } else if (lx.accept("REAL")) {
        t.kind = kReal;
    } else if (lx.accept("DOUBLE")) {
        t.kind = kDouble;
        lx.accept("PRECISION");
    } else if (lx.accept("DATE")) {
        t.kind = kDate;
    } else if (lx.accept("TIME")) {
        t.kind = kTime;
        if (lx.args(&a, &b) >= 1)
            t.scale = a;
        bool tz;
        if (!time_zone_suffix(lx, &tz))
            return false;
        if (tz)
            t.kind = kTimeTz;
    } else if (lx.accept("TIMESTAMP")) {
        t.kind = kTimestamp;
        // A timestamp without a size gets six fraction digits, and TIMESTAMP(0) gets none.
        t.scale = 6;
        if (lx.args(&a, &b) >= 1)
            t.scale = a;
        bool tz;
        if (!time_zone_suffix(lx, &tz))
            return false;
        if (tz)
            t.kind = kTimestampTz;
    } else if (lx.accept("INTERVAL")) {
        t.kind = kInterval;
        if (lx.at_end())
            return false;
        // Traced for INTERVAL DAY(3) TO SECOND(2): first is 8, lead becomes 3, last is 1, scale
        // becomes 2, and the loop over the bits 8, 4, 2, 1 sets mask to 15.
        int first = interval_field_bit(lx.toks[lx.i++]);
        if (!first)
            return false;
        int n = lx.args(&a, &b);
        if (n >= 1)
            t.lead = a;
        // SECOND alone can carry both numbers, leading digits and fraction digits, as in INTERVAL
        // SECOND(4,2).
        if (first == 1 && n >= 2)
            t.scale = b;
        int last = first;
        if (lx.accept("TO")) {
            if (lx.at_end())
                return false;
            last = interval_field_bit(lx.toks[lx.i++]);
            // The end field must be finer than the start field, so SECOND TO DAY and DAY TO DAY
            // are both refused.
            if (!last || last >= first)
                return false;
            if ((first >= 16) != (last >= 16))
                return false; // year-month and day-time do not mix
            // A size after the end field counts as fraction digits for SECOND. After another field
            // it is consumed without effect.
            int s = 0, dummy = 0;
            if (lx.args(&s, &dummy) >= 1 && last == 1)
                t.scale = s;
        }
        // Sets the start field, the end field and the fields between them. Without TO, last equals
        // first and one bit is set.
        for (int bit = first; bit >= last; bit >>= 1)
            t.mask |= bit;
    } else {
        return false;
    }
    // A character column's set: CHARACTER SET name (or CHAR SET name).
    if ((t.kind == kChar || t.kind == kVarchar) && (lx.accept("CHARACTER") || lx.accept("CHAR"))) {
        if (!lx.accept("SET") || lx.at_end())
            return false;
        std::string name;
        // The lexer has split the name at characters such as a hyphen, so the pieces are joined
        // again: UTF-8 arrives as UTF and 8 and is looked up as UTF8. This takes the rest of the
        // tokens, so nothing may follow the character set.
        while (!lx.at_end())
            name += lx.toks[lx.i++];
        t.charset = charset_number(name);
        if (t.charset < 0)
            return false;
    }
    // A size the column cannot be given is refused, not taken as 0.
    if (!lx.at_end() || lx.bad_size)
        return false;
    // The last range check covers numbers taken from the text and defaults alike: lengths from 0
    // to 1000000 and scales from 0 to 18.
    if (t.length < 0 || t.scale < 0 || t.length > 1000000 || t.scale > 18)
        return false;
    *out = t;
    return true;
}

// Gives the display width in characters, which value_encode also uses as the exact length of date,
// time and interval texts. A change here changes what goes over the wire and has to stay in step
// with datetime_text.
int qvtype_column_size(const QvType &t)
{
    switch (t.kind) {
    case kDate:
        return 10;
    case kTime:
        // Eight characters for hh:mm:ss, and a point plus the digits when there is a fraction: a
        // scale of 3 gives 12.
        return t.scale ? 9 + t.scale : 8;
    case kTimeTz:
        return (t.scale ? 9 + t.scale : 8) + 6;
    case kTimestamp:
        return t.scale ? 20 + t.scale : 19;
    case kTimestampTz:
        // A timestamp takes 19 characters and, with a fraction, a point and its digits; the zone
        // adds six for a form like +00:00. With six fraction digits that is 26 + 6 = 32.
        return (t.scale ? 20 + t.scale : 19) + 6;
    case kInterval: {
        int fields = 0;
        for (int bit = 32; bit; bit >>= 1)
            if (t.mask & bit)
                ++fields;
        // The leading digits (2 when none were declared) and one more position, then three for
        // each further field, a separator and two digits. DAY TO SECOND with the default has four
        // fields: 2 + 12 - 2 = 12.
        return (t.lead ? t.lead : 2) + 3 * fields - 2;
    }
    case kInteger:
        return 10;
    case kSmallint:
        return 5;
    case kTinyint:
        return 3;
    case kBigint:
        return 19;
    case kFloat:
    case kDouble:
        return 15;
    case kReal:
        return 7;
    default:
        return t.length;
    }
}

// Writes a type in the form that catalog_record stores and describe_columns hands back to
// qvtype_parse. A new kind or attribute has to be added to both functions, or it is lost between
// the CREATE and a later query.
std::string qvtype_text(const QvType &t)
{
    auto n = [](int v) { return std::to_string(v); };
    // The set by a name that reads back as the same number.
    std::string set;
    // Set number 1 is left out of the text. Other sets are written by name, or by number when the
    // name does not lead back to the same set.
    if ((t.kind == kChar || t.kind == kVarchar) && t.charset != 1)
        set = std::string(" CHARACTER SET ") +
              (charset_number(charset_name(t.charset)) == t.charset ? charset_name(t.charset) : n(t.charset));
    switch (t.kind) {
    case kChar:
        return "CHAR(" + n(t.length) + ")" + set;
    case kVarchar:
        return "VARCHAR(" + n(t.length) + ")" + set;
    case kBinary:
        return "BINARY(" + n(t.length) + ")";
    case kVarbinary:
        return "VARBINARY(" + n(t.length) + ")";
    case kNumeric:
        return "NUMERIC(" + n(t.length) + "," + n(t.scale) + ")";
    case kDecimal:
        return "DECIMAL(" + n(t.length) + "," + n(t.scale) + ")";
    case kBigint:
        return "BIGINT";
    case kInteger:
        return "INTEGER";
    case kSmallint:
        return "SMALLINT";
    case kTinyint:
        return "TINYINT";
    case kFloat:
        return "FLOAT";
    case kReal:
        return "REAL";
    case kDouble:
        return "DOUBLE PRECISION";
    case kDate:
        return "DATE";
    case kTime:
        return "TIME(" + n(t.scale) + ")";
    case kTimeTz:
        return "TIME(" + n(t.scale) + ") WITH TIME ZONE";
    case kTimestamp:
        return "TIMESTAMP(" + n(t.scale) + ")";
    case kTimestampTz:
        return "TIMESTAMP(" + n(t.scale) + ") WITH TIME ZONE";
    case kInterval: {
        // Indexed by bit position, so the order must match interval_field_bit: bit 0 is SECOND and
        // bit 5 is YEAR.
        static const char *names[] = {"SECOND", "MINUTE", "HOUR", "DAY", "MONTH", "YEAR"};
        int first = 0, last = 0;
        for (int i = 5; i >= 0; --i)
            if (t.mask & (1 << i)) {
                // Positions are kept one higher than the bit index so that 0 can mean that no
                // field has been found. Scanning downwards makes first the coarsest field and last
                // the finest: mask 15 gives first = 4 (DAY) and last = 1 (SECOND).
                if (!first)
                    first = i + 1;
                last = i + 1;
            }
        if (!first)
            return "INTERVAL SECOND";
        std::string s = std::string("INTERVAL ") + names[first - 1];
        if (t.lead)
            s += "(" + n(t.lead) + (first == 1 && t.scale ? "," + n(t.scale) : "") + ")";
        if (last != first) {
            s += std::string(" TO ") + names[last - 1];
            if (last == 1 && t.scale)
                s += "(" + n(t.scale) + ")";
        }
        return s;
    }
    }
    return "VARCHAR(255)";
}

// Picks the column type by the affinity it gives in SQLite. Dates, times and intervals are kept as
// TEXT and shaped again by value_encode. NUMERIC affinity leaves a blob alone, which is how the
// long decimals from value_bind and QV_DECIMAL survive in such a column.
const char *qvtype_sqlite_decl(const QvType &t)
{
    switch (t.kind) {
    case kBinary:
    case kVarbinary:
        return "BLOB";
    case kNumeric:
    case kDecimal:
        return "NUMERIC";
    case kBigint:
    case kInteger:
    case kSmallint:
    case kTinyint:
        return "INTEGER";
    case kFloat:
    case kReal:
    case kDouble:
        return "REAL";
    default:
        return "TEXT";
    }
}

// SQLite does not enforce declared lengths, so a named CHECK does it. LENGTH counts characters in
// a text and bytes in a blob, and a NULL passes. For NAME VARCHAR(20) the check reads LENGTH(NAME)
// <= 20. sql_error recognises a violation by the constraint's name, so the two must change
// together.
std::string sqlite_column_decl(const QvType &qt, const std::string &column_token)
{
    std::string decl = qvtype_sqlite_decl(qt);
    if (qt.kind == kChar || qt.kind == kVarchar || qt.kind == kBinary || qt.kind == kVarbinary)
        decl += " CONSTRAINT \"QVTS_LENGTH\" CHECK (LENGTH(" + column_token + ") <= " + std::to_string(qt.length) + ")";
    return decl;
}

// Writes a type as one context element whose tag names the type and whose two integers, a and b,
// qualify it. ParamType holds the same three values for parameters: value_bind takes b as the
// scale for tags 6 and 7, and described_type takes b as the mark of a fixed-length CHAR for tag 5.
// With unknown_tag the tag becomes 25 and the integers stay.
void qvtype_describe(BerWriter &w, const QvType &t, bool unknown_tag)
{
    int tag = 5;
    int64_t a = 0, b = 0;
    switch (t.kind) {
    case kChar:
        tag = 5;
        a = t.length;
        b = 1;
        break;
    case kVarchar:
        tag = 5;
        a = t.length;
        b = 0;
        break;
    case kBinary:
        tag = 19;
        a = t.length;
        b = 1;
        break;
    case kVarbinary:
        tag = 19;
        a = t.length;
        b = 0;
        break;
    case kNumeric:
        tag = 6;
        a = t.length;
        b = t.scale;
        break;
    case kDecimal:
        tag = 7;
        a = t.length;
        b = t.scale;
        break;
    case kBigint:
        // A BIGINT is described as a decimal of 19 digits without a fraction. This fits
        // value_encode, which sends it in the decimal form too.
        tag = 7;
        a = 19;
        b = 0;
        break;
    case kInteger:
        tag = 8;
        a = 10;
        b = 0;
        break;
    case kSmallint:
        tag = 9;
        a = 5;
        b = 0;
        break;
    case kTinyint:
        // A TINYINT shares the tag of SMALLINT and differs from it by its 3 digits.
        tag = 9;
        a = 3;
        b = 0;
        break;
    case kFloat:
        tag = 10;
        // The mantissa and exponent bits of an IEEE double; REAL below has the 23 and 8 bits of a
        // single.
        a = 52;
        b = 11;
        break;
    case kReal:
        tag = 11;
        a = 23;
        b = 8;
        break;
    case kDouble:
        tag = 12;
        a = 52;
        b = 11;
        break;
    case kDate:
        tag = 13;
        a = 10;
        b = 0;
        break;
    case kTime:
        tag = 14;
        a = qvtype_column_size(t);
        b = t.scale;
        break;
    case kTimestamp:
        tag = 15;
        a = qvtype_column_size(t);
        b = t.scale;
        break;
    case kTimeTz:
        tag = 16;
        a = qvtype_column_size(t);
        b = t.scale;
        break;
    case kTimestampTz:
        tag = 17;
        a = qvtype_column_size(t);
        b = t.scale;
        break;
    case kInterval:
        tag = 18;
        // Two numbers share one integer, the field mask above the low eight bits and the leading
        // digits in them. DAY(3) TO SECOND gives 15 * 256 + 3 = 3843.
        a = (int64_t(t.mask) << 8) | t.lead;
        b = t.scale;
        break;
    }
    w.open_ctx(unknown_tag ? 25 : static_cast<uint32_t>(tag));
    w.univ_int(a);
    w.univ_int(b);
    w.close();
}

// ---------------------------------------------------------------- values

namespace {

// Unscaled integer of a decimal text at the given scale (digits beyond it are
// cut, as the clients do when they store a value at a column's scale).
int64_t decimal_mantissa(const char *s, int scale)
{
    // Works on the digits of the text and not on a double, so no binary rounding gets in. At scale
    // 2, "12.345" collects 1234 and needs no shift. "1.5e3" collects 15 with one fraction digit,
    // shifts by 2 - 1 + 3 = 4 places and gives 150000, which is 1500.00.
    while (*s == ' ')
        ++s;
    bool neg = false;
    if (*s == '-' || *s == '+')
        neg = *s++ == '-';
    __int128 v = 0;
    // Counts the fraction digits taken so far; -1 means that no point has been seen yet.
    int frac = -1;
    int exp10 = 0;
    for (; *s; ++s) {
        if (*s >= '0' && *s <= '9') {
            if (frac >= 0) {
                // Surplus fraction digits are skipped and do not end the loop, because an exponent
                // may still follow them.
                if (frac >= scale)
                    continue;
                ++frac;
            }
            v = v * 10 + (*s - '0');
            if (v > (__int128(1) << 100))
                break;
        } else if (*s == '.' && frac < 0) {
            frac = 0;
        } else if (*s == 'e' || *s == 'E') {
            exp10 = std::atoi(s + 1);
            break;
        } else {
            break;
        }
    }
    if (frac < 0)
        frac = 0;
    int shift = scale - frac + exp10;
    while (shift > 0)
        v *= 10, --shift;
    while (shift < 0)
        v /= 10, ++shift;
    if (neg)
        v = -v;
    // A value beyond 64 bits is held at the nearest limit instead of wrapping to an unrelated
    // number.
    if (v > INT64_MAX)
        return INT64_MAX;
    if (v < INT64_MIN)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Returns exactly size bytes: longer input loses its right end, shorter input is filled with
// blanks on the left or the right.
std::string fit(std::string s, size_t size, bool right_justify)
{
    if (s.size() > size)
        return s.substr(0, size);
    if (right_justify)
        return std::string(size - s.size(), ' ') + s;
    return s + std::string(size - s.size(), ' ');
}

// Date and time texts travel with exactly the column size: the fraction is
// padded or cut to the declared digits.
std::string datetime_text(std::string v, const QvType &t)
{
    // Takes the form with a T between date and time as well; the clients get a blank there.
    for (char &c : v)
        if (c == 'T')
            c = ' ';
    size_t size = static_cast<size_t>(qvtype_column_size(t));
    if (t.kind == kDate)
        return fit(v.substr(0, 10), size, false);
    std::string zone;
    size_t base_len = (t.kind == kTime || t.kind == kTimeTz) ? 8 : 19;
    if (t.kind == kTimeTz || t.kind == kTimestampTz) {
        // The search starts behind the seconds, since the hyphens of the date would otherwise be
        // taken for a zone's sign.
        size_t z = v.find_first_of("+-Z", base_len);
        if (z != std::string::npos) {
            zone = v.substr(z);
            v = v.substr(0, z);
        }
        // A missing zone and Z both mean UTC and are written out as +00:00, the six characters
        // that qvtype_column_size counts.
        if (zone.empty() || zone == "Z")
            zone = "+00:00";
    }
    std::string head = v.substr(0, std::min(v.size(), base_len));
    std::string frac;
    if (v.size() > base_len && v[base_len] == '.')
        frac = v.substr(base_len + 1);
    // Blanks behind the digits have to go first, or the zeros added below would end up after them.
    while (!frac.empty() && frac.back() == ' ')
        frac.pop_back();
    std::string out = head;
    if (t.scale) {
        // resize both pads and cuts. "12:30:45.5" as TIME(3) becomes "12:30:45.500", 12
        // characters, which equals the column size of 9 + 3.
        frac.resize(static_cast<size_t>(t.scale), '0');
        out += "." + frac;
    }
    out += zone;
    return fit(out, size, false);
}

} // namespace

// Sends one result column in the form its described type calls for, whatever storage class SQLite
// used for the value. The context tags are the forms that value_bind reads: 0 text, 1 numeric, 2
// decimal, 3 and 4 integers, 5 to 7 floating point, 8 binary, and 30 for NULL.
void value_encode(BerWriter &w, const QvType &t, sqlite3_stmt *stmt, int col)
{
    // The storage class is read before any other access, because SQLite leaves it undefined once a
    // column function has converted the value.
    int st = sqlite3_column_type(stmt, col);
    if (st == SQLITE_NULL) {
        w.ctx_int(30, 1);
        return;
    }
    switch (t.kind) {
    case kChar:
    case kVarchar: {
        // The text is fetched before its length is asked for, so that the byte count belongs to
        // the UTF-8 form just made.
        const char *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
        std::string s(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
        if (t.kind == kChar) {
            // Counts characters by leaving out UTF-8 continuation bytes, whose top bits are 10. A
            // CHAR(5) holding one plain letter and one two-byte letter has three bytes but two
            // characters, and so gets three blanks.
            size_t chars = 0;
            for (unsigned char c : s)
                if ((c & 0xC0) != 0x80)
                    ++chars;
            if (chars < static_cast<size_t>(t.length))
                s.append(static_cast<size_t>(t.length) - chars, ' ');
        }
        w.ctx_octets(0, s);
        break;
    }
    case kBinary:
    case kVarbinary: {
        const void *p = sqlite3_column_blob(stmt, col);
        std::string s(static_cast<const char *>(p ? p : ""), static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
        // Fixed-length binary is filled up with zero bytes, counted in bytes and not in
        // characters.
        if (t.kind == kBinary && s.size() < static_cast<size_t>(t.length))
            s.append(static_cast<size_t>(t.length) - s.size(), '\0');
        w.ctx_octets(8, s);
        break;
    }
    case kNumeric:
    case kDecimal:
    case kBigint: {
        int scale = t.kind == kBigint ? 0 : t.scale;
        int64_t m;
        // SQLite stores a whole number in a NUMERIC column as an integer, so the scale has to be
        // applied here: 12 at scale 2 goes out as 1200.
        if (st == SQLITE_INTEGER) {
            m = sqlite3_column_int64(stmt, col);
            for (int i = 0; i < scale; ++i)
                m *= 10;
        } else {
            // Reals and exact decimals kept as blobs are both read as text. A stored 1.1 then
            // yields the digits 110 at scale 2 and not a binary neighbour of them.
            m = decimal_mantissa(reinterpret_cast<const char *>(sqlite3_column_text(stmt, col)), scale);
        }
        w.ctx_int(t.kind == kNumeric ? 1 : 2, m);
        break;
    }
    case kInteger:
        w.ctx_int(3, static_cast<int32_t>(sqlite3_column_int64(stmt, col)));
        break;
    case kSmallint:
    case kTinyint:
        w.ctx_int(4, static_cast<int16_t>(sqlite3_column_int64(stmt, col)));
        break;
    case kFloat:
        w.ctx_double(5, sqlite3_column_double(stmt, col));
        break;
    case kReal:
        w.ctx_double(6, sqlite3_column_double(stmt, col));
        break;
    case kDouble:
        w.ctx_double(7, sqlite3_column_double(stmt, col));
        break;
    case kDate:
    case kTime:
    case kTimestamp:
    case kTimeTz:
    case kTimestampTz: {
        const char *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
        w.ctx_octets(0, datetime_text(p ? p : "", t));
        break;
    }
    case kInterval: {
        const char *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
        std::string s = p ? p : "";
        // Blanks on both sides are removed first, so that the value ends flush right in a field of
        // exactly the column size.
        while (!s.empty() && s.front() == ' ')
            s.erase(s.begin());
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        w.ctx_octets(0, fit(s, static_cast<size_t>(qvtype_column_size(t)), true));
        break;
    }
    }
}

// Binds one wire value at a 1-based position and returns SQLite's result code. The value's own tag
// picks the form, and the described type contributes the scale of a decimal. Texts and blobs are
// bound with SQLITE_TRANSIENT because the local string is gone when this returns.
int value_bind(sqlite3_stmt *stmt, int pos, const BerNode &v, const ParamType &type)
{
    if (v.cls != kContext)
        return sqlite3_bind_null(stmt, pos);
    switch (v.tag) {
    case 0: {
        std::string s = v.text();
        // Fixed-length character parameters arrive padded; the column keeps the value.
        return sqlite3_bind_text(stmt, pos, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    case 1:
    case 2: {
        int64_t m = v.integer();
        // A numeric value travels as a bare integer. Its scale stands in the description alone and
        // applies to tags 6 and 7; without it the number is bound as whole.
        int scale = (type.tag == 6 || type.tag == 7) ? static_cast<int>(type.b) : 0;
        if (scale <= 0)
            return sqlite3_bind_int64(stmt, pos, m);
        // Smaller mantissas go in as a double: 12345 at scale 2 becomes 123.45.
        if (m > -kExactDecimal && m < kExactDecimal)
            return sqlite3_bind_double(stmt, pos, static_cast<double>(m) / std::pow(10.0, scale));
        // Beyond the limit the digits are bound as a blob. As text they would be turned into a
        // double by the NUMERIC affinity of the column, while a blob is stored unchanged;
        // value_encode reads it back through its text.
        const std::string exact = mantissa_text(m, scale);
        return sqlite3_bind_blob(stmt, pos, exact.data(), static_cast<int>(exact.size()), SQLITE_TRANSIENT);
    }
    case 3:
    case 4:
        return sqlite3_bind_int64(stmt, pos, v.integer());
    case 5:
    case 6:
    case 7:
        return sqlite3_bind_double(stmt, pos, v.real());
    case 8: {
        std::string s = v.text();
        return sqlite3_bind_blob(stmt, pos, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    // Takes in tag 30, the wire form of NULL, as well as tags that have no value form here.
    default:
        return sqlite3_bind_null(stmt, pos);
    }
}

// ---------------------------------------------------------------- qv_raise

namespace {

// qv_raise hands its code and text to sql_error through SQLite's error
// message, behind this prefix.
const char kRaisePrefix[] = "qv_raise:";

// Expects upper case already. fn_qv_raise folds the code before it checks it, and raised_error
// applies the same test to the finished message.
bool raise_code_valid(const std::string &code)
{
    if (code.size() != 6 || !std::isupper(static_cast<unsigned char>(code[0])) ||
        !std::isupper(static_cast<unsigned char>(code[1])))
        return false;
    for (size_t i = 2; i < 6; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(code[i])))
            return false;
    return true;
}

// qv_raise(code, text): fails the statement with the server error code
// (two letters and four hexadecimal digits, "NR0ABC") and the text as the
// message the client shows.
void fn_qv_raise(sqlite3_context *c, int, sqlite3_value **v)
{
    // A NULL code becomes an empty string and is refused below with the message about the expected
    // form.
    const unsigned char *code_text = sqlite3_value_text(v[0]);
    std::string code = code_text ? reinterpret_cast<const char *>(code_text) : "";
    for (char &ch : code)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (!raise_code_valid(code)) {
        std::string msg = "qv_raise: the code must be two letters and four hexadecimal digits, not '" + code + "'";
        sqlite3_result_error(c, msg.c_str(), -1);
        return;
    }
    const unsigned char *text = sqlite3_value_text(v[1]);
    // The layout is fixed: the prefix, six characters of code, one blank and then the text.
    // raised_error cuts the message at exactly these positions.
    std::string msg = std::string(kRaisePrefix) + code + " " + (text ? reinterpret_cast<const char *>(text) : "");
    sqlite3_result_error(c, msg.c_str(), static_cast<int>(msg.size()));
}

// The error of a statement that qv_raise failed.
bool raised_error(const std::string &msg, SqlError *e)
{
    // The size without the closing zero byte, which is 9. The code then stands at 9 to 14, the
    // blank at 15 and the text from 16 on, so a shorter message than 16 characters cannot be one
    // of these.
    const size_t n = sizeof kRaisePrefix - 1;
    if (msg.compare(0, n, kRaisePrefix) != 0 || msg.size() < n + 7 || !raise_code_valid(msg.substr(n, 6)))
        return false;
    e->code = sqlstate_code("HY000");
    e->text = msg.substr(n, 6) + ",,,,,,," + server_text_quote(msg.substr(n + 7));
    return true;
}

} // namespace

// ---------------------------------------------------------------- parameter values

namespace {

// Turns the tags of qvtype_describe back into a readable type for error messages. For tag 5 a
// non-zero b means fixed length, hence CHAR. A tag without a name here is shown by its number.
std::string described_type(const ParamType &t)
{
    auto sized = [&](const char *name) { return std::string(name) + "(" + std::to_string(t.a) + ")"; };
    auto scaled = [&](const char *name) {
        return std::string(name) + "(" + std::to_string(t.a) + "," + std::to_string(t.b) + ")";
    };
    switch (t.tag) {
    case 5:
        return sized(t.b ? "CHAR" : "VARCHAR");
    case 6:
        return scaled("NUMERIC");
    case 7:
        return scaled("DECIMAL");
    case 8:
        return "INTEGER";
    case 9:
        return "SMALLINT";
    case 10:
        return "FLOAT";
    case 11:
        return "REAL";
    case 12:
        return "DOUBLE";
    case 13:
        return "DATE";
    case 14:
        return "TIME";
    case 15:
        return "TIMESTAMP";
    case 18:
        return "INTERVAL";
    case 19:
        return sized("BINARY");
    default:
        return "type [" + std::to_string(t.tag) + "]";
    }
}

// Names the value forms, which are the context tags of value_encode and a different numbering from
// the type tags in described_type.
const char *form_name(uint32_t tag)
{
    switch (tag) {
    case 0:
        return "text";
    case 1:
        return "numeric";
    case 2:
        return "decimal";
    case 3:
        return "integer";
    case 4:
        return "small integer";
    case 5:
        return "float";
    case 6:
        return "real";
    case 7:
        return "double";
    case 8:
        return "binary";
    default:
        return "unknown";
    }
}

// The value forms the clients send for each described type.
bool form_fits(const ParamType &t, uint32_t form)
{
    // The case labels are type tags, while form is the tag of the value. NUMERIC and DECIMAL take
    // each other's form, which also covers BIGINT as it is described as a decimal. The three
    // floating types accept any of their three forms.
    switch (t.tag) {
    case 5:
    case 13:
    case 14:
    case 15:
    case 18:
        return form == 0;
    case 19:
        return form == 8;
    case 6:
    case 7:
        return form == 1 || form == 2;
    case 8:
        return form == 3;
    case 9:
        return form == 4;
    case 10:
    case 11:
    case 12:
        return form >= 5 && form <= 7;
    default:
        return false;
    }
}

} // namespace

// Works in two passes: the first compares all values with their descriptions, the second binds
// them. A row that is refused therefore leaves the statement's bindings as they were.
bool bind_param_row(sqlite3_stmt *stmt, const std::vector<const BerNode *> &values, const std::vector<ParamType> &types,
                    SqlError *err)
{
    for (size_t i = 0; i < values.size(); ++i) {
        const BerNode *v = values[i];
        if (!v || (v->cls == kContext && v->tag == 30))
            continue; // NULL fits every type
        std::string why;
        // Three mismatches are told apart: no description for this position, an element that is no
        // primitive context value, and a form that does not suit the type. An empty why means that
        // the value fits.
        if (i >= types.size())
            why = "parameter " + std::to_string(i + 1) + " has no description (the command was defined with " +
                  std::to_string(types.size()) + ")";
        else if (v->cls != kContext || v->constructed || !form_fits(types[i], v->tag))
            why = "parameter " + std::to_string(i + 1) + ", described as " + described_type(types[i]) +
                  ", received a value of form [" + std::to_string(v->tag) + "] (" +
                  (v->cls == kContext && !v->constructed ? form_name(v->tag) : "not a value element") + ")";
        if (!why.empty()) {
            err->code = sqlstate_code("07006");
            err->text = "SQ0020,,,,,,," + server_text_quote(why);
            return false;
        }
    }
    // Values beyond the statement's own parameters are ignored. A null pointer binds nothing,
    // whereas an element with tag 30 is bound as NULL.
    for (size_t i = 0; i < values.size() && static_cast<int>(i) < sqlite3_bind_parameter_count(stmt); ++i)
        if (values[i])
            value_bind(stmt, static_cast<int>(i) + 1, *values[i], i < types.size() ? types[i] : ParamType());
    return true;
}

// ---------------------------------------------------------------- errors

int32_t sqlstate_code(const char *state)
{
    // Packs five characters into six bits each, the first one highest, after subtracting the
    // character 0. "42000" gives 4 * 2^24 + 2 * 2^18 = 67633152. The 30 bits leave the sign bit
    // clear.
    uint32_t v = 0;
    for (int i = 0; i < 5 && state[i]; ++i)
        v |= static_cast<uint32_t>((state[i] - '0') & 63) << (24 - 6 * i);
    return static_cast<int32_t>(v);
}

// Quotes one field of the comma-separated error text. Quotes and backslashes inside get a
// backslash, so the field's end stays recognisable.
std::string server_text_quote(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Chooses a server code for a failed call. SQLite reports many of these failures with the same
// general code, so the message text is tested first and the result code decides what is left. The
// order matters: a specific case has to come before the broader one that would also match it.
SqlError sql_error(sqlite3 *db, int rc, const std::string &sql_text, const std::string &schema)
{
    SqlError e;
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // Comes first because the text given to qv_raise is free and could contain words that a later
    // test looks for.
    if (raised_error(msg, &e))
        return e;
    // The low byte is the primary code; the upper bits of rc may carry an extended one.
    int prim = rc & 0xFF;
    if (prim == SQLITE_INTERRUPT) {
        e.code = static_cast<int32_t>(0x88000000u);
        e.text = "AH2003";
        return e;
    }
    if (msg.rfind("no such table: ", 0) == 0) {
        // The prefix is 15 characters long. SQLite's own database names mean nothing to the
        // client, so a table reported as main.T is shown under the session's schema.
        std::string name = msg.substr(15), sch = schema;
        size_t dot = name.find('.');
        if (dot != std::string::npos) {
            sch = name.substr(0, dot);
            name = name.substr(dot + 1);
            if (sch == "main" || sch == "temp")
                sch = schema;
        }
        e.code = sqlstate_code("42S02");
        e.text = "CI3013," + server_text_quote(sch) + "," + server_text_quote(name);
        return e;
    }
    if (msg.find("syntax error") != std::string::npos || msg.rfind("incomplete input", 0) == 0 ||
        msg.rfind("unrecognized token", 0) == 0) {
        std::string near;
        size_t q = msg.find("near \"");
        if (q != std::string::npos) {
            // Looks for the quote, colon and blank that close the quoted token, and not just for
            // the next quote, since the token itself may hold one.
            size_t end = msg.find("\": ", q + 6);
            near = msg.substr(q + 6, end == std::string::npos ? std::string::npos : end - q - 6);
        } else if ((q = msg.find('"')) != std::string::npos) {
            size_t end = msg.find('"', q + 1);
            near = msg.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
        } else {
            near = "end of statement";
        }
        int off = db ? sqlite3_error_offset(db) : -1;
        // SQLite gives -1 when it knows no position, and the end of the statement stands in for
        // it.
        if (off < 0)
            off = static_cast<int>(sql_text.size());
        e.code = sqlstate_code("42000");
        e.text = "CI2012," + server_text_quote(near) + ",," + std::to_string(off);
        return e;
    }
    const char *state = "HY000";
    // Has to precede the general constraint case further down, which would report 23000 in place
    // of the state for a value that is too long.
    if (msg.find("CHECK constraint failed: QVTS_LENGTH") != std::string::npos) {
        e.code = sqlstate_code("22001");
        e.text = "SQ0019,,,,,,," + server_text_quote("value too long for its column");
        return e;
    }
    if (msg.rfind("no such column", 0) == 0)
        state = "42S22";
    else if (msg.find("already exists") != std::string::npos) {
        // The server's own code for a CREATE of an object that exists.
        std::string name = msg;
        // The name lies between the first blank and the words at the end: "table T already exists"
        // yields T.
        size_t q1 = msg.find(' '), q2 = msg.rfind(" already exists");
        if (q1 != std::string::npos && q2 != std::string::npos && q2 > q1)
            name = msg.substr(q1 + 1, q2 - q1 - 1);
        e.code = sqlstate_code("42S01");
        e.text = "CI8023," + server_text_quote(name) + ",,,,,," + server_text_quote(msg);
        return e;
    } else if (prim == SQLITE_CONSTRAINT)
        state = "23000";
    else if (prim == SQLITE_BUSY || prim == SQLITE_LOCKED)
        state = "40001";
    else if (prim == SQLITE_TOOBIG)
        state = "22001";
    else if (prim == SQLITE_MISMATCH)
        state = "22018";
    e.code = sqlstate_code(state);
    // A code the catalogue does not know: the client shows the composed text.
    e.text = "SQ" + std::string(rc < 0x1000 ? "" : "") +
             [&] {
                 // The whole result code in hexadecimal, extended part included. A plain
                 // constraint failure, code 19, gives SQ0013.
                 char b[8];
                 std::snprintf(b, sizeof b, "%04X", rc & 0xFFFF);
                 return std::string(b);
             }() +
             ",,,,,,," + server_text_quote(msg);
    return e;
}

// ---------------------------------------------------------------- dialect

namespace {

enum TokKind { tSpace, tWord, tQuoted, tString, tNumber, tPunct, tParam, tComment };

// The joined texts of all tokens are the statement, so a rewrite may put a whole fragment into one
// token. The kind tells later steps how to treat it: a fragment stored as tPunct is no longer
// taken for a word, a string or a number.
struct Tok {
    TokKind kind;
    std::string text;
};

// Writes one to four bytes by the size of the code point and does no range check of its own; the
// widest form has room for 21 bits. 0xE9 becomes the bytes C3 A9.
void append_utf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80)
        out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Body of a U& literal: \XXXX and \+XXXXXX escapes, \\ for a backslash.
bool decode_unicode_escapes(const std::string &body, std::string *out)
{
    // Returns false for an escape that is cut short, holds something other than hexadecimal digits
    // or lies beyond 0x10FFFF. In that case out keeps what was decoded before it.
    out->clear();
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            out->push_back(body[i]);
            continue;
        }
        if (i + 1 < body.size() && body[i + 1] == '\\') {
            out->push_back('\\');
            ++i;
            continue;
        }
        size_t digits = 4, start = i + 1;
        if (start < body.size() && body[start] == '+')
            digits = 6, ++start;
        if (start + digits > body.size())
            return false;
        uint32_t cp = 0;
        for (size_t k = 0; k < digits; ++k) {
            char c = body[start + k];
            int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                : -1;
            if (v < 0)
                return false;
            cp = cp * 16 + static_cast<uint32_t>(v);
        }
        if (cp > 0x10FFFF)
            return false;
        append_utf8(*out, cp);
        // Stops on the last digit, as the loop's own increment moves past it.
        i = start + digits - 1;
    }
    return true;
}

// Reads a quoted run starting at s[i] (quote q, doubled quote inside); the
// body without quotes, undoubled.
bool read_quoted(const std::string &s, size_t &i, char q, std::string *body)
{
    // On success i stands just behind the closing quote. When the closing quote is missing, i has
    // reached the end of the text, and that is the position tokenize then reports.
    body->clear();
    ++i;
    while (i < s.size()) {
        if (s[i] == q) {
            if (i + 1 < s.size() && s[i + 1] == q) {
                body->push_back(q);
                i += 2;
                continue;
            }
            ++i;
            return true;
        }
        body->push_back(s[i++]);
    }
    return false;
}

// The counterpart of read_quoted: wraps a body in the quote and doubles each quote inside, so that
// it's becomes 'it''s'.
std::string quote_with(const std::string &body, char q)
{
    std::string out(1, q);
    for (char c : body) {
        if (c == q)
            out.push_back(q);
        out.push_back(c);
    }
    out.push_back(q);
    return out;
}

// Splits a statement into tokens and already settles what depends on single characters: comments
// and runs of blanks become one blank, parameter markers become "?", U& literals are decoded, and
// bare words are folded. It fails on unclosed quotes or block comments and on bad escapes.
bool tokenize(const std::string &s, std::vector<Tok> *out, SqlError *err)
{
    size_t i = 0;
    // Captures i by reference, so the error carries the position reached at the moment of the
    // failure.
    auto fail = [&](const char *what) {
        err->code = sqlstate_code("42000");
        err->text = "CI2012," + server_text_quote(what) + ",," + std::to_string(i);
        return false;
    };
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c)) {
            size_t j = i;
            while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j])))
                ++j;
            out->push_back({tSpace, " "});
            i = j;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            size_t j = s.find('\n', i);
            i = j == std::string::npos ? s.size() : j;
            // A comment leaves a blank behind, since the words on either side of it would
            // otherwise run together.
            out->push_back({tSpace, " "});
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            size_t j = s.find("*/", i + 2);
            if (j == std::string::npos)
                return fail("/*");
            i = j + 2;
            out->push_back({tSpace, " "});
        } else if ((c == 'U' || c == 'u') && i + 2 < s.size() && s[i + 1] == '&' &&
                   (s[i + 2] == '\'' || s[i + 2] == '"')) {
            // This branch has to be tried before the one for words, which would take the U as an
            // identifier. The decoded text is quoted again as an ordinary literal or name, as
            // SQLite has no U& form.
            char q = s[i + 2];
            i += 2;
            std::string body, decoded;
            if (!read_quoted(s, i, q, &body))
                return fail("U&");
            if (!decode_unicode_escapes(body, &decoded))
                return fail("U&");
            out->push_back({q == '\'' ? tString : tQuoted, quote_with(decoded, q)});
        } else if (c == '\'' || c == '"') {
            size_t start = i;
            std::string body;
            if (!read_quoted(s, i, static_cast<char>(c), &body))
                return fail(c == '\'' ? "'" : "\"");
            out->push_back({c == '\'' ? tString : tQuoted, s.substr(start, i - start)});
        } else if (c == ':' && i + 1 < s.size() && (s[i + 1] == 'H' || s[i + 1] == 'h') &&
                   (i + 2 >= s.size() || !(std::isalnum(static_cast<unsigned char>(s[i + 2])) || s[i + 2] == '_'))) {
            // A lone :H is a marker, while a longer name such as :HOST is not. Both marker
            // spellings become "?", so parameters are numbered by their order in the text.
            out->push_back({tParam, "?"});
            i += 2;
        } else if (c == '?') {
            out->push_back({tParam, "?"});
            ++i;
        } else if (std::isdigit(c) ||
                   (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // Letters are taken along so that exponents stay in the number. A sign belongs to it
            // directly after an E: 1.5E-3 is one token, 2-1 is three.
            size_t j = i;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.' ||
                                    ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
                ++j;
            out->push_back({tNumber, s.substr(i, j - i)});
            i = j;
        } else if (std::isalpha(c) || c == '_' || c >= 0x80) {
            // Bytes from 0x80 up count as letters, which keeps UTF-8 names in one piece.
            size_t j = i;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '$' ||
                                    static_cast<unsigned char>(s[j]) >= 0x80))
                ++j;
            // Unquoted identifiers fold to upper case.
            out->push_back({tWord, upper(s.substr(i, j - i))});
            i = j;
        } else {
            std::string p(1, static_cast<char>(c));
            // Operators of two characters stay together, so that a rewrite comparing token texts
            // does not meet half of one.
            if (i + 1 < s.size()) {
                std::string two = s.substr(i, 2);
                if (two == "<>" || two == "<=" || two == ">=" || two == "!=" || two == "||" || two == "==")
                    p = two;
            }
            out->push_back({tPunct, p});
            i += p.size();
        }
    }
    return true;
}

// Indices of the significant (non-space) tokens.
std::vector<size_t> significant(const std::vector<Tok> &t)
{
    // The rewrites look at neighbours through this list and so do not have to step over blanks. It
    // holds positions in the token vector, which makes it stale after an insertion; erased tokens
    // also remain in a list built before the erasure.
    std::vector<size_t> v;
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].kind != tSpace)
            v.push_back(i);
    return v;
}

// Matches bare words, which are already upper case. A quoted name such as "FROM" does not match,
// so it is not mistaken for a keyword.
bool is_word(const Tok &t, const char *w)
{
    return t.kind == tWord && t.text == w;
}

void erase_tok(std::vector<Tok> &t, size_t i)
{
    // Blanks the token in place and does not remove it, which keeps the index lists of the running
    // rewrite valid.
    t[i] = {tSpace, ""};
}

// Gives the name a token stands for: the body of a quoted identifier with its doubled quotes
// undone, or the folded word itself.
std::string ident_name(const Tok &t)
{
    if (t.kind == tQuoted) {
        std::string body;
        size_t i = 0;
        read_quoted(t.text, i, '"', &body);
        return body;
    }
    return t.text;
}

// position(a IN b) -> instr(b, a); substring(x FROM n [FOR m]) -> substr(x, n[, m]).
// Innermost calls first (from the right), so that an outer call takes the
// inner one's rewritten text along.
void rewrite_position_substring(std::vector<Tok> &t, const std::vector<size_t> &sig)
{
    // Starts at the last but one significant token, so that looking at k + 1 stays within the
    // list.
    for (size_t k = sig.size() - (sig.empty() ? 0 : 1); k-- > 0;) {
        Tok &name = t[sig[k]];
        bool pos = is_word(name, "POSITION"), sub = is_word(name, "SUBSTRING");
        if (!(pos || sub) || t[sig[k + 1]].text != "(")
            continue;
        int depth = 0;
        // Positions in sig, where 0 can mean not found because both lie behind the name. The
        // keywords count at depth 1 alone, which leaves an IN or FROM inside a nested call to that
        // call.
        size_t close = 0, in_at = 0;
        std::vector<size_t> from_for;
        for (size_t m = k + 1; m < sig.size(); ++m) {
            const Tok &x = t[sig[m]];
            if (x.kind == tPunct && x.text == "(")
                ++depth;
            else if (x.kind == tPunct && x.text == ")" && --depth == 0) {
                close = m;
                break;
            } else if (depth == 1 && pos && is_word(x, "IN") && !in_at) {
                in_at = m;
            } else if (depth == 1 && sub && (is_word(x, "FROM") || is_word(x, "FOR"))) {
                from_for.push_back(m);
            }
        }
        if (!close)
            continue;
        if (pos && in_at) {
            auto span = [&](size_t a, size_t b) { // token texts of sig[a] .. sig[b-1], spaces included
                std::string out;
                for (size_t i = sig[a]; i < sig[b]; ++i)
                    out += t[i].text;
                return out;
            };
            // The operands change places, so both texts are copied before their tokens are erased.
            // POSITION('a' IN NAME) becomes INSTR(NAME, 'a').
            std::string needle = span(k + 2, in_at), hay = span(in_at + 1, close);
            name.text = "INSTR";
            for (size_t i = sig[k + 2]; i < sig[close]; ++i)
                erase_tok(t, i);
            t[sig[k + 2]] = {tPunct, hay + ", " + needle};
        } else if (sub && !from_for.empty()) {
            name.text = "SUBSTR";
            // The operands keep their order here, so commas in place of the keywords are enough:
            // SUBSTRING(X FROM 2 FOR 3) becomes SUBSTR(X, 2, 3).
            for (size_t m : from_for)
                t[sig[m]] = {tPunct, ","};
        }
    }
}

// The closing parenthesis that matches the one at sig index open; 0 when none.
size_t matching(const std::vector<Tok> &t, const std::vector<size_t> &sig, size_t open)
{
    // Returning 0 for no match is unambiguous, since a closing parenthesis stands behind its
    // opening one and cannot be at 0.
    int depth = 0;
    for (size_t m = open; m < sig.size(); ++m) {
        const Tok &x = t[sig[m]];
        if (x.kind == tPunct && x.text == "(")
            ++depth;
        else if (x.kind == tPunct && x.text == ")" && --depth == 0)
            return m;
    }
    return 0;
}

// Casts SQLite cannot do: CAST(x AS INTERVAL ...) becomes QV_INTERVAL(x,
// 'INTERVAL ...'), and such an interval cast to VARCHAR(n) or CHAR(n) the
// first n characters of its text; CAST(x AS DATE|TIME|TIMESTAMP) becomes
// QV_DATETIME(x, 'type'), where SQLite would keep the number a date's text
// starts with. Innermost casts first.
void rewrite_interval_casts(std::vector<Tok> &t)
{
    // One index list serves the whole pass because tokens are changed in place and not inserted.
    // Going from right to left handles an inner CAST before the one around it, which the VARCHAR
    // case below relies on.
    std::vector<size_t> sig = significant(t);
    for (size_t k = sig.size(); k-- > 0;) {
        if (!is_word(t[sig[k]], "CAST") || k + 1 >= sig.size() || t[sig[k + 1]].text != "(")
            continue;
        size_t close = matching(t, sig, k + 1);
        if (!close)
            continue;
        size_t as_at = 0;
        int depth = 0;
        for (size_t m = k + 1; m < close; ++m) {
            const Tok &x = t[sig[m]];
            if (x.kind == tPunct && x.text == "(")
                ++depth;
            else if (x.kind == tPunct && x.text == ")")
                --depth;
            else if (depth == 1 && is_word(x, "AS"))
                as_at = m;
        }
        if (!as_at || as_at + 1 >= close)
            continue;
        // The tokens of the type are joined with blanks, for instance "INTERVAL DAY ( 3 )", and
        // passed on as the string argument of the function.
        std::string type;
        for (size_t m = as_at + 1; m < close; ++m)
            type += (type.empty() ? "" : " ") + t[sig[m]].text;
        // Types with a time zone are left out and keep their CAST.
        const bool datetime = (is_word(t[sig[as_at + 1]], "DATE") || is_word(t[sig[as_at + 1]], "TIME") ||
                               is_word(t[sig[as_at + 1]], "TIMESTAMP")) &&
                              type.find("ZONE") == std::string::npos;
        if (is_word(t[sig[as_at + 1]], "INTERVAL") || datetime) {
            t[sig[k]].text = datetime ? "QV_DATETIME" : "QV_INTERVAL";
            t[sig[as_at]] = {tPunct, ","};
            // The type's tokens are cleared first, then the first of them is used again for the
            // quoted text. The closing parenthesis of the CAST stays and closes the call.
            for (size_t m = as_at + 1; m < close; ++m)
                erase_tok(t, sig[m]);
            t[sig[as_at + 1]] = {tString, quote_with(type, '\'')};
        } else if ((is_word(t[sig[as_at + 1]], "VARCHAR") || is_word(t[sig[as_at + 1]], "CHAR")) &&
                   is_word(t[sig[k + 2]], "QV_INTERVAL") && as_at + 4 < close + 1 && t[sig[as_at + 2]].text == "(" &&
                   t[sig[as_at + 3]].kind == tNumber) {
            // The length is copied before its token is erased. CAST(CAST(X AS INTERVAL DAY) AS
            // VARCHAR(5)) has its inner part renamed already and ends as SUBSTR(QV_INTERVAL(X,
            // 'INTERVAL DAY'), 1, 5).
            std::string n = t[sig[as_at + 3]].text;
            t[sig[k]].text = "SUBSTR";
            t[sig[as_at]] = {tPunct, ","};
            for (size_t m = as_at + 1; m < close; ++m)
                erase_tok(t, sig[m]);
            t[sig[as_at + 1]] = {tNumber, "1, " + n};
        }
    }
}

// "CURRENT_DATE - x" counts days, as an integer: SQLite would subtract the
// years its texts start with. A CAST(y AS DATE) operand is the date of y.
void rewrite_date_differences(std::vector<Tok> &t)
{
    std::vector<size_t> sig = significant(t);
    for (size_t k = 0; k + 2 < sig.size(); ++k) {
        if (!is_word(t[sig[k]], "CURRENT_DATE") || t[sig[k + 1]].text != "-")
            continue;
        // The operand is a parenthesised expression, a call with its arguments, or a name with its
        // qualifiers. Where no matching parenthesis is found, b is 0 and the statement stays as it
        // is.
        size_t a = k + 2, b = a; // the operand is sig[a] .. sig[b]
        if (t[sig[a]].text == "(") {
            b = matching(t, sig, a);
        } else if (a + 1 < sig.size() && t[sig[a + 1]].text == "(" && t[sig[a]].kind == tWord) {
            b = matching(t, sig, a + 1);
        } else {
            while (b + 2 < sig.size() && t[sig[b + 1]].text == "." &&
                   (t[sig[b + 2]].kind == tWord || t[sig[b + 2]].kind == tQuoted))
                b += 2;
        }
        if (!b)
            continue;
        std::string operand;
        if (is_word(t[sig[a]], "CAST") && b > a + 3 && is_word(t[sig[b - 1]], "DATE") && is_word(t[sig[b - 2]], "AS")) {
            operand = "DATE(";
            for (size_t i = sig[a + 2]; i < sig[b - 2]; ++i)
                operand += t[i].text;
            operand += ")";
        } else {
            for (size_t i = sig[a]; i <= sig[b]; ++i)
                operand += t[i].text;
        }
        // Julian day numbers make the difference a count of days. CURRENT_DATE - HIRED becomes
        // CAST(julianday(CURRENT_DATE) - julianday(HIRED) AS INTEGER), a whole number when both
        // sides are plain dates.
        t[sig[k]] = {tPunct, "CAST(julianday(CURRENT_DATE) - julianday(" + operand + ") AS INTEGER)"};
        for (size_t i = sig[k] + 1; i <= sig[b]; ++i)
            erase_tok(t, i);
        // The operand's tokens have just been erased, so the list is built again for the search to
        // go on with real neighbours.
        sig = significant(t);
    }
}

// "DATE 'y-m-d' + n" and "CURRENT_DATE + n" are the date n days later:
// SQLite would add n to the year its text starts with. The operand runs
// as far as the operators that bind tighter than "+" (a sign, a number, a
// name, a call or a parenthesis, joined by "*", "/" or "%").
void rewrite_date_additions(std::vector<Tok> &t)
{
    std::vector<size_t> sig = significant(t);
    // The last significant index of the primary starting at a, or 0.
    auto primary = [&](size_t a) -> size_t {
        // One leading sign belongs to the operand, as in CURRENT_DATE + -7.
        if (a < sig.size() && (t[sig[a]].text == "-" || t[sig[a]].text == "+"))
            ++a;
        if (a >= sig.size())
            return 0;
        const Tok &x = t[sig[a]];
        if (x.kind == tPunct && x.text == "(")
            return matching(t, sig, a);
        if (x.kind == tNumber || x.kind == tParam)
            return a;
        if (x.kind != tWord && x.kind != tQuoted)
            return 0;
        if (a + 1 < sig.size() && t[sig[a + 1]].text == "(")
            return matching(t, sig, a + 1);
        size_t b = a;
        while (b + 2 < sig.size() && t[sig[b + 1]].text == "." &&
               (t[sig[b + 2]].kind == tWord || t[sig[b + 2]].kind == tQuoted))
            b += 2;
        return b;
    };
    for (size_t k = 0; k + 2 < sig.size(); ++k) {
        size_t plus = 0;
        if (is_word(t[sig[k]], "DATE") && t[sig[k + 1]].kind == tString && k + 3 < sig.size() &&
            t[sig[k + 2]].text == "+")
            plus = k + 2;
        else if (is_word(t[sig[k]], "CURRENT_DATE") && t[sig[k + 1]].text == "+")
            plus = k + 1;
        if (!plus)
            continue;
        size_t b = primary(plus + 1);
        // Extends the operand over operators that bind tighter than "+". With CURRENT_DATE + N * 7
        // the days are N * 7, and a following "+" or "-" ends the operand.
        while (b && b + 2 < sig.size() &&
               (t[sig[b + 1]].text == "*" || t[sig[b + 1]].text == "/" || t[sig[b + 1]].text == "%" ||
                is_word(t[sig[b + 1]], "MOD")))
            b = primary(b + 2);
        if (!b)
            continue;
        if (plus == k + 2) {
            // Stored as tPunct, so the later pass over typed literals does not see the word DATE
            // here and wrap the string a second time.
            t[sig[k]] = {tPunct, "DATE("};
        } else {
            t[sig[k]] = {tPunct, "DATE(CURRENT_DATE"};
        }
        // The operand is put in parentheses because "||" binds tighter than "*". CURRENT_DATE + N
        // * 7 becomes DATE(CURRENT_DATE, (N * 7) || ' days').
        t[sig[plus]] = {tPunct, ", ("};
        // The insertion comes last, since it moves the tokens behind it. The index list is rebuilt
        // right after it.
        t.insert(t.begin() + static_cast<std::ptrdiff_t>(sig[b] + 1), Tok{tPunct, ") || ' days')"});
        sig = significant(t);
    }
}

// A parenthesised member of a compound query, "(SELECT ...) UNION (SELECT
// ...)", is not SQLite syntax: each such member becomes "SELECT * FROM (...)".
void unparenthesise_compound_members(std::vector<Tok> &t)
{
    std::vector<size_t> sig = significant(t);
    // ALL is among the words because in UNION ALL (SELECT ...) it is the token directly before the
    // parenthesis.
    auto compound = [&](size_t k) {
        return k < sig.size() && (is_word(t[sig[k]], "UNION") || is_word(t[sig[k]], "INTERSECT") ||
                                  is_word(t[sig[k]], "EXCEPT") || is_word(t[sig[k]], "ALL"));
    };
    // open_stack holds positions in sig of the parentheses still open, members the token positions
    // of those that need the prefix.
    std::vector<size_t> open_stack, members;
    for (size_t k = 0; k < sig.size(); ++k) {
        const Tok &x = t[sig[k]];
        if (x.kind == tPunct && x.text == "(") {
            open_stack.push_back(k);
        } else if (x.kind == tPunct && x.text == ")" && !open_stack.empty()) {
            size_t open = open_stack.back();
            open_stack.pop_back();
            bool query = open + 1 < k && is_word(t[sig[open + 1]], "SELECT");
            if (query && (compound(k + 1) || (open > 0 && compound(open - 1))))
                members.push_back(sig[open]);
        }
    }
    // Members are found in the order in which they close, which for nested ones is not the order
    // of their starts. Sorting them and inserting from the back keeps the positions still to come
    // valid.
    std::sort(members.begin(), members.end());
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        t.insert(t.begin() + static_cast<long>(*it),
                 {{tWord, "SELECT"}, {tSpace, " "}, {tPunct, "*"}, {tSpace, " "}, {tWord, "FROM"}, {tSpace, " "}});
}

// Derived tables with column lists, "(SELECT ...) name (c1, c2)", are not
// SQLite syntax: each becomes a common table expression "name(c1, c2) AS
// (SELECT ...)" in front of the statement, innermost first.
void hoist_derived_tables(std::vector<Tok> &t)
{
    // Each round moves one derived table out and then starts over with fresh indices. The first
    // parenthesis to close is looked at first, so inner tables come before outer ones and each
    // list entry refers to earlier entries. The rounds end when no candidate is left.
    std::vector<std::string> ctes;
    for (;;) {
        std::vector<size_t> sig = significant(t);
        bool found = false;
        std::vector<size_t> open_stack;
        for (size_t k = 0; k < sig.size() && !found; ++k) {
            const Tok &x = t[sig[k]];
            if (x.kind == tPunct && x.text == "(") {
                open_stack.push_back(k);
                continue;
            }
            if (!(x.kind == tPunct && x.text == ")") || open_stack.empty())
                continue;
            size_t open = open_stack.back();
            open_stack.pop_back();
            if (open + 1 >= k || !(is_word(t[sig[open + 1]], "SELECT") || is_word(t[sig[open + 1]], "WITH")))
                continue;
            size_t n = k + 1;
            if (n < sig.size() && is_word(t[sig[n]], "AS"))
                ++n;
            // Behind the query a name and an opening parenthesis are needed. A derived table with
            // a plain alias fails this test and stays, as SQLite accepts it.
            if (n + 2 >= sig.size() || !(t[sig[n]].kind == tWord || t[sig[n]].kind == tQuoted))
                continue;
            if (!(t[sig[n + 1]].kind == tPunct && t[sig[n + 1]].text == "("))
                continue;
            size_t m = n + 2;
            bool list_ok = true;
            std::string cols;
            // Collects the column names up to the closing parenthesis. Anything but names and
            // commas shows that this is no column list, and the candidate is passed over.
            for (;; ++m) {
                if (m >= sig.size()) {
                    list_ok = false;
                    break;
                }
                const Tok &c = t[sig[m]];
                if (c.kind == tPunct && c.text == ")")
                    break;
                if (c.kind == tWord || c.kind == tQuoted)
                    cols += c.text;
                else if (c.kind == tPunct && c.text == ",")
                    cols += ", ";
                else {
                    list_ok = false;
                    break;
                }
            }
            if (!list_ok || cols.empty())
                continue;
            std::string sub;
            for (size_t i = sig[open + 1]; i < sig[k]; ++i)
                sub += t[i].text;
            // A name of its own, so that two derived tables of one name (or
            // one named like a table) never meet in the WITH list.
            std::string name = t[sig[n]].text;
            std::string cte = "QVTS_DT" + std::to_string(ctes.size() + 1);
            ctes.push_back(cte + "(" + cols + ") AS (" + sub + ")");
            // Puts the reference in place of everything from the opening parenthesis to the end of
            // the column list. SELECT * FROM (SELECT 1) D (A) becomes WITH QVTS_DT1(A) AS (SELECT
            // 1) SELECT * FROM QVTS_DT1 AS D.
            std::vector<Tok> rebuilt(t.begin(), t.begin() + static_cast<long>(sig[open]));
            rebuilt.push_back({tWord, cte + " AS " + name});
            rebuilt.insert(rebuilt.end(), t.begin() + static_cast<long>(sig[m]) + 1, t.end());
            t.swap(rebuilt);
            found = true;
        }
        if (!found)
            break;
    }
    if (ctes.empty())
        return;
    std::string list;
    for (const std::string &c : ctes)
        list += (list.empty() ? "" : ", ") + c;
    std::vector<size_t> sig = significant(t);
    // A statement with its own WITH gets the new entries at the head of its list, behind RECURSIVE
    // if that is present, because a second WITH there would be a syntax error.
    if (!sig.empty() && is_word(t[sig[0]], "WITH")) {
        size_t after = sig[0];
        if (sig.size() > 1 && is_word(t[sig[1]], "RECURSIVE"))
            after = sig[1];
        t[after].text += " " + list + ",";
    } else if (!sig.empty()) {
        t[sig[0]].text = "WITH " + list + " " + t[sig[0]].text;
    }
}

// Runs the dialect rewrites in an order they depend on. Trailing clauses and schema qualifiers go
// first, then come the rewrites that look at operators and calls, then single words, and derived
// tables last. The index list is built anew after steps that insert or erase tokens.
void rewrite(std::vector<Tok> &t, const TranslateContext &ctx)
{
    // Trailing clauses SQLite does not know.
    for (bool again = true; again;) {
        // Each round removes one clause from the end, which may uncover another: in FOR READ ONLY
        // AT NOW the AT NOW has to go before FOR READ ONLY is at the end.
        again = false;
        std::vector<size_t> sig = significant(t);
        while (!sig.empty() && t[sig.back()].kind == tPunct && t[sig.back()].text == ";") {
            erase_tok(t, sig.back());
            sig.pop_back();
        }
        size_t n = sig.size();
        if (n >= 2 && is_word(t[sig[n - 2]], "AT") && is_word(t[sig[n - 1]], "NOW")) {
            erase_tok(t, sig[n - 2]), erase_tok(t, sig[n - 1]);
            again = true;
        } else if (n >= 3 && is_word(t[sig[n - 3]], "FOR") && is_word(t[sig[n - 2]], "READ") &&
                   is_word(t[sig[n - 1]], "ONLY")) {
            for (int k = 1; k <= 3; ++k)
                erase_tok(t, sig[n - static_cast<size_t>(k)]);
            again = true;
        } else {
            for (size_t k = 0; k + 1 < n; ++k) {
                if (is_word(t[sig[k]], "FOR") && is_word(t[sig[k + 1]], "UPDATE")) {
                    bool tail_ok = true; // FOR UPDATE [OF col, ...] up to the end
                    // Names and commas alone may follow. Any other token means that this FOR
                    // UPDATE is not the closing clause, and it is left in place.
                    for (size_t m = k + 2; m < n; ++m)
                        if (!(t[sig[m]].kind == tWord || t[sig[m]].kind == tQuoted || t[sig[m]].text == ","))
                            tail_ok = false;
                    if (tail_ok) {
                        for (size_t m = k; m < n; ++m)
                            erase_tok(t, sig[m]);
                        again = true;
                        break;
                    }
                }
            }
        }
    }
    std::vector<size_t> sig = significant(t);
    // The short form TABLE T is a query for the whole table and becomes SELECT * FROM T.
    if (!sig.empty() && is_word(t[sig[0]], "TABLE") && sig.size() >= 2)
        t[sig[0]].text = "SELECT * FROM";
    // One schema lives in one SQLite database: its qualifier goes.
    for (size_t k = 0; k + 2 < sig.size(); ++k) {
        const Tok &q = t[sig[k]];
        // Bare words were folded by tokenize, so they are compared with the folded schema name. A
        // quoted name has to match the schema exactly.
        bool schema = (q.kind == tWord && (q.text == "SYS" || q.text == upper(ctx.schema))) ||
                      (q.kind == tQuoted && (ident_name(q) == "SYS" || ident_name(q) == ctx.schema));
        // The word counts as a qualifier when a dot and a name follow and no dot stands before it.
        // A column that happens to have the schema's name is kept.
        bool qualified = t[sig[k + 1]].kind == tPunct && t[sig[k + 1]].text == "." &&
                         (t[sig[k + 2]].kind == tWord || t[sig[k + 2]].kind == tQuoted) &&
                         (k == 0 || t[sig[k - 1]].text != ".");
        if (schema && qualified) {
            erase_tok(t, sig[k]);
            erase_tok(t, sig[k + 1]);
        }
    }
    sig = significant(t);
    rewrite_position_substring(t, sig);
    rewrite_interval_casts(t);
    rewrite_date_differences(t);
    // Has to run before the loop over single words, which would merge DATE and its string into one
    // call and leave nothing for this rewrite to recognise.
    rewrite_date_additions(t);
    unparenthesise_compound_members(t);
    sig = significant(t);
    // From here on tokens are replaced or erased in place, so sig stays valid throughout the loop.
    for (size_t k = 0; k < sig.size(); ++k) {
        Tok &cur = t[sig[k]];
        const Tok *next = k + 1 < sig.size() ? &t[sig[k + 1]] : nullptr;
        const Tok *prev = k > 0 ? &t[sig[k - 1]] : nullptr;
        if (cur.kind != tWord)
            continue;
        if ((cur.text == "DATE" || cur.text == "TIME" || cur.text == "TIMESTAMP") && next && next->kind == tString) {
            // A typed literal keeps its type (a query describes it so), but
            // a column default stays the bare literal SQLite takes there.
            if (prev && is_word(*prev, "DEFAULT")) {
                erase_tok(t, sig[k]);
            } else {
                // The literal's own fraction digits are its scale.
                std::string type = cur.text;
                if (cur.text != "DATE") {
                    // Counts the digits behind the last point and stops at the closing quote or
                    // another non-digit. TIME '12:30:45.50' becomes QV_DATETIME('12:30:45.50',
                    // 'TIME(2)'), and a literal without a point gets scale 0.
                    size_t dot = next->text.rfind('.'), digits = 0;
                    while (dot != std::string::npos && dot + 1 + digits < next->text.size() &&
                           std::isdigit(static_cast<unsigned char>(next->text[dot + 1 + digits])))
                        ++digits;
                    type += "(" + std::to_string(digits) + ")";
                }
                t[sig[k + 1]].text = "QV_DATETIME(" + next->text + ", '" + type + "')";
                erase_tok(t, sig[k]);
            }
        } else if (cur.text == "CHARACTER" && next && is_word(*next, "SET") && k + 2 < sig.size() &&
                   t[sig[k + 2]].kind == tWord && !is_word(t[sig[0]], "CREATE") && !is_word(t[sig[0]], "ALTER")) {
            // Outside CREATE and ALTER the character set of a type is dropped. In those two it
            // stays, because qvtype_parse reads it there for the column catalog.
            erase_tok(t, sig[k]), erase_tok(t, sig[k + 1]), erase_tok(t, sig[k + 2]);
        } else if (cur.text == "MOD" && prev && next && !(next->kind == tPunct && next->text == "(")) {
            // The infix A MOD B becomes A % B, while MOD followed by a parenthesis is a function
            // call and is kept.
            cur = {tPunct, "%"};
        } else if (cur.text == "USER" && !(next && next->kind == tPunct && (next->text == "(" || next->text == ".")) &&
                   !(prev && prev->kind == tPunct && prev->text == ".")) {
            // A bare USER stands for the session's user name and becomes a string. Calls,
            // qualifiers and columns behind a dot keep the word.
            cur = {tString, quote_with(ctx.user_name, '\'')};
        } else if (cur.text == "CURRENT_USER_ID" && !(next && next->kind == tPunct && next->text == "(")) {
            cur = {tNumber, std::to_string(ctx.user_id)};
        } else if (cur.text == "TRANSACTION" && !is_word(t[sig[0]], "BEGIN") && !is_word(t[sig[0]], "COMMIT") &&
                   !is_word(t[sig[0]], "END") && !is_word(t[sig[0]], "ROLLBACK") &&
                   !(next && next->kind == tPunct && next->text == "(")) {
            // A column of the RAM access table, a keyword to SQLite.
            cur = {tQuoted, "\"TRANSACTION\""};
        }
    }
    // After the words above, which a derived table's text holds as well.
    hoist_derived_tables(t);
}

// Words that end the type in a column definition and begin its constraints. The null pointer ends
// the list for is_stop. A word that can be part of a type must not stand here, or the type would
// be cut short.
const char *kColumnStop[] = {"NOT",        "NULL",       "DEFAULT", "PRIMARY",   "UNIQUE", "CHECK",
                             "REFERENCES", "CONSTRAINT", "COLLATE", "GENERATED", "AS",     nullptr};

bool is_stop(const Tok &t)
{
    if (t.kind != tWord)
        return false;
    for (const char **p = kColumnStop; *p; ++p)
        if (t.text == *p)
            return true;
    return false;
}

// CREATE [GLOBAL|LOCAL] [TEMP|TEMPORARY] TABLE name ( column type ..., ... ):
// QV7 types go to the column catalog, SQLite gets its own type names.
bool rewrite_create_table(std::vector<Tok> &t, Translated *out, SqlError *err)
{
    // Returns true for a CREATE it does not handle, such as a view, an index or a table made from
    // a query, and leaves that statement's definition to SQLite. False means a column type that
    // cannot be read.
    std::vector<size_t> sig = significant(t);
    size_t k = 1;
    bool temp = false;
    while (k < sig.size() && (is_word(t[sig[k]], "GLOBAL") || is_word(t[sig[k]], "LOCAL") ||
                              is_word(t[sig[k]], "TEMP") || is_word(t[sig[k]], "TEMPORARY"))) {
        if (is_word(t[sig[k]], "TEMP") || is_word(t[sig[k]], "TEMPORARY"))
            temp = true;
        // SQLite knows TEMP and TEMPORARY but neither GLOBAL nor LOCAL, so the latter two are
        // erased.
        if (!is_word(t[sig[k]], "TEMP") && !is_word(t[sig[k]], "TEMPORARY"))
            erase_tok(t, sig[k]);
        ++k;
    }
    if (k >= sig.size() || !is_word(t[sig[k]], "TABLE"))
        return true;
    ++k;
    // Steps over the three words IF NOT EXISTS, which stay in the statement.
    if (k + 2 < sig.size() && is_word(t[sig[k]], "IF") && is_word(t[sig[k + 1]], "NOT"))
        k += 3;
    if (k >= sig.size())
        return true;
    std::string name = ident_name(t[sig[k]]);
    ++k;
    if (k + 1 < sig.size() && t[sig[k]].text == ".") {
        name = ident_name(t[sig[k + 1]]);
        k += 2;
    }
    if (k >= sig.size() || t[sig[k]].text != "(")
        return true; // CREATE TABLE ... AS SELECT
    // These fields tell catalog_record that a table was created, under which name, and whether its
    // rows belong in the temp or the main catalog.
    out->create_table = true;
    out->temporary = temp;
    out->table = name;
    ++k;
    // Counts parentheses inside the column list. The comma in DECIMAL(10,2) lies at depth 1 and so
    // does not end a definition.
    int depth = 0;
    size_t def_start = k;
    for (; k < sig.size(); ++k) {
        const Tok &cur = t[sig[k]];
        bool end_of_def = false, end_of_list = false;
        if (cur.kind == tPunct && cur.text == "(")
            ++depth;
        else if (cur.kind == tPunct && cur.text == ")") {
            if (depth == 0)
                end_of_def = end_of_list = true;
            else
                --depth;
        } else if (cur.kind == tPunct && cur.text == "," && depth == 0) {
            end_of_def = true;
        }
        if (!end_of_def)
            continue;
        if (def_start < k) {
            const Tok &first = t[sig[def_start]];
            // A definition that starts with one of these words is a constraint on the table and
            // goes to SQLite as it stands.
            bool table_constraint = is_word(first, "CONSTRAINT") || is_word(first, "PRIMARY") ||
                                    is_word(first, "UNIQUE") || is_word(first, "FOREIGN") || is_word(first, "CHECK");
            if (!table_constraint) {
                size_t ts = def_start + 1, te = ts;
                int d = 0;
                // The type runs from behind the column name to the first stop word outside
                // parentheses. For PRICE DECIMAL(10,2) NOT NULL it is DECIMAL ( 10 , 2 ), and NOT
                // NULL stays in place for SQLite.
                while (te < k && (d > 0 || !is_stop(t[sig[te]]))) {
                    if (t[sig[te]].text == "(")
                        ++d;
                    if (t[sig[te]].text == ")")
                        --d;
                    ++te;
                }
                std::string type_text;
                for (size_t m = ts; m < te; ++m)
                    type_text += t[sig[m]].text + " ";
                QvType qt;
                if (!qvtype_parse(type_text, &qt)) {
                    err->code = sqlstate_code("42000");
                    std::string shown = type_text.empty() ? ident_name(first) : type_text;
                    while (!shown.empty() && shown.back() == ' ')
                        shown.pop_back();
                    err->text = "CI2012," + server_text_quote(shown) + ",," +
                                std::to_string(ts < sig.size() ? static_cast<int>(ts) : 0);
                    return false;
                }
                out->columns.push_back({ident_name(first), qt});
                for (size_t m = ts; m < te; ++m)
                    erase_tok(t, sig[m]);
                // The new declaration is attached to the name's token, while the tokens of the old
                // type were erased above. PRICE DECIMAL(10,2) NOT NULL reaches SQLite as PRICE
                // NUMERIC NOT NULL. The length check gets the name as written, quotes included.
                t[sig[ts - 1]].text += " " + sqlite_column_decl(qt, t[sig[ts - 1]].text);
            }
        }
        def_start = k + 1;
        if (end_of_list)
            break;
    }
    return true;
}

// ALTER TABLE name ADD [COLUMN] column type ...: the type as in CREATE TABLE.
bool rewrite_add_column(std::vector<Tok> &t, Translated *out, SqlError *err)
{
    std::vector<size_t> sig = significant(t);
    // The shortest form, ALTER TABLE T ADD C INTEGER, has six tokens. Other ALTER statements
    // return true here or at the test for ADD and remain unchanged.
    if (sig.size() < 6 || !is_word(t[sig[1]], "TABLE"))
        return true;
    size_t k = 2;
    std::string name = ident_name(t[sig[k]]);
    if (k + 2 < sig.size() && t[sig[k + 1]].text == ".") {
        name = ident_name(t[sig[k + 2]]);
        k += 2;
    }
    ++k;
    if (k >= sig.size() || !is_word(t[sig[k]], "ADD"))
        return true;
    ++k;
    if (k < sig.size() && is_word(t[sig[k]], "COLUMN"))
        ++k;
    if (k + 1 >= sig.size())
        return true;
    size_t col = k, ts = k + 1, te = ts;
    int d = 0;
    while (te < sig.size() && (d > 0 || !is_stop(t[sig[te]]))) {
        if (t[sig[te]].text == "(")
            ++d;
        if (t[sig[te]].text == ")")
            --d;
        ++te;
    }
    std::string type_text;
    for (size_t m = ts; m < te; ++m)
        type_text += t[sig[m]].text + " ";
    QvType qt;
    if (!qvtype_parse(type_text, &qt)) {
        err->code = sqlstate_code("42000");
        err->text = "CI2012," + server_text_quote(type_text) + ",," + std::to_string(ts);
        return false;
    }
    // Marks the statement so that catalog_record appends one column to the table's rows and does
    // not start at 1.
    out->add_column = true;
    out->table = name;
    out->columns.push_back({ident_name(t[sig[col]]), qt});
    for (size_t m = ts; m < te; ++m)
        erase_tok(t, sig[m]);
    t[sig[col]].text += " " + sqlite_column_decl(qt, t[sig[col]].text);
    return true;
}

} // namespace

// Cuts a script at the semicolons outside strings, quoted names and comments. The pieces keep
// their original text without the semicolon, and pieces of nothing but white space are dropped. It
// works on raw characters, so its idea of quotes and comments has to agree with tokenize.
std::vector<std::string> sql_split(const std::string &s)
{
    std::vector<std::string> out;
    size_t start = 0, i = 0;
    auto push = [&](size_t end) {
        std::string piece = s.substr(start, end - start);
        if (piece.find_first_not_of(" \t\r\n") != std::string::npos)
            out.push_back(piece);
    };
    while (i < s.size()) {
        char c = s[i];
        // S'tag(text)tag': a text that may hold quotes and semicolons.
        if ((c == 'S' || c == 's') && i + 1 < s.size() && s[i + 1] == '\'' &&
            (i == 0 || !(std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_'))) {
            size_t open = i + 2;
            while (open < s.size() && (std::isalnum(static_cast<unsigned char>(s[open])) || s[open] == '_'))
                ++open;
            // The text ends at a closing parenthesis followed by the same tag and a quote. In
            // S'x(a;b)x' the tag is x, the end is found at position 7, and scanning goes on at 10.
            // Without such an end, the S is an ordinary letter and the quote opens a normal
            // string.
            size_t close = open < s.size() && s[open] == '(' ? s.find(")" + s.substr(i + 2, open - i - 2) + "'", open)
                                                             : std::string::npos;
            if (close != std::string::npos) {
                i = close + (open - i - 2) + 2;
                continue;
            }
        }
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            // A doubled quote stays inside the string. If the closing quote is missing, the rest
            // of the script ends up in the last piece.
            while (j < s.size()) {
                if (s[j] == c) {
                    if (j + 1 < s.size() && s[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            size_t j = s.find('\n', i);
            i = j == std::string::npos ? s.size() : j;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            size_t j = s.find("*/", i + 2);
            // An unclosed comment likewise runs to the end of the script.
            i = j == std::string::npos ? s.size() : j + 2;
        } else if (c == ';') {
            push(i);
            start = ++i;
        } else {
            ++i;
        }
    }
    push(s.size());
    return out;
}

namespace {

// A decimal literal of more than 15 significant digits goes as
// QV_DECIMAL('its text'), which a decimal column keeps whole (see
// kExactDecimal): SQLite would read 12345678901234.5678 as a double. A
// sign where no operand stands before it belongs to the literal; a column
// default stays as SQLite takes it there.
void quote_long_decimals(std::vector<Tok> &t)
{
    std::vector<size_t> sig = significant(t);
    for (size_t k = 0; k < sig.size(); ++k) {
        Tok &n = t[sig[k]];
        if (k >= 1 && is_word(t[sig[k - 1]], "DEFAULT"))
            continue;
        // Whole numbers and literals with an exponent are left to SQLite; this concerns plain
        // decimals with a point.
        if (n.kind != tNumber || n.text.find('.') == std::string::npos ||
            n.text.find_first_of("eE") != std::string::npos)
            continue;
        // Leading zeros are not significant: 0.00123 counts three digits, 12345678901234.5678
        // counts 18. Zeros behind the first other digit are counted.
        size_t first = n.text.find_first_of("123456789");
        size_t digits = 0;
        for (size_t i = first == std::string::npos ? n.text.size() : first; i < n.text.size(); ++i)
            if (std::isdigit(static_cast<unsigned char>(n.text[i])))
                ++digits;
        if (digits <= 15)
            continue;
        std::string literal = n.text;
        // After these a sign cannot be an operator between two operands.
        static const char *const leads[] = {"SELECT", "WHERE", "AND",     "OR",   "NOT",      "WHEN",   "THEN",
                                            "ELSE",   "SET",   "VALUES",  "BY",   "ON",       "HAVING", "IN",
                                            "IS",     "LIKE",  "BETWEEN", "CASE", "DISTINCT", "ALL",    "RETURN"};
        auto leads_operand = [&](const Tok &x) {
            if (x.kind == tPunct)
                return x.text != ")";
            for (const char *w : leads)
                if (is_word(x, w))
                    return true;
            return false;
        };
        if (k >= 1 && t[sig[k - 1]].kind == tPunct && (t[sig[k - 1]].text == "-" || t[sig[k - 1]].text == "+") &&
            (k == 1 || leads_operand(t[sig[k - 2]]))) {
            // The minus has to move inside the quotes, because applied to the call's blob it would
            // make SQLite compute and lose digits. A plus changes no value and is dropped.
            if (t[sig[k - 1]].text == "-")
                literal = "-" + literal;
            erase_tok(t, sig[k - 1]);
        }
        n = {tPunct, "QV_DECIMAL(" + quote_with(literal, '\'') + ")"};
    }
}

} // namespace

// Takes one statement through tokenizing, the dialect rewrites and, for CREATE and ALTER, the
// column types, then joins the tokens into out->sql. On false, err holds the code and text for the
// client.
bool sql_translate(const std::string &text, const TranslateContext &ctx, Translated *out, SqlError *err)
{
    std::vector<Tok> toks;
    if (!tokenize(text, &toks, err))
        return false;
    out->markers = 0;
    // Markers are counted before the rewrites, because those may fold a marker into the text of a
    // larger token where it could no longer be recognised.
    for (const Tok &t : toks)
        if (t.kind == tParam)
            ++out->markers;
    rewrite(toks, ctx);
    std::vector<size_t> sig = significant(toks);
    if (!sig.empty() && toks[sig[0]].kind == tWord)
        out->first_word = toks[sig[0]].text;
    quote_long_decimals(toks);
    if (out->first_word == "CREATE" && !rewrite_create_table(toks, out, err))
        return false;
    if (out->first_word == "ALTER" && !rewrite_add_column(toks, out, err))
        return false;
    out->sql.clear();
    for (const Tok &t : toks)
        out->sql += t.text;
    // Erased tokens leave blanks at the ends. For a statement that is empty or all blanks both
    // searches find nothing, and the result is an empty string.
    size_t b = out->sql.find_first_not_of(' ');
    size_t e = out->sql.find_last_not_of(' ');
    out->sql = b == std::string::npos ? std::string() : out->sql.substr(b, e - b + 1);
    return true;
}

// Counts the parameter markers outside strings and comments, as sql_translate does, without
// translating the text. The result is -1 when the text cannot be tokenized.
int sql_markers(const std::string &text)
{
    std::vector<Tok> toks;
    SqlError err;
    if (!tokenize(text, &toks, &err))
        return -1;
    int n = 0;
    for (const Tok &t : toks)
        if (t.kind == tParam)
            ++n;
    return n;
}

// ---------------------------------------------------------------- catalog and functions

namespace {

void fn_qv_sleep(sqlite3_context *c, int, sqlite3_value **v)
{
    // The flags are the pointer given to sql_prepare_connection. SQLite keeps that pointer and
    // does not copy the object, so it has to outlive the connection.
    auto *flags = static_cast<WaitFlags *>(sqlite3_user_data(c));
    int64_t ms = sqlite3_value_int64(v[0]);
    // With peeking set the call returns its argument at once, for a run that is just meant to look
    // at a query's values.
    if (!flags->peeking) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            // Both flags are polled between naps of 5 milliseconds, so a cancel takes effect
            // quickly even in a long sleep. The interrupt code is the one sql_error reports as
            // AH2003.
            if ((flags->cancelled && *flags->cancelled) || (flags->stopping && *flags->stopping)) {
                sqlite3_result_error_code(c, SQLITE_INTERRUPT);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    sqlite3_result_int64(c, ms);
}

// decode(x, k1, v1, k2, v2, ..., [default])
void fn_decode(sqlite3_context *c, int n, sqlite3_value **v)
{
    int i = 1;
    for (; i + 1 < n; i += 2) {
        sqlite3_value *a = v[0];
        sqlite3_value *b = v[i];
        bool eq;
        // Two NULLs are equal here, unlike with SQL's "=", so that a NULL can be one of the keys.
        if (sqlite3_value_type(a) == SQLITE_NULL || sqlite3_value_type(b) == SQLITE_NULL)
            eq = sqlite3_value_type(a) == SQLITE_NULL && sqlite3_value_type(b) == SQLITE_NULL;
        else if (sqlite3_value_numeric_type(a) != SQLITE_TEXT && sqlite3_value_numeric_type(b) != SQLITE_TEXT)
            eq = sqlite3_value_double(a) == sqlite3_value_double(b);
        else
            eq = std::strcmp(reinterpret_cast<const char *>(sqlite3_value_text(a)),
                             reinterpret_cast<const char *>(sqlite3_value_text(b))) == 0;
        if (eq) {
            sqlite3_result_value(c, v[i + 1]);
            return;
        }
    }
    // An argument left over after the pairs is the default. With four arguments the loop ends at i
    // = 3, the default; with three there is none and the result is NULL.
    if (i < n)
        sqlite3_result_value(c, v[i]);
    else
        sqlite3_result_null(c);
}

void fn_power(sqlite3_context *c, int, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL || sqlite3_value_type(v[1]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    // The result is a double even for whole arguments, so POWER(2, 3) is 8.0.
    sqlite3_result_double(c, std::pow(sqlite3_value_double(v[0]), sqlite3_value_double(v[1])));
}

void fn_chr(sqlite3_context *c, int, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    std::string s;
    // The argument is a code point and not a byte: CHR(233) gives two bytes of UTF-8. The mask
    // keeps 21 bits, as many as the longest form of append_utf8 can hold.
    append_utf8(s, static_cast<uint32_t>(sqlite3_value_int64(v[0])) & 0x1FFFFF);
    sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// strchop(s, sep, first, count): count pieces of s split at sep, from piece first (1-based).
void fn_strchop(sqlite3_context *c, int, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    std::string s = reinterpret_cast<const char *>(sqlite3_value_text(v[0]));
    std::string sep =
        reinterpret_cast<const char *>(sqlite3_value_text(v[1]) ? sqlite3_value_text(v[1]) : (const unsigned char *)"");
    int64_t first = sqlite3_value_int64(v[2]), count = sqlite3_value_int64(v[3]);
    std::vector<std::string> parts;
    // An empty separator would be found at each position without getting any further, so the whole
    // text counts as a single piece.
    if (sep.empty())
        parts.push_back(s);
    else {
        size_t p = 0;
        for (;;) {
            size_t q = s.find(sep, p);
            if (q == std::string::npos) {
                parts.push_back(s.substr(p));
                break;
            }
            parts.push_back(s.substr(p, q - p));
            p = q + sep.size();
        }
    }
    std::string r;
    // A start below 1 still uses up part of the count. For "a,b,c,d", first 2 and count 2 give
    // "b,c", whereas first 0 and count 2 give just "a".
    for (int64_t i = std::max<int64_t>(first, 1); i < first + count && i <= static_cast<int64_t>(parts.size()); ++i) {
        // The second condition covers an empty first piece, where the result is still empty but
        // the separator is due: the two pieces of ",b" come back as ",b".
        if (!r.empty() || i > std::max<int64_t>(first, 1))
            r += sep;
        r += parts[static_cast<size_t>(i - 1)];
    }
    sqlite3_result_text(c, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

// to_char(x [, '999,990.9']): numbers in a picture of 9 (digit or blank), 0
// (digit), ',' (group separator) and '.' (decimal point), right-aligned;
// '#' fills a picture too small for the value.
std::string number_picture(double v, const std::string &pic)
{
    size_t dot = pic.find('.');
    std::string ipic = pic.substr(0, dot), fpic = dot == std::string::npos ? "" : pic.substr(dot + 1);
    int decimals = 0;
    for (char c : fpic)
        if (c == '9' || c == '0')
            ++decimals;
    char buf[64];
    // The value is rounded to the picture's decimals without its sign, which is put in at the end.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(v));
    std::string num = buf;
    size_t nd = num.find('.');
    std::string idig = num.substr(0, nd), fdig = nd == std::string::npos ? "" : num.substr(nd + 1);
    // A zero before the point counts as no digit, so the picture decides how it looks: 0.5 in
    // '990.9' gives two blanks and 0.5, and the 0 in the picture supplies the zero.
    if (idig == "0")
        idig.clear();
    size_t slots = 0;
    for (char c : ipic)
        if (c == '9' || c == '0')
            ++slots;
    if (idig.size() > slots)
        return std::string(pic.size(), '#');
    std::string out;
    size_t digits_left = idig.size();
    bool started = false;
    size_t di = 0, slot = 0;
    for (char c : ipic) {
        if (c == '9' || c == '0') {
            // A slot takes a digit once no more slots remain than the number has digits. For
            // 1234.5 in '999,990.9' six slots meet four digits, so two stay blank and the result
            // is two blanks followed by 1,234.5.
            bool has = slots - slot <= digits_left;
            ++slot;
            if (has) {
                out += idig[di++];
                started = true;
            } else if (c == '0') {
                out += '0';
                started = true;
            } else {
                out += ' ';
            }
        } else if (c == ',') {
            // A separator before the first digit turns into a blank, which keeps the width.
            out += started ? ',' : ' ';
        } else {
            out += c;
        }
    }
    if (dot != std::string::npos) {
        out += '.';
        size_t fi = 0;
        for (char c : fpic)
            if (c == '9' || c == '0')
                out += fi < fdig.size() ? fdig[fi++] : '0';
    }
    // A minus goes right before the first non-blank. A positive value keeps
    // the picture's own width, so that the casts of the reports that read
    // these texts (as varchar of the picture's length) never cut them.
    if (v >= 0)
        return out;
    // The minus takes the place of the last blank: -12 in '9990' becomes one blank and -12.
    // Without a blank to replace, the text grows by one character.
    size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return "-" + out;
    if (first > 0)
        return out.substr(0, first - 1) + "-" + out.substr(first);
    return "-" + out;
}

void fn_to_char(sqlite3_context *c, int n, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL) {
        sqlite3_result_null(c);
        return;
    }
    const unsigned char *fmt = n > 1 ? sqlite3_value_text(v[1]) : nullptr;
    // Without a picture, or for a text that is not a number, the value's own text is returned.
    if (!fmt || sqlite3_value_numeric_type(v[0]) == SQLITE_TEXT) {
        sqlite3_result_text(c, reinterpret_cast<const char *>(sqlite3_value_text(v[0])), -1, SQLITE_TRANSIENT);
        return;
    }
    std::string s = number_picture(sqlite3_value_double(v[0]), reinterpret_cast<const char *>(fmt));
    sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void fn_bitor_step(sqlite3_context *c, int, sqlite3_value **v)
{
    // SQLite zeroes this memory when a group first asks for it, so the accumulator starts at 0.
    // NULLs are skipped.
    auto *acc = static_cast<int64_t *>(sqlite3_aggregate_context(c, sizeof(int64_t)));
    if (acc && sqlite3_value_type(v[0]) != SQLITE_NULL)
        *acc |= sqlite3_value_int64(v[0]);
}

void fn_bitor_final(sqlite3_context *c)
{
    // Asking for 0 bytes does not allocate: the pointer is null if no row was seen, and the result
    // is then 0.
    auto *acc = static_cast<int64_t *>(sqlite3_aggregate_context(c, 0));
    sqlite3_result_int64(c, acc ? *acc : 0);
}

// qv_decimal('digits'): a decimal literal too long for a double, kept whole.
void fn_decimal(sqlite3_context *c, int, sqlite3_value **v)
{
    const unsigned char *text = sqlite3_value_text(v[0]);
    if (!text)
        return sqlite3_result_null(c);
    // Returned as a blob because a NUMERIC column would turn a text into a double, while it stores
    // a blob unchanged.
    sqlite3_result_blob(c, text, sqlite3_value_bytes(v[0]), SQLITE_TRANSIENT);
}

// qvts_fail(message): a check in a trigger refuses the statement with the
// message, as a constraint violation.
void fn_fail(sqlite3_context *c, int, sqlite3_value **v)
{
    const unsigned char *m = sqlite3_value_text(v[0]);
    sqlite3_result_error(c, m ? reinterpret_cast<const char *>(m) : "refused", -1);
    // The code has to be set after the message, since sqlite3_result_error resets it to the
    // general error. With the constraint code sql_error can arrive at state 23000.
    sqlite3_result_error_code(c, SQLITE_CONSTRAINT);
}

// Runs one or more statements and discards rows. A null error pointer means that the caller does
// not care about a failure; SQLite's message is freed in both cases.
bool exec(sqlite3 *db, const std::string &sql, std::string *error)
{
    char *msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        if (error)
            *error = msg ? msg : "unknown error";
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// Shared by the main and the temp catalog, so that queries differ in the database name alone.
// NOCASE makes lookups ignore case, and the primary key is what lets INSERT OR REPLACE overwrite
// the row of a column declared again.
const char *kCatalogColumns = "(TBL TEXT COLLATE NOCASE, COL TEXT COLLATE NOCASE, ORD INTEGER, QVTYPE TEXT, "
                              "PRIMARY KEY (TBL, COL))";

} // namespace

// Sets up one fresh connection with its timeout, functions, temp catalog and limits. The catalog
// and the system table are temp tables and so are private to this connection. A failure to create
// them returns false with the message in error.
bool sql_prepare_connection(sqlite3 *db, int server_version, bool system_table, WaitFlags *flags, std::string *error)
{
    sqlite3_busy_timeout(db, 10000);
    // A test server keeps no promise of durability; tests want speed.
    exec(db, "PRAGMA synchronous=OFF", nullptr);
    // Registered without the deterministic flag, as is QV_RAISE: SQLite may evaluate a
    // deterministic call with constant arguments once and reuse the result, which would not do for
    // functions called for their effect.
    sqlite3_create_function(db, "QV_SLEEP", 1, SQLITE_UTF8, flags, fn_qv_sleep, nullptr, nullptr);
    sqlite3_create_function(db, "QV_RAISE", 2, SQLITE_UTF8, nullptr, fn_qv_raise, nullptr, nullptr);
    sqlite3_create_function(db, "DECODE", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fn_decode, nullptr, nullptr);
    sqlite3_create_function(db, "POWER", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fn_power, nullptr, nullptr);
    sqlite3_create_function(db, "CHR", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fn_chr, nullptr, nullptr);
    sqlite3_create_function(db, "STRCHOP", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fn_strchop, nullptr,
                            nullptr);
    // TO_CHAR is registered once for each number of arguments; fn_to_char tells the two apart by
    // its argument count.
    sqlite3_create_function(db, "TO_CHAR", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fn_to_char, nullptr,
                            nullptr);
    sqlite3_create_function(db, "TO_CHAR", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fn_to_char, nullptr,
                            nullptr);
    sqlite3_create_function(db, "BITWISE_OR", 1, SQLITE_UTF8, nullptr, nullptr, fn_bitor_step, fn_bitor_final);
    sqlite3_create_function(db, "QVTS_FAIL", 1, SQLITE_UTF8, nullptr, fn_fail, nullptr, nullptr);
    sqlite3_create_function(db, "QV_DECIMAL", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fn_decimal, nullptr,
                            nullptr);
    if (!exec(db, std::string("CREATE TEMP TABLE IF NOT EXISTS QVTS_COLUMNS ") + kCatalogColumns, error))
        return false;
    // The server's own facts, per session; the dictionary layer adds its tables beside it.
    if (system_table && !exec(db,
                              "CREATE TEMP TABLE OXA_SYSTEM (VERSION INTEGER); INSERT INTO OXA_SYSTEM VALUES (" +
                                  std::to_string(server_version) + ")",
                              error))
        return false;
    // Clients run SQL, not file operations: no further databases on the server's disk.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    return true;
}

// Prepares the database file and not a connection: both the WAL mode and the main catalog are
// stored in the file. WAL lets readers carry on while another connection writes.
bool sql_prepare_database(sqlite3 *db, std::string *error)
{
    sqlite3_busy_timeout(db, 10000);
    return exec(db, "PRAGMA journal_mode=WAL", error) &&
           exec(db, std::string("CREATE TABLE IF NOT EXISTS main.QVTS_COLUMNS ") + kCatalogColumns, error);
}

// Stores the column types that sql_translate collected; other statements return true at once. Both
// catalogs must already exist. Rows go to the catalog of the database that holds the table,
// because describe_columns looks them up by that database's name.
bool catalog_record(sqlite3 *db, const Translated &t, std::string *error)
{
    if (!t.create_table && !t.add_column)
        return true;
    std::string target = t.temporary ? "temp" : "main";
    int ord = 1;
    if (t.add_column) {
        // The table's own schema decides where its catalog rows live.
        sqlite3_stmt *q = nullptr;
        // ALTER does not say whether the table is temporary. A temp table hides a main table of
        // the same name in SQLite, so temp is checked first and main is the fallback.
        target = "main";
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM temp.sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE",
                               -1, &q, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(q, 1, t.table.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(q) == SQLITE_ROW)
                target = "temp";
        }
        sqlite3_finalize(q);
        // The new column goes behind the existing ones: three recorded columns give 4, and a table
        // without rows gives 1.
        std::string sql = "SELECT COALESCE(MAX(ORD), 0) + 1 FROM " + target + ".QVTS_COLUMNS WHERE TBL = ?";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(q, 1, t.table.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(q) == SQLITE_ROW)
                ord = sqlite3_column_int(q, 0);
        }
        sqlite3_finalize(q);
    }
    sqlite3_stmt *st = nullptr;
    std::string sql = "INSERT OR REPLACE INTO " + target + ".QVTS_COLUMNS (TBL, COL, ORD, QVTYPE) VALUES (?, ?, ?, ?)";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(db);
        return false;
    }
    bool ok = true;
    for (const ColumnDesc &c : t.columns) {
        // The type is kept in the declared form that qvtype_parse reads, not in SQLite's reduced
        // one.
        std::string type = qvtype_text(c.type);
        sqlite3_bind_text(st, 1, t.table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, c.name.c_str(), -1, SQLITE_TRANSIENT);
        // Numbers the columns in the order of their definitions.
        sqlite3_bind_int(st, 3, ord++);
        sqlite3_bind_text(st, 4, type.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) {
            *error = sqlite3_errmsg(db);
            ok = false;
            break;
        }
        // The statement has to be reset before it can be bound and run again for the next column.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return ok;
}

// Removes the rows of tables that no longer exist. Otherwise a new table with an old name would
// find leftover columns, since catalog_record replaces just the rows of columns with the same
// name. Errors are ignored.
void catalog_prune(sqlite3 *db)
{
    exec(db,
         "DELETE FROM main.QVTS_COLUMNS WHERE TBL NOT IN (SELECT name FROM main.sqlite_schema WHERE type = 'table')",
         nullptr);
    exec(db,
         "DELETE FROM temp.QVTS_COLUMNS WHERE TBL NOT IN (SELECT name FROM temp.sqlite_schema WHERE type = 'table')",
         nullptr);
}

namespace {

// What the sampled rows tell about one result column. The type is settled by the first value that
// is not NULL, while the other two fields gather over all sampled rows.
struct Sample {
    int type = SQLITE_NULL; // of the first non-NULL value
    bool fits_int32 = true;
    int max_bytes = 0;
};

// Runs the query once more and looks at the values of its first rows.
void sample_values(sqlite3 *db, sqlite3_stmt *stmt, std::vector<Sample> *out)
{
    // Uses a second statement made from the same text, so the caller's statement is neither
    // stepped nor reset. The parameters of the copy are unbound and count as NULL, and functions
    // in the query are called again. If the copy cannot be prepared, the samples keep their
    // defaults.
    int n = sqlite3_column_count(stmt);
    out->assign(static_cast<size_t>(n), Sample());
    sqlite3_stmt *peek = nullptr;
    if (sqlite3_prepare_v2(db, sqlite3_sql(stmt), -1, &peek, nullptr) != SQLITE_OK || !peek)
        return;
    for (int row = 0; row < 100 && sqlite3_step(peek) == SQLITE_ROW; ++row) {
        for (int i = 0; i < n; ++i) {
            Sample &sm = (*out)[static_cast<size_t>(i)];
            int t = sqlite3_column_type(peek, i);
            if (t == SQLITE_NULL)
                continue;
            if (sm.type == SQLITE_NULL)
                sm.type = t;
            // One value outside 32 bits among the sampled rows is enough to make describe_columns
            // choose BIGINT.
            if (t == SQLITE_INTEGER) {
                int64_t v = sqlite3_column_int64(peek, i);
                if (v < INT32_MIN || v > INT32_MAX)
                    sm.fits_int32 = false;
            }
            // Asked for after the type was read, because for a number this call converts the value
            // to text.
            sm.max_bytes = std::max(sm.max_bytes, sqlite3_column_bytes(peek, i));
        }
    }
    sqlite3_finalize(peek);
}

} // namespace

// Finds a type for each result column from three sources in turn: the catalog entry of the table
// column it comes from, the declared type known to SQLite, and the values of the first rows. The
// list ends up with one entry per column, in the order of the query.
void describe_columns(sqlite3 *db, sqlite3_stmt *stmt, std::vector<ColumnDesc> *out)
{
    out->clear();
    int n = sqlite3_column_count(stmt);
    sqlite3_stmt *lookup = nullptr;
    std::vector<Sample> samples;
    bool peeked = false;
    for (int i = 0; i < n; ++i) {
        ColumnDesc d;
        const char *name = sqlite3_column_name(stmt, i);
        d.name = name ? name : "";
        bool found = false;
        // These three are null for an expression, which has no column of origin. For a plain
        // column they name the real table and column behind any alias.
        const char *dbname = sqlite3_column_database_name(stmt, i);
        const char *table = sqlite3_column_table_name(stmt, i);
        const char *origin = sqlite3_column_origin_name(stmt, i);
        // The database name is pasted into the SQL text below and so is limited to main and temp,
        // the two that have a catalog.
        if (dbname && table && origin && (std::strcmp(dbname, "main") == 0 || std::strcmp(dbname, "temp") == 0)) {
            std::string sql = std::string("SELECT QVTYPE FROM ") + dbname + ".QVTS_COLUMNS WHERE TBL = ? AND COL = ?";
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &lookup, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(lookup, 1, table, -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(lookup, 2, origin, -1, SQLITE_TRANSIENT);
                // A missing row or a text that does not parse leaves found false, and the next
                // source is tried.
                if (sqlite3_step(lookup) == SQLITE_ROW)
                    found = qvtype_parse(reinterpret_cast<const char *>(sqlite3_column_text(lookup, 0)), &d.type);
            }
            sqlite3_finalize(lookup);
            lookup = nullptr;
        }
        if (!found) {
            // Serves tables without catalog rows. SQLite's own TEXT and BLOB are not types that
            // qvtype_parse knows, so such columns go on to the sampled values.
            const char *decl = sqlite3_column_decltype(stmt, i);
            if (decl && qvtype_parse(decl, &d.type))
                found = true;
        }
        if (!found) {
            // An expression: its first values decide the type.
            if (!peeked) {
                // The query is run for samples at most once, and not at all when the first two
                // sources settle all columns.
                peeked = true;
                sample_values(db, stmt, &samples);
            }
            const Sample &sm = samples.empty() ? Sample() : samples[static_cast<size_t>(i)];
            const char *decl = sqlite3_column_decltype(stmt, i);
            std::string affinity = decl ? upper(decl) : "";
            if (sm.type == SQLITE_INTEGER || affinity == "INT") {
                d.type.kind = (sm.fits_int32 && affinity != "INT") ? kInteger : kBigint;
            } else if (sm.type == SQLITE_FLOAT || affinity == "REAL" || affinity == "NUM") {
                d.type.kind = kDouble;
            } else if (sm.type == SQLITE_BLOB || affinity == "BLOB") {
                d.type.kind = kVarbinary;
                d.type.length = std::max(1024, sm.max_bytes);
            } else {
                d.type.kind = kVarchar;
                // At least 1024, and more when a sampled value was longer. A column whose sampled
                // values are all NULL, with no declared affinity, ends here as VARCHAR(1024).
                d.type.length = std::max(1024, sm.max_bytes);
            }
        }
        out->push_back(d);
    }
}

} // namespace qvts
