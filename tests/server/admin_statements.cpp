/*
 * Carries out administrative statements by reading their words and editing the catalogue tables in
 * the main database. admin_statement first offers the text to the listed families, then picks a
 * handler by the leading words; a result left unhandled means the text is for someone else, such
 * as SQLite. Handlers mostly parse first, then resolve the name to an object, check the user's
 * right to it, and write last. Dependency rows stored by admin_view_created are what dropping and
 * explaining objects later walk. The closing functions are shared tools for words, errors,
 * savepoints and explain output.
 */
#include "server/admin_statements.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "server/admin_principals.h"
#include "server/dictionary.h"
#include "server/admin_privileges.h"
#include "server/guard.h"
#include "server/alter.h"
#include "server/objects.h"
#include "server/queues.h"
#include "server/sqlite_helpers.h"

namespace qvts {

// The families that explain can probe; later families join this list.
const AdminFamily kProbedFamilies[] = {principal_statement, privilege_statement, alteration_statement, queue_statement,
                                       object_statement};

namespace {

// This user id passes the ownership checks in may_change and only_sys whoever owns the object.
const int64_t kSys = 1;

// Builds a general refusal: the SQLSTATE becomes the numeric code, and the message goes into the
// eighth comma-separated field, quoted because it may itself contain commas.
SqlError refused(const char *state, const std::string &text)
{
    SqlError e;
    e.code = sqlstate_code(state);
    e.text = "SQ0004,,,,,,," + server_text_quote(text);
    return e;
}

// The error names the word the cursor stands on, so call this before moving past the offending
// word.
SqlError syntax(const Words &in)
{
    return admin_syntax(in);
}

// Runs one or more statements separated by semicolons; SQLite stops at the first that fails. On
// success err is left as it was, so an earlier error in it survives. SQLite allocates the message,
// which therefore has to be freed here after it has been copied.
bool exec(sqlite3 *db, const std::string &sql, SqlError *err)
{
    char *msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK)
        return true;
    *err = refused("HY000", msg ? msg : "unknown error");
    sqlite3_free(msg);
    return false;
}

// Consumes at most one closing semicolon, so a second one counts as leftover text and gives false.
bool at_end(Words &in)
{
    in.accept(";");
    return in.end();
}

bool object_name(Words &in, std::string *schema, std::string *name)
{
    return admin_object_name(in, schema, name);
}

using Object = AdminObject;

bool find_object(AdminEnv &env, const std::string &schema, const std::string &name, Object *o, SqlError *err)
{
    return admin_find_object(env, schema, name, o, err);
}

} // namespace

// Turns a written name into the object's id, owner, kind and physical name. The resolver in the
// context does the mapping from schema and name; without one, every lookup ends as a missing
// table. On failure o is untouched and err is set.
bool admin_find_object(AdminEnv &env, const std::string &schema, const std::string &name, AdminObject *o, SqlError *err)
{
    // The reference is filled in before resolving so that the error below has a schema to show
    // even if nothing is found; an unqualified name is then reported under SYS.
    TableRef r;
    r.physical = name;
    r.schema = schema.empty() ? "SYS" : schema;
    bool found = env.ctx->resolve ? env.ctx->resolve(schema, name, &r) : false;
    // The inner join on sqlite_schema requires that the object really exists in SQLite, not just
    // in the catalogue. An object without a row in OXA_TABLE is still found and gets type T.
    Stmt q(env.db,
           "SELECT O.ID, O.OWNER, M.type, COALESCE(T.TYPE, 'T') FROM main.QVTS_OBJECTS O JOIN "
           "main.sqlite_schema M ON M.name = O.NAME LEFT JOIN main.OXA_TABLE T ON T.ID = O.ID WHERE O.NAME = ?");
    q.bind(1, r.physical);
    // A hidden object gives the same error as an absent one, so the answer does not reveal that it
    // exists. The query is stepped only when the name was resolved.
    if (!found || r.hidden || !q.row()) {
        *err = admin_missing_table(r.schema, name);
        return false;
    }
    o->id = q.integer(0);
    o->owner = q.integer(1);
    o->view = q.text(2) == "view";
    // COALESCE covers a null type only; an empty one needs this test, since it has no first
    // character to take.
    o->type = q.text(3).empty() ? 'T' : q.text(3)[0];
    o->physical = r.physical;
    o->schema = r.schema;
    o->name = name;
    return true;
}

