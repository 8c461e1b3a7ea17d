/*
 * Turns a macro's XML into a live report, puts reports into dock windows and runs macro SQL
 * scripts. A report creates its widgets from the elements, registers them by id and wires them
 * through tables of signal and slot texts; a control's signal then comes back to the report, which
 * writes a property of the target widget. A dock owns one report and deletes it. MacroScriptRunner
 * works one step at a time: script callbacks note what is wanted, runNextStatement() acts on it or
 * queues a statement, and the statement's event starts the next step until endRun() has the runner
 * deleted.
 */
#include "qtapps/qvconsole/macros/qvc_macroviews.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleValidator>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sessionqueue.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macrocontrols.h"
#include "qtapps/qvconsole/macros/qvc_macroscripts.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/script/qvc_promptdialog.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"

namespace {

// One host for the whole process, not owned here. It is null until setMacroHost() is called, so
// code that uses macroHost() has to test the result.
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
                                 QDomElement element)
{
    // The shared members come first, because the elements read below and the widgets they create
    // look things up through the report. A null element means the macro's own "report" child.
    construct(macro, selection, database);
    m_grid = new QGridLayout;
    if (element.isNull() && macro)
        element = macro->child(QStringLiteral("report"));
    initFromElement(this, element, this);
    // Direct "widget" children alone become widgets here; other nodes, such as comments and text,
    // are passed over.
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement() && node.toElement().tagName() == QLatin1String("widget"))
            createWidget(node.toElement(), this, m_grid);
    }
    // Connections may name widgets defined further down; those exist now.
    for (PendingConnection *pending : std::as_const(m_pending)) {
        QObject *sender = findObject(pending->from, nullptr);
        QObject *receiver = findObject(pending->to, nullptr);
        if (sender && receiver)
            connectObjects(sender, pending->from, pending->signal, receiver, pending->to, pending->slot);
    }
    auto *content = new QWidget;
    content->setLayout(m_grid);
    setWidget(content);
    // The white is set for the content's background role and is painted because autoFillBackground
    // is on.
    QPalette palette = content->palette();
    palette.setColor(content->backgroundRole(), Qt::white);
    content->setPalette(palette);
    content->setAutoFillBackground(true);
    setWidgetResizable(true);
}

MacroReportView::MacroReportView(Macro *macro, const QList<DataItem *> &selection, Database *database, ScriptOnlyTag)
{
    // No grid and no widgets are made for a report that serves a script alone; lookups still reach
    // the selection, the database and the macro's variables.
    construct(macro, selection, database);
}

void MacroReportView::construct(Macro *macro, const QList<DataItem *> &selection, Database *database)
{
    // The report is a MacroWidget too, so it is entered as its own report and the inherited
    // helpers work on it as on its children.
    MacroWidget::report = this;
    m_macro = macro;
    // The selection is held in guarded pointers: an object deleted while the report is open reads
    // as null from then on.
    for (DataItem *item : selection)
        m_selection.append(item);
    m_database = database;
    m_executor = database ? database->executor() : nullptr;
    m_serverName = database ? database->serverName() : QString();
    m_userName = database ? database->user() : QString();
}

MacroReportView::~MacroReportView()
{
    // Pending connections are plain records owned by the report. Owned items are guarded, so one
    // already deleted elsewhere reads as null, and deleting null does nothing.
    qDeleteAll(m_pending);
    for (const QPointer<QObject> &item : std::as_const(m_ownedItems))
        delete item.data();
}

Database *MacroReportView::database() const
{
    return m_database.data();
}

QList<DataItem *> MacroReportView::selectedObjects() const
{
    // Objects deleted since the report was opened are left out, so the list can be shorter than
    // the original selection; the order is kept.
    QList<DataItem *> objects;
    for (const QPointer<DataItem> &item : m_selection) {
        if (item)
            objects.append(item.data());
    }
    return objects;
}

SQLProcessor *MacroReportView::sqlProcessor() const
{
    // Null without a live database, so callers have to test the result, as submitQuery() does.
    if (!m_database || !m_executor)
        return nullptr;
    return m_executor->processor();
}

void MacroReportView::registerObject(QString id, QObject *object)
{
    // Widgets and data items go into separate tables. findObject() asks the widgets first, so a
    // widget hides a data item registered under the same id.
    if (auto *widget = qobject_cast<QWidget *>(object))
        m_widgets.insert(id, widget);
    else
        m_variables.insert(id, QVariant::fromValue(qobject_cast<DataItem *>(object)));
}

bool MacroReportView::admitWidget(const QDomElement &element)
{
    // The count goes on rising for refused widgets, which makes the warning below appear once: it
    // is given when the count is exactly maxWidgets + 1, for the first widget refused.
    if (++m_widgetCount <= maxWidgets)
        return true;
    if (m_widgetCount == maxWidgets + 1 && m_macro)
        m_macro->warn(QStringLiteral("its report holds more than ") + QString::number(maxWidgets) +
                      QStringLiteral(" widgets: the widget at line ") + QString::number(element.lineNumber()) +
                      QStringLiteral(" and those after it are not shown"));
    return false;
}

void MacroReportView::warn(const QString &text)
{
    // The first 10 warnings are passed on as they are, the 11th call gives the closing line
    // instead of its text, and from the 12th on nothing is said. The counter stands still while
    // there is no macro to warn.
    constexpr int told = 10;
    if (!m_macro || ++m_warnings > told + 1)
        return;
    m_macro->warn(m_warnings <= told ? text : QStringLiteral("more such widgets follow, not told one by one"));
}

