/*
 * Formats one block of text per traced API call and writes it to the shared debug file, doing
 * nothing while that file is absent. The caller passes a self-describing argument list. trace_call
 * splits each type code into a type, which decides what to read from the list, and a naming rule,
 * which decides how a number is explained or a text is hidden. Numbers go through value_name to
 * constant tables; texts go through the narrow or wide writer, which cut long ones and run the
 * masking functions, so that password values are replaced before anything is printed.
 */
#include "libs/nrvodbc/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/odbc_unicode.h"

namespace {

// One table row: a number and the constant name printed for it. The tables stay separate because
// the same number means different things by context: 1 is SQL_FETCH_NEXT as an orientation,
// SQL_REFRESH as a position operation and SQL_DROP as a free option.
struct Name {
    long value;
    const char *name;
};

// The # operator takes its argument unexpanded, so the printed text is the constant's name while
// the first member is its number. It is undefined again after the last table.
#define N(x) {x, #x}

// Several ODBC 3 names are defined as older ones, so some values occur twice. The search takes the
// first match, which makes order matter: SQL_SCHEMA_TERM has the value of SQL_OWNER_TERM and is
// printed as SQL_OWNER_TERM.
const Name kInfoTypes[] = {
    N(SQL_ACTIVE_CONNECTIONS), N(SQL_ACTIVE_STATEMENTS), N(SQL_DATA_SOURCE_NAME), N(SQL_DRIVER_HDBC),
    N(SQL_DRIVER_HENV), N(SQL_DRIVER_HSTMT), N(SQL_DRIVER_NAME), N(SQL_DRIVER_VER), N(SQL_FETCH_DIRECTION),
    N(SQL_ODBC_API_CONFORMANCE), N(SQL_ODBC_VER), N(SQL_ROW_UPDATES), N(SQL_ODBC_SAG_CLI_CONFORMANCE),
    N(SQL_SERVER_NAME), N(SQL_SEARCH_PATTERN_ESCAPE), N(SQL_ODBC_SQL_CONFORMANCE), N(SQL_DATABASE_NAME),
    N(SQL_DBMS_NAME), N(SQL_DBMS_VER), N(SQL_ACCESSIBLE_TABLES), N(SQL_ACCESSIBLE_PROCEDURES),
    N(SQL_PROCEDURES), N(SQL_CONCAT_NULL_BEHAVIOR), N(SQL_CURSOR_COMMIT_BEHAVIOR),
    N(SQL_CURSOR_ROLLBACK_BEHAVIOR), N(SQL_DATA_SOURCE_READ_ONLY), N(SQL_DEFAULT_TXN_ISOLATION),
    N(SQL_EXPRESSIONS_IN_ORDERBY), N(SQL_IDENTIFIER_CASE), N(SQL_IDENTIFIER_QUOTE_CHAR),
    N(SQL_MAX_COLUMN_NAME_LEN), N(SQL_MAX_CURSOR_NAME_LEN), N(SQL_MAX_OWNER_NAME_LEN),
    N(SQL_MAX_PROCEDURE_NAME_LEN), N(SQL_MAX_QUALIFIER_NAME_LEN), N(SQL_MAX_TABLE_NAME_LEN),
    N(SQL_MULT_RESULT_SETS), N(SQL_MULTIPLE_ACTIVE_TXN), N(SQL_OUTER_JOINS), N(SQL_OWNER_TERM),
    N(SQL_PROCEDURE_TERM), N(SQL_QUALIFIER_NAME_SEPARATOR), N(SQL_QUALIFIER_TERM), N(SQL_SCROLL_CONCURRENCY),
    N(SQL_SCROLL_OPTIONS), N(SQL_TABLE_TERM), N(SQL_TXN_CAPABLE), N(SQL_USER_NAME), N(SQL_CONVERT_FUNCTIONS),
    N(SQL_NUMERIC_FUNCTIONS), N(SQL_STRING_FUNCTIONS), N(SQL_SYSTEM_FUNCTIONS), N(SQL_TIMEDATE_FUNCTIONS),
    N(SQL_CONVERT_BIGINT), N(SQL_CONVERT_BINARY), N(SQL_CONVERT_BIT), N(SQL_CONVERT_CHAR), N(SQL_CONVERT_DATE),
    N(SQL_CONVERT_DECIMAL), N(SQL_CONVERT_DOUBLE), N(SQL_CONVERT_FLOAT), N(SQL_CONVERT_INTEGER),
    N(SQL_CONVERT_LONGVARCHAR), N(SQL_CONVERT_NUMERIC), N(SQL_CONVERT_REAL), N(SQL_CONVERT_SMALLINT),
    N(SQL_CONVERT_TIME), N(SQL_CONVERT_TIMESTAMP), N(SQL_CONVERT_TINYINT), N(SQL_CONVERT_VARBINARY),
    N(SQL_CONVERT_VARCHAR), N(SQL_CONVERT_LONGVARBINARY), N(SQL_TXN_ISOLATION_OPTION),
    N(SQL_ODBC_SQL_OPT_IEF), N(SQL_CORRELATION_NAME), N(SQL_NON_NULLABLE_COLUMNS),
    N(SQL_DRIVER_HLIB), N(SQL_DRIVER_ODBC_VER), N(SQL_LOCK_TYPES), N(SQL_POS_OPERATIONS),
    N(SQL_POSITIONED_STATEMENTS), N(SQL_GETDATA_EXTENSIONS), N(SQL_BOOKMARK_PERSISTENCE),
    N(SQL_STATIC_SENSITIVITY), N(SQL_FILE_USAGE), N(SQL_NULL_COLLATION), N(SQL_ALTER_TABLE),
    N(SQL_COLUMN_ALIAS), N(SQL_GROUP_BY), N(SQL_KEYWORDS), N(SQL_ORDER_BY_COLUMNS_IN_SELECT),
    N(SQL_OWNER_USAGE), N(SQL_QUALIFIER_USAGE), N(SQL_QUOTED_IDENTIFIER_CASE), N(SQL_SPECIAL_CHARACTERS),
    N(SQL_SUBQUERIES), N(SQL_UNION), N(SQL_MAX_COLUMNS_IN_GROUP_BY), N(SQL_MAX_COLUMNS_IN_INDEX),
    N(SQL_MAX_COLUMNS_IN_ORDER_BY), N(SQL_MAX_COLUMNS_IN_SELECT), N(SQL_MAX_COLUMNS_IN_TABLE),
    N(SQL_MAX_INDEX_SIZE), N(SQL_MAX_ROW_SIZE_INCLUDES_LONG), N(SQL_MAX_ROW_SIZE), N(SQL_MAX_STATEMENT_LEN),
    N(SQL_MAX_TABLES_IN_SELECT), N(SQL_MAX_USER_NAME_LEN), N(SQL_MAX_CHAR_LITERAL_LEN),
    N(SQL_TIMEDATE_ADD_INTERVALS), N(SQL_TIMEDATE_DIFF_INTERVALS), N(SQL_NEED_LONG_DATA_LEN),
    N(SQL_MAX_BINARY_LITERAL_LEN), N(SQL_LIKE_ESCAPE_CLAUSE), N(SQL_QUALIFIER_LOCATION),
    N(SQL_OJ_CAPABILITIES), N(SQL_ACTIVE_ENVIRONMENTS), N(SQL_ALTER_DOMAIN), N(SQL_SQL_CONFORMANCE),
    N(SQL_DATETIME_LITERALS), N(SQL_ASYNC_MODE), N(SQL_BATCH_ROW_COUNT), N(SQL_BATCH_SUPPORT),
    N(SQL_CATALOG_LOCATION), N(SQL_CATALOG_NAME_SEPARATOR), N(SQL_CATALOG_TERM), N(SQL_CATALOG_USAGE),
    N(SQL_CONVERT_WCHAR), N(SQL_CONVERT_INTERVAL_DAY_TIME), N(SQL_CONVERT_INTERVAL_YEAR_MONTH),
    N(SQL_CONVERT_WLONGVARCHAR), N(SQL_CONVERT_WVARCHAR), N(SQL_CREATE_ASSERTION),
    N(SQL_CREATE_CHARACTER_SET), N(SQL_CREATE_COLLATION), N(SQL_CREATE_DOMAIN), N(SQL_CREATE_SCHEMA),
    N(SQL_CREATE_TABLE), N(SQL_CREATE_TRANSLATION), N(SQL_CREATE_VIEW), N(SQL_DRIVER_HDESC),
    N(SQL_DROP_ASSERTION), N(SQL_DROP_CHARACTER_SET), N(SQL_DROP_COLLATION), N(SQL_DROP_DOMAIN),
    N(SQL_DROP_SCHEMA), N(SQL_DROP_TABLE), N(SQL_DROP_TRANSLATION), N(SQL_DROP_VIEW),
    N(SQL_DYNAMIC_CURSOR_ATTRIBUTES1), N(SQL_DYNAMIC_CURSOR_ATTRIBUTES2),
    N(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1), N(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2), N(SQL_INDEX_KEYWORDS),
    N(SQL_INFO_SCHEMA_VIEWS), N(SQL_KEYSET_CURSOR_ATTRIBUTES1), N(SQL_KEYSET_CURSOR_ATTRIBUTES2),
    N(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS), N(SQL_ODBC_INTERFACE_CONFORMANCE), N(SQL_PARAM_ARRAY_ROW_COUNTS),
    N(SQL_PARAM_ARRAY_SELECTS), N(SQL_SCHEMA_TERM), N(SQL_SCHEMA_USAGE), N(SQL_SQL92_DATETIME_FUNCTIONS),
    N(SQL_SQL92_FOREIGN_KEY_DELETE_RULE), N(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE), N(SQL_SQL92_GRANT),
    N(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS), N(SQL_SQL92_PREDICATES), N(SQL_SQL92_RELATIONAL_JOIN_OPERATORS),
    N(SQL_SQL92_REVOKE), N(SQL_SQL92_ROW_VALUE_CONSTRUCTOR), N(SQL_SQL92_STRING_FUNCTIONS),
    N(SQL_SQL92_VALUE_EXPRESSIONS), N(SQL_STANDARD_CLI_CONFORMANCE), N(SQL_STATIC_CURSOR_ATTRIBUTES1),
    N(SQL_STATIC_CURSOR_ATTRIBUTES2), N(SQL_AGGREGATE_FUNCTIONS), N(SQL_DDL_INDEX), N(SQL_DM_VER),
    N(SQL_INSERT_STATEMENT), N(SQL_XOPEN_CLI_YEAR), N(SQL_CURSOR_SENSITIVITY), N(SQL_DESCRIBE_PARAMETER),
    N(SQL_COLLATION_SEQ), N(SQL_MAX_IDENTIFIER_LEN), N(SQL_MAX_SCHEMA_NAME_LEN), N(SQL_MAX_CATALOG_NAME_LEN),
};

const Name kDriverCompletion[] = {N(SQL_DRIVER_NOPROMPT), N(SQL_DRIVER_COMPLETE), N(SQL_DRIVER_PROMPT),
                                  N(SQL_DRIVER_COMPLETE_REQUIRED)};

const Name kSqlTypes[] = {N(SQL_UNKNOWN_TYPE), N(SQL_CHAR),      N(SQL_NUMERIC),        N(SQL_DECIMAL),
                          N(SQL_INTEGER),      N(SQL_SMALLINT),  N(SQL_FLOAT),          N(SQL_REAL),
                          N(SQL_DOUBLE),       N(SQL_DATETIME),  N(SQL_VARCHAR),        N(SQL_TYPE_DATE),
                          N(SQL_TYPE_TIME),    N(SQL_TYPE_TIMESTAMP), N(SQL_WCHAR),     N(SQL_WVARCHAR)};

// Holds both the older date and time codes, such as SQL_C_DATE, and the SQL_C_TYPE_ ones. They are
// different numbers, so the trace shows which form the application passed.
const Name kCTypes[] = {
    N(SQL_C_CHAR), N(SQL_C_NUMERIC), N(SQL_C_LONG), N(SQL_C_SHORT), N(SQL_C_FLOAT), N(SQL_C_DOUBLE),
    N(SQL_C_DATE), N(SQL_C_TIME), N(SQL_C_TIMESTAMP), N(SQL_C_TYPE_DATE), N(SQL_C_TYPE_TIME),
    N(SQL_C_TYPE_TIMESTAMP), N(SQL_C_DEFAULT), N(SQL_C_INTERVAL_YEAR), N(SQL_C_INTERVAL_MONTH),
    N(SQL_C_INTERVAL_DAY), N(SQL_C_INTERVAL_HOUR), N(SQL_C_INTERVAL_MINUTE), N(SQL_C_INTERVAL_SECOND),
    N(SQL_C_INTERVAL_YEAR_TO_MONTH), N(SQL_C_INTERVAL_DAY_TO_HOUR), N(SQL_C_INTERVAL_DAY_TO_MINUTE),
    N(SQL_C_INTERVAL_DAY_TO_SECOND), N(SQL_C_INTERVAL_HOUR_TO_MINUTE), N(SQL_C_INTERVAL_HOUR_TO_SECOND),
    N(SQL_C_INTERVAL_MINUTE_TO_SECOND), N(SQL_C_UTINYINT), N(SQL_C_UBIGINT), N(SQL_C_STINYINT),
    N(SQL_C_SBIGINT), N(SQL_C_ULONG), N(SQL_C_USHORT), N(SQL_C_SLONG), N(SQL_C_SSHORT), N(SQL_C_GUID),
    N(SQL_C_WCHAR), N(SQL_C_BIT), N(SQL_C_TINYINT), N(SQL_C_BINARY)};

const Name kDescFields[] = {
    N(SQL_DESC_ALLOC_TYPE), N(SQL_DESC_ARRAY_SIZE), N(SQL_DESC_ARRAY_STATUS_PTR), N(SQL_DESC_BIND_OFFSET_PTR),
    N(SQL_DESC_BIND_TYPE), N(SQL_DESC_COUNT), N(SQL_DESC_ROWS_PROCESSED_PTR), N(SQL_DESC_AUTO_UNIQUE_VALUE),
    N(SQL_DESC_BASE_COLUMN_NAME), N(SQL_DESC_BASE_TABLE_NAME), N(SQL_DESC_CASE_SENSITIVE),
    N(SQL_DESC_CATALOG_NAME), N(SQL_DESC_CONCISE_TYPE), N(SQL_DESC_DATA_PTR),
    N(SQL_DESC_DATETIME_INTERVAL_CODE), N(SQL_DESC_DATETIME_INTERVAL_PRECISION), N(SQL_DESC_DISPLAY_SIZE),
    N(SQL_DESC_FIXED_PREC_SCALE), N(SQL_DESC_INDICATOR_PTR), N(SQL_DESC_LABEL), N(SQL_DESC_LENGTH),
    N(SQL_DESC_LITERAL_PREFIX), N(SQL_DESC_LITERAL_SUFFIX), N(SQL_DESC_LOCAL_TYPE_NAME),
    N(SQL_DESC_MAXIMUM_SCALE), N(SQL_DESC_MINIMUM_SCALE), N(SQL_DESC_NAME), N(SQL_DESC_NULLABLE),
    N(SQL_DESC_NUM_PREC_RADIX), N(SQL_DESC_OCTET_LENGTH), N(SQL_DESC_OCTET_LENGTH_PTR),
    N(SQL_DESC_PARAMETER_TYPE), N(SQL_DESC_PRECISION), N(SQL_DESC_SCALE), N(SQL_DESC_SCHEMA_NAME),
    N(SQL_DESC_SEARCHABLE), N(SQL_DESC_TABLE_NAME), N(SQL_DESC_TYPE), N(SQL_DESC_TYPE_NAME),
    N(SQL_DESC_UNNAMED), N(SQL_DESC_UNSIGNED), N(SQL_DESC_UPDATABLE), N(SQL_DESC_ROWVER)};

const Name kFetchOrientation[] = {N(SQL_FETCH_NEXT),     N(SQL_FETCH_FIRST),    N(SQL_FETCH_LAST),
                                  N(SQL_FETCH_PRIOR),    N(SQL_FETCH_ABSOLUTE), N(SQL_FETCH_RELATIVE),
                                  N(SQL_FETCH_BOOKMARK)};
const Name kPositionOps[] = {N(SQL_POSITION), N(SQL_REFRESH), N(SQL_UPDATE), N(SQL_DELETE)};
const Name kBulkOps[] = {N(SQL_ADD), N(SQL_UPDATE_BY_BOOKMARK), N(SQL_DELETE_BY_BOOKMARK),
                         N(SQL_FETCH_BY_BOOKMARK)};
// The standard diagnostic fields are followed by the driver's own QV7_ ones, so both kinds are
// named by the same rule.
const Name kDiagFields[] = {
    N(SQL_DIAG_RETURNCODE), N(SQL_DIAG_NUMBER), N(SQL_DIAG_ROW_COUNT), N(SQL_DIAG_SQLSTATE), N(SQL_DIAG_NATIVE),
    N(SQL_DIAG_MESSAGE_TEXT), N(SQL_DIAG_DYNAMIC_FUNCTION), N(SQL_DIAG_CLASS_ORIGIN),
    N(SQL_DIAG_SUBCLASS_ORIGIN), N(SQL_DIAG_CONNECTION_NAME), N(SQL_DIAG_SERVER_NAME),
    N(SQL_DIAG_DYNAMIC_FUNCTION_CODE), N(SQL_DIAG_ROW_NUMBER), N(SQL_DIAG_COLUMN_NUMBER),
    N(QV7_DIAG_IMPORT_CHAR_OFFSET), N(QV7_DIAG_IMPORT_FIELD_NUMBER), N(QV7_DIAG_IMPORT_COLUMN_NUMBER),
    N(QV7_DIAG_TOTAL_RECORDS_IMPORTED), N(QV7_DIAG_IMPORT_RECORD_TEXT), N(QV7_DIAG_IMPORT_RECORD_NUMBER),
    N(QV7_DIAG_IMPORT_RECORD_OFFSET), N(QV7_DIAG_IMPORT_RECORD_LENGTH)};
const Name kIdentifierTypes[] = {{1, "SQL_BEST_ROWID"}, {2, "SQL_ROWVER"}};
const Name kScopes[] = {N(SQL_SCOPE_CURROW), N(SQL_SCOPE_TRANSACTION), N(SQL_SCOPE_SESSION)};
const Name kUnique[] = {{0, "SQL_INDEX_UNIQUE"}, {1, "SQL_INDEX_ALL"}};
const Name kAccuracy[] = {{0, "SQL_QUICK"}, {1, "SQL_ENSURE"}};
const Name kFreeOptions[] = {N(SQL_CLOSE), N(SQL_DROP), N(SQL_UNBIND), N(SQL_RESET_PARAMS)};
const Name kCompletion[] = {{0, "SQL_COMMIT"}, {1, "SQL_ROLLBACK"}};
const Name kHandleTypes[] = {N(SQL_HANDLE_ENV), N(SQL_HANDLE_DBC), N(SQL_HANDLE_STMT), N(SQL_HANDLE_DESC)};
const Name kIntervalCodes[] = {
    N(SQL_CODE_YEAR), N(SQL_CODE_MONTH), N(SQL_CODE_DAY), N(SQL_CODE_HOUR), N(SQL_CODE_MINUTE),
    N(SQL_CODE_SECOND), N(SQL_CODE_YEAR_TO_MONTH), N(SQL_CODE_DAY_TO_HOUR), N(SQL_CODE_DAY_TO_MINUTE),
    N(SQL_CODE_DAY_TO_SECOND), N(SQL_CODE_HOUR_TO_MINUTE), N(SQL_CODE_HOUR_TO_SECOND),
    N(SQL_CODE_MINUTE_TO_SECOND)};
const Name kParamTypes[] = {{1, "SQL_PARAM_INPUT"}, {2, "SQL_PARAM_INPUT_OUTPUT"}, {4, "SQL_PARAM_OUTPUT"}};

// One table serves environment, connection and statement attributes, since their numbers hardly
// overlap. The exception is 10001, listed here under its environment name; value_name handles the
// connection meaning before it searches. The NRV_ and QV7_ rows at the end are the driver's own
// attributes.
const Name kStmtAttrs[] = {
    {0, "SQL_ATTR_QUERY_TIMEOUT"}, {1, "SQL_ATTR_MAX_ROWS"}, {2, "SQL_ATTR_NOSCAN"},
    {3, "SQL_ATTR_MAX_LENGTH"}, {4, "SQL_ATTR_ASYNC_ENABLE"}, {5, "SQL_ATTR_ROW_BIND_TYPE"},
    {6, "SQL_ATTR_CURSOR_TYPE"}, {7, "SQL_ATTR_CONCURRENCY"}, {8, "SQL_ATTR_KEYSET_SIZE"},
    {10, "SQL_ATTR_SIMULATE_CURSOR"}, {11, "SQL_ATTR_RETRIEVE_DATA"}, {12, "SQL_ATTR_USE_BOOKMARKS"},
    {14, "SQL_ATTR_ROW_NUMBER"}, {15, "SQL_ATTR_ENABLE_AUTO_IPD"}, {16, "SQL_ATTR_FETCH_BOOKMARK_PTR"},
    {17, "SQL_ATTR_PARAM_BIND_OFFSET_PTR"}, {18, "SQL_ATTR_PARAM_BIND_TYPE"},
    {19, "SQL_ATTR_PARAM_OPERATION_PTR"}, {20, "SQL_ATTR_PARAM_STATUS_PTR"},
    {21, "SQL_ATTR_PARAMS_PROCESSED_PTR"}, {22, "SQL_ATTR_PARAMSET_SIZE"},
    {23, "SQL_ATTR_ROW_BIND_OFFSET_PTR"}, {24, "SQL_ATTR_ROW_OPERATION_PTR"}, {25, "SQL_ATTR_ROW_STATUS_PTR"},
    {26, "SQL_ATTR_ROWS_FETCHED_PTR"}, {27, "SQL_ATTR_ROW_ARRAY_SIZE"}, {-2, "SQL_ATTR_CURSOR_SENSITIVITY"},
    {101, "SQL_ATTR_ACCESS_MODE"}, {102, "SQL_ATTR_AUTOCOMMIT"}, {103, "SQL_ATTR_LOGIN_TIMEOUT"},
    {104, "SQL_ATTR_TRACE"}, {105, "SQL_ATTR_TRACEFILE"}, {106, "SQL_ATTR_TRANSLATE_LIB"},
    {107, "SQL_ATTR_TRANSLATE_OPTION"}, {108, "SQL_ATTR_TXN_ISOLATION"}, {109, "SQL_ATTR_CURRENT_CATALOG"},
    {110, "SQL_ATTR_ODBC_CURSORS"}, {111, "SQL_ATTR_QUIET_MODE"}, {112, "SQL_ATTR_PACKET_SIZE"},
    {113, "SQL_ATTR_CONNECTION_TIMEOUT"}, {114, "SQL_ATTR_DISCONNECT_BEHAVIOR"},
    {115, "SQL_ATTR_ANSI_APP"}, {1207, "SQL_ATTR_ENLIST_IN_DTC"}, {1208, "SQL_ATTR_ENLIST_IN_XA"},
    {1209, "SQL_ATTR_CONNECTION_DEAD"}, {200, "SQL_ATTR_ODBC_VERSION"}, {201, "SQL_ATTR_CONNECTION_POOLING"},
    {202, "SQL_ATTR_CP_MATCH"}, {10001, "SQL_ATTR_OUTPUT_NTS"}, {10010, "SQL_ATTR_APP_ROW_DESC"},
    {10011, "SQL_ATTR_APP_PARAM_DESC"}, {10012, "SQL_ATTR_IMP_ROW_DESC"}, {10013, "SQL_ATTR_IMP_PARAM_DESC"},
    {10014, "SQL_ATTR_METADATA_ID"}, {1933, "NRV_NO_TRIM"}, {1934, "NRV_ALLOW_UPDATABLE"},
    {1935, "NRV_KEEP_ALIVE"}, {1936, "NRV_CURSOR_BEHAVIOUR"}, {1937, "NRV_PREFETCH_ROWS"},
    {1938, "NRV_MAX_PREFETCH_ROWS"}, {1939, "NRV_PREFETCH_BUFFER"}, {1940, "NRV_MAX_PREFETCH_BUFFER"},
    {1941, "NRV_SESSION_ID"}, {1942, "NRV_USE_STATEMENT_LOCKS"}, {1943, "NRV_MAX_NRB_VERSION"},
    {1944, "QV7_ROW_COUNT_64"}, {1945, "QV7_NRB2_FORCE_IMPORT"}, {1946, "QV7_IMPORT_BYTE_PROGRESS"},
    {1947, "QV7_TOTAL_RECORDS_IMPORTED"},
};

#undef N

// K is deduced from the array argument, so a table can grow without a separate count to maintain.
// It must be passed as an array: a pointer to its first row would not match the parameter.
template <size_t K>
const char *lookup(const Name (&table)[K], long value)
{
    for (const Name &n : table)
        if (n.value == value)
            return n.name;
    // A value without a row still gets a text, so the trace line shows the number followed by
    // "(unknown)" and is not left without a remark.
    return "unknown";
}

// Picks the table for a naming rule. Null means that the rule has no table, and then no name is
// printed; this differs from "unknown", which means that the table exists but has no row for the
// value.
const char *value_name(int rule, long v)
{
    switch (rule) {
    case TRN_INFO_TYPE: return lookup(kInfoTypes, v);
    case TRN_DRIVER_COMPLETION: return lookup(kDriverCompletion, v);
    case TRN_SQL_TYPE:
    case TRN_SQL_TYPE2: return lookup(kSqlTypes, v);
    case TRN_C_TYPE: return lookup(kCTypes, v);
    // Rules 5 and 6 both name descriptor fields; 5 is TRN_DESC_FIELD, while 6 has no constant in
    // the enum.
    case 5:
    case 6: return lookup(kDescFields, v);
    case TRN_FETCH_ORIENTATION: return lookup(kFetchOrientation, v);
    case TRN_POSITION_OP: return lookup(kPositionOps, v);
    case TRN_BULK_OP: return lookup(kBulkOps, v);
    case TRN_DIAG_FIELD: return lookup(kDiagFields, v);
    case TRN_IDENTIFIER_TYPE: return lookup(kIdentifierTypes, v);
    case TRN_SCOPE: return lookup(kScopes, v);
    case TRN_UNIQUE: return lookup(kUnique, v);
    case TRN_ACCURACY: return lookup(kAccuracy, v);
    case TRN_FREE_OPTION: return lookup(kFreeOptions, v);
    case TRN_COMPLETION: return lookup(kCompletion, v);
    case TRN_HANDLE_TYPE: return lookup(kHandleTypes, v);
    case TRN_INTERVAL_CODE: return lookup(kIntervalCodes, v);
    case TRN_PARAM_TYPE: return lookup(kParamTypes, v);
    case TRN_ENV_ATTR:
    case TRN_STMT_ATTR: return lookup(kStmtAttrs, v);
    // For a connection, 10001 is SQL_ATTR_AUTO_IPD, but the shared table gives it the environment
    // name SQL_ATTR_OUTPUT_NTS. The test must therefore come before the lookup.
    case TRN_CONN_ATTR: return v == 10001 ? "SQL_ATTR_AUTO_IPD" : lookup(kStmtAttrs, v);
    default: return nullptr;
    }
}

// Appends the explanation in parentheses after a number that the caller has already printed. A
// rule without a table, including rule 0, adds nothing.
void write_value_name(FILE *f, int rule, long v)
{
    // Server codes are converted to text by a function and not looked up, so this rule is handled
    // before value_name, which has no case for it. Zero gets no text at all.
    if (rule == TRN_SERVER_CODE) {
        if (v != 0) {
            char code[7];
            server_error_code_text(static_cast<uint32_t>(v), code);
            fprintf(f, " (%s)", code);
        }
        return;
    }
    const char *name = value_name(rule, v);
    if (name)
        fprintf(f, " (%s)", name);
}

// The cases are the TR_ constants of the header written as numbers; a type added there needs a
// case here and a branch in trace_call that reads its arguments. This text is printed before the
// arguments are read, so an unlisted code still gets a label.
const char *type_name(int type)
{
    switch (type) {
    case 1: return "SQLSMALLINT";
    case 2: return "SQLINTEGER";
    case 3: return "SQLLEN";
    case 101: return "SQLCHAR *";
    case 102: return "SQLWCHAR *";
    case 103: return "SQLSMALLINT *";
    case 104: return "SQLINTEGER *";
    case 105: return "SQLLEN *";
    case 106: return "SQLHANDLE *";
    case 107: return "SQLPOINTER";
    case 108: return "SQLPOINTER *";
    case 201: return "SQLHSTMT";
    case 202: return "SQLHDBC";
    case 203: return "SQLHENV";
    case 204: return "SQLHDESC";
    case 205: return "SQLHWND";
    case 206: return "SQLHANDLE";
    default: return "unknown type";
    }
}

// Writes one decoded character so that a traced text stays on one line and within its quotes.
// Control characters are escaped, for example a tab as \x09, and the rest is converted for the
// locale.
void write_code_point(FILE *f, uint32_t cp)
{
    if (cp < 32) {
        if (cp == '\r')
            fputs("\\r", f);
        else if (cp == '\n')
            fputs("\\n", f);
        else
            fprintf(f, "\\x%02X", static_cast<unsigned>(cp));
        return;
    }
    // The backslash is escaped along with the quote; otherwise a real backslash followed by n
    // would look the same as an escaped line feed.
    if (cp == '\\' || cp == '"') {
        fputc('\\', f);
        fputc(static_cast<int>(cp), f);
        return;
    }
    uint8_t bytes[5];
    int32_t pos = 0;
    UcsError e = 0;
    // The conversion state starts fresh for each character, so nothing carries over from the one
    // before.
    mbstate_t st{};
    to_locale(cp, odbc_mbstate(&st), bytes, &pos, 5, '?', &e);
    // The length comes from pos, as the converted bytes are not treated as a terminated string.
    fwrite(bytes, 1, static_cast<size_t>(pos), f);
}

// Bytes that do not decode are shown by value, so that the trace still tells
// what the application passed.
void write_decoded(FILE *f, const uint8_t *b, int32_t limit, UcsDecodeFn decode)
{
    // Both pos and limit count bytes, for UTF-16 input as well. The decoder moves pos past the
    // character it has read.
    int32_t pos = 0;
    while (pos < limit) {
        int32_t start = pos;
        UcsError e = 0;
        uint32_t cp = decode(nullptr, b, &pos, limit, &e);
        if (e) {
            fprintf(f, "\\x%02X", b[start]);
            // Whatever the decoder did to pos before it failed, exactly one byte is consumed. That
            // keeps the loop moving forward and leaves no byte out of the trace.
            pos = start + 1;
            continue;
        }
        write_code_point(f, cp);
    }
}

// Writes a length tag and then at most 150 bytes of the text in quotes. With an explicit length of
// 400 the result is "[400 bytes] ", the first 150 bytes and "..." after the closing quote.
void write_narrow_text(FILE *f, const char *text, long long length, int rule)
{
    long long full;
    if (length == SQL_NTS) {
        fputs("[SQL_NTS] ", f);
        full = static_cast<long long>(strlen(text));
    } else {
        fprintf(f, "[%lld bytes] ", length);
        full = length;
    }
    long long shown = full < 150 ? full : 150;
    // A negative length other than SQL_NTS is an indicator and not a size. The tag shows it and
    // the text is not touched, which also keeps the value from becoming a huge size_t below.
    if (shown < 0)
        return;
    // Must stay ahead of the copy and the output loop. The mask has a fixed width, so it does not
    // reveal the password's length, though an explicit length is still in the tag.
    if (rule == TRN_PASSWORD) {
        fputs("\"********\"", f);
        return;
    }
    // Only the shown part is read: an explicit length may be larger than
    // what a caller's buffer really holds.
    std::string copy(text, static_cast<size_t>(shown));
    // Masking works on the cut copy. A password value that the cut splits is still hidden, because
    // both functions treat a value with no end as running to the end of the text.
    if (rule == TRN_CONNECTION_STRING)
        mask_connection_string_passwords(copy);
    else
        mask_statement_passwords(copy);
    fputc('"', f);
    for (size_t i = 0; i < copy.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(copy[i]);
        if (c == '\r')
            fputs("\\r", f);
        else if (c == '\n')
            fputs("\\n", f);
        else if (c == '\\' || c == '"') {
            fputc('\\', f);
            // Bytes are judged one at a time without decoding, so anything outside printable ASCII
            // appears in hex: the UTF-8 form of é comes out as \xC3\xA9.
            fputc(c, f);
        } else if (c >= 0x20 && c <= 0x7E)
            fputc(c, f);
        else
            fprintf(f, "\\x%02X", c);
    }
    fputc('"', f);
    // Compares the original lengths and not the size of the copy, which masking may have changed.
    if (shown < full)
        fputs("...", f);
}

// The wide counterpart of write_narrow_text. The length arrives in characters and is turned into
// bytes, two for each SQLWCHAR, so 200 characters give "[400 bytes]", of which 300 bytes (150
// units) are shown.
void write_wide_text(FILE *f, const SQLWCHAR *text, long long length, int rule)
{
    long long full;
    if (length == SQL_NTS) {
        fputs("[SQL_NTS] ", f);
        full = 2LL * wide_length(text);
    } else {
        // Only positive lengths are doubled; a negative indicator is printed as it was passed and
        // ends the output below.
        long long bytes = length > 0 ? length * 2 : length;
        fprintf(f, "[%lld bytes] ", bytes);
        full = bytes;
    }
    long long shown = full < 300 ? full : 300;
    if (shown < 0)
        return;
    if (rule == TRN_PASSWORD) {
        fputs("\"********\"", f);
        return;
    }
    // A statement text is shown as it stands unless it names a password.
    bool masked = rule == TRN_CONNECTION_STRING;
    std::string copy;
    // The masking functions work on narrow strings, so the shown part is converted to UTF-8 first.
    // The copy is compared before and after masking: when nothing changed, the original UTF-16 is
    // printed further down and the copy is dropped.
    if (rule != TRN_CONNECTION_STRING) {
        char *utf8 = wide_to_utf8_alloc(0, nullptr, text, static_cast<int32_t>(shown / 2));
        if (utf8) {
            copy = utf8;
            free(utf8);
            std::string before = copy;
            mask_statement_passwords(copy);
            masked = copy != before;
        }
    }
    if (masked) {
        if (rule == TRN_CONNECTION_STRING) {
            // A connection string is converted and masked in full, and only the masked result is
            // cut. The limit below therefore counts bytes of masked UTF-8.
            char *utf8 = wide_to_utf8_alloc(0, nullptr, text, static_cast<int32_t>(full / 2));
            if (!utf8) {
                // When the conversion fails there is nothing to mask, so a fixed remark is
                // written; falling through would print the raw string with its passwords.
                fputs("(couldn't print string)", f);
                return;
            }
            copy = utf8;
            free(utf8);
            mask_connection_string_passwords(copy);
        }
        int32_t len = static_cast<int32_t>(copy.size());
        int32_t limit = len < 150 ? len : 150;
        fputc('"', f);
        write_decoded(f, reinterpret_cast<const uint8_t *>(copy.data()), limit, ucs_decode_utf8);
        fputc('"', f);
        if (limit < len)
            fputs("...", f);
        return;
    }
    fputc('"', f);
    // Reached only for a text that is not a connection string and whose copy was not changed by
    // masking. The limit is in bytes, as write_decoded expects.
    write_decoded(f, reinterpret_cast<const uint8_t *>(text), static_cast<int32_t>(shown), ucs_decode_utf16le);
    fputc('"', f);
    if (shown < full)
        fputs("...", f);
}

} // namespace

