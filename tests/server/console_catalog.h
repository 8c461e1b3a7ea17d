// The catalogue the console reads besides the dictionary proper (its tables
// are listed in console_catalog.inc): the fixed texts it is seeded with, the
// upkeep that follows every dictionary rebuild, and the --fixture file.
#pragma once

#include <functional>
#include <string>

#include "server/options.h"

struct sqlite3;

namespace qvts {

using SqlRunner = std::function<bool(const char *sql)>;
using HiddenTest = std::function<bool(const char *table)>;

// Once, when the tables are made: type and privilege texts, the default
// character set, the login-restriction checks. Leaves tables that already
// hold rows (a database file from an earlier run) alone.
bool console_catalog_seed(const SqlRunner &run, const HiddenTest &hidden, const Options &opt);

// After every rebuild: rows of objects that are gone go, SQL fragments of
// long texts and the connectors' table counts follow the objects.
bool console_catalog_rebuilt(sqlite3 *db, const HiddenTest &hidden, std::string *error);

// Long texts are kept in pieces of this many characters: the first beside
// the object, the rest in SYS.OXA_SQL_FRAGMENTS.
constexpr int kTextPiece = 1000;

} // namespace qvts
