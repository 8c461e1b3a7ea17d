/*
 * Provides the in-cell editors of a column definitions grid and keeps the cells of a row in step
 * with what is chosen in them. For each edit the view calls createEditor, then setEditorData to
 * load the cell, then setModelData to store the result; a null from createEditor means the cell
 * gets no editor. The delegates keep no row data: they reach the other cells of the row through
 * the column numbers in at. Type and precision depend on each other, so ColTypeDelegate rebuilds
 * the type text from the size cells, and ColPrecisionDelegate does the same and can also switch an
 * integer column to another integer type.
 */
#include "qtapps/qvconsole/inspect/qvc_columneditingdelegates.h"

#include <QComboBox>

#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"

namespace {

// Reads another cell of the same row as display text; a column of -1, meaning the grid has no such
// cell, gives an empty text.
QString cellText(const QModelIndex &index, int column)
{
    return column < 0 ? QString() : index.sibling(index.row(), column).data(Qt::DisplayRole).toString();
}

// An empty or non-numeric cell counts as 0, because toInt returns 0 when it cannot convert.
int cellInt(const QModelIndex &index, int column)
{
    return cellText(index, column).toInt();
}

// A grid without the cell keeps nothing of it.
void write(QAbstractItemModel *model, const QModelIndex &index, int column, const QVariant &value)
{
    if (column >= 0)
        model->setData(index.sibling(index.row(), column), value, Qt::EditRole);
}

// The comparison is case-sensitive, so callers that may meet lower-case type names convert the
// text to upper case first.
bool startsWithAny(const QString &text, std::initializer_list<const char *> prefixes)
{
    for (const char *prefix : prefixes) {
        if (text.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

bool isAnyOf(const QString &text, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (text == QLatin1String(name))
            return true;
    }
    return false;
}

// The text before the first "(" unless that "(" comes first.
QString baseOf(const QString &typeText)
{
    const int open = typeText.indexOf(QLatin1Char('('));
    return open > 0 ? typeText.left(open) : typeText;
}

// The longest entry the text begins with (case as it is); the first entry
// when none does.
void selectLongestPrefix(QComboBox *combo, const QString &text)
{
    // The longest match has to win because entries are prefixes of one another: "TIMESTAMP WITH
    // TIMEZONE" begins with TIME, with TIMESTAMP and with its own full entry, and only the last is
    // right. Sizes do no harm, as "VARCHAR(20)" still begins with VARCHAR.
    int best = -1;
    int bestLength = -1;
    for (int i = 0; i < combo->count(); ++i) {
        const QString entry = combo->itemText(i);
        if (text.startsWith(entry) && entry.size() > bestLength) {
            best = i;
            bestLength = entry.size();
        }
    }
    if (best >= 0)
        combo->setCurrentIndex(best);
}

// Tells which type texts take a single size in brackets when they are rebuilt. Only the beginning
// is compared, so VARCHAR and VARCHAR(20) both qualify.
bool isCharacterType(const QString &text)
{
    return startsWithAny(text, {"CHAR", "VARCHAR", "VARBINARY", "NCHAR", "NVARCHAR"});
}

} // namespace

namespace columntypes {

// The entries are more than labels: ColTypeDelegate::setModelData compares the chosen text with
// type names, so a changed spelling here must be changed there too.
QStringList full()
{
    return {"CHAR",    "VARCHAR", "NCHAR", "NVARCHAR", "BINARY",    "VARBINARY",          "INTEGER",
            "BIGINT",  "SMALLINT", "TINYINT", "DECIMAL", "DOUBLE PRECISION", "FLOAT", "NUMERIC",
            "REAL",    "DATE",     "TIME",    "TIMESTAMP", "TIME WITH TIMEZONE", "TIMESTAMP WITH TIMEZONE",
            "INTERVAL"};
}

QStringList character()
{
    return {"CHAR", "VARCHAR", "NCHAR", "NVARCHAR", "BINARY", "VARBINARY"};
}

QStringList numeric()
{
    return {"INTEGER", "BIGINT", "SMALLINT", "TINYINT", "DECIMAL", "DOUBLE PRECISION", "FLOAT", "NUMERIC", "REAL"};
}

// Holds the same types as full() in another order, so a type added to one belongs in the other.
// CHAR comes first and is therefore what the editor shows for a cell without a type.
QStringList newColumn()
{
    return {"CHAR",      "BINARY", "DECIMAL",  "INTEGER",            "BIGINT",
            "SMALLINT",  "TINYINT", "NUMERIC", "DOUBLE PRECISION",   "FLOAT",
            "REAL",      "DATE",    "TIME",    "TIMESTAMP",          "TIME WITH TIMEZONE",
            "TIMESTAMP WITH TIMEZONE", "INTERVAL", "VARBINARY", "VARCHAR", "NCHAR",
            "NVARCHAR"};
}

} // namespace columntypes

void ColumnEditorDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

// ---------------------------------------------------------------- type

ColTypeDelegate::ColTypeDelegate(QObject *parent) : ColumnEditorDelegate(parent) {}

// Limits a column that may hold values to related types. Types that carry sizes are matched by
// prefix, so "decimal(18,2)" finds the numeric list, while INTEGER and the like must match
// exactly.
QStringList ColTypeDelegate::familyOf(const QString &typeText)
{
    const QString upper = typeText.toUpper();
    if (startsWithAny(upper, {"CHAR", "VARCHAR", "NCHAR", "NVARCHAR", "BINARY", "VARBINARY"}))
        return columntypes::character();
    if (startsWithAny(upper, {"DECIMAL", "NUMERIC", "DOUBLE"}) ||
        isAnyOf(upper, {"FLOAT", "REAL", "INTEGER", "BIGINT", "TINYINT", "SMALLINT"}))
        return columntypes::numeric();
    // A date, time or interval type is offered only itself, so it cannot be changed while the
    // table has rows.
    if (isAnyOf(upper, {"DATE", "TIME", "TIMESTAMP", "TIME WITH TIMEZONE", "TIMESTAMP WITH TIMEZONE", "INTERVAL"}))
        return {upper};
    // An unknown type gives an empty combo, which setModelData recognises by its empty current
    // text.
    return {};
}

QWidget *ColTypeDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *combo = new QComboBox(parent);
    combo->addItems(tableEmpty ? columntypes::full() : familyOf(cellText(index, at.type)));
    return combo;
}

void ColTypeDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        selectLongestPrefix(combo, index.data(Qt::DisplayRole).toString());
}

