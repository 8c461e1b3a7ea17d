/*
 * Checks the login routine, its connection-string helpers and its password prompt without a real
 * database. client_login_set_odbc puts three fake ODBC functions in place; the two connecting ones
 * note their arguments in g_fake and return the next scripted answer, and the diagnostic one
 * describes that answer. A test queues answers, runs the login and compares the calls, the return
 * code and the text on standard error. Since g_fake is global, the fixture resets it before each
 * test and the loops reset it again for each case. Tests that need typing run in a child on a
 * pseudo-terminal and send back what they saw as a string, because the child's memory is not the
 * parent's.
 */
#include "libs/clientutil/clientlogin.h"

#include "libs/clientutil/pty_session.h"

#include <sqlext.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace ptytest;

namespace {

// Takes over a string from malloc: it is copied, then freed. A null becomes "<null>", which keeps
// it apart from an empty string, and free accepts null.
std::string take(char *text)
{
    std::string s = text ? text : "<null>";
    free(text);
    return s;
}

// --- a fake Driver Manager --------------------------------------------------

struct FakeAnswer {
    SQLRETURN rc;
    std::string sqlstate;  // empty: no diagnostic record
    SQLINTEGER native;
    std::string message;
};

// The answers are used up from the front, one for each connect call, while calls grows in the
// order the login makes them.
struct FakeOdbc {
    std::vector<std::string> calls;
    std::deque<FakeAnswer> answers;
    // Stays in place until the next connect, so several diagnostic reads after one failure see the
    // same record, as with a real handle.
    FakeAnswer last{SQL_SUCCESS, "", 0, ""};
    int diag_reads = 0;
};

FakeOdbc g_fake;

// Null and "" must look different in the recorded calls: a null data source gives "connect
// (null)|sys|(null)", an empty one "connect |sys|(null)".
std::string text_of(const SQLCHAR *text)
{
    return text ? reinterpret_cast<const char *>(text) : "(null)";
}

// An empty queue means plain success, so a test that cares only about the calls need not script
// anything. Setting last in both branches keeps an earlier failure from showing up in later
// diagnostics.
SQLRETURN next_answer()
{
    if (g_fake.answers.empty()) {
        g_fake.last = {SQL_SUCCESS, "", 0, ""};
    } else {
        g_fake.last = g_fake.answers.front();
        g_fake.answers.pop_front();
    }
    return g_fake.last.rc;
}

// The lengths must be SQL_NTS because the recording reads each text up to its NUL. The entry has
// the form "connect dsn|user|password".
SQLRETURN fake_connect(SQLHDBC, SQLCHAR *dsn, SQLSMALLINT dsn_length, SQLCHAR *user, SQLSMALLINT user_length,
                       SQLCHAR *password, SQLSMALLINT password_length)
{
    EXPECT_EQ(dsn_length, SQL_NTS);
    EXPECT_EQ(user_length, SQL_NTS);
    EXPECT_EQ(password_length, SQL_NTS);
    g_fake.calls.push_back("connect " + text_of(dsn) + "|" + text_of(user) + "|" + text_of(password));
    return next_answer();
}

// No window, no output buffer and SQL_DRIVER_NOPROMPT mean that the driver may not open a dialog
// for missing values; asking for the password is left to the login routine.
SQLRETURN fake_driver_connect(SQLHDBC, SQLHWND window, SQLCHAR *in, SQLSMALLINT in_length, SQLCHAR *out,
                              SQLSMALLINT out_capacity, SQLSMALLINT *out_length, SQLUSMALLINT completion)
{
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(in_length, SQL_NTS);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(out_capacity, 0);
    EXPECT_EQ(out_length, nullptr);
    EXPECT_EQ(completion, SQL_DRIVER_NOPROMPT);
    g_fake.calls.push_back("driver " + text_of(in));
    return next_answer();
}

// Describes g_fake.last, the outcome of the latest connect. Reads are counted, including those
// that find no record.
SQLRETURN fake_get_diag_rec(SQLSMALLINT handle_type, SQLHANDLE, SQLSMALLINT record, SQLCHAR *sqlstate,
                            SQLINTEGER *native, SQLCHAR *message, SQLSMALLINT message_capacity,
                            SQLSMALLINT *message_length)
{
    EXPECT_EQ(handle_type, SQL_HANDLE_DBC);
    EXPECT_EQ(record, 1);
    ++g_fake.diag_reads;
    // The output buffers are left untouched here, so a caller that ignored the return code would
    // read its own old contents.
    if (g_fake.last.sqlstate.empty())
        return SQL_NO_DATA;
    // Copies five characters and the NUL, so a scripted state that is not empty has to be exactly
    // five characters long.
    memcpy(sqlstate, g_fake.last.sqlstate.c_str(), 6);
    *native = g_fake.last.native;
    if (message && message_capacity > 0) {
        snprintf(reinterpret_cast<char *>(message), static_cast<size_t>(message_capacity), "%s",
                 g_fake.last.message.c_str());
    }
    // Gives the full length even if the copy above was cut short, which is how ODBC lets a caller
    // notice truncation.
    if (message_length)
        *message_length = static_cast<SQLSMALLINT>(g_fake.last.message.size());
    return SQL_SUCCESS;
}

// The functions are matched to the table by position, so their order has to follow the members of
// ClientLoginOdbc.
const ClientLoginOdbc kFake = {fake_connect, fake_driver_connect, fake_get_diag_rec};
// A made-up handle that is only passed through; the fakes never look behind it.
SQLHDBC const kDbc = reinterpret_cast<SQLHDBC>(0x1234);

// The refusals after which a password may still get in.
const FakeAnswer kRefused28000{SQL_ERROR, "28000", 0, "[Brenvik][QV7 Driver] Authentication failed"};
// HY000 is ODBC's general error and says nothing about passwords by itself, so in this case the
// native code has to mark the refusal.
const FakeAnswer kRefusedNoKey{SQL_ERROR, "HY000", 0x4d410020, "[Brenvik][QV7 Driver] no key for user"};

// --- standard streams -------------------------------------------------------

// Runs f with standard error going to a file and returns what was written.
std::string capture_stderr(const std::function<void()> &f)
{
    // Text still buffered has to leave before the descriptor changes, or it would end up in the
    // capture.
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    FILE *tmp = tmpfile();
    // Switching the descriptor rather than the stream also catches text written straight to
    // descriptor 2.
    dup2(fileno(tmp), STDERR_FILENO);
    f();
    // Flushed again while descriptor 2 still leads to the file; after the next dup2 it would be
    // too late.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    // The file and descriptor 2 shared one offset, which now stands at the end of what was
    // written, so reading has to start over from the front.
    rewind(tmp);
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, tmp)) > 0)
        text.append(buffer, got);
    fclose(tmp);
    return text;
}

