// Importing and exporting through the running console against qvtestserver.
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

#include "bulk_e2e_test.h"
#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/bulk/qvc_tableselectordlg.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "support/program_runner.h"
#include "support/refusable_nrb.h"

namespace {

using bulke2e::BulkConsole;
using bulke2e::password;
using bulktest::button;
using bulktest::field;

// Gives the quoted form of a name, so that tableName("S", "T") is "S"."T" with the double quotes
// in it. That is the text the dialogs fill in for a table of the object tree, so it serves both as
// input and as the expected value.
QString tableName(const char *schema, const char *table)
{
    // Both names go into one arg call, which replaces the two places in a single pass; a percent
    // sign and digit inside the first name is therefore not taken for a place of the second.
    return QStringLiteral("\"%1\".\"%2\"").arg(QLatin1String(schema), QLatin1String(table));
}

// The report's layout, whatever the date and time.
QRegularExpression reportPattern(const QString &body)
{
    // The body is pattern text too: a caller escapes brackets and parentheses and ends it with $
    // when nothing may follow. Without the multiline option, ^ matches only at the very start, so
    // the report has to be the first thing in the text. The dot stops at a newline, which keeps
    // the time inside its own line.
    return QRegularExpression(QStringLiteral("^===========================\n(Import|Export) \\(server 127\\.0\\.0\\.1:\\d+ as SYS\\)\n"
                                             "time:  \\S.* \\d\\d:\\d\\d:\\d\\d\n") +
                              body);
}

// The clock of the reports moves on a second each time it is read, as the
// wall clock can between two reads on a slow machine.
class TickingReportClock
{
public:
    // The former clock is kept before it is replaced, since the destructor has to put it back.
    TickingReportClock() : saved(BulkJob::reportClock)
    {
        // The counter is static and keeps its value from one instance to the next, so each new
        // clock sets it back to start at noon again.
        reads = 0;
        // The increment comes after the use: the first read gives 12:00:00, the second 12:00:01.
        // The lambda captures nothing, as it must to become a plain function pointer.
        BulkJob::reportClock = [] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0)).addSecs(reads++); };
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so the next
    // test does not inherit the ticking clock.
    ~TickingReportClock() { BulkJob::reportClock = saved; }

private:
    // Static because a function pointer carries no object with it: the lambda can reach the count
    // only if it belongs to the class. Two clocks alive at once would share it.
    static inline int reads = 0;
    QDateTime (*saved)();
};

// Three rows go from a file through the dialog into the table, and the report is then compared in
// both places it is written to. The second row has a comma inside quotes, which must not split the
// field, and the third has an amount without decimals.
TEST_F(BulkConsole, ImportsACsvFileThroughTheToolsMenuAndReportsToTheTabAndTheLogFile)
{
    // Replaced before any report is written and kept to the end of the test. As no two reads give
    // the same second, the tab and the log file can agree on their time line only if the time was
    // read once for both.
    TickingReportClock clock;
    bulke2e::Sql db = sql();
    ASSERT_TRUE(db.exec("create schema S")) << db.error;
    ASSERT_TRUE(db.exec("create table S.T (ID INTEGER, NAME VARCHAR(20), AMOUNT DECIMAL(10,2))")) << db.error;
    connect();
    const QString csv = path("in.csv");
    ASSERT_TRUE(qvctest::writeBytes(csv, "1,\"alpha\",1.50\n2,\"be,ta\",-2.25\n3,\"gamma\",300\n"));
    const QString log = path("import.log");
    // The callback only fills in fields. It presses no button, unlike the answers given through
    // answerer.act further down, which click Import or Export themselves.
    Importer *job = importThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText(tableName("S", "T"));
        field(d, "Log file:")->setText(log);
    });
    ASSERT_NE(job, nullptr);
    // The wait comes before any look at the table, the log file or the progress window, as all of
    // them are final only when the run has ended.
    ASSERT_TRUE(runEnds());
    // The column's scale of 2 shows in the result: 300 in the file comes back as 300.00.
    EXPECT_EQ(db.rows("select ID, NAME, AMOUNT from S.T order by ID"),
              QStringList({"1|alpha|1.50", "2|be,ta|-2.25", "3|gamma|300.00"}));

    // One report, the same in the tab and in the named file.
    const QString report = QString::fromUtf8(qvctest::readBytes(log));
    EXPECT_TRUE(reportPattern("------\n\n------\nImporting to: \"S\".\"T\"\nImport succeeded.\nRows imported: 3.\n"
                              "Time: \\d+ seconds.\n\n\n$")
                    .match(report)
                    .hasMatch())
        << report.toStdString();
    // The tab holds the report's text and one newline more. The comparison is exact, time line
    // included, which is where the ticking clock matters.
    EXPECT_EQ(logTab("Import / Export"), report + "\n");
    // The run's window shows where it ended.
    ImportProgressDlg *progress = job->progressDialog();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->valueLabel(ImportProgressDlg::File)->text(), csv);
    EXPECT_EQ(progress->valueLabel(ImportProgressDlg::Rows)->text(), "3");
    // The label shows the plain number of bytes. The three lines written above take 15, 16 and 14
    // bytes with their newlines, so it reads 45.
    EXPECT_EQ(progress->valueLabel(ImportProgressDlg::FileSize)->text(), QString::number(QFile(csv).size()));
    // Comes last, because the job and its window are read up to here.
    dismiss(job, progress);
}

