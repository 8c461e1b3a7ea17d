#include "qtapps/qvconsole/exec/qvc_eventtypes.h"

void registerEventTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // Each event class of the core takes its number here, in a fixed order,
    // with QEvent::registerEventType() as it joins the console.
}
