// What the loader's and the unloader's end-to-end tests share: one
// qvtestserver with a statement log, a data source for it, connections
// through unixODBC, and the diagnostics of a context as plain values.
#pragma once

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "libs/lulcommon/lul_diag.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace bulke2e {

// Starts one test server per process, describes it to unixODBC as data source "qv" and gives the
// tests connections, log searches and copied diagnostics. The log path comes from the
// configuration and the port from the running server, so the configuration is created first, the
// server second, and the data source is installed last. If the server does not start, the error
// text is kept and BulkTest skips its tests. The statement log is shared by all users of world()
// in the process.
struct World {
    std::unique_ptr<qvtest::OdbcConfig> config;
    std::unique_ptr<qvts::TestServerProcess> server;
    std::string log;
    std::string error;

    World()
    {
        config = std::make_unique<qvtest::OdbcConfig>();
        log = config->path("statements.log");
        server = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{"--log-statements", log});
        if (!server->ok()) {
            error = "server start failed: " + server->error;
            return;
        }
        config->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server->port)},
                                     {"SSLEnabled", "N"}});
        config->install();
    }
};

inline World &world()
{
    // Created on first use and never deleted, so its destructors do not run among those of other
    // statics at exit.
    static World *w = new World();
    return *w;
}

// A connection as the tools open one: SYS, autocommit on.
struct Conn {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool ok = false;

    explicit Conn(long odbc_version = SQL_OV_ODBC3)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // The version has to be set before a connection handle is allocated from the environment.
        // ODBC expects the number itself in the pointer argument, not its address.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(odbc_version), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        ok = SQL_SUCCEEDED(
            SQLConnect(dbc, (SQLCHAR *)"qv", SQL_NTS, (SQLCHAR *)"sys", SQL_NTS, (SQLCHAR *)"sys", SQL_NTS));
    }
    ~Conn()
    {
        // The handles are released from the inside out, since an environment cannot be freed while
        // it still has a connection.
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // A copy would free the same handles twice.
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;

    bool exec(const std::string &sql)
    {
        SQLHSTMT stmt;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        // SQL_NO_DATA does not count as success, so an UPDATE or DELETE that touches no row can
        // return false.
        bool done = SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)sql.c_str(), SQL_NTS));
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return done;
    }
    // Rows as "a|b" lines; NULL as "NULL".
    std::string query(const std::string &sql)
    {
        SQLHSTMT stmt;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        std::string out;
        if (SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)sql.c_str(), SQL_NTS))) {
            SQLSMALLINT columns = 0;
            SQLNumResultCols(stmt, &columns);
            while (SQL_SUCCEEDED(SQLFetch(stmt))) {
                if (!out.empty())
                    out += "\n";
                for (SQLSMALLINT i = 1; i <= columns; ++i) {
                    // Holds 511 characters and the NUL; a longer value is cut there.
                    char value[512];
                    SQLLEN length = 0;
                    SQLGetData(stmt, i, SQL_C_CHAR, value, sizeof value, &length);
                    out += (i > 1 ? "|" : "") + (length == SQL_NULL_DATA ? std::string("NULL") : std::string(value));
                }
            }
        } else {
            // Keeps a failed statement apart from a result without rows, which is the empty
            // string.
            out = "ERROR";
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return out;
    }
    SQLULEN autocommit()
    {
        // Neither of the two autocommit values, 0 and 1, so a call that sets nothing is noticed.
        SQLULEN value = 99;
        SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr);
        return value;
    }
};

struct Record {
    int32_t kind;
    std::string code;
    std::string text;
    std::string message;
    std::string record_text;
    int64_t record_number, record_offset;
    int32_t column, char_offset;
};

template <typename Next, typename Ctx> std::vector<Record> take(Next next, Ctx *ctx)
{
    std::vector<Record> out;
    lul_diag_record r;
    while (next(ctx, &r)) {
        // Everything is copied before the record is freed. The initialisers follow the member
        // order of Record; record_text goes by its length and may contain NUL bytes.
        out.push_back({r.kind, r.server_error, r.text ? r.text : "", r.message ? r.message : "",
                       r.record_text ? std::string(r.record_text, size_t(r.record_text_length)) : "",
                       r.record_number, r.record_offset, r.column_number, r.char_offset});
        lul_diag_record_free(&r);
    }
    return out;
}

inline std::string describe(const std::vector<Record> &records)
{
    std::string s;
    for (const Record &r : records)
        s += "[" + std::to_string(r.kind) + " " + r.code + "] " + r.text + " / " + r.message + "\n";
    return s;
}

inline bool has_text(const std::vector<Record> &records, const std::string &text)
{
    for (const Record &r : records)
        if (r.text == text)
            return true;
    return false;
}

inline std::string read_file(const std::string &path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::string fixture(const std::string &name)
{
    const char *dir = getenv("QV_FIXTURES");
    return std::string(dir ? dir : "tests/fixtures") + "/nrb/" + name;
}

// The IMPORT DATA lines of the statement log, "n bytes" each.
inline std::vector<std::string> import_data_lines()
{
    std::vector<std::string> out;
    std::istringstream in(read_file(world().log));
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("IMPORT DATA ");
        // 12 is the length of "IMPORT DATA " with its trailing blank. The lines of earlier tests
        // are included, so a test must allow for those already there.
        if (at != std::string::npos)
            out.push_back(line.substr(at + 12));
    }
    return out;
}

inline bool log_has(const std::string &text)
{
    // Searches the log from the server's start, so a match may stem from an earlier test.
    return read_file(world().log).find(text) != std::string::npos;
}

class BulkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!world().error.empty())
            GTEST_SKIP() << world().error;
    }
};

} // namespace bulke2e
