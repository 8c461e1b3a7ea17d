// Spreadsheet export: the requests the export makes through the automation
// vocabulary, as a recording spreadsheet sees them, and the workbook file
// the platform's writer makes, read back with openpyxl.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QDir>

#include <memory>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtablewidget.h"
#include "qtapps/qvconsole/widgets/qvc_spreadsheet.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"
#include "qtapps/qvconsole/widgets/qvc_xlsxspreadsheet.h"
#include "recording_spreadsheet.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "widgets_shell.h"
#include "workbook_reader.h"

namespace {

using widgettest::RecordingSpreadsheet;

// Holds the state each export test works on: a grid of three columns and two rows, a separate item
// tree giving the column types, and a recorder that logs each request as a line of text. The tests
// compare these lines, so the order of requests matters as much as their content. The session in
// the shell remembers the workbook and sheet between exports within one test, which is why a
// second export in the same test behaves differently from the first.
class Export : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The second row holds both null cases: a cell that is exactly "(null)" is replaced on
        // export, while "x(null)y" only contains the marker and must come through unchanged.
        model.setHorizontalHeaderLabels({"NAME", "N", "D"});
        model.appendRow({new QStandardItem("Ann"), new QStandardItem("1"), new QStandardItem("2024-01-02")});
        model.appendRow({new QStandardItem("(null)"), new QStandardItem("2"), new QStandardItem("x(null)y")});
        // One child per grid column, in grid order. All three share the label "c", so a type can
        // only be matched to its column by position.
        types->setValues({"COLUMN_LABEL", "TYPE_NAME"});
        for (const char *type : {"VARCHAR", "INTEGER", "DATE"}) {
            auto *row = new DataItem;
            row->setValues({"c", QString::fromLatin1(type)});
            types->appendChild(row);
        }
    }

    // The log lines since the last call.
    QStringList newLines()
    {
        // The tail from the last count on is copied before the count moves up, so each line is
        // handed out once; with nothing new the list is empty.
        const QStringList lines = recorder.state->log.mid(seen);
        seen = int(recorder.state->log.size());
        return lines;
    }

    // Exports the fixture's grid with "<null>" as the text for null cells. A null columnTypes is
    // allowed and means no column is given a number format.
    void exportGrid(QAbstractItemModel *columnTypes) { exportModelToExcel(QStringLiteral("<null>"), &model, columnTypes); }

    widgettest::WidgetShell shell;
    RecordingSpreadsheet recorder;
    QStandardItemModel model;
    std::unique_ptr<DataItem> types = std::make_unique<DataItem>();
    // How many log lines newLines() has already returned.
    int seen = 0;
};

// In the log, ">" asks an object for another and names the result, "!" sets a property and "."
// calls a method. The whole list is compared, so an extra, missing or moved request fails the
// test.
TEST_F(Export, WritesHeaderFormatsRowsAndWidthsInTheSpreadsheetsOrder)
{
    TableModel columnTypes(types.get());
    exportGrid(&columnTypes);
    // Grid row 0 goes to sheet row 2, below the header, so three columns give A2 to C2. The
    // VARCHAR and DATE columns get the text format "@" and the INTEGER column is only looked up.
    // The formats come before the rows, so the values arrive in columns that are already text.
    EXPECT_EQ(newLines(), QStringList({
                              "create Excel.Application",
                              "excel > Application() = application",
                              "excel > Workbooks() = workbooks",
                              "workbooks > Add() = workbook1",
                              "application ! Visible = true",
                              "workbook1 > Worksheets(int) 1 = sheet1",
                              "sheet1 > UsedRange = used1",
                              "used1 . Count",
                              "sheet1 . Activate",
                              "sheet1 > Range(QString, QString) A1 C1 = range A1:C1",
                              "range A1:C1 ! Value = NAME|N|D",
                              "range A1:C1 > Font = font",
                              "font ! Bold = true",
                              "sheet1 > Columns(int) 1 = column 1",
                              "column 1 ! NumberFormat = @",
                              "sheet1 > Columns(int) 2 = column 2",
                              "sheet1 > Columns(int) 3 = column 3",
                              "column 3 ! NumberFormat = @",
                              "sheet1 > Range(QString, QString) A2 C2 = range A2:C2",
                              "range A2:C2 ! Value = Ann|1|2024-01-02",
                              "sheet1 > Range(QString, QString) A3 C3 = range A3:C3",
                              "range A3:C3 ! Value = <null>|2|x(null)y",
                              "sheet1 > Columns(int) 1 = column 1",
                              "column 1 . Autofit",
                              "sheet1 > Columns(int) 2 = column 2",
                              "column 2 . Autofit",
                              "sheet1 > Columns(int) 3 = column 3",
                              "column 3 . Autofit",
                          }));
    // The index is that of the sheet last written, counted from 1; the next export therefore asks
    // for sheet 2.
    EXPECT_EQ(shell.session->sheetIndex, 1);

    // The next export goes to the next sheet, added as there is none.
    model.removeRows(0, 2);
    // With the rows gone and no types, only the header and the column fitting remain: no row range
    // and no NumberFormat may be asked for.
    exportGrid(nullptr);
    // The application and workbook are kept, so nothing is created again. Asking for Worksheets
    // first tells whether the workbook is still open. Sheet 2 comes back null, so one is added,
    // and an added sheet is not asked for its used range.
    EXPECT_EQ(newLines(), QStringList({
                              "workbook1 > Worksheets = worksheets",
                              "application ! Visible = true",
                              "workbook1 > Worksheets(int) 2 = null",
                              "workbook1 > Worksheets = worksheets",
                              "worksheets > Add() = sheet2",
                              "sheet2 . Activate",
                              "sheet2 > Range(QString, QString) A1 C1 = range A1:C1",
                              "range A1:C1 ! Value = NAME|N|D",
                              "range A1:C1 > Font = font",
                              "font ! Bold = true",
                              "sheet2 > Columns(int) 1 = column 1",
                              "column 1 . Autofit",
                              "sheet2 > Columns(int) 2 = column 2",
                              "column 2 . Autofit",
                              "sheet2 > Columns(int) 3 = column 3",
                              "column 3 . Autofit",
                          }));
    EXPECT_EQ(shell.session->sheetIndex, 2);
}

