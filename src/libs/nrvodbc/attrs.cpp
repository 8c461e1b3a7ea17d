/*
 * Sets and reads the attributes of environments, connections and statements. Each setter switches
 * on the attribute, checks the value and then stores it in the record or one of its descriptors,
 * or posts an SQLSTATE on that same record; the getters read the same fields back or give a fixed
 * answer. Integer values arrive inside the pointer argument, as ODBC passes them. Statement
 * attributes set on a connection are kept there as defaults and pushed to its existing statements
 * through the statement setter. No lock is taken here, so the walks over a connection's statements
 * and descriptors rely on the caller to keep those lists still.
 */
#include "libs/nrvodbc/attrs.h"

#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/copyout.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/execdiag.h"
#include "libs/nrvodbc/execute.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/transact.h"

namespace {

// Above this the prefetch figures are not taken.
constexpr uint32_t kPrefetchLimit = 67108864;
// Upper bound for SQL_ATTR_ROW_ARRAY_SIZE. Unlike the prefetch limit, which makes the setter
// ignore a value, this one cuts it down: a request for 20000 rows is stored as 10000.
constexpr uint64_t kMaxRowArraySize = 10000;

// Hands back the result of post_sqlstate, so that a setter or getter can post an error and leave
// in one statement. post_stmt does the same for a statement.
int16_t post_dbc(DbcRecord *dbc, const char *state) { return post_sqlstate(nullptr, dbc, nullptr, state, 0); }
int16_t post_stmt(StmtRecord *stmt, const char *state) { return post_sqlstate(nullptr, nullptr, stmt, state, 0); }

// A warning only: the value was changed (or left as it was).
int16_t warn_changed(DbcRecord *dbc, StmtRecord *stmt)
{
    // Callers pass either the connection or the statement and null for the other, which decides
    // where the warning lands. The result of the post is dropped because the call itself has
    // succeeded.
    post_sqlstate(nullptr, dbc, stmt, "01S02", 0);
    return SQL_SUCCESS_WITH_INFO;
}

// Checks a text argument; the length it resolves goes to *out. SQL_ERROR
// after posting on the connection.
int16_t text_arg_length(DbcRecord *dbc, int32_t length, const void *text, int32_t *out, int wide)
{
    // Has to come before the length is looked at, since SQL_NTS leads to reading the text through
    // this pointer.
    if (!text)
        return post_dbc(dbc, "HY009");
    // SQL_NTS is itself negative (-3), so it has to be picked out before the check that rejects
    // negative lengths.
    if (length == SQL_NTS) {
        *out = wide ? wide_length(static_cast<const SQLWCHAR *>(text))
                    : static_cast<int32_t>(strlen(static_cast<const char *>(text)));
        return SQL_SUCCESS;
    }
    if (length < 0)
        return post_dbc(dbc, "HY090");
    *out = length;
    return SQL_SUCCESS;
}

// A transaction can be open in the connection's own session or in the session a statement points
// to, so both are looked at. A statement may have no session at all, hence the null test.
bool any_transaction_open(DbcRecord *dbc)
{
    if (dbc->session.transaction_open)
        return true;
    for (StmtRecord *s = dbc->statements; s; s = s->next)
        if (s->session && s->session->transaction_open)
            return true;
    return false;
}

// Only the change from 0 to 1 on a live connection commits. Setting the value it already has, or
// switching autocommit off, just stores it. The test reads the old setting, so the store has to
// stay below it.
int16_t set_autocommit(DbcRecord *dbc, int32_t v)
{
    if (v != 0 && v != 1)
        return post_dbc(dbc, "HY024");
    int16_t rc = SQL_SUCCESS;
    // The open transaction is committed also when the statements that
    // opened it are gone: it lives in the connection's session.
    if (dbc->autocommit == 0 && v == 1 && dbc_is_connected(dbc)) {
        // Only SQL_ERROR is carried over to the caller; any other result of the commit leaves the
        // call at SQL_SUCCESS.
        if (cache_cursors_at_commit(nullptr, dbc, SQL_COMMIT) == SQL_ERROR)
            rc = SQL_ERROR;
    }
    // Switched on even when the commit failed: the application asked for it.
    dbc->autocommit = v;
    return rc;
}

// The slot indexes the connection's defaults and attribute is the ODBC number of the same setting,
// so the two must be kept in step by the caller. The result is SQL_SUCCESS even if a statement
// refuses the value; such a refusal shows only in that statement's diagnostics.
int16_t set_stmt_default(DbcRecord *dbc, int slot, int32_t attribute, int32_t v)
{
    dbc->stmt_attr_defaults[slot] = v;
    // set_stmt_attr expects integers in pointer form, so the value is widened through intptr_t
    // first. That keeps the sign: -1 comes out as -1 again on the other side.
    set_attr_all_stmts(dbc, attribute, reinterpret_cast<void *>(static_cast<intptr_t>(v)));
    return SQL_SUCCESS;
}

// A 32-bit answer of a connection attribute.
int16_t put_connect_int(void *value, int32_t *string_length, int32_t v)
{
    // Copied bytewise because the application's buffer is an untyped pointer with no promised
    // alignment. Either pointer may be null, in which case that half of the answer is left out.
    if (value)
        memcpy(value, &v, sizeof v);
    if (string_length)
        *string_length = 4;
    return SQL_SUCCESS;
}

// Attributes that must not change under an open cursor. set_stmt_attr tests this before it looks
// at the value, so with a cursor open even a supported value is answered with 24000.
bool cursor_attribute(int32_t attribute)
{
    return attribute == SQL_ATTR_CURSOR_TYPE || attribute == SQL_ATTR_CONCURRENCY ||
           attribute == SQL_ATTR_SIMULATE_CURSOR || attribute == SQL_ATTR_USE_BOOKMARKS;
}

// The slot is the address of the statement's ard or apd field, so one function serves both. Null
// puts the statement's own implicit descriptor back. On either error the slot keeps the descriptor
// it had.
int16_t set_app_desc(StmtRecord *stmt, DescRecord **slot, void *value, uint32_t kind)
{
    if (!value) {
        find_implicit_desc(slot, stmt, kind);
        return SQL_SUCCESS;
    }
    DescRecord *desc = check_desc_handle(value, 0);
    // A descriptor of another connection, or no descriptor at all, is not a
    // value this attribute can take.
    if (!desc || desc->dbc != stmt->dbc)
        return post_stmt(stmt, "HY024");
    // A non-zero answer means HY017 has already been posted, so only the return code is left to
    // give.
    if (check_app_desc_handle(desc, stmt, kind))
        return SQL_ERROR;
    *slot = desc;
    return SQL_SUCCESS;
}

} // namespace

