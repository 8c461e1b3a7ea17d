/*
 * Shows one server queue with its state, limits, jobs, users and privileges, and submits changes
 * to them. The view's own reads and changes carry a tag, by which customEvent later decides what
 * to fill, report or read again. Changes of the default queue or of a user's queue go to one-shot
 * receivers, which update the view if it is still there and then delete themselves. When the
 * default queue or the members are not known yet, a callback object finishes the work later. The
 * shared isDefaultQueue flag decides which users are listed and what can be done with them.
 */
#include "qtapps/qvconsole/inspect/qvc_queueobjectview.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_messagelater.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtablewidget.h"
#include "qtapps/qvconsole/widgets/qvc_dataitemsmimedata.h"

namespace queueview_detail {

// The user travels as a plain pointer in the entry's UserRole data, stored by addUser. No entry
// gives null, so the result of itemAt can be passed in as it is.
DataItem *userOf(QListWidgetItem *entry)
{
    return entry ? qvariant_cast<DataItem *>(entry->data(Qt::UserRole)) : nullptr;
}

// contextMenuEvent stores the clicked user in the action's data and clears it for a click on empty
// space, which reads back as null here.
DataItem *userOf(QAction *action)
{
    return action ? qvariant_cast<DataItem *>(action->data()) : nullptr;
}

QPushButton *dialogButton(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    button->setEnabled(true);
    return button;
}

// The two buttons end the dialog's exec with Accepted or Rejected, which tableAction tests before
// it reads the dialog's value.
QHBoxLayout *okCancelRow(QDialog *dialog)
{
    auto *cancel = dialogButton(QDialog::tr("Cancel"));
    auto *ok = dialogButton(QDialog::tr("Ok"));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return row;
}

// The outcome of a failed read or change of the view, by tag.
const char *failureText(int tag)
{
    switch (tag) {
    case 5:
        return "Failed to change running state for queue ";
    case 6:
        return "Failed to set max run for queue ";
    case 7:
        return "Failed to set max wait for queue ";
    // The reads (1 to 4) and the job updates (8) have no text, so customEvent opens no message box
    // for them and only passes the error to reportJobError.
    default:
        return nullptr;
    }
}

// A value of a one-row answer, else the fallback.
int singleValue(SQLProcessorJob *job, int fallback)
{
    // No row and several rows both count as no answer: a max run read that finds nothing shows 10,
    // a max wait read 0, and a pause read 0 shows as running.
    return job->resultRowCount() == 1 ? job->resultRow(0)->valueInt(0) : fallback;
}

} // namespace queueview_detail

using namespace queueview_detail;

// Serves both directions: taking a user out of a queue means setting the user to the default
// queue. The closing semicolon is left to the callers.
QString userQueueStatement(const QString &user, const QString &queue)
{
    return QStringLiteral("alter user ") + quotedIdentifier(user) + QStringLiteral(" set queue to ") +
           quotedIdentifier(queue);
}

// ---------------------------------------------------------------- the view

