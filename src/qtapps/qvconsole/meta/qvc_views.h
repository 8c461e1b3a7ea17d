// The views of a schema: the collection that lists them, plain and
// invalidated, and the view item that shows its state (invalidated, imaged,
// by distribution) in the tree.
#pragma once

#include <QMap>

#include "qtapps/qvconsole/meta/qvc_sqlprettyprinter.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

class View : public TableOrView, public SQLPrettyPrinter
{
    Q_OBJECT

public:
    // fromTreeRow: a row of the schema loader's bulk query rather than of
    // the view list.
    View(int id, DataItem *row, Metadata *root, int schemaId, bool fromTreeRow);
    ~View() override;

    void setFromRow(DataItem *row, bool fromTreeRow, bool initial);
    // A known view from the view list: its name, state and look follow.
    void updateFromRow(DataItem *row);

    struct Presentation
    {
        QString colour;
        QString icon;
        QString toolTip;
    };
    // Colour, icon and tooltip from the type letter, the distribution and
    // whether the view has an image: derived whole on every change.
    static Presentation presentation(bool invalidated, int distribution, bool hasImage);

private:
    void apply(const QString &name, const QString &type, bool hasImage, bool initial);
};

// The views of one schema. Results are reconciled with the children by
// view id; the schema loader's bulk rows add views and their columns.
class Views : public SchemaCollection
{
    Q_OBJECT

public:
    Views(Metadata *root, int schemaId);

    void removeView(int id);
    View *addViewFromTreeRow(DataItem *row);

    // The list with "?" for the schema id, or with schemaId written in.
    static QString listSql(bool withImageTime, int schemaId = -1);

protected:
    QString listKey() const override { return QStringLiteral("Views"); }
    QString listTextToPrepare() const override { return listSql(withImageTime()); }
    void submitPlain() override;
    QList<int> knownIds(SQLProcessorJob *) const override { return viewMap.keys(); }
    void applyRow(int id, DataItem *row, SQLProcessorJob *job) override;
    void removeMember(int id) override { removeView(id); }

private:
    bool withImageTime() const;
    View *adopt(int id, DataItem *row, bool fromTreeRow);

    QMap<int, View *> viewMap;
};
