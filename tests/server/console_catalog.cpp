/*
 * Fills the console's catalog tables in the SQLite main database and keeps them in step with the
 * objects that exist. console_catalog_seed writes the fixed rows, from the tables of texts below,
 * and the trigger that checks login restrictions. console_catalog_rebuilt removes rows whose owner
 * is gone, counts again, splits long texts into pieces and refills the column defaults. It relies
 * on QVTS_OBJECTS, QVTS_USERS and QVTS_SCHEMAS being up to date when it is called. Both functions
 * pass over tables that HiddenTest reports as hidden, and stop with false when a statement they
 * run fails.
 */
#include "server/console_catalog.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "server/alter.h"

namespace qvts {

namespace {

struct PrivText {
    // Counts from 1; the name of domain d is kDomains[d - 1].
    int domain;
    // Needs 64 bits, as the System Wide numbers go up to 2^35. An "ALL" row holds a sum: for
    // domain 5 it is 1 + 2 + 4 + 65536 + 131072 = 196615, so a new bit there means a new sum too.
    long long privno;
    const char *text;
};

// The privileges of each domain by bit. Table and column privileges keep
// the bits and texts that GRANT and the catalog functions use; "ALL" is
// their union of the five classic ones, and in the other domains that the
// all-privileges forms of GRANT name, the union of the domain's bits.
// "System Wide" numbers above 2^30 are privileges on every schema, the
// others on every table.
const PrivText kPrivTexts[] = {
    {1, 1, "Create Schema"},
    {1, 2, "Create User"},
    {1, 4, "Create Group"},
    {1, 8, "Create Queue"},
    {1, 16, "Create Plugin"},
    {1, 32, "Create Connector"},
    {1, 64, "Create Script Environment"},
    {1, 128, "Lock System"},
    {1, 256, "Abort Session"},
    {1, 512, "Shutdown"},
    {1, 1024, "Create Security Class"},
    {1, 2047, "ALL"},
    {2, 1, "Create Table"},
    {2, 2, "Create View"},
    {2, 4, "Create Script"},
    {2, 8, "Alter"},
    {2, 16, "Drop"},
    {2, 31, "ALL"},
    {3, 1, "Select"},
    {3, 2, "Insert"},
    {3, 4, "Update"},
    {3, 8, "Delete"},
    {3, 16, "References"},
    {3, 31, "ALL"},
    {3, 32, "Alter"},
    {3, 64, "Create Image"},
    {3, 128, "Drop Image"},
    {3, 256, "Update Statistics"},
    {3, 512, "Drop"},
    {4, 1, "Select"},
    {4, 2, "Insert"},
    {4, 4, "Update"},
    {4, 16, "References"},
    {4, 31, "ALL"},
    {5, 1, "Alter"},
    {5, 2, "Drop"},
    {5, 4, "Password"},
    {5, 65536, "Add Key"},
    {5, 131072, "Drop Key"},
    {5, 196615, "ALL"},
    {6, 1, "Alter"},
    {6, 2, "Drop"},
    {6, 4, "Add Member"},
    {6, 8, "Remove Member"},
    {6, 15, "ALL"},
    {7, 1, "Execute"},
    {7, 2, "Load"},
    {7, 4, "Unload"},
    {7, 7, "ALL"},
    {8, 1, "Use"},
    {8, 2, "Alter"},
    {8, 4, "Drop"},
    {9, 1, "Use"},
    {9, 2, "Alter"},
    {9, 4, "Drop"},
    {9, 7, "ALL"},
    {10, 1, "Use"},
    {10, 2, "Alter"},
    {10, 4, "Drop"},
    {10, 7, "ALL"},
    {11, 1, "Select Any Table"},
    {11, 2, "Insert Any Table"},
    {11, 4, "Update Any Table"},
    {11, 8, "Delete Any Table"},
    {11, 16, "Drop Any Table"},
    {11, 32, "Drop Table/View"},
    {11, 64, "View (table)"},
    {11, 1LL << 31, "Create Table"},
    {11, 1LL << 32, "Create View"},
    {11, 1LL << 33, "Drop Schema"},
    {11, 1LL << 34, "View (schema)"},
    {11, 1LL << 35, "Set Comment (schema)"},
    {12, 1, "Select"},
    {12, 2, "Insert"},
    {12, 4, "Update"},
    {12, 8, "Delete"},
    {12, 16, "Drop"},
    {12, 32, "Drop Table/View"},
    {13, 1, "Execute"},
    {13, 2, "Alter"},
    {13, 4, "Drop"},
    {13, 7, "ALL"},
};

// The position is the domain number less one, so the order must not change: domain 11 is entry 10,
// "System Wide". A new name goes at the end, together with the upper bound of the loop in
// console_catalog_seed.
const char *const kDomains[] = {"System",      "Schema",      "Table",          "Column",    "User",
                                "Group",       "Plugin",      "Queue",          "Connector", "Script Environment",
                                "System Wide", "Schema Wide", "External Script"};

struct NumType {
    int code;
    const char *text;
};
// The code identifies a row and the text need not be unique: 21 and 22 are both "Decimal".
const NumType kNumTypes[] = {
    {10, "Char"},
    {11, "Binary"},
    {21, "Decimal"},
    {22, "Decimal"},
    {27, "Double"},
    {33, "Float"},
    {46, "Integer"},
    {57, "Numeric"},
    {70, "Real"},
    {120, "Date"},
    {121, "Time"},
    {122, "Timestamp"},
    {127, "Time with timezone"},
    {128, "Timestamp with timezone"},
    {166, "Interval"},
    {304, "Varchar"},
    {305, "Varbinary"},
    {306, "NVarchar"},
};

// Makes an SQL string literal by doubling each apostrophe, so it's becomes 'it''s'. The argument
// must be a terminated string, not null.
std::string quoted(const char *s)
{
    std::string out = "'";
    for (const char *p = s; *p; ++p) {
        if (*p == '\'')
            out.push_back('\'');
        out.push_back(*p);
    }
    return out + "'";
}

// "INSERT INTO table SELECT ... WHERE NOT EXISTS (rows)" for a list of rows.
std::string seed(const char *table, const std::string &values)
{
    // The rows are wrapped in a SELECT because a bare VALUES list takes no WHERE. The test is for
    // any row at all, so a table that already has one is left as it is: a text added to the lists
    // above reaches empty tables only. The values must be at least one bracketed row with a value
    // for every column.
    return std::string("INSERT INTO main.") + table + " SELECT * FROM (VALUES " + values +
           ") WHERE NOT EXISTS (SELECT 1 FROM main." + table + ")";
}

} // namespace

// Can be run again on a seeded database: tables with rows are skipped and the trigger is replaced.
// When a statement fails it returns false at once and does not undo the earlier ones itself.
bool console_catalog_seed(const SqlRunner &run, const HiddenTest &hidden, const Options &opt)
{
    std::string privs, domains, numtypes;
    for (const PrivText &p : kPrivTexts)
        privs += (privs.empty() ? "(" : ", (") + std::to_string(p.domain) + ", " + std::to_string(p.privno) + ", " +
                 quoted(p.text) + ")";
    for (int d = 1; d <= 13; ++d)
        domains += (d == 1 ? "(" : ", (") + std::to_string(d) + ", " + quoted(kDomains[d - 1]) + ")";
    // The separator depends on whether the list is still empty, not on the position, so leaving
    // out code 305 when opt.no_numtype_305 is set never leaves a stray comma.
    for (const NumType &n : kNumTypes)
        if (!(n.code == 305 && opt.no_numtype_305))
            numtypes += (numtypes.empty() ? "(" : ", (") + std::to_string(n.code) + ", " + quoted(n.text) + ")";
    struct Seed {
        const char *table;
        std::string sql;
    } seeds[] = {
        {"OXA_ALLPRIVS_TEXT", seed("OXA_ALLPRIVS_TEXT", privs)},
        {"OXA_ALLPRIVS_DOMAINTEXT", seed("OXA_ALLPRIVS_DOMAINTEXT", domains)},
        {"OXA_NUMTYPE_TEXT", seed("OXA_NUMTYPE_TEXT", numtypes)},
        {"OXA_DATATYPE_TEXT", seed("OXA_DATATYPE_TEXT", "(209, 'Character'), (210, 'Numeric')")},
        {"OXA_QUEUES", "INSERT INTO main.OXA_QUEUES SELECT 1, 'default' WHERE NOT EXISTS (SELECT 1 FROM "
                       "main.OXA_QUEUES)"},
        // The class every user starts in; it always exists.
        {"OXA_SEC_CLASS", seed("OXA_SEC_CLASS", "(0, 'DEFAULT', 0, 0, 0, NULL, NULL, NULL, NULL)")},
    };
    // The hidden test comes first, so that no statement is run against a hidden table.
    for (const Seed &s : seeds)
        if (!hidden(s.table) && !run(s.sql.c_str()))
            return false;
    // Login restrictions name an existing user or security class, never both.
    if (!hidden("OXA_LOGIN_RESTRICT")) {
        // Comparing the two IS NULL results catches both wrong cases at once: both null gives 1 =
        // 1 and both set gives 0 = 0, while user 999 with no class gives 0 = 1 and goes on to the
        // next check. QVTS_FAIL is evaluated only when its WHERE holds. It is not built into
        // SQLite, so the connection that inserts must have it registered.
        std::string checks =
            "SELECT QVTS_FAIL('a login restriction names either a user or a security class') WHERE (NEW.USER_ID IS "
            "NULL) = (NEW.SEC_CLASS IS NULL); SELECT QVTS_FAIL('unknown user id ' || NEW.USER_ID) WHERE NEW.USER_ID "
            "IS NOT NULL AND NOT EXISTS (SELECT 1 FROM main.QVTS_USERS U WHERE U.ID = NEW.USER_ID);";
        // This check reads OXA_SEC_CLASS inside the trigger, so it is added only while that table
        // is shown.
        if (!hidden("OXA_SEC_CLASS"))
            checks += " SELECT QVTS_FAIL('unknown security class ' || NEW.SEC_CLASS) WHERE NEW.SEC_CLASS IS NOT NULL "
                      "AND NOT EXISTS (SELECT 1 FROM main.OXA_SEC_CLASS C WHERE C.SEC_CLASS = NEW.SEC_CLASS);";
        // Dropped first because CREATE TRIGGER fails on an existing name, and because the text
        // depends on which tables are hidden this time.
        std::string trigger = "DROP TRIGGER IF EXISTS main.QVTS_LOGIN_RESTRICT_CHECK; CREATE TRIGGER "
                              "main.QVTS_LOGIN_RESTRICT_CHECK BEFORE INSERT ON OXA_LOGIN_RESTRICT BEGIN " +
                              checks + " END";
        if (!run(trigger.c_str()))
            return false;
    }
    return true;
}

// Runs the clean-up steps in order and then rebuilds OXA_DEFCODE from the tables' declarations. On
// a failed step it returns false with the message in *error, and the steps already done are not
// undone here. error may be null.
bool console_catalog_rebuilt(sqlite3 *db, const HiddenTest &hidden, std::string *error)
{
    // sqlite3_exec runs every statement in a string, which the step for text pieces needs. SQLite
    // allocates the message, so it is copied first and then released with sqlite3_free, which
    // accepts null. The quoted SQL is cut to 200 characters.
    auto exec = [&](const std::string &sql) {
        char *msg = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK)
            return true;
        if (error)
            *error = (msg ? msg : "unknown error") + std::string(" in: ") + sql.substr(0, 200);
        sqlite3_free(msg);
        return false;
    };
    const std::string objects = "(SELECT ID FROM main.QVTS_OBJECTS)";
    // A null id is not caught by NOT IN as long as the list has rows, because the comparison gives
    // NULL. That keeps login restrictions on a security class, whose USER_ID is null.
    const std::string users = "(SELECT ID FROM main.QVTS_USERS)";
    // With a piece length of 10, a text of 25 characters keeps 1 to 10 in the main row, and
    // fragments 0 and 1 get 11 to 20 and 21 to 25. The fragments are written before the main text
    // is cut, or the rest would be lost. For the same reason each call needs whole texts in
    // OXA_BASE and OXA_VIEW: old fragments are deleted first and cannot be made again from a cut
    // text.
    const std::string n = std::to_string(kTextPiece);
    // The order matters: rows of dropped external tables go before the connectors' tables are
    // counted. That count is DISTINCT, so a table with several rows counts once. In OXA_SLABS the
    // tests for ids above 0 spare the system's -1, -1 rows, and SCHEMA_ID is looked up only where
    // TABLE_ID is -1, since on a table's rows it can hold a marker such as -10.
    struct Step {
        std::vector<const char *> tables; // all must be shown
        std::string sql;
    } steps[] = {
        // Rows of objects, users and schemas that are gone.
        {{"OXA_COL_IMG"}, "DELETE FROM main.OXA_COL_IMG WHERE TABLE_ID NOT IN " + objects},
        {{"OXA_FRAGMENTING_PREDS"}, "DELETE FROM main.OXA_FRAGMENTING_PREDS WHERE TABLE_ID NOT IN " + objects},
        {{"OXA_VIEW_IMG"}, "DELETE FROM main.OXA_VIEW_IMG WHERE TABLE_ID NOT IN " + objects},
        {{"OXA_EXTERNAL_TABLE"}, "DELETE FROM main.OXA_EXTERNAL_TABLE WHERE TABLE_ID NOT IN " + objects},
        {{"OXA_VIEW_DEPENDENCY"},
         "DELETE FROM main.OXA_VIEW_DEPENDENCY WHERE VIEW_ID NOT IN " + objects + " OR DEPENDENT_ID NOT IN " + objects},
        {{"OXA_COMMENT"}, "DELETE FROM main.OXA_COMMENT WHERE DOMAIN IN (3, 4) AND OBJECT_ID NOT IN " + objects},
        {{"OXA_COMP"}, "DELETE FROM main.OXA_COMP WHERE TABLE_ID NOT IN " + objects},
        {{"OXA_SLABS"},
         "DELETE FROM main.OXA_SLABS WHERE (TABLE_ID > 0 AND TABLE_ID NOT IN " + objects +
             ") OR (TABLE_ID = -1 AND SCHEMA_ID > 0 AND SCHEMA_ID NOT IN (SELECT ID FROM "
             "main.QVTS_SCHEMAS))"},
        {{"OXA_GROUP_MEMBERS"},
         "DELETE FROM main.OXA_GROUP_MEMBERS WHERE USER_ID NOT IN " + users + " OR GROUP_ID NOT IN " + users},
        {{"OXA_USER_PARAM"}, "DELETE FROM main.OXA_USER_PARAM WHERE USER_ID NOT IN " + users},
        {{"OXA_ALL_PARAM"}, "DELETE FROM main.OXA_ALL_PARAM WHERE USER_ID NOT IN " + users},
        {{"OXA_LOGIN_RESTRICT"}, "DELETE FROM main.OXA_LOGIN_RESTRICT WHERE USER_ID NOT IN " + users},
        // Counts the console shows beside connectors and script environments.
        {{"OXA_EXTERNAL_CONNECTOR", "OXA_EXTERNAL_TABLE"},
         "UPDATE main.OXA_EXTERNAL_CONNECTOR SET EXTERNAL_TABLES = (SELECT COUNT(DISTINCT X.TABLE_ID) FROM "
         "main.OXA_EXTERNAL_TABLE X WHERE X.CONNECTOR_ID = main.OXA_EXTERNAL_CONNECTOR.ID)"},
        {{"OXA_SCRIPT_ENVIRONMENT", "OXA_EXTERNAL_SCRIPT"},
         "UPDATE main.OXA_SCRIPT_ENVIRONMENT SET NUM_EXTERNAL_SCRIPTS = (SELECT COUNT(*) FROM main.OXA_EXTERNAL_SCRIPT "
         "X WHERE X.SCRIPT_ENVIRONMENT_ID = main.OXA_SCRIPT_ENVIRONMENT.ID)"},
        // Texts longer than one piece continue in the fragments table (type 3
        // tables, 4 views), numbered from 0 after the main text's -1.
        {{"OXA_SQL_FRAGMENTS", "OXA_BASE", "OXA_VIEW"},
         "DELETE FROM main.OXA_SQL_FRAGMENTS WHERE TYPE IN (3, 4); WITH RECURSIVE P(ID, TYPE, SEQ, REST) AS (SELECT "
         "TABLE_ID, 3, 0, substr(TEXT, " +
             n + " + 1) FROM main.OXA_BASE WHERE length(TEXT) > " + n +
             " UNION ALL SELECT TABLE_ID, 4, 0, substr(TEXT_SEQ, " + n +
             " + 1) FROM main.OXA_VIEW WHERE "
             "length(TEXT_SEQ) > " +
             n + " UNION ALL SELECT ID, TYPE, SEQ + 1, substr(REST, " + n + " + 1) FROM P WHERE length(REST) > " + n +
             ") INSERT INTO main.OXA_SQL_FRAGMENTS SELECT ID, TYPE, SEQ, substr(REST, 1, " + n +
             ") FROM P ORDER BY ID, SEQ; UPDATE main.OXA_BASE SET TEXT = substr(TEXT, 1, " + n +
             ") WHERE length(TEXT) > " + n + "; UPDATE main.OXA_VIEW SET TEXT_SEQ = substr(TEXT_SEQ, 1, " + n +
             ") WHERE length(TEXT_SEQ) > " + n},
    };
    for (const Step &s : steps) {
        bool shown = true;
        for (const char *t : s.tables)
            if (hidden(t))
                shown = false;
        // A step with one hidden table is skipped whole, and that is no failure.
        if (shown && !exec(s.sql))
            return false;
    }
    // Column defaults as the console decodes them, table by table (a view
    // whose tables have gone cannot be asked for its columns).
    if (hidden("OXA_DEFCODE"))
        return true;
    if (!exec("DELETE FROM main.OXA_DEFCODE"))
        return false;
    // Collected in full before the loop below, so no query on the object list is open while rows
    // are inserted. The join on type 'table' leaves the views out.
    std::vector<std::pair<int64_t, std::string>> tables;
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT O.ID, O.NAME FROM main.QVTS_OBJECTS O JOIN main.sqlite_schema M ON M.name = "
                           "O.NAME AND M.type = 'table' ORDER BY O.ID",
                           -1, &q, nullptr) == SQLITE_OK)
        while (sqlite3_step(q) == SQLITE_ROW)
            tables.push_back({sqlite3_column_int64(q, 0), reinterpret_cast<const char *>(sqlite3_column_text(q, 1))});
    sqlite3_finalize(q);
    // Set back to null because q is used for a second statement.
    q = nullptr;
    sqlite3_stmt *ins = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT cid, dflt_value FROM pragma_table_info(?, 'main') WHERE dflt_value IS NOT NULL",
                           -1, &q, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "INSERT INTO main.OXA_DEFCODE VALUES (?, ?, ?)", -1, &ins, nullptr) != SQLITE_OK) {
        // Only q can be open here: a failed prepare leaves its statement null, and finalizing null
        // does nothing.
        sqlite3_finalize(q);
        // This plain read decides the result: it fails and fills *error when OXA_DEFCODE itself
        // cannot be read.
        return exec("SELECT 1 FROM main.OXA_DEFCODE");
    }
    for (const auto &[id, name] : tables) {
        sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(q) == SQLITE_ROW) {
            // An empty code means that the column gets no row.
            std::string code = default_code(reinterpret_cast<const char *>(sqlite3_column_text(q, 1)));
            if (code.empty())
                continue;
            sqlite3_bind_int64(ins, 1, id);
            sqlite3_bind_int64(ins, 2, sqlite3_column_int64(q, 0));
            // SQLITE_TRANSIENT makes SQLite take its own copy, as code ends with this turn of the
            // loop while the binding stays.
            sqlite3_bind_text(ins, 3, code.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(ins);
            // A statement that has been stepped must be reset before it takes new values. The old
            // bindings remain, but all three are set again for each row.
            sqlite3_reset(ins);
        }
        // Ends the read of this table, so that the next name can be bound.
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    sqlite3_finalize(ins);
    return true;
}

} // namespace qvts
