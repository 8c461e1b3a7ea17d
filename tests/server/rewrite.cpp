#include "server/rewrite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "server/bulk_format.h"
#include "server/sqlite_helpers.h"

namespace qvts {

namespace {

enum LexKind { lSpace, lWord, lQuoted, lString, lPunct, lOther };

struct Lex {
    LexKind kind;
    std::string text; // as written
};

std::string up(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A light lexer that keeps every character, so the text can be put together
// again unchanged apart from the tokens replaced.
std::vector<Lex> lex(const std::string &s)
{
    std::vector<Lex> out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t j = i + 1;
        LexKind k = lOther;
        if (std::isspace(c)) {
            while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j])))
                ++j;
            k = lSpace;
        } else if (c == '-' && j < s.size() && s[j] == '-') {
            while (j < s.size() && s[j] != '\n')
                ++j;
            k = lSpace;
        } else if (c == '/' && j < s.size() && s[j] == '*') {
            size_t e = s.find("*/", j + 1);
            j = e == std::string::npos ? s.size() : e + 2;
            k = lSpace;
        } else if (c == '\'' || c == '"') {
            while (j < s.size()) {
                if (s[j] == static_cast<char>(c)) {
                    if (j + 1 < s.size() && s[j + 1] == static_cast<char>(c)) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            k = c == '\'' ? lString : lQuoted;
        } else if ((c == 'U' || c == 'u') && j + 1 < s.size() && s[j] == '&' && (s[j + 1] == '\'' || s[j + 1] == '"')) {
            char q = s[j + 1];
            j += 2;
            while (j < s.size()) {
                if (s[j] == q) {
                    if (j + 1 < s.size() && s[j + 1] == q) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            k = q == '\'' ? lString : lQuoted;
        } else if (std::isalpha(c) || c == '_' || c >= 0x80) {
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '$' ||
                                    static_cast<unsigned char>(s[j]) >= 0x80))
                ++j;
            k = lWord;
        } else if (std::isdigit(c)) {
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.'))
                ++j;
        } else {
            k = lPunct;
        }
        out.push_back({k, s.substr(i, j - i)});
        i = j;
    }
    return out;
}

std::string name_of(const Lex &l)
{
    if (l.kind == lWord)
        return up(l.text);
    if (l.kind == lQuoted && l.text.size() >= 2) {
        std::string body;
        for (size_t i = 1; i + 1 < l.text.size(); ++i) {
            body.push_back(l.text[i]);
            if (l.text[i] == '"')
                ++i;
        }
        return body;
    }
    return std::string();
}

std::vector<size_t> sig_of(const std::vector<Lex> &t)
{
    std::vector<size_t> v;
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].kind != lSpace)
            v.push_back(i);
    return v;
}

std::string quote_literal(const std::string &s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out.push_back('\'');
        out.push_back(c);
    }
    return out + "'";
}

bool is_punct(const Lex &l, const char *p)
{
    return l.kind == lPunct && l.text == p;
}

} // namespace

bool is_word_lex(const Lex &l, const char *w)
{
    return l.kind == lWord && up(l.text) == w;
}

// "CASE x WHEN a, b THEN ..." (a list of values in a simple CASE) becomes the
// searched form "CASE WHEN (x) IN (a, b) THEN ...", which SQLite knows.
// Inner CASEs first, so that an outer one carries their rewritten text.
bool rewrite_case_lists(std::vector<Lex> &t)
{
    bool changed = false;
    std::vector<size_t> sig = sig_of(t);
    for (size_t k = sig.size(); k-- > 0;) {
        if (!is_word_lex(t[sig[k]], "CASE") || k + 1 >= sig.size() || is_word_lex(t[sig[k + 1]], "WHEN"))
            continue;
        // This CASE's own WHEN and THEN words, and its END.
        std::vector<size_t> whens, thens;
        size_t end = 0;
        int depth = 0, nested = 0;
        for (size_t m = k + 1; m < sig.size() && !end; ++m) {
            const Lex &x = t[sig[m]];
            if (is_punct(x, "("))
                ++depth;
            else if (is_punct(x, ")"))
                --depth;
            else if (depth == 0 && is_word_lex(x, "CASE"))
                ++nested;
            else if (depth == 0 && is_word_lex(x, "END")) {
                if (nested == 0)
                    end = m;
                else
                    --nested;
            } else if (depth == 0 && nested == 0 && is_word_lex(x, "WHEN"))
                whens.push_back(m);
            else if (depth == 0 && nested == 0 && is_word_lex(x, "THEN"))
                thens.push_back(m);
            if (depth < 0)
                break;
        }
        if (!end || whens.empty() || whens.size() != thens.size())
            continue;
        bool has_list = false;
        for (size_t i = 0; i < whens.size(); ++i) {
            int d = 0;
            for (size_t m = whens[i] + 1; m < thens[i]; ++m) {
                if (is_punct(t[sig[m]], "("))
                    ++d;
                else if (is_punct(t[sig[m]], ")"))
                    --d;
                else if (d == 0 && is_punct(t[sig[m]], ","))
                    has_list = true;
            }
        }
        if (!has_list)
            continue;
        auto span = [&](size_t a, size_t b) { // text of sig[a] .. sig[b]-1, blanks included
            std::string out;
            for (size_t i = sig[a]; i < sig[b]; ++i)
                out += t[i].text;
            return out;
        };
        std::string operand = span(k + 1, whens[0]);
        for (size_t i = sig[k + 1]; i < sig[whens[0]]; ++i)
            t[i] = {lSpace, ""};
        t[sig[k]] = {lOther, t[sig[k]].text + " "};
        for (size_t i = 0; i < whens.size(); ++i) {
            std::string values = span(whens[i] + 1, thens[i]);
            for (size_t m = sig[whens[i] + 1]; m < sig[thens[i]]; ++m)
                t[m] = {lSpace, ""};
            t[sig[whens[i]]] = {lOther, t[sig[whens[i]]].text + " (" + operand + ") IN (" + values + ") "};
        }
        changed = true;
    }
    return changed;
}

