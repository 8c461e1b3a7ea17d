// SQL layer: the server's dialect translated to SQLite, QV7 column types kept
// in the server's own column catalog, values encoded as the clients decode them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/ber.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qvts {

enum QvKind {
    kChar,
    kVarchar,
    kBinary,
    kVarbinary,
    kNumeric,
    kDecimal,
    kBigint,
    kInteger,
    kSmallint,
    kTinyint,
    kFloat,
    kReal,
    kDouble,
    kDate,
    kTime,
    kTimestamp,
    kTimeTz,
    kTimestampTz,
    kInterval
};

struct QvType {
    QvKind kind = kVarchar;
    int length = 0;  // characters / octets / precision
    int scale = 0;   // scale or fractional second digits
    int mask = 0;    // interval fields: YEAR 32, MONTH 16, DAY 8, HOUR 4, MINUTE 2, SECOND 1
    int lead = 0;    // interval leading precision (0 = default)
    int charset = 1; // character types: the character set's number (LATIN1 unless named)
};

// Parses a type as written in DDL ("VARCHAR(20)", "DOUBLE PRECISION",
// "TIMESTAMP(3) WITH TIME ZONE", "INTERVAL DAY(2) TO SECOND(3)", ...).
bool qvtype_parse(const std::string &text, QvType *out);
std::string qvtype_text(const QvType &t);
const char *qvtype_sqlite_decl(const QvType &t);
// SQLite's type for a column, with a length check for character and binary
// types (SQLite keeps any length, the server refuses what does not fit).
std::string sqlite_column_decl(const QvType &qt, const std::string &column_token);
int qvtype_column_size(const QvType &t);
// Writes the type element of a result description ([5]c { a, b } ...).
void qvtype_describe(BerWriter &w, const QvType &t, bool unknown_tag);

struct ColumnDesc {
    std::string name;
    QvType type;
};

// Encodes column i of the current row of stmt as the value element of its type.
void value_encode(BerWriter &w, const QvType &t, sqlite3_stmt *stmt, int col);

// Decimal values: SQLite keeps 15 significant digits of a number, a decimal
// column up to 18. A value whose unscaled integer reaches kExactDecimal
// (10^15) is stored as its exact text in a BLOB, which SQLite's NUMERIC
// affinity leaves as it is and every reader takes as that text; shorter
// values are numbers as before. Arithmetic on the long ones is SQLite's
// (a double), and they compare and sort after every number.
constexpr int64_t kExactDecimal = 1000000000000000LL;

// One parameter type from a parameter description (type element tag and
// its first two integers); tag -1 when the description left it empty.
struct ParamType {
    int tag = -1;
    int64_t a = 0;
    int64_t b = 0;
};
// Binds one value element of a parameter row to position pos (1-based).
int value_bind(sqlite3_stmt *stmt, int pos, const BerNode &value, const ParamType &type);

// Error as the clients see it: SQLSTATE as code, server error text.
struct SqlError {
    int32_t code = 0;
    std::string text;
};

// Checks the value elements of one parameter row against the description
// the command was defined with, then binds them. A value whose form does not
// fit its parameter's described type, or a value beyond the described
// parameters, is refused (07006) naming the parameter, its type and the form
// received: a real server would misread it.
bool bind_param_row(sqlite3_stmt *stmt, const std::vector<const BerNode *> &values, const std::vector<ParamType> &types,
                    SqlError *err);
int32_t sqlstate_code(const char *state);
SqlError sql_error(sqlite3 *db, int rc, const std::string &sql_text, const std::string &schema);
std::string server_text_quote(const std::string &s);

// A table reference as the statement names it and the SQLite table that holds it.
struct TableRef {
    std::string schema;   // as resolved ("SYS" for the built-in name space)
    std::string name;     // as written, case folded
    std::string physical; // SQLite name; tables outside SYS and ODBC carry their schema: "A.T"
    bool hidden = false;  // a system table left out by --hide-system-table
};

struct TranslateContext {
    std::string user_name;
    int user_id = 0;
    std::string schema = "SYS";         // the dialogue's schema; its qualifier names the one SQLite database
    int session_id = 0;                 // CURRENT_SESSION
    std::string current_schema = "SYS"; // CURRENT_SCHEMA: the user's default schema, home of unqualified new tables
    std::vector<std::string> schemas;   // every schema of the dictionary (upper case)
    std::string object_schema;          // CREATE TABLE/VIEW: the schema its name was qualified with
    std::string source;                 // the statement as received (server statements read it)
    int64_t tno = 0;                    // CURRENT_TRANSACTION_NUMBER: the running execution's number
    bool sees_hidden = false;           // a fixture writes to hidden system tables too
    int server_version = 0;             // what the session's user sees; 0: the server's own
    // Finds the object a reference names: schema empty for an unqualified
    // name. False when no object of that name exists (out->physical then
    // holds the name SQLite would be asked for). Unset: names stay as written.
    std::function<bool(const std::string &schema, const std::string &name, TableRef *out)> resolve;
};

struct Translated {
    std::string sql;        // text for SQLite
    int markers = 0;        // '?' positions
    std::string first_word; // upper-cased first keyword
    // CREATE TABLE: columns and QV7 types for the column catalog.
    bool create_table = false;
    bool add_column = false; // ALTER TABLE ... ADD [COLUMN]
    bool temporary = false;
    std::string table;
    std::vector<ColumnDesc> columns;
};

// Splits a text at the semicolons that end statements (outside literals,
// quoted names and comments); empty pieces are dropped.
std::vector<std::string> sql_split(const std::string &text);

// Translates one statement; false with an error when the text cannot be read.
bool sql_translate(const std::string &text, const TranslateContext &ctx, Translated *out, SqlError *err);
// The parameter markers of a text as its translation binds them; -1 when it
// cannot be read.
int sql_markers(const std::string &text);

// Flags read by the SQL functions that wait (qv_sleep).
struct WaitFlags {
    std::atomic<bool> *cancelled = nullptr;
    std::atomic<bool> *stopping = nullptr;
    bool peeking = false; // describing a query: waits return at once
};

// Per-connection set-up: column catalog tables, SQL functions, the SYS schema.
bool sql_prepare_connection(sqlite3 *db, int server_version, bool system_table, WaitFlags *flags, std::string *error);
// Once per process: journal mode and the shared column catalog.
bool sql_prepare_database(sqlite3 *db, std::string *error);
// Records the catalog entries of a created table; prunes entries of dropped ones.
bool catalog_record(sqlite3 *db, const Translated &t, std::string *error);
void catalog_prune(sqlite3 *db);
// Describes the result columns of a prepared query.
void describe_columns(sqlite3 *db, sqlite3_stmt *stmt, std::vector<ColumnDesc> *out);

} // namespace qvts
