// InstallODBC and UnInstallODBC against a private odbcinst.ini.

#include <gtest/gtest.h>

#include <odbcinst.h>

#include <filesystem>

#include "libs/nrvodbcsetup/exports.h"
#include "libs/nrvodbcsetup/setup_test_util.h"

namespace fs = std::filesystem;
using setuptest::read_ini;

namespace {

// Installs and removes the driver using a private odbcinst.ini and a source folder that is made
// anew for each test. SetUp clears old registrations and copied libraries, a test puts built
// libraries into the source folder and calls install(), and the checks read the registration back
// from disk. TearDown restores the registration that other tests rely on.
bool registered()
{
    return read_ini(setuptest::config().path("odbcinst.ini")).count("Brenvik QV7") != 0;
}

class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        DWORD count = 0;
        // SQLRemoveDriver lowers the usage count by one and the section goes when it reaches zero,
        // so several calls may be needed. A failing call ends the loop too.
        while (registered() && SQLRemoveDriver("Brenvik QV7", 0, &count)) {
        }
        folder = setuptest::config().dir();
        source = folder + "/source";
        fs::remove_all(source);
        fs::create_directory(source);
        fs::remove(folder + "/libqv7odbc.so");
        fs::remove(folder + "/libqv7odbcs.so");
    }
    // Later tests of the program expect the built driver registered.
    void TearDown() override { setuptest::register_driver(); }
    std::string built(const std::string &file) { return setuptest::built_library_dir() + "/" + file; }
    setuptest::Keys driver() { return read_ini(folder + "/odbcinst.ini")["Brenvik QV7"]; }
    int install()
    {
        return InstallODBC(nullptr, "Brenvik QV7", "libqv7odbc.so", "libqv7odbcs.so", source.c_str());
    }
    std::string folder, source;
};

TEST_F(Install, TwiceKeepsOneRegistrationAndReplacesTheFiles)
{
    fs::copy_file(built("libqv7odbc.so"), source + "/libqv7odbc.so");
    fs::copy_file(built("libqv7odbcs.so"), source + "/libqv7odbcs.so");
    ASSERT_EQ(install(), 1);
    EXPECT_EQ(driver()["UsageCount"], "1");
    EXPECT_EQ(driver()["Driver"], folder + "/libqv7odbc.so");
    EXPECT_EQ(driver()["Setup"], folder + "/libqv7odbcs.so");
    EXPECT_EQ(fs::file_size(folder + "/libqv7odbcs.so"), fs::file_size(built("libqv7odbcs.so")));

    // With the copy gone, the second install has to bring the file back, not merely find it there.
    fs::remove(folder + "/libqv7odbc.so");
    ASSERT_EQ(install(), 1);
    EXPECT_EQ(driver()["UsageCount"], "1");
    EXPECT_TRUE(fs::exists(folder + "/libqv7odbc.so"));

    // Installing from the installer's own folder copies nothing.
    source = folder;
    ASSERT_EQ(install(), 1);
    EXPECT_EQ(driver()["UsageCount"], "1");

    // One removal is enough because repeated installs left the count at 1.
    EXPECT_EQ(UnInstallODBC(nullptr, "Brenvik QV7", "libqv7odbc.so", "libqv7odbcs.so"), 0);
    EXPECT_FALSE(registered());
}

TEST_F(Install, MissingSetupFileUndoesTheRegistration)
{
    // Only the driver library is supplied, so copying the setup library is the step that fails.
    fs::copy_file(built("libqv7odbc.so"), source + "/libqv7odbc.so");
    testing::internal::CaptureStderr();
    EXPECT_EQ(install(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ODBC Installer: Error copying file " + source + "/libqv7odbcs.so to " + folder +
                       "/libqv7odbcs.so.\n");
    EXPECT_FALSE(registered());
}

} // namespace