// Looks from the nearest scope outwards: a property of the context object, the report's widgets,
// its variables, then the macro's variables. A context property that holds neither a widget nor a
// data item does not end the search. The result is null when no scope knows the name, which
// addConnection() takes to mean that the object is not defined yet.
QObject *MacroReportView::findObject(QString name, QObject *context)
{
    const QByteArray key = name.toLatin1();
    if (context) {
        const QVariant held = context->property(key.constData());
        if (held.isValid()) {
            if (auto *widget = held.value<QWidget *>())
                return widget;
            if (auto *item = held.value<DataItem *>())
                return item;
        }
    }
    if (QWidget *widget = m_widgets.value(name))
        return widget;
    const QVariant variable = m_variables.value(name);
    if (variable.isValid()) {
        if (auto *item = variable.value<DataItem *>())
            return item;
        if (auto *object = variable.value<QObject *>())
            return object;
    }
    return m_macro ? m_macro->variableObject(name) : nullptr;
}

// Narrower than findObject(): the context and the report's widgets are asked, but no variables, so
// a data item of the same name is never the answer.
QWidget *MacroReportView::findWidget(QString name, QObject *context)
{
    if (context) {
        const QVariant held = context->property(name.toLatin1().constData());
        if (auto *widget = held.value<QWidget *>())
            return widget;
    }
    return m_widgets.value(name);
}

// The nearest valid value wins, even if it is an empty text: context property, report variable,
// macro variable. Widgets are not consulted.
QVariant MacroReportView::variable(QString name, QObject *context)
{
    if (context) {
        const QVariant held = context->property(name.toLatin1().constData());
        if (held.isValid())
            return held;
    }
    const QVariant own = m_variables.value(name);
    if (own.isValid())
        return own;
    return m_macro ? m_macro->variable(name) : QVariant();
}

DataItem *MacroReportView::variableObject(QString name, QObject *context)
{
    // Null both for an unknown name and for a variable that holds something other than a data
    // item.
    const QVariant value = variable(name, context);
    return value.isValid() ? value.value<DataItem *>() : nullptr;
}

void MacroReportView::addConnection(QString from, QString signal, QString to, QString slot)
{
    // Connected at once when both ends exist. Otherwise the names are noted, and the constructor
    // tries them again after its last widget has been created.
    QObject *sender = findObject(from, nullptr);
    QObject *receiver = findObject(to, nullptr);
    if (sender && receiver)
        connectObjects(sender, from, signal, receiver, to, slot);
    else
        m_pending.append(new PendingConnection{from, signal, to, slot});
}

void MacroReportView::connectObjects(QObject *sender, const QString &from, const QString &signal, QObject *receiver,
                                     const QString &to, const QString &slot)
{
    // The names come from XML at run time, so Qt's text form of connect() is used, with signatures
    // that the objects' own tables supply.
    const char *slotText = slotSignature(to, slot);
    const char *signalText = signalSignature(from, signal);
    // A name missing from the tables leaves the two unconnected.
    if (slotText && signalText)
        QObject::connect(sender, signalText, receiver, slotText);
}

const char *MacroReportView::signalSignature(QString objectName, QString signalName)
{
    return signatureOf(objectName, signalName, false);
}

const char *MacroReportView::slotSignature(QString objectName, QString slotName)
{
    return signatureOf(objectName, slotName, true);
}

const char *MacroReportView::signatureOf(const QString &objectName, const QString &name, bool slot)
{
    // Names may be written with or without empty brackets. If "refreshTable()" is not in the
    // object's table, it is looked up again as "refreshTable", the key under which the table
    // widget keeps "1refreshTable()". An object that is no MacroWidget has no table and gives
    // null.
    MacroWidget *object = asMacroWidget(findObject(objectName, nullptr));
    if (!object)
        return nullptr;
    auto lookup = [&](const QString &key) { return slot ? object->slotSignature(key) : object->signalSignature(key); };
    const char *text = lookup(name);
    if (!text && name.endsWith(QLatin1String("()")))
        text = lookup(name.chopped(2));
    return text;
}

const char *MacroReportView::signalSignature(QString name)
{
    if (signalTable.isEmpty())
        fillQWidgetSignalTable(signalTable);
    return signalTable.value(name, nullptr);
}

const char *MacroReportView::slotSignature(QString name)
{
    // Filled at the first lookup. The texts are what Qt's SLOT() macro would give: a leading 1
    // marks a slot. The handlers added here take the control itself as first argument, so one slot
    // serves all controls of a kind.
    if (slotTable.isEmpty()) {
        fillQWidgetSlotTable(slotTable);
        slotTable.insert(QStringLiteral("setupViewport(QWidget*)"), "1setupViewport(QWidget*)");
        slotTable.insert(QStringLiteral("onClicked(MacroButton*)"), "1onClicked(MacroButton*)");
        slotTable.insert(QStringLiteral("onStateChanged(MacroCheckBox*,int)"), "1onStateChanged(MacroCheckBox*,int)");
        slotTable.insert(QStringLiteral("onToggled(MacroRadioButton*,bool)"), "1onToggled(MacroRadioButton*,bool)");
        slotTable.insert(QStringLiteral("onActivated(MacroComboBox*,int)"), "1onActivated(MacroComboBox*,int)");
        slotTable.insert(QStringLiteral("onValueChanged(MacroSlider*,int)"), "1onValueChanged(MacroSlider*,int)");
    }
    return slotTable.value(name, nullptr);
}

