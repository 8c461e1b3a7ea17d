// The dictionary: the SYS.OXA_* tables, the ODBC catalog views and
// ODBC.OXA_TypeInfo3, rebuilt from SQLite's own schema after every DDL.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "server/live_state.h"
#include "server/options.h"
#include "server/sql.h"

struct sqlite3;

namespace qvts {

// Once per session, after sql_prepare_connection: the dictionary's own
// tables, the users of the options, the session's SYS.OXA_System row, and
// the first build of the dictionary in this process.
bool dictionary_open(sqlite3 *db, const Options &opt, int session_id, TranslateContext *ctx, std::string *error);

// A statement text as the translator should see it: niladic functions and
// table references resolved against the dictionary's schemas and objects
// (also notes the schema a CREATE names in ctx->object_schema). The
// references go to *refs; a hidden system table sets *err.
std::string dictionary_text(const std::string &text, TranslateContext *ctx, std::vector<TableRef> *refs = nullptr,
                            SqlError *err = nullptr);

// The session's own temporary tables: an id for each (new_id gives one to
// a new table), and the rows that show them, with the session's number, in
// its view of OXA_TABLE, OXA_BASE and OXA_COLUMN. Run after every DDL.
bool dictionary_session_tables(sqlite3 *db, const Options &opt, const TranslateContext &ctx,
                               const std::function<int64_t()> &new_id, std::vector<TempTable> *tables,
                               std::string *error);

// The object that schema.name (schema empty: unqualified, the user's default
// schema, then SYS) names; false when there is none (out->physical then
// holds the name SQLite would be asked for).
bool dictionary_resolve(sqlite3 *db, const Options &opt, const TranslateContext &ctx, const std::string &schema,
                        const std::string &name, TableRef *out);

// After CREATE or DROP SCHEMA: every session's qualifiers know the schemas.
void dictionary_schemas_changed(sqlite3 *db, TranslateContext *ctx);

// After a CREATE, ALTER or DROP that SQLite ran: records the owner and schema
// of a new table or view and rebuilds the dictionary.
bool dictionary_after_ddl(sqlite3 *db, const Options &opt, const Translated &t, const TranslateContext &ctx,
                          std::string *error);

// Rebuilds every dictionary table and catalog view (cardinalities included).
bool dictionary_refresh(sqlite3 *db, const Options &opt, std::string *error);

// While on (a fixture at start-up, before any client), changes of objects
// only note that the dictionary is due; dictionary_settle rebuilds it then.
void dictionary_defer(bool on);
bool dictionary_settle(sqlite3 *db, const Options &opt, std::string *error);

// How OXA_COLUMN describes a column of a type (NUMTYPE, LENGTH, PRECISN,
// SCALE, DATATYPE).
struct ColumnCodes {
    int numtype = 304, length = 0, precisn = 0, scale = 0, datatype = 209;
};
ColumnCodes dictionary_column_codes(const QvType &t);

// One of the system tables and views of the dictionary.
bool dictionary_is_system(const std::string &name);

} // namespace qvts