// Runs the same four records through the console and through the command-line tool. Three of them
// fail, each for another reason, and both must count three errors and one imported row.
TEST_F(BulkConsole, RecordsThatDoNotLandAreCountedApartAndReportedOneByOneAsQvimportReportsThem)
{
    bulke2e::Sql db = sql();
    ASSERT_TRUE(db.exec("create schema J")) << db.error;
    // Two tables of the same shape: J.R takes the console's import and J.T the tool's.
    for (const char *table : {"J.R", "J.T"}) {
        ASSERT_TRUE(db.exec(std::string("create table ") + table +
                            " (ID INTEGER, NAME VARCHAR(4), CITY VARCHAR(20), D DATE, X DOUBLE PRECISION)"))
            << db.error;
    }
    connect();
    // A date that does not exist, a number that is none, a name longer than
    // its column, and one good row.
    const QString csv = path("refused.csv");
    ASSERT_TRUE(qvctest::writeBytes(csv, "6,Finn,Oslo,1999-02-30,1.0\nx7,Gro,Bergen,2000-01-01,2.0\n"
                                         "8,Ingeborg,Trondheim,2001-03-03,3.0\n9,Ola,Bodo,2002-04-04,4.0\n"));
    const QString log = path("refused.log");
    Importer *job = importThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText(tableName("J", "R"));
        // A limit of 10 lies above the three errors in the file, so the import goes on to the
        // fourth record and ends as succeeded. The tool gets the same limit through /NE.
        field(d, "Errors required to stop:")->setText("10");
        field(d, "Log file:")->setText(log);
    });
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(db.rows("select ID, NAME from J.R"), QStringList({"9|Ola"}));

    // The tool on the same file tells the same story (into a table of its
    // own: it imports only into an empty one unless told otherwise).
    const ProgramResult tool =
        run_program(built_program("src/apps/qvimport/qvimport"),
                    {"/s", "qvtest", "sys", "/p", password.toStdString(), "/NE", "10", "/f", "csv",
                     csv.toStdString(), "J.T"});
    // The tool ends with status 0 although three records failed, since the limit was not reached.
    ASSERT_EQ(tool.status, 0) << tool.err;
    // Both streams are joined, so the checks do not depend on which of the two the summary is
    // written to.
    const std::string told = tool.out + tool.err;
    EXPECT_NE(told.find("Records with errors:                3"), std::string::npos) << told;
    EXPECT_NE(told.find("Rows Imported:                      1"), std::string::npos) << told;

    const QString report = QString::fromUtf8(qvctest::readBytes(log));
    // The offsets are where each record starts in the file, in bytes. The first line is 27 bytes
    // long with its newline and the second 29, so the records start at 0, 27 and 56. Lines are
    // counted from 1, and so are fields: the bad date is field 4.
    EXPECT_TRUE(
        reportPattern("------\n\n------\nImporting to: \"J\".\"R\"\nImport succeeded.\nRows imported: 1.\n"
                      "Records read: 4.\nRecords with errors: 3.\nTime: \\d+ seconds.\n"
                      "ID 372, type 3: Error occurred on line 1, offset 0\n"
                      "Invalid date string '1999-02-30' in field 4 \\(D\\)\n\n"
                      "ID 332, type 3: Error occurred on line 2, offset 27\n"
                      "Value 'x7' in field 1 \\(ID\\) is not a valid number\n\n"
                      "ID 301, type 3: Error occurred on line 3, offset 56\n"
                      "Field 2 \\(NAME\\) would be truncated; data length 8, column length 4\n\n\n$")
            .match(report)
            .hasMatch())
        << report.toStdString();
    EXPECT_EQ(logTab("Import / Export"), report + "\n");
    ImportProgressDlg *progress = job->progressDialog();
    ASSERT_NE(progress, nullptr);
    // The label counts the rows that landed, not the four records read.
    EXPECT_EQ(progress->valueLabel(ImportProgressDlg::Rows)->text(), "1");
    dismiss(job, progress);
}

// More refused rows in one block than the driver keeps diagnostic records
// for in one call (4095): every one reaches the rejected-rows file, in order.
TEST_F(BulkConsole, EveryRowTheServerRefusesReachesTheImportsErrorLogFile)
{
    bulke2e::Sql db = sql();
    // Not asserted here: the next statement needs the schema and is asserted, so a missing one
    // shows there.
    db.exec("create schema S");
    ASSERT_TRUE(db.exec("create table S.IR (ID INTEGER PRIMARY KEY, N INTEGER)")) << db.error;
    connect();
    const QString csv = path("refused.csv"), errors = path("refused.err");
    // The returned bytes are what the error log file is expected to hold. The csv file has 5002
    // records: the 5000 refused ones and two that the table takes.
    const QByteArray refused = bulke2e::writeRefusedRows(csv, 5000);
    ASSERT_FALSE(refused.isEmpty());
    Importer *job = importThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText(tableName("S", "IR"));
        // Has to be above 5000, or the import would stop before the last refused row.
        field(d, "Errors required to stop:")->setText("10000");
        field(d, "Error log file:")->setText(errors);
    });
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(runEnds()) << logTab("Import / Export").toStdString();
    // Only the head of the report is compared, and on failure only the first 2000 characters are
    // printed, as a report on thousands of refused records can be very long.
    EXPECT_TRUE(logTab("Import / Export").contains("Import succeeded.\nRows imported: 2.\nRecords read: 5002.\nRecords with errors: 5000.\n"))
        << logTab("Import / Export").left(2000).toStdString();
    const QByteArray written = qvctest::readBytes(errors);
    // Counted before the bytes are compared, so that a failure says how many rows were written and
    // not just that something differs.
    EXPECT_EQ(written.count('\n'), 5000);
    // Compared inside EXPECT_TRUE, which keeps a failure from printing both byte arrays in full;
    // the last 200 bytes show where the file ended.
    EXPECT_TRUE(written == refused) << written.right(200).toStdString();
    EXPECT_EQ(db.rows("select ID, N from S.IR order by ID"), QStringList({"1|0", "2|0"}));
    dismiss(job, job->progressDialog());
}

