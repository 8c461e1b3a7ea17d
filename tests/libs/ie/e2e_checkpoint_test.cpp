// Checkpoints of a convert-and-load import and the rows of rejected
// records, against qvtestserver.
#include "libs/ie/checkpoint.h"
#include "libs/ie/iequoting.h"
#include "libs/ie/session.h"

#include "e2e_server.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ietest::connect;
using ietest::count_of;
using ietest::has;
using ietest::joined;
using ietest::Msg;
using ietest::Plain;
using ietest::Server;
using ietest::take_messages;

// The table as an older version of the library made it.
const char *kOlderTable = "CREATE TABLE OXA_IMPORT_CHECKPOINT(NAME       CHAR(32) NOT NULL,IMPORT_ID  CHAR(32) NOT "
                          "NULL,PERIOD     INTEGER  NOT NULL,RECNO      INTEGER  NOT NULL,PRIMARY KEY(NAME, IMPORT_ID))";

// The older table has four columns, so the set-up has to add two before it can write its row. Both
// get a default of -1, which tells a row from before the upgrade apart from a new one, whose file
// offset starts at 0.
TEST(Checkpoint, ATableOfAnOlderVersionGetsBothColumns)
{
    Server s;
    ASSERT_TRUE(s.ok());
    Plain p(s);
    ASSERT_EQ(p.run({kOlderTable, "insert into OXA_IMPORT_CHECKPOINT values ('old', 'ck', 10, 40)"}), "");
    ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s);
    // Reading the statement log empties it, so this call drops what came before and the counts
    // below cover the set-up alone. The zero count of ALTER TABLE at the end depends on the same
    // draining.
    s.statements();
    EXPECT_EQ(SetupNewCheckpoint(h, "daily.csv", "ck1", "", 100, 60), IMPEXP_SUCCESS);
    EXPECT_TRUE(take_messages(h).empty());
    std::vector<std::string> sent = s.statements();
    EXPECT_EQ(count_of(sent, "ALTER TABLE OXA_IMPORT_CHECKPOINT  (ADD COLUMN FILE_OFFSET BIGINT NOT NULL DEFAULT -1)"),
              1)
        << joined(sent);
    EXPECT_EQ(count_of(sent, "ALTER TABLE OXA_IMPORT_CHECKPOINT  (ADD COLUMN TIME_PERIOD INTEGER NOT NULL DEFAULT -1)"),
              1)
        << joined(sent);
    // The new row holds period 100 and time period 60 as passed, with record and offset at 0. The
    // old row keeps 10 and 40 and shows -1 in both added columns.
    EXPECT_EQ(p.query("select NAME, IMPORT_ID, PERIOD, RECNO, FILE_OFFSET, TIME_PERIOD from OXA_IMPORT_CHECKPOINT "
                      "order by NAME"),
              "daily.csv|ck1|100|0|0|60;old|ck|10|40|-1|-1");

    // The row is there: a second new checkpointed import is refused.
    EXPECT_EQ(SetupNewCheckpoint(h, "daily.csv", "ck1", "", 100, 60), IMPEXP_ERROR);
    // The pair of NAME and IMPORT_ID is the primary key, so the same pair cannot be set up twice.
    // The whole list is compared, which also proves that no second message was queued.
    EXPECT_EQ(take_messages(h),
              (std::vector<Msg>{{230, 4,
                                 "The specified checkpoint record already exists on the server\nCheckpoint NAME = "
                                 "'daily.csv', IMPORT_ID = 'ck1'\nThe row must be deleted before attempting this "
                                 "checkpointed import"}}));
    // An upgraded table is left as it is.
    s.statements();
    // The same import id under another name is a different key and is accepted.
    EXPECT_EQ(SetupNewCheckpoint(h, "other", "ck1", "", 5, -1), IMPEXP_SUCCESS);
    EXPECT_EQ(count_of(s.statements(), "ALTER TABLE"), 0);
    ietest::close_handle(h);
}

