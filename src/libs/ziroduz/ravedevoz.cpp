/*
 * Converts one character per call between a code point and its encoded bytes, for hexadecimal
 * digits, single-byte sets, UTF-8, UCS-2, UTF-16, UTF-32 and table-driven charsets. The exported
 * functions are thin wrappers that fix byte order, digit count or surrogate order as template
 * arguments of shared helpers, so those choices are settled at compile time. Decoders share one
 * signature and encoders another; codecs that need no table leave that parameter unnamed. The
 * position behind pos carries the state from byte to byte and from call to call, while problems
 * are reported through the error argument, because the return value alone cannot show a failure.
 */
#include "libs/ziroduz/ravedevoz.h"

#include <cassert>

// Every byte goes through ucs_get_byte / ucs_put_byte, which hold the only
// bound test; nothing here tests whether a whole character fits first, so a
// character cut by either end is read or written as far as it reaches.

namespace {

// Applies the substitution rule: an unacceptable code point is replaced by
// the substitute when that one is acceptable, else nothing may be written.
template <class Accept>
inline bool ucs_accept(uint32_t *cp, int32_t substitute, UcsError *error, Accept accept)
{
    // The same predicate judges both the character and the substitute, so a substitute that the
    // target encoding cannot hold never reaches the output.
    if (accept(*cp))
        return true;
    // A substitute of -1 means none was given; it must be excluded before the cast, which would
    // turn it into 0xFFFFFFFF.
    if (substitute != -1 && accept(static_cast<uint32_t>(substitute))) {
        *cp = static_cast<uint32_t>(substitute);
        // The caller's code point has been overwritten by now, so it encodes the substitute with
        // the same code as an ordinary character, and no error is recorded.
        return true;
    }
    // On false the code point is unchanged and the caller has to return without writing.
    ucs_set_error(error, UCS_UNREPRESENTABLE);
    return false;
}

// The upper limit is what a surrogate pair can reach: 0xDBFF with 0xDFFF gives 0x10FFFF. Surrogate
// values themselves are refused because, written as single units, they would read back as half of
// a pair.
inline bool ucs_utf16_accepts(uint32_t cp)
{
    return cp <= 0x10FFFF && !ucs_is_surrogate(cp);
}

template <bool BigEndian>
inline uint32_t ucs_get16(const uint8_t *src, int32_t *pos, int32_t length, UcsError *error)
{
    // The bytes are fetched in separate statements because each call moves the position; inside
    // one expression the order of the calls would be unspecified. For the bytes 12 34 the result
    // is 0x1234 in big-endian order and 0x3412 in little-endian order.
    const uint32_t a = ucs_get_byte(src, pos, length, error);
    const uint32_t b = ucs_get_byte(src, pos, length, error);
    return BigEndian ? (a << 8) | b : (b << 8) | a;
}

template <bool BigEndian>
inline uint32_t ucs_get32(const uint8_t *src, int32_t *pos, int32_t length, UcsError *error)
{
    // One statement per byte fixes the reading order, as in ucs_get16. The variables are unsigned
    // 32-bit values, so shifting the top byte by 24 cannot overflow a signed int.
    const uint32_t a = ucs_get_byte(src, pos, length, error);
    const uint32_t b = ucs_get_byte(src, pos, length, error);
    const uint32_t c = ucs_get_byte(src, pos, length, error);
    const uint32_t d = ucs_get_byte(src, pos, length, error);
    return BigEndian ? (a << 24) | (b << 16) | (c << 8) | d : (d << 24) | (c << 16) | (b << 8) | a;
}

template <bool BigEndian>
inline void ucs_put16(uint32_t v, uint8_t *dst, int32_t *pos, int32_t capacity, UcsError *error)
{
    // Only the low 16 bits are kept, so callers must have limited v to 0xFFFF beforehand.
    const uint8_t hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
    ucs_put_byte(BigEndian ? hi : lo, dst, pos, capacity, error);
    ucs_put_byte(BigEndian ? lo : hi, dst, pos, capacity, error);
}

template <bool BigEndian>
inline void ucs_put32(uint32_t v, uint8_t *dst, int32_t *pos, int32_t capacity, UcsError *error)
{
    // Both branches write the same four bytes in opposite order; any 32-bit value fits, so no
    // range test comes first.
    if (BigEndian) {
        ucs_put_byte(static_cast<uint8_t>(v >> 24), dst, pos, capacity, error);
        ucs_put_byte(static_cast<uint8_t>(v >> 16), dst, pos, capacity, error);
        ucs_put_byte(static_cast<uint8_t>(v >> 8), dst, pos, capacity, error);
        ucs_put_byte(static_cast<uint8_t>(v), dst, pos, capacity, error);
    } else {
        ucs_put_byte(static_cast<uint8_t>(v), dst, pos, capacity, error);
        ucs_put_byte(static_cast<uint8_t>(v >> 8), dst, pos, capacity, error);
        ucs_put_byte(static_cast<uint8_t>(v >> 16), dst, pos, capacity, error);
        ucs_put_byte(static_cast<uint8_t>(v >> 24), dst, pos, capacity, error);
    }
}

// ---- hexadecimal ----

template <int Digits>
inline uint32_t ucs_decode_hex(const uint8_t *src, int32_t *pos, int32_t length, UcsError *error)
{
    // Each digit pushes the earlier ones up by four bits: for the digits 4 and 1 the value goes
    // from 0 to 4 to 0x41. A bad digit is reported by ucs_hex_value through error, but the loop
    // goes on, so a call always asks for the full number of digits.
    uint32_t value = 0;
    for (int i = 0; i < Digits; ++i)
        value = (value << 4) | ucs_hex_value(ucs_get_byte(src, pos, length, error), error);
    return value;
}

template <int Digits>
inline void ucs_encode_hex(uint32_t cp, uint8_t *dst, int32_t *pos, int32_t capacity, int32_t substitute,
                           UcsError *error)
{
    // The largest value that fits the digits: 0xFF for two, 0xFFFF for four, 0xFFFFFF for six.
    // Digits must stay below 8, since eight would shift a 32-bit one by 32, which is undefined.
    constexpr uint32_t max = (uint32_t{1} << (4 * Digits)) - 1;
    if (!ucs_accept(&cp, substitute, error, [](uint32_t c) { return c <= max; }))
        return;
    // Runs from the most significant digit down and keeps leading zeros, so the width is fixed.
    // With four digits, 0x20AC is taken apart at shifts 12, 8, 4 and 0 into 2, 0, A and C.
    for (int shift = 4 * (Digits - 1); shift >= 0; shift -= 4)
        ucs_put_byte(ucs_hex_digit((cp >> shift) & 0xF, error), dst, pos, capacity, error);
}

// ---- UTF-8 byte sequences, shared by the forward and reversed forms ----

// Fills seq with the UTF-8 bytes of cp (lead byte first) and returns their
// count; cp must be at most 0x1FFFFF.
inline int ucs_utf8_bytes(uint32_t cp, uint8_t seq[4])
{
    const uint32_t UChar = cp;
    // The tests run upwards, so each character gets the shortest sequence that holds it; the
    // asserts in each branch restate the lower and upper limit in bits.
    if (UChar < 0x80) {
        assert(UChar >> 7 == 0);
        seq[0] = static_cast<uint8_t>(UChar);
        return 1;
    }
    if (UChar < 0x800) {
        assert(UChar >> 11 == 0);
        assert(UChar >> 7 != 0);
        // The lead byte takes the bits above the low six: 0xE9 gives 0xC0 + 3 and 0x80 + 0x29,
        // which is C3 A9.
        seq[0] = static_cast<uint8_t>(0xC0 + (UChar >> 6));
        seq[1] = static_cast<uint8_t>(0x80 + (UChar & 0x3F));
        return 2;
    }
    if (UChar < 0x10000) {
        assert(UChar >> 16 == 0);
        assert(UChar >> 11 != 0);
        // Four bits go into the lead byte and six into each of the others: 0x20AC splits into 2, 2
        // and 0x2C, giving E2 82 AC.
        seq[0] = static_cast<uint8_t>(0xE0 + (UChar >> 12));
        seq[1] = static_cast<uint8_t>(0x80 + ((UChar >> 6) & 0x3F));
        seq[2] = static_cast<uint8_t>(0x80 + (UChar & 0x3F));
        return 3;
    }
    // Values above 0x1FFFFF would push the lead byte past 0xF7, out of the four-byte pattern. Both
    // callers filter with ucs_utf8_accepts first. As an example, 0x1F600 becomes F0 9F 98 80.
    assert(UChar >> 21 == 0);
    assert(UChar >> 16 != 0);
    seq[0] = static_cast<uint8_t>(0xF0 + (UChar >> 18));
    seq[1] = static_cast<uint8_t>(0x80 + ((UChar >> 12) & 0x3F));
    seq[2] = static_cast<uint8_t>(0x80 + ((UChar >> 6) & 0x3F));
    seq[3] = static_cast<uint8_t>(0x80 + (UChar & 0x3F));
    return 4;
}

// The limit is the capacity of the four-byte form, 3 + 6 + 6 + 6 = 21 bits, and matches the
// precondition of ucs_utf8_bytes. It is wider than the range that ucs_utf16_accepts allows.
inline bool ucs_utf8_accepts(uint32_t cp)
{
    return cp <= 0x1FFFFF;
}

inline bool ucs_is_continuation(uint32_t b)
{
    // Continuation bytes carry 10 in their top two bits, so 0x80 to 0xBF match.
    return (b & 0xC0) == 0x80;
}

// ---- UTF-16 ----

template <bool BigEndian, bool PairReversed>
inline uint32_t ucs_decode_utf16(const uint8_t *src, int32_t *pos, int32_t length, UcsError *error)
{
    // The unit that opens a pair: high surrogate normally, low when reversed.
    constexpr uint32_t opener = PairReversed ? 0xDC00 : 0xD800;
    // The mask 0xFC00 used below keeps the top six bits of a unit, which reduces 0xD800 to 0xDBFF
    // to 0xD800 and 0xDC00 to 0xDFFF to 0xDC00. One comparison therefore recognises each half.
    constexpr uint32_t closer = PairReversed ? 0xD800 : 0xDC00;
    const uint32_t u1 = ucs_get16<BigEndian>(src, pos, length, error);
    if ((u1 & 0xFC00) != opener)
        return u1;
    const uint32_t u2 = ucs_get16<BigEndian>(src, pos, length, error);
    if ((u2 & 0xFC00) != closer) {
        // The second unit has already been read at this point, so a broken pair consumes both
        // units and decoding does not resume at the second one.
        ucs_set_error(error, UCS_INVALID_REPRESENTATION);
        return 0;
    }
    // Undoes the reversal before the arithmetic. For 0xD83D and 0xDE00 the ten-bit parts are 0x3D
    // and 0x200, so the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600.
    const uint32_t high = PairReversed ? u2 : u1, low = PairReversed ? u1 : u2;
    return 0x10000 + ((high & 0x3FF) << 10) + (low & 0x3FF);
}

template <bool BigEndian, bool PairReversed>
inline void ucs_encode_utf16(uint32_t cp, uint8_t *dst, int32_t *pos, int32_t capacity, int32_t substitute,
                             UcsError *error)
{
    // Must come before the split below, which is only right for values up to 0x10FFFF. The
    // substitute may itself need a pair, because the size test uses the replaced value.
    if (!ucs_accept(&cp, substitute, error, ucs_utf16_accepts))
        return;
    if (cp < 0x10000) {
        ucs_put16<BigEndian>(cp, dst, pos, capacity, error);
        return;
    }
    // The high half needs 0x10000 subtracted, the low half does not, since the low ten bits of
    // 0x10000 are zero. For 0x1F600 this gives 0xD83D and 0xDE00.
    const uint32_t high = 0xD800 + ((cp - 0x10000) >> 10), low = 0xDC00 + (cp & 0x3FF);
    // PairReversed swaps whole units only; the byte order inside each unit still follows
    // BigEndian.
    ucs_put16<BigEndian>(PairReversed ? low : high, dst, pos, capacity, error);
    ucs_put16<BigEndian>(PairReversed ? high : low, dst, pos, capacity, error);
}

// ---- table-driven ----

inline const UcsCodeRange *ucs_table_ranges(const UcsCharsetTable *table, int32_t *count)
{
    *count = table ? table->range_count : 0;
    // A null table looks like a table without ranges, so the search loops of both directions need
    // no null test of their own.
    return table ? table->ranges : nullptr;
}

template <bool BigEndian>
inline uint32_t ucs_decode_table(const UcsCharsetTable *table, const uint8_t *src, int32_t *pos, int32_t length,
                                 UcsError *error)
{
    uint32_t value = 0;
    // A null table is treated like an unsupported width: nothing is read and the position stays
    // where it was.
    switch (table ? table->octets : 0) {
    case 1:
        value = ucs_get_byte(src, pos, length, error);
        break;
    case 2:
        value = ucs_get16<BigEndian>(src, pos, length, error);
        break;
    case 4:
        value = ucs_get32<BigEndian>(src, pos, length, error);
        break;
    default:
        ucs_set_error(error, UCS_BAD_OCTET_COUNT);
        break;
    }
    int32_t count;
    // The ranges are searched in order and the first match wins. With a range from 0x80 to 0xFF
    // and an offset of 0x360, the byte 0x90 becomes 0x3F0.
    const UcsCodeRange *ranges = ucs_table_ranges(table, &count);
    for (int32_t i = 0; i < count; ++i)
        if (ranges[i].first <= value && value <= ranges[i].last)
            return value + ranges[i].offset;
    // No range covers the value, so the raw number is returned along with the error instead of a
    // code point.
    ucs_set_error(error, UCS_INVALID_REPRESENTATION);
    return value;
}

// Finds the byte value of cp; false when no range covers it.
inline bool ucs_table_lookup(const UcsCharsetTable *table, uint32_t cp, uint32_t *value)
{
    int32_t count;
    const UcsCodeRange *ranges = ucs_table_ranges(table, &count);
    for (int32_t i = 0; i < count; ++i) {
        // Inverts the decoder's addition, then tests the result against the byte range. With the
        // range 0x80 to 0xFF and offset 0x360, 0x3F0 gives 0x90, while 0x100 wraps around to
        // 0xFFFFFDA0 and fails the test against last.
        const uint32_t d = cp - ranges[i].offset;
        if (ranges[i].first <= d && d <= ranges[i].last) {
            *value = d;
            return true;
        }
    }
    // The output value is left untouched here, so callers may use it only after a true result.
    return false;
}

template <bool BigEndian>
inline void ucs_encode_table(uint32_t cp, const UcsCharsetTable *table, uint8_t *dst, int32_t *pos,
                             int32_t capacity, int32_t substitute, UcsError *error)
{
    uint32_t d = 0;
    // The substitute is a code point too and goes through the same table. For a null table both
    // lookups fail and the function returns here, which is what allows the switch below to
    // dereference table without a test.
    if (!ucs_table_lookup(table, cp, &d)
        && (substitute == -1 || !ucs_table_lookup(table, static_cast<uint32_t>(substitute), &d))) {
        ucs_set_error(error, UCS_UNREPRESENTABLE);
        return;
    }
    // A matched value that is too wide is the table's fault, not the
    // character's, so it is not replaced by the substitute.
    switch (table->octets) {
    case 1:
        if (d > 0xFF) {
            ucs_set_error(error, UCS_TABLE_VALUE_TOO_WIDE);
            return;
        }
        ucs_put_byte(static_cast<uint8_t>(d), dst, pos, capacity, error);
        return;
    case 2:
        if (d > 0xFFFF) {
            ucs_set_error(error, UCS_TABLE_VALUE_TOO_WIDE);
            return;
        }
        ucs_put16<BigEndian>(d, dst, pos, capacity, error);
        return;
    case 4:
        // No width test is needed, as d is itself a 32-bit value.
        ucs_put32<BigEndian>(d, dst, pos, capacity, error);
        return;
    default:
        // Reached when a range matched but the table's octet count is not 1, 2 or 4; nothing is
        // written.
        ucs_set_error(error, UCS_BAD_OCTET_COUNT);
        return;
    }
}

} // namespace

