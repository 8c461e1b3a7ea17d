// The banner every command-line tool prints, and the message stream and
// argument-error helpers of the two slash-option tools.
#pragma once

#include <cstdio>

#include "libs/clientutil/compat.h"

#define TOOL_PRODUCT_NAME "Brenvik QV7"
#define TOOL_BUILD_TAG "s130116"
enum : int { TOOL_VERSION_MAJOR = 7, TOOL_VERSION_MINOR = 9, TOOL_VERSION_PATCH = 2 };
#define TOOL_BANNER_SUPPRESS_VARIABLE "BRENVIK_COPYRIGHT_MESSAGE"

#define TOOL_DESC_IMPORT "Data Import Tool"
#define TOOL_DESC_EXPORT "Data Export Tool"
#define TOOL_DESC_LOADER "Data Loading Tool"
#define TOOL_DESC_UNLOADER "Bulk Data Extraction Tool"
#define TOOL_DESC_NRB2CSV "NRB to CSV converter"
#define TOOL_DESC_SUBMIT "SQL Submission Tool"
#define TOOL_DESC_TABINFO "Table Measurement Tool"
#define TOOL_DESC_CRACKNRB "NRB File Inspector"
#define TOOL_DESC_ADDKEY "Authentication Key Manager"

// The description of a tool by its program name ("qvimport", ...), or null.
const char *tool_description(const char *tool);

// "7.09.02-s130116" into the buffer (100 bytes are enough); returns it.
char *tool_version_text(char *buffer, size_t size);

// True when BRENVIK_COPYRIGHT_MESSAGE is exactly "off".
int tool_banner_suppressed(void);

// The banner on standard error. The status word and number are accepted for
// the callers that pass them and are not used.
void print_tool_banner(const char *description, const char *status = nullptr, int number = 0);
// The same banner on another stream (the loader and unloader write it to
// their log).
void write_tool_banner(FILE *out, const char *description);

// Front-end state of qvimport and qvexport (one of each per process).
extern FILE *tool_message_stream;
// The name of the /E file while it is the message stream, else null.
extern const char *tool_message_file;
extern int tool_banner_shown;
extern int tool_argument_error;
// The description show_banner prints; each tool sets its own before use.
extern const char *tool_banner_description;

void show_banner(void);
void report_argument_error(int number, const char *format, ...) COMPAT_PRINTF_LIKE(2, 3);
void report_incompatible_options(const char *first, const char *second);
void report_incompatible_with_nrb(const char *option);
void reset_message_state(void);
// Flushes the message stream and closes an /E file. A file that could not
// be written (a full disk) is reported on standard error, as its messages
// are lost. 0, or -1.
int close_message_stream(void);
