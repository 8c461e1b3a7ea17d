/*
 * Carries out the SQL statements that manage users, groups, security classes, schemas, the system
 * lock and the login restriction switch, and answers the login questions that depend on them.
 * principal_statement reads the leading words and passes the rest to a handler, which parses its
 * clauses, checks rights and existing objects, and returns before its writes when env.probe is
 * set. An AdminResult whose handled flag is still false tells the caller that the text is some
 * other statement. Principals, classes and schemas are rows in SQLite, while password hashes and
 * the lock holder sit in AdminState under its mutex.
 */
#include "server/admin_principals.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <vector>

#include "server/admin_privileges.h"
#include "server/dictionary.h"
#include "server/keyauth.h"
#include "server/options.h"
#include "server/sqlite_helpers.h"

namespace qvts {

namespace {

// The id of user SYS, which the drop, alter and revoke paths compare against.
const int64_t kSys = 1;
// Users and groups share one table and one name space; this STATUS value in OXA_USER is what tells
// a group from a user.
const int64_t kGroupStatus = 8;
const int64_t kRevokedStatus = 1;
// Setting and checking a password both use this count, and a credential does not record it, so a
// hash made with another count would not match.
const int kHashRounds = 10000;

// ---------------------------------------------------------------- passwords

std::string password_hash(const std::string &salt, const std::string &password)
{
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()), kHashRounds,
                      EVP_sha256(), sizeof out, out);
    // The length is passed explicitly because the digest is binary and may contain zero bytes,
    // where a plain C string would end.
    return std::string(reinterpret_cast<char *>(out), sizeof out);
}

// Makes a new salt for every call, so two users with the same password get different hashes. When
// no salt can be drawn it returns false and leaves an earlier credential in place.
bool set_password(AdminState &state, const std::string &user, const std::string &password)
{
    AdminState::Credential c;
    c.salt = random_octets(16);
    if (c.salt.empty())
        return false;
    c.hash = password_hash(c.salt, password);
    // The lock is taken only now because the key derivation above is slow on purpose; logins of
    // other sessions need not wait for it.
    std::lock_guard<std::mutex> lock(state.mutex);
    // Keyed by the upper-case name, as forget_password and principal_password_ok look it up; a
    // second password for the same user replaces the first.
    state.credentials[upper_words(user)] = c;
    return true;
}

