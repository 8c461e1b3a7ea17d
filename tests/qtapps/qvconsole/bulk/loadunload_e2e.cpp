// Loading and unloading through the running console against qvtestserver:
// the jobs' own connections, the reports, aborts, and the bytes qvunloader
// writes for the same options.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include "bulk_e2e_test.h"
#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "support/program_runner.h"

namespace {

using bulke2e::BulkConsole;
using bulke2e::password;
using bulktest::button;
using bulktest::field;

// Runs loads, unloads and their dialogs in a live console against a test server, and judges the
// outcome from outside the jobs: the tab's reports, log and error files, the table's rows, the
// server's statement log and the progress window. A run test makes its tables over a plain SQL
// connection, connects the window, fills the dialog in a callback, waits with runEnds(), checks,
// and then dismisses the job. The number given to runEnds() is the tab's running total of reports,
// not a count for one job, so a test that runs several must keep counting up. Where the command
// line tools do the same work, their output is the expected value.
const QString loadTab = QStringLiteral("Load / Unload");

// The body is joined on as a regular expression, not as plain text, so a caller must escape any
// literal message it puts there. The match is tied to the start of the text only; a caller that
// wants nothing after its body ends it with "$".
QRegularExpression reportPattern(const char *kind, const QString &body)
{
    return QRegularExpression(QStringLiteral("^===========================\n%1 \\(server 127\\.0\\.0\\.1:\\d+ as SYS\\)\n"
                                             "time:  \\S.* \\d\\d:\\d\\d:\\d\\d\n")
                                  .arg(QLatin1String(kind)) +
                              body);
}

// The folder comes from the environment variable QV_FIXTURES. Without it the path starts at
// "/nrb/", and the load that uses it finds no file.
QString fixture(const char *name)
{
    return QString::fromLocal8Bit(qgetenv("QV_FIXTURES")) + QStringLiteral("/nrb/") + QLatin1String(name);
}

// The sessions of the statement log's lines that hold the text.
QSet<QString> sessionsOf(const QString &log, const QString &text)
{
    QSet<QString> sessions;
    // The session is what stands before a line's first colon, so a line starting "17:" gives "17".
    // Being a set, the result has one entry however many statements that session sent, which lets
    // a caller ask for a size of 1.
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        if (line.contains(text))
            sessions << line.section(QLatin1Char(':'), 0, 0);
    }
    return sessions;
}

// Counts the heading rules, one for each report. The newline in the search text makes a rule match
// once at its end, however many equals signs it has; the dashed lines further down a report do not
// match.
int reports(const QString &tab)
{
    return int(tab.count(QStringLiteral("=====\n")));
}

