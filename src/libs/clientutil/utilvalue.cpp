// Pattern tests, sizes, true/false words, hex groups, identifiers, triples,
// IPv4 addresses and day-first dates.
#include "libs/clientutil/utilvalue.h"

#include "libs/clientutil/compat.h"
#include "libs/clientutil/utiltext.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <strings.h>

namespace {

// Both hexadecimal lists hold the same digits in a different order. Since strchr only tests
// membership, either list accepts both letter cases.
constexpr const char *kHexUpperFirst = "0123456789ABCDEFabcdef";
constexpr const char *kHexLowerFirst = "0123456789abcdefABCDEF";
constexpr const char *kDecimal = "0123456789";
constexpr const char *kInvalidUid = "Invalid ssa uid.\n";
constexpr const char *kInvalidIpv4 = "nngghh.\n";

// The result is 0 to 15, or -1 for any other character. The terminating zero also gives -1, so
// loops that test the result stop at the end of the text.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

int str_has_char(const char *set, int c)
{
    // strchr also finds a string's terminating zero, so c == 0 is excluded first; otherwise it
    // would count as a member of every set.
    return set && c != 0 && strchr(set, c) != nullptr ? 1 : 0;
}

int str_matches_groups(const char *text, const char *separators, const char *allowed, int longest, int shortest,
                       int fewest_groups, int most_groups)
{
    if (!text)
        return 0;
    int groups = 1;
    int length = 0;
    for (const char *p = text; *p; ++p) {
        if (str_has_char(separators, static_cast<unsigned char>(*p))) {
            // A separator closes a group, so its minimum length is checked here; the last group
            // has no separator after it and is checked in the final return.
            if (length < shortest || groups + 1 > most_groups)
                return 0;
            ++groups;
            length = 0;
        } else {
            if (!str_has_char(allowed, static_cast<unsigned char>(*p)) || length + 1 > longest)
                return 0;
            ++length;
        }
    }
    // Empty text arrives here as one group of length 0, which fails whenever shortest is at least
    // 1.
    return groups >= fewest_groups && groups <= most_groups && length >= shortest && length <= longest ? 1 : 0;
}

int is_hex16_text(const char *text)
{
    return str_matches_groups(text, nullptr, kHexUpperFirst, 16, 16, 1, 1);
}

int is_ipv4_text(const char *text)
{
    return str_matches_groups(text, ".", kDecimal, 3, 1, 4, 4);
}

int is_hex6_text(const char *text)
{
    return str_matches_groups(text, ".:", kHexUpperFirst, 2, 1, 6, 6);
}

int is_dec32_text(const char *text)
{
    return str_matches_groups(text, nullptr, kDecimal, 10, 1, 1, 1);
}

int is_dec64_text(const char *text)
{
    return str_matches_groups(text, nullptr, kDecimal, 19, 1, 1, 1);
}

int is_hex32_text(const char *text)
{
    return str_matches_groups(text, nullptr, kHexLowerFirst, 8, 1, 1, 1);
}

int is_hex64_text(const char *text)
{
    return str_matches_groups(text, nullptr, kHexLowerFirst, 16, 1, 1, 1);
}

int is_triple_text(const char *text)
{
    return str_matches_groups(text, "/", kDecimal, 5, 1, 3, 3);
}

int is_size_text(const char *text)
{
    return parse_size(text) != -1 ? 1 : 0;
}

// Leading blanks are skipped, then a lower-case "0x" selects the hexadecimal test. A minus sign is
// accepted only before decimal digits: "-0x1F" goes to the decimal test and fails at the x.
static int is_int_text_of(const char *text, int (*hex)(const char *), int (*dec)(const char *))
{
    if (!text)
        return 0;
    while (*text && is_blank_char(static_cast<unsigned char>(*text)))
        ++text;
    if (text[0] == '0' && text[1] == 'x')
        return hex(text + 2);
    if (*text == '-')
        ++text;
    return dec(text);
}

int is_int_text(const char *text)
{
    return is_int_text_of(text, is_hex32_text, is_dec32_text);
}

int is_int64_text(const char *text)
{
    return is_int_text_of(text, is_hex64_text, is_dec64_text);
}

// Divides by the base until the number is below it, moving up one unit each time. first_unit tells
// which unit value is already in: 1536 with base 1024 gives "1.50K" from unit 0 and "1.50M" from
// unit 1.
char *size_text(int64_t value, int decimal, int whole_numbers, int first_unit)
{
    static const char kUnits[] = {'\0', 'K', 'M', 'G', 'T', 'P', 'E', 'Z', 'Y', 'H'};
    const double base = decimal ? 1000.0 : 1024.0;
    double x = static_cast<double>(value);
    int i = first_unit < 0 ? 0 : first_unit > 9 ? 9 : first_unit;
    // Stopping once i reaches 9 keeps the index inside kUnits, whose last entry is 9.
    while (x >= base && i <= 8) {
        x /= base;
        ++i;
    }
    // Scaled values show about three significant digits: 1.50K, 15.0K, 150K. Unscaled values and
    // whole_numbers show no decimals.
    int decimals = 0;
    if (i != 0 && !whole_numbers)
        decimals = x < 10 ? 2 : x < 100 ? 1 : 0;
    if (i == 0)
        return str_format_alloc("%.*f", decimals, x);
    return str_format_alloc("%.*f%c", decimals, x, kUnits[i]);
}

// Works in integers only, so no rounding occurs. For "1.5K" integer is 1 and fraction is 5 with
// one digit; padding to the three places of K makes 500, and 1 * 1000 + 500 gives 1500. Units are
// powers of 1000 here, whereas size_text uses 1024 unless decimal is set. A minus sign is refused,
// so -1 can only mean bad input.
int64_t parse_size(const char *text)
{
    if (!text)
        return -1;
    int64_t integer = 0;
    int64_t fraction = 0;
    int fraction_digits = 0;
    bool dot = false;
    int64_t unit = 1;
    int places = 0;
    bool has_unit = false;
    for (const char *p = text; *p; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            if (has_unit)
                return -1;
            // The same digit code fills whichever part is being read; the dot switches the target.
            int64_t &target = dot ? fraction : integer;
            if (dot && ++fraction_digits > 12)
                return -1;
            if (__builtin_mul_overflow(target, 10, &target) || __builtin_add_overflow(target, c - '0', &target))
                return -1;
        } else if (c == '.') {
            if (dot)
                return -1;
            dot = true;
        } else {
            int64_t letter_unit = 0;
            int letter_places = 0;
            switch (c) {
            case 'K':
            case 'k':
                letter_unit = 1000, letter_places = 3;
                break;
            case 'M':
            case 'm':
                letter_unit = 1000000, letter_places = 6;
                break;
            case 'G':
            case 'g':
                letter_unit = 1000000000, letter_places = 9;
                break;
            case 'T':
            case 't':
                letter_unit = 1000000000000, letter_places = 12;
                break;
            default:
                return -1;
            }
            if (has_unit)
                return -1;
            has_unit = true;
            unit = letter_unit;
            places = letter_places;
        }
    }
    // A fraction finer than one whole unit is refused: "1.5" has no unit and so no places, and
    // "1.2345K" has four digits where K allows three.
    if (fraction_digits > places)
        return -1;
    for (int i = fraction_digits; i < places; ++i)
        fraction *= 10; // at most 12 places: cannot overflow
    int64_t value = 0;
    if (__builtin_mul_overflow(integer, unit, &value) || __builtin_add_overflow(value, fraction, &value))
        return -1;
    return value;
}

