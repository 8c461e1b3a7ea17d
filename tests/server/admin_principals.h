// Users, groups and logins, security classes, schemas and the system lock:
// the statements that administer them (each also as an explain probe), the
// passwords the server keeps, and the checks a login passes besides its
// password.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "server/admin_statements.h"

struct sqlite3;

namespace qvts {

struct UserEntry;

// State of the whole server process, shared by its sessions.
struct AdminState {
    std::mutex mutex;
    // Passwords set by CREATE USER and ALTER USER, as salted hashes, by user
    // name; they replace a --user password. Never written anywhere.
    struct Credential {
        std::string salt;
        std::string hash;
    };
    std::map<std::string, Credential> credentials;
    // The session that locked the system; -1: none. The lock ends with it.
    int lock_holder = -1;
    // --sec-class-collisions: creates of security classes still to fail.
    int sec_class_collisions = 0;
};

// A user or group by name: its id and OXA_USER.STATUS (8 a group, 1 a
// revoked user); false when there is none.
bool principal_lookup(sqlite3 *db, const std::string &name, int64_t *id, int64_t *status);

AdminResult principal_statement(AdminEnv &env, const std::string &text);
bool principal_recognises(const std::string &text);

// Login. A user whose password a statement set (CREATE USER, or ALTER USER
// of any user): fills *out with its name and id and answers true.
bool principal_created_user(AdminState &state, const std::string &db_path, const std::string &name, UserEntry *out);
// The password check: a password set by statement, else the option's.
bool principal_password_ok(AdminState &state, const UserEntry &user, const std::string &password);
// After the password: the server error code that refuses the login
// ("AM0021" access revoked, "AM0023" system locked), "unknown" for a user
// that was dropped or is a group, or empty.
std::string principal_login_refusal(AdminState &state, sqlite3 *db, const std::string &name);
// A session ends: a lock it holds ends with it.
void principal_session_ended(AdminState &state, int session_id);

} // namespace qvts
