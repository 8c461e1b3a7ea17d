// The shell's test programs start like the console: the core's event types,
// then the main window's, and the object tree's root maker.
#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/support/gui_test_main.h"

int main(int argc, char **argv)
{
    return qvctest::runGuiTests(argc, argv, [] {
        registerMainWindowEventTypes();
        registerMetadataCreator();
    });
}
