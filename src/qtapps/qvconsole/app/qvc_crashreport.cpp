/*
 * Turns a fatal signal into a text report in a new file, then lets the process die of that same
 * signal. installCrashHandler prepares ahead what a crash may make impossible: the folder, the
 * program's path, libunwind, libbfd and an alternate stack. unhandledExceptionFilter then opens
 * the file and runs CrashReportWriter, which sends the raw facts through the fixed buffer of Out
 * and flushes them before it tries to look up names. What the handler shares with the rest is kept
 * in fixed arrays, plain values and atomics, since the heap and locks may be unusable by then.
 */
#include "qtapps/qvconsole/app/qvc_crashreport.h"

// bfd.h insists on a package's configuration before it.
#define PACKAGE "qvconsole"
#define PACKAGE_VERSION "7"
#include <bfd.h>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

// SIGABRT also covers uncaught C++ exceptions, which terminateByAbort turns into an abort.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr std::size_t kTextSize = 1024;
constexpr std::size_t kPathSize = 4096;
constexpr int kMaxModules = 512;
constexpr int kMaxFrames = 128;
// Must hold the handler's own path, frame array and output buffer as well as whatever libunwind
// and libbfd use.
constexpr std::size_t kAltStackSize = 256 * 1024;
// The user part of the x86-64 address space: 47 bits.
constexpr unsigned long long kUserAddressSpace = 1ULL << 47;
// Names are looked up with the heap, the loader and libbfd, any of which
// the crash may have left locked.
constexpr unsigned kLookupSeconds = 5;

// Written by installCrashHandler before the handlers are in place; the handler just reads it.
char reportFolder[kPathSize];
char exePath[kPathSize];
// Two copies of each header text: the handler reads the pair the index
// names while the other pair is rewritten.
char titles[2][kTextSize];
char versions[2][kTextSize];
std::atomic<int> textIndex{0};
// Seconds east of UTC, worked out ahead because localtime_r may take locks and so has no place in
// a signal handler.
std::atomic<long> utcOffset{0};
long pageSize = 4096;

// libunwind is loaded privately: linked into the program, its _Unwind_*
// functions would take over C++ exception handling.
using UnwindInit = int (*)(unw_cursor_t *, unw_context_t *, int);
using UnwindStep = int (*)(unw_cursor_t *);
using UnwindGetReg = int (*)(unw_cursor_t *, unw_regnum_t, unw_word_t *);
// Null means that there is no unwinder, and the call stack is then the faulting address alone.
UnwindInit unwindInit = nullptr;
UnwindStep unwindStep = nullptr;
UnwindGetReg unwindGetReg = nullptr;

// The id of the thread that writes the report, 0 before a crash. It is not reset, as the process
// ends afterwards.
std::atomic<pid_t> reportingThread{0};
std::atomic<int> crashSignal{0};
// Holds the report's descriptor during the name lookup, for lookupExpired; -1 at other times.
std::atomic<int> reportFd{-1};

// The calling thread's stack, known once prepareCrashStack ran; plain
// values, so that the handler reads them without a TLS initialiser.
thread_local uintptr_t stackLow = 0;

// Owns one thread's alternate signal stack and unmaps it when the thread ends. base is the start
// of the mapping, which is the guard page, so the stack proper begins one page higher.
struct AltStack {
    void *base = nullptr;
    std::size_t size = 0;
    ~AltStack()
    {
        if (!base)
            return;
        stack_t current{};
        // Someone else's stack by now (a sanitizer's): leave both alone.
        if (sigaltstack(nullptr, &current) != 0 || current.ss_sp != static_cast<char *>(base) + pageSize ||
            (current.ss_flags & SS_ONSTACK))
            return;
        // The stack must be switched off before its memory goes, or a later signal would be
        // delivered onto an unmapped address.
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(base, size);
    }
};
thread_local AltStack altStack;

