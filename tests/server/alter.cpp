/*
 * Carries out ALTER TABLE and ALTER VIEW statements that change columns or comments, and holds two
 * helpers that write comment rows and encode a column default as hexadecimal text.
 * alteration_statement sorts the statement by its words: SET COMMENT goes to set_comment, column
 * changes go to alter_table, and the rest is returned unhandled. alter_table reads the text into
 * Piece records, applies them in order to an in-memory list of Column records, and checks stored
 * values and defaults against the result before it writes. That list, holding each column's stored
 * and wanted state side by side, then drives one of three writers: rebuild_table, alter_in_place
 * or alter_script. With env.probe set, the parsing and checks run but no change is written.
 */
#include "server/alter.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "server/admin_privileges.h"
#include "server/bulk_format.h"
#include "server/dictionary.h"
#include "server/sqlite_helpers.h"

namespace qvts {

namespace {

// Gives false so that a parser can fail in one return statement. The error is made from the reader
// as it stands, which is why some callers move in.i back to the word they object to first.
bool syntax(Words &in, SqlError *err)
{
    *err = admin_syntax(in);
    return false;
}

bool same_name(const std::string &a, const std::string &b)
{
    return upper_words(a) == upper_words(b);
}

// Counts UTF-8 characters by skipping continuation octets, whose top bits are 10. The two octets
// C3 A9 of é count once: C3 is counted, A9 is not.
size_t characters(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

bool is_char_kind(QvKind k)
{
    return k == kChar || k == kVarchar;
}

// ---------------------------------------------------------------- types and values as written

// Words that continue a type's name: DOUBLE PRECISION, CHARACTER VARYING,
// TIME WITH TIME ZONE, INTERVAL DAY TO SECOND.
bool type_word(const Words &in)
{
    static const char *const words[] = {"PRECISION", "VARYING", "WITH", "TIME", "ZONE",   "TO",
                                        "YEAR",      "MONTH",   "DAY",  "HOUR", "MINUTE", "SECOND"};
    // A quoted word is a name even when it spells DAY or TIME, so it never continues a type.
    if (in.end() || in.quoted[in.i])
        return false;
    for (const char *w : words)
        if (in.w[in.i] == w)
            return true;
    return false;
}

// TYPE[(p[,s])] as the console writes it. A size the type has no place for
// is left out (BIGINT(19,0), DATE(10,0)); a time's second number is its
// fraction digits; a character type's first number is its length.
bool read_type(Words &in, QvType *out, SqlError *err)
{
    // Kept so that a type that cannot be used is reported from its first word and not from the
    // word after it.
    size_t start = in.i;
    if (in.end() || in.quoted[in.i] || !std::isalpha(static_cast<unsigned char>(in.w[in.i][0])))
        return syntax(in, err);
    // Two spellings grow side by side: written keeps the parentheses, bare only the words.
    // TIME(0,3) gives written TIME(0,3), bare TIME and sizes 0 and 3.
    std::string written = in.w[in.i++], bare = written;
    std::vector<int64_t> sizes; // the first parenthesised numbers
    for (;;) {
        if (!in.end() && !in.quoted[in.i] && in.w[in.i] == "(") {
            ++in.i;
            std::vector<int64_t> args;
            do {
                int64_t v = 0;
                if (!admin_number(in, &v) || v < 0)
                    return syntax(in, err);
                args.push_back(v);
            } while (in.accept(","));
            if (!in.accept(")"))
                return syntax(in, err);
            std::string list;
            for (int64_t v : args)
                list += (list.empty() ? "" : ",") + std::to_string(v);
            written += "(" + list + ")";
            // The first parenthesised list is the one kept, and later ones stay in written alone.
            // INTERVAL DAY(3) TO SECOND(6) leaves sizes holding just 3.
            if (sizes.empty())
                sizes = args;
        } else if (type_word(in)) {
            written += " " + in.w[in.i];
            bare += " " + in.w[in.i++];
        } else {
            break;
        }
    }
    QvType t;
    // The full spelling has the first say. The sizes are reinterpreted below only when
    // qvtype_parse refuses it.
    if (qvtype_parse(written, &t)) {
        *out = t;
        return true;
    }
    // Without any size the bare spelling equals the written one, which has just been refused, so
    // the fallback needs at least one number.
    bool known = qvtype_parse(bare, &t) && !sizes.empty();
    if (known) {
        switch (t.kind) {
        case kChar:
        case kVarchar:
        case kBinary:
        case kVarbinary:
            t.length = static_cast<int>(sizes.front());
            break;
        case kTime:
        case kTimestamp:
        case kTimeTz:
        case kTimestampTz:
            // The last number of the list is the fraction: TIME(0,3) and TIME(3) both end with
            // scale 3.
            t.scale = static_cast<int>(sizes.back());
            break;
        case kTinyint:
        case kSmallint:
        case kInteger:
        case kBigint:
        case kFloat:
        case kReal:
        case kDouble:
        case kDate:
            break;
        // Kinds not listed above, such as a decimal with unusable sizes, are refused instead of
        // losing the numbers that were written.
        default:
            known = false;
            break;
        }
        // These bounds apply to whatever the fallback produced: a length from 1 to 1000000 and a
        // scale of at most 18. CHAR(0) is therefore refused if it gets this far.
        known = known && t.length <= 1000000 && t.scale <= 18 && t.length > 0;
    }
    if (!known) {
        in.i = start;
        return syntax(in, err);
    }
    *out = t;
    return true;
}

// A number as written: [sign] digits [. digits] [E [sign] digits].
bool read_number(Words &in, std::string *out)
{
    size_t at = in.i;
    // Takes an index so that callers can look one word ahead. The range test comes first, which
    // lets in.i + 1 lie past the end.
    auto digits = [&](size_t k) {
        return k < in.w.size() && !in.quoted[k] && std::isdigit(static_cast<unsigned char>(in.w[k][0]));
    };
    // A minus is kept, while a plus is consumed and dropped by the comma expression, so +5 is
    // stored as 5.
    std::string s = in.accept("-") ? "-" : (in.accept("+"), "");
    if (digits(in.i))
        s += in.w[in.i++];
    // The point is a word of its own and is taken only when digits follow it. After 5 and a lone
    // point, the point is left for the caller to meet.
    if (!in.end() && !in.quoted[in.i] && in.w[in.i] == "." && digits(in.i + 1)) {
        s += "." + in.w[in.i + 1];
        in.i += 2;
    }
    // A signed exponent arrives as separate words: 1E, - and 5 are joined to 1E-5. An unsigned
    // one, 1E5, is already a single word and needs no joining.
    if (!s.empty() && (s.back() == 'E') && !in.end() && (in.w[in.i] == "-" || in.w[in.i] == "+") && digits(in.i + 1)) {
        s += in.w[in.i] + in.w[in.i + 1];
        in.i += 2;
    }
    char *end = nullptr;
    // strtod must use up the whole text, which turns away words that merely begin with a digit,
    // such as 12ABC. On failure the reader goes back to where it was, so the caller can try
    // something else.
    if (s.empty() || s == "-" || (std::strtod(s.c_str(), &end), *end != '\0')) {
        in.i = at;
        return false;
    }
    *out = s;
    return true;
}

// DEFAULT's value as SQLite keeps it: a literal, a number, a typed
// literal's text, a current date or time, or NULL (no default).
bool read_default(Words &in, std::string *sql, SqlError *err)
{
    std::string text;
    // The text is quoted again as an SQL literal because the result is later placed unchanged into
    // column definitions and into a SELECT. Whether it suits the column's type is settled later,
    // in values_fit.
    if (admin_literal(in, &text)) {
        *sql = quote_text(text);
        return true;
    }
    if (in.accept("NULL")) {
        *sql = "NULL";
        return true;
    }
    for (const char *now : {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP"})
        if (in.accept(now)) {
            *sql = now;
            return true;
        }
    // The type word is dropped and only the literal's text survives: DATE '2024-01-31' is kept as
    // '2024-01-31'.
    for (const char *typed : {"DATE", "TIME", "TIMESTAMP"})
        if (in.accept(typed)) {
            if (!admin_literal(in, &text))
                return syntax(in, err);
            *sql = quote_text(text);
            return true;
        }
    if (read_number(in, &text)) {
        *sql = text;
        return true;
    }
    return syntax(in, err);
}

// ---------------------------------------------------------------- statements

struct Piece {
    // kAdd is ADD, kType is ALTER c ALTER TYPE TO, and kName is ALTER c ALTER NAME TO. The kind
    // decides which of the other fields are filled in.
    enum Kind { kAdd, kType, kName } kind = kAdd;
    // For an ALTER, column is the name at that point of the statement, after the earlier pieces
    // have taken effect. new_name is set for kName alone.
    std::string column, new_name;
    QvType type;
    bool charset = false; // CHARACTER SET given
    bool not_null = false;
    bool has_default = false;
    std::string dflt; // as SQLite keeps it; "NULL": none
};

// The clauses after a column's type, in any order, each once.
bool read_clauses(Words &in, Piece *p, SqlError *err)
{
    // NOT NULL and NULL are read for an added column only. Either of them sets nulls, so NOT NULL
    // NULL stops at the second one.
    bool add = p->kind == Piece::kAdd, nulls = false;
    for (;;) {
        size_t at = in.i;
        // A clause that has been seen is not accepted again. The loop then ends with the repeated
        // word unread, and the caller's check of what follows meets it.
        if (!p->charset && (in.accept("CHARACTER") || in.accept("CHAR"))) {
            if (!in.accept("SET"))
                return syntax(in, err);
            std::string name;
            size_t first = in.i;
            // The name may span several words, since signs are words of their own. They are joined
            // without spaces until a comma, a semicolon or an unquoted clause word; a quoted word
            // is taken whatever it says.
            while (!in.end() &&
                   (in.quoted[in.i] || (in.w[in.i] != "," && in.w[in.i] != ";" && in.w[in.i] != "NOT" &&
                                        in.w[in.i] != "NULL" && in.w[in.i] != "DEFAULT" && in.w[in.i] != "CASCADE")))
                name += in.w[in.i++];
            int number = name.empty() ? -1 : charset_number(name);
            if (number < 0) {
                in.i = first;
                return syntax(in, err);
            }
            // The type must already be in p->type here, so the callers run read_type first. The
            // reader goes back to the start of the clause, because the clause as a whole is out of
            // place on a non-character type.
            if (!is_char_kind(p->type.kind)) {
                in.i = at;
                return syntax(in, err);
            }
            p->type.charset = number;
            p->charset = true;
        } else if (add && !nulls && in.accept("NOT")) {
            if (!in.accept("NULL"))
                return syntax(in, err);
            p->not_null = nulls = true;
        } else if (add && !nulls && in.accept("NULL")) {
            nulls = true;
        } else if (!p->has_default && in.accept("DEFAULT")) {
            if (!read_default(in, &p->dflt, err))
                return false;
            p->has_default = true;
        } else {
            // Reaching a word that starts no clause is a success, not an error. The word stays
            // unread for read_pieces, which looks for a comma, CASCADE or the end.
            return true;
        }
    }
}

// piece {, piece} [CASCADE] [;]
bool read_pieces(Words &in, std::vector<Piece> *pieces, SqlError *err)
{
    do {
        Piece p;
        if (in.accept("ADD")) {
            // COLUMN is optional, so whether it was there is not looked at.
            in.accept("COLUMN");
            if (!in.name(&p.column))
                return syntax(in, err);
            if (!read_type(in, &p.type, err) || !read_clauses(in, &p, err))
                return false;
        } else if (in.accept("ALTER")) {
            in.accept("COLUMN");
            if (!in.name(&p.column) || !in.accept("ALTER"))
                return syntax(in, err);
            if (in.accept("TYPE")) {
                p.kind = Piece::kType;
                if (!in.accept("TO"))
                    return syntax(in, err);
                if (!read_type(in, &p.type, err) || !read_clauses(in, &p, err))
                    return false;
            } else if (in.accept("NAME")) {
                p.kind = Piece::kName;
                if (!in.accept("TO") || !in.name(&p.new_name))
                    return syntax(in, err);
            } else {
                return syntax(in, err);
            }
        } else {
            return syntax(in, err);
        }
        pieces->push_back(p);
    } while (in.accept(","));
    // CASCADE is accepted for the sake of the syntax and its presence is not recorded: the
    // statement does the same with or without it.
    in.accept("CASCADE");
    return admin_finish(in, err);
}

// Whether the words from here on hold a comma outside parentheses or end
// in CASCADE: the console's statements, not SQLite's single ADD.
bool joined_or_cascade(const Words &in)
{
    // Depth keeps a comma inside a type from counting as a join. ADD C DECIMAL(10,2) gives false,
    // while ADD C INTEGER, ADD D DATE gives true at the comma at depth 0.
    int depth = 0;
    std::string last;
    for (size_t k = in.i; k < in.w.size(); ++k) {
        // A quoted word clears last, so a column named "CASCADE" at the end is not taken for the
        // keyword.
        if (in.quoted[k]) {
            last.clear();
            continue;
        }
        const std::string &w = in.w[k];
        if (w == "(")
            ++depth;
        if (w == ")")
            --depth;
        if (w == "," && depth == 0)
            return true;
        // A closing semicolon is passed over, so CASCADE followed by ; still counts as the last
        // word.
        if (w != ";")
            last = w;
    }
    return last == "CASCADE";
}

// ---------------------------------------------------------------- what is altered

struct Target {
    // Chooses which half of the struct is valid: script_id when true, table when false. Code that
    // uses table.id or table.physical has to test this first.
    bool script = false;
    AdminObject table; // a table or view
    int64_t script_id = 0;
    std::string label; // schema.name, as messages name it
};

// Tables and views are searched before scripts, so a script is found only when no table or view
// answers to the name. The view flag is compared for tables and views but ignored for scripts,
// which both ALTER TABLE and ALTER VIEW may name.
bool find_target(AdminEnv &env, const std::string &schema, const std::string &name, bool view, Target *t, SqlError *err)
{
    SqlError missing;
    if (admin_find_object(env, schema, name, &t->table, &missing)) {
        t->label = t->table.schema + "." + t->table.name;
        if (t->table.view == view)
            return true;
        *err = admin_error("42000", admin_code::kWrongKind,
                           t->label + (t->table.view ? " is a view, not a table" : " is a table, not a view"));
        return false;
    }
    // An external script's columns are altered as a table's (and their
    // comments set as a view's).
    if ((t->script_id = admin_script_id(env, schema, name)) != 0) {
        // Fetches the schema's name for the label, because the schema in the statement need not be
        // the one the script was found in. If no row comes back, the name as written is used.
        Stmt q(env.db, "SELECT S.NAME FROM main.OXA_EXTERNAL_SCRIPT X JOIN main.QVTS_SCHEMAS S ON S.ID = X.SCHEMA_ID "
                       "WHERE X.ID = ?");
        q.bind(1, t->script_id);
        t->script = true;
        t->label = (q.row() ? q.text(0) : schema) + "." + name;
        return true;
    }
    *err = missing;
    return false;
}

// The owner of a table or view passes without a privilege check. For a script there is no such
// shortcut and may_administer decides. The numbers 13 and 3 are the same domains that set_comment
// uses for scripts and tables.
bool may_alter(AdminEnv &env, const Target &t, SqlError *err)
{
    if (t.script)
        return may_administer(env, nullptr, "alter external script " + t.label, err, 13, t.script_id, "Alter");
    if (env.ctx->user_id == t.table.owner)
        return true;
    return may_administer(env, nullptr, std::string(t.table.view ? "alter view " : "alter table ") + t.label, err, 3,
                          t.table.id, "Alter");
}

SqlError unknown_column(const std::string &column, const std::string &label)
{
    return admin_error("42S22", admin_code::kUnknownObject, "Column " + column + " of " + label + " does not exist");
}

// A column of a table (its place, OXA_COLUMN's SEQ) or of an external
// script (its SEQ); -1 when there is none. The exact name first, then any case.
int64_t column_seq(AdminEnv &env, const Target &t, const std::string &column)
{
    // The comparison in ORDER BY is 1 for the exact spelling and 0 for the others, so DESC puts
    // the exact one first. NOCASE folds ASCII letters only.
    Stmt q(env.db, t.script ? "SELECT SEQ FROM main.OXA_EXTERNAL_SCRIPT_COLUMN WHERE SCRIPT_ID = ?1 AND NAME = ?2 "
                              "COLLATE NOCASE ORDER BY NAME = ?2 DESC"
                            : "SELECT cid FROM pragma_table_info(?1, 'main') WHERE name = ?2 COLLATE NOCASE ORDER BY "
                              "name = ?2 DESC");
    if (t.script)
        q.bind(1, t.script_id);
    else
        q.bind(1, t.table.physical);
    q.bind(2, column);
    return q.row() ? q.integer(0) : -1;
}

// ALTER TABLE|VIEW Q [ALTER [COLUMN] C] SET COMMENT TO '...'
AdminResult set_comment(AdminEnv &env, Words &in, bool view, const std::string &schema, const std::string &name,
                        const std::string &column)
{
    AdminResult r;
    r.handled = true;
    std::string text;
    if (!in.accept("TO") || !admin_literal(in, &text)) {
        r.error = admin_syntax(in);
        return r;
    }
    Target t;
    // The checks run in order: the end of the text, the target, then the right to alter. A missing
    // column is reported after these, so only to a user who may alter the object.
    if (!admin_finish(in, &r.error) || !find_target(env, schema, name, view, &t, &r.error) ||
        !may_alter(env, t, &r.error))
        return r;
    // A comment is keyed by domain, object id and column place. A table or view uses 3, its column
    // 4, and a script uses 13 for both. The place stays -1 for the object itself, which keeps a
    // script's own comment apart from those of its columns.
    int domain = t.script ? 13 : column.empty() ? 3 : 4;
    int64_t id = t.script ? t.script_id : t.table.id, seq = -1;
    if (!column.empty() && (seq = column_seq(env, t, column)) < 0) {
        r.error = unknown_column(column, t.label);
        return r;
    }
    if (!env.probe)
        admin_write_comment(env, domain, id, seq, text, &r.error);
    return r;
}

// ---------------------------------------------------------------- values under a new type

struct Refusal {
    // state and code are plain pointers that are not copied, so they must point at text that
    // outlives the Refusal, as string literals do.
    const char *state = "";
    const char *code = "";
    std::string reason;
};

// Always gives false, so value_fits can record the reason and refuse in a single return.
bool refuse(Refusal *why, const char *state, const char *code, const std::string &reason)
{
    *why = {state, code, reason};
    return false;
}

// A decimal number's significant digits before and after its point (an
// exponent moves the point); false when the text is no number.
bool decimal_digits(const std::string &text, int *before, int *after)
{
    size_t k = text.find_first_not_of(' ');
    if (k == std::string::npos)
        return false;
    if (text[k] == '-' || text[k] == '+')
        ++k;
    // digits collects the figures without the point, and point is the index in them where it
    // stood. For 0012.50 digits is 001250 and point is 4. The first non-zero figure is at 2 and
    // the last at 4, which gives 2 digits before and 1 after.
    std::string digits;
    int point = -1;
    for (; k < text.size() && (std::isdigit(static_cast<unsigned char>(text[k])) || text[k] == '.'); ++k) {
        if (text[k] == '.') {
            if (point >= 0)
                return false;
            point = static_cast<int>(digits.size());
        } else {
            digits += text[k];
        }
    }
    if (digits.empty())
        return false;
    // Without a written point, it stands behind the last digit.
    if (point < 0)
        point = static_cast<int>(digits.size());
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        char *end = nullptr;
        long e = std::strtol(text.c_str() + k + 1, &end, 10);
        if (end == text.c_str() + k + 1)
            return false;
        // The exponent only shifts the point: 1.5e3 has digits 15 and point 1 + 3 = 4, so 4 digits
        // before and none after. For 5e-3 the point is -2, giving 0 before and 3 after. The clamp
        // to 100000 either way keeps a huge exponent from overflowing the int.
        point += static_cast<int>(std::max(-100000L, std::min(100000L, e)));
        k = static_cast<size_t>(end - text.c_str());
    }
    while (k < text.size() && text[k] == ' ')
        ++k;
    // Anything left after the trailing spaces makes the text no number.
    if (k != text.size())
        return false;
    size_t first = digits.find_first_not_of('0'), last = digits.find_last_not_of('0');
    // Zero has no significant digits however it is written, so 0.000 reports 0 and 0 and meets any
    // scale.
    if (first == std::string::npos) {
        *before = *after = 0;
        return true;
    }
    *before = std::max(0, point - static_cast<int>(first));
    *after = std::max(0, static_cast<int>(last) + 1 - point);
    return true;
}

// Both bounds are included. The length is tested before the characters are read, so at may lie at
// or past the end of the string.
bool two_digits(const std::string &s, size_t at, int low, int high)
{
    if (at + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[at])) ||
        !std::isdigit(static_cast<unsigned char>(s[at + 1])))
        return false;
    int v = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return v >= low && v <= high;
}

// YYYY-MM-DD from *at.
bool date_part(const std::string &s, size_t *at)
{
    // Works on a copy of the position; *at moves only on success.
    size_t k = *at;
    for (size_t i = 0; i < 4; ++i)
        if (k + i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[k + i])))
            return false;
    // The length test has to stay first, since it is what makes the reads at k + 4 and k + 7
    // valid.
    if (k + 10 > s.size() || s[k + 4] != '-' || !two_digits(s, k + 5, 1, 12) || s[k + 7] != '-' ||
        !two_digits(s, k + 8, 1, 31))
        return false;
    *at = k + 10;
    return true;
}

