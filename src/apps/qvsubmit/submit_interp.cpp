// The command interpreter: labels, conditions and substitution first, then
// either one of the submitter's own commands or the class of SQL statement
// the stream runner is to send.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <string>
#include <vector>

#include "apps/qvsubmit/submit.h"
#include "libs/clientutil/logsink.h"

// The driver's own connection attribute: character results keep their
// trailing blanks when it is 1.
#define NRV_NO_TRIM 1933

namespace {

// One entry of a split command, held by value so it outlives the shared word_list. A separator
// entry keeps its position in separators and has empty text; a word entry keeps its text, plus
// keyword when the table matched it. number holds a value just for WORD_NUMBER and is 0 otherwise.
struct token {
    int kind;
    int separator;
    int keyword;
    std::string text;
    long long number;
    size_t offset;  // of the word, or just past the separator
};

// Splits text with parse_words and copies the result out of the global word_list, which the next
// parse fills again. Callers may therefore split a second text while still using the first vector.
// max_entries stops the split early, for callers that need only the first few words of a long
// statement.
std::vector<token> tokens_of(const char *text, const char *const *table, const char *separators,
                             int max_entries = -1)
{
    int count = parse_words(text, table, separators, max_entries);
    std::vector<token> out;
    // Word texts point into the parser's own buffer, so the distance from its base is the word's
    // position in the text that was passed in. Callers rely on that when they add an offset to the
    // original string.
    const char *base = parse_base();
    for (int i = 0; i < count; ++i) {
        const word_entry &e = word_list[i];
        token t{e.kind, e.separator, e.keyword, e.text ? e.text : "", 0, 0};
        // number_or_offset has two uses: for a separator it is a position, for a number it is the
        // value. A number's position therefore has to come from its text pointer.
        if (e.kind == WORD_SEPARATOR)
            t.offset = (size_t)e.number_or_offset;
        else
            t.offset = (size_t)(e.text - base);
        if (e.kind == WORD_NUMBER)
            t.number = e.number_or_offset;
        out.push_back(t);
    }
    return out;
}

// The words alone, without their separators.
std::vector<token> words_of(const std::vector<token> &all)
{
    std::vector<token> out;
    for (const token &t : all)
        if (t.kind != WORD_SEPARATOR)
            out.push_back(t);
    return out;
}

// Prints the message with the command's name and the word or separator where reading stopped, then
// counts the error. A null token or the end-of-text token gives an empty place between the quotes.
void interpreter_error(const char *message, const char *pattern, const token *at, const char *separators)
{
    std::string name = keyword_name(pattern);
    std::string where;
    if (at && at->kind != WORD_SEPARATOR)
        where = at->text;
    else if (at && at->separator != WORD_END)
        where = std::string(1, separators[at->separator]);
    print_monitor("%s on command '%s' at or before '%s'\n", message, name.c_str(), where.c_str());
    ++submit.errors_since_command;
}

// Reports a syntax error at words[index] and returns CLASS_DONE, so a command can refuse and
// finish in a single return statement. An index at or past the end is allowed and means the text
// stopped too soon: with two words, index 2 reports an empty place.
int syntax_error(int code, const std::vector<token> &words, size_t index, const char *separators = " ")
{
    static const token end_token{WORD_SEPARATOR, WORD_END, -1, "", 0, 0};
    // separators must be the same string the words were split with, since a separator token stores
    // only an index into it.
    interpreter_error("Syntax Error", command_keywords[code], index < words.size() ? &words[index] : &end_token,
                      separators);
    return CLASS_DONE;
}

// ---- Labels and conditions ---------------------------------------------------

std::string operand_name(const std::string &word, bool *unclosed)
{
    // Reduces an operand to a bare variable name: $rows, {rows} and ${rows} all give rows, and a
    // plain word comes back unchanged. Text after the closing brace is dropped. A missing brace
    // sets *unclosed and leaves it for the caller to report; the flag is never cleared here, so
    // one flag can serve several operands.
    std::string name = word;
    if (!name.empty() && name[0] == '$')
        name.erase(0, 1);
    if (!name.empty() && name[0] == '{') {
        size_t close = name.find('}');
        if (close == std::string::npos) {
            *unclosed = true;
            return "";
        }
        // For {abc} the closing brace is at 4, so this takes 4 - 1 = 3 characters starting at 1.
        name = name.substr(1, close - 1);
    }
    return name;
}

std::wstring widen(const std::string &text)
{
    wchar_t *w = mb_to_wide(text.c_str());
    std::wstring out = w;
    // mb_to_wide hands over a malloc'd string, so it is copied into the wstring and then freed.
    free(w);
    return out;
}

// 1 true, 0 false, -1 refused (message printed).
int evaluate_condition(const std::vector<token> &t, size_t *rest)
{
    // The tokens are expected as the keyword, a separator, the left operand at 2 and the operator
    // from 3. Having at least eight entries makes the fixed indexes below valid, even with an
    // operator of two characters.
    if (t.size() < 8) {
        print_monitor("Incomplete if\n");
        return -1;
    }
    const char *seps = SEPARATORS_LABEL;
    std::string op;
    size_t i = 3;
    if (t[i].kind != WORD_SEPARATOR || t[i].separator == WORD_END) {
        print_monitor("Unknown comparison operator\n");
        return -1;
    }
    op += seps[t[i].separator];
    // An operator may be spread over two separator entries, so < followed by = is joined to <=.
    // Separator 0 and the end mark are not taken as a second character.
    if (t[i + 1].kind == WORD_SEPARATOR && t[i + 1].separator != WORD_END && t[i + 1].separator != 0) {
        ++i;
        op += seps[t[i].separator];
    }
    // i now stands on the last operator character, so the right operand is entry 4 after a
    // one-character operator and entry 5 after a two-character one.
    size_t right_index = i + 1;
    if (right_index >= t.size() || t[right_index].kind == WORD_SEPARATOR) {
        print_monitor("Incomplete if\n");
        return -1;
    }
    bool unclosed = false;
    std::string left = operand_name(t[2].text, &unclosed);
    std::string right = operand_name(t[right_index].text, &unclosed);
    if (unclosed) {
        print_monitor("Unclosed brace\n");
        return -1;
    }
    // The left side must name an existing variable; only the right side may be a literal.
    int lv = find_variable(widen(left).c_str());
    if (lv < 0) {
        print_monitor("Variable not found\n");
        return -1;
    }
    int rv = find_variable(widen(right).c_str());
    // A variable with the right operand's name wins over the literal reading. Without one, the
    // word is compared as typed, including any $ or braces.
    std::string right_text = rv >= 0 ? variable_text(rv) : t[right_index].text;
    int r = compare_values(variable_text(lv).c_str(), right_text.c_str());
    bool result;
    if (op == "<")
        result = r < 0;
    else if (op == "<=")
        result = r <= 0;
    else if (op == ">")
        result = r > 0;
    else if (op == ">=")
        result = r >= 0;
    else if (op == "=" || op == "==")
        result = r == 0;
    else if (op == "!=" || op == "<>")
        result = r != 0;
    else {
        print_monitor("Unknown comparison operator\n");
        return -1;
    }
    *rest = right_index + 1 < t.size() ? t[right_index + 1].offset : t[right_index].offset + t[right_index].text.size();
    // *rest is written only when a result is returned, so a caller must not use it after -1. It is
    // an offset into the text that was split, which lets the caller cut out the conditional
    // command without splitting it.
    return result ? 1 : 0;
}

// ---- Output streams ----------------------------------------------------------

bool is_standard(FILE *f)
{
    return f == stdout || f == stderr || f == nullptr;
}

// Empties one of the three output slots and closes its file once no other slot uses it. The slot
// is cleared before the comparison, otherwise it would match itself and the file would never be
// closed. Standard streams are left open.
void leave_stream(FILE **stream)
{
    FILE *old = *stream;
    *stream = nullptr;
    if (is_standard(old))
        return;
    if (old != submit.monitor && old != submit.rows && old != submit.times)
        fclose(old);
}

// ---- Commands ------------------------------------------------------------------

int do_connect(const char *text)
{
    // Accepts four shapes by word count: the bare command, a server, a keyword and a server, or
    // keyword 0 with the server and keyword 1 with the user, optionally followed by keyword 2 or 3
    // and the password.
    std::vector<token> w = words_of(tokens_of(text, connect_keywords, " "));
    // submit.server and submit.user are plain pointers into these strings, so the strings must
    // outlive the call. After a copy is assigned its pointer has to be set again, because the
    // assignment may move the buffer.
    static std::string server_copy, user_copy;
    if (w.size() == 1) {
        // The bare form reconnects to the server already set and is refused when there is none.
        if (!submit.server || !*submit.server)
            return syntax_error(CMD_CONNECT, w, 1);
    } else if (w.size() == 2) {
        if (w[1].kind == WORD_KEYWORD)
            return syntax_error(CMD_CONNECT, w, 2);
        server_copy = w[1].text;
        submit.server = server_copy.c_str();
    } else if (w.size() == 3 && w[1].kind == WORD_KEYWORD) {
        server_copy = w[2].text;
        submit.server = server_copy.c_str();
    } else {
        // In the long form every check comes before the first assignment, so a refused command
        // leaves server, user and password as they were.
        if (w[1].kind != WORD_KEYWORD || w[1].keyword != 0)
            return syntax_error(CMD_CONNECT, w, 1);
        if (w.size() < 5 || w[3].kind != WORD_KEYWORD || w[3].keyword != 1)
            return syntax_error(CMD_CONNECT, w, 3);
        if (w.size() != 5 && w.size() != 7)
            return syntax_error(CMD_CONNECT, w, 5);
        if (w.size() == 7) {
            if (w[5].kind != WORD_KEYWORD || (w[5].keyword != 2 && w[5].keyword != 3))
                return syntax_error(CMD_CONNECT, w, 5);
            // A password that is too long is refused rather than cut, since a cut one would be
            // sent as a different password.
            if (w[6].text.size() > SUBMIT_PASSWORD_MAX)
                return syntax_error(CMD_CONNECT, w, 6);
            snprintf(submit.password, sizeof submit.password, "%s", w[6].text.c_str());
        } else {
            // A new user without a password must not inherit the previous user's, so the old one
            // is emptied. The shorter forms do keep both user and password.
            submit.password[0] = 0;
        }
        server_copy = w[2].text;
        user_copy = w[4].text;
        submit.server = server_copy.c_str();
        submit.user = user_copy.c_str();
    }
    if (connect_server(0) < 0)
        on_sqlerror();
    return CLASS_DONE;
}

int set_mode(const std::vector<token> &w)
{
    if (w.size() < 3)
        return syntax_error(CMD_SET, w, 2);
    // The flag starts at 1, so a mode named without a value is switched on.
    int flag = 1;
    // Reads an optional value into flag: keyword 23 gives 1, 24 gives 0 and 26 gives 2. A missing
    // word is accepted and leaves the default; any other word is refused.
    auto read_flag = [&](size_t i) -> bool {
        if (i >= w.size())
            return true;
        if (w[i].kind == WORD_KEYWORD && w[i].keyword == 23)
            flag = 1;
        else if (w[i].kind == WORD_KEYWORD && w[i].keyword == 24)
            flag = 0;
        else if (w[i].kind == WORD_KEYWORD && w[i].keyword == 26)
            flag = 2;
        else
            return false;
        return true;
    };
    const token &m = w[2];
    if (m.kind != WORD_KEYWORD)
        return syntax_error(CMD_SET, w, 2);
    // These modes take no value, so they return before the flag is read. The numbers here and
    // below are positions in set_keywords, so the table and these cases have to change together.
    switch (m.keyword) {
    case 19: submit.time_mode = TIME_SECONDS; return CLASS_DONE;
    case 20: submit.time_mode = TIME_MINUTES; return CLASS_DONE;
    case 21: submit.time_mode = TIME_HOURS; return CLASS_DONE;
    case 51: submit.time_mode = TIME_HMSS; return CLASS_DONE;
    case 8: return CLASS_DONE;  // ascii
    default: break;
    }
    if (m.keyword == 6 || m.keyword == 7 || m.keyword == 30) {
        // Starting from SQL_ERROR sends the case without a connection handle down the same path as
        // a failed call, to the message below.
        SQLRETURN rc = SQL_ERROR;
        if (m.keyword == 30) {
            int value = 1;
            if (w.size() > 3) {
                if (w[3].kind == WORD_KEYWORD && w[3].keyword == 31)
                    value = 1;
                else if (w[3].kind == WORD_KEYWORD && w[3].keyword == 24)
                    value = 0;
                else
                    return syntax_error(CMD_SET, w, 3);
            }
            if (submit.hdbc)
                rc = SQLSetConnectAttr(submit.hdbc, SQL_ATTR_TRANSLATE_OPTION, (SQLPOINTER)(intptr_t)value, 0);
        } else if (submit.hdbc) {
            // Keyword 6 turns autocommit off, which starts manual transactions, and keyword 7
            // turns it on again.
            rc = SQLSetConnectAttr(submit.hdbc, SQL_ATTR_AUTOCOMMIT,
                                   (SQLPOINTER)(m.keyword == 6 ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON), 0);
        }
        if (SQL_SUCCEEDED(rc)) {
            // Once the connection attribute has changed, the old statement handle is not kept: its
            // state is reset first, then the handle is freed and cleared so that it cannot be
            // freed twice.
            if (submit.hstmt) {
                reset_statement();
                SQLFreeHandle(SQL_HANDLE_STMT, submit.hstmt);
                submit.hstmt = nullptr;
            }
            reset_statement();
        } else {
            report_error("No Connection.\n");
        }
        return CLASS_DONE;
    }
    // Four words are the most a flag mode can have: the command, the mode keyword, the mode and
    // its value.
    if (!read_flag(3) || w.size() > 4)
        return syntax_error(CMD_SET, w, 3);
    switch (m.keyword) {
    case 4: submit.prepare_mode = flag; break;
    case 18: submit.explain_mode = flag; break;
    case 27: submit.picture_mode = flag; break;
    case 52: submit.diagnose_mode = flag; break;
    case 38: submit.stop_if_error = flag; break;
    case 40: submit.syntax_mode = flag; break;
    default: return syntax_error(CMD_SET, w, 2);
    }
    return CLASS_DONE;
}

int set_output(const std::vector<token> &w)
{
    // Pending output is written before any stream changes hands, so text already printed lands in
    // the old destination and in order.
    for (FILE *f : {submit.monitor, submit.rows, submit.times})
        if (f)
            fflush(f);
    if (w.size() < 4)
        return syntax_error(CMD_SET, w, w.size());
    const token &s = w[2];
    if (s.kind == WORD_KEYWORD && s.keyword == 50) {  // qnum
        if (w[3].kind == WORD_KEYWORD && w[3].keyword == 23)
            submit.show_query_number = 1;
        else if (w[3].kind == WORD_KEYWORD && w[3].keyword == 24)
            submit.show_query_number = 0;
        else
            return syntax_error(CMD_SET, w, 3);
        return CLASS_DONE;
    }
    if (s.kind != WORD_KEYWORD || (s.keyword != 12 && s.keyword != 13 && s.keyword != 17 && s.keyword != 36 &&
                                   s.keyword != 35 && s.keyword != 37))
        return syntax_error(CMD_SET, w, 2);
    const token &t = w[3];
    FILE *target = nullptr;
    bool open_file = false;
    // Keywords 14 and 24 switch the stream off, 15 and 23 choose standard output and 16 standard
    // error. Other words are file names, and a number counts as one too.
    if (t.kind == WORD_KEYWORD && (t.keyword == 14 || t.keyword == 24))
        target = nullptr;
    else if (t.kind == WORD_KEYWORD && (t.keyword == 15 || t.keyword == 23))
        target = stdout;
    else if (t.kind == WORD_KEYWORD && t.keyword == 16)
        target = stderr;
    else if (t.kind == WORD_PLAIN || t.kind == WORD_NUMBER)
        open_file = true;
    else
        return syntax_error(CMD_SET, w, 3);
    if (open_file) {
        // The new file is opened before any old stream is given up, so a failed open leaves the
        // output where it was. Append mode keeps what the file already holds.
        target = fopen(t.text.c_str(), "a");
        if (!target) {
            interpreter_error("Can't append file", command_keywords[CMD_SET], &t, " ");
            on_oserror();
            return CLASS_DONE;
        }
    }
    switch (s.keyword) {
    case 12: leave_stream(&submit.times); submit.times = target; break;
    case 13: leave_stream(&submit.rows); submit.rows = target; break;
    case 17: leave_stream(&submit.monitor); submit.monitor = target; break;
    case 35: leave_stream(&submit.monitor); submit.monitor = target; submit.monplus = 1; break;
    default:
        // All three slots are released before the new target is stored. A file shared by all of
        // them stays open through the first two calls and is closed by the third.
        leave_stream(&submit.monitor);
        leave_stream(&submit.rows);
        leave_stream(&submit.times);
        submit.monitor = submit.rows = submit.times = target;
        if (s.keyword == 37)
            submit.monplus = 1;
        break;
    }
    return CLASS_DONE;
}

void print_time_stamp(void)
{
    time_t now = time(nullptr);
    char when[32];
    ctime_r(&now, when);
    // ctime_r writes 24 characters and then a newline; cutting at index 24 drops the newline so
    // that it does not break the line being printed.
    when[24] = 0;
    std::string shown = display_server(submit.server);
    print_monitor("Submit report on %s at %s\n", shown.c_str(), when);
    // Each distinct stream gets the stamp once. If rows and times share a file and the monitor is
    // elsewhere, the stamp goes to the monitor and to times, and rows is skipped.
    if (submit.times && submit.times != submit.monitor)
        compat_fprintf(submit.times, "Submit report on %s at %s\n", shown.c_str(), when);
    if (submit.rows && submit.rows != submit.monitor && submit.rows != submit.times)
        compat_fprintf(submit.rows, "Submit report on %s at %s\n", shown.c_str(), when);
}

int do_set(const char *text)
{
    // Reads the submitter's own settings. If the second word is not in set_keywords, the text is
    // no error here but goes back as CLASS_PLAIN; a known keyword with bad operands is refused.
    std::vector<token> w = words_of(tokens_of(text, set_keywords, " "));
    if (w.size() < 2 || w[1].kind != WORD_KEYWORD)
        return CLASS_PLAIN;
    // Both helpers check the index first, so they can be asked about words the user did not type.
    auto number = [&](size_t i) { return i < w.size() && w[i].kind == WORD_NUMBER; };
    auto is_kw = [&](size_t i, int code) { return i < w.size() && w[i].kind == WORD_KEYWORD && w[i].keyword == code; };
    switch (w[1].keyword) {
    case 0:
        if (!number(2)) return syntax_error(CMD_SET, w, 2);
        submit.max_char = (int)w[2].number;
        return CLASS_DONE;
    case 1:
        if (!number(2)) return syntax_error(CMD_SET, w, 2);
        submit.max_rows = w[2].number;
        return CLASS_DONE;
    case 2:
        if (w.size() < 3) {
            // Without an operand the column break goes back to a single blank.
            strcpy(submit.column_break, " ");
            return CLASS_DONE;
        }
        if (w[2].kind != WORD_PLAIN) return syntax_error(CMD_SET, w, 2);
        // At most nine bytes are kept; a longer text is cut without a message.
        snprintf(submit.column_break, sizeof submit.column_break, "%.9s", w[2].text.c_str());
        return CLASS_DONE;
    case 3:
        if (!number(2)) return syntax_error(CMD_SET, w, 2);
        submit.page_halt = (int)w[2].number;
        return CLASS_DONE;
    case 5:
        return set_mode(w);
    case 9:
        if (!number(2)) return syntax_error(CMD_SET, w, 2);
        submit.repeat_count = (int)w[2].number;
        // The interval is cleared first, so a repeat count given without one does not pick up the
        // interval of an earlier command.
        submit.repeat_interval = 0;
        if (is_kw(3, 29)) {
            if (!number(4)) return syntax_error(CMD_SET, w, 4);
            submit.repeat_interval = (int)w[4].number;
        }
        return CLASS_DONE;
    case 10:
        if (w.size() < 3 || w[2].kind != WORD_PLAIN) return syntax_error(CMD_SET, w, 2);
        // With echo on, the echo line is printed before query_name is overwritten, and the step
        // clock restarts for the query that follows.
        if (submit.echo) {
            print_echo_line();
            get_clock(&submit.echo_step_start);
        }
        snprintf(submit.query_name, sizeof submit.query_name, "%.12s", w[2].text.c_str());
        return CLASS_DONE;
    case 11:
        return set_output(w);
    case 22:
        // Keywords 23, 24 and 25 select a lasting header mode. No operand, or keyword 12, prints
        // the time stamp at once and leaves the mode alone.
        if (is_kw(2, 23)) submit.header_mode = HEADER_ON;
        else if (is_kw(2, 24)) submit.header_mode = HEADER_OFF;
        else if (is_kw(2, 25)) submit.header_mode = HEADER_COLUMNS;
        else if (w.size() < 3 || is_kw(2, 12)) print_time_stamp();
        else return syntax_error(CMD_SET, w, 2);
        return CLASS_DONE;
    case 28:
        if (w.size() < 3 || is_kw(2, 23)) submit.echo = 1;
        else if (is_kw(2, 24)) submit.echo = 0;
        // Both clocks start from the same reading, whether echo was just switched on, switched off
        // or left unchanged by another word.
        get_clock(&submit.echo_total_start);
        submit.echo_step_start = submit.echo_total_start;
        return CLASS_DONE;
    case 32: {
        // A missing or unlisted word selects the default format, so this command never reports a
        // syntax error for its operand.
        int format = FORMAT_DEFAULT;
        if (is_kw(2, 33)) format = FORMAT_WIDE;
        else if (is_kw(2, 34)) format = FORMAT_VERTICAL;
        else if (is_kw(2, 42)) format = FORMAT_HEX;
        else if (is_kw(2, 43)) format = FORMAT_ASCII96;
        else if (is_kw(2, 46)) format = FORMAT_NARROW;
        submit.format = format;
        // Some formats need a new connection. Hexadecimal reconnects only if there is a connection
        // already, and otherwise just records the format; ASCII96 calls connect_server in either
        // case.
        if ((format == FORMAT_HEX && is_connected()) || format == FORMAT_ASCII96) {
            if (connect_server(0) < 0)
                on_sqlerror();
        }
        return CLASS_DONE;
    }
    case 39:
        if (w.size() < 4) {
            print_monitor("Syntax error\n");
            ++submit.errors_since_command;
            return CLASS_DONE;
        }
        if (set_variable(w[2].text.c_str(), w[3].text.c_str(), VAR_NARROW, 0) < 0)
            print_monitor("No more variable space.\n");
        return CLASS_DONE;
    case 41:
        // The defaults of 10 tries and interval 0 are stored first and then replaced by whatever
        // is given, so the bare command restores both.
        submit.lock_repeat_count = 10;
        submit.lock_repeat_interval = 0;
        if (number(2)) {
            submit.lock_repeat_count = (int)w[2].number;
            if (is_kw(3, 29)) {
                if (!number(4)) return syntax_error(CMD_SET, w, 4);
                submit.lock_repeat_interval = (int)w[4].number;
            }
        }
        return CLASS_DONE;
    case 44:
        if (w.size() < 3) return syntax_error(CMD_SET, w, 2);
        // submit.editor is an owned heap string, so the old one is freed before the copy is
        // stored.
        free(submit.editor);
        submit.editor = strdup(w[2].text.c_str());
        return CLASS_DONE;
    case 45:
    case 47:
        if (!number(2)) {
            print_monitor("Syntax error\n");
            ++submit.errors_since_command;
            return CLASS_DONE;
        }
        if (w[1].keyword == 45)
            submit.print_comments = w[2].number != 0;
        else
            submit.blank_line_term = w[2].number != 0;
        return CLASS_DONE;
    case 48:
    case 49: {
        int value;
        if (is_kw(2, 23)) value = 1;
        else if (is_kw(2, 24)) value = 0;
        else if (number(2)) value = w[2].number != 0;
        else {
            print_monitor("Syntax error\n");
            ++submit.errors_since_command;
            return CLASS_DONE;
        }
        // Keyword 49 is the opposite of 48: an operand of 1 becomes 0 here, so both can set the
        // same driver attribute.
        if (w[1].keyword == 49)
            value = !value;
        if (submit.hdbc)
            SQLSetConnectAttr(submit.hdbc, NRV_NO_TRIM, (SQLPOINTER)(intptr_t)value, 0);
        return CLASS_DONE;
    }
    default:
        return syntax_error(CMD_SET, w, 1);
    }
}

// Either prints variables or the last error at once, or fills show_kind and show_patterns and
// returns CLASS_CATALOG for the caller to carry out.
int do_show(const char *text)
{
    std::vector<token> t = tokens_of(text, show_keywords, SEPARATORS_SHOW);
    if (t.size() < 4)
        return syntax_error(CMD_SHOW, t, t.size() - 1, SEPARATORS_SHOW);
    size_t i = 1;
    while (i < t.size() && t[i].kind == WORD_SEPARATOR && t[i].separator == 0)
        ++i;
    // If the first word is no keyword, the kind stays at columns and that word is not consumed: it
    // becomes the first pattern below.
    int kind = SHOW_COLUMNS;
    const token &k = t[i];
    if (k.kind == WORD_KEYWORD) {
        switch (k.keyword) {
        case 5: {
            std::vector<token> w = words_of(t);
            int only = -1;
            if (w.size() > 2)
                only = find_variable(widen(w[2].text).c_str());
            for (int v = 0; v < variable_count(); ++v) {
                const variable *var = variable_at(v);
                // Variables whose names start with a digit are left out of the listing, even when
                // one is asked for by name.
                if ((only >= 0 && v != only) || iswdigit((wint_t)var->name[0]))
                    continue;
                if (var->kind == VAR_INTEGER)
                    print_monitor("%20ls = %-d\n", var->name.c_str(), var->integer);
                else if (var->kind == VAR_NARROW)
                    print_monitor("%20ls = %-s\n", var->name.c_str(), var->narrow.c_str());
                else
                    print_monitor("%20ls = %-ls\n", var->name.c_str(), var->wide.c_str());
            }
            return CLASS_DONE;
        }
        case 7:
            show_last_error();
            return CLASS_DONE;
        case 0: kind = SHOW_TABLES; break;
        case 1: kind = SHOW_COLUMNS; break;
        case 2: case 4: kind = SHOW_STATISTICS; break;
        case 3: kind = SHOW_TSTATS; break;
        case 6: kind = SHOW_SCHEMAS; break;
        default: return syntax_error(CMD_SHOW, t, i, SEPARATORS_SHOW);
        }
        ++i;
    } else if (k.kind != WORD_PLAIN) {
        return syntax_error(CMD_SHOW, t, i, SEPARATORS_SHOW);
    }
    std::vector<std::string> patterns;
    for (; i < t.size() && patterns.size() < 3; ++i) {
        if (t[i].kind == WORD_SEPARATOR) {
            // Separator 2 stands for a pattern that matches everything. The other separators only
            // divide the patterns, of which three are taken at most.
            if (t[i].separator == 2)
                patterns.push_back("%");
            continue;
        }
        if (t[i].kind != WORD_PLAIN)
            return syntax_error(CMD_SHOW, t, i, SEPARATORS_SHOW);
        std::string p = t[i].text;
        // A quoted name loses its quotes and keeps its case, while an unquoted one is folded to
        // upper case: "Abc" stays Abc and abc becomes ABC.
        if (p[0] == '"') {
            if (p.size() < 2 || p.back() != '"')
                return syntax_error(CMD_SHOW, t, i, SEPARATORS_SHOW);
            p = p.substr(1, p.size() - 2);
        } else {
            for (char &c : p)
                c = (char)toupper((unsigned char)c);
        }
        patterns.push_back(p);
    }
    // The patterns are owned heap strings. They are released only after all the syntax checks, so
    // a refused command leaves the previous set intact.
    for (char *&p : submit.show_patterns) {
        free(p);
        p = nullptr;
    }
    std::string parts[3] = {"%", "%", "%"};
    if (kind == SHOW_COLUMNS) {
        // For columns, a single pattern goes to the middle part and two or more fill the parts
        // from the left: t gives %, T, % and s.t gives S, T, %.
        if (patterns.size() == 1)
            parts[1] = patterns[0];
        else
            for (size_t n = 0; n < patterns.size(); ++n)
                parts[n] = patterns[n];
    } else if (!patterns.empty()) {
        // The other kinds fill from the right: the last pattern goes to part 2 and the one before
        // it to part 1, so s.t gives %, S, T. Part 0 stays at the wildcard.
        parts[2] = patterns.back();
        if (patterns.size() >= 2)
            parts[1] = patterns[patterns.size() - 2];
    }
    for (int n = 0; n < 3; ++n) {
        // For the two statistics kinds a part equal to % is stored as a null pointer, so code
        // reading show_patterns must expect nulls there.
        bool absent = parts[n] == "%" && (kind == SHOW_STATISTICS || kind == SHOW_TSTATS);
        submit.show_patterns[n] = absent ? nullptr : strdup(parts[n].c_str());
    }
    submit.show_kind = kind;
    return CLASS_CATALOG;
}

int do_whenever(const char *text)
{
    std::vector<token> all = tokens_of(text, no_keywords, " ");
    std::vector<token> w = words_of(all);
    // The shortest valid command has three words with separators between them, which makes five
    // entries.
    if (all.size() < 5 || w.size() < 3 || w[1].kind != WORD_PLAIN)
        return syntax_error(CMD_WHENEVER, w, 1);
    whenever_rule *rule;
    if (strcasecmp(w[1].text.c_str(), "sqlerror") == 0)
        rule = &submit.sqlerror_rule;
    else if (strcasecmp(w[1].text.c_str(), "oserror") == 0)
        rule = &submit.oserror_rule;
    else {
        log_printf(LOG_ERROR, "Unknown WHENEVER case: %s\n", w[1].text.c_str());
        return syntax_error(CMD_WHENEVER, w, 1);
    }
    auto is = [&](size_t i, const char *word) { return i < w.size() && strcasecmp(w[i].text.c_str(), word) == 0; };
    // The new rule is built in a copy and stored only at the end, so a syntax error leaves the old
    // rule working. The copy's label is cleared at once, because that string still belongs to the
    // old rule and must not be freed through the copy.
    whenever_rule next = *rule;
    next.label = nullptr;
    // i is the next unread word. It starts after the action, and each optional part that is
    // recognised moves it on.
    size_t i = 3;
    bool transaction_given_default_none = true;
    if (is(2, "exit")) {
        next.action = RULE_EXIT;
        next.exit_code = 0;
        if (is(3, "success")) {
            ++i;
        } else if (is(3, "failure")) {
            next.exit_code = 1;
            ++i;
        } else if (i < w.size() && w[i].kind == WORD_NUMBER) {
            next.exit_code = (int)w[i].number;
            ++i;
        } else if (i >= w.size()) {
            // A bare exit keeps the transaction setting the rule already had. Any longer form
            // without a transaction word sets it to none: "exit 3" gives exit code 3 and no
            // transaction, while "exit failure commit" gives code 1 and a commit.
            transaction_given_default_none = false;  // a bare exit keeps the behaviour
        }
    } else if (is(2, "continue") || is(2, "goto")) {
        if (is(2, "goto")) {
            if (w.size() < 4)
                return syntax_error(CMD_WHENEVER, w, 3);
            next.action = RULE_GOTO;
            next.label = strdup(w[3].text.c_str());
            ++i;
        } else {
            next.action = RULE_CONTINUE;
        }
        // For continue and goto the count is 1 unless the word success sets it to 0; failure just
        // names the default.
        next.count = 1;
        if (is(i, "success")) {
            next.count = 0;
            ++i;
        } else if (is(i, "failure")) {
            ++i;
        }
    } else {
        return syntax_error(CMD_WHENEVER, w, 2);
    }
    if (is(i, "commit"))
        next.transaction = TRANSACTION_COMMIT, ++i;
    else if (is(i, "rollback"))
        next.transaction = TRANSACTION_ROLLBACK, ++i;
    else if (is(i, "none"))
        next.transaction = TRANSACTION_NONE, ++i;
    else if (i < w.size()) {
        // The label duplicated for goto belongs to the copy until the rule is stored, so each
        // refusal from here on has to free it.
        free(next.label);
        return syntax_error(CMD_WHENEVER, w, i);
    } else if (transaction_given_default_none)
        next.transaction = TRANSACTION_NONE;
    // Nothing may follow the transaction word.
    if (i < w.size()) {
        free(next.label);
        return syntax_error(CMD_WHENEVER, w, i);
    }
    // The old label is freed just before the copy replaces the rule, which then owns the new
    // label.
    free(rule->label);
    *rule = next;
    return CLASS_DONE;
}

// Handles both "name=value" and the setvar form. Without setvar the caller has already found the =
// directly behind the name, so eq cannot be null in that case.
int do_assignment(const char *text, bool setvar)
{
    const char *eq = strchr(text, '=');
    const char *name_start = text;
    if (setvar) {
        if (!eq) {
            std::vector<token> w = words_of(tokens_of(text, no_keywords, " "));
            return syntax_error(CMD_SETVAR, w, w.size());
        }
        while (*name_start == ' ' || *name_start == '\t')
            ++name_start;
        // Steps over the six letters of setvar itself.
        name_start += 6;
        // The name's first letter must come before the first "=": "setvar
        // =x", "setvar 1=2" and "=setvar x=1" name nothing.
        if (name_start > eq)
            name_start = eq;
        // Characters that cannot begin a name are skipped, so "setvar $x=5" sets x.
        while (name_start < eq && !isalpha((unsigned char)*name_start) && *name_start != '_')
            ++name_start;
    }
    std::string name(name_start, eq);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    if (name.empty() || !(isalpha((unsigned char)name[0]) || name[0] == '_')) {
        std::vector<token> w = words_of(tokens_of(text, no_keywords, " "));
        return syntax_error(CMD_SETVAR, w, setvar ? 1 : 0);
    }
    std::string value;
    // Everything after the = belongs to the value, blanks included, so "x= 5" stores a leading
    // blank. Quotes are removed wherever they stand and protect nothing but the other kind of
    // quote; a doubled quote inside a quoted part becomes one, so 'it''s' gives it's.
    for (const char *p = eq + 1; *p; ++p) {
        if (*p == '\'' || *p == '"') {
            char quote = *p++;
            for (; *p; ++p) {
                if (*p == quote && p[1] == quote) {
                    value += quote;
                    ++p;
                } else if (*p == quote) {
                    break;
                } else {
                    value += *p;
                }
            }
            // An unclosed quote ends at the terminator. Leaving here keeps the outer loop from
            // stepping past it.
            if (!*p)
                break;
            continue;
        }
        value += *p;
    }
    // Only line ends are cut from the value; trailing blanks stay.
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    if (set_variable(name.c_str(), value.c_str(), VAR_NARROW, 0) < 0) {
        std::vector<token> w = words_of(tokens_of(text, no_keywords, " "));
        return syntax_error(CMD_SETVAR, w, 0);
    }
    return CLASS_DONE;
}

int do_include(const char *text)
{
    // Opens the input and leaves it in submit.include_target, where the caller takes it over on
    // CLASS_INCLUDE_START. Splitting with command_keywords is what lets the word for standard
    // input be recognised.
    std::vector<token> w = words_of(tokens_of(text, command_keywords, " "));
    if (w.size() >= 2 && w[1].kind == WORD_KEYWORD && w[1].keyword == CMD_STDIN) {
        submit.include_target = stdin;
        return CLASS_INCLUDE_START;
    }
    // The name is taken from the original text, from the second word to the end, so a file name
    // may contain blanks. Only blanks and line ends at its end are removed.
    std::string name = w.size() >= 2 ? std::string(text + w[1].offset) : "";
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    if (name.empty()) {
        static const token end_token{WORD_SEPARATOR, WORD_END, -1, "", 0, 0};
        interpreter_error("Missing filename", command_keywords[CMD_INCLUDE], &end_token, " ");
        return CLASS_DONE;
    }
    FILE *f = fopen(name.c_str(), "r");
    // A directory opens but cannot be read: it is no file to include either.
    struct stat st;
    if (f && (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
        fclose(f);
        f = nullptr;
    }
    if (!f) {
        token at{WORD_PLAIN, 0, -1, name, 0, 0};
        interpreter_error("No such file", command_keywords[CMD_INCLUDE], &at, " ");
        on_oserror();
        return CLASS_DONE;
    }
    submit.include_target = f;
    return CLASS_INCLUDE_START;
}

// Runs the editor on a history command; false when nothing is to be run.
bool do_edit(const std::vector<token> &w)
{
    // Without an argument the relative number 0 is passed to the history.
    long n = 0;
    if (w.size() > 1) {
        if (w[1].kind == WORD_KEYWORD) {
            syntax_error(CMD_EDIT, w, 1);
            return false;
        }
        char *end = nullptr;
        n = strtol(w[1].text.c_str(), &end, 10);
        // Characters left over after the number mean the argument was not a plain number, such as
        // 3x.
        if (!end || *end) {
            log_printf(LOG_ERROR, "Invalid argument %s: if present, must be a number.\n", w[1].text.c_str());
            return false;
        }
    }
    const char *entry = history_entry_relative((int)n);
    if (!entry) {
        log_printf(LOG_ERROR, "No record.\n");
        return false;
    }
    // The editor setting comes before the EDITOR variable, and an empty setting counts as none.
    const char *editor = submit.editor && *submit.editor ? submit.editor : getenv("EDITOR");
    if (!editor || !*editor) {
        log_printf(LOG_ERROR, "You must set the EDITOR environment variable or use \"set editor <editor name>\".\n");
        return false;
    }
    // A private file made by mkstemp, and the editor started without a shell:
    // neither the file name nor the editor setting can run other commands.
    const char *dir = getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/submitedit.XXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable, terminated buffer
    // instead of a string constant.
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
        log_printf(LOG_ERROR, "Couldn't open tmpfile %s for writing\n", name.data());
        on_oserror();
        return false;
    }
    size_t length = strlen(entry);
    // A short write counts as failure too, otherwise the editor would show a command cut in the
    // middle.
    bool written = write(fd, entry, length) == (ssize_t)length;
    close(fd);
    if (!written) {
        log_printf(LOG_ERROR, "Couldn't open tmpfile %s for writing\n", name.data());
        unlink(name.data());
        on_oserror();
        return false;
    }
    std::vector<std::string> argv_words;
    // The setting is split at blanks so that it may carry options: "vi -n" becomes the program vi
    // and the argument -n, with the file name added last.
    for (const char *p = editor; *p;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char *start = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        if (p > start)
            argv_words.emplace_back(start, p);
    }
    argv_words.push_back(name.data());
    // Pending output is flushed before the editor takes over the terminal.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> args;
        for (std::string &a : argv_words)
            args.push_back(a.data());
        // execvp needs a null pointer at the end of the argument array.
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // This is reached only if the editor could not be started. _exit skips the stdio clean-up,
        // so the child does not write out buffers copied from the parent.
        _exit(127);
    }
    int status = -1;
    if (pid > 0)
        waitpid(pid, &status, 0);
    // A failed fork, an editor ended by a signal and one that could not be started all come out as
    // 127, so the single test below covers them.
    int code = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 127;
    if (code != 0) {
        log_printf(LOG_ERROR, "Shell command failed with status %d\n", code);
        unlink(name.data());
        on_oserror();
        return false;
    }
    // The file is opened again by name, since an editor may save by replacing the file instead of
    // writing into it.
    FILE *f = fopen(name.data(), "r");
    if (!f) {
        log_printf(LOG_ERROR, "Couldn't open temp file %s for reading\n", name.data());
        unlink(name.data());
        on_oserror();
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, got);
    log_printf(LOG_NOTE, "%s\n", text.c_str());
    // Trailing semicolons, blanks and line ends are stripped, so the command text ends at its last
    // real character.
    while (!text.empty() && strchr(";\r\n \t", text.back()))
        text.pop_back();
    if (fclose(f) != 0) {
        log_printf(LOG_ERROR, "fclose(): %s\n", strerror(errno));
        on_oserror();
    }
    // A failed close or delete is reported, but the edited command has been read by then and is
    // still run.
    if (unlink(name.data()) != 0) {
        log_printf(LOG_ERROR, "Couldn't delete temp file %s: %s\n", name.data(), strerror(errno));
        on_oserror();
    }
    set_command(text.c_str());
    submit.typed = text;
    return true;
}

}  // namespace

