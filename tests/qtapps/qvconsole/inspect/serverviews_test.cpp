// The server object views' parts that need no server: the merge of the
// list items, the paused-state answers, the users list's order and rules,
// and the two queue dialogs.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/inspect/qvc_queueobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_queuesobjectview.h"

namespace serverviews_test_detail {

// The item comes back as a bare pointer with no parent, so each caller has to hand it on, as
// answer() does with appendChild.
DataItem *row(const QList<QVariant> &values)
{
    auto *item = new DataItem;
    item->setValues(values);
    return item;
}

// The results of a list query: rows of (id, name, figure).
DataItem *answer(const QList<QList<QVariant>> &rows)
{
    // The column headings are the values of the result item itself and the data rows are its
    // children, so an answer without rows still carries its headings.
    auto *results = new DataItem;
    results->setValues({"ID", "NAME", "JOBS"});
    for (const QList<QVariant> &values : rows)
        results->appendChild(row(values));
    return results;
}

// Flattens the children to one string each, in child order, so that a single comparison checks
// order and content: values 1, "a", 2 give "1|a|2", and a fourth value would add a fourth part.
QStringList texts(DataItem *item)
{
    QStringList rows;
    for (DataItem *child : item->childList()) {
        QStringList cells;
        for (const QVariant &value : child->values())
            cells << value.toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

TEST(ListMerge, NewRowsJoinInIdOrderGoneOnesLeaveKnownOnesTakeTheNewValues)
{
    DataItem list;
    QMap<int, DataItem *> rows;
    std::unique_ptr<DataItem> first(answer({{3, "c", 0}, {1, "a", 2}}));
    // The returned ids are those of the new rows in the order of the answer, 3 before 1, while the
    // list itself ends up sorted by id.
    EXPECT_EQ(mergeRowsById(&list, rows, first.get()), QList<int>({3, 1}));
    EXPECT_EQ(texts(&list), QStringList({"1|a|2", "3|c|0"}));
    // The merge takes the rows out of the answer instead of copying them, so the answer is left
    // without children.
    EXPECT_EQ(first->childCount(), 0);

    // A value beyond the answer's columns (the paused state) stays.
    list.child(0)->setValues({1, "a", 2, "paused"});
    // Id 3 is missing here and must leave both the list and the map; id 1 is known and takes the
    // new name and figure, and id 2 is new.
    std::unique_ptr<DataItem> second(answer({{2, "b", 1}, {1, "renamed", 5}}));
    mergeRowsById(&list, rows, second.get());
    EXPECT_EQ(texts(&list), QStringList({"1|renamed|5|paused", "2|b|1"}));
    EXPECT_EQ(rows.keys(), QList<int>({1, 2}));

    std::unique_ptr<DataItem> empty(answer({}));
    mergeRowsById(&list, rows, empty.get());
    EXPECT_EQ(list.childCount(), 0);
    EXPECT_TRUE(rows.isEmpty());
}

TEST(QueueStates, AnAnsweredReadFillsThePausedCellAFailedOneLeavesIt)
{
    QueuesInfo info(nullptr, nullptr);
    std::unique_ptr<DataItem> results(answer({{2, "batch", 0}, {3, "interactive", 0}}));
    info.takeResults(results.get());
    // Taking the results adds the PAUSED heading after the three that were answered.
    EXPECT_EQ(info.values(), QList<QVariant>({"ID", "NAME", "JOBS", "PAUSED"}));

    struct Case
    {
        int queue;
        bool answered;
        QList<QVariant> value;
        QString shown;
    };
    // The cases share one info and run in order, so each starts from the cells the earlier ones
    // left. Queue 3 is paused by the first, set to running by the fourth, whose answer has no
    // rows, and the unanswered fifth must leave that "running" in place.
    const Case cases[] = {
        {3, true, {1}, "paused"},    {2, true, {0}, "running"}, {2, true, {"x"}, "running"},
        {3, true, {}, "running"},    {3, false, {}, "running"}, {9, true, {1}, ""},
    };
    for (const Case &c : cases) {
        auto *paused = new QueuePausedInfo(nullptr, c.queue);
        if (c.answered) {
            DataItem state;
            if (!c.value.isEmpty())
                state.appendChild(row(c.value));
            paused->takeResults(&state);
        }
        info.itemChanged(paused);
        // No event loop runs in this test, so pending deferred deletions are delivered here by
        // hand; paused may be gone afterwards and must not be used below.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The rows stand in the order of their ids, queue 2 first and queue 3 second. Queue 9 has
        // no row, so its case ends before the index is used.
        const int at = c.queue == 2 ? 0 : 1;
        if (c.queue == 9)
            continue;
        // Queue 3 is handled three times and still has four values: the paused cell is replaced,
        // not appended again.
        EXPECT_EQ(info.child(at)->values().size(), 4);
        EXPECT_EQ(info.child(at)->valueString(3), c.shown) << c.queue << " " << c.answered;
    }
}

QStringList entries(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

DataItem *named(const char *name)
{
    auto *user = new DataItem;
    user->setName(QString::fromLatin1(name));
    return user;
}

TEST(QueueUsers, EntriesRunByNameAreReplacedNotDoubledAndNeverShowSys)
{
    QueueUserListWidget list(nullptr, nullptr);
    std::unique_ptr<DataItem> dave(named("DAVE")), anna(named("ANNA")), zed(named("ZED")), sys(named("Sys"));
    list.addUser(dave.get(), false);
    list.addUser(zed.get(), true);
    list.addUser(anna.get(), false);
    list.addUser(sys.get(), false);
    EXPECT_EQ(entries(&list), QStringList({"ANNA", "DAVE", "ZED (default queue user)"}));
    // The default queue user's entry is shown without any item flags, so it can't be selected; the
    // others keep theirs.
    EXPECT_EQ(list.item(2)->flags(), Qt::NoItemFlags);
    EXPECT_NE(list.item(1)->flags(), Qt::NoItemFlags);

    // The same user again: one entry, the flag as now given.
    list.addUser(zed.get(), false);
    EXPECT_EQ(entries(&list), QStringList({"ANNA", "DAVE", "ZED"}));
    EXPECT_NE(list.item(2)->flags(), Qt::NoItemFlags);
    // The lookup goes by user name and gives null for a name that has no entry.
    EXPECT_EQ(list.entryOf("DAVE"), list.item(1));
    EXPECT_EQ(list.entryOf("BOB"), nullptr);
}

TEST(QueueDialogs, TheJobChoiceLeavesOutTheMovedJob)
{
    QTableWidget jobs(3, 7);
    // Only column 1 is filled, as the dialog takes the job ids from there; the other cells have no
    // item at all.
    for (int i = 0; i < 3; ++i)
        jobs.setItem(i, 1, new QTableWidgetItem(QString::number(900001 + i)));
    QueueSelectBeforeDialog dialog("900002", &jobs);
    EXPECT_EQ(dialog.windowTitle(), "Move Job Before");
    ASSERT_EQ(dialog.jobChooser()->count(), 2);
    EXPECT_EQ(dialog.jobChooser()->itemText(0), "900001");
    EXPECT_EQ(dialog.jobChooser()->itemText(1), "900003");
    EXPECT_EQ(dialog.selectedJob(), "900001");

    // When the moved job is the only one, no choice remains and the selected job is an empty
    // string.
    QTableWidget one(1, 7);
    one.setItem(0, 1, new QTableWidgetItem("900001"));
    QueueSelectBeforeDialog alone("900001", &one);
    EXPECT_EQ(alone.selectedJob(), "");
}

TEST(QueueDialogs, ThePriorityIsKeptWithinOneToAThousand)
{
    ChangePriorityDialog dialog(nullptr);
    const QPair<const char *, int> cases[] = {{"5", 5}, {"1000", 1000}, {"2000", 1000}, {"0", 1},
                                              {"-3", 1}, {"", 1},        {"abc", 1}};
    for (const auto &c : cases) {
        // Text set from code is not held back by a validator on the field, so priority() itself
        // has to bring 2000 down to 1000 and turn 0, -3, empty or non-numeric text into 1.
        dialog.priorityField()->setText(QString::fromLatin1(c.first));
        EXPECT_EQ(dialog.priority(), c.second) << c.first;
    }
}

} // namespace serverviews_test_detail