// HH:MM[:SS[.fraction]] from *at; *fraction the fraction's significant digits.
bool time_part(const std::string &s, size_t *at, int *fraction)
{
    size_t k = *at;
    *fraction = 0;
    if (!two_digits(s, k, 0, 23) || k + 2 >= s.size() || s[k + 2] != ':' || !two_digits(s, k + 3, 0, 59))
        return false;
    k += 5;
    // Seconds are optional, but a second colon must be followed by two digits.
    if (k < s.size() && s[k] == ':') {
        if (!two_digits(s, k + 1, 0, 59))
            return false;
        k += 3;
        if (k < s.size() && s[k] == '.') {
            size_t f = ++k;
            while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])))
                ++k;
            // Trailing zeros are stripped before counting, so 12:30:45.1200 has 2 fraction digits
            // and fits a time of scale 2 with nothing lost.
            std::string digits = s.substr(f, k - f);
            while (!digits.empty() && digits.back() == '0')
                digits.pop_back();
            *fraction = static_cast<int>(digits.size());
        }
    }
    *at = k;
    return true;
}

// Whether a value (of a column of kind from) is kept whole under type to:
// a refusal, never a cut or a rounded value.
bool value_fits(sqlite3_value *v, const QvType &to, QvKind from, Refusal *why)
{
    // The storage class is read before sqlite3_value_text is called, because that call may convert
    // the value.
    int storage = sqlite3_value_type(v);
    // NULL fits every type. Whether a column may hold NULL is not decided here.
    if (storage == SQLITE_NULL)
        return true;
    // A decimal column keeps its longest values as their text in a BLOB.
    const bool decimal_text = storage == SQLITE_BLOB && (from == kDecimal || from == kNumeric);
    if (storage == SQLITE_BLOB && !decimal_text && to.kind != kBinary && to.kind != kVarbinary)
        return refuse(why, "22018", admin_code::kNotConvertible, "binary data");
    // For a decimal kept in a BLOB this reads the octets as its text, so it goes through the same
    // digit checks as any other number. A null pointer becomes an empty string.
    const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    std::string text = p ? p : "";
    bool number = storage == SQLITE_INTEGER || storage == SQLITE_FLOAT;
    int before = 0, after = 0, fraction = 0;
    size_t at = 0;
    switch (to.kind) {
    case kChar:
    case kVarchar:
        // Character types are measured in characters, binary types below in octets. Four é fit
        // CHAR(4) but take 8 octets, so they need a binary length of at least 8.
        if (characters(text) > static_cast<size_t>(to.length))
            return refuse(why, "22001", admin_code::kTooLong,
                          "longer than " + std::to_string(to.length) + " characters");
        return true;
    case kBinary:
    case kVarbinary:
        if (number)
            return refuse(why, "22018", admin_code::kNotConvertible, "a number");
        if (sqlite3_value_bytes(v) > to.length)
            return refuse(why, "22001", admin_code::kTooLong, "longer than " + std::to_string(to.length) + " octets");
        return true;
    case kTinyint:
    case kSmallint:
    case kInteger:
    case kBigint: {
        // The written digits are judged first, whatever the storage class: 12.00 passes as a whole
        // number, while 12.50 has one significant digit after the point and is refused.
        if (!decimal_digits(text, &before, &after))
            return refuse(why, "22018", admin_code::kNotConvertible, "no number");
        if (after > 0)
            return refuse(why, "22003", admin_code::kBadValue, "not a whole number");
        long double x = std::strtold(text.c_str(), nullptr);
        long double high = to.kind == kTinyint    ? 127.0L
                           : to.kind == kSmallint ? 32767.0L
                           : to.kind == kInteger  ? 2147483647.0L
                                                  : 9223372036854775807.0L;
        // The lower bound is one further from zero than the upper: TINYINT runs from -128 to 127.
        // No 64-bit integer has more than 19 digits, so longer numbers are refused by count alone.
        if (before > 19 || x > high || x < -high - 1)
            return refuse(why, "22003", admin_code::kBadValue, "out of range");
        return true;
    }
    case kNumeric:
    case kDecimal:
        if (!decimal_digits(text, &before, &after))
            return refuse(why, "22018", admin_code::kNotConvertible, "no number");
        // length is the total number of digits and scale those after the point, leaving length -
        // scale before it. Under DECIMAL(5,2), 123.45 fits with 3 and 2 digits, while 1234.5 is
        // refused because it has 4 digits before the point and 3 are allowed.
        if (after > to.scale)
            return refuse(why, "22003", admin_code::kBadValue,
                          "more than " + std::to_string(to.scale) + " digits after the point");
        if (before > to.length - to.scale)
            return refuse(why, "22003", admin_code::kBadValue,
                          "more than " + std::to_string(to.length - to.scale) + " digits before the point");
        return true;
    case kFloat:
    case kReal:
    case kDouble: {
        // A value already stored as a number skips the digit scan. An infinite float, which SQLite
        // writes as Inf, thus reaches the range test below instead of being called no number.
        if (!number && !decimal_digits(text, &before, &after))
            return refuse(why, "22018", admin_code::kNotConvertible, "no number");
        double x = std::strtod(text.c_str(), nullptr);
        // Of the three kinds only REAL is held to the range of a float; the other two refuse just
        // what strtod turns into infinity.
        if (std::isinf(x) || (to.kind == kReal && std::fabs(x) > FLT_MAX))
            return refuse(why, "22003", admin_code::kBadValue, "out of range");
        return true;
    }
    case kDate:
        // The date must be the whole text, so a timestamp is refused even at midnight.
        if (number || !date_part(text, &at) || at != text.size())
            return refuse(why, "22018", admin_code::kNotConvertible, "no date");
        return true;
    case kTime:
    case kTimestamp: {
        // A timestamp may be a bare date, which rebuild_table completes when it copies the rows.
        // Otherwise a space or a T must follow; the comma expression steps over it before
        // time_part reads on.
        bool ok = !number &&
                  (to.kind == kTime ? time_part(text, &at, &fraction)
                                    : date_part(text, &at) &&
                                          (at == text.size() || ((text[at] == ' ' || text[at] == 'T') && (++at, true) &&
                                                                 time_part(text, &at, &fraction))));
        if (!ok || at != text.size())
            return refuse(why, "22018", admin_code::kNotConvertible, to.kind == kTime ? "no time" : "no timestamp");
        // Since fraction leaves out trailing zeros, 10:00:00.500 has 1 digit and fits scale 1.
        if (fraction > to.scale)
            return refuse(why, "22003", admin_code::kBadValue,
                          "more than " + std::to_string(to.scale) + " fraction digits");
        return true;
    }
    case kTimeTz:
    case kTimestampTz:
    case kInterval:
        // No conversion from another kind is attempted here, not even from a plain time or
        // timestamp.
        if (from != to.kind)
            return refuse(why, "22018", admin_code::kNotConvertible, "of another kind");
        return true;
    }
    return true;
}

