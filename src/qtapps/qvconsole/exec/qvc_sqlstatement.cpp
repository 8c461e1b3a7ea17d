/*
 * Keeps one query's text, progress and result rows, and shows the rows through a sortable table
 * model. A queue thread packs the rows into blocks and stores a count of them. Progress events and
 * a timer then make the GUI thread announce the new rows to views, in slices when many wait. A
 * proxy on top maps shown rows to source rows; it sorts small results at once and large ones by
 * reading keys in parts and ordering them on a pool thread. progressMutex guards a statement's
 * state and rowsMutex guards buffers that may move, so the writer must go through roomFor before
 * it appends.
 */
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QIcon>
#include <QLocale>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <numeric>
#include <optional>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_elapsed.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

// postProgress posts this type and customEvent compares against it. It must hold a registered
// number before the first post, because QObject passes only types from QEvent::User upwards to
// customEvent.
int SQLStatement::progressEventType = 0;

namespace {

const QString statusKey = QStringLiteral("querystatustext");

} // namespace

// ---------------------------------------------------------------- ResultCellLook

void ResultCellLook::setFont(const QString &family, int pointSize)
{
    font.setFamily(family);
    // QFont refuses sizes of zero and below, so these become 8.
    font.setPointSize(pointSize > 0 ? pointSize : 8);
    useDefaultFont = false;
}

QVariant ResultCellLook::data(int role) const
{
    switch (role) {
    case Qt::FontRole:
        // An invalid variant leaves the view to paint with its own font.
        return useDefaultFont ? QVariant() : QVariant(font);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignTop);
    default:
        return QVariant();
    }
}

// ---------------------------------------------------------------- SQLStatementResults

SQLStatementResults::SQLStatementResults(const QStringList &headers, QObject *parent)
    : QAbstractTableModel(parent), columnHeaders(headers)
{
}

SQLStatementResults::~SQLStatementResults() = default;

int SQLStatementResults::rowCount(const QModelIndex &) const
{
    // Rows announced to views, which may be fewer than the rows stored. Counting stored rows here
    // would let a view see rows that no beginInsertRows had told it of.
    return publishedRowCount;
}

int SQLStatementResults::columnCount(const QModelIndex &) const
{
    return columnHeaders.size();
}

// Returns the block to append to, with room for one row of this many cells and code units, so the
// inserts that follow never reallocate. One thread writes, and it alone changes blocks, so it
// reads them without the lock and takes rowsMutex just where a vector is replaced or moves.
SQLStatementResults::Block &SQLStatementResults::roomFor(int cells, size_t units)
{
    if (blocks.empty() || blocks.back()->rowEnds.size() == size_t(rowsPerBlock)) {
        auto block = std::make_unique<Block>();
        QMutexLocker locker(&rowsMutex);
        if (!blocks.empty()) {
            // A full block gives back what it reserved and did not use, and
            // tells the next one how much to reserve.
            Block &full = *blocks.back();
            // Shrinking copies the buffer, so it is done just when more than an eighth is idle:
            // 8000 units in a capacity of 9001 are shrunk, in a capacity of 9000 they are left.
            if (full.text.capacity() - full.text.size() > full.text.size() / 8)
                full.text.shrink_to_fit();
            if (full.cellEnds.capacity() - full.cellEnds.size() > full.cellEnds.size() / 8)
                full.cellEnds.shrink_to_fit();
            lastBlockText = full.text.size();
            lastBlockCells = full.cellEnds.size();
        }
        // A sixteenth more than the last block needed: after a block of 16000 units the next one
        // reserves 17064. The very first block starts at 64 and grows.
        block->text.reserve(lastBlockText + lastBlockText / 16 + 64);
        // With no earlier block to go by, the first row's cell count stands for that of the whole
        // block.
        block->cellEnds.reserve(lastBlockCells ? lastBlockCells : size_t(rowsPerBlock) * size_t(cells));
        // Room for the whole block at once. A block never takes more rows than this, so appending
        // to rowEnds never moves it, and roomFor has no growth step for it.
        block->rowEnds.reserve(rowsPerBlock);
        blocks.push_back(std::move(block));
    }
    Block &block = *blocks.back();
    // Growing a buffer moves the rows already in it: readers must not be
    // inside it meanwhile.
    const bool textFull = block.text.capacity() - block.text.size() < units;
    const bool cellsFull = block.cellEnds.capacity() - block.cellEnds.size() < size_t(cells);
    if (textFull || cellsFull) {
        QMutexLocker locker(&rowsMutex);
        // Capacity grows by at least half, so a block of long rows is moved a few times and not
        // once a row. With 990 of 1000 units used and 20 wanted, the new capacity asked for is
        // max(1010, 1564) = 1564.
        if (textFull)
            block.text.reserve(std::max(block.text.size() + units, block.text.capacity() * 3 / 2 + 64));
        if (cellsFull)
            block.cellEnds.reserve(
                std::max(block.cellEnds.size() + size_t(cells), block.cellEnds.capacity() * 3 / 2 + 16));
    }
    return block;
}

