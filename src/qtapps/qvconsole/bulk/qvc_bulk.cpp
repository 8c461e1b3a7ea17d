#include "qtapps/qvconsole/bulk/qvc_bulk.h"

#include <QEvent>

#include "qtapps/qvconsole/bulk/qvc_exporter.h"
#include "qtapps/qvconsole/bulk/qvc_importer.h"
#include "qtapps/qvconsole/bulk/qvc_loader.h"
#include "qtapps/qvconsole/bulk/qvc_unloader.h"

void registerBulk()
{
    if (ImporterEvent::eventType >= 0)
        return;
    ImporterEvent::eventType = QEvent::registerEventType();
    ExporterEvent::eventType = QEvent::registerEventType();
    LoaderEvent::eventType = QEvent::registerEventType();
    UnloaderEvent::eventType = QEvent::registerEventType();
}
