/*
 * Ranks the server's running transactions by a weighted severity and lets the user abort them. The
 * dialog works as a chain of queries: the transaction list first, then one test after another,
 * each started when the event for the previous one arrives, then a pause before the next round. A
 * test's result is merged into the table model, which recomputes the severities, sorts again and
 * signals the dialog to restore its selection. The selection is kept as transaction numbers,
 * because rows move and vanish between merges. The model points into the dialog's tests, so they
 * must outlive it.
 */
#include "qtapps/qvconsole/script/qvc_queryanalyzerdialog.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/script/qvc_scriptviewhost.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/settings/qvc_xmlpath.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"

namespace {

// Passed with each query and read back from the finished job in customEvent(), to tell which kind
// of answer has arrived.
enum QueryTag { TestTag = 0, TransactionsTag = 1, AbortTag = 2 };

const QString transactionsSql = QStringLiteral("select TNO, USER_ID, LAST_COMMAND from SYS.OXA_CURTRANS at now");
// Appended to the number in column 0. It starts with a space, so leadingNumber() stops in front of
// it: "123 - aborting" reads as 123.
const QString abortingMark = QStringLiteral(" - aborting");
// Pause in milliseconds between the end of one round of tests and the next read of the transaction
// list.
constexpr int cycleMs = 10000;

Database *currentConnection()
{
    ShellServices *services = shellServices();
    return services ? services->currentDatabase() : nullptr;
}

// The transaction number at the start of a "TNO" cell, marked or not.
int leadingNumber(const QString &text, bool *ok)
{
    // A minus sign counts only in first place. Text without a leading digit leaves a part that
    // toInt() rejects, so ok becomes false.
    qsizetype end = 0;
    while (end < text.size() && (text.at(end).isDigit() || (end == 0 && text.at(end) == QLatin1Char('-'))))
        ++end;
    return text.left(end).toInt(ok);
}

} // namespace

bool testIdLessThan(const QueryAnalyzerTest *a, const QueryAnalyzerTest *b)
{
    return a->id < b->id;
}

// ---------------------------------------------------------------- model

QueryAnalyzerTableModel::QueryAnalyzerTableModel(const QList<QueryAnalyzerTest *> *testList, QObject *parent)
    : QAbstractTableModel(parent), tests(testList)
{
    // headers, columnKinds and columnMaxima run in parallel, one entry per column: the number
    // first, then the metrics in test order, the severity last. Three tests with one metric each
    // give 5 columns, with the metrics in 1 to 3. The loops that stop before columns - 1 rest on
    // this layout.
    headers << QStringLiteral("TNO");
    columnKinds << ColumnKind::Integer;
    columnMaxima << 0.0;
    for (const QueryAnalyzerTest *test : *tests) {
        for (const QueryAnalyzerMetric *metric : test->metrics) {
            metricColumns.insert(metric, int(headers.size()));
            headers << metric->name;
            columnKinds << ColumnKind::Unknown;
            columnMaxima << 0.0;
        }
    }
    headers << QStringLiteral("Relative Severity");
    columnKinds << ColumnKind::Real;
    columnMaxima << 0.0;
    columns = int(headers.size());
}

// rowsByTransaction owns the rows and their cells; rows holds the same pointers in display order
// and frees nothing.
QueryAnalyzerTableModel::~QueryAnalyzerTableModel()
{
    for (Row *row : std::as_const(rowsByTransaction)) {
        qDeleteAll(*row);
        delete row;
    }
}

int QueryAnalyzerTableModel::rowCount(const QModelIndex &) const
{
    return int(rows.size());
}

int QueryAnalyzerTableModel::columnCount(const QModelIndex &) const
{
    return columns;
}

QVariant QueryAnalyzerTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows.size() || index.column() >= columns)
        return QVariant();
    return rows.at(index.row())->at(index.column())->text;
}

QVariant QueryAnalyzerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < headers.size() ? QVariant(headers.at(section)) : QVariant();
    return QString::number(section + 1);
}

