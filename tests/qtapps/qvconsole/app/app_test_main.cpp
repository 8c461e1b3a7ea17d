// The shell's test programs start like the console: the core's event types,
// then the main window's, the bulk jobs' and the macros', the inspector's
// views and the administration dialogs, and the object tree's root maker.
#include "qtapps/qvconsole/admin/qvc_admin.h"
#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/bulk/qvc_bulk.h"
#include "qtapps/qvconsole/inspect/qvc_inspect.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/support/gui_test_main.h"

#include <unistd.h>

int main(int argc, char **argv)
{
    // Each test program listens for second consoles under a name of its
    // own, so that parallel tests and a console the user runs stay apart.
    qputenv("QVCONSOLE_STARTUP_SOCKET", "qvconsole-test-" + QByteArray::number(getpid()));
    return qvctest::runGuiTests(argc, argv, [] {
        registerMainWindowEventTypes();
        registerBulk();
        registerInspectorViews();
        registerAdmin();
        registerMacros();
        registerMetadataCreator();
    });
}
