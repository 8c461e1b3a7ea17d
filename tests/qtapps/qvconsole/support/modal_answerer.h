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
#include <optional>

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
    // A QFileDialog: choose path and accept, again while it stays open.
    ModalAnswerer &fileName(const QString &path);
    ModalAnswerer &accept();
    ModalAnswerer &reject();
    ModalAnswerer &act(std::function<void(QWidget *)> action); // anything else

    const QList<Seen> &seen() const { return m_seen; }
    int pending() const { return m_answers.size(); }

private:
    void poll();

    QTimer m_timer;
    struct Answer {
        std::function<void(QWidget *)> give;
        bool repeats; // given again while the window stays open
    };
    QList<Answer> m_answers;
    struct Repeat {
        std::function<void(QWidget *)> answer;
        int tries = 0;
    };
    std::optional<Repeat> m_repeat; // the answer the last window had, if it repeats
    int m_ticksSinceAnswer = 0;
    QList<Seen> m_seen;
    QPointer<QWidget> m_last;
};

} // namespace qvctest
