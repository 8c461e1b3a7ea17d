/*
 * Decides which context-menu actions fit a selection of tree items and runs them on that
 * selection. Actions are made once and kept by code in objectActionMap; objectActions picks from
 * them by the items' object names, sets their enabled state and stores the selection in each. A
 * trigger travels from performAction back to performObjectAction, which works on the targets still
 * alive at that moment. One live target starts its SQL action directly, while several go through
 * changeObjects or updateStatisticsOfObjects, which put one question for the whole selection and
 * then apply the image rules item by item.
 */
#include "qtapps/qvconsole/meta/qvc_objectactions.h"

#include <QMessageBox>
#include <QWidget>

#include <algorithm>

#include "qtapps/qvconsole/meta/qvc_itemproperties.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_metadatacallback.h"
#include "qtapps/qvconsole/meta/qvc_sqlactions.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

// ---------------------------------------------------------------- ObjectAction

ObjectAction::ObjectAction(const QString &text, Metadata *root, int code, QObject *parent)
    : QAction(text, parent), root(root), actionCode(code)
{
}

ObjectAction::~ObjectAction() = default;

// The same action is given new targets each time a menu is built, so the old connections have to
// go before the new ones are made. Without the disconnect, an item selected twice would be
// connected twice, and an item no longer selected would still call back into this action.
void ObjectAction::setObjects(const QList<DataItem *> &objects)
{
    for (const QPointer<DataItem> &target : std::as_const(targets)) {
        if (target)
            disconnect(target.data(), nullptr, this, nullptr);
    }
    targets.clear();
    // A null entry is stored as an empty guard without a connection; objects() skips it later.
    for (DataItem *object : objects) {
        targets.append(QPointer<DataItem>(object));
        if (object)
            connect(object, &QObject::destroyed, this,
                    [this, object](QObject *) { objectDestroyed(object); });
    }
}

// Builds a fresh list on each call, so a caller that has let events run in between should call
// again rather than reuse an older result.
QList<DataItem *> ObjectAction::objects() const
{
    QList<DataItem *> live;
    for (const QPointer<DataItem> &target : targets) {
        if (target)
            live.append(target.data());
    }
    return live;
}

// The root is held by a guarded pointer: a trigger that arrives after the root has been destroyed
// does nothing.
void ObjectAction::performAction()
{
    if (Metadata *owner = root.data())
        owner->performObjectAction(this);
}

void ObjectAction::objectDestroyed(DataItem *object)
{
    // The guard is already null: drop that entry and every cleared one.
    targets.removeIf([object](const QPointer<DataItem> &target) { return !target || target.data() == object; });
}

// ---------------------------------------------------------------- the root's side

namespace {

// Fragmentation 6 keeps the table only in RAM: its image cannot go.
bool imageDroppable(int fragmentation)
{
    // Drop Table Image and the RAM statistics both hang on this test. Fragmentation 6 fails it
    // whatever hasNoImage says.
    return !hasNoImage(fragmentation) && fragmentation != 6;
}

bool isExternal(DataItem *item)
{
    // The cast yields null for items of another class and for a null item, and both then count as
    // not external.
    auto *object = dynamic_cast<TableOrViewOrScript *>(item);
    return object && object->isExternalTable();
}

DataItemWithMetadata *withRoot(DataItem *item)
{
    return dynamic_cast<DataItemWithMetadata *>(item);
}

// Yes to All, Yes, No to All with No to All the default: 0 stop, 1 go on
// without asking again, 2 go on and let every action ask.
int askForSelection(MetadataCallbackInterface *callbacks, const QString &title, const QString &text)
{
    // The callback interface is not itself a widget type, so this is a cast across to the widget
    // side of the same object. With no callbacks, or callbacks that are no widget, there is nobody
    // to ask and the whole selection goes ahead without questions.
    auto *parent = dynamic_cast<QWidget *>(callbacks);
    if (!parent)
        return 1;
    const QMessageBox::StandardButton answer =
        QMessageBox::warning(parent, title, text, QMessageBox::YesToAll | QMessageBox::Yes | QMessageBox::NoToAll,
                             QMessageBox::NoToAll);
    if (answer == QMessageBox::YesToAll)
        return 1;
    if (answer == QMessageBox::Yes)
        return 2;
    // Whatever is neither of the two Yes buttons ends here, so the caller stops before it has
    // touched an object.
    return 0;
}

} // namespace

// Strict ordering by descending id, as a sort needs it: ids 12, 40, 7 become 40, 12, 7. Both
// pointers must be valid, since neither is checked.
bool objectIdGreater(DataItem *a, DataItem *b)
{
    return a->id() > b->id();
}

