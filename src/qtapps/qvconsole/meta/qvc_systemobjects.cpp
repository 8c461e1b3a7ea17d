/*
 * Keeps the tree's collections of security classes, sessions, queues and plugins in step with the
 * server by merging query rows into existing items, keyed by the number in column 0. For a
 * KeyedCollection, update submits the statement, customEvent receives the finished job, and
 * jobFinished merges its rows through the subclass's newMember and applyRow. Queues gets its rows
 * through QueriedItem and takeResults but uses the same merge. Each collection holds its members
 * twice, as children and in byId, and both must change together. The statements and the setFromRow
 * methods are tied by column position.
 */
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"

#include <QEvent>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"

void applyKeyedRows(DataItem *collection, QMap<int, DataItem *> &byId, DataItem *results,
                    const std::function<DataItem *(int, DataItem *)> &makeMember,
                    const std::function<void(DataItem *, DataItem *)> &apply, const std::function<void(int)> &remove)
{
    // Starts with all known ids and strikes out those the rows mention; what is left has vanished
    // from the server. With members 1, 2, 3 and rows 2, 3, 4, the items 2 and 3 are updated, 4 is
    // made and 1 is removed.
    QList<int> gone = byId.keys();
    for (DataItem *row : results->childList()) {
        const int id = row->valueInt(0);
        if (DataItem *member = byId.value(id)) {
            // The item is updated in place, so pointers to it survive a refresh. Its position
            // among the children is not changed here.
            apply(member, row);
        } else {
            // The maker must return an item already filled from the row, because it is inserted in
            // sorted order straight away. A second row with the same id then finds this member and
            // updates it.
            member = makeMember(id, row);
            collection->insertChildSorted(member);
            byId.insert(id, member);
        }
        gone.removeAll(id);
    }
    // The loop runs over a copy of the keys, so remove may change byId; it has to, since nothing
    // here takes the id out of the map.
    for (int id : gone)
        remove(id);
}

// ---------------------------------------------------------------- KeyedCollection

KeyedCollection::KeyedCollection(Metadata *root, const QString &text, const QString &objectName,
                                 const char *statusText, const QString &errorText)
    : DataItemWithMetadata(root), status(statusText), errorHeading(errorText)
{
    setText(text);
    setObjectName(objectName);
}

void KeyedCollection::update()
{
    // Without a root nothing is submitted and statement is not called; Sessions::statement relies
    // on that and uses its root untested.
    if (Metadata *root = metadata())
        root->submitQuery(status, statement(), this, 1, nullptr, -1);
}

void KeyedCollection::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    // Hands the job over: jobFinished deletes it on each of its paths, so it must not be used
    // after this call.
    jobFinished(static_cast<SQLProcessorEvent *>(event)->job());
    event->accept();
}

void KeyedCollection::jobFinished(SQLProcessorJob *job)
{
    Metadata *root = metadata();
    // Without a root there is nobody to report to, but the job is still owned here and has to go.
    if (!root) {
        delete job;
        return;
    }
    // Three outcomes: good results are merged, a missing or failed job is reported, and a job with
    // neither results nor an error changes nothing. After a failure the old members stay in the
    // tree.
    if (job && job->results && !job->errored) {
        applyKeyedRows(
            this, byId, job->results, [this](int id, DataItem *row) { return newMember(id, row); },
            [this](DataItem *member, DataItem *row) { applyRow(member, row); },
            [this](int id) { removeMemberById(id); });
    } else if (!job || job->errored) {
        root->reportJobError(errorHeading, job);
    }
    // Deleted only now, because the merge reads its rows and the error report reads the job
    // itself.
    delete job;
    root->setStatusText(QString());
    // Sent after a failure too, so whoever waits for the refresh learns that it has ended.
    root->notifyObjectUpdated(this);
}

