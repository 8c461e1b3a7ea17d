// ExcelSession: the spreadsheet a grid export writes to, kept by the main
// window between exports (MainWindow::excelSession): the automation objects
// of the spreadsheet application, its workbook and how many of the
// workbook's sheets exports have used or passed over. Empty until the
// first export; exportModelToExcel fills it.
#pragma once

class SpreadsheetObject;

class ExcelSession
{
public:
    ExcelSession() = default;
    // Releases the workbook, the workbooks collection, the application and
    // the excel object, in this order; closes nothing.
    ~ExcelSession();
    ExcelSession(const ExcelSession &) = delete;
    ExcelSession &operator=(const ExcelSession &) = delete;

    SpreadsheetObject *excel = nullptr;
    SpreadsheetObject *application = nullptr;
    SpreadsheetObject *workbooks = nullptr;
    SpreadsheetObject *workbook = nullptr;
    // The next export looks at sheet sheetIndex + 1 first.
    int sheetIndex = 0;
};
