/*
 * Answers SQLGetInfo for a connection, giving either a text or a number of two or four bytes for
 * each information type. lclGetInfo tries the texts first, then the numbers that depend on the
 * connection, then the constant tables of short and long numbers, and last the conversion types.
 * The first hit wins, and a type found nowhere ends in HY096. The work runs under the connection's
 * mutex, and asking for the server's version may send it a query through a temporary statement.
 */
#include "libs/nrvodbc/info.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/copyout.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/request.h"
#include "libs/nrvodbc/stmt.h"

namespace {

// The compiler joins these pieces into one string, so each piece but the last must end in a comma,
// or two keywords would run together.
const char kKeywords[] =
    "ARCHIVE,BIGINT,CLUSTER,COMPRESSED,CURRENT_GROUP_ID_LIST,CURRENT_SCHEMA,CURRENT_SCHEMA_ID,CURRENT_SESSION,"
    "CURRENT_TRANSACTION_NUMBER,DEBUG,DECODE,DIAGNOSE,DISK,DOWN,EXCLUSIVE,EXPLAIN,EXPORT,FILE,FORMAT,HASHED,IMAGE,"
    "IMPORT,INT1,INT2,INT4,INT8,INVOKE,LOCK,MATCHING,MOD,MODE,NEW,NOW,PARAMETER,PASSWORD,PICTURE,RAM,RACK,RANDOM,"
    "RECLAIM,RECONFIGURE,RECREATE,REPAIR,REPLICATED,RESTORE,SHARE,SNAPSHOT,SPIN,STATISTICS,SYSTEM,SUBSTR,TINYINT,"
    "UNDECLARE,UP,UPGRADE,VERIFY";

// The text is a constant with static lifetime and is not owned by the entry.
struct TextAnswer {
    uint16_t type;
    const char *text;
};

// A type found here does not reach the number tables, so an entry for the same type there would
// have no effect.
const TextAnswer kTexts[] = {
    {SQL_DRIVER_NAME, "NRVOD32.DLL"},
    {SQL_DBMS_NAME, "QV7"},
    {SQL_DRIVER_ODBC_VER, "03.51"},
    {SQL_XOPEN_CLI_YEAR, "1992"},
    {SQL_SEARCH_PATTERN_ESCAPE, "\\"},
    {SQL_IDENTIFIER_QUOTE_CHAR, "\""},
    {SQL_SCHEMA_TERM, "schema"},
    {SQL_TABLE_TERM, "table"},
    {SQL_KEYWORDS, kKeywords},
    {SQL_ACCESSIBLE_TABLES, "Y"},
    {SQL_EXPRESSIONS_IN_ORDERBY, "Y"},
    {SQL_MULTIPLE_ACTIVE_TXN, "Y"},
    {SQL_OUTER_JOINS, "Y"},
    {SQL_INTEGRITY, "Y"},
    {SQL_COLUMN_ALIAS, "Y"},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, "Y"},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, "Y"},
    {SQL_LIKE_ESCAPE_CLAUSE, "Y"},
    {SQL_ROW_UPDATES, "N"},
    {SQL_ACCESSIBLE_PROCEDURES, "N"},
    {SQL_PROCEDURES, "N"},
    {SQL_DATA_SOURCE_READ_ONLY, "N"},
    {SQL_MULT_RESULT_SETS, "N"},
    {SQL_NEED_LONG_DATA_LEN, "N"},
    {SQL_DESCRIBE_PARAMETER, "N"},
    {SQL_CATALOG_NAME, "N"},
    {SQL_DATABASE_NAME, ""},
    {SQL_PROCEDURE_TERM, ""},
    {SQL_CATALOG_NAME_SEPARATOR, ""},
    {SQL_CATALOG_TERM, ""},
    {SQL_SPECIAL_CHARACTERS, ""},
    {SQL_COLLATION_SEQ, ""},
};

// The value is held in 32 bits for both number tables. The table an entry stands in, not the entry
// itself, decides how many bytes the application receives.
struct NumberAnswer {
    uint16_t type;
    uint32_t value;
};

