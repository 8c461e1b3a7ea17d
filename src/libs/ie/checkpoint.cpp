// Checkpoints of a convert-and-load import and the rows of rejected records.
#include "libs/ie/checkpoint.h"

#include "libs/ie/iediag.h"
#include "libs/ie/iequoting.h"
#include "libs/ie/session.h"

#include <sqlext.h>

#include <chrono>
#include <cstring>
#include <thread>

// Limit in milliseconds for upgrade_with_retry. It is compared only after an attempt has met a
// lock conflict, so even 0 allows one attempt, and a slow attempt can run past the limit.
int32_t g_CheckpointLockWaitMs = 30000;

namespace {

// Native server codes compared with FirstDiag::native: CI8023 is handled as a table that already
// exists, DA0005 as a lock conflict that may be retried.
const int32_t CI8023 = ParseServerErrorCode("CI8023");
const int32_t DA0005 = ParseServerErrorCode("DA0005");

// Returns the raw ODBC code because callers differ: most test SQL_SUCCEEDED, while
// FinishCheckpoint must also tell SQL_NO_DATA apart. The cast is needed because SQLExecDirect
// takes a non-const pointer.
SQLRETURN exec_sql(SQLHSTMT stmt, const std::string &sql)
{
    return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
}

// The prefix is put in front unchanged, so it must bring its own dot: "APP." gives
// APP.OXA_IMPORT_CHECKPOINT. Null or empty leaves the bare name.
std::string table_of(const char *prefix)
{
    return std::string(prefix ? prefix : "") + "OXA_IMPORT_CHECKPOINT";
}

// The row's key as a condition.
std::string row_condition(const char *name, const char *import_id)
{
    // The name is shortened here exactly as in the INSERT of SetupNewCheckpoint; if the two
    // differed, later updates and deletes would not find the row.
    return "NAME=" + SqlLiteral(CheckpointRowName(name).c_str()) + " AND IMPORT_ID=" + SqlLiteral(import_id);
}

// Reports a diagnostic saved earlier, because a rollback has usually run since the failure. When
// state and message are both empty there is nothing saved to show, and ReportError takes over.
int16_t report_diag(ImpExpHandle *handle, const char *context, const FirstDiag &diag)
{
    if (!diag.state[0] && !diag.message[0])
        return ReportError(handle, context);
    return IssueMessage(handle, 102, FormatText("%s\n[%s]: %s", context, diag.state, SkipBracketPrefixes(diag.message)));
}

// Whether the checkpoint table exists in the prefix's schema (or the
// user's default schema).
int16_t locate_table(ImpExpHandle *handle, const char *prefix, const char *label, bool *found)
{
    *found = false;
    std::string sql;
    // With a prefix the schema name is compared without regard to case; otherwise the current
    // user's default schema is searched.
    if (prefix && *prefix)
        sql = "SELECT T.NAME FROM SYS.OXA_TABLE T, SYS.OXA_SCHEMA S  WHERE T.NAME='OXA_IMPORT_CHECKPOINT' AND "
              "upper(S.NAME)=upper(" +
              SqlLiteral(SchemaOfPrefix(prefix).c_str()) + ")  AND S.ID=T.SCHEMA_ID AT NOW";
    else
        sql = "SELECT T.NAME FROM SYS.OXA_TABLE T, SYS.OXA_USER U  WHERE T.NAME='OXA_IMPORT_CHECKPOINT' AND "
              "U.NAME=USER  AND U.DFLT_SCNO=T.SCHEMA_ID AT NOW";
    // SetupNewCheckpoint passes a label; RestartCheckpoint passes null, so its lookup is not
    // traced.
    if (label && (handle->trace & TRACE_SESSION))
        TraceMsg(label, sql);
    if (!SQL_SUCCEEDED(exec_sql(handle->stmt, sql)))
        return ReportError(handle, "attempt to locate checkpoint table");
    // SQL_NO_DATA is a normal answer here: *found stays false and the result is success. Both
    // callers run DoCommit before they use handle->stmt for another statement.
    SQLRETURN rc = SQLFetch(handle->stmt);
    if (SQL_SUCCEEDED(rc))
        *found = true;
    else if (rc != SQL_NO_DATA)
        return ReportError(handle, "fetch to locate checkpoint table");
    return IMPEXP_SUCCESS;
}

// One attempt at the upgrade; the diagnostic of a failure or a lock
// conflict is kept in *diag for the report.
int16_t upgrade_once(ImpExpHandle *handle, const char *prefix, FirstDiag *diag)
{
    // Each pair is a column to look for and the ALTER clause that adds it. Rows already in the
    // table get -1, the same value RestartCheckpoint uses for a null offset.
    static const char *const columns[2][2] = {
        {"FILE_OFFSET", "(ADD COLUMN FILE_OFFSET BIGINT NOT NULL DEFAULT -1)"},
        {"TIME_PERIOD", "(ADD COLUMN TIME_PERIOD INTEGER NOT NULL DEFAULT -1)"},
    };
    SQLHSTMT st = handle->stmt;
    std::string table = table_of(prefix);
    // Results are 0 when the columns are in place, -1 for a failure and -2 for a lock conflict,
    // which upgrade_with_retry may try again. Clearing diag first keeps an older message out of
    // the report.
    memset(diag, 0, sizeof *diag);
    // Each turn adds at most one column. A table lacking both gets FILE_OFFSET in the first turn
    // and TIME_PERIOD in the second; the third finds both and leaves the loop.
    for (;;) {
        DoCommit(handle);
        // The exclusive lock covers both the test for a column and the ALTER, so another session
        // cannot change the table between them.
        if (!SQL_SUCCEEDED(exec_sql(st, "LOCK TABLE " + table + " IN EXCLUSIVE MODE"))) {
            // A server that refuses the lock at once (rather than waiting for
            // it) answers with the same lock conflict as the ALTER.
            bool read = ReadFirstDiag(SQL_HANDLE_STMT, st, diag);
            // The diagnostic is read before this rollback, whose own calls could replace it.
            DoRollback(handle);
            return read && diag->native == DA0005 ? -2 : -1;
        }
        bool altered = false;
        for (const auto &column : columns) {
            // The query serves only as a probe: success means the column exists, so no row is
            // fetched. A failure for whatever reason leads to the ALTER, whose diagnostic then
            // decides the outcome.
            if (SQL_SUCCEEDED(exec_sql(st, std::string("SELECT COUNT(") + column[0] + ") FROM " + table))) {
                SQLFreeStmt(st, SQL_CLOSE);
                continue;
            }
            SQLFreeStmt(st, SQL_CLOSE);
            if (SQL_SUCCEEDED(exec_sql(st, "ALTER TABLE " + table + "  " + column[1]))) {
                // The commit ends the lock; the other column is checked again
                // under a new one.
                if (DoCommit(handle) != IMPEXP_SUCCESS)
                    return -1;
                altered = true;
                // Leaves only the loop over columns; altered then starts another turn of the outer
                // loop.
                break;
            }
            bool read = ReadFirstDiag(SQL_HANDLE_STMT, st, diag);
            DoRollback(handle);
            if (!read)
                return -1;
            if (diag->native == DA0005)
                return -2;
            // SQLSTATE 42S21 says the column already exists, so the failed ALTER is not an error.
            // The diagnostic is cleared to match the result 0.
            if (DiagStateIs(*diag, "42S21")) {
                memset(diag, 0, sizeof *diag);
                return 0;
            }
            return -1;
        }
        if (!altered)
            break;
    }
    // Nothing was altered in this last turn, but its table lock is still held until the
    // transaction ends.
    DoCommit(handle);
    return 0;
}

// Only -2 is retried. A lock conflict that outlasts the limit becomes -1, so callers need to test
// for -1 alone, and diag still describes the last conflict.
int16_t upgrade_with_retry(ImpExpHandle *handle, const char *prefix, FirstDiag *diag)
{
    // steady_clock is not affected by changes to the system time, which could otherwise shorten or
    // stretch the wait.
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        int16_t result = upgrade_once(handle, prefix, diag);
        if (result != -2)
            return result;
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (waited.count() >= g_CheckpointLockWaitMs)
            return -1; // the lock conflict is reported as the failure
        // A short pause between attempts leaves the lock's holder time to finish and avoids a busy
        // loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

} // namespace

// Keeps the last 32 characters, the width of the NAME column: a 40-character ASCII name loses its
// first 8. Names with the same last 32 characters therefore share a row name, and only IMPORT_ID
// separates their rows. Null gives an empty name.
std::string CheckpointRowName(const char *name)
{
    std::string text = name ? name : "";
    // Count characters from the end: a UTF-8 continuation byte is part of
    // the character that starts before it.
    size_t start = text.size();
    int characters = 0;
    while (start > 0 && characters < 32) {
        --start;
        // Continuation bytes have the top bits 10 and are not counted. For the two bytes C3 A9, A9
        // is passed over and C3 counts as the character, so the cut always falls before a whole
        // character in valid UTF-8.
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80)
            ++characters;
    }
    return text.substr(start);
}

