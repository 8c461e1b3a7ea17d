/*
 * Turns slab usage rows into readable text and id lists, and a requested slab change into one
 * ALTER statement. slabsText picks the level and ids from an item and leaves the evaluation to
 * slabsDescription; setSlabs passes its statement and failure text to a SlabSetter made on first
 * use. From there completion events drive the queue: its head stays in place while it runs,
 * success removes it and submits the next, and failure clears the rest. The remaining root members
 * create their query items on demand and keep them for later calls.
 */
#include "qtapps/qvconsole/meta/qvc_slabs.h"

#include <QEvent>
#include <QMessageBox>
#include <QWidget>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_itemproperties.h"
#include "qtapps/qvconsole/meta/qvc_messagelater.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_metadatacallback.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

const QString slabsTitle = QStringLiteral("Failed to set slabs.");

// Keeps the order of the list, so 1, 2 and 5 become "1, 2, 5"; an empty list gives an empty
// string. The result goes into statements as well as messages, so it must stay valid SQL.
QString joinIds(const QList<int> &ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (int id : ids)
        parts.append(QString::number(id));
    return parts.join(QStringLiteral(", "));
}

} // namespace

// ---------------------------------------------------------------- SlabSetter

SlabSetter::SlabSetter(Metadata *root) : root(root) {}

SlabSetter::~SlabSetter() = default;

void SlabSetter::addStatement(const QString &statement, const QString &failureText)
{
    // The running statement stays at the head of pending until its completion arrives. A size of 1
    // after the append therefore means that nothing was running and this one must be started here;
    // otherwise customEvent starts it in its turn.
    pending.append(qMakePair(statement, failureText));
    if (pending.size() == 1)
        submitFirst();
}

void SlabSetter::submitFirst()
{
    Metadata *owner = root.data();
    Database *database = owner ? owner->database() : nullptr;
    // A copy, because fail clears pending while it still uses this text through a reference.
    const QString statement = pending.first().first;
    // Without a worker no completion would ever come and the queue would
    // wait for ever.
    if (!database || !database->runQuery(statement, this, 1, nullptr, -1))
        fail(QStringLiteral("Not connected."), statement);
}

void SlabSetter::fail(const QString &errorText, const QString &sql)
{
    const QString failureText = pending.isEmpty() ? QString() : pending.first().second;
    // Emptying the queue also lets the next addStatement start afresh, since it submits only when
    // its own entry is the first.
    pending.clear();
    Metadata *owner = root.data();
    if (!owner)
        return;
    owner->showError(failureText, errorText, sql);
    showMessageLater(QMessageBox::Warning, dynamic_cast<QWidget *>(owner->callbackInterface()), slabsTitle,
                     failureText + QLatin1Char('\n') + errorText + QLatin1Char('\n') + sql);
}

// Handles the completion of the head statement and leaves other event types alone. The job is
// owned here, so each path past the type check deletes it.
void SlabSetter::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    event->accept();
    // With an empty queue there is no statement this completion could belong to, so only the job
    // is released.
    if (pending.isEmpty()) {
        delete job;
        return;
    }
    if (!job || job->errored) {
        // Both texts are copied out before the job is deleted, because fail needs them afterwards.
        // Without a job the head of the queue supplies the statement.
        const QString errorText = job ? job->errorMessage : QStringLiteral("invalid SQL Processor Job");
        const QString sql = job ? job->sql : pending.first().first;
        delete job;
        fail(errorText, sql);
        return;
    }
    if (Metadata *owner = root.data())
        owner->logAction(job->sql);
    delete job;
    pending.removeFirst();
    if (!pending.isEmpty())
        submitFirst();
}

// ---------------------------------------------------------------- descriptions

