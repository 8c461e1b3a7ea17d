/*
 * Gives the objects of a macro report their shared behaviour and builds the report's widgets from
 * XML elements. Data runs in a loop: updateFromSource() picks the source, submitDataQuery() hands
 * SQL to the worker, and the finished event returns to customEvent(), which shows the result,
 * frees the job, rearms the refresh timer and starts the next waiting query. That loop turns on
 * pendingJob, which holds back further queries while it is set. createWidget() makes a control,
 * has the report evaluate its element, registers its id, connects its handlers through the signal
 * and slot name tables, then sizes and places it.
 */
#include "qtapps/qvconsole/macros/qvc_macrowidget.h"

#include <QAction>
#include <QBoxLayout>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QTimer>

#include <algorithm>

#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macrochart.h"
#include "qtapps/qvconsole/macros/qvc_macrometerwidget.h"
#include "qtapps/qvconsole/macros/qvc_macropiechartwidget.h"
#include "qtapps/qvconsole/macros/qvc_macrotablewidget.h"
#include "qtapps/qvconsole/macros/qvc_macrocontrols.h"
#include "qtapps/qvconsole/macros/qvc_macroscripts.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/settings/qvc_xmlpath.h"

bool isTrueText(const QString &text)
{
    const QString lower = text.toLower();
    // The text is not trimmed, so " yes" counts as false, as do an empty text and any other word.
    return lower == QLatin1String("yes") || lower == QLatin1String("y") || lower == QLatin1String("true") ||
           text == QLatin1String("1");
}

MacroWidget *asMacroWidget(QObject *object)
{
    // MacroWidget is no QObject, so qobject_cast cannot reach it; the dynamic_cast crosses from
    // the Qt base to the MacroWidget base of the same object. It gives null for a null pointer and
    // for an object without that base.
    return dynamic_cast<MacroWidget *>(object);
}

// ---------------------------------------------------------------- MacroWidget

MacroWidget::MacroWidget() = default;

MacroWidget::MacroWidget(QDomElement element, MacroReportView *report) : element(element), report(report) {}

MacroWidget::~MacroWidget()
{
    // The menu is created without a parent, so no Qt parent frees it. The refresh timer is left
    // out here because makeRefreshTimer() makes it a child of the widget.
    delete menu;
    delete m_builtItem;
}

// The three data overloads do nothing by default, so a class overrides just the kinds of data it
// can show and ignores the rest.
void MacroWidget::update(SQLProcessorJob *) {}

void MacroWidget::update(DataItem *) {}

void MacroWidget::update(QAbstractItemModel *) {}

QMenu *MacroWidget::contextMenu()
{
    // Created on first use, so an object without menu items has no menu and showContextMenu() does
    // nothing for it.
    if (!menu)
        menu = new QMenu;
    return menu;
}

// Applies the id first and then the child elements in document order, so a later property of the
// same name overrides an earlier one. A null element is harmless up to the check below, since its
// attributes read as empty.
void MacroWidget::initFromElement(QObject *self, QDomElement element, MacroReportView *report)
{
    const QString id = element.attribute(QStringLiteral("id"));
    if (!id.isEmpty()) {
        setPropertyFromValue("id", id);
        // Only widgets and data items are registered from here; for other kinds of object the id
        // is set as a property and nothing more.
        if (report && (qobject_cast<QWidget *>(self) || qobject_cast<DataItem *>(self)))
            report->registerObject(id, self);
    }
    if (element.isNull())
        return;
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement child = node.toElement();
        const QString tag = child.tagName();
        if (tag == QLatin1String("property")) {
            const QString name = child.attribute(QStringLiteral("name"));
            // Without a report nothing can be evaluated, and the property is then set to an empty
            // text.
            const QString value = report ? report->evalElement(child, self) : QString();
            // Qt's property names are case-sensitive: "objectname" would not match the built-in
            // objectName and would end up as a new dynamic property, hence the call to the setter.
            if (name == QLatin1String("objectname"))
                self->setObjectName(value);
            else
                self->QObject::setProperty(name.toLatin1().constData(), QVariant(value));
        } else if (tag == QLatin1String("connection")) {
            if (report)
                report->addConnection(child.attribute(QStringLiteral("from")), child.attribute(QStringLiteral("signal")),
                                      child.attribute(QStringLiteral("to")), child.attribute(QStringLiteral("slot")));
        } else if (tag == QLatin1String("script")) {
            auto *script = new MacroScript(child, report);
            const QString scriptId = child.attribute(QStringLiteral("id"));
            // A script without an id is still created but cannot be looked up through the report.
            if (report && !scriptId.isEmpty())
                report->registerObject(scriptId, script);
        } else if (tag == QLatin1String("tamscript")) {
            auto *script = new TamScript(child, report);
            const QString scriptId = child.attribute(QStringLiteral("id"));
            if (report && !scriptId.isEmpty())
                report->registerObject(scriptId, script);
            if (report && report->macro())
                report->macro()->scriptState();
        } else if (tag == QLatin1String("menu")) {
            addMenuItems(self, child);
        }
    }
}

