// The administration statements the console sends that SQLite has no
// meaning for: slab settings, queue priorities, drops with their options
// for dependent views, table and view images, statistics, external scripts
// and connectors; and explain of an object or of the views that depend on it.
// Users, groups, security classes and schemas are admin_principals.*,
// GRANT and REVOKE admin_privileges.*; this unit dispatches to them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "server/options.h"
#include "server/sql.h"

struct sqlite3;

namespace qvts {

struct AdminState;
struct Words;

struct AdminEnv {
    sqlite3 *db = nullptr;
    const Options *opt = nullptr;
    TranslateContext *ctx = nullptr;
    // Rebuilds the dictionary after a change of objects.
    std::function<bool(std::string *error)> rebuild;
    AdminState *state = nullptr; // the server's logins, lock and fault counters
    int session_id = 0;
    bool fixture = false; // a --fixture file runs
    // An explanation of the statement: everything is checked as for the
    // statement itself (words, names, the user's right, values), nothing
    // is changed.
    bool probe = false;
};

struct AdminResult {
    bool handled = false; // false: not one of these statements
    SqlError error;       // code 0 when it succeeded
    int64_t count = -1;   // the rows it changed, when it reports a count
};

AdminResult admin_statement(AdminEnv &env, const std::string &text);

// A family of statements that can be explained: handled is false for a
// text that is not one of its statements; under env.probe it changes
// nothing. admin_statement and admin_probe try every family in
// admin_statements.cpp's list.
using AdminFamily = AdminResult (*)(AdminEnv &env, const std::string &text);

// "explain <statement>" of a statement of the families: one row
// "statement accepted", or the error the statement itself would give.
// *handled is false for any other statement.
bool admin_probe(AdminEnv &env, const std::string &statement, std::vector<std::string> *rows, SqlError *err,
                 bool *handled);

// Errors as the server writes them: SQLSTATE, and a message that starts
// with its code ("CI4118: The security class id already exists").
SqlError admin_error(const char *state, const char *code, const std::string &message);

// The codes of the administration errors (tests/server/README.md lists
// them with their SQLSTATEs).
namespace admin_code {
constexpr const char *kNoPrivilege = "CI4101"; // the user lacks the right
constexpr const char *kUnknownPrincipal = "CI4102";
constexpr const char *kUnknownSchema = "CI4103";
constexpr const char *kUnknownSecClass = "CI4104";
constexpr const char *kUnknownPrivilege = "CI4105"; // no such text in the object's domain
constexpr const char *kUnknownObject = "CI4106";    // module, queue, connector, environment, script
constexpr const char *kExists = "CI4107";           // a name taken already
constexpr const char *kBadValue = "CI4108";
constexpr const char *kPasswordTooShort = "CI4109";
constexpr const char *kWrongPassword = "CI410A";
constexpr const char *kSecClassHeld = "CI410B";
constexpr const char *kProtected = "CI410C"; // SYS, PUBLIC, DEFAULT, the built-in schemas
constexpr const char *kMembership = "CI410D";
constexpr const char *kNotEmpty = "CI410E";
constexpr const char *kSecClassIdExists = "CI4118";
constexpr const char *kTooLong = "CI4119";        // a value longer than its column's new type
constexpr const char *kNotConvertible = "CI411A"; // a value its column's new type cannot hold
constexpr const char *kWrongKind = "CI411B";      // a table named as a view, or a view as a table
constexpr const char *kNoStatistics = "CI411C";   // a compressed map without statistics
constexpr const char *kNeedsDefault = "CI411D";   // a NOT NULL column without a default for stored rows
} // namespace admin_code
// Reading and running these statements.
// The end of a statement (a ";" may close it); else the syntax error, where
// a quoted word shows as ******** when it may be a password.
bool admin_finish(Words &in, SqlError *err, bool passwords = false);
// A whole number with an optional sign (the words are left as they were
// when there is none).
bool admin_number(Words &in, int64_t *out);
// A literal in single quotes (inner quotes doubled).
bool admin_literal(Words &in, std::string *out);
// SQLite's last error as the statement's (HY000).
bool admin_failed(AdminEnv &env, SqlError *err);
// The dictionary rebuilt now, also while a fixture defers its rebuilds.
bool admin_rebuilt(AdminEnv &env, SqlError *err);
// All of a statement's changes or none.
bool admin_atomic(AdminEnv &env, SqlError *err, const std::function<bool()> &body);
// The place in a statement's text after the words (outside literals and
// quoted names, separated by blanks, without case); npos when they are
// not there. For what follows them as written.
size_t admin_after_words(const std::string &text, const std::vector<const char *> &words);
// [schema.]name; *schema empty for a bare name.
bool admin_object_name(Words &in, std::string *schema, std::string *name);
// The table or view a statement names (schema empty: the session's own
// temporary name space, the user's default schema, then SYS); false with
// *err (CI3013) when there is none.
struct AdminObject {
    int64_t id = 0;
    std::string physical, schema, name; // SQLite's name; the schema and name as resolved
    int64_t owner = 0;
    bool view = false;
    char type = 'T'; // as OXA_TABLE shows it
};
bool admin_find_object(AdminEnv &env, const std::string &schema, const std::string &name, AdminObject *o,
                       SqlError *err);
// The external script schema.name names (unqualified: the user's default
// schema, then SYS); 0 when there is none.
int64_t admin_script_id(AdminEnv &env, const std::string &schema, const std::string &name);
// A table or view that does not exist (CI3013; the session adds where the
// statement names it).
SqlError admin_missing_table(const std::string &schema, const std::string &name);
// A syntax error (CI2012) at the word the statement cannot go on with;
// the session places its offset. A word that may be a password shows as
// ********.
SqlError admin_syntax(const Words &in, bool hide_word = false);

// One of these statements, by its words alone (a prepare checks no more).
bool admin_recognises(const std::string &text);

// "explain Q" (an object's description and the statement that makes its
// image again) and "explain Q dependent views". *handled is false for the
// explanation of a query.
bool admin_explain(AdminEnv &env, const std::string &target, std::vector<std::string> *rows, SqlError *err,
                   bool *handled);

// After CREATE VIEW: the objects it reads, as the statement named them.
void admin_view_created(AdminEnv &env, const std::vector<TableRef> &refs);

} // namespace qvts
