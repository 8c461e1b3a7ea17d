/*
 * Loads the server's catalogue of privilege domains and privileges and lists who holds which
 * privilege on an object, or everything a user holds. The domain numbers 1 to 13 tie it together:
 * they index the table of names, key the Domain nodes and select the rows in every listing.
 * Privileges are hung under their Domain, so the domains must have arrived before them. The items
 * for a single object share runUpdate, which sends the listing through a cached prepared statement
 * or as plain text; the listing for a user is one large union of literal SQL.
 */
#include "qtapps/qvconsole/meta/qvc_privileges.h"

#include <QEvent>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_users.h"

namespace {

// What the console derives from each domain number.
struct DomainInfo
{
    const char *domain;   // "domain" of its privileges
    const char *onDomain; // the word after ON in a grant
    // Becomes the object name of the privilege items in this domain, in place of the plain
    // "privilege".
    const char *objectName;
    // Used for the domain's node; Privilege does not set it.
    const char *icon;
};

// The position is the key: the entry for domain n stands at n - 1, so the order must not change.
// Domain 7, for instance, finds "plugin" at index 6, with "module" as its word after ON.
const DomainInfo domainInfos[] = {
    {"system", "system", "systempriv", ":/images/system16.png"},
    {"schema", "schema", "schemapriv", ":/images/schema16.png"},
    {"table", "table", "tablepriv", ":/images/table16.png"},
    {"column", "column", "columnpriv", ":/images/field16.png"},
    {"user", "user", "userpriv", ":/images/user16.png"},
    {"group", "group", "grouppriv", ":/images/users16.png"},
    {"plugin", "module", "pluginpriv", ":/images/plugin16.png"},
    {"queue", "queue", "queuepriv", ":/images/queue16.png"},
    {"connector", "connector", "connectorpriv", ":/images/connector16.png"},
    {"scriptenv", "script environment", "scriptenvpriv", ":/images/scriptenv16.png"},
    {"systemwide", "system", "systemwidepriv", ":/images/system16.png"},
    {"schemawide", "schema", "schemawidepriv", ":/images/schema16.png"},
    {"extscript", "external script", "extscriptpriv", ":/images/script-16.png"},
};

// The upper bound is the number of entries above and has to grow with them. Other numbers give
// null, which both callers take as a domain without extra details.
const DomainInfo *domainInfo(int number)
{
    return number >= 1 && number <= 13 ? &domainInfos[number - 1] : nullptr;
}

// Four privileges whose keyword is not their text.
QString fixedKeyword(int domain, qint64 privilegeNumber)
{
    // The same number may mean something else in another domain, so both are compared. An empty
    // result tells the caller to keep the lower-case text as the keyword.
    if (domain == 3 && privilegeNumber == 16)
        return QStringLiteral("ref");
    if (domain == 3 && privilegeNumber == 512)
        return QStringLiteral("drop");
    if (domain == 5 && privilegeNumber == 65536)
        return QStringLiteral("add key");
    if (domain == 5 && privilegeNumber == 131072)
        return QStringLiteral("drop key");
    return QString();
}

// One domain's part of a listing, ending in a line feed; fourth is the
// extra column ("'all' as COLUMNS") or empty.
QString listingPart(const QString &fourth, const QString &objectId, int domain)
{
    // The domain is tested on both tables because privilege numbers are bits that repeat from one
    // domain to the next. With a privset of 24 and a grantset of 8, the privileges 8 and 16 are
    // listed, and only 8 shows yes under CAN_GRANT.
    const QString n = QString::number(domain);
    return QStringLiteral("select u.NAME as USERNAME, TEXT as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 "
                          "then 'yes' else 'no' end as CAN_GRANT") +
           (fourth.isEmpty() ? QString() : QStringLiteral(", ") + fourth) +
           QStringLiteral(" \n    from sys.oxa_privs p, sys.oxa_allprivs_text pt, SYS.OXA_USER u \n    where "
                          "p.privset & pt.privno = pt.privno and p.user_id = u.id and p.object_id = ") +
           objectId + QStringLiteral(" and p.domain=") + n + QStringLiteral(" and pt.domain = ") + n +
           QStringLiteral(" \n");
}

// A union needs the same number of columns on both sides, so both parts must bring a fourth column
// or neither. The object id goes into each part, which makes two markers when it is "?". "at now"
// closes the statement once, after the second part.
QString twoDomainListing(const QString &first, const QString &second, const QString &objectId, int domain1,
                         int domain2)
{
    return listingPart(first, objectId, domain1) + QStringLiteral("union\n    ") +
           listingPart(second, objectId, domain2) + QStringLiteral("at now");
}

} // namespace

