// The target table's state by open mode, and the direct IMPORT and EXPORT.
#include "libs/ie/tablestate.h"

#include "libs/clientutil/directfile.h"
#include "libs/clientutil/logsink.h"
#include "libs/ie/iediag.h"
#include "libs/ie/iequoting.h"
#include "libs/ie/session.h"

#include <sqlext.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The ODBC call takes a non-const SQLCHAR pointer, hence the two casts. SQL_NTS makes the driver
// find the length from the terminating null that c_str() supplies.
SQLRETURN exec_sql(SQLHSTMT stmt, const std::string &sql)
{
    return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
}

// Compiles the statement without running it. SetUpDirectImport relies on this to bind a parameter
// before execution, and TestSelectAccess to check a query without fetching a row.
SQLRETURN prepare_sql(SQLHSTMT stmt, const std::string &sql)
{
    return SQLPrepare(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
}

// 42S02 is the ODBC state for a table or view that does not exist. CheckTableState turns it into
// its missing flag instead of an error, since some jobs may go on without the table.
bool table_missing(const FirstDiag &diag)
{
    return DiagStateIs(diag, "42S02");
}

// Posts message 102 from a diagnostic the caller has already read, so the state that the caller
// tested is also the one the user sees.
int16_t report_first(ImpExpHandle *handle, const char *context, const FirstDiag &diag)
{
    return IssueMessage(handle, 102, FormatText("%s\n[%s]: %s", context, diag.state, SkipBracketPrefixes(diag.message)));
}

// An address as the C library writes it with %p (the library's formatter
// takes typed arguments and has no pointers).
std::string address_text(const void *address)
{
    char text[32];
    snprintf(text, sizeof text, "%p", address);
    return text;
}

} // namespace

// Tries a comparison at each character of text, with no regard to word boundaries, so "select" is
// also found inside "preselected". strncasecmp stops at the terminating null, so a word longer
// than the rest of text does not read past its end.
const char *FindTextNoCase(const char *text, const char *word)
{
    if (!text || !word)
        return nullptr;
    size_t n = strlen(word);
    for (const char *p = text; *p; ++p)
        if (strncasecmp(p, word, n) == 0)
            return p;
    // An empty word matches at the first character of a non-empty text inside the loop. This line
    // gives the same answer for an empty text, where the loop body does not run.
    return n == 0 ? text : nullptr;
}

