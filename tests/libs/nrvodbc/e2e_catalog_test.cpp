// The catalog functions through unixODBC against qvtestserver: once with
// the server's catalog views, once with the views hidden so that the
// dictionary queries answer; the statement log shows the texts sent.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

// Runs each catalog call against two servers, compares the fetched rows and then looks in the
// server's statement log for the SQL the driver sent. The Catalog fixture takes the data source
// name as its parameter, creates the sample tables once per server, and remembers the log size so
// that log() returns only the current test's texts. Results are read through fetch_all(), which
// also closes the cursor so that the same statement can serve the next call. Two further tests
// stand outside the fixture: one uses a data source with other driver options, the other pipes
// commands into isql.
typedef std::vector<std::vector<std::string>> Rows;

struct Server {
    std::unique_ptr<qvts::TestServerProcess> process;
    std::string log;
};

struct World {
    std::unique_ptr<qvtest::OdbcConfig> config;
    Server views, dictionary;
    std::string error;

    // Fills s in place and registers the server under name. On failure it returns before adding a
    // data source, and the message in error makes the tests stop at their first assertion.
    void start(Server &s, const std::string &name, std::vector<std::string> args)
    {
        s.log = config->path(name + ".log");
        args.insert(args.end(), {"--sys-password", "Sys-pw-1", "--log-statements", s.log});
        s.process = std::make_unique<qvts::TestServerProcess>(args);
        if (!s.process->ok()) {
            error = "server start failed: " + s.process->error;
            return;
        }
        config->addDataSource(name, {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(s.process->port)}});
    }

    World()
    {
        config = std::make_unique<qvtest::OdbcConfig>();
        start(views, "views", {});
        start(dictionary, "dictionary", {"--no-catalog-views"});
        // A second data source for the dictionary server, on the same port but with two driver
        // options set. Its statements therefore land in dictionary.log, which is where
        // ColumnsWithoutAtNow looks for them.
        if (dictionary.process && dictionary.process->ok())
            config->addDataSource("plain", {{"ServerAddress", "127.0.0.1"},
                                            {"ServerPort", std::to_string(dictionary.process->port)},
                                            {"QV7UseAtNow", "0"},
                                            {"QV7ReportStrBytesInChars", "1"}});
        config->install();
    }
};

World &world()
{
    static World *w = new World();
    return *w;
}

// Returns the five-character state alone, or an empty text when there is no record. The message is
// copied out only if the caller passes a place for it, and that place is left untouched without a
// record.
std::string diag_state(SQLSMALLINT type, SQLHANDLE h, std::string *message = nullptr)
{
    SQLCHAR state[6] = {0}, msg[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len) != SQL_SUCCESS)
        return "";
    if (message)
        *message = reinterpret_cast<char *>(msg);
    return reinterpret_cast<char *>(state);
}

const SQLCHAR *T(const char *s) { return reinterpret_cast<const SQLCHAR *>(s); }
SQLCHAR *M(const char *s) { return const_cast<SQLCHAR *>(T(s)); }

