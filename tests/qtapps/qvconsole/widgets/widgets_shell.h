// What the shared widgets ask of the main window, as the widget tests set
// it up: the fake shell of the core tests plus a main window stand-in, a
// spreadsheet session, the quick charts and counts of dock toggles and
// macro menu refreshes. The settings object is also the process's one while
// the shell lives.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "qtapps/qvconsole/exec/fake_shell.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_excelsession.h"
#include "qtapps/qvconsole/widgets/qvc_quickviz.h"

namespace widgettest {

class WidgetShell : public exectest::FakeShell
{
public:
    WidgetShell() { setAppConfiguration(settings.get()); }
    // Also takes out what a test installed, should it end early.
    ~WidgetShell() override
    {
        setQuickVizMacros(nullptr);
        setTableSaverOpener(nullptr);
        if (appConfiguration() == settings.get())
            setAppConfiguration(nullptr);
    }

    QWidget *mainWindowWidget() override { return window.data(); }
    void toggleDocks(QWidget *caller) override { toggles.append(caller); }
    ExcelSession *excelSession() override
    {
        if (!session)
            session = std::make_unique<ExcelSession>();
        return session.get();
    }
    QuickViz *quickViz() override
    {
        if (!charts)
            charts = std::make_unique<QuickViz>();
        return charts.get();
    }
    void refreshMacroActions() override { ++refreshes; }

    QPointer<QWidget> window;
    QList<QWidget *> toggles;
    std::unique_ptr<ExcelSession> session;
    std::unique_ptr<QuickViz> charts;
    int refreshes = 0;
};

} // namespace widgettest
