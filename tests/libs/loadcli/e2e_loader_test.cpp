// Loads into qvtestserver through unixODBC and the built driver: the IMPORT
// stream the loader sends, conversion errors, rollbacks, NRB dumps of every
// version and an abort from another thread.
#include "libs/loadcli/loader_fmt.h"
#include "libs/unloadcli/unloader_lib.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libs/loadcli/bulk_e2e.h"

namespace {

using namespace bulke2e;

// Runs whole loads against a live server through ODBC and judges them by the server's log, the
// table's contents and what the loader reports. A Load owns one loader context and collects its
// state callbacks. Options must be set before the set up; run_bytes then expects a context that is
// already set up, while run_nrb sets it up itself from the dump. A successful set up switches
// autocommit off and the end of the load switches it back on, so the tests read autocommit as the
// sign of an open transaction.
struct Load {
    loader_ctx ctx;
    std::vector<std::pair<int, int>> states;
    Load()
    {
        loader_init(&ctx);
        // The callback gets this object's address as its user pointer, so a Load has to stay where
        // it was built: in a copy or a moved object the callback would still write to the first
        // one's states.
        loader_set_state_callback(
            &ctx,
            [](loader_ctx *, void *user, int state, int result) {
                static_cast<Load *>(user)->states.emplace_back(state, result);
            },
            this);
    }
    ~Load() { loader_destroy(&ctx); }
    std::vector<Record> diags() { return take(loader_next_diag, &ctx); }
};

// Runs a load of the bytes through the file input.
int run_bytes(Load &load, const std::string &bytes)
{
    // fmemopen wants a writable buffer and reads straight from it, so the copy has to live until
    // fclose. An empty load uses a temporary file because fmemopen may refuse a size of 0.
    std::string copy = bytes;
    FILE *f = copy.empty() ? tmpfile() : fmemopen(copy.data(), copy.size(), "rb");
    loader_input input;
    EXPECT_EQ(loader_file_input_init(&input, f), 0);
    // The input is closed before the stream it reads from. The run's result passes through
    // unchanged: the tests expect 0 for a committed load and 1 for one that was rolled back.
    int rc = loader_run(&load.ctx, &input);
    input.close(&input);
    fclose(f);
    return rc;
}

// Returns -2 if the dump cannot be opened, which keeps that apart from the -1 of a failed set up
// and from the results of loader_run.
int run_nrb(Load &load, Conn &c, const std::string &table, const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (!f)
        return -2;
    loader_input input;
    char error[256];
    int rc = loader_nrb_input_init(&input, f, error, sizeof error);
    EXPECT_EQ(rc, 0) << error;
    if (rc == 0) {
        // No character set or format string is given here; the input is handed over instead, so it
        // has to be initialised, with the dump's header read, before the set up.
        rc = loader_setup_nrb_input(&load.ctx, c.dbc, table.c_str(), &input);
        EXPECT_EQ(rc, 0) << describe(load.diags());
        if (rc == 0)
            rc = loader_run(&load.ctx, &input);
    }
    input.close(&input);
    fclose(f);
    return rc;
}

class Loader : public BulkTest {};

TEST_F(Loader, AnEmptyLoadSendsTheHeaderAndTheFinalBlockAndCommits)
{
    Conn c;
    ASSERT_TRUE(c.ok);
    ASSERT_TRUE(c.exec("create table L0 (I INTEGER)"));
    // The server's log also holds the imports of earlier tests, so only the lines after this count
    // belong to this load.
    size_t before = import_data_lines().size();
    Load load;
    // The name is given in lower case and without quotes; the log checks below find it raised to
    // "L0".
    ASSERT_EQ(loader_setup_for_table(&load.ctx, c.dbc, "l0", "LATIN1"), 0) << describe(load.diags());
    EXPECT_EQ(c.autocommit(), SQLULEN(SQL_AUTOCOMMIT_OFF));
    EXPECT_EQ(run_bytes(load, ""), 0) << describe(load.diags());
    std::vector<std::string> lines = import_data_lines();
    ASSERT_EQ(lines.size(), before + 2);
    // The header is 20 bytes of frame and 108 of fields: 12 + 16 (LATIN1, 6 bytes padded to 8) +
    // 16 (the 5-byte format of one INTEGER, also padded to 8) + 12 + 12 + 16 + 12 + 12. A longer
    // option or column list would change the number.
    EXPECT_EQ(lines[before], "128 bytes, NRB version 4");
    // Twelve bytes is a block with its type, length and checksum words and no data.
    EXPECT_EQ(lines[before + 1], "12 bytes, NRB version 4");
    EXPECT_TRUE(log_has("IMPORT :H INTO \"L0\"")); // the driver's marker for the parameter
    EXPECT_TRUE(log_has("update statistics for \"L0\""));
    // Starting from -5 makes a count that was never written differ from the expected 0.
    int64_t bytes = -5, records = -5, rows = -5;
    loader_get_counts(&load.ctx, &bytes, &records);
    EXPECT_EQ(records, 0);
    loader_get_final_counts(&load.ctx, &bytes, &rows);
    EXPECT_EQ(rows, 0);
    // The states have to come in this order and each with result 0. A load that is rolled back
    // also starts with 5 but ends in 2.
    EXPECT_EQ(load.states, (std::vector<std::pair<int, int>>{{5, 0}, {6, 0}, {3, 0}, {4, 0}}));
    EXPECT_EQ(c.autocommit(), SQLULEN(SQL_AUTOCOMMIT_ON));
    EXPECT_TRUE(load.diags().empty());
}

TEST_F(Loader, ARejectedRecordBecomesAConversionRecord)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table L1 (I INTEGER, V VARCHAR(10), D DATE)"));
    Load load;
    // Without this one bad record could fail the load; here it must only be reported while the
    // others are committed.
    loader_set_max_conversion_errors(&load.ctx, LOADER_UNLIMITED_ERRORS);
    ASSERT_EQ(loader_setup_for_table(&load.ctx, c.dbc, "L1", "UTF8"), 0) << describe(load.diags());
    EXPECT_EQ(run_bytes(load, "1,a,2020-01-01\nx,b,2020-01-02\n3,c,2020-01-03\n"), 0);
    std::vector<Record> got = load.diags();
    ASSERT_EQ(got.size(), 1u) << describe(got);
    const Record &r = got[0];
    EXPECT_EQ(r.kind, LUL_DIAG_CONVERSION);
    EXPECT_EQ(r.code.substr(0, 2), "IE");
    // Records and columns count from 1, offsets from 0. The first line is 14 characters and a
    // newline, so record 2 starts at byte 15, and its bad column 1 at character 0 of the record.
    EXPECT_EQ(r.record_number, 2);
    EXPECT_EQ(r.record_offset, 15);
    EXPECT_EQ(r.column, 1);
    EXPECT_EQ(r.char_offset, 0);
    EXPECT_EQ(r.record_text, "x,b,2020-01-02");
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(c.query("select I, V, D from L1 order by I"), "1|a|2020-01-01\n3|c|2020-01-03");
    int64_t bytes = 0, records = 0;
    loader_get_counts(&load.ctx, &bytes, &records);
    // Only the accepted records count: three were sent and one was rejected.
    EXPECT_EQ(records, 2);
}