// ---------------------------------------------------------------- Domain and Privilege

Domain::Domain(DataItem *row)
{
    // The domain number becomes the item's id, under which Domains later finds it. A number
    // missing from the table still gives a node, only without an icon.
    const int number = row->valueInt(0);
    setId(number);
    setText(row->valueString(1));
    setLeaf(false);
    setObjectName(QStringLiteral("domain"));
    if (const DomainInfo *info = domainInfo(number))
        setIcon(QIcon(QString::fromLatin1(info->icon)));
}

// Expects a row of domain, privilege number and text, in the order the query of Privileges selects
// them. The privilege number is read as 64 bits, since it is a bit mask rather than a counter.
Privilege::Privilege(DataItem *row) : domainNumber(row->valueInt(0)), bits(row->valueLongLong(1))
{
    setProperty(QStringLiteral("domainId"), QString::number(domainNumber), false);
    setProperty(QStringLiteral("privilegeNumber"), QString::number(bits), false);
    const QString text = row->valueString(2);
    setText(text);
    setName(text);
    setLeaf(true);
    setObjectName(QStringLiteral("privilege"));
    // The lower-case text is the default keyword. It is set before the lookup so that the few
    // fixed keywords can replace it: number 512 in domain 3 ends up as "drop", whatever its text
    // says.
    setProperty(QStringLiteral("privilege"), text.toLower(), false);
    if (const DomainInfo *info = domainInfo(domainNumber)) {
        setObjectName(QString::fromLatin1(info->objectName));
        setProperty(QStringLiteral("domain"), QString::fromLatin1(info->domain), false);
        setProperty(QStringLiteral("ondomain"), QString::fromLatin1(info->onDomain), false);
        const QString keyword = fixedKeyword(domainNumber, bits);
        if (!keyword.isEmpty())
            setProperty(QStringLiteral("privilege"), keyword, false);
    }
}

// ---------------------------------------------------------------- Domains

Domains::Domains(Metadata *root) : QueriedItem(root, nullptr)
{
    setText(QStringLiteral("Privileges"));
    setObjectName(QStringLiteral("domains"));
    // The Domain constructor reads these two columns by position, number first and text second.
    setSql(QStringLiteral("select DOMAIN, TEXT from SYS.OXA_ALLPRIVS_DOMAINTEXT order by TEXT at now"));
}

// Loads once. While the map is empty, after a failure or before the first answer, another call
// sends the query again.
void Domains::update()
{
    Metadata *root = metadata();
    if (root && domainsById.isEmpty())
        root->submitQuery("Updating Domains.", sql(), this, 1, nullptr, -1);
}

void Domains::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    jobFinished(static_cast<SQLProcessorEvent *>(event)->job());
    event->accept();
}

// Owns the job and deletes it on each path, including the one where the root is already gone.
void Domains::jobFinished(SQLProcessorJob *job)
{
    Metadata *root = metadata();
    if (!root) {
        delete job;
        return;
    }
    if (job && job->results && !job->errored) {
        for (int i = 0; i < job->resultRowCount(); ++i) {
            // The constructor copies what it needs out of the row, so the job and its rows can be
            // deleted afterwards. The map refers to the same object as the tree.
            auto *domain = new Domain(job->resultRow(i));
            appendChild(domain);
            domainsById.insert(domain->id(), domain);
        }
    } else if (!job || job->errored) {
        // A job that ended without an error but also without results gets no message; only a
        // missing or failed job is reported.
        root->reportJobError(QStringLiteral("Error Updating Domains"), job);
    }
    delete job;
    root->setStatusText(QString());
    // Sent after a failure as well, so listeners must not take it as proof that domains are there.
    root->notifyObjectUpdated(this);
}

// ---------------------------------------------------------------- Privileges

Privileges::Privileges(Metadata *root) : QueriedItem(root, nullptr)
{
    setText(QStringLiteral("Privileges"));
    setObjectName(QStringLiteral("privileges"));
    setProperty(QStringLiteral("hasPrivileges"), valueFalse, false);
    // Domain, number and text are read by position in the Privilege constructor, and the children
    // keep the order by text given here.
    setSql(QStringLiteral("select DOMAIN, PRIVNO, TEXT from SYS.OXA_ALLPRIVS_TEXT order by TEXT at now"));
}

