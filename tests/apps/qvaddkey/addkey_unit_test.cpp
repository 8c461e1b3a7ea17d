// Key lines, names and quoting of qvaddkey, and its command line.

#include <gtest/gtest.h>

#include <cstdio>

#include "apps/qvaddkey/addkey.h"
#include "apps/qvnrb2csv/run_tool.h"

namespace {

// Each line read: its result and the three words.
std::vector<std::string> readAll(const std::string &text)
{
    // The stream reads straight from the string's own buffer, so text has to outlive it. The cast
    // only satisfies fmemopen's signature: mode "r" never writes through the pointer.
    FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    std::vector<std::string> lines;
    AddKeyLine key;
    int read;
    // Zero ends the input, a negative result is a line to skip, and a positive one leaves the
    // words in key. The same key serves every call, so a word left over from the line before would
    // show up: after "ssh-rsa AAAA a b c d", the line "x" has to give "x||".
    while ((read = addkey_read_line(in, &key)) != 0)
        lines.push_back(read < 0 ? "skip" : key.type + "|" + key.text + "|" + key.comment);
    fclose(in);
    return lines;
}

TEST(AddKeyLines, WordsOfEachLine)
{
    // A single blank ends a word, so two in a row make an empty one: "ssh-rsa  AAAA c" has the
    // type ssh-rsa, no text and the comment AAAA. Words after the third are dropped, and a
    // carriage return before the newline belongs to no word.
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"ssh-dss AAAA me@desk\n", {"ssh-dss|AAAA|me@desk"}},
        {"ssh-rsa AAAA\nssh-dss BBBB c\n", {"ssh-rsa|AAAA|", "ssh-dss|BBBB|c"}},
        {"ssh-rsa AAAA a b c d\nx", {"ssh-rsa|AAAA|a", "x||"}},
        {"ssh-rsa AAAA c\r\n", {"ssh-rsa|AAAA|c"}},
        {"ssh-rsa AAAA\r\n", {"ssh-rsa|AAAA|"}},
        // Each leading blank counts as a line of its own.
        {"\n  ssh-rsa AAAA\n", {"skip", "skip", "skip", "ssh-rsa|AAAA|"}},
        {"ssh-rsa  AAAA c\n", {"ssh-rsa||AAAA"}},
        {"ssh-rsa AAAA", {"ssh-rsa|AAAA|"}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readAll(c.text), c.lines) << c.text;
}

TEST(AddKeyLines, TypesAndTexts)
{
    EXPECT_STREQ(addkey_key_type("ssh-rsa"), "RSA");
    EXPECT_STREQ(addkey_key_type("ssh-dss"), "DSA");
    EXPECT_STREQ(addkey_key_type("ssh-dsa"), "DSA");
    // An unknown type gives a null pointer, and so does "RSA": the names this function returns are
    // not accepted as its input.
    EXPECT_EQ(addkey_key_type("ssh-ed25519"), nullptr);
    EXPECT_EQ(addkey_key_type("RSA"), nullptr);
    EXPECT_TRUE(addkey_valid_key_text("AAAAB3Nz+/09=="));
    for (const char *bad : {"", "AB'C", "AB C", "AB-C", "AB;C"})
        EXPECT_FALSE(addkey_valid_key_text(bad)) << bad;
}

TEST(AddKeyNames, NormalisedAndQuoted)
{
    EXPECT_EQ(addkey_normalise_name("mixed"), "MIXED");
    EXPECT_EQ(addkey_normalise_name("\"Mixed\""), "Mixed");
    // Only the parts outside the quotes are put in upper case, and the quotes themselves go: a
    // becomes A, "b" stays b, c becomes C.
    EXPECT_EQ(addkey_normalise_name("a\"b\"c"), "AbC");
    // A quote inside the name is doubled, so it cannot end the quoted name early.
    EXPECT_EQ(addkey_quoted_name("we\"ird"), "\"we\"\"ird\"");
    EXPECT_EQ(addkey_quoted_text("AB'C"), "'AB''C'");
}

const char kUsage[] =
    "Usage:\n"
    "TO ADD KEYS\n  qvaddkey [opts] -s <server> <user> -p <pass> [-u beneficiary] <key file names>\n"
    "If key file name is omitted, ~/.ssh/id_dsa.pub and ~/.ssh/id_rsa.pub are tried,\nin that order.\n"
    " Optional arguments:\n"
    "  -u <beneficiary>    User to whom to add keys, if different from <user>.\n"
    "TO REMOVE KEYS\n  qvaddkey -d [opts] [-u victim] -s <server> <user> -p <pass> <key file names>\n"
    " Optional arguments:\n"
    "  -u <victim>         User from whom to revoke keys. If not given, defaults to\n"
    "                      connecting user.\n"
    "  -f                  Force qvaddkey to use keys even if they appear invalid.\n";

TEST(AddKeyProgram, UsageAndArgumentErrors)
{
    const std::string banner = "Brenvik QV7 Authentication Key Manager v7.09.02-s130116\n"
                               "Copyright (C) 1999-2013 Brenvik. All rights reserved.\n";
    // Asking for help ends with status 0, in either letter case, and a wrong command line with 1.
    // The message names the last argument read: -S wants a server and a user, so with only qv
    // given it says "after qv".
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 0, kUsage},
        {{"-h"}, 0, banner + kUsage},
        {{"--HELP"}, 0, banner + kUsage},
        {{"-x"}, 1, banner + "Unknown option -x\n"},
        {{"-S", "qv"}, 1, banner + "Argument expected after qv\n"},
        {{"-s", "qv", "sys", "-P"}, 1, banner + "Argument expected after -P\n"},
        {{"key.pub"}, 1, banner + kUsage},
    };
    for (const Case &c : cases) {
        // Every case runs with the same setting, yet a run without arguments prints the usage with
        // no banner above it.
        tooltest::Result r = tooltest::run(tooltest::tool_path("src/apps/qvaddkey/qvaddkey"), c.args,
                                           {"BRENVIK_COPYRIGHT_MESSAGE=on"});
        EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args[0]);
        // Even the help that was asked for goes to standard error.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

} // namespace
