// qvloader's run: options, input, connection, the progress line, the
// library's diagnostics with the rejected-records file, and the summary.
#include "apps/qvloader/qvloader.h"

#include <fcntl.h>
#include <getopt.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "libs/clientutil/clientlogin.h"
#include "libs/clientutil/logsink.h"
#include "libs/clientutil/toolbanner.h"
#include "libs/loadcli/loader_fmt.h"
#include "libs/loadcli/loader_job.h"
#include "libs/lulcommon/lul_diag.h"
#include "libs/lulcommon/lul_driver.h"
#include "libs/lulcommon/lul_tool.h"

namespace {

// Columns of the progress line. LoaderLine's text needs one byte more than this, because
// loader_line_clear puts a terminating zero at index 80.
constexpr int kLineWidth = 80;
// Most bytes the looped memory reader puts in one block: 0x1400000 is 20,971,520, or 20 MiB. The
// fill count is an int32_t, so the value has to stay within that type.
constexpr int32_t kMemoryBlock = 0x1400000;
// Used by checkArgs when none of the three interval options was given.
constexpr int64_t kDefaultIntervalMs = 200;

// ---------------------------------------------------------------- usage

void usageGroup(FILE *out, const char *heading, std::initializer_list<lul_tool_usage_row> rows)
{
    lul_tool_usage_group(out, heading, rows, "--");
}

// The rows are written by hand, separately from kLongOptions. A new option therefore needs an
// entry in the table, a case in applyOption and a row here. A null short form marks an option that
// has a long name alone.
void usage(FILE *out)
{
    write_tool_banner(out, TOOL_DESC_LOADER);
    fputs("Usage: qvloader -s <dsn> -u <user> -t <table> <filename>\n\n", out);
    usageGroup(out, "Conversion options:\n",
               {
                   {"-F", "field-format-file <file>", "File containing field format string"},
                   {"-w", "nrb-file", "Load NRB file"},
                   {"-D", "date-format <fmt>", "Format of dates [YYYY-MM-DD]"},
                   {"-S", "timestamp-format <fmt>", "Format of timestamps [YYYY-MM-DD HH:NN:SS]"},
                   {"-T", "time-format <fmt>", "Format of times [HH:NN:SS]"},
                   {nullptr, "implied-dp", "DECIMAL fields have implied decimal points"},
                   {nullptr, "min-year <year>", "Two-digit years are no earlier than <year>"},
                   {nullptr, "null-value <str>", "String to be translated to NULL"},
                   {"-N", "naive-delimiting", "Quotes have no special meaning"},
                   {"-f", "field-separator <char>", "Field separator character [,]"},
                   {nullptr, "long-field-separator <str>", "Field separator string"},
                   {nullptr, "load-no-nulls", "Use zero or blank for all blank fields"},
                   {nullptr, "separator-terminated-values", "Expect a field separator after last field"},
                   {nullptr, "pad-short-records", "Use NULL for missing trailing fields"},
                   {nullptr, "truncate-strings", "Silently truncate overlong strings"},
                   {nullptr, "trim-varchars", "Remove trailing spaces from VARCHAR fields"},
                   {nullptr, "preserve-leading-spaces", "Don't trim leading spaces from fields"},
                   {nullptr, "truncate-long-records", "Ignore excess fields in a record"},
                   {nullptr, "blank-null", "Blank strings are always NULL"},
                   {nullptr, "exclude-fields <n,n,...>", "List of field numbers to exclude"},
                   {nullptr, "currency-symbol <char>", "Ignore this symbol before numeric fields"},
                   {nullptr, "decimal-point <char>", "Decimal point character if not '.'"},
                   {nullptr, "thousand-separator <char>", "Thousand separator character if not ','"},
                   {nullptr, "quote <char>", "Character to quote strings if not \""},
                   {nullptr, "char-for-unknown <char>", "Character to use for unimportable chars"},
                   {nullptr, "int-allow-decimals", "Round non-int values for int columns"},
               });
    fputs("If a format string is given with -F, it overrides all field conversion options.\n", out);
    fputs("Field conversion options are ignored if -w is given.\n", out);
    fputs("\n", out);
    usageGroup(out, "Record-level conversion options:\n",
               {
                   {nullptr, "record-terminator <char>", "Record terminator character [\\n]"},
                   {nullptr, "record-type <type>", "Type of record, default auto"},
               });
    lul_tool_usage_line(out, nullptr, nullptr, "Valid record types are:");
    lul_tool_usage_line(out, nullptr, nullptr, "  term   terminated by record terminator, no quoted strings");
    lul_tool_usage_line(out, nullptr, nullptr, "  qterm  terminated by record terminator, quotes surround strings");
    lul_tool_usage_line(out, nullptr, nullptr, "  fixed  fixed-width records, must specify --record-width");
    lul_tool_usage_line(out, nullptr, nullptr, "  auto   discern record type from format string/column types");
    usageGroup(out, "",
               {
                   {nullptr, "record-width <width>", "Size of fixed-width record in characters"},
               });
    fputs("\n", out);
    usageGroup(out, "File-level conversion options:\n",
               {
                   {"-c", "character-set <charset>", "Character set of input file"},
                   {nullptr, "file-start-offset <n>", "Skip <n> bytes at start of file"},
                   {nullptr, "skip-records <n>", "Skip <n> records at start of file"},
                   {nullptr, "max-records <n>", "Load no more than <n> records"},
               });
    fputs("\n", out);
    usageGroup(out, "Reporting options:\n",
               {
                   {"-v", "verbose", "More commentary"},
                   {"-q", "quiet", "Less commentary"},
                   {"-b", "bad-records-file <file>", "Destination for rejected records"},
                   {nullptr, "log-file <file>", "Output to file"},
                   {nullptr, "max-conversion-errors <n>", "Stop on more than <n> conversion errors"},
                   {"-P", "show-progress", "Show progress indicator (default)"},
                   {nullptr, "no-progress", "No progress indicator (default if -q)"},
                   {nullptr, "progress-interval-records <n>", "Update progress count every <n> records"},
                   {nullptr, "progress-interval-bytes <n>", "Update progress count every <n> bytes"},
                   {nullptr, "progress-interval-seconds <n>", "Update progress count every <n> seconds"},
                   {nullptr, "show-timings", "Show timing information"},
               });
    fputs("\n", out);
    usageGroup(out, "Behavioural options:\n",
               {
                   {"-t", "table <table>", "Destination table [required]"},
                   {"-d", "truncate-table", "Truncate table before import"},
                   {nullptr, "no-statistics", "Don't update table statistics after import"},
                   {nullptr, "use-checksums", "Use checksums on data blocks"},
                   {nullptr, "no-checksums", "Don't use checksums (default)"},
               });
    fflush(out);
}

// ---------------------------------------------------------------- options

enum LongId {
    // The ids start well above any character code, so that short letters and long-only options can
    // share the one switch in applyOption without colliding.
    OPT_IMPLIED_DP = 1000,
    OPT_NULL_VALUE,
    OPT_LONG_FIELD_SEPARATOR,
    OPT_LOAD_NO_NULLS,
    OPT_SEPARATOR_TERMINATED,
    OPT_PAD_SHORT_RECORDS,
    OPT_TRUNCATE_STRINGS,
    OPT_TRIM_VARCHARS,
    OPT_PRESERVE_LEADING_SPACES,
    OPT_TRUNCATE_LONG_RECORDS,
    OPT_MAX_CONVERSION_ERRORS,
    OPT_NO_STATISTICS,
    OPT_NO_PROGRESS,
    OPT_EXCLUDE_FIELDS,
    OPT_SKIP_RECORDS,
    OPT_CURRENCY_SYMBOL,
    OPT_DECIMAL_POINT,
    OPT_THOUSAND_SEPARATOR,
    OPT_CHAR_FOR_UNKNOWN,
    OPT_PROGRESS_RECORDS,
    OPT_PROGRESS_BYTES,
    OPT_PROGRESS_SECONDS,
    OPT_SHOW_TIMINGS,
    OPT_FILE_START_OFFSET,
    OPT_MIN_YEAR,
    OPT_BLANK_NULL,
    OPT_MAX_RECORDS,
    OPT_SPEED_TEST,
    OPT_QUOTE,
    OPT_RECORD_TERMINATOR,
    OPT_RECORD_TYPE,
    OPT_RECORD_WIDTH,
    OPT_FORCE,
    OPT_NO_CHECKSUMS,
    OPT_INT_ALLOW_DECIMALS,
    OPT_USE_CHECKSUMS,
    OPT_VERSION,
};

// Several names may map to one id, and their order matters: longName takes the first match. An
// error for --progress-interval-records is thus reported as --progress-interval. The zero entry at
// the end stops both getopt_long and longName.
const struct option kLongOptions[] = {
    {"server", required_argument, nullptr, 's'},
    {"user", required_argument, nullptr, 'u'},
    {"password", required_argument, nullptr, 'p'},
    {"truncate-table", no_argument, nullptr, 'd'},
    {"date-format", required_argument, nullptr, 'D'},
    {"time-format", required_argument, nullptr, 'T'},
    {"timestamp-format", required_argument, nullptr, 'S'},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"bad-records-file", required_argument, nullptr, 'b'},
    {"implied-dp", no_argument, nullptr, OPT_IMPLIED_DP},
    {"null-value", required_argument, nullptr, OPT_NULL_VALUE},
    {"naive-delimiting", no_argument, nullptr, 'N'},
    {"field-separator", required_argument, nullptr, 'f'},
    {"long-field-separator", required_argument, nullptr, OPT_LONG_FIELD_SEPARATOR},
    {"load-no-nulls", no_argument, nullptr, OPT_LOAD_NO_NULLS},
    {"separator-terminated-values", no_argument, nullptr, OPT_SEPARATOR_TERMINATED},
    {"pad-short-records", no_argument, nullptr, OPT_PAD_SHORT_RECORDS},
    {"truncate-strings", no_argument, nullptr, OPT_TRUNCATE_STRINGS},
    {"trim-varchars", no_argument, nullptr, OPT_TRIM_VARCHARS},
    {"character-set", required_argument, nullptr, 'c'},
    {"char-set", required_argument, nullptr, 'c'},
    {"charset", required_argument, nullptr, 'c'},
    {"preserve-leading-spaces", no_argument, nullptr, OPT_PRESERVE_LEADING_SPACES},
    {"truncate-long-records", no_argument, nullptr, OPT_TRUNCATE_LONG_RECORDS},
    {"max-conversion-errors", required_argument, nullptr, OPT_MAX_CONVERSION_ERRORS},
    {"table", required_argument, nullptr, 't'},
    {"log-file", required_argument, nullptr, 'e'},
    {"field-format-file", required_argument, nullptr, 'F'},
    {"no-statistics", no_argument, nullptr, OPT_NO_STATISTICS},
    {"no-stats", no_argument, nullptr, OPT_NO_STATISTICS},
    {"show-progress", no_argument, nullptr, 'P'},
    {"no-progress", no_argument, nullptr, OPT_NO_PROGRESS},
    {"exclude-fields", required_argument, nullptr, OPT_EXCLUDE_FIELDS},
    {"skip-records", required_argument, nullptr, OPT_SKIP_RECORDS},
    {"currency-symbol", required_argument, nullptr, OPT_CURRENCY_SYMBOL},
    {"decimal-point", required_argument, nullptr, OPT_DECIMAL_POINT},
    {"thousand-separator", required_argument, nullptr, OPT_THOUSAND_SEPARATOR},
    {"char-for-unknown", required_argument, nullptr, OPT_CHAR_FOR_UNKNOWN},
    {"progress-interval", required_argument, nullptr, OPT_PROGRESS_RECORDS},
    {"progress-interval-records", required_argument, nullptr, OPT_PROGRESS_RECORDS},
    {"progress-interval-bytes", required_argument, nullptr, OPT_PROGRESS_BYTES},
    {"progress-interval-seconds", required_argument, nullptr, OPT_PROGRESS_SECONDS},
    {"show-timings", no_argument, nullptr, OPT_SHOW_TIMINGS},
    {"file-start-offset", required_argument, nullptr, OPT_FILE_START_OFFSET},
    {"min-year", required_argument, nullptr, OPT_MIN_YEAR},
    {"minimum-year", required_argument, nullptr, OPT_MIN_YEAR},
    {"blank-null", no_argument, nullptr, OPT_BLANK_NULL},
    {"max-records", required_argument, nullptr, OPT_MAX_RECORDS},
    {"speed-test", optional_argument, nullptr, OPT_SPEED_TEST},
    {"quote", required_argument, nullptr, OPT_QUOTE},
    {"record-terminator", required_argument, nullptr, OPT_RECORD_TERMINATOR},
    {"record-type", required_argument, nullptr, OPT_RECORD_TYPE},
    {"record-width", required_argument, nullptr, OPT_RECORD_WIDTH},
    {"force", no_argument, nullptr, OPT_FORCE},
    {"nrb-file", no_argument, nullptr, 'w'},
    {"no-checksums", no_argument, nullptr, OPT_NO_CHECKSUMS},
    {"int-allow-decimals", no_argument, nullptr, OPT_INT_ALLOW_DECIMALS},
    {"use-checksums", no_argument, nullptr, OPT_USE_CHECKSUMS},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// The first long name of an option, which its messages show.
const char *longName(int id)
{
    for (const struct option *o = kLongOptions; o->name; ++o)
        if (o->val == id)
            return o->name;
    // Reached when an id has no entry in the table, so that a message still has something to
    // print.
    return "?";
}

// A whole argument as a decimal integer within [low, high].
bool wholeNumber(const char *text, long long low, long long high, long long *value, int base = 10)
{
    // strtoll turns an empty string into 0 without an error, so it has to be refused beforehand.
    if (!text || !*text)
        return false;
    char *end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success, so a stale value would make
    // a good number look bad.
    errno = 0;
    long long v = strtoll(text, &end, base);
    // The number must use up the whole text: "12k" stops at 'k' and is refused. On failure *value
    // keeps what it held before.
    if (errno || *end || v < low || v > high)
        return false;
    *value = v;
    return true;
}

// ---------------------------------------------------------------- the run

struct Tool {
    // The sink and the two loader callbacks hold the address of this Tool, so it must stay in
    // place, neither copied nor moved, until the run is over.
    loader_ctx ctx;
    // What the options chose of the library's settings, and what the
    // run's diagnostics come to: the rejected records, their file.
    loader_settings settings;
    // Filled by loader_drain_diags and read again for the summary. checkArgs initialises it once
    // the settings are complete.
    lul_report report;
    // Starts on stdout at verbosity 0. The options -v and -q raise and lower the verbosity, and
    // openLog may switch the stream.
    log_stream log = {stdout, 0};
    // The run's lines: the log, the progress line cleared first.
    lul_sink sink = {};
    // The progress line is cleared before a batch of diagnostics.
    bool clearLine = false;
    // A copy of the handle in connection, taken by connectServer. The connection remains the owner
    // and lul_tool_disconnect releases it.
    SQLHDBC dbc = SQL_NULL_HDBC;