// The release store comes after the row's text and ends are written and pairs with the acquire in
// storedRowCount: a reader that sees the new count also sees the row. A separate load and store is
// enough because just one thread appends.
void SQLStatementResults::rowWritten()
{
    rowsStored.store(rowsStored.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Packs a row as running totals from the block's start. In an empty block, the row "ab", "", "cde"
// gives the text "abcde", cellEnds 2, 2, 5 and rowEnds 3; a following row "f", "g", "h" adds
// cellEnds 6, 7, 8 and rowEnds 6.
void SQLStatementResults::appendRow(const QStringList &row)
{
    size_t units = 0;
    // The length is summed first so that roomFor is asked once for the row and the inserts below
    // stay within the reserved room.
    for (const QString &cell : row)
        units += size_t(cell.size());
    Block &block = roomFor(int(row.size()), units);
    for (const QString &cell : row) {
        const auto *text = reinterpret_cast<const char16_t *>(cell.constData());
        block.text.insert(block.text.end(), text, text + cell.size());
        block.cellEnds.push_back(quint32(block.text.size()));
    }
    block.rowEnds.push_back(quint32(block.cellEnds.size()));
    rowWritten();
}

// Takes a row already packed: ends count from the row's own start and are shifted to count from
// the block's. With 10 units in the block, ends 2 and 5 are stored as 12 and 15. A row without
// cells is stored too, and ends is then not read.
void SQLStatementResults::appendRow(const char16_t *units, const quint32 *ends, int cells)
{
    const size_t length = cells > 0 ? ends[cells - 1] : 0;
    Block &block = roomFor(cells, length);
    // Read before the insert, which changes the size that the ends are shifted by.
    const size_t base = block.text.size();
    block.text.insert(block.text.end(), units, units + length);
    for (int i = 0; i < cells; ++i)
        block.cellEnds.push_back(quint32(base + ends[i]));
    block.rowEnds.push_back(quint32(block.cellEnds.size()));
    rowWritten();
}

// May run ahead of rowCount(), which follows when publishRows has announced the rows.
int SQLStatementResults::storedRowCount() const
{
    return rowsStored.load(std::memory_order_acquire);
}

// Decides up to which row to announce next. Once more than publishThreshold rows wait, slicing
// stays on until the rest fits one slice, even when the backlog has dropped below the threshold.
// Supposing a threshold of 100 and a slice of 40, 130 waiting rows are announced up to 40, 80, 120
// and then 130, where slicing ends.
int publicationTarget(int published, int stored, bool &slicing)
{
    const int waiting = stored - published;
    if (waiting > SQLStatementResults::publishThreshold)
        slicing = true;
    if (!slicing || waiting <= SQLStatementResults::publishSlice) {
        slicing = false;
        return stored;
    }
    return published + SQLStatementResults::publishSlice;
}

void SQLStatementResults::publishRows()
{
    // Progress events and the summary's timer ask too; a queued slice
    // carries on by itself, a turn later.
    if (slicePending)
        return;
    // Read once: the queue thread may add rows meanwhile, and the target must be weighed against
    // the same count it was worked out from.
    const int stored = storedRowCount();
    if (publishedRowCount >= stored)
        return;
    const int target = publicationTarget(publishedRowCount, stored, slicing);
    // A view takes long to digest a huge insertion; the rest follows on the
    // next turns of the event loop, so the window stays live.
    if (target < stored) {
        // Set before the rows are announced, so that a call coming out of the insertion's signals
        // returns at once while a slice is queued.
        slicePending = true;
        // With the model as context, the queued call is dropped if the model is deleted before its
        // turn.
        QMetaObject::invokeMethod(
            this,
            [this] {
                slicePending = false;
                publishRows();
            },
            Qt::QueuedConnection);
    }
    publishUpTo(target);
}

// The count changes between begin and end, as views expect of a model. count must be greater than
// publishedRowCount, otherwise the announced range would be empty; publishRows checks this before
// it calls.
void SQLStatementResults::publishUpTo(int count)
{
    beginInsertRows(QModelIndex(), publishedRowCount, count - 1);
    publishedRowCount = count;
    endInsertRows();
}

// Finds a row's cells inside its block. The pointers lead straight into the block's buffers, which
// roomFor may move, so callers hold rowsMutex for as long as they use them. For a row that is not
// stored, text stays null, which callers test.
SQLStatementResults::StoredRow SQLStatementResults::storedRow(int row) const
{
    StoredRow found;
    if (row < 0 || row >= storedRowCount())
        return found;
    // Through data() only: the queue thread may be moving the ends of the
    // same vectors meanwhile.
    const Block &block = *blocks[size_t(row / rowsPerBlock)];
    const quint32 *rowEnds = block.rowEnds.data();
    const size_t local = size_t(row % rowsPerBlock);
    found.text = block.text.data();
    found.cellEnds = block.cellEnds.data();
    // rowEnds holds totals of cells, so a row starts where the one before it ended. Row
    // rowsPerBlock + 2 is local row 2 of block 1, with cells from rowEnds[1] up to, but not
    // including, rowEnds[2].
    found.firstCell = local ? rowEnds[local - 1] : 0;
    found.lastCell = rowEnds[local];
    return found;
}

QVariant SQLStatementResults::data(const QModelIndex &index, int role) const
{
    switch (role) {
    case Qt::DisplayRole: {
        const int column = index.column();
        QMutexLocker locker(&rowsMutex);
        const StoredRow row = storedRow(index.row());
        // A row may have fewer cells than there are headers; a column past its end gives an
        // invalid variant. The unsigned difference is the row's own cell count.
        if (!row.text || column < 0 || quint32(column) >= row.lastCell - row.firstCell)
            return QVariant();
        const quint32 cell = row.firstCell + quint32(column);
        // Cell ends run on through the block, so the end of the cell before is this cell's start
        // even when that cell belongs to the row above. Just the block's first cell starts at 0.
        const quint32 start = cell ? row.cellEnds[cell - 1] : 0;
        // The text is copied while the lock is held, so the result stays valid when the buffers
        // move later.
        return QString(reinterpret_cast<const QChar *>(row.text + start), qsizetype(row.cellEnds[cell] - start));
    }
    default:
        return look.data(role);
    }
}

namespace {

// Appends a stored row's cells to text with separator between them; the
// cells of plainColumns as plainFloatingText gives them.
template <typename Row>
void appendCells(const Row &found, QChar separator, const QSet<int> &plainColumns, QString &text)
{
    if (!found.text)
        return;
    // Start is looked up once; from then on each cell's end is the next one's start.
    quint32 start = found.firstCell ? found.cellEnds[found.firstCell - 1] : 0;
    for (quint32 cell = found.firstCell; cell < found.lastCell; ++cell) {
        if (cell > found.firstCell)
            text += separator;
        const quint32 end = found.cellEnds[cell];
        const QStringView stored(found.text + start, qsizetype(end - start));
        // The set names columns within the row, while cell counts from the block's start.
        if (plainColumns.contains(int(cell - found.firstCell)))
            appendPlainFloatingText(stored, text);
        else
            text += stored;
        start = end;
    }
}

} // namespace

void SQLStatementResults::appendRowText(int row, QChar separator, QString &text) const
{
    QMutexLocker locker(&rowsMutex);
    appendCells(storedRow(row), separator, QSet<int>(), text);
}

// Appends the given stored rows to text, with lineBreak between them and also before the first one
// if breakFirst is set. A row that is not stored adds just its line break. The lock is held from
// counting to writing, so both passes see the same buffers.
void SQLStatementResults::appendRowsText(const int *rows, int count, QChar separator, QChar lineBreak,
                                         bool breakFirst, const QSet<int> &plainColumns, QString &text) const
{
    QMutexLocker locker(&rowsMutex);
    if (!plainColumns.isEmpty()) {
        // Floating-point columns are copied as the grid shows them, whose
        // text may be longer or shorter than the stored one.
        for (int i = 0; i < count; ++i) {
            if (i > 0 || breakFirst)
                text += lineBreak;
            appendCells(storedRow(rows[i]), separator, plainColumns, text);
        }
        return;
    }
    // The length first, then the rows written in place: appending cell by
    // cell cost a call and a check of room for every cell and separator.
    qsizetype units = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 || breakFirst)
            ++units;
        const StoredRow found = storedRow(rows[i]);
        // A row of n cells has n - 1 separators, so a row without cells must be passed over here
        // or it would count as -1. The rows "ab", "c" and "d", "" need 4 + 1 + 2 = 7 units: text
        // and separators of each, and the break between.
        if (!found.text || found.lastCell == found.firstCell)
            continue;
        const quint32 start = found.firstCell ? found.cellEnds[found.firstCell - 1] : 0;
        units += qsizetype(found.cellEnds[found.lastCell - 1] - start);
        units += qsizetype(found.lastCell - found.firstCell) - 1;
    }
    const qsizetype from = text.size();
    text.resize(from + units);
    // Taken after the resize, which may move the string's buffer.
    char16_t *out = reinterpret_cast<char16_t *>(text.data()) + from;
    const char16_t tab = separator.unicode();
    // Must take the same turns as the counting loop above. A separator or break written here and
    // not counted there would run past the end of the resized string.
    for (int i = 0; i < count; ++i) {
        if (i > 0 || breakFirst)
            *out++ = lineBreak.unicode();
        const StoredRow found = storedRow(rows[i]);
        if (!found.text)
            continue;
        quint32 start = found.firstCell ? found.cellEnds[found.firstCell - 1] : 0;
        for (quint32 cell = found.firstCell; cell < found.lastCell; ++cell) {
            if (cell > found.firstCell)
                *out++ = tab;
            const quint32 end = found.cellEnds[cell];
            out = std::copy(found.text + start, found.text + end, out);
            start = end;
        }
    }
}

// Adds up the code units and cells of the first rows without visiting each row: the last wanted
// row's totals in each block already cover those before it. Separators and line breaks are not
// included.
void SQLStatementResults::storedSize(int rows, qsizetype &units, qsizetype &cells) const
{
    units = 0;
    cells = 0;
    QMutexLocker locker(&rowsMutex);
    rows = std::min(rows, storedRowCount());
    // For rowsPerBlock + 5 rows, the first block is read at its last row end and the second at
    // index 4. A count of zero or less never enters the loop and leaves both sums at 0.
    for (int first = 0; first < rows; first += rowsPerBlock) {
        const Block &block = *blocks[size_t(first / rowsPerBlock)];
        // Through data(), as storedRow reads them.
        const quint32 taken = block.rowEnds.data()[std::min(rows - first, rowsPerBlock) - 1];
        cells += qsizetype(taken);
        units += taken ? qsizetype(block.cellEnds.data()[taken - 1]) : 0;
    }
}

