/*
 * Converts, measures, cuts, validates and compares whole texts by calling the one-character codecs
 * in a loop. A codec advances a position owned by the loop, and the first error stored in the
 * error word ends the walk. ucs_convert picks its codecs by charset kind from two parallel arrays,
 * while the fixed-pair converters and the UTF-8 functions name theirs directly. Counting,
 * validating and finding the highest code point share ucs_each_char. Functions without an error
 * parameter keep the word local and fold it into their result.
 */
#include "libs/ziroduz/ravedevoz.h"

#include <cstring>

namespace {

// The largest signed 32-bit position. It stands for an unknown end when walking by character
// count, and caps sizes and string lengths that must fit an int32_t.
constexpr int32_t UCS_UNBOUNDED = 0x7FFFFFFF;

// Indexed by kind; 14 and 16, 15 and 17 share their codecs.
const UcsDecodeFn ucs_decoders[] = {
    nullptr,
    ucs_decode_hex2,
    ucs_decode_hex4,
    ucs_decode_hex6,
    ucs_decode_ascii7,
    ucs_decode_latin1,
    ucs_decode_utf8,
    ucs_decode_utf8_reversed,
    ucs_decode_ucs2le,
    ucs_decode_ucs2be,
    ucs_decode_utf16le,
    ucs_decode_utf16be,
    ucs_decode_utf16le_pair_reversed,
    ucs_decode_utf16be_pair_reversed,
    ucs_decode_utf32le,
    ucs_decode_utf32be,
    ucs_decode_utf32le,
    ucs_decode_utf32be,
    ucs_decode_table_le,
    ucs_decode_table_be,
};

// Must stay in the same order as ucs_decoders and the UcsCharsetKind values, because the kind is
// used directly as the index into both.
const UcsEncodeFn ucs_encoders[] = {
    nullptr,
    ucs_encode_hex2,
    ucs_encode_hex4,
    ucs_encode_hex6,
    ucs_encode_ascii7,
    ucs_encode_latin1,
    ucs_encode_utf8,
    ucs_encode_utf8_reversed,
    ucs_encode_ucs2le,
    ucs_encode_ucs2be,
    ucs_encode_utf16le,
    ucs_encode_utf16be,
    ucs_encode_utf16le_pair_reversed,
    ucs_encode_utf16be_pair_reversed,
    ucs_encode_utf32le,
    ucs_encode_utf32be,
    ucs_encode_utf32le,
    ucs_encode_utf32be,
    ucs_encode_table_le,
    ucs_encode_table_be,
};

bool ucs_kind_ok(UcsCharsetKind kind)
{
    // The enum has a fixed underlying type, so a caller can pass any int32_t in it. This check
    // keeps the index inside the codec arrays and off their null entry 0.
    return kind >= UCS_KIND_HEX2 && kind <= UCS_KIND_TABLE_BE;
}

// Identity map for the converters that change only the byte form, so that they can share one loop
// with the case converters.
uint32_t ucs_no_mapping(uint32_t cp)
{
    return cp;
}

// Signed, unlike UCS_REPLACEMENT_CHARACTER, because the encoders' substitute parameter uses -1 for
// none.
constexpr int32_t UCS_REPLACEMENT = 0xFFFD;

// The loop of the fixed-pair converters. Like ucs_convert, the encoder also
// writes the value a failing decoder returned; unlike it, an input position
// left beyond the length is not reported.
inline int32_t ucs_convert_fixed(const uint8_t *src, int32_t src_length, uint8_t *dst, int32_t dst_capacity,
                                 UcsError *error, UcsDecodeFn decode, UcsEncodeFn encode,
                                 uint32_t (*map)(uint32_t), int32_t substitute)
{
    // A negative src_length skips the loop and gives 0, or -1 if the caller's error word was
    // already set.
    int32_t in = 0, out = 0;
    while (in < src_length && *error == 0) {
        // The codecs get a null table here, so the table-driven kinds cannot be used with this
        // loop.
        const uint32_t cp = decode(nullptr, src, &in, src_length, error);
        encode(map(cp), nullptr, dst, &out, dst_capacity, substitute, error);
    }
    return *error != 0 ? -1 : out;
}

// Decodes while the position is below the length and no error is set,
// handing each code point to visit; stops early when visit says so.
template <class Visit>
inline UcsError ucs_each_char(const uint8_t *text, int32_t length, const UcsCharsetTable *table, UcsDecodeFn decode,
                              Visit visit)
{
    UcsError error = 0;
    int32_t pos = 0;
    while (pos < length && error == 0) {
        const uint32_t cp = decode(table, text, &pos, length, &error);
        // A value from a failed decode is not handed to visit. A visitor can end the walk with an
        // error by setting the word, or without one by returning false.
        if (error == 0 && !visit(cp, &error))
            break;
    }
    return error;
}

int32_t ucs_count(const uint8_t *text, int32_t length, const UcsCharsetTable *table, UcsDecodeFn decode)
{
    int32_t count = 0;
    const UcsError error = ucs_each_char(text, length, table, decode, [&](uint32_t, UcsError *) {
        ++count;
        return true;
    });
    return error != 0 ? -1 : count;
}

int ucs_valid(const uint8_t *text, int32_t length, const UcsCharsetTable *table, UcsDecodeFn decode)
{
    const UcsError error = ucs_each_char(text, length, table, decode, [](uint32_t cp, UcsError *e) {
        // The codecs let surrogate values through, so a clean decode is not enough: ED A0 80 reads
        // as 0xD800 and is refused here. Setting the error also ends the walk, although the
        // visitor returns true.
        if (!ucs_is_valid_codepoint(cp))
            ucs_set_error(e, UCS_INVALID_REPRESENTATION);
        return true;
    });
    return error == 0;
}

int32_t ucs_offset(const uint8_t *text, int32_t n, const UcsCharsetTable *table, UcsDecodeFn decode)
{
    // With n of 0 or less nothing is read and the offset is 0.
    UcsError error = 0;
    int32_t pos = 0;
    // The first error ends the walk: the end of the text is unknown here, so
    // nothing past a malformed character is read.
    for (int32_t i = 0; i < n && error == 0; ++i)
        decode(table, text, &pos, UCS_UNBOUNDED, &error);
    return error != 0 ? -1 : pos;
}

} // namespace

