#include "qtapps/qvconsole/bulk/qvc_importexport.h"

Importer::Importer(MainWindow *window, DataItem *table) : mainWindow(window), item(table)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void Importer::showDialog()
{
    // The import dialog is not there yet: as if it were cancelled.
    deleteLater();
}

Exporter::Exporter(MainWindow *window, DataItem *table) : mainWindow(window), item(table)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void Exporter::showDialog()
{
    // The export dialog is not there yet: as if it were cancelled.
    deleteLater();
}
