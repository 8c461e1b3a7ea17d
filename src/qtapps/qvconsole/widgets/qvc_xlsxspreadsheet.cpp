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
#include <QSet>
#include <QStringEncoder>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <QUrl>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/meta/qvc_messagelater.h"

namespace {

struct Stream;

// One row's texts from column 0, kept in one string: the cell count, the
// end of every cell (two code units each), then the texts. The lists an
// export hands over go again at once, and a large export holds one small
// object per row instead of a string object for every cell.
class Row
{
public:
    Row() = default;
    explicit Row(const QStringList &cells)
    {
        qsizetype size = 1 + 2 * cells.size();
        for (const QString &cell : cells)
            size += cell.size();
        data.reserve(size);
        data += QChar(char16_t(cells.size()));
        quint32 end = 0;
        for (const QString &cell : cells) {
            end += quint32(cell.size());
            data += QChar(char16_t(end >> 16));
            data += QChar(char16_t(end & 0xffff));
        }
        for (const QString &cell : cells)
            data += cell;
    }

    int size() const { return data.isEmpty() ? 0 : data.at(0).unicode(); }
    QStringView at(int cell) const
    {
        const qsizetype texts = 1 + 2 * qsizetype(size());
        const quint32 start = cell ? endOf(cell - 1) : 0;
        return QStringView(data).mid(texts + start, endOf(cell) - start);
    }
    QStringList cells() const
    {
        QStringList all;
        for (int c = 0; c < size(); ++c)
            all.append(at(c).toString());
        return all;
    }

private:
    quint32 endOf(int cell) const
    {
        return quint32(data.at(1 + 2 * cell).unicode()) << 16 | data.at(2 + 2 * cell).unicode();
    }

    QString data;
};

struct Sheet
{
    // Row-major texts from column 0.
    QList<Row> rows;
    QSet<int> textColumns;
    QSet<int> autofitColumns;
    QList<QRect> bold; // x: column, y: row
    bool dirty = false;
    // While the export still sends the rows of this sheet, a worker writes
    // them as they come (see Stream).
    std::shared_ptr<Stream> stream;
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

// The rows of the sheet an export is filling, handed to the worker that
// writes the workbook meanwhile, so that writing overlaps the export. The
// export sends the header, the column formats and then the rows in order;
// anything else (a row out of order, a format changed late) abandons the
// stream, and the workbook is written whole when the sheet is let go.
struct Stream
{
    QMutex mutex;
    QWaitCondition wake;
    QList<Row> pending;
    // Known at the end: the columns to fit to their texts.
    QSet<int> autofitColumns;
    bool ended = false;
    bool abandoned = false;
    // GUI thread only: rows gathered before they go to the worker in one
    // hand-over, not one lock and wake-up each.
    QList<Row> gathered;

    void push(const Row &row)
    {
        gathered.append(row);
        if (gathered.size() >= 512)
            handOver();
    }
    void handOver()
    {
        QMutexLocker locker(&mutex);
        pending.append(gathered);
        gathered.clear();
        wake.wakeOne();
    }
    void end(const QSet<int> &autofit)
    {
        QMutexLocker locker(&mutex);
        pending.append(gathered);
        gathered.clear();
        autofitColumns = autofit;
        ended = true;
        wake.wakeOne();
    }
    void abandon()
    {
        QMutexLocker locker(&mutex);
        abandoned = true;
        wake.wakeOne();
    }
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

// "B12" -> column 1, row 11; false for anything else. Read by hand: the
// export names two cells for every row it writes.
bool parseCell(const QString &text, int *column, int *row)
{
    qsizetype i = 0;
    int c = 0;
    while (i < text.size() && i < 3 && text.at(i) >= QLatin1Char('A') && text.at(i) <= QLatin1Char('Z'))
        c = c * 26 + (text.at(i++).unicode() - u'A' + 1);
    if (i == 0 || i == text.size() || text.at(i) == QLatin1Char('0') || text.size() - i > 7)
        return false;
    int r = 0;
    for (; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
        r = r * 10 + (text.at(i).unicode() - u'0');
    }
    *column = c - 1;
    *row = r - 1;
    return true;
}

// ---------------------------------------------------------------- writing (worker threads)

struct Formats
{
    explicit Formats(lxw_workbook *workbook)
        : workbook(workbook), bold(workbook_add_format(workbook)), text(workbook_add_format(workbook)),
          boldText(workbook_add_format(workbook))
    {
        format_set_bold(bold);
        format_set_num_format(text, "@");
        format_set_bold(boldText);
        format_set_num_format(boldText, "@");
    }

