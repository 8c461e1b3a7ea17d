/*
 * Converts text between the user's locale, UTF-8, UTF-16 and UTF-32 for the driver, and quotes it
 * for use in SQL. The conversions share one process-wide locale, chosen from the environment at
 * first use or set by name; OdbcLocaleScope makes it current for the calling thread while the C
 * library converts a character. Single-character codecs with a common signature move a position
 * forward and report through an error value, and the allocating and counting functions drive them
 * in loops. Results come from malloc or calloc, and a failed conversion posts a diagnostic on the
 * handle it was given and returns null. The quoting functions take UTF-32 and have no handle, so
 * they only return null.
 */
#include "libs/nrvodbc/odbc_unicode.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <cwchar>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/stmt.h"

namespace {

// The categories the driver's conversions read (character set, number
// forms); loading the others costs a connect a dozen file reads for nothing.
constexpr int kLocaleMask = LC_CTYPE_MASK | LC_NUMERIC_MASK;

// Serialises the creation and replacement of the locale, and guards the list of named locales in
// odbc_locale_set.
std::mutex g_locale_mutex;
// Read without the mutex on every conversion; set under it.
std::atomic<locale_t> g_locale{nullptr};
// The user's locale stays held here once another replaces it: like every
// locale object, it is never freed (a thread may still have it current).
locale_t g_default_locale = nullptr;

} // namespace

locale_t odbc_locale()
{
    // The acquire pairs with the release stores below, so a thread that sees the pointer also sees
    // the finished locale object.
    if (locale_t loc = g_locale.load(std::memory_order_acquire))
        return loc;
    std::lock_guard<std::mutex> lock(g_locale_mutex);
    // Looked at again under the mutex: another thread may have created the locale while this one
    // waited, and a second object would be made for nothing.
    locale_t loc = g_locale.load();
    if (!loc) {
        loc = newlocale(kLocaleMask, "", nullptr);
        if (!loc) {
            // The user's locale is not installed here; keep at least its
            // character set when that is UTF-8.
            const char *name = getenv("LC_ALL");
            // The same precedence the C library uses for the character set: LC_ALL, then LC_CTYPE,
            // then LANG, where an empty variable counts as unset.
            if (!name || !*name)
                name = getenv("LC_CTYPE");
            if (!name || !*name)
                name = getenv("LANG");
            std::string lower = name ? name : "";
            for (char &c : lower)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            // Both spellings occur in locale names, so de_DE.UTF-8 and de_DE.utf8 lead here alike.
            // The language's number forms are lost, but its characters still convert.
            if (lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos)
                loc = newlocale(kLocaleMask, "C.UTF-8", nullptr);
        }
        if (!loc)
            loc = newlocale(kLocaleMask, "C", nullptr);
        // If even "C" could not be made, g_locale stays null and the next call tries again.
        // Callers therefore have to cope with a null locale.
        g_default_locale = loc;
        g_locale.store(loc, std::memory_order_release);
    }
    return loc;
}

// The answer is remembered per thread, so the check costs little inside conversions. After
// odbc_locale_set has run in any thread, the address differs and the next call here asks again.
bool odbc_locale_is_utf8()
{
    // Locale objects live as long as the process, so one is known by its
    // address.
    thread_local locale_t known = nullptr;
    thread_local bool utf8 = false;
    locale_t loc = odbc_locale();
    // With no locale of its own, the driver works in whatever locale the thread has, so that one
    // is asked.
    if (!loc)
        return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (loc != known) {
        utf8 = strcmp(nl_langinfo_l(CODESET, loc), "UTF-8") == 0;
        known = loc;
    }
    return utf8;
}

int odbc_locale_set(const char *name)
{
    // Locale objects are kept for the life of the process: another thread
    // may still have an earlier one current, so none is ever freed, and a
    // name asked for again gets its object back.
    static std::vector<std::pair<std::string, locale_t>> made;
    // A null name is treated as the empty one, which newlocale resolves from the environment.
    // Unlike odbc_locale, this path has no fallback to C.UTF-8 or C.
    std::string key = name ? name : "";
    std::lock_guard<std::mutex> lock(g_locale_mutex);
    for (const auto &m : made) {
        if (m.first == key) {
            g_locale.store(m.second, std::memory_order_release);
            return 0;
        }
    }
    // On failure nothing has been changed yet: the locale in force stays and the caller gets -1.
    locale_t fresh = newlocale(kLocaleMask, key.c_str(), nullptr);
    if (!fresh)
        return -1;
    made.emplace_back(key, fresh);
    // If this happens before the first conversion, odbc_locale finds the value set and does not
    // consult the environment.
    g_locale.store(fresh, std::memory_order_release);
    return 0;
}

