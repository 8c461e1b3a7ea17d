// The clock, the times line that ends every statement, and error reports
// with the diagnostic records of the ODBC handles.
#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#include "apps/qvsubmit/submit.h"
#include "libs/clientutil/logsink.h"

// Microseconds are cut, not rounded: 999999 gives 999, so millis stays within 0 to 999.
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

// Measures from the given time, or from the last start_clock when pair is null.
long long elapsed_ms(const clock_pair *pair)
{
    clock_pair now;
    get_clock(&now);
    const clock_pair *from = pair ? pair : &submit.query_start;
    // The millisecond difference may be negative and still adds up: from 10 s 900 ms to 12 s 100
    // ms is 2000 - 800 = 1200.
    long long ms = (now.seconds - from->seconds) * 1000 + (now.millis - from->millis);
    // A measured step is never shown as "not measured".
    return ms == 0 ? 1 : ms;
}

// Zero stands for a step that was not measured and prints as "----"; elapsed_ms returns at least 1
// for a step begun and ended in the same millisecond to keep the two apart.
std::string format_time_field(long long t, int time_mode)
{
    char field[64];
    if (t == 0) {
        snprintf(field, sizeof field, "%9s", "----");
        return field;
    }
    // Rounds to tenths of a second, with an exact half going down: 150 ms gives 1 tenth and 151 ms
    // gives 2. 83450 ms becomes 834 tenths, so s is 83 and f is 4, shown as "1:23.4" in minutes.
    long long d = (t + 49) / 100;
    long long s = d / 10;
    long long f = d % 10;
    if (time_mode == TIME_SECONDS) {
        snprintf(field, sizeof field, "%7lld.%1lld", s, f);
    } else if (time_mode == TIME_HOURS && s >= 3600) {
        // This form has no tenths, so they are rounded into the seconds: 3725.6 s prints as
        // 1:02:06. Times under an hour use the minutes form below.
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

// Publishes the four times and the query number as variables even when no times stream is set,
// then clears the times. They must therefore be filled in before the call and are lost after it.
void print_times_line(const char *text)
{
    set_variable_int("CompileTime", (long)submit.query_times[0]);
    set_variable_int("ExecuteTime", (long)submit.query_times[1]);
    set_variable_int("FirstRowTime", (long)submit.query_times[2]);
    set_variable_int("TotalTime", (long)submit.query_times[3]);
    set_variable_int("QueryNumber", (long)history_last_number());
    if (submit.times) {
        if (submit.show_query_number)
            compat_fprintf(submit.times, "%-12s%5ld %20s", submit.query_name, (long)history_last_number(), text);
        else
            compat_fprintf(submit.times, "%-17s %20s", "", text);
        // The columns follow the array: compile, execute, first row, total.
        for (long long t : submit.query_times)
            fputs(format_time_field(t, submit.time_mode).c_str(), submit.times);
        fputs("\n", submit.times);
        fflush(submit.times);
        // The page pause applies only when the times share the stream of the result rows.
        if (submit.times == submit.rows)
            page_pause(submit.times);
    }
    // Otherwise a step the next statement skips would show this statement's time instead of
    // "----".
    for (long long &t : submit.query_times)
        t = 0;
}

// Prints the message, then the records of every handle that exists, from statement to environment.
// It must be called before another ODBC call on those handles replaces their records. A null
// message never raises error_count; an empty one can raise it but prints nothing.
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

// Reads records from number 1 until the driver has no more. The text buffer is allocated on first
// use, shared by later calls and kept at its largest size; if it cannot be allocated, nothing is
// shown.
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
        // The length excludes the terminating null, so a length equal to the buffer size already
        // means a cut message. A message of 1500 characters grows a 1024-byte buffer to 1501 and
        // the same record is read again.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= submit.diag_size && submit.diag_size < 32767) {
            // Driver messages may be longer than the buffer: show them whole.
            char *grown = (char *)realloc(submit.diag_text, (size_t)length + 1);
            if (!grown) {
                log_printf(LOG_ERROR, "Error message too long: %d bytes.\n", (int)length);
                return;
            }
            submit.diag_text = grown;
            submit.diag_size = length + 1;
            rc = SQLGetDiagRec(type, handle, record, state, &native, (SQLCHAR *)submit.diag_text,
                               (SQLSMALLINT)submit.diag_size, &length);
        }
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            return;
        // Only statement records feed show_last_error; those of the connection and environment
        // leave its data alone. With several records, the last native code is the one kept.
        if (type == SQL_HANDLE_STMT) {
            static const char *const offset_codes[] = {"CI1013", "CI1015", "CI2012", "CI2013", "CI203E",
                                                       "CI40B1", "CI3035", "CI3051", "CI3052"};
            std::string code = native_error_code((long)native);
            for (const char *known : offset_codes) {
                if (code != known)
                    continue;
                // The last " offset " in the message counts, so an earlier occurrence in the text
                // is passed over. The 8 added below is the length of that word with its two
                // blanks.
                const char *at = nullptr;
                for (const char *p = strstr(submit.diag_text, " offset "); p; p = strstr(p + 1, " offset "))
                    at = p;
                int offset;
                if (at && sscanf(at + 8, " %d", &offset) == 1)
                    submit.error_offset = offset;
            }
            submit.last_native = (long)native;
        }
        set_error_state((const char *)state, submit.diag_text);
    }
}