// Remembers the choice, so that later merges sort by the same column until another is chosen.
void QueryAnalyzerTableModel::sort(int column, Qt::SortOrder order)
{
    sortColumn = column;
    sortAscending = order == Qt::AscendingOrder;
    resort();
}

QueryAnalyzerTableModel::ColumnKind QueryAnalyzerTableModel::kindOfType(const QString &typeName)
{
    const QString type = typeName.toLower();
    // An interval reads as text ("1 day 02:00:00"), whatever its name holds.
    if (type.contains(QLatin1String("interval")))
        return ColumnKind::Text;
    if (type.contains(QLatin1String("int")))
        return ColumnKind::Integer;
    for (const char *word : {"real", "float", "double", "decimal", "numeric"}) {
        if (type.contains(QLatin1String(word)))
            return ColumnKind::Real;
    }
    return ColumnKind::Text;
}

// Takes one test's result into the grid in four passes: update or add the rows it names, clear
// this test's cells where a transaction is no longer named, drop the rows left without a metric,
// then recompute the severities. The job stays the caller's to delete. A failed job, or one
// without results, returns early and leaves the grid as it was.
void QueryAnalyzerTableModel::mergeTestResult(SQLProcessorJob *job)
{
    if (!job || !job->results || job->errored || !job->userData)
        return;
    const auto *test = static_cast<const QueryAnalyzerTest *>(job->userData);
    DataItem *description = job->description.data();
    bool ownFilter = false;
    if (description) {
        const int n = description->childCount();
        // Columns in a test count from 1. A transaction column outside the described result makes
        // the whole result unusable, so no row is cleared as stale either.
        if (test->tnoColumn < 1 || test->tnoColumn > n)
            return;
        // Without a description, or with the column left at 0, the reader's own transaction is not
        // filtered out.
        ownFilter = test->currentTnoColumn >= 1 && test->currentTnoColumn <= n;
    }
    // Column kinds are taken from the description once, at the test's first accepted result. A
    // column whose kind stays Unknown is sorted as text.
    if (!seenTests.contains(test)) {
        for (const QueryAnalyzerMetric *metric : test->metrics) {
            DataItem *column = description ? description->child(metric->displayColumn - 1) : nullptr;
            if (column && metric->displayColumn >= 1)
                columnKinds[metricColumns.value(metric)] = kindOfType(column->valueString(1));
        }
        seenTests.insert(test);
    }
    // The maxima describe this result alone, so they start again at 0. A value below 0 therefore
    // never becomes a maximum.
    for (const QueryAnalyzerMetric *metric : test->metrics)
        columnMaxima[metricColumns.value(metric)] = 0.0;

    // Begins with every known transaction. The loop strikes out those the result names; what
    // remains is no longer reported by this test.
    QList<int> stale = rowsByTransaction.keys();
    for (int r = 0; r < job->resultRowCount(); ++r) {
        DataItem *result = job->resultRow(r);
        if (!result || test->tnoColumn < 1 || result->columnCount() < test->tnoColumn)
            continue;
        bool ok = false;
        const int tno = result->valueString(test->tnoColumn - 1).trimmed().toInt(&ok);
        if (!ok)
            continue;
        if (ownFilter) {
            bool own = false;
            const int current = result->valueString(test->currentTnoColumn - 1).trimmed().toInt(&own);
            // The own transaction is passed over before it can be struck from stale. An unreadable
            // current number counts as 0, so then only a row for transaction 0 is skipped.
            if ((own ? current : 0) == tno)
                continue;
        }
        stale.removeAll(tno);
        Row *row = rowsByTransaction.value(tno);
        const bool fresh = !row;
        if (fresh) {
            row = new Row;
            for (int c = 0; c < columns; ++c)
                row->append(new QueryAnalyzerCell);
            row->first()->text = QString::number(tno);
            // Entered in the map before sortedInsertRow() is called, because that looks the row up
            // by its number.
            rowsByTransaction.insert(tno, row);
        }
        for (const QueryAnalyzerMetric *metric : test->metrics) {
            const int c = metricColumns.value(metric);
            QueryAnalyzerCell *cell = row->at(c);
            // A metric may show one column and calculate with another: the default "Lock Pending"
            // shows the 'Y' of column 3 and takes its value from the count in column 4.
            const bool shown = metric->displayColumn >= 1 && metric->displayColumn <= result->columnCount();
            const bool valued = metric->valueColumn >= 1 && metric->valueColumn <= result->columnCount();
            cell->text = shown ? result->valueString(metric->displayColumn - 1) : QString();
            bool number = false;
            const double value = valued ? result->valueString(metric->valueColumn - 1).trimmed().toDouble(&number) : 0.0;
            // Text that is not a number counts as 0: the cell still shows it, but it adds nothing
            // to the severity.
            cell->value = number ? value : 0.0;
            cell->unset = false;
            if (cell->value > columnMaxima[c])
                columnMaxima[c] = cell->value;
        }
        if (fresh) {
            // This place is provisional: the new severity cell is still empty, and other rows'
            // texts may have changed since the last sort. resort() at the end settles the order.
            const int position = sortedInsertRow(tno);
            beginInsertRows(QModelIndex(), position, position);
            rows.insert(position, row);
            endInsertRows();
        } else {
            const int at = int(rows.indexOf(row));
            emit dataChanged(index(at, 0), index(at, columns - 1));
        }
    }

    std::sort(stale.begin(), stale.end());
    QList<int> gone;
    for (int tno : std::as_const(stale)) {
        Row *row = rowsByTransaction.value(tno);
        for (const QueryAnalyzerMetric *metric : test->metrics)
            row->at(metricColumns.value(metric))->clear();
        // A row stays while at least one metric cell is set, whichever test filled it. The number
        // and the severity columns do not count.
        bool empty = true;
        for (int c = 1; c < columns - 1 && empty; ++c)
            empty = row->at(c)->unset;
        if (empty)
            gone.append(tno);
        const int at = int(rows.indexOf(row));
        emit dataChanged(index(at, 0), index(at, columns - 1));
    }
    // Each row leaves the map and the view first and is deleted after endRemoveRows(), so that no
    // view can ask for a cell already freed.
    for (int tno : std::as_const(gone)) {
        Row *row = rowsByTransaction.take(tno);
        const int at = int(rows.indexOf(row));
        beginRemoveRows(QModelIndex(), at, at);
        rows.removeAt(at);
        endRemoveRows();
        qDeleteAll(*row);
        delete row;
    }

    // Runs over every row, since a new maximum shifts the share of all of them. With weight 3 and
    // the values 50 and 200 the maximum is 200, so the shares are 0.25 and 1 and the weighted
    // values 0.75 and 3.
    for (Row *row : std::as_const(rowsByTransaction)) {
        for (const QueryAnalyzerMetric *metric : test->metrics) {
            const int c = metricColumns.value(metric);
            QueryAnalyzerCell *cell = row->at(c);
            const double max = columnMaxima.at(c);
            // Avoids a division by zero when no value rises above 0; the metric then adds nothing.
            cell->normalised = max == 0.0 ? 0.0 : cell->value / max;
            cell->weighted = metric->weight * cell->normalised;
        }
        // Adds up the metrics of all tests, not just the one merged now. A weighted 0.75 from this
        // test and 1 from another show as "1.750".
        double severity = 0.0;
        for (int c = 1; c < columns - 1; ++c)
            severity += row->at(c)->weighted;
        row->last()->text = QString::number(severity, 'f', 3);
    }
    resort();
}

