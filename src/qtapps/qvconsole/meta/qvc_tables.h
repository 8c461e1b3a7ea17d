// The items of the objects in a schema: what tables, views and external
// scripts share, what tables and views share, and the table item that takes
// its values and its look in the tree from the catalogue's rows.
#pragma once

#include <QPointer>
#include <QString>

#include "qtapps/qvconsole/meta/qvc_columns.h"
#include "qtapps/qvconsole/meta/qvc_itemproperties.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_schemacollection.h"

class ColumnMetadataItem;
class ContentItem;
class CreateImageTextItem;
class CreateTextItem;
class DependentViewsItem;
class ExternalTableItem;
class FragmentationItem;
class PartialContentItem;
class QMimeData;
class RowCountItem;
class Schema;
class TablePrivilegesItem;

// The double-quoted two-part name every generated statement uses. Quotes
// inside a part are doubled: names come from other users and must not
// change the SQL they are put into.
QString qualifiedName(const QString &schemaName, const QString &objectName);
// One name between double quotes, its own double quotes doubled.
QString quotedIdentifier(const QString &name);

// The item's fragmentation when it is a table, view or script, else 0.
int fragmentationOf(DataItem *item);
// Whether the item (which may be null) stands for a table's image.
bool isImage(DataItem *item);

class TableOrViewOrScript : public DataItemWithMetadata
{
public:
    TableOrViewOrScript(int id, Metadata *root, int schemaId);

    // 0 "S" system table, 1 "T" table (and anything unknown), 2 "V" view,
    // 3 "I" invalidated view, 4 "X" external table; letters exact.
    int tableType() const;
    QString typeText() const;
    bool isExternalTable() const { return tableType() == 4; }

    Schema *schema() const;
    int schemaId() const { return schemaNumber; }
    Database *database() const;
    void logAction(const QString &text);
    void reportJobError(const QString &where, SQLProcessorJob *job);
    void showError(const QString &where, const QString &message, const QString &sql);

    QString createTime() const { return propertyText(this, prop::createTime); }
    QString imageCreateTime() const { return propertyText(this, prop::imageCreateTime); }
    QString qualifiedName() const { return propertyText(this, prop::qualifiedName); }
    int owner() const { return propertyInt(this, prop::owner); }
    int primaryGroup() const { return propertyInt(this, prop::primaryGroup); }
    int fragmentation() const { return propertyInt(this, prop::fragmentation); }
    void setFragmentation(int code);
    bool isHorizontallyFragmented() const { return propertyBool(this, prop::isHorizontallyFragmented); }
    void setHorizontallyFragmented(bool on);
    bool isVerticallyFragmented() const { return propertyBool(this, prop::isVerticallyFragmented); }
    void setVerticallyFragmented(bool on);

    // The signature of the row the object last took its values from, 0
    // when it has none or has changed since (see Table::listSignature).
    quint64 rowSignature() const { return signedRow; }

protected:
    void setQuiet(const QString &key, const QString &value) { setProperty(key, value, false); }
    // Text, "name", "qualifiedName" and "objectprivtext" for a (new) name.
    void setNames(const QString &objectName);
    void setRowSignature(quint64 signature) { signedRow = signature; }

public:
    // After a rename: the item moves to its sorted place under collection
    // and schema.
    static void resort(DataItem *item, DataItem *collection, DataItem *schema);
    // Places an object where insertChildSorted would, in logarithmic time:
    // a collection's objects are kept in order, and a schema's objects are
    // in order among themselves around its four collections.
    static void insertSorted(DataItem *parent, DataItem *item);

private:
    int schemaNumber;
    quint64 signedRow = 0;
};

class TableOrView : public TableOrViewOrScript
{
    Q_OBJECT

public:
    TableOrView(int id, Metadata *root, int schemaId);
    ~TableOrView() override;

    // Made on the first call and kept until the id changes; owned by this
    // item.
    ColumnsItem *columnsItem();
    // Some columns are outside the object's image, or the image is
    // fragmented: the object shows it.
    virtual void fragmentationChanged();
    // Re-reads the columns, asynchronously.
    void update() override;
    // Who holds which privilege on the object; made on the first call and
    // kept, owned by this item.
    TablePrivilegesItem *privilegesItem();

    // Marks the object horizontally fragmented by this predicate.
    virtual void setPredicate(const QString &predicate);
    QString predicate() const { return propertyText(this, prop::predicate); }
    int distribution() const { return propertyInt(this, prop::distribution); }

    void setFetchNotInRam(bool on) { fetchNotInRamFlag = on; }
    bool fetchNotInRam() const { return fetchNotInRamFlag; }

    void setId(int id) override;

    // The detail items, each made on the first call and kept; owned by this
    // item (qvc_detailitems.cpp). The content items take the row limit
    // (-1: none) on every call; the partial content first has the
    // fragmentation read again when the table is horizontally fragmented.
    ContentItem *contentItem(int maxRows);
    PartialContentItem *partialContentItem(int maxRows);
    RowCountItem *rowCountItem();
    CreateTextItem *createTextItem();
    CreateImageTextItem *createImageTextItem();
    ExternalTableItem *externalTableItem();
    FragmentationItem *fragmentationItem();
    ColumnMetadataItem *columnMetadataItem();
    DependentViewsItem *dependentViewsItem();

protected:
    // Lets a subclass or a test supply the columns item before first use.
    void setColumnsItem(ColumnsItem *item);

