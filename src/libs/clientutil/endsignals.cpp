/*
 * Puts one handler on the signals listed in kEndingSignals and later gives back the earlier
 * actions. The caller's EndingSignalHandlers carries the state between the two: install sets every
 * installed flag, so it must run before a restore reads them.
 */
#include "libs/clientutil/endsignals.h"

#include <cstring>

void ending_signal_set(sigset_t *set)
{
    sigemptyset(set);
    for (int sig : kEndingSignals)
        sigaddset(set, sig);
}

void ending_signals_install(EndingSignalHandlers *handlers, void (*handler)(int), int flags)
{
    for (int i = 0; i < kEndingSignalCount; ++i) {
        handlers->installed[i] = 0;
        struct sigaction previous;
        if (sigaction(kEndingSignals[i], nullptr, &previous) != 0)
            continue;
        // A signal that is ignored stays ignored. sa_handler is meaningful only without
        // SA_SIGINFO, so the flag is tested first.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            continue;
        handlers->previous[i] = previous;
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = handler;
        // Blocks the whole set while the handler runs, so that another ending signal waits.
        ending_signal_set(&action.sa_mask);
        action.sa_flags = flags;
        if (sigaction(kEndingSignals[i], &action, nullptr) == 0)
            handlers->installed[i] = 1;
    }
}

void ending_signals_restore(EndingSignalHandlers *handlers, int sig)
{
    for (int i = 0; i < kEndingSignalCount; ++i) {
        // Clearing the flag makes a second restore of the same signal do nothing.
        if (kEndingSignals[i] == sig && handlers->installed[i]) {
            sigaction(sig, &handlers->previous[i], nullptr);
            handlers->installed[i] = 0;
        }
    }
}

void ending_signals_restore_all(EndingSignalHandlers *handlers)
{
    for (int sig : kEndingSignals)
        ending_signals_restore(handlers, sig);
}
