/*
 * Turns the privilege rows of one principal into grant statements for another and sends them
 * through the caller's StatementRunner. copyPrivileges first reads the source's rows, the
 * privilege texts and the domain texts into memory, then takes the rows one at a time: lookUpNames
 * resolves object ids to names in a GrantRecord, shortcutStatement offers the grant-all form, and
 * grantStatement lists the single privileges still left. Privilege numbers are bit masks tested
 * against a row's privset and grantset. A failed grant does not stop the run, and the new
 * principal's rows are read back and logged at the end.
 */
#include "qtapps/qvconsole/admin/qvc_copyprivileges.h"

#include <memory>

#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_metadatacallback.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace copyprivileges_detail {

// System-wide privileges numbered above this are privileges on every
// schema, the others on every table.
const qint64 schemaPrivilegeLimit = qint64(1) << 30;

// One row of sys.oxa_allprivs, copied out so that it outlives the job that fetched it. logRows
// fills it by brace initialisation, so the fields must stay in the order of the values given
// there.
struct PrivilegeRow
{
    // The bits of the privileges held; grantset marks those held with grant option.
    qint64 privset = 0;
    qint64 grantset = 0;
    // -1 means no object, and lookUpNames then leaves the names empty. For the column domain the
    // first id is the table and the second the column's number in it.
    int objectId = -1;
    int objectId2 = -1;
    int domain = 0;
};

// The indexes are positions in the "select *" result: 0 and 1 are the two masks, 3 and 4 the
// object ids, 5 the domain. Column 2 is not shown. logRows reads the same positions, so the two
// must change together.
QString rowText(DataItem *row)
{
    return QStringLiteral("privset=") + QString::number(row->valueLongLong(0)) + QStringLiteral(", grantset=") +
           QString::number(row->valueLongLong(1)) + QStringLiteral(", object_id=") + QString::number(row->valueInt(3)) +
           QStringLiteral(", object_id2=") + QString::number(row->valueInt(4)) + QStringLiteral(", domain=") +
           QString::number(row->valueInt(5));
}

// Maps a privilege's text to the words a grant uses, so "view (schema)" and "view (table)" both
// become "view". The comparison is case-sensitive and expects lower-case text, which
// copyPrivileges provides; a text not listed passes unchanged.
QString shownText(const QString &text)
{
    if (text == QLatin1String("set comment (schema)"))
        return QStringLiteral("set comment");
    if (text == QLatin1String("view (schema)") || text == QLatin1String("view (table)"))
        return QStringLiteral("view");
    if (text == QLatin1String("drop table/view"))
        return QStringLiteral("drop table");
    return text;
}

QString q(const QString &name)
{
    return quotedIdentifier(name);
}

// What follows ON: the object the record names.
QString objectClause(const GrantRecord &r)
{
    // The parts are simply appended, so the clause is well formed only because lookUpNames fills
    // the names of one kind of object per record. A column record takes the table part here; its
    // column goes into the privilege list instead.
    QString on;
    if (r.domainText == QLatin1String("system") || r.domainText == QLatin1String("system wide"))
        on += QStringLiteral("system");
    if (!r.schemaName.isEmpty())
        on += QStringLiteral("schema ") + q(r.schemaName);
    if (!r.tableName.isEmpty())
        on += QStringLiteral("table ") + q(r.tableSchema) + QLatin1Char('.') + q(r.tableName);
    // The domain text, "user" or "group", doubles as the keyword in front of the name.
    if (!r.principalName.isEmpty())
        on += r.domainText + QLatin1Char(' ') + q(r.principalName);
    if (!r.moduleName.isEmpty())
        on += QStringLiteral("module ") + q(r.moduleName);
    if (!r.connectorName.isEmpty())
        on += QStringLiteral("connector ") + q(r.connectorName);
    if (!r.scriptName.isEmpty())
        on += QStringLiteral("external script ") + q(r.scriptSchema) + QLatin1Char('.') + q(r.scriptName);
    if (!r.environmentName.isEmpty())
        on += QStringLiteral("script environment ") + q(r.environmentName);
    if (!r.queueName.isEmpty())
        on += QStringLiteral("queue ") + q(r.queueName);
    return on;
}

