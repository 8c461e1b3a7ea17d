// Connection strings, server lists and the data-source options a connect reads.
#include "libs/clientutil/connsecret.h"
#include "libs/nrvodbc/connect.h"
#include "libs/nrvodbc/dsconfig.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/login.h"
#include "libs/nrvodbc/profile.h"
#include "libs/nrvodbc/tls.h"

#include <gtest/gtest.h>
#include <odbcinst.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path test_dir()
{
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("qvdsconfig." + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void write(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

class DataSources : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fs::path dir = test_dir();
        int status = system(("cd '" + dir.string() +
                             "' && openssl genrsa -traditional -out rsa.pem 1024 2>/dev/null"
                             " && openssl dsaparam -genkey -noout -out dsa0.pem 1024 2>/dev/null"
                             " && openssl pkey -in dsa0.pem -traditional -out dsa.pem"
                             " && openssl genrsa -out pkcs8.pem 1024 2>/dev/null")
                                .c_str());
        ASSERT_EQ(status, 0);
        write(dir / "garbage.pem", "-----BEGIN RSA PRIVATE KEY-----\nnot a key\n-----END RSA PRIVATE KEY-----\n");
        write(dir / "odbc.ini", "[ODBC]\nQV7PrefetchRows=333\n\n"
                                "[two]\nServerAddress1=h1\nServerAddress2=h2\nServerPort2=7001\nServerAddress3=\n"
                                "[one]\nServerAddress=only\nServerPort=7100\n"
                                "[gap]\nServerAddress2=x\n"
                                "[abc]\nServerAddress1=A\nServerAddress2=B\nServerAddress3=C\nFirstServerAddress=2\n"
                                "[plain]\nServerAddress=p\nSSLEnabled=no\nSSLAllowFallback=0\n"
                                "[opts]\nServerAddress=o\nQV7PrefetchRows=77\nQV7KeepAlive=yes\nQV7AutoCommit=\n"
                                "QV7SocketLogFile=/tmp/s.log\n"
                                "[rsa]\nServerAddress=r\nPrivateKey=" +
                                    (dir / "rsa.pem").string() + "\n[dsa]\nServerAddress=d\nPrivateKey=" +
                                    (dir / "dsa.pem").string() + "\n[pkcs8]\nServerAddress=k\nPrivateKey=" +
                                    (dir / "pkcs8.pem").string() + "\n[garbage]\nServerAddress=g\nPrivateKey=" +
                                    (dir / "garbage.pem").string() + "\n");
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
        setenv("HOME", dir.c_str(), 1);
        unsetenv("QV_ODBC_SSL");
    }
    static void TearDownTestSuite() { fs::remove_all(test_dir()); }

    void SetUp() override
    {
        ASSERT_EQ(alloc_environment(&env), 0);
        ASSERT_EQ(alloc_connection(env, &dbc), 0);
    }
    void TearDown() override
    {
        lclFreeConnect(dbc);
        free_environment(env);
    }
    void read_options(const char *dsn, const char *cs)
    {
        free(dbc->data_source);
        dbc->data_source = strdup(dsn);
        message[0] = '\0';
        read_dsn_options(env, dbc, cs, message, sizeof message);
    }
    std::vector<std::string> servers(const char *data_source, const char *cs = nullptr)
    {
        std::vector<ServerEntry> list;
        build_server_list(data_source, cs, &list);
        choose_first_server(data_source, cs, &list);
        std::vector<std::string> out;
        for (const ServerEntry &e : list)
            out.push_back(std::string(e.host) + ":" + std::to_string(e.port) + "@" + e.dsn);
        return out;
    }

    EnvRecord *env = nullptr;
    DbcRecord *dbc = nullptr;
    char message[250];
};

TEST(ConnectionStrings, KeywordsFollowTheOdbcGrammar)
{
    struct Case {
        const char *text, *key;
        bool found;
        const char *value;
    } cases[] = {
        {"DSN=x;UID=u;PWD={p;q}", "PWD", true, "p;q"},
        {"DSN=x;UID=u;PWD={p;q}", "pwd", true, "p;q"},
        {"dsn=x", "DSN", true, "x"},
        {"LoginTimeout=7", "Timeout", false, ""},
        {"LoginTimeout=7;Timeout=9", "Timeout", true, "9"},
        {"PWD={a}}b};UID=c", "PWD", true, "a}b"},
        {"PWD={a}}}", "PWD", true, "a}"},
        {"DSN=first;DSN=second", "DSN", true, "first"},
        {"FLAG;DSN=x", "FLAG", true, ""},
        {" UID = bob ;", "UID", true, " bob "},
        {"UID=", "UID", true, ""},
        {"", "UID", false, ""},
        {"SERVER={a=b;c}x;UID=u", "UID", true, "u"},
    };
    for (const Case &c : cases) {
        std::string value = "unset";
        EXPECT_EQ(find_connection_keyword(c.text, c.key, &value), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    char *v = get_connection_attribute("DSN=x;PWD={p;q}", "PWD");
    EXPECT_STREQ(v, "p;q");
    free(v);
    v = get_connection_attribute("DSN=x", "PWD");
    EXPECT_STREQ(v, "");
    free(v);
}

// Every connection string the clients build writes its values with one
// builder; what it writes must read back through the driver's own parser
// as the same value, and add no key.
TEST(ConnectionStrings, BuiltValuesReadBackWhole)
{
    struct Case {
        const char *value, *written;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"p;q", "{p;q}"},
        {";", "{;}"},
        {"{x", "{{x}"},
        {"{x}", "{{x}}}"},
        {"{;}", "{{;}}}"},
        {"a}b", "a}b"},
        {"}}", "}}"},
        {"a;}b", "{a;}}b}"},
        {"x{y", "x{y"},
        {"a=b", "a=b"},
        {"=", "="},
        {" lead", " lead"},
        {"trail ", "trail "},
        {" {y", " {y"},
        {"J\xC3\xB6rg", "J\xC3\xB6rg"},
        {"};UID=evil", "{}};UID=evil}"},
        {"x;DRIVER=/tmp/evil.so", "{x;DRIVER=/tmp/evil.so}"},
    };
    for (const Case &c : cases) {
        ConnectionString built("DSN=qv");
        built.add("PWD", c.value).add("UID", "u");
        EXPECT_EQ(std::string(built.c_str()), std::string("DSN=qv;PWD=") + c.written + ";UID=u") << c.value;
        std::string pwd, uid;
        EXPECT_TRUE(find_connection_keyword(built.c_str(), "PWD", &pwd)) << c.value;
        EXPECT_EQ(pwd, c.value);
        EXPECT_TRUE(find_connection_keyword(built.c_str(), "UID", &uid)) << c.value;
        EXPECT_EQ(uid, "u") << c.value;
        EXPECT_FALSE(find_connection_keyword(built.c_str(), "DRIVER", nullptr)) << c.value;
        // The wide builder writes the same units.
        ConnectionString16 wide;
        std::u16string value;
        for (const char *p = c.value; *p; ++p)
            value.push_back(static_cast<unsigned char>(*p));
        wide.append_value(value);
        std::string narrow;
        for (char16_t u : wide.view())
            narrow.push_back(static_cast<char>(u));
        EXPECT_EQ(narrow, c.written) << c.value;
    }
}

TEST(ServerLists, ItemsOfADataSourceText)
{
    struct Case {
        const char *text;
        std::vector<std::pair<std::string, int>> items;
    } cases[] = {
        {"alpha,beta:7000", {{"alpha", -1}, {"beta", 7000}}},
        {"a\\,b", {{"a,b", -1}}},
        {"h:1234x", {{"h", 1234}}},
        {"h:", {{"h", -1}}},
        {"a,,b/c", {{"a", -1}, {"", -1}, {"b", -1}, {"c", -1}}},
        {"", {}},
    };
    for (const Case &c : cases) {
        const char *cursor = c.text;
        std::vector<std::pair<std::string, int>> got;
        int port;
        while (char *item = get_next_host_from_list(&cursor, &port)) {
            got.emplace_back(item, port);
            free(item);
        }
        EXPECT_EQ(got, c.items) << c.text;
    }
}

TEST_F(DataSources, ServerEntriesFromSectionsAndItems)
{
    EXPECT_EQ(servers("two"), (std::vector<std::string>{"h1:6550@two", "h2:7001@two"}));
    EXPECT_EQ(servers("one"), (std::vector<std::string>{"only:7100@one"}));
    EXPECT_EQ(servers("gap"), (std::vector<std::string>{"gap:6550@gap"}));
    EXPECT_EQ(servers("alpha,beta:7000"), (std::vector<std::string>{"alpha:6550@alpha", "beta:7000@beta"}));
    EXPECT_EQ(servers("two:9000"), (std::vector<std::string>{"h1:9000@two", "h2:9000@two"}));
    EXPECT_EQ(servers("one,two"), (std::vector<std::string>{"only:7100@one", "h1:6550@two", "h2:7001@two"}));
}

TEST_F(DataSources, TlsSettingsPerEntry)
{
    std::vector<ServerEntry> list;
    build_server_list("plain,alpha", nullptr, &list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].tls_enabled, 0);
    EXPECT_EQ(list[0].tls_fallback, 0);
    EXPECT_EQ(list[1].tls_enabled, 1);
    EXPECT_EQ(list[1].tls_fallback, 1);
    setenv("QV_ODBC_SSL", "yes", 1);
    list.clear();
    build_server_list("plain", nullptr, &list);
    unsetenv("QV_ODBC_SSL");
    EXPECT_EQ(list[0].tls_enabled, 1);
}

TEST_F(DataSources, FirstServerAddressRotates)
{
    EXPECT_EQ(servers("abc"), (std::vector<std::string>{"B:6550@abc", "C:6550@abc", "A:6550@abc"}));
    EXPECT_EQ(servers("two", "FirstServerAddress=3"), (std::vector<std::string>{"h2:7001@two", "h1:6550@two"}));
    EXPECT_EQ(servers("two", "FirstServerAddress=-4"), (std::vector<std::string>{"h1:6550@two", "h2:7001@two"}));
    EXPECT_EQ(servers("abc", "FirstServerAddress=0").size(), 3u); // a random start, same members
}

TEST_F(DataSources, OptionBoundsAndSources)
{
    struct Case {
        const char *cs;
        int DbcRecord::*field;
        int expected;
    } cases[] = {
        {"QV7RowBufferSize=100", &DbcRecord::row_buffer_size, 15000},
        {"QV7RowBufferSize=100000000", &DbcRecord::row_buffer_size, 67108864},
        {"QV7MaximumRowBufferSize=20000", &DbcRecord::max_row_buffer_size, 80000},
        {"QV7MaximumRowBufferSize=100000000", &DbcRecord::max_row_buffer_size, 67108864},
        {"QV7PrefetchRows=0", &DbcRecord::prefetch_rows, 1000},
        {"QV7MaximumPrefetchRows=-5", &DbcRecord::max_prefetch_rows, 2147483647},
        {"Timeout=7", &DbcRecord::connect_timeout, 7},
        {"LoginTimeout=7", &DbcRecord::connect_timeout, 3},
        {"QV7DebugLevel=0x10", &DbcRecord::debug_level, 16},
        {"QV7AutoCommit=no", &DbcRecord::autocommit, 0},
        {"QV7AllowUpdatable=Yes", &DbcRecord::allow_updatable, 1},
        {"QV7TrimTrailingSpaces=0", &DbcRecord::no_trim, 1},
        {nullptr, &DbcRecord::prefetch_rows, 333}, // from [ODBC]
        {nullptr, &DbcRecord::extended_login, 1},
    };
    for (const Case &c : cases) {
        read_options("alpha", c.cs);
        EXPECT_EQ(dbc->*c.field, c.expected) << (c.cs ? c.cs : "(none)");
    }
    read_options("opts", nullptr);
    EXPECT_EQ(dbc->prefetch_rows, 77); // the data source wins over [ODBC]
    EXPECT_EQ(dbc->keep_alive, 1);
    EXPECT_EQ(dbc->autocommit, 0); // present but empty: false whatever the default
    EXPECT_EQ(dbc->cursor_behaviour, 1);
    EXPECT_STREQ(dbc->session.socket_log_file, "/tmp/s.log");
    // file names never come from a connection string
    read_options("alpha", "QV7SocketLogFile=/tmp/evil.log;PrivateKey=/etc/passwd");
    EXPECT_STREQ(dbc->session.socket_log_file, "");
    EXPECT_EQ(dbc->private_key, nullptr);
}

TEST_F(DataSources, KeyFiles)
{
    {
        std::lock_guard<DrvMutex> lock(init_mutex());
        bind_crypto_functions();
    }
    struct Case {
        const char *dsn;
        int key_type;
        bool loaded;
        const char *message;
    } cases[] = {
        {"rsa", 6, true, ""},
        {"dsa", 116, true, ""},
        {"pkcs8", -1, true, ""},
        {"garbage", 6, false, "Failed to read or decrypt private key."},
        {"alpha", -1, false, ""},
    };
    for (const Case &c : cases) {
        read_options(c.dsn, nullptr);
        EXPECT_EQ(dbc->key_type, c.key_type) << c.dsn;
        EXPECT_EQ(dbc->private_key != nullptr, c.loaded) << c.dsn;
        EXPECT_STREQ(message, c.message) << c.dsn;
    }
}

TEST_F(DataSources, TextOdbcIniListsDataSourcesWithAServerAddress)
{
    fs::path nrv = test_dir() / "nrv";
    fs::create_directories(nrv);
    write(nrv / "odbc.ini", "[A]\nServerAddress=h1\n\n[B]\nDescription=x\nServerAddress3=h2\n[C]\nHost=h3\n"
                            "[ODBC Data Sources]\na=First\nc=Third\n");
    setenv("NRV", nrv.c_str(), 1);
    ASSERT_EQ(refresh_data_sources(env), 0);
    unsetenv("NRV");
    ASSERT_EQ(env->data_source_count, 2);
    EXPECT_STREQ(env->data_sources[0].name, "A");
    EXPECT_STREQ(env->data_sources[0].description, "First");
    EXPECT_STREQ(env->data_sources[1].name, "B");
    EXPECT_STREQ(env->data_sources[1].description, "");
}

// A connect lists each section of the data-source store once and answers
// absent keys from that list: every answer must be the installer's own,
// whichever file holds the section and whatever the case of the key.
TEST(ProfileKeys, ListedSectionsAnswerAsTheInstaller)
{
    // The installer keeps the first system folder it saw for the whole
    // process, so the system file goes where the suites above had theirs.
    fs::path dir = test_dir() / "keys";
    fs::create_directories(dir);
    std::string many = "[many]\n";
    for (int i = 0; i < 3000; ++i)
        many += "SomewhatLongKeyName" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
    write(test_dir() / "odbc.ini", "[ODBC]\nQV7PrefetchRows=333\nQV7Locale=5\n\n"
                                    "[both]\nServerPort=1\nSystemOnly=7\n\n" + many);
    write(dir / "user.ini", "[both]\nserverPORT=6551\nEmpty=\nServerAddress=h\n\n[user]\nQV7PrefetchRows=9\n");
    std::string saved_sys = getenv("ODBCSYSINI") ? getenv("ODBCSYSINI") : "";
    std::string saved_ini = getenv("ODBCINI") ? getenv("ODBCINI") : "";
    setenv("ODBCSYSINI", test_dir().c_str(), 1);
    setenv("ODBCINI", (dir / "user.ini").c_str(), 1);

    struct Case {
        const char *section, *key, *def;
        const char *expected;
    } cases[] = {
        {"both", "ServerPort", "0", "6551"},       // the user's section, another case
        {"BOTH", "serverport", "0", "6551"},       // section names too
        {"both", "SystemOnly", "none", "none"},    // hidden by the user's section of that name
        {"both", "Empty", "dflt", ""},             // present and empty is not absent
        {"both", "Missing", "dflt", "dflt"},
        {"nosuch", "ServerPort", "dflt", "dflt"},  // no such section
        {"user", "QV7PrefetchRows", "1000", "9"},  // the data source before [ODBC]
        {"user", "QV7Locale", "4", "5"},           // absent: the [ODBC] value
        {"many", "SomewhatLongKeyName2999", "", "v2999"}, // a list too long to trust
        {"many", "NotThere", "dflt", "dflt"},
    };
    auto read_all = [&] {
        std::vector<std::string> out;
        for (const Case &c : cases) {
            char value[64];
            NRVGetPrivateProfileString(c.section, c.key, c.def, value, sizeof value, "odbc.ini", nullptr);
            out.emplace_back(value);
        }
        return out;
    };
    std::vector<std::string> per_key = read_all();
    std::vector<std::string> listed;
    {
        ProfileKeyScope scope;
        listed = read_all();
        ProfileKeyScope nested; // an inner scope shares the outer lists
        EXPECT_EQ(read_all(), listed);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(per_key[i], cases[i].expected) << cases[i].section << "." << cases[i].key;
        EXPECT_EQ(listed[i], cases[i].expected) << cases[i].section << "." << cases[i].key;
    }
    {
        ProfileKeyScope scope;
        EXPECT_EQ(NRVGetPrivateProfileInt("user", "QV7Locale", 4, "odbc.ini", nullptr), 5);
        EXPECT_EQ(NRVGetPrivateProfileInt("both", "ServerPort", 0, "odbc.ini", nullptr), 6551);
    }
    // A key added after one connect is seen by the next.
    write(dir / "user.ini", "[both]\nServerPort=6551\nLate=1\n");
    {
        ProfileKeyScope next;
        EXPECT_EQ(NRVGetPrivateProfileInt("both", "Late", 0, "odbc.ini", nullptr), 1);
    }
    setenv("ODBCSYSINI", saved_sys.c_str(), 1);
    setenv("ODBCINI", saved_ini.c_str(), 1);
    fs::remove_all(test_dir());
}

} // namespace
