/*
 * Exercises lookup, listing and rewriting of ini files against real files in a scratch folder.
 * HOME, and in one test NRV, point into that folder, so the name nrv.ini leads to files the test
 * wrote itself. One test skips the search and parses a single file under three sets of rules, to
 * pin down where they agree and where they differ.
 */
#include "libs/clientutil/inifile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class IniFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep the folders of tests running at the same time
        // apart.
        dir_ = fs::temp_directory_path() / ("qvini." + std::to_string(getpid()) + "." +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "nrv");
        // Set before any lookup, so that neither reads nor writes reach the real home folder.
        setenv("HOME", (dir_ / "home").c_str(), 1);
        // The environment lasts for the whole process, so a value from outside or from an earlier
        // test has to go.
        unsetenv("NRV");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const fs::path &path, const std::string &text)
    {
        // Binary mode here and in read keeps line ends as they are given, which the CRLF cases and
        // the exact comparisons rely on.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string read(const fs::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string get(const char *section, const char *key, const char *def = "dflt")
    {
        char buffer[64];
        // The returned count leaves out the terminating NUL.
        int n = ini_get_private_profile_string(section, key, def, buffer, sizeof buffer, "nrv.ini");
        EXPECT_EQ(n, static_cast<int>(strlen(buffer)));
        return buffer;
    }

    fs::path dir_;
};

