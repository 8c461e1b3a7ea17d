#include "server/bulk_format.h"

#include <iconv.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace qvts {

// ---------------------------------------------------------------- UTF-8

void utf8_append(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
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

namespace {

// One code point from s at i; 0xFFFFFFFF and one byte used when invalid.
uint32_t utf8_next(const std::string &s, size_t *i)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
    size_t n = s.size(), k = *i;
    unsigned char c = p[k];
    if (c < 0x80) {
        *i = k + 1;
        return c;
    }
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (len == 0 || k + static_cast<size_t>(len) > n) {
        *i = k + 1;
        return 0xFFFFFFFFu;
    }
    uint32_t cp = c & (0xFF >> (len + 1));
    for (int j = 1; j < len; ++j) {
        if ((p[k + static_cast<size_t>(j)] & 0xC0) != 0x80) {
            *i = k + 1;
            return 0xFFFFFFFFu;
        }
        cp = (cp << 6) | (p[k + static_cast<size_t>(j)] & 0x3F);
    }
    static const uint32_t min_of[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_of[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *i = k + 1;
        return 0xFFFFFFFFu;
    }
    *i = k + static_cast<size_t>(len);
    return cp;
}

} // namespace

bool utf8_decode(const std::string &s, std::vector<uint32_t> *out)
{
    out->clear();
    out->reserve(s.size());
    bool ok = true;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = utf8_next(s, &i);
        if (cp == 0xFFFFFFFFu) {
            ok = false;
            cp = 0xFFFD;
        }
        out->push_back(cp);
    }
    return ok;
}

size_t utf8_length(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

bool utf8_valid(const std::string &s)
{
    for (size_t i = 0; i < s.size();)
        if (utf8_next(s, &i) == 0xFFFFFFFFu)
            return false;
    return true;
}

// ---------------------------------------------------------------- character sets

namespace {

const int kTestSetA = 3001;
const int kTestSetB = 3002;

std::string normalise_name(const std::string &name)
{
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ' || c == '.' || c == '\'' || c == '"')
            continue;
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

// Single-byte sets that glibc knows: their 256 code points, built once.
struct ByteTable {
    uint32_t to_unicode[256];
    std::unordered_map<uint32_t, uint8_t> from_unicode;
};

const ByteTable *iconv_table(int id)
{
    static std::mutex mu;
    static std::map<int, ByteTable> tables;
    std::lock_guard<std::mutex> lock(mu);
    auto it = tables.find(id);
    if (it != tables.end())
        return &it->second;
    const char *name = id == 2 ? "ISO-8859-2" : id == 15 ? "ISO-8859-15" : id == 437 ? "CP437" : "WINDOWS-1252";
    ByteTable &t = tables[id];
    iconv_t cd = iconv_open("UTF-32LE", name);
    for (int b = 0; b < 256; ++b) {
        t.to_unicode[b] = 0xFFFFFFFFu;
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            t.to_unicode[b] = b < 128 ? static_cast<uint32_t>(b) : 0xFFFFFFFFu;
        } else {
            char in = static_cast<char>(b);
            unsigned char out[8];
            char *ip = &in;
            char *op = reinterpret_cast<char *>(out);
            size_t il = 1, ol = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == sizeof out - 4)
                t.to_unicode[b] = get_le32(out);
        }
        if (t.to_unicode[b] != 0xFFFFFFFFu)
            t.from_unicode.emplace(t.to_unicode[b], static_cast<uint8_t>(b));
    }
    if (cd != reinterpret_cast<iconv_t>(-1))
        iconv_close(cd);
    return &t;
}

// Sets defined by translation ranges: every code of the chain, the nearer
// set winning over its ancestors code by code.
const ByteTable *range_table(int id)
{
    static std::mutex mu;
    static std::map<int, ByteTable> tables;
    std::lock_guard<std::mutex> lock(mu);
    auto it = tables.find(id);
    if (it != tables.end())
        return &it->second;
    std::vector<int> chain;
    for (int cur = id; cur != -1;) {
        chain.push_back(cur);
        int next = -1;
        for (const CharsetInfo &c : charset_catalogue())
            if (c.id == cur)
                next = c.inherits;
        cur = next;
    }
    ByteTable &t = tables[id];
    for (uint32_t &v : t.to_unicode)
        v = 0xFFFFFFFFu;
    for (auto c = chain.rbegin(); c != chain.rend(); ++c)
        for (const CharsetRange &r : charset_ranges())
            if (r.charset == *c)
                for (int code = r.start; code <= r.end && code < 256; ++code)
                    t.to_unicode[code] = static_cast<uint32_t>(r.unicode_start + code - r.start);
    for (int b = 0; b < 256; ++b)
        if (t.to_unicode[b] != 0xFFFFFFFFu)
            t.from_unicode.emplace(t.to_unicode[b], static_cast<uint8_t>(b));
    return &t;
}

const ByteTable *byte_table(int id)
{
    if (id == 2 || id == 15 || id == 437 || id == 1252)
        return iconv_table(id);
    if (id == kTestSetA || id == kTestSetB)
        return range_table(id);
    return nullptr;
}

uint32_t rot13(uint32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return 'A' + (c - 'A' + 13) % 26;
    if (c >= 'a' && c <= 'z')
        return 'a' + (c - 'a' + 13) % 26;
    return c;
}

} // namespace

const std::vector<CharsetInfo> &charset_catalogue()
{
    static const std::vector<CharsetInfo> sets = {
        {0, "ASCII7", true, 1, true, false, '?', -1},
        {1, "LATIN1", true, 1, true, false, '?', -1},
        {2, "LATIN2", true, 1, true, false, '?', -1},
        {15, "LATIN9", true, 1, true, false, '?', -1},
        {437, "CP437", true, 1, true, false, '?', -1},
        {666, "ROT-13", true, 1, false, false, '?', -1},
        {1021, "UTF-8", false, 1, true, true, 0xFFFD, -1},
        {1022, "UTF-16", false, 2, false, true, 0xFFFD, -1},
        {1023, "UTF-32", true, 4, false, true, 0xFFFD, -1},
        {1031, "UCS-2", true, 2, false, false, 0xFFFD, -1},
        {1252, "WINDOWS-1252", true, 1, true, false, '?', -1},
        {2000, "UTF8", false, 1, true, true, 0xFFFD, -1},
        {2001, "UTF32", true, 4, false, true, 0xFFFD, -1},
        // Two sets defined by translation ranges, the second inheriting
        // from the first, for the clients' range translation.
        {kTestSetA, "QVTEST_BYTES", true, 1, true, false, '?', -1},
        {kTestSetB, "QVTEST_EURO", true, 1, true, false, '?', kTestSetA},
    };
    return sets;
}

const std::vector<CharsetRange> &charset_ranges()
{
    static const std::vector<CharsetRange> ranges = {
        {kTestSetA, 0, 255, 0},
        {kTestSetB, 128, 159, 0x20AC},
    };
    return ranges;
}

