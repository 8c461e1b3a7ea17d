/*
 * Implements the form controls of macro reports, each a Qt widget joined with MacroWidget, and the
 * containers that hold them. Signal and slot names from a file are answered through tables that
 * the fill functions build on first use. Data reaches a control through three update() overloads;
 * a job is unpacked by applyJob(), which passes its rows to the item overload or reports the
 * failure. Most controls show only the first value, while the combo box lists many and can keep
 * the rows it lists. User actions travel the other way: a private relay slot sends the Qt signal
 * again with the control as an argument.
 */
#include "qtapps/qvconsole/macros/qvc_macrocontrols.h"

#include <QBoxLayout>
#include <QGridLayout>

#include <initializer_list>
#include <utility>

#include "qtapps/qvconsole/macros/qvc_macroviews.h"

namespace {

using Row = std::pair<const char *, const char *>;

// insert() replaces an equal key, so rows added later win over those of the shared tables. The
// table keeps the bare pointer, so the signatures must be string literals or live as long.
void addRows(QMap<QString, const char *> &table, std::initializer_list<Row> rows)
{
    for (const Row &row : rows)
        table.insert(QString::fromLatin1(row.first), row.second);
}

// The slot rows every control answers: the QWidget ones, and the data slot
// a connection can refill any control through.
void fillControlSlotTable(QMap<QString, const char *> &table)
{
    fillQWidgetSlotTable(table);
    // remove() does nothing when the key is not there, so this does not depend on the QWidget
    // table having the row.
    table.remove(QStringLiteral("setPropertyFromValue(const char*,QString)"));
    addRows(table, {{"update(DataItem*)", "1update(DataItem*)"}});
}

// The rows of QAbstractButton that the push button, check box and radio
// button share. Qt 6's animateClick takes no time any more: a file naming
// the old slot still connects.
void addButtonSlotRows(QMap<QString, const char *> &table)
{
    addRows(table, {{"animateClick", "1animateClick()"},
                    {"animateClick(int)", "1animateClick()"},
                    {"click", "1click()"},
                    {"setChecked(bool)", "1setChecked(bool)"},
                    {"setIconSize(QSize)", "1setIconSize(QSize)"},
                    {"toggle", "1toggle()"}});
}

// The leading 2 marks a signal for the string-based connect(), the 1 in the slot tables a slot.
// Without it Qt cannot tell which kind it is given.
void addButtonSignalRows(QMap<QString, const char *> &table)
{
    addRows(table, {{"clicked", "2clicked()"},
                    {"clicked(bool)", "2clicked(bool)"},
                    {"pressed", "2pressed()"},
                    {"released", "2released()"},
                    {"toggled(bool)", "2toggled(bool)"}});
}

// The fill function runs at the first question only, since the table is not empty afterwards. A
// name without a row yields null.
const char *lookup(QMap<QString, const char *> &table, const QString &name,
                   void (*fill)(QMap<QString, const char *> &))
{
    if (table.isEmpty())
        fill(table);
    return table.value(name, nullptr);
}

// The row an item's first value is read from: its first child, or itself.
DataItem *firstRow(DataItem *item)
{
    if (!item)
        return nullptr;
    // A first child that is null or has no columns gives null, without falling back to the item
    // itself. Callers then leave the control as it is.
    DataItem *row = item->childCount() > 0 ? item->child(0) : item;
    return row && row->columnCount() > 0 ? row : nullptr;
}

// The value is written only when the result is true, so callers must not read it after false.
bool firstCell(QAbstractItemModel *model, QVariant *value)
{
    if (!model || model->rowCount() <= 0 || model->columnCount() <= 0)
        return false;
    *value = model->data(model->index(0, 0), Qt::DisplayRole);
    return true;
}

// A finished job: its rows go to the control, a failure to Messages.
void applyJob(MacroWidget *widget, SQLProcessorJob *job, const char *failureTitle)
{
    if (!job)
        return;
    if (job->results && !job->errored) {
        // Calls the control's own item overload. The job keeps its rows, so a control that needs
        // them after this call has to take them over itself, as the combo box does. A job with
        // neither rows nor an error changes nothing.
        widget->update(job->results);
    } else if (job->errored) {
        if (widget->report)
            widget->report->showError(QString::fromLatin1(failureTitle), job->errorMessage, job->sql);
    }
}

// "false" or "0" clear the check; "true" or a positive number set it;
// anything else is a caption.
void applyButtonValue(QAbstractButton *button, const QString &value)
{
    const QString lower = value.toLower();
    if (lower == QLatin1String("false") || value == QLatin1String("0"))
        button->setChecked(false);
    if (lower == QLatin1String("true") || value.toInt() > 0)
        button->setChecked(true);
    else
        button->setText(value);
}

// linkActivated and linkHovered are QLabel's own signals, raised by links in the label's text.
void fillLabelSignals(QMap<QString, const char *> &table)
{
    fillQWidgetSignalTable(table);
    addRows(table, {{"linkActivated(QString)", "2linkActivated(QString)"},
                    {"linkHovered(QString)", "2linkHovered(QString)"}});
}

void fillLabelSlots(QMap<QString, const char *> &table)
{
    fillControlSlotTable(table);
    // setNum() lets a numeric signal, such as a slider's valueChanged(int), feed a label without a
    // conversion between them.
    addRows(table, {{"clear", "1clear()"}, {"setNum(double)", "1setNum(double)"}, {"setNum(int)", "1setNum(int)"}});
}

void fillButtonSignals(QMap<QString, const char *> &table)
{
    fillQWidgetSignalTable(table);
    addButtonSignalRows(table);
    // Raised by onClicked() next to the plain clicked(), for receivers that need to know which
    // button it was.
    addRows(table, {{"clicked(MacroButton*)", "2clicked(MacroButton*)"}});
}

// Push buttons use these rows as they stand; check boxes and radio buttons build on them and add
// their relay slot.
void fillButtonSlots(QMap<QString, const char *> &table)
{
    fillControlSlotTable(table);
    addButtonSlotRows(table);
}

void fillCheckBoxSignals(QMap<QString, const char *> &table)
{
    fillQWidgetSignalTable(table);
    addButtonSignalRows(table);
    // The one-argument form is Qt's own, the two-argument form comes from onStateChanged().
    addRows(table, {{"stateChanged(int)", "2stateChanged(int)"},
                    {"stateChanged(MacroCheckBox*,int)", "2stateChanged(MacroCheckBox*,int)"}});
}

void fillCheckBoxSlots(QMap<QString, const char *> &table)
{
    fillButtonSlots(table);
    // Connecting to this slot only raises the two-argument stateChanged(); it does not change the
    // box. setChecked(bool) does that.
    addRows(table, {{"onStateChanged(int)", "1onStateChanged(int)"}});
}

void fillRadioButtonSignals(QMap<QString, const char *> &table)
{
    fillQWidgetSignalTable(table);
    addButtonSignalRows(table);
    addRows(table, {{"toggled(MacroRadioButton*,bool)", "2toggled(MacroRadioButton*,bool)"}});
}

void fillRadioButtonSlots(QMap<QString, const char *> &table)
{
    fillButtonSlots(table);
    // As with the check box, this slot only passes a state on and does not set it.
    addRows(table, {{"onToggled(bool)", "1onToggled(bool)"}});
}

// Qt 6 split the text signals off under names of their own; files written
// for the old names keep connecting.
void fillComboBoxSignals(QMap<QString, const char *> &table)
{
    fillQWidgetSignalTable(table);
    addRows(table, {{"activated(int)", "2activated(int)"},
                    {"activated(MacroComboBox*,int)", "2activated(MacroComboBox*,int)"},
                    {"activated(QString)", "2textActivated(QString)"},
                    {"currentIndexChanged(int)", "2currentIndexChanged(int)"},
                    {"currentIndexChanged(QString)", "2currentTextChanged(QString)"},
                    {"editTextChanged(QString)", "2editTextChanged(QString)"},
                    {"highlighted(int)", "2highlighted(int)"},
                    {"highlighted(QString)", "2textHighlighted(QString)"},
                    {"selected(DataItem*)", "2selected(DataItem*)"}});
}

// Unlike setCurrentIndex(int), onActivated(int) leaves the shown entry alone and announces the
// index as if the user had chosen it.
void fillComboBoxSlots(QMap<QString, const char *> &table)
{
    fillControlSlotTable(table);
    addRows(table, {{"clear", "1clear()"},
                    {"clearEditText", "1clearEditText()"},
                    {"onActivated(int)", "1onActivated(int)"},
                    {"setCurrentIndex(int)", "1setCurrentIndex(int)"},
                    {"setEditText(QString)", "1setEditText(QString)"}});
}

// valueChanged(int) is QSlider's own signal; the form with the slider in front is raised by
// onValueChanged().
void fillSliderSignals(QMap<QString, const char *> &table)
{
    fillQWidgetSignalTable(table);
    addRows(table, {{"actionTriggered(int)", "2actionTriggered(int)"},
                    {"rangeChanged(int,int)", "2rangeChanged(int,int)"},
                    {"sliderMoved(int)", "2sliderMoved(int)"},
                    {"sliderPressed", "2sliderPressed()"},
                    {"sliderReleased", "2sliderReleased()"},
                    {"valueChanged(int)", "2valueChanged(int)"},
                    {"valueChanged(MacroSlider*,int)", "2valueChanged(MacroSlider*,int)"}});
}

void fillSliderSlots(QMap<QString, const char *> &table)
{
    fillControlSlotTable(table);
    addRows(table, {{"onValueChanged(int)", "1onValueChanged(int)"},
                    {"setOrientation(Qt::Orientation)", "1setOrientation(Qt::Orientation)"},
                    {"setValue(int)", "1setValue(int)"}});
}

// setText() raises textChanged but not textEdited. A connection that should also notice values
// loaded by update() needs the former, one that should follow only typing the latter.
void fillLineEditSignals(QMap<QString, const char *> &table)
{
    fillQWidgetSignalTable(table);
    addRows(table, {{"cursorPositionChanged(int,int)", "2cursorPositionChanged(int,int)"},
                    {"editingFinished", "2editingFinished()"},
                    {"returnPressed", "2returnPressed()"},
                    {"selectionChanged", "2selectionChanged()"},
                    {"textChanged(QString)", "2textChanged(QString)"},
                    {"textEdited(QString)", "2textEdited(QString)"}});
}

void fillLineEditSlots(QMap<QString, const char *> &table)
{
    fillControlSlotTable(table);
    // actionTriggered and showContextMenu are the slots that the common macro generates; the
    // others are QLineEdit's editing slots.
    addRows(table, {{"actionTriggered", "1actionTriggered()"},
                    {"clear", "1clear()"},
                    {"copy", "1copy()"},
                    {"cut", "1cut()"},
                    {"paste", "1paste()"},
                    {"selectAll", "1selectAll()"},
                    {"setText(QString)", "1setText(QString)"},
                    {"showContextMenu(QPoint)", "1showContextMenu(QPoint)"}});
}

void fillGroupBoxSignals(QMap<QString, const char *> &table)
{
    fillQWidgetSignalTable(table);
    addRows(table, {{"clicked", "2clicked()"}, {"clicked(bool)", "2clicked(bool)"}, {"toggled(bool)", "2toggled(bool)"}});
}

// Starts from the QWidget rows directly and not from fillControlSlotTable(), so no row for
// update(DataItem*) is added: the box ignores data.
void fillGroupBoxSlots(QMap<QString, const char *> &table)
{
    fillQWidgetSlotTable(table);
    table.remove(QStringLiteral("setPropertyFromValue(const char*,QString)"));
    addRows(table, {{"setChecked(bool)", "1setChecked(bool)"}});
}

} // namespace