// Gives the row's current place in the display order, or -1 when the transaction is not in the
// grid. The place holds only until the next sort or merge.
int QueryAnalyzerTableModel::rowForTransaction(int tno) const
{
    Row *row = rowsByTransaction.value(tno);
    return row ? int(rows.indexOf(row)) : -1;
}

void QueryAnalyzerTableModel::markAborting(const QList<int> &tnos)
{
    for (int tno : tnos) {
        Row *row = rowsByTransaction.value(tno);
        if (!row)
            continue;
        // mergeTestResult() writes column 0 only for a new row, so the mark stays until the row
        // goes. When the grid is sorted by TNO, a marked cell no longer reads as a number and is
        // placed like one without a value.
        row->first()->text = QString::number(tno) + abortingMark;
        const int at = int(rows.indexOf(row));
        emit dataChanged(index(at, 0), index(at, 0));
    }
}

// Rebuilds the display order by inserting the rows one by one at their sorted places. It announces
// a layout change rather than a model reset, so that views keep their persistent indexes.
void QueryAnalyzerTableModel::resort()
{
    emit layoutAboutToBeChanged();
    // Each persistent index is remembered as a row pointer and a column before rows is emptied;
    // afterwards the pointer leads to the new row number.
    const QModelIndexList before = persistentIndexList();
    QList<QPair<Row *, int>> places;
    for (const QModelIndex &at : before)
        places.append({at.row() < rows.size() ? rows.at(at.row()) : nullptr, at.column()});
    rows.clear();
    for (auto it = rowsByTransaction.cbegin(); it != rowsByTransaction.cend(); ++it)
        rows.insert(sortedInsertRow(it.key()), it.value());
    QModelIndexList after;
    for (const auto &[row, column] : std::as_const(places))
        after.append(row ? index(int(rows.indexOf(row)), column) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged();
    // A layout change says nothing about contents. mergeTestResult() relies on this signal for the
    // severities it has rewritten.
    if (!rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(rows.size()) - 1, columns - 1));
    // Comes last, when the row numbers are final: the dialog answers it with updateSelections(),
    // which looks rows up by transaction.
    emit modelSorted();
}