// The load fails on the first error beyond the maximum, and that record is still listed. With a
// maximum of 0 the x is already too much; with 1 the x is let through and the y ends it. The z is
// never listed in either case, so the list is one longer than the maximum.
TEST_F(Loader, TooManyConversionErrorsFailTheLoadAndUndoTheTruncation)
{
    Conn c;
    struct Case {
        int32_t maximum;
        std::vector<std::string> rejected; // the records kept in the list
        const char *message;
    } cases[] = {
        {0, {"x"}, "too many conversion errors (more than 0)"},
        {1, {"x", "y"}, "too many conversion errors (more than 1)"},
    };
    for (const Case &k : cases) {
        std::string table = "L2_" + std::to_string(k.maximum);
        ASSERT_TRUE(c.exec("create table " + table + " (I INTEGER)"));
        // This row is the witness for the rollback: it disappears with the truncation and can only
        // be seen again if the truncation was undone.
        ASSERT_TRUE(c.exec("insert into " + table + " values (99)"));
        Load load;
        loader_set_truncate_table(&load.ctx, 1);
        loader_set_max_conversion_errors(&load.ctx, k.maximum);
        ASSERT_EQ(loader_setup_for_table(&load.ctx, c.dbc, table.c_str(), "LATIN1"), 0) << describe(load.diags());
        // The truncation is already in the log before any data is sent, so it belongs to the set
        // up and sits in the same transaction as the import.
        EXPECT_TRUE(log_has("truncate table \"" + table + "\""));
        EXPECT_EQ(run_bytes(load, "1\nx\n2\ny\nz\n3\n"), 1);
        std::vector<Record> got = load.diags();
        EXPECT_TRUE(has_text(got, k.message)) << describe(got);
        std::vector<std::string> rejected;
        for (const Record &r : got)
            if (r.kind == LUL_DIAG_CONVERSION)
                rejected.push_back(r.record_text);
        EXPECT_EQ(rejected, k.rejected) << describe(got);
        // A lone 99 proves two things at once: the truncation was taken back, and the good records
        // 1, 2 and 3 left nothing behind.
        EXPECT_EQ(c.query("select I from " + table), "99");
        // The import was finished before the rollback.
        EXPECT_EQ(load.states.front(), std::make_pair(5, 0));
        EXPECT_EQ(load.states.back(), std::make_pair(2, 0));
        EXPECT_EQ(c.autocommit(), SQLULEN(SQL_AUTOCOMMIT_ON));
    }
}

