// Waiting in end-to-end tests of the database view: for a condition while
// events (deferred deletes included) go on, and for an object tree entry's
// child to come.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTreeWidgetItem>

#include <functional>

namespace dbviewtest {

inline bool waitFor(const std::function<bool()> &done, int ms = 60000)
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

// The child entry with that text once it has come, expanded; null when it
// does not come within waitFor's time.
inline QTreeWidgetItem *expandEntry(QTreeWidgetItem *parent, const QString &text)
{
    QTreeWidgetItem *found = nullptr;
    waitFor([&] {
        for (int i = 0; parent && i < parent->childCount() && !found; ++i) {
            if (parent->child(i)->text(0) == text)
                found = parent->child(i);
        }
        return found != nullptr;
    });
    if (found)
        found->setExpanded(true);
    return found;
}

} // namespace dbviewtest
