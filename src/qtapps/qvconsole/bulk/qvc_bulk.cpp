#include "qtapps/qvconsole/bulk/qvc_bulk.h"

#include <QEvent>

#include "qtapps/qvconsole/bulk/qvc_exporter.h"
#include "qtapps/qvconsole/bulk/qvc_importer.h"

void registerBulk()
{
    if (ImporterEvent::eventType >= 0)
        return;
    ImporterEvent::eventType = QEvent::registerEventType();
    ExporterEvent::eventType = QEvent::registerEventType();
}