// Three loads share one window and one tab, so they wait for reports 1, 2 and 3. The first two add
// to the same table; the third gets a new table under the same name.
TEST_F(BulkConsole, DelimitedUserFormatAndNrbFilesLoadThroughLoadDataOnASessionOfTheirOwn)
{
    bulke2e::Sql db = sql();
    // The import tests may have made them already.
    db.exec("create schema S");
    db.exec("drop table S.T");
    // This is the step that must succeed: it fails if a table left from earlier is still there, so
    // the drop has to come first.
    ASSERT_TRUE(db.exec("create table S.T (ID INTEGER, NAME VARCHAR(20))")) << db.error;
    Database *database = connect();
    ASSERT_NE(database, nullptr);
    // Kept to be compared with the session that sends the IMPORT statements, as proof that the
    // load did not borrow the window's own connection.
    const QString treeSession = QString::number(database->executor()->session());
    const QString log = path("load.log");
    // What the server receives from here on.
    const qsizetype logged = qvctest::readBytes(statementLog()).size();

    const QString csv = path("in.csv");
    // The comma inside the quotes belongs to the name: the second record must come back as
    // "2|be,ta" and not be split into three fields.
    ASSERT_TRUE(qvctest::writeBytes(csv, "1,\"alpha\"\n2,\"be,ta\"\n3,\"gamma\"\n"));
    Loader *job = loadThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText("\"S\".\"T\"");
        field(d, "Log file:")->setText(log);
    });
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(runEnds(1, loadTab));
    EXPECT_EQ(db.rows("select ID, NAME from S.T order by ID"), QStringList({"1|alpha", "2|be,ta", "3|gamma"}));
    const QString report = QString::fromUtf8(qvctest::readBytes(log));
    EXPECT_TRUE(reportPattern("Load", "------\n\n------\nLoading to: \"S\".\"T\"\nLoad succeeded.\nRows loaded: 3.\n"
                                      "Time: \\d+ seconds.\n\n\n$")
                    .match(report)
                    .hasMatch())
        << report.toStdString();
    // The tab holds the log file's text and one newline more. That is why checks against the tab
    // end in four newlines where the log file's pattern ends in three.
    EXPECT_EQ(logTab(loadTab), report + "\n");
    LoadProgressDlg *progress = job->progressDialog();
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->valueLabel(LoadProgressDlg::File)->text(), csv);
    // The size is in bytes: three records of ten bytes, newline included, show as 30.
    EXPECT_EQ(progress->valueLabel(LoadProgressDlg::FileSize)->text(), QString::number(QFile(csv).size()));
    EXPECT_EQ(progress->valueLabel(LoadProgressDlg::Rows)->text(), "3");
    EXPECT_EQ(progress->valueLabel(LoadProgressDlg::State)->text(), "Complete");
    dismiss(job, progress);

    // The load's statements came on a session the object tree does not use.
    const QString statements = QString::fromUtf8(qvctest::readBytes(statementLog()).mid(logged));
    // Quoted names and the ":H" are part of the text searched for, so only the load's own
    // statements into this table count.
    const QSet<QString> loading = sessionsOf(statements, "IMPORT :H INTO \"S\".\"T\"");
    ASSERT_EQ(loading.size(), 1) << statements.toStdString();
    EXPECT_FALSE(loading.contains(treeSession));
    // Keeps the check above from passing for nothing: the window's session must itself appear in
    // this stretch of the log, in the same spelling, before its absence among the loading sessions
    // means anything.
    EXPECT_TRUE(sessionsOf(statements, " ").contains(treeSession));

    const QString user = path("in.txt");
    ASSERT_TRUE(qvctest::writeBytes(user, "4|delta\n5|epsilon\n"));
    job = loadThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(user);
        field(d, "Table:")->setText("\"S\".\"T\"");
        button(d, "User defined")->click();
        // The doubled backslashes hand the dialog a backslash and a letter, as a user would type
        // them, and not the control characters themselves. The bar parts the two fields: "4|delta"
        // gives 4 and "delta".
        field(d, "Format:")->setText(" %d | %{}[^|\\r\\n]");
    });
    ASSERT_TRUE(runEnds(2, loadTab)) << logTab(loadTab).toStdString();
    // The time cannot be known beforehand, so it is taken from the job and cut to whole seconds as
    // the report shows it.
    EXPECT_TRUE(logTab(loadTab).endsWith("Load succeeded.\nRows loaded: 2.\n" +
                                         QString("Time: %1 seconds.\n\n\n\n").arg(int(job->elapsedSeconds))))
        << logTab(loadTab).toStdString();
    // Three rows from the delimited file and two from this one.
    EXPECT_EQ(db.rows("select count(*) from S.T"), QStringList({"5"}));
    dismiss(job, job->progressDialog());

    ASSERT_TRUE(db.exec("drop table S.T")) << db.error;
    // These columns receive the records of v3_alltypes.nrb, so the table and that fixture have to
    // be changed together.
    ASSERT_TRUE(db.exec("create table S.T (C CHAR(6), V VARCHAR(10), N NUMERIC(5,2), DE DECIMAL(15,3), B BIGINT, "
                        "I INTEGER, S SMALLINT, T TINYINT, F FLOAT, R REAL, DP DOUBLE PRECISION, D DATE, TM TIME(2), "
                        "TS TIMESTAMP(2), TZ TIME(0) WITH TIME ZONE, TSZ TIMESTAMP(0) WITH TIME ZONE, "
                        "IYM INTERVAL YEAR(4) TO MONTH, IM INTERVAL MONTH(3), IY INTERVAL YEAR(2), "
                        "IDS INTERVAL DAY(2) TO SECOND, IHM INTERVAL HOUR(3) TO MINUTE, ISC INTERVAL SECOND(5))"))
        << db.error;
    job = loadThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(fixture("v3_alltypes.nrb"));
        field(d, "Table:")->setText("\"S\".\"T\"");
        button(d, "NRB")->click();
    });
    ASSERT_TRUE(runEnds(3, loadTab));
    EXPECT_TRUE(logTab(loadTab).contains("Load succeeded.\nRows loaded: 3.\n")) << logTab(loadTab).toStdString();
    // count(I) skips NULLs, so 2 out of 3 shows that a NULL came through as NULL. The other two
    // values are the lowest SMALLINT and a leap day, which a wrongly read field would hardly give.
    EXPECT_EQ(db.rows("select count(*), count(I), min(S), max(D) from S.T"),
              QStringList({"3|2|-32768|2024-02-29"}));
    dismiss(job, job->progressDialog());
}

