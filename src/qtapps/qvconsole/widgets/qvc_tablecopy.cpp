#include "qtapps/qvconsole/widgets/qvc_tablecopy.h"

#include <QAbstractItemView>
#include <QTableView>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QAbstractProxyModel>

#include <algorithm>

#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/widgets/qvc_delegates.h"

namespace tablecopy {

TextBuilder::TextBuilder(QAbstractItemView *view, bool withHeaders, bool prettyPrint)
    : view(view), source(view->model()), selection(true), withHeaders(withHeaders), prettyPrint(prettyPrint)
{
    restart();
}

TextBuilder::TextBuilder(QAbstractItemModel *model, bool withHeaders)
    : source(model), selection(false), withHeaders(withHeaders), prettyPrint(false)
{
    restart();
}

void TextBuilder::restart()
{
    segment = 0;
    row = 0;
    rowsDone = 0;
    headerDone = false;
    columns.clear();
    columnSeen.clear();
    previousRow = -1;
    rowBreaks = 0;
    place = 0;
    result.clear();
    shortText.clear();
    if (selection)
        takeSelection();
    else
        rowTotal = source ? source->rowCount() : 0;
}

qint64 TextBuilder::cellCount() const
{
    if (!source)
        return 0;
    if (!selection)
        return qint64(rowTotal) * source->columnCount();
    qint64 cells = 0;
    for (const Segment &each : segments)
        cells += qint64(each.last - each.first + 1) * qint64(each.columns.size());
    return cells;
}

void TextBuilder::takeSelection()
{
    segments.clear();
    selectedRows = 0;
    if (!view || !source || !view->selectionModel())
        return;
    auto *table = qobject_cast<QTableView *>(view);
    // The console's result rows are all selectable: asking each of a
    // million cells would take longer than copying it.
    auto *proxy = qobject_cast<QAbstractProxyModel *>(source.data());
    checkFlags = !qobject_cast<SQLStatementResults *>(proxy ? proxy->sourceModel() : source.data());
    columnSeen.assign(size_t(std::max(0, source->columnCount())), false);

    // The selection walked by its ranges, not cell by cell: the rows between
    // two range edges have the same selected columns. Cells come by row,
    // then column, as the list of selected indexes sorted would give them,
    // hidden rows and columns left out as the view's own list does.
    struct Range
    {
        int top, bottom, left, right;
    };
    std::vector<Range> ranges;
    std::vector<int> edges;
    const QItemSelection selected = view->selectionModel()->selection();
    for (const QItemSelectionRange &range : selected) {
        if (!range.isValid() || range.model() != source || range.parent() != view->rootIndex())
            continue;
        ranges.push_back({range.top(), range.bottom(), range.left(), range.right()});
        edges.push_back(range.top());
        edges.push_back(range.bottom() + 1);
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.top < b.top; });
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<Range> active;
    size_t next = 0;
    for (size_t e = 0; e + 1 < edges.size(); ++e) {
        const int first = edges[e];
        active.erase(std::remove_if(active.begin(), active.end(), [first](const Range &r) { return r.bottom < first; }),
                     active.end());
        while (next < ranges.size() && ranges[next].top <= first)
            active.push_back(ranges[next++]);
        Segment part{first, edges[e + 1] - 1, {}};
        for (const Range &r : active) {
            for (int c = r.left; c <= r.right; ++c) {
                if (!table || !table->isColumnHidden(c))
                    part.columns.push_back(c);
            }
        }
        if (part.columns.empty())
            continue;
        std::sort(part.columns.begin(), part.columns.end());
        selectedRows += part.last - part.first + 1;
        segments.push_back(std::move(part));
    }
}

