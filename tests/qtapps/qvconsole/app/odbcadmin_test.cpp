// The data-source program as the window and the connect dialog start it: a
// stand-in "qv7dsn" beside this test program (which has a folder of its
// own) adds a data source and runs until the test tells it to end.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qtapps/qvconsole/app/qvc_connectdialog.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/support/gui_test_main.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "shell_fixture.h"

namespace {

std::string odbcFolder;

bool waitFor(const std::function<bool()> &done)
{
    // The stand-in ends within 50 ms of its word; the bound is for a hang.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    return done();
}

// Tells the running stand-in to end.
void endStandIn()
{
    QFile word(QDir::homePath() + "/qv7dsn.quit");
    ASSERT_TRUE(word.open(QIODevice::WriteOnly));
}

void writeFile(const std::string &path, const std::string &text, mode_t mode)
{
    FILE *file = fopen(path.c_str(), "w");
    if (!file)
        return;
    fputs(text.c_str(), file);
    fclose(file);
    chmod(path.c_str(), mode);
}

class OdbcAdministrator : public shelltest::Shell
{
protected:
    // One data source before the stand-in adds its own.
    void SetUp() override { writeFile(odbcFolder + "/odbc.ini", "[first]\nDriver=Brenvik QV7\n", 0644); }
};

TEST_F(OdbcAdministrator, OneAtATimeFromTheWindow)
{
    window = shelltest::makeWindow();
    QAction *action = window->action(42);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    EXPECT_FALSE(action->isEnabled());
    ASSERT_EQ(window->findChildren<QProcess *>().size(), 1);
    QProcess *process = window->findChildren<QProcess *>().first();
    EXPECT_EQ(process->program(), QCoreApplication::applicationDirPath() + "/qv7dsn");
    EXPECT_TRUE(process->arguments().isEmpty());
    // Disabled, the action starts no second one.
    action->trigger();
    EXPECT_EQ(window->findChildren<QProcess *>().size(), 1);

    endStandIn();
    EXPECT_TRUE(waitFor([&] { return action->isEnabled(); }));
    EXPECT_EQ(process->exitCode(), 0);
}

TEST_F(OdbcAdministrator, TheConnectDialogReloadsItsDataSourcesAfterwards)
{
    window = shelltest::makeWindow();
    ConnectDialog dialog(window);
    dialog.show();
    QComboBox *servers = dialog.findChildren<QComboBox *>().first();
    QStringList before;
    for (int i = 0; i < servers->count(); ++i)
        before << servers->itemText(i);
    ASSERT_EQ(before, QStringList({"Specify address and port", "first"}));
    servers->setCurrentIndex(1);

    QPushButton *more = nullptr;
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        if (button->text() == "...")
            more = button;
    }
    ASSERT_NE(more, nullptr);
    more->click();
    EXPECT_FALSE(dialog.isEnabled());

    endStandIn();
    EXPECT_TRUE(waitFor([&] { return dialog.isEnabled(); }));
    QStringList after;
    for (int i = 0; i < servers->count(); ++i)
        after << servers->itemText(i);
    EXPECT_EQ(after, QStringList({"Specify address and port", "first", "second"}));
    EXPECT_EQ(servers->currentIndex(), 0);
    EXPECT_FALSE(dialog.useDSN());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QVCONSOLE_STARTUP_SOCKET", "qvconsole-test-" + QByteArray::number(getpid()));
    // This program's own folder holds nothing but it and the stand-in.
    char self[4096] = {0};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder(self, length > 0 ? std::size_t(length) : 0);
    folder = folder.substr(0, folder.rfind('/'));
    writeFile(folder + "/qv7dsn",
              "#!/bin/sh\n"
              "printf '\\n[second]\\nDriver=Brenvik QV7\\n' >> \"$ODBCINI\"\n"
              "while [ ! -e \"$HOME/qv7dsn.quit\" ]; do sleep 0.05; done\n"
              "rm -f \"$HOME/qv7dsn.quit\"\n",
              0755);
    const char *tmp = getenv("TMPDIR");
    odbcFolder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvc-odbcadmin-XXXXXX";
    if (!mkdtemp(odbcFolder.data()))
        return 1;
    writeFile(odbcFolder + "/odbcinst.ini", "[Brenvik QV7]\nDriver=/nowhere/libqv7odbc.so\n", 0644);
    setenv("ODBCSYSINI", odbcFolder.c_str(), 1);
    setenv("ODBCINI", (odbcFolder + "/odbc.ini").c_str(), 1);
    const int status = qvctest::runGuiTests(argc, argv, [] {
        registerMainWindowEventTypes();
        registerMetadataCreator();
    });
    unlink((odbcFolder + "/odbcinst.ini").c_str());
    unlink((odbcFolder + "/odbc.ini").c_str());
    rmdir(odbcFolder.c_str());
    return status;
}
