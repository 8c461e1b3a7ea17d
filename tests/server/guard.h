// What a session's statements may do to the database, judged by SQLite's
// authorizer on the session's connection: it sees every table a statement
// touches, whatever form of statement carries it, triggers it fires
// included. A client's statement is prepared through the guard, under the
// session's rights; the server's own upkeep for a statement the session
// may run is not a client's statement and passes, except what a trigger a
// client made would do on its behalf.
#pragma once

#include <string>
#include <vector>

#include "server/admin_statements.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qvts {

// A table of the catalogue: the dictionary's system tables and views and
// the server's own QVTS_ tables, not the bulk tools' job tables, which are
// anybody's.
bool is_catalogue_table(const std::string &table);

class SqlGuard
{
public:
    // Installs the authorizer on the session's connection and puts the
    // connection in SQLite's defensive mode, in which no statement writes
    // SQLite's own schema. ctx is the session's (its user, the schema a
    // CREATE names); fixture: a --fixture file arranges whatever it needs.
    bool attach(sqlite3 *db, const TranslateContext *ctx, bool fixture, std::string *error);

    // Prepares one statement of a client's under the session's rights, as
    // sqlite3_prepare_v2 does. A statement the session may not run is not
    // prepared: the result is SQLITE_AUTH and *refusal what the client is
    // told. Plain INSERT, UPDATE and DELETE on the catalogue are SYS's and
    // a fixture's way to arrange a state (login restrictions are also for
    // holders of Create User); tables and views are made in a schema by its
    // owner and by holders of the right to create there; nobody drops,
    // alters or renames a catalogue table or gives it an index or a
    // trigger; no client statement writes SQLite's own tables or sets a
    // pragma.
    int prepare(AdminEnv &env, const std::string &sql, sqlite3_stmt **st, const char **tail, SqlError *refusal);

    // Whether the statement prepared last writes rows of this catalogue table.
    bool writes(const std::string &table) const;

private:
    // Rights a statement asks for that take a look into the catalogue, which
    // the authorizer itself must not take: they are answered after the
    // statement is prepared.
    struct Need {
        enum Kind { kLoginRestrictions, kCreateTable, kCreateView } kind;
        std::string schema;
        bool operator==(const Need &o) const { return kind == o.kind && schema == o.schema; }
    };
    static int authorize(void *self, int action, const char *a, const char *b, const char *db, const char *trigger);
    int judge_write(int action, const char *table, const char *trigger);
    int judge_definition(int action, const char *a, const char *b);
    int refuse(const char *state, const char *code, const std::string &message);
    bool answer(AdminEnv &env, const Need &need, SqlError *err) const;
    bool privileged() const;

    const TranslateContext *ctx_ = nullptr;
    bool fixture_ = false;
    bool client_ = false;     // a client's statement is being prepared
    bool definition_ = false; // it is a CREATE, DROP or ALTER
    std::vector<Need> needs_;
    std::vector<std::string> written_;
    SqlError refusal_;
};

} // namespace qvts