// The flag and not the number of children decides whether to load, because the privileges become
// children of the domains and not of this item.
void Privileges::update()
{
    Metadata *root = metadata();
    if (root && property(QStringLiteral("hasPrivileges")) != valueTrue)
        root->submitQuery("Updating Privileges.", sql(), this, 1, nullptr, -1);
}

void Privileges::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    jobFinished(static_cast<SQLProcessorEvent *>(event)->job());
    event->accept();
}

void Privileges::jobFinished(SQLProcessorJob *job)
{
    Metadata *root = metadata();
    if (!root) {
        delete job;
        return;
    }
    // Fetched at the first finished job and kept. It may still be null or hold no domains yet, in
    // which case no privilege finds a place below.
    if (!domains)
        domains = root->domains();
    if (job && job->results && !job->errored) {
        int attached = 0;
        for (int i = 0; i < job->resultRowCount(); ++i) {
            auto *privilege = new Privilege(job->resultRow(i));
            Domain *domain = domains ? domains->domainById(privilege->domainId()) : nullptr;
            if (domain) {
                domain->appendChild(privilege);
                ++attached;
            } else {
                // Without a domain nobody takes the new object over, so it has to be deleted here.
                delete privilege;
            }
        }
        // Loaded for good only once the catalogue has somewhere to live;
        // privileges that found no domain are read again next time.
        if (attached > 0)
            setProperty(QStringLiteral("hasPrivileges"), valueTrue, false);
    } else if (!job || job->errored) {
        root->reportJobError(QStringLiteral("Error Updating Privileges"), job);
    }
    delete job;
    root->setStatusText(QString());
    root->notifyObjectUpdated(this);
}

// ---------------------------------------------------------------- PrivilegesItem

PrivilegesItem::PrivilegesItem(Metadata *root, DataItem *owner) : QueriedItem(root, owner) {}

// Builds the listing with "?" for the object id. System, schema and table come in pairs with their
// wider or finer domain, so that one listing shows both and the fourth column tells them apart;
// asking for either half of a pair gives the same text.
QString PrivilegesItem::preparedText(PrivilegeDomain domain)
{
    const QString parameter = QStringLiteral("?");
    switch (domain) {
    case PrivilegeDomain::System:
    case PrivilegeDomain::SystemWide:
        // System privileges belong to no object. Their id is the literal 0, so this text has no
        // marker and takes no parameter.
        return twoDomainListing(QStringLiteral("'system' as SCOPE"), QStringLiteral("'system wide' as SCOPE"),
                                QStringLiteral("0"), 1, 11);
    case PrivilegeDomain::Schema:
    case PrivilegeDomain::SchemaWide:
        return twoDomainListing(QStringLiteral("'schema' as SCOPE"), QStringLiteral("'schema wide' as SCOPE"),
                                parameter, 2, 12);
    case PrivilegeDomain::Table:
    case PrivilegeDomain::Column:
        return twoDomainListing(QStringLiteral("'all' as COLUMNS"),
                                QStringLiteral("cast(to_char(OBJECT_ID2, '999') as varchar(3)) as COLUMNS"),
                                parameter, 3, 4);
    default:
        // The enum's value is used directly as the domain number, so the two must stay equal.
        return listingPart(QString(), parameter, static_cast<int>(domain)) + QStringLiteral("at now");
    }
}

