// Answers the modal dialogs that code under test opens, so that a test
// never waits for a person. Product code calls Qt's dialogs as it would
// anyway; while a ModalAnswerer lives, a short timer looks for the active
// modal window, records its title, text and buttons, and gives it the next
// scripted answer. A modal window that finds no answer left is recorded and
// rejected, so an unexpected box fails the test instead of hanging it.
//
//   qvctest::ModalAnswerer answerer;
//   answerer.press(QMessageBox::Ok);
//   ... code that shows a message box ...
//   ASSERT_EQ(answerer.seen().size(), 1);
//   EXPECT_EQ(answerer.seen()[0].title, "Failed to read configuration file");
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace qvctest {

class ModalAnswerer : public QObject
{
public:
    // What a modal window showed when it was answered.
    struct Seen {
        QString className;   // "QMessageBox", "QFileDialog", a dialog class of ours
        QString title;       // window title
        QString text;        // a message box's text, an input dialog's label
        QString informativeText;
        QStringList buttons; // texts of its visible buttons, without '&'
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    ModalAnswerer();
    ~ModalAnswerer() override;

    // Answers, used one per modal window in the order given.
    ModalAnswerer &press(const QString &buttonText);
    ModalAnswerer &press(QMessageBox::StandardButton button);
    ModalAnswerer &fileName(const QString &path); // a QFileDialog: choose path and accept
    ModalAnswerer &accept();
    ModalAnswerer &reject();
    ModalAnswerer &act(std::function<void(QWidget *)> action); // anything else

    const QList<Seen> &seen() const { return m_seen; }
    int pending() const { return m_answers.size(); }

private:
    void poll();

    QTimer m_timer;
    QList<std::function<void(QWidget *)>> m_answers;
    QList<Seen> m_seen;
    QPointer<QWidget> m_last;
};

} // namespace qvctest