// Makes a value readable in an error message: text is quoted, numbers stand bare, BLOBs are only
// named, and long values are shortened and end in three dots.
std::string shown_value(sqlite3_value *v)
{
    const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    std::string s = p ? p : "";
    if (sqlite3_value_type(v) == SQLITE_BLOB)
        return "binary data";
    if (characters(s) > 40)
        s = s.substr(0, 40) + "...";
    return sqlite3_value_type(v) == SQLITE_TEXT ? quote_text(s) : s;
}

// ---------------------------------------------------------------- columns

struct Column {
    std::string name;   // after the statement
    std::string stored; // in the table now; empty for a new column
    // type follows the pieces, while stored_type stays as read. Their difference is what
    // type_changed looks at.
    QvType type, stored_type;
    bool not_null = false;
    std::string dflt, stored_dflt; // as SQLite keeps it; empty: none
    // The column's place in the primary key counted from 1, or 0 when it is not part of the key.
    int pk = 0;
    int64_t seq = -1;
    bool added = false, retyped = false;
};

std::vector<Column> table_columns(AdminEnv &env, const std::string &physical)
{
    std::vector<Column> out;
    // The left join keeps columns that have no row in QVTS_COLUMNS; their recorded type is then
    // NULL.
    Stmt q(env.db, "SELECT P.cid, P.name, P.type, P.\"notnull\", P.dflt_value, P.pk, C.QVTYPE FROM "
                   "pragma_table_info(?1, 'main') P LEFT JOIN main.QVTS_COLUMNS C ON C.TBL = ?1 AND C.COL = P.name "
                   "ORDER BY P.cid");
    q.bind(1, physical);
    while (q.row()) {
        Column c;
        c.seq = q.integer(0);
        c.name = c.stored = q.text(1);
        // The type recorded in QVTS_COLUMNS is tried before the one SQLite has declared. A column
        // for which neither can be parsed is given a length of 1024.
        if (!qvtype_parse(q.text(6), &c.type) && !qvtype_parse(q.text(2), &c.type))
            c.type.length = 1024;
        c.stored_type = c.type;
        c.not_null = q.integer(3) != 0;
        // Both copies start out equal, and no default becomes an empty string, so a later
        // difference means that a piece changed it.
        c.dflt = c.stored_dflt = q.is_null(4) ? "" : q.text(4);
        c.pk = static_cast<int>(q.integer(5));
        out.push_back(c);
    }
    return out;
}

