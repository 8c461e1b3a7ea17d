/*
 * Holds one process-wide hook in an atomic; until it is set, starting threads call nothing.
 */
#include "qtapps/qvconsole/exec/qvc_workerthread.h"

#include <atomic>

namespace {

std::atomic<WorkerThreadStart> startHook{nullptr};

} // namespace

void setWorkerThreadStart(WorkerThreadStart start)
{
    startHook.store(start);
}

void workerThreadStarted()
{
    if (WorkerThreadStart start = startHook.load())
        start();
}
