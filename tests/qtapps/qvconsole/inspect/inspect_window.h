// The inspector tests' window: a main window connected to the suite's
// qvtestserver, the server's statement log read from a mark set before
// each test, and an object view's tabs found by their titles.
#pragma once

#include <QTabWidget>

#include <functional>

#include "qtapps/qvconsole/app/connected_window.h"
#include "qtapps/qvconsole/dbview/object_tree_steps.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/statement_log.h"

namespace inspecttest {

class InspectorWindowTest : public shelltest::ConnectedWindowTest
{
protected:
    // The file the suite's server logs its statements to.
    virtual QString statementLog() const = 0;

    void SetUp() override
    {
        ServerTest::SetUp();
        log.path = statementLog();
        log.setMark();
    }

    void open(const std::function<void(Configuration *)> &preset = {}, const char *user = "sys",
              const char *password = "sys")
    {
        openWindow(preset, user, password);
        dbView = window->databaseView();
    }

    DataItemTree *tree() const { return dbView->objectTree(dbView->currentDatabase()); }
    Metadata *root() const { return window->currentDatabase()->metadata(); }

    template <typename Tab>
    static Tab *tab(QTabWidget *view, const QString &title)
    {
        for (int i = 0; view && i < view->count(); ++i) {
            if (view->tabText(i) == title)
                return qobject_cast<Tab *>(view->widget(i));
        }
        return nullptr;
    }

    static void show(QTabWidget *view, const QString &title)
    {
        for (int i = 0; view && i < view->count(); ++i) {
            if (view->tabText(i) == title)
                view->setCurrentIndex(i);
        }
    }

    DatabaseView *dbView = nullptr;
    metatest::StatementLog log;
};

} // namespace inspecttest