int charset_number(const std::string &name)
{
    std::string n = normalise_name(name);
    if (n.empty())
        return -1;
    if (std::all_of(n.begin(), n.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        int v = std::atoi(n.c_str());
        for (const CharsetInfo &c : charset_catalogue())
            if (c.id == v)
                return v;
        return -1;
    }
    static const std::map<std::string, int> aliases = {
        {"ASCII7", 0},
        {"ASCII", 0},
        {"USASCII", 0},
        {"ANSIX341968", 0},
        {"LATIN1", 1},
        {"ISO88591", 1},
        {"L1", 1},
        {"CP819", 1},
        {"POSIX", 1},
        {"C", 1},
        {"LATIN2", 2},
        {"ISO88592", 2},
        {"L2", 2},
        {"LATIN9", 15},
        {"ISO885915", 15},
        {"CP437", 437},
        {"IBM437", 437},
        {"ROT13", 666},
        {"UTF8", 1021},
        {"UTF16", 1022},
        {"UTF16BE", 1022},
        {"UTF32", 1023},
        {"UTF32BE", 1023},
        {"UCS4", 1023},
        {"UCS2", 1031},
        {"UCS2BE", 1031},
        {"WINDOWS1252", 1252},
        {"CP1252", 1252},
        {"QVTESTBYTES", kTestSetA},
        {"QVTESTEURO", kTestSetB},
    };
    auto it = aliases.find(n);
    return it == aliases.end() ? -1 : it->second;
}

const char *charset_name(int id)
{
    for (const CharsetInfo &c : charset_catalogue())
        if (c.id == id)
            return c.name;
    return "unknown";
}

int charset_slot_width(int id)
{
    if (id == 1022 || id == 1031)
        return 2;
    if (id == 1023 || id == 2001)
        return 4;
    return 1;
}

bool charset_is_unicode(int id)
{
    return id == 1021 || id == 1022 || id == 1023 || id == 1031 || id == 2000 || id == 2001;
}

bool charset_decode(int id, const std::string &in, std::string *utf8)
{
    utf8->clear();
    utf8->reserve(in.size());
    const unsigned char *p = reinterpret_cast<const unsigned char *>(in.data());
    size_t n = in.size();
    bool ok = true;
    auto bad = [&]() {
        ok = false;
        utf8_append(*utf8, 0xFFFD);
    };
    switch (id) {
    case 1021:
    case 2000:
        for (size_t i = 0; i < n;) {
            uint32_t cp = utf8_next(in, &i);
            if (cp == 0xFFFFFFFFu)
                bad();
            else
                utf8_append(*utf8, cp);
        }
        return ok;
    case 1022:
    case 1031:
        for (size_t i = 0; i < n; i += 2) {
            if (i + 1 >= n) {
                bad();
                break;
            }
            uint32_t u = (uint32_t(p[i]) << 8) | p[i + 1];
            if (u >= 0xD800 && u <= 0xDBFF && id == 1022 && i + 3 < n) {
                uint32_t l = (uint32_t(p[i + 2]) << 8) | p[i + 3];
                if (l >= 0xDC00 && l <= 0xDFFF) {
                    utf8_append(*utf8, 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            if (u >= 0xD800 && u <= 0xDFFF)
                bad();
            else
                utf8_append(*utf8, u);
        }
        return ok;
    case 1023:
    case 2001:
        if (n % 4)
            ok = false;
        for (size_t i = 0; i + 4 <= n; i += 4) {
            uint32_t u = (uint32_t(p[i]) << 24) | (uint32_t(p[i + 1]) << 16) | (uint32_t(p[i + 2]) << 8) | p[i + 3];
            if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
                bad();
            else
                utf8_append(*utf8, u);
        }
        return ok;
    case 0:
        for (size_t i = 0; i < n; ++i) {
            if (p[i] > 127)
                bad();
            else
                utf8->push_back(static_cast<char>(p[i]));
        }
        return ok;
    case 666:
        for (size_t i = 0; i < n; ++i)
            utf8_append(*utf8, rot13(p[i]));
        return true;
    default:
        break;
    }
    if (const ByteTable *t = byte_table(id)) {
        for (size_t i = 0; i < n; ++i) {
            uint32_t cp = t->to_unicode[p[i]];
            if (cp == 0xFFFFFFFFu)
                bad();
            else
                utf8_append(*utf8, cp);
        }
        return ok;
    }
    for (size_t i = 0; i < n; ++i)
        utf8_append(*utf8, p[i]); // LATIN1
    return true;
}

bool charset_encode(int id, const std::string &utf8, std::string *out, uint32_t unknown)
{
    out->clear();
    out->reserve(utf8.size());
    bool ok = true;
    const ByteTable *table = byte_table(id);
    auto put_byte = [&](uint32_t cp) {
        if (id == 0) {
            if (cp < 128)
                return out->push_back(static_cast<char>(cp)), true;
            return false;
        }
        if (id == 666) {
            if (cp < 256)
                return out->push_back(static_cast<char>(rot13(cp))), true;
            return false;
        }
        if (table) {
            auto it = table->from_unicode.find(cp);
            if (it == table->from_unicode.end())
                return false;
            out->push_back(static_cast<char>(it->second));
            return true;
        }
        if (cp < 256)
            return out->push_back(static_cast<char>(cp)), true;
        return false;
    };
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = utf8_next(utf8, &i);
        if (cp == 0xFFFFFFFFu) {
            ok = false;
            cp = 0xFFFD;
        }
        switch (id) {
        case 1021:
        case 2000:
            utf8_append(*out, cp);
            continue;
        case 1022:
            if (cp >= 0x10000) {
                uint32_t v = cp - 0x10000, h = 0xD800 + (v >> 10), l = 0xDC00 + (v & 0x3FF);
                out->push_back(static_cast<char>(h >> 8)), out->push_back(static_cast<char>(h & 0xFF));
                out->push_back(static_cast<char>(l >> 8)), out->push_back(static_cast<char>(l & 0xFF));
            } else {
                out->push_back(static_cast<char>(cp >> 8)), out->push_back(static_cast<char>(cp & 0xFF));
            }
            continue;
        case 1031:
            if (cp >= 0x10000)
                ok = false, cp = unknown < 0x10000 ? unknown : '?';
            out->push_back(static_cast<char>(cp >> 8)), out->push_back(static_cast<char>(cp & 0xFF));
            continue;
        case 1023:
        case 2001:
            for (int s = 24; s >= 0; s -= 8)
                out->push_back(static_cast<char>((cp >> s) & 0xFF));
            continue;
        default:
            break;
        }
        if (!put_byte(cp)) {
            ok = false;
            if (!put_byte(unknown))
                put_byte('?');
        }
    }
    return ok;
}

// ---------------------------------------------------------------- calendar

int64_t day_number(int y, int m, int d)
{
    // Days from 1970-01-01 (Hinnant's civil algorithm), shifted so that
    // 0001-01-01 is day 1.
    int64_t yy = y - (m <= 2);
    int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    int64_t yoe = yy - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 719163;
}

void civil_date(int64_t day, int *y, int *m, int *d)
{
    int64_t z = day - 719163 + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t yy = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yy + (*m <= 2));
}

bool valid_date(int y, int m, int d)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string date_text(int64_t day)
{
    int y, m, d;
    civil_date(day, &y, &m, &d);
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
    return b;
}

std::string time_text(int64_t hundredths, int digits)
{
    int64_t secs = hundredths / 100, frac = hundredths % 100;
    char b[48];
    std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld", static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    std::string s = b;
    if (digits > 0) {
        char f[8];
        std::snprintf(f, sizeof f, "%02lld", static_cast<long long>(frac));
        std::string fs = f;
        fs.resize(static_cast<size_t>(digits), '0');
        s += "." + fs;
    }
    return s;
}

// ---------------------------------------------------------------- stored values

namespace {

const int64_t kPow10[] = {1LL,
                          10LL,
                          100LL,
                          1000LL,
                          10000LL,
                          100000LL,
                          1000000LL,
                          10000000LL,
                          100000000LL,
                          1000000000LL,
                          10000000000LL,
                          100000000000LL,
                          1000000000000LL,
                          10000000000000LL,
                          100000000000000LL,
                          1000000000000000LL,
                          10000000000000000LL,
                          100000000000000000LL,
                          1000000000000000000LL};

std::string trim_blanks(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool is_integer_kind(QvKind k)
{
    return k == kInteger || k == kSmallint || k == kTinyint || k == kBigint;
}
bool is_char_kind(QvKind k)
{
    return k == kChar || k == kVarchar;
}

} // namespace

std::string mantissa_text(int64_t m, int scale)
{
    bool neg = m < 0;
    uint64_t u = neg ? 0 - static_cast<uint64_t>(m) : static_cast<uint64_t>(m);
    std::string digits = std::to_string(u);
    if (scale > 0) {
        if (digits.size() <= static_cast<size_t>(scale))
            digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<size_t>(scale), ".");
    }
    return (neg ? "-" : "") + digits;
}

namespace {

const char *kind_name(const QvType &t)
{
    switch (t.kind) {
    case kChar:
        return "CHAR";
    case kVarchar:
        return "VARCHAR";
    case kBinary:
        return "BINARY";
    case kVarbinary:
        return "VARBINARY";
    case kNumeric:
        return "NUMERIC";
    case kDecimal:
        return "DECIMAL";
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
    case kTimeTz:
        return "TIME";
    case kTimestamp:
    case kTimestampTz:
        return "TIMESTAMP";
    case kInterval:
        return "INTERVAL";
    }
    return "?";
}

bool refuse(std::string *why, const std::string &text)
{
    if (why)
        *why = text;
    return false;
}

// Decimal text: sign, digits, a point and digits, an exponent; the value as
// mantissa and scale (digits beyond 18 significant ones are cut).
bool parse_decimal_text(const std::string &text, int64_t *mantissa, int *scale)
{
    const char *s = text.c_str();
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    __int128 v = 0;
    int sc = 0, digits = 0;
    bool point = false, any = false;
    for (; *s; ++s) {
        if (*s >= '0' && *s <= '9') {
            any = true;
            if (v > (__int128(1) << 100))
                return false;
            v = v * 10 + (*s - '0');
            ++digits;
            if (point)
                ++sc;
        } else if (*s == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any)
        return false;
    if (*s == 'e' || *s == 'E') {
        char *end = nullptr;
        long e = std::strtol(s + 1, &end, 10);
        if (end == s + 1 || *end)
            return false;
        sc -= static_cast<int>(e);
        s = end;
    }
    if (*s)
        return false;
    while (sc < 0)
        v *= 10, ++sc;
    while (sc > 18 && v % 10 == 0)
        v /= 10, --sc;
    while (sc > 18)
        v /= 10, --sc;
    if (v > INT64_MAX)
        return false;
    *mantissa = static_cast<int64_t>(neg ? -v : v);
    *scale = sc;
    (void)digits;
    return true;
}

bool parse_int_text(const std::string &text, int64_t *out)
{
    const char *s = text.c_str();
    if (!*s)
        return false;
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    if (!*s)
        return false;
    __int128 v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9')
            return false;
        v = v * 10 + (*s - '0');
        if (v > (__int128(1) << 64))
            return false;
    }
    if (neg)
        v = -v;
    if (v > INT64_MAX || v < INT64_MIN)
        return false;
    *out = static_cast<int64_t>(v);
    return true;
}

// Numbers separated by the interval punctuation, sign first.
bool parse_interval_numbers(const std::string &text, bool *neg, std::vector<double> *parts)
{
    std::string s = trim_blanks(text);
    *neg = false;
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        *neg = s[i++] == '-';
    parts->clear();
    while (i < s.size()) {
        size_t j = i;
        while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.'))
            ++j;
        if (j == i)
            return false;
        parts->push_back(std::atof(s.substr(i, j - i).c_str()));
        if (j < s.size()) {
            if (s[j] != '-' && s[j] != ' ' && s[j] != ':')
                return false;
            ++j;
        }
        i = j;
    }
    return !parts->empty();
}

int mask_fields(int mask)
{
    int n = 0;
    for (int b = 32; b; b >>= 1)
        if (mask & b)
            ++n;
    return n;
}

bool parse_iso_date(const std::string &text, int *y, int *m, int *d)
{
    char sep1 = 0, sep2 = 0;
    int n = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c%d%n", y, &sep1, m, &sep2, d, &n) != 5)
        return false;
    if ((sep1 != '-' && sep1 != '/') || sep2 != sep1)
        return false;
    return text.find_first_not_of(' ', static_cast<size_t>(n)) == std::string::npos;
}

// HH:MM:SS[.fff] as hundredths (rounded); the rest of the text must be
// blank or a time zone.
bool parse_iso_time(const std::string &text, int64_t *hundredths, size_t *used)
{
    int h = 0, mi = 0, s = 0, n = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d%n", &h, &mi, &s, &n) != 3)
        return false;
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    double frac = 0;
    size_t k = static_cast<size_t>(n);
    if (k < text.size() && text[k] == '.') {
        size_t e = k + 1;
        while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e])))
            ++e;
        frac = std::atof(("0" + text.substr(k, e - k)).c_str());
        k = e;
    }
    *hundredths = (h * 3600LL + mi * 60LL + s) * 100 + std::llround(frac * 100);
    if (*hundredths >= 8640000)
        *hundredths = 8639999;
    if (used)
        *used = k;
    return true;
}

bool time_zone_rest(const std::string &rest)
{
    std::string r = trim_blanks(rest);
    if (r.empty() || r == "Z")
        return true;
    int zh = 0, zm = 0;
    char sign = 0;
    return std::sscanf(r.c_str(), "%c%d:%d", &sign, &zh, &zm) >= 2 && (sign == '+' || sign == '-');
}

} // namespace

bool store_integer(int64_t v, const QvType &t, Cell *out, std::string *why)
{
    switch (t.kind) {
    case kInteger:
        if (v < INT32_MIN || v > INT32_MAX)
            break;
        *out = Cell::integer(v);
        return true;
    case kSmallint:
        if (v < -32768 || v > 32767)
            break;
        *out = Cell::integer(v);
        return true;
    case kTinyint:
        if (v < -128 || v > 127)
            break;
        *out = Cell::integer(v);
        return true;
    case kBigint:
        *out = Cell::integer(v);
        return true;
    case kNumeric:
    case kDecimal:
        return store_decimal(v, 0, t, out, why);
    case kFloat:
    case kDouble:
    case kReal:
        return store_double(static_cast<double>(v), t, out, why);
    case kChar:
    case kVarchar:
        return store_text(std::to_string(v), t, false, out, why);
    default:
        return refuse(why, std::string("a number cannot go into a ") + kind_name(t) + " column");
    }
    return refuse(why, "value " + std::to_string(v) + " is out of range for " + kind_name(t));
}

bool store_decimal(int64_t mantissa, int scale, const QvType &t, Cell *out, std::string *why)
{
    if (is_integer_kind(t.kind)) {
        int64_t v = scale > 0 && scale <= 18 ? mantissa / kPow10[scale] : mantissa;
        return store_integer(v, t, out, why);
    }
    if (t.kind == kFloat || t.kind == kDouble || t.kind == kReal)
        return store_double(static_cast<double>(mantissa) / std::pow(10.0, scale), t, out, why);
    if (is_char_kind(t.kind))
        return store_text(mantissa_text(mantissa, scale), t, false, out, why);
    if (t.kind != kNumeric && t.kind != kDecimal)
        return refuse(why, std::string("a number cannot go into a ") + kind_name(t) + " column");
    __int128 m = mantissa;
    int s = scale;
    while (s > t.scale)
        m /= 10, --s;
    while (s < t.scale) {
        m *= 10, ++s;
        if (m > (__int128(1) << 100) || m < -(__int128(1) << 100))
            break;
    }
    int precision = t.length > 0 ? std::min(t.length, 18) : 18;
    __int128 limit = kPow10[precision];
    if (m >= limit || m <= -limit)
        return refuse(why, "value " + mantissa_text(mantissa, scale) + " does not fit " + qvtype_text(t));
    const std::string text = mantissa_text(static_cast<int64_t>(m), t.scale);
    *out = m > -kExactDecimal && m < kExactDecimal ? Cell::text(text) : Cell::blob(text);
    return true;
}

bool store_double(double v, const QvType &t, Cell *out, std::string *why)
{
    if (!std::isfinite(v))
        return refuse(why, "the value is not a finite number");
    if (is_integer_kind(t.kind)) {
        double w = std::trunc(v);
        if (w < -9.2e18 || w > 9.2e18)
            return refuse(why, "value out of range for " + std::string(kind_name(t)));
        return store_integer(static_cast<int64_t>(w), t, out, why);
    }
    if (t.kind == kNumeric || t.kind == kDecimal) {
        char b[64];
        std::snprintf(b, sizeof b, "%.*f", t.scale, v);
        int64_t m = 0;
        int s = 0;
        if (!parse_decimal_text(b, &m, &s))
            return refuse(why, "value out of range for " + qvtype_text(t));
        return store_decimal(m, s, t, out, why);
    }
    if (t.kind == kReal && std::fabs(v) > 3.4028234663852886e38)
        return refuse(why, "value out of range for REAL");
    if (t.kind == kFloat || t.kind == kDouble || t.kind == kReal) {
        *out = Cell::real(t.kind == kReal ? static_cast<double>(static_cast<float>(v)) : v);
        return true;
    }
    if (is_char_kind(t.kind)) {
        char b[64];
        std::snprintf(b, sizeof b, "%.15g", v);
        return store_text(b, t, false, out, why);
    }
    return refuse(why, std::string("a number cannot go into a ") + kind_name(t) + " column");
}

bool store_text(const std::string &utf8, const QvType &t, bool truncate, Cell *out, std::string *why)
{
    if (!is_char_kind(t.kind)) {
        if (t.kind == kBinary || t.kind == kVarbinary)
            return store_blob(utf8, t, out, why);
        return store_from_text(utf8, t, out, why);
    }
    if (!utf8_valid(utf8))
        return refuse(why, "the text is not valid in its character set");
    std::string v = utf8;
    if (t.kind == kChar)
        while (!v.empty() && v.back() == ' ')
            v.pop_back();
    size_t chars = utf8_length(v);
    if (t.length > 0 && chars > static_cast<size_t>(t.length)) {
        if (!truncate)
            return refuse(why, "value of " + std::to_string(chars) + " characters is too long for " + qvtype_text(t));
        size_t keep = 0, seen = 0;
        while (keep < v.size() && seen < static_cast<size_t>(t.length)) {
            ++keep;
            while (keep < v.size() && (static_cast<unsigned char>(v[keep]) & 0xC0) == 0x80)
                ++keep;
            ++seen;
        }
        v.resize(keep);
    }
    *out = Cell::text(v);
    return true;
}