// Works in three steps: a statement chosen by open mode, a verdict on a missing table, then the
// end of the transaction. A missing table is kept in its own flag, apart from status, because
// whether it is an error depends on what the job may create.
int16_t CheckTableState(ImpExpHandle *handle, const char *table_name, uint8_t open_mode, uint8_t create_text)
{
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg(">CheckTableState, mode %d, CTInc %d\n", open_mode, create_text);
    std::string table;
    std::string shown = TableNameWord(table_name);
    int16_t status = IMPEXP_SUCCESS;
    bool missing = false;
    SQLHSTMT st = handle->stmt;
    FirstDiag diag;
    if (QuoteTableName(table_name, &table) != 0) {
        status = IssueMessage(handle, 101);
    } else if (open_mode == FOMODE_APPEND || open_mode == FOMODE_SUBTRACT) {
        // The table is taken as it is.
    } else if (open_mode == FOMODE_DELETE) {
        std::string sql = "DELETE FROM " + table + " ALL";
        if (handle->trace & TRACE_SESSION)
            TraceMsg("Sql to delete rows is %s\n", sql);
        SQLRETURN rc = exec_sql(st, sql);
        // ODBC 3 answers SQL_NO_DATA when a searched delete touches no rows. The table is then
        // already empty, which is what delete mode wants, so it counts as success.
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
            // A server without DELETE ... ALL deletes the rows one by one.
            SQLFreeStmt(st, SQL_CLOSE);
            sql = "DELETE FROM " + table;
            if (handle->trace & TRACE_SESSION)
                TraceMsg("Sql to delete rows is %s\n", sql);
            rc = exec_sql(st, sql);
            if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
                ReadFirstDiag(SQL_HANDLE_STMT, st, &diag);
                if (table_missing(diag))
                    missing = true;
                else
                    status = report_first(handle, "delete from table", diag);
            }
        }
    } else {
        // Counting serves two purposes: a failure with 42S02 shows that the table is missing, and
        // a count above zero shows that it is not empty. With 0 rows the status stays at success.
        std::string sql = "SELECT COUNT(*) FROM " + table;
        if (handle->trace & TRACE_SESSION)
            TraceMsg("Sql to test state is %s\n", sql);
        if (!SQL_SUCCEEDED(exec_sql(st, sql))) {
            ReadFirstDiag(SQL_HANDLE_STMT, st, &diag);
            if (table_missing(diag))
                missing = true;
            else
                status = report_first(handle, "", diag);
        } else {
            SQLBIGINT count = 0;
            SQLLEN ind = 0;
            if (!SQL_SUCCEEDED(SQLBindCol(st, 1, SQL_C_SBIGINT, &count, 0, &ind)))
                status = ReportError(handle, "SELECT c(*) bind-1");
            else if (!SQL_SUCCEEDED(SQLFetch(st)))
                status = ReportError(handle, "fetch-count from target");
            else if (count > 0)
                status = IssueMessage(handle, 217, shown, static_cast<int64_t>(count));
        }
    }
    // A missing table passes if either permission is there. For example, with CreateTableAllowed
    // false and create_text 1 the status stays at success, and with both off message 216 is
    // posted. An earlier error is left as it is and not covered by this message.
    if (status == IMPEXP_SUCCESS && missing && !CreateTableAllowed(handle) && !create_text)
        status = IssueMessage(handle, 216, shown);
    if (open_mode == FOMODE_DELETE && handle->hold_delete && status == IMPEXP_SUCCESS && !missing) {
        // The delete stays open: the import commits it with its rows, or
        // rolls it back with them.
        SQLFreeStmt(st, SQL_CLOSE);
    } else {
        // This branch also serves append and subtract mode, a missing table in delete mode and the
        // error cases, so the transaction is ended here in every case but a held delete. A failed
        // commit thereby reaches the caller through the combined status.
        status = MinResult(status, DoCommit(handle));
    }
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<CheckTableState, result %d\n", status);
    return status;
}

// Leaves the statement prepared and bound but not executed; DoDirectImport runs it afterwards.
// ODBC reads bound parameters at execution, so data and indicators must stay valid and in place
// until then.
int16_t SetUpDirectImport(ImpExpHandle *handle, const char *table_name, void *data, SQLLEN *indicators,
                          int32_t buffer_length, uint8_t open_mode, char *temp_name)
{
    SQLHSTMT st = handle->stmt;
    int16_t status = IMPEXP_SUCCESS;
    std::string table;
    if (QuoteTableName(table_name, &table) != 0)
        return IssueMessage(handle, 101);
    // The import goes into the quoted table itself unless subtract mode replaces the target with a
    // temporary copy below.
    std::string target = table;
    if (open_mode == FOMODE_SUBTRACT) {
        // Names taken by other imports of this session are skipped; the
        // number of tries is bounded so that a server answering 42S01 to
        // everything cannot hold the import for ever.
        int n = 1;
        bool created = false;
        for (int attempt = 0; attempt < 1000 && !created; ++attempt) {
            char name[TEMP_TABLE_NAME_SIZE];
            // The longest name fits the 32-byte buffer: 11 characters of prefix, at most 10 digits
            // of a positive int and the terminating null make 22.
            snprintf(name, sizeof name, "oxa_ttminus%d", n);
            std::string sql = std::string("create temporary table ") + name + " for select * from " + table +
                              " on commit preserve rows";
            if (handle->trace & TRACE_SESSION)
                TraceMsg("%s\n", sql);
            if (SQL_SUCCEEDED(exec_sql(st, sql))) {
                created = true;
                target = name;
                // A null temp_name is allowed. Otherwise the caller's buffer must hold
                // TEMP_TABLE_NAME_SIZE bytes, since that is the bound used for the write.
                if (temp_name)
                    snprintf(temp_name, TEMP_TABLE_NAME_SIZE, "%s", name);
                break;
            }
            FirstDiag diag;
            if (!ReadFirstDiag(SQL_HANDLE_STMT, st, &diag)) {
                status = IssueMessage(handle, 102, "\nNo error message returned from server");
                break;
            }
            // 42S01 is the ODBC state for a table that already exists, and it alone leads to
            // another name. The last attempt, number 999, reports even this state; otherwise the
            // loop would run out with created false and the status still at success.
            if (!DiagStateIs(diag, "42S01") || attempt == 999) {
                status = report_first(handle, "create temporary table", diag);
                break;
            }
            // The first try uses the number 1, so a session with a single import gets a
            // predictable name. Later tries jump to a pseudo-random number instead of counting up
            // through a run of taken names.
            n = rand();
        }
        if (!created) {
            if (handle->trace & TRACE_ROUTINES)
                TraceMsg("<SetUpDirectImport, Result %d\n", status);
            return status;
        }
    }
    std::string sql = "IMPORT ? INTO " + target;
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg(">SetUpDirectImport, SQL is %s\n", sql);
    // The statement is prepared first, then its parameter is bound. buffer_length is given both as
    // the column size and as the size of one element, so with several parameter sets the driver
    // finds set k at data + k * buffer_length. With 8000-byte buffers, set 2 (counted from 0)
    // begins at byte 16000, and its length is taken from indicators[2].
    if (!SQL_SUCCEEDED(prepare_sql(st, sql))) {
        status = ReportError(handle, "direct import prepare");
    } else if (!SQL_SUCCEEDED(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_CHAR,
                                               static_cast<SQLULEN>(buffer_length), 0, data, buffer_length,
                                               indicators))) {
        status = ReportError(handle, "set direct import parameter");
    }
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<SetUpDirectImport, Result %d\n", status);
    return status;
}

