// Data-source settings without a window: the attribute string, the address
// list, and what ConfigDSN writes when the ODBC installer calls it.

#include <gtest/gtest.h>

#include <odbcinst.h>

#include <fstream>

#include "libs/nrvodbcsetup/setup.h"
#include "libs/nrvodbcsetup/setup_test_util.h"

using setuptest::attributes;
using setuptest::Keys;
using setuptest::read_ini;

namespace {

// Tests the settings code without any dialog, in two layers. The first tests call the parsers for
// the attribute string and the address list directly and compare servers in the compact form that
// servers_text() builds, where port 0 means that none was given. The SilentConfig tests then go
// through SQLConfigDataSource and compare odbc.ini and nrv.ini with a known starting state.
std::string servers_text(const std::vector<SetupServer> &servers)
{
    std::string text;
    for (const SetupServer &s : servers)
        text += (text.empty() ? "" : ",") + s.address + ":" + std::to_string(s.port);
    return text;
}

TEST(SetupAttributes, KeysFillTheirSlotsWithoutRegardToCase)
{
    SetupRecord record;
    // Longer than the 255 characters kept for a value, so the description is expected back cut
    // off.
    std::string longValue(300, 'v');
    // A key of 130 letters matches no slot. It must be skipped without ending the parse, as
    // qv7odbcdbg behind it still counts.
    std::string longKey = std::string(130, 'K') + "=x";
    std::string cut = "Description=" + longValue;
    setup_parse_attributes(&record, attributes({"dsn=Sales", cut.c_str(), "TIMEOUT=7", longKey.c_str(),
                                                "qv7odbcdbg=Y", "Unknown=1"})
                                        .c_str());
    EXPECT_TRUE(record.values[SLOT_DSN].given);
    EXPECT_EQ(record.values[SLOT_DSN].text, "Sales");
    EXPECT_EQ(record.values[SLOT_DESCRIPTION].text, std::string(255, 'v'));
    EXPECT_EQ(record.values[SLOT_TIMEOUT].text, "7");
    EXPECT_EQ(record.values[SLOT_DEBUG].text, "Y");
    EXPECT_FALSE(record.values[SLOT_PRIVATE_KEY].given);
    EXPECT_FALSE(record.serversGiven);
}

// Covers how numbered keys are matched up. A missing number, 0 and negative numbers all mean
// server 1, and the last address given for a number wins, so ServerAddress1=a followed by
// ServerAddress0=b yields "b:0".
TEST(SetupAttributes, ServerEntriesByNumber)
{
    // In the first row ServerPort2 has no address and is dropped, entry 100 is accepted and 101 is
    // ignored, which leaves a, c and x. A port alone still counts as servers given, but with an
    // empty list.
    struct Case {
        std::initializer_list<const char *> items;
        const char *servers;  // null: not given
    } cases[] = {
        {{"ServerAddress=a", "ServerPort=7000", "ServerPort2=9", "SERVERADDRESS3=c", "ServerAddress100=x",
          "ServerAddress101=y"},
         "a:7000,c:0,x:0"},
        {{"ServerAddress1=a", "ServerAddress0=b"}, "b:0"},
        {{"ServerAddress-4=z", "serverport1=12"}, "z:12"},
        {{"ServerPort1=12"}, ""},
        {{"DSN=x", "Timeout=3"}, nullptr},
        // An item without "=" ends the string; the servers before it are dropped.
        {{"ServerAddress1=a", "broken", "ServerAddress2=b"}, nullptr},
    };
    for (const Case &c : cases) {
        SetupRecord record;
        setup_parse_attributes(&record, attributes(c.items).c_str());
        if (!c.servers) {
            EXPECT_FALSE(record.serversGiven) << servers_text(record.servers);
            continue;
        }
        EXPECT_TRUE(record.serversGiven);
        EXPECT_EQ(servers_text(record.servers), c.servers);
    }
}

// Items before the broken one keep their values; those after it are never read.
TEST(SetupAttributes, ParsingStopsAtAnItemWithoutValue)
{
    SetupRecord record;
    setup_parse_attributes(&record, attributes({"DSN=x", "oops", "Timeout=5"}).c_str());
    EXPECT_EQ(record.values[SLOT_DSN].text, "x");
    EXPECT_FALSE(record.values[SLOT_TIMEOUT].given);
}

// Blanks around hosts and ports are ignored and empty items are skipped, but at least one host
// must remain.
TEST(SetupAddresses, SplitsHostsAndPorts)
{
    // A port is read up to its first non-digit, so " 12a" gives 12, while no digits at all or a
    // number too large for a port, such as 70000, makes the whole list invalid.
    struct Case {
        const char *text;
        const char *servers;  // null: invalid
    } cases[] = {
        {"h1, h2:7000", "h1:0,h2:7000"},
        {"  h1  \n,\th2 :  7000 ", "h1:0,h2:7000"},
        {"h1: 12a", "h1:12"},
        {"a,,b,", "a:0,b:0"},
        {"h1:", nullptr},
        {"h1:x", nullptr},
        {"h1:70000", nullptr},
        {"", nullptr},
        {" , ", nullptr},
    };
    for (const Case &c : cases) {
        std::vector<SetupServer> servers;
        bool ok = setup_split_addresses(c.text, &servers);
        if (!c.servers) {
            EXPECT_FALSE(ok) << c.text;
            continue;
        }
        EXPECT_TRUE(ok) << c.text;
        EXPECT_EQ(servers_text(servers), c.servers) << c.text;
    }
    std::vector<SetupServer> servers;
    ASSERT_TRUE(setup_split_addresses(std::string(300, 'h') + ":1", &servers));
    EXPECT_EQ(servers[0].address, std::string(255, 'h'));
}

// Starts with one data source that mixes plain and numbered server keys, and with a Servers entry
// "ghost" that has no section. Requests pass a null window, so they are saved without a dialog.
class SilentConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        setuptest::reset_profiles("[qv]\nDriver=Brenvik QV7\nDescription=Old\nServerAddress=plain\n"
                                  "ServerAddress1=h1\nServerPort1=1\nServerAddress2=h2\nTimeout=9\n"
                                  "PrivateKey=/keys/id\nSocketLog=keep\n",
                                  "[Servers]\nqv=Old\nghost=Nobody\n");
    }
    Keys section(const std::string &name) { return read_ini(setuptest::odbc_ini_path())[name]; }
    Keys servers() { return read_ini(setuptest::nrv_ini_path())["Servers"]; }
    BOOL configure(WORD request, const std::string &attrs)
    {
        return SQLConfigDataSource(nullptr, request, "Brenvik QV7", attrs.c_str());
    }
};

