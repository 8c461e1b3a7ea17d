/*
 * Keeps the root of the object tree for one database: it builds the collections, hands queries to
 * the database's processor and answers lookups by id and privilege key. The constructor adds the
 * collections that need no probe; a chain of timer steps then probes the server for the others and
 * ends by loading the schemas. Results come back as finished events, handled by the root itself
 * or, for a statement being prepared, by a helper object that stores the handle under its key and
 * wakes the waiting item. The root also shares icons, name counts and per-item executors, and its
 * destructor takes the tree down while that state still exists.
 */
#include "qtapps/qvconsole/meta/qvc_metadata.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_detailitems.h"
#include "qtapps/qvconsole/meta/qvc_messagelater.h"
#include "qtapps/qvconsole/meta/qvc_metadatacallback.h"
#include "qtapps/qvconsole/meta/qvc_objectactions.h"
#include "qtapps/qvconsole/meta/qvc_objectcollections.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_slabs.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

// ---------------------------------------------------------------- DataItemWithMetadata

DataItemWithMetadata::DataItemWithMetadata(Metadata *root) : root(root) {}

DataItemWithMetadata::~DataItemWithMetadata() = default;

// Gives null for a null item as well as for one that carries no root, since dynamic_cast passes
// null through.
Metadata *rootOf(DataItem *item)
{
    auto *withRoot = dynamic_cast<DataItemWithMetadata *>(item);
    return withRoot ? withRoot->metadata() : nullptr;
}

// Null means that there is no root or no processor and so no job: the receiver will get no
// finished event, and a caller that waits for one must check.
SQLProcessorJob *DataItemWithMetadata::submitQuery(const QString &sql, QObject *receiver, int tag, void *userData,
                                                   int maxRows)
{
    Metadata *owner = metadata();
    SQLProcessor *worker = owner ? owner->defaultProcessor() : nullptr;
    return worker ? worker->execute(sql, receiver, tag, userData, maxRows) : nullptr;
}

// ---------------------------------------------------------------- ObjectKey

bool ObjectKey::operator<(const ObjectKey &other) const
{
    // Compares domain, then object, then sub-object, so the keys of one object sort side by side:
    // (3, 50, 2) comes before (3, 50, 4), and both before (4, 1, 0).
    if (domain != other.domain)
        return domain < other.domain;
    if (objectId != other.objectId)
        return objectId < other.objectId;
    return subObjectId < other.subObjectId;
}

// Compares the same three fields as the ordering, so two keys are equal exactly when neither sorts
// before the other.
bool ObjectKey::operator==(const ObjectKey &other) const
{
    return domain == other.domain && objectId == other.objectId && subObjectId == other.subObjectId;
}

// Needs only "less than" on the first part: when neither side is less, the first parts are equal
// and the second decides.
bool operator<(const ObjectKeyBits &a, const ObjectKeyBits &b)
{
    if (a.first < b.first)
        return true;
    if (b.first < a.first)
        return false;
    return a.second < b.second;
}

// ---------------------------------------------------------------- Metadata

namespace {

// The shell's configuration wins; the application's own serves when there is no shell or the shell
// has none.
Configuration *settings()
{
    ShellServices *services = shellServices();
    Configuration *configuration = services ? services->configuration() : nullptr;
    return configuration ? configuration : appConfiguration();
}

} // namespace

Configuration *Metadata::settings()
{
    // The leading :: is needed: a plain settings() would find this member first and call itself
    // without end.
    return ::settings();
}

// Without a database the version flags and the title are left alone, but the tree is still built
// and set-up still runs; each probe then answers no.
Metadata::Metadata(Database *database, MetadataCallbackInterface *callbacks) : callbacks(callbacks), db(database)
{
    if (database) {
        atLeast700 = database->serverVersionAtLeast(7, 0, 0, QString());
        atLeast720 = database->serverVersionAtLeast(7, 2, 0, QString());
        atLeast721 = database->serverVersionAtLeast(7, 2, 1, QString());
        atLeast792 = database->serverVersionAtLeast(7, 9, 2, QString());
        setText(QStringLiteral("System: ") + database->serverName() + QStringLiteral(" as ") + database->user());
    }
    setObjectName(QStringLiteral("system"));
    setProperty(keyObjectPrivText, QString(), false);

    schemaList = new Schemas(this);
    appendChild(schemaList);
    // Groups are made first because the user list takes them as an argument, yet they are appended
    // after it, so users stand above groups in the tree.
    groupList = new Users(nullptr, this);
    userList = new Users(groupList, this);
    appendChild(userList);
    appendChild(groupList);
    secClassList = new SecClasses(this);
    appendChild(secClassList);
    // In the tree only once set-up has seen what the server offers.
    sessionList = new Sessions(this);
    createObjectActions();
    next(&Metadata::setupOnTimer1);
}