// The list is empty both for a row that is not stored and for one without cells.
QStringList SQLStatementResults::rowTexts(int row) const
{
    QStringList cells;
    QMutexLocker locker(&rowsMutex);
    const StoredRow found = storedRow(row);
    if (!found.text)
        return cells;
    cells.reserve(qsizetype(found.lastCell - found.firstCell));
    quint32 start = found.firstCell ? found.cellEnds[found.firstCell - 1] : 0;
    for (quint32 cell = found.firstCell; cell < found.lastCell; ++cell) {
        const quint32 end = found.cellEnds[cell];
        cells.append(QString(reinterpret_cast<const QChar *>(found.text + start), qsizetype(end - start)));
        start = end;
    }
    return cells;
}

// Calls visit once for each stored row from first to last, both included, and stops at the first
// row not stored. The views point into the blocks and hold only during the call, so visit must
// copy what it keeps. The lock is held throughout, and a writer that needs to move a buffer waits
// for it.
void SQLStatementResults::visitColumn(int first, int last, int column,
                                      const std::function<void(QStringView)> &visit) const
{
    QMutexLocker locker(&rowsMutex);
    for (int row = std::max(first, 0); row <= last; ++row) {
        const StoredRow found = storedRow(row);
        if (!found.text)
            break;
        if (column < 0 || quint32(column) >= found.lastCell - found.firstCell) {
            // A row too short for the column still gets its call, with a null view. Sort keys are
            // numbered by counting these calls, so a skipped row would shift the keys of the rows
            // after it.
            visit(QStringView());
            continue;
        }
        const quint32 cell = found.firstCell + quint32(column);
        const quint32 start = cell ? found.cellEnds[cell - 1] : 0;
        visit(QStringView(found.text + start, qsizetype(found.cellEnds[cell] - start)));
    }
}

QVariant SQLStatementResults::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < columnHeaders.size() ? QVariant(columnHeaders.at(section)) : QVariant();
    return QString::number(section + 1);
}

void SQLStatementResults::setFont(const QString &family, int pointSize)
{
    look.setFont(family, pointSize);
    announceCells();
}

void SQLStatementResults::setUseDefaultFont(bool useDefault)
{
    look.setUseDefaultFont(useDefault);
    announceCells();
}

void SQLStatementResults::announceCells()
{
    // Views know no cell yet: there is nothing to redraw.
    if (publishedRowCount == 0 || columnHeaders.isEmpty())
        return;
    // Just the published rows: an index beyond them would point at rows views have not been told
    // of. Without a list of roles, views take everything about the cells as changed.
    emit dataChanged(index(0, 0), index(publishedRowCount - 1, int(columnHeaders.size()) - 1));
}

// ---------------------------------------------------------------- SQLStatementResultsProxyModel

namespace resultsort {

// The keys of a sort column by source row, compared as the column's sort
// type compares its cells (sortTypeLessThan).
class SortKeys
{
public:
    // The type picks the one vector that is filled: 1 for integers, 2 for numbers, any other value
    // for texts. Keys carry no row number, so they must be added in source row order, starting at
    // row 0.
    explicit SortKeys(int type) : type(type) {}

    void reserve(size_t rows)
    {
        if (type == 1)
            integers.reserve(rows);
        else if (type == 2)
            numbers.reserve(rows);
        else
            texts.reserve(rows);
    }
    void add(QStringView cell)
    {
        // Text that does not parse, an empty cell for instance, gives 0 under types 1 and 2 and is
        // sorted among the zeros.
        if (type == 1)
            integers.push_back(cell.toLongLong());
        else if (type == 2)
            numbers.push_back(cell.toDouble());
        else
            addText(cell);
    }
    void add(const QVariant &value)
    {
        if (type == 1)
            integers.push_back(value.toLongLong());
        else if (type == 2)
            numbers.push_back(value.toDouble());
        else
            add(QStringView(value.toString()));
    }
    // l and r are source rows, not places in the order shown.
    bool lessThan(int l, int r) const
    {
        if (type == 1)
            return integers[size_t(l)] < integers[size_t(r)];
        if (type == 2) {
            const double a = numbers[size_t(l)];
            const double b = numbers[size_t(r)];
            return !std::isnan(a) && !std::isnan(b) && a < b;
        }
        return texts[size_t(l)].compare(texts[size_t(r)]) < 0;
    }

private:
    // Texts are copied into pieces of a fixed size that never move: one
    // buffer for a million texts would be copied again each time it grew,
    // tens of megabytes at once on the GUI thread.
    void addText(QStringView cell)
    {
        const size_t length = size_t(cell.size());
        // A text never spans two pieces: with 1048570 of 1048576 units used, a text of 10 starts a
        // new piece and the last 6 units stay empty. A text longer than the usual piece gets a
        // piece of exactly its own length.
        if (pieces.empty() || pieceUsed + length > pieceSize) {
            pieceSize = std::max(length, size_t(1) << 20);
            pieces.push_back(std::make_unique_for_overwrite<char16_t[]>(pieceSize));
            pieceUsed = 0;
        }
        char16_t *at = pieces.back().get() + pieceUsed;
        std::copy_n(cell.utf16(), length, at);
        pieceUsed += length;
        texts.emplace_back(at, qsizetype(length));
    }