    // Progress.
    bool progress = false;
    // Standard output as a raw descriptor. Writes to it bypass stdio's buffer, which is why stdout
    // is flushed before them; otherwise log text and progress text could appear in the wrong
    // order.
    int progressFd = 1;
    LoaderLine line;
    // Times in microseconds from lul_tool_now_us. Redraws and speed samples have separate
    // baselines, so the line can be refreshed often while the speed is measured over a longer
    // span.
    int64_t startUs = 0, lastRedrawUs = 0, lastSampleUs = 0;
    int64_t lastRedrawBytes = 0, lastRedrawRecords = 0, lastSampleBytes = 0;
    double speed = 0;
    // When set, the speed covers the whole run instead of the time since the last sample. The
    // summary sets it for the final line.
    bool averageSpeed = false;
    bool forceRedraw = false;
    // A value of -1 means the option was not given. Time is kept in milliseconds, and 0 is a valid
    // time interval because a very small number of seconds rounds down to it.
    int64_t intervalRecords = -1, intervalBytes = -1, intervalMs = -1;
    // Expected input bytes, or -1 when unknown, as for standard input. The percentage is then left
    // blank.
    int64_t total = -1;
    bool showTimings = false;

    // What has been read of the input: the position in a file, or what the
    // reader handed over (standard input, the looped memory reader). The
    // library's own byte count includes the framing of the blocks it sent.
    FILE *input = nullptr;
    // Stream position where loading began, after any skipped start. It stays -1 when the position
    // cannot be told, and bytesRead then uses handedOver.
    int64_t inputStart = -1;
    // Raised by countingRead through a pointer, whichever reader is in use.
    int64_t handedOver = 0;