Metadata::~Metadata()
{
    // Set before any item goes: removeNames() then returns at once instead of updating counts that
    // are about to vanish.
    beingDestroyed = true;
    // The tree goes with its root, also items that views still hold. It
    // goes here, while the root is whole, since items unregister their
    // names and read the root's state as they go.
    setForceDeleteChildren(true);
    // Runs backwards and checks the index again, because deleting one item may shrink the list by
    // more than one. If five children become two after the first delete, indexes 3 and 2 are
    // skipped and the loop goes on at 1.
    for (int i = childCount() - 1; i >= 0; --i) {
        if (i >= childCount())
            continue;
        DataItem *item = child(i);
        item->setForceDeleteChildren(true);
        removeChild(item);
        delete item;
    }
    // Not in the tree: the privileges list, and the sessions collection
    // when set-up did not get as far as showing it.
    delete privilegeList;
    delete systemPrivileges;
    // Once shown, the sessions collection was a child of the root and the loop above has deleted
    // it; a second delete here would be a double free.
    if (!sessionShown)
        delete sessionList;
    releaseOutsideItems();
    icons.clear();
}

// These objects are no children of the root item, so the destructor's loop does not reach them.
void Metadata::releaseOutsideItems()
{
    delete slabsItem;
    delete slabUsage;
    delete characterSets;
    delete diskDistribution;
    qDeleteAll(schemaDistributions);
    delete dependencies;
    // Its job, if one runs, is dropped by the worker once it is gone.
    delete slabSetter;
    // A menu may still show them: they go once the event loop has run.
    for (ObjectAction *action : std::as_const(objectActionMap))
        action->deleteLater();
    // Emptied at once, so that no lookup finds an action that is already due for deletion.
    objectActionMap.clear();
}

// Each step queues its successor as its last act, so one step at most is pending and the event
// loop gets to run between the probes.
void Metadata::next(void (Metadata::*step)())
{
    // Dies with the root, so a root destroyed during set-up stops it.
    QTimer::singleShot(1, this, step);
}

// A missing database counts as "not offered", so set-up still runs through to its last step.
bool Metadata::probe(const QString &table)
{
    Database *database = db.data();
    return database && database->canSelect(table);
}

// The path forks here: servers from 7.2.0 on take step 2, older ones step 3, and both continue
// with step 4. The domain list goes into the tree, while the privileges list stays outside and is
// deleted by the destructor.
void Metadata::setupOnTimer1()
{
    domainList = new Domains(this);
    domainList->setText(QStringLiteral("Privileges"));
    appendChild(domainList);
    privilegeList = new Privileges(this);
    privilegeList->setText(QStringLiteral("Privileges"));
    next(atLeast720 ? &Metadata::setupOnTimer2 : &Metadata::setupOnTimer3);
}

namespace {

// A collection the server offers goes into the tree at once.
template <class Collection>
Collection *appendIfOffered(Metadata *root, bool offered)
{
    // The null is kept in the root's member for that collection, so whoever uses the member must
    // expect it; childWithId() does.
    if (!offered)
        return nullptr;
    auto *collection = new Collection(root);
    root->appendChild(collection);
    return collection;
}

} // namespace

void Metadata::setupOnTimer2()
{
    // Both flags take the probe's result, so plainPluginsTable is true only if this table can be
    // read; step 3 always sets it to false.
    plainPluginsTable = pluginsFound = probe(QStringLiteral("sys.oxa_plugins"));
    pluginList = appendIfOffered<Plugins>(this, pluginsFound);
    next(&Metadata::setupOnTimer4);
}

void Metadata::setupOnTimer3()
{
    pluginsFound = probe(QStringLiteral("sys.oxa_allplugins"));
    plainPluginsTable = false;
    pluginList = appendIfOffered<Plugins>(this, pluginsFound);
    next(&Metadata::setupOnTimer4);
}

