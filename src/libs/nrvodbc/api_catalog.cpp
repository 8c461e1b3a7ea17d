// The catalog exports: SQLTables, SQLColumns, SQLSpecialColumns,
// SQLStatistics, SQLPrimaryKeys, SQLForeignKeys, SQLTablePrivileges,
// SQLColumnPrivileges (each with its W form) and SQLGetTypeInfo(W).
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "libs/nrvodbc/catalog.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/trace.h"

namespace {

// Terminator of the trace_call lists in the catalog traces. It is typed as a name pointer because
// it stands where the next parameter name would be read.
const char *const kEnd = nullptr;

// Checks the handle for the catalog workers and logs a refused one under the given function name.
// A null result means the caller must return SQL_INVALID_HANDLE without touching the statement.
// The name passed here has no A or W suffix, so the debug log does not tell the two forms apart,
// while the trace does.
StmtRecord *valid_stmt(SQLHSTMT h, const char *function)
{
    StmtRecord *stmt = check_stmt_handle(h, 1);
    if (!stmt)
        debug_log("%s called with invalid stmt handle %p\n", function, h);
    return stmt;
}

// Picks the trace type for name arguments. The workers hold texts as const void pointers, so this
// type is what tells the tracer whether to read 8-bit or SQLWCHAR units.
int text_type(int wide) { return wide ? TR_WCHAR_PTR : TR_CHAR_PTR; }

// The traces of the common argument shapes: three names, or three names
// and a fourth text.
void trace3(const char *fn, int entry, SQLRETURN rc, int wide, SQLHSTMT h, const void *c, SQLSMALLINT lc,
            const void *s, SQLSMALLINT ls, const void *t, SQLSMALLINT lt)
{
    const int ty = text_type(wide);
    // A text takes five items: name, type, the flag 1, its length as long long and the pointer.
    // The length then follows again as a parameter of its own, cast to int. The casts matter
    // because variable arguments are not converted to what the reader expects. With NameLength1
    // equal to SQL_NTS (-3), the text gets the long long -3 and NameLength1 the int -3.
    trace_call(fn, entry, rc, "StatementHandle", TR_HSTMT, 0, h, "CatalogName", ty, 1, (long long)lc, c,
               "NameLength1", TR_SMALLINT, (int)lc, "SchemaName", ty, 1, (long long)ls, s, "NameLength2",
               TR_SMALLINT, (int)ls, "TableName", ty, 1, (long long)lt, t, "NameLength3", TR_SMALLINT, (int)lt,
               kEnd);
}

// Extends the three name shape by one text whose label the caller supplies: "TableType" for
// SQLTables, "ColumnName" for SQLColumns and SQLColumnPrivileges. Its length is labelled
// NameLength4 in these three uses.
void trace4(const char *fn, int entry, SQLRETURN rc, int wide, SQLHSTMT h, const void *c, SQLSMALLINT lc,
            const void *s, SQLSMALLINT ls, const void *t, SQLSMALLINT lt, const char *fourth, const void *x,
            SQLSMALLINT lx)
{
    const int ty = text_type(wide);
    // The order of the groups follows the ODBC parameter order, and a group must stay complete:
    // dropping one item would make the items after it be read with the wrong types.
    trace_call(fn, entry, rc, "StatementHandle", TR_HSTMT, 0, h, "CatalogName", ty, 1, (long long)lc, c,
               "NameLength1", TR_SMALLINT, (int)lc, "SchemaName", ty, 1, (long long)ls, s, "NameLength2",
               TR_SMALLINT, (int)ls, "TableName", ty, 1, (long long)lt, t, "NameLength3", TR_SMALLINT, (int)lt,
               fourth, ty, 1, (long long)lx, x, "NameLength4", TR_SMALLINT, (int)lx, kEnd);
}

// Pattern for the workers below: trace the entry, validate the handle, call the lcl function,
// trace the exit. The pointers are untyped so that one body serves both forms; wide alone says how
// the texts are encoded, and a wrong flag would still compile. No lock is taken in these workers,
// in contrast to the attribute functions.
SQLRETURN tables(const char *fn, SQLHSTMT h, const void *c, SQLSMALLINT lc, const void *s, SQLSMALLINT ls,
                 const void *t, SQLSMALLINT lt, const void *x, SQLSMALLINT lx, int wide)
{
    // Traced before the handle is checked, so a call with a bad handle also leaves its arguments
    // in the trace. The 0 for rc is a placeholder, as there is no result yet.
    trace4(fn, 1, 0, wide, h, c, lc, s, ls, t, lt, "TableType", x, lx);
    StmtRecord *stmt = valid_stmt(h, "SQLTables");
    // An invalid handle ends up in the same rc as a real result, which lets the exit trace below
    // cover both cases without an early return.
    SQLRETURN rc = stmt ? lclTables(stmt, c, lc, s, ls, t, lt, x, lx, wide) : SQL_INVALID_HANDLE;
    trace4(fn, 0, rc, wide, h, c, lc, s, ls, t, lt, "TableType", x, lx);
    return rc;
}

// Follows tables step by step. The fourth text is a column name here, and that label has to be the
// same in the entry and exit traces for the records to match up.
SQLRETURN columns(const char *fn, SQLHSTMT h, const void *c, SQLSMALLINT lc, const void *s, SQLSMALLINT ls,
                  const void *t, SQLSMALLINT lt, const void *x, SQLSMALLINT lx, int wide)
{
    trace4(fn, 1, 0, wide, h, c, lc, s, ls, t, lt, "ColumnName", x, lx);
    StmtRecord *stmt = valid_stmt(h, "SQLColumns");
    SQLRETURN rc = stmt ? lclColumns(stmt, c, lc, s, ls, t, lt, x, lx, wide) : SQL_INVALID_HANDLE;
    trace4(fn, 0, rc, wide, h, c, lc, s, ls, t, lt, "ColumnName", x, lx);
    return rc;
}

// Takes the same four texts as columns and differs in the function it hands them to,
// lclColumnPrivileges, and in the name used for logging.
SQLRETURN column_privileges(const char *fn, SQLHSTMT h, const void *c, SQLSMALLINT lc, const void *s,
                            SQLSMALLINT ls, const void *t, SQLSMALLINT lt, const void *x, SQLSMALLINT lx, int wide)
{
    trace4(fn, 1, 0, wide, h, c, lc, s, ls, t, lt, "ColumnName", x, lx);
    StmtRecord *stmt = valid_stmt(h, "SQLColumnPrivileges");
    SQLRETURN rc = stmt ? lclColumnPrivileges(stmt, c, lc, s, ls, t, lt, x, lx, wide) : SQL_INVALID_HANDLE;
    trace4(fn, 0, rc, wide, h, c, lc, s, ls, t, lt, "ColumnName", x, lx);
    return rc;
}

// Three name variant of the pattern: no fourth text exists, so trace3 is used and lclPrimaryKeys
// gets wide straight after the table name length.
SQLRETURN primary_keys(const char *fn, SQLHSTMT h, const void *c, SQLSMALLINT lc, const void *s, SQLSMALLINT ls,
                       const void *t, SQLSMALLINT lt, int wide)
{
    trace3(fn, 1, 0, wide, h, c, lc, s, ls, t, lt);
    StmtRecord *stmt = valid_stmt(h, "SQLPrimaryKeys");
    // stmt is tested before the call, so lclPrimaryKeys is not entered with a null statement.
    SQLRETURN rc = stmt ? lclPrimaryKeys(stmt, c, lc, s, ls, t, lt, wide) : SQL_INVALID_HANDLE;
    trace3(fn, 0, rc, wide, h, c, lc, s, ls, t, lt);
    return rc;
}

// Same shape as primary_keys. The two signatures are identical, so calling the wrong one from an
// export would compile without a warning.
SQLRETURN table_privileges(const char *fn, SQLHSTMT h, const void *c, SQLSMALLINT lc, const void *s,
                           SQLSMALLINT ls, const void *t, SQLSMALLINT lt, int wide)
{
    trace3(fn, 1, 0, wide, h, c, lc, s, ls, t, lt);
    StmtRecord *stmt = valid_stmt(h, "SQLTablePrivileges");
    SQLRETURN rc = stmt ? lclTablePrivileges(stmt, c, lc, s, ls, t, lt, wide) : SQL_INVALID_HANDLE;
    trace3(fn, 0, rc, wide, h, c, lc, s, ls, t, lt);
    return rc;
}

// SQLSpecialColumns has integers before and after its three names, which neither trace3 nor trace4
// can express, hence a trace function of its own.
void trace_special(const char *fn, int entry, SQLRETURN rc, int wide, SQLHSTMT h, SQLUSMALLINT id, const void *c,
                   SQLSMALLINT lc, const void *s, SQLSMALLINT ls, const void *t, SQLSMALLINT lt, SQLUSMALLINT scope,
                   SQLUSMALLINT nullable)
{
    const int ty = text_type(wide);
    // IdentifierType and Scope are tagged through TRT with a TRN_ code, which ties them to their
    // own sets of constants; Nullable goes out as a plain small integer. The unsigned 16-bit
    // values are widened to int, so 65535 stays 65535 and does not become -1.
    trace_call(fn, entry, rc, "StatementHandle", TR_HSTMT, 0, h, "IdentifierType",
               TRT(TR_SMALLINT, TRN_IDENTIFIER_TYPE), (int)id, "CatalogName", ty, 1, (long long)lc, c,
               "NameLength1", TR_SMALLINT, (int)lc, "SchemaName", ty, 1, (long long)ls, s, "NameLength2",
               TR_SMALLINT, (int)ls, "TableName", ty, 1, (long long)lt, t, "NameLength3", TR_SMALLINT, (int)lt,
               "Scope", TRT(TR_SMALLINT, TRN_SCOPE), (int)scope, "Nullable", TR_SMALLINT, (int)nullable, kEnd);
}

// id comes ahead of the names while scope and nullable follow them. The three are the same integer
// type, so a swap among them would not be caught by the compiler.
SQLRETURN special_columns(const char *fn, SQLHSTMT h, SQLUSMALLINT id, const void *c, SQLSMALLINT lc,
                          const void *s, SQLSMALLINT ls, const void *t, SQLSMALLINT lt, SQLUSMALLINT scope,
                          SQLUSMALLINT nullable, int wide)
{
    trace_special(fn, 1, 0, wide, h, id, c, lc, s, ls, t, lt, scope, nullable);
    StmtRecord *stmt = valid_stmt(h, "SQLSpecialColumns");
    // id, scope and nullable are passed on without a range check here.
    SQLRETURN rc =
        stmt ? lclSpecialColumns(stmt, id, c, lc, s, ls, t, lt, scope, nullable, wide) : SQL_INVALID_HANDLE;
    trace_special(fn, 0, rc, wide, h, id, c, lc, s, ls, t, lt, scope, nullable);
    return rc;
}

// Separate from trace3 because two option values follow the three names.
void trace_statistics(const char *fn, int entry, SQLRETURN rc, int wide, SQLHSTMT h, const void *c, SQLSMALLINT lc,
                      const void *s, SQLSMALLINT ls, const void *t, SQLSMALLINT lt, SQLUSMALLINT unique,
                      SQLUSMALLINT reserved)
{
    const int ty = text_type(wide);
    // Reserved is tagged TRN_ACCURACY: in ODBC this parameter, in spite of its name, selects
    // between SQL_QUICK and SQL_ENSURE. Unique has its own tag, TRN_UNIQUE, so that equal numbers
    // in the two positions are not read as the same constant.
    trace_call(fn, entry, rc, "StatementHandle", TR_HSTMT, 0, h, "CatalogName", ty, 1, (long long)lc, c,
               "NameLength1", TR_SMALLINT, (int)lc, "SchemaName", ty, 1, (long long)ls, s, "NameLength2",
               TR_SMALLINT, (int)ls, "TableName", ty, 1, (long long)lt, t, "NameLength3", TR_SMALLINT, (int)lt,
               "Unique", TRT(TR_SMALLINT, TRN_UNIQUE), (int)unique, "Reserved", TRT(TR_SMALLINT, TRN_ACCURACY),
               (int)reserved, kEnd);
}

// Follows the common pattern with unique and reserved carried unchanged to lclStatistics. They are
// adjacent and of one type, so their order has to be kept by hand through the export, this worker
// and both traces.
SQLRETURN statistics(const char *fn, SQLHSTMT h, const void *c, SQLSMALLINT lc, const void *s, SQLSMALLINT ls,
                     const void *t, SQLSMALLINT lt, SQLUSMALLINT unique, SQLUSMALLINT reserved, int wide)
{
    trace_statistics(fn, 1, 0, wide, h, c, lc, s, ls, t, lt, unique, reserved);
    StmtRecord *stmt = valid_stmt(h, "SQLStatistics");
    SQLRETURN rc = stmt ? lclStatistics(stmt, c, lc, s, ls, t, lt, unique, reserved, wide) : SQL_INVALID_HANDLE;
    trace_statistics(fn, 0, rc, wide, h, c, lc, s, ls, t, lt, unique, reserved);
    return rc;
}

// Traces the six names of SQLForeignKeys: the primary key table's catalog, schema and table with
// l1 to l3, then the foreign key table's with l4 to l6.
void trace_foreign(const char *fn, int entry, SQLRETURN rc, int wide, SQLHSTMT h, const void *pc, SQLSMALLINT l1,
                   const void *ps, SQLSMALLINT l2, const void *pt, SQLSMALLINT l3, const void *fc, SQLSMALLINT l4,
                   const void *fs, SQLSMALLINT l5, const void *ft, SQLSMALLINT l6)
{
    const int ty = text_type(wide);
    // The labels carry PK and FK prefixes, while the lengths are numbered straight through from
    // NameLength1 to NameLength6. l4, for instance, appears both as the length of FKCatalogName
    // and as the value of NameLength4.
    trace_call(fn, entry, rc, "StatementHandle", TR_HSTMT, 0, h, "PKCatalogName", ty, 1, (long long)l1, pc,
               "NameLength1", TR_SMALLINT, (int)l1, "PKSchemaName", ty, 1, (long long)l2, ps, "NameLength2",
               TR_SMALLINT, (int)l2, "PKTableName", ty, 1, (long long)l3, pt, "NameLength3", TR_SMALLINT, (int)l3,
               "FKCatalogName", ty, 1, (long long)l4, fc, "NameLength4", TR_SMALLINT, (int)l4, "FKSchemaName", ty, 1,
               (long long)l5, fs, "NameLength5", TR_SMALLINT, (int)l5, "FKTableName", ty, 1, (long long)l6, ft,
               "NameLength6", TR_SMALLINT, (int)l6, kEnd);
}

// Worker for the two table references. The twelve text arguments are pointer and length pairs of
// identical types, so exchanging the PK and FK halves would compile and silently ask the opposite
// question; keep the PK half first in each call.
SQLRETURN foreign_keys(const char *fn, SQLHSTMT h, const void *pc, SQLSMALLINT l1, const void *ps, SQLSMALLINT l2,
                       const void *pt, SQLSMALLINT l3, const void *fc, SQLSMALLINT l4, const void *fs,
                       SQLSMALLINT l5, const void *ft, SQLSMALLINT l6, int wide)
{
    trace_foreign(fn, 1, 0, wide, h, pc, l1, ps, l2, pt, l3, fc, l4, fs, l5, ft, l6);
    StmtRecord *stmt = valid_stmt(h, "SQLForeignKeys");
    // The one wide flag covers the six texts together, so a caller cannot mix narrow and wide
    // names.
    SQLRETURN rc = stmt ? lclForeignKeys(stmt, pc, l1, ps, l2, pt, l3, fc, l4, fs, l5, ft, l6, wide)
                        : SQL_INVALID_HANDLE;
    trace_foreign(fn, 0, rc, wide, h, pc, l1, ps, l2, pt, l3, fc, l4, fs, l5, ft, l6);
    return rc;
}

} // namespace