TEST_F(Loader, AMaximumOfNoRecordsReadsNothing)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table L6 (I INTEGER)"));
    Load load;
    loader_set_max_records(&load.ctx, 0);
    ASSERT_EQ(loader_setup(&load.ctx, c.dbc, "L6", "LATIN1", "%d\n"), 0) << describe(load.diags());
    loader_input input;
    memset(&input, 0, sizeof input);
    // Any read would fail, so a result of 0 shows that the loader finished without asking for
    // data. The remaining members of the input stay null from the memset.
    input.read = [](loader_input *, loader_block *) { return -1; };
    input.error_number = [](loader_input *) { return 5; };
    input.error_text = [](loader_input *) { return "read"; };
    EXPECT_EQ(loader_run(&load.ctx, &input), 0) << describe(load.diags());
    EXPECT_EQ(load.states, (std::vector<std::pair<int, int>>{{5, 0}, {6, 0}, {3, 0}, {4, 0}}));
}

TEST_F(Loader, SetUpsThatFailTouchNothing)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table L3 (I INTEGER)"));
    struct Case {
        const char *table;
        // Null where only the presence of a diagnostic is checked and not its wording.
        const char *message;
    } cases[] = {
        {"a.b.c", "table a.b.c is not a valid table or schema.table pair"},
        {"l3; drop table l3", nullptr}, // one quoted name that does not exist
        {"no_such_table", nullptr},
    };
    for (const Case &k : cases) {
        Load load;
        // Truncation is switched on so that a set up which fails late would have something to
        // damage.
        loader_set_truncate_table(&load.ctx, 1);
        EXPECT_EQ(loader_setup(&load.ctx, c.dbc, k.table, "LATIN1", "%d\n"), -1) << k.table;
        std::vector<Record> got = load.diags();
        ASSERT_FALSE(got.empty()) << k.table;
        if (k.message) {
            EXPECT_EQ(got[0].text, k.message);
        }
        // A failed set up must hand the connection back in autocommit, or the caller's next
        // statements would land in a transaction nobody commits.
        EXPECT_EQ(c.autocommit(), SQLULEN(SQL_AUTOCOMMIT_ON)) << k.table;
    }
    // The count only succeeds if L3 still exists, so this also shows that the second name was not
    // run as a statement.
    EXPECT_EQ(c.query("select count(*) from L3"), "0");

    Load twice;
    ASSERT_EQ(loader_setup(&twice.ctx, c.dbc, "L3", "LATIN1", "%d\n"), 0) << describe(twice.diags());
    // The second call is refused without ending the first set up: its transaction is still open,
    // which is why the test rolls it back at the end.
    EXPECT_EQ(loader_setup(&twice.ctx, c.dbc, "L3", "LATIN1", "%d\n"), -1);
    std::vector<Record> got = twice.diags();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "Internal error: attempt to set up loader when already set up.");
    EXPECT_EQ(loader_rollback(&twice.ctx), SQL_SUCCESS);
}