// The whole text must equal one of the words, in either letter case. Null and unknown words,
// including text with blanks around it, give default_value.
int parse_bool(const char *text, int default_value)
{
    if (!text)
        return default_value;
    for (const char *word : {"on", "true", "yes", "y", "1"})
        if (strcasecmp(text, word) == 0)
            return 1;
    for (const char *word : {"off", "no", "n", "false", "0"})
        if (strcasecmp(text, word) == 0)
            return 0;
    return default_value;
}

// A size of zero or less means the caller vouches for 18 bytes, 17 characters and the terminator.
char *hex6_text(char *buffer, int size, const unsigned char *bytes)
{
    // The text is always 17 characters; a caller's smaller size still bounds it.
    snprintf(buffer, size > 0 ? static_cast<size_t>(size) : 18, "%02X.%02X.%02X.%02X.%02X.%02X", bytes[0], bytes[1],
             bytes[2], bytes[3], bytes[4], bytes[5]);
    return buffer;
}

// All callers share one static buffer, so the next call overwrites the previous text; copy it if
// it must last.
char *hex6_text_static(const unsigned char *bytes)
{
    static char buffer[1000];
    return hex6_text(buffer, sizeof buffer, bytes);
}

// Reads six groups separated by dots or colons, with blanks allowed before each group. The bytes
// are gathered locally first, so a failure leaves the caller's buffer untouched and allocates
// nothing. With a null buffer the result is a new 6-byte block.
unsigned char *parse_hex6(unsigned char *buffer, const char *text)
{
    if (!text)
        return nullptr;
    unsigned char bytes[6];
    const char *p = text;
    for (int i = 0; i < 6; ++i) {
        while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
            ++p;
        int value = hex_value(*p);
        if (value < 0)
            return nullptr;
        ++p;
        // A second digit is optional: "7" gives 0x07 and "1A" gives 0x1A.
        if (hex_value(*p) >= 0)
            value = value * 16 + hex_value(*p++);
        bytes[i] = static_cast<unsigned char>(value);
        // Leaving before the separator check means text after the sixth group is not examined.
        if (i == 5)
            break;
        // Digits after the second are skipped, so "ABC." is read as 0xAB.
        while (hex_value(*p) >= 0)
            ++p;
        if (*p != '.' && *p != ':')
            return nullptr;
        ++p;
    }
    unsigned char *result = buffer ? buffer : static_cast<unsigned char *>(safe_alloc(6));
    memcpy(result, bytes, 6);
    return result;
}

