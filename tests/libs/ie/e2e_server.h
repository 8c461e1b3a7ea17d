// Helpers of the import/export library's end-to-end tests: qvtestserver
// processes with their own statement logs, handles connected as the
// library connects, a plain connection for setting up tables, and the
// loader's stream that IMPORT ? INTO takes.
#pragma once

#include "libs/ie/iemessages.h"
#include "libs/ie/session.h"

#include "ie_test_util.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ietest {

// The driver registered once for the program; connections name it and the
// server in their connection strings, so that no data source is needed.
inline void install_odbc()
{
    static qvtest::OdbcConfig *config = [] {
        auto *c = new qvtest::OdbcConfig();
        c->install();
        return c;
    }();
    (void)config;
}

// A server with its own statement log; users bob (default schema WORK) and
// sys.
struct Server {
    std::unique_ptr<qvts::TestServerProcess> process;
    std::string log;

    explicit Server(std::vector<std::string> args = {})
    {
        install_odbc();
        static int count = 0;
        static const std::string dir = qvtest::make_scratch_folder("ie_e2e_");
        log = dir + "/statements" + std::to_string(++count) + ".log";
        args.insert(args.end(), {"--log-statements", log, "--user", "bob:secret", "--user-schema", "bob:WORK"});
        process = std::make_unique<qvts::TestServerProcess>(args);
    }
    ~Server()
    {
        process.reset();
        unlink(log.c_str());
    }
    bool ok() const { return process && process->ok(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(process->port); }
    std::string connection_string(const char *user = "bob", const char *password = "secret") const
    {
        return "DRIVER={Brenvik QV7};SERVER=" + address() + ";UID=" + user + ";PWD=" + password;
    }
    // The statements received so far, without their session numbers; the
    // log is cleared.
    std::vector<std::string> statements()
    {
        std::vector<std::string> out;
        std::istringstream in(qvtest::read_file(log));
        std::string line;
        while (std::getline(in, line)) {
            size_t colon = line.find(": ");
            out.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
        }
        FILE *f = fopen(log.c_str(), "w");
        if (f)
            fclose(f);
        return out;
    }
};

// The server most tests share (tables FULLT and PARTT have memory images).
inline Server &shared_server()
{
    static Server *s = new Server({"--table-image", "FULLT:0", "--table-image", "PARTT:3"});
    return *s;
}

// How many statements sent hold text (the driver wraps queries in cursor
// statements, so a text is looked for inside them).
inline long count_of(const std::vector<std::string> &lines, const std::string &text)
{
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string &l) { return l.find(text) != std::string::npos; });
}
inline bool has(const std::vector<std::string> &lines, const std::string &text) { return count_of(lines, text) > 0; }

inline std::string joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    return out;
}

// A handle of the kind connected by DoConnect through the client login
// routine; params, when given, become the handle's job block.
inline ImpExpHandle *connect(int16_t kind, const Server &server, ImportParams *params = nullptr,
                             const char *user = "bob", const char *password = "secret")
{
    ImpExpHandle *h = make_handle(kind);
    h->import_params = params;
    int16_t status = DoConnect(h, nullptr, server.address().c_str(), user, password, 3, 0);
    EXPECT_EQ(status, IMPEXP_SUCCESS);
    return h;
}

// A plain autocommit connection for preparing and inspecting tables.
class Plain {
public:
    explicit Plain(const Server &server, const char *user = "bob", const char *password = "secret")
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        std::string cs = server.connection_string(user, password);
        SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << cs;
    }
    ~Plain()
    {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    SQLHDBC dbc() const { return dbc_; }
    // Runs the statements; the first failure's SQLSTATE and text, or "".
    std::string run(const std::vector<std::string> &sql)
    {
        for (const std::string &s : sql) {
            SQLHSTMT st;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
            SQLRETURN rc = SQLExecDirect(st, (SQLCHAR *)s.c_str(), SQL_NTS);
            std::string error;
            if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
                SQLCHAR state[6] = {}, text[512] = {};
                SQLINTEGER native = 0;
                SQLSMALLINT n = 0;
                SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, text, sizeof text, &n);
                error = std::string((char *)state) + " " + (char *)text;
            }
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            if (!error.empty())
                return error + " in: " + s;
        }
        return "";
    }
    // The rows of a query, each value as text ("NULL" for NULL), joined by
    // "|" and the rows by ";".
    std::string query(const std::string &sql)
    {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
        std::string out;
        if (!SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR *)sql.c_str(), SQL_NTS))) {
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            return "<error>";
        }
        SQLSMALLINT columns = 0;
        SQLNumResultCols(st, &columns);
        while (SQL_SUCCEEDED(SQLFetch(st))) {
            if (!out.empty())
                out += ";";
            for (SQLSMALLINT c = 1; c <= columns; ++c) {
                char value[1024] = {};
                SQLLEN ind = 0;
                SQLGetData(st, c, SQL_C_CHAR, value, sizeof value, &ind);
                std::string v = ind == SQL_NULL_DATA ? "NULL" : value;
                while (!v.empty() && v.back() == ' ')
                    v.pop_back();
                out += (c > 1 ? "|" : "") + v;
            }
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return out;
    }

private:
    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
};

// ---- the loader's stream -----------------------------------------------------------

inline std::string le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// A version 4 header block: no format (one comma-separated field per
// column), data blocks without checksums.
inline std::string loader_header()
{
    const std::string fields = le32(17) + le32(4) + le32(1);
    uint32_t sum = 0;
    for (size_t i = 0; i < fields.size(); ++i)
        sum ^= uint32_t(static_cast<uint8_t>(fields[i])) << (8 * (i % 4));
    return "QV7 " + le32(4) + le32(1) + le32(static_cast<uint32_t>(fields.size() + 4)) + le32(sum) + fields;
}

inline std::string data_block(const std::string &records)
{
    return le32(3) + le32(static_cast<uint32_t>(records.size() + 4)) + le32(0) + records;
}

} // namespace ietest