// Adds one action per new item and records its node under the item's name. self must have an
// actionTriggered() slot, because the connection is made by name at run time.
void MacroWidget::addMenuItems(QObject *self, const QDomElement &menuElement)
{
    int added = 0;
    for (QDomNode node = menuElement.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement() || node.toElement().tagName() != QLatin1String("menuitem"))
            continue;
        const QString name = node.toElement().attribute(QStringLiteral("name"));
        // A group box meets its menu twice, as a common element and in the
        // evaluation of its element: one entry per item all the same.
        if (menuItems.value(name) == node)
            continue;
        QMenu *menu = contextMenu();
        // contextMenu() is virtual, so an override may decline to give a menu; its items are then
        // skipped.
        if (!menu)
            continue;
        QAction *action = menu->addAction(name);
        QObject::connect(action, SIGNAL(triggered()), self, SLOT(actionTriggered()));
        // The name is both the action's text and the map key: actionTriggered() has nothing but
        // the text to find the node again.
        addMenuItem(name, node);
        ++added;
    }
    // A repeated pass over the same menu adds nothing and so does not connect the popup signal a
    // second time, which would open the menu twice. An object that is no widget keeps its actions
    // but has no popup signal to connect.
    if (added > 0) {
        if (auto *widget = qobject_cast<QWidget *>(self)) {
            QObject::connect(widget, SIGNAL(customContextMenuRequested(QPoint)), widget, SLOT(showContextMenu(QPoint)));
            widget->setContextMenuPolicy(Qt::CustomContextMenu);
        }
    }
}

void MacroWidget::setPropertyFromAttribute(QDomElement element, const char *attribute, const char *property)
{
    const QString name = QString::fromLatin1(attribute);
    // An absent attribute leaves the property as it is, while one that is present but empty is
    // still applied. A null property name means that the property is called like the attribute.
    if (element.hasAttribute(name))
        setPropertyFromValue(property ? property : attribute, element.attribute(name));
}

void MacroWidget::addMenuItem(QString name, QDomNode item)
{
    menuItems.insert(name, item);
}

// Chooses where the data comes from, first match first: a target object, an object named by a bare
// id, an inline data item, and otherwise SQL. A target or id that finds neither a data item nor a
// model leaves the display unchanged.
void MacroWidget::updateFromSource(QObject *self)
{
    if (dataElement.isNull() || !report)
        return;
    // A target wins over a source given on the same element, as this branch returns whether or not
    // the object was found.
    if (dataElement.hasAttribute(QStringLiteral("target"))) {
        QObject *object = report->findObject(dataElement.attribute(QStringLiteral("target")), self);
        if (auto *item = qobject_cast<DataItem *>(object))
            update(item);
        else if (auto *model = qobject_cast<QAbstractItemModel *>(object))
            update(model);
        return;
    }
    // A data element with only an id (a quick chart's "data1") stands for
    // the object the report knows by that id, as a target would.
    if (!dataElement.hasAttribute(QStringLiteral("source")) && dataElement.hasAttribute(QStringLiteral("id")) &&
        dataElement.text().trimmed().isEmpty()) {
        QObject *object = report->findObject(dataElement.attribute(QStringLiteral("id")), self);
        if (auto *item = qobject_cast<DataItem *>(object))
            update(item);
        else if (auto *model = qobject_cast<QAbstractItemModel *>(object))
            update(model);
        return;
    }
    if (dataElement.hasAttribute(QStringLiteral("source"))) {
        // The source is compared in lower case, so "SQL" and "sql" both go on to the query below;
        // an unknown source stops here. An element with text and no source at all also counts as
        // SQL.
        const QString source = dataElement.attribute(QStringLiteral("source")).toLower();
        if (source == QLatin1String("dataitem")) {
            // The finished item goes through showBuiltItem() and not straight to update(), because
            // this object has to own it.
            report->createDataItem(dataElement, self, [this](DataItem *item) { showBuiltItem(item); });
            return;
        }
        if (source != QLatin1String("sql"))
            return;
    }
    submitDataQuery(self);
}

