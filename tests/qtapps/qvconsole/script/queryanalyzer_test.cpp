// The problem-query severity model over test results made by hand, the
// script variables table, and the prompt dialog with its answer quoting.
#include <gtest/gtest.h>

#include <QDoubleValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/script/qvc_promptdialog.h"
#include "qtapps/qvconsole/script/qvc_queryanalyzerdialog.h"
#include "qtapps/qvconsole/script/qvc_scriptvariablesview.h"

namespace queryanalyzer_test_detail {

using Kind = QueryAnalyzerTableModel::ColumnKind;

// Tests as the defaults make them: tno in column 1, the reader's own
// transaction in column 2, the metric shown from column 3.
QueryAnalyzerTest *makeTest(int id, const QString &name, double weight, int valueColumn = 3)
{
    // Columns count from 1 here: in a row of 40, 99, 10 the transaction is 40, the reader's own is
    // 99 and the metric is 10.
    auto *test = new QueryAnalyzerTest;
    test->id = id;
    test->tnoColumn = 1;
    test->currentTnoColumn = 2;
    auto *metric = new QueryAnalyzerMetric;
    metric->name = name;
    metric->weight = weight;
    metric->valueColumn = valueColumn;
    metric->displayColumn = 3;
    test->metrics.append(metric);
    return test;
}

// A finished job of the test: rows of texts, and a column description with
// those type names (none when types is empty).
SQLProcessorJob *makeJob(QueryAnalyzerTest *test, const QList<QStringList> &rows, const QStringList &types)
{
    auto *job = new SQLProcessorJob;
    // The job carries its test along, as mergeTestResult() is given nothing but the job.
    job->userData = test;
    job->results = new DataItem;
    for (const QStringList &row : rows) {
        auto *item = new DataItem;
        QList<QVariant> values;
        for (const QString &text : row)
            values << text;
        item->setValues(values);
        job->results->appendChild(item);
    }
    // With no types the job keeps no description from here, which is how the sorting test gets a
    // column of unknown kind.
    if (!types.isEmpty()) {
        auto *description = new DataItem;
        for (const QString &type : types) {
            auto *column = new DataItem;
            // The type name sits in the second cell; the first is the same filler name for every
            // column.
            column->setValues({QStringLiteral("C"), type});
            description->appendChild(column);
        }
        job->description = description;
    }
    return job;
}

// Merges one hand-made result and deletes its job at once. The tests read the model afterwards, so
// the model must keep its own copy of what it shows.
void merge(QueryAnalyzerTableModel &model, QueryAnalyzerTest *test, const QList<QStringList> &rows,
           const QStringList &types = {"INTEGER", "INTEGER", "INTEGER"})
{
    SQLProcessorJob *job = makeJob(test, rows, types);
    model.mergeTestResult(job);
    delete job;
}

// A model over three tests with one metric each, weighted 3, 1 and 1. That gives column 0 for the
// transaction, columns 1 to 3 for the metrics and column 4 for the severity.
class SeverityModel : public ::testing::Test
{
protected:
    SeverityModel()
    {
        tests = {makeTest(1, "Running Time", 3), makeTest(2, "Temp Table RAM", 1), makeTest(5, "Disk Scans", 1)};
        model = new QueryAnalyzerTableModel(&tests);
    }
    // The model goes first because it was given the address of the list whose tests are deleted
    // next.
    ~SeverityModel() override
    {
        delete model;
        qDeleteAll(tests);
    }

    // Column c of every row, top to bottom.
    QStringList column(int c) const
    {
        QStringList texts;
        for (int r = 0; r < model->rowCount(); ++r)
            texts << model->data(model->index(r, c)).toString();
        return texts;
    }

    QList<QueryAnalyzerTest *> tests;
    QueryAnalyzerTableModel *model = nullptr;
};

// One transaction column, three metrics and the severity make five, so section 9 has no header.
// Rows are numbered from 1, hence "3" for section 2. An empty model has no cell at 0, 0 and
// answers with an invalid value.
TEST_F(SeverityModel, ColumnsFollowTheTestsAndHeadersAnswerOnlyTheDisplayRole)
{
    EXPECT_EQ(model->columnCount(), 5);
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"TNO", "Running Time", "Temp Table RAM", "Disk Scans", "Relative Severity"}));
    EXPECT_FALSE(model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model->headerData(9, Qt::Horizontal).isValid());
    EXPECT_EQ(model->headerData(2, Qt::Vertical).toString(), "3");
    EXPECT_FALSE(model->data(model->index(0, 0)).isValid());
}