    bool fetchNotInRamFlag = false;
    bool fetchRowsNotInRamFlag = false;

    // The result description of Table::columnDescription.
    QPointer<DataItem> columnDescriptionItem;

private:
    struct DetailItems;
    void releaseDetailItems();

    ColumnsItem *columns = nullptr;
    TablePrivilegesItem *privileges = nullptr;
    DetailItems *details = nullptr;
};

class Table : public TableOrView
{
    Q_OBJECT

public:
    // fromTreeRow: a row of the schema loader's bulk query (values from
    // position 4) rather than of the table list.
    Table(int id, DataItem *row, Metadata *root, int schemaId, bool fromTreeRow, bool temporary);
    ~Table() override;

    virtual QMimeData *mimeData();

    void setFromRow(DataItem *row, bool fromTreeRow, bool initial);
    void updateFromRow(DataItem *row);
    // A hash of what updateFromRow takes from a row of the table list (at
    // 0) or of the bulk query (at 4), with the vertical fragmentation it
    // leaves; never 0. A table whose rowSignature equals a list row's would
    // not change by that row. Reads the row only: safe on any thread.
    static quint64 listSignature(DataItem *row, int at, bool vertical);
    void setPredicate(const QString &predicate) override;
    // No longer horizontally fragmented: colour and tooltip follow.
    void clearPredicate();
    void fragmentationChanged() override;
    // The description of the table's result columns, from a query that
    // returns no rows; the GUI thread waits for it. Kept until the next
    // call; null without a schema or when the query fails.
    DataItem *columnDescription();

    int uniqueCount() const { return propertyInt(this, prop::uniqueCount); }
    qint64 curSize() const { return currentSize; }
    qint64 histSize() const { return historySize; }
    void setFetchRowsNotInRam(bool on) { fetchRowsNotInRamFlag = on; }
    bool fetchRowsNotInRam() const { return fetchRowsNotInRamFlag; }

    // Colour, icon and tooltip of a table: derived whole from its state on
    // every change, so suffixes never pile up and a table that is no longer
    // fragmented loses its colour and suffix.
    struct Presentation
    {
        QString colour;
        QString icon;
        QString toolTip;
    };
    enum Kind { SystemTable, ExternalTable, TemporaryTable, OrdinaryTable };
    static Presentation presentation(Kind kind, int distribution, bool hasImage, bool horizontally,
                                     bool vertically);

private:
    Kind kind() const;
    bool hasImage() const { return property(QStringLiteral("isimage")) == valueTrue; }
    void present(bool initial);
    void rename(const QString &tableName);

    qint64 currentSize = 0;
    qint64 historySize = 0;
};

class SQLExecutor;

// The tables of one schema, permanent or (after setTempTables) the
// temporary tables that this console's ad-hoc connections made there.
// Results are reconciled with the children by table id.
class Tables : public SchemaCollection
{
    Q_OBJECT

public:
    Tables(Metadata *root, int schemaId);

    void setTempTables(bool temporary);
    bool isTempTables() const { return temporary; }

    // Queries one permanent table of this schema by name and adds or
    // refreshes it.
    void loadTable(DataItem *schema, const QString &name);
    // A row of the schema loader's bulk query.
    Table *addTableFromTreeRow(DataItem *row);
    void removeTable(int id);
    // The server rebuilt table under a new id (an alter of a column's
    // type): later lists name it by that id.
    void tableIdChanged(Table *table, int oldId);

    // The statement texts: the list with "?" for the schema id (or with
    // schemaId written in when it is 0 or more), the single table, the
    // fragmenting predicates.
    static QString listSql(bool temporary, int schemaId = -1);
    static QString singleTableSql(int schemaId, const QString &name);
    static QString predicatesSql();

protected:
    void customEvent(QEvent *event) override;
    QString listKey() const override;
    QString listTextToPrepare() const override { return listSql(temporary); }
    void submitPlain() override;
    bool listsPrepared() const override;
    void lookUpStatements() override;
    void prepareCompanions() override;
    void preparedListSubmitted() override;
    QList<int> knownIds(SQLProcessorJob *job) const override;
    void applyRow(int id, DataItem *row, SQLProcessorJob *job) override;
    void removeMember(int id) override { removeTable(id); }
    RowSignature listRowSignature() const override;
    QHash<int, quint64> memberSignatures() const override;
    quint64 memberSignature(int id) const override;

private:
    bool needsPredicates() const;
    void submitPredicates();
    Table *adopt(int id, DataItem *row, bool fromTreeRow, SQLExecutor *executor);
    // The key of a table of this name filed under a key other than otherThan, or -1.
    int keyOfTableNamed(const QString &name, int otherThan) const;
    void applyPredicates(SQLProcessorJob *job);
    void applySingleTable(SQLProcessorJob *job);

    bool temporary = false;
    QMap<int, Table *> tableMap;
    // The ad-hoc connection whose result listed each temporary table.
    QMap<int, SQLExecutor *> listedBy;
    SQLHSTMT predicatesStatement = SQL_NULL_HSTMT;
    int predicatesParameters[5] = {0, 0, 0, 0, 0};
};