// More refused rows in one block than the driver keeps diagnostic records
// for in one call (4095): every one reaches the error log file, in order.
TEST_F(BulkConsole, EveryRowTheServerRefusesReachesTheLoadsErrorLogFile)
{
    bulke2e::Sql db = sql();
    ASSERT_TRUE(db.exec("create table LR (ID INTEGER PRIMARY KEY, N INTEGER)")) << db.error;
    connect();
    const QString csv = path("refused.csv"), errors = path("refused.err");
    // Writes the input file and hands back the bytes expected in the error log file; an empty
    // result means that there is nothing to compare with. The input also holds two rows that the
    // table accepts.
    const QByteArray refused = bulke2e::writeRefusedRows(csv, 5000);
    ASSERT_FALSE(refused.isEmpty());
    Loader *job = loadThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText("LR");
        // Has to stay above the 5000 refusals, or the load would stop before it had written them
        // all.
        field(d, "Errors required to stop:")->setText("10000");
        field(d, "Error log file:")->setText(errors);
    });
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(runEnds(1, loadTab)) << logTab(loadTab).toStdString();
    EXPECT_TRUE(logTab(loadTab).contains("Load succeeded.\nRows loaded: 2.\n"))
        << logTab(loadTab).right(2000).toStdString();
    const QByteArray written = qvctest::readBytes(errors);
    EXPECT_EQ(written.count('\n'), 5000);
    // Compares content and order byte for byte. It is an EXPECT_TRUE so that a mismatch prints the
    // last 200 bytes and not two whole files of 5000 lines.
    EXPECT_TRUE(written == refused) << written.right(200).toStdString();
    EXPECT_EQ(db.rows("select ID, N from LR order by ID"), QStringList({"1|0", "2|0"}));
    dismiss(job, job->progressDialog());
}

