// What the front ends of qvimport and qvexport do alike: their display
// state, the usage table, the walk over the arguments, the options both
// read the same way into their job blocks, the progress and time lines and
// the login. The job-block parts are templates over the block
// (ImportParams or ExportParams): both name these fields alike, and this
// library sits below the one that defines them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "libs/clientutil/connsecret.h"
#include "libs/clientutil/slashopts.h"
#include "libs/clientutil/toolbanner.h"

enum : int { SLASH_SHOW_PROGRESS = 1, SLASH_SHOW_TIMING = 2, SLASH_SHOW_RESULTS = 4 };

struct SlashFront {
    char *(*dup)(const char *text) = nullptr; // the job library's copy of a text
    int display = SLASH_SHOW_PROGRESS | SLASH_SHOW_RESULTS;
    char terminator = '\r';
    FILE *progress = stderr;
    std::string positional[2];
    int positionalCount = 0;
    std::string format; // of /F
    bool formatGiven = false;
    bool nrb = false; // /B
    std::string server, user, password;
    bool haveServer = false, haveUser = false, havePassword = false;
    bool charsetGiven = false;
    // /N after /T or /RO is refused by qvimport; these remember what came before.
    bool timingGiven = false, resultsOnlyGiven = false;
    bool errorLimitGiven = false, errorLogLimitGiven = false;
    // An error that keeps qvimport's /E file from being opened.
    bool blockingError = false;
};

// An argument error: the block on the message stream, the error flag.
void slash_front_error(SlashFront *f, int number, const char *format, const char *a = "", const char *b = "");
void slash_front_unrecognised(SlashFront *f, const char *arg);
// A string option's argument; null after reporting it missing.
const char *slash_front_text(SlashFront *f, SlashArgs *args, int number, const char *message);
// Replaces a job block's text with a copy made by the job library.
void slash_front_set(const SlashFront *f, char **field, const char *text);
bool slash_front_is_nrb(const char *format);

// One usage row: two options with their descriptions, one, or (option1
// null) text1 written as it stands.
struct SlashUsageRow {
    const char *option1;
    const char *text1;
    const char *option2 = nullptr;
    const char *text2 = nullptr;
};
// The banner, the heading lines and the rows on the message stream; exit 4.
[[noreturn]] void slash_front_usage(const char *heading, std::initializer_list<SlashUsageRow> rows);

// The display state back to its defaults; with fewer than two arguments,
// the usage.
void slash_front_reset(SlashFront *f, int argc, void (*usage)());
// Options to the handler, up to two names (file, table), any other word
// unrecognised. A lone "-" is a name while fewer than two are given; after
// that it is passed over when lone_dash_passed_over, unrecognised otherwise.
void slash_front_walk(SlashFront *f, int argc, char **argv, void (*option)(SlashArgs *args, const char *arg),
                      bool lone_dash_passed_over);

// /F format: its name, and /B with another format than NRB refused.
void slash_front_note_format(SlashFront *f, const char *format);
// /B: an NRB transfer, refused with another format.
void slash_front_note_nrb(SlashFront *f);
// /P password (at most max_length characters; overwritten in the argument
// list at once), /PF n and /PL; false for other letters.
bool slash_front_progress_option(SlashFront *f, SlashArgs *args, const std::string &letters, const char *arg,
                                 size_t max_length, int32_t *progress_interval);
// /S server user.
void slash_front_server_user(SlashFront *f, SlashArgs *args);
// /RO and /T.
void slash_front_results_only(SlashFront *f);
void slash_front_timing(SlashFront *f);

struct SlashNrbCheck {
    const char *option;
    bool given;
};
// "Option /x is incompatible with NRB format" for every option given.
void slash_front_nrb_conflicts(std::initializer_list<SlashNrbCheck> checks);

// "<before>hh:mm:ss<after>".
void slash_print_elapsed(FILE *out, const char *before, int32_t elapsed, const char *after);
// A progress line: the time with /T, "<label>: <count>" and the terminator.
void slash_front_progress(const SlashFront *f, const char *label, int64_t count, int32_t elapsed);
// The line end after the last progress line.
void slash_front_end_progress(const SlashFront *f);

// ---------------------------------------------------------------- job blocks