// uselocale changes the calling thread only, so the application's other threads keep their locale.
// Scopes can be nested, since each puts back what it found.
OdbcLocaleScope::OdbcLocaleScope()
{
    locale_t loc = odbc_locale();
    previous = loc ? uselocale(loc) : nullptr;
}

OdbcLocaleScope::~OdbcLocaleScope()
{
    // previous is null when there was no locale to install or installing it failed; in both cases
    // there is nothing to put back.
    if (previous)
        uselocale(previous);
}

// ---- locale codecs ----

// wchar_t holds whole code points here, so the decoder never meets a
// surrogate half and the encoder never has to build a pair.
uint32_t locale_to_wchar_t(const UcsCharsetTable *state_arg, const uint8_t *text, int32_t *pos, int32_t length,
                           UcsError *error)
{
    // The codec signature offers a table pointer, which this codec uses to carry the shift state
    // from one character to the next. Without one, each call starts from the initial state.
    mbstate_t *state = const_cast<mbstate_t *>(reinterpret_cast<const mbstate_t *>(state_arg));
    mbstate_t scratch{};
    if (!state)
        state = &scratch;
    // The end of the input is reported as UCS_DEST_BUFFER_TOO_SHORT with a result of 0. Loops such
    // as the one in locale_to_utf8_alloc rely on it to stop.
    if (*pos >= length) {
        ucs_set_error(error, UCS_DEST_BUFFER_TOO_SHORT);
        return 0;
    }
    OdbcLocaleScope scope;
    wchar_t wc = 0;
    size_t n = mbrtowc(&wc, reinterpret_cast<const char *>(text) + *pos, static_cast<size_t>(length - *pos), state);
    if (n == static_cast<size_t>(-1)) {
        *state = mbstate_t{};
        // After an invalid sequence the conversion state is unspecified, hence the reset. Exactly
        // one byte is passed over, so a caller's loop moves on and can pick up a valid character
        // right behind it.
        ++*pos;
        ucs_set_error(error, UCS_INVALID_REPRESENTATION);
        return '?';
    }
    if (n == static_cast<size_t>(-2)) {
        *state = mbstate_t{};
        *pos = length;
        // The text ends inside a character, as with the bytes E2 82 in UTF-8. The whole rest is
        // consumed, so it counts as one error and not one per byte.
        ucs_set_error(error, UCS_INVALID_REPRESENTATION);
        return '?';
    }
    if (n == 0) {
        // mbrtowc returns 0 for a NUL and not its length, so the step is made here. No error is
        // set, which is how a caller tells a NUL from the end of the input.
        ++*pos;
        return 0;
    }
    *pos += static_cast<int32_t>(n);
    return static_cast<uint32_t>(wc);
}

