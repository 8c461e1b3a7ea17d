// Diagnostics helpers without a server, the rejected-record list, the text
// builders and the block buffer.
#include "libs/ie/iediag.h"

#include "ie_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ietest::make_handle;
using ietest::Msg;
using ietest::take_messages;

// Nested brackets count as one prefix, so "[a[b]c] x" gives "x" rather than stopping at the first
// closing bracket. The blank after a tag is optional, and a bracket that never closes uses up the
// whole text.
TEST(Diagnostics, BracketPrefixes)
{
    const std::pair<const char *, const char *> cases[] = {
        {"[Brenvik][QV7 ODBC][QV7] Table not found", "Table not found"},
        {"[a[b]c] x", "x"},
        {"[open never closed", ""},
        {"no tags", "no tags"},
        {"[tag]no blank", "no blank"},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_STREQ(SkipBracketPrefixes(in), out) << in;
}

TEST(Diagnostics, ImportErrorCodes)
{
    // Letter 1 in bits 16 to 23, letter 2 in bits 24 to 31.
    EXPECT_TRUE(IsImportErrorCode(static_cast<int32_t>(0x45490001)));
    EXPECT_TRUE(IsImportErrorCode(static_cast<int32_t>(0x4549FFFF)));
    // 0x4945 holds the same two letters in swapped bytes, so a check that ignored their order
    // would wrongly accept it.
    EXPECT_FALSE(IsImportErrorCode(static_cast<int32_t>(0x49450001)));
    // Bits 16 to 23 are 0x43 ('C') and bits 24 to 31 are 0x49 ('I'). The second letter alone is
    // not enough to match.
    EXPECT_FALSE(IsImportErrorCode(0x49432012)); // CI2012
    EXPECT_FALSE(IsImportErrorCode(0));
}

TEST(Diagnostics, NothingToReportIsAFailure)
{
    // No statement, connection or environment records: the failure is
    // reported as such, also to a caller that counts import errors.
    ImpExpHandle *h = make_handle(OP_IMP_LOAD);
    // Starting at 99 shows that the call itself writes the 0, even though it returns an error.
    int32_t count = 99;
    RejectedRecordList list;
    RejectedListInit(&list);
    EXPECT_EQ(ReportImportErrors(h, "direct import", &count, &list), IMPEXP_ERROR);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ReportError(h, "a commit"), IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h),
              (std::vector<Msg>{{102, 4, "SQL Error occurred during \nNo error message returned from server"},
                                {102, 4, "SQL Error occurred during \nNo error message returned from server"}}));
    ietest::close_handle(h);
}

TEST(RejectedList, GrowsAndKeepsBytes)
{
    RejectedRecordList list;
    RejectedListInit(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.records, nullptr);
    // The zero in the middle makes a copy that stops at a terminator lose the 'b'. The length
    // argument alone decides how much is kept.
    const char raw[] = {'a', '\0', 'b'};
    ASSERT_EQ(RejectedListAppend(&list, 7, 5000000000LL, raw, 3), 0);
    EXPECT_EQ(list.capacity, 10);
    // Ten more records after the first make eleven, one over the capacity of 10, so the last
    // append has to grow the list to 20.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(RejectedListAppend(&list, i, -1, "xy", 2), 0);
    EXPECT_EQ(list.count, 11);
    EXPECT_EQ(list.capacity, 20);
    EXPECT_EQ(list.records[0].record_number, 7);
    EXPECT_EQ(list.records[0].record_offset, 5000000000LL);
    EXPECT_EQ(list.records[0].length, 3);
    // Comparing four bytes for a length of 3 also checks the terminator stored after the data,
    // which length does not count.
    EXPECT_EQ(std::string(list.records[0].text, 4), std::string("a\0b\0", 4));
    EXPECT_STREQ(list.records[10].text, "xy");
    RejectedListFree(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.records, nullptr);
}

TEST(TextBuilders, JoinAndFormat)
{
    char *joined = JoinWithBlank("create table", "\"T\"");
    EXPECT_STREQ(joined, "create table \"T\"");
    // The builders return memory the caller owns and releases with free().
    free(joined);
    // The name alone is 5000 characters, so the result has to be sized from its arguments. The
    // number after it does not fit in 32 bits.
    std::string long_name(5000, 'n');
    char *text = FormatAlloc("select count(*) from %s%s where %s = %lld", "S.", long_name, "id", 5000000000LL);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "select count(*) from S." + long_name + " where id = 5000000000");
    free(text);
}