QueueObjectView::QueueObjectView(DataItemWithMetadata *item) : queue(item)
{
    Metadata *root = rootOf(item);
    auto *shownQueue = qobject_cast<Queue *>(item);
    if (root) {
        // While the default queue is not known, defaultQueue returns null and the callback sets
        // isDefaultQueue once it is run.
        auto *callback = new DefaultQueueCallback(this);
        Queue *known = root->defaultQueue(callback, false);
        // Testing known first keeps two nulls, an unknown default queue and an item that is no
        // Queue, from comparing equal.
        isDefaultQueue = known && known == shownQueue;
        // Known already: nothing was asked, so nothing will call it.
        if (known)
            delete callback;
    }

    // The actions must exist before usersList is built, because its constructor puts two of them
    // into its own menu. All four share tableAction, which tells them apart by sender().
    barrierAction = new QAction(QStringLiteral("Set job to be a barrier"), this);
    putBeforeAction = new QAction(QStringLiteral("Put job before ..."), this);
    changePriorityAction = new QAction(QStringLiteral("Change user priority ..."), this);
    useDefaultQueueAction = new QAction(QStringLiteral("Change user to use default queue"), this);
    for (QAction *action : {barrierAction, putBeforeAction, changePriorityAction, useDefaultQueueAction})
        connect(action, &QAction::triggered, this, &QueueObjectView::tableAction);

    auto *page = new QWidget;
    auto *box = new QVBoxLayout(page);
    auto *grid = new QGridLayout;
    nameEdit = new QLineEdit;
    nameEdit->setMinimumWidth(128);
    nameEdit->setReadOnly(true);
    defaultLabel = new QLabel(QStringLiteral("This is the default queue."));
    setDefaultButton = new QPushButton(QStringLiteral("Set As Default"));
    grid->addWidget(new QLabel(QStringLiteral("Queue:")), 0, 0, Qt::AlignRight);
    grid->addWidget(nameEdit, 0, 1, Qt::AlignLeft);
    grid->addWidget(defaultLabel, 0, 2);
    grid->addWidget(setDefaultButton, 0, 3);
    statusEdit = new QLineEdit;
    statusEdit->setMinimumWidth(128);
    statusEdit->setReadOnly(true);
    pauseRunButton = new QPushButton(QStringLiteral("Pause Queue"));
    // Until the state is known a click could not tell pause from run.
    pauseRunButton->setEnabled(false);
    grid->addWidget(new QLabel(QStringLiteral("Status:")), 1, 0, Qt::AlignRight);
    grid->addWidget(statusEdit, 1, 1, Qt::AlignLeft);
    grid->addWidget(pauseRunButton, 1, 3);
    grid->setColumnStretch(2, 1);
    // Exactly one of the label and the button is visible; showAsDefault swaps them later.
    if (isDefaultQueue)
        setDefaultButton->hide();
    else
        defaultLabel->hide();
    box->addLayout(grid);

    auto *properties = new QGroupBox(QStringLiteral("Properties"));
    auto *propertiesRow = new QHBoxLayout(properties);
    maxRunEdit = new QLineEdit;
    maxWaitEdit = new QLineEdit;
    applyButton = new QPushButton(QStringLiteral("Apply"));
    propertiesRow->addWidget(new QLabel(QStringLiteral("Max Run")));
    propertiesRow->addWidget(maxRunEdit);
    propertiesRow->addWidget(new QLabel(QStringLiteral("Max Wait")));
    propertiesRow->addWidget(maxWaitEdit);
    propertiesRow->addStretch(1);
    propertiesRow->addWidget(applyButton);
    box->addWidget(properties);

    // The columns follow the select list of the fourth read in reloadQueue. Column 1, the job id,
    // is also read by aboutToShowMenu and QueueSelectBeforeDialog, so moving it means changing
    // them too.
    jobsTable = new CopyEnabledTableWidget(0, 7);
    jobsTable->setHorizontalHeaderLabels({QStringLiteral("Position"), QStringLiteral("Job Id"), QStringLiteral("User"),
                                          QStringLiteral("Session Id"), QStringLiteral("Priority"),
                                          QStringLiteral("Running"), QStringLiteral("Barrier")});
    jobsTable->verticalHeader()->hide();
    jobsTable->verticalHeader()->setDefaultSectionSize(20);
    if (QMenu *menu = jobsTable->cellMenu()) {
        // In an empty menu this is null, and insertAction then appends.
        QAction *first = menu->actions().value(0);
        menu->insertAction(first, barrierAction);
        menu->insertAction(first, putBeforeAction);
        if (QAction *fourth = menu->actions().value(3))
            menu->insertSeparator(fourth);
        connect(menu, &QMenu::aboutToShow, this, &QueueObjectView::aboutToShowMenu);
    }
    usersList = new QueueUserListWidget(this, item);
    innerTabs = new QTabWidget;
    innerTabs->addTab(jobsTable, QStringLiteral("Queued Jobs"));
    innerTabs->addTab(usersList, QStringLiteral("Queue Users"));
    box->addWidget(innerTabs, 1);
    addTab(page, QStringLiteral("Queue"));

    privilegesTab = new PrivilegesTabWidget(this, nullptr, shownQueue ? shownQueue->privilegesItem() : nullptr);
    addTab(privilegesTab, QStringLiteral("Privileges"));
    // Connected after both tabs are added, so that the currentChanged of the first addTab does not
    // reach tabChanged during construction.
    connect(this, &QTabWidget::currentChanged, this, &QueueObjectView::tabChanged);

    reloadQueue();
    connect(pauseRunButton, &QPushButton::clicked, this, &QueueObjectView::pauseRunClicked);
    connect(applyButton, &QPushButton::clicked, this, &QueueObjectView::applyClicked);
    connect(setDefaultButton, &QPushButton::clicked, this, &QueueObjectView::setDefaultClicked);
    // Needs usersList and isDefaultQueue to be set up, since the members known so far are listed
    // right away.
    loadQueueUsers();
}

QueueObjectView::~QueueObjectView() = default;

// Reads the limits, the state and the jobs again whichever tab is shown. The users list is not
// reloaded here.
void QueueObjectView::refresh()
{
    reloadQueue();
}

DataItem *QueueObjectView::displayedItem()
{
    return queue.data();
}