// Records the table refuses for five reasons among three it takes: the
// load goes through, and its report says how many were rejected and why,
// each as qvloader tells it for the same file.
TEST_F(BulkConsole, ALoadReportsItsRejectedRecordsAndWhyAsQvloaderDoes)
{
    bulke2e::Sql db = sql();
    // The console and the tool load the same keys, so each needs its own table: in a shared one
    // the second load would have its good rows refused as duplicates.
    for (const char *table : {"RJ", "RJT"}) {
        ASSERT_TRUE(db.exec(std::string("create table ") + table +
                            " (ID INTEGER PRIMARY KEY, AMOUNT DOUBLE PRECISION, D DATE, CC CHAR(2))"))
            << db.error;
    }
    connect();
    // A number that is none, a day February lacks, a code too long for its
    // column, a key given twice and a record cut short.
    const QString csv = path("rejects.csv"), errors = path("rejects.err"), log = path("rejects.log");
    // Of the eight records, the second has the bad number, the third the 30th of February, the
    // fourth the three-letter code, the fifth repeats key 1 and the sixth has only two fields.
    // That leaves IDs 1, 6 and 7.
    ASSERT_TRUE(qvctest::writeBytes(csv, "1,1.5,2001-02-28,NO\n2,x1,2001-02-28,NO\n3,2.5,2001-02-30,SE\n"
                                         "4,3.5,2001-03-01,GBR\n1,4.5,2001-03-02,DK\n5,5.5\n"
                                         "6,6.5,2001-03-03,FI\n7,7.5,2001-03-04,IS\n"));
    Loader *job = loadThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText("RJ");
        // Ten errors stop the console's load, which is the same limit as the tool's
        // "--max-conversion-errors 9": nine are borne. Five rejections stay below both.
        field(d, "Errors required to stop:")->setText("10");
        field(d, "Error log file:")->setText(errors);
        field(d, "Log file:")->setText(log);
    });
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(runEnds(1, loadTab)) << logTab(loadTab).toStdString();
    EXPECT_EQ(db.rows("select ID from RJ order by ID"), QStringList({"1", "6", "7"}));
    EXPECT_EQ(qvctest::readBytes(errors).count('\n'), 5);

    // The tool on the same file, into a table of its own.
    const ProgramResult tool = run_program(
        built_program("src/apps/qvloader/qvloader"),
        {"-s", "qvtest", "-u", "sys", "-p", password.toStdString(), "--no-progress", "--max-conversion-errors",
         "9", "RJT", csv.toStdString()});
    // Rejected records within the limit do not make the tool fail, so a status other than 0 means
    // that its output is no use as a model.
    ASSERT_EQ(tool.status, 0) << tool.out << tool.err;
    ASSERT_NE(tool.out.find("            5 records rejected\n"), std::string::npos) << tool.out;
    QStringList told;
    // Its table has a name of its own, which the server's refusal names.
    const QString toolOut = QString::fromStdString(tool.out).replace("RJT.ID", "RJ.ID");
    // Splitting takes away the blank line after a message, so it is put back on the ones kept.
    // Joined together they then read exactly as they must stand in the console's report.
    for (const QString &paragraph : toolOut.split("\n\n")) {
        if (paragraph.startsWith("[CONVERSION ERROR] "))
            told << paragraph + "\n\n";
    }
    // Without this a change in the tool's marker would leave the list short, and the report would
    // be compared with too few messages.
    ASSERT_EQ(told.size(), 5) << tool.out;

    const QString report = QString::fromUtf8(qvctest::readBytes(log));
    // The tool's messages hold brackets and dots that mean something in a pattern, so they are
    // escaped before they join the body.
    EXPECT_TRUE(reportPattern("Load", "------\n\n------\nLoading to: RJ\nLoad succeeded.\nRows loaded: 3.\n"
                                      "Records rejected: 5.\nTime: \\d+ seconds.\n" +
                                          QRegularExpression::escape(told.join(QString())) + "\n\n$")
                    .match(report)
                    .hasMatch())
        << report.toStdString() << "\n---- qvloader:\n" << tool.out;
    EXPECT_EQ(logTab(loadTab), report + "\n");
    dismiss(job, job->progressDialog());
}

// Four set-ups fail one after the other in the same window. Each must add one report and one box,
// and must leave its job alive for the progress window to be dismissed.
TEST_F(BulkConsole, FailedSetUpsReportOnceAndSayWhyInABox)
{
    bulke2e::Sql db = sql();
    ASSERT_TRUE(db.exec("create table FS (ID INTEGER)")) << db.error;
    connect();
    const QString csv = path("fs.csv");
    ASSERT_TRUE(qvctest::writeBytes(csv, "1\n"));
    // The text is what the newest report must contain. A null text marks the last case, which
    // reads the one-line CSV file as NRB; missing.csv is never written.
    const struct {
        const char *file;
        const char *table;
        const char *text;
    } cases[] = {
        {"fs.csv", "FS where 1=1", "Load Failed.\n'FS where 1=1' is not a table or schema.table name\n\n\n"},
        {"missing.csv", "FS", "Load Failed.\ncannot open data file '"},
        {"fs.csv", "NOSUCH", "Load Failed.\n"},
        {"fs.csv", "FS", nullptr},
    };
    int count = 0;
    for (const auto &each : cases) {
        SCOPED_TRACE(each.table);
        // The pointer turns null if the job is deleted, so the check further down can tell a job
        // that went away from one that is still there.
        QPointer<Loader> job = loadThroughMenu([&](QDialog *d) {
            field(d, "Filename:")->setText(path(each.file));
            field(d, "Table:")->setText(each.table);
            if (!each.text)
                button(d, "NRB")->click();
        });
        // The failure's box opens from the event loop, after the dialog.
        const int boxes = int(answerer.seen().size());
        ASSERT_TRUE(runEnds(++count, loadTab));
        // Takes what follows the last heading rule, so that a message from an earlier case in the
        // same tab cannot satisfy this one.
        const QString last = logTab(loadTab).section("===========================\n", -1);
        if (each.text) {
            EXPECT_TRUE(last.contains(each.text)) << last.toStdString();
        } else {
            // Not an NRB file: the reader's own words reach the report.
            EXPECT_TRUE(last.contains("Load Failed.\n") && last.size() > 120) << last.toStdString();
        }
        // Told in a box too, and the job stays with its progress window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return int(answerer.seen().size()) > boxes; }, 60000));
        EXPECT_EQ(answerer.seen().last().title, "Load Failed");
        ASSERT_FALSE(job.isNull());
        dismiss(job, job->progressDialog());
    }
    // Two of the cases name FS itself and a third names it with a condition; none of them may have
    // left a row.
    EXPECT_EQ(db.rows("select count(*) from FS"), QStringList({"0"}));
}

