// The queue inspector against qvtestserver: limits, state, the queued jobs
// and their two actions, the users list with drops, Delete and the
// priority dialog, "Set As Default", answers that arrive after the
// inspector has closed, and the list and inspector over many refreshes.
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "qtapps/qvconsole/inspect/qvc_queueobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_queuesobjectview.h"
#include "qtapps/qvconsole/inspect/serverviews_window.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtablewidget.h"

namespace queueviews_e2e_detail {

using namespace serverviewstest;
using qvctest::ModalAnswerer;

// Collects one column from top to bottom, so comparing the result with a list checks the number of
// jobs and their order as well as the texts. Every cell in the column must have an item. A grid
// without rows gives an empty list, which is why the polls below use value(0): it yields an empty
// string where first() needs an element.
QStringList jobColumn(QueueObjectView *view, int column)
{
    QStringList texts;
    for (int row = 0; row < view->jobs()->rowCount(); ++row)
        texts << view->jobs()->item(row, column)->text();
    return texts;
}

// The users in the order the list shows them. The drop test relies on that order when it picks a
// row by its index.
QStringList entries(QueueUserListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

class QueueViews : public ServerViewsTest
{
protected:
    // Returns once pendingReads() is back to 0, so callers can check the fields without a wait of
    // their own. A timeout marks the test as failed but still returns the view. A null view is
    // passed on, so each caller asserts on it first.
    QueueObjectView *openQueue(const QString &name)
    {
        auto *view = openView<QueueObjectView>("Queues/" + name);
        if (view) {
            EXPECT_TRUE(waitFor([&] { return view->pendingReads() == 0; }));
        }
        return view;
    }

    // Carries tree items, named by their paths, onto the users list as a copy. The result tells
    // whether the drop was taken, not whether a statement was sent: dropping SYS below returns
    // true and alters nothing.
    bool drag(const QStringList &paths, QueueUserListWidget *list)
    {
        return treesteps::dragOnto(tree(), paths, list, Qt::CopyAction);
    }

    // The job menu as it opens over the selected rows.
    static void openJobMenu(QueueObjectView *view) { emit view->jobs()->cellMenu()->aboutToShow(); }
};

// One inspector goes through all the steps, and later ones build on earlier ones: the second
// barrier check needs the first job still at row 0, and the reordering needs both jobs still
// queued.
TEST_F(QueueViews, TheQueueInspectorReadsSetsAndPausesAQueueAndMovesItsJobs)
{
    open();
    QueueObjectView *view = openQueue("batch");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->tabText(0), "Queue");
    EXPECT_EQ(view->tabText(1), "Privileges");
    EXPECT_EQ(view->nameField()->text(), "batch");
    // No limits stored for "batch": the server's defaults.
    EXPECT_EQ(view->maxRunField()->text(), "10");
    EXPECT_EQ(view->maxWaitField()->text(), "0");
    EXPECT_EQ(view->statusField()->text(), "Running");
    EXPECT_EQ(view->pauseButton()->text(), "Pause Queue");
    // isHidden() tells whether the widget itself was hidden, whatever its parents do. A check for
    // visibility would also depend on the current tab and on the window being shown.
    EXPECT_TRUE(view->defaultText()->isHidden());
    EXPECT_FALSE(view->defaultButton()->isHidden());
    // Column 1 holds the job numbers, column 2 their users and column 6 the barrier flag, which
    // turns to "Yes" further down.
    EXPECT_EQ(jobColumn(view, 1), QStringList({"900001", "900002"}));
    EXPECT_EQ(jobColumn(view, 2), QStringList({"DAVE", "DAVE"}));
    EXPECT_EQ(jobColumn(view, 6), QStringList({"No", "No"}));

    // Invalid limits are refused before anything is sent; Max Run first.
    {
        // Both answers are queued before the first click, because a message box holds up the click
        // until it is closed. Two clicks must give exactly two boxes, although the first click
        // finds both fields invalid: the check stops at Max Run and does not go on to Max Wait.
        ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok).press(QMessageBox::Ok);
        log.setMark();
        view->maxRunField()->setText("abc");
        view->maxWaitField()->setText("-1");
        view->apply()->click();
        view->maxRunField()->setText("5");
        view->maxWaitField()->setText("1.5");
        view->apply()->click();
        ASSERT_EQ(answerer.seen().size(), 2);
        EXPECT_EQ(answerer.seen()[0].title, "Invalid max run setting.");
        EXPECT_EQ(answerer.seen()[0].text, "Please enter a positive number for max run.");
        EXPECT_EQ(answerer.seen()[1].title, "Invalid max wait setting.");
        // A count of 0 proves something only when a late statement can be ruled out, so a read
        // sent afterwards has to be answered first.
        ASSERT_TRUE(readsDone());
        EXPECT_EQ(log.matching("alter queue").size(), 0);
    }

