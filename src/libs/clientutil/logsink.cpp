#include "libs/clientutil/logsink.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

void write_stderr(void *, int, const char *text)
{
    const size_t length = strlen(text);
    if (length > 0)
        fwrite(text, 1, length, stderr);
}

const log_sink kStderrSink = {write_stderr, nullptr, log_style::stream};

thread_local const log_sink *t_sink = nullptr;

// Writes the line to standard error as it stands, for when there is no
// memory left to build its text.
void put_bare(const log_line &line)
{
    if (line.origin)
        fprintf(stderr, "%s: ", line.origin);
    if (line.text)
        fputs(line.text, stderr);
}

// No line is longer than this; what a runaway format would make beyond it
// is cut.
constexpr size_t kLongestText = size_t(1) << 24;

bool grow(std::vector<char> *buffer, size_t size)
{
    try {
        buffer->resize(size);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace

std::string log_line_text(const log_line &line, log_style style)
{
    std::string text = line.text ? line.text : "";
    if (style == log_style::lines) {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    if (!line.origin)
        return text;
    if (text.empty() || text.back() != '\n')
        text.push_back('\n');
    return std::string(line.origin) + ": " + text;
}

void log_sink_put(const log_sink *sink, const log_line &line)
{
    if (!sink)
        sink = log_thread_sink();
    if (!sink->line)
        return;
    try {
        sink->line(sink->user, line.level, log_line_text(line, sink->style).c_str());
    } catch (const std::bad_alloc &) {
        // The line that tells of a lack of memory must not be lost to it.
        put_bare(line);
    }
}

void log_sink_vprintf(const log_sink *sink, int level, const char *origin, const char *format, va_list args)
{
    // A text that fills the buffer exactly comes without its terminator, so
    // only a shorter one is taken as it is; a longer one grows the buffer
    // until it fits, the -1 contract saying nothing of how long it is. A
    // format the runtime cannot render at all, or no memory to grow into,
    // leaves the text cut where the last try ended, rather than lost.
    std::vector<char> grown;
    char small[512];
    char *text = small;
    size_t size = sizeof small;
    for (;;) {
        va_list again;
        va_copy(again, args);
        const int n = compat_vsnprintf(text, size, format, again);
        va_end(again);
        if (n >= 0 && size_t(n) < size)
            break;
        if (size >= kLongestText || !grow(&grown, size * 4)) {
            text[size - 1] = '\0';
            break;
        }
        text = grown.data();
        size = grown.size();
    }
    log_sink_put(sink, {level, origin, text});
}

void log_sink_printf(const log_sink *sink, int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    log_sink_vprintf(sink, level, nullptr, format, args);
    va_end(args);
}

void log_printf(int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    log_sink_vprintf(nullptr, level, nullptr, format, args);
    va_end(args);
}

void log_vreport(const log_sink *sink, const char *origin, int error_number, const char *format, va_list args)
{
    const int saved_errno = errno;
    fflush(stdout);
    std::string text;
    try {
        // The system's text joins the format, its percent signs doubled.
        text = format;
        if (error_number) {
            text += ": ";
            for (const char *c = strerror(error_number); *c; ++c) {
                if (*c == '%')
                    text += '%';
                text += *c;
            }
        }
        text.push_back('\n');
    } catch (const std::bad_alloc &) {
        text.clear();
    }
    log_sink_vprintf(sink, LOG_ERROR, origin, text.empty() ? format : text.c_str(), args);
    errno = saved_errno;
}

void log_report(const log_sink *sink, const char *origin, int error_number, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    log_vreport(sink, origin, error_number, format, args);
    va_end(args);
}

const log_sink *log_thread_sink()
{
    return t_sink ? t_sink : &kStderrSink;
}

log_sink_scope::log_sink_scope(const log_sink &sink) : sink_(sink), previous_(t_sink)
{
    t_sink = &sink_;
}

log_sink_scope::~log_sink_scope()
{
    t_sink = previous_;
}

const log_sink *log_stderr_sink()
{
    return &kStderrSink;
}

void log_stream_write(log_stream *log, int level, const char *text)
{
    if (!log->stream || log->verbosity < -level)
        return;
    const int saved_errno = errno;
    errno = 0;
    const size_t length = strlen(text);
    bool failed = fwrite(text, 1, length, log->stream) != length;
    failed = fflush(log->stream) != 0 || failed;
    if (failed && !log->write_errno)
        log->write_errno = errno ? errno : EIO;
    errno = saved_errno;
}

log_sink log_stream_sink(log_stream *log)
{
    return {
        [](void *user, int level, const char *text) { log_stream_write(static_cast<log_stream *>(user), level, text); },
        log, log_style::stream};
}

log_sink log_text_sink(std::string *text)
{
    return {[](void *user, int, const char *line) { *static_cast<std::string *>(user) += line; }, text,
            log_style::stream};
}

void log_assertion_failed(const char *file, int line, const char *text)
{
    fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", file, line, text);
    fflush(stderr);
    abort();
}
