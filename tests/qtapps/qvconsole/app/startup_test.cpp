// The console's whole run, as main() runs it: placement, first start, quit,
// restoring the layout at the next start, the password and the files on the
// command line, and the drivers and data sources the ODBC files list. The
// program has its own main: every run makes its own QApplication, and the
// ODBC files are written before anything asks unixODBC, which keeps the
// first ones it reads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include <sqlext.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/app/qvc_startup.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/support/modal_answerer.h"

namespace {

std::string folder;

QString settingsFile()
{
    return QString::fromStdString(folder) + "/.qvconsole/qvconsole.xml";
}

void writeFile(const std::string &path, const std::string &text)
{
    FILE *file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    fputs(text.c_str(), file);
    fclose(file);
}

// Runs the console with these arguments; check looks at the shown window
// before the event loop starts, and the window then quits through "&Quit".
int runConsole(std::vector<std::string> arguments, const std::function<void(MainWindow *)> &check)
{
    arguments.insert(arguments.begin(), "/opt/qv/bin/qvconsole");
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return consoleMain(int(arguments.size()), argv.data(), [&check](MainWindow *window) {
        check(window);
        QTimer::singleShot(0, window, [window] { window->action(24)->trigger(); });
    });
}

TEST(Placement, SevenEighthsCentredFromTheDesktopOrigin)
{
    const struct {
        QRect available;
        QRect window;
    } cases[] = {
        {QRect(0, 0, 1600, 1200), QRect(100, 75, 1400, 1050)},
        {QRect(0, 0, 1366, 768), QRect(85, 48, 1195, 672)},
        // The area's own offset (a panel on the left) is not added.
        {QRect(64, 0, 1536, 1200), QRect(96, 75, 1344, 1050)},
    };
    for (const auto &each : cases)
        EXPECT_EQ(defaultWindowGeometry(each.available), each.window);
}

TEST(Startup, FirstStartShowsTheDefaultWindowAndQuitsWithZero)
{
    QFile::remove(settingsFile());
    bool checked = false;
    const int code = runConsole({}, [&checked](MainWindow *window) {
        checked = true;
        EXPECT_EQ(window->objectName(), "mainwindow");
        EXPECT_EQ(window->windowTitle(), "Brenvik Console");
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(QvApplication::current()->programName(), "qvconsole");
        EXPECT_EQ(window->geometry(), defaultWindowGeometry(QGuiApplication::primaryScreen()->availableGeometry()));
        // On the virtual X display of the xvfb run, a 1600 x 1200 screen.
        if (QGuiApplication::platformName() == "xcb") {
            EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1600, 1200));
            EXPECT_EQ(window->geometry(), QRect(100, 75, 1400, 1050));
        }
        EXPECT_FALSE(window->findChild<QDockWidget *>("historydock")->isHidden());
        EXPECT_TRUE(window->findChild<QDockWidget *>("picturedock")->isHidden());
        EXPECT_TRUE(window->findChild<QDockWidget *>("variablesdock")->isHidden());
        QStringList labels;
        for (QLabel *label : window->statusBar()->findChildren<QLabel *>())
            labels << label->text();
        EXPECT_TRUE(labels.contains("Server:   "));
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(QFile::exists(settingsFile()));
}

TEST(Startup, NextStartRestoresGeometryAndLayoutWhenAsked)
{
    QFile::remove(settingsFile());
    const QRect placed(40, 30, 600, 400);
    EXPECT_EQ(runConsole({}, [&placed](MainWindow *window) {
                  Configuration *configuration = QvApplication::current()->configuration();
                  configuration->setBool("options/generaloptions/windowstate@restore", true);
                  // Closing reads the file again before it stores the layout.
                  configuration->save();
                  window->setGeometry(placed);
                  window->findChild<QDockWidget *>("picturedock")->show();
                  window->findChild<QDockWidget *>("logdock")->raise();
              }),
              0);
    EXPECT_EQ(runConsole({}, [&placed](MainWindow *window) {
                  EXPECT_EQ(window->geometry(), placed);
                  EXPECT_FALSE(window->findChild<QDockWidget *>("picturedock")->isHidden());
                  EXPECT_TRUE(window->findChild<QDockWidget *>("variablesdock")->isHidden());
                  EXPECT_EQ(window->dockWidgetArea(window->findChild<QDockWidget *>("historydock")),
                            Qt::BottomDockWidgetArea);
              }),
              0);
    // Restoring off: the stored geometry is ignored.
    EXPECT_EQ(runConsole({}, [](MainWindow *) {
                  QvApplication::current()->configuration()->setBool("options/generaloptions/windowstate@restore",
                                                                      false);
                  QvApplication::current()->configuration()->save();
              }),
              0);
    EXPECT_EQ(runConsole({}, [](MainWindow *window) {
                  EXPECT_EQ(window->geometry(),
                            defaultWindowGeometry(QGuiApplication::primaryScreen()->availableGeometry()));
              }),
              0);
    QFile::remove(settingsFile());
}

TEST(Startup, ThePasswordLeavesTheArgumentListAndFilesOpenInOrder)
{
    QFile::remove(settingsFile());
    const std::string first = folder + "/first.sql";
    const std::string second = folder + "/second.sql";
    writeFile(first, "select 1;\n");
    writeFile(second, "select 2;\n");
    EXPECT_EQ(runConsole({"-s", "qvtest", "-u", "sys", "-p", "hunter2", first, second},
                         [](MainWindow *window) {
                             EXPECT_EQ(startupPassword(), "hunter2");
                             for (const QString &argument : QCoreApplication::arguments())
                                 EXPECT_FALSE(argument.contains("hunter2"));
                             QTabWidget *tabs = window->databaseView()->sqlTabWidget();
                             ASSERT_EQ(tabs->count(), 2);
                             EXPECT_EQ(tabs->tabText(0), "first.sql");
                             EXPECT_EQ(tabs->tabText(1), "second.sql");
                         }),
              0);
}

// What the start-up event did: the modal windows it showed, in order, and
// the tabs of the SQL tab widget once it was done.
struct StartupOutcome {
    QStringList modals;
    QStringList tabs;
};

StartupOutcome startUp(std::vector<std::string> arguments, bool openScript, bool openScriptOnStart, bool login)
{
    StartupOutcome outcome;
    qvctest::ModalAnswerer *answerer = nullptr;
    QTimer *finisher = nullptr;
    arguments.insert(arguments.begin(), "/opt/qv/bin/qvconsole");
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    consoleMain(int(arguments.size()), argv.data(), [&](MainWindow *window) {
        Configuration *configuration = QvApplication::current()->configuration();
        configuration->setBool("options/generaloptions/open@script", openScript);
        configuration->setBool("options/generaloptions/open@scriptonstart", openScriptOnStart);
        configuration->setBool("options/generaloptions/displayloginonstart", login);
        // Every window the start-up shows is closed as a user would close it.
        answerer = new qvctest::ModalAnswerer;
        for (int i = 0; i < 4; ++i)
            answerer->reject();
        // Once the start-up event has run and no window is left open, the
        // outcome is taken and the console quits.
        finisher = new QTimer;
        finisher->setInterval(20);
        QObject::connect(finisher, &QTimer::timeout, window, [&outcome, window, finisher, idle = 0]() mutable {
            if (QApplication::activeModalWidget()) {
                idle = 0;
                return;
            }
            if (++idle < 3)
                return;
            finisher->stop();
            QTabWidget *tabs = window->databaseView()->sqlTabWidget();
            for (int i = 0; i < tabs->count(); ++i)
                outcome.tabs << tabs->tabText(i);
            window->action(24)->trigger();
        });
        finisher->start();
    });
    for (const auto &seen : answerer->seen())
        outcome.modals << seen.className + ": " + seen.title;
    delete answerer;
    delete finisher;
    return outcome;
}

TEST(StartupActions, TheCommandLineOrTheSettingsDecide)
{
    QFile::remove(settingsFile());
    const std::string file = folder + "/given.sql";
    writeFile(file, "select 1;\n");
    const QString failed = "QMessageBox: Connect failed.";
    const QString dialog = "ConnectDialog: Connect to server";
    const struct {
        const char *what;
        std::vector<std::string> arguments;
        bool openScript, openScriptOnStart, login;
        QStringList modals;
        QStringList tabs;
    } cases[] = {
        {"nothing asked", {}, false, false, false, {}, {}},
        {"script, but not at start", {}, true, false, false, {}, {}},
        {"script at start", {}, true, true, false, {}, {"Untitled 1"}},
        {"script at start, a file given", {file}, true, true, false, {}, {"given.sql"}},
        {"login dialog", {}, false, false, true, {dialog}, {}},
        {"script and login", {}, true, true, true, {dialog}, {"Untitled 1"}},
        // -s connects at once; the settings are not read; a failure shows
        // why, then the dialog.
        {"-s", {"-s", "nosuch", "-u", "scott", "-p", "x"}, true, true, true, {failed, dialog}, {}},
        {"-s twice", {"-s", "nosuch", "-s", "other"}, false, false, false, {failed, dialog}, {}},
        // -s as the last argument or with an empty value counts as none.
        {"-s last", {"-s"}, false, false, true, {dialog}, {}},
        {"-s empty", {"-s", "", "-u", "scott"}, false, false, false, {}, {}},
        {"-u and -p alone", {"-u", "scott", "-p", "x"}, false, false, false, {}, {}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.what);
        const StartupOutcome outcome = startUp(each.arguments, each.openScript, each.openScriptOnStart, each.login);
        EXPECT_EQ(outcome.modals, each.modals);
        EXPECT_EQ(outcome.tabs, each.tabs);
        QFile::remove(settingsFile());
    }
}

TEST(OdbcLists, OurDriversAndTheirDataSourcesSorted)
{
    SQLHENV environment = nullptr;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)));
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    const QStringList drivers = QvApplication::makerDrivers(environment);
    EXPECT_EQ(drivers, QStringList({"Brenvik QV7", "THE SORREL BAY odbc driver"}));
    EXPECT_EQ(QvApplication::dataSourcesFor(environment, drivers), QStringList({"a", "b"}));
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
}

} // namespace