// A direct NRB import of four records, of which the table refuses a value
// too long for its column and a key it holds already. Such an import takes
// no error limit: it stops and keeps nothing, and the report and the box
// count the records read, those with errors and the rows imported, as
// qvimport counts them, before each refused record with the server's reason.
TEST_F(BulkConsole, ADirectNrbImportStoppedByRefusedRecordsCountsThem)
{
    bulke2e::Sql db = sql();
    connect();
    const QString csv = path("refusable.csv"), dump = path("refusable.nrb"), log = path("refusable.log");
    // The first value has 7 characters for a column of 2, and the third record's key 0 is in the
    // table already. The second and fourth records have nothing wrong with them and still must not
    // land.
    ASSERT_TRUE(qvctest::writeBytes(csv, "1,toolong\n2,ok\n0,ok\n3,ab\n"));
    // Uses EXPECT and not ASSERT, because a fatal assertion can only stand in a function that
    // returns void, and the helper needs the result.
    auto exec = [&db](const std::string &statement) {
        const bool done = db.exec(statement);
        EXPECT_TRUE(done) << db.error;
        return done;
    };
    // Puts the connection arguments before those of the helper and returns what the tool printed,
    // or an empty string when the tool failed.
    auto qvimport = [](const std::vector<std::string> &args) {
        std::vector<std::string> all = {"/s", "qvtest", "sys", "/p", password.toStdString()};
        all.insert(all.end(), args.begin(), args.end());
        const ProgramResult dumped = run_program(built_program("src/apps/qvimport/qvimport"), all);
        EXPECT_EQ(dumped.status, 0) << dumped.err;
        return dumped.status == 0 ? dumped.out : std::string();
    };
    const std::string nrb = qvtest::refusable_nrb_dump(exec, qvimport, "NR", csv.toStdString());
    ASSERT_FALSE(nrb.empty());
    ASSERT_TRUE(qvctest::writeBytes(dump, QByteArray::fromStdString(nrb)));
    Importer *job = importThroughMenu([&](QDialog *d) {
        button(d, "NRB")->click();
        field(d, "Filename:")->setText(dump);
        // Typed without quotes, and the report names the table just so: "Importing to: NR", where
        // the other tests see the quoted form.
        field(d, "Table:")->setText("NR");
        field(d, "Log file:")->setText(log);
    });
    ASSERT_NE(job, nullptr);
    // The answer is lined up before the wait, so that it is ready whenever the failure box opens;
    // a modal box left unanswered would hold up the run.
    answerer.press(QMessageBox::Ok);
    ASSERT_TRUE(runEnds()) << logTab("Import / Export").toStdString();
    // Just the row that was there before the import. The good records 2 and 3 are gone along with
    // the refused ones.
    EXPECT_EQ(db.rows("select I, S from NR order by I"), QStringList({"0|ok"}));

    // Used twice, as part of a pattern for the log file and as plain text for the start of the
    // box. That works because its only special characters are dots, which match themselves.
    const QString counts = QStringLiteral("Rows imported: 0.\nRecords read: 4.\nRecords with errors: 2.\n");
    const QString report = QString::fromUtf8(qvctest::readBytes(log));
    // Records are numbered from 1 by their place in the dump, so the refused ones are 1 and 3. The
    // offsets in the dump are left open, and so is the text of the closing error.
    EXPECT_TRUE(reportPattern("------\n\n------\nImporting to: NR\nImport Failed.\n" + counts +
                              "ID 360, type 3: Failed to convert record 1 at offset \\d+\n"
                              "\\[22005\\]: IE0101: value of 7 characters is too long for VARCHAR\\(2\\)\n\n"
                              "ID 360, type 3: Failed to convert record 3 at offset \\d+\n"
                              "\\[22005\\]: IE0111: the row is refused: UNIQUE constraint failed: NR.I\n\n"
                              "ID 400, type 4: .*\n\n\n\n$")
                    .match(report)
                    .hasMatch())
        << report.toStdString();
    EXPECT_EQ(logTab("Import / Export"), report + "\n");
    ASSERT_TRUE(boxShown("Import Failed"));
    EXPECT_TRUE(answerer.seen().last().text.startsWith(counts)) << answerer.seen().last().text.toStdString();
    ImportProgressDlg *progress = job->progressDialog();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->valueLabel(ImportProgressDlg::Rows)->text(), "0");
    dismiss(job, progress);
}

