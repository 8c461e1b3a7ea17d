// The form controls of macro reports (label, push button, check box, radio
// button, combo box, slider, line edit) and the two layout containers
// (GroupWidget, GroupBoxWidget). Each control is its Qt control plus the
// MacroWidget part: it is filled from a finished query, an item or a
// model, answers the signal and slot names macro files use, and re-emits
// its own Qt signal with itself in front so that the report knows which
// control fired.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "qtapps/qvconsole/macros/qvc_macrowidget.h"

class MacroLabel : public QLabel, public MacroWidget
{
    Q_OBJECT

public:
    MacroLabel(QDomElement element, MacroReportView *report, QString text);

    void update() override;
    bool setProperty(const char *name, const QVariant &value) override;
    bool setPropertyFromValue(const char *name, QString value) override;
    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;

public slots:
    void update(SQLProcessorJob *job) override;
    void update(DataItem *dataItem) override;
    void update(QAbstractItemModel *model) override;

private slots:
    void actionTriggered();
    void showContextMenu(QPoint point);

protected:
    void customEvent(QEvent *event) override;
};

class MacroButton : public QPushButton, public MacroWidget
{
    Q_OBJECT

public:
    MacroButton(QDomElement element, MacroReportView *report, QString text);

    void update() override;
    bool setProperty(const char *name, const QVariant &value) override;
    bool setPropertyFromValue(const char *name, QString value) override;
    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;

signals:
    void clicked(MacroButton *button);

public slots:
    void update(SQLProcessorJob *job) override;
    void update(DataItem *dataItem) override;
    void update(QAbstractItemModel *model) override;

private slots:
    void onClicked();
    void actionTriggered();
    void showContextMenu(QPoint point);

protected:
    void customEvent(QEvent *event) override;
};

class MacroCheckBox : public QCheckBox, public MacroWidget
{
    Q_OBJECT

public:
    MacroCheckBox(QDomElement element, MacroReportView *report, QString text);

    void update() override;
    bool setProperty(const char *name, const QVariant &value) override;
    bool setPropertyFromValue(const char *name, QString value) override;
    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;

signals:
    void stateChanged(MacroCheckBox *box, int state);

public slots:
    void update(SQLProcessorJob *job) override;
    void update(DataItem *dataItem) override;
    void update(QAbstractItemModel *model) override;

private slots:
    void onStateChanged(int state);
    void actionTriggered();
    void showContextMenu(QPoint point);

protected:
    void customEvent(QEvent *event) override;
};

class MacroRadioButton : public QRadioButton, public MacroWidget
{
    Q_OBJECT

public:
    MacroRadioButton(QDomElement element, MacroReportView *report, QString text);

    void update() override;
    bool setProperty(const char *name, const QVariant &value) override;
    bool setPropertyFromValue(const char *name, QString value) override;
    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;

signals:
    void toggled(MacroRadioButton *button, bool checked);

public slots:
    void update(SQLProcessorJob *job) override;
    void update(DataItem *dataItem) override;
    void update(QAbstractItemModel *model) override;

protected slots:
    void actionTriggered();
    void showContextMenu(QPoint point);

private slots:
    void onToggled(bool checked);

protected:
    void customEvent(QEvent *event) override;
};

class MacroComboBox : public QComboBox, public MacroWidget
{
    Q_OBJECT

public:
    MacroComboBox(QDomElement element, MacroReportView *report);
    ~MacroComboBox() override;

    void update() override;
    bool setProperty(const char *name, const QVariant &value) override;
    bool setPropertyFromValue(const char *name, QString value) override;
    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;

    DataItem *sourceItem() const { return m_sourceItem.data(); }

signals:
    void activated(MacroComboBox *box, int index);
    void selected(DataItem *item);

public slots:
    void update(SQLProcessorJob *job) override;
    void update(DataItem *dataItem) override;
    void update(QAbstractItemModel *model) override;

protected slots:
    void actionTriggered();
    void showContextMenu(QPoint point);

private slots:
    void onActivated(int index);

protected:
    void customEvent(QEvent *event) override;

private:
    void fillFromItem(DataItem *item, int column);

    // Guarded: an item given from outside may go while the list shows it.
    QPointer<DataItem> m_sourceItem;
    // The result item taken from the last job that filled the list; the
    // combo box frees it at the next fill, so drill-down works after a
    // fill from SQL.
    DataItem *m_ownedResult = nullptr;
};

class MacroSlider : public QSlider, public MacroWidget
{
    Q_OBJECT

public:
    explicit MacroSlider(QDomElement element);

    void update() override;
    bool setProperty(const char *name, const QVariant &value) override;
    bool setPropertyFromValue(const char *name, QString value) override;
    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;

signals:
    void valueChanged(MacroSlider *slider, int value);

public slots:
    void update(SQLProcessorJob *job) override;
    void update(DataItem *dataItem) override;
    void update(QAbstractItemModel *model) override;

protected slots:
    void actionTriggered();
    void showContextMenu(QPoint point);

private slots:
    void onValueChanged(int value);

protected:
    void customEvent(QEvent *event) override;
};

class MacroLineEdit : public QLineEdit, public MacroWidget
{
    Q_OBJECT

public:
    MacroLineEdit(QDomElement element, MacroReportView *report, QString text);

    void update() override;
    bool setProperty(const char *name, const QVariant &value) override;
    bool setPropertyFromValue(const char *name, QString value) override;
    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;

public slots:
    void update(SQLProcessorJob *job) override;
    void update(DataItem *dataItem) override;
    void update(QAbstractItemModel *model) override;

protected slots:
    void actionTriggered();
    void showContextMenu(QPoint point);

protected:
    void customEvent(QEvent *event) override;
};

// An "hbox", "vbox" or "grid" element: a plain container whose children
// the factory builds into the layout it is given.
class GroupWidget : public QWidget, public DomWidgetMixin
{
    Q_OBJECT

public:
    GroupWidget(const QDomElement &element, MacroReportView *report, QLayout *layout);
};

// A "groupbox" element: a titled frame laid out by its first inner box.
class GroupBoxWidget : public QGroupBox, public MacroWidget, public DomWidgetMixin
{
    Q_OBJECT

public:
    GroupBoxWidget(const QDomElement &element, MacroReportView *report, QString title);

    void update() override;
    bool setProperty(const char *name, const QVariant &value) override;
    bool setPropertyFromValue(const char *name, QString value) override;
    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;

public slots:
    void update(SQLProcessorJob *job) override;
    void update(DataItem *dataItem) override;
    void update(QAbstractItemModel *model) override;

protected slots:
    void actionTriggered();
    void showContextMenu(QPoint point);

protected:
    void customEvent(QEvent *event) override;

private:
    QLayout *m_layout = nullptr;
};
