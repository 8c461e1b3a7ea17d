// The main window's connect, reconnect and disconnect commands.
#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>

#include <memory>

#include "qtapps/qvconsole/app/qvc_connectdialog.h"
#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_messagedialog.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_connectionlink.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlcommonview.h"

namespace {

// Reads a setting, falling back to the default when there is no configuration as well as when the
// key is missing.
bool connectSetting(const char *key, bool defaultValue)
{
    Configuration *configuration = QvApplication::instance()->configuration();
    return configuration ? configuration->getBool(key, defaultValue) : defaultValue;
}

QString firstWord(const QString &text)
{
    // Cuts the text at its first blank, so "07.02 extra" gives "07.02". Text that begins with a
    // blank gives an empty string because empty parts are kept, and value(0) covers an empty list.
    return text.split(QLatin1Char(' '), Qt::KeepEmptyParts).value(0);
}

} // namespace

QString MainWindow::connectionTitle(Database *database)
{
    return QStringLiteral("Brenvik Console (connected to ") + database->serverName() + QStringLiteral(" as ")
           + database->user() + QLatin1Char(')');
}

void MainWindow::setTitle(const QString &title)
{
    // The crash report carries the title as well, so titles should be changed through here;
    // calling setWindowTitle alone would leave the old connection named there.
    windowTitleText = title;
    setWindowTitle(title);
    crashReportTitle = title;
    publishCrashReportTexts();
}

void MainWindow::connectToServer()
{
    // An empty server name makes openConnection start with the dialog.
    openConnection(QString(), QString(), QString());
}

void MainWindow::openConnection(const QString &server, const QString &user, const QString &password)
{
    QvApplication *application = QvApplication::instance();
    // A server name given by the caller is tried first without the dialog. The user name and
    // password play no part in this choice.
    bool immediate = !server.isEmpty();
    // One dialog serves all rounds of the loop, so it is the same object that comes up again after
    // a failed attempt.
    auto dialog = std::make_unique<ConnectDialog>(this);
    Database *database = nullptr;
    bool useDsn = true;
    QString dataSource, userId, driver, address;
    int port = 0;

    for (;;) {
        if (!immediate) {
            dialog->exec();
            // The qualified call reads the result kept by QDialog itself, whatever ConnectDialog
            // may declare under that name. Cancelling leaves before a database is added for this
            // round, so there is nothing to undo.
            if (dialog->QDialog::result() != QDialog::Accepted)
                return;
        }
        // Each round works on a database of its own, which is removed again if the attempt fails.
        database = application->addDatabase();
        QString secret;
        if (immediate) {
            useDsn = true;
            dataSource = server;
            // User names are put in upper case on both paths, so "admin" is used, and later
            // remembered, as "ADMIN".
            userId = user.toUpper();
            secret = password;
        } else {
            useDsn = dialog->useDSN();
            dataSource = dialog->server();
            userId = dialog->userId().toUpper();
            secret = dialog->password();
            driver = dialog->driver();
            address = dialog->address();
            port = dialog->port();
        }
        // The caller's values are good for one attempt. If it fails, the next round asks the user
        // instead of repeating the same call forever.
        immediate = false;

        const int code = useDsn ? database->connectToDSN(dataSource, userId, secret)
                                : database->connectToServer(driver, address, port, userId, secret);
        secret.fill(QLatin1Char(' '));
        // Both 0 and 1 count as connected; any other code is a failure. updateConnectionInfo
        // judges a reconnect by the same rule.
        if (code != 0 && code != 1) {
            // The error text comes from the database's own executor, so the message has to be
            // shown before the database is removed.
            QMessageBox::warning(this, QStringLiteral("Connect failed."), database->executor()->errorText(),
                                 QMessageBox::Ok, QMessageBox::NoButton);
            application->removeDatabase(database);
            database = nullptr;
            continue;
        }
        if (database->majorVersion() <= 6 && connectSetting("options/generaloptions/warnserverversion", true))
            showServerVersionWarning(database);
        break;
    }

    ConnectionInfo *info = database->connectionInfo();
    if (!info)
        return;
    database->setPatchLevel(info->patchLevel);
    // This comes ahead of databaseConnected because setConnectionActions, called from there, asks
    // the current database's metadata for the server version.
    database->metadata(this);
    databaseConnected(database);

    Configuration *configuration = application->configuration();
    configuration->setString("connections/lastconnection@userid", userId);
    // A data source and a direct address exclude each other, so the one not used is stored empty.
    // Otherwise an old value would stand next to the new one and it would be unclear which was
    // last. The password is not among the stored values.
    if (useDsn) {
        configuration->setString("connections/lastconnection@server", dataSource);
        configuration->setString("connections/lastconnection@address", QString());
    } else {
        configuration->setString("connections/lastconnection@server", QString());
        configuration->setString("connections/lastconnection@address", address);
        configuration->setInt("connections/lastconnection@port", port);
    }
    configuration->save();
}

