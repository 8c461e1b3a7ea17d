// The stream runner: reads commands from one input with its stack of
// included inputs, asks the interpreter what each one is, runs SQL on the
// one statement handle (prepared or direct, repeated, retried on lock
// time-outs, with explain, picture or diagnose runs first) and prints result
// sets as text reports.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "apps/qvsubmit/submit.h"
#include "libs/clientutil/logsink.h"
#include "libs/ziroduz/ravedevoz.h"

// Returns the first character of the answer in upper case, so callers compare with 'Q' alone. The
// result is 0 when nobody was asked or the input ended, and a newline when the user only pressed
// Enter. Callers treat whatever is not their letter as "go on".
int ask_user(FILE *input, FILE *stream, const char *prompt)
{
    // Only a person at a terminal is asked; piped input holds commands, and
    // reading an answer from it would swallow one.
    if (input != stdin || stream != stdout || !isatty(STDIN_FILENO))
        return 0;
    // The prompt goes to stderr, so it never mixes with a report on stdout. The carriage return
    // after the answer takes the cursor back to the start of the line.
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
                // A doubled quote stands for one quote inside the literal, so both are copied and
                // the scan stays inside: 'it''s' is passed over as one literal.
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
            // The comment goes together with its newline. Without a newline, or for a block
            // comment without its end, everything up to the end of the text is dropped.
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

// Called once for each printed line of a report. With page_halt 24 the 24th call asks and starts
// the count again; the answer is ignored. A page_halt of 0 or less turns paging off, and
// execute_command resets the count for each command.
void page_pause(FILE *stream)
{
    if (submit.page_halt <= 0)
        return;
    if (++submit.page_lines >= submit.page_halt) {
        submit.page_lines = 0;
        ask_user(submit.input, stream, nullptr);
    }
}

// Keeps the number in two places that must agree: the field for this program and the variable
// NumRows for scripts. Set it through here rather than assigning the field.
void set_row_count(long long n)
{
    submit.row_count = n;
    char text[32];
    snprintf(text, sizeof text, "%lld", n);
    set_variable("NumRows", text, VAR_NARROW, 0);
}

// Replaces the command text and grows the buffer by doubling: 600 characters need 601 bytes, so
// 256 goes to 512 and then 1024. Text that lies inside the buffer already fits, so it never
// reaches the free below, and memmove copes with the overlap.
void set_command(const char *text)
{
    size_t needed = strlen(text) + 1;
    if ((int)needed > submit.command_size) {
        size_t size = submit.command_size > 0 ? (size_t)submit.command_size : 256;
        while (size < needed)
            size *= 2;
        char *grown = (char *)malloc(size);
        if (!grown) {
            log_printf(LOG_ERROR, "Out of memory.\n");
            exit(1);
        }
        free(submit.command);
        submit.command = grown;
        submit.command_size = (int)size;
    }
    memmove(submit.command, text, needed);
}

namespace {

// Inputs suspended by an include, innermost last. The one being read is in submit.input and is not
// on this stack. An entry may be null when the include came from a single command run without an
// input.
std::vector<FILE *> saved_inputs;
const size_t max_include_depth = 20;

// Looks only at the start of the text. read_command ends a command at a line that holds just a
// comment, so one that begins with two hyphens is that comment line and no SQL follows in it.
bool is_comment_command(const char *text)
{
    while (isspace((unsigned char)*text))
        ++text;
    return text[0] == '-' && text[1] == '-';
}

void flush_streams(void)
{
    for (FILE *f : {submit.monitor, submit.rows, submit.times})
        if (f)
            fflush(f);
}

// Leaves submit.hstmt null, which is what ensure_statement tests, and so a second call does
// nothing. Column buffers must be unbound or the handle freed before the arrays behind them go
// away.
void drop_statement(void)
{
    if (!submit.hstmt)
        return;
    SQLFreeStmt(submit.hstmt, SQL_CLOSE);
    SQLFreeStmt(submit.hstmt, SQL_UNBIND);
    SQLFreeStmt(submit.hstmt, SQL_RESET_PARAMS);
    SQLFreeHandle(SQL_HANDLE_STMT, submit.hstmt);
    submit.hstmt = nullptr;
}

// ---- Result reports ---------------------------------------------------------

bool is_text_type(SQLSMALLINT type)
{
    // Binary columns count as text because they too are fetched as characters. The answer decides
    // alignment: text stands to the left, everything else to the right.
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_BINARY || type == SQL_VARBINARY ||
           type == SQL_WCHAR || type == SQL_WVARCHAR;
}

bool is_char_type(SQLSMALLINT type)
{
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_WCHAR || type == SQL_WVARCHAR;
}

// Fixed column widths for catalog reports, used by column_width. The first index is the kind of
// report, with row 0 for kinds that have no row of their own; the second is the result column less
// one. A 0, written or left out, hides the column.
const int show_widths[][17] = {
    {0, 32, 32, 12},
    {0, 32, 32, 32, 0, 32, 11, 0, 14, 12, 8, 0, 0, 0, 0, 0, 7},
    {0, 32, 32, 0, 0, 6, 4, 7, 25, 0, 11},
    {12, 18, 3, 11, 11, 32},
};

struct column_info {
    std::wstring name;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    // In printed characters. A width of 0 means the column is hidden: it is not bound, printed or
    // separated.
    int width = 0;
    // Two bytes for each character of the width and two for the terminator.
    size_t buffer_bytes = 0;
    size_t offset = 0;  // of the value in the row
};

// Stops at the terminator or after units, whichever comes first, so a value that fills its buffer
// is not read past the end.
std::wstring from_utf16(const SQLWCHAR *text, size_t units)
{
    size_t n = 0;
    while (n < units && text[n])
        ++n;
    std::wstring out;
    ucs_utf16_append_utf32(out, text, n);
    return out;
}

std::string to_locale(const std::wstring &text)
{
    char *n = wide_to_mb(text.c_str());
    std::string out = n;
    free(n);
    return out;
}

// Counts the blanks from the wide text and prints them as a field of their own, because a printf
// width counts bytes and would misalign names with multibyte characters. "ab" in width 5 gets 3
// blanks. Text longer than the width is printed whole.
void print_padded(FILE *stream, const std::wstring &text, int width, bool pad, bool right_align)
{
    std::string shown = to_locale(text);
    int length = (int)text.size();
    int blanks = pad && length < width ? width - length : 0;
    if (right_align)
        compat_fprintf(stream, "%*s%s", blanks, "", shown.c_str());
    else
        compat_fprintf(stream, "%s%*s", shown.c_str(), blanks, "");
}

struct report {
    // Null means that rows are fetched but not printed; the printing helpers test for it.
    FILE *out = nullptr;
    bool monitor_output = false;
    bool catalog = false;
    std::vector<column_info> columns;
    // Width of the name column in the vertical format.
    size_t longest_name = 0;
};

void print_value(const report &r, size_t c, const SQLWCHAR *value, SQLLEN indicator, bool last)
{
    const column_info &col = r.columns[c];
    bool text = is_text_type(col.type);
    bool null_value = indicator == SQL_NULL_DATA;
    std::wstring shown;
    if (null_value) {
        shown = L"<null>";
    } else {
        size_t units = col.buffer_bytes / 2;
        shown = from_utf16(value, units);
    }
    if (submit.format == FORMAT_HEX && is_char_type(col.type)) {
        fputs(submit.column_break, r.out);
        if (null_value) {
            fputs("<null>", r.out);
        } else {
            // The low byte of each unit comes first, so the letter A, 0x0041, prints as 4100. The
            // loop ends at the terminator or the end of the buffer.
            for (size_t i = 0; i < col.buffer_bytes / 2 && value[i]; ++i)
                fprintf(r.out, "%02x%02x", value[i] & 0xff, (value[i] >> 8) & 0xff);
        }
        return;
    }
    if (submit.format == FORMAT_ASCII96 && is_char_type(col.type) && !r.catalog && !null_value) {
        for (wchar_t &ch : shown)
            if (ch < 32 || (ch & 0x80))
                ch = L'?';
    }
    // A text column at the end of a line gets no padding, so lines carry no trailing blanks.
    // Numbers still need theirs, since the blanks in front align them.
    bool pad = !(last && text);
    if (submit.format == FORMAT_VERTICAL)
        pad = true;
    print_padded(r.out, shown, col.width, pad, !text);
}

// Makes the first row available to later commands as Col1 to Col5, each with a ColNStr companion.
// A NULL gives an empty ColN and two quotes in ColNStr. A hidden column is skipped, so its
// variables keep what they held before.
void set_first_row_variables(const report &r, const std::vector<int> &result_to_column,
                             const unsigned char *row)
{
    for (int result = 0; result < 5 && result < (int)result_to_column.size(); ++result) {
        int c = result_to_column[(size_t)result];
        if (c < 0)
            continue;
        const column_info &col = r.columns[(size_t)c];
        // The indicators stand at the front of the row, 8 bytes each, in the order of the result
        // columns. The values follow at col.offset.
        SQLLEN indicator = *(const SQLLEN *)(row + 8 * (size_t)result);
        const SQLWCHAR *value = (const SQLWCHAR *)(row + col.offset);
        char name[32], name_str[32];
        snprintf(name, sizeof name, "Col%d", result + 1);
        snprintf(name_str, sizeof name_str, "Col%dStr", result + 1);
        std::wstring text = indicator == SQL_NULL_DATA ? L"" : from_utf16(value, col.buffer_bytes / 2);
        std::wstring wname(name, name + strlen(name)), wname_str(name_str, name_str + strlen(name_str));
        if (indicator == SQL_NULL_DATA)
            set_variable_wide(wname_str.c_str(), L"''", VAR_WIDE, 0);
        else
            set_variable_wide(wname_str.c_str(), text.c_str(), VAR_WIDE, 1);
        bool integer = col.type == SQL_TINYINT || col.type == SQL_INTEGER || col.type == SQL_SMALLINT;
        if (integer && indicator != SQL_NULL_DATA)
            set_variable_wide(wname.c_str(), text.c_str(), VAR_INTEGER, 0);
        else
            set_variable_wide(wname.c_str(), text.c_str(), VAR_WIDE, 0);
    }
}

// The "** name  n ** query" line before the first repeat's report.
void print_query_heading(const report &r)
{
    bool discard = r.out == nullptr;
    if (!discard && r.out != submit.times && submit.repeat_index == 0 && submit.header_mode == HEADER_ON &&
        !r.monitor_output && submit.show_query_number) {
        // At most 49 characters of the command as typed, with line breaks made blanks so that the
        // heading stays on one line.
        std::string head = submit.typed.substr(0, 49);
        for (char &ch : head)
            if (ch == '\r' || ch == '\n')
                ch = ' ';
        compat_fprintf(r.out, "** %-12s%4d ** %s\n", submit.query_name, history_last_number(), head.c_str());
        page_pause(r.out);
    }
}

// The printed width of result column i; 0 hides it.
long long column_width(const report &r, const column_info &col, SQLSMALLINT i, int show_kind)
{
    long long size = (long long)col.size;
    long long width;
    switch (col.type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_BINARY: case SQL_VARBINARY:
        width = size;
        // The limit shortens what is fetched as well as what is printed, because the buffer is
        // sized from this width. Monitor output is exempt, so plans are not cut.
        if (submit.max_char > 0 && submit.max_char < width && !r.monitor_output)
            width = submit.max_char;
        // A byte of a binary column comes back as two hexadecimal digits, so BINARY(4) needs 8
        // characters. The doubling comes after the max_char limit: a limit of 30 gives a width of
        // 60.
        if (submit.format == FORMAT_HEX || col.type == SQL_BINARY || col.type == SQL_VARBINARY)
            width *= 2;
        break;
    case SQL_NUMERIC: case SQL_DECIMAL:
        // Room for a sign and a decimal point, and for a leading zero when all digits are
        // decimals. DECIMAL(5,2) gives 7, as in -123.45; DECIMAL(2,2) gives 5, as in -0.12.
        width = size + (size == col.digits ? 3 : 2);
        break;
    case SQL_INTEGER: case SQL_SMALLINT: case SQL_TINYINT: case SQL_BIGINT:
        // One more for the sign: an INTEGER of 10 digits gets 11, which just fits -2147483648.
        width = size + 1;
        break;
    case SQL_FLOAT: case SQL_DOUBLE:
        width = 22;
        break;
    case SQL_REAL:
        width = 13;
        break;
    default:
        width = size;
        break;
    }
    // Catalog reports replace the computed width with the fixed one, except in the wide and narrow
    // formats. For SHOW_COLUMNS result column 1 reads entry 0 and is hidden, while column 2 gets
    // 32. The test against 17 keeps the index inside the table and hides columns beyond it.
    if (r.catalog && submit.format != FORMAT_WIDE && submit.format != FORMAT_NARROW) {
        int kind = show_kind == SHOW_COLUMNS ? 1 : show_kind == SHOW_STATISTICS ? 2 : show_kind == SHOW_TSTATS ? 3 : 0;
        width = i <= 17 ? show_widths[kind][i - 1] : 0;
        if (submit.max_char > 0 && submit.max_char < width)
            width = submit.max_char;
    }
    // Some types report a very large size. The cap keeps the width within an int and one value's
    // buffer at no more than 2,000,002 bytes.
    if (width > 1000000)
        width = 1000000;
    return width;
}

// Describes the result's columns into r.columns and lays them out in one
// row of the bound arrays; the row's size in bytes.
size_t describe_columns(report &r, int show_kind, SQLSMALLINT count, std::vector<int> &result_to_column)
{
    result_to_column.assign((size_t)count, -1);
    // A row starts with one 8-byte indicator per result column, hidden ones included, so column i
    // is found at 8 * i without a lookup. print_row, bind_arrays and set_first_row_variables all
    // depend on this layout.
    size_t row_size = 8 * (size_t)count;
    for (SQLSMALLINT i = 1; i <= count; ++i) {
        column_info col;
        SQLCHAR name[129] = {0};
        SQLSMALLINT name_length = 0, nullable = 0;
        SQLDescribeCol(submit.hstmt, (SQLUSMALLINT)i, name, sizeof name, &name_length, &col.type, &col.size,
                       &col.digits, &nullable);
        {
            wchar_t *wide = mb_to_wide((const char *)name);
            col.name = wide;
            free(wide);
        }
        long long width = column_width(r, col, i, show_kind);
        if (width > 0) {
            long long name_chars = (long long)col.name.size();
            // The wide format stretches a column to its name. The narrow one cuts text columns
            // down to the name, which also shrinks the buffer, so longer values arrive truncated
            // and are counted in fetch_rows.
            if (submit.format == FORMAT_WIDE && width < name_chars)
                width = name_chars;
            if (submit.format == FORMAT_NARROW && is_text_type(col.type) && width > name_chars)
                width = name_chars;
            // Cuts a heading to its column so that the lines below stay aligned. The name buffer
            // holds at most 128 bytes, so a column wider than 128 needs no cut.
            if (width <= 128 && (long long)col.name.size() > width)
                col.name.resize((size_t)width);
            for (wchar_t &ch : col.name)
                if (ch == L'\n' || ch == L'\r')
                    ch = L' ';
        }
        col.width = (int)width;
        if (width > 0) {
            col.buffer_bytes = 2 * (size_t)width + 2;
            col.offset = row_size;
            // Rounds up to a multiple of 8 so that the next value, and the indicators of the next
            // row, stay aligned. With columns of width 11 and 20 the indicators take 16 bytes, the
            // 24-byte buffer takes 32 and the 42-byte one 48, a row of 96.
            row_size += (col.buffer_bytes + 9) & ~(size_t)7;
            result_to_column[(size_t)i - 1] = (int)r.columns.size();
            r.longest_name = std::max(r.longest_name, col.name.size());
        } else {
            row_size += 8;
        }
        r.columns.push_back(col);
    }
    // r.columns holds every result column; hidden ones have width 0.
    for (size_t i = 0; i < result_to_column.size(); ++i)
        result_to_column[i] = r.columns[i].width > 0 ? (int)i : -1;
    return row_size;
}

size_t last_shown_column(const report &r)
{
    // Headings and rows both use this to leave the last text column unpadded. It is 0 as well when
    // no column is shown.
    size_t last_shown = 0;
    for (size_t i = 0; i < r.columns.size(); ++i)
        if (r.columns[i].width > 0)
            last_shown = i;
    return last_shown;
}

void print_column_headings(const report &r)
{
    bool discard = r.out == nullptr;
    if (discard || submit.format == FORMAT_VERTICAL || submit.header_mode == HEADER_OFF || r.monitor_output)
        return;
    size_t last_shown = last_shown_column(r);
    for (size_t i = 0; i < r.columns.size(); ++i) {
        // A hidden column is neither printed nor separated. The break
        // goes before every shown column but the result's first, so a
        // report whose first column is hidden starts its lines with one.
        if (r.columns[i].width <= 0)
            continue;
        if (i != 0)
            fputs(submit.column_break, r.out);
        bool text = is_text_type(r.columns[i].type);
        print_padded(r.out, r.columns[i].name, r.columns[i].width, !(i == last_shown && text), !text);
    }
    fputs("\n", r.out);
    page_pause(r.out);
}

// Row-wise bound arrays, fetched into in growing sizes. The driver keeps
// the addresses of status and fetched while they are bound.
struct fetch_arrays {
    size_t row_size = 0;
    SQLULEN array_size = 100;
    // Holds array_size rows of row_size bytes each; row k starts at k * row_size.
    std::vector<unsigned char> rows;
    std::vector<SQLUSMALLINT> status;
    SQLULEN fetched = 0;
    // Turned off once the driver refuses a size, so that it is not asked again after each fetch.
    bool grow = true;
};

// What fetching the rows came to.
struct fetch_outcome {
    // Rows printed, not rows fetched: those past the row limit and discarded ones are left out.
    long long row_count = 0;
    long truncations = 0;
    bool fetch_error = false;
    SQLRETURN rc = SQL_SUCCESS;
};

// Must run again after each change of array_size, because assigning the vectors can move them and
// the driver would go on writing to the old addresses. It also clears the arrays, so the rows
// fetched before must already be printed.
bool bind_arrays(const report &r, fetch_arrays &a)
{
    try {
        a.rows.assign(a.row_size * a.array_size, 0);
        a.status.assign(a.array_size, 0);
    } catch (...) {
        log_printf(LOG_ERROR, "Out of memory.\n");
        exit(1);
    }
    // Chooses row-wise binding: the driver adds k * row_size to each address bound below to reach
    // row k, for the value and its indicator alike.
    SQLSetStmtAttr(submit.hstmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)(uintptr_t)a.row_size, 0);
    SQLSetStmtAttr(submit.hstmt, SQL_ATTR_ROW_STATUS_PTR, a.status.data(), 0);
    SQLSetStmtAttr(submit.hstmt, SQL_ATTR_ROWS_FETCHED_PTR, &a.fetched, 0);
    for (size_t i = 0; i < r.columns.size(); ++i) {
        const column_info &col = r.columns[i];
        if (col.width <= 0)
            continue;
        // Every type is fetched as wide characters, which leaves the formatting of numbers and
        // dates to the driver. ODBC counts columns from 1, the vector from 0.
        SQLRETURN rc = SQLBindCol(submit.hstmt, (SQLUSMALLINT)(i + 1), SQL_C_WCHAR, a.rows.data() + col.offset,
                                  (SQLLEN)col.buffer_bytes, (SQLLEN *)(a.rows.data() + 8 * i));
        if (!SQL_SUCCEEDED(rc)) {
            report_error("Error on SQLBindCol");
            return false;
        }
    }
    return true;
}

// The first array size, or the one the driver keeps when it takes none.
void start_arrays(fetch_arrays &a)
{
    if (SQL_SUCCEEDED(SQLSetStmtAttr(submit.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)a.array_size, 0)) == false) {
        // Ask for the size in force and fit the arrays to it. A driver that fetched more rows than
        // array_size would write past the end of the vectors.
        SQLULEN actual = 1;
        SQLGetStmtAttr(submit.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, &actual, 0, nullptr);
        a.array_size = actual ? actual : 1;
        a.grow = false;
    }
}