// Answers written as two bytes, so values must stay below 65536. Moving an entry to the other
// table changes how much of the application's buffer is overwritten, and must follow the width
// ODBC defines for the type.
const NumberAnswer kShorts[] = {
    {SQL_MAX_DRIVER_CONNECTIONS, 0}, {SQL_MAX_CONCURRENT_ACTIVITIES, 0}, {SQL_ODBC_SAG_CLI_CONFORMANCE, 0},
    {SQL_CONCAT_NULL_BEHAVIOR, 0}, {SQL_MAX_PROCEDURE_NAME_LEN, 0}, {SQL_MAX_CATALOG_NAME_LEN, 0},
    {SQL_FILE_USAGE, 0}, {SQL_NULL_COLLATION, 0}, {SQL_MAX_COLUMNS_IN_GROUP_BY, 0},
    {SQL_MAX_COLUMNS_IN_INDEX, 0}, {SQL_MAX_COLUMNS_IN_ORDER_BY, 0}, {SQL_MAX_COLUMNS_IN_SELECT, 0},
    {SQL_MAX_TABLES_IN_SELECT, 0}, {SQL_CATALOG_LOCATION, 0}, {SQL_ACTIVE_ENVIRONMENTS, 0},
    {SQL_ODBC_API_CONFORMANCE, 1}, {SQL_ODBC_SQL_CONFORMANCE, 1}, {SQL_IDENTIFIER_CASE, 1},
    {SQL_NON_NULLABLE_COLUMNS, 1}, {SQL_TXN_CAPABLE, 2}, {SQL_CORRELATION_NAME, 2}, {SQL_GROUP_BY, 2},
    {SQL_QUOTED_IDENTIFIER_CASE, 3}, {SQL_MAX_COLUMNS_IN_TABLE, 1000},
};

// Answers written as four bytes, counts and bit masks alike. 0x7D00 for the statement length is
// 32000, and 7 for SQL_CREATE_VIEW sets the three lowest bits.
const NumberAnswer kLongs[] = {
    {SQL_SCROLL_CONCURRENCY, 0}, {SQL_CONVERT_FUNCTIONS, 0}, {SQL_SYSTEM_FUNCTIONS, 0}, {SQL_LOCK_TYPES, 0},
    {SQL_POS_OPERATIONS, 0}, {SQL_POSITIONED_STATEMENTS, 0}, {SQL_BOOKMARK_PERSISTENCE, 0},
    {SQL_STATIC_SENSITIVITY, 0}, {SQL_CATALOG_USAGE, 0}, {SQL_MAX_INDEX_SIZE, 0},
    {SQL_TIMEDATE_ADD_INTERVALS, 0}, {SQL_TIMEDATE_DIFF_INTERVALS, 0}, {SQL_MAX_BINARY_LITERAL_LEN, 0},
    {SQL_ALTER_DOMAIN, 0}, {SQL_CREATE_ASSERTION, 0}, {SQL_CREATE_CHARACTER_SET, 0}, {SQL_CREATE_COLLATION, 0},
    {SQL_CREATE_DOMAIN, 0}, {SQL_CREATE_TRANSLATION, 0}, {SQL_DROP_ASSERTION, 0}, {SQL_DROP_CHARACTER_SET, 0},
    {SQL_DROP_COLLATION, 0}, {SQL_DROP_DOMAIN, 0}, {SQL_DROP_TRANSLATION, 0},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 0}, {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, 0},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, 0}, {SQL_INDEX_KEYWORDS, 0}, {SQL_INFO_SCHEMA_VIEWS, 0},
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, 0}, {SQL_KEYSET_CURSOR_ATTRIBUTES2, 0}, {SQL_DDL_INDEX, 0},
    {SQL_CURSOR_SENSITIVITY, 0}, {10021, 0}, {10022, 0},
    {SQL_FETCH_DIRECTION, 1}, {SQL_SCROLL_OPTIONS, 1}, {SQL_SQL_CONFORMANCE, 1},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, 1}, {SQL_ODBC_INTERFACE_CONFORMANCE, 1},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, 1}, {SQL_STATIC_CURSOR_ATTRIBUTES2, 1}, {SQL_BATCH_SUPPORT, 2},
    {SQL_PARAM_ARRAY_ROW_COUNTS, 2}, {SQL_STANDARD_CLI_CONFORMANCE, 2}, {SQL_UNION, 3}, {SQL_CREATE_SCHEMA, 3},
    {SQL_PARAM_ARRAY_SELECTS, 3}, {SQL_BATCH_ROW_COUNT, 6}, {SQL_CREATE_VIEW, 7}, {SQL_DROP_SCHEMA, 7},
    {SQL_DROP_TABLE, 7}, {SQL_DROP_VIEW, 7}, {SQL_INSERT_STATEMENT, 7}, {SQL_DEFAULT_TXN_ISOLATION, 8},
    {SQL_TXN_ISOLATION_OPTION, 8}, {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 9}, {SQL_GETDATA_EXTENSIONS, 0x0B},
    {SQL_SQL92_STRING_FUNCTIONS, 0x0E}, {SQL_SQL92_FOREIGN_KEY_DELETE_RULE, 0x0F},
    {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, 0x0F}, {SQL_SQL92_VALUE_EXPRESSIONS, 0x0F}, {SQL_SCHEMA_USAGE, 0x15},
    {SQL_SUBQUERIES, 0x1F}, {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, 0x2E}, {SQL_OJ_CAPABILITIES, 0x7F},
    {SQL_AGGREGATE_FUNCTIONS, 0x7F}, {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 0x1FE}, {SQL_CREATE_TABLE, 0x1741},
    {SQL_SQL92_PREDICATES, 0x1E1F}, {SQL_SQL92_GRANT, 0x1FF0}, {SQL_MAX_STATEMENT_LEN, 0x7D00},
    {SQL_MAX_CHAR_LITERAL_LEN, 0x7D00}, {SQL_SQL92_REVOKE, 0x7F90}, {SQL_MAX_ROW_SIZE, 0x7FFC},
    {SQL_DATETIME_LITERALS, 0xFFFF}, {SQL_NUMERIC_FUNCTIONS, 0x3DBB6F},
};