    int type;
    std::vector<qint64> integers;
    std::vector<double> numbers;
    std::vector<QStringView> texts;
    // Owns the characters that texts points at. Moving the keys from the job to the worker moves
    // just the pointers to the pieces, so the views in texts stay valid.
    std::vector<std::unique_ptr<char16_t[]>> pieces;
    size_t pieceSize = 0;
    size_t pieceUsed = 0;
};

// Sorts rows (source rows in the order shown) by their keys. The sort is
// stable: rows of equal keys keep the order they were shown in, in a
// descending sort too.
void orderRows(std::vector<int> &rows, const SortKeys &keys, bool descending)
{
    // Descending swaps the comparison and does not reverse an ascending result, which would turn
    // rows of equal keys round. Keys 5, 7, 5 of rows 0, 1, 2 give the order 1, 0, 2.
    if (descending)
        std::stable_sort(rows.begin(), rows.end(), [&keys](int l, int r) { return keys.lessThan(r, l); });
    else
        std::stable_sort(rows.begin(), rows.end(), [&keys](int l, int r) { return keys.lessThan(l, r); });
}

// Inverts an order: rows 2, 0, 1 give positions 1, 2, 0, meaning that source row 0 is shown at 1,
// row 1 at 2 and row 2 at 0. Each number from 0 to the size less one must occur exactly once.
std::vector<int> positionsOf(const std::vector<int> &rows)
{
    std::vector<int> positions(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        positions[size_t(rows[i])] = int(i);
    return positions;
}

// The keys of the source rows from first to last of column, appended.
void readColumnKeys(const QAbstractItemModel *source, int column, int first, int last, SortKeys &keys)
{
    // The program's own model hands out its stored text directly, under one lock for the whole
    // range, without making a QVariant and a QString for each cell. Other models are read through
    // data().
    if (const auto *results = qobject_cast<const SQLStatementResults *>(source)) {
        results->visitColumn(first, last, column, [&keys](QStringView cell) { keys.add(cell); });
        return;
    }
    for (int row = first; row <= last; ++row)
        keys.add(source->data(source->index(row, column), Qt::DisplayRole));
}

// A sort's work once its keys are read, carried to a worker thread and
// back.
struct SortWork
{
    // The proxy may be deleted while the worker orders the rows, so it is followed by a QPointer
    // and looked at again just when the result is back.
    QPointer<SQLStatementResultsProxyModel> proxy;
    int generation = 0;
    bool descending = false;
    std::vector<int> rows;
    std::vector<int> positions;
    // Optional so that the worker can free the keys while the rest of the work travels back.
    std::optional<SortKeys> keys;
};

} // namespace resultsort

using namespace resultsort;

// A sort of many rows: its keys are read a part at a time, then ordered on
// a worker thread.
struct SQLStatementResultsProxyModel::SortJob
{
    // Tells this sort from later ones: a timer or a worker result that carries another number is
    // ignored.
    int generation = 0;
    int column = -1;
    bool descending = false;
    // Source rows whose keys are in keys so far, counted from row 0; also the next row to read.
    int rowsRead = 0;
    std::vector<int> rows; // the order shown when the sort began
    std::optional<SortKeys> keys;
};

SQLStatementResultsProxyModel::SQLStatementResultsProxyModel(QObject *parent) : QAbstractProxyModel(parent) {}

// Defined here, where SortJob is a complete type, since destroying job needs its definition.
SQLStatementResultsProxyModel::~SQLStatementResultsProxyModel() = default;

// Swaps the source inside one reset: the old connections go first, then any sort and order that
// numbered the old rows. The chosen sort column is kept.
void SQLStatementResultsProxyModel::setSourceModel(QAbstractItemModel *model)
{
    beginResetModel();
    for (const QMetaObject::Connection &connection : std::as_const(sourceConnections))
        disconnect(connection);
    sourceConnections.clear();
    dropJob();
    ordered = false;
    order = {};
    position = {};
    QAbstractProxyModel::setSourceModel(model);
    shownRows = model ? model->rowCount() : 0;
    if (model) {
        using M = QAbstractItemModel;
        using P = SQLStatementResultsProxyModel;
        // The connections for reset, layout, removal, moves and columns come in pairs: the first
        // signal opens a reset and the second closes it, so neither may be connected without the
        // other.
        sourceConnections = {
            connect(model, &M::rowsAboutToBeInserted, this, &P::sourceRowsAboutToBeInserted),
            connect(model, &M::rowsInserted, this, &P::sourceRowsInserted),
            connect(model, &M::dataChanged, this, &P::sourceDataChanged),
            connect(model, &M::headerDataChanged, this, &P::sourceHeaderDataChanged),
            // The result models only ever add rows at their end; anything
            // else shows the rows anew.
            connect(model, &M::modelAboutToBeReset, this, &P::sourceAboutToChange),
            connect(model, &M::modelReset, this, &P::sourceChanged),
            connect(model, &M::layoutAboutToBeChanged, this, &P::sourceAboutToChange),
            connect(model, &M::layoutChanged, this, &P::sourceChanged),
            connect(model, &M::rowsAboutToBeRemoved, this, &P::sourceAboutToChange),
            connect(model, &M::rowsRemoved, this, &P::sourceChanged),
            connect(model, &M::rowsAboutToBeMoved, this, &P::sourceAboutToChange),
            connect(model, &M::rowsMoved, this, &P::sourceChanged),
            connect(model, &M::columnsAboutToBeInserted, this, &P::sourceAboutToChange),
            connect(model, &M::columnsInserted, this, &P::sourceChanged),
            connect(model, &M::columnsAboutToBeRemoved, this, &P::sourceAboutToChange),
            connect(model, &M::columnsRemoved, this, &P::sourceChanged),
            connect(model, &M::columnsAboutToBeMoved, this, &P::sourceAboutToChange),
            connect(model, &M::columnsMoved, this, &P::sourceChanged),
            connect(model, &QObject::destroyed, this,
                    [this] {
                        // With shownRows at 0, index() and the mappings refuse each row, and no
                        // order is left that refers to the model that is gone.
                        beginResetModel();
                        dropJob();
                        ordered = false;
                        order = {};
                        position = {};
                        shownRows = 0;
                        endResetModel();
                    }),
        };
    }
    endResetModel();
    // After the reset has ended, since a sort announces a layout change of its own, which must not
    // fall inside it.
    if (sortColumnValue >= 0 && shownRows > 0)
        startSort();
}

QModelIndex SQLStatementResultsProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    QAbstractItemModel *source = sourceModel();
    if (!source || !proxyIndex.isValid() || proxyIndex.row() >= shownRows)
        return QModelIndex();
    return source->index(sourceRow(proxyIndex.row()), proxyIndex.column());
}

// Fills rows with the source rows behind count shown rows, starting at first. The range must lie
// within the rows shown, and rows must have room for count numbers.
void SQLStatementResultsProxyModel::sourceRows(int first, int count, int *rows) const
{
    if (ordered)
        std::copy_n(order.begin() + first, count, rows);
    else
        std::iota(rows, rows + count, first);
}

QModelIndex SQLStatementResultsProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel())
        return QModelIndex();
    const int row = sourceIndex.row();
    // The source may hold rows that the proxy has not announced yet; these have no place in
    // position and map to nothing.
    if (row < 0 || row >= shownRows)
        return QModelIndex();
    return createIndex(ordered ? position[size_t(row)] : row, sourceIndex.column());
}

QModelIndex SQLStatementResultsProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= shownRows || column < 0 || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex SQLStatementResultsProxyModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

QModelIndex SQLStatementResultsProxyModel::sibling(int row, int column, const QModelIndex &) const
{
    return index(row, column);
}

int SQLStatementResultsProxyModel::rowCount(const QModelIndex &parent) const
{
    // The proxy's own count, not the source's: while an insertion is passed on, the source already
    // counts rows that views of the proxy have not been told of.
    return parent.isValid() ? 0 : shownRows;
}

int SQLStatementResultsProxyModel::columnCount(const QModelIndex &parent) const
{
    QAbstractItemModel *source = sourceModel();
    return parent.isValid() || !source ? 0 : source->columnCount();
}

bool SQLStatementResultsProxyModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && shownRows > 0 && columnCount() > 0;
}

QVariant SQLStatementResultsProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row numbers run down the grid in the order shown, sorted or not.
    if (role == Qt::DisplayRole && orientation == Qt::Vertical)
        return QString::number(section + 1);
    if (QAbstractItemModel *source = sourceModel())
        return source->headerData(section, orientation, role);
    return QVariant();
}

// Sort type and display are set apart: a "decimal" column sorts as numbers and shows its text as
// stored, while a "double" column also has its numbers rewritten by data().
void SQLStatementResultsProxyModel::describeColumn(int column, const QString &typeName)
{
    setColumnSortType(column, sortTypeForTypeName(typeName));
    if (isFloatingTypeName(typeName))
        floatingColumns.insert(column);
    else
        floatingColumns.remove(column);
}

QVariant SQLStatementResultsProxyModel::data(const QModelIndex &index, int role) const
{
    QVariant value = QAbstractProxyModel::data(index, role);
    if (role != Qt::DisplayRole || floatingColumns.isEmpty() || !index.isValid())
        return value;
    if (!floatingColumns.contains(index.column()))
        return value;
    // Changes just what is shown: a stored "5.0E5" appears as 500000, while the sort reads its
    // keys from the source's own text.
    return plainFloatingText(value.toString());
}

void SQLStatementResultsProxyModel::sort(int column, Qt::SortOrder order)
{
    // The same sort again changes nothing (a sorted grid stays sorted as
    // rows come in).
    if (column == sortColumnValue && order == sortOrderValue && (column < 0 || ordered || job)) {
        // The caller hears sorted() even when there was nothing to do. While a job runs, the
        // signal comes from sortDone instead.
        if (!job)
            emit sorted();
        return;
    }
    sortColumnValue = column;
    sortOrderValue = order;
    if (column >= 0 && sourceModel()) {
        startSort();
        return;
    }
    // The source's own order again.
    dropJob();
    // Empty vectors tell applyOrder to go back to the source's order.
    if (ordered)
        applyOrder({}, {});
    emit sorted();
}

