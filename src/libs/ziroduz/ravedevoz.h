// Unicode codecs: one character per call, no state, no allocation.
//
// A decoder reads the bytes of one character at *pos and returns its code
// point; an encoder writes one code point at *pos. Both advance *pos by the
// bytes actually read or written, and report through a caller-owned error
// word in which the first error of a sequence of calls stays.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t UcsError;

enum : UcsError {
    UCS_DEST_BUFFER_TOO_SHORT = 1,
    UCS_SRC_ENDS_IN_PARTIAL_CHAR = 2,
    UCS_INVALID_REPRESENTATION = 3,
    UCS_UNREPRESENTABLE = 4,
    UCS_BAD_CHARSET_KIND = 31,
    UCS_BAD_OCTET_COUNT = 32,
    UCS_TABLE_VALUE_TOO_WIDE = 33,
};

enum UcsCharsetKind : int32_t {
    UCS_KIND_HEX2 = 1,
    UCS_KIND_HEX4 = 2,
    UCS_KIND_HEX6 = 3,
    UCS_KIND_ASCII7 = 4,
    UCS_KIND_LATIN1 = 5,
    UCS_KIND_UTF8 = 6,
    UCS_KIND_UTF8_REVERSED = 7,
    UCS_KIND_UCS2LE = 8,
    UCS_KIND_UCS2BE = 9,
    UCS_KIND_UTF16LE = 10,
    UCS_KIND_UTF16BE = 11,
    UCS_KIND_UTF16LE_PAIR_REVERSED = 12,
    UCS_KIND_UTF16BE_PAIR_REVERSED = 13,
    UCS_KIND_UCS4LE = 14,
    UCS_KIND_UCS4BE = 15,
    UCS_KIND_UTF32LE = 16,
    UCS_KIND_UTF32BE = 17,
    UCS_KIND_TABLE_LE = 18,
    UCS_KIND_TABLE_BE = 19,
};

// One run of byte values of a table-driven charset. The offset is added
// (modulo 2^32) to a byte value to give its code point, so a downward shift
// is stored in two's complement.
struct UcsCodeRange {
    uint32_t first;
    uint32_t last;
    uint32_t offset;
};

// Ranges are searched in array order and the first match wins, both ways.
struct UcsCharsetTable {
    int32_t range_count;
    int32_t octets; // 1, 2 or 4 bytes per character
    const UcsCodeRange *ranges;
};

// The table argument is read only by the table-driven kinds; other codecs
// ignore it. Foreign codecs of the same form may pass their own state there.
typedef uint32_t (*UcsDecodeFn)(const UcsCharsetTable *table, const uint8_t *src, int32_t *pos,
                                int32_t length, UcsError *error);
// substitute: code point written in place of an unrepresentable one; -1 for none.
typedef void (*UcsEncodeFn)(uint32_t cp, const UcsCharsetTable *table, uint8_t *dst, int32_t *pos,
                            int32_t capacity, int32_t substitute, UcsError *error);

// ---- primitives (inline: they sit in the inner loop of every codec) ----

// First error wins: a code is stored only while the word is still 0.
inline void ucs_set_error(UcsError *error, UcsError code)
{
    if (*error == 0)
        *error = code;
}

inline void ucs_put_byte(uint8_t byte, uint8_t *dst, int32_t *pos, int32_t capacity, UcsError *error)
{
    if (*pos >= capacity) {
        ucs_set_error(error, UCS_DEST_BUFFER_TOO_SHORT);
        return;
    }
    dst[*pos] = byte;
    ++*pos;
}

// A byte at or beyond the end reads as 0 and leaves the position.
inline uint8_t ucs_get_byte(const uint8_t *src, int32_t *pos, int32_t length, UcsError *error)
{
    if (*pos >= length) {
        ucs_set_error(error, UCS_SRC_ENDS_IN_PARTIAL_CHAR);
        return 0;
    }
    return src[(*pos)++];
}

// value is 0 to 15
inline uint8_t ucs_hex_digit(uint32_t value, UcsError *)
{
    return static_cast<uint8_t>(value < 10 ? '0' + value : 'A' + (value - 10));
}

inline uint32_t ucs_hex_value(uint8_t byte, UcsError *error)
{
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    if (byte >= 'A' && byte <= 'F')
        return byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    ucs_set_error(error, UCS_INVALID_REPRESENTATION);
    return 0;
}

