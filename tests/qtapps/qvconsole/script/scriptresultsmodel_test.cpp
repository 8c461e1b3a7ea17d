// The script result set models: the rows as published, sorting by column
// type with row numbers in display order, the column description table,
// and the history node found through the item-holder interface.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include "qtapps/qvconsole/script/qvc_scriptresultsmodel.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "script_doubles.h"

namespace {

using scripttest::ScriptedResults;
using scripttest::ScriptShell;

// The values are picked for the sorting test: 9, 10 and 2 order differently as numbers and as
// text, and "abc" is a text in a numeric column.
struct ResultSet {
    ScriptShell shell;
    SQLScript script;
    ScriptedResults *results = new ScriptedResults;
    ScriptResults *node;

    ResultSet()
    {
        results->setColumns({{u"n", u"INTEGER"}, {u"x", u"DOUBLE PRECISION"}, {u"s", u"VARCHAR"}});
        results->addRow({u"9", u"2.5", u"b"});
        results->addRow({u"10", u"10", u"a"});
        results->addRow({u"2", u"abc", u"c"});
        // The node is added after the rows, so its models find all three on creation.
        node = script.addResults(results, false);
    }
};

// The interface is asked for by name through qt_metacast, which gives null for a model that does
// not have it. The cast from void* is valid only because the pointer returned is that of the
// DataItemHolder itself.
DataItem *holderItem(QObject *model)
{
    void *holder = model->qt_metacast("DataItemHolder");
    return holder ? static_cast<DataItemHolder *>(holder)->dataItem() : nullptr;
}

TEST(ScriptResultsModels, MetadataHasFiveHeadedColumnsAndNoRowHeaders)
{
    ResultSet set;
    ScriptResultsMetadataModel *m = set.node->metadataModel();
    ASSERT_NE(m, nullptr);
    // One row for each column of the result set, not for each of its rows; both happen to be 3
    // here.
    EXPECT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->columnCount(), 5);
    const QStringList headers{QStringLiteral("COLUMN_LABEL"), QStringLiteral("TYPE_NAME"),
                              QStringLiteral("DISPLAY_SIZE"), QStringLiteral("SCALE"), QStringLiteral("PRECISION")};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(m->headerData(c, Qt::Horizontal).toString(), headers.at(c));
    EXPECT_FALSE(m->headerData(0, Qt::Vertical).isValid());
    EXPECT_EQ(m->data(m->index(1, 0)).toString(), QStringLiteral("x"));
    EXPECT_EQ(m->data(m->index(1, 1)).toString(), QStringLiteral("DOUBLE PRECISION"));
    EXPECT_EQ(m->data(m->index(1, 4)).toString(), QStringLiteral("10"));
    // The table answers for display but gives nothing for editing.
    EXPECT_FALSE(m->data(m->index(1, 0), Qt::EditRole).isValid());
}

TEST(ScriptResultsModels, RowsArePublishedAndNeverShrink)
{
    ResultSet set;
    // Called for its effect: without the metadata model, resultsModel would return null.
    set.node->metadataModel();
    ScriptResultsModel *m = set.node->resultsModel();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rowCount(), 3);   // all rows fetched before the model was made
    EXPECT_EQ(m->columnCount(), 3);
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("x"));
    // Row headers count from 1, so section 1 reads "2".
    EXPECT_EQ(m->headerData(1, Qt::Vertical).toString(), QStringLiteral("2"));
    EXPECT_EQ(m->data(m->index(1, 0)).toString(), QStringLiteral("10"));
    // 0x21 is Qt::AlignLeft (0x01) together with Qt::AlignTop (0x20).
    EXPECT_EQ(m->data(m->index(0, 0), Qt::TextAlignmentRole).toInt(), 0x21);

    QSignalSpy inserted(m, &QAbstractItemModel::rowsInserted);
    // Requests for 2 and 3 rows while 3 are shown change nothing and send no signal, so a late or
    // repeated request cannot take rows away.
    m->publishRows(2);
    m->publishRows(3);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(m->rowCount(), 3);
    set.results->addRow({u"1", u"1", u"d"});
    set.results->addRow({u"1", u"1", u"e"});
    // The timer's refresh publishes what the worker thread fetched.
    set.results->setStatus(QV_STATUS_RUNNING);
    set.node->updateStatus(false);
    ASSERT_EQ(inserted.count(), 1);
    // The signal carries parent, first and last, counted from 0 and inclusive: 3 to 4 are the two
    // new rows, announced together.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 3);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 4);
    EXPECT_EQ(m->rowCount(), 5);

    QSignalSpy changed(m, &QAbstractItemModel::dataChanged);
    // An empty family and size 0 fall back to 8 points. With the default font on, the role is left
    // unset and the view's own font applies. Both calls announce a data change.
    m->setFont(QString(), 0);
    EXPECT_EQ(m->data(m->index(0, 0), Qt::FontRole).value<QFont>().pointSize(), 8);
    m->setUseDefaultFont(true);
    EXPECT_FALSE(m->data(m->index(0, 0), Qt::FontRole).isValid());
    EXPECT_EQ(changed.count(), 2);
}

