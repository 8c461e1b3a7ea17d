// The driver's debug file: a header describing the build, then the call
// trace and free-form lines, each with a UTC time stamp. Opened at most
// once per process and kept open until the process ends.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "libs/clientutil/compat.h"

#define QV7_DRIVER_VERSION "7.09.02-s130116"
#define QV7_DRIVER_DESCRIPTION "Brenvik QV7"

// Null while the debug log is off; every writer tests it first.
extern FILE *g_debug_file;
// Once on, the switch stays on for the process and the file is not reopened.
extern int g_debug_flag;
extern char g_debug_file_name[1024];
extern char g_debug_banner[100];

// 0 on success (the header is written), else the C runtime's error number.
// The file is opened by open_private_log, which says why on standard error
// when it refuses.
int open_debug_file(const char *path, const char *mode);
// The rules of every log file the driver writes: created with mode 0600, a
// symbolic link never followed, a regular file that exists tightened to
// 0600 (refused when that fails). A descriptor, or -1 with errno set; with
// say_why a refusal is explained on standard error.
int open_private_log(const char *path, bool append, bool say_why);
// The default debug file: QV7ODBC.LOG in the user's home folder.
void default_debug_file_name(char *out, size_t size);

void debug_log(const char *format, ...) COMPAT_PRINTF_LIKE(1, 2);
void debug_timestamp(FILE *stream);
char *debug_vformat_alloc(const char *format, va_list args) COMPAT_PRINTF_LIKE(1, 0);

// The driver has no windows of its own: the text goes to the debug log and
// to standard error, and nothing waits for a person. Returns the text length.
int show_message_box(const char *format, ...) COMPAT_PRINTF_LIKE(1, 2);

// Test seam: forget the debug file so that a test can open another one.
void debug_log_reset_for_tests();
