// The bulk dialogs' test program starts like the console: the core's event
// types, then the bulk jobs'.
#include "qtapps/qvconsole/bulk/qvc_bulk.h"
#include "qtapps/qvconsole/support/gui_test_main.h"

int main(int argc, char **argv)
{
    return qvctest::runGuiTests(argc, argv, registerBulk);
}