// Finds the place for a row among rows that are already in order; it goes after those with an
// equal key. An unknown transaction or a sort column outside the grid gives the end.
int QueryAnalyzerTableModel::sortedInsertRow(int tno) const
{
    const int count = int(rows.size());
    Row *row = rowsByTransaction.value(tno);
    if (!row || sortColumn < 0 || sortColumn >= columns)
        return count;
    const QString key = row->at(sortColumn)->text;
    const ColumnKind kind = columnKinds.at(sortColumn);
    if (kind == ColumnKind::Integer || kind == ColumnKind::Real) {
        auto read = [kind](const QString &text, bool *ok) {
            return kind == ColumnKind::Integer ? double(text.trimmed().toLongLong(ok)) : text.trimmed().toDouble(ok);
        };
        bool keyOk = false;
        const double keyValue = read(key, &keyOk);
        // A text that is no number ranks below every number: first when ascending, last when
        // descending.
        if (!keyOk)
            return sortAscending ? 0 : count;
        for (int i = 0; i < count; ++i) {
            bool otherOk = false;
            const double other = read(rows.at(i)->at(sortColumn)->text, &otherOk);
            // Ascending passes the unreadable cells at the front: for "", 3, 7 and the key 5 the
            // answer is 2. Descending stops at the first unreadable one: for 7, 3, "" and the key
            // 1 it is 2 as well.
            if (sortAscending ? (otherOk && keyValue < other) : (!otherOk || keyValue > other))
                return i;
        }
        return count;
    }
    // Text and Unknown columns compare by character code, so "10" comes before "9".
    for (int i = 0; i < count; ++i) {
        const QString &other = rows.at(i)->at(sortColumn)->text;
        if (sortAscending ? QString::compare(key, other) < 0 : QString::compare(other, key) < 0)
            return i;
    }
    return count;
}

// ---------------------------------------------------------------- dialog