// ---- environment ----

int16_t set_env_attr(EnvRecord *env, int32_t attribute, void *value)
{
    // The integer is carried in the pointer itself and is not read through it. Here it is compared
    // at full width, so stray high bits make a value invalid instead of being dropped.
    const intptr_t v = reinterpret_cast<intptr_t>(value);
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        if (v == SQL_OV_ODBC2 || v == SQL_OV_ODBC3) {
            env->odbc_version = static_cast<int32_t>(v);
            return SQL_SUCCESS;
        }
#ifdef SQL_OV_ODBC3_80
        if (v == SQL_OV_ODBC3_80) {
            // ODBC 3.8 applications expect the ODBC 3 states.
            env->odbc_version = SQL_OV_ODBC3;
            return SQL_SUCCESS;
        }
#endif
        return post_sqlstate(env, nullptr, nullptr, "HY024", 0);
    case SQL_ATTR_CONNECTION_POOLING:
        if (v == 0)
            return SQL_SUCCESS;
        // The choice between two states recurs in these setters: HYC00 for a value ODBC defines
        // but the driver does not offer, HY024 for one that is no value of the attribute. Pooling
        // 1 or 2 gives HYC00, 3 gives HY024.
        return post_sqlstate(env, nullptr, nullptr, v == 1 || v == 2 ? "HYC00" : "HY024", 0);
    case SQL_ATTR_CP_MATCH:
        if (v == 0 || v == 1)
            return SQL_SUCCESS;
        return post_sqlstate(env, nullptr, nullptr, "HY024", 0);
    case SQL_ATTR_OUTPUT_NTS:
        if (v == 1)
            return SQL_SUCCESS;
        return post_sqlstate(env, nullptr, nullptr, v == 0 ? "HYC00" : "HY024", 0);
    default:
        debug_log("SQLSetEnvAttr posting unknown attr\n");
        return post_sqlstate(env, nullptr, nullptr, "HY092", 0);
    }
}

// Every known attribute only picks a 32-bit number in the switch, and the single copy at the end
// stores it, so value must have room for 4 bytes whatever buffer_length says. An unknown attribute
// returns before the copy and leaves value untouched.
int16_t get_env_attr(EnvRecord *env, int32_t attribute, void *value, int32_t buffer_length, int32_t *string_length)
{
    if (string_length)
        *string_length = value ? buffer_length : 0;
    int32_t v;
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        v = env->odbc_version;
        break;
    case SQL_ATTR_CONNECTION_POOLING:
    case SQL_ATTR_CP_MATCH:
        v = 0;
        break;
    case SQL_ATTR_OUTPUT_NTS:
        v = 1;
        break;
    default:
        return post_sqlstate(env, nullptr, nullptr, "HY092", 0);
    }
    if (value)
        memcpy(value, &v, sizeof v);
    return SQL_SUCCESS;
}

// ---- connection ----