// ---- exported codecs ----

uint32_t ucs_decode_hex2(const UcsCharsetTable *, const uint8_t *src, int32_t *pos, int32_t length, UcsError *error)
{
    // Two digits cover 0 to 0xFF, so every well-formed pair is a valid code point here.
    return ucs_decode_hex<2>(src, pos, length, error);
}

void ucs_encode_hex2(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos, int32_t capacity,
                     int32_t substitute, UcsError *error)
{
    // Code points above 0xFF need the substitute or fail as unrepresentable.
    ucs_encode_hex<2>(cp, dst, pos, capacity, substitute, error);
}

uint32_t ucs_decode_hex4(const UcsCharsetTable *, const uint8_t *src, int32_t *pos, int32_t length, UcsError *error)
{
    return ucs_decode_hex<4>(src, pos, length, error);
}

void ucs_encode_hex4(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos, int32_t capacity,
                     int32_t substitute, UcsError *error)
{
    ucs_encode_hex<4>(cp, dst, pos, capacity, substitute, error);
}

uint32_t ucs_decode_hex6(const UcsCharsetTable *, const uint8_t *src, int32_t *pos, int32_t length, UcsError *error)
{
    return ucs_decode_hex<6>(src, pos, length, error);
}

void ucs_encode_hex6(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos, int32_t capacity,
                     int32_t substitute, UcsError *error)
{
    ucs_encode_hex<6>(cp, dst, pos, capacity, substitute, error);
}