bool store_blob(const std::string &bytes, const QvType &t, Cell *out, std::string *why)
{
    if (t.kind != kBinary && t.kind != kVarbinary) {
        if (is_char_kind(t.kind))
            return store_text(bytes, t, false, out, why);
        return refuse(why, std::string("binary data cannot go into a ") + kind_name(t) + " column");
    }
    if (t.length > 0 && bytes.size() > static_cast<size_t>(t.length))
        return refuse(why, "value of " + std::to_string(bytes.size()) + " bytes is too long for " + qvtype_text(t));
    *out = Cell::blob(bytes);
    return true;
}

bool store_date(int64_t day, const QvType &t, Cell *out, std::string *why)
{
    if (day < 1 || day > day_number(9999, 12, 31))
        return refuse(why, "day number " + std::to_string(day) + " is not a date");
    switch (t.kind) {
    case kDate:
        *out = Cell::text(date_text(day));
        return true;
    case kTimestamp:
    case kTimestampTz:
        return store_timestamp(day, 0, t, out, why);
    case kChar:
    case kVarchar:
        return store_text(date_text(day), t, false, out, why);
    default:
        return refuse(why, std::string("a date cannot go into a ") + kind_name(t) + " column");
    }
}

bool store_time(int64_t hundredths, const QvType &t, Cell *out, std::string *why)
{
    if (hundredths < 0 || hundredths >= 8640000)
        return refuse(why, "the value is not a time of day");
    switch (t.kind) {
    case kTime:
    case kTimeTz:
        *out = Cell::text(time_text(hundredths, t.scale));
        return true;
    case kChar:
    case kVarchar:
        return store_text(time_text(hundredths, 2), t, false, out, why);
    default:
        return refuse(why, std::string("a time cannot go into a ") + kind_name(t) + " column");
    }
}

bool store_timestamp(int64_t day, int64_t hundredths, const QvType &t, Cell *out, std::string *why)
{
    if (day < 1 || day > day_number(9999, 12, 31))
        return refuse(why, "the value is not a timestamp");
    if (hundredths < 0 || hundredths >= 8640000)
        return refuse(why, "the value is not a timestamp");
    switch (t.kind) {
    case kTimestamp:
    case kTimestampTz:
        *out = Cell::text(date_text(day) + " " + time_text(hundredths, t.scale));
        return true;
    case kDate:
        *out = Cell::text(date_text(day));
        return true;
    case kTime:
    case kTimeTz:
        return store_time(hundredths, t, out, why);
    case kChar:
    case kVarchar:
        return store_text(date_text(day) + " " + time_text(hundredths, 2), t, false, out, why);
    default:
        return refuse(why, std::string("a timestamp cannot go into a ") + kind_name(t) + " column");
    }
}

bool store_months(int64_t months, const QvType &t, Cell *out, std::string *why)
{
    if (t.kind != kInterval || !(t.mask & 48)) {
        if (is_char_kind(t.kind))
            return store_text(std::to_string(months), t, false, out, why);
        return refuse(why, "a year-month interval cannot go into a " + qvtype_text(t) + " column");
    }
    bool neg = months < 0;
    uint64_t m = neg ? 0 - static_cast<uint64_t>(months) : static_cast<uint64_t>(months);
    std::string s = neg ? "-" : "";
    if ((t.mask & 32) && (t.mask & 16))
        s += std::to_string(m / 12) + (m % 12 < 10 ? "-0" : "-") + std::to_string(m % 12);
    else if (t.mask & 32)
        s += std::to_string(m / 12);
    else
        s += std::to_string(m);
    *out = Cell::text(s);
    return true;
}

bool store_days(double days, const QvType &t, Cell *out, std::string *why)
{
    if (t.kind != kInterval || (t.mask & 48) || !std::isfinite(days)) {
        if (is_char_kind(t.kind) && std::isfinite(days))
            return store_double(days, t, out, why);
        return refuse(why, "a day-time interval cannot go into a " + qvtype_text(t) + " column");
    }
    bool neg = days < 0;
    int digits = (t.mask & 1) ? std::min(t.scale, 6) : 0;
    // The value in units of the trailing field's precision.
    double unit = (t.mask & 1)   ? 1.0 / 86400 / std::pow(10.0, digits)
                  : (t.mask & 2) ? 1.0 / 1440
                  : (t.mask & 4) ? 1.0 / 24
                                 : 1.0;
    long double units = std::llround(std::fabs(days) / unit);
    int64_t frac_scale = static_cast<int64_t>(std::llround(std::pow(10.0, digits)));
    int64_t total_sec = 0, frac = 0;
    if (t.mask & 1) {
        total_sec = static_cast<int64_t>(units / frac_scale);
        frac = static_cast<int64_t>(units) % frac_scale;
    } else if (t.mask & 2) {
        total_sec = static_cast<int64_t>(units) * 60;
    } else if (t.mask & 4) {
        total_sec = static_cast<int64_t>(units) * 3600;
    } else {
        total_sec = static_cast<int64_t>(units) * 86400;
    }
    // Split from the leading field, which takes the whole of its unit.
    static const int bits[] = {8, 4, 2, 1};
    static const int64_t secs_of[] = {86400, 3600, 60, 1};
    static const char *seps[] = {"", " ", ":", ":"};
    std::string s = neg ? "-" : "";
    bool first = true;
    int64_t rest = total_sec;
    for (int k = 0; k < 4; ++k) {
        if (!(t.mask & bits[k]))
            continue;
        int64_t v = rest / secs_of[k];
        rest -= v * secs_of[k];
        char b[32];
        if (first)
            std::snprintf(b, sizeof b, "%lld", static_cast<long long>(v));
        else
            std::snprintf(b, sizeof b, "%s%02lld", seps[k], static_cast<long long>(v));
        s += b;
        first = false;
    }
    if (digits > 0) {
        std::string f = std::to_string(frac);
        s += "." +
             std::string(static_cast<size_t>(digits) > f.size() ? static_cast<size_t>(digits) - f.size() : 0, '0') + f;
    }
    *out = Cell::text(s);
    return true;
}

bool store_from_text(const std::string &raw, const QvType &t, Cell *out, std::string *why)
{
    std::string text = trim_blanks(raw);
    switch (t.kind) {
    case kChar:
    case kVarchar:
        return store_text(raw, t, false, out, why);
    case kBinary:
    case kVarbinary: {
        if (text.size() % 2)
            return refuse(why, "'" + text + "' is not hexadecimal");
        std::string bytes;
        for (size_t i = 0; i < text.size(); i += 2) {
            char *end = nullptr;
            std::string pair = text.substr(i, 2);
            long v = std::strtol(pair.c_str(), &end, 16);
            if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || *end)
                return refuse(why, "'" + text + "' is not hexadecimal");
            bytes.push_back(static_cast<char>(v));
        }
        return store_blob(bytes, t, out, why);
    }
    case kInteger:
    case kSmallint:
    case kTinyint:
    case kBigint: {
        int64_t v = 0;
        if (!parse_int_text(text, &v))
            return refuse(why, "'" + text + "' is not an integer");
        return store_integer(v, t, out, why);
    }
    case kNumeric:
    case kDecimal: {
        int64_t m = 0;
        int s = 0;
        if (!parse_decimal_text(text, &m, &s))
            return refuse(why, "'" + text + "' is not a number");
        return store_decimal(m, s, t, out, why);
    }
    case kFloat:
    case kReal:
    case kDouble: {
        char *end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end)
            return refuse(why, "'" + text + "' is not a number");
        return store_double(v, t, out, why);
    }
    case kDate: {
        int y, m, d;
        if (!parse_iso_date(text, &y, &m, &d) || !valid_date(y, m, d))
            return refuse(why, "'" + text + "' is not a date");
        return store_date(day_number(y, m, d), t, out, why);
    }
    case kTime:
    case kTimeTz: {
        int64_t h = 0;
        size_t used = 0;
        if (!parse_iso_time(text, &h, &used) || !time_zone_rest(text.substr(used)))
            return refuse(why, "'" + text + "' is not a time");
        return store_time(h, t, out, why);
    }
    case kTimestamp:
    case kTimestampTz: {
        size_t sp = text.find_first_of(" T");
        int y, m, d;
        int64_t h = 0;
        size_t used = 0;
        if (sp == std::string::npos || !parse_iso_date(text.substr(0, sp), &y, &m, &d) || !valid_date(y, m, d) ||
            !parse_iso_time(text.substr(sp + 1), &h, &used) || !time_zone_rest(text.substr(sp + 1 + used)))
            return refuse(why, "'" + text + "' is not a timestamp");
        return store_timestamp(day_number(y, m, d), h, t, out, why);
    }
    case kInterval: {
        bool neg = false;
        std::vector<double> parts;
        if (!parse_interval_numbers(text, &neg, &parts) || static_cast<int>(parts.size()) > mask_fields(t.mask))
            return refuse(why, "'" + text + "' is not an " + qvtype_text(t));
        if (t.mask & 48) {
            double months = (t.mask & 32) ? parts[0] * 12 + (parts.size() > 1 ? parts[1] : 0) : parts[0];
            return store_months(static_cast<int64_t>(neg ? -months : months), t, out, why);
        }
        static const int bits[] = {8, 4, 2, 1};
        static const double per_day[] = {1, 24, 1440, 86400};
        double days = 0;
        size_t k = 0;
        for (int b = 0; b < 4 && k < parts.size(); ++b)
            if (t.mask & bits[b])
                days += parts[k++] / per_day[b];
        return store_days(neg ? -days : days, t, out, why);
    }
    }
    return refuse(why, "unsupported column type");
}

// ---------------------------------------------------------------- reading stored values

std::string read_text(sqlite3_stmt *st, int col)
{
    const unsigned char *p = sqlite3_column_text(st, col);
    return std::string(p ? reinterpret_cast<const char *>(p) : "", static_cast<size_t>(sqlite3_column_bytes(st, col)));
}

std::string read_blob(sqlite3_stmt *st, int col)
{
    const void *p = sqlite3_column_blob(st, col);
    return std::string(p ? static_cast<const char *>(p) : "", static_cast<size_t>(sqlite3_column_bytes(st, col)));
}

int64_t read_mantissa(sqlite3_stmt *st, int col, int scale)
{
    int type = sqlite3_column_type(st, col);
    if (type == SQLITE_INTEGER) {
        __int128 v = sqlite3_column_int64(st, col);
        for (int i = 0; i < scale; ++i)
            v *= 10;
        if (v > INT64_MAX)
            return INT64_MAX;
        if (v < INT64_MIN)
            return INT64_MIN;
        return static_cast<int64_t>(v);
    }
    std::string text = trim_blanks(read_text(st, col));
    int64_t m = 0;
    int s = 0;
    if (!parse_decimal_text(text, &m, &s))
        return 0;
    __int128 v = m;
    while (s > scale)
        v /= 10, --s;
    while (s < scale)
        v *= 10, ++s;
    if (v > INT64_MAX)
        return INT64_MAX;
    if (v < INT64_MIN)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

bool read_date(sqlite3_stmt *st, int col, int64_t *day)
{
    std::string text = trim_blanks(read_text(st, col));
    int y, m, d;
    if (text.size() > 10 && (text[10] == ' ' || text[10] == 'T'))
        text.resize(10);
    if (!parse_iso_date(text, &y, &m, &d) || !valid_date(y, m, d))
        return false;
    *day = day_number(y, m, d);
    return true;
}

bool read_time(sqlite3_stmt *st, int col, int64_t *hundredths)
{
    std::string text = trim_blanks(read_text(st, col));
    return parse_iso_time(text, hundredths, nullptr);
}

bool read_timestamp(sqlite3_stmt *st, int col, int64_t *day, int64_t *hundredths)
{
    std::string text = trim_blanks(read_text(st, col));
    size_t sp = text.find_first_of(" T");
    int y, m, d;
    if (!parse_iso_date(sp == std::string::npos ? text : text.substr(0, sp), &y, &m, &d) || !valid_date(y, m, d))
        return false;
    *day = day_number(y, m, d);
    *hundredths = 0;
    return sp == std::string::npos || parse_iso_time(text.substr(sp + 1), hundredths, nullptr);
}

bool read_interval(sqlite3_stmt *st, int col, const QvType &t, int64_t *months, double *days)
{
    Cell c;
    if (!store_from_text(read_text(st, col), t, &c, nullptr))
        return false;
    bool neg = false;
    std::vector<double> parts;
    if (!parse_interval_numbers(c.s, &neg, &parts))
        return false;
    if (t.mask & 48) {
        double m = (t.mask & 32) ? parts[0] * 12 + (parts.size() > 1 ? parts[1] : 0) : parts[0];
        *months = static_cast<int64_t>(neg ? -m : m);
        return true;
    }
    static const int bits[] = {8, 4, 2, 1};
    static const double per_day[] = {1, 24, 1440, 86400};
    double d = 0;
    size_t k = 0;
    for (int b = 0; b < 4 && k < parts.size(); ++b)
        if (t.mask & bits[b])
            d += parts[k++] / per_day[b];
    *days = neg ? -d : d;
    return true;
}

// ---------------------------------------------------------------- NRB words

uint32_t get_le32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void put_le32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t nrb_checksum(const uint8_t *p, size_t n)
{
    uint32_t x = 0;
    size_t full = n - n % 4;
    for (size_t i = 0; i < full; i += 4)
        x ^= get_le32(p + i);
    for (size_t i = full; i < n; ++i)
        x ^= uint32_t(p[i]) << (8 * (i - full));
    return x;
}

// ---------------------------------------------------------------- dates in formats

namespace {

enum DtKind { kDtDate, kDtTime, kDtTimestamp };

struct DtParts {
    int y = 1, m = 1, d = 1, hh = 0, mi = 0, ss = 0;
    double frac = 0;
};

// A number at input[*i] of n positions, the first of which may be a
// blank; or of one or two digits when loose. *i moves past it.
bool dt_number(const std::string &input, size_t *i, size_t positions, bool loose, int *v)
{
    auto digit = [&](size_t at) { return at < input.size() && std::isdigit(static_cast<unsigned char>(input[at])); };
    if (loose) {
        if (!digit(*i))
            return false;
        *v = input[(*i)++] - '0';
        if (digit(*i))
            *v = *v * 10 + (input[(*i)++] - '0');
        return true;
    }
    if (*i + positions > input.size())
        return false;
    int r = 0;
    for (size_t k = 0; k < positions; ++k) {
        char c = input[*i + k];
        if (c == ' ' && k + 1 < positions && r == 0)
            continue;
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        r = r * 10 + (c - '0');
    }
    *i += positions;
    *v = r;
    return true;
}

// The month whose three-letter English name, in any case, stands at
// input[at]; 0 when none does.
int dt_month_named(const std::string &input, size_t at)
{
    static const char *months = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
    if (at + 3 > input.size())
        return 0;
    std::string w;
    for (size_t k = 0; k < 3; ++k)
        w.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(input[at + k]))));
    const char *found = std::strstr(months, w.c_str());
    if (!found || (found - months) % 3)
        return 0;
    return static_cast<int>((found - months) / 3) + 1;
}

