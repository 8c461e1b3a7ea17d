// Result conversions through unixODBC against qvtestserver: a column of
// every server type read as SQL_C_CHAR, SQL_C_WCHAR, its default C type and
// SQL_C_BINARY, and the conversions' edge cases (exponent forms, scaled
// decimals, text read as numbers, dates, times and intervals) with their
// SQLSTATEs.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

// Holds the one server and its data source for all tests of the program. A failed start leaves its
// reason in error and installs no data source, so error must be checked before connecting.
struct World {
    std::unique_ptr<qvtest::OdbcConfig> config;
    std::unique_ptr<qvts::TestServerProcess> server;
    std::string error;

    World()
    {
        config = std::make_unique<qvtest::OdbcConfig>();
        server = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{"--sys-password", "Sys-pw-8"});
        if (!server->ok()) {
            error = "server start failed: " + server->error;
            return;
        }
        // The port is known only once the server runs, so the data source is written after the
        // start and before the first connection.
        config->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server->port)}});
        config->install();
    }
};

World &world()
{
    // Built on the first call and kept until the process ends, so every test shares the same
    // server and its tables.
    static World *w = new World();
    return *w;
}

// Gives the first diagnostic record as "SQLSTATE message", or an empty string when SQLGetDiagRec
// does not return plain SQL_SUCCESS. The SQLSTATE comes first and is five characters long; callers
// cut it off with substr(0, 5).
std::string diag(SQLSMALLINT type, SQLHANDLE h)
{
    SQLCHAR state[6] = {0}, msg[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len) != SQL_SUCCESS)
        return "";
    return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(msg);
}

// Owns an environment and a connection. A constructor cannot use gtest's ASSERT macros, so the
// result of SQLConnect is kept in rc for the fixture to check.
struct Connection {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLRETURN rc = SQL_ERROR;

