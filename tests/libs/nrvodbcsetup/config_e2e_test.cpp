// A data source made through the ODBC installer serves the driver's connect.

#include <gtest/gtest.h>

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbcsetup/setup_test_util.h"
#include "server/testserver_process.h"

namespace {

// Runs the whole path in one go: a test server starts, the setup library saves a data source for
// it, and the driver connects by that name. The order matters, as the server's port is known only
// once it runs and the profiles must be emptied before the source is added.
TEST(SetupThenConnect, SavedDataSourceConnects)
{
    qvts::TestServerProcess server({"--user", "ann:annpw"});
    ASSERT_TRUE(server.ok()) << server.error;
    setuptest::reset_profiles("");
    std::string port = "ServerPort=" + std::to_string(server.port);
    std::string attrs = setuptest::attributes({"DSN=made", "ServerAddress=127.0.0.1", port.c_str(), "Timeout=30"});
    // With a null window no dialog is involved, so the attribute string alone must carry address
    // and port.
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, "Brenvik QV7", attrs.c_str()));

    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLRETURN rc = SQLConnect(dbc, (SQLCHAR *)"made", SQL_NTS, (SQLCHAR *)"ann", SQL_NTS, (SQLCHAR *)"annpw", SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << rc;
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

} // namespace
