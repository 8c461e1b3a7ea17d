// The detail items of a table or view: its rows (all of them, or the part
// held in RAM), its row count, the statements that recreate it and its
// image, the views that depend on it, its external-table bindings, its
// fragmentation predicate and the description of its columns. The owning
// TableOrView makes each on first use and keeps it; the views start their
// updates. DependenciesItem is the connection's one list of every view
// dependency, kept by the root.
#pragma once

#include <QString>

#include "qtapps/qvconsole/meta/qvc_itemproperties.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_sqlprettyprinter.h"

class TableOrView;

// An item that runs a statement prepared once per connection under a key
// when the connection uses prepared statements, with the owner's id bound,
// and its text otherwise. While the key is being prepared an update
// submits nothing; the root updates the item again once the handle is
// cached.
class KeyedDetailItem : public QueriedItem
{
    Q_OBJECT

public:
    KeyedDetailItem(Metadata *root, DataItem *owner);

    void requestUpdate() override;

protected:
    // The prepared form under key with one parameter, the owner's id, when
    // the connection prepares; else literal as the text.
    void choose(const QString &key, const QString &preparedSql, const QString &literal);

private:
    QString cacheKey;
};

// Every row of a table or view; they come in batches (rows()).
class ContentItem : public QueriedItem
{
    Q_OBJECT

public:
    ContentItem(Metadata *root, TableOrView *owner, int schemaId);
};

// The part of a table held in RAM: the columns of its image and, when it is
// horizontally fragmented, the rows its predicate selects. Its rows come
// in batches as the content's do.
class PartialContentItem : public QueriedItem
{
    Q_OBJECT

public:
    PartialContentItem(Metadata *root, TableOrView *owner, int schemaId);

    // Whether the table had a column in RAM when the item was made.
    bool hasRamColumns() const { return ramColumns; }
    void requestUpdate() override;

public slots:
    // As requestUpdate, with the rows chosen by that fragmentation item.
    void fragChanged(DataItem *item);

private:
    // "select " + the quoted RAM columns + " from " + the table, with
    // found telling whether there was a RAM column.
    QString selectFromRamColumns(bool *found) const;

    bool ramColumns = false;
};

class RowCountItem : public QueriedItem
{
    Q_OBJECT

public:
    RowCountItem(Metadata *root, TableOrView *owner, int schemaId);
};

// The statement that created the object, joined from its stored pieces and
// kept on the owner as "createText".
class CreateTextItem : public QueriedItem, public SQLPrettyPrinter
{
    Q_OBJECT

public:
    CreateTextItem(Metadata *root, TableOrView *owner);

    void requestUpdate() override;
    void takeResults(DataItem *results) override;
    QString createText() const;
};

// The statement that recreates the object's image, taken from the server's
// explanation and kept on the owner as "createImageText".
class CreateImageTextItem : public QueriedItem, public SQLPrettyPrinter
{
    Q_OBJECT

public:
    CreateImageTextItem(Metadata *root, TableOrView *owner);

    void takeResults(DataItem *results) override;
    QString createImageText() const;
};

class DependenciesItem : public QueriedItem
{
    Q_OBJECT

public:
    DependenciesItem(Metadata *root, DataItem *owner);

    void requestUpdate() override;
    // Rows of 4 columns (view id and name, object id and name) instead of 6
    // (with the schema names); decided again at every update.
    bool legacyLayout = false;
};

class DependentViewsItem : public QueriedItem
{
    Q_OBJECT

public:
    DependentViewsItem(Metadata *root, TableOrView *owner);

    void requestUpdate() override;
};

class ExternalTableItem : public KeyedDetailItem
{
    Q_OBJECT

public:
    ExternalTableItem(Metadata *root, DataItem *owner);
};

// Reads a table's horizontal fragmentation predicate and publishes it on
// itself and on the table.
class FragmentationItem : public KeyedDetailItem
{
    Q_OBJECT

public:
    FragmentationItem(Metadata *root, DataItem *owner);

    void takeResults(DataItem *results) override;
    QString predicate() const { return property(prop::predicate); }
    bool isHorizontallyFragmented() const
    {
        return property(prop::horizontallyFragmented) == valueTrue;
    }
};

// The description of the object's columns, read from an empty result.
class ColumnMetadataItem : public QueriedItem
{
    Q_OBJECT

public:
    ColumnMetadataItem(Metadata *root, TableOrView *owner, int schemaId);

    void requestUpdate() override;

protected:
    void customEvent(QEvent *event) override;
};