    // A number written with places decimals ("300.00") keeps them in its
    // cell's format: the cell holds the value, and shows it as the grid did.
    lxw_format *decimals(int places)
    {
        places = std::min(places, 30);
        lxw_format *&format = withPlaces[size_t(places)];
        if (!format) {
            format = workbook_add_format(workbook);
            format_set_num_format(format, ("0." + std::string(size_t(places), '0')).c_str());
        }
        return format;
    }

    lxw_workbook *workbook;
    lxw_format *bold;
    lxw_format *text;
    lxw_format *boldText;
    std::array<lxw_format *, 31> withPlaces{};
};

// The decimals a plain number text shows ("300.00" two, "45" and "1e5"
// none).
int shownPlaces(const char *begin, const char *end)
{
    const char *point = std::find(begin, end, '.');
    if (point == end)
        return 0;
    const char *digits = point + 1;
    while (digits < end && *digits >= '0' && *digits <= '9')
        ++digits;
    return digits == end ? int(end - point - 1) : 0;
}

// Writes the rows of one worksheet in order and fits its columns at the end.
class SheetWriter
{
public:
    SheetWriter(lxw_workbook *workbook, Formats &formats, const QSet<int> &textColumns,
                const QList<QRect> &bold)
        : worksheet(workbook_add_worksheet(workbook, nullptr)), formats(formats), textColumns(textColumns),
          bold(bold)
    {
        for (const QRect &cells : bold)
            lastBoldRow = std::max(lastBoldRow, cells.bottom());
    }

    void write(int r, const Row &row)
    {
        const bool anyBold = r <= lastBoldRow;
        if (row.size() > int(longest.size())) {
            longest.resize(size_t(row.size()), 0);
            text.resize(size_t(row.size()));
            for (int c = 0; c < row.size(); ++c)
                text[size_t(c)] = textColumns.contains(c);
        }
        for (int c = 0; c < row.size(); ++c) {
            const QStringView cell = row.at(c);
            longest[size_t(c)] = std::max(longest[size_t(c)], cell.size());
            if (cell.isEmpty())
                continue;
            const bool textColumn = text[size_t(c)];
            lxw_format *format = anyBold && isBold(r, c) ? (textColumn ? formats.boldText : formats.bold)
                                                         : (textColumn ? formats.text : nullptr);
            // Every cell's text goes through one buffer, without an
            // allocation each.
            utf8.resize(size_t(encoder.requiredSpace(cell.size())) + 1);
            char *end = encoder.appendToBuffer(utf8.data(), cell);
            *end = '\0';
            // A cell of a column without the text format is a number when
            // its whole text is one, as the spreadsheet takes it: blanks
            // around it (the driver writes a double as " 5.0e-001") and a
            // plus sign do not make it text.
            double value = 0;
            bool number = false;
            if (!textColumn) {
                const char *begin = utf8.data();
                const char *last = end;
                while (begin < last && *begin == ' ')
                    ++begin;
                while (last > begin && last[-1] == ' ')
                    --last;
                if (last - begin > 1 && *begin == '+' && begin[1] != '-')
                    ++begin;
                const auto [stop, failure] = std::from_chars(begin, last, value);
                number = begin < last && failure == std::errc() && stop == last && std::isfinite(value);
                if (number && !format) {
                    if (const int places = shownPlaces(begin, last))
                        format = formats.decimals(places);
                }
            }
            const lxw_error error =
                number ? worksheet_write_number(worksheet, lxw_row_t(r), lxw_col_t(c), value, format)
                       : worksheet_write_string(worksheet, lxw_row_t(r), lxw_col_t(c), utf8.data(), format);
            if (error != LXW_NO_ERROR && firstError == LXW_NO_ERROR)
                firstError = error;
        }
    }

