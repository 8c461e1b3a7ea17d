/*
 * Exercises block allocation, string building, the growing DynString and the byte vector under
 * GoogleTest. Texts the library allocates go through take, which copies them into a std::string
 * and releases the block, so expectations compare by value. Where a function may hand back its own
 * input, the pointer is compared first and the block is released once at the end. The fatal paths
 * run as death tests, because they end the process.
 */
#include "libs/clientutil/utilmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Takes over a library text and releases it.
std::string take(char *text)
{
    // Building a std::string from null is undefined, so a null result becomes a readable text that
    // fails the comparison instead.
    std::string s = text ? text : "<null>";
    safe_free(text);
    return s;
}

TEST(SafeAlloc, ZeroFillsTheBlock)
{
    auto *block = static_cast<unsigned char *>(safe_alloc(64));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(block[i], 0) << i;
    safe_free(block);
    safe_free(nullptr);
    plain_free(safe_alloc_ctx(nullptr, 3));
    plain_free(safe_alloc_fn(0));
}

TEST(SafeAllocDeathTest, ImpossibleSizeEndsTheProcessWithTheMessage)
{
    // The pattern is matched against the child's stderr, so the size has to appear signed, as -5.
    EXPECT_EXIT(safe_alloc(-5), testing::ExitedWithCode(1), "^Failed to allocate -5 bytes\\.\n$");
}

TEST(FatalExitDeathTest, WritesTheMessageExactlyAndExitsWithOne)
{
    EXPECT_EXIT(fatal_exit("no newline %d", 7), testing::ExitedWithCode(1), "^no newline 7$");
}

TEST(NewStrings, CopiesAndLengths)
{
    EXPECT_EQ(str_dup(nullptr), nullptr);
    EXPECT_EQ(take(str_dup("abc")), "abc");
    EXPECT_EQ(str_nlen("abc", 10), 3);
    EXPECT_EQ(str_nlen("abc", 2), 2);
    EXPECT_EQ(take(str_ndup("abc", 10)), "abc");
    EXPECT_EQ(take(str_ndup("abc", 2)), "ab");
    EXPECT_EQ(str_ndup(nullptr, 2), nullptr);
    EXPECT_EQ(str_len0(nullptr), 0);
    EXPECT_EQ(str_len0("four"), 4);
    EXPECT_EQ(take(str_blanks(3)), "   ");
    EXPECT_EQ(take(str_blanks(0)), "");
}

TEST(NewStrings, ConcatFreeHandsBackTheOtherInputItself)
{
    char *a = str_dup("left");
    EXPECT_EQ(str_concat_free(a, nullptr), a);
    char *b = str_dup("right");
    EXPECT_EQ(str_concat_free(nullptr, b), b);
    EXPECT_EQ(str_concat_free(nullptr, nullptr), nullptr);
    // a and b are still live because the calls above returned them uncopied. This call takes both
    // over, which leaves one block to release.
    EXPECT_EQ(take(str_concat_free(a, b)), "leftright");
}

TEST(NewStrings, AppendKeepsTheSecondInput)
{
    const char second[] = "tail";
    char *copy = str_append(nullptr, second);
    // ASSERT stops here if the input itself came back, since take would then free a stack array.
    ASSERT_NE(copy, second);
    EXPECT_EQ(take(copy), "tail");
    char *first = str_dup("head");
    EXPECT_EQ(str_append(first, nullptr), first);
    EXPECT_EQ(take(str_append(first, second)), "headtail");
    EXPECT_STREQ(second, "tail");
}

TEST(NewStrings, AppendFormat)
{
    char *text = str_dup("n=");
    EXPECT_EQ(str_append_format(text, nullptr), text);
    EXPECT_EQ(take(str_append_format(text, "%d/%s", 42, "x")), "n=42/x");
    EXPECT_EQ(take(str_append_format(nullptr, "%s", "only")), "only");
}

