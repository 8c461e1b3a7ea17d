#include "qtapps/qvconsole/widgets/qvc_xlsxspreadsheet.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>

#include "qtapps/qvconsole/exec/qvc_shellservices.h"

namespace {

struct Sheet
{
    // Row-major texts from column 0; a row list is shared with the model's
    // snapshot, not copied.
    QList<QStringList> rows;
    QSet<int> textColumns;
    QSet<int> autofitColumns;
    QList<QRect> bold; // x: column, y: row
    bool dirty = false;
};

struct Book
{
    QString path;
    QList<std::shared_ptr<Sheet>> sheets;
    // Set once a write has put the file in place: from then on a missing
    // file means the user has let the workbook go.
    std::atomic<bool> written{false};
    QMutex writeMutex;
    quint64 generations = 0;
    quint64 placed = 0;
};

struct Application
{
    QPointer<XlsxSpreadsheet> owner;
    bool visible = false;
};

// The file names handed out in this run, also those not written yet.
QSet<QString> &takenPaths()
{
    static QSet<QString> taken;
    return taken;
}

QString newWorkbookPath()
{
    const QString base = XlsxSpreadsheet::exportFolder() + QStringLiteral("/results-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = base + QStringLiteral(".xlsx");
    for (int n = 1; QFileInfo::exists(path) || takenPaths().contains(path); ++n)
        path = base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".xlsx");
    takenPaths().insert(path);
    return path;
}

// "B12" -> column 1, row 11; false for anything else.
bool parseCell(const QString &text, int *column, int *row)
{
    static const QRegularExpression cell(QStringLiteral("^([A-Z]{1,3})([1-9][0-9]{0,6})$"));
    const QRegularExpressionMatch match = cell.match(text);
    if (!match.hasMatch())
        return false;
    int c = 0;
    for (const QChar letter : match.captured(1))
        c = c * 26 + (letter.unicode() - u'A' + 1);
    *column = c - 1;
    *row = match.captured(2).toInt() - 1;
    return true;
}

class SheetObject;

class RangeObject : public SpreadsheetObject
{
public:
    RangeObject(std::shared_ptr<Sheet> sheet, const QRect &cells) : sheet(std::move(sheet)), cells(cells) {}

    SpreadsheetObject *querySubObject(const char *name, const QVariant &, const QVariant &) override;
    QVariant dynamicCall(const char *name) override
    {
        if (qstrcmp(name, "Count") == 0)
            return qlonglong(std::max(1, cells.width() * cells.height()));
        return QVariant();
    }
    void setProperty(const char *name, const QVariant &value) override
    {
        if (qstrcmp(name, "Value") != 0)
            return;
        QStringList values = value.toStringList();
        const int width = cells.width();
        sheet->dirty = true;
        for (int r = cells.top(), i = 0; r <= cells.bottom(); ++r) {
            if (r >= sheet->rows.size())
                sheet->rows.resize(r + 1);
            QStringList &row = sheet->rows[r];
            if (cells.left() == 0 && row.isEmpty() && cells.height() == 1 && values.size() == width) {
                row = values;
                return;
            }
            if (row.size() < cells.left() + width)
                row.resize(cells.left() + width);
            for (int c = 0; c < width; ++c, ++i)
                row[cells.left() + c] = i < values.size() ? values.at(i) : QString();
        }
    }

private:
    std::shared_ptr<Sheet> sheet;
    QRect cells;
};

class FontObject : public SpreadsheetObject
{
public:
    FontObject(std::shared_ptr<Sheet> sheet, const QRect &cells) : sheet(std::move(sheet)), cells(cells) {}

    SpreadsheetObject *querySubObject(const char *, const QVariant &, const QVariant &) override { return nullptr; }
    QVariant dynamicCall(const char *) override { return QVariant(); }
    void setProperty(const char *name, const QVariant &value) override
    {
        if (qstrcmp(name, "Bold") == 0 && value.toBool()) {
            sheet->bold.append(cells);
            sheet->dirty = true;
        }
    }

private:
    std::shared_ptr<Sheet> sheet;
    QRect cells;
};

SpreadsheetObject *RangeObject::querySubObject(const char *name, const QVariant &, const QVariant &)
{
    if (qstrcmp(name, "Font") == 0)
        return new FontObject(sheet, cells);
    return nullptr;
}

class ColumnObject : public SpreadsheetObject
{
public:
    ColumnObject(std::shared_ptr<Sheet> sheet, int column) : sheet(std::move(sheet)), column(column) {}

