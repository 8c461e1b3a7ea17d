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
#include "qtapps/qvconsole/support/modal_answerer.h"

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
    QTemporaryDir work, elsewhere, secondHome;
    for (const char *name : {"a.sql", "b.sql"}) {
        QFile file(work.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("select '") + name + "';\n");
    }
    // The running console works in another folder than the second: the
    // names it is given are absolute. A box that says a file is missing is
    // answered, and fails the test.
    qvctest::ModalAnswerer answerer;
    QDir::setCurrent(elsewhere.path());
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

    ASSERT_TRUE(pumpUntil([&] { return tabs->count() == before + 2 || !answerer.seen().isEmpty(); }))
        << qPrintable(generalLog(window));
    ASSERT_TRUE(answerer.seen().isEmpty()) << qPrintable(answerer.seen().first().text);
    const QString a = QDir(work.path()).absoluteFilePath("a.sql");
    const QString b = QDir(work.path()).absoluteFilePath("b.sql");
    EXPECT_TRUE(generalLog(window).endsWith("recieved message '" + a + "\n" + b + "'\n"
                                            "trying to open file '" + a + "'\n"
                                            "trying to open file '" + b + "'\n"))
        << qPrintable(generalLog(window));
    EXPECT_EQ(qobject_cast<SQLScriptView *>(tabs->widget(before))->name(), "a.sql");
    EXPECT_EQ(qobject_cast<SQLScriptView *>(tabs->widget(before + 1))->name(), "b.sql");
    EXPECT_EQ(qobject_cast<SQLScriptView *>(tabs->widget(before))->filePath(), a);
}

// The display a console shows on names its socket: a Wayland session's
// display first, else the X display without its screen, else the platform.
TEST(LauncherName, TheSocketNamesTheUserAndTheDisplay)
{
    const QByteArray override = qgetenv("QVCONSOLE_STARTUP_SOCKET");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray x = qgetenv("DISPLAY");
    const struct {
        const char *wayland;
        const char *x;
        const char *display;
    } cases[] = {{"", ":0", ":0"},
                 {"", ":0.1", ":0"},
                 {"", "localhost:10.0", "localhost:10"},
                 {"", "host.example:1", "host.example:1"},
                 {"wayland-1", ":0", "wayland-1"},
                 {"/run/user/7/wayland-0", "", "_run_user_7_wayland-0"},
                 {"", "", "offscreen"}};
    qunsetenv("QVCONSOLE_STARTUP_SOCKET");
    for (const auto &c : cases) {
        qputenv("WAYLAND_DISPLAY", c.wayland);
        qputenv("DISPLAY", c.x);
        EXPECT_EQ(startupDisplayName(), c.display) << c.wayland << " " << c.x;
        EXPECT_EQ(startupSocketName(), QString("qvconsole-startup-%1-%2").arg(getuid()).arg(c.display));
    }
    qputenv("DISPLAY", "qvtest:4");
    qputenv("QVCONSOLE_STARTUP_SOCKET", "chosen-by-a-test");
    EXPECT_EQ(startupSocketName(), "chosen-by-a-test");
    qputenv("QVCONSOLE_STARTUP_SOCKET", override);
    qputenv("WAYLAND_DISPLAY", wayland);
    qputenv("DISPLAY", x);
}

// A console started on another display of the same user starts as a
// console of its own there instead of sending its file to this one; one on
// this display still hands its file over.
TEST_F(Launcher, ASecondConsoleOnAnotherDisplayKeepsItsFile)
{
    QTemporaryDir work, secondHome;
    QFile file(work.filePath("f.tam"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("print('f')\n");
    file.close();
    qvctest::ModalAnswerer answerer;
    window = shelltest::makeWindow();
    QTabWidget *tabs = window->databaseView()->sqlTabWidget();
    const int before = tabs->count();
    // This console's listener as a console on display :91 has it.
    const QByteArray override = qgetenv("QVCONSOLE_STARTUP_SOCKET");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray display = ":91";
    qunsetenv("QVCONSOLE_STARTUP_SOCKET");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("DISPLAY", display);
    std::unique_ptr<LaunchHelper> helper(new LaunchHelper(QvApplication::instance()));
    const QString here = startupSocketName();
    qputenv("QVCONSOLE_STARTUP_SOCKET", override);
    qputenv("DISPLAY", x);
    qputenv("WAYLAND_DISPLAY", wayland);
    ASSERT_TRUE(helper->isListening());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", secondHome.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("QVCONSOLE_STARTUP_SOCKET");
    environment.remove("WAYLAND_DISPLAY");
    // Display :92 of the same machine: the console there listens on a
    // socket of its own.
    environment.insert("DISPLAY", ":92");
    const QString otherSocket =
        QDir(QDir::tempPath()).filePath(QString("qvconsole-startup-%1-:92").arg(getuid()));
    QFile::remove(otherSocket);
    QProcess other;
    other.setProcessEnvironment(environment);
    other.setWorkingDirectory(work.path());
    other.start(QVCONSOLE_PROGRAM, {"f.tam"});
    ASSERT_TRUE(other.waitForStarted());
    const bool started = pumpUntil([&] { return QFileInfo::exists(otherSocket) || other.state() != QProcess::Running; });
    const bool running = other.state() == QProcess::Running;
    other.kill();
    other.waitForFinished(60000);
    QFile::remove(otherSocket);
    ASSERT_TRUE(started && running) << "the console on the other display ended: "
                                    << other.readAllStandardError().constData();
    EXPECT_EQ(tabs->count(), before);
    EXPECT_FALSE(generalLog(window).contains("f.tam")) << qPrintable(generalLog(window));

    // On this console's display the file comes here, by its absolute name.
    environment.insert("DISPLAY", QString::fromLatin1(display));
    QProcess same;
    same.setProcessEnvironment(environment);
    same.setWorkingDirectory(work.path());
    same.start(QVCONSOLE_PROGRAM, {"f.tam"});
    ASSERT_TRUE(same.waitForStarted());
    ASSERT_TRUE(pumpUntil([&] { return same.state() == QProcess::NotRunning; }));
    EXPECT_EQ(same.exitCode(), 0) << same.readAllStandardError().constData();
    ASSERT_TRUE(pumpUntil([&] { return tabs->count() == before + 1; })) << qPrintable(generalLog(window));
    EXPECT_TRUE(generalLog(window).contains("trying to open file '" + QDir(work.path()).absoluteFilePath("f.tam") + "'"))
        << qPrintable(generalLog(window));
    EXPECT_TRUE(here.endsWith(":91")) << qPrintable(here);
    EXPECT_TRUE(answerer.seen().isEmpty()) << qPrintable(answerer.seen().first().text);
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