void set_attr_all_stmts(DbcRecord *dbc, int32_t attribute, void *value)
{
    // Results are dropped on purpose of having no single one to return: a statement that refuses
    // the value, for instance because its cursor is open, posts on itself and the walk goes on to
    // the next.
    for (StmtRecord *s = dbc->statements; s; s = s->next)
        set_stmt_attr(s, attribute, value, 0);
}

// Integer attributes use the low 32 bits of the pointer; the text attributes use it as an address,
// and only for them do string_length and wide matter. Attributes the driver cannot honour are
// still checked, so a bad value gets its own state and not a general refusal.
int16_t set_connect_attr(DbcRecord *dbc, int32_t attribute, void *value, int32_t string_length, int wide)
{
    const int32_t v = static_cast<int32_t>(reinterpret_cast<intptr_t>(value));
    // Lets one upper bound catch negative values too: -1 reads as 4294967295 here, far above
    // kPrefetchLimit.
    const uint32_t u = static_cast<uint32_t>(v);
    int32_t length = 0;
    switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT:
        return set_stmt_default(dbc, SATTR_QUERY_TIMEOUT, attribute, v);
    case SQL_ATTR_MAX_ROWS:
        return set_stmt_default(dbc, SATTR_MAX_ROWS, attribute, v);
    case SQL_ATTR_ASYNC_ENABLE:
        if (v != 0 && v != 1)
            return post_dbc(dbc, "HY024");
        // Pushes 0 even when 1 was asked for. set_stmt_attr refuses 1, so passing it on would post
        // HYC00 on each statement; instead the connection gives a single 01S02, and reading the
        // attribute back yields 0.
        set_stmt_default(dbc, SATTR_ASYNC_ENABLE, attribute, 0);
        return v == 1 ? warn_changed(dbc, nullptr) : SQL_SUCCESS;
    case SQL_ATTR_ACCESS_MODE:
        if (v != 0 && v != 1)
            return post_dbc(dbc, "HY024");
        dbc->access_mode = v;
        return SQL_SUCCESS;
    case SQL_ATTR_AUTOCOMMIT:
        return set_autocommit(dbc, v);
    case SQL_ATTR_LOGIN_TIMEOUT:
        dbc->login_timeout = v;
        dbc->login_timeout_set = 1;
        return SQL_SUCCESS;
    case SQL_ATTR_TRACE:
        // Checked but not stored: get_connect_attr answers 0 for this attribute whichever value
        // was set.
        return v == 0 || v == 1 ? SQL_SUCCESS : post_dbc(dbc, "HY024");
    case SQL_ATTR_TRACEFILE:
        // Only the form of the argument is checked; the file name is not kept.
        return text_arg_length(dbc, string_length, value, &length, wide);
    case SQL_ATTR_TRANSLATE_LIB:
        // The argument is checked first, so a null pointer gives HY009 and a bad length HY090
        // before the attribute itself is refused with HYC00.
        if (text_arg_length(dbc, string_length, value, &length, wide) != SQL_SUCCESS)
            return SQL_ERROR;
        return post_dbc(dbc, "HYC00");
    case SQL_ATTR_TRANSLATE_OPTION:
        dbc->translate_option = v;
        return SQL_SUCCESS;
    case SQL_ATTR_TXN_ISOLATION:
        // Has to precede the store below, so that a refused call leaves the setting alone.
        // Transactions in statement sessions count as well as the connection's own.
        if (any_transaction_open(dbc))
            return post_dbc(dbc, "HY011");
        // Serializable is stored whatever was asked for. A request for SQL_TXN_READ_COMMITTED
        // therefore succeeds with 01S02, and reading the attribute back shows
        // SQL_TXN_SERIALIZABLE.
        dbc->txn_isolation = SQL_TXN_SERIALIZABLE;
        return v == SQL_TXN_SERIALIZABLE ? SQL_SUCCESS : warn_changed(dbc, nullptr);
    case SQL_ATTR_CURRENT_CATALOG:
        if (text_arg_length(dbc, string_length, value, &length, wide) != SQL_SUCCESS)
            return SQL_ERROR;
        // A name of no length asks for no catalog, which needs no change and so is not an error.
        if (length == 0)
            return SQL_SUCCESS;
        // Two records are posted for one failure, 3D000 for the catalog name and HYC00 for the
        // missing feature; the second supplies the return code.
        post_dbc(dbc, "3D000");
        return post_dbc(dbc, "HYC00");
    case SQL_ATTR_ODBC_CURSORS:
        if (v == SQL_CUR_USE_DRIVER)
            return SQL_SUCCESS;
        // The driver's own cursors stay in use for these two, and get_connect_attr keeps answering
        // SQL_CUR_USE_DRIVER, hence the warning.
        if (v == SQL_CUR_USE_IF_NEEDED || v == SQL_CUR_USE_ODBC)
            return warn_changed(dbc, nullptr);
        return post_dbc(dbc, "HY024");
    case SQL_ATTR_QUIET_MODE:
    case SQL_ATTR_PACKET_SIZE:
        return post_dbc(dbc, "HYC00");
    case SQL_ATTR_CONNECTION_TIMEOUT:
        dbc->connection_timeout = v;
        return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_DEAD:
        // The attribute can be read but not set. A legal value gives HY092 for the attempt, any
        // other value HY024.
        return post_dbc(dbc, v == 0 || v == 1 ? "HY092" : "HY024");
    case SQL_ATTR_AUTO_IPD:
        return post_dbc(dbc, "HY092");
    case SQL_ATTR_METADATA_ID:
        if (v != 0)
            return post_dbc(dbc, "HYC00");
        return set_stmt_default(dbc, SATTR_METADATA_ID, attribute, 0);
    case NRV_NO_TRIM:
        // The comparison reduces any non-zero value to true, so setting 5 has the same effect as
        // setting 1. The other on/off settings of this group work the same way.
        dbc->no_trim = v != 0;
        return SQL_SUCCESS;
    case NRV_ALLOW_UPDATABLE:
        dbc->allow_updatable = v != 0;
        return SQL_SUCCESS;
    case NRV_KEEP_ALIVE:
        dbc->keep_alive = v != 0;
        return SQL_SUCCESS;
    case NRV_CURSOR_BEHAVIOUR:
        if (v != 1 && v != 2)
            return post_dbc(dbc, "HY024");
        dbc->cursor_behaviour = static_cast<int16_t>(v);
        return SQL_SUCCESS;
    case NRV_PREFETCH_ROWS:
        // An unusable value is not clamped: the old setting stays and 01S02 says so.
        if (u == 0 || u > kPrefetchLimit)
            return warn_changed(dbc, nullptr);
        dbc->prefetch_rows = v;
        return SQL_SUCCESS;
    case NRV_MAX_PREFETCH_ROWS:
        // The bound is the prefetch_rows in force now, so the order of the two calls matters. With
        // prefetch_rows at 1000, a maximum of 500 is ignored with a warning until prefetch_rows
        // has been lowered.
        if (v < dbc->prefetch_rows || u > kPrefetchLimit)
            return warn_changed(dbc, nullptr);
        dbc->max_prefetch_rows = v;
        return SQL_SUCCESS;
    case NRV_PREFETCH_BUFFER:
        // The smallest buffer accepted is 15000; anything below it keeps the current size. The
        // signed comparison also catches negative values.
        if (v <= 14999 || u > kPrefetchLimit)
            return warn_changed(dbc, nullptr);
        dbc->row_buffer_size = v;
        return SQL_SUCCESS;
    case NRV_MAX_PREFETCH_BUFFER:
        // Tied to row_buffer_size as the row maximum is tied to prefetch_rows: lower the size
        // first, then its maximum.
        if (v < dbc->row_buffer_size || u > kPrefetchLimit)
            return warn_changed(dbc, nullptr);
        dbc->max_row_buffer_size = v;
        return SQL_SUCCESS;
    case NRV_USE_STATEMENT_LOCKS:
        dbc->use_statement_locks = v != 0;
        return SQL_SUCCESS;
    case NRV_MAX_NRB_VERSION:
        dbc->max_nrb_version = v;
        return SQL_SUCCESS;
    case QV7_NRB2_FORCE_IMPORT:
        dbc->login_option_11 = v;
        return SQL_SUCCESS;
    case NRV_MAX_CURSOR_CACHE_SIZE:
        dbc->max_cursor_cache_size = v;
        return SQL_SUCCESS;
    // Can be read but not set. The first four are answered by get_stmt_attr, the CSV conversion by
    // get_connect_attr.
    case NRV_SESSION_ID:
    case QV7_ROW_COUNT_64:
    case QV7_IMPORT_BYTE_PROGRESS:
    case QV7_TOTAL_RECORDS_IMPORTED:
    case NRV_SERVER_CSV_CONVERSION:
        return post_dbc(dbc, "HY092");
    default:
        debug_log("SQLSetConnectAttr posting option type out of range\n");
        return post_dbc(dbc, "HY092");
    }
}

