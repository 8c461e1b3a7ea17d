// Changing tables as the console's inspectors do: ALTER TABLE with comma
// joined pieces (add a column, change a column's type or name) ending in
// CASCADE, also against an external script's name, and the comments of
// tables, views, external scripts and their columns. Each statement also
// as an explain probe. The column defaults as OXA_DEFCODE shows them.
#pragma once

#include <cstdint>
#include <string>

#include "server/admin_statements.h"

namespace qvts {

// ALTER TABLE Q piece {, piece} [CASCADE], the pieces
//   ADD [COLUMN] C TYPE[(p[,s])] [CHARACTER SET X] [NOT NULL] [DEFAULT d]
//   ALTER [COLUMN] C ALTER TYPE TO TYPE[(p[,s])] [CHARACTER SET X] [DEFAULT d]
//   ALTER [COLUMN] C ALTER NAME TO N
// and ALTER TABLE|VIEW Q [ALTER [COLUMN] C] SET COMMENT TO '...'. A plain
// single ADD [COLUMN] without CASCADE and the RENAME forms stay SQLite's;
// the slab forms are admin_statements.cpp's.
AdminResult alteration_statement(AdminEnv &env, const std::string &text);
bool alteration_recognises(const std::string &text);

// A comment of an object (domain as OXA_COMMENT numbers them; id2 -1 but
// for columns) is set; an empty text removes it.
bool admin_write_comment(AdminEnv &env, int domain, int64_t id, int64_t id2, const std::string &text, SqlError *err);

// A column default as OXA_DEFCODE.DEF holds it, from the default as SQLite
// keeps it: hexadecimal digits (two per octet) of the type code and the
// length L, four octets each with the least significant first, then the
// value. A character default is type 104, L its characters in Latin-1,
// last character first (the console reads each character in front of the
// ones before it); an integer is type 230, L 4 or 8 octets with the least
// significant first; anything else (decimals, dates, expressions) is type
// 0 with its text as SQLite keeps it. Empty for no default.
std::string default_code(const std::string &sqlite_default);

} // namespace qvts
