// One ODBC application measured against any driver: inserting rows through
// parameter arrays, fetching them through bound columns, and the latency of
// small statements. The same program runs against our driver and against
// PostgreSQL's, so the figures compare like with like. Results are printed
// as "key value" lines for run.sh, never asserted.
//
//   odbc_bench CONNECTION-STRING TABLE-PREFIX ROWS SINGLE-ROWS [what...]
//
// what: load (parameter arrays of 1000, ROWS rows; rowset 1 on SINGLE-ROWS),
// fetch (bound columns, rowset 1 and 1000), latency (autocommit INSERT and a
// one-row SELECT; latency-insert, latency-select and latency-setup (its
// table only) one at a time, for callgrind), rtt (loopback TCP round trip),
// fetchonly (rowset 1000, for callgrind). Default: load fetch latency rtt.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// The socket calls of the driver under test pass through these wrappers
// (the program is linked with -rdynamic, so they come before libc's), which
// count the system calls on sockets and the round trips: a receive that
// brings data after something was sent since the last one.
namespace wire {
// Connects to one data source through ODBC and runs the measurements named on the command line in
// the order given, printing their figures. The socket functions below feed these counters while
// the driver works; WireCount and Clock remember the state at the start of a stretch and report
// the difference at its end. All steps share one connection and a table prefix. The fetch steps
// read the table that load fills, so load must have run with the same prefix, in this run or an
// earlier one.
std::atomic<long> calls{0}, round_trips{0};
std::atomic<bool> sent{false};
// A failed or empty send still counts as a system call, but leaves the flag alone because no reply
// can follow from it.
void on_send(ssize_t n)
{
    ++calls;
    if (n > 0)
        sent = true;
}
// Clearing the flag with exchange makes a reply that arrives in pieces count once: send, send,
// receive, receive adds 4 calls and 1 round trip.
void on_receive(ssize_t n)
{
    ++calls;
    if (n > 0 && sent.exchange(false))
        ++round_trips;
}
// RTLD_NEXT looks past this program to the next definition of the name. An ordinary lookup would
// find the wrapper itself, which would then call itself without end.
template <typename F> F next(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }
} // namespace wire

extern "C" {
ssize_t send(int fd, const void *buf, size_t n, int flags)
{
    // Looked up once, on the first call; the initialisation of a static local is thread-safe, so
    // driver threads may arrive here together.
    static auto real = wire::next<ssize_t (*)(int, const void *, size_t, int)>("send");
    ssize_t r = real(fd, buf, n, flags);
    wire::on_send(r);
    return r;
}
ssize_t sendto(int fd, const void *buf, size_t n, int flags, const sockaddr *to, socklen_t len)
{
    static auto real = wire::next<ssize_t (*)(int, const void *, size_t, int, const sockaddr *, socklen_t)>("sendto");
    ssize_t r = real(fd, buf, n, flags, to, len);
    wire::on_send(r);
    return r;
}
ssize_t sendmsg(int fd, const msghdr *m, int flags)
{
    static auto real = wire::next<ssize_t (*)(int, const msghdr *, int)>("sendmsg");
    ssize_t r = real(fd, m, flags);
    wire::on_send(r);
    return r;
}
ssize_t recv(int fd, void *buf, size_t n, int flags)
{
    static auto real = wire::next<ssize_t (*)(int, void *, size_t, int)>("recv");
    ssize_t r = real(fd, buf, n, flags);
    wire::on_receive(r);
    return r;
}
ssize_t recvfrom(int fd, void *buf, size_t n, int flags, sockaddr *from, socklen_t *len)
{
    static auto real = wire::next<ssize_t (*)(int, void *, size_t, int, sockaddr *, socklen_t *)>("recvfrom");
    ssize_t r = real(fd, buf, n, flags, from, len);
    wire::on_receive(r);
    return r;
}
ssize_t recvmsg(int fd, msghdr *m, int flags)
{
    static auto real = wire::next<ssize_t (*)(int, msghdr *, int)>("recvmsg");
    ssize_t r = real(fd, m, flags);
    wire::on_receive(r);
    return r;
}
int poll(pollfd *fds, nfds_t n, int timeout)
{
    static auto real = wire::next<int (*)(pollfd *, nfds_t, int)>("poll");
    // Waiting moves no data, so it counts as a system call but leaves the round trip flag
    // untouched. The same holds for select.
    ++wire::calls;
    return real(fds, n, timeout);
}
int select(int n, fd_set *r, fd_set *w, fd_set *e, timeval *t)
{
    static auto real = wire::next<int (*)(int, fd_set *, fd_set *, fd_set *, timeval *)>("select");
    ++wire::calls;
    return real(n, r, w, e, t);
}
}