TEST_F(SilentConfig, ChangesOnlyTheKeysGiven)
{
    ASSERT_TRUE(configure(ODBC_CONFIG_DSN, attributes({"DSN=qv", "Description=Sales", "Timeout=4"})));
    // The whole section is compared, so keys that the request did not name, even SocketLog, must
    // survive unchanged.
    Keys expected = {{"Driver", "Brenvik QV7"}, {"Description", "Sales"}, {"ServerAddress", "plain"},
                     {"ServerAddress1", "h1"},  {"ServerPort1", "1"},     {"ServerAddress2", "h2"},
                     {"Timeout", "4"},          {"PrivateKey", "/keys/id"}, {"SocketLog", "keep"}};
    EXPECT_EQ(section("qv"), expected);
    EXPECT_EQ(servers(), (Keys{{"qv", "Sales"}, {"ghost", "Nobody"}}));
}

// Once a request names any server, the old set goes as a whole, while other keys such as Timeout
// stay.
TEST_F(SilentConfig, GivenServersReplaceEveryOldServerKey)
{
    ASSERT_TRUE(configure(ODBC_CONFIG_DSN,
                          attributes({"DSN=qv", "ServerAddress1=n1", "ServerAddress2=n2", "ServerPort2=7000"})));
    Keys keys = section("qv");
    EXPECT_EQ(keys.count("ServerAddress"), 0u);
    // The old port 1 belonged to h1; n1 comes without a port, so the key must disappear.
    EXPECT_EQ(keys.count("ServerPort1"), 0u);
    EXPECT_EQ(keys["ServerAddress1"], "n1");
    EXPECT_EQ(keys["ServerAddress2"], "n2");
    EXPECT_EQ(keys["ServerPort2"], "7000");
    EXPECT_EQ(keys["Description"], "Old");
    EXPECT_EQ(keys["Timeout"], "9");
}

TEST_F(SilentConfig, NewDataSourceGetsNameAsDescriptionAndNoClearFallback)
{
    ASSERT_TRUE(configure(ODBC_ADD_DSN, attributes({"DSN=fresh", "SSLEnabled=Y", "ServerAddress=db1"})));
    // SSLAllowFallback=N is added although the request did not ask for it, and the name fills in
    // for the missing description.
    Keys expected = {{"Driver", "Brenvik QV7"}, {"Description", "fresh"}, {"ServerAddress1", "db1"},
                     {"SSLEnabled", "Y"},          {"SSLAllowFallback", "N"}};
    EXPECT_EQ(section("fresh"), expected);
    EXPECT_EQ(servers()["fresh"], "fresh");
    EXPECT_EQ(section("qv")["Timeout"], "9");
}

TEST_F(SilentConfig, WindowOutsideAQtApplicationSavesSilently)
{
    // Points at no object, so the test would crash if the setup code used the window instead of
    // saving silently.
    QWidget *notAWindow = reinterpret_cast<QWidget *>(0x10);
    std::string attrs = attributes({"DSN=qv", "Timeout=6"});
    ASSERT_TRUE(SQLConfigDataSource(notAWindow, ODBC_CONFIG_DSN, "Brenvik QV7", attrs.c_str()));
    EXPECT_EQ(section("qv")["Timeout"], "6");
}

// A request without a data source name is refused for adding and removing alike, and so is a name
// with square brackets, which delimit section headers in the ini file.
TEST_F(SilentConfig, RefusedRequests)
{
    EXPECT_FALSE(configure(ODBC_ADD_DSN, attributes({"Description=no name"})));
    EXPECT_FALSE(configure(ODBC_ADD_DSN, attributes({"DSN=a[b]"})));
    EXPECT_FALSE(configure(ODBC_REMOVE_DSN, attributes({"Description=no name"})));
    EXPECT_EQ(read_ini(setuptest::odbc_ini_path()).count("a[b]"), 0u);
}

// Removal has to clean both files: the section in odbc.ini and the matching line in nrv.ini,
// without touching other lines.
TEST_F(SilentConfig, RemovalTakesTheServersLineWithIt)
{
    ASSERT_TRUE(configure(ODBC_REMOVE_DSN, attributes({"DSN=qv"})));
    EXPECT_EQ(read_ini(setuptest::odbc_ini_path()).count("qv"), 0u);
    EXPECT_EQ(servers(), (Keys{{"ghost", "Nobody"}}));
    // A name the installer does not know leaves nrv.ini as it is.
    configure(ODBC_REMOVE_DSN, attributes({"DSN=ghost"}));
    EXPECT_EQ(servers(), (Keys{{"ghost", "Nobody"}}));
}

} // namespace