// The type is not read back, so type and stored_type are not the script's real ones. alter_script
// writes a type only for a column that was added or retyped, and other columns keep what they
// have.
std::vector<Column> script_columns(AdminEnv &env, int64_t script)
{
    std::vector<Column> out;
    Stmt q(env.db, "SELECT SEQ, NAME, NULLS FROM main.OXA_EXTERNAL_SCRIPT_COLUMN WHERE SCRIPT_ID = ? ORDER BY SEQ");
    q.bind(1, script);
    while (q.row()) {
        Column c;
        c.seq = q.integer(0);
        c.name = c.stored = q.text(1);
        c.not_null = q.integer(2) == 0;
        out.push_back(c);
    }
    return out;
}

// The pieces, one after another, on the columns.
bool apply_pieces(const std::vector<Piece> &pieces, const std::string &label, std::vector<Column> *cols, SqlError *err)
{
    // Searches the list as the earlier pieces left it. After ALTER A ALTER NAME TO B, a later
    // piece must say B, and A is free for an ADD.
    auto find = [&](const std::string &name) -> Column * {
        for (Column &c : *cols)
            if (c.name == name)
                return &c;
        for (Column &c : *cols)
            if (same_name(c.name, name))
                return &c;
        return nullptr;
    };
    auto taken = [&](const std::string &name) {
        *err = admin_error("42S21", admin_code::kExists, "Column " + name + " of " + label + " exists already");
        return false;
    };
    for (const Piece &p : pieces) {
        Column *c = p.kind == Piece::kAdd ? nullptr : find(p.column);
        if (p.kind != Piece::kAdd && !c) {
            *err = unknown_column(p.column, label);
            return false;
        }
        switch (p.kind) {
        case Piece::kAdd: {
            if (find(p.column))
                return taken(p.column);
            Column n;
            n.name = p.column;
            n.type = p.type;
            n.not_null = p.not_null;
            // DEFAULT NULL means no default, which the Column records keep as an empty string.
            n.dflt = p.has_default && p.dflt != "NULL" ? p.dflt : "";
            n.added = true;
            // push_back may move the elements, so a pointer from find is good for the current
            // piece only and is looked up anew for the next.
            cols->push_back(n);
            break;
        }
        case Piece::kType: {
            QvType t = p.type;
            // The character set stays unless the piece names another.
            if (!p.charset && is_char_kind(t.kind) && is_char_kind(c->type.kind))
                t.charset = c->type.charset;
            c->type = t;
            // Set even when the same type is written again; type_changed works out whether
            // anything really differs.
            c->retyped = true;
            // Without a DEFAULT clause the old default stays, and values_fit then checks it
            // against the new type.
            if (p.has_default)
                c->dflt = p.dflt == "NULL" ? "" : p.dflt;
            break;
        }
        case Piece::kName: {
            Column *other = find(p.new_name);
            // Finding the column itself is allowed, which lets a rename change only the case of a
            // name, such as total to TOTAL.
            if (other && other != c)
                return taken(p.new_name);
            c->name = p.new_name;
            break;
        }
        }
    }
    return true;
}

