/*
 * Copies text and bytes into caller buffers of limited size, converting from the server's encoding
 * to the locale's multibyte text or to UTF-16LE where needed. The wrappers at the end choose
 * between the narrow and the wide converting copy and between strict and lenient handling; a
 * narrow copy falls back to the plain byte copy when the connection is absent or not Unicode. A
 * result of 0 means the value fitted, 1 that it was cut, and -1 that a conversion failed. The full
 * length describes the whole converted value even when less was stored, while the delivered count
 * is in source bytes, so that a caller can resume a long value at the right place.
 */
#include "libs/nrvodbc/copyout.h"

#include <climits>
#include <cstring>
#include <optional>
#include <cwchar>
#include <langinfo.h>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/stmt.h"

namespace {

// The statement takes the diagnostic when both handles are given. With neither, nothing is posted
// and the return code alone tells of the cut; lenient callers rely on this by passing two nulls.
void post_cut(DbcRecord *dbc, StmtRecord *stmt, const char *state)
{
    if (stmt)
        post_sqlstate(nullptr, nullptr, stmt, state, 0);
    else if (dbc)
        post_sqlstate(nullptr, dbc, nullptr, state, 0);
}

// The connection passed in wins over the statement's own. The result can be null, and both
// converting copies test for that before they read unicode_server.
DbcRecord *server_connection(DbcRecord *dbc, StmtRecord *stmt)
{
    if (dbc)
        return dbc;
    return stmt ? stmt->dbc : nullptr;
}

// The end of a converting copy: the full length (held to 32 bits), the
// source bytes the stored text came from, and the truncation: 1 with
// "01004" posted unless lenient, else 0.
int end_converting_copy(DbcRecord *dbc, StmtRecord *stmt, int32_t *length_out, int64_t total, int32_t *delivered,
                        int32_t used, bool cut, int lenient)
{
    if (length_out)
        *length_out = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
    if (delivered)
        *delivered = used;
    if (cut) {
        // Lenient suppresses only the diagnostic; the caller still gets 1.
        if (!lenient)
            post_cut(dbc, stmt, "01004");
        return 1;
    }
    return 0;
}

int16_t to_short(int32_t v)
{
    return static_cast<int16_t>(v);
}

} // namespace

// The source is copied as bytes, with no regard to character boundaries. A null source or negative
// length counts as empty. Without a destination and without nul the call only measures: it reports
// the length and returns 0.
int copy_out_truncating(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int32_t *length_out,
                        const void *src, int32_t src_length, int nul)
{
    if (src_length < 0 || !src)
        src_length = 0;
    if (capacity < 0 || !dst)
        capacity = 0;
    bool cut = false;
    int32_t n = src_length;
    if (dst && capacity < src_length) {
        cut = true;
        n = capacity;
    }
    if (capacity > 0) {
        char *d = static_cast<char *>(dst);
        if (n > 0)
            memcpy(d, src, static_cast<size_t>(n));
        if (nul) {
            // Here n equals src_length if the terminator has room, and otherwise capacity, which
            // is at least 1, so n - 1 is a valid index. With capacity 5, a 5-byte text keeps 4
            // bytes plus the NUL and counts as cut.
            if (src_length < capacity) {
                d[n] = '\0';
            } else {
                d[n - 1] = '\0';
                cut = true;
            }
        }
    } else if (nul) {
        // No room even for the terminator is a cut, also for an empty source.
        cut = true;
    }
    if (length_out)
        *length_out = src_length;
    if (cut) {
        post_cut(dbc, stmt, "01004");
        return 1;
    }
    return 0;
}

int copy_out_truncating_short(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int16_t *length_out,
                              const void *src, int32_t src_length, int nul)
{
    int32_t full = 0;
    int rc = copy_out_truncating(dbc, stmt, dst, capacity, &full, src, src_length, nul);
    if (length_out)
        *length_out = to_short(full);
    return rc;
}

