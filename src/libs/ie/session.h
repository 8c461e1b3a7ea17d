// Import/export library: the server session of a transfer handle and the
// catalogue lookups a transfer makes before it starts.
//
// Each handle holds one ODBC connection in manual-commit mode with one main
// statement. Every lookup leaves that statement closed and unbound and the
// transaction committed; every failing ODBC call becomes message 102 with a
// context text naming what was being done.
//
// A schema prefix is empty (the user's default schema) or a quoted schema
// identifier and a dot (MakeSchemaPrefix). Names and values that go into a
// statement's literals are quoted; table names are written as quoted
// identifiers.
#pragma once

#include "libs/ie/impexp_records.h"

#include <sql.h>

#include <cstdint>

// The driver's own connection and statement attributes.
enum : int32_t {
    NRV_NO_TRIM = 1933,                // character results keep their trailing blanks
    NRV_MAX_PREFETCH_BUFFER = 1940,    // the most a statement's fetch buffer grows to
    NRV_MAX_NRB_VERSION = 1943,        // highest NRB version exchanged
    QV7_NRB2_FORCE_IMPORT = 1945,      // version 2 strings in the columns' own sets
    QV7_IMPORT_BYTE_PROGRESS = 1946,   // statement: input bytes the server consumed (8 bytes)
    QV7_TOTAL_RECORDS_IMPORTED = 1947, // statement: records imported so far (8 bytes)
};

// Sizes of the outputs of GetJobDetails.
constexpr int32_t JOB_FORMAT_SIZE = 129;
constexpr int32_t JOB_PATH_SIZE = 257;

// The driver version the library needs at least (major * 10000 + minor * 100 + release).
constexpr int32_t MIN_DRIVER_VERSION = 40100;

// connection_string: used with SQLDriverConnect when not null; otherwise the
// client login routine logs in to server (a data-source name) as user.
int16_t DoConnect(ImpExpHandle *handle, const char *connection_string, const char *server, const char *user,
                  const char *password, int32_t max_nrb_version, int32_t nrb2_force);
int16_t DoCommit(ImpExpHandle *handle);
int16_t DoRollback(ImpExpHandle *handle);
// Stores the server version number on the handle and checks the driver's.
int16_t GetVersions(ImpExpHandle *handle);

// The server version number of a version text VV.RR.BBBB (70902 for
// 07.09.0002); 0 when the text does not have that form.
int32_t ServerVersionNumber(const char *text);
// major * 10000 + minor * 100 + release of "%d.%d.%d"; -1 when the text does
// not give three numbers.
int32_t DriverVersionNumber(const char *text);

// format: JOB_FORMAT_SIZE bytes; path: JOB_PATH_SIZE bytes.
int16_t GetJobDetails(ImpExpHandle *handle, const char *job_name, const char *prefix, char *format, char *path);
// Sets the layout's file type (FILE_UDF, FILE_NRB, FILE_CSV) and *charset;
// creates OXA_FILE_FORMAT with its NRB and CSV rows when it is missing.
int16_t GetFormatDetails(ImpExpHandle *handle, const char *format_name, const char *prefix, RecordLayout *layout,
                         uint8_t *charset, uint8_t optimise);
// -3 when the table does not exist.
int16_t GetTableId(ImpExpHandle *handle, const char *table_name, int32_t *table_id);
// *table_id -1 means unknown; a missing table is created from a sample of
// the data when the job allows it (see g_AutoCreateTable).
int16_t GetTableIdCreate(ImpExpHandle *handle, const char *table_name, int32_t *table_id);
bool CreateTableAllowed(const ImpExpHandle *handle);
int16_t GetFieldCount(ImpExpHandle *handle, const char *format_name, const char *prefix, int16_t *count);

// The layout's definitions from the table's columns and the format's
// fields, paired, checked and sized. table_id -1: unknown.
int16_t BuildConvDefs(ImpExpHandle *handle, RecordLayout *layout, const char *format_name, const char *prefix,
                      const char *table_name, int32_t table_id);
int16_t GetFormatAndTable(ImpExpHandle *handle, RecordLayout *layout, const char *format_name, const char *prefix,
                          const char *table_name, int32_t *table_id);
// Imports describe the table from the catalogue; exports describe the
// result of "select * from" the text, or of the text itself when it is a
// query.
int16_t GetAllColumnDetails(ImpExpHandle *handle, RecordLayout *layout, const char *table_name, int32_t table_id);
int16_t GetAllFieldDetails(ImpExpHandle *handle, RecordLayout *layout, const char *format_name, const char *prefix);
// Clears definitions n to n + b - 1 and marks those whose position is on
// the handle's excluded-column list; returns n + b.
int32_t AppendBlankConvDefs(ImpExpHandle *handle, ConvDef *defs, uint8_t file_type, int32_t n, int32_t b);

// The native error of a server error code such as CI2013: letter 1 in bits
// 16-23, letter 2 in bits 24-31, the hexadecimal number in bits 0-15; 0 for
// a text shorter than 2 characters.
int32_t ParseServerErrorCode(const char *code);

// The creation of a missing import table from a sample of its data file
// (CreateTableFromSample): 0 when the table was made. Null: no creation,
// the table is reported missing.
typedef int16_t (*AutoCreateTableFn)(ImpExpHandle *handle);
extern AutoCreateTableFn g_AutoCreateTable;
