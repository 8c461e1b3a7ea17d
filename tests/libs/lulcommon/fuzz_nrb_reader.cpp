// Fuzz target for the NRB reader and the two tools built on it: every input
// goes through qvnrb2csv's conversion and through qvcracknrb's checks, with
// and without checksums and record checks. The seeds are the NRB fixtures.
// Each input runs twice: as it is, and with its checksums put right again,
// so that mutations reach the headers and records behind the checksums.
#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/qvnrb2csv/nrb2csv.h"
#include "clients/cracknrb/cracknrb.h"
#include "libs/lulcommon/nrb_reader.h"
#include "support/fuzz_driver.h"

namespace {

// The checksums of a version 3/5 file's blocks, or of a version 1/2 file's
// units, made to match their data again.
void fix_checksums(fuzz::Bytes &b)
{
    if (b.size() < 8)
        return;
    uint32_t version = nrb_get_word(b.data() + 4) & NRB_VERSION_MASK;
    if (version == 3 || version == 5) {
        size_t pos = 8;
        while (pos + 12 <= b.size()) {
            uint32_t length = nrb_get_word(b.data() + pos + 4);
            if (length < 4 || length > b.size())
                return;
            size_t data = pos + 12, n = length - 4;
            if (data + n > b.size())
                return;
            fuzz::put_word(b, pos + 8, nrb_checksum(b.data() + data, n));
            pos = data + ((n + 3) & ~size_t(3));
        }
        return;
    }
    for (size_t unit = 0; unit + 4 <= b.size(); unit += NRB_UNIT_SIZE) {
        size_t n = std::min<size_t>(NRB_UNIT_DATA_SIZE, b.size() - unit - 4);
        fuzz::put_word(b, unit, nrb_checksum(b.data() + unit + 4, n));
    }
}

void run_tools(const fuzz::Bytes &bytes)
{
    static int fd = memfd_create("nrb-fuzz", MFD_CLOEXEC);
    static FILE *sink = fopen("/dev/null", "w");
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || !sink)
        abort();
    if (ftruncate(fd, 0) != 0 ||
        (!bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())))
        abort();
    // The tools report on standard error; the sanitizers write to the
    // descriptor itself and still reach the terminal.
    FILE *saved = stderr;
    stderr = sink;
    nrb2csv_options options;
    options.verbosity = 2;
    options.outputPath = "fuzz.csv";
    nrb_to_csv(path.c_str(), sink, options);
    options.verbosity = 0;
    options.trimChar = 1;
    options.maxRecords = 3;
    nrb_to_csv(path.c_str(), sink, options);
    cracknrb_check_file(path.c_str(), 1, 1, sink);
    cracknrb_check_file(path.c_str(), 0, 0, sink);
    stderr = saved;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        setlocale(LC_ALL, "C.UTF-8");
        nrb2csv_set_program_name("fuzz_nrb_reader");
        return true;
    }();
    (void)ready;
    fuzz::Bytes bytes(data, data + size);
    run_tools(bytes);
    fuzz::Bytes fixed = bytes;
    fix_checksums(fixed);
    if (fixed != bytes)
        run_tools(fixed);
    return 0;
}

#ifndef QV_LIBFUZZER
namespace {

// The fixtures folder: QV_FIXTURES when it is set, else tests/fixtures of the
// source tree that holds the program (a build folder inside the checkout),
// found from the program's own place whatever the current folder is, else
// that of the source tree the program was built from (a build folder beside
// or away from the checkout). Empty when none is there.
std::string fixturesFolder()
{
    if (const char *given = getenv("QV_FIXTURES"); given && *given)
        return given;
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (std::filesystem::path dir = self.parent_path(); !dir.empty(); dir = dir.parent_path()) {
            if (std::filesystem::is_directory(dir / "tests" / "fixtures" / "nrb", ec))
                return (dir / "tests" / "fixtures").string();
            if (dir == dir.root_path())
                break;
        }
    }
#ifdef QV_SOURCE_FIXTURES
    if (std::filesystem::is_directory(std::filesystem::path(QV_SOURCE_FIXTURES) / "nrb", ec))
        return QV_SOURCE_FIXTURES;
#endif
    return std::string();
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<fuzz::Bytes> seeds;
    const std::string fixtures = fixturesFolder();
    if (!fixtures.empty())
        fuzz::add_path(fixtures + "/nrb", &seeds);
    // The NRB files only (the folder also holds their generator).
    std::erase_if(seeds, [](const fuzz::Bytes &b) {
        bool nrb = b.size() >= 8 && (nrb_get_word(b.data()) == NRB_MAGIC || nrb_get_word(b.data() + 4) == 1 ||
                                     nrb_get_word(b.data() + 4) == 2);
        return !nrb || b.size() > (1 << 16);
    });
    // Mutations of nothing test nothing: without the seeds the run would
    // pass for clean while it never reached the reader's records.
    if (seeds.empty()) {
        fprintf(stderr,
                "%s: no NRB seed files in %s; set QV_FIXTURES to the tests/fixtures folder of the source tree\n",
                argv[0],
                fixtures.empty() ? "the source tree around the program (QV_FIXTURES is not set)"
                                 : (fixtures + "/nrb").c_str());
        return 2;
    }
    return fuzz::run(argc, argv, seeds, 1500, 1 << 16);
}
#endif
