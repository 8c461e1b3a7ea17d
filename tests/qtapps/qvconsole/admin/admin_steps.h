// Steps the administration's end-to-end tests share: the text of the main
// window's "Actions" log, and whether a user can log in.
#pragma once

#include <QPlainTextEdit>
#include <QTabWidget>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/exec/qvc_database.h"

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

} // namespace adminsteps