TEST(BlockBuffer, LittleEndianValuesAndGrowth)
{
    ImpExpHandle *h = make_handle(OP_IMP_CONV);
    FileDesc &f = h->conv.nrb;
    ASSERT_EQ(BlockBufferInit(h, &f), 0);
    EXPECT_EQ(f.out_capacity, 8192);
    EXPECT_EQ(f.nrb3_block_start, -1);
    EXPECT_EQ(f.nrb3_open_block_type, -1);
    EXPECT_EQ(f.nrb3_header_field_start, -1);

    ASSERT_EQ(BlockBufferPutWord(h, &f, 0x11223344), 0);
    ASSERT_EQ(BlockBufferPutShort(h, &f, 0xA1B2), 0);
    ASSERT_EQ(BlockBufferPutByte(h, &f, 0x7F), 0);
    // Four, two and one bytes make 7, so padding adds a single zero to reach 8. The second call
    // below finds the length already a multiple of 4 and adds nothing.
    ASSERT_EQ(BlockBufferPadWord(h, &f), 0);
    const unsigned char want[] = {0x44, 0x33, 0x22, 0x11, 0xB2, 0xA1, 0x7F, 0x00};
    ASSERT_EQ(f.out_length, 8);
    EXPECT_EQ(memcmp(f.out_buffer, want, 8), 0);
    ASSERT_EQ(BlockBufferPadWord(h, &f), 0);
    EXPECT_EQ(f.out_length, 8);

    // Words keep being appended across the first growth.
    for (uint32_t i = 0; i < 3000; ++i)
        ASSERT_EQ(BlockBufferPutWord(h, &f, i), 0);
    // 3000 words take 12000 bytes. With the first 8 that passes 8192, and one doubling to 16384 is
    // enough.
    EXPECT_EQ(f.out_length, 8 + 12000);
    EXPECT_EQ(f.out_capacity, 16384);
    // The last word starts at offset 12004 and holds 2999, or 0x0BB7, so its low byte 0xB7 comes
    // first and 0x0B follows.
    EXPECT_EQ(f.out_buffer[8 + 4 * 2999], 2999 & 0xFF);
    EXPECT_EQ(f.out_buffer[8 + 4 * 2999 + 1], 2999 >> 8);
    EXPECT_EQ(memcmp(f.out_buffer, want, 8), 0);

    // A large run of bytes grows the buffer to what it needs at once.
    std::string big(100000, 'z');
    ASSERT_EQ(BlockBufferPutBytes(h, &f, big.data(), static_cast<int32_t>(big.size())), 0);
    EXPECT_EQ(f.out_length, 112008);
    // 12008 + 100000 = 112008. Doubling to 32768 would not hold it, so the capacity becomes
    // exactly the needed size.
    EXPECT_EQ(f.out_capacity, 112008);
    EXPECT_EQ(f.out_buffer[112007], 'z');
    ietest::close_handle(h);
}

TEST(BlockBuffer, OneBlockOpenAtATime)
{
    ImpExpHandle *h = make_handle(OP_IMP_CONV);
    FileDesc &f = h->conv.nrb;
    ASSERT_EQ(BlockBufferInit(h, &f), 0);
    // A padded byte in front puts the block at offset 4, so a recorded start cannot be mistaken
    // for an initial zero.
    ASSERT_EQ(BlockBufferPutByte(h, &f, 9), 0);
    ASSERT_EQ(BlockBufferPadWord(h, &f), 0);
    ASSERT_EQ(BlockBufferBeginBlock(h, &f, 0x0203), 0);
    EXPECT_EQ(f.nrb3_block_start, 4);
    EXPECT_EQ(f.nrb3_open_block_type, 0x0203);
    // Beginning a block appends 12 bytes: the type 0x0203 with its low byte first, then ten zeros.
    const unsigned char want[] = {9, 0, 0, 0, 0x03, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(f.out_length, 16);
    EXPECT_EQ(memcmp(f.out_buffer, want, 16), 0);
    // A second begin while a block is open must fail without appending bytes or replacing the open
    // type.
    EXPECT_EQ(BlockBufferBeginBlock(h, &f, 5), IMPEXP_ERROR);
    EXPECT_EQ(f.out_length, 16);
    EXPECT_EQ(f.nrb3_open_block_type, 0x0203);
    ietest::close_handle(h);
}

TEST(BlockBuffer, AFailedGrowthKeepsTheBufferAndPosts101)
{
    ImpExpHandle *h = make_handle(OP_IMP_CONV);
    FileDesc &f = h->conv.nrb;
    ASSERT_EQ(BlockBufferInit(h, &f), 0);
    ASSERT_EQ(BlockBufferPutWord(h, &f, 1), 0);
    std::string some(10, 'x');
    // 4 + 2147483645 exceeds INT32_MAX. The refusal has to come before any copying, because the
    // source holds only 10 bytes and the length claims far more.
    EXPECT_EQ(BlockBufferPutBytes(h, &f, some.data(), INT32_MAX - 2), IMPEXP_ERROR);
    EXPECT_EQ(f.out_length, 4);
    EXPECT_EQ(f.out_capacity, 8192);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{101, 4, "Unable to allocate sufficient memory"}}));
    ietest::close_handle(h);
}

} // namespace