// Narrow export. SQLCHAR pointers convert to const void without a cast, and the closing 0 is what
// preserves the knowledge that they were 8-bit.
extern "C" SQLRETURN SQL_API SQLTables(SQLHSTMT StatementHandle, SQLCHAR *CatalogName, SQLSMALLINT NameLength1,
                                       SQLCHAR *SchemaName, SQLSMALLINT NameLength2, SQLCHAR *TableName,
                                       SQLSMALLINT NameLength3, SQLCHAR *TableType, SQLSMALLINT NameLength4)
{
    return tables("SQLTablesA", StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName,
                  NameLength3, TableType, NameLength4, 0);
}

extern "C" SQLRETURN SQL_API SQLTablesW(SQLHSTMT StatementHandle, SQLWCHAR *CatalogName, SQLSMALLINT NameLength1,
                                        SQLWCHAR *SchemaName, SQLSMALLINT NameLength2, SQLWCHAR *TableName,
                                        SQLSMALLINT NameLength3, SQLWCHAR *TableType, SQLSMALLINT NameLength4)
{
    // Passes 1 because the arguments are SQLWCHAR texts. The name lengths go on unchanged; ODBC
    // counts them in characters, not bytes, for the W form.
    return tables("SQLTablesW", StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName,
                  NameLength3, TableType, NameLength4, 1);
}

