/*
 * Prints the tool banner and sends argument errors to a message stream that may be standard error
 * or a file. The globals below are the state of one process: reset_message_state prepares them,
 * the report functions write through message_stream, and close_message_stream ends the file and
 * tells whether its messages were written. The first error brings out the banner if show_banner
 * has not run yet, so the banner precedes the messages.
 */
#include "libs/clientutil/toolbanner.h"

#include "libs/clientutil/logsink.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

FILE *tool_message_stream = nullptr;
const char *tool_message_file = nullptr;
// Set by show_banner even when the environment suppresses the banner; print_tool_banner and
// write_tool_banner leave it alone.
int tool_banner_shown = 0;
int tool_argument_error = 0;
const char *tool_banner_description = "";

namespace {

struct ToolEntry {
    const char *tool;
    const char *description;
};

const ToolEntry TOOLS[] = {
    {"qvimport", TOOL_DESC_IMPORT},     {"qvexport", TOOL_DESC_EXPORT},     {"qvloader", TOOL_DESC_LOADER},
    {"qvunloader", TOOL_DESC_UNLOADER}, {"qvnrb2csv", TOOL_DESC_NRB2CSV},   {"qvsubmit", TOOL_DESC_SUBMIT},
    {"qvtabinfo", TOOL_DESC_TABINFO},   {"qvcracknrb", TOOL_DESC_CRACKNRB}, {"qvaddkey", TOOL_DESC_ADDKEY},
};

FILE *message_stream()
{
    // A null stream means standard error, so errors can be reported before reset_message_state has
    // run.
    return tool_message_stream ? tool_message_stream : stderr;
}

void write_banner(FILE *out, const char *description)
{
    if (tool_banner_suppressed())
        return;
    char version[100];
    tool_version_text(version, sizeof version);
    fprintf(out, "%s %s v%s\n", TOOL_PRODUCT_NAME, description, version);
    fprintf(out, "Copyright (C) 1999-2013 Brenvik. All rights reserved.\n");
    fflush(out);
}

} // namespace

const char *tool_description(const char *tool)
{
    for (const ToolEntry &e : TOOLS)
        if (strcmp(e.tool, tool) == 0)
            return e.description;
    return nullptr;
}

char *tool_version_text(char *buffer, size_t size)
{
    const char *tag = TOOL_BUILD_TAG;
    // With no room at all, size - 1 below would wrap round to a huge index.
    if (size == 0)
        return buffer;
    // The dash is written only when there is a tag to follow it.
    compat_snprintf(buffer, size, "%i.%02i.%02i%s%s", TOOL_VERSION_MAJOR, TOOL_VERSION_MINOR, TOOL_VERSION_PATCH,
                    tag[0] ? "-" : "", tag);
    buffer[size - 1] = '\0';
    return buffer;
}

int tool_banner_suppressed(void)
{
    const char *value = getenv(TOOL_BANNER_SUPPRESS_VARIABLE);
    // The comparison is case-sensitive: "OFF" or an empty value leaves the banner on.
    return value && strcmp(value, "off") == 0;
}

void print_tool_banner(const char *description, const char *, int)
{
    write_banner(stderr, description);
}

void write_tool_banner(FILE *out, const char *description)
{
    write_banner(out, description);
}

void show_banner(void)
{
    if (!tool_banner_shown)
        write_banner(message_stream(), tool_banner_description);
    tool_banner_shown = 1;
}

void report_argument_error(int number, const char *format, ...)
{
    if (!tool_banner_shown)
        show_banner();
    char message[512];
    va_list args;
    va_start(args, format);
    // Formatted into a fixed buffer first, so at most 511 characters of the message are printed.
    compat_vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // An over-long message is cut to the buffer rather than dropped.
    message[sizeof message - 1] = '\0';
    FILE *out = message_stream();
    // The number is padded to three digits: 5 appears as "ERROR 005".
    fprintf(out, "ERROR %03d: During %s\n", number, "argument processing");
    fprintf(out, "%s\n", message);
    fprintf(out, "ERROR END\n");
    fflush(out);
}

void report_incompatible_options(const char *first, const char *second)
{
    report_argument_error(5, "Options %s%s and %s%s are incompatible", "/", first, "/", second);
    tool_argument_error = 1;
}

void report_incompatible_with_nrb(const char *option)
{
    report_argument_error(5, "Option %s%s is incompatible with NRB format", "/", option);
    tool_argument_error = 1;
}

void reset_message_state(void)
{
    // Nothing is closed here, so a message file still open must go through close_message_stream
    // first. tool_banner_shown is kept, and the banner is not repeated.
    tool_message_stream = stderr;
    tool_message_file = nullptr;
    tool_argument_error = 0;
}

int close_message_stream(void)
{
    FILE *stream = message_stream();
    // Cleared so that the number saved below belongs to this flush. ferror also catches a write
    // that failed earlier, whose errno is gone; the number may then stay 0 and is reported as EIO.
    errno = 0;
    bool failed = fflush(stream) != 0 || ferror(stream);
    int number = errno;
    if (tool_message_file && stream != stderr) {
        errno = 0;
        // fclose must run even after a failed flush, so it stands first in the condition. Its
        // error counts only if none was found before, which keeps the first cause.
        if (fclose(stream) != 0 && !failed) {
            failed = true;
            number = errno;
        }
        // The closed stream must not be used again; later messages go to standard error.
        tool_message_stream = stderr;
    }
    if (!failed || !tool_message_file)
        return failed ? -1 : 0;
    // The messages went nowhere: the log (standard error) is the only place
    // left to say so.
    log_printf(LOG_ERROR, "Unable to write error message file %s\nError cause was: %s\n", tool_message_file,
               strerror(number ? number : EIO));
    tool_message_file = nullptr;
    return -1;
}
