/*
 * Serves one client session of the test server: decoded BER requests come in and BER replies go
 * out through a send callback. handle() admits only login messages and a terminate until
 * login_accepted() has opened the session's own SQLite connection. Statement text, sent directly
 * or defined earlier under a handle, meets in run_statement(), which picks cursor work, an abort,
 * the bulk layer or plain SQL. Plain SQL passes through admin_statement(), translate() and
 * run_translated(). raw_text_ and tctx_.source must be set before those steps, since error offsets
 * are computed from them, and tno_ links the running request to its history entry.
 */
#include "server/session.h"

#include <sqlite3.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>

#include "server/admin_principals.h"
#include "server/admin_privileges.h"
#include "server/admin_statements.h"
#include "server/bulk_export.h"
#include "server/bulk_statements.h"
#include "server/dictionary.h"
#include "server/guard.h"
#include "server/keyauth.h"
#include "server/rewrite.h"
#include "server/sqlite_helpers.h"

namespace qvts {

namespace {

// Both markers contain NUL octets, so they are compared through std::string with an explicit
// length, 18 and 4 octets. Used as plain C strings they would end at their first octet and equal
// an empty password.
const char kKeyMarker[] = "\0\0\0\0dtz-uib-qeqv\0\0";
const char kBlankMarker[] = "\0JQX";

// Folds only a to z and keeps the length, so a position found in the folded copy is also valid in
// the original text. run_statement(), strip_debug() and history_begin() depend on that when they
// search the copy and cut the original.
std::string upper_ascii(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The word must be given in upper case, because only s is folded. A match needs a blank, tab or
// line end after the word, or the end of the text: "OPEN C1" and "open" match OPEN, "OPENED" does
// not.
bool starts_with_word(const std::string &s, const char *word)
{
    size_t n = std::strlen(word);
    if (s.size() < n || upper_ascii(s.substr(0, n)) != word)
        return false;
    return s.size() == n || s[n] == ' ' || s[n] == '\t' || s[n] == '\n' || s[n] == '\r';
}

std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Gives what follows the first n characters, trimmed. The std::min matters when the text is
// shorter than n, because substr throws for a start beyond the end.
std::string after_word(const std::string &s, size_t n)
{
    return trim(s.substr(std::min(n, s.size())));
}

// "DEBUG [level] [options]  <statement>": the options are free text, so the
// statement is found by its keyword.
std::string strip_debug(const std::string &text)
{
    std::string s = trim(text);
    if (!starts_with_word(s, "DEBUG") && upper_ascii(s) != "DEBUG")
        return s;
    std::string rest = after_word(s, 5);
    // The trailing blank in each keyword makes it match as a whole word, and the check of the
    // character before it rejects a hit inside a longer word. The leftmost hit of any keyword
    // wins, so a keyword that occurs later, inside the statement itself, does not cut it.
    static const char *keywords[] = {"DECLARE ", "OPEN ",    "FETCH ",    "CLOSE ", "UNDECLARE ",
                                     "EXPLAIN ", "PICTURE ", "DIAGNOSE ", nullptr};
    std::string up = upper_ascii(rest);
    size_t best = std::string::npos;
    for (const char **k = keywords; *k; ++k) {
        size_t p = 0;
        while ((p = up.find(*k, p)) != std::string::npos) {
            if (p == 0 || up[p - 1] == ' ')
                break;
            ++p;
        }
        if (p < best)
            best = p;
    }
    if (best != std::string::npos)
        return trim(rest.substr(best));
    // No cursor or plan keyword was found, so only the level is dropped: "DEBUG 3 select 1" leaves
    // "3 select 1" here, the digits are skipped, and "select 1" is returned. Options in front of
    // such a statement would stay in its text.
    size_t p = 0;
    while (p < rest.size() && std::isdigit(static_cast<unsigned char>(rest[p])))
        ++p;
    return trim(rest.substr(p));
}

// Text of a statement element: primitive, or constructed text + cursor name.
std::string statement_text(const BerNode &e)
{
    if (!e.constructed)
        return e.octets;
    std::string s;
    for (const BerNode &c : e.children)
        s += c.text();
    return s;
}

const BerNode *find_ctx(const BerNode &n, uint32_t tag)
{
    return n.child(kContext, tag);
}

// Reads [n] { SEQ { SEQ { type { a, b } } ... } } into one entry per parameter. A parameter
// without a type element still adds a default entry, so that index k in the result stays the k-th
// marker of the statement. A missing description gives an empty list.
std::vector<ParamType> parse_param_types(const BerNode *desc)
{
    std::vector<ParamType> v;
    if (!desc || desc->children.empty())
        return v;
    const BerNode &seq = desc->children[0];
    for (const BerNode &p : seq.children) {
        ParamType t;
        if (!p.children.empty()) {
            const BerNode &te = p.children[0];
            t.tag = static_cast<int>(te.tag);
            if (te.children.size() > 0)
                t.a = te.children[0].integer();
            if (te.children.size() > 1)
                t.b = te.children[1].integer();
        }
        v.push_back(t);
    }
    return v;
}

// The value elements of parameter row r: [rows] { SEQ { SEQ { value } ... } ... }.
std::vector<const BerNode *> row_values(const BerNode &row)
{
    std::vector<const BerNode *> v;
    // A parameter without a value element becomes a null pointer instead of being left out,
    // because the position in this list is the marker number that bind_param_row() works with.
    for (const BerNode &p : row.children)
        v.push_back(p.children.empty() ? nullptr : &p.children[0]);
    return v;
}

bool is_dml(const std::string &w)
{
    return w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "REPLACE";
}
// A text that begins as a query does, in parentheses or not.
bool is_query(const std::string &sql)
{
    Words in(sql);
    while (in.accept("(")) {}
    return in.accept("SELECT") || in.accept("WITH") || in.accept("VALUES") || in.accept("TABLE");
}
bool is_ddl(const std::string &w)
{
    return w == "CREATE" || w == "DROP" || w == "ALTER" || w == "GRANT" || w == "REVOKE";
}

} // namespace

// Accepts a constructed [0] element whose children are integers followed by the operation. The
// first integer is the handle, a further one the statement number, and the first context-class
// child ends the scan. For [0] { 5, 9, [9] {...} } the result is handle 5, stmt 9 and op 2: op is
// the index of the child, not its tag. Children of other kinds are skipped, and false means that
// no operation was found.
bool request_parse(Request *r)
{
    const BerNode &root = r->root;
    if (!root.is(kContext, 0) || !root.constructed)
        return false;
    int ints = 0;
    for (size_t i = 0; i < root.children.size(); ++i) {
        const BerNode &c = root.children[i];
        if (c.cls == kUniversal && c.tag == 2 && !c.constructed) {
            if (ints == 0)
                r->handle = static_cast<int>(c.integer());
            else {
                r->stmt = static_cast<int>(c.integer());
                r->has_stmt = true;
            }
            ++ints;
            continue;
        }
        if (c.cls == kContext) {
            r->op = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

Session::Session(ServerContext *ctx, int id, std::function<bool(const std::string &)> send)
    : ctx_(ctx), id_(id), send_(std::move(send))
{
    // The wait flags point at this session's cancel flag and the server's stop flag instead of
    // copying them, so a change made while a statement waits can be seen. The Session object must
    // therefore outlive its use of wait_.
    wait_.cancelled = &cancel_flag;
    wait_.stopping = &ctx->stopping;
}

// The order matters. Open history entries are closed before the session leaves the live list, and
// live_db_ is cleared before the connection goes, so that a later interrupt() finds no handle.
// Cursor statements and the bulk layer, which holds the same database handle, are released before
// sqlite3_close_v2(), which would otherwise keep the connection around until its last statement is
// finalized.
Session::~Session()
{
    principal_session_ended(ctx_->admin, id_);
    for (const auto &[tno, code] : open_history_)
        ctx_->live.history_end(tno, code);
    ctx_->live.remove(id_);
    live_db_ = nullptr;
    for (auto &c : cursors_)
        if (c.second->stmt)
            sqlite3_finalize(c.second->stmt);
    cursors_.clear();
    bulk_.reset();
    if (db_)
        sqlite3_close_v2(db_);
}

// Meant to be called while another thread works for the session. sqlite3_interrupt() only stops
// statements that are running at that moment, so the flag is set first: cancelled_error() then
// catches work that has not yet started stepping. Before login completes live_db_ is null and only
// the flag is set.
void Session::interrupt()
{
    cancel_flag = true;
    if (sqlite3 *db = live_db_.load())
        sqlite3_interrupt(db);
}

bool Session::reply(const std::string &octets)
{
    ++replies_;
    // The test option cuts the connection in the middle of a message: the reply with the chosen
    // number goes out by half, 20 octets of 40 for example, and false makes the caller end the
    // session. Replies are counted from one, over the whole session.
    if (ctx_->opt.drop_after_replies > 0 && replies_ == ctx_->opt.drop_after_replies) {
        ctx_->log_hex(id_, "S->C (dropped)", octets.substr(0, octets.size() / 2));
        send_(octets.substr(0, octets.size() / 2));
        return false;
    }
    ctx_->log_hex(id_, "S->C", octets);
    return send_(octets);
}

// Writes [1] { 0, [op] { body } }. The body callback runs while the element is open, and
// on_execute() and on_invoke() run the whole statement inside it. An SQL error therefore travels
// as an exception inside a successful result, while reply_error() is for requests that are refused
// as such.
bool Session::reply_result(uint32_t op, const std::function<void(BerWriter &)> &body)
{
    BerWriter w;
    w.open_ctx(1);
    w.univ_int(0);
    w.open_ctx(op);
    if (body)
        body(w);
    w.close();
    w.close();
    return reply(w.out);
}

bool Session::reply_error(uint32_t op, const std::string &kind_element)
{
    BerWriter w;
    w.open_ctx(2);
    w.univ_int(0);
    w.open_ctx(op);
    w.raw(kind_element);
    w.close();
    w.close();
    return reply(w.out);
}

namespace {

// Kind 22 goes out as an empty constructed element and the other kinds as an empty primitive one.
// Both have no content, but their identifier octets differ.
std::string kind_element(uint32_t kind)
{
    BerWriter w;
    if (kind == 22) {
        w.open_ctx(kind);
        w.close();
    } else {
        w.primitive(kContext, kind, "");
    }
    return w.out;
}

std::string kind15(int diagnostic)
{
    BerWriter w;
    w.open_ctx(15);
    w.ctx_int(0, diagnostic);
    w.close();
    return w.out;
}

std::string kind17(const char *code)
{
    // Context code as a universal-1 element of 4 octets, little-endian.
    uint32_t v = (uint32_t(uint8_t(code[1])) << 24) | (uint32_t(uint8_t(code[0])) << 16) |
                 static_cast<uint32_t>(std::strtoul(code + 2, nullptr, 16));
    std::string le;
    for (int i = 0; i < 4; ++i)
        le.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    BerWriter w;
    w.open_ctx(17);
    w.open_ctx(0);
    w.primitive(kUniversal, 1, le);
    w.close();
    w.close();
    return w.out;
}

} // namespace

// Dispatches on tag and form together, because a tag means different things as a constructed and
// as a primitive element. False tells the caller that the connection is to end, either after a
// terminate or because sending failed. Whatever is neither a login step nor a terminate gets
// diagnostic 1 until logged_in_ is set, so the handlers further down may rely on db_ and bulk_
// being there.
bool Session::handle(Request &r)
{
    const BerNode &op = r.operation();
    uint32_t tag = op.tag;
    if (op.constructed) {
        if (tag == 13 || tag == 0)
            return on_initialize(r, tag);
        if (tag == 16)
            return on_key_response(r);
    } else if (tag == 1) {
        // Terminate: answer, then close. A system lock of the session ends
        // before the client learns that the session has.
        close_resource();
        principal_session_ended(ctx_->admin, id_);
        reply_result(1, nullptr);
        return false;
    }
    if (!logged_in_)
        return reply_error(tag, kind15(1));
    if (op.constructed) {
        switch (tag) {
        case 7:
            if (const BerNode *sch = find_ctx(op, 2))
                schema_ = tctx_.schema = sch->text();
            return reply_result(7, nullptr);
        case 8:
            close_resource();
            return reply_result(8, nullptr);
        case 9: {
            // The outcome is held back so that the live entry and the history are settled after
            // the request even when the reply could not be sent.
            bool keep = on_execute(r);
            ctx_->live.stop(id_);
            history_request_done();
            return keep;
        }
        case 10:
            return on_define(r);
        case 11: {
            bool keep = on_invoke(r);
            ctx_->live.stop(id_);
            history_request_done();
            return keep;
        }
        case 12:
            return on_drop(r);
        default:
            break;
        }
    } else {
        switch (tag) {
        case 2:
            return on_begin();
        case 3:
            return on_commit();
        case 4:
            return on_rollback();
        default:
            break;
        }
    }
    return reply_error(tag, kind_element(0));
}

// ---------------------------------------------------------------- login

bool Session::on_initialize(const Request &r, uint32_t op)
{
    const BerNode &init = r.operation();
    if (logged_in_)
        return reply_error(op, kind15(8));
    const BerNode *name = find_ctx(init, 1);
    const BerNode *pass = find_ctx(init, 2);
    const BerNode *attrs = find_ctx(init, 30);
    int force = 0;
    if (attrs) {
        if (const BerNode *f = find_ctx(*attrs, 2))
            force = static_cast<int>(f->integer());
        if (const BerNode *host = find_ctx(*attrs, 1))
            client_name_ = host->text();
        if (const BerNode *v = find_ctx(*attrs, 8))
            client_nrb_version_ = static_cast<int>(v->integer());
        if (const BerNode *f = find_ctx(*attrs, 11))
            nrb2_force_ = f->integer() != 0;
    }
    std::string user_name = name ? name->text() : std::string();
    std::string password = pass ? pass->text() : std::string();

    const UserEntry *user = nullptr;
    // Names are compared without regard to case. The loop runs on after a hit, so of two option
    // entries with one name the later is used.
    for (const UserEntry &u : ctx_->opt.users)
        if (upper_ascii(u.name) == upper_ascii(user_name))
            user = &u;
    UserEntry made;
    if (principal_created_user(ctx_->admin, ctx_->db_path, user_name, &made)) {
        // A password set by statement; an option's user keeps its other ways in.
        created_user_ = user ? *user : made;
        created_user_.id = made.id;
        user = &created_user_;
    }
    if (!user || (ctx_->opt.refuse_unforced && force == 0))
        return reply_error(op, kind_element(22));
    user_ = user;

    // The marker in place of a password asks for a login by key. The user must have at least one
    // key, and the reply carries 32 random octets with their length before them. Nothing is opened
    // yet: the login goes on when the signed answer arrives in on_key_response().
    if (password == std::string(kKeyMarker, 18)) {
        if (bulk_user_keys(user->name, user->public_keys).empty())
            return reply_error(op, kind_element(22));
        challenge_ = random_octets(32);
        if (challenge_.empty())
            return reply_error(op, kind_element(22));
        BerWriter w;
        w.open_ctx(1);
        w.univ_int(0);
        w.open_ctx(13);
        w.univ_int(static_cast<int64_t>(challenge_.size()));
        w.primitive(kUniversal, 4, challenge_);
        w.close();
        w.close();
        return reply(w.out);
    }
    bool ok;
    if (password == std::string(kBlankMarker, 4))
        ok = user->allow_blank;
    else
        ok = principal_password_ok(ctx_->admin, *user, password);
    if (!ok)
        return reply_error(op, kind17("AM0020"));

    // A redirect is answered only to tag 13, after the password was accepted, and with
    // redirect_unforced only to a client that did not set the force attribute. No database is
    // opened and logged_in_ stays false, so the client has to log in again at the address it is
    // given.
    bool redirect = !ctx_->opt.redirect_host.empty() && op == 13 && (!ctx_->opt.redirect_unforced || force == 0);
    if (redirect) {
        redirected_ = true;
        return reply_result(op, [&](BerWriter &w) { write_attributes(w, true); });
    }
    return login_accepted(op);
}

// Second half of a key login, valid only after on_initialize() has sent a challenge. The challenge
// is moved out of the member before the signature is checked, so it serves for one answer: after a
// failure the client must begin with a new initialize request.
bool Session::on_key_response(const Request &r)
{
    if (logged_in_ || challenge_.empty() || !user_)
        return reply_error(16, kind15(1));
    const BerNode &k = r.operation();
    const BerNode *type = find_ctx(k, 1);
    const BerNode *sig = find_ctx(k, 3);
    std::string challenge = challenge_;
    challenge_.clear();
    if (!sig ||
        !key_verify(bulk_user_keys(user_->name, user_->public_keys), type ? type->text() : "", challenge, sig->text()))
        return reply_error(16, kind_element(22));
    return login_accepted(16);
}

// Common end of the password and the key login. The database is opened first because
// principal_login_refusal() asks it. Only when nothing refuses the user is logged_in_ set and the
// session added to the live list, so a refused login does not show up there.
bool Session::login_accepted(uint32_t op)
{
    std::string error;
    if (!open_database(&error)) {
        std::fprintf(stderr, "qvtestserver: session %d cannot open the database: %s\n", id_, error.c_str());
        return reply_error(op, kind17("AM0024"));
    }
    // A dropped user, a revoked one, anybody but SYS on a locked system: asked
    // once the dictionary knows every user of the options.
    std::string refusal = principal_login_refusal(ctx_->admin, db_, user_ ? user_->name : "");
    if (!refusal.empty()) {
        // A refused login gives back what open_database() set up: the bulk layer first, as it
        // holds the handle, then the pointer that interrupt() uses, then the connection. db_ is
        // nulled so that the destructor does not close it a second time.
        bulk_.reset();
        live_db_ = nullptr;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        // The word "unknown" stands for a missing user and is sent as kind 22. Another refusal is
        // itself a context code, which kind17() packs.
        return reply_error(op, refusal == "unknown" ? kind_element(22) : kind17(refusal.c_str()));
    }
    logged_in_ = true;
    LiveSession live;
    live.id = id_;
    live.user = upper_ascii(user_ ? user_->name : "");
    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &utc);
    live.connect_time = when;
    live.client_name = client_name_;
    live.net_address = peer_address_;
    live.client_port = peer_port_;
    live.tls = tls_;
    ctx_->live.add(live);
    return reply_result(op, [&](BerWriter &w) { write_attributes(w, false); });
}

void Session::write_attributes(BerWriter &w, bool redirect)
{
    const Options &o = ctx_->opt;
    w.open_ctx(30);
    if (o.send_version)
        w.ctx_int(1, user_ && user_->version > 0 ? user_->version : o.version);
    if (redirect) {
        in_addr addr{};
        if (inet_pton(AF_INET, o.redirect_host.c_str(), &addr) != 1) {
            addrinfo hints{}, *res = nullptr;
            hints.ai_family = AF_INET;
            if (getaddrinfo(o.redirect_host.c_str(), nullptr, &hints, &res) == 0 && res) {
                addr = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
                freeaddrinfo(res);
            }
        }
        w.ctx_int(2, static_cast<int64_t>(ntohl(addr.s_addr)));
        w.ctx_int(3, o.redirect_port);
    }
    w.ctx_int(4, o.leave_comments);
    w.ctx_int(5, id_);
    if (o.share_statements >= 0)
        w.ctx_int(6, o.share_statements);
    if (o.stmt_numbers)
        w.ctx_int(7, 1);
    w.ctx_int(8, o.nrb_version);
    w.ctx_int(9, o.unicode);
    w.ctx_int(10, o.max_identifier);
    if (o.unknown_attribute)
        w.ctx_int(11, 0);
    w.ctx_int(12, o.binary);
    w.ctx_int(13, o.csv_conversion);
    w.ctx_int(14, o.max_row_size);
    w.close();
}

// Sets the connection up in a fixed order: the identity in tctx_ first, as the later calls receive
// that context, then the connection, the guard, the dictionary, the live tables and last the bulk
// layer. On failure db_ may be left open, and the destructor closes it.
bool Session::open_database(std::string *error)
{
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
    // SQLITE_OPEN_NOMUTEX leaves it to the caller that only one thread at a time works on the
    // connection; sqlite3_interrupt() is an exception to this.
    int rc = sqlite3_open_v2(ctx_->db_path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *error = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        return false;
    }
    tctx_.user_name = user_ ? user_->name : "";
    tctx_.user_id = user_ ? user_->id : 0;
    tctx_.server_version = user_ && user_->version > 0 ? user_->version : ctx_->opt.version;
    if (!sql_prepare_connection(db_, tctx_.server_version, ctx_->opt.system_table, &wait_, error))
        return false;
    if (!guard_.attach(db_, &tctx_, fixture_, error))
        return false;
    if (!dictionary_open(db_, ctx_->opt, id_, &tctx_, error))
        return false;
    // A fixture writes the rows of sessions that do not exist to the shared tables.
    if (!fixture_ && !live_prepare(db_, ctx_->opt, error))
        return false;
    bulk_register_functions(db_);
    BulkEnv env;
    env.db = db_;
    env.ctx = ctx_;
    env.tctx = &tctx_;
    env.session_id = id_;
    // The lower of the client's and the server's version is used, so neither side is offered a
    // format it did not announce.
    env.nrb_version = std::min(client_nrb_version_, ctx_->opt.nrb_version);
    env.nrb2_force = nrb2_force_;
    env.schema = schema_;
    env.wait = &wait_;
    // The bulk layer translates and prepares through the session, so its statements meet the same
    // denied tables and the same guard as plain SQL. The callbacks hold this session's address;
    // bulk_ is a member and ends with it.
    env.translate = [this](const std::string &text, Translated *t, SqlError *err) { return translate(text, t, err); };
    env.prepare = [this](const std::string &sql, sqlite3_stmt **st, const char **tail, SqlError *refusal) {
        AdminEnv admin = admin_env();
        return guard_.prepare(admin, sql, st, tail, refusal);
    };
    env.writes = [this](const std::string &table) { return guard_.writes(table); };
    bulk_ = std::make_unique<BulkSession>(env);
    // Published last: until the connection is completely set up, interrupt() can only set the flag
    // and does not reach the handle.
    live_db_ = db_;
    return true;
}

// Ends the work in progress but keeps the cursors declared. Statements are reset and marked closed
// before the rollback, so that a later FETCH answers that its cursor is not open instead of
// stepping a statement whose transaction is gone. Outside a transaction there is nothing to roll
// back.
void Session::close_resource()
{
    for (auto &c : cursors_)
        if (c.second->stmt)
            sqlite3_reset(c.second->stmt), c.second->open = false;
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (bulk_)
        bulk_->transaction_end();
}

// ---------------------------------------------------------------- transactions

bool Session::on_begin()
{
    // The test option refuses the first BEGIN of each session that runs with it, and begin_failed_
    // lets the next one through.
    if (ctx_->opt.fail_begin_once && !begin_failed_) {
        begin_failed_ = true;
        return reply_error(2, kind15(4));
    }
    // BEGIN inside an open transaction is an error in SQLite, so a second request is passed over.
    // The transaction is a deferred one and takes no lock yet; begin_writing() gets the write lock
    // when it is needed.
    if (sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    return true; // no reply on success
}

// The outcome travels as an integer in an ordinary result, 0 for success. A simulated failure
// skips the COMMIT, so the transaction is still open afterwards. In autocommit mode there is
// nothing to commit and the answer is 0.
bool Session::on_commit()
{
    int code = 0;
    if (ctx_->opt.fail_commit_once && !commit_failed_) {
        commit_failed_ = true;
        code = ctx_->opt.fail_commit_code;
    } else if (!sqlite3_get_autocommit(db_)) {
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            // Statements still stepping hold the transaction: stop them and retry.
            for (auto &c : cursors_)
                if (c.second->stmt)
                    sqlite3_reset(c.second->stmt), c.second->open = false;
            if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
                code = ('Q' << 24) | ('S' << 16) | 0x0001;
        }
    }
    if (bulk_)
        bulk_->transaction_end();
    return reply_result(3, [&](BerWriter &w) { w.univ_int(code); });
}

bool Session::on_rollback()
{
    if (!sqlite3_get_autocommit(db_)) {
        for (auto &c : cursors_)
            if (c.second->stmt && c.second->open)
                sqlite3_reset(c.second->stmt), c.second->open = false;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (bulk_)
        bulk_->transaction_end();
    return reply_result(4, nullptr);
}

void Session::begin_writing(const std::string &text)
{
    // A transaction that has only read holds a snapshot of the database;
    // once another session commits, its first write fails at once
    // (SQLITE_BUSY_SNAPSHOT), without the busy wait. A statement that may
    // write, in a transaction that has written nothing yet, starts it
    // again with the write lock, waiting for it as the busy timeout says.
    const std::string word = leading_word(text);
    // Statements that start as a query need no write lock, and in autocommit mode there is no old
    // snapshot to get rid of.
    if (fixture_ || sqlite3_get_autocommit(db_) || word == "SELECT" || word == "WITH" || word == "VALUES" ||
        word == "TABLE")
        return;
    // Once something has been written, starting the transaction again would throw those changes
    // away. Temporary tables live in a schema of their own, so both are asked.
    if (sqlite3_txn_state(db_, "main") == SQLITE_TXN_WRITE || sqlite3_txn_state(db_, "temp") == SQLITE_TXN_WRITE)
        return;
    // An open cursor reads from the snapshot: it is kept.
    for (sqlite3_stmt *st = sqlite3_next_stmt(db_, nullptr); st; st = sqlite3_next_stmt(db_, st))
        if (sqlite3_stmt_busy(st))
            return;
    // Neither main nor temp has been written to here, so the rollback loses no rows; it only gives
    // up the snapshot. BEGIN IMMEDIATE then takes the write lock at once. The plain BEGIN after a
    // failure keeps the session inside a transaction, as the client believes it to be.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // Not had in time: the statement meets the lock itself and says so.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------- statements

namespace {

// A statement without the blanks, "--" lines and "/* */" blocks before its
// first word.
std::string without_leading_comments(const std::string &s)
{
    size_t i = 0;
    for (;;) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        if (s.compare(i, 2, "--") == 0) {
            size_t end = s.find('\n', i);
            i = end == std::string::npos ? s.size() : end + 1;
        } else if (s.compare(i, 2, "/*") == 0) {
            size_t end = s.find("*/", i + 2);
            i = end == std::string::npos ? s.size() : end + 2;
        } else {
            return s.substr(i);
        }
    }
}

// A statement that answers with rows: a query, or the plan of one, and the
// SQLite forms that answer rows besides their count (RETURNING, a PRAGMA
// that reads).
bool answers_rows(const std::string &piece)
{
    Words in(piece);
    while (in.accept("(")) {}
    for (const char *word : {"SELECT", "WITH", "VALUES", "TABLE", "EXPLAIN", "PICTURE", "DIAGNOSE"})
        if (in.accept(word))
            return true;
    bool pragma = in.accept("PRAGMA");
    for (size_t k = in.i; k < in.w.size(); ++k) {
        if (in.quoted[k])
            continue;
        if (in.w[k] == "RETURNING")
            return true;
        if (pragma && in.w[k] == "=")
            return false;
    }
    return pragma;
}

// Parameter row r of a request, cut to the markers of one statement of its
// text: those from first on, count of them.
BerNode piece_row(const BerNode &rows, size_t r, size_t first, size_t count)
{
    // Rebuilds the outer element with a single row in it, the same shape the client sends, so
    // run_piece() cannot tell it from an ordinary request. A row with fewer values than the
    // markers ask for yields a shorter row and no read beyond its end.
    BerNode out;
    out.cls = rows.cls;
    out.constructed = rows.constructed;
    out.tag = rows.tag;
    const BerNode &row = rows.children[r];
    BerNode cut;
    cut.cls = row.cls;
    cut.constructed = row.constructed;
    cut.tag = row.tag;
    for (size_t k = first; k < first + count && k < row.children.size(); ++k)
        cut.children.push_back(row.children[k]);
    out.children.push_back(std::move(cut));
    return out;
}

} // namespace

// Refuses a text of several statements when one of them answers rows, before any of them has run.
// A single statement is no batch and gives false, whatever it is. On true, err holds a syntax
// error placed at the first word of the offending statement.
bool Session::query_in_batch(const std::string &text, SqlError *err)
{
    std::vector<std::string> pieces = sql_split(text);
    if (pieces.size() < 2)
        return false;
    size_t at = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // The pieces are the text's own, in order.
        at = text.find(pieces[i], at);
        if (answers_rows(pieces[i])) {
            const std::string start = without_leading_comments(pieces[i]);
            *err = rest_error(text, at + pieces[i].size() - start.size());
            return true;
        }
        // Searching on from behind the piece lets two identical statements be found each at its
        // own place.
        at += pieces[i].size();
    }
    return false;
}

// Opens the database as the first configured user in fixture mode, without running a statement.
// The list of users must not be empty.
bool Session::prepare_shared(std::string *error)
{
    user_ = &ctx_->opt.users[0]; // SYS
    fixture_ = true;
    return open_database(error);
}

// Runs a file's statements through run_statement() like a client's, but throws the written replies
// away. Success is read from last_error_, which write_exception() fills and which has to be
// cleared before each statement, because a success does not touch it.
bool Session::run_fixture(const std::string &path, std::string *error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read fixture file '" + path + "'";
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    user_ = &ctx_->opt.users[0]; // SYS
    fixture_ = true;
    if (!open_database(error))
        return false;
    // Storage of hidden system tables is filled all the same; a statement
    // about a table that is left out altogether is passed over.
    tctx_.sees_hidden = true;
    // Holds back the dictionary's work while many statements run; translate() and run_piece()
    // settle it earlier where a statement needs it. Every return after this line must switch
    // deferring off again.
    dictionary_defer(true);
    int n = 0;
    for (const std::string &whole : sql_split(text)) {
        ++n;
        // The comments before a statement describe the file, not the
        // statement: a stored create text starts at its first word, as one
        // that a client sends through the driver (which removes comments).
        std::string piece = without_leading_comments(whole);
        BerWriter w;
        last_error_ = SqlError();
        run_statement(w, piece, {}, nullptr);
        if (last_error_.code == 0)
            continue;
        // last_refs_ still holds the tables of the statement that failed. If one of them is
        // hidden, the failure is expected and the file goes on; any other error ends it with the
        // number and text of the statement.
        bool hidden = false;
        for (const TableRef &r : last_refs_)
            hidden = hidden || r.hidden;
        if (hidden)
            continue;
        *error =
            "fixture '" + path + "', statement " + std::to_string(n) + ": " + last_error_.text + "\n" + trim(piece);
        dictionary_defer(false);
        return false;
    }
    dictionary_defer(false);
    return dictionary_settle(db_, ctx_->opt, error);
}

// Writes [2] { SEQ { [0] { SEQ { [1] code, [2] text } } } }. Code 0 is no error: run_piece() sends
// a row count that way. A real code is kept for run_fixture() and goes to the history entry of the
// current transaction number, where the first error stays and later ones do not replace it.
void Session::write_exception(BerWriter &w, int32_t code, const std::string &text)
{
    if (code != 0) {
        last_error_.code = code;
        last_error_.text = text;
        auto open = open_history_.find(tno_);
        if (open != open_history_.end() && open->second == 0)
            open->second = code;
    }
    w.open_ctx(2);
    w.open_seq();
    w.open_ctx(0);
    w.open_seq();
    w.ctx_int(1, code);
    w.ctx_octets(2, text);
    w.close();
    w.close();
    w.close();
    w.close();
}

// True only when the session has been cancelled, and then the error is filled in. It is asked
// before work starts, since an interrupt that came between two statements stopped nothing in
// SQLite. The code has its top bit set and is therefore negative as a 32-bit integer.
bool Session::cancelled_error(SqlError *e)
{
    if (!cancel_flag)
        return false;
    e->code = static_cast<int32_t>(0x88000000u);
    e->text = "AH2003";
    return true;
}

void Session::write_description(BerWriter &w, const std::vector<ColumnDesc> &cols)
{
    w.open_seq();
    for (const ColumnDesc &c : cols) {
        w.open_seq();
        w.ctx_octets(1, c.name);
        qvtype_describe(w, c.type, ctx_->opt.unknown_type_tag);
        w.close();
    }
    w.close();
}

void Session::capture_params(const BerNode *rows)
{
    if (!rows || ctx_->opt.capture_dir.empty())
        return;
    // The counter belongs to the server and not to the session, so the numbers run through all
    // sessions in order of arrival: the third capture, made by session 12, is
    // params-000003-s12.ber.
    int n = ++ctx_->capture_counter;
    char name[64];
    std::snprintf(name, sizeof name, "/params-%06d-s%d.ber", n, id_);
    std::ofstream out(ctx_->opt.capture_dir + name, std::ios::binary);
    std::string octets = ber_encode(*rows);
    out.write(octets.data(), static_cast<std::streamsize>(octets.size()));
}

namespace {

// "set current_session parameter queue_num to N" and "drop current_session
// parameter queue_num [to N]", which the console sends for every user: the
// session's queue setting, kept per session. Other texts answer false.
bool session_queue_statement(const std::string &text, int64_t *queue_num)
{
    // At most nine digits are accepted, so the number fits 32 bits. SET needs its TO part and is
    // not recognised without it; DROP may carry one, but its number is ignored and the setting
    // becomes -1.
    static const std::regex re(
        R"(^\s*(SET|DROP)\s+CURRENT_SESSION\s+PARAMETER\s+QUEUE_NUM(?:\s+TO\s+([0-9]{1,9}))?\s*;?\s*$)",
        std::regex::icase);
    std::smatch m;
    if (!std::regex_match(text, m, re))
        return false;
    bool set = upper_ascii(m[1].str()) == "SET";
    if (set && !m[2].matched)
        return false;
    *queue_num = set ? std::stoll(m[2].str()) : -1;
    return true;
}

} // namespace

bool Session::on_execute(const Request &r)
{
    const BerNode &op = r.operation();
    const BerNode *stmt_wrap = find_ctx(op, 1);
    if (!stmt_wrap || stmt_wrap->children.empty())
        return reply_error(9, kind_element(0));
    std::string text = statement_text(stmt_wrap->children[0]);
    ctx_->log_statement(id_, text);
    // The queue setting is answered with an empty result and does not reach run_statement(), so it
    // gets neither a transaction number nor a history entry.
    if (session_queue_statement(text, &queue_num_))
        return reply_result(9, [](BerWriter &) {});
    std::vector<ParamType> types = parse_param_types(find_ctx(op, 2));
    const BerNode *rows = find_ctx(op, 5);
    capture_params(rows);
    return reply_result(9, [&](BerWriter &w) { run_statement(w, text, types, rows); });
}

// Decides by the first words who handles a statement, and the order of the tests is part of the
// logic: cursor verbs, plans, SET and aborts leave before begin_writing(), so none of them
// restarts the transaction. Errors are written into w, as nothing is returned.
void Session::run_statement(BerWriter &w, const std::string &raw_text, const std::vector<ParamType> &types,
                            const BerNode *rows)
{
    raw_text_ = raw_text;
    // An empty source makes located() and rest_error() fall back on raw_text_. A source left over
    // from the previous statement would shift the offsets of this one.
    tctx_.source.clear();
    SqlError err;
    if (cancelled_error(&err))
        return write_error(w, err);
    std::string text = strip_debug(raw_text);
    std::string up = upper_ascii(text);
    // Every execution has a transaction number; the requests that work a
    // cursor keep the number of its declaration.
    {
        std::string name;
        if (starts_with_word(text, "OPEN"))
            name = after_word(text, 4);
        else if (starts_with_word(text, "FETCH"))
            name = after_word(text, 5);
        else if (starts_with_word(text, "CLOSE"))
            name = after_word(text, 5);
        // Cursor names are looked up exactly as written. A FETCH of a name that was not declared
        // finds nothing and so gets a number and a history entry of its own, in which its error is
        // recorded. UNDECLARE gets neither.
        auto it = name.empty() ? cursors_.end() : cursors_.find(name);
        if (it != cursors_.end())
            live_start(it->second->tno, nullptr);
        else if (up.rfind("UNDECLARE CURSOR ", 0) != 0) {
            live_start(ctx_->live.next_tno(), &raw_text);
            history_begin(tno_, text);
        }
    }
    if (starts_with_word(text, "DECLARE")) {
        // For "DECLARE C1 CURSOR FOR SELECT 1" the search finds position 10. The name is what lies
        // between 8 and 10, "C1", and the query starts at 10 + 12 = 22, behind the words that were
        // searched for.
        size_t p = up.find(" CURSOR FOR ");
        if (p == std::string::npos) {
            err.code = sqlstate_code("42000");
            err.text = "CI2012," + server_text_quote(text.substr(0, 20)) + ",," + std::to_string(text.size());
            return write_error(w, err);
        }
        std::string name = trim(text.substr(8, p - 8));
        return declare_cursor(w, name, text.substr(p + 12), types, false);
    }
    if (starts_with_word(text, "EXPLAIN") || starts_with_word(text, "PICTURE") || starts_with_word(text, "DIAGNOSE")) {
        size_t sp = text.find(' ');
        // Plans share one cursor name, so each new explanation replaces the one before it. The
        // client reads it with OPEN and FETCH like a query.
        return declare_cursor(w, "\"EXPLAIN\"", text.substr(sp + 1), types, true);
    }
    if (starts_with_word(text, "OPEN"))
        return open_cursor(w, after_word(text, 4), rows, types);
    if (starts_with_word(text, "FETCH"))
        return fetch_rows(w, after_word(text, 5), 1);
    if (starts_with_word(text, "CLOSE")) {
        close_cursor(after_word(text, 5));
        return;
    }
    if (up.rfind("UNDECLARE CURSOR ", 0) == 0) {
        undeclare_cursor(after_word(text, 17));
        return;
    }
    if (starts_with_word(text, "SET"))
        return; // session settings have no SQLite meaning
    {
        int level = 0;
        std::vector<int> targets;
        // A true result only says that the text is an abort; whether it may run is in err. The
        // answer counts the sessions that abort_session() accepted, and it has the form of a row
        // count, since the client sent an UPDATE.
        if (abort_request(text, &level, &targets, &err)) {
            if (err.code != 0)
                return write_error(w, err);
            int found = 0;
            for (int session : targets)
                if (ctx_->abort_session(session, level))
                    ++found;
            w.open_ctx(2);
            w.open_seq();
            w.open_ctx(0);
            w.open_seq();
            w.ctx_octets(2, std::to_string(found));
            w.close();
            w.close();
            w.close();
            w.close();
            return;
        }
    }
    begin_writing(text);
    // The bulk layer comes before the split and receives the text by pointer, so what follows
    // works on the text as bulk_ leaves it. True means that it has answered.
    if (bulk_->run(w, &text, types, rows, current_command_))
        return;
    std::vector<std::string> pieces = sql_split(text);
    if (pieces.size() > 1) {
        if (query_in_batch(text, &err))
            return write_error(w, err);
        return run_batch(w, pieces, types, rows);
    }
    run_piece(w, text, types, rows);
}

// Runs several statements as one request. With "INSERT INTO A VALUES (?, ?); UPDATE B SET X = ?"
// the counts are 2 and 1 and the starts 0 and 2, so from a row of three values the INSERT gets the
// first two and the UPDATE the third.
void Session::run_batch(BerWriter &w, const std::vector<std::string> &pieces, const std::vector<ParamType> &types,
                        const BerNode *rows)
{
    // The markers are numbered through the whole text: each statement takes
    // its own from where it stands.
    std::vector<size_t> first(pieces.size()), count(pieces.size());
    size_t at = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        first[i] = at;
        count[i] = static_cast<size_t>(std::max(sql_markers(pieces[i]), 0));
        at += count[i];
    }
    // The text runs once per parameter row, its statements in order; the
    // last one answers, with its count over every row, and an error stops
    // the rest.
    const size_t nrows = rows ? rows->children.size() : 0;
    int64_t counted = 0;
    in_batch_ = true;
    // At least one pass is made, so a batch without parameters runs once. The final statement adds
    // its changes to counted in each pass: with 3 and then 4 changed rows the answer is 7. What
    // other passes write goes to scratch and is dropped, except when they fail: then the scratch
    // content is the error the client has to see.
    for (size_t r = 0; r < std::max<size_t>(nrows, 1); ++r) {
        for (size_t i = 0; i < pieces.size(); ++i) {
            const bool final_piece = i + 1 == pieces.size();
            const bool last = final_piece && r + 1 >= nrows;
            BerNode cut;
            if (r < nrows)
                cut = piece_row(*rows, r, first[i], count[i]);
            std::vector<ParamType> piece_types;
            for (size_t k = first[i]; k < first[i] + count[i] && k < types.size(); ++k)
                piece_types.push_back(types[k]);
            BerWriter scratch;
            if (!run_piece(last ? w : scratch, pieces[i], piece_types, r < nrows ? &cut : nullptr,
                           final_piece ? &counted : nullptr)) {
                if (!last)
                    w.raw(scratch.out);
                in_batch_ = false;
                return;
            }
        }
    }
    in_batch_ = false;
}

// Only recognises and checks an abort; run_statement() carries it out. That lets on_define() and
// an EXPLAIN use it without side effects. False means the text is something else. True with
// err.code 0 gives level and targets, and true with another code means a refusal, so callers must
// look at err first.
bool Session::abort_request(const std::string &text, int *level, std::vector<int> *targets, SqlError *err)
{
    // Aborting a query (1) or a whole session (2) through the current-sessions table.
    static const std::regex abort_re(
        R"(^UPDATE\s+(?:"?SYS"?\s*\.\s*)?"?OXA_CURSESSIONS"?\s+SET\s+"?ABORT"?\s*=\s*([0-9]+)\s+WHERE\s+"?SESSION"?\s*(?:=\s*([0-9]+)|IN\s*\(\s*([0-9]+(?:\s*,\s*[0-9]+)*)\s*\))\s*;?\s*$)",
        std::regex::icase);
    // The same through the running transactions, by their numbers.
    static const std::regex abort_tno_re(
        R"(^UPDATE\s+(?:"?SYS"?\s*\.\s*)?"?OXA_CURTRANS"?\s+SET\s+"?ABORT"?\s*=\s*([0-9]+)\s+WHERE\s+"?TNO"?\s*(?:=\s*([0-9]+)|IN\s*\(\s*([0-9]+(?:\s*,\s*[0-9]+)*)\s*\))\s*;?\s*$)",
        std::regex::icase);
    // Any other setting of ABORT in these tables: its rows would change and
    // no session would be aborted.
    static const std::regex other_abort_re(
        R"re(^UPDATE\s+(?:"?SYS"?\s*\.\s*)?"?(OXA_CURSESSIONS|OXA_CURTRANS)"?\s+SET\s+(?:.*[\s,])?"?ABORT"?\s*=[\s\S]*$)re",
        std::regex::icase);
    std::smatch m;
    *err = SqlError();
    targets->clear();
    // Group 2 holds a single number and group 3 the list inside IN. "4, 7" is cut at the comma
    // into "4" and " 7", and atoll skips the blank.
    auto numbers = [](const std::smatch &m) {
        std::vector<int64_t> v;
        std::string list = m[2].matched ? m[2].str() : m[3].str();
        for (size_t p = 0; p < list.size();) {
            size_t q = list.find(',', p);
            v.push_back(std::atoll(list.substr(p, q - p).c_str()));
            p = q == std::string::npos ? list.size() : q + 1;
        }
        return v;
    };
    if (std::regex_match(text, m, abort_re)) {
        *level = std::atoi(m[1].str().c_str());
        for (int64_t session : numbers(m))
            targets->push_back(static_cast<int>(session));
    } else if (std::regex_match(text, m, abort_tno_re)) {
        *level = std::atoi(m[1].str().c_str());
        for (int64_t tno : numbers(m))
            if (int session = ctx_->live.session_of(tno))
                targets->push_back(session);
    } else if (std::regex_match(text, m, other_abort_re)) {
        const bool by_session = upper_ascii(m[1].str()) == "OXA_CURSESSIONS";
        err->code = sqlstate_code("42000");
        err->text =
            "SQ0004,,,,,,," + server_text_quote(std::string("an abort names its ") +
                                                (by_session ? "sessions: where SESSION = n or SESSION IN (n, ...)"
                                                            : "transactions: where TNO = n or TNO IN (n, ...)"));
        return true;
    } else {
        return false;
    }
    // A session named twice is aborted, and counted, once.
    for (size_t i = targets->size(); i-- > 0;)
        if (std::find(targets->begin(), targets->begin() + static_cast<std::ptrdiff_t>(i), (*targets)[i]) !=
            targets->begin() + static_cast<std::ptrdiff_t>(i))
            targets->erase(targets->begin() + static_cast<std::ptrdiff_t>(i));
    if (*level != 1 && *level != 2) {
        err->code = sqlstate_code("22003");
        err->text = "SQ0004,,,,,,," + server_text_quote("ABORT is 1 (the running statement) or 2 (the session), "
                                                        "not " +
                                                        std::to_string(*level));
        return true;
    }
    // An abort reads the sessions table, so --deny-read refuses it too.
    for (const auto &[user, table] : ctx_->opt.deny_read)
        if (user == upper_ascii(tctx_.user_name) && table == "SYS.OXA_CURSESSIONS") {
            err->code = sqlstate_code("42000");
            err->text = "SQ0004,,,,,,," + server_text_quote("user " + user + " has no privilege to read " + table);
            return true;
        }
    // A user's own sessions (the console aborts a query from its other
    // connection) need no right; another user's need the right to abort
    // sessions. A session that is not there is aborted by nobody.
    const std::string me = upper_ascii(tctx_.user_name);
    for (int session : *targets) {
        std::string owner = ctx_->live.user_of(session);
        if (owner.empty() || owner == me)
            continue;
        AdminEnv env = admin_env();
        if (!may_administer(env, "Abort Session", "abort session " + std::to_string(session) + " of user " + owner,
                            err))
            return true;
    }
    return true;
}

// Built anew for each use, because db_ and fixture_ change over the life of a session. It holds
// pointers into the session and is meant for the call at hand, not for keeping.
AdminEnv Session::admin_env()
{
    AdminEnv env;
    env.db = db_;
    env.opt = &ctx_->opt;
    env.ctx = &tctx_;
    env.rebuild = [this](std::string *e) { return dictionary_refresh(db_, ctx_->opt, e); };
    env.state = &ctx_->admin;
    env.session_id = id_;
    env.fixture = fixture_;
    return env;
}

// Runs one statement: the administration layer is asked first, and only what it does not handle is
// translated for SQLite. False means that an error has been written to w, which is what stops a
// batch. counted, when given, carries the sum of earlier parameter rows in and the new sum out.
bool Session::run_piece(BerWriter &w, const std::string &piece, const std::vector<ParamType> &types,
                        const BerNode *rows, int64_t *counted)
{
    // The administration statements SQLite has no meaning for.
    AdminEnv env = admin_env();
    tctx_.source = piece;
    if (fixture_) {
        // Statements that read or change the dictionary's rows need it built.
        Words in(piece);
        // With deferring on, these common statements skip the costly settling. Creating an IMAGE
        // is not among them. in.i is set back to 0 because the first half may already have
        // consumed CREATE before it failed. A plain statement that names a system table is caught
        // later, in translate().
        bool plain =
            (in.accept("CREATE") &&
             (in.accept("TABLE") || in.accept("VIEW") || in.accept("SCHEMA") || in.accept("USER")) &&
             !in.accept("IMAGE")) ||
            (in.i = 0, in.accept("INSERT") || in.accept("UPDATE") || in.accept("DELETE") || in.accept("SELECT"));
        std::string e;
        if (!plain && !dictionary_settle(db_, ctx_->opt, &e)) {
            write_error(w, SqlError{sqlstate_code("HY000"), "SQ0001,,,,,,," + server_text_quote(e)});
            return false;
        }
    }
    AdminResult a = admin_statement(env, piece);
    if (a.handled) {
        if (a.error.code != 0) {
            write_error(w, located(a.error, "", -1));
            return false;
        }
        // A negative count means that the statement has no row count to report, and then nothing
        // is written.
        if (a.count >= 0) {
            int64_t n = a.count + (counted ? *counted : 0);
            if (counted)
                *counted = n;
            write_exception(w, 0, std::to_string(n));
        }
        return true;
    }
    Translated t;
    SqlError err;
    if (!translate(piece, &t, &err)) {
        write_error(w, err);
        return false;
    }
    return run_translated(w, t, types, rows, counted);
}

// Opens the history entry with error code 0, meaning none so far. For "DECLARE C CURSOR FOR select
// 1 FOR READ ONLY" the stored command is "select 1": the text up to CURSOR FOR and the read-only
// ending are cut off.
void Session::history_begin(int64_t tno, const std::string &text)
{
    // A cursor's history shows the query it reads.
    std::string command = text;
    if (starts_with_word(text, "DECLARE")) {
        std::string up = upper_ascii(text);
        size_t p = up.find(" CURSOR FOR ");
        if (p != std::string::npos) {
            command = trim(text.substr(p + 12));
            const std::string ro = " FOR READ ONLY";
            if (command.size() > ro.size() && upper_ascii(command.substr(command.size() - ro.size())) == ro)
                command = trim(command.substr(0, command.size() - ro.size()));
        }
    }
    open_history_[tno] = 0;
    ctx_->live.history_begin(id_, upper_ascii(tctx_.user_name), tno, command);
}

// May be called more than once for a number: the entry is erased with the first call and later
// ones find nothing. Closing a cursor and then undeclaring it relies on this.
void Session::history_end(int64_t tno)
{
    auto it = open_history_.find(tno);
    if (it == open_history_.end())
        return;
    ctx_->live.history_end(tno, it->second);
    open_history_.erase(it);
}

// Called after each executed or invoked request. The entry stays open while a cursor still carries
// the number and has met no error, because its fetches belong to the same statement;
// close_cursor(), undeclare_cursor() or the destructor then ends it. After an error it ends at
// once.
void Session::history_request_done()
{
    auto it = open_history_.find(tno_);
    if (it == open_history_.end())
        return;
    bool cursor = false;
    for (const auto &c : cursors_)
        cursor = cursor || c.second->tno == tno_;
    if (!cursor || it->second != 0)
        history_end(tno_);
}

void Session::live_start(int64_t tno, const std::string *command)
{
    tno_ = tno;
    tctx_.tno = tno;
    ctx_->live.start(id_, tno, command);
}

// Turns client text into SQLite text in two steps, first the names through the dictionary, then
// the dialect. Between them, with the referenced tables known, come the checks that depend on
// them. The references stay in last_refs_ for run_fixture() and run_translated(), so a further
// translation in between would overwrite them.
bool Session::translate(const std::string &text, Translated *t, SqlError *err)
{
    std::vector<TableRef> &refs = last_refs_;
    refs.clear();
    *err = SqlError();
    std::string resolved = dictionary_text(text, &tctx_, &refs, err);
    if (err->code != 0) {
        *err = located(*err, "", -1);
        return false;
    }
    for (const TableRef &r : refs)
        if (fixture_ && r.schema == "SYS" && dictionary_is_system(r.physical)) {
            std::string e;
            if (!dictionary_settle(db_, ctx_->opt, &e)) {
                *err = SqlError{sqlstate_code("HY000"), "SQ0001,,,,,,," + server_text_quote(e)};
                return false;
            }
        }
    for (const TableRef &r : refs)
        for (const auto &[user, table] : ctx_->opt.deny_read)
            if (user == upper_ascii(tctx_.user_name) && table == upper_ascii(r.schema + "." + r.name)) {
                // --deny-read: this user may not read the table.
                err->code = sqlstate_code("42000");
                err->text = "SQ0004,,,,,,," + server_text_quote("user " + user + " has no privilege to read " + table);
                return false;
            }
    for (const TableRef &r : refs)
        if (!fixture_ && r.schema == "SYS" && is_live_table(r.physical)) {
            // The session tables show the sessions as they are now.
            LiveSession me;
            me.id = id_;
            me.user = upper_ascii(tctx_.user_name);
            std::string e;
            if (!live_refresh(db_, ctx_->opt, ctx_->live, me, &e)) {
                err->code = sqlstate_code("HY000");
                err->text = "SQ0001,,,,,,," + server_text_quote(e);
                return false;
            }
            // One refresh is enough, however many session tables the statement names.
            break;
        }
    if (sql_translate(resolved, tctx_, t, err))
        return true;
    if (err->text.rfind("CI2012,", 0) == 0) {
        // The last field of a syntax error is an offset into the resolved text. It is handed to
        // located(), which finds the same token in the text the client sent, where the names may
        // be shorter or longer.
        size_t comma = err->text.rfind(',');
        *err = located(*err, resolved, std::atoi(err->text.c_str() + comma + 1));
    }
    return false;
}

// On SQLITE_AUTH the guard has put its own refusal into err, and that text is kept. For other
// failures the error is made from SQLite's message. The caller owns the statement, which is null
// for a text of only blanks and comments.
int Session::prepare_guarded(const std::string &sql, sqlite3_stmt **st, const char **tail, SqlError *err)
{
    AdminEnv env = admin_env();
    int rc = guard_.prepare(env, sql, st, tail, err);
    if (rc != SQLITE_OK && rc != SQLITE_AUTH)
        *err = prepare_error(rc, sql);
    return rc;
}

SqlError Session::prepare_error(int rc, const std::string &sql)
{
    // Must be read directly after the failed prepare, since it describes the latest error of the
    // connection. It is -1 when SQLite cannot point to a token, and located() then falls back on
    // the end of the statement or on a search for the name.
    int offset = sqlite3_error_offset(db_);
    return located(sql_error(db_, rc, sql, schema_), sql, offset);
}

// Makes the syntax error for text that goes on after a complete statement. offset counts in the
// translated sql; the quoted part is taken from the client's text at the matching token, cut to 30
// characters. If the token is not found there, the translated rest is shown.
SqlError Session::rest_error(const std::string &sql, size_t offset)
{
    // The rest as the client wrote it.
    const std::string &piece = tctx_.source.empty() ? raw_text_ : tctx_.source;
    size_t pos = source_position(piece, sql, offset);
    std::string rest = trim(pos < piece.size() ? piece.substr(pos) : sql.substr(offset));
    SqlError e;
    e.code = sqlstate_code("42000");
    e.text = "CI2012," + server_text_quote(rest.substr(0, 30)) + ",," + std::to_string(offset);
    return located(e, sql, static_cast<int>(offset));
}

// Rewrites the offset in an error text so that it counts in what the client sent. Three kinds of
// error are handled: syntax errors, missing tables and missing columns; others come back
// unchanged. A negative offset or an empty sql means that the place in the translation is not
// known.
SqlError Session::located(SqlError e, const std::string &sql, int offset)
{
    // The statement's own text and where it starts in the text as received.
    const std::string &piece = tctx_.source.empty() ? raw_text_ : tctx_.source;
    // In a batch the statement lies somewhere inside the received text, and base shifts its
    // offsets to count from the start of the whole. When it is not found there, offsets count from
    // the statement itself.
    size_t base = raw_text_.find(piece);
    const std::string &whole = base == std::string::npos ? piece : raw_text_;
    if (base == std::string::npos)
        base = 0;
    auto at = [&](size_t pos) { return std::to_string(console_offset(whole, base + pos)); };
    // Field 0 starts the text and field n follows the n-th comma. In 'SQ0002,,,,,,,"a b"' field 7
    // is a b, without its quotes. A field that does not exist gives an empty string.
    auto field = [&](int n) {
        // The n-th comma-separated field of the server text, unquoted.
        size_t p = 0;
        for (int i = 0; i < n && p != std::string::npos; ++i)
            p = e.text.find(',', p + (i ? 1 : 0));
        if (p == std::string::npos)
            return std::string();
        size_t b = n ? p + 1 : 0;
        if (b < e.text.size() && e.text[b] == '"') {
            size_t q = e.text.find('"', b + 1);
            return e.text.substr(b + 1, q == std::string::npos ? std::string::npos : q - b - 1);
        }
        return e.text.substr(b, e.text.find(',', b) - b);
    };
    if (e.text.rfind("CI2012,", 0) == 0) {
        size_t pos =
            offset >= 0 && !sql.empty() ? source_position(piece, sql, static_cast<size_t>(offset)) : piece.size();
        // Only the number after the last comma is replaced. Without a known place, the end of the
        // statement is reported.
        e.text = e.text.substr(0, e.text.rfind(',') + 1) + at(pos);
    } else if (e.text.rfind("CI3013,", 0) == 0) {
        std::string schema = field(1), table = field(2);
        size_t pos = offset >= 0 && !sql.empty() ? source_position(piece, sql, static_cast<size_t>(offset))
                                                 : name_position(piece, table);
        if (pos == std::string::npos)
            pos = 0;
        e.text = "CI3013," + server_text_quote(schema) + "," + server_text_quote(table) + ",,,,," +
                 server_text_quote("CI3013: Table " + schema + "." + table + " does not exist, offset " + at(pos));
    } else if (e.text.find("no such column: ") != std::string::npos) {
        std::string message = field(7);
        // The column is the last word of the message, and its qualifier is dropped before the
        // search: from "no such column: T.X" only X is looked for, since the qualifier may be
        // written differently in the client's text.
        std::string column = message.substr(message.rfind(' ') + 1);
        size_t pos = offset >= 0 && !sql.empty() ? source_position(piece, sql, static_cast<size_t>(offset))
                                                 : name_position(piece, column.substr(column.rfind('.') + 1));
        if (pos == std::string::npos)
            pos = 0;
        e.text = e.text.substr(0, e.text.find(",,,,,,,") + 7) + server_text_quote(message + ", offset " + at(pos));
    }
    return e;
}

// Compiles and runs one translated statement. A query answers with its description and rows;
// anything else runs once per parameter row and is followed by the bookkeeping of catalog,
// dictionary and privileges. False means that the statement failed and w already says so.
bool Session::run_translated(BerWriter &w, const Translated &t, const std::vector<ParamType> &types,
                             const BerNode *rows, int64_t *counted)
{
    SqlError err;
    // SQLite checks every view while it renames a table, and an
    // invalidated view (its table dropped) fails that check; the server
    // renames regardless.
    struct LegacyRename {
        sqlite3 *db = nullptr;
        ~LegacyRename()
        {
            if (db)
                sqlite3_exec(db, "PRAGMA legacy_alter_table=OFF", nullptr, nullptr, nullptr);
        }
    } legacy_rename;
    if (t.first_word == "ALTER" && upper_words(t.sql).find(" RENAME ") != std::string::npos) {
        legacy_rename.db = db_;
        sqlite3_exec(db_, "PRAGMA legacy_alter_table=ON", nullptr, nullptr, nullptr);
    }
    sqlite3_stmt *st = nullptr;
    const char *tail = nullptr;
    int rc = prepare_guarded(t.sql, &st, &tail, &err);
    if (rc != SQLITE_OK) {
        write_error(w, err);
        return false;
    }
    if (!st)
        return true; // nothing but blanks and comments
    // SQLite compiles only the first statement and points tail at what follows. A rest that is
    // more than blanks is refused before anything has run.
    if (tail && !trim(tail).empty()) {
        sqlite3_finalize(st);
        write_error(w, rest_error(t.sql, static_cast<size_t>(tail - t.sql.c_str())));
        return false;
    }
    if (sqlite3_column_count(st) > 0 && (in_batch_ || !is_query(t.sql))) {
        // Rows outside a cursor come only from a query of its own: a batch
        // answers with a count, and so does a statement that is no query
        // (INSERT ... RETURNING, a PRAGMA that reads). Its rows would be
        // dropped unseen, so it does not run.
        sqlite3_finalize(st);
        write_error(w, admin_error("42000", "SQ0004",
                                   "a statement that is not a query on its own answers no rows: " +
                                       trim(tctx_.source.empty() ? raw_text_ : tctx_.source).substr(0, 60)));
        return false;
    }
    if (sqlite3_column_count(st) > 0) {
        // A query outside a cursor: description, every row and end of data.
        std::vector<ColumnDesc> cols;
        wait_.peeking = true;
        describe_columns(db_, st, &cols);
        // Comes after describe_columns() so that a type named by a cast replaces the one derived
        // from the values. The rows below are encoded with the same cols, which keeps the
        // description and the values in agreement.
        apply_cast_types(t.sql, &cols);
        wait_.peeking = false;
        // A query outside a cursor takes its values from the first parameter row; further rows are
        // not used.
        if (rows && !rows->children.empty() && !bind_param_row(st, row_values(rows->children[0]), types, &err)) {
            sqlite3_finalize(st);
            write_error(w, err);
            return false;
        }
        w.open_ctx(1);
        write_description(w, cols);
        w.close();
        w.open_ctx(2);
        w.open_seq();
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            w.open_ctx(1);
            w.open_seq();
            for (size_t i = 0; i < cols.size(); ++i) {
                w.open_seq();
                value_encode(w, cols[i].type, st, static_cast<int>(i));
                w.close();
            }
            w.close();
            w.close();
        }
        w.open_ctx(0);
        w.open_seq();
        // Code 100 marks the normal end of the data. An error during stepping takes its place
        // after the rows already written, so the client sees it as the end of the result.
        if (rc == SQLITE_DONE) {
            w.ctx_int(1, 100);
        } else {
            err = sql_error(db_, rc, t.sql, schema_);
            w.ctx_int(1, err.code);
            w.ctx_octets(2, err.text);
        }
        w.close();
        w.close();
        w.close();
        w.close();
        sqlite3_finalize(st);
        return rc == SQLITE_DONE;
    }
    // Rows of table and column privileges that a statement writes itself
    // are carried over into the grants the dictionary shows them from.
    TablePrivilegeRowsKept privileges(db_, guard_.writes("OXA_PRIVS"));
    int64_t count = 0;
    bool failed = false;
    size_t nrows = rows ? rows->children.size() : 0;
    // Runs at least once, for a statement without parameters. The reset and the clearing of
    // bindings stop a value of the previous row from showing through when a row is short. The
    // first row that fails ends the loop, and the rows before it are not undone here.
    for (size_t r = 0; r < std::max<size_t>(nrows, 1); ++r) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (r < nrows && !bind_param_row(st, row_values(rows->children[r]), types, &err)) {
            failed = true;
            break;
        }
        rc = sqlite3_step(st);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            err = sql_error(db_, rc, t.sql, schema_);
            failed = true;
            break;
        }
        count += sqlite3_changes64(db_);
    }
    if (counted) {
        count += *counted;
        *counted = count;
    }
    sqlite3_finalize(st);
    if (failed) {
        write_error(w, err);
        return false;
    }
    {
        std::string e;
        if (!privileges.keep(ctx_->opt, &e)) {
            write_error(w, SqlError{sqlstate_code("HY000"), "SQ0001,,,,,,," + server_text_quote(e)});
            return false;
        }
    }
    if (t.create_table || t.add_column) {
        std::string e;
        // SQLite has already run the statement when its declared types are recorded. If recording
        // fails, the client gets an error although the table or column exists in the database.
        if (!catalog_record(db_, t, &e)) {
            err.code = sqlstate_code("HY000");
            err.text = "SQ0001,,,,,,," + server_text_quote(e);
            {
                write_error(w, err);
                return false;
            }
        }
    } else if (is_ddl(t.first_word)) {
        catalog_prune(db_);
    }
    if (is_ddl(t.first_word)) {
        std::string e;
        // The statement itself has succeeded (and may be committed): a
        // dictionary that could not follow is rebuilt whole by the next DDL.
        if (!dictionary_after_ddl(db_, ctx_->opt, t, tctx_, &e))
            std::fprintf(stderr, "qvtestserver: session %d: dictionary not rebuilt: %s\n", id_, e.c_str());
        if (t.first_word == "CREATE" && !last_refs_.empty()) {
            // The first reference of a CREATE is the new object itself: for "CREATE VIEW sales.v
            // AS SELECT a FROM sales.t" the list is SALES.V, SALES.T. Asking sqlite_schema tells a
            // view from a table or an index of that name.
            Stmt v(db_, "SELECT 1 FROM main.sqlite_schema WHERE type = 'view' AND name = ?");
            v.bind(1, last_refs_[0].physical);
            AdminEnv env = admin_env();
            if (v.row())
                admin_view_created(env, last_refs_);
        }
        // The list of temporary tables is taken again after each DDL statement, since a CREATE,
        // DROP or ALTER may have changed it.
        std::vector<TempTable> temp;
        if (!dictionary_session_tables(
                db_, ctx_->opt, tctx_, [this] { return ctx_->live.next_temp_id(); }, &temp, &e))
            std::fprintf(stderr, "qvtestserver: session %d: temporary tables not shown: %s\n", id_, e.c_str());
        ctx_->live.set_temp_tables(id_, temp);
    }
    // Only these statements report a count. After others sqlite3_changes64() still holds the
    // number of an earlier change and would mislead.
    if (is_dml(t.first_word)) {
        // A row count travels as an exception without a code.
        w.open_ctx(2);
        w.open_seq();
        w.open_ctx(0);
        w.open_seq();
        w.ctx_octets(2, std::to_string(count));
        w.close();
        w.close();
        w.close();
        w.close();
    }
    return true;
}