void TextBuilder::appendSelectedCell(int cellRow, int column)
{
    if (size_t(column) >= columnSeen.size())
        columnSeen.resize(size_t(column) + 1, false);
    if (!columnSeen[size_t(column)]) {
        columnSeen[size_t(column)] = true;
        columns.push_back(column);
    }
    if (cellRow == previousRow) {
        result += QLatin1Char('\t');
        ++place;
    } else {
        if (previousRow != -1) {
            result += QLatin1Char('\n');
            ++rowBreaks;
        }
        previousRow = cellRow;
        place = 0;
    }
    const QString text = source->data(source->index(cellRow, column), Qt::DisplayRole).toString();
    auto *pretty = prettyPrint ? qobject_cast<PrettyPrintSQLDelegate *>(view->itemDelegateForColumn(column)) : nullptr;
    result += pretty && !text.contains(QLatin1Char('\n')) ? pretty->prettyPrint(text) : text;
    if (rowBreaks <= 1) {
        if (rowBreaks == 1 && place == 0)
            shortText += QLatin1Char('\n');
        if (place == 0)
            shortText += text;
        else if (place == 1)
            shortText += QLatin1Char('\t') + text;
        else if (place == 2)
            shortText += QStringLiteral("\t...");
    } else if (rowBreaks == 2 && place == 0) {
        shortText += QStringLiteral("\n...");
    }
}