extern "C" SQLRETURN SQL_API SQLColumns(SQLHSTMT StatementHandle, SQLCHAR *CatalogName, SQLSMALLINT NameLength1,
                                        SQLCHAR *SchemaName, SQLSMALLINT NameLength2, SQLCHAR *TableName,
                                        SQLSMALLINT NameLength3, SQLCHAR *ColumnName, SQLSMALLINT NameLength4)
{
    // ColumnName takes the place that TableType has in SQLTables, so the argument order is
    // otherwise the same.
    return columns("SQLColumnsA", StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName,
                   NameLength3, ColumnName, NameLength4, 0);
}

extern "C" SQLRETURN SQL_API SQLColumnsW(SQLHSTMT StatementHandle, SQLWCHAR *CatalogName, SQLSMALLINT NameLength1,
                                         SQLWCHAR *SchemaName, SQLSMALLINT NameLength2, SQLWCHAR *TableName,
                                         SQLSMALLINT NameLength3, SQLWCHAR *ColumnName, SQLSMALLINT NameLength4)
{
    return columns("SQLColumnsW", StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName,
                   NameLength3, ColumnName, NameLength4, 1);
}

extern "C" SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType,
                                               SQLCHAR *CatalogName, SQLSMALLINT NameLength1, SQLCHAR *SchemaName,
                                               SQLSMALLINT NameLength2, SQLCHAR *TableName, SQLSMALLINT NameLength3,
                                               SQLUSMALLINT Scope, SQLUSMALLINT Nullable)
{
    // Scope and Nullable stay behind the names, followed by the width flag as the last argument.
    return special_columns("SQLSpecialColumnsA", StatementHandle, IdentifierType, CatalogName, NameLength1,
                           SchemaName, NameLength2, TableName, NameLength3, Scope, Nullable, 0);
}

