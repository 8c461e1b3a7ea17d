// The transfer handle: creation, message fetch, closing and the data file's
// size check at close.
#include "libs/ie/iemessages.h"

#include "ie_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

using ietest::close_handle;
using ietest::make_handle;
using ietest::Msg;
using ietest::take_messages;
using ietest::TmpFile;

// Without an out pointer the caller could not get a handle to read messages from or to close, so
// the call is refused with the bad-handle status even though the kind and the parameters are in
// order.
TEST(Handle, AllocWithoutOutPointer)
{
    ImportParams params;
    memset(&params, 0, sizeof params);
    ImpExpInitImportParams(&params);
    EXPECT_EQ(ImpExpAllocHandle(OP_IMP_CONV_LOAD, &params, nullptr, nullptr, 0), IMPEXP_BAD_HANDLE);
}

TEST(Handle, UnknownKindsAreRefusedButReturned)
{
    // None of the three values is an operation kind. The -1 also shows that the code is printed
    // signed in message 151.
    for (int16_t kind : {int16_t(0), int16_t(9), int16_t(-1)}) {
        ImportParams params;
        memset(&params, 0, sizeof params);
        ImpExpInitImportParams(&params);
        ImpExpHandle *h = nullptr;
        ImpExpFileStatus fs = {1234};
        EXPECT_EQ(ImpExpAllocHandle(kind, &params, &h, &fs, 0), IMPEXP_ERROR);
        // A refused kind still yields a handle, because message 151 sits in its queue. The caller
        // therefore has to close it after a failure too. The assertion stops the test before the
        // reads through h.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->state, HANDLE_ALLOCATED);
        EXPECT_EQ(h->validity, 70902);
        // Fetching empties the queue, so the 151 found after the close must have been posted by
        // the close itself.
        EXPECT_EQ(take_messages(h),
                  (std::vector<Msg>{{151, 4, "Unknown import/export operation code: " + std::to_string(kind)}}));

        // Closing posts 151 again; the message reaches the caller and the
        // handle is released all the same.
        MsgQueue closing = {};
        // The handle is gone after this call. Its last messages can be read because the Keep
        // variant hands them over to a queue the caller owns.
        EXPECT_EQ(ImpExpFreeHandleKeep(h, nullptr, &closing), IMPEXP_ERROR);
        EXPECT_EQ(ietest::drain(&closing),
                  (std::vector<Msg>{{151, 4, "Unknown import/export operation code: " + std::to_string(kind)}}));
    }
}

TEST(Handle, ChecksRefuseNullAndDeadHandles)
{
    char text[10];
    EXPECT_EQ(ImpExpMessage(nullptr, nullptr, nullptr, text, sizeof text, nullptr), IMPEXP_BAD_HANDLE);
    EXPECT_EQ(ImpExpFreeHandle(nullptr, nullptr), IMPEXP_BAD_HANDLE);
    ImpExpHandle *h = make_handle(OP_IMP_LOAD);
    // One less than the number a live handle carries, so the comparison has to be exact.
    h->validity = 70901;
    EXPECT_EQ(CheckHandle(h), nullptr);
    EXPECT_EQ(ImpExpMessage(h, nullptr, nullptr, text, sizeof text, nullptr), IMPEXP_BAD_HANDLE);
    // A refused close must leave the handle alone: the next line writes to it, and it is closed
    // properly once its validity is restored.
    EXPECT_EQ(ImpExpFreeHandle(h, nullptr), IMPEXP_BAD_HANDLE);
    h->validity = IMPEXP_VERSION;
    EXPECT_EQ(CheckHandle(h), h);
    close_handle(h);

    ImpExpHandle *none = nullptr;
    // A null handle inside the pointer and a null pointer to the handle both have to be harmless.
    ImpExpCloseHandle(&none, nullptr);
    ImpExpCloseHandle(nullptr, nullptr);
    EXPECT_EQ(none, nullptr);
}

