// Shared by the benchmarks that are plain ODBC programs: the first
// diagnostic of a handle, and a connection as sys to a data source.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>

namespace odbcbench {

inline std::string diag(SQLSMALLINT type, SQLHANDLE h)
{
    SQLCHAR state[6] = {0}, msg[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len);
    return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(msg);
}

// An ODBC 3 environment and a connection as sys; false (with the reason on
// standard error) when the connect fails.
inline bool connect(const char *dsn, const char *password, SQLHENV *env, SQLHDBC *dbc)
{
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, env);
    SQLSetEnvAttr(*env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, *env, dbc);
    if (SQL_SUCCEEDED(SQLConnect(*dbc, (SQLCHAR *)dsn, SQL_NTS, (SQLCHAR *)"sys", SQL_NTS, (SQLCHAR *)password,
                                 SQL_NTS)))
        return true;
    std::fprintf(stderr, "connect: %s\n", diag(SQL_HANDLE_DBC, *dbc).c_str());
    return false;
}

inline void disconnect(SQLHENV env, SQLHDBC dbc)
{
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

} // namespace odbcbench
