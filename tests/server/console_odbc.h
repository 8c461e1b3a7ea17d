// The console's path to the stand-in server for its tests: unixODBC and the
// built driver, statements prepared with integer parameters or run directly.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace qvts {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

struct Result {
    bool ok = false;
    std::string error; // SQLSTATE, a blank and the message of each record
    std::vector<std::string> labels;
    Rows rows; // values as text; NULL is "(null)"
};

class OdbcSession
{
public:
    OdbcSession(const std::string &dsn, const std::string &user, const std::string &password);
    ~OdbcSession();
    bool ok() const { return dbc_ != nullptr; }
    const std::string &error() const { return error_; }
    // Prepares the text, binds the integers to its markers and runs it.
    Result run(const std::string &sql, const std::vector<long> &params = {});
    // Ends the transaction that a failed statement leaves open (the
    // driver commits only after statements that succeed), so that the
    // session's next statements see what other sessions did meanwhile.
    void rollback();

private:
    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    std::string error_;
};

// A server (with the given switches and the console's fixture unless
// fixture is false) and an ODBC configuration with the data source "qv".
struct ConsoleWorld {
    std::unique_ptr<qvtest::OdbcConfig> config;
    std::unique_ptr<TestServerProcess> server;
    std::string error;
    explicit ConsoleWorld(std::vector<std::string> args, bool fixture = true);
};

// The console's extended sessions statement, its 35 lines as it sends them.
extern const char *const kConsoleSessions;

// The path of tests/fixtures/console/catalogue.sql.
std::string console_fixture();

// True when some row starts with these values ("*" matches any value).
bool has_row(const Rows &rows, const Row &start);

} // namespace qvts