    SpreadsheetObject *querySubObject(const char *, const QVariant &, const QVariant &) override { return nullptr; }
    QVariant dynamicCall(const char *name) override
    {
        if (qstrcmp(name, "Autofit") == 0) {
            sheet->autofitColumns.insert(column);
            sheet->dirty = true;
        }
        return QVariant();
    }
    void setProperty(const char *name, const QVariant &value) override
    {
        if (qstrcmp(name, "NumberFormat") != 0)
            return;
        if (value.toString() == QLatin1String("@"))
            sheet->textColumns.insert(column);
        else
            sheet->textColumns.remove(column);
        sheet->dirty = true;
    }

private:
    std::shared_ptr<Sheet> sheet;
    int column;
};

void scheduleWrite(const std::shared_ptr<Application> &application, const std::shared_ptr<Book> &book);

class SheetObject : public SpreadsheetObject
{
public:
    SheetObject(std::shared_ptr<Application> application, std::shared_ptr<Book> book, std::shared_ptr<Sheet> sheet)
        : application(std::move(application)), book(std::move(book)), sheet(std::move(sheet))
    {
    }
    // Letting go of a sheet it wrote to ends an export: the workbook goes
    // to its file.
    ~SheetObject() override
    {
        if (sheet->dirty) {
            sheet->dirty = false;
            scheduleWrite(application, book);
        }
    }

    SpreadsheetObject *querySubObject(const char *name, const QVariant &first, const QVariant &second) override
    {
        if (qstrcmp(name, "UsedRange") == 0) {
            int columns = 0;
            for (const QStringList &row : std::as_const(sheet->rows))
                columns = std::max(columns, int(row.size()));
            const int rows = int(sheet->rows.size());
            return new RangeObject(sheet, rows && columns ? QRect(0, 0, columns, rows) : QRect(0, 0, 1, 1));
        }
        if (qstrcmp(name, "Range(QString, QString)") == 0) {
            int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
            if (!parseCell(first.toString(), &c1, &r1) || !parseCell(second.toString(), &c2, &r2) || c2 < c1 ||
                r2 < r1)
                return nullptr;
            return new RangeObject(sheet, QRect(QPoint(c1, r1), QPoint(c2, r2)));
        }
        if (qstrcmp(name, "Columns(int)") == 0) {
            const int column = first.toInt() - 1;
            return column >= 0 ? new ColumnObject(sheet, column) : nullptr;
        }
        return nullptr;
    }
    QVariant dynamicCall(const char *) override { return QVariant(); }
    void setProperty(const char *, const QVariant &) override {}

private:
    std::shared_ptr<Application> application;
    std::shared_ptr<Book> book;
    std::shared_ptr<Sheet> sheet;
};

class SheetsObject : public SpreadsheetObject
{
public:
    SheetsObject(std::shared_ptr<Application> application, std::shared_ptr<Book> book)
        : application(std::move(application)), book(std::move(book))
    {
    }

    SpreadsheetObject *querySubObject(const char *name, const QVariant &, const QVariant &) override
    {
        if (qstrcmp(name, "Add()") != 0)
            return nullptr;
        auto sheet = std::make_shared<Sheet>();
        book->sheets.append(sheet);
        return new SheetObject(application, book, sheet);
    }
    QVariant dynamicCall(const char *) override { return QVariant(); }
    void setProperty(const char *, const QVariant &) override {}

private:
    std::shared_ptr<Application> application;
    std::shared_ptr<Book> book;
};

class WorkbookObject : public SpreadsheetObject
{
public:
    WorkbookObject(std::shared_ptr<Application> application, std::shared_ptr<Book> book)
        : application(std::move(application)), book(std::move(book))
    {
    }

    SpreadsheetObject *querySubObject(const char *name, const QVariant &first, const QVariant &) override
    {
        if (book->written && !QFileInfo::exists(book->path))
            return nullptr;
        if (qstrcmp(name, "Worksheets") == 0)
            return new SheetsObject(application, book);
        if (qstrcmp(name, "Worksheets(int)") == 0) {
            const int index = first.toInt();
            if (index < 1 || index > book->sheets.size())
                return nullptr;
            return new SheetObject(application, book, book->sheets.at(index - 1));
        }
        return nullptr;
    }
    QVariant dynamicCall(const char *) override { return QVariant(); }
    void setProperty(const char *, const QVariant &) override {}

private:
    std::shared_ptr<Application> application;
    std::shared_ptr<Book> book;
};

class WorkbooksObject : public SpreadsheetObject
{
public:
    explicit WorkbooksObject(std::shared_ptr<Application> application) : application(std::move(application)) {}

