// XlsxSpreadsheet: the spreadsheet the grid export drives on this platform,
// written as an Office Open XML workbook (libxlsxwriter) and opened with the
// desktop's default program.
//
// It answers the export's automation requests on a workbook kept in memory:
// "Application()" and "Workbooks()" always answer; "Add()" on the workbooks
// makes a workbook of one empty sheet whose file is
// ~/.qvconsole/exports/results-YYYYMMDD-HHMMSS[-n].xlsx; further exports of
// the session add sheets to it. The workbook is written to its file on a
// worker thread: while an export fills the last sheet row by row, the worker
// writes the rows as they come, and finishes the file when the export lets
// go of the sheet; after any other change, the whole workbook is written
// from a snapshot of the texts when the sheet is let go. The file is then
// opened when the application was made visible.
// A workbook whose file was deleted after it was written no longer answers
// "Worksheets", as a workbook the user has closed.
//
// Cells of columns with the text format "@" are written as text; other
// cells as numbers when their whole text is one, else as text. "Autofit"
// sizes a column to its longest text.
#pragma once

#include <QObject>
#include <QString>

#include "qtapps/qvconsole/widgets/qvc_spreadsheet.h"

class XlsxSpreadsheet : public QObject, public SpreadsheetAutomation
{
    Q_OBJECT

public:
    // The process's writer, made on the first call, a child of the
    // application object.
    static XlsxSpreadsheet *instance();

    explicit XlsxSpreadsheet(QObject *parent = nullptr);
    // Waits for the workbooks still being written.
    ~XlsxSpreadsheet() override;

    SpreadsheetObject *createObject(const QString &className) override;

    // Blocks until every workbook handed to a worker so far is written.
    void waitForWrites();
    // The folder of the workbook files.
    static QString exportFolder();
    // On the GUI thread when a worker has finished a workbook: tells the
    // user of a failure, or opens the file when the export made the
    // application visible.
    // sheets: how many sheets the workbook then held.
    void written(const QString &path, const QString &error, bool open, int sheets = 1);

signals:
    // A workbook was written (error empty) or could not be (error says why).
    void workbookWritten(const QString &path, const QString &error);
};