TEST_F(SeverityModel, MetricsScaleAgainstTheirLargestValueAndWeighIntoTheSeverity)
{
    // Sorted once, before there is data. The later expectations rely on each merge keeping this
    // order.
    model->sort(4, Qt::DescendingOrder);
    // The reader's own transaction (99 reading as 99) and rows without a
    // number never get a row.
    merge(*model, tests[0], {{"40", "99", "10"}, {"41", "99", "40"}, {"99", "99", "70"}, {"(null)", "99", "5"}});
    EXPECT_EQ(column(0), QStringList({"41", "40"}));
    // Each metric adds weight times value divided by the largest value. With 40 as the largest,
    // transaction 41 gets 3 * 40 / 40 = 3.000 and 40 gets 3 * 10 / 40 = 0.750. The reader's own 70
    // must not count as the largest, or 41 would drop below 3.000.
    EXPECT_EQ(column(4), QStringList({"3.000", "0.750"}));

    // Only disk scans know 42; its other cells stay empty.
    merge(*model, tests[2], {{"42", "99", "4"}, {"40", "99", "2"}});
    EXPECT_EQ(column(0), QStringList({"41", "40", "42"}));
    // Disk scans have weight 1 and a largest value of 4, so 40 gains 2 / 4 and reaches 0.750 +
    // 0.500 = 1.250, while 42 gets 4 / 4 = 1.000.
    EXPECT_EQ(column(4), QStringList({"3.000", "1.250", "1.000"}));
    const int row42 = model->rowForTransaction(42);
    EXPECT_EQ(model->data(model->index(row42, 1)).toString(), "");
    EXPECT_EQ(model->data(model->index(row42, 3)).toString(), "4");

    // A transaction goes once no test reports it any more.
    merge(*model, tests[0], {{"41", "99", "40"}});
    // Transaction 40 has lost its running time but keeps 0.500 from the disk scans, so it stays
    // and falls behind 42.
    EXPECT_EQ(column(0), QStringList({"41", "42", "40"}));
    merge(*model, tests[2], {{"42", "99", "4"}});
    // Now neither test reports 40, and a transaction without a row is answered with -1.
    EXPECT_EQ(model->rowForTransaction(40), -1);
    EXPECT_EQ(column(0), QStringList({"41", "42"}));
}

TEST_F(SeverityModel, AllZeroValuesScaleToZeroAndFailedOrOutOfRangeResultsAreIgnored)
{
    merge(*model, tests[0], {{"7", "1", "0"}, {"8", "1", "0"}});
    // The largest value is 0 here, so the scaling must give 0 and not divide by it.
    EXPECT_EQ(column(4), QStringList({"0.000", "0.000"}));

    SQLProcessorJob failed;
    failed.userData = tests[0];
    failed.errored = true;
    model->mergeTestResult(&failed);
    // The failed job neither adds rows nor clears those its test delivered before.
    EXPECT_EQ(model->rowCount(), 2);

    // The transaction column lies beyond the described columns.
    tests[1]->tnoColumn = 4;
    // The row does have a fourth cell holding 9, but only three columns are described, so the
    // result is ignored.
    merge(*model, tests[1], {{"9", "1", "5", "9"}});
    EXPECT_EQ(model->rowForTransaction(9), -1);
}

TEST_F(SeverityModel, ColumnsSortByTheirTypes)
{
    // Before its first result a metric column sorts as text: 10 before 9.
    merge(*model, tests[2], {{"1", "0", "9"}, {"2", "0", "10"}}, {});
    // No description came with this result, so the values compare as text, where "10" precedes "9"
    // by its first character.
    model->sort(3, Qt::AscendingOrder);
    EXPECT_EQ(column(3), QStringList({"10", "9"}));
    EXPECT_EQ(model->columnKind(3), Kind::Unknown);

    // The same three values are sorted under each type: as numbers they run 9, 10, 100, as text
    // 10, 100, 9.
    const struct {
        const char *type;
        Kind kind;
        QStringList ascending;
    } cases[] = {
        {"INTEGER", Kind::Integer, {"9", "10", "100"}},
        {"DOUBLE PRECISION", Kind::Real, {"9", "10", "100"}},
        // An interval's text is no number, though its name holds "int".
        {"INTERVAL DAY TO SECOND", Kind::Text, {"10", "100", "9"}},
        {"VARCHAR", Kind::Text, {"10", "100", "9"}},
    };
    for (const auto &c : cases) {
        QList<QueryAnalyzerTest *> one{makeTest(1, "M", 1)};
        QueryAnalyzerTableModel typed(&one);
        // The type under test describes the third result column, which holds the metric and is
        // shown in model column 1. The rows come in as 100, 9, 10, an order that none of the cases
        // expects.
        merge(typed, one[0], {{"1", "0", "100"}, {"2", "0", "9"}, {"3", "0", "10"}}, {"INTEGER", "INTEGER", c.type});
        EXPECT_EQ(typed.columnKind(1), c.kind) << c.type;
        typed.sort(1, Qt::AscendingOrder);
        QStringList texts;
        for (int r = 0; r < typed.rowCount(); ++r)
            texts << typed.data(typed.index(r, 1)).toString();
        EXPECT_EQ(texts, c.ascending) << c.type;
        qDeleteAll(one);
    }
}