TEST(Checkpoint, TakenRestartedAndFinished)
{
    Server s;
    ASSERT_TRUE(s.ok());
    Plain p(s);
    const std::string job = "/data/imports/2024/the-daily-orders.csv"; // 39 characters
    // NAME is CHAR(32), so the row keeps the last 32 characters of a longer name: 39 - 32 = 7, and
    // the substring starts at index 7. The end of a path is what distinguishes files in one
    // directory.
    const std::string row = job.substr(job.size() - 32);
    ImportParams params = {};
    ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s, &params);

    // No table: nothing to restart from.
    int32_t freq = -1, start = -1, period = -1;
    // The import id holds a quote, so these calls also show that it is escaped in the SQL they
    // send; unescaped, it would end the literal early.
    EXPECT_EQ(RestartCheckpoint(h, job.c_str(), "o'k", "", &freq, &params.start_record, &params.start_byte, &period),
              IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{232, 4, "Checkpoint table does not exist; cannot restart "
                                                              "checkpoint operation"}}));

    // A fresh server: the table is created with the row.
    ASSERT_EQ(SetupNewCheckpoint(h, job.c_str(), "o'k", "", 1000, 30), IMPEXP_SUCCESS);
    EXPECT_EQ(p.query("select NAME, RECNO, FILE_OFFSET from OXA_IMPORT_CHECKPOINT"), row + "|0|0");
    ASSERT_EQ(p.run({"create table LOADED (N INTEGER)"}), "");
    // StartCheckpoint and FinishCheckpoint take the import id last, while SetupNewCheckpoint and
    // RestartCheckpoint take it right after the name. Both arguments are strings, so the compiler
    // does not notice a swap.
    ASSERT_EQ(StartCheckpoint(h, job.c_str(), "", "o'k"), IMPEXP_SUCCESS);

    // A checkpoint commits the rows loaded so far with the position, beyond
    // 2 GiB too.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h->stmt, (SQLCHAR *)"insert into LOADED values (1)", SQL_NTS)));
    // 3000000000 is above 2147483647, so an offset squeezed through 32 bits on its way to the
    // BIGINT column would show up in the next query.
    EXPECT_EQ(TakeCheckpoint(h, 5000, 3000000000LL), IMPEXP_SUCCESS);
    EXPECT_EQ(p.query("select RECNO, FILE_OFFSET from OXA_IMPORT_CHECKPOINT"), "5000|3000000000");
    // The count is read through the other session, which finds the row that the handle inserted on
    // its own statement before the checkpoint.
    EXPECT_EQ(p.query("select count(*) from LOADED"), "1");

    // A restart resumes after the last committed record, at its byte.
    ImpExpHandle *again = connect(OP_IMP_CONV_LOAD, s, &params);
    EXPECT_EQ(RestartCheckpoint(again, job.c_str(), "o'k", "", &freq, &params.start_record, &params.start_byte,
                                &period),
              IMPEXP_SUCCESS);
    // RECNO holds the last committed record, so the restart begins one later: 5000 + 1 = 5001. The
    // byte offset is taken over unchanged, because it already points behind that record.
    EXPECT_EQ(params.start_record, 5001);
    EXPECT_EQ(params.start_byte, 3000000000LL);
    // Frequency and time period come back from the row, as SetupNewCheckpoint stored them, and
    // replace the -1 these variables started with.
    EXPECT_EQ(freq, 1000);
    EXPECT_EQ(period, 30);
    EXPECT_EQ(RestartCheckpoint(again, job.c_str(), "other", "", &freq, &start, &params.start_byte, &period),
              IMPEXP_ERROR);
    // The message quotes the job name in full, all 39 characters, although the row is looked up by
    // the 32 that were stored.
    EXPECT_EQ(take_messages(again),
              (std::vector<Msg>{{233, 4,
                                 "The required checkpoint row does not exist on the server\nCheckpoint NAME = '" + job +
                                     "', IMPORT_ID = 'other'\nEither the IMPORT completed or the row has been "
                                     "manually deleted"}}));
    ietest::close_handle(again);

    // A row deleted meanwhile: the checkpoint is refused and what was loaded
    // since the last one is rolled back.
    ASSERT_EQ(p.run({"update OXA_IMPORT_CHECKPOINT set IMPORT_ID = 'moved'"}), "");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h->stmt, (SQLCHAR *)"insert into LOADED values (2)", SQL_NTS)));
    EXPECT_EQ(TakeCheckpoint(h, 6000, 4000), IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{236, 4, "Could not locate checkpoint row during update"}}));
    // Row 1 was committed by the first checkpoint and stays; row 2 was inserted after it and goes
    // with the rollback, so the count is still 1.
    EXPECT_EQ(p.query("select count(*) from LOADED"), "1");

    // The end of the input removes the row; a row that is gone is reported.
    ASSERT_EQ(p.run({"update OXA_IMPORT_CHECKPOINT set IMPORT_ID = 'o''k'"}), "");
    EXPECT_EQ(FinishCheckpoint(h, job.c_str(), "", "o'k"), IMPEXP_SUCCESS);
    EXPECT_EQ(p.query("select count(*) from OXA_IMPORT_CHECKPOINT"), "0");
    // The first call has deleted the row, so this repeat finds nothing to delete and must say so
    // instead of passing as a success.
    EXPECT_EQ(FinishCheckpoint(h, job.c_str(), "", "o'k"), IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{234, 4, "Could not locate checkpoint row during delete"}}));
    ietest::close_handle(h);
}