TEST(FormatAlloc, TextsAroundTheFirstAttemptComeBackWhole)
{
    // A text of 1000 characters needs 1001 bytes with its terminator, so neighbouring lengths
    // catch a buffer size that is off by one.
    for (int n : {0, 999, 1000, 1001, 1002, 2003, 2004, 5000, 70000}) {
        const std::string expected(static_cast<size_t>(n), 'x');
        char *text = str_format_alloc("%s", expected.c_str());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(strlen(text), static_cast<size_t>(n));
        EXPECT_EQ(take(text), expected) << n;
    }
    EXPECT_EQ(take(str_format_alloc("%d-%s-%lld", -3, "a", 1234567890123LL)), "-3-a-1234567890123");
}

TEST(DynStringTest, GrowsByDoublingAndExactFit)
{
    DynString ds{};
    ASSERT_EQ(dynstr_init(&ds), 0);
    EXPECT_EQ(ds.capacity, 50);
    EXPECT_STREQ(dynstr_text(&ds), "");
    // 49 characters and the terminator fill the 50 bytes exactly; the next character needs 51 and
    // doubles the block to 100.
    for (int i = 0; i < 49; ++i)
        ASSERT_EQ(dynstr_add_char(&ds, 'a'), 0);
    EXPECT_EQ(ds.capacity, 50);
    ASSERT_EQ(dynstr_add_char(&ds, 'b'), 0);
    EXPECT_EQ(ds.capacity, 100);
    EXPECT_EQ(ds.length, 50);
    EXPECT_EQ(std::string(dynstr_text(&ds)), std::string(49, 'a') + "b");
    dynstr_free(&ds);
    EXPECT_EQ(ds.text, nullptr);
    EXPECT_EQ(ds.length, 0);
    EXPECT_EQ(ds.capacity, 0);

    ASSERT_EQ(dynstr_init(&ds), 0);
    const std::string long_text(200, 'z');
    // 200 characters need 201 bytes, more than twice 50, so the exact need wins. Two more need
    // 203, and there doubling to 402 wins.
    ASSERT_EQ(dynstr_add(&ds, long_text.c_str()), 0);
    EXPECT_EQ(ds.capacity, 201);
    ASSERT_EQ(dynstr_add(&ds, "12"), 0);
    EXPECT_EQ(ds.capacity, 402);
    EXPECT_EQ(ds.length, 202);
    EXPECT_EQ(std::string(dynstr_text(&ds)), long_text + "12");
    // The caller may take the block over instead of freeing the string.
    safe_free(dynstr_text(&ds));
}

TEST(DynStringTest, ZeroedStringGrowsOnFirstAppend)
{
    DynString ds{};
    EXPECT_EQ(dynstr_text(&ds), nullptr);
    ASSERT_EQ(dynstr_add_char(&ds, 'q'), 0);
    ASSERT_EQ(dynstr_add(&ds, "rs"), 0);
    EXPECT_STREQ(dynstr_text(&ds), "qrs");
    EXPECT_LT(ds.length, ds.capacity);
    dynstr_free(&ds);
}

TEST(ByteVec, StartsAtTenAndDoubles)
{
    unsigned char *block = nullptr;
    int capacity = 0;
    for (int i = 0; i < 25; ++i) {
        // Block and capacity go by address because growth may move the block. Storing i + 1 keeps
        // the written bytes different from the zero fill.
        unsigned char *stored = bytevec_put(static_cast<unsigned char>(i + 1), i, &block, &capacity);
        ASSERT_EQ(stored, block + i);
        if (i == 0) {
            EXPECT_EQ(capacity, 10);
        }
        if (i == 10) {
            EXPECT_EQ(capacity, 20);
        }
    }
    EXPECT_EQ(capacity, 40);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(block[i], i + 1);
    // Index 25 was not written, so this checks that the grown space is zeroed.
    EXPECT_EQ(block[25], 0);
    safe_free(block);
}

TEST(ByteVec, PutFarBeyondTheCapacityStaysInsideTheBlock)
{
    unsigned char *block = nullptr;
    int capacity = 0;
    bytevec_put(7, 0, &block, &capacity);
    bytevec_put(9, 100, &block, &capacity);
    EXPECT_GT(capacity, 100);
    EXPECT_EQ(block[0], 7);
    EXPECT_EQ(block[100], 9);
    safe_free(block);
}

} // namespace