// A two-digit year: in the hundred years from minyear on, or, without
// one, 2000 to 2029 and 1930 to 1999.
int dt_century(int yy, int minyear)
{
    if (minyear < 0)
        return yy <= 29 ? 2000 + yy : 1900 + yy;
    int y = minyear - minyear % 100 + yy;
    return y < minyear ? y + 100 : y;
}

// What the fields read come to once the whole text is read: the hour of
// an AM or PM mark, and the month and day of a day of the year (doy, 0
// when none was read). False when they do not make a date and time.
bool dt_settle(DtParts *p, bool am, bool pm, int doy)
{
    if (am || pm) {
        if (p->hh > 12)
            return false;
        if (am && p->hh == 12)
            p->hh = 0;
        if (pm && p->hh < 12)
            p->hh += 12;
    }
    if (doy > 0) {
        bool leap = (p->y % 4 == 0 && p->y % 100 != 0) || p->y % 400 == 0;
        if (doy > (leap ? 366 : 365))
            return false;
        int y, m, d;
        civil_date(day_number(p->y, 1, 1) + doy - 1, &y, &m, &d);
        p->m = m, p->d = d;
    }
    return true;
}

// Reads one of the element language's formats; 0, -2 (the input does not
// match) or -1 (a bad format).
int dt_parse(const std::string &fmt, const std::string &input, DtKind kind, int minyear, DtParts *out)
{
    DtParts p;
    if (kind == kDtTime)
        p.y = p.m = p.d = 1;
    size_t f = 0, i = 0;
    bool am = false, pm = false, doy_set = false;
    int doy = 0;
    auto up = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    auto run = [&](char letter) {
        size_t n = 0;
        while (f + n < fmt.size() && up(fmt[f + n]) == letter)
            ++n;
        return n;
    };
    auto number = [&](size_t positions, bool loose, int *v) { return dt_number(input, &i, positions, loose, v); };
    while (f < fmt.size()) {
        char c = up(fmt[f]);
        if (fmt[f] == '!') {
            if (f + 1 >= fmt.size())
                return -1;
            if (i >= input.size() || input[i] != fmt[f + 1])
                return -2;
            ++i, f += 2;
            continue;
        }
        if (fmt[f] == '?') {
            if (i >= input.size())
                return -2;
            ++i, ++f;
            continue;
        }
        if (fmt[f] == '.' && f + 1 < fmt.size() && up(fmt[f + 1]) == 'T') {
            ++f;
            if (i < input.size() && input[i] == '.')
                ++i;
            else
                f += run('T');
            continue;
        }
        int v = 0;
        size_t n = 0;
        switch (c) {
        case 'D':
            if (kind == kDtTime)
                return -1;
            n = run('D');
            if (n >= 3) {
                if (!number(3, false, &v) || v < 1 || v > 366)
                    return -2;
                doy = v, doy_set = true;
                f += 3;
            } else {
                if (!number(2, n == 1, &v) || v > 31)
                    return -2;
                p.d = v;
                f += n;
            }
            continue;
        case 'H':
            if (kind == kDtDate)
                return -1;
            n = run('H');
            if (!number(2, n == 1, &v) || v > 23)
                return -2;
            p.hh = v;
            f += std::min<size_t>(n, 2);
            continue;
        case 'M':
            n = run('M');
            if (n >= 3 && kind != kDtTime) {
                p.m = dt_month_named(input, i);
                if (p.m == 0)
                    return -2;
                i += 3, f += 3;
                continue;
            }
            if (!number(2, n == 1, &v))
                return -2;
            if (kind == kDtTime) {
                if (v > 59)
                    return -2;
                p.mi = v;
            } else {
                if (v > 12)
                    return -2;
                p.m = v;
            }
            f += std::min<size_t>(n, 2);
            continue;
        case 'N':
            if (kind == kDtDate)
                return -1;
            n = run('N');
            if (!number(2, n == 1, &v) || v > 59)
                return -2;
            p.mi = v;
            f += std::min<size_t>(n, 2);
            continue;
        case 'S':
            if (kind == kDtDate)
                return -1;
            n = run('S');
            if (!number(2, n == 1, &v) || v > 59)
                return -2;
            p.ss = v;
            f += std::min<size_t>(n, 2);
            continue;
        case 'P':
            if (kind == kDtDate)
                return -1;
            if (run('P') < 2)
                return -1;
            if (i + 2 > input.size())
                return -2;
            if (up(input[i]) == 'A' && up(input[i + 1]) == 'M')
                am = true;
            else if (up(input[i]) == 'P' && up(input[i + 1]) == 'M')
                pm = true;
            else
                return -2;
            i += 2, f += 2;
            continue;
        case 'T': {
            if (kind == kDtDate)
                return -1;
            n = run('T');
            f += n;
            double scale = 0.1, fr = 0;
            size_t k = 0;
            while (k < n && i < input.size() && std::isdigit(static_cast<unsigned char>(input[i]))) {
                fr += (input[i++] - '0') * scale;
                scale /= 10;
                ++k;
            }
            p.frac = fr;
            continue;
        }
        case 'I': {
            n = run('I');
            if (kind == kDtDate || n > 6)
                return -1;
            std::string digits;
            size_t k = 0;
            while (k < n && i < input.size() && input[i] == ' ')
                ++i, ++k;
            while (k < n && i < input.size() && std::isdigit(static_cast<unsigned char>(input[i])))
                digits += input[i++], ++k;
            if (digits.empty())
                return -2;
            int packed = std::atoi(digits.c_str());
            p.hh = packed / 10000, p.mi = packed / 100 % 100, p.ss = packed % 100;
            f += n;
            continue;
        }
        case 'Y':
            if (kind == kDtTime)
                return -1;
            n = run('Y');
            if (n != 4 && n != 2)
                return -1;
            if (!number(n, false, &v))
                return -2;
            p.y = n == 4 ? v : dt_century(v, minyear);
            f += n;
            continue;
        default:
            if (i >= input.size() || input[i] != fmt[f])
                return -2;
            ++i, ++f;
            continue;
        }
    }
    while (i < input.size() && (input[i] == ' ' || input[i] == '\t'))
        ++i;
    if (i != input.size() || !dt_settle(&p, am, pm, doy_set ? doy : 0))
        return -2;
    *out = p;
    return 0;
}

std::string dt_format(const std::string &fmt, const DtParts &p, DtKind kind)
{
    std::string out;
    size_t f = 0;
    auto up = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    auto run = [&](char letter) {
        size_t n = 0;
        while (f + n < fmt.size() && up(fmt[f + n]) == letter)
            ++n;
        return n;
    };
    char b[32];
    while (f < fmt.size()) {
        char c = up(fmt[f]);
        size_t n = 0;
        if (fmt[f] == '!' && f + 1 < fmt.size()) {
            out += fmt[f + 1];
            f += 2;
            continue;
        }
        if (fmt[f] == '?') {
            out += ' ';
            ++f;
            continue;
        }
        switch (c) {
        case 'D':
            n = run('D');
            if (n >= 3) {
                std::snprintf(b, sizeof b, "%03d",
                              static_cast<int>(day_number(p.y, p.m, p.d) - day_number(p.y, 1, 1) + 1));
                f += 3;
            } else {
                std::snprintf(b, sizeof b, n == 1 ? "%d" : "%02d", p.d);
                f += n;
            }
            out += b;
            continue;
        case 'H':
            n = std::min<size_t>(run('H'), 2);
            std::snprintf(b, sizeof b, n == 1 ? "%d" : "%02d", p.hh);
            out += b, f += n;
            continue;
        case 'M':
            n = run('M');
            if (n >= 3 && kind != kDtTime) {
                static const char *months = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
                for (int k = 0; k < 3; ++k) {
                    char ch = months[(p.m - 1) * 3 + k];
                    out += fmt[f + static_cast<size_t>(k)] == 'm' ? static_cast<char>(std::tolower(ch)) : ch;
                }
                f += 3;
                continue;
            }
            n = std::min<size_t>(n, 2);
            std::snprintf(b, sizeof b, n == 1 ? "%d" : "%02d", kind == kDtTime ? p.mi : p.m);
            out += b, f += n;
            continue;
        case 'N':
            n = std::min<size_t>(run('N'), 2);
            std::snprintf(b, sizeof b, n == 1 ? "%d" : "%02d", p.mi);
            out += b, f += n;
            continue;
        case 'S':
            n = std::min<size_t>(run('S'), 2);
            std::snprintf(b, sizeof b, n == 1 ? "%d" : "%02d", p.ss);
            out += b, f += n;
            continue;
        case 'T': {
            n = run('T');
            int64_t micro = std::llround(p.frac * 1e6);
            int64_t v = micro * kPow10[std::min<size_t>(n, 18)] / 1000000;
            std::snprintf(b, sizeof b, "%0*lld", static_cast<int>(n), static_cast<long long>(v));
            out += b, f += n;
            continue;
        }
        case 'I':
            n = run('I');
            std::snprintf(b, sizeof b, "%0*d", static_cast<int>(n),
                          kind == kDtDate ? p.y * 10000 + p.m * 100 + p.d : p.hh * 10000 + p.mi * 100 + p.ss);
            out += b, f += n;
            continue;
        case 'Y':
            n = run('Y');
            if (n == 4)
                std::snprintf(b, sizeof b, "%04d", p.y);
            else if (n == 2 || n == 3)
                std::snprintf(b, sizeof b, n == 3 ? "%02dY" : "%02d", p.y % 100);
            else
                std::snprintf(b, sizeof b, "%s", std::string(n, 'Y').c_str());
            out += b, f += n;
            continue;
        default:
            out += fmt[f++];
            continue;
        }
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------- format parsing

bool Item::column() const
{
    if (skip)
        return false;
    switch (kind) {
    case kItemString:
    case kItemInt:
    case kItemDecimal:
    case kItemFloat:
    case kItemDate:
    case kItemTime:
    case kItemTimestamp:
    case kItemInterval:
    case kItemBinary:
    case kItemBinInt:
    case kItemBinDecimal:
    case kItemBinFloat:
    case kItemBinDate:
    case kItemBinTime:
    case kItemBinTimestamp:
    case kItemBinInterval:
    case kItemBinFixed:
    case kItemBinVarying:
        return true;
    default:
        return false;
    }
}

int FieldFormat::columns() const
{
    int n = 0;
    for (const Item &it : items)
        if (it.column())
            ++n;
    return n;
}

bool FieldFormat::global_flag(const char *a) const
{
    auto it = globals.find(a);
    return it != globals.end() && !it->second.empty() && it->second != "0";
}

namespace {

// name="value", name=number, ... up to the end of the text.
bool parse_attr_list(const std::string &s, size_t *pos, char end, std::map<std::string, std::string> *out,
                     std::string *error)
{
    size_t i = *pos;
    while (i < s.size() && s[i] != end) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',' || s[i] == '\n' || s[i] == '\r'))
            ++i;
        if (i >= s.size() || s[i] == end)
            break;
        size_t n = i;
        while (n < s.size() && (std::isalnum(static_cast<unsigned char>(s[n])) || s[n] == '_'))
            ++n;
        if (n == i) {
            *error = "attribute name expected at offset " + std::to_string(i);
            return false;
        }
        std::string name = s.substr(i, n - i);
        for (char &c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        i = n;
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i >= s.size() || s[i] != '=') {
            *error = "'=' expected after attribute " + name;
            return false;
        }
        ++i;
        while (i < s.size() && s[i] == ' ')
            ++i;
        std::string value;
        if (i < s.size() && s[i] == '"') {
            ++i;
            bool closed = false;
            while (i < s.size()) {
                char c = s[i++];
                if (c == '\\' && i < s.size()) {
                    value.push_back(s[i++]);
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value.push_back(c);
                }
            }
            if (!closed) {
                *error = "attribute " + name + " has no closing quote";
                return false;
            }
        } else {
            while (i < s.size() && s[i] != ',' && s[i] != end && s[i] != ' ')
                value.push_back(s[i++]);
        }
        (*out)[name] = value;
    }
    if (end && (i >= s.size() || s[i] != end)) {
        *error = std::string("attribute list without its closing '") + end + "'";
        return false;
    }
    *pos = end ? i + 1 : i;
    return true;
}

