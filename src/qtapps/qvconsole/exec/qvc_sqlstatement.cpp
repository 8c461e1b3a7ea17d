#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QLocale>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_elapsed.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

int SQLStatement::progressEventType = 0;

namespace {

const QString statusKey = QStringLiteral("querystatustext");

} // namespace

// ---------------------------------------------------------------- ResultCellLook

void ResultCellLook::setFont(const QString &family, int pointSize)
{
    font.setFamily(family);
    font.setPointSize(pointSize > 0 ? pointSize : 8);
    useDefaultFont = false;
}

QVariant ResultCellLook::data(int role) const
{
    switch (role) {
    case Qt::FontRole:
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
    return publishedRowCount;
}

int SQLStatementResults::columnCount(const QModelIndex &) const
{
    return columnHeaders.size();
}

SQLStatementResults::Block &SQLStatementResults::roomFor(int cells, size_t units)
{
    if (blocks.empty() || blocks.back()->rowEnds.size() == size_t(rowsPerBlock)) {
        auto block = std::make_unique<Block>();
        QMutexLocker locker(&rowsMutex);
        if (!blocks.empty()) {
            // A full block gives back what it reserved and did not use, and
            // tells the next one how much to reserve.
            Block &full = *blocks.back();
            if (full.text.capacity() - full.text.size() > full.text.size() / 8)
                full.text.shrink_to_fit();
            if (full.cellEnds.capacity() - full.cellEnds.size() > full.cellEnds.size() / 8)
                full.cellEnds.shrink_to_fit();
            lastBlockText = full.text.size();
            lastBlockCells = full.cellEnds.size();
        }
        block->text.reserve(lastBlockText + lastBlockText / 16 + 64);
        block->cellEnds.reserve(lastBlockCells ? lastBlockCells : size_t(rowsPerBlock) * size_t(cells));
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
        if (textFull)
            block.text.reserve(std::max(block.text.size() + units, block.text.capacity() * 3 / 2 + 64));
        if (cellsFull)
            block.cellEnds.reserve(
                std::max(block.cellEnds.size() + size_t(cells), block.cellEnds.capacity() * 3 / 2 + 16));
    }
    return block;
}

void SQLStatementResults::rowWritten()
{
    rowsStored.store(rowsStored.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void SQLStatementResults::appendRow(const QStringList &row)
{
    size_t units = 0;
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

void SQLStatementResults::appendRow(const char16_t *units, const quint32 *ends, int cells)
{
    const size_t length = cells > 0 ? ends[cells - 1] : 0;
    Block &block = roomFor(cells, length);
    const size_t base = block.text.size();
    block.text.insert(block.text.end(), units, units + length);
    for (int i = 0; i < cells; ++i)
        block.cellEnds.push_back(quint32(base + ends[i]));
    block.rowEnds.push_back(quint32(block.cellEnds.size()));
    rowWritten();
}

int SQLStatementResults::storedRowCount() const
{
    return rowsStored.load(std::memory_order_acquire);
}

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
    const int stored = storedRowCount();
    if (publishedRowCount >= stored)
        return;
    const int target = publicationTarget(publishedRowCount, stored, slicing);
    // A view takes long to digest a huge insertion; the rest follows on the
    // next turns of the event loop, so the window stays live.
    if (target < stored) {
        slicePending = true;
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

void SQLStatementResults::publishUpTo(int count)
{
    beginInsertRows(QModelIndex(), publishedRowCount, count - 1);
    publishedRowCount = count;
    endInsertRows();
}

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
        if (!row.text || column < 0 || quint32(column) >= row.lastCell - row.firstCell)
            return QVariant();
        const quint32 cell = row.firstCell + quint32(column);
        const quint32 start = cell ? row.cellEnds[cell - 1] : 0;
        return QString(reinterpret_cast<const QChar *>(row.text + start), qsizetype(row.cellEnds[cell] - start));
    }
    default:
        return look.data(role);
    }
}

void SQLStatementResults::appendRowText(int row, QChar separator, QString &text) const
{
    QMutexLocker locker(&rowsMutex);
    const StoredRow found = storedRow(row);
    if (!found.text)
        return;
    quint32 start = found.firstCell ? found.cellEnds[found.firstCell - 1] : 0;
    for (quint32 cell = found.firstCell; cell < found.lastCell; ++cell) {
        if (cell > found.firstCell)
            text += separator;
        const quint32 end = found.cellEnds[cell];
        text.append(reinterpret_cast<const QChar *>(found.text + start), qsizetype(end - start));
        start = end;
    }
}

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
    emit dataChanged(index(0, 0), index(publishedRowCount - 1, int(columnHeaders.size()) - 1));
}

// ---------------------------------------------------------------- SQLStatementResultsProxyModel

SQLStatementResultsProxyModel::SQLStatementResultsProxyModel(QObject *parent) : QSortFilterProxyModel(parent) {}

SQLStatementResultsProxyModel::~SQLStatementResultsProxyModel() = default;

QVariant SQLStatementResultsProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row numbers run down the grid in the order shown, sorted or not.
    if (role == Qt::DisplayRole && orientation == Qt::Vertical)
        return QString::number(section + 1);
    if (QAbstractItemModel *source = sourceModel())
        return source->headerData(section, orientation, role);
    return QVariant();
}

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
    QVariant value = QSortFilterProxyModel::data(index, role);
    if (role != Qt::DisplayRole || floatingColumns.isEmpty() || !index.isValid())
        return value;
    const int column = mapToSource(index).column();
    if (!floatingColumns.contains(column))
        return value;
    return plainFloatingText(value.toString());
}

