// A script run's states by name in test failures.
#pragma once

#include <ostream>

#include "qtapps/qvconsole/script/qvc_scriptrunstate.h"

inline void PrintTo(ScriptRunState::State state, std::ostream *out)
{
    static const char *const names[] = {"Idle",         "Running",   "Debugging", "PastBreakpoint", "Stepping", "Held",
                                        "AtBreakpoint", "Answering", "Including", "Closing"};
    *out << names[int(state)];
}