extern "C" SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType,
                                                SQLWCHAR *CatalogName, SQLSMALLINT NameLength1, SQLWCHAR *SchemaName,
                                                SQLSMALLINT NameLength2, SQLWCHAR *TableName,
                                                SQLSMALLINT NameLength3, SQLUSMALLINT Scope, SQLUSMALLINT Nullable)
{
    // Differs from the narrow form in the traced name and the flag; the integers have no character
    // form and need no different treatment.
    return special_columns("SQLSpecialColumnsW", StatementHandle, IdentifierType, CatalogName, NameLength1,
                           SchemaName, NameLength2, TableName, NameLength3, Scope, Nullable, 1);
}

extern "C" SQLRETURN SQL_API SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR *CatalogName, SQLSMALLINT NameLength1,
                                           SQLCHAR *SchemaName, SQLSMALLINT NameLength2, SQLCHAR *TableName,
                                           SQLSMALLINT NameLength3, SQLUSMALLINT Unique, SQLUSMALLINT Reserved)
{
    // Unique and Reserved are forwarded as given, and the trailing 0 selects narrow names.
    return statistics("SQLStatisticsA", StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2,
                      TableName, NameLength3, Unique, Reserved, 0);
}

extern "C" SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT StatementHandle, SQLWCHAR *CatalogName,
                                            SQLSMALLINT NameLength1, SQLWCHAR *SchemaName, SQLSMALLINT NameLength2,
                                            SQLWCHAR *TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Unique,
                                            SQLUSMALLINT Reserved)
{
    // The traced name and the flag 1 have to change together, as trace_statistics picks the text
    // type from the flag and not from the name.
    return statistics("SQLStatisticsW", StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2,
                      TableName, NameLength3, Unique, Reserved, 1);
}

