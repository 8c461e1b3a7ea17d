/*
 * Tracks the sessions, the statements they run and a bounded statement history in memory, and
 * writes them as rows into temporary SQLite tables that queries can read. LiveState guards its
 * maps, lists and counters with one mutex and hands out copies, so no SQL runs while the lock is
 * held. On each connection live_prepare has to come first, since it creates the temporary tables
 * that live_refresh empties and fills. Tables hidden by the options are left out by both.
 */
#include "server/live_state.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <functional>

#include "server/context.h"

namespace qvts {

void LiveState::add(const LiveSession &s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_[s.id] = s;
    // The start time in s is ignored: the idle time counts from the moment of adding, also when
    // the id was there already and is replaced.
    sessions_[s.id].since = std::chrono::steady_clock::now();
}

void LiveState::remove(int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.erase(id);
}

// Marks a session as running tno; an unknown id is ignored. A further call for the same running
// tno, with a null command, keeps both the start time and the text, so the seconds shown cover the
// statement from its first call on.
void LiveState::start(int id, int64_t tno, const std::string *command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end())
        return;
    LiveSession &s = it->second;
    if (!s.running || s.tno != tno)
        s.since = std::chrono::steady_clock::now();
    s.running = true;
    s.tno = tno;
    // The sessions' tables are read by any user: no password shows there.
    if (command)
        s.last_command = mask_passwords(*command);
}

// Only a running session changes, so a second stop does not restart the idle time. tno keeps its
// old value, which is why session_of tests running as well.
void LiveState::stop(int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end() || !it->second.running)
        return;
    it->second.running = false;
    it->second.since = std::chrono::steady_clock::now();
}

void LiveState::set_temp_tables(int id, const std::vector<TempTable> &tables)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    if (it != sessions_.end())
        it->second.temp_tables = tables;
}

// Returns copies in order of id, so the caller can work through them at length without holding up
// the sessions.
std::vector<LiveSession> LiveState::snapshot()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LiveSession> out;
    for (const auto &[id, s] : sessions_)
        out.push_back(s);
    return out;
}

int LiveState::session_of(int64_t tno)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &[id, s] : sessions_)
        if (s.running && s.tno == tno)
            return id;
    return 0;
}

std::string LiveState::user_of(int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? std::string() : it->second.user;
}

int64_t LiveState::next_tno()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts up before returning: the first number is 1, and 0 stays free as the value of a
    // session that has run nothing.
    return ++tno_;
}

int64_t LiveState::next_temp_id()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return temp_id_++;
}

namespace {

std::string utc_now()
{
    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &utc);
    return when;
}

} // namespace

// Records a start and its masked command. The limit counts commands, not records, of which a
// statement can have two. With transactions 1 to 5000 begun in order, the next call takes 2501 as
// keep_from, drops the first 2500 commands and removes each record with a smaller number.
// keep_from has to be read before the erase shifts the list.
void LiveState::history_begin(int session, const std::string &user, int64_t tno, const std::string &command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (commands_.size() >= kHistoryLimit) {
        // Forget the older half, start and end records alike.
        int64_t keep_from = commands_[commands_.size() / 2].tno;
        commands_.erase(commands_.begin(), commands_.begin() + commands_.size() / 2);
        records_.erase(std::remove_if(records_.begin(), records_.end(),
                                      [&](const TransactionRecord &r) { return r.tno < keep_from; }),
                       records_.end());
    }
    TransactionRecord r;
    r.tno = tno;
    r.type = 'S';
    r.session = session;
    r.user = user;
    r.time = utc_now();
    records_.push_back(r);
    commands_.push_back(CommandRecord{tno, session, user, mask_passwords(command)});
}

// Adds an end record copied from the start record. The search runs from the newest record back, so
// an existing 'E' is met before its 'S' and a second end is ignored. When the start has been
// forgotten, nothing matches and no end is added.
void LiveState::history_end(int64_t tno, int64_t errorcode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        if (it->tno != tno)
            continue;
        if (it->type == 'E')
            return; // ended already
        // This has to be a copy: push_back may move the vector's storage and leave the iterator
        // dangling.
        TransactionRecord end = *it;
        end.type = 'E';
        end.time = utc_now();
        end.errorcode = errorcode;
        records_.push_back(end);
        return;
    }
}

// Both lists are copied under one lock, so no statement can begin or end between the two copies.
void LiveState::history(std::vector<TransactionRecord> *records, std::vector<CommandRecord> *commands)
{
    std::lock_guard<std::mutex> lock(mutex_);
    *records = records_;
    *commands = commands_;
}

// These names are spliced into SQL and compared with an upper-cased name in is_live_table, so a
// new entry must be a plain identifier in upper case.
const std::vector<const char *> &live_tables()
{
    static const std::vector<const char *> names = {
        "OXA_CURSESSIONS",     "OXA_MYSESSIONS", "OXA_CURTRANS",   "OXA_QUERY_QUEUES", "OXA_LOCKS",  "OXA_TRANSACTION",
        "OXA_TEMP_RAM_IMAGES", "OXA_RAM_IMAGES", "OXA_RAM_ACCESS", "OXA_DISK_ACCESS",  "OXA_COMMAND"};
    return names;
}

