/*
 * Prepares and executes statements and keeps the statement's record in step with what is declared
 * or defined at the server. lclPrepare translates the text and calls Compile; lclExecute completes
 * that compile if needed and invokes the stored commands, while lclExecDirect sends the translated
 * text at once. A query becomes a named cursor that is declared, opened and fetched from; other
 * statements run as one request, followed by a commit under autocommit. The fields stmt_class,
 * prepared and state record how far this has got, and reset_statement relies on them to undo it.
 */
#include "libs/nrvodbc/execute.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/copyout.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/escape.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/params.h"
#include "libs/nrvodbc/reply.h"
#include "libs/nrvodbc/request.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/transact.h"

namespace {

// COMMIT or ROLLBACK run as a statement text: the transaction belongs to
// the connection, which keeps the failure's records, but the application
// asks the statement it called for them. One that ended its transaction (or
// found none to end) has run like any other statement, so that SQLRowCount
// answers for it, with nothing counted.
int16_t end_transaction_as_statement(StmtRecord *stmt, uint32_t cls)
{
    DbcRecord *dbc = stmt->dbc;
    int16_t rc = SQL_SUCCESS;
    if (stmt->session->transaction_open) {
        rc = lclTransact(nullptr, dbc, cls == STMT_CLASS_COMMIT ? 0 : 1);
        if (rc != SQL_SUCCESS)
            copy_diag_records(&dbc->diags, &stmt->diags);
    }
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        stmt->executed = 1;
        stmt->row_count = -1;
    } else {
        stmt->failed = 1;
    }
    return rc;
}

// A statement that is no query runs as one request and answers a count:
// rows a server sent with it have no cursor to be read through. Its columns
// are not left described with nothing to fetch, and a warning says that the
// rows were not delivered rather than letting them vanish.
int16_t rows_without_cursor(StmtRecord *stmt, int16_t rc)
{
    if (stmt->ird->count == 0)
        return rc;
    clear_result_columns(stmt);
    stmt->rows_in_buffer = 0;
    stmt->current_row = 0;
    if (rc == SQL_ERROR)
        return rc;
    post_sqlstate_text(nullptr, nullptr, stmt, nullptr, "01000", 0,
                       "The statement answered rows, which only a query read through a cursor delivers: "
                       "they were not read");
    return SQL_SUCCESS_WITH_INFO;
}

// An execution of a statement whose application takes the records of its
// executions (QV7_EXECUTION_DIAG) keeps every record it posts, beyond what
// the diagnostic list keeps; an execution run inside another adds to the
// outer one's.
class ExecutionDiags {
public:
    // exec_direct_entry attaches the queue, and the second object made in lclExecDirect finds it
    // in place and holds a null stmt_. It therefore neither clears the records posted so far nor
    // detaches the queue when it goes out of scope first.
    explicit ExecutionDiags(StmtRecord *stmt)
        : stmt_(stmt->takes_execution_diags && !stmt->diags.queue ? stmt : nullptr)
    {
        if (!stmt_)
            return;
        clear_diag_queue(&stmt_->exec_diags);
        stmt_->diags.queue = &stmt_->exec_diags;
    }
    ~ExecutionDiags()
    {
        if (stmt_)
            stmt_->diags.queue = nullptr;
    }
    ExecutionDiags(const ExecutionDiags &) = delete;
    ExecutionDiags &operator=(const ExecutionDiags &) = delete;

private:
    StmtRecord *stmt_;
};

// The autocommit after a statement ends the connection's transaction, and
// its failure (a lost link, a refused commit) is posted on the connection,
// which the commit cleared first; the application asks the statement it
// called, so the statement carries the records too.
int16_t commit_after_statement(StmtRecord *stmt)
{
    DbcRecord *dbc = stmt->dbc;
    int16_t rc = cache_cursors_at_commit(nullptr, dbc, 0);
    if (rc != SQL_SUCCESS)
        copy_diag_records(&dbc->diags, &stmt->diags);
    return rc;
}

constexpr int MAX_CURSOR_NAME_CHARS = 512;
constexpr size_t MAX_CURSOR_NAME_BYTES = 2048;

bool cursor_class(uint32_t c) { return c == STMT_CLASS_CURSOR || c == STMT_CLASS_EXPLAIN; }

