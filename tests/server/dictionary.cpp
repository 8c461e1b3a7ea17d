/*
 * Keeps a system dictionary inside the SQLite database: the QVTS_ tables hold the lasting facts
 * (schemas, users, objects, grants, column types), and the OXA_ tables that clients query are
 * derived from these and from SQLite's own schema. dictionary_open creates the tables and, for the
 * first session, fills them; dictionary_after_ddl records what a statement changed and rebuilds
 * the derived rows inside a savepoint. A rebuild finishes by publishing the object names to
 * process-wide maps under g_mutex, from which dictionary_resolve answers. While rebuilds are
 * deferred, only the object list and the maps are kept current, and dictionary_settle catches up
 * later.
 */
#include "server/dictionary.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "server/bulk_statements.h"
#include "server/console_catalog.h"
#include "server/rewrite.h"
#include "server/sqlite_helpers.h"
#include "server/system_tables.h"

namespace qvts {

namespace {

// ---------------------------------------------------------------- layout

struct TableSpec {
    // Has to be in upper case: spec_of raises only the name it is asked for before comparing, and
    // is_hidden compares as it stands.
    const char *name;
    const char *schema;  // "SYS" or "ODBC"
    bool catalog_view;   // left out by --no-catalog-views
    // Parsed by spec_columns, so the commas between columns must lie outside parentheses. Several
    // fills insert by position (VALUES without a column list), so the order here and the order in
    // those statements must change together.
    const char *columns; // "NAME TYPE, ..." in QV7 types
    // Rows per table, shown to each user as a view of what the user may see:
    // kept in "QVTS_" + name with the table's id in front.
    bool per_user = false;
    // The ALL-prefixed name of a table: a view of the same rows.
    const char *alias_of = nullptr;
    // A view over the dictionary (its columns as above).
    const char *view_sql = nullptr;
};

// Column names are chosen so that the unqualified names the clients' queries
// use stay unambiguous across the tables they join.
const TableSpec kTables[] = {
    {"OXA_SCHEMA", "SYS", false, "ID INTEGER, NAME VARCHAR(128), USER_ID INTEGER, DEFAULT_CHARSET INTEGER"},
    {"OXA_USER", "SYS", false,
     "ID INTEGER, NAME VARCHAR(128), DFLT_SCNO INTEGER, SEC_CLASS INTEGER, SCH_CLASS INTEGER, STATUS INTEGER, "
     "PTIME TIMESTAMP(0)"},
    {"OXA_TABLE", "SYS", false,
     "ID INTEGER, NAME VARCHAR(128), SCHEMA_ID INTEGER, OWNER INTEGER, TYPE CHAR(1), CREATE_TIME TIMESTAMP(0), "
     "SESSIONID INTEGER"},
    {"OXA_PRIV", "SYS", false, "TABLE_ID INTEGER, USER_ID INTEGER, PRIVILEGE INTEGER"},
    {"OXA_COLUMN", "SYS", false,
     "TABLE_ID INTEGER, NAME VARCHAR(128), SEQ INTEGER, NUMTYPE INTEGER, LENGTH INTEGER, PRECISN INTEGER, "
     "SCALE INTEGER, DATATYPE INTEGER, NULLS INTEGER, DEF INTEGER, SELECTIVITY DOUBLE PRECISION, DSTART INTEGER, "
     "DEFCODE INTEGER, CHARSET INTEGER"},
    {"OXA_BASE", "SYS", false,
     "TABLE_ID INTEGER, UNIQUE_COUNT INTEGER, DISC_FRAG INTEGER, DISTRIBUTION INTEGER, CUR_SIZE BIGINT, "
     "HIST_SIZE BIGINT, PRIM_GROUP INTEGER, CARDINALITY BIGINT, TEXT VARCHAR(32000)"},
    {"OXA_VIEW", "SYS", false, "TABLE_ID INTEGER, CARDINALITY BIGINT, TEXT_SEQ VARCHAR(32000)"},
    {"OXA_UQFIELD", "SYS", false,
     "TABLE_ID INTEGER, UKEY_TYPE INTEGER, UKEY_GROUP INTEGER, UCOLUMN INTEGER, USEQUENCE INTEGER"},
    // RSEQUENCE numbers the references to one unique group from 0.
    {"OXA_REF", "SYS", false,
     "TABLE_ID INTEGER, FTABLE_ID INTEGER, UNIQUE_GROUP INTEGER, FKEY_GROUP INTEGER, UPDATEMODE INTEGER, "
     "DELETEMODE INTEGER, RSEQUENCE INTEGER"},
    {"OXA_FKFIELD", "SYS", false, "TABLE_ID INTEGER, FKEY_GROUP INTEGER, FCOLUMN INTEGER, FSEQUENCE INTEGER"},
    // Privilege sets are 64 bits wide (OBJECT_ID2 -1 but for columns).
    {"OXA_PRIVS", "SYS", false,
     "OBJECT_ID INTEGER, OBJECT_ID2 INTEGER, USER_ID INTEGER, DOMAIN INTEGER, PRIVSET BIGINT, GRANTSET BIGINT"},
    {"OXA_CURRENTPRIVS", "SYS", false,
     "OBJECT_ID INTEGER, OBJECT_ID2 INTEGER, USER_ID INTEGER, DOMAIN INTEGER, PRIVSET BIGINT, GRANTSET BIGINT"},
    {"OXA_ALLPRIVS_TEXT", "SYS", false, "DOMAIN INTEGER, PRIVNO BIGINT, TEXT VARCHAR(32)"},
    {"OXA_SQLTABLES3", "SYS", true,
     "TABLE_CAT VARCHAR(128), TABLE_SCHEM VARCHAR(128), TABLE_NAME VARCHAR(128), TABLE_TYPE VARCHAR(64), "
     "REMARKS VARCHAR(254)",
     true},
    {"OXA_SQLTABLETYPES3", "SYS", true, "TABLE_TYPE VARCHAR(64)"},
    {"OXA_SQLCOLUMNS3", "SYS", true,
     "TABLE_CAT VARCHAR(128), TABLE_SCHEM VARCHAR(128), TABLE_NAME VARCHAR(128), COLUMN_NAME VARCHAR(128), "
     "DATA_TYPE SMALLINT, TYPE_NAME VARCHAR(32), COLUMN_SIZE INTEGER, BUFFER_LENGTH INTEGER, DECIMAL_DIGITS SMALLINT, "
     "NUM_PREC_RADIX SMALLINT, NULLABLE SMALLINT, REMARKS VARCHAR(254), COLUMN_DEF VARCHAR(32), SQL_DATA_TYPE "
     "SMALLINT, "
     "SQL_DATETIME_SUB SMALLINT, CHAR_OCTET_LENGTH INTEGER, ORDINAL_POSITION INTEGER, IS_NULLABLE VARCHAR(32)",
     true},
    {"OXA_SQLSPECIALCOLUMNS3", "SYS", true,
     "SCOPE SMALLINT, COLUMN_NAME VARCHAR(128), DATA_TYPE SMALLINT, TYPE_NAME VARCHAR(32), COLUMN_SIZE INTEGER, "
     "BUFFER_LENGTH INTEGER, DECIMAL_DIGITS SMALLINT, PSEUDO_COLUMN SMALLINT, TABLE_SCHEM VARCHAR(128), "
     "TABLE_NAME VARCHAR(128)",
     true},
    {"OXA_SQLSTATISTICS3", "SYS", true,
     "TABLE_CAT VARCHAR(128), TABLE_SCHEM VARCHAR(128), TABLE_NAME VARCHAR(128), NON_UNIQUE SMALLINT, "
     "INDEX_QUALIFIER VARCHAR(128), INDEX_NAME VARCHAR(128), TYPE SMALLINT, ORDINAL_POSITION SMALLINT, "
     "COLUMN_NAME VARCHAR(128), ASC_OR_DESC CHAR(1), CARDINALITY INTEGER, PAGES INTEGER, FILTER_CONDITION VARCHAR(128)",
     true},
    // The storage the submitter's function-key reports read: plausible
    // figures of a small system of four disk elements and two RAM servers.
    {"OXA_XOR_ELEMENT", "SYS", false,
     "MPID INTEGER, XOR_CLUSTER_ID INTEGER, STATUS INTEGER, DATA_STORED BIGINT, FREE_SPACE BIGINT, CU_SIZE INTEGER"},
    {"OXA_PROCESS", "SYS", false,
     "MPID INTEGER, TYPE VARCHAR(16), DATA_STORED BIGINT, RAM_FREE BIGINT, RAM_SIZE BIGINT"},
    {"OXA_TYPEINFO3", "ODBC", false,
     "TYPE_NAME VARCHAR(128), DATA_TYPE SMALLINT, COLUMN_SIZE INTEGER, LITERAL_PREFIX VARCHAR(128), "
     "LITERAL_SUFFIX VARCHAR(128), CREATE_PARAMS VARCHAR(128), NULLABLE SMALLINT, CASE_SENSITIVE SMALLINT, "
     "SEARCHABLE SMALLINT, UNSIGNED_ATTRIBUTE SMALLINT, FIXED_PREC_SCALE SMALLINT, AUTO_UNIQUE_VALUE SMALLINT, "
     "LOCAL_TYPE_NAME VARCHAR(128), MINIMUM_SCALE SMALLINT, MAXIMUM_SCALE SMALLINT, SQL_DATA_TYPE SMALLINT, "
     "SQL_DATETIME_SUB SMALLINT, NUM_PREC_RADIX INTEGER, INTERVAL_PRECISION SMALLINT, LOCALE INTEGER"},
#include "server/system_tables.inc"
#include "server/console_catalog.inc"
#include "server/bulk_tables.inc"
#include "server/admin_tables.inc"
#include "server/inspector_tables.inc"
};

// Privilege bits of OXA_PRIVS and their names (domain 3 tables, 4 columns).
struct PrivName {
    const char *text;
    // The mask used in the stored PRIVS and GRANTS sets, while number is what OXA_PRIV shows, one
    // row per set bit. PRIVS 5 is bits 1 and 4, and so becomes two rows with the numbers 0 and 2.
    int bit;
    int number; // OXA_Priv.Privilege
};
const PrivName kPrivs[] = {
    {"Select", 1, 0}, {"Insert", 2, 1}, {"Update", 4, 2}, {"Delete", 8, 3}, {"References", 16, 4},
};
// The sum of the bits in kPrivs (1 + 2 + 4 + 8 + 16); a privilege added there has to be added here
// too, or an owner would be shown without it.
const int kAllPrivs = 31;
// Written to OXA_PRIV as one more row, beside the five single ones, when a grant holds the whole
// of kAllPrivs.
const int kAllPrivNumber = 74;

// The owner given to objects that no statement recorded, and the user whose catalog views are not
// filtered at all. The SQL texts in this file also write it as a literal 1.
const int kSysUser = 1;
// Matches the row ensure_tables inserts for SYS; it is the fallback when a schema name cannot be
// found in QVTS_SCHEMAS.
const int kSysSchema = 1;

// The dictionary's schemas, for the qualifiers of every session's texts:
// one server process serves one database.
std::mutex g_mutex;
// These starting values are replaced by load_schemas with the rows of QVTS_SCHEMAS; access goes
// through g_mutex.
std::vector<std::string> g_schemas = {"SYS", "ODBC"};
// The objects by schema and name (upper case) with their SQLite names, and
// SQLite's own tables and views: name resolution reads these instead of the
// database, so that it never opens a read transaction before a write.
std::map<std::pair<std::string, std::string>, std::string> g_objects;
// Holds the name of every table and view in main in upper case, including those of other schemas
// in their "SCHEMA.NAME" form. dictionary_resolve consults it for SYS and ODBC only.
std::set<std::string> g_builtin;
// Set only after the first build's savepoint has succeeded, so that when a build fails the next
// session to open tries again.
bool g_built = false;

// Goes through unsigned char because toupper is undefined for negative values, which octets above
// 127 would be where char is signed.
std::string up(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Runs one or several statements from one text. SQLite stops at the first that fails and the
// earlier ones stay in effect, so callers that need all or nothing wrap the work in
// with_savepoint. A null error means that the caller does not want the reason; otherwise the
// message carries at most the first 200 characters of the text.
bool exec(sqlite3 *db, const std::string &sql, std::string *error)
{
    char *msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        if (error)
            *error = (msg ? msg : "unknown error") + std::string(" in: ") + sql.substr(0, 200);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// Doubles quotes inside the name, so a"b becomes "a""b". Names of other schemas' objects contain a
// dot and are one identifier to SQLite, so they need this wherever they are put into a text.
std::string quote_ident(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

// SYS and ODBC share SQLite's own name space; every other schema's objects
// carry the schema in their SQLite name, so that two schemas may each hold
// a table of the same name.
bool builtin_schema(const std::string &schema)
{
    return schema == "SYS" || schema == "ODBC";
}

// Table T in schema SALES becomes the single SQLite name "SALES.T", whereas T in SYS or ODBC stays
// T.
std::string physical_name(const std::string &schema, const std::string &name)
{
    return builtin_schema(schema) ? name : schema + "." + name;
}

// The reverse of physical_name: "SALES.T" in schema SALES gives T, whatever the case of the
// prefix. A name that lacks the prefix, or has nothing behind it, is returned unchanged.
std::string logical_name(const std::string &physical, const std::string &schema)
{
    if (builtin_schema(schema) || physical.size() <= schema.size() + 1)
        return physical;
    std::string head = physical.substr(0, schema.size() + 1);
    return up(head) == up(schema + ".") ? physical.substr(schema.size() + 1) : physical;
}

// Two settings hide a table: its name in hidden_tables, or catalog views being switched off for a
// table marked as one. The comparison is exact, so callers holding a client's spelling raise it to
// upper case first.
bool is_hidden(const Options &opt, const std::string &name)
{
    if (std::find(opt.hidden_tables.begin(), opt.hidden_tables.end(), name) != opt.hidden_tables.end())
        return true;
    for (const TableSpec &t : kTables)
        if (name == t.name && t.catalog_view && !opt.catalog_views)
            return true;
    return false;
}

// A hidden table whose ALL-prefixed view is shown keeps its rows.
bool aliased_and_shown(const Options &opt, const std::string &name)
{
    for (const TableSpec &t : kTables)
        if (t.alias_of && name == t.alias_of && !is_hidden(opt, t.name))
            return true;
    return false;
}

// A view over a hidden table is left out with it.
bool reads_hidden(const Options &opt, const TableSpec &v)
{
    // Finds a table by the text "main.NAME " with the blank, so that a hidden name does not match
    // a longer one that begins with it; the blank appended to the body lets a name at its very end
    // match as well. A view text must therefore write its tables as main.NAME followed by a blank
    // for this test to see them.
    if (!v.view_sql)
        return false;
    std::string body = std::string(v.view_sql) + " ";
    for (const std::string &h : opt.hidden_tables)
        if (body.find("main." + h + " ") != std::string::npos)
            return true;
    return false;
}

// A column an older server lacks is kept under another name, so that the
// dictionary's own rows still fit and a query naming it fails as it would.
std::string stored_column(const Options &opt, const TableSpec &t, const std::string &column)
{
    // Entries of hidden_columns have the form "TABLE.COLUMN" in upper case. With
    // OXA_TABLE.SESSIONID listed, the column is stored as QVTS_HIDDEN_SESSIONID: the number and
    // order of the columns stay the same, so inserts by position still work.
    std::string key = std::string(t.name) + "." + up(column);
    if (std::find(opt.hidden_columns.begin(), opt.hidden_columns.end(), key) != opt.hidden_columns.end())
        return "QVTS_HIDDEN_" + column;
    return column;
}

// A per-user table keeps its rows under the QVTS_ name because the plain name is taken by a
// temporary view that dictionary_open makes for each session.
std::string physical(const TableSpec &t)
{
    return t.per_user ? std::string("QVTS_") + t.name : t.name;
}

// The extra TABLE_ID in front is what the session's view tests to decide whether a row may be
// seen; the view itself leaves it out.
std::string physical_columns(const TableSpec &t)
{
    return t.per_user ? std::string("TABLE_ID INTEGER, ") + t.columns : t.columns;
}

// Searches without regard to case and returns null for a name that is not the dictionary's own.
// read_objects uses this to mark system tables, and dictionary_session_tables to skip them.
const TableSpec *spec_of(const std::string &name)
{
    for (const TableSpec &t : kTables)
        if (up(name) == t.name)
            return &t;
    return nullptr;
}

// Splits "A TYPE(1,2), B TYPE" at the commas outside parentheses.
std::vector<std::pair<std::string, std::string>> spec_columns(const char *columns)
{
    // The name ends at the first blank and everything behind it is the type, so "DOUBLE PRECISION"
    // and "INTEGER AS (expr)" stay whole. "A NUMERIC(5,2), B DATE" gives (A, NUMERIC(5,2)) and (B,
    // DATE), since the comma at depth 1 is kept. The text must hold at least one column, as flush
    // needs a name to cut out.
    std::vector<std::pair<std::string, std::string>> out;
    std::string s = columns, cur;
    int depth = 0;
    auto flush = [&] {
        size_t b = cur.find_first_not_of(' ');
        size_t sp = cur.find(' ', b);
        out.push_back({cur.substr(b, sp - b), cur.substr(sp + 1)});
        cur.clear();
    };
    for (char c : s) {
        if (c == '(')
            ++depth;
        if (c == ')')
            --depth;
        if (c == ',' && depth == 0)
            flush();
        else
            cur.push_back(c);
    }
    // The last column has no comma behind it and would be lost without this call.
    flush();
    return out;
}

// The dictionary's tables and the column catalog entries that describe them.
bool ensure_tables(sqlite3 *db, const Options &opt, std::string *error)
{
    // The statements leave an existing file's schemas, users, objects and grants alone: tables are
    // made only when missing and the fixed rows are not inserted twice. QVTS_COLUMNS is written
    // here but not created, so it has to exist before this runs.
    if (!exec(db,
              // Ids are never given twice, also after a drop.
              "CREATE TABLE IF NOT EXISTS main.QVTS_SCHEMAS (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT UNIQUE, "
              "OWNER INTEGER);"
              "CREATE TABLE IF NOT EXISTS main.QVTS_USERS (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT UNIQUE, "
              "DEFAULT_SCHEMA INTEGER);"
              // NAME is the SQLite name, LNAME the name within the schema;
              // SRC the statement that made a view, as received.
              "CREATE TABLE IF NOT EXISTS main.QVTS_OBJECTS (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT UNIQUE "
              "COLLATE NOCASE, SCHEMA_ID INTEGER, OWNER INTEGER, LNAME TEXT COLLATE NOCASE, "
              "CREATED TEXT DEFAULT (datetime('now')), SRC TEXT);"
              "CREATE TABLE IF NOT EXISTS main.QVTS_GRANTS (TABLE_ID INTEGER, COL TEXT, USER_ID INTEGER, "
              "PRIVS INTEGER, GRANTS INTEGER, PRIMARY KEY (TABLE_ID, COL, USER_ID));"
              "CREATE TABLE IF NOT EXISTS main.QVTS_TYPES (OBJ INTEGER, COL TEXT, ORD INTEGER, QVTYPE TEXT);"
              "INSERT OR IGNORE INTO main.QVTS_SCHEMAS VALUES (1, 'SYS', 1), (2, 'ODBC', 1);"
              // What SYS.OXA_SYSTEM shows the same to every session.
              "CREATE TABLE IF NOT EXISTS main.QVTS_SYSTEM (LOGIN_RESTRICT INTEGER);"
              "INSERT INTO main.QVTS_SYSTEM SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM main.QVTS_SYSTEM);"
              "INSERT OR REPLACE INTO main.QVTS_COLUMNS VALUES ('QVTS_SYSTEM', 'LOGIN_RESTRICT', 1, 'INTEGER');",
              error))
        return false;
    for (const TableSpec &t : kTables) {
        // A table under the plain name in main would be picked up by sync_objects as an object in
        // its own right, since only names beginning with QVTS_ are passed over there.
        if (t.per_user && !exec(db, std::string("DROP TABLE IF EXISTS main.") + t.name, error))
            return false;
        // An alias and a view over the dictionary are handled alike up to the CREATE VIEW. The old
        // view is dropped before the test for hidden tables, so one that an earlier run offered
        // does not linger when this run hides it or a table it reads.
        if (t.alias_of || t.view_sql) {
            // Views are made again, so that a database file from an older
            // run gets the current definition.
            if (!exec(db, std::string("DROP VIEW IF EXISTS main.") + t.name, error))
                return false;
            if (is_hidden(opt, t.name) || reads_hidden(opt, t))
                continue;
            std::string body = t.view_sql ? t.view_sql : std::string("SELECT * FROM main.") + t.alias_of;
            std::string names; // a view over the dictionary names its columns as listed
            if (t.view_sql)
                for (const auto &c : spec_columns(t.columns))
                    names += (names.empty() ? "(" : ", ") + c.first;
            if (!names.empty())
                names += ")";
            if (!exec(db, std::string("CREATE VIEW main.") + t.name + names + " AS " + body, error))
                return false;
            // An alias gets no entries of its own in QVTS_COLUMNS; add_columns finds its types by
            // following each column to the table behind it. A view over the dictionary goes on,
            // because its listed types have to be recorded.
            if (!t.view_sql)
                continue;
        } else if (is_hidden(opt, t.name) && !aliased_and_shown(opt, t.name)) {
            // Only a table that no shown alias needs is really removed, and its rows go with it;
            // later steps then test is_hidden before they touch it.
            if (!exec(db, "DROP TABLE IF EXISTS main." + physical(t), error))
                return false;
            continue;
        }
        std::string cols;
        auto list = spec_columns(physical_columns(t).c_str());
        // For "A INTEGER AS (B)" the type is parsed from "INTEGER" alone and the declaration ends
        // in " GENERATED ALWAYS AS (B)". SQLite computes such a column itself, so an insert must
        // not supply a value for it.
        for (const auto &c : list) {
            // "NAME TYPE AS (expr)": a column that mirrors another.
            size_t as = c.second.find(" AS (");
            QvType qt;
            qvtype_parse(c.second.substr(0, as), &qt);
            cols +=
                (cols.empty() ? "" : ", ") + quote_ident(stored_column(opt, t, c.first)) + " " + qvtype_sqlite_decl(qt);
            if (as != std::string::npos)
                cols += " GENERATED ALWAYS" + c.second.substr(as);
        }
        // A table that already exists keeps the columns it was made with; this statement adds none
        // to it.
        if (!t.view_sql && !exec(db, "CREATE TABLE IF NOT EXISTS main." + physical(t) + " (" + cols + ")", error))
            return false;
        // Records the declared type of each column, which SQLite's own declaration does not fully
        // keep. ORD counts from 1 here, while SEQ in OXA_COLUMN is SQLite's column number and
        // counts from 0.
        Stmt ins(db, "INSERT OR REPLACE INTO main.QVTS_COLUMNS (TBL, COL, ORD, QVTYPE) VALUES (?, ?, ?, ?)");
        int ord = 1;
        for (const auto &c : list) {
            QvType qt;
            qvtype_parse(c.second.substr(0, c.second.find(" AS (")), &qt);
            ins.bind(1, physical(t)).bind(2, stored_column(opt, t, c.first)).bind(3, ord++).bind(4, qvtype_text(qt));
            if (!ins.run()) {
                *error = sqlite3_errmsg(db);
                return false;
            }
        }
    }
    return console_catalog_seed([&](const char *sql) { return exec(db, sql, error); },
                                [&](const char *table) { return is_hidden(opt, table); }, opt);
}

// ---------------------------------------------------------------- column types

using DictType = ColumnCodes;

// The octets a column takes in a stored row: variable-length values live
// elsewhere behind an 8-octet slot.
int64_t slot_width(const QvType &t)
{
    // These widths give both DSTART, the running sum over the columns before, and the row size
    // behind CUR_SIZE, so a change here moves each later column of a table.
    switch (t.kind) {
    case kChar: {
        // A fixed-width character column holds its set's octets per character.
        int octets = 1;
        for (const CharsetInfo &c : charset_catalogue())
            if (c.id == t.charset)
                octets = c.octets;
        // CHAR(10) in a set of 2 octets per character takes 20; a set that the catalogue does not
        // list counts as 1 octet per character.
        return static_cast<int64_t>(t.length) * octets;
    }
    case kBinary:
        return t.length;
    case kVarchar:
    case kVarbinary:
        return 8;
    case kNumeric:
    case kDecimal:
        // For these types length is the number of digits: NUMERIC(9,2) takes 4 octets and
        // NUMERIC(10,2) takes 8.
        return t.length > 9 ? 8 : 4;
    case kBigint:
    case kFloat:
    case kDouble:
    case kTimestamp:
    case kTimestampTz:
    case kInterval:
        return 8;
    case kInteger:
    case kReal:
    case kDate:
        return 4;
    case kSmallint:
        return 2;
    case kTinyint:
        return 1;
    case kTime:
    case kTimeTz:
        return 8;
    }
    return 8;
}

} // namespace

ColumnCodes dictionary_column_codes(const QvType &t)
{
    // DATATYPE is the class of the type: 209 character (and binary), 210 every
    // other type, numbers and dates and times alike. LENGTH of a number, a
    // date or a time is the slot it takes in a row (the next column's DSTART
    // follows it), not the width it is written in.
    const int slot = static_cast<int>(slot_width(t));
    // The five values are the type number, LENGTH, PRECISN, SCALE and DATATYPE. The expressions
    // that fill OXA_SQLCOLUMNS3 decode these same numbers, so a new or changed code has to be
    // added there as well.
    DictType d;
    switch (t.kind) {
    case kChar:
        d = {10, t.length, 0, t.length, 209};
        break;
    case kVarchar:
        // A variable-length type reports two more than its declared length in LENGTH and the
        // declared length itself in SCALE: VARCHAR(20) gives 22 and 20. The catalog views take the
        // column size from SCALE for that reason.
        d = {304, t.length + 2, 0, t.length, 209};
        break;
    case kBinary:
        d = {11, t.length, 0, t.length, 209};
        break;
    case kVarbinary:
        d = {305, t.length + 2, 0, t.length, 209};
        break;
    case kNumeric:
        d = {57, slot, t.length, t.scale, 210};
        break;
    case kDecimal:
        d = {21, slot, t.length, t.scale, 210};
        break;
    case kBigint:
        // The views add 1 to the precision of the integer types to get COLUMN_SIZE, so 18 here
        // shows as 19 for BIGINT, the figure OXA_TYPEINFO3 gives too.
        d = {46, 8, 18, 0, 210};
        break;
    case kInteger:
        d = {46, 4, 9, 0, 210};
        break;
    case kSmallint:
        d = {46, 2, 4, 0, 210};
        break;
    case kTinyint:
        d = {46, 1, 2, 0, 210};
        break;
    case kFloat:
        d = {33, 8, 15, 0, 210};
        break;
    case kReal:
        d = {70, 4, 7, 0, 210};
        break;
    case kDouble:
        d = {27, 8, 15, 0, 210};
        break;
    case kDate:
        d = {120, slot, 0, 0, 210};
        break;
    case kTime:
        d = {121, slot, 0, t.scale, 210};
        break;
    case kTimestamp:
        d = {122, slot, 0, t.scale, 210};
        break;
    case kTimeTz:
        d = {127, slot, 0, t.scale, 210};
        break;
    case kTimestampTz:
        d = {128, slot, 0, t.scale, 210};
        break;
    case kInterval:
        // Packs two facts into PRECISN: the fields of the interval in the high part and the
        // leading precision, 2 when none was given, in the low octet. DAY TO HOUR has the mask 12,
        // so with a leading precision of 3 the value is 12 * 256 + 3 = 3075. The view expressions
        // take it apart with precisn/256 and precisn mod 16.
        d = {166, slot, (t.mask << 8) | (t.lead ? t.lead : 2), t.scale, 210};
        break;
    }
    return d;
}

namespace {

DictType dict_type(const QvType &t)
{
    return dictionary_column_codes(t);
}

// The character set of a character column (its own, LATIN1 unless it names
// another: the bulk libraries encode by it); -1 for the other types.
int64_t character_set(const QvType &t)
{
    return t.kind == kChar || t.kind == kVarchar ? t.charset : -1;
}

// The type of a column the column catalog does not know (views, old tables).
QvType affinity_type(const std::string &decl)
{
    // Tries the declaration as one of the server's types first and then falls back on parts of the
    // word, much as SQLite derives a column's affinity. INT is tested first, so a word that
    // contains both INT and another part counts as an integer. Whatever matches nothing, such as
    // an unknown word, is taken for VARCHAR(1024).
    QvType qt;
    if (qvtype_parse(decl, &qt))
        return qt;
    std::string u = up(decl);
    if (u.find("INT") != std::string::npos)
        qt.kind = kInteger, qt.length = 10;
    else if (u.find("REAL") != std::string::npos || u.find("FLOA") != std::string::npos ||
             u.find("DOUB") != std::string::npos)
        qt.kind = kDouble;
    else if (u.find("BLOB") != std::string::npos)
        qt.kind = kVarbinary, qt.length = 1024;
    else
        qt.kind = kVarchar, qt.length = 1024;
    return qt;
}

// Takes the words SQLite reports for a foreign key. A constraint without an ON UPDATE or ON DELETE
// clause is reported as NO ACTION and so gets 114, not the 0 of RESTRICT.
int action_mode(const std::string &a)
{
    std::string u = up(a);
    if (u == "CASCADE")
        return 200;
    if (u == "SET DEFAULT")
        return 119;
    if (u == "NO ACTION")
        return 114;
    if (u == "SET NULL")
        return 56;
    return 0; // RESTRICT
}

// ---------------------------------------------------------------- the catalog views' contents

const char *kTypeExprs =
    "cast(decode(numtype,33,6,70,7,27,8,46,decode(length,1,-6,2,5,4,4,-5),57,2,21,3,22,3,120,9,121,10,122,11,127,15,"
    "128,"
    "16,10,1,304,12,11,-2,305,-3,166,decode(precisn/256,32,-80,16,-81,48,-82,8,-83,4,-84,2,-85,1,-86,12,-87,14,-88,15,"
    "-89,6,-90,7,-91,3,-92,1),1) as int2) DATA_TYPE,trim(cast(decode(numtype,33,'FLOAT',70,'REAL',27,'DOUBLE "
    "PRECISION',46,decode(length,1,'TINYINT',2,'SMALLINT',4,'INTEGER','BIGINT'),57,'NUMERIC',21,'DECIMAL',22,'DECIMAL',"
    "120,'DATE',121,'TIME',122,'TIMESTAMP',127,'TIME WITH TIME ZONE',128,'TIMESTAMP WITH TIME ZONE',10,'CHAR',304,"
    "'VARCHAR',11,'BINARY',305,'VARBINARY',166,decode(precisn/256,32,'INTERVAL YEAR',16,'INTERVAL MONTH',48,'INTERVAL "
    "YEAR TO MONTH',8,'INTERVAL DAY',4,'INTERVAL HOUR',2,'INTERVAL MINUTE',1,'INTERVAL SECOND',12,'INTERVAL DAY TO "
    "HOUR',14,'INTERVAL DAY TO MINUTE',15,'INTERVAL DAY TO SECOND',6,'INTERVAL HOUR TO MINUTE',7,'INTERVAL HOUR TO "
    "SECOND',3,'INTERVAL MINUTE TO SECOND','INTERVAL !UNKNOWN!'),'UNKNOWN TYPE') as varchar(32))) "
    "TYPE_NAME,cast(decode(numtype,46,precisn+1,21,precisn,22,precisn,57,precisn,33,15,70,7,27,15,120,10,121,8,122,25,"
    "127,8,128,25,10,length,304,scale,11,length,305,scale,166,decode(precisn/"
    "256,32,3,16,3,48,6,8,3,4,3,2,3,1,3,12,6,14,"
    "9,15,12,6,6,7,9,3,6,2) + precisn mod 16 - 2) as int) "
    "COLUMN_SIZE,cast(decode(numtype,57,precisn+2,21,precisn+2,22,precisn+2,304,scale, length) as int) "
    "BUFFER_LENGTH,cast(decode(numtype,33,null,70,null,27,null,120,null,166,null,10,null,11,null,304,null,305,null,"
    "scale) as int2) DECIMAL_DIGITS,";

// The second half of the column list for OXA_SQLCOLUMNS3, from NUM_PREC_RADIX to IS_NULLABLE. The
// insert goes by position, so this order must match the table's list. The text ends in a blank so
// that FROM can follow directly. SEQ counts from 0, hence seq + 1 for the ordinal; a column with a
// default shows TRUNCATED rather than the default's text.
const char *kAttrExprs =
    "cast(decode(datatype,209,null,10) as int2) NUM_PREC_RADIX,cast(Nulls as int2) NULLABLE, trim(cast(null as "
    "varchar(254))) REMARKS, trim(CAST(DECODE(DEF,0,'NULL','TRUNCATED') AS VARCHAR(32))) "
    "COLUMN_DEF,CAST(DECODE(NUMTYPE,33,6,70,7,27,8,46,DECODE(LENGTH,1,-6,2,5,4,4,-5),57,2,21,3,22,3,120,9,121,9,122,9,"
    "127,9,128,9,10,1,304,12,11,-2,305,-3,166,10,1) AS INT2) "
    "SQL_DATA_TYPE,CAST(DECODE(NUMTYPE,120,1,121,2,122,3,127,2,128,3,166,DECODE(PRECISN/"
    "256,32,1,16,2,48,7,8,3,4,4,2,5,1,6,12,8,14,9,15,10,6,11,7,12,3,13,NULL),NULL) AS INT2) "
    "SQL_DATETIME_SUB,CAST(DECODE(NUMTYPE,10,SCALE,304,SCALE,11,SCALE,305,SCALE,NULL) AS INT) "
    "CHAR_OCTET_LENGTH,seq + 1 ORDINAL_POSITION,trim(cast(decode(nulls,0,'NO','YES') as varchar(32))) IS_NULLABLE ";

// Runs "INSERT INTO target" + a query in the server's dialect.
bool insert_translated(sqlite3 *db, const std::string &target, const std::string &query, std::string *error)
{
    // The texts are fixed: each is translated once per process.
    static std::mutex mutex;
    // Keyed by the query alone, since the target is put in front only when the statement runs. The
    // mutex is not held during the translation: two threads may translate the same text at once,
    // and then both store the same result.
    static std::map<std::string, std::string> done;
    std::string sql;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = done.find(query);
        if (it != done.end())
            sql = it->second;
    }
    if (sql.empty()) {
        // The translation is made as SYS whoever is connected, so the cached text does not depend
        // on a user; what each user may see is decided later, by the session's views.
        TranslateContext ctx;
        ctx.user_name = "SYS";
        ctx.user_id = kSysUser;
        Translated t;
        SqlError e;
        if (!sql_translate(dialect_prepass(query, ctx), ctx, &t, &e)) {
            *error = e.text;
            return false;
        }
        sql = t.sql;
        std::lock_guard<std::mutex> lock(mutex);
        done[query] = sql;
    }
    return exec(db, "INSERT INTO main." + target + " " + sql, error);
}

bool fill_catalog_views(sqlite3 *db, const Options &opt, std::string *error)
{
    // A view is filled when it is offered and the system tables it reads
    // are there (a hidden one leaves it empty).
    auto present = [&](const char *n) {
        // The system tables each view is computed from. A join added to one of the fills below
        // needs its table listed here, or the fill would fail when that table is hidden.
        static const std::map<std::string, std::vector<const char *>> sources = {
            {"OXA_SQLTABLES3", {"OXA_TABLE", "OXA_SCHEMA"}},
            {"OXA_SQLCOLUMNS3", {"OXA_TABLE", "OXA_SCHEMA", "OXA_COLUMN"}},
            {"OXA_SQLSPECIALCOLUMNS3", {"OXA_TABLE", "OXA_SCHEMA", "OXA_COLUMN", "OXA_UQFIELD"}},
            {"OXA_SQLSTATISTICS3", {"OXA_TABLE", "OXA_SCHEMA", "OXA_COLUMN", "OXA_UQFIELD", "OXA_BASE", "OXA_VIEW"}},
        };
        if (is_hidden(opt, n))
            return false;
        auto it = sources.find(n);
        if (it != sources.end())
            for (const char *src : it->second)
                if (is_hidden(opt, src)) {
                    // Removes rows left by an earlier run that did show the source table. Each
                    // view listed in sources is a per-user one, hence the QVTS_ prefix. No error
                    // is passed on, because leaving the view unfilled is the outcome wanted here.
                    exec(db, std::string("DELETE FROM main.QVTS_") + n, nullptr);
                    return false;
                }
        return true;
    };
    // The first value selected is the table's id, which becomes the TABLE_ID the sessions' views
    // filter by. A type other than T, V or S, which restore_values may have put back, shows as
    // ALIAS.
    if (present("OXA_SQLTABLES3") && !(exec(db, "DELETE FROM main.QVTS_OXA_SQLTABLES3", error) &&
                                       exec(db,
                                            "INSERT INTO main.QVTS_OXA_SQLTABLES3 SELECT T.ID, NULL, S.NAME, T.NAME, "
                                            "CASE T.TYPE WHEN 'T' THEN 'TABLE' "
                                            "WHEN 'V' THEN 'VIEW' WHEN 'S' THEN 'SYSTEM TABLE' ELSE 'ALIAS' END, NULL "
                                            "FROM main.OXA_TABLE T, main.OXA_SCHEMA S WHERE S.ID = T.SCHEMA_ID",
                                            error)))
        return false;
    if (present("OXA_SQLTABLETYPES3") &&
        !(exec(db, "DELETE FROM main.OXA_SQLTABLETYPES3", error) &&
          exec(db, "INSERT INTO main.OXA_SQLTABLETYPES3 VALUES ('SYSTEM TABLE'), ('TABLE'), ('VIEW')", error)))
        return false;
    if (present("OXA_SQLCOLUMNS3") &&
        !(exec(db, "DELETE FROM main.QVTS_OXA_SQLCOLUMNS3", error) &&
          insert_translated(db, "QVTS_OXA_SQLCOLUMNS3",
                            std::string("SELECT T.ID, cast(null as varchar(128)) TABLE_CAT, S.Name TABLE_SCHEM, T.Name "
                                        "TABLE_NAME, C.Name COLUMN_NAME,") +
                                kTypeExprs + kAttrExprs +
                                "FROM main.OXA_Table T, main.OXA_Schema S, main.OXA_Column C WHERE "
                                "S.ID=T.Schema_ID AND T.ID=C.Table_ID",
                            error)))
        return false;
    // Lists the columns of unique group 0 only. That is the primary key when the table has one;
    // without one it is the table's first unique index.
    if (present("OXA_SQLSPECIALCOLUMNS3") &&
        !(exec(db, "DELETE FROM main.QVTS_OXA_SQLSPECIALCOLUMNS3", error) &&
          insert_translated(db, "QVTS_OXA_SQLSPECIALCOLUMNS3",
                            std::string("SELECT T.ID, 1 SCOPE, C.Name COLUMN_NAME,") + kTypeExprs +
                                " 1 PSEUDO_COLUMN, S.Name TABLE_SCHEM, T.Name TABLE_NAME FROM main.OXA_Schema S, "
                                "main.OXA_Table T, main.OXA_Column C, main.OXA_UqField Uq WHERE S.ID = T.Schema_ID AND "
                                "C.Table_ID = T.ID AND Uq.Table_ID = T.ID AND Uq.UKey_Type = 0 AND Uq.UKey_Group = 0 "
                                "AND C.Seq = Uq.UColumn",
                            error)))
        return false;
    // Two kinds of row: one per table or view with TYPE 0 that carries the row count, and one per
    // column of each unique group with TYPE 2. Group 0 is named $0, and its first column,
    // USEQUENCE 0, gets ordinal 1. The count is capped at 2147483647 because CARDINALITY is an
    // INTEGER here but a BIGINT in OXA_BASE.
    if (present("OXA_SQLSTATISTICS3") &&
        !(exec(db, "DELETE FROM main.QVTS_OXA_SQLSTATISTICS3", error) &&
          exec(db,
               "INSERT INTO main.QVTS_OXA_SQLSTATISTICS3 "
               "SELECT T.ID, NULL, S.NAME, T.NAME, NULL, NULL, NULL, 0, NULL, NULL, NULL, "
               "MIN(BV.CARDINALITY, 2147483647), NULL, NULL FROM main.OXA_TABLE T, main.OXA_SCHEMA S, "
               "(SELECT TABLE_ID, CARDINALITY FROM main.OXA_BASE UNION SELECT TABLE_ID, CARDINALITY FROM "
               "main.OXA_VIEW) BV WHERE S.ID = T.SCHEMA_ID AND T.ID = BV.TABLE_ID "
               "UNION ALL SELECT T.ID, NULL, S.NAME, T.NAME, 0, NULL, '$' || F.UKEY_GROUP, 2, F.USEQUENCE + 1, C.NAME, "
               "'A', "
               "MIN(B.CARDINALITY, 2147483647), NULL, NULL FROM main.OXA_TABLE T, main.OXA_SCHEMA S, "
               "main.OXA_BASE B, main.OXA_UQFIELD F, main.OXA_COLUMN C WHERE S.ID = T.SCHEMA_ID AND "
               "F.TABLE_ID = T.ID AND C.TABLE_ID = T.ID AND B.TABLE_ID = T.ID AND F.UKEY_TYPE = 0 AND "
               "F.UCOLUMN = C.SEQ",
               error)))
        return false;
    return true;
}

// One row per type, as SQLGetTypeInfo answers for a language.
bool fill_type_info(sqlite3 *db, std::string *error)
{
    if (!exec(db, "DELETE FROM main.OXA_TYPEINFO3", error))
        return false;
    // name, data type, size, prefix, suffix, params, case sensitive, searchable, unsigned, fixed, min/max scale,
    // sql data type, datetime sub, radix, interval precision
    struct Row {
        const char *name;
        int type;
        int size;
        const char *prefix;
        const char *suffix;
        const char *params;
        int cs, search, uns, fixed, minsc, maxsc, sqltype, sub, radix, iprec;
    };
    // Stands for NULL in the integer fields that go through opt_int, so none of those can hold a
    // real -1. The type codes in the second field are bound directly.
    const int N = -1; // NULL
    const Row rows[] = {
        {"CHAR", 1, 32000, "'", "'", "length", 1, 3, N, 0, N, N, 1, N, N, N},
        {"NUMERIC", 2, 18, nullptr, nullptr, "precision,scale", 0, 2, 0, 0, 0, 18, 2, N, 10, N},
        {"DECIMAL", 3, 18, nullptr, nullptr, "precision,scale", 0, 2, 0, 0, 0, 18, 3, N, 10, N},
        {"INTEGER", 4, 10, nullptr, nullptr, nullptr, 0, 2, 0, 0, 0, 0, 4, N, 10, N},
        {"SMALLINT", 5, 5, nullptr, nullptr, nullptr, 0, 2, 0, 0, 0, 0, 5, N, 10, N},
        {"FLOAT", 6, 15, nullptr, nullptr, nullptr, 0, 2, 0, 0, N, N, 6, N, 10, N},
        {"REAL", 7, 7, nullptr, nullptr, nullptr, 0, 2, 0, 0, N, N, 7, N, 10, N},
        {"DOUBLE PRECISION", 8, 15, nullptr, nullptr, nullptr, 0, 2, 0, 0, N, N, 8, N, 10, N},
        {"VARCHAR", 12, 32000, "'", "'", "max length", 1, 3, N, 0, N, N, 12, N, N, N},
        {"DATE", 91, 10, "DATE'", "'", nullptr, 0, 2, N, 0, N, N, 9, 1, N, N},
        {"TIME", 92, 8, "TIME'", "'", nullptr, 0, 2, N, 0, 0, 6, 9, 2, N, N},
        {"TIMESTAMP", 93, 26, "TIMESTAMP'", "'", nullptr, 0, 2, N, 0, 0, 6, 9, 3, N, N},
        {"INTERVAL YEAR", 101, 9, "INTERVAL'", "' YEAR", "precision", 0, 2, N, 0, N, N, 10, 1, N, 9},
        {"INTERVAL MONTH", 102, 9, "INTERVAL'", "' MONTH", "precision", 0, 2, N, 0, N, N, 10, 2, N, 9},
        {"INTERVAL DAY", 103, 9, "INTERVAL'", "' DAY", "precision", 0, 2, N, 0, N, N, 10, 3, N, 9},
        {"INTERVAL HOUR", 104, 9, "INTERVAL'", "' HOUR", "precision", 0, 2, N, 0, N, N, 10, 4, N, 9},
        {"INTERVAL MINUTE", 105, 9, "INTERVAL'", "' MINUTE", "precision", 0, 2, N, 0, N, N, 10, 5, N, 9},
        {"INTERVAL SECOND", 106, 9, "INTERVAL'", "' SECOND", "precision,scale", 0, 2, N, 0, 0, 6, 10, 6, N, 9},
        {"INTERVAL YEAR TO MONTH", 107, 12, "INTERVAL'", "' YEAR TO MONTH", "precision", 0, 2, N, 0, N, N, 10, 7, N, 9},
        {"INTERVAL DAY TO HOUR", 108, 12, "INTERVAL'", "' DAY TO HOUR", "precision", 0, 2, N, 0, N, N, 10, 8, N, 9},
        {"INTERVAL DAY TO MINUTE", 109, 15, "INTERVAL'", "' DAY TO MINUTE", "precision", 0, 2, N, 0, N, N, 10, 9, N, 9},
        {"INTERVAL DAY TO SECOND", 110, 18, "INTERVAL'", "' DAY TO SECOND", "precision,scale", 0, 2, N, 0, 0, 6, 10, 10,
         N, 9},
        {"INTERVAL HOUR TO MINUTE", 111, 12, "INTERVAL'", "' HOUR TO MINUTE", "precision", 0, 2, N, 0, N, N, 10, 11, N,
         9},
        {"INTERVAL HOUR TO SECOND", 112, 15, "INTERVAL'", "' HOUR TO SECOND", "precision,scale", 0, 2, N, 0, 0, 6, 10,
         12, N, 9},
        {"INTERVAL MINUTE TO SECOND", 113, 12, "INTERVAL'", "' MINUTE TO SECOND", "precision,scale", 0, 2, N, 0, 0, 6,
         10, 13, N, 9},
        {"BIGINT", -5, 19, nullptr, nullptr, nullptr, 0, 2, 0, 0, 0, 0, -5, N, 10, N},
        {"TINYINT", -6, 3, nullptr, nullptr, nullptr, 0, 2, 0, 0, 0, 0, -6, N, 10, N},
        {"BINARY", -2, 32000, "X'", "'", "length", 0, 2, N, 0, N, N, -2, N, N, N},
        {"VARBINARY", -3, 32000, "X'", "'", "max length", 0, 2, N, 0, N, N, -3, N, N, N},
    };
    // Seventeen of the twenty columns are bound per row; NULLABLE, AUTO_UNIQUE_VALUE and LOCALE
    // are the constants 1, 0 and 4. The binds below follow the order of the question marks, not
    // the order of the fields in Row.
    Stmt ins(db, "INSERT INTO main.OXA_TYPEINFO3 VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, 4)");
    for (const Row &r : rows) {
        int i = 1;
        ins.bind(1, std::string(r.name)).bind(2, r.type).bind(3, r.size);
        i = 4;
        for (const char *s : {r.prefix, r.suffix, r.params}) {
            if (s)
                ins.bind(i, std::string(s));
            // Moves on even when nothing was bound, so that the values behind a null keep to their
            // own columns.
            ++i;
        }
        auto opt_int = [&](int v) {
            if (v != N)
                ins.bind(i, v);
            ++i;
        };
        opt_int(r.cs);
        opt_int(r.search);
        opt_int(r.uns);
        opt_int(r.fixed);
        ins.bind(i++, std::string(r.name)); // LOCAL_TYPE_NAME
        opt_int(r.minsc);
        opt_int(r.maxsc);
        opt_int(r.sqltype);
        opt_int(r.sub);
        opt_int(r.radix);
        opt_int(r.iprec);
        if (!ins.run()) {
            *error = sqlite3_errmsg(db);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- rebuilding

struct Object {
    int64_t id;
    std::string name; // SQLite's
    int64_t schema_id;
    std::string schema;
    int64_t owner;
    // S for a name listed in kTables, whether table or view; V for any other view; T for any other
    // table.
    char type; // T, V, S
    std::string sql;
    std::string lname; // within the schema
    std::string created;
    std::string src; // a view's text as received
    // Kept apart from type because a system object of type S may be a view, which has to be
    // counted alone and belongs in OXA_VIEW rather than OXA_BASE.
    bool sqlite_view = false;
};

// Values that statements and fixtures set (security classes, image state,
// statistics, an external or invalidated table's type) outlive a rebuild:
// they are set aside by key and put back on the rows that come again.
struct KeptColumns {
    const char *table;
    // Columns that together identify a row before and after a rebuild. Object ids outlive a
    // rebuild, so they serve as keys; for OXA_COLUMN the position is needed as well.
    std::vector<const char *> key;
    const char *columns;
    const char *where;
};
// OXA_TABLE keeps only types other than T, V and S. Those three are worked out afresh on each
// rebuild, so there is no need to put them back.
const KeptColumns kKept[] = {
    {"OXA_USER", {"ID"}, "SEC_CLASS, SCH_CLASS, STATUS, PTIME", "1"},
    {"OXA_SCHEMA", {"ID"}, "DEFAULT_CHARSET", "1"},
    {"OXA_TABLE", {"ID"}, "TYPE", "TYPE NOT IN ('T', 'V', 'S')"},
    {"OXA_BASE", {"TABLE_ID"}, "UNIQUE_COUNT, DISC_FRAG, DISTRIBUTION, HIST_SIZE", "1"},
    {"OXA_COLUMN", {"TABLE_ID", "SEQ"}, "SELECTIVITY, DEFCODE", "1"},
};

// Copies each listed table's chosen columns into a temporary table before clear_dictionary deletes
// the rows. For OXA_COLUMN that is QVTS_KEPT_OXA_COLUMN with TABLE_ID, SEQ, SELECTIVITY and
// DEFCODE, indexed on the first two.
bool keep_values(sqlite3 *db, const Options &opt, std::string *error)
{
    for (const KeptColumns &k : kKept) {
        if (is_hidden(opt, k.table))
            continue;
        std::string keys;
        for (const char *c : k.key)
            keys += std::string(keys.empty() ? "" : ", ") + c;
        // Keyed, so that putting the values back looks each row up rather
        // than scanning the kept rows once for every row (a table's columns
        // made that quadratic in the number of columns).
        if (!exec(db,
                  std::string("DROP TABLE IF EXISTS temp.QVTS_KEPT_") + k.table + "; CREATE TEMP TABLE QVTS_KEPT_" +
                      k.table + " AS SELECT " + keys + ", " + k.columns + " FROM main." + k.table + " WHERE " +
                      k.where + "; CREATE INDEX temp.QVTS_KEPT_" + k.table + "_KEY ON QVTS_KEPT_" + k.table + " (" +
                      keys + ")",
                  error))
            return false;
    }
    return true;
}

// Has to run after the new rows are in, as it updates and never inserts: values kept for an object
// that is gone vanish with the temporary table. The EXISTS test leaves new rows alone; without it
// the empty subquery would set their columns to NULL.
bool restore_values(sqlite3 *db, const Options &opt, std::string *error)
{
    for (const KeptColumns &k : kKept) {
        if (is_hidden(opt, k.table))
            continue;
        // For OXA_COLUMN this becomes "K.TABLE_ID = main.OXA_COLUMN.TABLE_ID AND K.SEQ =
        // main.OXA_COLUMN.SEQ", used once to find the values and once to test that there are any.
        std::string match;
        for (const char *c : k.key)
            match += std::string(match.empty() ? "" : " AND ") + "K." + c + " = main." + k.table + "." + c;
        std::string kept = std::string("temp.QVTS_KEPT_") + k.table;
        if (!exec(db,
                  std::string("UPDATE main.") + k.table + " SET (" + k.columns + ") = (SELECT " + k.columns + " FROM " +
                      kept + " K WHERE " + match + ") WHERE EXISTS (SELECT 1 FROM " + kept + " K WHERE " + match +
                      "); DROP TABLE " + kept,
                  error))
            return false;
    }
    return true;
}

void load_objects(sqlite3 *db);
void add_object(sqlite3 *db, int64_t id);

// Objects that went away take their grants along; new ones (made before
// the dictionary knew them) belong to SYS.
bool sync_objects(sqlite3 *db, std::string *error)
{
    // Brings QVTS_OBJECTS in line with the tables and views that SQLite really has. The deletion
    // of objects has to precede that of grants, which looks for ids no longer there. SQLite's
    // internal names and those beginning with QVTS_ are never listed, OXA_TYPEINFO3 goes to schema
    // 2 (ODBC) and other newcomers to schema 1. Insertion by rowid gives ids in a repeatable
    // order.
    return exec(
        db,
        "DELETE FROM main.QVTS_OBJECTS WHERE NAME NOT IN (SELECT name FROM main.sqlite_schema WHERE type IN "
        "('table', 'view'));"
        "DELETE FROM main.QVTS_GRANTS WHERE TABLE_ID NOT IN (SELECT ID FROM main.QVTS_OBJECTS);"
        "INSERT INTO main.QVTS_OBJECTS (NAME, SCHEMA_ID, OWNER, LNAME) SELECT name, CASE WHEN upper(name) = "
        "'OXA_TYPEINFO3' THEN 2 ELSE 1 END, 1, name FROM main.sqlite_schema WHERE type IN ('table', 'view') AND "
        "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND upper(substr(name, 1, 5)) <> 'QVTS_' AND name NOT IN "
        "(SELECT NAME FROM main.QVTS_OBJECTS) ORDER BY rowid;",
        error);
}

bool rebuild_now(sqlite3 *db, const Options &opt, std::string *error);

// While a fixture runs, rebuilds wait until a statement reads the
// dictionary: a file of many statements makes it once, not per statement.
bool g_defer = false;
// Set while a rebuild is owed: the OXA_ rows may then be older than the objects. Cleared by the
// next rebuild that really runs or by dictionary_settle.
bool g_dirty = false;

bool rebuild(sqlite3 *db, const Options &opt, std::string *error)
{
    if (g_defer) {
        g_dirty = true;
        // Even a deferred rebuild updates the object list and the name maps, because the fixture's
        // next statement may already name what this one made. Only the derived OXA_ rows wait.
        if (!sync_objects(db, error))
            return false;
        load_objects(db);
        return true;
    }
    g_dirty = false;
    return rebuild_now(db, opt, error);
}

// Everybody may read the system tables (from their making on: a REVOKE
// holds), so the ones that came since the last rebuild get that grant.
bool sync_and_grant_system_tables(sqlite3 *db, std::string *error)
{
    std::string dict_names;
    for (const TableSpec &t : kTables)
        dict_names += std::string(dict_names.empty() ? "" : ", ") + "'" + t.name + "'";
    // The highest id before the sync. Ids are handed out in rising order and not reused, so
    // whatever lies above it afterwards is new. Only those system tables get the grant of Select
    // (bit 1) to PUBLIC (user -1), and a grant revoked from an older one is not brought back.
    int64_t known_up_to = 0;
    {
        Stmt q(db, "SELECT COALESCE(MAX(ID), 0) FROM main.QVTS_OBJECTS");
        if (q.row())
            known_up_to = q.integer(0);
    }
    if (!sync_objects(db, error))
        return false;
    return exec(
        db,
        "INSERT OR IGNORE INTO main.QVTS_GRANTS SELECT ID, '', -1, 1, 0 FROM main.QVTS_OBJECTS WHERE upper(NAME) "
        "IN (" +
            dict_names + ") AND ID > " + std::to_string(known_up_to),
        error);
}

std::vector<Object> read_objects(sqlite3 *db)
{
    std::vector<Object> objects;
    // The join with sqlite_schema leaves out recorded objects that SQLite does not have, while the
    // outer join keeps one whose schema row is missing and shows it under SYS.
    Stmt q(db, "SELECT O.ID, O.NAME, O.SCHEMA_ID, COALESCE(S.NAME, 'SYS'), O.OWNER, M.type, COALESCE(M.sql, ''), "
               "COALESCE(O.LNAME, O.NAME), COALESCE(O.CREATED, datetime('now')), O.SRC FROM main.QVTS_OBJECTS O JOIN "
               "main.sqlite_schema M ON M.name = O.NAME LEFT JOIN main.QVTS_SCHEMAS S "
               "ON S.ID = O.SCHEMA_ID ORDER BY O.ID");
    while (q.row()) {
        Object o{q.integer(0), q.text(1), q.integer(2), q.text(3), q.integer(4),
                 'T',          q.text(6), q.text(7),    q.text(8), q.text(9)};
        o.sqlite_view = q.text(5) == "view";
        // Tested before the view case, so that the dictionary's own views are S and not V.
        if (spec_of(o.name))
            o.type = 'S';
        else if (q.text(5) == "view")
            o.type = 'V';
        objects.push_back(o);
    }
    return objects;
}

// The rows a rebuild makes again go; the values statements set on them are
// kept aside first.
bool clear_dictionary(sqlite3 *db, const Options &opt, std::string *error)
{
    // Has to come first, as the deletes below would lose the values. In the two privilege tables
    // the rows of other domains survive, except that those of domain 5 go once their OBJECT_ID
    // matches no user.
    if (!keep_values(db, opt, error))
        return false;
    for (const char *t : {"OXA_SCHEMA", "OXA_USER", "OXA_TABLE", "OXA_PRIV", "OXA_COLUMN", "OXA_BASE", "OXA_VIEW",
                          "OXA_UQFIELD", "OXA_REF", "OXA_FKFIELD"})
        if (!is_hidden(opt, t) && !exec(db, std::string("DELETE FROM main.") + t, error))
            return false;
    // Only table and column privileges follow from the grants; the other
    // domains are the fixture's and the administration statements'.
    for (const char *t : {"OXA_PRIVS", "OXA_CURRENTPRIVS"})
        if (!is_hidden(opt, t) && !exec(db,
                                        std::string("DELETE FROM main.") + t +
                                            " WHERE DOMAIN IN (3, 4) OR (DOMAIN = 5 AND OBJECT_ID "
                                            "NOT IN (SELECT ID FROM main.QVTS_USERS))",
                                        error))
            return false;
    return true;
}

// The statements a rebuild fills the dictionary with, and what the rows of
// one object tell those of the next.
struct DictBuild {
    // Must stay ahead of the statements: members are initialised in the order of declaration, and
    // each Stmt below is prepared from db. For a hidden table the statement has nothing to insert
    // into, so is_hidden is tested before each run.
    sqlite3 *db;
    const Options &opt;
    std::string *error;
    // The constant -1 fills SESSIONID for permanent objects; a session's temporary tables carry
    // the session number there instead.
    Stmt ins_table{db, "INSERT INTO main.OXA_TABLE VALUES (?, ?, ?, ?, ?, ?, -1)"};
    Stmt ins_col{db, "INSERT INTO main.OXA_COLUMN VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"};
    // Parameters are numbered because DISC_FRAG, the third column, is bound as 7. In binding order
    // they are the id, unique count, size, primary group, row count, text and image state;
    // DISTRIBUTION and HIST_SIZE start at 0.
    Stmt ins_base{db, "INSERT INTO main.OXA_BASE VALUES (?1, ?2, ?7, 0, ?3, 0, ?4, ?5, ?6)"};
    Stmt ins_view{db, "INSERT INTO main.OXA_VIEW VALUES (?, ?, ?)"};
    Stmt ins_uq{db, "INSERT INTO main.OXA_UQFIELD VALUES (?, 0, ?, ?, ?)"};
    // The subquery counts the references already stored for the same table and group, so the first
    // gets RSEQUENCE 0 and the next 1. The rows must therefore be inserted one at a time.
    Stmt ins_ref{db,
                 "INSERT INTO main.OXA_REF VALUES (?1, ?2, ?3, ?4, ?5, ?6, (SELECT COUNT(*) FROM main.OXA_REF WHERE "
                 "TABLE_ID = ?1 AND UNIQUE_GROUP = ?3))"};
    Stmt ins_fk{db, "INSERT INTO main.OXA_FKFIELD VALUES (?, ?, ?, ?)"};
    // By SQLite name in upper case, which is how a foreign key names its target. It is filled for
    // all objects before any key is looked up.
    std::map<std::string, int64_t> id_of{};
    // Unique groups per table (group 0 is the primary key when there is one),
    // as column-sequence lists, for the foreign keys that point at them.
    std::map<int64_t, std::vector<std::vector<int>>> groups_of{};
    // By object id and then column name in upper case; add_columns fills it, and the key steps
    // turn names into positions with it.
    std::map<int64_t, std::map<std::string, int>> seq_of{};
    std::map<int64_t, int64_t> cardinality_of{};
};

// The rows of every table in one statement; a view is counted alone, as
// one whose tables have gone cannot be read.
void count_rows(DictBuild &b, const std::vector<Object> &objects)
{
    // Builds "SELECT 5, COUNT(*) FROM main."SALES.T" UNION ALL SELECT 6, ...", each part carrying
    // its object's id so that the results can be told apart.
    std::string counts;
    for (const Object &o : objects)
        if (!o.sqlite_view)
            counts += std::string(counts.empty() ? "" : " UNION ALL ") + "SELECT " + std::to_string(o.id) +
                      ", COUNT(*) FROM main." + quote_ident(o.name);
    Stmt n(b.db, counts);
    // The text is empty when there are no tables; testing it first keeps the empty statement from
    // being stepped.
    while (!counts.empty() && n.row())
        b.cardinality_of[n.integer(0)] = n.integer(1);
    for (const Object &o : objects)
        if (o.sqlite_view) {
            Stmt v(b.db, "SELECT COUNT(*) FROM main." + quote_ident(o.name));
            // A view that cannot be read, for instance because a table under it was dropped,
            // counts as 0 rows and does not stop the rebuild.
            b.cardinality_of[o.id] = v.row() ? v.integer(0) : 0;
        }
}

// A view's column that shows a table's column is of that column's type,
// and so of its width (SQLite follows it through views): (table, column)
// per column, empty where the column shows none.
std::vector<std::pair<std::string, std::string>> view_column_origins(sqlite3 *db, const Object &o)
{
    std::vector<std::pair<std::string, std::string>> origins;
    if (!o.sqlite_view)
        return origins;
    // The query is only prepared and never stepped: SQLite knows a result column's database, table
    // and column from the preparation alone. A column computed by an expression has none, and its
    // entry stays empty. Entries stand in column order, so the caller can index them by position;
    // a view that cannot be prepared gives an empty list.
    sqlite3_stmt *probe = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT * FROM main." + quote_ident(o.name)).c_str(), -1, &probe, nullptr) ==
            SQLITE_OK &&
        probe)
        for (int i = 0; i < sqlite3_column_count(probe); ++i) {
            const char *in_db = sqlite3_column_database_name(probe, i);
            const char *table = sqlite3_column_table_name(probe, i);
            const char *origin = sqlite3_column_origin_name(probe, i);
            // Only origins in main count, because the types are looked up in main.QVTS_COLUMNS.
            bool shown = in_db && table && origin && std::string(in_db) == "main";
            origins.push_back({shown ? table : "", shown ? origin : ""});
        }
    sqlite3_finalize(probe);
    return origins;
}

// The object's columns into OXA_COLUMN; its primary key (position in key,
// name), its column definitions and its row's width are gathered on the way.
bool add_columns(DictBuild &b, const Object &o, Stmt &cols, Stmt &look, std::vector<std::pair<int, std::string>> &pk,
                 std::string &def, int64_t &row_size)
{
    std::vector<std::pair<std::string, std::string>> origins = view_column_origins(b.db, o);
    cols.reset().bind(1, o.name);
    while (cols.row()) {
        int seq = static_cast<int>(cols.integer(0));
        std::string name = cols.text(1);
        b.seq_of[o.id][up(name)] = seq;
        QvType qt;
        look.reset().bind(1, o.name).bind(2, name);
        // The type comes from the first source that knows it: the recorded type of this very
        // column, then that of the table column a view shows, then a guess from SQLite's
        // declaration.
        bool known = look.row() && qvtype_parse(look.text(0), &qt);
        look.reset(); // a statement left open would keep DROP TABLE from running later
        if (!known && static_cast<size_t>(seq) < origins.size() && !origins[seq].first.empty()) {
            look.bind(1, origins[seq].first).bind(2, origins[seq].second);
            known = look.row() && qvtype_parse(look.text(0), &qt);
            look.reset();
        }
        if (!known)
            qt = affinity_type(cols.text(2));
        // SQLite gives 0 for a column outside the primary key and otherwise its place in the key,
        // counting from 1.
        if (cols.integer(5) > 0)
            pk.push_back({static_cast<int>(cols.integer(5)), name});
        // A primary key column counts as NOT NULL even where SQLite's own flag is not set.
        bool not_null = cols.integer(3) != 0 || cols.integer(5) > 0;
        DictType d = dict_type(qt);
        Stmt &ins_col = b.ins_col;
        ins_col.bind(1, o.id).bind(2, name).bind(3, seq).bind(4, d.numtype).bind(5, d.length);
        ins_col.bind(6, d.precisn).bind(7, d.scale).bind(8, d.datatype).bind(9, not_null ? 0 : 1);
        // row_size is bound as DSTART before this column's width is added. INTEGER, CHAR(3) in a
        // one-octet set and DATE start at 0, 4 and 7 and leave 11, which add_table_rows rounds up.
        ins_col.bind(10, cols.is_null(4) ? 0 : 1).null(11).bind(12, row_size);
        ins_col.bind(13, cols.is_null(4) ? 0 : 1).bind(14, character_set(qt));
        row_size += slot_width(qt);
        // The statement is bound even when OXA_COLUMN is hidden and only the run is skipped,
        // because the key, the definition and the row size are needed by other tables.
        if (!is_hidden(b.opt, "OXA_COLUMN") && !ins_col.run()) {
            *b.error = sqlite3_errmsg(b.db);
            return false;
        }
        def += (def.empty() ? "" : ", ") + name + " " + qvtype_text(qt) + (not_null ? " NOT NULL" : "");
    }
    return true;
}

// The object's unique groups: the primary key first, then each unique index
// that is not the same columns again; def gains their constraints.
void add_unique_groups(DictBuild &b, const Object &o, Stmt &idx, Stmt &index_cols,
                       std::vector<std::pair<int, std::string>> &pk, std::string &def)
{
    // The pairs arrive in column order and are sorted by place in the key. For columns A and B
    // with PRIMARY KEY (B, A) they come as (2, A), (1, B) and give the group 1, 0.
    std::sort(pk.begin(), pk.end());
    std::vector<std::vector<int>> &groups = b.groups_of[o.id];
    if (!pk.empty()) {
        std::vector<int> g;
        std::string list;
        for (const auto &p : pk) {
            g.push_back(b.seq_of[o.id][up(p.second)]);
            list += (list.empty() ? "" : ",") + p.second;
        }
        // Pushed before any index, so a table's primary key is group 0; add_table_rows and the
        // special columns view rely on this.
        groups.push_back(g);
        def += ", PRIMARY KEY (" + list + ")";
    }
    if (o.type == 'V')
        return;
    idx.reset().bind(1, o.name);
    while (idx.row()) {
        index_cols.reset().bind(1, idx.text(0));
        std::vector<int> g;
        std::string list;
        while (index_cols.row()) {
            g.push_back(b.seq_of[o.id][up(index_cols.text(0))]);
            list += (list.empty() ? "" : ",") + index_cols.text(0);
        }
        // Two groups are the same only when they name the same columns in the same order, so an
        // index that merely repeats the primary key adds nothing while one with the order reversed
        // does.
        if (!g.empty() && std::find(groups.begin(), groups.end(), g) == groups.end()) {
            groups.push_back(g);
            def += ", UNIQUE (" + list + ")";
        }
    }
}

// The object's OXA_TABLE row, its OXA_VIEW or OXA_BASE row and its unique
// groups' fields.
bool add_table_rows(DictBuild &b, const Object &o, const std::string &def, int64_t row_size, bool has_key)
{
    // A view shows the statement as it was received, or SQLite's text when none was recorded; a
    // table's text is put together from the definitions gathered by the two steps before.
    const std::vector<std::vector<int>> &groups = b.groups_of[o.id];
    std::string text =
        o.type == 'V' ? (o.src.empty() ? o.sql : o.src) : "CREATE TABLE " + o.schema + "." + o.lname + " (" + def + ")";
    b.ins_table.bind(1, o.id).bind(2, o.lname).bind(3, o.schema_id).bind(4, o.owner).bind(5, std::string(1, o.type));
    b.ins_table.bind(6, o.created);
    if (!is_hidden(b.opt, "OXA_TABLE") && !b.ins_table.run()) {
        *b.error = sqlite3_errmsg(b.db);
        return false;
    }
    int64_t cardinality = b.cardinality_of[o.id];
    // Includes system objects that are SQLite views: they have no stored rows of their own, and so
    // no OXA_BASE row.
    if (o.type == 'V' || o.sqlite_view) {
        b.ins_view.bind(1, o.id).bind(2, cardinality).bind(3, text);
        if (!is_hidden(b.opt, "OXA_VIEW"))
            b.ins_view.run();
    } else {
        // Rows end on a multiple of 4 octets.
        row_size = (row_size + 3) / 4 * 4;
        Stmt &ins_base = b.ins_base;
        // CUR_SIZE is the row count times the rounded row: a row of 11 octets becomes (11 + 3) / 4
        // * 4 = 12, so 100 rows show as 1200.
        ins_base.bind(1, o.id).bind(2, static_cast<int64_t>(groups.size())).bind(3, cardinality * row_size);
        // PRIM_GROUP is NULL for a table without a primary key, even if it has unique indexes,
        // because its group 0 is then one of those.
        if (!has_key)
            ins_base.null(4);
        else
            ins_base.bind(4, 0);
        ins_base.bind(5, cardinality).bind(6, text);
        // --table-image: the table's image state until an image statement changes it.
        int64_t disc_frag = 1;
        // An entry may name the table alone or with its schema, in upper case; if several match,
        // the last one holds.
        for (const auto &[table, kind] : b.opt.table_images)
            if (table == up(o.lname) || table == up(o.schema + "." + o.lname))
                disc_frag = kind;
        // For a table that had a row before this rebuild, restore_values puts the earlier
        // DISC_FRAG back over this one.
        ins_base.bind(7, disc_frag);
        if (!is_hidden(b.opt, "OXA_BASE"))
            ins_base.run();
    }
    if (!is_hidden(b.opt, "OXA_UQFIELD"))
        for (size_t g = 0; g < groups.size(); ++g)
            for (size_t k = 0; k < groups[g].size(); ++k)
                b.ins_uq.bind(1, o.id)
                    .bind(2, static_cast<int64_t>(g))
                    .bind(3, groups[g][k])
                    .bind(4, static_cast<int64_t>(k))
                    .run();
    return true;
}

// Every object's columns, keys and table rows.
bool add_objects(DictBuild &b, const std::vector<Object> &objects)
{
    Stmt cols(b.db, "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?, 'main')");
    Stmt look(b.db, "SELECT QVTYPE FROM main.QVTS_COLUMNS WHERE TBL = ? AND COL = ?");
    // SQLite normally lists the newest index first, so descending order numbers the groups by
    // creation and a later index does not shift the earlier ones. The index behind a primary key
    // is left out, as that key is a group already.
    Stmt idx(b.db, "SELECT name FROM pragma_index_list(?, 'main') WHERE \"unique\" = 1 AND origin <> 'pk' "
                   "ORDER BY seq DESC");
    Stmt index_cols(b.db, "SELECT name FROM pragma_index_info(?) ORDER BY seqno");
    // The order of the three steps matters: add_columns gathers the key and the column positions,
    // add_unique_groups turns them into groups and completes the definition, and add_table_rows
    // stores both.
    for (const Object &o : objects) {
        std::vector<std::pair<int, std::string>> pk; // (position in key, name)
        std::string def;
        int64_t row_size = 0;
        if (!add_columns(b, o, cols, look, pk, def, row_size))
            return false;
        add_unique_groups(b, o, idx, index_cols, pk, def);
        if (!add_table_rows(b, o, def, row_size, !pk.empty()))
            return false;
    }
    return true;
}

// Foreign keys: the referenced (unique) side is the ref's table, the
// referencing side its foreign table.
void add_foreign_keys(DictBuild &b, const Object &o)
{
    // SQLite gives one row per column of each foreign key; rows with the same id form one key, and
    // ordering by seq keeps its column pairs in step.
    Stmt fk(b.db, "SELECT id, seq, \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?) "
                  "ORDER BY id, seq");
    fk.bind(1, o.name);
    struct Key {
        std::string table;
        std::vector<std::string> from, to;
        std::string upd, del;
    };
    std::map<int64_t, Key> keys;
    while (fk.row()) {
        Key &k = keys[fk.integer(0)];
        k.table = fk.text(2);
        k.from.push_back(fk.text(3));
        // NULL means that the constraint names only the table and so refers to its primary key;
        // the empty string marks this and becomes -1 below.
        k.to.push_back(fk.is_null(4) ? "" : fk.text(4));
        k.upd = fk.text(5);
        k.del = fk.text(6);
    }
    for (const auto &[kid, k] : keys) {
        // A foreign key may name a table that does not exist, as SQLite allows; it gets no rows
        // until the table is there and a rebuild runs.
        auto target = b.id_of.find(up(k.table));
        if (target == b.id_of.end())
            continue;
        int64_t pid = target->second;
        std::vector<int> to_seq;
        for (const std::string &c : k.to)
            to_seq.push_back(c.empty() ? -1 : b.seq_of[pid][up(c)]);
        // Stays 0, the primary key, when no columns were named or no group has exactly these
        // columns in this order.
        int64_t group = 0;
        const auto &groups = b.groups_of[pid];
        if (!to_seq.empty() && to_seq[0] >= 0) {
            for (size_t g = 0; g < groups.size(); ++g)
                if (groups[g] == to_seq)
                    group = static_cast<int64_t>(g);
        }
        if (!is_hidden(b.opt, "OXA_REF"))
            b.ins_ref.bind(1, pid)
                .bind(2, o.id)
                .bind(3, group)
                .bind(4, kid)
                .bind(5, action_mode(k.upd))
                .bind(6, action_mode(k.del))
                .run();
        if (!is_hidden(b.opt, "OXA_FKFIELD"))
            for (size_t i = 0; i < k.from.size(); ++i)
                b.ins_fk.bind(1, o.id)
                    .bind(2, kid)
                    .bind(3, b.seq_of[o.id][up(k.from[i])])
                    .bind(4, static_cast<int64_t>(i))
                    .run();
    }
}

// Privileges: the owner holds every privilege with the grant option;
// GRANT adds the rest. Domain 3 is a whole table, 4 one column.
bool add_privileges(sqlite3 *db, const Options &opt,
                    const std::function<bool(const char *table, const std::string &sql)> &run_if)
{
    // Joins the owners' full sets with the stored grants. A column's grant needs its position, so
    // OXA_COLUMN must be filled before this runs; a grant on a column that no longer exists is
    // left out by the WHERE clause.
    const std::string grants =
        "SELECT O.ID AS TID, '' AS COL, O.OWNER AS UID, " + std::to_string(kAllPrivs) + " AS PRIVS, " +
        std::to_string(kAllPrivs) +
        " AS GRANTS FROM main.QVTS_OBJECTS O UNION ALL SELECT TABLE_ID, COL, USER_ID, PRIVS, GRANTS FROM "
        "main.QVTS_GRANTS";
    for (const char *t : {"OXA_PRIVS", "OXA_CURRENTPRIVS"})
        if (!run_if(t, std::string("INSERT INTO main.") + t +
                           " SELECT G.TID, CASE G.COL WHEN '' THEN -1 ELSE C.SEQ END, G.UID, CASE G.COL WHEN '' "
                           "THEN 3 ELSE 4 END, G.PRIVS, G.GRANTS FROM (" +
                           grants +
                           ") G LEFT JOIN main.OXA_COLUMN C ON C.TABLE_ID = G.TID AND C.NAME = G.COL "
                           "WHERE G.COL = '' OR C.SEQ IS NOT NULL"))
            return false;
    if (!is_hidden(opt, "OXA_PRIV")) {
        // Takes the whole-table grants only: neither an owner's own rights nor a grant on a single
        // column appears in OXA_PRIV.
        Stmt q(db, "SELECT TABLE_ID, USER_ID, PRIVS FROM main.QVTS_GRANTS WHERE COL = ''");
        Stmt ins(db, "INSERT INTO main.OXA_PRIV VALUES (?, ?, ?)");
        while (q.row()) {
            int64_t privs = q.integer(2);
            for (const PrivName &p : kPrivs)
                if (privs & p.bit)
                    ins.bind(1, q.integer(0)).bind(2, q.integer(1)).bind(3, p.number).run();
            // PRIVS 31 thus gives six rows, the numbers 0 to 4 and 74.
            if ((privs & kAllPrivs) == kAllPrivs)
                ins.bind(1, q.integer(0)).bind(2, q.integer(1)).bind(3, kAllPrivNumber).run();
        }
    }
    return true;
}

// The tables a rebuild fills from elsewhere than the objects: the column
// types by object (so that a renamed table keeps them), the values kept
// aside, the console's catalogue, type information, the system's own
// tables and the catalogue views.
bool fill_other_tables(sqlite3 *db, const Options &opt,
                       const std::function<bool(const char *table, const std::string &sql)> &run_if, std::string *error)
{
    if (!exec(db,
              "DELETE FROM main.QVTS_TYPES; INSERT INTO main.QVTS_TYPES SELECT O.ID, C.COL, C.ORD, C.QVTYPE FROM "
              "main.QVTS_OBJECTS O JOIN main.QVTS_COLUMNS C ON C.TBL = O.NAME",
              error))
        return false;
    // Runs here because the rows to update now exist and the catalog views, filled last, have to
    // see the values put back, such as a table's special type.
    if (!restore_values(db, opt, error))
        return false;
    if (!console_catalog_rebuilt(
            db, [&](const char *t) { return is_hidden(opt, t); }, error))
        return false;
    if (!is_hidden(opt, "OXA_TYPEINFO3") && !fill_type_info(db, error))
        return false;
    if (!run_if("OXA_XOR_ELEMENT", "DELETE FROM main.OXA_XOR_ELEMENT; INSERT INTO main.OXA_XOR_ELEMENT VALUES "
                                   "(1, 1, 1, 10240, 20480, 1048576), (2, 1, 1, 10240, 20480, 1048576), "
                                   "(3, 2, 1, 10240, 20480, 1048576), (4, 2, 1, 10240, 20480, 1048576)") ||
        !run_if("OXA_PROCESS",
                "DELETE FROM main.OXA_PROCESS; INSERT INTO main.OXA_PROCESS VALUES "
                "(1, 'rs', 4294967296, 12884901888, 17179869184), (2, 'rs', 4294967296, 12884901888, 17179869184), "
                "(3, 'cm', 0, 0, 1073741824)"))
        return false;
    if (!system_tables_fill(run_if, [&](const char *t) { return is_hidden(opt, t); }))
        return false;
    if (!bulk_tables_fill(run_if, [&](const char *t) { return is_hidden(opt, t); }))
        return false;
    // Comes last, since it reads the finished OXA_ tables and not the objects themselves.
    return fill_catalog_views(db, opt, error);
}

// Derives the OXA_ rows afresh in a fixed order: sync the object list, read it, set values aside
// and clear, then fill schemas, users, objects, keys, privileges and the rest. It deletes before
// it inserts, so it has to run inside a savepoint that can undo a failure halfway.
bool rebuild_now(sqlite3 *db, const Options &opt, std::string *error)
{
    if (!sync_and_grant_system_tables(db, error))
        return false;
    std::vector<Object> objects = read_objects(db);
    if (!clear_dictionary(db, opt, error))
        return false;
    auto run_if = [&](const char *table, const std::string &sql) {
        // A hidden table counts as success, so callers can chain fills without testing each one.
        return is_hidden(opt, table) || exec(db, sql, error);
    };
    if (!run_if("OXA_SCHEMA", "INSERT INTO main.OXA_SCHEMA SELECT ID, NAME, OWNER, 1 FROM main.QVTS_SCHEMAS") ||
        !run_if("OXA_USER",
                "INSERT INTO main.OXA_USER SELECT ID, NAME, COALESCE(DEFAULT_SCHEMA, 1), 0, 0, 0, datetime('now') "
                "FROM main.QVTS_USERS UNION ALL SELECT -1, 'PUBLIC', 1, 0, 0, 8, NULL"))
        return false;
    {
        // The block ends the life of the prepared statements before restore_values drops its
        // temporary tables, which SQLite refuses while a read is still open.
        DictBuild b{db, opt, error};
        for (const Object &o : objects)
            b.id_of[up(o.name)] = o.id;
        count_rows(b, objects);
        // All objects are added before the first foreign key, because a key may point at an object
        // with a higher id whose groups and columns must be known by then.
        if (!add_objects(b, objects))
            return false;
        for (const Object &o : objects)
            if (o.type != 'V')
                add_foreign_keys(b, o);
    }
    if (!add_privileges(db, opt, run_if))
        return false;
    if (!fill_other_tables(db, opt, run_if, error))
        return false;
    // The maps change only once the fills have succeeded; after a failed full rebuild, name
    // resolution goes on with the previous objects.
    load_objects(db);
    return true;
}

// ---------------------------------------------------------------- look-ups

int64_t lookup_id(sqlite3 *db, const char *sql, const std::string &name)
{
    Stmt q(db, sql);
    q.bind(1, name);
    // INT64_MIN means not found. It cannot be confused with a real id, whereas -1 is in use for
    // PUBLIC.
    return q.row() ? q.integer(0) : INT64_MIN;
}

void load_objects(sqlite3 *db)
{
    // The new maps are built without the lock and swapped in at the end, so other sessions wait
    // only for the swap. The old contents are freed after the lock is released.
    std::map<std::pair<std::string, std::string>, std::string> objects;
    std::set<std::string> builtin;
    {
        Stmt q(db, "SELECT S.NAME, O.LNAME, O.NAME FROM main.QVTS_OBJECTS O JOIN main.QVTS_SCHEMAS S ON S.ID = "
                   "O.SCHEMA_ID WHERE O.LNAME IS NOT NULL");
        while (q.row())
            objects[{q.text(0), up(q.text(1))}] = q.text(2);
    }
    {
        Stmt q(db, "SELECT name FROM main.sqlite_schema WHERE type IN ('table', 'view')");
        while (q.row())
            builtin.insert(up(q.text(0)));
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_objects.swap(objects);
    g_builtin.swap(builtin);
}

// Adds a single object to the maps under the same keys as load_objects and does nothing when the
// id is unknown. It removes nothing, so it suits a new object but not a rename or a drop.
void add_object(sqlite3 *db, int64_t id)
{
    // As load_objects reads them: schema, logical name (when there is one)
    // and SQLite's name.
    Stmt q(db, "SELECT S.NAME, O.LNAME, O.NAME, O.LNAME IS NOT NULL FROM main.QVTS_OBJECTS O JOIN "
               "main.QVTS_SCHEMAS S ON S.ID = O.SCHEMA_ID WHERE O.ID = ?");
    q.bind(1, id);
    if (!q.row())
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (q.integer(3))
        g_objects[{q.text(0), up(q.text(1))}] = q.text(2);
    g_builtin.insert(up(q.text(2)));
}

void load_schemas(sqlite3 *db)
{
    std::vector<std::string> names;
    // By id, so SYS and ODBC, which hold ids 1 and 2, come first.
    Stmt q(db, "SELECT NAME FROM main.QVTS_SCHEMAS ORDER BY ID");
    while (q.row())
        names.push_back(q.text(0));
    std::lock_guard<std::mutex> lock(g_mutex);
    g_schemas = names;
}

// Works inside a transaction that is already open as well as outside one, where a plain BEGIN
// would fail in the first case. The body reports failure by returning false and sets the error
// text itself; the statements here pass none.
bool with_savepoint(sqlite3 *db, const std::function<bool()> &body)
{
    if (!exec(db, "SAVEPOINT QVTS_DICTIONARY", nullptr))
        return false;
    if (body())
        return exec(db, "RELEASE QVTS_DICTIONARY", nullptr);
    // Undoes the changes but leaves the savepoint open, so the RELEASE that follows is still
    // needed to end it.
    exec(db, "ROLLBACK TO QVTS_DICTIONARY", nullptr);
    exec(db, "RELEASE QVTS_DICTIONARY", nullptr);
    return false;
}

} // namespace

bool dictionary_refresh(sqlite3 *db, const Options &opt, std::string *error)
{
    return with_savepoint(db, [&] { return rebuild(db, opt, error); });
}

void dictionary_defer(bool on)
{
    // Switching this off does not catch up on anything; a rebuild that is owed waits for
    // dictionary_settle or for the next change.
    g_defer = on;
}

bool dictionary_settle(sqlite3 *db, const Options &opt, std::string *error)
{
    if (!g_dirty)
        return true;
    g_dirty = false;
    // Calls rebuild_now directly, as rebuild would only postpone the work again while g_defer is
    // on.
    return with_savepoint(db, [&] { return rebuild_now(db, opt, error); });
}

bool dictionary_is_system(const std::string &name)
{
    return spec_of(name) != nullptr;
}

bool dictionary_open(sqlite3 *db, const Options &opt, int session_id, TranslateContext *ctx, std::string *error)
{
    ctx->session_id = session_id;
    // User names are stored in upper case below, so the session's name has to match that to find
    // its default schema.
    ctx->user_name = up(ctx->user_name);
    dialect_register_functions(db);
    // The function keeps db and ctx as pointers and opt by reference, so all three must outlive
    // its use, and ctx must not be moved to another address.
    ctx->resolve = [db, &opt, ctx](const std::string &schema, const std::string &name, TableRef *out) {
        return dictionary_resolve(db, opt, *ctx, schema, name, out);
    };
    // Sessions open one at a time: the first builds the dictionary.
    static std::mutex open_mutex;
    // Held until the function returns. g_mutex is only taken inside it and for short stretches,
    // because rebuild takes g_mutex itself and would block for ever if it were held around the
    // build.
    std::lock_guard<std::mutex> once(open_mutex);
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        first = !g_built;
    }
    if (first) {
        // One savepoint covers the tables, the users and the first rebuild, so a failure leaves
        // the file as it was.
        bool ok = with_savepoint(db, [&] {
            if (!ensure_tables(db, opt, error))
                return false;
            // A user already in the file is left as it is. A default schema named in the options
            // is then set again on each start, while one without it keeps what is stored, 1 (SYS)
            // for a new user.
            Stmt ins(db, "INSERT OR IGNORE INTO main.QVTS_USERS (ID, NAME, DEFAULT_SCHEMA) VALUES (?, ?, 1)");
            Stmt schema(db, "INSERT OR IGNORE INTO main.QVTS_SCHEMAS (NAME, OWNER) VALUES (?, ?)");
            Stmt def(db,
                     "UPDATE main.QVTS_USERS SET DEFAULT_SCHEMA = (SELECT ID FROM main.QVTS_SCHEMAS WHERE NAME = ?) "
                     "WHERE ID = ?");
            for (const UserEntry &u : opt.users) {
                if (!ins.bind(1, u.id).bind(2, up(u.name)).run())
                    return false;
                if (!u.default_schema.empty() && !(schema.bind(1, u.default_schema).bind(2, u.id).run() &&
                                                   def.bind(1, u.default_schema).bind(2, u.id).run()))
                    return false;
            }
            return rebuild(db, opt, error);
        });
        if (!ok)
            return false;
        std::lock_guard<std::mutex> lock(g_mutex);
        g_built = true;
    }
    load_schemas(db);
    load_objects(db);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ctx->schemas = g_schemas;
    }
    {
        // The user's default schema, until the dialogue names another.
        Stmt q(db, "SELECT S.NAME FROM main.QVTS_USERS U JOIN main.QVTS_SCHEMAS S ON S.ID = U.DEFAULT_SCHEMA "
                   "WHERE U.NAME = ?");
        // A user without a row, or whose schema is gone, keeps the current_schema that ctx came
        // with.
        q.bind(1, ctx->user_name);
        if (q.row())
            ctx->current_schema = q.text(0);
    }
    // The catalog views show each user what the dictionary queries would.
    for (const TableSpec &t : kTables) {
        if (!t.per_user)
            continue;
        // The views belong to the temporary schema and so to this connection alone. SQLite looks
        // there first for an unqualified name, which is how each session gets its own filtered
        // version.
        if (!exec(db, std::string("DROP VIEW IF EXISTS temp.") + t.name, error))
            return false;
        if (is_hidden(opt, t.name))
            continue;
        std::string cols;
        for (const auto &c : spec_columns(t.columns))
            cols += (cols.empty() ? "" : ", ") + c.first;
        std::string uid = std::to_string(ctx->user_id);
        // User 1 sees every row. Others see an object they own, or one on which they or PUBLIC
        // (-1) hold Select for the whole table. A grant with PRIVS 6 (Insert and Update) does not
        // show it, as 6 & 1 is 0, and neither does a grant on a single column.
        std::string visible =
            ctx->user_id == kSysUser
                ? std::string("1")
                : "EXISTS (SELECT 1 FROM main.QVTS_OBJECTS O WHERE O.ID = V.TABLE_ID AND O.OWNER = " + uid +
                      ") OR EXISTS (SELECT 1 FROM main.QVTS_GRANTS G WHERE G.TABLE_ID = V.TABLE_ID AND G.COL = '' "
                      "AND G.USER_ID IN (" +
                      uid + ", -1) AND (G.PRIVS & 1) <> 0)";
        if (!exec(db,
                  std::string("CREATE TEMP VIEW ") + t.name + " AS SELECT " + cols + " FROM main." + physical(t) +
                      " V WHERE " + visible,
                  error))
            return false;
    }
    // The session's own facts beside the server's.
    if (!exec(db, "DROP TABLE IF EXISTS temp.OXA_SYSTEM", error))
        return false;
    // OXA_SYSTEM is a view that joins one row of the session's own facts with the one row all
    // sessions share, so a change to LOGIN_RESTRICT is seen by everyone while the session number
    // differs. A positive server_version in ctx goes before the version in the options.
    // temp.QVTS_COLUMNS has to exist by now.
    if (opt.system_table && !is_hidden(opt, "OXA_SYSTEM")) {
        if (!exec(db,
                  "CREATE TEMP TABLE QVTS_SESSION_SYSTEM (VERSION INTEGER, CURRENT_SESSION INTEGER, PATCH_LEVEL TEXT);"
                  "INSERT INTO temp.QVTS_SESSION_SYSTEM VALUES (" +
                      std::to_string(ctx->server_version > 0 ? ctx->server_version : opt.version) + ", " +
                      std::to_string(session_id) + ", " + quote_text(opt.patch_level) +
                      ");"
                      "INSERT OR REPLACE INTO temp.QVTS_COLUMNS VALUES ('QVTS_SESSION_SYSTEM', 'VERSION', 1, "
                      "'INTEGER'), ('QVTS_SESSION_SYSTEM', 'CURRENT_SESSION', 2, 'INTEGER'), ('QVTS_SESSION_SYSTEM', "
                      "'PATCH_LEVEL', 3, 'VARCHAR(32)');"
                      "CREATE TEMP VIEW OXA_SYSTEM AS SELECT S.VERSION, S.CURRENT_SESSION, S.PATCH_LEVEL, "
                      "M.LOGIN_RESTRICT FROM temp.QVTS_SESSION_SYSTEM S, main.QVTS_SYSTEM M",
                  error))
            return false;
    }
    return true;
}

// Prepares ctx for one statement before the names in it are resolved. It notes what
// dictionary_after_ddl needs later and can no longer tell from the translated text: the text as
// received and the schema a CREATE named.
std::string dictionary_text(const std::string &text, TranslateContext *ctx, std::vector<TableRef> *refs, SqlError *err)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ctx->schemas = g_schemas;
    }
    // Cleared for each statement, or a schema named by the previous CREATE would be applied to
    // this one.
    ctx->object_schema.clear();
    ctx->source = text;
    Words in(text);
    if (in.accept("CREATE")) {
        while (in.accept("GLOBAL") || in.accept("LOCAL") || in.accept("TEMP") || in.accept("TEMPORARY")) {}
        if (in.accept("TABLE") || in.accept("VIEW")) {
            if (in.accept("IF"))
                in.accept("NOT"), in.accept("EXISTS");
            std::string first, second;
            // CREATE TABLE SALES.T sets SALES. CREATE TABLE T leaves it empty, and the object then
            // goes to the current schema.
            if (in.name(&first) && in.accept(".") && in.name(&second))
                ctx->object_schema = first;
        }
    }
    return dialect_resolve(bulk_prepass(text), *ctx, refs, err);
}

// Lists the session's temporary tables with lasting ids and shows them in the session's own
// dictionary. An id is kept in temp.QVTS_TEMP_IDS, so a table has the same one on each call.
// Nothing is written to main, and other sessions do not see these rows.
bool dictionary_session_tables(sqlite3 *db, const Options &opt, const TranslateContext &ctx,
                               const std::function<int64_t()> &new_id, std::vector<TempTable> *tables,
                               std::string *error)
{
    tables->clear();
    if (!exec(db,
              "CREATE TABLE IF NOT EXISTS temp.QVTS_TEMP_IDS (NAME TEXT PRIMARY KEY COLLATE NOCASE, ID INTEGER, "
              "CREATED TEXT DEFAULT (datetime('now')))",
              error))
        return false;
    std::vector<std::string> names;
    {
        Stmt q(db, "SELECT name FROM temp.sqlite_schema WHERE type = 'table' ORDER BY rowid");
        while (q.row())
            if (up(q.text(0)).rfind("QVTS_", 0) != 0 && !spec_of(q.text(0)) && up(q.text(0)) != "OXA_SYSTEM")
                names.push_back(q.text(0));
    }
    {
        // A table made again is a new one: ids are never given twice.
        std::string keep;
        for (const std::string &n : names)
            keep += (keep.empty() ? "" : ", ") + quote_text(n);
        // With no temporary tables the list is empty; SQLite accepts NOT IN () and then deletes
        // every entry.
        if (!exec(db, "DELETE FROM temp.QVTS_TEMP_IDS WHERE NAME NOT IN (" + keep + ")", error))
            return false;
        Stmt known(db, "SELECT ID FROM temp.QVTS_TEMP_IDS WHERE NAME = ?");
        Stmt add(db, "INSERT INTO temp.QVTS_TEMP_IDS (NAME, ID) VALUES (?, ?)");
        for (const std::string &n : names) {
            known.reset().bind(1, n);
            // 0 stands for a table not seen before, so new_id must not hand out 0.
            int64_t id = known.row() ? known.integer(0) : 0;
            known.reset();
            if (!id)
                add.bind(1, n).bind(2, id = new_id()).run();
            tables->push_back({id, n});
        }
    }
    // Tells whether an earlier call has already made the shadow tables and views. They are made
    // with the first temporary table and then stay: once they exist, a call without any tables
    // still goes on, so that rows of dropped tables are cleared.
    bool overlay = false;
    {
        Stmt q(db, "SELECT 1 FROM temp.sqlite_schema WHERE name = 'QVTS_T_TABLE'");
        overlay = q.row();
    }
    if (tables->empty() && !overlay)
        return true;
    // The session sees its own temporary tables in the dictionary, beside
    // the permanent ones, with its session number.
    const char *const kShown[] = {"OXA_TABLE", "OXA_BASE", "OXA_COLUMN"};
    for (const char *t : kShown) {
        if (is_hidden(opt, t))
            continue;
        // Skipping four characters drops "OXA_", so OXA_BASE gets QVTS_T_BASE.
        std::string own = std::string("QVTS_T_") + (t + 4);
        // WHERE 0 copies the columns without rows. The temporary view takes the table's plain name
        // and so hides the one in main from unqualified queries; the view then adds main's rows to
        // the session's.
        if (!overlay &&
            !exec(db,
                  "CREATE TEMP TABLE " + own + " AS SELECT * FROM main." + t + " WHERE 0; CREATE TEMP VIEW " + t +
                      " AS SELECT * FROM temp." + own + " UNION ALL SELECT * FROM main." + t,
                  error))
            return false;
        if (!exec(db, "DELETE FROM temp." + own, error))
            return false;
    }
    int64_t schema_id = lookup_id(db, "SELECT ID FROM main.QVTS_SCHEMAS WHERE NAME = ?", ctx.current_schema);
    if (schema_id == INT64_MIN)
        schema_id = kSysSchema;
    // A plain question mark takes the number after the highest used so far, so the one behind ?1
    // is parameter 5, the session number.
    Stmt ins_table(db, "INSERT INTO temp.QVTS_T_TABLE VALUES (?, ?, ?, ?, 'T', (SELECT CREATED FROM "
                       "temp.QVTS_TEMP_IDS WHERE ID = ?1), ?)");
    // Temporary tables are shown without keys: the unique count is 0 and the primary group NULL,
    // whatever the table declares.
    Stmt ins_base(db, "INSERT INTO temp.QVTS_T_BASE VALUES (?, 0, 1, 0, ?, 0, NULL, ?, ?)");
    Stmt ins_col(db, "INSERT INTO temp.QVTS_T_COLUMN VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?)");
    Stmt cols(db, "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?, 'temp')");
    Stmt look(db, "SELECT QVTYPE FROM temp.QVTS_COLUMNS WHERE TBL = ? AND COL = ?");
    // Follows add_columns and add_table_rows in types, offsets and sizes, so a change to how those
    // compute a column has to be made here too.
    for (const TempTable &tt : *tables) {
        std::string def;
        int64_t row_size = 0;
        cols.reset().bind(1, tt.name);
        while (cols.row()) {
            QvType qt;
            look.reset().bind(1, tt.name).bind(2, cols.text(1));
            if (!(look.row() && qvtype_parse(look.text(0), &qt)))
                qt = affinity_type(cols.text(2));
            look.reset();
            bool not_null = cols.integer(3) != 0 || cols.integer(5) > 0;
            DictType d = dict_type(qt);
            ins_col.bind(1, tt.id).bind(2, cols.text(1)).bind(3, cols.integer(0)).bind(4, d.numtype).bind(5, d.length);
            ins_col.bind(6, d.precisn).bind(7, d.scale).bind(8, d.datatype).bind(9, not_null ? 0 : 1);
            ins_col.bind(10, cols.is_null(4) ? 0 : 1).bind(11, row_size).bind(12, cols.is_null(4) ? 0 : 1);
            ins_col.bind(13, character_set(qt));
            if (!is_hidden(opt, "OXA_COLUMN"))
                ins_col.run();
            row_size += slot_width(qt);
            def += (def.empty() ? "" : ", ") + cols.text(1) + " " + qvtype_text(qt) + (not_null ? " NOT NULL" : "");
        }
        int64_t rows = 0;
        {
            Stmt n(db, "SELECT COUNT(*) FROM temp." + quote_ident(tt.name));
            if (n.row())
                rows = n.integer(0);
        }
        ins_table.bind(1, tt.id).bind(2, tt.name).bind(3, schema_id).bind(4, ctx.user_id).bind(5, ctx.session_id);
        if (!is_hidden(opt, "OXA_TABLE"))
            ins_table.run();
        // The row is rounded up to a multiple of 4 octets as for permanent tables.
        ins_base.bind(1, tt.id).bind(2, rows * ((row_size + 3) / 4 * 4)).bind(3, rows);
        ins_base.bind(4, "CREATE TEMPORARY TABLE " + tt.name + " (" + def + ")");
        if (!is_hidden(opt, "OXA_BASE"))
            ins_base.run();
    }
    return true;
}

bool dictionary_resolve(sqlite3 *db, const Options &opt, const TranslateContext &ctx, const std::string &schema,
                        const std::string &name, TableRef *out)
{
    // out is filled in even when the name is not found, so the caller can use its schema and
    // physical name for an object about to be made.
    out->name = name;
    out->hidden = false;
    // Looks in one schema using the maps only, without reading the database. The lock ends with
    // each call, which lets the function be called several times in a row.
    auto in_schema = [&](const std::string &s) {
        out->schema = s;
        out->physical = physical_name(s, name);
        std::lock_guard<std::mutex> lock(g_mutex);
        if (builtin_schema(s)) {
            // The hidden mark is set apart from the result: a table kept for its alias is still
            // found, and the caller learns that it should not be shown.
            out->hidden = is_hidden(opt, up(name)) && spec_of(name);
            return g_builtin.count(up(name)) > 0;
        }
        auto it = g_objects.find({s, up(name)});
        if (it == g_objects.end())
            return false;
        // Takes the stored SQLite name in place of the one just composed, so that the spelling is
        // the one the object was made with.
        out->physical = it->second;
        return true;
    };
    // A schema that was written out is final: no search in the temporary tables or in SYS follows.
    if (!schema.empty())
        return in_schema(schema);
    // As SQLite resolves names: a session's own temporary table first (the
    // temporary schema is the connection's own; reading it locks nothing).
    {
        Stmt q(db, "SELECT 1 FROM temp.sqlite_schema WHERE name = ? COLLATE NOCASE AND type IN ('table', 'view')");
        q.bind(1, name);
        if (q.row()) {
            out->schema = ctx.current_schema;
            out->physical = name;
            out->hidden = is_hidden(opt, up(name)) && spec_of(name);
            return true;
        }
    }
    // SYS and ODBC share one set of names, so a current schema of either kind is left to the
    // look-up in SYS below. For any other schema its own table wins over a system table of the
    // same name.
    if (!builtin_schema(ctx.current_schema) && in_schema(ctx.current_schema))
        return true;
    bool found = in_schema("SYS");
    // A name found nowhere is reported under the current schema, where dictionary_after_ddl would
    // record a new object.
    if (!found)
        out->schema = ctx.current_schema;
    return found;
}

void dictionary_schemas_changed(sqlite3 *db, TranslateContext *ctx)
{
    load_schemas(db);
    std::lock_guard<std::mutex> lock(g_mutex);
    ctx->schemas = g_schemas;
}

bool dictionary_after_ddl(sqlite3 *db, const Options &opt, const Translated &t, const TranslateContext &ctx,
                          std::string *error)
{
    // Works on the translated text, in which objects carry their SQLite names. The record keeping
    // and the rebuild share one savepoint, so a failure undoes both.
    return with_savepoint(db, [&] {
        // A new table or view: its owner and schema.
        Words in(t.sql);
        std::string name;
        if (in.accept("ALTER") && in.accept("TABLE") && in.name(&name)) {
            if (in.accept("."))
                in.name(&name);
            std::string from, to;
            if (in.accept("RENAME")) {
                // The row is renamed before the rebuild; otherwise sync_objects would find the old
                // name gone, delete the object with its grants and list the new name as a fresh
                // one of SYS. LNAME is cut from behind the schema: for "SALES.U", length 5 + 2
                // starts at character 7 and gives U.
                if (in.accept("TO") && in.name(&to)) {
                    // The object keeps its id, owner, schema, grants and column types.
                    Stmt ren(db,
                             "UPDATE main.QVTS_OBJECTS SET NAME = ?1, LNAME = CASE WHEN SCHEMA_ID IN (1, 2) THEN ?1 "
                             "ELSE substr(?1, length((SELECT S.NAME FROM main.QVTS_SCHEMAS S WHERE S.ID = "
                             "SCHEMA_ID)) + 2) END WHERE NAME = ?2");
                    // Has to follow the rename, as it finds the object by its new name. QVTS_TYPES
                    // keeps the types by object id from the last full rebuild, so they can be
                    // entered again under the new name.
                    Stmt types(db, "INSERT OR REPLACE INTO main.QVTS_COLUMNS (TBL, COL, ORD, QVTYPE) SELECT ?, COL, "
                                   "ORD, QVTYPE FROM main.QVTS_TYPES WHERE OBJ = (SELECT ID FROM main.QVTS_OBJECTS "
                                   "WHERE NAME = ?)");
                    if (!ren.bind(1, to).bind(2, name).run() || !types.bind(1, to).bind(2, to).run()) {
                        *error = sqlite3_errmsg(db);
                        return false;
                    }
                } else {
                    // The word COLUMN is optional in a column rename. Recorded types and column
                    // grants are both kept by column name, so each has to follow or it would no
                    // longer match.
                    in.accept("COLUMN");
                    if (in.name(&from) && in.accept("TO") && in.name(&to)) {
                        Stmt ren(db, "UPDATE main.QVTS_COLUMNS SET COL = ? WHERE TBL = ? AND COL = ?");
                        Stmt grants(db, "UPDATE main.QVTS_GRANTS SET COL = ? WHERE COL = ? AND TABLE_ID = (SELECT ID "
                                        "FROM main.QVTS_OBJECTS WHERE NAME = ?)");
                        if (!ren.bind(1, to).bind(2, name).bind(3, from).run() ||
                            !grants.bind(1, to).bind(2, from).bind(3, name).run()) {
                            *error = sqlite3_errmsg(db);
                            return false;
                        }
                    }
                }
            }
            return rebuild(db, opt, error);
        }
        // Goes back to the first word, since the test for ALTER may have moved the reader on.
        in.i = 0;
        if (in.accept("CREATE")) {
            while (in.accept("GLOBAL") || in.accept("LOCAL") || in.accept("TEMP") || in.accept("TEMPORARY")) {}
            if (t.temporary)
                return true; // a session's own table stays out of the dictionary
            if ((in.accept("TABLE") || in.accept("VIEW")) &&
                (!in.accept("IF") || (in.accept("NOT") && in.accept("EXISTS"))) && in.name(&name)) {
                if (in.accept("."))
                    in.name(&name);
                std::string schema = ctx.object_schema.empty() ? ctx.current_schema : ctx.object_schema;
                int64_t sid = lookup_id(db, "SELECT ID FROM main.QVTS_SCHEMAS WHERE NAME = ?", schema);
                if (sid == INT64_MIN)
                    sid = kSysSchema;
                // Takes the name from sqlite_schema, which gives SQLite's spelling and no row when
                // nothing was made. An object already recorded is left alone, so CREATE ... IF NOT
                // EXISTS does not change its owner. This has to come before the rebuild, where
                // sync_objects would give an unrecorded object to SYS.
                Stmt s(db, "INSERT OR IGNORE INTO main.QVTS_OBJECTS (NAME, SCHEMA_ID, OWNER, LNAME, SRC) SELECT name, "
                           "?, ?, ?, ? FROM main.sqlite_schema WHERE name = ? COLLATE NOCASE");
                s.bind(1, sid).bind(2, ctx.user_id).bind(3, logical_name(name, schema)).bind(4, ctx.source);
                s.bind(5, name);
                if (!s.run()) {
                    *error = sqlite3_errmsg(db);
                    return false;
                }
                // While a fixture runs, the new object joins the look-ups by
                // itself: reloading every object after each CREATE made a
                // fixture of N tables cost N squared.
                if (g_defer) {
                    g_dirty = true;
                    // Zero changes mean that the object was known already; the last rowid would
                    // then belong to some earlier insert.
                    if (sqlite3_changes(db) > 0)
                        add_object(db, sqlite3_last_insert_rowid(db));
                    return true;
                }
            }
        }
        // Reached by a recorded CREATE when nothing is deferred and by statements that match
        // neither form, such as a DROP, whose effect sync_objects finds by comparing with
        // sqlite_schema.
        return rebuild(db, opt, error);
    });
}

} // namespace qvts