QString slabsDescription(SlabLevel level, int schemaId, int tableId, DataItem *slabRows, QList<int> *slabIds,
                         bool *all, QList<int> *addedIds, QList<int> *exceptedIds)
{
    // Cleared before the null check, so that old ids and an old flag do not survive when there are
    // no rows to read.
    if (slabIds)
        slabIds->clear();
    if (all)
        *all = false;
    if (!slabRows)
        return QString();
    QList<int> systemList, schemaList, tableList, addedList, exceptedList;
    bool schemaAll = false;
    bool tableAll = false;
    // The pair of ids tells what a row sets: -1 in both is the system, a schema id with table -1 a
    // schema, and a table id with schema -1 a table. With -10 or -13 in the schema column, the row
    // names a slab added to or excepted from what the table inherits.
    for (DataItem *row : slabRows->childList()) {
        const int s = row->valueString(0).toInt();
        const int t = row->valueString(1).toInt();
        const int n = row->valueString(3).toInt();
        if (s == -1 && t == -1) {
            systemList.append(n);
            if (level == SlabLevel::System && slabIds)
                slabIds->append(n);
        }
        if (s == schemaId && t == -1) {
            // Slab id -1 stands for all slabs and is kept out of the list, where it would show up
            // as an id.
            if (n == -1) {
                schemaAll = true;
            } else {
                schemaList.append(n);
                if (level == SlabLevel::Schema && slabIds)
                    slabIds->append(n);
            }
        }
        if (t == tableId && s == -1) {
            if (n == -1) {
                tableAll = true;
            } else {
                tableList.append(n);
                if (level == SlabLevel::Table && slabIds)
                    slabIds->append(n);
            }
        }
        if (t == tableId && s == -10) {
            addedList.append(n);
            if (addedIds)
                addedIds->append(n);
        }
        if (t == tableId && s == -13) {
            exceptedList.append(n);
            if (exceptedIds)
                exceptedIds->append(n);
        }
    }
    // The system level has no marker for all slabs here; the absence of system rows means it.
    const bool systemAll = systemList.isEmpty();
    const QString systemText = systemAll ? QStringLiteral("all slabs") : joinIds(systemList);
    QString schemaText;
    if (schemaAll)
        schemaText = QStringLiteral("all slabs");
    else if (!schemaList.isEmpty())
        schemaText = joinIds(schemaList);
    else
        schemaText = QStringLiteral("system default slabs (") + systemText + QLatin1Char(')');
    QString tableText;
    if (tableAll) {
        tableText = QStringLiteral("all slabs");
    } else if (!tableList.isEmpty()) {
        tableText = joinIds(tableList);
    } else {
        // A table without slabs of its own shows the inherited text in brackets. With schema slabs
        // 2 and 3, added slab 7 and excepted slab 3, the result is "schema default slabs (2, 3)
        // and 7 except 3". If neither schema nor system has rows, it nests to "schema default
        // slabs (system default slabs (all slabs))".
        tableText = QStringLiteral("schema default slabs (") + schemaText + QLatin1Char(')');
        if (!addedList.isEmpty())
            tableText += QStringLiteral(" and ") + joinIds(addedList);
        if (!exceptedList.isEmpty())
            tableText += QStringLiteral(" except ") + joinIds(exceptedList);
    }
    // Only the asked level counts: a table that merely inherits all slabs from its schema leaves
    // the flag false.
    bool levelAll = false;
    QString text;
    switch (level) {
    case SlabLevel::System:
        text = systemText;
        levelAll = systemAll;
        break;
    case SlabLevel::Schema:
        text = schemaText;
        levelAll = schemaAll;
        break;
    case SlabLevel::Table:
        text = tableText;
        levelAll = tableAll;
        break;
    case SlabLevel::None:
        break;
    }
    // Rows may name single slabs beside the marker for all; those ids are dropped so that list and
    // flag agree.
    if (levelAll) {
        if (all)
            *all = true;
        if (slabIds)
            slabIds->clear();
    }
    return text;
}

// ---------------------------------------------------------------- the root's slab members

