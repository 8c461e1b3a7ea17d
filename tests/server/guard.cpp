#include "server/guard.h"

#include <sqlite3.h>

#include <algorithm>

#include "server/admin_privileges.h"
#include "server/dictionary.h"
#include "server/sqlite_helpers.h"

namespace qvts {

namespace {

const int64_t kSys = 1;

bool starts_with(const std::string &s, const char *prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// SQLite's own tables: its schema, the AUTOINCREMENT counters, statistics.
bool sqlite_table(const std::string &upper)
{
    return starts_with(upper, "SQLITE_");
}

bool schema_table(const std::string &upper)
{
    return upper == "SQLITE_MASTER" || upper == "SQLITE_SCHEMA" || upper == "SQLITE_TEMP_MASTER" ||
           upper == "SQLITE_TEMP_SCHEMA";
}

// The server's own triggers keep the catalogue consistent; any other was
// made by a client.
bool server_trigger(const char *trigger)
{
    return trigger && starts_with(upper_words(trigger), "QVTS_");
}

// A pragma that changes something: a setting given a value, or one that
// acts when it is named. Pragmas that only report, also of a table they
// are given, do not.
bool pragma_writes(const std::string &name, const char *value)
{
    static const char *const reports[] = {"TABLE_INFO",      "TABLE_XINFO", "TABLE_LIST",       "INDEX_LIST",
                                          "INDEX_INFO",      "INDEX_XINFO", "FOREIGN_KEY_LIST", "FOREIGN_KEY_CHECK",
                                          "INTEGRITY_CHECK", "QUICK_CHECK"};
    static const char *const actions[] = {"OPTIMIZE", "SHRINK_MEMORY", "WAL_CHECKPOINT", "INCREMENTAL_VACUUM"};
    for (const char *a : actions)
        if (name == a)
            return true;
    if (!value)
        return false;
    for (const char *r : reports)
        if (name == r)
            return false;
    return true;
}

} // namespace

bool is_catalogue_table(const std::string &table)
{
    std::string name = upper_words(table);
    static const char *const jobs[] = {"OXA_FILE", "OXA_FILE_FORMAT", "OXA_FIELD"};
    for (const char *job : jobs)
        if (name == job)
            return false;
    return starts_with(name, "QVTS_") || dictionary_is_system(name);
}

bool SqlGuard::attach(sqlite3 *db, const TranslateContext *ctx, bool fixture, std::string *error)
{
    ctx_ = ctx;
    fixture_ = fixture;
    int on = 0;
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &on) != SQLITE_OK || on != 1 ||
        sqlite3_set_authorizer(db, authorize, this) != SQLITE_OK) {
        *error = std::string("the connection cannot be guarded: ") + sqlite3_errmsg(db);
        return false;
    }
    return true;
}

bool SqlGuard::privileged() const
{
    return fixture_ || (ctx_ && ctx_->user_id == kSys);
}

int SqlGuard::refuse(const char *state, const char *code, const std::string &message)
{
    if (refusal_.code == 0)
        refusal_ = admin_error(state, code, message);
    return SQLITE_DENY;
}

int SqlGuard::authorize(void *self, int action, const char *a, const char *b, const char *, const char *trigger)
{
    auto *g = static_cast<SqlGuard *>(self);
    switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        return g->judge_write(action, a, trigger);
    case SQLITE_PRAGMA: {
        std::string name = upper_words(a ? a : "");
        if (!g->client_ || !pragma_writes(name, b))
            return SQLITE_OK;
        return g->refuse("42000", admin_code::kNoPrivilege,
                         "User " + g->ctx_->user_name + " has no privilege to set the pragma " + upper_words(name));
    }
    default:
        return g->judge_definition(action, a, b);
    }
}

int SqlGuard::judge_write(int action, const char *table, const char *trigger)
{
    // A trigger that a client made acts for whoever fires it, also when the
    // server's own upkeep does.
    const bool made_trigger = trigger && !server_trigger(trigger);
    if ((!client_ && !made_trigger) || fixture_ || !table)
        return SQLITE_OK;
    const std::string name = upper_words(table);
    if (sqlite_table(name)) {
        // SQLite writes its schema for a definition, and names an update of
        // it when it first reads a table-valued pragma; any other update of
        // the schema it refuses itself in defensive mode.
        if (!made_trigger && (definition_ || (action == SQLITE_UPDATE && schema_table(name))))
            return SQLITE_OK;
        return refuse("42000", admin_code::kProtected, "The system table " + std::string(table) + " cannot be changed");
    }
    if (!is_catalogue_table(name))
        return SQLITE_OK;
    // Not even SYS arranges the catalogue through a trigger: whoever fires
    // it would change what the trigger's maker may not.
    if (made_trigger)
        return refuse("42000", admin_code::kNoPrivilege,
                      "User " + ctx_->user_name + " has no privilege to change SYS." + name + " through the trigger " +
                          upper_words(trigger));
    if (std::find(written_.begin(), written_.end(), name) == written_.end())
        written_.push_back(name);
    if (privileged())
        return SQLITE_OK;
    if (name == "OXA_LOGIN_RESTRICT") {
        Need need{Need::kLoginRestrictions, std::string()};
        if (std::find(needs_.begin(), needs_.end(), need) == needs_.end())
            needs_.push_back(need);
        return SQLITE_OK;
    }
    return refuse("42000", admin_code::kNoPrivilege,
                  "User " + ctx_->user_name + " has no privilege to change SYS." + name);
}