uint32_t ucs_decode_ascii7(const UcsCharsetTable *, const uint8_t *src, int32_t *pos, int32_t length,
                           UcsError *error)
{
    const uint8_t b = ucs_get_byte(src, pos, length, error);
    // The byte is still returned when its top bit is set, so the error is the only sign that it
    // was not ASCII.
    if (b > 0x7F)
        ucs_set_error(error, UCS_INVALID_REPRESENTATION);
    return b;
}

void ucs_encode_ascii7(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos, int32_t capacity,
                       int32_t substitute, UcsError *error)
{
    // The predicate applies to the substitute as well: one above 0x7F is refused and nothing is
    // written.
    if (ucs_accept(&cp, substitute, error, [](uint32_t c) { return c <= 0x7F; }))
        ucs_put_byte(static_cast<uint8_t>(cp), dst, pos, capacity, error);
}

uint32_t ucs_decode_latin1(const UcsCharsetTable *, const uint8_t *src, int32_t *pos, int32_t length,
                           UcsError *error)
{
    // Latin-1 byte values equal the first 256 code points, so neither a mapping nor a validity
    // test is needed.
    return ucs_get_byte(src, pos, length, error);
}

void ucs_encode_latin1(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos, int32_t capacity,
                       int32_t substitute, UcsError *error)
{
    if (ucs_accept(&cp, substitute, error, [](uint32_t c) { return c <= 0xFF; }))
        ucs_put_byte(static_cast<uint8_t>(cp), dst, pos, capacity, error);
}

