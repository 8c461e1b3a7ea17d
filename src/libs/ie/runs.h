// Import/export library: helpers of the import and export runs.
#pragma once

#include "libs/ie/impexp_records.h"

#include <cstdint>

// Posts message number with text followed by the ODBC diagnostics of the
// main statement, the connection and the environment; returns -4.
int16_t ReportOdbcError(ImpExpHandle *handle, int16_t number, const char *text);
// The columns of the table's unique key with the fewest columns (all
// columns when it has none) as quoted identifiers joined by ","; a new
// malloc'ed text, or null after a posted failure.
char *GetUniqueColumns(ImpExpHandle *handle, const char *table_name);
int16_t ExportRecordLoop(ExportParams *params, ImpExpResult *result, ImpExpHandle *handle, int64_t *total);
