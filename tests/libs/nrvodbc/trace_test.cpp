// The debug file and the call trace.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "driver_test_util.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/trace.h"

namespace {

// Ends the variable argument list of trace_call. It is typed because a bare 0 would be passed as
// an int, which is narrower than the pointer expected there.
const char *const kEnd = nullptr;

// The debug file is global state, so SetUp resets it before opening a fresh one and TearDown
// resets it again. A test that wants another file has to reset first as well.
class DebugFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(odbc_locale_set("C.UTF-8"), 0);
        path_ = drvtest::config().path("debug.log");
        std::filesystem::remove(path_);
        debug_log_reset_for_tests();
        // The header is written when the file is opened, so the banner has to be in place before
        // that.
        snprintf(g_debug_banner, sizeof g_debug_banner, "banner line");
        ASSERT_EQ(open_debug_file(path_.c_str(), "w"), 0);
    }
    void TearDown() override { debug_log_reset_for_tests(); }

    // The text written since the header.
    std::string body()
    {
        // Lines may still sit in the stream's buffer, where reading the file by its path would not
        // see them.
        fflush(g_debug_file);
        std::string all = qvtest::read_file(path_);
        size_t at = all.find("Pointer size is 8 bytes\n\n");
        // 25 is the length of the marker, 23 characters and two newlines. If the marker is
        // missing, the whole text is returned, so that a failed expectation shows it.
        return at == std::string::npos ? all : all.substr(at + 25);
    }
    // The trace block without its time stamp and process line.
    std::string block()
    {
        std::string b = body();
        // The inner search finds the first newline and the outer one the second, so the block
        // starts on the third line.
        size_t nl = b.find('\n', b.find('\n') + 1);
        return b.substr(nl + 1);
    }

    std::string path_;
};

TEST_F(DebugFile, HeaderAndPrivateMode)
{
    std::string all = qvtest::read_file(path_);
    // The time changes from run to run, so only its form is matched; the rest of the header is
    // compared exactly.
    std::regex head(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} UTC  --- QV7 ODBC debug file ---\n)");
    EXPECT_TRUE(std::regex_search(all, head)) << all;
    size_t first = all.find('\n');
    EXPECT_EQ(all.substr(first + 1),
              "banner line\n\nDRIVER INFORMATION\nODBC driver version is 7.09.02-s130116\nSQLLEN is 8 bytes\n"
              "SQLWCHAR is 2 bytes\nUnicode entrypoints are included\n\nENVIRONMENT INFORMATION\n"
              "Platform is Linux 64-bit\nIntegers are little-endian\nPointer size is 8 bytes\n\n");
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DebugFile, LinesEndInOneNewline)
{
    // One text brings its own newline and the next does not: a newline is added only where it is
    // missing. The 1500 characters after them have to arrive uncut.
    debug_log("one %d\n", 1);
    debug_log("two %d", 2);
    debug_log("%s", std::string(1500, 'z').c_str());
    std::string b = body();
    // The stamp is 27 characters long: a date of 10, a blank, a time of 12, a blank and "UTC".
    std::regex line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} UTC  one 1\n.{27}  two 2\n.{27}  z{1500}\n$)");
    EXPECT_TRUE(std::regex_match(b, line)) << b.substr(0, 200);
}

