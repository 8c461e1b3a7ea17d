/*
 * Copies a grid model into one worksheet through requests made by member name. The application,
 * workbook collection and workbook are kept in the ExcelSession from shellServices() and reused by
 * later exports, while sheets, ranges and fonts last only for one call. An export fills in
 * whatever the session lacks, picks a sheet, then writes header, column formats, rows and column
 * widths in that order. The installed automation is consulted only while the session has no excel
 * object, so installing another leaves a session that has one unchanged.
 */
#include "qtapps/qvconsole/widgets/qvc_spreadsheet.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QAbstractProxyModel>
#include <QStringList>

#include <memory>

#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/widgets/qvc_eventpump.h"
#include "qtapps/qvconsole/widgets/qvc_excelsession.h"
#include "qtapps/qvconsole/widgets/qvc_xlsxspreadsheet.h"

namespace {

// Not owned; while null, spreadsheetAutomation() falls back to XlsxSpreadsheet::instance().
SpreadsheetAutomation *installed = nullptr;

// Matches by substring, so "bigint" passes through "int" and "decimal(10,2)" through "decimal".
// The match is case-sensitive: callers pass the name in lower case.
bool isNumericType(const QString &typeName)
{
    for (const char *numeric : {"int", "real", "float", "double", "decimal", "numeric"}) {
        if (typeName.contains(QLatin1String(numeric)))
            return true;
    }
    return false;
}

// Holds the wait cursor while the export runs.
struct WaitCursor
{
    // Qt stacks override cursors, so each set needs exactly one restore; tying the pair to a scope
    // covers every early return of the export.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

SpreadsheetObject::~SpreadsheetObject() = default;

SpreadsheetAutomation::~SpreadsheetAutomation() = default;

// Releases in the reverse of the order in which the export obtains them, each object before the
// one it was asked from. Members never filled are null, which delete ignores.
ExcelSession::~ExcelSession()
{
    delete workbook;
    delete workbooks;
    delete application;
    delete excel;
}

void setSpreadsheetAutomation(SpreadsheetAutomation *automation)
{
    installed = automation;
}

SpreadsheetAutomation *spreadsheetAutomation()
{
    return installed ? installed : XlsxSpreadsheet::instance();
}

// Base 26 without a zero digit, hence the n - 1 in both steps. 28 gives 27 % 26 = 1, "B", then 27
// / 26 = 1, "A": "AB". Zero or less gives an empty name.
QString spreadsheetColumnName(int column)
{
    QString name;
    for (int n = column; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

void exportModelToExcel(const QString &nullText, QAbstractItemModel *model, QAbstractItemModel *columnTypes)
{
    ShellServices *services = shellServices();
    ExcelSession *session = services ? services->excelSession() : nullptr;
    if (!model || !session)
        return;
    const WaitCursor waiting;
    // Each link is stored as soon as it is obtained, so after a failure further down the next
    // export resumes from there.
    if (!session->excel)
        session->excel = spreadsheetAutomation()->createObject(QStringLiteral("Excel.Application"));
    if (!session->excel)
        return;
    if (!session->application) {
        session->application = session->excel->querySubObject("Application()");
        if (!session->application)
            return;
    }
    if (!session->workbooks) {
        session->workbooks = session->excel->querySubObject("Workbooks()");
        if (!session->workbooks)
            return;
    }
    if (!session->workbook) {
        session->workbook = session->workbooks->querySubObject("Add()");
    } else {
        // A workbook the user has closed no longer answers.
        std::unique_ptr<SpreadsheetObject> sheets(session->workbook->querySubObject("Worksheets"));
        if (!sheets) {
            delete session->workbook;
            session->workbook = session->workbooks->querySubObject("Add()");
            // The counter belongs to the workbook: a new one is searched from its first sheet
            // again.
            session->sheetIndex = 0;
        }
    }
    if (!session->workbook)
        return;
    session->application->setProperty("Visible", true);

    // The first sheet from the counter on that holds at most one cell; a
    // sheet whose used range cannot be had is passed over like a full one.
    std::unique_ptr<SpreadsheetObject> sheet(session->workbook->querySubObject("Worksheets(int)",
                                                                              session->sheetIndex + 1));
    while (sheet) {
        std::unique_ptr<SpreadsheetObject> used(sheet->querySubObject("UsedRange"));
        // An empty sheet still reports a used range of one cell, A1, so the test is for at most
        // one, not for zero.
        if (used && used->dynamicCall("Count").toLongLong() <= 1)
            break;
        ++session->sheetIndex;
        sheet.reset(session->workbook->querySubObject("Worksheets(int)", session->sheetIndex + 1));
    }
    if (!sheet) {
        std::unique_ptr<SpreadsheetObject> sheets(session->workbook->querySubObject("Worksheets"));
        if (!sheets)
            return;
        sheet.reset(sheets->querySubObject("Add()"));
        if (!sheet)
            return;
    }
    // Steps past the sheet just taken, so the next export starts its search behind it.
    ++session->sheetIndex;
    sheet->dynamicCall("Activate");

    // The model may be destroyed while the row loop runs; the pointer then turns null and the loop
    // ends.
    const QPointer<QAbstractItemModel> guarded(model);
    const int columns = model->columnCount();
    const QString last = spreadsheetColumnName(columns);

    QStringList header;
    for (int c = 0; c < columns; ++c)
        header.append(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    if (std::unique_ptr<SpreadsheetObject> range{
            sheet->querySubObject("Range(QString, QString)", QStringLiteral("A1"), last + QLatin1Char('1'))}) {
        range->setProperty("Value", header);
        if (std::unique_ptr<SpreadsheetObject> font{range->querySubObject("Font")})
            font->setProperty("Bold", true);
    }

    // Row c of the description model describes grid column c. The format has to be set before the
    // values go in, or a text such as "007" would be turned into the number 7 on entry.
    if (columnTypes && columnTypes->columnCount() >= 2) {
        const int described = columnTypes->rowCount();
        for (int c = 0; c < columns && c < described; ++c) {
            const QString type = columnTypes->data(columnTypes->index(c, 1), Qt::DisplayRole).toString().toLower();
            std::unique_ptr<SpreadsheetObject> column(sheet->querySubObject("Columns(int)", c + 1));
            if (column && !isNumericType(type))
                column->setProperty("NumberFormat", QStringLiteral("@"));
        }
    }

    // The console's result rows are read as they are stored, a row at a
    // time; the grid shows them so, but for the floating-point values,
    // which it shows as plain numbers (0.5 for the driver's
    // " 5.00000000000000e-001"), and which go over as shown.
    auto *proxy = qobject_cast<QAbstractProxyModel *>(model);
    auto *results = qobject_cast<SQLStatementResults *>(proxy ? proxy->sourceModel() : model);
    // With differing column counts the stored texts would not line up with the grid's columns, so
    // the cells are read through the model instead.
    if (results && proxy && proxy->columnCount() != results->columnCount())
        results = nullptr;
    QList<int> plainColumns;
    if (auto *sorting = qobject_cast<SQLStatementResultsProxyModel *>(proxy); results && sorting) {
        for (int c = 0; c < columns; ++c) {
            if (sorting->showsPlainNumbers(c))
                plainColumns.append(c);
        }
    }
    EventPump pump;
    const int rows = model->rowCount();
    // Rows arriving after the start are not taken, and a grid that shrinks ends the loop early.
    // guarded is tested before it is used.
    for (int r = 0; r < rows && guarded && r < guarded->rowCount(); ++r) {
        QStringList values;
        if (results) {
            // A proxy may order rows differently from its source, so the grid row is mapped first.
            values = results->rowTexts(proxy ? proxy->mapToSource(proxy->index(r, 0)).row() : r);
            // Makes the list exactly as wide as the range and keeps the plainColumns indexes below
            // valid.
            values.resize(columns);
            for (int c : std::as_const(plainColumns))
                values[c] = plainFloatingText(values.at(c));
        } else {
            values.reserve(columns);
            for (int c = 0; c < columns; ++c)
                values.append(model->data(model->index(r, c), Qt::DisplayRole).toString());
        }
        for (QString &text : values) {
            if (text.size() == 6 && text == QLatin1String("(null)"))
                text = nullText;
        }
        // Sheet rows count from 1 and the header holds row 1, so model row 0 with three columns
        // goes to A2:C2.
        const QString row = QString::number(r + 2);
        std::unique_ptr<SpreadsheetObject> range(
            sheet->querySubObject("Range(QString, QString)", QString(QLatin1Char('A') + row), QString(last + row)));
        // Rows already written stay, and the column widths are still fitted. services is not null
        // here, since session came from it.
        if (!range) {
            QMessageBox::warning(services->mainWindowWidget(), QStringLiteral("Export to Excel Failed"),
                                 QStringLiteral("Failed to fully write data, did you double click in the Excel workbook?"),
                                 QMessageBox::Ok);
            break;
        }
        range->setProperty("Value", values);
        pump();
    }

    // Runs last because the fitted width depends on the contents. It uses the column count taken
    // earlier, as the model may be gone by now.
    for (int c = 0; c < columns; ++c) {
        if (std::unique_ptr<SpreadsheetObject> column{sheet->querySubObject("Columns(int)", c + 1)})
            column->dynamicCall("Autofit");
    }
}