// The action gets no parent, so the map entry is what keeps it reachable. The code is the key:
// adding a second action under a code would replace the first in the map. The action is its own
// receiver, which ends the connection together with it.
void Metadata::addObjectAction(const char *text, int code)
{
    auto *action = new ObjectAction(QString::fromUtf8(text), this, code, nullptr);
    objectActionMap.insert(code, action);
    connect(action, &QAction::triggered, action, &ObjectAction::performAction);
}

// Each of the twenty codes is added once. The order here has no effect on the menus, because
// objectActions looks actions up by code; a code left out here would simply be absent from them.
void Metadata::createObjectActions()
{
    addObjectAction("Create View Image", ObjectAction::CreateViewImageCode);
    addObjectAction("Drop View Image", ObjectAction::DropViewImageCode);
    addObjectAction("Drop View", ObjectAction::DropViewCode);
    addObjectAction("Create Table Image", ObjectAction::CreateTableImageCode);
    addObjectAction("Create Fragmented Table Image ...", ObjectAction::CreateFragmentedImageCode);
    addObjectAction("Drop Table Image", ObjectAction::DropTableImageCode);
    addObjectAction("Drop Table", ObjectAction::DropTableCode);
    addObjectAction("Update statistics", ObjectAction::UpdateStatisticsCode);
    addObjectAction("Update statistics (Full)", ObjectAction::UpdateStatisticsFullCode);
    addObjectAction("Update RAM statistics", ObjectAction::UpdateRamStatisticsCode);
    addObjectAction("Create Table/View Image", ObjectAction::CreateImagesCode);
    addObjectAction("Drop Table/View Image", ObjectAction::DropImagesCode);
    addObjectAction("Drop Table/View", ObjectAction::DropTablesAndViewsCode);
    addObjectAction("Drop External Script", ObjectAction::DropExtScriptCode);
    addObjectAction("Abort Query", ObjectAction::AbortQueryCode);
    addObjectAction("Abort Session", ObjectAction::AbortSessionCode);
    addObjectAction("Drop Connector", ObjectAction::DropConnectorCode);
    addObjectAction("Activate Connector", ObjectAction::ActivateConnectorCode);
    addObjectAction("Deactivate Connector", ObjectAction::DeactivateConnectorCode);
    addObjectAction("Reload Connector", ObjectAction::ReloadConnectorCode);
}