// The operations every control forwards alike.
#define QVC_MACRO_CONTROL_COMMON(Class, fillSignals, fillSlots)                                                      \
    void Class::update() { updateFromSource(this); }                                                                   \
    bool Class::setProperty(const char *name, const QVariant &value) { return QObject::setProperty(name, value); }      \
    bool Class::setPropertyFromValue(const char *name, QString value) { return setProperty(name, QVariant(value)); }   \
    const char *Class::signalSignature(QString name) { return lookup(signalTable, name, fillSignals); }                    \
    const char *Class::slotSignature(QString name) { return lookup(slotTable, name, fillSlots); }                          \
    void Class::actionTriggered() { MacroWidget::actionTriggered(sender()); }                                          \
    void Class::showContextMenu(QPoint point) { MacroWidget::showContextMenu(this, point); }                           \
    void Class::customEvent(QEvent *event) { MacroWidget::customEvent(event); }

// ---------------------------------------------------------------- label

MacroLabel::MacroLabel(QDomElement element, MacroReportView *report, QString text)
    : QLabel(text, nullptr, Qt::WindowFlags()), MacroWidget(element, report)
{
}

// Generates the members that differ only in class name and tables. sender() is meaningful only
// while a slot runs, so the generated actionTriggered() asks for it and hands it to MacroWidget.
// setPropertyFromValue() passes the text on as a string variant and leaves any conversion to Qt's
// property system.
QVC_MACRO_CONTROL_COMMON(MacroLabel, fillLabelSignals, fillLabelSlots)