    // Once per column: a column fitted to its longest text, a text column
    // with the text format for its empty cells.
    void finish(const QSet<int> &autofitColumns)
    {
        for (int c = 0; c < int(longest.size()); ++c) {
            const bool textColumn = textColumns.contains(c);
            const bool fitted = autofitColumns.contains(c);
            if (textColumn || fitted)
                worksheet_set_column(worksheet, lxw_col_t(c), lxw_col_t(c),
                                     fitted ? std::min(255.0, std::max(2.0, double(longest[size_t(c)]) * 1.1 + 1.0))
                                            : LXW_DEF_COL_WIDTH,
                                     textColumn ? formats.text : nullptr);
        }
    }

    lxw_error firstError = LXW_NO_ERROR;

private:
    bool isBold(int row, int column) const
    {
        for (const QRect &cells : bold) {
            if (cells.contains(column, row))
                return true;
        }
        return false;
    }

    lxw_worksheet *worksheet;
    Formats &formats;
    const QSet<int> textColumns;
    const QList<QRect> bold;
    int lastBoldRow = -1;
    std::vector<qsizetype> longest;
    // Whether each column has the text format, looked up once per column.
    std::vector<char> text;
    QStringEncoder encoder{QStringEncoder::Utf8};
    std::vector<char> utf8;
};

// A workbook written into a new file; close() tells why it failed, if it
// did. A file with some cells missing is still usable; one that was not
// closed is not.
class WorkbookFile
{
public:
    WorkbookFile(const QString &temp, const QString &folder) : tmpdir(QFile::encodeName(folder))
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tmpdir.data();
        workbook = workbook_new_opt(QFile::encodeName(temp).constData(), &options);
        if (workbook)
            formats = std::make_unique<Formats>(workbook);
    }

    bool isOpen() const { return workbook != nullptr; }

    void writeSheet(const Sheet &sheet)
    {
        SheetWriter writer = newSheet(sheet.textColumns, sheet.bold);
        for (int r = 0; r < sheet.rows.size(); ++r)
            writer.write(r, sheet.rows.at(r));
        writer.finish(sheet.autofitColumns);
        note(writer.firstError);
    }

    SheetWriter newSheet(const QSet<int> &textColumns, const QList<QRect> &bold)
    {
        return SheetWriter(workbook, *formats, textColumns, bold);
    }

    void note(lxw_error error)
    {
        if (error != LXW_NO_ERROR && firstError == LXW_NO_ERROR)
            firstError = error;
    }

