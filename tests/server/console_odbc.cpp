/*
 * Runs SQL through unixODBC for the console tests and hands back the outcome as strings that can
 * be compared. ConsoleWorld starts the server process and then installs the data source "qv" with
 * its port, so a session can connect only after a world was built without error. A session owns
 * one environment and one connection, and run takes a fresh statement handle per call. Failures
 * come back as text in the result, not as exceptions, and has_row compares the start of fetched
 * rows with expected values.
 */
#include "server/console_odbc.h"

#include <cstdlib>

namespace qvts {

namespace {

// ODBC numbers diagnostic records from 1. Two records come out as "HY000 first", a line break and
// "01000 second"; a handle without records gives an empty string.
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    std::string out;
    SQLCHAR state[6], text[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1; SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length) == SQL_SUCCESS;
         ++i)
        out += (out.empty() ? "" : "\n") + std::string(reinterpret_cast<char *>(state)) + " " +
               reinterpret_cast<char *>(text);
    return out;
}

} // namespace

OdbcSession::OdbcSession(const std::string &dsn, const std::string &user, const std::string &password)
{
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    // The driver manager refuses a connection handle from an environment whose ODBC version is not
    // yet set, so this precedes the next allocation.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = nullptr;
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc);
    SQLRETURN rc = SQLConnect(dbc, (SQLCHAR *)dsn.c_str(), SQL_NTS, (SQLCHAR *)user.c_str(), SQL_NTS,
                              (SQLCHAR *)password.c_str(), SQL_NTS);
    if (SQL_SUCCEEDED(rc)) {
        dbc_ = dbc;
    } else {
        // The records belong to the handle and go with it, so they are read before it is freed.
        // dbc_ stays null, which is what ok() tests.
        error_ = diagnostics(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
}

OdbcSession::~OdbcSession()
{
    // ODBC demands this order: disconnect, free the connection, then free the environment it came
    // from.
    if (dbc_) {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_)
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

Result OdbcSession::run(const std::string &sql, const std::vector<long> &params)
{
    Result r;
    SQLHSTMT st = nullptr;
    if (!dbc_ || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st))) {
        r.error = "no connection";
        return r;
    }
    // SQL_C_SLONG reads 32 bits, while a long may have 64, hence the copy. Binding stores
    // addresses that SQLExecute reads later, so the vector must keep its size and outlive that
    // call.
    std::vector<SQLINTEGER> values(params.begin(), params.end());
    SQLRETURN rc = SQLPrepare(st, (SQLCHAR *)sql.c_str(), SQL_NTS);
    for (size_t i = 0; SQL_SUCCEEDED(rc) && i < values.size(); ++i)
        rc = SQLBindParameter(st, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                              &values[i], 0, nullptr);
    if (SQL_SUCCEEDED(rc))
        rc = SQLExecute(st);
    // SQL_NO_DATA here means an update or delete that met no row, which counts as success.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        r.error = diagnostics(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return r;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(st, &columns);
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
        SQLCHAR name[256];
        SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(st, static_cast<SQLUSMALLINT>(c), name, sizeof name, &length, &type, &size, &digits, &nullable);
        r.labels.push_back(reinterpret_cast<char *>(name));
    }
    while (columns > 0 && SQL_SUCCEEDED(rc = SQLFetch(st))) {
        Row row;
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            std::string value;
            char buf[4096];
            SQLLEN got = 0;
            SQLRETURN g;
            // A long value arrives in pieces of up to 4095 characters and a closing zero: 5000
            // characters take two calls, 4095 and then 905. SQL_SUCCESS marks the last piece.
            while (SQL_SUCCEEDED(g = SQLGetData(st, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buf, sizeof buf, &got))) {
                if (got == SQL_NULL_DATA) {
                    value = "(null)";
                    break;
                }
                value += buf;
                if (g == SQL_SUCCESS)
                    break;
            }
            row.push_back(value);
        }
        r.rows.push_back(row);
    }
    // A complete read ends with SQL_NO_DATA. After another code the rows read so far stay in the
    // result, but ok remains false.
    if (columns > 0 && rc != SQL_NO_DATA) {
        r.error = diagnostics(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return r;
    }
    r.ok = true;
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return r;
}

