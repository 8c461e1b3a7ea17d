// SQLStatement: one ad-hoc query, from the SQL view that fills in its text
// and row limit, through the queue of its connection and the queue thread
// that runs it, to the query history that shows it. The queue thread
// reports each step through the setters, which post a progress event; the
// GUI thread publishes the rows read so far and rebuilds the one-line
// summary ("Query 7 on dbhost:1234 as SYS (Executing, 1200 rows buffered in
// 0:03.4) - select ...").
//
// SQLStatementResults holds the rows: the queue thread appends them
// silently, the GUI thread announces them to views in batches.
// SQLStatementResultsProxyModel sorts them for a view, numerically or as
// text per column, and numbers the rows in the order shown.
#pragma once

#include <QAbstractProxyModel>
#include <QAbstractTableModel>
#include <QFont>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"

class Database;
class QTimer;

// How a results grid draws its cells beside their text: in the font
// chosen last (8 points when no size is given) or the view's own, aligned
// top left.
class ResultCellLook
{
public:
    void setFont(const QString &family, int pointSize);
    void setUseDefaultFont(bool useDefault) { useDefaultFont = useDefault; }
    // The answer for any role but the display text.
    QVariant data(int role) const;

private:
    QFont font;
    bool useDefaultFont = false;
};

class SQLStatementResults : public QAbstractTableModel
{
    Q_OBJECT

public:
    // A publication larger than publishThreshold rows reaches views in
    // slices of publishSlice rows, one slice per event-loop turn: a view
    // and a sorting proxy take time in proportion to the rows inserted at
    // once, and the window must answer in between. While a slice is
    // queued, further calls leave the rows to it, so that no turn carries
    // more than one.
    static constexpr int publishThreshold = 100000;
    static constexpr int publishSlice = 25000;

    SQLStatementResults(const QStringList &headers, QObject *parent);
    ~SQLStatementResults() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Queue thread: stores the row without telling views.
    void appendRow(const QStringList &row);
    // The same for a row read as one text: cells units, cell i ending at ends[i].
    void appendRow(const char16_t *units, const quint32 *ends, int cells);
    // GUI thread: announces the rows stored since the last call, or the
    // next slice of them on a later turn of the event loop.
    void publishRows();
    // Rows stored so far, announced or not; any thread.
    int storedRowCount() const;
    // Appends the display texts of a stored row's cells to text, separator
    // between them, as data() would give them but without a string per
    // cell: a copy of many rows takes the text as it is stored.
    void appendRowText(int row, QChar separator, QString &text) const;
    // The same for count stored rows, rows[i] the i-th of them (past the
    // stored rows: no cells), under one lock and with one growth of text;
    // each row is preceded by lineBreak, the first too when breakFirst. The
    // cells of plainColumns are written as plainFloatingText gives them.
    void appendRowsText(const int *rows, int count, QChar separator, QChar lineBreak, bool breakFirst,
                        const QSet<int> &plainColumns, QString &text) const;
    // The units of text and the cells of the first rows stored rows (as
    // many as are stored), without reading them: what a copy of them needs
    // room for.
    void storedSize(int rows, qsizetype &units, qsizetype &cells) const;
    // The display texts of a stored row's cells, read under one lock.
    QStringList rowTexts(int row) const;
    // Calls visit with the text of column's cell in each stored row from
    // first to last (an empty text where a row has no such cell), under one
    // lock: a sort reads its keys without a string for each cell.
    void visitColumn(int first, int last, int column, const std::function<void(QStringView)> &visit) const;

    QStringList headers() const { return columnHeaders; }
    void setDiscarded(bool discard) { discarded = discard; }
    bool isDiscarded() const { return discarded; }
    void setFont(const QString &family, int pointSize);
    void setUseDefaultFont(bool useDefault);

private:
    // Rows are kept as UTF-16 text with cell end offsets, in blocks of a
    // fixed number of rows: a few bytes per cell beyond the text, instead
    // of a list and a string object for each row and cell.
    struct Block
    {
        std::vector<char16_t> text;
        std::vector<quint32> cellEnds; // end of each cell in text
        std::vector<quint32> rowEnds;  // end of each row in cellEnds
    };
    static constexpr int rowsPerBlock = 1024;

    void publishUpTo(int count);
    void announceCells();
    // Queue thread: the block the next row of cells and units goes into,
    // with room for it. Readers hold rowsMutex; the queue thread takes it
    // only to add a block or move a block's contents to a larger buffer,
    // and otherwise writes past the stored rows unlocked: a grid painting
    // rows while a million arrive would wait for the lock at every cell.
    Block &roomFor(int cells, size_t units);
    // Where a stored row's cells lie (text null past the stored rows);
    // under rowsMutex.
    struct StoredRow
    {
        const char16_t *text = nullptr;
        const quint32 *cellEnds = nullptr;
        quint32 firstCell = 0;
        quint32 lastCell = 0;
    };
    StoredRow storedRow(int row) const;
    // Queue thread: counts a row written into the last block.
    void rowWritten();

