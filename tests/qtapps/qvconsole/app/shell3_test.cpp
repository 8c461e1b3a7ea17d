// The message dialog's answers and the connect dialog's pre-filling.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "qtapps/qvconsole/app/qvc_connectdialog.h"
#include "qtapps/qvconsole/app/qvc_messagedialog.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "shell_fixture.h"

namespace {

// The texts come in the order findChildren returns them, so comparing the list with {"Yes", "No"}
// pins the order of the buttons as well as their wording.
QStringList buttonTexts(QWidget *dialog)
{
    QStringList texts;
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        texts << button->text();
    return texts;
}

// The text must match exactly, including case. Null is a useful answer too: the connect dialog
// test expects it for "...".
QPushButton *button(QWidget *dialog, const QString &text)
{
    for (QPushButton *each : dialog->findChildren<QPushButton *>()) {
        if (each->text() == text)
            return each;
    }
    return nullptr;
}

// Each row closes the dialog in one way. Ok and Yes must give result() 1, No gives 2 and Escape
// gives 0, while exec() returns 0 every time, so callers have to read result(). The second row
// ticks the box and presses Escape, which shows that the tick survives a cancelled dialog.
TEST(MessageDialog, ResultIsItsOwnFieldWhateverExecReturns)
{
    const struct {
        bool notice;
        const char *press; // nullptr: Escape
        bool tick;
        int result;
    } cases[] = {
        {true, "Ok", false, 1},  {true, nullptr, true, 0}, {false, "Yes", true, 1},
        {false, "No", true, 2}, {false, nullptr, false, 0},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(testing::Message() << each.notice << " " << (each.press ? each.press : "Escape"));
        MessageDialog dialog("Text", "Title", nullptr, each.notice);
        dialog.setCheckBoxText("Cascade ?");
        EXPECT_EQ(buttonTexts(&dialog), each.notice ? QStringList{"Ok"} : QStringList({"Yes", "No"}));
        qvctest::ModalAnswerer answerer;
        // Queued before exec(), which blocks until the dialog closes; the lambda works on the
        // dialog while it is open. Capturing by reference is sound because exec() returns within
        // the same pass of the loop.
        answerer.act([&](QWidget *widget) {
            auto *box = widget->findChild<QCheckBox *>();
            EXPECT_EQ(box->text(), "Cascade ?");
            box->setChecked(each.tick);
            if (each.press)
                button(widget, each.press)->click();
            else
                QTest::keyClick(widget, Qt::Key_Escape);
        });
        EXPECT_EQ(dialog.exec(), 0);
        EXPECT_EQ(dialog.result(), each.result);
        EXPECT_EQ(dialog.isCheckBoxChecked(), each.tick);
        EXPECT_EQ(dialog.windowTitle(), "Title");
    }
}

class ConnectDialogTest : public shelltest::Shell
{
protected:
    // Must run before the dialog is constructed, since that is when the fields are filled. The
    // user id is fixed, so every case can expect "SCOTT".
    void preset(const QString &server, const QString &address, const QString &port)
    {
        Configuration *configuration = QvApplication::instance()->configuration();
        configuration->setString("connections/lastconnection@server", server);
        configuration->setString("connections/lastconnection@address", address);
        configuration->setString("connections/lastconnection@port", port);
        configuration->setString("connections/lastconnection@userid", "SCOTT");
    }
    // These tests make no window, so nothing deletes the singleton between them, and its settings
    // have to be blanked by hand.
    void TearDown() override
    {
        preset("", "", "");
        QvApplication::instance()->configuration()->setString("connections/lastconnection@userid", "");
    }
};

TEST_F(ConnectDialogTest, PrefillsFromTheLastConnection)
{
    // No data sources are configured in this test's HOME, so a remembered
    // data source is gone: index 0, but the password still gets the focus.
    const struct {
        const char *server, *address, *port;
        const char *shownAddress, *shownPort;
        bool focusOnPassword;
    } cases[] = {
        {"", "", "", "", "6550", false},
        {"GONE", "", "", "", "6550", true},
        {"", "db.example", "7000", "db.example", "7000", true},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.server + std::string("|") + each.address);
        preset(each.server, each.address, each.port);
        ConnectDialog dialog;
        EXPECT_EQ(dialog.windowTitle(), "Connect to server");
        auto *servers = dialog.findChild<QComboBox *>();
        EXPECT_EQ(servers->itemText(0), "Specify address and port");
        EXPECT_EQ(servers->currentIndex(), 0);
        EXPECT_FALSE(dialog.useDSN());
        EXPECT_EQ(dialog.address(), each.shownAddress);
        // An empty remembered port is expected to show as 6550, whereas a stored "7000" is kept.
        EXPECT_EQ(dialog.port(), QString(each.shownPort).toInt());
        EXPECT_EQ(dialog.userId(), "SCOTT");
        EXPECT_EQ(dialog.password(), "");
        // Without qv7dsn beside the test program there is no "..." button.
        EXPECT_EQ(button(&dialog, "..."), nullptr);
        // hasFocus() is true only in the active window, so the dialog is shown, activated and
        // given its pending events before the check.
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        shelltest::settle();
        auto fields = dialog.findChildren<QLineEdit *>();
        QLineEdit *password = nullptr;
        for (QLineEdit *field : fields) {
            if (field->echoMode() == QLineEdit::Password)
                password = field;
        }
        ASSERT_NE(password, nullptr);
        EXPECT_EQ(password->hasFocus(), each.focusOnPassword);
    }
}

TEST_F(ConnectDialogTest, APortThatIsNotANumberIsZero)
{
    preset("", "host", "");
    ConnectDialog dialog;
    // The port field is recognised by its default text, which depends on the empty port preset
    // above. "65x" must give 0, not the leading 65.
    for (QLineEdit *field : dialog.findChildren<QLineEdit *>()) {
        if (field->text() == "6550")
            field->setText("65x");
    }
    EXPECT_EQ(dialog.port(), 0);
}

} // namespace
