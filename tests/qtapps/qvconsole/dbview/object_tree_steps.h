// Steps of the end-to-end tests that drive a connected main window: waiting
// with the event loop running, opening an entry of the object tree, and
// running a statement on a connection of its own (as another user of the
// server would).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/dbview/tree_waits.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/job_sink.h"

namespace treesteps {

using dbviewtest::expandEntry;
using dbviewtest::waitFor;

inline void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

// Runs sql as sys on a connection of its own, to the end.
inline void runElsewhere(const QString &dataSource, const QString &sql)
{
    Database *other = QvApplication::current()->addDatabase();
    ASSERT_TRUE(SQL_SUCCEEDED(other->connectToDSN(dataSource, "sys", "sys")));
    JobSink sink;
    ASSERT_NE(other->runQuery(sql, &sink, 1, nullptr, -1), nullptr);
    ASSERT_TRUE(waitFor([&] { return sink.done; }));
    EXPECT_EQ(sink.error, "") << sql.toStdString();
    other->disconnect();
    QvApplication::current()->removeDatabase(other);
}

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
    QFile::remove(shelltest::settingsFile());
}

} // namespace treesteps
