// What the tests of qvloader, qvunloader, qvimport and qvexport share:
// tables of command lines run against the built programs, with their exact
// standard output, standard error and exit status.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/qvnrb2csv/run_tool.h"

namespace bulktool {

// In expected texts, "%P" stands for the program path as invoked.
struct ArgCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

inline std::string program(const std::string &name)
{
    return tooltest::tool_path("src/apps/" + name + "/" + name);
}

inline std::string expand(std::string text, const std::string &prog)
{
    for (size_t at; (at = text.find("%P")) != std::string::npos;)
        text.replace(at, 2, prog);
    return text;
}

// The locale and banner every case runs with, plus the test's own.
inline std::vector<std::string> case_env(std::vector<std::string> env = {})
{
    env.insert(env.begin(), {"LC_ALL=C.UTF-8", "BRENVIK_COPYRIGHT_MESSAGE=off"});
    return env;
}

inline std::string joined(const std::vector<std::string> &args)
{
    std::string s;
    for (const std::string &a : args)
        s += (s.empty() ? "" : " ") + (a.empty() ? std::string("''") : a);
    return s;
}

inline void expect_cases(const std::string &prog, const std::vector<ArgCase> &cases,
                         const std::vector<std::string> &env = {}, const std::string &stdin_path = "/dev/null")
{
    for (const ArgCase &c : cases) {
        SCOPED_TRACE(joined(c.args));
        tooltest::Result r = tooltest::run(prog, c.args, case_env(env), stdin_path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, expand(c.out, prog));
        EXPECT_EQ(r.err, expand(c.err, prog));
    }
}

// tests/fixtures/tools/<name>
inline std::string tool_fixture(const std::string &name)
{
    return tooltest::read_file(tooltest::env_or("QV_FIXTURES", "tests/fixtures") + "/tools/" + name);
}

// An argument-processing error block of qvimport and qvexport.
inline std::string block(int number, const std::string &message)
{
    char head[64];
    snprintf(head, sizeof head, "ERROR %03d: During argument processing\n", number);
    return head + message + "\nERROR END\n";
}

} // namespace bulktool