QString MacroReportView::scriptText()
{
    // The script is registered before its text is evaluated, so the evaluation can already find it
    // by id. The result ends in a newline even if the text is empty; a wholly empty result
    // therefore means that the evaluation failed.
    const QDomElement element = m_macro ? m_macro->child(QStringLiteral("script")) : QDomElement();
    auto *script = new MacroScript(element, this);
    const QString id = element.attribute(QStringLiteral("id"));
    if (!id.isEmpty()) {
        setPropertyFromValue("id", id);
        registerObject(id, script);
    }
    QString text;
    if (!evalScript(element, nullptr, &text))
        return QString();
    return text + QLatin1Char('\n');
}

void MacroReportView::submitQuery(const QString &sql, QObject *receiver, MacroWidget *widget)
{
    // The job is kept in widget->pendingJob, so the widget can tell that a query of its own is
    // under way. Without a database nothing is submitted and pendingJob stays as it was.
    SQLProcessor *processor = sqlProcessor();
    if (!processor || !widget)
        return;
    widget->pendingJob = processor->execute(sql, receiver, 1, nullptr, -1);
}

void MacroReportView::showError(const QString &where, const QString &message, const QString &sql)
{
    // Both the database and its metadata may be gone by the time a query fails; the message is
    // then dropped.
    if (Database *database = m_database.data()) {
        if (Metadata *metadata = database->metadata())
            metadata->showError(where, message, sql);
    }
}

void MacroReportView::debugLog(const QString &text) const
{
    if (m_macro)
        m_macro->debugLog(text);
}

QWidget *MacroReportView::handlerTarget(const QDomElement &handler) const
{
    // Both attributes must be present, and the target must be a live widget of this report. A
    // property attribute that is present but empty passes here.
    const QString id = handler.attribute(QStringLiteral("target"));
    if (id.isEmpty() || !handler.hasAttribute(QStringLiteral("property")))
        return nullptr;
    return m_widgets.value(id);
}

void MacroReportView::setEventProperty(QWidget *target, const QString &targetId, const QString &property,
                                       const QString &value)
{
    // There are three ways to write: a macro widget converts the text itself, "objectname" on a
    // plain widget goes to setObjectName() because Qt's own property is spelled objectName, and
    // anything else is set as a Qt property with a text value.
    const QByteArray name = property.toLatin1();
    bool done = true;
    if (MacroWidget *widget = asMacroWidget(target))
        done = widget->setPropertyFromValue(name.constData(), value);
    else if (property == QLatin1String("objectname"))
        target->setObjectName(value);
    else
        done = target->setProperty(name.constData(), QVariant(value));
    if (!done)
        debugLog(QStringLiteral("FAIL: "));
    // Completes the line that the FAIL mark may have begun, for example QWidget[box].title=Total.
    debugLog(QStringLiteral("QWidget[") + targetId + QStringLiteral("].") + property + QLatin1Char('=') + value +
             QLatin1Char('\n'));
}

void MacroReportView::applyEventElement(MacroWidget *source, QDomElement element)
{
    const QString id = element.attribute(QStringLiteral("id"));
    if (!id.isEmpty())
        setPropertyFromValue("id", id);
    // The target is looked up among the report's widgets, and a missing target or property ends
    // the call without a log line.
    const QString targetId = element.attribute(QStringLiteral("target"));
    QWidget *target = targetId.isEmpty() ? nullptr : m_widgets.value(targetId).data();
    if (!target)
        return;
    const QString property = element.attribute(QStringLiteral("property"));
    if (property.isEmpty())
        return;
    // The target is the context of the evaluation, so names in the element are looked for among
    // its properties first. An element that yields no text falls back on the handler of the widget
    // that raised the event.
    QString value = evalElement(element, target);
    if (value.isEmpty() && source)
        value = evalElement(source->handlerElement, target);
    setEventProperty(target, targetId, property, value);
}

namespace {

QString controlId(QObject *control)
{
    // The id from the XML is an ordinary property on the control; one without an id is logged with
    // empty brackets.
    return control->property("id").toString();
}

} // namespace

void MacroReportView::onClicked(MacroButton *button)
{
    if (!button)
        return;
    // The click is logged before the handler is looked at, so a button without a usable target
    // still leaves a trace.
    debugLog(QStringLiteral("Button[") + controlId(button) + QStringLiteral("] (") + button->text() +
             QStringLiteral(") clicked\n"));
    const QDomElement handler = button->handlerElement;
    if (!handlerTarget(handler) || handler.attribute(QStringLiteral("property")).isEmpty())
        return;
    applyEventElement(button, handler);
}

void MacroReportView::onStateChanged(MacroCheckBox *box, int state)
{
    if (!box)
        return;
    debugLog(QStringLiteral("CheckBox[") + controlId(box) + QStringLiteral("] (") + box->text() +
             QStringLiteral(") state changed to ") + QString::number(state) + QLatin1Char('\n'));
    // State 2 (Qt::Checked) picks checkedvalue. States 0 and 1, unchecked and partially checked,
    // both pick uncheckedvalue.
    const QDomElement handler = box->handlerElement;
    QWidget *target = handlerTarget(handler);
    const QString property = handler.attribute(QStringLiteral("property"));
    if (!target || property.isEmpty())
        return;
    // Written as the file has them, not evaluated.
    const QString value = handler.attribute(state == Qt::Checked ? QStringLiteral("checkedvalue")
                                                                 : QStringLiteral("uncheckedvalue"));
    setEventProperty(target, handler.attribute(QStringLiteral("target")), property, value);
}

