// qvimport against qvtestserver: a CSV load with its summary, a
// checkpointed import resumed after a kill, NRB written to standard output,
// a load of more than one block, rows the server refuses, delete mode,
// jobs looked up in the server's job tables, the rejected-rows file, a
// connection string's password out of the process list and a message file
// that cannot be written.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "apps/qvloader/bulk_tool_e2e.h"
#include "libs/ie/datafile.h"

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
        // Enough rows after the kill that the first run is still loading
        // when it comes; more would only make the resumption longer.
        for (int i = 1; i <= 40000; ++i)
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
    for (int i = 0; i < 12000 && tooltest::read_file(out).find(" 10000 records") == std::string::npos; ++i)
        usleep(10000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_NE(tooltest::read_file(out).find(" 10000 records"), std::string::npos) << tooltest::read_file(out);
    ASSERT_EQ(tooltest::read_file(out).find("Rows Imported:"), std::string::npos) << "the first run ended before the kill";

    // The resumption is told while progress is shown.
    tooltest::Result r = run("qvimport", with_login({"/a", "/r", "ck2", "/ns", "/f", "csv", data, "IT2"}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Resuming from checkpoint \"ck2\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" already imported.\n"), std::string::npos) << r.out;
    EXPECT_EQ(c.query("select count(*), count(distinct I), sum(I) from IT2"), "40000|40000|800020000");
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
        // Six transfer units and part of a seventh: more would only repeat them.
        std::ofstream f(data, std::ios::binary);
        for (int i = 0; f.tellp() < 6 * TRANSFER_UNIT + TRANSFER_UNIT / 2; ++i)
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

// ---- rows the server refuses ---------------------------------------------------------------

bool exists(const std::string &file) { return access(file.c_str(), F_OK) == 0; }

// A counter line of the summary.
std::string summary_line(const char *label, long long value)
{
    char line[64];
    snprintf(line, sizeof line, "%-26s %10lld\n", label, value);
    return line;
}

// Where each line of a text starts, by line number from 1.
std::vector<size_t> line_starts(const std::string &text)
{
    std::vector<size_t> starts = {0, 0};
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\n')
            starts.push_back(i + 1);
    return starts;
}

std::string line_at(const std::string &text, size_t start)
{
    return text.substr(start, text.find('\n', start) + 1 - start);
}

// Message 360 for a record the server refused at line (= record) n of a
// text file, up to the server's own words.
std::string refused_at(const std::string &text, int n)
{
    const std::string offset = std::to_string(line_starts(text)[static_cast<size_t>(n)]);
    return "ERROR 360:\nError occurred on line " + std::to_string(n) + ", offset " + offset +
           "\nFailed to convert record " + std::to_string(n) + " at offset " + offset + "\n[22005]: IE0111: ";
}

size_t count_of(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(Qvimport, RowsTheServerRefusesAreRejectedRecords)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table IR1 (I INTEGER PRIMARY KEY, NAME VARCHAR(20))"));
    // Lines 3 and 5 repeat a key: the server refuses them, not the client.
    std::string data = path("ir1.csv");
    const std::string text = "1,\xc3\xa9t\xc3\xa9\n2,two\n2,dup\n4,four\n4,again\n6,six\n";
    tooltest::write_file(data, text);
    const std::string refused = "2,dup\n4,again\n";
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string err_file; // relative to the scratch folder
        std::string rows;
    };
    const Case cases[] = {
        {{"/ne", "5"}, 0, "ir1.err", "1|\xc3\xa9t\xc3\xa9\n2|two\n4|four\n6|six"},
        // Version 2 data goes in blocks cut anywhere, not record by record.
        {{"/ne", "5", "/2"}, 0, "ir1.err", "1|\xc3\xa9t\xc3\xa9\n2|two\n4|four\n6|six"},
        {{"/ne", "5", "/er", path("refused.txt")}, 0, "refused.txt", "1|\xc3\xa9t\xc3\xa9\n2|two\n4|four\n6|six"},
        // The limit of one rejected record stops the import and keeps nothing.
        {{}, 4, "ir1.err", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(joined(k.options));
        ASSERT_TRUE(c.exec("delete from IR1"));
        unlink(path(k.err_file).c_str());
        std::vector<std::string> args = {"/ro", "/ns", "/a", "/f", "csv"};
        args.insert(args.end(), k.options.begin(), k.options.end());
        args.insert(args.end(), {data, "IR1"});
        tooltest::Result r = run("qvimport", with_login(args));
        EXPECT_EQ(r.status, k.status) << r.err;
        // Each refused record is told where the file has it.
        EXPECT_NE(r.err.find(refused_at(text, 3)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(refused_at(text, 5)), std::string::npos) << r.err;
        EXPECT_EQ(count_of(r.err, "ERROR 360:"), 2u) << r.err;
        EXPECT_EQ(tooltest::read_file(path(k.err_file)), refused);
        EXPECT_NE(r.err.find(summary_line("Records read:", 6)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(summary_line("Records with errors:", 2)), std::string::npos) << r.err;
        if (k.status == 0) {
            EXPECT_NE(r.err.find("Completed\nRecords read:"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(summary_line("Rows Imported:", 4)), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find("FATAL ERROR 400:\nProcessing halted - limit of 1 errors has been exceeded\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find("Completed"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(summary_line("Rows Imported:", 0)), std::string::npos) << r.err;
        }
        EXPECT_EQ(c.query("select I, NAME from IR1 order by I"), k.rows);
    }
}

TEST_F(Qvimport, RefusedRowsOfALongImportAreFoundInTheFile)
{
    // Many blocks, checkpoints that start the server's numbering again, and
    // characters of more than one byte: each refused record is still the
    // line of the file the message names.
    Conn c;
    ASSERT_TRUE(c.exec("create table IR3 (I INTEGER PRIMARY KEY, NAME VARCHAR(40))"));
    const std::vector<int> dups = {9001, 23456, 30000};
    // The same lines in UTF-8 and in Latin-1.
    auto lines = [&](const std::string &a_umlaut, const std::string &o_umlaut) {
        std::ostringstream f;
        for (int i = 1; i <= 30000; ++i) {
            const bool dup = std::find(dups.begin(), dups.end(), i) != dups.end();
            f << (dup ? i - 100 : i) << "," << a_umlaut << "ll" << o_umlaut << " r" << a_umlaut << "w "
              << std::string(static_cast<size_t>(i % 17), 'x') << "\n";
        }
        return f.str();
    };
    const std::string utf8 = lines("\xc3\xa4", "\xc3\xb6"), latin1 = lines("\xe4", "\xf6");
    struct Case {
        std::vector<std::string> options;
        const std::string &text;
    };
    const Case cases[] = {
        {{}, utf8},
        {{"/2"}, utf8},
        {{"/k", "ck3", "5000"}, utf8},
        {{"/2", "/k", "ck4", "7000"}, utf8},
        {{"/ch", "ISO-8859-1"}, latin1},
    };
    std::string data = path("ir3.csv");
    for (const Case &k : cases) {
        SCOPED_TRACE(joined(k.options));
        tooltest::write_file(data, k.text);
        std::string expected_err;
        for (int n : dups)
            expected_err += line_at(k.text, line_starts(k.text)[static_cast<size_t>(n)]);
        ASSERT_TRUE(c.exec("delete from IR3"));
        std::vector<std::string> args = {"/ro", "/ns", "/ne", "10", "/f", "csv"};
        args.insert(args.end(), k.options.begin(), k.options.end());
        args.insert(args.end(), {data, "IR3"});
        tooltest::Result r = run("qvimport", with_login(args));
        EXPECT_EQ(r.status, 0) << r.err;
        for (int n : dups)
            EXPECT_NE(r.err.find(refused_at(k.text, n)), std::string::npos) << n << "\n" << r.err;
        EXPECT_EQ(count_of(r.err, "ERROR 360:"), dups.size()) << r.err;
        EXPECT_EQ(tooltest::read_file(path("ir3.err")), expected_err);
        EXPECT_NE(r.err.find(summary_line("Rows Imported:", 29997)), std::string::npos) << r.err;
        EXPECT_EQ(c.query("select count(*) from IR3"), "29997");
    }
    EXPECT_EQ(c.query("select NAME from IR3 where I = 1"), "\xc3\xa4ll\xc3\xb6 r\xc3\xa4w x");
}

// A job in the server's job tables while it lives: its data file and a
// format of the given file type.
struct Job {
    Conn &c;
    Job(Conn &conn, const std::string &name, const std::string &data, const std::string &format, int type) : c(conn)
    {
        EXPECT_TRUE(c.exec("insert into OXA_FILE values ('" + name + "', '" + data + "', '" + format + "')"));
        EXPECT_TRUE(
            c.exec("insert into OXA_FILE_FORMAT values ('" + format + "', " + std::to_string(type) + ", 0, 0)"));
    }
    ~Job()
    {
        EXPECT_TRUE(c.exec("delete from OXA_FILE"));
        EXPECT_TRUE(c.exec("delete from OXA_FILE_FORMAT"));
    }
};

// The records of an NRB dump at the offsets the messages name.
std::string records_named(const std::string &err, const std::string &dump)
{
    std::string out;
    const std::string key = " at offset ";
    for (size_t at = err.find("Failed to convert record "); at != std::string::npos;
         at = err.find("Failed to convert record ", at + 1)) {
        size_t offset = std::stoul(err.substr(err.find(key, at) + key.size()));
        uint32_t size = 0;
        if (offset + 4 <= dump.size())
            memcpy(&size, dump.data() + offset, 4);
        out += dump.substr(offset < dump.size() ? offset : dump.size(), 4 + size);
    }
    return out;
}

TEST_F(Qvimport, RecordsOfAnNrbFileTheServerRefusesAreRejected)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table IR2 (I INTEGER PRIMARY KEY, NAME VARCHAR(20))"));
    std::string csv = path("ir2.csv");
    tooltest::write_file(csv, "1,one\n2,two\n2,dup\n4,four\n4,again\n6,six\n");
    std::string dump = path("ir2.nrb");
    tooltest::Result w = run("qvimport", with_login({"/o", "/f", "csv", "/w", "IR2", csv}));
    ASSERT_EQ(w.status, 0) << w.err;
    tooltest::write_file(dump, w.out);
    unlink(path("ir2.err").c_str());

    // /f nrb allows no error limit: the first refusal stops the load.
    tooltest::Result r = run("qvimport", with_login({"/ro", "/ns", "/a", "/f", "nrb", dump, "IR2"}));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(count_of(r.err, "ERROR 360:\nFailed to convert record "), 2u) << r.err;
    EXPECT_NE(r.err.find("Failed to convert record 3 at offset "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Failed to convert record 5 at offset "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("FATAL ERROR 400:\nProcessing halted - limit of 1 errors has been exceeded\n"),
              std::string::npos)
        << r.err;
    // The records read count the refused ones, though none was kept.
    EXPECT_NE(r.err.find("Bytes read: " + std::to_string(w.out.size()) +
                         "\nRecords read: 6\nRecords with errors: 2\nRows Imported: 0\n"),
              std::string::npos)
        << r.err;
    // The refused records as the file has them.
    std::string refused = records_named(r.err, w.out);
    EXPECT_EQ(refused.size(), 52u); // 20 and 24 bytes of data behind their length words
    EXPECT_EQ(tooltest::read_file(path("ir2.err")), refused);
    EXPECT_EQ(c.query("select count(*) from IR2"), "0");

    // A job naming the dump takes an error limit.
    Job job(c, "IR2JOB", dump, "NRB", 1);
    unlink(path("ir2.err").c_str());
    r = run("qvimport", with_login({"/ro", "/ns", "/a", "/b", "/ne", "5", "ir2job", "IR2"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "ERROR 360:\nFailed to convert record "), 2u) << r.err;
    EXPECT_NE(r.err.find("Completed\nBytes read: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nRecords read: 6\nRecords with errors: 2\nRows Imported: 4\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(tooltest::read_file(path("ir2.err")), refused);
    EXPECT_EQ(c.query("select I, NAME from IR2 order by I"), "1|one\n2|two\n4|four\n6|six");
}

// A direct NRB import tells its records read and rows imported whatever
// the dump's version: a version 2 dump, as qvexport /2 /b writes it, as a
// version 3 one.
TEST_F(Qvimport, EveryNrbImportTellsItsRecordsReadAndRowsImported)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table IV (I INTEGER, NAME VARCHAR(20))"));
    ASSERT_TRUE(c.exec("insert into IV values (1, 'one'), (2, 'two'), (3, 'three')"));
    for (const char *version : {"/2", "/3"}) {
        SCOPED_TRACE(version);
        const std::string dump = path(std::string("iv") + (version + 1) + ".nrb");
        tooltest::Result w = run("qvexport", with_login({"/ro", version, "/b", "/f", "nrb", dump, "IV"}));
        ASSERT_EQ(w.status, 0) << w.err;
        ASSERT_TRUE(c.exec("create table IVB (I INTEGER, NAME VARCHAR(20))"));
        tooltest::Result r = run("qvimport", with_login({"/ro", "/ns", "/a", "/b", "/f", "nrb", dump, "IVB"}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("Completed\nBytes read: " + std::to_string(tooltest::read_file(dump).size()) +
                             "\nRecords read: 3\nRows Imported: 3\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(c.query("select I, NAME from IVB order by I"), "1|one\n2|two\n3|three");
        ASSERT_TRUE(c.exec("drop table IVB"));
    }
}

// An NRB load whose every record the server refuses, values too long for
// their column and keys already there, far more than the driver keeps
// diagnostic records for in one call: the records read are counted with
// the refused ones, and each of those reaches the rejected-rows file. A
// version 2 dump goes in chunks of 512 KiB that records run across, and
// counts no records of its own.
TEST_F(Qvimport, AnNrbLoadRefusedWholeCountsEveryRecordItRead)
{
    const int records = 5000;
    Conn c;
    std::string csv;
    for (int i = 1; i <= records; ++i)
        csv += i % 2 ? std::to_string(i) + ",toolong\n" : "0,ok\n";
    const std::string nrb = refusable_nrb_dump(c, "IR6", csv), dump = path("ir6.nrb");
    ASSERT_FALSE(nrb.empty());
    tooltest::write_file(dump, nrb);
    unlink(path("ir6.err").c_str());

    Job job(c, "IR6JOB", dump, "NRB", 1);
    tooltest::Result r = run("qvimport", with_login({"/ro", "/ns", "/a", "/b", "/ne", "10000", "ir6job", "IR6"}));
    auto tail = [](const std::string &err) { return err.substr(err.size() > 2000 ? err.size() - 2000 : 0); };
    EXPECT_EQ(r.status, 0) << tail(r.err);
    EXPECT_NE(r.err.find("Completed\nBytes read: " + std::to_string(nrb.size()) +
                         "\nRecords read: 5000\nRecords with errors: 5000\nRows Imported: 0\n"),
              std::string::npos)
        << tail(r.err);
    EXPECT_EQ(count_of(r.err, "ERROR 360:\nFailed to convert record "), static_cast<size_t>(records)) << tail(r.err);
    const std::string refused = records_named(r.err, nrb);
    EXPECT_GT(refused.size(), static_cast<size_t>(records) * 20);
    EXPECT_TRUE(tooltest::read_file(path("ir6.err")) == refused);
    EXPECT_EQ(c.query("select I, S from IR6"), "0|ok");

    // Longer records in a version 2 dump of several chunks.
    std::string long_csv;
    for (int i = 1; i <= records; ++i)
        long_csv += i % 2 ? std::to_string(i) + "," + std::string(1500, 'x') + "\n" : "0,ok\n";
    tooltest::write_file(path("ir6long.csv"), long_csv);
    tooltest::Result w = run("qvimport", with_login({"/2", "/o", "/f", "csv", "/w", "IR6W", path("ir6long.csv")}));
    ASSERT_EQ(w.status, 0) << w.err;
    ASSERT_GT(w.out.size(), 4u * 524288) << "the dump fits in a few chunks";
    tooltest::write_file(dump, w.out);
    unlink(path("ir6.err").c_str());
    r = run("qvimport", with_login({"/ro", "/ns", "/a", "/b", "/ne", "10000", "ir6job", "IR6"}));
    EXPECT_EQ(r.status, 0) << tail(r.err);
    EXPECT_NE(r.err.find("Completed\nBytes read: "), std::string::npos) << tail(r.err);
    EXPECT_NE(r.err.find("\nRecords with errors: 5000\n"), std::string::npos) << tail(r.err);
    EXPECT_EQ(count_of(r.err, "ERROR 360:\nFailed to convert record "), static_cast<size_t>(records)) << tail(r.err);
    EXPECT_EQ(c.query("select I, S from IR6"), "0|ok");
    // The dump's data without the checksum word that starts each unit of
    // 8192 bytes: the refused records follow one another in it.
    std::string units;
    for (size_t at = 0; at < w.out.size(); at += 8192)
        units += w.out.substr(at + 4, 8188);
    const std::string written = tooltest::read_file(path("ir6.err"));
    size_t at = 0, in_dump = 0;
    int found = 0;
    while (at + 4 <= written.size()) {
        uint32_t length = 0;
        memcpy(&length, written.data() + at, 4);
        const std::string record = written.substr(at, 4 + length);
        in_dump = units.find(record, in_dump);
        ASSERT_NE(in_dump, std::string::npos) << "record " << found + 1 << " is not in the dump";
        in_dump += record.size();
        at += record.size();
        ++found;
    }
    EXPECT_EQ(at, written.size());
    EXPECT_EQ(found, records);
}

// 70,000 refused rows (duplicate keys), far more than the driver keeps
// diagnostic records for in one call: every one is reported, counted and
// written to the rejected-rows file, in order and as the file has it; within
// the error limit the import completes, past it the import stops.
TEST_F(Qvimport, EveryRefusedRowReachesTheRejectedRowsFile)
{
    const int refused = 70000;
    Conn c;
    ASSERT_TRUE(c.exec("create table IR5 (I INTEGER PRIMARY KEY, N INTEGER)"));
    std::string data = path("ir5.csv");
    std::string text = "1,0\n", refused_rows;
    for (int i = 1; i <= refused; ++i)
        refused_rows += "1," + std::to_string(i) + "\n";
    text += refused_rows + "2,0\n";
    tooltest::write_file(data, text);
    auto tail = [](const std::string &err) { return err.substr(err.size() > 2000 ? err.size() - 2000 : 0); };
    tooltest::Result r = run("qvimport", with_login({"/ro", "/ns", "/a", "/ne", "100000", "/f", "csv", data, "IR5"}));
    EXPECT_EQ(r.status, 0) << tail(r.err);
    EXPECT_NE(r.err.find("Completed\n" + summary_line("Records read:", 70002) +
                         summary_line("Records with errors:", 70000) + summary_line("Rows Imported:", 2)),
              std::string::npos)
        << tail(r.err);
    EXPECT_EQ(count_of(r.err, "ERROR 360:"), static_cast<size_t>(refused)) << tail(r.err);
    EXPECT_EQ(r.err.find("ERROR 361:"), std::string::npos) << tail(r.err);
    const std::string written = tooltest::read_file(path("ir5.err"));
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), refused);
    EXPECT_TRUE(written == refused_rows) << tail(written);
    EXPECT_EQ(c.query("select I, N from IR5 order by I"), "1|0\n2|0");

    // Past the limit the import stops and keeps nothing.
    ASSERT_TRUE(c.exec("delete from IR5"));
    r = run("qvimport", with_login({"/ro", "/ns", "/a", "/ne", "5000", "/f", "csv", data, "IR5"}));
    EXPECT_EQ(r.status, 4) << tail(r.err);
    EXPECT_NE(r.err.find("FATAL ERROR 400:\nProcessing halted - limit of 5000 errors has been exceeded\n"),
              std::string::npos)
        << tail(r.err);
    EXPECT_EQ(r.err.find("Completed"), std::string::npos) << tail(r.err);
    EXPECT_EQ(c.query("select count(*) from IR5"), "0");
}

TEST_F(Qvimport, AServerConvertedImportCountsTheRowsItLoaded)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table IR4 (I INTEGER PRIMARY KEY, NAME VARCHAR(20))"));
    std::string good = path("ir4.csv"), dups = path("ir4d.csv");
    tooltest::write_file(good, "1,one\n2,two\n3,three\n");
    tooltest::write_file(dups, "1,one\n2,two\n2,dup\n4,four\n4,again\n6,six\n");
    tooltest::Result r = run("qvimport", with_login({"/ro", "/ns", "/sc", "/f", "csv", good, "IR4"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Completed\n" + summary_line("Records read:", 3) + summary_line("Rows Imported:", 3)),
              std::string::npos)
        << r.err;
    ASSERT_TRUE(c.exec("delete from IR4"));

    // Records read counts the refused records with the loaded ones.
    r = run("qvimport", with_login({"/ro", "/ns", "/sc", "/ne", "5", "/f", "csv", dups, "IR4"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Completed\n" + summary_line("Records read:", 6) + summary_line("Records with errors:", 2) +
                         summary_line("Rows Imported:", 4)),
              std::string::npos)
        << r.err;
    EXPECT_EQ(tooltest::read_file(path("ir4d.err")), "2,dup\n4,again\n");
    EXPECT_EQ(c.query("select count(*) from IR4"), "4");
    ASSERT_TRUE(c.exec("delete from IR4"));

    // And they count against the error limit.
    r = run("qvimport", with_login({"/ro", "/ns", "/sc", "/f", "csv", dups, "IR4"}));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("FATAL ERROR 400:\nProcessing halted - limit of 1 errors has been exceeded\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(c.query("select count(*) from IR4"), "0");
}

TEST_F(Qvimport, DeleteModeKeepsTheRowsWhenTheImportFails)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table ID1 (I INTEGER PRIMARY KEY, N SMALLINT)"));
    std::string bad = path("id1.csv"), good = path("id1good.csv"), dump = path("id1.nrb");
    tooltest::write_file(bad, "1,1\n2,x\n3,3\n");
    tooltest::write_file(good, "5,5\n6,6\n");
    tooltest::write_file(path("id1dup.csv"), "7,7\n7,8\n");
    tooltest::Result w = run("qvimport", with_login({"/o", "/f", "csv", "/w", "ID1", path("id1dup.csv")}));
    ASSERT_EQ(w.status, 0) << w.err;
    tooltest::write_file(dump, w.out);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string rows;
    };
    const Case cases[] = {
        // The delete goes with the import: a failed input leaves the table.
        {{"/f", "csv", bad}, 4, "10|10\n11|11"},
        {{"/sc", "/f", "csv", bad}, 4, "10|10\n11|11"},
        {{"/pi", "/f", "csv", bad}, 4, "10|10\n11|11"},
        {{"/f", "nrb", dump}, 4, "10|10\n11|11"},
        {{"/f", "csv", good}, 0, "5|5\n6|6"},
        // With checkpoints the delete is committed first, and so is each
        // checkpoint.
        {{"/k", "ckd", "1", "/f", "csv", bad}, 4, "1|1"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(joined(k.args));
        ASSERT_TRUE(c.exec("delete from ID1"));
        ASSERT_TRUE(c.exec("insert into ID1 values (10, 10)"));
        ASSERT_TRUE(c.exec("insert into ID1 values (11, 11)"));
        std::vector<std::string> args = {"/ro", "/ns", "/d"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        args.push_back("ID1");
        tooltest::Result r = run("qvimport", with_login(args));
        EXPECT_EQ(r.status, k.status) << r.err;
        EXPECT_EQ(c.query("select I, N from ID1 order by I"), k.rows);
    }
    EXPECT_TRUE(c.exec("delete from OXA_IMPORT_CHECKPOINT"));
}

TEST_F(Qvimport, AJobNoRowNamesIsNoSuchJob)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table IJ1 (I INTEGER, NAME VARCHAR(20))"));
    ASSERT_TRUE(c.exec("insert into IJ1 values (1, 'one')"));
    const std::string missing = "FATAL ERROR 203:\nNo row exists in OXA_FILE with job name %s, or the OXA_FILE row "
                                "refers to a format that does not exist in OXA_FILE_FORMAT\nCould not determine the "
                                "pathname of the data file\nFATAL ERROR END\n";
    auto no_such_job = [&](const std::string &job) {
        std::string text = missing;
        text.replace(text.find("%s"), 2, job);
        return text;
    };
    tooltest::Result r = run("qvimport", with_login({"/ro", "data.csv", "IJ1"}));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find(no_such_job("DATA.CSV")), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("SQL Error"), std::string::npos) << r.err;
    r = run("qvexport", with_login({"/ro", "IJ1", "data.csv"}));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find(no_such_job("IJ1")), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("SQL Error"), std::string::npos) << r.err;

    // A job a row names is found with its file and format.
    std::string data = path("ij1.csv");
    tooltest::write_file(data, "2,two\n");
    Job job(c, "DAILY", data, "CSV", 2);
    r = run("qvimport", with_login({"/ro", "/ns", "/a", "daily", "IJ1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(c.query("select I, NAME from IJ1 order by I"), "1|one\n2|two");
}

TEST_F(Qvimport, ARunWithNothingRejectedLeavesNoRejectedRowsFile)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table IE1 (I INTEGER, NAME VARCHAR(20))"));
    std::string data = path("ie1.csv"), err = path("ie1.err");
    tooltest::write_file(data, "1,one\n2,two\n");
    unlink(err.c_str());
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {{"/a", "/f", "csv", data, "IE1"}},
        {{"/a", "/sc", "/f", "csv", data, "IE1"}},
        {{"/f", "csv", "/w", "IE1", "/of", path("ie1.nrb"), data}},
        {{"/a", "/f", "nrb", path("ie1.nrb"), "IE1"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(joined(k.args));
        std::vector<std::string> args = {"/ro", "/ns"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        tooltest::Result r = run("qvimport", with_login(args));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(exists(err));
    }
    EXPECT_EQ(c.query("select count(*) from IE1"), "6");
    // A file that was there before stays.
    tooltest::write_file(err, "old\n");
    tooltest::Result r = run("qvimport", with_login({"/ro", "/ns", "/a", "/f", "csv", data, "IE1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(err));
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
    tooltest::Started started = tooltest::start(program("qvimport"),
                                                {"/cn", "DSN=qv;UID=sys;PWD=sys", "/ro", "/ns", "/a", "/er",
                                                 path("it5.err"), "/f", "csv", "-", "IT5"},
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

// A user without administration rights changes the catalogue through an
// import no more than through INSERT: the rows are refused whole.
TEST_F(Qvimport, AUserWithoutRightsImportsNothingIntoTheCatalogue)
{
    Conn c;
    ASSERT_TRUE(c.exec("create user IMPORTER password \"importer-pw-1\""));
    const std::string id = c.query("select ID from SYS.OXA_USER where NAME = 'IMPORTER'");
    const std::string privs = "select count(*) from SYS.OXA_PRIVS";
    const std::string before = c.query(privs);
    // Every system privilege for the importer.
    std::string data = path("privs.csv");
    tooltest::write_file(data, "0,-1," + id + ",1,2047,2047\n");
    tooltest::Result r = run("qvimport", {"/s", "qv", "IMPORTER", "/p", "importer-pw-1", "/a", "/ns", "/f", "csv",
                                          data, "SYS.OXA_PRIVS"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("CI4101: User IMPORTER has no privilege to change SYS.OXA_PRIVS"), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(c.query(privs), before);
}

// Table and column privileges that SYS imports into OXA_PRIVS last as those
// an INSERT writes do, through the dictionary rebuilds of later statements.
TEST_F(Qvimport, TablePrivilegeRowsSysImportsLast)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table IT7 (I INTEGER, S VARCHAR(4))"));
    ASSERT_TRUE(c.exec("create user IT7HOLDER password \"holder-pw-1\""));
    const std::string table = c.query("select ID from SYS.OXA_TABLE where NAME = 'IT7'");
    const std::string user = c.query("select ID from SYS.OXA_USER where NAME = 'IT7HOLDER'");
    const std::string held =
        "select DOMAIN, OBJECT_ID2, PRIVSET, GRANTSET from SYS.OXA_PRIVS where USER_ID = " + user + " order by 1, 2";
    ASSERT_EQ(c.query(held), "");
    // Select on the table, and Update with its grant option on a column.
    std::string data = path("it7privs.csv");
    tooltest::write_file(data, table + ",-1," + user + ",3,1,0\n" + table + ",1," + user + ",4,4,4\n");
    tooltest::Result r = run("qvimport", with_login({"/a", "/ns", "/f", "csv", data, "SYS.OXA_PRIVS"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string imported = "3|-1|1|0\n4|1|4|4";
    EXPECT_EQ(c.query(held), imported);
    ASSERT_TRUE(c.exec("create user IT7LATER"));
    EXPECT_EQ(c.query(held), imported) << "after a user was made";
}

} // namespace