// Doubles the arrays while a fetch stays under half a megabyte; false
// when binding the larger arrays failed.
bool grow_arrays(const report &r, fetch_arrays &a)
{
    // Called between fetches, so short results never pay for large arrays. With rows of 96 bytes
    // the size doubles from 100 up to 3200; 6400 rows would take 614,400 bytes, over the limit, so
    // it stays there.
    if (!a.grow || a.array_size * 2 * a.row_size > 500000)
        return true;
    SQLULEN wanted = a.array_size * 2;
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(submit.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)wanted, 0))) {
        SQLULEN actual = a.array_size;
        SQLGetStmtAttr(submit.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, &actual, 0, nullptr);
        wanted = actual ? actual : a.array_size;
        a.grow = false;
    }
    // The size did not change, so the present bindings still hold.
    if (wanted == a.array_size)
        return true;
    a.array_size = wanted;
    return bind_arrays(r, a);
}

// One fetched row, across or down the page; true when the user chose to
// quit.
bool print_row(const report &r, const unsigned char *row, size_t last_shown)
{
    for (size_t i = 0; i < r.columns.size(); ++i) {
        const column_info &col = r.columns[i];
        if (submit.format == FORMAT_VERTICAL) {
            if (col.width <= 0)
                continue;
            print_padded(r.out, col.name, (int)r.longest_name, true, false);
            fputs(submit.column_break, r.out);
            // Passes false for last, since each value has a line of its own here.
            print_value(r, i, (const SQLWCHAR *)(row + col.offset), *(const SQLLEN *)(row + 8 * i), false);
            fputs("\n", r.out);
            continue;
        }
        if (col.width <= 0)
            continue;
        // The same rule as in print_column_headings; the two must match or values slide out from
        // under their headings.
        if (i != 0)
            fputs(submit.column_break, r.out);
        print_value(r, i, (const SQLWCHAR *)(row + col.offset), *(const SQLLEN *)(row + 8 * i), i == last_shown);
    }
    if (submit.format == FORMAT_VERTICAL) {
        fflush(r.out);
        // The vertical format pauses after every row instead of counting lines. The flush puts the
        // row on the screen before the question. Without a terminal ask_user gives 0 and printing
        // runs on.
        return ask_user(submit.input, r.out, "Quit or Continue? ") == 'Q';
    }
    fputs("\n", r.out);
    page_pause(r.out);
    return false;
}

