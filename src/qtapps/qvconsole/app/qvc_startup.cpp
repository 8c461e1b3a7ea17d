/*
 * Runs the console from the command line to its exit code. consoleMain() first takes the password
 * out of the arguments, then makes the QApplication and registers resources and event types, and
 * after that asks for the QvApplication instance and builds the window. The password stays in a
 * file-level string that startupPassword() hands out later. The window is placed by its stored
 * geometry or by the screen's size before it is shown.
 */
#include "qtapps/qvconsole/app/qvc_startup.h"

#include <QApplication>
#include <QScreen>

#include <clocale>
#include <csignal>
#include <cstring>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/bulk/qvc_bulk.h"
#include "qtapps/qvconsole/exec/qvc_eventtypes.h"
#include "qtapps/qvconsole/exec/qvc_heap.h"
#include "qtapps/qvconsole/admin/qvc_admin.h"
#include "qtapps/qvconsole/inspect/qvc_inspect.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/resources/qvc_resources.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

namespace {

// Empty until takePasswordArgument() finds a -p; with several, the last one stays.
QString password;

} // namespace

QRect defaultWindowGeometry(const QRect &available)
{
    // A free area of 1920 by 1080 gives 1680 by 945 at (120, 67); the integer divisions round
    // down.
    const int width = available.width() * 7 / 8;
    const int height = available.height() * 7 / 8;
    return QRect((available.width() - width) / 2, (available.height() - height) / 2, width, height);
}

void placeMainWindow(MainWindow *window, Configuration *configuration)
{
    bool defaultPlacement = true;
    if (configuration && configuration->getBool("options/generaloptions/windowstate@restore", false)) {
        const QString geometry = configuration->getString("options/generaloptions/windowgeometry", QString());
        if (!geometry.isEmpty()) {
            window->restoreGeometry(QByteArray::fromHex(geometry.toLatin1()));
            defaultPlacement = false;
        }
    }
    if (defaultPlacement) {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (screen)
            window->setGeometry(defaultWindowGeometry(screen->availableGeometry()));
    }
}

QString startupPassword()
{
    return password;
}

void takePasswordArgument(int argc, char **argv)
{
    // The bound leaves room for a value, so a -p that ends the command line is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-p") != 0)
            continue;
        password = QString::fromLocal8Bit(argv[i + 1]);
        // The bytes themselves go, so that neither ps nor the argument list
        // Qt keeps shows the password.
        std::memset(argv[i + 1], 0, std::strlen(argv[i + 1]));
        ++i;
    }
}

int consoleMain(int argc, char **argv, const std::function<void(MainWindow *)> &afterShow)
{
    keepLargeBlocksInHeap();
    takePasswordArgument(argc, argv);
    // The crash handler, once installed, comes after this reset.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    int exitCode = 0;
    {
        // The block ends the application object before the return; the window has to be deleted
        // inside it, since widgets need a living QApplication.
        QApplication application(argc, argv);
        // Qt takes the C locale from the environment; number parsing in the
        // C libraries below the console expects "C".
        std::setlocale(LC_NUMERIC, "C");
        initConsoleResources();
        registerEventTypes();
        registerMainWindowEventTypes();
        registerBulk();
        registerInspectorViews();
        registerAdmin();
        registerMacros();
        registerMetadataCreator();

        QvApplication *instance = QvApplication::instance();
        // The files went to a console that already runs, so this run ends as a success without a
        // window.
        if (!instance)
            return 0;
        instance->setProgramName(argc > 0 ? argv[0] : nullptr);

        auto *window = new MainWindow;
        placeMainWindow(window, instance->configuration());
        window->show();
        window->postStartupEvent();
        if (afterShow)
            afterShow(window);
        exitCode = QApplication::exec();
        // Deletes the application singleton, which saves the settings.
        delete window;
    }
    return exitCode;
}