    Connection()
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // Has to come before the connection handle is allocated; the manager needs to know which
        // ODBC version the application speaks.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        rc = SQLConnect(dbc, (SQLCHAR *)"qv", SQL_NTS, (SQLCHAR *)"sys", SQL_NTS, (SQLCHAR *)"Sys-pw-8", SQL_NTS);
    }
    ~Connection()
    {
        // Disconnecting must precede freeing the connection, and the connection must go before its
        // environment.
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // Executes one statement on a handle of its own. A failure is recorded with the SQL text, but
    // does not stop the caller, so a failed CREATE TABLE is followed by the errors of the INSERT.
    void run(const std::string &sql)
    {
        SQLHSTMT h = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
        SQLRETURN r = SQLExecDirect(h, (SQLCHAR *)sql.c_str(), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(r)) << sql << ": " << diag(SQL_HANDLE_STMT, h);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
};

// One table of every column type with one row, and one of edge values.
void make_tables(Connection &c)
{
    // The tables stay on the shared server when a connection closes, so only the first test of the
    // process creates them; a second CREATE TABLE would meet existing names.
    static bool done = false;
    if (done)
        return;
    // Set before the statements run, so a failed creation is reported once and not tried again by
    // each later test.
    done = true;
    c.run("CREATE TABLE ALLTYPES (C CHAR(6), V VARCHAR(12), VB VARBINARY(4), NU NUMERIC(10,2), DE DECIMAL(10,2), "
          "BI BIGINT, I INTEGER, S SMALLINT, TI TINYINT, F FLOAT, R REAL, DP DOUBLE PRECISION, DT DATE, TM TIME, "
          "TM3 TIME(3), TS TIMESTAMP(6), TTZ TIME WITH TIME ZONE, TT3Z TIME(3) WITH TIME ZONE, "
          "TSZ TIMESTAMP(0) WITH TIME ZONE, "
          "IYM INTERVAL YEAR TO MONTH, IDS INTERVAL DAY(4) TO SECOND, IH INTERVAL HOUR, "
          "IMS INTERVAL MINUTE(3) TO SECOND)");
    c.run("INSERT INTO ALLTYPES VALUES ('abc', 'Hello', X'01ABFF', 123.45, -123.45, -9223372036854775807, "
          "-2147483648, -32768, 127, 1234.5, 0.00125, -2.5e-300, DATE'2024-02-29', TIME'10:20:30', "
          "TIME'10:20:30.125', TIMESTAMP'2024-01-01 10:20:30.123456', '23:30:00-01:00', "
          "'23:30:00.5-01:00', '2024-01-01 00:30:00+01:00', '5-11', '3 04:05:06.25', '-26', '2:03.5')");
    // The values follow the key: row K has day K and second K in its timestamp, and K days and K +
    // 1 hours in its interval, negative in row 2. The tests compute their expected texts from
    // that, so changed rows need changed tests.
    c.run("CREATE TABLE ROWSET (K INTEGER, D DECIMAL(8,2), TS TIMESTAMP(0), IV INTERVAL DAY TO HOUR, R REAL)");
    c.run("INSERT INTO ROWSET VALUES (1, 1.25, TIMESTAMP'2024-01-01 00:00:01', '1 02', 0.5), "
          "(2, -2.5, TIMESTAMP'2024-01-02 00:00:02', '-2 03', 1.5), "
          "(3, 300, TIMESTAMP'2024-01-03 00:00:03', '3 04', -2.5)");
    c.run("CREATE TABLE EDGES (D2 DECIMAL(10,2), D3 DECIMAL(10,3), DN NUMERIC(5,2), DB DOUBLE PRECISION, RL REAL, "
          "DBU DOUBLE PRECISION, T1 VARCHAR(20), T2 VARCHAR(20), T3 CHAR(5), T4 VARCHAR(20), T5 VARCHAR(20), "
          "T6 VARCHAR(20), TD VARCHAR(20), TT VARCHAR(20), TTS VARCHAR(30), TZP VARCHAR(20), I1 VARCHAR(10), "
          "I2 VARCHAR(20), S SMALLINT, I INTEGER)");
    // One row, read column by column by EdgeCases. T3 is a CHAR(5), so its '12' is shorter than
    // the column; DBU lies half a unit above the largest unsigned 32-bit value; T5 is neither
    // number, date nor interval.
    c.run("INSERT INTO EDGES VALUES (123.45, -0.005, 12.25, 1234.56, 0.00125, 4294967295.5, '127.9', '1e3', '12', "
          "'12.345', 'abc', '-1', '2024-02-30', '10:20:30', '2024-01-01 10:20:30.5', '10:00:00-01:00', '1-6', "
          "'1 02:03:04.5', -32768, -7)");
}

std::string hex(const unsigned char *p, size_t n)
{
    std::string s;
    // Two digits and the terminator for each byte.
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

// A text with a time but no date, read as a timestamp, is expected to take the current day in UTC,
// so local time would give a wrong expectation for part of the day.
std::string today_utc()
{
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    char b[16];
    strftime(b, sizeof b, "%Y-%m-%d", &tm);
    return b;
}

// What a buffer of the C type holds, as comparable text.
std::string render(SQLSMALLINT c_type, const unsigned char *buf, SQLLEN len, SQLLEN capacity)
{
    char b[128];
    // The argument serves only to choose the type; its value is overwritten. Copying with memcpy
    // avoids reading a struct or a wide integer from a byte buffer that may not be aligned for it.
    auto get = [buf](auto v) {
        memcpy(&v, buf, sizeof v);
        return v;
    };
    switch (c_type) {
    case SQL_C_CHAR: return reinterpret_cast<const char *>(buf);
    case SQL_C_WCHAR: {
        std::string s;
        // Wide text is read as 16-bit units up to the terminator. Units outside ASCII become '?',
        // so expected texts have to be ASCII.
        for (const char16_t *w = reinterpret_cast<const char16_t *>(buf); *w; ++w)
            s.push_back(*w < 128 ? static_cast<char>(*w) : '?');
        return s;
    }
    // On truncation the reported length can exceed what was delivered, so the smaller of the two
    // bounds the bytes read.
    case SQL_C_BINARY: return hex(buf, static_cast<size_t>(std::min(len, capacity)));
    case SQL_C_STINYINT: return std::to_string(get(int8_t{}));
    case SQL_C_SSHORT: return std::to_string(get(int16_t{}));
    case SQL_C_USHORT: return std::to_string(get(uint16_t{}));
    case SQL_C_SLONG: return std::to_string(get(int32_t{}));
    case SQL_C_ULONG: return std::to_string(get(uint32_t{}));
    case SQL_C_SBIGINT: return std::to_string(get(int64_t{}));
    case SQL_C_UBIGINT: return std::to_string(get(uint64_t{}));
    case SQL_C_FLOAT: snprintf(b, sizeof b, "%.7g", get(float{})); return b;
    case SQL_C_DOUBLE: snprintf(b, sizeof b, "%.15g", get(double{})); return b;
    // The value is stored with its lowest byte first, so the loop runs from byte 7 down to 0. The
    // upper eight of the sixteen bytes are ignored, which limits this to values below 2^64. A sign
    // of 1 means positive: 123 at scale 0 gives "+123 p16 s0", precision and scale being those in
    // the struct.
    case SQL_C_NUMERIC: {
        SQL_NUMERIC_STRUCT n = get(SQL_NUMERIC_STRUCT{});
        unsigned long long v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | n.val[i];
        snprintf(b, sizeof b, "%s%llu p%d s%d", n.sign ? "+" : "-", v, n.precision, n.scale);
        return b;
    }
    case SQL_C_TYPE_DATE: {
        SQL_DATE_STRUCT d = get(SQL_DATE_STRUCT{});
        snprintf(b, sizeof b, "%04d-%02u-%02u", d.year, d.month, d.day);
        return b;
    }
    case SQL_C_TYPE_TIME: {
        SQL_TIME_STRUCT t = get(SQL_TIME_STRUCT{});
        snprintf(b, sizeof b, "%02u:%02u:%02u", t.hour, t.minute, t.second);
        return b;
    }
    // The fraction counts nanoseconds and is padded to nine digits: half a second prints as
    // .500000000.
    case SQL_C_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT t = get(SQL_TIMESTAMP_STRUCT{});
        snprintf(b, sizeof b, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t.year, t.month, t.day, t.hour, t.minute,
                 t.second, t.fraction);
        return b;
    }
    default: {
        // The interval C types form one unbroken range of codes. Any other type gives an empty
        // text, SQL_C_DEFAULT included, so a caller who reads by default has to name the real type
        // to see a value.
        if (c_type < SQL_C_INTERVAL_YEAR || c_type > SQL_C_INTERVAL_MINUTE_TO_SECOND)
            return "";
        SQL_INTERVAL_STRUCT v = get(SQL_INTERVAL_STRUCT{});
        // Intervals keep magnitudes and a separate sign flag, and the flag is set for negative
        // ones, the reverse of the numeric struct.
        const char *sign = v.interval_sign ? "-" : "+";
        // The union holds either years and months or days to seconds; interval_type decides which
        // part is valid. The text starts with that type's code, so "7:+5-11" is a year to month
        // interval of 5 years and 11 months. The seconds' fraction is printed without padding: .25
        // stored as 250000 shows as "6.250000".
        if (v.interval_type == SQL_IS_YEAR || v.interval_type == SQL_IS_MONTH ||
            v.interval_type == SQL_IS_YEAR_TO_MONTH)
            snprintf(b, sizeof b, "%d:%s%u-%u", v.interval_type, sign, v.intval.year_month.year,
                     v.intval.year_month.month);
        else
            snprintf(b, sizeof b, "%d:%s%u %u:%u:%u.%u", v.interval_type, sign, v.intval.day_second.day,
                     v.intval.day_second.hour, v.intval.day_second.minute, v.intval.day_second.second,
                     v.intval.day_second.fraction);
        return b;
    }
    }
}

// Outcome of one read. After plain success state is empty; otherwise it is the five-character
// SQLSTATE, or a longer "select failed" text when no row was reached. value stays empty unless the
// data was delivered.
struct Read {
    SQLRETURN rc;
    std::string state;
    std::string value;
    SQLLEN length;
};

class Conversions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first call of world() starts the server and installs the data source, so it must
        // come before the Connection is made.
        ASSERT_TRUE(world().error.empty()) << world().error;
        conn = std::make_unique<Connection>();
        ASSERT_EQ(conn->rc, SQL_SUCCESS) << diag(SQL_HANDLE_DBC, conn->dbc);
        make_tables(*conn);
    }
    // SELECT column FROM table, then SQLGetData of it as the C type into a
    // buffer of the capacity.
    Read read(const std::string &table, const std::string &column, SQLSMALLINT c_type, SQLLEN capacity,
              SQLSMALLINT render_as = 0)
    {
        // A handle for each read means that SQLGetData starts at the beginning of the value, with
        // no state left from an earlier conversion.
        SQLHSTMT h = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, conn->dbc, &h);
        // The table argument is pasted in unquoted, so a caller may add a condition, as in "EXACT
        // WHERE K = 1".
        std::string sql = "SELECT " + column + " FROM " + table;
        Read r{SQL_ERROR, "", "", 0};
        // Warnings count as failures here too: a row must arrive cleanly before its conversion is
        // judged. The text put into state cannot be mistaken for a SQLSTATE by the comparisons.
        if (SQLExecDirect(h, (SQLCHAR *)sql.c_str(), SQL_NTS) != SQL_SUCCESS || SQLFetch(h) != SQL_SUCCESS) {
            r.state = "select failed: " + diag(SQL_HANDLE_STMT, h);
            SQLFreeHandle(SQL_HANDLE_STMT, h);
            return r;
        }
        // Eight zero bytes beyond the capacity end narrow and wide texts for render even if the
        // driver fills the buffer to the brim. The driver is told the capacity without them.
        std::vector<unsigned char> buf(static_cast<size_t>(capacity) + 8, 0);
        r.rc = SQLGetData(h, 1, c_type, buf.data(), capacity, &r.length);
        // A clean success leaves state empty, which is what the tables of cases expect as "".
        if (r.rc != SQL_SUCCESS)
            r.state = diag(SQL_HANDLE_STMT, h).substr(0, 5);
        // render_as replaces the requested type for rendering alone; it is needed with
        // SQL_C_DEFAULT, whose buffer does not tell what it holds.
        if (SQL_SUCCEEDED(r.rc))
            r.value = render(render_as ? render_as : c_type, buf.data(), r.length, capacity);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        return r;
    }
    std::unique_ptr<Connection> conn;
};