class Catalog : public ::testing::TestWithParam<const char *> {
protected:
    // The parameter is both the data source name and the choice of server; a value other than
    // "views" selects the dictionary server.
    Server &server() { return std::string(GetParam()) == "views" ? world().views : world().dictionary; }
    void SetUp() override
    {
        ASSERT_TRUE(world().error.empty()) << world().error;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        ASSERT_EQ(SQLConnect(dbc_, M(GetParam()), SQL_NTS, M("sys"), SQL_NTS, M("Sys-pw-1"), SQL_NTS), SQL_SUCCESS)
            << diag_state(SQL_HANDLE_DBC, dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
        // The servers live as long as the program while the fixture is rebuilt for each test, so
        // the flags are static, one for each server. Running the CREATE statements a second time
        // would fail on tables that already exist.
        static bool created[2] = {false, false};
        bool &done = created[std::string(GetParam()) == "views" ? 0 : 1];
        if (!done) {
            // Set before the statements run, so a failed CREATE is reported once and not tried
            // again by the following tests.
            done = true;
            // DEPT comes first because EMP refers to it, and the view needs EMP. Tests count the
            // names matching EMP%, so another table or view whose name starts with EMP would
            // change their results.
            for (const char *sql :
                 {"CREATE TABLE DEPT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))",
                  "CREATE TABLE EMP (ID INTEGER NOT NULL PRIMARY KEY, DEPT_ID INTEGER, NAME VARCHAR(30), "
                  "FOREIGN KEY (DEPT_ID) REFERENCES DEPT (ID))",
                  "CREATE VIEW EMP_NAMES AS SELECT NAME FROM EMP"}) {
                ASSERT_EQ(SQLExecDirect(stmt_, M(sql), SQL_NTS), SQL_SUCCESS)
                    << sql << ": " << diag_state(SQL_HANDLE_STMT, stmt_);
            }
        }
        // Taken last, so that the connect and the CREATE statements stay out of what log()
        // returns.
        log_offset_ = qvtest::read_file(server().log).size();
    }
    void TearDown() override
    {
        // gtest calls TearDown even when an assertion in SetUp has failed, so each handle may
        // still be null. They are freed from the statement outwards, with the disconnect before
        // the connection handle goes.
        if (stmt_)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        if (dbc_) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_)
            SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    std::string log()
    {
        std::string all = qvtest::read_file(server().log);
        // The text covers everything since SetUp, not just the last call, so a later search must
        // look for something the earlier statements did not contain. The size check keeps substr
        // from throwing if the file is shorter than the offset.
        return all.size() > log_offset_ ? all.substr(log_offset_) : "";
    }
    bool views() const { return std::string(GetParam()) == "views"; }
    // Every row of the open result as texts ("<null>" for NULL); closes it.
    Rows fetch_all()
    {
        Rows rows;
        SQLSMALLINT n = 0;
        EXPECT_EQ(SQLNumResultCols(stmt_, &n), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
        SQLRETURN rc;
        while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            std::vector<std::string> row;
            for (SQLUSMALLINT c = 1; c <= n; ++c) {
                char buf[512];
                SQLLEN ind = 0;
                // Plain SQL_SUCCESS is expected, so a value that does not fit the 512 bytes with
                // its terminator fails here instead of being compared in cut form.
                EXPECT_EQ(SQLGetData(stmt_, c, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS)
                    << diag_state(SQL_HANDLE_STMT, stmt_);
                // For NULL only the indicator is meaningful, so it is checked before buf is read.
                row.push_back(ind == SQL_NULL_DATA ? "<null>" : std::string(buf));
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << diag_state(SQL_HANDLE_STMT, stmt_);
        // An open cursor would make the next catalog call on this statement fail with 24000, as
        // Refusals shows.
        SQLCloseCursor(stmt_);
        return rows;
    }
    // Picks one column out of all rows. The index counts from 0 while ODBC numbers columns from 1,
    // so index 2 is column 3, the table name in SQLTables. A row that is too short gives "?" and
    // so fails the comparison visibly.
    std::vector<std::string> column(const Rows &rows, size_t i)
    {
        std::vector<std::string> out;
        for (const auto &r : rows)
            out.push_back(i < r.size() ? r[i] : "?");
        return out;
    }
    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    SQLHSTMT stmt_ = nullptr;
    size_t log_offset_ = 0;
};

typedef std::vector<std::string> Strings;

TEST_P(Catalog, TablesAndTheirTexts)
{
    ASSERT_EQ(SQLTables(stmt_, nullptr, 0, nullptr, 0, M("EMP%"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    Rows rows = fetch_all();
    ASSERT_EQ(rows.size(), 2u);
    // The query sorts by column 4, the type, before the names, so the table precedes the view.
    EXPECT_EQ(column(rows, 2), (Strings{"EMP", "EMP_NAMES"}));
    EXPECT_EQ(column(rows, 3), (Strings{"TABLE", "VIEW"}));
    EXPECT_EQ(column(rows, 0), (Strings{"<null>", "<null>"}));
    std::string l = log();
    EXPECT_NE(l.find("select * from sys.oxa_sqltables3 where 1 = 1  and TABLE_NAME like 'EMP%' escape '\\'  ORDER "
                     "BY 4,1,2,3 AT NOW"),
              std::string::npos)
        << l;
    // The view query above appears in both logs. With the views hidden, the driver's own
    // dictionary query must be in the log as well, and the rows checked above are then its answer.
    if (!views()) {
        EXPECT_NE(l.find("trim(cast(T.Name as varchar(128) character set utf32)) TABLE_NAME,trim(cast(case t.type "
                         "when 'T' then 'TABLE'"),
                  std::string::npos)
            << l;
    }

    // A type list, the wide form (U& literals on a Unicode server).
    std::u16string name = u"EMP%", types = u"'VIEW'";
    ASSERT_EQ(SQLTablesW(stmt_, nullptr, 0, nullptr, 0, (SQLWCHAR *)name.c_str(), SQL_NTS,
                         (SQLWCHAR *)types.c_str(), SQL_NTS),
              SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    rows = fetch_all();
    // EMP matches the name pattern too, but the type list leaves only the view.
    EXPECT_EQ(column(rows, 2), (Strings{"EMP_NAMES"}));
    l = log();
    EXPECT_NE(l.find("and TABLE_NAME like U&'EMP%' escape '\\' AND table_type = 'VIEW' ORDER BY"), std::string::npos)
        << l;

    // The schema list and the table types.
    ASSERT_EQ(SQLTables(stmt_, M(""), 0, M("%"), SQL_NTS, M(""), 0, nullptr, 0), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    // Empty catalog and table names with % as the schema are ODBC's special form for listing
    // schemas, so the table name column is NULL.
    rows = fetch_all();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][2], "<null>");
    // The table types come from a view only: no dictionary query stands in.
    SQLRETURN rc = SQLTables(stmt_, M(""), 0, M(""), 0, M(""), 0, M("%"), SQL_NTS);
    // 42S02 means a missing table: the hidden view cannot be read. The rest of the test needs that
    // list, so the dictionary run ends here.
    if (!views()) {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "42S02");
        return;
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    rows = fetch_all();
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::vector<std::string>{"<null>", "<null>", "<null>", "VIEW", "<null>"}),
              rows.end());
}

TEST_P(Catalog, ColumnsKeysAndStatistics)
{
    ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, M("EMP"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    Rows rows = fetch_all();
    // The order is that of the CREATE TABLE, because the query sorts by column 17, the ordinal
    // position, which index 16 checks. The codes 4 and 12 are SQL_INTEGER and SQL_VARCHAR.
    EXPECT_EQ(column(rows, 3), (Strings{"ID", "DEPT_ID", "NAME"}));
    EXPECT_EQ(column(rows, 4), (Strings{"4", "4", "12"}));
    EXPECT_EQ(column(rows, 16), (Strings{"1", "2", "3"}));
    // EMP holds no pattern character, so the driver compares with = here, where EMP% above led to
    // LIKE with an escape.
    EXPECT_NE(log().find("select * from sys.oxa_sqlcolumns3 where 1 = 1  and TABLE_NAME = 'EMP' ORDER BY 1,2,3,17 "
                         "AT NOW"),
              std::string::npos);

    ASSERT_EQ(SQLPrimaryKeys(stmt_, nullptr, 0, nullptr, 0, M("EMP"), SQL_NTS), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    rows = fetch_all();
    EXPECT_EQ(column(rows, 3), (Strings{"ID"}));
    EXPECT_EQ(column(rows, 4), (Strings{"1"}));

    // Only the primary key side is named, which asks for the foreign keys in other tables that
    // point at DEPT. The single row pairs DEPT.ID with EMP.DEPT_ID, and the 7 in its last column
    // is SQL_NOT_DEFERRABLE.
    ASSERT_EQ(SQLForeignKeys(stmt_, nullptr, 0, nullptr, 0, M("DEPT"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0),
              SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    rows = fetch_all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "DEPT");
    EXPECT_EQ(rows[0][3], "ID");
    EXPECT_EQ(rows[0][6], "EMP");
    EXPECT_EQ(rows[0][7], "DEPT_ID");
    EXPECT_EQ(rows[0][13], "7");

    ASSERT_EQ(SQLSpecialColumns(stmt_, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, M("EMP"), SQL_NTS, SQL_SCOPE_CURROW,
                                SQL_NULLABLE),
              SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    rows = fetch_all();
    EXPECT_EQ(column(rows, 1), (Strings{"ID"}));
    // EMP has no row version column. The call still has to succeed and describe the eight standard
    // columns, with no rows behind them; fetch_all() also closes that empty result.
    ASSERT_EQ(SQLSpecialColumns(stmt_, SQL_ROWVER, nullptr, 0, nullptr, 0, M("EMP"), SQL_NTS, 0, 0), SQL_SUCCESS);
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(stmt_, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 8);
    EXPECT_TRUE(fetch_all().empty());

    // SQL_ENSURE asks for up-to-date figures, which the driver meets by sending an UPDATE
    // STATISTICS statement; the log check below looks for it.
    ASSERT_EQ(SQLStatistics(stmt_, nullptr, 0, nullptr, 0, M("EMP"), SQL_NTS, SQL_INDEX_ALL, SQL_ENSURE),
              SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    rows = fetch_all();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][6], "0"); // the table's own row comes first
    std::string l = log();
    EXPECT_NE(l.find("UPDATE STATISTICS FOR \"EMP\""), std::string::npos) << l;

    ASSERT_EQ(SQLTablePrivileges(stmt_, nullptr, 0, nullptr, 0, M("EMP"), SQL_NTS), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    rows = fetch_all();
    EXPECT_FALSE(rows.empty());
    // The column argument is a pattern: the underscore stands for one character, so NAM_ fits NAME
    // but neither ID nor DEPT_ID.
    ASSERT_EQ(SQLColumnPrivileges(stmt_, nullptr, 0, nullptr, 0, M("EMP"), SQL_NTS, M("NAM_"), SQL_NTS), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    rows = fetch_all();
    for (const auto &r : rows)
        EXPECT_EQ(r[3], "NAME");
}

TEST_P(Catalog, TypeInformation)
{
    ASSERT_EQ(SQLGetTypeInfo(stmt_, SQL_ALL_TYPES), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    Rows all = fetch_all();
    EXPECT_GT(all.size(), 5u);
    EXPECT_NE(log().find("FROM ODBC.OXA_TypeInfo3 WHERE Locale=4     ORDER BY Data_Type,Type_Name AT NOW"),
              std::string::npos)
        << log();
    // The wide type is asked for, yet the query filters on 12, SQL_VARCHAR, and the rows report 12
    // too.
    ASSERT_EQ(SQLGetTypeInfo(stmt_, SQL_WVARCHAR), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    Rows varchar = fetch_all();
    ASSERT_FALSE(varchar.empty());
    for (const auto &r : varchar)
        EXPECT_EQ(r[1], "12");
    EXPECT_NE(log().find("WHERE Locale=4  and data_type =       12 ORDER BY"), std::string::npos) << log();
    EXPECT_EQ(SQLGetTypeInfo(stmt_, -11), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "HY004");
}

TEST_P(Catalog, Refusals)
{
    // Each refused call leaves no result open, so the statement can be used again at once without
    // closing a cursor. A catalog name gives HYC00, even as the % that would list the catalogs.
    EXPECT_EQ(SQLTables(stmt_, M("cat"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "HYC00");
    EXPECT_EQ(SQLTables(stmt_, M("%"), SQL_NTS, M(""), 0, M(""), 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "HYC00");
    // At least one of the two table names is required, and both are null here.
    EXPECT_EQ(SQLForeignKeys(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
              SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "HY009");
    // 3 is neither SQL_INDEX_UNIQUE nor SQL_INDEX_ALL. In the next call it is likewise neither
    // SQL_BEST_ROWID nor SQL_ROWVER.
    EXPECT_EQ(SQLStatistics(stmt_, nullptr, 0, nullptr, 0, M("EMP"), SQL_NTS, 3, SQL_QUICK), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "HY100");
    EXPECT_EQ(SQLSpecialColumns(stmt_, 3, nullptr, 0, nullptr, 0, M("EMP"), SQL_NTS, 0, 0), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "HY097");
    std::string long_name(129, 'A');
    EXPECT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, M(long_name.c_str()), SQL_NTS, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "HY090");

    // This result is left open on purpose, so that the next call meets an open cursor. The message
    // must name the function that was called, not the one that opened the cursor.
    ASSERT_EQ(SQLTables(stmt_, nullptr, 0, nullptr, 0, M("EMP"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    std::string message;
    EXPECT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, M("EMP"), SQL_NTS, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_, &message), "24000");
    EXPECT_NE(message.find("SQLColumns() called with cursor already open"), std::string::npos) << message;
}

// Each Catalog test runs once per name, and both names must match data sources that World
// registers.
INSTANTIATE_TEST_SUITE_P(Servers, Catalog, ::testing::Values("views", "dictionary"));

// SQLColumns alone may leave AT NOW out, and may report character sizes
// as their buffer length.
TEST(CatalogOptions, ColumnsWithoutAtNow)
{
    ASSERT_TRUE(world().error.empty()) << world().error;
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(dbc, M("plain"), SQL_NTS, M("sys"), SQL_NTS, M("Sys-pw-1"), SQL_NTS), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_DBC, dbc);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, M("CREATE TABLE PLAIN_T (C VARCHAR(7))"), SQL_NTS), SQL_SUCCESS);
    // Measured after the CREATE TABLE, so the search covers only what SQLColumns sends.
    size_t offset = qvtest::read_file(world().dictionary.log).size();
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, M("PLAIN_T"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLCloseCursor(stmt);
    // The views are hidden on this server, so the text holds both the view query and the
    // dictionary query, and each is checked below. The underscore in PLAIN_T is a pattern
    // character, which is why both compare with LIKE although a single table is meant.
    std::string l = qvtest::read_file(world().dictionary.log).substr(offset);
    // The statement log shows each line feed as a blank.
    EXPECT_NE(l.find("select table_cat, table_schem, table_name, column_name, data_type, type_name, column_size, "
                     "case data_type    when 1,12 then column_size    else buffer_length end,"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("from sys.oxa_sqlcolumns3 where 1 = 1  and TABLE_NAME like 'PLAIN_T' escape '\\' ORDER BY 1,2,3,17 FOR READ "
                     "ONLY"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("(P.User_ID=-1 OR P.User_ID=UU.ID) AND P.Privilege IN (0,74) and trim(cast(T.Name as "
                     "varchar(128) character set utf32)) like 'PLAIN_T' escape '\\' ORDER BY 1,2,3,17 FOR READ ONLY"),
              std::string::npos)
        << l;
    // Both queries end in FOR READ ONLY instead, so AT NOW must not occur anywhere in the new
    // text.
    EXPECT_EQ(l.find("AT NOW"), std::string::npos) << l;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// ---- isql ----

std::string isql(const std::string &dsn, const std::string &input)
{
    std::string cmd;
    if (const char *rt = getenv("QV_ASAN_RUNTIME"); rt && *rt)
        cmd += "LD_PRELOAD='" + std::string(rt) + "' ";
    // The preload setting goes after the pipe, so it applies to isql and not to printf. The
    // pipeline's status is that of its last command, isql.
    cmd = "printf '" + input + "' | " + cmd + "isql -v " + dsn + " sys Sys-pw-1";
    int status = -1;
    std::string out = qvtest::run_command(cmd, &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

TEST(Isql, HelpListsTablesAndColumns)
{
    ASSERT_TRUE(world().error.empty()) << world().error;
    for (const char *dsn : {"views", "dictionary"}) {
        SCOPED_TRACE(dsn);
        // Creates the table, lists all tables, then lists the columns of the new one. Each server
        // gets its own HELPME, so the CREATE works in both rounds.
        std::string out = isql(dsn, "CREATE TABLE HELPME (K INTEGER, LABEL VARCHAR(12))\\nhelp\\nhelp HELPME\\n");
        EXPECT_NE(out.find("HELPME"), std::string::npos) << out;
        EXPECT_NE(out.find("| TABLE "), std::string::npos) << out;
        EXPECT_NE(out.find("| LABEL "), std::string::npos) << out;
        EXPECT_NE(out.find("| VARCHAR "), std::string::npos) << out;
        // isql prints errors into its output, so the text is searched for them as well as the exit
        // status being checked.
        EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
        EXPECT_EQ(out.find("[ISQL]ERROR"), std::string::npos) << out;
    }
}

} // namespace
