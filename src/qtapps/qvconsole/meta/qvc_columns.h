// The columns of a table or view. ColumnsItem is the "Columns" detail item:
// its rows are the columns as the server's catalogue lists them, and it
// keeps one ColumnItem per column number as a child of the table or view in
// the object tree, each with an icon and a tooltip for its type and its
// comment. The schemas' bulk load feeds columns in row by row without a
// query and later attaches their comments.
#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "qtapps/qvconsole/meta/qvc_querieditem.h"

class ColumnItem;
class TableOrView;
class TableOrViewOrScript;

// The numeric types of columns as the console shows them.
struct ColumnTypeLook
{
    const char *icon;
    const char *toolTip; // "" for a type without a tooltip prefix
};
// Icon and tooltip prefix of a numeric type code; the plain field icon and
// no prefix for any code the console does not know.
ColumnTypeLook columnTypeLook(int numType);
// The code of a numeric type name ("Decimal" 21), or text read as a decimal
// number, or 0. withOwnNames adds the names "Binary" (11) and "NVarchar"
// (306) that only the columns statements write themselves.
int columnTypeCode(const QString &text, bool withOwnNames);
// A comment as tooltips show it: at most 100 characters, its first line,
// in single quotes after a blank; empty stays empty.
QString shortComment(const QString &comment);

class ColumnsItem : public QueriedItem
{
    Q_OBJECT

public:
    // The schema id is not needed: the owner knows its own.
    ColumnsItem(Metadata *root, TableOrView *owner, int schemaId = 0);
    ~ColumnsItem() override;

    int columnCount() override;
    QVariant headerData(int section) override;
    void requestUpdate() override;
    void takeResults(DataItem *results) override;
    // Reports the failure, then runs the text with the id written in; the
    // next update prepares again.
    void prepareFailed(SQLProcessorJob *job) override;

    // One column of a bulk-load row (values 16 on).
    void addColumnFromTreeRow(DataItem *row);
    ColumnItem *columnById(int seq) const;
    // The column items' names in column order.
    QStringList columnNames() const;
    void removeColumn(int seq);

    // The statement texts, chosen by what the server offers: A with the
    // numeric type names of 305, B with the comment table, C from 7.0.0,
    // D before (plain only). "?" stands for the table id.
    enum TextCase { TextA, TextB, TextC, TextD };
    static QString statementText(TextCase which);
    static int parameterCount(TextCase which);
    static QString plainText(TextCase which, int tableId);

private:
    TextCase chooseText() const;
    TableOrView *table() const;

    QMap<int, QPointer<ColumnItem>> columnsBySeq;
};

class ColumnItem : public QueriedItem
{
    Q_OBJECT

public:
    // row: a row of a columns statement, or of the bulk load (fromTree).
    ColumnItem(int seq, DataItem *row, Metadata *root, TableOrViewOrScript *owner, bool fromTree);

    int columnCount() override;
    QVariant headerData(int section) override;
    QString toolTip() override;
    // Refreshes this one column.
    void requestUpdate() override;
    // The first row of a job's result; a result without rows (the column
    // is gone) changes nothing.
    void takeResults(DataItem *results) override;
    // A row of the columns item's own result.
    void takeRow(DataItem *row);
    void setComment(const QString &comment);

    int numTypeCode() const;

    // The single-column texts: E from 7.2.1 ("?" the table id, then the
    // column number), the pieces of F from 7.0.0 and of G before.
    static QString singleColumnText();
    static QString plainSingleColumnText(int tableId, int seq, bool atLeast721, bool atLeast700);

private:
    void setFromRow(DataItem *row, bool fromTree);

    QPointer<TableOrView> table;
};

// The information tab's item: filled by hand with property and value rows,
// never from the server.
class InfoItem : public QueriedItem
{
    Q_OBJECT

public:
    InfoItem();
};

// A column that a column editor is adding: the alter-table text tells new
// columns from existing ones by this class.
class NewColumnItem : public DataItem
{
public:
    NewColumnItem() = default;
};