void MacroReportView::onToggled(MacroRadioButton *button, bool checked)
{
    if (!button)
        return;
    debugLog(QStringLiteral("RadioButton[") + controlId(button) + QStringLiteral("] (") + button->text() +
             QStringLiteral(") toggled"));
    // Choosing another button of a group toggles two of them, one off and one on. The one going
    // off stops here, so the target is written once, with the value of the button now chosen.
    if (!checked)
        return;
    const QDomElement handler = button->handlerElement;
    QWidget *target = handlerTarget(handler);
    const QString property = handler.attribute(QStringLiteral("property"));
    if (!target || property.isEmpty())
        return;
    setEventProperty(target, handler.attribute(QStringLiteral("target")), property, evalElement(handler, target));
}

void MacroReportView::onActivated(MacroComboBox *box, int index)
{
    if (!box)
        return;
    debugLog(QStringLiteral("ComboBox[") + controlId(box) + QStringLiteral("] activated index=") +
             QString::number(index) + QLatin1Char('\n'));
    const QDomElement handler = box->handlerElement;
    QWidget *target = handlerTarget(handler);
    if (!target)
        return;
    // A handler that evaluates to nothing means that the chosen entry's own text is the value.
    QString value = evalElement(handler, target);
    if (value.isEmpty())
        value = box->itemText(index);
    setEventProperty(target, handler.attribute(QStringLiteral("target")),
                     handler.attribute(QStringLiteral("property")), value);
}

void MacroReportView::onValueChanged(MacroSlider *slider, int value)
{
    if (!slider)
        return;
    debugLog(QStringLiteral("Slider[") + controlId(slider) + QStringLiteral("] value changed to ") +
             QString::number(value) + QLatin1Char('\n'));
    // The handler names just the target and property. The value is the slider's position as
    // decimal text, so position 42 writes "42", and the element is not evaluated.
    const QDomElement handler = slider->handlerElement;
    QWidget *target = handlerTarget(handler);
    if (!target)
        return;
    setEventProperty(target, handler.attribute(QStringLiteral("target")),
                     handler.attribute(QStringLiteral("property")), QString::number(value));
}

bool MacroReportView::setProperty(const char *name, const QVariant &value)
{
    // QObject::setProperty() returns false for a name the class does not declare, though it then
    // keeps the value as a dynamic property that property() can read.
    return QObject::setProperty(name, value);
}

bool MacroReportView::setPropertyFromValue(const char *name, QString value)
{
    return setProperty(name, QVariant(value));
}

// The update() overloads are empty because the report has no data of its own to show; its widgets
// are updated one by one.
void MacroReportView::update() {}

void MacroReportView::update(SQLProcessorJob *) {}

void MacroReportView::update(DataItem *) {}

void MacroReportView::update(QAbstractItemModel *) {}

void MacroReportView::actionTriggered()
{
    // sender() is valid just while a signal is being delivered, so this slot has to be reached
    // through a connection and not by a plain call.
    MacroWidget::actionTriggered(sender());
}

void MacroReportView::showContextMenu(QPoint pos)
{
    MacroWidget::showContextMenu(this, pos);
}

void MacroReportView::customEvent(QEvent *event)
{
    // The report shows no query result; the job is freed so that later
    // queries aimed at the report are not held up.
    MacroWidget::customEvent(event);
}

// ---------------------------------------------------------------- dock

MacroDockableView::MacroDockableView(Macro *macro, const QList<DataItem *> &selection, Database *database)
{
    setWindowTitle(QStringLiteral("Macro:") + (macro ? macro->actionText() : QString()));
    init(macro, selection, database);
}

MacroDockableView::MacroDockableView(MacroReportView *report)
{
    // Takes over a report that already exists. The dock owns it from here on and deletes it in its
    // destructor.
    Macro *macro = report ? report->macro() : nullptr;
    setWindowTitle(QStringLiteral("Macro:") + (macro ? macro->actionText() : QString()));
    setObjectName(macro ? macro->actionText() : QString());
    MacroWidget::report = report;
    setWidget(report);
}

MacroDockableView::~MacroDockableView()
{
    // Deleted here, ahead of the base class. A deleted widget leaves its parent, so the dock's own
    // clean-up does not meet it again.
    delete MacroWidget::report;
}

void MacroDockableView::init(Macro *macro, const QList<DataItem *> &selection, Database *database)
{
    // A macro without a report inside its "dockable" element gives a null element, and the
    // report's constructor then takes the macro's "report" child.
    const QDomElement element = macro ? macro->child(QStringLiteral("dockable"))
                                            .firstChildElement(QStringLiteral("report"))
                                      : QDomElement();
    // The old report is remembered until the new one sits in the dock, so the dock is never left
    // pointing at a deleted widget.
    MacroReportView *old = MacroWidget::report;
    MacroWidget::report = new MacroReportView(macro, selection, database, element);
    setObjectName(macro ? macro->actionText() : QString());
    setWidget(MacroWidget::report);
    // A replaced report kept alive would go on querying the server on
    // every refresh for a view nobody can see.
    delete old;
}

void MacroDockableView::closeEvent(QCloseEvent *event)
{
    // Without the option, closing hides the dock and keeps its report for the next showing. With
    // it, deletion is deferred, because the dock is still handling this event.
    Configuration *configuration = appConfiguration();
    if (configuration && configuration->getBool("options/generaloptions/closedockablemacro", false))
        deleteLater();
    event->accept();
}

bool MacroDockableView::setProperty(const char *name, const QVariant &value)
{
    return QObject::setProperty(name, value);
}

