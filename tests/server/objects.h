// The other objects the inspectors change: connectors' source, target,
// command and comment, script environments' comments, external scripts'
// comments and texts, and the compressed maps of table columns (statistics
// and maps in SYS.OXA_COMP). Each statement also as an explain probe.
// SYS.OXA_LOADED_MODULES is a table a fixture fills.
#pragma once

#include <string>

#include "server/admin_statements.h"

namespace qvts {

// ALTER CONNECTOR N SET SOURCE TO [S] | TARGET TO '...' | COMMAND TO '...' |
//   COMMENT TO '...';
// ALTER SCRIPT ENVIRONMENT N SET COMMENT TO '...';
// ALTER EXTERNAL SCRIPT Q SET COMMENT TO '...' | SET SCRIPT S'tag(text)tag'
//   (the text up to the first ")tag'"; kept beside the script and in
//   SYS.OXA_SQL_FRAGMENTS type 45 in pieces of --fragment-size characters);
// UPDATE STATISTICS FOR COMPRESSED INDEX ON Q [("A" [PRECISION n], ...)],
// CREATE COMPRESSED INDEX ON Q [(...)], DROP STATISTICS FOR COMPRESSED INDEX
// ON Q [(...)], DROP COMPRESSED INDEX ON Q [(...)]: a map needs statistics.
AdminResult object_statement(AdminEnv &env, const std::string &text);
bool object_recognises(const std::string &text);

} // namespace qvts