bool is_live_table(const std::string &name)
{
    std::string u = name;
    for (char &c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char *t : live_tables())
        if (u == t)
            return true;
    return false;
}

namespace {

bool shown(const Options &opt, const char *table)
{
    return std::find(opt.hidden_tables.begin(), opt.hidden_tables.end(), table) == opt.hidden_tables.end();
}

// Runs all the statements in sql, separated by semicolons, up to the first that fails. The error
// text quotes at most 200 characters of the SQL.
bool exec(sqlite3 *db, const std::string &sql, std::string *error)
{
    char *msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK)
        return true;
    if (error)
        *error = (msg ? msg : "unknown error") + std::string(" in: ") + sql.substr(0, 200);
    sqlite3_free(msg);
    return false;
}

// One INSERT into a session's copy, with its values bound in order.
class Insert
{
public:
    // For three columns this prepares "VALUES (?, ?, ?)"; columns must equal the table's own
    // count, as the values fill whole rows. When the table does not exist, st_ stays null and the
    // object takes values without storing them, which is how hidden tables are skipped.
    Insert(sqlite3 *db, const char *table, int columns)
    {
        std::string marks;
        for (int i = 0; i < columns; ++i)
            marks += i ? ", ?" : "?";
        sqlite3_prepare_v2(db, (std::string("INSERT INTO temp.") + table + " VALUES (" + marks + ")").c_str(), -1, &st_,
                           nullptr);
    }
    ~Insert() { sqlite3_finalize(st_); }
    Insert &operator()(int64_t v)
    {
        // SQLite numbers parameters from 1, hence the increment before the bind.
        sqlite3_bind_int64(st_, ++i_, v);
        return *this;
    }
    Insert &operator()(const std::string &v)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so v need not outlive the call.
        sqlite3_bind_text(st_, ++i_, v.c_str(), -1, SQLITE_TRANSIENT);
        return *this;
    }
    Insert &null()
    {
        sqlite3_bind_null(st_, ++i_);
        return *this;
    }
    bool run()
    {
        if (!st_)
            return true; // the table is hidden
        // Starts the next row at the first column again. The statement must also be reset after
        // the step, or SQLite refuses new bindings.
        i_ = 0;
        int rc = sqlite3_step(st_);
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
        return rc == SQLITE_DONE;
    }

private:
    sqlite3_stmt *st_ = nullptr;
    int i_ = 0;
};

// Where a user's statements wait: the user's own queue, else the
// default, else the first; the user's priority there (queue_pri, else
// 100) and the user's id.
struct QueueFacts {
    int64_t queue = 1;
    int64_t priority = 100;
    int64_t user_id = 0;
};

// Both queries return id, queue and priority in that order. The longer one names all three
// parameter tables, so hiding any one of them switches to the fixed 1 and 100. With queue_num 4 in
// OXA_PARAM and none of the user's own, the queue is 4. An unknown user keeps the defaults of
// QueueFacts.
QueueFacts queue_facts(sqlite3 *db, const Options &opt, const std::string &user)
{
    QueueFacts f;
    bool params = shown(opt, "OXA_USER_PARAM") && shown(opt, "OXA_PARAM") && shown(opt, "OXA_ALL_PARAM");
    sqlite3_stmt *st = nullptr;
    std::string sql = params ? "SELECT U.ID, COALESCE((SELECT CAST(P.PVALUE AS INTEGER) FROM main.OXA_USER_PARAM P "
                               "WHERE P.USER_ID = U.ID AND P.PNAME = 'queue_num'), (SELECT CAST(PVALUE AS INTEGER) "
                               "FROM main.OXA_PARAM WHERE PNAME = 'queue_num'), 1), COALESCE((SELECT CAST(A.PVALUE "
                               "AS INTEGER) FROM main.OXA_ALL_PARAM A WHERE A.USER_ID = U.ID AND A.PNAME = "
                               "'queue_pri'), 100) FROM main.QVTS_USERS U WHERE U.NAME = ?"
                             : "SELECT ID, 1, 100 FROM main.QVTS_USERS WHERE NAME = ?";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, user.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            f = {sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 0)};
    }
    sqlite3_finalize(st);
    return f;
}

} // namespace

// WHERE 0 copies the columns without rows. SQLite looks up an unqualified name in temp before
// main, so queries then find the copy. The DROP lets this run again on the same connection, and
// temp.QVTS_COLUMNS must exist beforehand, as it receives the column descriptions.
bool live_prepare(sqlite3 *db, const Options &opt, std::string *error)
{
    for (const char *t : live_tables()) {
        if (!shown(opt, t))
            continue;
        std::string name = t;
        if (!exec(db,
                  "DROP TABLE IF EXISTS temp." + name + "; CREATE TEMP TABLE " + name + " AS SELECT * FROM main." +
                      name +
                      " WHERE 0; INSERT OR REPLACE INTO temp.QVTS_COLUMNS SELECT * FROM main.QVTS_COLUMNS "
                      "WHERE TBL = '" +
                      name + "'",
                  error))
            return false;
    }
    return true;
}