void KeyedCollection::removeMemberById(int id)
{
    // Takes the entry out of the map first; an unknown id gives null and leaves the tree alone.
    DataItem *member = byId.take(id);
    if (!member)
        return;
    removeChild(member);
    // The deletion waits for the event loop, so code further up the call stack may still touch the
    // item.
    member->deleteLater();
}

// ---------------------------------------------------------------- security classes

SecClass::SecClass(int id, DataItem *row, Metadata *root) : DataItemWithMetadata(root)
{
    setObjectName(QStringLiteral("secclass"));
    setId(id);
    setProperty(QStringLiteral("secclass"), QString::number(id), false);
    setFromRow(row);
}

void SecClass::setFromRow(DataItem *row)
{
    // Columns 2 to 8, in order.
    static const char *const keys[] = {"passwordminlength", "passwordstyle",   "passwordrepeatperiod",
                                       "passwordchangeperiod", "loginfailmax", "userinactivemax",
                                       "sessioninactivemax"};
    setName(row->valueString(1));
    // Key i comes from column i + 2: passwordminlength from column 2, up to sessioninactivemax
    // from column 8. A new key needs a new column at the same place in the statement and a higher
    // loop limit.
    for (int i = 0; i < 7; ++i)
        setProperty(QString::fromLatin1(keys[i]), row->valueString(i + 2), false);
    setText(row->valueString(1));
    setLeaf(true);
    if (Metadata *root = metadata())
        setIcon(root->icon(QStringLiteral(":/images/shield16.png")));
}

SecClasses::SecClasses(Metadata *root)
    : KeyedCollection(root, QStringLiteral("Security Classes"), QStringLiteral("secclasses"), "Updating sec classes.",
                      QStringLiteral("Error Updating SecClasses"))
{
}

QString SecClasses::statement()
{
    // SecClass::setFromRow reads these columns by position: 0 is the id, 1 the name and 2 to 8 the
    // limits, so the order must not change on one side only.
    return QStringLiteral("select SEC_CLASS, NAME, PASSWD_MIN_LENGTH, PASSWD_STYLE, PASSWD_REPEAT_PRD, "
                          "PASSWD_CHANGE_PRD, LOGIN_FAIL_MAX, USER_INACTIVE_MAX, SESS_INACTIVE_MAX from "
                          "SYS.OXA_SEC_CLASS at now");
}

DataItem *SecClasses::newMember(int id, DataItem *row)
{
    return new SecClass(id, row, metadata());
}

void SecClasses::applyRow(DataItem *member, DataItem *row)
{
    // The cast holds because byId is filled only with what newMember returns.
    static_cast<SecClass *>(member)->setFromRow(row);
}

SecClass *SecClasses::secClassByName(const QString &name) const
{
    for (DataItem *child : childList()) {
        // The class is checked by name before the cast. Names are compared exactly, including
        // case, and the first match wins.
        if (child->inherits("SecClass") && child->name() == name)
            return static_cast<SecClass *>(child);
    }
    return nullptr;
}

QStringList SecClasses::secClassNames(bool sorted) const
{
    QStringList names;
    for (DataItem *child : childList()) {
        if (child->inherits("SecClass") && !child->name().isEmpty())
            names.append(child->name());
    }
    // Unsorted names keep the order of the children. The sort is case-sensitive, so "B" comes
    // before "a".
    if (sorted)
        names.sort();
    return names;
}

// ---------------------------------------------------------------- sessions

Session::Session(int number, DataItem *row, Metadata *root) : DataItemWithMetadata(root)
{
    setObjectName(QStringLiteral("session"));
    // Must come before setFromRow, which puts the id into the caption.
    setId(number);
    setFromRow(row);
}