    log.setMark();
    view->maxRunField()->setText("5");
    view->maxWaitField()->setText("0");
    view->apply()->click();
    // The fields already hold the expected "5" and "0" because the test typed them. Waiting for
    // the q2_maxrun statement and for the end of the pending reads makes the checks below look at
    // the inspector after it has read the limits again.
    ASSERT_TRUE(waitFor([&] { return log.matching("q2_maxrun").size() == 1 && view->pendingReads() == 0; }));
    // Both limits are sent, Max Run first, even though Max Wait was 0 before and has not changed.
    EXPECT_EQ(log.matching("alter queue"),
              QStringList({"alter queue \"batch\" set maxrun to 5", "alter queue \"batch\" set maxwait to 0"}));
    EXPECT_EQ(view->maxRunField()->text(), "5");
    EXPECT_EQ(view->maxWaitField()->text(), "0");
    EXPECT_TRUE(actionsLog().contains("alter queue \"batch\" set maxrun to 5"));

    // Pause, then run again.
    log.setMark();
    // The button names the next action and the status field the present state: "Running" goes with
    // "Pause Queue", "Paused" with "Run Queue".
    view->pauseButton()->click();
    ASSERT_TRUE(waitFor([&] { return view->statusField()->text() == "Paused"; }));
    EXPECT_EQ(view->pauseButton()->text(), "Run Queue");
    EXPECT_EQ(log.matching("set state to"), QStringList({"alter queue \"batch\" set state to paused"}));
    view->pauseButton()->click();
    ASSERT_TRUE(waitFor([&] { return view->statusField()->text() == "Running"; }));
    // The mark was not moved between the two clicks, so the log holds both state changes and
    // last() picks the second.
    EXPECT_EQ(log.matching("set state to").last(), "alter queue \"batch\" set state to running");

    // The job actions: one row selected, more than one job.
    view->jobs()->clearSelection();
    // The menu's aboutToShow is emitted after each change of selection, so that the actions are
    // checked as they stand for the rows selected now and not for an earlier opening.
    openJobMenu(view);
    EXPECT_FALSE(view->barrier()->isEnabled());
    EXPECT_FALSE(view->putBefore()->isEnabled());
    EXPECT_EQ(view->barrier()->text(), "Set job to be a barrier");
    view->jobs()->selectRow(0);
    openJobMenu(view);
    EXPECT_TRUE(view->barrier()->isEnabled());
    EXPECT_TRUE(view->putBefore()->isEnabled());
    EXPECT_EQ(view->barrier()->text(), "Set job 900001 to be a barrier");
    log.setMark();
    view->barrier()->trigger();
    ASSERT_TRUE(waitFor([&] { return log.matching("BARRIER=1").size() == 1; }));
    EXPECT_EQ(log.matching("BARRIER=1").first(), "update sys.oxa_query_queues set BARRIER=1 where JOB_ID=900001;");
    view->refresh();
    // The poll needs the "Yes" as well as the finished reads, since a count of 0 alone could be
    // seen before the new rows are in the grid.
    ASSERT_TRUE(waitFor([&] { return view->pendingReads() == 0 && jobColumn(view, 6).value(0) == "Yes"; }));

    view->jobs()->clearSelection();
    view->jobs()->selectRow(1);
    openJobMenu(view);
    EXPECT_EQ(view->putBefore()->text(), "Put job 900002 before ...");
    ModalAnswerer chooser;
    QStringList offered;
    // The handler is registered before the action is triggered, because the dialog runs inside
    // trigger(). When trigger() returns, the list of offered jobs is complete and can be checked
    // without waiting.
    chooser.act([&](QWidget *dialog) {
        auto *before = qobject_cast<QueueSelectBeforeDialog *>(dialog);
        if (!before)
            return;
        for (int i = 0; i < before->jobChooser()->count(); ++i)
            offered << before->jobChooser()->itemText(i);
        before->jobChooser()->setCurrentText("900001");
        before->accept();
    });
    log.setMark();
    view->putBefore()->trigger();
    // A job cannot be put before itself: of the jobs 900001 and 900002, with 900002 selected,
    // 900001 alone is offered.
    EXPECT_EQ(offered, QStringList({"900001"}));
    ASSERT_TRUE(waitFor([&] { return log.matching("PUT_BEFORE").size() == 1; }));
    EXPECT_EQ(log.matching("PUT_BEFORE").first(),
              "update sys.oxa_query_queues set PUT_BEFORE=900001 where JOB_ID=900002;");
    view->refresh();
    EXPECT_TRUE(waitFor([&] { return view->pendingReads() == 0 && jobColumn(view, 1).value(0) == "900002"; }));