// The event loop runs until the model shows rows, or a generous limit.
void turnUntilShown(ScriptResultsModel *m, int rows)
{
    (void)QTest::qWaitFor([&] { return m->rowCount() >= rows; }, 30000);
}

// A results node of one INTEGER column whose model was made while it held
// one row; a test stores more rows behind it.
struct OneRowShown {
    ScriptShell shell;
    SQLScript script;
    ScriptedResults *results = new ScriptedResults;
    ScriptResultsModel *m = nullptr;

    OneRowShown()
    {
        results->setColumns({{u"n", u"INTEGER"}});
        results->addRow({u"0"});
        ScriptResults *node = script.addResults(results, false);
        // The metadata model has to be made first, or the next line would store null.
        node->metadataModel();
        m = node->resultsModel();
    }
};

TEST(ScriptResultsModels, ALargePublicationReachesViewsInSlices)
{
    const int slice = SQLStatementResults::publishSlice;
    // With one row shown, the threshold plus one and a half slices are left to publish. That is
    // over the threshold, so they go out in slices.
    const int total = 1 + SQLStatementResults::publishThreshold + slice + slice / 2;
    OneRowShown shown;
    ScriptedResults *results = shown.results;
    ScriptResultsModel *m = shown.m;
    ASSERT_EQ(m->rowCount(), 1);
    // Each text ends in the last digit of its row index, which lets the check on the last row tell
    // it from its neighbours.
    for (int i = 1; i < total; ++i)
        results->addRow({std::u16string(u"r") + char16_t(u'0' + i % 10)});

    QSignalSpy inserted(m, &QAbstractItemModel::rowsInserted);
    m->publishRows(total);
    // The first slice is out before publishRows returns; the others need the event loop.
    EXPECT_EQ(m->rowCount(), 1 + slice);
    turnUntilShown(m, total);
    ASSERT_EQ(m->rowCount(), total);
    // Contiguous slices, none larger than a slice, ending at the last row.
    int next = 1;
    for (const QList<QVariant> &signal : inserted) {
        EXPECT_EQ(signal.at(1).toInt(), next);
        EXPECT_LE(signal.at(2).toInt() - next + 1, slice);
        next = signal.at(2).toInt() + 1;
    }
    EXPECT_EQ(next, total);
    EXPECT_EQ(m->data(m->index(total - 1, 0)).toString(), QStringLiteral("r%1").arg((total - 1) % 10));

    // A small publication after that goes out at once.
    results->addRow({u"last"});
    // One row is waiting, which is below the threshold, so no turn of the event loop is needed.
    m->publishRows(total + 1);
    EXPECT_EQ(m->rowCount(), total + 1);

    // A model made on a node that already holds many rows starts with one
    // slice and announces the rest.
    ScriptedResults *many = new ScriptedResults;
    many->setColumns({{u"n", u"INTEGER"}});
    for (int i = 0; i < total; ++i)
        many->addRow({u"x"});
    ScriptResults *later = shown.script.addResults(many, false);
    later->metadataModel();
    ScriptResultsModel *fresh = later->resultsModel();
    // No row was shown before, so the count is one slice exactly, not one more as above.
    EXPECT_EQ(fresh->rowCount(), slice);
    turnUntilShown(fresh, total);
    EXPECT_EQ(fresh->rowCount(), total);
}

