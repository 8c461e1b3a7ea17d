// The administration statements the console sends that SQLite has no
// meaning for: slab settings, queue priorities, drops with their options
// for dependent views, table and view images, statistics, external scripts
// and connectors; and explain of an object or of the views that depend on it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "server/options.h"
#include "server/sql.h"

struct sqlite3;

namespace qvts {

struct AdminEnv {
    sqlite3* db = nullptr;
    const Options* opt = nullptr;
    TranslateContext* ctx = nullptr;
    // Rebuilds the dictionary after a change of objects.
    std::function<bool(std::string* error)> rebuild;
};

struct AdminResult {
    bool handled = false;   // false: not one of these statements
    SqlError error;         // code 0 when it succeeded
    int64_t count = -1;     // the rows it changed, when it reports a count
};

AdminResult admin_statement(AdminEnv& env, const std::string& text);

// One of these statements, by its words alone (a prepare checks no more).
bool admin_recognises(const std::string& text);

// "explain Q" (an object's description and the statement that makes its
// image again) and "explain Q dependent views". *handled is false for the
// explanation of a query.
bool admin_explain(AdminEnv& env, const std::string& target, std::vector<std::string>* rows, SqlError* err,
                   bool* handled);

// After CREATE VIEW: the objects it reads, as the statement named them.
void admin_view_created(AdminEnv& env, const std::vector<TableRef>& refs);

}  // namespace qvts
