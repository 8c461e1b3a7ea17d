// The end-to-end fixture gives a data source that the built driver reaches
// through unixODBC, with wide calls as the console makes them.
#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <sql.h>
#include <sqlext.h>

#include "qtapps/qvconsole/support/gui_test_main.h"
#include "qtapps/qvconsole/support/server_test.h"

namespace {

// Adds nothing, so the inherited SetUpTestSuite() starts a server without extra switches.
class Fixture : public qvctest::ServerTest
{
};

// Walks the whole path once, from handles through connect, execute and fetch to one value, so a
// failure here points at the setup rather than at a console test.
TEST_F(Fixture, DataSourceAnswersAQuery)
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));

    // Named, because utf16() points into this string and must stay valid during the call.
    const QString in = connectionString();
    SQLWCHAR out[512];
    SQLSMALLINT outLength = 0;
    // The output size counts characters here, and NOPROMPT makes missing data an error instead of
    // a dialog.
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, (SQLWCHAR *)in.utf16(), SQL_NTS, out, 512, &outLength,
                                           SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        // Six units hold the five characters of an SQLSTATE and its terminator.
        SQLWCHAR state[6], message[512];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, &native, message, 512, &length);
        FAIL() << QString::fromUtf16(reinterpret_cast<const char16_t *>(message), length).toStdString();
    }
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    const QString query = QStringLiteral("select current_session from sys.oxa_system");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirectW(stmt, (SQLWCHAR *)query.utf16(), SQL_NTS)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
    SQLWCHAR value[32];
    SQLLEN length = 0;
    // SQLGetData takes its buffer size in bytes, hence sizeof rather than 32.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_WCHAR, value, sizeof value, &length)));
    // toInt() gives 0 for text that is no number, so this also checks that the value arrived
    // readable.
    EXPECT_GT(QString::fromUtf16(reinterpret_cast<const char16_t *>(value)).toInt(), 0);

    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);

    // The console's files stay in the test's HOME, apart from the ODBC files.
    EXPECT_EQ(QDir::homePath(), qvctest::testHome());
}

} // namespace