int32_t ucs_convert(const uint8_t *src, int32_t src_length, UcsCharsetKind src_kind,
                    const UcsCharsetTable *src_table, uint8_t *dst, int32_t dst_capacity,
                    UcsCharsetKind dst_kind, const UcsCharsetTable *dst_table, UcsError *error)
{
    // ucs_set_error keeps an earlier code, so an error the caller brought in survives a bad kind,
    // and the test below returns before either array is indexed.
    if (!ucs_kind_ok(src_kind))
        ucs_set_error(error, UCS_BAD_CHARSET_KIND);
    if (!ucs_kind_ok(dst_kind))
        ucs_set_error(error, UCS_BAD_CHARSET_KIND);
    if (*error != 0)
        return -1;
    const UcsDecodeFn decode = ucs_decoders[src_kind];
    const UcsEncodeFn encode = ucs_encoders[dst_kind];
    int32_t in = 0, out = 0;
    while (in < src_length && *error == 0) {
        // The encoder runs even after a failed decode, so the destination may end with the value
        // the decoder returned. The decoder's code stays in the error word, and the result is -1.
        const uint32_t cp = decode(src_table, src, &in, src_length, error);
        encode(cp, dst_table, dst, &out, dst_capacity, -1, error);
    }
    // Only a negative length gets here without an earlier error.
    if (in != src_length)
        ucs_set_error(error, UCS_INVALID_REPRESENTATION);
    return *error != 0 ? -1 : out;
}

int ucs_is_ascii(const char *text)
{
    // An empty string has no byte to refuse and counts as ASCII.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        if (*p & 0x80)
            return 0;
    return 1;
}

int32_t ucs_utf8_copy_whole_chars(char *dst, const char *src, uint64_t size)
{
    // Texts are addressed with signed 32-bit positions; a larger size can
    // only be honoured up to the first 2 GiB.
    const int32_t length = size > uint64_t{UCS_UNBOUNDED} ? UCS_UNBOUNDED : static_cast<int32_t>(size);
    const uint8_t *text = reinterpret_cast<const uint8_t *>(src);
    UcsError error = 0;
    int32_t copy = 0;
    // The NUL test looks only at the start of each character, so copy must stay on a character
    // boundary.
    while (copy < length && error == 0 && text[copy] != 0) {
        // Decoding moves a scratch position; copy takes it over only on success and so marks the
        // end of the last whole character.
        int32_t pos = copy;
        ucs_decode_utf8(nullptr, text, &pos, length, &error);
        if (error == 0)
            copy = pos;
    }
    // A character cut by the size limit just ends the prefix. With size 3, the bytes 61 E2 82 AC
    // give copy = 1: the 61 is copied, dst[1] becomes 0 and 1 is returned.
    if (error != 0 && error != UCS_SRC_ENDS_IN_PARTIAL_CHAR)
        return -1;
    if (copy > 0)
        memcpy(dst, src, static_cast<size_t>(copy));
    // When the prefix fills size exactly there is no room for a NUL and none is written, so the
    // caller must go by the returned count. A size of 0 leaves dst untouched.
    if (copy < length)
        dst[copy] = 0;
    return copy;
}

