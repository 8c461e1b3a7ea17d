#include "qtapps/qvconsole/dbview/qvc_databaseview.h"

#include <QAction>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>

#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"
#include "qtapps/qvconsole/widgets/qvc_extendedwidgets.h"

namespace {

bool setting(const char *key, bool defaultValue)
{
    Configuration *configuration = appConfiguration();
    return configuration ? configuration->getBool(key, defaultValue) : defaultValue;
}

} // namespace

DatabaseView::DatabaseView(QMainWindow *window)
    : m_window(window), m_sqlTabs(new ExtendedTabWidget), m_serverTabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("databaseview"));
    m_serverTabs->hide();
    m_sqlTabs->setDocumentMode(true);
    m_sqlTabs->setMovable(true);
    addTab(m_sqlTabs, QStringLiteral("SQL"));
    connect(this, &QTabWidget::tabCloseRequested, this, &DatabaseView::reportTabCloseRequest);
    connect(m_sqlTabs, &QTabWidget::currentChanged, this, &DatabaseView::sqlTabChanged);
}

DatabaseView::~DatabaseView()
{
    // The server tabs sit in the dock while there is one; the trees follow
    // their items, which outlive this view.
    if (m_objectDock && m_serverTabs->parent() != this)
        m_serverTabs->setParent(this);
    delete m_objectDock;
}

QAction *DatabaseView::action(int id) const
{
    return m_window ? m_window->findChild<QAction *>(QString::number(id), Qt::FindDirectChildrenOnly) : nullptr;
}

void DatabaseView::setActionEnabled(int id, bool enabled)
{
    if (QAction *found = action(id))
        found->setEnabled(enabled);
}

Database *DatabaseView::currentDatabase() const
{
    auto *tree = qobject_cast<DataItemTree *>(m_serverTabs->currentWidget());
    return tree ? m_trees.key(tree, nullptr) : nullptr;
}

DataItemTree *DatabaseView::objectTree(Database *database) const
{
    return m_trees.value(database, nullptr);
}

QWidget *DatabaseView::addDatabase(Database *database)
{
    if (!database)
        return nullptr;
    if (!m_objectDock) {
        auto *dock = new QDockWidget(QStringLiteral("Systems"), m_window);
        dock->setObjectName(QStringLiteral("objectdock"));
        dock->setAllowedAreas(Qt::AllDockWidgetAreas);
        dock->setWidget(m_serverTabs);
        m_serverTabs->show();
        if (m_window && !m_window->restoreDockWidget(dock))
            m_window->addDockWidget(Qt::LeftDockWidgetArea, dock);
        m_objectDock = dock;
    }
    auto *tree = new DataItemTree(database->metadata(), true, true);
    tree->setHeaderHidden(true);
    m_databases.append(database);
    m_trees.insert(database, tree);
    m_serverTabs->setCurrentIndex(m_serverTabs->addTab(tree, database->serverName()));
    updateActions();
    if (setting("options/generaloptions/open@query", false))
        addSqlView(database);
    if (setting("options/generaloptions/open@script", false) &&
        setting("options/generaloptions/open@scriptonconnect", false))
        addSqlScriptView(nullptr);
    return m_objectDock;
}

void DatabaseView::removeDatabase(Database *database)
{
    DataItemTree *tree = m_trees.take(database);
    m_databases.removeAll(database);
    if (tree) {
        m_serverTabs->removeTab(m_serverTabs->indexOf(tree));
        delete tree;
    }
    if (m_databases.isEmpty() && m_objectDock) {
        m_serverTabs->hide();
        m_serverTabs->setParent(this);
        delete m_objectDock;
    }
    updateActions();
}

void DatabaseView::openFile(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        QMessageBox::warning(m_window, QStringLiteral("Unable to open file."),
                             QStringLiteral("File ") + path + QStringLiteral(" does not exist."), QMessageBox::Ok);
        return;
    }
    SQLScriptView *view = addSqlScriptView(nullptr);
    if (!view->openFile(path)) {
        // A file that is there but cannot be read gets no empty view.
        delete view;
        QMessageBox::warning(m_window, QStringLiteral("Unable to open file."),
                             QStringLiteral("File ") + path + QStringLiteral(" cannot be read."), QMessageBox::Ok);
        return;
    }
    if (Configuration *configuration = appConfiguration())
        configuration->setString("recentfiles/lastdirectory", QFileInfo(path).absolutePath());
}