void MacroLabel::update(SQLProcessorJob *job)
{
    applyJob(this, job, "update label failed");
}

// Only the first column of the first row is shown. A null item or a row without columns keeps the
// old text.
void MacroLabel::update(DataItem *dataItem)
{
    if (DataItem *row = firstRow(dataItem))
        setText(row->valueString(0));
}

void MacroLabel::update(QAbstractItemModel *model)
{
    QVariant value;
    if (firstCell(model, &value))
        setText(value.toString());
}

// ---------------------------------------------------------------- push button

MacroButton::MacroButton(QDomElement element, MacroReportView *report, QString text)
    : QPushButton(text), MacroWidget(element, report)
{
    // The string form picks the clicked() without arguments by its signature, although the class
    // has further signals of that name.
    connect(this, SIGNAL(clicked()), this, SLOT(onClicked()));
}

QVC_MACRO_CONTROL_COMMON(MacroButton, fillButtonSignals, fillButtonSlots)

void MacroButton::onClicked()
{
    // Raises the overload that carries the button, so one receiver can serve several buttons.
    emit clicked(this);
}

void MacroButton::update(SQLProcessorJob *job)
{
    applyJob(this, job, "update push button failed");
}

void MacroButton::update(DataItem *dataItem)
{
    // QAbstractButton ignores setChecked() unless the button is checkable, so on a plain push
    // button a check value has no visible effect.
    if (DataItem *row = firstRow(dataItem))
        applyButtonValue(this, row->valueString(0));
}

