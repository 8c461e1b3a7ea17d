// Replies as the server writes them, in hex, for the tests and the fuzz
// target of the reply reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/nrvodbc/wire_test_util.h"

namespace wiretest {

// A result reply: [1] { dialogue handle, op_tag { parts } }.
inline std::string result(const std::string &op_tag, const std::vector<std::string> &parts)
{
    return C("A1", {INT(0), C(op_tag, parts)});
}

// One column of a result description: an optional name and its type element.
inline std::string column(const std::string &name, const std::string &type_tag, int a, int b)
{
    return C("30", {name.empty() ? "" : PT("81", name), C(type_tag, {INT(a), INT(b)})});
}

inline std::string description(const std::vector<std::string> &columns) { return C("A1", {C("30", columns)}); }

// A row element of one value element per column.
inline std::string row(const std::vector<std::string> &values)
{
    std::vector<std::string> cols;
    for (const std::string &v : values)
        cols.push_back(C("30", {v}));
    return C("A1", {C("30", cols)});
}

inline std::string rows(const std::vector<std::string> &elements) { return C("A2", {C("30", elements)}); }

// An exception element: a code (none when 0) and a text.
inline std::string exception(int32_t code, const std::string &text)
{
    std::vector<std::string> parts;
    if (code)
        parts.push_back(PI("81", code));
    parts.push_back(PT("82", text));
    return C("A0", {C("30", parts)});
}

} // namespace wiretest