// The correlation names a statement gives its tables ("FROM SYS.OXA_Table T"):
// "T.Name" then names a column, even when a schema T exists.
// Also marks in *ref_start the names where a table reference begins (there a
// qualifier is always a schema).
std::vector<std::string> table_aliases(const std::vector<Lex> &t, const std::vector<size_t> &sig,
                                       std::vector<bool> *ref_start)
{
    ref_start->assign(sig.size(), false);
    static const char *const kNotAlias[] = {"WHERE",   "JOIN",   "INNER",     "LEFT",   "RIGHT", "FULL",  "CROSS",
                                            "NATURAL", "OUTER",  "ON",        "USING",  "GROUP", "ORDER", "HAVING",
                                            "UNION",   "EXCEPT", "INTERSECT", "LIMIT",  "AT",    "FOR",   "WITH",
                                            "WINDOW",  "SET",    "VALUES",    "SELECT", "AS",    nullptr};
    auto not_alias = [](const std::string &w) {
        for (const char *const *p = kNotAlias; *p; ++p)
            if (w == *p)
                return true;
        return false;
    };
    auto is_name = [](const Lex &l) { return l.kind == lWord || l.kind == lQuoted; };
    std::vector<std::string> out;
    std::vector<bool> in_from(1, false);
    for (size_t k = 0; k < sig.size(); ++k) {
        const Lex &x = t[sig[k]];
        std::string w = x.kind == lWord ? up(x.text) : std::string();
        bool ref_end = false;
        if (is_punct(x, "(")) {
            in_from.push_back(false);
        } else if (is_punct(x, ")")) {
            if (in_from.size() > 1)
                in_from.pop_back();
            ref_end = in_from.back();
        } else if (w == "FROM" || w == "JOIN") {
            in_from.back() = true;
        } else if (w == "WHERE" || w == "GROUP" || w == "ORDER" || w == "HAVING" || w == "UNION" || w == "EXCEPT" ||
                   w == "INTERSECT" || w == "LIMIT" || w == "ON" || w == "USING") {
            if (w == "ON" || w == "USING")
                continue; // the join condition; JOIN starts the next reference
            in_from.back() = false;
        } else if (is_name(x) && k > 0 && t[sig[k - 1]].kind == lWord &&
                   (up(t[sig[k - 1]].text) == "INTO" || up(t[sig[k - 1]].text) == "UPDATE" ||
                    up(t[sig[k - 1]].text) == "TABLE")) {
            (*ref_start)[k] = true;
        }
        if (in_from.back() && is_name(x) && k > 0 && !ref_end) {
            const Lex &prev = t[sig[k - 1]];
            if (is_punct(prev, ",") || (prev.kind == lWord && (up(prev.text) == "FROM" || up(prev.text) == "JOIN")))
                (*ref_start)[k] = true;
            bool starts = is_punct(prev, ",") || is_punct(prev, ".") ||
                          (prev.kind == lWord && (up(prev.text) == "FROM" || up(prev.text) == "JOIN"));
            bool more = k + 1 < sig.size() && (is_punct(t[sig[k + 1]], ".") || is_punct(t[sig[k + 1]], "("));
            ref_end = starts && !more;
        }
        if (!ref_end || k + 1 >= sig.size())
            continue;
        size_t a = k + 1;
        if (t[sig[a]].kind == lWord && up(t[sig[a]].text) == "AS")
            ++a;
        if (a < sig.size() && is_name(t[sig[a]]) && !(t[sig[a]].kind == lWord && not_alias(up(t[sig[a]].text)))) {
            out.push_back(name_of(t[sig[a]]));
            k = a;
        }
    }
    return out;
}