void MacroButton::update(QAbstractItemModel *model)
{
    QVariant value;
    if (firstCell(model, &value))
        applyButtonValue(this, value.toString());
}

// ---------------------------------------------------------------- check box

MacroCheckBox::MacroCheckBox(QDomElement element, MacroReportView *report, QString text)
    : QCheckBox(text), MacroWidget(element, report)
{
    // stateChanged also fires when the state is set from code. A check that update() changes
    // therefore reaches the receivers just as a click does.
    connect(this, SIGNAL(stateChanged(int)), this, SLOT(onStateChanged(int)));
}

QVC_MACRO_CONTROL_COMMON(MacroCheckBox, fillCheckBoxSignals, fillCheckBoxSlots)

void MacroCheckBox::onStateChanged(int state)
{
    // A different overload from the connected one, so the relay does not call itself.
    emit stateChanged(this, state);
}

void MacroCheckBox::update(SQLProcessorJob *job)
{
    applyJob(this, job, "update check box failed");
}

void MacroCheckBox::update(DataItem *dataItem)
{
    if (DataItem *row = firstRow(dataItem))
        applyButtonValue(this, row->valueString(0));
}

void MacroCheckBox::update(QAbstractItemModel *model)
{
    QVariant value;
    if (firstCell(model, &value))
        applyButtonValue(this, value.toString());
}

