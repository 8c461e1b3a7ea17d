// qvexport's front end: the slash options into an export job block, their
// checks, the prompts, the progress callbacks, the outcome and the summary.
#include "apps/qvexport/qvexport.h"

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "libs/ie/impexp.h"
#include "libs/clientutil/clientlogin.h"
#include "libs/clientutil/partfile.h"
#include "libs/clientutil/slashfront.h"
#include "libs/lulcommon/lul_charopt.h"

namespace {

// The library's warning that the server writes an older NRB version than
// the one asked for; shown only when a version was asked for.
constexpr int32_t kNrbDowngradeWarning = 508;

// The shared slash-option state plus what this tool adds to it. explicitVersion stays 0 unless /2
// or /3 was given, which nrb_version cannot tell once its default is filled in. openMode remembers
// the accepted letter, 'a' or 'd', with 0 for neither.
struct Front {
    SlashFront f;
    int explicitVersion = 0;
    char openMode = 0;
};

// One instance for the process: the option handler and the progress callbacks take no pointer to
// it, so they reach it here, mostly through f.
Front g;
SlashFront *const f = &g.f;
// Points at the parameter block local to qvexport_main, so it is valid just while that call runs.
// processOptions sets it before the walk, as option() has no other way to the block.
ExportParams *options = nullptr;

void argumentError(int number, const char *format, const char *a = "", const char *b = "")
{
    slash_front_error(f, number, format, a, b);
}

void setText(char **field, const char *text)
{
    slash_front_set(f, field, text);
}

// Rows are counted for a text export of a named format, bytes otherwise.
bool countsRows()
{
    // Used for the progress lines and the final summary alike, so both name the same unit. With
    // neither /B nor a format given, formatGiven is false and the answer is bytes.
    return !f->nrb && f->formatGiven && !slash_front_is_nrb(f->format.c_str());
}

// It does not return, which is why the '?' case in option() needs no break.
[[noreturn]] void usage()
{
    // A row holds one or two pairs of option and description. A row that starts with a null
    // pointer carries text alone, here the blank line between groups.
    slash_front_usage("Usage: qvexport [options] filename [table]\nOptions:\n",
                      {
                          {"/A", "Append data to the file", "/N", "No results displayed"},
                          {"/PL", "Progress on new lines", "/PF n", "Progress every n rows"},
                          {"/D", "Overwrite existing file", "/T", "Show timing information"},
                          {"/B", "Export to a NRB file", "/W file", "Read data from a NRB file"},
                          {nullptr, "\n"},
                          {"/NE n", "Stop after n conversion errors", "/E file", "Write errors to this file"},
                          {"/NR n", "Export at most n records", "/F format", "Specify destination format"},
                          {"/NEL n", "Stop logging after n errors", "/QQ", "Allow query queueing on server"},
                          {"/TC", "Trim CHAR fields", "/TV", "Trim VARCHAR fields"},
                          {"/NU=value", "Value to use for NULLs", "/RO", "Results only (no progress)"},
                          {nullptr, "\n"},
                          {"/IF file", "Input filename", "/OF file", "Output filename"},
                          {"/S srv usr", "Specify server and user", "/IDP", "Dec fields have implied dps"},
                          {"/P pwd", "Password for connection", "/IW", "Ignore warning messages"},
                          {"/C", "Use default connection", "/CS c", "CSV separator character"},
                          {"/U schema", "Schema with OXA files", "/ICN", "Include Column Names"},
                          {nullptr, "\n"},
                          {"/F[d|t|s] fm", "Use format fm for dates, times or timestamps"},
                          {"/LJ", "Left-justify UDF-converted integers"},
                          {"/ND", "Naive delimiting: don't quote strings unless necessary"},
                          {"/2, /3", "Export NRB version 2 or version 3 (default)"},
                      });
}

void unrecognised(const char *arg)
{
    slash_front_unrecognised(f, arg);
}

// The separator of /CS: one character, or its code.
void separatorArgument(ExportParams *p, const char *option, const char *text)
{
    lul_char_value value;
    // value is read just for result 0. The other results separate a number out of range from text
    // that is no character code at all.
    switch (lul_char_option(text, LUL_CHAR_EXPORT_TOOL, &value)) {
    case 0:
        p->separator = value.code_point;
        break;
    case LUL_CHAR_CODE_RANGE:
        argumentError(5, "char code > 0 expected after %s", option);
        break;
    default:
        argumentError(5, "char code expected after %s", option);
        break;
    }
}

// Append and overwrite exclude each other, and the first one given stays in force: "/A /D" reports
// the conflict and keeps append. Repeating the same option is accepted. With neither, the mode is
// the FOMODE_CREATE that clearOptions passes on.
void openMode(ExportParams *p, char given)
{
    if (given == 'a' && g.openMode == 'd') {
        report_incompatible_options("a", "d");
        return;
    }
    if (given == 'd' && g.openMode == 'a') {
        report_incompatible_options("d", "a");
        return;
    }
    g.openMode = given;
    p->file_open_mode = given == 'a' ? FOMODE_APPEND : FOMODE_DELETE;
}

void clearOptions(ExportParams *p)
{
    slash_job_clear(p, ImpExpClearExportParams, FOMODE_CREATE);
}

// Handles one option for slash_front_walk. The first letter picks the case, and the longer
// spellings are told apart inside it. Options with a value fetch it through args, which is how the
// walk learns that the following argument is used up. An option without letters gives a null
// character for l[0] and ends in the default case.
void option(SlashArgs *args, const char *arg)
{
    ExportParams *p = options;
    std::string l = slash_letters(arg);
    switch (l[0]) {
    case '?': usage();
    case '2':
    case '3':
        // The digit's character becomes its number: '3' - '0' is 3. When both are given, the later
        // one wins.
        p->nrb_version = l[0] - '0';
        g.explicitVersion = p->nrb_version;
        break;
    case 'A': openMode(p, 'a'); break;
    case 'B':
        p->nrb_output = 1;
        slash_front_note_nrb(f);
        break;
    case 'C':
        // Tried first, since connection options share this letter; what it does not take goes on
        // to the separator and then to the default connection.
        if (slash_job_connection_option(f, p, args, l))
            break;
        if (slash_is(l, "CS", false)) {
            if (const char *t = slash_text_argument(args, 5, "Number expected after %s"))
                separatorArgument(p, arg, t);
        } else if (!slash_connection_defaults(&f->server, &f->user)) {
            argumentError(4, "Server and User defaults not available - check NRV.INI");
        } else {
            // The defaults have filled in both server and user, so both count as given.
            f->haveServer = f->haveUser = true;
        }
        break;
    case 'D':
        if (l == "D")
            openMode(p, 'd');
        else if (slash_is(l, "DBG", false))
            p->trace = 1;
        else
            unrecognised(arg);
        break;
    case 'E':
        if (const char *t = slash_text_argument(args, 4, "File name expected after %s\n")) {
            // The file is opened while options are still being read, so an existing one is emptied
            // even if a later argument error stops the run.
            FILE *file = fopen(t, "w");
            if (!file) {
                argumentError(6, "Unable to open error message file %s\nError cause was: %s", t, strerror(errno));
            } else {
                // Messages from here on go to the file, including those about later options.
                // qvexport_main passes this stream to the export after all options are read.
                tool_message_stream = file;
                tool_message_file = t;
            }
        }
        break;
    case 'F': slash_job_format_option(f, p, args, l, arg); break;
    case 'I':
        if (slash_is(l, "ICN", false))
            p->column_names_in_header = 1;
        else if (!slash_job_input_option(f, p, args, l))
            unrecognised(arg);
        break;
    case 'L':
        if (l == "LJ")
            p->left_justify_integers = 1;
        else
            unrecognised(arg);
        break;
    case 'N':
        if (slash_is(l, "NU=", false)) {
            // The whole argument is passed because the value is part of it, after the equals sign.
            slash_job_null_value(f, p, arg);
        } else if (l == "N") {
            f->display = 0;
        } else if (l == "ND") {
            p->naive_delimiting = 1;
        } else if (l == "ND-BROKEN") {
            p->naive_delimiting = 2;
        } else if (l == "NE" || slash_is(l, "NEL", false)) {
            // /NE and /NEL share the parsing and differ in the field and flag they set. The flags
            // matter because a number cannot show that it was given: "/NE 0" still counts as
            // present when validate looks for conflicts.
            bool limit = l == "NE";
            if (const char *t = slash_text_argument(args, 6, "Number expected after %s")) {
                (limit ? p->error_limit : p->error_log_limit) = int32_t(atol(t));
                (limit ? f->errorLimitGiven : f->errorLogLimitGiven) = true;
            }
        } else if (slash_is(l, "NR", false)) {
            if (const char *t = slash_text_argument(args, 5, "Number expected after %s")) {
                int64_t v = 0;
                // Text that is not a whole number and negative values are refused. Zero is stored,
                // but validate takes it as no limit given, since it tests for more than 0.
                if (!slash_whole_int(t, &v) || v < 0)
                    argumentError(5, "Invalid maximum record number: %s", t);
                else
                    p->max_records = int32_t(v);
            }
        } else {
            unrecognised(arg);
        }
        break;
    case 'O':
        if (slash_is(l, "OF", false))
            slash_job_output_file(f, p, args);
        // Any other /O is passed over.
        break;
    case 'P':
        if (!slash_front_progress_option(f, args, l, arg, 99, &p->progress_interval))
            unrecognised(arg);
        break;
    case 'Q':
        if (l == "QQ")
            p->allow_query_queueing = 1;
        else
            unrecognised(arg);
        break;
    case 'R':
        if (slash_is(l, "RO", false))
            slash_front_results_only(f);
        else
            unrecognised(arg);
        break;
    case 'S':
        if (l == "S") {
            slash_front_server_user(f, args);
        } else {
            unrecognised(arg);
        }
        break;
    case 'T':
        if (l == "T")
            slash_front_timing(f);
        else if (slash_is(l, "TC", false))
            p->trim_chars = 1;
        else if (slash_is(l, "TV", false))
            p->trim_varchars = 1;
        else
            unrecognised(arg);
        break;
    case 'U':
        if (const char *t = slash_text_argument(args, 5, "Schema name expected after %s"))
            setText(&p->schema_name, t);
        break;
    case 'W':
        if (const char *t = slash_text_argument(args, 5, "File name expected after %s")) {
            // With /W the table_name field holds the path of the NRB file. from_local_nrb marks
            // this, and validate then leaves the field alone.
            p->from_local_nrb = 1;
            setText(&p->table_name, t);
        }
        break;
    default: unrecognised(arg); break;
    }
}

// The order matters: the block is cleared and the front reset before the walk, so that option
// values land on clean defaults, and what depends on the full set of options follows it.
void processOptions(ExportParams *p, int argc, char **argv)
{
    clearOptions(p);
    slash_front_reset(f, argc, usage);
    options = p;
    slash_front_walk(f, argc, argv, option, false);
    // The default is applied after the walk and leaves explicitVersion at 0, so the final report
    // can tell a chosen version 3 from an assumed one.
    if (p->nrb_version == 0)
        p->nrb_version = 3;
    // Waits until the options are read, because /N sets display to 0 and must silence the banner
    // too.
    if (!tool_banner_shown && f->display != 0)
        show_banner();
}

// Checks that need the complete command line, whatever the order of its options. It also moves the
// second positional argument into table_name.
void validate(ExportParams *p)
{
    // NRB output can be asked for by /B or by a format name, and both face the same list of
    // conflicts. Each pair is an option's name and whether it was given.
    if (f->nrb || (p->format_name && slash_front_is_nrb(p->format_name))) {
        slash_front_nrb_conflicts({
            {"nu", p->null_value != nullptr},
            {"fd", p->date_format != nullptr},
            {"ft", p->time_format != nullptr},
            {"fs", p->timestamp_format != nullptr},
            {"nr", p->max_records > 0},
            {"ne", f->errorLimitGiven},
            {"nel", f->errorLogLimitGiven},
            {"tc", p->trim_chars != 0},
            {"tv", p->trim_varchars != 0},
            {"w", p->from_local_nrb != 0},
            {"icn", p->column_names_in_header != 0},
        });
    }
    if (f->positionalCount == 0)
        argumentError(20, "File name is missing");
    // The source is either a table, named by the second positional argument, or the file of /W.
    // Setting the table name in the second case would replace that file's path.
    if (!p->from_local_nrb) {
        if (f->positionalCount < 2)
            argumentError(22, "Table name is missing");
        else
            setText(&p->table_name, f->positional[1].c_str());
    } else if (f->positionalCount > 1) {
        argumentError(21, "Table name and %s option specified", "w");
    }
}

// ---------------------------------------------------------------- callbacks

int onProgress(ExportParams *, void *, int64_t count, int32_t elapsed)
{
    slash_front_progress(f, countsRows() ? "Rows read" : "Bytes read", count, elapsed);
    return 0;
}

// Reports the connection and what is exported to where, unless /N has set display to 0.
int onConnect(ExportParams *p, void *, const char *server, const char *user)
{
    if (!f->display)
        return 0;
    slash_print_connected(f->progress, server, user);
    // Missing names become empty strings, as neither strchr nor %s may be given a null pointer.
    const char *source = p->table_name ? p->table_name : "";
    const char *target = p->job_name ? p->job_name : "";
    // Quotes keep a name with a blank readable as one: my table is shown as "my table".
    if (strchr(source, ' '))
        fprintf(f->progress, "exporting from \"%s\" to %s\n", source, target);
    else
        fprintf(f->progress, "exporting from %s to %s\n", source, target);
    // Flushed so that the lines are visible before the export starts its work.
    fflush(f->progress);
    return 0;
}

} // namespace

