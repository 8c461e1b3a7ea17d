#include "qtapps/qvconsole/meta/qvc_tables.h"

#include <QMimeData>

#include "qtapps/qvconsole/meta/qvc_objectcollections.h"

namespace {

QString quotedPart(QString part)
{
    part.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + part + QLatin1Char('"');
}

const QString keyType = QStringLiteral("type");
const QString keyDistribution = QStringLiteral("distribution");
const QString keyFragmentation = QStringLiteral("fragmentation");
const QString keyIsImage = QStringLiteral("isimage");

// Codes 1 and 9 say the table has no image in RAM.
bool codeHasImage(int code)
{
    return code != 1 && code != 9;
}

} // namespace

QString qualifiedName(const QString &schemaName, const QString &objectName)
{
    return quotedPart(schemaName) + QLatin1Char('.') + quotedPart(objectName);
}

TableOrViewOrScript::TableOrViewOrScript(int id, Metadata *root, int schemaId)
    : DataItemWithMetadata(root), schemaNumber(schemaId)
{
    if (id > 0)
        DataItem::setId(id);
    if (schemaId > 0)
        setQuiet(QStringLiteral("schemaId"), QString::number(schemaId));
    setHorizontallyFragmented(false);
    setVerticallyFragmented(false);
}

int TableOrViewOrScript::tableType() const
{
    const QString type = property(keyType);
    if (type == QLatin1String("S"))
        return 0;
    if (type == QLatin1String("V"))
        return 2;
    if (type == QLatin1String("I"))
        return 3;
    if (type == QLatin1String("X"))
        return 4;
    return 1;
}

QString TableOrViewOrScript::typeText() const
{
    static const char *const texts[] = {"System Table", "Table", "View", "Invalidated View", "External Table"};
    return QString::fromLatin1(texts[tableType()]);
}

Schema *TableOrViewOrScript::schema() const
{
    Metadata *root = metadata();
    if (!root || !root->schemas())
        return nullptr;
    return root->schemas()->schemaById(schemaNumber);
}

Database *TableOrViewOrScript::database() const
{
    return metadata() ? metadata()->database() : nullptr;
}

void TableOrViewOrScript::logAction(const QString &text)
{
    if (metadata())
        metadata()->logAction(text);
}

void TableOrViewOrScript::reportJobError(const QString &where, SQLProcessorJob *job)
{
    if (metadata())
        metadata()->reportJobError(where, job);
}

void TableOrViewOrScript::showError(const QString &where, const QString &message, const QString &sql)
{
    if (metadata())
        metadata()->showError(where, message, sql);
}

void TableOrViewOrScript::setFragmentation(int code)
{
    setQuiet(keyFragmentation, QString::number(code));
}

void TableOrViewOrScript::setHorizontallyFragmented(bool on)
{
    setQuiet(QStringLiteral("ishorizontallyfragmented"), on ? valueTrue : valueFalse);
}

void TableOrViewOrScript::setVerticallyFragmented(bool on)
{
    setQuiet(QStringLiteral("isverticallyfragmented"), on ? valueTrue : valueFalse);
}

void TableOrViewOrScript::setNames(const QString &objectName)
{
    Schema *owner = schema();
    const QString schemaName = owner ? owner->name() : QString();
    setQuiet(QStringLiteral("qualifiedName"), ::qualifiedName(schemaName, objectName));
    setText(objectName);
    setQuiet(keyObjectPrivText, schemaName + QLatin1Char('.') + objectName);
    setName(objectName);
}

TableOrView::TableOrView(int id, Metadata *root, int schemaId) : TableOrViewOrScript(id, root, schemaId) {}

void TableOrView::setPredicate(const QString &predicate)
{
    setHorizontallyFragmented(true);
    setQuiet(QStringLiteral("predicate"), predicate);
    setForeground(QStringLiteral("purple"));
}

void TableOrView::setId(int id)
{
    DataItem::setId(id);
    fetchNotInRamFlag = false;
    fetchRowsNotInRamFlag = false;
}

Table::Table(int id, DataItem *row, Metadata *root, int schemaId, bool fromTreeRow, bool temporary)
    : TableOrView(id, root, schemaId)
{
    setObjectName(QStringLiteral("table"));
    setQuiet(QStringLiteral("isTempTable"), temporary ? valueTrue : valueFalse);
    setFromRow(row, fromTreeRow, true);
    if (root)
        root->registerTable(this);
}

Table::~Table()
{
    if (Metadata *root = metadata())
        root->unregisterTable(this);
}

QMimeData *Table::mimeData()
{
    auto *data = new QMimeData;
    data->setText(name());
    return data;
}

Table::Kind Table::kind() const
{
    const QString type = property(keyType).toLower();
    if (type == QLatin1String("s"))
        return SystemTable;
    if (type == QLatin1String("x"))
        return ExternalTable;
    if (property(QStringLiteral("isTempTable")) == valueTrue)
        return TemporaryTable;
    return OrdinaryTable;
}

