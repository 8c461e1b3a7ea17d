// Text conversions between the application's narrow text (the user's
// locale), its wide text (UTF-16) and the server's text (UTF-8 when the
// server understands Unicode).
//
// The driver never changes the host program's locale: it keeps a locale
// object of its own, made from the user's settings, and makes it current
// only for the duration of a conversion.
#pragma once

#include <clocale>
#include <cstdint>
#include <cwchar>

#include <sqltypes.h>

#include "libs/ziroduz/ravedevoz.h"

struct StmtRecord;

#ifndef SQL_NTS
#define SQL_NTS (-3)
#endif

// The driver's locale object; made on first use from the user's settings.
locale_t odbc_locale();
// Replaces the driver's locale (by name, "" for the user's settings).
// Returns 0, or -1 when the locale does not exist (the old one stays).
int odbc_locale_set(const char *name);

// Makes the driver's locale current for this thread while it lives.
// Whether the driver's locale writes UTF-8; cheap enough for every value.
bool odbc_locale_is_utf8();

struct OdbcLocaleScope {
    locale_t previous;
    OdbcLocaleScope();
    ~OdbcLocaleScope();
    OdbcLocaleScope(const OdbcLocaleScope &) = delete;
    OdbcLocaleScope &operator=(const OdbcLocaleScope &) = delete;
};

// Codecs of the common form over the current locale; the table argument
// carries an mbstate_t (pass odbc_mbstate(&state)).
uint32_t locale_to_wchar_t(const UcsCharsetTable *state, const uint8_t *text, int32_t *pos, int32_t length,
                           UcsError *error);
void to_locale(uint32_t cp, const UcsCharsetTable *state, uint8_t *out, int32_t *pos, int32_t capacity,
               int32_t substitute, UcsError *error);
inline const UcsCharsetTable *odbc_mbstate(mbstate_t *state)
{
    return reinterpret_cast<const UcsCharsetTable *>(state);
}

// The routines that fix what the driver's wide text is.
struct WideCharCodec {
    UcsEncodeFn encoder;
    UcsDecodeFn decoder;
    int32_t (*units_of_server_text)(StmtRecord *stmt, const char *text, int32_t length);
    int32_t (*length)(const SQLWCHAR *text);
};
extern const WideCharCodec wide_char_codec;

// Handle type codes for where a failure is posted: 1 environment,
// 2 connection, 3 statement; anything else posts nothing.
void post_by_handle_type(int handle_type, void *handle, const char *sqlstate);
void post_out_of_memory(int handle_type, void *handle);
void post_not_representable(int handle_type, void *handle);

// Allocating conversions: new NUL-terminated buffers released with free();
// null for a null text, or after posting HY001 / 22021.
char *locale_to_utf8_alloc(int handle_type, void *handle, const char *text, int32_t length, int32_t *replaced);
char *alloc_locale_from_wchar(int handle_type, void *handle, const SQLWCHAR *text, int32_t units,
                              UcsEncodeFn encoder, int32_t headroom);
char *wide_to_locale_alloc(int handle_type, void *handle, const SQLWCHAR *text, int32_t units);
char *wide_to_utf8_alloc(int handle_type, void *handle, const SQLWCHAR *text, int32_t units);
uint32_t *wide_to_utf32_alloc(int handle_type, void *handle, const SQLWCHAR *text, int32_t units);
uint32_t *narrow_to_utf32_alloc(int handle_type, void *handle, const char *text, int32_t length);
char *narrow_dup_alloc(int handle_type, void *handle, const char *text, int32_t length);

// Characters of a text, -1 when it does not decode; with exclude set, the
// trailing blanks are not counted.
int32_t count_text_chars(UcsDecodeFn decoder, const uint8_t *text, int32_t length, int exclude);
// UTF-16 units that a server text needs (bytes for a server without Unicode).
int32_t wide_units_of_utf8(StmtRecord *stmt, const char *text, int32_t length);
int32_t wide_length(const SQLWCHAR *text);

// SQL literals and identifiers from code points; U& escapes for wide text
// sent to a Unicode server. New strings released with free(), null when
// memory runs out.
char *quote_string_literal(const uint32_t *text, int32_t length, int wide, int unicode_server);
char *quote_identifier(const uint32_t *text, int32_t length, int wide, int unicode_server);
char *quote_unicode_text(const uint32_t *text, int32_t length, int wide, int unicode_server, uint32_t quote);
