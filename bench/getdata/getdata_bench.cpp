// SQLGetData of one long text through unixODBC: read whole into one buffer
// against read in pieces of 64 KB, as SQL_C_WCHAR and as SQL_C_CHAR. Reading
// in pieces should cost what one whole read does, whatever the length: the
// time per byte must not grow with the value. Results are printed, never
// asserted.
//
//   getdata_bench DSN PASSWORD [megabytes...]      (default 1 4 16)
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/lib/odbc_bench.h"

namespace {

using odbcbench::diag;

constexpr SQLLEN kPiece = 64 * 1024;
constexpr int kRuns = 3;


// A value of characters of one to four UTF-8 bytes (17 bytes a unit),
// computed by the server.
const std::u16string kUnit = u"abcdefgh\u00e9\u20ac\U0001F600";
constexpr long kUnitBytes = 17;

// Seconds that SQLGetData took to deliver the value of a freshly fetched
// row, in one call (piece 0) or in pieces; -1 on failure.
double read_value(SQLHDBC dbc, long units, SQLSMALLINT c_type, SQLLEN piece)
{
    const std::string count = std::to_string(units);
    const std::u16string sql =
        u"SELECT replace(hex(zeroblob(" + std::u16string(count.begin(), count.end()) + u")), '00', '" + kUnit + u"')";
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    if (!SQL_SUCCEEDED(SQLExecDirectW(h, (SQLWCHAR *)sql.c_str(), SQL_NTS)) || SQLFetch(h) != SQL_SUCCESS) {
        std::fprintf(stderr, "query: %s\n", diag(SQL_HANDLE_STMT, h).c_str());
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        return -1;
    }
    const SQLLEN size = piece ? piece : units * kUnitBytes * 2 + 2;
    std::vector<char> buffer(static_cast<size_t>(size));
    SQLLEN len = 0;
    SQLRETURN rc;
    auto t0 = std::chrono::steady_clock::now();
    while ((rc = SQLGetData(h, 1, c_type, buffer.data(), size, &len)) == SQL_SUCCESS_WITH_INFO) {
    }
    auto t1 = std::chrono::steady_clock::now();
    if (rc != SQL_SUCCESS)
        std::fprintf(stderr, "SQLGetData: %s\n", diag(SQL_HANDLE_STMT, h).c_str());
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return rc == SQL_SUCCESS ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

double fastest(SQLHDBC dbc, long units, SQLSMALLINT c_type, SQLLEN piece)
{
    double best = -1;
    for (int i = 0; i < kRuns; ++i) {
        double s = read_value(dbc, units, c_type, piece);
        if (s < 0)
            return -1;
        best = best < 0 ? s : std::min(best, s);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: getdata_bench DSN PASSWORD [megabytes...]\n");
        return 2;
    }
    std::vector<long> sizes;
    for (int i = 3; i < argc; ++i)
        sizes.push_back(std::atol(argv[i]));
    if (sizes.empty())
        sizes = {1, 4, 16};

    SQLHENV env;
    SQLHDBC dbc;
    if (!odbcbench::connect(argv[1], argv[2], &env, &dbc))
        return 1;

    std::printf("value of UTF-8 text (characters of 1 to 4 bytes), fastest of %d runs, pieces of %ld bytes\n\n", kRuns,
                static_cast<long>(kPiece));
    std::printf("%6s %-12s %12s %12s %14s %18s\n", "MB", "C type", "whole ms", "pieces ms", "pieces/whole",
                "pieces ns/byte");
    for (long mb : sizes) {
        const long units = mb * 1024 * 1024 / kUnitBytes;
        const long bytes = units * kUnitBytes;
        const struct {
            SQLSMALLINT type;
            const char *name;
        } types[] = {{SQL_C_WCHAR, "SQL_C_WCHAR"}, {SQL_C_CHAR, "SQL_C_CHAR"}};
        for (const auto &t : types) {
            double whole = fastest(dbc, units, t.type, 0);
            double pieces = fastest(dbc, units, t.type, kPiece);
            if (whole < 0 || pieces < 0)
                return 1;
            std::printf("%6ld %-12s %12.2f %12.2f %14.2f %18.2f\n", mb, t.name, whole * 1000, pieces * 1000,
                        pieces / whole, pieces * 1e9 / static_cast<double>(bytes));
            std::fflush(stdout);
        }
    }
    odbcbench::disconnect(env, dbc);
    return 0;
}
