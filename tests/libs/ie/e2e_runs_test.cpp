// The import and export runs through the library's public calls, against
// qvtestserver: every operation kind, rejected records, checkpoints and
// restarts, aborts, progress and the bytes of text exports.
#include "libs/ie/impexp.h"
#include "libs/ie/tablestate.h"

#include "e2e_server.h"
#include "nrb_test_util.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using ietest::CaptureStream;
using ietest::Plain;
using ietest::Server;

// A folder of its own for the files of one test.
class Folder {
public:
    Folder()
    {
        path_ = qvtest::make_scratch_folder("ie_runs_");
    }
    ~Folder()
    {
        // The error_code overload of remove_all reports failure through its argument, so a file
        // that cannot be removed does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Opens in binary mode, so the bytes given are the bytes the import reads, line ends included.
    // Returns the full path, which the tests pass straight on as a job name.
    std::string file(const std::string &name, const std::string &bytes) const
    {
        std::string p = path_ + "/" + name;
        FILE *f = fopen(p.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return p;
    }
    std::string path(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// One finished run, held by value: the status, a copy of the result block, and the messages as
// strings that stay valid after the library's list is freed. Tests read the counters by index, and
// what an index counts can depend on the kind of run.
struct Result {
    int32_t status;
    ImpExpResult r;
    std::vector<std::pair<int, std::string>> messages;
    int64_t counter(int i) const { return r.counters[i]; }
    // One "number: text" line for each message. It is mostly printed when a check fails, but the
    // device test also searches it for the system's error text.
    std::string texts() const
    {
        std::string out;
        for (const auto &m : messages)
            out += std::to_string(m.first) + ": " + m.second + "\n";
        return out;
    }
    // The message numbers in order, joined by commas, as in "400,265". Comparing the whole string
    // with "929" therefore also proves that no other message came with it.
    std::string numbers() const
    {
        std::string out;
        for (const auto &m : messages)
            out += (out.empty() ? "" : ",") + std::to_string(m.first);
        return out;
    }
};

// Turns the library's linked list into strings and frees the list, so it must be called once for
// each run. The struct is copied before the list is freed, which leaves the copy holding a stale
// pointer.
Result collect(int32_t status, ImpExpResult &r)
{
    Result out{status, r, {}};
    for (ImpExpResultMessage *m = r.messages; m; m = m->next)
        out.messages.push_back({m->number, m->text});
    ImpExpFreeResultMessages(&r);
    // The copy still points at the list just freed, so it is cleared to keep a test from following
    // it.
    out.r.messages = nullptr;
    return out;
}

// A job block for a CSV file named by its path.
struct Import {
    ImportParams p;
    std::string cs;
    // The path serves as the job name, and the tests look for the .err and .nrb files under the
    // same name beside it. The strings are separate heap copies, so a test can free or replace one
    // of them, as the "no server" case does. Rows are appended unless the test sets another open
    // mode.
    Import(const Server &s, const std::string &path, const char *table, const char *format = "CSV")
    {
        ImpExpInitImportParams(&p);
        cs = s.connection_string();
        p.connection_string = strdup(cs.c_str());
        p.job_name = strdup(path.c_str());
        p.table_name = strdup(table);
        p.format_name = format ? strdup(format) : nullptr;
        p.file_open_mode = FOMODE_APPEND;
    }
    ~Import() { ImpExpClearImportParams(&p); }
    Result run()
    {
        // Passed on without being initialised: the run has to fill it even when it refuses the
        // options, because collect walks the message list straight afterwards.
        ImpExpResult r;
        int32_t status = ImpExpRunImport(&p, &r);
        return collect(status, r);
    }
};

// The counterpart of Import for exports. An existing output file is replaced by default, so
// several runs may write to the same path. The table argument can also hold the text of a query.
struct Export {
    ExportParams p;
    std::string cs;
    Export(const Server &s, const std::string &path, const char *table, const char *format = "CSV")
    {
        ImpExpInitExportParams(&p);
        cs = s.connection_string();
        p.connection_string = strdup(cs.c_str());
        p.job_name = strdup(path.c_str());
        p.table_name = strdup(table);
        p.format_name = format ? strdup(format) : nullptr;
        p.file_open_mode = FOMODE_DELETE;
    }
    ~Export() { ImpExpClearExportParams(&p); }
    Result run()
    {
        ImpExpResult r;
        int32_t status = ImpExpRunExport(&p, &r);
        return collect(status, r);
    }
};

TEST(ImportRun, ARejectedRecordGoesToTheErrFileAndTheGoodRowsStay)
{
    Server &s = ietest::shared_server();
    Plain db(s);
    ASSERT_EQ(db.run({"create table RJ (N INTEGER, V VARCHAR(10))"}), "");
    Folder dir;
    const std::string data = dir.file("rows.csv", "1,one\nx,bad\n");
    {
        Import job(s, data, "rj");
        // Room for ten rejected records, so the single bad one does not stop the run.
        job.p.error_limit = 10;
        Result r = job.run();
        EXPECT_EQ(r.status, 0) << r.texts();
        EXPECT_EQ(r.counter(3), 1);
        EXPECT_EQ(r.counter(6), 1);
        EXPECT_EQ(r.counter(0), 2);
        // The name is that of the data file with .csv replaced by .err, and the rejected record is
        // kept exactly as it stood in the input.
        EXPECT_EQ(ietest::read_bytes(dir.path("rows.err")), "x,bad\n");
        // Plain::query gives the columns of a row separated by "|" and the rows by ";", with NULL
        // spelled out, so a whole table can be compared as one string.
        EXPECT_EQ(db.query("select N, V from RJ"), "1|one");
    }
    {
        // An error limit of 1: the first rejected record stops and rolls back.
        Import job(s, data, "rj");
        job.p.error_limit = 1;
        // Has to be in place before the run, because the rollback notice goes to stderr and not
        // into the result's messages.
        CaptureStream err(stderr);
        Result r = job.run();
        EXPECT_NE(err.text().find("Starting rollback of imported rows after error\n"), std::string::npos);
        EXPECT_EQ(r.status, IMPEXP_ERROR);
        // Searched for rather than compared, so other messages may accompany number 400.
        EXPECT_NE(r.numbers().find("400"), std::string::npos) << r.texts();
        EXPECT_EQ(r.counter(6), 0);
        // The one row left was committed by the run above. The rollback takes back only what this
        // run had loaded, so the good record is not there twice.
        EXPECT_EQ(db.query("select N, V from RJ"), "1|one");
    }
    EXPECT_EQ(db.run({"drop table RJ"}), "");
}

TEST(ImportRun, OptionsAreCheckedBeforeAnythingHappens)
{
    Server &s = ietest::shared_server();
    struct Case {
        const char *what;
        // A lambda without captures converts to a plain function pointer. Each one spoils a single
        // setting of a block that the Import constructor has already filled in.
        void (*set)(ImportParams &);
        int32_t status;
    } cases[] = {
        {"restart with a frequency", [](ImportParams &p) { p.restart_checkpoint = 1; }, IMPEXP_BAD_RESTART},
        {"frequency and start record",
         [](ImportParams &p) {
             p.checkpoint_freq = 10;
             p.start_record = 5;
         },
         IMPEXP_CHECKPOINT_AND_START},
        {"no open mode", [](ImportParams &p) { p.file_open_mode = FOMODE_UNSET; }, IMPEXP_NO_OPEN_MODE},
        {"bad open mode", [](ImportParams &p) { p.file_open_mode = 4; }, IMPEXP_BAD_OPEN_MODE},
        {"no server", [](ImportParams &p) {
             // The constructor made this string with strdup, so it is freed here before the
             // pointer is dropped.
             free(p.connection_string);
             p.connection_string = nullptr;
         },
         IMPEXP_NO_SERVER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Neither the file nor the table is expected to exist. A run that went past the option
        // checks would fail for another reason and give another status.
        Import job(s, "/nonexistent.csv", "nothing");
        c.set(job.p);
        Result r = job.run();
        EXPECT_EQ(r.status, c.status);
        // A start time of zero and an empty message list show that the run was refused before it
        // began: the status alone carries the reason.
        EXPECT_EQ(r.r.start_time, 0);
        EXPECT_TRUE(r.messages.empty());
    }
}

// Guards the text form of three types: the decimal keeps its sign and the zero before the point,
// the time keeps both fraction digits although the last is zero, and the record ends in CR LF. No
// heading line appears unless it is asked for.
TEST(ExportRun, ACsvRecordIsWrittenByteForByte)
{
    Server &s = ietest::shared_server();
    Plain db(s);
    ASSERT_EQ(db.run({"create table EXB (D DECIMAL(12,2), T TIME(2), W DATE)",
                      "insert into EXB values (-0.05, '12:00:00.50', '2000-01-01')"}),
              "");
    Folder dir;
    Export job(s, dir.path("out.csv"), "exb");
    Result r = job.run();
    EXPECT_EQ(r.status, 0) << r.texts();
    EXPECT_EQ(r.counter(0), 1);
    EXPECT_EQ(ietest::read_bytes(dir.path("out.csv")), "-0.05,12:00:00.50,2000-01-01\r\n");
    EXPECT_EQ(db.run({"drop table EXB"}), "");
}

TEST(ExportRun, TheHeadingLineAndTheThreeQuotingModes)
{
    Server &s = ietest::shared_server();
    Plain db(s);
    // CHAR(4) pads its values, so 'xy' is exported as "xy" with two spaces after it. The doubled
    // apostrophe is SQL for a single one, which makes the second value a space, an apostrophe, z
    // and one space of padding.
    ASSERT_EQ(db.run({"create table QM (\"A,B\" VARCHAR(10), \"C;\" CHAR(4), N INTEGER)",
                      "insert into QM values ('a\"b', 'xy', 1)", "insert into QM values ('p;q', ' ''z', NULL)"}),
              "");
    Folder dir;
    // Mode 0 quotes all names and character values and doubles an inner quote, so a"b becomes
    // "a""b". Mode 1 quotes only where needed: p;q stays bare with a comma as separator but is
    // quoted with a semicolon, while a"b stays bare with both. Mode 2 quotes nothing, even the
    // name A,B that holds the separator. Numbers are bare and NULL is empty in each mode.
    const struct {
        int32_t mode;
        char separator;
        const char *bytes;
    } cases[] = {
        {0, ',', "\"A,B\",\"C;\",\"N\"\r\n\"a\"\"b\",\"xy  \",1\r\n\"p;q\",\" 'z \",\r\n"},
        {1, ',', "\"A,B\",C;,N\r\na\"b,xy  ,1\r\np;q,\" 'z \",\r\n"},
        {1, ';', "\"A,B\";\"C;\";N\r\na\"b;xy  ;1\r\n\"p;q\";\" 'z \";\r\n"},
        {2, ',', "A,B,C;,N\r\na\"b,xy  ,1\r\np;q, 'z ,\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " separator " + c.separator);
        Export job(s, dir.path("q.csv"), "qm");
        job.p.naive_delimiting = c.mode;
        job.p.separator = c.separator;
        job.p.column_names_in_header = 1;
        Result r = job.run();
        EXPECT_EQ(r.status, 0) << r.texts();
        EXPECT_EQ(ietest::read_bytes(dir.path("q.csv")), c.bytes);
    }
    EXPECT_EQ(db.run({"drop table QM"}), "");
}

TEST(ExportRun, AQueryHasNoHeadingLine)
{
    Server &s = ietest::shared_server();
    Folder dir;
    // The query text takes the place of the table name. Asking for a heading makes the library
    // prepare a select from that text as if it were a table, and that is the step expected to
    // fail.
    Export job(s, dir.path("q.csv"), "select 1 from OXA_TABLE");
    job.p.column_names_in_header = 1;
    Result r = job.run();
    EXPECT_EQ(r.status, IMPEXP_ERROR);
    // An ASSERT, because the next lines index the first message and must not run on an empty list.
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages[0].first, 102);
    EXPECT_NE(r.messages[0].second.find("prepare of select from table to get column descriptions"), std::string::npos)
        << r.texts();
}

TEST(ExportRun, AFailedExportLeavesTheOldFile)
{
    Server &s = ietest::shared_server();
    Folder dir;
    // The old file has to exist before the run, since the point is that a failure on the missing
    // table leaves its contents untouched.
    const std::string out = dir.file("keep.csv", "old contents\n");
    Export job(s, out, "no_such_table");
    Result r = job.run();
    EXPECT_EQ(r.status, IMPEXP_ERROR);
    EXPECT_EQ(ietest::read_bytes(out), "old contents\n");
    // Nothing else is left in the folder.
    EXPECT_EQ(system(("test $(ls " + dir.path("") + " | wc -l) -eq 1").c_str()), 0);
}

TEST(ExportRun, AReplacedFileKeepsItsPermissionsAndTakesTheNewRows)
{
    Server &s = ietest::shared_server();
    Plain db(s);
    ASSERT_EQ(db.run({"create table EXP (I INTEGER)", "insert into EXP values (7)"}), "");
    Folder dir;
    const std::string out = dir.file("kept.csv", "old contents\n");
    // 0640 differs from the 0644 a newly created file gets under the common umask of 022, so
    // finding it afterwards shows that the mode was carried over.
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    Export job(s, out, "exp");
    Result r = job.run();
    EXPECT_EQ(r.status, 0) << r.texts();
    EXPECT_EQ(ietest::read_bytes(out), "7\r\n");
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permission, set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The shell's test command turns the number of entries into an exit status, so system returns
    // 0 only if the output is the single file in the folder.
    EXPECT_EQ(system(("test $(ls " + dir.path("") + " | wc -l) -eq 1").c_str()), 0);
    EXPECT_EQ(db.run({"drop table EXP"}), "");
}

TEST(ExportRun, ADeviceAsTheOutputTakesTheRowsOrFailsTheExport)
{
    // A few rows are held until the file is closed: a device that takes
    // nothing must still fail the export, not let it report success, and a
    // device that takes everything (and has nothing to sync) must not fail.
    Server &s = ietest::shared_server();
    Plain db(s);
    ASSERT_EQ(db.run({"create table EXF (I INTEGER)", "insert into EXF values (1)"}), "");
    for (const char *device : {"/dev/null", "/dev/full"}) {
        // Skips a device that the platform does not have or that cannot be written, so the test
        // still runs where there is no /dev/full.
        if (access(device, W_OK) != 0)
            continue;
        const bool full = strcmp(device, "/dev/full") == 0;
        for (const char *format : {"CSV", "NRB"}) {
            SCOPED_TRACE(std::string(device) + " " + format);
            Export job(s, device, "exf", format);
            Result r = job.run();
            EXPECT_EQ(r.status, full ? IMPEXP_ERROR : 0) << r.texts();
            // Compares two truth values, so it checks both ways: the text must be present for
            // /dev/full and absent for /dev/null.
            EXPECT_EQ(r.texts().find("No space left on device") != std::string::npos, full) << r.texts();
        }
    }
    EXPECT_EQ(db.run({"drop table EXF"}), "");
}

// The same three records go through each way of loading, and the blocks depend on their order: the
// first leaves k.nrb and the rows, the loads after it empty K first, and the exports read the rows
// that the last load of K left.
TEST(Runs, EveryKindMovesTheData)
{
    Server &s = ietest::shared_server();
    Plain db(s);
    ASSERT_EQ(db.run({"create table K (N INTEGER, V VARCHAR(10), C CHAR(2))",
                      "create table K2 (N INTEGER, V VARCHAR(10), C CHAR(2))"}),
              "");
    Folder dir;
    // The second record has no V and the third has no C. Both empty fields must arrive as NULL,
    // not as empty strings.
    const std::string csv = dir.file("k.csv", "1,one,ab\n2,,cd\n3,three,\n");
    {
        SCOPED_TRACE("convert only, then a direct load of the NRB file");
        Import conv(s, csv, "k");
        conv.p.convert_only = 1;
        conv.p.file_open_mode = FOMODE_DELETE;
        Result r = conv.run();
        ASSERT_EQ(r.status, 0) << r.texts();
        EXPECT_EQ(r.counter(0), 3);
        ASSERT_TRUE(exists(dir.path("k.nrb")));
        // An optional cross-check: if the environment names a converter program, the NRB file is
        // also read back by it. Without the variable the load below is the only check of the file.
        if (const char *tool = getenv("QV_NRB2CSV")) {
            std::string text;
            FILE *out = popen((std::string(tool) + " " + dir.path("k.nrb") + " 2>/dev/null").c_str(), "r");
            char buffer[4096];
            size_t n;
            // Reads to the end before pclose, so the program is not cut off by a closed pipe and
            // its exit status means something.
            while ((n = fread(buffer, 1, sizeof buffer, out)) > 0)
                text.append(buffer, n);
            EXPECT_EQ(pclose(out), 0);
            EXPECT_NE(text.find("1,\"one\",\"ab\""), std::string::npos) << text;
            EXPECT_NE(text.find("2,,\"cd\""), std::string::npos) << text;
            EXPECT_NE(text.find("3,\"three\","), std::string::npos) << text;
        }
        Import load(s, dir.path("k.nrb"), "k", "NRB");
        r = load.run();
        EXPECT_EQ(r.status, 0) << r.texts();
        EXPECT_EQ(r.counter(6), 3);
        EXPECT_EQ(db.query("select N, V, C from K order by N"), "1|one|ab;2|NULL|cd;3|three|NULL");
    }
    {
        SCOPED_TRACE("convert and load by NRB");
        // The load appends, so rows left by the block before would make the exact comparison below
        // fail.
        ASSERT_EQ(db.run({"delete from K"}), "");
        Import job(s, csv, "k");
        Result r = job.run();
        EXPECT_EQ(r.status, 0) << r.texts();
        EXPECT_EQ(r.counter(6), 3);
        EXPECT_EQ(db.query("select N, V, C from K order by N"), "1|one|ab;2|NULL|cd;3|three|NULL");
    }
    {
        SCOPED_TRACE("convert and load by parameterised inserts");
        ASSERT_EQ(db.run({"delete from K"}), "");
        Import job(s, csv, "k");
        job.p.parameterised_inserts = 1;
        Result r = job.run();
        EXPECT_EQ(r.status, 0) << r.texts();
        EXPECT_EQ(r.counter(6), 3);
        EXPECT_EQ(db.query("select N, V, C from K order by N"), "1|one|ab;2|NULL|cd;3|three|NULL");
    }
    {
        SCOPED_TRACE("NRB export, and a text export from the local NRB file");
        Export job(s, dir.path("k_out.nrb"), "k", "NRB");
        Result r = job.run();
        EXPECT_EQ(r.status, 0) << r.texts();
        EXPECT_GT(r.counter(0), 0);
        // The file holds the server's stream as it came.
        ImpExpHandle *h = ietest::connect(OP_EXP_UNLOAD, s);
        // Reads the same table again through the lower-level calls. The export has to be set up on
        // the connected handle before the first block is fetched.
        ASSERT_EQ(SetUpDirectExport(h, "k"), IMPEXP_SUCCESS);
        std::string stream;
        // Starts empty. The same block is handed to each call, and its buffer is released once
        // with IeFree after the loop, which is why the data is appended to the string on every
        // round.
        ExportBlock block = {nullptr, 0, 0};
        while (ExportNRBBlocks(h, &block) == IMPEXP_SUCCESS)
            stream.append(reinterpret_cast<char *>(block.data), static_cast<size_t>(block.length));
        IeFree(block.data);
        ietest::close_handle(h);
        EXPECT_EQ(ietest::read_bytes(dir.path("k_out.nrb")), stream);
        // For an NRB export counter 0 is the number of bytes written, whereas the text export
        // below counts records there and gives 3.
        EXPECT_EQ(r.counter(0), static_cast<int64_t>(stream.size()));
        Export text(s, dir.path("k_out.csv"), "k");
        // The rows now come from the NRB file written above, named as the input file, so this run
        // needs that export to have succeeded.
        text.p.from_local_nrb = 1;
        text.p.input_file = strdup(dir.path("k_out.nrb").c_str());
        r = text.run();
        EXPECT_EQ(r.status, 0) << r.texts();
        EXPECT_EQ(r.counter(0), 3);
        EXPECT_EQ(ietest::read_bytes(dir.path("k_out.csv")), "1,\"one\",\"ab\"\r\n2,,\"cd\"\r\n3,\"three\",\r\n");
    }
    {
        SCOPED_TRACE("server-converted load");
        Import job(s, csv, "k2");
        job.p.server_converts = 1;
        Result r = job.run();
        EXPECT_EQ(r.status, 0) << r.texts();
        EXPECT_EQ(db.query("select count(*) from K2"), "3");
    }
    {
        SCOPED_TRACE("raw wrap");
        Import job(s, csv, "k2");
        job.p.convert_only = 1;
        // Together with convert_only this wraps the CSV text in an NRB file without converting it.
        job.p.server_converts = 1;
        job.p.file_open_mode = FOMODE_DELETE;
        job.p.output_file = strdup(dir.path("wrapped.nrb").c_str());
        Result r = job.run();
        EXPECT_EQ(r.status, 0) << r.texts();
        // The count is in bytes, not records: the three lines of k.csv are 9, 6 and 9 bytes long,
        // 24 in all.
        EXPECT_EQ(r.counter(0), 24);
        // Nothing was loaded and the records were not counted, so the row counter is -1, which
        // keeps it apart from a real count of zero.
        EXPECT_EQ(r.counter(6), -1);
        EXPECT_EQ(r.r.record_counts, 0);
        EXPECT_TRUE(exists(dir.path("wrapped.nrb")));
    }
    EXPECT_EQ(db.run({"drop table K", "drop table K2"}), "");
}

TEST(ImportRun, ProgressFollowsEveryStep)
{
    Server &s = ietest::shared_server();
    Plain db(s);
    ASSERT_EQ(db.run({"create table PG (N INTEGER)"}), "");
    Folder dir;
    std::string rows;
    for (int i = 0; i < 450; ++i)
        rows += std::to_string(i) + "\n";
    Import job(s, dir.file("pg.csv", rows), "pg");
    // Static because a lambda without captures cannot reach a local variable. It outlives the
    // test, so it is cleared before use in case the test is repeated in one process.
    static std::vector<int64_t> seen;
    seen.clear();
    job.p.file_progress = [](ImportParams *, void *, int64_t, int64_t records, int64_t, int32_t) {
        seen.push_back(records);
        return 0;
    };
    Result r = job.run();
    EXPECT_EQ(r.status, 0) << r.texts();
    // A step is 200 records, and the last, shorter one is reported too: 450 rows give 200, 400 and
    // 450.
    EXPECT_EQ(seen, (std::vector<int64_t>{200, 400, 450}));
    EXPECT_EQ(db.run({"drop table PG"}), "");
}

TEST(ImportRun, AnAbortEndsTheRunAndCommitsNothing)
{
    Server &s = ietest::shared_server();
    Plain db(s);
    ASSERT_EQ(db.run({"create table AB (N INTEGER)"}), "");
    Folder dir;
    std::string rows;
    // Far more rows than the 200 of one step, so the abort arrives while most of the file is still
    // unread.
    for (int i = 0; i < 5000; ++i)
        rows += std::to_string(i) + "\n";
    Import job(s, dir.file("ab.csv", rows), "ab");
    // The progress callback runs on the run's thread; the abort comes from
    // another one, as a console's cancel button would send it.
    job.p.file_progress_user = &job.p;
    job.p.file_progress = [](ImportParams *, void *user, int64_t, int64_t, int64_t, int32_t) {
        // Joining at once means the abort has been delivered before the callback returns, so the
        // outcome does not depend on how the threads are scheduled. The user pointer is the job's
        // own parameter block, which identifies the run to abort.
        std::thread([user] { ImpExpAbortImport(static_cast<ImportParams *>(user)); }).join();
        return 0;
    };
    Result r = job.run();
    EXPECT_EQ(r.status, IMPEXP_ABORTED);
    EXPECT_EQ(db.query("select count(*) from AB"), "0");
    EXPECT_EQ(db.run({"drop table AB"}), "");
}

TEST(ImportRun, SubtractModeDeletesByTheSmallerUniqueKey)
{
    Server &s = ietest::shared_server();
    Plain db(s);
    ASSERT_EQ(db.run({"create table SB (A INTEGER NOT NULL, B INTEGER NOT NULL, V VARCHAR(5), unique (A, B))",
                      "insert into SB values (1, 1, 'a')", "insert into SB values (2, 2, 'b')",
                      "insert into SB values (3, 3, 'c')"}),
              "");
    Folder dir;
    // The V values differ from the stored ones on purpose: the rows go all the same, because only
    // the unique key of A and B is matched.
    Import job(s, dir.file("sb.csv", "1,1,zz\n3,3,yy\n"), "sb");
    job.p.file_open_mode = FOMODE_SUBTRACT;
    Result r = job.run();
    EXPECT_EQ(r.status, 0) << r.texts();
    // In subtract mode the deleted rows are counted in counter 7.
    EXPECT_EQ(r.counter(7), 2);
    EXPECT_EQ(db.query("select A, V from SB"), "2|b");
    EXPECT_EQ(db.run({"drop table SB"}), "");
}

} // namespace

namespace {

TEST(ImportRun, ARestartFromTheCheckpointEqualsOneCleanRun)
{
    Server &s = ietest::shared_server();
    Plain db(s);
    ASSERT_EQ(db.run({"create table CK (N INTEGER, V VARCHAR(8))", "create table CK1 (N INTEGER, V VARCHAR(8))"}), "");
    Folder dir;
    std::string rows;
    // Records 50 and 300 carry text where a number belongs, one on each side of the point where
    // the first run stops. That leaves 448 good rows out of 450.
    for (int i = 1; i <= 450; ++i)
        rows += (i == 50 || i == 300 ? std::string("bad") : std::to_string(i)) + ",v" + std::to_string(i) + "\n";
    const std::string data = dir.file("ck.csv", rows);
    {
        // The first run stops after its first step of 200 records: the
        // checkpoints at 100 and 200 are committed.
        Import job(s, data, "ck");
        job.p.error_limit = 10;
        job.p.checkpoint_name = strdup("cp1");
        job.p.checkpoint_freq = 100;
        job.p.file_progress_user = &job.p;
        job.p.file_progress = [](ImportParams *, void *user, int64_t, int64_t, int64_t, int32_t) {
            std::thread([user] { ImpExpAbortImport(static_cast<ImportParams *>(user)); }).join();
            return 0;
        };
        Result r = job.run();
        EXPECT_EQ(r.status, IMPEXP_ABORTED) << r.texts();
        // Records 1 to 200 without the rejected number 50 make 199 rows, the highest being 200.
        EXPECT_EQ(db.query("select count(*), max(N) from CK"), "199|200");
        // The name was given as cp1 and is stored in upper case. The position counts records read,
        // the rejected one included, so it is 200 and not 199.
        EXPECT_EQ(db.query("select RECNO from OXA_IMPORT_CHECKPOINT where IMPORT_ID = 'CP1'"), "200");
        EXPECT_EQ(ietest::read_bytes(dir.path("ck.err")), "bad,v50\n");
    }
    {
        Import job(s, data, "ck");
        job.p.error_limit = 10;
        job.p.checkpoint_name = strdup("cp1");
        // A restart is given no frequency here. The options test sets restart_checkpoint and
        // leaves the frequency as initialised, and gets IMPEXP_BAD_RESTART.
        job.p.checkpoint_freq = 0;
        job.p.restart_checkpoint = 1;
        static int32_t restarted_after = -1;
        job.p.restart = [](ImportParams *, void *, const char *, int32_t records_done, int64_t) {
            restarted_after = records_done;
            return 0;
        };
        Result r = job.run();
        EXPECT_EQ(r.status, 0) << r.texts();
        EXPECT_EQ(restarted_after, 200);
        // Only the records after the checkpoint are counted: 450 less 200 is 250, and record 300
        // is rejected.
        EXPECT_EQ(r.counter(6), 249);
        // The restart adds to the .err file of the first run instead of starting it afresh, so the
        // rejects of both runs are found together.
        EXPECT_EQ(ietest::read_bytes(dir.path("ck.err")), "bad,v50\nbad,v300\n");
        // A run that reaches the end removes its checkpoint row, so there is nothing left to
        // restart from.
        EXPECT_EQ(db.query("select count(*) from OXA_IMPORT_CHECKPOINT where IMPORT_ID = 'CP1'"), "0");
    }
    // Reads the same data file, and so shares the .err name with the runs above. It comes last,
    // after that file has been checked.
    Import clean(s, data, "ck1");
    clean.p.error_limit = 10;
    Result r = clean.run();
    EXPECT_EQ(r.status, 0) << r.texts();
    EXPECT_EQ(db.query("select count(*), sum(N), max(V) from CK"), db.query("select count(*), sum(N), max(V) from CK1"));
    EXPECT_EQ(db.query("select count(*) from CK"), "448");
    EXPECT_EQ(db.run({"drop table CK", "drop table CK1"}), "");
}

TEST(ExportRun, AnAbortEndsTheExport)
{
    Server &s = ietest::shared_server();
    Plain db(s);
    std::string insert = "insert into XA values (0)";
    // 600 rows are three steps of 200, so an export stopped at its first progress call has written
    // exactly 200.
    for (int i = 1; i < 600; ++i)
        insert += ", (" + std::to_string(i) + ")";
    ASSERT_EQ(db.run({"create table XA (N INTEGER)", insert}), "");
    Folder dir;
    Export job(s, dir.path("xa.csv"), "xa");
    job.p.progress_user = &job.p;
    job.p.progress = [](ExportParams *, void *user, int64_t, int32_t) {
        std::thread([user] { ImpExpAbortExport(static_cast<ExportParams *>(user)); }).join();
        return 0;
    };
    Result r = job.run();
    EXPECT_EQ(r.status, IMPEXP_ABORTED);
    EXPECT_EQ(r.counter(0), 200);
    EXPECT_EQ(db.run({"drop table XA"}), "");
}

} // namespace

namespace {

TEST(Runs, AServerOfAnOlderVersion)
{
    // Needs a server of its own, started with an option the shared one does not have. The tables
    // go away with it and are not dropped at the end.
    Server s({"--nrb-version", "2"});
    ASSERT_TRUE(s.ok());
    Plain db(s);
    ASSERT_EQ(db.run({"create table T12 (N INTEGER, S CHAR(3), V VARCHAR(12), K SMALLINT, D DATE)",
                      "create table OV (N INTEGER, V VARCHAR(10))", "insert into OV values (1, 'a'), (2, NULL)"}),
              "");
    Folder dir;
    {
        SCOPED_TRACE("a version 1 file loaded directly");
        Import job(s, ietest::fixture("v1_basic.nrb"), "t12", "NRB");
        Result r = job.run();
        EXPECT_EQ(r.status, 0) << r.texts();
        // The server's row counts of the chunks tell what the file does not.
        EXPECT_EQ(r.counter(6), 700);
        EXPECT_EQ(r.r.records_read, 700);
        EXPECT_EQ(db.query("select count(*) from T12"), "700");
    }
    {
        SCOPED_TRACE("a version 3 file sent as version 2");
        Import conv(s, dir.file("ov.csv", "5,five\n6,\n"), "ov");
        conv.p.convert_only = 1;
        conv.p.file_open_mode = FOMODE_DELETE;
        // Asks for a file newer than this server takes. Converting works, and the load that
        // follows has to send the contents in the older version.
        conv.p.nrb_version = 3;
        ASSERT_EQ(conv.run().status, 0);
        Import load(s, dir.path("ov.nrb"), "ov", "NRB");
        Result r = load.run();
        EXPECT_EQ(r.status, 0) << r.texts();
        // The load appends to the two rows inserted at the start. The export at the end of this
        // test expects all four.
        EXPECT_EQ(db.query("select N, V from OV order by N"), "1|a;2|NULL;5|five;6|NULL");
    }
    {
        SCOPED_TRACE("the server cannot convert a file itself");
        // Uses the CSV file written by the block before. The server's limit has to be reported as
        // an error, not worked around by converting locally.
        Import job(s, dir.path("ov.csv"), "ov");
        job.p.server_converts = 1;
        Result r = job.run();
        EXPECT_EQ(r.status, IMPEXP_ERROR);
        EXPECT_EQ(r.numbers(), "929");
    }
    {
        SCOPED_TRACE("an export asking for version 3");
        Export job(s, dir.path("ov_out.csv"), "ov");
        job.p.nrb_version = 3;
        Result r = job.run();
        EXPECT_EQ(r.status, 0) << r.texts();
        // Message 508 comes with status 0: the export goes ahead in spite of the version asked
        // for, and the rows are complete.
        EXPECT_EQ(r.numbers(), "508");
        EXPECT_EQ(ietest::read_bytes(dir.path("ov_out.csv")), "1,\"a\"\r\n2,\r\n5,\"five\"\r\n6,\r\n");
    }
}

TEST(ImportRun, ATableInMemoryIsReportedOnTheMessageStream)
{
    Server &s = ietest::shared_server();
    Plain db(s);
    ASSERT_EQ(db.run({"create table PARTT (A INTEGER)"}), "");
    Folder dir;
    Import job(s, dir.file("p.csv", "1\n"), "partt");
    FILE *stream = tmpfile();
    job.p.message_stream = stream;
    Result r = job.run();
    EXPECT_EQ(r.status, 0) << r.texts();
    // With a message stream set, the warning goes there and is not repeated in the result's list.
    EXPECT_TRUE(r.messages.empty()) << r.texts();
    // C requires a repositioning call between writing to a stream and reading from it, and the
    // text has to be read from its beginning.
    rewind(stream);
    char text[512] = {};
    size_t n = fread(text, 1, sizeof text - 1, stream);
    fclose(stream);
    EXPECT_EQ(std::string(text, n), "\nWARNING 500:\nTable partt has a partial image in memory\nImport may run more "
                                    "quickly if the table were only on disk\nWARNING END\n");
    EXPECT_EQ(db.run({"drop table PARTT"}), "");
}

TEST(ImportRun, AConvertOnlyImportCannotSubtract)
{
    Server &s = ietest::shared_server();
    Folder dir;
    Import job(s, dir.file("s.csv", "1\n"), "anything");
    job.p.convert_only = 1;
    // Subtracting deletes rows from a table, while convert_only just writes a file. Unlike the
    // refusals in the options test, this one gives the general error status together with a
    // message.
    job.p.file_open_mode = FOMODE_SUBTRACT;
    Result r = job.run();
    EXPECT_EQ(r.status, IMPEXP_ERROR);
    EXPECT_EQ(r.numbers(), "265");
}

} // namespace

namespace {

// A stored fixed-width format: a table exported through it and the file
// imported again.
TEST(Runs, AFixedWidthFormatRoundTrips)
{
    // A server of its own, so that the format tables created here are not seen by tests on the
    // shared one.
    Server s;
    ASSERT_TRUE(s.ok());
    Plain db(s);
    // The format FW describes records of three fields, 5, 6 and 2 bytes long. The first two belong
    // to columns A and V. The third has no column name and takes the line end.
    ASSERT_EQ(db.run({"create table OXA_FIELD (FMT CHAR(32), FNO SMALLINT, COL_NAME CHAR(128), TYPE SMALLINT, "
                      "TERMINATOR SMALLINT, LENGTH SMALLINT, NBYTE SMALLINT, CHARSET SMALLINT, ENDIAN SMALLINT)",
                      "create table OXA_FILE_FORMAT (NAME CHAR(32) NOT NULL, TYPE INTEGER, CHARSET INTEGER, "
                      "ENDIAN INTEGER, UNIQUE(NAME))",
                      "insert into OXA_FILE_FORMAT values ('FW', 0, 0, 0)",
                      "insert into OXA_FIELD values ('FW', 1, 'A', 1, 0, 5, 0, 0, 0), ('FW', 2, 'V', 1, 0, 6, 0, 0, 0), "
                      "('FW', 3, NULL, 1, 0, 2, 0, 0, 0)",
                      "create table FWT (A INTEGER, V VARCHAR(6))", "create table FWB (A INTEGER, V VARCHAR(6))",
                      "insert into FWT values (12, 'abc'), (-3, 'defghi')"}),
              "");
    Folder dir;
    Export out(s, dir.path("fw.dat"), "fwt", "FW");
    Result r = out.run();
    ASSERT_EQ(r.status, 0) << r.texts();
    EXPECT_EQ(r.counter(0), 2);
    const std::string bytes = ietest::read_bytes(dir.path("fw.dat"));
    // Two records of 5 + 6 + 2 = 13 bytes each. The line end of the first therefore starts at
    // offset 11.
    EXPECT_EQ(bytes.size(), 26u) << bytes;
    EXPECT_EQ(bytes.substr(11, 2), "\r\n");
    Import in(s, dir.path("fw.dat"), "fwb", "FW");
    r = in.run();
    EXPECT_EQ(r.status, 0) << r.texts();
    // Equal tables show that the padding to the field widths is removed again on import: 'abc'
    // fills 6 bytes in the file but returns as three characters.
    EXPECT_EQ(db.query("select A, V from FWB order by A"), db.query("select A, V from FWT order by A"));
}

} // namespace
