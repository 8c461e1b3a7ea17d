/*
 * Answers what an application asks about the columns of a result: how many there are, a summary of
 * one column, or a single attribute of it. The answers come from the statement's implementation
 * row descriptor (ird). Each entry point takes the statement's lock, lets compile_on_demand fill
 * in a missing description, checks the column number and then reads the column's DescItem. Names
 * and other texts go out through copy_text, whose lengths are in bytes, and date and time type
 * codes go through odbc_type.
 */
#include "libs/nrvodbc/resultdesc.h"

#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/copyout.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/execute.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/trace.h"

namespace {

// A query prepared but never compiled (its compile at SQLPrepare failed)
// is compiled now so that its columns are known.
int16_t compile_on_demand(StmtRecord *stmt, bool explain_too)
{
    // An EXPLAIN counts only for callers that pass explain_too: lclNumResultCols and
    // lclDescribeCol do, lclColAttribute does not.
    bool cursor = stmt->stmt_class == STMT_CLASS_CURSOR || (explain_too && stmt->stmt_class == STMT_CLASS_EXPLAIN);
    // Statements of another class, and those already prepared or executed, keep the description
    // they have.
    if (!cursor || stmt->prepared != 0 || stmt->executed)
        return SQL_SUCCESS;
    // Any result but SQL_SUCCESS counts as failure here, SQL_SUCCESS_WITH_INFO included.
    return Compile(stmt, 1) == SQL_SUCCESS ? SQL_SUCCESS : SQL_ERROR;
}

// An ODBC 2 application expects the older date, time and timestamp codes 9 to 11 in place of 91 to
// 93. Subtracting 82 maps them in order: 91 becomes 9, 92 becomes 10 and 93 becomes 11. Other
// types, and connections without an environment, pass through unchanged.
int16_t odbc_type(const StmtRecord *stmt, int16_t type)
{
    if (stmt->dbc->env && stmt->dbc->env->odbc_version == SQL_OV_ODBC2 && type >= 91 && type <= 93)
        return static_cast<int16_t>(type - 82);
    return type;
}

// Maps a copy result to an ODBC return code: negative is an error, 1 is success with information,
// and anything else is plain success.
int16_t to_return_code(int copied) { return copied < 0 ? SQL_ERROR : copied == 1 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS; }

// A text into a buffer of capacity bytes; with no buffer only the length.
int16_t copy_text(StmtRecord *stmt, void *buffer, int32_t capacity, int16_t *length, const char *text, int wide)
{
    int32_t n = static_cast<int32_t>(strlen(text));
    if (!buffer) {
        // The length is in bytes, so a wide text counts two for each UTF-16 unit: a name of 5
        // units gives 10.
        if (length)
            *length = static_cast<int16_t>(wide ? 2 * wide_units_of_utf8(stmt, text, n) : n);
        return SQL_SUCCESS;
    }
    return to_return_code(copy_server_text_short(nullptr, stmt, buffer, capacity, length, text, n, 1, wide));
}

} // namespace

int16_t lclNumResultCols(StmtRecord *stmt, int16_t *count)
{
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    // Without a statement class nothing was prepared or executed, which ODBC calls a function
    // sequence error (HY010).
    if (stmt->stmt_class == STMT_CLASS_NONE)
        return post_sqlstate_text(nullptr, nullptr, stmt, nullptr, "HY010", 0,
                                  "SQLNumResultCols() called with no prepared or executed statement");
    if (compile_on_demand(stmt, true) != SQL_SUCCESS)
        return SQL_ERROR;
    // Cursor control statements report 0 columns whatever the descriptor holds.
    if (count)
        *count = stmt->stmt_class == STMT_CLASS_CURSOR_CONTROL ? 0 : stmt->ird->count;
    return SQL_SUCCESS;
}