// Unlike copy_out_truncating, this posts 22001, and on the statement only. It also compares the
// sizes without looking at dst, so a null destination with too small a capacity still returns 1.
int copy_bytes_truncating(DbcRecord *, StmtRecord *stmt, DescRecord *, const void *src, int32_t src_length,
                          void *dst, int32_t capacity, int nul)
{
    if (src_length < 0 || !src)
        src_length = 0;
    if (capacity < 0)
        capacity = 0;
    bool cut = capacity < src_length;
    int32_t n = cut ? capacity : src_length;
    if (dst && n > 0)
        memcpy(dst, src, static_cast<size_t>(n));
    if (nul && dst && capacity > 0) {
        char *d = static_cast<char *>(dst);
        if (src_length < capacity) {
            d[src_length] = '\0';
        } else {
            // The terminator takes the last byte: the text no longer fits whole.
            d[capacity - 1] = '\0';
            cut = true;
        }
    }
    if (cut) {
        if (stmt)
            post_sqlstate(nullptr, nullptr, stmt, "22001", 0);
        return 1;
    }
    return 0;
}

int copy_from_server_to_user(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int32_t *length_out,
                             const char *text, int32_t length, int32_t *delivered, int nul, int lenient)
{
    DbcRecord *conn = server_connection(dbc, stmt);
    if (!conn || !conn->unicode_server) {
        // The bytes are passed on unconverted here, and -1 tells the caller that no count of
        // consumed source bytes was made.
        if (delivered)
            *delivered = -1;
        // The null handles keep a cut from being posted; the return value still shows it.
        if (lenient)
            return copy_out_truncating(nullptr, nullptr, dst, capacity, length_out, text, length, nul);
        return copy_out_truncating(dbc, stmt, dst, capacity, length_out, text, length, nul);
    }
    if (!text || length < 0)
        length = 0;
    if (capacity < 0 || !dst)
        capacity = 0;
    // A UTF-8 locale needs no locale calls: ASCII stands for itself and
    // the rest is written as UTF-8 directly.
    const bool utf8 = odbc_locale_is_utf8();
    // Held in an optional so that the scope is entered only when the locale's own conversion is
    // needed, and then lasts until the function returns.
    std::optional<OdbcLocaleScope> scope;
    if (!utf8)
        scope.emplace();
    uint8_t *out = static_cast<uint8_t *>(dst);
    const uint8_t *src = reinterpret_cast<const uint8_t *>(text);
    int32_t stored = 0;
    int64_t total = 0;
    int32_t used = 0;
    bool cut = false;
    int32_t pos = 0;
    // Without a full length to report, nothing after the cut is measured.
    while (pos < length && !(cut && !length_out)) {
        // The unsigned subtraction tests for 1 to 0x7F in one comparison: 0 wraps to a huge value
        // and 0x80 gives 0x7F, so both fail. A NUL must take the slow path, which reads it without
        // storing it.
        if (utf8 && src[pos] - 1u < 0x7Fu) {
            // ASCII other than NUL: one byte that stands for itself
            ++total;
            ++pos;
            if (cut)
                continue;
            // The strict comparison keeps one byte free for the terminator, whether or not nul is
            // set: capacity 4 holds three characters, and the fourth sets cut.
            if (stored + 1 < capacity) {
                out[stored++] = src[pos - 1];
                ++used;
            } else {
                cut = true;
            }
            continue;
        }
        int32_t start = pos;
        UcsError e = 0;
        uint32_t cp = ucs_decode_utf8(nullptr, src, &pos, length, &e);
        char bytes[MB_LEN_MAX + 1];
        int n;
        if (e) {
            // A strict failure returns before the length, the delivered count and the terminator
            // are written, so those outputs keep what the caller put there.
            if (!lenient) {
                debug_log("copy_from_server_to_user(): UCS conversion error. src_pos=%d, src_len_bytes=%d", start,
                          length);
                post_cut(dbc, stmt, "HY000");
                return -1;
            }
            // Guarantees progress when the decoder consumed nothing; otherwise the loop would
            // never end.
            if (pos == start)
                ++pos;
            bytes[0] = '?';
            n = 1;
        } else {
            n = ucs_locale_put(cp, utf8, bytes);
            // A character that the locale can't express becomes '?' in strict mode too; only
            // undecodable input is an error.
            if (n < 0) {
                debug_log("copy_from_server_to_user(): couldn't convert character 0x%04x to user's character set.",
                          static_cast<unsigned>(cp));
                bytes[0] = '?';
                n = 1;
            }
        }
        // Counted before the test for cut, so the total covers the whole converted text. Once cut
        // is set nothing more is stored, even a shorter character that would fit, which keeps the
        // stored text an unbroken prefix.
        total += n;
        if (cut)
            continue;
        if (pos - start == 1 && src[start] == 0) {
            // A NUL inside the text is never stored, but it is read: the
            // next piece starts after it.
            ++used;
            continue;
        }
        // A character is stored whole or not at all. With 2 bytes stored and capacity 5, a 3-byte
        // character is refused, as it would leave no room for the NUL; used stays put, so the next
        // piece begins with that character.
        if (stored + n < capacity) {
            memcpy(out + stored, bytes, static_cast<size_t>(n));
            stored += n;
            used += pos - start;
        } else {
            cut = true;
        }
    }
    if (nul) {
        if (capacity > 0)
            out[stored] = 0;
        else
            cut = true;
    }
    return end_converting_copy(dbc, stmt, length_out, total, delivered, used, cut, lenient);
}

