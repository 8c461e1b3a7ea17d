// Steps the administration's end-to-end tests share: the text of the main
// window's "Actions" log, whether a user can log in, and the rows a
// statement reads on the window's connection.
#pragma once

#include <QPlainTextEdit>
#include <QTabWidget>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"

namespace adminsteps {

inline QString actionsLog(MainWindow *window)
{
    QTabWidget *tabs = window->logTabWidget();
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        if (tabs->tabText(i) == QLatin1String("Actions")) {
            if (auto *text = qobject_cast<QPlainTextEdit *>(tabs->widget(i)))
                return text->toPlainText();
        }
    }
    return {};
}

// Whether user can log in with password as a new connection.
inline bool logsIn(const QString &dataSource, const QString &user, const QString &password)
{
    Database *other = QvApplication::current()->addDatabase();
    const bool ok = SQL_SUCCEEDED(other->connectToDSN(dataSource, user, password));
    other->disconnect();
    QvApplication::current()->removeDatabase(other);
    return ok;
}

// The rows a statement reads on the window's current connection, each as its
// values joined by "|"; the error text as the one row of a failed statement.
inline QStringList rows(MainWindow *window, const QString &sql)
{
    SQLProcessorJob *job = window->currentDatabase()->executor()->processor()->execute(sql, nullptr, 0, nullptr, -1);
    QStringList found;
    if (job->errored)
        found << QStringLiteral("error: ") + job->errorMessage;
    for (int r = 0; r < job->resultRowCount(); ++r) {
        QStringList values;
        for (int c = 0; c < job->resultRow(r)->values().size(); ++c)
            values << job->resultRow(r)->valueString(c);
        found << values.join(QLatin1Char('|'));
    }
    delete job;
    return found;
}

} // namespace adminsteps