// ---------------------------------------------------------------- radio button

MacroRadioButton::MacroRadioButton(QDomElement element, MacroReportView *report, QString text)
    : QRadioButton(text), MacroWidget(element, report)
{
    // Fires for the button that goes off as well as for the one that goes on. Choosing another
    // button of an exclusive group makes both report, and receivers must look at the flag.
    connect(this, SIGNAL(toggled(bool)), this, SLOT(onToggled(bool)));
}

QVC_MACRO_CONTROL_COMMON(MacroRadioButton, fillRadioButtonSignals, fillRadioButtonSlots)

void MacroRadioButton::onToggled(bool checked)
{
    emit toggled(this, checked);
}

void MacroRadioButton::update(SQLProcessorJob *job)
{
    applyJob(this, job, "update radio button failed");
}

// Switching the button on from data also switches off the others of its exclusive group, and each
// change is relayed by onToggled().
void MacroRadioButton::update(DataItem *dataItem)
{
    if (DataItem *row = firstRow(dataItem))
        applyButtonValue(this, row->valueString(0));
}

void MacroRadioButton::update(QAbstractItemModel *model)
{
    QVariant value;
    if (firstCell(model, &value))
        applyButtonValue(this, value.toString());
}

// ---------------------------------------------------------------- combo box

MacroComboBox::MacroComboBox(QDomElement element, MacroReportView *report) : MacroWidget(element, report)
{
    // activated() is raised by a user's choice and not by setCurrentIndex(), so filling the box
    // and preselecting an entry does not emit selected().
    connect(this, SIGNAL(activated(int)), this, SLOT(onActivated(int)));
}

MacroComboBox::~MacroComboBox()
{
    // Null unless the rows came from a job whose results were taken over; deleting null does
    // nothing.
    delete m_ownedResult;
}

QVC_MACRO_CONTROL_COMMON(MacroComboBox, fillComboBoxSignals, fillComboBoxSlots)

void MacroComboBox::update(SQLProcessorJob *job)
{
    if (!job)
        return;
    if (job->results && !job->errored && !job->rowsGoBackToWorker()) {
        // The rows stay ours until the next fill, so that a chosen entry
        // can still hand its row on.
        DataItem *taken = job->results;
        // Taken off the job first, so that it no longer refers to rows the box is about to own.
        job->results = nullptr;
        update(taken);
        // Set only after the call: update() expects the former rows in this member and frees them.
        // Assigning earlier would lose that pointer.
        m_ownedResult = taken;
        return;
    }
    // Handles failures, which leave the entries alone, and rows that go back to the worker. The
    // latter are listed but not owned, so m_ownedResult stays null for them.
    applyJob(this, job, "update combo box failed");
}

void MacroComboBox::update(DataItem *dataItem)
{
    // The former rows are held back until the new entries are in, because the item handed in may
    // be the very one the box owns. They are freed last, or kept if it is the same item.
    DataItem *previous = m_ownedResult;
    m_ownedResult = nullptr;
    clear();
    const QString col = element.attribute(QStringLiteral("col"));
    // Without a col attribute -1 stands for no particular column. An attribute that is present but
    // no number reads as column 0.
    fillFromItem(dataItem, element.hasAttribute(QStringLiteral("col")) ? col.toInt() : -1);
    const QString index = element.attribute(QStringLiteral("index"));
    // Has to follow the fill, since the entry must exist before it can be made current.
    if (!index.isEmpty())
        setCurrentIndex(index.toInt());
    if (previous == dataItem)
        m_ownedResult = previous;
    else
        delete previous;
}