// The array length is deduced, so a table can grow without a count to maintain. The scan is linear
// and the first match wins; null tells the caller to try the next source.
template <typename T, size_t N>
const T *find_answer(const T (&table)[N], uint16_t type)
{
    for (const T &a : table)
        if (a.type == type)
            return &a;
    return nullptr;
}

// The SQL_CONVERT_ types are all 0: the driver offers no CONVERT function.
bool convert_type(uint16_t type)
{
    return (type >= 53 && type <= 71) || type == 123 || type == 124 || type == 173;
}

// Writes exactly width bytes and reports width as the length. The buffer length plays no part,
// since ODBC has fixed-size answers ignore it. Either pointer may be null, and the other is still
// served.
int16_t put_number(void *value, int16_t *string_length, uint32_t v, int width)
{
    if (value) {
        if (width == 2) {
            // The narrowing keeps the low 16 bits: 1000 passes unchanged, while 65536 would arrive
            // as 0. memcpy is used because the application's pointer need not be aligned.
            uint16_t s = static_cast<uint16_t>(v);
            memcpy(value, &s, 2);
        } else {
            memcpy(value, &v, 4);
        }
    }
    if (string_length)
        *string_length = static_cast<int16_t>(width);
    return SQL_SUCCESS;
}

// Runs the query on a statement of its own, so the application's statements and their cursors are
// not disturbed. Returns -1 when no statement can be had. The result is not stored in the
// connection, so a later request with the version still unknown asks again.
int32_t query_server_version(DbcRecord *dbc)
{
    StmtRecord *stmt = nullptr;
    if (lclAllocStmt(dbc, &stmt) != SQL_SUCCESS || !stmt)
        return -1;
    int32_t version = run_scalar_query(stmt, "SELECT Version FROM SYS.OXA_System");
    // The statement is dropped whatever the query returned; the version is already held by value.
    lclFreeStmt(stmt, SQL_DROP);
    return version;
}

} // namespace

// Splits the number into decimal pairs: 50407 gives 5, 4 and 7 and prints as 05.04.0007. A
// negative version, meaning unknown, prints as question marks. snprintf cuts the text to fit size.
void format_server_version(int32_t version, char *out, int size)
{
    if (version < 0)
        snprintf(out, static_cast<size_t>(size), "?.?.?");
    else
        snprintf(out, static_cast<size_t>(size), "%02d.%02d.%04d", version / 10000, version / 100 % 100,
                 version % 100);
}

const char *driver_version_text()
{
    static char text[100];
    static std::once_flag once;
    // Concurrent first callers would otherwise write the static buffer at the same time. Later
    // calls return the same text, which the caller must not free.
    std::call_once(once, [] {
        snprintf(text, sizeof text, "%s %s %s", "7.09.02-s130116", "Brenvik QV7 ODBC driver", "Jan 16 2013");
    });
    return text;
}