uint32_t set_escape(char c)
{
    switch (c) {
    case 'r':
        return '\r';
    case 'n':
        return '\n';
    case 't':
        return '\t';
    default:
        return static_cast<unsigned char>(c);
    }
}

int parse_number(const std::string &s, size_t *i)
{
    int v = 0;
    while (*i < s.size() && std::isdigit(static_cast<unsigned char>(s[*i])))
        v = v * 10 + (s[(*i)++] - '0');
    return v;
}

} // namespace

bool attributes_parse(const std::string &text, std::map<std::string, std::string> *out, std::string *error)
{
    size_t pos = 0;
    return parse_attr_list(text, &pos, 0, out, error);
}

namespace {

// What stands between a conversion's '%' and its letter besides the
// item's own flags and attributes.
struct ConversionHead {
    bool amp = false;
    bool have_width = false;
    int width = 0;
};

bool parse_conversion_head(const std::string &text, size_t *i, size_t start, Item *it, ConversionHead *h,
                           std::string *error)
{
    for (;;) {
        if (*i >= text.size()) {
            *error = "incomplete conversion at offset " + std::to_string(start);
            return false;
        }
        char k = text[*i];
        if (k == '&') {
            h->amp = true, ++*i;
        } else if (k == '-') {
            it->naive = true, ++*i;
        } else if (k == '*') {
            it->skip = true, ++*i;
        } else if (k == '<') {
            ++*i;
            it->size = parse_number(text, i);
        } else if (std::isdigit(static_cast<unsigned char>(k))) {
            h->width = parse_number(text, i);
            h->have_width = true;
        } else if (k == '{') {
            ++*i;
            if (!parse_attr_list(text, i, '}', &it->attrs, error))
                return false;
        } else {
            return true;
        }
    }
}

// %?"text": the quoted text, backslashes escaping what follows them.
bool parse_optional_text(const std::string &text, size_t *i, size_t start, Item *it, std::string *error)
{
    if (*i >= text.size() || text[*i] != '"') {
        *error = "%? needs a quoted text at offset " + std::to_string(start);
        return false;
    }
    ++*i;
    it->kind = kItemOptional;
    while (*i < text.size() && text[*i] != '"') {
        if (text[*i] == '\\' && *i + 1 < text.size())
            ++*i;
        it->text.push_back(text[(*i)++]);
    }
    if (*i >= text.size()) {
        *error = "%? text without its closing quote";
        return false;
    }
    ++*i;
    return true;
}

// %[^...]: a string that stops at any of the class's characters.
bool parse_excluding_class(const std::string &text, size_t *i, size_t start, const ConversionHead &h, Item *it,
                           std::string *error)
{
    it->kind = kItemString;
    bool negate = *i < text.size() && text[*i] == '^';
    if (negate)
        ++*i;
    bool first = true;
    std::vector<uint32_t> set;
    while (*i < text.size() && (text[*i] != ']' || first)) {
        first = false;
        if (text[*i] == '\\' && *i + 1 < text.size()) {
            set.push_back(set_escape(text[*i + 1]));
            *i += 2;
            continue;
        }
        uint32_t cp = utf8_next(text, i);
        set.push_back(cp);
    }
    if (*i >= text.size()) {
        *error = "character class without its closing ']' at offset " + std::to_string(start);
        return false;
    }
    ++*i;
    if (!negate) {
        *error = "only excluding character classes ([^...]) are supported, at offset " + std::to_string(start);
        return false;
    }
    it->stop = set;
    if (h.have_width)
        it->size = h.width;
    return true;
}

// A binary conversion (%&...), its size checked against its kind.
bool binary_conversion(char conv, size_t start, int width, Item *it, std::string *error)
{
    switch (conv) {
    case 'l':
        it->kind = kItemRecordLength;
        it->size = 4;
        it->rldelta = std::atoi(it->attr("rldelta").c_str());
        it->rlround = std::max(1, std::atoi(it->attr("rlround").c_str()));
        break;
    case 'N':
        it->kind = kItemNullFlags;
        it->size = width;
        break;
    case 'i':
        it->kind = kItemBinInt;
        it->size = width;
        break;
    case 'f':
        it->kind = kItemBinDecimal;
        it->size = width;
        break;
    case 'e':
        it->kind = kItemBinFloat;
        it->size = width;
        break;
    case 'D':
        it->kind = kItemBinDate;
        it->size = 4;
        break;
    case 'T':
        it->kind = kItemBinTime;
        it->size = 4;
        break;
    case 'S':
        it->kind = kItemBinTimestamp;
        it->size = 8;
        break;
    case 'I':
        it->kind = kItemBinInterval;
        it->size = width;
        break;
    case 'c':
        if (it->skip) {
            it->kind = kItemBinSkip;
            it->size = width;
            it->skip = false;
        } else {
            it->kind = kItemBinFixed;
            if (!it->size)
                it->size = width;
        }
        break;
    case 'V':
        it->kind = kItemBinVarying;
        break;
    default:
        *error = std::string("unknown binary conversion '") + conv + "' at offset " + std::to_string(start);
        return false;
    }
    if (it->has("charset"))
        it->charset = std::atoi(it->attr("charset").c_str());
    if (it->has("nrbversion"))
        it->nrb_version = std::atoi(it->attr("nrbversion").c_str());
    bool sized = it->kind == kItemBinInt ? (it->size == 1 || it->size == 2 || it->size == 4 || it->size == 8)
                 : it->kind == kItemBinDecimal || it->kind == kItemBinFloat || it->kind == kItemBinInterval
                     ? (it->size == 4 || it->size == 8)
                 : it->kind == kItemNullFlags ? (it->size > 0 && it->size % 4 == 0)
                                              : true;
    if (!sized) {
        *error = std::string("binary conversion '") + conv + "' at offset " + std::to_string(start) +
                 " has a bad size " + std::to_string(it->size);
        return false;
    }
    if (it->kind == kItemBinVarying && it->nrb_version != 1 && it->nrb_version != 2 && it->nrb_version != 3 &&
        it->nrb_version != 5) {
        *error = "unknown nrbversion " + std::to_string(it->nrb_version);
        return false;
    }
    return true;
}

// A text conversion: %s, %d, %c and the others.
bool text_conversion(char conv, size_t start, const ConversionHead &h, Item *it, std::string *error)
{
    switch (conv) {
    case 's':
        it->kind = kItemString;
        it->word = true;
        break;
    case 'd':
        it->kind = kItemInt;
        break;
    case 'f':
        it->kind = kItemDecimal;
        break;
    case 'e':
        it->kind = kItemFloat;
        break;
    case 'D':
        it->kind = kItemDate;
        break;
    case 'T':
        it->kind = kItemTime;
        break;
    case 'S':
        it->kind = kItemTimestamp;
        break;
    case 'I':
        it->kind = kItemInterval;
        break;
    case 'B':
        it->kind = kItemBinary;
        break;
    case 'c':
        if (it->skip && h.width == 0) {
            it->kind = kItemRest;
            it->skip = false;
        } else {
            it->kind = kItemString;
        }
        break;
    default:
        *error = std::string("unknown conversion '") + conv + "' at offset " + std::to_string(start);
        return false;
    }
    if (h.have_width)
        it->size = h.width;
    return true;
}

// One conversion, from the character after its '%'; %a adds its attributes
// to the format's instead of an item.
bool parse_conversion(const std::string &text, size_t *i, size_t start, FieldFormat *f, std::string *error)
{
    Item it;
    ConversionHead h;
    if (!parse_conversion_head(text, i, start, &it, &h, error))
        return false;
    char conv = text[(*i)++];
    if (conv == 'a') {
        for (auto &kv : it.attrs)
            f->globals[kv.first] = kv.second;
        return true;
    }
    bool ok;
    if (conv == '?') {
        ok = parse_optional_text(text, i, start, &it, error);
    } else if (conv == '[') {
        ok = parse_excluding_class(text, i, start, h, &it, error);
    } else if (h.amp) {
        f->binary = true;
        ok = binary_conversion(conv, start, h.width, &it, error);
    } else {
        ok = text_conversion(conv, start, h, &it, error);
    }
    if (!ok)
        return false;
    f->items.push_back(it);
    return true;
}

// A text format's last literal character, after a literal, ends the
// record rather than being read: "\r\n" as a pair.
void take_record_terminator(FieldFormat *f)
{
    f->terminator = static_cast<unsigned char>(f->items.back().text[0]);
    f->items.pop_back();
    if (f->terminator == '\n' && !f->items.empty() && f->items.back().kind == kItemLiteral &&
        f->items.back().text == "\r") {
        f->items.pop_back();
        f->crlf = true;
    }
}

} // namespace

bool format_parse(const std::string &text, const std::string &attributes, FieldFormat *out, std::string *error)
{
    FieldFormat f;
    if (!attributes.empty() && !attributes_parse(attributes, &f.globals, error))
        return false;
    size_t i = 0;
    bool last_is_conversion = false;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t') {
            if (f.items.empty() || f.items.back().kind != kItemBlank)
                f.items.push_back(Item{kItemBlank});
            ++i;
            last_is_conversion = false;
            continue;
        }
        if (c != '%') {
            Item lit{kItemLiteral};
            size_t k = i;
            utf8_next(text, &k);
            lit.text = text.substr(i, k - i);
            f.items.push_back(lit);
            i = k;
            last_is_conversion = false;
            continue;
        }
        size_t start = i++;
        if (i < text.size() && text[i] == '%') {
            Item lit{kItemLiteral};
            lit.text = "%";
            f.items.push_back(lit);
            ++i;
            last_is_conversion = false;
            continue;
        }
        if (!parse_conversion(text, &i, start, &f, error))
            return false;
        last_is_conversion = true;
    }
    if (!f.binary && !last_is_conversion && !f.items.empty() && f.items.back().kind == kItemLiteral &&
        f.items.back().text.size() == 1)
        take_record_terminator(&f);
    *out = std::move(f);
    return true;
}

// ---------------------------------------------------------------- NRB layouts

NrbColumn nrb_column_of(const QvType &t)
{
    NrbColumn c;
    c.charset = 0;
    switch (t.kind) {
    case kChar:
        c = {5, t.length, 1, t.charset};
        break;
    case kVarchar:
        c = {5, t.length, 0, t.charset};
        break;
    case kNumeric:
        c = {6, t.length, t.scale, 0};
        break;
    case kDecimal:
        c = {7, t.length, t.scale, 0};
        break;
    case kBigint:
        c = {7, 18, 0, 0};
        break;
    case kInteger:
        c = {8, 9, 1, 0};
        break;
    case kSmallint:
        c = {9, 4, 1, 0};
        break;
    case kTinyint:
        c = {9, 2, 1, 0};
        break;
    case kFloat:
        c = {10, 51, 11, 0};
        break;
    case kReal:
        c = {11, 23, 7, 0};
        break;
    case kDouble:
        c = {12, 51, 11, 0};
        break;
    case kDate:
        c = {13, 10, 0, 0};
        break;
    case kTime:
        c = {14, t.scale ? 9 + t.scale : 8, t.scale, 0};
        break;
    case kTimestamp:
        c = {15, t.scale ? 20 + t.scale : 19, t.scale, 0};
        break;
    case kTimeTz:
        c = {16, (t.scale ? 9 + t.scale : 8) + 6, t.scale, 0};
        break;
    case kTimestampTz:
        c = {17, (t.scale ? 20 + t.scale : 19) + 6, t.scale, 0};
        break;
    case kInterval:
        c = {18, (t.mask << 8) | (t.lead ? t.lead : 2), t.scale, 0};
        break;
    case kBinary:
        c = {19, t.length, 1, 0};
        break;
    case kVarbinary:
        c = {19, t.length, 0, 0};
        break;
    }
    return c;
}

