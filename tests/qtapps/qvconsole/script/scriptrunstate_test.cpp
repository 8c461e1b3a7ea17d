// A script run's state without a window: which moves are listed, what was
// asked of a statement in flight and how long it counts, the decision taken
// once a statement has ended, and the gate at which a program's worker
// waits for the view.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "qtapps/qvconsole/script/qvc_scriptrunstate.h"
#include "qtapps/qvconsole/script/run_state_names.h"

namespace scriptrunstate_test_detail {

using State = ScriptRunState::State;
using Halt = ScriptRunState::Halt;
using After = ScriptRunState::AfterStatement;
using Next = ScriptRunState::Next;

// A state reached the way a run reaches it.
ScriptRunState reached(State state, State back = State::Running)
{
    ScriptRunState run;
    switch (state) {
    case State::Idle:
        break;
    case State::Running:
    case State::Debugging:
    case State::Stepping:
    case State::Held:
        run.moveTo(state);
        break;
    case State::PastBreakpoint:
    case State::AtBreakpoint:
        run.moveTo(State::Debugging);
        run.moveTo(State::AtBreakpoint);
        if (state == State::PastBreakpoint)
            run.moveTo(State::PastBreakpoint);
        break;
    case State::Answering:
        run.moveTo(back);
        run.moveTo(State::Answering);
        break;
    case State::Including:
        run.moveTo(State::Running);
        run.moveTo(State::Including, back);
        break;
    case State::Closing:
        run.moveTo(State::Running);
        run.moveTo(State::Closing);
        break;
    }
    EXPECT_EQ(run.state(), state);
    return run;
}

TEST(ScriptRunStates, OnlyTheListedMovesAreMade)
{
    const struct {
        State from;
        State to;
        bool listed;
    } cases[] = {
        // Nothing starts while a statement is with the worker.
        {State::Running, State::Stepping, false},
        {State::Debugging, State::Running, false},
        {State::Stepping, State::Stepping, false},
        {State::Including, State::Stepping, false},
        // A run holds once its statement has ended; only Debug holds at a
        // breakpoint, and going on past one cannot hold at it again.
        {State::Running, State::Held, true},
        {State::Stepping, State::Held, true},
        {State::Debugging, State::AtBreakpoint, true},
        {State::Running, State::AtBreakpoint, false},
        {State::PastBreakpoint, State::AtBreakpoint, false},
        {State::PastBreakpoint, State::Debugging, true},
        // Going on from a hold; Debug from a breakpoint gets past it.
        {State::Held, State::Stepping, true},
        {State::Held, State::PastBreakpoint, false},
        {State::AtBreakpoint, State::PastBreakpoint, true},
        {State::AtBreakpoint, State::Debugging, false},
        {State::Idle, State::PastBreakpoint, false},
        {State::Idle, State::AtBreakpoint, false},
        // Requests are answered and includes carried out before a
        // statement goes, never while one is with the worker of this run.
        {State::Held, State::Answering, true},
        {State::Answering, State::Including, false},
        {State::Including, State::Answering, false},
        {State::Held, State::Closing, false},
        // A closed view only waits for its engine.
        {State::Closing, State::Running, false},
        {State::Closing, State::Held, false},
        {State::Closing, State::Idle, true},
        {State::Answering, State::Closing, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScriptRunState::listed(c.from, c.to), c.listed) << ::testing::PrintToString(c.from) << " -> "
                                                                   << ::testing::PrintToString(c.to);
    for (int from = int(State::Idle); from <= int(State::Closing); ++from)
        EXPECT_TRUE(ScriptRunState::listed(State(from), State::Idle)) << ::testing::PrintToString(State(from));
}

TEST(ScriptRunStates, WhatIsInFlightAndWhatMayStart)
{
    const struct {
        State state;
        State back;
        bool inFlight;
        bool canStart;
        State mode;
    } cases[] = {
        {State::Idle, State::Running, false, true, State::Idle},
        {State::Running, State::Running, true, false, State::Running},
        {State::PastBreakpoint, State::Running, true, false, State::PastBreakpoint},
        {State::Held, State::Running, false, true, State::Held},
        {State::AtBreakpoint, State::Running, false, true, State::AtBreakpoint},
        // On its way back to a statement the run still counts as sending.
        {State::Answering, State::Running, true, false, State::Running},
        {State::Answering, State::Held, false, false, State::Held},
        {State::Including, State::Debugging, true, false, State::Debugging},
        {State::Including, State::Held, false, false, State::Held},
        {State::Closing, State::Running, true, false, State::Closing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.state) + " back " + ::testing::PrintToString(c.back));
        const ScriptRunState run = reached(c.state, c.back);
        EXPECT_EQ(run.inFlight(), c.inFlight);
        EXPECT_EQ(run.canStart(), c.canStart);
        EXPECT_EQ(run.mode(), c.mode);
    }
}

TEST(ScriptRunStates, WhatWasAskedCountsUntilTheStatementHasEnded)
{
    ScriptRunState run;
    run.ask(Halt::Stop);
    EXPECT_EQ(run.halt(), Halt::None) << "asked with nothing in flight";

    run.moveTo(State::Running);
    run.ask(Halt::Pause);
    EXPECT_EQ(run.halt(), Halt::Pause);
    run.ask(Halt::Stop);
    run.ask(Halt::Pause);
    EXPECT_EQ(run.halt(), Halt::Stop);
    run.ask(Halt::UserStop);
    run.ask(Halt::Stop);
    EXPECT_EQ(run.halt(), Halt::UserStop) << "the user's own stop stays the user's";

    // A prompt answered before the statement goes keeps it.
    run.moveTo(State::Answering);
    EXPECT_EQ(run.back(), State::Running);
    run.moveTo(run.back());
    EXPECT_EQ(run.halt(), Halt::UserStop);
    run.moveTo(State::Running);
    EXPECT_EQ(run.halt(), Halt::UserStop);

    // An include carried out drops a stop and keeps a pause.
    run.moveTo(State::Including, State::Running);
    EXPECT_EQ(run.halt(), Halt::None);
    run.ask(Halt::Pause);
    run.moveTo(State::Running);
    EXPECT_EQ(run.halt(), Halt::Pause);

    // Held, nothing is in flight any more.
    run.moveTo(State::Held);
    EXPECT_EQ(run.halt(), Halt::None);
    run.moveTo(State::Debugging);
    run.ask(Halt::Stop);
    run.moveTo(State::Idle);
    EXPECT_EQ(run.halt(), Halt::None);
}

TEST(ScriptRunStates, AFinishedStatementIsFollowedAsTheStateTheOutcomeAndTheAskedHaltSay)
{
    const struct {
        State state;
        Halt halt;
        After outcome;
        bool breakpoint;
        Next next;
    } cases[] = {
        {State::Running, Halt::None, After::Continue, false, Next::SendNext},
        {State::Running, Halt::None, After::Pause, false, Next::HoldAfter},
        {State::Running, Halt::Pause, After::Continue, false, Next::HoldAfter},
        {State::Running, Halt::Pause, After::Stop, false, Next::Stop},
        {State::Running, Halt::None, After::Stop, false, Next::Stop},
        {State::Running, Halt::UserStop, After::Continue, false, Next::Stop},
        // A plain run does not look at breakpoints.
        {State::Running, Halt::None, After::Continue, true, Next::SendNext},
        {State::Debugging, Halt::None, After::Continue, false, Next::SendNext},
        {State::Debugging, Halt::None, After::Pause, false, Next::HoldNext},
        {State::Debugging, Halt::None, After::Continue, true, Next::HoldAtBreakpoint},
        {State::Debugging, Halt::Pause, After::Continue, true, Next::HoldAtBreakpoint},
        {State::Debugging, Halt::Stop, After::Continue, true, Next::Stop},
        {State::PastBreakpoint, Halt::None, After::Continue, true, Next::SendNext},
        {State::PastBreakpoint, Halt::Pause, After::Continue, true, Next::HoldNext},
        // A step holds whatever the outcome, unless the run stops.
        {State::Stepping, Halt::None, After::Continue, true, Next::HoldNext},
        {State::Stepping, Halt::None, After::Pause, false, Next::HoldNext},
        {State::Stepping, Halt::Stop, After::Continue, false, Next::Stop},
        // A statement of no run that sends: only a stop says anything.
        {State::Idle, Halt::None, After::Continue, false, Next::Nothing},
        {State::Idle, Halt::None, After::Stop, false, Next::Stop},
        {State::Held, Halt::None, After::Pause, false, Next::Nothing},
    };
    for (const auto &c : cases) {
        ScriptRunState run = reached(c.state);
        run.ask(c.halt);
        EXPECT_EQ(run.next(c.outcome, c.breakpoint), c.next)
            << ::testing::PrintToString(c.state) << " halt " << int(c.halt) << " outcome " << int(c.outcome)
            << " breakpoint " << c.breakpoint;
    }
}

TEST(ProgramGates, AReleaseOrAnAbortMadeBeforeTheWorkerWaitsIsNotLost)
{
    ProgramGate gate;
    EXPECT_TRUE(gate.canSend());
    gate.sent();
    EXPECT_FALSE(gate.canSend()) << "the program is with the worker";
    EXPECT_FALSE(gate.reachLine());
    gate.release();
    EXPECT_FALSE(gate.waitForRelease()) << "released while the view handled the line";
    EXPECT_EQ(gate.state(), ProgramGate::State::Released);

    EXPECT_FALSE(gate.reachLine());
    gate.abort();
    gate.release();
    EXPECT_TRUE(gate.waitForRelease());
    EXPECT_TRUE(gate.reachLine()) << "the next line aborts at once";
    EXPECT_TRUE(gate.canSend()) << "a new run may follow the program that unwinds";
    // An abort asked while the engine was not running is taken once.
    EXPECT_TRUE(gate.takeAbort());
    EXPECT_FALSE(gate.takeAbort());
    gate.ended();
    EXPECT_FALSE(gate.onWorker());
    gate.release();
    gate.abort();
    EXPECT_EQ(gate.state(), ProgramGate::State::Idle) << "no program to release or abort";
}

TEST(ProgramGates, AWorkerHeldAtALineGoesOnOnlyWhenTheViewLetsItGo)
{
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "aborted" : "released");
        ProgramGate gate;
        gate.sent();
        std::promise<void> atLine;
        std::future<bool> aborted = std::async(std::launch::async, [&] {
            gate.reachLine();
            atLine.set_value();
            return gate.waitForRelease();
        });
        atLine.get_future().wait();
        // Whether or not the worker waits yet, it is held until told.
        EXPECT_EQ(aborted.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        if (abort)
            gate.abort();
        else
            gate.release();
        EXPECT_EQ(aborted.get(), abort);
    }
}

} // namespace scriptrunstate_test_detail