// A command word and a cursor name, joined in place: no allocation per
// request.
struct CursorCommand {
    // The 32 bytes hold the longest head, "UNDECLARE CURSOR " with 17 characters, and the NUL
    // beside a full working name. The name is cut to the room left, but the head is copied whole,
    // so a new head must stay below 32 characters.
    char text[32 + sizeof StmtRecord::working_cursor_name];
    unsigned length;
    CursorCommand(const char *head, const char *name)
    {
        size_t h = strlen(head);
        size_t n = strnlen(name, sizeof text - 1 - h);
        memcpy(text, head, h);
        memcpy(text + h, name, n);
        length = static_cast<unsigned>(h + n);
        text[length] = '\0';
    }
};

// Sends the command for immediate execution, whereas define_text stores such a text under a handle
// for send_invoke. values is true only for the OPEN in lclExecDirect, where the parameter values
// have to travel with the command.
int16_t send_text(StmtRecord *stmt, const char *head, const char *name, bool values)
{
    CursorCommand c(head, name);
    return static_cast<int16_t>(send_execute(stmt, 0, c.text, c.length, nullptr, false, values));
}

int16_t define_text(StmtRecord *stmt, int handle, const char *head, const char *name)
{
    CursorCommand c(head, name);
    return static_cast<int16_t>(send_define(stmt, handle, 0, c.text, c.length, nullptr, false));
}

// The block was allocated with one byte more than saved_text_length, and FreeMem is given that
// same size, so the length must not be changed apart from the text.
void free_saved_text(StmtRecord *stmt)
{
    FreeMem(stmt->saved_text, static_cast<size_t>(stmt->saved_text_length) + 1, MEM_OTHER);
    stmt->saved_text = nullptr;
    stmt->saved_text_length = 0;
}

bool session_usable(const StmtRecord *stmt)
{
    return stmt->session && stmt->session->socket >= 0 && !stmt->session->dialogue_closed;
}

bool odbc2_application(const StmtRecord *stmt)
{
    return stmt->dbc->env && stmt->dbc->env->odbc_version == SQL_OV_ODBC2;
}

// Text from the application in the server's text form: UTF-8 for a server
// that understands Unicode, else the current locale. Null after posting.
char *server_text_alloc(StmtRecord *stmt, const void *text, int32_t length, int wide)
{
    // Each path returns a separate block that the caller releases with free, not FreeMem. Narrow
    // text for a Unicode server is refused with 22021 if the conversion had to replace a
    // character, since a different statement would run otherwise.
    if (wide) {
        const SQLWCHAR *w = static_cast<const SQLWCHAR *>(text);
        return stmt->dbc->unicode_server ? wide_to_utf8_alloc(3, stmt, w, length)
                                         : wide_to_locale_alloc(3, stmt, w, length);
    }
    const char *n = static_cast<const char *>(text);
    if (!stmt->dbc->unicode_server)
        return narrow_dup_alloc(3, stmt, n, length);
    int32_t replaced = 0;
    char *converted = locale_to_utf8_alloc(3, stmt, n, length, &replaced);
    if (converted && replaced > 0) {
        free(converted);
        post_sqlstate(nullptr, nullptr, stmt, "22021", 0);
        return nullptr;
    }
    return converted;
}

// ASCII text in a UTF-8 locale is already what the server reads: no copy
// is made of it. NUL inside the given length is left to the conversion.
bool utf8_as_it_stands(const char *text, int32_t length)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    if (length == SQL_NTS) {
        for (; *p; ++p)
            if (*p >= 0x80)
                return false;
    } else {
        for (int32_t i = 0; i < length; ++i)
            if (p[i] == 0 || p[i] >= 0x80)
                return false;
    }
    return odbc_locale_is_utf8();
}

// The statement becomes the owner of the translated block, which free_saved_text releases. An
// earlier saved_text is overwritten here, not freed, so it has to be released before the call.
void translate_into_saved_text(StmtRecord *stmt, const char *text, int32_t length, int *markers)
{
    char *out = nullptr;
    int32_t out_length = 0;
    uint32_t single_row = 0, cls = 0;
    *markers = translate_native_sql(stmt->dbc, stmt, text, length, &out, &out_length, &single_row, &cls);
    stmt->single_row = single_row;
    stmt->stmt_class = cls;
    stmt->saved_text = out;
    stmt->saved_text_length = out_length;
}

} // namespace

bool stmt_cursor_open(const StmtRecord *stmt)
{
    return stmt->state == STMT_CURSOR_OPEN || stmt->state == STMT_CURSOR_POSITIONED ||
           stmt->state == STMT_CACHED_OPEN || stmt->state == STMT_CACHED_POSITIONED;
}

