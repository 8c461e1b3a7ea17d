// Settings by profile name: the data-source store through unixODBC's
// installer, every other name through our own file reader.
#include "libs/clientutil/odbcprofile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class Profiles : public ::testing::Test {
protected:
    // The installer keeps the folders and values it first read for the
    // whole process: the files are written once, before any lookup.
    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("qvprofiles." + std::to_string(getpid()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "odbc.ini") << "[ODBC]\nTrace=No\n[qv]\nDriver=Brenvik QV7\nServerAddress=h1\n"
                                            "ServerPort=7000\n";
        std::ofstream(dir_ / "odbcinst.ini") << "[Brenvik QV7]\nDriver=/opt/libqv7odbc.so\n";
        std::ofstream(dir_ / ".nrv.ini") << "[Defaults]\nServer = qv \n[Servers]\nqv=Main\n";
        setenv("HOME", dir_.c_str(), 1);
        setenv("ODBCSYSINI", dir_.c_str(), 1);
        setenv("ODBCINI", (dir_ / "odbc.ini").c_str(), 1);
        unsetenv("NRV");
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static fs::path dir_;
};

fs::path Profiles::dir_;

TEST_F(Profiles, EachNameReachesItsStore)
{
    struct Case {
        const char *section, *key, *file, *expected;
    } cases[] = {
        {"qv", "ServerAddress", "odbc.ini", "h1"},
        {"QV", "serverport", "ODBC.INI", "7000"}, // any case, of names and of the store
        {"qv", "Missing", "odbc.ini", "dflt"},
        {"Brenvik QV7", "Driver", "odbcinst.ini", "/opt/libqv7odbc.so"},
        {"Defaults", "Server", "nrv.ini", "qv"}, // the profile rules: blanks dropped
        {"qv", "ServerAddress", "nrv.ini", "dflt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(profile_value(c.section, c.key, "dflt", c.file), c.expected) << c.file << " " << c.key;
    EXPECT_EQ(profile_value("qv", "Driver", "", "odbc.ini", 4), "Bren");
}

TEST_F(Profiles, ListsSectionsAndKeys)
{
    std::vector<std::string> names;
    EXPECT_TRUE(profile_names(nullptr, "odbc.ini", &names));
    EXPECT_EQ(names, (std::vector<std::string>{"ODBC", "qv"}));
    EXPECT_TRUE(profile_names("qv", "odbc.ini", &names));
    EXPECT_EQ(names, (std::vector<std::string>{"Driver", "ServerAddress", "ServerPort"}));
    EXPECT_TRUE(profile_names(nullptr, "nrv.ini", &names));
    EXPECT_EQ(names, (std::vector<std::string>{"Defaults", "Servers"}));
    EXPECT_TRUE(profile_names("servers", "nrv.ini", &names));
    EXPECT_EQ(names, (std::vector<std::string>{"qv"}));
}

} // namespace
