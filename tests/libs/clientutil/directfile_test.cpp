/*
 * Drives a buffered file writer over a descriptor and compares what arrives with a pattern
 * computed from byte positions. Data goes in by plain writes, by filling reserved room and
 * committing it, or through a stdio stream laid over the same writer. Disk files, a memory file
 * system, a pipe and devices are the targets, since each treats syncing and failure differently.
 * Bytes may be held back until the end, so the result of finish, or of fclose on the stream,
 * counts as much as that of each write.
 */
#include "libs/clientutil/directfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t MiB = size_t(1) << 20;

// Bytes that differ from position to position, so that a block written
// twice, dropped or out of order shows.
std::string pattern(size_t from, size_t length)
{
    std::string s(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        // Positions count from the start of the whole file, so pieces made one after the other
        // join into the same bytes as pattern(0, total).
        size_t k = from + i;
        // The first term repeats every 256 bytes; the second adds 7 for each 4096-byte block, so
        // neighbouring blocks differ. Position 0 gives 1 and position 4096 gives 8.
        s[i] = char((k * 131 + (k >> 12) * 7 + 1) & 0xFF);
    }
    return s;
}

// A file that cannot be opened gives "<missing>" and not an empty string, which the case that
// writes nothing would take for success.
std::string read_file(const std::string &path)
{
    std::string data;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "<missing>";
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        data.append(chunk, n);
    fclose(f);
    return data;
}

// Where the files go: the working folder (a disk file system, where direct
// I/O is taken) and a memory file system when there is one.
std::vector<std::string> folders()
{
    std::vector<std::string> list = {"."};
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        list.push_back("/dev/shm");
    return list;
}

// A step: write `length` bytes, or (reserve) fill `length` bytes in place.
struct Step {
    size_t length;
    bool reserve;
};

struct WriteCase {
    const char *name;
    std::vector<Step> steps;
};

TEST(DirectFile, TheFileHoldsExactlyWhatWasWrittenAndCommitted)
{
    // The sizes sit on both sides of the 4096-byte block and of 2 MiB. Pieces of 4099 bytes start
    // 3 bytes further into a block each time, so their starts keep shifting against the block
    // edges.
    const WriteCase cases[] = {
        {"nothing", {}},
        {"one byte", {{1, false}}},
        {"one block less one", {{4095, false}}},
        {"one block", {{4096, false}}},
        {"one block and one", {{4097, false}}},
        {"a full buffer", {{2 * MiB, false}}},
        {"a buffer and a tail", {{2 * MiB - 1, false}, {2, false}}},
        {"several buffers in one call", {{5 * MiB + 17, false}}},
        {"many odd pieces", std::vector<Step>(1200, Step{4099, false})},
        {"in place, small and large",
         {{1000, true}, {5000, false}, {MiB, true}, {MiB, true}, {3, true}, {MiB - 7, true}, {1, false}}},
        {"in place, nothing committed", {{MiB, true}, {0, true}, {77, false}}},
    };
    for (const std::string &folder : folders()) {
        for (const WriteCase &c : cases) {
            SCOPED_TRACE(folder + ": " + c.name);
            std::string path = folder + "/directfile_test.out";
            // All cases of a folder use the same path, so what an earlier one left must be cut off
            // first.
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            DirectFile file;
            ASSERT_TRUE(file.attach(fd));
            size_t total = 0;
            for (const Step &step : c.steps) {
                std::string bytes = pattern(total, step.length);
                if (step.reserve) {
                    // The room asked for is 1 MiB whatever the step, and no step commits more than
                    // that. Only the committed length counts: after a commit of 0 the next bytes
                    // follow directly on the earlier ones.
                    char *at = file.reserve(MiB);
                    ASSERT_NE(at, nullptr);
                    memcpy(at, bytes.data(), bytes.size());
                    ASSERT_TRUE(file.commit(step.length));
                } else {
                    ASSERT_TRUE(file.write(bytes.data(), bytes.size()));
                }
                total += step.length;
                // The size covers bytes accepted so far, including those that may not have reached
                // the file before finish.
                EXPECT_EQ(file.size(), int64_t(total));
            }
            ASSERT_TRUE(file.finish(true));
            std::string got = read_file(path);
            EXPECT_EQ(got.size(), total);
            // Compared as a bool, so that a mismatch does not print megabytes of bytes.
            EXPECT_TRUE(got == pattern(0, total)) << "the contents differ";
            unlink(path.c_str());
        }
    }
}

