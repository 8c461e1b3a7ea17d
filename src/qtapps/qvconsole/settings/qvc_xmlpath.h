// Path keys into the console's XML documents: "options/sqloptions/limitrows@limit"
// names the attribute "limit" of the element reached by walking the names
// before the "@" from a base node, one child element per name (always the
// first one of that name). Reads create a missing value with the caller's
// default; writes create whatever is missing on the way. Nothing here loads
// or saves a file, and nothing reports an error: a key that cannot be
// resolved reads as 0, the null text, false or an invalid colour and stores
// nothing. A key with an empty name resolves to nothing, so that no nameless
// element ever reaches a stored document.
#pragma once

#include <QColor>
#include <QDomAttr>
#include <QDomElement>
#include <QDomNode>
#include <QString>

class QIODevice;

void xmlRemoveChildren(QDomNode base);

QDomElement xmlElement(QDomNode base, const QString &path, bool create, bool *created = nullptr);
QDomAttr xmlAttribute(QDomNode base, const QString &key, bool create, bool *created = nullptr);

int xmlGetInt(QDomNode base, const QString &key, int defaultValue);
void xmlSetInt(QDomNode base, const QString &key, int value);
QString xmlGetString(QDomNode base, const QString &key, const QString &defaultValue);
void xmlSetString(QDomNode base, const QString &key, const QString &value);
bool xmlGetBool(QDomNode base, const QString &key, bool defaultValue);
void xmlSetBool(QDomNode base, const QString &key, bool value);
QColor xmlGetColor(QDomNode base, const QString &key, const QColor &defaultValue);
void xmlSetColor(QDomNode base, const QString &key, const QColor &value);

// The name a colour is stored under: its SVG name when it has one ("cyan",
// "grey"), else "#rrggbb". The alpha channel is not kept.
QString xmlColorName(const QColor &color);

// How deep a macro file (or a saved chart, which is one) may nest its
// elements. Every walk over a macro document follows its nesting, and the
// document parser slows down sharply on deep nesting, so deeper files are
// refused before they are parsed. The walks stop at the same depth, for a
// document that reaches them by another way.
constexpr int macroFileMaxDepth = 256;
// How many attributes one element of such a file may carry, counting those
// its document type gives it by default: the parser compares each
// attribute of an element with every one before it, so an element of many
// costs the square of their number.
constexpr int macroFileMaxAttributes = 256;

// Where a document first goes beyond those bounds: the line of the first
// element nested deeper than the depth bound, or of the first element (in
// the document's own text or in the text of an entity it declares) with
// more attributes than the attribute bound, with that element's name.
struct XmlBoundsBreach {
    enum Kind { None, Depth, Attributes };
    Kind kind = None;
    qint64 line = 0;
    QString element;
    explicit operator bool() const { return kind != None; }
};

// Reads the document on device for such a breach without building it, so
// that a hostile file costs no more than its length; the device is put
// back at its start. A document that is not well formed before a breach
// shows none (the parser then tells). The tags are read as QDomDocument
// reads them without namespace processing, which is how the console parses
// its documents: a name with an undeclared prefix is just a name.
XmlBoundsBreach xmlBeyondBounds(QIODevice *device, int maxDepth = macroFileMaxDepth,
                                int maxAttributes = macroFileMaxAttributes);
// The same for a document given as text, read as the parser reads text:
// an encoding that its declaration names does not apply.
XmlBoundsBreach xmlBeyondBounds(const QString &text, int maxDepth = macroFileMaxDepth,
                                int maxAttributes = macroFileMaxAttributes);

// How deep node lies in its document: 1 for the document's element, 0 for
// a node that is no element.
int xmlDepth(const QDomNode &node);

// Keys written in the code are 8-bit text.
inline QDomElement xmlElement(QDomNode base, const char *path, bool create, bool *created = nullptr)
{
    return xmlElement(base, QString::fromLatin1(path), create, created);
}
inline QDomAttr xmlAttribute(QDomNode base, const char *key, bool create, bool *created = nullptr)
{
    return xmlAttribute(base, QString::fromLatin1(key), create, created);
}
inline int xmlGetInt(QDomNode base, const char *key, int defaultValue)
{
    return xmlGetInt(base, QString::fromLatin1(key), defaultValue);
}
inline void xmlSetInt(QDomNode base, const char *key, int value)
{
    xmlSetInt(base, QString::fromLatin1(key), value);
}
inline QString xmlGetString(QDomNode base, const char *key, const QString &defaultValue)
{
    return xmlGetString(base, QString::fromLatin1(key), defaultValue);
}
inline void xmlSetString(QDomNode base, const char *key, const QString &value)
{
    xmlSetString(base, QString::fromLatin1(key), value);
}
inline bool xmlGetBool(QDomNode base, const char *key, bool defaultValue)
{
    return xmlGetBool(base, QString::fromLatin1(key), defaultValue);
}
inline void xmlSetBool(QDomNode base, const char *key, bool value)
{
    xmlSetBool(base, QString::fromLatin1(key), value);
}
inline QColor xmlGetColor(QDomNode base, const char *key, const QColor &defaultValue)
{
    return xmlGetColor(base, QString::fromLatin1(key), defaultValue);
}
inline void xmlSetColor(QDomNode base, const char *key, const QColor &value)
{
    xmlSetColor(base, QString::fromLatin1(key), value);
}
