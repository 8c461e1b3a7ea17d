// Live state: the server's sessions and the statements they run, as the
// session and transaction tables show them when a statement reads them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server/options.h"

struct sqlite3;

namespace qvts {

struct TempTable {
    int64_t id;
    std::string name;
};

struct LiveSession {
    int id = 0;
    std::string user;         // upper case, as OXA_USER names it
    std::string connect_time; // "YYYY-MM-DD HH:MM:SS", UTC
    std::string client_name;  // the host name the client logged in with
    std::string net_address;
    int client_port = 0;
    bool tls = false;
    std::string last_command; // the last statement text as received
    bool running = false;
    int64_t tno = 0;                             // of the running statement
    std::chrono::steady_clock::time_point since; // start of the statement, or of idleness
    std::vector<TempTable> temp_tables;
};

// One record of the query history: a statement's start ('S') or its end
// ('E', with the error code it ended with, 0 when it succeeded).
struct TransactionRecord {
    int64_t tno = 0;
    char type = 'S';
    int session = 0;
    std::string user;
    std::string time; // "YYYY-MM-DD HH:MM:SS", UTC
    int64_t errorcode = 0;
};

// The statement text a transaction ran.
struct CommandRecord {
    int64_t tno = 0;
    int session = 0;
    std::string user;
    std::string text;
};

// Every session of the server process. Transaction numbers and the ids of
// temporary tables come from server-wide counters and are never given twice.
class LiveState
{
public:
    void add(const LiveSession &s);
    void remove(int id);
    // A statement starts (command: its text, or null for a cursor's fetch),
    // or the session goes idle again.
    void start(int id, int64_t tno, const std::string *command);
    void stop(int id);
    void set_temp_tables(int id, const std::vector<TempTable> &tables);
    std::vector<LiveSession> snapshot();
    // The session running the statement tno; 0 when none does.
    int session_of(int64_t tno);
    // The user of a session (upper case); empty when there is no such session.
    std::string user_of(int id);

    int64_t next_tno();
    int64_t next_temp_id();

    // The query history: a start record and the command when a statement
    // starts, an end record when it is done. The oldest transactions are
    // forgotten beyond kHistoryLimit.
    static constexpr size_t kHistoryLimit = 5000;
    void history_begin(int session, const std::string &user, int64_t tno, const std::string &command);
    void history_end(int64_t tno, int64_t errorcode);
    void history(std::vector<TransactionRecord> *records, std::vector<CommandRecord> *commands);

private:
    std::mutex mutex_;
    std::map<int, LiveSession> sessions_;
    int64_t tno_ = 0;
    int64_t temp_id_ = 20000000;
    std::vector<TransactionRecord> records_;
    std::vector<CommandRecord> commands_;
};

// The tables whose rows are computed from the live sessions.
const std::vector<const char *> &live_tables();
bool is_live_table(const std::string &name);

// Per session: its own copies of the live tables, which hide the shared
// ones (whose rows are a fixture's).
bool live_prepare(sqlite3 *db, const Options &opt, std::string *error);

// Fills the session's copies: the fixture's rows, then one consistent
// picture of every session. me is the reading session, whose user the
// OXA_MYSESSIONS rows belong to.
bool live_refresh(sqlite3 *db, const Options &opt, LiveState &live, const LiveSession &me, std::string *error);

} // namespace qvts
