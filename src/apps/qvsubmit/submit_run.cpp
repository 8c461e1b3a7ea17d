// The stream runner: reads commands from one input, handles the few commands
// of the submitter's own that need no interpreter (quit, help, disconnect,
// labels), and sends everything else to the server, printing result rows
// plainly.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/qvsubmit/submit.h"

int ask_user(FILE *input, FILE *stream, const char *prompt)
{
    // Only a person at a terminal is asked; piped input holds commands, and
    // reading an answer from it would swallow one.
    if (input != stdin || stream != stdout || !isatty(STDIN_FILENO))
        return 0;
    fputs(prompt ? prompt : "<<CR to continue>>", stderr);
    fflush(stderr);
    char answer[8] = {0};
    if (!fgets(answer, 7, stdin))
        answer[0] = 0;
    fputc('\r', stderr);
    fflush(stderr);
    return toupper((unsigned char)answer[0]);
}

void strip_comments(char *text)
{
    char *out = text;
    const char *p = text;
    while (*p) {
        if (*p == '\'' || *p == '"') {
            char quote = *p;
            *out++ = *p++;
            while (*p) {
                if (*p == quote && p[1] == quote) {
                    *out++ = *p++;
                    *out++ = *p++;
                } else if (*p == quote) {
                    *out++ = *p++;
                    break;
                } else {
                    *out++ = *p++;
                }
            }
            continue;
        }
        if (p[0] == '-' && p[1] == '-') {
            const char *nl = strchr(p, '\n');
            p = nl ? nl + 1 : p + strlen(p);
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            const char *end = strstr(p + 2, "*/");
            p = end ? end + 2 : p + strlen(p);
            continue;
        }
        *out++ = *p++;
    }
    *out = 0;
}

namespace {

bool is_comment_command(const char *text)
{
    while (isspace((unsigned char)*text))
        ++text;
    return text[0] == '-' && text[1] == '-';
}

// Removes "label:" prefixes; a command that is only a label is then empty.
void strip_labels(char *command)
{
    for (;;) {
        int count = parse_words(command, no_keywords, SEPARATORS_LABEL);
        if (count < 2 || word_list[0].kind != WORD_PLAIN || word_list[1].kind != WORD_SEPARATOR ||
            word_list[1].separator != 1)
            return;
        long long past = word_list[1].number_or_offset;
        memmove(command, command + past, strlen(command + past) + 1);
    }
}

std::string history_text(const std::string &typed)
{
    std::string text = typed;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void print_rows(void)
{
    SQLSMALLINT columns = 0;
    SQLNumResultCols(submit.hstmt, &columns);
    FILE *out = submit.rows;
    if (out && submit.header_mode != HEADER_OFF) {
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            SQLCHAR name[129] = {0};
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeCol(submit.hstmt, (SQLUSMALLINT)c, name, sizeof name, &length, &type, &size, &digits, &nullable);
            compat_fprintf(out, "%s%s", c > 1 ? submit.column_break : "", (const char *)name);
        }
        fputs("\n", out);
    }
    long long count = 0;
    bool stopped_at_max = false;
    std::vector<char> value(4096);
    SQLRETURN rc;
    while ((rc = SQLFetch(submit.hstmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        if (count == 0)
            submit.query_times[2] = elapsed_ms(nullptr);
        if (submit.max_rows > 0 && count >= submit.max_rows) {
            stopped_at_max = true;
            break;
        }
        ++count;
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            std::string text;
            bool null_value = false;
            for (;;) {
                SQLLEN indicator = 0;
                SQLRETURN got = SQLGetData(submit.hstmt, (SQLUSMALLINT)c, SQL_C_CHAR, value.data(),
                                           (SQLLEN)value.size(), &indicator);
                if (got == SQL_NO_DATA)
                    break;
                if (!SQL_SUCCEEDED(got)) {
                    report_error("");
                    break;
                }
                if (indicator == SQL_NULL_DATA) {
                    null_value = true;
                    break;
                }
                text += value.data();
                if (got == SQL_SUCCESS)
                    break;
            }
            if (out)
                compat_fprintf(out, "%s%s", c > 1 ? submit.column_break : "", null_value ? "<null>" : text.c_str());
        }
        if (out)
            fputs("\n", out);
    }
    if (!stopped_at_max && rc != SQL_NO_DATA) {
        char text[40];
        snprintf(text, sizeof text, "retcode = %d ", (int)rc);
        print_times_line(text);
        report_error("");
        return;
    }
    submit.query_times[3] = elapsed_ms(nullptr);
    char text[64];
    if (count == 0)
        snprintf(text, sizeof text, "No Rows.");
    else
        compat_snprintf(text, sizeof text, "%lld row%s%s", count, count > 1 ? "s" : "",
                        submit.max_rows > 0 && count == submit.max_rows ? "(max)" : "");
    print_times_line(text);
}

void execute_statement(const std::string &typed, const char *command, int code)
{
    reset_statement();
    std::string remembered = history_text(typed);
    history_add(remembered.c_str(), ";\n");
    for (long long &t : submit.query_times)
        t = 0;
    start_clock();
    SQLRETURN rc = SQLExecDirect(submit.hstmt, (SQLCHAR *)command, SQL_NTS);
    submit.query_times[1] = elapsed_ms(nullptr);
    const char *verb = code == CMD_INSERT ? "Inserted" : code == CMD_UPDATE ? " Updated"
                     : code == CMD_DELETE ? " Deleted" : "Affected";
    if (rc == SQL_NO_DATA) {
        std::string text = std::string("No Rows ") + verb;
        submit.query_times[3] = submit.query_times[1];
        print_times_line(text.c_str());
        return;
    }
    if (rc != SQL_SUCCESS) {
        char text[40];
        snprintf(text, sizeof text, "retcode = %d ", (int)rc);
        print_times_line(text);
        report_error("");
        return;
    }
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(submit.hstmt, &columns))) {
        fputs("Warning: couldn't get result column count. Not fetching results.\n", stderr);
        columns = 0;
    }
    if (columns > 0) {
        print_rows();
        return;
    }
    submit.query_times[3] = submit.query_times[1];
    bool dml = code == CMD_INSERT || code == CMD_UPDATE || code == CMD_DELETE;
    if (!dml) {
        print_times_line("Complete");
        return;
    }
    SQLLEN count = -1;
    if (!SQL_SUCCEEDED(SQLRowCount(submit.hstmt, &count)))
        count = -1;
    char text[64];
    if (count == -1)
        snprintf(text, sizeof text, "Row count unavailable");
    else
        compat_snprintf(text, sizeof text, "%4lld Row%s %s", (long long)count, count == 1 ? "" : "s", verb);
    print_times_line(text);
}

