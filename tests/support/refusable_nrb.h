// An NRB dump whose records a table refuses, for the tests of the bulk
// tools and of the console's import against qvtestserver.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qvtest {

// Makes name, a table (I INTEGER PRIMARY KEY, S VARCHAR(2)) that already
// holds the key 0, so that it refuses a row whose S is longer or whose I is
// 0, and name + "W", which takes any such row; then qvimport writes the CSV
// file's rows (I, S) as an NRB dump of name + "W". exec runs a statement;
// qvimport runs qvimport with the arguments after its login and returns
// what it wrote to standard output, "" when it failed.
inline std::string refusable_nrb_dump(const std::function<bool(const std::string &)> &exec,
                                      const std::function<std::string(const std::vector<std::string> &)> &qvimport,
                                      const std::string &name, const std::string &csv_file)
{
    const bool made = exec("create table " + name + "W (I INTEGER, S VARCHAR(2000))") &&
                      exec("create table " + name + " (I INTEGER PRIMARY KEY, S VARCHAR(2))") &&
                      exec("insert into " + name + " values (0, 'ok')");
    return made ? qvimport({"/o", "/f", "csv", "/w", name + "W", csv_file}) : std::string();
}

} // namespace qvtest