void SQLStatementResultsProxyModel::sort(int column, Qt::SortOrder order)
{
    QAbstractItemModel *source = sourceModel();
    const int sourceColumn = column >= 0 && source ? mapToSource(index(0, column)).column() : -1;
    if (sourceColumn >= 0) {
        const int type = sortTypes.value(sourceColumn, 0);
        const int rows = source->rowCount();
        keyColumn = sourceColumn;
        for (int row = 0; row < rows; ++row) {
            const QVariant value = source->data(source->index(row, sourceColumn), Qt::DisplayRole);
            if (type == 1)
                integerKeys.push_back(value.toLongLong());
            else if (type == 2)
                numberKeys.push_back(value.toDouble());
            else
                textKeys.push_back(value.toString());
        }
    }
    QSortFilterProxyModel::sort(column, order);
    keyColumn = -1;
    integerKeys = {};
    numberKeys = {};
    textKeys = {};
    emit sorted();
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

bool isFloatingTypeName(const QString &typeName)
{
    const QString lower = typeName.trimmed().toLower();
    for (const char *word : {"real", "float", "double"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

QString plainFloatingText(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return text;
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

bool SQLStatementResultsProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (left.column() == keyColumn && right.column() == keyColumn) {
        const size_t l = size_t(left.row());
        const size_t r = size_t(right.row());
        if (l < integerKeys.size() && r < integerKeys.size())
            return integerKeys[l] < integerKeys[r];
        if (l < numberKeys.size() && r < numberKeys.size())
            return !std::isnan(numberKeys[l]) && !std::isnan(numberKeys[r]) && numberKeys[l] < numberKeys[r];
        if (l < textKeys.size() && r < textKeys.size())
            return textKeys[l] < textKeys[r];
    }
    QAbstractItemModel *source = sourceModel();
    return sortTypeLessThan(source->data(left, Qt::DisplayRole), source->data(right, Qt::DisplayRole),
                            sortTypes.value(left.column(), 0));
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
    rowLimitValue = limited ? limit : -1;
}

SQLStatement::~SQLStatement()
{
    delete resultsModel;
    delete metadataItem;
}

void SQLStatement::execute()
{
    if (state() != New)
        return;
    keepSQL();
    ShellServices *services = shellServices();
    Database *current = services ? services->currentDatabase() : nullptr;
    database = current;
    if (!current) {
        connectionTextValue = QStringLiteral("(not connected)");
        setText(queryName + QStringLiteral(" (not connected)"));
        return;
    }
    connectionTextValue = current->serverName() + QStringLiteral(" as ") + current->user();
    {
        QMutexLocker locker(&progressMutex);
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
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(progressEventType)));
}

void SQLStatement::stampTime(QTime *stamp)
{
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
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &SQLStatement::timerUpdate);
        timer->start(1000);
    }
    update();
    if (!linkChecked && state() == Errored) {
        linkChecked = true;
        // SQLSTATE class 08: the connection itself failed. Every later
        // statement would fail the same way until it is made again.
        for (const SQLExecutorError &error : errors()) {
            if (error.sqlState.startsWith(QLatin1String("08"))) {
                if (ShellServices *services = shellServices(); services && database)
                    services->connectionLost(database);
                break;
            }
        }
    }
}

void SQLStatement::timerUpdate()
{
    if (SQLStatementResults *model = results())
        model->publishRows();
    update();
}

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
    if (!start.isValid())
        return QStringLiteral("0.0");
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

void SQLStatement::abort()
{
    progressMutex.lock();
    if (stateValue == Pending) {
        stateValue = Cancelled;
        progressMutex.unlock();
        update();
        return;
    }
    Database *connection = database.data();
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

void SQLStatement::clearResults()
{
    SQLStatementResults *old;
    {
        QMutexLocker locker(&progressMutex);
        old = resultsModel;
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
    emit resultsAltered(this);
}

void SQLStatement::removeFromHistory(DataItem *node)
{
    Database *connection = database.data();
    if (connection)
        connection->lockQueue();
    node->removeChild(this);
    const bool orphan = parentCount() == 0;
    if (orphan && connection)
        connection->dequeue(this);
    if (connection)
        connection->unlockQueue();
    if (orphan)
        delete this;
}
