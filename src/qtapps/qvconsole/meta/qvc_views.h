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

    bool isInvalidated() const { return property(QStringLiteral("type")) == QLatin1String("I"); }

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
class Views : public QueriedItem
{
    Q_OBJECT

public:
    Views(Metadata *root, int schemaId);

    Schema *schema() const;
    void update() override;
    void requestUpdate() override;
    void jobFinished(SQLProcessorJob *job) override;
    void prepareFailed(SQLProcessorJob *job) override;

    void removeView(int id);
    View *addViewFromTreeRow(DataItem *row);
    View *viewById(int id) const { return viewMap.value(id); }

    // The list with "?" for the schema id, or with schemaId written in.
    static QString listSql(bool withImageTime, int schemaId = -1);

public slots:
    void createPreparedStatement();
    void updateUsingPreparedStatement();

protected:
    void customEvent(QEvent *event) override;

private:
    bool withImageTime() const;
    void submitPlain();
    View *adopt(int id, DataItem *row, bool fromTreeRow);

    int schemaNumber;
    bool preparationRequested = false;
    QMap<int, View *> viewMap;
    SQLHSTMT listStatement = SQL_NULL_HSTMT;
    int listParameters[5] = {1, 0, 0, 0, 0};
};
