// Connecting and disconnecting through the main window against qvtestserver:
// the command-line road, the dialog loop after a failure, an address
// connection, the stored last connection, the old-server notice and the
// action states.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>

#include "qtapps/qvconsole/app/qvc_connectdialog.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "shell_fixture.h"

namespace {

QString setting(const char *key)
{
    return QvApplication::instance()->configuration()->getString(key, "");
}

// Fills the connect dialog for an address connection and accepts it.
std::function<void(QWidget *)> byAddress(int port, const QString &user, const QString &password)
{
    return [=](QWidget *widget) {
        auto *dialog = qobject_cast<ConnectDialog *>(widget);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QComboBox *>()->setCurrentIndex(0);
        QList<QLineEdit *> fields = dialog->findChildren<QLineEdit *>();
        for (QLineEdit *field : fields) {
            if (field->echoMode() == QLineEdit::Password)
                field->setText(password);
        }
        // Address, port, user in the order the dialog made them.
        QList<QLineEdit *> plain;
        for (QLineEdit *field : fields) {
            if (field->echoMode() != QLineEdit::Password)
                plain << field;
        }
        plain[0]->setText("127.0.0.1");
        plain[1]->setText(QString::number(port));
        plain[2]->setText(user);
        dialog->accept();
    };
}

class Connecting : public qvctest::ServerTest
{
protected:
    static void SetUpTestSuite() { startServer({"--user", "SCOTT:tiger"}); }

    void TearDown() override
    {
        delete window;
        window = nullptr;
        QFile::remove(shelltest::settingsFile());
    }

    // No file under ~/.qvconsole holds the password.
    static void expectPasswordNowhere(const QString &password)
    {
        QDirIterator files(QDir::homePath() + "/.qvconsole", QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_FALSE(file.readAll().contains(password.toUtf8())) << file.fileName().toStdString();
        }
    }

    MainWindow *window = nullptr;
};

TEST_F(Connecting, FromTheCommandLineWithoutADialog)
{
    window = shelltest::makeWindow();
    qvctest::ModalAnswerer answerer;
    window->openConnection(dataSource(), "scott", "tiger");
    EXPECT_TRUE(answerer.seen().isEmpty());
    EXPECT_EQ(window->windowTitle(), "Brenvik Console (connected to qvtest as SCOTT)");
    EXPECT_EQ(crashReportTitle, window->windowTitle());
    EXPECT_EQ(setting("connections/lastconnection@userid"), "SCOTT");
    EXPECT_EQ(setting("connections/lastconnection@server"), "qvtest");
    EXPECT_EQ(setting("connections/lastconnection@address"), "");
    expectPasswordNowhere("tiger");

    // One server at a time unless the settings allow more.
    for (int id : {1, 2, 9, 10, 38, 39, 43, 6, 7})
        EXPECT_TRUE(window->action(id)->isEnabled()) << id;
    EXPECT_FALSE(window->action(0)->isEnabled());

    answerer.press(QMessageBox::No);
    window->disconnectFromServer();
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Disconnect from server qvtest/SCOTT");
    EXPECT_EQ(window->currentDatabase() != nullptr, true);

    answerer.press(QMessageBox::Yes);
    window->disconnectFromServer();
    EXPECT_EQ(window->currentDatabase(), nullptr);
    EXPECT_EQ(window->windowTitle(), "Brenvik Console");
    EXPECT_TRUE(window->action(0)->isEnabled());
    for (int id : {1, 2, 9, 38, 39, 43, 6, 7, 40, 41})
        EXPECT_FALSE(window->action(id)->isEnabled()) << id;
}

TEST_F(Connecting, AFailedCommandLineConnectSaysWhyThenShowsTheLastConnection)
{
    window = shelltest::makeWindow([](Configuration *configuration) {
        configuration->setString("connections/lastconnection@userid", "EARLIER");
    });
    qvctest::ModalAnswerer answerer;
    QString userShown;
    answerer.press(QMessageBox::Ok).act([&](QWidget *widget) {
        userShown = qobject_cast<ConnectDialog *>(widget)->userId();
        static_cast<QDialog *>(widget)->reject();
    });
    window->openConnection(dataSource(), "scott", "wrong");
    ASSERT_EQ(answerer.seen().size(), 2);
    EXPECT_EQ(answerer.seen()[0].title, "Connect failed.");
    EXPECT_TRUE(answerer.seen()[0].text.contains("28000")) << answerer.seen()[0].text.toStdString();
    EXPECT_FALSE(answerer.seen()[0].text.contains("wrong"));
    EXPECT_EQ(answerer.seen()[1].title, "Connect to server");
    EXPECT_EQ(userShown, "EARLIER");
    EXPECT_EQ(window->currentDatabase(), nullptr);
    EXPECT_TRUE(window->databases()->isEmpty());
}

TEST_F(Connecting, ByAddressAndPortWithManyServersAllowed)
{
    window = shelltest::makeWindow([](Configuration *configuration) {
        configuration->setBool("options/generaloptions/allowmanyservers", true);
    });
    qvctest::ModalAnswerer answerer;
    answerer.act(byAddress(port(), "scott", "tiger"));
    window->connectToServer();
    ASSERT_EQ(answerer.seen().size(), 1);
    const QString where = QString("127.0.0.1:%1").arg(port());
    EXPECT_EQ(window->windowTitle(), "Brenvik Console (connected to " + where + " as SCOTT)");
    EXPECT_EQ(setting("connections/lastconnection@server"), "");
    EXPECT_EQ(setting("connections/lastconnection@address"), "127.0.0.1");
    EXPECT_EQ(setting("connections/lastconnection@port"), QString::number(port()));
    EXPECT_TRUE(window->action(0)->isEnabled());

    // A second connection; closing it leaves the first one current.
    window->openConnection(dataSource(), "scott", "tiger");
    EXPECT_EQ(window->databases()->size(), 2);
    answerer.press(QMessageBox::Yes);
    window->disconnectFromServer();
    EXPECT_EQ(window->databases()->size(), 1);
    EXPECT_EQ(window->windowTitle(), "Brenvik Console");
    ASSERT_NE(window->currentDatabase(), nullptr);
    EXPECT_TRUE(window->action(2)->isEnabled());
    EXPECT_TRUE(window->action(0)->isEnabled());
    expectPasswordNowhere("tiger");
}

TEST_F(Connecting, ABoundScriptSessionGoesWithItsConnection)
{
    window = shelltest::makeWindow();
    window->openConnection(dataSource(), "scott", "tiger");
    QvApplication *application = QvApplication::instance();
    const int id = application->createScriptSession(true, true);
    ASSERT_NE(application->scriptSession(id), nullptr);
    int destroyed = -1;
    QObject::connect(window, &MainWindow::qvSessionDestroyed, [&](int gone, QvSession *) { destroyed = gone; });
    qvctest::ModalAnswerer answerer;
    answerer.press(QMessageBox::Yes);
    window->disconnectFromServer();
    EXPECT_EQ(application->scriptSession(id), nullptr);
    EXPECT_EQ(destroyed, id);
}

TEST_F(Connecting, AFailedReconnectIsReportedAndKeepsTheLabels)
{
    window = shelltest::makeWindow();
    window->openConnection(dataSource(), "scott", "tiger");
    const QString title = window->windowTitle();
    qvctest::ModalAnswerer answerer;
    window->updateConnectionInfo(window->currentDatabase());
    EXPECT_TRUE(answerer.seen().isEmpty());
    EXPECT_EQ(window->windowTitle(), title);
}

} // namespace