// Returns the entries in menu order, with a null pointer standing for a separator, so whoever
// walks the list must test each entry. The pointers lead to the shared actions, not to copies: the
// next call changes their state and targets again.
QList<ObjectAction *> Metadata::objectActions(const QList<DataItem *> &selection)
{
    QList<ObjectAction *> entries;
    // The actions are shared by every menu of the root: each entry gets its
    // state here, enabled unless a rule says otherwise.
    auto add = [&](int code, bool enabled = true) {
        ObjectAction *action = objectActionMap.value(code);
        if (!action)
            return;
        action->setEnabled(enabled);
        entries.append(action);
    };
    auto separator = [&] { entries.append(nullptr); };

    // One valid item gets entries matched to its own state. All other selections take the branch
    // below, where only the mix of kinds counts.
    if (selection.size() == 1 && selection.first()) {
        DataItem *item = selection.first();
        const QString kind = item->objectName();
        if (kind == QLatin1String("session")) {
            add(ObjectAction::AbortQueryCode);
            add(ObjectAction::AbortSessionCode);
        } else if (kind == QLatin1String("view")) {
            // Creating and dropping exclude each other: at most one of the two is enabled. A view
            // of table type 3 without an image gets both disabled, since there is nothing to drop
            // and creation is barred.
            const bool image = isImage(item);
            auto *view = dynamic_cast<TableOrViewOrScript *>(item);
            const bool invalidated = view && view->tableType() == 3;
            add(ObjectAction::CreateViewImageCode, !image && !invalidated);
            add(ObjectAction::DropViewImageCode, image);
            // A view without an image gets no statistics entries at all, not even disabled ones.
            if (image) {
                separator();
                add(ObjectAction::UpdateStatisticsCode);
                add(ObjectAction::UpdateStatisticsFullCode);
                add(ObjectAction::UpdateRamStatisticsCode);
            }
            separator();
            add(ObjectAction::DropViewCode);
        } else if (kind == QLatin1String("table")) {
            // Creation needs a table without an image and dropping needs one whose image can go.
            // External tables get neither, and their statistics entries are disabled too, but Drop
            // Table stays enabled for them.
            const int fragmentation = fragmentationOf(item);
            const bool external = isExternal(item);
            add(ObjectAction::CreateTableImageCode, hasNoImage(fragmentation) && !external);
            add(ObjectAction::CreateFragmentedImageCode, hasNoImage(fragmentation) && !external);
            add(ObjectAction::DropTableImageCode, imageDroppable(fragmentation) && !external);
            separator();
            add(ObjectAction::UpdateStatisticsCode, !external);
            add(ObjectAction::UpdateStatisticsFullCode, !external);
            // Unlike the other entries, this one is left out rather than greyed when the table has
            // no droppable image; external then only decides whether it is enabled.
            if (imageDroppable(fragmentation))
                add(ObjectAction::UpdateRamStatisticsCode, !external);
            separator();
            add(ObjectAction::DropTableCode);
        } else if (kind == QLatin1String("connector")) {
            // The property is text, and exactly "1" means active. A missing or different value
            // counts as inactive and enables Activate.
            const bool active = item->property(QStringLiteral("active")) == QLatin1String("1");
            add(ObjectAction::ActivateConnectorCode, !active);
            add(ObjectAction::DeactivateConnectorCode, active);
            add(ObjectAction::ReloadConnectorCode);
            separator();
            add(ObjectAction::DropConnectorCode);
        } else if (kind == QLatin1String("extscript")) {
            add(ObjectAction::DropExtScriptCode);
        }
    } else {
        // One pass records which kinds occur, not how many of each. A null item has an empty kind
        // and so counts among the others.
        bool tables = false;
        bool views = false;
        bool scripts = false;
        bool others = false;
        for (DataItem *item : selection) {
            const QString kind = item ? item->objectName() : QString();
            if (kind == QLatin1String("table"))
                tables = true;
            else if (kind == QLatin1String("view"))
                views = true;
            else if (kind == QLatin1String("extscript"))
                scripts = true;
            else
                others = true;
        }
        // A single item of another kind, or scripts mixed with tables or views, empties the whole
        // menu: three tables plus one session give no entries.
        if (others || (scripts && (tables || views))) {
            // Nothing fits the whole selection.
        } else if (scripts) {
            add(ObjectAction::DropExtScriptCode);
        } else if (tables && views) {
            // For several objects nothing is disabled by image state, as the states may differ.
            // The entries stay enabled, and the items an action does not fit are passed over when
            // it runs.
            add(ObjectAction::CreateImagesCode);
            add(ObjectAction::DropImagesCode);
            separator();
            add(ObjectAction::UpdateStatisticsCode);
            add(ObjectAction::UpdateStatisticsFullCode);
            add(ObjectAction::UpdateRamStatisticsCode);
            separator();
            add(ObjectAction::DropTablesAndViewsCode);
        } else if (views) {
            add(ObjectAction::CreateViewImageCode);
            add(ObjectAction::DropViewImageCode);
            separator();
            add(ObjectAction::DropViewCode);
        } else {
            add(ObjectAction::CreateTableImageCode);
            add(ObjectAction::DropTableImageCode);
            separator();
            add(ObjectAction::UpdateStatisticsCode);
            add(ObjectAction::UpdateStatisticsFullCode);
            add(ObjectAction::UpdateRamStatisticsCode);
            separator();
            add(ObjectAction::DropTableCode);
        }
    }
    // Disabled entries receive the selection as well, so no shared action keeps the targets of an
    // earlier menu.
    for (ObjectAction *action : std::as_const(entries)) {
        if (action)
            action->setObjects(selection);
    }
    return entries;
}