void QueueObjectView::updateTab(int index, bool force)
{
    setCursor(Qt::WaitCursor);
    currentTabIndex = index;
    // Tab 1 is Privileges. The Queue tab needs nothing here, as reloadQueue fills it.
    if (index == 1)
        privilegesTab->updateContents(force);
    unsetCursor();
}

void QueueObjectView::tabChanged(int index)
{
    updateTab(index, false);
}

// Changes the widgets only; SetDefaultQueue sets isDefaultQueue itself before it calls this.
void QueueObjectView::showAsDefault()
{
    defaultLabel->show();
    setDefaultButton->hide();
}

// Submits four independent reads and returns; the widgets change as the answers reach customEvent.
// Until then the old values stay visible.
void QueueObjectView::reloadQueue()
{
    if (!queue)
        return;
    nameEdit->setText(queue->name());
    const QString id = queue->idText();
    // A read's place in this array, counted from 1, is its tag, so the order must match the cases
    // in customEvent. For a queue with id 7 the first one asks for 'q7_maxrun'.
    static const char *const reads[] = {
        "select PVALUE from SYS.OXA_CURRENT_PARAM where PNAME='q%1_maxrun' at now",
        "select PVALUE from SYS.OXA_CURRENT_PARAM where PNAME='q%1_maxwait' at now",
        "select PVALUE from SYS.OXA_CURRENT_PARAM where PNAME='q%1_pause' at now",
        "select POS, JOB_ID, NAME, SESSION, PRIORITY, RUNNING, BARRIER from SYS.OXA_QUERY_QUEUES q, SYS.OXA_USER u "
        "where q.USER_ID=u.ID and q.QUEUE=%1 order by POS at now"};
    setCursor(Qt::WaitCursor);
    int tag = 1;
    bool jobsAsked = false;
    for (const char *read : reads) {
        if (queue->submitQuery(QString::fromLatin1(read).arg(id), this, tag, nullptr, -1)) {
            // Counts accepted reads only, as a refused one brings no event to count down again.
            ++outstandingReads;
            // The jobs read is last, so this ends up true only if that read was accepted. The
            // first three may fail without touching the cursor.
            jobsAsked = tag == 4;
        }
        ++tag;
    }
    // The wait cursor is normally reset by the answer to tag 4. If that read was refused, no such
    // answer comes.
    if (!jobsAsked)
        unsetCursor();
}

// Tags 1 to 4 are the reads of reloadQueue, 5 is the state change, 6 and 7 are the limits and 8 is
// a job update. The handler owns the job and deletes it on both the error path and the normal one.
void QueueObjectView::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    event->accept();
    if (!job)
        return;
    // Done before the error check, so that a failed read is counted down as well.
    if (job->tag >= 1 && job->tag <= 4)
        --outstandingReads;
    Metadata *root = rootOf(queue);
    const QString name = queue ? queue->name() : QString();
    if (job->errored) {
        if (root && root->callbackInterface())
            root->reportJobError(QStringLiteral("Error updating job on queue"), job);
        if (const char *text = failureText(job->tag)) {
            showMessageLater(QMessageBox::Warning, this, QStringLiteral("Failed to update queue."),
                             QString::fromLatin1(text) + name + QLatin1Char('.'));
        }
        // A failed jobs read must reset the cursor too, or it would stay a wait cursor until a
        // later read succeeds.
        if (job->tag == 4)
            unsetCursor();
        delete job;
        return;
    }
    switch (job->tag) {
    case 1:
        maxRunEdit->setText(QString::number(singleValue(job, 10)));
        break;
    case 2:
        maxWaitEdit->setText(QString::number(singleValue(job, 0)));
        break;
    case 3: {
        // Only the value 1 means paused. The button offers the opposite of the state shown, and is
        // enabled now that the state is known.
        const bool paused = singleValue(job, 0) == 1;
        statusEdit->setText(paused ? QStringLiteral("Paused") : QStringLiteral("Running"));
        pauseRunButton->setText(paused ? QStringLiteral("Run Queue") : QStringLiteral("Pause Queue"));
        pauseRunButton->setEnabled(true);
        break;
    }
    case 4:
        // The table is rebuilt from scratch, so a selection in it does not survive a reload.
        while (jobsTable->rowCount() > 0)
            jobsTable->removeRow(0);
        for (int i = 0; i < job->resultRowCount(); ++i) {
            DataItem *row = job->resultRow(i);
            jobsTable->insertRow(i);
            for (int column = 0; column < 5; ++column)
                jobsTable->setItem(i, column, new QTableWidgetItem(row->valueString(column)));
            // RUNNING and BARRIER are flags: 1 becomes "Yes", any other value "No".
            for (int column = 5; column < 7; ++column) {
                jobsTable->setItem(i, column, new QTableWidgetItem(row->valueInt(column) == 1 ? QStringLiteral("Yes")
                                                                                            : QStringLiteral("No")));
            }
        }
        unsetCursor();
        break;
    // After a change of state or max wait the shown values are read back from the server instead
    // of being assumed. Tags 6 and 8 take the default branch and are only logged.
    case 5:
    case 7:
        if (root)
            root->logAction(job->sql);
        reloadQueue();
        break;
    default:
        if (root)
            root->logAction(job->sql);
        break;
    }
    delete job;
}

