// Results, status texts and the tools' printing of messages and outcomes.
#include "libs/ie/impexp.h"

#include "ie_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace {

using ietest::CaptureStream;

// A message list laid out as the runs store it: one allocation.
ImpExpResultMessage *make_messages(std::initializer_list<std::tuple<int, int, const char *>> list)
{
    // The zeroed block matters twice: strncpy copies at most one character less than the array
    // holds, so the last byte stays zero and ends the text, and the whole list can be released
    // through its first element.
    ImpExpResultMessage *m =
        static_cast<ImpExpResultMessage *>(calloc(list.size(), sizeof(ImpExpResultMessage)));
    size_t i = 0;
    for (const auto &[number, type, text] : list) {
        m[i].number = static_cast<int16_t>(number);
        m[i].type = static_cast<int16_t>(type);
        strncpy(m[i].text, text, sizeof m[i].text - 1);
        // Links point into the same block, so no element may be freed by itself. The last one gets
        // null, which ends the list.
        m[i].next = i + 1 < list.size() ? &m[i + 1] : nullptr;
        ++i;
    }
    return m;
}

TEST(Result, CountersTimesAndStatus)
{
    ImpExpResult *r = ImpExpNewResult();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ImpExpResultSize(), static_cast<int32_t>(sizeof(ImpExpResult)));
    EXPECT_EQ(ImpExpResultElapsed(r), 0);
    // The values are above the 32-bit range, so a counter narrowed on its way out would fail here.
    // Indexes 0 to 7 are valid, and one on either side of them gives -1.
    for (int i = 0; i < 8; ++i)
        r->counters[i] = 1000000000000LL + i;
    EXPECT_EQ(ImpExpResultCounter(r, 0), 1000000000000LL);
    EXPECT_EQ(ImpExpResultCounter(r, 7), 1000000000007LL);
    EXPECT_EQ(ImpExpResultCounter(r, 8), -1);
    EXPECT_EQ(ImpExpResultCounter(r, -1), -1);

    r->start_time = 1000;
    r->end_time = 1042;
    EXPECT_EQ(ImpExpResultStartTime(r), 1000);
    EXPECT_EQ(ImpExpResultEndTime(r), 1042);
    EXPECT_EQ(ImpExpResultElapsed(r), 42);
    // A run still going counts to now.
    r->start_time = static_cast<int64_t>(time(nullptr)) - 5;
    r->end_time = 0;
    // The start was set five seconds back, so the elapsed time is at least 5. The upper limit of 7
    // leaves room for the clock to move on between the two readings.
    EXPECT_GE(ImpExpResultElapsed(r), 5);
    EXPECT_LE(ImpExpResultElapsed(r), 7);

    r->status = -7;
    EXPECT_EQ(ImpExpResultStatus(r), -7);
    ImpExpFreeResult(r);
    ImpExpFreeResult(nullptr);
}

TEST(Result, ReadingMessages)
{
    ImpExpResult *r = ImpExpNewResult();
    // The record takes over the list here, so the test frees it through the record and not with
    // free().
    r->messages = make_messages({{205, 4, "Table 'X' does not exist"}, {220, 2, "second"}});
    ImpExpResultMessage *m = ImpExpFirstResultMessage(r);
    int16_t number = 0, type = 0;
    char text[64];
    // The size counts the terminator: 6 leaves room for the five letters of "Table". The call
    // returns the following message, so assigning it to m walks the list.
    m = ImpExpGetResultMessage(m, &number, &type, text, 6);
    EXPECT_EQ(number, 205);
    EXPECT_EQ(type, 4);
    EXPECT_STREQ(text, "Table");
    // A size of 1 holds just the terminator, giving an empty text, while number and type are still
    // filled in. This is the last message, so m becomes null.
    m = ImpExpGetResultMessage(m, &number, &type, text, 1);
    EXPECT_EQ(number, 220);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(ImpExpGetResultMessage(nullptr, &number, &type, text, sizeof text), nullptr);
    // Releasing the list first and the record afterwards frees it once.
    ImpExpFreeResultMessages(r);
    // The record must forget the list once it is released, or freeing the record next would free
    // the same block again.
    EXPECT_EQ(ImpExpFirstResultMessage(r), nullptr);
    ImpExpFreeResult(r);
}

