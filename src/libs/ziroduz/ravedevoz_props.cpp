/*
 * Answers character property questions from generated tables, without state or allocation. A code
 * point at or above UCS_TABLE_LIMIT never reaches the tables: its category is 0 and case mapping
 * returns it unchanged. Below the limit, a three-stage index leads to one record holding the
 * category and both case deltas.
 */
#include "libs/ziroduz/ravedevoz.h"

namespace {

struct UcsProperties {
    uint8_t category;
    int32_t title_delta; // added modulo 2^32
    int32_t lower_delta;
};

// Generated from UnicodeData.txt 5.1.0 by tools/ucdgen/gen_ucs_tables.py.
#include "libs/ziroduz/ravedevoz_tables.inc"

// cp must be below UCS_TABLE_LIMIT.
inline const UcsProperties &ucs_properties_of(uint32_t cp)
{
    constexpr uint32_t mid_mask = (1u << UCS_MID_SHIFT) - 1;
    constexpr uint32_t leaf_mask = (1u << UCS_LEAF_SHIFT) - 1;
    const uint32_t mid = ucs_top[cp >> (UCS_LEAF_SHIFT + UCS_MID_SHIFT)];
    const uint32_t leaf = ucs_mid[(mid << UCS_MID_SHIFT) | ((cp >> UCS_LEAF_SHIFT) & mid_mask)];
    return ucs_properties[ucs_leaf[(leaf << UCS_LEAF_SHIFT) | (cp & leaf_mask)]];
}

} // namespace

UcsCategory ucs_general_category(uint32_t cp)
{
    return cp < UCS_TABLE_LIMIT ? UcsCategory{ucs_properties_of(cp).category} : UcsCategory{UCS_CAT_NONE};
}

int ucs_is_printable(uint32_t cp)
{
    // The category serves as a bit number: Lu (2) hits a set bit and gives 1, Cc (16) gives 0.
    constexpr uint32_t printable = ((1u << 14) - (1u << 2)) | ((1u << 31) - (1u << 20)); // 2..13, 20..30
    return (printable >> ucs_general_category(cp)) & 1;
}

uint32_t ucs_to_titlecase(uint32_t cp)
{
    // Unsigned addition lets a negative delta wrap: 0x61 with delta -32 gives 0x41.
    return cp < UCS_TABLE_LIMIT ? cp + static_cast<uint32_t>(ucs_properties_of(cp).title_delta) : cp;
}

uint32_t ucs_to_lowercase(uint32_t cp)
{
    return cp < UCS_TABLE_LIMIT ? cp + static_cast<uint32_t>(ucs_properties_of(cp).lower_delta) : cp;
}
