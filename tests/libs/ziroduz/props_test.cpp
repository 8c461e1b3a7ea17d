/*
 * Pins the general category, title-case mapping, lower-case mapping and printability of code
 * points in two ways. Tables of chosen code points name exact answers at the borders where a
 * lookup is likely to slip. A sweep over the whole range then compares each code point with the
 * one before it and checks the totals, which catches changes between the chosen points. The tests
 * share no state and can run in any order.
 */
#include "libs/ziroduz/ravedevoz.h"

#include <gtest/gtest.h>

namespace {

TEST(UcsProperties, GeneralCategoryOfTellingCodePoints)
{
    // Several cases sit on both sides of a range's end: 0x9FC3 is UCS_CAT_LO and 0x9FC4 is
    // UCS_CAT_CN. From 0x100000 up the expected answer is UCS_CAT_NONE, not UCS_CAT_CN, so a
    // caller must handle both.
    const struct {
        uint32_t cp;
        UcsCategory category;
    } cases[] = {
        {0x0000, UCS_CAT_CC},   {0x0020, UCS_CAT_ZS},   {0x0041, UCS_CAT_LU},    {0x0061, UCS_CAT_LL},
        {0x00AA, UCS_CAT_LL},   {0x00AD, UCS_CAT_CF},   {0x00B7, UCS_CAT_PO},    {0x0370, UCS_CAT_LU},
        {0x0378, UCS_CAT_CN},   {0x0524, UCS_CAT_CN},   {0x0800, UCS_CAT_CN},    {0x10D0, UCS_CAT_LO},
        {0x13A0, UCS_CAT_LO},   {0x180E, UCS_CAT_ZS},   {0x20AC, UCS_CAT_SC},    {0x20B9, UCS_CAT_CN},
        {0x2028, UCS_CAT_ZL},   {0x2029, UCS_CAT_ZP},   {0x2308, UCS_CAT_SM},    {0xA640, UCS_CAT_LU},
        {0xD800, UCS_CAT_CS},   {0xDFFF, UCS_CAT_CS},   {0xE000, UCS_CAT_CO},    {0xFDD0, UCS_CAT_CN},
        {0xFFFE, UCS_CAT_CN},   {0x4E00, UCS_CAT_LO},   {0x9FC3, UCS_CAT_LO},    {0x9FC4, UCS_CAT_CN},
        {0xAC00, UCS_CAT_LO},   {0xD7A3, UCS_CAT_LO},   {0x13000, UCS_CAT_CN},   {0x1F000, UCS_CAT_SO},
        {0x1F600, UCS_CAT_CN},  {0x1D400, UCS_CAT_LU},  {0x20000, UCS_CAT_LO},   {0x2A6D6, UCS_CAT_LO},
        {0x2A6D7, UCS_CAT_CN},  {0xF0000, UCS_CAT_CO},  {0xFFFFD, UCS_CAT_CO},   {0xFFFFE, UCS_CAT_CN},
        {0xFFFFF, UCS_CAT_CN},  {0x100000, UCS_CAT_NONE}, {0x10FFFD, UCS_CAT_NONE}, {0x110000, UCS_CAT_NONE},
        {0xFFFFFFFF, UCS_CAT_NONE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ucs_general_category(c.cp), c.category) << std::hex << c.cp;
}

TEST(UcsProperties, CaseMappingsOfTellingCodePoints)
{
    // A code point without a mapping comes back unchanged, even 0xFFFFFFFF. The two mappings are
    // not inverses: 0x1E9E lowers to 0x00DF, which title-cases to itself.
    const struct {
        uint32_t cp, title, lower;
    } cases[] = {
        {0x0061, 0x0041, 0x0061},   {0x0041, 0x0041, 0x0061},   {0x00B5, 0x039C, 0x00B5},
        {0x00DF, 0x00DF, 0x00DF},   {0x0130, 0x0130, 0x0069},   {0x0131, 0x0049, 0x0131},
        {0x01C4, 0x01C5, 0x01C6},   {0x01C5, 0x01C5, 0x01C6},   {0x01C6, 0x01C5, 0x01C6},
        {0x01C7, 0x01C8, 0x01C9},   {0x01C8, 0x01C8, 0x01C9},   {0x01C9, 0x01C8, 0x01C9},
        {0x01CA, 0x01CB, 0x01CC},   {0x01CB, 0x01CB, 0x01CC},   {0x01CC, 0x01CB, 0x01CC},
        {0x01F1, 0x01F2, 0x01F3},   {0x01F2, 0x01F2, 0x01F3},   {0x01F3, 0x01F2, 0x01F3},
        {0x03C2, 0x03A3, 0x03C2},   {0x1E9E, 0x1E9E, 0x00DF},   {0x1F80, 0x1F88, 0x1F80},
        {0x1F88, 0x1F88, 0x1F80},   {0x212A, 0x212A, 0x006B},   {0x2C6F, 0x2C6F, 0x0250},
        {0xA640, 0xA640, 0xA641},   {0x0524, 0x0524, 0x0524},   {0x0800, 0x0800, 0x0800},
        {0x20B9, 0x20B9, 0x20B9},   {0x1F600, 0x1F600, 0x1F600}, {0x10400, 0x10400, 0x10428},
        {0x10428, 0x10400, 0x10428}, {0x1044F, 0x10427, 0x1044F}, {0x110000, 0x110000, 0x110000},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ucs_to_titlecase(c.cp), c.title) << std::hex << c.cp;
        EXPECT_EQ(ucs_to_lowercase(c.cp), c.lower) << std::hex << c.cp;
    }
}

TEST(UcsProperties, Printable)
{
    for (uint32_t cp : {0x0020u, 0x0041u, 0x00B7u, 0x20ACu, 0x0301u, 0x2308u, 0x00ABu})
        EXPECT_EQ(ucs_is_printable(cp), 1) << std::hex << cp;
    // By the category table above, these eight stand for eight different categories, from
    // UCS_CAT_CC to UCS_CAT_NONE.
    for (uint32_t cp : {0x0000u, 0x00ADu, 0x2028u, 0x2029u, 0xE000u, 0xD800u, 0x0378u, 0x100000u})
        EXPECT_EQ(ucs_is_printable(cp), 0) << std::hex << cp;
}

// The whole tables, summed up: the number of runs of code points that share
// one result (a mapping's "result" being "unchanged" for every code point it
// leaves alone), and the highest code point a mapping changes. A table cut,
// shifted or built from another Unicode version changes these.
TEST(UcsProperties, RunsOverTheWholeRange)
{
    // The counts start at 1 because the loop adds one per border, and the first run has no border
    // before it.
    int category_runs = 1, title_runs = 1, lower_runs = 1;
    uint32_t highest_changed = 0;
    // Without the shared marker for "unchanged", each unmapped code point would be its own result
    // and so its own run.
    auto key = [](uint32_t cp, uint32_t mapped) { return mapped == cp ? 0xFFFFFFFFu : mapped; };
    // The loop includes 0x110000, so a result that changes right after 0x10FFFF is counted too.
    for (uint32_t cp = 1; cp <= 0x110000; ++cp) {
        category_runs += ucs_general_category(cp) != ucs_general_category(cp - 1);
        title_runs += key(cp, ucs_to_titlecase(cp)) != key(cp - 1, ucs_to_titlecase(cp - 1));
        lower_runs += key(cp, ucs_to_lowercase(cp)) != key(cp - 1, ucs_to_lowercase(cp - 1));
        // The loop ascends, so the last assignment is the highest.
        if (ucs_to_titlecase(cp) != cp || ucs_to_lowercase(cp) != cp)
            highest_changed = cp;
    }
    EXPECT_EQ(category_runs, 2848);
    // Seen from outside, the title-case member of each of the four digraph
    // triples maps to itself and so splits its triple into three runs.
    EXPECT_EQ(title_runs, 1595 + 4 * 2);
    EXPECT_EQ(lower_runs, 1574);
    EXPECT_EQ(highest_changed, 0x1044Fu);
}

} // namespace
