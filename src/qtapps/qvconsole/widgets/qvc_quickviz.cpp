/*
 * Keeps a map from the shape of a result grid to the chart files made for it. The constructor
 * fills it by scanning the quick chart folder, and registerQuickViz adds a chart saved during the
 * run before handing its path to the installed macro manager. One key can hold several charts. The
 * registry owns its records and nothing removes one earlier, so a pointer from records stays valid
 * until the QuickViz is destroyed.
 */
#include "qtapps/qvconsole/widgets/qvc_quickviz.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QDomDocument>
#include <QFile>

#include "qtapps/qvconsole/settings/qvc_xmlpath.h"
#include "qtapps/qvconsole/widgets/qvc_quickvizdialog.h"

namespace {

QuickVizMacros *installedMacros = nullptr;

} // namespace

QuickVizMacros::~QuickVizMacros() = default;

void setQuickVizMacros(QuickVizMacros *macros)
{
    installedMacros = macros;
}

QuickVizMacros *quickVizMacros()
{
    return installedMacros;
}

QuickViz::QuickViz()
{
    const QDir directory(folder());
    if (!directory.exists())
        return;
    // A chart saved without a name is the hidden file ".xml".
    const QStringList names = directory.entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        const QString path = folder() + QLatin1Char('/') + name;
        QFile file(path);
        loadQuickVizFile(file, path);
    }
}

QuickViz::~QuickViz()
{
    qDeleteAll(registry);
}

QString QuickViz::folder()
{
    return QDir::homePath() + QStringLiteral("/.qvconsole/quickviz");
}

// Headers "time" and "cpu" give "QuickViz:time:cpu", so the order of the columns counts; a null
// model gives the bare prefix. The dialog writes this same text as the id of a quick chart file,
// so changing the format cuts existing files off from their grids.
QString QuickViz::modelKey(QAbstractItemModel *model)
{
    QString key = QStringLiteral("QuickViz");
    if (!model)
        return key;
    const int columns = model->columnCount();
    for (int c = 0; c < columns; ++c)
        key += QLatin1Char(':') + model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return key;
}

void QuickViz::loadQuickVizFile(QFile &file, const QString &path)
{
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A file beyond a macro file's bounds is not a chart: its macro load
    // refuses it too.
    QDomDocument document;
    if (!xmlBeyondBounds(&file) && document.setContent(&file)) {
        const QDomElement root = xmlElement(document, "qv7macro", false);
        if (!root.isNull() && root.attribute(QStringLiteral("type")) == QLatin1String("objectaction")) {
            const QString id = root.attribute(QStringLiteral("id"));
            if (!id.isEmpty())
                registry.insert(id, new QuickVizData{path, path});
        }
    }
    file.close();
}

Macro *QuickViz::registerQuickViz(QAbstractItemModel *model, const QString &path, const QString &name)
{
    // The record goes in before the macro is loaded and stays there when loading gives null.
    registry.insert(modelKey(model), new QuickVizData{path, name});
    QuickVizMacros *macros = quickVizMacros();
    return macros ? macros->loadQuickVizMacro(path) : nullptr;
}

QList<const QuickVizData *> QuickViz::records(const QString &key) const
{
    QList<const QuickVizData *> found;
    // A multimap gives the values of a key most recently inserted first.
    for (QuickVizData *record : registry.values(key))
        found.append(record);
    return found;
}

QStringList QuickViz::chartFiles() const
{
    QStringList paths;
    for (const QuickVizData *record : registry)
        paths.append(record->path);
    return paths;
}

void QuickViz::createQuickViz(QAbstractItemModel *model, QString sql, QWidget *parent)
{
    // No pointer is kept: the dialog shows itself and deletes itself when it is cancelled or has
    // saved.
    new QuickVizDialog(model, sql, parent);
}

void QuickViz::editQuickViz(DataItem *) {}