// Exports a table and a query, each as csv and as NRB, and has the command-line tool export the
// same data to a second file. The two files must be equal byte for byte.
TEST_F(BulkConsole, ExportsATableAndAQueryToCsvAndNrbAsQvexportWritesThem)
{
    bulke2e::Sql db = sql();
    ASSERT_TRUE(db.exec("create schema X")) << db.error;
    ASSERT_TRUE(db.exec("create table X.E (ID INTEGER, NAME VARCHAR(20), D DATE, AMOUNT DECIMAL(12,2))")) << db.error;
    // The rows hold what csv has to treat specially: a quote inside a value, NULL in a text and in
    // a date column, and amounts with fewer decimals than the column's scale.
    ASSERT_TRUE(db.exec("insert into X.E values (1, 'alpha', DATE'2024-02-29', 12.5), (2, 'be\"ta', NULL, -3.25), "
                        "(3, NULL, DATE'1999-12-31', 0)"))
        << db.error;
    connect();
    DataItem *table = treeObject("X", "E", "Table");
    ASSERT_NE(table, nullptr);
    const std::string qvexport = built_program("src/apps/qvexport/qvexport");
    const struct {
        const char *name;
        bool query;
        bool nrb;
    } cases[] = {{"table.csv", false, false}, {"query.csv", true, false}, {"table.nrb", false, true},
                 {"query.nrb", true, true}};
    // Ordered, so that the console and the tool meet the rows in the same sequence. The condition
    // leaves rows 1 and 2 of the three.
    const QString query = QStringLiteral("select ID, NAME, D from X.E where ID < 3 order by ID;");
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const QString console = path(QStringLiteral("console-") + each.name);
        const QString tool = path(QStringLiteral("tool-") + each.name);
        // Counts the reports already in the tab, which gathers them over all cases. A report's top
        // line is a row of equal signs, and just its last five with the newline match, so each
        // report counts once.
        const int reports = logTab("Import / Export").count("=====\n");
        Exporter *job = nullptr;
        if (each.query) {
            job = exportThroughMenu([&](QDialog *d) {
                field(d, "Filename:")->setText(console);
                field(d, "Table or Query:")->setText(query);
                if (each.nrb)
                    button(d, "NRB")->click();
            });
        } else {
            // From the object tree's table: "Table or Query:" is filled.
            answerer.act([&](QWidget *dialog) {
                // The job is taken from its dialog, since startExport below is called for its
                // effect and hands none back here.
                job = static_cast<Exporter *>(dynamic_cast<ExporterDlg *>(dialog)->job());
                EXPECT_EQ(field(dialog, "Table or Query:")->text(), tableName("X", "E"));
                field(dialog, "Filename:")->setText(console);
                if (each.nrb)
                    button(dialog, "NRB")->click();
                button(dialog, "Export")->click();
            });
            // The answer above has to be in place before this call. The job is checked right after
            // it, so the dialog must have been answered by the time startExport returns.
            window->startExport(table);
        }
        ASSERT_NE(job, nullptr);
        ASSERT_TRUE(runEnds(reports + 1));
        // The count and the seconds come from the job, as the seconds differ from run to run. Of
        // the four newlines at the end, three belong to the report and one is added by the tab.
        EXPECT_TRUE(logTab("Import / Export").endsWith("Export succeeded.\n" +
                                                       QString("Rows exported: %1.\n").arg(qint64(job->lastCount)) +
                                                       QString("Time: %1 seconds.\n\n\n\n").arg(job->shownProgress())))
            << logTab("Import / Export").toStdString();
        // After the check above, which still reads from the job.
        dismiss(job, job->progressDialog());

        std::vector<std::string> args = {"/s", "qvtest", "sys", "/p", password.toStdString(), "/n", "/f",
                                         each.nrb ? "nrb" : "csv"};
        if (each.nrb)
            args.push_back("/b");
        args.push_back(tool.toStdString());
        // The tool gets the name unquoted where the console was given "X"."E"; both mean the same
        // table and must give the same file.
        args.push_back(each.query ? query.toStdString() : "X.E");
        const ProgramResult run = run_program(qvexport, args);
        ASSERT_EQ(run.status, 0) << run.err;
        const QByteArray written = qvctest::readBytes(console);
        // Two empty results would be equal as well, so the comparison below counts only once this
        // holds.
        EXPECT_FALSE(written.isEmpty());
        EXPECT_EQ(written, qvctest::readBytes(tool));
    }
    // Pins the format itself, not just that the two programs agree: be"ta has its quote doubled,
    // NULL is an empty field without quotes, 12.5 is written as 12.50 and 0 as 0.00, and lines end
    // in CR LF.
    EXPECT_EQ(qvctest::readBytes(path("console-table.csv")),
              "1,\"alpha\",2024-02-29,12.50\r\n2,\"be\"\"ta\",,-3.25\r\n3,,1999-12-31,0.00\r\n");
}

