/*
 * Ends transactions on the wire and settles what becomes of the statements' cursors around that.
 * lclTransact and cache_cursors_at_commit both come down to end_transaction, which closes server
 * cursors first, then writes Commit or Rollback and reads the reply. In cursor preservation mode
 * the rows of open cursors are fetched before that, and the cached states given to those
 * statements make end_transaction leave their rows alone. write_commit_ahead sends the Commit
 * early and sets a session flag, from which end_transaction knows that only the reply is left to
 * read.
 */
#include "libs/nrvodbc/transact.h"

#include <algorithm>
#include <cstdlib>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/ber.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/reply.h"
#include "libs/nrvodbc/request.h"
#include "libs/nrvodbc/stmt.h"

namespace {

bool cursor_class(uint32_t c) { return c == STMT_CLASS_CURSOR || c == STMT_CLASS_EXPLAIN; }

bool cached(const StmtRecord *stmt)
{
    return stmt->state == STMT_CACHED_OPEN || stmt->state == STMT_CACHED_POSITIONED;
}

// Lets the environment-wide walks pass over a connection without a link or a transaction, where
// lclTransact on that one connection would post 08003 for the missing link.
bool healthy_with_transaction(const DbcRecord *dbc)
{
    const WireSession &s = dbc->session;
    return s.socket >= 0 && s.input_count >= 0 && s.transaction_open;
}

// An error outweighs a warning, a warning outweighs success: one
// connection's failure is not hidden by another's success.
int16_t worse(int16_t a, int16_t b)
{
    // Weights are needed because the codes do not sort by severity: SQL_ERROR is -1, below
    // SQL_SUCCESS. On equal weight the earlier code stays.
    auto weight = [](int16_t rc) { return rc == SQL_SUCCESS ? 0 : rc == SQL_SUCCESS_WITH_INFO ? 1 : 2; };
    return weight(b) > weight(a) ? b : a;
}

// Statements of the connection, most recently allocated first, taken under
// the registry mutex so that a walk never meets a half-linked record.
template <typename Visit>
void each_statement(DbcRecord *dbc, Visit visit)
{
    StmtRecord *stmt;
    {
        std::lock_guard<DrvMutex> lock(registry_mutex());
        stmt = dbc->statements;
    }
    // The visitor runs without the registry mutex, so it may send requests. It must not free the
    // record, because the link to the next one is read from it afterwards.
    while (stmt) {
        visit(stmt);
        std::lock_guard<DrvMutex> lock(registry_mutex());
        stmt = stmt->next;
    }
}

// Requests whose replies must not replace the rows a statement keeps.
void keep_rows_while(StmtRecord *stmt, int (*send)(StmtRecord *))
{
    // The result of send is dropped, so a failed close request does not stop the ones after it.
    stmt->keep_rows = 1;
    send(stmt);
    stmt->keep_rows = 0;
}

// What close_server_cursor would send for the statement.
bool close_sends(const StmtRecord *stmt)
{
    // Must give the same answer as the conditions in close_server_cursor, since write_commit_ahead
    // relies on it. A cursor statement that is neither open nor cached still counts when prepared
    // is not 2, because its drop and UNDECLARE would be sent.
    if (stmt->saved_text || !cursor_class(stmt->stmt_class))
        return false;
    const bool was_cached = cached(stmt);
    const bool open = stmt->state == STMT_CURSOR_OPEN || stmt->state == STMT_CURSOR_POSITIONED;
    return open || (was_cached && !stmt->closed_at_server) ||
           (stmt->prepared != 2 && (!was_cached || !stmt->closed_at_server));
}

// Only writes the request; the reply is left to end_transaction. A completion other than
// SQL_COMMIT goes out as a rollback.
void put_end_request(DbcRecord *dbc, WireSession *s, int16_t completion)
{
    put_request_header(dbc, s, 0);
    ber_put_tag(s, ber_ctx(completion == SQL_COMMIT ? OP_COMMIT : OP_ROLLBACK));
    ber_put_zero_length(s);
    end_request(s);
}

// Works in two stages: closes the cursor if the server may still have it open, then, unless
// prepared is 2, drops the command and undeclares the cursor. A cached statement goes through this
// once, as closed_at_server then holds both stages back.
void close_server_cursor(StmtRecord *stmt)
{
    if (stmt->saved_text || !cursor_class(stmt->stmt_class))
        return;
    const bool was_cached = cached(stmt);
    const bool open = stmt->state == STMT_CURSOR_OPEN || stmt->state == STMT_CURSOR_POSITIONED;
    if (open || (was_cached && !stmt->closed_at_server)) {
        if (stmt->prepared == 2)
            keep_rows_while(stmt, [](StmtRecord *s) { return send_invoke(s, s->command_handle_base + 3, 1, false); });
        else
            keep_rows_while(stmt, [](StmtRecord *s) {
                return send_execute(s, 0, "CLOSE ", 6, s->working_cursor_name, false, false);
            });
    }
    if (stmt->prepared != 2 && (!was_cached || !stmt->closed_at_server)) {
        keep_rows_while(stmt, [](StmtRecord *s) { return send_drop(s, s->command_handle_base); });
        keep_rows_while(stmt, [](StmtRecord *s) {
            return send_execute(s, 0, "UNDECLARE CURSOR ", 17, s->working_cursor_name, false, false);
        });
        // A cached statement keeps its class, columns and descriptor items, because its buffered
        // rows are still to be fetched. For others the cleared class makes the next call return at
        // once.
        if (!was_cached) {
            stmt->stmt_class = STMT_CLASS_NONE;
            stmt->executed = 0;
            clear_result_columns(stmt);
            free_desc_items(stmt->ard);
        }
    }
    stmt->closed_at_server = 1;
}

// Fetches the rest of an open cursor into its row buffer, growing it within
// the cache size. 100 when every row is in the buffer.
int cache_rows(StmtRecord *stmt, bool *too_big)
{
    const DbcRecord *dbc = stmt->dbc;
    int result = stmt->batch_status == SQL_NO_DATA ? SQL_NO_DATA : 0;
    while (stmt->rows_in_buffer < dbc->max_prefetch_rows && result == 0) {
        // The buffer is full, so its row count is doubled within both limits. With 100 rows of 200
        // bytes, a limit of 1000 rows and a cache of 30000 bytes, 200 rows would take 40000 bytes,
        // so n becomes 150. When those are full too, n comes out as 150 again, nothing is gained
        // and the result is too big.
        if (stmt->rows_in_buffer >= stmt->rows_per_batch) {
            // Computed in 64 bits, since doubling the rows and multiplying by the row size can
            // pass the range of 32.
            int64_t n = std::min<int64_t>(2 * static_cast<int64_t>(stmt->rows_per_batch), dbc->max_prefetch_rows);
            int64_t size = static_cast<int64_t>(stmt->row_size) * n;
            if (size > dbc->max_cursor_cache_size) {
                size = dbc->max_cursor_cache_size;
                n = stmt->row_size > 0 ? size / stmt->row_size : 0;
                if (stmt->rows_per_batch >= n) {
                    *too_big = true;
                    break;
                }
            }
            if (size > stmt->row_buffer_size) {
                char *grown = static_cast<char *>(ResizeRowBuffer(
                    stmt->rowBuffer, static_cast<size_t>(stmt->row_buffer_size), static_cast<size_t>(size), true));
                if (!grown) {
                    *too_big = true;
                    break;
                }
                // The statement takes the new buffer and size only after the resize has succeeded.
                stmt->rowBuffer = grown;
                stmt->row_buffer_size = static_cast<int32_t>(size);
            }
            stmt->rows_per_batch = static_cast<int32_t>(n);
        }
        // Set by hand rather than through keep_rows_while, because the result of the fetch is
        // needed here. The request asks only for the free rows: with 100 of 200 filled, for 100
        // more.
        stmt->keep_rows = 1;
        result = send_invoke(stmt, stmt->command_handle_base, stmt->rows_per_batch - stmt->rows_in_buffer, false);
        stmt->keep_rows = 0;
        if (result == 0 && (stmt->rows_received == 0 || stmt->batch_status == SQL_NO_DATA))
            result = SQL_NO_DATA;
        debug_log("Statement %p caching results: %d rows cached, buffer size %d rows.\n", static_cast<void *>(stmt),
                  stmt->rows_in_buffer, stmt->rows_per_batch);
    }
    return result;
}

// Expects a statement in one of the two open states; the cached state it gets mirrors the one it
// had. closed_at_server is left as it is, so end_transaction can still close the cursor on the
// server.
void cache_open_cursor(StmtRecord *stmt)
{
    debug_log("Open cursor on statement %p. Attempting to cache all results before closing cursor...\n",
              static_cast<void *>(stmt));
    bool too_big = false;
    int result = cache_rows(stmt, &too_big);
    if (result == SQL_NO_DATA) {
        stmt->state = stmt->state == STMT_CURSOR_OPEN ? STMT_CACHED_OPEN : STMT_CACHED_POSITIONED;
        stmt->batch_status = SQL_NO_DATA;
        debug_log("Statement %p result set cached successfully.\n", static_cast<void *>(stmt));
        return;
    }
    // Without a cached state the rows gathered so far are discarded by end_transaction;
    // cache_failure keeps the reason.
    stmt->state = STMT_NO_CURSOR;
    if (too_big) {
        stmt->cache_failure = 1;
        debug_log("Statement %p: couldn't cache results because there are too many.\n", static_cast<void *>(stmt));
    } else {
        stmt->cache_failure = 2;
        debug_log("Statement %p: couldn't cache results because invoke of fetch failed.\n",
                  static_cast<void *>(stmt));
    }
}

} // namespace