TEST(Handle, MessagesComeOutOldestFirstAndCut)
{
    ImpExpHandle *h = make_handle(OP_EXP_UNLOAD);
    IssueMessage(h, 205, "ORDERS_2013");
    IssueMessage(h, 508, 3, 2);
    int16_t number = 0, type = 0, copied = 0;
    char text[10];
    // Ten bytes hold nine characters and the terminator. "Table 'ORDERS_2013' does not exist" is
    // cut to "Table 'OR", and copied is 9, without the terminator.
    EXPECT_EQ(ImpExpMessage(h, &number, &type, text, sizeof text, &copied), 0);
    EXPECT_EQ(number, 205);
    EXPECT_EQ(type, 4);
    EXPECT_STREQ(text, "Table 'OR");
    EXPECT_EQ(copied, 9);
    // Number, type and copied may be null. The fetch goes on to message 508, so the part cut from
    // message 205 is dropped, not delivered by a later call.
    EXPECT_EQ(ImpExpMessage(h, nullptr, nullptr, text, sizeof text, nullptr), 0);
    EXPECT_STREQ(text, "NRB versi");
    EXPECT_EQ(ImpExpMessage(h, &number, &type, text, sizeof text, &copied), IMPEXP_NO_MORE_DATA);
    close_handle(h);
}

TEST(Handle, ALostMessageIsReportedOnceBeforeTheQueue)
{
    ImpExpHandle *h = make_handle(OP_IMP_CONV);
    IssueMessage(h, 202);
    LUL_DIAG_INTERNAL(&h->messages); // a later message found no memory
    // The loss is reported first although it came after 202. Its text differs from the catalogue's
    // text for 101. take_messages loops until a call returns nonzero, so the report must clear the
    // mark or the loop would not end.
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{101, 4, "Unable to allocate memory"},
                                                  {202, 4, "NULL job name supplied"}}));
    close_handle(h);
}

TEST(Handle, ClosingReleasesWhatTheKindHolds)
{
    // Buffers, copies, open files and the fetch block of every kind go with
    // the handle (the leak checker watches).
    const TmpFile file("");
    const char *path = file.path();
    // Streams that are not the library's own stay open (the sanitizer
    // would see a second close or a write to a closed stream).
    FILE *borrowed = fopen(path, "a");
    ASSERT_NE(borrowed, nullptr);
    for (int16_t kind = OP_IMP_CONV; kind < OP_KIND_COUNT; ++kind) {
        ImpExpHandle *h = make_handle(kind);
        switch (kind) {
        case OP_IMP_CONV:
        case OP_IMP_CONV_LOAD:
            // Names and buffers are allocated here, not literals, since the handle's close frees
            // them.
            h->conv.job_name = strdup("job");
            h->conv.rejected_file = fopen(path, "w");
            ASSERT_EQ(InitBadRecordList(h, 5), 0);
            h->conv.nrb.name = strdup(path);
            // Nothing in the test closes this stream or the rejected file, so the close of the
            // handle has to.
            h->conv.nrb.stream = fopen(path, "r");
            h->conv.nrb.named_file = 1;
            break;
        case OP_IMP_LOAD:
        case OP_IMP_SERVER_CONV:
            h->load.stdio_buffer = static_cast<char *>(malloc(8192));
            h->load.input.buffer = static_cast<unsigned char *>(malloc(64));
            break;
        case OP_EXP_UNLOAD:
        case OP_EXP_UNLOAD_CONV:
        case OP_EXP_CONV:
            ASSERT_EQ(AllocExportFetchBlock(h), 0);
            EXPECT_EQ(h->fetch->entries[0].block.capacity, 524288);
            EXPECT_EQ(h->fetch->entries[0].block.length, 0);
            EXPECT_EQ(h->fetch->entries[0].status, 0);
            h->exp.output.stream = borrowed;
            break;
        case OP_IMP_WRAP:
            h->wrap.input = borrowed;
            h->wrap.read_buffer = static_cast<unsigned char *>(malloc(307200));
            break;
        }
        std::vector<Msg> closing;
        close_handle(h, &closing);
        // Releasing these resources must not post a message. The kind in the output tells which
        // round of the loop failed.
        EXPECT_TRUE(closing.empty()) << kind;
    }
    EXPECT_GT(fputs("still open", borrowed), 0);
    EXPECT_EQ(fclose(borrowed), 0);
}

