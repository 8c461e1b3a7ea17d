// The lines that the client libraries and the command-line tools tell of
// their work and its problems, and the one place they all go through: a
// sink. A line goes to the sink its caller names, or else to the calling
// thread's sink, the one that thread installed last (a console job's log, a
// test), and standard error when it installed none. What a sink writes of a
// line is fixed by the sink's style alone, so that a library's line reads
// the same wherever it is told.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "libs/clientutil/compat.h"

// Levels as the tools' logs have them: a log of verbosity v writes a line
// of level l when v >= -l.
enum : int {
    LOG_DETAIL = -1,
    LOG_NOTE = 0,
    LOG_ERROR = 1,
};

// One line as its teller gives it.
struct log_line {
    int level;
    const char *origin; // who tells it ("qvloader", "QVIMPEXP"), or null
    const char *text;   // with its own line ends
};

enum class log_style {
    // Text that runs on (a file, standard error, a string): a line with an
    // origin reads "<origin>: <text>" and ends in a newline; any other
    // stands as it was given.
    stream,
    // A receiver that shows each line by itself (a window's list, a test):
    // the text alone, without its trailing newlines.
    lines,
};

struct log_sink {
    void (*line)(void *user, int level, const char *text);
    void *user;
    log_style style = log_style::stream;
};

// The line's text as a sink of the style is given it.
std::string log_line_text(const log_line &line, log_style style);

// Hands the line to the sink; a null sink is the calling thread's.
void log_sink_put(const log_sink *sink, const log_line &line);
void log_sink_printf(const log_sink *sink, int level, const char *format, ...) COMPAT_PRINTF_LIKE(3, 4);
void log_sink_vprintf(const log_sink *sink, int level, const char *origin, const char *format, va_list args)
    COMPAT_PRINTF_LIKE(4, 0);
// log_sink_printf to the calling thread's sink.
void log_printf(int level, const char *format, ...) COMPAT_PRINTF_LIKE(2, 3);

// A program's report of what stops it: "<origin>: <message>[: <system
// text>]" and a newline at level LOG_ERROR, once standard output is flushed
// so that the report follows what was written there. A null origin leaves
// the message alone on its line; error_number 0 adds no system text.
void log_report(const log_sink *sink, const char *origin, int error_number, const char *format, ...)
    COMPAT_PRINTF_LIKE(4, 5);
void log_vreport(const log_sink *sink, const char *origin, int error_number, const char *format, va_list args)
    COMPAT_PRINTF_LIKE(4, 0);

// The calling thread's sink: the one installed last, else standard error's.
const log_sink *log_thread_sink();

// Installs a sink for the calling thread while the scope lasts; the one
// before comes back at its end. The sink is copied.
class log_sink_scope
{
public:
    explicit log_sink_scope(const log_sink &sink);
    ~log_sink_scope();
    log_sink_scope(const log_sink_scope &) = delete;
    log_sink_scope &operator=(const log_sink_scope &) = delete;

private:
    log_sink sink_;
    const log_sink *previous_;
};

// Standard error, each line in one write so that the lines of several
// threads stay whole.
const log_sink *log_stderr_sink();

// A log on a stream (a tool's log file, standard output or error) that
// writes the lines its verbosity asks for. The error of the first line that
// could not be written (a full disk) is kept, 0 while all went out: the log
// is lost then, and the tool says so at its end.
struct log_stream {
    FILE *stream;
    int verbosity;
    int write_errno = 0;
};
log_sink log_stream_sink(log_stream *log);
void log_stream_write(log_stream *log, int level, const char *text);

// Appends every line to the text, whatever its level.
log_sink log_text_sink(std::string *text);

// A breach of the code's own rules, never of its input: "<file>:<line>:
// Assertion `<text>' failed." on standard error whatever the thread's sink
// (the process ends at once), then abort.
[[noreturn]] void log_assertion_failed(const char *file, int line, const char *text);
