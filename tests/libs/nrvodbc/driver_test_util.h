// Helpers for the tests that call the driver's internals in-process.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/handles.h"
#include "support/odbc_fixture.h"

namespace drvtest {

// Every test program gets its own odbc.ini before the driver reads one.
inline qvtest::OdbcConfig &config()
{
    static qvtest::OdbcConfig *c = [] {
        auto *cfg = new qvtest::OdbcConfig();
        cfg->addDataSource("dw", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", "1"}});
        cfg->install();
        return cfg;
    }();
    return *c;
}

// Stands in for a live server link: the connection holds an open socket
// number, so the calls that need a connected handle accept it.
inline void pretend_connected(SQLHDBC hdbc)
{
    static_cast<DbcRecord *>(hdbc)->session.socket = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

inline std::vector<std::string> states(const DiagList &list)
{
    std::vector<std::string> out;
    for (const DiagRecord *r = list.head; r; r = r->next)
        out.push_back(r->sqlstate);
    return out;
}

struct DiagRead {
    SQLRETURN rc;
    std::string state;
    SQLINTEGER native;
    std::string message;
};

inline DiagRead read_diag(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec)
{
    SQLCHAR state[6] = {0};
    SQLCHAR msg[1024] = {0};
    SQLINTEGER native = -7;
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, h, rec, state, &native, msg, sizeof msg, &len);
    return {rc, reinterpret_cast<char *>(state), native, reinterpret_cast<char *>(msg)};
}

} // namespace drvtest
