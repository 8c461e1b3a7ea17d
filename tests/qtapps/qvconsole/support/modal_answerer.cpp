/*
 * Answers modal windows from a timer, which keeps firing inside the nested event loop of a
 * dialog's exec(). The public calls queue closures; poll() finds the active modal window, records
 * what it shows, then takes the oldest closure and runs it on that window. m_last keeps one window
 * from using up two answers, and m_repeat holds an answer that may have to be given again.
 */
#include "qtapps/qvconsole/support/modal_answerer.h"

#include "support/file_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

namespace qvctest {

namespace {

// Removes every '&', so that a script can say "Yes" for a button labelled "&Yes".
QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Clicks the first visible match and returns at once, because the click may close the window.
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
    // The text is captured by value: the closure runs from poll(), long after this call has
    // returned.
    m_answers.append({[buttonText](QWidget *window) { pressButton(window, buttonText); }, false});
    return *this;
}

ModalAnswerer &ModalAnswerer::press(QMessageBox::StandardButton button)
{
    m_answers.append({[button](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        if (box && box->button(button))
            box->button(button)->click();
        else if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
    }, false});
    return *this;
}

ModalAnswerer &ModalAnswerer::fileName(const QString &path)
{
    m_answers.append({[path](QWidget *window) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        // Another kind of dialog is rejected, and the answer counts as used.
        if (!dialog) {
            if (auto *other = qobject_cast<QDialog *>(window))
                other->reject();
            return;
        }
        qvtest::chooseInFileDialog(dialog, path);
    }, true});
    return *this;
}

ModalAnswerer &ModalAnswerer::accept()
{
    m_answers.append({[](QWidget *window) {
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->accept();
    }, false});
    return *this;
}

ModalAnswerer &ModalAnswerer::reject()
{
    m_answers.append({[](QWidget *window) {
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
    }, false});
    return *this;
}

ModalAnswerer &ModalAnswerer::act(std::function<void(QWidget *)> action)
{
    m_answers.append({std::move(action), false});
    return *this;
}

void ModalAnswerer::poll()
{
    QWidget *window = QApplication::activeModalWidget();
    if (!window || !window->isVisible()) {
        m_last = nullptr; // a window shown again is a new question
        return;
    }
    // Ticks come every 10 ms and every tenth one answers again, so tries are about 100 ms apart.
    // After 100 of them, some ten seconds, the window is left alone.
    if (window == m_last) {
        // A file dialog can stay open after its answer (it opened a folder
        // instead of closing): answer it again until it is gone.
        if (m_repeat && ++m_ticksSinceAnswer % 10 == 0 && m_repeat->tries++ < 100)
            m_repeat->answer(window);
        return;
    }
    // Set before answering, so that the next tick on this window takes the branch above. The
    // previous window's repeating answer is dropped, as it must not reach this one.
    m_last = window;
    m_repeat.reset();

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
    // Recorded before any answer runs, since an answer can close the window and change what it
    // shows.
    m_seen.append(seen);

    if (m_answers.isEmpty()) {
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
        return;
    }
    // Taken out as a copy, so that the closure stays valid even if it queues further answers.
    const Answer answer = m_answers.takeFirst();
    if (answer.repeats) {
        m_repeat = Repeat{answer.give, 0};
        m_ticksSinceAnswer = 0;
    }
    answer.give(window);
}

} // namespace qvctest