// Makes a single attempt, so a lock conflict comes back at once as -2. The diagnostic stays local
// and no message is issued here.
int16_t UpgradeCheckpointTable(ImpExpHandle *handle, const char *prefix)
{
    FirstDiag diag;
    return upgrade_once(handle, prefix, &diag);
}

// Waits out lock conflicts up to g_CheckpointLockWaitMs and returns 0 or -1. As in the single
// attempt, the diagnostic is not reported.
int16_t UpgradeCheckpointTableRetry(ImpExpHandle *handle, const char *prefix)
{
    FirstDiag diag;
    return upgrade_with_retry(handle, prefix, &diag);
}

// Works in stages: make or upgrade the table, check that the row is absent, then insert it. Each
// stage runs only if status is still success and ends with DoCommit, whose result is merged into
// status, so a failed commit also stops the next stage.
int16_t SetupNewCheckpoint(ImpExpHandle *handle, const char *name, const char *import_id, const char *prefix,
                           int32_t frequency, int32_t time_period)
{
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg(">SetupNewCheckpoint %s, Freq %ld\n", import_id, frequency);
    bool trace_sql = (handle->trace & TRACE_SESSION) != 0;
    SQLHSTMT st = handle->stmt;
    std::string table = table_of(prefix);
    bool found = false;
    int16_t status = locate_table(handle, prefix, "ChkNewCheckpointSQL: %s\n", &found);
    if (status == IMPEXP_SUCCESS) {
        DoCommit(handle);
        int16_t upgrade = 0;
        FirstDiag diag;
        memset(&diag, 0, sizeof diag);
        if (!found) {
            // A table created here already has the two columns that upgrade_once would add, with
            // the same types and defaults, so no upgrade follows. Keep this text and the columns
            // list there in step.
            std::string create = "CREATE TABLE " + table +
                                 "(NAME       CHAR(32) NOT NULL,IMPORT_ID  CHAR(32) NOT NULL,PERIOD     INTEGER  NOT "
                                 "NULL,RECNO      INTEGER  NOT NULL,FILE_OFFSET BIGINT NOT NULL DEFAULT "
                                 "-1,TIME_PERIOD INTEGER NOT NULL DEFAULT -1,PRIMARY KEY(NAME, IMPORT_ID))";
            if (trace_sql)
                TraceMsg("%s\n", create);
            if (!SQL_SUCCEEDED(exec_sql(st, create))) {
                ReadFirstDiag(SQL_HANDLE_STMT, st, &diag);
                // SQLSTATE 42S01 or the native code means the table appeared after locate_table
                // looked. That is no failure, but its columns still have to be checked.
                if (DiagStateIs(diag, "42S01") || diag.native == CI8023) {
                    // Another session made it meanwhile, maybe an older version.
                    DoCommit(handle);
                    upgrade = upgrade_with_retry(handle, prefix, &diag);
                } else {
                    status = ReportError(handle, "creation of checkpoint table");
                }
            }
        } else {
            upgrade = upgrade_with_retry(handle, prefix, &diag);
        }
        // A timed-out lock conflict also arrives as -1, with its diagnostic in diag.
        if (upgrade == -1)
            status = report_diag(handle, "addition of file_offset and time_period columns to checkpoint table", diag);
    }
    status = MinResult(status, DoCommit(handle));
    if (status == IMPEXP_SUCCESS) {
        // A row with this key means the import was already started under this id, so it is
        // reported with message 230 and left unchanged.
        std::string sql = "SELECT COUNT(*) FROM " + table + "  WHERE " + row_condition(name, import_id);
        if (trace_sql)
            TraceMsg("%s\n", sql);
        SQLINTEGER count = 0;
        SQLLEN ind = 0;
        // The chain stops at the first failing step, so one failure yields one message and count
        // is read only after it has been fetched.
        if (!SQL_SUCCEEDED(exec_sql(st, sql)))
            status = ReportError(handle, "test for checkpoint row");
        else if (!SQL_SUCCEEDED(SQLFetch(st)))
            status = ReportError(handle, "fetch checkpoint row");
        else if (!SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_SLONG, &count, 0, &ind)))
            status = ReportError(handle, "GetData for checkpoint row");
        else if (count != 0)
            status = IssueMessage(handle, 230, name, import_id);
        status = MinResult(status, DoCommit(handle));
    }
    if (status == IMPEXP_SUCCESS) {
        // RECNO and FILE_OFFSET start at 0, so a restart before the first checkpoint begins at
        // record 1 and byte 0. Should another session insert the same key after the check above,
        // the primary key makes this INSERT fail.
        std::string sql = "INSERT INTO " + table + "  (NAME,IMPORT_ID,PERIOD,RECNO,FILE_OFFSET,TIME_PERIOD)  VALUES (" +
                          SqlLiteral(CheckpointRowName(name).c_str()) + "," + SqlLiteral(import_id) + "," +
                          std::to_string(frequency) + ",0,0," + std::to_string(time_period) + ")";
        if (trace_sql)
            TraceMsg("%s\n", sql);
        // Success alone is not enough: the server must also report exactly one inserted row,
        // otherwise message 231 gives the count.
        SQLLEN rows = 0;
        if (!SQL_SUCCEEDED(exec_sql(st, sql)))
            status = ReportError(handle, "insert of checkpoint row");
        else if (!SQL_SUCCEEDED(SQLRowCount(st, &rows)))
            status = ReportError(handle, "RowCount checkpoint");
        else if (rows != 1)
            status = IssueMessage(handle, 231, static_cast<int64_t>(rows));
        status = MinResult(status, DoCommit(handle));
    }
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<SetupNewCheckpoint, result %d\n", status);
    return status;
}