// Sorts by the chosen column in one of two ways: a small result is ordered before the call
// returns, a large one becomes a job that goes through readKeys, a pool thread and sortDone.
void SQLStatementResultsProxyModel::startSort()
{
    resortWanted = false;
    QAbstractItemModel *source = sourceModel();
    const int column = sortColumnValue;
    if (!source || column < 0)
        return;
    std::vector<int> rows;
    // The sort begins from the order now shown. As it is stable, sorting by one column and then by
    // another leaves rows that are equal in the second ordered by the first.
    if (ordered) {
        rows = order;
    } else {
        rows.resize(size_t(shownRows));
        std::iota(rows.begin(), rows.end(), 0);
    }
    const int type = sortTypes.value(column, 0);
    const bool descending = sortOrderValue == Qt::DescendingOrder;
    if (shownRows <= sortAtOnceRows) {
        // A large sort may still be under way for an earlier choice, and its result must not
        // replace this one.
        dropJob();
        SortKeys keys(type);
        keys.reserve(size_t(shownRows));
        if (shownRows > 0)
            readColumnKeys(source, column, 0, shownRows - 1, keys);
        orderRows(rows, keys, descending);
        std::vector<int> positions = positionsOf(rows);
        applyOrder(std::move(rows), std::move(positions));
        emit sorted();
        return;
    }
    const bool wasSorting = job != nullptr;
    job = std::make_unique<SortJob>();
    // Replacing the job under a new number disowns the one before: its pending timer or worker
    // result finds another generation and does nothing.
    job->generation = ++jobGeneration;
    job->column = column;
    job->descending = descending;
    job->rows = std::move(rows);
    job->keys.emplace(type);
    job->keys->reserve(job->rows.size());
    // One signal for an unbroken stretch of sorting; dropJob sends the one that ends it.
    if (!wasSorting)
        emit sortingChanged(true);
    const int generation = job->generation;
    QTimer::singleShot(0, this, [this, generation] { readKeys(generation); });
}

// Reads keys until the time is used up, then queues itself for the next turn. After the last part
// it passes the rows and keys to a pool thread.
void SQLStatementResultsProxyModel::readKeys(int generation)
{
    if (!job || job->generation != generation)
        return;
    QAbstractItemModel *source = sourceModel();
    if (!source) {
        dropJob();
        return;
    }
    // A part of about ten milliseconds a turn of the event loop, so that
    // the window keeps answering while a million keys are read.
    QElapsedTimer clock;
    clock.start();
    const int total = int(job->rows.size());
    constexpr int partRows = 1024;
    while (job->rowsRead < total) {
        const int last = std::min(total, job->rowsRead + partRows) - 1;
        // Keys are read by source row from 0 up, not in the order shown, because lessThan looks
        // them up by source row.
        readColumnKeys(source, job->column, job->rowsRead, last, *job->keys);
        job->rowsRead = last + 1;
        // The clock is looked at after each part of 1024 rows, so a turn can run over by one part
        // at most, and the last part never queues another turn.
        if (job->rowsRead < total && clock.elapsed() >= 10) {
            QTimer::singleShot(0, this, [this, generation] { readKeys(generation); });
            return;
        }
    }
    auto work = std::make_shared<SortWork>();
    work->proxy = this;
    work->generation = generation;
    work->descending = job->descending;
    // The job gives up its contents but stays in place, which marks the sort as still running
    // until sortDone or dropJob ends it.
    work->rows = std::move(job->rows);
    work->keys = std::move(job->keys);
    // The task touches nothing but work, which it shares with the call posted back, so the proxy
    // needs no lock and may even be deleted meanwhile.
    QThreadPool::globalInstance()->start([work] {
        orderRows(work->rows, *work->keys, work->descending);
        work->positions = positionsOf(work->rows);
        // Freed here so that the GUI thread does not spend time on what may be megabytes of text.
        work->keys.reset();
        // Posted to the application object, so the QPointer is tested on that object's thread.
        // Tested on the worker, the proxy could go between the test and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [work] {
                if (SQLStatementResultsProxyModel *proxy = work->proxy)
                    proxy->sortDone(work->generation, std::move(work->rows), std::move(work->positions));
            },
            Qt::QueuedConnection);
    });
}

void SQLStatementResultsProxyModel::sortDone(int generation, std::vector<int> rows, std::vector<int> positions)
{
    // A later sort took this one's place.
    if (!job || job->generation != generation)
        return;
    // Rows that came in meanwhile stay at the end until the sort is
    // applied again with them.
    const size_t covered = rows.size();
    if (size_t(shownRows) > covered) {
        positions.resize(size_t(shownRows));
        for (size_t row = covered; row < size_t(shownRows); ++row) {
            // Rows past the covered ones keep the place they have now. Only additions at the
            // source's end leave a job running, so their numbers follow on from those sorted: with
            // 1000 sorted and 1200 shown, rows 1000 to 1199 are added.
            const int from = sourceRow(int(row));
            rows.push_back(from);
            positions[size_t(from)] = int(row);
        }
        resortWanted = true;
    }
    applyOrder(std::move(rows), std::move(positions));
    emit sorted();
    // The job is still in place when startSort runs, so a follow-up large sort carries on without
    // reporting an end and a new start in between.
    if (resortWanted) {
        startSort();
        return;
    }
    dropJob();
}

// Changes the order shown and carries persistent indexes, such as a view's selection, along with
// their rows. An empty newOrder means the source's order; otherwise newPosition must be its
// inverse.
void SQLStatementResultsProxyModel::applyOrder(std::vector<int> newOrder, std::vector<int> newPosition)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, in answer to which views may make persistent indexes of their own.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    const bool nowOrdered = !newOrder.empty();
    for (const QModelIndex &index : from) {
        if (!index.isValid() || index.row() >= shownRows) {
            to.append(QModelIndex());
            continue;
        }
        // From the old shown row to its source row, then to its new place. If order 2, 0, 1
        // becomes 1, 2, 0, an index on shown row 0 stands for source row 2 and moves to row 1. The
        // member vectors must therefore keep the old order until this loop is done.
        const int source = sourceRow(index.row());
        to.append(createIndex(nowOrdered ? newPosition[size_t(source)] : source, index.column()));
    }
    order = std::move(newOrder);
    position = std::move(newPosition);
    ordered = nowOrdered;
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Gives up the sort under way, if there is one. Work still on the pool thread runs to its end, but
// sortDone then finds no matching job and throws the result away.
void SQLStatementResultsProxyModel::dropJob()
{
    resortWanted = false;
    if (!job)
        return;
    job.reset();
    emit sortingChanged(false);
}

void SQLStatementResultsProxyModel::sourceRowsAboutToBeInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    // Sorted, new rows come in at the end; the sort then places them.
    const int at = ordered ? shownRows : first;
    // With 100 rows shown in sorted order, source rows 40 to 42 are announced as rows 100 to 102.
    beginInsertRows(QModelIndex(), at, at + last - first);
}

