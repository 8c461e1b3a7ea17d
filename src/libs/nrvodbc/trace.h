// The API call trace: every exported entry point writes an ENTRY block
// before it does anything and an EXIT block before it returns, into the
// debug file. Nothing is formatted while the debug file is absent.
#pragma once

#include <cstdint>
#include <string>

// Argument types (low 16 bits of a descriptor's type code).
enum {
    TR_SMALLINT = 1,       // value (int)
    TR_INTEGER = 2,        // value (int)
    TR_LEN = 3,            // value (long long)
    TR_CHAR_PTR = 101,     // show flag (int), length (long long, -3 SQL_NTS), pointer
    TR_WCHAR_PTR = 102,    // show flag, length in characters (long long), pointer
    TR_SMALLINT_PTR = 103, // show flag, pointer
    TR_INTEGER_PTR = 104,
    TR_LEN_PTR = 105,
    TR_HANDLE_PTR = 106,
    TR_POINTER = 107,
    TR_POINTER_PTR = 108,
    TR_HSTMT = 201,        // unused word (int), handle
    TR_HDBC = 202,
    TR_HENV = 203,
    TR_HDESC = 204,
    TR_HWND = 205,
    TR_HANDLE = 206,
};

// Naming rules (high 16 bits).
enum {
    TRN_INFO_TYPE = 1,
    TRN_DRIVER_COMPLETION = 2,
    TRN_SQL_TYPE = 3,
    TRN_C_TYPE = 4,
    TRN_DESC_FIELD = 5,
    TRN_FETCH_ORIENTATION = 7,
    TRN_POSITION_OP = 8,
    TRN_BULK_OP = 9,
    TRN_DIAG_FIELD = 10,
    TRN_IDENTIFIER_TYPE = 11,
    TRN_SCOPE = 12,
    TRN_UNIQUE = 13,
    TRN_ACCURACY = 14,
    TRN_FREE_OPTION = 15,
    TRN_COMPLETION = 16,
    TRN_HANDLE_TYPE = 17,
    TRN_SQL_TYPE2 = 18,
    TRN_INTERVAL_CODE = 19,
    TRN_PARAM_TYPE = 20,
    TRN_ENV_ATTR = 101,
    TRN_CONN_ATTR = 102,
    TRN_STMT_ATTR = 103,
    TRN_SERVER_CODE = 201,
    TRN_CONNECTION_STRING = 301, // the text's PWD and PASSWORD values are masked
    TRN_PASSWORD = 302,          // the text is a password: never written
};

#define TRT(type, rule) (static_cast<int>((static_cast<unsigned>(rule) << 16) | static_cast<unsigned>(type)))

void trace_call(const char *function, int entry, int16_t rc, ...);

const char *trace_return_code_name(int rc);
// Replaces the value of every PWD and PASSWORD keyword of a connection
// string (inside the braces of a braced value) by "********", whatever its
// length.
void mask_connection_string_passwords(std::string &text);
// Replaces the literal after PASSWORD or IDENTIFIED BY in a statement text
// (CREATE USER, ALTER USER, ...) by '********'; quoted parts and comments
// elsewhere are left alone.
void mask_statement_passwords(std::string &text);