// Follows the abort button from "Abort Import" over "Aborted" to "Ok" while the run is ending,
// then starts the job once more from its progress window. The two old rows must outlive the abort.
TEST_F(BulkConsole, AnAbortedImportKeepsTheTableAndAnotherImportOnTheSameJobSucceeds)
{
    // The two tests that abort a run take their connection from delayedSql and pass true to
    // connect; the other tests do neither.
    bulke2e::Sql db = delayedSql();
    ASSERT_TRUE(db.exec("create table A (ID INTEGER, NAME VARCHAR(20))")) << db.error;
    ASSERT_TRUE(db.exec("insert into A values (1, 'old'), (2, 'older')")) << db.error;
    connect(true);
    const QString csv = path("more.csv");
    QByteArray rows;
    // Fifty rows with the IDs 10 to 59, apart from the 1 and 2 already in the table, so any row
    // left over by the aborted run would be seen.
    for (int i = 10; i < 60; ++i)
        rows += QByteArray::number(i) + ",\"new\"\n";
    ASSERT_TRUE(qvctest::writeBytes(csv, rows));
    const QString log = path("abort.log");
    Importer *job = importThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText(tableName("SYS", "A"));
        field(d, "Log file:")->setText(log);
    });
    ASSERT_NE(job, nullptr);
    ImportProgressDlg *progress = job->progressDialog();
    // The abort is pressed only once the window is up. The limit of 60 seconds is for slow
    // machines; the wait ends as soon as the window shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisible(); }, 60000));
    QPushButton *abort = nullptr;
    QPushButton *another = nullptr;
    // Tells the two buttons apart by the one whose text stays the same; whatever is not "Another
    // Import" is taken as the abort button, and the next line checks that it is.
    for (QPushButton *each : progress->findChildren<QPushButton *>())
        (each->text() == QLatin1String("Another Import") ? another : abort) = each;
    ASSERT_EQ(abort->text(), "Abort Import");
    // Lined up before the click, since the click leads to the failure box.
    answerer.press(QMessageBox::Ok);
    abort->click();
    EXPECT_EQ(abort->text(), "Aborted");
    EXPECT_FALSE(another->isEnabled());
    // What the log file says while the run is still ending.
    EXPECT_TRUE(qvctest::readBytes(log).endsWith("Import Failed.\nImport aborted.\n\n\n")) << qvctest::readBytes(log).toStdString();
    // A second click while the run is still ending only moves the button on to "Ok". "Another
    // Import" stays disabled until the run has really ended, so one job cannot have two runs at
    // once.
    abort->click();
    EXPECT_EQ(abort->text(), "Ok");
    EXPECT_FALSE(another->isEnabled());
    ASSERT_TRUE(runEnds());
    ASSERT_TRUE(boxShown("Import Failed"));
    // At least the import dialog and the failure box have been answered; this has to hold before
    // the last entry is looked at.
    ASSERT_GE(answerer.seen().size(), 2);
    const qvctest::ModalAnswerer::Seen box = answerer.seen().last();
    EXPECT_EQ(box.title, "Import Failed");
    EXPECT_TRUE(box.text.startsWith("Import aborted.")) << box.text.toStdString();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(logTab("Import / Export").contains("Import Failed.\nImport aborted."));
    EXPECT_TRUE(another->isEnabled());
    EXPECT_EQ(db.rows("select ID, NAME from A order by ID"), QStringList({"1|old", "2|older"}));
    // Three reports in the file: at the abort, at "Aborted", at the end.
    EXPECT_EQ(QString::fromUtf8(qvctest::readBytes(log)).count("===========================\n"), 3);

    // The same job again, with the values of the run before.
    answerer.act([&](QWidget *dialog) {
        EXPECT_EQ(field(dialog, "Filename:")->text(), csv);
        button(dialog, "Import")->click();
    });
    // Opens the dialog again, so the answer that presses Import has to be waiting already.
    another->click();
    // The number goes on over the whole test: one report for the aborted run and one for this run.
    ASSERT_TRUE(runEnds(2));
    EXPECT_TRUE(logTab("Import / Export").contains("Import succeeded.\nRows imported: 50.\n"))
        << logTab("Import / Export").toStdString();
    // The two old rows and the 50 of the file; the aborted run added nothing.
    EXPECT_EQ(db.rows("select count(*) from A"), QStringList({"52"}));
    ImportProgressDlg *second = job->progressDialog();
    // Each run has its own progress window. The pointer from the first run must not be used for
    // the second, and it is the new window that is dismissed.
    EXPECT_NE(second, progress);
    dismiss(job, second);
}

// Aborts an export onto a file that has contents already, once replacing and once appending. In
// both modes the file must end up with its old bytes.
TEST_F(BulkConsole, AnAbortedExportLeavesAReplacedFileAsItWasAndAnAppendedOneAtItsOldLength)
{
    bulke2e::Sql db = delayedSql();
    ASSERT_TRUE(db.exec("create table B (ID INTEGER)")) << db.error;
    ASSERT_TRUE(db.exec("insert into B values (1), (2), (3)")) << db.error;
    connect(true);
    // Each text does double duty: it is the label of the button to click and the name of the
    // folder for that case.
    for (const char *mode : {"Delete existing data.", "Append exported data."}) {
        SCOPED_TRACE(mode);
        // A folder for each mode, so that the listing at the end sees the files of this case
        // alone.
        QDir().mkpath(path(mode));
        const QString out = path(QString(mode) + "/out.csv");
        // Ends in CR LF and has a line break inside, so a changed line ending or a single added
        // byte would show in the comparison.
        const QByteArray old = "old contents,\r\nkept\r\n";
        ASSERT_TRUE(qvctest::writeBytes(out, old));
        const int reports = logTab("Import / Export").count("=====\n");
        Exporter *job = exportThroughMenu([&](QDialog *d) {
            field(d, "Filename:")->setText(out);
            field(d, "Table or Query:")->setText("B");
            button(d, mode)->click();
        });
        ASSERT_NE(job, nullptr);
        ExportProgressDlg *progress = job->progressDialog();
        ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisible(); }, 60000));
        // Before the click in the loop below, as the abort brings up the failure box.
        answerer.press(QMessageBox::Ok);
        for (QPushButton *each : progress->findChildren<QPushButton *>()) {
            if (each->text() == QLatin1String("Abort Export"))
                each->click();
        }
        ASSERT_TRUE(runEnds(reports + 1));
        ASSERT_TRUE(boxShown("Export Failed"));
        EXPECT_TRUE(answerer.seen().last().text.startsWith("Export aborted.")) << answerer.seen().last().text.toStdString();
        EXPECT_EQ(qvctest::readBytes(out), old);
        // Hidden files are listed too, so a temporary file left beside the target fails the test
        // even when its name starts with a dot.
        EXPECT_EQ(QDir(path(mode)).entryList(QDir::Files | QDir::Hidden), QStringList({"out.csv"}));
        dismiss(job, progress);
    }
}