// Reads back what TakeCheckpoint saved. RECNO is the last record covered, so 500 gives start
// record 501. frequency, start_record and time_period are set only when the row is found, while
// start_byte is set whenever the query stage is reached.
int16_t RestartCheckpoint(ImpExpHandle *handle, const char *name, const char *import_id, const char *prefix,
                          int32_t *frequency, int32_t *start_record, int64_t *start_byte, int32_t *time_period)
{
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg(">RestartCheckpoint %s\n", import_id);
    SQLHSTMT st = handle->stmt;
    bool found = false;
    int16_t status = locate_table(handle, prefix, nullptr, &found);
    // Unlike SetupNewCheckpoint, a missing table is an error here, since without it there is no
    // checkpoint to restart from.
    if (status == IMPEXP_SUCCESS && !found) {
        status = IssueMessage(handle, 232);
    } else if (status == IMPEXP_SUCCESS) {
        DoCommit(handle);
        // No clearing is needed, because upgrade_once zeroes diag before it can fail.
        FirstDiag diag;
        if (upgrade_with_retry(handle, prefix, &diag) == -1)
            status = report_diag(handle, "addition of file offset column to checkpoint table", diag);
    }
    status = MinResult(status, DoCommit(handle));
    if (status == IMPEXP_SUCCESS) {
        std::string sql = "SELECT PERIOD, RECNO, FILE_OFFSET, TIME_PERIOD FROM " + table_of(prefix) + "  WHERE " +
                          row_condition(name, import_id);
        SQLINTEGER period = 0, recno = 0, time = 0;
        SQLBIGINT offset = -1;
        SQLLEN ind[4] = {0, 0, 0, 0};
        if (!SQL_SUCCEEDED(exec_sql(st, sql))) {
            status = ReportError(handle, "attempt to locate checkpoint row");
        } else {
            // The order must match the SELECT list, since the array index plus one is the column
            // number.
            struct {
                SQLSMALLINT type;
                void *value;
            } binds[4] = {{SQL_C_SLONG, &period}, {SQL_C_SLONG, &recno}, {SQL_C_SBIGINT, &offset}, {SQL_C_SLONG, &time}};
            for (int c = 0; c < 4 && status == IMPEXP_SUCCESS; ++c)
                if (!SQL_SUCCEEDED(
                        SQLBindCol(st, static_cast<SQLUSMALLINT>(c + 1), binds[c].type, binds[c].value, 0, &ind[c])))
                    status = ReportError(handle, FormatText("GetChkpt bind-%d", c + 1).c_str());
            if (status == IMPEXP_SUCCESS) {
                SQLRETURN rc = SQLFetch(st);
                if (rc == SQL_NO_DATA) {
                    status = IssueMessage(handle, 233, name, import_id);
                } else if (!SQL_SUCCEEDED(rc)) {
                    status = ReportError(handle, "fetch of chkpoint row");
                } else {
                    *frequency = period;
                    *start_record = recno + 1;
                    *time_period = time;
                    // For a null column the driver sets only the indicator, so the offset is put
                    // to -1 explicitly.
                    if (ind[2] == SQL_NULL_DATA)
                        offset = -1;
                }
            }
        }
        *start_byte = offset;
        status = MinResult(status, DoCommit(handle));
    }
    // The closing trace reads the output values even after a failure, so callers should set them
    // before the call.
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<RestartCheckpoint, result %d, check freq %ld, start record %ld, time period %ld\n", status,
                 *frequency, *start_record, *time_period);
    return status;
}

