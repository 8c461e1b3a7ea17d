// The submitter as a process: its state record, the command line, the
// "[submit]" section of nrv.ini, start-up and the end of the session.
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "apps/qvsubmit/submit.h"
#include "libs/clientutil/connsecret.h"
#include "libs/clientutil/inifile.h"
#include "libs/clientutil/logsink.h"
#include "libs/clientutil/toolbanner.h"

submit_state submit;

const char *const submit_usage_text =
    "Usage: qvsubmit [/opt1 . . -optn] [file]\n"
    "\t-i[n]\tInteractive input. Use -IN for non ANSI.\n"
    "\t-s s u\tSpecify server and user for connection\n"
    "\t-p pwd\tPassword for connection\n"
    "\t-r n\tSpecify maximum rows\n"
    "\t-n\tSpecify maximum rows of 1\n"
    "\t-x cmd\tExecute a single command\n"
    "\t-g\tAcquire a global lock for a session\n"
    "\t-l [n [i]]\tRetry on lock timeout n times at interval i secs\n"
    "\t-q\tQuiet mode (reduced output)\n"
    "\tfile\tProcess commands from file\n";

static const char *const default_x_command = "select user, current_session, current_timestamp from sys.oxa_system";

// Puts the record into its starting state and can be called again in the same process. The owned
// buffers must be released before the assignment below, which overwrites their pointers.
void submit_state_init(void)
{
    // Owned buffers of an earlier session in this process go first.
    clear_function_keys();
    free(submit.key_arguments);
    free(submit.command);
    free(submit.diag_text);
    free(submit.editor);
    free(submit.goto_label);
    free(submit.sqlerror_rule.label);
    free(submit.oserror_rule.label);
    for (char *p : submit.show_patterns)
        free(p);
    reset_runner();
    // Fields not set below get their initial value here. That leaves submit.command null, so
    // submit_main allocates it after this call.
    submit = submit_state{};
    submit.user = "sys";
    submit.read_stdin = 1;
    submit.monitor = stdout;
    submit.rows = stdout;
    submit.times = stdout;
    strcpy(submit.query_name, "Query");
    submit.header_mode = HEADER_ON;
    strcpy(submit.column_break, "|");
    submit.max_char = 32000;
    submit.format = FORMAT_DEFAULT;
    submit.show_query_number = 1;
    submit.time_mode = TIME_HOURS;
    submit.blank_line_term = 1;
    submit.repeat_count = 1;
    submit.sqlerror_rule = whenever_rule{RULE_CONTINUE, 1, 0, TRANSACTION_NONE, nullptr};
    submit.oserror_rule = whenever_rule{RULE_CONTINUE, 1, 0, TRANSACTION_NONE, nullptr};
    // Zero is a real key number, so it could not stand for no key.
    submit.key_number = -1;
    submit.error_offset = -1;
}

// ---- Messages --------------------------------------------------------------

void print_monitor(const char *format, ...)
{
    if (submit.monitor) {
        va_list args;
        va_start(args, format);
        compat_vfprintf(submit.monitor, format, args);
        va_end(args);
        fflush(submit.monitor);
    }
    // The text also goes to the log when monplus is set and the monitor is not stdout, even if the
    // monitor is null. The argument list is started afresh because the first pass has used it up.
    if (submit.monplus && submit.monitor != stdout) {
        va_list args;
        va_start(args, format);
        log_sink_vprintf(nullptr, LOG_NOTE, nullptr, format, args);
        va_end(args);
    }
}

int is_echo_needed(void)
{
    // The result is 0 only when commands are typed at a terminal and the monitor is stdout: the
    // terminal has then already shown the typed text.
    return !(submit.input == stdin && isatty(STDIN_FILENO) && submit.monitor == stdout);
}

// ---- Profile ---------------------------------------------------------------