TEST_F(Export, PassesOverFullSheetsAndStartsAgainAfterAClosedWorkbook)
{
    // The 2 for the first sheet marks it as holding data, against 1 for the others. The export
    // looks at sheet 1, leaves it alone and activates sheet 2.
    recorder.state->newWorkbookSheets = {2, 1, 1};
    exportGrid(nullptr);
    QStringList lines = newLines();
    EXPECT_TRUE(lines.contains("workbook1 > Worksheets(int) 2 = sheet2"));
    EXPECT_TRUE(lines.contains("sheet2 . Activate"));
    EXPECT_FALSE(lines.contains("sheet1 . Activate"));
    EXPECT_EQ(shell.session->sheetIndex, 2);

    // Now the Worksheets request gives null, so the export adds a workbook through the workbooks
    // object it kept and looks from sheet 1 again instead of going on to sheet 3. The new first
    // sheet is full as well, which is why the index ends at 2 once more.
    recorder.state->workbookClosed = true;
    exportGrid(nullptr);
    lines = newLines();
    EXPECT_EQ(lines.mid(0, 4), QStringList({"workbook1 > Worksheets = null", "workbooks > Add() = workbook2",
                                            "application ! Visible = true",
                                            "workbook2 > Worksheets(int) 1 = sheet1"}));
    EXPECT_TRUE(lines.contains("sheet2 . Activate"));
    EXPECT_EQ(shell.session->sheetIndex, 2);
}

TEST_F(Export, StopsWithoutTheApplicationAndRepeatsOnlyWhatIsMissing)
{
    // The predicate gets each request's text and makes those it returns true for come back null.
    // Here the application object itself is obtained but its Application() is not, and the export
    // ends there without a further request.
    recorder.state->fails = [](const QString &, const QString &request) { return request == "Application()"; };
    exportGrid(nullptr);
    EXPECT_EQ(newLines(), QStringList({"create Excel.Application", "excel > Application() = null"}));
    recorder.state->fails = nullptr;
    exportGrid(nullptr);
    const QStringList lines = newLines();
    // The log starts at Application() with no second "create" line: the object obtained by the
    // first export was kept, and only the step that failed is repeated.
    EXPECT_EQ(lines.mid(0, 3), QStringList({"excel > Application() = application", "excel > Workbooks() = workbooks",
                                            "workbooks > Add() = workbook1"}));
}