    ResultCellLook look;
    bool discarded = false;
    int publishedRowCount = 0;
    bool slicePending = false;
    bool slicing = false; // a large publication is being announced in slices
    const QStringList columnHeaders;
    std::vector<std::unique_ptr<Block>> blocks;
    // Rows whose cells are written; stored with release after the row.
    std::atomic<int> rowsStored{0};
    size_t lastBlockText = 0;
    size_t lastBlockCells = 0;
    mutable QMutex rowsMutex;
};

// Where a publication of stored rows to views ends: at the last stored
// row, or, once more than SQLStatementResults::publishThreshold rows wait,
// a slice further on until no more than a slice waits. slicing carries that
// state from one call to the next.
int publicationTarget(int published, int stored, bool &slicing);

// The order of two cells by a column's sort type: 1 compares 64-bit
// integers, 2 floating-point numbers (a NaN is never less), any other value
// the texts; text that is not a number counts as 0.
bool sortTypeLessThan(const QVariant &left, const QVariant &right, int type);
// The sort type of a result column by its SQL type name, for the ad-hoc
// and the script results alike: 1 for the integer types (INTEGER, INT,
// SMALLINT, BIGINT, TINYINT, INTn), 2 for REAL, FLOAT, DOUBLE, DECIMAL and
// NUMERIC, 0 (text) for the rest. An INTERVAL holds "int" but reads
// "1 02:00:00": it sorts as text.
int sortTypeForTypeName(const QString &typeName);
// REAL, FLOAT and DOUBLE PRECISION, whose values the driver gives as text in
// exponent form.
bool isFloatingTypeName(const QString &typeName);
// The shortest text that reads back to the double text stands for, in
// plain digits unless they would run long; a text that is no finite number
// comes back as it is.
QString plainFloatingText(const QString &text);
// Appends plainFloatingText of text to to, without a string for text.
void appendPlainFloatingText(QStringView text, QString &to);

// The sorting layer of a results grid, the script window's too. The proxy
// keeps its own row order (the source row of each row shown, and back). A
// sort of many rows reads the column's keys a part at a time on the GUI
// thread and orders them on a worker thread; the grid keeps its old order,
// and answers, until the new one is swapped in at once. The last sort asked
// for wins. Rows that arrive while the grid is sorted come in at its end
// and the sort is applied again with them, equal keys staying in the order
// they had (the newer rows after the older).

class SQLStatementResultsProxyModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    // A sort of no more rows than this is done at once.
    static constexpr int sortAtOnceRows = 20000;

    explicit SQLStatementResultsProxyModel(QObject *parent);
    ~SQLStatementResultsProxyModel() override;

    // 1: 64-bit integers, 2: floating-point numbers, otherwise text.
    void setColumnSortType(int column, int type) { sortTypes.insert(column, type); }
    // The sort type from the column's type name in the result description;
    // a floating-point column also shows its values as plain numbers.
    void describeColumn(int column, const QString &typeName);
    // Whether the column's values show as plain numbers (describeColumn).
    bool showsPlainNumbers(int column) const { return floatingColumns.contains(column); }
    const QSet<int> &plainNumberColumns() const { return floatingColumns; }

    void setSourceModel(QAbstractItemModel *model) override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;

    // Floating-point values come from the driver in exponent form
    // (5.00000000000000e-001); they show as the shortest text that reads
    // back to the same value (0.5). Copies take what is shown.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Column -1 gives back the source's order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // The sort asked for last, done or still running; -1: none.
    int sortColumn() const { return sortColumnValue; }
    // Whether a sort is still being worked out.
    bool isSorting() const { return job != nullptr; }
    // The source rows of the rows shown from first on, count of them (all
    // shown): mapToSource's rows without an index for each.
    void sourceRows(int first, int count, int *rows) const;

signals:
    // A sort's order is shown.
    void sorted();
    // A sort of many rows began (true) or ended (false).
    void sortingChanged(bool busy);

private:
    struct SortJob;

    void sourceRowsAboutToBeInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsInserted(const QModelIndex &parent, int first, int last);
    void sourceAboutToChange();
    void sourceChanged();
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles);
    void sourceHeaderDataChanged(Qt::Orientation orientation, int first, int last);

    void startSort();
    void readKeys(int generation);
    void sortDone(int generation, std::vector<int> rows, std::vector<int> positions);
    void applyOrder(std::vector<int> newOrder, std::vector<int> newPosition);
    void dropJob();
    int sourceRow(int row) const { return ordered ? order[size_t(row)] : row; }

    QMap<int, int> sortTypes;
    QSet<int> floatingColumns;
    QList<QMetaObject::Connection> sourceConnections;
    int sortColumnValue = -1;
    Qt::SortOrder sortOrderValue = Qt::AscendingOrder;
    // Rows shown; in the source's order unless ordered.
    int shownRows = 0;
    bool ordered = false;
    std::vector<int> order;    // row shown -> source row
    std::vector<int> position; // source row -> row shown
    bool insertingAtEnd = false;
    bool resortWanted = false;
    int jobGeneration = 0;
    std::unique_ptr<SortJob> job;
};

