/*
 * Keeps two collections of server objects, connectors and script environments, in step with rows
 * queried from the server. A collection submits its statement through the root, gets the finished
 * job back as an event, and passes it to one shared routine that applies the rows to a map keyed
 * by id and then deletes the job. Members fill themselves from a row by column position, so the
 * select lists and the row readers must change together. Members also register with the root when
 * built, again when their name changes, and unregister when destroyed.
 */
#include "qtapps/qvconsole/meta/qvc_connectors.h"

#include <QEvent>

#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"

namespace {

// Shared by the row reader, the tooltip and the two mark methods, which must agree on this key.
const QString keyActive = QStringLiteral("active");
const QString keySource = QStringLiteral("source");
const QString green = QStringLiteral("green");

// A 32-bit number, 0 for NULL, text or a value out of range.
int intValue(DataItem *row, int index)
{
    bool ok = false;
    const int value = row->valueString(index).toInt(&ok, 10);
    return ok ? value : 0;
}

// Normalises a number for display as a property: NULL or unreadable text is stored as "0", not as
// an empty string.
QString intText(DataItem *row, int index)
{
    return QString::number(intValue(row, index));
}

// The finished job of a keyed collection: rows applied, or the error
// reported; the status cleared and the root told either way.
void finishCollectionJob(QueriedItem *collection, SQLProcessorJob *job, QMap<int, DataItem *> &byId,
                         const QString &errorHeading, const std::function<DataItem *(int, DataItem *)> &makeMember,
                         const std::function<void(int)> &remove)
{
    // Takes ownership of the job, so callers must not touch it afterwards. A null job changes no
    // rows but still clears the status.
    Metadata *root = collection->metadata();
    if (job && job->results && !job->errored) {
        // The cast relies on makeMember building only QueriedItem objects. Removal goes through
        // the caller's function so that the map and the child list change together.
        applyKeyedRows(
            collection, byId, job->results, makeMember,
            [](DataItem *member, DataItem *row) { static_cast<QueriedItem *>(member)->takeResults(row); }, remove);
    } else if (job && job->errored && root) {
        root->reportJobError(errorHeading, job);
    }
    // Must come after the error report, which still reads the job.
    delete job;
    if (root) {
        root->setStatusText(QString());
        root->notifyObjectUpdated(collection);
    }
}

// An id that is not in the map is ignored.
void takeOut(DataItem *collection, QMap<int, DataItem *> &byId, int id)
{
    DataItem *member = byId.take(id);
    if (!member)
        return;
    // Detach first: deleteLater waits for the event loop, and until then the member would still be
    // a child of the collection.
    collection->removeChild(member);
    member->deleteLater();
}

} // namespace

// ---------------------------------------------------------------- Connector

Connector::Connector(int id, DataItem *row, Metadata *root) : QueriedItem(root, id, nullptr)
{
    setLeaf(true);
    setObjectName(QStringLiteral("connector"));
    if (root)
        setIcon(root->icon(QStringLiteral(":/images/connector16.png")));
    // Fill before registering, so that the root sees a connector that already has its name.
    takeResults(row);
    if (root)
        root->registerConnector(this);
}

Connector::~Connector()
{
    if (Metadata *root = metadata())
        root->unregisterConnector(this);
    delete privileges;
}

// Value 0 is the id, which the constructor received separately; values 1 to 6 follow the select
// list in Connectors::statement. An ACTIVE value of 2 gives a green item with "2" stored, while 0
// or NULL gives the default colour and "0".
void Connector::takeResults(DataItem *row)
{
    const QString name = row->valueString(1);
    // Read before the new name overwrites it below; the rename check needs both.
    const QString previous = property(keyObjectPrivText);
    setName(name);
    setProperty(keySource, row->valueString(2), false);
    setProperty(QStringLiteral("command"), row->valueString(3), false);
    setProperty(QStringLiteral("target"), row->valueString(4), false);
    const int active = intValue(row, 5);
    setForeground(active > 0 ? green : QString());
    setProperty(keyActive, QString::number(active), false);
    setProperty(QStringLiteral("externaltables"), intText(row, 6), false);
    setProperty(keyObjectPrivText, name, false);
    setText(name);
    // Renamed on the server: the highlighter follows the new name.
    Metadata *root = metadata();
    // A null previous name means the first row, where the constructor does the registering.
    if (root && !previous.isNull() && previous != name) {
        root->unregisterConnector(this);
        root->registerConnector(this);
    }
}

