// qvexport's front end: the slash options into an export job block, their
// checks, the prompts, the progress callbacks, the outcome and the summary.
#include "apps/qvexport/qvexport.h"

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <strings.h>

#include "libs/ie/impexp.h"
#include "libs/clientutil/slashopts.h"
#include "libs/clientutil/toolbanner.h"

namespace {

enum : int { SHOW_PROGRESS = 1, SHOW_TIMING = 2, SHOW_RESULTS = 4 };

// The library's warning that the server writes an older NRB version than
// the one asked for; shown only when a version was asked for.
constexpr int32_t kNrbDowngradeWarning = 508;

struct Front {
    int display = SHOW_PROGRESS | SHOW_RESULTS;
    char terminator = '\r';
    FILE *progress = stderr;
    int explicitVersion = 0;
    std::string format;
    bool formatGiven = false;
    bool toNrb = false;
    std::string positional[2];
    int positionalCount = 0;
    std::string server, user, password;
    bool haveServer = false, haveUser = false;
    char openMode = 0;
    bool charsetGiven = false;
    bool errorLimitGiven = false, errorLogLimitGiven = false;
};

Front g;

void argumentError(int number, const char *format, const char *a = "", const char *b = "")
{
    report_argument_error(number, format, a, b);
    tool_argument_error = 1;
}

void setText(char **field, const char *text)
{
    free(*field);
    *field = ImpExpExportStrDup(text);
}

bool isNrb(const std::string &format)
{
    return strcasecmp(format.c_str(), "NRB") == 0;
}

// Rows are counted for a text export of a named format, bytes otherwise.
bool countsRows()
{
    return !g.toNrb && g.formatGiven && !isNrb(g.format);
}

[[noreturn]] void usage()
{
    FILE *out = tool_message_stream;
    show_banner();
    fputs("Usage: qvexport [options] filename [table]\n", out);
    fputs("Options:\n", out);
    slash_usage_pair(out, "/A", "Append data to the file", "/N", "No results displayed");
    slash_usage_pair(out, "/PL", "Progress on new lines", "/PF n", "Progress every n rows");
    slash_usage_pair(out, "/D", "Overwrite existing file", "/T", "Show timing information");
    slash_usage_pair(out, "/B", "Export to a NRB file", "/W file", "Read data from a NRB file");
    fputs("\n", out);
    slash_usage_pair(out, "/NE n", "Stop after n conversion errors", "/E file", "Write errors to this file");
    slash_usage_pair(out, "/NR n", "Export at most n records", "/F format", "Specify destination format");
    slash_usage_pair(out, "/NEL n", "Stop logging after n errors", "/QQ", "Allow query queueing on server");
    slash_usage_pair(out, "/TC", "Trim CHAR fields", "/TV", "Trim VARCHAR fields");
    slash_usage_pair(out, "/NU=value", "Value to use for NULLs", "/RO", "Results only (no progress)");
    fputs("\n", out);
    slash_usage_pair(out, "/IF file", "Input filename", "/OF file", "Output filename");
    slash_usage_pair(out, "/S srv usr", "Specify server and user", "/IDP", "Dec fields have implied dps");
    slash_usage_pair(out, "/P pwd", "Password for connection", "/IW", "Ignore warning messages");
    slash_usage_pair(out, "/C", "Use default connection", "/CS c", "CSV separator character");
    slash_usage_pair(out, "/U schema", "Schema with OXA files", "/ICN", "Include Column Names");
    fputs("\n", out);
    slash_usage_pair(out, "/F[d|t|s] fm", "Use format fm for dates, times or timestamps");
    slash_usage_pair(out, "/LJ", "Left-justify UDF-converted integers");
    slash_usage_pair(out, "/ND", "Naive delimiting: don't quote strings unless necessary");
    slash_usage_pair(out, "/2, /3", "Export NRB version 2 or version 3 (default)");
    fflush(out);
    exit(4);
}

void unrecognised(const char *arg)
{
    argumentError(10, "Unrecognised option '%s'", arg);
}

// The separator of /CS: one character, or its code.
void separatorArgument(ExportParams *p, const char *option, const char *text)
{
    wchar_t wide[20];
    mbstate_t state;
    memset(&state, 0, sizeof state);
    const char *source = text;
    size_t n = mbsrtowcs(wide, &source, 19, &state);
    if (n == 1 && source == nullptr) {
        p->separator = int32_t(wide[0]);
        return;
    }
    const char *digits = text;
    int base = 10;
    if (text[0] == '0' && text[1] == 'x') {
        digits = text + 2;
        base = 16;
    }
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(digits, &end, base);
    if (end == digits || *end || errno) {
        argumentError(5, "char code expected after %s", option);
        return;
    }
    if (v < 0 || v > 0x10FFFF) {
        argumentError(5, "char code > 0 expected after %s", option);
        return;
    }
    p->separator = int32_t(v);
}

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

void noteFormat(const char *format)
{
    g.format = format;
    g.formatGiven = true;
    if (g.toNrb && !isNrb(g.format))
        argumentError(5, "-b is incompatible with -f for any format other than NRB");
}

void clearOptions(ExportParams *p)
{
    ExportParams saved = *p;
    ImpExpClearExportParams(p);
    memset(static_cast<void *>(p), 0, offsetof(ExportParams, abort_flag));
    p->progress = saved.progress;
    p->progress_user = saved.progress_user;
    p->connect = saved.connect;
    p->connect_user = saved.connect_user;
    p->separator = ',';
    p->max_records = -1;
    p->file_open_mode = FOMODE_CREATE;
}

void option(ExportParams *p, SlashArgs *args, const char *arg)
{
    std::string l = slash_letters(arg);
    switch (l[0]) {
    case '?': usage();
    case '2':
    case '3':
        p->nrb_version = l[0] - '0';
        g.explicitVersion = p->nrb_version;
        break;
    case 'A': openMode(p, 'a'); break;
    case 'B':
        p->nrb_output = 1;
        g.toNrb = true;
        if (g.formatGiven && !isNrb(g.format))
            argumentError(5, "-b is incompatible with -f for any format other than NRB");
        break;
    case 'C':
        if (slash_is(l, "CH", false)) {
            if (const char *t = slash_text_argument(args, 5, "Argument expected after %s")) {
                setText(&p->charset, t);
                g.charsetGiven = true;
            }
        } else if (slash_is(l, "CN", false)) {
            if (const char *t = slash_text_argument(args, 5, "Connection string expected after %s"))
                setText(&p->connection_string, t);
        } else if (slash_is(l, "CS", false)) {
            if (const char *t = slash_text_argument(args, 5, "Number expected after %s"))
                separatorArgument(p, arg, t);
        } else if (!slash_connection_defaults(&g.server, &g.user)) {
            argumentError(4, "Server and User defaults not available - check NRV.INI");
        } else {
            g.haveServer = g.haveUser = true;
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
            FILE *f = fopen(t, "w");
            if (!f)
                argumentError(6, "Unable to open error message file %s\nError cause was: %s", t, strerror(errno));
            else
                tool_message_stream = f;
        }
        break;
    case 'F':
        if (l == "F") {
            if (const char *t = slash_text_argument(args, 5, "Format expected after %s")) {
                setText(&p->format_name, t);
                noteFormat(t);
            }
        } else if (l == "FD" || l == "FT" || l == "FS") {
            char **field = l == "FD" ? &p->date_format : l == "FT" ? &p->time_format : &p->timestamp_format;
            if (const char *t = slash_text_argument(args, 5, "Format expected after %s"))
                setText(field, t);
        } else {
            unrecognised(arg);
        }
        break;
    case 'I':
        if (slash_is(l, "ICN", false)) {
            p->column_names_in_header = 1;
        } else if (slash_is(l, "IDP", false)) {
            p->implied_decimals = 1;
        } else if (slash_is(l, "IF", false)) {
            if (const char *t = slash_text_argument(args, 4, "File name expected after %s\n"))
                setText(&p->input_file, t);
        } else if (slash_is(l, "IW", false)) {
            p->ignore_warnings = 1;
        } else {
            unrecognised(arg);
        }
        break;
    case 'L':
        if (l == "LJ")
            p->left_justify_integers = 1;
        else
            unrecognised(arg);
        break;
    case 'N':
        if (slash_is(l, "NU=", false)) {
            std::string value;
            if (slash_null_value(arg, &value))
                setText(&p->null_value, value.c_str());
        } else if (l == "N") {
            g.display = 0;
        } else if (l == "ND") {
            p->naive_delimiting = 1;
        } else if (l == "ND-BROKEN") {
            p->naive_delimiting = 2;
        } else if (l == "NE" || slash_is(l, "NEL", false)) {
            bool limit = l == "NE";
            if (const char *t = slash_text_argument(args, 6, "Number expected after %s")) {
                (limit ? p->error_limit : p->error_log_limit) = int32_t(atol(t));
                (limit ? g.errorLimitGiven : g.errorLogLimitGiven) = true;
            }
        } else if (slash_is(l, "NR", false)) {
            if (const char *t = slash_text_argument(args, 5, "Number expected after %s")) {
                int64_t v = 0;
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
        if (slash_is(l, "OF", false)) {
            if (const char *t = slash_text_argument(args, 4, "File name expected after %s\n"))
                setText(&p->output_file, t);
        }
        // Any other /O is passed over.
        break;
    case 'P':
        if (l == "P") {
            char *t = slash_take(args);
            if (!t) {
                argumentError(5, "Password expected after %s", arg);
            } else if (strlen(t) > 99) {
                argumentError(5, "Password is too long");
            } else {
                g.password = t;
                // The password must not stay visible in the process list.
                memset(t, 0, strlen(t));
            }
        } else if (slash_is(l, "PF", false)) {
            if (const char *t = slash_text_argument(args, 5, "Number expected after %s"))
                p->progress_interval = atoi(t);
        } else if (slash_is(l, "PL", false)) {
            g.terminator = '\n';
        } else {
            unrecognised(arg);
        }
        break;
    case 'Q':
        if (l == "QQ")
            p->allow_query_queueing = 1;
        else
            unrecognised(arg);
        break;
    case 'R':
        if (slash_is(l, "RO", false))
            g.display = (g.display & ~SHOW_PROGRESS) | SHOW_RESULTS;
        else
            unrecognised(arg);
        break;
    case 'S':
        if (l == "S") {
            if (slash_server_user(args, &g.server, &g.user))
                g.haveServer = g.haveUser = true;
        } else {
            unrecognised(arg);
        }
        break;
    case 'T':
        if (l == "T")
            g.display |= SHOW_TIMING;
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
            p->from_local_nrb = 1;
            setText(&p->table_name, t);
        }
        break;
    default: unrecognised(arg); break;
    }
}

void processOptions(ExportParams *p, int argc, char **argv)
{
    clearOptions(p);
    g.display = SHOW_PROGRESS | SHOW_RESULTS;
    g.terminator = '\r';
    g.progress = stderr;
    if (argc < 2)
        usage();
    SlashArgs args = {argc, argv, 1};
    for (; args.index < argc; ++args.index) {
        char *arg = argv[args.index];
        bool looksLikeOption = slash_is_option(arg);
        if (looksLikeOption && arg[1] != '\0')
            option(p, &args, arg);
        else if (g.positionalCount < 2)
            g.positional[g.positionalCount++] = arg;
        else
            unrecognised(arg);
    }
    if (p->nrb_version == 0)
        p->nrb_version = 3;
    if (!tool_banner_shown && g.display != 0)
        show_banner();
}

void validate(ExportParams *p)
{
    if (g.toNrb || (p->format_name && isNrb(p->format_name))) {
        const struct {
            const char *name;
            bool set;
        } checks[] = {
            {"nu", p->null_value != nullptr},
            {"fd", p->date_format != nullptr},
            {"ft", p->time_format != nullptr},
            {"fs", p->timestamp_format != nullptr},
            {"nr", p->max_records > 0},
            {"ne", g.errorLimitGiven},
            {"nel", g.errorLogLimitGiven},
            {"tc", p->trim_chars != 0},
            {"tv", p->trim_varchars != 0},
            {"w", p->from_local_nrb != 0},
            {"icn", p->column_names_in_header != 0},
        };
        for (const auto &c : checks)
            if (c.set)
                report_incompatible_with_nrb(c.name);
    }
    if (g.positionalCount == 0)
        argumentError(20, "File name is missing");
    if (!p->from_local_nrb) {
        if (g.positionalCount < 2)
            argumentError(22, "Table name is missing");
        else
            setText(&p->table_name, g.positional[1].c_str());
    } else if (g.positionalCount > 1) {
        argumentError(21, "Table name and %s option specified", "w");
    }
}

// ---------------------------------------------------------------- callbacks

int onProgress(ExportParams *, void *, int64_t count, int32_t elapsed)
{
    if (!(g.display & SHOW_PROGRESS))
        return 0;
    if (g.display & SHOW_TIMING)
        fprintf(g.progress, "%02d:%02d:%02d ", elapsed / 3600, elapsed / 60 % 60, elapsed % 60);
    fprintf(g.progress, "%s: %lld%c", countsRows() ? "Rows read" : "Bytes read", static_cast<long long>(count),
            g.terminator);
    fflush(g.progress);
    return 0;
}

int onConnect(ExportParams *p, void *, const char *server, const char *user)
{
    if (!g.display)
        return 0;
    slash_print_connected(g.progress, server, user);
    const char *source = p->table_name ? p->table_name : "";
    const char *target = p->job_name ? p->job_name : "";
    if (strchr(source, ' '))
        fprintf(g.progress, "exporting from \"%s\" to %s\n", source, target);
    else
        fprintf(g.progress, "exporting from %s to %s\n", source, target);
    fflush(g.progress);
    return 0;
}

} // namespace

int qvexport_main(int argc, char **argv)
{
    setlocale(LC_ALL, "");
    tool_banner_description = TOOL_DESC_EXPORT;
    reset_message_state();
    ExportParams params;
    ImpExpInitExportParams(&params);
    ImpExpSetExportProgressCallback(&params, onProgress, nullptr);
    ImpExpSetExportConnectCallback(&params, onConnect, nullptr);

    processOptions(&params, argc, argv);
    if (!g.charsetGiven) {
        const char *charset = getenv("QVIE_CHARSET");
        if (charset && *charset)
            setText(&params.charset, charset);
    }
    validate(&params);
    if (tool_argument_error) {
        ImpExpClearExportParams(&params);
        return 4;
    }
    ImpExpSetExportParam(&params, ExportParamKind::JOB_NAME, g.positional[0].c_str());

    if (!params.connection_string) {
        if (!slash_prompt_connection(g.haveServer, &g.server, g.haveUser, &g.user)) {
            ImpExpClearExportParams(&params);
            return 4;
        }
    }
    setText(&params.server_name, g.server.c_str());
    setText(&params.user_name, g.user.c_str());
    setText(&params.password, g.password.c_str());
    std::fill(g.password.begin(), g.password.end(), '\0');

    if (g.display & SHOW_PROGRESS) {
        fprintf(g.progress, "Initialising...%c", g.terminator);
        fflush(g.progress);
    }
    params.message_stream = tool_message_stream;
    ImpExpResult result;
    memset(&result, 0, sizeof result);
    int32_t status = ImpExpRunExport(&params, &result);
    if (status < -100) {
        fprintf(tool_message_stream, "Option combination problem: %s\n", ImpExpStatusText(status));
        fflush(tool_message_stream);
        ImpExpClearExportParams(&params);
        ImpExpFreeResultMessages(&result);
        return 4;
    }
    if (g.display & SHOW_PROGRESS) {
        fputs("\n", g.progress);
        fflush(g.progress);
    }
    const int32_t suppressed[] = {kNrbDowngradeWarning};
    int exitStatus = ImpExpPrintResult(status, result.messages, g.display, tool_message_stream,
                                       g.explicitVersion ? nullptr : suppressed, g.explicitVersion ? 0 : 1);
    if (g.display) {
        fprintf(tool_message_stream, "%s: %lld\n", countsRows() ? "Rows read" : "Bytes read",
                static_cast<long long>(ImpExpResultCounter(&result, 0)));
        if (g.display & SHOW_TIMING) {
            int32_t elapsed = ImpExpResultElapsed(&result);
            fprintf(tool_message_stream, "Time taken: %02d:%02d:%02d\n", elapsed / 3600, elapsed / 60 % 60,
                    elapsed % 60);
        }
    }
    fflush(tool_message_stream);
    ImpExpClearExportParams(&params);
    ImpExpFreeResultMessages(&result);
    return exitStatus;
}
