// Import/export library: creating a missing import table from a sample of
// its delimited data file.
//
// The sample's fields are read as text and each column's type is widened
// value by value (TINYINT to SMALLINT to INTEGER to BIGINT, whole numbers
// to DECIMAL or FLOAT, dates, times and timestamps, and CHAR for anything
// else); a column type list forces chosen columns. The names come from a
// names file, from the first record, or are made up ("C" and the column
// number). The statement is sent only once the whole sample has been read,
// and the input is rewound for the import.
#pragma once

#include "libs/ie/impexp_records.h"

#include <cstdint>
#include <string>

// Column types during inference: the ODBC codes, and this one.
constexpr int16_t SAMPLE_UNDETERMINED = -10;

struct SampleColumn {
    ConvDef def;     // FieldNo: the 0-based field position; ColNo -1 when excluded
    uint8_t forced;  // the type came from the type list
    int32_t longest; // characters of the longest value so far
};

// 0 when the table was created; -3 when names were to come from an empty
// input; -4 or a message's status otherwise.
int16_t CreateTableFromSample(ImpExpHandle *handle);

void InitSampleColumn(SampleColumn *column, const char16_t *name, int32_t position, int32_t number, bool excluded);
// Applies the entry at *cursor of the type list when it names this column,
// moving the cursor past it. 0, or -4 for an entry that cannot be read.
int16_t ApplyColumnTypeSpec(SampleColumn *column, const char **cursor);
// Widens the column's type by one sampled value; a character column longer
// than varchar_threshold becomes VARCHAR.
void InferColumnType(SampleColumn *column, const ConvFormats *formats, bool quoted, const uint32_t *text,
                     int32_t count, int32_t varchar_threshold);
// The column's type as the CREATE TABLE statement writes it.
std::string ColumnTypeText(const SampleColumn *column);
// "Create table <table>(<column> <type>, ...)\n" over the columns that are
// not excluded, the names quoted. 0, or -1 when memory ran out.
int32_t BuildCreateTableText(const SampleColumn *columns, int32_t count, const char *table, std::string *out);
