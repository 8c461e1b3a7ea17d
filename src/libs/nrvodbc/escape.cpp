/*
 * Translates an application's SQL text into the text for the server and determines the class of
 * the statement. translate_native_sql drives the work: it skips leading comments, reads an
 * optional DEBUG prefix, classifies the first words, writes a prologue and lets a Translator copy
 * the remainder in one pass, rewriting escape clauses and parameter markers. Queries are then
 * scanned once more, in their translated form, for FOR UPDATE or FOR READ ONLY. The helpers share
 * one convention: a text is a pointer with a length, positions are indexes into it, and NPOS means
 * not found.
 */
#include "libs/nrvodbc/escape.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/stmt.h"

namespace {

// The largest size_t, which cannot be an index into a text. parse_escape also returns it for "no
// clause here".
constexpr size_t NPOS = static_cast<size_t>(-1);

// ASCII is decided without the locale. Higher bytes go to isalnum as unsigned values, since a
// negative argument would be undefined.
bool is_ident(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
    return isalnum(u); // letters of a single-byte locale
}
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Wider than is_space: it takes in all control bytes up to the blank. The cast keeps bytes of 0x80
// and above from comparing as negative.
bool is_blank_or_control(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Compares a prefix, so "SELECTED" matches "SELECT"; word_at adds the test for the word's end. The
// length is tested first, which keeps the comparison inside the text.
bool starts_ci(const char *p, size_t left, const char *word)
{
    size_t n = strlen(word);
    return left >= n && strncasecmp(p, word, n) == 0;
}

// The word stands at p and is not the start of a longer word.
bool word_at(const char *p, size_t left, const char *word)
{
    // Keywords are letters: most texts differ at once in the first one.
    if (left == 0 || (static_cast<unsigned char>(p[0]) | 0x20) != (static_cast<unsigned char>(word[0]) | 0x20))
        return false;
    size_t n = strlen(word);
    // "SELECT(1)" matches, while "SELECTED" and "SELECT_1" do not. left == n is tested before
    // p[n], which would lie past the end.
    return starts_ci(p, left, word) && (left == n || !is_ident(p[n]));
}

size_t find_char(const char *t, size_t n, size_t from, char c)
{
    for (size_t i = from; i < n; ++i)
        if (t[i] == c)
            return i;
    return NPOS;
}

size_t find_block_end(const char *t, size_t n, size_t from)
{
    for (size_t i = from; i + 1 < n; ++i)
        if (t[i] == '*' && t[i + 1] == '/')
            return i;
    return NPOS;
}

// White space and comments; false for a block comment that is not closed.
bool skip_space_and_comments(const char *t, size_t n, size_t *pos, bool open_comment_runs_to_end)
{
    // Works on a local index, so *pos keeps its value when the result is false. The loop repeats
    // because blanks and comments may alternate.
    size_t i = *pos;
    for (;;) {
        while (i < n && is_space(t[i]))
            ++i;
        if (i + 1 < n && t[i] == '-' && t[i + 1] == '-') {
            while (i < n && t[i] != '\n')
                ++i;
            if (i < n)
                ++i;
            continue;
        }
        if (i + 1 < n && t[i] == '/' && t[i + 1] == '*') {
            size_t e = find_block_end(t, n, i + 2);
            if (e == NPOS) {
                if (!open_comment_runs_to_end)
                    return false;
                i = n;
                break;
            }
            i = e + 2;
            continue;
        }
        break;
    }
    *pos = i;
    return true;
}

// Returns 1 when the words follow one another, with white space or comments between them. Before
// the first word only white space is skipped, not comments. With exact set, nothing but white
// space and comments may follow the last word.
int match_word_list(int exact, const char *text, size_t n, const char *const *words)
{
    size_t i = 0;
    while (i < n && is_space(text[i]))
        ++i;
    for (; *words; ++words) {
        if (!starts_ci(text + i, n - i, *words))
            return 0;
        i += strlen(*words);
        // A semicolon ends the statement and the match at once, even with words left in the list:
        // "COMMIT;" also matches COMMIT WORK, and whatever follows the semicolon is not looked at.
        if (i < n && text[i] == ';')
            return 1;
        // The word goes on, so it is another one: "TRANSACTION" does not match "TRAN".
        if (i < n && is_ident(text[i]))
            return 0;
        skip_space_and_comments(text, n, &i, true);
    }
    return exact ? i == n : 1;
}

int match_words(int exact, const char *text, size_t n, const char *a, const char *b = nullptr)
{
    // When b is null the list ends after a.
    const char *words[3] = {a, b, nullptr};
    return match_word_list(exact, text, n, words);
}

// Statement class of the text after the skipped prefix; scan is set for
// the queries whose text is examined for FOR UPDATE.
uint32_t classify(const char *p, size_t left, bool *scan)
{
    *scan = false;
    static const char *const tx[] = {"WORK", "TRAN", "TRANSACTION"};
    // The first letter decides whether the COMMIT and ROLLBACK lists are tried at all, which
    // spares other statements the comparisons.
    const char first = left > 0 ? static_cast<char>(toupper(static_cast<unsigned char>(p[0]))) : '\0';
    if (left > 5 && first == 'C') {
        // The match is exact, so COMMIT followed by any word outside tx is not classed as a commit
        // and falls through to the later tests.
        if (match_words(1, p, left, "COMMIT"))
            return STMT_CLASS_COMMIT;
        for (const char *w : tx)
            if (match_words(1, p, left, "COMMIT", w))
                return STMT_CLASS_COMMIT;
    }
    if (left > 7 && first == 'R') {
        if (match_words(1, p, left, "ROLLBACK"))
            return STMT_CLASS_ROLLBACK;
        for (const char *w : tx)
            if (match_words(1, p, left, "ROLLBACK", w))
                return STMT_CLASS_ROLLBACK;
    }
    if (word_at(p, left, "SELECT") || word_at(p, left, "WITH") || word_at(p, left, "TABLE") ||
        match_words(0, p, left, "EXTERNAL", "TABLE") || match_words(0, p, left, "EXTERNAL", "SCRIPT")) {
        *scan = true;
        return STMT_CLASS_CURSOR;
    }
    // EXPORT is a query only when FROM or USING comes next, with nothing but blanks and control
    // bytes between; otherwise it goes on to the later tests.
    if (word_at(p, left, "EXPORT")) {
        size_t i = 6;
        while (i < left && is_blank_or_control(p[i]))
            ++i;
        if (word_at(p + i, left - i, "FROM") || word_at(p + i, left - i, "USING")) {
            *scan = true;
            return STMT_CLASS_CURSOR;
        }
    }
    // Gets a cursor but leaves scan false, so no FOR READ ONLY is appended to it.
    if (word_at(p, left, "ARCHIVE"))
        return STMT_CLASS_CURSOR;
    for (const char *w : {"CREATE", "DROP", "GRANT", "REVOKE", "ALTER"})
        if (word_at(p, left, w))
            return STMT_CLASS_DEFINITION;
    for (const char *w : {"DECLARE", "FETCH", "CLOSE", "OPEN"})
        if (word_at(p, left, w))
            return STMT_CLASS_CURSOR_CONTROL;
    for (const char *w : {"EXPLAIN", "PICTURE", "DIAGNOSE"})
        if (word_at(p, left, w))
            return STMT_CLASS_EXPLAIN;
    return STMT_CLASS_PLAIN;
}

// One pass over t[0, n). The text is borrowed, and the result is built by appending to out; a
// clause that proves invalid is undone by cutting out back to a remembered size. parse_escape and
// comment_escape handle single constructs for copy, which holds the main loop.
struct Translator {
    const char *t;
    size_t n;
    bool leave_comments;
    std::string out;
    int markers = 0;
    // Set by a block comment that is not closed; out is then incomplete and must not be used.
    bool failed = false;

    // A quoted literal or identifier from i, copied whole; the index after it.
    size_t copy_quoted(size_t i)
    {
        // A doubled quote needs no special case: 'it''s' is copied as 'it' and then 's', which
        // gives the same text. An unclosed quote takes everything to the end.
        size_t close = find_char(t, n, i + 1, t[i]);
        size_t end = close == NPOS ? n : close + 1;
        out.append(t + i, end - i);
        return end;
    }

    // The body of an escape clause from i (just after "{" or after the
    // groups of the comment form). On success the translation is appended
    // and the index where the body ends is returned (for d, t, ts and escape
    // after the value; for oj and fn at the closing "}" or the text's end).
    size_t parse_escape(size_t i)
    {
        // Returns NPOS for an unknown keyword or an ESCAPE without its two quotes. Success does
        // not prove that the clause is closed: the caller must still look for the "}" and undo the
        // appended text if there is none.
        size_t j = i;
        while (j < n && is_space(t[j]))
            ++j;
        auto letter = [&](size_t k, char c) { return k < n && toupper(static_cast<unsigned char>(t[k])) == c; };
        if (letter(j, 'D') || letter(j, 'T')) {
            bool date = letter(j, 'D');
            bool stamp = !date && letter(j + 1, 'S');
            j += stamp ? 2 : 1;
            // Blanks and the opening quote are skipped together, so the value may stand with or
            // without quotes.
            while (j < n && (t[j] == ' ' || t[j] == '\''))
                ++j;
            size_t v = j;
            // A timestamp may hold one blank, between its date and its time; a second one ends the
            // value.
            bool blank_taken = false;
            for (; j < n; ++j) {
                char c = t[j];
                if (isdigit(static_cast<unsigned char>(c)))
                    continue;
                if (c == '-' && (date || stamp))
                    continue;
                if (c == ':' && !date)
                    continue;
                // a timestamp keeps its fractional seconds
                if (c == '.' && stamp)
                    continue;
                if (c == ' ' && stamp && !blank_taken) {
                    blank_taken = true;
                    continue;
                }
                break;
            }
            // Writes its own quotes, as the source's were left out: {d '2024-01-31'} becomes
            // DATE'2024-01-31'. The index returned stands on the old closing quote, which the
            // caller passes over on its way to the "}".
            out += date ? "DATE'" : stamp ? "TIMESTAMP'" : "TIME'";
            out.append(t + v, j - v);
            out += '\'';
            return j;
        }
        if (starts_ci(t + j, n - j, "ESCAPE")) {
            j += 6;
            size_t q1 = find_char(t, n, j, '\'');
            size_t q2 = q1 == NPOS ? NPOS : find_char(t, n, q1 + 1, '\'');
            // Without both quotes nothing has been appended yet, so there is nothing to undo here.
            if (q2 == NPOS)
                return NPOS;
            out += "ESCAPE";
            // Copies from just after the keyword through the second quote, keeping the blank
            // between them.
            out.append(t + j, q2 + 1 - j);
            return q2 + 1;
        }
        // The join body is copied as it stands up to the first "}", so only the braces and the
        // keyword disappear.
        if (letter(j, 'O') && letter(j + 1, 'J')) {
            j += 2;
            size_t close = find_char(t, n, j, '}');
            size_t end = close == NPOS ? n : close;
            out.append(t + j, end - j);
            return end;
        }
        if (letter(j, 'F') && letter(j + 1, 'N')) {
            j += 2;
            while (j < n && is_space(t[j]))
                ++j;
            while (j < n && t[j] != '}') {
                // Quoted text is copied whole, so that a "}" inside a literal does not end the
                // clause.
                if (t[j] == '\'' || t[j] == '"') {
                    j = copy_quoted(j);
                } else if (t[j] == '{') {
                    // Clauses may be nested: {fn year({d '2024-01-31'})} recurses at the inner
                    // brace and gives year(DATE'2024-01-31').
                    size_t mark = out.size();
                    size_t end = parse_escape(j + 1);
                    size_t close = end == NPOS ? NPOS : find_char(t, n, end, '}');
                    if (close != NPOS) {
                        j = close + 1;
                    } else {
                        // The inner brace opens no complete clause: what it appended is removed,
                        // the brace is copied as a plain character and the scan resumes after it.
                        out.resize(mark);
                        out += '{';
                        ++j;
                    }
                } else {
                    out += t[j++];
                }
            }
            return j;
        }
        return NPOS;
    }

    // Copies [i, n) by the ordinary rules.
    void copy(size_t i)
    {
        while (i < n && !failed) {
            char c = t[i];
            if (c == '\'' || c == '"') {
                i = copy_quoted(i);
            } else if (c == '?') {
                // Reached outside quotes and comments, so a question mark in a literal is neither
                // replaced nor counted.
                out += ":H";
                ++markers;
                ++i;
            } else if (c == '{') {
                // The size is remembered because parse_escape may append a translation before it
                // turns out that the "}" is absent.
                size_t mark = out.size();
                size_t end = parse_escape(i + 1);
                size_t close = end == NPOS ? NPOS : find_char(t, n, end, '}');
                if (close != NPOS) {
                    // Resumes after the brace, so anything between the value and the "}" is
                    // dropped.
                    i = close + 1;
                } else {
                    out.resize(mark);
                    out += '{';
                    ++i;
                    // A brace that stays in the text loses the blanks after it: "{ x }" becomes
                    // "{x }".
                    while (i < n && t[i] == ' ')
                        ++i;
                }
            } else if (c == '-' && starts_ci(t + i, n - i, "--*(") && comment_escape(&i)) {
                continue;
            } else if (c == '-' && i + 1 < n && t[i + 1] == '-') {
                // The newline is not part of the comment and is copied by a later round, so it
                // still separates the words around a dropped comment.
                size_t eol = find_char(t, n, i, '\n');
                size_t end = eol == NPOS ? n : eol;
                if (leave_comments)
                    out.append(t + i, end - i);
                i = end;
            } else if (c == '/' && i + 1 < n && t[i + 1] == '*') {
                // Block comments are dropped whatever leave_comments says; that setting concerns
                // "--" comments.
                size_t e = find_block_end(t, n, i + 2);
                if (e == NPOS) {
                    failed = true;
                    return;
                }
                i = e + 2;
                // A comment separates what stands on either side of it:
                // "select/**/1" must not reach the server as "select1".
                if (!out.empty() && !isspace(static_cast<unsigned char>(out.back())) && i < n &&
                    !isspace(static_cast<unsigned char>(t[i])))
                    out += ' ';
            } else {
                // A run of characters that need nothing done is copied whole.
                size_t end = i + 1;
                // The first character is taken without a test, so a lone "-" or "/" that opens no
                // comment is copied and the loop still advances.
                while (end < n && ordinary(t[end]))
                    ++end;
                out.append(t + i, end - i);
                i = end;
            }
        }
    }

    // Must refuse each character that copy treats specially; one left out would be swallowed in
    // the middle of a run.
    static bool ordinary(char c)
    {
        return c != '\'' && c != '"' && c != '?' && c != '{' && c != '-' && c != '/';
    }

    // The comment form "--*(vendor)(product) body --*)"; false when the two
    // groups are not there, so that the text is an ordinary comment.
    bool comment_escape(size_t *pos)
    {
        // Looks for two closing parentheses after the four characters "--*(". In "--*(a)(b) d
        // '2024-01-31' --*)" they stand at 5 and 8, and the body is parsed from 9.
        size_t g1 = find_char(t, n, *pos + 4, ')');
        size_t g2 = g1 == NPOS ? NPOS : find_char(t, n, g1 + 1, ')');
        if (g2 == NPOS)
            return false;
        size_t mark = out.size();
        size_t end = parse_escape(g2 + 1);
        if (end == NPOS) {
            out.resize(mark);
            out += '-';
            *pos = g2 + 1;
            return true;
        }
        // After a date the index is on the closing quote; what lies before the next dash is
        // dropped, and the end mark is stepped over if it stands there. Without a dash the
        // remaining text is skipped.
        size_t dash = find_char(t, n, end, '-');
        size_t k = dash == NPOS ? n : dash;
        if (starts_ci(t + k, n - k, "--*)"))
            k += 4;
        *pos = k;
        return true;
    }
};

} // namespace

int match_keywords(int exact, const char *text, int32_t length, ...)
{
    // A null text matches nothing. The variable arguments must end with a null const char pointer;
    // at most 15 words are used, which leaves the last slot of words for the terminator.
    if (!text)
        return 0;
    const char *words[16];
    int count = 0;
    va_list ap;
    va_start(ap, length);
    for (const char *w = va_arg(ap, const char *); w && count < 15; w = va_arg(ap, const char *))
        words[count++] = w;
    va_end(ap);
    words[count] = nullptr;
    // A negative length means that the text is NUL-terminated.
    size_t n = length < 0 ? strlen(text) : static_cast<size_t>(length);
    return match_word_list(exact, text, n, words);
}

namespace {

// Setting bit 0x20 folds upper case onto lower case: 'A', 0x41, becomes 0x61.
bool ascii_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool ascii_punct(unsigned char c) { return c > ' ' && c < 0x7F && !ascii_alpha(c) && !ascii_digit(c); }

// The token is the word (ASCII letters, any case).
bool token_is(const char *token, size_t len, const char *word, size_t word_len)
{
    // Lengths must be equal, so "FORM" is not taken for "FOR".
    if (len != word_len)
        return false;
    for (size_t i = 0; i < len; ++i)
        if ((static_cast<unsigned char>(token[i]) | 0x20) != (static_cast<unsigned char>(word[i]) | 0x20))
            return false;
    return true;
}

} // namespace

// Returns 2 for FOR UPDATE, 3 for FOR READ ONLY and 1 for neither. The words must be neighbouring
// tokens: state remembers how much of the phrase has been seen, and any token that does not
// continue it resets the state.
int scan_for_update(const char *text)
{
    enum { NONE, SAW_FOR, SAW_FOR_READ } state = NONE;
    size_t n = strlen(text);
    size_t i = 0;
    while (i < n) {
        while (i < n && is_blank_or_control(text[i]))
            ++i;
        if (i >= n)
            break;
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t start = i;
        if (c == '\'' || c == '"') {
            size_t close = find_char(text, n, i + 1, static_cast<char>(c));
            // The rest of the text belongs to an unclosed literal, so no clause can follow.
            if (close == NPOS)
                return 1;
            i = close + 1;
        } else if (ascii_punct(c)) {
            ++i;
        } else if (ascii_alpha(c)) {
            // The whole identifier is one token, so a name such as FOR_X does not start the
            // phrase.
            while (i < n && is_ident(text[i]))
                ++i;
        } else if (ascii_digit(c)) {
            while (i < n && ascii_digit(static_cast<unsigned char>(text[i])))
                ++i;
        } else {
            // A run that starts with any other byte goes up to the next white space and counts as
            // one token.
            while (i < n && !is_space(text[i]))
                ++i;
        }
        const char *token = text + start;
        size_t len = i - start;
        if (state == SAW_FOR && token_is(token, len, "UPDATE", 6))
            return 2;
        if (state == SAW_FOR_READ && token_is(token, len, "ONLY", 4))
            return 3;
        // In "FOR FOR UPDATE" the second FOR leaves the state at SAW_FOR, so the phrase is still
        // found.
        if (state == SAW_FOR && token_is(token, len, "READ", 4))
            state = SAW_FOR_READ;
        else
            state = token_is(token, len, "FOR", 3) ? SAW_FOR : NONE;
    }
    return 1;
}

// Returns the number of parameter markers, or -1 on failure with *out left null. On success *out
// is a NUL-terminated block from AllocMem handed to the caller. stmt may be null: the text is then
// translated without a cursor declaration, and errors go to dbc.
int translate_native_sql(DbcRecord *dbc, StmtRecord *stmt, const char *text, int32_t length, char **out,
                         int32_t *out_length, uint32_t *single_row, uint32_t *stmt_class)
{
    *out = nullptr;
    *out_length = 0;
    *single_row = 0;
    *stmt_class = STMT_CLASS_NONE;
    size_t n = text ? (length < 0 ? strlen(text) : static_cast<size_t>(length)) : 0;
    auto unterminated = [&] {
        return post_sqlstate_text(nullptr, stmt ? nullptr : dbc, stmt, nullptr, "HY000", 0,
                                  "Unterminated comment in statement text");
    };

    size_t start = 0;
    if (!skip_space_and_comments(text, n, &start, false)) {
        unterminated();
        return -1;
    }

    // DEBUG [level] [{options}]
    bool debug = false;
    bool has_level = false;
    long level = 0;
    size_t prefix_end = start;
    size_t opt_open = NPOS, opt_close = NPOS;
    if (starts_ci(text + start, n - start, "DEBUG")) {
        debug = true;
        size_t p = start + 5;
        size_t q = p;
        while (q < n && is_space(text[q]))
            ++q;
        size_t digits = q;
        if (digits < n && (text[digits] == '+' || text[digits] == '-'))
            ++digits;
        // A level needs a digit, optionally after a sign. p moves on only then, so a lone sign
        // stays in the statement.
        if (digits < n && isdigit(static_cast<unsigned char>(text[digits]))) {
            size_t e = digits;
            // Nine digits at most, so that the value fits a 32-bit long.
            while (e < n && isdigit(static_cast<unsigned char>(text[e])) && e - digits < 9)
                ++e;
            level = strtol(std::string(text + q, e - q).c_str(), nullptr, 10);
            has_level = true;
            while (e < n && is_space(text[e]))
                ++e;
            p = e;
        }
        q = p;
        while (q < n && is_space(text[q]))
            ++q;
        if (q < n && text[q] == '{') {
            // Finds the brace that matches the first one: in "{a={b}}" depth goes 1, 2, 1, 0.
            // Braces in quotes are skipped. If no match is found, p stays put and the brace is
            // left to the Translator.
            int depth = 0;
            for (size_t k = q; k < n; ++k) {
                if (text[k] == '\'' || text[k] == '"') {
                    size_t close = find_char(text, n, k + 1, text[k]);
                    if (close == NPOS)
                        break;
                    k = close;
                } else if (text[k] == '{') {
                    ++depth;
                } else if (text[k] == '}' && --depth == 0) {
                    opt_open = q;
                    opt_close = k;
                    break;
                }
            }
            if (opt_close != NPOS)
                p = opt_close + 1;
        }
        prefix_end = p;
    }
    // Written on each translation that gets this far, so a flag from the statement's previous text
    // does not linger.
    if (stmt)
        stmt->debug_flag = debug ? 1 : 0;

    // Parentheses are passed over for classification alone, so "((SELECT 1))" counts as a query;
    // copying starts at prefix_end and keeps them.
    size_t k = prefix_end;
    while (k < n && (is_space(text[k]) || text[k] == '('))
        ++k;
    bool scan = false;
    uint32_t cls = classify(text + k, n - k, &scan);

    Translator tr{text, n, dbc && dbc->leave_embedded_comments != 0, {}};
    tr.out.reserve(n + 64);
    if (stmt && cls == STMT_CLASS_CURSOR) {
        // The prefix must precede DECLARE, so it is rebuilt here: "DEBUG 2 {x} select 1" starts as
        // "DEBUG 2 x DECLARE", then the cursor name and CURSOR FOR. A level of 0 is left out.
        if (debug) {
            char head[32];
            if (has_level && level != 0)
                snprintf(head, sizeof head, "DEBUG %ld ", level);
            else
                snprintf(head, sizeof head, "DEBUG ");
            tr.out += head;
            if (opt_close != NPOS) {
                tr.out.append(text + opt_open + 1, opt_close - opt_open - 1);
                tr.out += ' ';
            }
        }
        tr.out += "DECLARE ";
        tr.out += stmt->working_cursor_name;
        tr.out += " CURSOR FOR ";
    } else {
        // Other statements keep their prefix verbatim, with the option braces overwritten by
        // blanks. The offsets from start hold in out because the prefix was copied unchanged.
        // Without DEBUG the prefix is empty.
        size_t mark = tr.out.size();
        tr.out.append(text + start, prefix_end - start);
        if (opt_close != NPOS) {
            tr.out[mark + (opt_open - start)] = ' ';
            tr.out[mark + (opt_close - start)] = ' ';
        }
    }
    // Starts after the prefix, so the option braces are not mistaken for an escape clause.
    tr.copy(prefix_end);
    if (tr.failed) {
        unterminated();
        return -1;
    }
    if (tr.out.empty())
        tr.out = " ";
    if (scan) {
        // Scans the translated text, where copy has dropped block comments and their words cannot
        // pass for a clause. The FOR of "CURSOR FOR" does no harm, since the query's first word
        // resets the state.
        int found = scan_for_update(tr.out.c_str());
        if (found == 2)
            *single_row = 1;
        else if (found == 1 && !(dbc && dbc->allow_updatable && dbc->access_mode == 0))
            tr.out += " FOR READ ONLY";
    }
    // The quotes are part of the name. No DECLARE is written for this class, so the new name does
    // not appear in the text built above.
    if (stmt && cls == STMT_CLASS_EXPLAIN)
        snprintf(stmt->working_cursor_name, sizeof stmt->working_cursor_name, "\"EXPLAIN\"");

    // One byte more for the terminator, which *out_length does not count.
    char *block = static_cast<char *>(AllocMem(nullptr, dbc, stmt, tr.out.size() + 1));
    if (!block)
        return -1;
    memcpy(block, tr.out.data(), tr.out.size());
    block[tr.out.size()] = '\0';
    *out = block;
    *out_length = static_cast<int32_t>(tr.out.size());
    *stmt_class = cls;
    return tr.markers;
}
