// The clock, the times line that ends every statement, and error reports
// with the diagnostic records of the ODBC handles.
#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#include "apps/qvsubmit/submit.h"

void get_clock(clock_pair *pair)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    pair->seconds = now.tv_sec;
    pair->millis = (int)(now.tv_usec / 1000);
}

void start_clock(void)
{
    get_clock(&submit.query_start);
}

long long elapsed_ms(const clock_pair *pair)
{
    clock_pair now;
    get_clock(&now);
    const clock_pair *from = pair ? pair : &submit.query_start;
    long long ms = (now.seconds - from->seconds) * 1000 + (now.millis - from->millis);
    // A measured step is never shown as "not measured".
    return ms == 0 ? 1 : ms;
}

std::string format_time_field(long long t, int time_mode)
{
    char field[64];
    if (t == 0) {
        snprintf(field, sizeof field, "%9s", "----");
        return field;
    }
    long long d = (t + 49) / 100;
    long long s = d / 10;
    long long f = d % 10;
    if (time_mode == TIME_SECONDS) {
        snprintf(field, sizeof field, "%7lld.%1lld", s, f);
    } else if (time_mode == TIME_HOURS && s >= 3600) {
        if (f > 4)
            ++s;
        snprintf(field, sizeof field, "%3lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else if (time_mode == TIME_HMSS) {
        snprintf(field, sizeof field, " %1lld:%02lld:%02lld.%lld", s / 3600, s / 60 % 60, s % 60, f);
    } else {
        snprintf(field, sizeof field, "%4lld:%02lld.%lld", s / 60, s % 60, f);
    }
    return field;
}

void print_times_line(const char *text)
{
    if (submit.times) {
        if (submit.show_query_number)
            compat_fprintf(submit.times, "%-12s%5ld %20s", submit.query_name, (long)history_last_number(), text);
        else
            compat_fprintf(submit.times, "%-17s %20s", "", text);
        for (long long t : submit.query_times)
            fputs(format_time_field(t, submit.time_mode).c_str(), submit.times);
        fputs("\n", submit.times);
        fflush(submit.times);
    }
    for (long long &t : submit.query_times)
        t = 0;
}

void report_error(const char *message)
{
    ++submit.errors_since_command;
    if (message && !submit.explicit_exit && submit.sqlerror_rule.count)
        ++submit.error_count;
    if (message && *message)
        print_monitor("%s \n", message);
    if (submit.hstmt)
        show_diagnostics(SQL_HANDLE_STMT, submit.hstmt);
    if (submit.hdbc)
        show_diagnostics(SQL_HANDLE_DBC, submit.hdbc);
    if (submit.henv)
        show_diagnostics(SQL_HANDLE_ENV, submit.henv);
}

void show_diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    if (!submit.diag_text) {
        submit.diag_text = (char *)malloc(1024);
        if (!submit.diag_text)
            return;
        submit.diag_size = 1024;
    }
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native, (SQLCHAR *)submit.diag_text,
                                     (SQLSMALLINT)(submit.diag_size > 32767 ? 32767 : submit.diag_size), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= submit.diag_size && submit.diag_size < 32767) {
            // Driver messages may be longer than the buffer: show them whole.
            char *grown = (char *)realloc(submit.diag_text, (size_t)length + 1);
            if (!grown) {
                fprintf(stderr, "Error message too long: %d bytes.\n", (int)length);
                return;
            }
            submit.diag_text = grown;
            submit.diag_size = length + 1;
            rc = SQLGetDiagRec(type, handle, record, state, &native, (SQLCHAR *)submit.diag_text,
                               (SQLSMALLINT)submit.diag_size, &length);
        }
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            return;
        print_monitor("%s: %s\n", (const char *)state, submit.diag_text);
    }
}