// Capacity and the reported length are in bytes, and units_written is in 16-bit units. Without a
// connection the text is decoded by the locale.
int copy_from_server_to_wchar(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int32_t *length_out,
                              const char *text, int32_t length, int32_t *delivered, int nul, int lenient,
                              int32_t *units_written)
{
    DbcRecord *conn = server_connection(dbc, stmt);
    const bool utf8 = conn && conn->unicode_server;
    if (!text || length < 0)
        length = 0;
    if (capacity < 0 || !dst)
        capacity = 0;
    uint8_t *out = static_cast<uint8_t *>(dst);
    const uint8_t *src = reinterpret_cast<const uint8_t *>(text);
    // UTF-8, from the server or from the locale, leaves an ASCII byte as
    // the character it stands for: one unit, without a decoder call.
    const bool ascii_direct = utf8 || (length > 0 && odbc_locale_is_utf8());
    // Carried from one character to the next, so that multibyte encodings with shift states decode
    // correctly.
    mbstate_t state{};
    int32_t written = 0;
    int64_t total = 0;
    int32_t used = 0;
    int32_t last_units_bytes = 0;
    int32_t last_source = 0;
    bool cut = false;
    int32_t pos = 0;
    // Without a full length to report, nothing after the cut is measured.
    while (pos < length && !(cut && !length_out)) {
        if (ascii_direct && src[pos] < 0x80) {
            total += 2;
            ++pos;
            if (cut)
                continue;
            // No room is reserved for the terminator here, unlike in the narrow copy. The size of
            // the last character is remembered instead, so that it can be given back at the end.
            if (written + 2 <= capacity) {
                out[written] = src[pos - 1];
                out[written + 1] = 0;
                written += 2;
                ++used;
                last_units_bytes = 2;
                last_source = 1;
            } else {
                cut = true;
            }
            continue;
        }
        int32_t start = pos;
        UcsError e = 0;
        uint32_t cp = utf8 ? ucs_decode_utf8(nullptr, src, &pos, length, &e)
                           : locale_to_wchar_t(odbc_mbstate(&state), src, &pos, length, &e);
        if (e) {
            debug_log("copy_from_server_to_wchar(): UCS conversion error. src_pos=%d, src_len_bytes=%d", start,
                      length);
            // Malformed UTF-8 from the server ends the copy with -1 even when lenient, which only
            // leaves out the diagnostic.
            if (utf8) {
                if (!lenient)
                    post_cut(dbc, stmt, "22021");
                return -1;
            }
            // Text that the locale can't decode is read again from the same position as Latin-1,
            // for this character only. The shift state is cleared so that the next character
            // starts afresh.
            pos = start;
            UcsError e2 = 0;
            state = mbstate_t{};
            cp = ucs_decode_latin1(nullptr, src, &pos, length, &e2);
            if (e2) {
                if (!lenient)
                    post_cut(dbc, stmt, "22021");
                return -1;
            }
        }
        // Four bytes hold the longest result, a surrogate pair.
        uint8_t units[4];
        int32_t n = 0;
        UcsError ee = 0;
        ucs_encode_utf16le(cp, nullptr, units, &n, 4, '?', &ee);
        total += n;
        if (cut)
            continue;
        if (written + n <= capacity) {
            memcpy(out + written, units, static_cast<size_t>(n));
            written += n;
            used += pos - start;
            last_units_bytes = n;
            last_source = pos - start;
        } else {
            cut = true;
        }
    }
    if (nul) {
        if (!cut) {
            if (written + 2 <= capacity) {
                out[written] = 0;
                out[written + 1] = 0;
            } else {
                cut = true;
            }
        }
        // Giving back one character is enough, since it frees at least the two bytes of the NUL,
        // and a surrogate pair goes as a whole. With capacity 6, "abc" fills all 6 bytes; 'c' is
        // taken back, the NUL goes to bytes 4 and 5, and used drops from 3 to 2 so that the next
        // piece starts at 'c'.
        if (cut && capacity > 1) {
            if (written + 2 > capacity && last_units_bytes > 0) {
                written -= last_units_bytes;
                used -= last_source;
            }
            // Whole units only: an odd capacity never holds half a NUL.
            if (written + 2 <= capacity) {
                out[written] = 0;
                out[written + 1] = 0;
            }
        }
    }
    // Taken after the step back and without the NUL, so it matches the delivered source bytes.
    if (units_written)
        *units_written = written / 2;
    return end_converting_copy(dbc, stmt, length_out, total, delivered, used, cut, lenient);
}

