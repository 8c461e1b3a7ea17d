// Message boxes of the setup library, and running on the GUI thread.

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

#include "libs/nrvodbcsetup/setup.h"

void setup_on_gui_thread(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking queued call from the GUI thread to itself would deadlock, so fn runs directly
    // there. It also runs directly when there is no application object to queue it to.
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // Blocking matters to the callers, whose lambdas capture locals by reference.
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

void setup_message(QWidget *parent, const std::string &text, const std::string &caption)
{
    if (!setup_have_gui()) {
        fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return;
    }
    setup_on_gui_thread([&] {
        QMessageBox box(QMessageBox::Warning, QString::fromUtf8(caption.c_str()), QString::fromUtf8(text.c_str()),
                        QMessageBox::Ok, parent);
        box.exec();
    });
}