// Closes a load handle whose input has the given name and returns what the close reported. The
// size comparison needs just the name and the start size in fs, so nothing is read from the file.
std::vector<Msg> close_load_handle(const char *path, ImpExpFileStatus *fs)
{
    ImpExpHandle *h = make_handle(OP_IMP_LOAD);
    h->load.input.name = strdup(path);
    std::vector<Msg> closing;
    close_handle(h, &closing, fs);
    return closing;
}

TEST(SizeCheck, AFileThatChangedDuringTheRunIsReported)
{
    TmpFile file("1,2\n3,4\n");
    ImpExpFileStatus fs;
    ReadStartFileSize(&fs, file.path());
    EXPECT_EQ(fs.size, 8);

    EXPECT_TRUE(close_load_handle(file.path(), &fs).empty());

    // Grown beyond what 32 bits hold: the sizes are reported as they are.
    ASSERT_EQ(truncate(file.path(), 5000000000LL), 0);
    std::string p = file.path();
    // fs still holds the 8 read at the start. The close compares against it without changing it,
    // so one struct serves the four closes of this test.
    EXPECT_EQ(close_load_handle(file.path(), &fs),
              (std::vector<Msg>{{261, 2, "File size of " + p + " changed from 8 at start to 5000000000 at end"}}));

    // Emptied during the run.
    ASSERT_EQ(truncate(file.path(), 0), 0);
    EXPECT_EQ(close_load_handle(file.path(), &fs),
              (std::vector<Msg>{{261, 2, "File size of " + p + " changed from 8 at start to 0 at end"}}));

    // Gone.
    unlink(file.path());
    // Errno 2 is ENOENT. The missing file is a warning, not a failure of the close.
    EXPECT_EQ(close_load_handle(file.path(), &fs),
              (std::vector<Msg>{{260, 2, "Stat of file " + p + " failed with errno 2"}}));
}

TEST(SizeCheck, StandardInputAndUnknownSizesAreNotChecked)
{
    // Starts at 77 so that the -1 below has to come from ReadStartFileSize.
    ImpExpFileStatus fs = {77};
    ReadStartFileSize(&fs, "-");
    EXPECT_EQ(fs.size, -1);
    // A check would have posted message 260 for this missing path, so the empty list shows that a
    // start size of -1 skips it.
    EXPECT_TRUE(close_load_handle("/nonexistent/file", &fs).empty());
    EXPECT_TRUE(close_load_handle("/nonexistent/file", nullptr).empty());
    ReadStartFileSize(&fs, "/nonexistent/file");
    EXPECT_EQ(fs.size, -1);
    // A device is no regular file: its size means nothing.
    fs.size = 5;
    EXPECT_TRUE(close_load_handle("/dev/null", &fs).empty());
}

TEST(SizeCheck, TheCloseStatusIsTheWarnings)
{
    TmpFile file("abc");
    ImpExpFileStatus fs;
    ReadStartFileSize(&fs, file.path());
    ASSERT_EQ(truncate(file.path(), 10), 0);
    ImpExpHandle *h = make_handle(OP_IMP_LOAD);
    h->load.input.name = strdup(file.path());
    // Calls the library directly because close_handle drops the status. The growth from 3 to 10
    // bytes posts message 261 of type 2, which becomes the return value.
    EXPECT_EQ(ImpExpFreeHandle(h, &fs), IMPEXP_WARNING);
}

} // namespace