// There is no capacity to check against: dst must hold 2 * length + 2 bytes. Each byte becomes the
// low half of a unit, which is right only for ASCII and Latin-1.
void widen_ascii(void *dst, const char *text, int32_t length)
{
    uint8_t *out = static_cast<uint8_t *>(dst);
    for (int32_t i = 0; i < length; ++i) {
        out[2 * i] = static_cast<uint8_t>(text[i]);
        out[2 * i + 1] = 0;
    }
    out[2 * length] = 0;
    out[2 * length + 1] = 0;
}

int copy_server_text(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int32_t *length_out,
                     const char *text, int32_t length, int nul, int wide)
{
    return copy_server_text_piece(dbc, stmt, dst, capacity, length_out, text, length, nullptr, nul, wide);
}

int copy_server_text_piece(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int32_t *length_out,
                           const char *text, int32_t length, int32_t *delivered, int nul, int wide,
                           int32_t *units_written)
{
    if (wide)
        return copy_from_server_to_wchar(dbc, stmt, dst, capacity, length_out, text, length, delivered, nul, 0,
                                         units_written);
    // The narrow copy counts no units, so units_written keeps the caller's value.
    return copy_from_server_to_user(dbc, stmt, dst, capacity, length_out, text, length, delivered, nul, 0);
}

int copy_server_text_short(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int16_t *length_out,
                           const char *text, int32_t length, int nul, int wide)
{
    // Starts at 0 because a failed conversion returns without setting it; the caller then reads a
    // length of 0.
    int32_t full = 0;
    int rc = copy_server_text(dbc, stmt, dst, capacity, &full, text, length, nul, wide);
    if (length_out)
        *length_out = to_short(full);
    return rc;
}