// Prepares the UPDATE that TakeCheckpoint executes repeatedly. It has its own statement handle,
// which leaves handle->stmt free for other work between checkpoints.
int16_t StartCheckpoint(ImpExpHandle *handle, const char *name, const char *prefix, const char *import_id)
{
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg(">StartCheckpoint\n");
    int16_t status = IMPEXP_SUCCESS;
    CheckpointState *state = handle->conv.checkpoint;
    // A later call reuses the state and its statement and only prepares and binds again.
    if (!state) {
        state = static_cast<CheckpointState *>(IeCalloc(handle, sizeof(CheckpointState)));
        handle->conv.checkpoint = state;
    }
    if (!state) {
        status = IMPEXP_ERROR;
    } else if (!state->stmt && !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, handle->dbc, &state->stmt))) {
        // Null marks the statement as absent for TakeCheckpoint, FinishCheckpoint and
        // FreeCheckpointState, which all test it.
        state->stmt = nullptr;
        status = ReportError(handle, "allocation of oxa_import_checkpoint update statement handle");
    } else {
        std::string table = table_of(prefix);
        // Lock and update travel as one text, so each execution takes the table lock before it
        // changes the row. Both parameter markers belong to the UPDATE.
        std::string sql = "LOCK TABLE " + table + " IN EXCLUSIVE MODE\n UPDATE " + table +
                          " SET RECNO = ?, FILE_OFFSET = ?  WHERE " + row_condition(name, import_id);
        if (handle->trace & TRACE_SESSION)
            TraceMsg("%s\n", sql);
        // The bindings below store the addresses of fields in state, not their values. The state
        // must therefore stay at the same address for as long as the statement may be executed.
        if (!SQL_SUCCEEDED(SQLPrepare(state->stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())),
                                      SQL_NTS)))
            status = ReportStatementError(handle, "prepare of oxa_import_checkpoint update statement", state->stmt);
        // The record count is bound 64 bits wide so that a count beyond the
        // column's range is refused by the server, never wrapped.
        else if (!SQL_SUCCEEDED(SQLBindParameter(state->stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_INTEGER, 9, 0,
                                                 &state->record_number, 0, nullptr)))
            status = ReportStatementError(handle, "bind of recno parameter to oxa_import_checkpoint update statement",
                                          state->stmt);
        else if (!SQL_SUCCEEDED(SQLBindParameter(state->stmt, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 18, 0,
                                                 &state->file_offset, 0, nullptr)))
            status = ReportStatementError(
                handle, "bind of file_offset parameter to oxa_import_checkpoint update statement", state->stmt);
    }
    if (handle->trace & TRACE_ROUTINES)
        TraceMsg("<StartCheckpoint, result %d\n", status);
    return status;
}