TEST_F(Export, ARowThatCannotBeWrittenWarnsAndTheColumnsAreStillFitted)
{
    // A row after the one that will fail. It would go to A4:C4, so its absence from the log shows
    // that writing stops at the failure.
    model.appendRow({new QStandardItem("Cid"), new QStandardItem("3"), new QStandardItem("")});
    // Request text includes the arguments, so single ranges can be made to fail: the header's, and
    // that of the second grid row.
    recorder.state->fails = [](const QString &, const QString &request) {
        return request == "Range(QString, QString) A1 C1" || request == "Range(QString, QString) A3 C3";
    };
    qvctest::ModalAnswerer answerer;
    // The answer has to be set up before the export, because the warning is shown while
    // exportGrid() is still running.
    answerer.press(QMessageBox::Ok);
    exportGrid(nullptr);
    // Two ranges fail but only one message appears: a missing header range is passed over
    // silently, and only the failed row warns.
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Export to Excel Failed");
    EXPECT_EQ(answerer.seen()[0].text, "Failed to fully write data, did you double click in the Excel workbook?");
    EXPECT_EQ(answerer.seen()[0].buttons, QStringList({"OK"}));
    const QStringList lines = newLines();
    const qsizetype header = lines.indexOf("sheet1 > Range(QString, QString) A1 C1 = null");
    ASSERT_GE(header, 0);
    // No column types were given, so no format requests stand between the header and the first
    // row, and the row must be the very next line.
    EXPECT_EQ(lines.at(header + 1), "sheet1 > Range(QString, QString) A2 C2 = range A2:C2");
    EXPECT_FALSE(lines.contains("font ! Bold = true"));
    const qsizetype failed = lines.indexOf("sheet1 > Range(QString, QString) A3 C3 = null");
    ASSERT_GE(failed, 0);
    // Everything after the failed range is compared, so this shows both that no later row was
    // tried and that all three columns are still fitted.
    EXPECT_EQ(lines.mid(failed + 1), QStringList({"sheet1 > Columns(int) 1 = column 1", "column 1 . Autofit",
                                                   "sheet1 > Columns(int) 2 = column 2", "column 2 . Autofit",
                                                   "sheet1 > Columns(int) 3 = column 3", "column 3 . Autofit"}));
}

TEST_F(Export, TheTableWidgetExportsWithoutTextFormats)
{
    // The widget takes its null text from this setting, unlike exportGrid(), which passes its own;
    // the "(null)" cell below must come out as "-".
    shell.settings->setString("options/sqloptions/exportnulltext", QStringLiteral("-"));
    CopyEnabledTableWidget table(1, 2);
    table.setHorizontalHeaderLabels({"A", "B"});
    table.setItem(0, 0, new QTableWidgetItem("(null)"));
    table.setItem(0, 1, new QTableWidgetItem("x"));
    table.show();
    // The menu runs its own event loop inside sendEvent() below, so the code choosing an entry has
    // to be queued beforehand and runs while the menu is open. If no menu is up, nothing is
    // triggered and the check for the written row fails.
    QTimer::singleShot(0, [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QAction *chosen = nullptr;
        for (QAction *action : menu ? menu->actions() : QList<QAction *>()) {
            if (action->text() == "Results To Excel")
                chosen = action;
        }
        // The menu is closed first, so that the export does not run under an open popup.
        if (menu)
            menu->close();
        if (chosen)
            chosen->trigger();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), table.viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(table.viewport(), &event);
    const QStringList lines = newLines();
    EXPECT_TRUE(lines.contains("range A2:B2 ! Value = -|x"));
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains("NumberFormat")) << line.toStdString();
}