// Stores the chosen type and then adjusts the cells that depend on it. Integer and floating types
// get set sizes and lose their character set; character and decimal types take their sizes from
// the row; the remaining types are stored as the bare name.
void ColTypeDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (!combo)
        return;
    const QString type = combo->currentText();
    // An empty combo (a type outside every family) changes nothing: the
    // column keeps its type rather than losing it.
    if (type.isEmpty())
        return;
    write(model, index, at.type, type);
    struct Fixed
    {
        const char *name;
        int length;
        int precision;
    };
    // For the four integer types the length is the precision plus one, as in INTEGER with 11 and
    // 10. ColPrecisionDelegate::setModelData has the same integer figures in its own table, and
    // the two must agree.
    static const Fixed fixed[] = {{"INTEGER", 11, 10}, {"BIGINT", 20, 19}, {"SMALLINT", 6, 5},
                                  {"TINYINT", 4, 3},   {"REAL", 13, 7}};
    for (const Fixed &each : fixed) {
        if (type == QLatin1String(each.name)) {
            write(model, index, at.length, each.length);
            write(model, index, at.precision, each.precision);
            write(model, index, at.charset, QString());
            return;
        }
    }
    if (type == QLatin1String("FLOAT") || type.startsWith(QLatin1String("DOUBLE"))) {
        write(model, index, at.length, 22);
        write(model, index, at.precision, 15);
        write(model, index, at.charset, QString());
    } else if (isCharacterType(type)) {
        // Replaces the bare name written above with one that carries the size: VARCHAR with 20 in
        // the precision cell becomes VARCHAR(20). The character set stays, since it still applies.
        write(model, index, at.type,
              baseOf(type) + QLatin1Char('(') + cellText(index, at.precision) + QLatin1Char(')'));
    } else if (startsWithAny(type, {"DECIMAL", "NUMERIC"})) {
        // DECIMAL and NUMERIC both have seven letters, so left(7) is the whole name. With
        // precision 18 and scale 2 the cell becomes DECIMAL(18,2).
        write(model, index, at.type,
              type.left(7) + QLatin1Char('(') + cellText(index, at.precision) + QLatin1Char(',') +
                  cellText(index, at.scale) + QLatin1Char(')'));
        write(model, index, at.charset, QString());
    }
}