TEST(Result, StatusTexts)
{
    // Codes just outside the known groups, such as -1 and -109, and a positive one fall back to
    // the "Unknown status" text instead of a null pointer.
    const std::pair<int, const char *> cases[] = {
        {0, "Success"},
        {-2, "Warning issued"},
        {-3, "No more data to import/export"},
        {-4, "An error occurred"},
        {-5, "Bad handle"},
        {-6, "Out of memory"},
        {-7, "Operation aborted by user"},
        {-101, "No server name supplied"},
        {-102, "No user name supplied"},
        {-103, "No password supplied"},
        {-104, "No table name supplied"},
        {-105, "No file/table open mode supplied"},
        {-106, "Invalid file/table open mode supplied; must be one of FOMODE_CREATE, FOMODE_DELETE or FOMODE_APPEND"},
        {-107, "The RESTART_CHECKPOINT option may not be set with CHECKPOINT_FREQ or START_RECORD, or with a "
               "FILE_OPEN_MODE other than FOMODE_APPEND"},
        {-108, "The CHECKPOINT_FREQ and START_RECORD options cannot both be set"},
        {-1, "Unknown status"},
        {-109, "Unknown status"},
        {1, "Unknown status"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_STREQ(ImpExpStatusText(code), text) << code;
    EXPECT_EQ(ImpExpVersion(), 70902);
}

struct Printed {
    std::string out;
    std::string err;
    int code = -1;
};

// Runs the printer with both streams captured, though it is handed just one of them, because a
// warning printed to standard output also appears on standard error. By default the list of
// suppressed numbers is empty and its count is 0.
Printed print_result(int status, ImpExpResultMessage *first, int show_completed, bool to_stdout,
                     std::vector<int32_t> suppressed = {})
{
    Printed p;
    CaptureStream out(stdout);
    CaptureStream err(stderr);
    p.code = ImpExpPrintResult(status, first, show_completed, to_stdout ? stdout : stderr, suppressed.data(),
                               static_cast<int32_t>(suppressed.size()));
    p.out = out.text();
    p.err = err.text();
    return p;
}

TEST(PrintResult, MessagesOnBothStreams)
{
    // One message for each heading: type 1 is information, 2 a warning, 3 an error, and 9 stands
    // for a type the printer does not know. Numbers are padded to three digits, so 1 is printed as
    // 001.
    ImpExpResultMessage *m = make_messages({{220, 2, "Column 3 (C) has no OXA_FIELD entry; NULLs will be loaded"},
                                            {360, 3, "Failed to convert record 2 at offset 10\n[HY000]: bad"},
                                            {1, 1, "note"},
                                            {7, 9, "odd"}});
    const std::string all = "WARNING 220:\nColumn 3 (C) has no OXA_FIELD entry; NULLs will be loaded\nWARNING END\n"
                            "ERROR 360:\nFailed to convert record 2 at offset 10\n[HY000]: bad\nERROR END\n"
                            "INFORMATION 001:\nnote\nINFORMATION END\n"
                            "UNKNOWN TYPE 007:\nodd\nUNKNOWN TYPE END\n";
    Printed p = print_result(-2, m, 1, true);
    // The exit code comes from the status, not from the messages: -2 gives 0 although the list
    // holds an error.
    EXPECT_EQ(p.code, 0);
    EXPECT_EQ(p.out, all);
    // The warning is repeated where a person watching the run sees it.
    EXPECT_EQ(p.err, "WARNING 220:\nColumn 3 (C) has no OXA_FIELD entry; NULLs will be loaded\nERROR END\n");

    // Printed to standard error, a warning is written once.
    p = print_result(-2, m, 1, false);
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, all);

    // Suppressed numbers are skipped.
    p = print_result(0, m, 1, true, {220, 360, 1});
    EXPECT_EQ(p.out, "UNKNOWN TYPE 007:\nodd\nUNKNOWN TYPE END\nCompleted\n");
    EXPECT_EQ(p.err, "");
    free(m);
}

TEST(PrintResult, StatusesAndExitCodes)
{
    struct Case {
        int status;
        int show_completed;
        const char *out;
        int code;
    };
    // With no messages to show, the status alone picks the line. End of data (-3) counts as
    // completed, and 0, -2 and -3 exit with 0 while the other statuses here exit with 4. A code
    // such as -101 is printed as a number, although ImpExpStatusText has a text for it.
    const Case cases[] = {
        {0, 1, "Completed\n", 0},
        {0, 0, "", 0},
        {-3, 1, "Completed\n", 0},
        {-2, 1, "No message available\n", 0},
        {-4, 1, "No message available\n", 4},
        {-7, 1, "No message available\n", 4},
        {-6, 1, "Insufficient memory to perform this operation\n", 4},
        {-5, 1, "Bad Handle\n", 4},
        {-101, 1, "Unknown error -101\n", 4},
        {-1, 1, "Unknown error -1\n", 4},
    };
    for (const Case &c : cases) {
        Printed p = print_result(c.status, nullptr, c.show_completed, true);
        EXPECT_EQ(p.out, c.out) << c.status;
        EXPECT_EQ(p.code, c.code) << c.status;
        EXPECT_EQ(p.err, "") << c.status;
    }
}

TEST(PrintResult, EverySuppressedMeansNothingPrinted)
{
    ImpExpResultMessage *m = make_messages({{102, 4, "SQL Error occurred during x"}});
    // The list is not empty, merely suppressed, so "No message available" must not appear in its
    // place. Hiding the message does not hide the failure: status -4 still exits with 4.
    Printed p = print_result(-4, m, 1, true, {102});
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.code, 4);
    free(m);
}

} // namespace