extern "C" SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT StatementHandle, SQLCHAR *CatalogName, SQLSMALLINT NameLength1,
                                            SQLCHAR *SchemaName, SQLSMALLINT NameLength2, SQLCHAR *TableName,
                                            SQLSMALLINT NameLength3)
{
    // This passes three names and the flag; there is no fourth text to supply.
    return primary_keys("SQLPrimaryKeysA", StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2,
                        TableName, NameLength3, 0);
}

extern "C" SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT StatementHandle, SQLWCHAR *CatalogName,
                                             SQLSMALLINT NameLength1, SQLWCHAR *SchemaName, SQLSMALLINT NameLength2,
                                             SQLWCHAR *TableName, SQLSMALLINT NameLength3)
{
    return primary_keys("SQLPrimaryKeysW", StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2,
                        TableName, NameLength3, 1);
}

extern "C" SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT StatementHandle, SQLCHAR *PKCatalogName, SQLSMALLINT NameLength1,
                                            SQLCHAR *PKSchemaName, SQLSMALLINT NameLength2, SQLCHAR *PKTableName,
                                            SQLSMALLINT NameLength3, SQLCHAR *FKCatalogName, SQLSMALLINT NameLength4,
                                            SQLCHAR *FKSchemaName, SQLSMALLINT NameLength5, SQLCHAR *FKTableName,
                                            SQLSMALLINT NameLength6)
{
    // The arguments keep the ODBC order, PK names before FK names, which is also the order
    // foreign_keys and trace_foreign expect.
    return foreign_keys("SQLForeignKeysA", StatementHandle, PKCatalogName, NameLength1, PKSchemaName, NameLength2,
                        PKTableName, NameLength3, FKCatalogName, NameLength4, FKSchemaName, NameLength5,
                        FKTableName, NameLength6, 0);
}