// The job is aborted, then run again from its own progress window. The second load must start
// clean, with the dialog still filled in, and add all its rows to the two old ones.
TEST_F(BulkConsole, AnAbortedLoadKeepsTheTableAndTheSameJobLoadsAgain)
{
    bulke2e::Sql db = delayedSql();
    ASSERT_TRUE(db.exec("create table LA (ID INTEGER, NAME VARCHAR(20))")) << db.error;
    ASSERT_TRUE(db.exec("insert into LA values (1, 'old'), (2, 'older')")) << db.error;
    connect(true);
    const QString csv = path("more.csv");
    QByteArray rows;
    // IDs 10 to 59 make 50 rows and stay clear of the two already there, so the final count after
    // the second load is 52.
    for (int i = 10; i < 60; ++i)
        rows += QByteArray::number(i) + ",\"new\"\n";
    ASSERT_TRUE(qvctest::writeBytes(csv, rows));
    const QString log = path("abort.log");
    Loader *job = loadThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText("LA");
        field(d, "Log file:")->setText(log);
    });
    ASSERT_NE(job, nullptr);
    LoadProgressDlg *progress = job->progressDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisible(); }, 60000));
    QPushButton *abort = nullptr;
    QPushButton *another = nullptr;
    // Whatever button is not "Another Load" is taken for the abort button. This holds while the
    // window has just these two, and the check of its caption that follows notices if the wrong
    // one was taken.
    for (QPushButton *each : progress->findChildren<QPushButton *>())
        (each->text() == QLatin1String("Another Load") ? another : abort) = each;
    ASSERT_EQ(abort->text(), "Abort Load");
    abort->click();
    EXPECT_EQ(abort->text(), "Aborted");
    // No event loop runs between the click and this read, so the report must already be in the log
    // file when the click returns, while the job itself may still be winding down. The button
    // therefore reads "Aborted" now and "Ok" only after the run has ended.
    EXPECT_TRUE(qvctest::readBytes(log).endsWith("Load Failed.\nLoad aborted.\n\n\n")) << qvctest::readBytes(log).toStdString();
    ASSERT_TRUE(runEnds(1, loadTab));
    EXPECT_EQ(abort->text(), "Ok");
    EXPECT_TRUE(another->isEnabled());
    // The window shows from the set-up on: the abort may stop that, or the
    // transfer, whose library tells it.
    const QString report = logTab(loadTab);
    EXPECT_TRUE(report.contains("Load Failed.\nLoad aborted.\n") ||
                report.contains("Load Failed.\n, context:Load aborted by user"))
        << report.toStdString();
    EXPECT_EQ(db.rows("select ID, NAME from LA order by ID"), QStringList({"1|old", "2|older"}));

    // The answer has to be arranged before "Another Load" is clicked, since that click opens the
    // dialog which this callback fills the part of the user in.
    answerer.act([&](QWidget *dialog) {
        EXPECT_EQ(field(dialog, "Filename:")->text(), csv);
        button(dialog, "Load")->click();
    });
    another->click();
    ASSERT_TRUE(runEnds(2, loadTab));
    EXPECT_TRUE(logTab(loadTab).contains("Load succeeded.\nRows loaded: 50.\n")) << logTab(loadTab).toStdString();
    EXPECT_EQ(db.rows("select count(*) from LA"), QStringList({"52"}));
    dismiss(job, job->progressDialog());
}