namespace {

bool is_word_any(const Lex &l, std::initializer_list<const char *> words)
{
    if (l.kind != lWord)
        return false;
    std::string u = up(l.text);
    for (const char *w : words)
        if (u == w)
            return true;
    return false;
}

// Words after a table reference that are not its correlation name.
bool ends_reference(const Lex &l)
{
    return is_word_any(l, {"WHERE",     "JOIN",    "INNER",     "LEFT",    "RIGHT", "FULL",   "CROSS", "NATURAL",
                           "OUTER",     "ON",      "USING",     "GROUP",   "ORDER", "HAVING", "UNION", "EXCEPT",
                           "INTERSECT", "LIMIT",   "AT",        "FOR",     "WITH",  "WINDOW", "SET",   "VALUES",
                           "SELECT",    "DEFAULT", "RETURNING", "INDEXED", "NOT"});
}

} // namespace

std::string dialect_resolve(const std::string &text, const TranslateContext &ctx, std::vector<TableRef> *refs,
                            SqlError *err)
{
    std::vector<Lex> t = lex(text);
    std::vector<size_t> sig = sig_of(t);
    bool changed = false;
    std::vector<bool> ref_start;
    std::vector<std::string> aliases = table_aliases(t, sig, &ref_start);
    // The name a CREATE TABLE or VIEW makes: unqualified, it goes to the
    // user's default schema (a temporary table stays the session's own).
    size_t create_at = SIZE_MAX;
    bool create_temp = false;
    if (!sig.empty() && is_word_lex(t[sig[0]], "CREATE")) {
        size_t k = 1;
        while (k < sig.size() && is_word_any(t[sig[k]], {"GLOBAL", "LOCAL", "TEMP", "TEMPORARY"})) {
            if (is_word_any(t[sig[k]], {"TEMP", "TEMPORARY"}))
                create_temp = true;
            ++k;
        }
        if (k < sig.size() && is_word_any(t[sig[k]], {"TABLE", "VIEW"})) {
            ++k;
            if (k + 2 < sig.size() && is_word_lex(t[sig[k]], "IF"))
                k += 3;
            if (k < sig.size())
                create_at = k;
        }
        // CREATE [UNIQUE] INDEX name ON table
        size_t i = 1;
        if (i < sig.size() && is_word_lex(t[sig[i]], "UNIQUE"))
            ++i;
        if (i < sig.size() && is_word_lex(t[sig[i]], "INDEX"))
            for (size_t m = i + 1; m + 1 < sig.size(); ++m)
                if (is_word_lex(t[sig[m]], "ON")) {
                    ref_start[m + 1] = true;
                    break;
                }
    }
    for (size_t k = 1; k < sig.size(); ++k)
        if (is_word_lex(t[sig[k - 1]], "VIEW"))
            ref_start[k] = true;
    std::string last_schema; // of the latest reference: ALTER TABLE ... RENAME TO keeps it
    auto failed = [&](const TableRef &r) {
        if (err) {
            err->code = sqlstate_code("42S02");
            err->text = "CI3013," + server_text_quote(r.schema) + "," + server_text_quote(r.name);
        }
        return std::string();
    };
    // Resolves the reference whose last name token is at sig index k; a
    // FROM-list reference that SQLite knows under another name keeps its
    // written name as correlation name.
    auto place = [&](size_t k, const std::string &schema, const std::string &name, bool from_list, TableRef *r) {
        r->schema = schema.empty() ? "SYS" : schema;
        r->name = name;
        r->physical = name;
        if (ctx.resolve)
            ctx.resolve(schema, name, r);
        if (refs)
            refs->push_back(*r);
        last_schema = r->schema;
        if (r->hidden && !ctx.sees_hidden)
            return false;
        if (r->physical != name_of(t[sig[k]])) {
            std::string repl = quote_identifier(r->physical);
            bool has_alias =
                k + 1 < sig.size() &&
                (is_word_lex(t[sig[k + 1]], "AS") ||
                 ((t[sig[k + 1]].kind == lWord || t[sig[k + 1]].kind == lQuoted) && !ends_reference(t[sig[k + 1]])));
            if (from_list && !has_alias && r->physical != name)
                repl += " AS " + quote_identifier(name);
            t[sig[k]] = {lQuoted, repl};
            changed = true;
        }
        return true;
    };
    auto in_from_list = [&](size_t k) {
        if (k == 0)
            return false;
        const Lex &p = t[sig[k - 1]];
        return is_punct(p, ",") || is_word_any(p, {"FROM", "JOIN", "UPDATE"});
    };
    // Per parenthesis level: whether the select list of a query is being read.
    std::vector<bool> select_list(1, false);
    for (size_t k = 0; k < sig.size(); ++k) {
        Lex &cur = t[sig[k]];
        const Lex *prev = k > 0 ? &t[sig[k - 1]] : nullptr;
        const Lex *next = k + 1 < sig.size() ? &t[sig[k + 1]] : nullptr;
        if (is_punct(cur, "("))
            select_list.push_back(false);
        else if (is_punct(cur, ")") && select_list.size() > 1)
            select_list.pop_back();
        else if (is_word_lex(cur, "SELECT"))
            select_list.back() = true;
        else if (is_word_any(cur, {"FROM", "WHERE", "GROUP", "ORDER", "HAVING", "LIMIT"}))
            select_list.back() = false;
        if (cur.kind != lWord && cur.kind != lQuoted)
            continue;
        bool after_dot = prev && is_punct(*prev, ".");
        std::string name = name_of(cur);
        if (cur.kind == lWord && !after_dot && !(next && (is_punct(*next, "(") || is_punct(*next, ".")))) {
            // A niladic function standing alone as a select-list item keeps
            // its name as the column's label.
            bool item = select_list.back() && prev &&
                        (is_word_any(*prev, {"SELECT", "DISTINCT"}) || is_punct(*prev, ",")) &&
                        (!next || is_punct(*next, ",") || is_punct(*next, ")") || is_word_lex(*next, "FROM"));
            std::string label = item ? " AS " + name : std::string();
            if (name == "CURRENT_SESSION") {
                cur = {lOther, std::to_string(ctx.session_id) + label};
                changed = true;
                continue;
            }
            if (name == "CURRENT_SCHEMA") {
                cur = {lString, quote_literal(ctx.current_schema) + label};
                changed = true;
                continue;
            }
            if (name == "CURRENT_TRANSACTION_NUMBER") {
                cur = {lOther, std::to_string(ctx.tno) + label};
                changed = true;
                continue;
            }
        }
        if (after_dot)
            continue;
        // schema.object: the object's SQLite name when the dictionary knows the schema.
        if (next && is_punct(*next, ".") && k + 2 < sig.size() &&
            (t[sig[k + 2]].kind == lWord || t[sig[k + 2]].kind == lQuoted)) {
            bool known = name == "ODBC";
            for (const std::string &s : ctx.schemas)
                if (s == name)
                    known = true;
            // In an expression "x.y" names a column of correlation x; "x.y.z" and
            // a table reference always start with a schema.
            bool three_part = k + 4 < sig.size() && is_punct(t[sig[k + 3]], ".");
            if (!three_part && !ref_start[k])
                for (const std::string &a : aliases)
                    if (a == name)
                        known = false;
            if (!known)
                continue;
            cur = {lSpace, ""};
            t[sig[k + 1]] = {lSpace, ""};
            changed = true;
            if (!three_part) {
                TableRef r;
                if (!place(k + 2, name, name_of(t[sig[k + 2]]), in_from_list(k), &r))
                    return failed(r);
            }
            k += 2;
            continue;
        }
        if (k == create_at) {
            if (create_temp)
                continue;
            TableRef r;
            if (!place(k, ctx.current_schema, name, false, &r))
                return failed(r);
            continue;
        }
        // A name before "(" is a function's, unless it is the table of an
        // INSERT or an index followed by its column list.
        bool column_list = ref_start[k] && prev && is_word_any(*prev, {"INTO", "ON"});
        if (next && ((is_punct(*next, "(") && !column_list) || is_punct(*next, ".")))
            continue;
        if (k >= 3 && is_word_lex(t[sig[k - 1]], "TO") && is_word_lex(t[sig[k - 2]], "RENAME") &&
            !last_schema.empty() && is_word_lex(t[sig[0]], "ALTER")) {
            TableRef r;
            place(k, last_schema, name, false, &r);
            continue;
        }
        if (!ref_start[k] || !ctx.resolve)
            continue;
        TableRef r;
        if (!place(k, "", name, in_from_list(k), &r))
            return failed(r);
    }
    if (rewrite_case_lists(t))
        changed = true;
    if (!changed)
        return text;
    std::string out;
    for (const Lex &l : t)
        out += l.text;
    return out;
}