// Unpacks the code from the 32-bit number: bits 16 to 23 are the first letter, bits 24 to 31 the
// second, and the low 16 bits four hex digits. 0x49431013 gives 'C' (43), 'I' (49) and "1013".
std::string native_error_code(long native)
{
    unsigned long n = (unsigned long)native;
    char code[16];
    snprintf(code, sizeof code, "%c%c%04lX", (char)((n >> 16) & 0xff), (char)((n >> 24) & 0xff), n & 0xffff);
    return code;
}

// Stores the state and error code in variables, each plain and in single quotes, before printing
// the message.
void set_error_state(const char *sqlstate, const char *message)
{
    set_variable("SQLState", sqlstate, VAR_NARROW, 0);
    char text[16];
    snprintf(text, sizeof text, "'%.5s'", sqlstate);
    set_variable("SQLStateStr", text, VAR_NARROW, 0);
    const char *colon = strstr(message, ": ");
    // The six characters before the first ": " are taken as the error code, as in "CI1013: text".
    // With fewer than six there, or no colon, both error variables keep their earlier values.
    if (colon && colon - message >= 6) {
        std::string code(colon - 6, 6);
        set_variable("NRVerror", code.c_str(), VAR_NARROW, 0);
        snprintf(text, sizeof text, "'%.6s'", code.c_str());
        set_variable("NRVerrorStr", text, VAR_NARROW, 0);
    }
    print_monitor("%s: %s\n", sqlstate, message);
}

// Clears the last error, so it must be called before the command runs; afterwards it would wipe
// the result that show_last_error needs.
void remember_command(const char *text)
{
    submit.error_offset = -1;
    submit.last_native = 0;
    submit.last_statement = text;
    std::string entry = text;
    // Strips line ends and semicolons because history_add is given ";\n" as the suffix: "select
    // 1;;\n" goes in as "select 1" plus one terminator. last_statement keeps the full text.
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r' || entry.back() == ';'))
        entry.pop_back();
    history_add(entry.c_str(), ";\n");
}

void show_last_error(void)
{
    if (submit.last_native == 0) {
        print_monitor("Last command had no error.\n");
        return;
    }
    print_monitor("Last command:\n");
    if (submit.error_offset == -1) {
        print_monitor("%s\nLast error did not give an offset.\n", submit.last_statement.c_str());
        return;
    }
    // The offset is applied to the statement without its leading white space, so that is removed
    // before the split.
    std::string text = submit.last_statement;
    size_t start = text.find_first_not_of(" \t\r\n");
    text = start == std::string::npos ? "" : text.substr(start);
    size_t offset = (size_t)submit.error_offset;
    // substr throws when its start lies beyond the text, so a larger offset is moved to the end.
    // With offset 7, "select x" prints as "select <<<<<x".
    if (offset > text.size())
        offset = text.size();
    print_monitor("%s<<<<<%s\n", text.substr(0, offset).c_str(), text.substr(offset).c_str());
}

// TRANSACTION_NONE does nothing. A failure goes through report_error, so it may raise error_count
// as well.
void apply_transaction_behaviour(int behaviour)
{
    if (behaviour == TRANSACTION_COMMIT) {
        if (SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_ENV, submit.henv, SQL_COMMIT))) {
            if (!submit.quiet)
                log_printf(LOG_NOTE, "Transaction committed\n");
        } else {
            report_error("Failed to commit transaction");
        }
    } else if (behaviour == TRANSACTION_ROLLBACK) {
        if (SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_ENV, submit.henv, SQL_ROLLBACK))) {
            if (!submit.quiet)
                log_printf(LOG_NOTE, "Transaction rolled back\n");
        } else {
            report_error("Failed to roll back transaction");
        }
    }
}

// The transaction is ended first, since the exit action does not return. For goto only the action
// is returned and the jump is left to the caller, unlike on_oserror, which looks for the label
// itself.
int on_sqlerror(void)
{
    if (is_connected())
        apply_transaction_behaviour(submit.sqlerror_rule.transaction);
    if (submit.sqlerror_rule.action == RULE_EXIT) {
        // The rule's exit code replaces the number of errors counted so far.
        submit.error_count = submit.sqlerror_rule.exit_code;
        end_session(nullptr, 0);
    }
    return submit.sqlerror_rule.action;
}

int on_oserror(void)
{
    if (submit.oserror_rule.count)
        ++submit.error_count;
    if (submit.hdbc)
        apply_transaction_behaviour(submit.oserror_rule.transaction);
    if (submit.oserror_rule.action == RULE_GOTO) {
        // Without a current input, as with the -x command, or without a label, no search is made,
        // but RULE_GOTO is still returned.
        if (submit.input && submit.oserror_rule.label)
            find_label(submit.input, submit.oserror_rule.label);
    } else if (submit.oserror_rule.action == RULE_EXIT) {
        submit.error_count = submit.oserror_rule.exit_code;
        end_session(nullptr, 0);
    }
    return submit.oserror_rule.action;
}

// Prints whole seconds since the two echo clocks, ignoring milliseconds: from 10.9 s to 12.1 s
// shows 2. The clocks themselves are not restarted here.
void print_echo_line(void)
{
    clock_pair now;
    get_clock(&now);
    log_printf(LOG_NOTE, "%15s %8ld%8ld\n", submit.query_name, (long)(now.seconds - submit.echo_total_start.seconds),
               (long)(now.seconds - submit.echo_step_start.seconds));
}
