// qvunloader's run: options, output and log streams, connection, the
// progress line, the library's diagnostics and the closing figures.
#include "apps/qvunloader/qvunloader.h"

#include <getopt.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libs/clientutil/clientlogin.h"
#include "libs/clientutil/partfile.h"
#include "libs/clientutil/toolbanner.h"
#include "libs/loadcli/loader_fmt.h"
#include "libs/lulcommon/lul_diag.h"
#include "libs/lulcommon/lul_driver.h"
#include "libs/lulcommon/lul_tool.h"
#include "libs/unloadcli/unloader_job.h"

namespace {

// One column short of an 80-column terminal, so that the progress line does not wrap and its
// carriage return goes back to the start of the same row.
constexpr int kLineWidth = 79;
constexpr int64_t kRedrawUs = 200000;
constexpr int kFetchBuffer = 8 * UNLOADER_BUFFER_SIZE;

// Goes to stdout when help was asked for and to stderr when the program was started without
// arguments. Rows with a null first entry are options that have no short form.
void usage(FILE *out)
{
    auto group = [out](const char *heading, std::initializer_list<lul_tool_usage_row> rows) {
        lul_tool_usage_group(out, heading, rows, "");
    };
    write_tool_banner(out, TOOL_DESC_UNLOADER);
    fputs("Usage:\n", out);
    fputs("\tqvunloader -s <dsn> -u <user> -o <filename> \"query\"\n", out);
    fputs("or\tqvunloader -s <dsn> -u <user> -o <filename> -t <table>\n", out);
    fputs("\n", out);
    group("Conversion options:\n",
          {
              {"-c,", "--character-set <charset>", "Character encoding of output file"},
              {"-F,", "--field-format-file <file>", "File containing field format string"},
              {"-f,", "--field-separator <char>", "Field separator character [,]"},
              {"-D,", "--date-format <fmt>", "Format of dates [YYYY-MM-DD]"},
              {nullptr, "--implied-dp", "Implied decimal points in DECIMAL fields"},
              {nullptr, "--include-header", "Write header record showing column names"},
              {"-N,", "--naive-delimiting", "Don't quote fields unless necessary"},
              {nullptr, "--null-value <str>", "String to use for NULL values"},
              {nullptr, "--quote <char>", "Quote character [\"]"},
              {"-S,", "--timestamp-format <fmt>", "Format of timestamps [YYYY-MM-DD HH:NN:SS]"},
              {"-T,", "--time-format <fmt>", "Format of times [HH:NN:SS]"},
              {nullptr, "--trim-char", "Remove trailing spaces of CHAR fields"},
              {nullptr, "--trim-varchar", "Remove trailing spaces of VARCHAR fields"},
          });
    fputs("If a format string is given with -F, it overrides all conversion options.\n", out);
    fputs("\n", out);
    group("Behavioural options:\n",
          {
              {"-a,", "--append", "Append to output file"},
              {"-o,", "--output-file <file>", "Output file name (default is stdout)"},
              {"-s,", "--server <dsn>", "Data source name"},
              {"-t,", "--table <table name>", "Name of table to export from"},
              {"-u,", "--username <username>", "Data source user name"},
              {"-p,", "--password <password>", "Data source password"},
              {"-w,", "--nrb-file", "Unload in NRB format"},
              {"-z,", "--compressed-nrb-file", "Unload in compressed NRB format"},
          });
    fputs("\n", out);
    group("Reporting options:\n",
          {
              {"-l,", "--log-file <file>", "Log file name"},
              {nullptr, "--no-progress", "No progress indicator (default if -q)"},
              {"-P,", "--show-progress", "Show progress indicator (default)"},
              {"-q,", "--quiet", "Be less verbose"},
              {nullptr, "--show-timings", "Show timing information"},
              {"-v,", "--verbose", "Be more verbose"},
          });
    fflush(out);
}

// Numbered from 1000 so that they cannot collide with the characters getopt_long returns for short
// options.
enum LongId {
    OPT_IMPLIED_DP = 1000,
    OPT_INCLUDE_HEADER,
    OPT_NULL_VALUE,
    OPT_QUOTE_CHAR,
    OPT_TRIM_CHAR,
    OPT_TRIM_VARCHAR,
    OPT_NO_PROGRESS,
    OPT_SHOW_TIMINGS,
};

// Options that also have a short form return its letter, so one case in collectArgs serves both.
// The all-zero entry ends the table and must stay last.
const struct option kLongOptions[] = {
    {"server", required_argument, nullptr, 's'},
    {"user", required_argument, nullptr, 'u'},
    {"password", required_argument, nullptr, 'p'},
    {"append", no_argument, nullptr, 'a'},
    {"output-file", required_argument, nullptr, 'o'},
    {"character-set", required_argument, nullptr, 'c'},
    {"field-format-file", required_argument, nullptr, 'F'},
    {"field-separator", required_argument, nullptr, 'f'},
    {"date-format", required_argument, nullptr, 'D'},
    {"implied-dp", no_argument, nullptr, OPT_IMPLIED_DP},
    {"include-header", no_argument, nullptr, OPT_INCLUDE_HEADER},
    {"naive-delimiting", no_argument, nullptr, 'N'},
    {"null-value", required_argument, nullptr, OPT_NULL_VALUE},
    {"quote-char", required_argument, nullptr, OPT_QUOTE_CHAR},
    {"timestamp-format", required_argument, nullptr, 'S'},
    {"time-format", required_argument, nullptr, 'T'},
    {"trim-char", no_argument, nullptr, OPT_TRIM_CHAR},
    {"trim-varchar", no_argument, nullptr, OPT_TRIM_VARCHAR},
    {"log-file", required_argument, nullptr, 'l'},
    {"no-progress", no_argument, nullptr, OPT_NO_PROGRESS},
    {"show-progress", no_argument, nullptr, 'P'},
    {"quiet", no_argument, nullptr, 'q'},
    {"show-timings", no_argument, nullptr, OPT_SHOW_TIMINGS},
    {"table", required_argument, nullptr, 't'},
    {"nrb-file", no_argument, nullptr, 'w'},
    {"compressed-nrb-file", no_argument, nullptr, 'z'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// State that lasts for the whole run and is handed to onProgress as its user pointer.
struct Tool {
    unloader_ctx ctx;
    unloader_settings settings;
    lul_report report;
    log_stream log = {stderr, 0};
    // The sink is built from the address of log in this same object, so log must be declared
    // before it and a Tool must not be copied or moved.
    lul_sink sink = log_stream_sink(&log);
    int progressFd = -1;
    bool showTimings = false;
    int64_t startUs = 0, lastRedrawUs = 0, lastSampleUs = 0, lastSampleBytes = 0;
    // Tells whether lastSampleUs holds a real time yet; until then the speed is measured from
    // startUs.
    bool sampled = false;
    double speed = 0;
    // Set around the closing call of onProgress, so that the final figures are drawn even if the
    // last redraw was a moment ago.
    bool force = false;
};

// Called by the unloader during the run and once more by runUnload at the end. It redraws at most
// every 200 ms unless force is set, and does nothing without a progress descriptor.
void onProgress(void *user, int64_t records, int64_t bytes)
{
    Tool &t = *static_cast<Tool *>(user);
    if (t.progressFd < 0)
        return;
    int64_t now = lul_tool_now_us();
    if (!t.force && now - t.lastRedrawUs <= kRedrawUs)
        return;
    int64_t since = now - (t.sampled ? t.lastSampleUs : t.startUs);
    // The speed is renewed only over windows longer than two seconds, which steadies the figure;
    // in between the last value is shown. 5000000 bytes in 2500000 microseconds give 2000000 bytes
    // a second.
    if (bytes > 0 && since > 2000000) {
        t.speed = double(bytes - t.lastSampleBytes) * 1000000.0 / double(since);
        t.lastSampleUs = now;
        t.lastSampleBytes = bytes;
        t.sampled = true;
    }
    UnloaderLineFigures f;
    f.records = records;
    f.bytes = bytes;
    f.speed = t.speed;
    f.elapsed_us = now - t.startUs;
    f.show_timings = t.showTimings;
    std::string line = unloader_line_compose(f);
    line += '\r';
    // The line is written straight to the descriptor, past stdio, so buffered text has to go out
    // first to keep its place on the terminal.
    fflush(stdout);
    fflush(stderr);
    lul_tool_write_all(t.progressFd, line.data(), line.size());
    t.lastRedrawUs = now;
}

void reportDiagnostics(Tool &t)
{
    unloader_drain_diags(&t.ctx, &t.report, &t.sink);
}

// Only ENOENT counts as absent. Any other stat error gives false, which sends openOutput to plain
// fopen and its error report.
bool isRegularOrAbsent(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

} // namespace

// Writes over the characters of line from column onwards without moving the rest. The line must
// already be kLineWidth characters long, since they are replaced by index; whatever would pass
// that width is dropped.
void unloader_line_put(std::string &line, int column, const char *format, ...)
{
    char piece[200];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the length the full text would have had, so a longer piece is limited to
    // what the buffer really holds.
    if (n > int(sizeof piece) - 1)
        n = int(sizeof piece) - 1;
    for (int i = 0; i < n && column + i < kLineWidth; ++i)
        line[size_t(column + i)] = piece[i];
}

// Fixed columns keep the figures from jumping between redraws: records from 0, the elapsed time
// from 47 if wanted, bytes from 56 and speed from 63. Unused places stay blank.
std::string unloader_line_compose(const UnloaderLineFigures &f)
{
    std::string line(kLineWidth, ' ');
    if (f.show_timings) {
        int64_t seconds = f.elapsed_us / 1000000;
        // Hours are not wrapped at a day: 3661 seconds show as 01:01:01 and 90000 seconds as
        // 25:00:00.
        unloader_line_put(line, 47, "%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
    }
    unloader_line_put(line, 0, "%*" PRId64 " record%s out", 12, f.records, lul_tool_plural(f.records));
    unloader_line_put(line, 56, "%6s", lul_tool_size_text(double(f.bytes)).c_str());
    char text[32];
    // Below one byte a second, as before the first speed sample, the place is filled with blanks.
    if (f.speed >= 1)
        snprintf(text, sizeof text, " %6sB/s", lul_tool_size_text(f.speed).c_str());
    else
        snprintf(text, sizeof text, "%10s", "");
    unloader_line_put(line, 63, "%8s", text);
    return line;
}

std::string unloader_duration_text(int64_t microseconds)
{
    // Rounded to hundredths before it is split, so that a carry reaches the minutes: 59.996
    // seconds become 6000 hundredths and print as 1m00.00s, not as 60.00s. 61500000 microseconds
    // print as 1m01.50s.
    int64_t hundredths = (microseconds + 5000) / 10000;
    int h = int(hundredths / 360000), m = int(hundredths / 6000 % 60), s = int(hundredths / 100 % 60);
    int f = int(hundredths % 100);
    char text[64];
    if (hundredths >= 360000)
        snprintf(text, sizeof text, "Time taken: %dh%02dm%02d.%02ds\n", h, m, s, f);
    else if (hundredths < 6000)
        snprintf(text, sizeof text, "Time taken: %d.%02ds\n", s, f);
    else
        snprintf(text, sizeof text, "Time taken: %dm%02d.%02ds\n", int(hundredths / 6000), s, f);
    return text;
}

namespace {

// What the command line chose beyond the unloader's own settings.
struct Args {
    lul_tool_login login;
    const char *table = nullptr;
    const char *charset = "UTF8";
    char *formatText = nullptr;
    const char *outputName = nullptr;
    const char *openMode = "wb";
    const char *logName = nullptr;
    bool progress = true;
    bool includeHeader = false, nrb = false, compressed = false;
    std::string query;
};

// Where the data and the log go, and the names they are shown by.
struct Streams {
    bool toStdout = false;
    const char *shownOutput = nullptr;
    FILE *outputStream = stdout;
    unloader_output output;
    bool replacing = false;
    FILE *logStream = stderr;
    const char *shownLog = "(stderr)";
};

// Options are taken in order, so a repeated one overrides the earlier value. Choices that belong
// to the unloader go into t.settings, the others into a.
void collectArgs(Tool &t, Args &a, int argc, char **argv)
{
    int c;
    while ((c = getopt_long(argc, argv, "ac:D:F:f:hl:No:Pp:qS:s:T:t:u:vwz", kLongOptions, nullptr)) != -1) {
        switch (c) {
        case 's':
        case 'u':
        case 'p': lul_tool_login_option(&a.login, c, optarg); break;
        case 'a': a.openMode = "ab"; break;
        case 'o': a.outputName = optarg; break;
        case 'c': a.charset = optarg; break;
        case 'F':
            // A repeated -F drops the text of the earlier file; for the first one this frees a
            // null pointer, which does nothing.
            free(a.formatText);
            a.formatText = lul_tool_read_format_file(optarg, "unable to allocate space for format string");
            break;
        case 'f': t.settings.field_separator = lul_tool_char_option(optarg); break;
        case 'D': t.settings.date_format = optarg; break;
        case OPT_IMPLIED_DP: t.settings.implied_dp = 1; break;
        case OPT_INCLUDE_HEADER: a.includeHeader = true; break;
        case 'N': t.settings.naive_delimiting = 1; break;
        case OPT_NULL_VALUE: t.settings.null_value = optarg; break;
        case OPT_QUOTE_CHAR: t.settings.quote_char = lul_tool_char_option(optarg); break;
        case 'S': t.settings.timestamp_format = optarg; break;
        case 'T': t.settings.time_format = optarg; break;
        case OPT_TRIM_CHAR: t.settings.trim_char = 1; break;
        case OPT_TRIM_VARCHAR: t.settings.trim_varchar = 1; break;
        case 'l': a.logName = optarg; break;
        case OPT_NO_PROGRESS: a.progress = false; break;
        case 'P': a.progress = true; break;
        // Each -q lowers the verbosity by one and also turns the progress line off. A -P after it
        // turns the line on again, while one before it has no effect.
        case 'q':
            --t.log.verbosity;
            a.progress = false;
            break;
        case OPT_SHOW_TIMINGS: t.showTimings = true; break;
        case 't': a.table = optarg; break;
        case 'w': a.nrb = true; break;
        case 'z': a.compressed = true; break;
        case 'v': ++t.log.verbosity; break;
        case 'h':
            usage(stdout);
            exit(0);
        default:
            // getopt_long has said what it did not understand.
            exit(1);
        }
    }
}

// The login checked, and the query: the one given, or all of the table.
void buildQuery(Args &a, int argc, char **argv)
{
    if (!a.login.server)
        lul_tool_fatal(0, "no server specified. Use -h for help.");
    if (!a.login.user)
        lul_tool_fatal(0, "no user name specified. Use -h for help.");
    int positional = argc - optind;
    if (positional > 1)
        lul_tool_fatal(0, "too many arguments. Use -h for help.");
    if (positional == 1) {
        if (a.table)
            lul_tool_fatal(0, "both table name and query given: please use one or the other");
        a.query = argv[optind];
    } else if (a.table) {
        // The name becomes quoted identifiers, so that it can name nothing
        // but a table.
        loader_ctx names;
        loader_init(&names);
        std::string quoted;
        int rc = loader_quote_table_name(&names, a.table, &quoted);
        // Destroyed before rc is looked at, so the context is released whether or not the name was
        // valid.
        loader_destroy(&names);
        if (rc)
            lul_tool_fatal(0, "table %s is not a valid table or schema.table pair", a.table);
        a.query = "select * from " + quoted;
    } else {
        lul_tool_fatal(0, "no table name or query given. Use -h for help.");
    }
}

// A file that is replaced keeps its old contents until the unload has
// succeeded; appending and special files are written in place.
void openOutput(const Args &a, Streams &s)
{
    s.toStdout = !a.outputName || strcmp(a.outputName, "-") == 0;
    s.shownOutput = s.toStdout ? "-" : a.outputName;
    // closeOutput takes a null state to mean that the output was never set up, as when the
    // connection fails, so the structure must start out zeroed.
    memset(&s.output, 0, sizeof s.output);
    if (s.toStdout)
        return;
    if (strcmp(a.openMode, "wb") == 0 && isRegularOrAbsent(a.outputName)) {
        char error[300];
        // Cleared so that the message below cannot report a leftover error.
        errno = 0;
        if (unloader_file_output_open(&s.output, a.outputName, error, sizeof error))
            lul_tool_fatal(errno, "failed to open %s for writing", a.outputName);
        s.replacing = true;
        s.outputStream = nullptr;
    } else {
        s.outputStream = fopen(a.outputName, a.openMode);
        if (!s.outputStream)
            lul_tool_fatal(errno, "failed to open %s for writing", a.outputName);
    }
}

// Needs openOutput to have run, since toStdout decides whether the log may use stdout too.
void openLog(Tool &t, const Args &a, Streams &s)
{
    if (a.logName && strcmp(a.logName, "-") == 0) {
        if (s.toStdout)
            lul_tool_fatal(0, "can't write both data file and log to stdout");
        s.logStream = stdout;
        s.shownLog = "(stdout)";
    } else if (a.logName) {
        s.logStream = fopen(a.logName, "w");
        if (!s.logStream)
            lul_tool_fatal(errno, "couldn't open %s for writing", a.logName);
        s.shownLog = a.logName;
    }
    // Until this point t.log writes to stderr; from here on messages go where -l asked.
    t.log.stream = s.logStream;
    // The progress line goes to descriptor 2, standard error, even when the log is a file.
    t.progressFd = a.progress ? 2 : -1;
}

// The unloader set up with the format the options chose; 0 or -1.
int setupFormat(Tool &t, const Args &a, SQLHDBC dbc)
{
    unloader_settings &s = t.settings;
    s.query = a.query;
    s.charset = a.charset;
    if (a.formatText) {
        s.format = UNLOADER_FORMAT_USER;
        s.format_string = a.formatText;
    } else if (a.compressed) {
        s.format = UNLOADER_FORMAT_COMPRESSED_NRB;
    } else if (a.nrb) {
        s.format = UNLOADER_FORMAT_NRB;
    }
    const int rc = unloader_setup_settings(&t.ctx, dbc, &s);
    // The format string is asked for only once setup has succeeded. NRB formats log no such line.
    if (rc == 0 && s.format == UNLOADER_FORMAT_USER)
        log_sink_printf(&t.sink, -1, "Format string supplied by user: %s\n", unloader_get_format_string(&t.ctx));
    else if (rc == 0 && s.format == UNLOADER_FORMAT_DEFAULT)
        log_sink_printf(&t.sink, -1, "Format string generated: %s\n", unloader_get_format_string(&t.ctx));
    return rc;
}

// The column names as the first row (--include-header); 0 or -1.
int writeHeader(Tool &t, unloader_output &output)
{
    // An unwritten header ends the program with the system's error. Other failures return -1, and
    // runUnload then reports the library's diagnostics.
    switch (unloader_write_header(&t.ctx, &output, 0, nullptr)) {
    case 0:
        return 0;
    case UNLOADER_HEADER_UNWRITTEN: {
        // Taken before output.free, which could change errno; EIO stands in when no error number
        // was set.
        const int number = errno ? errno : EIO;
        output.free(&output);
        lul_tool_fatal(number, "failed to write header row");
    }
    default:
        return -1;
    }
}

// The unload with its progress; false when it failed.
bool runUnload(Tool &t, const Args &a, Streams &s, SQLHDBC dbc, int64_t *records, int64_t *bytes)
{
    int rc = setupFormat(t, a, dbc);
    if (rc == 0 && a.includeHeader)
        rc = writeHeader(t, s.output);
    if (rc != 0) {
        reportDiagnostics(t);
        return false;
    }
    bool ok = true;
    if (t.progressFd >= 0)
        unloader_set_progress_callback(&t.ctx, onProgress, &t);
    // The clock starts after setup and header, so the timings cover the unload alone. Setting
    // lastRedrawUs too holds the first progress line back for 200 ms.
    t.startUs = t.lastRedrawUs = lul_tool_now_us();
    if (unloader_run(&t.ctx, &s.output) != 0) {
        reportDiagnostics(t);
        ok = false;
    }
    *records = unloader_get_records(&t.ctx);
    *bytes = unloader_get_bytes(&t.ctx);
    // Also done after a failed run, so the line shows how far it got. The two newlines move off
    // the line, which itself ends in a carriage return, and leave it on the screen.
    if (t.progressFd >= 0) {
        t.force = true;
        onProgress(&t, *records, *bytes);
        t.force = false;
        lul_tool_write_all(t.progressFd, "\n\n", 2);
    }
    return ok;
}

// Closing the output: a replaced file takes its new contents only now.
// False when the output could not be closed.
bool closeOutput(Tool &t, Streams &s, bool failed)
{
    bool ok = true;
    if (s.output.state) {
        bool closeFailed = false;
        int number = 0;
        if (s.replacing) {
            // After a failed unload the finish is skipped, so the file keeps its old contents, and
            // the output is only freed.
            if (!failed && unloader_file_output_finish(&s.output) != 0) {
                closeFailed = true;
                // Saved before free is called, which could overwrite errno.
                number = errno;
            }
            s.output.free(&s.output);
        } else {
            errno = 0;
            // Flushed even after a failed unload, so a file written in place keeps the rows
            // produced so far.
            if (s.output.flush(&s.output) != 0) {
                closeFailed = true;
                number = errno;
            }
            s.output.free(&s.output);
        }
        if (closeFailed) {
            log_sink_printf(&t.sink, 1, "couldn't close output file %s: %s", s.shownOutput,
                            strerror(number ? number : EIO));
            // Keeps a failing close of the stream below from logging a second message for the same
            // file. The caller learns of the failure through the return value.
            failed = true;
            ok = false;
        }
    }
    // Also reached when the output was never set up, so a file opened before a failed connection
    // is closed too. stdout is only flushed, not closed.
    if (s.outputStream && s.outputStream != stdout) {
        if (fclose(s.outputStream) != 0 && !failed) {
            log_sink_printf(&t.sink, 1, "couldn't close output file %s: %s", s.shownOutput, strerror(errno));
            ok = false;
        }
    } else if (s.outputStream == stdout && fflush(stdout) != 0 && !failed) {
        log_sink_printf(&t.sink, 1, "couldn't close output file %s: %s", s.shownOutput, strerror(errno));
        ok = false;
    }
    return ok;
}

void reportTotals(Tool &t, int64_t records, int64_t bytes, int64_t duration)
{
    log_sink_printf(&t.sink, 0, "%12" PRId64 " byte%s\n", bytes, lul_tool_plural(bytes));
    log_sink_printf(&t.sink, 0, "%12" PRId64 " record%s exported\n", records, lul_tool_plural(records));
    if (t.showTimings) {
        log_sink_printf(&t.sink, 0, "\n%s", unloader_duration_text(duration).c_str());
        // Guards the division. 50000000 bytes in 2500000 microseconds average 20000000 bytes a
        // second.
        if (duration > 0)
            log_sink_printf(&t.sink, 0, "Average speed: %6sB/s\n",
                            lul_tool_size_text(double(bytes) * 1000000.0 / double(duration)).c_str());
    }
    log_sink_printf(&t.sink, 0, "\nUnload completed successfully.\n");
}

void closeLog(Tool &t, const Streams &s)
{
    // A line that could not be written earlier counts as a failed flush:
    // the log is incomplete.
    errno = 0;
    // The first write error recorded is preferred to the flush's own errno, as it is nearer to the
    // cause; EIO is used if neither is set.
    if (fflush(s.logStream) != 0 || t.log.write_errno)
        lul_tool_fatal(0, "couldn't flush log file %s: %s", s.shownLog,
                       strerror(t.log.write_errno ? t.log.write_errno : errno ? errno : EIO));
    // The standard streams were not opened here and stay open.
    if (s.logStream != stdout && s.logStream != stderr && fclose(s.logStream) != 0)
        lul_tool_fatal(0, "couldn't close log file %s: %s", s.shownLog, strerror(errno));
}

} // namespace

// Options and files are checked before the connection is made, so a bad option or an unwritable
// path ends the run without a login. After a failed connection control still runs through to the
// end, so that files are closed and the log is completed.
int qvunloader_main(int argc, char **argv)
{
    if (argc <= 1) {
        usage(stderr);
        return 1;
    }
    lul_tool_set_program(argv[0], 100);
    lul_tool_keep_block_memory();
    // Adopts the user's locale before any option is read or text is written; without this call the
    // program would stay in the C locale.
    setlocale(LC_ALL, "");
    // A replaced file is written beside it first; an interrupted run must
    // not leave that behind.
    part_file_remove_on_exit();
    Tool t;
    unloader_init(&t.ctx);

    Args a;
    collectArgs(t, a, argc, argv);
    const char *failedOption = nullptr;
    if (unloader_apply_settings(&t.ctx, &t.settings, &failedOption))
        lul_tool_fatal(0, "couldn't set %s", failedOption ? failedOption : "the options");
    buildQuery(a, argc, argv);
    Streams s;
    openOutput(a, s);
    openLog(t, a, s);
    // Verbosity starts at 0, so the banner survives two -q options and the third removes it.
    if (t.log.verbosity >= -2)
        write_tool_banner(s.logStream, TOOL_DESC_UNLOADER);

    lul_tool_connection connection;
    bool failed = !lul_tool_connect_login(&connection, &t.sink, &a.login, 5,
                                          {"unable to allocate ODBC connection handle", nullptr});
    SQLHDBC dbc = connection.dbc;
    // A fetch buffer of a few 128 KiB export rows instead of the driver's
    // 20 MiB: each row is copied out while it is still in the cache, and no
    // large buffer is allocated and cleared.
    if (!failed)
        SQLSetConnectAttr(dbc, LUL_NRV_MAX_PREFETCH_BUFFER, reinterpret_cast<SQLPOINTER>(intptr_t(kFetchBuffer)),
                          SQL_IS_INTEGER);
    // A replaced file already had its output set up by openOutput; only stdout and files written
    // in place need it here.
    if (!failed && !s.replacing && unloader_file_output_init(&s.output, s.outputStream))
        lul_tool_fatal(0, "couldn't initialise file writer");

    int64_t records = 0, bytes = 0;
    if (!failed)
        failed = !runUnload(t, a, s, dbc, &records, &bytes);
    // startUs is set just before the unload begins, so this figure has a meaning only after a
    // successful run, the one case that reports it.
    int64_t duration = lul_tool_now_us() - t.startUs;
    // Closing comes before the totals, because a full disk may show up only now and success must
    // not be announced before that.
    if (!closeOutput(t, s, failed))
        failed = true;
    if (!failed)
        reportTotals(t, records, bytes, duration);
    // Follows the last of the totals, so a log that could not take them makes the run end with an
    // error.
    closeLog(t, s);

    // The context was set up on this connection, so it goes before the disconnect. The format
    // text, which the settings were given, is freed last.
    unloader_destroy(&t.ctx);
    lul_tool_disconnect(&connection, true);
    free(a.formatText);
    return failed ? 1 : 0;
}
