#include "qtapps/qvconsole/app/qvc_startup.h"

int main(int argc, char **argv)
{
    return consoleMain(argc, argv);
}
