// qvsubmit: the interactive and batch SQL submitter.
//
// One process holds one session: the submit_state record below, one ODBC
// environment, one connection and one statement handle that every command
// reuses. The source units follow the program's layers: state and options
// (submit_main.cpp), the command reader (submit_reader.cpp), words and
// keyword tables (submit_words.cpp), text helpers (submit_text.cpp), history
// and line editing (submit_history.cpp), function keys (submit_keys.cpp),
// connection (submit_connect.cpp), times, error reports and the whenever
// rules (submit_diag.cpp), help (submit_help.cpp), variables and
// substitution (submit_vars.cpp), the command interpreter
// (submit_interp.cpp) and the stream runner with statement execution and
// result reports (submit_run.cpp).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "libs/clientutil/compat.h"

enum submit_header_mode { HEADER_OFF = 0, HEADER_COLUMNS = 1, HEADER_ON = 2 };
enum submit_format { FORMAT_DEFAULT, FORMAT_WIDE, FORMAT_VERTICAL, FORMAT_HEX, FORMAT_ASCII96, FORMAT_NARROW };
enum submit_time_mode { TIME_HOURS, TIME_SECONDS, TIME_MINUTES, TIME_HMSS };
enum submit_rule_action { RULE_CONTINUE, RULE_EXIT, RULE_GOTO };
enum submit_transaction { TRANSACTION_NONE, TRANSACTION_COMMIT, TRANSACTION_ROLLBACK };

// What happens after an SQL or an operating-system error.
struct whenever_rule {
    int action;       // submit_rule_action
    int count;        // raise error_count
    int exit_code;
    int transaction;  // submit_transaction
    char *label;      // owned; for RULE_GOTO
};

// Wall clock with milliseconds.
struct clock_pair {
    long long seconds;
    int millis;
};

#define SUBMIT_PASSWORD_MAX 255
#define SUBMIT_VERSION_MAX 99
#define SUBMIT_QUERY_NAME_MAX 12
#define SUBMIT_COLUMN_BREAK_MAX 9
#define SUBMIT_FUNCTION_KEYS 10

struct submit_state {
    // Connection.
    SQLHENV henv;
    SQLHDBC hdbc;
    SQLHSTMT hstmt;
    const char *server;  // points into argv, or owned when server_owned
    int server_owned;
    const char *user;
    int user_owned;
    char password[SUBMIT_PASSWORD_MAX + 1];
    char client_version[SUBMIT_VERSION_MAX + 1];
    char server_version[SUBMIT_VERSION_MAX + 1];
    int global_lock;
    int connect_attempts;

    // Input.
    char *command;
    int command_size;
    int read_stdin;
    int interactive_given;  // -i was on the command line
    FILE *script;
    const char *script_name;
    FILE *input;  // the input the runner reads now; null for the -x command

    // Output.
    FILE *monitor;
    FILE *rows;
    FILE *times;
    int monplus;

    // Report settings.
    char query_name[SUBMIT_QUERY_NAME_MAX + 1];
    int header_mode;
    char column_break[SUBMIT_COLUMN_BREAK_MAX + 1];
    int max_char;
    long long max_rows;
    int page_halt;
    int format;
    int show_query_number;
    int echo;
    int time_mode;
    int print_comments;
    int blank_line_term;

    // Execution.
    int repeat_count;
    int repeat_interval;
    int prepare_mode;
    int syntax_mode;
    int stop_if_error;
    int explain_mode;
    int picture_mode;
    int diagnose_mode;
    int lock_repeat_count;
    int lock_repeat_interval;
    char *editor;

    // Errors.
    int error_count;
    int explicit_exit;
    int quiet;
    int errors_since_command;
    whenever_rule sqlerror_rule;
    whenever_rule oserror_rule;
    char *diag_text;
    int diag_size;

    // Timing.
    clock_pair session_start;
    clock_pair query_start;
    long long query_times[4];

    // Function keys: key 0 to 9; the arguments typed after a "$f" line.
    char *function_keys[SUBMIT_FUNCTION_KEYS];
    int key_number;       // -1 when the current line came from no key
    char *key_arguments;  // owned; cleared at every read_line

    // Interpreter results the stream runner acts on.
    FILE *include_target;
    char *goto_label;  // owned
    int show_kind;     // show_kind_code
    char *show_patterns[3];  // owned; null = absent
    std::string typed;  // the command as typed (history, last error)

    // Last error display.
    long last_native;
    int error_offset;
    std::string last_statement;

    // Echo clocks and page pause.
    clock_pair echo_total_start;
    clock_pair echo_step_start;
    clock_pair statement_start;
    int page_lines;
    long long row_count;
    int repeat_index;
};

