// The executor's end-to-end tests: one qvtestserver that logs every
// statement it receives, with a few users besides sys, and an ODBC
// environment per test. All tests of the program form one suite: unixODBC
// keeps the first folder of odbcinst.ini it was shown for the whole process,
// so a second suite's server and files would not be found.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>
#include <ostream>

#include <sql.h>

#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"

namespace exectest {

// Users of the server besides sys (password "sys").
inline const QString fredPassword = QStringLiteral("fred-pw");
// Every character that could end a value of a connection string (the
// driver drops blanks at the end of a password, so there are none).
inline const QString oddPassword = QStringLiteral(" x;DRIVER={a}};b=c");

class Executor : public qvctest::ServerTest
{
public:
    static void SetUpTestSuite();
    // The server of SetUpTestSuite with further switches.
    static void startLoggedServer(const std::vector<std::string> &switches);

protected:
    void SetUp() override;
    void TearDown() override;

    // Connected by server, as the console connects; null (and a failed
    // test) when the connect fails.
    std::unique_ptr<SQLExecutor> connect(const QString &user = QStringLiteral("fred"),
                                         const QString &password = fredPassword, bool useQueueZero = true);
    // The statements one session sent, in order, as the application wrote
    // them: the driver's cursor requests around a query are left out.
    static QStringList statements(int session);
    // A connection of the test's own, for looking at what others did.
    QString scalar(const QString &query);

    SQLHENV env = SQL_NULL_HENV;
};

} // namespace exectest