// Common path of the listings below. The key must always come with the same domain, because the
// statement cached under it is reused for every object of that kind and only the parameters
// change.
void PrivilegesItem::runUpdate(const QString &key, PrivilegeDomain domain, DataItem *object)
{
    Metadata *root = metadata();
    if (!root)
        return;
    const int objectId = object ? object->id() : 0;
    // Must equal the number of "?" in the text: none for system, two for the schema and table
    // unions, one for a single domain. A new paired domain needs its place in this test.
    const int count = !object ? 0 : (domain == PrivilegeDomain::Schema || domain == PrivilegeDomain::Table ? 2 : 1);
    // Kept for prepareFailed, which is not told the object again.
    lastObjectId = objectId;
    lastParameterCount = count;
    const QString text = preparedText(domain);
    Database *database = root->database();
    if (database && database->usePreparedStatements()) {
        // A handle this item already holds is used as it is; otherwise the root's cache is asked
        // for one under the key.
        if (preparedStatement() == SQL_NULL_HSTMT)
            setPreparedStatement(root->preparedStatement(key));
        if (preparedStatement() == SQL_NULL_HSTMT) {
            // The root updates this item again once the handle is cached.
            root->prepareStatement(this, key, text);
            return;
        }
        // The first slot is the count and the values follow. The id stands twice for the two
        // halves of a union; with a count of 1 the second is not needed.
        const int params[5] = {count, objectId, objectId, 0, 0};
        setParameters(params);
        setSql(text);
    } else {
        setParameters(nullptr);
        // Every "?" becomes the id, which works because the listings contain no other question
        // mark. For schema 42, both halves then read p.object_id = 42.
        setSql(QString(text).replace(QLatin1Char('?'), QString::number(objectId)));
    }
    // Named with its class on purpose: a plain call would reach the subclass's override, which
    // calls runUpdate again without end.
    QueriedItem::requestUpdate();
}

// Falls back to running the listing without a handle. The saved id and count are set only while
// literalSql builds the text and cleared before it is submitted, so that no parameters go with a
// statement that takes none.
void PrivilegesItem::prepareFailed(SQLProcessorJob *)
{
    const int params[5] = {lastParameterCount, lastObjectId, lastObjectId, 0, 0};
    setParameters(params);
    const QString literal = literalSql();
    setParameters(nullptr);
    if (metadata())
        submitUpdate(literal, SQL_NULL_HSTMT);
}

SystemPrivilegesItem::SystemPrivilegesItem(Metadata *root) : PrivilegesItem(root, nullptr)
{
    setText(QStringLiteral("System Privileges"));
    setObjectName(QStringLiteral("systemprivileges"));
}

void SystemPrivilegesItem::requestUpdate()
{
    // No object is passed, which makes both the id and the parameter count zero.
    runUpdate(QStringLiteral("SystemPrivilegesItem"), PrivilegeDomain::System, nullptr);
}

SchemaPrivilegesItem::SchemaPrivilegesItem(Metadata *root, DataItem *schema)
    : PrivilegesItem(root, nullptr), schema(schema)
{
    setText(QStringLiteral("Schema Privileges"));
    setObjectName(QStringLiteral("schemaprivileges"));
}

void SchemaPrivilegesItem::requestUpdate()
{
    // A listing whose object is missing sends nothing; the classes below keep to the same rule.
    if (schema)
        runUpdate(QStringLiteral("SchemaPrivilegesItem"), PrivilegeDomain::Schema, schema);
}

// The table is handed to the base as owner, and requestUpdate asks for it again through owner().
// The other listings pass a null owner and keep their object in a member.
TablePrivilegesItem::TablePrivilegesItem(Metadata *root, DataItem *table) : PrivilegesItem(root, table)
{
    setText(QStringLiteral("Table Privileges"));
    setObjectName(QStringLiteral("tableprivileges"));
}

void TablePrivilegesItem::requestUpdate()
{
    if (DataItem *table = owner())
        runUpdate(QStringLiteral("TablePrivilegesItem"), PrivilegeDomain::Table, table);
}

UserPrivilegesItem::UserPrivilegesItem(Metadata *root, DataItem *user) : PrivilegesItem(root, nullptr), user(user)
{
    setText(QStringLiteral("User Privileges"));
    setObjectName(QStringLiteral("userprivileges"));
}

void UserPrivilegesItem::requestUpdate()
{
    // Lists the privileges others hold on this user, as its id is compared with the object and not
    // with the grantee. What the user holds is the work of UserAllPrivilegesItem.
    if (user)
        runUpdate(QStringLiteral("UserPrivilegesItem"), PrivilegeDomain::User, user);
}

GroupPrivilegesItem::GroupPrivilegesItem(Metadata *root, DataItem *group)
    : PrivilegesItem(root, nullptr), group(group)
{
    setText(QStringLiteral("Group Privileges"));
    setObjectName(QStringLiteral("groupprivileges"));
}

void GroupPrivilegesItem::requestUpdate()
{
    // As with users, the group is the object of the privileges here, not their holder.
    if (group)
        runUpdate(QStringLiteral("GroupPrivilegesItem"), PrivilegeDomain::Group, group);
}

