// Statements of the bulk libraries and tools that SQLite has no counterpart
// for: IMPORT and EXPORT, table locks, the checkpoint table's forms, the
// subtract mode's DELETE, users' keys; and what they share: the session's
// view of the store and the character-set casts of the dialect.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/ber.h"
#include "server/bulk_format.h"
#include "server/context.h"
#include "server/sql.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qvts {

// What a bulk statement needs of its session.
struct BulkEnv {
    sqlite3 *db = nullptr;
    ServerContext *ctx = nullptr;
    TranslateContext *tctx = nullptr;
    int session_id = 0;
    int nrb_version = 2;     // the highest both sides accept (login option [8] and --nrb-version)
    bool nrb2_force = false; // login option [11]: version 1/2 strings in the columns' own sets
    std::string schema = "SYS";
    // The session's cancel and stop flags, for --bulk-delay.
    WaitFlags *wait = nullptr;
    // The session's own translation of a statement (name resolution, read
    // denials, live tables); without one, the dictionary's resolution alone.
    std::function<bool(const std::string &text, Translated *t, SqlError *err)> translate;
    // The session's preparation of a statement for SQLite under its
    // rights (a table that takes IMPORT rows is written as by INSERT):
    // SQLITE_AUTH with *refusal when it may not run; without one,
    // SQLite's own. writes: whether the statement prepared last writes
    // rows of a catalogue table.
    std::function<int(const std::string &sql, sqlite3_stmt **st, const char **tail, SqlError *refusal)> prepare;
    std::function<bool(const std::string &table)> writes;
};

// Translates and prepares one statement of the server's dialect.
bool bulk_prepare(BulkEnv &env, const std::string &text, sqlite3_stmt **st, SqlError *err);
// Runs a CREATE TABLE (or another DDL text) as the normal statement path
// does: the column catalog and the dictionary follow it.
bool bulk_exec_ddl(BulkEnv &env, const std::string &text, SqlError *err);
// The columns of a table named in the dialect (quoted, qualified).
bool bulk_table_targets(BulkEnv &env, const std::string &table, std::vector<Target> *targets, std::string *sqlite_name,
                        SqlError *err);

// --bulk-delay: a data block waits the given time, so that a client can
// abort a transfer under way. False when the statement was cancelled (or
// the server stops) meanwhile.
bool bulk_delay(const BulkEnv &env);

SqlError bulk_error(const char *state, const char *code, const std::string &message,
                    const std::string &arg1 = std::string());

// Writes the result element's rows part: exceptions in order. A code of 0
// writes an exception without one (a count text).
struct Exception {
    int32_t code = 0;
    std::string text;
};
void write_exceptions(BerWriter &w, const std::vector<Exception> &list);

class ImportStatement;
class ExportCursor;

class BulkSession
{
public:
    explicit BulkSession(const BulkEnv &env);
    ~BulkSession();
    BulkEnv &env() { return env_; }

    // True for the statements this layer runs itself (prepared statements
    // of these kinds are not compiled at prepare time).
    bool recognises(const std::string &text) const;
    // Runs the statement when it is one of this layer's and returns true;
    // otherwise returns false, possibly with *text rewritten for the
    // normal path (DELETE ... ALL, truncate table, ALTER TABLE t (ADD ...)).
    bool run(BerWriter &w, std::string *text, const std::vector<ParamType> &types, const BerNode *rows,
             int64_t command);
    // A prepared statement went away.
    void drop_command(int64_t command);
    // Commit or rollback: table locks end.
    void transaction_end();

    // EXPORT as a cursor's query: the columns its rows have.
    bool is_export(const std::string &query) const;
    std::shared_ptr<ExportCursor> declare_export(const std::string &query, std::vector<ColumnDesc> *cols,
                                                 SqlError *err);

private:
    bool run_import(BerWriter &w, const std::string &target, const BerNode *rows, int64_t command);
    bool run_lock(const std::string &table, SqlError *err);
    bool run_multi(BerWriter &w, const std::vector<std::string> &pieces, const std::vector<ParamType> &types,
                   const BerNode *rows);
    bool run_alter_user(BerWriter &w, const std::string &text);

    BulkEnv env_;
    std::map<int64_t, std::unique_ptr<ImportStatement>> imports_;
};

// Keys that serve a user's key login: those of the options and those
// added by ALTER USER, less those dropped.
std::vector<std::string> bulk_user_keys(const std::string &user, const std::vector<std::string> &configured);

// Refills OXA_UQGROUP, OXA_CHARACTER_SET and OXA_CHARSET_TRANSLATION after
// every dictionary build (run skips a hidden table; hidden tells which are).
bool bulk_tables_fill(const std::function<bool(const char *table, const std::string &sql)> &run,
                      const std::function<bool(const char *table)> &hidden);

// Before translation: casts to a character set and to VARBINARY, which
// SQLite cannot express, become functions of this layer.
std::string bulk_prepass(const std::string &text);
// The functions behind those casts (QV_CHARSET, QV_VARBINARY).
void bulk_register_functions(sqlite3 *db);

} // namespace qvts