// Column names count in letters from 1 without a zero digit, so the cases sit where a letter rolls
// over: 52 is 1*26+26, AZ; 53 is 2*26+1, BA; 702 is 26*26+26, ZZ; and 703 is 1*676+1*26+1, AAA.
TEST(SpreadsheetColumns, AreNamedAsTheSpreadsheetNamesThem)
{
    const struct {
        int column;
        const char *name;
    } cases[] = {{1, "A"}, {3, "C"}, {26, "Z"}, {27, "AA"}, {28, "AB"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
    for (const auto &each : cases)
        EXPECT_EQ(spreadsheetColumnName(each.column), QString::fromLatin1(each.name)) << each.column;
}

// The platform's writer: a workbook file read back with openpyxl.
TEST_F(Export, TheWorkbookFileHoldsWhatTheExportAskedFor)
{
    // Takes the recorder out of use, so the export goes to the platform's own writer, the instance
    // spied on below.
    setSpreadsheetAutomation(nullptr);
    widgettest::OpenedFiles opened;
    // The spy must be connected before the export starts, or an early report would be missed. Each
    // report carries the file's path and an error text, which is empty on success.
    QSignalSpy written(XlsxSpreadsheet::instance(), &XlsxSpreadsheet::workbookWritten);
    TableModel columnTypes(types.get());
    exportGrid(&columnTypes);
    // The writer may have reported while the export still ran events.
    ASSERT_TRUE(!written.isEmpty() || written.wait(30000));
    const QString path = written.at(0).at(0).toString();
    EXPECT_EQ(written.at(0).at(1).toString(), "");
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("results-"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), XlsxSpreadsheet::exportFolder());
    EXPECT_EQ(opened.paths, QStringList({path}));

    QJsonArray sheets = widgettest::readWorkbook(path);
    ASSERT_EQ(sheets.size(), 1);
    using widgettest::cellOf;
    // The arguments after the sheets are sheet, row and column, all counted from 0: row 0 is the
    // header and 1, 0 is cell A2.
    EXPECT_EQ(cellOf(sheets, 0, 0, 0).value("value").toString(), "NAME");
    EXPECT_TRUE(cellOf(sheets, 0, 0, 1).value("bold").toBool());
    // The text format covers the whole column, header cell included.
    EXPECT_EQ(cellOf(sheets, 0, 0, 2).value("format").toString(), "@");
    EXPECT_EQ(cellOf(sheets, 0, 1, 0).value("value").toString(), "Ann");
    EXPECT_EQ(cellOf(sheets, 0, 1, 0).value("format").toString(), "@");
    EXPECT_FALSE(cellOf(sheets, 0, 1, 0).value("bold").toBool());
    // "1" in a column without the text format is stored as a number, whereas the date in a text
    // column stays the string it was.
    EXPECT_EQ(cellOf(sheets, 0, 1, 1).value("value").toDouble(), 1.0);
    EXPECT_EQ(cellOf(sheets, 0, 1, 1).value("format").toString(), "General");
    EXPECT_EQ(cellOf(sheets, 0, 1, 2).value("value").toString(), "2024-01-02");
    EXPECT_EQ(cellOf(sheets, 0, 2, 0).value("value").toString(), "<null>");
    EXPECT_EQ(cellOf(sheets, 0, 2, 2).value("value").toString(), "x(null)y");
    EXPECT_GT(sheets.at(0).toObject().value("widths").toObject().value("A").toDouble(), 0);

    // A second export adds a sheet to the same file.
    exportGrid(nullptr);
    // The spy keeps earlier reports, so the count is tested first; wait() only returns true for a
    // further signal, and would time out if the second report had already come.
    ASSERT_TRUE(written.size() >= 2 || written.wait(30000));
    EXPECT_EQ(written.at(1).at(0).toString(), path);
    sheets = widgettest::readWorkbook(path);
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(cellOf(sheets, 1, 1, 0).value("value").toString(), "Ann");
    // Without column types this sheet has no text format, though the same grid was exported.
    EXPECT_EQ(cellOf(sheets, 1, 1, 0).value("format").toString(), "General");

    // A deleted file counts as a closed workbook: the next export makes a
    // new one, starting at its first sheet.
    ASSERT_TRUE(QFile::remove(path));
    exportGrid(nullptr);
    ASSERT_TRUE(written.size() >= 3 || written.wait(30000));
    const QString next = written.at(2).at(0).toString();
    EXPECT_NE(next, path);
    EXPECT_EQ(widgettest::readWorkbook(next).size(), 1);
    // The index was 2 after the second export; the new workbook sets it back to 1.
    EXPECT_EQ(shell.session->sheetIndex, 1);
    QFile::remove(next);
}

TEST_F(Export, AWorkbookThatCannotBeWrittenIsReportedWithItsName)
{
    setSpreadsheetAutomation(nullptr);
    widgettest::OpenedFiles opened;
    // A file where the export folder should be.
    QFile blocker(XlsxSpreadsheet::exportFolder());
    // The parent folder must exist for the blocking file to be created.
    QDir().mkpath(QFileInfo(blocker).absolutePath());
    // A folder left by an earlier export would keep a file from being opened under that name, so
    // it is removed with everything in it.
    const bool folderThere = QFileInfo(XlsxSpreadsheet::exportFolder()).isDir();
    if (folderThere)
        QDir(XlsxSpreadsheet::exportFolder()).removeRecursively();
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy written(XlsxSpreadsheet::instance(), &XlsxSpreadsheet::workbookWritten);
    qvctest::ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    exportGrid(nullptr);
    // The writer may have reported while the export still ran events.
    ASSERT_TRUE(!written.isEmpty() || written.wait(30000));
    // Lets events still queued after the report run, so that the message has been shown and
    // answered before it is checked.
    QApplication::processEvents();
    const QString path = written.at(0).at(0).toString();
    EXPECT_NE(written.at(0).at(1).toString(), "");
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Export to Excel Failed");
    EXPECT_TRUE(answerer.seen()[0].text.startsWith("Failed to write " + path + ": ")) << answerer.seen()[0].text.toStdString();
    // A file that was not written must not be opened either.
    EXPECT_TRUE(opened.paths.isEmpty());
    // The blocking file has to go, or later exports could not make their folder.
    QFile::remove(XlsxSpreadsheet::exportFolder());
}

// The writer takes rows as they come while an export fills a sheet in
// order; a change out of that order has the whole workbook written instead.
TEST(XlsxSpreadsheet, ASheetChangedOutOfOrderIsWrittenWhole)
{
    // A writer of its own, driven with the same request strings the export uses. The objects it
    // returns belong to the caller, hence the unique_ptr around each.
    XlsxSpreadsheet writer;
    QSignalSpy written(&writer, &XlsxSpreadsheet::workbookWritten);
    std::unique_ptr<SpreadsheetObject> excel(writer.createObject("Excel.Application"));
    ASSERT_NE(excel, nullptr);
    EXPECT_EQ(writer.createObject("Other.Application"), nullptr);
    std::unique_ptr<SpreadsheetObject> workbooks(excel->querySubObject("Workbooks()"));
    std::unique_ptr<SpreadsheetObject> workbook(workbooks->querySubObject("Add()"));
    std::unique_ptr<SpreadsheetObject> sheet(workbook->querySubObject("Worksheets(int)", 1));
    ASSERT_NE(sheet, nullptr);
    // A new workbook has one sheet, and asking beyond it gives null; the export takes that as the
    // sign to add one.
    EXPECT_EQ(workbook->querySubObject("Worksheets(int)", 2), nullptr);
    auto used = [&] {
        std::unique_ptr<SpreadsheetObject> range(sheet->querySubObject("UsedRange"));
        return range->dynamicCall("Count").toLongLong();
    };
    // An empty sheet reports a count of 1, not 0. Three rows of two cells then make 6.
    EXPECT_EQ(used(), 1);
    auto set = [&](const char *from, const char *to, const QStringList &values) {
        std::unique_ptr<SpreadsheetObject> range(sheet->querySubObject("Range(QString, QString)", from, to));
        ASSERT_NE(range, nullptr) << from;
        range->setProperty("Value", values);
    };
    set("A1", "B1", {"H1", "H2"});
    set("A2", "B2", {"1", "x"});
    set("A3", "B3", {"2", "y"});
    EXPECT_EQ(used(), 6);
    // Rows count from 1, so A0 is refused, as is a range whose end lies before its start.
    EXPECT_EQ(sheet->querySubObject("Range(QString, QString)", "A0", "B1"), nullptr);
    EXPECT_EQ(sheet->querySubObject("Range(QString, QString)", "B1", "A1"), nullptr);
    // The format arrives after three rows have been set, and the next call sets row 2 again after
    // row 3. Both reach back to rows already given, which breaks the order the stream depends on.
    std::unique_ptr<SpreadsheetObject>(sheet->querySubObject("Columns(int)", 2))->setProperty("NumberFormat", "@");
    set("A2", "B2", {"5", "z"});
    // The two lambdas hold the sheet by reference, so neither may be called from here on.
    sheet.reset();
    // The writer may have reported while the export still ran events.
    ASSERT_TRUE(!written.isEmpty() || written.wait(30000));
    const QString path = written.at(0).at(0).toString();
    EXPECT_EQ(written.at(0).at(1).toString(), "");
    // The stream given up on leaves no file and no word of its own: once
    // every write has ended, all they told is there to be delivered.
    writer.waitForWrites();
    // Reports queued by the ended writes are delivered now, so a count still at 1 shows that the
    // abandoned stream sent none.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(written.size(), 1);
    const QJsonArray sheets = widgettest::readWorkbook(path);
    ASSERT_EQ(sheets.size(), 1);
    using widgettest::cellOf;
    // Row 2 holds the later values 5 and z, and column 2 has the format that was set late; row 3
    // keeps its 2.
    EXPECT_EQ(cellOf(sheets, 0, 1, 0).value("value").toDouble(), 5.0);
    EXPECT_EQ(cellOf(sheets, 0, 1, 1).value("value").toString(), "z");
    EXPECT_EQ(cellOf(sheets, 0, 1, 1).value("format").toString(), "@");
    EXPECT_EQ(cellOf(sheets, 0, 2, 0).value("value").toDouble(), 2.0);
    // No partial file may remain in the export folder, from the abandoned stream or the whole
    // write.
    EXPECT_EQ(QDir(XlsxSpreadsheet::exportFolder()).entryList({"*.part*"}, QDir::Files).size(), 0);
    QFile::remove(path);
}

} // namespace