// Points standard input at /dev/null, or closes it, for the guard's life.
struct StdinGuard {
    int saved;
    // Needs an open standard input, as the duplicate made here is what the destructor restores.
    // While descriptor 0 is closed, the next file opened takes that number, so anything that opens
    // files should do so before the guard is built.
    explicit StdinGuard(bool closed)
    {
        saved = dup(STDIN_FILENO);
        if (closed) {
            close(STDIN_FILENO);
        } else {
            int fd = open("/dev/null", O_RDONLY);
            dup2(fd, STDIN_FILENO);
            close(fd);
        }
    }
    ~StdinGuard()
    {
        // Works for both modes: dup2 replaces /dev/null or fills the closed slot again.
        dup2(saved, STDIN_FILENO);
        close(saved);
    }
};

// Each test starts with empty calls and answers, the fakes in place and verbose output off.
// TearDown takes kFake out again and clears the variable, which is part of the process and would
// otherwise outlast the test.
class ClientLogin : public testing::Test {
protected:
    void SetUp() override
    {
        g_fake = FakeOdbc();
        client_login_set_odbc(&kFake);
        unsetenv("QV_LOGIN_VERBOSE");
    }
    void TearDown() override
    {
        client_login_set_odbc(nullptr);
        unsetenv("QV_LOGIN_VERBOSE");
    }
};

