// Job blocks: defaults, the numbered setters and their refusals.
#include "libs/ie/impexp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// A block on the stack, initialised and cleared as a front end does.
template <typename Params, void (*Init)(Params *), void (*Clear)(Params *)>
struct Block {
    // Public, so the tests reach the fields as b.p and pass &b.p to the library calls. Init and
    // Clear are template arguments, which lets one wrapper serve both the import and the export
    // block.
    Params p;
    Block()
    {
        // Zeroing has to come before Init: the init call leaves the abort flag as it finds it, so
        // on raw stack memory the flag would start with whatever was there.
        memset(static_cast<void *>(&p), 0, sizeof p);
        Init(&p);
    }
    // Runs on an early return from a failed ASSERT as well, so the texts copied by the setters are
    // released on that path too.
    ~Block() { Clear(&p); }
};

typedef Block<ImportParams, ImpExpInitImportParams, ImpExpClearImportParams> ImportBlock;
typedef Block<ExportParams, ImpExpInitExportParams, ImpExpClearExportParams> ExportBlock;

// Pins the values a caller gets without setting anything. Limits and frequencies use -1 for "not
// given", while start_record begins at a plain 0. Texts start as null, except staging_table, which
// reads as an empty string.
TEST(ImportParams, DefaultsOfAFreshBlock)
{
    ImportBlock b;
    EXPECT_EQ(b.p.separator, ',');
    EXPECT_EQ(b.p.max_records, -1);
    EXPECT_EQ(b.p.file_open_mode, FOMODE_UNSET);
    EXPECT_EQ(b.p.update_statistics, 1);
    EXPECT_EQ(b.p.max_record_length, 32740);
    EXPECT_EQ(b.p.checkpoint_freq, -1);
    EXPECT_EQ(b.p.checkpoint_period, -1);
    EXPECT_EQ(b.p.unknown_codepoint, -1);
    EXPECT_EQ(b.p.nrb_version, 3);
    EXPECT_EQ(b.p.start_record, 0);
    EXPECT_EQ(b.p.write_import_errors, 0);
    EXPECT_EQ(b.p.table_name, nullptr);
    EXPECT_EQ(b.p.message_stream, nullptr);
    EXPECT_STREQ(b.p.staging_table, "");
}

// Raises the flag first and initialises afterwards, so the flag must survive the init call. A
// caller that reuses a block therefore has to call ImpExpClearImportAbort itself; initialising
// again does not withdraw an abort.
TEST(ImportParams, InitLeavesTheAbortFlagToTheRun)
{
    ImportBlock b;
    ImpExpAbortImport(&b.p);
    ImpExpInitImportParams(&b.p);
    EXPECT_EQ(ImpExpImportAborted(&b.p), 1);
    ImpExpClearImportAbort(&b.p);
    EXPECT_EQ(ImpExpImportAborted(&b.p), 0);
}