size_t ucs_utf8_cut(const char *text, size_t length, size_t limit)
{
    const size_t end = limit < length ? limit : length;
    auto byte = [text](size_t at) { return static_cast<unsigned char>(text[at]); };
    // A character has at most three continuation bytes after its lead.
    size_t lead = end;
    // Steps back over continuation bytes until byte lead - 1 is the possible lead. The limit of
    // three steps keeps the cost constant on malformed text.
    while (lead > 0 && end - lead < 3 && (byte(lead - 1) & 0xC0) == 0x80)
        --lead;
    // The text is empty, or holds only continuation bytes up to the cut, so there is no lead to
    // judge by.
    if (lead == 0)
        return end;
    const unsigned char c = byte(lead - 1);
    // For 61 E2 82 AC and limit 3, lead stops at 2 and c is E2. It needs 3 bytes but only 3 - 2 +
    // 1 = 2 are there, so the cut falls back to 1. ASCII and bytes that are no lead get need 0 and
    // leave the cut at end.
    const size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    return need > end - lead + 1 ? lead - 1 : end;
}

uint32_t ucs_utf8_max_codepoint(const uint8_t *text, int32_t length)
{
    uint32_t highest = 0;
    // The error is dropped on purpose of the contract: malformed text still yields the highest
    // value seen before it.
    ucs_each_char(text, length, nullptr, ucs_decode_utf8, [&](uint32_t cp, UcsError *) {
        if (cp > highest)
            highest = cp;
        return true;
    });
    return highest;
}

int ucs_utf8_validate(const uint8_t *text, int32_t length)
{
    return ucs_valid(text, length, nullptr, ucs_decode_utf8);
}

int ucs_validate(const uint8_t *text, int32_t length, const UcsCharsetTable *table, UcsDecodeFn decode)
{
    return ucs_valid(text, length, table, decode);
}

int ucs_utf8_is_identifier(const uint8_t *text, int32_t length, int32_t *count)
{
    constexpr uint32_t anywhere = (1u << UCS_CAT_LU) | (1u << UCS_CAT_LL) | (1u << UCS_CAT_LT) | (1u << UCS_CAT_LM)
                                  | (1u << UCS_CAT_LO) | (1u << UCS_CAT_NL);
    constexpr uint32_t continuing = (1u << UCS_CAT_MN) | (1u << UCS_CAT_MC) | (1u << UCS_CAT_ND)
                                    | (1u << UCS_CAT_CF) | (1u << UCS_CAT_PC);
    int32_t index = 0;
    UcsError error = 0;
    int32_t pos = 0;
    while (pos < length) {
        const uint32_t cp = ucs_decode_utf8(nullptr, text, &pos, length, &error);
        if (error != 0)
            return 0;
        // Categories run from 0 to 30, so each fits one bit of a 32-bit mask.
        const uint32_t bit = 1u << ucs_general_category(cp);
        // U+00B7 is punctuation of category Po, which neither mask holds, so it is named by
        // itself. "a1" passes because the digit has index 1; "1a" fails at its first character.
        const bool accepted = (bit & anywhere) || ((bit & continuing) && index > 0) || cp == 0x00B7;
        if (!accepted)
            return 0;
        ++index;
    }
    // Written only on success, in characters rather than bytes; the caller may pass null.
    if (count)
        *count = index;
    return 1;
}

int32_t ucs_utf8_char_offset(const uint8_t *text, int32_t n)
{
    return ucs_offset(text, n, nullptr, ucs_decode_utf8);
}

int32_t ucs_char_offset(const uint8_t *text, int32_t n, const UcsCharsetTable *table, UcsDecodeFn decode)
{
    return ucs_offset(text, n, table, decode);
}

int32_t ucs_utf8_char_count(const uint8_t *text, int32_t length)
{
    return ucs_count(text, length, nullptr, ucs_decode_utf8);
}

int32_t ucs_utf8_reversed_char_count(const uint8_t *text, int32_t length)
{
    return ucs_count(text, length, nullptr, ucs_decode_utf8_reversed);
}

int32_t ucs_char_count(const uint8_t *text, int32_t length, const UcsCharsetTable *table, UcsDecodeFn decode)
{
    return ucs_count(text, length, table, decode);
}