// Without this, a later user of the same name would inherit the password of the dropped one.
// Erasing a name that has no credential does nothing.
void forget_password(AdminState &state, const std::string &user)
{
    std::lock_guard<std::mutex> lock(state.mutex);
    state.credentials.erase(upper_words(user));
}

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. An e with
// an acute accent is the two bytes C3 A9: C3 counts, A9 does not, so the result is 1.
size_t characters(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// ---------------------------------------------------------------- reading statements

bool finish(Words &in, SqlError *err, bool passwords = false)
{
    return admin_finish(in, err, passwords);
}

// A statement of these families that names its object first: false with
// the syntax error when no name follows.
bool named(Words &in, std::string *name, AdminResult *r)
{
    // Set before the name is read, so that a missing name is reported as this statement's syntax
    // error and the text is not taken for some other statement.
    r->handled = true;
    if (in.name(name))
        return true;
    r->error = admin_syntax(in);
    return false;
}

// A password: a literal in double or single quotes, never a bare word
// (which would be folded to upper case).
bool password_literal(Words &in, std::string *out)
{
    // Nothing is consumed on failure, so the syntax error still points at the offending word. The
    // end test must come first, because in.i is no valid index there.
    if (in.end() || !in.quoted[in.i])
        return false;
    // A token that begins with a single quote carries that mark as its first character, which is
    // cut off here: 'abc becomes abc. Other quoted tokens are taken as they are.
    const std::string &w = in.w[in.i++];
    *out = !w.empty() && w[0] == '\'' ? w.substr(1) : w;
    return true;
}

bool number(Words &in, int64_t *out)
{
    return admin_number(in, out);
}

// ---------------------------------------------------------------- look-ups

struct SecClass {
    int64_t id = -1;
    std::string name;
    // Zero means no minimum, which also accepts an empty password.
    int64_t min_length = 0;
};

// The where text is pasted into the query, so callers pass fixed conditions with a ? and supply
// the value through bind. Returns false without touching *out when no row matches.
bool sec_class_where(sqlite3 *db, const char *where, const std::function<void(Stmt &)> &bind, SecClass *out)
{
    Stmt q(db, std::string("SELECT SEC_CLASS, NAME, COALESCE(PASSWD_MIN_LENGTH, 0) FROM main.OXA_SEC_CLASS WHERE ") +
                   where);
    bind(q);
    if (!q.row())
        return false;
    *out = {q.integer(0), q.text(1), q.integer(2)};
    return true;
}

// A class as a statement names it: by its name (DEFAULT, "DEFAULT",
// STRICT) or its number.
struct ClassRef {
    // An empty name means that the id counts; create_user relies on this when it asks for class 0
    // with an empty name.
    std::string name;
    int64_t id = -1;
};

bool class_ref(Words &in, ClassRef *out, SqlError *err)
{
    // The name is tried first; a number is read only when no name stands there, which leaves name
    // empty for class_lookup.
    if (in.name(&out->name) || number(in, &out->id))
        return true;
    *err = admin_syntax(in);
    return false;
}

bool class_lookup(AdminEnv &env, const ClassRef &ref, SecClass *out, SqlError *err)
{
    bool found = ref.name.empty() ? sec_class_where(
                                        env.db, "SEC_CLASS = ?", [&](Stmt &q) { q.bind(1, ref.id); }, out)
                                  : sec_class_where(
                                        env.db, "NAME = ?", [&](Stmt &q) { q.bind(1, ref.name); }, out);
    // The error repeats the class as the statement gave it, so an unknown number is shown as that
    // number.
    std::string named = ref.name.empty() ? std::to_string(ref.id) : ref.name;
    if (!found)
        *err = admin_error("42000", admin_code::kUnknownSecClass, "Security class " + named + " does not exist");
    return found;
}

// Returns 0 for an unknown name, and callers test for that, so no schema may have the id 0. *owner
// is written only when the schema exists.
int64_t schema_id(sqlite3 *db, const std::string &name, int64_t *owner = nullptr)
{
    Stmt q(db, "SELECT ID, OWNER FROM main.QVTS_SCHEMAS WHERE NAME = ?");
    q.bind(1, name);
    if (!q.row())
        return 0;
    if (owner)
        *owner = q.integer(1);
    return q.integer(0);
}

SqlError unknown_schema(const std::string &name)
{
    return admin_error("3F000", admin_code::kUnknownSchema, "Schema " + name + " does not exist");
}

// The user (not a group) a statement names; false with *err when none.
bool user_named(AdminEnv &env, const std::string &name, int64_t *id, int64_t *status, SqlError *err)
{
    // A group of that name counts as no such user. In that case *id and *status have been filled
    // in all the same, so callers must not use them after false.
    if (principal_lookup(env.db, name, id, status) && *status != kGroupStatus)
        return true;
    *err = admin_error("42000", admin_code::kUnknownPrincipal, "User " + name + " does not exist");
    return false;
}

bool group_named(AdminEnv &env, const std::string &name, int64_t *id, SqlError *err)
{
    int64_t status = 0;
    // The mirror of user_named: a plain user of this name is reported as an unknown group.
    if (principal_lookup(env.db, name, id, &status) && status == kGroupStatus)
        return true;
    *err = admin_error("42000", admin_code::kUnknownPrincipal, "Group " + name + " does not exist");
    return false;
}

// ---------------------------------------------------------------- changes

bool failed(AdminEnv &env, SqlError *err)
{
    return admin_failed(env, err);
}

bool rebuilt(AdminEnv &env, SqlError *err)
{
    return admin_rebuilt(env, err);
}

// The body reports trouble by returning false, having put the reason in *err itself; callers skip
// their follow-up work when this returns false.
bool atomic(AdminEnv &env, SqlError *err, const std::function<bool()> &body)
{
    return admin_atomic(env, err, body);
}

// Binds the values in order from parameter 1, integers only; a statement with text values needs
// its own Stmt. A numbered parameter such as ?1 takes a single value however often it appears.
bool run(AdminEnv &env, SqlError *err, const std::string &sql, const std::vector<int64_t> &values)
{
    Stmt s(env.db, sql);
    for (size_t i = 0; i < values.size(); ++i)
        s.bind(static_cast<int>(i + 1), values[i]);
    return s.run() || failed(env, err);
}

bool too_short(const std::string &user, const std::string &password, const SecClass &c, SqlError *err)
{
    // Compares characters, not bytes: with a minimum of 8, seven characters that take nine bytes
    // in UTF-8 are still too short.
    if (static_cast<int64_t>(characters(password)) >= c.min_length)
        return false;
    *err = admin_error("42000", admin_code::kPasswordTooShort,
                       "The password of user " + user + " needs at least " + std::to_string(c.min_length) +
                           " characters (security class " + c.name + ")");
    return true;
}

// A new principal: its row and the dictionary's (a group's status and a
// user's class are values the rebuilds keep).
bool add_principal(AdminEnv &env, const std::string &name, int64_t schema, int64_t status, int64_t sec_class,
                   int64_t *id, SqlError *err)
{
    // The new id is one above the highest present, so the id of the last principal can come back:
    // drop 12 when it is the highest and the next one created is 12 again. That is why
    // drop_principal must clear memberships and privileges by id.
    Stmt ins(env.db, "INSERT INTO main.QVTS_USERS (ID, NAME, DEFAULT_SCHEMA) VALUES ((SELECT MAX(ID) + 1 FROM "
                     "main.QVTS_USERS), ?, ?)");
    if (!ins.bind(1, name).bind(2, schema).run())
        return failed(env, err);
    *id = sqlite3_last_insert_rowid(env.db);
    // The rebuild has to come first: it brings the new principal into OXA_USER, and the UPDATE
    // would match no row before that.
    return rebuilt(env, err) &&
           run(env, err, "UPDATE main.OXA_USER SET STATUS = ?, SEC_CLASS = ? WHERE ID = ?", {status, sec_class, *id});
}

// Removes the principal with everything that refers to its id in one atomic step. The password is
// forgotten only after that step has succeeded, so a failed drop leaves the user able to log in as
// before.
bool drop_principal(AdminEnv &env, const std::string &name, int64_t id, SqlError *err)
{
    if (!atomic(env, err, [&] {
            // One value serves both places of ?1, since a group can appear as the holder of
            // members and as a member of another group.
            if (!run(env, err, "DELETE FROM main.QVTS_USERS WHERE ID = ?", {id}) ||
                !run(env, err, "DELETE FROM main.OXA_GROUP_MEMBERS WHERE USER_ID = ?1 OR GROUP_ID = ?1", {id}))
                return false;
            privileges_of_principal_dropped(env.db, id);
            return rebuilt(env, err);
        }))
        return false;
    forget_password(*env.state, name);
    return true;
}

// ---------------------------------------------------------------- users

// CREATE USER U [PASSWORD "p"] [SEC_CLASS c] [[DEFAULT] SCHEMA s], the
// clauses in any order.
AdminResult create_user(AdminEnv &env, Words &in)
{
    // All checks run before the probe test, so a probe reports the same refusals as a real run.
    // The writes then happen in one atomic body, followed by the dictionary refresh and the
    // password, which are not part of the database change.
    AdminResult r;
    std::string name, password, schema;
    bool has_password = false, has_class = false, existing_schema = false;
    ClassRef class_name;
    SecClass sec_class;
    if (!named(in, &name, &r))
        return r;
    // Each clause is taken at most once. A repeated one is not accepted again, ends the loop, and
    // is left for finish to deal with.
    for (;;) {
        if (!has_password && in.accept("PASSWORD")) {
            if (!password_literal(in, &password)) {
                r.error = admin_syntax(in, true);
                return r;
            }
            has_password = true;
        } else if (!has_class && in.accept("SEC_CLASS")) {
            if (!class_ref(in, &class_name, &r.error))
                return r;
            has_class = true;
        } else if (schema.empty() && (in.accept("DEFAULT") || in.accept("SCHEMA"))) {
            // Looks back at the word just accepted. DEFAULT SCHEMA s names a schema that must
            // exist; plain SCHEMA s asks for a new one, which must not exist yet.
            existing_schema = in.w[in.i - 1] == "DEFAULT";
            if ((existing_schema && !in.accept("SCHEMA")) || !in.name(&schema)) {
                r.error = admin_syntax(in);
                return r;
            }
        } else {
            break;
        }
    }
    if (!finish(in, &r.error, true) || !may_administer(env, "Create User", "create users", &r.error))
        return r;
    // Without a SEC_CLASS clause the user gets class 0, which is looked up too because its minimum
    // password length applies.
    if (has_class ? !class_lookup(env, class_name, &sec_class, &r.error)
                  : !class_lookup(env, ClassRef{"", 0}, &sec_class, &r.error))
        return r;
    int64_t id = 0, status = 0;
    bool exists = principal_lookup(env.db, name, &id, &status);
    // A fixture makes a user whom an option names: the option's password holds.
    bool adopt = false;
    // An adopted user already has its row, so the body below updates it instead of inserting one,
    // and neither the length check nor set_password is applied to its password.
    if (exists && env.fixture && status != kGroupStatus)
        for (const UserEntry &u : env.opt->users)
            adopt = adopt || upper_words(u.name) == name;
    if (exists && !adopt) {
        r.error = admin_error("42S01", admin_code::kExists, "User or group " + name + " already exists");
        return r;
    }
    // Without a schema clause the user works in schema 1. A value of 0 means the named schema is
    // missing: an error after DEFAULT, and the cue to create it after plain SCHEMA.
    int64_t schema_no = schema.empty() ? 1 : schema_id(env.db, schema);
    if (existing_schema && !schema_no) {
        r.error = unknown_schema(schema);
        return r;
    }
    if (!schema.empty() && !existing_schema && schema_no) {
        r.error = admin_error("42S01", admin_code::kExists, "Schema " + schema + " already exists");
        return r;
    }
    if (has_password && !adopt && too_short(name, password, sec_class, &r.error))
        return r;
    if (env.probe)
        return r;
    // The lambda captures by reference, so the id that add_principal assigns is the one used for
    // the schema's owner and for the updates that follow.
    if (!atomic(env, &r.error, [&] {
            if (adopt) {
                if (!run(env, &r.error, "UPDATE main.QVTS_USERS SET DEFAULT_SCHEMA = ? WHERE ID = ?",
                         {schema_no, id}) ||
                    !rebuilt(env, &r.error))
                    return false;
            } else if (!add_principal(env, name, schema_no, 0, sec_class.id, &id, &r.error)) {
                return false;
            }
            // User and schema refer to each other, so it takes three steps: the user is inserted
            // with default schema 0, the schema is inserted with the user's id as owner, and the
            // user is then pointed at the schema's id.
            if (!schema_no) {
                // A schema of its own, owned by the new user.
                Stmt s(env.db, "INSERT INTO main.QVTS_SCHEMAS (NAME, OWNER) VALUES (?, ?)");
                if (!s.bind(1, schema).bind(2, id).run())
                    return failed(env, &r.error);
                schema_no = sqlite3_last_insert_rowid(env.db);
                if (!run(env, &r.error, "UPDATE main.QVTS_USERS SET DEFAULT_SCHEMA = ? WHERE ID = ?",
                         {schema_no, id}) ||
                    !rebuilt(env, &r.error))
                    return false;
            }
            // add_principal has stored the class for a new user already; this matters for an
            // adopted one, which keeps its old class unless the statement names another.
            return !has_class ||
                   run(env, &r.error, "UPDATE main.OXA_USER SET SEC_CLASS = ? WHERE ID = ?", {sec_class.id, id});
        }))
        return r;
    // Runs once the atomic step has succeeded, so the dictionary is not refreshed for schemas
    // whose creation failed.
    dictionary_schemas_changed(env.db, env.ctx);
    if (has_password && !adopt && !set_password(*env.state, name, password))
        r.error = admin_error("HY000", admin_code::kBadValue, "no random octets for the password's salt");
    return r;
}

// DROP USER U, DROP GROUP G
AdminResult drop_user_or_group(AdminEnv &env, Words &in, bool group)
{
    AdminResult r;
    std::string name;
    int64_t id = 0, status = 0;
    if (!named(in, &name, &r))
        return r;
    if (!finish(in, &r.error))
        return r;
    // The kind must match the statement: DROP USER on a group, or DROP GROUP on a user, ends as an
    // unknown name.
    if (group ? !group_named(env, name, &id, &r.error) : !user_named(env, name, &id, &status, &r.error))
        return r;
    if (id == kSys) {
        r.error = admin_error("42000", admin_code::kProtected, "User SYS cannot be dropped");
        return r;
    }
    // env.probe comes last in the condition, so a probe still reports a missing right before it
    // returns without dropping.
    if (!may_administer(env, group ? "Create Group" : "Create User",
                        std::string(group ? "drop group " : "drop user ") + name, &r.error, group ? 6 : 5, id,
                        "Drop") ||
        env.probe)
        return r;
    drop_principal(env, name, id, &r.error);
    return r;
}

// ALTER USER U ALTER PASSWORD [FROM "old"] TO "new" | SET DEFAULT SCHEMA s |
// SET SEC_CLASS c | REVOKE | RESTORE. Other forms are not these statements.
AdminResult alter_user(AdminEnv &env, Words &in)
{
    AdminResult r;
    std::string name;
    // Until the action is recognised, each return leaves handled false, so that other forms of
    // ALTER USER can be tried elsewhere, even after some words have matched.
    if (!in.name(&name))
        return r;
    // The order must match the texts in whats below, which are indexed by this value.
    enum { kPassword, kSchema, kClass, kRevoke, kRestore } what;
    if (in.accept("ALTER")) {
        if (!in.accept("PASSWORD"))
            return r;
        what = kPassword;
    } else if (in.accept("SET")) {
        if (in.accept("DEFAULT")) {
            if (!in.accept("SCHEMA"))
                return r;
            what = kSchema;
        } else if (in.accept("SEC_CLASS")) {
            what = kClass;
        } else {
            return r;
        }
    } else if (in.accept("REVOKE")) {
        what = kRevoke;
    } else if (in.accept("RESTORE")) {
        what = kRestore;
    } else {
        return r;
    }
    // From here on the statement is known to be one of these, and a mistake is its own error.
    r.handled = true;
    std::string old_password, password, schema;
    bool with_old = false;
    ClassRef class_name;
    SecClass sec_class;
    if (what == kPassword) {
        // FROM is optional at this point; whether the old password may be left out is a question
        // of rights, decided further down.
        with_old = in.accept("FROM");
        if ((with_old && !password_literal(in, &old_password)) || !in.accept("TO") ||
            !password_literal(in, &password)) {
            r.error = admin_syntax(in, true);
            return r;
        }
    } else if (what == kSchema && !in.name(&schema)) {
        r.error = admin_syntax(in);
        return r;
    } else if (what == kClass && !class_ref(in, &class_name, &r.error)) {
        return r;
    }
    if (!finish(in, &r.error, what == kPassword))
        return r;
    int64_t id = 0, status = 0;
    if (!user_named(env, name, &id, &status, &r.error))
        return r;
    // Compares ids, not names, so the case in which the session's user name is written does not
    // matter.
    bool own = id == env.ctx->user_id;
    static const char *const whats[] = {"change the password of user ", "set the default schema of user ",
                                        "set the security class of user ", "revoke the access of user ",
                                        "restore the access of user "};
    // SYS answers to nobody else: whoever could set its password, class or
    // schema would hold every right there is.
    if (id == kSys && !own) {
        r.error = admin_error("42000", admin_code::kNoPrivilege,
                              "User " + env.ctx->user_name + " has no privilege to " + whats[what] + name);
        return r;
    }
    if (what == kPassword) {
        // Without the old password only the right to set passwords will do;
        // with it, the user's own password too.
        if (!(with_old && own) && !may_administer(env, "Create User", whats[what] + name, &r.error, 5, id, "Password"))
            return r;
        // principal_password_ok falls back to the entry's own password when no credential is
        // stored, so the option that names this user has to be found first. Without such an option
        // the entry holds just the name.
        UserEntry entry;
        entry.name = name;
        for (const UserEntry &u : env.opt->users)
            if (upper_words(u.name) == name)
                entry = u;
        // An old password that was given must be correct, also for someone who holds the right and
        // could have left it out.
        if (with_old && !principal_password_ok(*env.state, entry, old_password)) {
            r.error =
                admin_error("28000", admin_code::kWrongPassword, "The old password of user " + name + " is wrong");
            return r;
        }
        Stmt q(env.db, "SELECT SEC_CLASS FROM main.OXA_USER WHERE ID = ?");
        q.bind(1, id);
        // A user without a row in OXA_USER is measured by class 0.
        int64_t k = q.row() ? q.integer(0) : 0;
        if (!sec_class_where(
                env.db, "SEC_CLASS = ?", [&](Stmt &s) { s.bind(1, k); }, &sec_class))
            sec_class = SecClass{k, std::to_string(k), 0};
        // The probe test comes after the length check, so a probe also reports a password that is
        // too short.
        if (too_short(name, password, sec_class, &r.error) || env.probe)
            return r;
        if (!set_password(*env.state, name, password)) {
            r.error = admin_error("HY000", admin_code::kBadValue, "no random octets for the password's salt");
            return r;
        }
        // Stamped only after the new password is in force. SQLite's datetime('now') gives UTC.
        run(env, &r.error, "UPDATE main.OXA_USER SET PTIME = datetime('now') WHERE ID = ?", {id});
        return r;
    }
    if (!may_administer(env, "Create User", whats[what] + name, &r.error, 5, id, "Alter"))
        return r;
    if (what == kClass && !class_lookup(env, class_name, &sec_class, &r.error))
        return r;
    // Stays 0 for the other actions, which do not look at it; for SET DEFAULT SCHEMA 0 means an
    // unknown schema.
    int64_t schema_no = what == kSchema ? schema_id(env.db, schema) : 0;
    if (what == kSchema && !schema_no) {
        r.error = unknown_schema(schema);
        return r;
    }
    // Only SYS itself gets this far with its own id, so this keeps SYS from locking itself out.
    if (what == kRevoke && id == kSys) {
        r.error = admin_error("42000", admin_code::kProtected, "The access of user SYS cannot be revoked");
        return r;
    }
    if (env.probe)
        return r;
    switch (what) {
    case kSchema:
        // The default schema lives in QVTS_USERS, so the dictionary has to be rebuilt from it.
        // Class and status are written straight into OXA_USER and need no rebuild.
        if (run(env, &r.error, "UPDATE main.QVTS_USERS SET DEFAULT_SCHEMA = ? WHERE ID = ?", {schema_no, id}))
            rebuilt(env, &r.error);
        break;
    case kClass:
        run(env, &r.error, "UPDATE main.OXA_USER SET SEC_CLASS = ? WHERE ID = ?", {sec_class.id, id});
        break;
    default:
        // Covers REVOKE, which stores 1, and RESTORE, which stores 0. A group's status of 8 cannot
        // be overwritten here because user_named has refused groups.
        run(env, &r.error, "UPDATE main.OXA_USER SET STATUS = ? WHERE ID = ?",
            {what == kRevoke ? kRevokedStatus : 0, id});
        break;
    }
    return r;
}

// ---------------------------------------------------------------- groups

AdminResult create_group(AdminEnv &env, Words &in)
{
    AdminResult r;
    std::string name;
    int64_t id = 0, status = 0;
    if (!named(in, &name, &r))
        return r;
    if (!finish(in, &r.error) || !may_administer(env, "Create Group", "create groups", &r.error))
        return r;
    // PUBLIC is refused even though no row has that name. The look-up covers users as well, since
    // a user and a group cannot share a name.
    if (principal_lookup(env.db, name, &id, &status) || name == "PUBLIC") {
        r.error = admin_error("42S01", admin_code::kExists, "User or group " + name + " already exists");
        return r;
    }
    if (env.probe)
        return r;
    // A group starts with default schema 1 and class 0; its status is what marks it as a group.
    atomic(env, &r.error, [&] { return add_principal(env, name, 1, kGroupStatus, 0, &id, &r.error); });
    return r;
}

// ALTER GROUP G ADD USER|ADD GROUP|DROP USER|DROP GROUP N. Groups hold
// groups, but never in a cycle: a group that would come to hold itself,
// directly or through its members, is refused.
AdminResult alter_group(AdminEnv &env, Words &in)
{
    AdminResult r;
    std::string group, member;
    if (!named(in, &group, &r))
        return r;
    bool add = in.accept("ADD");
    if (!add && !in.accept("DROP")) {
        r.error = admin_syntax(in);
        return r;
    }
    // Settles which look-up the member's name goes through, so ADD USER with a group's name is
    // refused as an unknown user.
    bool of_group = in.accept("GROUP");
    if ((!of_group && !in.accept("USER")) || !in.name(&member)) {
        r.error = admin_syntax(in);
        return r;
    }
    if (!finish(in, &r.error))
        return r;
    int64_t gid = 0, mid = 0, status = 0;
    if (!group_named(env, group, &gid, &r.error))
        return r;
    if (of_group ? !group_named(env, member, &mid, &r.error) : !user_named(env, member, &mid, &status, &r.error))
        return r;
    if (!may_administer(env, "Create Group", (add ? "add members to group " : "remove members from group ") + group,
                        &r.error, 6, gid, add ? "Add Member" : "Remove Member"))
        return r;
    Stmt q(env.db, "SELECT 1 FROM main.OXA_GROUP_MEMBERS WHERE GROUP_ID = ? AND USER_ID = ?");
    q.bind(1, gid).bind(2, mid);
    // One test for both directions: adding is wrong when the membership row exists, dropping is
    // wrong when it does not.
    if (q.row() == add) {
        r.error = admin_error("42000", admin_code::kMembership,
                              add ? member + " is a member of group " + group + " already"
                                  : member + " is no member of group " + group);
        return r;
    }
    if (add && of_group) {
        // Collects the new member and everything it holds, at whatever depth, and looks for the
        // group among them. If G1 holds G2, adding G1 to G2 starts at G1, finds G2 and is refused.
        // The start itself is in the set, which catches a group added to itself. UNION drops
        // repeated ids, so the recursion ends even where two paths meet.
        Stmt below(env.db, "WITH RECURSIVE B(ID) AS (SELECT ?1 UNION SELECT M.USER_ID FROM main.OXA_GROUP_MEMBERS M, B "
                           "WHERE M.GROUP_ID = B.ID) SELECT 1 FROM B WHERE ID = ?2");
        below.bind(1, mid).bind(2, gid);
        if (below.row()) {
            r.error = admin_error("42000", admin_code::kMembership,
                                  gid == mid ? "Group " + group + " cannot be a member of itself"
                                             : "Group " + member + " cannot be a member of group " + group +
                                                   ", which belongs to " + member);
            return r;
        }
    }
    if (env.probe)
        return r;
    // Both statements take the group first and the member second. The INSERT names no columns and
    // therefore depends on the table having them in that order.
    run(env, &r.error,
        add ? "INSERT INTO main.OXA_GROUP_MEMBERS VALUES (?, ?)"
            : "DELETE FROM main.OXA_GROUP_MEMBERS WHERE GROUP_ID = ? AND USER_ID = ?",
        {gid, mid});
    return r;
}

// ---------------------------------------------------------------- security classes

struct Clause {
    // What the statement writes, which is not always the column's name: PASSWD_CHANGE_PRD_DAYS
    // goes to PASSWD_CHANGE_PRD.
    const char *word;
    const char *column;
    // Both bounds are included; a high of INT32_MAX is shown to the user as no upper limit.
    int64_t low, high;
    bool optional; // may be dropped (stored as NULL)
    bool minutes;  // given in minutes, kept as an interval of hours and minutes
};
// The order is part of the logic. Entry 0 is the class's id and is treated by its index, and entry
// k from 1 on fills parameter k + 2 of the INSERT, so the entries must follow the columns of
// OXA_SEC_CLASS after SEC_CLASS and NAME.
const Clause kClauses[] = {
    {"SEC_CLASS", "SEC_CLASS", 0, INT32_MAX, false, false},
    {"PASSWD_MIN_LENGTH", "PASSWD_MIN_LENGTH", 0, 32, false, false},
    {"PASSWD_STYLE", "PASSWD_STYLE", 0, 3, false, false},
    {"PASSWD_REPEAT_PRD", "PASSWD_REPEAT_PRD", 0, INT32_MAX, false, false},
    {"PASSWD_CHANGE_PRD_DAYS", "PASSWD_CHANGE_PRD", 1, INT32_MAX, true, false},
    {"LOGIN_FAIL_MAX", "LOGIN_FAIL_MAX", 1, INT32_MAX, true, false},
    {"USER_INACTIVE_MAX_DAYS", "USER_INACTIVE_MAX", 1, INT32_MAX, true, false},
    {"SESS_INACTIVE_MAX_MINUTES", "SESS_INACTIVE_MAX", 1, INT32_MAX, true, true},
};
const size_t kClauseCount = sizeof kClauses / sizeof kClauses[0];

// A session limit as the class's row shows it: hours and minutes, "01:30".
std::string hours_and_minutes(int64_t minutes)
{
    // Two digits are a minimum, not a limit: 90 minutes give 01:30 and 6000 minutes give 100:00.
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return text;
}

// "(clause = n, ..., drop clause, ...)": value per clause, -1 unset, -2 dropped.
bool class_clauses(Words &in, bool alter, std::vector<int64_t> *values, SqlError *err)
{
    // The markers -1 and -2 cannot be mistaken for values, because no clause has a lower bound
    // below 0.
    values->assign(kClauseCount, -1);
    if (!in.accept("(")) {
        *err = admin_syntax(in);
        return false;
    }
    do {
        // DROP is a keyword here only for ALTER; in a CREATE it matches no clause and is a syntax
        // error.
        bool drop = alter && in.accept("DROP");
        size_t k = 0;
        // accept consumes the word it matches, so k ends as the index of the clause just read, or
        // as kClauseCount with nothing consumed.
        while (k < kClauseCount && !in.accept(kClauses[k].word))
            ++k;
        // Refuses an unknown clause, one given twice, dropping a clause that must have a value,
        // and changing the id of an existing class.
        if (k == kClauseCount || (*values)[k] != -1 || (drop && !kClauses[k].optional) || (alter && k == 0)) {
            // A known but refused clause has been consumed, so the position goes back by one and
            // the syntax error points at that clause.
            if (k < kClauseCount)
                --in.i;
            *err = admin_syntax(in);
            return false;
        }
        if (drop) {
            (*values)[k] = -2;
            // In a do-while loop this jumps to the condition, so the comma after a dropped clause
            // is still read.
            continue;
        }
        // The messages name the clause in lower case, as in passwd_min_length = 40.
        std::string clause = kClauses[k].word;
        for (char &c : clause)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        int64_t v = 0;
        if (!in.accept("=") || !number(in, &v)) {
            *err = admin_error("22003", admin_code::kBadValue, clause + " needs a whole number");
            return false;
        }
        if (v < kClauses[k].low || v > kClauses[k].high) {
            // Gives 0 to 32 for PASSWD_MIN_LENGTH and 1 or more for LOGIN_FAIL_MAX.
            std::string range =
                std::to_string(kClauses[k].low) +
                (kClauses[k].high == INT32_MAX ? " or more" : " to " + std::to_string(kClauses[k].high));
            *err = admin_error("22003", admin_code::kBadValue,
                               clause + " = " + std::to_string(v) + " is out of range (" + range + ")");
            return false;
        }
        (*values)[k] = v;
    } while (in.accept(","));
    if (!in.accept(")")) {
        *err = admin_syntax(in);
        return false;
    }
    return finish(in, err);
}

// CREATE SEC_CLASS N(sec_class = k, ...) and ALTER SEC_CLASS N(...)
AdminResult sec_class_statement(AdminEnv &env, Words &in, bool alter)
{
    AdminResult r;
    std::string name;
    std::vector<int64_t> values;
    if (!named(in, &name, &r))
        return r;
    if (!class_clauses(in, alter, &values, &r.error))
        return r;
    if (!may_administer(env, "Create Security Class", alter ? "alter security classes" : "create security classes",
                        &r.error))
        return r;
    SecClass existing;
    // The look-up serves both forms: ALTER needs the class to exist, CREATE needs it not to.
    bool named = sec_class_where(
        env.db, "NAME = ?", [&](Stmt &q) { q.bind(1, name); }, &existing);
    if (alter && !named) {
        r.error = admin_error("42000", admin_code::kUnknownSecClass, "Security class " + name + " does not exist");
        return r;
    }
    if (!alter) {
        // A negative value here is the marker for a clause that was not given; CREATE cannot do
        // without the id.
        if (values[0] < 0) {
            r.error = admin_error("22003", admin_code::kBadValue, "sec_class needs a whole number");
            return r;
        }
        SecClass taken;
        // The id is tested before the name, so when both are taken the error is the one about the
        // id.
        if (sec_class_where(
                env.db, "SEC_CLASS = ?", [&](Stmt &q) { q.bind(1, values[0]); }, &taken)) {
            r.error = admin_error("23000", admin_code::kSecClassIdExists, "The security class id already exists");
            return r;
        }
        if (named) {
            r.error = admin_error("42S01", admin_code::kExists, "Security class " + name + " already exists");
            return r;
        }
    }
    if (env.probe)
        return r;
    if (!alter) {
        {
            // Another session's create between the console's id query and
            // this one, as --sec-class-collisions makes it happen.
            std::lock_guard<std::mutex> lock(env.state->mutex);
            // Each forced collision is used up by one CREATE. With a setting of 2, two creates
            // that pass the checks fail with the error of a real clash, and the third goes
            // through.
            if (env.state->sec_class_collisions > 0) {
                --env.state->sec_class_collisions;
                r.error = admin_error("23000", admin_code::kSecClassIdExists, "The security class id already exists");
                return r;
            }
        }
        // Nine parameters: the id, the name and the seven clauses after the id, from k = 1 at
        // parameter 3 to k = 7 at parameter 9.
        Stmt ins(env.db, "INSERT INTO main.OXA_SEC_CLASS VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        ins.bind(1, values[0]).bind(2, name);
        for (size_t k = 1; k < kClauseCount; ++k) {
            // A clause left out becomes NULL where it may be dropped and 0 where it may not, so a
            // CREATE with just an id gives a class without limits on password length or failed
            // logins.
            if (values[k] >= 0 && kClauses[k].minutes)
                ins.bind(static_cast<int>(k + 2), hours_and_minutes(values[k]));
            else if (values[k] >= 0)
                ins.bind(static_cast<int>(k + 2), values[k]);
            else if (kClauses[k].optional)
                ins.null(static_cast<int>(k + 2));
            else
                ins.bind(static_cast<int>(k + 2), int64_t(0));
        }
        if (!ins.run())
            failed(env, &r.error);
        return r;
    }
    // Builds the SET list from the clauses that were given. With passwd_min_length = 8 and drop
    // login_fail_max it reads PASSWD_MIN_LENGTH = 8, LOGIN_FAIL_MAX = NULL. The pieces are column
    // names from kClauses and numbers that class_clauses has checked, not text from the statement.
    std::string sets;
    for (size_t k = 1; k < kClauseCount; ++k)
        if (values[k] != -1)
            sets += std::string(sets.empty() ? "" : ", ") + kClauses[k].column + " = " +
                    (values[k] == -2       ? std::string("NULL")
                     : kClauses[k].minutes ? "'" + hours_and_minutes(values[k]) + "'"
                                           : std::to_string(values[k]));
    if (!sets.empty())
        run(env, &r.error, "UPDATE main.OXA_SEC_CLASS SET " + sets + " WHERE SEC_CLASS = ?", {existing.id});
    return r;
}

// DELETE FROM SYS.OXA_SEC_CLASS WHERE SEC_CLASS = k: a class nobody holds.
// Any other delete from the table is SQLite's.
AdminResult drop_sec_class(AdminEnv &env, Words &in)
{
    AdminResult r;
    int64_t id = 0;
    // SYS may be left out, but when it is there the dot must follow. A mismatch returns with
    // handled false, so another kind of DELETE is passed on.
    if (!(in.accept("FROM") && (!in.accept("SYS") || in.accept(".")) && in.accept("OXA_SEC_CLASS") &&
          in.accept("WHERE") && in.accept("SEC_CLASS") && in.accept("=") && number(in, &id)))
        return r;
    in.accept(";");
    // More words, such as a further condition, make this a different delete; it is passed on, not
    // reported as a syntax error.
    if (!in.end())
        return r;
    r.handled = true;
    if (!may_administer(env, "Create Security Class", "drop security classes", &r.error))
        return r;
    SecClass c;
    if (!sec_class_where(
            env.db, "SEC_CLASS = ?", [&](Stmt &q) { q.bind(1, id); }, &c)) {
        // Deleting a class that does not exist succeeds with a count of no rows, as a plain DELETE
        // would.
        r.count = 0;
        return r;
    }
    // Class 0 is the one create_user gives by default and alter_user falls back on, so it has to
    // stay.
    if (id == 0) {
        r.error = admin_error("42000", admin_code::kProtected, "Security class " + c.name + " cannot be dropped");
        return r;
    }
    std::string holders;
    Stmt q(env.db, "SELECT NAME FROM main.OXA_USER WHERE SEC_CLASS = ? ORDER BY NAME");
    q.bind(1, id);
    // Gathers every holder, so the error can name them all and the administrator can move them to
    // another class first.
    while (q.row())
        holders += (holders.empty() ? "" : ", ") + q.text(0);
    if (!holders.empty()) {
        r.error =
            admin_error("42000", admin_code::kSecClassHeld, "Security class " + c.name + " is held by " + holders);
        return r;
    }
    // Set before the probe test, so a probe reports the same count as the real delete.
    r.count = 1;
    if (env.probe)
        return r;
    // The login restrictions tied to the class go in the same atomic step, so none are left
    // pointing at a class that is gone.
    atomic(env, &r.error, [&] {
        return run(env, &r.error, "DELETE FROM main.OXA_LOGIN_RESTRICT WHERE SEC_CLASS = ?", {id}) &&
               run(env, &r.error, "DELETE FROM main.OXA_SEC_CLASS WHERE SEC_CLASS = ?", {id});
    });
    return r;
}

// ---------------------------------------------------------------- schemas

// CREATE SCHEMA S [AUTHORIZATION U]
AdminResult create_schema(AdminEnv &env, Words &in)
{
    AdminResult r;
    std::string name, owner_name;
    // The session's user owns the schema unless AUTHORIZATION names another, in which case
    // user_named overwrites this.
    int64_t owner = env.ctx->user_id, status = 0;
    if (!named(in, &name, &r))
        return r;
    if (in.accept("AUTHORIZATION") && !in.name(&owner_name)) {
        r.error = admin_syntax(in);
        return r;
    }
    if (!finish(in, &r.error) || !may_administer(env, "Create Schema", "create schemas", &r.error))
        return r;
    if (!owner_name.empty() && !user_named(env, owner_name, &owner, &status, &r.error))
        return r;
    if (schema_id(env.db, name)) {
        r.error = admin_error("42S01", admin_code::kExists, "Schema " + name + " already exists");
        return r;
    }
    if (env.probe)
        return r;
    Stmt s(env.db, "INSERT INTO main.QVTS_SCHEMAS (NAME, OWNER) VALUES (?, ?)");
    if (!s.bind(1, name).bind(2, owner).run()) {
        failed(env, &r.error);
        return r;
    }
    // The dictionary is refreshed only when the rebuild has worked.
    if (rebuilt(env, &r.error))
        dictionary_schemas_changed(env.db, env.ctx);
    return r;
}

// DROP SCHEMA S [CASCADE|RESTRICT]: without CASCADE only an empty one.
AdminResult drop_schema(AdminEnv &env, Words &in)
{
    AdminResult r;
    std::string name;
    if (!named(in, &name, &r))
        return r;
    bool cascade = in.accept("CASCADE");
    // RESTRICT is accepted for its syntax and changes nothing, since refusing a schema that still
    // has objects is the default.
    if (!cascade)
        in.accept("RESTRICT");
    if (!finish(in, &r.error))
        return r;
    // owner must be declared before id, because the call that initialises id also writes owner.
    int64_t owner = 0, id = schema_id(env.db, name, &owner);
    if (!id) {
        r.error = unknown_schema(name);
        return r;
    }
    // Schemas 1 and 2 are kept for good; 1 is also the default schema of users created without a
    // schema clause.
    if (id <= 2) {
        r.error = admin_error("42000", admin_code::kProtected, "Schema " + name + " cannot be dropped");
        return r;
    }
    // The owner may drop the schema without holding the right; for others may_administer decides.
    if (owner != env.ctx->user_id &&
        !may_administer(env, "Create Schema", "drop schema " + name, &r.error, 2, id, "Drop"))
        return r;
    std::vector<std::pair<std::string, std::string>> objects;
    {
        // Views come first and then the newest objects, so that what was built on something else
        // goes before it. The list is read to its end in a block of its own, so the query is over
        // before the first DROP; SQLite refuses to drop a table while a read is still open.
        Stmt q(env.db, "SELECT O.NAME, M.type FROM main.QVTS_OBJECTS O JOIN main.sqlite_schema M ON M.name = O.NAME "
                       "WHERE O.SCHEMA_ID = ? ORDER BY M.type = 'view' DESC, O.ID DESC");
        q.bind(1, id);
        while (q.row())
            objects.push_back({q.text(0), q.text(1)});
    }
    if (!objects.empty() && !cascade) {
        r.error = admin_error("42000", admin_code::kNotEmpty, "Schema " + name + " is not empty");
        return r;
    }
    if (env.probe)
        return r;
    if (!atomic(env, &r.error, [&] {
            // Names cannot be bound as parameters, so each is quoted into the text, giving for
            // example DROP TABLE IF EXISTS main."T". IF EXISTS lets an object pass that went along
            // with an earlier one, as an index goes with its table.
            for (const auto &[object, type] : objects)
                if (!run(env, &r.error, "DROP " + upper_words(type) + " IF EXISTS main." + quote_identifier(object),
                         {}))
                    return false;
            if (!run(env, &r.error, "DELETE FROM main.QVTS_SCHEMAS WHERE ID = ?", {id}))
                return false;
            // The schema's id is cleared under both type numbers, 2 and 12; leaving one out would
            // keep entries for a schema that is gone.
            privileges_on_object_dropped(env.db, 2, id);
            privileges_on_object_dropped(env.db, 12, id);
            catalog_prune(env.db);
            return rebuilt(env, &r.error);
        }))
        return r;
    dictionary_schemas_changed(env.db, env.ctx);
    return r;
}

// ---------------------------------------------------------------- the system

AdminResult lock_system(AdminEnv &env, Words &in)
{
    AdminResult r;
    r.handled = true;
    // A syntax error, a missing right and a probe all leave the lock as it was.
    if (!finish(in, &r.error) || !may_administer(env, "Lock System", "lock the system", &r.error) || env.probe)
        return r;
    std::lock_guard<std::mutex> lock(env.state->mutex);
    // The lock belongs to the session, not to its user, and a later LOCK SYSTEM from another
    // session takes it over. It ends with the holder's session, in principal_session_ended.
    env.state->lock_holder = env.session_id;
    return r;
}

// UPDATE SYS.OXA_SYSTEM SET LOGIN_RESTRICT = 0|1: kept for the whole server
// (login restrictions are stored, not enforced); for those who may change
// the restrictions.
AdminResult login_restrict(AdminEnv &env, Words &in)
{
    AdminResult r;
    int64_t v = 0;
    // Other updates fail this match and return with handled false. Once the column and the equals
    // sign have been read, whatever is wrong with the value is an error of this statement.
    if (!((!in.accept("SYS") || in.accept(".")) && in.accept("OXA_SYSTEM") && in.accept("SET") &&
          in.accept("LOGIN_RESTRICT") && in.accept("=")))
        return r;
    r.handled = true;
    if (!number(in, &v)) {
        r.error = admin_syntax(in);
        return r;
    }
    if (!finish(in, &r.error))
        return r;
    if (v != 0 && v != 1) {
        r.error = admin_error("22003", admin_code::kBadValue, "LOGIN_RESTRICT is 0 or 1, not " + std::to_string(v));
        return r;
    }
    // The switch goes with the restrictions it turns on.
    if (!may_administer(env, "Create User", "change the login restrictions", &r.error))
        return r;
    r.count = 1;
    if (!env.probe)
        run(env, &r.error, "UPDATE main.QVTS_SYSTEM SET LOGIN_RESTRICT = ?", {v});
    return r;
}

} // namespace

bool principal_lookup(sqlite3 *db, const std::string &name, int64_t *id, int64_t *status)
{
    // Users without a row in OXA_USER still count, with status 0. The comparison is exact, so
    // callers pass the name in the form in which it is stored.
    Stmt q(db, "SELECT U.ID, COALESCE(O.STATUS, 0) FROM main.QVTS_USERS U LEFT JOIN main.OXA_USER O ON O.ID = U.ID "
               "WHERE U.NAME = ?");
    Stmt plain(db, "SELECT ID, 0 FROM main.QVTS_USERS WHERE NAME = ?"); // without OXA_USER
    // If the joined query cannot be prepared because OXA_USER is missing, the plain one takes over
    // and reports status 0, so every principal then counts as a user.
    Stmt &use = q.ok() ? q : plain;
    use.bind(1, name);
    if (!use.row())
        return false;
    *id = use.integer(0);
    *status = use.integer(1);
    return true;
}

AdminResult principal_statement(AdminEnv &env, const std::string &text)
{
    // Words are consumed as they match, so a handler starts reading right after the object's kind,
    // usually at its name. An empty AdminResult means that the statement is not handled here.
    Words in(text);
    if (in.accept("LOCK"))
        return in.accept("SYSTEM") ? lock_system(env, in) : AdminResult();
    if (in.accept("CREATE")) {
        if (in.accept("USER"))
            return create_user(env, in);
        if (in.accept("GROUP"))
            return create_group(env, in);
        if (in.accept("SEC_CLASS"))
            return sec_class_statement(env, in, false);
        if (in.accept("SCHEMA"))
            return create_schema(env, in);
        return AdminResult();
    }
    if (in.accept("DROP")) {
        if (in.accept("USER"))
            return drop_user_or_group(env, in, false);
        if (in.accept("GROUP"))
            return drop_user_or_group(env, in, true);
        if (in.accept("SCHEMA"))
            return drop_schema(env, in);
        return AdminResult();
    }
    if (in.accept("ALTER")) {
        if (in.accept("USER"))
            return alter_user(env, in);
        if (in.accept("GROUP"))
            return alter_group(env, in);
        if (in.accept("SEC_CLASS"))
            return sec_class_statement(env, in, true);
        return AdminResult();
    }
    if (in.accept("DELETE"))
        return drop_sec_class(env, in);
    if (in.accept("UPDATE"))
        return login_restrict(env, in);
    return AdminResult();
}

// Looks at the leading words alone and needs neither a database nor a session. A DELETE is
// recognised by its table, whatever its WHERE says, while principal_statement may still pass it
// on.
bool principal_recognises(const std::string &text)
{
    Words in(text);
    std::string name;
    if (in.accept("LOCK"))
        return in.accept("SYSTEM");
    if (in.accept("CREATE") || in.accept("DROP"))
        return in.accept("USER") || in.accept("GROUP") || in.accept("SCHEMA") || in.accept("SEC_CLASS");
    if (in.accept("ALTER")) {
        if (in.accept("GROUP") || in.accept("SEC_CLASS"))
            return true;
        // The name has to be read to reach the action behind it, which decides whether this ALTER
        // USER is one of these statements.
        if (!in.accept("USER") || !in.name(&name))
            return false;
        return in.accept("ALTER") || in.accept("REVOKE") || in.accept("RESTORE") ||
               (in.accept("SET") && (in.accept("DEFAULT") || in.accept("SEC_CLASS")));
    }
    if (in.accept("DELETE"))
        return in.accept("FROM") && (!in.accept("SYS") || in.accept(".")) && in.accept("OXA_SEC_CLASS");
    return in.accept("UPDATE") && (!in.accept("SYS") || in.accept(".")) && in.accept("OXA_SYSTEM");
}

// Finds a user whose password was set by a statement, and fills in the stored spelling of the name
// and the id. A user without a stored credential gives false before the database is opened.
bool principal_created_user(AdminState &state, const std::string &db_path, const std::string &name, UserEntry *out)
{
    std::string key = upper_words(name);
    {
        // The block releases the mutex before the file is opened and read.
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.credentials.count(key))
            return false;
    }
    sqlite3 *db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Ignores case but puts an exact match first: with both Bob and BOB stored, a login as BOB
        // gets BOB.
        Stmt q(db, "SELECT ID, NAME FROM main.QVTS_USERS WHERE NAME = ?1 COLLATE NOCASE ORDER BY NAME = ?1 DESC");
        q.bind(1, name);
        if ((found = q.row())) {
            out->name = q.text(1);
            out->id = static_cast<int>(q.integer(0));
        }
    }
    // SQLite wants the handle closed even when opening failed, and closing a null handle does
    // nothing. The query has gone out of scope by now, as it must before the connection closes.
    sqlite3_close(db);
    return found;
}

