// SQLView: the ad-hoc query view. It shows one statement of the query
// history: the editor holds its SQL, Execute runs it (a statement that ran
// already is copied to a new history entry first), and the tabs below show
// its rows ("Results"), its column descriptions ("Metadata") and its times,
// counts and server status ("Info"). The view never owns the statement: it
// follows the statement's signals and forgets it when it goes.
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
    ~SQLView() override;

    SQLStatement *statement() const;
    // Rebuilds the view from the statement (or from none); loadText puts
    // its SQL into the editor.
    void setStatement(SQLStatement *statement, bool loadText, bool unused = false);
    // "Discarded Query" once the statement is gone.
    QString queryName() const;
    Database *database() const;

    bool isModified() override { return false; }
    bool save() override { return true; }
    QString documentName() override { return QString(); }
    QString documentType() override { return QStringLiteral("SQL"); }
    void performAction(int id) override;
    void populateContextMenu(QMenu *menu, QMenu *querySubmenu) override;
    void updateActions() override;
    void abort() override;
    void execute() override;
    // Whether Execute runs here: the session box allows it and the tab's
    // connection is the one whose tree is in front.
    bool canExecuteHere();
    void applyResultsFont() override;
    void setQueryStatusText(const QString &text) override;
    void setQueryStatusDetails(const QString &text) override;

    // The grid of the shown results; null until a statement had results.
    CopyEnabledTableView *resultsTable() const { return m_shownResultsTable; }
    // The description of the shown result's columns; null without one.
    TableModel *metadataModel() const { return resultsModel; }
    QLineEdit *maxRowsEdit() const { return m_maxRowsEdit; }
    // The row counts and notes of the "Info" tab.
    QString rowsText() const;
    QString infoText() const;

    // History navigation over the statement's history node: Previous and
    // Next (next), First and Last (first).
    void stepQuery(bool next);
    void jumpToQuery(bool first);

signals:
    void nameChanged(SQLView *view);

public slots:
    // Binds the view to a statement whose results were replaced.
    void updateResultsTable(SQLStatement *statement);
    void configChanged() override;
    void sqlChanged();
    void statementChanged(DataItem *item);

private slots:
    void statementDestroyed(QObject *object);
    void sqlResultsDestroyed(QObject *object);

protected:
    QLayout *createControls() override;
    Database *queryStatusDatabase() override;
    int runningSession() const override;

private:
    // A new history statement for this view, following its replacements.
    SQLStatement *newStatement(SQLStatement *from);
    void moveToQuery(SQLStatement *target);
    void updateMetadata();
    void buildResultsTable();
    // Once per results: the saved widths, or the contents measured.
    void fitResultsGrid();
    void showErrors();
    void updateStatus();
    // The error line's editor line, marked.
    void markErrorLine(const QString &sql);
    void removeErrorLines();
    // The first of tabs 0 to 2 whose text begins with prefix, or -1.
    int tabStartingWith(const QString &prefix) const;

    QPointer<Database> m_database;
    QPointer<SQLStatementResults> shownResults;
    QPointer<SQLStatement> m_statement;
    // The statement and editor revision sqlChanged() last brought in step:
    // while both stay, a change signal is the highlighter's alone.
    QPointer<SQLStatement> m_seenStatement;
    quint64 m_seenRevision = 0;
    SQLStatementResultsProxyModel *proxy = nullptr;
    TableModel *resultsModel = nullptr;
    bool gridFitted = false;
    QString shownError;
    // Why the last Execute ran nothing, shown until one runs.
    QString m_notRunText;
};
