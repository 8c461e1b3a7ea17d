/*
 * Checks how printf and scanf formats with 64-bit modifiers are rewritten to I64, and the
 * formatting and scanning wrappers built around such formats. The rewriting cases go through one
 * helper that frees the returned copy, so a case is just a mode, a format and the text expected
 * back. The later tests compare whole buffers, return values and numbers that have gone out to a
 * file and come back in.
 */
#include "libs/clientutil/compat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The rewritten copy comes from malloc and is freed here. A null result is reported by EXPECT_NE,
// which does not stop the test, so it is turned into an empty string before std::string could read
// it.
std::string fixed(const char *format, int mode)
{
    char *copy = compat_fix_format(format, mode);
    EXPECT_NE(copy, nullptr);
    std::string result = copy ? copy : "";
    free(copy);
    return result;
}

struct RewriteCase {
    int mode;
    const char *format;
    const char *expected;
};

TEST(CompatFixFormat, RewritesTheWideModifiersOfEachMode)
{
    // Mode 1 rewrites "ll" and mode 0 rewrites "L"; each leaves the other's modifier alone. "%%"
    // opens no conversion, so "%%lld" stays. In a scan set a "]" right after "[" or "[^" belongs
    // to the set, so in "%[^]L]%Ld" only the second L changes. A letter that is no conversion, as
    // in "%y ll", does not end the search for the modifier.
    const RewriteCase cases[] = {
        {1, "%lld rows", "%I64d rows"},
        {1, "%-10llu and %08llx", "%-10I64u and %08I64x"},
        {1, "%ld %Lf", "%ld %Lf"},
        {1, "100%% of %lld", "100%% of %I64d"},
        {1, "all rows", "all rows"},
        {0, "%Ld/%Lu", "%I64d/%I64u"},
        {0, "%lld", "%lld"},
        {0, "%[^]L]%Ld", "%[^]L]%I64d"},
        {1, "%%lld", "%%lld"},
        {1, "%y ll", "%y I64"},
        {1, "%llld", "%I64ld"},
        {1, "", ""},
        {0, "%[abc", "%[abc"},
        {0, "%[]L]%Ld", "%[]L]%I64d"},
        {0, "%5[^,L]x%Lx", "%5[^,L]x%I64x"},
        {1, "%Dlld", "%DI64d"},
        {0, "%Dlld", "%Dlld"},
        {1, "%5.2llf", "%5.2I64f"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fixed(c.format, c.mode), c.expected) << "format \"" << c.format << "\" mode " << c.mode;
    EXPECT_EQ(fixed("%lld", 7), "%I64d") << "any non-zero mode is printf mode";
}

TEST(CompatFixFormat, GrowsPastTheFirstBlock)
{
    std::string format, expected;
    for (int i = 0; i < 60; ++i) {
        // Each round adds 5 characters to the input and 6 to the output: 300 become 360, so the
        // copy has to be longer than its source.
        format += "%lld,";
        expected += "%I64d,";
    }
    EXPECT_EQ(fixed(format.c_str(), 1), expected);

    // Growth exactly at the boundary: 97 plain characters then a rewrite.
    std::string edge(96, 'x');
    // The 96 x's and the percent sign make up the 97 characters before the modifier.
    edge += "%lld";
    EXPECT_EQ(fixed(edge.c_str(), 1), std::string(96, 'x') + "%I64d");
    // Characters of a scan set are copied unchanged, and they too must make the block grow.
    std::string set = "%[" + std::string(300, 'a') + "]%Ld";
    EXPECT_EQ(fixed(set.c_str(), 0), "%[" + std::string(300, 'a') + "]%I64d");
}

TEST(CompatFixFormat, LeavesTheCallersFormatAlone)
{
    // A writable array, so that a change made in place would show in the comparison below.
    char format[] = "%lld";
    free(compat_fix_printf_format(format));
    free(compat_fix_scanf_format(format));
    EXPECT_STREQ(format, "%lld");
    char *scan = compat_fix_scanf_format("%Ld");
    EXPECT_STREQ(scan, "%I64d");
    free(scan);
}

TEST(CompatSnprintf, FollowsTheMinusOneContractAtTheBoundaries)
{
    struct Case {
        size_t size;
        int result;
        const char *bytes; // what the buffer holds, sentinel '#' past it
    } cases[] = {
        {10, 5, "12345\0####"},  // shorter: terminated, length returned
        {5, 5, "12345#####"},    // exactly: no terminator, size returned
        {4, -1, "1234######"},   // longer: size characters, -1
        {1, -1, "1#########"},
        {0, -1, "##########"},
    };
    for (const auto &c : cases) {
        char buffer[10];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(compat_snprintf(buffer, c.size, "%d%s", 123, "45"), c.result) << "size " << c.size;
        // Both strings are built with an explicit length of ten, so the comparison runs past the
        // NUL and also catches a write beyond the given size.
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(c.bytes, sizeof buffer)) << "size " << c.size;
    }
    // An empty result in a buffer of size 0 is the "exactly" case: the length equals the size, so
    // 0 is returned and not -1.
    char empty[2] = {'#', '#'};
    EXPECT_EQ(compat_snprintf(empty, 0, "%s", ""), 0);
    EXPECT_EQ(empty[0], '#');
}

TEST(CompatWrappers, FormatAndScanSixtyFourBitValues)
{
    char buffer[64];
    // 17 characters with the minus sign, the bar and 20 digits make 38. The first number is 2^53 +
    // 1, which a double cannot hold, and the second is the largest unsigned 64-bit value.
    EXPECT_EQ(compat_sprintf(buffer, "%lld|%llu", -9007199254740993LL, 18446744073709551615ULL), 38);
    EXPECT_STREQ(buffer, "-9007199254740993|18446744073709551615");
    long long a = 0;
    unsigned long long b = 0;
    int c = 0;
    EXPECT_EQ(compat_sscanf("-9007199254740993 18446744073709551615 7", "%Ld %Lu %d", &a, &b, &c), 3);
    EXPECT_EQ(a, -9007199254740993LL);
    EXPECT_EQ(b, 18446744073709551615ULL);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(compat_sscanf("", "%d", &c), EOF);

    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(compat_fprintf(f, "%lld;", 1234567890123LL), 14);
    // A stream that was just written needs a repositioning before it is read.
    rewind(f);
    a = 0;
    EXPECT_EQ(compat_fscanf(f, "%Ld;", &a), 1);
    EXPECT_EQ(a, 1234567890123LL);
    fclose(f);
}

} // namespace
