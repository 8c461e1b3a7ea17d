/*
 * Registers the qvconsole resource set from outside any namespace, as Q_INIT_RESOURCE requires.
 */
#include "qtapps/qvconsole/resources/qvc_resources.h"

#include <QtGlobal>

void initConsoleResources()
{
    Q_INIT_RESOURCE(qvconsole);
}
