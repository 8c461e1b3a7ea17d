#include "qtapps/qvconsole/macros/qvc_macro.h"

#include <QFileInfo>

#include "qtapps/qvconsole/macros/qvc_macroactionlistener.h"

MacroAction::MacroAction(Macro *macro, const QIcon &icon, const QString &text)
    : QAction(icon, text, nullptr), m_macro(macro)
{
    connect(this, &QAction::triggered, this, &MacroAction::actionTriggered);
}

MacroAction::MacroAction(Macro *macro, const QString &text) : QAction(text, nullptr), m_macro(macro)
{
    connect(this, &QAction::triggered, this, &MacroAction::actionTriggered);
}

void MacroAction::actionTriggered()
{
    if (m_listener)
        m_listener->macroActionTriggered(this);
}

Macro::~Macro()
{
    delete m_action;
}

MacroAction *Macro::action()
{
    if (!m_action) {
        if (!m_iconFile.isEmpty() && QFileInfo::exists(m_iconFile))
            m_action = new MacroAction(this, QIcon(m_iconFile), m_actionText);
        else
            m_action = new MacroAction(this, m_actionText);
    }
    return m_action;
}

MacroManager::~MacroManager()
{
    qDeleteAll(m_macros);
}

void MacroManager::loadMacros()
{
    // Macro files are read once the macro definitions join the console;
    // until then there are none, installed or the user's.
    loadUserMacros();
}

void MacroManager::loadUserMacros() {}

QList<Macro *> MacroManager::objectActionMacros(const QList<DataItem *> &selection)
{
    // Until macros carry selection rules, every macro offers its action.
    Q_UNUSED(selection);
    loadUserMacros();
    return m_macros;
}
