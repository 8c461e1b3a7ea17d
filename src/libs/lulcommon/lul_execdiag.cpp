/*
 * Reads the diagnostic records of a statement's execution one by one through a driver-specific
 * statement attribute, and splits each into a fixed head, a message and an optional record text.
 * The attribute is set first; then records are read while the result is 1. The message cutter
 * works on the record read last.
 */
#include "libs/lulcommon/lul_execdiag.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <new>

#include "libs/ziroduz/ravedevoz.h"

int lul_exec_diag_take_records(void *stmt)
{
    SQLRETURN rc = SQLSetStmtAttr(stmt, QV7_EXECUTION_DIAG, reinterpret_cast<SQLPOINTER>(1), SQL_IS_INTEGER);
    return SQL_SUCCEEDED(rc) ? 1 : 0;
}

int lul_exec_diag_next(void *stmt, lul_exec_diag *diag)
{
    // Cleared first, so that a result of 0 or -1 leaves no pointer to an earlier record. Both
    // point into the buffer and hold only until the next call with this diag.
    diag->message = nullptr;
    diag->record_text = nullptr;
    try {
        if (diag->buffer.size() < 4096)
            diag->buffer.resize(4096);
        // A record longer than the buffer tells its size and stays: one
        // more question takes it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            SQLINTEGER used = 0;
            const SQLINTEGER size = static_cast<SQLINTEGER>(diag->buffer.size());
            SQLRETURN rc = SQLGetStmtAttr(stmt, QV7_EXECUTION_DIAG, diag->buffer.data(), SQL_LEN_BINARY_ATTR(size),
                                          &used);
            if (rc == SQL_NO_DATA)
                return 0;
            if (rc == SQL_SUCCESS_WITH_INFO && used > size) {
                diag->buffer.resize(static_cast<size_t>(used));
                continue;
            }
            if (rc != SQL_SUCCESS || used < static_cast<SQLINTEGER>(sizeof diag->head) || used > size)
                return -1;
            memcpy(&diag->head, diag->buffer.data(), sizeof diag->head);
            // Message and text each end in a NUL: lengths 10 and 5 put the text at head + 11 and
            // the end at head + 17.
            const int64_t message_end = static_cast<int64_t>(sizeof diag->head) + diag->head.message_length + 1;
            const int64_t text_end =
                diag->head.record_text_length >= 0 ? message_end + diag->head.record_text_length + 1 : message_end;
            if (diag->head.message_length < 0 || text_end > used)
                return -1;
            diag->head.sqlstate[sizeof diag->head.sqlstate - 1] = '\0';
            diag->message = diag->buffer.data() + sizeof diag->head;
            // Length 0 gives an empty text; a negative one leaves the pointer null.
            if (diag->head.record_text_length >= 0)
                diag->record_text = diag->buffer.data() + message_end;
            return 1;
        }
    } catch (const std::bad_alloc &) {
    }
    return -1;
}

void lul_exec_diag_message(const lul_exec_diag *diag, char *buffer, int size)
{
    if (size <= 0)
        return;
    size_t length = diag->message ? static_cast<size_t>(diag->head.message_length) : 0;
    // One byte is kept for the NUL, so size 1 yields an empty string.
    if (length > static_cast<size_t>(size - 1))
        length = ucs_utf8_cut(diag->message, length, static_cast<size_t>(size - 1));
    if (length > 0)
        memcpy(buffer, diag->message, length);
    buffer[length] = '\0';
}