namespace {

// Uses the logical schema and name, as the user knows them, so it suits messages; statements run
// against SQLite need o.physical instead.
std::string qualified(const Object &o)
{
    return quote_identifier(o.schema) + "." + quote_identifier(o.name);
}

// Lets SYS and the owner through and fills err for anyone else, so callers can return at once on
// false.
bool may_change(AdminEnv &env, const Object &o, SqlError *err)
{
    if (env.ctx->user_id == kSys || env.ctx->user_id == o.owner)
        return true;
    *err = refused("42000", "no privilege to change " + o.schema + "." + o.name);
    return false;
}

// The text in what completes the sentence "only SYS may ...", so pass a verb phrase such as "drop
// connectors".
bool only_sys(AdminEnv &env, const std::string &what, SqlError *err)
{
    if (env.ctx->user_id == kSys)
        return true;
    *err = refused("42000", "only SYS may " + what);
    return false;
}

// ---------------------------------------------------------------- slabs

struct SlabList {
    // Stored by set_slab_rows as a single row with slab id -1 instead of one row for each slab.
    bool all = false;
    bool default_ = false; // SYSTEM DEFAULT or SCHEMA DEFAULT
    // Distinct ids in the order written; that order decides the SEQ numbers they are stored under.
    std::vector<int64_t> ids;
};

// ALL | <default words> | n {, n}, then [MIGRATE [DEFRAG]]
bool slab_list(AdminEnv &env, Words &in, const char *default_word, SlabList *out, SqlError *err)
{
    // On success exactly one form is set in out: all, default_ or a non-empty ids. On failure out
    // may be partly filled, so callers drop it.
    if (in.accept("ALL")) {
        out->all = true;
    } else if (default_word && in.accept(default_word)) {
        // A null default_word switches this form off, as for the system's own list, which has
        // nothing above it to fall back on. Schemas pass SYSTEM and tables pass SCHEMA.
        if (!in.accept("DEFAULT")) {
            *err = syntax(in);
            return false;
        }
        out->default_ = true;
    } else {
        for (;;) {
            if (in.end() || in.quoted[in.i] || !std::isdigit(static_cast<unsigned char>(in.w[in.i][0]))) {
                *err = syntax(in); // an empty list among them
                return false;
            }
            int64_t id = std::atoll(in.w[in.i++].c_str());
            // Every id has to be a known disk slab before it is taken, so nothing is written for a
            // list with one unknown number in it.
            Stmt q(env.db, "SELECT 1 FROM main.OXA_DISK_SLAB WHERE SLAB_ID = ?");
            q.bind(1, id);
            if (!q.row()) {
                *err = refused("42000", "unknown slab " + std::to_string(id));
                return false;
            }
            // Repeats are dropped silently: 3, 3, 5 gives the ids 3 and 5.
            if (std::find(out->ids.begin(), out->ids.end(), id) == out->ids.end())
                out->ids.push_back(id);
            if (!in.accept(","))
                break;
        }
    }
    // Both words are accepted for their syntax and leave no mark in out; DEFRAG is only looked for
    // after MIGRATE.
    if (in.accept("MIGRATE"))
        in.accept("DEFRAG");
    if (!at_end(in)) {
        *err = syntax(in);
        return false;
    }
    return true;
}

// Replaces the rows of one owner (schema, table) by the list's.
bool set_slab_rows(AdminEnv &env, int64_t schema, int64_t table, const SlabList &list, SqlError *err)
{
    // The owner is a pair of ids with -1 for the part that does not apply: (-1, table) for a
    // table, (schema, -1) for a schema and (-1, -1) for the system. Old rows go first because the
    // new list replaces them and SEQ restarts.
    Stmt del(env.db, "DELETE FROM main.OXA_SLABS WHERE SCHEMA_ID = ? AND TABLE_ID = ?");
    if (!del.bind(1, schema).bind(2, table).run())
        return exec(env.db, "SELECT 1 FROM main.OXA_SLABS", err);
    Stmt ins(env.db, "INSERT INTO main.OXA_SLABS VALUES (?, ?, ?, ?)");
    // For the system's own pair, ALL falls through with an empty id list, so removing the old rows
    // is the whole change there. Other owners get the single row with slab -1.
    if (list.all && !(schema == -1 && table == -1))
        return ins.bind(1, schema).bind(2, table).bind(3, 0).bind(4, -1).run();
    // SEQ counts each owner's slabs from 0, as the server numbers them.
    int64_t seq = 0;
    for (int64_t id : list.ids)
        ins.bind(1, schema).bind(2, table).bind(3, seq++).bind(4, id).run();
    return true;
}

// Asking for slab -1 tests whether the owner is set to all slabs. For changes to a schema's
// default, schema is -10 or -13 rather than a real id.
bool has_slab(AdminEnv &env, int64_t schema, int64_t table, int64_t slab)
{
    Stmt q(env.db, "SELECT 1 FROM main.OXA_SLABS WHERE SCHEMA_ID = ? AND TABLE_ID = ? AND SLAB_ID = ?");
    q.bind(1, schema).bind(2, table).bind(3, slab);
    return q.row();
}

void add_slab_row(AdminEnv &env, int64_t schema, int64_t table, int64_t slab)
{
    // MAX without GROUP BY yields one row even when nothing matches, so an owner with no slabs
    // starts at SEQ 0 through COALESCE, and one whose highest SEQ is 4 gets 5. Nothing here stops
    // a duplicate; callers look with has_slab first where one could arise.
    Stmt ins(env.db, "INSERT INTO main.OXA_SLABS SELECT ?1, ?2, COALESCE(MAX(SEQ) + 1, 0), ?3 FROM main.OXA_SLABS "
                     "WHERE SCHEMA_ID = ?1 AND TABLE_ID = ?2");
    ins.bind(1, schema).bind(2, table).bind(3, slab).run();
}

// The remaining rows keep their SEQ, so a gap can stay behind; add_slab_row counts on from the
// highest number and does not fill it.
void remove_slab_row(AdminEnv &env, int64_t schema, int64_t table, int64_t slab)
{
    Stmt del(env.db, "DELETE FROM main.OXA_SLABS WHERE SCHEMA_ID = ? AND TABLE_ID = ? AND SLAB_ID = ?");
    del.bind(1, schema).bind(2, table).bind(3, slab).run();
}

// ALTER TABLE Q ADD SLABS list | DROP SLABS list | SET SLABS TO ALL|SCHEMA DEFAULT|list
AdminResult table_slabs(AdminEnv &env, Words &in, const Object &t)
{
    // Works on three possible states of a table: its own list under schema -1, all slabs as one
    // row with slab -1, or no such row, which means it follows the schema. In the last state,
    // additions are kept under -10 and removals under -13.
    AdminResult r;
    r.handled = true;
    if (!may_change(env, t, &r.error))
        return r;
    bool add = in.accept("ADD"), drop = !add && in.accept("DROP");
    if (!add && !drop && !(in.accept("SET") && in.accept("SLABS") && in.accept("TO"))) {
        r.error = syntax(in);
        return r;
    }
    if ((add || drop) && !in.accept("SLABS")) {
        r.error = syntax(in);
        return r;
    }
    SlabList list;
    if (add || drop) {
        // Only a list of slabs may be added or dropped.
        if (in.accept("ALL")) {
            // Steps back onto ALL so that the syntax error names that word and not the one after
            // it.
            --in.i;
            r.error = syntax(in);
            return r;
        }
        if (!slab_list(env, in, nullptr, &list, &r.error))
            return r;
    } else if (!slab_list(env, in, "SCHEMA", &list, &r.error)) {
        return r;
    }
    if (!add && !drop) {
        // SET starts afresh, so the table's own list and both kinds of change to the schema's
        // default are cleared together. SCHEMA DEFAULT needs nothing more, because having none of
        // these rows is what makes the table follow its schema.
        if (!exec(env.db,
                  "DELETE FROM main.OXA_SLABS WHERE TABLE_ID = " + std::to_string(t.id) +
                      " AND SCHEMA_ID IN (-1, -10, -13)",
                  &r.error))
            return r;
        if (!list.default_)
            set_slab_rows(env, -1, t.id, list, &r.error);
        return r;
    }
    // The two flags tell the states apart: all for the row with slab -1, own for at least one
    // listed slab. With neither, the table follows its schema.
    bool own = false, all = has_slab(env, -1, t.id, -1);
    {
        Stmt q(env.db, "SELECT 1 FROM main.OXA_SLABS WHERE SCHEMA_ID = -1 AND TABLE_ID = ? AND SLAB_ID <> -1");
        q.bind(1, t.id);
        own = q.row();
    }
    // The single row cannot express an exception, so it is replaced by an explicit list of the
    // other slabs. With disk slabs 1 to 4, dropping 2 leaves rows for 1, 3 and 4.
    if (drop && all) {
        // From all slabs to all but these.
        remove_slab_row(env, -1, t.id, -1);
        Stmt q(env.db, "SELECT SLAB_ID FROM main.OXA_DISK_SLAB ORDER BY SLAB_ID");
        std::vector<int64_t> rest;
        while (q.row())
            if (std::find(list.ids.begin(), list.ids.end(), q.integer(0)) == list.ids.end())
                rest.push_back(q.integer(0));
        for (int64_t id : rest)
            add_slab_row(env, -1, t.id, id);
        return r;
    }
    for (int64_t id : list.ids) {
        // The table has its own list, so it is edited directly. Adding a listed slab again changes
        // nothing, and removing one that is not listed deletes no row.
        if (own) {
            if (add && !has_slab(env, -1, t.id, id))
                add_slab_row(env, -1, t.id, id);
            if (drop)
                remove_slab_row(env, -1, t.id, id);
        } else if (!all) {
            // Changes to the schema's default for this table.
            int64_t mine = add ? -10 : -13, other = add ? -13 : -10;
            if (has_slab(env, other, t.id, id))
                remove_slab_row(env, other, t.id, id);
            else if (!has_slab(env, mine, t.id, id))
                add_slab_row(env, mine, t.id, id);
        }
    }
    return r;
}

// ---------------------------------------------------------------- dependent views

// The views that read object id, directly (level 1) and through others.
std::vector<std::pair<int64_t, int>> dependents(AdminEnv &env, int64_t id)
{
    // Depth-first walk over OXA_VIEW_DEPENDENCY. A view comes before the views first reached
    // through it, and siblings are in name order; the explain listing relies on this for its tree
    // and CASCADE walks it backwards.
    std::vector<std::pair<int64_t, int>> out;
    // Starting with the object itself in the set keeps it out of its own result and ends the walk
    // should the dependencies form a circle.
    std::set<int64_t> seen{id};
    std::function<void(int64_t, int)> walk = [&](int64_t of, int level) {
        Stmt q(env.db, "SELECT D.VIEW_ID FROM main.OXA_VIEW_DEPENDENCY D JOIN main.OXA_TABLE T ON T.ID = D.VIEW_ID "
                       "WHERE D.DEPENDENT_ID = ? ORDER BY T.NAME");
        q.bind(1, of);
        // Ids are collected before descending, so this query has been read to its end before the
        // recursive ones start.
        std::vector<int64_t> direct;
        while (q.row())
            direct.push_back(q.integer(0));
        for (int64_t v : direct) {
            // A view reachable by several paths is listed once, with the level of the path that
            // got there first.
            if (!seen.insert(v).second)
                continue;
            out.push_back({v, level});
            walk(v, level + 1);
        }
    };
    walk(id, 1);
    return out;
}

// Gives the quoted schema and name for messages, or an empty string if the id is unknown. In that
// case physical and view are not written, so callers set their defaults beforehand.
std::string name_of_id(AdminEnv &env, int64_t id, std::string *physical = nullptr, bool *view = nullptr)
{
    Stmt q(env.db, "SELECT S.NAME, T.NAME, O.NAME, M.type FROM main.OXA_TABLE T JOIN main.OXA_SCHEMA S ON S.ID = "
                   "T.SCHEMA_ID JOIN main.QVTS_OBJECTS O ON O.ID = T.ID LEFT JOIN main.sqlite_schema M ON M.name = "
                   "O.NAME WHERE T.ID = ?");
    q.bind(1, id);
    if (!q.row())
        return std::string();
    if (physical)
        *physical = q.text(2);
    if (view)
        *view = q.text(3) == "view";
    return quote_identifier(q.text(0)) + "." + quote_identifier(q.text(1));
}

// DROP TABLE|VIEW Q [INVALIDATE DEPENDENT VIEWS | CASCADE | RESTRICT]
AdminResult drop_object(AdminEnv &env, Words &in, bool view)
{
    // Handles a drop only where SQLite's own would not do: when one of the extra words is given,
    // or when views depend on the object. Otherwise r stays unhandled and SQLite gets the
    // statement.
    AdminResult r;
    std::string schema, name;
    if (in.accept("IF") || !object_name(in, &schema, &name))
        return r; // SQLite's own
    // kNone stands for a drop with no extra word, which decides below whether SQLite can still
    // take the statement.
    enum { kNone, kRestrict, kCascade, kInvalidate } mode = kNone;
    if (in.accept("CASCADE"))
        mode = kCascade;
    else if (in.accept("RESTRICT"))
        mode = kRestrict;
    else if (in.accept("INVALIDATE")) {
        if (!in.accept("DEPENDENT") || !in.accept("VIEWS")) {
            r.handled = true;
            r.error = syntax(in);
            return r;
        }
        mode = kInvalidate;
    }
    if (!at_end(in))
        return r;
    Object o;
    if (!find_object(env, schema, name, &o, &r.error)) {
        // SQLite can report a missing object for a plain DROP by itself, so the error is
        // withdrawn. With an extra word it could not parse the statement, so the error is kept and
        // the result marked as handled.
        if (mode == kNone)
            r.error = SqlError(); // as SQLite answers
        else
            r.handled = true;
        return r;
    }
    auto deps = dependents(env, o.id);
    // The checks below therefore run only for a drop with an extra word or with dependent views.
    if (mode == kNone && deps.empty())
        return r;
    r.handled = true;
    // A fixture environment is exempt, so it alone may drop catalogue tables through this path.
    if (!env.fixture && is_catalogue_table(o.physical)) {
        r.error = admin_error("42000", admin_code::kProtected,
                              "The system table " + o.schema + "." + o.name + " cannot be dropped");
        return r;
    }
    if (!may_change(env, o, &r.error))
        return r;
    if (o.view != view) {
        r.error =
            refused("42000", schema + (schema.empty() ? "" : ".") + name + (o.view ? " is a view" : " is a table"));
        return r;
    }
    // Without an extra word, dependent views block the drop just as RESTRICT does. Only views
    // recorded at level 1 are named, though deeper ones exist in deps too.
    if (!deps.empty() && (mode == kNone || mode == kRestrict)) {
        std::string list;
        for (const auto &d : deps)
            if (d.second == 1)
                list += (list.empty() ? "" : ", ") + name_of_id(env, d.first);
        r.error = refused("42000", "views depend on " + qualified(o) + ": " + list);
        return r;
    }
    std::vector<std::pair<std::string, bool>> drops; // physical, view
    // Goes backwards through the walk so that views come before what they were reached from. If V1
    // reads table T and V2 reads V1, deps is V1, V2 and the drops are V2, V1, T. A view with no
    // catalogue entry leaves physical empty and is skipped.
    if (mode == kCascade)
        for (auto it = deps.rbegin(); it != deps.rend(); ++it) {
            std::string physical;
            bool is_view = true;
            name_of_id(env, it->first, &physical, &is_view);
            if (!physical.empty())
                drops.push_back({physical, is_view});
        }
    if (mode == kInvalidate)
        for (const auto &d : deps)
            if (!exec(env.db, "UPDATE main.OXA_TABLE SET TYPE = 'I' WHERE ID = " + std::to_string(d.first), &r.error))
                return r;
    drops.push_back({o.physical, o.view});
    for (const auto &[physical, is_view] : drops)
        if (!exec(env.db, std::string(is_view ? "DROP VIEW main." : "DROP TABLE main.") + quote_identifier(physical),
                  &r.error))
            return r;
    // Pruning follows the drops because it has to see the schema without the dropped objects; the
    // rebuild, where one is supplied, comes after it.
    catalog_prune(env.db);
    std::string e;
    if (env.rebuild && !env.rebuild(&e))
        r.error = refused("HY000", e);
    return r;
}

// ---------------------------------------------------------------- images

bool has_table_image(AdminEnv &env, int64_t id)
{
    // Values 1 and 9 of DISC_FRAG count as having no image. create_image writes 0 and drop_image
    // puts back 1, so this test follows both.
    Stmt q(env.db, "SELECT 1 FROM main.OXA_BASE WHERE TABLE_ID = ? AND DISC_FRAG NOT IN (1, 9)");
    q.bind(1, id);
    return q.row();
}

// A view has an image exactly when it has a row in this table; there is no flag to read as there
// is for tables.
bool has_view_image(AdminEnv &env, int64_t id)
{
    Stmt q(env.db, "SELECT 1 FROM main.OXA_VIEW_IMG WHERE TABLE_ID = ?");
    q.bind(1, id);
    return q.row();
}

// AUTOINCREMENT continues from the number in sqlite_sequence, so seeding it with 9999999 makes
// 10000000 the first image id. The seed goes in only if the table has no sequence row yet, which
// lets this run before every image without turning the counter back. The table must be created
// first, since that is what brings sqlite_sequence into being.
bool ensure_images_table(AdminEnv &env, SqlError *err)
{
    // Image ids are never given twice; they stay apart from object ids.
    return exec(
        env.db,
        "CREATE TABLE IF NOT EXISTS main.QVTS_IMAGES (IMAGE_ID INTEGER PRIMARY KEY AUTOINCREMENT, TABLE_ID "
        "INTEGER UNIQUE, TEXT TEXT); INSERT INTO main.sqlite_sequence (name, seq) SELECT 'QVTS_IMAGES', 9999999 "
        "WHERE NOT EXISTS (SELECT 1 FROM main.sqlite_sequence WHERE name = 'QVTS_IMAGES')",
        err);
}

// "( a, b )": names up to the closing parenthesis.
bool name_list(Words &in, std::vector<std::string> *out)
{
    // The cursor is not put back on failure, so callers treat false as a syntax error. An empty
    // pair of parentheses is refused.
    if (!in.accept("("))
        return false;
    std::string n;
    while (in.name(&n)) {
        out->push_back(n);
        if (!in.accept(","))
            break;
    }
    return in.accept(")") && !out->empty();
}

// The text after the WHERE that ends an image statement, as written.
std::string predicate_of(const std::string &text)
{
    // Works on the raw text and not on the words so that the predicate keeps its spacing, case and
    // quotes. A WHERE inside quotes is passed over by admin_after_words.
    size_t at = admin_after_words(text, {"WHERE"});
    if (at == std::string::npos)
        return std::string();
    std::string p = text.substr(at);
    // Trims blanks at both ends and semicolons at the far end only: " a > 1 ; " becomes "a > 1".
    size_t b = p.find_first_not_of(" \t\r\n"), e = p.find_last_not_of(" \t\r\n;");
    return b == std::string::npos ? std::string() : p.substr(b, e - b + 1);
}

// CREATE TABLE|VIEW IMAGE Q [(cols)] [HASHED ON (cols)] [RANDOM|REPLICATED] [VALUES (...)] [WHERE pred]
AdminResult create_image(AdminEnv &env, Words &in, bool view, const std::string &text)
{
    // All parsing and refusals come before the first write. The statement text is stored first of
    // all, because a view's image row takes its IMAGE_ID from there; a table's image is then
    // described by its base row, column offsets and predicate.
    AdminResult r;
    r.handled = true;
    std::string schema, name;
    if (!object_name(in, &schema, &name)) {
        r.error = syntax(in);
        return r;
    }
    Object o;
    if (!find_object(env, schema, name, &o, &r.error) || !may_change(env, o, &r.error))
        return r;
    if (o.view != view) {
        r.error = refused("42000", qualified(o) + (o.view ? " is a view" : " is a table"));
        return r;
    }
    std::vector<std::string> columns, hashed;
    // The column list is optional, so it is parsed only when a parenthesis opens; once it has
    // opened, a malformed list is an error.
    if (!in.end() && in.w[in.i] == "(" && !name_list(in, &columns)) {
        r.error = syntax(in);
        return r;
    }
    if (in.accept("HASHED") && !(in.accept("ON") && name_list(in, &hashed))) {
        r.error = syntax(in);
        return r;
    }
    bool random = in.accept("RANDOM"), replicated = !random && in.accept("REPLICATED");
    if (in.accept("VALUES")) {
        // The exceptions: a parenthesised list of values.
        if (!in.accept("(")) {
            r.error = syntax(in);
            return r;
        }
        // Skips to the matching parenthesis by counting depth, so nested ones do not end it early:
        // for ((1, 2), 3) depth goes 1, 2, 1, 0. Quoted words are not counted, since a parenthesis
        // in a string is only data. The values themselves are not kept.
        for (int depth = 1; depth > 0 && !in.end(); ++in.i)
            if (!in.quoted[in.i])
                depth += in.w[in.i] == "(" ? 1 : in.w[in.i] == ")" ? -1 : 0;
    }
    std::string predicate;
    if (in.accept("WHERE")) {
        if (view) {
            r.error = refused("42000", "a view image has no predicate");
            return r;
        }
        predicate = predicate_of(text);
        if (predicate.empty()) {
            r.error = syntax(in);
            return r;
        }
        // The predicate was cut from the raw text up to its end, so the remaining words are
        // consumed in one step; otherwise the end check below would reject them.
        in.i = in.w.size();
    }
    if (!at_end(in)) {
        r.error = syntax(in);
        return r;
    }
    // Every named column is one of the object's.
    std::map<std::string, int64_t> seq_of;
    std::vector<std::pair<int64_t, int64_t>> starts; // seq, DSTART
    {
        Stmt q(env.db, "SELECT NAME, SEQ, DSTART FROM main.OXA_COLUMN WHERE TABLE_ID = ? ORDER BY SEQ");
        q.bind(1, o.id);
        while (q.row()) {
            // Keys pass through upper_words, and so must each lookup, which makes column names
            // match whatever their case.
            seq_of[upper_words(q.text(0))] = q.integer(1);
            starts.push_back({q.integer(1), q.integer(2)});
        }
    }
    // Checking both lists here also means that the later lookups with operator[] find an existing
    // entry and do not silently insert a column with SEQ 0.
    for (const auto *list : {&columns, &hashed})
        for (const std::string &c : *list)
            if (!seq_of.count(upper_words(c))) {
                r.error = refused("42S22", "unknown column " + c + " of " + qualified(o));
                return r;
            }
    if (view ? has_view_image(env, o.id) : has_table_image(env, o.id)) {
        r.error = refused("42000", qualified(o) + " already has an image");
        return r;
    }
    // Codes without hashing are 0 for neither word, 1 for RANDOM and 2 for REPLICATED; with HASHED
    // ON they are 3, 5 and 4. So HASHED ON (a) REPLICATED is stored as 4.
    int distribution = hashed.empty() ? (random ? 1 : replicated ? 2 : 0) : (random ? 5 : replicated ? 4 : 3);
    if (!ensure_images_table(env, &r.error))
        return r;
    // TABLE_ID is unique, so a row left from before is replaced and the object gets a new image id
    // instead of failing on the constraint.
    Stmt keep(env.db, "INSERT OR REPLACE INTO main.QVTS_IMAGES (TABLE_ID, TEXT) VALUES (?, ?)");
    std::string stmt = text;
    // Semicolons and blanks at the end are cut off because admin_explain prints this text back
    // line by line.
    while (!stmt.empty() && (stmt.back() == ';' || std::isspace(static_cast<unsigned char>(stmt.back()))))
        stmt.pop_back();
    if (!keep.bind(1, o.id).bind(2, stmt).run())
        return r;
    if (view) {
        // The first plain marker is parameter 1 and the second is parameter 2, so ?1 in the
        // condition reuses the object id and two binds are enough.
        Stmt ins(env.db, "INSERT INTO main.OXA_VIEW_IMG SELECT ?, IMAGE_ID, ?, datetime('now') FROM main.QVTS_IMAGES "
                         "WHERE TABLE_ID = ?1");
        ins.bind(1, o.id).bind(2, distribution).run();
        return r;
    }
    // Setting DISC_FRAG to 0 is what makes has_table_image answer true from now on.
    Stmt base(env.db, "UPDATE main.OXA_BASE SET DISC_FRAG = 0, DISTRIBUTION = ? WHERE TABLE_ID = ?");
    base.bind(1, distribution).bind(2, o.id).run();
    // Columns left out of the image start at -1; the others are laid out
    // in the image's rows in their order.
    std::set<int64_t> in_image;
    for (const std::string &c : columns)
        in_image.insert(seq_of[upper_words(c)]);
    Stmt col(env.db, "INSERT INTO main.OXA_COL_IMG VALUES (?, ?, ?)");
    int64_t at = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
        // A column's width is the distance to the next column's DSTART; the last one has no
        // successor and counts as 8. With starts 0, 8 and 12 and only the first and third columns
        // kept, the widths are 8, 4 and 8 and the stored offsets are 0, -1 and 8.
        int64_t width = i + 1 < starts.size() ? starts[i + 1].second - starts[i].second : 8;
        // Without a column list the image holds every column, so none gets -1.
        bool kept = columns.empty() || in_image.count(starts[i].first);
        col.bind(1, o.id).bind(2, starts[i].first).bind(3, kept ? at : -1).run();
        if (kept)
            at += width;
    }
    if (!predicate.empty()) {
        Stmt pred(env.db, "INSERT INTO main.OXA_FRAGMENTING_PREDS (TABLE_ID, PRED) VALUES (?, ?)");
        pred.bind(1, o.id).bind(2, predicate).run();
    }
    return r;
}