std::string dialect_prepass(const std::string &text, const TranslateContext &ctx)
{
    return dialect_resolve(text, ctx, nullptr, nullptr);
}

int console_offset(const std::string &text, size_t pos)
{
    // The console steps through the text: a "--" comment takes it to the
    // line feed that ends it, a "/* */" comment is passed over, and each
    // step counts one character. N steps end one past the character.
    int count = 0;
    size_t p = 0;
    while (p <= pos) {
        if (text.compare(p, 2, "--") == 0) {
            size_t e = text.find('\n', p);
            p = e == std::string::npos ? text.size() : e;
        } else if (text.compare(p, 2, "/*") == 0) {
            size_t e = text.find("*/", p + 2);
            p = e == std::string::npos ? text.size() : e + 2;
        }
        if (p >= text.size())
            break;
        ++count;
        ++p;
    }
    return count;
}

namespace {

// A token as both texts spell it: names case folded and unquoted.
std::string token_key(const Lex &l)
{
    if (l.kind == lWord || l.kind == lQuoted) {
        std::string n = name_of(l);
        size_t dot = n.rfind('.');
        // A table's SQLite name "S.T" stands for the T the client wrote.
        return l.kind == lQuoted && dot != std::string::npos ? n.substr(dot + 1) : n;
    }
    return l.text;
}

} // namespace