// Saves the position and ends the transaction. The statement belongs to handle->dbc, so the update
// shares its transaction with the other work on that connection: a failed checkpoint rolls that
// work back too.
int16_t TakeCheckpoint(ImpExpHandle *handle, int64_t records_read, int64_t byte_offset)
{
    if (handle->trace & TRACE_IMPORT)
        TraceMsg(">About to Checkpoint after reading %ld records\n", records_read);
    CheckpointState *state = handle->conv.checkpoint;
    int16_t status = IMPEXP_SUCCESS;
    // Without a successful allocation in StartCheckpoint there is no statement to run; this gets
    // the same message as a missing row.
    if (!state || !state->stmt) {
        status = IssueMessage(handle, 236);
    } else {
        // The driver reads the bound fields during SQLExecute, so both must be filled before it.
        state->record_number = records_read;
        state->file_offset = byte_offset;
        SQLRETURN rc = SQLExecute(state->stmt);
        // Starting at -1 keeps an unavailable row count from being mistaken for 0.
        SQLLEN rows = -1;
        // A server may answer an update of no row with success and a count
        // of 0 rather than with "no data": either way the row is gone.
        if (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLRowCount(state->stmt, &rows)) && rows == 0)
            rc = SQL_NO_DATA;
        if (SQL_SUCCEEDED(rc)) {
            SQLFreeStmt(state->stmt, SQL_CLOSE);
            status = DoCommit(handle);
        } else {
            if (rc == SQL_NO_DATA)
                status = IssueMessage(handle, 236);
            else
                status = ReportStatementError(handle, "checkpoint update", state->stmt);
            // The error is reported first, because closing the statement or rolling back could
            // discard its diagnostic.
            SQLFreeStmt(state->stmt, SQL_CLOSE);
            status = MinResult(status, DoRollback(handle));
        }
    }
    if (handle->trace & TRACE_IMPORT)
        TraceMsg("<Done checkpoint, result %d\n", status);
    return status;
}