// The kind numbers are the library's interface (the console saves them):
// each names one field.
TEST(ImportParams, EachKindSetsItsOwnField)
{
    typedef std::function<bool(const ImportParams &)> Check;
    struct Case {
        int kind;
        int32_t value; // for number kinds; texts are "v<kind>"
        Check check;
    };
    // A zero in the value column marks a text kind, so a number kind needs a nonzero value here or
    // it would be handed a text. Kind 21 uses -2 to show that the sign survives the widening into
    // start_byte.
    const Case cases[] = {
        {0, 0, [](const ImportParams &p) { return !strcmp(p.job_name, "v0"); }},
        {1, 0, [](const ImportParams &p) { return !strcmp(p.input_file, "v1"); }},
        {2, 0, [](const ImportParams &p) { return !strcmp(p.output_file, "v2"); }},
        {3, 0, [](const ImportParams &p) { return !strcmp(p.format_name, "v3"); }},
        {4, 0, [](const ImportParams &p) { return !strcmp(p.table_name, "v4"); }},
        {5, 0, [](const ImportParams &p) { return !strcmp(p.table_name_upper, "v5"); }},
        {6, 0, [](const ImportParams &p) { return !strcmp(p.schema_name, "v6"); }},
        {7, 0, [](const ImportParams &p) { return !strcmp(p.server_name, "v7"); }},
        {8, 0, [](const ImportParams &p) { return !strcmp(p.user_name, "v8"); }},
        {9, 0, [](const ImportParams &p) { return !strcmp(p.password, "v9"); }},
        {10, 0, [](const ImportParams &p) { return !strcmp(p.checkpoint_name, "v10"); }},
        {11, 0, [](const ImportParams &p) { return !strcmp(p.null_value, "v11"); }},
        {12, 0, [](const ImportParams &p) { return !strcmp(p.date_format, "v12"); }},
        {13, 0, [](const ImportParams &p) { return !strcmp(p.time_format, "v13"); }},
        {14, 0, [](const ImportParams &p) { return !strcmp(p.timestamp_format, "v14"); }},
        {15, 0, [](const ImportParams &p) { return !strcmp(p.excluded_columns, "v15"); }},
        {16, 0, [](const ImportParams &p) { return !strcmp(p.column_name_file, "v16"); }},
        {17, 0, [](const ImportParams &p) { return !strcmp(p.column_types, "v17"); }},
        {18, 118, [](const ImportParams &p) { return p.max_records == 118; }},
        {19, 119, [](const ImportParams &p) { return p.checkpoint_freq == 119; }},
        {20, 120, [](const ImportParams &p) { return p.start_record == 120; }},
        {21, -2, [](const ImportParams &p) { return p.start_byte == -2; }},
        {22, 122, [](const ImportParams &p) { return p.skip_lines == 122; }},
        {23, 123, [](const ImportParams &p) { return p.error_limit == 123; }},
        {24, 124, [](const ImportParams &p) { return p.error_log_limit == 124; }},
        {38, 138, [](const ImportParams &p) { return p.create_sample_records == 138; }},
        {39, 139, [](const ImportParams &p) { return p.create_sample_bytes == 139; }},
        {40, 140, [](const ImportParams &p) { return p.varchar_threshold == 140; }},
        {47, 0, [](const ImportParams &p) { return !strcmp(p.rejected_rows_file, "v47"); }},
        {54, 0, [](const ImportParams &p) { return !strcmp(p.decimal_point, "v54"); }},
        {55, 0, [](const ImportParams &p) { return !strcmp(p.thousands_separator, "v55"); }},
        {56, 156, [](const ImportParams &p) { return p.max_record_length == 156; }},
        {59, 0, [](const ImportParams &p) { return !strcmp(p.charset, "v59"); }},
        {60, 160, [](const ImportParams &p) { return p.nrb_version == 160; }},
        {62, 162, [](const ImportParams &p) { return p.currency_symbol == 162; }},
        {64, 164, [](const ImportParams &p) { return p.checkpoint_period == 164; }},
        {65, 165, [](const ImportParams &p) { return p.unknown_codepoint == 165; }},
        {68, 0, [](const ImportParams &p) { return !strcmp(p.connection_string, "v68"); }},
    };
    for (const Case &c : cases) {
        // A new block per case keeps a field set by an earlier kind from satisfying a later check.
        ImportBlock b;
        std::string text = "v" + std::to_string(c.kind);
        // Setters take an untyped pointer and the kind decides how it is read. Kind 18 gets the
        // address of 118 and must leave max_records at 118; kind 4 gets the characters "v4" and
        // must leave them in table_name.
        const void *value = c.value ? static_cast<const void *>(&c.value) : text.c_str();
        ASSERT_EQ(ImpExpSetImportParam(&b.p, c.kind, value), 0) << c.kind;
        EXPECT_TRUE(c.check(b.p)) << "kind " << c.kind;
    }

    // One-byte flags, in kind order.
    const int flag_kinds[] = {26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 43, 45, 46, 48, 49, 52, 53, 57, 63, 66, 67, 69};
    // Runs parallel to flag_kinds: index 0 pairs kind 26 with trace, index 8 pairs kind 34 with
    // update_statistics. A new flag has to go into both lists at the same position.
    uint8_t ImportParams::*const flag_fields[] = {
        &ImportParams::trace, &ImportParams::nrb_to_stdout, &ImportParams::restart_checkpoint,
        &ImportParams::load_no_nulls, &ImportParams::implied_decimals, &ImportParams::truncate_columns,
        &ImportParams::truncate_rows, &ImportParams::trim_varchars, &ImportParams::update_statistics,
        &ImportParams::zero_length_strings, &ImportParams::create_table, &ImportParams::ignore_warnings,
        &ImportParams::column_names_in_header, &ImportParams::optimise_setup, &ImportParams::parameterised_inserts,
        &ImportParams::convert_only, &ImportParams::direct_nrb, &ImportParams::naive_delimiting,
        &ImportParams::write_import_errors, &ImportParams::separator_terminated, &ImportParams::nrb2_force,
        &ImportParams::server_converts, &ImportParams::preserve_spaces, &ImportParams::no_decimal_truncation};
    // Catches a list that grew alone, but not two entries in a different order; the loop below
    // finds those.
    static_assert(sizeof flag_kinds / sizeof flag_kinds[0] == sizeof flag_fields / sizeof flag_fields[0]);
    for (size_t i = 0; i < sizeof flag_kinds / sizeof flag_kinds[0]; ++i) {
        ImportBlock b;
        // 7 differs from zero and from the default 1 of update_statistics, so an ignored call
        // shows up. It also shows that the byte is stored as given and not reduced to 0 or 1.
        const uint8_t value = 7;
        ASSERT_EQ(ImpExpSetImportParam(&b.p, flag_kinds[i], &value), 0);
        EXPECT_EQ(b.p.*flag_fields[i], 7) << "kind " << flag_kinds[i];
    }
}

