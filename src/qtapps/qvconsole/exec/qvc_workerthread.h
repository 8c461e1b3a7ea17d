// What every console worker thread does first, as the program sets it: the
// console gives each thread a stack of its own for the crash handler, so
// that a thread's stack overflow is reported too.
#pragma once

using WorkerThreadStart = void (*)();

// Any thread; threads that start afterwards call it.
void setWorkerThreadStart(WorkerThreadStart start);
// Called first by each worker thread's run().
void workerThreadStarted();