// A code that is not listed gives "unknown"; trace_call prints the number next to the name, so the
// value is not lost.
const char *trace_return_code_name(int rc)
{
    switch (rc) {
    case SQL_SUCCESS: return "SQL_SUCCESS";
    case SQL_SUCCESS_WITH_INFO: return "SQL_SUCCESS_WITH_INFO";
    case SQL_NEED_DATA: return "SQL_NEED_DATA";
    case SQL_NO_DATA: return "SQL_NO_DATA";
    case SQL_ERROR: return "SQL_ERROR";
    case SQL_INVALID_HANDLE: return "SQL_INVALID_HANDLE";
    default: return "unknown";
    }
}

// Copies the string into a new one, one key=value segment per round, and replaces only the secret
// values; spacing, case and order of the rest are kept. For example, "DSN=x;PWD={a}}b};UID=u"
// becomes "DSN=x;PWD={********};UID=u".
void mask_connection_string_passwords(std::string &text)
{
    static const char MASK[] = "********";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        size_t key_start = i;
        while (i < n && text[i] != '=' && text[i] != ';')
            ++i;
        // A segment without '=' has no value to hide. It is copied together with its semicolon,
        // and an empty segment is simply the semicolon itself.
        if (i >= n || text[i] == ';') {
            if (i < n)
                ++i;
            out.append(text, key_start, i - key_start);
            continue;
        }
        std::string key = text.substr(key_start, i - key_start);
        size_t a = key.find_first_not_of(" \t");
        size_t b = key.find_last_not_of(" \t");
        // Blanks around the key are dropped for the comparison only, so " pwd =x" is recognised
        // while the output keeps its spacing. A key of nothing but blanks has no first character
        // to find and becomes empty.
        key = a == std::string::npos ? std::string() : key.substr(a, b - a + 1);
        const bool secret = strcasecmp(key.c_str(), "PWD") == 0 || strcasecmp(key.c_str(), "PASSWORD") == 0;
        ++i; // '='
        out.append(text, key_start, i - key_start);
        size_t value_start = i;
        // Inside braces a semicolon belongs to the value, so a braced value cannot be ended by
        // searching for the next ';'.
        if (i < n && text[i] == '{') {
            ++i;
            while (i < n) {
                if (text[i] == '}') {
                    // A doubled closing brace stands for one brace within the value. Stopping at
                    // the first of the two would end the value early and copy the rest of a
                    // password to the output.
                    if (i + 1 < n && text[i + 1] == '}') {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            // The braces stay; what was inside them becomes the mask.
            if (secret)
                out.append("{").append(MASK).append(i < n ? "}" : "");
            else
                out.append(text, value_start, (i < n ? i + 1 : n) - value_start);
            if (i < n)
                ++i;
            size_t rest = i;
            while (i < n && text[i] != ';')
                ++i;
            out.append(text, rest, i - rest);
        } else {
            while (i < n && text[i] != ';')
                ++i;
            // An empty password is replaced as well: "PWD=;" becomes "PWD=********;", so the trace
            // does not tell that it was empty.
            if (secret)
                out.append(MASK);
            else
                out.append(text, value_start, i - value_start);
        }
        // Neither branch above consumes the semicolon, so it is copied once here. At the end of
        // the text there is none, and none is added.
        if (i < n) {
            out.push_back(';');
            ++i;
        }
    }
    text.swap(out);
}

namespace {

// The cast is needed because isalnum is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool word_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The keyword at p (whole word, any case), or 0.
size_t keyword_at(const std::string &t, size_t p, const char *word)
{
    size_t n = strlen(word);
    if (p + n > t.size() || strncasecmp(t.c_str() + p, word, n) != 0)
        return 0;
    // The characters on both sides must not belong to a word, so PASSWORD is not found in
    // MYPASSWORD or PASSWORD_1. The start and end of the text count as boundaries.
    if ((p > 0 && word_char(t[p - 1])) || (p + n < t.size() && word_char(t[p + n])))
        return 0;
    // The keyword's length doubles as the "found" result, and callers add it to p to step past the
    // word.
    return n;
}

// Returns the first position at or after p that is not white space, or the text's size, so callers
// must check the bound before they index with it.
size_t skip_blanks(const std::string &t, size_t p)
{
    while (p < t.size() && isspace(static_cast<unsigned char>(t[p])))
        ++p;
    return p;
}

// The end of the quoted part opened at p (past the closing quote, or the end
// of the text when it is not closed).
size_t quoted_end(const std::string &t, size_t p, bool *closed = nullptr)
{
    char q = t[p];
    for (size_t i = p + 1; i < t.size(); ++i) {
        if (t[i] == q) {
            // A doubled quote is a literal quote inside the part and does not close it. For 'a''b'
            // opened at 0, the quotes at 2 and 3 are skipped as a pair, the one at 5 closes, and 6
            // is returned.
            if (i + 1 < t.size() && t[i + 1] == q) {
                ++i;
                continue;
            }
            if (closed)
                *closed = true;
            return i + 1;
        }
    }
    if (closed)
        *closed = false;
    return t.size();
}

} // namespace

// Scans the statement once from left to right, copying as it goes. "ALTER USER u PASSWORD 'a''b'"
// becomes "ALTER USER u PASSWORD '********'"; a text without either keyword is left untouched.
void mask_statement_passwords(std::string &text)
{
    static const char MASK[] = "********";
    // Cheap test first: most texts name no password.
    bool any = false;
    // Adding 8 to i avoids the unsigned wrap that size() - 8 would give for a shorter text. The
    // nine-character comparison may reach the end, where the terminating null stops it. A hit here
    // only starts the full scan, so a loose match costs time but changes nothing.
    for (size_t i = 0; i + 8 <= text.size() && !any; ++i)
        any = strncasecmp(text.c_str() + i, "PASSWORD", 8) == 0 || strncasecmp(text.c_str() + i, "IDENTIFIE", 9) == 0;
    if (!any)
        return;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        char c = text[i];
        // A quoted part is copied whole, so a keyword inside a string or a quoted identifier does
        // not cause the next literal to be masked. Comments get the same treatment below.
        if (c == '\'' || c == '"') {
            size_t e = quoted_end(text, i);
            out.append(text, i, e - i);
            i = e;
            continue;
        }
        if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            // The newline is not part of the copied comment; the next round copies it as an
            // ordinary character.
            size_t e = text.find('\n', i);
            e = e == std::string::npos ? n : e;
            out.append(text, i, e - i);
            i = e;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            size_t e = text.find("*/", i + 2);
            e = e == std::string::npos ? n : e + 2;
            out.append(text, i, e - i);
            i = e;
            continue;
        }
        size_t k = keyword_at(text, i, "PASSWORD");
        if (!k) {
            size_t id = keyword_at(text, i, "IDENTIFIED");
            if (id) {
                size_t by = skip_blanks(text, i + id);
                size_t b = keyword_at(text, by, "BY");
                // k becomes the length from the start of IDENTIFIED to the end of BY, blanks
                // included. With two blanks between the words it is 10 + 2 + 2 = 14, so the code
                // below treats both forms as one keyword.
                if (b)
                    k = by + b - i;
            }
        }
        if (!k) {
            out.push_back(c);
            ++i;
            continue;
        }
        // The keyword, then the literal after it (an optional U& before it).
        size_t v = skip_blanks(text, i + k);
        size_t lit = v;
        if (lit + 1 < n && (text[lit] == 'U' || text[lit] == 'u') && text[lit + 1] == '&')
            lit += 2;
        // Keyword, blanks and prefix are copied as they stand. Since k is at least 8 here, i moves
        // forward even when no literal follows, as in "PASSWORD EXPIRE", and the scan goes on from
        // the next word.
        out.append(text, i, lit - i);
        i = lit;
        if (i < n && (text[i] == '\'' || text[i] == '"')) {
            // An unclosed literal, such as one cut at the display limit, is masked up to the end
            // of the text and gets no closing quote.
            bool closed = false;
            size_t e = quoted_end(text, i, &closed);
            out.push_back(text[i]);
            out.append(MASK);
            if (closed)
                out.push_back(text[i]);
            i = e;
        }
    }
    text.swap(out);
}