void Metadata::setupOnTimer4()
{
    // From 7.9.2 on this asks for sys.oxa_external_connector, before that for
    // sys.oxa_allexternal_connector.
    connectorsFound = probe(QStringLiteral("sys.oxa_") + (atLeast792 ? QString() : QStringLiteral("all")) +
                            QStringLiteral("external_connector"));
    connectorList = appendIfOffered<Connectors>(this, connectorsFound);
    next(&Metadata::setupOnTimer5);
}

// Probes OXA_SCRIPT_ENVIRONMENT from 7.9.2 on and OXA_ALLSCRIPT_ENVIRONMENT before.
void Metadata::setupOnTimer5()
{
    // Upper case and without the schema, unlike the other probes.
    scriptEnvsFound = probe(QStringLiteral("OXA_") + (atLeast792 ? QString() : QStringLiteral("ALL")) +
                            QStringLiteral("SCRIPT_ENVIRONMENT"));
    scriptEnvList = appendIfOffered<ScriptEnvs>(this, scriptEnvsFound);
    next(&Metadata::setupOnTimer6);
}

void Metadata::setupOnTimer6()
{
    fragmentingPreds = probe(QStringLiteral("sys.oxa_fragmenting_preds"));
    // The append and the flag belong together: from here on the tree deletes the sessions
    // collection, and the flag tells the destructor so.
    appendChild(sessionList);
    sessionShown = true;
    next(&Metadata::setupOnTimer7);
}

void Metadata::setupOnTimer7()
{
    queueList = appendIfOffered<Queues>(this, probe(QStringLiteral("sys.oxa_queues")));
    next(&Metadata::setupOnTimer8);
}

// Last step: clears the status message and loads the schemas unless the option turns that off.
// Without a configuration, or without the option in it, the schemas are loaded.
void Metadata::setupOnTimer8()
{
    if (callbacks)
        callbacks->showStatusMessage(QString());
    Configuration *configuration = settings();
    const bool openTree = configuration ? configuration->getBool("options/generaloptions/opentree", true) : true;
    if (openTree)
        schemaList->update();
}

void Metadata::updateSessionsLater()
{
    if (sessionList)
        sessionList->update();
}

// Takes the results of jobs that name the root as their receiver: a success goes to the action
// log, a failure to a message box.
void Metadata::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    auto *finished = static_cast<SQLProcessorEvent *>(event);
    SQLProcessorJob *job = finished->job();
    if (!job)
        return;
    if (job->errored) {
        QString title;
        if (job->tag == 1)
            title = QStringLiteral("Failed to create login restriction.");
        else if (job->tag == 2)
            title = QStringLiteral("Failed to delete login restriction.");
        // The box opens only after this handler is over, when the job is gone, so its text is put
        // together now and passed by value. If the callback object is no widget, the cast gives
        // null and the box has no parent.
        showMessageLater(QMessageBox::Warning, dynamic_cast<QWidget *>(callbacks), title,
                         title + QLatin1Char('\n') + job->errorMessage);
    } else {
        logAction(job->sql);
    }
    // The receiver of a finished event owns the job, whether it succeeded or failed.
    delete job;
    event->accept();
}

Database *Metadata::database() const
{
    return db.data();
}

SQLProcessor *Metadata::defaultProcessor() const
{
    Database *database = db.data();
    return database ? database->processor() : nullptr;
}

// The status text changes only when a processor is there to take the query; a null or empty text
// leaves the current one standing.
SQLProcessorJob *Metadata::submitQuery(const char *statusText, const QString &sql, QObject *receiver, int tag,
                                       void *userData, int maxRows)
{
    SQLProcessor *worker = defaultProcessor();
    if (!worker)
        return nullptr;
    if (statusText && *statusText)
        setStatusText(QString::fromUtf8(statusText));
    return worker->execute(sql, receiver, tag, userData, maxRows);
}

// An executor set for the item goes first; no entry, or an entry whose executor is null, falls
// back to the database's processor.
SQLProcessor *Metadata::processorFor(DataItem *item) const
{
    if (item) {
        const auto found = itemExecutors.constFind(item);
        if (found != itemExecutors.constEnd() && found.value())
            return found.value()->processor();
    }
    return defaultProcessor();
}

// A null executor puts the item back on the default processor.
void Metadata::setExecutorForItem(DataItem *item, SQLExecutor *executor)
{
    if (!item)
        return;
    if (executor)
        itemExecutors.insert(item, executor);
    else
        itemExecutors.remove(item);
}

void Metadata::setStatusText(const QString &text)
{
    if (callbacks)
        callbacks->showStatusMessage(text);
}

