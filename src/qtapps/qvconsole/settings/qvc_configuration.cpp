#include "qtapps/qvconsole/settings/qvc_configuration.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMessageBox>
#include <QSaveFile>
#include <QTextStream>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qtapps/qvconsole/settings/qvc_xmlpath.h"

namespace {

Configuration *processConfiguration = nullptr;

const QChar escapeMark = QLatin1Char('_');

bool isNameStart(char16_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD);
}

bool isNameChar(char16_t c)
{
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// True when an escape "_xHHHH_" starts at position i.
bool escapeAt(const QString &text, qsizetype i)
{
    if (i + 7 > text.size() || text.at(i) != escapeMark || text.at(i + 1) != QLatin1Char('x') ||
        text.at(i + 6) != escapeMark)
        return false;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        if (!isHexDigit(text.at(k)))
            return false;
    }
    return true;
}

QString escapeUnit(char16_t c)
{
    return QStringLiteral("_x") + QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')) + escapeMark;
}

// Column keys become element tags. A key that is no XML name (a label with
// a blank, a leading digit) would make the next start reject the whole
// file, so each character a name cannot hold is written as "_xHHHH_", as is
// the "_" of anything that would read as such an escape; other keys are
// stored as they are.
QString tagForColumnKey(const QString &key)
{
    bool plain = !key.isEmpty();
    for (qsizetype i = 0; plain && i < key.size(); ++i) {
        const char16_t c = key.at(i).unicode();
        const bool surrogate = QChar::isSurrogate(c);
        if (surrogate || !(i == 0 ? isNameStart(c) : isNameChar(c)) || escapeAt(key, i))
            plain = false;
    }
    if (plain)
        return key;
    QString tag;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key.at(i).unicode();
        const bool valid = !QChar::isSurrogate(c) && (i == 0 ? isNameStart(c) : isNameChar(c));
        if (!valid || escapeAt(key, i))
            tag += escapeUnit(c);
        else
            tag += QChar(c);
    }
    return tag;
}

QString columnKeyForTag(const QString &tag)
{
    if (!tag.contains(QLatin1String("_x")))
        return tag;
    QString key;
    for (qsizetype i = 0; i < tag.size();) {
        if (escapeAt(tag, i)) {
            key += QChar(char16_t(tag.mid(i + 2, 4).toUInt(nullptr, 16)));
            i += 7;
        } else {
            key += tag.at(i++);
        }
    }
    return key;
}

bool isPlainNamePart(QStringView part)
{
    if (part.isEmpty())
        return false;
    for (const QChar c : part) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '$'))
            return false;
    }
    return true;
}

// The grids key a column by its table's qualified name, schema and table
// each in double quotes, then the column label: "SYS"."OXA_COMMAND".COMMAND.
// Earlier versions wrote their default entry as SYS.OXA_COMMAND.COMMAND,
// which no grid ever builds, and a key typed into the file by hand may look
// the same: such a key is read in the grids' form, so that it applies.
QString gridColumnKey(const QString &key)
{
    const qsizetype schemaEnd = key.indexOf(QLatin1Char('.'));
    const qsizetype tableEnd = schemaEnd < 0 ? -1 : key.indexOf(QLatin1Char('.'), schemaEnd + 1);
    if (tableEnd < 0)
        return key;
    const QStringView schema = QStringView(key).left(schemaEnd);
    const QStringView table = QStringView(key).mid(schemaEnd + 1, tableEnd - schemaEnd - 1);
    if (!isPlainNamePart(schema) || !isPlainNamePart(table))
        return key;
    QString quoted = QStringLiteral("\"");
    quoted.append(schema).append(QStringLiteral("\".\"")).append(table).append(QLatin1Char('"'));
    return quoted.append(QStringView(key).mid(tableEnd));
}

void warn(const QString &text)
{
    fprintf(stderr, "Warning: %s\n", (text.left(1).toLower() + text.mid(1)).toLocal8Bit().constData());
    fflush(stderr);
}

} // namespace

Configuration *appConfiguration()
{
    return processConfiguration;
}

void setAppConfiguration(Configuration *configuration)
{
    processConfiguration = configuration;
}

Configuration::Configuration()
{
    m_document = new QDomDocument;
    load();
}

Configuration::~Configuration()
{
    delete m_document;
    delete m_columnFormats;
}