enum command_class {
    CLASS_DONE, CLASS_PLAIN, CLASS_DML, CLASS_QUERY, CLASS_MONITOR, CLASS_INCLUDE_START, CLASS_INCLUDE_END,
    CLASS_CATALOG, CLASS_GOTO, CLASS_SQL
};
enum show_kind_code { SHOW_TABLES, SHOW_COLUMNS, SHOW_STATISTICS, SHOW_TSTATS, SHOW_SCHEMAS };

extern submit_state submit;

// ---- State, options, profile, session (submit_main.cpp) -------------------

extern const char *const submit_usage_text;

// Puts every field to its default (no handles, no buffers).
void submit_state_init(void);
int submit_main(int argc, char **argv);
// Reads the options; returns the number of option errors. May end the
// process (unreadable script file: 127; password too long: 128).
int process_options(int argc, char **argv);
void init_session(void);
// The value of [section] key of nrv.ini with its line end, or a copy of def
// (null when def is null and the key is absent). Caller frees with free().
char *profile_get(const char *section, const char *key, const char *def, const char *file_name);
void profile_close(void);
// Forgets the profile file so that the next lookup searches again (tests).
void profile_reset(void);
void print_monitor(const char *format, ...) COMPAT_PRINTF_LIKE(1, 2);
int is_echo_needed(void);
[[noreturn]] void end_session(const char *message, int report);
[[noreturn]] void fatal_error(const char *message);

// ---- Connection (submit_connect.cpp) --------------------------------------

int connect_server(int attempts);
// How connect_server reads the first diagnostic record of a failed login
// (SQLGetDiagRec; tests put a fake in place).
extern SQLRETURN (*submit_get_diag_rec)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR *, SQLINTEGER *, SQLCHAR *,
                                        SQLSMALLINT, SQLSMALLINT *);
void disconnect_server(void);
void reset_statement(void);
int is_connected(void);
// The server as messages show it: a password in a whole connection string
// becomes "********".
std::string display_server(const char *server);

// ---- Times and error reports (submit_diag.cpp) ----------------------------

void get_clock(clock_pair *pair);
void start_clock(void);
long long elapsed_ms(const clock_pair *pair);
// The times columns after the result text ("%9s" each, or a time).
std::string format_time_field(long long ms, int time_mode);
void print_times_line(const char *text);
void report_error(const char *message);
void show_diagnostics(SQLSMALLINT type, SQLHANDLE handle);
void set_error_state(const char *sqlstate, const char *message);
// The server error code of a native error ("CI1013").
std::string native_error_code(long native);
void remember_command(const char *text);
void show_last_error(void);
// The rule's action (continue or goto); exit ends the session.
int on_sqlerror(void);
int on_oserror(void);
void apply_transaction_behaviour(int behaviour);
// The echo line when the query name changes (set qname with echo on).
void print_echo_line(void);

// ---- Variables (submit_vars.cpp) ------------------------------------------

enum variable_kind { VAR_INTEGER = 0, VAR_NARROW = 1, VAR_WIDE = 2 };

struct variable {
    std::wstring name;
    int kind;
    int integer;
    std::string narrow;
    std::wstring wide;
};

// Creates the 25 built-in variables (drops every variable first).
void init_variables(void);
int set_variable(const char *name, const char *value, int kind, int quote);
int set_variable_wide(const wchar_t *name, const wchar_t *value, int kind, int quote);
int set_variable_int(const char *name, long value);
int find_variable(const wchar_t *name);
const variable *variable_at(int number);
int variable_count(void);
// The variable's value as text (integers in decimal, wide text in the locale).
std::string variable_text(int number);
void remove_positional_variables(void);
void set_key_defaults(int k);
void define_key_defaults(int k, const char *const *texts, int count);
// The arguments typed after a function key: at most 9, upper case outside
// double quotes.
std::vector<std::string> parse_key_arguments(const char *line);
// Replaces "$name" and "${...}" references in the command buffer.
void substitute_variables(void);
std::string substitute_text(const std::string &text);
// Sets the positional variables for the command that came from key k.
void apply_key_arguments(int k, const char *arguments);
int compare_values(const char *left, const char *right);

// ---- Interpreter (submit_interp.cpp) ---------------------------------------

int interpret_command(void);
int find_label(FILE *input, const char *label);
// Closes the output streams' files (end of the session).
void close_output_files(void);

// ---- Help (submit_help.cpp) -----------------------------------------------

void print_help(int topic);

// ---- Text helpers (submit_text.cpp) ---------------------------------------