// Exports with a separator outside ASCII, checks the file's text and imports the same file into an
// empty table. In UTF-8 the section sign takes two bytes and the box line three, so the separator
// cannot be handled as a single byte.
TEST_F(BulkConsole, TheSectionSignAndABoxLineSeparateFieldsBothWays)
{
    bulke2e::Sql db = sql();
    ASSERT_TRUE(db.exec("create schema U")) << db.error;
    ASSERT_TRUE(db.exec("create table U.SRC (ID INTEGER, NAME VARCHAR(20))")) << db.error;
    // The accented letter is given as its two UTF-8 bytes. The comma in the second name is
    // ordinary text here, since neither case uses it as the separator.
    ASSERT_TRUE(db.exec("insert into U.SRC values (1, 'caf\xc3\xa9'), (2, 'a,b')")) << db.error;
    connect();
    const struct {
        const char *name;
        QString separator;
        const char *target;
    } cases[] = {{"section", QStringLiteral("\u00a7"), "DST1"}, {"box", QStringLiteral("\u2502"), "DST2"}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // Each separator has its own target, so the rows of one case cannot stand in for those of
        // the other.
        ASSERT_TRUE(db.exec(std::string("create table U.") + each.target + " (ID INTEGER, NAME VARCHAR(20))"));
        const QString file = path(QString(each.name) + ".csv");
        // Raised before each wait, so the export and the import that follows it count as two
        // reports in the same tab.
        int reports = logTab("Import / Export").count("=====\n");
        Exporter *exporter = exportThroughMenu([&](QDialog *d) {
            field(d, "Filename:")->setText(file);
            field(d, "Table or Query:")->setText("select * from U.SRC order by ID");
            field(d, "Field delimiter:")->setText(each.separator);
        });
        ASSERT_TRUE(runEnds(++reports));
        dismiss(exporter, exporter->progressDialog());
        // Text is quoted and numbers are not, and the chosen separator stands between them as it
        // was typed.
        EXPECT_EQ(QString::fromUtf8(qvctest::readBytes(file)),
                  "1" + each.separator + "\"caf\u00e9\"\r\n2" + each.separator + "\"a,b\"\r\n");
        Importer *importer = importThroughMenu([&](QDialog *d) {
            field(d, "Filename:")->setText(file);
            field(d, "Table:")->setText(tableName("U", each.target));
            field(d, "Field delimiter:")->setText(each.separator);
        });
        ASSERT_TRUE(runEnds(++reports));
        EXPECT_TRUE(logTab("Import / Export").contains("Import succeeded.\nRows imported: 2.")) << logTab("Import / Export").toStdString();
        dismiss(importer, importer->progressDialog());
        EXPECT_EQ(db.rows(std::string("select ID, NAME from U.") + each.target + " order by ID"),
                  QStringList({QStringLiteral("1|caf\u00e9"), "2|a,b"}));
    }
}

// First looks at what a tree object puts into the dialogs, then opens the selector for import and
// export under both settings of the tree's grouping option.
TEST_F(BulkConsole, TheTableOfTheObjectTreeFillsTheDialogsAndTheSelectorOffersTheSchemaTree)
{
    connect();
    DataItem *table = treeObject("SALES", "CUSTOMERS", "Table");
    DataItem *view = treeObject("SALES", "NORTH_CUSTOMERS", "View");
    ASSERT_NE(table, nullptr);
    ASSERT_NE(view, nullptr);
    {
        // The three jobs live only in this block and are gone before the cases below make their
        // own. A view gives the import no table name, as the field stays empty, while the export
        // takes it like a table.
        Importer fromTable(window, table);
        Importer fromView(window, view);
        Exporter exportView(window, view);
        EXPECT_EQ(field(fromTable.dialog(), "Table:")->text(), tableName("SALES", "CUSTOMERS"));
        EXPECT_EQ(field(fromView.dialog(), "Table:")->text(), "");
        EXPECT_EQ(field(exportView.dialog(), "Table or Query:")->text(), tableName("SALES", "NORTH_CUSTOMERS"));
    }

    // The entries the selector shows below SALES, by object name.
    auto shown = [](QTreeWidget *tree) {
        QStringList names;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *schema = tree->topLevelItem(i);
            if (schema->text(0) != QLatin1String("SALES"))
                continue;
            // The tree builds a schema's entries when it is opened.
            schema->setExpanded(true);
            // Looks one level deep only: either the folders "Tables" and "Views" or the objects
            // themselves, depending on the option. Hidden entries are left out, as a user would
            // not see them.
            for (int j = 0; j < schema->childCount(); ++j) {
                if (!schema->child(j)->isHidden())
                    names << schema->child(j)->text(0);
            }
        }
        return names;
    };
    // With the option off, the schema holds folders; with it on, tables and views stand directly
    // below the schema. An import offers no views in either form.
    const struct {
        bool grouped;
        bool import;
        QStringList present;
        QStringList absent;
    } cases[] = {
        {false, false, {"Tables", "Views"}, {"CUSTOMERS", "NORTH_CUSTOMERS"}},
        {false, true, {"Tables"}, {"Views", "CUSTOMERS", "NORTH_CUSTOMERS"}},
        {true, false, {"CUSTOMERS", "ORDERS", "NORTH_CUSTOMERS"}, {"Tables", "Views"}},
        {true, true, {"CUSTOMERS", "ORDERS"}, {"NORTH_CUSTOMERS", "Tables", "Views"}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string(each.grouped ? "grouped " : "") + (each.import ? "import" : "export"));
        // Set before the job is made, so that its dialog and selector are built under this
        // setting.
        QvApplication::current()->configuration()->setBool("options/generaloptions/objecttree@grouptablesandviews",
                                                           each.grouped);
        // Owns the job for one pass of the loop and frees it before the next setting is tried. The
        // dialog is fetched through the concrete type beforehand and is not owned here.
        std::unique_ptr<BulkJob> job;
        QDialog *dialog;
        if (each.import) {
            auto *importer = new Importer(window, nullptr);
            job.reset(importer);
            dialog = importer->dialog();
        } else {
            auto *exporter = new Exporter(window, nullptr);
            job.reset(exporter);
            dialog = exporter->dialog();
        }
        const QString fieldName = each.import ? "Table:" : "Table or Query:";
        // Something for the selector to replace: the check after the click would otherwise not
        // show that a text already typed gives way.
        field(dialog, fieldName)->setText("typed");
        QStringList names;
        // Runs later, when the button below opens the selector. A failed ASSERT in here leaves
        // only this answer, not the test.
        answerer.act([&](QWidget *selector) {
            auto *tables = qobject_cast<TableSelectorDlg *>(selector);
            ASSERT_NE(tables, nullptr);
            EXPECT_EQ(tables->windowTitle(), "Select Table");
            QTreeWidget *tree = tables->treeWidget();
            names = shown(tree);
            // A selected table fills "Table:"; a schema empties it again.
            QTreeWidgetItem *sales = nullptr;
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                if (tree->topLevelItem(i)->text(0) == QLatin1String("SALES"))
                    sales = tree->topLevelItem(i);
            }
            ASSERT_NE(sales, nullptr);
            QTreeWidgetItem *customers = nullptr;
            // Searches at any depth, because CUSTOMERS is below "Tables" in one setting and
            // directly below the schema in the other. It is a std::function so that the lambda can
            // call itself by name.
            std::function<void(QTreeWidgetItem *)> find = [&](QTreeWidgetItem *item) {
                for (int i = 0; i < item->childCount(); ++i) {
                    // Opened before its children are read, for the same reason as in the listing
                    // above: entries are built when their parent is opened.
                    item->child(i)->setExpanded(true);
                    // The parent is checked as well, since an entry in a hidden folder is not
                    // itself marked as hidden.
                    if (item->child(i)->text(0) == QLatin1String("CUSTOMERS") && !item->isHidden() &&
                        !item->child(i)->isHidden())
                        customers = item->child(i);
                    find(item->child(i));
                }
            };
            find(sales);
            ASSERT_NE(customers, nullptr);
            tree->setCurrentItem(customers);
            EXPECT_EQ(field(tables, "Table:")->text(), tableName("SALES", "CUSTOMERS"));
            tree->setCurrentItem(sales);
            EXPECT_EQ(field(tables, "Table:")->text(), "");
            // Selected once more, because the schema has just emptied the field and the double
            // click is to hand over the table.
            tree->setCurrentItem(customers);
            emit tree->doubleClicked(tree->indexFromItem(customers));
        });
        // The button is named after its field: "Table:" becomes "Table: ...". The names are read
        // right after the click, which therefore has to last until the selector is closed.
        button(dialog, fieldName + " ...")->click();
        for (const QString &name : each.present)
            EXPECT_TRUE(names.contains(name)) << name.toStdString() << " in " << names.join(",").toStdString();
        for (const QString &name : each.absent)
            EXPECT_FALSE(names.contains(name)) << name.toStdString() << " in " << names.join(",").toStdString();
        EXPECT_EQ(field(dialog, fieldName)->text(), tableName("SALES", "CUSTOMERS"));
        // A cancelled selector leaves the field as it was.
        answerer.reject();
        button(dialog, fieldName + " ...")->click();
        EXPECT_EQ(field(dialog, fieldName)->text(), tableName("SALES", "CUSTOMERS"));
    }
}

