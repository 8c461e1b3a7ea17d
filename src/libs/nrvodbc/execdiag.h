// The driver's statement attribute that hands out the diagnostic records of
// a statement's last execution: every one of them, in the order they were
// posted, however many there were. The list that SQLGetDiagRec reads keeps
// a bounded number of records per call, because the Driver Manager copies
// a call's records at a cost that grows with the square of their number;
// an import the server refuses row by row posts one record per row, and the
// bulk libraries take those records here instead, at a cost linear in their
// number. The Driver Manager passes the attribute through untouched, and
// applications that do not ask for it see nothing of it.
#pragma once

#include <cstdint>

enum : int {
    QV7_EXECUTION_DIAG = 1950,
};

// SQLSetStmtAttr(statement, QV7_EXECUTION_DIAG, 1, SQL_IS_INTEGER): from
// then on the statement keeps the records of its executions, and a rejected
// import record goes there only, no longer to the diagnostic list (0 turns
// this off). A driver that does not know the attribute answers SQL_ERROR
// (HY092).
//
// SQLGetStmtAttr(statement, QV7_EXECUTION_DIAG, buffer, length, &used), the
// length in bytes or in the SQL_LEN_BINARY_ATTR form:
// - SQL_SUCCESS: the buffer holds the next record, which is taken off the
//   statement: a Qv7ExecutionDiag, its message and a NUL, then its import
//   record text and a NUL when it has one; used is the size of all that.
// - SQL_SUCCESS_WITH_INFO (01004): no buffer, or one too small: nothing is
//   written, the record stays, and used is the size it needs.
// - SQL_NO_DATA: no record is left.
// The records are those the statement's last call posted when that call
// executed it (SQLExecute, SQLExecDirect, SQLParamData): like the
// diagnostic list, they go when the next call on the statement begins,
// except that reading them this way leaves both in place.
struct Qv7ExecutionDiag {
    int64_t record_number;      // of a rejected import record; -1 when unknown
    int64_t record_offset;      // -1 when unknown
    int32_t native_error;       // as SQLGetDiagRec gives it
    int32_t column_number;      // -1 when unknown
    int32_t field_number;       // -1 when unknown
    int32_t char_offset;        // -1 when unknown
    int32_t message_length;     // in bytes, as SQLGetDiagRec (narrow) gives the message
    int32_t record_text_length; // -1 when the record carries no import record text
    char sqlstate[6];           // five characters and a NUL
};