// Takes back what the statement left at the server, judged by stmt_class, prepared and state, and
// then returns the record to its unprepared condition. The server steps read those fields, so they
// are cleared afterwards. The descriptors apd and ipd and the cursor name are not touched, so
// parameters bound earlier can serve the next text.
void reset_statement(StmtRecord *stmt)
{
    DbcRecord *dbc = stmt->dbc;
    const int base = stmt->command_handle_base;
    free_saved_text(stmt);
    if (!session_usable(stmt)) {
        stmt->stmt_class = STMT_CLASS_NONE;
    } else if (cursor_class(stmt->stmt_class)) {
        const bool prepared = stmt->prepared == 2;
        // CLOSE comes before the drops, because a prepared cursor is closed by invoking the
        // command stored under base + 3. A directly executed one has no such command and is closed
        // by text. UNDECLARE comes last, when the stored commands that name the cursor are gone.
        if (stmt->state == STMT_CURSOR_OPEN || stmt->state == STMT_CURSOR_POSITIONED) {
            if (prepared)
                send_invoke(stmt, base + 3, 1, false);
            else
                send_text(stmt, "CLOSE ", stmt->working_cursor_name, false);
        }
        if (prepared) {
            send_drop(stmt, base + 2);
            send_drop(stmt, base + 3);
        }
        // A trial compile declared the cursor but defined no FETCH.
        if (stmt->prepared != 1)
            send_drop(stmt, base);
        send_text(stmt, "UNDECLARE CURSOR ", stmt->working_cursor_name, false);
        stmt->stmt_class = STMT_CLASS_NONE;
    } else if ((stmt->prepared == 1 || stmt->prepared == 2) && stmt->stmt_class != STMT_CLASS_COMMIT &&
               stmt->stmt_class != STMT_CLASS_ROLLBACK) {
        // COMMIT and ROLLBACK count as prepared without any definition.
        send_drop(stmt, base + 1);
    }
    clear_result_columns(stmt);

    if (session_usable(stmt)) {
        // With a transaction open, the commit is made only under autocommit and when no other
        // statement of the connection has a cursor open at the server. With none open, the call is
        // made in either mode.
        bool need_commit = !stmt->session->transaction_open;
        if (!need_commit && dbc->autocommit) {
            need_commit = true;
            std::lock_guard<DrvMutex> lock(registry_mutex());
            for (StmtRecord *other = dbc->statements; other; other = other->next) {
                if (other != stmt &&
                    (other->state == STMT_CURSOR_OPEN || other->state == STMT_CURSOR_POSITIONED)) {
                    need_commit = false;
                    break;
                }
            }
        }
        if (need_commit)
            cache_cursors_at_commit(nullptr, dbc, 0);
    }

    stmt->prepared = 0;
    stmt->executed = 0;
    stmt->state = STMT_NO_CURSOR;
    stmt->stmt_class = STMT_CLASS_NONE;
    stmt->row_count = 0;
    stmt->current_row = 0;
    stmt->rows_in_buffer = 0;
    stmt->long_values.clear();
    stmt->rows_fetched = 0;
    stmt->data_at_exec_phase = 0;
    stmt->failed = 0;
    stmt->cache_failure = 0;
    stmt->closed_at_server = 0;
    free_desc_items(stmt->ard);
    free_desc_items(stmt->ird);
}

// The parameters were bound again under other descriptions since the
// server's commands were defined (pyodbc does this when its array path falls
// back to single rows): invoking the old command would send the new values
// under the old description, which the server reads as something else. The
// commands are dropped and the text is put back, so that the execution
// defines them again. False when the text could not be kept.
static bool drop_definitions_for_redefine(StmtRecord *stmt)
{
    debug_log("parameter descriptions changed since the statement was defined: defining it again\n");
    const int base = stmt->command_handle_base;
    if (cursor_class(stmt->stmt_class)) {
        send_drop(stmt, base + 2);
        send_drop(stmt, base + 3);
        send_drop(stmt, base);
        send_text(stmt, "UNDECLARE CURSOR ", stmt->working_cursor_name, false);
    } else {
        send_drop(stmt, base + 1);
    }
    stmt->prepared = 0;
    // A full compile frees saved_text and keeps this copy in defined_text. With prepared at 0 and
    // the text back in place, lclExecute goes on to Compile as for a statement that was never
    // defined.
    size_t n = stmt->defined_text.size();
    char *copy = static_cast<char *>(AllocMem(nullptr, nullptr, stmt, n + 1));
    if (!copy)
        return false;
    memcpy(copy, stmt->defined_text.data(), n);
    copy[n] = '\0';
    free_saved_text(stmt);
    stmt->saved_text = copy;
    stmt->saved_text_length = static_cast<int32_t>(n);
    return true;
}