    // Puts 900001 in front again and clears its barrier, so that the order and flags the test
    // started with are back on the suite's server.
    runElsewhere("update sys.oxa_query_queues set PUT_BEFORE=900002 where JOB_ID=900001");
    runElsewhere("update sys.oxa_query_queues set BARRIER=0 where JOB_ID=900001");
}

TEST_F(QueueViews, UsersAreDroppedIntoAQueueAndSentBackToTheDefaultQueue)
{
    open();
    QueueObjectView *view = openQueue("interactive");
    ASSERT_NE(view, nullptr);
    QueueUserListWidget *list = view->userList();
    // The users get a wait of their own, as openQueue() waits for pendingReads() and not for the
    // list's entries.
    ASSERT_TRUE(waitFor([&] { return entries(list).contains("ANNA"); }));
    EXPECT_FALSE(entries(list).contains("DAVE"));

    // Only users are taken; sys changes nothing.
    EXPECT_FALSE(drag({"Users/DAVE", "Groups/ANALYSTS"}, list));
    log.setMark();
    EXPECT_TRUE(drag({"Users/SYS"}, list));
    ASSERT_TRUE(readsDone());
    EXPECT_EQ(log.matching("set queue to").size(), 0);
    EXPECT_EQ(entries(list), QStringList({"ANNA"}));

    log.setMark();
    ASSERT_TRUE(drag({"Users/DAVE"}, list));
    ASSERT_TRUE(waitFor([&] { return entries(list).contains("DAVE"); }));
    EXPECT_EQ(log.matching("set queue to"), QStringList({"alter user \"DAVE\" set queue to \"interactive\""}));
    EXPECT_EQ(entries(list), QStringList({"ANNA", "DAVE"}));

    log.setMark();
    list->clearSelection();
    // Row 1 is DAVE, as the comparison above has just shown. The selection is cleared first so
    // that ANNA is not sent away with him.
    list->item(1)->setSelected(true);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // sendEvent() delivers the key straight to the list before it returns, so the list needs no
    // keyboard focus and the event can live on the stack.
    QApplication::sendEvent(list, &press);
    ASSERT_TRUE(waitFor([&] { return !entries(list).contains("DAVE"); }));
    EXPECT_EQ(log.matching("set queue to"), QStringList({"alter user \"DAVE\" set queue to \"default\";"}));
    EXPECT_TRUE(actionsLog().contains("alter user \"DAVE\" set queue to \"default\";"));

    // The priority dialog: the typed priority goes to the server.
    DataItem *dave = item("Users/DAVE");
    ASSERT_NE(dave, nullptr);
    // The action takes its user from the item stored in its data. DAVE has left this list by now,
    // so no row could supply him.
    view->changePriority()->setData(QVariant::fromValue(dave));
    ModalAnswerer answerer;
    QString title;
    answerer.act([&](QWidget *dialog) {
        auto *priority = qobject_cast<ChangePriorityDialog *>(dialog);
        if (!priority)
            return;
        title = priority->windowTitle();
        priority->priorityField()->setText("5");
        priority->accept();
    });
    log.setMark();
    view->changePriority()->trigger();
    EXPECT_EQ(title, "Change Users Queue Priority");
    EXPECT_TRUE(waitFor([&] { return log.matching("QUEUE PRIORITY").size() == 1; }));
    EXPECT_EQ(log.matching("QUEUE PRIORITY").value(0), "ALTER USER \"DAVE\" SET QUEUE PRIORITY TO 5;");

    // An answer after the inspector has closed reaches the log, not the widgets.
    log.setMark();
    // The switch to "batch" follows the drop without a wait, so that the answer can come after
    // this inspector has closed. From there on neither view nor list may be used, and the test
    // looks at the actions log instead.
    ASSERT_TRUE(drag({"Users/DAVE"}, list));
    dbView->displayDataItem(item("Queues/batch"), root(), tree(), 0, true, false);
    // Moving the statement log's mark does not clear the actions log: the first drop of DAVE is
    // still in it, so this one makes the count 2.
    ASSERT_TRUE(waitFor([&] { return actionsLog().count("set queue to \"interactive\"") == 2; }));
    ASSERT_TRUE(readsDone());
    // DAVE goes back to "batch", where the refresh test below expects to find him.
    runElsewhere("alter user \"DAVE\" set queue to \"batch\"");
}