// The setter gets no size with the pointer, so the caller's variable must have the width the kind
// expects. The three kinds here each differ from a plain 32-bit copy.
TEST(ImportParams, NumbersAreReadWithTheirOwnWidth)
{
    ImportBlock b;
    // The century is a 16-bit value; whatever follows it is not read.
    const int16_t century[2] = {2000, 0x7777};
    ASSERT_EQ(ImpExpSetImportParam(&b.p, ImportParamKind::CENTURY_BASE, century), 0);
    EXPECT_EQ(b.p.century_base, 2000);
    // The open mode arrives as 32 bits, its low byte kept.
    const int32_t mode = 0x102;
    ASSERT_EQ(ImpExpSetImportParam(&b.p, ImportParamKind::FILE_OPEN_MODE, &mode), 0);
    // 0x102 is 258; keeping the low byte leaves 0x02.
    EXPECT_EQ(b.p.file_open_mode, 2);
    // The start byte is given as 32 bits and held in 64.
    const int32_t start = 0x7fffffff;
    ASSERT_EQ(ImpExpSetImportParam(&b.p, ImportParamKind::START_BYTE, &start), 0);
    // The largest positive 32-bit number must come out unchanged and positive after widening.
    EXPECT_EQ(b.p.start_byte, 0x7fffffffLL);
}

// A refusal is reported as -1 and must leave the block as it was, so a caller can carry on with
// the same block after it.
TEST(ImportParams, RefusedKindsChangeNothing)
{
    ImportBlock b;
    const int32_t value = 99;
    // 44 and 58 lie inside the numbered range, 70 is one past the highest kind set in these tests,
    // and 1000 and -1 are far outside or negative. The range alone therefore does not decide
    // whether a kind is accepted.
    for (int kind : {44, 58, 70, 1000, -1}) {
        EXPECT_EQ(ImpExpSetImportParam(&b.p, kind, &value), -1) << kind;
    }
    EXPECT_EQ(b.p.progress_interval, 0);
    EXPECT_EQ(b.p.pad_short_rows, 0);
    // A number kind needs a value to read.
    EXPECT_EQ(ImpExpSetImportParam(&b.p, ImportParamKind::MAX_RECORDS, nullptr), -1);
    // Still the default, so the null pointer was refused before the field was touched.
    EXPECT_EQ(b.p.max_records, -1);
}

TEST(ImportParams, SeparatorsByteAndCodePoint)
{
    ImportBlock b;
    const unsigned char semicolon = 0xE9; // a byte above 127 stays positive
    ASSERT_EQ(ImpExpSetImportParam(&b.p, ImportParamKind::SEPARATOR, &semicolon), 0);
    // 0xE9 must read as 233. Taken through a signed char it would become -23 and match no
    // character of the input.
    EXPECT_EQ(b.p.separator, 0xE9);
    // A code point above U+00FF is kept whole: the low byte would be ';'.
    const int32_t code = 0x13B;
    ASSERT_EQ(ImpExpSetImportParam(&b.p, ImportParamKind::SEPARATOR_CODE, &code), 0);
    EXPECT_EQ(b.p.separator, 0x13B);
}

TEST(ImportParams, TextsAreCopiedReplacedAndCleared)
{
    ImportBlock b;
    // A writable array, so the caller's text can be changed after the call. The field must still
    // read "first", which proves that the setter made its own copy.
    char first[] = "first";
    ASSERT_EQ(ImpExpSetImportParam(&b.p, ImportParamKind::TABLE_NAME, first), 0);
    first[0] = 'X';
    EXPECT_STREQ(b.p.table_name, "first");
    ASSERT_EQ(ImpExpSetImportParam(&b.p, ImportParamKind::TABLE_NAME, "second"), 0);
    EXPECT_STREQ(b.p.table_name, "second");
    // For a text kind null is a valid value that empties the field and returns 0, unlike the
    // number kinds, which refuse it with -1.
    ASSERT_EQ(ImpExpSetImportParam(&b.p, ImportParamKind::TABLE_NAME, nullptr), 0);
    EXPECT_EQ(b.p.table_name, nullptr);
}

