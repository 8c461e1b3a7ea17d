// The script view tests' window: a main window connected to the suite's
// qvtestserver, with new script tabs opened as File > New SQL Script opens
// them.
#pragma once

#include <QApplication>
#include <QStringList>
#include <QTabWidget>

#include "qtapps/qvconsole/app/connected_window.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlscriptedit.h"
#include "qtapps/qvconsole/script/run_state_names.h"

namespace scriptwindowtest {

class ScriptWindowTest : public shelltest::ConnectedWindowTest
{
protected:
    QTabWidget *tabs() const { return window->databaseView()->sqlTabWidget(); }

    // New SQL Script (action 10) with the text typed in.
    SQLScriptView *newScript(const QString &text = QString())
    {
        window->action(10)->trigger();
        auto *view = qobject_cast<SQLScriptView *>(tabs()->currentWidget());
        EXPECT_NE(view, nullptr);
        if (view && !text.isEmpty())
            view->editor()->setPlainText(text);
        QApplication::processEvents();
        return view;
    }

    // The texts of a run's result nodes in the order they ran.
    static QStringList nodeTexts(DataItem *run)
    {
        QStringList texts;
        if (!run)
            return texts;
        for (DataItem *child : run->childList())
            texts.prepend(child->text());
        return texts;
    }
};

} // namespace scriptwindowtest
