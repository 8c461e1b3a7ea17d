#include "qtapps/qvconsole/support/gui_test_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <clocale>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "qtapps/qvconsole/exec/qvc_eventtypes.h"
#include "qtapps/qvconsole/resources/qvc_resources.h"

namespace qvctest {

namespace {

QString home;

} // namespace

QString testHome()
{
    return home;
}

int runGuiTests(int argc, char **argv, void (*extraStartup)())
{
    // Everything Qt reads from the environment is settled before it starts.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const char *tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvconsole-test-XXXXXX";
    if (!mkdtemp(folder.data())) {
        fprintf(stderr, "cannot create a temporary HOME under %s\n", folder.c_str());
        return 1;
    }
    const std::string runtime = folder + "/.runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    home = QString::fromStdString(folder);

    ::testing::InitGoogleTest(&argc, argv);
    int status;
    {
        QApplication application(argc, argv);
        // Qt takes the C locale from the environment; number parsing in the
        // C libraries below the console expects "C".
        setlocale(LC_NUMERIC, "C");
        initConsoleResources();
        registerEventTypes();
        if (extraStartup)
            extraStartup();
        status = RUN_ALL_TESTS();
    }
    QDir(home).removeRecursively();
    return status;
}

} // namespace qvctest
