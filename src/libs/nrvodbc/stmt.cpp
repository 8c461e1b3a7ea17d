/*
 * Creates and destroys statement records and finds column values in a row image. lclAllocStmt
 * links the new record into its connection's list, then adds the row buffer, the connection's
 * defaults and the four implicit descriptors. If one of those allocations fails it hands the
 * half-built record to lclFreeStmt, which therefore has to cope with parts that were never set up.
 * The registry mutex guards changes to the statement list.
 */
#include "libs/nrvodbc/stmt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sql.h>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/execute.h"
#include "libs/nrvodbc/fetch.h"
#include "libs/nrvodbc/handles.h"

int16_t lclAllocStmt(DbcRecord *dbc, StmtRecord **out)
{
    if (!out)
        return post_sqlstate(nullptr, dbc, nullptr, "HY009", 0);
    *out = nullptr;
    if (!dbc_is_connected(dbc))
        return post_sqlstate(nullptr, dbc, nullptr, "08003", 0);
    void *mem = AllocMem(nullptr, dbc, nullptr, sizeof(StmtRecord));
    if (!mem)
        return post_sqlstate(nullptr, dbc, nullptr, "HY001", 0);
    // The empty parentheses zero the plain members before construction. lclFreeStmt relies on that
    // when a later step here fails.
    StmtRecord *stmt = new (mem) StmtRecord();
    // Either each statement locks for itself, or all statements of the connection share the
    // connection's mutex.
    stmt->lock_owner = dbc->use_statement_locks ? &stmt->mutex : &dbc->mutex;
    stmt->dbc = dbc;
    stmt->session = &dbc->session;
    {
        std::lock_guard<DrvMutex> lock(registry_mutex());
        stmt->next = dbc->statements;
        dbc->statements = stmt;
    }
    if (dbc->row_buffer_size > 0) {
        stmt->rowBuffer =
            static_cast<char *>(GrowRowBuffer(nullptr, nullptr, 0, static_cast<size_t>(dbc->row_buffer_size)));
        if (!stmt->rowBuffer) {
            debug_log("lclAllocStmt: AllocMem of %d bytes for rowBuffer failed!!!\n", dbc->row_buffer_size);
            // Posted on the connection, since the statement is about to go.
            int16_t rc = post_sqlstate(nullptr, dbc, nullptr, "HY001", 0);
            lclFreeStmt(stmt, SQL_DROP);
            return rc;
        }
        // Set only once the buffer exists, so that lclFreeStmt passes a size that matches the
        // pointer.
        stmt->row_buffer_size = dbc->row_buffer_size;
    }
    stmt->first_batch_pending = 1;
    for (int i = 0; i < 9; ++i)
        stmt->attrs[i] = dbc->stmt_attr_defaults[i];
    if (dbc->statements_share_transaction_numbers)
        stmt->statement_number = dbc->statement_counter++;
    // Each statement reserves four command handles: with the counter at 8 this one owns 8 to 11
    // and the next starts at 12.
    stmt->command_handle_base = dbc->command_handle_counter;
    dbc->command_handle_counter += 4;
    // The record's address makes the default name differ from that of any other live statement in
    // the process.
    snprintf(stmt->cursor_name, sizeof stmt->cursor_name, "%s%p", "SQL_CUR", static_cast<void *>(stmt));
    stmt->cursor_name_length = static_cast<int16_t>(strlen(stmt->cursor_name));

    // The order gives each descriptor its kind: 0 ARD, 1 IRD, 2 APD, 3 IPD.
    DescRecord **slots[4] = {&stmt->ard, &stmt->ird, &stmt->apd, &stmt->ipd};
    for (uint32_t kind = 0; kind < 4; ++kind) {
        DescRecord *desc = nullptr;
        int16_t rc = alloc_explicit_desc(dbc, &desc);
        if (rc != SQL_SUCCESS) {
            lclFreeStmt(stmt, SQL_DROP);
            return rc;
        }
        desc->kind = kind;
        // lclFreeStmt finds the descriptors by this mark and the owner, also after a failure part
        // way through the loop.
        desc->implicit = 1;
        desc->stmt = stmt;
        *slots[kind] = desc;
    }
    *out = stmt;
    return SQL_SUCCESS;
}

const char *row_value(const StmtRecord *stmt, const char *row, int32_t offset)
{
    if (offset >= 0)
        return row + offset;
    // Offset -2 gives entry 0 and -5 gives entry 3. For -1 the result wraps to a huge index, which
    // the test for -2 or less keeps out.
    size_t k = static_cast<size_t>(-2 - static_cast<int64_t>(offset));
    return offset <= -2 && k < stmt->long_values.size() ? stmt->long_values[k].get() : nullptr;
}

int16_t lclFreeStmt(StmtRecord *stmt, int16_t option)
{
    if (option != SQL_DROP)
        return free_stmt_option(stmt, option);
    DbcRecord *dbc = stmt->dbc;
    // The server forgets the statement's cursor and definitions too.
    if (stmt->stmt_class != STMT_CLASS_NONE)
        reset_statement(stmt);
    {
        std::lock_guard<DrvMutex> lock(registry_mutex());
        // Walking the links rather than the records lets the first statement be removed like any
        // other.
        for (StmtRecord **link = &dbc->statements; *link; link = &(*link)->next) {
            if (*link == stmt) {
                *link = stmt->next;
                break;
            }
        }
    }
    // The statement's own descriptors, found by owner so that a replaced
    // ARD or APD pointer cannot leave one behind.
    for (bool again = true; again;) {
        // The scan starts over from the head after each release, because d and its next pointer
        // cannot be relied on once release_desc has run.
        again = false;
        for (DescRecord *d = dbc->descriptors; d; d = d->next) {
            if (d->implicit && d->stmt == stmt) {
                release_desc(d);
                again = true;
                break;
            }
        }
    }
    clear_diag_list(&stmt->diags);
    clear_diag_queue(&stmt->exec_diags);
    while (DescItem *spare = stmt->spare_ird_items) {
        stmt->spare_ird_items = spare->next;
        FreeMem(spare, sizeof *spare, MEM_DESC);
    }
    FreeRowBuffer(stmt->rowBuffer, static_cast<size_t>(stmt->row_buffer_size));
    FreeMem(stmt->saved_text, 0, MEM_OTHER);
    // The record was built in place in memory from AllocMem, so its destructor is called by hand
    // to free the strings and long values before the memory goes back.
    stmt->~StmtRecord();
    FreeMem(stmt, sizeof(StmtRecord), MEM_STMT);
    return SQL_SUCCESS;
}