TEST_F(Conversions, EveryColumnTypeAsTextItsDefaultTypeAndBytes)
{
    struct Case {
        const char *column;
        const char *text;       // as SQL_C_CHAR and SQL_C_WCHAR
        // This test uses it only to tell whether a default conversion exists: nullptr expects
        // SQLSTATE 07006. The values themselves are compared in DefaultTypesHoldTheValues.
        const char *as_default; // as SQL_C_DEFAULT, rendered
        SQLLEN default_length;
        // nullptr means that the bytes equal those of the text form.
        const char *bytes; // as SQL_C_BINARY, hexadecimal
    };
    // Binary forms differ by type. C loses its trailing blanks as text but keeps them as bytes
    // (202020). NU gives its unscaled integer, lowest byte first: 12345 is hex 3039, hence 3930
    // and zeros. DE is the same number negated in two's complement. Dates and times give their
    // text's characters. TTZ 23:30 at -01:00 is 00:30 in UTC; TSZ 00:30 at +01:00 falls back to
    // 23:30 of the previous day and so into 2023.
    const Case cases[] = {
        {"C", "abc", "abc", 3, "616263202020"},
        {"V", "Hello", "Hello", 5, "48656C6C6F"},
        {"VB", "01ABFF", nullptr, 0, "01ABFF"},
        {"NU", "123.45", "123.45", 6, "3930000000000000"},
        {"DE", "-123.45", "-123.45", 7, "C7CFFFFFFFFFFFFF"},
        {"BI", "-9223372036854775807", "-9223372036854775807", 8, "0100000000000080"},
        {"I", "-2147483648", "-2147483648", 4, "00000080"},
        {"S", "-32768", "-32768", 2, "0080"},
        {"TI", "127", "127", 1, "7F"},
        {"F", " 1.23450000000000e+003", "1234.5", 8, "00000000004A9340"},
        {"R", " 1.250000e-03", "0.00125", 4, "0AD7A33A"},
        {"DP", "-2.50000000000000e-300", "-2.5e-300", 8, "2F30B7B3A7C9BA81"},
        {"DT", "2024-02-29", "2024-02-29", 6, "323032342D30322D3239"},
        {"TM", "10:20:30", "10:20:30", 6, "31303A32303A3330"},
        {"TM3", "10:20:30.125", "10:20:30", 6, "31303A32303A33302E313235"},
        {"TS", "2024-01-01 10:20:30.123456", "2024-01-01 10:20:30.123456000", 16, nullptr},
        // Time zone forms: the offset folded in, across midnight.
        {"TTZ", "23:30:00-01:00", "00:30:00", 6, nullptr},
        {"TT3Z", "23:30:00.500-01:00", "00:30:00", 6, nullptr},
        {"TSZ", "2024-01-01 00:30:00+01:00", "2023-12-31 23:30:00.000000000", 16, nullptr},
        {"IYM", "  5-11", "7:+5-11", 28, "2020352D3131"},
        {"IDS", " 3 04:05:06.25", "10:+3 4:5:6.250000", 28, nullptr},
        {"IH", "-26", "4:-0 26:0:0.0", 28, "2D3236"},
        {"IMS", " 2:03.5", "13:+0 0:2:3.500000", 28, nullptr},
    };
    for (const Case &c : cases) {
        Read r = read("ALLTYPES", c.column, SQL_C_CHAR, 64);
        EXPECT_EQ(r.rc, SQL_SUCCESS) << c.column << " as CHAR: " << r.state;
        EXPECT_EQ(r.value, c.text) << c.column << " as CHAR";
        // The reported length leaves out the terminator.
        EXPECT_EQ(r.length, static_cast<SQLLEN>(strlen(c.text))) << c.column << " as CHAR";

        // Capacities and lengths are in bytes: 128 bytes give 64 wide characters, the same room as
        // in the narrow read, and the length is twice the character count.
        r = read("ALLTYPES", c.column, SQL_C_WCHAR, 128);
        EXPECT_EQ(r.rc, SQL_SUCCESS) << c.column << " as WCHAR: " << r.state;
        EXPECT_EQ(r.value, c.text) << c.column << " as WCHAR";
        EXPECT_EQ(r.length, 2 * static_cast<SQLLEN>(strlen(c.text))) << c.column << " as WCHAR";

        // Rendering a default read without its real type gives an empty value, so only the return
        // code and the length are checked here.
        r = read("ALLTYPES", c.column, SQL_C_DEFAULT, 64);
        if (c.as_default) {
            EXPECT_EQ(r.rc, SQL_SUCCESS) << c.column << " as DEFAULT: " << r.state;
            // The default C type's bytes, rendered as that type.
            EXPECT_EQ(r.length, c.default_length) << c.column << " as DEFAULT";
        } else {
            // A column without a default conversion must be refused with the SQLSTATE for a
            // restricted data type, not delivered in some other form.
            EXPECT_EQ(r.rc, SQL_ERROR) << c.column << " as DEFAULT";
            EXPECT_EQ(r.state, "07006") << c.column << " as DEFAULT";
        }

        r = read("ALLTYPES", c.column, SQL_C_BINARY, 64);
        EXPECT_EQ(r.rc, SQL_SUCCESS) << c.column << " as BINARY: " << r.state;
        if (c.bytes)
            EXPECT_EQ(r.value, c.bytes) << c.column << " as BINARY";
        else
            EXPECT_EQ(r.value, hex(reinterpret_cast<const unsigned char *>(c.text), strlen(c.text)))
                << c.column << " as BINARY";
    }
}