uint32_t ucs_decode_utf8(const UcsCharsetTable *, const uint8_t *src, int32_t *pos, int32_t length,
                         UcsError *error)
{
    // The top bits of the first byte tell how many more to read: 110 announces one, 1110 two and
    // 11110 three.
    const uint32_t b = ucs_get_byte(src, pos, length, error);
    if (b < 0x80)
        return b;
    // Every announced byte is read before any is tested, so a malformed
    // sequence is skipped whole.
    if ((b & 0xE0) == 0xC0) {
        const uint32_t c = ucs_get_byte(src, pos, length, error);
        if (ucs_is_continuation(c))
            return ((b & 0x1F) << 6) + (c & 0x3F);
    } else if ((b & 0xF0) == 0xE0) {
        // The lead byte supplies the top four bits: E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC.
        const uint32_t c = ucs_get_byte(src, pos, length, error);
        const uint32_t d = ucs_get_byte(src, pos, length, error);
        if (ucs_is_continuation(c) && ucs_is_continuation(d))
            return ((b & 0x0F) << 12) + ((c & 0x3F) << 6) + (d & 0x3F);
    } else if ((b & 0xF8) == 0xF0) {
        const uint32_t c = ucs_get_byte(src, pos, length, error);
        const uint32_t d = ucs_get_byte(src, pos, length, error);
        const uint32_t e = ucs_get_byte(src, pos, length, error);
        if (ucs_is_continuation(c) && ucs_is_continuation(d) && ucs_is_continuation(e))
            return ((b & 0x07) << 18) + ((c & 0x3F) << 12) + ((d & 0x3F) << 6) + (e & 0x3F);
    }
    // Gets here from a failed continuation test, or directly when the first byte is a stray
    // continuation byte or lies in 0xF8 to 0xFF; in the direct case just one byte is consumed. The
    // result 0 is also what a genuine zero byte decodes to, so callers have to look at error.
    ucs_set_error(error, UCS_INVALID_REPRESENTATION);
    return 0;
}