// A credential set by a statement takes the place of the password from the options: after ALTER
// PASSWORD the option's password no longer works.
bool principal_password_ok(AdminState &state, const UserEntry &user, const std::string &password)
{
    AdminState::Credential c;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        auto it = state.credentials.find(upper_words(user.name));
        if (it == state.credentials.end())
            return user.has_password && password == user.password;
        // Copied so that the slow hashing below runs without the lock, and another session may
        // replace or erase the entry meanwhile.
        c = it->second;
    }
    std::string hash = password_hash(c.salt, password);
    // Compares in a time that does not depend on where the first difference lies. Both sides come
    // from password_hash and so have the same 32 bytes.
    return CRYPTO_memcmp(hash.data(), c.hash.data(), hash.size()) == 0;
}

// An empty result lets the login go ahead; otherwise it is the reason for the refusal. The lock is
// tested first, so while it is held everyone but SYS is turned away, the user who took it
// included.
std::string principal_login_refusal(AdminState &state, sqlite3 *db, const std::string &name)
{
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.lock_holder >= 0 && upper_words(name) != "SYS")
            return "AM0023";
    }
    Stmt q(db, "SELECT COALESCE(O.STATUS, 0) FROM main.QVTS_USERS U LEFT JOIN main.OXA_USER O ON O.ID = U.ID "
               "WHERE U.NAME = ?1 COLLATE NOCASE ORDER BY U.NAME = ?1 DESC");
    q.bind(1, name);
    if (!q.ok())
        return ""; // without OXA_USER nobody is revoked
    // A group cannot log in and gets the same answer as a name that does not exist.
    if (!q.row() || q.integer(0) == kGroupStatus)
        return "unknown";
    return q.integer(0) == kRevokedStatus ? "AM0021" : "";
}

void principal_session_ended(AdminState &state, int session_id)
{
    std::lock_guard<std::mutex> lock(state.mutex);
    // Other sessions end without touching the lock. The value -1 means that nobody holds it, as
    // principal_login_refusal reads it.
    if (state.lock_holder == session_id)
        state.lock_holder = -1;
}

} // namespace qvts
