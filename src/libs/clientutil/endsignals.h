// The signals that end a command-line tool from its terminal, its session
// or a scheduler, and handlers that do their part before the signal ends
// the process as it would have without them.
#pragma once

#include <csignal>

inline constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
inline constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// The handlers one part of a program puts on the ending signals, with the
// dispositions they replaced.
struct EndingSignalHandlers {
    struct sigaction previous[kEndingSignalCount];
    volatile sig_atomic_t installed[kEndingSignalCount];
};

// Every ending signal.
void ending_signal_set(sigset_t *set);

// Puts the handler on each ending signal, every ending signal held back
// while it runs. An ignored signal ends nothing and keeps its disposition.
void ending_signals_install(EndingSignalHandlers *handlers, void (*handler)(int), int flags);

// Puts back the disposition the handler replaced for sig; safe inside the
// handler, which then raises sig again to end the process (the signal waits
// until the handler returns).
void ending_signals_restore(EndingSignalHandlers *handlers, int sig);

// Puts back every replaced disposition.
void ending_signals_restore_all(EndingSignalHandlers *handlers);