TEST_F(DebugFile, NeverFollowsASymbolicLink)
{
    debug_log_reset_for_tests();
    std::string target = drvtest::config().path("victim");
    std::string link = drvtest::config().path("link.log");
    { std::ofstream(target) << "keep"; }
    // create_symlink fails if the name is already taken, for instance by an earlier run.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    testing::internal::CaptureStderr();
    EXPECT_NE(open_debug_file(link.c_str(), "w"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "NRVODBC: " + link + " is a symbolic link: not opened as a log\n");
    EXPECT_EQ(g_debug_file, nullptr);
    // Opening with "w" through the link would have emptied the target, so its old content shows
    // that the link was not followed.
    EXPECT_EQ(qvtest::read_file(target), "keep");
    EXPECT_NE(open_debug_file(drvtest::config().path("no/such/dir.log").c_str(), "w"), 0);
    // Both opens failed and there is no file, so this call has to return without writing.
    debug_log("nothing happens");
}

// A file that was there before, readable by others, becomes private to its
// owner when the driver opens it, appending or not.
TEST_F(DebugFile, AnExistingFileIsMadePrivate)
{
    debug_log_reset_for_tests();
    // Both modes are tried because permissions given at creation have no effect on a file that
    // already exists; they have to be changed separately, whether the content is kept or not.
    for (const char *mode : {"a", "w"}) {
        std::string path = drvtest::config().path(std::string("open-") + mode + ".log");
        { std::ofstream(path) << "before\n"; }
        // Set explicitly, since the mode of the new file depends on the umask.
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        ASSERT_EQ(open_debug_file(path.c_str(), mode), 0) << mode;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << mode;
        debug_log_reset_for_tests();
    }
}

TEST_F(DebugFile, AppendKeepsTheOldContent)
{
    debug_log("first run");
    debug_log_reset_for_tests();
    ASSERT_EQ(open_debug_file(path_.c_str(), "a"), 0);
    std::string all = qvtest::read_file(path_);
    EXPECT_NE(all.find("first run"), std::string::npos);
    // The search starts at the old line, so it can only find the header of the second opening and
    // not that of the first.
    EXPECT_NE(all.find("--- QV7 ODBC debug file ---", all.find("first run")), std::string::npos);
}

TEST_F(DebugFile, MessageBoxGoesToTheLogAndStandardError)
{
    testing::internal::CaptureStderr();
    // 29 is the length of the formatted message with its newline; the "NRVODBC: " put in front is
    // not counted.
    EXPECT_EQ(show_message_box("Sockets Startup Error: %d\n", 10093), 29);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "NRVODBC: Sockets Startup Error: 10093\n");
    EXPECT_NE(body().find("  NRVODBC: Sockets Startup Error: 10093\n"), std::string::npos);
}

TEST_F(DebugFile, TraceBlockLayout)
{
    SQLSMALLINT type = 3;
    // TRT joins a type with a table of names: under TRN_HANDLE_TYPE 3 prints as SQL_HANDLE_STMT,
    // and 9, which has no name there, as unknown. The second argument picks ENTRY (1) or EXIT (0).
    trace_call("SQLFreeHandle", 1, 0, "HandleType", TRT(TR_SMALLINT, TRN_HANDLE_TYPE), 3, "Handle", TR_HANDLE, 0,
               reinterpret_cast<void *>(0x1234), "Other", TRT(TR_SMALLINT, TRN_HANDLE_TYPE), 9, kEnd);
    (void)type;
    std::string b = body();
    char first[64];
    snprintf(first, sizeof first, "\n     %5d %-8x ENTRY SQLFreeHandle\n", static_cast<int>(getpid()),
             static_cast<unsigned>(gettid()));
    // The block starts right behind the 27 characters of the time stamp. The next line has the
    // process id in decimal and the thread id in hex, both padded.
    EXPECT_EQ(b.substr(27, strlen(first)), first);
    EXPECT_EQ(block(), "     SQLSMALLINT    HandleType          3 (SQL_HANDLE_STMT)\n"
                       "     SQLHANDLE      Handle              0x1234\n"
                       "     SQLSMALLINT    Other               9 (unknown)\n\n");
}

TEST_F(DebugFile, ExitBlockShowsOutputsOnlyOnSuccess)
{
    // The upper two bytes are the letters M and A, printed lower one first, and the low half is
    // printed as four hex digits: 0x4D410020 becomes AM0020.
    SQLINTEGER native = 0x4D410020;
    trace_call("SQLGetDiagRecA", 0, 0, "NativeError", TRT(TR_INTEGER_PTR, TRN_SERVER_CODE), 1, &native, kEnd);
    std::string ok = body();
    EXPECT_NE(ok.find(" -> 1296105504 (AM0020)\n"), std::string::npos) << ok;
    EXPECT_NE(ok.find("EXIT  SQLGetDiagRecA returned 0 (SQL_SUCCESS)"), std::string::npos);

    // A new file is started so that the "->" of the successful call cannot be found in the checks
    // on the failed one.
    debug_log_reset_for_tests();
    ASSERT_EQ(open_debug_file(path_.c_str(), "w"), 0);
    // After an error the output may not have been set, so only its address is printed and not the
    // value behind it.
    trace_call("SQLGetDiagRecA", 0, -1, "NativeError", TRT(TR_INTEGER_PTR, TRN_SERVER_CODE), 1, &native, kEnd);
    std::string failed = body();
    EXPECT_NE(failed.find("EXIT  SQLGetDiagRecA returned -1 (SQL_ERROR)"), std::string::npos);
    char addr[32];
    snprintf(addr, sizeof addr, "%p\n", static_cast<void *>(&native));
    EXPECT_NE(failed.find(addr), std::string::npos);
    EXPECT_EQ(failed.find("->"), std::string::npos);
}

