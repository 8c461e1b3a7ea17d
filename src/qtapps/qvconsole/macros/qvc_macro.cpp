#include "qtapps/qvconsole/macros/qvc_macro.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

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

bool Macro::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_filePath = path;
        m_valid = false;
        return false;
    }
    return loadText(path, QString::fromUtf8(file.readAll()));
}

bool Macro::loadText(const QString &path, const QString &text)
{
    m_filePath = path;
    m_valid = false;
    QDomDocument document;
    if (!document.setContent(text))
        return false;
    m_root = document.documentElement();
    m_actionText = m_root.firstChildElement(QStringLiteral("actiontext")).text();
    const QDomElement menu = m_root.firstChildElement(QStringLiteral("menu"));
    if (!menu.isNull())
        m_menu = menu.text();
    m_valid = m_root.tagName() == QLatin1String("qv7macro") &&
              m_root.attribute(QStringLiteral("type")) == QLatin1String("objectaction");
    if (m_action)
        m_action->setText(m_actionText);
    return true;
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

QDomElement Macro::child(const QString &name) const
{
    return m_root.isNull() ? QDomElement() : m_root.firstChildElement(name);
}

void Macro::version(const char *element, int absent, int *major, int *minor, int *increment, QString *patch) const
{
    const QDomElement found = child(QString::fromLatin1(element));
    if (found.isNull()) {
        *major = *minor = *increment = absent;
        patch->clear();
        return;
    }
    *major = found.attribute(QStringLiteral("major")).toInt();
    *minor = found.attribute(QStringLiteral("minor")).toInt();
    *increment = found.attribute(QStringLiteral("increment")).toInt();
    *patch = found.attribute(QStringLiteral("patch"));
}

void Macro::requiredServerVersion(int *major, int *minor, int *increment, QString *patch) const
{
    version("requiredserverversion", 0, major, minor, increment, patch);
}

void Macro::beforeServerVersion(int *major, int *minor, int *increment, QString *patch) const
{
    version("beforeserverversion", 100, major, minor, increment, patch);
}

void Macro::requiredTableAccess(QStringList *tables) const
{
    for (QDomElement each = child(QStringLiteral("requiredtableaccess")); !each.isNull();
         each = each.nextSiblingElement(QStringLiteral("requiredtableaccess")))
        tables->append(each.attribute(QStringLiteral("table")));
}

void Macro::setVariable(const QString &name, QObject *object)
{
    for (auto &each : m_variables) {
        if (each.first == name) {
            each.second = object;
            return;
        }
    }
    m_variables.append({name, object});
}

QObject *Macro::variable(const QString &name) const
{
    for (const auto &each : m_variables) {
        if (each.first == name)
            return each.second;
    }
    return nullptr;
}

MacroManager::~MacroManager()
{
    qDeleteAll(m_macros);
}

void MacroManager::removeMacro(Macro *macro)
{
    if (m_macros.removeAll(macro))
        delete macro;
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