// Needs the statement as SetUpDirectImport left it. buffer_length is used for the trace alone,
// because the size of an element was fixed when the parameter was bound.
int16_t DoDirectImport(ImpExpHandle *handle, int32_t records, int32_t buffer_length)
{
    if (handle->trace & TRACE_IMPORT)
        TraceMsg(">DoDirectImport, Block Count %ld, BufferLen %ld\n", records, buffer_length);
    SQLHSTMT st = handle->stmt;
    int16_t status = IMPEXP_SUCCESS;
    // The attribute call takes integers through its pointer argument, hence the cast by way of
    // intptr_t. The null processed pointer tells the driver not to write back a count of sets, so
    // no address from earlier use is written to.
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE,
                                      reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(records)), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0)))
        status = ReportError(handle, "SetParamOptions ODBC 3 equivalent");
    else if (!SQL_SUCCEEDED(SQLExecute(st)))
        status = ReportError(handle, "an import request");
    if (handle->trace & TRACE_IMPORT)
        TraceMsg("<DoDirectImport, Result %d\n", status);
    return status;
}

int16_t DoDirectImportChunk(ImpExpHandle *handle, void *data, int32_t length, SQLLEN *indicator, int64_t *rows_total,
                            int64_t *byte_progress, int64_t *total_records, RejectedRecordList *rejected)
{
    SQLHSTMT st = handle->stmt;
    // The parameter set size is an attribute of the statement and outlives an execution. It is put
    // back to 1 so that a larger value from DoDirectImport does not make the driver read beyond
    // this one buffer.
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0)))
        return ReportError(handle, "SetParamOptions ODBC 3 equivalent");
    // Binding again on each call replaces the previous binding, so a caller may pass a different
    // buffer or length each time. The statement itself must already have been prepared.
    if (!SQL_SUCCEEDED(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_CHAR, 8192, 0, data, length,
                                        indicator)))
        return ReportError(handle, "set direct import parameter");
    int16_t status = IMPEXP_SUCCESS;
    SQLRETURN rc = SQLExecute(st);
    if (rc == SQL_SUCCESS_WITH_INFO) {
        // Rejected records may come as information on a success.
        if (CaptureImportErrors(handle, st, rejected) < 0)
            status = IMPEXP_ERROR;
    } else if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        // SQL_NO_DATA is left out of this branch and counts as success with nothing imported. For
        // other failures ReportImportErrors decides the status, since it tells rejected records
        // from an error that ends the import.
        int32_t captured = 0;
        status = ReportImportErrors(handle, "an import request", &captured, rejected);
    }
    // The row count is asked for even after a failed execution. The start value of -1 stands for
    // unknown, and such a count is not added to the total.
    SQLLEN rows = -1;
    if (SQL_SUCCEEDED(SQLRowCount(st, &rows))) {
        // A total of -1 stays -1 for the later chunks. For example, a total of 500 and 120 new
        // rows give 620; if SQLRowCount then fails, the total becomes -1 and the next chunk's rows
        // are not added to it.
        if (rows_total && *rows_total != -1 && rows != -1)
            *rows_total += rows;
    } else if (rows_total) {
        *rows_total = -1;
    }
    int64_t value = 0;
    if (byte_progress) {
        // Progress is a side result: a failure here is logged and leaves both the import's status
        // and the caller's previous figure as they were.
        if (SQL_SUCCEEDED(SQLGetStmtAttr(st, QV7_IMPORT_BYTE_PROGRESS, &value, sizeof value, nullptr)))
            *byte_progress = value;
        else
            log_printf(LOG_ERROR, "Couldn't get byte progress.\n");
    }
    if (total_records) {
        value = 0;
        *total_records =
            SQL_SUCCEEDED(SQLGetStmtAttr(st, QV7_TOTAL_RECORDS_IMPORTED, &value, sizeof value, nullptr)) ? value : -1;
    }
    return status;
}