QueryAnalyzerDialog::QueryAnalyzerDialog(QWidget *mainWindowWidget, Qt::WindowFlags)
    : QWidget(nullptr), mainWindow(mainWindowWidget)
{
    // The tests come first, since the model lays out its columns from them in its constructor.
    loadTests();
    model = new QueryAnalyzerTableModel(&tests, this);
    table = new CopyEnabledTableView;
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    table->setWordWrap(false);
    table->setModel(model);
    const int last = model->columnCount() - 1;
    model->sort(last, Qt::DescendingOrder);
    // setSortingEnabled(true) sorts at once by the header's indicator, so the indicator has to
    // name the severity column before that call.
    table->horizontalHeader()->setSortIndicator(last, Qt::DescendingOrder);
    table->setSortingEnabled(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    connectSelection(true);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(3);
    titleLabel = new QLabel(QStringLiteral("Identify and Resolve Problem Queries"));
    layout->addWidget(titleLabel);
    auto *splitter = new QSplitter(Qt::Vertical);
    auto *top = new QWidget;
    auto *topLayout = new QVBoxLayout(top);
    topLayout->addWidget(new QLabel(QStringLiteral("Current Transactions:")));
    topLayout->addWidget(table);
    splitter->addWidget(top);
    auto *bottom = new QWidget;
    auto *bottomLayout = new QVBoxLayout(bottom);
    auto *commandRow = new QHBoxLayout;
    commandRow->addWidget(new QLabel(QStringLiteral("Command:")));
    commandRow->addStretch(1);
    commandRow->addWidget(new QLabel(QStringLiteral("User:")));
    userEdit = new QLineEdit;
    userEdit->setMinimumWidth(120);
    commandRow->addWidget(userEdit);
    bottomLayout->addLayout(commandRow);
    commandEdit = new QTextEdit;
    commandEdit->setReadOnly(true);
    bottomLayout->addWidget(commandEdit);
    splitter->addWidget(bottom);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);
    auto *buttons = new QHBoxLayout;
    abortQueryButton = new QPushButton(QStringLiteral("Abort selected transaction"));
    abortQueryButton->setEnabled(false);
    abortSessionButton = new QPushButton(QStringLiteral("Abort selected session"));
    abortSessionButton->setEnabled(false);
    buttons->addWidget(abortQueryButton);
    buttons->addWidget(abortSessionButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(abortQueryButton, &QPushButton::clicked, this, &QueryAnalyzerDialog::abortSelectedQueries);
    connect(abortSessionButton, &QPushButton::clicked, this, &QueryAnalyzerDialog::abortSelectedSessions);
    // Connected only now, because updateSelections() uses the buttons and both edits. The sorts
    // above have already sent this signal, when those did not exist yet.
    connect(model, &QueryAnalyzerTableModel::modelSorted, this, &QueryAnalyzerDialog::updateSelections);
    setMinimumSize(800, 400);
    getCommandText();
}

// Left to the QWidget destructor, the children would go after this body, and so after the tests.
// Deleting them by hand sets the order.
QueryAnalyzerDialog::~QueryAnalyzerDialog()
{
    // The grid goes before the model and the tests it shows.
    delete table;
    table = nullptr;
    delete model;
    model = nullptr;
    qDeleteAll(tests);
}

// Calls must alternate between on and off: connecting twice would run the slot twice for each
// change.
void QueryAnalyzerDialog::connectSelection(bool on)
{
    if (!table || !table->selectionModel())
        return;
    if (on)
        connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &QueryAnalyzerDialog::tableSelectionChanged);
    else
        disconnect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   &QueryAnalyzerDialog::tableSelectionChanged);
}

