// Loader and Unloader: the console's fast load and unload jobs. Each is a
// thread object without parent, made for one use by the main window, which
// keeps no pointer to it: the worker deletes itself when its dialog is
// cancelled or its thread has finished.
#pragma once

#include <QThread>

class DataItem;
class MainWindow;

class Loader : public QThread
{
    Q_OBJECT

public:
    // table: the object-tree item the load is for; null from the menu.
    Loader(MainWindow *window, DataItem *table);

    // Runs the load dialog; an accepted one starts the thread.
    void showDialog();

    DataItem *table() const { return item; }

private:
    MainWindow *mainWindow;
    DataItem *item;
};

class Unloader : public QThread
{
    Q_OBJECT

public:
    Unloader(MainWindow *window, DataItem *table);

    // Runs the unload dialog; an accepted one starts the thread.
    void showDialog();

    DataItem *table() const { return item; }

private:
    MainWindow *mainWindow;
    DataItem *item;
};
