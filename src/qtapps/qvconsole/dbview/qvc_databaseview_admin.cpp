// The database view's administration: the object tree's context entries
// with their privilege probes, and the actions on users, groups, security
// classes, schemas, tables, queues and the system. An action asks in a modal
// dialog or box, submits one statement on the connection's shared worker
// and reports the outcome when the completion comes back; the chains (new
// security class, drop security class, create queue) submit their next
// statement from the completion of the previous one.
//
// Names go into statements as quoted identifiers and passwords as quoted
// tokens, so that no name or password can change the statement it is put
// into. Passwords never reach the "Actions" log or a message box: those get
// the same statement with "********" in place of each password.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>

#include <memory>

#include "qtapps/qvconsole/dbview/qvc_admindialogs.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_messagelater.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_passwordexpiry.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

// What an administration statement carries to its completion.
struct AdminActionContext
{
    // Guarded, because the connection can go while the statement is on its way. Completions test
    // it before they reach for the metadata.
    QPointer<Database> database;
    // The tree object acted on, or the folder to update after a create. Null from the start means
    // the action is about the connection's own user, which also changes the wording of the
    // completion boxes.
    QPointer<DataItem> item;
    // What this holds depends on the action: the new password, the chosen schema or security
    // class, the schema of a new table, the number of a class being dropped, or the first half of
    // a create statement that still lacks its class number.
    QString value;
    // The plain name, without quotes, as message boxes show it. It is kept apart from the item
    // because the item may be deleted before the completion comes.
    QString name;
    int flag = 0;
    // How many create statements a new security class has used so far. It is handed from context
    // to context along the chain, so that the retries end.
    int attempts = 0;
    // The statement as it may be shown: every password as "********".
    QString shown;
    // The new security class: the create statement after the class number.
    QString tail;
};

// The four statements of the create-queue chain.
struct CreateQueueRequest
{
    // Every step of the chain runs on this connection and logs to its metadata, so it is tested
    // again at each completion.
    QPointer<Database> database;
    // The folder to refresh when the chain ends or breaks off after its first step; null if the
    // tree dropped it meanwhile.
    QPointer<DataItem> queues;
    QString name;
    int maxRun = 0;
    int maxWait = 0;
    // Chooses the state set by the last statement: "running" when true, "paused" when false.
    bool running = false;
};

namespace {

// These tags come back in job->tag and pick the completion in adminJobFinished. They run from 5 to
// 25 without gaps and are unrelated to the context entry ids: dropping a user is entry 4 but tag
// 15. A new tag needs its own case there, or its completion is not handled and its context not
// freed.
enum AdminTag {
    ChangePasswordTag = 5,
    SetDefaultSchemaTag,
    SetSecClassTag,
    RevokeAccessTag,
    RestoreAccessTag,
    NewSecClassIdTag,
    NewSecClassTag,
    DropSecClassUsersTag,
    DropSecClassTag,
    CreateUserTag,
    DropUserTag,
    CreateGroupTag,
    DropGroupTag,
    CreateSchemaTag,
    DropSchemaTag,
    CreateTableTag,
    CreateQueueTag,
    SetQueueMaxRunTag,
    SetQueueMaxWaitTag,
    SetQueueStateTag,
    LockSystemTag
};

// The fixed length keeps the shown text from telling how long the password is.
const QString masked = QStringLiteral("********");

QString q(const QString &name)
{
    return quotedIdentifier(name);
}

// The server reads a password as a double-quoted token.
QString passwordToken(const QString &password)
{
    return quotedIdentifier(password);
}

// A password for probes only: explained, never run, never logged.
QString probePassword()
{
    // The array has 63 characters and a closing zero, so sizeof is 64 and bounded(63) gives an
    // index from 0 to 62; without the "- 1" the zero could be picked. There is no quote character
    // among them.
    static const char characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
    QString text;
    for (int i = 0; i < 23; ++i)
        text += QLatin1Char(characters[QRandomGenerator::system()->bounded(int(sizeof characters) - 1)]);
    return text;
}

// With the option unset, or with no configuration at all, this is false: the menus then offer
// their entries without asking the server about privileges, and a refusal shows up when the
// statement runs.
bool useExplain()
{
    Configuration *configuration = appConfiguration();
    return configuration && configuration->getBool("options/dialog/useexplain", false);
}

// Finds the connection through the item's metadata root, so an action runs on the connection that
// owns the item and not on whichever tab is current. Null when the item has no root.
Database *databaseOf(DataItem *item)
{
    Metadata *root = rootOf(item);
    return root ? root->database() : nullptr;
}

// The class name is compared with the Qt meta-object names, so base classes match too. The object
// name narrows it further: the "users" and "groups" folders are both of class Users, and a single
// user and a group are both of class User. A null item gives false.
bool isA(DataItem *item, const char *className, const char *objectName = nullptr)
{
    return item && item->inherits(className) &&
           (!objectName || item->objectName() == QLatin1String(objectName));
}

// The cast is unchecked, so this may be used just for jobs submitted with an AdminActionContext.
// The jobs of the queue chain carry a CreateQueueRequest and must not come through here. Ownership
// does not move by itself: callers wrap the result in a unique_ptr.
AdminActionContext *contextOf(SQLProcessorJob *job)
{
    return static_cast<AdminActionContext *>(job->userData);
}

// Completions tell of their outcome in a box, once they are over.
void information(QWidget *parent, const QString &title, const QString &text)
{
    showMessageLater(QMessageBox::Information, parent, title, text);
}

// Children of other classes are left out, and the names keep the order of the tree. A null folder
// gives an empty list, which the new user dialog then receives as it is.
QStringList childNames(DataItem *folder, const char *className)
{
    QStringList names;
    if (!folder)
        return names;
    for (DataItem *child : folder->childList()) {
        if (child->inherits(className))
            names.append(child->name());
    }
    return names;
}

} // namespace

AdminDialogs::~AdminDialogs() = default;

namespace {
// A borrowed pointer: setting another one does not delete it, so whoever installs the dialogs
// keeps them alive for as long as they are installed.
AdminDialogs *installedDialogs = nullptr;
}

// Null until something is installed. The actions that need a dialog test this first and quietly do
// nothing without it.
AdminDialogs *adminDialogs()
{
    return installedDialogs;
}

void setAdminDialogs(AdminDialogs *dialogs)
{
    installedDialogs = dialogs;
}