// Evaluates the data element to SQL and starts the job with self as receiver, so the finished
// event arrives at self's customEvent(). Without a processor, or when the evaluation fails, no job
// is started and pendingJob stays null.
void MacroWidget::submitDataQuery(QObject *self)
{
    SQLProcessor *processor = report ? report->sqlProcessor() : nullptr;
    if (!processor || dataElement.isNull())
        return;
    if (pendingJob) {
        // Tried again once the job in flight is handled; a slow server
        // never gets a second job from the same widget.
        if (periodicRefresh && refreshTimer) {
            refreshTimer->setSingleShot(true);
            refreshTimer->start(refreshInterval);
        }
        return;
    }
    QString sql;
    if (!report->evalSql(dataElement, self, &sql))
        return;
    pendingJob = processor->execute(sql, self, 1, nullptr, -1);
}

// Handles the end of a job. Its class must pass its own customEvent() on to this one, or the job
// is not freed and pendingJob stays set, which blocks later queries.
void MacroWidget::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    // pendingJob is still set during this call, so an update that asks for new data does not start
    // a second job in the middle. The job is deleted right after, so an override must copy what it
    // wants to keep.
    update(job);
    delete job;
    pendingJob = nullptr;
    if (refreshTimer && periodicRefresh) {
        // Single shot makes the interval count from here and not from the start of the query: with
        // the default of 5000 ms and a query of 2 s, loads start about 7 s apart.
        refreshTimer->setSingleShot(true);
        refreshTimer->start(refreshInterval);
    }
    event->accept();
    // Must come after pendingJob is cleared, or the loop would end at once and the waiting queries
    // would stay in the queue.
    runChainedQuery();
}

// Takes ownership of the item. It must not be the one already held, since the previous item is
// deleted at the end.
void MacroWidget::showBuiltItem(DataItem *item)
{
    DataItem *previous = m_builtItem;
    m_builtItem = item;
    // The new item is shown before the old one is deleted, so the view is not left pointing at
    // freed data while it switches.
    update(item);
    delete previous;
}

void MacroWidget::queueDataQuery(QObject *self, QDomElement data, QObject *context)
{
    // A QPointer that is null does not tell whether its object died or was never given, so the
    // flag records that a context was passed.
    m_chained.append(ChainedQuery{self, data, context, context != nullptr});
    runChainedQuery();
}

// Starts waiting queries in the order they were queued, until one is in flight or none is left. It
// is called both when a query is queued and when a job has finished, so it has to cope with either
// being the case already.
void MacroWidget::runChainedQuery()
{
    while (!pendingJob && !m_chained.isEmpty() && report) {
        const ChainedQuery next = m_chained.takeFirst();
        // A query is dropped when its receiver is gone or when the context it was given is gone;
        // one queued without a context still runs.
        if (!next.self || (next.hadContext && !next.context))
            continue;
        // The entry has already been taken off the queue, so without a processor, or when its
        // evaluation fails, it is dropped and the next one gets its turn.
        if (!report->sqlProcessor())
            continue;
        QString sql;
        if (!report->evalSql(next.data, next.context, &sql))
            continue;
        // The evaluation may have run queries of its own for this widget.
        if (pendingJob) {
            // Goes back to the front to keep the order. Its SQL is thrown away and evaluated again
            // on the next turn.
            m_chained.prepend(next);
            return;
        }
        report->submitQuery(sql, next.self, this);
    }
}

void MacroWidget::actionTriggered(QObject *sender)
{
    // The class is checked by name first because the cast below is static and would accept any
    // object.
    if (!sender || !sender->inherits("QAction"))
        return;
    const QString text = static_cast<QAction *>(sender)->text();
    if (!report)
        return;
    if (report->macro())
        report->macro()->debugLog(QStringLiteral("MacroWidget::actionTriggered() name=") + text + QLatin1Char('\n'));
    // A text with no entry in the map gives a null element.
    report->applyEventElement(this, menuItems.value(text).toElement());
}