// The outcome goes to a receiver of its own, not to customEvent. It deletes itself when its event
// arrives; a refused statement brings no event, so it is deleted here.
void QueueObjectView::setDefaultClicked()
{
    if (!queue)
        return;
    auto *receiver = new SetDefaultQueue(this, queue);
    const QString sql = QStringLiteral("alter queue ") + quotedIdentifier(queue->name()) + QStringLiteral(" set default");
    if (!queue->submitQuery(sql, receiver, 1, nullptr, -1))
        delete receiver;
}

void QueueObjectView::pauseRunClicked()
{
    if (!queue)
        return;
    // The shown text serves as the state, so the literal must equal the one customEvent writes.
    // "Paused" asks for running, anything else for paused.
    const QString state = statusEdit->text() == QLatin1String("Paused") ? QStringLiteral("running")
                                                                          : QStringLiteral("paused");
    queue->submitQuery(QStringLiteral("alter queue ") + quotedIdentifier(queue->name()) +
                           QStringLiteral(" set state to ") + state,
                       this, 5, nullptr, -1);
}

// Both fields are checked before either statement is sent, so a bad max wait does not leave a new
// max run behind. Empty text, letters and numbers too large for an int make toInt fail. Zero
// passes, which the max wait field needs since it shows 0 when nothing is stored.
void QueueObjectView::applyClicked()
{
    bool ok = false;
    const int maxRun = maxRunEdit->text().toInt(&ok, 10);
    if (!ok || maxRun < 0) {
        QMessageBox::warning(this, QStringLiteral("Invalid max run setting."),
                             QStringLiteral("Please enter a positive number for max run."), QMessageBox::Ok);
        return;
    }
    const int maxWait = maxWaitEdit->text().toInt(&ok, 10);
    if (!ok || maxWait < 0) {
        QMessageBox::warning(this, QStringLiteral("Invalid max wait setting."),
                             QStringLiteral("Please enter a positive number for max wait."), QMessageBox::Ok);
        return;
    }
    if (!queue)
        return;
    const QString start = QStringLiteral("alter queue ") + quotedIdentifier(queue->name());
    // Two separate statements with their own tags, so one can fail and be reported while the other
    // takes effect.
    queue->submitQuery(start + QStringLiteral(" set maxrun to ") + QString::number(maxRun), this, 6, nullptr, -1);
    queue->submitQuery(start + QStringLiteral(" set maxwait to ") + QString::number(maxWait), this, 7, nullptr, -1);
}

// Runs just before the jobs menu opens, to fit the two job actions to the selection and to note
// the job they are for.
void QueueObjectView::aboutToShowMenu()
{
    const QList<QTableWidgetSelectionRange> ranges = jobsTable->selectedRanges();
    bool allowed = true;
    Configuration *settings = appConfiguration();
    // With this option on, the job actions also depend on whether the database can explain such an
    // update; without a database they are disabled. The statement here is a probe with job id -1
    // and is not submitted by this code.
    if (settings && settings->getBool("options/dialog/useexplain", false)) {
        Metadata *root = rootOf(queue);
        Database *database = root ? root->database() : nullptr;
        allowed = database &&
                  database->canExplain(QStringLiteral("update sys.oxa_query_queues set BARRIER=1 where JOB_ID=-1"));
    }
    // Needs one selected block that is one row high. Several cells side by side in a row qualify,
    // a block of three rows does not.
    const bool single = allowed && ranges.size() == 1 && ranges.first().rowCount() == 1;
    barrierAction->setEnabled(single);
    // Putting a job before another takes a second job in the table.
    putBeforeAction->setEnabled(single && jobsTable->rowCount() > 1);
    if (single) {
        QTableWidgetItem *cell = jobsTable->item(ranges.first().topRow(), 1);
        // Kept for tableAction, which runs after the click. A missing cell gives an empty id,
        // which fails to parse there, so nothing is sent.
        selectedJobId = cell ? cell->text() : QString();
        barrierAction->setText(QStringLiteral("Set job ") + selectedJobId + QStringLiteral(" to be a barrier"));
        putBeforeAction->setText(QStringLiteral("Put job ") + selectedJobId + QStringLiteral(" before ..."));
    } else {
        barrierAction->setText(QStringLiteral("Set job to be a barrier"));
        putBeforeAction->setText(QStringLiteral("Put job before ..."));
    }
}

