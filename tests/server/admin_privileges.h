// Privileges in every domain: GRANT and REVOKE in the console's forms (each
// also as an explain probe), and the rights the administration statements
// ask for. Table and column privileges live in the dictionary's grants
// (QVTS_GRANTS, shown in OXA_PRIVS domains 3 and 4); the other domains are
// rows of SYS.OXA_PRIVS. Queries are not checked against them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/admin_statements.h"

struct sqlite3;

namespace qvts {

AdminResult privilege_statement(AdminEnv &env, const std::string &text);
bool privilege_recognises(const std::string &text);

// What a user holds on an object, directly, through its groups (also
// groups of groups) and through PUBLIC.
struct Held {
    int64_t privs = 0;
    int64_t grants = 0;
};
Held privileges_held(sqlite3 *db, int64_t user, int domain, int64_t object, int64_t object2 = -1);

// The bits of a privilege text of a domain (compared without case); 0 when
// the domain has no such text.
int64_t privilege_bits(sqlite3 *db, int domain, const std::string &text);

// SYS, or a holder of the system privilege system_text (domain 1) or, when
// domain is given, of object_text on that object. False with *err saying
// that the user may not do what.
bool may_administer(AdminEnv &env, const char *system_text, const std::string &what, SqlError *err, int domain = 0,
                    int64_t object = 0, const char *object_text = nullptr);

// Table and column privileges (domains 3 and 4) live in the dictionary's
// grants, which every rebuild shows in OXA_PRIVS again. A plain statement
// or an IMPORT that writes those rows of OXA_PRIVS itself (SYS arranging a
// state) has them carried over into the grants, so that they last as
// GRANT's do: the rows are taken before the statement runs, and handed
// back after it.
struct TablePrivilegeRow {
    int64_t object = 0, column = -1, user = 0, domain = 3, privs = 0, grants = 0;
    bool operator<(const TablePrivilegeRow &o) const;
};
class TablePrivilegeRowsKept
{
public:
    // writes: the statement (or an IMPORT's INSERT into its table) writes
    // OXA_PRIVS, as the session's guard saw it prepared; else nothing is taken.
    TablePrivilegeRowsKept(sqlite3 *db, bool writes);
    // After the statement, or each execution of an IMPORT: the rows it
    // changed go into the grants, and the dictionary is rebuilt from them.
    bool keep(const Options &opt, std::string *error);

private:
    sqlite3 *db_;
    bool writes_;
    std::vector<TablePrivilegeRow> before_;
};

// A principal or an object goes: the privileges held by it or on it go too.
void privileges_of_principal_dropped(sqlite3 *db, int64_t id);
void privileges_on_object_dropped(sqlite3 *db, int domain, int64_t object);

} // namespace qvts