int16_t end_transaction(DbcRecord *dbc, int16_t completion)
{
    WireSession *s = &dbc->session;
    // Cursors are closed before the transaction ends, and even when no transaction is open.
    each_statement(dbc, [](StmtRecord *stmt) {
        close_server_cursor(stmt);
        if (!cached(stmt)) {
            // Nothing is left open on the server; a prepared cursor opened
            // again by SQLExecute must be closed again.
            stmt->closed_at_server = 0;
            stmt->state = STMT_NO_CURSOR;
            stmt->current_row = 0;
            stmt->rows_in_buffer = 0;
            stmt->long_values.clear();
            stmt->rows_fetched = 0;
            stmt->failed = 0;
            stmt->batch_status = 0;
        }
    });
    // A Commit written ahead is on its way whatever the flag says now: its
    // reply is read so that the next reader starts with its own.
    const bool written = s->end_written_ahead != 0;
    s->end_written_ahead = 0;
    if (!s->transaction_open && !written)
        return SQL_SUCCESS;
    if (!written)
        put_end_request(dbc, s, completion);
    int16_t rc = read_reply(dbc, nullptr);
    // Only a plain success clears the flag. After any other code the transaction still counts as
    // open, and a later call sends its end again.
    s->transaction_open = rc != SQL_SUCCESS;
    return rc;
}

