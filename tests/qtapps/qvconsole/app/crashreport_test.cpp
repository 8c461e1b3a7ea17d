// The crash report writer: the report's name, the names of the exceptions,
// and whole reports from a program that crashes by a table of cases.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "qtapps/qvconsole/app/qvc_crashreport.h"

// Tests the crash report writer from two sides. The name tests call its functions directly, in
// scratch folders that Folder objects make and remove. The end-to-end test spawns a separate crash
// program for each case, since a real crash would take the test process with it, then checks the
// wait status and the report left behind. Those runs share one folder, so the report names must
// also count up from case to case.
extern char **environ;

namespace {

class Folder
{
public:
    Folder()
    {
        // A TMPDIR that is set but empty counts as unset.
        const char *tmp = getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvc-crash-XXXXXX";
        // mkdtemp writes the chosen letters over the six X in place, hence the writable data(). On
        // failure the path becomes empty, and opendir and rmdir then fail without touching
        // anything.
        if (!mkdtemp(path.data()))
            path.clear();
    }
    ~Folder()
    {
        // rmdir removes only an empty folder, so the files go first. names() has finished reading
        // the folder before the first unlink.
        for (const std::string &name : names())
            unlink((path + "/" + name).c_str());
        rmdir(path.c_str());
    }

    std::set<std::string> names() const
    {
        std::set<std::string> found;
        if (DIR *dir = opendir(path.c_str())) {
            while (dirent *entry = readdir(dir)) {
                // Leaves out "." and "..", and with them every other name that starts with a dot.
                // A folder that cannot be opened gives an empty set.
                if (entry->d_name[0] != '.')
                    found.insert(entry->d_name);
            }
            closedir(dir);
        }
        return found;
    }
    // The temporary stream closes at the end of the statement, so the text is in the file when the
    // caller goes on.
    void touch(const std::string &name) const { std::ofstream(path + "/" + name) << "old"; }
    std::string read(const std::string &name) const
    {
        std::ifstream file(path + "/" + name);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string path;
};

// The name openCrashReportFile takes, which it leaves empty.
std::string openReport(const Folder &folder)
{
    char path[4096];
    const int fd = openCrashReportFile(folder.path.c_str(), path, sizeof path);
    if (fd < 0)
        return "(none)";
    struct stat info{};
    fstat(fd, &info);
    close(fd);
    // The mask keeps just the permission bits: the owner may read and write, nobody else may do
    // anything.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    const std::string full = path;
    // Cuts after the last slash, so ".../qvc.debug.0" gives "qvc.debug.0".
    return full.substr(full.rfind('/') + 1);
}

TEST(CrashReportName, TheFirstFreeNameAndNeverAnExistingFile)
{
    const struct {
        std::set<std::string> present;
        const char *next;
    } cases[] = {
        {{}, "qvc.debug"},
        {{"qvc.debug"}, "qvc.debug.0"},
        {{"qvc.debug", "qvc.debug.0"}, "qvc.debug.1"},
        // The first free one, counting from the plain name.
        {{"qvc.debug.0"}, "qvc.debug"},
        {{"qvc.debug", "qvc.debug.1"}, "qvc.debug.0"},
    };
    for (const auto &each : cases) {
        // A new folder for each case, so that no name taken by one case is in the way of the next.
        Folder folder;
        for (const std::string &name : each.present)
            folder.touch(name);
        EXPECT_EQ(openReport(folder), each.next);
        // What was there stays as it was.
        for (const std::string &name : each.present)
            EXPECT_EQ(folder.read(name), "old") << name;
    }
}

TEST(CrashReportName, ALinkIsNeverFollowed)
{
    Folder folder;
    Folder elsewhere;
    const std::string victim = elsewhere.path + "/victim";
    std::ofstream(victim) << "keep";
    // The link stands under the first name the writer tries. It must count as taken: writing
    // through it would change the victim, whose "keep" is checked below.
    ASSERT_EQ(symlink(victim.c_str(), (folder.path + "/qvc.debug").c_str()), 0);
    EXPECT_EQ(openReport(folder), "qvc.debug.0");
    EXPECT_EQ(elsewhere.read("victim"), "keep");
    unlink((folder.path + "/qvc.debug").c_str());
}

TEST(CrashReportName, NoFolderNoReport)
{
    char path[4096];
    // The writer is not to create the folder; it reports the failure as -1.
    EXPECT_EQ(openCrashReportFile("/nonexistent/qvconsole-folder", path, sizeof path), -1);
}

TEST(CrashExceptionName, BySignalAndCode)
{
    // One signal has several names, told apart by its code. The overflow flag wins over the code:
    // a SIGSEGV with it set is a stack overflow, not an access violation. A signal without a name
    // of its own gives "Unknown".
    const struct {
        int signal;
        int code;
        bool overflow;
        const char *name;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, "Access violation"},
        {SIGSEGV, SEGV_ACCERR, true, "Stack overflow"},
        {SIGBUS, BUS_ADRALN, false, "Datatype misalignment"},
        {SIGBUS, BUS_ADRERR, false, "In page error"},
        {SIGFPE, FPE_INTDIV, false, "Integer divide by zero"},
        {SIGFPE, FPE_INTOVF, false, "Integer overflow"},
        {SIGFPE, FPE_FLTDIV, false, "Float divide by zero"},
        {SIGFPE, FPE_FLTOVF, false, "Float overflow"},
        {SIGFPE, FPE_FLTUND, false, "Float underflow"},
        {SIGFPE, FPE_FLTRES, false, "Float inexact result"},
        {SIGFPE, FPE_FLTINV, false, "Float invalid operation"},
        {SIGFPE, FPE_FLTSUB, false, "Array bounds exceeded"},
        {SIGILL, ILL_ILLOPC, false, "Illegal instruction"},
        {SIGILL, ILL_PRVOPC, false, "Privileged instruction"},
        {SIGTRAP, TRAP_BRKPT, false, "Breakpoint"},
        {SIGABRT, SI_TKILL, false, "Unknown"},
    };
    for (const auto &each : cases)
        EXPECT_STREQ(crashExceptionName(each.signal, each.code, each.overflow), each.name) << each.signal;
}

// Runs the crash program; its end status.
int crash(const std::string &what, const Folder &folder)
{
    const std::string program = CRASH_PROGRAM;
    // argv[1] chooses the crash and argv[2] the report folder; the null pointer ends the list.
    // posix_spawn takes non-const strings but does not change them, which makes the casts sound.
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(what.c_str()),
                    const_cast<char *>(folder.path.c_str()), nullptr};
    pid_t child = 0;
    // posix_spawn returns an error number and leaves the child unset, so there is nothing to wait
    // for.
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    // Blocks until the child has ended, so the report is complete when the caller reads it.
    waitpid(child, &status, 0);
    return status;
}