AddColTypeDelegate::AddColTypeDelegate(QObject *parent) : ColTypeDelegate(parent) {}

// A column that is still to be added holds no values, so every type is offered whatever the cell
// says or setTableEmpty was told. Loading and storing are inherited from ColTypeDelegate.
QWidget *AddColTypeDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *combo = new QComboBox(parent);
    combo->addItems(columntypes::newColumn());
    return combo;
}

// ---------------------------------------------------------------- character set

CharsetDelegate::CharsetDelegate(QObject *parent) : ColumnEditorDelegate(parent) {}

// Can be called repeatedly: while the list is still empty each call tries again, and the unique
// connection keeps repeated calls from connecting the same item twice.
void CharsetDelegate::setCharsetSource(Metadata *root)
{
    if (!names.isEmpty() || !root)
        return;
    SimpleQueriedItem *item = root->characterSetsItem();
    if (!item)
        return;
    // Takes the children the item already has; those that arrive later come in through the
    // itemChanged connection below.
    charsetChanged(item);
    connect(item, &DataItem::itemChanged, this, &CharsetDelegate::charsetChanged, Qt::UniqueConnection);
}

// Rebuilds the whole list instead of adding to it, so repeated signals leave no duplicates; a null
// item empties it. A combo that is already open keeps the entries it was made with.
void CharsetDelegate::charsetChanged(DataItem *item)
{
    names.clear();
    if (!item)
        return;
    for (int i = 0; i < item->childCount(); ++i)
        names.append(item->child(i)->valueString(0));
}

// Only character types have a character set, so for other rows no editor opens.
QWidget *CharsetDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    if (!startsWithAny(cellText(index, at.type), {"CHAR", "VARCHAR", "NCHAR", "NVARCHAR"}))
        return nullptr;
    auto *combo = new QComboBox(parent);
    combo->addItems(names);
    return combo;
}

void CharsetDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        selectLongestPrefix(combo, index.data(Qt::DisplayRole).toString());
}

void CharsetDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        model->setData(index, combo->currentText(), Qt::EditRole);
}

// ---------------------------------------------------------------- nullability

NullableDelegate::NullableDelegate(QObject *parent) : ColumnEditorDelegate(parent) {}

// A cell whose text begins with neither entry, for instance an empty one, leaves the combo on its
// first entry, "no".
QWidget *NullableDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *combo = new QComboBox(parent);
    combo->addItems({QStringLiteral("no"), QStringLiteral("yes")});
    return combo;
}

void NullableDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        selectLongestPrefix(combo, index.data(Qt::DisplayRole).toString());
}

void NullableDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        model->setData(index, combo->currentText(), Qt::EditRole);
}

// ---------------------------------------------------------------- scale

ColScaleDelegate::ColScaleDelegate(QObject *parent) : ColumnEditorDelegate(parent) {}

// Scale exists only for NUMERIC and DECIMAL; the type text is matched by prefix, so its sizes may
// follow the name.
QWidget *ColScaleDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    if (!startsWithAny(cellText(index, at.type).toUpper(), {"NUMERIC", "DECIMAL"}))
        return nullptr;
    auto *box = new QSpinBox(parent);
    box->setMinimum(0);
    box->setMaximum(50);
    return box;
}

void ColScaleDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QSpinBox *>(editor))
        box->setValue(index.data(Qt::DisplayRole).toString().toInt());
}

void ColScaleDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QSpinBox *>(editor)) {
        // Takes in text that was typed but not yet turned into a value, so that value() below
        // returns what the user sees.
        box->interpretText();
        model->setData(index, box->value(), Qt::EditRole);
    }
}

// ---------------------------------------------------------------- precision

ColPrecisionDelegate::ColPrecisionDelegate(QObject *parent) : ColumnEditorDelegate(parent) {}

