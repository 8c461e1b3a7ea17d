#include "qtapps/qvconsole/exec/qvc_eventtypes.h"

#include <QEvent>

#include "qtapps/qvconsole/exec/qvc_sessionqueue.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"

void registerEventTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // Each event class of the core takes its number here, in a fixed order,
    // with QEvent::registerEventType() as it joins the console.
    SQLProcessorEvent::finishedType = QEvent::registerEventType();
    SQLProcessorEvent::continueType = QEvent::registerEventType();
    SessionQueueEvent::eventType = QEvent::registerEventType();
}