// Turns what was typed into the name as stored. Typing orders gives ORDERS, typing "My ""x""" with
// its quotes gives My "x", and outer spaces are dropped in both cases. Text such as my table, an
// empty text or an empty pair of quotes gives false and leaves *name untouched.
bool typedObjectName(const QString &typed, QString *name)
{
    // An unquoted name starts with an ASCII letter or underscore; digits, $ and # are accepted
    // from the second character on. So A1 matches and 1A does not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*$"));
    // Inside the outer quotes a quote must be doubled: "a""b" matches and "a"b" does not. The
    // capture leaves out the outer quotes but still has the doubled ones, which are halved below.
    static const QRegularExpression quoted(QStringLiteral("^\"((?:[^\"]|\"\")+)\"$"));
    const QString text = typed.trimmed();
    if (plain.match(text).hasMatch()) {
        *name = text.toUpper();
        return true;
    }
    const QRegularExpressionMatch match = quoted.match(text);
    if (match.hasMatch()) {
        *name = match.captured(1).replace(QStringLiteral("\"\""), QStringLiteral("\""));
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- the tree

void DatabaseView::objectTreeExpanded()
{
    // sender() is set just while a signal is being delivered, so a direct call finds no tree and
    // does nothing.
    if (DataItemTree *tree = treeOf(sender())) {
        // Tells the surrounding layout that the size hint may have changed, since expanded items
        // can need more room.
        if (QWidget *parent = tree->parentWidget())
            parent->updateGeometry();
    }
}

// Picks entries by the item's object name and returns the shared actions of m_contextActions,
// relabelled for this item. Texts and enabled states therefore hold until the next menu is built.
// The item is stored per entry in m_entryObjects, where objectTreeActionTriggered finds it.
QList<QAction *> DatabaseView::contextActionsForObject(DataItem *object)
{
    QList<QAction *> entries;
    if (!object)
        return entries;
    const QString kind = object->objectName();
    const QString name = object->name();
    Database *database = currentDatabase();
    const bool probe = useExplain();
    // With probing off the answer is yes without the server being asked; with probing on, a
    // missing connection means no.
    auto may = [&](const QString &statement) { return !probe || (database && database->canExplain(statement)); };
    // A null text, the default, keeps the label the action already has. The label stays on the
    // shared action, so an entry whose label names an object has to pass its text each time. Ids
    // without an action are skipped.
    auto offer = [&](int id, const QString &text = QString()) {
        QAction *entry = m_contextActions.value(id);
        if (!entry)
            return;
        if (!text.isNull())
            entry->setText(text);
        entries.append(entry);
    };
    Metadata *root = rootOf(object);
    // An item outside any metadata tree is judged by the current connection instead, for the lists
    // and server version tests below.
    if (!root && database)
        root = database->metadata();
    if (kind == QLatin1String("secclasses")) {
        offer(14);
    } else if (kind == QLatin1String("secclass")) {
        offer(15, QStringLiteral("Drop Sec Class '") + name + QLatin1Char('\''));
    } else if (kind == QLatin1String("users")) {
        DataItem *schemas = root ? root->schemas() : nullptr;
        DataItem *classes = root ? root->secClasses(false) : nullptr;
        offer(3);
        // The create statement names a security class and a schema from these lists, so with
        // either list empty the entry is greyed out. It must be set on each menu because the
        // action is shared and keeps its last state.
        m_contextActions.value(3)->setEnabled(schemas && schemas->childCount() > 0 && classes &&
                                              classes->childCount() > 0);
    } else if (kind == QLatin1String("user")) {
        const bool own = database && database->user() == name;
        const QString user = q(name);
        const bool mayDrop = may(QStringLiteral("drop user ") + user);
        const bool mayClone = !probe || (database && database->canSelect(QStringLiteral("sys.oxa_alluser")));
        // The probe needs a complete statement, so it carries a random password. The statement is
        // handed to canExplain and not run.
        const bool mayChangePassword =
            may(QStringLiteral("alter user ") + user + QStringLiteral(" alter password to ") +
                passwordToken(probePassword()));
        const bool maySetClass = may(QStringLiteral("alter user ") + user + QStringLiteral(" set sec_class DEFAULT"));
        const bool maySetSchema =
            may(QStringLiteral("alter user ") + user + QStringLiteral(" set default schema ") + q(QStringLiteral("SYS")));
        const int status = object->property(QStringLiteral("status")).toInt();
        const bool isUser = dynamic_cast<User *>(object) != nullptr;
        // The probe stands last, so it is skipped for the own user and for a status that rules the
        // entry out. Status 0 leads to revoke and status 1 to restore, so at most one of the two
        // is offered.
        const bool mayRevoke = !own && isUser && status == 0 && may(QStringLiteral("alter user ") + user + QStringLiteral(" revoke"));
        const bool mayRestore =
            !own && isUser && status == 1 && may(QStringLiteral("alter user ") + user + QStringLiteral(" restore"));
        // The own user is not offered for dropping even when the server would allow it.
        if (mayDrop && !own)
            offer(4, QStringLiteral("Drop User '") + name + QLatin1Char('\''));
        if (mayClone)
            offer(13, QStringLiteral("Clone user '") + name + QStringLiteral("' ..."));
        // For the own user the entry appears whatever the probe said, because changePassword can
        // fall back on the form that gives the old password. Another user's password needs the
        // privileged form, hence the probe.
        if (own)
            offer(5, QStringLiteral("Change your own ('") + name + QStringLiteral("') password..."));
        else if (mayChangePassword)
            offer(5, QStringLiteral("Change password for '") + name + QStringLiteral("'..."));
        if (maySetSchema)
            offer(6, own ? QStringLiteral("Change your own ('") + name + QStringLiteral("') default schema...")
                         : QStringLiteral("Change default schema for '") + name + QStringLiteral("'..."));
        if (maySetClass)
            offer(7, QStringLiteral("Set security class for user '") + name + QStringLiteral("'..."));
        if (mayRevoke)
            offer(8, QStringLiteral("Revoke Brenvik database access for user '") + name);
        if (mayRestore)
            offer(9, QStringLiteral("Restore Brenvik database access for user '") + name);
    } else if (kind == QLatin1String("groups")) {
        offer(10);
    } else if (kind == QLatin1String("group")) {
        offer(11, QStringLiteral("Drop group '") + name + QLatin1Char('\''));
        if (may(QStringLiteral("select name,id,status from sys.oxa_alluser at now")))
            offer(12, QStringLiteral("Clone group '") + name + QStringLiteral("' ..."));
    } else if (kind == QLatin1String("schemas")) {
        offer(0);
    } else if (kind == QLatin1String("schema")) {
        offer(1, QStringLiteral("Drop Schema '") + name + QLatin1Char('\''));
        offer(2);
    } else if (kind == QLatin1String("system")) {
        offer(16);
        // The connection is tested separately because may() says yes without one when probing is
        // off.
        if (database && may(QStringLiteral("lock system")))
            offer(17);
    } else if (kind == QLatin1String("table")) {
        // Entries 18 to 21 are the bulk transfers. A view gets 19 and 21 at most, and 20 and 21
        // also depend on the server version.
        offer(18);
        offer(19);
        if (root && root->serverAtLeast720())
            offer(20);
        if (root && root->serverAtLeast792())
            offer(21);
    } else if (kind == QLatin1String("view")) {
        offer(19);
        if (root && root->serverAtLeast792())
            offer(21);
    } else if (kind == QLatin1String("queues")) {
        offer(22);
    }
    // Built anew for each menu, so that an entry of an earlier menu cannot run on the object it
    // was offered for then. The key is the action's object name read as a number.
    m_entryObjects.clear();
    for (QAction *entry : entries)
        m_entryObjects.insert(entry->objectName().toInt(), {QPointer<DataItem>(object)});
    return entries;
}

// Several objects get entries just when all of them are users; a null among them or a mixed
// selection gives none. The carried objects are cleared before these tests, so the early returns
// leave nothing behind to be triggered. The first user's name stands for the whole selection in
// the probes.
QList<QAction *> DatabaseView::contextActionsForObjects(const QList<DataItem *> &objects)
{
    QList<QAction *> entries;
    m_entryObjects.clear();
    if (objects.isEmpty() || !objects.first())
        return entries;
    const QString kind = objects.first()->objectName();
    for (DataItem *object : objects) {
        if (!object || object->objectName() != kind)
            return entries;
    }
    if (kind != QLatin1String("user"))
        return entries;
    Database *database = currentDatabase();
    const bool probe = useExplain();
    auto may = [&](const QString &statement) { return !probe || (database && database->canExplain(statement)); };
    const QString user = q(objects.first()->name());
    const bool mayDrop = may(QStringLiteral("drop user ") + user);
    const bool maySetClass =
        may(QStringLiteral("alter user ") + user + QStringLiteral(" set sec_class ") + q(QStringLiteral("DEFAULT")));
    const bool maySetSchema =
        may(QStringLiteral("alter user ") + user + QStringLiteral(" set default schema ") + q(QStringLiteral("SYS")));
    const bool mayRevoke = may(QStringLiteral("alter user ") + user + QStringLiteral(" revoke"));
    const bool mayRestore = may(QStringLiteral("alter user ") + user + QStringLiteral(" restore"));
    // The probes were all made above, so this filters by their results and gives the shared action
    // its plural label.
    auto offer = [&](bool allowed, int id, const char *text) {
        QAction *entry = m_contextActions.value(id);
        if (!allowed || !entry)
            return;
        entry->setText(QString::fromLatin1(text));
        entries.append(entry);
    };
    offer(mayDrop, 4, "Drop multiple users...");
    offer(maySetClass, 7, "Set security class for multiple users...");
    offer(maySetSchema, 6, "Change default schema for multiple users...");
    offer(mayRevoke, 8, "Revoke Brenvik database access for multiple users...");
    offer(mayRestore, 9, "Restore Brenvik database access for multiple users...");
    // Each offered entry carries the full selection; the pointers are guarded because the tree may
    // be refreshed while the menu is open.
    QList<QPointer<DataItem>> carried;
    for (DataItem *object : objects)
        carried.append(object);
    for (QAction *entry : entries)
        m_entryObjects.insert(entry->objectName().toInt(), carried);
    return entries;
}

// Learns the entry from sender(), so it has to be reached through the action's signal. An object
// name that is not a number, or an id the last menu did not carry, ends it here.
void DatabaseView::objectTreeActionTriggered()
{
    auto *entry = qobject_cast<QAction *>(sender());
    bool ok = false;
    const int id = entry ? entry->objectName().toInt(&ok) : -1;
    if (!ok || !m_entryObjects.contains(id))
        return;
    // The list is taken out of the map before anything runs. The dialogs below run event loops in
    // which another menu could be built and clear the map, and the local copy is not touched by
    // that.
    const QList<QPointer<DataItem>> objects = m_entryObjects.take(id);
    // A dialog of one run may let the tree refresh and delete the objects
    // still waiting: those are skipped.
    for (const QPointer<DataItem> &object : objects) {
        if (object)
            runContextEntry(id, object.data());
    }
}

// Maps an entry id to its action; the numbers must match the ones offered by the two menu
// builders. Entries 5 to 9 get the current connection, 16 and 17 look it up themselves, and the
// create and drop entries derive it from the object. With several users picked, this is called
// once for each, so each gets its own question or dialog.
void DatabaseView::runContextEntry(int id, DataItem *object)
{
    switch (id) {
    case 0: createSchema(object); break;
    case 1: dropSchema(object); break;
    case 2: createTable(object); break;
    case 3: createUser(object); break;
    case 4: dropUser(object); break;
    case 5: changePassword(currentDatabase(), object); break;
    case 6: setDefaultSchema(currentDatabase(), object); break;
    case 7: setSecClass(currentDatabase(), object); break;
    case 8: revokeAccess(currentDatabase(), object); break;
    case 9: restoreAccess(currentDatabase(), object); break;
    case 10: createGroup(object); break;
    case 11: dropGroup(object); break;
    case 12: cloneGroup(object); break;
    case 13: cloneUser(object); break;
    case 14: newSecClass(object); break;
    case 15: dropSecClass(object); break;
    case 16: loginRestrictions(); break;
    case 17: lockSystem(); break;
    case 18:
    case 19:
    case 20:
    case 21:
        // The four ids become the transfer kinds 0 to 3; entry 19, for example, starts kind 1.
        if (ShellServices *services = shellServices())
            services->startBulkTransfer(id - 18, object);
        break;
    case 22: createQueue(object); break;
    default: break;
    }
}

// ---------------------------------------------------------------- the mechanism

bool DatabaseView::submitAdmin(Database *database, const QString &sql, int tag, void *request, bool waitCursor)
{
    // The later steps of a chain pass false because the cursor is still waiting from the first
    // one.
    if (waitCursor)
        setCursor(Qt::WaitCursor);
    // True means that the request now belongs to the completion, which gets it back as
    // job->userData. On false it still belongs to the caller, who must free it.
    if (database && database->runQuery(sql, this, tag, request, -1))
        return true;
    // Done even when waitCursor is false: if the next step of a chain cannot be queued, no
    // completion will come to restore the cursor set by the first step.
    unsetCursor();
    return false;
}

// The context is gone or handed over once this returns, so the caller must not touch it
// afterwards.
void DatabaseView::submitOrDrop(Database *database, const QString &sql, int tag, AdminActionContext *context)
{
    if (!submitAdmin(database, sql, tag, context))
        delete context;
}

void DatabaseView::adminFailed(const QString &title, SQLProcessorJob *job, const AdminActionContext *context,
                               std::function<void()> then)
{
    QString text = job->errorMessage;
    // A server may quote the statement back: never its passwords.
    if (context && !context->value.isEmpty() && job->tag == ChangePasswordTag)
        text.replace(passwordToken(context->value), masked);
    if (job->tag == ChangePasswordTag || job->tag == CreateUserTag)
        text.replace(job->sql, context && !context->shown.isEmpty() ? context->shown : QString());
    showMessageLater(QMessageBox::Warning, this, title, text, std::move(then));
}

namespace {

// What a failed change asks again about, unless it went meanwhile: a
// change for a user that is gone is not turned into one for oneself.
std::function<void()> askAgain(const AdminActionContext *context,
                               const std::function<void(Database *, DataItem *)> &ask)
{
    // Copied out of the context, because the completion deletes the context long before the user
    // closes the failure box.
    QPointer<Database> database = context->database;
    QPointer<DataItem> item = context->item;
    // Noted now to tell two nulls apart later: an item that was null from the start means the own
    // user, while one that became null was deleted, and then nothing is asked.
    const bool forItem = !item.isNull();
    return [database, item, forItem, ask] {
        if (database && (item || !forItem))
            ask(database, item);
    };
}

} // namespace

// Logs the masked text when the context has one and the sent statement otherwise, so an action
// with a password in its statement must fill in shown. It goes to the connection's own log if the
// connection is still there and to the shell's "Actions" log if not. A null context also leads to
// the shell's log, which is how the chains' queries are logged.
void DatabaseView::logAdmin(SQLProcessorJob *job, const AdminActionContext *context)
{
    const QString text = context && !context->shown.isEmpty() ? context->shown : job->sql;
    if (Metadata *root = context && context->database ? context->database->metadata() : nullptr)
        root->logAction(text);
    else if (ShellServices *services = shellServices())
        services->addLogMessage(text, QStringLiteral("Actions"), true);
}

AdminActionContext *DatabaseView::finishAdmin(SQLProcessorJob *job, const char *failure, const char *afterName)
{
    unsetCursor();
    // Taken over at once, so that each early return below frees it; success hands it on through
    // release().
    std::unique_ptr<AdminActionContext> context(contextOf(job));
    if (!context)
        return nullptr;
    if (job->errored) {
        QString title = QString::fromLatin1(failure);
        // For a dropped user BOB, the parts "Failed to drop user '" and "'" give the title Failed
        // to drop user 'BOB'. With a null afterName the failure text stands alone and the name is
        // left out.
        if (afterName)
            title += context->name + QString::fromLatin1(afterName);
        adminFailed(title, job, context.get());
        return nullptr;
    }
    return context.release();
}

// True tells the caller that the job was one of these actions and that its context has been dealt
// with. For a tag of another kind it returns false and leaves the job untouched.
bool DatabaseView::adminJobFinished(SQLProcessorJob *job)
{
    switch (job->tag) {
    case ChangePasswordTag: changePasswordFinished(job); break;
    case SetDefaultSchemaTag: setDefaultSchemaFinished(job); break;
    case SetSecClassTag: setSecClassFinished(job); break;
    case RevokeAccessTag: revokeAccessFinished(job); break;
    case RestoreAccessTag: restoreAccessFinished(job); break;
    case NewSecClassIdTag: newSecClassIdFinished(job); break;
    case NewSecClassTag: newSecClassFinished(job); break;
    case DropSecClassUsersTag: dropSecClassUsersFinished(job); break;
    case DropSecClassTag: dropSecClassFinished(job); break;
    case CreateUserTag: createUserFinished(job); break;
    case DropUserTag: dropUserFinished(job); break;
    case CreateGroupTag: createGroupFinished(job); break;
    case DropGroupTag: dropGroupFinished(job); break;
    case CreateSchemaTag: createSchemaFinished(job); break;
    case DropSchemaTag: dropSchemaFinished(job); break;
    case CreateTableTag: createTableFinished(job); break;
    case CreateQueueTag: createQueueFinished(job); break;
    case SetQueueMaxRunTag: setQueueMaxRunFinished(job); break;
    case SetQueueMaxWaitTag: setQueueMaxWaitFinished(job); break;
    case SetQueueStateTag: setQueueStateFinished(job); break;
    case LockSystemTag: lockSystemFinished(job); break;
    default: return false;
    }
    return true;
}

namespace {

// The user an action on a connection and an optional user item is about.
QString userFor(Database *database, DataItem *user)
{
    // Without a user item the connection is read, so the database must not be null then; the
    // callers test it first.
    return user ? user->name() : database->user();
}

// Takes whatever is left of the connection: a null connection, metadata or users folder means
// there is nothing to refresh.
void refreshUsers(Database *database)
{
    Metadata *root = database ? database->metadata() : nullptr;
    if (root && root->users())
        root->users()->update();
}

} // namespace

// ---------------------------------------------------------------- users

void DatabaseView::changePassword(Database *database, DataItem *user)
{
    // A null user means the connection's own user; checkPasswordAge calls it that way.
    AdminDialogs *dialogs = adminDialogs();
    if (!database || !dialogs)
        return;
    const QString name = userFor(database, user);
    const QString head = QStringLiteral("alter user ") + q(name) + QStringLiteral(" alter password ");
    // Asked whatever the "useexplain" option says, because the answer decides which statement is
    // right and not merely whether an entry is shown. Privileged users set a password directly;
    // others must give the old one as well.
    const bool privileged =
        database->canExplain(head + QStringLiteral("to ") + passwordToken(probePassword()));
    QString oldPassword;
    QString newPassword;
    if (!dialogs->changePassword(this, privileged, &oldPassword, &newPassword))
        return;
    // The two texts are built side by side, one to send and one to show. For BOB the shown one
    // reads: alter user "BOB" alter password to ********. A change to one has to be made to the
    // other.
    QString sql;
    QString shown;
    if (privileged) {
        sql = head + QStringLiteral("to ") + passwordToken(newPassword);
        shown = head + QStringLiteral("to ") + masked;
    } else {
        sql = head + QStringLiteral("from ") + passwordToken(oldPassword) + QStringLiteral(" to ") +
              passwordToken(newPassword);
        shown = head + QStringLiteral("from ") + masked + QStringLiteral(" to ") + masked;
    }
    // The braces fill the fields in the order they are declared: database, item, value, name,
    // flag, attempts, shown, tail. Reordering the structure would silently shift values here and
    // in the other actions, for instance the password out of value.
    auto *context = new AdminActionContext{database, user, newPassword, name, privileged ? 1 : 0, 0, shown, {}};
    submitOrDrop(database, sql, ChangePasswordTag, context);
}

// Does not go through finishAdmin, because a failure here also passes a follow-up: once the box is
// closed, the change is asked for again.
void DatabaseView::changePasswordFinished(SQLProcessorJob *job)
{
    unsetCursor();
    std::unique_ptr<AdminActionContext> context(contextOf(job));
    if (!context)
        return;
    if (job->errored) {
        adminFailed(QStringLiteral("Password change failed."), job, context.get(),
                    askAgain(context.get(), [this](Database *database, DataItem *user) {
                        changePassword(database, user);
                    }));
        return;
    }
    // Keeps the password held by the connection in step with the server when the changed user is
    // the one it is logged in as. Other users' passwords leave the connection alone.
    if (context->database && context->name == context->database->user())
        context->database->setPassword(context->value);
    information(this, QStringLiteral("Password changed"),
                context->item ? QStringLiteral("Password for '") + context->name + QStringLiteral("' was changed.")
                              : QStringLiteral("Your password was changed."));
    logAdmin(job, context.get());
}

void DatabaseView::setDefaultSchema(Database *database, DataItem *user)
{
    AdminDialogs *dialogs = adminDialogs();
    QString schema;
    // The tests run from left to right, so the dialog opens just when there is a connection to ask
    // about. A cancelled dialog submits nothing.
    if (!database || !dialogs || !dialogs->chooseDefaultSchema(this, database, user, &schema))
        return;
    const QString name = userFor(database, user);
    auto *context = new AdminActionContext{database, user, schema, name, 0, 0, {}, {}};
    submitOrDrop(database,
                     QStringLiteral("alter user ") + q(name) + QStringLiteral(" set default schema ") + q(schema),
                     SetDefaultSchemaTag, context);
}

// On failure the box is followed by the same dialog again, unless the connection or the user item
// went meanwhile. On success the users folder is read again before the message is shown.
void DatabaseView::setDefaultSchemaFinished(SQLProcessorJob *job)
{
    unsetCursor();
    std::unique_ptr<AdminActionContext> context(contextOf(job));
    if (!context)
        return;
    if (job->errored) {
        adminFailed(QStringLiteral("Default schema change failed."), job, context.get(),
                    askAgain(context.get(), [this](Database *database, DataItem *user) {
                        setDefaultSchema(database, user);
                    }));
        return;
    }
    logAdmin(job, context.get());
    refreshUsers(context->database);
    information(this, QStringLiteral("Default schema changed"),
                context->item ? QStringLiteral("Default schema for '") + context->name + QStringLiteral("' changed to '") +
                                    context->value + QLatin1Char('\'')
                              : QStringLiteral("Your default schema was changed to '") + context->value +
                                    QLatin1Char('\''));
}

// Like setDefaultSchema, with the chosen class kept in the context's value for the completion
// message.
void DatabaseView::setSecClass(Database *database, DataItem *user)
{
    AdminDialogs *dialogs = adminDialogs();
    QString secClass;
    if (!database || !dialogs || !dialogs->chooseSecClass(this, database, user, &secClass))
        return;
    const QString name = userFor(database, user);
    auto *context = new AdminActionContext{database, user, secClass, name, 0, 0, {}, {}};
    submitOrDrop(database, QStringLiteral("alter user ") + q(name) + QStringLiteral(" set sec_class ") + q(secClass),
                     SetSecClassTag, context);
}

// Failure leads back to setSecClass through askAgain; success logs the statement and reads the
// users again.
void DatabaseView::setSecClassFinished(SQLProcessorJob *job)
{
    unsetCursor();
    std::unique_ptr<AdminActionContext> context(contextOf(job));
    if (!context)
        return;
    if (job->errored) {
        adminFailed(QStringLiteral("Sec Class change failed."), job, context.get(),
                    askAgain(context.get(), [this](Database *database, DataItem *user) {
                        setSecClass(database, user);
                    }));
        return;
    }
    logAdmin(job, context.get());
    refreshUsers(context->database);
    information(this, QStringLiteral("Sec Class changed"),
                context->item ? QStringLiteral("Sec Class for '") + context->name + QStringLiteral("' changed to ") +
                                    context->value
                              : QStringLiteral("Your Sec Class was changed to ") + context->value);
}

namespace {

// The revoke and restore question: OK goes on, Cancel is the default.
bool confirmAccess(const QString &text, const QString &informative)
{
    QMessageBox box;
    box.setText(text);
    box.setInformativeText(informative);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    // Closing the box or pressing Escape also counts as Cancel, so nothing but a deliberate OK
    // goes on.
    return box.exec() == QMessageBox::Ok;
}

} // namespace

// The cast turns away a null user as well as an item that is not a User, so unlike the password
// change this cannot fall back on the connection's own user.
void DatabaseView::revokeAccess(Database *database, DataItem *user)
{
    if (!database || !dynamic_cast<User *>(user))
        return;
    const QString name = user->name();
    if (!confirmAccess(QStringLiteral("Revoke access"),
                       QStringLiteral("Revoke user '") + name + QStringLiteral("' access to Brenvik database")))
        return;
    auto *context = new AdminActionContext{database, user, {}, name, 0, 0, {}, {}};
    if (!submitAdmin(database, QStringLiteral("alter user ") + q(name) + QStringLiteral(" revoke"), RevokeAccessTag,
                     context))
        delete context;
}

void DatabaseView::revokeAccessFinished(SQLProcessorJob *job)
{
    // finishAdmin has restored the cursor and queued the failure box by the time it returns null,
    // so there is nothing left to do then.
    std::unique_ptr<AdminActionContext> context(finishAdmin(job, "Brenivik database access revoke for user '", "' failed."));
    if (!context)
        return;
    logAdmin(job, context.get());
    refreshUsers(context->database);
    information(this, QStringLiteral("Brenivik access revoked"),
                QStringLiteral("Brenivik database access revoked for '") + context->name + QLatin1Char('\''));
}

// The counterpart of revokeAccess, with the same checks and question; the menu offers it for users
// whose status is 1.
void DatabaseView::restoreAccess(Database *database, DataItem *user)
{
    if (!database || !dynamic_cast<User *>(user))
        return;
    const QString name = user->name();
    if (!confirmAccess(QStringLiteral("Restore access"),
                       QStringLiteral("Restore user '") + name + QStringLiteral("' access to Brenvik database")))
        return;
    auto *context = new AdminActionContext{database, user, {}, name, 0, 0, {}, {}};
    submitOrDrop(database, QStringLiteral("alter user ") + q(name) + QStringLiteral(" restore"),
                     RestoreAccessTag, context);
}

void DatabaseView::restoreAccessFinished(SQLProcessorJob *job)
{
    std::unique_ptr<AdminActionContext> context(finishAdmin(job, "Brenivik databse access restore for user '", "' failed."));
    if (!context)
        return;
    logAdmin(job, context.get());
    refreshUsers(context->database);
    information(this, QStringLiteral("Brenivik access restored"),
                QStringLiteral("Brenivik database access restored for '") + context->name + QLatin1Char('\''));
}

void DatabaseView::createUser(DataItem *folder)
{
    // The object name "users" is tested too, because the groups folder has the same class and
    // would otherwise be accepted here.
    AdminDialogs *dialogs = adminDialogs();
    Database *database = databaseOf(folder);
    if (!isA(folder, "Users", "users") || !database || !dialogs)
        return;
    Metadata *root = database->metadata();
    const QStringList schemas = childNames(root->schemas(), "Schema");
    const QStringList classes = childNames(root->secClasses(false), "SecClass");
    QString user, password, schema, secClass;
    if (!dialogs->newUser(this, schemas, classes, &user, &password, &schema, &secClass))
        return;
    // Both names are resolved as the server reads them: an existing
    // schema is the one named exactly.
    const QString tail = QStringLiteral(" sec_class ") + q(secClass) +
                         (schemas.contains(schema) ? QStringLiteral(" default") : QString()) +
                         QStringLiteral(" schema ") + q(schema);
    // For ANN with class DEFAULT and the existing schema SALES the statement shown reads: create
    // user "ANN" password ******** sec_class "DEFAULT" default schema "SALES". If SALES is not in
    // the list, the word "default" before "schema" is left out.
    const QString head = QStringLiteral("create user ") + q(user) + QStringLiteral(" password ");
    // The shown text uses the same head and tail as the sent one, so the two differ in the
    // password alone. The value stays empty: the completion does not need the password, so the
    // context does not carry it.
    auto *context = new AdminActionContext{database, folder, {}, user, 0, 0, head + masked + tail, {}};
    submitOrDrop(database, head + passwordToken(password) + tail, CreateUserTag, context);
}

void DatabaseView::createUserFinished(SQLProcessorJob *job)
{
    std::unique_ptr<AdminActionContext> context(finishAdmin(job, "Failed to create user '", "'"));
    if (!context)
        return;
    logAdmin(job, context.get());
    if (context->item)
        context->item->update();
    // The statement may have named a schema that was not in the list, so the schemas are read
    // again along with the users.
    if (Metadata *root = context->database ? context->database->metadata() : nullptr) {
        if (root->schemas())
            root->schemas()->update();
    }
}

// The user "sys" is turned away whatever the case of its letters, before any question is asked.
// With several users picked, each drop is confirmed separately.
void DatabaseView::dropUser(DataItem *user)
{
    Database *database = databaseOf(user);
    if (!isA(user, "User", "user") || !database || user->name().toLower() == QLatin1String("sys"))
        return;
    const QString name = user->name();
    if (QMessageBox::question(this, QStringLiteral("Confirm drop"),
                              QStringLiteral("Are you sure you want to drop user '") + name + QStringLiteral("' ?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes)
        return;
    auto *context = new AdminActionContext{database, user, {}, name, 0, 0, {}, {}};
    submitOrDrop(database, QStringLiteral("drop user ") + q(name), DropUserTag, context);
}

// The context's item is the dropped user itself, so the refresh goes to the users folder through
// the connection.
void DatabaseView::dropUserFinished(SQLProcessorJob *job)
{
    std::unique_ptr<AdminActionContext> context(finishAdmin(job, "Failed to drop user '", "'"));
    if (!context)
        return;
    logAdmin(job, context.get());
    refreshUsers(context->database);
}

void DatabaseView::createGroup(DataItem *folder)
{
    AdminDialogs *dialogs = adminDialogs();
    Database *database = databaseOf(folder);
    QString group;
    // The folder must be the "groups" one; it shares its class with the users folder. The dialog
    // is the last test, so it opens just when the group can be created.
    if (!isA(folder, "Users", "groups") || !database || !dialogs || !dialogs->newGroup(this, &group))
        return;
    auto *context = new AdminActionContext{database, folder, {}, group, 0, 0, {}, {}};
    submitOrDrop(database, QStringLiteral("create group ") + q(group), CreateGroupTag, context);
}

// The item is the folder here, so updating it brings in the new group; it is skipped if the tree
// has dropped the folder.
void DatabaseView::createGroupFinished(SQLProcessorJob *job)
{
    unsetCursor();
    std::unique_ptr<AdminActionContext> context(contextOf(job));
    if (!context)
        return;
    if (job->errored) {
        adminFailed(QStringLiteral("Failed to create group '") + context->name + QLatin1Char('\''), job,
                    context.get());
        return;
    }
    logAdmin(job, context.get());
    if (context->item)
        context->item->update();
}

// A group is a User item with the object name "group", so both are tested; a real user cannot be
// dropped through this entry.
void DatabaseView::dropGroup(DataItem *group)
{
    Database *database = databaseOf(group);
    if (!isA(group, "User", "group") || !database)
        return;
    const QString name = group->name();
    if (QMessageBox::question(this, QStringLiteral("Confirm drop"),
                              QStringLiteral("Are you sure you want to drop group '") + name + QStringLiteral("' ?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes)
        return;
    auto *context = new AdminActionContext{database, group, {}, name, 0, 0, {}, {}};
    submitOrDrop(database, QStringLiteral("drop group ") + q(name), DropGroupTag, context);
}

void DatabaseView::dropGroupFinished(SQLProcessorJob *job)
{
    std::unique_ptr<AdminActionContext> context(finishAdmin(job, "Failed to drop group '", "'"));
    if (!context)
        return;
    logAdmin(job, context.get());
    // Dropping a group refreshes usersAndGroups() and not just the users, as dropping a user does.
    Metadata *root = context->database ? context->database->metadata() : nullptr;
    if (root && root->usersAndGroups())
        root->usersAndGroups()->update();
}

// The dialog does the whole job here: nothing is submitted by the view, so there is no context and
// no completion.
void DatabaseView::cloneGroup(DataItem *group)
{
    if (isA(group, "User", "group") && adminDialogs())
        adminDialogs()->cloneGroup(this, group);
}

void DatabaseView::cloneUser(DataItem *user)
{
    if (dynamic_cast<User *>(user) && adminDialogs())
        adminDialogs()->cloneUser(this, user);
}

void DatabaseView::checkPasswordAge()
{
    Database *database = currentDatabase();
    Configuration *configuration = appConfiguration();
    // The check counts as switched on when the setting is missing or there is no configuration.
    if (configuration && !configuration->getBool("options/passwordagecheck@docheck", true))
        return;
    // Made at the first call that finds a connection with metadata; later calls just update it.
    // Until then the slot does nothing.
    if (!passwordExpiry && database && database->metadata()) {
        passwordExpiry = new PasswordExpiry(database->metadata());
        // The request can arrive after the connection is gone, so the pointer is guarded. The null
        // user passed below means the connection's own.
        QPointer<Database> bound(database);
        connect(passwordExpiry, &PasswordExpiry::changePasswordRequested, this, [this, bound] {
            if (bound)
                changePassword(bound, nullptr);
        });
    }
    if (passwordExpiry)
        passwordExpiry->update();
}

// ---------------------------------------------------------------- security classes

namespace {
// Proposes the number after the highest one in use: with classes up to 7 it gives 8. Nothing is
// reserved, so the number can be taken before the create statement runs; newSecClassFinished
// handles that.
const QString secClassIdQuery = QStringLiteral("select max(SEC_CLASS) + 1 from SYS.OXA_SEC_CLASS");
}

// The first of two steps. The dialog supplies a create statement with a gap for the class number;
// it is cut at the gap and kept in value and tail while the server is asked for a number.
void DatabaseView::newSecClass(DataItem *folder)
{
    AdminDialogs *dialogs = adminDialogs();
    Database *database = databaseOf(folder);
    QString statement;
    if (!isA(folder, "SecClasses") || !database || !dialogs || !dialogs->newSecClass(this, &statement))
        return;
    // The class number goes where the dialog left "%1" after the name: the
    // first marker after "(sec_class = ".
    const QString marker = QStringLiteral("(sec_class = %1");
    const int at = statement.lastIndexOf(marker);
    // Without the marker there is no place for the number, so nothing is sent.
    if (at < 0)
        return;
    // The marker is 15 characters long and its last two are the "%1". Found at 40, it gives a
    // split at 53: the head is characters 0 to 52 and the tail starts at 55. Cutting by position
    // leaves a "%1" inside a name alone, which QString::arg would fill in as well.
    const int split = at + marker.size() - 2;
    auto *context = new AdminActionContext{
        database, folder, statement.left(split), {}, 0, 0, {}, statement.mid(split + 2)};
    submitOrDrop(database, secClassIdQuery, NewSecClassIdTag, context);
}

// The second statement is sent from here, so on success the wait cursor is kept for it and just an
// error restores it.
void DatabaseView::newSecClassIdFinished(SQLProcessorJob *job)
{
    std::unique_ptr<AdminActionContext> context(contextOf(job));
    if (!context)
        return;
    if (job->errored) {
        unsetCursor();
        adminFailed(QStringLiteral("New Security Class failed."), job, context.get());
        return;
    }
    logAdmin(job, nullptr);
    bool numeric = false;
    // A highest class of 7 arrives as "8" and gives 8. No row at all, or a text that is not a
    // number, gives 0.
    int id = job->resultRowCount() > 0 ? job->resultRow(0)->valueString(0).toInt(&numeric) : 0;
    if (!numeric)
        id = 0;
    // A new context for the next job, because the old one is freed when this returns. Counting
    // here makes the first create statement number 1.
    auto *next = new AdminActionContext{context->database, context->item, context->value, {}, 0,
                                        context->attempts + 1, {}, context->tail};
    // The parts are joined around the number, so a head ending in "(sec_class = " and the number 8
    // become "(sec_class = 8" followed by the tail.
    if (!submitAdmin(context->database, context->value + QString::number(id) + context->tail, NewSecClassTag, next,
                     false))
        delete next;
}

void DatabaseView::newSecClassFinished(SQLProcessorJob *job)
{
    unsetCursor();
    std::unique_ptr<AdminActionContext> context(contextOf(job));
    if (!context)
        return;
    if (job->errored) {
        // The first create carries 1 and the second 2, and both may try again; the third carries 3
        // and its failure is shown. So there are at most three create statements.
        if (job->errorMessage.contains(QLatin1String("CI4118")) && context->attempts <= 2) {
            // Another session took the number meanwhile: ask for the next.
            auto *again = new AdminActionContext{context->database, context->item, context->value, {}, 0,
                                                 context->attempts, {}, context->tail};
            // Set again by hand, because this completion has just restored it and the submission
            // below passes false.
            setCursor(Qt::WaitCursor);
            if (!submitAdmin(context->database, secClassIdQuery, NewSecClassIdTag, again, false))
                delete again;
            return;
        }
        adminFailed(QStringLiteral("Failed to create new Security Class."), job, context.get());
        return;
    }
    logAdmin(job, context.get());
    if (context->item)
        context->item->update();
}

// Nothing is dropped yet: this first asks which users or groups have the class. The question to
// the user and the delete follow in dropSecClassUsersFinished.
void DatabaseView::dropSecClass(DataItem *secClass)
{
    Database *database = databaseOf(secClass);
    if (!isA(secClass, "SecClass") || !database)
        return;
    // Kept in value, since both statements of the chain find the class by its number; the name
    // serves the messages.
    const QString id = QString::number(secClass->id());
    auto *context = new AdminActionContext{database, secClass, id, secClass->name(), 0, 0, {}, {}};
    submitOrDrop(database,
                     QStringLiteral("select NAME from SYS.OXA_USER where SEC_CLASS=") + id +
                         QStringLiteral(" order by NAME at now"),
                     DropSecClassUsersTag, context);
}

void DatabaseView::dropSecClassUsersFinished(SQLProcessorJob *job)
{
    unsetCursor();
    std::unique_ptr<AdminActionContext> context(contextOf(job));
    if (!context)
        return;
    const QString title = QStringLiteral("Unable to drop sec class '") + context->name + QLatin1Char('\'');
    if (job->errored) {
        adminFailed(title, job, context.get());
        return;
    }
    logAdmin(job, nullptr);
    // The first column of each row is the name of a holder; the list decides between the warning
    // and the question below.
    QStringList holders;
    for (int i = 0; i < job->resultRowCount(); ++i)
        holders.append(job->resultRow(i)->valueString(0));
    // The boxes run their event loops once this completion is over.
    std::shared_ptr<AdminActionContext> kept(context.release());
    // The boxes below run event loops in which the view may be destroyed, so the lambda tests this
    // pointer instead of relying on "this".
    QPointer<DatabaseView> self(this);
    // A zero delay runs the lambda as soon as control is back in the event loop. With the view as
    // context object, the call is dropped if the view goes first. The action's context travels in
    // a shared pointer, which the lambda can hold and free with itself.
    QTimer::singleShot(0, this, [self, kept, title, holders] {
        if (!holders.isEmpty()) {
            QMessageBox::warning(self, title,
                                 QStringLiteral("The following users or groups are currently assigned to this sec "
                                                "class.") +
                                     QLatin1Char('\n') + holders.join(QLatin1Char('\n')),
                                 QMessageBox::Ok);
            return;
        }
        // The view is tested after the box has closed, not before, because it can disappear while
        // the question is open.
        if (QMessageBox::question(self, QStringLiteral("Confirm drop"),
                                  QStringLiteral("Are you sure you want to drop sec class '") + kept->name +
                                      QStringLiteral("' ?"),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes ||
            !self)
            return;
        // A separate copy is needed: the completion will delete the one it gets, while the shared
        // one is freed with the lambda.
        auto *next = new AdminActionContext{kept->database, kept->item, kept->value, kept->name, 0, 0, {}, {}};
        self->submitOrDrop(kept->database,
                           QStringLiteral("delete from SYS.OXA_SEC_CLASS where SEC_CLASS=") + kept->value,
                           DropSecClassTag, next);
    });
}

void DatabaseView::dropSecClassFinished(SQLProcessorJob *job)
{
    unsetCursor();
    std::unique_ptr<AdminActionContext> context(contextOf(job));
    if (!context)
        return;
    if (job->errored) {
        adminFailed(QStringLiteral("Failed to drop sec class '") + context->name + QLatin1Char('\''), job,
                    context.get());
        return;
    }
    logAdmin(job, context.get());
    if (Metadata *root = context->database ? context->database->metadata() : nullptr)
        root->secClasses(true);
}

// ---------------------------------------------------------------- schemas and tables

void DatabaseView::createSchema(DataItem *folder)
{
    // The folder itself is kept as the context's item, so that the completion can update it.
    AdminDialogs *dialogs = adminDialogs();
    Database *database = databaseOf(folder);
    QString name;
    if (!isA(folder, "Schemas") || !database || !dialogs || !dialogs->newSchema(this, &name))
        return;
    auto *context = new AdminActionContext{database, folder, {}, name, 0, 0, {}, {}};
    submitOrDrop(database, QStringLiteral("create schema ") + q(name), CreateSchemaTag, context);
}

void DatabaseView::createSchemaFinished(SQLProcessorJob *job)
{
    unsetCursor();
    std::unique_ptr<AdminActionContext> context(contextOf(job));
    if (!context)
        return;
    if (job->errored) {
        // The name comes from the context, as the new schema has no tree item to ask.
        adminFailed(QStringLiteral("Failed to create schema '") + context->name + QLatin1Char('\''), job,
                    context.get());
        return;
    }
    logAdmin(job, context.get());
    if (context->item)
        context->item->update();
}

void DatabaseView::dropSchema(DataItem *schema)
{
    Database *database = databaseOf(schema);
    if (!isA(schema, "Schema") || !database)
        return;
    const QString name = schema->name();
    // Built as an object and not with the static question(), because it needs a check box.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm drop schema"),
                    QStringLiteral("Are you sure you want to drop schema '") + name + QStringLiteral("' ?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    auto *cascade = new QCheckBox(QStringLiteral("Cascade ? (Drop all objects and data in schema first)."));
    // The box owns the check box from here on. It lives until the box leaves scope, so its state
    // can still be read below, after exec() has returned.
    box.setCheckBox(cascade);
    if (box.exec() != QMessageBox::Yes)
        return;
    auto *context = new AdminActionContext{database, schema, {}, name, 0, 0, {}, {}};
    // One of the two words is always sent. Under SQL's "restrict" a schema that still has objects
    // in it is refused, and the refusal then shows as the failure box.
    submitOrDrop(database,
                     QStringLiteral("drop schema ") + q(name) +
                         (cascade->isChecked() ? QStringLiteral(" cascade") : QStringLiteral(" restrict")),
                     DropSchemaTag, context);
}

void DatabaseView::dropSchemaFinished(SQLProcessorJob *job)
{
    std::unique_ptr<AdminActionContext> context(finishAdmin(job, "Failed to drop schema '", "'"));
    if (!context)
        return;
    logAdmin(job, context.get());
    Metadata *root = context->database ? context->database->metadata() : nullptr;
    if (root && root->schemas())
        root->schemas()->update();
}

void DatabaseView::createTable(DataItem *schema)
{
    AdminDialogs *dialogs = adminDialogs();
    Database *database = databaseOf(schema);
    QString table;
    if (!isA(schema, "Schema") || !database || !dialogs || !dialogs->newTable(this, &table))
        return;
    // Taken once and used both for the statement and, through the context's value, for the
    // qualified name that the completion shows.
    const QString schemaText = schema->text();
    auto *context = new AdminActionContext{database, schema, schemaText, table, 0, 0, {}, {}};
    // The table starts with a single placeholder column. For ORDERS in SALES the statement reads:
    // create table "SALES"."ORDERS" (newColumn int).
    submitOrDrop(database,
                     QStringLiteral("create table ") + q(schemaText) + QLatin1Char('.') + q(table) +
                         QStringLiteral(" (newColumn int)"),
                     CreateTableTag, context);
}

void DatabaseView::createTableFinished(SQLProcessorJob *job)
{
    unsetCursor();
    std::unique_ptr<AdminActionContext> context(contextOf(job));
    if (!context)
        return;
    if (job->errored) {
        adminFailed(QStringLiteral("Failed to create table '") + context->value + QLatin1Char('.') + context->name +
                        QLatin1Char('\''),
                    job, context.get());
        return;
    }
    logAdmin(job, context.get());
    // If the schema item went meanwhile the cast gives null and the completion stops after
    // logging: the table exists, but nothing is loaded or shown.
    auto *schema = qobject_cast<Schema *>(context->item.data());
    Tables *tables = schema ? schema->permanentTables() : nullptr;
    if (!tables)
        return;
    // The table arrives with the answer to the load: it is shown then.
    const QString qualified = context->value + QLatin1Char('.') + context->name;
    const QString table = context->name;
    // The slot has to disconnect itself, but its handle exists just after connect() returns.
    // Sharing the handle lets the lambda read it later.
    auto connection = std::make_shared<QMetaObject::Connection>();
    QPointer<DatabaseView> self(this);
    *connection = connect(tables, &DataItem::childAppended, this,
                          [self, connection, qualified, table](DataItem *, int, DataItem *child, int) {
                              if (!self || !child || child->name() != table)
                                  return;
                              // Cut off at the first match, so that a later reload of the same
                              // table does not open the view again. Children with other names
                              // leave the watch in place.
                              QObject::disconnect(*connection);
                              self->displayTableOrView(qualified, -1, 1, false);
                          });
    // Asked for after the connection is made, so that the child's arrival cannot be missed.
    tables->loadTable(schema, table);
}

// ---------------------------------------------------------------- queues

void DatabaseView::createQueue(DataItem *folder)
{
    AdminDialogs *dialogs = adminDialogs();
    // The leading colons are needed: inside DatabaseView the plain name Queues means the
    // enumerator of Load and hides the class.
    auto *queues = dynamic_cast<::Queues *>(folder);
    Database *database = databaseOf(folder);
    if (!queues || !database || !dialogs)
        return;
    // The dialog writes straight into the request. Until the first statement is queued the
    // unique_ptr owns it, so a cancelled dialog or an empty name frees it.
    auto request = std::make_unique<CreateQueueRequest>();
    request->database = database;
    request->queues = folder;
    if (!dialogs->newQueue(this, currentDatabase(), &request->name, &request->maxRun, &request->maxWait,
                           &request->running) ||
        request->name.isEmpty())
        return;
    const QString sql = QStringLiteral("create queue ") + q(request->name);
    // Given up just after a successful submission; from then on queueStepFinished takes it back at
    // each completion.
    if (submitAdmin(database, sql, CreateQueueTag, request.get()))
        request.release();
}

// The common end of each step in the chain create, maxrun, maxwait, state. It takes the request
// back, logs the statement that ran and passes the same request on with the next one. A negative
// nextTag marks the last step. An error ends the chain, and the remaining settings are not sent.
void DatabaseView::queueStepFinished(SQLProcessorJob *job, const char *failure, const QString &next, int nextTag)
{
    std::unique_ptr<CreateQueueRequest> request(static_cast<CreateQueueRequest *>(job->userData));
    if (!request)
        return;
    if (job->errored) {
        unsetCursor();
        showMessageLater(QMessageBox::Warning, this, QString::fromLatin1(failure) + request->name + QLatin1Char('\''),
                         job->errorMessage);
        // The queue exists once its first statement ran: the folder shows it.
        auto *queues = dynamic_cast<::Queues *>(request->queues.data());
        // When the create itself failed there is no new queue, so the folder needs no update.
        if (queues && job->tag != CreateQueueTag)
            queues->requestUpdate();
        return;
    }
    // Logged directly, because logAdmin expects an AdminActionContext and this job carries a
    // request of another type. These statements hold no password, so they are logged as sent.
    if (Metadata *root = request->database ? request->database->metadata() : nullptr)
        root->logAction(job->sql);
    if (nextTag < 0) {
        unsetCursor();
        if (auto *queues = dynamic_cast<::Queues *>(request->queues.data()))
            queues->requestUpdate();
        // A queues view on show is read again.
        auto refresh = [](QWidget *shown) {
            // The method is looked up by name, so it must be a slot or otherwise invokable.
            // Without the test, invokeMethod would print a warning for a view that has none.
            if (shown && shown->metaObject()->indexOfMethod("refresh()") >= 0)
                QMetaObject::invokeMethod(shown, "refresh");
        };
        // The queues may be on show in two places: the "Object View" page, recognised by the item
        // it shows, and a docked tab, recognised by its widget class.
        if (dynamic_cast<::Queues *>(m_displayedItem.data()))
            refresh(m_objectViewStack->currentWidget());
        QWidget *docked = m_objectViewTabs ? m_objectViewTabs->currentWidget() : nullptr;
        if (docked && docked->inherits("QueuesObjectView"))
            refresh(docked);
        return;
    }
    // If the next statement cannot be queued, submitAdmin restores the cursor and the request is
    // freed here; the settings made so far stay.
    if (submitAdmin(request->database, next, nextTag, request.get(), false))
        request.release();
}

// Looks at the request without taking it, since queueStepFinished becomes its owner. The null test
// is needed because the next statement is built before that method makes its own test. For Q1 with
// 4 runs it is: alter queue "Q1" set maxrun to 4.
void DatabaseView::createQueueFinished(SQLProcessorJob *job)
{
    auto *request = static_cast<CreateQueueRequest *>(job->userData);
    queueStepFinished(job, "Failed to create queue '",
                      request ? QStringLiteral("alter queue ") + q(request->name) + QStringLiteral(" set maxrun to ") +
                                    QString::number(request->maxRun)
                              : QString(),
                      SetQueueMaxRunTag);
}

// Second step done; the request's maxWait goes into the third statement.
void DatabaseView::setQueueMaxRunFinished(SQLProcessorJob *job)
{
    auto *request = static_cast<CreateQueueRequest *>(job->userData);
    queueStepFinished(job, "Failed to set maxrun for queue '",
                      request ? QStringLiteral("alter queue ") + q(request->name) + QStringLiteral(" set maxwait to ") +
                                    QString::number(request->maxWait)
                              : QString(),
                      SetQueueMaxWaitTag);
}

// The state is set last, so a queue asked for as running gets its limits before this statement
// starts it.
void DatabaseView::setQueueMaxWaitFinished(SQLProcessorJob *job)
{
    auto *request = static_cast<CreateQueueRequest *>(job->userData);
    queueStepFinished(job, "Failed to set maxwait for queue '",
                      request ? QStringLiteral("alter queue ") + q(request->name) + QStringLiteral(" set state to ") +
                                    (request->running ? QStringLiteral("running") : QStringLiteral("paused"))
                              : QString(),
                      SetQueueStateTag);
}

// The last step: -1 ends the chain, so the empty statement is not sent.
void DatabaseView::setQueueStateFinished(SQLProcessorJob *job)
{
    queueStepFinished(job, "Failed to set state for queue '", QString(), -1);
}

// ---------------------------------------------------------------- the system

void DatabaseView::loginRestrictions()
{
    Database *database = currentDatabase();
    AdminDialogs *dialogs = adminDialogs();
    // The dialog works on the metadata and the executor directly, so both must be there before it
    // opens. Nothing comes back to the view.
    if (!database || !database->executor() || !database->metadata() || !dialogs)
        return;
    dialogs->loginRestrictions(this, database->metadata(), database->executor());
}

// Acts on the current connection, not on the tree item the menu was opened for. No is the default
// answer, so a stray Return does not lock the system.
void DatabaseView::lockSystem()
{
    Database *database = currentDatabase();
    if (!database)
        return;
    if (QMessageBox::question(this, QStringLiteral("Lock System"), QStringLiteral("Lock the system?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // The connection's other sessions are closed before the lock is asked for, so they are gone
    // even if the lock statement then fails.
    database->disconnectAll();
    // A negative id means that there is no script session to disconnect.
    if (database->scriptSessionId() >= 0) {
        if (ShellServices *services = shellServices())
            services->disconnectScriptSession(database->scriptSessionId());
    }
    auto *context = new AdminActionContext{database, nullptr, {}, {}, 0, 0, {}, {}};
    // Submitted without the wait cursor, unlike most of the other actions.
    if (!submitAdmin(database, QStringLiteral("lock system"), LockSystemTag, context, false))
        delete context;
}

void DatabaseView::lockSystemFinished(SQLProcessorJob *job)
{
    // There is no name to report, so afterName is null and the title is used as it stands.
    std::unique_ptr<AdminActionContext> context(finishAdmin(job, "Failed to set lock system.", nullptr));
    if (!context)
        return;
    logAdmin(job, context.get());
    // Marked just after the server has accepted the lock; a failed statement leaves the
    // connection's state as it was.
    if (context->database)
        context->database->setSystemLocked(true);
    showMessageLater(QMessageBox::Warning, this, QStringLiteral("System Locked."), QStringLiteral("System Locked."));
}