// Tries the text as a table name first and as a query second. For "select a from t" the first
// statement becomes "EXPORT FROM SELECT * FROM select a from t", which the server refuses, and the
// second becomes "EXPORT FROM select a from t".
int16_t SetUpDirectExport(ImpExpHandle *handle, const char *text)
{
    SQLHSTMT st = handle->stmt;
    int16_t status = IMPEXP_SUCCESS;
    std::string sql = std::string("EXPORT FROM SELECT * FROM ") + (text ? text : "");
    if (handle->trace & TRACE_SESSION)
        TraceMsg(">SetUpDirectExport: %s\n", sql);
    SQLRETURN rc = exec_sql(st, sql);
    if (!SQL_SUCCEEDED(rc)) {
        FirstDiag diag;
        ReadFirstDiag(SQL_HANDLE_STMT, st, &diag);
        // The retry happens for these two server codes alone. With any other code rc keeps the
        // first failure, and the report below is about the statement that was really meant.
        if (diag.native == ParseServerErrorCode("CI2013") || diag.native == ParseServerErrorCode("CI2012")) {
            // The text is a query, not a table name.
            SQLFreeStmt(st, SQL_CLOSE);
            sql = std::string("EXPORT FROM ") + (text ? text : "");
            if (handle->trace & TRACE_SESSION)
                TraceMsg(">SetUpDirectExport: %s\n", sql);
            rc = exec_sql(st, sql);
        }
    }
    if (!SQL_SUCCEEDED(rc))
        status = ReportError(handle, "EXPORT from the server");
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<SetUpDirectExport, Result %d\n", status);
    return status;
}

namespace {

// Positions the export on its next row: 0, -3 at the end, -4 on error.
int16_t fetch_export_row(ImpExpHandle *handle)
{
    const bool trace = (handle->trace & TRACE_SESSION) != 0;
    if (trace)
        TraceMsg("About to fetch a buffer of export data ...");
    // No column is bound, so the fetch moves the cursor without copying data. Both export routines
    // then pull column 1 of this row in pieces with SQLGetData, which makes one row one block.
    SQLRETURN rc = SQLFetch(handle->stmt);
    if (rc == SQL_NO_DATA) {
        if (trace)
            TraceMsg("NO MORE DATA - export complete\n");
        return IMPEXP_NO_MORE_DATA;
    }
    if (!SQL_SUCCEEDED(rc)) {
        if (trace)
            TraceMsg("ERROR occurred\n");
        return ReportError(handle, "fetch of EXPORT data block");
    }
    return IMPEXP_SUCCESS;
}

} // namespace