void Session::setFromRow(DataItem *row)
{
    const QString user = row->valueString(1);
    // The column count tells the two statements apart: the plain one delivers 8 columns, the
    // extended one 11. Going by the row itself means it is always read in the layout it arrived
    // in.
    const bool plain = row->columnCount() == 8;
    auto set = [this](const char *key, const QString &value) { setProperty(QString::fromLatin1(key), value, false); };
    set("username", user);
    set("connecttime", row->valueString(2));
    const int running = row->valueInt(3);
    set("commandrunning", QString::number(running));
    // The first four columns agree in both layouts. After that the plain one has no status text,
    // so it is derived from the running code, and the last command moves from column 7 to column
    // 10.
    if (plain) {
        set("status", Sessions::statusText(running));
        set("clientname", row->valueString(4));
        set("netaddress", row->valueString(5));
        set("clientport", row->valueString(6));
        set("lastcommand", row->valueString(7));
    } else {
        set("status", row->valueString(4));
        set("clientname", row->valueString(5));
        set("netaddress", row->valueString(6));
        set("clientport", row->valueString(7));
        set("duration", row->valueString(8));
        set("workram", row->valueString(9));
        set("lastcommand", row->valueString(10));
    }
    setText(user + QStringLiteral(" (session ") + idText() + QLatin1Char(')'));
    setLeaf(true);
    if (Metadata *root = metadata())
        setIcon(root->icon(QStringLiteral(":/images/connect16.png")));
}

Sessions::Sessions(Metadata *root)
    : KeyedCollection(root, QStringLiteral("Sessions"), QStringLiteral("sessions"), "Updating sessions.",
                      QStringLiteral("Error Updating Sessions"))
{
}

QString Sessions::statusText(int commandRunning)
{
    static const char *const texts[] = {"Idle",   "Running", "Statement Rollback", "Transaction Rollback",
                                        "Queued", "Compiling Query"};
    // Guards the array index; a code outside 0 to 5 gives an empty text, while 4 gives "Queued".
    if (commandRunning < 0 || commandRunning > 5)
        return QString();
    return QString::fromLatin1(texts[commandRunning]);
}

QString Sessions::plainStatement()
{
    // These eight columns are what Session::setFromRow takes as the plain layout; adding or
    // removing one would make it read the row as the extended layout.
    return QStringLiteral("select SESSION, USER_ID, CONNECT_TIME, COMMAND_RUNNING, CLIENT_NAME, NET_ADDRESS, "
                          "CLIENT_PORT, LAST_COMMAND from SYS.OXA_CURSESSIONS order by SESSION at now");
}

QString Sessions::extendedStatement()
{
    // The outer joins keep sessions that have no pending lock, queue entry or RAM image; a pending
    // lock adds " (blocked)" to the status. Elapsed time is the queued or running seconds, and any
    // other queue state gives -1, shown as "Error". From 86400 seconds on, the duration includes
    // days. The status group sorts running sessions first, then queued and compiling ones, then
    // rollbacks, with idle ones last.
    static const char *const lines[] = {
        "select",
        " mst.session as \"Session\",",
        " mst.uname as \"User\",",
        " mst.conntime as \"Connect time\",",
        " mst.status as \"Command Running\",",
        " decode(mst.status,0,'Idle',1,'Running',2,'Statement Rollback',3,'Transaction Rollback',",
        "                   4,'Queued',5,'Compiling',6,'Interpreter Wait','Unknown: '||to_char(mst.status))",
        " || case when pl.session_id is not null then ' (blocked)' else '' end  as \"Status\",",
        " mst.cliname as \"Client\",",
        " mst.netaddr as \"Net Address\",",
        " mst.port as \"Port\",",
        " case when qq.elapsed between 0 and 86399 then cast(cast(cast(qq.elapsed as interval second(6)) as "
        "interval hour to second) as varchar(12))",
        "      when qq.elapsed>=86400              then cast(cast(cast(qq.elapsed as interval second(6)) as "
        "interval day to second) as varchar(12))",
        "      when qq.elapsed=-1                  then cast('Error' as varchar(12)) end as \"Duration\",",
        " wr.size/power(1024,3) as \"Work RAM\",",
        " mst.lcommand as \"Last Command\"",
        "from",
        "  (select",
        "     ms.session as session,",
        "     ms.user_id as uname,",
        "     ms.connect_time as conntime,",
        "     ms.client_name as cliname,",
        "     ms.net_address as netaddr,",
        "     ms.client_port as port,",
        "     ms.command_running as status,",
        "     decode(ms.command_running,0,9,1,1,2,3,3,3,4,2,5,2,6,2,3) as statusgroup,    "
        "suckchars(swapchars(decode(coalesce(ms.last_command,'<none>'),'','<none>',ms.last_command),chr(13)||chr(10)||"
        "chr(9),'   '),'CURSOR FOR ',' FOR READ ONLY') as lcommand",
        "   from sys.oxa_cursessions ms) mst",
        "left outer join",
        "  (select distinct session_id from sys.oxa_locks where status='PENDING') pl on mst.session=pl.session_id",
        "left outer join",
        "  (select q.session,decode(q.running,0,q.secs_queued,1,q.secs_running,-1) as elapsed from "
        "sys.oxa_query_queues q) qq on mst.session=qq.session",
        "left outer join",
        "  (select t.session,sum(r.ram_used) as size from sys.oxa_curtrans t inner join sys.oxa_temp_ram_images r on "
        "t.tno=r.crtrans group by 1) wr on mst.session=wr.session",
        "order by mst.statusgroup,mst.uname,mst.session",
        "at now;",
    };
    QStringList joined;
    for (const char *line : lines)
        joined.append(QString::fromLatin1(line));
    // The line feed also separates the words at the ends of neighbouring entries, so an entry
    // needs no trailing blank.
    return joined.join(QLatin1Char('\n'));
}