void to_locale(uint32_t cp, const UcsCharsetTable *state_arg, uint8_t *out, int32_t *pos, int32_t capacity,
               int32_t substitute, UcsError *error)
{
    mbstate_t *state = const_cast<mbstate_t *>(reinterpret_cast<const mbstate_t *>(state_arg));
    mbstate_t scratch{};
    if (!state)
        state = &scratch;
    if (*pos >= capacity) {
        ucs_set_error(error, UCS_DEST_BUFFER_TOO_SHORT);
        return;
    }
    char bytes[MB_LEN_MAX + 1];
    size_t n = static_cast<size_t>(-1);
    if (ucs_is_valid_codepoint(cp)) {
        OdbcLocaleScope scope;
        // The conversion works on a copy of the state, because a failed wcrtomb leaves it
        // unspecified; the copy is taken over only on success, so the substitute can still be
        // written with a good state.
        mbstate_t probe = *state;
        n = wcrtomb(bytes, static_cast<wchar_t>(cp), &probe);
        if (n != static_cast<size_t>(-1))
            *state = probe;
    }
    if (n == static_cast<size_t>(-1)) {
        // A negative substitute means that there is none. The call below passes -1, which limits
        // the recursion to one level even if the substitute cannot be written either.
        if (substitute < 0) {
            ucs_set_error(error, UCS_INVALID_REPRESENTATION);
            return;
        }
        UcsError sub_error = 0;
        to_locale(static_cast<uint32_t>(substitute), state_arg, out, pos, capacity, -1, &sub_error);
        if (sub_error == UCS_SRC_ENDS_IN_PARTIAL_CHAR || sub_error == UCS_INVALID_REPRESENTATION)
            debug_log("to_locale(): codepoint_for_unknown 0x%04x can't be represented in the current locale!\n",
                      static_cast<unsigned>(substitute));
        // The character itself was not converted, whatever stands in its place.
        ucs_set_error(error, UCS_DEST_BUFFER_TOO_SHORT);
        // The error is set although the substitute may have been written and *pos moved. A caller
        // that accepts substitutes has to carry on despite it, as alloc_locale_from_wchar does.
        return;
    }
    // A character is written whole or not at all, so a full buffer does not end in half of one.
    if (static_cast<int64_t>(n) > static_cast<int64_t>(capacity) - *pos) {
        ucs_set_error(error, UCS_DEST_BUFFER_TOO_SHORT);
        return;
    }
    memcpy(out + *pos, bytes, n);
    *pos += static_cast<int32_t>(n);
}

// ---- the wide codec ----

int32_t wide_length(const SQLWCHAR *text)
{
    // Counts units, not characters: a surrogate pair counts as two. Null gives 0.
    int32_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

int32_t wide_units_of_utf8(StmtRecord *stmt, const char *text, int32_t length)
{
    if (!text)
        return 0;
    if (length < 0)
        length = static_cast<int32_t>(strlen(text));
    // Without a Unicode server the text is taken as one byte per character, so each byte becomes
    // one unit.
    if (stmt && stmt->dbc && !stmt->dbc->unicode_server)
        return length;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text);
    int32_t pos = 0;
    int32_t units = 0;
    while (pos < length) {
        UcsError e = 0;
        int32_t before = pos;
        uint32_t cp = ucs_decode_utf8(nullptr, bytes, &pos, length, &e);
        if (e) {
            // Undecodable bytes add nothing to the count. The step is needed when the decoder did
            // not advance, or the loop would not end.
            if (pos == before)
                ++pos;
            continue;
        }
        // Characters above U+FFFF need a surrogate pair. The text a, U+20AC, U+1F600 takes 1 + 3 +
        // 4 bytes in UTF-8 and counts 1 + 1 + 2 = 4 units.
        units += cp > 0xFFFF ? 2 : 1;
    }
    return units;
}

const WideCharCodec wide_char_codec = {
    ucs_encode_utf16le,
    ucs_decode_utf16le,
    wide_units_of_utf8,
    wide_length,
};

// ---- posting by handle type ----

void post_by_handle_type(int handle_type, void *handle, const char *sqlstate)
{
    if (!handle)
        return;
    // The numbers are ODBC's handle types: 1 environment, 2 connection, 3 statement. For any other
    // type nothing is posted, and the caller's null result is the only sign of the failure.
    switch (handle_type) {
    case 1:
        post_sqlstate(static_cast<EnvRecord *>(handle), nullptr, nullptr, sqlstate, 0);
        break;
    case 2:
        post_sqlstate(nullptr, static_cast<DbcRecord *>(handle), nullptr, sqlstate, 0);
        break;
    case 3:
        post_sqlstate(nullptr, nullptr, static_cast<StmtRecord *>(handle), sqlstate, 0);
        break;
    default:
        break;
    }
}

void post_out_of_memory(int handle_type, void *handle)
{
    post_by_handle_type(handle_type, handle, "HY001");
}

void post_not_representable(int handle_type, void *handle)
{
    post_by_handle_type(handle_type, handle, "22021");
}

// ---- allocating conversions ----