// Fetches a block of rows, prints them, then lets the arrays grow for the next block. It ends at
// the end of the data, at an error, at the row limit or when the user quits. A true stop on entry,
// for a failed bind, skips the loop and leaves the outcome empty.
void fetch_rows(const report &r, const std::vector<int> &result_to_column, fetch_arrays &a, bool stop,
                fetch_outcome &o)
{
    bool discard = r.out == nullptr;
    bool first_fetch = true;
    size_t last_shown = last_shown_column(r);
    while (!stop) {
        a.fetched = 0;
        o.rc = SQLFetch(submit.hstmt);
        if (first_fetch) {
            // Taken once, after the first block arrives, so it marks the time to the first rows
            // and not that of the whole fetch.
            submit.query_times[2] = elapsed_ms(nullptr);
            first_fetch = false;
        }
        if (o.rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(o.rc)) {
            o.fetch_error = true;
            break;
        }
        for (SQLULEN k = 0; k < a.fetched && !stop; ++k) {
            if (a.status[k] == SQL_ROW_NOROW)
                continue;
            // Counts rows, not values: a row with two shortened columns adds one.
            if (a.status[k] == SQL_ROW_SUCCESS_WITH_INFO)
                ++o.truncations;
            if (a.status[k] == SQL_ROW_ERROR) {
                stop = true;
                break;
            }
            // Tested before the row is counted, so exactly max_rows are printed. With a limit of
            // 150 and blocks of 100 and then 200, the second block stops at its row index 50. The
            // test after the loop saves a further fetch when the limit falls on a block's end.
            if (!r.monitor_output && submit.max_rows > 0 && o.row_count >= submit.max_rows) {
                stop = true;
                break;
            }
            if (discard)
                continue;
            ++o.row_count;
            const unsigned char *row = a.rows.data() + k * a.row_size;
            if (o.row_count == 1)
                set_first_row_variables(r, result_to_column, row);
            if (print_row(r, row, last_shown))
                stop = true;
        }
        // Updated after every block, so NumRows holds the rows so far even if a later fetch fails.
        set_row_count(o.row_count);
        if (stop || (!r.monitor_output && submit.max_rows > 0 && o.row_count >= submit.max_rows))
            break;
        if (!grow_arrays(r, a))
            break;
    }
}