void MacroWidget::showContextMenu(QWidget *self, QPoint pos)
{
    // Uses the member and not contextMenu(), which would create an empty menu just to show it. The
    // position arrives in the widget's own coordinates, while exec() wants screen coordinates.
    if (menu && self)
        menu->exec(self->mapToGlobal(pos));
}

// ---------------------------------------------------------------- MacroQWidget

MacroQWidget::MacroQWidget(QDomElement element, MacroReportView *report, QWidget *parent)
    : QWidget(parent), MacroWidget(element, report)
{
}

// Maps the names used in connection elements to the texts that the string form of QObject::connect
// expects. The leading "2" is what the SIGNAL() macro puts before a signature, and "1" in the slot
// table is what SLOT() puts there. A name without arguments is written without parentheses, so
// "destroyed" gives "2destroyed()".
void fillQWidgetSignalTable(QMap<QString, const char *> &table)
{
    table.insert(QStringLiteral("customContextMenuRequested(QPoint)"), "2customContextMenuRequested(QPoint)");
    table.insert(QStringLiteral("destroyed"), "2destroyed()");
    table.insert(QStringLiteral("destroyed(QObject*)"), "2destroyed(QObject*)");
}

void fillQWidgetSlotTable(QMap<QString, const char *> &table)
{
    // The map stores bare pointers, which stay valid because they point to string literals that
    // live as long as the program.
    static const char *const rows[][2] = {
        {"hide", "1hide()"},
        {"show", "1show()"},
        {"close", "1close()"},
        {"deleteLater", "1deleteLater()"},
        {"lower", "1lower()"},
        {"raise", "1raise()"},
        {"repaint", "1repaint()"},
        {"setDisabled(bool)", "1setDisabled(bool)"},
        {"setEnabled(bool)", "1setEnabled(bool)"},
        {"setFocus", "1setFocus()"},
        {"setHidden(bool)", "1setHidden(bool)"},
        {"setPropertyFromValue(const char*,QString)", "1setPropertyFromValue(const char*,QString)"},
        // Qt 6 has no setShown: the same switch under its present name.
        {"setShown(bool)", "1setVisible(bool)"},
        {"setStyleSheet(QString)", "1setStyleSheet(QString)"},
        {"setVisible(bool)", "1setVisible(bool)"},
        {"setWindowModified(bool)", "1setWindowModified(bool)"},
        {"setWindowTitle(QString)", "1setWindowTitle(QString)"},
        {"showFullScreen", "1showFullScreen()"},
        {"showMaximized", "1showMaximized()"},
        {"showMinimized", "1showMinimized()"},
        {"showNormal", "1showNormal()"},
        {"update", "1update()"},
        {"updateMicroFocus", "1updateMicroFocus()"},
    };
    for (const auto &row : rows)
        table.insert(QString::fromLatin1(row[0]), row[1]);
}

void MacroQWidget::initSignalSignatures()
{
    // Filled once, on first use. A subclass must call this before it inserts its own keys: with
    // even one key in the table the common names would be left out.
    if (signalTable.isEmpty())
        fillQWidgetSignalTable(signalTable);
}

void MacroQWidget::initSlotSignatures()
{
    if (slotTable.isEmpty())
        fillQWidgetSlotTable(slotTable);
}

const char *MacroQWidget::signalSignature(QString name)
{
    initSignalSignatures();
    // An unknown name gives null, which callers must check before they pass it to connect.
    return signalTable.value(name, nullptr);
}

const char *MacroQWidget::slotSignature(QString name)
{
    initSlotSignatures();
    return slotTable.value(name, nullptr);
}

bool MacroQWidget::readUpdateElement(const QDomElement &update, bool withBounds)
{
    if (update.isNull())
        return false;
    periodicRefresh = true;
    auto read = [&update](const char *name, int *into) {
        const QString text = update.attribute(QString::fromLatin1(name));
        // An empty or missing attribute keeps the member's default: refresh="2000" alone sets the
        // interval to 2000 and leaves the bounds at 500 and 60000.
        if (!text.isEmpty())
            *into = text.toInt(nullptr, 10);
    };
    read("refresh", &refreshInterval);
    if (withBounds) {
        read("refreshmin", &refreshMin);
        read("refreshmax", &refreshMax);
    }
    return true;
}