size_t source_position(const std::string &source, const std::string &translated, size_t translated_pos)
{
    std::vector<Lex> t = lex(translated);
    size_t at = 0;
    std::string key;
    int ordinal = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        size_t end = at + t[i].text.size();
        if (t[i].kind != lSpace) {
            if (end > translated_pos) {
                key = token_key(t[i]);
                break;
            }
        }
        at = end;
    }
    if (key.empty())
        return std::min(translated_pos, source.size());
    at = 0;
    for (size_t i = 0; i < t.size() && at < translated_pos; ++i) {
        if (t[i].kind != lSpace && token_key(t[i]) == key)
            ++ordinal;
        at += t[i].text.size();
    }
    std::vector<Lex> src = lex(source);
    size_t pos = 0, found = std::string::npos, first = std::string::npos;
    int seen = 0;
    std::vector<size_t> starts;
    for (size_t i = 0; i < src.size(); ++i) {
        starts.push_back(pos);
        if (src[i].kind != lSpace && token_key(src[i]) == key) {
            // A qualifier the translation dropped belongs to the name.
            size_t start = pos;
            std::vector<size_t> sig;
            for (size_t j = i; j-- > 0 && sig.size() < 2;)
                if (src[j].kind != lSpace)
                    sig.push_back(j);
            if (sig.size() == 2 && is_punct(src[sig[0]], ".") &&
                (src[sig[1]].kind == lWord || src[sig[1]].kind == lQuoted))
                start = starts[sig[1]];
            if (first == std::string::npos)
                first = start;
            if (seen++ == ordinal) {
                found = start;
                break;
            }
            found = start;
        }
        pos += src[i].text.size();
    }
    if (found != std::string::npos)
        return found;
    return first != std::string::npos ? first : std::min(translated_pos, source.size());
}

size_t name_position(const std::string &text, const std::string &name)
{
    std::vector<Lex> t = lex(text);
    size_t pos = 0;
    std::vector<size_t> starts, sig; // of the names and full stops before
    for (size_t i = 0; i < t.size(); ++i) {
        const Lex &l = t[i];
        starts.push_back(pos);
        if ((l.kind == lWord || l.kind == lQuoted) && token_key(l) == name) {
            // With its qualifier, where the reference starts.
            size_t n = sig.size();
            if (n >= 2 && is_punct(t[sig[n - 1]], ".") &&
                (t[sig[n - 2]].kind == lWord || t[sig[n - 2]].kind == lQuoted))
                return starts[sig[n - 2]];
            return pos;
        }
        if (l.kind != lSpace)
            sig.push_back(i);
        pos += l.text.size();
    }
    return std::string::npos;
}

namespace {

void fn_octet_length(sqlite3_context *c, int, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL)
        return sqlite3_result_null(c);
    if (sqlite3_value_type(v[0]) != SQLITE_BLOB)
        sqlite3_value_text(v[0]); // the UTF-8 form counts
    sqlite3_result_int64(c, sqlite3_value_bytes(v[0]));
}

void fn_char_length(sqlite3_context *c, int, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL)
        return sqlite3_result_null(c);
    const unsigned char *p = sqlite3_value_text(v[0]);
    int64_t n = 0;
    for (int i = 0, len = sqlite3_value_bytes(v[0]); i < len; ++i)
        if ((p[i] & 0xC0) != 0x80)
            ++n;
    sqlite3_result_int64(c, n);
}

// The characters of a UTF-8 text, each as its octets.
std::vector<std::string> utf8_chars(const std::string &s)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

std::string text_arg(sqlite3_value *v)
{
    const unsigned char *p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(sqlite3_value_bytes(v))) : "";
}