// DROP TABLE|VIEW IMAGE Q
AdminResult drop_image(AdminEnv &env, Words &in, bool view)
{
    AdminResult r;
    r.handled = true;
    std::string schema, name;
    if (!object_name(in, &schema, &name) || !at_end(in)) {
        r.error = syntax(in);
        return r;
    }
    Object o;
    if (!find_object(env, schema, name, &o, &r.error) || !may_change(env, o, &r.error))
        return r;
    // Both a mismatch of kind and the lack of an image end in the same message, so DROP VIEW IMAGE
    // on a table says that it has no view image.
    if (o.view != view || !(view ? has_view_image(env, o.id) : has_table_image(env, o.id))) {
        r.error = refused("42000", qualified(o) + " has no " + (view ? "view" : "table") + " image");
        return r;
    }
    std::string id = std::to_string(o.id);
    exec(env.db, "DELETE FROM main.QVTS_IMAGES WHERE TABLE_ID = " + id, &r.error);
    if (view) {
        exec(env.db, "DELETE FROM main.OXA_VIEW_IMG WHERE TABLE_ID = " + id, &r.error);
        return r;
    }
    // Restores the state has_table_image reads as no image. Offsets and predicate go too, because
    // create_image only inserts such rows and would otherwise add to the old ones.
    exec(env.db,
         "UPDATE main.OXA_BASE SET DISC_FRAG = 1, DISTRIBUTION = 0 WHERE TABLE_ID = " + id +
             "; DELETE FROM main.OXA_COL_IMG WHERE TABLE_ID = " + id +
             "; DELETE FROM main.OXA_FRAGMENTING_PREDS WHERE TABLE_ID = " + id,
         &r.error);
    return r;
}