// --- connection strings -----------------------------------------------------

TEST(ConnstrAddKeys, BuildsPairsAfterTheBase)
{
    // Keys and values alternate, and a null in the place of a key ends the list. With a null base
    // no separator comes before the first pair.
    EXPECT_EQ(take(connstr_add_keys(nullptr, "SERVER", "nodes1", "UID", "sys", "PWD", "secret", "DRIVER",
                                    "Brenvik QV7", nullptr)),
              "SERVER=nodes1;UID=sys;PWD=secret;DRIVER=Brenvik QV7");
    // Any base, even an empty one, is followed by ";", and the pair then adds its own, which gives
    // the double separator.
    EXPECT_EQ(take(connstr_add_keys("", "DRIVER", "Brenvik QV7", nullptr)), ";;DRIVER=Brenvik QV7");
    EXPECT_EQ(take(connstr_add_keys("SERVER=s", "DRIVER", "Brenvik QV7", nullptr)),
              "SERVER=s;;DRIVER=Brenvik QV7");
    EXPECT_EQ(take(connstr_add_keys("DSN=x", nullptr)), "DSN=x;");
    EXPECT_EQ(take(connstr_add_keys(nullptr, nullptr)), "");
    // The first null after "PWD" stands in the place of a value and means an empty one; the second
    // ends the list.
    EXPECT_EQ(take(connstr_add_keys(nullptr, "PWD", nullptr, nullptr)), "PWD=");
}

TEST(ConnstrAddKeys, GrowsForLongBasesAndValues)
{
    std::string base(200, 'b');
    std::string value(1000, 'v');
    std::string braced(300, ';');
    // The lengths add up to 1511 characters. The 300 semicolons need quoting and take 302, so the
    // braces have to be counted when room is made.
    std::string expected = base + ";;K1=" + value + ";K2={" + braced + "}";
    EXPECT_EQ(take(connstr_add_keys(base.c_str(), "K1", value.c_str(), "K2", braced.c_str(), nullptr)), expected);
}