void MacroQWidget::makeRefreshTimer(const char *refreshSlot)
{
    if (!refreshTimer)
        refreshTimer = new QTimer(this);
    // Each call adds a connection, even when the timer already exists, so call it once per widget;
    // a second call would run the slot twice per timeout.
    connect(refreshTimer, SIGNAL(timeout()), this, refreshSlot);
}

void MacroQWidget::stopRefreshTimer()
{
    // A widget without periodic refresh may have no timer, yet its refresh slot can still call
    // this.
    if (refreshTimer)
        refreshTimer->stop();
}

void MacroQWidget::showJobError(SQLProcessorJob *job, const QString &title)
{
    if (job && report)
        report->showError(title, job->errorMessage, job->sql);
}

// Hides QWidget::update(): on these widgets update() reloads the data, and so does the "update"
// slot name of a connection element. Code that only wants a repaint has to call QWidget::update()
// by its full name.
void MacroQWidget::update()
{
    updateFromSource(this);
}

void MacroQWidget::update(SQLProcessorJob *) {}

void MacroQWidget::update(DataItem *) {}

void MacroQWidget::update(QAbstractItemModel *) {}

void MacroQWidget::actionTriggered()
{
    // sender() is a protected QObject member and is valid only while a slot runs, so it is read
    // here and passed on to the base, which is no QObject.
    MacroWidget::actionTriggered(sender());
}

void MacroQWidget::showContextMenu(QPoint pos)
{
    MacroWidget::showContextMenu(this, pos);
}

void MacroQWidget::customEvent(QEvent *event)
{
    MacroWidget::customEvent(event);
}

// ---------------------------------------------------------------- factory

namespace {

// A missing attribute and one that is no number both read as 0; where that differs from a real 0,
// callers ask present() first.
int number(const QDomElement &element, const char *name)
{
    return element.attribute(QString::fromLatin1(name)).toInt();
}

bool present(const QDomElement &element, const char *name)
{
    // An attribute that is there but empty counts as absent.
    return !element.attribute(QString::fromLatin1(name)).isEmpty();
}

Qt::Alignment alignmentOf(const QString &word)
{
    static const QMap<QString, Qt::Alignment> words{
        {QStringLiteral("left"), Qt::AlignLeft},       {QStringLiteral("right"), Qt::AlignRight},
        {QStringLiteral("center"), Qt::AlignCenter},   {QStringLiteral("top"), Qt::AlignTop},
        {QStringLiteral("bottom"), Qt::AlignBottom},   {QStringLiteral("justify"), Qt::AlignJustify},
        {QStringLiteral("hcenter"), Qt::AlignHCenter}, {QStringLiteral("vcenter"), Qt::AlignVCenter},
    };
    // Words match in lower case only. An unknown or empty word gives no alignment flags, and a box
    // layout then lets the widget fill its cell.
    return words.value(word, Qt::Alignment());
}

// How many rows and columns a report's grid may have. Qt's grid keeps a
// cell for each row and column up to the furthest a widget reaches, so a
// place or span far out costs time and memory by the product, and a
// negative one it does not take at all; reports run down the page.
constexpr int maxGridRows = 16384;
// Together the two limits cap one grid at 16384 x 64 = 1048576 cells.
constexpr int maxGridColumns = 64;

// Rows and columns count from 0, spans from 1.
struct GridPlace {
    int row = 0;
    int column = 0;
    int rowSpan = 1;
    int columnSpan = 1;
};

// The widget's cell and spans in a grid; each that lies outside the grid
// is brought inside with a line in the macros log.
GridPlace gridPlace(const QDomElement &element, MacroReportView *report)
{
    // Spans below 1 are raised to 1 before the range checks, so rowspan="0" or a negative span
    // becomes 1 without a line in the log.
    GridPlace place{number(element, "row"), number(element, "column"),
                    present(element, "rowspan") ? qMax(1, number(element, "rowspan")) : 1,
                    present(element, "colspan") ? qMax(1, number(element, "colspan")) : 1};
    const auto inside = [&](const char *name, int &value, int first, int last) {
        const int kept = std::clamp(value, first, last);
        if (kept == value)
            return;
        if (report)
            report->warn(QStringLiteral("the widget at line ") + QString::number(element.lineNumber()) +
                         QStringLiteral(" asks for ") + QString::fromLatin1(name) + QLatin1Char(' ') +
                         QString::number(value) + QStringLiteral(", outside the report's grid: it takes ") +
                         QString::fromLatin1(name) + QLatin1Char(' ') + QString::number(kept));
        value = kept;
    };
    // Row and column come first because the span limits are worked out from their corrected
    // values. That also keeps each upper limit at 1 or more, as std::clamp needs. For example,
    // column 60 with colspan 10 leaves 64 - 60 = 4, so the span becomes 4 and a warning is logged.
    inside("row", place.row, 0, maxGridRows - 1);
    inside("column", place.column, 0, maxGridColumns - 1);
    inside("rowspan", place.rowSpan, 1, maxGridRows - place.row);
    inside("colspan", place.columnSpan, 1, maxGridColumns - place.column);
    return place;
}

} // namespace

