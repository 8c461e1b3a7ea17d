// A real main window connected to the suite's qvtestserver, as the
// end-to-end tests of the console's views drive it: the server started with
// the console's catalogue and the suite's own switches, the window made and
// connected once the object tree has read what it shows first, and at the
// test's end the connections closed, the window gone and its settings file
// removed.
//
//   class Views : public shelltest::ConnectedWindowTest {
//   protected:
//       static void SetUpTestSuite() { startCatalogueServer(logPath(), {"--user", "fred:pw"}); }
//   };
//   TEST_F(Views, Opens) { openWindow(); ... window ... }
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSize>
#include <QString>
#include <QTabWidget>

#include <functional>
#include <string>
#include <vector>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/tree_waits.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlcommonview.h"
#include "qtapps/qvconsole/sqlview/qvc_sqledit.h"
#include "qtapps/qvconsole/support/server_test.h"

namespace shelltest {

// A test's end: the window's connections closed, the window (and with it
// the application's settings) gone, the settings file removed.
inline void closeWindow(MainWindow *&window)
{
    if (window) {
        for (Database *database : *window->databases())
            database->disconnect();
    }
    delete window;
    window = nullptr;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QFile::remove(settingsFile());
}

class ConnectedWindowTest : public qvctest::ServerTest
{
protected:
    // The server with the console's catalogue, the suite's own switches and
    // a statement log that starts empty.
    static void startCatalogueServer(const QString &statementLog, const std::vector<std::string> &own = {})
    {
        QFile::remove(statementLog);
        std::vector<std::string> switches = {"--fixture", QV_FIXTURES "/console/catalogue.sql"};
        switches.insert(switches.end(), own.begin(), own.end());
        switches.insert(switches.end(), {"--log-statements", statementLog.toStdString()});
        startServer(switches);
    }

    void TearDown() override { closeWindow(window); }

    // Makes the window with the settings preset wants, shows it and
    // connects it to the server's data source; done when the object tree
    // has nothing left to read.
    void openWindow(const std::function<void(Configuration *)> &preset = {}, const QString &user = "sys",
                    const QString &password = "sys", QSize size = QSize(1200, 800))
    {
        window = makeWindow(preset);
        window->resize(size);
        window->show();
        window->openConnection(dataSource(), user, password);
        ASSERT_NE(window->currentDatabase(), nullptr);
        ASSERT_TRUE(
            dbviewtest::waitFor([&] { return window->currentDatabase()->metadata()->hooverCount() == 0; }, 60000));
    }

    QTabWidget *tabs() const { return window->databaseView()->sqlTabWidget(); }

    // File > New SQL Script (action 10), or New Query (action 9).
    template <typename View> View *newTab(int action)
    {
        window->action(action)->trigger();
        return qobject_cast<View *>(tabs()->currentWidget());
    }

    // Types the text into the tab and presses Execute.
    void execute(SQLCommonView *view, const QString &text)
    {
        tabs()->setCurrentWidget(view);
        view->editor()->setPlainText(text);
        window->action(11)->trigger();
    }

    MainWindow *window = nullptr;
};

} // namespace shelltest
