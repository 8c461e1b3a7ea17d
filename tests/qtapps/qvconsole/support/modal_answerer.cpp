#include "qtapps/qvconsole/support/modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

namespace qvctest {

namespace {

QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

void pressButton(QWidget *window, const QString &text)
{
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && plain(button->text()) == text) {
            button->click();
            return;
        }
    }
    // No such button: leave the window rather than hang.
    if (auto *dialog = qobject_cast<QDialog *>(window))
        dialog->reject();
    else
        window->close();
}

} // namespace

ModalAnswerer::ModalAnswerer()
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

ModalAnswerer &ModalAnswerer::press(const QString &buttonText)
{
    m_answers.append([buttonText](QWidget *window) { pressButton(window, buttonText); });
    return *this;
}

ModalAnswerer &ModalAnswerer::press(QMessageBox::StandardButton button)
{
    m_answers.append([button](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        if (box && box->button(button))
            box->button(button)->click();
        else if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
    });
    return *this;
}

ModalAnswerer &ModalAnswerer::fileName(const QString &path)
{
    m_answers.append([path](QWidget *window) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        if (!dialog) {
            if (auto *other = qobject_cast<QDialog *>(window))
                other->reject();
            return;
        }
        dialog->selectFile(path);
        // QFileDialog checks the choice in its accept(), which only the
        // base class makes public.
        static_cast<QDialog *>(dialog)->accept();
    });
    return *this;
}

ModalAnswerer &ModalAnswerer::accept()
{
    m_answers.append([](QWidget *window) {
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->accept();
    });
    return *this;
}

ModalAnswerer &ModalAnswerer::reject()
{
    m_answers.append([](QWidget *window) {
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
    });
    return *this;
}

ModalAnswerer &ModalAnswerer::act(std::function<void(QWidget *)> action)
{
    m_answers.append(std::move(action));
    return *this;
}

void ModalAnswerer::poll()
{
    QWidget *window = QApplication::activeModalWidget();
    if (!window || !window->isVisible()) {
        m_last = nullptr; // a window shown again is a new question
        return;
    }
    if (window == m_last)
        return;
    m_last = window;

    Seen seen;
    seen.className = QString::fromLatin1(window->metaObject()->className());
    seen.title = window->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(window)) {
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        seen.icon = box->icon();
    } else if (auto *input = qobject_cast<QInputDialog *>(window)) {
        seen.text = input->labelText();
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && !button->text().isEmpty())
            seen.buttons.append(plain(button->text()));
    }
    m_seen.append(seen);

    if (m_answers.isEmpty()) {
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
        return;
    }
    m_answers.takeFirst()(window);
}

} // namespace qvctest