// Turns submit.command into a class for the stream runner, running the submitter's own commands on
// the way. The order matters: labels and conditions are removed first, then variables are
// substituted, and only then is the first word looked up, so a variable can supply the command
// itself.
int interpret_command(void)
{
restart:
    // Labels and conditions.
    for (;;) {
        // A label and a condition are the first few words: the rest of a
        // command (an SQL statement of any size) is not split for them.
        std::vector<token> t = tokens_of(submit.command, if_keywords, SEPARATORS_LABEL, 16);
        // A first word followed by separator 1 is a label. It is cut off and the loop runs again,
        // so several labels in a row, or a condition behind a label, are handled one per pass.
        if (t.size() >= 2 && t[0].kind != WORD_SEPARATOR && t[1].kind == WORD_SEPARATOR && t[1].separator == 1) {
            // The rest is copied before set_command is called, because it points into the command
            // text that call is about to change.
            std::string rest = submit.command + t[1].offset;
            set_command(rest.c_str());
            continue;
        }
        if (!t.empty() && t[0].kind == WORD_KEYWORD && t[0].keyword == 0) {
            size_t rest = 0;
            int result = evaluate_condition(t, &rest);
            // A false condition and a refused one end alike: the rest of the command is not run.
            if (result <= 0)
                return CLASS_DONE;
            std::string text = submit.command + rest;
            set_command(text.c_str());
            continue;
        }
        break;
    }
    // Positional variables from an earlier command go first, then this command's key arguments are
    // applied, so substitution cannot see leftovers.
    remove_positional_variables();
    if (submit.key_number >= 0)
        apply_key_arguments(submit.key_number, submit.key_arguments);
    substitute_variables();
    // Asking for three entries is enough to tell whether there is anything to run, without
    // splitting a long statement.
    if (parse_words(submit.command, command_keywords, SEPARATORS_FIRST_LOOK, 3) <= 2)
        return CLASS_DONE;
    const char *text = submit.command;
    while (*text == '\t')
        ++text;
    {
        // An assignment needs the = directly behind the name: x=1 is taken here, while "x =1" goes
        // on to the keyword lookup. A name starting with a digit also gets through and is refused
        // by do_assignment.
        const char *p = text;
        while (isalnum((unsigned char)*p) || *p == '_')
            ++p;
        if (p > text && *p == '=')
            return do_assignment(text, false);
    }
    // The class follows from the first two words; commands that need more
    // split their own text again.
    std::vector<token> all = tokens_of(text, command_keywords, SEPARATORS_COMMAND, 8);
    std::vector<token> w = words_of(all);
    int code = !w.empty() && w[0].kind == WORD_KEYWORD ? w[0].keyword : -1;
    switch (code) {
    case CMD_QUIT:
        if (w.size() > 1 && w[1].kind == WORD_NUMBER) {
            long long n = w[1].number;
            // An exit status has eight bits, so larger numbers are held at 255: 300 gives 255 and
            // not the 44 that would be left after wrapping.
            submit.error_count = n > 255 ? 255 : (int)n;
            submit.explicit_exit = 1;
        }
        // Control must not come back from end_session, because the next case would then run as a
        // connect.
        end_session(nullptr, 1);
    case CMD_CONNECT:
        return do_connect(text);
    case CMD_SET:
        return do_set(text);
    case CMD_HELP:
    case CMD_QUESTION: {
        std::vector<token> h = words_of(tokens_of(text, help_keywords, " "));
        // No topic, or an unknown one, shows help entry 0.
        print_help(h.size() > 1 && h[1].kind == WORD_KEYWORD ? h[1].keyword : 0);
        return CLASS_DONE;
    }
    case CMD_DISCONNECT:
        disconnect_server();
        return CLASS_DONE;
    case CMD_INCLUDE:
        return do_include(text);
    case CMD_STDIN:
        submit.include_target = stdin;
        return CLASS_INCLUDE_START;
    case CMD_ENDINCLUDE:
        return CLASS_INCLUDE_END;
    case CMD_SHOW:
    case CMD_DESCRIBE:
        return do_show(text);
    case CMD_GOTO: {
        std::vector<token> g = words_of(tokens_of(text, no_keywords, SEPARATORS_LABEL));
        if (g.size() < 2 || g[1].kind != WORD_PLAIN)
            return syntax_error(CMD_GOTO, g, 1, SEPARATORS_LABEL);
        // goto_label is an owned string and replaces the one from an earlier goto. Nothing is
        // searched here; the class tells the caller to do that.
        free(submit.goto_label);
        submit.goto_label = strdup(g[1].text.c_str());
        return CLASS_GOTO;
    }
    case CMD_INSERT:
    case CMD_UPDATE:
        // With the statistics keyword as second word this is not a data change, so it is classed
        // as plain.
        if (w.size() > 1 && w[1].kind == WORD_KEYWORD && w[1].keyword == CMD_STATISTICS)
            return CLASS_PLAIN;
        return CLASS_DML;
    case CMD_DELETE:
    case CMD_STATISTICS:
        return CLASS_DML;
    case CMD_EXPORT:
        // The second word decides: followed directly by the from keyword the export is classed as
        // a query, otherwise as general SQL.
        return w.size() > 1 && w[1].kind == WORD_KEYWORD && w[1].keyword == CMD_FROM ? CLASS_QUERY : CLASS_SQL;
    case CMD_EXPLAIN:
    case CMD_PICTURE:
    case CMD_DIAGNOSE:
        return CLASS_MONITOR;
    case CMD_EDIT:
        if (!do_edit(w))
            return CLASS_DONE;
        // The edited text is a new command, so it passes through labels, conditions and
        // substitution from the start.
        goto restart;
    case CMD_WHENEVER:
        return do_whenever(text);
    case CMD_SETVAR:
        return do_assignment(text, true);
    default:
        // A first word that is no command keyword, or one without a case above, leaves the
        // statement to be sent as general SQL.
        return CLASS_SQL;
    }
}