// UPDATE STATISTICS [FOR Q [FULL] [RAM]]
AdminResult update_statistics(AdminEnv &env, Words &in)
{
    AdminResult r;
    r.handled = true;
    if (!in.accept("FOR")) {
        // Statistics are the server's own business; SQLite's are a plausible stand-in.
        exec(env.db, "ANALYZE", &r.error);
        // The form without FOR reports success whatever ANALYZE or the rebuild returned: the error
        // is cleared here and the rebuild's message is not passed on.
        r.error = SqlError();
        std::string e;
        if (env.rebuild)
            env.rebuild(&e);
        return r;
    }
    std::string schema, name;
    if (!object_name(in, &schema, &name)) {
        r.error = syntax(in);
        return r;
    }
    // FULL is accepted without changing the work done. RAM only adds the condition that an image
    // exists.
    bool full = in.accept("FULL"), ram = in.accept("RAM");
    (void)full;
    if (!at_end(in)) {
        r.error = syntax(in);
        return r;
    }
    Object o;
    if (!find_object(env, schema, name, &o, &r.error) || !may_change(env, o, &r.error))
        return r;
    if (ram && !(o.view ? has_view_image(env, o.id) : has_table_image(env, o.id))) {
        r.error = refused("42000", qualified(o) + " has no image in RAM");
        return r;
    }
    // Each column's share of distinct values.
    std::vector<std::pair<int64_t, std::string>> cols;
    {
        Stmt q(env.db, "SELECT SEQ, NAME FROM main.OXA_COLUMN WHERE TABLE_ID = ?");
        q.bind(1, o.id);
        while (q.row())
            cols.push_back({q.integer(0), q.text(1)});
    }
    Stmt set(env.db, "UPDATE main.OXA_COLUMN SET SELECTIVITY = ? WHERE TABLE_ID = ? AND SEQ = ?");
    for (const auto &[seq, col] : cols) {
        // Computes distinct values over rows: 4 different values in 10 rows give 0.4. The factor
        // 1.0 forces real division, and MAX(COUNT(*), 1) keeps an empty table from dividing by
        // zero, giving 0. Nulls count as rows but not as values. Each column costs its own pass
        // over the data.
        Stmt q(env.db, "SELECT COUNT(DISTINCT " + quote_identifier(col) + ") * 1.0 / MAX(COUNT(*), 1) FROM main." +
                           quote_identifier(o.physical));
        if (q.row()) {
            sqlite3_bind_double(set.st, 1, sqlite3_column_double(q.st, 0));
            set.bind(2, o.id).bind(3, seq).run();
        }
    }
    if (!o.view)
        exec(env.db, "ANALYZE main." + quote_identifier(o.physical), &r.error);
    // A failed ANALYZE is forgiven, since the selectivities are already stored. Unlike the form
    // without FOR, a failed rebuild is then reported.
    r.error = SqlError();
    std::string e;
    if (env.rebuild && !env.rebuild(&e))
        r.error = refused("HY000", e);
    return r;
}