// The list after rc repeats a name, a TRT code and the values that the header gives for that type,
// and ends with a null const char *. Nothing checks the values: passing an int where a long long
// is read, or leaving out the final null, puts every later read out of step.
void trace_call(const char *function, int entry, int16_t rc, ...)
{
    FILE *f = g_debug_file;
    if (!f)
        return;
    debug_timestamp(f);
    // The process id is written in decimal and the thread id in hexadecimal, so the blocks of
    // different threads can be told apart.
    fprintf(f, "\n     %5d %-8x ", static_cast<int>(getpid()), static_cast<unsigned>(gettid()));
    if (entry)
        fprintf(f, "ENTRY %s\n", function);
    else
        fprintf(f, "EXIT  %s returned %d (%s)\n", function, rc, trace_return_code_name(rc));
    // Pointers are followed only after success, as output buffers may hold nothing meaningful
    // otherwise. The test does not look at entry, so an ENTRY block shows its input texts only
    // when it is called with a success code as rc.
    const bool outputs_valid = rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
    va_list args;
    va_start(args, rc);
    for (;;) {
        const char *name = va_arg(args, const char *);
        if (!name)
            break;
        int code = va_arg(args, int);
        // Undoes TRT. A TR_SMALLINT with rule TRN_C_TYPE is passed as 0x40001 and gives type 1 and
        // rule 4; the unsigned shift keeps the sign bit out of the rule.
        int type = code & 0xFFFF;
        int rule = static_cast<int>(static_cast<unsigned>(code) >> 16);
        fprintf(f, "%5s%-15s%-20s", "", type_name(type), name);
        bool stop = false;
        if (type >= 1 && type <= 3) {
            // Values smaller than int are promoted when passed through "...", so both integer
            // types are read as int; only TR_LEN is read as a long long.
            long long v = type == 3 ? va_arg(args, long long) : static_cast<long long>(va_arg(args, int));
            fprintf(f, "%lld", v);
            write_value_name(f, rule, static_cast<long>(v));
        } else if (type == 101 || type == 102) {
            // Flag, length and pointer are all read before the decision to show the text. Skipping
            // one for a hidden text would shift the arguments that follow.
            int show = va_arg(args, int);
            long long length = va_arg(args, long long);
            const void *p = va_arg(args, const void *);
            fprintf(f, "%p ", p);
            if (show && p && outputs_valid) {
                if (type == 101)
                    write_narrow_text(f, static_cast<const char *>(p), length, rule);
                else
                    write_wide_text(f, static_cast<const SQLWCHAR *>(p), length, rule);
            }
        } else if (type >= 103 && type <= 108) {
            int show = va_arg(args, int);
            const void *p = va_arg(args, const void *);
            fprintf(f, "%p", p);
            if (show && p && outputs_valid) {
                switch (type) {
                case 103: {
                    int16_t v = *static_cast<const int16_t *>(p);
                    fprintf(f, " -> %d", v);
                    // A type that comes back through a SMALLINT pointer is named from the SQL type
                    // table even if the call gave the C type rule.
                    if (rule == TRN_C_TYPE)
                        rule = TRN_SQL_TYPE;
                    write_value_name(f, rule, v);
                    break;
                }
                case 104: {
                    int32_t v = *static_cast<const int32_t *>(p);
                    fprintf(f, " -> %d", v);
                    write_value_name(f, rule, v);
                    break;
                }
                case 105: fprintf(f, " -> %lld", static_cast<long long>(*static_cast<const SQLLEN *>(p))); break;
                // The handle or pointer stored at the address is printed, but not followed any
                // further.
                case 106:
                case 108: fprintf(f, " -> %p", *static_cast<void *const *>(p)); break;
                // A plain TR_POINTER ends here: what it points to is not known, so its address is
                // all that is shown.
                default: break;
                }
            }
        } else if (type >= 201 && type <= 300) {
            (void)va_arg(args, int);
            // The unused int in front of the handle has been read and dropped, so that this read
            // lands on the handle.
            const void *h = va_arg(args, const void *);
            fprintf(f, "%p", h);
        } else {
            fprintf(f, "unknown type %d", type);
            // The number and sizes of an unknown type's values are not known, so the next name
            // cannot be located. The line is finished and the rest of the list is left unread.
            stop = true;
        }
        fputc('\n', f);
        if (stop)
            break;
    }
    va_end(args);
    fputc('\n', f);
    // Flushing after each block hands it to the system at once, so the last calls are still in the
    // file if the application crashes afterwards.
    fflush(f);
}