void text_upper(char *text);
int text_compare_nocase(const char *a, const char *b);
int wide_compare_nocase(const wchar_t *a, const wchar_t *b);
int wide_equal_nocase(const wchar_t *a, const wchar_t *b);
wchar_t *ascii_to_wide(const char *text);
wchar_t *wide_dup(const wchar_t *text);
char *format_alloc(const char *format, ...) COMPAT_PRINTF_LIKE(1, 2);
wchar_t *mb_to_wide(const char *text);
char *wide_to_mb(const wchar_t *text);

// ---- Words and keyword tables (submit_words.cpp) --------------------------

enum word_kind { WORD_SEPARATOR = 0, WORD_KEYWORD = 1, WORD_PLAIN = 2, WORD_NUMBER = 3 };
#define WORD_END 255

struct word_entry {
    int kind;
    int separator;  // position in the separator set, WORD_END at the end
    int keyword;    // code, or -1
    char *text;     // into the parser's copy
    long long number_or_offset;
};

extern const char *const command_keywords[];
extern const char *const set_keywords[];
extern const char *const show_keywords[];
extern const char *const connect_keywords[];
extern const char *const help_keywords[];
extern const char *const if_keywords[];
extern const char *const no_keywords[];

#define SEPARATORS_COMMAND " "
#define SEPARATORS_FIRST_LOOK " :<>!=,./*()[]{}"
#define SEPARATORS_LABEL " :<>!="
#define SEPARATORS_SHOW " .*"

enum command_code {
    CMD_QUIT = 0, CMD_CONNECT, CMD_SET, CMD_HELP, CMD_QUESTION, CMD_DISCONNECT, CMD_INCLUDE,
    CMD_COMMIT, CMD_ROLLBACK, CMD_WORK, CMD_STDIN, CMD_ENDINCLUDE, CMD_SHOW, CMD_GOTO,
    CMD_INSERT = 15, CMD_UPDATE, CMD_DELETE, CMD_STATISTICS,
    CMD_EXPORT = 25, CMD_IMPORT, CMD_FROM, CMD_EXPLAIN, CMD_PICTURE, CMD_DIAGNOSE, CMD_SELECT,
    CMD_EDIT, CMD_WHENEVER, CMD_DESCRIBE, CMD_SETVAR
};

// True when word matches the pattern ("q/uit": at least "q", at most "quit").
int keyword_matches(const char *word, const char *pattern);
// The code of the first pattern of the table that word matches, or -1.
int keyword_code(const char *word, const char *const *table);
// The pattern without its "/", for messages ("connect").
std::string keyword_name(const char *pattern);

char *next_word(char **cursor, const char *separators, int *separator);
// Splits text into word_list; with max_entries of 0 or more it stops once it
// holds that many entries (words and separators), for callers that only look
// at the first words of what may be a very long command.
int parse_words(const char *text, const char *const *table, const char *separators, int max_entries = -1);
extern word_entry *word_list;
// The parser's copy of the text that word_list points into.
const char *parse_base(void);

// ---- Command reader (submit_reader.cpp) -----------------------------------

int is_blank_line(const char *text);
int is_label_line(const char *text);
int read_command(FILE *input, char **buffer, int *size);

// ---- History and line editing (submit_history.cpp) ------------------------

#define HISTORY_CAPACITY 32764

// Reads one line into *line (its newline kept); 0 at the end of the input.
// The prompt character goes to standard error when input is stdin.
int read_line(std::string *line, FILE *input, char prompt, int add_to_history, int expand);
void history_add(const char *text, const char *suffix);
int history_last_number(void);
int history_oldest_number(void);
const char *history_entry(int n);
const char *history_entry_relative(int n);
// Creates the history buffer; 0 when it cannot be had.
int history_create(void);
// Drops the whole history (tests).
void history_reset(void);

// ---- Function keys (submit_keys.cpp) --------------------------------------

int set_function_key(int k, const char *text);
const char *get_function_key(int k);
void load_function_keys(void);
void clear_function_keys(void);
// The texts for an older server, chosen by its version.
void load_version_keys(const char *server_version);
extern const char *const builtin_key_texts[SUBMIT_FUNCTION_KEYS];

// ---- Stream runner (submit_run.cpp) ---------------------------------------

void run_stream(FILE *input);
// Pauses for the user at an interactive terminal; the first character typed
// in upper case, or 0 when no pause was made.
int ask_user(FILE *input, FILE *stream, const char *prompt);
// Removes "--" and "/* */" comments outside quotes.
void strip_comments(char *text);
void page_pause(FILE *stream);
void set_row_count(long long n);
// Replaces the command buffer's text.
void set_command(const char *text);
// Run-time state of the runner (tests).
void reset_runner(void);