// One loaded file. Addresses from low up to, but not including, high belong to it; bias is what
// the loader added to the linked addresses. The path is borrowed, and file and symbols stay empty
// until loadSymbols first needs them.
struct Module {
    const char *path;
    uintptr_t bias;
    uintptr_t low;
    uintptr_t high;
    bfd *file;
    asymbol **symbols;
    long symbolCount;
};
Module modules[kMaxModules];
int moduleCount = 0;

// ---- Output without stdio or the heap

class Out
{
public:
    explicit Out(int fd) : fd(fd) {}
    ~Out() { flush(); }

    // Splits data that does not fit: with 2040 bytes used, a text of 20 goes in as 8, a flush,
    // then 12.
    Out &bytes(const char *data, std::size_t length)
    {
        while (length > 0) {
            if (used == sizeof buffer)
                flush();
            std::size_t part = sizeof buffer - used;
            if (part > length)
                part = length;
            std::memcpy(buffer + used, data, part);
            used += part;
            data += part;
            length -= part;
        }
        return *this;
    }
    // A null text writes nothing, so names that a lookup left null need no test of their own.
    Out &text(const char *data) { return data ? bytes(data, std::strlen(data)) : *this; }
    Out &character(char c) { return bytes(&c, 1); }
    Out &decimal(long long value)
    {
        if (value < 0) {
            character('-');
            // Negating as unsigned avoids the overflow that the smallest long long would cause.
            return unsignedDecimal(0ULL - static_cast<unsigned long long>(value));
        }
        return unsignedDecimal(static_cast<unsigned long long>(value));
    }
    // Digits are collected from the lowest up, padded with zeros to the width and written
    // backwards: 7 with width 2 gives "07". The width must not exceed the array's 24.
    Out &unsignedDecimal(unsigned long long value, int width = 1)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value);
        for (; n < width; ++n)
            digits[n] = '0';
        while (n > 0)
            character(digits[--n]);
        return *this;
    }
    Out &hex(unsigned long long value, int width, bool upper)
    {
        const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char digits[20];
        int n = 0;
        do {
            digits[n++] = set[value & 15];
            value >>= 4;
        } while (value);
        for (; n < width; ++n)
            digits[n] = '0';
        while (n > 0)
            character(digits[--n]);
        return *this;
    }
    // A pointer as the report shows it: 16 upper-case digits after "0x".
    Out &pointer(uintptr_t value) { return text("0x").hex(value, 16, true); }
    // The low 32 bits, at least eight lower-case digits, after "0x".
    Out &low32(unsigned long long value) { return text("0x").hex(value & 0xffffffffULL, 8, false); }

    void flush()
    {
        std::size_t done = 0;
        // Goes on after a short write and retries when a signal interrupts. On another error the
        // rest is dropped, and the buffer is emptied all the same, so that bytes() cannot loop for
        // ever on a full one.
        while (done < used) {
            const ssize_t n = write(fd, buffer + done, used - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        used = 0;
    }

private:
    int fd;
    char buffer[2048];
    std::size_t used = 0;
};

// Gives the part after the last slash or backslash, "libc.so.6" for "/usr/lib/libc.so.6", as a
// pointer into the argument. Null gives an empty text.
const char *baseName(const char *path)
{
    if (!path)
        return "";
    const char *name = path;
    for (const char *p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

// Cuts the text to size - 1 bytes and ends it with a null; a null source gives an empty text. The
// size must be at least 1, or size - 1 would wrap round.
void copyText(char *target, std::size_t size, const char *source)
{
    std::size_t n = source ? std::strlen(source) : 0;
    if (n >= size)
        n = size - 1;
    if (n)
        std::memcpy(target, source, n);
    target[n] = '\0';
}

void refreshUtcOffset()
{
    const time_t now = time(nullptr);
    struct tm local{};
    if (localtime_r(&now, &local))
        utcOffset.store(local.tm_gmtoff);
}

// Ends the process by the given signal rather than by an exit code, so that the parent sees the
// real cause.
[[noreturn]] void dieBy(int signal)
{
    alarm(0);
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // A signal is blocked while its own handler runs, so without this raise() would leave it
    // pending and return. The _exit below is the fallback, 139 for signal 11.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void lookupExpired(int)
{
    const int fd = reportFd.load();
    if (fd >= 0) {
        // The inner block ends before dieBy, so that the destructor of out flushes the line; dieBy
        // does not return.
        Out out(fd);
        out.text("Looking up names took too long.\n");
    }
    dieBy(crashSignal.load());
}

[[noreturn]] void terminateByAbort()
{
    std::abort();
}

void quietBfd(const char *, va_list) {}

// ---- Time as the report writes it: "Mon Dec 14 2026" and "00:01:23"

void writeTime(Out &out)
{
    const long long seconds = static_cast<long long>(time(nullptr)) + utcOffset.load();
    // Division truncates towards zero, so a time before 1970 leaves a negative rest, which is
    // moved into the previous day.
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    static const char *const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long long weekday = ((days % 7) + 11) % 7; // 1970-01-01 was a Thursday
    // Civil date from a day count (proleptic Gregorian calendar).
    const long long z = days + 719468;
    // An era is 400 years or 146097 days, counted from 1 March of year 0, so that a leap day falls
    // at the end of its year. For day 0, z is 719468: era 4, dayOfEra 135080, yearOfEra 369,
    // dayOfYear 306, mp 10, and so 1 January 1970.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long dayOfEra = z - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 10 and 11 are January and February and belong to the next
    // calendar year.
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    out.text("\ntime=").text(weekdays[weekday]).character(' ').text(months[month - 1]).character(' ');
    out.decimal(day).character(' ').decimal(year).character(' ');
    out.unsignedDecimal(static_cast<unsigned long long>(rest / 3600), 2).character(':');
    out.unsignedDecimal(static_cast<unsigned long long>(rest / 60 % 60), 2).character(':');
    out.unsignedDecimal(static_cast<unsigned long long>(rest % 60), 2).character('\n');
}

// ---- Memory

// The first number of a small /proc file, read without stdio.
unsigned long long firstNumber(const char *path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[64];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    // A failed or empty read leaves the loop without a round, so it gives 0 just as a failed open
    // does.
    unsigned long long value = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + unsigned(text[i] - '0');
    return value;
}

// Rounds up: 1 byte gives 1, 1048576 give 1 and 1048577 give 2.
long long megabytes(unsigned long long bytes)
{
    return static_cast<long long>((bytes + 1048575ULL) >> 20);
}

void writeMemory(Out &out)
{
    struct sysinfo info{};
    sysinfo(&info);
    // sysinfo counts in multiples of mem_unit; a zero there is taken as single bytes.
    const unsigned long long unit = info.mem_unit ? info.mem_unit : 1;
    const unsigned long long total = info.totalram * unit;
    const unsigned long long available = (info.freeram + info.bufferram) * unit;
    // The first number in statm is the size of the address space in pages, hence the factor.
    const unsigned long long virtualSize = firstNumber("/proc/self/statm") * static_cast<unsigned long long>(pageSize);
    // The available amount is capped at the total so that the unsigned difference cannot wrap, and
    // a zero total gives 0. A total of 8000 with 2000 available gives 75.
    const unsigned long long load = total ? (total - (available < total ? available : total)) * 100 / total : 0;
    out.text("\nMemory Usage\n------------\n");
    out.text("   ").unsignedDecimal(load).text("% memory in use.\n");
    out.text("   ").decimal(megabytes(total)).text(" MBytes physical memory.\n");
    out.text("   ").decimal(megabytes(available)).text(" MBytes physical memory free.\n");
    out.text("   ").decimal(megabytes(info.totalswap * unit)).text(" MBytes paging file.\n");
    out.text("   ").decimal(megabytes(info.freeswap * unit)).text(" MBytes paging file free.\n");
    out.text("   ").decimal(megabytes(kUserAddressSpace)).text(" MBytes user address space.\n");
    out.text("   ")
        .decimal(megabytes(virtualSize < kUserAddressSpace ? kUserAddressSpace - virtualSize : 0))
        .text(" MBytes user address space free.\n");
}

// ---- Modules

int collectModule(struct dl_phdr_info *info, std::size_t, void *)
{
    // A non-zero result ends dl_iterate_phdr, so a full table stops the walk.
    if (moduleCount >= kMaxModules)
        return 1;
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        // Segments of 0x1000 bytes at 0 and 0x500 bytes at 0x2000 give a range from the bias to
        // the bias plus 0x2500, with the gap between them included.
        const uintptr_t start = info->dlpi_addr + header.p_vaddr;
        if (start < low)
            low = start;
        if (start + header.p_memsz > high)
            high = start + header.p_memsz;
    }
    // Without a loadable segment there is no range to match, so no table slot is taken.
    if (high == 0)
        return 0;
    Module &module = modules[moduleCount++];
    // The program itself comes first, without a name.
    const char *name = info->dlpi_name;
    module.path = name && *name ? name : exePath;
    module.bias = info->dlpi_addr;
    module.low = low;
    module.high = high;
    module.file = nullptr;
    module.symbols = nullptr;
    module.symbolCount = 0;
    return 0;
}

Module *moduleFor(uintptr_t address)
{
    for (int i = 0; i < moduleCount; ++i) {
        if (address >= modules[i].low && address < modules[i].high)
            return &modules[i];
    }
    return nullptr;
}

// ---- Names from libbfd

struct Lookup {
    Module *module;
    bfd_vma address; // as linked: the run-time address less the load bias
    bool found = false;
    const char *file = nullptr;
    const char *function = nullptr;
    unsigned line = 0;
};

// Called for each section in turn. The walk cannot be stopped early, so once found is set the
// remaining calls return at once. Sections without SEC_ALLOC take no memory at run time, and their
// addresses would give false matches.
void findInSection(bfd *file, asection *section, void *data)
{
    auto *lookup = static_cast<Lookup *>(data);
    if (lookup->found || !(bfd_section_flags(section) & SEC_ALLOC))
        return;
    const bfd_vma start = bfd_section_vma(section);
    if (lookup->address < start || lookup->address >= start + bfd_section_size(section))
        return;
    const bfd_vma offset = lookup->address - start;
    lookup->found = bfd_find_nearest_line(file, section, lookup->module->symbols, offset, &lookup->file,
                                          &lookup->function, &lookup->line);
    if (!lookup->found || (lookup->function && *lookup->function))
        return;
    // No function from the line tables: the nearest symbol below it.
    const asymbol *best = nullptr;
    // Symbol values are offsets within their section, like offset itself. With symbols at 0x10 and
    // 0x40, offset 0x55 picks the one at 0x40.
    for (long i = 0; i < lookup->module->symbolCount; ++i) {
        const asymbol *symbol = lookup->module->symbols[i];
        if (symbol->section == section && symbol->value < offset && (!best || symbol->value > best->value))
            best = symbol;
    }
    if (best)
        lookup->function = best->name;
}

// Opens the module's file on first use and keeps it with its symbol table for later frames.
// Neither is released, as the process is about to end. False means no usable symbols, and the
// caller then falls back on dladdr.
bool loadSymbols(Module &module)
{
    if (!module.file) {
        // A file that cannot be opened now is tried again at its next frame.
        module.file = bfd_openr(module.path, nullptr);
        if (!module.file)
            return false;
        if (bfd_check_format(module.file, bfd_object) && (bfd_get_file_flags(module.file) & HAS_SYMS)) {
            const long size = bfd_get_symtab_upper_bound(module.file);
            if (size > 0) {
                module.symbols = static_cast<asymbol **>(std::malloc(std::size_t(size)));
                if (module.symbols)
                    module.symbolCount = bfd_canonicalize_symtab(module.file, module.symbols);
            }
        }
    }
    return module.symbolCount > 0;
}

// pc is the address shown and address the one looked up; for a caller's frame the second is one
// byte lower.
void writeFrameName(Out &out, uintptr_t pc, uintptr_t address, Module &module)
{
    Lookup lookup;
    lookup.module = &module;
    lookup.address = address - module.bias;
    if (loadSymbols(module))
        bfd_map_over_sections(module.file, findInSection, &lookup);
    out.low32(pc).text("  ").text(baseName(module.path)).text("  ");
    if (lookup.found) {
        out.text(baseName(lookup.function)).text("  ").text(baseName(lookup.file)).character(':');
        out.decimal(lookup.line).character('\n');
        return;
    }
    Dl_info info{};
    const bool named = dladdr(reinterpret_cast<void *>(address), &info) && info.dli_sname;
    out.text(named ? baseName(info.dli_sname) : "???").text("  ???:0\n");
}

} // namespace

// ---- The public side

const char *crashExceptionName(int signal, int code, bool stackOverflow)
{
    // code is si_code, whose values have a meaning per signal, so it is read within the signal's
    // own case. SIGABRT ends in the default and gives "Unknown".
    switch (signal) {
    case SIGSEGV:
        return stackOverflow ? "Stack overflow" : "Access violation";
    case SIGBUS:
        return code == BUS_ADRALN ? "Datatype misalignment" : "In page error";
    case SIGILL:
        return code == ILL_PRVOPC ? "Privileged instruction" : "Illegal instruction";
    case SIGTRAP:
        return "Breakpoint";
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return "Integer divide by zero";
        case FPE_INTOVF:
            return "Integer overflow";
        case FPE_FLTDIV:
            return "Float divide by zero";
        case FPE_FLTOVF:
            return "Float overflow";
        case FPE_FLTUND:
            return "Float underflow";
        case FPE_FLTRES:
            return "Float inexact result";
        case FPE_FLTINV:
            return "Float invalid operation";
        case FPE_FLTSUB:
            return "Array bounds exceeded";
        default:
            return "Unknown";
        }
    default:
        return "Unknown";
    }
}

// Tries "qvc.debug", then "qvc.debug.0", "qvc.debug.1" and so on until a name is free. Returns the
// open descriptor, with its name left in path, or -1. The folder is not created here. The digits
// are made by hand because this runs inside the signal handler.
int openCrashReportFile(const char *folder, char *path, std::size_t pathSize)
{
    const std::size_t folderLength = std::strlen(folder);
    static const char name[] = "qvc.debug";
    // Room for the folder, a separator, the name, a dot and ten digits.
    if (folderLength + sizeof name + 13 > pathSize)
        return -1;
    std::memcpy(path, folder, folderLength);
    std::size_t end = folderLength;
    if (end == 0 || path[end - 1] != '/')
        path[end++] = '/';
    std::memcpy(path + end, name, sizeof name);
    end += sizeof name - 1;
    // -1 stands for the bare name. end does not move, so each round writes its suffix over the
    // previous one.
    for (long number = -1; number < 1000000; ++number) {
        std::size_t length = end;
        if (number >= 0) {
            path[length++] = '.';
            char digits[12];
            int n = 0;
            long rest = number;
            do {
                digits[n++] = char('0' + rest % 10);
                rest /= 10;
            } while (rest);
            while (n > 0)
                path[length++] = digits[--n];
        }
        path[length] = '\0';
        // Never an existing file, and never through a link someone planted.
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        // Other errors, such as a missing folder, would meet the next number just the same.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

CrashReportWriter::CrashReportWriter(int signal, siginfo_t *info, ucontext_t *context)
    : signalNumber(signal), signalInfo(info), context(context)
{
}

// Writes the whole report and closes fd. The order goes from what needs least to what needs most:
// header, modules, registers and bare addresses are on file before the names are tried, so a hang
// or a second fault there costs nothing but names.
void CrashReportWriter::writeFromException(int fd)
{
    const greg_t *registers = context->uc_mcontext.gregs;
    const uintptr_t rip = uintptr_t(registers[REG_RIP]);
    const uintptr_t rsp = uintptr_t(registers[REG_RSP]);

    bool stackOverflow = false;
    if (signalNumber == SIGSEGV) {
        // The fault lies just below the thread's stack, or right at its
        // stack pointer.
        const uintptr_t fault = uintptr_t(signalInfo->si_addr);
        // With pages of 4096 bytes this takes faults from 1052672 bytes below the stack's low end
        // up to 4095 above it. stackLow is 0 in a thread that did not call prepareCrashStack, and
        // then just the second test applies.
        if (stackLow && fault < stackLow + uintptr_t(pageSize) && fault + (1u << 20) + uintptr_t(pageSize) >= stackLow)
            stackOverflow = true;
        if (fault + 65536 >= rsp && fault <= rsp + 65536)
            stackOverflow = true;
    }

    moduleCount = 0;
    dl_iterate_phdr(collectModule, nullptr);
    const Module *faulting = moduleFor(rip);

    Out out(fd);
    out.text(windowTitle).character('\n').text(versionText).character('\n');
    writeTime(out);
    writeMemory(out);
    out.text("Unhandled exception in module ").text(baseName(exePath)).character('\n');
    out.text(crashExceptionName(signalNumber, signalInfo->si_code, stackOverflow));
    out.text(" exception at location ").pointer(rip).character('\n');
    out.text("(in module ").text(faulting ? baseName(faulting->path) : "???").text(")\n");

    out.text("\nLoaded Modules\n--------------\n");
    for (int i = 0; i < moduleCount; ++i) {
        const Module &module = modules[i];
        // The two addresses can differ: a program linked at the fixed address 0x400000 has bias 0,
        // yet its image starts at 0x400000.
        out.text("Module ").decimal(i + 1).text(": ").text(baseName(module.path)).text("  at ").pointer(module.bias);
        out.text("\nImage Base: ").pointer(module.low).text("  Image Size: ").low32(module.high - module.low);
        out.text("\n\n");
    }

    const auto reg = [&](const char *name, unsigned long long value) -> Out & {
        return out.text(name).text(": ").low32(value);
    };
    // Four 16-bit selectors share this register slot, CS lowest and SS highest: 0x002b000000000033
    // gives CS 0x33 and SS 0x2b.
    const unsigned long long segments = static_cast<unsigned long long>(registers[REG_CSGSFS]);
    out.text("Context:\n--------\n");
    reg("RDI", registers[REG_RDI]).text("  ");
    reg("RSI", registers[REG_RSI]).text("  ");
    reg("RAX", registers[REG_RAX]).character('\n');
    reg("RBX", registers[REG_RBX]).text("  ");
    reg("RCX", registers[REG_RCX]).text("  ");
    reg("RDX", registers[REG_RDX]).character('\n');
    reg("RIP", rip).text("  ");
    reg("RBP", registers[REG_RBP]).text("  ");
    reg("SegCs", segments & 0xffff).character('\n');
    reg("EFlags", registers[REG_EFL]).text("  ");
    reg("RSP", rsp).text("  ");
    reg("SegSs", (segments >> 48) & 0xffff).text("\n\n");

    // The frames, as addresses within their modules, before anything that
    // could hang or fault again.
    uintptr_t frames[kMaxFrames];
    int frameCount = 0;
    unw_cursor_t cursor;
    // The walk starts from the interrupted context and not from this function. The flag says that
    // the first address is the faulting instruction itself and not a return address.
    if (unwindInit && unwindInit(&cursor, reinterpret_cast<unw_context_t *>(context), UNW_INIT_SIGNAL_FRAME) == 0) {
        do {
            unw_word_t ip = 0;
            if (unwindGetReg(&cursor, UNW_REG_IP, &ip) < 0 || ip == 0)
                break;
            frames[frameCount++] = uintptr_t(ip);
        } while (frameCount < kMaxFrames && unwindStep(&cursor) > 0);
    }
    // Without an unwinder, or when it fails at once, the faulting address still makes a stack of
    // one frame.
    if (frameCount == 0)
        frames[frameCount++] = rip;
    out.text("Call Stack\n----------\n");
    for (int i = 0; i < frameCount; ++i) {
        const Module *module = moduleFor(frames[i]);
        out.pointer(frames[i]).text("  ");
        // The offset is the address as linked, which symbol tools accept for that file:
        // 0x7f0000001234 with bias 0x7f0000000000 gives 0x1234.
        if (module)
            out.text(baseName(module->path)).text(" + ").text("0x").hex(frames[i] - module->bias, 1, false);
        else
            out.text("???");
        out.character('\n');
    }
    out.character('\n');
    out.flush();

    // Then the names, which need the heap and may meet a lock the crash
    // left held.
    reportFd.store(fd);
    struct sigaction expiry{};
    expiry.sa_handler = lookupExpired;
    sigemptyset(&expiry.sa_mask);
    expiry.sa_flags = SA_ONSTACK;
    sigaction(SIGALRM, &expiry, nullptr);
    sigset_t alarmSet;
    sigemptyset(&alarmSet);
    sigaddset(&alarmSet, SIGALRM);
    // The crashing thread may have had SIGALRM blocked, which would keep the time limit from
    // taking effect.
    pthread_sigmask(SIG_UNBLOCK, &alarmSet, nullptr);
    // One limit for all the frames together, not one for each.
    alarm(kLookupSeconds);
    for (int i = 0; i < frameCount; ++i) {
        Module *module = moduleFor(frames[i]);
        if (!module)
            continue;
        // A return address points after its call; the call is the line.
        writeFrameName(out, frames[i], i == 0 ? frames[i] : frames[i] - 1, *module);
        // Flushed after each frame, so that a later hang or fault keeps the names found so far.
        out.flush();
    }
    // The alarm and reportFd are cleared before the close, so that lookupExpired cannot write to a
    // closed descriptor. Nothing is left in out by now, so its destructor writes nothing either.
    alarm(0);
    reportFd.store(-1);
    close(fd);
}

void unhandledExceptionFilter(int signal, siginfo_t *info, void *context)
{
    const pid_t self = pid_t(syscall(SYS_gettid));
    pid_t none = 0;
    // On failure the exchange puts the id of the reporting thread into none, which the test below
    // compares with this thread.
    if (!reportingThread.compare_exchange_strong(none, self)) {
        // A fault while writing the report ends the process at once; a
        // second thread's fault waits for the first report to end it.
        if (none == self)
            dieBy(signal);
        for (;;)
            pause();
    }
    crashSignal.store(signal);
    char path[kPathSize];
    const int fd = openCrashReportFile(reportFolder, path, sizeof path);
    // Without a file there is no report, but the process still ends by its signal.
    if (fd >= 0) {
        CrashReportWriter writer(signal, info, static_cast<ucontext_t *>(context));
        // Read once, so that title and version come from the same pair.
        const int index = textIndex.load();
        writer.setWindowTitle(titles[index]);
        writer.setVersionText(versions[index]);
        writer.writeFromException(fd);
    }
    dieBy(signal);
}

// Fills the pair not in use and then switches the index, so a crash at any point finds a complete
// pair. Calls must not overlap, as two of them would pick the same pair. Texts are cut to 1023
// bytes.
void setCrashReportTexts(const char *title, const char *version)
{
    const int next = 1 - textIndex.load();
    copyText(titles[next], kTextSize, title);
    copyText(versions[next], kTextSize, version);
    textIndex.store(next);
    refreshUtcOffset();
}

// Each thread has to call this for itself, as both the alternate stack and stackLow belong to the
// calling thread. Without it a stack overflow leaves the handler no room to run, and no report is
// written. A second call keeps the stack already installed.
void prepareCrashStack()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void *address = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attributes, &address, &size) == 0)
            stackLow = uintptr_t(address);
        pthread_attr_destroy(&attributes);
    }
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer gives every thread an alternate stack of its
    // own and frees it when the thread ends: ours would be freed twice.
    if (altStack.base)
        return;
    const std::size_t size = kAltStackSize + std::size_t(pageSize);
    void *base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED)
        return;
    // A guard page below, so that an overflow of this stack faults too.
    mprotect(base, std::size_t(pageSize), PROT_NONE);
    stack_t stack{};
    // The stack given to the kernel starts above the guard page, and its size leaves that page
    // out.
    stack.ss_sp = static_cast<char *>(base) + pageSize;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(base, size);
        return;
    }
    // Recorded after sigaltstack succeeded, so that the destructor deals just with a stack that
    // was really installed.
    altStack.base = base;
    altStack.size = size;