// ---- codecs, one pair per byte form ----

#define UCS_CODEC_PAIR(name)                                                                              \
    uint32_t ucs_decode_##name(const UcsCharsetTable *table, const uint8_t *src, int32_t *pos,            \
                               int32_t length, UcsError *error);                                          \
    void ucs_encode_##name(uint32_t cp, const UcsCharsetTable *table, uint8_t *dst, int32_t *pos,         \
                           int32_t capacity, int32_t substitute, UcsError *error);

UCS_CODEC_PAIR(hex2)
UCS_CODEC_PAIR(hex4)
UCS_CODEC_PAIR(hex6)
UCS_CODEC_PAIR(ascii7)
UCS_CODEC_PAIR(latin1)
UCS_CODEC_PAIR(utf8)
UCS_CODEC_PAIR(utf8_reversed)
UCS_CODEC_PAIR(ucs2le)
UCS_CODEC_PAIR(ucs2be)
UCS_CODEC_PAIR(utf16le)
UCS_CODEC_PAIR(utf16be)
UCS_CODEC_PAIR(utf16le_pair_reversed)
UCS_CODEC_PAIR(utf16be_pair_reversed)
UCS_CODEC_PAIR(utf32le) // also UCS-4 little-endian
UCS_CODEC_PAIR(utf32be) // also UCS-4 big-endian
UCS_CODEC_PAIR(table_le)
UCS_CODEC_PAIR(table_be)

#undef UCS_CODEC_PAIR

// ---- property tables (Unicode 5.1.0) ----

// General category in the library's own numbering; 0 for U+100000 and above.
typedef uint32_t UcsCategory;

enum : UcsCategory {
    UCS_CAT_NONE = 0,
    UCS_CAT_CN = 1,
    UCS_CAT_LU = 2,
    UCS_CAT_LL = 3,
    UCS_CAT_LT = 4,
    UCS_CAT_LM = 5,
    UCS_CAT_LO = 6,
    UCS_CAT_MN = 7,
    UCS_CAT_ME = 8,
    UCS_CAT_MC = 9,
    UCS_CAT_ND = 10,
    UCS_CAT_NL = 11,
    UCS_CAT_NO = 12,
    UCS_CAT_ZS = 13,
    UCS_CAT_ZL = 14,
    UCS_CAT_ZP = 15,
    UCS_CAT_CC = 16,
    UCS_CAT_CF = 17,
    UCS_CAT_CO = 18,
    UCS_CAT_CS = 19,
    UCS_CAT_PD = 20,
    UCS_CAT_PS = 21,
    UCS_CAT_PE = 22,
    UCS_CAT_PC = 23,
    UCS_CAT_PO = 24,
    UCS_CAT_SM = 25,
    UCS_CAT_SC = 26,
    UCS_CAT_SK = 27,
    UCS_CAT_SO = 28,
    UCS_CAT_PI = 29,
    UCS_CAT_PF = 30,
};

UcsCategory ucs_general_category(uint32_t cp);
// 1 for letters, marks, numbers, the space separator, punctuation and symbols.
int ucs_is_printable(uint32_t cp);
// Simple one-to-one mappings; the title case is the library's upper-casing.
uint32_t ucs_to_titlecase(uint32_t cp);
uint32_t ucs_to_lowercase(uint32_t cp);

// ---- whole-text operations ----
//
// Lengths, capacities and offsets are signed 32-bit byte counts. Operations
// that take the caller's error word do nothing but return -1 when it is
// already set; none allocates or writes a terminator unless it says so.

// Converts a whole buffer between two charset kinds (tables for kinds 18 and
// 19 only). No substitution: a character the destination cannot hold fails
// the call. Returns the bytes written, or -1 with the reason in *error; the
// destination then holds what was written before the failure.
int32_t ucs_convert(const uint8_t *src, int32_t src_length, UcsCharsetKind src_kind,
                    const UcsCharsetTable *src_table, uint8_t *dst, int32_t dst_capacity,
                    UcsCharsetKind dst_kind, const UcsCharsetTable *dst_table, UcsError *error);

int ucs_is_ascii(const char *text);

// Copies the longest prefix of whole UTF-8 characters that ends before the
// first NUL and within size bytes; NUL-terminates it when it is shorter than
// size. dst needs room for size bytes. -1 (nothing copied) for malformed text.
int32_t ucs_utf8_copy_whole_chars(char *dst, const char *src, uint64_t size);