void SQLStatementResultsProxyModel::sourceRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int count = last - first + 1;
    if (ordered) {
        if (first < shownRows) {
            // Source rows at or after the insertion have moved down by count. With order 1, 0, 2
            // and two rows inserted at 1, this gives 3, 0, 4, and the new rows then make it 3, 0,
            // 4, 1, 2.
            for (int &row : order) {
                if (row >= first)
                    row += count;
            }
        }
        for (int row = first; row <= last; ++row)
            order.push_back(row);
        if (first < shownRows) {
            position = positionsOf(order);
        } else {
            // Rows added at the end change no earlier number, so position is just extended.
            // Rebuilding it for each batch would cost time for the rows already there.
            position.resize(order.size());
            for (int row = first; row <= last; ++row)
                position[size_t(row)] = shownRows + row - first;
        }
    }
    // A sort under way numbered the rows before these.
    if (job && first < shownRows)
        dropJob();
    // Raised once order and position know the new rows and before endInsertRows, when views begin
    // to ask for them.
    shownRows += count;
    endInsertRows();
    if (sortColumnValue < 0)
        return;
    // A running job is left to finish with the rows it began with; sortDone then sorts again with
    // these included. Starting over at each batch could keep a sort from ever ending while rows
    // come in.
    if (job)
        resortWanted = true;
    else
        startSort();
}

void SQLStatementResultsProxyModel::sourceAboutToChange()
{
    beginResetModel();
}

void SQLStatementResultsProxyModel::sourceChanged()
{
    // The old row numbers no longer hold, so job and order go before the rows are counted anew.
    // This runs inside the reset that sourceAboutToChange opened.
    dropJob();
    ordered = false;
    order = {};
    position = {};
    QAbstractItemModel *source = sourceModel();
    shownRows = source ? source->rowCount() : 0;
    endResetModel();
    if (sortColumnValue >= 0 && shownRows > 0)
        startSort();
}

void SQLStatementResultsProxyModel::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                                      const QVector<int> &roles)
{
    if (!topLeft.isValid() || !bottomRight.isValid() || shownRows == 0)
        return;
    // The cells' looks change, not their order: every row shown in the
    // columns concerned.
    const int lastColumn = std::min(bottomRight.column(), columnCount() - 1);
    // When the change covers each row, sorted or not, one signal does for the grid.
    if (topLeft.row() == 0 && bottomRight.row() >= shownRows - 1) {
        emit dataChanged(index(0, topLeft.column()), index(shownRows - 1, lastColumn), roles);
        return;
    }
    for (int row = topLeft.row(); row <= std::min(bottomRight.row(), shownRows - 1); ++row) {
        // Neighbouring source rows may be shown far apart once sorted, so each row is announced by
        // itself.
        const int shown = ordered ? position[size_t(row)] : row;
        emit dataChanged(index(shown, topLeft.column()), index(shown, lastColumn), roles);
    }
}

void SQLStatementResultsProxyModel::sourceHeaderDataChanged(Qt::Orientation orientation, int first, int last)
{
    // Row numbers are the proxy's own.
    if (orientation == Qt::Horizontal)
        emit headerDataChanged(orientation, first, last);
}

bool sortTypeLessThan(const QVariant &l, const QVariant &r, int type)
{
    switch (type) {
    case 1:
        return l.toLongLong() < r.toLongLong();
    case 2: {
        const double a = l.toDouble();
        const double b = r.toDouble();
        return !std::isnan(a) && !std::isnan(b) && a < b;
    }
    default:
        return l.toString() < r.toString();
    }
}