// Works with four handles counted from command_handle_base: with a base of 8, FETCH is 8, a
// statement that is no query 9, OPEN 10 and CLOSE 11. A cursor declaration is executed at once,
// and the three stored commands then name that cursor. A trial compile stops after the declaration
// or the definition and keeps saved_text, so that the statement can be compiled again once its
// parameters are described; a full compile frees the text whatever the outcome.
int16_t Compile(StmtRecord *stmt, int trial)
{
    debug_log("Compile called with type %d, sql <%s>\n", trial, stmt->saved_text ? stmt->saved_text : "");
    const int base = stmt->command_handle_base;
    const char *name = stmt->working_cursor_name;
    int16_t rc;
    if (!stmt->saved_text) {
        rc = post_sqlstate(nullptr, nullptr, stmt, "HY010", 0);
    } else if (cursor_class(stmt->stmt_class)) {
        rc = static_cast<int16_t>(send_execute(stmt, 0, stmt->saved_text,
                                               static_cast<unsigned>(stmt->saved_text_length), nullptr, true, false));
        if (!trial) {
            if (rc == SQL_SUCCESS)
                rc = define_text(stmt, base, "FETCH ", name);
            if (rc == SQL_SUCCESS)
                rc = define_text(stmt, base + 2, "OPEN ", name);
            if (rc == SQL_SUCCESS)
                rc = define_text(stmt, base + 3, "CLOSE ", name);
            // Each step runs only if the one before it succeeded. After a failure the class is
            // cleared, and reset_statement then sends nothing for this cursor.
            if (rc != SQL_SUCCESS)
                stmt->stmt_class = STMT_CLASS_NONE;
        }
    } else {
        rc = static_cast<int16_t>(send_define(stmt, base + 1, stmt->stmt_class == STMT_CLASS_DEFINITION ? 1 : 0,
                                              stmt->saved_text, static_cast<unsigned>(stmt->saved_text_length),
                                              nullptr, true));
        if (rc != SQL_SUCCESS) {
            if (trial) {
                // The server compiled only part of a statement whose
                // parameters it does not know yet; that is no failure.
                int discarded = discard_diags_with_code(stmt, "CI4067");
                // The trial counts as a success only when no other record is left on the statement
                // once CI4067 is gone. The partial definition then remains under base + 1 until
                // lclExecute drops it.
                if (discarded > 0) {
                    debug_log("Compile() did partial compile of statement, got CI4067 and discarded it.\n");
                    if (diag_record_count(&stmt->diags) == 0)
                        rc = SQL_SUCCESS;
                } else {
                    send_drop(stmt, base + 1);
                }
            } else {
                send_drop(stmt, base + 1);
            }
        }
    }
    if (!trial) {
        if (rc == SQL_SUCCESS && stmt->saved_text) {
            stmt->defined_text.assign(stmt->saved_text, static_cast<size_t>(stmt->saved_text_length));
            stmt->defined_params = param_spec_signature(stmt);
        }
        free_saved_text(stmt);
    }
    // 0 means nothing to invoke, 1 a trial compile that must be replaced before execution, 2
    // commands ready for send_invoke.
    stmt->prepared = rc != SQL_SUCCESS ? 0 : trial ? 1 : 2;
    return rc;
}

