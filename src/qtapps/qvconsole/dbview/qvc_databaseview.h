// DatabaseView: the main area of the main window. It keeps the open server
// connections, each with its object tree as a page of the server tabs in
// the "Systems" dock, and the tab widget of SQL query and script views.
// It finds the main window's actions by their ids, which are their object
// names.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTabWidget>

#include "qtapps/qvconsole/macros/qvc_macroactionlistener.h"

class Database;
class DataItem;
class DataItemTree;
class Macro;
class QAction;
class QDockWidget;
class QMainWindow;
class SQLScriptView;
class SQLView;

class DatabaseView : public QTabWidget, public MacroActionListener
{
    Q_OBJECT

public:
    explicit DatabaseView(QMainWindow *window);
    ~DatabaseView() override;

    QTabWidget *sqlTabWidget() const { return m_sqlTabs; }
    QTabWidget *serverTabWidget() const { return m_serverTabs; }
    // The connection of the current server tab; null without one.
    Database *currentDatabase() const;
    QList<Database *> *databases() { return &m_databases; }

    // Builds the connection's object tree; returns the "Systems" dock.
    QWidget *addDatabase(Database *database);
    void removeDatabase(Database *database);
    // The object tree of a connection, or null.
    DataItemTree *objectTree(Database *database) const;

    // Opens an existing file in a new script view, or says why not.
    void openFile(const QString &path);
    // A script view for the history node, or a new empty script for null.
    SQLScriptView *addSqlScriptView(DataItem *historyItem);
    void performAction(int id);
    // Recomputes the main window's actions for the current tab (or view).
    void updateActions(QWidget *view = nullptr);

    bool macroAvailable(Macro *macro, void *unused = nullptr);
    void macroActionTriggered(MacroAction *action) override;

signals:
    // The current SQL or script view, or a script view's name, changed.
    void sqlViewChanged();

public slots:
    void sqlScriptTriggered();
    void sqlScriptViewNameChanged(SQLScriptView *view);
    void sqlViewNameChanged(SQLView *view);
    void reportTabCloseRequest(int index);
    void checkPasswordAge();
    void updateNextPreviousActions();

private slots:
    void sqlTabChanged(int index);

private:
    QAction *action(int id) const;
    void setActionEnabled(int id, bool enabled);
    SQLView *addSqlView(Database *database);
    void openFileDialog();

    QMainWindow *m_window;
    QTabWidget *m_sqlTabs;
    QTabWidget *m_serverTabs;
    QPointer<QDockWidget> m_objectDock;
    QList<Database *> m_databases;
    QHash<Database *, DataItemTree *> m_trees;
};