TEST_F(BulkConsole, AnAbortedUnloadLeavesAReplacedFileAsItWasAndAnAppendedOneAtItsOldLength)
{
    bulke2e::Sql db = delayedSql();
    ASSERT_TRUE(db.exec("create table UA (ID INTEGER)")) << db.error;
    ASSERT_TRUE(db.exec("insert into UA values (1), (2), (3)")) << db.error;
    connect(true);
    // The button's caption also names a folder, so each mode works in one of its own and the
    // listing at the end shows only what that mode left.
    for (const char *mode : {"Delete existing data.", "Append unloaded data."}) {
        SCOPED_TRACE(mode);
        QDir().mkpath(path(mode));
        const QString out = path(QString(mode) + "/out.csv");
        const QByteArray old = "old contents,\r\nkept\r\n";
        ASSERT_TRUE(qvctest::writeBytes(out, old));
        // Taken anew in each round because the tab keeps the earlier reports: the first round
        // waits for one report, the second for two.
        const int before = reports(logTab(loadTab));
        Unloader *job = unloadThroughMenu([&](QDialog *d) {
            field(d, "Filename:")->setText(out);
            field(d, "Table or Query:")->setText("UA");
            button(d, mode)->click();
        });
        ASSERT_NE(job, nullptr);
        UnloaderProgressDlg *progress = job->progressDialog();
        ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisible(); }, 60000));
        for (QPushButton *each : progress->findChildren<QPushButton *>()) {
            if (each->text() == QLatin1String("Abort Unload"))
                each->click();
        }
        ASSERT_TRUE(runEnds(before + 1, loadTab));
        EXPECT_TRUE(logTab(loadTab).contains("Unload Failed.\n")) << logTab(loadTab).toStdString();
        EXPECT_EQ(qvctest::readBytes(out), old);
        // Hidden files are listed too, so a partly written file left beside the old one would be
        // found.
        EXPECT_EQ(QDir(path(mode)).entryList(QDir::Files | QDir::Hidden), QStringList({"out.csv"}));
        dismiss(job, progress);
    }
}