// Return in a field of a transfer dialog runs the transfer, as the dialog's
// button does; no file chooser opens.
TEST_F(BulkConsole, ReturnInATransferDialogsFieldRunsTheTransfer)
{
    bulke2e::Sql db = sql();
    ASSERT_TRUE(db.exec("create table KEYED (ID INTEGER, NAME VARCHAR(10))")) << db.error;
    ASSERT_TRUE(db.exec("insert into KEYED values (1, 'one')")) << db.error;
    connect();
    const QString in = path("keyed.csv");
    ASSERT_TRUE(qvctest::writeBytes(in, "2,two\n"));
    // The four transfers in the order they run, which the contents checked at the end depend on:
    // the export comes after the import but before the load.
    const struct {
        int action;
        const char *tab;
        const char *table; // the field that names the table
        QString file;
    } cases[] = {
        {38, "Import / Export", "Table:", in},
        {39, "Import / Export", "Table or Query:", path("keyed-export.csv")},
        {40, "Load / Unload", "Table:", in},
        {41, "Load / Unload", "Table or Query:", path("keyed-unload.csv")},
    };
    int imports = 0;
    int loads = 0;
    for (const auto &each : cases) {
        SCOPED_TRACE(each.action);
        const int before = int(answerer.seen().size());
        answerer.act([&](QWidget *dialog) {
            field(dialog, each.table)->setText("KEYED");
            QLineEdit *file = field(dialog, "Filename:");
            file->setText(each.file);
            // The key press follows later from the timer, so the field is given the focus now, as
            // if a user had just typed in it.
            file->setFocus();
            // Once this answer is given: a window the key opened is answered
            // in its turn.
            QTimer::singleShot(0, file, [file] { QTest::keyClick(file, Qt::Key_Return); });
        });
        window->action(each.action)->trigger();
        // A reference, so that raising it below changes the counter of the tab in question. Each
        // tab counts its own reports and ends at 2.
        int &reports = QLatin1String(each.tab) == QLatin1String("Load / Unload") ? loads : imports;
        ASSERT_TRUE(runEnds(++reports, QString::fromLatin1(each.tab))) << logTab(each.tab).toStdString();
        EXPECT_TRUE(logTab(each.tab).endsWith("seconds.\n\n\n\n")) << logTab(each.tab).toStdString();
        // The transfer dialog and nothing else: a file chooser or a message box would make it two.
        ASSERT_EQ(answerer.seen().size(), before + 1);
        EXPECT_NE(answerer.seen().last().className, "QFileDialog");
        // "Ok" in the ended run's progress window lets the job go.
        for (BulkProgressDlg *progress : window->findChildren<BulkProgressDlg *>()) {
            for (QPushButton *ok : progress->findChildren<QPushButton *>()) {
                if (progress->isVisible() && ok->text() == QLatin1String("Ok"))
                    ok->click();
            }
        }
        // Objects released with deleteLater are destroyed here, so the next case does not find the
        // old job's windows below the main window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Row 1 was there from the start; the import and the load each add row 2, and the table has no
    // key to refuse the second one.
    EXPECT_EQ(db.rows("select ID from KEYED order by ID"), QStringList({"1", "2", "2"}));
    // Holds row 2 once, as the export ran between the import and the load.
    EXPECT_EQ(qvctest::readBytes(path("keyed-export.csv")), "1,\"one\"\r\n2,\"two\"\r\n");
    EXPECT_FALSE(qvctest::readBytes(path("keyed-unload.csv")).isEmpty());
}

// Both buttons that need a server, the selector's and the one that runs the transfer, must answer
// with a message box and start nothing.
TEST_F(BulkConsole, WithoutAConnectionNothingStarts)
{
    // Made directly and not through connect, so that the window has no connection.
    window = shelltest::makeWindow();
    const struct {
        const char *title;
        std::function<void()> start;
        const char *run;
        const char *tableField;
    } cases[] = {
        {"Import Data", [&] { window->startImport(nullptr); }, "Import", "Table:"},
        {"Export Data", [&] { window->startExport(nullptr); }, "Export", "Table or Query:"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.title);
        const qsizetype before = answerer.seen().size();
        // Turns null by itself when the dialog is destroyed, which is how the end of the dialog is
        // seen below.
        QPointer<QDialog> shown;
        answerer.act([&](QWidget *dialog) {
            shown = qobject_cast<QDialog *>(dialog);
            field(dialog, "Filename:")->setText(path("x.csv"));
            field(dialog, QString::fromLatin1(each.tableField))->setText("T");
            // Put off until the dialog's own answer has returned, because each click opens a box
            // that needs an answer in its turn. The dialog pointer is captured by value, as the
            // parameter is gone by then.
            later([&, dialog] {
                button(dialog, QString::fromLatin1(each.tableField) + " ...")->click();
                button(dialog, QString::fromLatin1(each.run))->click();
            });
        });
        answerer.press(QMessageBox::Ok).press(QMessageBox::Ok);
        each.start();
        const QList<qvctest::ModalAnswerer::Seen> seen = answerer.seen().mid(before);
        // The dialog itself and one box for each of the two clicks; the entries at 1 and 2 are the
        // boxes.
        ASSERT_EQ(seen.size(), 3);
        for (int i : {1, 2}) {
            EXPECT_EQ(seen[i].title, each.title);
            EXPECT_EQ(seen[i].text, "Not connected to a server.");
        }
        // The job goes with its dialog; nothing ran.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(shown.isNull());
        EXPECT_EQ(logTab("Import / Export"), "");
    }
}

// Runs an import that succeeds and an export that fails, saves settings and configuration, and
// then searches every file, box and log tab left behind for the password.
TEST_F(BulkConsole, ThePasswordIsInNoFileAndNoTab)
{
    bulke2e::Sql db = sql();
    ASSERT_TRUE(db.exec("create table P (ID INTEGER)")) << db.error;
    connect();
    const QString csv = path("p.csv");
    ASSERT_TRUE(qvctest::writeBytes(csv, "1\n2\n"));
    // Each dialog saves its settings file before it runs.
    answerer.act([&](QWidget *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText("P");
        field(d, "Log file:")->setText(path("p.log"));
        // Later, because saving the settings opens a file chooser that the answerer has to deal
        // with before Import is pressed.
        later([&, d] {
            button(d, "Save Settings")->click();
            button(d, "Import")->click();
        });
    });
    answerer.fileName(path("p.imp"));
    window->action(38)->trigger();
    ASSERT_TRUE(runEnds(1));
    // The run was started through the menu action, so the job is reached through its dialog, which
    // is still a child of the window.
    dismiss(bulke2e::childOf<ImporterDlg>(window)->job(), bulke2e::childOf<ImportProgressDlg>(window));
    // An export that fails: its box and report name no password either.
    answerer.act([&](QWidget *d) {
        field(d, "Filename:")->setText(path("p.out"));
        // No table of this name is created here, so the export fails and its error text can be
        // searched as well.
        field(d, "Table or Query:")->setText("NOPE");
        field(d, "Log file:")->setText(path("p.log"));
        later([&, d] {
            button(d, "Save Settings")->click();
            button(d, "Export")->click();
        });
    });
    // In the order the windows appear: first the chooser for the settings file, then the failure
    // box.
    answerer.fileName(path("p.exp")).press(QMessageBox::Ok);
    window->action(39)->trigger();
    ASSERT_TRUE(runEnds(2));
    ASSERT_TRUE(boxShown("Export Failed"));
    dismiss(bulke2e::childOf<ExporterDlg>(window)->job(), bulke2e::childOf<ExportProgressDlg>(window));
    // Written out now, so that the configuration file is on disk when the search starts.
    QvApplication::current()->configuration()->save();

    QStringList files;
    for (const QString &root : {folder.path(), qvctest::testHome()}) {
        // Goes into subfolders and takes hidden files too, as a settings file may well be one.
        QDirIterator each(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (each.hasNext())
            files << each.next();
    }
    // Shows that the search really covers the files of these runs; an empty list would pass the
    // loop below without checking anything.
    ASSERT_TRUE(files.contains(path("p.log")));
    ASSERT_TRUE(files.contains(path("p.imp")));
    for (const QString &file : files)
        EXPECT_FALSE(qvctest::readBytes(file).contains(password.toUtf8())) << file.toStdString();
    for (const qvctest::ModalAnswerer::Seen &box : answerer.seen())
        EXPECT_FALSE(box.text.contains(password)) << box.title.toStdString();
    QTabWidget *tabs = window->logTabWidget();
    // For the same reason there has to be at least one tab before the loop means anything.
    ASSERT_GT(tabs->count(), 0);
    for (int i = 0; i < tabs->count(); ++i) {
        const QString text = qobject_cast<QPlainTextEdit *>(tabs->widget(i))->toPlainText();
        EXPECT_FALSE(text.contains(password)) << tabs->tabText(i).toStdString();
    }
}

} // namespace