TEST(ImportParams, StreamKindsTakeThePointerItself)
{
    ImportBlock b;
    // The FILE pointer is the value itself. Number kinds take the address of a variable, so
    // passing the address of a FILE pointer here would store the wrong thing.
    ASSERT_EQ(ImpExpSetImportParam(&b.p, ImportParamKind::INPUT_STREAM, stdin), 0);
    ASSERT_EQ(ImpExpSetImportParam(&b.p, ImportParamKind::OUTPUT_STREAM, stdout), 0);
    EXPECT_EQ(b.p.input_stream, stdin);
    EXPECT_EQ(b.p.output_stream, stdout);
}

// Follows one heap block through fill, clear, clear, fill and free. Clearing drops the texts but
// leaves the other settings alone, and the block stays usable afterwards.
TEST(ImportParams, ClearingTwiceAndFillingAgain)
{
    ImportParams *p = ImpExpNewImportParams();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ImpExpImportParamsSize(), static_cast<int32_t>(sizeof(ImportParams)));
    ImpExpSetImportConnection(p, "srv", "bob", "secret");
    ImpExpSetImportJob(p, "orders.csv", "orders", "CSV", FOMODE_APPEND);
    p->input_stream = stdin;
    ImpExpClearImportParams(p);
    // The second call finds text pointers already set to null, so nothing is released twice.
    ImpExpClearImportParams(p);
    EXPECT_EQ(p->server_name, nullptr);
    EXPECT_EQ(p->job_name, nullptr);
    EXPECT_EQ(p->input_stream, stdin); // streams are borrowed
    // The open mode is a number, not an owned text, and so outlives the clear. A caller that wants
    // defaults again has to run the init call.
    EXPECT_EQ(p->file_open_mode, FOMODE_APPEND);
    ImpExpSetImportJob(p, "again.csv", "t2", nullptr, FOMODE_DELETE);
    // No job name is passed to ImpExpSetImportJob; with none set, it takes the input file's name.
    EXPECT_STREQ(p->job_name, "again.csv");
    EXPECT_STREQ(p->table_name, "t2");
    EXPECT_EQ(p->format_name, nullptr);
    ImpExpSetImportConnection(p, "s2", "u2", "p2");
    EXPECT_STREQ(p->password, "p2");
    ImpExpFreeImportParams(p);
}

struct ProgressSeen {
    int64_t count = 0;
    int32_t elapsed = 0;
    void *user = nullptr;
};

// Finds its record through params->connect_user instead of the user argument, which leaves that
// argument free to be stored and compared with the marker's address.
int record_progress(ImportParams *params, void *user, int64_t count, int32_t elapsed)
{
    ProgressSeen *seen = static_cast<ProgressSeen *>(params->connect_user);
    seen->count = count;
    seen->elapsed = elapsed;
    seen->user = user;
    return 0;
}

TEST(ImportParams, DefaultFileProgressPassesRecordsOrBytes)
{
    ImportBlock b;
    ProgressSeen seen;
    int marker = 0;
    // Must be set before file_progress runs, since record_progress writes through this pointer
    // without checking it.
    b.p.connect_user = &seen;
    ImpExpSetImportProgressCallback(&b.p, record_progress, &marker);
    // With -1 as fourth argument the third one, 5000, is passed on. The later call gives 42 there,
    // and 42 arrives instead of 5000. The 9000 reaches the callback in neither case.
    b.p.file_progress(&b.p, nullptr, 5000, -1, 9000, 3);
    EXPECT_EQ(seen.count, 5000);
    EXPECT_EQ(seen.elapsed, 3);
    EXPECT_EQ(seen.user, &marker);
    b.p.file_progress(&b.p, nullptr, 5000, 42, 9000, 4);
    EXPECT_EQ(seen.count, 42);
}