// Dispatches on the action's code after checking the kind of the targets again, so a code that
// does not fit the objects it finds does nothing.
void Metadata::performObjectAction(ObjectAction *action)
{
    if (!action)
        return;
    // What counts is how many targets are alive now, not how many were selected: two tables of
    // which one has been destroyed meanwhile take the single-object path.
    const QList<DataItem *> targets = action->objects();
    const int code = action->code();
    if (targets.size() == 1) {
        DataItem *item = targets.first();
        DataItemWithMetadata *target = withRoot(item);
        const QString kind = item->objectName();
        const bool table = kind == QLatin1String("table");
        const bool view = kind == QLatin1String("view");
        const bool connector = kind == QLatin1String("connector");
        switch (code) {
        case ObjectAction::CreateViewImageCode:
            // The true asks for the action's own question, as no question for a whole selection
            // has come before it. The pointer to the new object is not kept, here or in the cases
            // below.
            if (view)
                new CreateViewImage(target, true);
            break;
        case ObjectAction::DropViewImageCode:
            if (view)
                new DropViewImage(target, true);
            break;
        case ObjectAction::DropViewCode:
            if (view)
                new DropView(target, true);
            break;
        case ObjectAction::AbortQueryCode:
            if (kind == QLatin1String("session"))
                abortQuery(item);
            break;
        case ObjectAction::AbortSessionCode:
            if (kind == QLatin1String("session"))
                abortSession(item);
            break;
        case ObjectAction::CreateTableImageCode:
            if (table)
                new CreateTableImage(target, true);
            break;
        case ObjectAction::CreateFragmentedImageCode:
            if (table)
                new CreateTableFragmentedImage(target, true);
            break;
        case ObjectAction::DropTableImageCode:
            if (table)
                new DropTableImage(target, true);
            break;
        case ObjectAction::DropTableCode:
            if (table)
                new DropTable(target, true);
            break;
        case ObjectAction::UpdateStatisticsCode:
            // The three flags are full, RAM and ask, in that order. The plain update passes
            // neither of the first two, the full one sets the first and the RAM one the second;
            // all three ask. The kind is not tested for these codes.
            new UpdateStats(target, false, false, true);
            break;
        case ObjectAction::UpdateStatisticsFullCode:
            new UpdateStats(target, true, false, true);
            break;
        case ObjectAction::UpdateRamStatisticsCode:
            new UpdateStats(target, false, true, true);
            break;
        case ObjectAction::DropExtScriptCode:
            if (kind == QLatin1String("extscript"))
                new DropScript(target, true);
            break;
        case ObjectAction::DropConnectorCode:
            if (connector)
                new DropConnector(target, true);
            break;
        case ObjectAction::ActivateConnectorCode:
            if (connector)
                new ActivateConnector(target, true);
            break;
        case ObjectAction::DeactivateConnectorCode:
            if (connector)
                new DeactivateConnector(target, true);
            break;
        case ObjectAction::ReloadConnectorCode:
            if (connector)
                new ReloadConnector(target, true);
            break;
        default:
            break;
        }
        return;
    }
    // Tables and views may be mixed, but scripts have to be alone, so a single item of another
    // kind clears both flags.
    bool allTablesOrViews = true;
    bool allScripts = true;
    for (DataItem *item : targets) {
        const QString kind = item->objectName();
        if (kind != QLatin1String("table") && kind != QLatin1String("view"))
            allTablesOrViews = false;
        if (kind != QLatin1String("extscript"))
            allScripts = false;
    }
    // Codes made for one object, such as the fragmented image, the session and the connector
    // actions, have no case here and end in default without effect.
    switch (code) {
    case ObjectAction::CreateViewImageCode:
    case ObjectAction::DropViewImageCode:
    case ObjectAction::DropViewCode:
    case ObjectAction::CreateTableImageCode:
    case ObjectAction::DropTableImageCode:
    case ObjectAction::DropTableCode:
    case ObjectAction::CreateImagesCode:
    case ObjectAction::DropImagesCode:
    case ObjectAction::DropTablesAndViewsCode:
        if (allTablesOrViews)
            changeObjects(action);
        break;
    case ObjectAction::DropExtScriptCode:
        if (allScripts)
            changeObjects(action);
        break;
    case ObjectAction::UpdateStatisticsCode:
    case ObjectAction::UpdateStatisticsFullCode:
    case ObjectAction::UpdateRamStatisticsCode:
        if (allTablesOrViews)
            updateStatisticsOfObjects(action);
        break;
    default:
        break;
    }
}

// Starts one statistics update per fitting object after a single question. The full code gives the
// text "Update full statistics for tables and views selected", the RAM code puts "RAM" in that
// place, and the plain code has neither word.
void Metadata::updateStatisticsOfObjects(ObjectAction *action)
{
    const int code = action->code();
    const bool full = code == ObjectAction::UpdateStatisticsFullCode;
    const bool ram = code == ObjectAction::UpdateRamStatisticsCode;
    const QString text = QStringLiteral("Update ") + (full ? QStringLiteral("full ") : QString()) +
                         (ram ? QStringLiteral("RAM ") : QString()) +
                         QStringLiteral("statistics for tables and views selected");
    const int answer = askForSelection(callbacks, QStringLiteral("Update statistics"), text);
    if (answer == 0)
        return;
    // Yes to All leaves this false and the updates run without further questions; a plain Yes
    // makes each of them ask.
    const bool askEach = answer == 2;
    // The question ran an event loop: take the targets that are still there.
    for (DataItem *item : action->objects()) {
        const QString kind = item->objectName();
        if (kind == QLatin1String("table")) {
            // RAM statistics skip tables without a droppable image, whereas the plain and full
            // updates take every table. Views need an image for all three.
            if (ram && !imageDroppable(fragmentationOf(item)))
                continue;
        } else if (kind != QLatin1String("view") || !isImage(item)) {
            continue;
        }
        new UpdateStats(withRoot(item), full, ram, askEach);
    }
}