bool MacroDockableView::setPropertyFromValue(const char *name, QString value)
{
    return setProperty(name, QVariant(value));
}

const char *MacroDockableView::signalSignature(QString name)
{
    if (signalTable.isEmpty())
        fillQWidgetSignalTable(signalTable);
    return signalTable.value(name, nullptr);
}

const char *MacroDockableView::slotSignature(QString name)
{
    // The dock offers this one slot. MacroReportView::signatureOf() drops empty brackets from a
    // name it cannot find, so "close()" leads to the same entry.
    if (slotTable.isEmpty())
        slotTable.insert(QStringLiteral("close"), "1close()");
    return slotTable.value(name, nullptr);
}

// The dock passes no data on: the widgets inside its report receive their results directly.
void MacroDockableView::update() {}

void MacroDockableView::update(SQLProcessorJob *) {}

void MacroDockableView::update(DataItem *) {}

void MacroDockableView::update(QAbstractItemModel *) {}

// ---------------------------------------------------------------- script

namespace {

// In milliseconds, so 5 minutes. The value is shared by all runners and read when a command
// starts; a command already running keeps its limit.
int shellTimeoutMs = 300000;

QString fromU16(const std::u16string &text)
{
    // The length is passed along, so a text with a null character inside is not cut short.
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

std::u16string toU16(const QString &text)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
}

// A text in single quotes whose inner quotes are all doubled.
bool isStringLiteral(const QString &text)
{
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() < 2 || !text.startsWith(QLatin1Char('\'')) || !text.endsWith(QLatin1Char('\'')))
        return false;
    const QString inner = text.mid(1, text.size() - 2);
    // With the doubled quotes removed, a quote that is left over was not doubled. 'it''s' leaves
    // its and passes; 'it's' keeps its inner quote and fails.
    return !QString(inner).remove(QStringLiteral("''")).contains(QLatin1Char('\''));
}

// A shell command runs in a process group of its own, so that stopping it
// stops what it started too: killing the shell alone would leave its
// children running after the run reported the command stopped.
void startInOwnGroup(QProcess *process)
{
    // Runs in the child between fork and exec, where just async-signal-safe calls are allowed.
    // setsid() makes the child the leader of a new group whose number is its own process id, which
    // killWithGroup() relies on.
    process->setChildProcessModifier([] { ::setsid(); });
}

void killWithGroup(QProcess *process)
{
    // The id is 0 when nothing runs. It must be tested, since a kill() aimed at 0 goes to the
    // caller's own group and would take the console down. A negative id addresses the whole group;
    // process->kill() after it covers a child that has not formed its group yet.
    const qint64 pid = process->processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process->kill();
}

// The last lines of a process's standard error, at most 2000 characters.
QString tail(const QByteArray &bytes)
{
    // The end is kept because the last messages tend to name the cause. A text of 2500 characters
    // comes back as "..." and its last 2000.
    QString text = QString::fromUtf8(bytes).trimmed();
    if (text.size() > 2000)
        text = QStringLiteral("...") + text.right(2000);
    return text;
}

} // namespace

void MacroScriptRunner::setShellTimeout(int ms)
{
    shellTimeoutMs = ms;
}

MacroScriptRunner::MacroScriptRunner(Macro *macro, Database *database, QvSession *session, const QString &script,
                                     const QString &macroPath)
    : m_macro(macro), m_database(database), m_path(macroPath), m_currentPath(macroPath), m_scriptText(script),
      m_source(script), m_initialSession(session)
{
    // The signal is connected by text because the host hands out a plain QObject. It has to be
    // connected before the first statement is queued, so that no closing session is missed.
    MacroHost *host = macroHost();
    if (QObject *events = host ? host->sessionEvents() : nullptr)
        connect(events, SIGNAL(qvSessionDestroyed(int, QvSession *)), this,
                SLOT(qvSessionDestroyed(int, QvSession *)));
    // The run starts inside the constructor and the runner deletes itself at the end, so it must
    // be created with new and its pointer not relied on once control is back in the event loop.
    m_script = newEngine(script);
    if (!m_script) {
        endRun();
        return;
    }
    if (m_script->statements().empty()) {
        endRun();
        return;
    }
    runNextStatement();
}

MacroScriptRunner::~MacroScriptRunner()
{
    // The engines of waiting includers are on the stack and the current one is in m_script. An
    // engine is in one place at a time, so none is deleted twice.
    for (const Step &step : std::as_const(m_includeStack))
        deleteQvScript(step.script);
    deleteQvScript(m_script);
    deleteQvResults(m_results);
}

QvScript *MacroScriptRunner::newEngine(const QString &text)
{
    MacroHost *host = macroHost();
    QvScript *engine = host ? host->createMacroScript() : nullptr;
    if (!engine)
        return nullptr;
    // The callbacks are static functions and get this runner back as their first argument. The
    // engine must therefore not outlive the runner, whose destructor deletes it.
    engine->setIncludeCallback(this, includeCallback);
    engine->setPromptCallback(this, promptCallback);
    engine->setShellCallback(this, shellCallback);
    int errorPosition = 0;
    // Parse errors are not reported: whatever statements came out run.
    (void)engine->parse(toU16(text), &errorPosition, false, false);
    // An included file's engine starts on the run's initial session too, not on one its includer
    // has connected since. The session is null if it was closed meanwhile.
    engine->setSession(m_initialSession);
    return engine;
}

