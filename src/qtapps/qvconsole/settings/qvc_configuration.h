// The console's settings for one user: one XML document kept in memory and
// stored as $HOME/.qvconsole/qvconsole.xml. Every setting is a path key below
// the root element "qvconsole" (see qvc_xmlpath.h); reading a missing key
// creates it with the reader's default, and nothing reaches the file before
// an explicit save.
#pragma once

#include <QColor>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QDomDocument;
class QDomElement;

class Configuration : public QObject
{
    Q_OBJECT

public:
    // Loads the settings file at once; an unreadable file is set aside as
    // qvconsole.xml.bad, replaced by a fresh one holding every default, and
    // reported with both names.
    Configuration();
    ~Configuration() override;

    QString load();
    void createDefault();
    bool read();
    void save();
    void reload();
    bool isValid() const { return m_valid; }
    QDomDocument *document() const { return m_document; }

    // Typed settings. A missing key is created with the default given.
    int getInt(const char *key, int defaultValue);
    void setInt(const char *key, int value);
    QString getString(const char *key, const QString &defaultValue);
    QString getString(const QString &key, const QString &defaultValue);
    void setString(const char *key, const QString &value);
    QColor getColor(const char *key, const QColor &defaultValue);
    void setColor(const char *key, const QColor &value);
    bool getBool(const char *key, bool defaultValue);
    void setBool(const char *key, bool value);

    // Error codes that scripts ignore.
    QStringList ignoredErrorCodes();
    void setIgnoredErrorCodes(QStringList &codes);

    // Recently opened files, newest first; adding one saves the file.
    QStringList recentFiles();
    void addRecentFile(QString path);

    // Display formats of result columns, keyed as the grids key a column:
    // "SCHEMA"."TABLE".label. The map is owned here; callers change it in
    // place and then save it.
    QMap<QString, QString> *columnFormats();
    void loadColumnFormats();
    void saveColumnFormats();

    // Runs after every successful read: creates the missing keys with their
    // defaults and moves settings of older layouts to their present keys.
    void applyDefaults();
    bool migrateFunctionKey(const QString &oldName);
    // The value applyDefaults() gives KEY, or VALUE when it gives none. A
    // reader that can run before the first read of a file (the very first
    // start writes the bare root) asks here instead of guessing its own.
    static QString builtInDefault(const char *key, const QString &value);

    // What keeps the settings from being stored, each text naming the
    // folder or file and the reason: those found since the last save that
    // went through. The main window shows them, and problemFound() tells of
    // each new one.
    QStringList problems() const { return m_problems; }

signals:
    void configChanged();
    void problemFound(const QString &text);

private:
    QDomElement rootElement() const;
    // read() without the message box: false with the parser's message, line
    // and column in error.
    bool readFile(QString *error);
    // The box about a file that did not parse: the parser's words, the
    // file's path and, when given, what became of it.
    void reportUnreadable(const QString &error, const QString &outcome);
    void blockSaves(const QString &reason);
    // Tells of a problem once, on standard error too.
    void problem(const QString &text);

    QDomDocument *m_document = nullptr;
    QString m_filePath;
    QMap<QString, QString> *m_columnFormats = nullptr;
    bool m_valid = true;
    // Set while writing would destroy what the file holds: its contents
    // could not be read again, or an unreadable file could not be moved
    // aside. Cleared by the next successful read.
    bool m_savesBlocked = false;
    QStringList m_problems;
};

// The one settings object of the process, set by the application when it
// has made it; null before.
Configuration *appConfiguration();
void setAppConfiguration(Configuration *configuration);