int nrb_slot_size(const NrbColumn &c)
{
    switch (c.type) {
    case 5:
        return c.scale != 0 ? c.precision * charset_slot_width(c.charset) : 8;
    case 6:
    case 7:
        return c.precision <= 9 ? 4 : 8;
    case 8:
    case 11:
    case 13:
    case 14:
    case 16:
        return 4;
    case 9:
        return c.precision <= 3 ? 1 : c.precision <= 5 ? 2 : 4;
    case 10:
    case 12:
    case 15:
    case 17:
        return 8;
    case 18:
        return (c.precision & 0x3000) ? 4 : 8;
    case 19:
        return c.scale != 0 ? c.precision : 8;
    default:
        return 0;
    }
}

int nrb_alignment(const NrbColumn &c)
{
    if ((c.type == 5 || c.type == 19) && c.scale != 0)
        return 1;
    int size = nrb_slot_size(c);
    if (c.type == 9)
        return size == 1 ? 1 : size == 2 ? 2 : 4;
    return 4;
}

bool format_for_nrb(const std::vector<NrbColumn> &cols, int nrb_version, FieldFormat *out, std::string *error)
{
    FieldFormat f;
    f.binary = true;
    Item len{kItemRecordLength};
    len.size = 4, len.rldelta = 4, len.rlround = 4;
    f.items.push_back(len);
    Item flags{kItemNullFlags};
    flags.size = static_cast<int>(std::max<size_t>(1, (cols.size() + 31) / 32) * 4);
    f.items.push_back(flags);
    int offset = 4 + flags.size;
    for (size_t k = 0; k < cols.size(); ++k) {
        const NrbColumn &c = cols[k];
        int size = nrb_slot_size(c);
        if (size == 0 || (c.type == 9 && c.precision > 9)) {
            *error = "column " + std::to_string(k + 1) + " has NRB type " + std::to_string(c.type) +
                     " with precision " + std::to_string(c.precision) + ", which no record layout has";
            return false;
        }
        int align = nrb_alignment(c);
        int rel = offset - 4;
        if (rel % align) {
            Item pad{kItemBinSkip};
            pad.size = align - rel % align;
            f.items.push_back(pad);
            offset += pad.size;
        }
        Item it;
        it.size = size;
        switch (c.type) {
        case 5:
        case 19:
            it.kind = c.scale != 0 ? kItemBinFixed : kItemBinVarying;
            it.charset = c.type == 19 ? -1 : c.charset;
            if (it.kind == kItemBinVarying)
                it.size = c.precision;
            it.nrb_version = nrb_version;
            break;
        case 6:
        case 7:
            it.kind = kItemBinDecimal;
            it.scale = c.scale;
            break;
        case 8:
        case 9:
            it.kind = kItemBinInt;
            break;
        case 10:
        case 11:
        case 12:
            it.kind = kItemBinFloat;
            break;
        case 13:
            it.kind = kItemBinDate;
            break;
        case 14:
        case 16:
            it.kind = kItemBinTime;
            break;
        case 15:
        case 17:
            it.kind = kItemBinTimestamp;
            break;
        case 18:
            it.kind = kItemBinInterval;
            break;
        }
        f.items.push_back(it);
        offset += size;
    }
    *out = std::move(f);
    return true;
}

// ---------------------------------------------------------------- reading text records

namespace {

struct Reader {
    const FieldFormat &f;
    const std::vector<Target> &targets;
    const TextOptions &opt;
    std::vector<uint32_t> cp;
    size_t pos = 0;
    int field = 0;
    FieldError *err;

    std::string attr(const Item &it, const char *name) const
    {
        if (it.has(name))
            return it.attr(name);
        return f.global(name);
    }
    bool flag(const Item &it, const char *name) const
    {
        std::string v = attr(it, name);
        return !v.empty() && v != "0";
    }
    bool fail(int column, size_t at, const char *code, const std::string &msg)
    {
        err->column = column;
        err->field = field;
        err->char_offset = static_cast<int>(at);
        err->code = code;
        err->message = msg;
        return false;
    }
    std::string slice(size_t a, size_t b) const
    {
        std::string s;
        for (size_t k = a; k < b; ++k)
            utf8_append(s, cp[k]);
        return s;
    }
};

uint32_t first_cp(const std::string &s)
{
    size_t k = 0;
    return s.empty() ? 0 : utf8_next(s, &k);
}

// The format's record-wide choices for a text record.
struct TextRules {
    bool no_nulls;
    std::string nullvalue;
    bool has_nullvalue;
    bool pad_short;
    uint32_t quote;
    bool quotes_on;
};

TextRules text_rules(const FieldFormat &f, const TextOptions &opt)
{
    TextRules t;
    t.no_nulls = f.global_flag("notnull");
    t.nullvalue = f.global("nullvalue");
    t.has_nullvalue = f.globals.count("nullvalue") != 0;
    t.pad_short = f.globals.count("defaultval") != 0;
    t.quote =
        f.globals.count("quotechar") && !f.global("quotechar").empty() ? first_cp(f.global("quotechar")) : opt.quote;
    t.quotes_on = opt.quotes && !(f.globals.count("openquotes") && f.global("openquotes").empty());
    return t;
}

enum LayoutStep { kNotLayout, kLayoutMatched, kLayoutFailed };

// The items that read no field: blanks, literals, optional texts and the
// ignored rest. A record that ends early sets short_record when short
// records are padded.
LayoutStep match_layout_item(Reader &r, const Item &it, const TextRules &rules, int column, bool *short_record)
{
    const size_t n = r.cp.size();
    switch (it.kind) {
    case kItemBlank:
        while (r.pos < n && (r.cp[r.pos] == ' ' || r.cp[r.pos] == '\t'))
            ++r.pos;
        return kLayoutMatched;
    case kItemLiteral: {
        uint32_t want = first_cp(it.text);
        if (r.pos < n && r.cp[r.pos] == want) {
            ++r.pos;
            return kLayoutMatched;
        }
        if (r.pos >= n) {
            if (rules.pad_short) {
                *short_record = true;
                return kLayoutMatched;
            }
            r.fail(column + 1 <= static_cast<int>(r.targets.size()) ? column + 1 : column, r.pos, "IE0107",
                   "the record ends before all its fields");
            return kLayoutFailed;
        }
        r.fail(column > 0 ? column : 1, r.pos, "IE0108",
               "'" + it.text + "' expected, found '" + r.slice(r.pos, r.pos + 1) + "'");
        return kLayoutFailed;
    }
    case kItemOptional: {
        std::vector<uint32_t> want;
        utf8_decode(it.text, &want);
        if (r.pos + want.size() <= n && std::equal(want.begin(), want.end(), r.cp.begin() + static_cast<long>(r.pos)))
            r.pos += want.size();
        else if (r.pos >= n && rules.pad_short)
            *short_record = true;
        return kLayoutMatched;
    }
    case kItemRest:
        r.pos = n;
        return kLayoutMatched;
    default:
        return kNotLayout;
    }
}

// Where the field of item idx ends: its own character class, a
// multi-character terminator, the next literal of the format, or the
// record's end.
void field_stops(const FieldFormat &f, size_t idx, std::vector<uint32_t> *stop, std::vector<uint32_t> *term)
{
    const Item &it = f.items[idx];
    *stop = it.stop;
    if (it.has("term"))
        utf8_decode(it.attr("term"), term);
    if (it.word)
        *stop = {' ', '\t'};
    if (it.kind == kItemString)
        return;
    for (size_t k = idx + 1; k < f.items.size(); ++k) {
        const Item &nx = f.items[k];
        if (nx.kind == kItemBlank)
            continue;
        if (nx.kind == kItemLiteral || nx.kind == kItemOptional)
            stop->push_back(first_cp(nx.text));
        break;
    }
    // A number has no blanks: one ends it where blanks or the ignored
    // rest of the record follow in the format.
    bool number = it.kind == kItemInt || it.kind == kItemDecimal || it.kind == kItemFloat || it.kind == kItemBinary;
    if (number && idx + 1 < f.items.size() &&
        (f.items[idx + 1].kind == kItemBlank || f.items[idx + 1].kind == kItemRest)) {
        stop->push_back(' ');
        stop->push_back('\t');
    }
}

// The field's text from start: between quotes (doubled quotes inside), or
// up to where it stops. False when a quote is not closed.
bool read_field_text(Reader &r, const Item &it, const TextRules &rules, size_t idx, int column, std::string *value,
                     bool *quoted)
{
    const size_t n = r.cp.size();
    const size_t start = r.pos;
    const uint32_t quote = rules.quote;
    if (rules.quotes_on && !it.naive && quote && r.pos < n && r.cp[r.pos] == quote) {
        *quoted = true;
        ++r.pos;
        bool closed = false;
        while (r.pos < n) {
            if (r.cp[r.pos] == quote) {
                if (r.pos + 1 < n && r.cp[r.pos + 1] == quote) {
                    utf8_append(*value, quote);
                    r.pos += 2;
                    continue;
                }
                ++r.pos;
                closed = true;
                break;
            }
            utf8_append(*value, r.cp[r.pos++]);
        }
        if (!closed)
            return r.fail(column + 1, start, "IE0108", "the quoted field has no closing quote");
        // Blanks between the closing quote and the separator belong to nobody.
        while (r.pos < n && (r.cp[r.pos] == ' ' || r.cp[r.pos] == '\t'))
            ++r.pos;
        return true;
    }
    std::vector<uint32_t> stop, term;
    field_stops(r.f, idx, &stop, &term);
    size_t limit = it.size > 0 && it.kind != kItemBinFixed ? std::min(n, start + static_cast<size_t>(it.size)) : n;
    while (r.pos < limit) {
        uint32_t c = r.cp[r.pos];
        if (std::find(stop.begin(), stop.end(), c) != stop.end())
            break;
        if (!term.empty() && r.pos + term.size() <= n &&
            std::equal(term.begin(), term.end(), r.cp.begin() + static_cast<long>(r.pos)))
            break;
        ++r.pos;
    }
    *value = r.slice(start, r.pos);
    return true;
}

bool convert_int_field(const Reader &r, const std::string &trimmed, const Target &tg, Cell *cell, std::string *why)
{
    std::string t = trimmed;
    std::string sep = r.f.global("thousep");
    if (!sep.empty())
        for (size_t p; (p = t.find(sep)) != std::string::npos;)
            t.erase(p, sep.size());
    int64_t v = 0;
    return parse_int_text(t, &v) ? store_integer(v, tg.type, cell, why)
                                 : (*why = "'" + trimmed + "' is not an integer", false);
}

// A decimal or floating-point field, its currency symbol and thousands
// separators taken out and its decimal point read as '.'.
bool convert_number_field(const Reader &r, const Item &it, const std::string &trimmed, const Target &tg, Cell *cell,
                          std::string *why)
{
    std::string t = trimmed;
    for (const char *a : {"currency", "thousep"}) {
        std::string s = r.f.global(a);
        if (!s.empty())
            for (size_t p; (p = t.find(s)) != std::string::npos;)
                t.erase(p, s.size());
    }
    std::string dp = r.f.global("dp");
    if (!dp.empty() && dp != ".") {
        size_t p = t.find(dp);
        if (p != std::string::npos)
            t.replace(p, dp.size(), ".");
    }
    t = trim_blanks(t);
    if (it.kind == kItemDecimal && r.flag(it, "implieddp")) {
        int64_t v = 0;
        int scale = tg.type.kind == kNumeric || tg.type.kind == kDecimal ? tg.type.scale : 0;
        return parse_int_text(t, &v) ? store_decimal(v, scale, tg.type, cell, why)
                                     : (*why = "'" + trimmed + "' is not an integer", false);
    }
    if (it.kind == kItemDecimal) {
        int64_t m = 0;
        int s = 0;
        return parse_decimal_text(t, &m, &s) ? store_decimal(m, s, tg.type, cell, why)
                                             : (*why = "'" + trimmed + "' is not a number", false);
    }
    char *end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    return !t.empty() && !*end ? store_double(v, tg.type, cell, why)
                               : (*why = "'" + trimmed + "' is not a number", false);
}

// A date, time or timestamp field, in its format or, without one, in ISO
// form.
bool convert_datetime_field(const Reader &r, const Item &it, const std::string &trimmed, const Target &tg, Cell *cell,
                            std::string *why)
{
    const char *fmt_attr = it.kind == kItemDate   ? "dateformat"
                           : it.kind == kItemTime ? "timeformat"
                                                  : "timestampformat";
    std::string fmt = r.attr(it, fmt_attr);
    if (fmt.empty()) {
        // ISO forms; a character column takes the text once it reads as one.
        QvType want;
        want.kind = it.kind == kItemDate ? kDate : it.kind == kItemTime ? kTime : kTimestamp;
        want.scale = 6;
        Cell checked;
        bool ok = store_from_text(trimmed, want, &checked, why);
        if (ok)
            ok = is_char_kind(tg.type.kind) ? store_text(trimmed, tg.type, false, cell, why)
                                            : store_from_text(trimmed, tg.type, cell, why);
        return ok;
    }
    DtKind kind = it.kind == kItemDate ? kDtDate : it.kind == kItemTime ? kDtTime : kDtTimestamp;
    std::string my = r.attr(it, "minyear");
    DtParts p;
    int rc = dt_parse(fmt, trimmed, kind, my.empty() ? -1 : std::atoi(my.c_str()), &p);
    if (rc == -1) {
        *why = "format '" + fmt + "' is not a valid " +
               std::string(kind == kDtDate   ? "DATE"
                           : kind == kDtTime ? "TIME"
                                             : "TIMESTAMP") +
               " format";
        return false;
    }
    if (rc != 0) {
        *why = "value '" + trimmed + "' is not a valid " +
               std::string(kind == kDtDate   ? "date"
                           : kind == kDtTime ? "time"
                                             : "timestamp");
        return false;
    }
    if (kind != kDtTime && p.y == 0 && p.m == 0 && p.d == 0) {
        *cell = Cell::null();
        return true;
    }
    if (kind != kDtTime && !valid_date(p.y, p.m, p.d)) {
        *why = "value '" + trimmed + "' is not a valid date";
        return false;
    }
    int64_t h = (p.hh * 3600LL + p.mi * 60LL + p.ss) * 100 + std::llround(p.frac * 100);
    if (kind == kDtDate)
        return store_date(day_number(p.y, p.m, p.d), tg.type, cell, why);
    if (kind == kDtTime)
        return store_time(h, tg.type, cell, why);
    return store_timestamp(day_number(p.y, p.m, p.d), h, tg.type, cell, why);
}

// The field's text into its column's cell as its conversion reads it.
bool convert_text_field(const Reader &r, const Item &it, const std::string &value, const std::string &trimmed,
                        const Target &tg, Cell *cell, std::string *why)
{
    switch (it.kind) {
    case kItemString: {
        std::string v = r.flag(it, "trim") ? trimmed : value;
        return tg.type.kind == kChar || tg.type.kind == kVarchar
                   ? store_text(v, tg.type, r.flag(it, "truncate"), cell, why)
                   : store_from_text(v, tg.type, cell, why);
    }
    case kItemInt:
        return convert_int_field(r, trimmed, tg, cell, why);
    case kItemDecimal:
    case kItemFloat:
        return convert_number_field(r, it, trimmed, tg, cell, why);
    case kItemDate:
    case kItemTime:
    case kItemTimestamp:
        return convert_datetime_field(r, it, trimmed, tg, cell, why);
    case kItemInterval:
    case kItemBinary:
        return store_from_text(trimmed, tg.type, cell, why);
    default:
        *why = "unsupported conversion";
        return false;
    }
}

// Item idx's field read and, unless it is skipped, stored in the next
// column's cell.
bool read_text_field(Reader &r, size_t idx, const TextRules &rules, std::vector<Cell> *cells, int *column)
{
    const Item &it = r.f.items[idx];
    if (r.f.binary || it.kind >= kItemRecordLength)
        return r.fail(1, r.pos, "IE0108", "binary conversion in a text format");
    ++r.field;
    const size_t n = r.cp.size();
    if (it.word)
        while (r.pos < n && (r.cp[r.pos] == ' ' || r.cp[r.pos] == '\t'))
            ++r.pos;
    const size_t start = r.pos;
    bool quoted = false;
    std::string value;
    if (!read_field_text(r, it, rules, idx, *column, &value, &quoted))
        return false;
    if (it.skip || !it.column())
        return true;
    if (*column >= static_cast<int>(r.targets.size()))
        return r.fail(*column, start, "IE0108", "the format has more fields than the table has columns");
    const Target &tg = r.targets[static_cast<size_t>(*column)];
    Cell &cell = (*cells)[static_cast<size_t>(*column)];
    ++*column;
    std::string why;
    std::string trimmed = trim_blanks(value);
    // NULL: the null value text, a blank field where blanks mean NULL,
    // an empty field of a conversion.
    bool is_null = false;
    if (!quoted && !rules.no_nulls) {
        if (rules.has_nullvalue && (value == rules.nullvalue || trimmed == rules.nullvalue))
            is_null = true;
        else if (trimmed.empty() && (it.kind != kItemString || r.flag(it, "blanknull")))
            is_null = true;
    }
    if (is_null) {
        cell = Cell::null();
        return true;
    }
    if (!convert_text_field(r, it, value, trimmed, tg, &cell, &why))
        return r.fail(*column, start, "IE0101", why);
    return true;
}

} // namespace

