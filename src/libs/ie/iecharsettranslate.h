// Import/export library: character sets the server defines as translation
// ranges.
//
// A fixed-width set of the server's catalogue is a list of ranges between
// its codes and Unicode, and may inherit the ranges of another set. A load
// merges the chain into one sorted table without overlaps (nearer sets win,
// code by code), checks it, and then translates single characters by binary
// search.
#pragma once

#include "libs/ie/impexp_records.h"

#include <sql.h>

#include <cstdint>

// One row of sys.oxa_character_set.
struct CharsetRow {
    int32_t id;
    char16_t name[129];
    int32_t is_fixed_width;
    int32_t octets_per_character;
    int32_t is_ascii7_up_to_127;
    int32_t has_full_unicode;
    int32_t num_translation_ranges;
    int32_t codepoint_for_unknown;
    int32_t inherits_from; // -1 for NULL
};

// Maps each code c of [domain_start, domain_end] to target_start + (c - domain_start).
struct TranslationRange {
    int32_t charset_id;
    int32_t domain_start;
    int32_t domain_end;
    int32_t target_start;
};

enum : int32_t {
    TRANSLATE_TO_SET = 0,     // Unicode to the set's codes (encoding)
    TRANSLATE_TO_UNICODE = 1, // the set's codes to Unicode (decoding)
};

struct CharsetTranslation {
    int32_t id;
    char16_t name[129];
    int32_t is_fixed_width;
    int32_t is_ascii7_up_to_127;
    int32_t has_full_unicode;
    int32_t octets_per_character;
    int32_t codepoint_for_unknown;
    TranslationRange *ranges; // sorted by domain start, no overlaps
    int32_t range_count;
};

// Reads the set's chain from the catalogue on the connection and builds the
// table of the direction. Null after a queued message: 920 (unknown set),
// 385 (a set of the chain is not fixed-width), 928 (a cycle in the chain, or
// a table that fails the check, printed to standard error first), 102, 101.
CharsetTranslation *iecharsettranslate_load(ImpExpHandle *handle, SQLHDBC dbc, int32_t charset_id, int32_t direction);
void iecharsettranslate_free(CharsetTranslation *table);
int32_t iecharsettranslate_octets(const CharsetTranslation *table);

// Merges a range into the sorted list (grown with realloc): ranges of other
// sets that it covers go, those it cuts are cut or split; ranges of its own
// set stay as they are (an overlap among them fails the check). 0, or -1
// when memory ran out (the list is unchanged then).
int32_t iecharsettranslate_insert(TranslationRange **list, int32_t *count, int32_t *capacity,
                                  const TranslationRange &range);
// Null when the list is sound, else the text of the first fault.
const char *iecharsettranslate_check(const TranslationRange *ranges, int32_t count);

// Encodes one code point at *pos (least significant byte first). Status 4
// when neither it, nor the replacement (negative: none), nor "?" has a
// code; 1 when fewer than octets_per_character bytes of room remain.
void iecharsettranslate_encode(uint32_t code_point, const CharsetTranslation *table, uint8_t *out, int32_t *pos,
                               int32_t capacity, int32_t replacement, uint32_t *status);
// Decodes one character at *pos; a code no range holds gives
// codepoint_for_unknown. Status 1 and 0 returned when the input is short.
uint32_t iecharsettranslate_decode(const CharsetTranslation *table, const uint8_t *in, int32_t *pos, int32_t length,
                                   uint32_t *status);
