/*
 * Hands the whole run to runGuiTests() and returns its result as exit status.
 */
#include "qtapps/qvconsole/support/gui_test_main.h"

int main(int argc, char **argv)
{
    return qvctest::runGuiTests(argc, argv);
}