TEST(CrashReport, EachCrashLeavesAReportAndEndsByItsSignal)
{
    // The reports name modules without their folder, so only the part after the last slash is
    // compared.
    const std::string program = std::string(CRASH_PROGRAM).substr(std::string(CRASH_PROGRAM).rfind('/') + 1);
    const struct {
        const char *what;
        int signal;
        const char *exception;
        const char *function;
        bool inProgram; // the faulting instruction lies in the program itself
    } cases[] = {
        {"null", SIGSEGV, "Access violation", "crashByNullWrite", true},
        {"thread-null", SIGSEGV, "Access violation", "crashByNullWrite", true},
        {"divide", SIGFPE, "Integer divide by zero", "crashByDivision", true},
        {"abort", SIGABRT, "Unknown", "crashByAbort", false},
        {"overflow", SIGSEGV, "Stack overflow", "crashByRecursion", true},
        {"thread-overflow", SIGSEGV, "Stack overflow", "crashByRecursion", true},
        {"exception", SIGABRT, "Unknown", "crashByUncaughtException", false},
    };
    Folder folder;
    // The number the next report carries, -1 standing for the plain name: the first case expects
    // qvc.debug, the second qvc.debug.0, the seventh qvc.debug.5.
    int number = -1;
    for (const auto &each : cases) {
        SCOPED_TRACE(each.what);
        const int status = crash(each.what, folder);
        // The crash program returns 1 or 2 when it does not crash, which is a normal exit and
        // fails here. The handler must therefore write its report and still let the signal end the
        // process.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), each.signal);
        const std::string name = number < 0 ? "qvc.debug" : "qvc.debug." + std::to_string(number);
        ++number;
        ASSERT_EQ(folder.names().count(name), 1u) << name;
        const std::string report = folder.read(name);

        // rfind with position 0 looks only at the start, so this is a "starts with" check. Both
        // lines come from the crash program's call of setCrashReportTexts.
        EXPECT_EQ(report.rfind("Brenvik Console (connected to QVTEST as SCOTT)\nServer: QVTEST,", 0), 0u);
        EXPECT_TRUE(std::regex_search(report, std::regex("\ntime=\\w{3} \\w{3} \\d{1,2} \\d{4} \\d\\d:\\d\\d:\\d\\d\n")));
        EXPECT_TRUE(std::regex_search(report, std::regex("\nMemory Usage\n------------\n   \\d+% memory in use\\.\n"
                                                         "   \\d+ MBytes physical memory\\.\n")));
        // 134217728 MBytes are 2^27 times 2^20 bytes, that is 2^47 bytes.
        EXPECT_NE(report.find("   134217728 MBytes user address space.\n"), std::string::npos);
        EXPECT_NE(report.find("Unhandled exception in module " + program + "\n"), std::string::npos);
        EXPECT_TRUE(std::regex_search(
            report, std::regex(std::string("\n") + each.exception + " exception at location 0x[0-9A-F]{16}\n")));
        // abort() and an uncaught exception raise their signal inside a library, so for them any
        // module will do.
        if (each.inProgram)
            EXPECT_NE(report.find("(in module " + program + ")\n"), std::string::npos);
        else
            EXPECT_NE(report.find("(in module "), std::string::npos);
        EXPECT_TRUE(std::regex_search(report, std::regex("\nLoaded Modules\n--------------\nModule 1: " + program +
                                                         "  at 0x[0-9A-F]{16}\nImage Base: 0x[0-9A-F]{16}  "
                                                         "Image Size: 0x[0-9a-f]{8,}\n\n")));
        EXPECT_NE(report.find("Context:\n--------\n"), std::string::npos);
        // The two blanks after each value pin the registers to exactly eight lower-case digits,
        // unlike the sixteen upper-case ones of the addresses above.
        EXPECT_TRUE(std::regex_search(report, std::regex("\nRIP: 0x[0-9a-f]{8}  RBP: 0x[0-9a-f]{8}  SegCs: 0x")));
        // Raw frames first, then one named line for the crashing function.
        EXPECT_TRUE(std::regex_search(report, std::regex("\nCall Stack\n----------\n0x[0-9A-F]{16}  ")));
        // The \S* on both sides lets the function's name appear decorated, for example mangled.
        // The line must also give the source file and a line number.
        EXPECT_TRUE(std::regex_search(report, std::regex("\n0x[0-9a-f]{8}  " + program + "  \\S*" + each.function +
                                                         "\\S*  crash_program\\.cpp:\\d+\n")))
            << report;
    }
}

} // namespace