int16_t get_connect_attr(DbcRecord *dbc, int32_t attribute, void *value, int32_t buffer_length,
                         int32_t *string_length, int wide)
{
    // A negative length is accepted only as one of the ODBC markers that stand for a fixed type.
    // SQL_NTS is refused here, though get_stmt_attr lets it pass.
    if (buffer_length < 0 && buffer_length != SQL_IS_POINTER && buffer_length != SQL_IS_UINTEGER &&
        buffer_length != SQL_IS_INTEGER)
        return post_dbc(dbc, "HY090");
    switch (attribute) {
    case SQL_ATTR_ASYNC_ENABLE:
        return put_connect_int(value, string_length, dbc->stmt_attr_defaults[SATTR_ASYNC_ENABLE]);
    case SQL_ATTR_ACCESS_MODE:
        return put_connect_int(value, string_length, dbc->access_mode);
    case SQL_ATTR_AUTOCOMMIT:
        return put_connect_int(value, string_length, dbc->autocommit);
    case SQL_ATTR_LOGIN_TIMEOUT:
        return put_connect_int(value, string_length, dbc->login_timeout);
    case SQL_ATTR_TRACE:
        return put_connect_int(value, string_length, 0);
    case SQL_ATTR_TRACEFILE: {
        // For text the length has to be a real byte count, so the type markers let through above
        // are refused here. A wide buffer must hold whole two-byte units: 7 bytes gives HY090.
        if (buffer_length < 0 || (wide && buffer_length % 2 != 0))
            return post_dbc(dbc, "HY090");
        // The copy function reports a 16-bit length, while the application passed a 32-bit one;
        // the local bridges the two sizes.
        int16_t length = 0;
        int rc = copy_server_text_short(dbc, nullptr, value, buffer_length, &length, "", 0, 1, wide);
        if (string_length)
            *string_length = length;
        return static_cast<int16_t>(rc);
    }
    case SQL_ATTR_TRANSLATE_OPTION:
        return put_connect_int(value, string_length, dbc->translate_option);
    case SQL_ATTR_TXN_ISOLATION:
        return put_connect_int(value, string_length, dbc->txn_isolation);
    case SQL_ATTR_ODBC_CURSORS:
        return put_connect_int(value, string_length, SQL_CUR_USE_DRIVER);
    case SQL_ATTR_CONNECTION_TIMEOUT:
        return put_connect_int(value, string_length, dbc->connection_timeout);
    case SQL_ATTR_CONNECTION_DEAD:
        // Asks for the state of the link at the time of the call instead of reading a stored flag.
        // The answer is inverted, because the attribute is 1 for a dead connection.
        return put_connect_int(value, string_length, dbc_link_alive(dbc) ? 0 : 1);
    case SQL_ATTR_AUTO_IPD:
        return put_connect_int(value, string_length, 0);
    case SQL_ATTR_METADATA_ID:
        return put_connect_int(value, string_length, dbc->stmt_attr_defaults[SATTR_METADATA_ID]);
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_CURRENT_CATALOG:
    case SQL_ATTR_QUIET_MODE:
    case SQL_ATTR_PACKET_SIZE:
        return post_dbc(dbc, "HYC00");
    case NRV_NO_TRIM:
        return put_connect_int(value, string_length, dbc->no_trim);
    case NRV_ALLOW_UPDATABLE:
        return put_connect_int(value, string_length, dbc->allow_updatable);
    case NRV_KEEP_ALIVE:
        return put_connect_int(value, string_length, dbc->keep_alive);
    case NRV_CURSOR_BEHAVIOUR:
        return put_connect_int(value, string_length, dbc->cursor_behaviour);
    case NRV_MAX_NRB_VERSION:
        return put_connect_int(value, string_length, dbc->max_nrb_version);
    case NRV_SERVER_CSV_CONVERSION:
        return put_connect_int(value, string_length, dbc->server_converts_csv ? 1 : 0);
    default:
        return post_dbc(dbc, "HY092");
    }
}

