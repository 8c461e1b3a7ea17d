// The field format of a text export built from a query's result columns and
// the unloader's options, in the locale's multibyte encoding.
#pragma once

#include "libs/unloadcli/unloader_lib.h"

// The statement is the query, prepared and not executed. Returns a new
// text that the caller frees, or null with the reason in the diagnostics.
char *unloader_fmt_from_result(unloader_ctx *ctx, void *stmt);