int MacroScriptRunner::includeCallback(void *runner, QvScript *, QvStatement *, const std::u16string &fileName)
{
    // Just the name is noted, as the engine is still busy when it calls. runNextStatement() opens
    // the file before it takes another statement.
    static_cast<MacroScriptRunner *>(runner)->m_pendingInclude = fromU16(fileName);
    return 0;
}

int MacroScriptRunner::promptCallback(void *data, QvScript *, QvStatement *, const std::u16string &prompt,
                                      const std::u16string &variable, const std::u16string &type)
{
    auto *runner = static_cast<MacroScriptRunner *>(data);
    if (!runner->m_script)
        return 0;
    // The prompt may arrive in quotes. 'Enter id' becomes Enter id, and a closing quote is removed
    // just if it matches the opening one.
    QString text = fromU16(prompt);
    if (text.startsWith(QLatin1Char('\'')) || text.startsWith(QLatin1Char('"'))) {
        const QChar quote = text.at(0);
        text.remove(0, 1);
        if (!text.isEmpty() && text.endsWith(quote))
            text.chop(1);
    }
    runner->m_promptText = text;
    runner->m_promptVariable = fromU16(variable);
    // In lower case, so that promptForVariable() can compare it with "number" and "char" however
    // the script spells it.
    runner->m_promptType = fromU16(type).toLower();
    return 0;
}

int MacroScriptRunner::shellCallback(void *runner, QvScript *, QvStatement *, const std::u16string &command)
{
    static_cast<MacroScriptRunner *>(runner)->m_pendingShellCommand = fromU16(command);
    return 0;
}

void MacroScriptRunner::runNextStatement()
{
    // Every step of the run comes through here. What the last statement asked for is done first,
    // in the order include, prompt, shell command; then the next statement is queued. An include
    // and a shell command both leave the function and come back to it later, while a prompt is
    // answered on the spot. A false answer from promptForVariable() means the run has already
    // ended.
    if (m_ended || !m_script)
        return;
    if (!m_pendingInclude.isEmpty()) {
        openInclude();
        return;
    }
    if (!m_promptVariable.isEmpty() && !promptForVariable())
        return;
    if (!m_pendingShellCommand.isEmpty()) {
        // The next statement waits for the command's end (shellFinished).
        startShellCommand();
        return;
    }

    m_statement = m_script->nextStatement();
    if (!m_statement) {
        finishScript();
        return;
    }

    MacroHost *host = macroHost();
    // Completes an earlier "disconnect", which itself still had to run on the session it closes.
    // The engine is moved to the older session before the closed one is destroyed, so it never
    // holds a dead pointer. Just sessions the host lists as script sessions are destroyed.
    if (m_pendingSession && host) {
        QvSession *noted = m_script->session();
        QvSession *back = m_pendingSession;
        m_script->setSession(back);
        for (int id : host->scriptSessionIds()) {
            if (noted && host->scriptSession(id) == noted) {
                host->destroyScriptSession(id);
                break;
            }
        }
        m_script->setSession(back);
        // The older session may have lost its connection while it waited; it is reconnected with
        // its own connection string. connect() returns an error object that the caller frees.
        if (!back->isConnected()) {
            if (QvError *error = back->connect(back->connectionString()))
                delete error;
        }
        m_pendingSession = nullptr;
    }

    // Token positions are offsets into the text the engine parsed, so m_source must change
    // together with m_script, as openInclude() and finishScript() do.
    m_statementText = fromU16(m_statement->text());
    QString firstWord;
    if (QvToken *token = m_statement->firstToken())
        firstWord = m_source.mid(token->start(), token->length()).toLower();
    // Say the script is on session A. "connect" puts A on the stack and runs on a new session B;
    // "disconnect" takes A off as m_pendingSession and still runs on B; the statement after it
    // destroys B and runs on A. A "disconnect" with an empty stack changes no session.
    if (firstWord == QLatin1String("disconnect")) {
        m_pendingSession = m_sessionStack.isEmpty() ? nullptr : m_sessionStack.takeLast();
    } else if (firstWord == QLatin1String("connect") && host) {
        m_sessionStack.append(m_script->session());
        m_script->setSession(nullptr);
        // If no session can be created, the engine is left without one and the run ends below with
        // the message about the closed session.
        const int id = host->createScriptSession(false, false);
        if (id >= 0)
            m_script->setSession(host->scriptSession(id));
    }

    // Each statement gets fresh results. They belong to the runner and must stay in place until
    // the queue's event arrives.
    deleteQvResults(m_results);
    m_results = createQvResults(QV_RESULTS_STATEMENT);
    QvSession *session = m_script->session();
    SessionQueueProcessor *queue = session && host ? host->sessionQueueProcessor(session) : nullptr;
    if (!queue) {
        reportError(QStringLiteral("Failed to execute macro script SQL statement"),
                    QStringLiteral("the script session was closed"),
                    ScriptResults::maskedStatement(m_statementText));
        endRun();
        return;
    }
    // Set before the statement is queued, so that qvSessionDestroyed() knows a reply is awaited
    // from this session. The reply comes to customEvent().
    m_inFlight = session;
    queue->enqueue(m_script, m_results, this, false);
}

void MacroScriptRunner::customEvent(QEvent *event)
{
    if (event->type() != SessionQueueEvent::eventType)
        return;
    // The wait is over even if the run has ended meanwhile; a late event then changes nothing
    // more.
    m_inFlight = nullptr;
    if (m_ended)
        return;
    const QString shown = ScriptResults::maskedStatement(m_statementText);
    QString message;
    if (m_results) {
        // One line per error. A statement counts as failed when this text is not empty.
        for (QvError *error : m_results->errors()) {
            if (error)
                message += fromU16(error->sqlState()) + fromU16(error->message()) + QLatin1Char('\n');
        }
    }
    // A failed SQL statement is reported and the script goes on with the next one. A failed shell
    // command or a closed session ends the run instead.
    if (!message.isEmpty())
        reportError(QStringLiteral("Failed to execute macro script SQL statement"), message, shown);
    else
        logAction(shown);
    runNextStatement();
}