// ---------------------------------------------------------------- scripts and connectors

// DROP EXTERNAL SCRIPT Q [CASCADE|RESTRICT]
AdminResult drop_script(AdminEnv &env, Words &in)
{
    // Looks the script up before checking the right to drop it, so any user who names an unknown
    // script is told that it does not exist.
    AdminResult r;
    r.handled = true;
    std::string schema, name;
    if (!object_name(in, &schema, &name)) {
        r.error = syntax(in);
        return r;
    }
    (void)(in.accept("CASCADE") || in.accept("RESTRICT"));
    if (!at_end(in)) {
        r.error = syntax(in);
        return r;
    }
    int64_t id = admin_script_id(env, schema, name);
    if (!id) {
        r.error =
            refused("42S02", "external script " + (schema.empty() ? "" : schema + ".") + name + " does not exist");
        return r;
    }
    if (!only_sys(env, "drop external scripts", &r.error))
        return r;
    std::string n = std::to_string(id);
    // All rows tied to the script's id go in one batch. The count of scripts in each environment
    // is taken anew and not decremented, so it has to come after the script's own row is deleted.
    exec(env.db,
         "DELETE FROM main.OXA_EXTERNAL_SCRIPT_COLUMN WHERE SCRIPT_ID = " + n +
             "; DELETE FROM main.OXA_EXTERNAL_SCRIPT WHERE ID = " + n +
             "; DELETE FROM main.OXA_SQL_FRAGMENTS WHERE TYPE = 45 AND ID = " + n +
             "; DELETE FROM main.OXA_PRIVS WHERE DOMAIN = 13 AND OBJECT_ID = " + n +
             "; DELETE FROM main.OXA_COMMENT WHERE DOMAIN = 13 AND OBJECT_ID = " + n +
             "; UPDATE main.OXA_SCRIPT_ENVIRONMENT SET NUM_EXTERNAL_SCRIPTS = (SELECT COUNT(*) FROM "
             "main.OXA_EXTERNAL_SCRIPT X WHERE X.SCRIPT_ENVIRONMENT_ID = main.OXA_SCRIPT_ENVIRONMENT.ID)",
         &r.error);
    return r;
}

int64_t connector_id(AdminEnv &env, const std::string &name)
{
    // Matches whatever the case but prefers the exact spelling: NAME = ? is 1 for an exact match
    // and 0 otherwise, so descending order puts it first. Without a match the result is 0, which
    // callers read as not found.
    Stmt q(env.db, "SELECT ID FROM main.OXA_EXTERNAL_CONNECTOR WHERE NAME = ? COLLATE NOCASE ORDER BY NAME = ? DESC");
    q.bind(1, name).bind(2, name);
    return q.row() ? q.integer(0) : 0;
}