    SpreadsheetObject *querySubObject(const char *name, const QVariant &, const QVariant &) override
    {
        if (qstrcmp(name, "Add()") != 0)
            return nullptr;
        auto book = std::make_shared<Book>();
        book->path = newWorkbookPath();
        book->sheets.append(std::make_shared<Sheet>());
        return new WorkbookObject(application, book);
    }
    QVariant dynamicCall(const char *) override { return QVariant(); }
    void setProperty(const char *, const QVariant &) override {}

private:
    std::shared_ptr<Application> application;
};

// The excel object and the application object alike.
class ApplicationObject : public SpreadsheetObject
{
public:
    explicit ApplicationObject(std::shared_ptr<Application> application) : application(std::move(application)) {}

    SpreadsheetObject *querySubObject(const char *name, const QVariant &, const QVariant &) override
    {
        if (qstrcmp(name, "Application()") == 0)
            return new ApplicationObject(application);
        if (qstrcmp(name, "Workbooks()") == 0)
            return new WorkbooksObject(application);
        return nullptr;
    }
    QVariant dynamicCall(const char *) override { return QVariant(); }
    void setProperty(const char *name, const QVariant &value) override
    {
        if (qstrcmp(name, "Visible") == 0)
            application->visible = value.toBool();
    }

private:
    std::shared_ptr<Application> application;
};

// ---------------------------------------------------------------- writing

// A column's width in characters of the default font, for its longest text.
double fittedWidth(const Sheet &sheet, int column)
{
    qsizetype longest = 0;
    for (const QStringList &row : sheet.rows) {
        if (column < row.size())
            longest = std::max(longest, row.at(column).size());
    }
    return std::min(255.0, std::max(2.0, double(longest) * 1.1 + 1.0));
}

bool isBold(const Sheet &sheet, int row, int column)
{
    for (const QRect &cells : sheet.bold) {
        if (cells.contains(column, row))
            return true;
    }
    return false;
}

// Writes the sheets into a new file at temp; the reason on failure. A file
// with some cells missing is still usable; one that was not closed is not.
QString writeBook(const QString &temp, const QString &folder, const QList<Sheet> &sheets, bool *usable)
{
    *usable = false;
    QByteArray tmpdir = QFile::encodeName(folder);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    lxw_workbook *workbook = workbook_new_opt(QFile::encodeName(temp).constData(), &options);
    if (!workbook)
        return QStringLiteral("the workbook could not be created");
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);
    lxw_format *text = workbook_add_format(workbook);
    format_set_num_format(text, "@");
    lxw_format *boldText = workbook_add_format(workbook);
    format_set_bold(boldText);
    format_set_num_format(boldText, "@");

    lxw_error firstError = LXW_NO_ERROR;
    QByteArray utf8;
    for (const Sheet &sheet : sheets) {
        lxw_worksheet *worksheet = workbook_add_worksheet(workbook, nullptr);
        int columns = 0;
        for (const QStringList &row : sheet.rows)
            columns = std::max(columns, int(row.size()));
        for (int c = 0; c < columns; ++c) {
            const bool textColumn = sheet.textColumns.contains(c);
            const bool fitted = sheet.autofitColumns.contains(c);
            if (textColumn || fitted)
                worksheet_set_column(worksheet, lxw_col_t(c), lxw_col_t(c),
                                     fitted ? fittedWidth(sheet, c) : LXW_DEF_COL_WIDTH, textColumn ? text : nullptr);
        }
        const bool anyBold = !sheet.bold.isEmpty();
        for (int r = 0; r < sheet.rows.size(); ++r) {
            const QStringList &row = sheet.rows.at(r);
            for (int c = 0; c < row.size(); ++c) {
                const QString &cell = row.at(c);
                if (cell.isEmpty())
                    continue;
                const bool textColumn = sheet.textColumns.contains(c);
                lxw_format *format = anyBold && isBold(sheet, r, c) ? (textColumn ? boldText : bold)
                                                                    : (textColumn ? text : nullptr);
                lxw_error error;
                bool number = false;
                double value = 0;
                if (!textColumn) {
                    value = cell.toDouble(&number);
                    number = number && std::isfinite(value);
                }
                if (number) {
                    error = worksheet_write_number(worksheet, lxw_row_t(r), lxw_col_t(c), value, format);
                } else {
                    utf8 = cell.toUtf8();
                    error = worksheet_write_string(worksheet, lxw_row_t(r), lxw_col_t(c), utf8.constData(), format);
                }
                if (error != LXW_NO_ERROR && firstError == LXW_NO_ERROR)
                    firstError = error;
            }
        }
    }
    const lxw_error closed = workbook_close(workbook);
    if (closed != LXW_NO_ERROR)
        return QString::fromUtf8(lxw_strerror(closed));
    *usable = true;
    if (firstError != LXW_NO_ERROR)
        return QStringLiteral("not every cell could be written: ") + QString::fromUtf8(lxw_strerror(firstError));
    return QString();
}