// Clears the block to its zeroes and the defaults both tools share, keeping
// its progress and connect callbacks; returns the block as it was.
template <class Job>
Job slash_job_clear(Job *p, void (*clear)(Job *), uint8_t create_mode)
{
    Job saved = *p;
    clear(p);
    memset(static_cast<void *>(p), 0, offsetof(Job, abort_flag));
    p->progress = saved.progress;
    p->progress_user = saved.progress_user;
    p->connect = saved.connect;
    p->connect_user = saved.connect_user;
    p->separator = ',';
    p->max_records = -1;
    p->file_open_mode = create_mode;
    return saved;
}

// /CH charset and /CN connection string; false for other letters.
template <class Job>
bool slash_job_connection_option(SlashFront *f, Job *p, SlashArgs *args, const std::string &l)
{
    if (slash_is(l, "CH", false)) {
        if (const char *t = slash_front_text(f, args, 5, "Argument expected after %s")) {
            slash_front_set(f, &p->charset, t);
            f->charsetGiven = true;
        }
    } else if (slash_is(l, "CN", false)) {
        if (const char *t = slash_front_text(f, args, 5, "Connection string expected after %s")) {
            slash_front_set(f, &p->connection_string, t);
            // Its password must not stay visible in the process list.
            connstr_blank_passwords(args->argv[args->index]);
        }
    } else {
        return false;
    }
    return true;
}

// /F format, /FD, /FT and /FS; any other /F is unrecognised.
template <class Job>
void slash_job_format_option(SlashFront *f, Job *p, SlashArgs *args, const std::string &l, const char *arg)
{
    if (l == "F") {
        if (const char *t = slash_front_text(f, args, 5, "Format expected after %s")) {
            slash_front_set(f, &p->format_name, t);
            slash_front_note_format(f, t);
        }
    } else if (l == "FD" || l == "FT" || l == "FS") {
        char **field = l == "FD" ? &p->date_format : l == "FT" ? &p->time_format : &p->timestamp_format;
        if (const char *t = slash_front_text(f, args, 5, "Format expected after %s"))
            slash_front_set(f, field, t);
    } else {
        slash_front_unrecognised(f, arg);
    }
}

// /IDP, /IF file and /IW; false for other letters.
template <class Job>
bool slash_job_input_option(SlashFront *f, Job *p, SlashArgs *args, const std::string &l)
{
    if (slash_is(l, "IDP", false)) {
        p->implied_decimals = 1;
    } else if (slash_is(l, "IF", false)) {
        if (const char *t = slash_front_text(f, args, 4, "File name expected after %s\n"))
            slash_front_set(f, &p->input_file, t);
    } else if (slash_is(l, "IW", false)) {
        p->ignore_warnings = 1;
    } else {
        return false;
    }
    return true;
}

// /NU=value.
template <class Job>
void slash_job_null_value(SlashFront *f, Job *p, const char *arg)
{
    std::string value;
    if (slash_null_value(arg, &value))
        slash_front_set(f, &p->null_value, value.c_str());
    else
        f->blockingError = true;
}

// /OF file.
template <class Job>
void slash_job_output_file(SlashFront *f, Job *p, SlashArgs *args)
{
    if (const char *t = slash_front_text(f, args, 4, "File name expected after %s\n"))
        slash_front_set(f, &p->output_file, t);
}

// QVIE_CHARSET when /CH was not given.
template <class Job>
void slash_job_charset_from_environment(SlashFront *f, Job *p)
{
    if (f->charsetGiven)
        return;
    const char *charset = getenv("QVIE_CHARSET");
    if (charset && *charset)
        slash_front_set(f, &p->charset, charset);
}

// Without a connection string, asks for the server and the user not known
// yet; then hands them and the password to the block and clears the
// front's copy of the password. False when the input ends at a prompt.
template <class Job>
bool slash_job_login(SlashFront *f, Job *p)
{
    if (!p->connection_string && !slash_prompt_connection(f->haveServer, &f->server, f->haveUser, &f->user))
        return false;
    slash_front_set(f, &p->server_name, f->server.c_str());
    slash_front_set(f, &p->user_name, f->user.c_str());
    slash_front_set(f, &p->password, f->password.c_str());
    std::fill(f->password.begin(), f->password.end(), '\0');
    return true;
}