// An added column never counts, even when a later piece retypes it, because it has no stored form
// to differ from. A piece that repeats the present type and default changes nothing and so causes
// no rebuild.
bool type_changed(const Column &c)
{
    return c.retyped && !c.added && (qvtype_text(c.type) != qvtype_text(c.stored_type) || c.dflt != c.stored_dflt);
}

// Every stored value and default of a column that changes its type or
// default fits the new type; the first that does not refuses the statement.
bool values_fit(AdminEnv &env, const Target &t, const std::vector<Column> &cols, SqlError *err)
{
    for (const Column &c : cols) {
        if (!c.added && !type_changed(c))
            continue;
        Refusal why;
        // The rows are scanned only if the type itself differs. A new default alone leaves stored
        // values as they are, and a script has no stored values here.
        if (!t.script && !c.added && qvtype_text(c.type) != qvtype_text(c.stored_type)) {
            std::string col = quote_identifier(c.stored);
            Stmt q(env.db, "SELECT " + col + " FROM main." + quote_identifier(t.table.physical) + " WHERE " + col +
                               " IS NOT NULL");
            while (q.row())
                if (!value_fits(sqlite3_column_value(q.st, 0), c.type, c.stored_type.kind, &why)) {
                    *err = admin_error(why.state, why.code,
                                       "Column " + c.stored + " of " + t.label + " holds " +
                                           shown_value(sqlite3_column_value(q.st, 0)) + ", which " +
                                           qvtype_text(c.type) + " cannot hold: " + why.reason);
                    return false;
                }
        }
        if (c.dflt.empty())
            continue;
        // The default is SQL text, so SQLite evaluates it. CURRENT_TIMESTAMP becomes a real date
        // and time, which is then checked like any stored value: it would be refused for a DATE
        // column.
        Stmt d(env.db, "SELECT " + c.dflt);
        if (!d.row())
            return admin_failed(env, err);
        // A new column has no earlier kind, so its own is passed as from. That is what lets a
        // default for a time zone or interval type through.
        if (!value_fits(sqlite3_column_value(d.st, 0), c.type, c.added ? c.type.kind : c.stored_type.kind, &why)) {
            *err = admin_error(why.state, why.code,
                               "The default " + shown_value(sqlite3_column_value(d.st, 0)) + " of column " + c.name +
                                   " does not fit " + qvtype_text(c.type) + ": " + why.reason);
            return false;
        }
    }
    return true;
}