// Reads commands from input until one carries the label, compared without regard to case. Returns
// 0 when found, -1 at the end of the input and -2 when the input is a terminal, which is then not
// read at all.
int find_label(FILE *input, const char *label)
{
    if (input == stdin && isatty(STDIN_FILENO)) {
        print_monitor("\"goto\" not allowed when reading from a terminal.\n");
        return -2;
    }
    // A file is searched from its beginning, so a goto can jump backwards. Standard input is not
    // rewound and can only be searched forwards.
    if (input != stdin)
        rewind(input);
    // read_command keeps its buffer and size here between calls, so the buffer is freed once on
    // each way out of the loop.
    char *buffer = nullptr;
    int size = 0;
    while (read_command(input, &buffer, &size)) {
        std::string text = buffer;
        for (;;) {
            std::vector<token> t = tokens_of(text.c_str(), no_keywords, SEPARATORS_LABEL, 3);
            if (t.size() < 2 || t[0].kind == WORD_SEPARATOR || t[1].kind != WORD_SEPARATOR || t[1].separator != 1)
                break;
            if (strcasecmp(t[0].text.c_str(), label) == 0) {
                free(buffer);
                return 0;
            }
            // Cuts off a label that did not match and looks for another behind it, since one
            // command may carry several.
            text = text.substr(t[1].offset);
        }
    }
    free(buffer);
    print_monitor("End-of-File found searching for label: %s\n", label);
    if (input == stdin)
        print_monitor("Note: only forward gotos are allowed when reading from standard input.\n");
    return -1;
}

// Releases all three slots. A file shared between them is closed exactly once, by the last slot
// that still holds it.
void close_output_files(void)
{
    leave_stream(&submit.monitor);
    leave_stream(&submit.rows);
    leave_stream(&submit.times);
}
