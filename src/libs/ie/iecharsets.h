// Import/export library: character sets of columns and files.
//
// Columns carry the server's character set id; the library encodes the
// built-in sets itself and the others through the translation table loaded
// for the column (iecharsettranslate.h). Files are read through a conversion
// stream (iecharsetconv.h) named for iconv. Text inside the library moves
// between 8-bit text, UTF-16 (the ODBC side) and 32-bit code points (what
// the text reader delivers).
#pragma once

#include "libs/ie/impexp_records.h"

#include <cstdint>

// Built-in character set ids.
enum : int32_t {
    CHARSET_ASCII7 = 0,
    CHARSET_LATIN1 = 1,
    CHARSET_UTF8 = 1021,
    CHARSET_UTF16 = 1022,
    CHARSET_UTF32 = 1023,
    CHARSET_UCS2 = 1031,
    CHARSET_UTF8_ALT = 2000,
    CHARSET_UTF32_ALT = 2001,
};

// "ASCII7", "LATIN1", "UTF8", "UTF16", "UTF32", "UCS2" or "UNKNOWN CHARSET".
const char *CharsetName(int32_t id);
// Bytes per character; 0 for the variable-width and the unknown sets.
int32_t CharsetCharWidth(int32_t id);
// The translation table's width when the definition has one.
int32_t ConvDefCharWidth(const ConvDef *def);
bool IsBuiltinCharset(int32_t id);
// The most bytes one character can take (4 for UTF8 and UTF16).
int32_t CharsetMaxBytes(int32_t id);

// Encodes count code points into the definition's value buffer (ColData) in
// the column's set, for CHAR (blank-padded to ColPrec characters) and
// VARCHAR columns (ConvLen set), stored last byte first as the server keeps
// them. UTF-16, UCS-2 and UTF-32 values are big-endian before that
// reversal. The buffer must hold ColPrec * CharsetMaxBytes bytes (ColPrec *
// width with a translation table). Encoding stops at the first error:
// *error gets the codec's code (1 buffer full, 4 no code for the character,
// with the code point in *bad_code_point); *truncated is set when input was
// left over or more characters were given than the column holds, unless the
// error was other than a full buffer. substitute: code point used for
// characters the set lacks, -1 for none. An unknown set without a table
// posts message 920 and returns 0 with *error 31. Returns the byte length.
int32_t EncodeColumnText(ImpExpHandle *handle, ConvDef *def, const uint32_t *code_points, int32_t count,
                         bool *truncated, int32_t substitute, uint32_t *error, uint32_t *bad_code_point);

// Writes the code points as NUL-terminated UTF-16 (little-endian) into the
// value buffer, at most ColPrec characters and the terminator; a character
// UTF-16 cannot carry becomes "?" and is reported. Sets ConvLen; returns it.
int32_t EncodeUtf16Value(ImpExpHandle *handle, ConvDef *def, const uint32_t *code_points, int32_t count,
                         bool *truncated, uint32_t *bad_code_point);

// The identifier between double quotes, inner quotes doubled; with a
// backslash or a character above U+007F the U&"..." form, in which those
// are written \XXXX (\+XXXXXX above U+FFFF) and a backslash doubled.
// A new malloc'ed text; null when memory ran out.
char *QuoteWideIdentifier(const char16_t *text);

// Each byte of text becomes one UTF-16 unit (Latin-1); NUL-terminated.
// Returns the position of the terminator.
char16_t *WidenText(char16_t *out, const char *text);
// 0 when equal, else the difference of the first differing characters.
int32_t CompareNarrowWide(const char *narrow, const char16_t *wide);
// The same over at most n characters, stopping after a terminating 0.
int32_t CompareCodePoints(const uint32_t *code_points, const char *narrow, int32_t n);
// Compacts up to n code points in place into bytes, those outside 0 to 127
// becoming "?", stopping at a 0; NUL-terminated. Returns the terminator.
char *CodePointsToAscii(uint32_t *buffer, int32_t n);
// Re-encodes n code points in place as UTF-16 ("?" for what UTF-16 cannot
// carry), NUL-terminated; the buffer holds n + 1 code points. Returns the
// byte length without the terminator.
int32_t CodePointsToUtf16(uint32_t *buffer, int32_t n);
// Encodes a 0-terminated code-point array as UTF-16 into out, which holds
// capacity + 2 bytes; NUL-terminated. Returns the byte length.
int32_t ZeroTerminatedToUtf16(char16_t *out, const uint32_t *code_points, int32_t capacity);

// ---- settings of the set-ups -------------------------------------------------------

// From the layout; an unset separator or terminator gets ',' or line feed.
void FillTextReaderOptions(TextReaderOptions *options, const RecordLayout *layout, const char *charset);

// The source set is the job's CHARSET, else the locale's (see LocaleCharsetName).
void InitCharsetSettings(CharsetSettings *settings, const ImportParams *params);
void FreeCharsetSettings(CharsetSettings *settings);

// The iconv name of the locale's character set: LC_ALL, then LC_CTYPE,
// then LANG; the part after "." without an "@modifier"; "ANSI_X3.4-1968"
// for "C", "POSIX", nothing set or a name without ".".
void LocaleCharsetName(char *name, int32_t size);

void InitImportConvSettings(ImportConvSettings *settings, const ImportParams *params);

// Parses the job's excluded columns ("3,5,9") into the handle's ascending
// list. 0, or -4 for a text that is not a comma-separated list of numbers
// or when memory ran out.
int16_t ParseColumnList(ImpExpHandle *handle, const char *text);