int16_t ExportNRBBlocksTo(ImpExpHandle *handle, DirectFile *out, int64_t *length)
{
    *length = 0;
    int16_t status = fetch_export_row(handle);
    // Each piece takes the rest of the file's buffer, so that the buffer
    // fills before it is written and the file goes out in the largest
    // writes; a rest too small to be worth a call becomes half the buffer
    // (reserve then writes the full buffer out first).
    const size_t least = out->capacity() / 16;
    while (status == IMPEXP_SUCCESS) {
        // With a capacity of 1048576 the limit is 65536. A room of 300000 is used whole, while a
        // room of 10000 is too small and the piece becomes 524288.
        const size_t piece = out->room() >= least ? out->room() : out->capacity() / 2;
        char *at = out->reserve(piece);
        if (!at)
            return IMPEXP_ERROR;
        SQLLEN got = 0;
        // Repeated calls for the same column continue where the last one stopped. The loop thus
        // walks through a value of any length without needing to know its size in advance.
        SQLRETURN rc = SQLGetData(handle->stmt, 1, SQL_C_BINARY, at, static_cast<SQLLEN>(piece), &got);
        if (rc == SQL_SUCCESS_WITH_INFO || rc == SQL_SUCCESS) {
            // With info the piece is full and more of the value follows.
            size_t n = rc == SQL_SUCCESS_WITH_INFO ? piece : got > 0 ? static_cast<size_t>(got) : 0;
            // On a plain success got is the size of this last piece. It can also be negative for a
            // null value, which the line above turns into 0 bytes.
            out->commit(n);
            *length += static_cast<int64_t>(n);
            if (rc == SQL_SUCCESS)
                break;
            continue;
        }
        // SQL_NO_DATA means that the value was already read to its end, so the loop finishes with
        // the status unchanged.
        if (rc != SQL_NO_DATA)
            status = ReportError(handle, "attempt to get the EXPORT block");
        break;
    }
    if (handle->trace & TRACE_SESSION)
        TraceMsg("ExportNRBBlocksTo complete - bytes 0x%lx, Result %d\n", *length, status);
    return status;
}

int16_t ExportNRBBlocks(ImpExpHandle *handle, ExportBlock *block)
{
    SQLHSTMT st = handle->stmt;
    bool trace = (handle->trace & TRACE_SESSION) != 0;
    block->length = 0;
    if (int16_t fetched = fetch_export_row(handle); fetched != IMPEXP_SUCCESS)
        return fetched;
    SQLRETURN rc;
    // The buffer belongs to the block and is kept between calls, along with whatever capacity it
    // has grown to. It is allocated after the fetch, so an export without rows does not allocate
    // one.
    if (!block->data) {
        block->data = static_cast<unsigned char *>(IeCalloc(handle, EXPORT_FETCH_BUFFER));
        if (!block->data)
            return IMPEXP_ERROR;
        block->capacity = EXPORT_FETCH_BUFFER;
    }
    int16_t status = IMPEXP_SUCCESS;
    for (;;) {
        SQLLEN got = 0;
        unsigned char *at = block->data + block->length;
        rc = SQLGetData(st, 1, SQL_C_BINARY, at, block->capacity - block->length, &got);
        if (rc == SQL_SUCCESS_WITH_INFO) {
            // The piece filled the buffer; got is what was left before it.
            if (trace)
                TraceMsg("SUCCESS WITH INFO at %s - 0x%x bytes\n", address_text(at), block->capacity - block->length);
            // Before this piece got bytes were left, so the old length plus got is the size of the
            // whole value. With a capacity of 65536, a length of 0 and got 200000, the buffer
            // grows to 200000 and the next call takes the remaining 134464 bytes. This must be
            // worked out before length moves to the end of the buffer.
            int64_t needed = got == SQL_NO_TOTAL || got < 0 ? 2 * static_cast<int64_t>(block->capacity)
                                                            : block->length + static_cast<int64_t>(got);
            block->length = block->capacity;
            // Guarantees growth when the driver's figure would not enlarge the buffer. Without it
            // the next call would be given no room and the loop could not advance.
            if (needed <= block->capacity)
                needed = 2 * static_cast<int64_t>(block->capacity);
            // Capacity and length are 32-bit, so the check on the 64-bit value comes before the
            // cast further down.
            if (needed > INT32_MAX) {
                status = IssueMessage(handle, 101);
                break;
            }
            void *grown = IeRealloc(handle, block->data, static_cast<size_t>(needed));
            if (!grown) {
                status = IMPEXP_ERROR;
                break;
            }
            // The pointer and capacity change together and after the allocation has succeeded, so
            // on failure the block still describes its previous buffer.
            block->data = static_cast<unsigned char *>(grown);
            block->capacity = static_cast<int32_t>(needed);
            continue;
        }
        if (rc == SQL_SUCCESS) {
            if (got > 0)
                block->length += static_cast<int32_t>(got);
            if (trace)
                TraceMsg("SUCCESS at %s - 0x%x bytes\n", address_text(at), got > 0 ? got : 0);
            break;
        }
        if (rc != SQL_NO_DATA)
            status = ReportError(handle, "attempt to get the EXPORT block");
        break;
    }
    if (trace)
        TraceMsg("ExportNRBBlocks complete - bytes 0x%lx, Result %d\n", block->length, status);
    return status;
}