int16_t lclPrepare(StmtRecord *stmt, const void *text, int32_t length, int wide)
{
    if (!text)
        return post_sqlstate(nullptr, nullptr, stmt, "HY009", 0);
    if (length < 0 && length != SQL_NTS)
        return post_sqlstate(nullptr, nullptr, stmt, "HY090", 0);
    char *converted = server_text_alloc(stmt, text, length, wide);
    if (!converted)
        return SQL_ERROR;
    int16_t rc;
    if (stmt_cursor_open(stmt)) {
        rc = post_sqlstate_text(nullptr, nullptr, stmt, nullptr, "24000", 0,
                                "SQLPrepare() called with cursor already open");
    } else {
        if (stmt->stmt_class != STMT_CLASS_NONE)
            reset_statement(stmt);
        // Commands use this copy, so a SQLSetCursorName after the prepare cannot part the
        // statement from the cursor declared at the server. It is made before the translation,
        // which may set a working name of its own for EXPLAIN.
        memcpy(stmt->working_cursor_name, stmt->cursor_name, sizeof stmt->working_cursor_name);
        int markers = 0;
        translate_into_saved_text(stmt, converted, static_cast<int32_t>(strlen(converted)), &markers);
        if (markers < 0) {
            debug_log("SQLPrepare: Translation failed!!!\n");
            stmt->ipd->count = 0;
            rc = SQL_ERROR;
        } else {
            // The count is stored in 16 bits: 40000 markers are recorded as 32767 instead of
            // wrapping to a negative number.
            stmt->ipd->count = static_cast<int16_t>(markers > INT16_MAX ? INT16_MAX : markers);
            stmt->prepared = 0;
            if (stmt->stmt_class == STMT_CLASS_COMMIT || stmt->stmt_class == STMT_CLASS_ROLLBACK) {
                stmt->prepared = 2;
                rc = SQL_SUCCESS;
            } else {
                // Without markers the statement is compiled in full now, and SQLExecute only has
                // to invoke it. With markers the parameters may not be bound yet, so a trial
                // compile checks the text and the full one waits for lclExecute.
                rc = Compile(stmt, markers > 0 ? 1 : 0);
            }
        }
    }
    free(converted);
    return rc;
}

int16_t exec_direct_entry(StmtRecord *stmt, const void *text, int32_t length, int wide)
{
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    ExecutionDiags diags(stmt);
    stmt->failed = 0;
    if (length < 0 && length != SQL_NTS)
        return post_sqlstate(nullptr, nullptr, stmt, "HY090", 0);
    if (!text)
        return post_sqlstate(nullptr, nullptr, stmt, "HY009", 0);
    char *converted = nullptr;
    // Narrow text is passed on as it stands, with its own length, when the server does not
    // understand Unicode or the text is plain ASCII in a UTF-8 locale. A converted text ends with
    // a NUL, hence SQL_NTS below.
    if (wide || (stmt->dbc->unicode_server && !utf8_as_it_stands(static_cast<const char *>(text), length))) {
        converted = server_text_alloc(stmt, text, length, wide);
        if (!converted) {
            stmt->failed = 1;
            return SQL_ERROR;
        }
    }
    int16_t rc = converted ? lclExecDirect(stmt, converted, SQL_NTS)
                           : lclExecDirect(stmt, static_cast<const char *>(text), length);
    if (rc == SQL_ERROR)
        stmt->failed = 1;
    free(converted);
    return rc;
}

