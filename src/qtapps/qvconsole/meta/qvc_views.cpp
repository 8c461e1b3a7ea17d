/*
 * Turns server rows into view entries in the metadata tree and keeps their name, colour, icon and
 * tooltip in step with later rows. Rows arrive in two column orders, so a layout table is picked
 * first, and creation and refresh then share setFromRow and apply. The collection indexes its
 * views by id and also places each new one under the schema, while the view registers itself with
 * the metadata root and unregisters on destruction.
 */
#include "qtapps/qvconsole/meta/qvc_views.h"

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"

namespace {

const QString keyType = QStringLiteral("type");
const QString keyDistribution = QStringLiteral("distribution");
const QString keyIsImage = QStringLiteral("isimage");

// Where a datum sits in a view-list row and in a bulk row.
struct Layout
{
    int name, type, image, owner, createTime, distribution, imageTime;
};
// Zero-based columns that follow the select order in listSql: ID is 0, NAME 1, and vi.TABLE_ID,
// the image id, 3. Reordering that select list means changing these numbers as well.
const Layout listLayout{1, 2, 3, 4, 5, 6, 7};
const Layout treeLayout{5, 7, 15, 6, 8, 11, 26};

// A view has an image when its image id is a number (null otherwise).
bool imagePresent(DataItem *row, int column)
{
    bool ok = false;
    row->values().value(column).toInt(&ok);
    return ok;
}

} // namespace

// ---------------------------------------------------------------- View

View::View(int id, DataItem *row, Metadata *root, int schemaId, bool fromTreeRow) : TableOrView(id, root, schemaId)
{
    setObjectName(QStringLiteral("view"));
    // Must run before registerView, so that the view is registered under its final name; passing
    // initial as true keeps apply from registering it too.
    setFromRow(row, fromTreeRow, true);
    if (root)
        root->registerView(this);
}

View::~View()
{
    if (Metadata *root = metadata())
        root->unregisterView(this);
}

View::Presentation View::presentation(bool invalidated, int distribution, bool hasImage)
{
    static const char *const icons[] = {":/images/view0-16.png", ":/images/view1-16.png", ":/images/view2-16.png",
                                        ":/images/view3-16.png", ":/images/view4-16.png", ":/images/view1-16.png"};
    static const char *const toolTips[] = {"view with random image",    "view with random image",
                                           "view with replicated image", "view with hashed image",
                                           "view with hashed replicated image", "view with hashed random image"};
    Presentation look;
    // Invalidation wins over an image: such a view is magenta even when an image id is present.
    look.colour = invalidated ? QStringLiteral("magenta") : hasImage ? QStringLiteral("blue") : QString();
    // The distribution indexes both arrays, so the bounds check must match their six entries.
    // Distribution 0 without an image takes the first icon but the plain tooltip "view"; 2 gives
    // "view with replicated image"; -1 falls through to the general icon.
    if (distribution >= 0 && distribution <= 5) {
        look.icon = QString::fromLatin1(icons[distribution]);
        look.toolTip = distribution == 0 && !hasImage ? QStringLiteral("view") : QString::fromLatin1(toolTips[distribution]);
    } else {
        look.icon = QStringLiteral(":/images/view16.png");
        look.toolTip = hasImage ? QStringLiteral("view image") : QStringLiteral("view");
    }
    return look;
}

void View::apply(const QString &viewName, const QString &type, bool hasImage, bool initial)
{
    const bool invalidated = type == QLatin1String("I");
    // An invalidated view keeps whatever image state it had.
    if (!invalidated)
        setQuiet(keyIsImage, hasImage ? valueTrue : valueFalse);
    setQuiet(keyType, type);
    if (viewName != name()) {
        Metadata *root = metadata();
        const bool registered = !initial && root;
        // Unregistering has to happen while the old name is still set, and registering after the
        // new one is.
        if (registered)
            root->unregisterView(this);
        setNames(viewName);
        if (registered)
            root->registerView(this);
    }
    const Presentation look = presentation(invalidated, distribution(), hasImage && !invalidated);
    if (initial)
        setQuiet(keyForeground, look.colour);
    else if (foreground() != look.colour)
        setForeground(look.colour);
    setToolTip(look.toolTip);
    if (Metadata *root = metadata())
        setIcon(root->icon(look.icon));
}