// DROP CONNECTOR N [CASCADE|RESTRICT]; ALTER CONNECTOR N ACTIVATE|DEACTIVATE|RELOAD
AdminResult connector(AdminEnv &env, Words &in, bool drop)
{
    AdminResult r;
    r.handled = true;
    std::string name;
    if (!in.name(&name)) {
        r.error = syntax(in);
        return r;
    }
    // Stays at -1 only on the drop path, which never writes it; each accepted ALTER form sets 0 or
    // 1.
    int active = -1;
    bool cascade = false;
    if (drop) {
        // Leaving both words out acts like RESTRICT: tables that use the connector block the drop.
        cascade = in.accept("CASCADE");
        if (!cascade)
            in.accept("RESTRICT");
    } else if (in.accept("ACTIVATE")) {
        active = 1;
    } else if (in.accept("DEACTIVATE") || in.accept("RELOAD")) {
        active = 0; // a reloaded connector waits to be activated again
    } else {
        r.error = syntax(in);
        return r;
    }
    if (!at_end(in)) {
        r.error = syntax(in);
        return r;
    }
    int64_t id = connector_id(env, name);
    if (!id) {
        r.error = refused("42S02", "connector " + name + " does not exist");
        return r;
    }
    if (!only_sys(env, drop ? "drop connectors" : "alter connectors", &r.error))
        return r;
    std::string n = std::to_string(id);
    if (!drop) {
        exec(env.db, "UPDATE main.OXA_EXTERNAL_CONNECTOR SET ACTIVE = " + std::to_string(active) + " WHERE ID = " + n,
             &r.error);
        return r;
    }
    // The list is read before anything is dropped, as it serves both the refusal message and the
    // cascade.
    std::vector<int64_t> tables;
    {
        Stmt q(env.db, "SELECT DISTINCT TABLE_ID FROM main.OXA_EXTERNAL_TABLE WHERE CONNECTOR_ID = ?");
        q.bind(1, id);
        while (q.row())
            tables.push_back(q.integer(0));
    }
    if (!tables.empty() && !cascade) {
        std::string list;
        for (int64_t t : tables)
            list += (list.empty() ? "" : ", ") + name_of_id(env, t);
        r.error = refused("42000", "external tables use connector " + name + ": " + list);
        return r;
    }
    // A table id with no catalogue entry leaves physical empty and is passed over; its row in
    // OXA_EXTERNAL_TABLE is still removed by the batch below.
    for (int64_t t : tables) {
        std::string physical;
        name_of_id(env, t, &physical);
        if (!physical.empty() && !exec(env.db, "DROP TABLE main." + quote_identifier(physical), &r.error))
            return r;
    }
    exec(env.db,
         "DELETE FROM main.OXA_EXTERNAL_TABLE WHERE CONNECTOR_ID = " + n +
             "; DELETE FROM main.OXA_EXTERNAL_CONNECTOR WHERE ID = " + n +
             "; DELETE FROM main.OXA_PRIVS WHERE DOMAIN = 9 AND OBJECT_ID = " + n,
         &r.error);
    // Only dropped tables change the SQLite schema, so a connector without tables needs neither
    // pruning nor a rebuild.
    if (!tables.empty()) {
        catalog_prune(env.db);
        std::string e;
        if (env.rebuild && !env.rebuild(&e))
            r.error = refused("HY000", e);
    }
    return r;
}

// ALTER USER name SET QUEUE PRIORITY TO n
AdminResult queue_priority(AdminEnv &env, Words &in, const std::string &user)
{
    AdminResult r;
    r.handled = true;
    // A minus sign arrives as a word of its own, so it is taken before the digits and applied
    // after the conversion: "-" and "5" give -5.
    bool negative = in.accept("-");
    if (in.end() || in.quoted[in.i] || !std::isdigit(static_cast<unsigned char>(in.w[in.i][0]))) {
        r.error = syntax(in);
        return r;
    }
    int64_t priority = std::atoll(in.w[in.i++].c_str()) * (negative ? -1 : 1);
    if (!at_end(in)) {
        r.error = syntax(in);
        return r;
    }
    Stmt q(env.db, "SELECT ID FROM main.QVTS_USERS WHERE NAME = ? COLLATE NOCASE");
    q.bind(1, user);
    if (!q.row()) {
        r.error = refused("42000", "unknown user " + user);
        return r;
    }
    int64_t id = q.integer(0);
    if (!only_sys(env, "set queue priorities", &r.error))
        return r;
    // Deleting before inserting leaves one priority row for the user however often it is set. The
    // value is stored as text.
    Stmt del(env.db, "DELETE FROM main.OXA_ALL_PARAM WHERE USER_ID = ? AND PNAME = 'queue_pri'");
    Stmt ins(env.db, "INSERT INTO main.OXA_ALL_PARAM VALUES (?, 'queue_pri', ?)");
    if (!del.bind(1, id).run() || !ins.bind(1, id).bind(2, std::to_string(priority)).run())
        exec(env.db, "SELECT 1 FROM main.OXA_ALL_PARAM", &r.error);
    return r;
}

} // namespace

AdminResult admin_statement(AdminEnv &env, const std::string &text)
{
    // The families are asked first, and the first to handle the text ends the search, with its
    // error if it has one.
    for (AdminFamily family : kProbedFamilies) {
        AdminResult r = family(env, text);
        if (r.handled)
            return r;
    }
    Words in(text);
    AdminResult none;
    // A probe must not change anything, and the handlers below execute as they parse, so they are
    // not reached in that mode.
    if (env.probe)
        return none;
    if (in.accept("ALTER")) {
        if (in.accept("SYSTEM")) {
            AdminResult r;
            r.handled = true;
            if (!(in.accept("SET") && in.accept("DEFAULT") && in.accept("SLABS") && in.accept("TO"))) {
                r.error = syntax(in);
                return r;
            }
            SlabList list;
            if (only_sys(env, "set the system's slabs", &r.error) && slab_list(env, in, nullptr, &list, &r.error))
                set_slab_rows(env, -1, -1, list, &r.error);
            return r;
        }
        if (in.accept("SCHEMA")) {
            std::string name;
            // Any other ALTER SCHEMA is left unhandled. From the word SLABS on, the statement
            // belongs here and mistakes become syntax errors.
            if (!in.name(&name) || !in.accept("SET") || !in.accept("SLABS"))
                return none;
            AdminResult r;
            r.handled = true;
            if (!in.accept("TO")) {
                r.error = syntax(in);
                return r;
            }
            Stmt q(env.db, "SELECT ID, OWNER FROM main.QVTS_SCHEMAS WHERE NAME = ?");
            q.bind(1, name);
            if (!q.row()) {
                r.error = refused("42000", "unknown schema " + name);
                return r;
            }
            int64_t id = q.integer(0);
            if (env.ctx->user_id != kSys && env.ctx->user_id != q.integer(1)) {
                r.error = refused("42000", "no privilege to change schema " + name);
                return r;
            }
            SlabList list;
            if (slab_list(env, in, "SYSTEM", &list, &r.error)) {
                // SYSTEM DEFAULT is stored as the absence of rows for the schema, so deleting them
                // is all it takes.
                if (list.default_)
                    exec(env.db, "DELETE FROM main.OXA_SLABS WHERE TABLE_ID = -1 AND SCHEMA_ID = " + std::to_string(id),
                         &r.error);
                else
                    set_slab_rows(env, id, -1, list, &r.error);
            }
            return r;
        }
        if (in.accept("TABLE")) {
            std::string schema, name;
            if (!object_name(in, &schema, &name))
                return none;
            // Looks ahead to see whether this is a slab statement, then puts the cursor back,
            // because table_slabs reads ADD, DROP or SET itself. Other ALTER TABLE forms go back
            // unhandled.
            size_t at = in.i;
            bool slabs = (in.accept("ADD") || in.accept("DROP") || (in.accept("SET"))) && in.accept("SLABS");
            in.i = at;
            if (!slabs)
                return none;
            Object o;
            AdminResult r;
            r.handled = true;
            if (!find_object(env, schema, name, &o, &r.error))
                return r;
            return table_slabs(env, in, o);
        }
        if (in.accept("USER")) {
            std::string user;
            if (!in.name(&user) || !in.accept("SET") || !in.accept("QUEUE") || !in.accept("PRIORITY") ||
                !in.accept("TO"))
                return none;
            return queue_priority(env, in, user);
        }
        if (in.accept("CONNECTOR"))
            return connector(env, in, false);
        return none;
    }
    if (in.accept("DROP")) {
        if (in.accept("CONNECTOR"))
            return connector(env, in, true);
        if (in.accept("EXTERNAL")) {
            if (!in.accept("SCRIPT"))
                return none;
            return drop_script(env, in);
        }
        bool table = in.accept("TABLE"), view = !table && in.accept("VIEW");
        if (!table && !view)
            return none;
        if (in.accept("IMAGE"))
            return drop_image(env, in, view);
        return drop_object(env, in, view);
    }
    if (in.accept("CREATE")) {
        bool table = in.accept("TABLE"), view = !table && in.accept("VIEW");
        if ((table || view) && in.accept("IMAGE"))
            return create_image(env, in, view, text);
        return none;
    }
    if (in.accept("UPDATE") && in.accept("STATISTICS"))
        return update_statistics(env, in);
    return none;
}

