/*
 * Delivers the rows of an open cursor to the application and closes that cursor. The fetch calls
 * step through the row buffer with next_row, which asks the server for another batch when the
 * buffer is used up, and hand each bound column to deliver_column_value. They share the
 * statement's state, current_row, rows_in_buffer and batch_status, so these fields must change
 * together. A fetch has to position the cursor before lclGetData can read a column of the current
 * row. free_stmt_option sends the closing commands, resets these fields and then commits when no
 * other cursor needs the transaction.
 */
#include "libs/nrvodbc/fetch.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/convert.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/params.h"
#include "libs/nrvodbc/reply.h"
#include "libs/nrvodbc/request.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/transact.h"

namespace {

// Positions in the statement's attrs array, not the ODBC attribute numbers.
constexpr int ATTR_MAX_ROWS = 3;
constexpr int ATTR_ROWSET_SIZE = 6;

bool odbc2_application(const StmtRecord *stmt)
{
    // A missing connection or environment counts as not ODBC 2, so the date and time codes are
    // then left unmapped.
    return stmt->dbc && stmt->dbc->env && stmt->dbc->env->odbc_version == SQL_OV_ODBC2;
}

bool cursor_class(uint32_t c) { return c == STMT_CLASS_CURSOR || c == STMT_CLASS_EXPLAIN; }

bool cursor_open(const StmtRecord *stmt)
{
    // Cached cursors count as open here although the server no longer holds them; cursor_on_server
    // leaves them out.
    return stmt->state == STMT_CURSOR_OPEN || stmt->state == STMT_CURSOR_POSITIONED ||
           stmt->state == STMT_CACHED_OPEN || stmt->state == STMT_CACHED_POSITIONED;
}

bool cached(const StmtRecord *stmt)
{
    return stmt->state == STMT_CACHED_OPEN || stmt->state == STMT_CACHED_POSITIONED;
}

int16_t post_text(StmtRecord *stmt, const char *state, const char *text)
{
    return post_sqlstate_text(nullptr, nullptr, stmt, nullptr, state, 0, text);
}

// The C type whose buffer rules apply: SQL_C_DEFAULT stands for the
// default type of the column.
int16_t sizing_type(StmtRecord *stmt, uint16_t column, int16_t c_type)
{
    // The result can still be SQL_C_DEFAULT when the column has no description, so callers that
    // need a real type must check for that column themselves.
    if (c_type != SQL_C_DEFAULT)
        return c_type;
    DescItem *ird = find_desc_item(stmt->ird, column);
    return ird ? CDefaultType(ird->concise_type) : c_type;
}

int32_t element_length(int16_t c_type, int64_t buffer_length)
{
    // Only character and binary types take their size from the caller. A fixed-size type ignores
    // buffer_length, so an application may pass 0 for it.
    if (c_type == SQL_C_CHAR || c_type == SQL_C_BINARY || c_type == SQL_C_WCHAR)
        return static_cast<int32_t>(std::min<int64_t>(buffer_length, INT32_MAX));
    return c_type_octet_size(c_type);
}

int16_t closed_cursor_failure(StmtRecord *stmt, const char *what)
{
    // Reached only with cache_failure set: 1 selects the message about size, any other value the
    // general one.
    debug_log("Statement %p: attempt made to %s from cursor which has been closed but which we failed to cache.\n",
              static_cast<void *>(stmt), what);
    return post_text(stmt, "HY000",
                     stmt->cache_failure == 1 ? "Result set too big for caching on commit" : "Failed to cache result set");
}

// Grows the batch (and the row buffer) before a request, by doubling
// within the connection's limits.
void grow_batch(StmtRecord *stmt)
{
    // A statement in single-row mode keeps its batch size for good.
    if (stmt->single_row)
        return;
    // The first request goes out with the initial batch size. Clearing the flag here lets the
    // second request be the first one that grows.
    if (stmt->first_batch_pending) {
        stmt->first_batch_pending = 0;
        return;
    }
    const DbcRecord *dbc = stmt->dbc;
    // The row_size test also protects the divisions below from a zero divisor.
    if (stmt->growth_stopped || stmt->rows_per_batch >= dbc->max_prefetch_rows || stmt->row_size <= 0)
        return;
    // Computed in 64 bits so that neither the doubling nor the byte size overflows. With 100 rows
    // per batch, 50-byte rows, a limit of 1000 rows and a buffer limit of 8000 bytes, the target
    // is first 200 rows or 10000 bytes, then cut to 160 rows or 8000 bytes.
    int64_t target = std::min<int64_t>(2 * static_cast<int64_t>(stmt->rows_per_batch), dbc->max_prefetch_rows);
    int64_t size = target * stmt->row_size;
    if (size > dbc->max_row_buffer_size) {
        target = dbc->max_row_buffer_size / stmt->row_size;
        size = target * stmt->row_size;
    }
    // Both limits are reached. In the example above the next call computes 160 rows and 8000 bytes
    // again and stops growing here. When only the buffer is large enough already, the row count
    // still rises below.
    if (stmt->row_buffer_size >= size && stmt->rows_per_batch >= target) {
        stmt->growth_stopped = 1;
        return;
    }
    if (stmt->row_buffer_size < size) {
        // The old pointer and size stay in the record until the larger buffer is known to exist,
        // because the fallback below goes on using them.
        char *bigger = static_cast<char *>(GrowRowBuffer(stmt->dbc, stmt->rowBuffer, static_cast<size_t>(stmt->row_buffer_size), static_cast<size_t>(size)));
        if (bigger) {
            stmt->rowBuffer = bigger;
            stmt->row_buffer_size = static_cast<int32_t>(size);
        } else {
            // Without more memory the batch takes what the present buffer can hold, at most double
            // the old count, and no further growth is tried.
            stmt->growth_stopped = 1;
            target = std::min<int64_t>({stmt->row_buffer_size / stmt->row_size, dbc->max_prefetch_rows,
                                        2 * static_cast<int64_t>(stmt->rows_per_batch)});
        }
    }
    stmt->rows_per_batch = static_cast<int32_t>(target);
}

int16_t request_batch(StmtRecord *stmt, bool grow)
{
    // Growing may replace the row buffer, so this is done only when its rows are used up; a row
    // pointer taken earlier must not be used afterwards.
    if (grow)
        grow_batch(stmt);
    int16_t rc = static_cast<int16_t>(send_invoke(stmt, stmt->command_handle_base, stmt->rows_per_batch, false));
    // The end of the rows is told by the batch status; rows fetched before it
    // in the same call are delivered all the same.
    return rc == SQL_NO_DATA ? SQL_SUCCESS : rc;
}

// Moves to the next row when one is positioned, and fetches a batch when
// the buffer is used up. Returns true with a row at the current position;
// request_rc keeps the result of a batch request.
enum class Next { row, end, failed, stop };

Next next_row(StmtRecord *stmt, bool grow, int16_t *request_rc)
{
    // A cursor that was just opened is not positioned yet, so its first fetch leaves current_row
    // alone and does not skip the first row.
    if (stmt->state == STMT_CURSOR_POSITIONED || stmt->state == STMT_CACHED_POSITIONED)
        stmt->current_row += 1;
    // Zero means no limit. With a limit of 10, the eleventh call finds rows_fetched at 10 and
    // reports the end. Moving current_row to the end of the buffer hides rows that arrived beyond
    // the limit.
    const int32_t max_rows = stmt->attrs[ATTR_MAX_ROWS];
    if (max_rows != 0 && stmt->rows_fetched >= static_cast<uint32_t>(max_rows)) {
        stmt->batch_status = SQL_NO_DATA;
        stmt->current_row = stmt->rows_in_buffer;
    }
    // A cached cursor has all the rows it will ever have. Setting the end status here keeps the
    // next test from sending a request for a cursor the server has dropped.
    if (cached(stmt) && stmt->current_row >= stmt->rows_in_buffer)
        stmt->batch_status = SQL_NO_DATA;
    // A request goes out only while batch_status is 0; after an end or an error no later fetch
    // reaches the server.
    if (stmt->current_row >= stmt->rows_in_buffer && stmt->batch_status == 0) {
        *request_rc = request_batch(stmt, grow);
        // The request failed but the batch status did not change, so the cursor has not ended and
        // a later fetch may ask again.
        if (*request_rc == SQL_ERROR && stmt->batch_status == 0)
            return Next::stop;
    }
    // Tested again after a possible request. Rows still in the buffer come first, and an end or
    // error status takes effect only once they are used up.
    if (stmt->current_row >= stmt->rows_in_buffer)
        return stmt->batch_status == SQL_NO_DATA ? Next::end : Next::failed;
    return Next::row;
}

void become_positioned(StmtRecord *stmt)
{
    // This count runs over the whole life of the cursor, not per batch, and is what the row limit
    // in next_row is compared with.
    stmt->rows_fetched += 1;
    if (stmt->state == STMT_CACHED_OPEN)
        stmt->state = STMT_CACHED_POSITIONED;
    else if (stmt->state == STMT_CURSOR_OPEN)
        stmt->state = STMT_CURSOR_POSITIONED;
    // Progress recorded while reading the previous row's values must not carry over to the new
    // row.
    for (DescItem *ird = stmt->ird->records; ird; ird = ird->next) {
        ird->delivered_offset = 0;
        ird->units_offset = 0;
    }
}

// A cursor whose last batch ended with a server error answers every later
// fetch with an error row and no request; the server's record went with the
// call that received the batch, so such a call needs its own record.
int16_t post_failed_cursor(StmtRecord *stmt)
{
    // Five characters and the terminator. The general state stays when batch_status holds no code
    // to translate.
    char state[6] = "HY000";
    if (stmt->batch_status != 0)
        sqlstate_from_code(static_cast<int32_t>(stmt->batch_status), state);
    return post_text(stmt, state, "The result set ended with an error; no further rows can be fetched");
}

const char *current_row_image(const StmtRecord *stmt)
{
    // Widened before the multiplication, so that a large buffer cannot overflow a 32-bit offset.
    return stmt->rowBuffer + static_cast<int64_t>(stmt->current_row) * stmt->row_size;
}

} // namespace