// Where UTF-8 text of length bytes is cut to hold at most limit bytes and
// end on a whole character: a character that the cut, or the text's own
// end, leaves short of the bytes its lead byte announces is left out whole.
size_t ucs_utf8_cut(const char *text, size_t length, size_t limit);

// Highest code point before the first malformed character; 0 for empty text.
uint32_t ucs_utf8_max_codepoint(const uint8_t *text, int32_t length);

// 1 for 0 to 0x10FFFF except the surrogates.
inline int ucs_is_valid_codepoint(uint32_t cp)
{
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}
int ucs_utf8_validate(const uint8_t *text, int32_t length);
int ucs_validate(const uint8_t *text, int32_t length, const UcsCharsetTable *table, UcsDecodeFn decode);

// Letters and letter numbers start an identifier; marks, digits, format
// characters and connector punctuation only continue one; U+00B7 goes
// anywhere. An empty text is an identifier of 0 characters.
int ucs_utf8_is_identifier(const uint8_t *text, int32_t length, int32_t *count);

// Byte offset after n characters, or -1. The text must hold at least n
// characters: the end is not known here.
int32_t ucs_utf8_char_offset(const uint8_t *text, int32_t n);
int32_t ucs_char_offset(const uint8_t *text, int32_t n, const UcsCharsetTable *table, UcsDecodeFn decode);

// Number of characters, or -1 for malformed text or a character cut by the end.
int32_t ucs_utf8_char_count(const uint8_t *text, int32_t length);
int32_t ucs_utf8_reversed_char_count(const uint8_t *text, int32_t length);
int32_t ucs_char_count(const uint8_t *text, int32_t length, const UcsCharsetTable *table, UcsDecodeFn decode);

// Fixed-pair and case converters: bytes written, or -1 with *error set.
#define UCS_CONVERTER(name)                                                                               \
    int32_t name(const uint8_t *src, int32_t src_length, uint8_t *dst, int32_t dst_capacity, UcsError *error);
UCS_CONVERTER(ucs_latin1_to_utf8)
UCS_CONVERTER(ucs_latin1_to_utf8_reversed)
UCS_CONVERTER(ucs_utf32be_to_utf8)
UCS_CONVERTER(ucs_utf32le_to_utf8_reversed)
UCS_CONVERTER(ucs_utf8_to_utf32be)
UCS_CONVERTER(ucs_utf8_reversed_to_utf32le)
UCS_CONVERTER(ucs_hex2_to_latin1)
UCS_CONVERTER(ucs_latin1_to_hex2)
UCS_CONVERTER(ucs_utf8_to_titlecase)
UCS_CONVERTER(ucs_utf8_reversed_to_titlecase)
UCS_CONVERTER(ucs_utf32le_to_titlecase)
UCS_CONVERTER(ucs_utf32le_to_lowercase)
#undef UCS_CONVERTER

// Compares two NUL-terminated UTF-8 strings by code point after title-case
// mapping: -1, 0 or 1. After malformed text *error is set and the result
// means nothing.
int ucs_utf8_casecmp(const char *a, const char *b, UcsError *error);

// ---- text held in memory: UTF-16 units, UTF-8 bytes, the locale's form ----
//
// The byte-form codecs above keep each charset kind's own rules, under which
// a lone surrogate or an overlong UTF-8 form passes. Text that a program
// holds (column names, messages, script text, values on their way to a file
// or a terminal) is read and written by one rule instead:
// - a character is a valid code point: 0 to 0x10FFFF, the surrogates excepted;
// - a high surrogate followed by a low one is one character; any other
//   surrogate unit is lone, and reads as U+FFFD (the caller may name another
//   stand-in where an output's format fixes one);
// - UTF-8 is read in its shortest form only: each byte of an overlong form,
//   a surrogate value, a value above 0x10FFFF, a stray continuation or a
//   sequence cut short reads as U+FFFD (or as the caller's stand-in);
// - what an output cannot hold is written as "?".
// Positions and counts here are in units of the text (char16_t or wider
// units for UTF-16, bytes for UTF-8). Nothing allocates: the appending forms
// grow the caller's container.

constexpr uint32_t UCS_REPLACEMENT_CHARACTER = 0xFFFD;
// As the stand-in of UTF-8 reading: an ill-formed byte reads as the
// character of its own value, so that single-byte (Latin-1) text survives.
constexpr uint32_t UCS_INVALID_AS_LATIN1 = 0xFFFFFFFF;
// Most bytes that one character takes in the locale's multibyte form.
constexpr int UCS_LOCALE_CHAR_MAX = 6;

