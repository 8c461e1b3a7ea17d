// The catalog functions: each writes an SQL query over the server's
// catalog views (or, when a view is missing, its dictionary tables) and
// runs it on the application's statement as an ordinary query.
#pragma once

#include <cstdint>

struct StmtRecord;

// The workers; texts are narrow bytes, or UTF-16 with the wide flag.
// Lengths are SQL_NTS or characters. Each takes the statement's lock.
int16_t lclTables(StmtRecord *stmt, const void *catalog, int16_t catalog_length, const void *schema,
                  int16_t schema_length, const void *table, int16_t table_length, const void *types,
                  int16_t types_length, int wide);
int16_t lclColumns(StmtRecord *stmt, const void *catalog, int16_t catalog_length, const void *schema,
                   int16_t schema_length, const void *table, int16_t table_length, const void *column,
                   int16_t column_length, int wide);
int16_t lclSpecialColumns(StmtRecord *stmt, uint16_t identifier_type, const void *catalog, int16_t catalog_length,
                          const void *schema, int16_t schema_length, const void *table, int16_t table_length,
                          uint16_t scope, uint16_t nullable, int wide);
int16_t lclStatistics(StmtRecord *stmt, const void *catalog, int16_t catalog_length, const void *schema,
                      int16_t schema_length, const void *table, int16_t table_length, uint16_t unique,
                      uint16_t reserved, int wide);
int16_t lclPrimaryKeys(StmtRecord *stmt, const void *catalog, int16_t catalog_length, const void *schema,
                       int16_t schema_length, const void *table, int16_t table_length, int wide);
int16_t lclForeignKeys(StmtRecord *stmt, const void *pk_catalog, int16_t pk_catalog_length, const void *pk_schema,
                       int16_t pk_schema_length, const void *pk_table, int16_t pk_table_length,
                       const void *fk_catalog, int16_t fk_catalog_length, const void *fk_schema,
                       int16_t fk_schema_length, const void *fk_table, int16_t fk_table_length, int wide);
int16_t lclTablePrivileges(StmtRecord *stmt, const void *catalog, int16_t catalog_length, const void *schema,
                           int16_t schema_length, const void *table, int16_t table_length, int wide);
int16_t lclColumnPrivileges(StmtRecord *stmt, const void *catalog, int16_t catalog_length, const void *schema,
                            int16_t schema_length, const void *table, int16_t table_length, const void *column,
                            int16_t column_length, int wide);
int16_t lclGetTypeInfo(StmtRecord *stmt, int16_t data_type);

// The table-type mask of an SQLTables type list (1 TABLE, 2 VIEW,
// 4 SYSTEM TABLE, 8 anything else).
int table_type_mask(const uint32_t *list, int32_t length);
