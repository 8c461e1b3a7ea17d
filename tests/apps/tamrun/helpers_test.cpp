// tamrun's own helpers: times, script paths, the connection string of the
// command line, script files, the echo of connect statements.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "apps/tamrun/tamrun.h"
#include "libs/clientutil/logsink.h"
#include "support/scratch_folder.h"

namespace {

// Calls tamrun's helper functions directly, with no child process or server, mostly over tables of
// inputs and expected results. They cover the forms of an elapsed time, the folder a script name
// is taken from, the connection string made from the options, the masked echo of a password, and
// reading a script into UTF-16 text. The file test makes a real scratch file and removes it
// itself.
struct ElapsedCase {
    int seconds;
    int microseconds;
    const char *text;
};

TEST(PrintElapsed, MinutesBelowAnHourHoursFromAnHourOn)
{
    // Tenths are cut, not rounded: 99999 microseconds give .0 and 59.999999 seconds give 0:59.9.
    // Zero and negative times give an empty text. Hours are not split into days: 90061 seconds
    // start with 25:01:01.
    const ElapsedCase cases[] = {
        {3725, 250000, "1:02:05.2"},
        {65, 0, "1:05.0"},
        {0, 0, ""},
        {-1, 0, ""},
        {0, 99999, "0:00.0"},
        {0, 100000, "0:00.1"},
        {59, 999999, "0:59.9"},
        {3599, 0, "59:59.0"},
        {3600, 0, "1:00:00.0"},
        {90061, 500000, "25:01:01.5"},
    };
    for (const ElapsedCase &c : cases)
        EXPECT_EQ(print_elapsed(c.seconds, c.microseconds), c.text) << c.seconds << " " << c.microseconds;
}

struct PathCase {
    const char *base;
    const char *name;
    const char *path;
};

TEST(ResolveScriptPath, NamesResolveAgainstTheFolderOfTheBase)
{
    // The last part of the base is a file name and is dropped; the rest is the folder. In
    // sub/main.sql with ../../x.sql the first .. cancels sub and the second has nothing left to
    // cancel, so ../x.sql remains.
    const PathCase cases[] = {
        // the folder of the base, backslashes as slashes
        {"C:\\bin\\tamrun.exe", "sub\\x.sql", "C:/bin/sub/x.sql"},
        {"tamrun", "sub/x.sql", "sub/x.sql"},
        {"", "x.sql", "x.sql"},
        {"C:/s/a/main.sql", "../Common/Init.sql", "C:/s/Common/Init.sql"},
        {"/s/a/main.sql", "./b/../c.sql", "/s/a/c.sql"},
        {"/s/a/main.sql", "b//c.sql", "/s/a/b/c.sql"},
        // names taken as they stand
        {"/s/a/main.sql", "/abs/x.sql", "/abs/x.sql"},
        {"/s/a/main.sql", "D:\\x.sql", "D:/x.sql"},
        // dots inside a name are part of it
        {"/s/main.sql", "v1..2.sql", "/s/v1..2.sql"},
        {"/s/main.sql", ".hidden.sql", "/s/.hidden.sql"},
        // ".." that cannot climb: kept in a relative path, stopped at a root
        {"", "../x.sql", "../x.sql"},
        {"sub/main.sql", "../../x.sql", "../x.sql"},
        {"../a/main.sql", "../b.sql", "../b.sql"},
        {"/main.sql", "../x.sql", "/x.sql"},
        {"C:/main.sql", "../x.sql", "C:/x.sql"},
    };
    for (const PathCase &c : cases)
        EXPECT_EQ(resolve_script_path(c.base, c.name), c.path) << c.base << " + " << c.name;
}

struct ConnectionCase {
    TamConnectionOptions options;
    bool built;
    std::u16string string;
    std::string message;
};

TEST(ConnectionString, BuiltFromTheOptionsOrRefusedWithAReason)
{
    const std::string together = "All of s, u and p options must be used together\n";
    const std::string braces =
        "Parameters u and p should not be used with s when specifies the entire connection using {} \n";
    // A system that starts with { is taken as the whole connection string. Its closing brace may
    // be absent, and a lone { still counts as built, with an empty string as the result.
    const ConnectionCase cases[] = {
        {{true, true, true, "qv", "sys", "pw"}, true, u"DSN=qv;UID=sys;PWD=pw;", ""},
        // a value that would end its pair is braced, "}" doubled
        {{true, true, true, "qv", "a;b", "x}y;z"}, true, u"DSN=qv;UID={a;b};PWD={x}}y;z};", ""},
        {{true, true, true, "qv", "Jörg", "pw"}, true, u"DSN=qv;UID=Jörg;PWD=pw;", ""},
        {{true, false, false, "{DSN=x;UID=y}", "", ""}, true, u"DSN=x;UID=y", ""},
        {{true, false, false, "{", "", ""}, true, u"", ""},
        {{true, false, false, "{DSN=x;UID=y", "", ""}, true, u"DSN=x;UID=y", ""},
        {{true, true, false, "{DSN=x;UID=y}", "u", ""}, false, u"", braces},
        {{true, false, true, "{DSN=x}", "", "p"}, false, u"", braces},
        {{true, true, false, "qv", "sys", ""}, false, u"", together},
        {{}, false, u"", together},
    };
    for (const ConnectionCase &c : cases) {
        std::string err;
        // err and its sink are new in each round, so a case is compared with its own message
        // alone.
        log_sink_scope told(log_text_sink(&err));
        std::u16string built;
        EXPECT_EQ(build_connection_string(c.options, built), c.built) << c.options.system;
        EXPECT_EQ(built, c.string) << c.options.system;
        EXPECT_EQ(err, c.message) << c.options.system;
    }
}

TEST(ConnectPassword, TheEchoShowsStars)
{
    // The eight stars are a fixed number and take the place of the quotes too, so the echo says
    // nothing of the password's length.
    EXPECT_EQ(mask_connect_password(u"connect to qv user ann password 'S3cret'"),
              u"connect to qv user ann password ********");
    EXPECT_EQ(mask_connect_password(u"CONNECT TO qv USER ann USING s3cret"), u"CONNECT TO qv USER ann USING ********");
    EXPECT_EQ(mask_connect_password(u"connect\tto qv user ann\npassword\tpw"),
              u"connect\tto qv user ann\npassword\t********");
    // With no password in the statement the text comes back as it was.
    EXPECT_EQ(mask_connect_password(u"connect"), u"connect");
}

TEST(ScriptFile, ReadAsUtf8WithoutCarriageReturnsBeforeLineFeeds)
{
    const std::string path = qvtest::make_scratch_file("tamrun_file_", "select 'Grüße';\r\nx\ry\r\n");
    std::u16string text;
    ASSERT_TRUE(read_text_file_wide(path, text));
    // Only a \r before a line feed goes; the one between x and y is part of the text and stays.
    EXPECT_EQ(text, u"select 'Grüße';\nx\ry\n");
    unlink(path.c_str());
    EXPECT_FALSE(read_text_file_wide(path, text));
}

} // namespace
