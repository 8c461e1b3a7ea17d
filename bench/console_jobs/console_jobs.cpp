// Submit-to-finish latency of trivial synchronous jobs on the console's
// executor worker, beside the same statement run by a bare ODBC program in
// the same process, against the same server. Blocks of the two alternate so
// that both see the same machine load. Prints, never asserts.
//   console_jobs DSN PASSWORD [JOBS]
#include <QCoreApplication>
#include <QString>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every timed path runs this same text. It is a constant with static lifetime, so the pointer
// wide() takes from it stays valid.
const QString statement = QStringLiteral("select 1");

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Passes the string's own UTF-16 buffer without copying, so text must outlive the ODBC call, and
// SQLWCHAR must be 16 bits wide. The const_cast is there because the ODBC prototypes take
// non-const pointers.
SQLWCHAR *wide(const QString &text)
{
    return reinterpret_cast<SQLWCHAR *>(const_cast<ushort *>(text.utf16()));
}

// What a plain ODBC application does for one small query: execute, fetch
// the value as wide text, end of data, close.
bool bareRoundTrip(SQLHDBC dbc)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
        return false;
    bool ok = SQL_SUCCEEDED(SQLExecDirectW(stmt, wide(statement), SQL_NTS));
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    SQLWCHAR value[64];
    SQLLEN indicator = 0;
    // The second fetch must report end of data, so a run counts as good only when the result has
    // exactly one row. A failed step skips the rest, but the handle is still freed below.
    ok = ok && SQL_SUCCEEDED(SQLFetch(stmt)) &&
         SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_WCHAR, value, sizeof value, &indicator)) &&
         SQLFetch(stmt) == SQL_NO_DATA;
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
}

// The job's outcome is read as soon as execute() returns, with no wait in between. The caller
// deletes the job, so ok is taken from it first.
bool consoleJob(SQLExecutor &executor)
{
    SQLProcessorJob *job = executor.processor()->execute(statement, nullptr);
    const bool ok = !job->errored && job->resultRowCount() == 1;
    delete job;
    return ok;
}

struct Figures
{
    std::vector<double> samples;

    // Sorts the samples in place, so their run order is lost, and needs at least one sample. The
    // index is truncated: with 10000 samples, p = 0.5 picks index 5000. The clamp keeps p = 1
    // inside the vector.
    double percentile(double p)
    {
        std::sort(samples.begin(), samples.end());
        const size_t i = std::min(samples.size() - 1, static_cast<size_t>(p * samples.size()));
        return samples[i];
    }
};

// Appends to figures, so the blocks of one kind add up over several calls. Stops at the first
// failed run, which leaves no sample.
template <typename Run>
bool measure(Figures &figures, int count, Run run)
{
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        if (!run())
            return false;
        // The clock is read before push_back runs, so growth of the vector is not counted in this
        // sample.
        figures.samples.push_back(microseconds(Clock::now() - start));
    }
    return true;
}

// Drives the executor directly from the calling thread, without a processor job, which lets the
// report set the job's cost apart from the executor's own. Both returned items are deleted here.
bool directCycle(SQLExecutor &executor)
{
    bool ok = SQL_SUCCEEDED(executor.execDirect(statement));
    DataItem *description = executor.describeResults();
    DataItem *results = executor.fetchInto(description, -1);
    ok = ok && !executor.hasError() && results->childCount() == 1;
    executor.freeStatement();
    delete results;
    delete description;
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: console_jobs DSN PASSWORD [JOBS]\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    const QString dsn = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const int jobs = argc > 3 ? std::atoi(argv[3]) : 10000;

    SQLHENV env = SQL_NULL_HENV;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // ODBC wants the version set before a connection handle is allocated from the environment. The
    // value travels as an integer cast to a pointer.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);

    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    // The two-argument arg() fills both places in one pass, so a "%2" inside the DSN is not
    // replaced.
    const QString connection = QStringLiteral("DSN=%1;UID=sys;PWD=%2").arg(dsn, connectionStringValue(password));
    if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, wide(connection), SQL_NTS, nullptr, 0, nullptr,
                                         SQL_DRIVER_NOPROMPT))) {
        std::fprintf(stderr, "bare ODBC connection failed\n");
        return 1;
    }
    // Opens its own connection but is given the same environment handle as the bare program.
    SQLExecutor executor(&env);
    if (!SQL_SUCCEEDED(executor.connectToDSN(dsn, QStringLiteral("sys"), password, false))) {
        std::fprintf(stderr, "executor connection failed: %s\n", qPrintable(executor.errorText()));
        return 1;
    }

    // The samples in warm are never reported; they keep first-use costs out of the other three.
    Figures warm, bare, console, direct;
    if (!measure(warm, 200, [&] { return bareRoundTrip(dbc); }) ||
        !measure(warm, 200, [&] { return consoleJob(executor); })) {
        std::fprintf(stderr, "warm-up failed\n");
        return 1;
    }
    const int blocks = 20;
    for (int block = 0; block < blocks; ++block) {
        // Spreads the remainder over the first blocks so the counts add up to jobs: 10007 jobs
        // give seven blocks of 501 and thirteen of 500.
        const int count = jobs / blocks + (block < jobs % blocks ? 1 : 0);
        if (!measure(bare, count, [&] { return bareRoundTrip(dbc); }) ||
            !measure(console, count, [&] { return consoleJob(executor); }) ||
            !measure(direct, count, [&] { return directCycle(executor); })) {
            std::fprintf(stderr, "a statement failed\n");
            return 1;
        }
    }

    const double bare50 = bare.percentile(0.5), bare99 = bare.percentile(0.99);
    const double job50 = console.percentile(0.5), job99 = console.percentile(0.99);
    std::printf("%d statements each, \"%s\", latency in microseconds\n", jobs, qPrintable(statement));
    std::printf("                              p50        p99\n");
    std::printf("bare ODBC round trip    %9.1f  %9.1f\n", bare50, bare99);
    std::printf("console synchronous job %9.1f  %9.1f\n", job50, job99);
    std::printf("executor on this thread %9.1f  %9.1f\n", direct.percentile(0.5), direct.percentile(0.99));
    // Ratios of the percentiles, not percentiles of paired ratios: a job p99 of 300 over a bare
    // p99 of 200 prints 1.50. The target does not affect the exit status.
    std::printf("job / bare              %9.2f  %9.2f   (target: p99 at most 1.5)\n", job50 / bare50, job99 / bare99);

    executor.disconnect();
    // A connection must be disconnected before its handle can be freed.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return 0;
}