    QString close(bool *usable)
    {
        *usable = false;
        if (!workbook)
            return QStringLiteral("the workbook could not be created");
        const lxw_error closed = workbook_close(workbook);
        workbook = nullptr;
        if (closed != LXW_NO_ERROR)
            return QString::fromUtf8(lxw_strerror(closed));
        *usable = true;
        if (firstError != LXW_NO_ERROR)
            return QStringLiteral("not every cell could be written: ") + QString::fromUtf8(lxw_strerror(firstError));
        return QString();
    }

private:
    QByteArray tmpdir;
    lxw_workbook *workbook = nullptr;
    std::unique_ptr<Formats> formats;
    lxw_error firstError = LXW_NO_ERROR;
};

QList<QPointer<QThread>> &runningWrites()
{
    static QList<QPointer<QThread>> running;
    return running;
}

QList<std::weak_ptr<Stream>> &liveStreams()
{
    static QList<std::weak_ptr<Stream>> streams;
    return streams;
}

// The outcome of one write, read on the GUI thread when its worker ends.
struct Outcome
{
    QString error;
    // An abandoned stream leaves nothing and reports nothing.
    bool dropped = false;
};

// Runs write(temp, folder, &usable) on a worker and puts its file in
// place, unless a later write was placed first; the GUI thread hears of it.
void startWrite(const std::shared_ptr<Application> &application, const std::shared_ptr<Book> &book,
                std::function<QString(const QString &temp, const QString &folder, bool *usable, bool *dropped)> write)
{
    XlsxSpreadsheet *owner = application->owner;
    if (!owner)
        return;
    const quint64 generation = ++book->generations;
    const bool open = application->visible;
    auto outcome = std::make_shared<Outcome>();
    QThread *thread = QThread::create([book, generation, outcome, write] {
        const QString folder = QFileInfo(book->path).absolutePath();
        if (!QDir().mkpath(folder)) {
            outcome->error = QStringLiteral("the folder ") + folder + QStringLiteral(" could not be made");
            return;
        }
        const QString temp = book->path + QStringLiteral(".part") + QString::number(generation);
        bool usable = false;
        outcome->error = write(temp, folder, &usable, &outcome->dropped);
        QMutexLocker locker(&book->writeMutex);
        // A later snapshot already in place is not overwritten by an
        // earlier one that took longer.
        if (outcome->dropped || generation < book->placed) {
            QFile::remove(temp);
            return;
        }
        if (!usable || !QFileInfo::exists(temp) ||
            std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(book->path).constData()) != 0) {
            QFile::remove(temp);
            if (outcome->error.isEmpty())
                outcome->error = QStringLiteral("the file could not be put in place");
            return;
        }
        book->placed = generation;
        book->written = true;
    });
    runningWrites().append(thread);
    const QString path = book->path;
    const int sheets = int(book->sheets.size());
    QObject::connect(thread, &QThread::finished, owner, [owner, thread, path, outcome, open, sheets] {
        runningWrites().removeAll(thread);
        thread->deleteLater();
        if (!outcome->dropped)
            owner->written(path, outcome->error, open, sheets);
    });
    thread->start();
}

// The whole workbook from a snapshot: row lists are shared, not duplicated,
// and the export may go on changing the sheets meanwhile.
void scheduleWrite(const std::shared_ptr<Application> &application, const std::shared_ptr<Book> &book)
{
    QList<Sheet> snapshot;
    for (const std::shared_ptr<Sheet> &sheet : std::as_const(book->sheets)) {
        snapshot.append(*sheet);
        snapshot.last().stream.reset();
    }
    startWrite(application, book, [snapshot](const QString &temp, const QString &folder, bool *usable, bool *) {
        WorkbookFile file(temp, folder);
        if (file.isOpen()) {
            for (const Sheet &sheet : snapshot)
                file.writeSheet(sheet);
        }
        return file.close(usable);
    });
}

// The last sheet of the book is being filled row by row: the sheets before
// it and its rows so far are written now, the rest as the export sends them.
void startStream(const std::shared_ptr<Application> &application, const std::shared_ptr<Book> &book,
                 const std::shared_ptr<Sheet> &sheet)
{
    auto stream = std::make_shared<Stream>();
    sheet->stream = stream;
    liveStreams().removeIf([](const std::weak_ptr<Stream> &each) { return each.expired(); });
    liveStreams().append(stream);
    QList<Sheet> before;
    for (const std::shared_ptr<Sheet> &each : std::as_const(book->sheets)) {
        if (each == sheet)
            break;
        before.append(*each);
        before.last().stream.reset();
    }
    const QList<Row> first = sheet->rows;
    const QSet<int> textColumns = sheet->textColumns;
    const QList<QRect> bold = sheet->bold;
    startWrite(application, book,
               [before, first, textColumns, bold, stream](const QString &temp, const QString &folder, bool *usable,
                                                          bool *dropped) {
                   WorkbookFile file(temp, folder);
                   if (!file.isOpen()) {
                       stream->abandon();
                       return file.close(usable);
                   }
                   for (const Sheet &each : before)
                       file.writeSheet(each);
                   SheetWriter writer = file.newSheet(textColumns, bold);
                   int r = 0;
                   for (; r < first.size(); ++r)
                       writer.write(r, first.at(r));
                   QSet<int> autofit;
                   for (;;) {
                       QList<Row> rows;
                       bool ended = false;
                       {
                           QMutexLocker locker(&stream->mutex);
                           while (stream->pending.isEmpty() && !stream->ended && !stream->abandoned)
                               stream->wake.wait(&stream->mutex);
                           if (stream->abandoned) {
                               *dropped = true;
                               break;
                           }
                           rows.swap(stream->pending);
                           ended = stream->ended;
                           autofit = stream->autofitColumns;
                       }
                       for (const Row &row : std::as_const(rows))
                           writer.write(r++, row);
                       if (ended)
                           break;
                   }
                   writer.finish(autofit);
                   file.note(writer.firstError);
                   return file.close(usable);
               });
}

// An object answers the members it has; any other request gives nothing.
class Member : public SpreadsheetObject
{
public:
    SpreadsheetObject *querySubObject(const char *, const QVariant &, const QVariant &) override { return nullptr; }
    QVariant dynamicCall(const char *) override { return QVariant(); }
    void setProperty(const char *, const QVariant &) override {}
};

class RangeObject : public Member
{
public:
    RangeObject(std::shared_ptr<Application> application, std::shared_ptr<Book> book, std::shared_ptr<Sheet> sheet,
                const QRect &cells)
        : application(std::move(application)), book(std::move(book)), sheet(std::move(sheet)), cells(cells)
    {
    }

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
        const QStringList values = value.toStringList();
        const int width = cells.width();
        sheet->dirty = true;
        // The export writes row after row: each whole row is kept, and from
        // the first row below the header on it goes to a worker.
        if (cells.left() == 0 && cells.height() == 1 && values.size() == width &&
            cells.top() == sheet->rows.size()) {
            sheet->rows.append(Row(values));
            if (sheet->stream)
                sheet->stream->push(sheet->rows.last());
            else if (cells.top() == 1 && book->sheets.last() == sheet)
                startStream(application, book, sheet);
            return;
        }
        abandonStream(*sheet);
        for (int r = cells.top(), i = 0; r <= cells.bottom(); ++r) {
            while (r >= sheet->rows.size())
                sheet->rows.append(Row());
            QStringList row = sheet->rows.at(r).cells();
            if (row.size() < cells.left() + width)
                row.resize(cells.left() + width);
            for (int c = 0; c < width; ++c, ++i)
                row[cells.left() + c] = i < values.size() ? values.at(i) : QString();
            sheet->rows[r] = Row(row);
        }
    }

