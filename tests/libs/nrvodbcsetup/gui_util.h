// Answering modal dialogs from a test: a timer polls for the dialog and
// hands it to the test's code, which sets controls and presses buttons.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace guitest {

// Calls handler with the first modal widget for which match holds. After a
// minute without one the test fails and every modal widget is closed, so
// that a missing dialog cannot hang the run.
inline void onModal(std::function<bool(QWidget *)> match, std::function<void(QWidget *)> handler)
{
    auto *timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, match, handler] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && match(modal)) {
            timer->stop();
            timer->deleteLater();
            handler(modal);
            return;
        }
        if (clock->elapsed() > 60000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the expected dialog did not show";
            while (QWidget *w = QApplication::activeModalWidget())
                if (auto *d = qobject_cast<QDialog *>(w))
                    d->reject();
                else
                    break;
        }
    });
    timer->start();
}

inline void onDialog(const QString &objectName, std::function<void(QWidget *)> handler)
{
    onModal([objectName](QWidget *w) { return w->objectName() == objectName; }, handler);
}

struct Message {
    std::string caption, text;
};

// The next message box: its caption and text go into *seen, then OK.
inline void onMessage(Message *seen)
{
    onModal([](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; },
            [seen](QWidget *w) {
                auto *box = qobject_cast<QMessageBox *>(w);
                seen->caption = box->windowTitle().toStdString();
                seen->text = box->text().toStdString();
                box->accept();
            });
}

template <typename T = QWidget>
T *control(QWidget *dialog, int id)
{
    T *w = dialog->findChild<T *>(QStringLiteral("ctl%1").arg(id));
    EXPECT_NE(w, nullptr) << "no control " << id;
    return w;
}

inline void click(QWidget *dialog, int id)
{
    if (auto *b = control<QAbstractButton>(dialog, id))
        b->click();
}

} // namespace guitest