// The text may hold several statements; sqlite3_exec stops at the first that fails. The message
// belongs to SQLite, so it is copied into the error before it is freed.
bool run(AdminEnv &env, const std::string &sql, SqlError *err)
{
    char *msg = nullptr;
    if (sqlite3_exec(env.db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK)
        return true;
    *err = admin_error("HY000", admin_code::kBadValue, msg ? msg : "unknown error");
    sqlite3_free(msg);
    return false;
}

// The default goes in unquoted because it is already SQL text, quoted where needed by read_default
// or as SQLite reported it.
std::string column_definition(const Column &c)
{
    std::string name = quote_identifier(c.name);
    return name + " " + sqlite_column_decl(c.type, name) + (c.not_null ? " NOT NULL" : "") +
           (c.dflt.empty() ? "" : " DEFAULT " + c.dflt);
}

// Replaces every row of the table in QVTS_COLUMNS, numbering ORD from 1 in the order of cols. Old
// names vanish with the delete, so renames need no step of their own.
bool record_types(AdminEnv &env, const std::string &physical, const std::vector<Column> &cols, SqlError *err)
{
    Stmt del(env.db, "DELETE FROM main.QVTS_COLUMNS WHERE TBL = ?");
    Stmt ins(env.db, "INSERT INTO main.QVTS_COLUMNS (TBL, COL, ORD, QVTYPE) VALUES (?, ?, ?, ?)");
    if (!del.bind(1, physical).run())
        return admin_failed(env, err);
    int64_t ord = 1;
    for (const Column &c : cols)
        if (!ins.bind(1, physical).bind(2, c.name).bind(3, ord++).bind(4, qvtype_text(c.type)).run())
            return admin_failed(env, err);
    return true;
}

// The rows that name a table by its id, which follow it to a new one.
struct IdColumn {
    const char *table;
    const char *column;
    const char *where;
};
// A system table that refers to tables by id has to be listed here, or its rows keep the id that a
// rebuild deletes. The condition 1 takes all rows. OBJECT_ID is shared between domains, so those
// entries are limited to 3 and 4 to leave a script with the same number alone.
const IdColumn kTableIds[] = {
    {"QVTS_GRANTS", "TABLE_ID", "1"},
    {"QVTS_IMAGES", "TABLE_ID", "1"},
    {"OXA_TABLE", "ID", "1"},
    {"OXA_BASE", "TABLE_ID", "1"},
    {"OXA_COLUMN", "TABLE_ID", "1"},
    {"OXA_COMMENT", "OBJECT_ID", "DOMAIN IN (3, 4)"},
    {"OXA_PRIVS", "OBJECT_ID", "DOMAIN IN (3, 4)"},
    {"OXA_COL_IMG", "TABLE_ID", "1"},
    {"OXA_FRAGMENTING_PREDS", "TABLE_ID", "1"},
    {"OXA_EXTERNAL_TABLE", "TABLE_ID", "1"},
    {"OXA_VIEW_DEPENDENCY", "DEPENDENT_ID", "1"},
    {"OXA_SLABS", "TABLE_ID", "1"},
    {"OXA_COMP", "TABLE_ID", "1"},
};

// The table made again with its new columns: its rows copied (every value
// checked before), its keys, indexes and triggers as they were, and a new
// id that its grants, comments, image, slabs and other rows follow.
bool rebuild_table(AdminEnv &env, const AdminObject &o, const std::vector<Column> &cols, SqlError *err)
{
    // Turns a stored column name into its quoted new name, for the constraints rebuilt below. A
    // name not found among the stored columns is passed on as it is.
    auto renamed = [&](const std::string &stored) {
        for (const Column &c : cols)
            if (!c.added && same_name(c.stored, stored))
                return quote_identifier(c.name);
        return quote_identifier(stored);
    };
    std::string defs;
    for (const Column &c : cols)
        defs += (defs.empty() ? "" : ", ") + column_definition(c);
    std::vector<const Column *> key;
    for (const Column &c : cols)
        if (c.pk > 0)
            key.push_back(&c);
    // The key's own order can differ from the table's. With PRIMARY KEY (B, A) on columns A, B, pk
    // is 2 for A and 1 for B, and the sort restores B, A.
    std::sort(key.begin(), key.end(), [](const Column *a, const Column *b) { return a->pk < b->pk; });
    std::string list;
    for (const Column *c : key)
        list += (list.empty() ? "" : ", ") + quote_identifier(c->name);
    if (!list.empty())
        defs += ", PRIMARY KEY (" + list + ")";
    {
        // Origin u marks indexes that come from UNIQUE constraints. Those must be written into the
        // new definition, because they have no SQL of their own to run again; indexes made by
        // CREATE INDEX are collected further down.
        Stmt idx(env.db, "SELECT name FROM pragma_index_list(?, 'main') WHERE origin = 'u' ORDER BY seq DESC");
        idx.bind(1, o.physical);
        while (idx.row()) {
            Stmt cols_of(env.db, "SELECT name FROM pragma_index_info(?) ORDER BY seqno");
            cols_of.bind(1, idx.text(0));
            list.clear();
            while (cols_of.row())
                list += (list.empty() ? "" : ", ") + renamed(cols_of.text(0));
            defs += ", UNIQUE (" + list + ")";
        }
    }
    {
        Stmt fk(env.db, "SELECT id, \"table\", \"from\", \"to\", on_update, on_delete FROM "
                        "pragma_foreign_key_list(?, 'main') ORDER BY id, seq");
        fk.bind(1, o.physical);
        int64_t id = -1;
        std::string from, to, target, actions;
        auto flush = [&] {
            if (id >= 0)
                defs +=
                    ", FOREIGN KEY (" + from + ") REFERENCES " + target + (to.empty() ? "" : " (" + to + ")") + actions;
        };
        while (fk.row()) {
            if (fk.integer(0) != id) {
                flush();
                id = fk.integer(0);
                from.clear();
                to.clear();
                actions.clear();
                target = quote_identifier(fk.text(1));
                // NO ACTION is what SQLite assumes when nothing is written, so it is left out.
                if (fk.text(4) != "NO ACTION")
                    actions += " ON UPDATE " + fk.text(4);
                if (fk.text(5) != "NO ACTION")
                    actions += " ON DELETE " + fk.text(5);
            }
            from += (from.empty() ? "" : ", ") + renamed(fk.text(2));
            // A NULL here means the key refers to the parent's primary key without naming columns,
            // and the column list is then omitted.
            if (!fk.is_null(3))
                to += (to.empty() ? "" : ", ") + quote_identifier(fk.text(3));
        }
        flush();
    }
    std::vector<std::string> again; // the indexes and triggers the drop takes along
    {
        // The comparison sorts indexes (0) ahead of triggers (1). The texts must be read before
        // the table is dropped, since they go with it.
        Stmt q(env.db, "SELECT sql FROM main.sqlite_schema WHERE tbl_name = ? AND type IN ('index', 'trigger') AND sql "
                       "IS NOT NULL ORDER BY type = 'trigger'");
        q.bind(1, o.physical);
        while (q.row())
            again.push_back(q.text(0));
    }
    // kept lists the new names to insert into and stored the expressions to select. They are
    // matched by position, so both must grow in the same pass. Added columns are in neither and
    // take their default.
    std::string kept, stored;
    for (const Column &c : cols)
        if (!c.added) {
            kept += (kept.empty() ? "" : ", ") + quote_identifier(c.name);
            // A date becomes a timestamp at midnight.
            std::string value = quote_identifier(c.stored);
            // Ten characters is the length of a bare date: 2024-01-31 becomes 2024-01-31 00:00:00,
            // while a value that already has a time is copied unchanged.
            if ((c.type.kind == kTimestamp || c.type.kind == kTimestampTz) && c.stored_type.kind != c.type.kind)
                value = "CASE WHEN length(" + value + ") = 10 THEN " + value + " || ' 00:00:00' ELSE " + value + " END";
            stored += (stored.empty() ? "" : ", ") + value;
        }
    const std::string scratch = "main.\"QVTS_REBUILD\"", table = "main." + quote_identifier(o.physical);
    // A table made WITHOUT ROWID cannot be asked for its rowid, so this statement fails to
    // prepare. Where it works, the rowids are copied so that rows keep them; LIMIT 0 reads no row.
    bool rowid = Stmt(env.db, "SELECT rowid FROM " + table + " LIMIT 0").ok();
    // A leftover scratch table is removed first. The old table is dropped only after the copy has
    // succeeded.
    if (!run(env, "DROP TABLE IF EXISTS " + scratch + "; CREATE TABLE " + scratch + " (" + defs + ")", err) ||
        !run(env,
             "INSERT INTO " + scratch + " (" + (rowid ? "rowid, " : "") + kept + ") SELECT " +
                 (rowid ? "rowid, " : "") + stored + " FROM " + table,
             err) ||
        !run(env, "DROP TABLE " + table, err))
        return false;
    // Views that read the table are left alone while it takes its name back.
    sqlite3_exec(env.db, "PRAGMA legacy_alter_table=ON", nullptr, nullptr, nullptr);
    bool back = run(env, "ALTER TABLE " + scratch + " RENAME TO " + quote_identifier(o.physical), err);
    // Switched off before the result is looked at, so that a failed rename does not leave the
    // connection in legacy mode.
    sqlite3_exec(env.db, "PRAGMA legacy_alter_table=OFF", nullptr, nullptr, nullptr);
    if (!back)
        return false;
    // Has to wait for the rename, since these statements name the table by its own name. The drop
    // has also freed the names of the old indexes and triggers by now.
    for (const std::string &sql : again)
        if (!run(env, sql, err))
            return false;
    if (!record_types(env, o.physical, cols, err))
        return false;
    // A new id, never given before; the rows that name the old one follow.
    std::string schema_id, owner, lname, created, src;
    {
        Stmt q(env.db, "SELECT SCHEMA_ID, OWNER, LNAME, CREATED, SRC FROM main.QVTS_OBJECTS WHERE ID = ?");
        q.bind(1, o.id);
        if (!q.row())
            return admin_failed(env, err);
        // Read before the delete below, because the new row repeats these values.
        schema_id = q.text(0), owner = q.text(1), lname = q.text(2), created = q.text(3), src = q.text(4);
    }
    Stmt drop(env.db, "DELETE FROM main.QVTS_OBJECTS WHERE ID = ?");
    // ID is left out so that SQLite assigns one.
    Stmt add(env.db, "INSERT INTO main.QVTS_OBJECTS (NAME, SCHEMA_ID, OWNER, LNAME, CREATED, SRC) VALUES (?, ?, ?, ?, "
                     "?, ?)");
    if (!drop.bind(1, o.id).run() ||
        !add.bind(1, o.physical).bind(2, schema_id).bind(3, owner).bind(4, lname).bind(5, created).bind(6, src).run())
        return admin_failed(env, err);
    // Must follow the insert directly, as another insert on this connection would change the
    // answer.
    int64_t id = sqlite3_last_insert_rowid(env.db);
    for (const IdColumn &m : kTableIds) {
        Stmt present(env.db, "SELECT 1 FROM main.sqlite_schema WHERE type = 'table' AND name = ?");
        present.bind(1, std::string(m.table));
        if (!present.row())
            continue; // a hidden system table
        // Table and column names cannot be bound, so they are joined in from the constant list
        // above; the ids are bound.
        Stmt move(env.db, std::string("UPDATE main.") + m.table + " SET " + m.column + " = ? WHERE " + m.column +
                              " = ? AND " + m.where);
        if (!move.bind(1, id).bind(2, o.id).run())
            return admin_failed(env, err);
    }
    // Runs after the ids have moved, so it looks for the new id. Grants on a renamed column follow
    // it to the new name, whatever case they were stored in.
    Stmt grants(env.db, "UPDATE main.QVTS_GRANTS SET COL = ? WHERE TABLE_ID = ? AND COL = ? COLLATE NOCASE");
    for (const Column &c : cols)
        if (!c.added && c.name != c.stored && !grants.bind(1, c.name).bind(2, id).bind(3, c.stored).run())
            return admin_failed(env, err);
    return true;
}

// New columns and new names, the table otherwise as it is (its id kept).
bool alter_in_place(AdminEnv &env, const AdminObject &o, const std::vector<Column> &cols, SqlError *err)
{
    const std::string table = "main." + quote_identifier(o.physical);
    Stmt grants(env.db, "UPDATE main.QVTS_GRANTS SET COL = ? WHERE TABLE_ID = ? AND COL = ? COLLATE NOCASE");
    Stmt types(env.db, "UPDATE main.QVTS_COLUMNS SET COL = ? WHERE TBL = ? AND COL = ?");
    // SQLite renames a column in the views that read it too, and refuses
    // while any view cannot be read: the invalidated ones wait aside.
    std::vector<std::pair<std::string, std::string>> aside; // name, text
    {
        // Preparing a SELECT with LIMIT 0 shows whether a view can still be read without fetching
        // rows. The names are collected first and the views dropped after this statement is
        // finished, so the schema is not changed while it is being read.
        Stmt views(env.db, "SELECT name, sql FROM main.sqlite_schema WHERE type = 'view'");
        while (views.row())
            if (!Stmt(env.db, "SELECT * FROM main." + quote_identifier(views.text(0)) + " LIMIT 0").ok())
                aside.push_back({views.text(0), views.text(1)});
    }
    for (const auto &[view, sql] : aside)
        if (!run(env, "DROP VIEW main." + quote_identifier(view), err))
            return false;
    for (const Column &c : cols) {
        if (c.added || c.name == c.stored)
            continue;
        if (!run(env,
                 "ALTER TABLE " + table + " RENAME COLUMN " + quote_identifier(c.stored) + " TO " +
                     quote_identifier(c.name),
                 err))
            return false;
        // SQLite knows nothing of these two tables, so each rename is repeated in them by hand.
        if (!grants.bind(1, c.name).bind(2, o.id).bind(3, c.stored).run() ||
            !types.bind(1, c.name).bind(2, o.physical).bind(3, c.stored).run())
            return admin_failed(env, err);
    }
    // CREATE VIEW does not check the tables and columns it names, so a view that cannot be read
    // can still be put back from its stored text.
    for (const auto &[view, sql] : aside)
        if (!run(env, sql, err))
            return false;
    Stmt ord(env.db, "SELECT COALESCE(MAX(ORD), 0) + 1 FROM main.QVTS_COLUMNS WHERE TBL = ?");
    Stmt ins(env.db, "INSERT OR REPLACE INTO main.QVTS_COLUMNS (TBL, COL, ORD, QVTYPE) VALUES (?, ?, ?, ?)");
    // New columns come after the renames, so one may take a name just given up, as in ALTER A
    // ALTER NAME TO B, ADD A INTEGER.
    for (const Column &c : cols) {
        if (!c.added)
            continue;
        if (!run(env, "ALTER TABLE " + table + " ADD COLUMN " + column_definition(c), err))
            return false;
        // ord runs once for each new column, so it sees the row inserted for the one before and
        // gives the next place. It is reset after reading so that it does not stay open during the
        // insert.
        ord.reset().bind(1, o.physical);
        int64_t next = ord.row() ? ord.integer(0) : 1;
        ord.reset();
        if (!ins.bind(1, o.physical).bind(2, c.name).bind(3, next).bind(4, qvtype_text(c.type)).run())
            return admin_failed(env, err);
    }
    return true;
}

// An external script's columns are rows of OXA_EXTERNAL_SCRIPT_COLUMN; a
// new one is a column the script sends.
bool alter_script(AdminEnv &env, int64_t script, const std::vector<Column> &cols, SqlError *err)
{
    // For a script without columns MAX gives NULL, COALESCE makes it -1, and the first SEQ is 0.
    Stmt next(env.db, "SELECT COALESCE(MAX(SEQ), -1) + 1 FROM main.OXA_EXTERNAL_SCRIPT_COLUMN WHERE SCRIPT_ID = ?");
    Stmt ins(env.db,
             "INSERT INTO main.OXA_EXTERNAL_SCRIPT_COLUMN (SCRIPT_ID, SEQ, NAME, DATATYPE, NUMTYPE, LENGTH, "
             "SCALE, PRECISN, NULLS, SOURCE_SEQ, PARTITION_SEQ, ORDER_SEQ, ORDER_DIRECTION) VALUES (?, ?, ?, ?, "
             "?, ?, ?, ?, ?, -1, -1, -1, 0)");
    Stmt type(env.db, "UPDATE main.OXA_EXTERNAL_SCRIPT_COLUMN SET DATATYPE = ?, NUMTYPE = ?, LENGTH = ?, SCALE = ?, "
                      "PRECISN = ? WHERE SCRIPT_ID = ? AND SEQ = ?");
    Stmt name(env.db, "UPDATE main.OXA_EXTERNAL_SCRIPT_COLUMN SET NAME = ? WHERE SCRIPT_ID = ? AND SEQ = ?");
    for (const Column &c : cols) {
        ColumnCodes codes = dictionary_column_codes(c.type);
        bool ok = true;
        if (c.added) {
            next.reset().bind(1, script);
            int64_t seq = next.row() ? next.integer(0) : 0;
            next.reset();
            // NULLS is the reverse of not_null: 0 for a NOT NULL column, as script_columns reads
            // it.
            ok = ins.bind(1, script)
                     .bind(2, seq)
                     .bind(3, c.name)
                     .bind(4, codes.datatype)
                     .bind(5, codes.numtype)
                     .bind(6, codes.length)
                     .bind(7, codes.scale)
                     .bind(8, codes.precisn)
                     .bind(9, c.not_null ? 0 : 1)
                     .run();
        } else {
            if (c.retyped)
                ok = type.bind(1, codes.datatype)
                         .bind(2, codes.numtype)
                         .bind(3, codes.length)
                         .bind(4, codes.scale)
                         .bind(5, codes.precisn)
                         .bind(6, script)
                         .bind(7, c.seq)
                         .run();
            // A type change and a rename are separate updates, and a column may get both. The row
            // is found by SEQ, which neither of them changes.
            if (ok && c.name != c.stored)
                ok = name.bind(1, c.name).bind(2, script).bind(3, c.seq).run();
        }
        if (!ok)
            return admin_failed(env, err);
    }
    return true;
}

AdminResult alter_table(AdminEnv &env, Words &in, const std::string &schema, const std::string &name)
{
    AdminResult r;
    r.handled = true;
    std::vector<Piece> pieces;
    Target t;
    // The whole text is parsed before the database is asked anything, so a syntax error is
    // reported ahead of a missing table or a missing right.
    if (!read_pieces(in, &pieces, &r.error) || !find_target(env, schema, name, false, &t, &r.error) ||
        !may_alter(env, t, &r.error))
        return r;
    if (!t.script && t.table.type == 'S') {
        r.error = admin_error("42000", admin_code::kProtected, "The system table " + t.label + " cannot be altered");
        return r;
    }
    std::vector<Column> cols = t.script ? script_columns(env, t.script_id) : table_columns(env, t.table.physical);
    if (!apply_pieces(pieces, t.label, &cols, &r.error) || !values_fit(env, t, cols, &r.error))
        return r;
    bool rebuild = false;
    for (const Column &c : cols) {
        // SQLite adds no column without a default for its rows, nor one whose default is the time.
        rebuild = rebuild || type_changed(c) ||
                  (c.added && ((c.not_null && c.dflt.empty()) || c.dflt.rfind("CURRENT_", 0) == 0));
        // Existing rows would have no value for such a column. An empty table may still gain it,
        // through a rebuild, because ALTER TABLE ADD COLUMN would refuse it.
        if (!t.script && c.added && c.not_null && c.dflt.empty()) {
            Stmt rows(env.db, "SELECT 1 FROM main." + quote_identifier(t.table.physical) + " LIMIT 1");
            if (rows.row()) {
                r.error = admin_error("23000", admin_code::kNeedsDefault,
                                      "Column " + c.name + " NOT NULL needs a default for the rows of " + t.label);
                return r;
            }
        }
    }
    // Every check lies above this point and every write below it, so a probe reports the same
    // refusals as a real run up to here.
    if (env.probe)
        return r;
    admin_atomic(env, &r.error, [&] {
        if (t.script)
            return alter_script(env, t.script_id, cols, &r.error);
        // rebuild is ignored for scripts, which were dealt with above. admin_rebuilt runs after
        // either way of altering a table, but only if that succeeded.
        return (rebuild ? rebuild_table(env, t.table, cols, &r.error) : alter_in_place(env, t.table, cols, &r.error)) &&
               admin_rebuilt(env, &r.error);
    });
    return r;
}

} // namespace