bool live_refresh(sqlite3 *db, const Options &opt, LiveState &live, const LiveSession &me, std::string *error)
{
    // A table that an open cursor still reads is emptied row by row, never truncated.
    for (const char *t : live_tables())
        if (shown(opt, t) &&
            !exec(db,
                  std::string("DELETE FROM temp.") + t + " WHERE 1; INSERT INTO temp." + t + " SELECT * FROM main." + t,
                  error))
            return false;
    std::vector<LiveSession> sessions = live.snapshot();
    // Read after the snapshot, so no session's start lies later than now and the seconds cannot be
    // negative.
    auto now = std::chrono::steady_clock::now();
    // QVTS_NONE stands in for a hidden table: the prepare fails and the Insert does nothing. Each
    // Insert is built in place and owns its statement; a copy would finalize it twice.
    auto shown_or = [&](const char *t, int columns) { return Insert(db, shown(opt, t) ? t : "QVTS_NONE", columns); };
    Insert cur = shown_or("OXA_CURSESSIONS", 9), mine = shown_or("OXA_MYSESSIONS", 15),
           trans = shown_or("OXA_CURTRANS", 5), queues = shown_or("OXA_QUERY_QUEUES", 14),
           locks = shown_or("OXA_LOCKS", 5), tr = shown_or("OXA_TRANSACTION", 9), command = shown_or("OXA_COMMAND", 4),
           temp_ram = shown_or("OXA_TEMP_RAM_IMAGES", 4), ram = shown_or("OXA_RAM_IMAGES", 8),
           access = shown_or("OXA_RAM_ACCESS", 4), disk = shown_or("OXA_DISK_ACCESS", 3);
    const int64_t kImage = 1048576;
    bool ok = true;
    for (const LiveSession &s : sessions) {
        int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now - s.since).count();
        int64_t running = s.running ? 1 : 0;
        // Values go in by position, so the calls must follow the table's column order. Once one
        // insert fails, ok keeps the later ones from running.
        ok = ok && cur(s.id)(s.user)(s.connect_time)(running)(s.client_name)(s.net_address)(s.client_port)(
                       s.last_command)(int64_t{0})
                       .run();
        // Matches by user, so the reader sees every session under the same name, not just its own.
        if (s.user == me.user)
            ok = ok &&
                 mine(s.id)(s.user)(s.connect_time)(running)(s.client_name)(s.net_address)(s.client_port)(
                     s.last_command)(int64_t{0})(s.id)(s.user)(s.client_name)(running)(secs)(int64_t{s.tls ? 1 : 0})
                     .run();
        if (!s.running)
            continue;
        // A running statement holds a lock, works in its queue and reads
        // from RAM and disk; its session's temporary tables are its images.
        // A running job is its statement: no place in the line, no barrier.
        QueueFacts q = queue_facts(db, opt, s.user);
        // The live OXA_TRANSACTION row has 1 in its third column and nulls for type, time and
        // error code; the history rows further down have 0 there and fill those columns.
        ok = ok && trans(s.id)(s.tno)(s.user)(s.last_command)(int64_t{0}).run() &&
             queues(s.id)(s.tno)(int64_t{1})(int64_t{0})(secs)(q.queue)(s.id)(q.queue)(int64_t{0})(s.tno)(q.priority)(
                 int64_t{0})(q.user_id)(int64_t{-1})
                 .run() &&
             locks(s.id)(s.tno)("GRANTED")(int64_t{0})(int64_t{1}).run() &&
             tr(s.id)(s.tno)(int64_t{1})(s.tno).null()(s.id)(s.user).null().null().run() &&
             access(s.tno)(int64_t{0})(int64_t{1})("R").run() && access(s.tno)(int64_t{0})(int64_t{2})("RW").run() &&
             disk(s.tno)(int64_t{0})(int64_t{1}).run();
        // Reached only for running sessions: the temporary tables of an idle one give no image
        // rows. Each table is shown with the same fixed size.
        for (const TempTable &t : s.temp_tables)
            ok = ok && temp_ram(s.tno)(kImage)(s.id)(kImage).run() &&
                 ram(t.id)("IMG_" + t.name)(int64_t{0})(kImage)(s.id)(s.tno)(kImage)(int64_t{0}).run();
    }
    // The query history: start and end records of ended and running
    // statements, and what each ran.
    std::vector<TransactionRecord> records;
    std::vector<CommandRecord> commands;
    live.history(&records, &commands);
    // The type is wrapped in a string because a bare char would pick the integer overload and
    // store 'S' as 83.
    for (const TransactionRecord &r : records)
        ok = ok &&
             tr(r.session)(r.tno)(int64_t{0})(r.tno)(std::string(1, r.type))(r.session)(r.user)(r.time)(r.errorcode)
                 .run();
    for (const CommandRecord &c : commands)
        ok = ok && command(c.tno)(c.session)(c.user)(c.text).run();
    if (!ok && error)
        *error = sqlite3_errmsg(db);
    return ok;
}

} // namespace qvts
