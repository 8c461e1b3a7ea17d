// Small helpers for the server's own statements: a prepared SQLite
// statement that finalizes itself, and the words of a statement text.
#pragma once

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace qvts {

// A prepared statement with chained binds; finalized when it goes.
struct Stmt {
    sqlite3_stmt *st = nullptr;
    // The result code is dropped: a text that does not compile leaves st null, which ok() reports.
    // Only the first statement of the text is compiled, as no tail is asked for.
    Stmt(sqlite3 *db, const std::string &sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr); }
    ~Stmt() { sqlite3_finalize(st); }
    bool ok() const { return st != nullptr; }
    // Markers count from 1, while the columns read by text(), integer() and is_null() count from
    // 0.
    Stmt &bind(int i, int64_t v)
    {
        sqlite3_bind_int64(st, i, v);
        return *this;
    }
    Stmt &bind(int i, const std::string &v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string may be passed.
        sqlite3_bind_text(st, i, v.c_str(), -1, SQLITE_TRANSIENT);
        return *this;
    }
    Stmt &null(int i)
    {
        sqlite3_bind_null(st, i);
        return *this;
    }
    // False means the rows are used up, the step failed or nothing was compiled; the caller cannot
    // tell which.
    bool row() { return st && sqlite3_step(st) == SQLITE_ROW; }
    Stmt &reset()
    {
        sqlite3_reset(st);
        // sqlite3_reset alone keeps the bound values. Clearing them makes a marker that is not
        // bound again NULL rather than the value of the last round.
        sqlite3_clear_bindings(st);
        return *this;
    }
    // For statements whose rows do not matter: it steps once and resets at once, leaving the
    // statement ready for new binds. A first row counts as success but is gone afterwards, so
    // queries are read through row().
    bool run()
    {
        if (!st)
            return false;
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    std::string text(int i)
    {
        // SQLite owns this memory and may free it at the next step or reset, hence the returned
        // copy. NULL reads as an empty text; is_null() tells the two apart.
        const unsigned char *p = sqlite3_column_text(st, i);
        return p ? reinterpret_cast<const char *>(p) : "";
    }
    int64_t integer(int i) { return sqlite3_column_int64(st, i); }
    // Ask this before text() or integer() on the same column, since SQLite leaves the type
    // undefined once a value was converted.
    bool is_null(int i) { return sqlite3_column_type(st, i) == SQLITE_NULL; }
};

// An identifier between double quotes, inner ones doubled.
inline std::string quote_identifier(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

// A literal between single quotes, inner ones doubled.
inline std::string quote_text(const std::string &s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out.push_back('\'');
        out.push_back(c);
    }
    return out + "'";
}

inline std::string upper_words(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A statement's first word, upper-cased, after blanks and comments: a
// cheap look before the words of a long text are read.
inline std::string leading_word(const std::string &s)
{
    size_t k = 0;
    for (;;) {
        while (k < s.size() && std::isspace(static_cast<unsigned char>(s[k])))
            ++k;
        if (s.compare(k, 2, "--") == 0) {
            // k stops on the line feed itself, which the next round skips as a blank.
            k = s.find('\n', k);
            if (k == std::string::npos)
                return "";
        } else if (s.compare(k, 2, "/*") == 0) {
            k = s.find("*/", k + 2);
            if (k == std::string::npos)
                return "";
            k += 2;
        } else {
            break;
        }
    }
    // A text that starts with punctuation or a quote, such as "(SELECT 1)", gives an empty word.
    size_t e = k;
    while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_'))
        ++e;
    return upper_words(s.substr(k, e - k));
}

// The words of a statement: names upper-cased unless quoted (quotes gone,
// doubled inner quotes undone), literals with their leading quote, punctuation.
struct Words {
    std::vector<std::string> w; // upper-cased words, quoted names unquoted, punctuation
    // Runs parallel to w. True for names in double quotes and for literals alike; the apostrophe
    // kept at the front of a literal marks the difference.
    std::vector<bool> quoted;
    size_t i = 0;
    explicit Words(const std::string &s)
    {
        size_t k = 0;
        while (k < s.size()) {
            unsigned char c = static_cast<unsigned char>(s[k]);
            if (std::isspace(c)) {
                ++k;
            } else if (s.compare(k, 2, "--") == 0) {
                size_t e = s.find('\n', k);
                k = e == std::string::npos ? s.size() : e;
            } else if (s.compare(k, 2, "/*") == 0) {
                size_t e = s.find("*/", k + 2);
                k = e == std::string::npos ? s.size() : e + 2;
            } else if (c == '"' || c == '\'') {
                std::string body;
                size_t j = k + 1;
                while (j < s.size()) {
                    // A doubled quote adds one to the body and goes on, a single one ends it:
                    // 'it''s' is stored as 'it's with its leading apostrophe.
                    if (s[j] == static_cast<char>(c)) {
                        if (j + 1 < s.size() && s[j + 1] == static_cast<char>(c)) {
                            body.push_back(static_cast<char>(c));
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    body.push_back(s[j++]);
                }
                w.push_back(c == '\'' ? "'" + body : body);
                quoted.push_back(true);
                // Without a closing quote j is already the text's length, so k passes it and the
                // loop ends with the rest of the text as the body.
                k = j + 1;
            } else if (std::isalnum(c) || c == '_' || c >= 0x80) {
                size_t j = k;
                // A "$" may continue a word but not start one. Digits form words too, so 1.5
                // becomes three entries: 1, a point and 5.
                while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '$' ||
                                        static_cast<unsigned char>(s[j]) >= 0x80))
                    ++j;
                w.push_back(upper_words(s.substr(k, j - k)));
                quoted.push_back(false);
                k = j;
            } else {
                // One character per entry: "<=" is read as two.
                w.push_back(std::string(1, static_cast<char>(c)));
                quoted.push_back(false);
                ++k;
            }
        }
    }
    bool end() const { return i >= w.size(); }
    // Steps on only when it matches, so callers can try one word after another. The word must be
    // given in upper case; a quoted name never matches, even if it spells a keyword.
    bool accept(const char *word)
    {
        if (!end() && !quoted[i] && w[i] == word) {
            ++i;
            return true;
        }
        return false;
    }
    bool name(std::string *out)
    {
        if (end())
            return false;
        // Takes a quoted name, even an empty one, but no literal. An unquoted word must not start
        // with a digit or be punctuation; such words are never empty, so their first character can
        // be read.
        bool ok = quoted[i] ? w[i].empty() || w[i][0] != '\''
                            : (std::isalpha(static_cast<unsigned char>(w[i][0])) || w[i][0] == '_' ||
                               static_cast<unsigned char>(w[i][0]) >= 0x80);
        if (!ok)
            return false;
        *out = w[i++];
        return true;
    }
};

} // namespace qvts
