// The thirteen SQL actions: their preconditions, questions, statements and
// tree updates.
#include "qtapps/qvconsole/meta/qvc_sqlactions.h"

#include <QRegularExpression>

#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_columns.h"
#include "qtapps/qvconsole/meta/qvc_connectors.h"
#include "qtapps/qvconsole/meta/qvc_extscripts.h"
#include "qtapps/qvconsole/meta/qvc_itemproperties.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/qvc_views.h"

namespace {

// Accepts null, so a caller may pass a guarded target that has already gone; an item without
// parents gives null as well, and qobject_cast passes that null on.
DataItem *firstParent(DataItem *item)
{
    return item && item->parentCount() > 0 ? item->parent(0) : nullptr;
}

// A value that reads as a decimal integer or a floating-point number goes
// in as a number; anything else as a literal.
QString exceptionValue(const QString &value)
{
    // The anchored pattern must match the whole value: 12, -.5 and 1e3 count as numbers, while "1
    // or 2" or a number with a blank in front becomes a quoted literal. Being static, the
    // expression is compiled only once.
    static const QRegularExpression number(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?")));
    if (number.match(value).hasMatch())
        return QLatin1Char('(') + value + QLatin1Char(')');
    QString literal = value;
    // Doubling each quote keeps the value inside its literal: O'Hara becomes ('O''Hara'), and an
    // empty value becomes ('').
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("('") + literal + QStringLiteral("')");
}

// The blank in front lets callers append the list straight after a name or keyword. An empty list
// would give an empty pair of parentheses, so callers test for that first.
QString quotedList(const QStringList &names)
{
    QStringList quoted;
    quoted.reserve(names.size());
    for (const QString &name : names)
        quoted.append(quotedIdentifier(name));
    return QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

// ---------------------------------------------------------------- drops of tables and views

DropTable::DropTable(DataItemWithMetadata *table, bool ask) : TargetedSQLAction(table, ask, QStringLiteral("Drop Table"))
{
    // When no question is asked, the options keep their defaults and dropSuffix builds the suffix
    // from those.
    DropOptions options;
    MetadataCallbackInterface *interface = callbacks();
    if (interface && ask && !interface->confirmDropTable(table, QStringLiteral("Drop Table"), &options)) {
        // The deletion is only queued, so the constructor can still return and the caller's new
        // expression yields a live object until the event loop runs.
        discard();
        return;
    }
    execute(QStringLiteral("drop table ") + qualifiedTarget() + dropSuffix(options));
}

// Finds the collection through the table's first parent before unregisterTable runs, so the
// removal does not depend on what that call does to the parent link. A table whose first parent is
// not a Tables item is only unregistered.
void DropTable::afterSuccess(SQLProcessorJob *, DataItem *)
{
    DataItemWithMetadata *table = target();
    Metadata *root = metadata();
    if (!table || !root)
        return;
    auto *tables = qobject_cast<Tables *>(firstParent(table));
    root->unregisterTable(table);
    if (tables)
        tables->removeTable(table->id());
}

DropTableImage::DropTableImage(DataItemWithMetadata *table, bool ask)
    : TargetedSQLAction(table, ask, QStringLiteral("Drop Table Image"))
{
    const int fragmentation = fragmentationOf(table);
    // Without an image there is nothing to drop. Code 6 is not covered by hasNoImage, so it is
    // tested separately and also ends the action before any question or statement.
    if (!table || hasNoImage(fragmentation) || fragmentation == 6) {
        discard();
        return;
    }
    const QString name = qualifiedTarget();
    MetadataCallbackInterface *interface = callbacks();
    // Only the answer 0 lets the statement run; any other answer discards the action. Without an
    // interface, or with ask false, the question is left out.
    if (interface && ask &&
        interface->askQuestion(QStringLiteral("Drop Table Image"), QStringLiteral("Drop table image ") + name,
                               "options/dialog/droptableimage") != 0) {
        discard();
        return;
    }
    execute(QStringLiteral("drop table image ") + name);
}

// Sets the tree state by hand instead of loading the table again: code 1 is one that hasNoImage
// accepts, and the colours and tooltip that marked the image are taken back.
void DropTableImage::afterSuccess(SQLProcessorJob *, DataItem *)
{
    DataItemWithMetadata *table = target();
    if (!table)
        return;
    table->setProperty(prop::fragmentation, QStringLiteral("1"), false);
    table->setProperty(prop::isImage, valueFalse, false);
    table->setForeground(QString());
    QString tip = table->property(QStringLiteral("tooltip"));
    // The longer ending is tested first because it also ends in " fragmented". "T1 horizontally
    // fragmented" becomes "T1"; with the tests swapped it would become "T1 horizontally".
    const QString horizontally = QStringLiteral(" horizontally fragmented");
    const QString fragmented = QStringLiteral(" fragmented");
    if (tip.endsWith(horizontally))
        table->setToolTip(tip.left(tip.size() - horizontally.size()));
    else if (tip.endsWith(fragmented))
        table->setToolTip(tip.left(tip.size() - fragmented.size()));
    // CreateTableFragmentedImage colours the columns in its image blue, so the columns lose their
    // colour together with the table.
    for (DataItem *child : table->childList()) {
        if (child->inherits("ColumnItem"))
            child->setForeground(QString());
    }
}

DropView::DropView(DataItemWithMetadata *view, bool ask) : TargetedSQLAction(view, ask, QStringLiteral("Drop View"))
{
    DropOptions options;
    // Dropping a view asks whenever it can: its dependants go with it.
    MetadataCallbackInterface *interface = callbacks();
    if (interface && !interface->confirmDropTable(view, QStringLiteral("Drop View"), &options)) {
        discard();
        return;
    }
    execute(QStringLiteral("drop view ") + qualifiedTarget() + dropSuffix(options));
}

// The view's collection is looked up after unregisterView, so that call has to leave the parent
// link in place for the view to be taken out of its list.
void DropView::afterSuccess(SQLProcessorJob *, DataItem *)
{
    DataItemWithMetadata *view = target();
    Metadata *root = metadata();
    if (!view || !root)
        return;
    root->unregisterView(view);
    if (auto *views = qobject_cast<Views *>(firstParent(view)))
        views->removeView(view->id());
}

DropViewImage::DropViewImage(DataItemWithMetadata *view, bool ask)
    : TargetedSQLAction(view, ask, QStringLiteral("Drop View Image"))
{
    // A view has no fragmentation code to test here; isImage alone decides whether there is an
    // image to drop.
    if (!isImage(view)) {
        discard();
        return;
    }
    const QString name = qualifiedTarget();
    MetadataCallbackInterface *interface = callbacks();
    if (interface && ask &&
        interface->askQuestion(QStringLiteral("Drop View Image"), QStringLiteral("Drop view image ") + name,
                               "options/dialog/dropviewimage") != 0) {
        discard();
        return;
    }
    execute(QStringLiteral("drop view image ") + name);
}

// Takes back what CreateViewImage::afterSuccess sets, the blue colour and the image flag, without
// asking the server again.
void DropViewImage::afterSuccess(SQLProcessorJob *, DataItem *)
{
    DataItemWithMetadata *view = target();
    if (!view)
        return;
    view->setForeground(QString());
    view->setProperty(prop::isImage, valueFalse, true);
}

// ---------------------------------------------------------------- statistics

UpdateStats::UpdateStats(DataItemWithMetadata *object, bool full, bool ram, bool ask) : SQLAction(object, ask)
{
    // The base class takes no text, so it is set here. The object is not kept either: the
    // statement and question use it only inside this constructor, and there is no tree update
    // afterwards.
    setText(QStringLiteral("Update Statistics"));
    // The test goes by class name through Qt's meta-object, so classes derived from TableOrView
    // pass as well.
    if (!object || !object->inherits("TableOrView")) {
        discard();
        return;
    }
    const QString name = object->property(prop::qualifiedName);
    MetadataCallbackInterface *interface = callbacks();
    if (interface && ask) {
        const QString question = QStringLiteral("Update ") + (full ? QStringLiteral("full ") : QString()) +
                                 (ram ? QStringLiteral("RAM ") : QString()) + QStringLiteral("statistics for ") +
                                 name;
        if (interface->askQuestion(QStringLiteral("Update Statistics"), question,
                                   "options/dialog/updatestatistics") != 0) {
            discard();
            return;
        }
    }
    // The options follow the name here, while the question puts them in front: full and ram
    // together ask "Update full RAM statistics for N" and run "UPDATE STATISTICS FOR N FULL RAM".
    execute(QStringLiteral("UPDATE STATISTICS FOR ") + name + (full ? QStringLiteral(" FULL") : QString()) +
            (ram ? QStringLiteral(" RAM") : QString()));
}

// ---------------------------------------------------------------- external scripts

DropScript::DropScript(DataItemWithMetadata *script, bool ask)
    : TargetedSQLAction(script, ask, QStringLiteral("Drop Script"))
{
    DropOptions options;
    MetadataCallbackInterface *interface = callbacks();
    if (interface && ask &&
        !interface->confirmDropExtScript(script, QStringLiteral("Drop External Script"), &options)) {
        discard();
        return;
    }
    execute(QStringLiteral("drop external script ") + qualifiedTarget() + dropSuffix(options));
}

// Works from the parent collection: a script whose first parent is not an ExtScripts item is
// neither unregistered nor removed.
void DropScript::afterSuccess(SQLProcessorJob *, DataItem *)
{
    DataItemWithMetadata *script = target();
    if (!script)
        return;
    auto *scripts = qobject_cast<ExtScripts *>(firstParent(script));
    if (!scripts)
        return;
    // The root comes from the collection, not from the action. If there is none, the script still
    // leaves its collection.
    if (Metadata *root = scripts->metadata())
        root->unregisterExtScript(script);
    scripts->removeScript(script->id());
}

// ---------------------------------------------------------------- connectors

DropConnector::DropConnector(DataItemWithMetadata *connector, bool ask)
    : TargetedSQLAction(connector, ask, QStringLiteral("Drop Connector"))
{
    DropOptions options;
    MetadataCallbackInterface *interface = callbacks();
    if (interface && ask && !interface->confirmDropConnector(connector, QStringLiteral("Drop Connector"), &options)) {
        discard();
        return;
    }
    // Connectors are addressed by their bare quoted name, not by the schema-qualified name that
    // tables, views and scripts use, and their suffix comes from connectorSuffix.
    const QString name = connector ? connector->name() : QString();
    execute(QStringLiteral("drop connector ") + quotedIdentifier(name) + connectorSuffix(options));
}

void DropConnector::afterSuccess(SQLProcessorJob *, DataItem *)
{
    DataItemWithMetadata *connector = target();
    // The parent is looked up before the null test; that works because firstParent and
    // qobject_cast both accept null.
    auto *connectors = qobject_cast<Connectors *>(firstParent(connector));
    if (!connector || !connectors)
        return;
    if (Metadata *root = connectors->metadata())
        root->unregisterConnector(connector);
    connectors->removeConnector(connector->id());
}

// Does the whole job for the three derived actions, which add only a text, a verb and their tree
// update. The text serves as both the action's caption and the dialog's title.
AlterConnector::AlterConnector(DataItemWithMetadata *connector, bool ask, const QString &text, const QString &verb)
    : TargetedSQLAction(connector, ask, text)
{
    // The drop dialog serves as the question; its options do not apply.
    DropOptions unused;
    MetadataCallbackInterface *interface = callbacks();
    if (interface && ask && !interface->confirmDropConnector(connector, text, &unused)) {
        discard();
        return;
    }
    const QString name = connector ? connector->name() : QString();
    // The statement is submitted while the derived part is still being constructed. The completion
    // arrives later as an event, and by then the derived afterSuccess override is in place. The
    // verb "reload" for connector C gives "alter connector C reload", with the name quoted.
    execute(QStringLiteral("alter connector ") + quotedIdentifier(name) + QLatin1Char(' ') + verb);
}

namespace {

// Shared by the three connector actions. It does nothing when the target was deleted while the
// statement ran or no longer hangs under a Connectors item.
void markConnector(DataItemWithMetadata *connector, bool active)
{
    auto *connectors = qobject_cast<Connectors *>(firstParent(connector));
    if (!connector || !connectors)
        return;
    if (active)
        connectors->markConnectorActive(connector->id());
    else
        connectors->markConnectorInactive(connector->id());
}

} // namespace

ActivateConnector::ActivateConnector(DataItemWithMetadata *connector, bool ask)
    : AlterConnector(connector, ask, QStringLiteral("Activate Connector"), QStringLiteral("activate"))
{
}

void ActivateConnector::afterSuccess(SQLProcessorJob *, DataItem *)
{
    markConnector(target(), true);
}

DeactivateConnector::DeactivateConnector(DataItemWithMetadata *connector, bool ask)
    : AlterConnector(connector, ask, QStringLiteral("Deactivate Connector"), QStringLiteral("deactivate"))
{
}

void DeactivateConnector::afterSuccess(SQLProcessorJob *, DataItem *)
{
    markConnector(target(), false);
}

ReloadConnector::ReloadConnector(DataItemWithMetadata *connector, bool ask)
    : AlterConnector(connector, ask, QStringLiteral("Reload Connector"), QStringLiteral("reload"))
{
}

// Makes the same tree update as a deactivation, so the connector shows as inactive until an
// activation succeeds.
void ReloadConnector::afterSuccess(SQLProcessorJob *, DataItem *)
{
    markConnector(target(), false);
}

// ---------------------------------------------------------------- images

QString CreateTableImage::imageStatement(const QString &head, const ColumnSelection &selection, bool withColumns,
                                         bool withPredicate)
{
    // With columns A and B, hash column A, distribution 1, exception 5, predicate A > 0 and both
    // flags set, the head gains (A, B), HASHED ON (A), RANDOM, VALUES ( (5) ) and WHERE A > 0, in
    // that order and with the names quoted.
    QString sql = head;
    if (withColumns && !selection.columns.isEmpty())
        sql += quotedList(selection.columns);
    // Hash columns and distribution depend on no flag; whatever the selection holds is written.
    if (!selection.hashColumns.isEmpty())
        sql += QStringLiteral("\n    HASHED ON") + quotedList(selection.hashColumns);
    // Any distribution other than 1 or 2 adds no keyword, and then the exceptions below are left
    // out too, since VALUES follows only RANDOM or REPLICATED.
    if (selection.distribution == 1)
        sql += QStringLiteral("\n    RANDOM");
    else if (selection.distribution == 2)
        sql += QStringLiteral("\n    REPLICATED");
    if ((selection.distribution == 1 || selection.distribution == 2) && !selection.exceptions.isEmpty()) {
        QStringList values;
        values.reserve(selection.exceptions.size());
        for (const QString &value : selection.exceptions)
            values.append(exceptionValue(value));
        sql += QStringLiteral("\n    VALUES ( ") + values.join(QStringLiteral(", ")) + QStringLiteral(" )");
    }
    // The predicate the user typed is SQL by intent.
    if (withPredicate && !selection.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + selection.where;
    return sql;
}

// Only passes the text on and submits nothing, so that the fragmented action can make its own
// checks and build its own statement. Going through the public constructor would start a plain
// image first.
CreateTableImage::CreateTableImage(DataItemWithMetadata *table, bool ask, const QString &text)
    : TargetedSQLAction(table, ask, text)
{
}

CreateTableImage::CreateTableImage(DataItemWithMetadata *table, bool ask)
    : CreateTableImage(table, ask, QStringLiteral("Create Table Image"))
{
    // Only a table that has no image yet qualifies; for others the action ends without a message
    // from here.
    if (!table || !hasNoImage(fragmentationOf(table))) {
        discard();
        return;
    }
    const QString head = QStringLiteral("create table image ") + qualifiedTarget();
    MetadataCallbackInterface *interface = callbacks();
    // Without a dialog the bare head is the whole statement: no hash, distribution or predicate
    // clause.
    if (!interface || !ask) {
        execute(head);
        return;
    }
    ColumnSelection chosen;
    if (!interface->selectColumns(qobject_cast<TableOrView *>(table), QStringLiteral("Select Columns"), false, 0,
                                  &chosen)) {
        discard();
        return;
    }
    // The flags leave out the column list, even if the dialog returned columns, but keep the
    // predicate.
    execute(imageStatement(head, chosen, false, true));
}

void CreateTableImage::reloadTable()
{
    // A target that has gone gives a null table, then a null schema, and the reload ends quietly.
    auto *table = dynamic_cast<TableOrViewOrScript *>(target());
    Schema *schema = table ? table->schema() : nullptr;
    if (!schema)
        return;
    // The cast also turns a null collection into null, which leads to the fallback below.
    auto *tables = qobject_cast<Tables *>(schema->tables());
    // A schema that does not list its collections yet: the table's own
    // collection, when it holds the schema's permanent tables.
    if (!tables) {
        tables = qobject_cast<Tables *>(firstParent(table));
        if (tables && tables->isTempTables())
            tables = nullptr;
    }
    if (tables)
        tables->loadTable(schema, table->name());
}

void CreateTableImage::afterSuccess(SQLProcessorJob *, DataItem *)
{
    reloadTable();
}

CreateTableFragmentedImage::CreateTableFragmentedImage(DataItemWithMetadata *table, bool ask)
    : CreateTableImage(table, ask, QStringLiteral("Create Fragmented Table Image"))
{
    MetadataCallbackInterface *interface = callbacks();
    // Choosing the columns is the point of this action: without a dialog
    // it does nothing.
    if (!table || !hasNoImage(fragmentationOf(table)) || !interface) {
        discard();
        return;
    }
    // The choice goes into the member, not a local variable, because afterSuccess needs the column
    // names once the statement has finished. The ask flag is not consulted: the dialog opens in
    // either case.
    if (!interface->selectColumns(qobject_cast<TableOrView *>(table), QStringLiteral("Select Columns"), true, 1,
                                  &selection)) {
        discard();
        return;
    }
    execute(imageStatement(QStringLiteral("create table image ") + qualifiedTarget(), selection, true, true));
}

void CreateTableFragmentedImage::afterSuccess(SQLProcessorJob *, DataItem *)
{
    reloadTable();
    // The target is read after the reload, so the guarded pointer is null here if the reload
    // deleted the item.
    DataItemWithMetadata *table = target();
    if (!table)
        return;
    for (const QString &column : std::as_const(selection.columns)) {
        // Columns are matched by exact name and the search stops at the first hit; a chosen name
        // without a matching child is skipped.
        for (DataItem *child : table->childList()) {
            if (child->inherits("ColumnItem") && child->name() == column) {
                child->setForeground(QStringLiteral("blue"));
                break;
            }
        }
    }
}

CreateViewImage::CreateViewImage(DataItemWithMetadata *view, bool ask)
    : TargetedSQLAction(view, ask, QStringLiteral("Create View Image"))
{
    // The opposite condition to DropViewImage: a view that already is an image is left alone.
    if (!view || isImage(view)) {
        discard();
        return;
    }
    const QString head = QStringLiteral("create view image ") + qualifiedTarget();
    MetadataCallbackInterface *interface = callbacks();
    if (!interface || !ask) {
        execute(head);
        return;
    }
    ColumnSelection chosen;
    if (!interface->selectColumns(qobject_cast<TableOrView *>(view), QStringLiteral("Select Columns"), false, 1,
                                  &chosen)) {
        discard();
        return;
    }
    // Views share the table's statement builder, but with the flags the other way round from a
    // plain table image: the column list is written and a predicate is ignored.
    execute(CreateTableImage::imageStatement(head, chosen, true, false));
}

// Marks the view directly instead of loading it again, unlike the table actions, which go through
// reloadTable.
void CreateViewImage::afterSuccess(SQLProcessorJob *, DataItem *)
{
    DataItemWithMetadata *view = target();
    if (!view)
        return;
    view->setForeground(QStringLiteral("blue"));
    view->setProperty(prop::isImage, valueTrue, true);
}
