// Errors of the script engine: diagnostic records read from ODBC handles,
// and the errors the engine makes itself.
#pragma once

#include <sql.h>

#include <string>
#include <vector>

#include "libs/lua/qvhostapi.h"

class ImplQvError : public QvError {
public:
    ImplQvError(int kind, const std::u16string &message, const std::u16string &sqlState, int nativeError);
    // An empty error, to be filled from a diagnostic record.
    ImplQvError();
    ~ImplQvError() override;

    int kind() const override { return kind_; }
    std::u16string message() const override { return message_; }
    std::u16string sqlState() const override { return sqlState_; }
    int nativeError() const override { return nativeError_; }

    // Fills an empty error from record number record (counted from 1) of
    // the handle. A record that cannot be read leaves the error empty.
    void readRecord(int record, SQLSMALLINT handleType, SQLHANDLE handle);

private:
    int kind_;
    std::u16string message_;
    std::u16string sqlState_;
    int nativeError_;
};

// One new error per diagnostic record of the handle, in record order; the
// caller owns them. Empty for a null or invalid handle.
std::vector<QvError *> readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);
int diagnosticCount(SQLSMALLINT handleType, SQLHANDLE handle);

// The server's error code carried in a native error number, as the server
// writes it: two letters and four hexadecimal digits ("NR0ABC").
std::u16string errorCodeText(int code);