namespace {

// The picture of an "image" element: its file beside the macro file.
QString imagePath(MacroReportView *report, const QString &file)
{
    const QString macroPath = report && report->macro() ? report->macro()->filePath() : QString();
    // Only "/" separates folders here; a backslash can be part of a name.
    const int slash = macroPath.lastIndexOf(QLatin1Char('/'));
    // With no report, no macro or a path without a folder, the file name is used as it stands.
    // Otherwise "/reports/sales.xml" and "logo.png" give "/reports/logo.png".
    if (slash < 0)
        return file;
    return macroPath.left(slash) + QLatin1Char('/') + file;
}

// The last recognised "validator" child of a line edit wins.
void applyValidators(QLineEdit *edit, const QDomElement &element)
{
    for (QDomElement child = element.firstChildElement(QStringLiteral("validator")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("validator"))) {
        const QString type = child.attribute(QStringLiteral("type"));
        QValidator *validator = nullptr;
        if (type == QLatin1String("date")) {
            validator = new DateValidator;
        } else if (type == QLatin1String("time")) {
            validator = new TimeValidator;
        } else if (type == QLatin1String("regexp")) {
            validator = new RegExpValidator(child.attribute(QStringLiteral("regexp")));
        } else if (type == QLatin1String("int")) {
            // A bound that is left out reads as 0, so top="100" alone allows 0 to 100.
            validator = new QIntValidator(child.attribute(QStringLiteral("bottom")).toInt(),
                                          child.attribute(QStringLiteral("top")).toInt(), nullptr);
        } else if (type == QLatin1String("double")) {
            // Qt's default number of decimals: the file cannot name one.
            auto *numbers = new QDoubleValidator(nullptr);
            numbers->setBottom(child.attribute(QStringLiteral("bottom")).toDouble());
            numbers->setTop(child.attribute(QStringLiteral("top")).toDouble());
            validator = numbers;
        }
        // An unknown type is passed over and leaves the validator set before it in force.
        if (!validator)
            continue;
        // setValidator() does not take ownership, so the edit is made the parent; a validator
        // replaced by a later one also lives until the edit is destroyed.
        validator->setParent(edit);
        edit->setValidator(validator);
    }
}

// One row ties a control class to the child element that holds its handler, the signal and report
// slot to join, and the text put around the id and signatures in the macros log.
struct Handler {
    const char *className;
    const char *element;
    const char *signal;
    const char *slot;
    const char *prefix;
    const char *suffix;
};

// The event each control reports, and how its connections are traced.
const Handler *handlerOf(QWidget *widget)
{
    static const Handler handlers[] = {
        {"MacroButton", "onclick", "clicked(MacroButton*)", "onClicked(MacroButton*)", "connect(PushButton[", ")"},
        {"MacroCheckBox", "onstatechange", "stateChanged(MacroCheckBox*,int)", "onStateChanged(MacroCheckBox*,int)",
         "connect(CheckBox[", ")\n"},
        {"MacroRadioButton", "ontoggled", "toggled(MacroRadioButton*,bool)", "onToggled(MacroRadioButton*,bool)",
         "connect(RadioButton[", ")\n"},
        {"MacroSlider", "onvaluechanged", "valueChanged(MacroSlider*,int)", "onValueChanged(MacroSlider*,int)",
         "connect(Slider[", ")\n"},
        {"MacroComboBox", "onactivated", "activated(MacroComboBox*,int)", "onActivated(MacroComboBox*,int)",
         "connect(ComboxBox[", ")\n"},
    };
    for (const Handler &handler : handlers) {
        // inherits() also accepts subclasses of the named class. A widget that matches no row,
        // such as a label, has no handler children to connect.
        if (widget->inherits(handler.className))
            return &handler;
    }
    return nullptr;
}

// Connects each handler child of a control to the report's event slot.
void connectHandlers(QWidget *control, MacroWidget *widget, const QDomElement &element, MacroReportView *report,
                     const Handler &handler)
{
    if (!report)
        return;
    const QString id = element.attribute(QStringLiteral("id"));
    const QString name = QString::fromLatin1(handler.element);
    for (QDomElement child = element.firstChildElement(name); !child.isNull(); child = child.nextSiblingElement(name)) {
        // The control keeps the handler element for when its event fires; with several handler
        // children the last one stays.
        widget->handlerElement = child;
        const char *signal = widget->signalSignature(QString::fromLatin1(handler.signal));
        const char *slot = report->slotSignature(QString::fromLatin1(handler.slot));
        // Both texts are checked first, so a name missing from either table counts as a failed
        // connection and connect() is not called with null.
        const bool connected = signal && slot && QObject::connect(control, signal, report, slot);
        Macro *macro = report->macro();
        if (!macro)
            continue;
        if (!connected)
            macro->debugLog(QStringLiteral("FAIL: "));
        // A failed connection is logged too, after the "FAIL: " mark; a null signature simply
        // appears as an empty text there.
        macro->debugLog(QString::fromLatin1(handler.prefix) + id + QStringLiteral("], SIGNAL(") +
                        QString::fromLatin1(signal) + QStringLiteral("), report, SLOT(") + QString::fromLatin1(slot) +
                        QString::fromLatin1(handler.suffix));
    }
}

} // namespace

