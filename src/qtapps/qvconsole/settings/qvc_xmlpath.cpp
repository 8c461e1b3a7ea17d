#include "qtapps/qvconsole/settings/qvc_xmlpath.h"

#include <QDomDocument>
#include <QDomText>
#include <QHash>
#include <QIODevice>
#include <QStringConverter>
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

XmlBoundsBreach depthBreach(QXmlStreamReader &reader, int maxDepth)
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
                return XmlBoundsBreach{XmlBoundsBreach::Depth, reader.lineNumber(), QString()};
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return XmlBoundsBreach();
}

bool isXmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The position just past the first end after from, or the text's end.
qsizetype pastText(QStringView s, qsizetype from, QStringView end)
{
    const qsizetype at = s.indexOf(end, from);
    return at < 0 ? s.size() : at + end.size();
}

// Just past a comment or a processing instruction that starts at i; -1
// where neither does.
qsizetype pastAside(QStringView s, qsizetype i)
{
    const QStringView rest = s.sliced(i);
    if (rest.startsWith(u"<!--"))
        return pastText(s, i + 4, u"-->");
    if (rest.startsWith(u"<?"))
        return pastText(s, i + 2, u"?>");
    return -1;
}

// Walks markup from `from` to the ">" that closes it, passing over quoted
// values (counted in *quoted when given): each other character goes to
// stop, whose true ends the walk there. Where the walk ended: at the ">",
// at the character stop took, or at the text's end.
template <typename Stop>
qsizetype walkMarkup(QStringView s, qsizetype from, Stop stop, qsizetype *quoted = nullptr)
{
    for (qsizetype i = from; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'"' || c == u'\'') {
            i = s.indexOf(c, i + 1);
            if (i < 0)
                return s.size();
            if (quoted)
                ++*quoted;
        } else if (c == u'>' || stop(c)) {
            return i;
        }
    }
    return s.size();
}

bool never(QChar)
{
    return false;
}

// The position just past the ">" that closes the markup going on at from.
qsizetype pastMarkup(QStringView s, qsizetype from)
{
    return qMin(walkMarkup(s, from, never) + 1, s.size());
}