TEST_F(Loader, InsertKeepsTheTransactionOpenUntilTheLoadEnds)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table L4 (I INTEGER)"));
    Load load;
    ASSERT_EQ(loader_setup(&load.ctx, c.dbc, "L4", "LATIN1", "%d\n"), 0) << describe(load.diags());
    // The third argument is the length in bytes and the last one says how to go on: after 0 and 1
    // the transaction stays open, while 2 finishes the load and commits. The four records of the
    // three calls add up to 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(loader_insert(&load.ctx, "1\n2\n", 4, 0), 0);
    EXPECT_EQ(loader_insert(&load.ctx, "3\n", 2, 1), 0);
    EXPECT_EQ(c.autocommit(), SQLULEN(SQL_AUTOCOMMIT_OFF));
    EXPECT_EQ(loader_insert(&load.ctx, "4\n", 2, 2), 0) << describe(load.diags());
    EXPECT_EQ(c.autocommit(), SQLULEN(SQL_AUTOCOMMIT_ON));
    EXPECT_EQ(c.query("select count(*), sum(I) from L4"), "4|10");

    // Finishing without new data sends no empty data block, which would end
    // the import before its time.
    ASSERT_TRUE(c.exec("create table L4C (I INTEGER)"));
    Load end;
    ASSERT_EQ(loader_setup(&end.ctx, c.dbc, "L4C", "LATIN1", "%d\n"), 0);
    EXPECT_EQ(loader_insert(&end.ctx, "5\n", 2, 1), 0);
    EXPECT_EQ(loader_insert(&end.ctx, nullptr, 0, 2), 0) << describe(end.diags());
    EXPECT_EQ(c.query("select count(*), sum(I) from L4C"), "1|5");

    // A buffer over the limit fails and takes back what was sent before.
    ASSERT_TRUE(c.exec("create table L4B (I INTEGER)"));
    Load big;
    ASSERT_EQ(loader_setup(&big.ctx, c.dbc, "L4B", "LATIN1", "%d\n"), 0);
    EXPECT_EQ(loader_insert(&big.ctx, "7\n", 2, 1), 0);
    // One byte over the limit of 20971520 named in the message. The content does not matter, since
    // the size alone is refused.
    std::string too_big(size_t(LOADER_BLOCK_PAYLOAD) + 1, '\n');
    EXPECT_EQ(loader_insert(&big.ctx, too_big.data(), int32_t(too_big.size()), 0), -1);
    EXPECT_TRUE(has_text(big.diags(), "loader_insert() given buffer that's too big - can't be more than 20971520 bytes"));
    EXPECT_EQ(c.query("select count(*) from L4B"), "0");
}

TEST_F(Loader, NrbDumpsOfEveryVersionLoad)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table N1 (I INTEGER, C CHAR(3), V VARCHAR(12), S SMALLINT, D DATE)"));
    Load v1;
    ASSERT_EQ(run_nrb(v1, c, "N1", fixture("v1_basic.nrb")), 0) << describe(v1.diags());
    EXPECT_EQ(c.query("select count(*), sum(I), count(V), count(D), max(C) from N1"), "700|244650|600|560|r99");

    ASSERT_TRUE(c.exec("create table N3 (C CHAR(6), V VARCHAR(10), N NUMERIC(5,2), DE DECIMAL(15,3), B BIGINT, "
                       "I INTEGER, S SMALLINT, T TINYINT, F FLOAT, R REAL, DP DOUBLE PRECISION, D DATE, TM TIME(2), "
                       "TS TIMESTAMP(2), TZ TIME(0) WITH TIME ZONE, TSZ TIMESTAMP(0) WITH TIME ZONE, "
                       "IYM INTERVAL YEAR(4) TO MONTH, IM INTERVAL MONTH(3), IY INTERVAL YEAR(2), "
                       "IDS INTERVAL DAY(2) TO SECOND, IHM INTERVAL HOUR(3) TO MINUTE, ISC INTERVAL SECOND(5))"));
    Load v3;
    ASSERT_EQ(run_nrb(v3, c, "N3", fixture("v3_alltypes.nrb")), 0) << describe(v3.diags());
    // Of the three rows one has a null I; the sum and the minimum sit at the lower ends of INTEGER
    // and SMALLINT, and the date is a leap day.
    EXPECT_EQ(c.query("select count(*), count(I), sum(I), min(S), max(D) from N3"),
              "3|2|-2147483648|-32768|2024-02-29");

    // Version 5 as the server makes it: an unload in compressed NRB.
    ASSERT_TRUE(c.exec("create table N5 (I INTEGER, V VARCHAR(20))"));
    ASSERT_TRUE(c.exec("create table N5B (I INTEGER, V VARCHAR(20))"));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(c.exec("insert into N5 values (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')"));
    std::string path = world().config->path("n5.nrb");
    {
        unloader_ctx u;
        unloader_init(&u);
        ASSERT_EQ(unloader_setup_compressed_nrb(&u, c.dbc, "select * from N5"), 0);
        FILE *f = fopen(path.c_str(), "wb");
        unloader_output out;
        unloader_file_output_init(&out, f);
        EXPECT_EQ(unloader_run(&u, &out), 0) << describe(take(unloader_next_diag, &u));
        out.free(&out);
        // The file has to be closed before it is read back below, since until then part of the
        // dump may still be in the stream's buffer.
        fclose(f);
        unloader_destroy(&u);
    }
    // The magic and the low byte of the version word. Were the dump of another version, the load
    // below would pass without testing version 5.
    ASSERT_EQ(read_file(path).substr(0, 5), std::string("QV7 \x05", 5));
    Load v5;
    ASSERT_EQ(run_nrb(v5, c, "N5B", path), 0) << describe(v5.diags());
    // 0 to 49 add up to 1225. The largest V is "row 9" because strings compare character by
    // character, so it stands above "row 49".
    EXPECT_EQ(c.query("select count(*), sum(I), max(V) from N5B"), "50|1225|row 9");
}