// ---- statement ----

void find_implicit_desc(DescRecord **slot, StmtRecord *stmt, uint32_t kind)
{
    // Statement and kind must both match, because the connection's list holds the descriptors of
    // all its statements, explicit ones among them. If none matches, the slot is left as it was.
    for (DescRecord *d = stmt->dbc->descriptors; d; d = d->next) {
        if (d->implicit && d->stmt == stmt && d->kind == kind) {
            *slot = d;
            return;
        }
    }
}

// An implicit descriptor belongs to one role of one statement, so it is accepted only back in that
// place: a statement's own ARD may become its ARD again but not its APD. Explicit descriptors pass
// for either role. Returns 1 with HY017 posted, or 0.
int check_app_desc_handle(DescRecord *desc, StmtRecord *stmt, uint32_t kind)
{
    if (desc->implicit && !(desc->stmt == stmt && desc->kind == kind)) {
        post_stmt(stmt, "HY017");
        return 1;
    }
    return 0;
}

int16_t set_stmt_attr(StmtRecord *stmt, int32_t attribute, void *value, int32_t /*string_length*/)
{
    const int32_t v = static_cast<int32_t>(reinterpret_cast<intptr_t>(value));
    // Array sizes keep the full width of the pointer, where v would cut them to 32 bits:
    // 4294967297 is 1 in v but stays itself here.
    const uint64_t size = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    // Done before the switch, so the cursor rule wins over any check of the value.
    if (cursor_attribute(attribute) && stmt_cursor_open(stmt))
        return post_sqlstate_text(nullptr, nullptr, stmt, nullptr, "24000", 0,
                                  "SQLSetStmtAttr() called to set an attribute unsettable while cursor is open");
    switch (attribute) {
    case SQL_ATTR_CURSOR_SENSITIVITY:
        if (v == 0)
            return SQL_SUCCESS;
        return post_stmt(stmt, v == 1 || v == 2 ? "HYC00" : "HY024");
    case SQL_ATTR_CURSOR_SCROLLABLE:
        if (v == 0)
            return SQL_SUCCESS;
        return post_stmt(stmt, v == 1 ? "HYC00" : "HY024");
    case SQL_ATTR_QUERY_TIMEOUT:
        stmt->attrs[SATTR_QUERY_TIMEOUT] = v;
        return SQL_SUCCESS;
    case SQL_ATTR_MAX_ROWS:
        stmt->attrs[SATTR_MAX_ROWS] = v;
        return SQL_SUCCESS;
    case SQL_ATTR_NOSCAN:
        if (v != 0 && v != 1)
            return post_stmt(stmt, "HY024");
        stmt->attrs[SATTR_NOSCAN] = v;
        return SQL_SUCCESS;
    case SQL_ATTR_MAX_LENGTH:
        return post_stmt(stmt, "HYC00");
    case SQL_ATTR_ASYNC_ENABLE:
        if (v == 0) {
            stmt->attrs[SATTR_ASYNC_ENABLE] = 0;
            return SQL_SUCCESS;
        }
        return post_stmt(stmt, v == 1 ? "HYC00" : "HY024");
    case SQL_ATTR_ROW_BIND_TYPE:
        // Kept in two places, and get_stmt_attr reads the one in the descriptor. Replacing the
        // statement's ARD can therefore change the answer.
        stmt->ard->bind_type = static_cast<uint32_t>(v);
        stmt->attrs[SATTR_ROW_BIND_TYPE] = v;
        return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_TYPE:
        if (v == SQL_CURSOR_FORWARD_ONLY)
            return SQL_SUCCESS;
        // The other ODBC cursor types are taken with a warning, and nothing is stored: the cursor
        // stays forward-only, as get_stmt_attr reports. Concurrency below follows the same pattern
        // and stays read-only.
        if (v >= 1 && v <= 3)
            return warn_changed(nullptr, stmt);
        return post_stmt(stmt, "HY024");
    case SQL_ATTR_CONCURRENCY:
        if (v == SQL_CONCUR_READ_ONLY)
            return SQL_SUCCESS;
        if (v >= 2 && v <= 4)
            return warn_changed(nullptr, stmt);
        return post_stmt(stmt, "HY024");
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ATTR_SIMULATE_CURSOR:
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
        return post_stmt(stmt, "HYC00");
    case SQL_ROWSET_SIZE:
        stmt->attrs[SATTR_ROWSET_SIZE] = v;
        return SQL_SUCCESS;
    case SQL_ATTR_RETRIEVE_DATA:
        if (v != 0 && v != 1)
            return post_stmt(stmt, "HY024");
        stmt->attrs[SATTR_RETRIEVE_DATA] = v;
        return SQL_SUCCESS;
    case SQL_ATTR_USE_BOOKMARKS:
        if (v == SQL_UB_OFF)
            return SQL_SUCCESS;
        return post_stmt(stmt, v == SQL_UB_VARIABLE ? "HYC00" : "HY024");
    case SQL_ATTR_ROW_NUMBER:
        return post_stmt(stmt, "HY092");
    case SQL_ATTR_ENABLE_AUTO_IPD:
        if (v == 0) {
            stmt->attrs[SATTR_ENABLE_AUTO_IPD] = 0;
            return SQL_SUCCESS;
        }
        return post_stmt(stmt, v == 1 ? "HYC00" : "HY024");
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        // Only the address is stored, here and in the pointer attributes below; the memory remains
        // the application's and has to stay valid for as long as the driver may use it.
        stmt->apd->bind_offset_ptr = value;
        return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_TYPE:
        stmt->apd->bind_type = static_cast<uint32_t>(v);
        return SQL_SUCCESS;
    case SQL_ATTR_PARAM_OPERATION_PTR:
        // The same field plays two parts: in the application descriptors (apd, ard) it points to
        // the operation array the application fills, in the implementation descriptors (ipd, ird)
        // to the status array the driver fills.
        stmt->apd->array_status_ptr = value;
        return SQL_SUCCESS;
    case SQL_ATTR_PARAM_STATUS_PTR:
        stmt->ipd->array_status_ptr = value;
        return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        stmt->ipd->rows_processed_ptr = value;
        return SQL_SUCCESS;
    case SQL_ATTR_PARAMSET_SIZE:
        stmt->apd->array_size = size;
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        stmt->ard->bind_offset_ptr = value;
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_OPERATION_PTR:
        stmt->ard->array_status_ptr = value;
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR:
        stmt->ird->array_status_ptr = value;
        return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        stmt->ird->rows_processed_ptr = value;
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
        // Since size is unsigned and has the pointer's full width, a negative argument looks huge
        // and is capped as well.
        if (size > kMaxRowArraySize) {
            stmt->ard->array_size = kMaxRowArraySize;
            return warn_changed(nullptr, stmt);
        }
        stmt->ard->array_size = size;
        return SQL_SUCCESS;
    case SQL_ATTR_APP_ROW_DESC:
        return set_app_desc(stmt, &stmt->ard, value, DESC_KIND_ARD);
    case SQL_ATTR_APP_PARAM_DESC:
        return set_app_desc(stmt, &stmt->apd, value, DESC_KIND_APD);
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
        // The implementation descriptors can be read through get_stmt_attr but never replaced.
        return post_stmt(stmt, "HY017");
    case SQL_ATTR_METADATA_ID:
        if (v == 0) {
            stmt->attrs[SATTR_METADATA_ID] = 0;
            return SQL_SUCCESS;
        }
        return post_stmt(stmt, v == 1 ? "HYC00" : "HY024");
    case QV7_EXECUTION_DIAG:
        if (v != 0 && v != 1)
            return post_stmt(stmt, "HY024");
        stmt->takes_execution_diags = v;
        // Switching the feature off discards diagnostics still queued, so switching it on again
        // does not deliver old ones. Setting 1 leaves the queue alone.
        if (!v)
            clear_diag_queue(&stmt->exec_diags);
        return SQL_SUCCESS;
    default:
        return post_stmt(stmt, "HY092");
    }
}