SQLScriptView *DatabaseView::addSqlScriptView(DataItem *historyItem)
{
    auto *view = new SQLScriptView(historyItem);
    m_sqlTabs->setCurrentIndex(m_sqlTabs->addTab(view, view->name()));
    setCurrentWidget(m_sqlTabs);
    connect(view, &SQLScriptView::nameChanged, this, &DatabaseView::sqlScriptViewNameChanged);
    connect(m_serverTabs, &QTabWidget::currentChanged, view, &SQLScriptView::dbChanged);
    return view;
}

SQLView *DatabaseView::addSqlView(Database *database)
{
    if (!database)
        return nullptr;
    SQLStatement *statement = database->newStatement();
    auto *view = new SQLView(database, statement);
    connect(statement, &SQLStatement::resultsAltered, view, &SQLView::updateResultsTable);
    m_sqlTabs->setCurrentIndex(m_sqlTabs->addTab(view, view->queryName()));
    setCurrentWidget(m_sqlTabs);
    connect(view, &SQLView::nameChanged, this, &DatabaseView::sqlViewNameChanged);
    return view;
}

void DatabaseView::sqlScriptTriggered()
{
    addSqlScriptView(nullptr);
}

void DatabaseView::sqlScriptViewNameChanged(SQLScriptView *view)
{
    const int index = m_sqlTabs->indexOf(view);
    if (index >= 0)
        m_sqlTabs->setTabText(index, view->name());
    emit sqlViewChanged();
}

void DatabaseView::sqlViewNameChanged(SQLView *view)
{
    const int index = m_sqlTabs->indexOf(view);
    if (index >= 0) {
        m_sqlTabs->setTabText(index, view->queryName());
        return;
    }
    if (auto *dock = qobject_cast<QDockWidget *>(view->parentWidget());
        dock && dock->objectName() == QLatin1String("sqlviewdoc"))
        dock->setWindowTitle(view->queryName());
}

void DatabaseView::reportTabCloseRequest(int index)
{
    QWidget *page = widget(index);
    if (!page || page == m_sqlTabs)
        return;
    removeTab(index);
    delete page;
}

void DatabaseView::sqlTabChanged(int)
{
    updateActions();
    emit sqlViewChanged();
}

void DatabaseView::openFileDialog()
{
    QString folder;
    if (Configuration *configuration = appConfiguration())
        folder = configuration->getString("recentfiles/lastdirectory", QString());
    const QString path = QFileDialog::getOpenFileName(m_window, QStringLiteral("Open Script"), folder,
                                                      QStringLiteral("SQL Script (*.sql);;All files (*.*)"));
    if (!path.isEmpty())
        openFile(path);
}

void DatabaseView::performAction(int id)
{
    switch (id) {
    case 9:
        addSqlView(currentDatabase());
        return;
    case 10:
        addSqlScriptView(nullptr);
        return;
    case 25:
        openFileDialog();
        return;
    default:
        break;
    }
    if (auto *view = qobject_cast<SQLCommonView *>(m_sqlTabs->currentWidget()))
        view->performAction(id);
}

void DatabaseView::updateActions(QWidget *view)
{
    if (!view)
        view = m_sqlTabs->currentWidget();
    auto *common = qobject_cast<SQLCommonView *>(view);
    const bool script = qobject_cast<SQLScriptView *>(view) != nullptr;
    Database *database = currentDatabase();
    setActionEnabled(7, database && !setting("options/generaloptions/metadataupdate@updates", false));
    setActionEnabled(6, database != nullptr);
    setActionEnabled(3, common && common->supportsFind());
    setActionEnabled(26, script);
    setActionEnabled(27, script);
    setActionEnabled(11, common && database);
    for (int id : {12, 13, 14})
        setActionEnabled(id, script && database);
    for (int id : {15, 16})
        setActionEnabled(id, script && database);
    for (int id : {17, 18})
        setActionEnabled(id, false);
    for (int id : {52, 53, 54})
        setActionEnabled(id, common != nullptr);
}

void DatabaseView::updateNextPreviousActions()
{
    for (int id = 34; id <= 37; ++id)
        setActionEnabled(id, false);
}

bool DatabaseView::macroAvailable(Macro *, void *)
{
    return false;
}

void DatabaseView::macroActionTriggered(MacroAction *) {}

void DatabaseView::checkPasswordAge() {}