int is_known_c_type(int16_t c_type)
{
    // The result is the reverse of what the name suggests: 0 for an accepted type, 1 for an
    // unknown one. Callers therefore test for a value other than 0.
    switch (c_type) {
    case 1: case 2: case 4: case 5: case 7: case 8: case 91: case 92: case 93: case 99: case -99:
    case -28: case -27: case -26: case -25: case -18: case -17: case -16: case -15: case -11: case -8:
    case -7: case -6: case -2:
        return 0;
    default:
        return c_type >= 101 && c_type <= 113 ? 0 : 1;
    }
}

int16_t lclBindCol(StmtRecord *stmt, uint16_t column, int16_t c_type, void *value, int64_t buffer_length,
                   int64_t *length_or_indicator)
{
    if (column == 0)
        return post_sqlstate(nullptr, nullptr, stmt,
                             c_type == SQL_C_BOOKMARK || c_type == SQL_C_VARBOOKMARK ? "HYC00" : "07006", 0);
    // With no result described yet any column number is accepted, so that an application can bind
    // before it prepares. The fetch calls check the number again.
    if (stmt->ird->count > 0 && column > stmt->ird->count)
        return post_sqlstate(nullptr, nullptr, stmt, "07009", 0);
    // Must come before the type check: the ODBC 2 codes for date, time and timestamp (9, 10, 11)
    // are not in the accepted list and would be refused.
    if (odbc2_application(stmt))
        map_datetime_ctype(&c_type, 0);
    if (buffer_length < 0)
        return post_sqlstate(nullptr, nullptr, stmt, "HY090", 0);
    if (is_known_c_type(c_type) != 0)
        return post_sqlstate(nullptr, nullptr, stmt, "HY003", 0);
    // Checked before the record changes, so that a refused binding leaves
    // the previous one as it was.
    if (c_type == SQL_C_DEFAULT && !find_desc_item(stmt->ird, column))
        return post_sqlstate(nullptr, nullptr, stmt, "07009", 0);
    DescItem *item = get_or_add_ard_item(stmt, column);
    if (!item)
        return SQL_ERROR;
    set_desc_record_type(item, c_type, DESC_KIND_ARD);
    item->data_ptr = value;
    // The resolved type serves only for the sizes; the record itself keeps SQL_C_DEFAULT if that
    // was asked for.
    const int16_t sized = sizing_type(stmt, column, c_type);
    item->buffer_length = element_length(sized, buffer_length);
    if (sized == SQL_C_NUMERIC)
        item->precision = 16;
    // Keeps the caller's length, while buffer_length above follows the type. For a fixed-size type
    // bound with length 0, octet_length is 0 and buffer_length is the size of the type.
    item->octet_length = static_cast<int32_t>(std::min<int64_t>(buffer_length, INT32_MAX));
    // The null indicator and the length share one variable of the application, as SQLBindCol has a
    // single argument for both.
    item->indicator_ptr = length_or_indicator;
    item->octet_length_ptr = length_or_indicator;
    // Whatever an earlier binding of this column left here may not fit the new type.
    item->column_decoder = nullptr;
    item->linked_record = nullptr;
    item->bound = 1;
    return SQL_SUCCESS;
}

