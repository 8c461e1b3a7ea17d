// Fetch throughput and allocations of the driver through unixODBC: a result
// of many rows fetched through bound columns, with every malloc, calloc and
// realloc of the process counted while the rows are fetched. Results are
// printed, never asserted.
//
//   fetch_bench DSN PASSWORD [rows...]
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/lib/odbc_bench.h"

extern "C" {
// The C library's own allocator entry points. The replacements below forward to these, since
// calling malloc from inside malloc would recurse without end.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {

using odbcbench::diag;
// Relaxed increments suffice because only the totals matter, not their order against other memory.
// Both counters are constant-initialized, so allocations made before main can already use them.
std::atomic<long> g_allocations{0};
std::atomic<long long> g_bytes{0};
} // namespace

// Defined in the executable, this takes the place of the library's malloc for the whole process,
// so calls from the driver manager and driver are counted too, on whichever thread they run.
extern "C" void *malloc(size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
    return __libc_malloc(n);
}

extern "C" void *calloc(size_t count, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(static_cast<long long>(count * size), std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *p, size_t n)
{
    // Counts as one allocation of the full new size, not of the growth: going from 100 to 150
    // bytes adds 150.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

extern "C" void free(void *p) { __libc_free(p); }

namespace {


// Runs one statement on a handle of its own and tells whether it succeeded, warnings included. The
// diagnostic has to be read before the handle is freed, as it belongs to it.
bool run(SQLHDBC dbc, const std::string &sql, bool quiet = false)
{
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR *)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && !quiet)
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), diag(SQL_HANDLE_STMT, h).c_str());
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return SQL_SUCCEEDED(rc);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: fetch_bench DSN PASSWORD [rows...]\n");
        return 2;
    }
    std::vector<long> sizes;
    for (int i = 3; i < argc; ++i)
        sizes.push_back(std::atol(argv[i]));
    if (sizes.empty())
        sizes = {100000, 1000000};

    SQLHENV env;
    SQLHDBC dbc;
    if (!odbcbench::connect(argv[1], argv[2], &env, &dbc))
        return 1;

    // One million rows: every six-digit key and a second text column.
    run(dbc, "DROP TABLE FETCH_BENCH_DIGITS", true);
    // Quiet, because on a first run there is no table to drop.
    run(dbc, "DROP TABLE FETCH_BENCH", true);
    // Each step needs the one before, so the chain stops at the first failure. Joining the ten
    // digits six times gives 10^6 keys, '000000' to '999999'.
    if (!run(dbc, "CREATE TABLE FETCH_BENCH_DIGITS (X VARCHAR(1))") ||
        !run(dbc, "INSERT INTO FETCH_BENCH_DIGITS VALUES ('0'), ('1'), ('2'), ('3'), ('4'), ('5'), ('6'), ('7'), "
                  "('8'), ('9')") ||
        !run(dbc, "CREATE TABLE FETCH_BENCH (K VARCHAR(6), V VARCHAR(20))") ||
        !run(dbc, "INSERT INTO FETCH_BENCH SELECT a.X || b.X || c.X || d.X || e.X || f.X, 'row ' || a.X || b.X || "
                  "c.X || d.X || e.X || f.X FROM FETCH_BENCH_DIGITS a, FETCH_BENCH_DIGITS b, FETCH_BENCH_DIGITS c, "
                  "FETCH_BENCH_DIGITS d, FETCH_BENCH_DIGITS e, FETCH_BENCH_DIGITS f"))
        return 1;

    std::printf("%10s %10s %12s %14s %14s %12s\n", "rows", "seconds", "rows/s", "allocations", "alloc bytes",
                "allocs/row");
    for (long rows : sizes) {
        char limit[24];
        // Zero padding makes text order agree with numeric order. 100000 gives K < '100000', which
        // is 000000 to 099999, exactly 100000 rows. From 1000000 up, K <= '999999' takes the whole
        // table; zero or less selects nothing.
        std::snprintf(limit, sizeof limit, "%06ld", rows > 999999 ? 999999L : rows < 0 ? 0L : rows);
        std::string sql = "SELECT K, V FROM FETCH_BENCH WHERE K " + std::string(rows > 999999 ? "<=" : "<") +
                          " '" + limit + "' ORDER BY K";
        SQLHSTMT h;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
        // Room for the declared column widths, 6 and 20, plus the terminator. A truncated value
        // would return SQL_SUCCESS_WITH_INFO and end the fetch loop early.
        char key[8], value[24];
        SQLLEN key_len, value_len;
        SQLBindCol(h, 1, SQL_C_CHAR, key, sizeof key, &key_len);
        SQLBindCol(h, 2, SQL_C_CHAR, value, sizeof value, &value_len);
        if (!SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR *)sql.c_str(), SQL_NTS))) {
            std::fprintf(stderr, "%s: %s\n", sql.c_str(), diag(SQL_HANDLE_STMT, h).c_str());
            return 1;
        }
        long fetched = 0;
        // Baselines taken after execution, so that preparing and running the query stay out of the
        // figures.
        long allocations = g_allocations.load();
        long long bytes = g_bytes.load();
        auto t0 = std::chrono::steady_clock::now();
        SQLRETURN rc;
        while ((rc = SQLFetch(h)) == SQL_SUCCESS)
            ++fetched;
        auto t1 = std::chrono::steady_clock::now();
        allocations = g_allocations.load() - allocations;
        bytes = g_bytes.load() - bytes;
        // SQL_NO_DATA is the normal end; any other code stopped the loop early, and the line
        // printed below then covers only the rows fetched so far.
        if (rc != SQL_NO_DATA)
            std::fprintf(stderr, "fetch: %s\n", diag(SQL_HANDLE_STMT, h).c_str());
        double seconds = std::chrono::duration<double>(t1 - t0).count();
        std::printf("%10ld %10.3f %12.0f %14ld %14lld %12.6f\n", fetched, seconds, fetched / seconds, allocations,
                    bytes, fetched ? static_cast<double>(allocations) / fetched : 0.0);
        // The bound buffers live only for this pass of the loop, so the statement pointing at them
        // must go with them.
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    run(dbc, "DROP TABLE FETCH_BENCH");
    run(dbc, "DROP TABLE FETCH_BENCH_DIGITS");
    odbcbench::disconnect(env, dbc);
    return 0;
}
