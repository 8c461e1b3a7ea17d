#include "qtapps/qvconsole/settings/qvc_xmlpath.h"

#include <QDomDocument>
#include <QDomText>
#include <QHash>
#include <QIODevice>
#include <QStringList>
#include <QXmlStreamReader>

namespace {

QDomDocument documentOf(const QDomNode &node)
{
    return node.isDocument() ? node.toDocument() : node.ownerDocument();
}

bool hasEmptyName(const QStringList &names)
{
    for (const QString &name : names) {
        if (name.isEmpty())
            return true;
    }
    return false;
}

// The value under key: *resolved is false when the key leads nowhere; a
// missing value is created holding defaultText.
QString readOrCreate(QDomNode base, const QString &key, const QString &defaultText, bool *resolved)
{
    bool created = false;
    *resolved = true;
    if (key.contains(QLatin1Char('@'))) {
        QDomAttr attribute = xmlAttribute(base, key, true, &created);
        if (attribute.isNull()) {
            *resolved = false;
            return QString();
        }
        if (created) {
            attribute.setValue(defaultText);
            return defaultText;
        }
        return attribute.value();
    }
    QDomElement element = xmlElement(base, key, true, &created);
    if (element.isNull()) {
        *resolved = false;
        return QString();
    }
    if (created) {
        element.appendChild(documentOf(element).createTextNode(defaultText));
        return defaultText;
    }
    return element.text();
}

} // namespace

void xmlRemoveChildren(QDomNode base)
{
    while (!base.firstChild().isNull())
        base.removeChild(base.firstChild());
}

QDomElement xmlElement(QDomNode base, const QString &path, bool create, bool *created)
{
    const QStringList names = path.split(QLatin1Char('/'));
    if (base.isNull() || hasEmptyName(names))
        return QDomElement();
    QDomNode node = base;
    bool made = false;
    for (const QString &name : names) {
        QDomElement next = node.firstChildElement(name);
        if (next.isNull()) {
            if (!create)
                return QDomElement();
            next = documentOf(node).createElement(name);
            node.appendChild(next);
            made = true;
        }
        node = next;
    }
    if (made && created)
        *created = true;
    return node.toElement();
}

QDomAttr xmlAttribute(QDomNode base, const QString &key, bool create, bool *created)
{
    const QStringList parts = key.split(QLatin1Char('@'));
    QDomElement element;
    QString name;
    if (parts.size() == 1) {
        if (base.isElement()) {
            element = base.toElement();
            name = key;
        }
    } else if (parts.size() == 2 && !parts.at(1).isEmpty()) {
        element = xmlElement(base, parts.at(0), create, nullptr);
        name = parts.at(1);
    }
    if (element.isNull() || name.isEmpty())
        return QDomAttr();
    QDomAttr attribute = element.attributeNode(name);
    if (attribute.isNull() && create) {
        attribute = documentOf(element).createAttribute(name);
        attribute.setValue(QString(""));
        element.setAttributeNode(attribute);
        if (created)
            *created = true;
    }
    return attribute;
}

int xmlGetInt(QDomNode base, const QString &key, int defaultValue)
{
    // A node that does not exist keeps nothing, so its reader gets the
    // default back as the value it would have created.
    if (base.isNull())
        return defaultValue;
    bool resolved = false;
    const QString text = readOrCreate(base, key, QString::number(defaultValue), &resolved);
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return resolved && ok ? value : 0;
}

void xmlSetInt(QDomNode base, const QString &key, int value)
{
    xmlSetString(base, key, QString::number(value));
}

QString xmlGetString(QDomNode base, const QString &key, const QString &defaultValue)
{
    if (base.isNull())
        return defaultValue;
    bool resolved = false;
    return readOrCreate(base, key, defaultValue, &resolved);
}

void xmlSetString(QDomNode base, const QString &key, const QString &value)
{
    if (key.contains(QLatin1Char('@'))) {
        QDomAttr attribute = xmlAttribute(base, key, true);
        if (!attribute.isNull())
            attribute.setValue(value);
        return;
    }
    QDomElement element = xmlElement(base, key, true);
    if (element.isNull())
        return;
    xmlRemoveChildren(element);
    element.appendChild(documentOf(element).createTextNode(value));
}

bool xmlGetBool(QDomNode base, const QString &key, bool defaultValue)
{
    const QString text = xmlGetString(base, key, defaultValue ? QStringLiteral("true") : QStringLiteral("false"));
    return text.toLower() == QLatin1String("true");
}

void xmlSetBool(QDomNode base, const QString &key, bool value)
{
    xmlSetString(base, key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

QColor xmlGetColor(QDomNode base, const QString &key, const QColor &defaultValue)
{
    return QColor::fromString(xmlGetString(base, key, xmlColorName(defaultValue)));
}

void xmlSetColor(QDomNode base, const QString &key, const QColor &value)
{
    xmlSetString(base, key, xmlColorName(value));
}

QString xmlColorName(const QColor &color)
{
    // Qt lists the names alphabetically, so of two names for one value the
    // later wins: "cyan" over "aqua", "grey" over "gray".
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> table;
        const QStringList all = QColor::colorNames();
        for (const QString &name : all) {
            if (name != QLatin1String("transparent"))
                table.insert(QColor::fromString(name).name(), name);
        }
        return table;
    }();
    const QString hex = color.name();
    return names.value(hex, hex);
}

namespace {

qint64 lineBeyondDepth(QXmlStreamReader &reader, int maxDepth)
{
    // Namespaces are the parser's business only when it is asked to
    // process them, and the console never asks: processing them here would
    // stop the check at the first undeclared prefix while the parser reads
    // on.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > maxDepth)
                return reader.lineNumber();
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return 0;
}

} // namespace

qint64 xmlLineBeyondDepth(QIODevice *device, int maxDepth)
{
    if (!device)
        return 0;
    qint64 beyond = 0;
    {
        QXmlStreamReader reader(device);
        beyond = lineBeyondDepth(reader, maxDepth);
    }
    device->seek(0);
    return beyond;
}

qint64 xmlLineBeyondDepth(const QString &text, int maxDepth)
{
    QXmlStreamReader reader(text);
    return lineBeyondDepth(reader, maxDepth);
}

int xmlDepth(const QDomNode &node)
{
    int depth = 0;
    for (QDomNode at = node; at.isElement(); at = at.parentNode())
        ++depth;
    return depth;
}
