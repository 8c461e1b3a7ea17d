// QueryAnalyzerDialog: the "Query Analyser" page of the main area. It reads
// the running transactions every cycle, runs the problem-query tests of the
// settings ("qvconsole/problemanalysis") one after another on the current
// connection, ranks the transactions by their relative severity and lets an
// administrator abort the selected transactions or their sessions.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QWidget>

class CopyEnabledTableView;
class QDomDocument;
class QDomElement;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class SQLProcessorJob;

// One figure of a test: the column ranked and the column shown.
struct QueryAnalyzerMetric {
    QString name;
    double weight = 0.0;
    int valueColumn = 0;   // 1-based
    int displayColumn = 0; // 1-based
};

// One statement on the server's system tables, a row per transaction.
struct QueryAnalyzerTest {
    ~QueryAnalyzerTest() { qDeleteAll(metrics); }
    int id = 0;
    int tnoColumn = 0;        // 1-based
    int currentTnoColumn = 0; // 1-based; 0 none
    QString sql;
    QList<QueryAnalyzerMetric *> metrics;
};

bool testIdLessThan(const QueryAnalyzerTest *a, const QueryAnalyzerTest *b);

struct QueryAnalyzerCell {
    void clear()
    {
        unset = true;
        text.clear();
        value = normalised = weighted = 0.0;
    }
    bool unset = true;
    QString text;
    double value = 0.0;
    double normalised = 0.0;
    double weighted = 0.0;
};

// The grid's rows: one per transaction that a test reports, a column per
// metric and "Relative Severity" last.
class QueryAnalyzerTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class ColumnKind { Unknown = 0, Integer = 1, Real = 2, Text = 3 };

    // The tests must not change while the model exists.
    explicit QueryAnalyzerTableModel(const QList<QueryAnalyzerTest *> *tests, QObject *parent = nullptr);
    ~QueryAnalyzerTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Merges the finished job of one test; the caller keeps the job.
    void mergeTestResult(SQLProcessorJob *job);
    int rowForTransaction(int tno) const;
    void markAborting(const QList<int> &tnos);
    ColumnKind columnKind(int column) const { return columnKinds.value(column); }

signals:
    void modelSorted();

private:
    using Row = QList<QueryAnalyzerCell *>;
    void resort();
    int sortedInsertRow(int tno) const;
    static ColumnKind kindOfType(const QString &typeName);

    const QList<QueryAnalyzerTest *> *tests;
    QStringList headers;
    int columns = 0;
    QMap<const QueryAnalyzerMetric *, int> metricColumns;
    QList<ColumnKind> columnKinds;
    QList<double> columnMaxima;
    QSet<const QueryAnalyzerTest *> seenTests;
    QMap<int, Row *> rowsByTransaction;
    QList<Row *> rows;
    int sortColumn = -1;
    bool sortAscending = true;
};

class QueryAnalyzerDialog : public QWidget
{
    Q_OBJECT

public:
    // mainWindow: where questions are asked; the page itself has no parent
    // until it becomes a tab.
    explicit QueryAnalyzerDialog(QWidget *mainWindow = nullptr, Qt::WindowFlags flags = {});
    ~QueryAnalyzerDialog() override;

    QueryAnalyzerTableModel *tableModel() const { return model; }
    CopyEnabledTableView *grid() const { return table; }
    QTextEdit *commandText() const { return commandEdit; }
    QLineEdit *userText() const { return userEdit; }
    QPushButton *abortQueriesButton() const { return abortQueryButton; }
    QPushButton *abortSessionsButton() const { return abortSessionButton; }
    QLabel *title() const { return titleLabel; }
    const QList<QueryAnalyzerTest *> &testList() const { return tests; }

protected:
    void customEvent(QEvent *event) override;

private slots:
    void tableSelectionChanged();
    void runNextTest();
    void getCommandText();
    void updateSelections();
    void updateAbortQueryButton();
    void updateAbortSessionButton();
    void abortSelectedQueries();
    void abortSelectedSessions();
    void updateCommandDetails();

private:
    void loadTests();
    void writeDefaultTests(QDomDocument &document);
    void addDefaultTest(QDomDocument &document, QDomElement &parent, int id, int tnoColumn, int currentTnoColumn,
                        const QString &sql, int displayColumn, int weight, const QString &name, int valueColumn);
    bool abortSelected(bool transactions);
    void connectSelection(bool on);

    QWidget *mainWindow;
    QList<QueryAnalyzerTest *> tests;
    int currentTest = -1;
    QueryAnalyzerTableModel *model = nullptr;
    QList<int> selectedTransactions;
    QMap<int, QString> users;
    QMap<int, QString> commands;
    // The failed read has been reported; a successful one re-arms it.
    bool privilegeErrorShown = false;
    QLabel *titleLabel = nullptr;
    CopyEnabledTableView *table = nullptr;
    QTextEdit *commandEdit = nullptr;
    QLineEdit *userEdit = nullptr;
    QPushButton *abortQueryButton = nullptr;
    QPushButton *abortSessionButton = nullptr;
};