// The grant-all form of a domain, or empty for a domain without one.
QString shortcutStatement(const GrantRecord &r, const QString &newName)
{
    // The domain text picks the wording, and "plugin" is written as "module". "schema wide",
    // "system wide", "column" and "queue" have no branch here, so their privileges are granted
    // only through the lists of grantStatement.
    const QString &d = r.domainText;
    QString head;
    if (d == QLatin1String("system"))
        head = QStringLiteral("grant all system privileges on system");
    else if (d == QLatin1String("schema"))
        head = QStringLiteral("grant all schema privileges on schema ") + q(r.schemaName);
    else if (d == QLatin1String("table"))
        head = QStringLiteral("grant all table privileges on table ") + q(r.tableSchema) + QLatin1Char('.') +
               q(r.tableName);
    else if (d == QLatin1String("user") || d == QLatin1String("group"))
        head = QStringLiteral("grant all privileges on ") + d + QLatin1Char(' ') + q(r.principalName);
    else if (d == QLatin1String("plugin"))
        head = QStringLiteral("grant all module privileges on module ") + q(r.moduleName);
    else if (d == QLatin1String("connector"))
        head = QStringLiteral("grant all on connector ") + q(r.connectorName);
    else if (d == QLatin1String("external script"))
        head = QStringLiteral("grant all on external script ") + q(r.scriptSchema) + QLatin1Char('.') +
               q(r.scriptName);
    else if (d == QLatin1String("script environment"))
        head = QStringLiteral("grant all on script environment ") + q(r.environmentName);
    else
        return QString();
    return head + QStringLiteral(" to ") + q(newName);
}

// Tells how the names for one or two domains are fetched. Result column i goes into the record
// member fields[i] points to, so the select list and the fields must keep the same order; a null
// entry is unused.
struct Lookup
{
    const char *domains[2];
    const char *statement; // "%1" the object id, "%2" the second id
    const char *failure;
    QString GrantRecord::*fields[2];
};

// A domain text stands in one entry at most, so the loop in lookUpNames, which does not stop at a
// match, runs at most one of these statements per record.
const Lookup lookups[] = {
    {{"schema", "schema wide"},
     "select name from sys.oxa_allschema where id=%1 at now",
     "Failed to select from sys.oxa_allschema.",
     {&GrantRecord::schemaName, nullptr}},
    {{"table", "column"},
     "select s.name, t.name from sys.oxa_alltable t, sys.oxa_allschema s where t.schema_id=s.id and t.id=%1 at now",
     "Failed to select from sys.oxa_alltable.",
     {&GrantRecord::tableSchema, &GrantRecord::tableName}},
    {{"user", "group"},
     "select name from sys.oxa_alluser where id=%1 at now",
     "Failed to select from sys.oxa_alluser.",
     {&GrantRecord::principalName, nullptr}},
    {{"plugin", nullptr},
     "select name from sys.oxa_allplugins where id=%1 at now",
     "Failed to select from sys.oxa_allplugins.",
     {&GrantRecord::moduleName, nullptr}},
    {{"connector", nullptr},
     "select name from sys.oxa_allexternal_connector where id=%1 at now",
     "Failed to select from sys.oxa_allexeternal_connector.",
     {&GrantRecord::connectorName, nullptr}},
    {{"external script", nullptr},
     "select s.name, t.name from sys.oxa_allexternal_script t, sys.oxa_allschema s where t.schema_id=s.id and "
     "t.id=%1 at now",
     "Failed to select from sys.oxa_allexeternal_script.",
     {&GrantRecord::scriptSchema, &GrantRecord::scriptName}},
    {{"script environment", nullptr},
     "select name from sys.oxa_allscript_environment where id=%1 at now",
     "Failed to select from sys.oxa_allscript_environment.",
     {&GrantRecord::environmentName, nullptr}},
    {{"queue", nullptr},
     "select name from sys.oxa_queues where id=%1 at now",
     "Failed to select from sys.oxa_queues.",
     {&GrantRecord::queueName, nullptr}},
};

