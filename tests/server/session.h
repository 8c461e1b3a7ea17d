// Session layer: login, server attributes, redirect, dialogue, command
// handles, cursors, transactions and cancel for one connection.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/admin_statements.h"
#include "server/ber.h"
#include "server/context.h"
#include "server/guard.h"
#include "server/sql.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qvts {

class BulkSession;
class ExportCursor;

struct Request {
    BerNode root;
    int handle = 0;
    int stmt = 0;
    bool has_stmt = false;
    int op = -1; // index of the operation element in root.children
    std::atomic<bool> cancelled{false};
    const BerNode &operation() const { return root.children[static_cast<size_t>(op)]; }
};

// Splits a request into header and operation; false when it is not one.
bool request_parse(Request *r);

struct Cursor {
    std::string name;
    int64_t tno = 0; // the transaction number of its declaration, kept while it is fetched
    sqlite3_stmt *stmt = nullptr;
    std::vector<ColumnDesc> columns;
    std::vector<ParamType> param_types;
    int markers = 0;
    bool open = false;
    bool done = false;
    std::shared_ptr<ExportCursor> exporter; // an EXPORT's rows instead of stmt
};

enum CommandKind { kCmdFetch, kCmdOpen, kCmdClose, kCmdStatement };

struct Command {
    CommandKind kind = kCmdStatement;
    std::string cursor;
    std::string text;
    std::vector<ParamType> param_types;
};

class Session
{
public:
    // send writes one complete reply; false when the connection is gone.
    Session(ServerContext *ctx, int id, std::function<bool(const std::string &)> send);
    ~Session();

    // Runs one request on the executor thread. False: close the connection.
    bool handle(Request &r);
    // From the reader thread: abort what runs now.
    void interrupt();
    // At start-up, before any client: runs the statements of a file as SYS.
    bool run_fixture(const std::string &path, std::string *error);
    // At start-up without a fixture: builds what every session shares (the
    // dictionary), so that the first client's login is as quick as any.
    bool prepare_shared(std::string *error);

    int id() const { return id_; }
    // The client's address as the connection sees it.
    void set_peer(const std::string &address, int port)
    {
        peer_address_ = address;
        peer_port_ = port;
    }
    void set_tls(bool on) { tls_ = on; }
    std::atomic<bool> cancel_flag{false};

private:
    bool reply(const std::string &octets);
    bool reply_result(uint32_t op, const std::function<void(BerWriter &)> &body);
    bool reply_error(uint32_t op, const std::string &kind_element);

    bool on_initialize(const Request &r, uint32_t op);
    bool on_key_response(const Request &r);
    bool login_accepted(uint32_t op);
    void write_attributes(BerWriter &w, bool redirect);
    bool open_database(std::string *error);

    bool on_execute(const Request &r);
    bool on_define(const Request &r);
    bool on_invoke(const Request &r);
    bool on_drop(const Request &r);
    bool on_begin();
    // Before a statement that may write (text as received): the session's
    // transaction takes the write lock if it holds only a read snapshot.
    void begin_writing(const std::string &text);
    bool on_commit();
    bool on_rollback();
    void close_resource();