namespace {

// Socket system calls and round trips per statement over a stretch.
struct WireCount {
    // Copies of the running totals, taken when the object is made; create it right before the
    // stretch to be measured. Within the struct the plain names mean these copies, hence the
    // wire:: prefix for the live counters.
    long calls = wire::calls, round_trips = wire::round_trips;
    // The caller chooses the unit by what it passes as statements, such as executions or whole
    // queries. It must not be zero.
    void report(const char *key, long statements) const
    {
        printf("%s.syscalls %.1f\n%s.round_trips %.1f\n", key,
               static_cast<double>(wire::calls - calls) / statements, key,
               static_cast<double>(wire::round_trips - round_trips) / statements);
    }
};

// Set up by main before the first measurement and used by the helpers below, so the steps run one
// after another on a single connection.
SQLHENV env;
SQLHDBC dbc;
std::string prefix;

// Reads just the first diagnostic record. The buffers start zeroed, so a handle without a record
// yields a single space rather than garbage.
std::string diag(SQLSMALLINT type, SQLHANDLE h)
{
    SQLCHAR state[6] = {0}, msg[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len);
    return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(msg);
}

// Ends the program on failure. Success with information passes, but SQL_NO_DATA does not, so a
// caller that expects it has to test for it first.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char *what)
{
    if (SQL_SUCCEEDED(rc))
        return;
    fprintf(stderr, "odbc_bench: %s failed (%d): %s\n", what, rc, diag(type, h).c_str());
    exit(1);
}

// Starts on construction, with wall time from a clock that can't be set back. The CPU time is that
// of the whole process, user and system, so threads started by a driver are included.
struct Clock {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = cpu_now();
    static double cpu_now()
    {
        rusage u;
        getrusage(RUSAGE_SELF, &u);
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    // Prints rows per second and client CPU microseconds per row.
    void report(const char *key, long rows) const
    {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        double used = cpu_now() - cpu;
        // 100000 rows in 2 s of wall time and 0.5 s of CPU print as 50000 rows per second and
        // 5.000 us per row.
        printf("%s.rows_per_s %.0f\n%s.cpu_us_per_row %.3f\n", key, rows / seconds, key, used * 1e6 / rows);
        fflush(stdout);
    }
};

SQLHSTMT new_stmt()
{
    SQLHSTMT s;
    // On failure there is no statement handle to ask, so the diagnostic is read from the
    // connection. The caller frees the returned handle.
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_HANDLE_DBC, dbc, "SQLAllocHandle");
    return s;
}

// Runs one statement on a handle of its own. may_fail is for dropping a table that may not exist
// yet.
void direct(const std::string &sql, bool may_fail = false)
{
    SQLHSTMT s = new_stmt();
    SQLRETURN rc = SQLExecDirect(s, (SQLCHAR *)sql.c_str(), SQL_NTS);
    if (!may_fail)
        check(rc, SQL_HANDLE_STMT, s, sql.c_str());
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

void autocommit(bool on)
{
    // The attribute is an integer carried in the pointer argument itself, not the address of one.
    check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, dbc, "autocommit");
}

void commit() { check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "commit"); }