// The arrays are about to go: the driver must not keep their addresses.
void unbind_arrays(void)
{
    // Closing the cursor keeps a prepared statement, so the next repeat can execute it again. The
    // attributes go back to the ODBC defaults, one row per fetch and column-wise binding, for
    // whatever the handle runs next.
    SQLFreeStmt(submit.hstmt, SQL_CLOSE);
    SQLFreeStmt(submit.hstmt, SQL_UNBIND);
    SQLSetStmtAttr(submit.hstmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(submit.hstmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(submit.hstmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
    SQLSetStmtAttr(submit.hstmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0);
}

void print_row_count_line(const report &r, long long row_count)
{
    // Gives "No Rows.", "1 row", "2 rows" or, when the count equals the limit, "100 rows(max)".
    // Monitor output has no limit and so never gets the mark.
    char text[64];
    if (row_count == 0)
        snprintf(text, sizeof text, "No Rows.");
    else
        compat_snprintf(text, sizeof text, "%lld row%s%s", row_count, row_count > 1 ? "s" : "",
                        !r.monitor_output && submit.max_rows > 0 && row_count == submit.max_rows ? "(max)" : "");
    print_times_line(text);
}

}  // namespace

// Describes, binds, fetches and prints the current result set; false when
// fetching ended with an error (no further repeats).
bool fetch_results(int cls, int show_kind, bool more_repeats)
{
    set_row_count(0);
    report r;
    r.monitor_output = cls == CLASS_MONITOR;
    r.catalog = cls == CLASS_CATALOG;
    r.out = r.monitor_output ? submit.monitor : submit.rows;
    SQLSMALLINT count = 0;
    SQLNumResultCols(submit.hstmt, &count);
    set_variable_int("NumColumns", count);

    print_query_heading(r);
    std::vector<int> result_to_column;
    fetch_arrays a;
    a.row_size = describe_columns(r, show_kind, count, result_to_column);
    print_column_headings(r);

    // The size must be settled before binding, because the driver may insist on a smaller one and
    // bind_arrays sizes its vectors by it.
    start_arrays(a);
    bool ok = bind_arrays(r, a);
    fetch_outcome o;
    fetch_rows(r, result_to_column, a, !ok, o);
    if (o.truncations)
        print_monitor("Truncation occurred %ld times\n", o.truncations);
    bool failed = false;
    if (o.fetch_error) {
        char text[40];
        snprintf(text, sizeof text, "retcode = %d ", (int)o.rc);
        report_error(text);
        failed = true;
    }
    // Taken before cleaning up and before the row count line, so that it covers fetching and
    // printing only.
    submit.query_times[3] = elapsed_ms(nullptr);
    // Has to come before the statement is dropped, as it still uses the handle, and before a goes
    // out of scope, as the driver holds addresses inside it.
    unbind_arrays();
    // With repeats to come the handle stays for the next run. After a failure there are none, so
    // it goes at once.
    if (!more_repeats || failed)
        drop_statement();
    print_row_count_line(r, o.row_count);
    flush_streams();
    return !failed;
}

namespace {

// ---- Execution ---------------------------------------------------------------

void ensure_statement(void)
{
    if (!submit.hstmt)
        reset_statement();
}

// explain, picture or diagnose before the statement; true when that run is
// all that is wanted.
bool run_with_prefix(int mode, const char *prefix)
{
    // Mode 0 does nothing, mode 1 runs only the prefixed form, and other values run it and then
    // let the statement itself go ahead.
    if (!mode)
        return false;
    std::string text = submit.command;
    size_t start = text.find_first_not_of(" \t\r\n");
    std::string body = start == std::string::npos ? "" : text.substr(start);
    // A command that already starts with the prefix, in upper or lower case and after leading
    // blanks, is sent as it is, so the word is not doubled.
    if (strncasecmp(body.c_str(), prefix, strlen(prefix)) != 0)
        text = prefix + text;
    remember_command(text.c_str());
    for (long long &t : submit.query_times)
        t = 0;
    start_clock();
    ensure_statement();
    SQLRETURN rc = SQLExecDirect(submit.hstmt, (SQLCHAR *)text.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc))
        report_error(nullptr);
    else
        fetch_results(CLASS_MONITOR, 0, false);
    // Gives the statement proper a fresh handle with nothing left over from this run.
    reset_statement();
    return mode == 1;
}

// Gives -1 when the first word is no known keyword. That matches none of the verbs in
// execute_command, which then falls back to "Affected". It overwrites word_list.
int command_code(void)
{
    const char *text = submit.command;
    while (*text == '\t' || *text == ' ' || *text == '\n')
        ++text;
    parse_words(text, command_keywords, SEPARATORS_COMMAND, 2);
    return word_list[0].kind == WORD_KEYWORD ? word_list[0].keyword : -1;
}

// The patterns are filled from the right: p[2] names the finest object. For tables p[1] is the
// schema and p[2] the table; for columns p[0] is the schema, p[1] the table and p[2] the column.
// The result of the call is fetched like that of a query.
SQLRETURN run_catalog(int *cls)
{
    char *p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = submit.show_patterns[i];
    auto arg = [](char *text) { return (SQLCHAR *)text; };
    // A pattern that was not given goes as a null pointer with length 0, which to ODBC is no
    // restriction.
    auto len = [](char *text) { return (SQLSMALLINT)(text ? SQL_NTS : 0); };
    switch (submit.show_kind) {
    case SHOW_TABLES:
        return SQLTables(submit.hstmt, (SQLCHAR *)"", 0, arg(p[1]), len(p[1]), arg(p[2]), len(p[2]), nullptr, 0);
    case SHOW_COLUMNS:
        return SQLColumns(submit.hstmt, (SQLCHAR *)"", 0, arg(p[0]), len(p[0]), arg(p[1]), len(p[1]), arg(p[2]),
                          len(p[2]));
    case SHOW_STATISTICS:
        return SQLStatistics(submit.hstmt, (SQLCHAR *)"", 0, arg(p[1]), len(p[1]), arg(p[2]), len(p[2]),
                             SQL_INDEX_UNIQUE, SQL_QUICK);
    case SHOW_SCHEMAS:
        *cls = CLASS_QUERY;
        // ODBC lists the schemas when the schema is "%" and the catalog and table are empty
        // strings. The class becomes that of a query, so the report uses computed widths instead
        // of the fixed ones.
        return SQLTables(submit.hstmt, (SQLCHAR *)"", 0, (SQLCHAR *)"%", SQL_NTS, (SQLCHAR *)"", 0, nullptr, 0);
    default: {
        // Names go into literals: a quote inside one is doubled.
        auto literal = [](const char *text) {
            // Upper-cases the name and doubles quotes: o'x becomes O''X. A missing pattern gives
            // an empty string, which matches every name once the percent sign is added.
            std::string out;
            for (const char *c = text ? text : ""; *c; ++c) {
                out += (char)toupper((unsigned char)*c);
                if (*c == '\'')
                    out += '\'';
            }
            return out;
        };
        std::string schema = literal(p[1]), table = literal(p[2]);
        // The doubled percent signs come out as one, so "ab" is looked for as 'AB%', a match on
        // the beginning of the name. The first half of the union covers tables, the second views,
        // so both names are passed twice.
        char *sql = format_alloc(
            "select s.name,t.name,seq,cardinality,selectivity,c.name from sys.oxa_table t,sys.oxa_schema "
            "s,sys.oxa_column c,sys.oxa_base b where s.id=schema_id and t.id=c.table_id and t.id=b.table_id and "
            "s.name like '%s%%' and t.name like '%s%%' union all select s.name as Schema_Name,t.name as "
            "Table_Name,seq as Col,Cardinality,Selectivity,c.name as Column_Name from sys.oxa_table "
            "t,sys.oxa_schema s,sys.oxa_column c,sys.oxa_view b where s.id=schema_id and t.id=c.table_id and "
            "t.id=b.table_id and s.name like '%s%%' and t.name like '%s%%' order by 1,2,3 at now",
            schema.c_str(), table.c_str(), schema.c_str(), table.c_str());
        SQLRETURN rc = SQLExecDirect(submit.hstmt, (SQLCHAR *)sql, SQL_NTS);
        free(sql);
        return rc;
    }
    }
}

// Waits for a moment counted from statement_start, not for a span, so time already spent running
// is not added. With a target of 5 seconds and 3200 ms passed it sleeps 1 second, then about 800
// ms. A target in the past returns at once.
void wait_until(long long seconds_after_start)
{
    for (;;) {
        long long passed = elapsed_ms(&submit.statement_start);
        long long left = seconds_after_start * 1000 - passed;
        if (left <= 0)
            return;
        usleep((useconds_t)(left > 1000 ? 1000000 : left * 1000));
    }
}

void execute_command(int cls)
{
    reset_statement();
    // Cleared for each command because the error branch below reads SQLState and NRVerror back to
    // decide on retries and on the error rule. A value left from the command before would be taken
    // for this one's.
    set_variable("SQLState", "OK", VAR_NARROW, 0);
    set_variable("NRVerror", "OK", VAR_NARROW, 0);
    set_variable("SQLStateStr", "'OK'", VAR_NARROW, 0);
    set_variable("NRVerrorStr", "'OK'", VAR_NARROW, 0);
    submit.page_lines = 0;

    int code = command_code();
    // A text comparison, so it orders versions correctly only while both have the same two-digit
    // form.
    if (cls == CLASS_QUERY || (cls != CLASS_CATALOG && strcmp(submit.server_version, "04.03") > 0)) {
        // When picture mode is on too, an explain that was to run alone does not return yet, so
        // that the picture run still takes place.
        if (run_with_prefix(submit.explain_mode, "explain ") && !submit.picture_mode)
            return;
        if (run_with_prefix(submit.picture_mode, "picture "))
            return;
        if (run_with_prefix(submit.diagnose_mode, "diagnose "))
            return;
    }
    if (submit.repeat_count == 0)
        return;
    // The leading blanks bring the verbs to the same eight characters, so the result lines of
    // different statements align.
    const char *verb = code == CMD_INSERT ? "Inserted" : code == CMD_UPDATE ? " Updated"
                     : code == CMD_DELETE ? " Deleted" : "Affected";
    bool is_import = code == CMD_IMPORT;
    int runs = 0, lock_retries = 0;
    // Set once, before the first run. All waits for repeats and lock retries are measured from
    // here.
    get_clock(&submit.statement_start);
    submit.repeat_index = 0;
    for (;;) {
        // A copy for this run, because the class may be settled only after execution while the
        // next run has to start from cls again.
        int c = cls;
        for (long long &t : submit.query_times)
            t = 0;
        start_clock();
        ensure_statement();
        SQLRETURN rc;
        // Checks the statement without executing it. The one elapsed time is put in all four
        // slots, and repeats do not apply.
        if (submit.syntax_mode) {
            remember_command(submit.command);
            rc = SQLPrepare(submit.hstmt, (SQLCHAR *)submit.command, SQL_NTS);
            long long t = elapsed_ms(nullptr);
            for (long long &q : submit.query_times)
                q = t;
            if (SQL_SUCCEEDED(rc)) {
                print_times_line("Prepared OK");
            } else {
                char text[40];
                snprintf(text, sizeof text, "retcode = %d ", (int)rc);
                print_times_line(text);
                report_error("");
            }
            drop_statement();
            return;
        }
        if (submit.prepare_mode && c != CLASS_PLAIN && c != CLASS_MONITOR && c != CLASS_CATALOG) {
            if (runs == 0 && lock_retries == 0) {
                remember_command(submit.command);
                rc = SQLPrepare(submit.hstmt, (SQLCHAR *)submit.command, SQL_NTS);
                submit.query_times[0] = elapsed_ms(nullptr);
            } else {
                rc = SQL_SUCCESS;
            }
            // Restarted so that the execution time leaves out the preparation, which is kept in
            // query_times[0].
            start_clock();
            if (SQL_SUCCEEDED(rc))
                rc = SQLExecute(submit.hstmt);
        } else if (c == CLASS_CATALOG) {
            rc = run_catalog(&c);
        } else {
            remember_command(submit.command);
            rc = SQLExecDirect(submit.hstmt, (SQLCHAR *)submit.command, SQL_NTS);
        }
        // For this class the kind is known only after execution: with result columns it is fetched
        // as a query, without them it is reported as complete.
        if (c == CLASS_SQL && SQL_SUCCEEDED(rc)) {
            SQLSMALLINT columns = 0;
            if (!SQL_SUCCEEDED(SQLNumResultCols(submit.hstmt, &columns))) {
                log_printf(LOG_ERROR, "Warning: couldn't get result column count. Not fetching results.\n");
                c = CLASS_PLAIN;
            } else {
                c = columns > 0 ? CLASS_QUERY : CLASS_PLAIN;
            }
        }
        long long t = elapsed_ms(nullptr);
        // The later times start out equal to the execution time, so a statement without rows shows
        // no time for fetching. Fetching overwrites the last two.
        submit.query_times[1] = submit.query_times[2] = submit.query_times[3] = t;
        // While this is true fetch_results keeps the statement, so a prepared one can be executed
        // again without another SQLPrepare.
        bool more = submit.repeat_index + 1 < submit.repeat_count && c != CLASS_PLAIN && c != CLASS_MONITOR &&
                    c != CLASS_CATALOG;
        bool stop_repeats = false;
        if (rc == SQL_SUCCESS && c == CLASS_PLAIN) {
            print_times_line("Complete");
            // Only an import goes on to the repeat check below; other plain statements run once
            // whatever the repeat count is.
            if (!is_import)
                return;
        } else if (rc == SQL_SUCCESS && c == CLASS_DML) {
            SQLLEN n = -1;
            if (!SQL_SUCCEEDED(SQLRowCount(submit.hstmt, &n)))
                n = -1;
            char text[64];
            // The driver hands an ODBC 2 application success instead of "no
            // data" for a searched change that touched no row.
            if (n == 0)
                snprintf(text, sizeof text, "No Rows %s", verb);
            else if (n == -1)
                snprintf(text, sizeof text, "Row count unavailable");
            else
                compat_snprintf(text, sizeof text, "%4lld Row%s %s", (long long)n, n == 1 ? "" : "s", verb);
            print_times_line(text);
        } else if (rc == SQL_SUCCESS) {
            set_row_count(0);
            submit.query_times[2] = elapsed_ms(nullptr);
            if (!fetch_results(c, submit.show_kind, more))
                stop_repeats = true;
        } else if (rc == SQL_NO_DATA) {
            char text[64];
            snprintf(text, sizeof text, "No Rows %s", verb);
            print_times_line(text);
        } else {
            char text[40];
            snprintf(text, sizeof text, "retcode = %d ", (int)rc);
            print_times_line(text);
            report_error("");
            // Read after report_error, since the variables were set to OK at the start and now
            // tell what went wrong.
            std::string nrv = variable_text(find_variable(L"NRVerror"));
            std::string state = variable_text(find_variable(L"SQLState"));
            bool lock_timeout = strcasecmp(nrv.c_str(), "DA0003") == 0 || strcasecmp(nrv.c_str(), "DA0005") == 0;
            if (lock_timeout && submit.lock_repeat_count != 0) {
                // The count covers all tries: with 3, the first two time-outs are retried and the
                // third ends the run. The continue skips the counting of runs, so a retry does not
                // use up a repeat.
                if (++lock_retries < submit.lock_repeat_count) {
                    set_variable("SQLState", "OK", VAR_NARROW, 0);
                    set_variable("NRVerror", "OK", VAR_NARROW, 0);
                    drop_statement();
                    // The target moves out with each try because it is counted from the start: an
                    // interval of 10 gives retries no earlier than 10 and 20 seconds. The second
                    // term adds the time that earlier repeats were due.
                    wait_until((long long)lock_retries * submit.lock_repeat_interval +
                               (long long)runs * submit.repeat_interval);
                    continue;
                }
                submit.error_count = 3;
                // Marks the error level as set on purpose; run_stream adds to error_count only
                // while this is off.
                submit.explicit_exit = 1;
                fatal_error("Lock repeat count exhausted - error level set to 3.");
            }
            // The error rule runs only for a reported error, not when both variables still say OK
            // or either is empty. For a goto rule the input is moved to the label, and run_stream
            // reads its next command from there.
            if (!nrv.empty() && !state.empty() && !(strcasecmp(nrv.c_str(), "OK") == 0 && state == "OK")) {
                if (on_sqlerror() == RULE_GOTO && submit.input && submit.sqlerror_rule.label)
                    find_label(submit.input, submit.sqlerror_rule.label);
            }
            stop_repeats = true;
        }
        ++runs;
        ++submit.repeat_index;
        if (stop_repeats || submit.repeat_index >= submit.repeat_count || (c == CLASS_PLAIN && !is_import) ||
            c == CLASS_MONITOR || c == CLASS_CATALOG)
            break;
        lock_retries = 0;
        // Keeps repeats on a schedule: run n starts no earlier than n intervals after the first. A
        // run that takes longer than the interval is followed by the next at once.
        wait_until((long long)runs * submit.repeat_interval);
    }
    submit.repeat_index = 0;
    drop_statement();
}

}  // namespace

void reset_runner(void)
{
    saved_inputs.clear();
}

// Reads and runs commands until the outermost input ends. With a null input it runs the one
// command already in submit.command and returns, unless that command includes a file, which is
// then read to its end first.
void run_stream(FILE *input)
{
    set_row_count(0);
    submit.input = input;
    for (;;) {
        bool comment = false;
        int cls;
        if (submit.input) {
            if (submit.errors_since_command) {
                submit.errors_since_command = 0;
                // After an error the user takes over: the failed input goes on the stack and stdin
                // is read instead. When stdin ends, the failed input resumes after the command
                // that failed.
                if (submit.stop_if_error) {
                    if (submit.input != stdin) {
                        print_monitor("'Include'ing stdin\n");
                        if (saved_inputs.size() < max_include_depth) {
                            saved_inputs.push_back(submit.input);
                            submit.input = stdin;
                        } else {
                            print_monitor("Maximum include nest level.\n");
                        }
                    } else {
                        print_monitor("Already interactive, ignoring 'stopiferr'\n");
                    }
                }
            }
            if (is_connected() && submit.hstmt)
                reset_statement();
            if (!read_command(submit.input, &submit.command, &submit.command_size)) {
                // The end of an input is handled like an explicit end of an include. The jump
                // skips interpretation, as there is no command to interpret.
                cls = CLASS_INCLUDE_END;
                goto by_class;
            }
        }
        // Kept before comments are stripped and the command is interpreted; the echo of comments
        // and the query heading show this text.
        submit.typed = submit.command;
        // Only a command run without an input can be a function key. "$f3 abc" selects key 3 with
        // the arguments " abc".
        if (!submit.input && submit.command[0] == '$' && (submit.command[1] == 'f' || submit.command[1] == 'F') &&
            isdigit((unsigned char)submit.command[2])) {
            int k = submit.command[2] - '0';
            // Copied out first, because set_command overwrites the buffer they stand in.
            std::string arguments = submit.command + 3;
            std::string text = std::string(get_function_key(k)) + "\n";
            set_command(text.c_str());
            submit.key_number = k;
            free(submit.key_arguments);
            submit.key_arguments = strdup(arguments.c_str());
        }
        // Has to be decided before strip_comments, which would leave nothing to recognize.
        comment = is_comment_command(submit.command);
        if (!submit.print_comments)
            strip_comments(submit.command);
        cls = comment ? CLASS_DONE : interpret_command();
        if (!submit.quiet && is_echo_needed() && (!comment || submit.print_comments)) {
            const char *shown = comment ? submit.typed.c_str() : submit.command;
            size_t n = strlen(shown);
            if (n)
                print_monitor("%s%s", shown, shown[n - 1] != '\n' ? "\n" : "");
        }
    by_class:
        switch (cls) {
        case CLASS_DONE:
            break;
        case CLASS_INCLUDE_START:
            if (saved_inputs.size() < max_include_depth) {
                // The suspended input is pushed even when it is null. Popping it later makes the
                // loop end, as the single command is then finished.
                saved_inputs.push_back(submit.input);
                submit.input = submit.include_target;
            } else {
                print_monitor("Maximum include nest level.\n");
                // The include was refused, so the file opened for it is closed here. Otherwise
                // submit.input takes it over and CLASS_INCLUDE_END closes it.
                if (submit.include_target && submit.include_target != stdin)
                    fclose(submit.include_target);
            }
            submit.include_target = nullptr;
            break;
        case CLASS_INCLUDE_END:
            if (!saved_inputs.empty()) {
                if (submit.input && submit.input != stdin)
                    fclose(submit.input);
                else if (submit.input == stdin)
                    clearerr(stdin);
                submit.input = saved_inputs.back();
                saved_inputs.pop_back();
                break;
            }
            // The stack is empty, so this was the outermost input. It is left open for the caller.
            return;
        case CLASS_GOTO:
            // On success find_label has moved the input, and the loop simply reads on from there.
            if (!submit.input || find_label(submit.input, submit.goto_label) != 0) {
                if (!submit.explicit_exit)
                    ++submit.error_count;
                on_sqlerror();
                // The input counts as ended.
                if (!saved_inputs.empty()) {
                    if (submit.input && submit.input != stdin)
                        fclose(submit.input);
                    submit.input = saved_inputs.back();
                    saved_inputs.pop_back();
                    break;
                }
                return;
            }
            break;
        default:
            if (!is_connected()) {
                print_monitor("No Connection.\n");
                // Makes the check at the top of the loop apply to this failure too, as for an
                // error in a statement.
                ++submit.errors_since_command;
                // A statement that could not run at all is a failure of the run.
                if (!submit.explicit_exit && submit.sqlerror_rule.count)
                    ++submit.error_count;
                break;
            }
            execute_command(cls);
            flush_streams();
            break;
        }
        // The key belongs to one command. If that command started an include, submit.input is set
        // and the key stays until the include has ended.
        if (submit.key_number >= 0 && !submit.input)
            submit.key_number = -1;
        if (submit.command)
            submit.command[0] = 0;
        if (!submit.input)
            return;
    }
}