TEST(Checkpoint, ALockedTableIsWaitedForAndThenGivenUp)
{
    // The server answers the next three locks with a lock conflict.
    Server s({"--lock-conflicts", "3"});
    ASSERT_TRUE(s.ok());
    Plain p(s);
    ASSERT_EQ(p.run({kOlderTable}), "");
    ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s);
    // Three conflicts are absorbed by trying again, and none of them leaves a message on the
    // handle.
    EXPECT_EQ(SetupNewCheckpoint(h, "job", "ck", "", 10, -1), IMPEXP_SUCCESS);
    EXPECT_TRUE(take_messages(h).empty());
    EXPECT_EQ(p.query("select FILE_OFFSET, TIME_PERIOD from OXA_IMPORT_CHECKPOINT"), "0|-1");

    // Another session holds the lock for longer than the wait.
    ASSERT_EQ(p.run({"drop table OXA_IMPORT_CHECKPOINT", kOlderTable}), "");
    // With autocommit on, the lock would end with its own statement. Turned off, the transaction
    // stays open and holds the table until the rollback below.
    SQLSetConnectAttr(p.dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    ASSERT_EQ(p.run({"LOCK TABLE OXA_IMPORT_CHECKPOINT IN EXCLUSIVE MODE"}), "");
    int32_t saved = g_CheckpointLockWaitMs;
    // The wait is a global that other tests share, so it is saved, cut to 200 ms for this one call
    // and put back at once. The check in between is an EXPECT, which does not return early and so
    // cannot skip the restoring line.
    g_CheckpointLockWaitMs = 200;
    EXPECT_EQ(SetupNewCheckpoint(h, "job2", "ck", "", 10, -1), IMPEXP_ERROR);
    g_CheckpointLockWaitMs = saved;
    std::vector<Msg> got = take_messages(h);
    ASSERT_EQ(got.size(), 1u);
    // Calling rfind with position 0 looks at the start of the text only, so this is a prefix test.
    // The SQLSTATE after the bracket is left open.
    EXPECT_EQ(got[0].text.rfind("SQL Error occurred during addition of file_offset and time_period columns to "
                                "checkpoint table\n[",
                                0),
              0u)
        << got[0].text;
    EXPECT_NE(got[0].text.find("]: table OXA_IMPORT_CHECKPOINT is locked by another session"), std::string::npos)
        << got[0].text;
    SQLEndTran(SQL_HANDLE_DBC, p.dbc(), SQL_ROLLBACK);
    ietest::close_handle(h);
}

TEST(ImportErrors, RejectedRecordsBecomeRows)
{
    Server s;
    ASSERT_TRUE(s.ok());
    Plain p(s);
    ASSERT_EQ(p.run({"create table OXA_IMPORT_ERRORS (IMPORT_ID CHAR(32), RECNO BIGINT, BYTE_OFFSET BIGINT)"}), "");
    ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s);
    const BadRecordEntry entries[] = {{12, 3000}, {15, 4100}, {9000000, 5000000000LL}};
    // The count goes in as the number of entries to write and comes back as 0, so the caller can
    // fill the same array again from the start.
    int32_t count = 3;
    WriteImportErrors(h, entries, &count, "", "imp'1");
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(take_messages(h).empty());
    EXPECT_EQ(p.query("select IMPORT_ID, RECNO, BYTE_OFFSET from OXA_IMPORT_ERRORS order by RECNO"),
              "imp'1|12|3000;imp'1|15|4100;imp'1|9000000|5000000000");

    // Nothing to write; a table that is not there is reported, not returned.
    count = 0;
    WriteImportErrors(h, entries, &count, "", "x");
    EXPECT_TRUE(take_messages(h).empty());
    count = 2;
    char *prefix = nullptr;
    // The prefix is allocated for the caller, who releases it with free once the call that uses it
    // is done.
    MakeSchemaPrefix("nowhere", &prefix);
    WriteImportErrors(h, entries, &count, prefix, "x");
    free(prefix);
    // The count is reset even though the insert failed: the entries are given up, not kept for
    // another try, and the failure shows only as a message.
    EXPECT_EQ(count, 0);
    std::vector<Msg> got = take_messages(h);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].text.rfind("SQL Error occurred during import errors ", 0), 0u) << got[0].text;
    ietest::close_handle(h);
}

} // namespace