TEST_F(QueueViews, SetAsDefaultMakesTheQueueTheDefaultAndListsItsDefaultUsers)
{
    open();
    QueueObjectView *view = openQueue("interactive");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return entries(view->userList()).contains("ANNA"); }));
    EXPECT_FALSE(view->isDefaultQueue);
    log.setMark();
    view->defaultButton()->click();
    ASSERT_TRUE(waitFor([&] { return view->isDefaultQueue; }));
    EXPECT_EQ(log.matching("set default"), QStringList({"alter queue \"interactive\" set default"}));
    EXPECT_FALSE(view->defaultText()->isHidden());
    EXPECT_TRUE(view->defaultButton()->isHidden());
    // FRED has no queue of his own: listed here now, and not selectable.
    ASSERT_TRUE(waitFor([&] { return entries(view->userList()).contains("FRED (default queue user)"); }));
    // The rule covers every row, ANNA's included, although she was assigned to this queue before
    // it became the default.
    for (int row = 0; row < view->userList()->count(); ++row)
        EXPECT_EQ(view->userList()->item(row)->flags(), Qt::NoItemFlags) << view->userList()->item(row)->text().toStdString();
    // If "interactive" stayed the default, FRED would be listed there too, and the drop test's
    // exact comparison with ANNA alone would fail.
    runElsewhere("alter queue \"default\" set default");
}

TEST_F(QueueViews, ListsAndInspectorsKeepNothingAcrossManyRefreshes)
{
    open([](Configuration *settings) { settings->setBool("options/generaloptions/metadataupdate@content", true); });
    auto *list = openView<QueuesObjectView>("Queues");
    ASSERT_NE(list, nullptr);
    auto *info = static_cast<QueuesInfo *>(list->infoItem());
    // One refresh is over when the list has answered and every paused-state
    // read it started has too.
    int listAnswers = 0;
    QObject::connect(info, &DataItem::itemChanged, info, [&](DataItem *) { ++listAnswers; });
    // The target is taken before the refresh, so an answer that arrives during the call still
    // counts. With one answer so far the target is 2, and a further signal does no harm because
    // the test is for at least that many.
    auto refreshed = [&] {
        const int target = listAnswers + 1;
        list->refresh();
        return waitFor([&] { return listAnswers >= target && info->pendingPausedReads() == 0; });
    };
    // The first reading, then one refresh before counting.
    ASSERT_TRUE(waitFor([&] { return listAnswers >= 1 && info->pendingPausedReads() == 0; }));
    ASSERT_TRUE(refreshed());
    // Objects passed to deleteLater() live until their deferred delete event is handled. Handling
    // those events before each count keeps objects that are already on their way out from being
    // taken for growth.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The baseline comes after two readings, so objects created once and then kept are part of it.
    // findChildren() searches at every depth, so a leftover anywhere below the root changes the
    // number.
    const qsizetype receivers = root()->findChildren<QObject *>().size();
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(refreshed());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(root()->findChildren<QObject *>().size(), receivers);
    // Each answer has to replace the rows and not add to them: after all the refreshes there are
    // still three queues.
    EXPECT_EQ(info->childCount(), 3);

    QueueObjectView *view = openQueue("batch");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return entries(view->userList()).contains("DAVE"); }));
    view->refresh();
    ASSERT_TRUE(waitFor([&] { return view->pendingReads() == 0; }));
    ASSERT_TRUE(readsDone());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qsizetype before = root()->findChildren<QObject *>().size();
    // The inspector is counted apart from the metadata, because an object left behind by a refresh
    // could have either of them as its parent.
    const qsizetype callbacks = view->findChildren<QObject *>().size();
    for (int i = 0; i < 50; ++i) {
        view->refresh();
        ASSERT_TRUE(waitFor([&] { return view->pendingReads() == 0; }));
    }
    // A read still on its way may hold objects of its own, so the reads must end before the final
    // count.
    ASSERT_TRUE(readsDone());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(root()->findChildren<QObject *>().size(), before);
    EXPECT_EQ(view->findChildren<QObject *>().size(), callbacks);
}

} // namespace queueviews_e2e_detail