// Shared slot of the four actions. The two job actions build a statement that is submitted at the
// end; the two user actions do their work through other methods and leave sql empty.
void QueueObjectView::tableAction()
{
    auto *action = qobject_cast<QAction *>(sender());
    QString sql;
    // Job ids go in as numbers: the grid's text could be anything.
    bool idOk = false;
    const qlonglong jobId = selectedJobId.toLongLong(&idOk);
    if (action == barrierAction) {
        if (idOk)
            sql = QStringLiteral("update sys.oxa_query_queues set BARRIER=1 where JOB_ID=") + QString::number(jobId) +
                  QLatin1Char(';');
    } else if (action == putBeforeAction) {
        // The dialog copies the ids into its combo box, so it does not depend on the table while
        // it is open. The chosen id is parsed like the first, and both must be numbers for a
        // statement to be built.
        QueueSelectBeforeDialog dialog(selectedJobId, jobsTable);
        if (dialog.exec() == QDialog::Accepted) {
            bool beforeOk = false;
            const qlonglong before = dialog.selectedJob().toLongLong(&beforeOk);
            if (idOk && beforeOk)
                sql = QStringLiteral("update sys.oxa_query_queues set PUT_BEFORE=") + QString::number(before) +
                      QStringLiteral(" where JOB_ID=") + QString::number(jobId) + QLatin1Char(';');
        }
    } else if (action == changePriorityAction) {
        // The user comes from the action's data, set by contextMenuEvent. Null, or an item that is
        // no User, opens no dialog.
        if (auto *user = qobject_cast<User *>(userOf(action))) {
            ChangePriorityDialog dialog(user);
            if (dialog.exec() == QDialog::Accepted)
                user->setQueuePriority(dialog.priority());
        }
    } else if (action == useDefaultQueueAction) {
        moveUserToDefaultQueue(userOf(action));
    }
    // Tag 8 has no reload in customEvent, so the table shows the change at the next reloadQueue.
    if (!sql.isEmpty() && queue)
        queue->submitQuery(sql, this, 8, nullptr, -1);
}

// Takes one of two paths. If the default queue is known, the statement is submitted here; if not,
// RemoveUserDefaultQueueCallback submits the same statement once the queue is known. Either way
// the entry leaves the list only when RemoveUser gets a success.
void QueueObjectView::moveUserToDefaultQueue(DataItem *user)
{
    Metadata *root = rootOf(user);
    if (!user || !root)
        return;
    auto *callback = new RemoveUserDefaultQueueCallback(this, user);
    Queue *defaultQueue = root->defaultQueue(callback, false);
    if (!defaultQueue)
        return;
    // Known already: the callback will not be run.
    delete callback;
    if (!queue)
        return;
    auto *receiver = new RemoveUser(this, user);
    if (!queue->submitQuery(userQueueStatement(user->name(), defaultQueue->name()) + QLatin1Char(';'), receiver, 1,
                            nullptr, -1))
        delete receiver;
}

// Fills the list at once with the members queueMembers returns, and again when the callback is
// run.
void QueueObjectView::loadQueueUsers()
{
    Metadata *root = rootOf(queue);
    if (!root)
        return;
    auto *callback = new UsersForQueueCallback(this, queue);
    setQueueUsers(root->queueMembers(callback, qobject_cast<Queue *>(queue.data()), true));
    // Without a connection nothing was asked: nothing will call it.
    if (!root->database())
        delete callback;
}

// The flag of a pair marks a user who is there through the default queue. Such users are listed
// only when this queue is the default one; in any other queue they are skipped.
void QueueObjectView::setQueueUsers(const QList<QPair<User *, bool>> &users)
{
    usersList->clear();
    for (const QPair<User *, bool> &entry : users) {
        if (isDefaultQueue || !entry.second)
            usersList->addUser(entry.first, entry.second);
    }
}

// ---------------------------------------------------------------- the users list

QueueUserListWidget::QueueUserListWidget(QueueObjectView *owner, DataItemWithMetadata *item)
    : view(owner), queue(item)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    menu = new QMenu(this);
    // The actions belong to the view and are shared with it; the menu only shows them. Their
    // trigger therefore ends in the view's tableAction.
    if (owner) {
        menu->addAction(owner->useDefaultQueue());
        menu->addAction(owner->changePriority());
    }
    connect(menu, &QMenu::aboutToShow, this, &QueueUserListWidget::aboutToShowMenu);
}

