// The property vocabulary of server objects: the keys under which tables,
// views, external scripts, users and fragmentation items keep their
// attributes as item properties, and the one way each kind of value is
// read and written. Every accessor of those classes goes through here, so
// no key is spelled twice and every class converts alike.
#pragma once

#include <QString>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"

namespace prop {

// Tables, views and external scripts.
inline const QString qualifiedName = QStringLiteral("qualifiedName");
inline const QString createTime = QStringLiteral("createTime");
inline const QString imageCreateTime = QStringLiteral("imageCreateTime");
inline const QString owner = QStringLiteral("owner");
inline const QString primaryGroup = QStringLiteral("primaryGroup");
inline const QString fragmentation = QStringLiteral("fragmentation");
inline const QString isHorizontallyFragmented = QStringLiteral("ishorizontallyfragmented");
inline const QString isVerticallyFragmented = QStringLiteral("isverticallyfragmented");
inline const QString distribution = QStringLiteral("distribution");
inline const QString predicate = QStringLiteral("predicate");
inline const QString uniqueCount = QStringLiteral("uniqueCount");
inline const QString isImage = QStringLiteral("isimage");
inline const QString schemaId = QStringLiteral("schemaId");
inline const QString scriptText = QStringLiteral("scriptText");

// Users.
inline const QString status = QStringLiteral("status");

// Fragmentation items: their own flag key, unlike the table's.
inline const QString horizontallyFragmented = QStringLiteral("horizontallyFragmented");

// Columns of tables, views and external scripts.
inline const QString seq = QStringLiteral("seq");
inline const QString comment = QStringLiteral("comment");
inline const QString dataType = QStringLiteral("dataType");
inline const QString numType = QStringLiteral("numType");

} // namespace prop

// An absent key reads as the empty text, 0 or false. Numbers are plain
// decimal (anything else reads as 0); a flag is set only by the exact text
// "true". Setters never signal a change: views hear of it through the
// signal of the update that caused it.
inline QString propertyText(const DataItem *item, const QString &key)
{
    return item->property(key);
}

inline int propertyInt(const DataItem *item, const QString &key)
{
    return item->property(key).toInt(nullptr, 10);
}

inline bool propertyBool(const DataItem *item, const QString &key)
{
    return item->property(key) == valueTrue;
}

inline void setPropertyInt(DataItem *item, const QString &key, int value)
{
    item->setProperty(key, QString::number(value), false);
}

inline void setPropertyBool(DataItem *item, const QString &key, bool on)
{
    item->setProperty(key, on ? valueTrue : valueFalse, false);
}