// Fills the test list from the configuration; without a document it stays empty. The model and
// running jobs hold plain pointers to the tests, so loading again while either is in use would
// leave those pointers dangling.
void QueryAnalyzerDialog::loadTests()
{
    qDeleteAll(tests);
    tests.clear();
    currentTest = -1;
    ShellServices *services = shellServices();
    Configuration *configuration = services ? services->configuration() : appConfiguration();
    QDomDocument *document = configuration ? configuration->document() : nullptr;
    if (!document)
        return;
    QDomElement list = xmlElement(*document, "qvconsole/problemanalysis", false);
    // Only a missing element brings in the defaults; one that is present but holds no tests is
    // left alone. The defaults are read back by the same loop as the user's own tests.
    if (list.isNull()) {
        writeDefaultTests(*document);
        configuration->save();
        list = xmlElement(*document, "qvconsole/problemanalysis", false);
    }
    for (QDomElement element = list.firstChildElement(QStringLiteral("test")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("test"))) {
        auto *test = new QueryAnalyzerTest;
        test->id = element.attribute(QStringLiteral("id")).toInt();
        const QDomElement sql = element.firstChildElement(QStringLiteral("sql"));
        if (!sql.isNull()) {
            test->sql = sql.text();
            // A missing attribute reads as 0, which stands for no column.
            test->tnoColumn = sql.attribute(QStringLiteral("tnocol")).toInt();
            test->currentTnoColumn = sql.attribute(QStringLiteral("curtnocol")).toInt();
        }
        for (QDomElement m = element.firstChildElement(QStringLiteral("metric")); !m.isNull();
             m = m.nextSiblingElement(QStringLiteral("metric"))) {
            auto *metric = new QueryAnalyzerMetric;
            metric->name = m.attribute(QStringLiteral("name"));
            metric->weight = m.attribute(QStringLiteral("weight")).toDouble();
            metric->valueColumn = m.attribute(QStringLiteral("valuecol")).toInt();
            metric->displayColumn = m.attribute(QStringLiteral("displaycol")).toInt();
            test->metrics.append(metric);
        }
        tests.append(test);
    }
    // The id decides the order of the queries and of the grid's columns. Tests with equal ids keep
    // their order in the document.
    std::stable_sort(tests.begin(), tests.end(), testIdLessThan);
}

// Builds one test element with a single metric, in the form loadTests() reads. The SQL goes in as
// a text node, so characters such as > need no escaping here.
void QueryAnalyzerDialog::addDefaultTest(QDomDocument &document, QDomElement &parent, int id, int tnoColumn,
                                         int currentTnoColumn, const QString &sql, int displayColumn, int weight,
                                         const QString &name, int valueColumn)
{
    QDomElement test = document.createElement(QStringLiteral("test"));
    test.setAttribute(QStringLiteral("id"), QString::number(id));
    QDomElement statement = document.createElement(QStringLiteral("sql"));
    statement.setAttribute(QStringLiteral("tnocol"), QString::number(tnoColumn));
    statement.setAttribute(QStringLiteral("curtnocol"), QString::number(currentTnoColumn));
    statement.appendChild(document.createTextNode(sql));
    test.appendChild(statement);
    QDomElement metric = document.createElement(QStringLiteral("metric"));
    metric.setAttribute(QStringLiteral("name"), name);
    metric.setAttribute(QStringLiteral("weight"), QString::number(weight));
    metric.setAttribute(QStringLiteral("valuecol"), QString::number(valueColumn));
    metric.setAttribute(QStringLiteral("displaycol"), QString::number(displayColumn));
    test.appendChild(metric);
    parent.appendChild(test);
}

void QueryAnalyzerDialog::writeDefaultTests(QDomDocument &document)
{
    QDomElement root = document.documentElement();
    // An empty document gets its root first, so that the path qvconsole/problemanalysis can be
    // found afterwards.
    if (root.isNull()) {
        root = document.createElement(QStringLiteral("qvconsole"));
        document.appendChild(root);
    }
    // Every default reads the transaction from column 1, the reader's own
    // from column 2, and shows column 3.
    static const struct {
        const char *name;
        // A weight of 0 shows the metric in the grid without letting it count towards the
        // severity.
        int weight;
        int valueColumn;
        const char *sql;
    } defaults[] = {
        {"Running Time", 3, 3,
         "select tno, current_transaction_number, secs_running from sys.oxa_query_queues at now"},
        {"Temp Table RAM", 1, 3,
         "select crtrans, current_transaction_number, sum(ram_used) from sys.oxa_ram_images where table_id >= "
         "20000000 group by 1,2 at now"},
        {"Records Inserted", 1, 3,
         "select transaction, current_transaction_number, sum(records_inserted) from sys.oxa_ram_access group by "
         "1,2 at now"},
        {"Streaming Likely", 1, 3,
         "select transaction, current_transaction_number, count(distinct request_id) - 1 from sys.oxa_ram_access "
         "group by 1,2 at now"},
        {"Disk Scans", 1, 3,
         "select tno, current_transaction_number, count(*) from sys.oxa_disk_access group by 1,2 at now"},
        {"Threads", 0, 3,
         "select transaction, current_transaction_number, count(*) from sys.oxa_ram_access where state like '%R%' "
         "group by 1,2 at now"},
        {"Lock Pending", 0, 4,
         "select tno, current_transaction_number, 'Y', count(*) from sys.oxa_locks where status='PENDING' group by "
         "1,2,3 at now"},
    };
    QDomElement list = document.createElement(QStringLiteral("problemanalysis"));
    int id = 0;
    for (const auto &test : defaults)
        addDefaultTest(document, list, ++id, 1, 2, QString::fromLatin1(test.sql), 3, test.weight,
                       QString::fromLatin1(test.name), test.valueColumn);
    root.appendChild(list);
}

