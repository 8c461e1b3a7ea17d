// EventPump: called in every turn of a long loop on the GUI thread (a copy
// or an export of a large grid), it lets timers, posted events and painting
// run about every 20 ms, so that the window keeps answering. User input
// waits until the loop ends: nothing the user does can change the grid
// under the loop. The loop must guard what a posted event may delete.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

class EventPump
{
public:
    EventPump() { clock.start(); }

    void operator()()
    {
        if ((++turns & 63) != 0 || clock.elapsed() < 20)
            return;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        clock.restart();
    }

private:
    QElapsedTimer clock;
    unsigned turns = 0;
};