SimpleQueriedItem *Metadata::diskDistributionItem()
{
    if (!diskDistribution)
        diskDistribution = new SimpleQueriedItem(
            this, nullptr, QStringLiteral("Disk Distribution"), QStringLiteral("diskdistribution"),
            QStringLiteral("select MPID, PARTITION_ID, sum(NROWS) as NROWS, sum(BLOCK_COUNT) as BLOCK_COUNT from "
                           "SYS.OXA_FTABLE group by MPID, PARTITION_ID at now"));
    // The item is made once, but its rows are requested anew on each call.
    diskDistribution->requestUpdate();
    return diskDistribution;
}

SimpleQueriedItem *Metadata::schemaDiskDistributionItem(int schemaId)
{
    // Gives null for an id not seen before. Each schema needs an item of its own, because the id
    // is built into the query text.
    SimpleQueriedItem *item = schemaDistributions.value(schemaId);
    if (!item) {
        const QString id = QString::number(schemaId);
        item = new SimpleQueriedItem(
            this, nullptr, QStringLiteral("Schema ") + id + QStringLiteral(" Distribution"),
            QStringLiteral("schemadistribution"),
            QStringLiteral("select MPID, PARTITION_ID, sum(NROWS) as NROWS, sum(BLOCK_COUNT) as BLOCK_COUNT from "
                           "SYS.OXA_FTABLE, SYS.OXA_TABLE where TABLE_ID=ID and SCHEMA_ID = ") +
                id + QStringLiteral(" group by MPID, PARTITION_ID at now"));
        schemaDistributions.insert(schemaId, item);
    }
    item->requestUpdate();
    return item;
}

SlabsItem *Metadata::diskSlabsItem()
{
    if (!slabsItem) {
        slabsItem = new SlabsItem(this, QStringLiteral("select distinct(slab_id) from SYS.OXA_DISK_SLAB order by "
                                                       "SLAB_ID at now"));
        // Requested only when the item is made; later calls return it without a new request,
        // unlike the distribution items.
        slabsItem->requestUpdate();
    }
    return slabsItem;
}

SimpleQueriedItem *Metadata::slabUsageItem()
{
    // slabsDescription reads these columns by position, SCHEMA_ID as 0, TABLE_ID as 1 and SLAB_ID
    // as 3, so their order must not change.
    if (!slabUsage)
        slabUsage = new SimpleQueriedItem(this, nullptr, QStringLiteral("Slab Usage"), QStringLiteral("slabusage"),
                                          QStringLiteral("select SCHEMA_ID, TABLE_ID, SEQ, SLAB_ID from SYS.OXA_SLABS "
                                                         "order by SCHEMA_ID, TABLE_ID, SLAB_ID at now"));
    slabUsage->requestUpdate();
    return slabUsage;
}

SimpleQueriedItem *Metadata::characterSetsItem()
{
    if (!characterSets) {
        Database *database = db.data();
        // Nothing is kept in this case, so a later call with a suitable connection tries again.
        if (!database || !database->serverVersionAtLeast(7, 0, 0, QString()))
            return nullptr;
        characterSets = new SimpleQueriedItem(this, nullptr, QStringLiteral("Character sets"),
                                              QStringLiteral("charsets"),
                                              QStringLiteral("select name from sys.oxa_character_set at now"));
        characterSets->requestUpdate();
    }
    return characterSets;
}

QString Metadata::slabsText(DataItem *object, DataItem *slabRows, QList<int> *slabIds, bool *all,
                            QList<int> *addedIds, QList<int> *exceptedIds)
{
    // The object name selects the level; for a null or unrecognised item it stays None and the
    // text comes back empty.
    SlabLevel level = SlabLevel::None;
    int schemaId = 0;
    int tableId = 0;
    const QString kind = object ? object->objectName() : QString();
    if (kind == QLatin1String("schema")) {
        level = SlabLevel::Schema;
        schemaId = object->id();
    } else if (kind == QLatin1String("table")) {
        level = SlabLevel::Table;
        tableId = object->id();
        // The schema id is needed as well, because a table without its own slabs is described
        // through its schema.
        if (auto *table = dynamic_cast<TableOrViewOrScript *>(object))
            schemaId = table->schemaId();
    } else if (kind == QLatin1String("system")) {
        level = SlabLevel::System;
    }
    return slabsDescription(level, schemaId, tableId, slabRows, slabIds, all, addedIds, exceptedIds);
}