// Runs one export: set up the parameter block, read and check the options, log in, export, then
// report. Exit status 4 stands for a faulty command line, a failed login or a refused combination
// of options; otherwise ImpExpPrintResult decides. Each return after the block is initialised
// clears it first.
int qvexport_main(int argc, char **argv)
{
    setlocale(LC_ALL, "");
    client_login_set_password_option("/P");
    // A replaced file is written beside it first; an interrupted run must
    // not leave that behind.
    part_file_remove_on_exit();
    tool_banner_description = TOOL_DESC_EXPORT;
    // Set before processOptions, whose option cases store text in the block through f.
    f->dup = ImpExpExportStrDup;
    reset_message_state();
    // Whatever way the run ends, messages that could not be written are
    // told.
    struct MessageStreamCloser {
        // Declared ahead of the first return, so the destructor runs for each one below and after
        // the last message has been written.
        ~MessageStreamCloser() { close_message_stream(); }
    } closer;
    ExportParams params;
    ImpExpInitExportParams(&params);
    ImpExpSetExportProgressCallback(&params, onProgress, nullptr);
    ImpExpSetExportConnectCallback(&params, onConnect, nullptr);

    processOptions(&params, argc, argv);
    slash_job_charset_from_environment(f, &params);
    validate(&params);
    // Tested once, after both the options and validate, and before the login. The use of
    // positional[0] below relies on it, since a missing file name is reported as an argument
    // error.
    if (tool_argument_error) {
        ImpExpClearExportParams(&params);
        return 4;
    }
    // The job is named after the output file, and onConnect prints this name as the target.
    ImpExpSetExportParam(&params, ExportParamKind::JOB_NAME, f->positional[0].c_str());

    if (!slash_job_login(f, &params)) {
        ImpExpClearExportParams(&params);
        return 4;
    }

    // display is a set of bits: progress and timing are tested one by one, and 0 means no output
    // at all.
    if (f->display & SLASH_SHOW_PROGRESS) {
        fprintf(f->progress, "Initialising...%c", f->terminator);
        fflush(f->progress);
    }
    // Copied after the options are read, so that a file opened by /E receives the export's
    // messages too.
    params.message_stream = tool_message_stream;
    ImpExpResult result;
    // Starts from zeros, because result goes to ImpExpFreeResultMessages whether or not the export
    // got far enough to fill it.
    memset(&result, 0, sizeof result);
    int32_t status = ImpExpRunExport(&params, &result);
    // Values below -100 mean the library refused the options: -101 ends here with 4, while -100
    // goes on to the normal report. No summary follows.
    if (status < -100) {
        fprintf(tool_message_stream, "Option combination problem: %s\n", ImpExpStatusText(status));
        fflush(tool_message_stream);
        ImpExpClearExportParams(&params);
        ImpExpFreeResultMessages(&result);
        return 4;
    }
    slash_front_end_progress(f);
    const int32_t suppressed[] = {kNrbDowngradeWarning};
    // Without /2 or /3 the list holds one entry, so the downgrade warning is left out. With either
    // of them the list is null with length 0 and the warning is shown.
    int exitStatus = ImpExpPrintResult(status, result.messages, f->display, tool_message_stream,
                                       g.explicitVersion ? nullptr : suppressed, g.explicitVersion ? 0 : 1);
    if (f->display) {
        // The cast matches %lld, whatever type the counter has on the platform.
        fprintf(tool_message_stream, "%s: %lld\n", countsRows() ? "Rows read" : "Bytes read",
                static_cast<long long>(ImpExpResultCounter(&result, 0)));
        if (f->display & SLASH_SHOW_TIMING)
            slash_print_elapsed(tool_message_stream, "Time taken: ", ImpExpResultElapsed(&result), "\n");
    }
    ImpExpClearExportParams(&params);
    // The messages are freed last, as the printing and the counters above still read from result.
    ImpExpFreeResultMessages(&result);
    return exitStatus;
}
