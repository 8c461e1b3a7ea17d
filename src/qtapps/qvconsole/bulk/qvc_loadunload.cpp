#include "qtapps/qvconsole/bulk/qvc_loadunload.h"

Loader::Loader(MainWindow *window, DataItem *table) : mainWindow(window), item(table)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void Loader::showDialog()
{
    // The load dialog is not there yet: as if it were cancelled.
    deleteLater();
}

Unloader::Unloader(MainWindow *window, DataItem *table) : mainWindow(window), item(table)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void Unloader::showDialog()
{
    // The unload dialog is not there yet: as if it were cancelled.
    deleteLater();
}