// An entity's text with its character references replaced, as the parser
// replaces them where the entity is declared: a "<" written as "&#60;"
// opens a tag where the entity is used.
QString withCharacters(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The longest reference, "&#x10FFFF;", ends ten places on.
        qsizetype end = -1;
        if (text.sliced(i).startsWith(u"&#"))
            end = text.sliced(i, qMin<qsizetype>(11, text.size() - i)).indexOf(u';');
        if (end > 2) {
            const QStringView digits = text.sliced(i + 2, end - 2);
            bool ok = false;
            const uint code = digits.startsWith(u'x') ? digits.sliced(1).toUInt(&ok, 16) : digits.toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF) {
                const char32_t character = code;
                out.append(QString::fromUcs4(&character, 1));
                i += end;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// Counts the attributes of each start tag before the parser sees it: in
// the document's own text, with the defaults that its internal subset
// declares for the element, and in the text of each entity it declares,
// which the parser reads as markup where the entity is used. Only the
// outline of the markup is read (comments, sections, instructions,
// declarations, tags and their quoted values), so the scan costs the
// text's length; a document that is not well formed may be counted
// wrongly, and the parser refuses it anyway.
class AttributeScan
{
public:
    AttributeScan(QStringView document, int maxAttributes) : document(document), maxAttributes(maxAttributes) {}

    XmlBoundsBreach run()
    {
        markup(document, -1);
        return breach;
    }

private:
    // Tags found in an entity's text are told at its declaration (at).
    void markup(QStringView s, qsizetype at)
    {
        for (qsizetype i = s.indexOf(u'<'); i >= 0 && !breach; i = s.indexOf(u'<', i)) {
            const QStringView rest = s.sliced(i);
            if (const qsizetype past = pastAside(s, i); past >= 0)
                i = past;
            else if (rest.startsWith(u"<![CDATA["))
                i = pastText(s, i + 9, u"]]>");
            else if (rest.startsWith(u"<!DOCTYPE"))
                i = doctype(s, i + 9, at);
            else if (rest.startsWith(u"<!") || rest.startsWith(u"</"))
                i = pastMarkup(s, i + 2);
            else
                i = startTag(s, i, at);
        }
    }

    qsizetype startTag(QStringView s, qsizetype from, qsizetype at)
    {
        qsizetype i = from + 1;
        while (i < s.size() && !isXmlSpace(s[i]) && s[i] != u'/' && s[i] != u'>')
            ++i;
        const QStringView name = s.sliced(from + 1, i - from - 1);
        qsizetype count = defaults.isEmpty() ? 0 : defaults.value(name.toString());
        i = walkMarkup(s, i, [&count](QChar c) {
            count += c == u'=' ? 1 : 0;
            return c == u'<';
        });
        if (count > maxAttributes)
            breach = XmlBoundsBreach{XmlBoundsBreach::Attributes, lineAt(at < 0 ? from : at), name.toString()};
        return i;
    }

    // The document type, from just past "<!DOCTYPE"; the entities of its
    // internal subset are read once the subset has declared every default.
    qsizetype doctype(QStringView s, qsizetype from, qsizetype at)
    {
        QList<QPair<QString, qsizetype>> entities;
        qsizetype i = walkMarkup(s, from, [](QChar c) { return c == u'['; });
        if (i < s.size() && s[i] == u'[')
            i = walkMarkup(s, subset(s, i + 1, at, entities), never);
        for (const auto &[text, declared] : entities) {
            if (!breach)
                markup(text, declared);
        }
        return i;
    }

    qsizetype subset(QStringView s, qsizetype from, qsizetype at, QList<QPair<QString, qsizetype>> &entities)
    {
        qsizetype i = from;
        while (i < s.size() && s[i] != u']') {
            const QStringView rest = s.sliced(i);
            if (const qsizetype past = pastAside(s, i); past >= 0)
                i = past;
            else if (rest.startsWith(u"<!ENTITY"))
                i = entity(s, i, at, entities);
            else if (rest.startsWith(u"<!ATTLIST"))
                i = attributeList(s, i + 9);
            else if (rest.startsWith(u"<"))
                i = pastMarkup(s, i + 1);
            else
                ++i;
        }
        return i + 1;
    }

    qsizetype entity(QStringView s, qsizetype from, qsizetype at, QList<QPair<QString, qsizetype>> &entities)
    {
        qsizetype i = skipSpace(s, from + 8);
        const bool parameter = i < s.size() && s[i] == u'%';
        i = skipSpace(s, skipName(s, skipSpace(s, parameter ? i + 1 : i)));
        if (i < s.size() && (s[i] == u'"' || s[i] == u'\'')) {
            qsizetype end = s.indexOf(s[i], i + 1);
            if (end < 0)
                end = s.size();
            if (!parameter)
                entities.append({withCharacters(s.sliced(i + 1, end - i - 1)), at < 0 ? from : at});
            i = end + 1;
        }
        return pastMarkup(s, i);
    }

    // Each default an attribute list gives is one quoted value.
    qsizetype attributeList(QStringView s, qsizetype from)
    {
        const qsizetype nameFrom = skipSpace(s, from);
        const qsizetype nameEnd = skipName(s, nameFrom);
        qsizetype &count = defaults[s.sliced(nameFrom, nameEnd - nameFrom).toString()];
        return qMin(walkMarkup(s, nameEnd, never, &count) + 1, s.size());
    }

    static qsizetype skipSpace(QStringView s, qsizetype i)
    {
        while (i < s.size() && isXmlSpace(s[i]))
            ++i;
        return i;
    }

    static qsizetype skipName(QStringView s, qsizetype i)
    {
        while (i < s.size() && !isXmlSpace(s[i]) && s[i] != u'>' && s[i] != u'"' && s[i] != u'\'')
            ++i;
        return i;
    }

    // Lines as the parser counts them: a line feed, a carriage return and
    // the two together each end one.
    qint64 lineAt(qsizetype at) const
    {
        qint64 line = 1;
        for (qsizetype i = 0; i < at && i < document.size(); ++i) {
            if (document[i] == u'\n' || (document[i] == u'\r' && (i + 1 >= document.size() || document[i + 1] != u'\n')))
                ++line;
        }
        return line;
    }

    QStringView document;
    int maxAttributes;
    QHash<QString, qsizetype> defaults;
    XmlBoundsBreach breach;
};

// A file's text for the attribute scan: its markup is ASCII in every
// encoding the parser reads but UTF-16 and UTF-32, which tell themselves by
// their byte order mark or their first "<".
QString documentText(const QByteArray &bytes)
{
    if (const auto encoding = QStringConverter::encodingForData(bytes, u'<'))
        return QStringDecoder(*encoding).decode(bytes);
    return QString::fromUtf8(bytes);
}

} // namespace

XmlBoundsBreach xmlBeyondBounds(QIODevice *device, int maxDepth, int maxAttributes)
{
    if (!device)
        return XmlBoundsBreach();
    const QString text = documentText(device->readAll());
    XmlBoundsBreach breach = AttributeScan(text, maxAttributes).run();
    device->seek(0);
    if (breach)
        return breach;
    {
        QXmlStreamReader reader(device);
        breach = depthBreach(reader, maxDepth);
    }
    device->seek(0);
    return breach;
}

XmlBoundsBreach xmlBeyondBounds(const QString &text, int maxDepth, int maxAttributes)
{
    if (XmlBoundsBreach breach = AttributeScan(text, maxAttributes).run())
        return breach;
    QXmlStreamReader reader(text);
    return depthBreach(reader, maxDepth);
}

int xmlDepth(const QDomNode &node)
{
    int depth = 0;
    for (QDomNode at = node; at.isElement(); at = at.parentNode())
        ++depth;
    return depth;
}