class SQLStatement : public DataItem
{
    Q_OBJECT

public:
    enum State { New = 0, Pending = 1, Executing = 2, Cancelled = 3, Aborting = 4, Errored = 5, Complete = 6 };

    // Numbered once at start-up by registerEventTypes().
    static int progressEventType;

    explicit SQLStatement(int number);
    ~SQLStatement() override;

    // GUI thread.
    void execute();
    void setSQL(const QString &text);
    // While an editor types into a new statement, the statement reads its
    // SQL from the editor instead of holding a copy, so that a keystroke in
    // a large text costs no copy of it. followSQL() binds the statement to
    // the editor's text (update() brings its item in step after an edit),
    // and keepSQL() takes the text over for good: the editor must call it
    // before it lets go of the text. setSQL() and execute() take it over
    // too, so that the queue thread only ever reads the statement's own.
    void followSQL(const QObject *editor, std::function<QString()> text);
    bool followsSQLOf(const QObject *editor) const;
    void keepSQL();
    void setRowLimit(int limit) { rowLimitValue = limit; }
    void setConnectionId(int id) { connectionIdValue = id; }
    bool isRunning() const;
    DataItem *metadata() const;
    SQLStatementResults *results() const;
    QList<SQLExecutorError> errors() const;
    QString connectionText() const { return connectionTextValue; }
    QTime startTime() const;
    // The order in which queue threads started statements, across all
    // connections of the process: 0 for one that never started. Unlike the
    // start time it does not wrap at midnight.
    quint64 startSequence() const;
    // The server session that runs the statement, or -1 before it is known.
    int session() const;
    // The connection the statement was queued on, or null.
    Database *connection() const;
    int completedRowCount() const { return completedRows; }
    int bufferedRowCount() const { return bufferedRows; }
    void update() override;
    void abort();
    void clearResults();
    // Takes the statement out of a history node under its connection's
    // queue lock. When nothing else holds it, it also leaves the queue and
    // is deleted; the queue thread that runs it keeps it until it is done.
    void removeFromHistory(DataItem *node);
    QString elapsedText() const;
    int executeMsecs() const;
    int firstRowMsecs() const;
    bool rowLimitReached() const { return completedRows >= 0 && completedRows == rowLimitValue; }

    // Any thread; while it follows an editor (a new statement), the GUI
    // thread alone.
    QString sql() const;
    int rowLimit() const { return rowLimitValue; }
    int connectionId() const { return connectionIdValue; }
    int state() const;

    // Queue thread.
    void setStartTime();
    bool setExecuting();
    void setSession(int session);
    void setExecutedTime();
    void setErrored(const QList<SQLExecutorError> &errors);
    void setMetadata(DataItem *description);
    void setResults(SQLStatementResults *model);
    void setFirstRowTime();
    void setComplete();

    // The summary's one-line form of a statement text.
    static QString foldedSQL(const QString &sql);
    // How much of the statement's text its item's text folds in.
    static constexpr qsizetype shownSQLLength = 4096;

signals:
    void resultsAltered(SQLStatement *statement);

protected:
    void customEvent(QEvent *event) override;

private slots:
    void timerUpdate();

private:
    void postProgress();
    void stampTime(QTime *stamp);

public:
    // Kept for the SQL view, which shows them with the running query.
    QString serverStatusNote;
    QString serverStatusReport;

private:
    const QString queryName;
    QPointer<Database> database;
    mutable QMutex progressMutex;
    int stateValue = New;
    QString sqlText;
    // The editor whose text stands for sqlText, and how to read it.
    QPointer<const QObject> sqlEditor;
    std::function<QString()> sqlSource;
    int connectionIdValue = -1;
    int sessionNumber = 0;
    bool sessionKnown = false;
    DataItem *metadataItem = nullptr;
    QList<SQLExecutorError> errorList;
    int rowLimitValue = -1;
    QTime startStamp;
    quint64 startNumber = 0;
    QTime executedStamp;
    QTime firstRowStamp;
    QTime completedStamp;
    SQLStatementResults *resultsModel = nullptr;
    QString connectionTextValue;
    QTimer *timer = nullptr;
    qint64 affectedRowCount = -1;
    int completedRows = -1;
    int bufferedRows = -1;
};
