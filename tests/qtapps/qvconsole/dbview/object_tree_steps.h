// Steps of the end-to-end tests that drive a connected main window: waiting
// with the event loop running, opening an entry of the object tree, and
// running a statement on a connection of its own (as another user of the
// server would).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTreeWidgetItem>

#include <functional>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/job_sink.h"

namespace treesteps {

// Runs the event loop (deferred deletions included) until done() or ms
// have passed; done() as it then is.
inline bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    return done();
}

inline void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

// The entry with that text among parent's children, expanded (waiting for
// the children to arrive); null when none came.
inline QTreeWidgetItem *expandEntry(QTreeWidgetItem *parent, const QString &text)
{
    QTreeWidgetItem *found = nullptr;
    waitFor([&] {
        for (int i = 0; i < parent->childCount() && !found; ++i) {
            if (parent->child(i)->text(0) == text)
                found = parent->child(i);
        }
        return found != nullptr;
    });
    if (found)
        found->setExpanded(true);
    return found;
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