// The full text needs 17 bytes. Unlike hex6_text, a size of zero or less is passed on as 0.
char *hex8_text(char *buffer, int size, const unsigned char *bytes)
{
    compat_snprintf(buffer, size > 0 ? static_cast<size_t>(size) : 0, "%02X%02X%02X%02X%02X%02X%02X%02X", bytes[0],
                    bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
    return buffer;
}

unsigned char *try_parse_uid(unsigned char *buffer, const char *text, const char **error)
{
    if (!is_hex16_text(text)) {
        if (error)
            *error = kInvalidUid;
        return nullptr;
    }
    // Allocation waits until the text has passed, so the failure path has nothing to release. The
    // 16 checked digits also mean hex_value cannot return -1 below.
    unsigned char *result = buffer ? buffer : static_cast<unsigned char *>(safe_alloc(8));
    for (int i = 0; i < 8; ++i)
        result[i] = static_cast<unsigned char>(hex_value(text[2 * i]) * 16 + hex_value(text[2 * i + 1]));
    return result;
}

unsigned char *parse_uid(unsigned char *buffer, const char *text)
{
    const char *error = nullptr;
    unsigned char *result = try_parse_uid(buffer, text, &error);
    if (!result)
        fatal_exit("%s", error);
    return result;
}

// *size is set to 4 even on failure, but *block only on success. The four bytes are in the
// machine's own order, so "1A" is stored as 1A 00 00 00 on a little-endian machine.
int parse_hex_word(const char *text, void **block, int *size)
{
    *size = 4;
    unsigned int value = 0;
    if (!text || sscanf(text, " %x", &value) != 1)
        return -1;
    void *word = safe_alloc(4);
    memcpy(word, &value, 4);
    *block = word;
    return 0;
}

char *triple_text(int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    // Bit 31 must be clear because negative numbers can also have bit 28 set; they are printed as
    // plain integers. 0x10100025 unpacks to 1, 2 and 5 and prints as "01/00002/5".
    if ((v & 0x10000000u) && !(v & 0x80000000u))
        return str_format_alloc("%02i/%05i/%i", static_cast<int>((v >> 20) & 0xFF), static_cast<int>((v >> 4) & 0xFFFF),
                                static_cast<int>(v & 0xF));
    return str_format_alloc("%i", value);
}

int32_t parse_triple(const char *text)
{
    if (!text)
        return 0;
    int a = 0, b = 0, c = 0;
    if (sscanf(text, "%d/%d/%d", &a, &b, &c) != 3)
        return -1;
    // Each number is masked to its field so that it cannot spill into its neighbours or the marker
    // bit: 300 in the first field is stored as 44. "1/2/5" packs to 0x10100025.
    const uint32_t packed = 0x10000000u | (static_cast<uint32_t>(a) & 0xFF) << 20 |
                            (static_cast<uint32_t>(b) & 0xFFFF) << 4 | (static_cast<uint32_t>(c) & 0xF);
    return static_cast<int32_t>(packed);
}

// Reads digit by digit and clears ok at the first problem, which ends the loop. *address is
// written only on success.
int try_parse_ipv4(const char *text, uint32_t *address, const char **error)
{
    int numbers[4] = {0, 0, 0, 0};
    int group = 0;
    int digits = 0;
    bool ok = text != nullptr;
    for (const char *p = text; ok && *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            ok = digits < 3;
            numbers[group] = numbers[group] * 10 + (*p - '0');
            ++digits;
        } else if (*p == '.') {
            // On a fourth dot group becomes 4, but ok is already false, so the loop ends before
            // numbers[4] could be touched.
            ok = digits > 0 && group < 3;
            ++group;
            digits = 0;
        } else {
            ok = false;
        }
    }
    // An empty last group at the end of the text counts as 0.
    ok = ok && group == 3;
    for (int n : numbers)
        ok = ok && n <= 255;
    if (!ok) {
        if (error)
            *error = kInvalidIpv4;
        return -1;
    }
    const unsigned char bytes[4] = {static_cast<unsigned char>(numbers[0]), static_cast<unsigned char>(numbers[1]),
                                    static_cast<unsigned char>(numbers[2]), static_cast<unsigned char>(numbers[3])};
    memcpy(address, bytes, 4);
    return 0;
}