PluginPrivilegesItem::PluginPrivilegesItem(Metadata *root, DataItem *plugin)
    : PrivilegesItem(root, nullptr), plugin(plugin)
{
    setText(QStringLiteral("Plugin Privileges"));
    setObjectName(QStringLiteral("pluginprivileges"));
}

void PluginPrivilegesItem::requestUpdate()
{
    // The key differs from those of the other kinds although the text differs only in its domain
    // number; under a shared key the wrong domain would be listed.
    if (plugin)
        runUpdate(QStringLiteral("PluginPrivilegesItem"), PrivilegeDomain::Plugin, plugin);
}

QueuePrivilegesItem::QueuePrivilegesItem(Metadata *root, DataItem *queue)
    : PrivilegesItem(root, nullptr), queue(queue)
{
    setText(QStringLiteral("Queue Privileges"));
    setObjectName(QStringLiteral("queueprivileges"));
}

void QueuePrivilegesItem::requestUpdate()
{
    if (queue)
        runUpdate(QStringLiteral("QueuePrivilegesItem"), PrivilegeDomain::Queue, queue);
}

ConnectorPrivilegesItem::ConnectorPrivilegesItem(Metadata *root, DataItem *connector)
    : PrivilegesItem(root, nullptr), connector(connector)
{
    setText(QStringLiteral("Connector Privileges"));
    setObjectName(QStringLiteral("connectorprivileges"));
}

void ConnectorPrivilegesItem::requestUpdate()
{
    if (connector)
        runUpdate(QStringLiteral("ConnectorPrivilegesItem"), PrivilegeDomain::Connector, connector);
}

ScriptEnvPrivilegesItem::ScriptEnvPrivilegesItem(Metadata *root, DataItem *scriptEnv)
    : PrivilegesItem(root, nullptr), scriptEnv(scriptEnv)
{
    setText(QStringLiteral("ScriptEnv Privileges"));
    setObjectName(QStringLiteral("scriptEnvprivileges"));
}

void ScriptEnvPrivilegesItem::requestUpdate()
{
    if (scriptEnv)
        runUpdate(QStringLiteral("ScriptEnvPrivilegesItem"), PrivilegeDomain::ScriptEnv, scriptEnv);
}

ExtScriptPrivilegesItem::ExtScriptPrivilegesItem(Metadata *root, DataItem *extScript)
    : PrivilegesItem(root, nullptr), extScript(extScript)
{
    setText(QStringLiteral("ExtScript Privileges"));
    setObjectName(QStringLiteral("extScriptprivileges"));
}

void ExtScriptPrivilegesItem::requestUpdate()
{
    if (extScript)
        runUpdate(QStringLiteral("ExtScriptPrivilegesItem"), PrivilegeDomain::ExtScript, extScript);
}

// ---------------------------------------------------------------- UserAllPrivilegesItem

namespace {

// Gives the first four columns of each select and ends in a comma, as the label and the two object
// columns must follow.
const char *const grantColumns =
    "select p.user_id, u.name, TEXT as PRIVILEGE,  case when (p.grantset & pt.privno) > 0 then 'yes' else 'no' end "
    "as CAN_GRANT, ";
const char *const grantTables = "from sys.oxa_privs p, sys.oxa_allprivs_text pt, SYS.OXA_USER u";
// Stops right after p.user_id, because the list of grantees is put in when the pieces are joined.
const char *const grantCondition =
    "where p.privset & pt.privno = pt.privno and p.user_id = u.id and p.user_id";

// One domain's select up to the grantee test: the label and object columns,
// the further tables, and the spacing of each part as the server gets it.
QString grantSelect(const QString &label, const QString &objectColumns, const QString &moreTables,
                    const char *fromIndent = "    ")
{
    // Starts with the union that links it to the select before and ends at the grantee test. Each
    // label must have the same object columns after it as the others, or the union's parts no
    // longer match.
    return QStringLiteral("\nunion\n    ") + QLatin1String(grantColumns) + QLatin1Char('\'') + label +
           QStringLiteral("' as DOMAIN, ") + objectColumns + QLatin1Char('\n') + QLatin1String(fromIndent) +
           QLatin1String(grantTables) + moreTables + QStringLiteral("\n    ") + QLatin1String(grantCondition);
}

} // namespace