void MacroComboBox::fillFromItem(DataItem *item, int column)
{
    // Remembered before the null check, so that an update with null also drops the former source
    // and onActivated() no longer finds it.
    m_sourceItem = item;
    if (!item)
        return;
    auto addValues = [this](DataItem *row) {
        for (int k = 0; k < row->columnCount(); ++k)
            addItem(row->valueString(k));
    };
    // The shape of the item decides the entries. An item without children lists its own columns,
    // and a single row of four columns gives four entries. Three rows of two columns give three
    // entries with col 1, but six when no column is named or the named one is out of range.
    const int rows = item->childCount();
    if (rows == 0) {
        addValues(item);
    } else if (rows == 1) {
        addValues(item->child(0));
    } else {
        for (int r = 0; r < rows; ++r) {
            DataItem *row = item->child(r);
            if (column >= 0 && column < row->columnCount())
                addItem(row->valueString(column));
            else
                addValues(row);
        }
    }
}

void MacroComboBox::update(QAbstractItemModel *model)
{
    // The box is emptied even when the model is null or has no cells, unlike the controls that
    // keep their old value in that case.
    clear();
    if (!model || model->rowCount() <= 0 || model->columnCount() <= 0)
        return;
    // A missing col means column 0 here, whereas the item overload lists all columns then. Each
    // model row gives one entry.
    const int column = element.attribute(QStringLiteral("col"), QStringLiteral("0")).toInt();
    for (int r = 0; r < model->rowCount(); ++r)
        addItem(model->data(model->index(r, column), Qt::DisplayRole).toString());
}

// selected() with the row goes out first, then activated() with the box and the index. The second
// is sent even when there is no source or the index does not fit it.
void MacroComboBox::onActivated(int index)
{
    if (DataItem *source = m_sourceItem.data()) {
        // An item without children was listed by its columns, so the index is a column number;
        // with children it is taken as a row number. The bounds are checked because entries and
        // source need not match in count.
        if (source->childCount() == 0 && index >= 0 && index < source->columnCount()) {
            // Receivers are connected directly and read the value during
            // the call; the item does not outlive it.
            DataItem value;
            value.setValues({source->headerData(index)});
            emit selected(&value);
        } else if (source->childCount() > 0 && index >= 0 && index < source->childCount()) {
            emit selected(source->child(index));
        }
    }
    emit activated(this, index);
}

// ---------------------------------------------------------------- slider

MacroSlider::MacroSlider(QDomElement element)
{
    // A slider is vertical unless the attribute says otherwise, also when it is missing.
    setOrientation(isTrueText(element.attribute(QStringLiteral("horizontal"))) ? Qt::Horizontal : Qt::Vertical);
    bool ok = false;
    // Each conversion sets ok anew. A missing or unreadable number leaves Qt's default in place
    // instead of setting 0.
    const int interval = element.attribute(QStringLiteral("tickinterval")).toInt(&ok);
    if (ok)
        setTickInterval(interval);
    static const QMap<QString, QSlider::TickPosition> positions{
        {QStringLiteral("noticks"), QSlider::NoTicks},    {QStringLiteral("bothsides"), QSlider::TicksBothSides},
        {QStringLiteral("above"), QSlider::TicksAbove},   {QStringLiteral("below"), QSlider::TicksBelow},
        {QStringLiteral("left"), QSlider::TicksLeft},     {QStringLiteral("right"), QSlider::TicksRight},
    };
    // The keys are lower case, so the attribute is lowered before the lookup. In Qt above and left
    // are the same value, as are below and right, so either word works for both orientations. An
    // unknown word changes nothing.
    const QString position = element.attribute(QStringLiteral("tickposition")).toLower();
    if (positions.contains(position))
        setTickPosition(positions.value(position));
    const int minimum = element.attribute(QStringLiteral("minimum")).toInt(&ok);
    // Qt keeps the range in order by itself. A minimum of 200 lifts the default maximum of 99 to
    // 200 as well, and a maximum of 500 set next widens the range to 200 to 500.
    if (ok)
        setMinimum(minimum);
    const int maximum = element.attribute(QStringLiteral("maximum")).toInt(&ok);
    if (ok)
        setMaximum(maximum);
    // Connected last: the range set above moves the value silently.
    connect(this, SIGNAL(valueChanged(int)), this, SLOT(onValueChanged(int)));
}

