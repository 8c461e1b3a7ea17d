// The import/export library's runs, which qvimport and qvexport call. Until
// the library provides them, a stand-in reports that this build cannot
// transfer (ie_runs_pending.cpp, built only then).
#pragma once

#include "libs/ie/impexp.h"

#if !QV_IE_RUNS
int32_t ImpExpRunImport(ImportParams *params, ImpExpResult *result);
int32_t ImpExpRunExport(ExportParams *params, ImpExpResult *result);
#endif