    static void abandonStream(Sheet &sheet)
    {
        if (sheet.stream) {
            sheet.stream->abandon();
            sheet.stream.reset();
        }
    }

private:
    std::shared_ptr<Application> application;
    std::shared_ptr<Book> book;
    std::shared_ptr<Sheet> sheet;
    QRect cells;
};

class FontObject : public Member
{
public:
    FontObject(std::shared_ptr<Sheet> sheet, const QRect &cells) : sheet(std::move(sheet)), cells(cells) {}

    void setProperty(const char *name, const QVariant &value) override
    {
        if (qstrcmp(name, "Bold") == 0 && value.toBool()) {
            RangeObject::abandonStream(*sheet);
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

class ColumnObject : public Member
{
public:
    ColumnObject(std::shared_ptr<Sheet> sheet, int column) : sheet(std::move(sheet)), column(column) {}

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
        RangeObject::abandonStream(*sheet);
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

class SheetObject : public Member
{
public:
    SheetObject(std::shared_ptr<Application> application, std::shared_ptr<Book> book, std::shared_ptr<Sheet> sheet)
        : application(std::move(application)), book(std::move(book)), sheet(std::move(sheet))
    {
    }
    // Letting go of a sheet it wrote to ends an export: the workbook goes
    // to its file, or the worker writing it meanwhile finishes it.
    ~SheetObject() override
    {
        if (!sheet->dirty)
            return;
        sheet->dirty = false;
        if (sheet->stream) {
            sheet->stream->end(sheet->autofitColumns);
            sheet->stream.reset();
            return;
        }
        scheduleWrite(application, book);
    }

    SpreadsheetObject *querySubObject(const char *name, const QVariant &first, const QVariant &second) override
    {
        if (qstrcmp(name, "UsedRange") == 0) {
            int columns = 0;
            for (const Row &row : std::as_const(sheet->rows))
                columns = std::max(columns, row.size());
            const int rows = int(sheet->rows.size());
            return new RangeObject(application, book, sheet,
                                   rows && columns ? QRect(0, 0, columns, rows) : QRect(0, 0, 1, 1));
        }
        if (qstrcmp(name, "Range(QString, QString)") == 0) {
            int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
            if (!parseCell(first.toString(), &c1, &r1) || !parseCell(second.toString(), &c2, &r2) || c2 < c1 ||
                r2 < r1)
                return nullptr;
            return new RangeObject(application, book, sheet, QRect(QPoint(c1, r1), QPoint(c2, r2)));
        }
        if (qstrcmp(name, "Columns(int)") == 0) {
            const int column = first.toInt() - 1;
            return column >= 0 ? new ColumnObject(sheet, column) : nullptr;
        }
        return nullptr;
    }

private:
    std::shared_ptr<Application> application;
    std::shared_ptr<Book> book;
    std::shared_ptr<Sheet> sheet;
};

class SheetsObject : public Member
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

private:
    std::shared_ptr<Application> application;
    std::shared_ptr<Book> book;
};

class WorkbookObject : public Member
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

private:
    std::shared_ptr<Application> application;
    std::shared_ptr<Book> book;
};

class WorkbooksObject : public Member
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

private:
    std::shared_ptr<Application> application;
};

// The excel object and the application object alike.
class ApplicationObject : public Member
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
    void setProperty(const char *name, const QVariant &value) override
    {
        if (qstrcmp(name, "Visible") == 0)
            application->visible = value.toBool();
    }

private:
    std::shared_ptr<Application> application;
};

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
    // A stream whose export never ended would keep its worker waiting.
    for (const std::weak_ptr<Stream> &each : std::as_const(liveStreams())) {
        if (std::shared_ptr<Stream> stream = each.lock())
            stream->abandon();
    }
    liveStreams().clear();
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

void XlsxSpreadsheet::written(const QString &path, const QString &error, bool open, int sheets)
{
    ShellServices *services = shellServices();
    QWidget *parent = services ? services->mainWindowWidget() : nullptr;
    emit workbookWritten(path, error);
    // Told from a finished write: the boxes open once that is over.
    if (!error.isEmpty()) {
        showMessageLater(QMessageBox::Warning, parent, QStringLiteral("Export to Excel Failed"),
                         QStringLiteral("Failed to write ") + path + QStringLiteral(": ") + error + QLatin1Char('.'));
        return;
    }
    if (open && !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        // Later exports of the session go to further sheets of the same
        // workbook: the box says so rather than name the file as new.
        showMessageLater(QMessageBox::Information, parent, QStringLiteral("Export to Excel"),
                         (sheets > 1 ? QStringLiteral("The results were added as sheet ") + QString::number(sheets) +
                                           QStringLiteral(" to ") + path
                                     : QStringLiteral("The results were written to ") + path) +
                             QStringLiteral(", but no program could be started to open it."));
}