QVC_MACRO_CONTROL_COMMON(MacroSlider, fillSliderSignals, fillSliderSlots)

void MacroSlider::onValueChanged(int value)
{
    // Runs for every change of value, whether by dragging or through update().
    emit valueChanged(this, value);
}

void MacroSlider::update(SQLProcessorJob *job)
{
    applyJob(this, job, "update slider failed");
}

void MacroSlider::update(DataItem *dataItem)
{
    // setValue() pulls the number into the slider's range: 150 on a slider ending at 100 becomes
    // 100. If the value does not change, no signal follows.
    if (DataItem *row = firstRow(dataItem))
        setValue(row->valueInt(0));
}

void MacroSlider::update(QAbstractItemModel *model)
{
    QVariant value;
    if (firstCell(model, &value))
        setValue(value.toInt());
}

// ---------------------------------------------------------------- line edit

MacroLineEdit::MacroLineEdit(QDomElement element, MacroReportView *report, QString text)
    : QLineEdit(text), MacroWidget(element, report)
{
}

QVC_MACRO_CONTROL_COMMON(MacroLineEdit, fillLineEditSignals, fillLineEditSlots)

void MacroLineEdit::update(SQLProcessorJob *job)
{
    applyJob(this, job, "update line edit failed");
}

void MacroLineEdit::update(DataItem *dataItem)
{
    // Replaces whatever the user has typed. An item without a usable first row leaves the text
    // alone.
    if (DataItem *row = firstRow(dataItem))
        setText(row->valueString(0));
}

void MacroLineEdit::update(QAbstractItemModel *model)
{
    QVariant value;
    if (firstCell(model, &value))
        setText(value.toString());
}

// ---------------------------------------------------------------- containers

GroupWidget::GroupWidget(const QDomElement &element, MacroReportView *report, QLayout *layout)
{
    // Only direct children named widget become controls; text, comments and other elements are
    // passed over. Nested ones are left to createWidget().
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement() && node.toElement().tagName() == QLatin1String("widget"))
            createWidget(node.toElement(), report, layout);
    }
    // Installing the layout gives it to this widget, and Qt makes the widgets in it children of
    // this one.
    setLayout(layout);
}

GroupBoxWidget::GroupBoxWidget(const QDomElement &element, MacroReportView *report, QString title)
    : QGroupBox(title), MacroWidget(element, report)
{
    initFromElement(this, element, report);
    // Only the first nested widget element counts. It names the arrangement, and its own children
    // become the contents of the box.
    const QDomElement box = element.firstChildElement(QStringLiteral("widget"));
    const QString type = box.attribute(QStringLiteral("type"));
    if (type == QLatin1String("hbox"))
        m_layout = new QHBoxLayout;
    else if (type == QLatin1String("vbox"))
        m_layout = new QVBoxLayout;
    else if (type == QLatin1String("grid"))
        m_layout = new QGridLayout;
    // With an unknown type or no nested element there is no layout, and the box stays empty, with
    // none of the inner widgets created.
    if (!m_layout)
        return;
    for (QDomNode node = box.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement() && node.toElement().tagName() == QLatin1String("widget"))
            createWidget(node.toElement(), report, m_layout);
    }
    setLayout(m_layout);
}

QVC_MACRO_CONTROL_COMMON(GroupBoxWidget, fillGroupBoxSignals, fillGroupBoxSlots)

void GroupBoxWidget::update(SQLProcessorJob *) {}

// The box has no value of its own to show, so loads of all three kinds are dropped. For a job that
// includes the failure, which is not reported from here.
void GroupBoxWidget::update(DataItem *) {}

void GroupBoxWidget::update(QAbstractItemModel *) {}
