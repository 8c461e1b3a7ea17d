// Unicode codecs: one character per call, no state, no allocation.
#pragma once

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

// First error wins: a code is stored only while the word is still 0.
void ucs_set_error(UcsError *error, UcsError code);