TEST(ConnstrHasKey, FindsKeysItemByItem)
{
    // Names match whole and without regard to case; blanks are skipped before a name but not after
    // it, and a name without "=" still counts. Text inside a braced value is no item. In
    // X={a{b;PWD=c}};PWD=d the value ends at the second closing brace, so the last PWD is an item
    // of its own while the inner one is not.
    struct Case {
        const char *connstr;
        const char *key;
        int expected;
    } cases[] = {
        {"UID=sys", "uid", 1},
        {"dsn=a;Uid=sys", "UID", 1},
        {"{UID}=sys", "UID", 1},
        {"X={PWD=a}", "PWD", 0},
        {"X={a;PWD=b};Y=1", "PWD", 0},
        {"X={a{b;PWD=c}};PWD=d", "PWD", 1},
        {"X={a{b;PWD=c}}", "PWD", 0},
        {"DSNX=a", "DSN", 0},
        {"DSN =a", "DSN", 0},
        {"  \tSERVER=a", "SERVER", 1},
        {"A=1;;UID=u", "UID", 1},
        {"A=1;DRIVER", "DRIVER", 1},
        {"DRIVER={Brenvik QV7}", "DRIVER", 1},
        {"{DSN", "DSN", 1},
        {"", "DSN", 0},
        {"A=1;B=2", "PWD", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(connstr_has_key(c.connstr, c.key), c.expected) << c.connstr << " / " << c.key;
    EXPECT_EQ(connstr_has_key(nullptr, "DSN"), 0);
}

TEST(ConnstrHasKey, ATypedPasswordAddsNoKeys)
{
    // Each password would start a new item if it were joined in as typed. Quoting wraps it in
    // braces and doubles a closing brace, so x};UID=evil becomes {x}};UID=evil} and the scan has
    // to read it as one value.
    for (const char *password : {"a;UID=evil", "x};UID=evil", "{;DRIVER=evil", "};DSN=evil;{"}) {
        std::string connstr = take(connstr_add_keys("SERVER=s", "PWD", password, nullptr));
        EXPECT_EQ(connstr_has_key(connstr.c_str(), "UID"), 0) << connstr;
        EXPECT_EQ(connstr_has_key(connstr.c_str(), "DRIVER"), 0) << connstr;
        EXPECT_EQ(connstr_has_key(connstr.c_str(), "DSN"), 0) << connstr;
        EXPECT_EQ(connstr_has_key(connstr.c_str(), "PWD"), 1) << connstr;
    }
}

// --- decisions of the login -------------------------------------------------

TEST_F(ClientLogin, GivenPasswordMakesOneConnect)
{
    setenv("QV_LOGIN_VERBOSE", "1", 1);
    // This refusal would lead to a prompt if no password had been given. Here it must be returned
    // after the single call.
    g_fake.answers = {kRefused28000};
    SQLRETURN rc = SQL_SUCCESS;
    std::string err = capture_stderr([&] { rc = client_login(kDbc, "nodes1", "sys", "pw", nullptr); });
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(g_fake.calls, std::vector<std::string>{"connect nodes1|sys|pw"});
    EXPECT_EQ(err, "[QV7 LOGIN] Password supplied, so attempting login with that.\n");
}

TEST_F(ClientLogin, MissingServerOrUserMakesOneConnectWithAWarning)
{
    // Null and empty both count as missing, yet each is handed on just as it came. The password
    // stays null too, unlike in the key-based attempt, which sends an empty one.
    setenv("QV_LOGIN_VERBOSE", "1", 1);
    struct Case {
        const char *server;
        const char *user;
        const char *call;
        const char *line;
    } cases[] = {
        {nullptr, "sys", "connect (null)|sys|(null)", "[QV7 LOGIN] warning: DSN not given.\n"},
        {"", "sys", "connect |sys|(null)", "[QV7 LOGIN] warning: DSN not given.\n"},
        {"nodes1", nullptr, "connect nodes1|(null)|(null)", "[QV7 LOGIN] warning: username not given.\n"},
        {"nodes1", "", "connect nodes1||(null)", "[QV7 LOGIN] warning: username not given.\n"},
    };
    for (const Case &c : cases) {
        // SetUp runs once for the test, not for each case, so calls and answers are cleared here.
        g_fake = FakeOdbc();
        g_fake.answers = {kRefused28000};
        SQLRETURN rc = SQL_SUCCESS;
        std::string err = capture_stderr([&] { rc = client_login(kDbc, c.server, c.user, nullptr, nullptr); });
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(g_fake.calls, std::vector<std::string>{c.call});
        EXPECT_EQ(err, c.line);
    }
}

TEST_F(ClientLogin, BracedServerIsAWholeConnectionString)
{
    // The user "sys" is passed in every case but shows up only where the server is taken as a
    // data-source name. The last row has a single character that is both first and last, which
    // must not pass for a pair of braces.
    struct Case {
        const char *server;
        const char *password;
        std::vector<std::string> calls;
    } cases[] = {
        // No server and no user named: one connect, DRIVER added.
        {"{}", nullptr, {"driver ;;DRIVER=Brenvik QV7"}},
        // A password in the string: one connect, the string unchanged; the
        // caller's user and password do not count.
        {"{DSN=x;UID=u;PWD=p}", "ignored", {"driver DSN=x;UID=u;PWD=p"}},
        {"{DRIVER={Brenvik QV7};SERVER=h;UID=u;PWD=p}", nullptr,
         {"driver DRIVER={Brenvik QV7};SERVER=h;UID=u;PWD=p"}},
        // Without one: the key-based attempt sends it without any PWD.
        {"{SERVER=h;UID=u}", "ignored", {"driver SERVER=h;UID=u;;DRIVER=Brenvik QV7"}},
        // Half a pair of braces is a data-source name.
        {"{x", "pw", {"connect {x|sys|pw"}},
        {"x}", nullptr, {"connect x}|sys|"}},
        {"{", nullptr, {"connect {|sys|"}},
    };
    for (const Case &c : cases) {
        g_fake = FakeOdbc();
        EXPECT_EQ(client_login(kDbc, c.server, "sys", c.password, nullptr), SQL_SUCCESS) << c.server;
        EXPECT_EQ(g_fake.calls, c.calls) << c.server;
    }
}

TEST_F(ClientLogin, KeyBasedResultOtherThanErrorIsFinal)
{
    setenv("QV_LOGIN_VERBOSE", "1", 1);
    struct Case {
        SQLRETURN rc;
        const char *line;
    } cases[] = {
        {SQL_SUCCESS, "[QV7 LOGIN] Key-based authentication succeeded.\n"},
        {SQL_SUCCESS_WITH_INFO, "[QV7 LOGIN] Key-based authentication failed.\n"},
        {SQL_INVALID_HANDLE, "[QV7 LOGIN] Key-based authentication failed.\n"},
    };
    for (const Case &c : cases) {
        g_fake = FakeOdbc();
        // The state 28000 is attached to every result, the successful one included, to show that
        // it is looked at only after SQL_ERROR.
        g_fake.answers = {{c.rc, "28000", 0, "refused"}};
        SQLRETURN rc = SQL_ERROR;
        // An empty password counts as none given, so the key-based attempt is made instead of a
        // password login.
        std::string err = capture_stderr([&] { rc = client_login(kDbc, "nodes1", "sys", "", nullptr); });
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(g_fake.calls, std::vector<std::string>{"connect nodes1|sys|"});
        EXPECT_EQ(err, std::string("[QV7 LOGIN] Attempting key-based authentication.\n") + c.line);
    }
}

TEST_F(ClientLogin, OnlyARefusalLeadsToThePrompt)
{
    // Standard input is not a terminal here, so where a prompt would be the
    // routine says that a password is needed; every other outcome is silent.
    struct Case {
        // State 28000 is enough whatever the native code, and HY000 counts together with
        // 0x4d410020. The row with 28001 and 0x4d410021 is close to both and must not match.
        FakeAnswer answer;
        bool prompts;
    } cases[] = {
        {kRefused28000, true},
        {kRefusedNoKey, true},
        {{SQL_ERROR, "08001", 0, "no route"}, false},
        {{SQL_ERROR, "28001", 0x4d410021, "other"}, false},
        {{SQL_ERROR, "", 0, ""}, false},  // no diagnostic record
    };
    for (const Case &c : cases) {
        g_fake = FakeOdbc();
        g_fake.answers = {c.answer};
        StdinGuard guard(false);
        SQLRETURN rc = SQL_SUCCESS;
        std::string err = capture_stderr([&] { rc = client_login(kDbc, "nodes1", "sys", nullptr, nullptr); });
        EXPECT_EQ(rc, SQL_ERROR) << c.answer.sqlstate;
        EXPECT_EQ(g_fake.calls, std::vector<std::string>{"connect nodes1|sys|"});
        // One read to look for an unknown data source, one for the refusal.
        EXPECT_EQ(g_fake.diag_reads, 2);
        EXPECT_EQ(err, c.prompts ? "A password is needed, and there is no terminal to ask for it.\n" : "")
            << c.answer.sqlstate;
        // The mark tells a caller that the login failed for want of a password, which the return
        // code alone does not show.
        EXPECT_EQ(client_login_wanted_password(), c.prompts ? 1 : 0) << c.answer.sqlstate;
    }
}

TEST_F(ClientLogin, WithoutATerminalTheMissingPasswordIsNamedWithItsOption)
{
    // Closed, redirected from a file, or a terminal: only the terminal is
    // asked.
    client_login_set_password_option("-p");
    // The option name extends the message with ": give it with -p.", and both kinds of unusable
    // input must lead to the same text.
    for (bool closed : {true, false}) {
        g_fake = FakeOdbc();
        g_fake.answers = {kRefused28000};
        SQLRETURN rc = SQL_SUCCESS;
        std::string err = capture_stderr([&] {
            // Built inside the captured function, so the capture has opened its own descriptors
            // before 0 becomes free.
            StdinGuard guard(closed);
            // /dev/null gives 1 although it is no terminal, so a 1 from this check does not mean
            // that a password can be asked for.
            EXPECT_EQ(have_console_input(), closed ? 0 : 1);
            rc = client_login(kDbc, "nodes1", "sys", nullptr, nullptr);
        });
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(g_fake.calls.size(), 1u);
        EXPECT_EQ(err, "A password is needed, and there is no terminal to ask for it: give it with -p.\n");
        EXPECT_EQ(client_login_wanted_password(), 1);
    }
    // A later login that needs none clears the mark.
    g_fake = FakeOdbc();
    g_fake.answers = {{SQL_SUCCESS, "", 0, ""}};
    EXPECT_EQ(client_login(kDbc, "nodes1", "sys", "secret", nullptr), SQL_SUCCESS);
    EXPECT_EQ(client_login_wanted_password(), 0);
    // The option name is kept between logins and the fixture does not reset it. Left set, it would
    // change the message that other tests expect.
    client_login_set_password_option(nullptr);
}

TEST_F(ClientLogin, UnknownDataSourceFallsBackToTheDriver)
{
    // The password is quoted only where the string needs it: secret goes in as it is, p;q as
    // {p;q}. A null password becomes an empty PWD= and is not left out.
    struct Case {
        const char *password;
        std::string fallback;
    } cases[] = {
        {"secret", "driver SERVER=nodes1;UID=sys;PWD=secret;DRIVER=Brenvik QV7"},
        {"p;q", "driver SERVER=nodes1;UID=sys;PWD={p;q};DRIVER=Brenvik QV7"},
        {nullptr, "driver SERVER=nodes1;UID=sys;PWD=;DRIVER=Brenvik QV7"},
    };
    for (const Case &c : cases) {
        g_fake = FakeOdbc();
        // The first answer is for the data source, the second for the driver. IM002 is the state
        // for an unknown data source, and the result of the second call has to come back
        // unchanged.
        g_fake.answers = {{SQL_ERROR, "IM002", 0, "Data source name not found"}, {SQL_SUCCESS_WITH_INFO, "", 0, ""}};
        EXPECT_EQ(client_login(kDbc, "nodes1", "sys", c.password, nullptr), SQL_SUCCESS_WITH_INFO);
        std::vector<std::string> expected{
            std::string("connect nodes1|sys|") + (c.password ? c.password : ""), c.fallback};
        EXPECT_EQ(g_fake.calls, expected);
    }
}

TEST_F(ClientLogin, OtherConnectFailuresAreReturnedAsTheyAre)
{
    g_fake.answers = {{SQL_SUCCESS_WITH_INFO, "01000", 0, "general warning"}};
    // A warning is a finished connect, so nothing further is tried, and below an error other than
    // IM002 does not lead to the driver either.
    EXPECT_EQ(connect_or_driver_connect(kDbc, nullptr, "nodes1", "sys", "pw"), SQL_SUCCESS_WITH_INFO);
    g_fake = FakeOdbc();
    g_fake.answers = {{SQL_ERROR, "08001", 0, "no route"}};
    EXPECT_EQ(connect_or_driver_connect(kDbc, nullptr, "nodes1", "sys", "pw"), SQL_ERROR);
    EXPECT_EQ(g_fake.calls.size(), 1u);
}

TEST_F(ClientLogin, VerboseSwitchReadsTheLeadingNumber)
{
    // The value is on when its leading number is not zero: " 7x" reads as 7 and is on, while "yes"
    // has no number, counts as 0 and is off.
    struct Case {
        const char *value;
        bool on;
    } cases[] = {{"1", true}, {"2", true}, {"-1", true}, {" 7x", true}, {"0", false},
                 {"yes", false}, {"", false}, {"00", false}, {nullptr, false}};
    for (const Case &c : cases) {
        if (c.value)
            setenv("QV_LOGIN_VERBOSE", c.value, 1);
        else
            unsetenv("QV_LOGIN_VERBOSE");
        // With nothing given, the login prints one line at most, and the missing data source is
        // named before the missing user.
        std::string err = capture_stderr([] { client_login(kDbc, nullptr, nullptr, nullptr, nullptr); });
        EXPECT_EQ(err, c.on ? "[QV7 LOGIN] warning: DSN not given.\n" : "") << (c.value ? c.value : "unset");
    }
}

// --- through a pseudo-terminal ----------------------------------------------

TEST(ReadPasswordNoecho, ReadsALineWithoutEcho)
{
    // "\x04" is Ctrl-D. At the start of a line it ends the input, which must give an empty string
    // and not null.
    struct Case {
        std::string typed;
        std::string line;
    } cases[] = {
        {"s3cret\n", "s3cret"},
        {std::string(300, 'k') + "\n", std::string(300, 'k')},  // beyond the first buffer
        {"\n", ""},
        {"\x04", ""},  // end of input at once
    };
    for (const Case &c : cases) {
        PtyRun run = run_in_pty(
            [] {
                std::string line = take(read_password_noecho("Password: "));
                // The child looks at the mode itself, right after the prompt returns; echo_after
                // is a separate check of the same terminal.
                termios mode;
                tcgetattr(STDIN_FILENO, &mode);
                return line + ((mode.c_lflag & ECHO) ? "|echo" : "|noecho");
            },
            "Password: ", c.typed);
        ASSERT_TRUE(WIFEXITED(run.status)) << run.screen;
        EXPECT_EQ(run.report, c.line + "|echo");
        EXPECT_FALSE(run.echo_during_prompt);
        EXPECT_TRUE(run.echo_after);
        // The Enter key is not echoed either, so the line break after the prompt has to be written
        // by the routine.
        EXPECT_EQ(screen_after(run, "Password: "), "\r\n") << "typed text shown";
    }
}

TEST(ReadPasswordNoecho, InterruptRestoresTheTerminal)
{
    // With the default disposition the process ends by SIGINT; the terminal
    // must have its echo back all the same.
    PtyRun run = run_in_pty(
        [] {
            // Set explicitly because an ignored signal stays ignored in a child, and the test
            // needs SIGINT to end the process. The "\x03" typed below is Ctrl-C, which the
            // terminal turns into that signal.
            signal(SIGINT, SIG_DFL);
            return take(read_password_noecho("Password: "));
        },
        "Password: ", "abc\x03");
    // An ordinary exit is not enough: the signal itself has to end the process, after the echo has
    // been put back.
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.screen;
    EXPECT_EQ(WTERMSIG(run.status), SIGINT);
    EXPECT_FALSE(run.echo_during_prompt);
    EXPECT_TRUE(run.echo_after);
    // The child ended inside the prompt, so it never got to return a line.
    EXPECT_EQ(run.report, "");
}

// A type that a signal handler may set while other code is running. It is global because a lambda
// used as a handler cannot capture anything.
volatile sig_atomic_t g_program_saw_sigint = 0;

TEST(ReadPasswordNoecho, InterruptWithTheProgramsOwnHandlerEndsThePrompt)
{
    PtyRun run = run_in_pty(
        [] {
            signal(SIGINT, [](int) { g_program_saw_sigint = 1; });
            std::string line = take(read_password_noecho("Password: "));
            struct sigaction now;
            // A null new action only reads the current one, so the check does not disturb what it
            // looks at.
            sigaction(SIGINT, nullptr, &now);
            bool handler_back = now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
            termios mode;
            tcgetattr(STDIN_FILENO, &mode);
            return line + (g_program_saw_sigint ? "|seen" : "|unseen") + (handler_back ? "|handler" : "|nohandler") +
                   ((mode.c_lflag & ECHO) ? "|echo" : "|noecho");
        },
        "Password: ", "abc\x03");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.screen;
    // Null marks an interrupted prompt and drops the "abc" typed so far; an empty line would have
    // given "". The program's own handler has run and a handler is still installed afterwards.
    EXPECT_EQ(run.report, "<null>|seen|handler|echo");
    EXPECT_TRUE(run.echo_after);
}

TEST(ReadPasswordNoecho, ConsoleErrorsWithoutATerminal)
{
    for (bool closed : {false, true}) {
        std::string err = capture_stderr([&] {
            StdinGuard guard(closed);
            EXPECT_EQ(read_password_noecho("Password: "), nullptr);
        });
        // A closed descriptor and an open one that is no terminal fail at different steps and have
        // different messages.
        EXPECT_EQ(err, closed ? "GetStdHandle() failed.\n" : "GetConsoleMode() failed.\n");
    }
}

TEST(WriteAll, WritesEverythingOrFails)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(write_all(fds[1], "hello", 5), 5);
    EXPECT_EQ(write_all(fds[1], "", 0), 0);
    // Zeroed so that the five bytes read are followed by a NUL for the string comparison.
    char buffer[8] = {};
    EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "hello");
    close(fds[0]);
    // Writing to a pipe with no reader raises SIGPIPE, which would end the test program. Ignored,
    // it lets the write fail and write_all return -1.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write_all(fds[1], "x", 1), -1);
    signal(SIGPIPE, SIG_DFL);
    close(fds[1]);
}