UserAllPrivilegesItem::UserAllPrivilegesItem(Metadata *root, User *user, const QList<int> &granteeIds)
    : QueriedItem(root, nullptr), owningUser(user), grantees(granteeIds)
{
    setText(QStringLiteral("All User Privileges"));
    setObjectName(QStringLiteral("allusertprivileges"));
}

User *UserAllPrivilegesItem::user() const
{
    return owningUser.data();
}

// Each piece ends at p.user_id and the next begins with the rest of that select's conditions, so
// joining them with the grantee list fills every gap at once. Thus a piece's opening " and ..."
// belongs to the domain named before it, while its comment names the select it starts. Thirteen
// domains give fourteen pieces, and the shorter form has eleven pieces for ten domains.
QString UserAllPrivilegesItem::statement(int userId, const QList<int> &granteeIds, bool atLeast792)
{
    // The user's own id comes first, so the list is valid even without further grantees: user 7
    // with grantees 3 and 9 gives " in( 7, 3, 9 )", and alone " in( 7 )".
    QString in = QStringLiteral(" in( ") + QString::number(userId);
    for (int id : granteeIds)
        in += QStringLiteral(", ") + QString::number(id);
    in += QStringLiteral(" )");

    // Empty object columns for the system domains, which keep them at the seven columns the other
    // selects have.
    const QString noObject = QStringLiteral("'' as \"OBJECT NAME\", '' as COLUMNS");
    // Closes the parenthesis opened by "select * from (" and names the seven columns in order;
    // adding a column to the selects means adding a name here.
    const QString tail = QStringLiteral(")\nx(\"ID\", \"Name\", \"Privilege\", \"Can Grant\", \"Domain\", "
                                        "\"Object Name\",\"Columns\")\n   at now");
    QStringList pieces;
    // System (1).
    pieces << QStringLiteral("select * from (") + QLatin1String(grantColumns) +
                  QStringLiteral("'System' as SCOPE, ") + noObject + QStringLiteral("\n   ") +
                  QLatin1String(grantTables) + QStringLiteral(" \n    ") + QLatin1String(grantCondition);
    // System Wide (11).
    pieces << QStringLiteral(" and p.object_id = 0 and p.domain=1 and pt.domain = 1") +
                  grantSelect(QStringLiteral("System Wide"), noObject, QStringLiteral(" "));
    // Schema (2).
    pieces << QStringLiteral(" and p.object_id = 0 and p.domain=11 and pt.domain = 11") +
                  grantSelect(QStringLiteral("Schema"), QStringLiteral("s.name as \"OBJECT NAME\", '' as COLUMNS"),
                              QStringLiteral(", SYS.OXA_SCHEMA s"));
    // Schema Wide (12).
    pieces << QStringLiteral(" and p.domain=2 and pt.domain = 2 and s.id=p.object_id") +
                  grantSelect(QStringLiteral("Schema Wide"),
                              QStringLiteral("s.name as \"OBJECT NAME\", '' as COLUMNS"),
                              QStringLiteral(", SYS.OXA_SCHEMA s"));
    // Table (3).
    pieces << QStringLiteral(" and p.domain=12 and pt.domain = 12  and s.id=p.object_id") +
                  grantSelect(QStringLiteral("Table"),
                              QStringLiteral("s.name || '.' || t.name as \"OBJECT NAME\", 'all' as COLUMNS"),
                              QStringLiteral(", SYS.OXA_TABLE t, SYS.OXA_SCHEMA s"), "   ");
    // Column (4).
    pieces << QStringLiteral(" and p.domain=3 and pt.domain = 3  and t.id=p.object_id and t.schema_id=s.id") +
                  grantSelect(QStringLiteral("Column"),
                              QStringLiteral("s.name || '.' || t.name as \"OBJECT NAME\", "
                                             "cast(to_char(OBJECT_ID2, '999') as varchar(3)) as COLUMNS"),
                              QStringLiteral(", SYS.OXA_TABLE t, SYS.OXA_SCHEMA s"));
    // User (5): the object is another row of the user table than the
    // grantee's own.
    pieces << QStringLiteral(" and p.domain=4 and pt.domain = 4  and t.id=p.object_id and t.schema_id=s.id") +
                  grantSelect(QStringLiteral("User"), QStringLiteral("o.name as \"OBJECT NAME\", '' as COLUMNS"),
                              QStringLiteral(", SYS.OXA_USER o"));
    // Group (6), likewise.
    pieces << QStringLiteral(" and p.domain=5 and pt.domain = 5  and o.id=p.object_id") +
                  grantSelect(QStringLiteral("Group"), QStringLiteral("o.name as \"OBJECT NAME\", '' as COLUMNS"),
                              QStringLiteral(", SYS.OXA_USER o"));
    // Plugin (7).
    pieces << QStringLiteral(" and p.domain=6 and pt.domain = 6  and o.id=p.object_id") +
                  grantSelect(QStringLiteral("Plugin"), QStringLiteral("pl.name as \"OBJECT NAME\", '' as COLUMNS"),
                              QStringLiteral(", SYS.OXA_PLUGINS pl"));
    // Queue (8).
    pieces << QStringLiteral(" and p.domain=7 and pt.domain = 7 and pl.id=p.object_id") +
                  grantSelect(QStringLiteral("Queue"), QStringLiteral("q.name as \"OBJECT NAME\", '' as COLUMNS"),
                              QStringLiteral(", SYS.OXA_QUEUES q"));
    // Connectors, script environments and external scripts are asked for only when the caller
    // reports a server of at least that level; the shorter form does not mention their tables.
    if (atLeast792) {
        // Connector (9).
        pieces << QStringLiteral(" and p.domain=8 and pt.domain = 8 and q.id=p.object_id") +
                      grantSelect(QStringLiteral("Connector"),
                                  QStringLiteral("c.name as \"OBJECT NAME\", '' as COLUMNS"),
                                  QStringLiteral(", SYS.OXA_EXTERNAL_CONNECTOR c"));
        // Script Environment (10).
        pieces << QStringLiteral(" and p.domain=9 and pt.domain = 9 and c.id=p.object_id") +
                      grantSelect(QStringLiteral("Script Environment"),
                                  QStringLiteral("s.name as \"OBJECT NAME\", '' as COLUMNS"),
                                  QStringLiteral(", SYS.OXA_SCRIPT_ENVIRONMENT s"));
        // External Script (13).
        pieces << QStringLiteral(" and p.domain=10 and pt.domain = 10 and s.id=p.object_id") +
                      grantSelect(QStringLiteral("External Script"),
                                  QStringLiteral("sc.name || '.' || s.name as \"OBJECT NAME\", '' as COLUMNS"),
                                  QStringLiteral(", SYS.OXA_EXTERNAL_SCRIPT s, SYS.OXA_SCHEMA sc"));
        // The conditions of the last select, followed by the tail. Whichever branch runs must end
        // this way, or the statement stays open.
        pieces << QStringLiteral(" and p.domain=13 and pt.domain = 13 and s.id=p.object_id and s.schema_id=sc.id") +
                      tail;
    } else {
        // Finishes the queue select, which is the last one in this form.
        pieces << QStringLiteral(" and p.domain=8 and pt.domain = 8 and q.id=p.object_id") + tail;
    }
    // The separator lands in each gap between two pieces and neither before the first nor after
    // the last, which is why the tail can sit in the final piece.
    return pieces.join(in);
}