uint32_t parse_ipv4(const char *text)
{
    uint32_t address = 0;
    const char *error = nullptr;
    if (try_parse_ipv4(text, &address, &error) != 0)
        fatal_exit("%s", error);
    return address;
}

char *ipv4_text(uint32_t address)
{
    unsigned char bytes[4];
    // Copying bytes, as try_parse_ipv4 does, keeps the text order whatever the machine's byte
    // order.
    memcpy(bytes, &address, 4);
    return str_format_alloc("%i.%i.%i.%i", bytes[0], bytes[1], bytes[2], bytes[3]);
}

// Only the date is required; missing time fields stay 0. mktime carries out-of-range fields over,
// so 31/2/2023 becomes 3 March 2023.
int64_t parse_date_time(const char *text)
{
    if (!text)
        return -1;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (sscanf(text, "%d/%d/%d %d:%d:%d", &day, &month, &year, &hour, &minute, &second) < 3)
        return -1;
    struct tm when = {};
    when.tm_mday = day;
    when.tm_mon = month > 0 ? month - 1 : 0;
    // tm_year counts from 1900. Years below 70 belong to the 2000s (25 gives 125, or 2025), 70 to
    // 99 to the 1900s, and 100 to 1900 are refused.
    if (year < 70)
        when.tm_year = year + 100;
    else if (year <= 99)
        when.tm_year = year;
    else if (year > 1900)
        when.tm_year = year - 1900;
    else
        return -1;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    // A negative value lets mktime decide whether daylight saving time applies on that date.
    when.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&when));
}