    // Statement work shared by ExecuteDBL and InvokeDBL; writes the content
    // of the result element.
    void run_statement(BerWriter &w, const std::string &text, const std::vector<ParamType> &types, const BerNode *rows);
    // counted, when given, holds the rows changed by earlier runs of the same
    // statement of a batch: the count answered adds them, and it is kept there.
    bool run_translated(BerWriter &w, const Translated &t, const std::vector<ParamType> &types, const BerNode *rows,
                        int64_t *counted = nullptr);
    // One statement of a text: an administration statement, or one for SQLite.
    bool run_piece(BerWriter &w, const std::string &piece, const std::vector<ParamType> &types, const BerNode *rows,
                   int64_t *counted = nullptr);
    // A text of several statements, run once per parameter row with each
    // statement bound to its own markers.
    void run_batch(BerWriter &w, const std::vector<std::string> &pieces, const std::vector<ParamType> &types,
                   const BerNode *rows);
    AdminEnv admin_env();
    // An abort through the sessions or transactions table: false for any
    // other text. *err is set when it may not run (a level that is no
    // level, a table the user may not read, another user's session without
    // the right to abort sessions); else *targets are the live sessions it
    // names.
    bool abort_request(const std::string &text, int *level, std::vector<int> *targets, SqlError *err);
    // Resolves the table references of one statement and translates it.
    bool translate(const std::string &text, Translated *t, SqlError *err);
    // Errors of a statement that point into it say where in the text as
    // received: sql is the text SQLite was given, offset the place in it.
    SqlError located(SqlError e, const std::string &sql, int offset);
    SqlError prepare_error(int rc, const std::string &sql);
    // A client's statement prepared under the session's rights (guard_);
    // *err is the refusal or SQLite's error when it is not SQLITE_OK.
    int prepare_guarded(const std::string &sql, sqlite3_stmt **st, const char **tail, SqlError *err);
    // Text after the one statement that sql may hold, from offset on: the
    // syntax error there, so that the whole text is refused rather than
    // its rest dropped unseen.
    SqlError rest_error(const std::string &sql, size_t offset);
    // A text of several statements runs as a batch of statements that
    // change rows, answered by a count: a query in it, wherever it stands,
    // would have its rows dropped unseen. True with *err, the syntax error
    // where that query begins, so that nothing of the text runs.
    bool query_in_batch(const std::string &text, SqlError *err);
    void declare_cursor(BerWriter &w, const std::string &name, const std::string &query,
                        const std::vector<ParamType> &types, bool explain);
    void open_cursor(BerWriter &w, const std::string &name, const BerNode *rows, const std::vector<ParamType> &types);
    void fetch_rows(BerWriter &w, const std::string &name, int64_t count);
    void close_cursor(const std::string &name);
    void undeclare_cursor(const std::string &name);
    void write_description(BerWriter &w, const std::vector<ColumnDesc> &cols);
    void write_exception(BerWriter &w, int32_t code, const std::string &text); // rows element with one exception
    void write_error(BerWriter &w, const SqlError &e) { write_exception(w, e.code, e.text); }
    bool cancelled_error(SqlError *e);
    void capture_params(const BerNode *rows);

    ServerContext *ctx_;
    int id_;
    std::function<bool(const std::string &)> send_;
    int replies_ = 0;

    bool logged_in_ = false;
    bool redirected_ = false;
    const UserEntry *user_ = nullptr;
    UserEntry created_user_; // a user made by CREATE USER, when user_ is one
    std::string challenge_;
    std::string schema_ = "SYS";

    sqlite3 *db_ = nullptr;
    SqlGuard guard_;                          // what the statements on db_ may do
    std::atomic<sqlite3 *> live_db_{nullptr}; // what interrupt() may touch from the reader thread
    TranslateContext tctx_;
    std::string raw_text_;            // the statement text as received
    std::vector<TableRef> last_refs_; // of the latest translated statement
    SqlError last_error_;             // the latest error written
    bool fixture_ = false;            // running a --fixture file
    bool in_batch_ = false;           // running the statements of a text of several
    std::string peer_address_;
    int peer_port_ = 0;
    bool tls_ = false;
    std::string client_name_;
    int64_t tno_ = 0; // the running execution's transaction number
    // A statement starts running (command: its text as received, null for
    // the fetches of a cursor), with a new number or its cursor's.
    void live_start(int64_t tno, const std::string *command);
    // The query history's transactions of this session that have not
    // ended, each with the error code it met (0: none). A statement's
    // transaction ends with its request, a cursor's when it is closed.
    std::map<int64_t, int32_t> open_history_;
    void history_begin(int64_t tno, const std::string &text);
    void history_end(int64_t tno);
    // After each execute or invoke request.
    void history_request_done();
    WaitFlags wait_;
    std::atomic<bool> stopping_{false};

    std::map<int64_t, Command> commands_;
    std::unique_ptr<BulkSession> bulk_; // IMPORT, EXPORT and the bulk tools' statements
    int64_t current_command_ = -1;      // the defined command being invoked
    int client_nrb_version_ = 99;       // login option [8]; a client that names none takes the server's
    bool nrb2_force_ = false;           // login option [11]
    std::map<std::string, std::unique_ptr<Cursor>> cursors_;
    bool begin_failed_ = false;
    bool commit_failed_ = false;
    int64_t queue_num_ = -1; // set current_session parameter queue_num; -1: the user's own queue
};

} // namespace qvts
