// The system tables behind the submitter's function-key reports (their
// layout is in system_tables.inc): plausible figures of a small system of
// three disk slabs and two nodes, with two file-table fragments and a RAM
// image per base table of the dictionary. The session tables are live
// (live_state.h).
#pragma once

#include <functional>
#include <string>

namespace qvts {

// Refills the tables after every dictionary build. run runs one batch of
// SQL for a table (and skips it when the table is hidden); false on failure.
// The rows per table come from OXA_BASE and OXA_TABLE unless hidden says
// one of those is hidden.
bool system_tables_fill(const std::function<bool(const char *table, const std::string &sql)> &run,
                        const std::function<bool(const char *table)> &hidden);

} // namespace qvts
