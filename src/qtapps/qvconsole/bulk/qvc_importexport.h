// Importer and Exporter: the console's import and export jobs. Each is a
// thread object without parent, made for one use by the main window, which
// keeps no pointer to it: the worker deletes itself when its dialog is
// cancelled or its thread has finished.
#pragma once

#include <QThread>

class DataItem;
class MainWindow;

class Importer : public QThread
{
    Q_OBJECT

public:
    // table: the object-tree item the import is for; null from the menu.
    Importer(MainWindow *window, DataItem *table);

    // Runs the import dialog; an accepted one starts the thread.
    void showDialog();

    DataItem *table() const { return item; }

private:
    MainWindow *mainWindow;
    DataItem *item;
};

class Exporter : public QThread
{
    Q_OBJECT

public:
    Exporter(MainWindow *window, DataItem *table);

    // Runs the export dialog; an accepted one starts the thread.
    void showDialog();

    DataItem *table() const { return item; }

private:
    MainWindow *mainWindow;
    DataItem *item;
};
