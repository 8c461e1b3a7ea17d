// The inspector of one query queue: its name, whether it is the default
// queue, its state and limits, the jobs waiting in it (which can be made
// barriers or moved before another job) and the users placed in it (moved
// in by a drop from the object tree, sent back to the default queue, their
// priority changed). Every statement runs on the connection's worker; the
// answers come back to the view or to one-shot receivers, and the root's
// queue questions call back through small callback objects. Receivers and
// callbacks hold the widgets by guarded pointers: an answer that arrives
// after the inspector has closed still updates the root and the log.
#pragma once

#include <QDialog>
#include <QList>
#include <QListWidget>
#include <QPair>
#include <QPointer>

#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"
#include "qtapps/qvconsole/meta/qvc_metadata_admin.h"

class CopyEnabledTableWidget;
class DataItemWithMetadata;
class PrivilegesTabWidget;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QueueObjectView;
class User;

class QueueUserListWidget : public QListWidget
{
    Q_OBJECT

public:
    QueueUserListWidget(QueueObjectView *view, DataItemWithMetadata *queue);
    ~QueueUserListWidget() override;

    // Inserts the user's entry in name order, replacing one of the same
    // name; the user sys is never listed.
    void addUser(DataItem *user, bool defaultQueueUser);
    void removeSelectedUsers();
    void handleDrag(QDropEvent *event, bool drop);
    // The entry of the user of that name, or null.
    QListWidgetItem *entryOf(const QString &name) const;

    QMenu *contextMenu() const { return menu; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    void aboutToShowMenu();

private:
    QPointer<QueueObjectView> view;
    QPointer<DataItemWithMetadata> queue;
    QMenu *menu = nullptr;
};

class QueueSelectBeforeDialog : public QDialog
{
    Q_OBJECT

public:
    QueueSelectBeforeDialog(const QString &jobId, QTableWidget *jobs, QWidget *parent = nullptr,
                            Qt::WindowFlags flags = {});

    QString selectedJob() const;
    QComboBox *jobChooser() const { return jobCombo; }

private:
    QComboBox *jobCombo = nullptr;
};

class ChangePriorityDialog : public QDialog
{
    Q_OBJECT

public:
    ChangePriorityDialog(DataItemWithMetadata *user, QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    // The typed priority within 1 to 1000 (1 when it is no number).
    int priority() const;
    QLineEdit *priorityField() const { return priorityEdit; }

private:
    QLineEdit *priorityEdit = nullptr;
};

class QueueObjectView : public ObjectViewWidget
{
    Q_OBJECT

public:
    explicit QueueObjectView(DataItemWithMetadata *queue);
    ~QueueObjectView() override;

    Q_INVOKABLE void refresh() override;
    DataItem *displayedItem() override;
    void updateTab(int index, bool force);

    void reloadQueue();
    void loadQueueUsers();
    void setQueueUsers(const QList<QPair<User *, bool>> &users);
    void moveUserToDefaultQueue(DataItem *user);

    // What the receivers and callbacks change.
    bool isDefaultQueue = false;
    DataItemWithMetadata *queueItem() const { return queue.data(); }
    QueueUserListWidget *userList() const { return usersList; }
    // Shows "This is the default queue." instead of "Set As Default".
    void showAsDefault();