// Rows of INTEGER, VARCHAR(20), DOUBLE PRECISION and DATE, column-wise.
struct Columns {
    // The vectors get their full size here and must not grow afterwards, because the driver is
    // given their addresses. Each text takes 21 bytes: 20 characters and the terminating zero.
    explicit Columns(size_t n) : i(n), v(n * 21), d(n), dt(n), i_ind(n), v_ind(n), d_ind(n), dt_ind(n) {}
    std::vector<SQLINTEGER> i;
    std::vector<char> v;
    std::vector<double> d;
    std::vector<SQL_DATE_STRUCT> dt;
    std::vector<SQLLEN> i_ind, v_ind, d_ind, dt_ind;
    void fill(size_t slot, long k)
    {
        i[slot] = static_cast<SQLINTEGER>(k);
        // snprintf returns the text's length, which is what the indicator must hold. Row 1234
        // gives "row 1234" and 8.
        v_ind[slot] = snprintf(&v[slot * 21], 21, "row %ld", k);
        d[slot] = static_cast<double>(k) * 0.5;
        // Days stop at 28 so that the date exists in whichever month comes up: k = 30 gives
        // 2005-07-03.
        dt[slot] = SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(2000 + k % 25), static_cast<SQLUSMALLINT>(1 + k % 12),
                                   static_cast<SQLUSMALLINT>(1 + k % 28)};
        // For the fixed-size types an indicator of zero just says that the value is not NULL.
        i_ind[slot] = d_ind[slot] = dt_ind[slot] = 0;
    }
};

// Sends the rows in batches of array rows and leaves the commit to the caller. Parameters are
// bound once; each batch refills the same buffers before executing again.
void insert_rows(const std::string &table, long rows, SQLULEN array)
{
    SQLHSTMT s = new_stmt();
    Columns c(array);
    // By column means that each parameter has its own array, as Columns lays them out, instead of
    // one struct per row.
    check(SQLSetStmtAttr(s, SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, 0), SQL_HANDLE_STMT, s, "bind type");
    check(SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)array, 0), SQL_HANDLE_STMT, s, "paramset size");
    SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, c.i.data(), 0, c.i_ind.data());
    // The 21 is the distance from one text to the next and must match the slot size in Columns.
    SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, c.v.data(), 21, c.v_ind.data());
    SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, c.d.data(), 0, c.d_ind.data());
    SQLBindParameter(s, 4, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, c.dt.data(), 0, c.dt_ind.data());
    std::string sql = "INSERT INTO " + table + " VALUES (?, ?, ?, ?)";
    check(SQLPrepare(s, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, s, "prepare insert");
    for (long done = 0; done < rows;) {
        SQLULEN n = static_cast<SQLULEN>(std::min<long>(static_cast<long>(array), rows - done));
        // The last batch may be short: 2500 rows in arrays of 1000 go as 1000, 1000 and 500.
        // Without the smaller size the driver would send leftover rows of the batch before.
        if (n != array)
            SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)n, 0);
        for (SQLULEN k = 0; k < n; ++k)
            c.fill(k, done + static_cast<long>(k));
        check(SQLExecute(s), SQL_HANDLE_STMT, s, "insert");
        done += static_cast<long>(n);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

void create_table(const std::string &table)
{
    direct("DROP TABLE " + table, true);
    direct("CREATE TABLE " + table + " (I INTEGER, V VARCHAR(20), D DOUBLE PRECISION, DT DATE)");
}

void load(long rows, long single_rows)
{
    // With autocommit off the inserts of a stretch form one transaction, and its single commit is
    // part of the measured time.
    autocommit(false);
    create_table(prefix + "_ONE");
    // Committed before the clock starts, so that creating the table is not charged to the inserts.
    commit();
    {
        Clock t;
        WireCount w;
        insert_rows(prefix + "_ONE", single_rows, 1);
        commit();
        t.report("insert.rowset1", single_rows);
        w.report("insert.rowset1", single_rows);
    }
    create_table(prefix + "_ROWS");
    commit();
    Clock t;
    WireCount w;
    insert_rows(prefix + "_ROWS", rows, 1000);
    commit();
    t.report("insert.rowset1000", rows);
    // per execution of 1000 rows
    w.report("insert.rowset1000", (rows + 999) / 1000);
    // latency relies on this mode, where each small statement is its own transaction.
    autocommit(true);
}