// Each use defines one public converter with its codecs, map and substitute fixed at compile time.
#define UCS_DEFINE_CONVERTER(name, decoder, encoder, map, substitute)                                     \
    int32_t name(const uint8_t *src, int32_t src_length, uint8_t *dst, int32_t dst_capacity, UcsError *error) \
    {                                                                                                     \
        return ucs_convert_fixed(src, src_length, dst, dst_capacity, error, decoder, encoder, map, substitute); \
    }

// Output can be longer than input, so capacity needs its own reckoning: Latin-1 E9 becomes C3 A9
// in UTF-8, and two digits in hex2. The pairs between hex2 and Latin-1 pass -1, as neither has
// room for U+FFFD, so an unrepresentable character fails the call.
UCS_DEFINE_CONVERTER(ucs_latin1_to_utf8, ucs_decode_latin1, ucs_encode_utf8, ucs_no_mapping, UCS_REPLACEMENT)
UCS_DEFINE_CONVERTER(ucs_latin1_to_utf8_reversed, ucs_decode_latin1, ucs_encode_utf8_reversed, ucs_no_mapping,
                     UCS_REPLACEMENT)
UCS_DEFINE_CONVERTER(ucs_utf32be_to_utf8, ucs_decode_utf32be, ucs_encode_utf8, ucs_no_mapping, UCS_REPLACEMENT)
UCS_DEFINE_CONVERTER(ucs_utf32le_to_utf8_reversed, ucs_decode_utf32le, ucs_encode_utf8_reversed, ucs_no_mapping,
                     UCS_REPLACEMENT)
UCS_DEFINE_CONVERTER(ucs_utf8_to_utf32be, ucs_decode_utf8, ucs_encode_utf32be, ucs_no_mapping, UCS_REPLACEMENT)
UCS_DEFINE_CONVERTER(ucs_utf8_reversed_to_utf32le, ucs_decode_utf8_reversed, ucs_encode_utf32le, ucs_no_mapping,
                     UCS_REPLACEMENT)
UCS_DEFINE_CONVERTER(ucs_hex2_to_latin1, ucs_decode_hex2, ucs_encode_latin1, ucs_no_mapping, -1)
UCS_DEFINE_CONVERTER(ucs_latin1_to_hex2, ucs_decode_latin1, ucs_encode_hex2, ucs_no_mapping, -1)
UCS_DEFINE_CONVERTER(ucs_utf8_to_titlecase, ucs_decode_utf8, ucs_encode_utf8, ucs_to_titlecase, UCS_REPLACEMENT)
UCS_DEFINE_CONVERTER(ucs_utf8_reversed_to_titlecase, ucs_decode_utf8_reversed, ucs_encode_utf8_reversed,
                     ucs_to_titlecase, UCS_REPLACEMENT)
UCS_DEFINE_CONVERTER(ucs_utf32le_to_titlecase, ucs_decode_utf32le, ucs_encode_utf32le, ucs_to_titlecase,
                     UCS_REPLACEMENT)
UCS_DEFINE_CONVERTER(ucs_utf32le_to_lowercase, ucs_decode_utf32le, ucs_encode_utf32le, ucs_to_lowercase,
                     UCS_REPLACEMENT)

int ucs_utf8_casecmp(const char *a, const char *b, UcsError *error)
{
    // Each string is decoded within its own NUL, so that a sequence cut by
    // the NUL is reported instead of read past it, and a string that has
    // ended keeps giving 0 without moving on.
    const uint8_t *ta = reinterpret_cast<const uint8_t *>(a);
    const uint8_t *tb = reinterpret_cast<const uint8_t *>(b);
    // The cap keeps the cast to int32_t from overflowing; text beyond it is not compared.
    const int32_t la = static_cast<int32_t>(strnlen(a, UCS_UNBOUNDED));
    const int32_t lb = static_cast<int32_t>(strnlen(b, UCS_UNBOUNDED));
    int32_t pa = 0, pb = 0;
    // Runs until both strings have ended, so a longer string is not taken as equal to its own
    // prefix.
    while ((pa < la || pb < lb) && *error == 0) {
        // An ended string gives 0, which sorts below the other's next character: "ab" against
        // "ABC" ties twice, then compares 0 with 0x43 and returns -1.
        const uint32_t ca = pa < la ? ucs_to_titlecase(ucs_decode_utf8(nullptr, ta, &pa, la, error)) : 0;
        const uint32_t cb = pb < lb ? ucs_to_titlecase(ucs_decode_utf8(nullptr, tb, &pb, lb, error)) : 0;
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // Also reached when the error word was set on entry or by a decode whose values matched, so 0
    // means equal only while *error is 0.
    return 0;
}