// A result returned without handled set tells the caller that the statement is not one for this
// code. Once handled is set, any failure is reported in the result's error.
AdminResult alteration_statement(AdminEnv &env, const std::string &text)
{
    AdminResult none;
    if (leading_word(text) != "ALTER")
        return none;
    Words in(text);
    if (!in.accept("ALTER"))
        return none;
    bool view = in.accept("VIEW");
    std::string schema, name, column;
    if ((!view && !in.accept("TABLE")) || !admin_object_name(in, &schema, &name))
        return none;
    // The words are read ahead to look for SET COMMENT, then the reader returns here, because
    // read_pieces expects to meet ADD or ALTER itself.
    size_t body = in.i;
    // [ALTER [COLUMN] C] SET COMMENT TO '...'
    if (in.accept("ALTER")) {
        in.accept("COLUMN");
        if (!in.name(&column))
            column.clear();
    }
    if (in.accept("SET")) {
        if (in.accept("COMMENT"))
            return set_comment(env, in, view, schema, name, column);
        return none; // the slab statements
    }
    in.i = body;
    // A view takes no change but a comment, so whatever else follows its name is a syntax error,
    // reported from the word after the name.
    if (view) {
        AdminResult r;
        r.handled = true;
        r.error = admin_syntax(in);
        return r;
    }
    if (in.accept("ADD")) {
        // A single ADD stays SQLite's, unless it names an external script.
        AdminObject table;
        SqlError missing;
        // ADD C INTEGER on a table is left unhandled and on an external script is taken up. With a
        // second piece or CASCADE it is taken up for either. An unknown name is also left
        // unhandled when the ADD is single.
        if (in.accept("SLABS") || (!joined_or_cascade(in) && (admin_find_object(env, schema, name, &table, &missing) ||
                                                              !admin_script_id(env, schema, name))))
            return none;
    } else if (!in.accept("ALTER")) {
        return none;
    }
    in.i = body;
    return alter_table(env, in, schema, name);
}