QString Sessions::statement()
{
    Metadata *root = metadata();
    // From the 792 level on every user gets the extended statement; from 700 up to that level only
    // the user sys does, in any letter case; older servers get the plain one.
    bool extended = root->serverAtLeast792();
    if (!extended && root->serverAtLeast700()) {
        Database *database = root->database();
        extended = database && database->user().toLower() == QStringLiteral("sys");
    }
    if (!extended)
        return plainStatement();
    setProperty(QStringLiteral("extrainfo"), valueTrue, false);
    return extendedStatement();
}

DataItem *Sessions::newMember(int id, DataItem *row)
{
    return new Session(id, row, metadata());
}

void Sessions::applyRow(DataItem *member, DataItem *row)
{
    static_cast<Session *>(member)->setFromRow(row);
}

// ---------------------------------------------------------------- queues

Queue::Queue(int id, DataItem *row, Metadata *root) : DataItemWithMetadata(root)
{
    setObjectName(QStringLiteral("queue"));
    setId(id);
    setFromRow(row);
}

Queue::~Queue()
{
    // The queue owns the item that privilegesItem made; if nobody asked for it the pointer is null
    // and the delete does nothing.
    delete privileges;
}

QueuePrivilegesItem *Queue::privilegesItem()
{
    // Made on first request and then reused, so callers get the same item each time and must not
    // delete it.
    if (!privileges)
        privileges = new QueuePrivilegesItem(metadata(), this);
    return privileges;
}

void Queue::setFromRow(DataItem *row)
{
    const QString name = row->valueString(1);
    setName(name);
    setProperty(keyObjectPrivText, name, false);
    // Keeps the complete row as the item's column values, however many columns the query returned.
    QList<QVariant> values;
    for (int i = 0; i < row->columnCount(); ++i)
        values.append(row->headerData(i));
    setValues(values);
    setText(name);
    setLeaf(true);
    if (Metadata *root = metadata())
        setIcon(root->icon(QStringLiteral(":/images/queue16.png")));
}

Queues::Queues(Metadata *root) : QueriedItem(root, nullptr)
{
    setText(QStringLiteral("Queues"));
    setObjectName(QStringLiteral("queues"));
    setSql(QStringLiteral("select ID, NAME from SYS.OXA_QUEUES order by NAME at now"));
}