bool format_read_text(const FieldFormat &f, const std::vector<Target> &targets, const std::string &record,
                      const TextOptions &opt, std::vector<Cell> *cells, FieldError *err)
{
    Reader r{f, targets, opt, {}, 0, 0, err};
    if (!utf8_decode(record, &r.cp)) {
        size_t k = 0;
        while (k < r.cp.size() && r.cp[k] != 0xFFFD)
            ++k;
        r.field = 1;
        return r.fail(1, k, "IE010C", "the record holds bytes that are not characters of its character set");
    }
    cells->assign(targets.size(), Cell::null());
    const size_t n = r.cp.size();
    const TextRules rules = text_rules(f, opt);
    int column = 0;
    bool short_record = false;
    for (size_t idx = 0; idx < f.items.size() && !short_record; ++idx) {
        LayoutStep step = match_layout_item(r, f.items[idx], rules, column, &short_record);
        if (step == kLayoutFailed)
            return false;
        if (step == kLayoutMatched)
            continue;
        if (!read_text_field(r, idx, rules, cells, &column))
            return false;
    }
    if (!short_record && r.pos < n)
        return r.fail(column > 0 ? column : 1, r.pos, "IE0108",
                      "data after the last field: '" + r.slice(r.pos, n) + "'");
    for (size_t k = 0; k < targets.size(); ++k)
        if (targets[k].not_null && (*cells)[k].kind == Cell::kNull && static_cast<int>(k) < column)
            return r.fail(static_cast<int>(k) + 1, 0, "IE0109", "column " + targets[k].name + " does not take NULL");
    return true;
}

// ---------------------------------------------------------------- reading binary records

size_t format_record_size(const FieldFormat &f, const uint8_t *p, size_t avail)
{
    if (f.items.empty() || f.items[0].kind != kItemRecordLength || avail < 4)
        return 0;
    const Item &it = f.items[0];
    uint64_t len = get_le32(p) + static_cast<uint64_t>(it.rldelta);
    uint64_t round = static_cast<uint64_t>(it.rlround);
    return static_cast<size_t>((len + round - 1) / round * round);
}

bool format_read_binary(const FieldFormat &f, const std::vector<Target> &targets, const uint8_t *rec, size_t n,
                        std::vector<Cell> *cells, FieldError *err)
{
    cells->assign(targets.size(), Cell::null());
    size_t off = 0;
    const uint8_t *flags = nullptr;
    size_t flag_bytes = 0;
    int column = 0;
    auto fail = [&](int col, size_t at, const char *code, const std::string &msg) {
        err->column = col;
        err->field = col;
        err->char_offset = static_cast<int>(at);
        err->code = code;
        err->message = msg;
        return false;
    };
    for (const Item &it : f.items) {
        size_t size = it.kind == kItemBinVarying ? 8 : static_cast<size_t>(it.size);
        if (off + size > n)
            return fail(column + 1, off, "IE0107",
                        "the record of " + std::to_string(n) + " bytes ends inside its fields");
        const uint8_t *p = rec + off;
        switch (it.kind) {
        case kItemRecordLength:
            off += 4;
            continue;
        case kItemNullFlags:
            flags = p, flag_bytes = size;
            off += size;
            continue;
        case kItemBinSkip:
            off += size;
            continue;
        default:
            break;
        }
        if (!it.column()) {
            off += size;
            continue;
        }
        if (column >= static_cast<int>(targets.size()))
            return fail(column, off, "IE0108", "the format has more fields than the table has columns");
        const Target &tg = targets[static_cast<size_t>(column)];
        Cell &cell = (*cells)[static_cast<size_t>(column)];
        int k = column++;
        bool null =
            flags && static_cast<size_t>(k / 8) < flag_bytes && (flags[k / 32 * 4 + (k % 32) / 8] >> (k % 8)) & 1;
        size_t at = off;
        off += size;
        if (null) {
            if (tg.not_null)
                return fail(k + 1, at, "IE0109", "column " + tg.name + " does not take NULL");
            continue;
        }
        std::string why;
        bool ok = false;
        switch (it.kind) {
        case kItemBinInt: {
            int64_t v = size == 1   ? static_cast<int8_t>(p[0])
                        : size == 2 ? static_cast<int16_t>(p[0] | (p[1] << 8))
                        : size == 4 ? static_cast<int32_t>(get_le32(p))
                                    : static_cast<int64_t>(get_le32(p) | (uint64_t(get_le32(p + 4)) << 32));
            ok = store_integer(v, tg.type, &cell, &why);
            break;
        }
        case kItemBinDecimal: {
            int64_t m = size == 4 ? static_cast<int32_t>(get_le32(p))
                                  : static_cast<int64_t>(get_le32(p) | (uint64_t(get_le32(p + 4)) << 32));
            int scale =
                it.scale >= 0 ? it.scale : (tg.type.kind == kNumeric || tg.type.kind == kDecimal ? tg.type.scale : 0);
            ok = store_decimal(m, scale, tg.type, &cell, &why);
            break;
        }
        case kItemBinFloat: {
            double v;
            if (size == 4) {
                float fl;
                std::memcpy(&fl, p, 4);
                v = fl;
            } else {
                std::memcpy(&v, p, 8);
            }
            ok = store_double(v, tg.type, &cell, &why);
            break;
        }
        case kItemBinDate:
            ok = store_date(static_cast<int32_t>(get_le32(p)), tg.type, &cell, &why);
            break;
        case kItemBinTime: {
            float fl;
            std::memcpy(&fl, p, 4);
            int64_t h = std::llround(static_cast<double>(fl) * 8640000.0);
            ok = store_time(h, tg.type, &cell, &why);
            break;
        }
        case kItemBinTimestamp: {
            double v;
            std::memcpy(&v, p, 8);
            if (!std::isfinite(v)) {
                why = "the value is not a timestamp";
                break;
            }
            double day = std::floor(v);
            int64_t h = std::llround((v - day) * 8640000.0);
            int64_t d = static_cast<int64_t>(day);
            if (h >= 8640000)
                ++d, h -= 8640000;
            ok = store_timestamp(d, h, tg.type, &cell, &why);
            break;
        }
        case kItemBinInterval:
            if (size == 4) {
                ok = store_months(static_cast<int32_t>(get_le32(p)), tg.type, &cell, &why);
            } else {
                double v;
                std::memcpy(&v, p, 8);
                ok = store_days(v, tg.type, &cell, &why);
            }
            break;
        case kItemBinFixed:
        case kItemBinVarying: {
            std::string bytes;
            if (it.kind == kItemBinFixed) {
                bytes.assign(reinterpret_cast<const char *>(p), size);
            } else {
                uint32_t voff = get_le32(p), vlen = get_le32(p + 4);
                uint64_t data = it.nrb_version == 1 ? uint64_t(4) + voff - 24 : uint64_t(at) + voff;
                if (it.nrb_version == 1 && voff < 24)
                    data = UINT64_MAX;
                if (data > n || vlen > n - data)
                    return fail(k + 1, at, "IE0110",
                                "the data of column " + tg.name + " lies outside its record (offset " +
                                    std::to_string(voff) + ", length " + std::to_string(vlen) + ")");
                bytes.assign(reinterpret_cast<const char *>(rec + data), vlen);
            }
            if (it.charset < 0) {
                ok = store_blob(bytes, tg.type, &cell, &why);
                break;
            }
            std::reverse(bytes.begin(), bytes.end());
            std::string text;
            if (!charset_decode(it.charset, bytes, &text)) {
                why = std::string("the value is not valid ") + charset_name(it.charset) + " text";
                break;
            }
            if (it.kind == kItemBinFixed)
                while (!text.empty() && text.back() == ' ')
                    text.pop_back();
            ok = store_text(text, tg.type, false, &cell, &why);
            break;
        }
        default:
            why = "unsupported conversion";
            break;
        }
        if (!ok)
            return fail(k + 1, at, "IE0101", why);
    }
    for (size_t k = static_cast<size_t>(column); k < targets.size(); ++k)
        if (targets[k].not_null)
            return fail(static_cast<int>(k) + 1, 0, "IE0109", "column " + targets[k].name + " does not take NULL");
    return true;
}

