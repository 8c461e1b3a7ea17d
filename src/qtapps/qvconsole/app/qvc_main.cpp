#include "qtapps/qvconsole/app/qvc_crashreport.h"
#include "qtapps/qvconsole/app/qvc_startup.h"
#include "qtapps/qvconsole/exec/qvc_workerthread.h"

int main(int argc, char **argv)
{
    // First of all, so that a crash anywhere after it leaves a report.
    installCrashHandler();
    setWorkerThreadStart(prepareCrashStack);
    return consoleMain(argc, argv);
}