// With active "1" and source "(null)" the text is "Activated Connector to external data"; an
// inactive one starts with a lower-case "connector to".
QString Connector::toolTip()
{
    const QString source = property(keySource);
    const bool active = property(keyActive).toInt() > 0;
    return (active ? QStringLiteral("Activated C") : QStringLiteral("c")) + QStringLiteral("onnector to ") +
           (source == QLatin1String("(null)") ? QStringLiteral("external data") : source);
}

// Created on first request and then reused; the destructor deletes it.
ConnectorPrivilegesItem *Connector::privilegesItem()
{
    if (!privileges)
        privileges = new ConnectorPrivilegesItem(metadata(), this);
    return privileges;
}

// ---------------------------------------------------------------- Connectors

Connectors::Connectors(Metadata *root) : QueriedItem(root, nullptr)
{
    setText(QStringLiteral("Connectors"));
    setObjectName(QStringLiteral("connectors"));
    // Without a root the flag is false, so the "ALL" form of the view name is used.
    setSql(statement(root && root->serverAtLeast792()));
}

QString Connectors::statement(bool atLeast792)
{
    return QStringLiteral("select ID, NAME, SOURCE, COMMAND, TARGET, ACTIVE, EXTERNAL_TABLES from SYS.OXA_") +
           (atLeast792 ? QString() : QStringLiteral("ALL")) +
           QStringLiteral("EXTERNAL_CONNECTOR order by NAME at now");
}

void Connectors::update()
{
    if (Metadata *root = metadata())
        root->submitQuery("Updating connectors.", sql(), this, 1, nullptr, -1);
}

// The type check must precede the cast, since other custom events carry no job. They are left
// unaccepted.
void Connectors::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    jobFinished(static_cast<SQLProcessorEvent *>(event)->job());
    event->accept();
}

void Connectors::jobFinished(SQLProcessorJob *job)
{
    Metadata *root = metadata();
    finishCollectionJob(
        this, job, byId, QStringLiteral("Error Updating Connectors"),
        [root](int id, DataItem *row) { return new Connector(id, row, root); },
        [this](int id) { removeConnector(id); });
}

Connector *Connectors::connectorById(int id) const
{
    // The cast holds because jobFinished creates only Connector objects for this map; an unknown
    // id gives null.
    return static_cast<Connector *>(byId.value(id));
}

void Connectors::removeConnector(int id)
{
    takeOut(this, byId, id);
}

// Changes the shown state without a query. The next result row overwrites it, so a stored "1" may
// become "3".
void Connectors::markConnectorActive(int id)
{
    if (DataItem *connector = byId.value(id)) {
        connector->setProperty(keyActive, QStringLiteral("1"), false);
        connector->setForeground(green);
    }
}

void Connectors::markConnectorInactive(int id)
{
    if (DataItem *connector = byId.value(id)) {
        connector->setProperty(keyActive, QStringLiteral("0"), false);
        // The empty colour matches what takeResults sets for an inactive row.
        connector->setForeground(QString());
    }
}

// ---------------------------------------------------------------- ScriptEnv

ScriptEnv::ScriptEnv(int id, DataItem *row, Metadata *root) : QueriedItem(root, id, nullptr)
{
    setLeaf(true);
    setObjectName(QStringLiteral("scriptenv"));
    if (root)
        setIcon(root->icon(QStringLiteral(":/images/scriptenv16.png")));
    takeResults(row);
    if (root)
        root->registerScriptEnv(this);
}