QueueUserListWidget::~QueueUserListWidget() = default;

// Keeps the list sorted by name with one entry per name, which entryOf relies on. Adding B to A, C
// passes A, stops at C and inserts at row 1. A name already listed is replaced in place, so its
// label and flags are renewed.
void QueueUserListWidget::addUser(DataItem *user, bool defaultQueueUser)
{
    if (!user)
        return;
    const QString name = user->name();
    if (name.toLower() == QLatin1String("sys"))
        return;
    int row = 0;
    QListWidgetItem *old = nullptr;
    for (; row < count(); ++row) {
        DataItem *other = userOf(item(row));
        const QString otherName = other ? other->name() : QString();
        if (name == otherName) {
            old = item(row);
            break;
        }
        if (QString::compare(name, otherName) <= 0)
            break;
    }
    // Deleting an item also takes it out of the list, and the entries below move up, so row is
    // still the right place for the new one.
    if (old) {
        removeItemWidget(old);
        delete old;
    }
    auto *entry = new QListWidgetItem(defaultQueueUser ? name + QStringLiteral(" (default queue user)") : name);
    // Without flags the entry cannot be selected, so removeSelectedUsers does not pick it up: a
    // user of the default queue has no other queue to fall back to.
    if (defaultQueueUser || (view && view->isDefaultQueue))
        entry->setFlags(Qt::NoItemFlags);
    entry->setData(Qt::UserRole, QVariant::fromValue(user));
    insertItem(row, entry);
}

QListWidgetItem *QueueUserListWidget::entryOf(const QString &name) const
{
    for (int row = 0; row < count(); ++row) {
        DataItem *other = userOf(item(row));
        if (other && other->name() == name)
            return item(row);
        // The list is sorted, so once a greater name is reached the wanted one cannot follow.
        if (other && QString::compare(other->name(), name) > 0)
            break;
    }
    return nullptr;
}

// Each user gets a statement of its own, so some may be moved while others fail.
void QueueUserListWidget::removeSelectedUsers()
{
    if (!view)
        return;
    for (QListWidgetItem *entry : selectedItems())
        view->moveUserToDefaultQueue(userOf(entry));
}

// Shared by enter, move and drop, so that the drop applies the same test as the hover before it.
// Only the application's own payload is taken, and only with a queue to put the users in.
void QueueUserListWidget::handleDrag(QDropEvent *event, bool drop)
{
    const auto *payload = qobject_cast<const DataItemsMimeData *>(event->mimeData());
    if (!payload || !queue)
        return;
    const QList<DataItem *> items = payload->dataItems();
    if (items.isEmpty())
        return;
    // One item that is not a user refuses the whole drag; a mixed selection is not taken in part.
    for (DataItem *item : items) {
        if (!item || item->objectName() != QLatin1String("user"))
            return;
    }
    // Enter and move end here: they only signal that the drop is possible.
    if (!drop) {
        event->acceptProposedAction();
        return;
    }
    event->accept();
    Metadata *root = queue->metadata();
    if (!root)
        return;
    for (DataItem *item : items) {
        // sys is never placed in a queue from here: it is not listed either.
        if (item->name().toLower() == QLatin1String("sys"))
            continue;
        // One receiver and statement per user, and a refused statement deletes its receiver, as no
        // event will. The list changes when AddUser gets its success, not at the drop.
        auto *receiver = new AddUser(this, queue, item);
        if (!root->submitQuery("altering queue for user", userQueueStatement(item->name(), queue->name()), receiver, 1,
                               nullptr, -1))
            delete receiver;
    }
}

void QueueUserListWidget::dragEnterEvent(QDragEnterEvent *event)
{
    handleDrag(event, false);
}

void QueueUserListWidget::dragMoveEvent(QDragMoveEvent *event)
{
    handleDrag(event, false);
}

void QueueUserListWidget::dropEvent(QDropEvent *event)
{
    handleDrag(event, true);
}

// The actions are shared and keep their state between menus, so text, data and enabled state are
// set on both branches before the menu opens.
void QueueUserListWidget::contextMenuEvent(QContextMenuEvent *event)
{
    if (!view)
        return;
    DataItem *user = userOf(itemAt(event->pos()));
    QAction *priority = view->changePriority();
    QAction *useDefault = view->useDefaultQueue();
    if (user) {
        const QString name = user->name();
        priority->setText(QStringLiteral("Change user ") + name + QStringLiteral(" priority ..."));
        priority->setData(QVariant::fromValue(user));
        // Disabled in the default queue, while the other action depends only on a user having been
        // hit.
        priority->setEnabled(!view->isDefaultQueue);
        useDefault->setText(QStringLiteral("Change user ") + name + QStringLiteral(" to use default queue"));
        useDefault->setData(QVariant::fromValue(user));
        useDefault->setEnabled(true);
    } else {
        priority->setText(QStringLiteral("Change user priority ..."));
        useDefault->setText(QStringLiteral("Change user to use default queue"));
        // Clearing the data keeps the user of an earlier click from being acted on.
        priority->setData(QVariant());
        useDefault->setData(QVariant());
        priority->setEnabled(false);
        useDefault->setEnabled(false);
    }
    menu->exec(event->globalPos());
}

void QueueUserListWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        removeSelectedUsers();
        event->accept();
    }
    QAbstractItemView::keyPressEvent(event);
}

void QueueUserListWidget::aboutToShowMenu() {}

// ---------------------------------------------------------------- dialogs

QueueSelectBeforeDialog::QueueSelectBeforeDialog(const QString &jobId, QTableWidget *jobs, QWidget *parent,
                                                 Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    auto *box = new QVBoxLayout;
    jobCombo = new QComboBox;
    // Lists the other jobs in table order and leaves out the job being moved, which cannot go
    // before itself. A null table gives an empty list.
    for (int row = 0; jobs && row < jobs->rowCount(); ++row) {
        QTableWidgetItem *cell = jobs->item(row, 1);
        if (cell && cell->text() != jobId)
            jobCombo->addItem(cell->text(), QVariant());
    }
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Move before job:")), 0, 0, Qt::AlignRight);
    grid->addWidget(jobCombo, 0, 1, Qt::AlignLeft);
    box->addLayout(grid);
    box->addStretch(1);
    box->addLayout(okCancelRow(this));
    setWindowTitle(QStringLiteral("Move Job Before"));
    setLayout(box);
}

// Empty when there was no other job; tableAction then fails to parse it and sends nothing.
QString QueueSelectBeforeDialog::selectedJob() const
{
    return jobCombo->currentText();
}

ChangePriorityDialog::ChangePriorityDialog(DataItemWithMetadata *user, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    auto *box = new QVBoxLayout;
    priorityEdit = new QLineEdit;
    priorityEdit->setMinimumWidth(100);
    auto *asUser = qobject_cast<User *>(user);
    // An unknown priority (none read) shows as an empty field, not as -1.
    const int current = asUser ? asUser->queuePriority() : -1;
    priorityEdit->setText(current < 0 ? QString() : QString::number(current));
    // The validator limits what can be typed, but the Ok button does not ask it. An empty field
    // can still be accepted, which is why priority() clamps.
    priorityEdit->setValidator(new QIntValidator(1, 1000, priorityEdit));
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Change user ") + (user ? user->name() : QString()) +
                               QStringLiteral(" queue priority")),
                    0, 0, 1, 2, Qt::AlignRight);
    grid->addWidget(new QLabel(QStringLiteral("New queue priority:")), 1, 0, Qt::AlignRight);
    grid->addWidget(priorityEdit, 1, 1, Qt::AlignLeft);
    box->addLayout(grid);
    box->addStretch(1);
    box->addLayout(okCancelRow(this));
    setWindowTitle(QStringLiteral("Change Users Queue Priority"));
    setLayout(box);
}

// An empty field parses as 0 and gives 1; a value above the range gives 1000.
int ChangePriorityDialog::priority() const
{
    const int value = priorityEdit->text().toInt(nullptr, 10);
    return qBound(1, value, 1000);
}

// ---------------------------------------------------------------- callbacks

DefaultQueueCallback::DefaultQueueCallback(QueueObjectView *owner) : QObject(owner), view(owner) {}

// Run when the default queue has become known, so the second lookup passes no callback. It runs
// once and deletes itself.
void DefaultQueueCallback::callback()
{
    DataItemWithMetadata *queue = view ? view->queueItem() : nullptr;
    if (Metadata *root = rootOf(queue))
        view->isDefaultQueue = root->defaultQueue(nullptr, false) == queue;
    delete this;
}

UsersForQueueCallback::UsersForQueueCallback(QueueObjectView *owner, DataItemWithMetadata *item)
    : QObject(owner), view(owner), queue(item)
{
}

// Asks again without a callback and with false, to pick up the members that have arrived, then
// deletes itself.
void UsersForQueueCallback::callback()
{
    if (Metadata *root = view && queue ? rootOf(queue) : nullptr)
        view->setQueueUsers(root->queueMembers(nullptr, qobject_cast<Queue *>(queue.data()), false));
    delete this;
}

RemoveUserDefaultQueueCallback::RemoveUserDefaultQueueCallback(QueueObjectView *owner, DataItem *item)
    : QObject(owner), view(owner), user(item)
{
}