void MainWindow::showServerVersionWarning(Database *database)
{
    MessageDialog box(QStringLiteral("You have connected to a ") + database->versionText() + QStringLiteral(" server.")
                          + QStringLiteral("\nSome functionality may be reduced."),
                      QStringLiteral("Server Version Too Old."), this, true);
    box.setCheckBoxText(QStringLiteral("Do now show this again."));
    box.exec();
    // A ticked box stores false, which openConnection reads before it calls this method again. The
    // value is written to disk by the save at the end of openConnection.
    QvApplication::instance()->configuration()->setBool("options/generaloptions/warnserverversion",
                                                        !box.isCheckBoxChecked());
}

// Sets the actions after a connect or a disconnect. The two cases differ because other connections
// may remain: after a disconnect, what is enabled depends on whether there is still a current
// database.
void MainWindow::setConnectionActions(bool connected)
{
    const bool allowMany = connectSetting("options/generaloptions/allowmanyservers", false);
    Database *database = currentDatabase();
    // Without a database or its metadata both version tests are false, so the actions that depend
    // on them stay off.
    Metadata *metadata = database ? database->metadata() : nullptr;
    const bool at720 = metadata && metadata->serverAtLeast720();
    const bool at792 = metadata && metadata->serverAtLeast792();
    if (connected) {
        setActionEnabled(0, allowMany);
        for (int id : {1, 2, 9, 10, 38, 39, 43, 7, 6})
            setActionEnabled(id, true);
        setActionEnabled(40, at720);
        setActionEnabled(41, at792);
        return;
    }
    const bool db = database != nullptr;
    // With no connection left this action is on in any case; while one exists, it needs the
    // setting that allows several servers.
    setActionEnabled(0, !db || allowMany);
    for (int id : {1, 2, 9, 38, 39, 43, 6})
        setActionEnabled(id, db);
    setActionEnabled(40, db && at720);
    setActionEnabled(41, db && at792);
    // This one needs a remaining database and the setting to be off, which is also its default.
    setActionEnabled(7, db && !connectSetting("options/generaloptions/metadataupdate@updates", false));
}

// Brings the window in line with a fresh connection: tree, labels, title, actions and open tabs.
// openConnection calls it once the patch level is set.
void MainWindow::databaseConnected(Database *database)
{
    historyDock();
    messagesDock();
    QWidget *treeDock = dbView ? dbView->addDatabase(database) : nullptr;
    if (panesMenu)
        panesMenu->setEnabled(true);
    const QString title = connectionTitle(database);
    ConnectionInfo *info = database->connectionInfo();
    if (!info)
        return;
    setServerInfo(info->dataSourceName, info->dbmsVersion, info->patchLevel, firstWord(info->driverVersion));
    setTitle(title);

    setConnectionActions(true);
    // The check runs once, two minutes after connecting. Passing dbView as the context object
    // means the call is dropped if the view is destroyed before then.
    if (dbView)
        QTimer::singleShot(120000, dbView, &DatabaseView::checkPasswordAge);
    if (treeDock) {
        treeDock->lower();
        treeDock->raise();
    }
    // With a single server allowed, tabs left from an earlier connection now belong to this one,
    // so their session lists are reset. Where several servers are allowed they are left alone.
    if (dbView && !connectSetting("options/generaloptions/allowmanyservers", false)) {
        QTabWidget *tabs = dbView->sqlTabWidget();
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            if (auto *view = dynamic_cast<SQLCommonView *>(tabs->widget(i)))
                view->resetSessionCombo();
        }
    }
}

// Drops the link and makes it again on the same Database object, so pointers to it stay valid.
// False means there was no database or the reconnect failed.
bool MainWindow::updateConnectionInfo(Database *database)
{
    if (!database)
        return false;
    database->disconnect();
    // A failure is reported by the link it left Failed (linkChanged).
    const int code = database->reconnect();
    if (code != 0 && code != 1)
        return false;
    const QString title = connectionTitle(database);
    ConnectionInfo *info = database->executor()->connectionInfo();
    if (!info)
        return true;
    database->setPatchLevel(info->patchLevel);
    // Another connection's tree may be the current one: the labels name
    // that one.
    if (database == currentDatabase()) {
        setServerInfo(info->dataSourceName, info->dbmsVersion, info->patchLevel, firstWord(info->driverVersion));
        setTitle(title);
    }
    // Each open script view is told, whichever connection it uses; the test on the database above
    // covers the labels and the title alone.
    if (QTabWidget *tabs = dbView ? dbView->sqlTabWidget() : nullptr) {
        for (int i = 0; i < tabs->count(); ++i) {
            // The inherits test goes by class name through the meta-object and also accepts
            // derived classes. It must come before the static_cast, which checks nothing itself.
            if (tabs->widget(i)->inherits("SQLScriptView"))
                static_cast<SQLScriptView *>(tabs->widget(i))->dbChanged();
        }
    }
    return true;
}

