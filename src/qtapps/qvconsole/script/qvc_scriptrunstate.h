// ScriptRunState: where the run of a script view stands, kept in one place
// and changed through one function. It lives on the GUI thread; the
// program's worker, which the view holds at lines, has a gate of its own
// (ProgramGate, below).
//
// States:
//   Idle            no run.
//   Running         a statement of the run is with the session's worker (a
//                   program: the worker runs on to the next line it
//                   reports); once it has ended the next one goes.
//   Debugging       the same in a debug run: once the statement has ended,
//                   a breakpoint on the next one, Pause, or a failure whose
//                   option says Debug holds the run.
//   PastBreakpoint  a program going on from the breakpoint it was held at:
//                   as Debugging, except that the line it reports next is
//                   not checked for a breakpoint, so that going on gets past
//                   the breakpoint.
//   Stepping        one statement is with the worker; once it has ended the
//                   run is held at the next one.
//   Held            a debug run waits at a statement with nothing sent (a
//                   program's worker waits at the line it reported).
//                   Execute, Debug and Step go on from there, Stop ends it.
//   AtBreakpoint    a program held at a breakpoint on the line it reported.
//   Answering       a prompt or a shell command of the script is answered
//                   before the next statement goes; back() is the state the
//                   run goes back to.
//   Including       the run waits while a script it included runs in a view
//                   of its own; back() says how it goes on: Running,
//                   Debugging, or Held (an include made while stepping).
//   Closing         the tab was closed while the worker had the view's
//                   engine; the view goes once the worker has handed it back.
//
// Transitions (moveTo() makes every one and refuses, in debug builds, any
// other):
//   Idle            -> Running         Execute, from or to the cursor, the
//                                      selection
//   Idle            -> Debugging       Debug
//   Idle            -> Stepping        Step, a selection run to debug
//   Idle            -> Held            Debug with a breakpoint on the first
//                                      statement; an included script shown
//                                      at its first statement
//   Idle            -> Answering       a shell command of a program's last
//                                      lines, run once the program has ended
//   Running, Debugging -> itself       the statement ended, the next one goes
//   Running, Debugging, PastBreakpoint, Stepping
//                   -> Held            the statement ended and the run holds
//                                      (Pause, a failure whose option says
//                                      Debug, a step)
//   Debugging       -> AtBreakpoint    the next line of a program has a
//                                      breakpoint
//   PastBreakpoint  -> Debugging       the line ended, the next one goes
//   Held            -> Running, Debugging, Stepping
//                                      Execute, Debug, Step go on
//   AtBreakpoint    -> Running, PastBreakpoint, Stepping
//                                      Execute, Debug, Step go on
//   Running, Debugging, PastBreakpoint, Stepping, Held
//                   -> Answering       a prompt or shell command of the
//                                      script, before the next statement
//   Answering       -> back()          the request has been answered
//   Running, Debugging, PastBreakpoint, Stepping, Held
//                   -> Including       an include, carried out before the
//                                      next statement
//   Including       -> Running, Debugging, Held
//                                      the included script's run has ended
//   Running, Debugging, PastBreakpoint, Stepping, Answering, Including
//                   -> Closing         the tab is closed
//   any             -> Idle            the run ended: no statement left, the
//                                      stop position reached, stopped,
//                                      aborted, a prompt cancelled, a shell
//                                      command failed, an include file not
//                                      found, the session lost; from
//                                      Closing: the worker handed the engine
//                                      back
//
// While a statement is with the worker (the sending states, and Answering
// or Including on their way back to one), halt() holds what was asked of
// the run meanwhile, done once that statement has ended:
//   None            -> Pause      Pause
//   None, Pause     -> Stop       Stop / Abort, or the run stopped itself
//   any             -> UserStop   stopped after the statement in flight
//                                 (abort), which the history tells apart
// Every move to a state with nothing in flight clears it; an include keeps
// only a Pause.
#pragma once

#include <QMutex>
#include <QWaitCondition>

class ScriptRunState
{
public:
    enum class State { Idle, Running, Debugging, PastBreakpoint, Stepping, Held, AtBreakpoint, Answering, Including, Closing };
    enum class Halt { None, Pause, Stop, UserStop };
    // The outcome of a finished statement by the run options: the values
    // are the indices of the "On ... error" choices.
    enum class AfterStatement { Continue = 0, Pause = 1, Stop = 2 };
    // What the handling of a finished statement does.
    enum class Next {
        Nothing,          // not a statement of a run that sends
        Stop,             // the stop node, then the run ends
        SendNext,         // the next statement goes
        HoldAfter,        // held after the finished statement
        HoldNext,         // held at the next statement
        HoldAtBreakpoint, // held at the breakpoint on the next statement
    };

    State state() const { return current; }
    Halt halt() const { return asked; }
    // Answering, Including: the state the run goes back to.
    State back() const { return returnTo; }
    // The state whose rules the run follows: back() while it answers or
    // waits for an include.
    State mode() const { return current == State::Answering || current == State::Including ? returnTo : current; }
    // A statement of the run is with the worker, or the run waits on its
    // way back to sending one: no other may start.
    bool inFlight() const;
    bool stopAsked() const { return asked == Halt::Stop || asked == Halt::UserStop; }
    // Execute, Debug and Step may start or go on from here.
    bool canStart() const { return current == State::Idle || isHeld(current); }

    static bool sends(State state);
    static bool isHeld(State state) { return state == State::Held || state == State::AtBreakpoint; }
    static bool listed(State from, State to);

    // The one way the state changes. back: for Answering (defaulting to the
    // present state) and Including.
    void moveTo(State to);
    void moveTo(State to, State back);
    void ask(Halt halt);

    // The handling of a finished statement: the statement's outcome under
    // what was asked meanwhile, in this state. breakpointNext: the next
    // statement of a debug run has a breakpoint.
    Next next(AfterStatement outcome, bool breakpointNext) const;

private:
    State current = State::Idle;
    Halt asked = Halt::None;
    State returnTo = State::Idle;
};

// ProgramGate: a program run's worker and the view take turns at each line
// the program reports. Both threads change it, under its lock.
//
// States:
//   Idle      no program of the view is with the worker.
//   Held      the worker runs the program; at the line it reports next it
//             waits (or it waits now).
//   Released  the view let the worker go on from the line it waits at.
//   Aborting  the worker ends the program at its next line, or at once when
//             it waits.
//
// Transitions:
//   Idle, Aborting   -> Held      sent(): a program run goes to the worker
//                                 (Aborting: the program of an ended run
//                                 still unwinds before it)
//   Held             -> Released  release()
//   Held, Released   -> Aborting  abort()
//   Idle, Released   -> Held      the worker reports a line (reachLine())
//   Aborting         -> Released  the worker took the abort at a line
//                                 reported while the engine was not running
//   any              -> Idle      ended(): the worker ended the program, or
//                                 the view had it dropped unstarted
class ProgramGate
{
public:
    enum class State { Idle, Held, Released, Aborting };

    State state() const;
    bool onWorker() const { return state() != State::Idle; }
    // A program goes to the worker unless the view's program is there
    // already, waiting at a line.
    bool canSend() const;

    // GUI thread.
    void sent();
    void release();
    void abort();

    // Worker thread. reachLine(): true when the worker is to abort now.
    bool reachLine();
    // Waits while held; true when the worker is to abort.
    bool waitForRelease();
    // An abort asked while the engine was not running: taken, and true.
    bool takeAbort();
    // Either thread: the program has left the worker.
    void ended();

private:
    void set(State to);

    mutable QMutex lock;
    QWaitCondition changed;
    State current = State::Idle;
};