inline bool ucs_is_surrogate(uint32_t unit)
{
    return unit - 0xD800u < 0x800u;
}

inline bool ucs_is_high_surrogate(uint32_t unit)
{
    return unit - 0xD800u < 0x400u;
}

inline bool ucs_is_low_surrogate(uint32_t unit)
{
    return unit - 0xDC00u < 0x400u;
}

// Reads the character at text[*at] (*at below count) and moves *at past it.
// A lone surrogate reads as lone and sets UCS_INVALID_REPRESENTATION. Units
// wider than 16 bits that hold whole code points pass as they are.
template <class Unit>
inline uint32_t ucs_utf16_next(const Unit *text, size_t count, size_t *at, uint32_t lone, UcsError *error)
{
    const size_t i = *at;
    const uint32_t unit = static_cast<uint32_t>(text[i]);
    if (!ucs_is_surrogate(unit)) {
        *at = i + 1;
        return unit;
    }
    if (ucs_is_high_surrogate(unit) && i + 1 < count && ucs_is_low_surrogate(static_cast<uint32_t>(text[i + 1]))) {
        *at = i + 2;
        return 0x10000 + ((unit - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
    }
    *at = i + 1;
    ucs_set_error(error, UCS_INVALID_REPRESENTATION);
    return lone;
}

// Writes cp as UTF-16 units (room for 2) and returns their count; a value
// that is not a valid code point is written as substitute (one unit).
template <class Unit>
inline int ucs_utf16_put(uint32_t cp, Unit *out, uint32_t substitute)
{
    if (!ucs_is_valid_codepoint(cp))
        cp = substitute;
    if (cp < 0x10000) {
        out[0] = static_cast<Unit>(cp);
        return 1;
    }
    cp -= 0x10000;
    out[0] = static_cast<Unit>(0xD800 + (cp >> 10));
    out[1] = static_cast<Unit>(0xDC00 + (cp & 0x3FF));
    return 2;
}

// Reads the UTF-8 character at text[*at] (*at below length) and moves *at
// past it. An ill-formed byte moves one byte on, sets
// UCS_INVALID_REPRESENTATION, or UCS_SRC_ENDS_IN_PARTIAL_CHAR when the
// sequence is whole so far but the end cuts it, and returns the byte itself.
template <class Byte>
inline uint32_t ucs_utf8_next(const Byte *text, size_t length, size_t *at, UcsError *error)
{
    const size_t i = *at;
    const uint32_t lead = static_cast<uint8_t>(text[i]);
    *at = i + 1;
    if (lead < 0x80)
        return lead;
    size_t size;
    uint32_t cp;
    uint32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        cp = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        cp = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        cp = lead & 0x07;
        least = 0x10000;
    } else {
        ucs_set_error(error, UCS_INVALID_REPRESENTATION);
        return lead;
    }
    size_t k = 1;
    for (; k < size && i + k < length && (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80; ++k)
        cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    if (k < size) {
        ucs_set_error(error, i + k >= length ? UCS_SRC_ENDS_IN_PARTIAL_CHAR : UCS_INVALID_REPRESENTATION);
        return lead;
    }
    if (cp < least || !ucs_is_valid_codepoint(cp)) {
        ucs_set_error(error, UCS_INVALID_REPRESENTATION);
        return lead;
    }
    *at = i + size;
    return cp;
}

// Writes a valid code point as UTF-8 (room for 4) and returns the byte
// count; -1, with nothing written, for a surrogate value or one above
// 0x10FFFF, which UTF-8 text must not hold (ucs_encode_utf8 writes them).
template <class Byte>
inline int ucs_utf8_put(uint32_t cp, Byte *out)
{
    if (cp < 0x80) {
        out[0] = static_cast<Byte>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<Byte>(0xC0 | (cp >> 6));
        out[1] = static_cast<Byte>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (!ucs_is_valid_codepoint(cp))
        return -1;
    if (cp < 0x10000) {
        out[0] = static_cast<Byte>(0xE0 | (cp >> 12));
        out[1] = static_cast<Byte>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<Byte>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<Byte>(0xF0 | (cp >> 18));
    out[1] = static_cast<Byte>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<Byte>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<Byte>(0x80 | (cp & 0x3F));
    return 4;
}

// The locale is the calling thread's (what uselocale made current, else the
// process's): the library never sets one. A caller that converts a whole
// text asks ucs_locale_is_utf8 once and passes the answer to ucs_locale_put,
// which then writes UTF-8 without a call into the C library per character.
int ucs_locale_is_utf8();
// Writes cp in the locale's multibyte form (room for UCS_LOCALE_CHAR_MAX)
// and returns the byte count; -1 when the locale has no form for it (never
// for a surrogate value or a value above 0x10FFFF).
int ucs_locale_put_mb(uint32_t cp, char *out);
// Reads one multibyte character of the locale at text[*at] (*at below
// length) and moves *at past it; a NUL reads as 0. A byte that starts no
// character moves one byte on, sets UCS_INVALID_REPRESENTATION (or
// UCS_SRC_ENDS_IN_PARTIAL_CHAR when the end cuts it) and returns the byte.
uint32_t ucs_locale_next(const char *text, size_t length, size_t *at, UcsError *error);

template <class Byte>
inline int ucs_locale_put(uint32_t cp, int utf8, Byte *out)
{
    if (utf8)
        return ucs_utf8_put(cp, out);
    return ucs_locale_put_mb(cp, reinterpret_cast<char *>(out));
}

// Whole texts, appended to a container of bytes (push_back and
// append(pointer, count), as std::string) or of code units (push_back).
// lone and invalid are the stand-ins for what does not read, as above.

// UTF-8 when utf8 is set, else the locale's form.
template <class Out, class Unit>
inline void ucs_utf16_append_multibyte(Out &out, const Unit *text, size_t count, uint32_t lone, int utf8)
{
    for (size_t at = 0; at < count;) {
        UcsError error = 0;
        const uint32_t cp = ucs_utf16_next(text, count, &at, lone, &error);
        char bytes[UCS_LOCALE_CHAR_MAX];
        const int n = ucs_locale_put(cp, utf8, bytes);
        if (n < 0)
            out.push_back('?');
        else
            out.append(bytes, static_cast<size_t>(n));
    }
}

template <class Out, class Unit>
inline void ucs_utf16_append_utf8(Out &out, const Unit *text, size_t count,
                                  uint32_t lone = UCS_REPLACEMENT_CHARACTER)
{
    ucs_utf16_append_multibyte(out, text, count, lone, 1);
}

template <class Out, class Unit>
inline void ucs_utf16_append_locale(Out &out, const Unit *text, size_t count,
                                    uint32_t lone = UCS_REPLACEMENT_CHARACTER)
{
    ucs_utf16_append_multibyte(out, text, count, lone, ucs_locale_is_utf8());
}

template <class Out, class Unit>
inline void ucs_utf16_append_utf32(Out &out, const Unit *text, size_t count,
                                   uint32_t lone = UCS_REPLACEMENT_CHARACTER)
{
    for (size_t at = 0; at < count;) {
        UcsError error = 0;
        out.push_back(static_cast<typename Out::value_type>(ucs_utf16_next(text, count, &at, lone, &error)));
    }
}

// One character read with error, as UTF-16 units.
template <class Out>
inline void ucs_append_utf16(Out &out, uint32_t cp, UcsError error, uint32_t invalid)
{
    if (error != 0 && invalid != UCS_INVALID_AS_LATIN1)
        cp = invalid;
    typename Out::value_type units[2];
    const int n = ucs_utf16_put(cp, units, '?');
    for (int k = 0; k < n; ++k)
        out.push_back(units[k]);
}

template <class Out, class Byte>
inline void ucs_utf8_append_utf16(Out &out, const Byte *text, size_t length,
                                  uint32_t invalid = UCS_REPLACEMENT_CHARACTER)
{
    for (size_t at = 0; at < length;) {
        UcsError error = 0;
        const uint32_t cp = ucs_utf8_next(text, length, &at, &error);
        ucs_append_utf16(out, cp, error, invalid);
    }
}

template <class Out>
inline void ucs_locale_append_utf16(Out &out, const char *text, size_t length,
                                    uint32_t invalid = UCS_REPLACEMENT_CHARACTER)
{
    for (size_t at = 0; at < length;) {
        UcsError error = 0;
        const uint32_t cp = ucs_locale_next(text, length, &at, &error);
        ucs_append_utf16(out, cp, error, invalid);
    }
}