QString Configuration::load()
{
    // The folder also keeps crash reports, macros and charts, and the file
    // holds connection history: both are for the user's eyes only.
    m_filePath = QDir::homePath() + QDir::separator() + QStringLiteral(".qvconsole");
    if (!QFileInfo::exists(m_filePath) && ::mkdir(QFile::encodeName(m_filePath).constData(), 0700) != 0) {
        problem(QStringLiteral("Could not create the settings folder %1: %2")
                    .arg(m_filePath, QString::fromLocal8Bit(strerror(errno))));
    }
    m_filePath += QDir::separator() + QStringLiteral("qvconsole.xml");

    if (!QFileInfo::exists(m_filePath)) {
        createDefault();
        return m_filePath;
    }
    QString error;
    if (readFile(&error))
        return m_filePath;

    // The settings that are lost for now give way to every default of the
    // table, as the next start would fill them in: without them each reader
    // would take its own guess (a table dragged into the editor would lose
    // its schema).
    const QString badPath = m_filePath + QStringLiteral(".bad");
    if (!QFile::rename(m_filePath, badPath)) {
        QFile::remove(badPath);
        if (!QFile::rename(m_filePath, badPath)) {
            // The user's file is never deleted: this run keeps its settings
            // in memory and leaves the file as it is.
            delete m_document;
            m_document = new QDomDocument;
            m_document->appendChild(m_document->createElement(QStringLiteral("qvconsole")));
            m_valid = true;
            blockSaves(QStringLiteral("it cannot be moved aside to ") + badPath);
            applyDefaults();
            reportUnreadable(error, QStringLiteral("It could not be moved aside and is left as it is; the console "
                                                   "starts with the default settings and keeps no changes to them."));
            return m_filePath;
        }
    }
    createDefault();
    applyDefaults();
    save();
    m_valid = true;
    reportUnreadable(error, QStringLiteral("It has been moved to %1, and the console starts with the default "
                                           "settings.")
                                .arg(badPath));
    return m_filePath;
}

void Configuration::createDefault()
{
    delete m_document;
    m_document = new QDomDocument;
    m_document->appendChild(m_document->createElement(QStringLiteral("qvconsole")));
    save();
}

bool Configuration::read()
{
    QString error;
    if (readFile(&error))
        return true;
    reportUnreadable(error, QString());
    return false;
}

bool Configuration::readFile(QString *error)
{
    delete m_document;
    m_document = new QDomDocument;

    QFile file(m_filePath);
    QString message;
    int line = 0;
    int column = 0;
    bool parsed = false;
    if (file.open(QIODevice::ReadOnly))
        parsed = m_document->setContent(&file, false, &message, &line, &column);
    else
        message = file.errorString();

    if (parsed) {
        m_valid = true;
        m_savesBlocked = false;
        applyDefaults();
        file.close();
        return true;
    }
    *error = message + QStringLiteral(" at line ") + QString::number(line) + QStringLiteral(" column ") +
             QString::number(column);
    m_valid = false;
    return false;
}

void Configuration::reportUnreadable(const QString &error, const QString &outcome)
{
    // The parser's words alone say neither which file nor what became of
    // it; the paths also give the box the width its title needs.
    QString text = error + QStringLiteral("\n\nThe settings file %1 could not be read.").arg(m_filePath);
    if (!outcome.isEmpty())
        text += QLatin1Char(' ') + outcome;
    QMessageBox::critical(nullptr, QStringLiteral("Failed to read configuration file"), text, QMessageBox::Ok);
}

void Configuration::save()
{
    if (!m_savesBlocked) {
        // Written to a temporary file and renamed over the old one, so that
        // a crash or a full disk never leaves a cut file behind.
        QByteArray bytes;
        {
            QTextStream stream(&bytes);
            const QDomNode first = m_document->firstChild();
            if (first.isProcessingInstruction() && first.nodeName() == QLatin1String("xml")) {
                // The text is UTF-8 whatever the file declared when it was
                // read, so the declaration is rewritten to say so.
                m_document->save(stream, 4, QDomNode::EncodingFromTextStream);
            } else {
                m_document->save(stream, 4);
            }
        }
        QSaveFile file(m_filePath);
        bool written = file.open(QIODevice::WriteOnly);
        if (written) {
            ::fchmod(file.handle(), 0600);
            written = file.write(bytes) == bytes.size() && file.commit();
        }
        if (written)
            m_problems.clear();
        else
            problem(QStringLiteral("Could not save the settings file %1: %2").arg(m_filePath, file.errorString()));
    }
    emit configChanged();
}

void Configuration::reload()
{
    delete m_document;
    m_document = nullptr;
    delete m_columnFormats;
    m_columnFormats = nullptr;
    if (!read())
        blockSaves(QStringLiteral("it could not be read again"));
}

void Configuration::blockSaves(const QString &reason)
{
    m_savesBlocked = true;
    problem(QStringLiteral("The settings file %1 is left as it is, because %2; settings changed in this session "
                           "are not saved")
                .arg(m_filePath, reason));
}

void Configuration::problem(const QString &text)
{
    warn(text);
    if (m_problems.contains(text))
        return;
    m_problems.append(text);
    emit problemFound(text);
}

QDomElement Configuration::rootElement() const
{
    const QDomElement root = m_document ? m_document->firstChildElement() : QDomElement();
    return root.tagName() == QLatin1String("qvconsole") ? root : QDomElement();
}

int Configuration::getInt(const char *key, int defaultValue)
{
    return xmlGetInt(rootElement(), key, defaultValue);
}

void Configuration::setInt(const char *key, int value)
{
    xmlSetInt(rootElement(), key, value);
}

