/*
 * Carries out statements on connectors, script environments, external scripts and compressed maps
 * by changing catalogue tables in SQLite. object_statement reads the leading keywords and passes
 * the rest to one handler; an unhandled result tells the caller that the text belongs elsewhere.
 * The handlers keep one order: parse, find the object, check the privilege, stop if env.probe is
 * set, then write. A probe therefore reports syntax, lookup and privilege errors without changing
 * a row. object_recognises answers from the keywords alone and does not touch the database.
 */
#include "server/objects.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "server/admin_privileges.h"
#include "server/alter.h"
#include "server/sqlite_helpers.h"

namespace qvts {

namespace {

// Passed to the privilege check and to the comment writer alike, so both mean the same kind of
// object.
const int kConnectorDomain = 9, kEnvironmentDomain = 10, kScriptDomain = 13;

bool word_char(char c)
{
    // The cast is needed because isalnum is undefined for negative char values, which bytes above
    // 127 can be.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string trimmed(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    // A blank string has no first character to keep, and substr would throw on npos. For "  ab " b
    // is 2 and e is 3, so two characters remain.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// An object of a catalogue table by name: the exact spelling first, then
// any case; 0 when there is none.
int64_t named_id(AdminEnv &env, const char *table, const std::string &name)
{
    // The comparison in ORDER BY gives 1 for the exact spelling and 0 for another case, so DESC
    // puts the exact one first. Since 0 is the answer for no match, no object may have the id 0.
    Stmt q(env.db, std::string("SELECT ID FROM main.") + table +
                       " WHERE NAME = ?1 COLLATE NOCASE ORDER BY NAME = ?1 DESC LIMIT 1");
    q.bind(1, name);
    return q.row() ? q.integer(0) : 0;
}

SqlError unknown(const std::string &what, const std::string &name)
{
    return admin_error("42S02", admin_code::kUnknownObject, what + " " + name + " does not exist");
}

// SET COMMENT TO '...' [;]
bool comment_text(Words &in, std::string *text, SqlError *err)
{
    if (!in.accept("TO") || !admin_literal(in, text)) {
        *err = admin_syntax(in);
        return false;
    }
    return admin_finish(in, err);
}

// ---------------------------------------------------------------- connectors and script environments

// ALTER CONNECTOR N SET SOURCE TO [S] | TARGET TO '...' | COMMAND TO '...' | COMMENT TO '...'
AdminResult alter_connector(AdminEnv &env, Words &in, const std::string &text)
{
    // Until SET has been read the result stays unhandled, which leaves the other forms of the
    // statement to their own code. From there on each failure is reported as this statement's
    // error.
    AdminResult r;
    std::string name, value;
    if (!in.name(&name) || !in.accept("SET"))
        return r; // ACTIVATE, DEACTIVATE, RELOAD: admin_statements.cpp's
    r.handled = true;
    // The name chosen here is spliced into the UPDATE below, as a column name cannot be bound; it
    // must come from these constants and not from the statement's text.
    const char *column = in.accept("SOURCE")    ? "SOURCE"
                         : in.accept("TARGET")  ? "TARGET"
                         : in.accept("COMMAND") ? "COMMAND"
                         : in.accept("COMMENT") ? "COMMENT"
                                                : nullptr;
    if (!column) {
        r.error = admin_syntax(in);
        return r;
    }
    bool source = std::string(column) == "SOURCE";
    if (source) {
        // Whatever follows TO, as written: a literal or a quoted name without
        // its quotes, nothing to clear the source.
        size_t at = admin_after_words(text, {"SET", "SOURCE", "TO"});
        if (!in.accept("TO") || at == std::string::npos) {
            r.error = admin_syntax(in);
            return r;
        }
        // Takes the raw text rather than tokens, so spacing inside the source survives. The loop
        // removes semicolons and blanks in turn: "abc ; ;" becomes "abc ;" and then "abc".
        value = trimmed(text.substr(at));
        while (!value.empty() && value.back() == ';')
            value = trimmed(value.substr(0, value.size() - 1));
        // Only a value that is one quoted token loses its quotes; with a second token it stays as
        // written.
        Words rest(value);
        if (rest.w.size() == 1 && rest.quoted[0])
            value = rest.w[0][0] == '\'' ? rest.w[0].substr(1) : rest.w[0];
    } else if (!in.accept("TO") || !admin_literal(in, &value) || !admin_finish(in, &r.error)) {
        // admin_finish may have set an error of its own, which is kept. When TO or the literal was
        // at fault the code is still 0, and the general syntax error fills it.
        if (r.error.code == 0)
            r.error = admin_syntax(in);
        return r;
    }
    int64_t id = named_id(env, "OXA_EXTERNAL_CONNECTOR", name);
    if (!id) {
        r.error = unknown("Connector", name);
        return r;
    }
    if (!may_administer(env, "Create Connector", "alter connector " + name, &r.error, kConnectorDomain, id, "Alter") ||
        env.probe)
        return r;
    // A comment does not go through the UPDATE on the connector's row but through the shared
    // comment writer.
    if (std::string(column) == "COMMENT") {
        admin_write_comment(env, kConnectorDomain, id, -1, value, &r.error);
        return r;
    }
    // An empty source is stored as NULL, while an empty target or command is stored as an empty
    // string.
    Stmt set(env.db, std::string("UPDATE main.OXA_EXTERNAL_CONNECTOR SET ") + column + " = ? WHERE ID = ?");
    if (source && value.empty())
        set.null(1);
    else
        set.bind(1, value);
    if (!set.bind(2, id).run())
        admin_failed(env, &r.error);
    return r;
}

// ALTER SCRIPT ENVIRONMENT N SET COMMENT TO '...'
AdminResult alter_environment(AdminEnv &env, Words &in)
{
    // Only the comment can be changed, so once a name is read any other continuation is a syntax
    // error and not left to other code.
    AdminResult r;
    std::string name, comment;
    if (!in.name(&name))
        return r;
    r.handled = true;
    if (!in.accept("SET") || !in.accept("COMMENT")) {
        r.error = admin_syntax(in);
        return r;
    }
    if (!comment_text(in, &comment, &r.error))
        return r;
    int64_t id = named_id(env, "OXA_SCRIPT_ENVIRONMENT", name);
    if (!id) {
        r.error = unknown("Script environment", name);
        return r;
    }
    if (may_administer(env, "Create Script Environment", "alter script environment " + name, &r.error,
                       kEnvironmentDomain, id, "Alter") &&
        !env.probe)
        admin_write_comment(env, kEnvironmentDomain, id, -1, comment, &r.error);
    return r;
}

// ---------------------------------------------------------------- external scripts

// S'tag(text)tag' after SET SCRIPT: the text up to the first ")tag'".
bool delimited_text(const std::string &text, size_t at, std::string *out, SqlError *err)
{
    // Reports a syntax error from the given position on. The position is clamped because substr
    // throws when it starts beyond the end.
    auto bad = [&](size_t from) {
        *err = admin_syntax(Words(text.substr(std::min(from, text.size()))));
        return false;
    };
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at + 1 >= text.size() || (text[at] != 'S' && text[at] != 's') || text[at + 1] != '\'')
        return bad(at);
    // The tag may be empty. For S'x(a)b)x' the tag is "x" and the closing mark is ")x'", so the
    // plain ")" after "a" does not end the text and the result is "a)b". The first closing mark
    // ends it, so the script must not contain that mark itself.
    size_t tag_start = at + 2, open = tag_start;
    while (open < text.size() && word_char(text[open]))
        ++open;
    if (open >= text.size() || text[open] != '(')
        return bad(at);
    std::string close = ")" + text.substr(tag_start, open - tag_start) + "'";
    size_t end = text.find(close, open + 1);
    if (end == std::string::npos)
        return bad(at);
    // After the closing mark only blanks and a single semicolon may follow; anything else is
    // reported from that point.
    std::string rest = trimmed(text.substr(end + close.size()));
    if (!rest.empty() && rest != ";")
        return bad(end + close.size());
    *out = text.substr(open + 1, end - open - 1);
    return true;
}

// The text's first piece stays beside the script, the others go to the
// fragments, each of size characters.
std::vector<std::string> pieces_of(const std::string &text, int size)
{
    // Starts with one empty piece, so pieces[0] exists even for an empty text and alter_script can
    // bind it unchecked.
    std::vector<std::string> out(1);
    int n = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        // UTF-8 continuation bytes have the form 10xxxxxx and do not count as characters, so a
        // character is never split. With size 2, "aéb" gives "aé" and "b", although "aé" takes
        // three bytes.
        bool starts = (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
        if (starts && n == size) {
            out.emplace_back();
            n = 0;
        }
        if (starts)
            ++n;
        out.back().push_back(text[k]);
    }
    return out;
}

// ALTER EXTERNAL SCRIPT Q SET COMMENT TO '...' | SET SCRIPT S'tag(...)tag'
AdminResult alter_script(AdminEnv &env, Words &in, const std::string &text)
{
    // Handled from the start: the caller has already read EXTERNAL SCRIPT, so a bad name or a
    // missing SET is an error here.
    AdminResult r;
    r.handled = true;
    std::string schema, name, value;
    if (!admin_object_name(in, &schema, &name) || !in.accept("SET")) {
        r.error = admin_syntax(in);
        return r;
    }
    bool comment = in.accept("COMMENT");
    if (!comment && !in.accept("SCRIPT")) {
        r.error = admin_syntax(in);
        return r;
    }
    // A comment is read from the tokens, but a script body is cut from the raw text, since
    // splitting it into words would lose its exact spelling.
    if (comment ? !comment_text(in, &value, &r.error)
                : !delimited_text(text, admin_after_words(text, {"SET", "SCRIPT"}), &value, &r.error))
        return r;
    int64_t id = admin_script_id(env, schema, name);
    std::string label = (schema.empty() ? "" : schema + ".") + name;
    if (!id) {
        r.error = unknown("External script", label);
        return r;
    }
    if (!may_administer(env, nullptr, "alter external script " + label, &r.error, kScriptDomain, id, "Alter") ||
        env.probe)
        return r;
    if (comment) {
        admin_write_comment(env, kScriptDomain, id, -1, value, &r.error);
        return r;
    }
    std::vector<std::string> pieces = pieces_of(value, env.opt->fragment_size);
    // The first piece and the fragments form one text, so they are written in one atomic step; a
    // new beginning beside old fragments would read as a mixed script. The old fragments go first,
    // so a shorter text leaves no tail of the longer one.
    admin_atomic(env, &r.error, [&] {
        Stmt main_text(env.db, "UPDATE main.OXA_EXTERNAL_SCRIPT SET SCRIPT_TEXT = ? WHERE ID = ?");
        Stmt drop(env.db, "DELETE FROM main.OXA_SQL_FRAGMENTS WHERE TYPE = 45 AND ID = ?");
        Stmt add(env.db, "INSERT INTO main.OXA_SQL_FRAGMENTS (ID, TYPE, SEQ, TEXT) VALUES (?, 45, ?, ?)");
        if (!main_text.bind(1, pieces[0]).bind(2, id).run() || !drop.bind(1, id).run())
            return admin_failed(env, &r.error);
        // pieces[0] is already stored with the script, so the fragments begin with pieces[1] at
        // SEQ 0; three pieces give the SEQ values 0 and 1.
        for (size_t k = 1; k < pieces.size(); ++k)
            if (!add.bind(1, id).bind(2, static_cast<int64_t>(k - 1)).bind(3, pieces[k]).run())
                return admin_failed(env, &r.error);
        return true;
    });
    return r;
}

// ---------------------------------------------------------------- compressed maps

enum class MapAction { kStatistics, kCreate, kDropStatistics, kDrop };

// What OXA_COMP says of one column: a time that is not null sets the flag. A column without a row
// there has neither.
struct MapState {
    bool statistics = false, map = false;
};

// Serves all four actions, which share their syntax, lookup and checks and differ in what wanted
// demands and in the final write. Statistics come before a map, and a map must be dropped before
// its statistics. All columns are checked before the first write.
AdminResult compressed(AdminEnv &env, Words &in, MapAction action)
{
    AdminResult r;
    r.handled = true;
    std::string schema, name;
    if (!in.accept("ON") || !admin_object_name(in, &schema, &name)) {
        r.error = admin_syntax(in);
        return r;
    }
    std::vector<std::pair<std::string, int64_t>> named; // column, precision (0: none)
    if (in.accept("(")) {
        do {
            std::string column;
            int64_t precision = -1; // none given
            // PRECISION is read only when statistics are made. For the other actions the word
            // stays unread, so the test for a comma or the closing parenthesis fails and gives a
            // syntax error.
            if (!in.name(&column) ||
                (action == MapAction::kStatistics && in.accept("PRECISION") && !admin_number(in, &precision))) {
                r.error = admin_syntax(in);
                return r;
            }
            named.push_back({column, precision});
        } while (in.accept(","));
        if (!in.accept(")")) {
            r.error = admin_syntax(in);
            return r;
        }
    }
    AdminObject table;
    if (!admin_finish(in, &r.error) || !admin_find_object(env, schema, name, &table, &r.error))
        return r;
    std::string label = table.schema + "." + table.name;
    if (table.view) {
        r.error = admin_error("42000", admin_code::kWrongKind, label + " is a view, not a table");
        return r;
    }
    bool statistics = action == MapAction::kStatistics || action == MapAction::kDropStatistics;
    // Indexed by MapAction, as is the list none further down, so both must keep the order of its
    // values.
    static const char *const whats[] = {"update compressed statistics of ", "create compressed maps of ",
                                        "drop compressed statistics of ", "drop compressed maps of "};
    // The table's owner needs no privilege; the check runs only for other users.
    if (env.ctx->user_id != table.owner &&
        !may_administer(env, nullptr, whats[static_cast<int>(action)] + label, &r.error, 3, table.id,
                        statistics ? "Update Statistics" : "Alter"))
        return r;
    // The key is the cid from SQLite, counted from 0, and the same number is the SEQ stored in
    // OXA_COMP.
    std::map<int64_t, std::string> columns; // by place
    std::vector<int64_t> chosen;
    {
        Stmt q(env.db, "SELECT cid, name FROM pragma_table_info(?, 'main') ORDER BY cid");
        q.bind(1, table.physical);
        while (q.row())
            columns[q.integer(0)] = q.text(1);
    }
    for (const auto &[column, precision] : named) {
        // An exact match wins wherever it stands; otherwise the first column equal in upper case
        // is taken. With columns "a" at 0 and "A" at 1, the name "A" first sets 0 and then moves
        // to 1, while "a" stays at 0.
        int64_t seq = -1;
        for (const auto &[s, n] : columns)
            if (n == column || (seq < 0 && upper_words(n) == upper_words(column)))
                seq = s;
        if (seq < 0) {
            r.error = admin_error("42S22", admin_code::kUnknownObject,
                                  "Column " + column + " of " + label + " does not exist");
            return r;
        }
        if (precision != -1 && (precision < 1 || precision > 32)) {
            r.error =
                admin_error("22003", admin_code::kBadValue,
                            "The precision of column " + column + " is 1 to 32, not " + std::to_string(precision));
            return r;
        }
        // A column listed twice is handled once, at its first place in the list.
        if (std::find(chosen.begin(), chosen.end(), seq) == chosen.end())
            chosen.push_back(seq);
    }
    std::map<int64_t, MapState> state;
    {
        Stmt q(env.db,
               "SELECT SEQ, STATS_TIME IS NOT NULL, INDEX_TIME IS NOT NULL FROM main.OXA_COMP WHERE TABLE_ID = ?");
        q.bind(1, table.id);
        while (q.row())
            state[q.integer(0)] = {q.integer(1) != 0, q.integer(2) != 0};
    }
    // What each action needs of a column, and what it does without a list.
    static const char *const none[] = {"", "has compressed statistics", "has compressed statistics without a map",
                                       "has a compressed map"};
    // Tells whether the action can apply to a column. The reason in why may be set even when the
    // answer is true, so it has meaning only after false.
    auto wanted = [&](int64_t seq, std::string *why) {
        // count is asked first because state[seq] alone would add an entry for a column without a
        // row.
        MapState s = state.count(seq) ? state[seq] : MapState();
        switch (action) {
        case MapAction::kStatistics:
            return true;
        case MapAction::kCreate:
            *why = "has no compressed statistics";
            return s.statistics;
        case MapAction::kDropStatistics:
            *why = s.map ? "has a compressed map, which needs its statistics" : "has no compressed statistics";
            return s.statistics && !s.map;
        case MapAction::kDrop:
            *why = "has no compressed map";
            return s.map;
        }
        return false;
    };
    std::string why;
    // Without a list the action takes the columns it can apply to and passes over the rest in
    // silence; finding none is an error.
    if (named.empty()) {
        for (const auto &[seq, column] : columns)
            if (wanted(seq, &why))
                chosen.push_back(seq);
        if (chosen.empty()) {
            r.error = admin_error("42000", admin_code::kNoStatistics,
                                  "No column of " + label + " " + none[static_cast<int>(action)]);
            return r;
        }
    }
    // A listed column that does not qualify fails the whole statement before anything is written.
    // Columns chosen without a list have passed this test already.
    for (int64_t seq : chosen)
        if (!wanted(seq, &why)) {
            r.error =
                admin_error("42000", admin_code::kNoStatistics, "Column " + columns[seq] + " of " + label + " " + why);
            return r;
        }
    if (env.probe)
        return r;
    int64_t pages = 1;
    {
        // Integer division counts one page for each full thousand rows, plus one: an empty table
        // gives 1 and 2500 rows give 3. The table name is quoted because it cannot be bound.
        Stmt q(env.db, "SELECT COUNT(*) / 1000 + 1 FROM main." + quote_identifier(table.physical));
        if (q.row())
            pages = q.integer(0);
    }
    admin_atomic(env, &r.error, [&] {
        // Inserts a row only where none exists; the UPDATE after it then sets the time and pages
        // in either case. A row that already has a map keeps its INDEX_TIME and INDEX_SIZE this
        // way, which a plain replacement would lose.
        Stmt add(env.db, "INSERT INTO main.OXA_COMP (TABLE_ID, SEQ, STATS_TIME, BLOCK_PAGES) SELECT ?1, ?2, "
                         "datetime('now'), ?3 WHERE NOT EXISTS (SELECT 1 FROM main.OXA_COMP WHERE TABLE_ID = ?1 AND "
                         "SEQ = ?2)");
        Stmt again(env.db, "UPDATE main.OXA_COMP SET STATS_TIME = datetime('now'), BLOCK_PAGES = ?3 WHERE TABLE_ID = "
                           "?1 AND SEQ = ?2");
        // The size comes from the pages stored with the statistics, not from a new count: 3 pages
        // give 192, even if the table has grown since.
        Stmt map(env.db, "UPDATE main.OXA_COMP SET INDEX_TIME = datetime('now'), INDEX_SIZE = BLOCK_PAGES * 64 WHERE "
                         "TABLE_ID = ?1 AND SEQ = ?2");
        // Only the map's columns are cleared. The row stays, so the statistics remain and a map
        // can be created again, whereas dropping the statistics deletes the row.
        Stmt unmap(env.db, "UPDATE main.OXA_COMP SET INDEX_TIME = NULL, INDEX_SIZE = NULL WHERE TABLE_ID = ?1 AND "
                           "SEQ = ?2");
        Stmt drop(env.db, "DELETE FROM main.OXA_COMP WHERE TABLE_ID = ?1 AND SEQ = ?2");
        for (int64_t seq : chosen) {
            bool ok = true;
            switch (action) {
            case MapAction::kStatistics:
                ok = add.bind(1, table.id).bind(2, seq).bind(3, pages).run() &&
                     again.bind(1, table.id).bind(2, seq).bind(3, pages).run();
                break;
            case MapAction::kCreate:
                ok = map.bind(1, table.id).bind(2, seq).run();
                break;
            case MapAction::kDropStatistics:
                ok = drop.bind(1, table.id).bind(2, seq).run();
                break;
            case MapAction::kDrop:
                ok = unmap.bind(1, table.id).bind(2, seq).run();
                break;
            }
            // Leaving here abandons the remaining columns; the error is recorded through
            // admin_failed.
            if (!ok)
                return admin_failed(env, &r.error);
        }
        return true;
    });
    return r;
}

} // namespace

// Finds the handler by its keywords. Words already consumed on a path that does not fit do no
// harm, because that path returns an unhandled result and in is local to this call.
AdminResult object_statement(AdminEnv &env, const std::string &text)
{
    std::string first = leading_word(text);
    if (first != "ALTER" && first != "UPDATE" && first != "CREATE" && first != "DROP")
        return AdminResult();
    Words in(text);
    if (in.accept("ALTER")) {
        if (in.accept("CONNECTOR"))
            return alter_connector(env, in, text);
        // SCRIPT without ENVIRONMENT, like EXTERNAL without SCRIPT below, is left unhandled rather
        // than reported as an error.
        if (in.accept("SCRIPT"))
            return in.accept("ENVIRONMENT") ? alter_environment(env, in) : AdminResult();
        if (in.accept("EXTERNAL"))
            return in.accept("SCRIPT") ? alter_script(env, in, text) : AdminResult();
        return AdminResult();
    }
    if (in.accept("UPDATE")) {
        if (in.accept("STATISTICS") && in.accept("FOR") && in.accept("COMPRESSED") && in.accept("INDEX"))
            return compressed(env, in, MapAction::kStatistics);
        return AdminResult();
    }
    if (in.accept("CREATE"))
        return in.accept("COMPRESSED") && in.accept("INDEX") ? compressed(env, in, MapAction::kCreate) : AdminResult();
    if (in.accept("DROP")) {
        if (in.accept("STATISTICS"))
            return in.accept("FOR") && in.accept("COMPRESSED") && in.accept("INDEX")
                       ? compressed(env, in, MapAction::kDropStatistics)
                       : AdminResult();
        return in.accept("COMPRESSED") && in.accept("INDEX") ? compressed(env, in, MapAction::kDrop) : AdminResult();
    }
    return AdminResult();
}

// Asks for fewer words than object_statement: CREATE COMPRESSED is enough here, while a handler
// there also needs INDEX. A new statement form has to be added in both functions.
bool object_recognises(const std::string &text)
{
    std::string first = leading_word(text);
    if (first != "ALTER" && first != "UPDATE" && first != "CREATE" && first != "DROP")
        return false;
    Words in(text);
    std::string name;
    if (in.accept("ALTER")) {
        // The name and SET are required, as in alter_connector, so the other ALTER CONNECTOR forms
        // are not claimed here.
        if (in.accept("CONNECTOR"))
            return in.name(&name) && in.accept("SET");
        return (in.accept("SCRIPT") && in.accept("ENVIRONMENT")) || (in.accept("EXTERNAL") && in.accept("SCRIPT"));
    }
    if (in.accept("UPDATE"))
        return in.accept("STATISTICS") && in.accept("FOR") && in.accept("COMPRESSED");
    if (in.accept("CREATE"))
        return in.accept("COMPRESSED");
    return in.accept("DROP") && (in.accept("COMPRESSED") || (in.accept("STATISTICS") && in.accept("FOR")));
}

} // namespace qvts