    // For tests and scenes.
    QLineEdit *nameField() const { return nameEdit; }
    QLineEdit *statusField() const { return statusEdit; }
    QLineEdit *maxRunField() const { return maxRunEdit; }
    QLineEdit *maxWaitField() const { return maxWaitEdit; }
    QPushButton *pauseButton() const { return pauseRunButton; }
    QPushButton *defaultButton() const { return setDefaultButton; }
    QLabel *defaultText() const { return defaultLabel; }
    QPushButton *apply() const { return applyButton; }
    QTabWidget *innerTabWidget() const { return innerTabs; }
    CopyEnabledTableWidget *jobs() const { return jobsTable; }
    QAction *barrier() const { return barrierAction; }
    QAction *putBefore() const { return putBeforeAction; }
    QAction *changePriority() const { return changePriorityAction; }
    QAction *useDefaultQueue() const { return useDefaultQueueAction; }
    // The reads of reloadQueue not answered yet.
    int pendingReads() const { return outstandingReads; }

protected:
    void customEvent(QEvent *event) override;

private slots:
    void tabChanged(int index);
    void setDefaultClicked();
    void pauseRunClicked();
    void applyClicked();
    void aboutToShowMenu();
    void tableAction();

private:
    QPointer<DataItemWithMetadata> queue;
    int currentTabIndex = 0;
    QLabel *defaultLabel = nullptr;
    QPushButton *setDefaultButton = nullptr;
    QLineEdit *nameEdit = nullptr;
    QLineEdit *statusEdit = nullptr;
    QLineEdit *maxRunEdit = nullptr;
    QLineEdit *maxWaitEdit = nullptr;
    QPushButton *pauseRunButton = nullptr;
    QPushButton *applyButton = nullptr;
    QTabWidget *innerTabs = nullptr;
    CopyEnabledTableWidget *jobsTable = nullptr;
    QueueUserListWidget *usersList = nullptr;
    PrivilegesTabWidget *privilegesTab = nullptr;
    QAction *barrierAction = nullptr;
    QAction *putBeforeAction = nullptr;
    QAction *changePriorityAction = nullptr;
    QAction *useDefaultQueueAction = nullptr;
    QString selectedJobId;
    int outstandingReads = 0;
};

// ---------------------------------------------------------------- callbacks

// The callbacks are Qt children of the view that asks: one the root never
// runs (it knew the answer, or the question failed) goes with the view, and
// the root's receivers do not call one that has gone. A callback that runs
// deletes itself.
class DefaultQueueCallback : public QObject, public CallbackObject
{
public:
    explicit DefaultQueueCallback(QueueObjectView *view);
    void callback() override;

private:
    QPointer<QueueObjectView> view;
};

class UsersForQueueCallback : public QObject, public CallbackObject
{
public:
    UsersForQueueCallback(QueueObjectView *view, DataItemWithMetadata *queue);
    void callback() override;

private:
    QPointer<QueueObjectView> view;
    QPointer<DataItemWithMetadata> queue;
};

class RemoveUserDefaultQueueCallback : public QObject, public CallbackObject
{
public:
    RemoveUserDefaultQueueCallback(QueueObjectView *view, DataItem *user);
    void callback() override;

private:
    QPointer<QueueObjectView> view;
    QPointer<DataItem> user;
};

// ---------------------------------------------------------------- receivers

// One statement's answer each; a Qt child of the root, so that one whose
// statement never finishes goes with the connection. Deletes itself after
// its answer.
class QueueStatementReceiver : public QObject
{
protected:
    explicit QueueStatementReceiver(Metadata *root);
};

class SetDefaultQueue : public QueueStatementReceiver
{
public:
    SetDefaultQueue(QueueObjectView *view, DataItemWithMetadata *queue);

protected:
    void customEvent(QEvent *event) override;

private:
    QPointer<QueueObjectView> view;
    QPointer<DataItemWithMetadata> queue;
    QString queueName;
};

class RemoveUser : public QueueStatementReceiver
{
public:
    RemoveUser(QueueObjectView *view, DataItem *user);

protected:
    void customEvent(QEvent *event) override;

private:
    QPointer<QueueObjectView> view;
    QPointer<DataItem> user;
    QString userName;
};

class AddUser : public QueueStatementReceiver
{
public:
    AddUser(QueueUserListWidget *list, DataItemWithMetadata *queue, DataItem *user);

protected:
    void customEvent(QEvent *event) override;

private:
    QPointer<QueueUserListWidget> list;
    QPointer<DataItemWithMetadata> queue;
    QPointer<DataItem> user;
    QString userName;
    QString queueName;
};

// The statement that places user in queue (names as quoted identifiers).
QString userQueueStatement(const QString &user, const QString &queue);