// Compiles a query under a name and answers with its columns; rows come only with open_cursor()
// and fetch_rows(). The new cursor replaces one of the same name as the last step, so a
// declaration that fails leaves the old cursor usable. An explanation is turned into a query over
// its text lines and then takes the same path.
void Session::declare_cursor(BerWriter &w, const std::string &name, const std::string &query,
                             const std::vector<ParamType> &types, bool explain)
{
    // Error offsets count from the query, where the statement the user wrote starts.
    raw_text_ = query;
    SqlError err;
    // An export cursor has an exporter and no SQLite statement. The other cursor functions must
    // therefore test exporter or stmt before they step or bind.
    if (!explain && bulk_->is_export(query)) {
        auto c = std::make_unique<Cursor>();
        c->name = name;
        c->param_types = types;
        c->exporter = bulk_->declare_export(query, &c->columns, &err);
        if (!c->exporter)
            return write_error(w, err);
        w.open_ctx(1);
        write_description(w, c->columns);
        w.close();
        auto old = cursors_.find(name);
        // Replacing the map entry does not finalize the old statement by itself, so it is done
        // here by hand, as in the destructor.
        if (old != cursors_.end() && old->second->stmt)
            sqlite3_finalize(old->second->stmt);
        cursors_[name] = std::move(c);
        return;
    }
    Translated t;
    std::vector<std::string> lines; // an explanation as rows of text
    bool described = false;
    if (explain) {
        // An administration statement checked and not run; an object's
        // description, or the views that depend on it.
        AdminEnv env = admin_env();
        tctx_.source = query;
        int level = 0;
        std::vector<int> targets;
        // The abort is only checked and not carried out, so level and targets are not used
        // further.
        if (abort_request(query, &level, &targets, &err)) {
            if (err.code != 0)
                return write_error(w, err);
            lines.push_back("statement accepted");
            described = true;
        }
        if (!described && !admin_probe(env, query, &lines, &err, &described))
            return write_error(w, located(err, "", -1));
        if (!described && !admin_explain(env, query, &lines, &err, &described))
            return write_error(w, located(err, "", -1));
    }
    if (!described && !translate(query, &t, &err))
        return write_error(w, err);
    std::string sql = t.sql;
    if (explain && !described) {
        // A plan: SQLite's, one line per step.
        sqlite3_stmt *plan = nullptr;
        const std::string head = "EXPLAIN QUERY PLAN ", explained = head + t.sql;
        const char *tail = nullptr;
        int rc = prepare_guarded(explained, &plan, &tail, &err);
        if (rc != SQLITE_OK)
            return write_error(w, rc == SQLITE_AUTH ? err : prepare_error(rc, t.sql));
        if (tail && !trim(tail).empty()) {
            sqlite3_finalize(plan);
            // tail points into the text with the plan's head in front, and rest_error() counts in
            // t.sql, so the length of the head is taken off again.
            return write_error(w, rest_error(t.sql, static_cast<size_t>(tail - explained.c_str()) - head.size()));
        }
        while (plan && sqlite3_step(plan) == SQLITE_ROW) {
            const char *d = reinterpret_cast<const char *>(sqlite3_column_text(plan, 3));
            lines.push_back(d ? d : "");
        }
        sqlite3_finalize(plan);
        if (lines.empty())
            lines.push_back("(no plan)");
    }
    if (explain) {
        // Builds one VALUES row per line and doubles the single quotes, so that a line cannot end
        // its literal: the lines "a" and "it's" become ('a'),('it''s'). SQLite names the column of
        // a VALUES list column1, which is renamed to PLAN. The list is not empty, because the
        // steps above leave at least one line for a plan.
        std::string values;
        for (const std::string &line : lines) {
            std::string q = "'";
            for (char c : line) {
                if (c == '\'')
                    q += '\'';
                q += c;
            }
            values += (values.empty() ? "(" : ",(") + q + "')";
        }
        sql = "SELECT COLUMN1 AS \"PLAN\" FROM (VALUES " + values + ")";
    }
    sqlite3_stmt *st = nullptr;
    const char *tail = nullptr;
    int rc = prepare_guarded(sql, &st, &tail, &err);
    if (rc != SQLITE_OK)
        return write_error(w, err);
    if (st && tail && !trim(tail).empty()) {
        // A cursor reads one query: a text that goes on after it is refused
        // whole, so that no statement of it is dropped unseen.
        sqlite3_finalize(st);
        return write_error(w, rest_error(sql, static_cast<size_t>(tail - sql.c_str())));
    }
    // A statement without result columns could be declared but would have no rows to fetch, so it
    // is refused here. sqlite3_finalize() accepts the null pointer of an empty text.
    if (!st || sqlite3_column_count(st) == 0) {
        sqlite3_finalize(st);
        err.code = sqlstate_code("42000");
        err.text = "SQ0002,,,,,,," + server_text_quote("a cursor needs a query");
        return write_error(w, err);
    }
    auto c = std::make_unique<Cursor>();
    c->name = name;
    c->tno = tno_;
    c->stmt = st;
    c->param_types = types;
    c->markers = t.markers;
    wait_.peeking = true;
    describe_columns(db_, st, &c->columns);
    if (!explain)
        apply_cast_types(t.sql, &c->columns);
    wait_.peeking = false;
    // An interrupt may have arrived while the columns were being described. The description cannot
    // be relied on then, so the cursor is not stored.
    if (cancelled_error(&err)) {
        sqlite3_finalize(st);
        return write_error(w, err);
    }
    w.open_ctx(1);
    write_description(w, c->columns);
    w.close();
    auto old = cursors_.find(name);
    if (old != cursors_.end() && old->second->stmt)
        sqlite3_finalize(old->second->stmt);
    cursors_[name] = std::move(c);
}