// swapchars(s, from, to): each character of from in s becomes the character
// at the same place in to (or goes, when to is shorter).
void fn_swapchars(sqlite3_context *c, int, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL)
        return sqlite3_result_null(c);
    std::vector<std::string> from = utf8_chars(text_arg(v[1])), to = utf8_chars(text_arg(v[2]));
    std::string out;
    for (const std::string &ch : utf8_chars(text_arg(v[0]))) {
        size_t k = 0;
        while (k < from.size() && from[k] != ch)
            ++k;
        if (k == from.size())
            out += ch;
        else if (k < to.size())
            out += to[k];
    }
    sqlite3_result_text(c, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// suckchars(s, a, b): when s holds a, the text after the first a up to the
// last b (to the end without one); otherwise s. A cursor declaration
// "DECLARE c CURSOR FOR q FOR READ ONLY" so gives back q.
void fn_suckchars(sqlite3_context *c, int, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL)
        return sqlite3_result_null(c);
    std::string s = text_arg(v[0]), a = text_arg(v[1]), b = text_arg(v[2]);
    size_t p = a.empty() ? std::string::npos : s.find(a);
    if (p != std::string::npos) {
        s = s.substr(p + a.size());
        size_t q = b.empty() ? std::string::npos : s.rfind(b);
        if (q != std::string::npos)
            s = s.substr(0, q);
    }
    sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// qv_datetime(x, 'DATE'|'TIME...'|'TIMESTAMP...'): the text of a date, a
// time or a timestamp, as a cast to that type and a typed literal give it
// (SQLite's own cast would keep the number a date text starts with). A date
// is also the date of a timestamp, a time its time, a timestamp also a bare
// date at midnight; the fraction keeps the digits written, to the type's
// scale. A text that is none of these fails the statement.
void fn_datetime(sqlite3_context *c, int, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL)
        return sqlite3_result_null(c);
    QvType t;
    if (!qvtype_parse(text_arg(v[1]), &t) || (t.kind != kDate && t.kind != kTime && t.kind != kTimestamp)) {
        sqlite3_result_error(c, "not a date or time type", -1);
        return;
    }
    std::string text = text_arg(v[0]);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    const size_t sep = text.find_first_of(" T");
    const bool dated = text.size() >= 8 && text.find('-', 1) < std::min(sep, text.size());
    std::string part = text;
    if (t.kind == kDate && sep != std::string::npos)
        part = text.substr(0, sep);
    if (t.kind == kTime && dated)
        part = sep == std::string::npos ? std::string() : text.substr(sep + 1);
    if (t.kind == kTimestamp && sep == std::string::npos)
        part = text + " 00:00:00";
    // Whole seconds are checked and written by the calendar's rules, the
    // fraction's digits are kept as they stand.
    std::string fraction;
    size_t dot = t.kind == kDate ? std::string::npos : part.rfind('.');
    if (dot != std::string::npos && part.find(':') < dot) {
        fraction = part.substr(dot + 1);
        part.resize(dot);
    }
    Cell cell;
    std::string why;
    QvType whole = t;
    whole.scale = 0;
    if (fraction.find_first_not_of("0123456789") != std::string::npos || !store_from_text(part, whole, &cell, &why)) {
        std::string msg = "'" + text + "' is not a " +
                          (t.kind == kDate   ? "date"
                           : t.kind == kTime ? "time"
                                             : "timestamp");
        sqlite3_result_error(c, msg.c_str(), -1);
        sqlite3_result_error_code(c, SQLITE_MISMATCH);
        return;
    }
    std::string out = cell.s;
    if (t.kind != kDate && t.scale > 0) {
        fraction.resize(static_cast<size_t>(t.scale), '0');
        out += "." + fraction;
    }
    sqlite3_result_text(c, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// qv_interval(x, 'INTERVAL ...'): a number of seconds (months for a
// year-month interval), or an interval's text, as the text of the interval
// type: "H:MM:SS.ffffff" for HOUR TO SECOND, "D HH:MM:SS.ffffff" for DAY TO
// SECOND, and so on, the leading field unpadded beyond two digits.
void fn_interval(sqlite3_context *c, int, sqlite3_value **v)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL)
        return sqlite3_result_null(c);
    QvType t;
    if (!qvtype_parse(text_arg(v[1]), &t) || t.kind != kInterval) {
        sqlite3_result_error(c, "not an interval type", -1);
        return;
    }
    bool months = (t.mask & 48) != 0;
    double value = 0;
    if (sqlite3_value_numeric_type(v[0]) != SQLITE_TEXT) {
        value = sqlite3_value_double(v[0]);
    } else {
        // "[-]D HH:MM:SS.f", "HH:MM:SS", "Y-MM", a plain number: fields from the right.
        std::string s = text_arg(v[0]);
        bool neg = s.find('-') != std::string::npos && s.find_first_not_of(" ") == s.find('-');
        std::vector<double> parts;
        std::string cur;
        for (char ch : s + " ") {
            if ((ch >= '0' && ch <= '9') || ch == '.') {
                cur += ch;
            } else if (!cur.empty()) {
                parts.push_back(std::atof(cur.c_str()));
                cur.clear();
            }
        }
        static const double kDayTime[] = {1, 60, 3600, 86400};
        if (months) {
            value = parts.size() >= 2 ? parts[0] * 12 + parts[1] : (parts.empty() ? 0 : parts[0]);
        } else {
            for (size_t i = 0; i < parts.size() && i < 4; ++i)
                value += parts[parts.size() - 1 - i] * kDayTime[i];
        }
        if (neg)
            value = -value;
    }
    bool neg = value < 0;
    double a = neg ? -value : value;
    char buf[96];
    if (months) {
        long long m = static_cast<long long>(a);
        if (t.mask == 48)
            std::snprintf(buf, sizeof buf, "%lld-%02lld", m / 12, m % 12);
        else
            std::snprintf(buf, sizeof buf, "%lld", t.mask == 32 ? m / 12 : m);
    } else {
        int scale = (t.mask & 1) ? t.scale : 0;
        long long whole = static_cast<long long>(a);
        double frac = a - static_cast<double>(whole);
        long long sec = whole % 60, min = whole / 60 % 60, hour = whole / 3600 % 24, day = whole / 86400;
        std::string f;
        if (scale) {
            char fb[32];
            std::snprintf(fb, sizeof fb, "%.*f", scale, frac);
            f = std::string(fb).substr(1); // ".ffffff"
        }
        // The leading field takes what the fields below it do not.
        int first = 0, last = 0;
        for (int bit = 8; bit; bit >>= 1)
            if (t.mask & bit) {
                if (!first)
                    first = bit;
                last = bit;
            }
        long long lead = first == 8 ? day : first == 4 ? whole / 3600 : first == 2 ? whole / 60 : whole;
        std::snprintf(buf, sizeof buf, first == 8 ? "%lld" : "%02lld", lead);
        std::string text = buf;
        for (int bit = first >> 1; bit >= last && bit; bit >>= 1) {
            long long part = bit == 4 ? hour : bit == 2 ? min : sec;
            std::snprintf(buf, sizeof buf, "%s%02lld", bit == 4 ? " " : ":", part);
            text += buf;
        }
        if (last == 1)
            text += f;
        std::snprintf(buf, sizeof buf, "%s", text.c_str());
    }
    std::string out = (neg ? "-" : "") + std::string(buf);
    sqlite3_result_text(c, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

} // namespace

void dialect_register_functions(sqlite3 *db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "OCTET_LENGTH", 1, flags, nullptr, fn_octet_length, nullptr, nullptr);
    sqlite3_create_function(db, "CHAR_LENGTH", 1, flags, nullptr, fn_char_length, nullptr, nullptr);
    sqlite3_create_function(db, "CHARACTER_LENGTH", 1, flags, nullptr, fn_char_length, nullptr, nullptr);
    sqlite3_create_function(db, "SWAPCHARS", 3, flags, nullptr, fn_swapchars, nullptr, nullptr);
    sqlite3_create_function(db, "SUCKCHARS", 3, flags, nullptr, fn_suckchars, nullptr, nullptr);
    sqlite3_create_function(db, "QV_INTERVAL", 2, flags, nullptr, fn_interval, nullptr, nullptr);
    sqlite3_create_function(db, "QV_DATETIME", 2, flags, nullptr, fn_datetime, nullptr, nullptr);
}