TEST_F(Conversions, DefaultTypesHoldTheValues)
{
    struct Case {
        const char *column;
        // Also passed to read as render_as, so that the bytes of the default read can be
        // interpreted.
        SQLSMALLINT c_type; // the column's default C type
        const char *rendered;
    };
    const Case cases[] = {
        {"NU", SQL_C_CHAR, "123.45"},
        {"BI", SQL_C_SBIGINT, "-9223372036854775807"},
        {"I", SQL_C_SLONG, "-2147483648"},
        {"S", SQL_C_SSHORT, "-32768"},
        {"TI", SQL_C_STINYINT, "127"},
        {"F", SQL_C_DOUBLE, "1234.5"},
        {"R", SQL_C_FLOAT, "0.00125"},
        {"DP", SQL_C_DOUBLE, "-2.5e-300"},
        {"DT", SQL_C_TYPE_DATE, "2024-02-29"},
        {"TM3", SQL_C_TYPE_TIME, "10:20:30"},
        {"TS", SQL_C_TYPE_TIMESTAMP, "2024-01-01 10:20:30.123456000"},
        {"TTZ", SQL_C_TYPE_TIME, "00:30:00"},
        {"TT3Z", SQL_C_TYPE_TIME, "00:30:00"},
        {"TSZ", SQL_C_TYPE_TIMESTAMP, "2023-12-31 23:30:00.000000000"},
        {"IYM", SQL_C_INTERVAL_YEAR_TO_MONTH, "7:+5-11"},
        {"IDS", SQL_C_INTERVAL_DAY_TO_SECOND, "10:+3 4:5:6.250000"},
        {"IH", SQL_C_INTERVAL_HOUR, "4:-0 26:0:0.0"},
        {"IMS", SQL_C_INTERVAL_MINUTE_TO_SECOND, "13:+0 0:2:3.500000"},
    };
    for (const Case &c : cases) {
        // Reading once by the explicit type and once by default, with the same expected text and
        // equal lengths, shows that the default picks exactly this C type.
        Read by_name = read("ALLTYPES", c.column, c.c_type, 64);
        EXPECT_EQ(by_name.rc, SQL_SUCCESS) << c.column << ": " << by_name.state;
        EXPECT_EQ(by_name.value, c.rendered) << c.column;
        // SQL_C_DEFAULT delivers the same bytes as the type it stands for.
        Read by_default = read("ALLTYPES", c.column, SQL_C_DEFAULT, 64, c.c_type);
        EXPECT_EQ(by_default.rc, SQL_SUCCESS) << c.column << ": " << by_default.state;
        EXPECT_EQ(by_default.value, c.rendered) << c.column;
        EXPECT_EQ(by_default.length, by_name.length) << c.column;
    }
}