// The same table and query are unloaded by the console and by the tool, and the files must be
// equal byte for byte in all four cases.
TEST_F(BulkConsole, UnloadsOfATableAndAQueryWriteWhatQvunloaderWrites)
{
    bulke2e::Sql db = sql();
    ASSERT_TRUE(db.exec("create schema UX")) << db.error;
    // The comma in the column name forces quotes in the header line, as the quote in 'be"ta' needs
    // care in the data.
    ASSERT_TRUE(db.exec("create table UX.E (ID INTEGER, \"NA,ME\" VARCHAR(20), D DATE, AMOUNT DECIMAL(12,2))"))
        << db.error;
    ASSERT_TRUE(db.exec("insert into UX.E values (1, 'alpha', DATE'2024-02-29', 12.5), (2, 'be\"ta', NULL, -3.25), "
                        "(3, NULL, DATE'1999-12-31', 0)"))
        << db.error;
    connect();
    DataItem *table = treeObject("UX", "E", "Table");
    ASSERT_NE(table, nullptr);
    const std::string qvunloader = built_program("src/apps/qvunloader/qvunloader");
    // The options are the tool's way of asking for what the radio button asks of the console, so
    // the two must be changed together. The first option also decides whether the header box is
    // ticked.
    const struct {
        const char *name;
        bool query;
        const char *format; // the radio button
        std::vector<std::string> options;
    } cases[] = {
        {"table.csv", false, "Delimited", {"--include-header"}},
        {"query.csv", true, "Delimited", {}},
        {"table.nrb", false, "NRB", {"-w"}},
        {"query.znrb", true, "Compressed NRB", {"-z"}},
    };
    // The console must cut the semicolon and the blanks after it but keep the blank before it. The
    // trimmed text is looked for in the server's log at the end, while the tool is given the query
    // uncut.
    const QString query = QStringLiteral("select ID, \"NA,ME\", D from UX.E where ID < 3 order by ID ;  ");
    const QString trimmed = QStringLiteral("select ID, \"NA,ME\", D from UX.E where ID < 3 order by ID ");
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const QString console = path(QStringLiteral("console-") + each.name);
        const QString tool = path(QStringLiteral("tool-") + each.name);
        const int before = reports(logTab(loadTab));
        Unloader *job = nullptr;
        auto fill = [&](QDialog *d) {
            field(d, "Filename:")->setText(console);
            button(d, each.format)->click();
            if (!each.options.empty() && each.options[0] == "--include-header")
                button(d, "Include column names")->click();
        };
        if (each.query) {
            job = unloadThroughMenu([&](QDialog *d) {
                field(d, "Table or Query:")->setText(query);
                fill(d);
            });
        } else {
            // From the object tree's table: "Table or Query:" is filled.
            answerer.act([&](QWidget *dialog) {
                // Opened from the tree, the dialog is reached only inside this callback, so the
                // job is fetched here, and the callback presses "Unload" itself.
                job = static_cast<Unloader *>(dynamic_cast<UnloaderDlg *>(dialog)->job());
                EXPECT_EQ(field(dialog, "Table or Query:")->text(), "\"UX\".\"E\"");
                fill(static_cast<QDialog *>(dialog));
                button(dialog, "Unload")->click();
            });
            window->startUnload(table);
        }
        ASSERT_NE(job, nullptr);
        ASSERT_TRUE(runEnds(before + 1, loadTab));
        EXPECT_TRUE(logTab(loadTab).endsWith(
            QString("Unload succeeded.\nRows unloaded: %1.\nBytes unloaded: %2.\nTime: %3 seconds.\n\n\n\n")
                .arg(qint64(job->rowsUnloaded))
                .arg(qint64(job->bytesUnloaded))
                .arg(int(job->elapsedSeconds))))
            << logTab(loadTab).toStdString();
        dismiss(job, job->progressDialog());

        std::vector<std::string> args = {"-s", "qvtest", "-u", "sys", "-p", password.toStdString(), "-q",
                                         "-o", tool.toStdString()};
        args.insert(args.end(), each.options.begin(), each.options.end());
        if (each.query)
            args.push_back(query.toStdString());
        else
            args.insert(args.end(), {"-t", "\"UX\".\"E\""});
        const ProgramResult run = run_program(qvunloader, args);
        ASSERT_EQ(run.status, 0) << run.err;
        const QByteArray written = qvctest::readBytes(console);
        // Two empty files would be equal as well, so the console's must hold something before the
        // comparison counts.
        EXPECT_FALSE(written.isEmpty());
        EXPECT_EQ(written, qvctest::readBytes(tool));
    }
    // 22 bytes reach just past the header: 19 for the names, one for the newline and two for "1,"
    // of the first row.
    EXPECT_EQ(qvctest::readBytes(path("console-table.csv")).left(22), "ID,\"NA,ME\",D,AMOUNT\n1,");
    const QString statements = QString::fromUtf8(qvctest::readBytes(statementLog()));
    EXPECT_TRUE(statements.contains("select * from \"UX\".\"E\"")) << statements.toStdString();
    // The driver adds its cursor clause to the query as the console trimmed it.
    EXPECT_TRUE(statements.contains("export using compressed nrb from " + trimmed + " FOR READ ONLY"))
        << statements.toStdString();
}

TEST_F(BulkConsole, TheLoadFileChooserOffersCompressedDumpsFromVersion792)
{
    // Lives outside the loop body's inner block so that the server is still running while the
    // window is connected to it.
    std::unique_ptr<qvts::TestServerProcess> older;
    // The number packs the version as 7 * 10000 + 9 * 100 + 2 = 70902. The two values stand on
    // either side of the point where compressed dumps begin to be offered.
    for (const int version : {70902, 70901}) {
        SCOPED_TRACE(version);
        if (version == 70901) {
            older = std::make_unique<qvts::TestServerProcess>(
                std::vector<std::string>{"--sys-password", password.toStdString(), "--version", "70901"});
            ASSERT_TRUE(older->ok());
        }
        ASSERT_NE(version == 70901 ? connectTo(older->port) : connect(), nullptr);
        Loader job(window, nullptr);
        button(job.dialog(), "NRB")->click();
        bulktest::ChooserSeen seen;
        // Arranged before the click, which opens the chooser; what the chooser offered is then
        // read from "seen".
        bulktest::chooseFile(answerer, &seen, QString());
        button(job.dialog(), "Filename: ...")->click();
        const QString patterns = version == 70902 ? "(*.nrb;*.znrb)" : "(*.nrb)";
        EXPECT_EQ(seen.selected, "NRB files " + patterns);
        EXPECT_EQ(seen.filters.join(";;"),
                  "Text files (*.txt);;Delimited files (*.csv);;NRB files " + patterns + ";;All files (*.*)");
        delete window;
        window = nullptr;
    }
}

} // namespace
