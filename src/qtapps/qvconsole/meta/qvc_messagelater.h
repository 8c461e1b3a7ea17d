// Message boxes that an item's signal or a job's completion wants shown.
// A modal box runs an event loop of its own, in which the items and views
// whose signal or event got us there may be deleted under the code that
// waits for the box; so the box opens once that code is over, from the
// event loop. A box whose parent went meanwhile is dropped, with what was to
// follow it.
#pragma once

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>

// Shows the box (one OK button) and then runs then, unless the parent, when
// one was given, is gone by then.
inline void showMessageLater(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                             std::function<void()> then = {})
{
    QPointer<QWidget> owner(parent);
    const bool owned = parent != nullptr;
    QObject *context = parent ? static_cast<QObject *>(parent) : QCoreApplication::instance();
    QTimer::singleShot(0, context, [icon, owner, owned, title, text, then = std::move(then)] {
        // On the heap: a parent that goes while the box is open takes it.
        QPointer<QMessageBox> box = new QMessageBox(icon, title, text, QMessageBox::Ok, owner);
        box->exec();
        delete box.data();
        if (then && (owner || !owned))
            then();
    });
}