// Judges by the opening words alone, without a database, so true does not promise that the
// statement will succeed. A plain DROP TABLE gives false here, although admin_statement takes it
// over once views depend on the table. Keep these branches in step with the dispatch above.
bool admin_recognises(const std::string &text)
{
    if (principal_recognises(text) || privilege_recognises(text) || alteration_recognises(text) ||
        queue_recognises(text) || object_recognises(text))
        return true;
    Words in(text);
    std::string a, b;
    if (in.accept("ALTER")) {
        if (in.accept("SYSTEM") || in.accept("CONNECTOR"))
            return true;
        if (in.accept("SCHEMA"))
            return in.name(&a) && in.accept("SET") && in.accept("SLABS");
        if (in.accept("USER"))
            return in.name(&a) && in.accept("SET") && in.accept("QUEUE");
        if (in.accept("TABLE") && object_name(in, &a, &b))
            return (in.accept("ADD") || in.accept("DROP") || in.accept("SET")) && in.accept("SLABS");
        return false;
    }
    if (in.accept("DROP")) {
        if (in.accept("CONNECTOR") || in.accept("EXTERNAL"))
            return true;
        if (!(in.accept("TABLE") || in.accept("VIEW")))
            return false;
        if (in.accept("IMAGE"))
            return true;
        return object_name(in, &a, &b) && (in.accept("CASCADE") || in.accept("RESTRICT") || in.accept("INVALIDATE"));
    }
    if (in.accept("CREATE"))
        return (in.accept("TABLE") || in.accept("VIEW")) && in.accept("IMAGE");
    return in.accept("UPDATE") && in.accept("STATISTICS");
}

// Finds the first place outside quotes where the words follow one another, and returns the offset
// just past the last of them, or npos. The words must be given in capitals, since only the text is
// raised to upper case. In "x where a", looking for WHERE returns 7.
size_t admin_after_words(const std::string &text, const std::vector<const char *> &words)
{
    auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A doubled quote inside a string closes it and opens it again at once, so the scan stays
        // correctly inside without a special case.
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        // A match may start only at the beginning of a word, so NOWHERE does not count as WHERE.
        if (i > 0 && word_char(text[i - 1]))
            continue;
        size_t k = i;
        bool match = true;
        for (size_t w = 0; w < words.size() && match; ++w) {
            if (w > 0) {
                size_t blanks = k;
                while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k])))
                    ++k;
                // At least one blank has to separate two words; any number of blanks or line
                // breaks will do.
                match = k > blanks;
            }
            for (const char *p = words[w]; match && *p; ++p, ++k)
                match = k < text.size() && std::toupper(static_cast<unsigned char>(text[k])) == *p;
            // The word must also end here, so WHERE is not found in WHEREVER.
            match = match && (k == text.size() || !word_char(text[k]));
        }
        if (match)
            return k;
    }
    return std::string::npos;
}

// Succeeds only if nothing but an optional semicolon is left. With passwords set, a quoted
// leftover word is masked in the error, since it might be a password.
bool admin_finish(Words &in, SqlError *err, bool passwords)
{
    in.accept(";");
    if (in.end())
        return true;
    *err = admin_syntax(in, passwords && in.quoted[in.i]);
    return false;
}

// Reads an optional sign and a whole number. On failure the cursor returns to where it was and out
// is untouched, so the caller can try another reading.
bool admin_number(Words &in, int64_t *out)
{
    size_t at = in.i;
    bool negative = in.accept("-");
    if (!negative)
        in.accept("+");
    // Eighteen digits at most always fit into 64 signed bits, so the conversion below cannot
    // overflow.
    if (in.end() || in.quoted[in.i] || in.w[in.i].empty() || in.w[in.i].size() > 18) {
        in.i = at;
        return false;
    }
    for (char c : in.w[in.i])
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            in.i = at;
            return false;
        }
    *out = std::atoll(in.w[in.i++].c_str()) * (negative ? -1 : 1);
    return true;
}

// A quoted word keeps its opening quote as first character, which tells a string literal from a
// quoted name. That mark is cut off here, and nothing is consumed when the word is of another
// kind.
bool admin_literal(Words &in, std::string *out)
{
    if (in.end() || !in.quoted[in.i] || in.w[in.i].empty() || in.w[in.i][0] != '\'')
        return false;
    *out = in.w[in.i++].substr(1);
    return true;
}

// sqlite3_errmsg describes the latest call on the connection, so use this directly after the
// failure. It returns false so that callers can return its result.
bool admin_failed(AdminEnv &env, SqlError *err)
{
    *err = admin_error("HY000", admin_code::kBadValue, sqlite3_errmsg(env.db));
    return false;
}

// The rebuild is optional but settling the dictionary is not, and it runs only after a rebuild
// that worked. env.opt is dereferenced and must be set.
bool admin_rebuilt(AdminEnv &env, SqlError *err)
{
    std::string e;
    if ((env.rebuild && !env.rebuild(&e)) || !dictionary_settle(env.db, *env.opt, &e)) {
        *err = admin_error("HY000", admin_code::kBadValue, e);
        return false;
    }
    return true;
}