// ---------------------------------------------------------------- writing

namespace {

std::string hex_upper(const std::string &b)
{
    static const char *d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : b)
        out.push_back(d[c >> 4]), out.push_back(d[c & 15]);
    return out;
}

std::string pad_chars(std::string v, int length)
{
    size_t chars = utf8_length(v);
    if (length > 0 && chars < static_cast<size_t>(length))
        v.append(static_cast<size_t>(length) - chars, ' ');
    return v;
}

} // namespace

bool format_write_text(const FieldFormat &f, const std::vector<ColumnDesc> &cols, sqlite3_stmt *st, std::string *out,
                       std::string *error)
{
    out->clear();
    const std::string fieldsep = f.globals.count("fieldsep") ? f.global("fieldsep") : ",";
    const std::string quote = f.globals.count("quote") && !f.global("quote").empty() ? f.global("quote") : "\"";
    // "quoted=0" asks for no quotes unless they are needed: a string that
    // holds the separator, the quote or a line end is quoted all the same, or
    // the text could not be read back. Without it the same strings are
    // quoted and the rest left bare, so the two read alike here.
    const bool nulltext = f.globals.count("nullvalue") != 0;
    size_t column = 0;
    for (const Item &it : f.items) {
        switch (it.kind) {
        case kItemBlank:
            out->push_back(' ');
            continue;
        case kItemLiteral:
        case kItemOptional:
            *out += it.text;
            continue;
        case kItemRest:
            continue;
        default:
            break;
        }
        if (!it.column())
            continue;
        if (column >= cols.size()) {
            *error = "the format has more fields than the query has columns";
            return false;
        }
        const QvType &t = cols[column].type;
        int c = static_cast<int>(column++);
        if (sqlite3_column_type(st, c) == SQLITE_NULL) {
            if (nulltext)
                *out += f.global("nullvalue");
            continue;
        }
        auto implied = [&]() {
            if (it.has("implieddp"))
                return it.attr("implieddp") != "0";
            return f.global_flag("implieddp");
        };
        std::string v;
        bool is_string = false;
        switch (it.kind) {
        case kItemInt:
            if (t.kind == kNumeric || t.kind == kDecimal) {
                int64_t m = read_mantissa(st, c, t.scale);
                v = std::to_string(t.scale > 0 && t.scale <= 18 ? m / kPow10[t.scale] : m);
            } else if (t.kind == kFloat || t.kind == kReal || t.kind == kDouble) {
                v = std::to_string(static_cast<long long>(std::trunc(sqlite3_column_double(st, c))));
            } else {
                v = std::to_string(sqlite3_column_int64(st, c));
            }
            break;
        case kItemDecimal:
            if (t.kind == kNumeric || t.kind == kDecimal) {
                int64_t m = read_mantissa(st, c, t.scale);
                v = implied() ? std::to_string(m) : mantissa_text(m, t.scale);
            } else if (t.kind == kFloat || t.kind == kReal || t.kind == kDouble) {
                char b[64];
                std::snprintf(b, sizeof b, "%f", sqlite3_column_double(st, c));
                v = b;
            } else {
                v = std::to_string(sqlite3_column_int64(st, c));
            }
            break;
        case kItemFloat: {
            char b[64];
            double d = t.kind == kNumeric || t.kind == kDecimal
                           ? static_cast<double>(read_mantissa(st, c, t.scale)) / std::pow(10.0, t.scale)
                           : sqlite3_column_double(st, c);
            std::snprintf(b, sizeof b, t.kind == kReal ? "%.6e" : "%.14e", d);
            v = b;
            break;
        }
        case kItemDate:
        case kItemTime:
        case kItemTimestamp: {
            int64_t day = 1, h = 0;
            bool ok = it.kind == kItemDate   ? read_date(st, c, &day)
                      : it.kind == kItemTime ? read_time(st, c, &h)
                                             : read_timestamp(st, c, &day, &h);
            if (!ok) {
                v = read_text(st, c);
                break;
            }
            const char *fmt_attr = it.kind == kItemDate   ? "dateformat"
                                   : it.kind == kItemTime ? "timeformat"
                                                          : "timestampformat";
            std::string fmt = it.has(fmt_attr) ? it.attr(fmt_attr) : f.global(fmt_attr);
            int digits =
                t.kind == kTime || t.kind == kTimeTz || t.kind == kTimestamp || t.kind == kTimestampTz ? t.scale : 0;
            if (fmt.empty()) {
                if (it.kind == kItemDate)
                    v = date_text(day);
                else if (it.kind == kItemTime)
                    v = time_text(h, digits);
                else
                    v = date_text(day) + " " + time_text(h, digits);
            } else {
                DtParts p;
                civil_date(day, &p.y, &p.m, &p.d);
                p.hh = static_cast<int>(h / 360000), p.mi = static_cast<int>(h / 6000 % 60),
                p.ss = static_cast<int>(h / 100 % 60);
                p.frac = static_cast<double>(h % 100) / 100.0;
                v = dt_format(fmt, p, it.kind == kItemDate ? kDtDate : it.kind == kItemTime ? kDtTime : kDtTimestamp);
            }
            break;
        }
        case kItemInterval:
            v = trim_blanks(read_text(st, c));
            break;
        case kItemBinary:
            v = hex_upper(sqlite3_column_type(st, c) == SQLITE_BLOB ? read_blob(st, c) : read_text(st, c));
            break;
        case kItemString:
        default: {
            is_string = true;
            if (t.kind == kBinary || t.kind == kVarbinary) {
                v = hex_upper(read_blob(st, c));
                is_string = false;
                break;
            }
            if (t.kind == kNumeric || t.kind == kDecimal) {
                v = mantissa_text(read_mantissa(st, c, t.scale), t.scale);
                is_string = false;
                break;
            }
            v = read_text(st, c);
            if (t.kind == kChar)
                v = pad_chars(v, t.length);
            if (it.has("trim") && it.attr("trim") != "0") {
                while (!v.empty() && v.back() == ' ')
                    v.pop_back();
                size_t b = v.find_first_not_of(' ');
                v = b == std::string::npos ? std::string() : v.substr(b);
            }
            break;
        }
        }
        if (is_string && (v.find(fieldsep) != std::string::npos || v.find(quote) != std::string::npos ||
                          v.find('\r') != std::string::npos || v.find('\n') != std::string::npos)) {
            std::string q = quote;
            for (size_t p = 0; p < v.size();) {
                if (v.compare(p, quote.size(), quote) == 0) {
                    q += quote + quote;
                    p += quote.size();
                } else {
                    q += v[p++];
                }
            }
            v = q + quote;
        }
        *out += v;
    }
    if (f.crlf)
        out->push_back('\r');
    if (f.terminator >= 0)
        out->push_back(static_cast<char>(f.terminator));
    return true;
}

void nrb_write_record(const std::vector<ColumnDesc> &cols, const std::vector<NrbColumn> &layout, sqlite3_stmt *st,
                      int version, std::string *out)
{
    const size_t n = cols.size();
    const size_t flag_words = std::max<size_t>(1, (n + 31) / 32);
    std::string body(flag_words * 4, '\0');
    std::vector<std::pair<size_t, std::string>> varying; // slot position, bytes
    bool previous_char = false;
    for (size_t k = 0; k < n; ++k) {
        const NrbColumn &c = layout[k];
        const QvType &t = cols[k].type;
        int align = nrb_alignment(c);
        while (body.size() % static_cast<size_t>(align))
            body.push_back(previous_char ? ' ' : '\0');
        int col = static_cast<int>(k);
        bool null = sqlite3_column_type(st, col) == SQLITE_NULL;
        if (null)
            body[k / 32 * 4 + (k % 32) / 8] = static_cast<char>(body[k / 32 * 4 + (k % 32) / 8] | (1 << (k % 8)));
        size_t size = static_cast<size_t>(nrb_slot_size(c));
        previous_char = c.type == 5 && c.scale != 0;
        auto put = [&](uint64_t v, size_t bytes) {
            for (size_t i = 0; i < bytes; ++i)
                body.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        switch (c.type) {
        case 5: {
            std::string enc;
            if (!null)
                charset_encode(c.charset, read_text(st, col), &enc);
            if (c.scale != 0) {
                std::string space;
                charset_encode(c.charset, " ", &space);
                if (enc.size() > size) {
                    // Only whole characters fit the slot.
                    std::string text = read_text(st, col), cut;
                    std::vector<uint32_t> cps;
                    utf8_decode(text, &cps);
                    enc.clear();
                    for (uint32_t cp : cps) {
                        std::string one, ch;
                        utf8_append(one, cp);
                        charset_encode(c.charset, one, &ch);
                        if (enc.size() + ch.size() > size)
                            break;
                        enc += ch;
                    }
                }
                while (enc.size() + space.size() <= size)
                    enc += space;
                enc.resize(size, ' ');
                std::reverse(enc.begin(), enc.end());
                body += enc;
            } else {
                std::reverse(enc.begin(), enc.end());
                varying.push_back({body.size(), enc});
                put(0, 8);
            }
            break;
        }
        case 19: {
            std::string bytes = null ? std::string() : read_blob(st, col);
            if (c.scale != 0) {
                bytes.resize(size, '\0');
                body += bytes;
            } else {
                varying.push_back({body.size(), bytes});
                put(0, 8);
            }
            break;
        }
        case 6:
        case 7:
            put(null ? 0
                     : static_cast<uint64_t>(t.kind == kBigint ? sqlite3_column_int64(st, col)
                                                               : read_mantissa(st, col, c.scale)),
                size);
            break;
        case 8:
        case 9:
            put(null ? 0 : static_cast<uint64_t>(sqlite3_column_int64(st, col)), size);
            break;
        case 10:
        case 12: {
            double d = null ? 0 : sqlite3_column_double(st, col);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            put(bits, 8);
            break;
        }
        case 11: {
            float fl = null ? 0.0f : static_cast<float>(sqlite3_column_double(st, col));
            uint32_t bits;
            std::memcpy(&bits, &fl, 4);
            put(bits, 4);
            break;
        }
        case 13: {
            int64_t day = 0;
            if (!null && !read_date(st, col, &day))
                day = 0;
            put(static_cast<uint64_t>(day), 4);
            break;
        }
        case 14:
        case 16: {
            int64_t h = 0;
            if (!null)
                read_time(st, col, &h);
            float fl = static_cast<float>(static_cast<double>(h) / 8640000.0);
            uint32_t bits;
            std::memcpy(&bits, &fl, 4);
            put(bits, 4);
            break;
        }
        case 15:
        case 17: {
            int64_t day = 0, h = 0;
            if (!null)
                read_timestamp(st, col, &day, &h);
            double d = static_cast<double>(day) + static_cast<double>(h) / 8640000.0;
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            put(bits, 8);
            break;
        }
        case 18: {
            int64_t months = 0;
            double days = 0;
            if (!null)
                read_interval(st, col, t, &months, &days);
            if (size == 4) {
                put(static_cast<uint64_t>(months), 4);
            } else {
                uint64_t bits;
                std::memcpy(&bits, &days, 8);
                put(bits, 8);
            }
            break;
        }
        default:
            put(0, size);
            break;
        }
    }
    // Variable part: each value where the previous one ended.
    size_t fixed_end = body.size();
    size_t at = fixed_end;
    for (auto &[slot, bytes] : varying) {
        uint32_t offset = version == 1 ? static_cast<uint32_t>(at + 24) : static_cast<uint32_t>(at - slot);
        for (int i = 0; i < 4; ++i)
            body[slot + static_cast<size_t>(i)] = static_cast<char>((offset >> (8 * i)) & 0xFF);
        uint32_t len = static_cast<uint32_t>(bytes.size());
        for (int i = 0; i < 4; ++i)
            body[slot + 4 + static_cast<size_t>(i)] = static_cast<char>((len >> (8 * i)) & 0xFF);
        at += bytes.size();
    }
    for (auto &v : varying)
        body += v.second;
    while (body.size() % 4)
        body.push_back(' ');
    out->clear();
    put_le32(*out, static_cast<uint32_t>(body.size()));
    *out += body;
}

} // namespace qvts