#endif
}

// Does ahead of time what needs the heap, the loader or the environment. The order matters:
// prepareCrashStack uses pageSize, and the signal handlers come last, once everything they read is
// set.
void installCrashHandler(const char *folder)
{
    pageSize = sysconf(_SC_PAGESIZE);
    if (folder) {
        copyText(reportFolder, sizeof reportFolder, folder);
    } else {
        // Without a folder the reports go to ".qvconsole" in the home directory; with HOME unset
        // that becomes "/.qvconsole".
        const char *home = getenv("HOME");
        copyText(reportFolder, sizeof reportFolder, home ? home : "");
        const std::size_t length = std::strlen(reportFolder);
        copyText(reportFolder + length, sizeof reportFolder - length, "/.qvconsole");
    }
    // readlink adds no terminating null, so one byte is kept free for it; a failure leaves an
    // empty path.
    const ssize_t length = readlink("/proc/self/exe", exePath, sizeof exePath - 1);
    exePath[length > 0 ? length : 0] = '\0';
    refreshUtcOffset();

    bfd_init();
    bfd_set_error_handler(quietBfd);

    if (void *library = dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL)) {
        unwindInit = reinterpret_cast<UnwindInit>(dlsym(library, "_ULx86_64_init_local2"));
        unwindStep = reinterpret_cast<UnwindStep>(dlsym(library, "_ULx86_64_step"));
        unwindGetReg = reinterpret_cast<UnwindGetReg>(dlsym(library, "_ULx86_64_get_reg"));
        // Clearing unwindInit is enough, as the report tests that pointer alone before it uses the
        // three.
        if (!unwindInit || !unwindStep || !unwindGetReg) {
            unwindInit = nullptr;
        } else {
            // Its first use sets up its caches; not in a crash.
            ucontext_t here;
            unw_cursor_t cursor;
            if (getcontext(&here) == 0 && unwindInit(&cursor, reinterpret_cast<unw_context_t *>(&here), 0) == 0)
                unwindStep(&cursor);
        }
    }

    prepareCrashStack();
    std::set_terminate(terminateByAbort);

    struct sigaction action{};
    action.sa_sigaction = unhandledExceptionFilter;
    sigemptyset(&action.sa_mask);
    // SA_SIGINFO passes the fault's details and registers, SA_ONSTACK moves the handler to the
    // alternate stack, and SA_RESETHAND restores the default action as the handler is entered.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int signal : kCrashSignals)
        sigaction(signal, &action, nullptr);
}