namespace {
SqlError cursor_error(const char *state, const std::string &what, const std::string &name)
{
    SqlError e;
    e.code = sqlstate_code(state);
    e.text = "SQ0003,,,,,,," + server_text_quote(what + " " + name);
    return e;
}
} // namespace

// Rewinds and binds a declared cursor; success writes nothing, so the client gets an empty result.
// Opening an open cursor starts it again from the first row. Only the first parameter row is
// bound, as a cursor has one set of values.
void Session::open_cursor(BerWriter &w, const std::string &name, const BerNode *rows,
                          const std::vector<ParamType> &open_types)
{
    auto it = cursors_.find(name);
    if (it == cursors_.end())
        return write_error(w, cursor_error("34000", "Cursor not declared:", name));
    Cursor &c = *it->second;
    if (c.exporter) {
        c.exporter->open();
        c.open = true;
        c.done = false;
        return;
    }
    sqlite3_reset(c.stmt);
    sqlite3_clear_bindings(c.stmt);
    // The OPEN's own description wins; the declaration's may have been a trial without types.
    const std::vector<ParamType> &types = open_types.empty() ? c.param_types : open_types;
    SqlError err;
    if (rows && !rows->children.empty() && !bind_param_row(c.stmt, row_values(rows->children[0]), types, &err))
        return write_error(w, err);
    c.open = true;
    c.done = false;
}