bool cast_type_parse(const std::string &text, QvType *out)
{
    std::string u = up(text);
    while (!u.empty() && u.back() == ' ')
        u.pop_back();
    while (!u.empty() && u.front() == ' ')
        u.erase(u.begin());
    QvType t;
    if (u == "INT2" || u == "SMALLINT") {
        t.kind = kSmallint;
        t.length = 5;
    } else if (u == "INT" || u == "INT4" || u == "INTEGER") {
        t.kind = kInteger;
        t.length = 10;
    } else if (u == "INT8" || u == "BIGINT") {
        t.kind = kBigint;
        t.length = 19;
    } else if (u == "INT1" || u == "TINYINT") {
        t.kind = kTinyint;
        t.length = 3;
    } else if (!qvtype_parse(u, &t)) {
        return false;
    }
    *out = t;
    return true;
}

void apply_cast_types(const std::string &sql, std::vector<ColumnDesc> *cols)
{
    std::vector<Lex> t = lex(sql);
    std::vector<size_t> sig = sig_of(t);
    // The first SELECT at depth 0 (a leading WITH list is passed over).
    size_t k = 0;
    int depth = 0;
    for (; k < sig.size(); ++k) {
        const Lex &x = t[sig[k]];
        if (is_punct(x, "("))
            ++depth;
        else if (is_punct(x, ")"))
            --depth;
        else if (depth == 0 && x.kind == lWord && up(x.text) == "SELECT")
            break;
    }
    if (k >= sig.size())
        return;
    ++k;
    if (k < sig.size() && t[sig[k]].kind == lWord && (up(t[sig[k]].text) == "DISTINCT" || up(t[sig[k]].text) == "ALL"))
        ++k;
    // Items up to FROM at depth 0.
    std::vector<std::pair<size_t, size_t>> items; // [first, last) in sig
    size_t start = k;
    depth = 0;
    for (; k <= sig.size(); ++k) {
        bool end = k == sig.size();
        if (!end) {
            const Lex &x = t[sig[k]];
            if (is_punct(x, "("))
                ++depth;
            else if (is_punct(x, ")")) {
                if (--depth < 0)
                    end = true;
            } else if (depth == 0 && x.kind == lWord) {
                std::string w = up(x.text);
                if (w == "FROM" || w == "WHERE" || w == "GROUP" || w == "ORDER" || w == "UNION" || w == "HAVING" ||
                    w == "LIMIT" || w == "EXCEPT" || w == "INTERSECT")
                    end = true;
            }
            if (!end && !(depth == 0 && is_punct(x, ",")))
                continue;
        }
        items.push_back({start, k});
        start = k + 1;
        if (end)
            break;
    }
    for (size_t i = 0; i < items.size() && i < cols->size(); ++i) {
        size_t a = items[i].first, b = items[i].second;
        // The niladic date and time functions have their types too.
        if ((b == a + 1 || (b == a + 2 && t[sig[a + 1]].kind != lPunct)) && t[sig[a]].kind == lWord) {
            std::string w = up(t[sig[a]].text);
            QvType qt;
            qt.kind = w == "CURRENT_TIMESTAMP" ? kTimestamp : w == "CURRENT_DATE" ? kDate : kTime;
            qt.scale = 0;
            if (w == "CURRENT_TIMESTAMP" || w == "CURRENT_DATE" || w == "CURRENT_TIME")
                (*cols)[i].type = qt;
            continue;
        }
        // Peel TRIM( ... ) and find CAST( ... AS type ) that starts the item.
        while (b > a + 2 && t[sig[a]].kind == lWord && up(t[sig[a]].text) == "TRIM" && is_punct(t[sig[a + 1]], "("))
            a += 2;
        // An interval, date or time cast (or typed literal), as the
        // translation writes it: QV_INTERVAL(x, 'type'), QV_DATETIME(x, 'type').
        if (b > a + 4 && t[sig[a]].kind == lWord &&
            (up(t[sig[a]].text) == "QV_INTERVAL" || up(t[sig[a]].text) == "QV_DATETIME") &&
            is_punct(t[sig[a + 1]], "(")) {
            size_t close = a + 1;
            for (int d = 0; close < b; ++close) {
                if (is_punct(t[sig[close]], "("))
                    ++d;
                else if (is_punct(t[sig[close]], ")") && --d == 0)
                    break;
            }
            QvType qt;
            const Lex &type = t[sig[close - 1]];
            if (close < b && type.kind == lString && qvtype_parse(type.text.substr(1, type.text.size() - 2), &qt))
                (*cols)[i].type = qt;
            continue;
        }
        // A decimal literal too long for a double, as the translation
        // writes it: QV_DECIMAL('digits'), of its own precision and scale.
        if (b >= a + 4 && t[sig[a]].kind == lWord && up(t[sig[a]].text) == "QV_DECIMAL" &&
            t[sig[a + 2]].kind == lString && is_punct(t[sig[a + 3]], ")")) {
            const std::string &digits = t[sig[a + 2]].text;
            QvType qt;
            qt.kind = kDecimal;
            size_t point = digits.find('.');
            qt.scale = point == std::string::npos ? 0 : static_cast<int>(digits.size() - point - 2);
            qt.length = static_cast<int>(
                std::count_if(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }));
            (*cols)[i].type = qt;
            continue;
        }
        if (!(b > a + 2 && t[sig[a]].kind == lWord && up(t[sig[a]].text) == "CAST" && is_punct(t[sig[a + 1]], "(")))
            continue;
        int d = 0;
        size_t as_at = 0, close = 0;
        for (size_t m = a + 1; m < b; ++m) {
            const Lex &x = t[sig[m]];
            if (is_punct(x, "("))
                ++d;
            else if (is_punct(x, ")") && --d == 0) {
                close = m;
                break;
            } else if (d == 1 && x.kind == lWord && up(x.text) == "AS") {
                as_at = m;
            }
        }
        if (!as_at || !close)
            continue;
        // The cast must be the whole item: only the closing parentheses of
        // the peeled TRIMs and an alias may follow.
        size_t rest = close + 1;
        while (rest < b && is_punct(t[sig[rest]], ")"))
            ++rest;
        if (rest < b && t[sig[rest]].kind == lWord && up(t[sig[rest]].text) == "AS")
            ++rest;
        if (rest < b && (t[sig[rest]].kind == lWord || t[sig[rest]].kind == lQuoted))
            ++rest;
        if (rest != b)
            continue;
        std::string type;
        for (size_t m = sig[as_at] + 1; m < sig[close]; ++m)
            type += t[m].text;
        QvType qt;
        if (cast_type_parse(type, &qt))
            (*cols)[i].type = qt;
    }
}

} // namespace qvts