char *locale_to_utf8_alloc(int handle_type, void *handle, const char *text, int32_t length, int32_t *replaced)
{
    if (!text)
        return nullptr;
    if (replaced)
        *replaced = 0;
    // SQL_NTS asks for the length to be measured; any other negative length is taken as 0 and
    // gives an empty string.
    if (length == SQL_NTS)
        length = static_cast<int32_t>(strlen(text));
    if (length < 0)
        length = 0;
    int32_t capacity = 100;
    uint8_t *out = static_cast<uint8_t *>(malloc(static_cast<size_t>(capacity)));
    if (!out) {
        post_out_of_memory(handle_type, handle);
        return nullptr;
    }
    mbstate_t state{};
    int32_t in_pos = 0;
    int32_t out_pos = 0;
    const uint8_t *src = reinterpret_cast<const uint8_t *>(text);
    // Statement texts are mostly ASCII, which a UTF-8 locale leaves as it
    // stands: copy those bytes without asking the locale one by one.
    auto room = [&] {
        // A UTF-8 character takes up to 4 bytes and the terminator 1, so 5 free bytes before each
        // write are enough for both. On failure out is already freed and the error posted, so
        // callers only return.
        if (capacity - out_pos >= 5)
            return true;
        uint8_t *bigger = static_cast<uint8_t *>(realloc(out, static_cast<size_t>(capacity) * 2));
        if (!bigger) {
            free(out);
            post_out_of_memory(handle_type, handle);
            return false;
        }
        out = bigger;
        capacity *= 2;
        return true;
    };
    OdbcLocaleScope scope;
    const bool utf8 = odbc_locale_is_utf8();
    for (;;) {
        // A NUL is left to the general path below, which ends the text there even if length
        // reaches further.
        if (utf8 && in_pos < length && src[in_pos] != 0 && src[in_pos] < 0x80) {
            if (!room())
                return nullptr;
            out[out_pos++] = src[in_pos++];
            continue;
        }
        UcsError e = 0;
        uint32_t cp = locale_to_wchar_t(odbc_mbstate(&state), src, &in_pos, length, &e);
        if (e == UCS_DEST_BUFFER_TOO_SHORT || (cp == 0 && e == 0))
            break;
        if (e) {
            // A byte sequence the locale cannot read becomes one '?' and is counted, so the caller
            // can report the loss while the rest of the text is still converted.
            cp = '?';
            if (replaced)
                ++*replaced;
        }
        if (!room())
            return nullptr;
        UcsError ee = 0;
        ucs_encode_utf8(cp, nullptr, out, &out_pos, capacity, '?', &ee);
    }
    out[out_pos] = 0;
    return reinterpret_cast<char *>(out);
}

char *alloc_locale_from_wchar(int handle_type, void *handle, const SQLWCHAR *text, int32_t units,
                              UcsEncodeFn encoder, int32_t headroom)
{
    if (!text)
        return nullptr;
    if (units == SQL_NTS)
        units = wide_length(text);
    if (units < 0)
        units = 0;
    // Four bytes for each unit and for the terminator, computed in 64 bits. From 536870911 units
    // on, the product is 2147483648 or more and no longer fits an int32_t, so it is refused as out
    // of memory. The same limit keeps units * 2 below from overflowing.
    int64_t cap64 = (static_cast<int64_t>(units) + 1) * 4;
    if (cap64 > INT32_MAX) {
        post_out_of_memory(handle_type, handle);
        return nullptr;
    }
    int32_t capacity = static_cast<int32_t>(cap64);
    uint8_t *out = static_cast<uint8_t *>(malloc(static_cast<size_t>(capacity)));
    if (!out) {
        post_out_of_memory(handle_type, handle);
        return nullptr;
    }
    // The locale encoder differs in two ways: it needs a shift state passed along, and a character
    // it cannot represent does not end the conversion.
    const bool locale_encoder = encoder == to_locale;
    mbstate_t state{};
    const uint8_t *src = reinterpret_cast<const uint8_t *>(text);
    int32_t in_pos = 0;
    int32_t in_len = units * 2;
    int32_t out_pos = 0;
    while (in_pos < in_len) {
        UcsError e = 0;
        uint32_t cp = wide_char_codec.decoder(nullptr, src, &in_pos, in_len, &e);
        // Input that is not valid UTF-16 fails the whole conversion for both encoders; no partial
        // text is returned.
        if (e) {
            post_not_representable(handle_type, handle);
            free(out);
            return nullptr;
        }
        // headroom is the most that one character is expected to take. The buffer is enlarged
        // before encoding, since the encoder itself cannot do it.
        if (out_pos + headroom >= capacity) {
            int32_t grown = capacity * 2;
            if (grown < out_pos + headroom + 1)
                grown = out_pos + headroom + 1;
            uint8_t *bigger = static_cast<uint8_t *>(realloc(out, static_cast<size_t>(grown)));
            if (!bigger) {
                free(out);
                post_out_of_memory(handle_type, handle);
                return nullptr;
            }
            out = bigger;
            capacity = grown;
        }
        UcsError ee = 0;
        // One byte is withheld from the encoder, so the terminator after the loop has a place.
        encoder(cp, locale_encoder ? odbc_mbstate(&state) : nullptr, out, &out_pos, capacity - 1, '?', &ee);
        if (ee) {
            // to_locale reports an error even after writing '?', so for the locale this is only
            // logged and the loop goes on. With another encoder the result is discarded and 22021
            // posted.
            if (locale_encoder) {
                debug_log("alloc_locale_from_wchar(): character 0x%04x not representable in current locale.\n",
                          static_cast<unsigned>(cp));
            } else {
                post_not_representable(handle_type, handle);
                free(out);
                return nullptr;
            }
        }
    }
    out[out_pos] = 0;
    return reinterpret_cast<char *>(out);
}