void Metadata::showError(const QString &heading, const QString &message, const QString &sql)
{
    if (callbacks)
        callbacks->showError(heading, message, sql);
}

void Metadata::reportJobError(const QString &heading, SQLProcessorJob *job)
{
    if (!callbacks)
        return;
    if (!job)
        callbacks->showError(heading, QStringLiteral("invalid SQL Processor Job"), QString());
    else
        callbacks->showError(heading, job->errorMessage, job->sql);
}

void Metadata::logAction(const QString &text)
{
    // The last argument is true when the text does not yet end in a line break. Without a shell
    // the entry is dropped.
    if (ShellServices *services = shellServices())
        services->addLogMessage(text, QStringLiteral("Actions"), !text.endsWith(QLatin1Char('\n')));
}

// Each path is turned into an icon once; a path that yields an empty icon is remembered too and
// not tried again.
QIcon Metadata::icon(const QString &resourcePath)
{
    auto found = icons.constFind(resourcePath);
    if (found == icons.constEnd())
        found = icons.insert(resourcePath, QIcon(resourcePath));
    return found.value();
}

// An empty list counts as not loaded, so a server that has no such classes is asked again on each
// call.
SecClasses *Metadata::secClasses(bool refresh)
{
    if (secClassList && (refresh || secClassList->childCount() == 0))
        secClassList->update();
    return secClassList;
}

// Users are searched before groups, so an id present in both gives the user.
DataItem *Metadata::userOrGroupById(int id)
{
    DataItem *found = userList ? userList->userById(id) : nullptr;
    if (!found && groupList)
        found = groupList->userById(id);
    return found;
}

namespace {

DataItem *childWithId(DataItem *collection, int id)
{
    if (!collection)
        return nullptr;
    for (DataItem *child : collection->childList()) {
        if (child->id() == id)
            return child;
    }
    return nullptr;
}

// Tables and views, or external scripts, of every schema in order.
DataItem *schemaObjectWithId(DataItem *schemas, int id, bool tablesAndViews)
{
    if (!schemas)
        return nullptr;
    for (DataItem *child : schemas->childList()) {
        auto *schema = qobject_cast<Schema *>(child);
        if (!schema)
            continue;
        const QList<DataItem *> lists = tablesAndViews ? QList<DataItem *>{schema->tables(), schema->views()}
                                                       : QList<DataItem *>{schema->extScripts()};
        for (DataItem *list : lists) {
            if (DataItem *found = childWithId(list, id))
                return found;
        }
    }
    return nullptr;
}

} // namespace

// Domains 1 and 11 mean the root whatever the object id; the others search one collection, or
// those of each schema. The key {4, 200, 3} gives the table or view with id 200, without looking
// at the 3. Null comes back for an unknown domain, an id not found or a collection the server does
// not offer.
DataItem *Metadata::objectForPrivilegeKey(const ObjectKey &key)
{
    const int id = key.objectId;
    switch (key.domain) {
    case 1:
    case 11:
        return this;
    case 2:
    case 12:
        return childWithId(schemaList, id);
    case 3:
    case 4:
        // A column privilege names its table; the key's sub-object is the
        // column, and the caller reads the table's "objectprivtext".
        return schemaObjectWithId(schemaList, id, true);
    case 5:
        return childWithId(userList, id);
    case 6:
        return childWithId(groupList, id);
    case 7:
        return childWithId(pluginList, id);
    case 8:
        return childWithId(queueList, id);
    case 9:
        return childWithId(connectorList, id);
    case 10:
        return childWithId(scriptEnvList, id);
    case 13:
        return schemaObjectWithId(schemaList, id, false);
    default:
        return nullptr;
    }
}

// A mask of 0 selects nothing and -1 the whole domain. Otherwise a privilege is taken only if all
// its bits lie within the mask: with mask 6, numbers 2, 4 and 6 pass, while 3 fails because 3 & ~6
// leaves 1.
QList<Privilege *> Metadata::privilegesInDomain(int domain, qint64 mask)
{
    QList<Privilege *> found;
    if (mask == 0 || !domainList)
        return found;
    for (DataItem *child : domainList->childList()) {
        auto *domainItem = qobject_cast<Domain *>(child);
        if (!domainItem || domainItem->id() != domain)
            continue;
        for (DataItem *member : domainItem->childList()) {
            auto *privilege = qobject_cast<Privilege *>(member);
            if (!privilege)
                continue;
            if (mask == -1 || (privilege->privilegeNumber() & ~mask) == 0)
                found.append(privilege);
        }
    }
    return found;
}