void OdbcSession::rollback()
{
    if (dbc_)
        SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
}

// Covers the sessions of all users; the aliases are quoted, so their labels keep small letters and
// blanks.
const char *const kConsoleSessions =
    "select\n mst.session as \"Session\",\n mst.uname as \"User\",\n mst.conntime as \"Connect time\",\n"
    " mst.status as \"Command Running\",\n decode(mst.status,0,'Idle',1,'Running',2,'Statement"
    " Rollback',3,'Transaction Rollback',\n                   4,'Queued',5,'Compiling',6,'Interpreter"
    " Wait','Unknown: '||to_char(mst.status))\n || case when pl.session_id is not null then ' (blocked)'"
    " else '' end  as \"Status\",\n mst.cliname as \"Client\",\n mst.netaddr as \"Net Address\",\n"
    " mst.port as \"Port\",\n case when qq.elapsed between 0 and 86399 then cast(cast(cast(qq.elapsed as"
    " interval second(6)) as interval hour to second) as varchar(12))\n      when qq.elapsed>=86400     "
    "         then cast(cast(cast(qq.elapsed as interval second(6)) as interval day to second) as"
    " varchar(12))\n      when qq.elapsed=-1                  then cast('Error' as varchar(12)) end as"
    " \"Duration\",\n wr.size/power(1024,3) as \"Work RAM\",\n mst.lcommand as \"Last Command\"\nfrom\n "
    " (select\n     ms.session as session,\n     ms.user_id as uname,\n     ms.connect_time as"
    " conntime,\n     ms.client_name as cliname,\n     ms.net_address as netaddr,\n     ms.client_port"
    " as port,\n     ms.command_running as status,\n    "
    " decode(ms.command_running,0,9,1,1,2,3,3,3,4,2,5,2,6,2,3) as statusgroup,   "
    " suckchars(swapchars(decode(coalesce(ms.last_command,'<none>'),'','<none>',ms.last_command),chr(13)|"
    "|chr(10)||chr(9),'   '),'CURSOR FOR ',' FOR READ ONLY') as lcommand\n   from sys.oxa_cursessions"
    " ms) mst\nleft outer join\n  (select distinct session_id from sys.oxa_locks where status='PENDING')"
    " pl on mst.session=pl.session_id\nleft outer join\n  (select"
    " q.session,decode(q.running,0,q.secs_queued,1,q.secs_running,-1) as elapsed from"
    " sys.oxa_query_queues q) qq on mst.session=qq.session\nleft outer join\n  (select"
    " t.session,sum(r.ram_used) as size from sys.oxa_curtrans t inner join sys.oxa_temp_ram_images r on"
    " t.tno=r.crtrans group by 1) wr on mst.session=wr.session\norder by"
    " mst.statusgroup,mst.uname,mst.session\nat now;";

std::string console_fixture()
{
    const char *dir = std::getenv("QV_FIXTURES");
    return std::string(dir ? dir : "tests/fixtures") + "/console/catalogue.sql";
}

ConsoleWorld::ConsoleWorld(std::vector<std::string> args, bool fixture)
{
    if (fixture)
        args.insert(args.begin(), {"--fixture", console_fixture()});
    args.insert(args.end(), {"--sys-password", "sys-pw"});
    server = std::make_unique<TestServerProcess>(args);
    if (!server->ok()) {
        error = server->error;
        return;
    }
    // The port is known only once the server is up, so the data source is written after it.
    config = std::make_unique<qvtest::OdbcConfig>();
    config->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server->port)}});
    config->install();
}

bool has_row(const Rows &rows, const Row &start)
{
    for (const Row &r : rows) {
        // A row shorter than the expected start cannot match, which also keeps r[i] in range.
        // {"*", "BOB"} matches {"7", "BOB", "x"}; an empty start matches any row.
        bool match = r.size() >= start.size();
        for (size_t i = 0; match && i < start.size(); ++i)
            match = start[i] == "*" || r[i] == start[i];
        if (match)
            return true;
    }
    return false;
}

} // namespace qvts
