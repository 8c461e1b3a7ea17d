// Grid export to a spreadsheet. exportModelToExcel writes a model's header
// and rows into a free sheet of the session's workbook through a small
// automation vocabulary: objects are asked for sub-objects by member name
// (with up to two arguments), members are called, properties are set. The
// requests and their order are those a spreadsheet application answers by
// automation: "Application()", "Workbooks()", "Add()", "Worksheets",
// "Worksheets(int)", "UsedRange" and "Count", "Activate", "Range(QString,
// QString)" with "Value" and "Font"/"Bold", "Columns(int)" with
// "NumberFormat" and "Autofit".
//
// The installed automation is the workbook writer XlsxSpreadsheet unless a
// test installs another (the recording fake of the tests).
#pragma once

#include <QString>
#include <QVariant>

class QAbstractItemModel;

// One automation object. The caller owns what querySubObject gives.
class SpreadsheetObject
{
public:
    virtual ~SpreadsheetObject();

    // A new object for the member, or null when the request fails.
    virtual SpreadsheetObject *querySubObject(const char *name, const QVariant &first = QVariant(),
                                              const QVariant &second = QVariant()) = 0;
    virtual QVariant dynamicCall(const char *name) = 0;
    virtual void setProperty(const char *name, const QVariant &value) = 0;
};

class SpreadsheetAutomation
{
public:
    virtual ~SpreadsheetAutomation();

    // The application object for a class name ("Excel.Application"), or
    // null when there is none. The caller owns it.
    virtual SpreadsheetObject *createObject(const QString &className) = 0;
};

// The installed automation; null restores the workbook writer. The caller
// keeps ownership of what it installs.
void setSpreadsheetAutomation(SpreadsheetAutomation *automation);
SpreadsheetAutomation *spreadsheetAutomation();

// The spreadsheet's name of a 1-based column: A to Z, AA to ZZ, AAA on.
QString spreadsheetColumnName(int column);

// Writes model (header and every row, display texts, "(null)" cells as
// nullText) into the first sheet of the main window's session from its
// counter on that holds at most one cell, or into a new sheet. With a
// column description model (one row per column, the SQL type name in its
// column 1), the columns whose type is not numeric get the text format "@"
// first. Failures are handled inside: the export stops silently, or warns
// when a row cannot be written.
void exportModelToExcel(const QString &nullText, QAbstractItemModel *model, QAbstractItemModel *columnTypes);
