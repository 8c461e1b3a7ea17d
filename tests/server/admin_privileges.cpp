/*
 * Parses GRANT and REVOKE statements, checks that the current user may issue them, and stores the
 * result as bit masks per grantee, domain and object. privilege_statement hands the words to
 * grant_revoke, which parses the whole statement, resolves names to ids and bits, checks rights
 * and only then writes. Grants on tables and columns (domains 3 and 4) go to QVTS_GRANTS and reach
 * OXA_PRIVS through a rebuild; the other domains are written to OXA_PRIVS directly.
 * TablePrivilegeRowsKept covers the reverse path, carrying changes made to the table rows of
 * OXA_PRIVS back into QVTS_GRANTS. Rights are looked up through privileges_held, which adds up the
 * user, its groups and PUBLIC.
 */
#include "server/admin_privileges.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <tuple>
#include <vector>

#include "server/admin_principals.h"
#include "server/dictionary.h"
#include "server/sqlite_helpers.h"

namespace qvts {

namespace {

// The user id that passes may_grant and may_administer without any lookup.
const int64_t kSys = 1;
// PUBLIC has no lookup by name; this id stands for it in USER_ID. kPrincipalsOf spells the same -1
// in its SQL, so the two must change together.
const int64_t kPublic = -1;
// System-wide privileges numbered above this are privileges on every
// schema, the others on every table.
const int64_t kSchemaPrivileges = int64_t(1) << 30;

// The user, the groups it belongs to (also through other groups; a cycle
// ends the walk) and PUBLIC, as the common table G.
const char kPrincipalsOf[] =
    "WITH RECURSIVE G(ID) AS (SELECT ?1 UNION SELECT -1 UNION SELECT M.GROUP_ID FROM main.OXA_GROUP_MEMBERS M "
    "JOIN G ON M.USER_ID = G.ID) ";

// ---------------------------------------------------------------- privilege texts

struct PrivText {
    // PRIVNO, used as a bit mask: bits_of ORs these together or takes one as it is.
    int64_t number;
    std::string text;
};

// Upper-cases the texts so that they compare directly with the upper-cased words of parse_what.
// The order by number matters when two texts match the same wording: bits_of takes the first, so
// the lowest number wins.
std::vector<PrivText> texts_of(sqlite3 *db, int domain)
{
    std::vector<PrivText> out;
    Stmt q(db, "SELECT PRIVNO, TEXT FROM main.OXA_ALLPRIVS_TEXT WHERE DOMAIN = ? ORDER BY PRIVNO");
    q.bind(1, domain);
    while (q.row())
        out.push_back({q.integer(0), upper_words(q.text(1))});
    return out;
}

// The forms the console writes a text in: as it stands, and after its
// rewrites; table references also as REF.
bool text_matches(int domain, const PrivText &t, const std::string &written)
{
    if (written == t.text)
        return true;
    // The rewrites go one way, from stored text to written text. "VIEW" matches both "VIEW
    // (SCHEMA)" and "VIEW (TABLE)", so where a domain has both, the caller's choice among the
    // numbers decides.
    static const std::pair<const char *, const char *> rewrites[] = {
        {"DROP TABLE/VIEW", "DROP TABLE"},
        {"VIEW (SCHEMA)", "VIEW"},
        {"VIEW (TABLE)", "VIEW"},
        {"SET COMMENT (SCHEMA)", "SET COMMENT"},
    };
    for (const auto &[from, to] : rewrites)
        if (t.text == from && written == to)
            return true;
    return (domain == 3 || domain == 4) && t.text == "REFERENCES" && written == "REF";
}

// ---------------------------------------------------------------- objects

enum Kind { kNoKind, kSystem, kSchema, kTable, kUser, kGroup, kModule, kQueue, kConnector, kEnvironment, kScript };

struct Target {
    // A target is filled in by parse_target alone; kNoKind makes domain_of return 0, which means
    // nothing can be granted on it.
    Kind kind = kNoKind;
    // Stays 0 for the system, which is also the object id under which system privileges are stored
    // and looked up.
    int64_t id = 0;
    int64_t owner = 0; // of a schema or table; 0: none
    std::string label; // as messages name it
};

// A name in a table of named objects: its exact spelling first, then any
// case (queue names are lower case).
int64_t id_by_name(sqlite3 *db, const char *table, const std::string &name)
{
    // NAME = ?1 yields 1 for the exact spelling and 0 for another case, so descending order puts
    // the exact one first. With both "Jobs" and "JOBS" stored, asking for "JOBS" finds "JOBS". The
    // table name cannot be a bound parameter and is pasted in, so pass only fixed names. Returns 0
    // when nothing matches.
    Stmt q(db, std::string("SELECT ID FROM main.") + table +
                   " WHERE NAME = ?1 COLLATE NOCASE ORDER BY NAME = ?1 DESC LIMIT 1");
    q.bind(1, name);
    return q.row() ? q.integer(0) : 0;
}

// ON <object>: the words after ON up to TO or FROM.
bool parse_target(AdminEnv &env, Words &in, Target *t, SqlError *err)
{
    // Consumes the word only on a match, so the tests below can be tried in turn. In "ON SCHEMA.T"
    // the dot after SCHEMA stops it from being a keyword, and the text falls through to the table
    // branch. A quoted word is not a keyword either.
    auto keyword = [&](const char *w) {
        // A keyword, unless it is the schema of a qualified table name.
        if (in.end() || in.quoted[in.i] || in.w[in.i] != w)
            return false;
        if (in.i + 1 < in.w.size() && in.w[in.i + 1] == ".")
            return false;
        ++in.i;
        return true;
    };
    std::string schema, name;
    struct Named {
        const char *word;
        Kind kind;
        const char *table;
        const char *what;
    };
    static const Named named[] = {
        {"MODULE", kModule, "OXA_PLUGINS", "module"},
        {"QUEUE", kQueue, "OXA_QUEUES", "queue"},
        {"CONNECTOR", kConnector, "OXA_EXTERNAL_CONNECTOR", "connector"},
    };
    if (keyword("SYSTEM")) {
        t->kind = kSystem;
        t->label = "the system";
        return true;
    }
    if (keyword("SCHEMA")) {
        if (!in.name(&name)) {
            *err = admin_syntax(in);
            return false;
        }
        Stmt q(env.db, "SELECT ID, OWNER FROM main.QVTS_SCHEMAS WHERE NAME = ?");
        q.bind(1, name);
        if (!q.row()) {
            *err = admin_error("3F000", admin_code::kUnknownSchema, "Schema " + name + " does not exist");
            return false;
        }
        t->kind = kSchema;
        t->id = q.integer(0);
        t->owner = q.integer(1);
        t->label = "schema " + name;
        return true;
    }
    if (keyword("USER") || keyword("GROUP")) {
        // keyword has already moved past the word, so the one just matched is at i - 1.
        bool group = in.w[in.i - 1] == "GROUP";
        int64_t status = 0;
        if (!in.name(&name)) {
            *err = admin_syntax(in);
            return false;
        }
        // Users and groups share one lookup, with status 8 marking a group. A user named after
        // GROUP, or a group named after USER, is therefore reported as not existing.
        if (!principal_lookup(env.db, name, &t->id, &status) || (status == 8) != group) {
            *err = admin_error("42000", admin_code::kUnknownPrincipal,
                               std::string(group ? "Group " : "User ") + name + " does not exist");
            return false;
        }
        t->kind = group ? kGroup : kUser;
        t->label = std::string(group ? "group " : "user ") + name;
        return true;
    }
    for (const Named &n : named)
        if (keyword(n.word)) {
            if (!in.name(&name)) {
                *err = admin_syntax(in);
                return false;
            }
            t->id = id_by_name(env.db, n.table, name);
            if (!t->id) {
                *err = admin_error("42S02", admin_code::kUnknownObject,
                                   std::string(n.what) + " " + name + " does not exist");
                return false;
            }
            t->kind = n.kind;
            t->label = std::string(n.what) + " " + name;
            return true;
        }
    if (keyword("SCRIPT")) {
        if (!in.accept("ENVIRONMENT") || !in.name(&name)) {
            *err = admin_syntax(in);
            return false;
        }
        t->id = id_by_name(env.db, "OXA_SCRIPT_ENVIRONMENT", name);
        if (!t->id) {
            *err = admin_error("42S02", admin_code::kUnknownObject, "script environment " + name + " does not exist");
            return false;
        }
        t->kind = kEnvironment;
        t->label = "script environment " + name;
        return true;
    }
    if (keyword("EXTERNAL")) {
        if (!in.accept("SCRIPT") || !admin_object_name(in, &schema, &name)) {
            *err = admin_syntax(in);
            return false;
        }
        // An unqualified name is tried in the current schema and then in SYS, and the first hit
        // ends the search. A qualified name is tried in its own schema only. If no schema has the
        // script, t->id keeps its initial 0, which the check after the loop relies on.
        for (const std::string &s : schema.empty() ? std::vector<std::string>{env.ctx->current_schema, "SYS"}
                                                   : std::vector<std::string>{schema}) {
            Stmt q(env.db, "SELECT X.ID FROM main.OXA_EXTERNAL_SCRIPT X JOIN main.QVTS_SCHEMAS S ON S.ID = "
                           "X.SCHEMA_ID WHERE S.NAME = ? AND X.NAME = ? COLLATE NOCASE");
            q.bind(1, s).bind(2, name);
            if (q.row()) {
                t->id = q.integer(0);
                break;
            }
        }
        if (!t->id) {
            *err = admin_error("42S02", admin_code::kUnknownObject,
                               "external script " + (schema.empty() ? "" : schema + ".") + name + " does not exist");
            return false;
        }
        t->kind = kScript;
        t->label = "external script " + (schema.empty() ? "" : schema + ".") + name;
        return true;
    }
    // [TABLE|VIEW] [schema.]name
    if (!keyword("TABLE"))
        keyword("VIEW");
    // TABLE and VIEW are optional, so whatever matched no keyword above is read as a table name. A
    // table called MODULE must hence be quoted or qualified to get here.
    if (!admin_object_name(in, &schema, &name)) {
        *err = admin_syntax(in);
        return false;
    }
    // These values serve the error message when the resolver finds nothing; SYS is the schema
    // named there for an unqualified table.
    TableRef r;
    r.physical = name;
    r.schema = schema.empty() ? "SYS" : schema;
    // The resolver maps the written name to the physical one, under which QVTS_OBJECTS is
    // searched. Without a resolver, found stays false and the table is reported as missing.
    bool found = env.ctx->resolve ? env.ctx->resolve(schema, name, &r) : false;
    Stmt q(env.db, "SELECT ID, OWNER FROM main.QVTS_OBJECTS WHERE NAME = ?");
    q.bind(1, r.physical);
    // A hidden table gives the same message as a missing one, so the reply does not tell the two
    // apart.
    if (!found || r.hidden || !q.row()) {
        *err = admin_missing_table(r.schema, name);
        return false;
    }
    t->kind = kTable;
    t->id = q.integer(0);
    t->owner = q.integer(1);
    t->label = r.schema + "." + name;
    return true;
}

// ---------------------------------------------------------------- GRANT and REVOKE

struct Item {
    std::string text;                 // the privilege as written, upper case
    std::vector<std::string> columns; // a column privilege's columns
};

// The words before a privilege list: kAllTable for ALL TABLE, kAllSchema for ALL SCHEMA, kPlain
// for neither.
enum Scope { kPlain, kAllTable, kAllSchema };

// What is granted: a shortcut (all privileges of the object's domain,
// optionally naming its kind) or a list of privileges.
struct What {
    bool all = false;
    Kind all_of = kNoKind; // "all system|schema|table|module privileges": that kind only
    Scope scope = kPlain;
    std::vector<Item> items;
};

// Stops in front of ON, which grant_revoke consumes. "ALL SCHEMA PRIVILEGES" becomes a shortcut
// with all set, "ALL TABLE SELECT, INSERT" becomes a list of two items with scope kAllTable, and
// "SELECT (A, B)" becomes one item with two columns.
bool parse_what(Words &in, What *w, SqlError *err)
{
    size_t start = in.i;
    if (in.accept("ALL")) {
        struct Shortcut {
            const char *word;
            Kind kind;
            Scope scope; // the word without PRIVILEGES leads a list
        };
        static const Shortcut shortcuts[] = {{"SYSTEM", kSystem, kPlain},
                                             {"SCHEMA", kSchema, kAllSchema},
                                             {"TABLE", kTable, kAllTable},
                                             {"MODULE", kModule, kPlain}};
        for (const Shortcut &s : shortcuts)
            if (in.accept(s.word)) {
                if (in.accept("PRIVILEGES")) {
                    w->all = true;
                    w->all_of = s.kind;
                    return true;
                }
                // SYSTEM and MODULE have no list form, so without PRIVILEGES after them the
                // statement is a syntax error.
                if (s.scope == kPlain) {
                    *err = admin_syntax(in);
                    return false;
                }
                w->scope = s.scope;
                break;
            }
        if (w->scope == kPlain) {
            // ON is only looked at here, not accepted, because the caller still expects it.
            if (in.accept("PRIVILEGES") || (!in.end() && in.w[in.i] == "ON")) {
                w->all = true;
                return true;
            }
            // Rewinding puts ALL back, so the loop below reads it as the first word of a privilege
            // text.
            in.i = start; // ALL as one privilege among others
        }
    }
    for (;;) {
        Item item;
        // A text may have several words, such as CREATE TABLE, and is joined with single spaces to
        // match the stored form. A quoted word never ends it, so a comma, bracket or ON inside
        // quotes belongs to the text.
        while (!in.end() && (in.quoted[in.i] || (in.w[in.i] != "," && in.w[in.i] != "(" && in.w[in.i] != "ON"))) {
            const std::string &word = in.w[in.i];
            // A word that begins with a single quote loses that character before comparison; other
            // quoted words are taken whole.
            bool literal = in.quoted[in.i] && word[0] == '\'';
            item.text += (item.text.empty() ? "" : " ") + upper_words(literal ? word.substr(1) : word);
            ++in.i;
        }
        if (item.text.empty()) {
            *err = admin_syntax(in);
            return false;
        }
        if (in.accept("(")) {
            std::string c;
            while (in.name(&c)) {
                item.columns.push_back(c);
                if (!in.accept(","))
                    break;
            }
            if (!in.accept(")") || item.columns.empty()) {
                *err = admin_syntax(in);
                return false;
            }
        }
        w->items.push_back(item);
        if (!in.accept(","))
            return true;
    }
}

// Maps an object and the wording to the DOMAIN number of the privilege tables, with 0 for
// combinations that do not exist. ALL TABLE on a schema gives 12 and on the system 11, while ALL
// SCHEMA on a schema gives 0. The columns flag matters for a table only, where it picks 4 instead
// of 3.
int domain_of(const Target &t, const What &w, bool columns)
{
    switch (t.kind) {
    case kSystem:
        return w.scope == kPlain ? 1 : 11;
    case kSchema:
        return w.scope == kPlain ? 2 : w.scope == kAllTable ? 12 : 0;
    case kTable:
        return w.scope != kPlain ? 0 : columns ? 4 : 3;
    case kUser:
        return 5;
    case kGroup:
        return 6;
    case kModule:
        return 7;
    case kQueue:
        return 8;
    case kConnector:
        return 9;
    case kEnvironment:
        return 10;
    case kScript:
        return 13;
    default:
        return 0;
    }
}

// One change: bits of one domain on one object (a column: its sequence).
struct Change {
    int domain = 0;
    // A mask that may hold one privilege or, for a shortcut, all of the domain.
    int64_t bits = 0;
    std::string column; // tables and columns: the grants' column ('' the whole table)
    // Compared with OBJECT_ID2 when rights are checked; -1 means the whole object.
    int64_t seq = -1;
};

const char *domain_word(int domain)
{
    // Indexed by domain number, so the order must follow domain_of. Domains 11 and 12 repeat the
    // words of 1 and 2 because they are granted on the same kinds of object.
    static const char *words[] = {"",
                                  "the system",
                                  "a schema",
                                  "a table",
                                  "a column",
                                  "a user",
                                  "a group",
                                  "a module",
                                  "a queue",
                                  "a connector",
                                  "a script environment",
                                  "the system",
                                  "a schema",
                                  "an external script"};
    return domain >= 1 && domain <= 13 ? words[domain] : "this object";
}

// Turns the parsed privileges into one Change per item, or one per column for an item with
// columns. The first unknown privilege or column fails the whole statement; out may then hold
// earlier changes, which the caller must not apply.
bool bits_of(AdminEnv &env, const Target &t, const What &w, std::vector<Change> *out, SqlError *err)
{
    if (w.all) {
        int domain = domain_of(t, w, false);
        // A shortcut that names a kind must fit the object: "ALL TABLE PRIVILEGES" on a schema has
        // all_of kTable against kind kSchema and is refused.
        if (w.all_of != kNoKind && w.all_of != t.kind)
            domain = 0;
        if (!domain) {
            *err = admin_error("42000", admin_code::kUnknownPrivilege, "These privileges do not apply to " + t.label);
            return false;
        }
        // A domain may have a text ALL with its own mask. Where it has none, the result is 0 and
        // the mask is built from every number of the domain.
        int64_t bits = privilege_bits(env.db, domain, "ALL");
        if (!bits)
            for (const PrivText &p : texts_of(env.db, domain))
                bits |= p.number;
        out->push_back({domain, bits, "", -1});
        return true;
    }
    for (const Item &item : w.items) {
        int domain = domain_of(t, w, !item.columns.empty());
        if (!domain) {
            std::string scope = w.scope == kAllTable ? "all table" : "all schema";
            *err = admin_error("42000", admin_code::kUnknownPrivilege,
                               "Privilege " + item.text + " (" + scope + ") does not apply to " + t.label);
            return false;
        }
        int64_t bits = 0;
        for (const PrivText &p : texts_of(env.db, domain)) {
            // Domain 11 mixes privileges on every schema and on every table, told apart by number
            // alone. ALL SCHEMA skips the numbers up to kSchemaPrivileges and ALL TABLE those
            // above it, so a text found in both groups resolves to the right one.
            if (domain == 11 && (w.scope == kAllSchema) != (p.number > kSchemaPrivileges))
                continue;
            if (text_matches(domain, p, item.text)) {
                bits = p.number;
                break;
            }
        }
        if (!bits) {
            *err = admin_error("42000", admin_code::kUnknownPrivilege,
                               "Privilege " + item.text + " does not exist on " + domain_word(domain));
            return false;
        }
        if (item.columns.empty()) {
            out->push_back({domain, bits, "", -1});
            continue;
        }
        for (const std::string &c : item.columns) {
            // Columns match in any case, but the stored spelling goes into the Change, since
            // QVTS_GRANTS is later compared by that name. SEQ is kept for the rights check,
            // because OXA_PRIVS identifies a column by number.
            Stmt q(env.db,
                   "SELECT C.SEQ, C.NAME FROM main.OXA_COLUMN C WHERE C.TABLE_ID = ? AND upper(C.NAME) = upper(?)");
            q.bind(1, t.id).bind(2, c);
            if (!q.row()) {
                *err = admin_error("42S22", admin_code::kUnknownObject,
                                   "Column " + c + " of " + t.label + " does not exist");
                return false;
            }
            out->push_back({domain, bits, q.text(1), q.integer(0)});
        }
    }
    return true;
}

// SYS, the owner of a table or schema, or a holder of the grant option of
// every bit (on a column: of the table or of that column).
bool may_grant(AdminEnv &env, const Target &t, const std::vector<Change> &changes, bool grant, SqlError *err)
{
    int64_t user = env.ctx->user_id;
    // Owner 0 means that there is none, so it is tested first and cannot match a user id.
    if (user == kSys || (t.owner && t.owner == user))
        return true;
    for (const Change &c : changes) {
        int64_t held = privileges_held(env.db, user, c.domain, t.id, c.seq).grants;
        // The grant option on the whole table covers each of its columns, so both masks are joined
        // before the test.
        if (c.domain == 4)
            held |= privileges_held(env.db, user, 3, t.id).grants;
        // Every requested bit is needed: holding 1 when 3 is asked gives 3 & 1 = 1, which differs
        // from 3, and the statement is refused.
        if ((held & c.bits) != c.bits) {
            *err = admin_error("42000", admin_code::kNoPrivilege,
                               "User " + env.ctx->user_name + " has no privilege to " + (grant ? "grant" : "revoke") +
                                   " these privileges on " + t.label);
            return false;
        }
    }
    return true;
}

// Writes every change for every grantee and stops at the first failure. No transaction is opened
// here, so rows already written stay unless the caller rolls back.
bool apply(AdminEnv &env, const Target &t, const std::vector<Change> &changes, const std::vector<int64_t> &users,
           bool grant, bool with_grant, bool option_only, SqlError *err)
{
    auto failed = [&] {
        *err = admin_error("HY000", admin_code::kBadValue, sqlite3_errmsg(env.db));
        return false;
    };
    bool tables = false;
    for (const Change &c : changes)
        for (int64_t u : users) {
            if (c.domain == 3 || c.domain == 4) {
                // The dictionary's grants: shown in OXA_PRIVS by the rebuild.
                tables = true;
                // All three statements share ?1 to ?4. A grant ORs into an existing row, so 1 plus
                // 2 gives 3; a revoke clears bits, so 7 without 2 gives 5. Revoking a privilege
                // with an empty column also strips it from the user's column grants on that table.
                // Revoking the option alone leaves PRIVS as it is.
                Stmt s(env.db, grant ? "INSERT INTO main.QVTS_GRANTS VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT DO UPDATE "
                                       "SET PRIVS = PRIVS | excluded.PRIVS, GRANTS = GRANTS | excluded.GRANTS"
                               : option_only ? "UPDATE main.QVTS_GRANTS SET GRANTS = GRANTS & ~?4 WHERE TABLE_ID = "
                                               "?1 AND COL = ?2 AND USER_ID = ?3"
                                             : "UPDATE main.QVTS_GRANTS SET PRIVS = PRIVS & ~?4, GRANTS = GRANTS & "
                                               "~?4 WHERE TABLE_ID = ?1 AND (COL = ?2 OR ?2 = '') AND USER_ID = ?3");
                s.bind(1, t.id).bind(2, c.column).bind(3, u).bind(4, c.bits);
                // Only the INSERT has a fifth parameter.
                if (grant)
                    s.bind(5, with_grant ? c.bits : 0);
                if (!s.run())
                    return failed();
                continue;
            }
            if (grant) {
                // COALESCE makes a row with NULL in OBJECT_ID2 count as the same whole-object row
                // as one with -1, so either is updated in place.
                Stmt up(env.db, "UPDATE main.OXA_PRIVS SET PRIVSET = PRIVSET | ?1, GRANTSET = GRANTSET | ?2 WHERE "
                                "DOMAIN = ?3 AND OBJECT_ID = ?4 AND COALESCE(OBJECT_ID2, -1) = -1 AND USER_ID = ?5");
                up.bind(1, c.bits).bind(2, with_grant ? c.bits : 0).bind(3, c.domain).bind(4, t.id).bind(5, u);
                if (!up.run())
                    return failed();
                // SQLite counts a matched row as changed even if its values stay the same.
                // Repeating a grant therefore ends here and adds no second row.
                if (sqlite3_changes(env.db) > 0)
                    continue;
                Stmt ins(env.db, "INSERT INTO main.OXA_PRIVS VALUES (?, -1, ?, ?, ?, ?)");
                ins.bind(1, t.id).bind(2, u).bind(3, c.domain).bind(4, c.bits).bind(5, with_grant ? c.bits : 0);
                if (!ins.run())
                    return failed();
            } else {
                // Revoking what was never granted matches no row, or clears bits that are already
                // 0, and still succeeds.
                Stmt up(env.db, option_only
                                    ? "UPDATE main.OXA_PRIVS SET GRANTSET = GRANTSET & ~?1 WHERE DOMAIN = ?2 AND "
                                      "OBJECT_ID = ?3 AND COALESCE(OBJECT_ID2, -1) = -1 AND USER_ID = ?4"
                                    : "UPDATE main.OXA_PRIVS SET PRIVSET = PRIVSET & ~?1, GRANTSET = GRANTSET & "
                                      "~?1 WHERE DOMAIN = ?2 AND OBJECT_ID = ?3 AND COALESCE(OBJECT_ID2, -1) = "
                                      "-1 AND USER_ID = ?4");
                up.bind(1, c.bits).bind(2, c.domain).bind(3, t.id).bind(4, u);
                if (!up.run())
                    return failed();
            }
        }
    // Rows without any privilege are removed for all objects, not just this one. Domains 3 and 4
    // are left out because their rows in OXA_PRIVS come from QVTS_GRANTS, which the next statement
    // cleans before the rebuild.
    Stmt clean(env.db, "DELETE FROM main.OXA_PRIVS WHERE PRIVSET = 0 AND DOMAIN NOT IN (3, 4)");
    Stmt grants(env.db, "DELETE FROM main.QVTS_GRANTS WHERE PRIVS = 0");
    if (!clean.run() || !grants.run())
        return failed();
    std::string e;
    // Only table and column grants need the rebuild; the other domains are already in OXA_PRIVS.
    if (tables && env.rebuild && !env.rebuild(&e)) {
        *err = admin_error("HY000", admin_code::kBadValue, e);
        return false;
    }
    return true;
}

// GRANT what ON object TO grantees [WITH GRANT OPTION]
// REVOKE [GRANT OPTION FOR] what ON object FROM grantees [CASCADE|RESTRICT]
AdminResult grant_revoke(AdminEnv &env, Words &in, bool grant)
{
    AdminResult r;
    // Set before parsing, so a statement that fails on syntax also comes back as handled, with its
    // error.
    r.handled = true;
    bool option_only = false;
    // After REVOKE, the word GRANT can only begin GRANT OPTION FOR. The assignment inside the
    // condition records whether OPTION and FOR followed; if not, it is a syntax error.
    if (!grant && in.accept("GRANT") && !(option_only = in.accept("OPTION") && in.accept("FOR"))) {
        r.error = admin_syntax(in);
        return r;
    }
    What what;
    Target target;
    if (!parse_what(in, &what, &r.error))
        return r;
    if (!in.accept("ON")) {
        r.error = admin_syntax(in);
        return r;
    }
    if (!parse_target(env, in, &target, &r.error))
        return r;
    if (!in.accept(grant ? "TO" : "FROM")) {
        r.error = admin_syntax(in);
        return r;
    }
    std::vector<std::string> names;
    for (std::string n; in.name(&n);) {
        names.push_back(n);
        if (!in.accept(","))
            break;
    }
    if (names.empty()) {
        r.error = admin_syntax(in);
        return r;
    }
    // WITH is read for a grant only. After REVOKE it stays unread and fails the test for the end
    // of the statement.
    bool with_grant = grant && in.accept("WITH");
    if (with_grant && !(in.accept("GRANT") && in.accept("OPTION"))) {
        r.error = admin_syntax(in);
        return r;
    }
    if (!grant)
        (void)(in.accept("CASCADE") || in.accept("RESTRICT"));
    in.accept(";");
    // Nothing may be left over, and this is settled before any change is worked out or written.
    if (!in.end()) {
        r.error = admin_syntax(in);
        return r;
    }
    std::vector<Change> changes;
    if (!bits_of(env, target, what, &changes, &r.error))
        return r;
    std::vector<int64_t> users;
    for (const std::string &n : names) {
        // For PUBLIC the lookup is skipped and id keeps its initial kPublic. Other names may be
        // users or groups alike.
        int64_t id = kPublic, status = 0;
        if (n != "PUBLIC" && !principal_lookup(env.db, n, &id, &status)) {
            r.error = admin_error("42000", admin_code::kUnknownPrincipal, "User or group " + n + " does not exist");
            return r;
        }
        users.push_back(id);
    }
    // A probe runs all parsing, lookups and rights checks, then returns before the first write.
    if (!may_grant(env, target, changes, grant, &r.error) || env.probe)
        return r;
    apply(env, target, changes, users, grant, with_grant, option_only, &r.error);
    return r;
}

} // namespace

// ORs the masks of all matching rows, so a right held through any one group or PUBLIC counts. If
// one group holds 1 and another 4, privs is 5. An object2 of -1 asks for the whole object, and a
// column's own grants are not included in that answer.
Held privileges_held(sqlite3 *db, int64_t user, int domain, int64_t object, int64_t object2)
{
    Held h;
    Stmt q(db,
           std::string(kPrincipalsOf) +
               "SELECT PRIVSET, GRANTSET FROM main.OXA_PRIVS WHERE USER_ID IN (SELECT ID FROM G) AND DOMAIN = ?2 AND "
               "OBJECT_ID = ?3 AND COALESCE(OBJECT_ID2, -1) = ?4");
    q.bind(1, user).bind(2, domain).bind(3, object).bind(4, object2);
    while (q.row()) {
        h.privs |= q.integer(0);
        h.grants |= q.integer(1);
    }
    return h;
}

// Compares in any case and returns 0 for an unknown text. Callers must test for 0 before masking,
// since no bits at all would otherwise look like bits that are held.
int64_t privilege_bits(sqlite3 *db, int domain, const std::string &text)
{
    Stmt q(db, "SELECT PRIVNO FROM main.OXA_ALLPRIVS_TEXT WHERE DOMAIN = ? AND upper(TEXT) = upper(?)");
    q.bind(1, domain).bind(2, text);
    return q.row() ? q.integer(0) : 0;
}

// Passes SYS, a holder of the system privilege system_text, or, if a domain is given, a holder of
// object_text on that object. A null text counts as not held, so either route can be left out.
bool may_administer(AdminEnv &env, const char *system_text, const std::string &what, SqlError *err, int domain,
                    int64_t object, const char *object_text)
{
    int64_t user = env.ctx->user_id;
    if (user == kSys)
        return true;
    auto holds = [&](int d, int64_t o, const char *text) {
        int64_t bits = text ? privilege_bits(env.db, d, text) : 0;
        // Without the first test an unknown text would pass, because (privs & 0) == 0 is true for
        // everyone.
        return bits != 0 && (privileges_held(env.db, user, d, o).privs & bits) == bits;
    };
    if (holds(1, 0, system_text) || (domain && holds(domain, object, object_text)))
        return true;
    *err =
        admin_error("42000", admin_code::kNoPrivilege, "User " + env.ctx->user_name + " has no privilege to " + what);
    return false;
}

// Compares all six fields, masks included, so a row whose bits changed counts as a different row
// in the set differences below.
bool TablePrivilegeRow::operator<(const TablePrivilegeRow &o) const
{
    return std::tie(object, column, user, domain, privs, grants) <
           std::tie(o.object, o.column, o.user, o.domain, o.privs, o.grants);
}

namespace {

// The result is sorted because std::set_difference needs both of its inputs in this order.
std::vector<TablePrivilegeRow> table_privilege_rows(sqlite3 *db)
{
    std::vector<TablePrivilegeRow> rows;
    Stmt q(db, "SELECT OBJECT_ID, COALESCE(OBJECT_ID2, -1), USER_ID, DOMAIN, PRIVSET, GRANTSET FROM main.OXA_PRIVS "
               "WHERE DOMAIN IN (3, 4)");
    while (q.row())
        rows.push_back({q.integer(0), q.integer(1), q.integer(2), q.integer(3), q.integer(4), q.integer(5)});
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Compares the table rows of OXA_PRIVS with an earlier snapshot and repeats the differences in
// QVTS_GRANTS. A row whose mask went from 1 to 3 is in both lists: gone with 1, came with 3.
bool keep_table_privilege_rows(sqlite3 *db, const std::vector<TablePrivilegeRow> &before, bool *changed,
                               std::string *error)
{
    std::vector<TablePrivilegeRow> after = table_privilege_rows(db), gone, came;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(came));
    *changed = !gone.empty() || !came.empty();
    // A column privilege names its column by its place in the table.
    Stmt column(db, "SELECT NAME FROM main.OXA_COLUMN WHERE TABLE_ID = ? AND SEQ = ?");
    // Translates a column's number into the name that QVTS_GRANTS uses; a whole-table row gets the
    // empty name. Returns false when the column is not found, and the loops then pass over that
    // row without an error.
    auto column_name = [&](const TablePrivilegeRow &r, std::string *name) {
        if (r.domain == 3) {
            name->clear();
            return true;
        }
        column.reset().bind(1, r.object).bind(2, r.column);
        bool found = column.row();
        if (found)
            *name = column.text(0);
        // Ends the read before the caller goes on to write.
        column.reset();
        return found;
    };
    Stmt drop(db, "DELETE FROM main.QVTS_GRANTS WHERE TABLE_ID = ? AND COL = ? AND USER_ID = ?");
    Stmt put(db,
             "INSERT INTO main.QVTS_GRANTS VALUES (?, ?, ?, ?, ?) ON CONFLICT DO UPDATE SET PRIVS = excluded.PRIVS, "
             "GRANTS = excluded.GRANTS");
    std::string name;
    bool ok = true;
    // Deletions must come before insertions: a changed row has the same table, column and user in
    // both lists, so the other order would delete what was just put in.
    for (const TablePrivilegeRow &r : gone)
        if (ok && column_name(r, &name))
            ok = drop.bind(1, r.object).bind(2, name).bind(3, r.user).run();
    for (const TablePrivilegeRow &r : came)
        if (ok && column_name(r, &name))
            ok = put.bind(1, r.object).bind(2, name).bind(3, r.user).bind(4, r.privs).bind(5, r.grants).run();
    // After the first failure no further statement runs, so the connection's message still belongs
    // to the one that failed.
    if (!ok)
        *error = sqlite3_errmsg(db);
    return ok;
}

} // namespace

// Takes the snapshot, so it must be constructed before the statement that may change OXA_PRIVS
// runs. With writes false nothing is read, and keep does nothing.
TablePrivilegeRowsKept::TablePrivilegeRowsKept(sqlite3 *db, bool writes) : db_(db), writes_(writes)
{
    if (writes_)
        before_ = table_privilege_rows(db);
}

// Call after the statement has run. The differences go into QVTS_GRANTS first and the dictionary
// is refreshed afterwards, and only when something changed.
bool TablePrivilegeRowsKept::keep(const Options &opt, std::string *error)
{
    if (!writes_)
        return true;
    bool changed = false;
    if (!keep_table_privilege_rows(db_, before_, &changed, error))
        return false;
    if (!changed)
        return true;
    if (!dictionary_refresh(db_, opt, error))
        return false;
    // An IMPORT's next execution is measured against what this one left.
    before_ = table_privilege_rows(db_);
    return true;
}

// Removes the principal as grantee everywhere, and also as the object of grants: domains 5 and 6
// store a user or group id in OBJECT_ID. The domain test is needed because the same number may be
// the id of some other object in other domains.
void privileges_of_principal_dropped(sqlite3 *db, int64_t id)
{
    Stmt privs(db, "DELETE FROM main.OXA_PRIVS WHERE USER_ID = ?1 OR (DOMAIN IN (5, 6) AND OBJECT_ID = ?1)");
    Stmt grants(db, "DELETE FROM main.QVTS_GRANTS WHERE USER_ID = ?");
    privs.bind(1, id).run();
    grants.bind(1, id).run();
}

// Clears one domain of the object, whatever OBJECT_ID2 holds. An object with grants in several
// domains, such as a schema with 2 and 12, needs one call for each.
void privileges_on_object_dropped(sqlite3 *db, int domain, int64_t object)
{
    Stmt privs(db, "DELETE FROM main.OXA_PRIVS WHERE DOMAIN = ? AND OBJECT_ID = ?");
    privs.bind(1, domain).bind(2, object).run();
}

// Returns an untouched AdminResult for statements that start with neither GRANT nor REVOKE.
AdminResult privilege_statement(AdminEnv &env, const std::string &text)
{
    Words in(text);
    bool grant = in.accept("GRANT");
    if (!grant && !in.accept("REVOKE"))
        return AdminResult();
    return grant_revoke(env, in, grant);
}

// Looks at the first word only and needs no database, so a statement recognised here can still
// fail on syntax.
bool privilege_recognises(const std::string &text)
{
    Words in(text);
    return in.accept("GRANT") || in.accept("REVOKE");
}

} // namespace qvts