// Reads the whole table through bound columns and returns the number of rows. The rowset size is
// also the size of the buffers, so the driver can't write past them.
long fetch_rows(SQLULEN rowset)
{
    SQLHSTMT s = new_stmt();
    Columns c(rowset);
    SQLULEN fetched = 0;
    check(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rowset, 0), SQL_HANDLE_STMT, s, "rowset");
    // The driver stores the size of each rowset here, which matters for the last one: 2500 rows
    // arrive as 1000, 1000 and 500.
    SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    std::string sql = "SELECT I, V, D, DT FROM " + prefix + "_ROWS";
    check(SQLExecDirect(s, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, s, "select");
    // Binding after the execution is enough, as the columns are filled by SQLFetch.
    SQLBindCol(s, 1, SQL_C_SLONG, c.i.data(), 0, c.i_ind.data());
    SQLBindCol(s, 2, SQL_C_CHAR, c.v.data(), 21, c.v_ind.data());
    SQLBindCol(s, 3, SQL_C_DOUBLE, c.d.data(), 0, c.d_ind.data());
    SQLBindCol(s, 4, SQL_C_TYPE_DATE, c.dt.data(), 0, c.dt_ind.data());
    long total = 0, sum = 0;
    SQLRETURN rc;
    // The end of the result is tested before check, which would treat it as a failure and exit.
    while ((rc = SQLFetch(s)) != SQL_NO_DATA) {
        check(rc, SQL_HANDLE_STMT, s, "fetch");
        total += static_cast<long>(fetched);
        sum += c.i[0];
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    // Makes the sum count as used, so that the reads of the buffer can't be dropped. load numbers
    // its rows from 0 upwards, so the sum isn't -1 for its data.
    if (sum == -1)
        puts("");
    return total;
}

void fetch()
{
    for (SQLULEN rowset : {SQLULEN(1), SQLULEN(1000)}) {
        // Started before fetch_rows, so allocating the statement, running the query and freeing
        // the handle are counted along with the fetches.
        Clock t;
        WireCount w;
        long n = fetch_rows(rowset);
        t.report(rowset == 1 ? "fetch.rowset1" : "fetch.rowset1000", n);
        // per query of all the rows
        w.report(rowset == 1 ? "fetch.rowset1" : "fetch.rowset1000", 1);
        printf("fetch.rows %ld\n", n);
    }
}

// which is a set of bits: 1 times the inserts, 2 the selects, 3 both, and 0 just creates the
// table, giving a baseline to set against a profile of the others.
void latency(int which = 3)
{
    const std::string table = prefix + "_SMALL";
    direct("DROP TABLE " + table, true);
    direct("CREATE TABLE " + table + " (K INTEGER PRIMARY KEY, V VARCHAR(20))");
    direct("INSERT INTO " + table + " VALUES (1, 'one')");
    const int n = 2000;
    // Calls run n times and prints the averages per call. Building the SQL text happens inside run
    // and is therefore included.
    auto time_each = [&](const char *key, auto &&run) {
        auto start = std::chrono::steady_clock::now();
        double cpu = Clock::cpu_now();
        WireCount w;
        for (int k = 0; k < n; ++k)
            run(k);
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / n;
        printf("%s.us %.1f\n%s.cpu_us %.1f\n", key, us, key, (Clock::cpu_now() - cpu) * 1e6 / n);
        w.report(key, n);
    };
    // One handle serves both loops, so allocating it is not part of the latency.
    SQLHSTMT s = new_stmt();
    if (which & 1)
    time_each("latency.insert", [&](int k) {
        // Keys run from 10 to 2009 and so can't collide with the row of key 1 that the selects
        // read.
        std::string sql = "INSERT INTO " + table + " VALUES (" + std::to_string(k + 10) + ", 'x')";
        check(SQLExecDirect(s, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, s, "insert");
    });
    char v[21];
    SQLLEN ind;
    if (which & 2)
    time_each("latency.select", [&](int) {
        std::string sql = "SELECT V FROM " + table + " WHERE K = 1";
        check(SQLExecDirect(s, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, s, "select");
        // The binding would survive closing the cursor; it is made anew each time and so belongs
        // to the measured cost.
        check(SQLBindCol(s, 1, SQL_C_CHAR, v, sizeof v, &ind), SQL_HANDLE_STMT, s, "bind");
        check(SQLFetch(s), SQL_HANDLE_STMT, s, "fetch");
        // The cursor must be closed before the handle can execute the next select.
        SQLCloseCursor(s);
    });
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// One byte there and back over loopback TCP, with Nagle off, as a request
// and its reply would travel at best.
void rtt()
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // No port was set, so the system picks a free one; getsockname writes it back into the address
    // that the client then connects to.
    if (bind(listener, (sockaddr *)&a, sizeof a) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, (sockaddr *)&a, &len) != 0) {
        perror("rtt");
        return;
    }
    const int n = 20000;
    // The thread uses the listener by reference, so it has to be joined before the listener is
    // closed. It ends after n bytes or when a read or write fails.
    std::thread echo([&] {
        int c = accept(listener, nullptr, nullptr);
        char b;
        for (int k = 0; k < n && read(c, &b, 1) == 1; ++k)
            if (write(c, &b, 1) != 1)
                break;
        close(c);
    });
    int c = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Succeeds even if the thread hasn't reached accept yet, because a listening socket queues the
    // connection.
    if (connect(c, (sockaddr *)&a, sizeof a) != 0) {
        perror("rtt connect");
        // Returning instead would destroy a thread object that is still joinable, which terminates
        // the program; exit doesn't run the destructors of locals.
        exit(1);
    }
    char b = 'x';
    // The CPU of this thread alone: the echo thread's is the server's.
    auto thread_cpu = [] {
        rusage u;
        // Per-thread usage, unlike the process-wide figure of Clock, which would add the echo
        // side.
        getrusage(RUSAGE_THREAD, &u);
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    double cpu = thread_cpu();
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < n; ++k)
        if (write(c, &b, 1) != 1 || read(c, &b, 1) != 1)
            break;
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / n;
    double cpu_us = (thread_cpu() - cpu) * 1e6 / n;
    echo.join();
    close(c);
    close(listener);
    printf("rtt.us %.1f\nrtt.cpu_us %.1f\n", us, cpu_us);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: odbc_bench CONNECTION-STRING TABLE-PREFIX ROWS SINGLE-ROWS [what...]\n");
        return 2;
    }
    prefix = argv[2];
    long rows = atol(argv[3]), single_rows = atol(argv[4]);
    // The words after the four fixed arguments choose the steps; they run in the order given and
    // may repeat.
    std::vector<std::string> what(argv + 5, argv + argc);
    if (what.empty())
        what = {"load", "fetch", "latency", "rtt"};
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLCHAR out[1024];
    SQLSMALLINT out_len;
    // No prompt means that the connection string has to be complete; a missing part makes the
    // connect fail instead of opening a dialog.
    check(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)argv[1], SQL_NTS, out, sizeof out, &out_len, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "connect");
    for (const std::string &w : what) {
        if (w == "load")
            load(rows, single_rows);
        else if (w == "fetch")
            fetch();
        else if (w == "fetchonly")
            printf("fetch.rows %ld\n", fetch_rows(1000));
        else if (w == "latency")
            latency();
        else if (w == "latency-insert" || w == "latency-select" || w == "latency-setup")
            latency(w == "latency-insert" ? 1 : w == "latency-select" ? 2 : 0);
        else if (w == "rtt")
            rtt();
    }
    // The order is fixed by ODBC: a connection handle can't be freed while connected, nor the
    // environment while it still has a connection handle.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