int16_t lclExecDirect(StmtRecord *stmt, const char *text, int32_t length)
{
    if (!check_stmt_handle(stmt, 1))
        return SQL_INVALID_HANDLE;
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    ExecutionDiags diags(stmt);
    DbcRecord *dbc = stmt->dbc;
    if (!text)
        return post_sqlstate(nullptr, nullptr, stmt, "HY009", 0);
    if (stmt_cursor_open(stmt))
        return post_sqlstate_text(nullptr, nullptr, stmt, nullptr, "24000", 0,
                                  "SQLExecDirect() called with cursor already open");
    if (length == SQL_NTS)
        length = static_cast<int32_t>(strlen(text));
    debug_log("lclExecDirect running <%.*s>\n", length < 0 ? 0 : static_cast<int>(length), text);
    if (length < 0)
        return post_sqlstate(nullptr, nullptr, stmt, "HY090", 0);
    if (stmt->stmt_class != STMT_CLASS_NONE)
        reset_statement(stmt);
    memcpy(stmt->working_cursor_name, stmt->cursor_name, sizeof stmt->working_cursor_name);
    // A failed execution may have left the end of its batches behind.
    stmt->batch_status = 0;

    char *translated = nullptr;
    int32_t translated_length = 0;
    uint32_t single_row = 0, cls = 0;
    int markers = translate_native_sql(dbc, stmt, text, length, &translated, &translated_length, &single_row, &cls);
    if (markers < 0) {
        stmt->ipd->count = 0;
        return SQL_ERROR;
    }
    stmt->ipd->count = static_cast<int16_t>(markers > INT16_MAX ? INT16_MAX : markers);
    stmt->single_row = single_row;
    stmt->stmt_class = cls;
    // Every return after a successful translation has to call this, because in a direct execution
    // the statement does not own the translated block.
    auto release = [&] { FreeMem(translated, static_cast<size_t>(translated_length) + 1, MEM_OTHER); };

    if (cls == STMT_CLASS_COMMIT || cls == STMT_CLASS_ROLLBACK) {
        release();
        return end_transaction_as_statement(stmt, cls);
    }
    // Fewer bound parameters than markers are refused before the statement is sent. With the class
    // cleared, the next prepare or direct execution skips reset_statement, as there is nothing at
    // the server to undo.
    if (markers > stmt->apd->count) {
        release();
        stmt->stmt_class = STMT_CLASS_NONE;
        stmt->ipd->count = 0;
        return post_sqlstate(nullptr, nullptr, stmt, "07002", 0);
    }
    // The application still has to supply parameter data. The text is kept as the caller gave it,
    // not as translated, and phase 2 marks a direct execution where lclExecute sets 1. The extra
    // byte matches the size that free_saved_text hands back.
    if (param_waits_for_data(stmt)) {
        release();
        free_saved_text(stmt);
        char *copy = static_cast<char *>(AllocMem(nullptr, nullptr, stmt, static_cast<size_t>(length) + 1));
        if (!copy)
            return SQL_ERROR;
        memcpy(copy, text, static_cast<size_t>(length));
        stmt->saved_text = copy;
        stmt->saved_text_length = length;
        stmt->data_at_exec_phase = 2;
        return SQL_NEED_DATA;
    }
    stmt->data_at_exec_phase = 0;
    free_saved_text(stmt);
    // Values that cannot be encoded are refused before any request is sent.
    if (stmt->ipd->count > 0 && check_params_for_execution(stmt) == SQL_ERROR) {
        release();
        stmt->stmt_class = STMT_CLASS_NONE;
        return SQL_ERROR;
    }

    int16_t rc;
    const char *name = stmt->working_cursor_name;
    if (cursor_class(cls)) {
        // A cursor is opened with one set of parameter values, so an array size set by the
        // application is overwritten here.
        stmt->apd->array_size = 1;
        rc = static_cast<int16_t>(
            send_execute(stmt, 0, translated, static_cast<unsigned>(translated_length), nullptr, true, false));
        if (rc != SQL_SUCCESS) {
            stmt->stmt_class = STMT_CLASS_NONE;
        } else {
            // Only FETCH is stored under a handle; OPEN goes out once as text and takes the
            // parameter values along. The state becomes open only when both have worked, so a
            // failure here leaves no cursor that later calls would take for open.
            rc = define_text(stmt, stmt->command_handle_base, stmt->debug_flag ? "DEBUG FETCH " : "FETCH ", name);
            if (rc == SQL_SUCCESS)
                rc = send_text(stmt, stmt->debug_flag ? "DEBUG OPEN " : "OPEN ", name, true);
            if (rc == SQL_SUCCESS) {
                stmt->state = STMT_CURSOR_OPEN;
                stmt->cache_failure = 0;
            }
        }
    } else {
        rc = static_cast<int16_t>(send_execute(stmt, cls == STMT_CLASS_DEFINITION ? 1 : 0, translated,
                                               static_cast<unsigned>(translated_length), nullptr, true, true));
        rc = rows_without_cursor(stmt, rc);
        if (dbc->autocommit && commit_after_statement(stmt) != SQL_SUCCESS)
            rc = SQL_ERROR;
    }
    if (rc != SQL_ERROR)
        stmt->executed = 1;
    release();
    return rc;
}