extern "C" SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT StatementHandle, SQLWCHAR *PKCatalogName,
                                             SQLSMALLINT NameLength1, SQLWCHAR *PKSchemaName, SQLSMALLINT NameLength2,
                                             SQLWCHAR *PKTableName, SQLSMALLINT NameLength3, SQLWCHAR *FKCatalogName,
                                             SQLSMALLINT NameLength4, SQLWCHAR *FKSchemaName, SQLSMALLINT NameLength5,
                                             SQLWCHAR *FKTableName, SQLSMALLINT NameLength6)
{
    // Same order as the narrow form, with 1 applying to the PK and FK texts alike.
    return foreign_keys("SQLForeignKeysW", StatementHandle, PKCatalogName, NameLength1, PKSchemaName, NameLength2,
                        PKTableName, NameLength3, FKCatalogName, NameLength4, FKSchemaName, NameLength5,
                        FKTableName, NameLength6, 1);
}

extern "C" SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT StatementHandle, SQLCHAR *CatalogName,
                                                SQLSMALLINT NameLength1, SQLCHAR *SchemaName, SQLSMALLINT NameLength2,
                                                SQLCHAR *TableName, SQLSMALLINT NameLength3)
{
    // Goes to table_privileges, which takes three names; the column variant further down takes a
    // fourth.
    return table_privileges("SQLTablePrivilegesA", StatementHandle, CatalogName, NameLength1, SchemaName,
                            NameLength2, TableName, NameLength3, 0);
}