    // Allocated text of the -F file, owned here and freed at the end of qvloader_main. A repeated
    // -F frees the earlier text first.
    char *formatText = nullptr;
    lul_tool_connection connection = {};
};

// Every record rejected so far: those reported one by one, and those the
// driver only counted.
int64_t rejectedTotal(const Tool &t) { return t.report.rejected + t.ctx.conversion_errors_unreported; }

// The run's lines, the progress line cleared before the first of a batch.
void logLine(void *user, int level, const char *text)
{
    Tool &t = *static_cast<Tool *>(user);
    // The line is wiped when log and progress share stdout. With a log file the two do not mix, so
    // the progress line can stay as it is.
    if (t.clearLine && t.progress && t.log.stream == stdout) {
        // Holds a carriage return, 79 blanks and a second carriage return, 81 bytes in all. The
        // 80th column needs no blank: a composed line ends before it and a state text is padded
        // with spaces up to it.
        char clear[kLineWidth + 2];
        clear[0] = '\r';
        memset(clear + 1, ' ', kLineWidth - 1);
        clear[kLineWidth] = '\r';
        // Pushes out buffered text first, since the next write goes straight to the descriptor.
        fflush(stdout);
        lul_tool_write_all(t.progressFd, clear, kLineWidth + 1);
    }
    // Cleared after the first line of a batch, so the lines that follow do not overwrite one
    // another with blanks.
    t.clearLine = false;
    log_stream_write(&t.log, level, text);
}

// Logs every pending diagnostic; returns how many there were.
int reportDiagnostics(Tool &t)
{
    // The flag must be set before draining, because the diagnostics come back through t.sink into
    // logLine during that call.
    t.clearLine = true;
    const int count = loader_drain_diags(&t.ctx, &t.report, &t.sink);
    // Needed when nothing was logged: the flag would otherwise remain set and wipe the progress
    // line before some later, unrelated message.
    t.clearLine = false;
    return count;
}

// Composes the line from the current figures and writes it with a trailing carriage return, so the
// next redraw starts at column 0 and covers it. The speed is carried over from the last sample
// unless a new one is due.
void redraw(Tool &t, int64_t records, int64_t bytes)
{
    int64_t now = lul_tool_now_us();
    bool forced = t.forceRedraw;
    // A new sample is taken after two seconds or on a forced redraw. Sampling at the 200 ms redraw
    // rate would make the figure jump about.
    if (now - t.lastSampleUs > 1999999 || forced) {
        int64_t since = t.averageSpeed ? now - t.startUs : now - t.lastSampleUs;
        int64_t moved = t.averageSpeed ? bytes : bytes - t.lastSampleBytes;
        // A forced redraw can come within the same microsecond as the last sample. The old speed
        // is then kept, which avoids a division by zero. Otherwise 50,000,000 bytes in 2,000,000
        // microseconds give 25,000,000 bytes per second.
        if (since > 0)
            t.speed = double(moved) * 1000000.0 / double(since);
        t.lastSampleUs = now;
        t.lastSampleBytes = bytes;
    }
    LoaderLineFigures f;
    f.records = records;
    // Taken from the report and the context together, so rejects that were merely counted show up
    // on the line as well.
    f.rejected = rejectedTotal(t);
    f.bytes = bytes;
    f.speed = t.speed;
    f.total = t.total;
    f.elapsed_us = now - t.startUs;
    f.show_timings = t.showTimings;
    loader_line_compose(&t.line, f);
    char out[kLineWidth + 2];
    // Copies as far as the cursor, which loader_line_compose leaves after the percentage column,
    // the rightmost one. That column is filled with blanks when unused, so a shorter line does not
    // leave old characters behind.
    memcpy(out, t.line.text, size_t(t.line.cursor));
    out[t.line.cursor] = '\r';
    fflush(stdout);
    lul_tool_write_all(t.progressFd, out, size_t(t.line.cursor) + 1);
}

// Input bytes consumed so far, counted from where loading began. The stream position is preferred;
// a pipe, where ftello fails, and the looped reader, which leaves t.input null, fall back on the
// bytes handed to the library.
int64_t bytesRead(const Tool &t)
{
    if (t.input && t.inputStart >= 0) {
        off_t at = ftello(t.input);
        if (at >= 0)
            return int64_t(at) - t.inputStart;
    }
    return t.handedOver;
}

// Called by the library during the load, and once by runLoad to draw the first line. Diagnostics
// are logged even when the progress line is off, so this callback is also what brings rejected
// records to the log while loading.
void onProgress(loader_ctx *, int64_t records, int64_t, void *user)
{
    Tool &t = *static_cast<Tool *>(user);
    int64_t bytes = bytesRead(t);
    // Logging comes before drawing: the messages wipe the progress line, so a batch of them makes
    // a redraw due even if no interval has passed.
    bool due = reportDiagnostics(t) > 0;
    int64_t now = lul_tool_now_us();
    bool interval = false;
    // The three interval tests are independent and any of them is enough. With an interval of
    // 1,000,000 bytes and a last redraw at 2,500,000, this one fires from 3,500,000 on.
    if (t.intervalBytes > 0 && bytes - t.lastRedrawBytes >= t.intervalBytes)
        interval = true;
    if (t.intervalRecords > 0 && records - t.lastRedrawRecords >= t.intervalRecords)
        interval = true;
    // Zero is allowed here, unlike above, and means a redraw as soon as the clock has moved. The
    // interval is converted from milliseconds to microseconds.
    if (t.intervalMs >= 0 && now - t.lastRedrawUs > t.intervalMs * 1000)
        interval = true;
    // All baselines move together, whichever interval fired. A redraw caused by diagnostics alone
    // leaves them untouched and so does not delay the next regular one.
    if (interval) {
        t.lastRedrawBytes = bytes;
        t.lastRedrawRecords = records;
        t.lastRedrawUs = now;
    }
    if (!t.progress || !(due || interval || t.forceRedraw))
        return;
    redraw(t, records, bytes);
    t.forceRedraw = false;
}

// Puts a state text over the speed and percentage columns, from column 63 to the end, and leaves
// the figures to the left as last drawn. It writes directly, without composing the line again.
void onState(loader_ctx *, void *user, int state, int)
{
    Tool &t = *static_cast<Tool *>(user);
    static const char *const texts[] = {"[rolling back]", "[rolled back]", "[updating stats]",
                                        "[updated stats]", "[flushing]",   "[complete]"};
    // States count from 1, so the range check protects the table lookup below. An unknown state is
    // ignored.
    if (!t.progress || state < 1 || state > 6)
        return;
    // Room for 17 characters and the terminating zero. Padding to 17 overwrites columns 63 to 79
    // in full, so a short text such as "[flushing]" leaves no remains of a longer one.
    char text[18];
    snprintf(text, sizeof text, "%-17s", texts[state - 1]);
    // Fills the gap when the line ends before column 63. With the cursor at 0, as after an earlier
    // state text, this blanks the whole left part.
    if (t.line.cursor < 63)
        memset(t.line.text + t.line.cursor, ' ', size_t(63 - t.line.cursor));
    memcpy(t.line.text + 63, text, 17);
    // The 80 columns plus a carriage return; the terminating zero of the line is not sent.
    char out[kLineWidth + 1];
    memcpy(out, t.line.text, kLineWidth);
    out[kLineWidth] = '\r';
    fflush(stdout);
    lul_tool_write_all(t.progressFd, out, sizeof out);
    // Marks the line as used up, so that text left in the buffer is not taken for current figures.
    t.line.cursor = 0;
}

// ---------------------------------------------------------------- looped memory reader

struct MemoryState {
    // Allocated with malloc by readWhole and freed by memoryClose.
    unsigned char *data;
    size_t size;
    // Offset of the next byte within the current pass; it returns to 0 when a pass ends.
    size_t position;
    // Passes wanted, against passes completed in done. Reading ends when the two are equal.
    int64_t passes;
    int64_t done;
    int64_t total;
    // An errno value, 0 while nothing has failed.
    int error;
    int atEnd;
};

MemoryState *memoryOf(loader_input *input)
{
    return static_cast<MemoryState *>(input->state);
}

// Fills one block with as many bytes as fit, going back to the start of the data between passes.
// With 10 MiB of data and three passes, the first call returns 20 MiB, the second 10 MiB and the
// third 0. The result is the byte count, 0 at the end or -1 on failure.
int memoryRead(loader_input *input, loader_block *block)
{
    MemoryState *s = memoryOf(input);
    if (loader_block_init(block, kMemoryBlock)) {
        s->error = ENOMEM;
        return -1;
    }
    int32_t filled = 0;
    // A block may span several passes of a small file. The test on size makes empty data end at
    // once instead of counting off passes that copy nothing.
    while (filled < kMemoryBlock && s->done < s->passes && s->size > 0) {
        size_t n = s->size - s->position;
        // Limits the copy to the room left in the block; the rest of the pass then goes into the
        // next block.
        if (n > size_t(kMemoryBlock - filled))
            n = size_t(kMemoryBlock - filled);
        memcpy(block->data + filled, s->data + s->position, n);
        filled += int32_t(n);
        s->position += n;
        // A pass counts as done when its last byte has been copied, so position stays below size
        // between calls and n above is at least 1.
        if (s->position == s->size) {
            s->position = 0;
            ++s->done;
        }
    }
    s->total += filled;
    // Nothing was left to deliver. The block allocated above is released here, since the return
    // value of 0 tells the caller there is no data in it.
    if (filled == 0) {
        s->atEnd = 1;
        loader_block_free(block);
        return 0;
    }
    block->length = filled;
    return filled;
}

// Frees the data together with the state. The null test allows a second close, but the other
// callbacks use the state unchecked and must not be called after this.
void memoryClose(loader_input *input)
{
    MemoryState *s = memoryOf(input);
    if (s) {
        free(s->data);
        free(s);
    }
    input->state = nullptr;
}

int memoryErrorNumber(loader_input *input)
{
    return memoryOf(input)->error;
}

const char *memoryErrorText(loader_input *input)
{
    return strerror(memoryOf(input)->error);
}

int memoryAtEnd(loader_input *input)
{
    return memoryOf(input)->atEnd;
}

// Takes over the data.
int memoryInputInit(loader_input *input, unsigned char *data, size_t size, int64_t passes)
{
    // Clears the callbacks and the state, so a failed allocation below leaves no close function
    // behind for qvloader_main to call.
    memset(input, 0, sizeof *input);
    MemoryState *s = static_cast<MemoryState *>(calloc(1, sizeof(MemoryState)));
    // On this path the data has not been taken over and still belongs to the caller.
    if (!s)
        return ENOMEM;
    s->data = data;
    s->size = size;
    s->passes = passes;
    input->state = s;
    input->read = memoryRead;
    input->close = memoryClose;
    input->error_number = memoryErrorNumber;
    input->error_text = memoryErrorText;
    input->at_end = memoryAtEnd;
    return 0;
}

// The whole stream in a buffer that doubles from 64 bytes; null on a read
// error (errno 5) or when memory runs out.
unsigned char *readWhole(FILE *stream, size_t *size)
{
    size_t capacity = 64, length = 0;
    unsigned char *buffer = static_cast<unsigned char *>(malloc(capacity));
    if (!buffer)
        return nullptr;
    for (;;) {
        // Growing before the read keeps the request above zero bytes. An fread of zero bytes
        // returns 0, which the test below would take for the end of the stream.
        if (length == capacity) {
            // The result goes into its own pointer because realloc leaves the old buffer allocated
            // on failure, and it still has to be freed.
            unsigned char *grown = static_cast<unsigned char *>(realloc(buffer, capacity * 2));
            if (!grown) {
                free(buffer);
                errno = ENOMEM;
                return nullptr;
            }
            buffer = grown;
            capacity *= 2;
        }
        size_t n = fread(buffer + length, 1, capacity - length, stream);
        length += n;
        // A short read does not end the loop, a read of nothing does. For 100 bytes the first read
        // takes 64, the buffer grows to 128, the second takes 36 and the third returns 0.
        if (n == 0) {
            // fread returns 0 both at the end and on an error, so the stream has to be asked which
            // it was.
            if (ferror(stream)) {
                free(buffer);
                errno = EIO;
                return nullptr;
            }
            break;
        }
    }
    *size = length;
    // The caller owns the buffer. An empty stream also gives a buffer, with size 0, so null stands
    // for failure alone.
    return buffer;
}

// ---------------------------------------------------------------- counting reader

// Passes the blocks of another reader through and counts their bytes.
struct CountingState {
    // Borrowed, not owned: the wrapper has no close function, and qvloader_main closes the inner
    // reader itself.
    loader_input *inner;
    // Points at Tool::handedOver, which bytesRead uses when there is no file position.
    int64_t *count;
};

// Adds the positive results to the count. Zero for the end and negative values for failure pass
// through unchanged, so the library sees what the inner reader reported.
int countingRead(loader_input *input, loader_block *block)
{
    CountingState *s = static_cast<CountingState *>(input->state);
    int n = s->inner->read(s->inner, block);
    if (n > 0)
        *s->count += n;
    return n;
}

// The error and end callbacks are passed on to the inner reader. One that is not set counts as no
// error, an empty text or not at the end.
int countingErrorNumber(loader_input *input)
{
    loader_input *inner = static_cast<CountingState *>(input->state)->inner;
    return inner->error_number ? inner->error_number(inner) : 0;
}

const char *countingErrorText(loader_input *input)
{
    loader_input *inner = static_cast<CountingState *>(input->state)->inner;
    return inner->error_text ? inner->error_text(inner) : "";
}

int countingAtEnd(loader_input *input)
{
    loader_input *inner = static_cast<CountingState *>(input->state)->inner;
    return inner->at_end ? inner->at_end(inner) : 0;
}

// ---------------------------------------------------------------- summary

void summary(Tool &t, int status)
{
    // Taken first, so that drawing the last line and logging the remaining diagnostics do not
    // count towards the load time.
    int64_t end = lul_tool_now_us();
    loader_figures figures;
    loader_get_figures(&t.ctx, &t.report, &figures);
    const int64_t records = figures.records;
    int64_t bytes = bytesRead(t);
    // The last line shows the average of the whole run. The forced redraw is needed with it,
    // because otherwise the speed would be recalculated only if two seconds had passed since the
    // last sample.
    t.averageSpeed = true;
    t.forceRedraw = true;
    if (t.progress) {
        redraw(t, records, bytes);
        // The progress line ends in a carriage return, so these newlines move the output below it
        // before the summary begins.
        lul_tool_write_all(t.progressFd, "\n\n", 2);
    }
    t.forceRedraw = false;
    // Takes the diagnostics still pending after the run. It has to follow the newlines: the first
    // message clears the current line, which by now is an empty one.
    reportDiagnostics(t);
    // The figures again: the diagnostics just taken may have refused more.
    loader_get_figures(&t.ctx, &t.report, &figures);
    // Rows committed before a later step failed are in the table: the
    // summary says so, or a second run would load them again.
    if (status != 0 && !loader_committed(&t.ctx)) {
        log_sink_printf(&t.sink, 1, "Load failed.\n");
    } else {
        log_sink_printf(&t.sink, 0, "%13" PRId64 " byte%s read\n", bytes, lul_tool_plural(bytes));
        const int64_t skipped = figures.skipped;
        if (skipped > 0)
            log_sink_printf(&t.sink, 0, "%13" PRId64 " record%s skipped\n", skipped, lul_tool_plural(skipped));
        const int64_t rejected = figures.rejected;
        const int64_t imported = figures.imported;
        if (rejected > 0)
            log_sink_printf(&t.sink, 0, "%13" PRId64 " record%s rejected\n", rejected, lul_tool_plural(rejected));
        log_sink_printf(&t.sink, 0, "%13" PRId64 " record%s imported\n", imported, lul_tool_plural(imported));
        // Measured from the start of runLoad, so connecting to the server is not included but
        // setting up the loader is.
        int64_t duration = end - t.startUs;
        // With --show-timings the two timing lines are logged at the same level as the counts,
        // otherwise at the lower level -1.
        int level = t.showTimings ? 0 : -1;
        log_sink_printf(&t.sink, level, "\nTime taken: %s\n", loader_duration_text(duration).c_str());
        // A duration of zero would divide by zero, so the speed is given as plain "0" then.
        std::string speed = duration > 0 ? lul_tool_size_text(double(bytes) * 1000000.0 / double(duration)) : "0";
        log_sink_printf(&t.sink, level, "Average speed: %6sB/s\n", speed.c_str());
        int64_t wait = 0;
        loader_get_input_wait_time(&t.ctx, &wait);
        // Rounds microseconds to the nearest hundredth of a second: 1,234,567 becomes 123, printed
        // as 1.23s.
        int64_t hundredths = (wait + 5000) / 10000;
        // Share of the whole duration: 1,500,000 microseconds of waiting in a run of 6,000,000
        // gives 25%.
        int percent = duration > 0 ? int(llround(double(wait) * 100.0 / double(duration))) : 0;
        log_sink_printf(&t.sink, -1, "Time waiting for input: %d.%02ds (%d%%)\n", int(hundredths / 100),
                        int(hundredths % 100), percent);
    }
    // Done for failed and successful loads alike, after the last diagnostics have been drained,
    // since those may still add rejected records.
    lul_rejects_close(&t.report.rejects, &t.sink);
}

// ---------------------------------------------------------------- the settings

void logSettings(Tool &t, bool formatGiven, const char *charset)
{
    const loader_conv_options &c = t.ctx.conv;
    // A format string given with -F overrides the field conversion options, so listing them here
    // would be misleading.
    if (!formatGiven) {
        if (c.decimal_point)
            log_sink_printf(&t.sink, -1, "Decimal point: U+%04X\n", unsigned(c.decimal_point));
        if (c.thousand_separator)
            log_sink_printf(&t.sink, -1, "Thousand separator: U+%04X\n", unsigned(c.thousand_separator));
        // The quote character and the record terminator are listed when they differ from the usual
        // '"' and newline.
        if (c.quote_char != '"')
            log_sink_printf(&t.sink, -1, "Quote character: U+%04X\n", unsigned(c.quote_char));
        size_t n = 0;
        // The separator is a zero-terminated array of code points, so its length has to be
        // counted. A null pointer counts as length 0 and is shown as U+0000 below.
        while (c.field_separator && c.field_separator[n])
            ++n;
        if (n > 1)
            log_sink_printf(&t.sink, -1, "Field separator: %s\n",
                            lul_tool_codepoints_text(c.field_separator, n).c_str());
        else
            log_sink_printf(&t.sink, -1, "Field separator: U+%04X\n", unsigned(n ? c.field_separator[0] : 0));
        if (c.record_terminator != '\n')
            log_sink_printf(&t.sink, -1, "Record terminator: U+%04X\n", unsigned(c.record_terminator));
        if (c.currency_symbol)
            log_sink_printf(&t.sink, -1, "Currency symbol: U+%04X\n", unsigned(c.currency_symbol));
        if (c.naive_delimiting)
            log_sink_printf(&t.sink, -1, "Naive delimiting on\n");
    }
    log_sink_printf(&t.sink, -1, "Character set: %s\n", charset);
}

} // namespace