TEST_F(IniFile, LooksUpSectionsAndKeysWithoutRegardToCase)
{
    // Line ends are mixed on purpose; the carriage return and the blanks around "/opt/msgs" must
    // not become part of the value.
    write(dir_ / "home" / ".nrv.ini",
          "; comment\r\n[Language]\r\n Directory = /opt/msgs \r\n[Defaults]\nServer=alpha\nUser=\"bob \"\n"
          "server=second\n[Empty]\n");
    struct {
        const char *section, *key, *expected;
    } cases[] = {
        {"language", "DIRECTORY", "/opt/msgs"},
        {"Defaults", "Server", "alpha"}, // the first occurrence wins
        {"DEFAULTS", "user", "bob "},    // quotes keep inner blanks
        {"Defaults", "Missing", "dflt"},
        {"Nowhere", "Server", "dflt"},
        {"Empty", "x", "dflt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(get(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

// One file read under each set of rules: what every reader of the tree
// takes from the same lines. Null: the key is not there for that reader.
TEST_F(IniFile, EachSetOfRulesReadsTheLinesItsReaderExpects)
{
    const fs::path file = dir_ / "rules.ini";
    write(file, "Before=none\n; comment\n"
                "[Alpha]\n"
                "#Plain=hidden\n"
                "  Indented = two words  \n"
                "Plain=value\n"
                "Quoted=\"in quotes\"\n"
                "bare\n"
                " lead=1\n"
                "Empty=\n"
                "Crlf=x\r\n"
                "[ Padded ]\n"
                "k=padded\n"
                "[Unclosed\n"
                "u=1\n"
                "[ALPHA]\n"
                "Later=second\n"
                "plain=not this one\n"
                "Last=80");
    // The profile rules trim blanks and take off quotes; the scan rules keep quotes and drop the
    // line end; the verbatim rules keep the newline too, though not the carriage return. Only the
    // profile rules find keys with leading blanks and the padded section name. "bare", with no
    // equals sign, is a key with an empty value for scan alone.
    struct Case {
        const char *section, *key;
        const char *profile, *scan, *verbatim;
    } cases[] = {
        {"Alpha", "Plain", "value", "value", "value\n"},
        {"alpha", "PLAIN", "value", "value", "value\n"}, // the first occurrence wins, in any case
        {"Alpha", "Indented", "two words", nullptr, nullptr},
        {"Alpha", "Quoted", "in quotes", "\"in quotes\"", "\"in quotes\"\n"},
        {"Alpha", "bare", nullptr, "", nullptr},
        {"Alpha", "lead", "1", nullptr, nullptr},
        {"Alpha", "Empty", "", "", "\n"},
        {"Alpha", "Crlf", "x", "x", "x\n"},
        {"Alpha", "#Plain", nullptr, nullptr, nullptr},
        {"Padded", "k", "padded", nullptr, nullptr},
        {"Unclosed", "u", "1", "1", "1\n"},
        {"Alpha", "Later", "second", "second", "second\n"}, // a section of the same name further down
        {"Alpha", "Last", "80", "80", "80"},                // the last line has no newline
        {"", "Before", nullptr, nullptr, nullptr},
    };
    struct Reader {
        const char *name;
        IniRules rules;
        // A pointer to the column of Case that holds what this reader should find, so one loop
        // serves all three.
        const char *Case::*expected;
    } readers[] = {
        {"profile", kIniProfileRules, &Case::profile},
        {"scan", kIniScanRules, &Case::scan},
        {"verbatim", kIniVerbatimRules, &Case::verbatim},
    };
    for (const Reader &r : readers) {
        FILE *in = fopen(file.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        const IniSections sections = ini_read(in, r.rules);
        fclose(in);
        for (const Case &c : cases) {
            const std::string *value = ini_find(sections, c.section, c.key);
            const char *expected = c.*r.expected;
            // An absent key is shown as "(absent)" to keep it apart from a key whose value is
            // empty.
            EXPECT_EQ(value ? value->c_str() : "(absent)", std::string(expected ? expected : "(absent)"))
                << r.name << " " << c.section << "/" << c.key;
        }
    }
}

TEST_F(IniFile, SearchesNrvThenHomeThenEtc)
{
    // The file in the home folder has a leading dot, while the one in an NRV folder is plain
    // nrv.ini.
    write(dir_ / "home" / ".nrv.ini", "[s]\nk=home\n");
    EXPECT_EQ(get("s", "k"), "home");
    write(dir_ / "nrv" / "nrv.ini", "[s]\nk=nrv\n");
    setenv("NRV", (dir_ / "nrv").c_str(), 1);
    EXPECT_EQ(get("s", "k"), "nrv");
    // NRV is a list, parted here by a semicolon and by a newline. The empty first entry and the
    // folder that does not exist are passed over.
    setenv("NRV", (";" + (dir_ / "missing").string() + "\n" + (dir_ / "nrv").string()).c_str(), 1);
    EXPECT_EQ(get("s", "k"), "nrv");
    // A name with a slash is taken as a path and comes back unchanged.
    EXPECT_EQ(ini_resolve_path("sub/x.ini"), "sub/x.ini");
}

TEST_F(IniFile, CutsLongValuesAndListsKeys)
{
    write(dir_ / "home" / ".nrv.ini", "[Servers]\none=1\ntwo=2\n");
    char small[4];
    // Two bytes are just enough for "1" and its NUL.
    EXPECT_EQ(ini_get_private_profile_string("Servers", "one", "", small, 2, "nrv.ini"), 1);
    EXPECT_STREQ(small, "1");
    char list[16];
    // A null key asks for the names of the keys, each ended by a NUL, with one more NUL after the
    // last. The count leaves out that last one: 8 here, so 9 bytes are compared.
    int n = ini_get_private_profile_string("Servers", nullptr, "", list, sizeof list, "nrv.ini");
    EXPECT_EQ(std::string(list, static_cast<size_t>(n) + 1), std::string("one\0two\0\0", 9));
}

TEST_F(IniFile, WritesReplacesAndRemoves)
{
    const fs::path file = dir_ / "home" / ".nrv.ini";
    write(file, "[Servers]\nprod=Production\n[Other]\nx=1\n");
    // The line is replaced where it stands and takes the caller's spelling of the key. A new key
    // goes to the end of its section, and a new section to the end of the file.
    EXPECT_TRUE(ini_write_private_profile_string("servers", "PROD", "Main", "nrv.ini"));
    EXPECT_TRUE(ini_write_private_profile_string("Servers", "test", "Testing", "nrv.ini"));
    EXPECT_TRUE(ini_write_private_profile_string("New", "a", "b", "nrv.ini"));
    EXPECT_EQ(read(file), "[Servers]\nPROD=Main\ntest=Testing\n[Other]\nx=1\n[New]\na=b\n");
    // A null value removes the key; a null key, as in the next call, removes the section with its
    // heading.
    EXPECT_TRUE(ini_write_private_profile_string("Servers", "PROD", nullptr, "nrv.ini"));
    EXPECT_TRUE(ini_write_private_profile_string("Other", nullptr, nullptr, "nrv.ini"));
    EXPECT_EQ(read(file), "[Servers]\ntest=Testing\n[New]\na=b\n");
}

TEST_F(IniFile, WritingCreatesTheFileInHome)
{
    // SetUp makes only the folders, so this call has to create both the file and the section.
    EXPECT_TRUE(ini_write_private_profile_string("Servers", "dsn", "Description", "nrv.ini"));
    EXPECT_EQ(read(dir_ / "home" / ".nrv.ini"), "[Servers]\ndsn=Description\n");
    EXPECT_EQ(get("Servers", "dsn"), "Description");
}

} // namespace