void MacroScriptRunner::openInclude()
{
    // Cleared before anything else, or the next step would open the same file again.
    const QString name = m_pendingInclude;
    m_pendingInclude.clear();
    // The path is relative to the file that names it, not to the working directory. From
    // /m/a/main.sql the name ../b/x.sql gives /m/b/x.sql; an absolute name is used as it is.
    const QString resolved =
        QDir::cleanPath(QDir(QFileInfo(m_currentPath).absolutePath()).absoluteFilePath(name));
    QString contents;
    QFile file(resolved);
    if (QFileInfo(resolved).isFile() && file.open(QIODevice::ReadOnly)) {
        contents = QString::fromUtf8(file.readAll());
        file.close();
    }
    // A file without contents is treated like one that cannot be read: it is logged, and the
    // script that asked for it is finished too. The path is escaped because the message is HTML.
    if (contents.isEmpty()) {
        if (MacroHost *host = macroHost())
            host->addLogMessage(QStringLiteral("<html><span style=\"color:red\">Cannot open file <b>") +
                                    resolved.toHtmlEscaped() + QStringLiteral("</b></span></html>"),
                                QStringLiteral("macros"), true);
        finishScript();
        return;
    }
    QvScript *engine = newEngine(contents);
    if (!engine) {
        finishScript();
        return;
    }
    // The engine, path, source and statement describe one place in one file, so they are saved
    // together and changed together.
    m_includeStack.append({m_script, m_currentPath, m_source, m_statement});
    m_script = engine;
    m_currentPath = resolved;
    m_source = contents;
    m_statement = nullptr;
    // An included file without statements ends at once and its includer
    // goes on.
    runNextStatement();
}

void MacroScriptRunner::finishScript()
{
    m_statement = nullptr;
    // With no includer waiting, this was the macro's own script and the run is over. The session
    // stack is not part of a Step: it is shared by all files of the run.
    if (m_includeStack.isEmpty()) {
        endRun();
        return;
    }
    const Step step = m_includeStack.takeLast();
    // A statement of the finished file may have moved to a session of its
    // own; the includer goes on where it left off.
    deleteQvScript(m_script);
    m_script = step.script;
    m_currentPath = step.path;
    m_source = step.source;
    m_statement = step.statement;
    // The includer continues from the event loop, so a long row of includes does not nest one call
    // in another.
    QTimer::singleShot(1, this, &MacroScriptRunner::continueAfterInclude);
}

void MacroScriptRunner::continueAfterInclude()
{
    runNextStatement();
}

bool MacroScriptRunner::promptForVariable()
{
    MacroHost *host = macroHost();
    // Declared before the dialog, so it is destroyed after it; the dialog keeps a pointer to the
    // validator.
    QDoubleValidator number;
    number.setNotation(QDoubleValidator::ScientificNotation);
    PromptDialog dialog(m_promptText, m_promptVariable, host ? host->macroDialogParent() : nullptr);
    if (m_promptType == QLatin1String("number"))
        dialog.setValidator(&number);
    // Copied and cleared before exec(), which runs an event loop of its own. A step taken during
    // that loop would otherwise find the variable still set and ask again.
    const QString variable = m_promptVariable;
    const QString type = m_promptType;
    m_promptText.clear();
    m_promptVariable.clear();
    m_promptType.clear();
    // Cancelling ends the whole run, not just this statement.
    if (dialog.exec() != QDialog::Accepted) {
        endRun();
        return false;
    }
    // For a "char" variable the answer O'Brien becomes 'O''Brien', while an answer already typed
    // as 'O''Brien' is kept. Other types go in as typed.
    QString value = dialog.value();
    // A "char" answer goes into the SQL as a literal, its quotes doubled.
    if (type == QLatin1String("char") && !isStringLiteral(value))
        value = QLatin1Char('\'') + QString(value).replace(QLatin1Char('\''), QStringLiteral("''")) +
                QLatin1Char('\'');
    if (m_script)
        m_script->setVariable(toU16(variable), toU16(value));
    return true;
}

void MacroScriptRunner::startShellCommand()
{
    // While a command runs, its text is held here; shellFinished() takes a null text to mean that
    // there is nothing to finish.
    m_runningShellCommand = m_pendingShellCommand;
    m_pendingShellCommand.clear();
    // One process and one timer serve all commands of the run, so the connections are made once.
    if (!m_shellProcess) {
        m_shellProcess = new QProcess(this);
        connect(m_shellProcess, &QProcess::finished, this, &MacroScriptRunner::shellFinished);
        // QProcess does not emit finished() for a program that never started, so this case is
        // passed on by hand. Other errors are left to finished().
        connect(m_shellProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                shellFinished();
        });
        m_shellTimer = new QTimer(this);
        m_shellTimer->setSingleShot(true);
        connect(m_shellTimer, &QTimer::timeout, this, [this] {
            // Set before the kill, so that shellFinished() can tell a command stopped for its time
            // from one that crashed.
            m_shellTimedOut = true;
            killWithGroup(m_shellProcess);
        });
        startInOwnGroup(m_shellProcess);
        if (!m_shellDirectory.isEmpty())
            m_shellProcess->setWorkingDirectory(m_shellDirectory);
    }
    // Read afresh for each command, so a script can change shell_dir between two of them.
    const QString directory = m_script ? fromU16(m_script->getVariable(u"shell_dir")) : QString();
    if (directory != m_shellDirectory) {
        m_shellDirectory = directory;
        m_shellProcess->setWorkingDirectory(directory);
    }
    m_shellTimedOut = false;
    m_shellProcess->setProcessChannelMode(QProcess::SeparateChannels);
    // Ordinary output is thrown away. Standard error stays on its own channel, because its last
    // part goes into the message when the command fails.
    m_shellProcess->setStandardOutputFile(QProcess::nullDevice());
    // The user's own command: the shell reads it, pipes and all.
    m_shellProcess->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), m_runningShellCommand});
    m_shellTimer->start(shellTimeoutMs);
}