// The node's updates ask for a publication while a slice waits for its
// turn: a turn still carries one slice, and the slices stay contiguous.
TEST(ScriptResultsModels, CallsWithinOneTurnPublishOneSlice)
{
    const int slice = SQLStatementResults::publishSlice;
    const int total = SQLStatementResults::publishThreshold + 2 * slice + 7;
    OneRowShown shown;
    ScriptedResults *results = shown.results;
    ScriptResultsModel *m = shown.m;
    for (int i = 1; i < total; ++i)
        results->addRow({u"x"});

    QSignalSpy inserted(m, &QAbstractItemModel::rowsInserted);
    // Only the first call may publish; the other two find a slice waiting for its turn. The target
    // is one slice short of the total, so the loop below also raises it while publishing is under
    // way.
    for (int call = 0; call < 3; ++call)
        m->publishRows(total - slice);
    EXPECT_EQ(m->rowCount(), 1 + slice);
    int turns = 0;
    const QDeadlineTimer limit(30000);
    // Each turn asks both before and after the events are processed, so requests fall on either
    // side of the waiting slice. The time limit keeps a stalled publication from looping forever.
    while (m->rowCount() < total && !limit.hasExpired()) {
        const int before = m->rowCount();
        m->publishRows(total);
        QCoreApplication::processEvents();
        m->publishRows(total);
        ++turns;
        EXPECT_LE(m->rowCount() - before, slice) << "turn " << turns;
    }
    ASSERT_EQ(m->rowCount(), total);
    int next = 1;
    for (const QList<QVariant> &signal : inserted) {
        EXPECT_EQ(signal.at(1).toInt(), next);
        next = signal.at(2).toInt() + 1;
    }
    // Every signal began where the one before ended, so reaching the total means no row was
    // skipped or announced twice.
    EXPECT_EQ(next, total);
}

TEST(ScriptResultsModels, ProxySortsByColumnTypeAndNumbersRowsAsShown)
{
    ResultSet set;
    set.node->metadataModel();
    ScriptResultsProxyModel proxy(nullptr);
    proxy.setSourceModel(set.node->resultsModel());
    // Row c of the metadata table describes column c of the results, and its cell 1 is the type
    // name, from which the sort type is taken.
    ScriptResultsMetadataModel *columns = set.node->metadataModel();
    for (int c = 0; c < columns->rowCount(); ++c)
        proxy.setColumnSortType(
            c, sortTypeForTypeName(columns->data(columns->index(c, 1)).toString()));
    const auto column = [&proxy](int c) {
        QStringList out;
        for (int r = 0; r < proxy.rowCount(); ++r)
            out << proxy.data(proxy.index(r, c)).toString();
        return out;
    };
    QSignalSpy sorted(&proxy, &ScriptResultsProxyModel::sorted);

    proxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("2"), QStringLiteral("9"), QStringLiteral("10")}));
    proxy.sort(1, Qt::AscendingOrder);   // a text that is not a number sorts as 0
    EXPECT_EQ(column(1), (QStringList{QStringLiteral("abc"), QStringLiteral("2.5"), QStringLiteral("10")}));
    // Sort type 0 compares as text, so "10" now comes before "2" and "9".
    proxy.setColumnSortType(0, 0);
    proxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("10"), QStringLiteral("2"), QStringLiteral("9")}));
    // One signal for each sort call; changing a column's sort type sends none.
    EXPECT_EQ(sorted.count(), 3);
    // The numbers follow the display order, not the source rows, while the column headers come
    // through from the source model.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(proxy.headerData(r, Qt::Vertical).toString(), QString::number(r + 1));
    EXPECT_EQ(proxy.headerData(2, Qt::Horizontal).toString(), QStringLiteral("s"));
}

TEST(ScriptResultsModels, TheNodeIsFoundThroughTheItemHolderInterface)
{
    ResultSet set;
    ScriptResultsMetadataModel *metadata = set.node->metadataModel();
    ScriptResultsModel *rows = set.node->resultsModel();
    ScriptResultsProxyModel proxy(nullptr);
    // Without a source model the proxy has no node to name; once it has one, it passes on that
    // model's answer.
    EXPECT_EQ(holderItem(&proxy), nullptr);
    proxy.setSourceModel(rows);
    EXPECT_EQ(holderItem(metadata), set.node);
    EXPECT_EQ(holderItem(rows), set.node);
    EXPECT_EQ(holderItem(&proxy), set.node);

    QStandardItemModel other;
    // A plain Qt model does not know the interface, so the proxy must give null again and not the
    // node of its former source.
    proxy.setSourceModel(&other);
    EXPECT_EQ(holderItem(&proxy), nullptr);
    EXPECT_EQ(other.qt_metacast("DataItemHolder"), nullptr);
}

TEST(ScriptResultsModels, ANodeWithoutResultsGivesEmptyModels)
{
    ScriptShell shell;
    SQLScript script;
    ScriptResults *node = script.addResults(nullptr, false);
    // The models are built directly on a node whose results pointer is null. They must report no
    // rows, columns or headers, and an update of the node must leave its text empty.
    ScriptResultsModel rows(node, nullptr);
    ScriptResultsMetadataModel columns(node, nullptr);
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_EQ(rows.columnCount(), 0);
    EXPECT_FALSE(rows.headerData(0, Qt::Horizontal).isValid());
    EXPECT_EQ(columns.rowCount(), 0);
    node->updateStatus(true);
    EXPECT_EQ(node->text(), QString());
}

} // namespace