// Fills the names that objectClause and shortcutStatement need from the ids in the row. When a
// lookup fails or finds nothing, the names stay empty.
void lookUpNames(const StatementRunner &runner, const PrivilegeRow &row, GrantRecord *record)
{
    if (row.objectId == -1)
        return;
    const QString id = QString::number(row.objectId);
    for (const Lookup &lookup : lookups) {
        // The null test on the second domain matters: an empty domain text would otherwise compare
        // equal to a null one and match entries that have a single domain.
        if (record->domainText != QLatin1String(lookup.domains[0]) &&
            (!lookup.domains[1] || record->domainText != QLatin1String(lookup.domains[1])))
            continue;
        std::unique_ptr<SQLProcessorJob> job(
            runner(QString::fromLatin1(lookup.statement).arg(id), QString::fromLatin1(lookup.failure)));
        if (job && !job->errored && job->hasResultRows()) {
            for (int i = 0; i < 2; ++i) {
                if (lookup.fields[i])
                    record->*lookup.fields[i] = job->resultRow(0)->valueString(i);
            }
        }
    }
    // A column privilege names its table and, by number, its column.
    if (record->domainText == QLatin1String("column") && row.objectId2 != -1) {
        // The table's names were set by the loop above. This adds the column as a quoted name in
        // parentheses, which grantStatement puts after each privilege.
        std::unique_ptr<SQLProcessorJob> job(runner(QStringLiteral("select name from sys.oxa_column where table_id=") +
                                                        id + QStringLiteral(" and seq=") +
                                                        QString::number(row.objectId2) + QStringLiteral(" at now"),
                                                    QStringLiteral("Failed to select from sys.oxa_column.")));
        if (job && !job->errored && job->hasResultRows())
            record->columnList = QLatin1Char('(') + q(job->resultRow(0)->valueString(0)) + QLatin1Char(')');
    }
}

// grantStatement returns an empty string when no privilege is chosen, and the prefix test keeps
// that from being sent. The returned job is owned here and its result is not needed; deleting null
// is harmless.
void runGrant(const StatementRunner &runner, const QString &statement)
{
    if (statement.startsWith(QLatin1String("grant")))
        delete runner(statement, QStringLiteral("Failed to grant privilege"));
}

// Logs the job's rows as children of one heading entry and, when rows is given, also collects
// them. The values are copied, so the job may be deleted afterwards. Without messages the rows are
// still collected.
void logRows(SQLProcessorJob *job, MetadataCallbackInterface *messages, DataItem *logRoot, const QString &heading,
             QList<PrivilegeRow> *rows)
{
    DataItem *entry = messages ? messages->showInfo(heading, QString(), logRoot) : nullptr;
    for (int i = 0; i < job->resultRowCount(); ++i) {
        DataItem *result = job->resultRow(i);
        if (rows) {
            rows->append({result->valueLongLong(0), result->valueLongLong(1), result->valueInt(3), result->valueInt(4),
                          result->valueInt(5)});
        }
        if (messages)
            messages->showInfo(rowText(result), QString(), entry);
    }
}

} // namespace copyprivileges_detail

using namespace copyprivileges_detail;

