/*
 * Answers the bulk-load statements that need more than a plain pass to SQLite: imports, exports,
 * table locks, truncation, key changes and several statements in one text. BulkSession::run()
 * lexes a text and either writes the reply and returns true, or returns false, at times with the
 * text rewritten, for its caller to carry on with. SQL made here goes through bulk_prepare() or
 * bulk_exec_ddl(). Locks and key changes sit in process-wide maps behind mutexes, and
 * transaction_end() gives a session's locks back. Text from bulk_prepass() needs the functions of
 * bulk_register_functions() on the connection.
 */
#include "server/bulk_statements.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "server/bulk_export.h"
#include "server/bulk_stream.h"
#include "server/dictionary.h"

namespace qvts {

// ---------------------------------------------------------------- shared helpers

bool bulk_delay(const BulkEnv &env)
{
    // The wait is cut into slices of 5 ms so that a cancel or a server stop is noticed soon. False
    // means the wait was interrupted; true means that it ran its length or that no delay is set.
    const int ms = env.ctx->opt.bulk_delay_ms;
    if (ms <= 0)
        return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (env.wait && ((env.wait->cancelled && *env.wait->cancelled) || (env.wait->stopping && *env.wait->stopping)))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Builds the error text as eight comma-separated fields: the code first, the quoted argument
// second, five empty ones, and the quoted message last. An empty argument leaves its field empty
// instead of quoted, so the message keeps its position.
SqlError bulk_error(const char *state, const char *code, const std::string &message, const std::string &arg1)
{
    SqlError e;
    e.code = sqlstate_code(state);
    e.text = std::string(code) + "," + (arg1.empty() ? std::string() : server_text_quote(arg1)) + ",,,,,," +
             server_text_quote(message);
    return e;
}

void write_exceptions(BerWriter &w, const std::vector<Exception> &list)
{
    // Context tag 2 holds the list and each entry sits in tag 0, both around a sequence. That is
    // why closes come in pairs; a missing one would corrupt whatever the writer adds next.
    w.open_ctx(2);
    w.open_seq();
    for (const Exception &x : list) {
        w.open_ctx(0);
        w.open_seq();
        // Code 0 is left out of the encoding. Such an entry is no error: the statements below use
        // it to carry a row count as text.
        if (x.code)
            w.ctx_int(1, x.code);
        w.ctx_octets(2, x.text);
        w.close();
        w.close();
    }
    w.close();
    w.close();
}

bool bulk_translate(BulkEnv &env, const std::string &text, Translated *t, SqlError *err)
{
    // A translate hook in the environment replaces both steps below. Without it, names are first
    // resolved through the dictionary and the result is then translated.
    if (env.translate)
        return env.translate(text, t, err);
    std::vector<TableRef> refs;
    *err = SqlError();
    // dictionary_text() reports failure through err alone, so err has to be reset before the call,
    // or an old code would be taken for a new refusal.
    std::string resolved = dictionary_text(text, env.tctx, &refs, err);
    if (err->code != 0)
        return false;
    return sql_translate(resolved, *env.tctx, t, err);
}

namespace {

// One statement of SQLite's: a text that goes on after it is refused whole
// (the rest would be neither checked nor run).
bool prepare_one(BulkEnv &env, const std::string &sql, sqlite3_stmt **st, SqlError *err)
{
    *st = nullptr;
    // SQLite sets tail to the first character it did not use, a pointer into the buffer of sql.
    // The offset computed from it below is valid only while sql is unchanged.
    const char *tail = nullptr;
    int rc = env.prepare ? env.prepare(sql, st, &tail, err) : sqlite3_prepare_v2(env.db, sql.c_str(), -1, st, &tail);
    if (rc == SQLITE_AUTH && env.prepare) {
        // *err is the refusal.
    } else if (rc != SQLITE_OK) {
        *err = sql_error(env.db, rc, sql, env.schema);
    } else if (*st && tail && tail[std::strspn(tail, " \t\r\n")] != '\0') {
        // Blanks after the statement are allowed; anything else is reported with its offset and up
        // to 30 characters. In "DELETE FROM A; DELETE FROM B" the tail is at 14, and the blank
        // moves the reported position to 15.
        size_t at = static_cast<size_t>(tail - sql.c_str());
        at += std::strspn(tail, " \t\r\n");
        err->code = sqlstate_code("42000");
        err->text = "CI2012," + server_text_quote(sql.substr(at, 30)) + ",," + std::to_string(at);
    } else {
        // True does not promise a statement: SQLite prepares an empty text to a null handle with
        // SQLITE_OK. Callers test the handle before they step it.
        return true;
    }
    sqlite3_finalize(*st);
    *st = nullptr;
    return false;
}

} // namespace

// On true the caller owns *st and must finalize it; on false it is null and there is nothing to
// free.
bool bulk_prepare(BulkEnv &env, const std::string &text, sqlite3_stmt **st, SqlError *err)
{
    *st = nullptr;
    Translated t;
    if (!bulk_translate(env, text, &t, err))
        return false;
    return prepare_one(env, t.sql, st, err);
}

// Runs one schema statement and then brings everything that mirrors the schema up to date: the
// catalogue, the dictionary and the list of the session's temporary tables. The order matters,
// since the later steps describe what the statement has just made.
bool bulk_exec_ddl(BulkEnv &env, const std::string &text, SqlError *err)
{
    Translated t;
    if (!bulk_translate(env, text, &t, err))
        return false;
    sqlite3_stmt *st = nullptr;
    if (!prepare_one(env, t.sql, &st, err))
        return false;
    // A text without a statement counts as done, and a row is accepted as success below because
    // some statements return one.
    int rc = st ? sqlite3_step(st) : SQLITE_DONE;
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        *err = sql_error(env.db, rc, t.sql, env.schema);
        sqlite3_finalize(st);
        return false;
    }
    sqlite3_finalize(st);
    std::string e;
    // Only new tables and new columns are recorded in the catalogue. A failure here goes to the
    // client, while the dictionary steps after it just log to stderr and still let the statement
    // succeed.
    if ((t.create_table || t.add_column) && !catalog_record(env.db, t, &e)) {
        *err = bulk_error("HY000", "SQ0001", e);
        return false;
    }
    if (!dictionary_after_ddl(env.db, env.ctx->opt, t, *env.tctx, &e))
        std::fprintf(stderr, "qvtestserver: session %d: dictionary not rebuilt: %s\n", env.session_id, e.c_str());
    // A temporary table gets its id and shows in the session's dictionary.
    std::vector<TempTable> temp;
    // The callback hands out ids from the server-wide live state, so temporary tables of different
    // sessions draw on one sequence. The resulting list is then published under the session's id.
    if (!dictionary_session_tables(
            env.db, env.ctx->opt, *env.tctx, [&env] { return env.ctx->live.next_temp_id(); }, &temp, &e))
        std::fprintf(stderr, "qvtestserver: session %d: temporary tables not shown: %s\n", env.session_id, e.c_str());
    env.ctx->live.set_temp_tables(env.session_id, temp);
    return true;
}

bool bulk_table_targets(BulkEnv &env, const std::string &table, std::vector<Target> *targets, std::string *sqlite_name,
                        SqlError *err)
{
    // The query is prepared but not stepped: its description alone gives the columns, and going
    // through bulk_prepare() applies the same name resolution and translation as other statements
    // get.
    sqlite3_stmt *st = nullptr;
    if (!bulk_prepare(env, "SELECT * FROM " + table, &st, err))
        return false;
    std::vector<ColumnDesc> cols;
    describe_columns(env.db, st, &cols);
    const char *db = sqlite3_column_database_name(st, 0);
    const char *name = sqlite3_column_table_name(st, 0);
    // The names belong to the prepared statement, so they are copied before it is finalized.
    // Without them the database falls back to main and the table to the name as given.
    std::string dbname = db ? db : "main", tname = name ? name : table;
    sqlite3_finalize(st);
    // Quotes inside the name are doubled, so a table a"b in main becomes main."a""b".
    std::string q = "\"";
    for (char c : tname)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    *sqlite_name = dbname + "." + q + "\"";
    std::set<std::string> not_null;
    sqlite3_stmt *info = nullptr;
    // "notnull" has to be quoted because NOTNULL is a keyword of SQLite. If this query can't be
    // prepared, the set stays empty and each target is treated as nullable.
    if (sqlite3_prepare_v2(env.db, "SELECT name, \"notnull\" FROM pragma_table_info(?, ?)", -1, &info, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(info, 1, tname.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(info, 2, dbname.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(info) == SQLITE_ROW)
            if (sqlite3_column_int(info, 1))
                not_null.insert(reinterpret_cast<const char *>(sqlite3_column_text(info, 0)));
    }
    sqlite3_finalize(info);
    targets->clear();
    for (const ColumnDesc &c : cols) {
        Target t;
        t.name = c.name;
        t.type = c.type;
        t.not_null = not_null.count(c.name) != 0;
        targets->push_back(t);
    }
    return true;
}

// Fills three dictionary tables from the unique-key fields and the built-in character sets. Each
// text deletes before it inserts, so a repeated fill does not double the rows. run() gets several
// statements in one text, and the first failure stops the rest.
bool bulk_tables_fill(const std::function<bool(const char *table, const std::string &sql)> &run,
                      const std::function<bool(const char *table)> &hidden)
{
    std::string groups = "DELETE FROM main.OXA_UQGROUP";
    // With the field table hidden there is nothing to count from, so the group table is just
    // emptied.
    if (!hidden("OXA_UQFIELD"))
        groups += "; INSERT INTO main.OXA_UQGROUP SELECT TABLE_ID, UKEY_GROUP, COUNT(*) FROM main.OXA_UQFIELD GROUP BY "
                  "TABLE_ID, UKEY_GROUP";
    std::string sets = "DELETE FROM main.OXA_CHARACTER_SET; INSERT INTO main.OXA_CHARACTER_SET VALUES ";
    bool first = true;
    for (const CharsetInfo &c : charset_catalogue()) {
        // The number of ranges is counted for each set, as it is stored in the set's own row.
        int ranges = 0;
        for (const CharsetRange &r : charset_ranges())
            if (r.charset == c.id)
                ++ranges;
        // A negative parent means that the set inherits from none and is stored as NULL. The name
        // is put between apostrophes as it is, so a catalogue name must not contain one.
        sets += std::string(first ? "" : ", ") + "(" + std::to_string(c.id) + ", '" + c.name + "', " +
                (c.fixed_width ? "1" : "0") + ", " + std::to_string(c.octets) + ", " + (c.ascii7 ? "1" : "0") + ", " +
                (c.full_unicode ? "1" : "0") + ", " + std::to_string(ranges) + ", " + std::to_string(c.unknown) + ", " +
                (c.inherits < 0 ? std::string("NULL") : std::to_string(c.inherits)) + ")";
        first = false;
    }
    std::string translation =
        "DELETE FROM main.OXA_CHARSET_TRANSLATION; INSERT INTO main.OXA_CHARSET_TRANSLATION VALUES ";
    first = true;
    for (const CharsetRange &r : charset_ranges()) {
        translation += std::string(first ? "" : ", ") + "(" + std::to_string(r.charset) + ", " +
                       std::to_string(r.start) + ", " + std::to_string(r.end) + ", " + std::to_string(r.unicode_start) +
                       ")";
        first = false;
    }
    return run("OXA_UQGROUP", groups) && run("OXA_CHARACTER_SET", sets) && run("OXA_CHARSET_TRANSLATION", translation);
}

// ---------------------------------------------------------------- statement texts

namespace {

// Quoted names have a kind of their own, so that a table called "ALL" is not mistaken for the
// keyword. kMarker covers both ? and :name.
enum TokKind { kWord, kQuoted, kString, kPunct, kNumber, kMarker };

// begin and end are byte offsets, end exclusive, and cover the quotes that up leaves out. They are
// valid only for the very text that was lexed.
struct Tok {
    TokKind kind;
    std::string up;    // words upper-cased, quoted names without quotes, strings without quotes
    size_t begin, end; // in the text
};

// Splits a text into tokens, dropping blanks and comments. It has no failure: an unclosed string
// or comment simply runs to the end of the text, and unknown characters become single punctuation
// tokens.
std::vector<Tok> lex(const std::string &s)
{
    std::vector<Tok> out;
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t e = s.find("*/", i + 2);
            i = e == std::string::npos ? n : e + 2;
            continue;
        }
        size_t b = i;
        if (c == '\'' || c == '"') {
            std::string body;
            ++i;
            while (i < n) {
                if (s[i] == static_cast<char>(c)) {
                    // A doubled quote stands for one quote inside the text. 'it''s' gives the body
                    // it's, while begin and end span all seven characters.
                    if (i + 1 < n && s[i + 1] == static_cast<char>(c)) {
                        body.push_back(s[i]);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                body.push_back(s[i++]);
            }
            out.push_back({c == '\'' ? kString : kQuoted, body, b, i});
            continue;
        }
        // Bytes from 0x80 up count as letters, so a name in UTF-8 stays one token.
        if (std::isalpha(c) || c == '_' || c >= 0x80) {
            while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '$' ||
                             static_cast<unsigned char>(s[i]) >= 0x80))
                ++i;
            std::string w = s.substr(b, i - b);
            for (char &ch : w)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            out.push_back({kWord, w, b, i});
            continue;
        }
        if (std::isdigit(c)) {
            // Letters and dots belong to a number, so 1.5e3 is one token. A signed exponent is
            // not: 1e-5 becomes 1e, - and 5.
            while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.'))
                ++i;
            out.push_back({kNumber, s.substr(b, i - b), b, i});
            continue;
        }
        if (c == '?') {
            out.push_back({kMarker, "?", b, ++i});
            continue;
        }
        // Only a colon directly before a letter or an underscore starts a marker; any other colon
        // is punctuation.
        if (c == ':' && i + 1 < n && (std::isalpha(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '_')) {
            ++i;
            while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_'))
                ++i;
            out.push_back({kMarker, s.substr(b, i - b), b, i});
            continue;
        }
        out.push_back({kPunct, std::string(1, static_cast<char>(c)), b, ++i});
    }
    return out;
}

// An index past the end gives false, so the callers can probe for a long form without checking the
// length first. It also covers t.size() - 1 on an empty list, which wraps to a huge index.
bool is(const std::vector<Tok> &t, size_t k, const char *w)
{
    return k < t.size() && t[k].kind == kWord && t[k].up == w;
}
bool punct(const std::vector<Tok> &t, size_t k, const char *p)
{
    return k < t.size() && t[k].kind == kPunct && t[k].up == p;
}

// A table name (name, or schema.name) starting at token k; the index after it.
size_t table_name(const std::vector<Tok> &t, size_t k, std::string *last)
{
    // 0 can mean "no name" because a name found at k ends at k + 1 or later. For "S"."T" starting
    // at token 2 the result is 5 and last is T. A dot without a name after it is left to the
    // caller.
    if (k >= t.size() || (t[k].kind != kWord && t[k].kind != kQuoted))
        return 0;
    size_t e = k + 1;
    *last = t[k].kind == kWord ? t[k].up : t[k].up;
    if (punct(t, e, ".") && e + 1 < t.size() && (t[e + 1].kind == kWord || t[e + 1].kind == kQuoted)) {
        *last = t[e + 1].up;
        e += 2;
    }
    return e;
}

std::string slice(const std::string &s, const std::vector<Tok> &t, size_t a, size_t b)
{
    // Returns the source text of tokens a up to but not including b, with its quotes, blanks and
    // comments as written. b must not exceed the number of tokens.
    if (a >= b || a >= t.size())
        return std::string();
    return s.substr(t[a].begin, t[b - 1].end - t[a].begin);
}

std::string quote_ident(const std::string &name)
{
    std::string q = "\"";
    for (char c : name)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Statements of one text that follow each other on new lines (the
// checkpoint update, the format table's rows): split where a line begins
// with a statement's keyword at the outer level.
std::vector<std::string> split_lines(const std::string &s)
{
    std::vector<std::string> pieces;
    std::vector<Tok> t = lex(s);
    // Only a text that starts with LOCK or INSERT can be such a group. An empty result means "not
    // a group", here and at the end.
    if (t.empty() || !(is(t, 0, "LOCK") || is(t, 0, "INSERT")))
        return pieces;
    size_t start = 0;
    int depth = 0;
    for (size_t k = 0; k < t.size(); ++k) {
        if (punct(t, k, "("))
            ++depth;
        if (punct(t, k, ")"))
            --depth;
        if (k == 0 || depth != 0 || t[k].kind != kWord)
            continue;
        if (t[k].up != "LOCK" && t[k].up != "INSERT" && t[k].up != "UPDATE" && t[k].up != "DELETE")
            continue;
        // The keyword counts only if a line break lies between it and the token before. "LOCK
        // TABLE C IN EXCLUSIVE MODE", a new line and "UPDATE C ..." give two pieces; the same
        // words on one line give none.
        size_t nl = s.find('\n', t[k - 1].end);
        if (nl == std::string::npos || nl > t[k].begin)
            continue;
        pieces.push_back(s.substr(start, t[k].begin - start));
        start = t[k].begin;
    }
    pieces.push_back(s.substr(start));
    // A single piece is an ordinary statement, reported as no group so that the other branches of
    // run() can handle it.
    if (pieces.size() < 2)
        pieces.clear();
    return pieces;
}

int markers_in(const std::string &s)
{
    // Counting by token keeps a question mark inside a string, a quoted name or a comment from
    // being taken for a parameter.
    int n = 0;
    for (const Tok &k : lex(s))
        if (k.kind == kMarker)
            ++n;
    return n;
}

// ---------------------------------------------------------------- table locks

std::mutex g_lock_mutex;
std::map<std::string, int> g_locks; // table (as stored) -> session
// The number of lock conflicts still to be reported on purpose. -1 means that it has not been
// loaded from the options yet.
std::atomic<int> g_lock_conflicts{-1};

bool take_conflict(const Options &o)
{
    // The first caller loads the configured number; the exchange lets just one thread do so. With
    // 2 configured, two calls return true and the third false, whichever sessions make them.
    int cur = g_lock_conflicts.load();
    if (cur < 0) {
        g_lock_conflicts.compare_exchange_strong(cur, o.lock_conflicts);
        cur = g_lock_conflicts.load();
    }
    // A failed exchange reloads cur, so the loop tries again with the current count and cannot
    // take it below zero.
    while (cur > 0)
        if (g_lock_conflicts.compare_exchange_weak(cur, cur - 1))
            return true;
    return false;
}

// What a server without DELETE ... ALL answers (--no-delete-all).
SqlError delete_all_refused()
{
    return bulk_error("42000", "CI2012", "DELETE FROM table ALL is not supported by this server");
}

SqlError lock_conflict(const std::string &table)
{
    return bulk_error("40001", "DA0005", "table " + table + " is locked by another session", table);
}

// The stored name of the table that tokens k to e name ("S"."T", S.T or T
// as the session resolves it), empty when there is none. A temporary table
// is the session's own: its key says so.
std::string stored_table(BulkEnv &env, const std::vector<Tok> &t, size_t k, size_t e)
{
    if (!e || e <= k)
        return std::string();
    // Three tokens mean schema, dot and name. With a name alone the schema stays empty, and only
    // then are temporary tables looked at.
    std::string schema = e - k >= 3 ? t[k].up : std::string(), name = t[e - 1].up;
    if (schema.empty()) {
        sqlite3_stmt *q = nullptr;
        bool temp = false;
        // Temporary tables are tried before the dictionary, so one of them hides a permanent table
        // of the same name. With the session id in the key, two sessions can each lock a temporary
        // table T without a conflict.
        if (sqlite3_prepare_v2(env.db,
                               "SELECT 1 FROM temp.sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE", -1,
                               &q, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            temp = sqlite3_step(q) == SQLITE_ROW;
        }
        sqlite3_finalize(q);
        if (temp)
            return "temp." + std::to_string(env.session_id) + "." + name;
    }
    TableRef ref;
    if (!dictionary_resolve(env.db, env.ctx->opt, *env.tctx, schema, name, &ref))
        return std::string();
    return ref.physical;
}

// The name SQLite knows a stored table by (the key above without its
// session for a temporary one).
std::string sqlite_name(const std::string &stored)
{
    // For "temp.7.T" the search starts after "temp.", finds the dot behind the 7 and leaves T.
    // Other names are returned as they are.
    if (stored.rfind("temp.", 0) != 0)
        return stored;
    return stored.substr(stored.find('.', 5) + 1);
}

// ---------------------------------------------------------------- users' keys

struct KeyChanges {
    std::vector<std::string> added; // OpenSSH lines
    std::set<std::string> dropped;  // base64 texts
};
std::mutex g_key_mutex;
// The configured keys in the options are not altered; changes are kept here beside them and
// applied on lookup. They last as long as the process, and g_key_mutex guards each access.
std::map<std::string, KeyChanges> g_keys; // by upper-case user name

std::string key_body(const std::string &line)
{
    // Takes the second field of a key line, the part that identifies a key whatever its comment
    // says: "ssh-rsa AAAB me" gives AAAB. A line without a blank is taken as the key itself.
    size_t a = line.find_first_of(" \t");
    if (a == std::string::npos)
        return line;
    size_t b = line.find_first_not_of(" \t", a);
    if (b == std::string::npos)
        return std::string();
    size_t e = line.find_first_of(" \t", b);
    return line.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

std::string upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// Gives the keys that count for a user now: the configured ones less those dropped, followed by
// those added. Users are matched in upper case, and one without changes gets the configured list
// back as it is.
std::vector<std::string> bulk_user_keys(const std::string &user, const std::vector<std::string> &configured)
{
    std::lock_guard<std::mutex> lock(g_key_mutex);
    auto it = g_keys.find(upper(user));
    if (it == g_keys.end())
        return configured;
    std::vector<std::string> out;
    for (const std::string &k : configured)
        if (!it->second.dropped.count(key_body(k)))
            out.push_back(k);
    for (const std::string &k : it->second.added)
        out.push_back(k);
    return out;
}

// ---------------------------------------------------------------- the session's statements

BulkSession::BulkSession(const BulkEnv &env) : env_(env)
{}

BulkSession::~BulkSession()
{
    // The open imports are destroyed while the session still holds its table locks; the locks are
    // given up only afterwards.
    imports_.clear();
    transaction_end();
}

void BulkSession::transaction_end()
{
    // Only entries of this session are erased. Nothing else removes a lock, so each one lasts
    // until this is called.
    std::lock_guard<std::mutex> lock(g_lock_mutex);
    for (auto it = g_locks.begin(); it != g_locks.end();)
        it = it->second == env_.session_id ? g_locks.erase(it) : std::next(it);
}

void BulkSession::drop_command(int64_t command)
{
    // Forgets the import kept for this command number. A later chunk under the same number would
    // start a new import.
    imports_.erase(command);
}

bool BulkSession::is_export(const std::string &query) const
{
    std::vector<Tok> t = lex(query);
    return is(t, 0, "EXPORT");
}

std::shared_ptr<ExportCursor> BulkSession::declare_export(const std::string &query, std::vector<ColumnDesc> *cols,
                                                          SqlError *err)
{
    return ExportCursor::create(env_, query, cols, err);
}

bool BulkSession::recognises(const std::string &text) const
{
    // Decides by tokens alone, without touching the database. The test is looser than run(): a
    // text accepted here may still be turned down there with false.
    std::vector<Tok> t = lex(text);
    if (t.empty())
        return false;
    // LOCK SYSTEM is an administration statement.
    if (is(t, 0, "IMPORT") || (is(t, 0, "LOCK") && !is(t, 1, "SYSTEM")) || is(t, 0, "TRUNCATE"))
        return true;
    // Texts that start with LOCK were accepted above already, so this finds the groups that start
    // with INSERT.
    if (!split_lines(text).empty())
        return true;
    // ALTER USER u ADD|DROP ...: the user's keys (other ALTER USER forms are not this layer's).
    if (is(t, 0, "ALTER") && is(t, 1, "USER") && (is(t, 3, "ADD") || is(t, 3, "DROP")))
        return true;
    if (is(t, 0, "ALTER") && is(t, 1, "TABLE") && text.find('(') != std::string::npos)
        return true;
    if (is(t, 0, "CREATE"))
        for (size_t k = 1; k + 1 < t.size(); ++k)
            if (is(t, k, "FOR") && is(t, k + 1, "SELECT"))
                return true;
    if (is(t, 0, "DELETE")) {
        // Checks the last token, which covers the DELETE ... ALL form whatever the table name
        // looks like.
        if (is(t, t.size() - 1, "ALL"))
            return true;
        for (size_t k = 0; k + 2 < t.size(); ++k)
            if (is(t, k, "DISTINCT") && is(t, k + 1, "FROM") && is(t, k + 2, "ANY"))
                return true;
    }
    return false;
}

bool BulkSession::run(BerWriter &w, std::string *text, const std::vector<ParamType> &types, const BerNode *rows,
                      int64_t command)
{
    // s refers to *text, so assigning *text changes s as well. From then on the offsets in t no
    // longer fit, and slice() must not be used; the words held in the tokens remain valid.
    const std::string &s = *text;
    std::vector<Tok> t = lex(s);
    if (t.empty())
        return false;
    SqlError err;
    // Returns true because an error reply is an answer too; false would tell the caller to go on
    // with the statement.
    auto fail = [&](const SqlError &e) {
        write_exceptions(w, {{e.code, e.text}});
        return true;
    };
    // IMPORT :H INTO table
    if (is(t, 0, "IMPORT")) {
        if (t.size() < 4 || t[1].kind != kMarker || !is(t, 2, "INTO"))
            return fail(bulk_error("42000", "CI2012", "IMPORT ? INTO table expected"));
        // A closing semicolon is cut off so that it does not become part of the target.
        size_t end = t.size();
        if (punct(t, end - 1, ";"))
            --end;
        return run_import(w, slice(s, t, 3, end), rows, command);
    }
    // This has to come before the LOCK branch. Otherwise a group that begins with LOCK TABLE would
    // take the lock and be answered there, and its other statements would be lost.
    std::vector<std::string> pieces = split_lines(s);
    if (!pieces.empty())
        return run_multi(w, pieces, types, rows);
    // LOCK TABLE name IN EXCLUSIVE MODE
    if (is(t, 0, "LOCK") && !is(t, 1, "SYSTEM")) {
        std::string last;
        size_t e = is(t, 1, "TABLE") ? table_name(t, 2, &last) : 0;
        if (!e)
            return fail(bulk_error("42000", "CI2012", "LOCK TABLE name IN EXCLUSIVE MODE expected"));
        // Only the name is passed on. A lock that is granted writes nothing to w; true alone says
        // that the statement has been dealt with.
        if (!run_lock(slice(s, t, 2, e), &err))
            return fail(err);
        return true;
    }
    if (is(t, 0, "ALTER") && is(t, 1, "USER") && (is(t, 3, "ADD") || is(t, 3, "DROP")))
        return run_alter_user(w, s);
    // TRUNCATE becomes a DELETE without a condition, and the caller runs the new text.
    if (is(t, 0, "TRUNCATE")) {
        std::string last;
        size_t e = is(t, 1, "TABLE") ? table_name(t, 2, &last) : 0;
        if (!e)
            return fail(bulk_error("42000", "CI2012", "TRUNCATE TABLE name expected"));
        *text = "DELETE FROM " + slice(s, t, 2, e);
        return false;
    }
    if (is(t, 0, "DELETE") && is(t, 1, "FROM")) {
        std::string target_last;
        size_t e = table_name(t, 2, &target_last);
        // ALL must be the last word, apart from a semicolon. The statement is then cut down to
        // DELETE FROM and the name, unless the option makes the server refuse this form.
        if (e && is(t, e, "ALL") && (e + 1 == t.size() || punct(t, e + 1, ";"))) {
            if (env_.ctx->opt.no_delete_all)
                return fail(delete_all_refused());
            *text = "DELETE FROM " + slice(s, t, 2, e);
            return false;
        }
        // DELETE FROM T WHERE (a, b) IS NOT DISTINCT FROM ANY (SELECT a, b FROM N)
        if (e && is(t, e, "WHERE") && punct(t, e + 1, "(")) {
            // Walks to the parenthesis that closes the column list. close is not advanced at depth
            // 0, so it ends on that token; for an unclosed list it ends at t.size(), where the
            // tests below are false.
            size_t k = e + 2, close = k;
            int depth = 1;
            while (close < t.size() && depth) {
                if (punct(t, close, "("))
                    ++depth;
                if (punct(t, close, ")"))
                    --depth;
                if (depth)
                    ++close;
            }
            if (is(t, close + 1, "IS") && is(t, close + 2, "NOT") && is(t, close + 3, "DISTINCT") &&
                is(t, close + 4, "FROM") && is(t, close + 5, "ANY") && punct(t, close + 6, "(") &&
                is(t, close + 7, "SELECT")) {
                // Splits tokens a to b at the commas outside nested parentheses, so "a, F(b, c)"
                // gives two items.
                auto items = [&](size_t a, size_t b) {
                    std::vector<std::string> v;
                    size_t from = a;
                    int d = 0;
                    for (size_t m = a; m < b; ++m) {
                        if (punct(t, m, "("))
                            ++d;
                        if (punct(t, m, ")"))
                            --d;
                        if (d == 0 && punct(t, m, ",")) {
                            v.push_back(slice(s, t, from, m));
                            from = m + 1;
                        }
                    }
                    v.push_back(slice(s, t, from, b));
                    return v;
                };
                std::vector<std::string> left = items(k, close);
                // sel is the first token after SELECT. The search stops at the FROM of the outer
                // level; without one, fromk reaches the end and table_name() returns 0.
                size_t sel = close + 8, fromk = sel;
                int d = 0;
                while (fromk < t.size() && !(d == 0 && is(t, fromk, "FROM"))) {
                    if (punct(t, fromk, "("))
                        ++d;
                    if (punct(t, fromk, ")"))
                        --d;
                    ++fromk;
                }
                std::string source_last;
                size_t se = table_name(t, fromk + 1, &source_last);
                std::vector<std::string> right = items(sel, fromk);
                // Both lists need the same length, since they are paired by position. A source
                // that is more than a plain table name fails the test for the closing parenthesis
                // and leaves the statement to the caller.
                if (se && left.size() == right.size() && punct(t, se, ")")) {
                    // IS treats two NULLs as equal, just as IS NOT DISTINCT FROM does; = would
                    // leave such rows undeleted. (a, b) against a, b becomes QVTS_T.a IS QVTS_S.a
                    // AND QVTS_T.b IS QVTS_S.b, so the items must be plain column names.
                    std::string cond;
                    for (size_t m = 0; m < left.size(); ++m)
                        cond += (m ? " AND " : "") + std::string("QVTS_T.") + left[m] + " IS QVTS_S." + right[m];
                    std::string target = slice(s, t, 2, e);
                    // The join goes into a list of row ids, so a target row that matches several
                    // source rows is deleted and counted once. This needs a target table that has
                    // a rowid.
                    std::string sql = "DELETE FROM " + target + " WHERE rowid IN (SELECT QVTS_T.rowid FROM " + target +
                                      " QVTS_T, " + slice(s, t, fromk + 1, se) + " QVTS_S WHERE " + cond + ")";
                    sqlite3_stmt *st = nullptr;
                    if (!bulk_prepare(env_, sql, &st, &err))
                        return fail(err);
                    int rc = sqlite3_step(st);
                    int64_t count = sqlite3_changes64(env_.db);
                    sqlite3_finalize(st);
                    if (rc != SQLITE_DONE)
                        return fail(sql_error(env_.db, rc, sql, env_.schema));
                    write_exceptions(w, {{0, std::to_string(count)}});
                    return true;
                }
            }
        }
        return false;
    }
    // CREATE [GLOBAL|LOCAL] TEMPORARY TABLE N FOR SELECT * FROM T [ON COMMIT PRESERVE ROWS]
    if (is(t, 0, "CREATE")) {
        size_t k = 1;
        while (is(t, k, "GLOBAL") || is(t, k, "LOCAL"))
            ++k;
        bool temp = is(t, k, "TEMPORARY") || is(t, k, "TEMP");
        if (temp && is(t, k + 1, "TABLE")) {
            std::string name_last;
            size_t e = table_name(t, k + 2, &name_last);
            if (e && is(t, e, "FOR") && is(t, e + 1, "SELECT") && punct(t, e + 2, "*") && is(t, e + 3, "FROM")) {
                std::string source_last;
                size_t se = table_name(t, e + 4, &source_last);
                if (!se)
                    return fail(bulk_error("42000", "CI2012", "a table name expected after FROM"));
                std::string name = slice(s, t, k + 2, e);
                // For a name without a schema this looks at the session's temporary tables and at
                // the dictionary, so a permanent table of that name also refuses the statement.
                if (!stored_table(env_, t, k + 2, e).empty())
                    return fail(bulk_error("42S01", "CI8023", "table " + name_last + " already exists", name_last));
                std::vector<Target> cols;
                std::string physical;
                if (!bulk_table_targets(env_, slice(s, t, e + 4, se), &cols, &physical, &err))
                    return fail(err);
                // The new table is spelled out column by column from the source: quoted name, type
                // text and NOT NULL. No rows are copied, and keys or defaults are not carried
                // over.
                std::string defs;
                for (const Target &c : cols)
                    defs += (defs.empty() ? "" : ", ") + quote_ident(c.name) + " " + qvtype_text(c.type) +
                            (c.not_null ? " NOT NULL" : "");
                // Going through bulk_exec_ddl() gets the new table into the catalogue and the
                // session's dictionary, which a direct call to SQLite would not do.
                if (!bulk_exec_ddl(env_, "CREATE TEMPORARY TABLE " + name + " (" + defs + ")", &err))
                    return fail(err);
                return true;
            }
        }
        return false;
    }
    // ALTER TABLE t ...: locks, and the parenthesised ADD of the checkpoint table.
    if (is(t, 0, "ALTER") && is(t, 1, "TABLE")) {
        std::string last;
        size_t e = table_name(t, 2, &last);
        if (!e)
            return false;
        std::string stored = stored_table(env_, t, 2, e);
        // A configured conflict is used up here too, before the real lock table is looked at.
        if (take_conflict(env_.ctx->opt))
            return fail(lock_conflict(last));
        {
            // ALTER TABLE only checks for a lock of another session and takes none itself. The
            // block ends the hold on the mutex before the database is queried below.
            std::lock_guard<std::mutex> lock(g_lock_mutex);
            auto it = g_locks.find(stored);
            if (!stored.empty() && it != g_locks.end() && it->second != env_.session_id)
                return fail(lock_conflict(last));
        }
        size_t a = e;
        std::string rest;
        // ALTER TABLE T (ADD C INTEGER) is rewritten without the parentheses, and a moves to the
        // token after the opening one so that the check below sees ADD in both spellings.
        if (punct(t, a, "(") && punct(t, t.size() - 1, ")")) {
            rest = slice(s, t, a + 1, t.size() - 1);
            *text = "ALTER TABLE " + slice(s, t, 2, e) + " " + rest;
            a = a + 1;
        }
        if (is(t, a, "ADD")) {
            size_t c = is(t, a + 1, "COLUMN") ? a + 2 : a + 1;
            if (c < t.size() && (t[c].kind == kWord || t[c].kind == kQuoted) && !stored.empty()) {
                sqlite3_stmt *q = nullptr;
                bool exists = false;
                if (sqlite3_prepare_v2(env_.db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE", -1,
                                       &q, nullptr) == SQLITE_OK) {
                    // sqlite_name() returns a temporary string that is gone after this line, so
                    // SQLite must make its own copy: SQLITE_TRANSIENT.
                    sqlite3_bind_text(q, 1, sqlite_name(stored).c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(q, 2, t[c].up.c_str(), -1, SQLITE_TRANSIENT);
                    exists = sqlite3_step(q) == SQLITE_ROW;
                }
                sqlite3_finalize(q);
                if (exists)
                    return fail(bulk_error("42S21", "SQ0101", "column " + t[c].up + " already exists in table " + last,
                                           t[c].up));
            }
        }
        return false;
    }
    (void)types;
    return false;
}

bool BulkSession::run_import(BerWriter &w, const std::string &target, const BerNode *rows, int64_t command)
{
    // Joins the data of all rows of this request into one chunk, taking the first parameter of
    // each. Rows without a value there add nothing.
    std::string chunk;
    if (rows)
        for (const BerNode &row : rows->children)
            if (!row.children.empty() && !row.children[0].children.empty())
                chunk += row.children[0].children[0].text();
    std::vector<Exception> reply;
    // Without a command number the import lives for this one call. With one it is kept in
    // imports_, so that data sent in several executions goes on in the same statement.
    if (command < 0) {
        ImportStatement once(env_, target);
        once.execute(chunk, &reply);
    } else {
        // operator[] creates an empty entry for a new number, hence the test. The target is read
        // on the first chunk only; later ones use the import as it was opened.
        std::unique_ptr<ImportStatement> &st = imports_[command];
        if (!st)
            st = std::make_unique<ImportStatement>(env_, target);
        st->execute(chunk, &reply);
    }
    write_exceptions(w, reply);
    return true;
}

bool BulkSession::run_lock(const std::string &table, SqlError *err)
{
    // Only the text of the name is passed in, so it is lexed again to get the tokens
    // stored_table() works on.
    std::vector<Tok> t = lex(table);
    std::string last;
    size_t e = table_name(t, 0, &last);
    std::string stored = stored_table(env_, t, 0, e);
    if (stored.empty()) {
        *err = bulk_error("42S02", "CI3013", "table " + last + " does not exist", env_.schema);
        // Replaces the text from bulk_error(), which has room for one argument, because this code
        // carries two: the schema and the table.
        err->text = "CI3013," + server_text_quote(env_.schema) + "," + server_text_quote(last);
        return false;
    }
    if (take_conflict(env_.ctx->opt)) {
        *err = lock_conflict(last);
        return false;
    }
    // The check and the entry happen under one hold of the mutex, so two sessions cannot both find
    // the table free. A lock that another session holds is refused at once, without waiting, while
    // a session may lock its own table again.
    std::lock_guard<std::mutex> lock(g_lock_mutex);
    auto it = g_locks.find(stored);
    if (it != g_locks.end() && it->second != env_.session_id) {
        *err = lock_conflict(last);
        return false;
    }
    g_locks[stored] = env_.session_id;
    return true;
}

bool BulkSession::run_multi(BerWriter &w, const std::vector<std::string> &pieces, const std::vector<ParamType> &types,
                            const BerNode *rows)
{
    size_t nrows = rows ? rows->children.size() : 0;
    int64_t count = 0;
    bool counted = false;
    std::string last_word;
    // The whole group runs once for each parameter row, and once when there are none.
    for (size_t r = 0; r < std::max<size_t>(nrows, 1); ++r) {
        // These are pointers into the request's tree, not copies. A null entry is a parameter
        // without a value; it is left unbound below, which SQLite reads as NULL.
        std::vector<const BerNode *> values;
        if (r < nrows)
            for (const BerNode &p : rows->children[r].children)
                values.push_back(p.children.empty() ? nullptr : &p.children[0]);
        // Values are counted through all pieces of a row, whereas markers start again at 1 in each
        // piece. If the first takes two values, the first marker of the second gets values[2].
        size_t next_value = 0;
        for (const std::string &piece : pieces) {
            std::vector<Tok> t = lex(piece);
            SqlError err;
            if (is(t, 0, "LOCK")) {
                std::string last;
                size_t e = is(t, 1, "TABLE") ? table_name(t, 2, &last) : 0;
                if (!e)
                    err = bulk_error("42000", "CI2012", "LOCK TABLE name IN EXCLUSIVE MODE expected");
                // The first failure ends the group with its error. Statements that ran before it
                // are not undone here.
                if (!e || !run_lock(slice(piece, t, 2, e), &err)) {
                    write_exceptions(w, {{err.code, err.text}});
                    return true;
                }
                continue;
            }
            sqlite3_stmt *st = nullptr;
            if (!bulk_prepare(env_, piece, &st, &err)) {
                write_exceptions(w, {{err.code, err.text}});
                return true;
            }
            int markers = markers_in(piece);
            for (int m = 0; m < markers && st; ++m) {
                size_t v = next_value++;
                if (v < values.size() && values[v])
                    value_bind(st, m + 1, *values[v], v < types.size() ? types[v] : ParamType());
            }
            int rc = st ? sqlite3_step(st) : SQLITE_DONE;
            if (st)
                sqlite3_finalize(st);
            if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
                SqlError e = sql_error(env_.db, rc, piece, env_.schema);
                write_exceptions(w, {{e.code, e.text}});
                return true;
            }
            if (!t.empty() && (t[0].up == "INSERT" || t[0].up == "UPDATE" || t[0].up == "DELETE")) {
                // Counts add up only over neighbouring statements of the same kind. Three one-row
                // INSERTs give 3; an UPDATE of one row after them starts again and gives 1, so the
                // reply speaks of the last kind.
                count = (counted && last_word == t[0].up ? count : 0) + sqlite3_changes64(env_.db);
                counted = true;
                last_word = t[0].up;
            }
        }
    }
    std::vector<Exception> reply;
    if (counted)
        reply.push_back({0, std::to_string(count)});
    // A searched UPDATE or DELETE that touched no row ends with "no data".
    if (counted && count == 0 && (last_word == "UPDATE" || last_word == "DELETE"))
        reply.push_back({100, ""});
    // A group that held only locks has no count, and nothing is written for it.
    if (!reply.empty())
        write_exceptions(w, reply);
    return true;
}

bool BulkSession::run_alter_user(BerWriter &w, const std::string &text)
{
    std::vector<Tok> t = lex(text);
    auto fail = [&](const SqlError &e) {
        write_exceptions(w, {{e.code, e.text}});
        return true;
    };
    if (t.size() < 5 || (t[2].kind != kWord && t[2].kind != kQuoted))
        return fail(bulk_error("42000", "CI2012", "ALTER USER name ADD RSA|DSA KEY '...' or DROP KEY '...' expected"));
    std::string user = t[2].up;
    bool add = is(t, 3, "ADD");
    std::string type, key, name;
    // k is the next token to read. ADD has the key type at 4 and KEY at 5, while DROP has KEY at
    // 4.
    size_t k = 4;
    if (add) {
        if (is(t, k, "RSA"))
            type = "ssh-rsa";
        else if (is(t, k, "DSA"))
            type = "ssh-dss";
        else
            return fail(bulk_error("42000", "CI2012", "RSA or DSA expected after ADD"));
        ++k;
    } else if (!is(t, 3, "DROP")) {
        return fail(bulk_error("42000", "CI2012", "ADD or DROP expected after ALTER USER " + user));
    }
    if (!is(t, k, "KEY") || k + 1 >= t.size() || t[k + 1].kind != kString)
        return fail(bulk_error("42000", "CI2012", "KEY '<base64>' expected"));
    // The body of a string token is not upper-cased, unlike a word, which matters because base64
    // distinguishes case.
    key = t[k + 1].up;
    k += 2;
    if (add && is(t, k, "AS")) {
        if (k + 1 >= t.size() || (t[k + 1].kind != kQuoted && t[k + 1].kind != kWord))
            return fail(bulk_error("42000", "CI2012", "a key name expected after AS"));
        name = t[k + 1].up;
        k += 2;
    }
    if (k < t.size() && !punct(t, k, ";"))
        return fail(bulk_error("42000", "CI2012", "unexpected text after the key"));
    // Only the alphabet is checked. It rules out blanks, so the key stays one field in the line
    // built below and key_body() finds it again.
    if (key.empty() ||
        key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") != std::string::npos)
        return fail(bulk_error("42000", "CI2012", "the key is not base64 text"));
    // Only SYS and the user may change the user's keys.
    if (env_.tctx->user_id != 1 && upper(env_.tctx->user_name) != upper(user))
        return fail(bulk_error("42000", "AM0030", "no privilege to change the keys of user " + user, user));
    const UserEntry *entry = nullptr;
    for (const UserEntry &u : env_.ctx->opt.users)
        if (upper(u.name) == upper(user))
            entry = &u;
    // A user may come from the options or from the server's user table. An unknown one is no
    // error: it gets the same answer as a key that was not found, count 0 with "no data".
    bool known = entry != nullptr;
    if (!known) {
        sqlite3_stmt *q = nullptr;
        if (sqlite3_prepare_v2(env_.db, "SELECT 1 FROM main.QVTS_USERS WHERE NAME = ? COLLATE NOCASE", -1, &q,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(q, 1, user.c_str(), -1, SQLITE_TRANSIENT);
            known = sqlite3_step(q) == SQLITE_ROW;
        }
        sqlite3_finalize(q);
    }
    bool changed = false;
    if (known) {
        std::lock_guard<std::mutex> lock(g_key_mutex);
        KeyChanges &kc = g_keys[upper(user)];
        if (add) {
            // An added key must not stay in the dropped set, or a configured copy of it would
            // remain hidden.
            kc.dropped.erase(key);
            kc.added.push_back(type + " " + key + (name.empty() ? std::string() : " " + name));
            changed = true;
        } else {
            // DROP removes added lines outright, whereas a configured key can only be hidden
            // through the dropped set. The count test makes a second DROP of the same key report
            // no change.
            for (auto it = kc.added.begin(); it != kc.added.end();)
                if (key_body(*it) == key)
                    it = kc.added.erase(it), changed = true;
                else
                    ++it;
            if (entry)
                for (const std::string &c : entry->public_keys)
                    if (key_body(c) == key && !kc.dropped.count(key))
                        kc.dropped.insert(key), changed = true;
        }
    }
    std::vector<Exception> reply{{0, changed ? "1" : "0"}};
    if (!changed)
        reply.push_back({100, ""});
    write_exceptions(w, reply);
    return true;
}

// ---------------------------------------------------------------- casts to character sets

namespace {

void fn_charset(sqlite3_context *c, int, sqlite3_value **v)
{
    // Checks the name and passes the first argument through unchanged. The set matters only to an
    // enclosing cast to bytes, which reads it from the SQL text and not from this value.
    const unsigned char *name = sqlite3_value_text(v[1]);
    if (charset_number(name ? reinterpret_cast<const char *>(name) : "") < 0) {
        std::string msg = std::string("unknown character set ") + (name ? reinterpret_cast<const char *>(name) : "");
        return sqlite3_result_error(c, msg.c_str(), -1);
    }
    sqlite3_result_value(c, v[0]);
}

// The bytes of a value: text in the named set (LATIN1 without a name).
void fn_varbinary(sqlite3_context *c, int n, sqlite3_value **v)
{
    // NULL stays NULL and a blob is returned byte for byte. Anything else is taken as text and
    // converted to the chosen set.
    int type = sqlite3_value_type(v[0]);
    if (type == SQLITE_NULL)
        return sqlite3_result_null(c);
    if (type == SQLITE_BLOB)
        return sqlite3_result_blob(c, sqlite3_value_blob(v[0]), sqlite3_value_bytes(v[0]), SQLITE_TRANSIENT);
    int cs = 1;
    if (n > 1) {
        const unsigned char *name = sqlite3_value_text(v[1]);
        cs = charset_number(name ? reinterpret_cast<const char *>(name) : "");
        if (cs < 0)
            return sqlite3_result_error(c, "unknown character set", -1);
    }
    const unsigned char *p = sqlite3_value_text(v[0]);
    // The length is asked for after sqlite3_value_text(), so that it belongs to the UTF-8 form;
    // with it, text after an embedded zero byte is kept.
    std::string text(p ? reinterpret_cast<const char *>(p) : "", static_cast<size_t>(sqlite3_value_bytes(v[0])));
    std::string bytes;
    // The result is not looked at: a character the set lacks is replaced and does not fail the
    // query.
    charset_encode(cs, text, &bytes);
    sqlite3_result_blob(c, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// The set named by a cast that the prepass made: CAST(QV_CHARSET(e, 'x') AS t).
std::string charset_of_cast(const std::string &expr)
{
    // Works only on an expression whose inner cast bulk_prepass() has rewritten already. For
    // CAST(QV_CHARSET(A, 'LATIN1') AS VARCHAR(9)) the token before the closing parenthesis of
    // QV_CHARSET is the string, and LATIN1 is returned.
    std::vector<Tok> t = lex(expr);
    if (!(is(t, 0, "CAST") && punct(t, 1, "(") && is(t, 2, "QV_CHARSET") && punct(t, 3, "(")))
        return std::string();
    int depth = 0;
    for (size_t m = 3; m < t.size(); ++m) {
        if (punct(t, m, "("))
            ++depth;
        else if (punct(t, m, ")") && --depth == 0)
            return m > 0 && t[m - 1].kind == kString ? t[m - 1].up : std::string();
    }
    return std::string();
}

std::string literal(const std::string &v)
{
    std::string lit = "'";
    for (char ch : v)
        lit += ch == '\'' ? std::string("''") : std::string(1, ch);
    return lit + "'";
}

} // namespace

void bulk_register_functions(sqlite3 *db)
{
    // SQLITE_DETERMINISTIC tells SQLite that equal arguments give equal results, so a function
    // added with these flags must not depend on session state.
    int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "QV_CHARSET", 2, flags, nullptr, fn_charset, nullptr, nullptr);
    sqlite3_create_function(db, "QV_VARBINARY", 1, flags, nullptr, fn_varbinary, nullptr, nullptr);
    sqlite3_create_function(db, "QV_VARBINARY", 2, flags, nullptr, fn_varbinary, nullptr, nullptr);
}

std::string bulk_prepass(const std::string &text)
{
    // Rewrites casts that SQLite does not know. CAST(CAST(A AS VARCHAR(9) CHARACTER SET LATIN1) AS
    // VARBINARY(9)) first gets QV_CHARSET(A, 'LATIN1') in the inner cast; the outer then becomes
    // QV_VARBINARY of that cast with 'LATIN1' as second argument.
    std::vector<Tok> t = lex(text);
    std::vector<size_t> casts;
    for (size_t k = 0; k + 1 < t.size(); ++k)
        if (is(t, k, "CAST") && punct(t, k + 1, "("))
            casts.push_back(k);
    if (casts.empty())
        return text;
    std::string s = text;
    // From the last cast back: a later cast is inside an earlier one or
    // after it, so the earlier positions stay valid.
    for (auto it = casts.rbegin(); it != casts.rend(); ++it) {
        // Each replacement shifts the text behind it, so the tokens are taken afresh. The index of
        // an earlier cast still holds, since nothing before it has changed.
        std::vector<Tok> cur = lex(s);
        size_t k = *it;
        int depth = 0;
        size_t as_at = 0, close = 0;
        // Only an AS at depth 1 belongs to this cast; one inside a nested cast or subquery lies
        // deeper. A cast without AS or without its closing parenthesis is left as it is.
        for (size_t m = k + 1; m < cur.size(); ++m) {
            if (punct(cur, m, "("))
                ++depth;
            else if (punct(cur, m, ")") && --depth == 0) {
                close = m;
                break;
            } else if (depth == 1 && is(cur, m, "AS")) {
                as_at = m;
            }
        }
        if (!as_at || !close)
            continue;
        std::string expr = slice(s, cur, k + 2, as_at);
        size_t set_at = 0;
        for (size_t m = as_at + 1; m + 1 < close; ++m)
            if ((is(cur, m, "CHAR") || is(cur, m, "CHARACTER")) && is(cur, m + 1, "SET"))
                set_at = m;
        std::string replacement;
        if (set_at && set_at + 2 < close) {
            // The cast keeps its type (results are described by it); the set
            // is for an enclosing cast to bytes.
            std::string type = slice(s, cur, as_at + 1, set_at);
            // The name is cut from the text and not from one token, because a name such as UTF-8
            // is lexed into several.
            std::string name = s.substr(cur[set_at + 2].begin, cur[close].begin - cur[set_at + 2].begin);
            while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
                name.pop_back();
            replacement = "CAST(QV_CHARSET(" + expr + ", " + literal(name) + ") AS " + type + ")";
        } else if (is(cur, as_at + 1, "VARBINARY") || (is(cur, as_at + 1, "BINARY") && is(cur, as_at + 2, "VARYING"))) {
            std::string set = charset_of_cast(expr);
            replacement = "QV_VARBINARY(" + expr + (set.empty() ? std::string() : ", " + literal(set)) + ")";
        } else {
            continue;
        }
        s = s.substr(0, cur[k].begin) + replacement + s.substr(cur[close].end);
    }
    return s;
}

} // namespace qvts