TEST(DirectFile, APipeGetsOrdinaryWrites)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string received;
    // A pipe holds far less than 3 MiB by default, so without a reader running alongside, the
    // write would block for good.
    std::thread reader([&] {
        char chunk[65536];
        ssize_t n;
        while ((n = read(ends[0], chunk, sizeof chunk)) > 0)
            received.append(chunk, size_t(n));
        close(ends[0]);
    });
    const size_t total = 3 * MiB + 5;
    {
        // The test never closes ends[1] itself, and the reader stops only at end of file. The
        // writer must therefore be done with the descriptor before the join below, or the join
        // would wait for ever.
        DirectFile file;
        ASSERT_TRUE(file.attach(ends[1]));
        std::string bytes = pattern(0, total);
        EXPECT_TRUE(file.write(bytes.data(), bytes.size()));
        // A pipe has nothing to sync: asking is no failure.
        EXPECT_TRUE(file.finish(true));
    }
    reader.join();
    EXPECT_EQ(received.size(), total);
    EXPECT_TRUE(received == pattern(0, total));
}

TEST(DirectFile, ADeviceTakesTheDataWithoutASync)
{
    int fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    DirectFile file;
    ASSERT_TRUE(file.attach(fd));
    std::string bytes = pattern(0, 3 * MiB + 1);
    EXPECT_TRUE(file.write(bytes.data(), bytes.size()));
    // A sync is asked for, though /dev/null does not support one; that must not count as a
    // failure.
    EXPECT_TRUE(file.finish(true)) << strerror(file.error());
}

TEST(DirectFile, AFailedWriteIsReportedAndSticks)
{
    // Every write to /dev/full fails with ENOSPC. 3 MiB is too much to hold back, so the write
    // call itself must report it.
    int fd = open("/dev/full", O_WRONLY);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    DirectFile file;
    ASSERT_TRUE(file.attach(fd));
    std::string bytes = pattern(0, 3 * MiB);
    EXPECT_FALSE(file.write(bytes.data(), bytes.size()));
    EXPECT_EQ(file.error(), ENOSPC);
    // After the first failure nothing more is accepted, neither in place nor by a write, even of a
    // single byte.
    EXPECT_EQ(file.reserve(1), nullptr);
    EXPECT_FALSE(file.write("x", 1));
    // Cleared so that the ENOSPC checked below can only have been set by finish.
    errno = 0;
    EXPECT_FALSE(file.finish(false));
    EXPECT_EQ(errno, ENOSPC);

    // What is held back until the end fails at the end, not silently.
    int fd2 = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd2, 0);
    DirectFile small;
    ASSERT_TRUE(small.attach(fd2));
    EXPECT_TRUE(small.write("abc", 3));
    errno = 0;
    EXPECT_FALSE(small.finish(false));
    EXPECT_EQ(errno, ENOSPC);
}

TEST(DirectFileStream, StdioAndDirectWritesKeepTheirOrder)
{
    std::string path = "./directfile_stream.out";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    DirectFile *behind = nullptr;
    FILE *stream = direct_file_stream(fd, &behind);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(behind, nullptr);
    // The stream has no descriptor that stdio knows of, so code that needs one cannot get it
    // through fileno.
    EXPECT_EQ(fileno(stream), -1);
    EXPECT_EQ(ftello(stream), 0);
    std::string expected = "header 42\n";
    fprintf(stream, "header %d\n", 42);
    std::string big = pattern(0, 2 * MiB + 100);
    EXPECT_EQ(fwrite(big.data(), 1, big.size(), stream), big.size());
    expected += big;
    // No fflush comes before this: bytes already put in through stdio must still land ahead of
    // those committed here.
    char *at = behind->reserve(10);
    ASSERT_NE(at, nullptr);
    memcpy(at, "in place\n", 9);
    ASSERT_TRUE(behind->commit(9));
    expected += "in place\n";
    fputc('!', stream);
    fputs(" end\n", stream);
    expected += "! end\n";
    // The position counts the 9 bytes committed behind the stream's back as well: 10 + 2097252 + 9
    // + 6 = 2097277.
    EXPECT_EQ(ftello(stream), off_t(expected.size()));
    EXPECT_EQ(fclose(stream), 0);
    EXPECT_TRUE(read_file(path) == expected);
    unlink(path.c_str());
}

TEST(DirectFileStream, FcloseFailsWhenTheLastWriteFails)
{
    int fd = open("/dev/full", O_WRONLY);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    FILE *stream = direct_file_stream(fd);
    ASSERT_NE(stream, nullptr);
    // The short line is only held back, so fputs succeeds and fclose is the first call that can
    // tell of the failure.
    EXPECT_GE(fputs("held until the end\n", stream), 0);
    errno = 0;
    EXPECT_EQ(fclose(stream), EOF);
    EXPECT_EQ(errno, ENOSPC);
}

} // namespace