void DomWidgetMixin::createWidget(QDomElement element, MacroReportView *report, QLayout *parentLayout)
{
    // Containers build their widgets through here: nothing is built deeper
    // than a macro file may nest, whatever document it comes from.
    if (xmlDepth(element) > macroFileMaxDepth)
        return;
    const QString type = element.attribute(QStringLiteral("type"));
    // A stretch is space and not a widget: it is handled before admitWidget() and takes no id or
    // size. It has an effect only in a box layout and is ignored elsewhere.
    if (type == QLatin1String("stretch")) {
        if (auto *box = qobject_cast<QBoxLayout *>(parentLayout))
            box->addStretch(0);
        return;
    }
    // The report can refuse a widget, and then nothing is built, registered or placed for the
    // element.
    if (report && !report->admitWidget(element))
        return;
    // This is the raw text of the element and all its descendants; it serves as a first caption
    // until the evaluated text replaces it below.
    const QString content = element.text();
    QWidget *widget = nullptr;
    if (type == QLatin1String("label")) {
        widget = new MacroLabel(element, report, content);
    } else if (type == QLatin1String("button")) {
        widget = new MacroButton(element, report, content);
    } else if (type == QLatin1String("lineedit")) {
        widget = new MacroLineEdit(element, report, content);
    } else if (type == QLatin1String("checkbox")) {
        auto *box = new MacroCheckBox(element, report, content);
        // The initial state is set before connectHandlers() runs, so it does not set off the
        // element's own onstatechange handler; the radio button below follows the same order.
        // Without the attribute the control keeps its default state.
        if (!element.attribute(QStringLiteral("checked")).isEmpty())
            box->setChecked(isTrueText(element.attribute(QStringLiteral("checked"))));
        widget = box;
    } else if (type == QLatin1String("radiobutton")) {
        auto *radio = new MacroRadioButton(element, report, content);
        if (!element.attribute(QStringLiteral("selected")).isEmpty())
            radio->setChecked(isTrueText(element.attribute(QStringLiteral("selected"))));
        widget = radio;
    } else if (type == QLatin1String("combobox")) {
        widget = new MacroComboBox(element, report);
    } else if (type == QLatin1String("slider")) {
        auto *slider = new MacroSlider(element);
        // Built from the element alone, but its context-menu items run
        // through the report like those of every other control.
        slider->report = report;
        widget = slider;
    } else if (type == QLatin1String("chart")) {
        widget = new MacroChartWidget(element, report);
    } else if (type == QLatin1String("meter")) {
        widget = new MacroMeterWidget(element, report);
    } else if (type == QLatin1String("piechart")) {
        widget = new MacroPieChartWidget(element, report);
    } else if (type == QLatin1String("table")) {
        widget = new MacroTableWidget(element, report);
    } else if (type == QLatin1String("server")) {
        widget = new QLabel(report ? report->serverName() : QString());
    } else if (type == QLatin1String("username")) {
        widget = new QLabel(report ? report->userName() : QString());
    } else if (type == QLatin1String("hbox")) {
        widget = new GroupWidget(element, report, new QHBoxLayout);
    } else if (type == QLatin1String("vbox")) {
        widget = new GroupWidget(element, report, new QVBoxLayout);
    } else if (type == QLatin1String("grid")) {
        widget = new GroupWidget(element, report, new QGridLayout);
    } else if (type == QLatin1String("groupbox")) {
        widget = new GroupBoxWidget(element, report, element.attribute(QStringLiteral("title")));
    } else if (type == QLatin1String("image")) {
        auto *label = new QLabel(QStringLiteral("logo"));
        label->setPixmap(QPixmap(imagePath(report, element.attribute(QStringLiteral("file")))));
        widget = label;
    } else {
        // A type this console does not know: a blue area of the asked
        // size and place.
        widget = new QWidget;
    }

    // The data widgets (chart, meter, pie chart, table) are not evaluated:
    // each reads its own child elements and makes its own first load, so
    // evaluating its element here would run its data query a second time.
    const bool dataWidget = qobject_cast<MacroQWidget *>(widget) != nullptr;
    const QString text = report && !dataWidget ? report->evalElement(element, widget) : QString();
    const QString id = element.attribute(QStringLiteral("id"));
    if (!id.isEmpty()) {
        // The widget is known here only as a QWidget, so this sets the Qt property and not the
        // setProperty() of MacroWidget.
        widget->setProperty("id", id);
        if (report)
            report->registerObject(id, widget);
    }

    // An empty result, which is also what a missing report gives, keeps the caption the
    // constructor was given.
    if (auto *button = qobject_cast<QAbstractButton *>(widget); button && !text.isEmpty())
        button->setText(text);
    if (const Handler *handler = handlerOf(widget))
        connectHandlers(widget, asMacroWidget(widget), element, report, *handler);
    if (auto *edit = qobject_cast<MacroLineEdit *>(widget)) {
        if (!text.isEmpty())
            edit->setText(text);
        applyValidators(edit, element);
    }

    if (present(element, "minwidth"))
        widget->setMinimumWidth(number(element, "minwidth"));
    if (present(element, "minheight"))
        widget->setMinimumHeight(number(element, "minheight"));
    // A fixed size sets both minimum and maximum, so it must follow the minimum to win over it:
    // minwidth="100" with width="80" ends up 80 wide.
    if (present(element, "width"))
        widget->setFixedWidth(number(element, "width"));
    if (present(element, "height"))
        widget->setFixedHeight(number(element, "height"));
    if (present(element, "style"))
        widget->setStyleSheet(element.attribute(QStringLiteral("style")));

    if (auto *grid = qobject_cast<QGridLayout *>(parentLayout)) {
        const GridPlace place = gridPlace(element, report);
        grid->addWidget(widget, place.row, place.column, place.rowSpan, place.columnSpan);
    } else if (auto *box = qobject_cast<QBoxLayout *>(parentLayout)) {
        // A missing, malformed or negative stretch becomes 0, so the widget claims no extra share
        // of the space.
        const int stretch = number(element, "stretch");
        box->addWidget(widget, stretch < 1 ? 0 : stretch, alignmentOf(element.attribute(QStringLiteral("alignment"))));
    } else if (report) {
        // Not placed, but still the report's to free.
        widget->setParent(report);
        // Without a layout the widget has no place in the report, and hiding it keeps it from
        // turning up at the report's top left corner; it can still be found by its id.
        widget->hide();
    }

    // The exact class name is compared because every control here is a QWidget too; only the
    // placeholder for an unknown type is a plain one.
    if (QByteArray(widget->metaObject()->className()) == "QWidget") {
        QPalette palette = widget->palette();
        palette.setColor(widget->backgroundRole(), Qt::blue);
        widget->setPalette(palette);
        // A child widget does not paint its own background by default, so the blue would not show
        // without this.
        widget->setAutoFillBackground(true);
    }
}