TEST_F(DebugFile, TextRules)
{
    std::string long_text(200, 'a');
    // Text lengths go through a variable argument list, where no conversion to the expected type
    // takes place, hence the long long casts. The list cannot be read past an argument of unknown
    // type, so the block ends there and "After" does not appear.
    trace_call("T", 1, 0, "Long", TR_CHAR_PTR, 1, 200LL, long_text.c_str(), "Escapes", TR_CHAR_PTR, 1,
               static_cast<long long>(SQL_NTS), "t\tr\r\"q\"\\", "Wide", TR_WCHAR_PTR, 1,
               static_cast<long long>(SQL_NTS), u"h\u00e9\n", "Unknown", 4, 5, "After", TR_SMALLINT, 1, kEnd);
    std::string b = block();
    char addr[32];
    snprintf(addr, sizeof addr, "%p", static_cast<const void *>(long_text.c_str()));
    // The true length of 200 is shown, but the text is cut to 150 characters, with dots behind the
    // closing quote.
    EXPECT_NE(b.find(std::string("     SQLCHAR *      Long                ") + addr + " [200 bytes] \"" +
                     std::string(150, 'a') + "\"...\n"),
              std::string::npos)
        << b;
    // Carriage return, quote and backslash have short escapes, while a tab is printed as \x09.
    EXPECT_NE(b.find("[SQL_NTS] \"t\\x09r\\r\\\"q\\\"\\\\\"\n"), std::string::npos) << b;
    EXPECT_NE(b.find("[SQL_NTS] \"h\xC3\xA9\\n\"\n"), std::string::npos) << b;
    EXPECT_NE(b.find("     unknown type   Unknown             unknown type 4\n\n"), std::string::npos) << b;
    EXPECT_EQ(b.find("After"), std::string::npos);
}

TEST_F(DebugFile, PasswordsNeverReachTheFile)
{
    const char *cs = "DSN=dw;UID=sys;PWD=secret;Other=1";
    // The password holds a semicolon and a doubled brace, so it ends neither at the first
    // semicolon nor at the first closing brace. Stopping at either would leave its tail in the
    // log.
    const char *braced = "dsn=dw;pwd={se;cr}}et};x=y";
    std::u16string wide = u"DSN=dw;Password=hunter2";
    // Connection strings are searched for password keys and keep the rest readable. A parameter
    // marked TRN_PASSWORD is masked as a whole.
    trace_call("SQLDriverConnectA", 1, 0, "In", TRT(TR_CHAR_PTR, TRN_CONNECTION_STRING), 1,
               static_cast<long long>(SQL_NTS), cs, "Braced", TRT(TR_CHAR_PTR, TRN_CONNECTION_STRING), 1,
               static_cast<long long>(SQL_NTS), braced, "Wide", TRT(TR_WCHAR_PTR, TRN_CONNECTION_STRING), 1,
               static_cast<long long>(SQL_NTS), wide.c_str(), "Authentication", TRT(TR_CHAR_PTR, TRN_PASSWORD), 1,
               static_cast<long long>(SQL_NTS), "topsecret", kEnd);
    std::string b = block();
    // One fixed mask, whatever the length: the log does not tell it either.
    EXPECT_NE(b.find("\"DSN=dw;UID=sys;PWD=********;Other=1\""), std::string::npos) << b;
    EXPECT_NE(b.find("\"dsn=dw;pwd={********};x=y\""), std::string::npos) << b;
    EXPECT_NE(b.find("\"DSN=dw;Password=********\""), std::string::npos) << b;
    EXPECT_NE(b.find("\"********\""), std::string::npos) << b;
    for (const char *secret : {"secret", "se;cr", "hunter2", "topsecret"})
        EXPECT_EQ(b.find(secret), std::string::npos) << secret;
}

