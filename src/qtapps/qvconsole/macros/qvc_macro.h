// Macros: user-defined actions, reports and dashboards read from XML files
// (root element "qv7macro"). The manager holds them; each macro has one
// action that tells its listener when the user triggers it.
#pragma once

#include <QAction>
#include <QDomElement>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

class DataItem;
class MacroActionListener;
class Macro;

class MacroAction : public QAction
{
    Q_OBJECT

public:
    MacroAction(Macro *macro, const QIcon &icon, const QString &text);
    MacroAction(Macro *macro, const QString &text);

    Macro *macro() const { return m_macro; }
    // The last call wins; null stops the notifications.
    void setListener(MacroActionListener *listener) { m_listener = listener; }
    // The objects the action was offered for.
    void setSelection(const QList<DataItem *> &selection) { m_selection = selection; }
    QList<DataItem *> selection() const { return m_selection; }

public slots:
    void actionTriggered();

private:
    Macro *m_macro;
    MacroActionListener *m_listener = nullptr;
    QList<DataItem *> m_selection;
};

class Macro
{
public:
    Macro() = default;
    // A macro with only its menu path and action text.
    Macro(const QString &menu, const QString &actionText) : m_menu(menu), m_actionText(actionText) {}
    ~Macro();
    Macro(const Macro &) = delete;
    Macro &operator=(const Macro &) = delete;

    // Reads a macro file; false when it cannot be read or parsed (the
    // macro then stays invalid).
    bool load(const QString &path);
    // Reads a definition given as text, as if from path.
    bool loadText(const QString &path, const QString &text);

    bool isValid() const { return m_valid; }
    QString filePath() const { return m_filePath; }
    // The "/"-separated menu path; empty when the macro has none.
    QString menu() const { return m_menu; }
    QString actionText() const { return m_actionText; }
    // Made on the first call and owned by the macro.
    MacroAction *action();

    // The "requiredserverversion" element's attributes; 0, 0, 0 and an
    // empty patch without one.
    void requiredServerVersion(int *major, int *minor, int *increment, QString *patch) const;
    // The "beforeserverversion" element's attributes; 100, 100, 100 and an
    // empty patch without one.
    void beforeServerVersion(int *major, int *minor, int *increment, QString *patch) const;
    // Appends the table of every "requiredtableaccess" element.
    void requiredTableAccess(QStringList *tables) const;

    bool hasScript() const { return !child(QStringLiteral("script")).isNull(); }
    bool hasReport() const { return !child(QStringLiteral("report")).isNull(); }
    bool isDockable() const { return !child(QStringLiteral("dockable")).isNull(); }
    // qv7macro/script, qv7macro/report, qv7macro/dockable; null without.
    QDomElement child(const QString &name) const;

    // Objects the report's look-ups fall back to, by name.
    void setVariable(const QString &name, QObject *object);
    QObject *variable(const QString &name) const;

private:
    void version(const char *element, int absent, int *major, int *minor, int *increment, QString *patch) const;

    QString m_menu;
    QString m_actionText;
    QString m_iconFile;
    QString m_filePath;
    bool m_valid = false;
    QDomElement m_root;
    QList<QPair<QString, QObject *>> m_variables;
    MacroAction *m_action = nullptr;
};

class MacroManager
{
public:
    MacroManager() = default;
    ~MacroManager();
    MacroManager(const MacroManager &) = delete;
    MacroManager &operator=(const MacroManager &) = delete;

    // The installed macros next to the program, then the user's.
    void loadMacros();
    void loadUserMacros();
    // Takes ownership.
    void addMacro(Macro *macro) { m_macros.append(macro); }
    // Deletes a macro added before.
    void removeMacro(Macro *macro);
    // The object-action macros whose rules match the selection.
    QList<Macro *> objectActionMacros(const QList<DataItem *> &selection);

    bool debugging() const { return m_debugging; }

private:
    QList<Macro *> m_macros;
    bool m_debugging = false;
};
