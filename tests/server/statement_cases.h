// A table of statements as the console sends them, each with the column
// labels and a row its answer must have: the read side of the console's
// tests against its fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/console_odbc.h"

namespace qvts {

struct StatementCase {
    std::string what;
    std::string sql;
    std::vector<long> params;         // bound to its markers
    std::vector<std::string> labels;
    Row row;  // a row the answer holds ("*" for any value); empty: no rows
};

// Runs every case; QV_DUMP=1 prints each answer, to write a case from.
inline void expect_answers(OdbcSession& s, const std::vector<StatementCase>& cases) {
    for (const StatementCase& c : cases) {
        Result r = s.run(c.sql, c.params);
        if (std::getenv("QV_DUMP")) {
            std::string l;
            for (const std::string& x : r.labels) l += "\"" + x + "\", ";
            std::printf("%s: %s\n  labels {%s}\n", c.what.c_str(), r.error.c_str(), l.c_str());
            for (const Row& row : r.rows) {
                std::string t;
                for (const std::string& x : row) t += "\"" + x + "\", ";
                std::printf("  {%s}\n", t.c_str());
            }
        }
        EXPECT_TRUE(r.ok) << c.what << "\n" << c.sql << "\n" << r.error;
        EXPECT_EQ(r.labels, c.labels) << c.what;
        if (!c.row.empty()) EXPECT_TRUE(has_row(r.rows, c.row)) << c.what << ": no row like " << c.row[0];
        else EXPECT_TRUE(r.rows.empty()) << c.what;
    }
}

}  // namespace qvts