// Writes up to count rows and, when the data ends within them, an end marker. With 5 rows and a
// count of 3 the first call gives 3 rows and no marker, the second gives 2 rows and code 100. A
// further call on the finished cursor gives the marker alone and does not step again, which would
// restart the query in SQLite.
void Session::fetch_rows(BerWriter &w, const std::string &name, int64_t count)
{
    auto it = cursors_.find(name);
    if (it == cursors_.end())
        return write_error(w, cursor_error("34000", "Cursor not declared:", name));
    Cursor &c = *it->second;
    if (!c.open)
        return write_error(w, cursor_error("24000", "Cursor not open:", name));
    SqlError err;
    if (cancelled_error(&err))
        return write_error(w, err);
    if (c.exporter)
        return c.exporter->fetch(w, count);
    // A count of zero or less is read as one row; otherwise the reply would have neither a row nor
    // an end.
    if (count < 1)
        count = 1;
    w.open_ctx(2);
    w.open_seq();
    bool failed = false;
    for (int64_t n = 0; n < count && !c.done; ++n) {
        int rc = sqlite3_step(c.stmt);
        if (rc == SQLITE_ROW) {
            w.open_ctx(1);
            w.open_seq();
            for (size_t i = 0; i < c.columns.size(); ++i) {
                w.open_seq();
                value_encode(w, c.columns[i].type, c.stmt, static_cast<int>(i));
                w.close();
            }
            w.close();
            w.close();
        } else if (rc == SQLITE_DONE) {
            c.done = true;
        } else {
            err = sql_error(db_, rc, sqlite3_sql(c.stmt), schema_);
            failed = true;
            c.done = true;
            sqlite3_reset(c.stmt);
            break;
        }
    }
    if (c.done) {
        w.open_ctx(0);
        w.open_seq();
        // Rows fetched before the error stay in the reply, and the error takes the place of the
        // end marker. It is recorded under the cursor's own number, and only if no earlier error
        // stands there.
        if (failed) {
            w.ctx_int(1, err.code);
            w.ctx_octets(2, err.text);
            auto open = open_history_.find(c.tno);
            if (open != open_history_.end() && open->second == 0)
                open->second = err.code;
        } else {
            w.ctx_int(1, 100);
        }
        w.close();
        w.close();
    }
    w.close();
    w.close();
}

