// What the loader's front ends share: a settings block applied to a
// context, the drain of a run's diagnostics into its report, and the
// figures the report gives.
#include "libs/loadcli/loader_job.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "libs/lulcommon/lul_diag.h"

namespace {

// Each test starts from a freshly initialised context and destroys it afterwards, so settings and
// queued diagnostics from one test do not reach the next.
class LoaderJob : public ::testing::Test
{
protected:
    void SetUp() override { loader_init(&ctx); }
    void TearDown() override { loader_destroy(&ctx); }
    loader_ctx ctx;
};

// The separator is read as code points up to a terminating zero, and a null pointer gives an empty
// list. A separator of "||" comes back as {'|', '|'}.
std::vector<int32_t> separator(const loader_ctx &ctx)
{
    std::vector<int32_t> codes;
    for (const int32_t *p = ctx.conv.field_separator; p && *p; ++p)
        codes.push_back(*p);
    return codes;
}

TEST_F(LoaderJob, ASettingsBlockSetsWhatItGivesAndLeavesTheRest)
{
    // The locale belongs to the whole process, so the test puts "C" back at its end.
    setlocale(LC_ALL, "C.UTF-8");
    loader_settings s;
    s.truncate_table = 1;
    s.update_statistics = 0;
    s.skip_records = 9;
    s.max_conversion_errors = 4;
    s.quote_char = '\'';
    s.decimal_point = ',';
    s.blank_as_empty = 0;
    s.date_format = "DD/MM/YYYY";
    s.null_value = "NULL";
    s.exclude_fields = "3, 5,7";
    s.field_separator.kind = lul_char_value::text;
    s.field_separator.bytes = "||";
    // It starts as a non-null pointer, so the null expected below shows that a successful call
    // clears it.
    const char *failed = "untouched";
    ASSERT_EQ(loader_apply_settings(&ctx, &s, &failed), 0);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(ctx.truncate_table, 1);
    EXPECT_EQ(ctx.update_statistics, 0);
    EXPECT_EQ(ctx.skip_records, 9);
    EXPECT_EQ(ctx.max_conversion_errors, 4);
    EXPECT_EQ(ctx.conv.quote_char, '\'');
    EXPECT_EQ(ctx.conv.decimal_point, ',');
    EXPECT_EQ(ctx.conv.blank_as_empty, 0);
    EXPECT_STREQ(ctx.conv.date_format, "DD/MM/YYYY");
    EXPECT_STREQ(ctx.conv.null_value, "NULL");
    EXPECT_EQ(std::vector<int32_t>(ctx.conv.exclude_fields, ctx.conv.exclude_fields + ctx.conv.exclude_count),
              (std::vector<int32_t>{3, 5, 7}));
    EXPECT_EQ(separator(ctx), (std::vector<int32_t>{'|', '|'}));
    // What the block does not give keeps the library's default.
    EXPECT_EQ(ctx.max_records, -1);
    EXPECT_EQ(ctx.conv.thousand_separator, 0);
    EXPECT_EQ(ctx.conv.time_format, nullptr);

    // A second block on the same context replaces the two-character separator with one code point.
    // 0xA7 must come back as a single element, not as its UTF-8 bytes.
    loader_settings code;
    code.field_separator.kind = lul_char_value::code;
    code.field_separator.code_point = 0xA7;
    ASSERT_EQ(loader_apply_settings(&ctx, &code, nullptr), 0);
    EXPECT_EQ(separator(ctx), (std::vector<int32_t>{0xA7}));
    setlocale(LC_ALL, "C");
}

TEST_F(LoaderJob, SettingsTheLibraryRefusesSayWhichAndWhy)
{
    // The first item is a number and the second is not, and the one bad item is enough to refuse
    // the list.
    loader_settings bad;
    bad.exclude_fields = "2,x";
    EXPECT_EQ(loader_apply_settings(&ctx, &bad, nullptr), LOADER_SETTINGS_BAD_EXCLUDE);
    loader_settings empty;
    empty.field_separator.kind = lul_char_value::text;
    EXPECT_EQ(loader_apply_settings(&ctx, &empty, nullptr), LOADER_SETTINGS_BAD_SEPARATOR);
}

// The records a run left are told, counted and written back; the driver's
// uncounted rejects join the figure, and a table that cannot be described
// is told once.
TEST_F(LoaderJob, TheDrainTellsCountsAndWritesBackWhatTheRunLeft)
{
    const std::string path = ::testing::TempDir() + "loader-job.err";
    loader_settings s;
    s.rejects_file = path;
    s.skip_records = 10;
    lul_report report;
    loader_report_init(&report, &s);
    loader_set_skip_records(&ctx, 10);
    // This record is 3 bytes long with no line end, while the next is 4 bytes and carries its own.
    // The rejects file must read "1,x\n2,y\n", so a newline is added just where it is missing.
    lul_diag_add_conversion(&ctx.diag, 0x45490101, "22018", "[x] not a number", "1,x", 3, 0, 1, 2, 0);
    lul_diag_add_conversion(&ctx.diag, 0x45490101, "22018", "[x] not a number", "2,y\n", 4, 4, 2, 2, 0);
    lul_diag_error(&ctx.diag, "too many conversion errors (more than %d)", 1);
    // These rejects have no diagnostic of their own, so they can reach the figures through this
    // counter alone.
    ctx.conversion_errors_unreported = 3;
    ctx.records_loaded = 4;
    ctx.bytes_sent = 20;
    ctx.rows_imported = 2;

    std::string told;
    lul_sink sink{[](void *user, int, const char *text) { *static_cast<std::string *>(user) += text; }, &told};
    // Two conversion errors and one general error make 3. The second call returns 0 because the
    // first emptied the queue, and the expected text shows that it repeats nothing.
    EXPECT_EQ(loader_drain_diags(&ctx, &report, &sink), 3);
    EXPECT_EQ(loader_drain_diags(&ctx, &report, &sink), 0);
    // The rejects file is closed before it is read back, so that buffered records have reached the
    // disk.
    lul_rejects_close(&report.rejects, &sink);
    EXPECT_EQ(told, "couldn't get table info.\n"
                    "[CONVERSION ERROR] file offset 0, record 1, column 2 (), offset 0\n    not a number\n\n"
                    "[CONVERSION ERROR] file offset 4, record 2, column 2 (), offset 0\n    not a number\n\n"
                    "[ERROR] too many conversion errors (more than 1)\n\n");
    std::ifstream in(path, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), "1,x\n2,y\n");
    EXPECT_EQ(report.reason, "too many conversion errors (more than 1)");

    loader_figures f;
    loader_get_figures(&ctx, &report, &f);
    EXPECT_EQ(f.records, 4);
    EXPECT_EQ(f.bytes, 20);
    EXPECT_EQ(f.imported, 2);
    EXPECT_EQ(f.skipped, 4) << "no more skipped than read";
    // Two conversion diagnostics drained above plus the 3 uncounted ones.
    EXPECT_EQ(f.rejected, 5);
}

} // namespace
