// The single-instance launcher with two processes: this test program is
// the running console, a real qvconsole started with file names is the
// second one.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "qtapps/qvconsole/app/qvc_launchhelper.h"
#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"

namespace {

using shelltest::Shell;

QString generalLog(MainWindow *window)
{
    QTabWidget *tabs = window->logTabWidget();
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        if (tabs->tabText(i) == "General") {
            if (auto *editor = qobject_cast<QPlainTextEdit *>(tabs->widget(i)))
                return editor->toPlainText();
        }
    }
    return {};
}

// Serves events until done() or about a minute (a sanitizer build of the
// second console starts slowly on a busy machine).
bool pumpUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

class Launcher : public Shell
{
protected:
    void SetUp() override { previous = QDir::currentPath(); }
    void TearDown() override
    {
        QDir::setCurrent(previous);
        Shell::TearDown();
    }

    QString previous;
};

TEST_F(Launcher, SecondConsoleHandsItsFilesOverAndExits)
{
    QTemporaryDir work, secondHome;
    for (const char *name : {"a.sql", "b.sql"}) {
        QFile file(work.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("select '") + name + "';\n");
    }
    // The running console opens the names as they were given, relative to
    // its own folder.
    QDir::setCurrent(work.path());
    window = shelltest::makeWindow();
    LaunchHelper *helper = QvApplication::instance()->launchHelper();
    ASSERT_NE(helper, nullptr);
    ASSERT_TRUE(helper->isListening());
    QTabWidget *tabs = window->databaseView()->sqlTabWidget();
    const int before = tabs->count();

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", secondHome.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(work.path());
    second.start(QVCONSOLE_PROGRAM, {"-s", "nosuchsource", "a.sql", "b.sql"});
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(pumpUntil([&] { return second.state() == QProcess::NotRunning; }))
        << "the second console did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
    EXPECT_FALSE(QFileInfo::exists(secondHome.filePath(".qvconsole")));

    ASSERT_TRUE(pumpUntil([&] { return tabs->count() == before + 2; })) << qPrintable(generalLog(window));
    EXPECT_TRUE(generalLog(window).endsWith("recieved message 'a.sql\nb.sql'\n"
                                            "trying to open file 'a.sql'\n"
                                            "trying to open file 'b.sql'\n"))
        << qPrintable(generalLog(window));
    EXPECT_EQ(qobject_cast<SQLScriptView *>(tabs->widget(before))->name(), "a.sql");
    EXPECT_EQ(qobject_cast<SQLScriptView *>(tabs->widget(before + 1))->name(), "b.sql");
}

// A console that quits while another is still handing its files over ends
// cleanly: the connection is dropped, and its message, cut short, is not
// served.
TEST_F(Launcher, QuittingWhileAHandOverIsReadDropsIt)
{
    window = shelltest::makeWindow();
    QTabWidget *tabs = window->databaseView()->sqlTabWidget();
    const int before = tabs->count();
    // A helper of its own beside the application's, under another name.
    const QByteArray name = qgetenv("QVCONSOLE_STARTUP_SOCKET");
    qputenv("QVCONSOLE_STARTUP_SOCKET", name + "-quitting");
    // Held so that a failed check still lets it go with the test.
    std::unique_ptr<LaunchHelper> helper(new LaunchHelper(QvApplication::instance()));
    qputenv("QVCONSOLE_STARTUP_SOCKET", name);
    ASSERT_TRUE(helper->isListening());

    QLocalSocket second;
    second.connectToServer(helper->fullServerName());
    ASSERT_TRUE(second.waitForConnected(5000));
    second.write("half.sq");
    second.flush();
    ASSERT_TRUE(pumpUntil([&] { return helper->openHandOvers() == 1; }));
    // The second console ends its message, and this one quits before it
    // reads the end.
    second.disconnectFromServer();
    helper.reset();

    ASSERT_TRUE(pumpUntil([&] { return second.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(tabs->count(), before);
    EXPECT_FALSE(generalLog(window).contains("half.sq")) << qPrintable(generalLog(window));
}

TEST_F(Launcher, AnotherUsersConnectionIsRefused)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    window = shelltest::makeWindow();
    const QByteArray path = QFile::encodeName(QvApplication::instance()->launchHelper()->fullServerName());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls here: this is a copy of a threaded process.
        if (setuid(65534) != 0)
            _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            _exit(0); // refused by the socket's access rights
        const char message[] = "intruder.sql";
        (void)!write(fd, message, sizeof message - 1);
        close(fd);
        _exit(4);
    }
    int status = 0;
    ASSERT_TRUE(pumpUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    // Refused at the connect: nothing of it can reach the console.
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user got a connection";
    EXPECT_FALSE(generalLog(window).contains("recieved message")) << qPrintable(generalLog(window));
    EXPECT_FALSE(generalLog(window).contains("intruder"));
}

} // namespace