void View::setFromRow(DataItem *row, bool fromTreeRow, bool initial)
{
    Metadata *root = metadata();
    if (!row || !schema())
        return;
    const Layout &at = fromTreeRow ? treeLayout : listLayout;
    setQuiet(QStringLiteral("owner"), row->valueString(at.owner));
    setQuiet(QStringLiteral("createTime"), row->valueString(at.createTime));
    // Stored ahead of the apply call, which asks distribution() when it works out the look.
    setQuiet(keyDistribution, QString::number(row->valueInt(at.distribution)));
    // Column 7 of a list row exists only when listSql was asked for the image time, which depends
    // on the same server check.
    if (root && root->serverAtLeast792())
        setQuiet(QStringLiteral("imageCreateTime"), row->valueString(at.imageTime));
    apply(row->valueString(at.name), row->valueString(at.type), imagePresent(row, at.image), initial);
}

void View::updateFromRow(DataItem *row)
{
    // The same as on creation: a refresh follows a rename, and the look is
    // derived afresh from the type, the distribution and the image.
    setFromRow(row, false, false);
}

// ---------------------------------------------------------------- Views

QString Views::listSql(bool withImageTime, int schemaId)
{
    // The outer join keeps views that have no image; their image columns come back null. A
    // negative schemaId leaves a "?" parameter in the text, while 12 would give "SCHEMA_ID=12".
    return QStringLiteral("select ID, NAME, TYPE, vi.TABLE_ID, dt.OWNER, dt.CREATE_TIME, vi.DISTRIBUTION") +
           (withImageTime ? QStringLiteral(", vi.CREATE_TIME") : QString()) +
           QStringLiteral(" from (select t.NAME, t.ID, t.SCHEMA_ID, t.TYPE, t.OWNER, t.CREATE_TIME from SYS.OXA_TABLE t "
                          "where (t.TYPE='V' or t.TYPE='I') and SCHEMA_ID=") +
           (schemaId < 0 ? QStringLiteral("?") : QString::number(schemaId)) +
           QStringLiteral(") dt left outer join SYS.OXA_VIEW_IMG vi on ID = vi.TABLE_ID order by NAME at now");
}

Views::Views(Metadata *root, int schemaId)
    : SchemaCollection(root, schemaId, QStringLiteral("views"), QStringLiteral("Error Updating Views"))
{
    setText(QStringLiteral("Views"));
    setObjectName(QStringLiteral("views"));
    setProperty(QStringLiteral("schemaId"), QString::number(schemaId), false);
}

bool Views::withImageTime() const
{
    return metadata() && metadata()->serverAtLeast792();
}

void Views::submitPlain()
{
    metadata()->submitQuery(nullptr, listSql(withImageTime(), schemaNumber), this, 1);
}

View *Views::adopt(int id, DataItem *row, bool fromTreeRow)
{
    // The new view gets two parents, this collection and, if there is one, the schema, plus an
    // entry in viewMap for later lookups by id.
    auto *view = new View(id, row, metadata(), schemaNumber, fromTreeRow);
    TableOrViewOrScript::insertSorted(this, view);
    viewMap.insert(id, view);
    if (Schema *owner = schema())
        TableOrViewOrScript::insertSorted(owner, view);
    return view;
}

void Views::applyRow(int id, DataItem *row, SQLProcessorJob *)
{
    if (!refreshKnown(viewMap.value(id), row))
        adopt(id, row, false);
}

void Views::removeView(int id)
{
    // Taking the entry out of the map first means no later lookup can return a view that is
    // waiting for deletion. An unknown id changes nothing.
    View *view = viewMap.take(id);
    if (!view)
        return;
    removeChild(view);
    view->deleteLater();
}

View *Views::addViewFromTreeRow(DataItem *row)
{
    return objectFromTreeRow(viewMap, row, [&](int id) { return adopt(id, row, true); });
}