// Deletes the row of a completed import. If the checkpoint statement exists it runs the DELETE,
// which replaces the prepared UPDATE, so StartCheckpoint must be called again before another
// TakeCheckpoint.
int16_t FinishCheckpoint(ImpExpHandle *handle, const char *name, const char *prefix, const char *import_id)
{
    if (handle->trace & TRACE_IMPORT)
        TraceMsg(">FinishCheckpoint, %s, %s, %s\n", name, prefix ? prefix : "", import_id);
    CheckpointState *state = handle->conv.checkpoint;
    SQLHSTMT st = state && state->stmt ? state->stmt : handle->stmt;
    int16_t status = IMPEXP_SUCCESS;
    std::string sql = "DELETE FROM " + table_of(prefix) + " WHERE " + row_condition(name, import_id);
    SQLRETURN rc = exec_sql(st, sql);
    SQLLEN rows = -1;
    // SQL_NO_DATA does not count as success for SQL_SUCCEEDED, so it must be tested first;
    // otherwise a missing row would be reported as a statement error.
    if (rc == SQL_NO_DATA) {
        status = IssueMessage(handle, 234);
    } else if (!SQL_SUCCEEDED(rc)) {
        status = ReportStatementError(handle, "checkpoint cleanup", st);
    } else if (!SQL_SUCCEEDED(SQLRowCount(st, &rows))) {
        status = ReportStatementError(handle, "checkpoint cleanup sanity check", st);
    } else if (rows == 0) {
        // What a server that answers "no data" as a success says.
        status = IssueMessage(handle, 234);
    } else if (rows != 1) {
        status = IssueMessage(handle, 235, static_cast<int64_t>(rows));
    }
    SQLFreeStmt(st, SQL_CLOSE);
    status = MinResult(status, DoCommit(handle));
    if (handle->trace & TRACE_IMPORT)
        TraceMsg("<FinishCheckpoint, result %d\n", status);
    return status;
}