// Runs body so that its changes stay together or vanish together. A savepoint works inside an open
// transaction, and nested calls may share the name because SQLite picks the most recent one. When
// body returns false, it is expected to have filled err itself.
bool admin_atomic(AdminEnv &env, SqlError *err, const std::function<bool()> &body)
{
    if (sqlite3_exec(env.db, "SAVEPOINT QVTS_ADMIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return admin_failed(env, err);
    if (body())
        return sqlite3_exec(env.db, "RELEASE QVTS_ADMIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so it has to be released as
    // well.
    sqlite3_exec(env.db, "ROLLBACK TO QVTS_ADMIN", nullptr, nullptr, nullptr);
    sqlite3_exec(env.db, "RELEASE QVTS_ADMIN", nullptr, nullptr, nullptr);
    return false;
}

int64_t admin_script_id(AdminEnv &env, const std::string &schema, const std::string &name)
{
    // An unqualified name is looked for in the current schema and then in SYS, so a script of
    // one's own hides a SYS script of the same name. A result of 0 means none was found.
    for (const std::string &s :
         schema.empty() ? std::vector<std::string>{env.ctx->current_schema, "SYS"} : std::vector<std::string>{schema}) {
        Stmt q(env.db, "SELECT X.ID FROM main.OXA_EXTERNAL_SCRIPT X JOIN main.QVTS_SCHEMAS S ON S.ID = X.SCHEMA_ID "
                       "WHERE S.NAME = ? AND X.NAME = ?");
        q.bind(1, s).bind(2, name);
        if (q.row())
            return q.integer(0);
    }
    return 0;
}

bool admin_object_name(Words &in, std::string *schema, std::string *name)
{
    // An empty schema afterwards means the name was unqualified. The first name is taken as the
    // object until a dot shows that it was the schema. The cursor is not put back on failure.
    schema->clear();
    if (!in.name(name))
        return false;
    if (in.accept(".")) {
        *schema = *name;
        if (!in.name(name))
            return false;
    }
    return true;
}

// Both parts are separate quoted fields, unlike in the other errors, where one sentence carries
// the whole message.
SqlError admin_missing_table(const std::string &schema, const std::string &name)
{
    SqlError e;
    e.code = sqlstate_code("42S02");
    e.text = "CI3013," + server_text_quote(schema) + "," + server_text_quote(name);
    return e;
}

// The code appears twice, as the first field and again in front of the message inside the quoted
// eighth field.
SqlError admin_error(const char *state, const char *code, const std::string &message)
{
    SqlError e;
    e.code = sqlstate_code(state);
    e.text = std::string(code) + ",,,,,,," + server_text_quote(std::string(code) + ": " + message);
    return e;
}

SqlError admin_syntax(const Words &in, bool hide_word)
{
    SqlError e;
    e.code = sqlstate_code("42000");
    // The end test has to come first, since there is no word to read at that point. A semicolon is
    // described as the end of the statement too, and a hidden word is replaced by asterisks.
    std::string near = in.end() || in.w[in.i] == ";" ? std::string("end of statement")
                       : hide_word                   ? std::string("********")
                                                     : in.w[in.i];
    e.text = "CI2012," + server_text_quote(near) + ",,0";
    return e;
}

// Has three outcomes: handled false with true if no family knows the statement, handled true with
// false and err if it would be refused, and handled true with one row if it would be accepted.
bool admin_probe(AdminEnv &env, const std::string &statement, std::vector<std::string> *rows, SqlError *err,
                 bool *handled)
{
    // The flag is set on a copy so that the caller's environment goes on executing statements
    // normally.
    AdminEnv probe = env;
    probe.probe = true;
    for (AdminFamily family : kProbedFamilies) {
        AdminResult r = family(probe, statement);
        if (!r.handled)
            continue;
        *handled = true;
        if (r.error.code != 0) {
            *err = r.error;
            return false;
        }
        rows->push_back("statement accepted");
        return true;
    }
    *handled = false;
    return true;
}

// Returning true with handled still false means the target is not an object name in this form, and
// the caller may try something else. Once the text has parsed, an unknown object is an error.
bool admin_explain(AdminEnv &env, const std::string &target, std::vector<std::string> *rows, SqlError *err,
                   bool *handled)
{
    *handled = false;
    Words in(target);
    std::string schema, name;
    if (!object_name(in, &schema, &name))
        return true;
    bool dependent = in.accept("DEPENDENT");
    if (dependent && !in.accept("VIEWS"))
        return true;
    if (!at_end(in))
        return true;
    *handled = true;
    Object o;
    if (!find_object(env, schema, name, &o, err))
        return false;
    if (dependent) {
        rows->push_back("Views dependent on " + qualified(o) + ":");
        auto deps = dependents(env, o.id);
        // Indents by three blanks for each level, so a view that reads the object directly gets 3
        // and one reached through it gets 6.
        for (const auto &d : deps)
            rows->push_back(std::string(static_cast<size_t>(3 * d.second), ' ') + name_of_id(env, d.first));
        if (deps.empty())
            rows->push_back("[no views depend on " + qualified(o) + "]");
        return true;
    }
    const char *kinds[] = {"Table", "View", "System table", "External table", "Invalid view"};
    // The catalogue type decides first; only when it is none of the four letters does SQLite's own
    // view or table answer count. An invalidated view thus shows as invalid although SQLite still
    // holds it as a view.
    const char *kind = o.type == 'V'   ? kinds[1]
                       : o.type == 'S' ? kinds[2]
                       : o.type == 'X' ? kinds[3]
                       : o.type == 'I' ? kinds[4]
                       : o.view        ? kinds[1]
                                       : kinds[0];
    rows->push_back(std::string(kind) + " " + qualified(o));
    {
        // Tables and views keep row counts and distributions in different tables, so each is
        // joined optionally and COALESCE takes the one present. An owner without a user row is
        // shown by id.
        Stmt q(env.db, "SELECT T.ID, COALESCE(U.NAME, T.OWNER), T.CREATE_TIME, COALESCE(B.CARDINALITY, V.CARDINALITY), "
                       "B.DISC_FRAG, COALESCE(B.DISTRIBUTION, VI.DISTRIBUTION) FROM main.OXA_TABLE T LEFT JOIN "
                       "main.OXA_USER U ON U.ID = T.OWNER LEFT JOIN main.OXA_BASE B ON B.TABLE_ID = T.ID LEFT JOIN "
                       "main.OXA_VIEW V ON V.TABLE_ID = T.ID LEFT JOIN main.OXA_VIEW_IMG VI ON VI.TABLE_ID = T.ID "
                       "WHERE T.ID = ?");
        q.bind(1, o.id);
        if (q.row()) {
            rows->push_back("Id " + q.text(0) + ", owner " + q.text(1) + ", created " + q.text(2));
            rows->push_back("Rows: " + q.text(3));
        }
    }
    rows->push_back("Columns:");
    {
        // Column names and order come from SQLite under the physical name; the type recorded in
        // QVTS_COLUMNS is preferred over the one SQLite declares.
        Stmt q(env.db, "SELECT P.name, COALESCE(C.QVTYPE, P.type), P.\"notnull\" FROM pragma_table_info(?, 'main') P "
                       "LEFT JOIN main.QVTS_COLUMNS C ON C.TBL = ? AND C.COL = P.name ORDER BY P.cid");
        q.bind(1, o.physical).bind(2, o.physical);
        while (q.row())
            rows->push_back("   " + q.text(0) + " " + q.text(1) + (q.integer(2) ? " NOT NULL" : ""));
    }
    std::string image;
    {
        Stmt q(env.db, "SELECT TEXT FROM main.QVTS_IMAGES WHERE TABLE_ID = ?");
        q.bind(1, o.id);
        // Needs both a live image and a stored row, so text left behind without an image is not
        // shown. If the stored text is empty, a minimal statement is made up from the object's
        // name.
        if ((o.view ? has_view_image(env, o.id) : has_table_image(env, o.id)) && q.row())
            image = q.text(0).empty()
                        ? std::string(o.view ? "create view image " : "create table image ") + qualified(o)
                        : q.text(0);
    }
    rows->push_back(image.empty() ? "Image: none" : "Image: in RAM");
    rows->push_back("Create image text:-");
    // Gives one row for each line of the text. For "a\nb" p goes 0, 2, 4, and 4 is past the size
    // of 3, which ends the loop; a text ending in a line break yields a last empty row.
    for (size_t p = 0; !image.empty() && p <= image.size();) {
        size_t e = image.find('\n', p);
        rows->push_back(image.substr(p, e == std::string::npos ? std::string::npos : e - p));
        p = e == std::string::npos ? image.size() + 1 : e + 1;
    }
    rows->push_back("");
    return true;
}

// Expects the new view as the first reference and the objects it reads after it. Nothing is
// recorded if the list is empty or the view has no entry in QVTS_OBJECTS.
void admin_view_created(AdminEnv &env, const std::vector<TableRef> &refs)
{
    if (refs.empty())
        return;
    Stmt id(env.db, "SELECT ID FROM main.QVTS_OBJECTS WHERE NAME = ?");
    id.bind(1, refs[0].physical);
    if (!id.row())
        return;
    int64_t view = id.integer(0);
    id.reset();
    // The condition keeps each pair single, so a view that names the same table twice gets one
    // dependency row.
    Stmt ins(env.db, "INSERT INTO main.OXA_VIEW_DEPENDENCY SELECT ?1, ?2 WHERE NOT EXISTS (SELECT 1 FROM "
                     "main.OXA_VIEW_DEPENDENCY WHERE VIEW_ID = ?1 AND DEPENDENT_ID = ?2)");
    for (size_t i = 1; i < refs.size(); ++i) {
        id.reset().bind(1, refs[i].physical);
        // References without a catalogue entry are skipped, and so is the view itself, which would
        // otherwise depend on itself.
        if (id.row() && id.integer(0) != view) {
            // The id is copied before the reset, since the row can no longer be read afterwards.
            int64_t on = id.integer(0);
            id.reset();
            ins.bind(1, view).bind(2, on).run();
        }
        id.reset();
    }
}

} // namespace qvts