// First step of a round: the answer comes back to customEvent() with TransactionsTag, and that
// starts the tests.
void QueryAnalyzerDialog::getCommandText()
{
    Database *database = currentConnection();
    if (!database)
        return;
    // The connection as its tab names it.
    titleLabel->setText(QStringLiteral("Identify and Resolve Problem Queries for ") + database->serverName() +
                        QLatin1Char('/') + database->user());
    database->runQuery(transactionsSql, this, TransactionsTag, nullptr, -1);
}

// Sends one test and returns; its finished event leads back here. With 7 tests currentTest runs
// from 0 to 6, and at 7 it goes back to -1 and the timer is set for the next round.
void QueryAnalyzerDialog::runNextTest()
{
    if (tests.isEmpty())
        return;
    ++currentTest;
    if (currentTest == tests.size()) {
        currentTest = -1;
        // The timer is bound to this object, so it does not fire once the dialog has been deleted.
        QTimer::singleShot(cycleMs, this, &QueryAnalyzerDialog::getCommandText);
        return;
    }
    if (Database *database = currentConnection())
        database->runQuery(tests.at(currentTest)->sql, this, TestTag, tests.at(currentTest), -1);
}

// Receives the finished queries. The job is the dialog's to delete, and each branch does so after
// taking what it needs.
void QueryAnalyzerDialog::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    event->accept();
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    if (!job)
        return;
    switch (job->tag) {
    case TestTag:
        // Painting is held back so that merging, sorting and selecting again appear as one change.
        table->setUpdatesEnabled(false);
        model->mergeTestResult(job);
        updateSelections();
        table->setUpdatesEnabled(true);
        delete job;
        runNextTest();
        return;
    case TransactionsTag:
        // Without results the former users and commands stay in place.
        if (job->results) {
            users.clear();
            commands.clear();
            for (int r = 0; r < job->resultRowCount(); ++r) {
                DataItem *row = job->resultRow(r);
                const int tno = row->valueString(0).trimmed().toInt();
                users.insert(tno, row->valueString(1));
                commands.insert(tno, row->valueString(2));
            }
            // A success arms the message again for a later failure.
            privilegeErrorShown = false;
        } else if (!privilegeErrorShown) {
            // Said once; the tests go on regardless.
            privilegeErrorShown = true;
            if (ScriptViewHost *host = scriptViewHost())
                host->showError(QStringLiteral("No Privilege to read SYS.OXA_CURTRANS"), QString(), QString());
        }
        delete job;
        updateCommandDetails();
        runNextTest();
        return;
    // The answer to an abort ends here, without a further step; the rounds of tests go on by
    // themselves.
    default:
        delete job;
        return;
    }
}

void QueryAnalyzerDialog::tableSelectionChanged()
{
    selectedTransactions.clear();
    for (const QModelIndex &index : table->selectionModel()->selectedRows()) {
        bool ok = false;
        // The cell may carry the abort mark, so a plain toInt() would fail on it.
        const int tno = leadingNumber(model->data(model->index(index.row(), 0)).toString(), &ok);
        if (ok)
            selectedTransactions.append(tno);
    }
    updateAbortQueryButton();
    updateAbortSessionButton();
    updateCommandDetails();
}