void MacroScriptRunner::shellFinished()
{
    if (!m_shellProcess || m_runningShellCommand.isNull())
        return;
    m_shellTimer->stop();
    const QString command = m_runningShellCommand;
    // A null text marks the command as dealt with, so a second signal for it returns at the top.
    m_runningShellCommand = QString();
    QString problem;
    // The order matters: a command killed for its time also counts as crashed, so the timeout is
    // tested first. A shell line ending in exit 3 gives "exit status 3".
    if (m_shellProcess->error() == QProcess::FailedToStart)
        problem = QStringLiteral("the command could not start: ") + m_shellProcess->errorString();
    else if (m_shellTimedOut)
        problem = QStringLiteral("the command was stopped after ") + QString::number(shellTimeoutMs) +
                  QStringLiteral(" ms");
    else if (m_shellProcess->exitStatus() != QProcess::NormalExit)
        problem = QStringLiteral("the command crashed");
    else if (m_shellProcess->exitCode() != 0)
        problem = QStringLiteral("exit status ") + QString::number(m_shellProcess->exitCode());
    // Later statements may depend on what the command did, so any problem ends the run.
    if (!problem.isEmpty()) {
        const QString errors = tail(m_shellProcess->readAllStandardError());
        reportError(QStringLiteral("Failed to execute macro script shell command"),
                    command + QLatin1Char('\n') + problem + (errors.isEmpty() ? QString() : QLatin1Char('\n') + errors),
                    QString());
        endRun();
        return;
    }
    (void)m_shellProcess->readAllStandardError();
    // Deferred, so that the process object is done with its signal first.
    QTimer::singleShot(0, this, &MacroScriptRunner::runNextStatement);
}

void MacroScriptRunner::qvSessionDestroyed(int, QvSession *session)
{
    // The session is compared as a pointer and never used. Each place that could hand it out again
    // is cleared: the current engine, the waiting includers, the session stack, the session to
    // return to and the initial one.
    if (m_script && m_script->session() == session)
        m_script->setSession(nullptr);
    for (const Step &step : std::as_const(m_includeStack)) {
        if (step.script && step.script->session() == session)
            step.script->setSession(nullptr);
    }
    // Runs backwards, so that removing an entry does not shift one that is still to be tested.
    for (qsizetype i = m_sessionStack.size() - 1; i >= 0; --i) {
        if (m_sessionStack[i] == session)
            m_sessionStack.removeAt(i);
    }
    if (m_pendingSession == session)
        m_pendingSession = nullptr;
    if (m_initialSession == session)
        m_initialSession = nullptr;
    // The check is put off to the event loop, which lets a reply already posted arrive first. If
    // it does, customEvent() clears m_inFlight and the deferred check has no closed statement to
    // report.
    if (m_inFlight && m_inFlight == session) {
        // The session's queue finishes the statement it runs, but drops one
        // still waiting: without its event the run would wait for ever.
        QTimer::singleShot(0, this, [this] {
            if (!m_inFlight || m_ended)
                return;
            m_inFlight = nullptr;
            reportError(QStringLiteral("Failed to execute macro script SQL statement"),
                        QStringLiteral("the script session was closed"),
                        ScriptResults::maskedStatement(m_statementText));
            endRun();
        });
    }
}

void MacroScriptRunner::reportError(const QString &where, const QString &message, const QString &sql)
{
    // With a callback interface the message goes there and the log is not used. Otherwise it goes
    // to the host's "macros" log, and without a host it is lost.
    Metadata *metadata = m_database ? m_database->metadata() : nullptr;
    if (metadata && metadata->callbackInterface()) {
        metadata->showError(where, message, sql);
        return;
    }
    if (MacroHost *host = macroHost())
        host->addLogMessage(where + QStringLiteral(": ") + message + QLatin1Char(' ') + sql, QStringLiteral("macros"),
                            true);
}

void MacroScriptRunner::logAction(const QString &text)
{
    if (Metadata *metadata = m_database ? m_database->metadata() : nullptr)
        metadata->logAction(text);
}

void MacroScriptRunner::endRun()
{
    // Several paths can end a run, and waiting for the process below may deliver its finished()
    // signal and lead back here. m_ended is set first, so the second call does nothing.
    if (m_ended)
        return;
    m_ended = true;
    // A command still running is stopped with its children and given up to a second to go, since
    // the process object is deleted along with the runner.
    if (m_shellProcess && m_shellProcess->state() != QProcess::NotRunning) {
        killWithGroup(m_shellProcess);
        m_shellProcess->waitForFinished(1000);
    }
    // Deferred, because the callers are methods of this object and are still on the stack.
    deleteLater();
}
