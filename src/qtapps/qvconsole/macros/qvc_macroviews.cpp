#include "qtapps/qvconsole/macros/qvc_macroviews.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sessionqueue.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"

namespace {

MacroHost *installedHost = nullptr;

} // namespace

MacroHost *macroHost()
{
    return installedHost;
}

void setMacroHost(MacroHost *host)
{
    installedHost = host;
}

// ---------------------------------------------------------------- report

MacroReportView::MacroReportView(Macro *macro, const QList<DataItem *> &selection, Database *database,
                                 const QDomElement &report, QWidget *parent)
    : QWidget(parent), m_macro(macro), m_selection(selection), m_database(database)
{
    auto *grid = new QGridLayout(this);
    const QDomElement layout = report.isNull() && macro ? macro->child(QStringLiteral("report")) : report;
    int row = 0;
    for (QDomElement each = layout.firstChildElement(QStringLiteral("widget")); !each.isNull();
         each = each.nextSiblingElement(QStringLiteral("widget"))) {
        QWidget *made = createWidget(each);
        if (!made)
            continue;
        const int at = each.hasAttribute(QStringLiteral("row")) ? each.attribute(QStringLiteral("row")).toInt() : row;
        grid->addWidget(made, at, each.attribute(QStringLiteral("column")).toInt(),
                        qMax(1, each.attribute(QStringLiteral("rowspan"), QStringLiteral("1")).toInt()),
                        qMax(1, each.attribute(QStringLiteral("colspan"), QStringLiteral("1")).toInt()));
        row = at + 1;
    }
    grid->setRowStretch(row, 1);
}

Database *MacroReportView::database() const
{
    return m_database.data();
}

QWidget *MacroReportView::createWidget(const QDomElement &element)
{
    const QString type = element.attribute(QStringLiteral("type"));
    QWidget *made = nullptr;
    if (type == QLatin1String("label")) {
        made = new QLabel(element.text());
    } else if (type == QLatin1String("server")) {
        made = new QLabel(m_database ? m_database->serverName() : QString());
    } else if (type == QLatin1String("hbox")) {
        made = new QWidget;
        auto *box = new QHBoxLayout(made);
        box->setContentsMargins(0, 0, 0, 0);
        for (QDomElement each = element.firstChildElement(QStringLiteral("widget")); !each.isNull();
             each = each.nextSiblingElement(QStringLiteral("widget"))) {
            if (each.attribute(QStringLiteral("type")) == QLatin1String("stretch"))
                box->addStretch(1);
            else if (QWidget *inner = createWidget(each))
                box->addWidget(inner);
        }
    }
    if (!made)
        return nullptr;
    if (element.hasAttribute(QStringLiteral("style")))
        made->setStyleSheet(element.attribute(QStringLiteral("style")));
    if (element.hasAttribute(QStringLiteral("minwidth")))
        made->setMinimumWidth(element.attribute(QStringLiteral("minwidth")).toInt());
    if (element.hasAttribute(QStringLiteral("minheight")))
        made->setMinimumHeight(element.attribute(QStringLiteral("minheight")).toInt());
    return made;
}

QString MacroReportView::scriptText() const
{
    if (!m_macro)
        return QString();
    return m_macro->child(QStringLiteral("script")).text() + QLatin1Char('\n');
}

// ---------------------------------------------------------------- dock

MacroDockableView::MacroDockableView(Macro *macro, const QList<DataItem *> &selection, Database *database)
{
    setWindowTitle(QStringLiteral("Macro:") + (macro ? macro->actionText() : QString()));
    setObjectName(macro ? macro->actionText() : QString());
    init(macro, selection, database);
}

MacroDockableView::MacroDockableView(MacroReportView *report)
{
    Macro *macro = report ? report->macro() : nullptr;
    setWindowTitle(QStringLiteral("Macro:") + (macro ? macro->actionText() : QString()));
    setObjectName(macro ? macro->actionText() : QString());
    setWidget(report);
}

void MacroDockableView::init(Macro *macro, const QList<DataItem *> &selection, Database *database)
{
    const QDomElement report = macro ? macro->child(QStringLiteral("dockable"))
                                           .firstChildElement(QStringLiteral("report"))
                                     : QDomElement();
    QWidget *old = widget();
    setWidget(new MacroReportView(macro, selection, database, report));
    delete old;
}

// ---------------------------------------------------------------- script

MacroScriptRunner::MacroScriptRunner(Macro *, Database *database, QvSession *session, const QString &script,
                                     const QString &macroPath)
    : m_database(database), m_session(session), m_path(macroPath)
{
    MacroHost *host = macroHost();
    m_script = host ? host->createMacroScript() : nullptr;
    int errorAt = -1;
    if (!m_script || !session ||
        !m_script->parse(std::u16string(reinterpret_cast<const char16_t *>(script.utf16()), size_t(script.size())),
                         &errorAt, false, false)) {
        deleteLater();
        return;
    }
    m_script->setSession(session);
    m_results = createQvResults(0);
    runNext();
}

MacroScriptRunner::~MacroScriptRunner()
{
    deleteQvResults(m_results);
    deleteQvScript(m_script);
}

void MacroScriptRunner::runNext()
{
    MacroHost *host = macroHost();
    SessionQueueProcessor *queue = host ? host->sessionQueueProcessor(m_session) : nullptr;
    if (!queue || !m_script->nextStatement()) {
        deleteLater();
        return;
    }
    queue->enqueue(m_script, m_results, this, false);
}

void MacroScriptRunner::customEvent(QEvent *event)
{
    if (event->type() != SessionQueueEvent::eventType)
        return;
    // A failed statement ends the macro's script.
    if (static_cast<SessionQueueEvent *>(event)->status() != 0) {
        deleteLater();
        return;
    }
    runNext();
}
