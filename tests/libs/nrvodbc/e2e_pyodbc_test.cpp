// A program written against the ODBC standard alone: Python's pyodbc
// (Debian's python3-pyodbc) discovers tables, columns, keys and types
// through unixODBC and the driver, against qvtestserver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

const char kScript[] = R"PY(
import sys
import pyodbc

conn = pyodbc.connect("DSN=qv;UID=sys;PWD=Sys-pw-1")
cur = conn.cursor()
cur.execute("CREATE TABLE DEPT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))")
cur.execute("CREATE TABLE EMP (ID INTEGER NOT NULL PRIMARY KEY, DEPT_ID INTEGER, NAME VARCHAR(30), "
            "FOREIGN KEY (DEPT_ID) REFERENCES DEPT (ID))")
conn.commit()

def check(what, got, expected):
    if got != expected:
        print("MISMATCH %s: got %r, expected %r" % (what, got, expected))
        sys.exit(1)

tables = sorted(r.table_name for r in cur.tables(table="%", tableType="TABLE") if r.table_name in ("DEPT", "EMP"))
check("tables", tables, ["DEPT", "EMP"])

cols = [(r.column_name, r.data_type, r.type_name, r.ordinal_position) for r in cur.columns(table="EMP")]
check("columns", cols, [("ID", 4, "INTEGER", 1), ("DEPT_ID", 4, "INTEGER", 2), ("NAME", 12, "VARCHAR", 3)])

pk = [(r.table_name, r.column_name, r.key_seq) for r in cur.primaryKeys("EMP")]
check("primary key", pk, [("EMP", "ID", 1)])

fk = [(r.pktable_name, r.pkcolumn_name, r.fktable_name, r.fkcolumn_name) for r in cur.foreignKeys(table="DEPT")]
check("foreign keys", fk, [("DEPT", "ID", "EMP", "DEPT_ID")])

types = cur.getTypeInfo().fetchall()
names = set(r.type_name for r in types)
for n in ("INTEGER", "VARCHAR"):
    if n not in names:
        print("MISSING type %s in %r" % (n, sorted(names)))
        sys.exit(1)
varchar = cur.getTypeInfo(-9).fetchall()
check("wide varchar rows", sorted(set(r.data_type for r in varchar)), [12])

check("dbms", conn.getinfo(pyodbc.SQL_DBMS_NAME), "QV7")
check("dbms version", conn.getinfo(pyodbc.SQL_DBMS_VER), "07.09.0002")
conn.close()
print("PYODBC OK")
)PY";

// A server message of 12 KB in characters of two to four UTF-8 bytes,
// longer than the 10240 bytes the driver composes a message in: pyodbc
// shows its beginning, whichever character the cut falls in ("The driver
// did not supply an error!" when the whole text was refused).
const char kLongMessageScript[] = R"PY(
import sys
import pyodbc

conn = pyodbc.connect("DSN=qv;UID=sys;PWD=Sys-pw-1")
cur = conn.cursor()
for lead in range(4):
    text = "a" * lead
    while len(text.encode("utf-8")) < 12 * 1024:
        text += "\U0001F600\u00e9\u20ac"
    try:
        cur.execute("SELECT qv_raise('NR0ABC', '%s') AS R" % text).fetchall()
        print("NO ERROR")
        sys.exit(1)
    except pyodbc.Error as e:
        state, message = e.args[0], e.args[1]
        if state != "HY000" or ("[Brenvik][QV7 Driver][qv] " + text[:300]) not in message:
            print("LEAD %d: %r %r" % (lead, state, message[:200]))
            sys.exit(1)
conn.close()
print("PYODBC OK")
)PY";

// pyodbc asks SQLRowCount after every execute, so a transaction ended by a
// statement text must answer it; and a str of more than 16,000 characters
// goes as SQL_WLONGVARCHAR, a valid type this driver lacks: HYC00, not an
// invalid type.
const char kEndsAndLongTextScript[] = R"PY(
import sys
import pyodbc

conn = pyodbc.connect("DSN=qv;UID=sys;PWD=Sys-pw-1")
cur = conn.cursor()
cur.execute("CREATE TABLE LT (V VARCHAR(32000))")
for text in ("commit", "rollback", "commit work"):
    cur.execute(text)
    if cur.rowcount != -1:
        print("ROWCOUNT %s: %r" % (text, cur.rowcount))
        sys.exit(1)
try:
    cur.execute("INSERT INTO LT VALUES (?)", "x" * 16001)
    print("NO ERROR")
    sys.exit(1)
except pyodbc.Error as e:
    if e.args[0] != "HYC00" or "Optional feature not implemented" not in e.args[1]:
        print("LONG TEXT: %r" % (e.args,))
        sys.exit(1)
cur.setinputsizes([(pyodbc.SQL_WVARCHAR, 16001, 0)])
cur.execute("INSERT INTO LT VALUES (?)", "x" * 16001)
check = cur.execute("SELECT LENGTH(V) FROM LT").fetchone()[0]
if check != 16001:
    print("LENGTH %r" % (check,))
    sys.exit(1)
conn.close()
print("PYODBC OK")
)PY";

// Debian's interpreter, which has the python3-pyodbc module, on a script
// against a fresh server; its output.
std::string run_script(const char *text, int *status)
{
    qvtest::OdbcConfig config;
    qvts::TestServerProcess server({"--sys-password", "Sys-pw-1"});
    if (!server.ok())
        return "server start failed: " + server.error;
    config.addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server.port)}});
    config.install();
    const std::string script = config.path("script.py");
    std::ofstream(script) << text;
    std::string cmd;
    if (const char *rt = getenv("QV_ASAN_RUNTIME"); rt && *rt)
        cmd += "LD_PRELOAD='" + std::string(rt) + "' ";
    cmd += "/usr/bin/python3 '" + script + "'";
    return qvtest::run_command(cmd, status);
}

TEST(Pyodbc, ShowsALongNonAsciiServerMessage)
{
    int status = -1;
    std::string out = run_script(kLongMessageScript, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("PYODBC OK"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

TEST(Pyodbc, EndsTransactionsByTextAndRefusesLongTextAsUnsupported)
{
    int status = -1;
    std::string out = run_script(kEndsAndLongTextScript, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("PYODBC OK"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

TEST(Pyodbc, DiscoversTablesColumnsKeysAndTypes)
{
    int status = -1;
    std::string out = run_script(kScript, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("PYODBC OK"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

} // namespace
