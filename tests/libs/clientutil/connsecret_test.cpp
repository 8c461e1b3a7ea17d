// The passwords of connection strings blanked in place, as they are in the
// argument lists of the tools.
#include "libs/clientutil/connsecret.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A value is overwritten over its full length, blanks around it included: " b " gives three NULs.
// In braces a semicolon and a doubled "}}" belong to the value, so "{a;b}}c}" is blanked as eight
// characters. Keys must match whole, in any case, which is why PWDX and XPWD keep theirs.
TEST(ConnstrBlankPasswords, OverwritesEveryPasswordValueAndNothingElse)
{
    // NUL bytes written as "#".
    const std::pair<std::string, std::string> cases[] = {
        {"DSN=qv;UID=bob;PWD=secret", "DSN=qv;UID=bob;PWD=######"},
        {"pwd=a;Password = b ;DSN=x", "pwd=#;Password =###;DSN=x"},
        {"DSN=qv;PWD={a;b}}c};UID=bob", "DSN=qv;PWD=########;UID=bob"},
        {"PWD=;DSN=qv", "PWD=;DSN=qv"},
        {"DSN=qv;PWDX=kept;XPWD=kept", "DSN=qv;PWDX=kept;XPWD=kept"},
        {"DSN=qv", "DSN=qv"},
        {"", ""},
    };
    for (const auto &[in, out] : cases) {
        std::string text = in;
        connstr_blank_passwords(text.data());
        for (char &c : text)
            c = c == '\0' ? '#' : c;
        EXPECT_EQ(text, out) << in;
    }
}

TEST(ConnstrBlankPasswords, AServerTextInBracesIsAWholeConnectionString)
{
    // Only text that begins with a brace is touched. The outer closing brace ends the last value
    // and stays; without one, the value is blanked up to the end of the text.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"{DSN=qv;PWD=secret}", "{DSN=qv;PWD=      }"},
        {"{DSN=qv;PWD={a;b};UID=u}", "{DSN=qv;PWD=     ;UID=u}"},
        {"{PWD=open", "{PWD=    "},
        {"DSN=qv;PWD=secret", "DSN=qv;PWD=secret"},
        {"qv", "qv"},
        {"", ""},
    };
    for (const auto &c : cases) {
        std::string text = c.in;
        connstr_blank_braced_passwords(text.data(), ' ');
        EXPECT_EQ(text, c.out) << c.in;
    }
}

} // namespace