// ---------------------------------------------------------------- line forms

void loader_line_clear(LoaderLine *line)
{
    // Blanks the whole width, so that the fields can be placed in any order and the gaps between
    // them are spaces.
    memset(line->text, ' ', kLineWidth);
    line->text[kLineWidth] = '\0';
    line->cursor = 0;
}

// Places one formatted field at a column and leaves the cursor just after it. Text outside the
// field is not touched, so fields that do not overlap can be written in any order.
void loader_line_put(LoaderLine *line, int column, const char *format, ...)
{
    // The cursor moves even if the field is then dropped, so it shows where the last field was
    // meant to start.
    line->cursor = column;
    if (line->cursor >= kLineWidth)
        return;
    char piece[200];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    // A field that does not fit is dropped whole rather than cut, so a number is never shown with
    // digits missing. At column 63 there are 17 columns left, and up to 16 characters are
    // accepted. The test also keeps n well below the 200 bytes of piece, so a truncated piece is
    // not copied.
    if (n < 0 || n >= kLineWidth - line->cursor)
        return;
    // Copies without the terminating zero, which would otherwise cut the line short in the middle.
    memcpy(line->text + line->cursor, piece, size_t(n));
    line->cursor += n;
}

// Lays out the progress line in fixed columns: records from 0, rejected from 28, elapsed time from
// 47, bytes from 56, speed from 63 and then the percentage. The percentage must come last, because
// redraw and onState take the cursor as the end of the line.
void loader_line_compose(LoaderLine *line, const LoaderLineFigures &f)
{
    loader_line_clear(line);
    if (f.show_timings) {
        // 3,725,000,000 microseconds are 3725 seconds, shown as 01:02:05.
        int64_t seconds = f.elapsed_us / 1000000;
        loader_line_put(line, 47, "%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
    }
    loader_line_put(line, 0, "%*" PRId64 " record%s read", 13, f.records, lul_tool_plural(f.records));
    if (f.rejected > 0)
        loader_line_put(line, 28, "%*" PRId64 " rejected", 8, f.rejected);
    loader_line_put(line, 56, "%6s", lul_tool_size_text(double(f.bytes)).c_str());
    // A speed below one byte per second is left blank. The blank has the same ten columns as "
    // %6sB/s" with a size text of up to six characters, so the percentage does not shift.
    if (f.speed < 1)
        loader_line_put(line, 63, "%10s", "");
    else
        loader_line_put(line, 63, " %6sB/s", lul_tool_size_text(f.speed).c_str());
    // Saved because loader_line_put sets the cursor anew. For a ten-column speed field this is
    // column 73, and the six columns of the percentage end the line at 79.
    int at = line->cursor;
    // An unknown total gives six blanks. A total of 0 counts as 100%, which also avoids dividing
    // by zero.
    if (f.total < 0)
        loader_line_put(line, at, "%6s", "");
    else
        loader_line_put(line, at, "  %3d%%", f.total == 0 ? 100 : int(double(f.bytes) * 100.0 / double(f.total)));
}

// Gives a duration with hours, with minutes or with seconds alone, depending on its size. For
// example, 3,661,230,000 microseconds become "1h01m01.23s" and 65,430,000 become "1m05.43s".
std::string loader_duration_text(int64_t us)
{
    // Adding half a hundredth rounds to the nearest one. The parts below are all taken from this
    // one rounded number, so they agree with each other.
    int64_t hundredths = (us + 5000) / 10000;
    // An hour has 360,000 hundredths and a minute 6,000. 366,123 hundredths give 1 hour and 61
    // minutes, which the remainder by 60 reduces to 1.
    int64_t hours = hundredths / 360000, minutes = hundredths / 6000 % 60;
    int64_t seconds = hundredths / 100 % 60, fraction = hundredths % 100;
    char text[64];
    if (us > 3599999999LL)
        snprintf(text, sizeof text, "%" PRId64 "h%02" PRId64 "m%02" PRId64 ".%02" PRId64 "s", hours, minutes, seconds,
                 fraction);
    else if (us > 59999999LL)
        snprintf(text, sizeof text, "%" PRId64 "m%02" PRId64 ".%02" PRId64 "s", hundredths / 6000, seconds, fraction);
    else
        snprintf(text, sizeof text, "%" PRId64 ".%02" PRId64 "s", hundredths / 100, fraction);
    return text;
}

// Maps common spellings of two character sets to the names ASCII7 and LATIN1, ignoring case:
// "us-ascii" becomes "ASCII7" and "iso-8859-1" becomes "LATIN1". Other names pass through as
// typed, and without a name the result is UTF-8.
std::string loader_charset_name(const char *given)
{
    if (!given)
        return "UTF-8";
    static const char *const ascii[] = {"ANSI_X3.4-1968", "ASCII", "US-ASCII"};
    static const char *const latin1[] = {"LATIN1",   "LATIN-1",  "ISO8859-1",
                                         "ISO-8859-1", "ISO88591", "ISO_8859-1"};
    for (const char *name : ascii)
        if (strcasecmp(given, name) == 0)
            return "ASCII7";
    for (const char *name : latin1)
        if (strcasecmp(given, name) == 0)
            return "LATIN1";
    return given;
}

// ---------------------------------------------------------------- main

namespace {

// What the command line chose beyond the loader's own settings.
struct Args {
    // Server and user get their defaults in collectArgs, before the options are read.
    lul_tool_login login;
    const char *table = nullptr;
    const char *file = nullptr;
    // The name as typed, or null. The name in use is in charset below, which checkArgs works out
    // from it.
    const char *charsetGiven = nullptr;
    const char *logFile = nullptr;
    bool nrbInput = false;
    // Number of passes over the input held in memory; 0 means an ordinary load that reads the
    // stream directly.
    long long speedTest = 0;
    long long startOffset = 0;
    // Lets checkArgs refuse fixed-width records without a width, whichever order the two options
    // came in.
    bool recordWidthGiven = false;
    // 0 is auto, 1 term, 2 qterm and 3 fixed, as set in applyOption.
    long long recordType = 0;
    bool force = false;
    int progressChoice = -1; // -1 not given, 0 off, 1 on
    std::string charset;
    bool isStdin = false;
};

// The options that take a number, checked as each one asks.
void numberOption(Tool &t, Args &a, int c, const char *value)
{
    long long number = 0;
    switch (c) {
    case OPT_MAX_CONVERSION_ERRORS:
        // Both words stand for the largest accepted value, which can also be given as a number.
        if (strcasecmp(value, "unlimited") == 0 || strcasecmp(value, "all") == 0)
            number = LOADER_UNLIMITED_ERRORS;
        else if (!wholeNumber(value, 0, LOADER_UNLIMITED_ERRORS, &number))
            lul_tool_fatal(0, "--%s requires a numeric argument", longName(c));
        t.settings.max_conversion_errors = int32_t(number);
        break;
    case OPT_SKIP_RECORDS:
        // Parsed over the full range first, so that -5 gets the message about negative numbers
        // instead of the general one. A value above INT32_MAX is refused further down, before it
        // is narrowed.
        if (!wholeNumber(value, LLONG_MIN, LLONG_MAX, &number))
            lul_tool_fatal(0, "--%s requires a numeric argument", longName(c));
        if (number < 0)
            lul_tool_fatal(0, "--%s requires a non-negative argument", longName(c));
        if (number > INT32_MAX)
            lul_tool_fatal(0, "--%s requires a numeric argument", longName(c));
        t.settings.skip_records = int32_t(number);
        break;
    case OPT_PROGRESS_RECORDS:
    case OPT_PROGRESS_BYTES:
        if (!wholeNumber(value, LLONG_MIN, LLONG_MAX, &number))
            lul_tool_fatal(0, "--%s requires a numeric argument", longName(c));
        // Zero is refused as well, because onProgress treats a record or byte interval that is not
        // positive as switched off.
        if (number <= 0)
            lul_tool_fatal(0, "--%s requires a positive argument", longName(c));
        (c == OPT_PROGRESS_RECORDS ? t.intervalRecords : t.intervalBytes) = number;
        break;
    case OPT_PROGRESS_SECONDS: {
        char *end = nullptr;
        errno = 0;
        // Fractions are allowed, so 0.25 becomes 250 milliseconds. strtod follows the locale that
        // qvloader_main has set, and so does the decimal point it expects.
        double seconds = strtod(value, &end);
        // Written as !(seconds > 0) so that a NaN is refused too. The upper limit keeps the later
        // conversions to milliseconds and microseconds within 64 bits.
        if (!*value || *end || errno || !(seconds > 0) || seconds > 1e9)
            lul_tool_fatal(0, "--%s requires a positive numeric argument", longName(c));
        t.intervalMs = llround(seconds * 1000.0);
        break;
    }
    case OPT_FILE_START_OFFSET:
        // Base 0 lets the prefix choose the base: 0x400 is 1024 and 010 is 8.
        if (!wholeNumber(value, LLONG_MIN, LLONG_MAX, &a.startOffset, 0))
            lul_tool_fatal(0, "--%s requires a numeric argument", longName(c));
        break;
    case OPT_MIN_YEAR:
        if (!wholeNumber(value, LLONG_MIN, LLONG_MAX, &number))
            lul_tool_fatal(0, "--%s requires a numeric argument", longName(c));
        if (number < 0 || number > 9900)
            lul_tool_fatal(0, "--%s: minimum year must be between 0 and 9900", longName(c));
        t.settings.min_year = int32_t(number);
        break;
    case OPT_MAX_RECORDS:
        // Negative values are accepted here and passed on to the library's settings.
        if (!wholeNumber(value, INT32_MIN, INT32_MAX, &number))
            lul_tool_fatal(0, "--%s requires a numeric argument", longName(c));
        t.settings.max_records = int32_t(number);
        break;
    case OPT_SPEED_TEST:
        // The argument is optional, so value may be null; the default is then 100 passes.
        // getopt_long takes an optional argument of a long option just in the form
        // --speed-test=20.
        if (!value)
            a.speedTest = 100;
        else if (!wholeNumber(value, 0, INT32_MAX, &a.speedTest))
            lul_tool_fatal(0, "--%s requires a numeric argument", longName(c));
        break;
    case OPT_RECORD_WIDTH:
        if (!wholeNumber(value, 1, INT32_MAX, &number))
            lul_tool_fatal(0, "record width must be a positive number");
        t.settings.record_width = int32_t(number);
        a.recordWidthGiven = true;
        break;
    }
}

// One option from getopt_long; a bad value ends the program.
void applyOption(Tool &t, Args &a, int c, char *value)
{
    switch (c) {
    case 's':
    case 'u':
    case 'p': lul_tool_login_option(&a.login, c, value); break;
    case 'd': t.settings.truncate_table = 1; break;
    case 'D': t.settings.date_format = value; break;
    case 'T': t.settings.time_format = value; break;
    case 'S': t.settings.timestamp_format = value; break;
    case 'v': ++t.log.verbosity; break;
    case 'q': --t.log.verbosity; break;
    case 'b': t.settings.rejects_file = value; break;
    case OPT_IMPLIED_DP: t.settings.implied_dp = 1; break;
    case OPT_NULL_VALUE: t.settings.null_value = value; break;
    case 'N': t.settings.naive_delimiting = 1; break;
    case 'f':
        // This option and --long-field-separator write the same setting, so the last one on the
        // command line decides. The kind tells which of the two members holds the separator.
        t.settings.field_separator.kind = lul_char_value::code;
        t.settings.field_separator.code_point = lul_tool_char_option(value);
        break;
    case OPT_LONG_FIELD_SEPARATOR:
        // An empty separator could not divide fields, so it is refused before it reaches the
        // settings.
        if (!*value)
            lul_tool_fatal(0, "%s is not a valid field separator", value);
        t.settings.field_separator.kind = lul_char_value::text;
        t.settings.field_separator.bytes = value;
        break;
    case OPT_LOAD_NO_NULLS: t.settings.load_no_nulls = 1; break;
    case OPT_SEPARATOR_TERMINATED: t.settings.separator_terminated = 1; break;
    case OPT_PAD_SHORT_RECORDS: t.settings.pad_short_records = 1; break;
    case OPT_TRUNCATE_STRINGS: t.settings.truncate_strings = 1; break;
    case OPT_TRIM_VARCHARS: t.settings.trim_varchars = 1; break;
    case 'c': a.charsetGiven = value; break;
    case OPT_PRESERVE_LEADING_SPACES: t.settings.preserve_leading_spaces = 1; break;
    case OPT_TRUNCATE_LONG_RECORDS: t.settings.truncate_long_records = 1; break;
    case 't': a.table = value; break;
    case 'e': a.logFile = value; break;
    case 'F':
        // A second -F replaces the first, whose text would otherwise leak. Freeing null on the
        // first use is harmless.
        free(t.formatText);
        t.formatText = lul_tool_read_format_file(value, "unable to allocate format string");
        break;
    case OPT_NO_STATISTICS: t.settings.update_statistics = 0; break;
    case 'P': a.progressChoice = 1; break;
    case OPT_NO_PROGRESS: a.progressChoice = 0; break;
    case OPT_EXCLUDE_FIELDS:
        // Each list adds to those before it.
        t.settings.exclude_fields = t.settings.exclude_fields ? *t.settings.exclude_fields + "," + value : value;
        break;
    case OPT_MAX_CONVERSION_ERRORS:
    case OPT_SKIP_RECORDS:
    case OPT_PROGRESS_RECORDS:
    case OPT_PROGRESS_BYTES:
    case OPT_PROGRESS_SECONDS:
    case OPT_FILE_START_OFFSET:
    case OPT_MIN_YEAR:
    case OPT_MAX_RECORDS:
    case OPT_SPEED_TEST:
    case OPT_RECORD_WIDTH: numberOption(t, a, c, value); break;
    case OPT_CURRENCY_SYMBOL: t.settings.currency_symbol = lul_tool_char_option(value); break;
    case OPT_DECIMAL_POINT: t.settings.decimal_point = lul_tool_char_option(value); break;
    case OPT_THOUSAND_SEPARATOR: t.settings.thousand_separator = lul_tool_char_option(value); break;
    case OPT_CHAR_FOR_UNKNOWN: t.settings.char_for_unknown = lul_tool_char_option(value); break;
    case OPT_SHOW_TIMINGS: t.showTimings = true; break;
    // Works by switching off the opposite setting, so the 0 here turns the option on.
    case OPT_BLANK_NULL: t.settings.blank_as_empty = 0; break;
    case OPT_QUOTE: t.settings.quote_char = lul_tool_char_option(value); break;
    case OPT_RECORD_TERMINATOR: t.settings.record_terminator = lul_tool_char_option(value); break;
    case OPT_RECORD_TYPE:
        if (strcmp(value, "term") == 0)
            a.recordType = 1;
        else if (strcmp(value, "qterm") == 0)
            a.recordType = 2;
        else if (strcmp(value, "fixed") == 0)
            a.recordType = 3;
        else if (strcmp(value, "auto") == 0)
            a.recordType = 0;
        else
            lul_tool_fatal(0, "unknown record type: valid arguments are term, qterm, fixed, auto");
        t.settings.record_type = int32_t(a.recordType);
        break;
    case OPT_FORCE: a.force = true; break;
    case 'w': a.nrbInput = true; break;
    // Shares one flag with --use-checksums below, so the later of the two options applies.
    case OPT_NO_CHECKSUMS: t.settings.no_checksums = 1; break;
    case OPT_INT_ALLOW_DECIMALS: t.settings.int_allow_decimals = 1; break;
    case OPT_USE_CHECKSUMS: t.settings.no_checksums = 0; break;
    case 'h':
        // Ends the program while options are still being read, so anything after -h is not
        // checked.
        usage(stdout);
        exit(0);
    case OPT_VERSION:
        write_tool_banner(stdout, TOOL_DESC_LOADER);
        exit(0);
    default:
        // getopt_long has said what it did not understand.
        exit(1);
    }
}

// Sets the login defaults and then applies the options in the order given, which lets a later one
// override an earlier one. Afterwards optind marks the first argument that is not an option, and
// checkArgs continues from there.
void collectArgs(Tool &t, Args &a, int argc, char **argv)
{
    a.login.server = "localhost";
    a.login.user = "sys";
    int c;
    int index = 0;
    opterr = 1;
    // A colon marks a letter that takes an argument. The letters must match the values in
    // kLongOptions, since both forms end up in the same case of applyOption.
    while ((c = getopt_long(argc, argv, "s:u:p:dD:T:S:b:vqNc:f:ht:e:F:Pw", kLongOptions, &index)) != -1)
        applyOption(t, a, c, optarg);
}

// The library's own options as the command line gave them; what it
// refuses ends the program.
void applySettings(Tool &t)
{
    const char *failed = nullptr;
    // Runs before checkArgs fills in the table, the character set and the format; those reach the
    // library later through loader_setup_settings. The failing cases need no break because
    // lul_tool_fatal ends the program.
    switch (loader_apply_settings(&t.ctx, &t.settings, &failed)) {
    case 0:
        return;
    case LOADER_SETTINGS_BAD_EXCLUDE:
        lul_tool_fatal(0, "invalid field list given to --exclude-fields");
    case LOADER_SETTINGS_BAD_SEPARATOR:
        lul_tool_fatal(0, "%s is not a valid field separator", t.settings.field_separator.bytes.c_str());
    default:
        if (failed && strcmp(failed, "excluded field list") == 0)
            lul_tool_fatal(0, "couldn't create excluded field list");
        lul_tool_fatal(0, "couldn't set %s", failed ? failed : "the options");
    }
}

// The table and the file, and the choices that only make sense together.
void checkArgs(Tool &t, Args &a, int argc, char **argv)
{
    // The time interval is a default for the case where no interval was chosen. Giving
    // --progress-interval-bytes alone therefore means the line is not also redrawn by time.
    if (t.intervalRecords < 0 && t.intervalBytes < 0 && t.intervalMs < 0)
        t.intervalMs = kDefaultIntervalMs;

    // getopt_long has moved the options to the front by default, so what remains from optind on
    // are the table and file names.
    int positional = argc - optind;
    if (positional == 0)
        lul_tool_fatal(0, "no file name specified. Use -h for help.");
    if (positional == 1) {
        a.file = argv[optind];
        if (!a.table)
            lul_tool_fatal(0, "no table name specified. Use -h for help.");
    } else if (positional == 2) {
        // With -t the table is already known, and a second name could not be placed.
        if (a.table)
            lul_tool_fatal(0, "too many arguments. Use -h for help.");
        a.table = argv[optind];
        a.file = argv[optind + 1];
        struct stat st;
        // The names are swapped when the second does not exist as a file and the first does. If
        // both exist, or neither, the order stays as given.
        if (stat(a.file, &st) != 0 && stat(a.table, &st) == 0) {
            std::swap(a.table, a.file);
            log_printf(LOG_ERROR, "Note: qvloader expects the table name BEFORE the file name.\n"
                                  "It looks like you've put them the other way round, probably because you're used\n"
                                  "to using qvimport. This will work for now, but it might not in the future.\n");
        }
    } else {
        lul_tool_fatal(0, "too many arguments. Use -h for help.");
    }
    if (a.recordType == 3 && !a.recordWidthGiven)
        lul_tool_fatal(0, "fixed-length record specified but no record width given with --record-width");
    // The looped reader replays plain bytes; an NRB dump is read block by
    // block and cannot be replayed that way.
    if (a.speedTest > 0 && a.nrbInput)
        lul_tool_fatal(0, "--speed-test cannot be used with an NRB file (-w)");
    // An explicit choice wins. Without one the line is shown unless -q was given more often than
    // -v.
    t.progress = a.progressChoice == 1 || (a.progressChoice == -1 && t.log.verbosity >= 0);

    a.charset = loader_charset_name(a.charsetGiven);
    // Checked after the mapping, so the limit applies to the name that is put in the settings.
    if (a.charset.size() > 63)
        lul_tool_fatal(0, "character set name %s is too long", a.charset.c_str());
    a.isStdin = strcmp(a.file, "-") == 0;
    t.settings.table = a.table;
    t.settings.charset = a.charset;
    // An NRB input takes precedence over a format string from -F, which is then not passed on.
    if (a.nrbInput) {
        t.settings.format = LOADER_FORMAT_NRB;
    } else if (t.formatText) {
        t.settings.format = LOADER_FORMAT_USER;
        t.settings.format_string = t.formatText;
    }
    // Comes last because it is given the settings, which have to be complete by then.
    loader_report_init(&t.report, &t.settings);
}

// The log file given with -e, or null when the log goes to a standard stream.
FILE *openLog(Tool &t, const Args &a)
{
    if (!a.logFile)
        return nullptr;
    if (strcmp(a.logFile, "-") == 0) {
        t.log.stream = stdout;
        // Has to happen after checkArgs, which sets t.progress and would undo this.
        t.progress = false;
        return nullptr;
    }
    // Mode "w" empties an existing log, so each run starts a new one.
    FILE *logStream = fopen(a.logFile, "w");
    if (!logStream)
        lul_tool_fatal(errno, "%s", a.logFile);
    t.log.stream = logStream;
    return logStream;
}

// The bytes the progress line counts towards, when the input is a file.
void measureInput(Tool &t, const Args &a)
{
    // The length of standard input is not asked for, so the total stays at -1 and no percentage is
    // shown.
    if (a.isStdin)
        return;
    struct stat st;
    // Run before the connection is made, so a missing file or a directory ends the program without
    // a login.
    if (stat(a.file, &st) != 0)
        lul_tool_fatal(errno, "%s", a.file);
    if (S_ISDIR(st.st_mode))
        lul_tool_fatal(EISDIR, "%s", a.file);
    // st_size is meaningful as a length for a regular file; for a pipe or a device the total stays
    // unknown.
    if (S_ISREG(st.st_mode)) {
        t.total = int64_t(st.st_size);
        if (a.speedTest > 0)
            t.total *= a.speedTest;
        // The skipped bytes do not count. A file of 1000 bytes with an offset of 200 has a total
        // of 800, and an offset at or past the end gives 0.
        if (a.startOffset > 0)
            t.total = a.startOffset < t.total ? t.total - a.startOffset : 0;
        else if (a.startOffset < 0 && -a.startOffset < t.total)
            t.total = -a.startOffset;
    }
}

// The input stream, moved past --file-start-offset.
FILE *openInput(const Args &a)
{
    FILE *input = stdin;
    if (!a.isStdin) {
        input = fopen(a.file, "rb");
        if (!input)
            lul_tool_fatal(errno, "%s", a.file);
    }
    if (a.startOffset > 0) {
        // A pipe cannot seek, so the bytes are read and thrown away instead. An offset of 100,000
        // takes one read of 65,536 bytes and one of 34,464 when the reads are full.
        if (fseeko(input, off_t(a.startOffset), SEEK_SET) != 0) {
            char skip[65536];
            long long left = a.startOffset;
            while (left > 0) {
                size_t n = fread(skip, 1, left < (long long)sizeof skip ? size_t(left) : sizeof skip, input);
                // The input ended before the offset was reached. This is not an error here; the
                // load simply finds no data.
                if (n == 0)
                    break;
                left -= (long long)n;
            }
        }
    }
    return input;
}

void startReader(Tool &t, const Args &a, FILE *input, loader_input *reader)
{
    // qvloader_main tests reader.close after the run, so the callbacks must be null until a reader
    // has set them.
    memset(reader, 0, sizeof *reader);
    // The position of the stream is followed when the library's reader consumes it directly. The
    // looped reader takes the whole stream beforehand, so its position would say nothing about
    // progress.
    if (a.speedTest == 0) {
        t.input = input;
        // Taken after openInput has skipped the start, so the skipped bytes are not counted as
        // read.
        off_t at = ftello(input);
        t.inputStart = at >= 0 ? int64_t(at) : -1;
    }
    if (a.speedTest > 0) {
        size_t size = 0;
        unsigned char *data = readWhole(input, &size);
        if (!data)
            lul_tool_fatal(errno, "couldn't read file into memory");
        // From here on the reader owns the data and frees it when it is closed.
        if (memoryInputInit(reader, data, size, a.speedTest))
            lul_tool_fatal(0, "couldn't initialise looped memory reader");
    } else if (a.nrbInput) {
        char error[200];
        if (loader_nrb_input_init(reader, input, error, sizeof error))
            lul_tool_fatal(0, "couldn't initialise NRB file reader: %s", error);
    } else if (loader_file_input_init(reader, input)) {
        lul_tool_fatal(0, "couldn't initialise file reader");
    }
}

// Connected to a server that converts CSV itself (unless --force).
bool connectServer(Tool &t, Args &a)
{
    bool connected = lul_tool_connect_login(&t.connection, &t.sink, &a.login, 4,
                                            {"Unable to allocate ODBC connection handle",
                                             "Unable to set connection attribute for NRB v4"});
    // Set even when the login failed, as the copy does not depend on the result.
    t.dbc = t.connection.dbc;
    // With --force the question about CSV conversion is not asked, and the load goes ahead.
    if (!connected || a.force)
        return connected;
    SQLUINTEGER converts = 0;
    // A driver that does not know this attribute fails the call. That is reported separately from
    // a server that answers 0.
    if (!SQL_SUCCEEDED(
            SQLGetConnectAttr(t.dbc, LUL_NRV_SERVER_CSV_CONVERSION, &converts, SQL_IS_UINTEGER, nullptr))) {
        lul_tool_dump_odbc(&t.sink, 1, nullptr, t.dbc, nullptr);
        log_sink_printf(&t.sink, 1,
                        "Can't determine whether the server supports CSV conversion, probably because you have "
                        "an old ODBC driver.\n");
        return false;
    }
    if (converts == 0) {
        log_sink_printf(&t.sink, 1, "Server does not support CSV conversion. Exiting.\n");
        return false;
    }
    return true;
}

// The loader set up with the format string: from the NRB dump, from -F,
// or from the table's columns.
int setupLoad(Tool &t, loader_input *reader)
{
    if (t.settings.format == LOADER_FORMAT_USER)
        log_sink_printf(&t.sink, -1, "Format string supplied by user: %s\n", t.settings.format_string.c_str());
    const int rc = loader_setup_settings(&t.ctx, t.dbc, &t.settings, reader);
    // Logged when the string was not supplied by the user, who has already seen theirs above. A
    // negative result means the setup failed, and there may be no string to show.
    if (rc >= 0 && t.settings.format != LOADER_FORMAT_USER)
        log_sink_printf(&t.sink, -1, "%s generated by qvloader: %s\n",
                        t.settings.format == LOADER_FORMAT_NRB ? "NRB format string" : "Format string",
                        t.ctx.format_string ? t.ctx.format_string : "");
    return rc;
}

// The load itself with its progress and summary; 0 when it committed.
int runLoad(Tool &t, const Args &a, loader_input *reader)
{
    t.startUs = lul_tool_now_us();
    // The baselines start at the present time. Left at 0, the first interval and the first speed
    // sample would be measured from the start of the clock.
    t.lastRedrawUs = t.lastSampleUs = t.startUs;
    // Registered before the setup, with this Tool as the user pointer that both callbacks cast
    // back.
    loader_set_progress_callback(&t.ctx, onProgress, &t);
    loader_set_state_callback(&t.ctx, onState, &t);
    if (t.log.verbosity >= -1)
        logSettings(t, t.formatText != nullptr, a.charset.c_str());
    // Failure here ends the run without a summary, so the pending diagnostics are logged at this
    // point; nothing later would do it.
    if (setupLoad(t, reader) < 0) {
        reportDiagnostics(t);
        return 1;
    }
    log_sink_printf(&t.sink, 0, "Loading into %s from %s\n\n", a.table, a.isStdin ? "stdin" : a.file);
    // The first line shows zero records before any interval has passed. onProgress clears the flag
    // itself when it draws, but not when the progress line is off, so it is reset again below.
    t.forceRedraw = true;
    onProgress(&t.ctx, 0, 0, &t);
    t.forceRedraw = false;
    // Lives on the stack, as does the wrapper around it, which is enough because both are used
    // during loader_run alone.
    CountingState counting = {reader, &t.handedOver};
    loader_input counted;
    // Leaves close null: the inner reader is closed by qvloader_main, and a second owner would
    // close it twice.
    memset(&counted, 0, sizeof counted);
    counted.read = countingRead;
    counted.error_number = countingErrorNumber;
    counted.error_text = countingErrorText;
    counted.at_end = countingAtEnd;
    counted.state = &counting;
    int status = loader_run(&t.ctx, &counted);
    // Comes before the closing message, and also after a failed run, where it logs the remaining
    // diagnostics and closes the rejected records.
    summary(t, status);
    if (status == 0)
        log_sink_printf(&t.sink, 0, "\nLoad completed successfully.\n");
    else if (loader_committed(&t.ctx))
        log_sink_printf(&t.sink, 1,
                        "\nThe records imported are committed, but the table's statistics were not updated.\n");
    return status;
}

// Closes the file opened by openLog; a null stream means the log went to stdout, which stays open.
// A failure gives a warning and does not change the exit status.
void closeLog(Tool &t, const Args &a, FILE *logStream)
{
    if (!logStream)
        return;
    // A line that could not be written earlier leaves the log as
    // incomplete as a failed close.
    int failure = t.log.write_errno;
    // Buffered text is written out by fclose, so a full disk may show up here for the first time.
    // An earlier write error is kept, being closer to the cause.
    if (fclose(logStream) != 0 && !failure)
        failure = errno ? errno : EIO;
    if (failure)
        lul_tool_report(failure, "Warning: couldn't close log file %s", a.logFile);
}

} // namespace

// Runs the steps in an order they depend on: options, their checks, the log, the input, the
// connection and the load, and then the clean-up. Everything up to the reader ends the program on
// an error; a failed connection or load returns 1 after the clean-up.
int qvloader_main(int argc, char **argv)
{
    lul_tool_set_program(argv[0], 99);
    lul_tool_keep_block_memory();
    setlocale(LC_ALL, "");
    // Without arguments the usage is shown but the result is 1, while -h shows the same text and
    // exits with 0.
    if (argc <= 1) {
        usage(stdout);
        return 1;
    }
    Tool t;
    loader_init(&t.ctx);
    loader_line_clear(&t.line);

    // Gives the library and the helpers one way to log. The sink holds the address of t, so it has
    // to be set after t exists in its final place.
    t.sink = {logLine, &t};
    Args a;
    collectArgs(t, a, argc, argv);
    applySettings(t);
    checkArgs(t, a, argc, argv);
    // Must follow checkArgs and come before the banner, which is written to whichever stream was
    // chosen.
    FILE *logStream = openLog(t, a);
    measureInput(t, a);
    if (t.log.verbosity >= -2)
        write_tool_banner(t.log.stream, TOOL_DESC_LOADER);
    FILE *input = openInput(a);
    loader_input reader;
    startReader(t, a, input, &reader);

    // Stays 1 when the connection fails, so the program then reports failure without having tried
    // to load.
    int status = 1;
    if (connectServer(t, a))
        status = runLoad(t, a, &reader);

    closeLog(t, a, logStream);
    free(t.formatText);
    // The loader was set up with the connection's handle, so it is taken down before the
    // connection is closed.
    loader_destroy(&t.ctx);
    lul_tool_disconnect(&t.connection, false);
    // Null if no reader set it. The reader goes before the stream it was built on, which is closed
    // separately below.
    if (reader.close)
        reader.close(&reader);
    // The stream was opened by openInput unless it is stdin, which this program did not open and
    // leaves alone.
    if (input != stdin)
        fclose(input);
    // Reduces the library's status to 0 or 1, as an exit status keeps the low eight bits and a
    // value such as 256 would look like success.
    return status == 0 ? 0 : 1;
}
