// Macros: user-defined actions, reports and dashboards read from XML files
// (root element "qv7macro"). The manager holds them; each macro has one
// action that tells its listener when the user triggers it.
//
// Loading, validating, listing and matching a macro run nothing that the
// file declares: no SQL, no Lua, no process. Only a trigger does.
#pragma once

#include <QAction>
#include <QDateTime>
#include <QDomElement>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QValidator>
#include <QVariant>

#include <memory>

class DataItem;
class Database;
class MacroActionListener;
class Macro;
class MacroManager;
class QDomDocument;
class QRegExp;
class QvResults;
class QvScript;
class QvSession;
struct XmlBoundsBreach;
struct lua_State;

class MacroAction : public QAction
{
    Q_OBJECT

public:
    MacroAction(Macro *macro, const QIcon &icon, const QString &text, QObject *parent = nullptr);
    MacroAction(Macro *macro, const QString &text);

    Macro *macro() const { return m_macro; }
    // The last call wins; null stops the notifications.
    void setListener(MacroActionListener *listener) { m_listener = listener; }
    MacroActionListener *listener() const { return m_listener; }
    // The objects the action was offered for. Items deleted since are left
    // out of selection().
    void setSelection(const QList<DataItem *> &selection);
    QList<DataItem *> selection() const;

private slots:
    void actionTriggered();

private:
    Macro *m_macro;
    MacroActionListener *m_listener = nullptr;
    QList<QPointer<DataItem>> m_selection;
};

class Macro
{
public:
    enum Type { ObjectAction = 0, ObjectView = 1, QuickViz = 2 };

    Macro();
    // An object-action macro with only its menu path and action text.
    Macro(const QString &menu, const QString &actionText);
    // Takes the document; the macro stays invalid until validate().
    Macro(MacroManager *manager, QDomDocument *document, const QString &filePath, bool userMacro);
    virtual ~Macro();
    Macro(const Macro &) = delete;
    Macro &operator=(const Macro &) = delete;

    // Reads a macro file; false when it cannot be read or parsed (the
    // macro then stays as it was).
    bool load(const QString &path);
    // Reads a definition given as text, as if from path.
    bool loadText(const QString &path, const QString &text);

    // Takes type and debug flag from the root; false (nothing changed)
    // without a qv7macro root or a known type.
    bool validate();
    // Replaces the document (taken over) and validates it again.
    void setDocument(QDomDocument *document);

    bool isValid() const { return m_valid; }
    int type() const { return m_type; }
    bool isDebug() const { return m_debug; }
    bool isUserMacro() const { return m_userMacro; }
    QString filePath() const { return m_filePath; }
    MacroManager *manager() const { return m_manager; }

    // The texts of name (the tool tip), menu ("/"-separated path) and
    // actiontext; empty without.
    QString name() const;
    QString menu() const;
    QString actionText() const;
    // The macro file's folder, "/" and the iconfilepath text; empty
    // without that element.
    QString iconFilePath() const;
    // Made on the first call and owned by the macro.
    MacroAction *action();

    // The "requiredserverversion" and "beforeserverversion" elements'
    // attributes; 0, 0, 0 and an empty patch without one.
    void requiredServerVersion(int *major, int *minor, int *increment, QString *patch) const;
    void beforeServerVersion(int *major, int *minor, int *increment, QString *patch) const;
    bool hasBeforeServerVersion() const { return !child(QStringLiteral("beforeserverversion")).isNull(); }
    // Appends the table of every "requiredtableaccess" element.
    void requiredTableAccess(QStringList *tables) const;

    bool hasScript() const { return !child(QStringLiteral("script")).isNull(); }
    bool hasReport() const { return !child(QStringLiteral("report")).isNull(); }
    bool isDockable() const { return !child(QStringLiteral("dockable")).isNull(); }
    // qv7macro/<name>; null without.
    QDomElement child(const QString &name) const;
    QDomElement root() const;

    // Whether the macro is offered for that selection of tree objects.
    bool appliesTo(const QList<DataItem *> &selection) const;

    // A line in the main window's "macro" log tab when the macro's debug
    // flag is on.
    void debugLog(const QString &text) const;
    // What the console did in place of what the file asks, in red in the
    // main window's "macros" log tab after the file's path, whatever the
    // debug flag says.
    void warn(const QString &text) const;

    // Objects the report's look-ups fall back to, by name; not owned.
    void setVariable(const QString &name, QObject *object);
    QVariant variable(const QString &name) const;
    QObject *variableObject(const QString &name) const;