int main(int argc, char **argv)
{
    // The xvfb run sets xcb; every other run is offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const char *tmp = getenv("TMPDIR");
    folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvconsole-startup-XXXXXX";
    if (!mkdtemp(folder.data()))
        return 1;
    const std::string runtime = folder + "/.runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The program runs twice at once (offscreen and on a virtual display):
    // each run's consoles must not hand their files to the other's.
    setenv("QVCONSOLE_STARTUP_SOCKET", ("qvconsole-startup-test-" + std::to_string(getpid())).c_str(), 1);
    // Drivers of ours, in any case, and one of another maker.
    writeFile(folder + "/odbcinst.ini", "[Brenvik QV7]\nDriver=/nowhere/libqv7odbc.so\n\n"
                                        "[Other Maker ODBC]\nDriver=/nowhere/libother.so\n\n"
                                        "[THE SORREL BAY odbc driver]\nDriver=/nowhere/libold.so\n");
    writeFile(folder + "/odbc.ini", "[b]\nDriver=Brenvik QV7\n\n[a]\nDriver=Brenvik QV7\n\n"
                                    "[c]\nDriver=Other Maker ODBC\n");
    setenv("ODBCSYSINI", folder.c_str(), 1);
    setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    QDir(QString::fromStdString(folder)).removeRecursively();
    return status;
}