QString Configuration::getString(const char *key, const QString &defaultValue)
{
    return xmlGetString(rootElement(), key, defaultValue);
}

QString Configuration::getString(const QString &key, const QString &defaultValue)
{
    return xmlGetString(rootElement(), QString::fromLatin1(key.toLatin1()), defaultValue);
}

void Configuration::setString(const char *key, const QString &value)
{
    xmlSetString(rootElement(), key, value);
}

QColor Configuration::getColor(const char *key, const QColor &defaultValue)
{
    return xmlGetColor(rootElement(), key, defaultValue);
}

void Configuration::setColor(const char *key, const QColor &value)
{
    xmlSetColor(rootElement(), key, value);
}

bool Configuration::getBool(const char *key, bool defaultValue)
{
    return xmlGetBool(rootElement(), key, defaultValue);
}

void Configuration::setBool(const char *key, bool value)
{
    xmlSetBool(rootElement(), key, value);
}

QStringList Configuration::ignoredErrorCodes()
{
    QStringList codes;
    const QDomElement list = xmlElement(rootElement(), "options/sqloptions/scripting/ignoreerrors", true);
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() != QLatin1String("error"))
            continue;
        const QString code = e.attribute(QStringLiteral("code"));
        if (!code.isEmpty())
            codes.append(code);
    }
    return codes;
}

void Configuration::setIgnoredErrorCodes(QStringList &codes)
{
    QDomElement list = xmlElement(rootElement(), "options/sqloptions/scripting/ignoreerrors", false);
    if (list.isNull())
        return;
    xmlRemoveChildren(list);
    for (const QString &code : std::as_const(codes)) {
        QDomElement error = m_document->createElement(QStringLiteral("error"));
        list.appendChild(error);
        error.setAttribute(QStringLiteral("code"), code);
    }
}

QStringList Configuration::recentFiles()
{
    QStringList files;
    const QDomElement list = xmlElement(rootElement(), "recentfiles", false);
    for (QDomElement e = list.firstChildElement(QStringLiteral("file")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("file")))
        files.append(e.text());
    return files;
}

void Configuration::addRecentFile(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The list is made when it is missing, so that the first file opened
    // before any last directory was stored is not lost.
    QDomElement list = xmlElement(rootElement(), "recentfiles", true);
    if (!list.isNull()) {
        QStringList files = recentFiles();
        QList<QDomElement> old;
        for (QDomElement e = list.firstChildElement(QStringLiteral("file")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("file")))
            old.append(e);
        for (QDomElement &e : old)
            list.removeChild(e);
        files.removeAll(path);
        files.prepend(path);
        for (qsizetype i = 0; i < files.size() && i < 10; ++i) {
            QDomElement file = m_document->createElement(QStringLiteral("file"));
            file.appendChild(m_document->createTextNode(files.at(i)));
            list.appendChild(file);
        }
    }
    save();
}

QMap<QString, QString> *Configuration::columnFormats()
{
    if (!m_columnFormats)
        loadColumnFormats();
    if (!m_columnFormats) {
        m_columnFormats = new QMap<QString, QString>;
        m_columnFormats->insert(QStringLiteral("\"SYS\".\"OXA_COMMAND\".COMMAND"), QStringLiteral("prettyPrintSQL"));
        saveColumnFormats();
    }
    return m_columnFormats;
}

void Configuration::loadColumnFormats()
{
    const QDomElement list = xmlElement(rootElement(), "colformat", false);
    for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (!m_columnFormats)
            m_columnFormats = new QMap<QString, QString>;
        m_columnFormats->insert(gridColumnKey(columnKeyForTag(e.tagName())), e.text());
    }
}

void Configuration::saveColumnFormats()
{
    const QDomElement root = rootElement();
    QDomElement list = xmlElement(root, "colformat", false);
    if (list.isNull() && !root.isNull()) {
        list = m_document->createElement(QStringLiteral("colformat"));
        QDomElement(root).appendChild(list);
    }
    if (!list.isNull()) {
        const QMap<QString, QString> formats = m_columnFormats ? *m_columnFormats : QMap<QString, QString>();
        QStringList toWrite = formats.keys();
        QList<QDomElement> toRemove;
        for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (!e.hasChildNodes()) {
                toRemove.append(e);
                continue;
            }
            const QString key = gridColumnKey(columnKeyForTag(e.tagName()));
            toWrite.removeAll(key);
            const QString format = formats.value(key);
            if (format.isEmpty()) {
                toRemove.append(e);
            } else if (format != e.text()) {
                xmlRemoveChildren(e);
                e.appendChild(m_document->createTextNode(format));
            }
        }
        for (QDomElement &e : toRemove)
            list.removeChild(e);
        for (const QString &key : std::as_const(toWrite)) {
            if (key.isEmpty())
                continue;
            QDomElement e = m_document->createElement(tagForColumnKey(key));
            e.appendChild(m_document->createTextNode(formats.value(key)));
            list.appendChild(e);
        }
    }
    save();
}