// One command from the buffer; false when the runner should stop.
void run_command(void)
{
    std::string typed = submit.command;
    // The -x command may name a function key itself.
    if (!submit.input && submit.command[0] == '$' && (submit.command[1] == 'f' || submit.command[1] == 'F') &&
        isdigit((unsigned char)submit.command[2])) {
        std::string text = std::string(get_function_key(submit.command[2] - '0')) + "\n";
        free(submit.command);
        submit.command = strdup(text.c_str());
        if (!submit.command)
            fatal_error("Unable to allocate");
        submit.command_size = (int)text.size() + 1;
    }
    bool comment = is_comment_command(submit.command);
    if (!submit.print_comments)
        strip_comments(submit.command);
    if (comment) {
        if (submit.print_comments && !submit.quiet && is_echo_needed())
            print_monitor("%s%s", typed.c_str(), typed.empty() || typed.back() != '\n' ? "\n" : "");
        return;
    }
    strip_labels(submit.command);
    if (parse_words(submit.command, command_keywords, SEPARATORS_FIRST_LOOK) <= 2)
        return;
    if (!submit.quiet && is_echo_needed()) {
        size_t n = strlen(submit.command);
        print_monitor("%s%s", submit.command, n == 0 || submit.command[n - 1] != '\n' ? "\n" : "");
    }
    const char *text = submit.command;
    while (*text == '\t')
        ++text;
    parse_words(text, command_keywords, SEPARATORS_COMMAND);
    int code = word_list[0].kind == WORD_KEYWORD ? word_list[0].keyword : -1;
    switch (code) {
    case CMD_QUIT:
        if (word_list[2].kind == WORD_NUMBER) {
            long long n = word_list[2].number_or_offset;
            submit.error_count = n > 255 ? 255 : (int)n;
            submit.explicit_exit = 1;
        }
        end_session(nullptr, 1);
    case CMD_HELP:
    case CMD_QUESTION: {
        parse_words(text, help_keywords, SEPARATORS_COMMAND);
        int topic = word_list[2].kind == WORD_KEYWORD ? word_list[2].keyword : 0;
        print_help(topic);
        return;
    }
    case CMD_DISCONNECT:
        disconnect_server();
        return;
    default:
        break;
    }
    if (!is_connected()) {
        print_monitor("No Connection.\n");
        ++submit.errors_since_command;
        // A statement that could not run at all is a failure of the run.
        if (!submit.explicit_exit && submit.sqlerror_rule.count)
            ++submit.error_count;
        return;
    }
    execute_statement(typed, text, code);
    fflush(submit.monitor ? submit.monitor : stdout);
}

}  // namespace

void run_stream(FILE *input)
{
    submit.input = input;
    for (;;) {
        if (input) {
            submit.errors_since_command = 0;
            if (is_connected())
                reset_statement();
            if (!read_command(input, &submit.command, &submit.command_size))
                break;
        }
        run_command();
        if (submit.command)
            submit.command[0] = 0;
        if (!input)
            break;
    }
}