QList<QPointer<QThread>> &runningWrites()
{
    static QList<QPointer<QThread>> running;
    return running;
}

void scheduleWrite(const std::shared_ptr<Application> &application, const std::shared_ptr<Book> &book)
{
    XlsxSpreadsheet *owner = application->owner;
    if (!owner)
        return;
    // The worker reads a copy: row lists are shared, not duplicated, and the
    // export may go on changing the sheets meanwhile.
    QList<Sheet> snapshot;
    for (const std::shared_ptr<Sheet> &sheet : std::as_const(book->sheets))
        snapshot.append(*sheet);
    const quint64 generation = ++book->generations;
    const bool open = application->visible;
    auto error = std::make_shared<QString>();
    QThread *thread = QThread::create([book, snapshot, generation, error] {
        const QString folder = QFileInfo(book->path).absolutePath();
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("the folder ") + folder + QStringLiteral(" could not be made");
            return;
        }
        const QString temp = book->path + QStringLiteral(".part") + QString::number(generation);
        bool usable = false;
        *error = writeBook(temp, folder, snapshot, &usable);
        QMutexLocker locker(&book->writeMutex);
        // A later snapshot already in place is not overwritten by an
        // earlier one that took longer.
        if (generation < book->placed) {
            QFile::remove(temp);
            return;
        }
        if (!usable || !QFileInfo::exists(temp) ||
            std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(book->path).constData()) != 0) {
            QFile::remove(temp);
            if (error->isEmpty())
                *error = QStringLiteral("the file could not be put in place");
            return;
        }
        book->placed = generation;
        book->written = true;
    });
    runningWrites().append(thread);
    const QString path = book->path;
    QObject::connect(thread, &QThread::finished, owner, [owner, thread, path, error, open] {
        runningWrites().removeAll(thread);
        thread->deleteLater();
        owner->written(path, *error, open);
    });
    thread->start();
}

} // namespace

XlsxSpreadsheet *XlsxSpreadsheet::instance()
{
    static QPointer<XlsxSpreadsheet> theInstance;
    if (!theInstance)
        theInstance = new XlsxSpreadsheet(QCoreApplication::instance());
    return theInstance;
}

XlsxSpreadsheet::XlsxSpreadsheet(QObject *parent) : QObject(parent) {}

XlsxSpreadsheet::~XlsxSpreadsheet()
{
    waitForWrites();
}

QString XlsxSpreadsheet::exportFolder()
{
    return QDir::homePath() + QStringLiteral("/.qvconsole/exports");
}

SpreadsheetObject *XlsxSpreadsheet::createObject(const QString &className)
{
    if (className != QLatin1String("Excel.Application"))
        return nullptr;
    auto application = std::make_shared<Application>();
    application->owner = this;
    return new ApplicationObject(application);
}

void XlsxSpreadsheet::waitForWrites()
{
    const QList<QPointer<QThread>> running = runningWrites();
    for (const QPointer<QThread> &thread : running) {
        if (thread)
            thread->wait();
    }
}

void XlsxSpreadsheet::written(const QString &path, const QString &error, bool open)
{
    ShellServices *services = shellServices();
    QWidget *parent = services ? services->mainWindowWidget() : nullptr;
    emit workbookWritten(path, error);
    if (!error.isEmpty()) {
        QMessageBox::warning(parent, QStringLiteral("Export to Excel Failed"),
                             QStringLiteral("Failed to write ") + path + QStringLiteral(": ") + error + QLatin1Char('.'),
                             QMessageBox::Ok);
        return;
    }
    if (open && !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        QMessageBox::information(parent, QStringLiteral("Export to Excel"),
                                 QStringLiteral("The results were written to ") + path +
                                     QStringLiteral(", but no program could be started to open it."),
                                 QMessageBox::Ok);
}
