#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqledit.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_linenumberedtextedit.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

SQLView::SQLView(Database *database, SQLStatement *statement, bool) : m_database(database)
{
    setupUi(false);
    loadEditorSettings();
    if (Configuration *configuration = appConfiguration())
        connect(configuration, &Configuration::configChanged, this, &SQLView::configChanged);
    setStatement(statement, true);
}

QLayout *SQLView::createControls()
{
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(createSessionCombo(), 0, 0, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    return grid;
}

void SQLView::populateContextMenu(QMenu *menu, QMenu *querySubmenu)
{
    if (QAction *execute = mainAction(11)) {
        menu->addAction(execute);
        menu->addSeparator();
    }
    SQLCommonView::populateContextMenu(menu, querySubmenu);
}

void SQLView::updateActions()
{
    enableQueryActions();
}

SQLStatement *SQLView::statement() const
{
    return m_statement.data();
}

Database *SQLView::database() const
{
    return m_database.data();
}

void SQLView::setStatement(SQLStatement *statement, bool loadText, bool)
{
    if (m_statement)
        disconnect(m_statement, nullptr, this, nullptr);
    m_statement = statement;
    if (statement) {
        connect(statement, &DataItem::itemChanged, this, &SQLView::statementChanged);
        connect(statement, &QObject::destroyed, this, &SQLView::statementGone);
        if (loadText)
            editor()->setPlainText(statement->sql());
    }
    // The grid stays; what it showed goes, and so does an earlier error.
    if (errorLine) {
        QWidget *page = errorLine->parentWidget();
        resultsTabs()->removeTab(resultsTabs()->indexOf(page));
        delete page;
        errorLine = nullptr;
    }
    if (proxy)
        proxy->setSourceModel(nullptr);
    if (shownResultsTable)
        shownResultsTable->setSourceModel(nullptr);
    delete resultsModel;
    resultsModel = nullptr;
    shownResults = nullptr;
    columnsFitted = false;
    buildResultsTable();
    m_shownName = queryName();
    setWindowTitle(m_shownName);
    emit nameChanged(this);
}

QString SQLView::queryName() const
{
    if (!m_statement)
        return QStringLiteral("Discarded Query");
    return m_statement->property(QStringLiteral("queryname"));
}

void SQLView::performAction(int id)
{
    if (id == 11) {
        execute();
        return;
    }
    SQLCommonView::performAction(id);
}

void SQLView::execute()
{
    Database *connection = m_database.data();
    const QString text = editor()->toPlainText();
    SQLStatement *statement = m_statement.data();
    if (statement && statement->state() == SQLStatement::New) {
        statement->setSQL(text);
    } else {
        if (!connection)
            return;
        // A run of a statement that ran already is a new history entry.
        SQLStatement *next = statement ? connection->newStatementFrom(statement) : connection->newStatement();
        connect(next, &SQLStatement::resultsAltered, this, &SQLView::updateResultsTable);
        next->setSQL(text);
        setStatement(next, false);
        statement = next;
    }
    statement->execute();
}

void SQLView::updateResultsTable(SQLStatement *statement)
{
    setStatement(statement, true);
}

void SQLView::statementChanged(DataItem *item)
{
    if (item != m_statement)
        return;
    buildResultsTable();
    const int state = m_statement->state();
    if (!columnsFitted && shownResults && (state == SQLStatement::Complete || state == SQLStatement::Errored))
        fitColumns();
    if (state == SQLStatement::Errored)
        showError();
    if (queryName() != m_shownName) {
        m_shownName = queryName();
        setWindowTitle(m_shownName);
        emit nameChanged(this);
    }
}

void SQLView::statementGone()
{
    if (proxy)
        proxy->setSourceModel(nullptr);
    m_shownName = QStringLiteral("Discarded Query");
    setWindowTitle(m_shownName);
    emit nameChanged(this);
}

void SQLView::buildResultsTable()
{
    SQLStatement *statement = m_statement.data();
    SQLStatementResults *results = statement ? statement->results() : nullptr;
    if (!results || shownResults)
        return;
    shownResults = results;
    DataItem *description = statement->metadata();
    if (description && description->columnCount() > 0)
        resultsModel = new TableModel(description, this);
    if (!shownResultsTable) {
        shownResultsTable = createResultsTable();
        resultsTabs()->insertTab(0, shownResultsTable, QStringLiteral("Results"));
        resultsTabs()->setCurrentIndex(0);
        resultsTabs()->show();
        splitter()->setSizes({1, 2});
    }
    auto *sorted = new SQLStatementResultsProxyModel(this);
    sorted->setSourceModel(results);
    sorted->setDynamicSortFilter(true);
    // Result columns sort by their SQL type: integers and other numbers by
    // value, everything else as text.
    const int described = resultsModel ? resultsModel->rowCount() : 0;
    for (int i = 0; i < described; ++i) {
        const QString type = resultsModel->data(resultsModel->index(i, 1)).toString().toLower();
        if (type.contains(QLatin1String("int")))
            sorted->setColumnSortType(i, 1);
        for (const char *real : {"real", "float", "double", "decimal", "numeric"}) {
            if (type.contains(QLatin1String(real)))
                sorted->setColumnSortType(i, 2);
        }
    }
    shownResultsTable->setStatementText(statement->sql());
    shownResultsTable->setSourceModel(resultsModel);
    shownResultsTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    shownResultsTable->setModel(sorted);
    shownResultsTable->setSortingEnabled(true);
    delete proxy;
    proxy = sorted;
    shownResultsTable->show();
    const int state = statement->state();
    if (state == SQLStatement::Complete || state == SQLStatement::Errored)
        fitColumns();
}

void SQLView::fitColumns()
{
    columnsFitted = true;
    const QList<int> widths = shownResultsTable->savedColumnWidths();
    if (widths.isEmpty()) {
        shownResultsTable->resizeColumnsToContents();
        shownResultsTable->saveColumnWidths();
        return;
    }
    for (int c = 0; c < widths.size(); ++c)
        shownResultsTable->setColumnWidth(c, widths.at(c));
}

void SQLView::showError()
{
    if (!m_statement || m_statement->errors().isEmpty())
        return;
    QString message;
    for (const SQLExecutorError &error : m_statement->errors())
        message += (message.isEmpty() ? QString() : QStringLiteral(" ")) + error.text();
    if (!errorLine) {
        errorLine = new QLineEdit;
        errorLine->setObjectName(QStringLiteral("errorlineedit"));
        errorLine->setReadOnly(true);
        connect(errorLine, &QLineEdit::cursorPositionChanged, this, &SQLView::showErrorPosition);
        auto *page = new QWidget;
        auto *box = new QVBoxLayout(page);
        box->addWidget(errorLine);
        box->addStretch(1);
        resultsTabs()->addTab(page, QStringLiteral("Error"));
    }
    if (errorLine->text() == message)
        return;
    // The statement is the editor's whole text.
    errorLine->setProperty("lineStart", 0);
    errorLine->setText(message);
    errorLine->setCursorPosition(0);
    resultsTabs()->setCurrentWidget(errorLine->parentWidget());
    resultsTabs()->show();
    showErrorPosition();
}