// Builds one statement from the flags. For a table, add wins over drop, then toAll, then
// toDefault, and with none set the ids replace the setting. A schema reads only toAll and
// toDefault, the system only toAll.
void Metadata::setSlabs(QList<int> slabIds, DataItem *table, DataItem *schema, bool toDefault, bool toAll, bool add,
                        bool drop, bool migrate, bool defrag)
{
    const QString list = joinIds(slabIds);
    QString statement;
    QString failure;
    if (table && schema) {
        // Nothing: the views never name both.
    } else if (!table && !schema) {
        if (toAll) {
            statement = QStringLiteral("ALTER SYSTEM SET DEFAULT SLABS TO ALL");
            failure = QStringLiteral("Failed to set system default slabs to all.");
        } else {
            statement = QStringLiteral("ALTER SYSTEM SET DEFAULT SLABS TO ") + list;
            failure = QStringLiteral("Failed to set system default slabs to ") + list + QLatin1Char('.');
        }
    } else if (schema) {
        const QString name = schema->name();
        const QString head = QStringLiteral("ALTER SCHEMA ") + quotedIdentifier(name);
        if (toAll) {
            statement = head + QStringLiteral(" SET SLABS TO ALL");
            failure = QStringLiteral("Failed to set schema ") + name + QStringLiteral(" slabs to all.");
        } else if (toDefault) {
            statement = head + QStringLiteral(" SET SLABS TO SYSTEM DEFAULT");
            failure = QStringLiteral("Failed to set schema ") + name + QStringLiteral(" slabs to system default.");
        } else {
            statement = head + QStringLiteral(" SET SLABS TO ") + list;
            failure = QStringLiteral("Failed to set schema ") + name + QStringLiteral(" slabs to ") + list +
                      QLatin1Char('.');
        }
    } else {
        const QString name = table->name();
        const QString head = QStringLiteral("ALTER TABLE ") + table->property(prop::qualifiedName);
        if (add) {
            statement = head + QStringLiteral(" ADD SLABS ") + list;
            failure = QStringLiteral("Failed to add slabs ") + list + QStringLiteral(" for table ") + name +
                      QLatin1Char('.');
        } else if (drop) {
            statement = head + QStringLiteral(" DROP SLABS ") + list;
            failure = QStringLiteral("Failed to drop slabs ") + list + QStringLiteral(" for table ") + name +
                      QLatin1Char('.');
        } else if (toAll) {
            statement = head + QStringLiteral(" SET SLABS TO ALL");
            failure = QStringLiteral("Failed to set table ") + name + QStringLiteral(" slabs to all.");
        } else if (toDefault) {
            statement = head + QStringLiteral(" SET SLABS TO SCHEMA DEFAULT");
            failure = QStringLiteral("Failed to set table ") + name + QStringLiteral(" slabs to schema default.");
        } else {
            statement = head + QStringLiteral(" SET SLABS TO ") + list;
            failure = QStringLiteral("Failed to set table ") + name + QStringLiteral(" slabs to ") + list +
                      QLatin1Char('.');
        }
    }
    // DEFRAG counts only together with MIGRATE, and neither is added to a system statement. For a
    // schema with ids 2 and 3 and both flags, the statement ends in "SET SLABS TO 2, 3 MIGRATE
    // DEFRAG".
    if (!statement.isEmpty() && (table || schema) && migrate) {
        statement += QStringLiteral(" MIGRATE");
        if (defrag)
            statement += QStringLiteral(" DEFRAG");
    }
    // Reached when both a table and a schema were passed, as the other branches all fill the
    // statement.
    if (statement.isEmpty()) {
        showError(QStringLiteral("Invalid setting for set slabs."), QString(), QString());
        return;
    }
    // One setter serves all calls, which keeps the statements of successive calls in order.
    if (!slabSetter)
        slabSetter = new SlabSetter(this);
    slabSetter->addStatement(statement, failure);
}