// The text is built anew for each request, with the user's present id and the server's level; the
// grantees stay those given to the constructor. All ids are written into the text, so no
// parameters are set. The call on the base class avoids calling this method again.
void UserAllPrivilegesItem::requestUpdate()
{
    User *target = owningUser.data();
    Metadata *root = metadata();
    if (!root || !target)
        return;
    setSql(statement(target->id(), grantees, root->serverAtLeast792()));
    QueriedItem::requestUpdate();
}

// ---------------------------------------------------------------- objects of the system collections

// The plugin's and queue's own listing, declared with their classes.
Plugin::~Plugin()
{
    // The listing is created without an owner, so the plugin deletes it itself. Nothing happens if
    // it was never asked for.
    delete privileges;
}

PluginPrivilegesItem *Plugin::privilegesItem()
{
    // Created at the first request and kept, so later calls return the same item. The caller must
    // not delete it.
    if (!privileges)
        privileges = new PluginPrivilegesItem(metadata(), this);
    return privileges;
}

Queue::~Queue()
{
    // The queue owns its listing in the same way as the plugin does.
    delete privileges;
}

QueuePrivilegesItem *Queue::privilegesItem()
{
    // Made on demand, so a queue whose privileges are never looked at carries no listing.
    if (!privileges)
        privileges = new QueuePrivilegesItem(metadata(), this);
    return privileges;
}
