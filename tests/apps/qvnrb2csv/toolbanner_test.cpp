/*
 * Checks the banner and error blocks printed by the tool message functions, by pointing their
 * stream at a buffer in memory. Each test gets a fresh buffer and reset global message state,
 * makes its reports, then compares the collected text. The state lives in globals and in an
 * environment variable, so it is put back before and after each test.
 */
#include "libs/clientutil/toolbanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The order of the fields matters: f is opened with the addresses of buf and len, so both must be
// initialised before it.
struct Captured {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    std::string text()
    {
        // A memory stream brings buf and len up to date on a flush or close, so without this the
        // text could be stale.
        fflush(f);
        return std::string(buf, len);
    }
    ~Captured()
    {
        // Closing comes first because the stream still uses the buffer until then; the caller of
        // open_memstream frees it.
        fclose(f);
        free(buf);
    }
};

const char *BANNER = "Brenvik QV7 Data Import Tool v7.09.02-s130116\n";

class ToolBanner : public ::testing::Test {
protected:
    Captured out;
    void SetUp() override
    {
        unsetenv("BRENVIK_COPYRIGHT_MESSAGE");
        reset_message_state();
        tool_message_stream = out.f;
        tool_banner_shown = 0;
        tool_banner_description = TOOL_DESC_IMPORT;
    }
    void TearDown() override
    {
        reset_message_state();
        unsetenv("BRENVIK_COPYRIGHT_MESSAGE");
    }
};

TEST_F(ToolBanner, VersionTextAndDescriptions)
{
    char version[100];
    EXPECT_STREQ(tool_version_text(version, sizeof version), "7.09.02-s130116");
    EXPECT_STREQ(tool_description("qvcracknrb"), "NRB File Inspector");
    EXPECT_STREQ(tool_description("qvunloader"), "Bulk Data Extraction Tool");
    EXPECT_EQ(tool_description("qvnothing"), nullptr);
}

TEST_F(ToolBanner, TwoErrorsShareOneBanner)
{
    report_argument_error(10, "Unrecognised option %s", "/Q");
    tool_argument_error = 1;
    report_incompatible_options("a", "d");
    report_incompatible_with_nrb("n");
    std::string text = out.text();
    EXPECT_EQ(text.rfind(BANNER, 0), 0u);
    // The line after the banner is skipped without a check; the exact comparison starts at the
    // third line.
    size_t second_line = text.find('\n') + 1;
    EXPECT_EQ(text.substr(text.find('\n', second_line) + 1),
              "ERROR 010: During argument processing\nUnrecognised option /Q\nERROR END\n"
              "ERROR 005: During argument processing\nOptions /a and /d are incompatible\nERROR END\n"
              "ERROR 005: During argument processing\nOption /n is incompatible with NRB format\nERROR END\n");
    EXPECT_EQ(tool_argument_error, 1);
}

TEST_F(ToolBanner, SuppressedOnlyByExactOff)
{
    setenv("BRENVIK_COPYRIGHT_MESSAGE", "off", 1);
    report_argument_error(10, "%s", "x");
    EXPECT_EQ(out.text(), "ERROR 010: During argument processing\nx\nERROR END\n");
    // A suppressed banner still counts as shown.
    EXPECT_EQ(tool_banner_shown, 1);
    for (const char *value : {"OFF", "Off", "no"}) {
        setenv("BRENVIK_COPYRIGHT_MESSAGE", value, 1);
        EXPECT_EQ(tool_banner_suppressed(), 0) << value;
    }
}

TEST_F(ToolBanner, LongMessageIsCut)
{
    std::string option(2000, 'z');
    report_argument_error(10, "Unrecognised option %s\n", option.c_str());
    std::string text = out.text();
    size_t start = text.find("ERROR 010");
    ASSERT_NE(start, std::string::npos);
    std::string block = text.substr(start);
    std::string message = "Unrecognised option " + option;
    // 511 characters of the message survive: the 20 of "Unrecognised option " and 491 of the 2000
    // z's. The format's own line end is cut off too, yet ERROR END still starts a new line.
    EXPECT_EQ(block, "ERROR 010: During argument processing\n" + message.substr(0, 511) + "\nERROR END\n");
}

TEST_F(ToolBanner, ShowBannerOnce)
{
    show_banner();
    show_banner();
    std::string text = out.text();
    EXPECT_EQ(text.rfind(BANNER, 0), 0u);
    EXPECT_EQ(text.find(BANNER, 1), std::string::npos);
}

} // namespace