// Gives the type that SortKeys and sortTypeLessThan go by: 1 for integers, 2 for other numbers, 0
// for text. The word boundary keeps "interval" from passing as "int", while "int8" matches through
// its digits.
int sortTypeForTypeName(const QString &typeName)
{
    static const QRegularExpression integer(QStringLiteral("^(integer|int|smallint|bigint|tinyint|int\\d+)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString name = typeName.trimmed();
    if (integer.match(name).hasMatch())
        return 1;
    const QString lower = name.toLower();
    for (const char *word : {"real", "float", "double", "decimal", "numeric"}) {
        if (lower.contains(QLatin1String(word)))
            return 2;
    }
    return 0;
}

// Leaves out "decimal" and "numeric", which do sort as numbers: their stored digits are shown
// unchanged, so 1.50 keeps its last zero, whereas in a double column it becomes 1.5.
bool isFloatingTypeName(const QString &typeName)
{
    const QString lower = typeName.trimmed().toLower();
    for (const char *word : {"real", "float", "double"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

namespace {

// The number a plain ASCII number text stands for, read as QString::toDouble
// reads it but some thirty times faster: every cell of a floating-point
// column is read at each paint and copy, and toDouble took microseconds.
// Anything unusual is left to toDouble.
std::optional<double> quickDouble(QStringView text)
{
    char ascii[64] = {};
    if (text.size() >= qsizetype(sizeof ascii))
        return std::nullopt;
    qsizetype from = 0;
    // from_chars takes no plus sign; toDouble takes one before a number.
    if (text.size() > 1 && text[0] == u'+' && (text[1].isDigit() || text[1] == u'.'))
        from = 1;
    size_t length = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // Other characters, digits of other scripts among them, cannot be narrowed to char.
        if (unit >= 0x80)
            return std::nullopt;
        ascii[length++] = char(unit);
    }
    if (length == 0)
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(ascii, ascii + length, value);
    if (error != std::errc() || end != ascii + length)
        return std::nullopt;
    return value;
}

} // namespace

namespace {

// The finite number a floating-point cell's text stands for, if any.
std::optional<double> finiteValue(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    std::optional<double> value = quickDouble(trimmed);
    if (!value) {
        bool ok = false;
        value = trimmed.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    // "inf" and "nan" may be read as numbers but have no digits to write, so such cells keep their
    // stored text.
    if (!std::isfinite(*value))
        return std::nullopt;
    return value;
}

// The shortest digits that read back as the value, written out as a DBA
// writes numbers (500000, 0.0625); only where the plain digits would run
// long, from 10^16 up and below 10^-6, in exponent form (1e+16, 1e-07).
void appendNumberText(double value, QString &to)
{
    const double magnitude = std::fabs(value);
    // Zero is named by itself, since it lies below 1e-6 and would otherwise be written with an
    // exponent. The upper bound is open: 1234567890123456 is written plainly, 1e16 as 1e+16.
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e16);
    // More than enough: the longest plain text is a sign, "0.", five zeros and 17 digits, 25
    // characters, so to_chars does not run out of room.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value,
                                       plain ? std::chars_format::fixed : std::chars_format::scientific);
    to += QLatin1String(text, written.ptr);
}

} // namespace

QString plainFloatingText(const QString &text)
{
    const std::optional<double> value = finiteValue(text);
    // Text that is no finite number comes back untouched, including the spaces that finiteValue
    // trims for its own reading.
    if (!value)
        return text;
    QString shown;
    appendNumberText(*value, shown);
    return shown;
}

// Does what plainFloatingText does but writes straight into the target, which spares a string for
// each cell when many rows are copied.
void appendPlainFloatingText(QStringView text, QString &to)
{
    if (const std::optional<double> value = finiteValue(text))
        appendNumberText(*value, to);
    else
        to += text;
}

// ---------------------------------------------------------------- SQLStatement

SQLStatement::SQLStatement(int number) : queryName(QStringLiteral("Query %1").arg(number))
{
    setProperty(QStringLiteral("queryname"), queryName, false);
    setProperty(statusKey, QStringLiteral(""), false);
    setText(queryName);
    setLeaf(true);
    // Before the settings' first save, and without settings at all, the
    // built-in defaults hold.
    int limit = Configuration::builtInDefault("options/sqloptions/limitrows@limit", "1000").toInt();
    bool limited = true;
    ShellServices *services = shellServices();
    if (Configuration *configuration = services ? services->configuration() : nullptr) {
        limit = configuration->getInt("options/sqloptions/limitrows@limit", limit);
        limited = configuration->getBool("options/sqloptions/limitrows@limited", true);
    }
    // -1 stands for no limit.
    rowLimitValue = limited ? limit : -1;
}

SQLStatement::~SQLStatement()
{
    // The statement owns its model and its metadata. The queue must have let go of the statement
    // by then, which is why removeFromHistory dequeues it before deleting it.
    delete resultsModel;
    delete metadataItem;
}

void SQLStatement::execute()
{
    if (state() != New)
        return;
    // From here on the statement keeps the text it was started with, whatever is typed into the
    // editor afterwards.
    keepSQL();
    ShellServices *services = shellServices();
    Database *current = services ? services->currentDatabase() : nullptr;
    database = current;
    if (!current) {
        connectionTextValue = QStringLiteral("(not connected)");
        setText(queryName + QStringLiteral(" (not connected)"));
        // The state is still New, so the statement can be executed again once there is a
        // connection.
        return;
    }
    connectionTextValue = current->serverName() + QStringLiteral(" as ") + current->user();
    {
        QMutexLocker locker(&progressMutex);
        // Set before the statement is queued: the queue thread may take it at once, and
        // setExecuting refuses a statement that is not Pending.
        stateValue = Pending;
    }
    current->queueStatement(this);
    update();
}

void SQLStatement::setSQL(const QString &text)
{
    sqlEditor = nullptr;
    sqlSource = nullptr;
    sqlText = text;
    update();
}

// Instead of holding a copy, the statement asks text for the editor's current contents whenever
// sql() is called, until keepSQL or setSQL ends this.
void SQLStatement::followSQL(const QObject *editor, std::function<QString()> text)
{
    sqlEditor = editor;
    sqlSource = std::move(text);
    update();
}

bool SQLStatement::followsSQLOf(const QObject *editor) const
{
    return editor && sqlSource && sqlEditor == editor;
}

void SQLStatement::keepSQL()
{
    // Fetched before the two fields below are cleared. If the editor is already gone, its function
    // is not called and the last kept text remains.
    if (sqlSource && sqlEditor)
        sqlText = sqlSource();
    sqlEditor = nullptr;
    sqlSource = nullptr;
}

QString SQLStatement::sql() const
{
    // An editor that went without handing its text over leaves the text
    // it had when last kept.
    if (sqlSource && sqlEditor)
        return sqlSource();
    return sqlText;
}

int SQLStatement::state() const
{
    QMutexLocker locker(&progressMutex);
    return stateValue;
}

bool SQLStatement::isRunning() const
{
    const int current = state();
    return current == Pending || current == Executing;
}

DataItem *SQLStatement::metadata() const
{
    QMutexLocker locker(&progressMutex);
    return metadataItem;
}

SQLStatementResults *SQLStatement::results() const
{
    QMutexLocker locker(&progressMutex);
    return resultsModel;
}

QList<SQLExecutorError> SQLStatement::errors() const
{
    QMutexLocker locker(&progressMutex);
    return errorList;
}

QTime SQLStatement::startTime() const
{
    QMutexLocker locker(&progressMutex);
    return startStamp;
}

// ---------------------------------------------------------------- queue side

void SQLStatement::postProgress()
{
    // postEvent may be called from any thread and takes over the event; customEvent then runs in
    // the statement's own thread. The callers post after letting progressMutex go.
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(progressEventType)));
}

void SQLStatement::stampTime(QTime *stamp)
{
    // Taken before the lock, so that waiting for the mutex does not count as the query's time.
    const QTime now = QTime::currentTime();
    QMutexLocker locker(&progressMutex);
    *stamp = now;
}

quint64 SQLStatement::startSequence() const
{
    QMutexLocker locker(&progressMutex);
    return startNumber;
}

void SQLStatement::setStartTime()
{
    static std::atomic<quint64> started{0};
    const QTime now = QTime::currentTime();
    QMutexLocker locker(&progressMutex);
    startStamp = now;
    // A number across all statements, starting at 1, so that statements started within the same
    // clock tick still have an order.
    startNumber = ++started;
}

void SQLStatement::setExecutedTime()
{
    stampTime(&executedStamp);
}

void SQLStatement::setFirstRowTime()
{
    stampTime(&firstRowStamp);
}

// Moves from Pending to Executing and reports whether it did. abort() turns Pending into Cancelled
// under the same mutex, so just one of the two succeeds; on false the statement must not be run.
bool SQLStatement::setExecuting()
{
    bool moved;
    {
        QMutexLocker locker(&progressMutex);
        moved = stateValue == Pending;
        if (moved)
            stateValue = Executing;
    }
    postProgress();
    return moved;
}

Database *SQLStatement::connection() const
{
    return database.data();
}

int SQLStatement::session() const
{
    QMutexLocker locker(&progressMutex);
    // -1 until the queue has told the session; abort() cannot reach a running statement before
    // that.
    return sessionKnown ? sessionNumber : -1;
}

void SQLStatement::setSession(int session)
{
    QMutexLocker locker(&progressMutex);
    sessionNumber = session;
    sessionKnown = true;
}

void SQLStatement::setErrored(const QList<SQLExecutorError> &errors)
{
    {
        QMutexLocker locker(&progressMutex);
        // Errors and state change under one lock, so whoever sees Errored also finds the errors.
        // The end time is filled in by the next update().
        errorList = errors;
        stateValue = Errored;
    }
    postProgress();
}

void SQLStatement::setMetadata(DataItem *description)
{
    // Items made on the queue thread are used and deleted in the
    // statement's thread once handed over.
    moveItemTree(description, thread());
    {
        QMutexLocker locker(&progressMutex);
        metadataItem = description;
    }
    postProgress();
}

void SQLStatement::setResults(SQLStatementResults *model)
{
    if (model && model->thread() != thread())
        model->moveToThread(thread());
    {
        QMutexLocker locker(&progressMutex);
        resultsModel = model;
    }
    postProgress();
}

void SQLStatement::setComplete()
{
    const QTime now = QTime::currentTime();
    {
        QMutexLocker locker(&progressMutex);
        // State and end time change together, so no reader finds a complete statement whose clock
        // still runs.
        stateValue = Complete;
        completedStamp = now;
    }
    postProgress();
}

// ---------------------------------------------------------------- GUI side

void SQLStatement::customEvent(QEvent *event)
{
    if (event->type() != progressEventType)
        return;
    if (SQLStatementResults *model = results())
        model->publishRows();
    // Made at the first progress event because a QTimer must be started in its own thread, and
    // setExecuting runs elsewhere. Ticking once a second, it keeps the elapsed time moving while
    // no events come.
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &SQLStatement::timerUpdate);
        timer->start(1000);
    }
    update();
}

void SQLStatement::timerUpdate()
{
    if (SQLStatementResults *model = results())
        model->publishRows();
    update();
}