namespace {

int16_t put_stmt_int(void *value, int32_t *string_length, int32_t v)
{
    if (value)
        memcpy(value, &v, sizeof v);
    *string_length = SQL_IS_UINTEGER;
    return SQL_SUCCESS;
}

// Copies the pointer itself and not what it points to, so value must have room for a whole
// pointer.
int16_t put_stmt_pointer(void *value, int32_t *string_length, const void *p)
{
    if (value)
        memcpy(value, &p, sizeof p);
    *string_length = SQL_IS_POINTER;
    return SQL_SUCCESS;
}

int16_t put_stmt_int64(StmtRecord *stmt, void *value, int32_t buffer_length, int32_t *string_length,
                       const char *name, uint64_t v)
{
    // Tested before the buffer size, so a statement that has not run gives HY010 even when the
    // buffer is too small as well.
    if (!stmt->executed) {
        char text[128];
        // The name appears only in this message. The longest one in use makes 81 characters, well
        // within the 128.
        snprintf(text, sizeof text, "SQLGetStmtAttr() called for %s with no statement executed", name);
        return post_sqlstate_text(nullptr, nullptr, stmt, nullptr, "HY010", 0, text);
    }
    // A counter is not cut down to fit: a buffer of 4 bytes gets 01004 together with SQL_ERROR,
    // and value is not written.
    if (buffer_length < 8) {
        post_stmt(stmt, "01004");
        return SQL_ERROR;
    }
    if (value)
        memcpy(value, &v, sizeof v);
    *string_length = 8;
    return SQL_SUCCESS;
}

// The 64-bit counters, whose buffer length may arrive in the encoded form that get_stmt_attr
// decodes.
bool driver_statistic(int32_t attribute)
{
    return attribute == QV7_ROW_COUNT_64 || attribute == QV7_IMPORT_BYTE_PROGRESS ||
           attribute == QV7_TOTAL_RECORDS_IMPORTED;
}

} // namespace

