// What a macro shows and runs: its report (MacroReportView, a page built
// from a "report" element), a dock around such a report
// (MacroDockableView), and the run of its script on a script session
// (MacroScriptRunner).
#pragma once

#include <QDockWidget>
#include <QDomElement>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QGridLayout>
#include <QMap>
#include <QScrollArea>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <string>

#include "qtapps/qvconsole/macros/qvc_macrohost.h"
#include "qtapps/qvconsole/macros/qvc_macrowidget.h"

class DataItem;
class Database;
class Macro;
class MacroButton;
class MacroCheckBox;
class MacroComboBox;
class MacroRadioButton;
class MacroSlider;
class QvResults;
class QvScript;
class QvSession;
class QvStatement;
class SQLExecutor;
class QProcess;
class QTimer;
class SessionQueueProcessor;
namespace TinyXPath {
class ExpressionResult;
}

// A macro's report: a scrolling canvas whose widgets are built from a
// "report" element, and the context every widget, script and value element
// of that report works in: the registry of widgets by id, the variables,
// the lookups by name, the connections between named objects and the SQL
// worker of the report's connection.
class MacroReportView : public QScrollArea, public MacroWidget, public DomWidgetMixin
{
    Q_OBJECT

public:
    struct PendingConnection {
        QString from;
        QString signal;
        QString to;
        QString slot;
    };
    // Only the script text is wanted: no widget of the report is built.
    enum ScriptOnlyTag { ScriptOnly };

    // The report of the given element, or of the macro's own "report"
    // element when it is null.
    MacroReportView(Macro *macro, const QList<DataItem *> &selection, Database *database,
                    QDomElement element = QDomElement());
    MacroReportView(Macro *macro, const QList<DataItem *> &selection, Database *database, ScriptOnlyTag);
    ~MacroReportView() override;

    Macro *macro() const { return m_macro; }
    // Null once the connection is gone.
    Database *database() const;
    QString serverName() const { return m_serverName; }
    QString userName() const { return m_userName; }
    // The objects the report was opened for that still exist.
    QList<DataItem *> selectedObjects() const;
    QGridLayout *gridLayout() const { return m_grid; }

    void registerObject(QString id, QObject *object);
    QObject *findObject(QString name, QObject *context);
    QWidget *findWidget(QString name, QObject *context);
    QVariant variable(QString name, QObject *context);
    DataItem *variableObject(QString name, QObject *context);
    void setVariable(const QString &name, const QVariant &value) { m_variables.insert(name, value); }

    void addConnection(QString from, QString signal, QString to, QString slot);
    const char *signalSignature(QString objectName, QString signalName);
    const char *slotSignature(QString objectName, QString slotName);
    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;
    QList<PendingConnection *> pendingConnections() const { return m_pending; }

    // How many widgets one report may hold. Qt paints the widgets that
    // overlap (as all those without a grid place do) by a recursion per
    // widget: far more would overflow the stack.
    static constexpr int maxWidgets = 20000;
    // Whether the factory may build the widget of element: false, with a
    // line in the macros log the first time, once the report holds
    // maxWidgets.
    bool admitWidget(const QDomElement &element);
    // A line in the macros log on what the building did in place of what
    // the file asks. Past a few, one more says that the rest go untold: a
    // file of thousands of such widgets must not flood the log.
    void warn(const QString &text);

    // The text of the macro's script element followed by "\n"; builds no
    // widget and runs none of the report's queries. Empty when a value
    // from outside the macro file cannot be spliced into a script.
    QString scriptText();
    // Null when the connection's executor is gone or never existed.
    SQLProcessor *sqlProcessor() const;

    // The evaluator: the element's value as text (value and text
    // attributes, then each child node), with its side effects.
    QString evalElement(QDomElement element, QObject *context);
    // The same text made ready to run as SQL (each value from outside the
    // macro escaped for where it lands); false, with the failure in
    // Messages, when a value cannot be made safe.
    bool evalSql(QDomElement element, QObject *context, QString *sql);
    // The same text made ready to run as a Tam chunk or a macro script.
    bool evalScript(QDomElement element, QObject *context, QString *script);
    // A new item from inline data (separated text, or an XPath query over
    // the connection's object tree), handed to show, which takes it. A
    // query over a large tree must not hold the window: its item may come
    // once the window's events have run (at once when the query answers
    // within its first slice of work), and never once receiver (the
    // report, when null) is gone or has asked for another.
    void createDataItem(QDomElement data, QObject *receiver, std::function<void(DataItem *)> show);
    // A script item the report frees with itself.
    void adoptItem(QObject *item) { m_ownedItems.append(item); }
    // Runs a handler or a chosen context-menu item.
    void applyEventElement(MacroWidget *source, QDomElement element);

    // Submits sql for receiver (a macro widget) and records the job on it.
    void submitQuery(const QString &sql, QObject *receiver, MacroWidget *widget);
    // Messages of the report's connection.
    void showError(const QString &where, const QString &message, const QString &sql);

    bool setProperty(const char *name, const QVariant &value) override;

public slots:
    void update() override;
    void update(SQLProcessorJob *job) override;
    void update(DataItem *dataItem) override;
    void update(QAbstractItemModel *model) override;
    bool setPropertyFromValue(const char *name, QString value) override;

