// SQLView: the ad-hoc query view. It edits the SQL of one history statement
// and takes its title from the statement's query name.
#pragma once

#include <QPointer>

#include "qtapps/qvconsole/sqlview/qvc_sqlcommonview.h"

class DataItem;
class Database;
class SQLStatement;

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

signals:
    void nameChanged(SQLView *view);

public slots:
    // Rebuilds the results table from the statement.
    void updateResultsTable(SQLStatement *statement);

private slots:
    void statementChanged(DataItem *item);
    void statementGone();

private:
    QPointer<Database> m_database;
    QPointer<SQLStatement> m_statement;
    QString m_shownName;
};