void ucs_encode_utf8(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos, int32_t capacity,
                     int32_t substitute, UcsError *error)
{
    // Guarantees the precondition of ucs_utf8_bytes, also when the substitute has taken the
    // character's place.
    if (!ucs_accept(&cp, substitute, error, ucs_utf8_accepts))
        return;
    if (cp < 0x80) { // the common case, without the sequence buffer
        ucs_put_byte(static_cast<uint8_t>(cp), dst, pos, capacity, error);
        return;
    }
    uint8_t seq[4];
    const int n = ucs_utf8_bytes(cp, seq);
    for (int i = 0; i < n; ++i)
        ucs_put_byte(seq[i], dst, pos, capacity, error);
}

uint32_t ucs_decode_utf8_reversed(const UcsCharsetTable *, const uint8_t *src, int32_t *pos, int32_t length,
                                  UcsError *error)
{
    // Unlike the forward form, each byte is tested as soon as it is read.
    const uint32_t b1 = ucs_get_byte(src, pos, length, error);
    if (b1 < 0x80)
        return b1;
    // The sequence arrives last byte first, so b1 holds the lowest six bits and its length is
    // unknown until a lead byte turns up. That lead must announce exactly the number of
    // continuation bytes already seen: AC 82 E2 gives 0x20AC.
    if (ucs_is_continuation(b1)) {
        const uint32_t b2 = ucs_get_byte(src, pos, length, error);
        if ((b2 & 0xE0) == 0xC0)
            return ((b2 & 0x1F) << 6) + (b1 & 0x3F);
        if (ucs_is_continuation(b2)) {
            const uint32_t b3 = ucs_get_byte(src, pos, length, error);
            if ((b3 & 0xF0) == 0xE0)
                return ((b3 & 0x0F) << 12) + ((b2 & 0x3F) << 6) + (b1 & 0x3F);
            if (ucs_is_continuation(b3)) {
                const uint32_t b4 = ucs_get_byte(src, pos, length, error);
                if ((b4 & 0xF8) == 0xF0)
                    return ((b4 & 0x07) << 18) + ((b3 & 0x3F) << 12) + ((b2 & 0x3F) << 6) + (b1 & 0x3F);
            }
        }
    }
    // How far the position has moved depends on where the sequence broke: a first byte of 0xC0 or
    // above costs one byte, while AC 41 costs two, the 0x41 included.
    ucs_set_error(error, UCS_INVALID_REPRESENTATION);
    return 0;
}