void Queues::requestUpdate()
{
    // An explicit refresh lifts the block set by queueById, so a look-up may query again once
    // queues could exist.
    emptyAfterLookup = false;
    QueriedItem::requestUpdate();
}

void Queues::takeResults(DataItem *results)
{
    Metadata *root = metadata();
    // The same merge as in KeyedCollection, with the members' creation, update and removal given
    // as lambdas because this class has another base.
    applyKeyedRows(
        this, byId, results, [root](int id, DataItem *row) { return new Queue(id, row, root); },
        [](DataItem *member, DataItem *row) { static_cast<Queue *>(member)->setFromRow(row); },
        [this](int id) { removeQueueById(id); });
    // The collection's own values become the column labels of the result, matching the values each
    // Queue keeps.
    QList<QVariant> labels;
    for (int i = 0; i < results->columnCount(); ++i)
        labels.append(results->headerData(i));
    setValues(labels);
}

void Queues::removeQueueById(int id)
{
    DataItem *member = byId.take(id);
    if (!member)
        return;
    removeChild(member);
    member->deleteLater();
}

Queue *Queues::queueById(int id)
{
    // The first look-up in an empty collection runs the query and waits for it. The flag is set
    // after the wait, so a reset by requestUpdate on the way cannot undo it. Once there are
    // children, an unknown id gives null without another query.
    if (childCount() == 0 && !emptyAfterLookup) {
        updateAndWait();
        // A server without queues: the next look-ups answer at once.
        emptyAfterLookup = childCount() == 0;
    }
    return static_cast<Queue *>(byId.value(id));
}

// ---------------------------------------------------------------- plugins

Plugin::Plugin(int id, DataItem *row, Metadata *root) : DataItemWithMetadata(root)
{
    setId(id);
    setLeaf(true);
    setObjectName(QStringLiteral("plugin"));
    // The icon is the same for each row, so it is set once here and not in setFromRow.
    if (root)
        setIcon(root->icon(QStringLiteral(":/images/plugin16.png")));
    setFromRow(row);
}

Plugin::~Plugin()
{
    // Same ownership as in Queue: the item made by privilegesItem goes with its plugin, and null
    // is harmless.
    delete privileges;
}

PluginPrivilegesItem *Plugin::privilegesItem()
{
    if (!privileges)
        privileges = new PluginPrivilegesItem(metadata(), this);
    return privileges;
}

void Plugin::setFromRow(DataItem *row)
{
    // Columns 1 to 3 are state, name and file name, in the order Plugins::statement selects them.
    // The name also serves as the object text for privileges.
    setProperty(QStringLiteral("state"), row->valueString(1), false);
    setName(row->valueString(2));
    setProperty(QStringLiteral("filename"), row->valueString(3), false);
    setProperty(keyObjectPrivText, row->valueString(2), false);
    setText(row->valueString(2));
}

Plugins::Plugins(Metadata *root)
    : KeyedCollection(root, QStringLiteral("Plugins"), QStringLiteral("plugins"), "Updating plugins.",
                      QStringLiteral("Error Updating Plugins"))
{
}

QString Plugins::statement()
{
    Metadata *root = metadata();
    // Builds the name SYS.OXA_PLUGINS when the root reports that table, and SYS.OXA_ALLPLUGINS
    // otherwise or without a root. Both are read with the same column list, so the row layout does
    // not depend on the choice.
    return QStringLiteral("select ID, STATE, NAME, FILENAME from SYS.OXA_") +
           (root && root->hasPluginsTable() ? QString() : QStringLiteral("ALL")) +
           QStringLiteral("PLUGINS order by NAME at now");
}

DataItem *Plugins::newMember(int id, DataItem *row)
{
    return new Plugin(id, row, metadata());
}

void Plugins::applyRow(DataItem *member, DataItem *row)
{
    static_cast<Plugin *>(member)->setFromRow(row);
}