TEST(ConnectionStringMask, EveryValueBecomesOneMask)
{
    // Keys match in either case and with blanks around them, but only as whole keys: PWDX stays,
    // and so does a pwd= inside another key's braces. An empty value gets the mask too, and an
    // unclosed brace is masked to the end of the text.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"DSN=a;PWD=x", "DSN=a;PWD=********"},
        {"PWD=;UID=u", "PWD=********;UID=u"},
        {" pwd ={a}}b;c} ;x=1", " pwd ={********} ;x=1"},
        {"PASSWORD={open", "PASSWORD={********"},
        {"UID={pwd=x};PWDX=y", "UID={pwd=x};PWDX=y"},
        {"DSN=a;;PWD=x;", "DSN=a;;PWD=********;"},
    };
    for (const Case &c : cases) {
        std::string t = c.in;
        mask_connection_string_passwords(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

TEST(StatementMask, PasswordLiteralsAreMasked)
{
    // A literal is masked only when it directly follows PASSWORD or IDENTIFIED BY as a keyword.
    // The word inside a literal, a comment or a longer name does not count, nor does a column
    // called password with a literal further on. Doubled quotes belong to the value, the U& prefix
    // stays, and a missing closing quote is not added.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"CREATE USER bob PASSWORD 'S3cret'", "CREATE USER bob PASSWORD '********'"},
        {"alter user bob password 'it''s'", "alter user bob password '********'"},
        {"ALTER USER \"Bob\" PASSWORD\n  \"x\" ADD TO g", "ALTER USER \"Bob\" PASSWORD\n  \"********\" ADD TO g"},
        {"CREATE USER u IDENTIFIED  BY 'pw' DEFAULT SCHEMA s",
         "CREATE USER u IDENTIFIED  BY '********' DEFAULT SCHEMA s"},
        {"create user u password U&'p\\00e9'", "create user u password U&'********'"},
        {"CREATE USER u PASSWORD 'cut", "CREATE USER u PASSWORD '********"},
        {"SELECT 'PASSWORD ''x''' FROM t", "SELECT 'PASSWORD ''x''' FROM t"},
        {"SELECT password FROM users WHERE name = 'a'", "SELECT password FROM users WHERE name = 'a'"},
        {"-- password 'x'\nSELECT 1", "-- password 'x'\nSELECT 1"},
        {"SELECT mypassword, 'y' FROM t", "SELECT mypassword, 'y' FROM t"},
    };
    for (const Case &c : cases) {
        std::string t = c.in;
        mask_statement_passwords(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

// Statement texts reach the debug file through the trace and through the
// driver's own lines; the password is masked in both.
TEST_F(DebugFile, StatementPasswordsNeverReachTheFile)
{
    const char *narrow = "CREATE USER bob PASSWORD 'Narrow-1'";
    // The accented letter lies inside the password, so the mask has to cover it as well in wide
    // text.
    std::u16string wide = u"ALTER USER bob IDENTIFIED BY 'Wide-2\u00e9'";
    trace_call("SQLExecDirect", 1, 0, "StatementText", TR_CHAR_PTR, 1, static_cast<long long>(SQL_NTS), narrow,
               "Wide", TR_WCHAR_PTR, 1, static_cast<long long>(SQL_NTS), wide.c_str(), kEnd);
    // The password comes in through %s, so masking the format string alone would miss it; the
    // finished line has to be masked.
    debug_log("lclExecDirect running <%s>\n", "alter user x password 'Line-3'");
    std::string b = body();
    EXPECT_NE(b.find("\"CREATE USER bob PASSWORD '********'\""), std::string::npos) << b;
    EXPECT_NE(b.find("\"ALTER USER bob IDENTIFIED BY '********'\""), std::string::npos) << b;
    EXPECT_NE(b.find("lclExecDirect running <alter user x password '********'>"), std::string::npos) << b;
    for (const char *secret : {"Narrow-1", "Wide-2", "Line-3"})
        EXPECT_EQ(b.find(secret), std::string::npos) << secret;
}

TEST(DebugLogOff, NothingIsFormattedWithoutAFile)
{
    debug_log_reset_for_tests();
    // A null text under %s would crash a formatter that ran.
    const char *volatile none = nullptr;
    debug_log("%s", none);
    // Address 1 is not readable, so the trace has to return before it touches the text.
    trace_call("X", 1, 0, "Text", TR_CHAR_PTR, 1, static_cast<long long>(SQL_NTS),
               reinterpret_cast<const char *>(1), kEnd);
    // Getting this far without a crash is the whole check.
    SUCCEED();
}

} // namespace