// The cursor stays declared and can be opened again. An unknown name is passed over without an
// error. An export cursor has a null statement here, which sqlite3_reset() accepts.
void Session::close_cursor(const std::string &name)
{
    auto it = cursors_.find(name);
    if (it == cursors_.end())
        return;
    history_end(it->second->tno);
    sqlite3_reset(it->second->stmt);
    it->second->open = false;
    it->second->done = false;
}

void Session::undeclare_cursor(const std::string &name)
{
    auto it = cursors_.find(name);
    if (it == cursors_.end())
        return;
    history_end(it->second->tno);
    sqlite3_finalize(it->second->stmt);
    cursors_.erase(it);
}

// ---------------------------------------------------------------- defined commands

bool Session::on_define(const Request &r)
{
    const BerNode &op = r.operation();
    const BerNode *h = find_ctx(op, 0);
    const BerNode *wrap = find_ctx(op, 2);
    if (!h || !wrap || wrap->children.empty())
        return reply_error(10, kind_element(0));
    int64_t handle = h->integer();
    if (ctx_->opt.strict_handles && commands_.count(handle))
        return reply_error(10, kind_element(11));
    std::string raw = statement_text(wrap->children[0]);
    ctx_->log_statement(id_, raw);
    std::string text = strip_debug(raw);
    // The checks below call translate() and rest_error(), which compute offsets from these two, so
    // they are set here as run_statement() does for a direct execution.
    raw_text_ = raw;
    tctx_.source.clear();
    Command cmd;
    cmd.text = text;
    cmd.param_types = parse_param_types(find_ctx(op, 3));
    // Reports a failure inside a successful reply, as [1] { SEQ { code, text } }. The handle is
    // emptied first, so that after a failed redefinition an invoke does not run the earlier text.
    auto exception = [&](const SqlError &e) {
        commands_.erase(handle);
        return reply_result(10, [&](BerWriter &w) {
            w.open_ctx(1);
            w.open_seq();
            w.ctx_int(1, e.code);
            w.ctx_octets(2, e.text);
            w.close();
            w.close();
        });
    };
    int abort_level = 0;
    std::vector<int> abort_targets;
    SqlError abort_error;
    if (starts_with_word(text, "FETCH")) {
        cmd.kind = kCmdFetch;
        cmd.cursor = after_word(text, 5);
        // A FETCH is answered with the cursor's columns, so the cursor must be declared by now.
        // OPEN and CLOSE are only stored, and a missing cursor shows when they run.
        auto it = cursors_.find(cmd.cursor);
        if (it == cursors_.end())
            return exception(cursor_error("34000", "Cursor not declared:", cmd.cursor));
        commands_[handle] = cmd;
        return reply_result(10, [&](BerWriter &w) {
            w.open_ctx(0);
            write_description(w, it->second->columns);
            w.close();
        });
    }
    if (starts_with_word(text, "OPEN")) {
        cmd.kind = kCmdOpen;
        cmd.cursor = after_word(text, 4);
    } else if (starts_with_word(text, "CLOSE")) {
        cmd.kind = kCmdClose;
        cmd.cursor = after_word(text, 5);
    } else if (bulk_->recognises(text)) {
        // Run by the bulk layer at execution; nothing for SQLite to compile.
    } else if (abort_request(text, &abort_level, &abort_targets, &abort_error)) {
        // An abort runs at execution; one that may not run says so now.
        if (abort_error.code != 0)
            return exception(abort_error);
    } else if (!admin_recognises(text) && !starts_with_word(text, "EXPLAIN") && !starts_with_word(text, "PICTURE") &&
               !starts_with_word(text, "DIAGNOSE")) {
        // Compile now so that errors show at prepare time.
        SqlError err;
        if (query_in_batch(text, &err))
            return exception(err);
        Translated t;
        if (!translate(text, &t, &err))
            return exception(err);
        sqlite3_stmt *st = nullptr;
        SqlError failure;
        int rc = prepare_guarded(t.sql, &st, nullptr, &failure);
        sqlite3_finalize(st);
        // DDL that does not compile yet is accepted and reports its error when it runs. A refusal
        // by the guard is returned now, for DDL as well.
        if (rc != SQLITE_OK && (rc == SQLITE_AUTH || !is_ddl(t.first_word)))
            return exception(failure);
    }
    commands_[handle] = cmd;
    return reply_result(10, nullptr);
}