ScriptEnv::~ScriptEnv()
{
    if (Metadata *root = metadata())
        root->unregisterScriptEnv(this);
    delete privileges;
}

// Values 1 to 10 follow ScriptEnvs::statement. The thread, memory and script counts pass through
// intText, so NULL becomes "0", while the two node lists stay text.
void ScriptEnv::takeResults(DataItem *row)
{
    const QString name = row->valueString(1);
    const QString previous = property(keyObjectPrivText);
    setProperty(keyObjectPrivText, name, false);
    setName(name);
    setProperty(QStringLiteral("command"), row->valueString(2), false);
    setProperty(QStringLiteral("input"), row->valueString(3), false);
    setProperty(QStringLiteral("output"), row->valueString(4), false);
    setProperty(QStringLiteral("maxthreads"), intText(row, 5), false);
    setProperty(QStringLiteral("maxlocalthreads"), intText(row, 6), false);
    setProperty(QStringLiteral("ramrequired"), intText(row, 7), false);
    setProperty(QStringLiteral("onnodes"), row->valueString(8), false);
    setProperty(QStringLiteral("notonnodes"), row->valueString(9), false);
    setProperty(QStringLiteral("numexternalscripts"), intText(row, 10), false);
    setText(name);
    Metadata *root = metadata();
    // Registers again only when a stored name differs from the new one; a refresh with the same
    // name leaves the registration alone.
    if (root && !previous.isNull() && previous != name) {
        root->unregisterScriptEnv(this);
        root->registerScriptEnv(this);
    }
}

ScriptEnvPrivilegesItem *ScriptEnv::privilegesItem()
{
    if (!privileges)
        privileges = new ScriptEnvPrivilegesItem(metadata(), this);
    return privileges;
}

// ---------------------------------------------------------------- ScriptEnvs

ScriptEnvs::ScriptEnvs(Metadata *root) : QueriedItem(root, nullptr)
{
    setText(QStringLiteral("ScriptEnvs"));
    setObjectName(QStringLiteral("scriptenvs"));
    setSql(statement(root && root->serverAtLeast792()));
}

// The flag only switches the view name, SYS.OXA_SCRIPT_ENVIRONMENT or
// SYS.OXA_ALLSCRIPT_ENVIRONMENT; the columns and their order stay the same for the row reader.
QString ScriptEnvs::statement(bool atLeast792)
{
    return QStringLiteral("select ID, NAME, COMMAND, INPUT, OUTPUT, MAX_THREADS, MAX_LOCAL_THREADS, RAM_REQUIRED, "
                          "ON_NODES, NOT_ON_NODES, NUM_EXTERNAL_SCRIPTS from SYS.OXA_") +
           (atLeast792 ? QString() : QStringLiteral("ALL")) +
           QStringLiteral("SCRIPT_ENVIRONMENT order by NAME at now");
}

// Does nothing without a root. The answer arrives later in customEvent, so the members are
// unchanged when this returns.
void ScriptEnvs::update()
{
    if (Metadata *root = metadata())
        root->submitQuery("Updating script environments.", sql(), this, 1, nullptr, -1);
}

void ScriptEnvs::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    jobFinished(static_cast<SQLProcessorEvent *>(event)->job());
    event->accept();
}

void ScriptEnvs::jobFinished(SQLProcessorJob *job)
{
    Metadata *root = metadata();
    finishCollectionJob(
        this, job, byId, QStringLiteral("Error Updating Script Environments"),
        [root](int id, DataItem *row) { return new ScriptEnv(id, row, root); },
        [this](int id) { removeScriptEnv(id); });
}

ScriptEnv *ScriptEnvs::scriptEnvById(int id) const
{
    return static_cast<ScriptEnv *>(byId.value(id));
}

// Lookups by id stop finding the item at once, but it stays registered with the root until the
// deferred deletion runs its destructor.
void ScriptEnvs::removeScriptEnv(int id)
{
    takeOut(this, byId, id);
}