namespace {

// The file is read whole at the first lookup and forgotten once start-up
// is done, so that later lookups answer their defaults.
IniSections profile_sections;
bool profile_searched = false;

void profile_open(const char *file_name)
{
    // Set before the open, so a missing file is looked for once and not again at each lookup.
    profile_searched = true;
    // The profile defines function keys that run SQL, so it is looked for only
    // where the user or the administrator put it, never in the current folder.
    FILE *file = fopen(ini_resolve_path(file_name).c_str(), "r");
    if (!file)
        return;
    profile_sections = ini_read(file, kIniVerbatimRules);
    fclose(file);
}

}  // namespace

// Returns a copy that the caller must free, or null when the key is absent and no default is
// given. The file name matters only for the lookup that opens the profile; later calls search the
// sections already read.
char *profile_get(const char *section, const char *key, const char *def, const char *file_name)
{
    if (!profile_searched)
        profile_open(file_name);
    if (const std::string *value = ini_find(profile_sections, section, key))
        return strdup(value->c_str());
    return def ? strdup(def) : nullptr;
}

void profile_close(void)
{
    // The searched flag stays set, which is what keeps later lookups from reading the file again.
    profile_sections.clear();
}

void profile_reset(void)
{
    // With the flag cleared as well, the next lookup reads the file afresh. A second init_session
    // in one process needs this to see the profile.
    profile_close();
    profile_searched = false;
}