// With numbers 1, 2 and 4, privset 5 and grantset 1, the call with grant option lists only
// privilege 1 and the call without it only privilege 4; number 2 is not held and appears in
// neither. The caller therefore needs both calls to cover a row.
QString grantStatement(const QString &newName, qint64 privset, qint64 grantset, const QMap<qint64, QString> &texts,
                       const GrantRecord &record, const QList<qint64> &numbers, bool withGrantOption,
                       bool schemaPrivileges)
{
    // Only a "system wide" record is split into a table and a schema statement. For other domains
    // the caller passes schemaPrivileges as false, and neither of the number filters below
    // applies.
    const bool tablePrivileges = record.domainText == QLatin1String("system wide") && !schemaPrivileges;
    QString statement = QStringLiteral("grant ");
    if (record.domainText == QLatin1String("schema wide"))
        statement += QStringLiteral("all table ");
    if (schemaPrivileges)
        statement += QStringLiteral("all schema ");
    if (tablePrivileges)
        statement += QStringLiteral("all table ");
    bool taken = false;
    for (qint64 number : numbers) {
        // The limit itself, 1073741824, counts as a table privilege; the schema filter below uses
        // the opposite comparison, so a number lands in exactly one of the two statements.
        if (tablePrivileges && number > schemaPrivilegeLimit)
            continue;
        if (schemaPrivileges && number <= schemaPrivilegeLimit)
            continue;
        // A number may have several bits, and the privilege counts as held only when all of them
        // are set.
        if ((privset & number) != number)
            continue;
        const bool withOption = (grantset & number) == number;
        const bool withoutOption = (grantset & number) == 0;
        if (!(withGrantOption ? withOption : withoutOption))
            continue;
        if (taken)
            statement += QLatin1Char(',');
        taken = true;
        statement += shownText(texts.value(number));
        // The column list is repeated for each privilege, as in "select (C),update (C)".
        if (!record.columnList.isEmpty())
            statement += QLatin1Char(' ') + record.columnList;
    }
    // Without a chosen privilege there would be only a bare prefix, so the caller gets an empty
    // string, which runGrant skips.
    if (!taken)
        return QString();
    statement += QStringLiteral(" on ") + objectClause(record) + QStringLiteral(" to ") + q(newName);
    if (withGrantOption)
        statement += QStringLiteral(" with grant option");
    return statement;
}

