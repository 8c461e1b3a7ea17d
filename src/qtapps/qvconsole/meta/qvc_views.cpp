#include "qtapps/qvconsole/meta/qvc_views.h"

#include <QTimer>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"

namespace {

const QString keyType = QStringLiteral("type");
const QString keyDistribution = QStringLiteral("distribution");
const QString keyIsImage = QStringLiteral("isimage");
const QString viewsKey = QStringLiteral("Views");

// Where a datum sits in a view-list row and in a bulk row.
struct Layout
{
    int name, type, image, owner, createTime, distribution, imageTime;
};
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
    look.colour = invalidated ? QStringLiteral("magenta") : hasImage ? QStringLiteral("blue") : QString();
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
    setQuiet(keyDistribution, QString::number(row->valueInt(at.distribution)));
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
    return QStringLiteral("select ID, NAME, TYPE, vi.TABLE_ID, dt.OWNER, dt.CREATE_TIME, vi.DISTRIBUTION") +
           (withImageTime ? QStringLiteral(", vi.CREATE_TIME") : QString()) +
           QStringLiteral(" from (select t.NAME, t.ID, t.SCHEMA_ID, t.TYPE, t.OWNER, t.CREATE_TIME from SYS.OXA_TABLE t "
                          "where (t.TYPE='V' or t.TYPE='I') and SCHEMA_ID=") +
           (schemaId < 0 ? QStringLiteral("?") : QString::number(schemaId)) +
           QStringLiteral(") dt left outer join SYS.OXA_VIEW_IMG vi on ID = vi.TABLE_ID order by NAME at now");
}

Views::Views(Metadata *root, int schemaId) : QueriedItem(root, nullptr), schemaNumber(schemaId)
{
    setText(QStringLiteral("Views"));
    setObjectName(QStringLiteral("views"));
    setProperty(QStringLiteral("schemaId"), QString::number(schemaId), false);
}

Schema *Views::schema() const
{
    Metadata *root = metadata();
    return root && root->schemas() ? root->schemas()->schemaById(schemaNumber) : nullptr;
}

bool Views::withImageTime() const
{
    return metadata() && metadata()->serverAtLeast792();
}

void Views::update()
{
    Metadata *root = metadata();
    Schema *owner = schema();
    if (!root || !owner)
        return;
    root->setStatusText(QStringLiteral("Updating views for schema ") + owner->name() + QStringLiteral(" ."));
    Database *db = root->database();
    if (db && db->usePreparedStatements()) {
        listStatement = root->preparedStatement(viewsKey);
        if (listStatement != SQL_NULL_HSTMT)
            updateUsingPreparedStatement();
        else if (root->isPreparing(viewsKey))
            // Another schema's collection prepares the same text.
            QTimer::singleShot(100, this, [this] { update(); });
        else
            createPreparedStatement();
        return;
    }
    submitPlain();
}

void Views::submitPlain()
{
    metadata()->submitQuery(nullptr, listSql(withImageTime(), schemaNumber), this, 1);
}

void Views::createPreparedStatement()
{
    Metadata *root = metadata();
    if (!root || listStatement != SQL_NULL_HSTMT)
        return;
    listStatement = root->preparedStatement(viewsKey);
    if (listStatement != SQL_NULL_HSTMT)
        return;
    preparationRequested = true;
    root->prepareStatement(this, viewsKey, listSql(withImageTime()));
}

void Views::requestUpdate()
{
    if (!metadata())
        return;
    listStatement = metadata()->preparedStatement(viewsKey);
    updateUsingPreparedStatement();
}

void Views::updateUsingPreparedStatement()
{
    Metadata *root = metadata();
    SQLProcessor *worker = root ? root->defaultProcessor() : nullptr;
    if (!worker || listStatement == SQL_NULL_HSTMT || !schema())
        return;
    listParameters[0] = 1;
    listParameters[1] = schemaNumber;
    worker->executePrepared(listSql(withImageTime()), listStatement, listParameters, this, 1);
}

void Views::prepareFailed(SQLProcessorJob *job)
{
    // Reported, then the plain text serves; the next refresh prepares again.
    QueriedItem::prepareFailed(job);
    preparationRequested = false;
    if (metadata() && schema())
        submitPlain();
}

void Views::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    if (SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job())
        jobFinished(job);
    event->accept();
}

View *Views::adopt(int id, DataItem *row, bool fromTreeRow)
{
    auto *view = new View(id, row, metadata(), schemaNumber, fromTreeRow);
    TableOrViewOrScript::insertSorted(this, view);
    viewMap.insert(id, view);
    if (Schema *owner = schema())
        TableOrViewOrScript::insertSorted(owner, view);
    return view;
}

void Views::jobFinished(SQLProcessorJob *job)
{
    Metadata *root = metadata();
    if (!root || !schema()) {
        delete job;
        return;
    }
    if (job->results && !job->errored) {
        QList<int> stale = viewMap.keys();
        const int rows = job->resultRowCount();
        for (int i = 0; i < rows; ++i) {
            DataItem *row = job->resultRow(i);
            const int id = row->valueInt(0);
            if (View *known = viewMap.value(id)) {
                const QString before = known->name();
                known->updateFromRow(row);
                if (known->name() != before)
                    View::resort(known, this, schema());
            } else {
                adopt(id, row, false);
            }
            stale.removeAll(id);
        }
        for (int id : stale)
            removeView(id);
    } else if (job->errored) {
        root->reportJobError(QStringLiteral("Error Updating Views"), job);
    }
    delete job;
    root->setStatusText(QString());
    root->notifyObjectUpdated(this);
}

void Views::removeView(int id)
{
    View *view = viewMap.take(id);
    if (!view)
        return;
    removeChild(view);
    view->deleteLater();
}

View *Views::addViewFromTreeRow(DataItem *row)
{
    // Without its schema the view would hang nowhere: the row is skipped.
    if (!metadata() || !schema())
        return nullptr;
    const int id = row->valueInt(4);
    View *view = viewMap.value(id);
    if (!view)
        view = adopt(id, row, true);
    if (row->columnCount() > 16)
        view->columnsItem()->addColumnFromTreeRow(row);
    return view;
}
