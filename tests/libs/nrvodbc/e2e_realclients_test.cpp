// Programs this project did not write, driving the built driver through
// unixODBC against qvtestserver: unixODBC's isql and iusql in batch mode,
// and Python's pyodbc (tests/fixtures/pyodbc/realclients.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

const char kPassword[] = "Real-pw-7";

// The clients are not instrumented: the sanitizer runtime is preloaded so
// that they can load the instrumented driver. iusql's own string handling
// trips the runtime's string interceptors, which are not the driver's.
std::string client_prefix()
{
    std::string cmd = "LANG=C.UTF-8 LC_ALL=C.UTF-8 ";
    if (const char *rt = getenv("QV_ASAN_RUNTIME"); rt && *rt) {
        cmd += "LD_PRELOAD='" + std::string(rt) + "' ";
        cmd += "ASAN_OPTIONS=detect_leaks=0:replace_str=0:intercept_strlen=0:intercept_strchr=0:"
               "intercept_strndup=0 ";
    }
    return cmd;
}

class RealClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{"--sys-password", kPassword});
        ASSERT_TRUE(server_->ok()) << server_->error;
        config_.addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server_->port)}});
        config_.install();
    }
    // Runs a client in batch mode with the statements on standard input.
    std::string batch(const std::string &client, const std::string &options, const std::string &sql, int *status)
    {
        const std::string input = config_.path("input.sql");
        std::ofstream(input) << sql;
        return qvtest::run_command(client_prefix() + client + " -b " + options + " qv sys " + kPassword + " <'" +
                                       input + "'",
                                   status);
    }

    qvtest::OdbcConfig config_;
    std::unique_ptr<qvts::TestServerProcess> server_;
};

TEST_F(RealClients, IsqlBatchCreatesFillsAndReadsBack)
{
    int status = -1;
    std::string out = batch("isql", "-d'|'",
                            "CREATE TABLE IQ (ID INTEGER, T VARCHAR(20), AMOUNT DOUBLE, D DATE)\n"
                            "INSERT INTO IQ VALUES (1, 'caf\xc3\xa9 \xe4\xb8\x96 \xf0\x9f\x98\x80', 2.5, "
                            "DATE'2024-02-29')\n"
                            "INSERT INTO IQ VALUES (2, NULL, NULL, NULL)\n"
                            "SELECT ID, T, AMOUNT, D FROM IQ ORDER BY ID\n",
                            &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("1|caf\xc3\xa9 \xe4\xb8\x96 \xf0\x9f\x98\x80| 2.50000000000000e+000|2024-02-29\n2|||\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

TEST_F(RealClients, IsqlBatchShowsTheServersError)
{
    int status = -1;
    std::string out = batch("isql", "-v", "CREATE TABLE IQ (ID INTEGER)\nSELECT NOSUCH FROM IQ\n", &status);
    // isql is an ODBC 2 application: the state comes in its ODBC 2 form.
    EXPECT_NE(out.find("[S0022][Brenvik][QV7 Driver][qv] no such column: NOSUCH"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

TEST_F(RealClients, IusqlBatchUsesTheWideCalls)
{
    int status = -1;
    std::string out = batch("iusql", "-d'|'",
                            "CREATE TABLE WQ (ID INTEGER, NAME VARCHAR(12))\n"
                            "INSERT INTO WQ VALUES (7, 'seven')\n"
                            "INSERT INTO WQ VALUES (8, NULL)\n"
                            "SELECT ID, NAME FROM WQ ORDER BY ID\n",
                            &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("7|seven"), std::string::npos) << out;
    EXPECT_NE(out.find("8|"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

// Connect by data source and by connection string; every server type in and
// out with the right Python types; ? parameters single, executemany and
// parameter arrays; NULLs; text beyond Latin-1 and beyond the BMP; commit and
// rollback; server errors; a result set that fails part way; catalog calls
// with a two-column foreign key.
TEST_F(RealClients, PyodbcApplication)
{
    const char *fixtures = getenv("QV_FIXTURES");
    ASSERT_NE(fixtures, nullptr);
    // Debian's interpreter, which has the python3-pyodbc module.
    std::string cmd = client_prefix() + "/usr/bin/python3 '" + fixtures + "/pyodbc/realclients.py' qv sys " +
                      kPassword + " 127.0.0.1 " + std::to_string(server_->port);
    int status = -1;
    std::string out = qvtest::run_command(cmd, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("REALCLIENTS OK"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

} // namespace
