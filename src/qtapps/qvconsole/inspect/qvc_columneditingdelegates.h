// The editors of the Columns tab's grid: type, new-column type, character
// set, nullability, scale and precision. Each makes one combo or spin box
// for a cell and writes its choice back into the grid's model; the type and
// precision editors also rewrite the row's type text, length, precision and
// character set so that they stay consistent with the chosen type. They
// never talk to the server: the statements are made from the grid later.
//
// The editors address the other cells of a row by the columns of the grid
// they serve: the Columns tab's by default (1 type text, 2 length, 3 scale,
// 4 precision, 7 character set), another grid's when it says so.
#pragma once

#include <QItemDelegate>
#include <QSpinBox>
#include <QStringList>

class DataItem;
class Metadata;

// The type lists the type editors offer, in their order.
namespace columntypes {
QStringList full();
QStringList character();
QStringList numeric();
QStringList newColumn();
} // namespace columntypes

// Where a grid keeps the cells the editors read and rewrite; -1 for a
// cell the grid does not have.
struct EditorColumns
{
    int type = 1;
    int length = 2;
    int scale = 3;
    int precision = 4;
    int charset = 7;
};

// What every column editor shares: its editor covers the cell.
class ColumnEditorDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit ColumnEditorDelegate(QObject *parent = nullptr) : QItemDelegate(parent) {}

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    void setColumns(const EditorColumns &columns) { at = columns; }
    const EditorColumns &columns() const { return at; }

protected:
    EditorColumns at;
};

class ColTypeDelegate : public ColumnEditorDelegate
{
    Q_OBJECT

public:
    explicit ColTypeDelegate(QObject *parent = nullptr);

    // Set once the table's row count is known to be 0: any type may then be
    // chosen. Never reset.
    void setTableEmpty(bool empty) { tableEmpty = empty; }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // The entries offered for a type text in a table with rows: its family.
    static QStringList familyOf(const QString &typeText);

private:
    bool tableEmpty = false;
};

class AddColTypeDelegate : public ColTypeDelegate
{
    Q_OBJECT

public:
    explicit AddColTypeDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};

class CharsetDelegate : public ColumnEditorDelegate
{
    Q_OBJECT

public:
    explicit CharsetDelegate(QObject *parent = nullptr);

    // Binds the list to the server's character sets, once: a filled list
    // stays as it is.
    void setCharsetSource(Metadata *root);
    QStringList charsets() const { return names; }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private slots:
    void charsetChanged(DataItem *item);

private:
    QStringList names;
};

class NullableDelegate : public ColumnEditorDelegate
{
    Q_OBJECT

public:
    explicit NullableDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

class ColScaleDelegate : public ColumnEditorDelegate
{
    Q_OBJECT

public:
    explicit ColScaleDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

class ColPrecisionDelegate : public ColumnEditorDelegate
{
    Q_OBJECT

public:
    explicit ColPrecisionDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

// The precision of an integer column: it moves only among 3, 5, 10 and 19,
// the precisions of TINYINT, SMALLINT, INTEGER and BIGINT, at most one type
// from the last value it accepted.
class IntPrecisionSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    IntPrecisionSpinBox(int value, QWidget *parent);

    // Where a value v moves from the last accepted value l.
    static int step(int last, int value);

private slots:
    void myValueChanged(int value);

private:
    int last;
};