// The second half of moveUserToDefaultQueue, for a default queue that was not known at the time.
// The view or the user may be gone by now; then nothing is submitted.
void RemoveUserDefaultQueueCallback::callback()
{
    DataItemWithMetadata *queue = view ? view->queueItem() : nullptr;
    Metadata *root = rootOf(queue);
    Queue *defaultQueue = root ? root->defaultQueue(nullptr, false) : nullptr;
    // The answer also settles whether the shown queue is the default one, so the flag is brought
    // up to date on the way.
    if (root)
        view->isDefaultQueue = defaultQueue == queue;
    if (defaultQueue && user) {
        auto *receiver = new RemoveUser(view, user);
        if (!queue->submitQuery(userQueueStatement(user->name(), defaultQueue->name()) + QLatin1Char(';'), receiver,
                                1, nullptr, -1))
            delete receiver;
    }
    delete this;
}

// ---------------------------------------------------------------- receivers

QueueStatementReceiver::QueueStatementReceiver(Metadata *root) : QObject(root) {}

// The base class makes the metadata root the parent, not the view, so closing the view does not
// destroy a receiver that still waits. The name is copied now, for a message that may be needed
// after the queue object is gone.
SetDefaultQueue::SetDefaultQueue(QueueObjectView *owner, DataItemWithMetadata *item)
    : QueueStatementReceiver(rootOf(item)), view(owner), queue(item), queueName(item ? item->name() : QString())
{
}

void SetDefaultQueue::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    event->accept();
    Metadata *root = rootOf(queue);
    // An event without a job counts as a failure, with no server text to add.
    if (!job || job->errored) {
        showMessageLater(QMessageBox::Warning, view, QStringLiteral("Failed to set default queue."),
                         QStringLiteral("Failed to set queue ") + queueName + QStringLiteral(" to default.\n") +
                             (job ? job->errorMessage : QString()));
    } else {
        if (root)
            root->setDefaultQueue(qobject_cast<Queue *>(queue.data()));
        if (view) {
            // The flag must be set before loadQueueUsers, because setQueueUsers filters by it and
            // addUser takes the entry flags from it.
            view->isDefaultQueue = true;
            view->loadQueueUsers();
            view->showAsDefault();
        }
        if (root)
            root->logAction(job->sql);
    }
    // The job goes last, after its error text and statement have been used. Nothing may touch a
    // member after the receiver has deleted itself.
    delete job;
    delete this;
}

// The parent root is taken from the user, as no queue is passed in. The copied name later finds
// the list entry.
RemoveUser::RemoveUser(QueueObjectView *owner, DataItem *item)
    : QueueStatementReceiver(rootOf(item)), view(owner), user(item), userName(item ? item->name() : QString())
{
}

void RemoveUser::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    event->accept();
    Metadata *root = rootOf(user);
    if (!job || job->errored) {
        if (root)
            root->reportJobError(QStringLiteral("Failed to remove user from queue."), job);
        showMessageLater(QMessageBox::Warning, view, QStringLiteral("Failed to remove user from queue."),
                         job ? job->errorMessage : QString());
    } else {
        if (QueueUserListWidget *list = view ? view->userList() : nullptr) {
            // Looked up by name instead of by a kept pointer, since the list may have been
            // refilled while the statement ran. No entry means there is nothing left to remove.
            if (QListWidgetItem *entry = list->entryOf(userName)) {
                list->removeItemWidget(entry);
                delete entry;
            }
        }
        if (root)
            root->logAction(job->sql);
    }
    delete job;
    delete this;
}

// Holds the list itself rather than the view, because a drop is handled by the list. Both names
// are copied for the failure message.
AddUser::AddUser(QueueUserListWidget *owner, DataItemWithMetadata *item, DataItem *member)
    : QueueStatementReceiver(rootOf(item)), list(owner), queue(item), user(member),
      userName(member ? member->name() : QString()), queueName(item ? item->name() : QString())
{
}

void AddUser::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    event->accept();
    if (!job || job->errored) {
        showMessageLater(QMessageBox::Warning, list, QStringLiteral("Failed to update user queue."),
                         QStringLiteral("Failed to set user ") + userName + QStringLiteral(" to queue ") + queueName +
                             QStringLiteral(".\n") + (job ? job->errorMessage : QString()));
    } else {
        if (Metadata *root = rootOf(user))
            root->logAction(job->sql);
        // Passing false marks the user as placed here explicitly. If the name was listed as a
        // default queue user, addUser replaces that entry.
        if (list && user)
            list->addUser(user, false);
    }
    delete job;
    delete this;
}
