// Macros: user-defined actions, reports and dashboards read from XML files.
// The manager holds them; each macro has one action that tells its listener
// when the user triggers it.
#pragma once

#include <QAction>
#include <QIcon>
#include <QList>
#include <QString>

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

public slots:
    void actionTriggered();

private:
    Macro *m_macro;
    MacroActionListener *m_listener = nullptr;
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

    // The "/"-separated menu path; empty when the macro has none.
    QString menu() const { return m_menu; }
    // Made on the first call and owned by the macro.
    MacroAction *action();

private:
    QString m_menu;
    QString m_actionText;
    QString m_iconFile;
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
    // The object-action macros whose rules match the selection.
    QList<Macro *> objectActionMacros(const QList<DataItem *> &selection);

    bool debugging() const { return m_debugging; }

private:
    QList<Macro *> m_macros;
    bool m_debugging = false;
};
