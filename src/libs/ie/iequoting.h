// Import/export library: names and literals in composed SQL.
//
// Every name or value from a job, a file or the server that goes into a
// statement is quoted with these (ImpExpQuoteLiteral, ImpExpQuoteIdentifier
// in impexp.h). New texts are malloc'ed; null means memory ran out.
#pragma once

#include "libs/ie/impexp.h"

#include <cstdint>

// The first length characters of text: double quotes removed (a doubled
// quote inside quotes stands for one), characters outside quotes
// upper-cased, characters inside kept.
char *FoldNamePart(const char *text, int32_t length);

// Splits at the first "." outside double quotes into two folded parts;
// without one the schema is null and the table the whole text folded.
// 0, or -4 when memory ran out (both outputs null then).
int16_t SplitQualifiedName(const char *text, char **schema, char **table);
