// MacroWidget: what every object of a macro report is besides its Qt self.
// It keeps the element it was built from and its report, applies the
// common child elements (id, property, connection, script, tamscript,
// menu), turns the signal and slot names of connection elements into the
// texts QObject::connect takes, holds the context menu, and refreshes the
// object from its data element through the report's SQL worker with at
// most one job in flight. MacroQWidget is that interface on a plain QWidget.
#pragma once

#include <QAbstractItemModel>
#include <QDomElement>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"

class MacroReportView;
class QEvent;
class QLayout;
class QMenu;
class QTimer;

// Every yes/no attribute of the macro files: "yes", "y", "true" in any case,
// or exactly "1".
bool isTrueText(const QString &text);

class MacroWidget
{
public:
    MacroWidget();
    MacroWidget(QDomElement element, MacroReportView *report);
    MacroWidget(const MacroWidget &) = delete;
    MacroWidget &operator=(const MacroWidget &) = delete;

    virtual void update() = 0;
    virtual void update(SQLProcessorJob *job);
    virtual void update(DataItem *dataItem);
    virtual void update(QAbstractItemModel *model);
    virtual bool setProperty(const char *name, const QVariant &value) = 0;
    virtual bool setPropertyFromValue(const char *name, QString value) = 0;
    virtual const char *signalSignature(QString name) = 0;
    virtual const char *slotSignature(QString name) = 0;
    virtual QMenu *contextMenu();

    void initFromElement(QObject *self, QDomElement element, MacroReportView *report);
    void setPropertyFromAttribute(QDomElement element, const char *attribute, const char *property);
    void addMenuItem(QString name, QDomNode item);
    void updateFromSource(QObject *self);
    // Runs the data element's text as SQL on the report's worker for self,
    // unless a job of self's is still in flight (a periodic refresh is then
    // tried again one interval later).
    void submitDataQuery(QObject *self);
    void customEvent(QEvent *event);
    void actionTriggered(QObject *sender);
    void showContextMenu(QWidget *self, QPoint pos);

    // The "menuitem" children of a "menu" element as context-menu entries.
    void addMenuItems(QObject *self, const QDomElement &menuElement);
    // A data query of the evaluator for this object: submitted now when no
    // job is in flight, else once that job's completion has been handled,
    // and evaluated only then (against the report as it is then).
    void queueDataQuery(QObject *self, QDomElement data, QObject *context);
    // Shows an item built for this object from inline data; the object
    // keeps it until the next one.
    void showBuiltItem(DataItem *item);

    QDomElement handlerElement;
    QMap<QString, const char *> slotTable;
    QMap<QString, const char *> signalTable;
    QDomElement element;
    MacroReportView *report = nullptr;
    QMenu *menu = nullptr;
    QMap<QString, QDomNode> menuItems;
    QDomElement dataElement;
    QTimer *refreshTimer = nullptr;
    bool periodicRefresh = false;
    int refreshInterval = 5000;
    int refreshMin = 500;
    int refreshMax = 60000;
    SQLProcessorJob *pendingJob = nullptr;

protected:
    // Objects are destroyed through their Qt base or their own class.
    ~MacroWidget();

private:
    struct ChainedQuery {
        QPointer<QObject> self;
        QDomElement data;
        QPointer<QObject> context;
        bool hadContext = false;
    };
    void runChainedQuery();

    QList<ChainedQuery> m_chained;
    // The item a "dataitem" refresh built; it is the object's until the next.
    DataItem *m_builtItem = nullptr;
};

// The signal and slot names every QWidget-based macro object answers.
void fillQWidgetSignalTable(QMap<QString, const char *> &table);
void fillQWidgetSlotTable(QMap<QString, const char *> &table);

// The cross-cast every lookup uses to learn whether an object is a macro
// widget.
MacroWidget *asMacroWidget(QObject *object);

// The base of the data widgets (chart, meter, pie chart, table): a plain
// QWidget that a subclass fills with its own view, refreshed from its data
// element. A subclass extends the name tables by calling initSignalSignatures
// or initSlotSignatures when its table is empty, then inserting its own keys.
// Periodic refresh: the constructor reads the "update" element
// (readUpdateElement), makes the timer (makeRefreshTimer) without starting
// it and calls update(); each finished job starts the timer once, and the
// refresh slot stops it (stopRefreshTimer) and calls update() again, so the
// interval runs from the end of one load to the start of the next and at
// most one query is in flight.
class MacroQWidget : public QWidget, public MacroWidget
{
    Q_OBJECT

public:
    MacroQWidget(QDomElement element, MacroReportView *report, QWidget *parent = nullptr);

    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;
    void initSignalSignatures();
    void initSlotSignatures();

    // With an "update" element: periodic refresh on, and its non-empty
    // "refresh" (and, when withBounds, "refreshmin" and "refreshmax")
    // read as base-10 integers (0 when no number). The bounds are stored
    // only. False, changing nothing, when the element is null.
    bool readUpdateElement(const QDomElement &update, bool withBounds = true);
    // The refresh timer, the widget's child, with its timeout() connected
    // to refreshSlot (a SLOT() text); not started.
    void makeRefreshTimer(const char *refreshSlot);
    void stopRefreshTimer();
    // A failed job in the main window's error display under title, with
    // the job's error text and SQL.
    void showJobError(SQLProcessorJob *job, const QString &title);

public slots:
    void update() override;
    void update(SQLProcessorJob *job) override;
    void update(DataItem *dataItem) override;
    void update(QAbstractItemModel *model) override;
    void actionTriggered();
    void showContextMenu(QPoint pos);

protected:
    void customEvent(QEvent *event) override;
};

// The base that gives reports, docks and containers the widget factory.
class DomWidgetMixin
{
public:
    // Builds the widget of one "widget" element (a control, a container, a
    // label, a picture, or a blue placeholder for a type it does not
    // know), registers its id, wires its handler children to the report's
    // event slots and places it in parentLayout.
    void createWidget(QDomElement element, MacroReportView *report, QLayout *parentLayout);
};
