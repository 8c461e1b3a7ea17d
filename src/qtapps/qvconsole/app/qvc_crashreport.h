// The crash report writer. When a thread of the console faults (or the
// process aborts), the handler writes a plain-text report into the user's
// .qvconsole folder, under the first free name of "qvc.debug",
// "qvc.debug.0", "qvc.debug.1", ..., and the process then ends by the same
// signal, as it would have without the handler.
//
// A signal handler may not allocate, lock or use Qt while the process is in
// an unknown state, so everything the report needs that is not read from
// the kernel (the folder, the program's path, the two header texts, the
// unwinder) is prepared before any crash. Only after the header, memory,
// exception, modules, registers and the raw frames are out does the
// handler allocate, to read symbol tables, and then under an alarm.
//
// No Qt here: the crash test program links this file without the rest of
// the console.
#pragma once

#include <csignal>
#include <cstdint>
#include <ucontext.h>

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and
// SIGTRAP, a terminate handler that aborts, and the calling thread's
// alternate signal stack. folder: where reports go; null for
// $HOME/.qvconsole. The first thing main() does.
void installCrashHandler(const char *folder = nullptr);

// A thread that calls this once when it starts has a stack of its own for
// the handler, so that even its stack overflow is reported. The stack goes
// when the thread ends.
void prepareCrashStack();

// The two header lines of every report, UTF-8; the main window gives them
// whenever it changes its title or its server line. Call from one thread.
void setCrashReportTexts(const char *title, const char *version);

// The handler itself, for SA_SIGINFO.
void unhandledExceptionFilter(int signal, siginfo_t *info, void *context);

// What the report says about a signal: "Access violation", "Integer divide
// by zero", ..., "Unknown". stackOverflow: the fault lies in the faulting
// thread's stack guard region.
const char *crashExceptionName(int signal, int code, bool stackOverflow);

// The report's file, opened exclusively as the first free name in folder;
// -1 when none can be made. path receives its name.
int openCrashReportFile(const char *folder, char *path, std::size_t pathSize);

// One report, written by the handler on the faulting thread.
class CrashReportWriter
{
public:
    CrashReportWriter(int signal, siginfo_t *info, ucontext_t *context);

    void setWindowTitle(const char *title) { windowTitle = title; }
    void setVersionText(const char *version) { versionText = version; }

    // The whole report into an open file, which it closes.
    void writeFromException(int fd);

private:
    int signalNumber;
    siginfo_t *signalInfo;
    ucontext_t *context;
    const char *windowTitle = "";
    const char *versionText = "";
};
