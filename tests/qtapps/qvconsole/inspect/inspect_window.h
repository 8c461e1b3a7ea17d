// The inspector tests' window: a main window connected to the suite's
// qvtestserver, the server's statement log read from a mark set before
// each test, and an object view's tabs found by their titles.
#pragma once

#include <QTabWidget>

#include <functional>

#include "qtapps/qvconsole/app/connected_window.h"
#include "qtapps/qvconsole/dbview/object_tree_steps.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/meta/job_sink.h"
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

    // True once every read already sent on the object tree's connection has
    // been answered and its answer handled, and the answers sent no further
    // reads: the connection runs its reads in turn, so a read sent now comes
    // back after them, however slowly the machine runs. (A read that a
    // timer sends later is not covered.)
    bool readsDone()
    {
        static const QString probe = QStringLiteral("select 1 from SYS.OXA_SCHEMA where 1=0");
        Metadata *metadata = root();
        for (int round = 0; metadata && round < 20; ++round) {
            metatest::StatementLog since = log;
            since.session = metadata->database()->executor()->session();
            since.setMark();
            JobSink sink;
            if (!metadata->submitQuery(nullptr, probe, &sink, 1) ||
                !treesteps::waitFor([&] { return sink.done; }, 60000))
                return false;
            if (since.since() == QStringList(probe))
                return true;
        }
        return false;
    }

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