// Inserts one row for each rejected record. Nothing is returned: failures are reported through the
// handle, and the caller sees only the count set back to 0.
void WriteImportErrors(ImpExpHandle *handle, const BadRecordEntry *entries, int32_t *count, const char *prefix,
                       const char *import_id)
{
    bool trace = (handle->trace & TRACE_IMPORT) != 0;
    int32_t n = count ? *count : 0;
    if (trace)
        TraceMsg(">WriteImportErrors: Count %ld\n", n);
    int16_t status = IMPEXP_SUCCESS;
    if (entries && n > 0) {
        SQLHSTMT st = handle->stmt;
        // The INSERT names no columns, so the table must have exactly three, in this order: import
        // id, record number and offset.
        std::string sql = "INSERT INTO " + std::string(prefix ? prefix : "") + "OXA_IMPORT_ERRORS VALUES (" +
                          SqlLiteral(import_id) + ", ?, ?)";
        if (trace)
            TraceMsg("SQL to insert request is %s\n", sql);
        // 64 bits both: record numbers and offsets of files beyond 2 GiB
        // reach the table whole.
        SQLBIGINT record = 0, offset = 0;
        if (!SQL_SUCCEEDED(SQLPrepare(st, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS)))
            status = ReportError(handle, "import errors prepare");
        else if (!SQL_SUCCEEDED(
                     SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 18, 0, &record, 0, nullptr)) ||
                 !SQL_SUCCEEDED(
                     SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 18, 0, &offset, 0, nullptr)))
            status = ReportError(handle, "import errors parameter");
        // The parameters are bound to record and offset, so changing these two variables is enough
        // for the next execution. The first failure ends the loop.
        for (int32_t i = 0; i < n && status == IMPEXP_SUCCESS; ++i) {
            record = entries[i].record_number;
            offset = entries[i].record_offset;
            if (!SQL_SUCCEEDED(SQLExecute(st)))
                status = ReportError(handle, "import errors execute");
        }
        // record and offset go out of scope with this block while handle->stmt lives on, so the
        // bindings must be dropped to keep later executions from reading dead addresses.
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        status = MinResult(status, DoCommit(handle));
    }
    // The count is reset after failures too, so the caller can refill its list from the start;
    // rows not written are not tried again.
    if (count)
        *count = 0;
    if (trace)
        TraceMsg("<WriteImportErrors, Result %d\n", status);
}

void FreeCheckpointState(ImpExpHandle *handle)
{
    CheckpointState *state = handle->conv.checkpoint;
    if (!state)
        return;
    // The statement goes before the memory because its parameters point into state. Without a
    // connection the call is skipped, since disconnecting in ODBC already frees a connection's
    // statements.
    if (state->stmt && handle->dbc)
        SQLFreeHandle(SQL_HANDLE_STMT, state->stmt);
    IeFree(state);
    // Null makes a second call do nothing and lets StartCheckpoint allocate a new state.
    handle->conv.checkpoint = nullptr;
}