int16_t lclDescribeCol(StmtRecord *stmt, uint16_t column, void *name, int16_t buffer_length, int16_t *name_length,
                       int16_t *data_type, uint64_t *column_size, int16_t *decimal_digits, int16_t *nullable, int wide)
{
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    if (compile_on_demand(stmt, true) != SQL_SUCCESS)
        return SQL_ERROR;
    DescRecord *ird = stmt->ird;
    // Tested before the column number, so that a statement without a result gets HY010 and not the
    // invalid column error 07009.
    if (ird->count <= 0)
        return post_sqlstate_text(nullptr, nullptr, stmt, nullptr, "HY010", 0,
                                  "SQLDescribeCol() called with no column information from server");
    // Columns count from 1. Column 0, which ODBC uses for bookmarks, is refused like one past the
    // end.
    DescItem *item = column == 0 || column > ird->count ? nullptr : find_desc_item(ird, column);
    if (!item)
        return post_sqlstate(nullptr, nullptr, stmt, "07009", 0);
    if (buffer_length < 0)
        return post_sqlstate(nullptr, nullptr, stmt, "HY090", 0);
    int16_t full = 0;
    // In the wide form buffer_length counts characters while copy_text wants bytes: 31 characters
    // become 62 bytes. The name is copied before the other outputs are set, so an error here
    // leaves them untouched.
    int16_t rc = copy_text(stmt, name, wide ? 2 * buffer_length : buffer_length, &full, item->name, wide);
    if (rc == SQL_ERROR)
        return rc;
    // Back from bytes to characters for the wide form: a full length of 62 is reported as 31.
    if (name_length)
        *name_length = static_cast<int16_t>(wide ? full / 2 : full);
    if (data_type)
        *data_type = odbc_type(stmt, item->concise_type);
    // The cast to 32 unsigned bits keeps a negative size from being sign-extended into a huge
    // 64-bit value.
    if (column_size)
        *column_size = static_cast<uint32_t>(item->column_size);
    if (decimal_digits)
        *decimal_digits = item->scale;
    // Reported as unknown for every column; the descriptor's own value is available through
    // SQL_DESC_NULLABLE in lclColAttribute.
    if (nullable)
        *nullable = SQL_NULLABLE_UNKNOWN;
    // A limit of 0 or more can turn a copy's SQL_SUCCESS_WITH_INFO into plain success. With a
    // limit of 30, a name of 40 characters and a buffer too small for it, the caller gets length
    // 30 and SQL_SUCCESS. A name of 25 that does not fit its buffer keeps the warning, provided
    // the caller asked for the length. A negative limit turns this off.
    const int32_t limit = stmt->dbc->max_column_name_length;
    if (limit >= 0 && rc == SQL_SUCCESS_WITH_INFO) {
        if (!name_length) {
            rc = SQL_SUCCESS;
        } else if (*name_length > limit) {
            rc = SQL_SUCCESS;
            *name_length = static_cast<int16_t>(limit);
        }
    }
    return rc;
}