int16_t lclTransact(EnvRecord *env, DbcRecord *dbc, int16_t completion)
{
    if (dbc) {
        if (!check_dbc_handle(dbc, 1)) {
            debug_log("lclTransact: DBC INVALID\n");
            return SQL_INVALID_HANDLE;
        }
    } else if (!env || !check_env_handle(env, 1)) {
        return SQL_INVALID_HANDLE;
    }
    // Checked after the handles, because the diagnostic is posted on one of them: the connection
    // if given, otherwise the environment.
    if (completion != SQL_COMMIT && completion != SQL_ROLLBACK)
        return post_sqlstate(dbc ? nullptr : env, dbc, nullptr, "HY012", 0);
    if (dbc) {
        if (dbc->session.socket < 0)
            return post_sqlstate(nullptr, dbc, nullptr, "08003", 0);
        return end_transaction(dbc, completion);
    }
    int16_t result = SQL_SUCCESS;
    // A failure does not stop the walk; the remaining connections still get their transaction
    // ended, each under its own mutex.
    for (DbcRecord *c = env->connections; c; c = c->next) {
        std::lock_guard<DrvMutex> lock(c->mutex);
        if (healthy_with_transaction(c))
            result = worse(result, end_transaction(c, completion));
    }
    return result;
}

int16_t cache_cursors_at_commit(EnvRecord *env, DbcRecord *dbc, int16_t completion)
{
    if (dbc ? !check_dbc_handle(dbc, 0) : (!env || !check_env_handle(env, 0)))
        return SQL_INVALID_HANDLE;
    if (!dbc) {
        int16_t result = SQL_SUCCESS;
        for (DbcRecord *c = env->connections; c; c = c->next) {
            std::lock_guard<DrvMutex> lock(c->mutex);
            // Calls itself with a single connection, so each one follows its own cursor_behaviour.
            if (healthy_with_transaction(c))
                result = worse(result, cache_cursors_at_commit(nullptr, c, completion));
        }
        return result;
    }
    if (dbc->cursor_behaviour == 1)
        return lclTransact(env, dbc, completion);
    debug_log("Connection handle %p: transaction closing and we're in cursor preservation mode.\n",
              static_cast<void *>(dbc));
    // Has to come before end_transaction, which closes the cursors these fetches read from. A
    // failed caching shows only in the statement, not in the return code.
    each_statement(dbc, [](StmtRecord *stmt) {
        if (stmt->state == STMT_CURSOR_OPEN || stmt->state == STMT_CURSOR_POSITIONED)
            cache_open_cursor(stmt);
    });
    return end_transaction(dbc, completion);
}

bool write_commit_ahead(DbcRecord *dbc, const StmtRecord *closing)
{
    WireSession *s = &dbc->session;
    // One Commit at a time may be under way, as the flag stands for a single unread reply.
    if (!s->send_ahead || !s->transaction_open || s->socket < 0 || s->end_written_ahead)
        return false;
    bool only_the_commit = true;
    each_statement(dbc, [&](StmtRecord *stmt) {
        if (stmt != closing && close_sends(stmt))
            only_the_commit = false;
    });
    if (!only_the_commit)
        return false;
    put_end_request(dbc, s, SQL_COMMIT);
    // transaction_open stays set until end_transaction has read the reply.
    s->end_written_ahead = 1;
    return true;
}
