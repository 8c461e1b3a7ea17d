// Transport and login of qvtestserver, spoken to with raw bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "server/testserver_process.h"
#include "server/wire_client.h"
#include "support/scratch_folder.h"

using namespace qvts;

namespace {

// The defaults: NRB version 5, the server converts CSV, rows up to 1 MiB.
const char *kAttributes =
    "BE 80 81 03 01 14 F6 84 01 00 85 01 2A 86 01 01 87 01 01 88 01 05 89 01 01 8A 02 00 80 8C 01 01 8D 01 01 8E 03 "
    "10 00 00 00 00";

// Replies and expectations are both compared as hex text, so a mismatch prints readable octets.
// The prefix checks further down rely on its form, upper-case pairs parted by one space, as in "A1
// 80".
std::string hx(const std::string &s)
{
    return hex_string(s);
}

// One server process for the length of a test, with the sys password fixed to "pw". Clients
// declared after it are destroyed first, so their sockets go before the process does.
struct Server {
    std::unique_ptr<TestServerProcess> proc;
    // Takes the arguments by value because it appends to them. A test that needs another sys
    // password has to use TestServerProcess directly.
    explicit Server(std::vector<std::string> args)
    {
        args.push_back("--sys-password");
        args.push_back("pw");
        proc = std::make_unique<TestServerProcess>(args);
    }
    // False also when the process did not start, so asserting on this covers both the start and
    // the connection.
    bool connect(WireClient &c) { return proc->ok() && c.connect_to(proc->host, proc->port); }
};

TEST(Transport, HelpNamesEveryOption)
{
    std::string cmd = testserver_binary() + " --help";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    // Reads to the end of the output, so the child can't block on a full pipe or lose its reader
    // before it exits.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // pclose() gives the wait status of the shell; 0 means that the command ran and exited with
    // code 0.
    EXPECT_EQ(pclose(p), 0);
    for (const char *o : {"--listen",
                          "--db",
                          "--config",
                          "--sys-password",
                          "--user",
                          "--user-blank",
                          "--user-key",
                          "--version",
                          "--no-version",
                          "--share-statements",
                          "--no-statement-numbers",
                          "--unicode",
                          "--binary",
                          "--max-identifier",
                          "--max-row-size",
                          "--unknown-attribute",
                          "--no-tls",
                          "--tls-fault",
                          "--redirect",
                          "--redirect-unforced",
                          "--refuse-unforced",
                          "--log-statements",
                          "--hex-log",
                          "--capture-dir",
                          "--fail-begin-once",
                          "--fail-commit",
                          "--drop-mid-reply",
                          "--unknown-type-tag",
                          "--strict-handles",
                          "--first-session-id"})
        EXPECT_NE(out.find(o), std::string::npos) << o;
}

TEST(Transport, BadOptionIsNamed)
{
    // popen() hands over standard output alone, so the error text has to be redirected into it.
    std::string cmd = testserver_binary() + " --frobnicate 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512] = {0};
    // One octet of the buffer stays free for the terminator set next, because fread() adds none.
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    buf[n] = 0;
    EXPECT_NE(pclose(p), 0);
    EXPECT_NE(std::string(buf).find("'frobnicate'"), std::string::npos) << buf;
}

TEST(Transport, ListensOnEveryAddressAndStopsOnSigterm)
{
    // Port 0 lets the system pick a free port, so tests running side by side don't collide. The
    // actual ports are known only from what the process reports.
    TestServerProcess p({"--listen", "127.0.0.1:0", "--listen", "127.0.0.2:0"});
    ASSERT_TRUE(p.ok()) << p.error;
    ASSERT_EQ(p.listening.size(), 2u);
    // rfind() with position 0 tests for a prefix: the address is known in advance, the port after
    // the colon is not.
    EXPECT_EQ(p.listening[1].rfind("127.0.0.2:", 0), 0u);
    WireClient idle; // an open connection must not hold up the shut-down
    ASSERT_TRUE(idle.connect_to(p.host, p.port));
    EXPECT_EQ(p.stop(), 0);
}

TEST(Transport, RequestArrivingOneOctetAtATimeIsRead)
{
    Server s({"--first-session-id", "42"});
    WireClient c;
    ASSERT_TRUE(s.connect(c));
    // The prefix C3 00 is a complete element with an empty value. It must draw no answer, since
    // the first reply read below has to be the one to Initialize.
    std::string req = wire("C3 00") + initialize_request("sys", "pw"); // debug-level prefix first
    for (char ch : req) {
        ASSERT_TRUE(c.send(std::string(1, ch)));
        // The pause makes it likely that the octets reach the server in separate reads, so that
        // tags, lengths and values are cut at each possible place.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Session id 42 is the 85 01 2A in kAttributes. The two closing 00 00 pairs end the AD and A1
    // elements; the pair that ends BE is already part of kAttributes.
    EXPECT_EQ(hx(c.read_reply()), hx(wire(std::string("A1 80 02 01 00 AD 80 ") + kAttributes + " 00 00 00 00")));
}

TEST(Login, RefusalsAndBlankPassword)
{
    Server s({"--user", "bob:secret", "--user", "ann:x", "--user-blank", "ann"});
    struct Case {
        const char *user;
        // A std::string and not a char pointer, because the blank password starts with a zero
        // octet: "\0JQX" needs its length of 4 given, or it would end up empty.
        std::string password;
        std::string expect; // hex prefix of the reply
    } cases[] = {
        {"sys", "wrong", "A2 80 02 01 00 AD 80 B1 80 A0 80 01 04 20 00 41 4D 00 00 00 00 00 00 00 00"},
        {"nobody", "pw", "A2 80 02 01 00 AD 80 B6 80 00 00 00 00 00 00"},
        {"bob", std::string("\0JQX", 4), "A2 80 02 01 00 AD 80 B1 80 A0 80 01 04 20 00 41 4D 00 00 00 00 00 00 00 00"},
        {"ann", std::string("\0JQX", 4), "A1 80 02 01 00 AD 80 BE 80"},
        {"BOB", "secret", "A1 80 02 01 00 AD 80 BE 80"},
    };
    // The cases show that a wrong password and an unknown user get different refusals (B1 and B6),
    // that the blank password works for ann but not for bob, and that BOB logs in as bob, so the
    // case of a user name doesn't matter.
    for (const Case &k : cases) {
        WireClient c;
        ASSERT_TRUE(s.connect(c));
        ASSERT_TRUE(c.send(initialize_request(k.user, k.password)));
        std::string r = hx(c.read_reply());
        std::string e = hx(wire(k.expect));
        // Compares just as many characters as the expectation has. The accepted cases stop at BE
        // 80, which leaves the attributes, and with them the session id, unchecked here.
        EXPECT_EQ(r.substr(0, e.size()), e) << k.user;
    }
}

TEST(Login, UsersFromAConfigurationFile)
{
    const std::string path =
        qvtest::make_scratch_file("qvts-config-", "# test users\nuser carl:open sesame\nsys-password = other\n");
    // Not the Server helper: it would add its own --sys-password, while this test wants the one
    // from the file.
    TestServerProcess p({"--config", path});
    // Removed before the first assertion, so a failing test leaves no file behind. This relies on
    // the server having read the file by the time the constructor returns.
    unlink(path.c_str());
    ASSERT_TRUE(p.ok()) << p.error;
    // The first pair spells out its type so that the braced list can be deduced. The space in
    // "open sesame" checks that a password runs to the end of its line.
    for (auto [user, pw] : {std::pair<const char *, const char *>{"carl", "open sesame"}, {"sys", "other"}}) {
        WireClient c;
        ASSERT_TRUE(c.connect_to(p.host, p.port));
        EXPECT_FALSE(login(c, user, pw).empty()) << user;
    }
}

TEST(Login, NothingRunsBeforeLogin)
{
    Server s({});
    WireClient c;
    ASSERT_TRUE(s.connect(c));
    ASSERT_TRUE(c.send(execute_request(1, "SELECT 1")));
    // The refusal comes inside A9, the element that also answers an execute after login, but under
    // A2 instead of A1.
    EXPECT_EQ(hx(c.read_reply()), hx(wire("A2 80 02 01 00 A9 80 AF 80 80 01 01 00 00 00 00 00 00")));
}

TEST(Login, AttributeSwitches)
{
    struct Case {
        std::vector<std::string> args;
        // Switched-off values turn to 0 or vanish: --no-version drops 81 and "absent" drops 86,
        // while "--share-statements 0" keeps it as 86 01 00. In the second case 70199 is 01 12 37
        // in hex and the identifier limit 32 is 8A 01 20; the unknown attribute shows up as 8B.
        const char *attrs;
    } cases[] = {
        {{"--no-version", "--share-statements", "0", "--no-statement-numbers", "--unicode", "0", "--binary", "0"},
         "BE 80 84 01 00 85 01 01 86 01 00 88 01 05 89 01 00 8A 02 00 80 8C 01 00 8D 01 01 8E 03 10 00 00 00 00"},
        {{"--version", "70199", "--share-statements", "absent", "--unknown-attribute", "--max-identifier", "32"},
         "BE 80 81 03 01 12 37 84 01 00 85 01 01 87 01 01 88 01 05 89 01 01 8A 01 20 8B 01 00 8C 01 01 8D 01 01 8E 03 "
         "10 00 00 00 00"},
    };
    for (const Case &k : cases) {
        // The attributes are fixed by the command line, so each case needs a process of its own.
        // Neither sets a first session id, hence 85 01 01.
        Server s(k.args);
        WireClient c;
        ASSERT_TRUE(s.connect(c));
        ASSERT_TRUE(c.send(initialize_request("sys", "pw")));
        EXPECT_EQ(hx(c.read_reply()), hx(wire(std::string("A1 80 02 01 00 AD 80 ") + k.attrs + " 00 00 00 00")));
    }
}

TEST(Login, RedirectThenTerminate)
{
    Server s({"--redirect", "127.0.0.2:7001", "--redirect-unforced"});
    {
        WireClient c;
        ASSERT_TRUE(s.connect(c));
        ASSERT_TRUE(c.send(initialize_request("sys", "pw", 0)));
        std::string r = hx(c.read_reply());
        EXPECT_NE(r.find("BE 80 81 03 01 14 F6 82 04 7F 00 00 02 83 02 1B 59 84 01 00"), std::string::npos) << r;
        ASSERT_TRUE(c.send(wire("A0 80 02 01 00 02 01 00 81 00 00 00")));
        EXPECT_EQ(hx(c.read_reply()), hx(wire("A1 80 02 01 00 A1 80 00 00 00 00")));
        // The server answers the terminate request first and then closes the connection itself.
        EXPECT_TRUE(c.wait_closed());
    }
    WireClient forced;
    ASSERT_TRUE(s.connect(forced));
    // With --redirect-unforced a forced login (last argument 1) is let in on the same server, so
    // the reply must carry no address.
    ASSERT_TRUE(forced.send(initialize_request("sys", "pw", 1)));
    std::string r = hx(forced.read_reply());
    EXPECT_EQ(r.find("82 04 7F"), std::string::npos) << r;
    EXPECT_EQ(r.rfind("A1 80", 0), 0u);
}

TEST(Login, RedirectChainOfTwo)
{
    // Started from the end of the chain backwards, because each server needs the port of the next
    // one on its command line.
    TestServerProcess last({"--sys-password", "pw"});
    ASSERT_TRUE(last.ok()) << last.error;
    TestServerProcess middle({"--redirect", "127.0.0.1:" + std::to_string(last.port), "--sys-password", "pw"});
    ASSERT_TRUE(middle.ok()) << middle.error;
    TestServerProcess first({"--redirect", "127.0.0.1:" + std::to_string(middle.port), "--sys-password", "pw"});
    ASSERT_TRUE(first.ok()) << first.error;
    int port = first.port;
    for (int hop = 0; hop < 3; ++hop) {
        WireClient c;
        ASSERT_TRUE(c.connect_to("127.0.0.1", port));
        // Only the first hop is unforced. The middle server still redirects the forced login, as
        // it runs without --redirect-unforced.
        ASSERT_TRUE(c.send(initialize_request("sys", "pw", hop ? 1 : 0)));
        BerNode r = parse_reply(c.read_reply());
        ASSERT_EQ(r.children.size(), 2u);
        // Context tag 30 is the BE element of the hex replies; its children 2 and 3 are the 82
        // (address) and 83 (port) seen there.
        const BerNode *attrs = r.children[1].child(kContext, 30);
        ASSERT_NE(attrs, nullptr);
        const BerNode *addr = attrs->child(kContext, 2);
        const BerNode *next = attrs->child(kContext, 3);
        // The third server takes the login itself. Leaving the loop here keeps the port of the
        // previous hop, which is compared with the last server's at the end.
        if (hop == 2) {
            EXPECT_EQ(addr, nullptr);
            break;
        }
        ASSERT_TRUE(addr && next);
        // The four address octets read as one big-endian number: 7F 00 00 01 is 127.0.0.1.
        EXPECT_EQ(addr->integer(), 0x7F000001);
        port = static_cast<int>(next->integer());
    }
    EXPECT_EQ(port, last.port);
}

TEST(Login, ShortFormInitialize)
{
    Server s({"--first-session-id", "42"});
    WireClient c;
    ASSERT_TRUE(s.connect(c));
    std::string req = initialize_request("sys", "pw");
    // Index 5 follows A0 80 02 01 00, so it is the AD tag. The assertion below guards this offset
    // in case initialize_request() changes its layout.
    req[5] = '\xA0'; // [13]c becomes [0]c
    ASSERT_EQ(hx(req.substr(0, 9)), "A0 80 02 01 00 A0 80 A0 80");
    ASSERT_TRUE(c.send(req));
    // The reply takes over the short tag: A0 stands where the other logins get AD, and the
    // attributes are the same.
    EXPECT_EQ(hx(c.read_reply()), hx(wire(std::string("A1 80 02 01 00 A0 80 ") + kAttributes + " 00 00 00 00")));
}

TEST(Login, RefuseUnforced)
{
    Server s({"--refuse-unforced"});
    WireClient c, f;
    ASSERT_TRUE(s.connect(c));
    ASSERT_TRUE(c.send(initialize_request("sys", "pw", 0)));
    // The same octets as the refusal of an unknown user.
    EXPECT_EQ(hx(c.read_reply()), hx(wire("A2 80 02 01 00 AD 80 B6 80 00 00 00 00 00 00")));
    ASSERT_TRUE(s.connect(f));
    ASSERT_TRUE(f.send(initialize_request("sys", "pw", 1)));
    EXPECT_EQ(hx(f.read_reply()).rfind("A1 80", 0), 0u);
}

TEST(Login, DisconnectSequence)
{
    Server s({});
    WireClient c;
    ASSERT_TRUE(s.connect(c));
    ASSERT_FALSE(login(c, "sys", "pw").empty());
    // Disconnecting and terminating are separate steps: after this reply the connection is still
    // open and takes the next request.
    ASSERT_TRUE(c.send(wire("A0 80 02 01 02 02 01 00 A8 80 A0 80 02 01 00 02 01 00 00 00 00 00 00 00")));
    EXPECT_EQ(hx(c.read_reply()), hx(wire("A1 80 02 01 00 A8 80 00 00 00 00")));
    ASSERT_TRUE(c.send(wire("A0 80 02 01 03 02 01 00 81 00 00 00")));
    EXPECT_EQ(hx(c.read_reply()), hx(wire("A1 80 02 01 00 A1 80 00 00 00 00")));
    EXPECT_TRUE(c.wait_closed());
}

// The worked exchange: login, a cursor over T, one fetch, close, commit.
TEST(Exchange, WorkedExampleByteForByte)
{
    // Numbering starts at 41 so that the set-up session uses it up and the exchange itself gets
    // 42, the value in kAttributes.
    Server s({"--first-session-id", "41"});
    {
        WireClient setup; // session 41 makes the table
        ASSERT_TRUE(s.connect(setup));
        ASSERT_FALSE(login(setup, "sys", "pw").empty());
        ASSERT_TRUE(setup.send(execute_request(1, "CREATE TABLE T (A INTEGER)")));
        ASSERT_EQ(hx(setup.read_reply()), hx(wire("A1 80 02 01 00 A9 80 00 00 00 00")));
        ASSERT_TRUE(setup.send(execute_request(1, "INSERT INTO T VALUES (7), (8)")));
        // The row count comes back as text: 82 01 32 is the character "2", for the two rows
        // inserted.
        ASSERT_EQ(hx(setup.read_reply()), hx(wire("A1 80 02 01 00 A9 80 A2 80 30 80 A0 80 30 80 82 01 32 00 00 00 00 "
                                                  "00 00 00 00 00 00 00 00")));
    }
    WireClient c;
    ASSERT_TRUE(s.connect(c));
    // The steps build on each other and must keep their order. FETCH is defined under handle 4
    // before the cursor is opened, then invoked and dropped by that handle. The invoke asks for up
    // to 1000 rows (03 E8), gets 7 and 8, and then code 100 (64 in hex), SQL's "no more data".
    struct Step {
        // Quoted text doesn't supply its own length, so the octet before it has to be kept in
        // step: 33 in hex is the 51 characters of the DECLARE.
        std::string send;
        // Empty for the lone A0 80, which is just the start of the request completed by the next
        // step, and for the 82 00 request, which is not answered.
        std::string expect; // empty: no reply
    } steps[] = {
        {wire("A0 80"), ""},
        {wire("02 01 00 AD 80 A0 80 80 0C \"DialogSuffix\" 00 00 81 03 \"sys\" 82 02 \"pw\" 84 02 01 FE "
              "BE 80 81 07 \"example\" 82 01 00 85 01 FF 86 01 01 88 01 02 89 01 01 8B 01 00 8C 01 01 00 00 00 00 00 "
              "00"),
         wire(std::string("A1 80 02 01 00 AD 80 ") + kAttributes + " 00 00 00 00")},
        {wire("A0 80 02 01 00 02 01 00 A7 80 80 01 00 82 03 \"SYS\" 83 03 \"SYS\" 84 01 01 85 03 01 14 F6 86 07 "
              "\"s130116\" 87 01 01 00 00 00 00"),
         wire("A1 80 02 01 00 A7 80 00 00 00 00")},
        {wire("A0 80 02 01 00 02 01 01 82 00 00 00"), ""},
        {wire("A0 80 02 01 00 02 01 01 A9 80 A1 80 80 33 \"DECLARE C1 CURSOR FOR SELECT A FROM T FOR READ ONLY\" "
              "00 00 00 00 00 00"),
         wire("A1 80 02 01 00 A9 80 A1 80 30 80 30 80 81 01 41 A8 80 02 01 0A 02 01 00 00 00 00 00 00 00 00 00 00 00 "
              "00 00")},
        {wire("A0 80 02 01 00 02 01 01 AA 80 80 01 04 A2 80 A0 80 16 06 \"FETCH \" 16 02 \"C1\" 00 00 00 00 00 00 00 "
              "00"),
         wire("A1 80 02 01 00 AA 80 A0 80 30 80 30 80 81 01 41 A8 80 02 01 0A 02 01 00 00 00 00 00 00 00 00 00 00 00 "
              "00 00")},
        {wire("A0 80 02 01 00 02 01 01 A9 80 A1 80 A0 80 16 05 \"OPEN \" 16 02 \"C1\" 00 00 00 00 00 00 00 00"),
         wire("A1 80 02 01 00 A9 80 00 00 00 00")},
        {wire("A0 80 02 01 00 02 01 01 AB 80 80 01 04 A1 80 80 02 03 E8 A1 80 30 80 00 00 00 00 00 00 00 00 00 00"),
         wire("A1 80 02 01 00 AB 80 A2 80 30 80 A1 80 30 80 30 80 83 01 07 00 00 00 00 00 00 A1 80 30 80 30 80 83 01 "
              "08 00 00 00 00 00 00 A0 80 30 80 81 01 64 00 00 00 00 00 00 00 00 00 00 00 00")},
        {wire("A0 80 02 01 00 02 01 01 A9 80 A1 80 80 08 \"CLOSE C1\" 00 00 00 00 00 00"),
         wire("A1 80 02 01 00 A9 80 00 00 00 00")},
        {wire("A0 80 02 01 00 02 01 01 AC 80 A0 80 02 01 04 00 00 00 00 00 00"),
         wire("A1 80 02 01 00 AC 80 00 00 00 00")},
        {wire("A0 80 02 01 00 02 01 01 A9 80 A1 80 80 13 \"UNDECLARE CURSOR C1\" 00 00 00 00 00 00"),
         wire("A1 80 02 01 00 A9 80 00 00 00 00")},
        {wire("A0 80 02 01 00 02 01 00 83 00 00 00"), wire("A1 80 02 01 00 A3 80 02 01 00 00 00 00 00")},
    };
    int i = 0;
    for (const Step &st : steps) {
        ASSERT_TRUE(c.send(st.send)) << i;
        if (!st.expect.empty()) {
            // An unexpected answer to a silent step would be read here in place of the next step's
            // reply and so still fail the test.
            EXPECT_EQ(hx(c.read_reply()), hx(st.expect)) << "step " << i;
        }
        // Counts silent steps too, so the number in a failure message is the index into steps,
        // from 0.
        ++i;
    }
}

} // namespace