char *wide_to_locale_alloc(int handle_type, void *handle, const SQLWCHAR *text, int32_t units)
{
    return alloc_locale_from_wchar(handle_type, handle, text, units, to_locale, 5);
}

char *wide_to_utf8_alloc(int handle_type, void *handle, const SQLWCHAR *text, int32_t units)
{
    return alloc_locale_from_wchar(handle_type, handle, text, units, ucs_encode_utf8, 4);
}

uint32_t *wide_to_utf32_alloc(int handle_type, void *handle, const SQLWCHAR *text, int32_t units)
{
    if (!text)
        return nullptr;
    if (units == SQL_NTS)
        units = wide_length(text);
    if (units < 0)
        units = 0;
    // A surrogate pair yields one entry from two units, so there are at most as many characters as
    // units, and one more entry holds the terminator.
    uint32_t *out = static_cast<uint32_t *>(calloc(static_cast<size_t>(units) + 1, sizeof(uint32_t)));
    if (!out) {
        post_out_of_memory(handle_type, handle);
        return nullptr;
    }
    const uint8_t *src = reinterpret_cast<const uint8_t *>(text);
    int32_t pos = 0;
    for (int32_t i = 0; i < units; ++i) {
        UcsError e = 0;
        uint32_t cp = wide_char_codec.decoder(nullptr, src, &pos, units * 2, &e);
        // An entry the decoder reports an error for is stored as 0; nothing is posted for it.
        out[i] = e ? 0 : cp;
    }
    out[units] = 0;
    return out;
}

uint32_t *narrow_to_utf32_alloc(int handle_type, void *handle, const char *text, int32_t length)
{
    if (!text)
        return nullptr;
    if (length == SQL_NTS)
        length = static_cast<int32_t>(strlen(text));
    if (length < 0)
        length = 0;
    uint32_t *out = static_cast<uint32_t *>(calloc(static_cast<size_t>(length) + 1, sizeof(uint32_t)));
    if (!out) {
        post_out_of_memory(handle_type, handle);
        return nullptr;
    }
    // Each byte becomes one entry without any character set decoding. The cast keeps a byte such
    // as E9 at 0xE9 where a signed char would turn it into 0xFFFFFFE9; quote_unicode_text writes
    // the same byte back when wide is 0.
    for (int32_t i = 0; i < length; ++i)
        out[i] = static_cast<unsigned char>(text[i]);
    return out;
}

char *narrow_dup_alloc(int handle_type, void *handle, const char *text, int32_t length)
{
    if (!text)
        return nullptr;
    if (length == SQL_NTS)
        length = static_cast<int32_t>(strlen(text));
    if (length < 0)
        length = 0;
    // Stops at a NUL inside the given length, and does not read beyond length when there is none.
    size_t n = strnlen(text, static_cast<size_t>(length));
    char *out = static_cast<char *>(malloc(n + 1));
    if (!out) {
        post_out_of_memory(handle_type, handle);
        return nullptr;
    }
    memcpy(out, text, n);
    out[n] = 0;
    return out;
}

// ---- counting ----