TEST_F(SeverityModel, AbortingMarksStayAndSortOutsideTheNumbers)
{
    merge(*model, tests[0], {{"5", "0", "1"}, {"6", "0", "1"}, {"7", "0", "1"}});
    // The spies start after the merge, so they count only what follows it.
    QSignalSpy sorted(model, &QueryAnalyzerTableModel::modelSorted);
    QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
    // 12 has no row, and marking it must not create one.
    model->markAborting({6, 12});
    model->sort(0, Qt::AscendingOrder);
    // A marked transaction is not placed by its number: 6 stands before 5 when ascending and after
    // it when descending.
    EXPECT_EQ(column(0), QStringList({"6 - aborting", "5", "7"}));
    model->sort(0, Qt::DescendingOrder);
    EXPECT_EQ(column(0), QStringList({"7", "5", "6 - aborting"}));
    // Two sorts so far, and each reports itself exactly once through either signal.
    EXPECT_EQ(sorted.count(), 2);
    EXPECT_EQ(layout.count(), 2);
    // Equal severities keep ascending transaction numbers either way.
    model->sort(4, Qt::DescendingOrder);
    EXPECT_EQ(column(0), QStringList({"5", "6 - aborting", "7"}));
    // A later merge leaves the mark.
    merge(*model, tests[0], {{"5", "0", "1"}, {"6", "0", "2"}, {"7", "0", "1"}});
    // The severity order is still in force. With 2 as the largest value, 6 scales to 3.000 and the
    // others to 1.500, so it leads, still marked.
    EXPECT_EQ(column(0).first(), "6 - aborting");
}

TEST(ScriptVariablesTable, RowsFollowTheVariablesInCodeUnitOrderAndReportChanges)
{
    ScriptVariablesView view;
    QMap<QString, QString> changed;
    view.update({{u"b", u"1"}, {u"Zeta", u"z"}, {u"a", u"x"}}, changed);
    auto names = [&view] {
        QStringList texts;
        for (int r = 0; r < view.rowCount(); ++r)
            texts << view.item(r, 0)->text() + "=" + view.item(r, 1)->text();
        return texts;
    };
    // Capital Z has a lower code unit than a, so Zeta comes first, unlike in a dictionary order.
    EXPECT_EQ(names(), QStringList({"Zeta=z", "a=x", "b=1"}));
    // On the first update every variable is new, and new ones with a value count as changed.
    EXPECT_EQ(changed.size(), 3);

    changed.clear();
    // Emptied: shown, not reported; changed: reported; gone: removed.
    view.update({{u"a", u""}, {u"b", u"2"}}, changed);
    EXPECT_EQ(names(), QStringList({"a=", "b=2"}));
    // Only b, which went from 1 to 2, is reported; neither the emptied a nor the removed Zeta is.
    EXPECT_EQ(changed, (QMap<QString, QString>{{"b", "2"}}));
    EXPECT_EQ(view.horizontalHeaderItem(0)->text(), "Variable");
    EXPECT_EQ(view.horizontalHeaderItem(1)->text(), "Value");
}

TEST(PromptAnswers, PromptQuotesAreDroppedAndCharAnswersBecomeLiterals)
{
    // A leading quote is dropped even without a partner. A closing one goes only if it is of the
    // same kind, so the double quote after mixed stays, and a lone quote leaves an empty text.
    const struct {
        const char *prompt;
        const char *shown;
    } prompts[] = {{"'Enter a value'", "Enter a value"}, {"\"Enter a value\"", "Enter a value"},
                   {"'Enter a value", "Enter a value"},  {"Enter a value", "Enter a value"},
                   {"'mixed\"", "mixed\""},              {"'", ""}};
    for (const auto &p : prompts)
        EXPECT_EQ(promptWithoutQuotes(p.prompt), p.shown) << p.prompt;

    // An answer already enclosed in single quotes is kept. Others are wrapped and their inner
    // quotes doubled, so it's becomes 'it''s' and the whole answer stays one literal. A lone quote
    // doesn't count as enclosed: doubled and wrapped, it gives four.
    const struct {
        const char *answer;
        const char *stored;
    } answers[] = {{"abc", "'abc'"}, {"'abc'", "'abc'"}, {"", "''"}, {"it's", "'it''s'"}, {"'", "''''"},
                   {"x'); drop table T; --", "'x''); drop table T; --'"}};
    for (const auto &a : answers)
        EXPECT_EQ(quotedCharAnswer(a.answer), a.stored) << a.answer;
}

TEST(PromptAnswers, TheDialogNamesTheVariableAndItsValidatorRefusesLetters)
{
    PromptDialog dialog(QStringLiteral("Amount"), QStringLiteral("total"));
    EXPECT_EQ(dialog.windowTitle(), "Change Script Variable total");
    QStringList labels;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("Enter value for script variable 'total'"));
    EXPECT_TRUE(labels.contains("Amount"));
    QDoubleValidator numbers;
    dialog.setValidator(&numbers);
    auto *edit = dialog.findChild<QLineEdit *>();
    // insert() runs the validator and setText() would not, so the refusal of letters can be seen
    // only this way. The refused text leaves the field empty, ready for the number below.
    edit->insert(QStringLiteral("abc"));
    EXPECT_EQ(dialog.value(), "");
    edit->insert(QStringLiteral("4.5"));
    EXPECT_EQ(dialog.value(), "4.5");
}

} // namespace queryanalyzer_test_detail