// Runs the prepared statement. The commands are defined first if they are missing or no longer fit
// the parameters, and a single send_invoke then executes them. SQL_NEED_DATA is returned with the
// commands already defined, but before CheckParams has looked at the values.
int16_t lclExecute(StmtRecord *stmt)
{
    if (!check_stmt_handle(stmt, 1))
        return SQL_INVALID_HANDLE;
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    ExecutionDiags diags(stmt);
    DbcRecord *dbc = stmt->dbc;
    const int base = stmt->command_handle_base;
    stmt->failed = 0;
    const uint32_t cls = stmt->stmt_class;
    if (cls == STMT_CLASS_COMMIT || cls == STMT_CLASS_ROLLBACK)
        return end_transaction_as_statement(stmt, cls);
    if (!stmt->saved_text && stmt->prepared == 0)
        return post_sqlstate_text(nullptr, nullptr, stmt, nullptr, "HY010", 0,
                                  "SQLExecute() called with no previous SQLPrepare()");
    if (stmt_cursor_open(stmt))
        return post_sqlstate_text(nullptr, nullptr, stmt, nullptr, "24000", 0,
                                  "SQLExecute() called with cursor already open");
    if (stmt->ipd->count > stmt->apd->count) {
        debug_log("SQLExecute(): wrong number of params: ipd %d, apd %d\n", stmt->ipd->count, stmt->apd->count);
        stmt->failed = 1;
        return post_sqlstate(nullptr, nullptr, stmt, "07001", 0);
    }
    // The block below is skipped when the signatures agree, as prepared is still 2. If they
    // differ, drop_definitions_for_redefine leaves prepared at 0, so Compile runs, but the removal
    // of a trial compile does not.
    if (stmt->prepared == 2 && stmt->ipd->count > 0 && param_spec_signature(stmt) != stmt->defined_params &&
        !drop_definitions_for_redefine(stmt)) {
        stmt->failed = 1;
        return SQL_ERROR;
    }
    if (stmt->prepared != 2) {
        // A trial compile has used the same cursor name or handle that the full compile is about
        // to use, so its declaration or definition is removed first.
        if (stmt->prepared == 1) {
            if (cls == STMT_CLASS_CURSOR) {
                debug_log("undeclaring cursor\n");
                send_text(stmt, "UNDECLARE CURSOR ", stmt->working_cursor_name, false);
            } else {
                debug_log("dropping RDA as stmt kind %d\n", static_cast<int>(cls));
                send_drop(stmt, base + 1);
            }
        }
        if (Compile(stmt, 0) != SQL_SUCCESS) {
            stmt->failed = 1;
            return SQL_ERROR;
        }
    }
    if (stmt->ipd->count != 0 && param_waits_for_data(stmt)) {
        stmt->data_at_exec_phase = 1;
        return SQL_NEED_DATA;
    }
    // A result other than an error is kept and returned at the end if the execution itself gives
    // plain SQL_SUCCESS, so it cannot hide an error or a warning of the execution.
    int16_t checked = CheckParams(stmt);
    if (checked == SQL_ERROR) {
        stmt->failed = 1;
        // The statement was not invoked, so each parameter set is reported as failed and the
        // processed count is 0. With an array size of 3, three status entries are written, so the
        // application's status array must hold at least array_size entries.
        if (stmt->ipd->array_status_ptr) {
            debug_log("CheckParams() failed and array status pointer set. Setting %d elements to "
                      "SQL_PARAM_ERROR.\n",
                      static_cast<int>(stmt->apd->array_size));
            SQLUSMALLINT *status = static_cast<SQLUSMALLINT *>(stmt->ipd->array_status_ptr);
            for (uint64_t i = 0; i < stmt->apd->array_size; ++i)
                status[i] = SQL_PARAM_ERROR;
        }
        if (stmt->ipd->rows_processed_ptr)
            *static_cast<SQLULEN *>(stmt->ipd->rows_processed_ptr) = 0;
        return SQL_ERROR;
    }
    stmt->data_at_exec_phase = 0;
    stmt->state = STMT_NO_CURSOR;
    const bool values = stmt->ipd->count > 0;
    int16_t rc;
    if (cursor_class(cls)) {
        stmt->apd->array_size = 1;
        rc = static_cast<int16_t>(send_invoke(stmt, base + 2, 1, values));
        if (rc == SQL_SUCCESS) {
            stmt->executed = 1;
            stmt->state = STMT_CURSOR_OPEN;
            stmt->cache_failure = 0;
        } else if (rc == SQL_ERROR) {
            stmt->failed = 1;
        }
    } else {
        rc = rows_without_cursor(stmt, static_cast<int16_t>(send_invoke(stmt, base + 1, 1, values)));
        // A statement that found no row has run all the same: its count is 0.
        if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA)
            stmt->executed = 1;
        else if (rc == SQL_ERROR)
            stmt->failed = 1;
        if (dbc->autocommit && commit_after_statement(stmt) != SQL_SUCCESS)
            rc = SQL_ERROR;
    }
    // ODBC 2 does not report SQL_NO_DATA for an update or delete that touched no row, so such an
    // application gets SQL_SUCCESS.
    if (rc == SQL_NO_DATA && odbc2_application(stmt))
        rc = SQL_SUCCESS;
    release_put_data(stmt, 0);
    if (rc == SQL_SUCCESS)
        rc = checked;
    return rc;
}

