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
#include <QWidget>

#include "qtapps/qvconsole/macros/qvc_macrohost.h"

class DataItem;
class Database;
class Macro;
class QvResults;
class QvScript;
class QvSession;
class SessionQueueProcessor;

class MacroReportView : public QWidget
{
public:
    // The report of the given element, or of the macro's own "report"
    // element when it is null.
    MacroReportView(Macro *macro, const QList<DataItem *> &selection, Database *database,
                    const QDomElement &report = QDomElement(), QWidget *parent = nullptr);

    Macro *macro() const { return m_macro; }
    Database *database() const;
    // The macro's script element's text, followed by "\n".
    QString scriptText() const;

private:
    QWidget *createWidget(const QDomElement &element);

    Macro *m_macro;
    QList<DataItem *> m_selection;
    QPointer<Database> m_database;
};

class MacroDockableView : public QDockWidget
{
public:
    // A dock titled "Macro:" + action text, named after the action text,
    // showing the report of qv7macro/dockable/report.
    MacroDockableView(Macro *macro, const QList<DataItem *> &selection, Database *database);
    // A dock around a report view made elsewhere (a docked report tab).
    explicit MacroDockableView(MacroReportView *report);

    // The report again, for a new selection.
    void init(Macro *macro, const QList<DataItem *> &selection, Database *database);
};

// Runs a macro's script, statement by statement, on a script session, and
// deletes itself when the last statement has run (or none could start).
class MacroScriptRunner : public QObject
{
public:
    MacroScriptRunner(Macro *macro, Database *database, QvSession *session, const QString &script,
                      const QString &macroPath);
    ~MacroScriptRunner() override;

    QString macroPath() const { return m_path; }

protected:
    void customEvent(QEvent *event) override;

private:
    void runNext();

    QPointer<Database> m_database;
    QvSession *m_session;
    QString m_path;
    QvScript *m_script = nullptr;
    QvResults *m_results = nullptr;
};
