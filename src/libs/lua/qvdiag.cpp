// Errors of the script engine and the reading of ODBC diagnostic records.
#include "libs/lua/qvdiag.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdio>

namespace {

std::u16string fromSqlWide(const SQLWCHAR *text, size_t capacity, SQLSMALLINT length)
{
    size_t n = 0;
    size_t limit = length < 0 ? capacity : std::min(capacity, static_cast<size_t>(length));
    while (n < limit && text[n] != 0)
        ++n;
    return std::u16string(reinterpret_cast<const char16_t *>(text), n);
}

} // namespace

ImplQvError::ImplQvError(int kind, const std::u16string &message, const std::u16string &sqlState, int nativeError)
    : kind_(kind), message_(message), sqlState_(sqlState), nativeError_(nativeError)
{
}

ImplQvError::ImplQvError() : kind_(QV_ERROR_ODBC), nativeError_(0) {}

ImplQvError::~ImplQvError() = default;

void ImplQvError::readRecord(int record, SQLSMALLINT handleType, SQLHANDLE handle)
{
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::vector<SQLWCHAR> message(2048);
    SQLRETURN rc = SQLGetDiagRecW(handleType, handle, static_cast<SQLSMALLINT>(record), state, &native,
                                  message.data(), static_cast<SQLSMALLINT>(message.size()), &length);
    // A long message does not fit and comes back cut with a warning: read
    // the record again with room for all of it (as much as a call can
    // carry), so that the error keeps its state, number and text.
    bool reread = false;
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
        message.assign(std::min<size_t>(static_cast<size_t>(length) + 1, 32767), 0);
        rc = SQLGetDiagRecW(handleType, handle, static_cast<SQLSMALLINT>(record), state, &native, message.data(),
                            static_cast<SQLSMALLINT>(message.size()), &length);
        reread = true;
    }
    if (rc != SQL_SUCCESS && !(reread && rc == SQL_SUCCESS_WITH_INFO))
        return;
    message_ = fromSqlWide(message.data(), message.size(), length);
    sqlState_ = fromSqlWide(state, 5, 5);
    nativeError_ = native;
}

int diagnosticCount(SQLSMALLINT handleType, SQLHANDLE handle)
{
    SQLINTEGER count = 0;
    SQLSMALLINT length = 0;
    if (SQLGetDiagFieldW(handleType, handle, 0, SQL_DIAG_NUMBER, &count, SQL_IS_INTEGER, &length) != SQL_SUCCESS)
        return 0;
    return count;
}

std::vector<QvError *> readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    std::vector<QvError *> errors;
    int n = diagnosticCount(handleType, handle);
    for (int record = 1; record <= n; ++record) {
        ImplQvError *error = new ImplQvError();
        error->readRecord(record, handleType, handle);
        errors.push_back(error);
    }
    return errors;
}

std::u16string errorCodeText(int code)
{
    unsigned value = static_cast<unsigned>(code);
    char text[20];
    snprintf(text, sizeof text, "%c%c%04X", static_cast<int>((value >> 16) & 0xFF),
             static_cast<int>((value >> 24) & 0xFF), value & 0xFFFF);
    // A letter byte of 0 ends the text there, as it would end a C string.
    std::u16string out;
    for (size_t i = 0; i < 6 && text[i] != '\0'; ++i)
        out.push_back(static_cast<unsigned char>(text[i]));
    return out;
}