Table::Presentation Table::presentation(Kind kind, int distribution, bool hasImage, bool horizontally,
                                        bool vertically)
{
    static const char *const kindTexts[] = {"system table", "external table", "temp table", "table"};
    static const char *const imageTexts[] = {"random image",          "random image",
                                             "replicated image",      "hashed image",
                                             "hashed replicated image", "hashed random image"};
    Presentation look;
    if (hasImage)
        look.colour = horizontally ? QStringLiteral("purple")
                      : vertically ? QStringLiteral("darkblue")
                                   : QStringLiteral("blue");

    const QString kindText = QString::fromLatin1(kindTexts[kind]);
    const bool known = distribution >= 0 && distribution <= 5;
    if (!known)
        look.toolTip = hasImage ? kindText + QLatin1String(" image") : kindText;
    else if (distribution == 0 && !hasImage)
        look.toolTip = kindText;
    else
        look.toolTip = kindText + QLatin1String(" with ") + QLatin1String(imageTexts[distribution]);
    if (horizontally)
        look.toolTip += QLatin1String(" horizontally fragmented");
    else if (vertically)
        look.toolTip += QLatin1String(" fragmented");

    if (kind == ExternalTable) {
        look.icon = QStringLiteral(":/images/exttable16.png");
    } else if (kind == TemporaryTable) {
        look.icon = QStringLiteral(":/images/temptable16.png");
    } else {
        const QString stem = kind == SystemTable ? QStringLiteral(":/images/systable") : QStringLiteral(":/images/table");
        if (!known)
            look.icon = stem + QLatin1String("16.png");
        else
            look.icon = stem + QString::number(distribution == 5 ? 1 : distribution) + QLatin1String("-16.png");
    }
    return look;
}

void Table::present(bool initial)
{
    const Presentation look = presentation(kind(), distribution(), hasImage(), isHorizontallyFragmented(),
                                           isVerticallyFragmented());
    if (initial)
        setQuiet(keyForeground, look.colour);
    else if (foreground() != look.colour)
        setForeground(look.colour);
    setToolTip(look.toolTip);
    if (Metadata *root = metadata())
        setIcon(root->icon(look.icon));
}

void Table::rename(const QString &tableName)
{
    Metadata *root = metadata();
    const bool registered = root && !property(keyObjectPrivText).isEmpty();
    if (registered)
        root->unregisterTable(this);
    setNames(tableName);
    if (registered)
        root->registerTable(this);
}

void Table::setFromRow(DataItem *row, bool fromTreeRow, bool initial)
{
    if (!row || !schema())
        return;
    const int at = fromTreeRow ? 4 : 0;
    currentSize = row->valueLongLong(at + 8);
    historySize = row->valueLongLong(at + 9);
    setQuiet(QStringLiteral("createTime"), row->valueString(at + 4));
    // A bulk row carries no count of vertical fragments and never clears
    // the flag; neither does a list row with a count of 0.
    if (!fromTreeRow && row->valueInt(11) > 0)
        setVerticallyFragmented(true);
    if (initial)
        setNames(row->valueString(at + 1));
    else
        rename(row->valueString(at + 1));
    const int code = row->valueInt(at + 6);
    setQuiet(keyIsImage, codeHasImage(code) ? valueTrue : valueFalse);
    setQuiet(keyType, row->valueString(at + 3));
    setQuiet(QStringLiteral("owner"), QString::number(row->valueInt(at + 2)));
    setQuiet(QStringLiteral("uniqueCount"), QString::number(row->valueInt(at + 5)));
    setFragmentation(code);
    setQuiet(QStringLiteral("primaryGroup"), QString::number(row->valueInt(at + 10)));
    setQuiet(keyDistribution, QString::number(row->valueInt(at + 7)));
    present(initial);
}

void Table::updateFromRow(DataItem *row)
{
    if (!row || !schema())
        return;
    currentSize = row->valueLongLong(8);
    historySize = row->valueLongLong(9);
    // A known id under a new name is a rename on the server: follow it, or
    // later statements built from the old name would hit another object.
    const QString newName = row->valueString(1);
    if (newName != name())
        rename(newName);
    setVerticallyFragmented(row->valueInt(11) > 0);
    const int code = row->valueInt(6);
    setQuiet(keyIsImage, codeHasImage(code) ? valueTrue : valueFalse);
    setQuiet(QStringLiteral("owner"), QString::number(row->valueInt(2)));
    setQuiet(QStringLiteral("uniqueCount"), QString::number(row->valueInt(5)));
    setFragmentation(code);
    setQuiet(QStringLiteral("primaryGroup"), QString::number(row->valueInt(10)));
    setQuiet(keyType, row->valueString(3));
    setQuiet(keyDistribution, QString::number(row->valueInt(7)));
    present(false);
}

void Table::setPredicate(const QString &predicate)
{
    setHorizontallyFragmented(true);
    setQuiet(QStringLiteral("predicate"), predicate);
    present(false);
}