// Runs the copies in lenient mode, so that copying a message posts no diagnostic of its own.
// Undecodable bytes turn into '?' in the narrow form, whereas the wide form can still return -1.
int copy_message_text(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int32_t *length_out,
                      const char *text, int32_t length, int nul, int wide)
{
    if (wide)
        return copy_from_server_to_wchar(dbc, stmt, dst, capacity, length_out, text, length, nullptr, nul, 1);
    return copy_from_server_to_user(dbc, stmt, dst, capacity, length_out, text, length, nullptr, nul, 1);
}

int copy_message_text_short(DbcRecord *dbc, StmtRecord *stmt, void *dst, int16_t capacity, int16_t *length_out,
                            const char *text, int32_t length, int nul, int wide)
{
    int32_t full = 0;
    int rc = copy_message_text(dbc, stmt, dst, capacity, &full, text, length, nul, wide);
    if (length_out)
        *length_out = to_short(full);
    return rc;
}

char hex_digit(int value)
{
    // The mask lets a caller pass a whole byte for its low digit: 0xAB gives 'B', and shifted
    // right by 4 it gives 'A'.
    value &= 0xF;
    return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

// The handles are ignored and nothing is posted; a caller such as bytes_to_hex reports the cut
// itself when it gets 1. The length is in digits, not bytes, for wide text too.
int copy_hex_text(DbcRecord *, StmtRecord *, void *dst, int32_t capacity, int32_t *length_out, const uint8_t *bytes,
                  int32_t count, int nul, int wide)
{
    if (capacity < 0 || !dst)
        capacity = 0;
    if (count < 0 || !bytes)
        count = 0;
    const int32_t unit = wide ? 2 : 1;
    int32_t units_cap = capacity / unit;
    uint8_t *out = static_cast<uint8_t *>(dst);
    int32_t written = 0;
    int rc = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Both digits of a byte must fit together with the terminator, so no byte is split. Narrow
        // capacity 6 with nul takes two bytes as 4 digits and stops at the third, because 4 + 2 +
        // 1 exceeds 6. This agrees with the piece length that bytes_to_hex computes, (6 - 1) / 2 =
        // 2.
        if (written + 2 + (nul ? 1 : 0) > units_cap) {
            rc = 1;
            break;
        }
        char digits[2] = {hex_digit(bytes[i] >> 4), hex_digit(bytes[i])};
        for (char d : digits) {
            if (wide) {
                out[written * 2] = static_cast<uint8_t>(d);
                out[written * 2 + 1] = 0;
            } else {
                out[written] = static_cast<uint8_t>(d);
            }
            ++written;
        }
    }
    if (nul && units_cap > 0) {
        if (wide) {
            out[written * 2] = 0;
            out[written * 2 + 1] = 0;
        } else {
            out[written] = 0;
        }
    }
    if (length_out)
        *length_out = count * 2;
    return rc;
}

// Reads up to the first comma outside quotes, dropping the quotes and taking a character after a
// backslash literally. For example, a\,b"c,d",e yields abc,d with length 5. The result is 0 even
// when the field was cut, so a caller has to compare the length with its capacity.
int extract_error_field(char *dst, int32_t capacity, int32_t *length_out, const char *text, int nul)
{
    if (capacity < 0 || !dst)
        capacity = 0;
    int32_t count = 0;
    bool quoted = false;
    const char *p = text ? text : "";
    while (*p) {
        char c = *p++;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == '\\') {
            // A backslash at the very end closes the field; reading on would step past the
            // terminator.
            if (!*p)
                break;
            c = *p++;
            if (c == ',' && !quoted)
                continue; // an escaped comma outside quotes is dropped
        } else if (c == ',' && !quoted) {
            break;
        }
        if (count < capacity)
            dst[count] = c;
        // Counts on beyond the capacity, so that the full field length is reported.
        ++count;
    }
    if (length_out)
        *length_out = count;
    if (nul && capacity > 0) {
        if (count < capacity)
            dst[count] = '\0';
        else
            dst[capacity - 1] = '\0';
    }
    return 0;
}