int32_t count_text_chars(UcsDecodeFn decoder, const uint8_t *text, int32_t length, int exclude)
{
    mbstate_t state{};
    const bool locale = decoder == locale_to_wchar_t;
    const UcsCharsetTable *arg = locale ? odbc_mbstate(&state) : nullptr;
    // In a UTF-8 locale an ASCII byte is one character: parameter rows are
    // counted without asking the locale for each of them.
    OdbcLocaleScope scope;
    const bool ascii_direct = locale && odbc_locale_is_utf8();
    int32_t pos = 0;
    int32_t count = 0;
    int32_t blanks = 0;
    while (pos < length) {
        if (ascii_direct && text[pos] < 0x80) {
            ++count;
            // blanks is the length of the run of blanks that ends at the current position; any
            // other character sets it back to 0, so after the loop it covers trailing blanks only.
            blanks = text[pos] == 0x20 ? blanks + 1 : 0;
            ++pos;
            continue;
        }
        UcsError e = 0;
        uint32_t cp = decoder(arg, text, &pos, length, &e);
        // One undecodable character makes the whole count unusable, so -1 is returned and not a
        // partial number.
        if (e)
            return -1;
        ++count;
        blanks = cp == 0x20 ? blanks + 1 : 0;
    }
    // For "a b" followed by two blanks, count is 5 and blanks is 2: the result is 3 with exclude
    // set and 5 without. A text of blanks alone then counts 0.
    return exclude ? count - blanks : count;
}

// ---- quoting ----

char *quote_unicode_text(const uint32_t *text, int32_t length, int wide, int unicode_server, uint32_t quote)
{
    // Growing the string can throw; the exception is caught here so callers see null, as they do
    // when malloc fails.
    try {
        std::string out;
        char buf[16];
        // The U& form with its backslash escapes is used only for wide text to a Unicode server.
        // It keeps the statement in plain ASCII, whatever characters the text holds.
        const bool escapes = wide && unicode_server;
        if (escapes)
            snprintf(buf, sizeof buf, "U&%c", static_cast<char>(quote));
        else
            snprintf(buf, sizeof buf, "%c", static_cast<char>(quote));
        out += buf;
        // A null text is quoted like an empty one and gives just the two quote characters.
        if (!text)
            length = 0;
        else if (length == SQL_NTS) {
            length = 0;
            while (text[length])
                ++length;
        }
        for (int32_t i = 0; i < length; ++i) {
            uint32_t c = text[i];
            // Puts one extra quote in front; the branches below then add the character itself.
            // With the single quote, it's becomes 'it''s'.
            if (c == quote)
                out += static_cast<char>(quote);
            if (escapes) {
                if (c == '\\') {
                    // The backslash introduces the escapes, so a literal one has to be doubled.
                    out += "\\\\";
                } else if (c == 0 || (c >= 0x80 && c <= 0xFFFF)) {
                    // Four hex digits, so U+20AC becomes \20AC. A zero becomes \0000, which keeps
                    // a NUL from ending the returned string early.
                    snprintf(buf, sizeof buf, "\\%04X", static_cast<unsigned>(c));
                    out += buf;
                } else if (c > 0xFFFF) {
                    // Characters above U+FFFF take the long form with six digits: U+1F600 becomes
                    // \+01F600.
                    snprintf(buf, sizeof buf, "\\+%06X", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
            } else if (wide) {
                // Wide text for a server without Unicode goes out as UTF-8, at most 4 bytes a
                // character.
                uint8_t bytes[4];
                int32_t pos = 0;
                UcsError e = 0;
                ucs_encode_utf8(c, nullptr, bytes, &pos, 4, '?', &e);
                out.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(pos));
            } else {
                out += static_cast<char>(c & 0xFF);
            }
        }
        out += static_cast<char>(quote);
        // Copied out of the std::string into malloc memory, so the result can outlive this
        // function and is released with free.
        char *result = static_cast<char *>(malloc(out.size() + 1));
        if (!result)
            return nullptr;
        memcpy(result, out.c_str(), out.size() + 1);
        return result;
    } catch (...) {
        return nullptr;
    }
}

char *quote_string_literal(const uint32_t *text, int32_t length, int wide, int unicode_server)
{
    // 0x27 is the single quote, which encloses string values in SQL.
    return quote_unicode_text(text, length, wide, unicode_server, 0x27);
}

char *quote_identifier(const uint32_t *text, int32_t length, int wide, int unicode_server)
{
    // 0x22 is the double quote, which encloses names in SQL and keeps their case and special
    // characters.
    return quote_unicode_text(text, length, wide, unicode_server, 0x22);
}