TEST_F(Conversions, BoundColumnsThroughSQLFetch)
{
    // Bound buffers are filled by SQLFetch row after row; a rebinding to
    // another C type takes effect on the next fetch.
    SQLHSTMT h = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, conn->dbc, &h);
    ASSERT_EQ(SQLExecDirect(h, (SQLCHAR *)"SELECT K, D, TS, IV, R FROM ROWSET ORDER BY K", SQL_NTS), SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, h);
    // k, d and the others must stay in place as long as they are bound, because each SQLFetch
    // writes through their addresses. dd is the second target for column 2, used for the middle
    // row.
    SQLBIGINT k = 0;
    SQL_NUMERIC_STRUCT d;
    double dd = 0;
    SQL_TIMESTAMP_STRUCT ts;
    SQL_INTERVAL_STRUCT iv;
    char r[10];
    SQLLEN lk = 0, ld = 0, lts = 0, liv = 0, lr = 0;
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SBIGINT, &k, 0, &lk), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 2, SQL_C_NUMERIC, &d, 0, &ld), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 3, SQL_C_TYPE_TIMESTAMP, &ts, 0, &lts), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 4, SQL_C_INTERVAL_DAY_TO_HOUR, &iv, 0, &liv), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 5, SQL_C_CHAR, r, sizeof r, &lr), SQL_SUCCESS);
    const char *numerics[3] = {"+1 p16 s0", "-2 p16 s0", "+300 p16 s0"};
    const char *reals[3] = {" 5.00e-01", " 1.50e+00", "-2.50e+00"};
    // Row 2 expects the warning too, although its decimal goes to a double without loss, because
    // the text of the real is still shortened.
    for (int i = 0; i < 3; ++i) {
        // The application's scale is 0: cents are cut with 01S07; the
        // 10-byte buffer keeps 3 significant digits of the reals (01004).
        EXPECT_EQ(SQLFetch(h), SQL_SUCCESS_WITH_INFO) << i << ": " << diag(SQL_HANDLE_STMT, h);
        const SQLBIGINT key = i + 1;
        EXPECT_EQ(k, key);
        EXPECT_EQ(lk, 8);
        // Row 2 arrives after the rebinding to SQL_C_DOUBLE, so the value is in dd with 8 bytes; d
        // still holds what row 1 left there.
        if (i == 1) {
            EXPECT_EQ(dd, -2.5);
            EXPECT_EQ(ld, 8);
        } else {
            // SQL_NUMERIC_STRUCT has 19 bytes: precision, scale and sign of one byte each and 16
            // for the value.
            EXPECT_EQ(render(SQL_C_NUMERIC, reinterpret_cast<unsigned char *>(&d), 19, 19), numerics[i]);
            EXPECT_EQ(ld, 19);
        }
        EXPECT_EQ(render(SQL_C_TYPE_TIMESTAMP, reinterpret_cast<unsigned char *>(&ts), 16, 16),
                  "2024-01-0" + std::to_string(key) + " 00:00:0" + std::to_string(key) + ".000000000");
        EXPECT_EQ(lts, 16);
        // For key 2 this builds "8:-2 3:0:0.0": 8 is the code of day to hour, and the sign applies
        // to the whole interval while both fields stay positive.
        EXPECT_EQ(render(SQL_C_INTERVAL_DAY_TO_HOUR, reinterpret_cast<unsigned char *>(&iv), 28, 28),
                  std::string("8:") + (i == 1 ? "-" : "+") + std::to_string(key) + " " + std::to_string(key + 1) +
                      ":0:0.0");
        EXPECT_EQ(liv, 28);
        EXPECT_EQ(std::string(r), reals[i]);
        // The length tells what was delivered, nine characters such as " 5.00e-01", and not the
        // longer text that a bigger buffer would get.
        EXPECT_EQ(lr, 9);
        // After row 1 column 2 moves to the double, after row 2 back to the numeric struct. Both
        // share ld, which is how the length changes between 19 and 8. The last row needs no new
        // binding.
        if (i < 2) {
            SQLRETURN rebound = i == 0 ? SQLBindCol(h, 2, SQL_C_DOUBLE, &dd, 0, &ld)
                                       : SQLBindCol(h, 2, SQL_C_NUMERIC, &d, 0, &ld);
            ASSERT_EQ(rebound, SQL_SUCCESS);
        }
    }
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
    // Closing the cursor allows the next execute but keeps the bindings. They must be removed
    // separately, or the five old ones would still stand when a result of three columns is
    // fetched.
    SQLFreeStmt(h, SQL_CLOSE);
    SQLFreeStmt(h, SQL_UNBIND);

    ASSERT_EQ(SQLExecDirect(h, (SQLCHAR *)"SELECT K, D, TS FROM ROWSET ORDER BY K", SQL_NTS), SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, h);
    SQLINTEGER key = 0;
    double value = 0;
    SQL_DATE_STRUCT day;
    SQLLEN lkey = 0, lvalue = 0, lday = 0;
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, &key, 0, &lkey), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 2, SQL_C_DOUBLE, &value, 0, &lvalue), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 3, SQL_C_TYPE_DATE, &day, 0, &lday), SQL_SUCCESS);
    const double values[3] = {1.25, -2.5, 300};
    for (int i = 0; i < 3; ++i) {
        // The doubles take 1.25, -2.5 and 300 exactly, so the dates are the one reason for the
        // warning here.
        EXPECT_EQ(SQLFetch(h), SQL_SUCCESS_WITH_INFO) << "the timestamps' seconds are cut from the dates";
        EXPECT_EQ(key, i + 1);
        EXPECT_EQ(lkey, 4);
        EXPECT_EQ(value, values[i]);
        EXPECT_EQ(lvalue, 8);
        EXPECT_EQ(day.day, i + 1);
        EXPECT_EQ(lday, 6);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(Conversions, RowsetsColumnWiseAndRowWise)
{
    SQLHSTMT h = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, conn->dbc, &h);
    // One SQLFetch now fills three rows. The attribute belongs to the handle and outlives
    // SQL_CLOSE and SQL_UNBIND, so the row-wise half below relies on it as well.
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLExecDirect(h, (SQLCHAR *)"SELECT K, D, IV, R FROM ROWSET ORDER BY K", SQL_NTS), SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, h);
    SQLSMALLINT k[3];
    char d[3][8];
    SQL_INTERVAL_STRUCT iv[3];
    double r[3];
    SQLLEN lk[3], ld[3], liv[3], lr[3];
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SSHORT, k, 0, lk), SQL_SUCCESS);
    // In column-wise binding the buffer length is also the step between elements, so it must be
    // the size of one d[i], 8 bytes. The longest text, "300.00", needs 7 with its terminator.
    ASSERT_EQ(SQLBindCol(h, 2, SQL_C_CHAR, d, sizeof d[0], ld), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 3, SQL_C_INTERVAL_DAY_TO_MINUTE, iv, 0, liv), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 4, SQL_C_DOUBLE, r, 0, lr), SQL_SUCCESS);
    // Plain success is expected because nothing is cut: the decimals fit as text and the reals go
    // to doubles.
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    const char *decimals[3] = {"1.25", "-2.50", "300.00"};
    const double reals[3] = {0.5, 1.5, -2.5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(k[i], i + 1);
        EXPECT_EQ(lk[i], 2);
        EXPECT_STREQ(d[i], decimals[i]);
        EXPECT_EQ(ld[i], static_cast<SQLLEN>(strlen(decimals[i])));
        // The column is DAY TO HOUR; read as day to minute (code 9) its missing minutes come out
        // as 0.
        EXPECT_EQ(render(SQL_C_INTERVAL_DAY_TO_MINUTE, reinterpret_cast<unsigned char *>(&iv[i]), 28, 28),
                  std::string("9:") + (i == 1 ? "-" : "+") + std::to_string(i + 1) + " " + std::to_string(i + 2) +
                      ":0:0.0");
        EXPECT_EQ(liv[i], 28);
        EXPECT_EQ(r[i], reals[i]);
        EXPECT_EQ(lr[i], 8);
    }
    SQLFreeStmt(h, SQL_CLOSE);
    SQLFreeStmt(h, SQL_UNBIND);

    struct Row {
        SQLINTEGER k;
        SQLLEN lk;
        SQL_NUMERIC_STRUCT d;
        SQLLEN ld;
        SQL_TIMESTAMP_STRUCT ts;
        SQLLEN lts;
    } rows[3];
    memset(rows, 0, sizeof rows);
    // A nonzero bind type switches to row-wise binding with that step, for values and lengths
    // alike. Only the addresses in rows[0] are bound; row i is written at i * sizeof(Row) beyond
    // them.
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0), SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLExecDirect(h, (SQLCHAR *)"SELECT K, D, TS FROM ROWSET ORDER BY K", SQL_NTS), SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, &rows[0].k, 0, &rows[0].lk), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 2, SQL_C_NUMERIC, &rows[0].d, 0, &rows[0].ld), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 3, SQL_C_TYPE_TIMESTAMP, &rows[0].ts, 0, &rows[0].lts), SQL_SUCCESS);
    // The application's scale is 0: the cents of the first two rows are cut.
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS_WITH_INFO) << diag(SQL_HANDLE_STMT, h);
    const char *numerics[3] = {"+1 p16 s0", "-2 p16 s0", "+300 p16 s0"};
    // The whole rowset shares one return code, so row 3 is part of a fetch with a warning even
    // though 300 loses nothing.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].k, i + 1);
        EXPECT_EQ(rows[i].lk, 4);
        EXPECT_EQ(render(SQL_C_NUMERIC, reinterpret_cast<unsigned char *>(&rows[i].d), 19, 19), numerics[i]);
        EXPECT_EQ(rows[i].ld, 19);
        EXPECT_EQ(rows[i].ts.day, i + 1);
        EXPECT_EQ(rows[i].ts.second, static_cast<SQLUSMALLINT>(i + 1));
        EXPECT_EQ(rows[i].lts, 16);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// The server keeps every digit of a DECIMAL(18,4), written as a literal or