int16_t TestSelectAccess(ImpExpHandle *handle, const ExportParams *params)
{
    SQLHSTMT st = handle->stmt;
    const char *text = params && params->table_name ? params->table_name : "";
    std::string sql = std::string("select * from ") + text;
    if (handle->trace & TRACE_SESSION)
        TraceMsg("TestSelectAccess: %s\n", sql);
    int16_t status = IMPEXP_SUCCESS;
    SQLRETURN rc = prepare_sql(st, sql);
    if (!SQL_SUCCEEDED(rc)) {
        FirstDiag diag;
        ReadFirstDiag(SQL_HANDLE_STMT, st, &diag);
        // A text such as "select a from t" is not valid after "select * from ". When the server
        // answers 42000, its state for a syntax error or access violation, and the text contains
        // "select", the text is prepared as a statement of its own.
        if (FindTextNoCase(text, "select") && DiagStateIs(diag, "42000")) {
            sql = std::string(" ") + text;
            if (handle->trace & TRACE_SESSION)
                TraceMsg("TestSelectAccess: %s\n", sql);
            rc = prepare_sql(st, sql);
        }
    }
    if (!SQL_SUCCEEDED(rc))
        status = ReportError(handle, "test for access to data source");
    status = MinResult(status, DoCommit(handle));
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<TestAccess complete %d\n", status);
    return status;
}

// Looks the table up in the server's catalogue and uses the first row alone, so further fragments
// are not considered. Both results are written on success; without a row ram_kind becomes 1 and
// table_id keeps the caller's value.
int16_t TableInRAM(ImpExpHandle *handle, const char *table_name, uint8_t *ram_kind, int32_t *table_id)
{
    SQLHSTMT st = handle->stmt;
    std::string schema, table;
    SplitTableName(table_name, &schema, &table);
    std::string sql;
    // Both forms compare names through upper(), so letter case does not matter. A name without a
    // schema is looked up in the current user's default schema, by way of DFLT_SCNO.
    if (!schema.empty())
        sql = "SELECT T.Id, B.Disc_Frag FROM SYS.OXA_SCHEMA S,SYS.OXA_TABLE T,SYS.OXA_BASE B  WHERE "
              "upper(S.NAME)=upper(" +
              SqlLiteral(schema.c_str()) + ") AND upper(T.NAME)=upper(" + SqlLiteral(table.c_str()) +
              ") AND  S.ID=T.SCHEMA_ID AND T.ID=B.TABLE_ID AT NOW";
    else
        sql = "SELECT T.Id, B.Disc_Frag FROM SYS.OXA_USER U,SYS.OXA_TABLE T,SYS.OXA_BASE B  WHERE U.NAME=USER AND "
              "upper(T.NAME)=upper(" +
              SqlLiteral(table.c_str()) + ") AND U.DFLT_SCNO=T.SCHEMA_ID  AND T.ID=B.TABLE_ID AT NOW";
    if (handle->trace & TRACE_SESSION)
        TraceMsg("FragSQL: %s\n", sql);
    int16_t status = IMPEXP_SUCCESS;
    SQLINTEGER id = 0, frag = 0;
    SQLLEN ind[2] = {0, 0};
    if (!SQL_SUCCEEDED(exec_sql(st, sql))) {
        status = ReportError(handle, "select fragmentation");
    } else {
        SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &ind[0]);
        SQLBindCol(st, 2, SQL_C_SLONG, &frag, 0, &ind[1]);
        SQLRETURN rc = SQLFetch(st);
        if (rc == SQL_NO_DATA) {
            status = IMPEXP_NO_MORE_DATA;
            *ram_kind = 1;
        } else if (!SQL_SUCCEEDED(rc)) {
            status = ReportError(handle, "fetch frag 1");
        } else {
            *table_id = id;
            *ram_kind = static_cast<uint8_t>(frag);
            if (handle->trace & TRACE_ROUTINES)
                TraceMsg("First frag type is: %ld\n", frag);
        }
    }
    status = MinResult(status, DoCommit(handle));
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<TableInRAM, result %d, table id %ld, frag %d\n", status, *table_id, *ram_kind);
    return status;
}