// Rebuilds the item's line, status and icon from a snapshot of the state. The mutex is let go
// before the text is built because elapsedText() locks it again.
void SQLStatement::update()
{
    int current;
    DataItem *description;
    SQLStatementResults *model;
    {
        QMutexLocker locker(&progressMutex);
        current = stateValue;
        description = metadataItem;
        model = resultsModel;
        // An errored statement has no end time yet, so the first update that sees the end stamps
        // it. Later updates leave it alone, and the elapsed time stands still.
        if ((current == Errored || current == Complete) && completedStamp.isNull())
            completedStamp = QTime::currentTime();
    }

    QString text = queryName;
    if (!connectionTextValue.isEmpty())
        text += QStringLiteral(" on ") + connectionTextValue;
    switch (current) {
    case Pending:
        text += QStringLiteral(" (Pending)");
        setProperty(statusKey, QStringLiteral("Pending"), false);
        break;
    case Executing:
    case Aborting: {
        const bool executing = current == Executing;
        text += executing ? QStringLiteral(" (Executing") : QStringLiteral(" (Aborting");
        if (model) {
            model->publishRows();
            // Counts what has been read, including rows that views have not been told of yet.
            const int n = model->storedRowCount();
            bufferedRows = n;
            text += QStringLiteral(", ") + QString::number(n) +
                    (n == 1 ? QStringLiteral(" row buffered") : QStringLiteral(" rows buffered")) +
                    QStringLiteral(" in ") + elapsedText();
        } else {
            text += QStringLiteral(", ") + elapsedText();
        }
        text += QLatin1Char(')');
        setProperty(statusKey, executing ? QStringLiteral("Executing") : QStringLiteral("Aborting"), false);
        break;
    }
    case Errored:
        text += QStringLiteral(" (Errored in ") + elapsedText() + QLatin1Char(')');
        setProperty(statusKey, QStringLiteral("Errored"), false);
        setIcon(QIcon(QStringLiteral(":/images/cross16.png")));
        if (timer)
            timer->stop();
        if (model)
            model->publishRows();
        break;
    case Complete:
        if (model)
            model->publishRows();
        text += QStringLiteral(" (Complete");
        if (description) {
            if (description->columnCount() > 0 && model) {
                // All rows read, also those still to be announced in slices.
                const int n = model->storedRowCount();
                completedRows = n;
                text += QStringLiteral(", ") + QString::number(n) +
                        (n == 1 ? QStringLiteral(" row buffered") : QStringLiteral(" rows buffered"));
            } else {
                // Without columns or a model, the reply is a count of changed rows. It is taken
                // from the item named "Row Count"; without such an item it is 0, and with several
                // the last valid one counts.
                affectedRowCount = 0;
                for (DataItem *child : description->childList()) {
                    const QVariant value = child->headerData(0);
                    if (child->text() == QLatin1String("Row Count") && value.isValid())
                        affectedRowCount = value.toLongLong();
                }
                text += QStringLiteral(", ") + QString::number(affectedRowCount) +
                        (affectedRowCount == 1 ? QStringLiteral(" row affected") : QStringLiteral(" rows affected"));
            }
        }
        text += QStringLiteral(" in ") + elapsedText() + QLatin1Char(')');
        setProperty(statusKey, QStringLiteral("Complete"), false);
        setIcon(QIcon(QStringLiteral(":/images/tick16.png")));
        if (timer)
            timer->stop();
        break;
    case Cancelled:
        text += QStringLiteral(" (Cancelled)");
        setProperty(statusKey, QStringLiteral("Cancelled"), false);
        setIcon(QIcon(QStringLiteral(":/images/cross16.png")));
        break;
    default:
        break;
    }
    // The item shows one line: the head of a long script is all of it that
    // can be seen, and folding the whole would cost each keystroke in it.
    const QString shown = sql();
    if (!shown.isEmpty())
        text += QStringLiteral(" - ") + foldedSQL(shown.left(shownSQLLength));
    setText(text);
}

// Puts a script on one line for display: "select a,\n    b\nfrom t" becomes "select a,b from t".
// Line breaks and spaces inside single quotes are kept. A doubled quote flips inQuote twice and so
// does not end the literal.
QString SQLStatement::foldedSQL(const QString &sql)
{
    QString folded;
    folded.reserve(sql.size());
    bool inQuote = false;
    bool afterLineFeed = false;
    bool afterCommaOrParen = false;
    for (const QChar c : sql) {
        if (!inQuote && c == QLatin1Char('\n')) {
            if (!afterCommaOrParen)
                folded += QLatin1Char(' ');
            // Just the first break after a comma or parenthesis vanishes; another one adds a
            // space, so "a,\n\nb" becomes "a, b".
            afterCommaOrParen = false;
            afterLineFeed = true;
        } else if (afterLineFeed && !inQuote && c == QLatin1Char(' ')) {
            // Indentation after a line break goes.
        } else if (c == QLatin1Char('\'')) {
            inQuote = !inQuote;
            afterLineFeed = false;
            folded += c;
        } else {
            afterCommaOrParen = c == QLatin1Char(',') || c == QLatin1Char('(');
            afterLineFeed = false;
            folded += c;
        }
    }
    return folded;
}

QString SQLStatement::elapsedText() const
{
    QTime start;
    QTime end;
    {
        QMutexLocker locker(&progressMutex);
        start = startStamp;
        end = completedStamp;
    }
    // Not started yet, so there is nothing to measure.
    if (!start.isValid())
        return QStringLiteral("0.0");
    // Still running: measured up to now, which gives a new text at each tick of the timer.
    if (!end.isValid())
        end = QTime::currentTime();
    return elapsedTimeText(elapsedMsecs(start, end));
}

int SQLStatement::executeMsecs() const
{
    QMutexLocker locker(&progressMutex);
    return elapsedMsecs(startStamp, executedStamp);
}

int SQLStatement::firstRowMsecs() const
{
    QMutexLocker locker(&progressMutex);
    return elapsedMsecs(startStamp, firstRowStamp);
}

// A pending statement is just marked, and the queue then passes over it because setExecuting
// fails. A running one is ended by a query that flags its session. The mutex is locked by hand
// because the paths let it go at different points.
void SQLStatement::abort()
{
    progressMutex.lock();
    if (stateValue == Pending) {
        stateValue = Cancelled;
        // Let go before update(), which locks the same mutex.
        progressMutex.unlock();
        update();
        return;
    }
    Database *connection = database.data();
    // Without a known session there is nothing to name in the query, and in any other state there
    // is nothing to stop.
    if (stateValue != Executing || !sessionKnown || !connection) {
        progressMutex.unlock();
        return;
    }
    stateValue = Aborting;
    const QString sql = QStringLiteral("update SYS.OXA_CURSESSIONS set ABORT=1 where SESSION=") +
                        QString::number(sessionNumber);
    // Held while the abort runs, the mutex keeps the queue thread from
    // reporting the end and starting the next statement of its session
    // before the abort reaches the server. When the statement runs on the
    // shared connection (the server is locked), the abort can only run once
    // the statement's cycle there has ended, and that cycle needs the
    // mutex: it is let go first.
    const bool shared = connection->connectionIsShared(connectionIdValue);
    if (shared)
        progressMutex.unlock();
    delete connection->runQuery(sql, nullptr, 1, nullptr, -1);
    if (!shared)
        progressMutex.unlock();
    update();
}

// Frees the rows of a finished statement and puts an empty model with the same headers, marked as
// discarded, in their place.
void SQLStatement::clearResults()
{
    SQLStatementResults *old;
    {
        QMutexLocker locker(&progressMutex);
        old = resultsModel;
        // While the statement is under way, the queue thread may still be writing to the model, so
        // it is left alone.
        if (!old || stateValue == Pending || stateValue == Executing || stateValue == Aborting)
            return;
    }
    auto *discarded = new SQLStatementResults(old->headers(), nullptr);
    discarded->setDiscarded(true);
    delete old;
    {
        QMutexLocker locker(&progressMutex);
        resultsModel = discarded;
    }
    // Listeners that showed the deleted model learn here that they must fetch results() again.
    emit resultsAltered(this);
}

void SQLStatement::removeFromHistory(DataItem *node)
{
    Database *connection = database.data();
    // The queue stays locked from here to the dequeue, so that it cannot pick the statement up
    // after it has left the tree and before it has left the queue.
    if (connection)
        connection->lockQueue();
    node->removeChild(this);
    // The statement may hang under other parents as well; it is dequeued and deleted just when the
    // last one has let it go.
    const bool orphan = parentCount() == 0;
    if (orphan && connection)
        connection->dequeue(this);
    if (connection)
        connection->unlockQueue();
    // Comes last, after the queue is unlocked. Callers must not use the statement after this call
    // unless they know it has another parent.
    if (orphan)
        delete this;
}
