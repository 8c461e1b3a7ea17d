// Dialect pieces beside the translator: the niladic functions and schema
// qualifiers of the dictionary, and the result types that casts name.
#pragma once

#include <string>
#include <vector>

#include "server/sql.h"

struct sqlite3;

namespace qvts {

// Before translation: CURRENT_SESSION and CURRENT_SCHEMA become literals, and
// the qualifier of any schema the server knows goes (all tables live in the
// one SQLite database). Literals, quoted names and comments stay untouched.
std::string dialect_prepass(const std::string &text, const TranslateContext &ctx);
// The same, with the table references resolved through ctx.resolve: each
// goes to *refs; a reference to a hidden system table sets *err (CI3013)
// and the result is empty.
std::string dialect_resolve(const std::string &text, const TranslateContext &ctx, std::vector<TableRef> *refs,
                            SqlError *err);

// The one-based error offset of the character at zero-based pos, counted
// as the console counts it back: a "--" comment counts as its line feed, a
// "/* */" comment as nothing.
int console_offset(const std::string &text, size_t pos);
// Where in the text the client sent (source) the token lies that its
// translation has at translated_pos: the same token, the same number of
// times before it (a table name with the qualifier the client wrote).
size_t source_position(const std::string &source, const std::string &translated, size_t translated_pos);
// The first position of a name (case folded, unquoted) in a text; npos
// when it does not occur.
size_t name_position(const std::string &text, const std::string &name);

// Result columns whose select-list item is "cast(... as TYPE)" (also inside
// trim()) are described with that type, as the server does: applications
// bind catalog results by these types. Reads the first SELECT of sql.
void apply_cast_types(const std::string &sql, std::vector<ColumnDesc> *cols);

// SQL functions of the dialect that SQLite lacks beside those of the SQL
// layer: octet_length, char_length and character_length.
void dialect_register_functions(sqlite3 *db);

// A cast's type text ("int2", "VARCHAR(128)", "SMALLINT") as a column type.
bool cast_type_parse(const std::string &text, QvType *out);

} // namespace qvts