// Applies one create or drop to every object of the selection that it fits and silently passes
// over the rest. The code is first split into create, drop image and, when both flags are false,
// drop the object itself.
void Metadata::changeObjects(ObjectAction *action)
{
    const int code = action->code();
    const bool create = code == ObjectAction::CreateViewImageCode || code == ObjectAction::CreateTableImageCode ||
                        code == ObjectAction::CreateImagesCode;
    const bool dropImage = code == ObjectAction::DropViewImageCode || code == ObjectAction::DropTableImageCode ||
                           code == ObjectAction::DropImagesCode;
    QString scope;
    QString title;
    if (code == ObjectAction::CreateImagesCode || code == ObjectAction::DropImagesCode ||
        code == ObjectAction::DropTablesAndViewsCode) {
        scope = QStringLiteral("for tables and views selected");
        title = QStringLiteral("Change tables/views");
    } else if (code == ObjectAction::CreateViewImageCode || code == ObjectAction::DropViewImageCode ||
               code == ObjectAction::DropViewCode) {
        scope = QStringLiteral("for views selected");
        title = QStringLiteral("Change views");
    } else {
        scope = QStringLiteral("for tables selected");
        title = QStringLiteral("Change tables");
    }
    // The text is put together from the flags and the scope: CreateViewImageCode gives "Create
    // image for views selected", DropImagesCode "Drop image for tables and views selected",
    // DropTableCode "Drop for tables selected".
    const QString text = (create ? QStringLiteral("Create ") : QStringLiteral("Drop ")) +
                         (create || dropImage ? QStringLiteral("image ") : QString()) + scope;
    const int answer = askForSelection(callbacks, title, text);
    if (answer == 0)
        return;
    const bool askEach = answer == 2;
    // Read only after the question, whose event loop may have destroyed some of the targets.
    QList<DataItem *> targets = action->objects();
    // Only dropping whole tables and views needs the descending ids; image actions and scripts
    // keep the order of the selection.
    if (code == ObjectAction::DropViewCode || code == ObjectAction::DropTableCode ||
        code == ObjectAction::DropTablesAndViewsCode)
        std::stable_sort(targets.begin(), targets.end(), objectIdGreater);
    // Guarded: a drop question of one action runs an event loop in which a
    // refresh may delete a later target.
    QList<QPointer<DataItem>> guarded;
    for (DataItem *item : targets)
        guarded.append(item);
    for (const QPointer<DataItem> &pointer : guarded) {
        DataItem *item = pointer.data();
        if (!item)
            continue;
        DataItemWithMetadata *target = withRoot(item);
        // The kind is tested by class name here, which also accepts derived classes, while
        // performObjectAction compares object names.
        if (item->inherits("Table")) {
            // Dropping the table has no condition on its image. The image actions do: in a mixed
            // selection, Create reaches only the tables without an image and Drop only those whose
            // image can go.
            const int fragmentation = fragmentationOf(item);
            if (code == ObjectAction::DropTableCode || code == ObjectAction::DropTablesAndViewsCode)
                new DropTable(target, askEach);
            else if ((code == ObjectAction::DropTableImageCode || code == ObjectAction::DropImagesCode) &&
                     imageDroppable(fragmentation))
                new DropTableImage(target, askEach);
            else if ((code == ObjectAction::CreateTableImageCode || code == ObjectAction::CreateImagesCode) &&
                     hasNoImage(fragmentation))
                new CreateTableImage(target, askEach);
        } else if (item->inherits("View")) {
            // Creation compares the property itself with valueFalse instead of negating isImage,
            // so a view whose property holds something else is left alone.
            const bool image = isImage(item);
            if (code == ObjectAction::DropViewCode || code == ObjectAction::DropTablesAndViewsCode)
                new DropView(target, askEach);
            else if ((code == ObjectAction::DropViewImageCode || code == ObjectAction::DropImagesCode) && image)
                new DropViewImage(target, askEach);
            else if ((code == ObjectAction::CreateViewImageCode || code == ObjectAction::CreateImagesCode) &&
                     item->property(prop::isImage) == valueFalse)
                new CreateViewImage(target, askEach);
        } else if (item->inherits("ExtScript")) {
            if (code == ObjectAction::DropExtScriptCode)
                new DropScript(target, askEach);
        }
    }
}