// bound as a parameter, and still finds and sums its values.
TEST_F(Conversions, DecimalsKeepEveryDigitTheRowCarries)
{
    conn->run("CREATE TABLE EXACT (K INTEGER, D DECIMAL(18,4))");
    // 14 + 4 digits fill the DECIMAL(18,4), more than a double can keep reliably, so a detour
    // through doubles would show. Rows 1 and 2 cancel each other out, which the sum further down
    // uses.
    conn->run("INSERT INTO EXACT VALUES (1, 12345678901234.5678), (2, -12345678901234.5678), (3, 250)");
    SQLHSTMT h = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, conn->dbc, &h);
    ASSERT_EQ(SQLPrepare(h, (SQLCHAR *)"INSERT INTO EXACT VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
    SQLINTEGER key = 4;
    // Sent as text, so the digits do not pass through a binary C type on their way. The driver
    // reads key, text and both lengths at SQLExecute, so they must live until then.
    char text[] = "-98765432109876.5432";
    SQLLEN key_len = 0, text_len = SQL_NTS;
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &key_len);
    SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 18, 4, text, 0, &text_len);
    EXPECT_EQ(SQLExecute(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);

    for (const auto &[where, text] : std::vector<std::pair<std::string, std::string>>{
             {"K = 1", "12345678901234.5678"}, {"K = 2", "-12345678901234.5678"}, {"K = 3", "250.0000"},
             {"K = 4", "-98765432109876.5432"}}) {
        // The condition travels in the table argument. Text comes back at the column's scale, so
        // 250 is expected as "250.0000".
        Read r = read("EXACT WHERE " + where, "D", SQL_C_CHAR, 32);
        EXPECT_EQ(r.rc, SQL_SUCCESS) << where << ": " << r.state;
        EXPECT_EQ(r.value, text) << where;
    }
    // As SQL_C_NUMERIC at the column's own precision and scale.
    SQLAllocHandle(SQL_HANDLE_STMT, conn->dbc, &h);
    SQL_NUMERIC_STRUCT number{};
    SQLLEN number_len = 0;
    ASSERT_EQ(SQLExecDirect(h, (SQLCHAR *)"SELECT D FROM EXACT WHERE K = 1", SQL_NTS), SQL_SUCCESS)
        << diag(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_NUMERIC, &number, sizeof number, &number_len), SQL_SUCCESS);
    SQLHDESC ard = nullptr;
    SQLGetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
    // Without these fields SQL_C_NUMERIC would use the driver's default precision and scale, and
    // the other tests show that scale 0 cuts the fraction.
    ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(18), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(4), 0), SQL_SUCCESS);
    // Must come last: setting precision or scale in an application row descriptor unbinds the
    // record, and the data pointer binds it again.
    ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_DATA_PTR, &number, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, h);
    // The struct holds the unscaled number: 123456789012345678 at scale 4 stands for
    // 12345678901234.5678. It is below 2^64, so render can show it.
    EXPECT_EQ(render(SQL_C_NUMERIC, reinterpret_cast<unsigned char *>(&number), number_len, sizeof number),
              "+123456789012345678 p18 s4");
    SQLFreeHandle(SQL_HANDLE_STMT, h);

    // A value is found by its digits, sums go on (through doubles), and a
    // literal of that length is a decimal of its own digits.
    struct Case {
        // Each query gives one row with one column, compared as text. The sum over keys 1 to 3
        // leaves 250, since the two long values cancel out; the cast to INTEGER drops any fraction
        // from the result.
        std::string query, value;
    } cases[] = {
        {"SELECT K FROM EXACT WHERE D = 12345678901234.5678", "1"},
        {"SELECT K FROM EXACT WHERE D = -98765432109876.5432", "4"},
        {"SELECT K FROM EXACT WHERE D = 250", "3"},
        {"SELECT COUNT(*) FROM EXACT WHERE D BETWEEN 249.5 AND 250.5", "1"},
        {"SELECT CAST(SUM(D) AS INTEGER) FROM EXACT WHERE K IN (1, 2, 3)", "250"},
        {"SELECT -12345678901234.5678 FROM SYS.OXA_SYSTEM", "-12345678901234.5678"},
    };
    for (const Case &c : cases) {
        SQLAllocHandle(SQL_HANDLE_STMT, conn->dbc, &h);
        char value[64] = {0};
        SQLLEN len = 0;
        ASSERT_EQ(SQLExecDirect(h, (SQLCHAR *)c.query.c_str(), SQL_NTS), SQL_SUCCESS) << c.query;
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << c.query;
        SQLGetData(h, 1, SQL_C_CHAR, value, sizeof value, &len);
        EXPECT_EQ(std::string(value), c.value) << c.query;
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
}

