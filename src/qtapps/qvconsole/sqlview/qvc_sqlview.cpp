#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"

#include <QPlainTextEdit>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"

SQLView::SQLView(Database *database, SQLStatement *statement, bool) : m_database(database)
{
    setStatement(statement, true);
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

void SQLView::statementChanged(DataItem *)
{
    if (queryName() != m_shownName) {
        m_shownName = queryName();
        setWindowTitle(m_shownName);
        emit nameChanged(this);
    }
}

void SQLView::statementGone()
{
    m_shownName = QStringLiteral("Discarded Query");
    setWindowTitle(m_shownName);
    emit nameChanged(this);
}

void SQLView::updateResultsTable(SQLStatement *)
{
    // This view has no results table yet: there is nothing to rebuild.
}