namespace {

// The value without its line end, or null when the key is absent.
char *profile_value(const char *key)
{
    // The text is passed on as profile_get returned it, with a line end if it has one. Callers
    // that compare or store text run it through without_newline; atoi and atoll simply stop there.
    char *value = profile_get("submit", key, nullptr, "nrv.ini");
    return value;
}

std::string without_newline(const char *value)
{
    std::string text = value;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// An absent key leaves the value from submit_state_init. The time keys are tested in a fixed order
// and the last one found wins: a profile with both "seconds" and "hmss" ends up with TIME_HMSS,
// whatever their order in the file.
void apply_profile(void)
{
    if (char *v = profile_value("maxchar")) {
        submit.max_char = atoi(v);
        free(v);
    }
    if (char *v = profile_value("maxrow")) {
        submit.max_rows = atoll(v);
        free(v);
    }
    if (char *v = profile_value("colbreak")) {
        std::string text = without_newline(v);
        snprintf(submit.column_break, sizeof submit.column_break, "%.9s", text.c_str());
        free(v);
    }
    if (char *v = profile_value("pagehalt")) {
        submit.page_halt = atoi(v);
        free(v);
    }
    if (char *v = profile_value("format")) {
        std::string text = without_newline(v);
        // The names are matched exactly, including case. An unknown name leaves the format as it
        // was.
        if (text == "wide")
            submit.format = FORMAT_WIDE;
        else if (text == "vertical")
            submit.format = FORMAT_VERTICAL;
        else if (text == "hex")
            submit.format = FORMAT_HEX;
        else if (text == "ascii96")
            submit.format = FORMAT_ASCII96;
        else if (text == "narrow")
            submit.format = FORMAT_NARROW;
        free(v);
    }
    // A key with anything after its "=", even only the line end, counts.
    if (char *v = profile_value("prepare")) {
        if (*v)
            submit.prepare_mode = 1;
        free(v);
    }
    if (char *v = profile_value("seconds")) {
        if (*v)
            submit.time_mode = TIME_SECONDS;
        free(v);
    }
    if (char *v = profile_value("minutes")) {
        if (*v)
            submit.time_mode = TIME_MINUTES;
        free(v);
    }
    if (char *v = profile_value("hmss")) {
        if (*v)
            submit.time_mode = TIME_HMSS;
        free(v);
    }
    if (char *v = profile_value("printcomments")) {
        submit.print_comments = atoi(v) != 0;
        free(v);
    }
}

}  // namespace

// The order matters: the keys and settings are read while the profile is loaded, and only then is
// it closed. submit_main calls this before process_options, so -r or -n overrides "maxrow".
void init_session(void)
{
    init_variables();
    load_function_keys();
    apply_profile();
    profile_close();
}

// ---- Command line -----------------------------------------------------------

namespace {

// On this platform an absolute path also starts with "/"; an argument with a
// second "/" is a path, not an option.
bool is_option(const char *arg)
{
    if (arg[0] == '-')
        return true;
    // "/q" is an option and "/tmp/job.sql" a file.
    return arg[0] == '/' && !strchr(arg + 1, '/');
}

void option_error(int *errors, const char *format, const char *arg)
{
    log_printf(LOG_ERROR, format, arg);
    ++*errors;
}

bool password_too_long = false;

}  // namespace

// Parses the whole line and returns the number of errors instead of stopping at the first. Server,
// user and script name are kept as pointers into argv, which must therefore outlive the session.
int process_options(int argc, char **argv)
{
    int errors = 0;
    for (int i = 1; i < argc; ++i) {
        char *arg = argv[i];
        if (!is_option(arg)) {
            if (submit.script)
                fclose(submit.script);
            // The script is opened during parsing, so an unreadable file ends the run before a
            // connection is tried. When several files are named, the last one is used.
            submit.script = fopen(arg, "r");
            if (!submit.script) {
                log_printf(LOG_ERROR, "Unable to read file '%s'\n", arg);
                exit(127);
            }
            submit.script_name = arg;
            submit.read_stdin = 0;
            continue;
        }
        bool has_next = i + 1 < argc;
        // Only the first letter counts, in either case, so "-IN" is the same as "-i".
        switch (tolower((unsigned char)arg[1])) {
        case '?':
            print_monitor("%s", submit_usage_text);
            break;
        case 'e':
        case 'm':
        case 't':
            break;
        case 'g':
            submit.global_lock = 1;
            break;
        case 'i':
            submit.read_stdin = 1;
            // Kept apart from read_stdin, which a file or an -x command clears. With this flag the
            // interactive part still follows them, wherever -i stands on the line.
            submit.interactive_given = 1;
            break;
        case 'l':
            // "-l" alone gives 10 retries at interval 0, and "-l 5 2" gives 5 at interval 2. A
            // following option is not taken as a value.
            submit.lock_repeat_count = 10;
            submit.lock_repeat_interval = 0;
            if (has_next && !is_option(argv[i + 1])) {
                submit.lock_repeat_count = atoi(argv[++i]);
                if (i + 1 < argc && !is_option(argv[i + 1]))
                    submit.lock_repeat_interval = atoi(argv[++i]);
            }
            break;
        case 'n':
            submit.max_rows = 1;
            break;
        case 'p':
            if (!has_next) {
                option_error(&errors, "Password expected after %s\n", arg);
                break;
            }
            // The next argument is taken as it is, so a password may begin with "-" or "/".
            ++i;
            if (strlen(argv[i]) > SUBMIT_PASSWORD_MAX) {
                option_error(&errors, "%s", "Password is too long.\n");
                password_too_long = true;
            }
            snprintf(submit.password, sizeof submit.password, "%s", argv[i]);
            // Keep the password out of the process list.
            memset(argv[i], 0, strlen(argv[i]));
            break;
        case 'q':
            submit.quiet = 1;
            break;
        case 'r':
            if (!has_next) {
                option_error(&errors, "Row count expected after %s\n", arg);
                break;
            }
            submit.max_rows = atoll(argv[++i]);
            break;
        case 's':
            if (!has_next) {
                option_error(&errors, "Server expected after %s\n", arg);
                break;
            }
            submit.server = argv[++i];
            if (argv[i][0] == '{') {
                // A whole connection string keeps its password out of the
                // process list, as -p does: the run goes on with a copy.
                static std::string braced;
                // The copy must be made before argv is blanked, and it is static because
                // submit.server still points to it after this function returns.
                braced = argv[i];
                submit.server = braced.c_str();
                connstr_blank_braced_passwords(argv[i]);
            }
            if (i + 1 < argc && !is_option(argv[i + 1]))
                submit.user = argv[++i];
            break;
        case 'x': {
            const char *text = default_x_command;
            if (has_next && !is_option(argv[i + 1])) {
                text = argv[++i];
                // Only an explicit command turns standard input off; a bare -x runs the default
                // command and then goes on to it.
                submit.read_stdin = 0;
            }
            size_t needed = strlen(text) + 1;
            // The terminator is counted: 255 characters fit the initial 256 bytes, and 256
            // characters make the buffer grow to 257.
            if ((int)needed > submit.command_size) {
                char *grown = (char *)realloc(submit.command, needed);
                if (!grown)
                    fatal_error("Unable to allocate");
                submit.command = grown;
                submit.command_size = (int)needed;
            }
            strcpy(submit.command, text);
            break;
        }
        case 'y':
            // Without a value one attempt is made.
            submit.connect_attempts = has_next ? atoi(argv[++i]) : 1;
            break;
        default:
            option_error(&errors, "Unrecognised option '%s'\n", arg);
            break;
        }
    }
    return errors;
}

// ---- Start-up and end --------------------------------------------------------

int submit_main(int argc, char **argv)
{
    setlocale(LC_ALL, "");
    submit_state_init();
    get_clock(&submit.session_start);

    // The zeroed buffer is an empty command, so the test of submit.command[0] further down is
    // false unless -x filled it.
    submit.command = (char *)calloc(1, 256);
    if (!submit.command)
        fatal_error("Unable to allocate");
    submit.command_size = 256;
    init_session();

    if (argc <= 1)
        print_help(0);

    int errors = process_options(argc, argv);
    if (!submit.quiet)
        print_tool_banner(TOOL_DESC_SUBMIT, "Idle", 32000);
    // Other option errors only print the usage, and the run goes on.
    if (errors)
        print_monitor("%s", submit_usage_text);
    // A cut password would only be refused by the server, or worse, accepted
    // for another account: stop before connecting.
    if (password_too_long)
        exit(128);

    if (const char *value = getenv("QVSUBMIT_BLANKLINETERM")) {
        int n;
        if (sscanf(value, "%d", &n) == 1)
            submit.blank_line_term = n;
    }

    if (submit.server && *submit.server && connect_server(submit.connect_attempts) < 0)
        exit(128);

    // The -x command runs first, then the script, then standard input, all in the same session.
    if (submit.command[0])
        run_stream(nullptr);
    if (submit.script) {
        run_stream(submit.script);
        fclose(submit.script);
        submit.script = nullptr;
    }
    if (submit.read_stdin || submit.interactive_given)
        run_stream(stdin);
    end_session(nullptr, 1);
}

// Does not return. The error is reported before the connection is closed, and the session time is
// taken after it, so it includes the disconnect.
void end_session(const char *message, int report)
{
    if (report)
        report_error(message);
    disconnect_server();
    submit.query_times[0] = elapsed_ms(&submit.session_start);
    submit.query_times[1] = submit.query_times[2] = submit.query_times[3] = 0;
    strcpy(submit.query_name, "TotalQueries");
    if (!submit.quiet)
        print_times_line("Session Time");
    close_output_files();
    fflush(stdout);
    fflush(stderr);
    // An exit status keeps only eight bits on this platform, so 256 errors would look like
    // success. Larger counts are reported as 255.
    exit(submit.error_count >= 256 ? 255 : submit.error_count);
}

void fatal_error(const char *message)
{
    // Work of a session that broke off is not kept.
    if (submit.henv)
        SQLEndTran(SQL_HANDLE_ENV, submit.henv, SQL_ROLLBACK);
    end_session(message, 1);
}