// Data without end, in small blocks. It hands over its second block only
// once the load's abort has come (or a minute has gone), so that the load
// cannot reach the end of the data first however the threads are scheduled.
struct Endless {
    explicit Endless(const std::atomic<int32_t> &aborted) : aborted(aborted) {}
    // A reference to the flag inside the loader context, so the Load has to outlive this object.
    const std::atomic<int32_t> &aborted;
    int blocks = 0;
    static int read(loader_input *input, loader_block *block)
    {
        Endless *self = static_cast<Endless *>(input->state);
        // A load that ignores the abort still ends here, and the test tells by the number of
        // blocks that this happened.
        if (++self->blocks > 10000)
            return 0;
        // The first block goes out at once, because the abort waits for the load's first progress
        // report. From the second on the loop polls each millisecond, at most 60000 times.
        for (int i = 0; self->blocks > 1 && !self->aborted.load() && i < 60000; ++i)
            usleep(1000);
        std::string data;
        for (int i = 0; data.size() < 65536; ++i)
            data += std::to_string(i) + "\n";
        // The append runs only if the block could be set up; either failure is passed on as a read
        // error.
        if (loader_block_init(block, int32_t(data.size())) || loader_block_append(block, data.data(), int32_t(data.size())))
            return -1;
        return block->length;
    }
};

TEST_F(Loader, AnAbortFromAnotherThreadStopsALongLoad)
{
    Conn c;
    ASSERT_TRUE(c.exec("create table L5 (I INTEGER)"));
    Load load;
    ASSERT_EQ(loader_setup(&load.ctx, c.dbc, "L5", "LATIN1", "%d\n"), 0) << describe(load.diags());
    Endless endless(load.ctx.abort_flag);
    loader_input input;
    memset(&input, 0, sizeof input);
    input.read = Endless::read;
    input.state = &endless;
    input.error_number = [](loader_input *) { return 0; };
    input.error_text = [](loader_input *) { return ""; };

    std::mutex m;
    std::condition_variable cv;
    bool going = false;
    // The callback is a plain function pointer and cannot capture, so the pointers to the test's
    // locals travel in this struct.
    struct Progress {
        std::mutex *m;
        std::condition_variable *cv;
        bool *going;
    } progress{&m, &cv, &going};
    loader_set_progress_callback(
        &load.ctx,
        [](loader_ctx *, int64_t, int64_t, void *user) {
            Progress *p = static_cast<Progress *>(user);
            std::lock_guard<std::mutex> lock(*p->m);
            *p->going = true;
            p->cv->notify_one();
        },
        &progress);
    std::thread aborter([&] {
        std::unique_lock<std::mutex> lock(m);
        // The condition on the flag covers a progress report that comes before this thread waits,
        // as well as spurious wakeups.
        cv.wait(lock, [&] { return going; });
        // The progress callback takes the same mutex on the loading thread, so it is released
        // before the abort and never held during it.
        lock.unlock();
        loader_abort(&load.ctx);
    });
    int rc = loader_run(&load.ctx, &input);
    // The join comes before the checks so that the other thread no longer touches the context.
    aborter.join();
    EXPECT_EQ(rc, 1);
    EXPECT_LT(endless.blocks, 10000);
    std::vector<Record> got = load.diags();
    // The abort may be noticed by the loader itself or break off a block that is being imported,
    // so either diagnostic is accepted.
    bool stopped = has_text(got, "Load aborted by user");
    for (const Record &r : got)
        stopped = stopped || r.text == "Error when importing block";
    EXPECT_TRUE(stopped) << describe(got);
    EXPECT_EQ(c.query("select count(*) from L5"), "0");
    EXPECT_EQ(c.autocommit(), SQLULEN(SQL_AUTOCOMMIT_ON));
}

} // namespace
