// Statement texts on their way to the server: classification by the first
// keywords, ODBC escape clauses rewritten into the server's syntax,
// parameter markers turned into host variables, comments removed, cursor
// statements wrapped in a cursor declaration.
#pragma once

#include <cstdint>

struct DbcRecord;
struct StmtRecord;

// Translates a statement text. With a statement, a query is wrapped in
// "DECLARE <cursor> CURSOR FOR ..." and the statement's debug flag (and,
// for EXPLAIN, its working cursor name) is set. The translated text is a
// new NUL-terminated block (AllocMem) released with FreeMem. Returns the
// number of parameter markers, or -1 after posting a diagnostic.
int translate_native_sql(DbcRecord *dbc, StmtRecord *stmt, const char *text, int32_t length, char **out,
                         int32_t *out_length, uint32_t *single_row, uint32_t *stmt_class);

// 1 when the words stand one after the other at the start of the text
// (case-insensitive, white space and comments between them); a ";" behind a
// word ends the match successfully. With exact, nothing may follow the last
// word. A negative length means the text's own length. The word list ends
// with a null pointer.
int match_keywords(int exact, const char *text, int32_t length, ...);

// 1 neither, 2 FOR UPDATE, 3 FOR READ ONLY: the first complete match decides.
int scan_for_update(const char *text);