// The whole login with a person at the terminal.
TEST_F(ClientLogin, RefusedKeyLoginPromptsAndRetriesOnce)
{
    setenv("QV_LOGIN_VERBOSE", "1", 1);
    // In a report the first call ends with an empty password, hence the double bar before the
    // second. SQLConnect takes pw;x as typed, but in a connection string p;}w becomes {p;}}w}. The
    // second row also shows that a second refusal is final, and in the last an empty line ends the
    // login with the first error, leaving the queued success unused.
    struct Case {
        const char *server;
        const char *prompt;
        FakeAnswer refusal;
        std::string typed;
        FakeAnswer second;
        std::string report;
        std::vector<std::string> lines;
    } cases[] = {
        {"nodes1", nullptr, kRefused28000, "pw;x\n", {SQL_SUCCESS, "", 0, ""},
         "0|connect nodes1|sys||connect nodes1|sys|pw;x",
         {"[QV7 LOGIN] Attempting key-based authentication.", "[QV7 LOGIN] Key-based authentication failed.",
          "[QV7 LOGIN] 28000: [Brenvik][QV7 Driver] Authentication failed", "[QV7 LOGIN] Prompting for password.",
          "[QV7 LOGIN] Password authentication succeeded."}},
        {"{SERVER=h;UID=u}", "\nPassword: ", kRefusedNoKey, "p;}w\n", kRefused28000,
         "-1|driver SERVER=h;UID=u;;DRIVER=Brenvik QV7|driver SERVER=h;UID=u;;PWD={p;}}w};;DRIVER=Brenvik QV7",
         {"[QV7 LOGIN] HY000: [Brenvik][QV7 Driver] no key for user",
          "[QV7 LOGIN] Password authentication failed."}},
        {"nodes1", nullptr, kRefused28000, "\n", {SQL_SUCCESS, "", 0, ""}, "-1|connect nodes1|sys|",
         {"[QV7 LOGIN] No password entered. Not attempting further login."}},
    };
    for (const Case &c : cases) {
        g_fake = FakeOdbc();
        g_fake.answers = {c.refusal, c.second};
        std::string prompt = c.prompt ? c.prompt : "Password: ";
        // The answers are queued before the child starts, so it has its own copy. The calls it
        // records stay in that copy and have to travel back in the report.
        PtyRun run = run_in_pty(
            [&] {
                SQLRETURN rc = client_login(kDbc, c.server, "sys", nullptr, c.prompt);
                std::string report = std::to_string(rc);
                for (const std::string &call : g_fake.calls)
                    report += "|" + call;
                return report;
            },
            prompt, c.typed);
        ASSERT_TRUE(WIFEXITED(run.status)) << run.screen;
        EXPECT_EQ(run.report, c.report);
        EXPECT_FALSE(run.echo_during_prompt);
        EXPECT_TRUE(run.echo_after);
        std::string typed = c.typed.substr(0, c.typed.size() - 1);
        // The last case types only a newline, and a search for the empty text would match any
        // screen.
        if (!typed.empty()) {
            EXPECT_EQ(run.screen.find(typed), std::string::npos) << run.screen;
        }
        for (const std::string &line : c.lines)
            EXPECT_NE(run.screen.find(line + "\r\n"), std::string::npos) << line << "\n" << run.screen;
    }
}

} // namespace