// Judges by the words alone, without a database. It therefore cannot tell a single ADD on an
// external script from one on a table, and answers false for both.
bool alteration_recognises(const std::string &text)
{
    if (leading_word(text) != "ALTER")
        return false;
    Words in(text);
    std::string schema, name;
    if (!in.accept("ALTER"))
        return false;
    // Any ALTER VIEW counts, matching alteration_statement, which answers malformed ones with a
    // syntax error.
    if (in.accept("VIEW"))
        return true;
    if (!in.accept("TABLE") || !admin_object_name(in, &schema, &name))
        return false;
    if (in.accept("SET"))
        return in.accept("COMMENT");
    if (in.accept("ALTER"))
        return true;
    return in.accept("ADD") && !in.accept("SLABS") && joined_or_cascade(in);
}

// Deletes the old comment before inserting the new one, so an object or column has at most one. An
// empty text therefore just removes it. id2 is the column's place, or -1 for the object itself.
bool admin_write_comment(AdminEnv &env, int domain, int64_t id, int64_t id2, const std::string &text, SqlError *err)
{
    Stmt del(env.db, "DELETE FROM main.OXA_COMMENT WHERE DOMAIN = ? AND OBJECT_ID = ? AND OBJECT_ID2 = ?");
    if (!del.bind(1, domain).bind(2, id).bind(3, id2).run())
        return admin_failed(env, err);
    if (text.empty())
        return true;
    Stmt ins(env.db, "INSERT INTO main.OXA_COMMENT (DOMAIN, OBJECT_ID, OBJECT_ID2, COMMENT) VALUES (?, ?, ?, ?)");
    return ins.bind(1, domain).bind(2, id).bind(3, id2).bind(4, text).run() || admin_failed(env, err);
}

namespace {

// Writes the lowest octet first, two hexadecimal digits each: 230 in four octets is E6000000.
std::string hex_octets(uint64_t v, int octets)
{
    std::string out;
    char b[3];
    for (int i = 0; i < octets; ++i) {
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned>((v >> (8 * i)) & 0xFF));
        out += b;
    }
    return out;
}

// The text of a single SQL literal ('it''s'); false for anything else.
bool single_literal(const std::string &s, std::string *out)
{
    if (s.size() < 2 || s.front() != '\'' || s.back() != '\'')
        return false;
    out->clear();
    for (size_t k = 1; k + 1 < s.size(); ++k) {
        if (s[k] == '\'') {
            // A quote inside must be doubled, and the closing quote cannot serve as the second of
            // the pair. This refuses 'a' || 'b', which also begins and ends with a quote.
            if (k + 2 >= s.size() || s[k + 1] != '\'')
                return false;
            ++k;
        }
        out->push_back(s[k]);
    }
    return true;
}

} // namespace

// The result is a four-octet code, a four-octet length and the value's octets, all in hexadecimal.
// The code is 104 for a string, 230 for an integer and 0 for other text. A blank default or NULL
// gives an empty string.
std::string default_code(const std::string &sqlite_default)
{
    size_t b = sqlite_default.find_first_not_of(" \t\r\n"), e = sqlite_default.find_last_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    std::string d = sqlite_default.substr(b, e - b + 1), text;
    if (upper_words(d) == "NULL")
        return "";
    if (single_literal(d, &text)) {
        // Latin-1 octets, read from UTF-8; a character beyond it shows as '?'.
        std::vector<unsigned char> octets;
        for (size_t k = 0; k < text.size();) {
            unsigned char c = static_cast<unsigned char>(text[k]);
            // The lead octet tells how many octets follow, and its remaining bits start the code
            // point. For é, C3 gives one more and the bits 3; adding A9 makes 3 * 64 + 41 = 233,
            // the single octet E9.
            int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
            uint32_t cp = more == 0 ? c : more == 1 ? c & 0x1F : more == 2 ? c & 0x0F : c & 0x07;
            for (int m = 1; m <= more && k + m < text.size(); ++m)
                cp = (cp << 6) | (text[k + m] & 0x3F);
            octets.push_back(cp <= 0xFF ? static_cast<unsigned char>(cp) : '?');
            k += 1 + more;
        }
        std::string out = hex_octets(104, 4) + hex_octets(octets.size(), 4);
        // The string's octets are written last to first: 'AB' ends in 4241 after the code 68000000
        // and the length 02000000.
        for (auto it = octets.rbegin(); it != octets.rend(); ++it)
            out += hex_octets(*it, 1);
        return out;
    }
    size_t digits = d[0] == '-' || d[0] == '+' ? 1 : 0;
    // A sign alone is not an integer, since at least one digit must follow it.
    bool integer = digits < d.size() && d.find_first_not_of("0123456789", digits) == std::string::npos;
    if (integer) {
        // strtoll reports overflow through errno and does not clear it on success, so it is reset
        // first. A number too large for 64 bits falls through to the text form below.
        errno = 0;
        char *end = nullptr;
        long long v = std::strtoll(d.c_str(), &end, 10);
        if (errno == 0 && *end == '\0') {
            // Values within 32 bits take 4 octets and others 8. Negative ones keep their two's
            // complement: -1 gives E6000000, 04000000 and FFFFFFFF.
            int octets = v >= INT32_MIN && v <= INT32_MAX ? 4 : 8;
            return hex_octets(230, 4) + hex_octets(octets, 4) + hex_octets(static_cast<uint64_t>(v), octets);
        }
    }
    // Everything else, such as 1.5 or CURRENT_DATE, is written as its own text, and here the
    // octets stay in reading order: 1.5 ends in 312E35.
    std::string out = hex_octets(0, 4) + hex_octets(d.size(), 4);
    for (unsigned char c : d)
        out += hex_octets(c, 1);
    return out;
}

} // namespace qvts