void ucs_encode_utf8_reversed(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos, int32_t capacity,
                              int32_t substitute, UcsError *error)
{
    if (!ucs_accept(&cp, substitute, error, ucs_utf8_accepts))
        return;
    uint8_t seq[4];
    // The sequence is built lead byte first and sent from its end, so 0x20AC is written as AC 82
    // E2. A single-byte character passes through the loop once.
    for (int i = ucs_utf8_bytes(cp, seq) - 1; i >= 0; --i)
        ucs_put_byte(seq[i], dst, pos, capacity, error);
}

uint32_t ucs_decode_ucs2le(const UcsCharsetTable *, const uint8_t *src, int32_t *pos, int32_t length,
                           UcsError *error)
{
    // Each 16-bit unit is a character of its own; surrogate values are returned as read and are
    // not combined.
    return ucs_get16<false>(src, pos, length, error);
}

void ucs_encode_ucs2le(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos, int32_t capacity,
                       int32_t substitute, UcsError *error)
{
    // Characters above 0xFFFF have no pair form here and need the substitute. Surrogate values
    // pass, unlike in the UTF-16 encoders.
    if (ucs_accept(&cp, substitute, error, [](uint32_t c) { return c <= 0xFFFF; }))
        ucs_put16<false>(cp, dst, pos, capacity, error);
}

uint32_t ucs_decode_ucs2be(const UcsCharsetTable *, const uint8_t *src, int32_t *pos, int32_t length,
                           UcsError *error)
{
    return ucs_get16<true>(src, pos, length, error);
}

void ucs_encode_ucs2be(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos, int32_t capacity,
                       int32_t substitute, UcsError *error)
{
    if (ucs_accept(&cp, substitute, error, [](uint32_t c) { return c <= 0xFFFF; }))
        ucs_put16<true>(cp, dst, pos, capacity, error);
}