int SqlGuard::judge_definition(int action, const char *a, const char *b)
{
    if (!client_ || fixture_)
        return SQLITE_OK;
    const char *table = nullptr;
    bool dropped = false;
    switch (action) {
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_VIEW: {
        if (privileged())
            return SQLITE_OK;
        Need need{action == SQLITE_CREATE_TABLE ? Need::kCreateTable : Need::kCreateView,
                  ctx_->object_schema.empty() ? ctx_->current_schema : ctx_->object_schema};
        if (std::find(needs_.begin(), needs_.end(), need) == needs_.end())
            needs_.push_back(need);
        return SQLITE_OK;
    }
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_VIEW:
        table = a;
        dropped = true;
        break;
    case SQLITE_ALTER_TABLE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
        table = b;
        break;
    default:
        return SQLITE_OK;
    }
    // The catalogue's tables stay as the server made them, whoever asks:
    // without them the server would lose what they hold.
    if (!table || !is_catalogue_table(table))
        return SQLITE_OK;
    return refuse("42000", admin_code::kProtected,
                  "The system table SYS." + upper_words(table) +
                      (dropped ? " cannot be dropped" : " cannot be altered"));
}

bool SqlGuard::answer(AdminEnv &env, const Need &need, SqlError *err) const
{
    if (need.kind == Need::kLoginRestrictions)
        return may_administer(env, "Create User", "change the login restrictions", err);
    Stmt q(env.db, "SELECT ID, OWNER FROM main.QVTS_SCHEMAS WHERE NAME = ?");
    q.bind(1, need.schema);
    // A schema that does not exist is the statement's own error.
    if (!q.row() || q.integer(1) == ctx_->user_id)
        return true;
    const char *text = need.kind == Need::kCreateTable ? "Create Table" : "Create View";
    auto holds = [&](int domain, int64_t object) {
        int64_t bits = privilege_bits(env.db, domain, text);
        return bits != 0 && (privileges_held(env.db, ctx_->user_id, domain, object).privs & bits) == bits;
    };
    if (holds(2, q.integer(0)) || holds(11, 0))
        return true;
    *err = admin_error("42000", admin_code::kNoPrivilege,
                       "User " + ctx_->user_name + " has no privilege to create " +
                           (need.kind == Need::kCreateTable ? "tables" : "views") + " in schema " + need.schema);
    return false;
}

int SqlGuard::prepare(AdminEnv &env, const std::string &sql, sqlite3_stmt **st, const char **tail, SqlError *refusal)
{
    // A plan is asked of the statement itself.
    static const std::string plan = "EXPLAIN QUERY PLAN ";
    const std::string word = leading_word(sql.compare(0, plan.size(), plan) == 0 ? sql.substr(plan.size()) : sql);
    client_ = true;
    definition_ = word == "CREATE" || word == "DROP" || word == "ALTER";
    needs_.clear();
    written_.clear();
    refusal_ = SqlError();
    *st = nullptr;
    int rc = sqlite3_prepare_v2(env.db, sql.c_str(), -1, st, tail);
    client_ = false;
    // SQLite refuses some writes of its tables itself, before asking.
    const std::string message = rc == SQLITE_ERROR ? sqlite3_errmsg(env.db) : std::string();
    const std::string refused = " may not be modified";
    if (starts_with(message, "table sqlite_") && message.size() > refused.size() + 6 &&
        message.compare(message.size() - refused.size(), refused.size(), refused) == 0) {
        refuse("42000", admin_code::kProtected,
               "The system table " + message.substr(6, message.size() - refused.size() - 6) + " cannot be changed");
        rc = SQLITE_AUTH;
    }
    if (rc == SQLITE_AUTH) {
        *refusal = refusal_.code != 0
                       ? refusal_
                       : admin_error("42000", admin_code::kNoPrivilege,
                                     "User " + ctx_->user_name + " has no privilege to run this statement");
        return rc;
    }
    // What the authorizer could not answer itself, with the statement
    // prepared and not yet run.
    for (const Need &need : needs_)
        if (rc == SQLITE_OK && !answer(env, need, refusal)) {
            sqlite3_finalize(*st);
            *st = nullptr;
            return SQLITE_AUTH;
        }
    return rc;
}

bool SqlGuard::writes(const std::string &table) const
{
    return std::find(written_.begin(), written_.end(), upper_words(table)) != written_.end();
}

} // namespace qvts