    // The macro's own Lua state with a script engine as its host, in SQL
    // mode; made on the first call.
    void scriptState();
    lua_State *luaState() const { return m_luaState; }
    QvScript *script() const { return m_script; }
    // What the statements of the Tam element that runs now report into:
    // made anew for each run, kept until the next one.
    QvResults *scriptResults() const { return m_scriptResults; }
    QvResults *renewScriptResults();
    // The statements of the Tam elements run on a session of the macro's
    // own, connected, when a statement first needs it, as the connection of
    // the report whose element runs.
    QvSession *scriptSession() const { return m_scriptSession; }
    void setScriptDatabase(Database *database);
    // Empty when the session may run statements; otherwise why it may not.
    QString connectScriptSession();
    // The engine's parse of text as Tam; call scriptState() first.
    bool parseScript(const QString &text);

private:
    void version(const char *element, int *major, int *minor, int *increment, QString *patch) const;
    bool matchObjects(const QDomElement &rule, const QList<DataItem *> &selection,
                      QList<DataItem *> *matched) const;
    bool passesTests(const QDomElement &rule, DataItem *object) const;

    QDomDocument *m_document = nullptr;
    MacroManager *m_manager = nullptr;
    MacroAction *m_action = nullptr;
    QString m_filePath;
    bool m_userMacro = false;
    bool m_valid = false;
    bool m_debug = false;
    int m_type = -1;
    QMap<QString, QVariant> m_variables;
    lua_State *m_luaState = nullptr;
    QvScript *m_script = nullptr;
    QvResults *m_scriptResults = nullptr;
    QvSession *m_scriptSession = nullptr;
    QPointer<Database> m_scriptDatabase;
    // The connection string this macro connected its session with; empty
    // until it has.
    QString m_sessionConnection;
};

class MacroManager
{
public:
    MacroManager() = default;
    virtual ~MacroManager();
    MacroManager(const MacroManager &) = delete;
    MacroManager &operator=(const MacroManager &) = delete;

    // "macros" beside the qvconsole program, and ~/.qvconsole/macros.
    static QString installedMacroFolder();
    static QString userMacroFolder();

    // The installed macros, then the user's.
    void loadMacros();
    // Reads the user folder again: new files are added, changed ones
    // re-loaded in place.
    void loadUserMacros();
    // A quick chart's macro file, loaded or re-loaded; null when it does
    // not parse or is no valid macro.
    Macro *loadQuickVizMacro(const QString &path);
    // Takes ownership.
    void addMacro(Macro *macro) { m_macros.append(macro); }
    // Deletes a macro added before.
    void removeMacro(Macro *macro);
    QList<Macro *> macros() const { return m_macros; }

    // Reads the user folder again; then the valid object-action macros
    // whose rules accept the selection, in load order.
    QList<Macro *> objectActionMacros(const QList<DataItem *> &selection);
    // The quick chart macros registered under the key, loading those not
    // held yet; most recently registered first.
    QList<Macro *> quickVizMacros(const QString &key);

    // How many files were parsed so far (unchanged files are not).
    int parseCount() const { return m_parseCount; }
    // Kept for callers of the first form: macros have their own debug flags.
    bool debugging() const { return false; }

private:
    void scanFolder(const QString &folder, bool userMacros);
    Macro *loadMacroFile(const QString &path, bool userMacro);
    // Says in the "macros" log where the file goes beyond a macro file's
    // bounds.
    static void refuseBeyondBounds(const QString &path, const XmlBoundsBreach &breach);

    // What a user file gave when it was read last; it is parsed again
    // only when its size or modification time changed.
    struct FileStamp {
        qint64 size = -1;
        QDateTime modified;
        Macro *result = nullptr;
    };

    QString m_macroDirectory;
    QList<Macro *> m_macros;
    QHash<QString, FileStamp> m_stamps;
    int m_parseCount = 0;
};

// Date "YYYY-MM-DD" for the years 2000 to 2029, and time "HH:MM:SS", for
// the line edits of macro reports. A prefix that can still become a full
// answer is Intermediate, so that the text can be typed; fixup fills what
// is missing or wrong from fixed defaults.
class DateValidator : public QValidator
{
public:
    DateValidator() : QValidator(nullptr) {}
    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};

class TimeValidator : public QValidator
{
public:
    TimeValidator() : QValidator(nullptr) {}
    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};

// The "regexp" validator of macro line edits. The pattern is part of the
// macro files users write, so it keeps Qt 4's syntax: Acceptable on an
// exact match, Intermediate while the text is a prefix the pattern can
// still complete, Invalid otherwise. Case-sensitive.
class RegExpValidator : public QValidator
{
public:
    explicit RegExpValidator(const QString &pattern);
    ~RegExpValidator() override;
    State validate(QString &input, int &pos) const override;
    QString pattern() const { return m_pattern; }

private:
    QString m_pattern;
    std::unique_ptr<QRegExp> m_regExp;
};

// Fills the quick charts' hook with the macro manager; called once at
// start-up, by main and by the test mains.
void registerMacros();