int16_t lclColAttribute(void *handle, uint16_t column, uint16_t field, void *buffer, int16_t buffer_length,
                        int16_t *string_length, int64_t *numeric, int wide)
{
    const char *fn = wide ? "SQLColAttributeW" : "SQLColAtttributeA";
    // Writes the same argument list on entry (entry 1) and on exit (entry 0), so both records of a
    // call stay alike.
    auto trace = [&](int entry, int16_t rc) {
        trace_call(fn, entry, rc, "StatementHandle", TR_HSTMT, 0, handle, "ColumnNumber", TR_SMALLINT,
                   static_cast<int>(column), "FieldIdentifier", TRT(TR_SMALLINT, TRN_DESC_FIELD),
                   static_cast<int>(field), "CharacterAttribute", TR_POINTER, 0, buffer, "BufferLengthBytes",
                   TR_SMALLINT, static_cast<int>(buffer_length), "StringLengthBytes", TR_SMALLINT_PTR,
                   entry ? 0 : 1, string_length, "NumericAttribute", TR_LEN_PTR, entry ? 0 : 1, numeric,
                   static_cast<const char *>(nullptr));
    };
    trace(1, 0);
    int16_t local_length = 0;
    // A caller may pass no length pointer; the local stand-by lets the code below write through
    // length without testing it.
    int16_t *length = string_length ? string_length : &local_length;
    *length = 0;
    StmtRecord *stmt = check_stmt_handle(handle, 1);
    if (!stmt) {
        debug_log("SQLColAttribute called with invalid stmt handle %p\n", handle);
        trace(0, SQL_INVALID_HANDLE);
        return SQL_INVALID_HANDLE;
    }
    int16_t rc = SQL_SUCCESS;
    {
        // The inner block ends the lock before the exit trace is written.
        std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
        DescRecord *ird = stmt->ird;
        DescItem *item = nullptr;
        // Numeric results go through here because the caller may pass no numeric pointer, for
        // instance when asking for a text field.
        auto number = [&](int64_t v) {
            if (numeric)
                *numeric = v;
        };
        if (compile_on_demand(stmt, false) != SQL_SUCCESS) {
            rc = SQL_ERROR;
        } else if (field == SQL_DESC_COUNT) {
            // The count belongs to the whole result, so it is answered before the column number is
            // checked: column 0 is accepted, and so is a result without columns.
            number(ird->count);
        } else if (ird->count <= 0) {
            // 07005 says that the statement has no result columns to describe.
            rc = post_sqlstate(nullptr, nullptr, stmt, "07005", 0);
        } else if (column == 0 || column > ird->count) {
            rc = post_sqlstate(nullptr, nullptr, stmt, "07009", 0);
        } else if (field == SQL_DESC_AUTO_UNIQUE_VALUE) {
            // Needs no descriptor record, so it is answered before the lookup.
            number(0);
        } else {
            // Numeric fields are answered inside the switch. Text fields only set text there, and
            // the copy with its length checks follows once after it.
            item = find_desc_item(ird, column);
            const char *text = nullptr;
            bool known = true;
            switch (field) {
            case SQL_DESC_CONCISE_TYPE: if (item) number(odbc_type(stmt, item->concise_type)); break;
            case SQL_COLUMN_LENGTH:
            case SQL_DESC_OCTET_LENGTH:
                // The connection setting decides whether this length is the item's character
                // length or its octet length; SQL_DESC_LENGTH below always gives the former.
                if (item)
                    number(stmt->dbc->report_str_bytes_in_chars ? static_cast<int64_t>(item->length)
                                                                : item->octet_length);
                break;
            case SQL_COLUMN_PRECISION:
            case SQL_DESC_PRECISION: if (item) number(item->precision); break;
            case SQL_COLUMN_SCALE:
            case SQL_DESC_SCALE: if (item) number(item->scale); break;
            case SQL_DESC_DISPLAY_SIZE: if (item) number(item->display_size); break;
            case SQL_DESC_UNSIGNED: if (item) number(item->unsigned_); break;
            case SQL_DESC_FIXED_PREC_SCALE: if (item) number(item->fixed_prec_scale); break;
            case SQL_DESC_UPDATABLE: if (item) number(item->updatable); break;
            case SQL_DESC_CASE_SENSITIVE: if (item) number(item->case_sensitive); break;
            case SQL_DESC_SEARCHABLE: if (item) number(item->searchable); break;
            case SQL_DESC_NUM_PREC_RADIX: if (item) number(item->radix); break;
            // Passed on as stored; only the concise type is mapped for ODBC 2.
            case SQL_DESC_TYPE: if (item) number(item->type); break;
            case SQL_DESC_LENGTH: if (item) number(static_cast<int64_t>(item->length)); break;
            case SQL_DESC_NULLABLE: if (item) number(item->nullable); break;
            case SQL_DESC_UNNAMED: if (item) number(item->unnamed); break;
            case SQL_DESC_TYPE_NAME: text = item ? item->type_name : nullptr; break;
            case SQL_DESC_TABLE_NAME: text = item ? item->table_name : nullptr; break;
            case SQL_DESC_SCHEMA_NAME: text = item ? item->schema_name : nullptr; break;
            case SQL_DESC_LABEL: text = item ? item->label : nullptr; break;
            case SQL_DESC_BASE_COLUMN_NAME: text = item ? item->base_column_name : nullptr; break;
            case SQL_DESC_BASE_TABLE_NAME: text = item ? item->base_table_name : nullptr; break;
            case SQL_DESC_LITERAL_PREFIX: text = item ? item->literal_prefix : nullptr; break;
            case SQL_DESC_LITERAL_SUFFIX: text = item ? item->literal_suffix : nullptr; break;
            case SQL_DESC_LOCAL_TYPE_NAME: text = item ? item->local_type_name : nullptr; break;
            case SQL_DESC_NAME: text = item ? item->name : nullptr; break;
            case SQL_DESC_CATALOG_NAME:
                text = "";
                break;
            default:
                known = false;
                break;
            }
            if (!known)
                rc = post_sqlstate(nullptr, nullptr, stmt, "HY091", 0);
            else if (text && field == SQL_DESC_CATALOG_NAME) {
                // The empty name needs just its terminator, two bytes in the wide form. A buffer
                // too small even for that is left alone and the call still succeeds.
                if (buffer && buffer_length >= (wide ? 2 : 1))
                    memset(buffer, 0, wide ? 2 : 1);
                *length = 0;
            } else if (text) {
                // Here buffer_length is already in bytes in both forms, so unlike in
                // lclDescribeCol nothing is doubled or halved. A negative length is refused even
                // when no buffer was given.
                rc = buffer_length < 0 ? post_sqlstate(nullptr, nullptr, stmt, "HY090", 0)
                                       : copy_text(stmt, buffer, buffer_length, length, text, wide);
            }
        }
    }
    trace(0, rc);
    return rc;
}