uint32_t ucs_decode_utf16le(const UcsCharsetTable *, const uint8_t *src, int32_t *pos, int32_t length,
                            UcsError *error)
{
    // The first template argument is the byte order within a unit, the second the order of the
    // units within a pair.
    return ucs_decode_utf16<false, false>(src, pos, length, error);
}

void ucs_encode_utf16le(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos, int32_t capacity,
                        int32_t substitute, UcsError *error)
{
    ucs_encode_utf16<false, false>(cp, dst, pos, capacity, substitute, error);
}

uint32_t ucs_decode_utf16be(const UcsCharsetTable *, const uint8_t *src, int32_t *pos, int32_t length,
                            UcsError *error)
{
    return ucs_decode_utf16<true, false>(src, pos, length, error);
}

void ucs_encode_utf16be(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos, int32_t capacity,
                        int32_t substitute, UcsError *error)
{
    ucs_encode_utf16<true, false>(cp, dst, pos, capacity, substitute, error);
}

uint32_t ucs_decode_utf16le_pair_reversed(const UcsCharsetTable *, const uint8_t *src, int32_t *pos,
                                          int32_t length, UcsError *error)
{
    return ucs_decode_utf16<false, true>(src, pos, length, error);
}

void ucs_encode_utf16le_pair_reversed(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos,
                                      int32_t capacity, int32_t substitute, UcsError *error)
{
    // Low surrogate first, each unit little-endian: 0x1F600 is written as 00 DE 3D D8.
    ucs_encode_utf16<false, true>(cp, dst, pos, capacity, substitute, error);
}

uint32_t ucs_decode_utf16be_pair_reversed(const UcsCharsetTable *, const uint8_t *src, int32_t *pos,
                                          int32_t length, UcsError *error)
{
    return ucs_decode_utf16<true, true>(src, pos, length, error);
}

void ucs_encode_utf16be_pair_reversed(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos,
                                      int32_t capacity, int32_t substitute, UcsError *error)
{
    // Low surrogate first, each unit big-endian: 0x1F600 is written as DE 00 D8 3D.
    ucs_encode_utf16<true, true>(cp, dst, pos, capacity, substitute, error);
}

uint32_t ucs_decode_utf32le(const UcsCharsetTable *, const uint8_t *src, int32_t *pos, int32_t length,
                            UcsError *error)
{
    // The four bytes are returned as they stand, with no test that the value is a Unicode code
    // point.
    return ucs_get32<false>(src, pos, length, error);
}

// UTF-32 carries every 32-bit value, so there is nothing to substitute.
void ucs_encode_utf32le(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos, int32_t capacity,
                        int32_t, UcsError *error)
{
    ucs_put32<false>(cp, dst, pos, capacity, error);
}

uint32_t ucs_decode_utf32be(const UcsCharsetTable *, const uint8_t *src, int32_t *pos, int32_t length,
                            UcsError *error)
{
    return ucs_get32<true>(src, pos, length, error);
}

void ucs_encode_utf32be(uint32_t cp, const UcsCharsetTable *, uint8_t *dst, int32_t *pos, int32_t capacity,
                        int32_t, UcsError *error)
{
    // The substitute parameter stays unnamed and unused; it is there so that the signature matches
    // the other encoders.
    ucs_put32<true>(cp, dst, pos, capacity, error);
}

uint32_t ucs_decode_table_le(const UcsCharsetTable *table, const uint8_t *src, int32_t *pos, int32_t length,
                             UcsError *error)
{
    // Byte order matters only for tables with two or four octets; for single-octet tables this
    // behaves the same as ucs_decode_table_be.
    return ucs_decode_table<false>(table, src, pos, length, error);
}

void ucs_encode_table_le(uint32_t cp, const UcsCharsetTable *table, uint8_t *dst, int32_t *pos, int32_t capacity,
                         int32_t substitute, UcsError *error)
{
    ucs_encode_table<false>(cp, table, dst, pos, capacity, substitute, error);
}

uint32_t ucs_decode_table_be(const UcsCharsetTable *table, const uint8_t *src, int32_t *pos, int32_t length,
                             UcsError *error)
{
    return ucs_decode_table<true>(table, src, pos, length, error);
}

void ucs_encode_table_be(uint32_t cp, const UcsCharsetTable *table, uint8_t *dst, int32_t *pos, int32_t capacity,
                         int32_t substitute, UcsError *error)
{
    ucs_encode_table<true>(cp, table, dst, pos, capacity, substitute, error);
}