    // The controls' events: each runs the control's handler element.
    void onClicked(MacroButton *button);
    void onStateChanged(MacroCheckBox *box, int state);
    void onToggled(MacroRadioButton *button, bool checked);
    void onActivated(MacroComboBox *box, int index);
    void onValueChanged(MacroSlider *slider, int value);

protected slots:
    void actionTriggered();
    void showContextMenu(QPoint pos);

protected:
    void customEvent(QEvent *event) override;

private:
    struct Spliced;
    void debugLog(const QString &text) const;
    // The registered widget a handler's target names, when the handler
    // has a property attribute; null otherwise.
    QWidget *handlerTarget(const QDomElement &handler) const;
    void setEventProperty(QWidget *target, const QString &targetId, const QString &property, const QString &value);
    void construct(Macro *macro, const QList<DataItem *> &selection, Database *database);
    void connectObjects(QObject *sender, const QString &from, const QString &signal, QObject *receiver,
                        const QString &to, const QString &slot);
    const char *signatureOf(const QString &objectName, const QString &name, bool slot);
    Spliced evaluate(QDomElement element, QObject *context);
    void evaluateChild(const QDomElement &child, const QDomElement &element, QObject *context, Spliced &result);
    SQLProcessorJob *runNow(const QString &sql);
    DataItem *inlineDataItem(const QDomElement &data, const QDomElement &source);
    DataItem *metadataItem(const QDomElement &data, const QString &path, const TinyXPath::ExpressionResult &found);
    bool safeSql(const Spliced &text, QString *sql);
    bool safeScript(const Spliced &text, QString *script);

    Macro *m_macro = nullptr;
    QList<QPointer<DataItem>> m_selection;
    QPointer<Database> m_database;
    QMap<QString, QPointer<QWidget>> m_widgets;
    QMap<QString, QVariant> m_variables;
    QPointer<SQLExecutor> m_executor;
    QString m_serverName;
    QString m_userName;
    QGridLayout *m_grid = nullptr;
    QList<PendingConnection *> m_pending;
    int m_widgetCount = 0;
    int m_warnings = 0;
    // Script items registered as variables: not widgets, so the report
    // frees them itself.
    QList<QPointer<QObject>> m_ownedItems;
};

// A dock window of the main window holding one macro report. Closing it
// hides it, or ends it (and its report's queries) when the setting
// options/generaloptions/closedockablemacro says so.
class MacroDockableView : public QDockWidget, public MacroWidget, public DomWidgetMixin
{
    Q_OBJECT

public:
    // A dock titled "Macro:" + action text, named after the action text,
    // showing the report of qv7macro/dockable/report.
    MacroDockableView(Macro *macro, const QList<DataItem *> &selection, Database *database);
    // A dock around a report view made elsewhere (a docked report tab).
    explicit MacroDockableView(MacroReportView *report);
    ~MacroDockableView() override;

    // The report again, for a new selection; the report it showed goes.
    void init(Macro *macro, const QList<DataItem *> &selection, Database *database);
    MacroReportView *reportView() const { return MacroWidget::report; }

    bool setProperty(const char *name, const QVariant &value) override;
    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;

public slots:
    void update() override;
    void update(SQLProcessorJob *job) override;
    void update(DataItem *dataItem) override;
    void update(QAbstractItemModel *model) override;
    bool setPropertyFromValue(const char *name, QString value) override;

protected:
    void closeEvent(QCloseEvent *event) override;
};

// Runs a macro's script, statement by statement, on a script session's
// queue thread, and deletes itself (with its engines and results) when the
// run ends. Between statements it carries out what the engine asked for
// while one ran: an included file, a prompt, a shell command; "connect" and
// "disconnect" move the script to a new session and back. Failures go to
// Messages, successes to the Actions log of the run's connection.
class MacroScriptRunner : public QObject
{
    Q_OBJECT

public:
    MacroScriptRunner(Macro *macro, Database *database, QvSession *session, const QString &script,
                      const QString &macroPath);
    ~MacroScriptRunner() override;

    QString macroPath() const { return m_path; }

    // How long a shell command may run before it is killed, in ms.
    static void setShellTimeout(int ms);

protected:
    void customEvent(QEvent *event) override;

private slots:
    void continueAfterInclude();
    void qvSessionDestroyed(int id, QvSession *session);
    void shellFinished();

private:
    struct Step {
        QvScript *script = nullptr;
        QString path;
        QString source;
        QvStatement *statement = nullptr;
    };

    // Engine callbacks, on the session's queue thread: they only record.
    static int includeCallback(void *runner, QvScript *, QvStatement *, const std::u16string &fileName);
    static int promptCallback(void *runner, QvScript *, QvStatement *, const std::u16string &prompt,
                              const std::u16string &variable, const std::u16string &type);
    static int shellCallback(void *runner, QvScript *, QvStatement *, const std::u16string &command);

    QvScript *newEngine(const QString &text);
    void runNextStatement();
    void openInclude();
    void finishScript();
    bool promptForVariable();
    void startShellCommand();
    void reportError(const QString &where, const QString &message, const QString &sql);
    void logAction(const QString &text);
    // Ends the run: the runner goes once control is back in the event loop.
    void endRun();

    Macro *m_macro;
    QPointer<Database> m_database;
    QString m_path;
    QString m_currentPath;
    QString m_scriptText;
    QString m_source;
    QString m_statementText;
    QvSession *m_initialSession;
    QvScript *m_script = nullptr;
    QvStatement *m_statement = nullptr;
    QvResults *m_results = nullptr;
    QList<Step> m_includeStack;
    QList<QvSession *> m_sessionStack;
    QvSession *m_pendingSession = nullptr;
    QString m_pendingInclude;
    QString m_promptText;
    QString m_promptVariable;
    QString m_promptType;
    QString m_pendingShellCommand;
    QString m_shellDirectory;
    QProcess *m_shellProcess = nullptr;
    QTimer *m_shellTimer = nullptr;
    QString m_runningShellCommand;
    bool m_shellTimedOut = false;
    // The session whose queue runs the statement now; null between
    // statements.
    QvSession *m_inFlight = nullptr;
    bool m_ended = false;
};