// Casts to dates and typed date literals are dates, described so; a column
// size the server cannot give is refused, not taken as no room at all.
TEST_F(Conversions, DatesAreDatesAndSizesAreNumbers)
{
    struct Case {
        // An expression selected on its own, so the described type comes from the expression and
        // not from a table's column.
        std::string item;
        SQLSMALLINT type;  // as SQLDescribeCol gives it
        std::string text;
    } cases[] = {
        {"cast('2024-03-05' as date)", SQL_TYPE_DATE, "2024-03-05"},
        {"cast('2024-03-05 10:20:30' as date)", SQL_TYPE_DATE, "2024-03-05"},
        {"DATE '2024-03-05'", SQL_TYPE_DATE, "2024-03-05"},
        {"cast('2024-03-05' as timestamp(0))", SQL_TYPE_TIMESTAMP, "2024-03-05 00:00:00"},
        {"TIMESTAMP '2024-03-05 10:20:30.5'", SQL_TYPE_TIMESTAMP, "2024-03-05 10:20:30.5"},
        {"cast('2024-03-05 10:20:30' as time)", SQL_TYPE_TIME, "10:20:30"},
    };
    for (const Case &c : cases) {
        SQLHSTMT h = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, conn->dbc, &h);
        const std::string sql = "SELECT " + c.item + " FROM SYS.OXA_SYSTEM";
        ASSERT_EQ(SQLExecDirect(h, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << sql << ": " << diag(SQL_HANDLE_STMT, h);
        SQLSMALLINT type = 0, digits = 0, nullable = 0, name_len = 0;
        SQLULEN size = 0;
        SQLCHAR name[64];
        // Described before the first fetch, so the type must be known without a row. Size, digits
        // and nullability are requested by the call but not compared.
        SQLDescribeCol(h, 1, name, sizeof name, &name_len, &type, &size, &digits, &nullable);
        EXPECT_EQ(type, c.type) << sql;
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << sql << ": " << diag(SQL_HANDLE_STMT, h);
        char value[64] = {0};
        SQLLEN len = 0;
        EXPECT_EQ(SQLGetData(h, 1, SQL_C_CHAR, value, sizeof value, &len), SQL_SUCCESS) << sql;
        // The text shows the fraction the value has: none for timestamp(0), one digit for the
        // literal ending in 30.5.
        EXPECT_EQ(std::string(value), c.text) << sql;
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    // A text that is no date fails the query where its row is read.
    SQLHSTMT h = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, conn->dbc, &h);
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR *)"SELECT cast('2024-02-30' as date) FROM SYS.OXA_SYSTEM", SQL_NTS);
    // The error may surface at execute or at the first fetch, and either is accepted. The
    // diagnostics come from the same handle in both cases.
    if (SQL_SUCCEEDED(rc))
        rc = SQLFetch(h);
    EXPECT_EQ(rc, SQL_ERROR);
    // The server's cast rejects 30 February. The driver's own reading of the same text as
    // SQL_C_TYPE_DATE, tested in EdgeCases, hands the fields over as written.
    EXPECT_EQ(diag(SQL_HANDLE_STMT, h).substr(0, 5), "22018") << diag(SQL_HANDLE_STMT, h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    SQLAllocHandle(SQL_HANDLE_STMT, conn->dbc, &h);
    EXPECT_EQ(SQLExecDirect(h, (SQLCHAR *)"CREATE TABLE UNSIZED (V VARCHAR(MAX))", SQL_NTS), SQL_ERROR);
    // rfind with position 0 tests only the beginning, so the message may continue after the part
    // given here.
    EXPECT_EQ(diag(SQL_HANDLE_STMT, h).rfind("42000 [Brenvik][QV7 Driver][qv] CI2012: Syntax error near VARCHAR ( MAX )", 0),
              0u)
        << diag(SQL_HANDLE_STMT, h);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(Conversions, EdgeCases)
{
    // Worked out before the cases, as the expected value of TT read as a timestamp depends on it.
    const std::string today = today_utc();
    struct Case {
        const char *column;
        SQLSMALLINT c_type;
        // In bytes, with room for the terminator. For D2, 123.45: 7 bytes hold all of it, 5 and 4
        // give "123" since a bare point is not kept, and 3 cannot hold the whole digits, which is
        // an error. As wide text, 10 bytes are five units and again give "123".
        SQLLEN capacity;
        SQLRETURN rc;
        // 01004 stands for shortened text, 01S07 for a cut fraction, 22003 for a value out of
        // range, 22018 for text that cannot be converted and 07006 for a conversion that does not
        // exist.
        const char *state;
        // Compared only when the read succeeds, so the error cases leave it empty.
        std::string value;
    };
    // Exponent forms are rounded when shortened: 1234.56 in 12 bytes becomes 1.235e+003. Numbers
    // are cut instead: 4294967295.5 just fits an unsigned long as 4294967295 but not a signed one.
    // Intervals are recomputed for the requested field: '1-6' is 12 + 6 = 18 months, '1
    // 02:03:04.5' is 24 + 2 = 26 hours or 86400 + 7200 + 180 + 4.5 = 93784.5 seconds. A plain
    // number converts to an interval of a single field, so -7 works as days but not as day to
    // hour.
    const Case cases[] = {
        // Scaled decimals as text: the point and the digits after it give way first.
        {"D2", SQL_C_CHAR, 7, SQL_SUCCESS, "", "123.45"},
        {"D2", SQL_C_CHAR, 5, SQL_SUCCESS_WITH_INFO, "01004", "123"},
        {"D2", SQL_C_CHAR, 4, SQL_SUCCESS_WITH_INFO, "01004", "123"},
        {"D2", SQL_C_CHAR, 3, SQL_ERROR, "22003", ""},
        {"D2", SQL_C_WCHAR, 10, SQL_SUCCESS_WITH_INFO, "01004", "123"},
        {"D3", SQL_C_CHAR, 10, SQL_SUCCESS, "", "-0.005"},
        {"D3", SQL_C_CHAR, 6, SQL_SUCCESS_WITH_INFO, "01004", "-0.00"},
        {"D2", SQL_C_NUMERIC, 19, SQL_SUCCESS_WITH_INFO, "01S07", "+123 p16 s0"},
        {"D2", SQL_C_DOUBLE, 8, SQL_SUCCESS, "", "123.45"},
        {"D2", SQL_C_SLONG, 4, SQL_SUCCESS_WITH_INFO, "01S07", "123"},
        {"DN", SQL_C_INTERVAL_SECOND, 28, SQL_SUCCESS, "", "6:+0 0:0:12.250000"},
        {"DN", SQL_C_INTERVAL_MINUTE, 28, SQL_SUCCESS_WITH_INFO, "01S07", "5:+0 0:12:0.0"},
        // Doubles and reals in exponent form.
        {"DB", SQL_C_CHAR, 30, SQL_SUCCESS, "", " 1.23456000000000e+003"},
        {"DB", SQL_C_CHAR, 12, SQL_SUCCESS_WITH_INFO, "01004", " 1.235e+003"},
        {"DB", SQL_C_CHAR, 8, SQL_ERROR, "22003", ""},
        {"DB", SQL_C_WCHAR, 60, SQL_SUCCESS, "", " 1.23456000000000e+003"},
        {"RL", SQL_C_CHAR, 14, SQL_SUCCESS, "", " 1.250000e-03"},
        {"RL", SQL_C_CHAR, 10, SQL_SUCCESS_WITH_INFO, "01004", " 1.25e-03"},
        {"DBU", SQL_C_ULONG, 4, SQL_SUCCESS_WITH_INFO, "01S07", "4294967295"},
        {"DBU", SQL_C_SLONG, 4, SQL_ERROR, "22003", ""},
        {"DB", SQL_C_NUMERIC, 19, SQL_SUCCESS_WITH_INFO, "01S07", "+1234 p16 s0"},
        // Texts read as numbers.
        {"T1", SQL_C_STINYINT, 1, SQL_SUCCESS_WITH_INFO, "01S07", "127"},
        {"T1", SQL_C_DOUBLE, 8, SQL_SUCCESS, "", "127.9"},
        {"T2", SQL_C_SSHORT, 2, SQL_SUCCESS, "", "1000"},
        {"T3", SQL_C_SLONG, 4, SQL_SUCCESS, "", "12"},
        {"T3", SQL_C_SBIGINT, 8, SQL_SUCCESS, "", "12"},
        {"T3", SQL_C_NUMERIC, 19, SQL_SUCCESS, "", "+12 p16 s0"},
        {"T4", SQL_C_NUMERIC, 19, SQL_SUCCESS_WITH_INFO, "01S07", "+12 p16 s0"},
        {"T4", SQL_C_SBIGINT, 8, SQL_SUCCESS_WITH_INFO, "01S07", "12"},
        {"T5", SQL_C_SLONG, 4, SQL_ERROR, "22018", ""},
        {"T6", SQL_C_UBIGINT, 8, SQL_ERROR, "22003", ""},
        {"T6", SQL_C_SSHORT, 2, SQL_SUCCESS, "", "-1"},
        // Texts read as dates and times.
        {"TD", SQL_C_TYPE_DATE, 6, SQL_SUCCESS, "", "2024-02-30"},
        {"TT", SQL_C_TYPE_DATE, 6, SQL_ERROR, "22007", ""},
        {"TT", SQL_C_TYPE_TIMESTAMP, 16, SQL_SUCCESS, "", today + " 10:20:30.000000000"},
        {"TTS", SQL_C_TYPE_TIME, 6, SQL_SUCCESS_WITH_INFO, "01S07", "10:20:30"},
        {"TTS", SQL_C_TYPE_TIMESTAMP, 16, SQL_SUCCESS, "", "2024-01-01 10:20:30.500000000"},
        {"TTS", SQL_C_TYPE_DATE, 6, SQL_SUCCESS_WITH_INFO, "01S07", "2024-01-01"},
        {"TZP", SQL_C_TYPE_TIME, 6, SQL_SUCCESS, "", "11:00:00"},
        {"T5", SQL_C_TYPE_TIME, 6, SQL_ERROR, "22018", ""},
        // Texts read as intervals.
        {"I1", SQL_C_INTERVAL_MONTH, 28, SQL_SUCCESS, "", "2:+0-18"},
        {"I1", SQL_C_INTERVAL_YEAR, 28, SQL_SUCCESS_WITH_INFO, "01S07", "1:+1-0"},
        {"I2", SQL_C_INTERVAL_DAY_TO_SECOND, 28, SQL_SUCCESS, "", "10:+1 2:3:4.500000"},
        {"I2", SQL_C_INTERVAL_HOUR, 28, SQL_SUCCESS_WITH_INFO, "01S07", "4:+0 26:0:0.0"},
        {"I2", SQL_C_INTERVAL_SECOND, 28, SQL_SUCCESS, "", "6:+0 0:0:93784.500000"},
        {"T5", SQL_C_INTERVAL_DAY, 28, SQL_ERROR, "22018", ""},
        // Integers as text never lose digits, as narrow or wide text.
        {"S", SQL_C_CHAR, 7, SQL_SUCCESS, "", "-32768"},
        {"S", SQL_C_CHAR, 6, SQL_ERROR, "22003", ""},
        {"S", SQL_C_WCHAR, 12, SQL_ERROR, "22003", ""},
        {"S", SQL_C_USHORT, 2, SQL_ERROR, "22003", ""},
        {"I", SQL_C_INTERVAL_DAY, 28, SQL_SUCCESS, "", "3:-7 0:0:0.0"},
        {"I", SQL_C_BINARY, 2, SQL_ERROR, "22003", ""},
        {"I", SQL_C_INTERVAL_DAY_TO_HOUR, 28, SQL_ERROR, "07006", ""},
    };
    for (const Case &c : cases) {
        Read r = read("EDGES", c.column, c.c_type, c.capacity);
        // Several cases share a column and a type and differ only in capacity, so all three are
        // needed to identify a failure.
        const std::string what = std::string(c.column) + " as " + std::to_string(c.c_type) + " in " +
                                 std::to_string(c.capacity);
        EXPECT_EQ(r.rc, c.rc) << what << ": " << r.state;
        // For a plain success this compares with "", so an unexpected warning is caught together
        // with its SQLSTATE.
        EXPECT_EQ(r.state, c.state) << what;
        if (SQL_SUCCEEDED(r.rc)) {
            EXPECT_EQ(r.value, c.value) << what;
        }
    }
}

} // namespace