int16_t lclSetCursorName(StmtRecord *stmt, const void *name, int16_t length, int wide)
{
    if (!name)
        return post_sqlstate(nullptr, nullptr, stmt, "HY009", 0);
    if (length < 0 && length != SQL_NTS)
        return post_sqlstate(nullptr, nullptr, stmt, "HY090", 0);
    int32_t chars = length;
    if (length == SQL_NTS)
        chars = wide ? wide_length(static_cast<const SQLWCHAR *>(name))
                     : static_cast<int32_t>(strlen(static_cast<const char *>(name)));
    char *converted = wide ? wide_to_utf8_alloc(3, stmt, static_cast<const SQLWCHAR *>(name), chars)
                           : narrow_dup_alloc(3, stmt, static_cast<const char *>(name), chars);
    if (!converted)
        return SQL_ERROR;
    // chars counts what the caller passed and n the bytes after conversion. Requiring them to be
    // equal refuses characters that take several bytes in UTF-8, and a NUL inside the length: "é1"
    // given wide has 2 characters but 3 bytes and ends in 34000. Names that begin with SQL_CUR are
    // reserved by ODBC for those a driver generates.
    size_t n = strlen(converted);
    // The name goes into statement texts: only an identifier is taken.
    bool ok = chars > 0 && chars <= MAX_CURSOR_NAME_CHARS && n <= MAX_CURSOR_NAME_BYTES &&
              static_cast<size_t>(chars) == n && strncasecmp(converted, "SQL_CUR", 7) != 0 &&
              isalpha(static_cast<unsigned char>(converted[0]));
    for (size_t i = 0; ok && i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(converted[i]);
        ok = c < 128 && (isalnum(c) || c == '_');
    }
    int16_t rc = SQL_SUCCESS;
    if (!ok) {
        rc = post_sqlstate(nullptr, nullptr, stmt, "34000", 0);
    } else if (stmt_cursor_open(stmt)) {
        rc = post_sqlstate_text(nullptr, nullptr, stmt, nullptr, "24000", 0,
                                "SQLSetCursorName() called with cursor already open");
    } else {
        bool used = false;
        {
            std::lock_guard<DrvMutex> lock(registry_mutex());
            // Names are compared without regard to case and only within this connection. The
            // statement itself is left out, so setting its present name again succeeds.
            for (StmtRecord *other = stmt->dbc->statements; other; other = other->next)
                if (other != stmt && strcasecmp(other->cursor_name, converted) == 0)
                    used = true;
        }
        if (used) {
            rc = post_sqlstate(nullptr, nullptr, stmt, "3C000", 0);
        } else {
            // The NUL is copied as well. A statement already prepared goes on under its
            // working_cursor_name until the next prepare or direct execution takes over this name.
            memcpy(stmt->cursor_name, converted, n + 1);
            stmt->cursor_name_length = static_cast<int16_t>(n);
        }
    }
    free(converted);
    return rc;
}

int16_t lclGetCursorName(StmtRecord *stmt, void *buffer, int16_t buffer_length, int16_t *length, int wide)
{
    if (buffer_length < 0)
        return post_sqlstate(nullptr, nullptr, stmt, "HY090", 0);
    // In the wide form buffer_length counts characters of two bytes, so it is doubled for the
    // copy, and the length that comes back is halved.
    int16_t full = 0;
    int rc = copy_server_text_short(nullptr, stmt, buffer, wide ? 2 * buffer_length : buffer_length, &full,
                                    stmt->cursor_name, stmt->cursor_name_length, 1, wide);
    if (length)
        *length = static_cast<int16_t>(wide ? full / 2 : full);
    return rc < 0 ? SQL_ERROR : rc == 1 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// Takes no statement lock, since the execution to be cancelled holds it until it returns. The flag
// is raised before the request goes out and taken back if sending fails. On a connection limited
// to one statement the call is refused straight away.
int16_t request_cancel(DbcRecord *dbc, StmtRecord *stmt)
{
    if (dbc->one_statement_per_connection)
        return SQL_ERROR;
    stmt->cancel_flag = 1;
    if (send_cancel(stmt) != 0) {
        stmt->cancel_flag = 0;
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}