int16_t lclGetInfo(DbcRecord *dbc, uint16_t type, void *value, int16_t buffer_length, int16_t *string_length,
                   int wide)
{
    // Checked before the lock is taken and for number types too, although their answers make no
    // further use of the length.
    if (buffer_length < 0)
        return post_sqlstate(nullptr, dbc, nullptr, "HY090", 0);
    // The mutex is recursive, so the version query below can run on this thread even if the
    // functions it calls lock the connection again.
    std::lock_guard<DrvMutex> lock(dbc->mutex);

    // Stays null unless the type has a text answer, and that decides between the two halves of the
    // function.
    const char *text = nullptr;
    char version[32];
    switch (type) {
    case SQL_DATA_SOURCE_NAME:
    case SQL_SERVER_NAME:
        text = dbc->data_source ? dbc->data_source : "";
        break;
    case SQL_USER_NAME:
        text = dbc->user_name ? dbc->user_name : "";
        break;
    case SQL_DRIVER_VER:
        text = driver_version_text();
        break;
    case SQL_DBMS_VER:
        // A version already known is used directly; only a negative one costs a query. The local
        // buffer stays in scope until the text has been copied out below.
        format_server_version(dbc->server_version >= 0 ? dbc->server_version : query_server_version(dbc), version,
                              sizeof version);
        text = version;
        break;
    default:
        if (const TextAnswer *a = find_answer(kTexts, type))
            text = a->text;
        break;
    }
    if (text) {
        // Wide text is counted in bytes and made of two-byte units, so an odd length cannot be
        // right: 33 is refused, 34 is accepted.
        if (buffer_length < 0 || (wide && buffer_length % 2 != 0))
            return post_sqlstate(nullptr, dbc, nullptr, "HY090", 0);
        return static_cast<int16_t>(copy_server_text_short(dbc, nullptr, value, buffer_length, string_length, text,
                                                           static_cast<int32_t>(strlen(text)), 1, wide));
    }

    // An unknown version is -1 and fails the comparisons below, so it gets the answers for older
    // servers. No query is made here, unlike for SQL_DBMS_VER.
    const int32_t server = dbc->server_version;
    switch (type) {
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
        return put_number(value, string_length, static_cast<uint32_t>(dbc->cursor_behaviour), 2);
    case SQL_MAX_COLUMN_NAME_LEN:
    case SQL_MAX_CURSOR_NAME_LEN:
    case SQL_MAX_SCHEMA_NAME_LEN:
    case SQL_MAX_TABLE_NAME_LEN:
    case SQL_MAX_USER_NAME_LEN:
    case SQL_MAX_IDENTIFIER_LEN:
        // These name limits share one value, which alloc_connection sets to 32.
        return put_number(value, string_length, static_cast<uint32_t>(dbc->max_identifier_length), 2);
    case SQL_STRING_FUNCTIONS:
        // The larger mask starts at 50408. The date and time functions below change one step
        // earlier, at 50407, so the two limits must not be merged.
        return put_number(value, string_length, server > 50407 ? 0xB23E4C : 0xB22800, 4);
    case SQL_TIMEDATE_FUNCTIONS:
        return put_number(value, string_length, server > 50406 ? 0x1C1F27 : 0x1C0000, 4);
    case SQL_SQL92_DATETIME_FUNCTIONS:
        return put_number(value, string_length, server > 50406 ? 7 : 6, 4);
    case SQL_ALTER_TABLE:
        // The bits for this type differ between ODBC 2 and 3, so the answer follows the version
        // the application declared. Without an environment the ODBC 3 mask is given.
        return put_number(value, string_length,
                          dbc->env && dbc->env->odbc_version == SQL_OV_ODBC2 ? 1 : 0xA0068, 4);
    default:
        break;
    }
    if (const NumberAnswer *a = find_answer(kShorts, type))
        return put_number(value, string_length, a->value, 2);
    if (const NumberAnswer *a = find_answer(kLongs, type))
        return put_number(value, string_length, a->value, 4);
    // Tested after both tables, so a table entry for one of these types would take precedence over
    // the 0.
    if (convert_type(type))
        return put_number(value, string_length, 0, 4);
    return post_sqlstate(nullptr, dbc, nullptr, "HY096", 0);
}