// Statements run one after another, since the runner waits for each. There is no return value:
// failures are reported by the runner, and the closing log shows what the new principal really
// holds.
void copyPrivileges(const StatementRunner &runner, MetadataCallbackInterface *messages, DataItem *logRoot,
                    int sourceId, const QString &sourceName, int newId, const QString &newName, bool group)
{
    // The rows are collected completely before any grant is sent, and the block frees the job as
    // soon as they are copied.
    QList<PrivilegeRow> rows;
    {
        std::unique_ptr<SQLProcessorJob> job(
            runner(QStringLiteral("select * from sys.oxa_allprivs where user_id=") + QString::number(sourceId) +
                       QStringLiteral(" at now"),
                   QStringLiteral("Failed to select from sys.oxa_allprivs.")));
        if (job && !job->errored)
            logRows(job.get(), messages, logRoot, QStringLiteral("clone (") + sourceName + QStringLiteral(") privileges"),
                    &rows);
    }
    // Domain number to privilege number to text. QMap keeps its keys sorted, so keys() later gives
    // the ascending list grantStatement expects.
    QMap<int, QMap<qint64, QString>> privilegeTexts;
    {
        std::unique_ptr<SQLProcessorJob> job(runner(QStringLiteral("select * from sys.oxa_allprivs_text at now"),
                                                    QStringLiteral("Failed to select from sys.oxa_allprivs_text.")));
        for (int i = 0; job && !job->errored && i < job->resultRowCount(); ++i) {
            DataItem *row = job->resultRow(i);
            // Lower case is needed because "all" and the texts in shownText are compared exactly.
            QString text = row->valueString(2).toLower();
            if (text == QLatin1String("drop table/view"))
                text = QStringLiteral("drop table");
            privilegeTexts[row->valueInt(0)].insert(row->valueLongLong(1), text);
        }
    }
    QMap<int, QString> domainTexts;
    {
        std::unique_ptr<SQLProcessorJob> job(
            runner(QStringLiteral("select * from sys.oxa_allprivs_domaintext at now"),
                   QStringLiteral("Failed to select from sys.oxa_allprivs_domaintext.")));
        for (int i = 0; job && !job->errored && i < job->resultRowCount(); ++i) {
            DataItem *row = job->resultRow(i);
            domainTexts.insert(row->valueInt(0), row->valueString(1).toLower());
        }
    }
    // The loop works on a copy of the row, so clearing bits after a successful shortcut leaves the
    // collected list untouched.
    for (PrivilegeRow row : rows) {
        GrantRecord record;
        record.domainText = domainTexts.value(row.domain);
        lookUpNames(runner, row, &record);
        // What the source holds on itself is given on the new principal.
        if (record.domainText == (group ? QLatin1String("group") : QLatin1String("user")) &&
            record.principalName == sourceName)
            record.principalName = newName;
        // Without privilege texts for the domain there is nothing to name in a grant, so the row
        // is skipped.
        if (!privilegeTexts.contains(row.domain))
            continue;
        const QMap<qint64, QString> &texts = privilegeTexts[row.domain];
        qint64 allMask = 0;
        // Finds the mask of the domain's "all" entry; it stays 0 when the domain has none, and the
        // shortcut is then not tried.
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            if (it.value() == QLatin1String("all")) {
                allMask = it.key();
                break;
            }
        }
        const bool grantsAll = allMask != 0 && (row.grantset & allMask) == allMask;
        // The shortcut fits only if the grant option covers the whole mask or nothing. With mask 7
        // and privset 7, a grantset of 0 or 7 takes it, while a grantset of 1 goes on to the
        // single lists.
        if (allMask != 0 && (row.privset & allMask) == allMask && (row.grantset == 0 || grantsAll)) {
            QString statement = shortcutStatement(record, newName);
            if (!statement.isEmpty()) {
                if (grantsAll)
                    statement += QStringLiteral(" with grant option");
                std::unique_ptr<SQLProcessorJob> job(runner(statement, QStringLiteral("Failed to grant privilege")));
                // When the shortcut is refused the single privileges of the
                // mask are tried instead.
                if (job && !job->errored) {
                    // Removes what the shortcut has covered, so that only extra bits are granted
                    // singly: privset 15 with mask 7 leaves 8.
                    row.privset &= ~allMask;
                    row.grantset &= ~allMask;
                }
            }
        }
        QList<qint64> numbers = texts.keys();
        // "all" itself is no privilege to name in a list.
        numbers.removeAll(allMask);
        // One system-wide row can hold table and schema privileges, so it needs up to four
        // statements instead of two. Those with nothing to grant come back empty and are not sent.
        const bool systemWide = record.domainText == QLatin1String("system wide");
        runGrant(runner, grantStatement(newName, row.privset, row.grantset, texts, record, numbers, true, false));
        if (systemWide)
            runGrant(runner, grantStatement(newName, row.privset, row.grantset, texts, record, numbers, true, true));
        runGrant(runner, grantStatement(newName, row.privset, row.grantset, texts, record, numbers, false, false));
        if (systemWide)
            runGrant(runner, grantStatement(newName, row.privset, row.grantset, texts, record, numbers, false, true));
    }
    // Reads the new principal's rows only after all the grants, so the log can be compared with
    // the source's. The null argument means they are logged and not collected.
    std::unique_ptr<SQLProcessorJob> job(runner(QStringLiteral("select * from sys.oxa_allprivs where user_id=") +
                                                    QString::number(newId) + QStringLiteral(" at now"),
                                                QStringLiteral("Failed to select from sys.oxa_allprivs.")));
    if (job && !job->errored)
        logRows(job.get(), messages, logRoot, QStringLiteral("cloned (") + newName + QStringLiteral(") privileges"),
                nullptr);
}