bool TextBuilder::buildSelection(qint64 msecs)
{
    QElapsedTimer clock;
    clock.start();
    auto *table = qobject_cast<QTableView *>(view);
    while (segment < segments.size() && source && view) {
        const Segment &part = segments[segment];
        row = std::max(row, part.first);
        while (row <= part.last) {
            if (!table || !table->isRowHidden(row)) {
                for (int column : part.columns) {
                    if (checkFlags) {
                        const Qt::ItemFlags flags = source->flags(source->index(row, column));
                        if (!(flags & Qt::ItemIsSelectable) || !(flags & Qt::ItemIsEnabled))
                            continue;
                    }
                    appendSelectedCell(row, column);
                }
            }
            ++row;
            // Room for the whole text as the first rows promise it, as in
            // allText: a copy of a million rows would otherwise move its
            // text of hundreds of megabytes each time it outgrows its room.
            if (++rowsDone == 256 && selectedRows > 512)
                result.reserve(qsizetype(double(result.size()) / rowsDone * double(selectedRows) * 1.1));
            if (msecs >= 0 && clock.elapsed() >= msecs)
                return false;
        }
        ++segment;
    }
    if (withHeaders && !headerDone && source) {
        QStringList headers;
        for (int column : columns)
            headers.append(source->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        result = headers.join(QLatin1Char('\t')) + QLatin1Char('\n') + result;
    }
    headerDone = true;
    return true;
}

bool TextBuilder::buildAll(qint64 msecs)
{
    if (!source)
        return true;
    QElapsedTimer clock;
    clock.start();
    const int columnTotal = source->columnCount();
    if (withHeaders && !headerDone) {
        for (int c = 0; c < columnTotal; ++c) {
            if (c > 0)
                result += QLatin1Char('\t');
            result += source->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        }
    }
    headerDone = true;
    // The console's result rows are read as they are stored, a batch of
    // rows at a time under one lock, without a string for each cell or an
    // index for each row; they are the texts the grid shows.
    auto *proxy = qobject_cast<QAbstractProxyModel *>(source.data());
    auto *results = qobject_cast<SQLStatementResults *>(proxy ? proxy->sourceModel() : source.data());
    if (results && proxy && proxy->columnCount() != results->columnCount())
        results = nullptr;
    auto *sorting = qobject_cast<SQLStatementResultsProxyModel *>(proxy);
    // The rows the grid had when the copy began; rows that arrive meanwhile
    // are not taken.
    const int rows = rowTotal;
    constexpr int batchRows = 256;
    const auto done = [this, rows] { return !source || row >= rows || row >= source->rowCount(); };
    // Room for the whole text as the first rows promise it: growing a text
    // of many megabytes step by step copies it again each time.
    const auto makeRoom = [this, rows] {
        if (row == batchRows && rows > 2 * batchRows)
            result.reserve(qsizetype(double(result.size()) / row * rows * 1.1));
    };
    if (results) {
        // Room for the whole text from the size of the stored rows, which a
        // sorting proxy shows all, in another order. The first rows'
        // promise fell short where later rows were longer: the text of tens
        // of megabytes then moved into new memory at once near its end,
        // and the window stood still for a tenth of a second.
        if (row == 0 && (sorting || !proxy)) {
            qsizetype units = 0;
            qsizetype cells = 0;
            results->storedSize(rows, units, cells);
            // A separator after each cell but the last of its row, a line
            // break before each row: one unit per cell and one more.
            result.reserve(result.size() + units + cells + 1);
        }
        int sourceRows[batchRows];
        const QSet<int> noColumns;
        while (!done()) {
            if (!sorting && proxy)
                makeRoom();
            // Batches end at multiples of batchRows, so the room above is
            // made after the first.
            const int end = std::min({rows, source->rowCount(), (row / batchRows + 1) * batchRows});
            const int count = end - row;
            if (sorting) {
                sorting->sourceRows(row, count, sourceRows);
            } else {
                for (int i = 0; i < count; ++i)
                    sourceRows[i] = proxy ? proxy->mapToSource(proxy->index(row + i, 0)).row() : row + i;
            }
            results->appendRowsText(sourceRows, count, QLatin1Char('\t'), QLatin1Char('\n'), row > 0 || withHeaders,
                                    sorting ? sorting->plainNumberColumns() : noColumns, result);
            row = end;
            if (msecs >= 0 && clock.elapsed() >= msecs)
                return done();
        }
        return true;
    }
    for (; !done(); ++row) {
        makeRoom();
        if (row > 0 || withHeaders)
            result += QLatin1Char('\n');
        for (int c = 0; c < columnTotal; ++c) {
            if (c > 0)
                result += QLatin1Char('\t');
            result += source->data(source->index(row, c), Qt::DisplayRole).toString();
        }
        if (msecs >= 0 && clock.elapsed() >= msecs) {
            ++row;
            return done();
        }
    }
    return true;
}

bool TextBuilder::build(qint64 msecs)
{
    return selection ? buildSelection(msecs) : buildAll(msecs);
}

QString selectedText(QAbstractItemView *view, bool withHeaders, bool prettyPrint, QString *preview)
{
    TextBuilder builder(view, withHeaders, prettyPrint);
    builder.build(-1);
    if (preview)
        *preview = builder.preview();
    return builder.text();
}

QString allText(QAbstractItemModel *model, bool withHeaders)
{
    if (!model)
        return QString();
    TextBuilder builder(model, withHeaders);
    // Timers, posted events and painting run between the parts; user input
    // waits, so nothing the user does changes the grid under the copy.
    while (!builder.build(20) && builder.model())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return builder.text();
}

void toClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

bool copyKeyPressed(QKeyEvent *event, const std::function<void(bool withHeaders)> &copySelected)
{
    if (event->key() != Qt::Key_C)
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::ControlModifier) {
        copySelected(false);
        event->accept();
    } else if (modifiers == (Qt::ControlModifier | Qt::AltModifier) ||
               modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        copySelected(true);
        event->accept();
    }
    // Any other C goes nowhere: no keyboard search, no editing.
    return true;
}

const char *const copyEntryTexts[6] = {"Resize To Fit",      "Copy Selected",
                                       "Copy Selected (without headers)", "Copy All",
                                       "Copy All (without headers)",      "Results To Excel"};

void addCopyEntries(QMenu *menu, QAction *const entries[6])
{
    menu->addAction(entries[0]);
    menu->addSeparator();
    for (int i = 1; i <= 4; ++i)
        menu->addAction(entries[i]);
    menu->addSeparator();
    menu->addAction(entries[5]);
}

bool runCopyEntry(QObject *action, QAction *const entries[6], const std::function<void(bool)> &copySelected,
                  const std::function<void(bool)> &copyAll)
{
    for (int i = 1; i <= 4; ++i) {
        if (action != entries[i])
            continue;
        // With headers first, then without, for the selection and for all.
        (i <= 2 ? copySelected : copyAll)(i % 2 == 1);
        return true;
    }
    return false;
}

QString exportNullText()
{
    Configuration *configuration = appConfiguration();
    return configuration ? configuration->getString("options/sqloptions/exportnulltext", QString()) : QString();
}

} // namespace tablecopy