int16_t lclFetch(StmtRecord *stmt)
{
    // Tested before the plain state check, so that the application learns why its cursor vanished
    // instead of getting a sequence error.
    if (stmt->state == STMT_NO_CURSOR && stmt->cache_failure)
        return closed_cursor_failure(stmt, "fetch");
    if (stmt->state == STMT_NO_CURSOR)
        return post_text(stmt, "HY010", "SQLFetch() called with no open cursor");
    DescRecord *ird = stmt->ird;
    auto *processed = static_cast<SQLULEN *>(ird->rows_processed_ptr);
    if (processed)
        *processed = 0;
    if (ird->count == 0)
        return post_text(stmt, "24000", "SQLFetch() called with no columns to fetch");
    auto *status = static_cast<SQLUSMALLINT *>(ird->array_status_ptr);
    // An array size of 0 is treated as a single row.
    const uint64_t rowset = std::max<uint64_t>(stmt->ard->array_size, 1);

    int16_t request_rc = SQL_SUCCESS;
    bool failure_posted = false;
    uint64_t delivered = 0, error_rows = 0, warning_rows = 0, good_rows = 0;
    for (uint64_t r = 0; r < rowset; ++r) {
        Next next = next_row(stmt, true, &request_rc);
        // The remaining status entries are not written; the result of the request is returned
        // below.
        if (next == Next::stop)
            break;
        if (next == Next::end) {
            // With a rowset of 5 and the end met at row 2, entries 2, 3 and 4 are marked and two
            // rows are counted.
            if (status)
                for (uint64_t k = r; k < rowset; ++k)
                    status[k] = SQL_ROW_NOROW;
            break;
        }
        // The loop goes on, so each remaining row of the rowset becomes an error row too. This
        // costs no further requests, and the record is posted only once per call.
        if (next == Next::failed) {
            // A failed request of this call has posted the server's record.
            if (request_rc == SQL_SUCCESS && !failure_posted) {
                post_failed_cursor(stmt);
                failure_posted = true;
            }
            if (status)
                status[r] = SQL_ROW_ERROR;
            ++error_rows;
            ++delivered;
            continue;
        }
        become_positioned(stmt);
        const char *row = current_row_image(stmt);
        bool failed = false, warned = false;
        for (DescItem *item = stmt->ard->records; item; item = item->next) {
            // Bindings may be older than the result and name a column it does not have. Returning
            // here leaves the processed count at 0.
            if (item->record_number <= 0 || item->record_number > ird->count)
                return post_sqlstate(nullptr, nullptr, stmt, "07009", 0);
            if (!item->bound)
                continue;
            // Records count columns from 1, the delivery counts from 0. The row number selects the
            // element of the application's arrays. A failing column does not keep the others from
            // being delivered.
            int16_t rc = deliver_column_value(stmt, static_cast<uint16_t>(item->record_number - 1), item, row,
                                              static_cast<int32_t>(r), 0);
            if (rc == SQL_ERROR)
                failed = true;
            else if (rc == SQL_SUCCESS_WITH_INFO)
                warned = true;
        }
        if (status)
            status[r] = failed ? SQL_ROW_ERROR : warned ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS;
        ++delivered;
        if (failed)
            ++error_rows;
        else if (warned)
            ++warning_rows, ++good_rows;
        else
            ++good_rows;
    }
    if (processed)
        *processed = delivered;
    // The outcome of a batch request takes precedence over the row counts: a failed request gives
    // SQL_ERROR even if earlier rows of this rowset were delivered.
    if (request_rc != SQL_SUCCESS)
        return request_rc;
    // One bad row among five gives SQL_SUCCESS_WITH_INFO; SQL_ERROR is returned only when no row
    // was good.
    if (error_rows)
        return good_rows ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
    if (warning_rows)
        return SQL_SUCCESS_WITH_INFO;
    return good_rows ? SQL_SUCCESS : SQL_NO_DATA;
}