void QueryAnalyzerDialog::updateSelections()
{
    // While connected, clearSelection() would call tableSelectionChanged(), which empties
    // selectedTransactions before the loop below could use it.
    connectSelection(false);
    table->selectionModel()->clearSelection();
    // A transaction that has gone leaves the selection: no abort is sent
    // for a row that is not shown.
    QList<int> kept;
    for (int tno : std::as_const(selectedTransactions)) {
        const int row = model->rowForTransaction(tno);
        if (row < 0)
            continue;
        kept.append(tno);
        table->selectionModel()->select(model->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    selectedTransactions = kept;
    connectSelection(true);
    updateAbortQueryButton();
    updateAbortSessionButton();
    updateCommandDetails();
}

void QueryAnalyzerDialog::updateAbortQueryButton()
{
    abortQueryButton->setEnabled(!selectedTransactions.isEmpty());
    abortQueryButton->setText(selectedTransactions.size() >= 2 ? QStringLiteral("Abort selected transactions")
                                                               : QStringLiteral("Abort selected transaction"));
}

void QueryAnalyzerDialog::updateAbortSessionButton()
{
    abortSessionButton->setEnabled(!selectedTransactions.isEmpty());
    abortSessionButton->setText(selectedTransactions.size() >= 2 ? QStringLiteral("Abort selected sessions")
                                                                 : QStringLiteral("Abort selected session"));
}

void QueryAnalyzerDialog::updateCommandDetails()
{
    // The details belong to a single transaction; with none or several selected both fields are
    // emptied. A number missing from the last list gives empty texts.
    if (selectedTransactions.size() == 1) {
        const int tno = selectedTransactions.first();
        // A command is the server's text, never markup.
        commandEdit->setPlainText(commands.value(tno));
        userEdit->setText(users.value(tno));
    } else {
        commandEdit->clear();
        userEdit->clear();
    }
}

void QueryAnalyzerDialog::abortSelectedQueries()
{
    abortSelected(true);
}

void QueryAnalyzerDialog::abortSelectedSessions()
{
    abortSelected(false);
}

// Asks first, then sends one update for the whole selection. True means that the statement was
// handed to the connection, not that the server has carried it out.
bool QueryAnalyzerDialog::abortSelected(bool transactions)
{
    if (selectedTransactions.isEmpty())
        return false;
    std::sort(selectedTransactions.begin(), selectedTransactions.end());
    // The numbers are fixed before the question is shown, so the statement names the ones the user
    // read, even if a merge changes the selection meanwhile.
    QStringList numbers;
    for (int tno : std::as_const(selectedTransactions))
        numbers << QString::number(tno);
    QString question = QStringLiteral("Are you sure you want to abort the ");
    if (!transactions)
        question += QStringLiteral("session for the ");
    question += QStringLiteral("following transaction");
    question += selectedTransactions.size() == 1 ? QStringLiteral(":\n") : QStringLiteral("s:\n");
    question += numbers.join(QLatin1Char('\n'));
    const QString title = QStringLiteral("Abort ") + (transactions ? QStringLiteral("transactions.")
                                                                   : QStringLiteral("sessions."));
    // The message box runs its own event loop, in which the dialog can be deleted. self is then
    // null, and the function returns without touching a member.
    QPointer<QueryAnalyzerDialog> self(this);
    const auto answer = QMessageBox::question(this, title, question, QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::No);
    if (!self || answer != QMessageBox::Yes)
        return false;
    // For the transactions 12 and 7 the statement ends in "where TNO in (7, 12)", in the sorted
    // order. ABORT is set to 1 for transactions and to 2 for sessions.
    const QString sql = QStringLiteral("update SYS.OXA_CURTRANS set ABORT=") +
                        (transactions ? QStringLiteral("1") : QStringLiteral("2")) +
                        QStringLiteral(" where TNO in (") + numbers.join(QStringLiteral(", ")) + QLatin1Char(')');
    Database *database = currentConnection();
    if (!database)
        return false;
    database->runQuery(sql, this, AbortTag, nullptr, -1);
    model->markAborting(selectedTransactions);
    table->resizeColumnToContents(0);
    if (ScriptViewHost *host = scriptViewHost())
        host->logAction(sql);
    return true;
}
