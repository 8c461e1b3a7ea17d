// A program that installs the console's crash report writer and then
// crashes as its first argument says; the report goes into the folder its
// second argument names. Built without sanitizers, which would catch the
// crash first.
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "qtapps/qvconsole/app/qvc_crashreport.h"

namespace {

int *volatile target = nullptr;
volatile int zero = 0;
volatile int stopDepth = -1;
volatile int sink = 0;

__attribute__((noinline)) void crashByNullWrite()
{
    *target = 42;
}

__attribute__((noinline)) void crashByDivision()
{
    sink = 7 / zero;
}

__attribute__((noinline)) void crashByAbort()
{
    std::abort();
}

__attribute__((noinline)) int crashByRecursion(int depth)
{
    volatile char pad[512];
    pad[0] = char(depth);
    if (depth == stopDepth)
        return 0;
    return crashByRecursion(depth + 1) + pad[0];
}

__attribute__((noinline)) void crashByUncaughtException()
{
    throw std::runtime_error("nobody catches this");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    // No core file from the crashes this program is for.
    prctl(PR_SET_DUMPABLE, 0);
    installCrashHandler(argv[2]);
    setCrashReportTexts("Brenvik Console (connected to QVTEST as SCOTT)",
                        "Server: QVTEST, System Version: 7.1.0, Driver Version: 7.1.0");
    const char *what = argv[1];
    if (!std::strcmp(what, "null")) {
        crashByNullWrite();
    } else if (!std::strcmp(what, "thread-null")) {
        std::thread worker([] {
            prepareCrashStack();
            crashByNullWrite();
        });
        worker.join();
    } else if (!std::strcmp(what, "divide")) {
        crashByDivision();
    } else if (!std::strcmp(what, "abort")) {
        crashByAbort();
    } else if (!std::strcmp(what, "overflow")) {
        sink = crashByRecursion(0);
    } else if (!std::strcmp(what, "thread-overflow")) {
        std::thread worker([] {
            prepareCrashStack();
            sink = crashByRecursion(0);
        });
        worker.join();
    } else if (!std::strcmp(what, "exception")) {
        crashByUncaughtException();
    }
    return 1;
}
