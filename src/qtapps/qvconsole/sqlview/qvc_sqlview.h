// SQLView: the ad-hoc query view. It edits the SQL of one history statement,
// takes its title from the statement's query name, runs the text on Execute
// and shows the statement's rows in a results grid.
#pragma once

#include <QPointer>

#include "qtapps/qvconsole/sqlview/qvc_sqlcommonview.h"

class CopyEnabledTableView;
class DataItem;
class QLineEdit;
class Database;
class SQLStatement;
class SQLStatementResults;
class SQLStatementResultsProxyModel;
class TableModel;

class SQLView : public SQLCommonView
{
    Q_OBJECT

public:
    SQLView(Database *database, SQLStatement *statement, bool unused = false);

    SQLStatement *statement() const;
    void setStatement(SQLStatement *statement, bool loadText, bool unused = false);
    // "Discarded Query" once the statement is gone.
    QString queryName() const;
    Database *database() const;

    bool isModified() override { return false; }
    bool save() override { return true; }
    QString documentName() override { return QString(); }
    QString documentType() override { return QStringLiteral("SQL"); }
    // Execute (11) runs the editor's text; the editing actions as the base.
    void performAction(int id) override;
    void populateContextMenu(QMenu *menu, QMenu *querySubmenu) override;
    void updateActions() override;
    void abort() override {}
    void execute() override;
    void applyResultsFont() override {}
    void setQueryStatusText(const QString &) override {}
    void setQueryStatusDetails(const QString &) override {}

    // The grid of the shown results; null until a statement had results.
    CopyEnabledTableView *resultsTable() const { return shownResultsTable; }
    // The description of the shown result's columns; null without one.
    TableModel *metadataModel() const { return resultsModel; }

signals:
    void nameChanged(SQLView *view);

public slots:
    // Binds the view to a statement whose results were replaced.
    void updateResultsTable(SQLStatement *statement);

private slots:
    void statementChanged(DataItem *item);
    void statementGone();

protected:
    QLayout *createControls() override;

private:
    // The failed statement's message, where a click puts the editor's
    // cursor on the error.
    void showError();
    // Shows the bound statement's results once it has them.
    void buildResultsTable();
    // The widths of the grid's first results stay for later ones.
    void fitColumns();

    QPointer<Database> m_database;
    QPointer<SQLStatement> m_statement;
    QString m_shownName;
    QPointer<SQLStatementResults> shownResults;
    CopyEnabledTableView *shownResultsTable = nullptr;
    SQLStatementResultsProxyModel *proxy = nullptr;
    TableModel *resultsModel = nullptr;
    bool columnsFitted = false;
    QLineEdit *errorLine = nullptr;
};