extern "C" SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT StatementHandle, SQLWCHAR *CatalogName,
                                                 SQLSMALLINT NameLength1, SQLWCHAR *SchemaName,
                                                 SQLSMALLINT NameLength2, SQLWCHAR *TableName,
                                                 SQLSMALLINT NameLength3)
{
    return table_privileges("SQLTablePrivilegesW", StatementHandle, CatalogName, NameLength1, SchemaName,
                            NameLength2, TableName, NameLength3, 1);
}

extern "C" SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT StatementHandle, SQLCHAR *CatalogName,
                                                 SQLSMALLINT NameLength1, SQLCHAR *SchemaName,
                                                 SQLSMALLINT NameLength2, SQLCHAR *TableName, SQLSMALLINT NameLength3,
                                                 SQLCHAR *ColumnName, SQLSMALLINT NameLength4)
{
    // ColumnName is the fourth text, as in SQLColumns, and is traced under the same label.
    return column_privileges("SQLColumnPrivilegesA", StatementHandle, CatalogName, NameLength1, SchemaName,
                             NameLength2, TableName, NameLength3, ColumnName, NameLength4, 0);
}

extern "C" SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT StatementHandle, SQLWCHAR *CatalogName,
                                                  SQLSMALLINT NameLength1, SQLWCHAR *SchemaName,
                                                  SQLSMALLINT NameLength2, SQLWCHAR *TableName,
                                                  SQLSMALLINT NameLength3, SQLWCHAR *ColumnName,
                                                  SQLSMALLINT NameLength4)
{
    // Wide twin of SQLColumnPrivileges; the pointers lose their SQLWCHAR type in this call, so the
    // 1 has to tell the worker about it.
    return column_privileges("SQLColumnPrivilegesW", StatementHandle, CatalogName, NameLength1, SchemaName,
                             NameLength2, TableName, NameLength3, ColumnName, NameLength4, 1);
}

// Has no text arguments, so it needs no width flag and no separate worker; the usual trace, check,
// call and trace sequence stands directly in the export.
extern "C" SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    // DataType is tagged TRN_SQL_TYPE so that it can be told from an ordinary small integer. It is
    // signed, and negative codes such as SQL_BIGINT (-5) keep their value when widened to int.
    trace_call("SQLGetTypeInfo", 1, 0, "StatementHandle", TR_HSTMT, 0, StatementHandle, "DataType",
               TRT(TR_SMALLINT, TRN_SQL_TYPE), (int)DataType, kEnd);
    StmtRecord *stmt = valid_stmt(StatementHandle, "SQLGetTypeInfo");
    // DataType is not checked here; lclGetTypeInfo receives whatever the application passed.
    SQLRETURN rc = stmt ? lclGetTypeInfo(stmt, DataType) : SQL_INVALID_HANDLE;
    trace_call("SQLGetTypeInfo", 0, rc, "StatementHandle", TR_HSTMT, 0, StatementHandle, "DataType",
               TRT(TR_SMALLINT, TRN_SQL_TYPE), (int)DataType, kEnd);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    // With no text to convert, the W form can reuse the narrow one. Its calls are therefore traced
    // under the name SQLGetTypeInfo, without a suffix.
    return SQLGetTypeInfo(StatementHandle, DataType);
}
