/*
 * Keeps the state of a script run and, separately, a gate that holds a program at its lines. The
 * run side records halt requests while a statement is in flight, and next() weighs them against
 * the statement's outcome to pick the following step without changing state. The gate shares one
 * state between threads under a mutex: reachLine() holds, waitForRelease() sleeps until another
 * thread releases, aborts or ends.
 */
#include "qtapps/qvconsole/script/qvc_scriptrunstate.h"

#include <QtGlobal>

using State = ScriptRunState::State;

bool ScriptRunState::sends(State state)
{
    return state == State::Running || state == State::Debugging || state == State::PastBreakpoint ||
           state == State::Stepping;
}

bool ScriptRunState::inFlight() const
{
    // These two states interrupt another one, so the state to return to decides: Answering entered
    // from Running is in flight, from Held it is not.
    if (current == State::Answering || current == State::Including)
        return sends(returnTo);
    return sends(current) || current == State::Closing;
}

bool ScriptRunState::listed(State from, State to)
{
    if (to == State::Idle)
        return true;
    switch (from) {
    case State::Idle:
        return to == State::Running || to == State::Debugging || to == State::Stepping || to == State::Held ||
               to == State::Answering;
    case State::Running:
    case State::Debugging:
    case State::PastBreakpoint:
    case State::Stepping:
        if (to == from)
            return from == State::Running || from == State::Debugging;
        return to == State::Held || to == State::Answering || to == State::Including || to == State::Closing ||
               (from == State::Debugging && to == State::AtBreakpoint) ||
               (from == State::PastBreakpoint && to == State::Debugging);
    case State::Held:
        return to == State::Running || to == State::Debugging || to == State::Stepping || to == State::Answering ||
               to == State::Including;
    case State::AtBreakpoint:
        return to == State::Running || to == State::PastBreakpoint || to == State::Stepping;
    case State::Answering:
        return sends(to) || to == State::Held || to == State::Closing;
    case State::Including:
        return to == State::Running || to == State::Debugging || to == State::Held || to == State::Closing;
    case State::Closing:
        return false;
    }
    return false;
}

void ScriptRunState::moveTo(State to)
{
    moveTo(to, to == State::Answering ? current : State::Idle);
}

void ScriptRunState::moveTo(State to, State back)
{
    // Checked in debug builds only; with assertions off an unlisted move is carried out.
    Q_ASSERT_X(listed(current, to), "ScriptRunState::moveTo", "a transition that is not listed");
    if (to == State::Including && stopAsked())
        asked = Halt::None;
    current = to;
    returnTo = to == State::Answering || to == State::Including ? back : State::Idle;
    // Tested after both fields are set, since inFlight() reads them. Requests survive an answer
    // but are dropped once the run holds or ends.
    if (!inFlight() && current != State::Answering)
        asked = Halt::None;
}

void ScriptRunState::ask(Halt halt)
{
    if (!inFlight() && current != State::Answering)
        return;
    switch (halt) {
    case Halt::None:
        break;
    case Halt::Pause:
        // A request only gets stronger: Pause, then Stop, then UserStop. A Pause after a Stop
        // changes nothing.
        if (asked == Halt::None)
            asked = Halt::Pause;
        break;
    case Halt::Stop:
        if (asked != Halt::UserStop)
            asked = Halt::Stop;
        break;
    case Halt::UserStop:
        asked = Halt::UserStop;
        break;
    }
}

// A stop wins in every state, and a pause never weakens an outcome of Stop. Example: Running with
// outcome Continue and a Pause asked gives HoldAfter, while Debugging gives HoldNext, or
// HoldAtBreakpoint if a breakpoint follows.
ScriptRunState::Next ScriptRunState::next(AfterStatement outcome, bool breakpointNext) const
{
    AfterStatement action = outcome;
    if (stopAsked())
        action = AfterStatement::Stop;
    else if (asked == Halt::Pause && action != AfterStatement::Stop)
        action = AfterStatement::Pause;
    if (action == AfterStatement::Stop)
        return Next::Stop;
    const bool goOn = action == AfterStatement::Continue;
    switch (current) {
    case State::Stepping:
        return Next::HoldNext;
    case State::Debugging:
        if (breakpointNext)
            return Next::HoldAtBreakpoint;
        return goOn ? Next::SendNext : Next::HoldNext;
    case State::PastBreakpoint:
        return goOn ? Next::SendNext : Next::HoldNext;
    case State::Running:
        return goOn ? Next::SendNext : Next::HoldAfter;
    default:
        return Next::Nothing;
    }
}

// ---------------------------------------------------------------- the program's gate

ProgramGate::State ProgramGate::state() const
{
    QMutexLocker locker(&lock);
    return current;
}

bool ProgramGate::canSend() const
{
    const State now = state();
    return now == State::Idle || now == State::Aborting;
}

// The caller must hold the lock; taking it again here would deadlock.
void ProgramGate::set(State to)
{
    current = to;
    changed.wakeAll();
}

void ProgramGate::sent()
{
    QMutexLocker locker(&lock);
    set(State::Held);
}

// Acts only on Held, so an early release is not saved up and a late one cannot cancel an abort.
void ProgramGate::release()
{
    QMutexLocker locker(&lock);
    if (current == State::Held)
        set(State::Released);
}

void ProgramGate::abort()
{
    QMutexLocker locker(&lock);
    if (current == State::Held || current == State::Released)
        set(State::Aborting);
}

bool ProgramGate::reachLine()
{
    QMutexLocker locker(&lock);
    if (current == State::Aborting)
        return true;
    current = State::Held;
    return false;
}

bool ProgramGate::waitForRelease()
{
    QMutexLocker locker(&lock);
    // The loop rechecks after each wake-up, which may be spurious or come from a renewed hold.
    // wait() gives up the lock while sleeping, so release() and abort() can get in.
    while (current == State::Held)
        changed.wait(&lock);
    return current == State::Aborting;
}

bool ProgramGate::takeAbort()
{
    QMutexLocker locker(&lock);
    if (current != State::Aborting)
        return false;
    // Uses up the abort: a second call returns false.
    current = State::Released;
    return true;
}

void ProgramGate::ended()
{
    QMutexLocker locker(&lock);
    set(State::Idle);
}
