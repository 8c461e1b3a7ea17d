// Quick charts of result grids. A user turns a grid into a chart through
// the grid's "Quick Viz" menu and the QuickVizDialog; the dialog writes a
// chart macro file. A quick chart file (in ~/.qvconsole/quickviz) carries
// the shape of the result it was made for, the key of its column headers
// (QuickViz::modelKey), and is offered again for every grid of that shape,
// in this and later runs. QuickViz keeps the registry of those files by key.
//
// Loading a file as a macro, listing the macros of a key and running them
// belong to the macro manager, which sits above the widgets: it installs a
// QuickVizMacros at start-up. Without one, files are saved and registered,
// but nothing is loaded or shown, and grids list no saved charts.
#pragma once

#include <QList>
#include <QMultiMap>
#include <QObject>
#include <QString>
#include <QStringList>

class DataItem;
class Macro;
class QAbstractItemModel;
class QAction;
class QFile;
class QWidget;

// One registered quick chart file.
struct QuickVizData
{
    QString path;
    // The chart's name; for a file found at start-up, its path again.
    QString name;
};

// What the widgets ask of the macro manager for quick charts.
class QuickVizMacros
{
public:
    virtual ~QuickVizMacros();

    // The macro of that file, loaded or read again; null when the file
    // cannot be read or is no valid macro.
    virtual Macro *loadQuickVizMacro(const QString &path) = 0;
    // The macros registered for a result shape's key, most recently
    // registered first; files that give no macro are left out.
    virtual QList<Macro *> quickVizMacros(const QString &key) = 0;
    // Stores object among the macro's variables under name.
    virtual void setVariable(Macro *macro, const QString &name, QObject *object) = 0;
    // The macro's action (owned by the macro) with listener, when that
    // widget listens for macro actions, as the one it tells when triggered.
    virtual QAction *macroAction(Macro *macro, QWidget *listener) = 0;
    // Hands the macro's action to listener, when it listens for macro
    // actions, as if the user had triggered it: the main window shows the
    // macro's report.
    virtual void showMacro(Macro *macro, QWidget *listener) = 0;
};

// The installed macro side, null until the macros register it; the caller
// keeps ownership.
void setQuickVizMacros(QuickVizMacros *macros);
QuickVizMacros *quickVizMacros();

class QuickViz : public QObject
{
    Q_OBJECT

public:
    // Registers the files of the quick chart folder that name a shape.
    QuickViz();
    ~QuickViz() override;
    QuickViz(const QuickViz &) = delete;
    QuickViz &operator=(const QuickViz &) = delete;

    static QString folder();
    // "QuickViz", then ":" and the horizontal header of every column.
    static QString modelKey(QAbstractItemModel *model);

    // Registers a saved chart file under the id of its qv7macro root (type
    // "objectaction"); files that do not parse or name no id are skipped.
    void loadQuickVizFile(QFile &file, const QString &path);
    // Registers (path, name) under the model's key and loads the file as a
    // macro; the macro, or null.
    Macro *registerQuickViz(QAbstractItemModel *model, const QString &path, const QString &name);
    // The records of a key, most recently registered first.
    QList<const QuickVizData *> records(const QString &key) const;
    // Every registered chart file's path.
    QStringList chartFiles() const;

public slots:
    // Shows a modeless QuickVizDialog on the grid's model and SQL text.
    void createQuickViz(QAbstractItemModel *model, QString sql, QWidget *parent);
    void editQuickViz(DataItem *data);

private:
    QMultiMap<QString, QuickVizData *> registry;
};