// Chooses the editor by type: integers get a box that steps between the integer types, decimals a
// range of 0 to 50, character and binary types a length of up to 65535. Types without an editable
// precision get none.
QWidget *ColPrecisionDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                            const QModelIndex &index) const
{
    const QString upper = cellText(index, at.type).toUpper();
    if (startsWithAny(upper, {"INTEGER", "BIGINT", "TINYINT", "SMALLINT"})) {
        // The box starts at 0, so setMinimum(3) below already triggers myValueChanged. For a cell
        // of 10 the box settles on 5, and setEditorData then steps it from 5 to 10. Each of the
        // four precisions is reached this way.
        auto *box = new IntPrecisionSpinBox(index.data(Qt::DisplayRole).toString().toInt(), parent);
        box->setMinimum(3);
        box->setMaximum(19);
        return box;
    }
    if (startsWithAny(upper, {"NUMERIC", "DECIMAL"})) {
        auto *box = new QSpinBox(parent);
        box->setMinimum(0);
        box->setMaximum(50);
        return box;
    }
    if (startsWithAny(upper, {"VARCHAR", "CHAR", "NVARCHAR", "VARBINARY", "NCHAR", "BINARY"})) {
        auto *box = new QSpinBox(parent);
        box->setMinimum(0);
        box->setMaximum(65535);
        return box;
    }
    return nullptr;
}

void ColPrecisionDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QSpinBox *>(editor))
        box->setValue(index.data(Qt::DisplayRole).toString().toInt());
}

void ColPrecisionDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *box = qobject_cast<QSpinBox *>(editor);
    if (!box)
        return;
    box->interpretText();
    const int value = box->value();
    // The precision goes in first because the type text and the length below are built from this
    // cell.
    write(model, index, at.precision, value);
    if (qobject_cast<IntPrecisionSpinBox *>(box)) {
        struct IntType
        {
            int precision;
            const char *name;
            int length;
        };
        // The precision decides the integer type: going from 10 to 19 turns INTEGER into BIGINT
        // and sets the length to 20. A value outside this table leaves type and length as they
        // were.
        static const IntType types[] = {{3, "TINYINT", 4}, {5, "SMALLINT", 6}, {10, "INTEGER", 11}, {19, "BIGINT", 20}};
        for (const IntType &each : types) {
            if (value == each.precision) {
                write(model, index, at.type, QString::fromLatin1(each.name));
                write(model, index, at.length, each.length);
            }
        }
        return;
    }
    const QString type = cellText(index, at.type);
    if (isCharacterType(type)) {
        // baseOf drops the old size before the new one is added, so VARCHAR(20) with a precision
        // of 30 becomes VARCHAR(30), and the length below becomes 30 as well.
        write(model, index, at.type,
              baseOf(type) + QLatin1Char('(') + cellText(index, at.precision) + QLatin1Char(')'));
        write(model, index, at.length, cellInt(index, at.precision));
    } else if (startsWithAny(type, {"DECIMAL", "NUMERIC"})) {
        // Here the type cell may already carry sizes; left(7) cuts DECIMAL(10,2) back to DECIMAL
        // before the new ones are added.
        write(model, index, at.type,
              type.left(7) + QLatin1Char('(') + cellText(index, at.precision) + QLatin1Char(',') +
                  cellText(index, at.scale) + QLatin1Char(')'));
        // The length of a decimal is its precision plus 2, so DECIMAL(18,2) gets 20.
        write(model, index, at.length, cellInt(index, at.precision) + 2);
    }
}

// last starts as the precision of the cell, not as the value of the box, which is set only later
// by setEditorData.
IntPrecisionSpinBox::IntPrecisionSpinBox(int value, QWidget *parent) : QSpinBox(parent), last(value)
{
    connect(this, &QSpinBox::valueChanged, this, &IntPrecisionSpinBox::myValueChanged);
}

// Only the direction of the change counts, not its size: from 5, both 6 and 19 give 10, and 4
// gives 3. At the ends 3 stays 3 downwards and 19 stays 19 upwards. If last is none of the four,
// the value is accepted as it is.
int IntPrecisionSpinBox::step(int last, int value)
{
    if (value == last)
        return value;
    const bool up = value > last;
    switch (last) {
    case 3:
        return up ? 5 : 3;
    case 5:
        return up ? 10 : 3;
    case 10:
        return up ? 19 : 5;
    case 19:
        return up ? 19 : 10;
    default:
        return value;
    }
}

void IntPrecisionSpinBox::myValueChanged(int value)
{
    const int result = step(last, value);
    // Stored before setValue, which emits valueChanged and so enters this slot again; the inner
    // call finds the value equal to last and stops there.
    last = result;
    if (this->value() != result)
        setValue(result);
}