TEST(ExportParams, DefaultsAndKinds)
{
    ExportBlock b;
    EXPECT_EQ(b.p.separator, ',');
    EXPECT_EQ(b.p.max_records, -1);
    EXPECT_EQ(b.p.file_open_mode, FOMODE_UNSET);
    EXPECT_EQ(b.p.nrb_version, 3);

    const int32_t n = 77;
    // Flags are read as one byte, so a byte variable is enough here, while the numbers around it
    // are 32 bits wide.
    const uint8_t one = 1;
    const unsigned char tab = '\t';
    const int32_t code = 0x13B;
    // In an export naive_delimiting carries a number and arrives as 32 bits; in an import the
    // field of the same name is set as a one-byte flag.
    const int32_t quoting = 2;
    ASSERT_EQ(ImpExpSetExportParam(&b.p, ExportParamKind::TIMESTAMP_FORMAT, "YYYY"), 0);
    ASSERT_EQ(ImpExpSetExportParam(&b.p, ExportParamKind::MAX_RECORDS, &n), 0);
    ASSERT_EQ(ImpExpSetExportParam(&b.p, ExportParamKind::TRIM_VARCHARS, &one), 0);
    ASSERT_EQ(ImpExpSetExportParam(&b.p, ExportParamKind::ALLOW_QUERY_QUEUEING, &one), 0);
    ASSERT_EQ(ImpExpSetExportParam(&b.p, ExportParamKind::NAIVE_DELIMITING, &quoting), 0);
    ASSERT_EQ(ImpExpSetExportParam(&b.p, ExportParamKind::CHARSET, "UTF-8"), 0);
    ASSERT_EQ(ImpExpSetExportParam(&b.p, ExportParamKind::CONNECTION_STRING, "DSN=x"), 0);
    EXPECT_STREQ(b.p.timestamp_format, "YYYY");
    EXPECT_EQ(b.p.max_records, 77);
    EXPECT_EQ(b.p.trim_varchars, 1);
    EXPECT_EQ(b.p.allow_query_queueing, 1);
    EXPECT_EQ(b.p.naive_delimiting, 2);
    EXPECT_STREQ(b.p.charset, "UTF-8");
    EXPECT_STREQ(b.p.connection_string, "DSN=x");

    ASSERT_EQ(ImpExpSetExportParam(&b.p, ExportParamKind::SEPARATOR, &tab), 0);
    EXPECT_EQ(b.p.separator, '\t');
    ASSERT_EQ(ImpExpSetExportParam(&b.p, ExportParamKind::SEPARATOR_CODE, &code), 0);
    EXPECT_EQ(b.p.separator, 0x13B);
    // The export's open mode is one byte.
    const unsigned char mode[4] = {2, 1, 1, 1};
    ASSERT_EQ(ImpExpSetExportParam(&b.p, ExportParamKind::FILE_OPEN_MODE, mode), 0);
    // Reading four bytes would give 0x01010102, or 16843010, on a little-endian machine. The
    // import's open mode does take 32 bits, so the two calls need different variables.
    EXPECT_EQ(b.p.file_open_mode, 2);

    // 38 is a valid import kind (create_sample_records) but no export kind: the two sets are
    // numbered separately, and a kind must not be carried from one to the other.
    EXPECT_EQ(ImpExpSetExportParam(&b.p, 38, &n), -1);
    EXPECT_EQ(ImpExpSetExportParam(&b.p, -1, &n), -1);
}

TEST(ExportParams, NewClearFree)
{
    ExportParams *p = ImpExpNewExportParams();
    ASSERT_NE(p, nullptr);
    ImpExpSetExportConnection(p, "srv", "bob", "pw");
    ImpExpSetExportJob(p, "out.csv", "orders", "CSV", FOMODE_DELETE);
    ImpExpSetExportParam(p, ExportParamKind::CHARSET, "LATIN1");
    ImpExpClearExportParams(p);
    EXPECT_EQ(p->charset, nullptr);
    EXPECT_EQ(p->table_name, nullptr);
    // Aborting works on a cleared block too, because the clear call empties the fields and leaves
    // the block itself allocated until ImpExpFreeExportParams.
    ImpExpAbortExport(p);
    EXPECT_EQ(ImpExpExportAborted(p), 1);
    ImpExpFreeExportParams(p);
}

TEST(StrDup, CopiesAndKeepsNull)
{
    // The copy comes from the C heap and belongs to the caller, so the deleter is free and not
    // delete.
    std::unique_ptr<char, decltype(&free)> copy(ImpExpImportStrDup("abc"), free);
    EXPECT_STREQ(copy.get(), "abc");
    EXPECT_EQ(ImpExpExportStrDup(nullptr), nullptr);
}

} // namespace