int16_t lclFetchScroll(StmtRecord *stmt, int16_t orientation)
{
    if (orientation != SQL_FETCH_NEXT)
        return post_sqlstate(nullptr, nullptr, stmt, "HY106", 0);
    return lclFetch(stmt);
}

int16_t lclExtendedFetch(StmtRecord *stmt, uint16_t orientation, uint64_t *row_count, uint16_t *row_status)
{
    if (orientation != SQL_FETCH_NEXT)
        return post_sqlstate(nullptr, nullptr, stmt, "HY106", 0);
    if (stmt->state == STMT_NO_CURSOR && stmt->cache_failure)
        return closed_cursor_failure(stmt, "extended-fetch");
    if (stmt->state == STMT_NO_CURSOR)
        return post_text(stmt, "HY010", "SQLExtendedFetch() called with no open cursor");
    DescRecord *ird = stmt->ird;
    if (ird->count == 0)
        return post_text(stmt, "24000", "SQLExtendedFetch() called with no columns to return");
    // The rowset size comes from its own statement attribute, not from the array size that
    // lclFetch uses; values below 1 count as 1.
    const uint64_t rowset = static_cast<uint64_t>(std::max(stmt->attrs[ATTR_ROWSET_SIZE], 1));
    // Marked in advance, so that a rowset that ends early needs no filling afterwards.
    if (row_status)
        for (uint64_t k = 0; k < rowset; ++k)
            row_status[k] = SQL_ROW_NOROW;
    bool any_problem = false;
    uint64_t k = 0;
    for (; k < rowset; ++k) {
        int16_t request_rc = SQL_SUCCESS;
        // Passing false keeps the batch size as it is; only lclFetch lets batches grow.
        Next next = next_row(stmt, false, &request_rc);
        if (next != Next::row) {
            int16_t rc = stmt->batch_status == SQL_NO_DATA ? SQL_NO_DATA : SQL_ERROR;
            if (k == 0) {
                // When a request of this call failed, its own error stands; otherwise the earlier
                // failure needs a new record. row_count is not written on this path.
                if (rc == SQL_ERROR && request_rc == SQL_SUCCESS)
                    post_failed_cursor(stmt);
                return rc;
            }
            // The rows delivered so far form a short rowset. An ended or failed cursor is met
            // again by the next call, at its first row.
            break;
        }
        become_positioned(stmt);
        const char *row = current_row_image(stmt);
        bool failed = false;
        for (DescItem *item = stmt->ard->records; item; item = item->next) {
            int16_t rc;
            // Unlike in lclFetch, a bad column number marks the row as failed and the loop goes
            // on.
            if (item->record_number <= 0 || item->record_number > ird->count)
                rc = post_sqlstate(nullptr, nullptr, stmt, "07009", 0);
            else
                rc = deliver_column_value(stmt, static_cast<uint16_t>(item->record_number - 1), item, row,
                                          static_cast<int32_t>(k), 0);
            if (rc == SQL_ERROR)
                failed = true;
            if (rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO)
                any_problem = true;
        }
        // A warning shows only in the return value; the status of its row stays SQL_ROW_SUCCESS.
        if (row_status)
            row_status[k] = failed ? SQL_ROW_ERROR : SQL_ROW_SUCCESS;
    }
    if (row_count)
        *row_count = k;
    return any_problem ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

int16_t lclGetData(StmtRecord *stmt, uint16_t column, int16_t c_type, void *value, int64_t buffer_length,
                   int64_t *length_or_indicator)
{
    if (!value)
        return post_sqlstate(nullptr, nullptr, stmt, "HY009", 0);
    if (buffer_length < 0)
        return post_sqlstate(nullptr, nullptr, stmt, "HY090", 0);
    // With several rows per fetch there is no single current row to read from.
    if (stmt->ard->array_size > 1)
        return post_sqlstate(nullptr, nullptr, stmt, "HYC00", 0);
    if (odbc2_application(stmt))
        map_datetime_ctype(&c_type, 0);
    if (is_known_c_type(c_type) != 0)
        return post_sqlstate(nullptr, nullptr, stmt, "HY003", 0);
    DescItem *bound = find_ard_item(stmt, column);
    int16_t sized = c_type;
    // SQL_ARD_TYPE asks for the type of the column's binding; without a binding the default type
    // of the column is used.
    if (c_type == SQL_ARD_TYPE) {
        if (bound) {
            sized = bound->concise_type;
        } else {
            DescItem *ird = find_desc_item(stmt->ird, column);
            sized = ird ? CDefaultType(ird->concise_type) : c_type;
        }
    }
    // Also reached when the binding itself was made with SQL_C_DEFAULT.
    if (sized == SQL_C_DEFAULT) {
        DescItem *ird = find_desc_item(stmt->ird, column);
        if (!ird)
            return post_sqlstate(nullptr, nullptr, stmt, "07009", 0);
        sized = CDefaultType(ird->concise_type);
    }
    if (stmt->state != STMT_CURSOR_POSITIONED && stmt->state != STMT_CACHED_POSITIONED)
        return post_text(stmt, "HY010", "SQLGetData() called with no positioned cursor, call SQLFetch() first");
    if (column == 0)
        return post_sqlstate(nullptr, nullptr, stmt, "HYC00", 0);
    if (column > stmt->ird->count)
        return post_sqlstate(nullptr, nullptr, stmt, "07009", 0);

    // A record of the call's own: the column's binding stays as it is.
    static thread_local DescItem temp;
    // The record outlives the call within its thread. A field that the delivery reads must
    // therefore be overwritten by the copy, reset by blank_desc_item or set below, or a value from
    // the last call would leak in.
    if (bound) {
        memcpy(static_cast<void *>(&temp), bound, sizeof temp);
    } else {
        // Once per value: clearing the whole record would be most of the call.
        blank_desc_item(&temp);
        temp.record_number = static_cast<int16_t>(column);
    }
    // The copy brought these pointers from the binding; the one-off record must not follow them.
    temp.next = nullptr;
    temp.parameter_encoder = nullptr;
    temp.column_decoder = nullptr;
    temp.linked_record = nullptr;
    set_desc_record_type(&temp, c_type == SQL_ARD_TYPE && bound ? bound->concise_type : c_type, DESC_KIND_ARD);
    temp.data_ptr = value;
    temp.buffer_length = element_length(sized, buffer_length);
    // Fills in a precision only where the record has none, whereas lclBindCol sets 16 each time.
    if (sized == SQL_C_NUMERIC && temp.precision == 0)
        temp.precision = 16;
    temp.octet_length = static_cast<int32_t>(std::min<int64_t>(buffer_length, INT32_MAX));
    temp.indicator_ptr = length_or_indicator;
    temp.octet_length_ptr = length_or_indicator;
    temp.column_size = temp.octet_length;
    // The value goes to element 0, and the final 1 marks a single-column read where the fetch
    // calls pass 0.
    return deliver_column_value(stmt, static_cast<uint16_t>(column - 1), &temp, current_row_image(stmt), 0, 1);
}

int16_t lclRowCount(StmtRecord *stmt, int64_t *row_count)
{
    if (stmt->stmt_class != STMT_CLASS_NONE && stmt->executed) {
        // The number of rows of a cursor is not known in advance, so cursors report -1, as does
        // any negative count.
        if (row_count)
            *row_count = cursor_class(stmt->stmt_class) || stmt->row_count < 0 ? -1 : stmt->row_count;
        return SQL_SUCCESS;
    }
    // A failed statement counts as run and having affected 0 rows; only one that was never
    // executed is a sequence error.
    if (stmt->failed) {
        if (row_count)
            *row_count = 0;
        return SQL_SUCCESS;
    }
    return post_text(stmt, "HY010", "SQLRowCount() called without having executed a statement");
}

bool cursor_on_server(const StmtRecord *stmt)
{
    return stmt->state == STMT_CURSOR_OPEN || stmt->state == STMT_CURSOR_POSITIONED;
}

int16_t free_stmt_option(StmtRecord *stmt, int16_t option)
{
    debug_log("lclFreeStmt called for handle %p, option %d\n", static_cast<void *>(stmt), option);
    // SQL_DROP passes this check but matches none of the branches below.
    if (option != SQL_CLOSE && option != SQL_DROP && option != SQL_UNBIND && option != SQL_RESET_PARAMS)
        return post_sqlstate(nullptr, nullptr, stmt, "HY092", 0);
    DbcRecord *dbc = stmt->dbc;
    WireSession *session = stmt->session;

    bool need_commit = !session->transaction_open;
    // Inside an open transaction a commit follows only under autocommit, and only if no other
    // statement of the connection has a cursor on the server, since that commit would end the
    // transaction its cursor depends on. The registry lock keeps the statement list stable during
    // the walk.
    if (!need_commit && dbc->autocommit) {
        need_commit = true;
        std::lock_guard<DrvMutex> lock(registry_mutex());
        for (StmtRecord *other = dbc->statements; other; other = other->next) {
            if (other != stmt && cursor_on_server(other)) {
                debug_log("lclFreeStmt() not autocommitting because there are other open cursors: lpstmt %p has "
                          "cursor in state %d.\n",
                          static_cast<void *>(other), static_cast<int>(other->state));
                need_commit = false;
                break;
            }
        }
    }
    debug_log("needtocommit is %d as autocommit %d, stmt_in_tno %d\n", need_commit ? 1 : 0, dbc->autocommit,
              session->transaction_open);

    if (option == SQL_CLOSE) {
        // A transaction end may have closed the cursor already; a second close must not be sent.
        const bool open_at_server = cursor_open(stmt) && !stmt->closed_at_server;
        // A prepared cursor stays declared with its FETCH defined, and the
        // server describes its result only when FETCH is defined: the
        // description is kept for the next SQLExecute.
        const bool keeps_description =
            !stmt->saved_text && cursor_class(stmt->stmt_class) && stmt->prepared == 2;
        // A statement whose text is still saved locally sends no closing commands.
        if (!stmt->saved_text && cursor_class(stmt->stmt_class)) {
            // CLOSE, DROP and UNDECLARE go out whatever the replies say, and
            // so does the autocommit after them: they travel together and
            // their replies are read after, in order, each as before (one
            // round trip instead of four). Only inside an open transaction:
            // otherwise the first of them begins one, and whether that
            // succeeded decides whether the next begins another, and
            // whether a Commit follows at all.
            const bool ahead = session->transaction_open != 0;
            if (ahead)
                send_ahead_begin(stmt);
            // A prepared cursor is closed through its own command and stays declared. A direct one
            // is closed by name, dropped and undeclared, in that order. The lengths 6 and 17
            // include the trailing space before the name.
            if (stmt->prepared == 2) {
                if (open_at_server)
                    send_invoke(stmt, stmt->command_handle_base + 3, 1, false);
            } else {
                const char *name = stmt->working_cursor_name;
                if (open_at_server)
                    send_execute(stmt, 0, "CLOSE ", 6, name, false, false);
                // A transaction end that cached the rows has dropped them already.
                if (!stmt->closed_at_server) {
                    send_drop(stmt, stmt->command_handle_base);
                    send_execute(stmt, 0, "UNDECLARE CURSOR ", 17, name, false, false);
                }
            }
            // The commit below finds this statement with nothing left to
            // close on the server; it is written now when it would send
            // nothing but the Commit.
            if (ahead && need_commit)
                write_commit_ahead(dbc, stmt);
            // Must follow the early Commit, so that it travels with the other commands, and must
            // precede the resets below.
            read_owed_replies(stmt);
            if (stmt->prepared != 2) {
                stmt->stmt_class = STMT_CLASS_NONE;
                stmt->prepared = 0;
            }
        }
        if (!keeps_description)
            clear_result_columns(stmt);
        // The cursor has to look closed before the commit below runs, or the commit would treat
        // this statement as one whose rows need caching.
        stmt->data_at_exec_phase = 0;
        stmt->executed = 0;
        stmt->state = STMT_NO_CURSOR;
        stmt->rows_in_buffer = 0;
        stmt->long_values.clear();
        stmt->current_row = 0;
        stmt->row_count = 0;
        stmt->rows_fetched = 0;
        stmt->failed = 0;
        stmt->cache_failure = 0;
        stmt->closed_at_server = 0;
        stmt->batch_status = 0;
        // A negative socket means there is no connection to commit on.
        if (need_commit && session->socket >= 0)
            cache_cursors_at_commit(nullptr, dbc, 0);
        if (session->end_written_ahead) {
            // Not reached by the commit: its reply is still owed.
            session->end_written_ahead = 0;
            read_reply(dbc, nullptr);
        }
    }
    if (option == SQL_UNBIND)
        free_desc_items(stmt->ard);
    if (option == SQL_RESET_PARAMS)
        free_desc_items(stmt->apd);
    return SQL_SUCCESS;
}

int16_t lclCloseCursor(StmtRecord *stmt)
{
    // Freeing with SQL_CLOSE accepts a statement without a cursor; this call reports it as an
    // error. A cached cursor still counts as open.
    if (!cursor_open(stmt))
        return post_text(stmt, "24000", "SQLCloseCursor() called with no open cursor");
    return free_stmt_option(stmt, SQL_CLOSE);
}
