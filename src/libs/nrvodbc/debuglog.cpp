/*
 * Opens the driver's debug log and writes stamped lines to it. open_debug_file gets a private
 * descriptor from open_private_log, writes the header and only then sets g_debug_file, which
 * debug_log tests before doing any work. Each debug_log call formats its text into heap memory,
 * masks passwords, stamps the line and flushes it. show_message_box sends its text down the same
 * path and also to standard error.
 */
#include "libs/nrvodbc/debuglog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <sql.h>

#include "libs/nrvodbc/trace.h"

FILE *g_debug_file = nullptr;
int g_debug_flag = 0;
char g_debug_file_name[1024];
char g_debug_banner[100];

void debug_timestamp(FILE *stream)
{
    // The time is UTC, so stamps do not depend on the local zone. Microseconds are cut, not
    // rounded: 123987 prints as .123.
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    time_t secs = tv.tv_sec;
    gmtime_r(&secs, &tm);
    fprintf(stream, "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(tv.tv_usec / 1000));
}

// Returns malloc memory that the caller frees, or null when memory runs out. The first try holds
// 1000 characters; a text of 2500 makes vsnprintf return 2500, so the second try allocates 2501
// bytes and fits.
char *debug_vformat_alloc(const char *format, va_list args)
{
    size_t size = 1001;
    for (;;) {
        char *buffer = static_cast<char *>(malloc(size));
        if (!buffer)
            return nullptr;
        // vsnprintf uses up the list it is given, so each try needs its own copy of args.
        va_list copy;
        va_copy(copy, args);
        int n = vsnprintf(buffer, size, format, copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < size) {
            // Shrinks the block to the text and its NUL; if that fails the larger block is still
            // valid and is returned instead.
            char *exact = static_cast<char *>(realloc(buffer, static_cast<size_t>(n) + 1));
            return exact ? exact : buffer;
        }
        free(buffer);
        size = n >= 0 ? static_cast<size_t>(n) + 1 : size * 2 + 1;
    }
}

void debug_log(const char *format, ...)
{
    FILE *f = g_debug_file;
    if (!f)
        return;
    va_list args;
    va_start(args, format);
    char *text = debug_vformat_alloc(format, args);
    va_end(args);
    if (!text)
        return;
    // Statement texts reach the file through many lines: a password
    // literal in any of them is masked here, once for all.
    std::string line(text);
    mask_statement_passwords(line);
    debug_timestamp(f);
    fputs("  ", f);
    fputs(line.c_str(), f);
    // The test looks at the format, not at the finished text: a newline that arrives through a %s
    // argument at the end still gets another one after it.
    size_t n = strlen(format);
    if (n == 0 || format[n - 1] != '\n')
        fputc('\n', f);
    fflush(f);
    free(text);
}

// Takes HOME first and the password database second. An empty result makes open_debug_file return
// ENOENT.
void default_debug_file_name(char *out, size_t size)
{
    const char *home = getenv("HOME");
    if (!home || !*home) {
        struct passwd *pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || !*home) {
        // Without a home folder there is no private place for the file.
        if (size)
            out[0] = '\0';
        return;
    }
    snprintf(out, size, "%s/QV7ODBC.LOG", home);
}

int open_private_log(const char *path, bool append, bool say_why)
{
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    // Not through a symbolic link, and private even when the file was
    // there before: the logs show statements and server replies.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = open(path, flags, 0600);
    if (fd < 0) {
        // fprintf may change errno, so it is saved first and put back for the caller.
        int e = errno;
        if (say_why && e == ELOOP)
            fprintf(stderr, "NRVODBC: %s is a symbolic link: not opened as a log\n", path);
        errno = e;
        return -1;
    }
    struct stat st;
    // Only regular files are tightened, so a device or pipe is taken with the mode it has. A file
    // of mode 0644 has bits in 0077 and is changed to 0600.
    if (fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && (st.st_mode & 0077) && fchmod(fd, 0600) != 0)) {
        int e = errno ? errno : EPERM;
        if (say_why)
            fprintf(stderr, "NRVODBC: %s cannot be made private to its owner: not opened as a log\n", path);
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int open_debug_file(const char *path, const char *mode)
{
    if (!path || !*path)
        return ENOENT;
    int fd = open_private_log(path, mode && mode[0] == 'a', true);
    if (fd < 0)
        return errno;
    FILE *f = fdopen(fd, mode && mode[0] == 'a' ? "a" : "w");
    if (!f) {
        int e = errno;
        close(fd);
        return e;
    }
    char version[100];
    // Yields "7.09.02-s130116", the same text as QV7_DRIVER_VERSION; change both together.
    snprintf(version, sizeof version, "%i.%02i.%02i%s%s", 7, 9, 2, "-", "s130116");
    debug_timestamp(f);
    fputs("  --- QV7 ODBC debug file ---\n", f);
    fputs(g_debug_banner, f);
    fputs("\n\n", f);
    fputs("DRIVER INFORMATION\n", f);
    fprintf(f, "ODBC driver version is %s\n", version);
    fprintf(f, "SQLLEN is %d bytes\n", static_cast<int>(sizeof(SQLLEN)));
    fprintf(f, "SQLWCHAR is %d bytes\n", static_cast<int>(sizeof(SQLWCHAR)));
    fputs("Unicode entrypoints are included\n", f);
    fputs("\nENVIRONMENT INFORMATION\n", f);
    fputs("Platform is Linux 64-bit\n", f);
    fputs("Integers are little-endian\n", f);
    fprintf(f, "Pointer size is %d bytes\n", static_cast<int>(sizeof(void *)));
    fputs("\n", f);
    fflush(f);
    // Set last, so debug_log writes nothing to this file before its header is complete.
    g_debug_file = f;
    return 0;
}

int show_message_box(const char *format, ...)
{
    char *buffer = static_cast<char *>(malloc(3000));
    if (!buffer)
        return 0;
    va_list args;
    va_start(args, format);
    // At most 2999 characters and the NUL fit. The three branches below leave n as the length kept
    // in the buffer, which is what the caller gets, trailing line ends included.
    int n = compat_vsnprintf(buffer, 3000, format, args);
    va_end(args);
    if (n < 0) {
        // Cut like the platform formatter: whatever fitted stays.
        buffer[2999] = '\0';
        n = static_cast<int>(strlen(buffer));
    } else if (n >= 3000) {
        n = 2999;
        buffer[n] = '\0';
    } else {
        buffer[n] = '\0';
    }
    // One line each, whatever the text ends with.
    int len = n;
    while (len > 0 && (buffer[len - 1] == '\n' || buffer[len - 1] == '\r'))
        --len;
    debug_log("NRVODBC: %.*s", len, buffer);
    fprintf(stderr, "NRVODBC: %.*s\n", len, buffer);
    fflush(stderr);
    free(buffer);
    return n;
}

void debug_log_reset_for_tests()
{
    if (g_debug_file)
        fclose(g_debug_file);
    g_debug_file = nullptr;
    g_debug_flag = 0;
}
