// The "[submit]" section of nrv.ini and where the file is looked for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "apps/qvsubmit/submit.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// Checks how start-up turns an ini file into settings in the global submit structure. The fixture
// gives each test a scratch tree with its own home, NRV folders and current folder, so the files
// of whoever runs the tests play no part. A test writes its ini file, calls start to replay the
// start-up sequence, then reads submit or asks profile_get directly.
class Profile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = qvtest::make_scratch_folder("qvsubmit_profile_");
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "b");
        fs::create_directories(dir / "cwd");
        setenv("HOME", (dir / "home").c_str(), 1);
        unsetenv("NRV");
        // Saved before the change below, as it is the one record of where to return to.
        old_cwd = fs::current_path();
        fs::current_path(dir / "cwd");
    }
    void TearDown() override
    {
        // Leave the scratch tree before deleting it, or the process would be left in a folder that
        // no longer exists.
        fs::current_path(old_cwd);
        fs::remove_all(dir);
        unsetenv("NRV");
        profile_reset();
        submit_state_init();
    }
    static void write(const fs::path &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    // The order matters: the reset lets the file be searched for again, the defaults are set, and
    // init_session then lays the profile over them.
    static void start()
    {
        profile_reset();
        submit_state_init();
        init_session();
    }
    fs::path dir;
    fs::path old_cwd;
};

TEST_F(Profile, AppliesTheSubmitSection)
{
    // Both 5s sit in another section and must not apply, while [SUBMIT] matches in any case. In
    // fNM the first digit is the key: f11 and f12 join with a newline as key 1, f01 is key 0. The
    // last line has no newline and must still count.
    write(dir / "home/.nrv.ini",
          "[other]\nmaxchar=5\nmaxrow=5\n"
          "[SUBMIT]\n"
          "MaxRow=7\n"
          "colbreak=abcdefghijkl\n"
          "pagehalt=20\n"
          "format=vertical\n"
          "prepare=\n"
          "seconds=on\n"
          "minutes=on\n"
          "printcomments=2\n"
          "f11=select count(*)\n"
          "f12= from gorgo;\n"
          "f01=select 0;\n"
          "f31=select 3;\r\n"
          "maxchar=80");
    start();
    EXPECT_EQ(submit.max_char, 80);
    EXPECT_EQ(submit.max_rows, 7);
    // Twelve characters were given and nine are kept.
    EXPECT_STREQ(submit.column_break, "abcdefghi");
    EXPECT_EQ(submit.page_halt, 20);
    EXPECT_EQ(submit.format, FORMAT_VERTICAL);
    EXPECT_EQ(submit.prepare_mode, 1);
    // Both seconds and minutes are switched on, and the later line wins.
    EXPECT_EQ(submit.time_mode, TIME_MINUTES);
    EXPECT_EQ(submit.print_comments, 1);
    EXPECT_STREQ(get_function_key(1), "select count(*)\n from gorgo;");
    EXPECT_STREQ(get_function_key(0), "select 0;");
    EXPECT_STREQ(get_function_key(3), "select 3;");
    EXPECT_STREQ(get_function_key(2), builtin_key_texts[2]);
    // The file is closed after start-up and not searched again.
    char *late = profile_get("submit", "maxchar", "dflt", "nrv.ini");
    EXPECT_STREQ(late, "dflt");
    free(late);
}

TEST_F(Profile, ValuesThatChangeNothing)
{
    write(dir / "home/.nrv.ini",
          "[submit]\nformat=Wide\nhmss=\nminutes=x\nprintcomments=0\nmaxchar = 9\n[next]\nmaxrow=3\n");
    // The space before the equals sign keeps maxchar from matching, so the default of 32000 stays,
    // and [next] ends the section before its maxrow.
    start();
    EXPECT_EQ(submit.format, FORMAT_DEFAULT);
    EXPECT_EQ(submit.time_mode, TIME_HMSS);
    EXPECT_EQ(submit.print_comments, 0);
    EXPECT_EQ(submit.max_char, 32000);
    EXPECT_EQ(submit.max_rows, 0);
}

TEST_F(Profile, ProfileGetKeepsTheLineEnd)
{
    write(dir / "home/.nrv.ini", "[submit]\ncolbreak= | \n");
    profile_reset();
    char *value = profile_get("submit", "colbreak", nullptr, "nrv.ini");
    // The value is returned raw, spaces and newline included, so trimming is left to the caller,
    // who also frees it.
    EXPECT_STREQ(value, " | \n");
    free(value);
    EXPECT_EQ(profile_get("submit", "absent", nullptr, "nrv.ini"), nullptr);
    char *fallback = profile_get("submit", "absent", "d", "nrv.ini");
    EXPECT_STREQ(fallback, "d");
    free(fallback);
}

TEST_F(Profile, NrvDirectoriesComeFirst)
{
    write(dir / "b/nrv.ini", "[submit]\nmaxchar=22\n");
    write(dir / "home/.nrv.ini", "[submit]\nmaxchar=33\n");
    // Folder a exists but has no file and the middle element is empty; the search must pass both,
    // reach b, and stop before home.
    setenv("NRV", ((dir / "a").string() + ";;" + (dir / "b").string()).c_str(), 1);
    start();
    EXPECT_EQ(submit.max_char, 22);
}

TEST_F(Profile, TheCurrentFolderIsNotSearched)
{
    // nrv.ini may define function keys that run SQL: one lying in whatever
    // folder the user happens to be in is not read.
    write(dir / "cwd/nrv.ini", "[submit]\nmaxchar=44\n");
    start();
    EXPECT_EQ(submit.max_char, 32000);
}

TEST_F(Profile, NoProfileKeepsTheDefaults)
{
    start();
    EXPECT_EQ(submit.max_char, 32000);
    EXPECT_EQ(submit.max_rows, 0);
    EXPECT_STREQ(submit.column_break, "|");
    EXPECT_STREQ(submit.query_name, "Query");
    EXPECT_STREQ(submit.user, "sys");
    EXPECT_EQ(submit.blank_line_term, 1);
    EXPECT_EQ(submit.repeat_count, 1);
    EXPECT_EQ(submit.header_mode, HEADER_ON);
    EXPECT_EQ(submit.show_query_number, 1);
}

}  // namespace