// Runs a defined command with the values of this request. The result element is opened first and
// the work happens inside it, so SQL errors are part of the result; only a missing or unknown
// handle is a refused request.
bool Session::on_invoke(const Request &r)
{
    const BerNode &op = r.operation();
    const BerNode *h = find_ctx(op, 0);
    if (!h)
        return reply_error(11, kind_element(0));
    auto it = commands_.find(h->integer());
    if (it == commands_.end())
        return reply_error(11, kind_element(2));
    // A copy, so that the command in use does not depend on the entry in commands_ while it runs.
    Command cmd = it->second;
    const BerNode *values = find_ctx(op, 2);
    // The number of rows to fetch sits in [1] { [0] n } and is 1 when left out. It has a meaning
    // only for a FETCH.
    int64_t count = 1;
    if (const BerNode *rc = find_ctx(op, 1))
        if (const BerNode *n = find_ctx(*rc, 0))
            count = n->integer();
    if (cmd.kind == kCmdStatement || cmd.kind == kCmdOpen)
        capture_params(values);
    // Working a cursor continues the statement that declared it, so its number is made current
    // again. Plain statements get theirs in run_statement().
    if (cmd.kind != kCmdStatement) {
        auto c = cursors_.find(cmd.cursor);
        if (c != cursors_.end())
            live_start(c->second->tno, nullptr);
    }
    return reply_result(11, [&](BerWriter &w) {
        switch (cmd.kind) {
        case kCmdFetch:
            fetch_rows(w, cmd.cursor, count);
            break;
        case kCmdOpen:
            open_cursor(w, cmd.cursor, values, cmd.param_types);
            break;
        case kCmdClose:
            close_cursor(cmd.cursor);
            break;
        case kCmdStatement:
            // The handle is handed on to the bulk layer for the time of this call. Afterwards it
            // is set back to -1, so that a direct execution is not taken for this command.
            current_command_ = h->integer();
            run_statement(w, cmd.text, cmd.param_types, values);
            current_command_ = -1;
            break;
        }
    });
}

bool Session::on_drop(const Request &r)
{
    const BerNode &op = r.operation();
    int64_t handle = -1;
    // The handle comes either as the content of a primitive [0] or as an integer inside a
    // constructed one. When neither is there it stays -1 and is then looked up like any other
    // handle.
    if (const BerNode *wrap = find_ctx(op, 0)) {
        if (!wrap->constructed)
            handle = wrap->integer();
        else if (!wrap->children.empty())
            handle = wrap->children[0].integer();
    }
    auto it = commands_.find(handle);
    if (it == commands_.end())
        return reply_error(12, kind_element(2));
    commands_.erase(it);
    // The bulk layer is told about the handle too, because run_statement() passes it the handle of
    // the command it runs. Cursors are not touched: a declared cursor outlives the command that
    // declared it.
    bulk_->drop_command(handle);
    return reply_result(12, nullptr);
}

} // namespace qvts