void MainWindow::linkChanged(Database *database, bool shared, LinkState state, const QString &reason)
{
    // A report can arrive for a connection that has since been removed. The list is searched by
    // pointer value, so the object is not touched until it is known to be there.
    if (!database || !QvApplication::instance()->connections().contains(database))
        return;
    const QString name = database->serverName() + QStringLiteral(" as ") + database->user();
    switch (state) {
    case LinkState::Connected:
        // Forgetting the earlier failure lets the next one show its message box again.
        failedConnections.removeAll(database);
        addLogMessage(QStringLiteral("The connection to ") + name + QStringLiteral(" was lost and has been made again."),
                      QStringLiteral("General"), true);
        // What the tree and the open inspectors showed failed with the link
        // or is the old server's: they read it again once.
        if (shared && dbView && database == currentDatabase())
            dbView->objectTreeUpdate();
        break;
    case LinkState::Failed:
        addLogMessage(QStringLiteral("The connection to ") + name +
                          QStringLiteral(" was lost and could not be made again: ") + reason,
                      QStringLiteral("General"), true);
        // Once until one of its links is made again: the next use tries
        // again by itself.
        if (!failedConnections.contains(database)) {
            // Noted before the box opens, because the box runs its own event loop. Another failure
            // reported meanwhile then finds the entry and opens no second box; it is still logged.
            failedConnections.append(database);
            QMessageBox::warning(this, QStringLiteral("Reconnect failed."), reason, QMessageBox::Ok,
                                 QMessageBox::NoButton);
        }
        break;
    default:
        break;
    }
}

void MainWindow::showConnectionInfo(Database *database)
{
    ConnectionInfo *info = database ? database->connectionInfo() : nullptr;
    // With no connection details to show, the labels and the title stay as they are.
    if (!info)
        return;
    setServerInfo(info->dataSourceName, info->dbmsVersion, info->patchLevel, firstWord(info->driverVersion));
    setTitle(connectionTitle(database));
}

MacroManager *MainWindow::macroManager()
{
    return QvApplication::instance()->macroManager();
}

void MainWindow::disconnectFromServer()
{
    Database *database = currentDatabase();
    const QString question = database ? QStringLiteral("Disconnect from server ") + database->serverName()
                                            + QLatin1Char('/') + database->user()
                                      : QStringLiteral("Disconnect from server.");
    if (QMessageBox::question(this, question, question + QStringLiteral("\n\nAre you sure you want to disconnect ?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::No)
        return;
    // Docks that were hidden together are brought back first by triggering their toggle actions.
    // The list is emptied on the way, so the next hiding starts afresh.
    if (docksHidden) {
        while (!rememberedDocks.isEmpty())
            rememberedDocks.takeFirst()->toggleViewAction()->activate(QAction::Trigger);
        docksHidden = false;
    }
    setTitle(QStringLiteral("Brenvik Console"));
    setServerInfo(QString(), QString(), QString(), QString());

    int sessionId = -1;
    // Read again because the event loop ran while the question was open, and the current database
    // may have changed since.
    database = currentDatabase();
    if (database) {
        // The session number has to be fetched while the database still exists; it is used at the
        // very end, after the removal. The initial -1 stands for no session.
        sessionId = database->scriptSessionId();
        database->disconnect();
        // The view lets go of the database before the application removes it, so the tree is not
        // left showing an entry for an object that is gone.
        if (dbView)
            dbView->removeDatabase(database);
        QvApplication::instance()->removeDatabase(database);
    }
    // Called after the removal, so that currentDatabase() gives whatever connection is left and
    // not the one just closed.
    setConnectionActions(false);
    if (sessionId >= 0)
        QvApplication::instance()->disconnectScriptSession(sessionId);
}

void MainWindow::notifyQvSessionDestroyed(int id, QvSession *session)
{
    // Passes the notice on as a signal, so that listeners can connect to the window and need not
    // know who reported it.
    emit qvSessionDestroyed(id, session);
}
