// qvimport against qvtestserver: a CSV load with its summary, a
// checkpointed import resumed after a kill, NRB written to standard output,
// a load of more than one block, a connection string's password out of the
// process list and a message file that cannot be written.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "apps/qvloader/bulk_tool_e2e.h"

namespace {

using namespace bulktool;
using bulke2e::Conn;

std::vector<std::string> with_login(std::vector<std::string> args)
{
    args.insert(args.begin(), {"/s", "qv", "sys", "/p", "sys"});
    return args;
}

class Qvimport : public ToolTest {};

TEST_F(Qvimport, LoadsACsvFileWithItsSummary)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table IT1 (I INTEGER, NAME VARCHAR(20), AMOUNT DECIMAL(12,2), D DATE)"));
    std::string data = path("it1.csv");
    tooltest::write_file(data, "1,alpha,12.50,2020-01-31\n2,\"be,ta\",-3.25,1999-12-31\n3,,0.00,2024-02-29\n");
    tooltest::Result r = run("qvimport", with_login({"/ro", "/ns", "/f", "csv", data, "IT1"}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Connected to qv, user sys, importing to IT1 from " + data + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("Records read:                       3\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Rows Imported:                      3\n"), std::string::npos) << r.err;
    EXPECT_EQ(c.query("select I, NAME, AMOUNT, D from IT1 order by I"),
              "1|alpha|12.50|2020-01-31\n2|be,ta|-3.25|1999-12-31\n3|NULL|0.00|2024-02-29");
}

TEST_F(Qvimport, ResumesACheckpointedImportAfterAKill)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table IT2 (I INTEGER, PAD VARCHAR(100))"));
    std::string data = path("it2.csv");
    {
        std::ofstream f(data, std::ios::binary);
        for (int i = 1; i <= 200000; ++i)
            f << i << "," << std::string(80, 'x') << "\n";
    }
    // The first run is killed once it has passed a few checkpoints.
    std::string out = path("it2.out");
    std::vector<std::string> args = {program("qvimport"), "/s", "qv", "sys", "/p", "sys", "/pl", "/pf", "1000",
                                     "/k", "ck2", "2000", "/a", "/ns", "/f", "csv", data, "IT2"};
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    for (int i = 0; i < 3000 && tooltest::read_file(out).find(" 20000 records") == std::string::npos; ++i)
        usleep(10000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_NE(tooltest::read_file(out).find(" 20000 records"), std::string::npos) << tooltest::read_file(out);
    ASSERT_EQ(tooltest::read_file(out).find("Rows Imported:"), std::string::npos) << "the first run ended before the kill";

    // The resumption is told while progress is shown.
    tooltest::Result r = run("qvimport", with_login({"/a", "/r", "ck2", "/ns", "/f", "csv", data, "IT2"}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Resuming from checkpoint \"ck2\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" already imported.\n"), std::string::npos) << r.out;
    EXPECT_EQ(c.query("select count(*), count(distinct I), sum(I) from IT2"), "200000|200000|20000100000");
}

TEST_F(Qvimport, ConvertsToNrbOnStandardOutput)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table IT3 (I INTEGER, NAME VARCHAR(20))"));
    ASSERT_TRUE(c.exec("create table IT3B (I INTEGER, NAME VARCHAR(20))"));
    std::string data = path("it3.csv");
    tooltest::write_file(data, "1,one\n2,two\n");
    tooltest::Result r = run("qvimport", with_login({"/o", "/f", "csv", "/w", "IT3", data}));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_GE(r.out.size(), 8u);
    EXPECT_EQ(r.out.substr(0, 4), "QV7 ");
    // What went to standard output is a dump the loader takes.
    std::string dump = path("it3.nrb");
    tooltest::write_file(dump, r.out);
    tooltest::Result l = run("qvloader", {"-s", "qv", "-u", "sys", "-p", "sys", "-q", "-w", "IT3B", dump});
    EXPECT_EQ(l.status, 0) << l.out;
    EXPECT_EQ(c.query("select I, NAME from IT3B order by I"), "1|one\n2|two");
}

TEST_F(Qvimport, ALoadOfSeveralBlocksKeepsEveryRow)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table IT4 (I INTEGER, PAD VARCHAR(250), AMOUNT DECIMAL(12,2))"));
    std::string data = path("it4.csv");
    std::string pad(230, 'p');
    {
        std::ofstream f(data, std::ios::binary);
        for (int i = 0; f.tellp() < 25 * 1024 * 1024; ++i)
            f << i << "," << pad << i % 1000 << "," << i % 100000 << "." << (i % 100 < 10 ? "0" : "") << i % 100
              << "\n";
    }
    tooltest::Result r = run("qvimport", with_login({"/n", "/ns", "/f", "csv", data, "IT4"}));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string back = path("it4.back");
    tooltest::Result u = run("qvunloader", {"-s", "qv", "-u", "sys", "-p", "sys", "-q", "-o", back,
                                            "select * from IT4 order by I"});
    ASSERT_EQ(u.status, 0) << u.err;
    EXPECT_TRUE(tooltest::read_file(back) == tooltest::read_file(data)) << "the imported table differs from the file";
}

TEST_F(Qvimport, AConnectionStringKeepsItsPasswordOutOfTheProcessList)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table IT5 (I INTEGER, NAME VARCHAR(20))"));
    // The data come from a pipe that stays open until the arguments have
    // been read, so the run is still going on then.
    std::string fifo = path("it5.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int holder = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    tooltest::Started started = tooltest::start(
        program("qvimport"), {"/cn", "DSN=qv;UID=sys;PWD=sys", "/ro", "/ns", "/a", "/f", "csv", "-", "IT5"},
        case_env(), fifo);
    bool parsed = wait_until(
        [&] { return tooltest::read_file(started.out_path).find("Initialising...") != std::string::npos; });
    std::string arguments = process_arguments(started.pid);
    EXPECT_EQ(write(holder, "1,one\n", 6), 6);
    close(holder);
    tooltest::Result r = tooltest::finish(started);
    ASSERT_TRUE(parsed) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(arguments.find(std::string("\0/cn\0DSN=qv;UID=sys;PWD=\0\0\0\0/ro\0", 32)), std::string::npos)
        << arguments;
    EXPECT_EQ(arguments.find("sys;PWD=sys"), std::string::npos) << arguments;
    EXPECT_EQ(c.query("select I, NAME from IT5"), "1|one");
}

TEST_F(Qvimport, AMessageFileThatCannotBeWrittenIsTold)
{
    // /dev/full takes the open and refuses the messages.
    Conn c;
    ASSERT_TRUE(c.exec("create table IT6 (I INTEGER, NAME VARCHAR(20))"));
    std::string data = path("it6.csv");
    tooltest::write_file(data, "1,one\n2,two\n");
    tooltest::Result r = run("qvimport", with_login({"/e", "/dev/full", "/ro", "/ns", "/a", "/f", "csv", data, "IT6"}));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "Unable to write error message file /dev/full\nError cause was: No space left on device\n");
    EXPECT_EQ(c.query("select count(*) from IT6"), "2");
}

} // namespace
