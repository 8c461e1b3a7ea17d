// SQLDrivers and SQLDataSources as the driver answers them itself.
#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/odbc_unicode.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class Enumeration : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(alloc_environment(&env), 0); }
    void TearDown() override
    {
        free_environment(env);
        if (!sources.empty()) {
            unsetenv("NRV");
            fs::remove_all(sources);
        }
    }
    std::string state() const { return env->diags.head ? env->diags.head->sqlstate : ""; }
    // Points the driver at an odbc.ini of this text.
    void use_sources(const char *text)
    {
        sources = fs::temp_directory_path() / ("qvsources." + std::to_string(getpid()));
        fs::create_directories(sources);
        std::ofstream(sources / "odbc.ini") << text;
        setenv("NRV", sources.c_str(), 1);
    }

    fs::path sources;

    EnvRecord *env = nullptr;
    SQLCHAR desc[64] = {0};
    SQLCHAR attrs[64] = {0};
    SQLSMALLINT desc_len = -1, attrs_len = -1;
};

TEST_F(Enumeration, OneDriverRow)
{
    EXPECT_EQ(SQLDrivers(env, SQL_FETCH_FIRST, desc, sizeof desc, &desc_len, attrs, sizeof attrs, &attrs_len),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(desc), "Brenvik QV7");
    EXPECT_EQ(desc_len, 11);
    EXPECT_EQ(attrs_len, 1);
    EXPECT_EQ(attrs[0], 0);
    EXPECT_EQ(attrs[1], 0);
    EXPECT_EQ(SQLDrivers(env, SQL_FETCH_NEXT, desc, sizeof desc, &desc_len, attrs, sizeof attrs, &attrs_len),
              SQL_NO_DATA);
    EXPECT_EQ(SQLDrivers(env, SQL_FETCH_NEXT, desc, sizeof desc, &desc_len, attrs, sizeof attrs, &attrs_len),
              SQL_SUCCESS);
}

TEST_F(Enumeration, DriverArgumentChecks)
{
    EXPECT_EQ(SQLDrivers(env, 7, desc, sizeof desc, &desc_len, attrs, sizeof attrs, &attrs_len), SQL_ERROR);
    EXPECT_EQ(state(), "HY103");
    EXPECT_EQ(SQLDrivers(env, SQL_FETCH_FIRST, desc, sizeof desc, &desc_len, attrs, 1, &attrs_len), SQL_ERROR);
    EXPECT_EQ(state(), "HY090");
    EXPECT_EQ(SQLDrivers(env, SQL_FETCH_FIRST, desc, sizeof desc, nullptr, attrs, sizeof attrs, &attrs_len),
              SQL_ERROR);
    EXPECT_EQ(state(), "HY009");
    EXPECT_EQ(SQLDrivers(env, SQL_FETCH_FIRST, desc, 5, &desc_len, attrs, sizeof attrs, &attrs_len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state(), "01004");
    EXPECT_STREQ(reinterpret_cast<char *>(desc), "Bren");
    EXPECT_EQ(desc_len, 11);
}

TEST_F(Enumeration, WideDriverRow)
{
    SQLWCHAR wdesc[32] = {0}, wattrs[8] = {1, 1, 1};
    EXPECT_EQ(SQLDriversW(env, SQL_FETCH_FIRST, wdesc, 32, &desc_len, wattrs, 8, &attrs_len), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wdesc)), u"Brenvik QV7");
    EXPECT_EQ(desc_len, 11);
    EXPECT_EQ(wattrs[0], 0);
    EXPECT_EQ(wattrs[1], 0);
    EXPECT_EQ(SQLDriversW(env, SQL_FETCH_FIRST, wdesc, 32, &desc_len, wattrs, 1, &attrs_len), SQL_ERROR);
    EXPECT_EQ(state(), "HY090");
}

TEST_F(Enumeration, DataSourcesFromTheTextFile)
{
    use_sources("[Alpha]\nServerAddress=h1\n[Beta]\nServerAddress2=h2\n[Gamma]\nHost=x\n"
                "[ODBC Data Sources]\nalpha=The first one\n");
    SQLCHAR name[8];
    SQLSMALLINT name_len = 0;
    EXPECT_EQ(SQLDataSources(env, SQL_FETCH_FIRST, name, sizeof name, &name_len, desc, sizeof desc, &desc_len),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "Alpha");
    EXPECT_STREQ(reinterpret_cast<char *>(desc), "The first one");
    EXPECT_EQ(desc_len, 13);
    EXPECT_EQ(SQLDataSources(env, SQL_FETCH_NEXT, name, sizeof name, &name_len, desc, 4, &desc_len),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "Beta");
    EXPECT_EQ(SQLDataSources(env, SQL_FETCH_NEXT, name, sizeof name, &name_len, desc, sizeof desc, &desc_len),
              SQL_NO_DATA);
    EXPECT_EQ(SQLDataSources(env, SQL_FETCH_NEXT, name, 3, &name_len, desc, sizeof desc, &desc_len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "Al");
    EXPECT_EQ(name_len, 5);
    EXPECT_EQ(SQLDataSources(env, 99, name, 3, &name_len, desc, sizeof desc, &desc_len), SQL_ERROR);
    EXPECT_EQ(state(), "HY103");
}

// A description is read in the driver's locale; a byte that starts no
// character there is shown as "?" (not U+FFFD), and a character above U+FFFF
// counts two units.
TEST_F(Enumeration, WideDataSourceDescriptionsInTheDriversLocale)
{
    use_sources("[Alpha]\nServerAddress=h1\n"
                "[ODBC Data Sources]\nalpha=caf\xC3\xA9 \xFF\xC3 \xF0\x9F\x98\x80\n");
    struct Case {
        const char *locale;
        std::u16string shown;
    } cases[] = {
        {"C.UTF-8", u"caf\u00E9 ?? \U0001F600"},
        {"C", u"caf?? ?? ????"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(odbc_locale_set(c.locale), 0);
        SQLWCHAR wname[8] = {0}, wdesc[32] = {0};
        SQLSMALLINT name_len = 0;
        EXPECT_EQ(SQLDataSourcesW(env, SQL_FETCH_FIRST, wname, 8, &name_len, wdesc, 32, &desc_len), SQL_SUCCESS);
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wname)), u"Alpha");
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wdesc)), c.shown);
        EXPECT_EQ(desc_len, static_cast<SQLSMALLINT>(c.shown.size()));
    }
    odbc_locale_set("C.UTF-8");
}

} // namespace