// Never falls below zero: an end without a matching start is ignored.
void Metadata::adjustHooverCount(bool started)
{
    if (started)
        ++backgroundLoads;
    else if (backgroundLoads > 0)
        --backgroundLoads;
}

// SQL_NULL_HSTMT stands for a key that has no statement yet.
SQLHSTMT Metadata::preparedStatement(const QString &key) const
{
    return prepared.value(key, SQL_NULL_HSTMT);
}

void Metadata::setPreparedStatement(const QString &key, SQLHSTMT handle)
{
    prepared.insert(key, handle);
}

void Metadata::prepareStatement(QueriedItem *item, const QString &key, const QString &sql)
{
    SQLProcessor *worker = defaultProcessor();
    if (!worker)
        return;
    // Marked only once a processor is known, since it is the finished job that reports the end of
    // the preparation; without a job the mark would stay.
    preparing.insert(key);
    worker->prepare(sql, new PreparedQueryCallbackObj(this, item, key));
}

// Counts how many items carry a name, in lower case. Two items with the plain name "orders" give
// it a count of 2, and removing one leaves 1, so the name stays known. An item already registered
// is skipped, or it would count twice.
void Metadata::addNames(NameSet &set, DataItem *item, bool withPlainName)
{
    if (!item || set.byItem.contains(item))
        return;
    QStringList names{item->property(keyObjectPrivText).toLower()};
    if (withPlainName)
        names.append(item->name().toLower());
    for (const QString &name : names)
        ++set.counts[name];
    // The names are kept as they were counted, so removal lowers the same entries even if the item
    // has been renamed since.
    set.byItem.insert(item, names);
}

// Uses the item only as a key and never reads from it, so an item may call this from its
// destructor.
void Metadata::removeNames(NameSet &set, DataItem *item)
{
    if (beingDestroyed)
        return;
    const auto found = set.byItem.constFind(item);
    if (found == set.byItem.constEnd())
        return;
    for (const QString &name : found.value()) {
        auto count = set.counts.find(name);
        if (count != set.counts.end() && --count.value() <= 0)
            set.counts.erase(count);
    }
    // Erased last, because the loop above reads the names out of this entry.
    set.byItem.erase(found);
}

void Metadata::addPluginFunction(const QString &name)
{
    // Lower case makes "Sum" and "SUM" one entry; a lookup has to lower its name as well.
    pluginFunctionSet.insert(name.toLower());
}

// ---------------------------------------------------------------- PreparedQueryCallbackObj

// Held by the root as its Qt child, so that one whose job never finishes
// (the connection closed first) goes with the root.
PreparedQueryCallbackObj::PreparedQueryCallbackObj(Metadata *root, QueriedItem *item, const QString &key)
    : QObject(root), root(root), item(item), key(key)
{
}

void PreparedQueryCallbackObj::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    if (job && root) {
        // Reported before the item is told, so that the item's next request runs with the end of
        // the preparation already recorded.
        root->preparationEnded(key);
        // A job without an error but with a null handle counts as failed too. The handle is stored
        // before the item asks again, so that it can be found under the key, and it is stored even
        // if the item is gone, for others that use the same key.
        if (!job->errored && job->statement != SQL_NULL_HSTMT) {
            root->setPreparedStatement(key, job->statement);
            if (item)
                item->requestUpdate();
        } else if (item) {
            // The waiting item stops waiting and says why.
            item->prepareFailed(job);
        }
    }
    delete job;
    event->accept();
    // One object serves one preparation. It is still inside its own event handler here, so it must
    // not delete itself directly.
    deleteLater();
}

// ---------------------------------------------------------------- creator

namespace {

Metadata *createMetadata(Database *database, MetadataCallbackInterface *callbacks)
{
    return new Metadata(database, callbacks);
}

void releaseMetadata(Metadata *root)
{
    // The window that answers the root may be gone before the deferred
    // delete runs; the root's timers and late job results must not reach it.
    root->setCallbackInterface(nullptr);
    root->deleteLater();
}

} // namespace

// Code that holds only the creator can make and release roots through these two functions without
// knowing the class.
void registerMetadataCreator()
{
    MetadataCreator creator;
    creator.create = createMetadata;
    creator.release = releaseMetadata;
    setMetadataCreator(creator);
}