int16_t get_stmt_attr(StmtRecord *stmt, int32_t attribute, void *value, int32_t buffer_length,
                      int32_t *string_length)
{
    if (attribute == QV7_EXECUTION_DIAG)
        return take_execution_diag(stmt, value, buffer_length <= -100 ? -100 - buffer_length : buffer_length,
                                   string_length);
    // Must come before the check for negative lengths, which would reject an encoded value such as
    // -108 with HY090.
    if (driver_statistic(attribute) && buffer_length < -99)
        buffer_length = -100 - buffer_length;
    if (buffer_length < 0 && buffer_length != SQL_NTS && buffer_length != SQL_IS_POINTER &&
        buffer_length != SQL_IS_UINTEGER && buffer_length != SQL_IS_INTEGER)
        return post_stmt(stmt, "HY090");
    // Takes the place of a missing string_length, so that the put_stmt helpers can write through
    // the pointer without testing it.
    int32_t local = 0;
    if (!string_length)
        string_length = &local;
    *string_length = value ? buffer_length : 0;
    switch (attribute) {
    // Fixed at 0, because the setter never stores anything else for these; SQL_ATTR_MAX_LENGTH
    // cannot be set at all.
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_CURSOR_TYPE:
    case SQL_ATTR_USE_BOOKMARKS:
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case SQL_ATTR_METADATA_ID:
        return put_stmt_int(value, string_length, 0);
    case SQL_ATTR_QUERY_TIMEOUT:
        return put_stmt_int(value, string_length, stmt->attrs[SATTR_QUERY_TIMEOUT]);
    case SQL_ATTR_MAX_ROWS:
        return put_stmt_int(value, string_length, stmt->attrs[SATTR_MAX_ROWS]);
    case SQL_ATTR_NOSCAN:
        return put_stmt_int(value, string_length, stmt->attrs[SATTR_NOSCAN]);
    case SQL_ATTR_ASYNC_ENABLE:
        return put_stmt_int(value, string_length, stmt->attrs[SATTR_ASYNC_ENABLE]);
    case SQL_ATTR_ROW_BIND_TYPE:
        return put_stmt_int(value, string_length, static_cast<int32_t>(stmt->ard->bind_type));
    case SQL_ATTR_CONCURRENCY:
        return put_stmt_int(value, string_length, SQL_CONCUR_READ_ONLY);
    case SQL_ROWSET_SIZE:
        return put_stmt_int(value, string_length, stmt->attrs[SATTR_ROWSET_SIZE]);
    case SQL_ATTR_RETRIEVE_DATA:
        return put_stmt_int(value, string_length, stmt->attrs[SATTR_RETRIEVE_DATA]);
    case SQL_ATTR_ROW_NUMBER:
        // There is a row number only while a cursor is open or positioned; in any other state the
        // count left in the record is not reported.
        if (stmt->state != STMT_CURSOR_OPEN && stmt->state != STMT_CURSOR_POSITIONED)
            return post_stmt(stmt, "24000");
        return put_stmt_int(value, string_length, static_cast<int32_t>(stmt->rows_fetched));
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
        return put_stmt_pointer(value, string_length, stmt->apd->bind_offset_ptr);
    case SQL_ATTR_PARAM_BIND_TYPE:
        return put_stmt_int(value, string_length, static_cast<int32_t>(stmt->apd->bind_type));
    case SQL_ATTR_PARAM_OPERATION_PTR:
        return put_stmt_pointer(value, string_length, stmt->apd->array_status_ptr);
    case SQL_ATTR_PARAM_STATUS_PTR:
        return put_stmt_pointer(value, string_length, stmt->ipd->array_status_ptr);
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        return put_stmt_pointer(value, string_length, stmt->ipd->rows_processed_ptr);
    case SQL_ATTR_PARAMSET_SIZE:
        return put_stmt_int(value, string_length, static_cast<int32_t>(stmt->apd->array_size));
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
        return put_stmt_pointer(value, string_length, stmt->ard->bind_offset_ptr);
    case SQL_ATTR_ROW_OPERATION_PTR:
        return put_stmt_pointer(value, string_length, stmt->ard->array_status_ptr);
    case SQL_ATTR_ROW_STATUS_PTR:
        return put_stmt_pointer(value, string_length, stmt->ird->array_status_ptr);
    case SQL_ATTR_ROWS_FETCHED_PTR:
        return put_stmt_pointer(value, string_length, stmt->ird->rows_processed_ptr);
    case SQL_ATTR_ROW_ARRAY_SIZE:
        return put_stmt_int(value, string_length, static_cast<int32_t>(stmt->ard->array_size));
    case SQL_ATTR_APP_ROW_DESC:
        // The record's own address serves as the descriptor handle, so the application can pass it
        // back through SQL_ATTR_APP_ROW_DESC.
        return put_stmt_pointer(value, string_length, stmt->ard);
    case SQL_ATTR_APP_PARAM_DESC:
        return put_stmt_pointer(value, string_length, stmt->apd);
    case SQL_ATTR_IMP_ROW_DESC:
        return put_stmt_pointer(value, string_length, stmt->ird);
    case SQL_ATTR_IMP_PARAM_DESC:
        return put_stmt_pointer(value, string_length, stmt->ipd);
    case NRV_SESSION_ID: {
        // A statement without a session answers -1 and not an error, which is why the type marker
        // below is the signed SQL_IS_INTEGER.
        int32_t id = stmt->session ? stmt->session->session_id : -1;
        if (value)
            memcpy(value, &id, sizeof id);
        *string_length = SQL_IS_INTEGER;
        return SQL_SUCCESS;
    }
    case QV7_ROW_COUNT_64:
        // The name is passed along so that the HY010 message can say which counter was asked for.
        return put_stmt_int64(stmt, value, buffer_length, string_length, "QV7_ROW_COUNT_64",
                              static_cast<uint64_t>(stmt->row_count));
    case QV7_IMPORT_BYTE_PROGRESS:
        return put_stmt_int64(stmt, value, buffer_length, string_length, "QV7_IMPORT_BYTE_PROGRESS",
                              stmt->import_byte_progress);
    case QV7_TOTAL_RECORDS_IMPORTED:
        return put_stmt_int64(stmt, value, buffer_length, string_length, "QV7_TOTAL_RECORDS_IMPORTED",
                              stmt->total_records_imported);
    default:
        return post_stmt(stmt, "HY092");
    }
}
