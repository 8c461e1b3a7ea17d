// The console's import and export jobs end to end: a main window as the
// console makes it, connected through unixODBC and the driver to
// qvtestserver (with the console's catalogue), the real import/export
// library underneath. A second server whose transfers wait a second a
// block (--bulk-delay) lets a run be aborted while it is under way.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <memory>
#include <string>

#include "bulk_test.h"
#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/bulk/qvc_exporter.h"
#include "qtapps/qvconsole/bulk/qvc_importer.h"
#include "qtapps/qvconsole/bulk/qvc_loader.h"
#include "qtapps/qvconsole/bulk/qvc_unloader.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "server/testserver_process.h"

namespace bulke2e {

// sys's password on both servers: it must show up in no file and no tab.
inline const QString password = QStringLiteral("Zq9-bulk-Pw");

inline std::string fixturePath()
{
    return std::string(qgetenv("QV_FIXTURES").constData()) + "/console/catalogue.sql";
}

// Statements and queries of the test itself, straight through ODBC.
class Sql
{
public:
    explicit Sql(const std::string &connection);
    ~Sql();
    bool exec(const std::string &statement);
    // Rows as "a|b|c" lines, in the order the server sends them.
    QStringList rows(const std::string &query);
    std::string error;

private:
    std::string connectError;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
};

// The window's one child of the class (the bulk windows declare no
// meta-object of their own).
template <class T>
T *childOf(QWidget *window)
{
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (auto *found = dynamic_cast<T *>(child))
            return found;
    }
    return nullptr;
}

// The server whose transfers wait a second a block.
qvts::TestServerProcess *delayedServer();

// Writes a CSV file of rows (ID, N) keyed 1 and 2 with that many rows
// between them that repeat the key 1, which a table whose primary key is ID
// refuses; returns those rows as the file has them ("" when the file could
// not be written).
QByteArray writeRefusedRows(const QString &file, int refused);

class BulkConsole : public qvctest::ServerTest
{
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void TearDown() override;

    QString path(const QString &name) const { return folder.filePath(name); }
    static Sql sql();
    static Sql delayedSql();
    // The same to a server of the test's own.
    static Sql sqlAt(int port);

    // The window connected as sys through its connect dialog: to the main
    // server, or to the delayed one.
    Database *connect(bool delayed = false);
    // The same to a server of the test's own, or as another user. (The
    // tests of one program share one suite: unixODBC keeps the first driver
    // folder it read.)
    Database *connectTo(int port, const QString &user = QStringLiteral("sys"), const QString &secret = password);
    // An object of the connection's object tree, once the tree has loaded
    // the schemas' tables and views.
    DataItem *treeObject(const QString &schema, const QString &name, const char *className);
    // The text of a log tab, "" when there is none.
    QString logTab(const QString &name) const;
    // Waits for the job's run to end (its report in the log tab).
    bool runEnds(int reports = 1, const QString &tab = QStringLiteral("Import / Export"));
    // Waits for the last box the answerer saw to be titled so: a run that
    // ends in failure opens its box once its report is written.
    bool boxShown(const QString &title);
    // The statements the main server received, as "session: text" lines.
    static QString statementLog();

    // A Tools menu entry ("Import ...", "Export ...", "Load ...", "Unload
    // ..."), filling the dialog by the controls' names and pressing the run
    // button; the job that ran.
    template <class Dialog, class Job>
    Job *throughMenu(int action, const char *runButton, const std::function<void(QDialog *)> &fill)
    {
        Job *made = nullptr;
        answerer.act([&](QWidget *dialog) {
            auto *settings = dynamic_cast<Dialog *>(dialog);
            ASSERT_NE(settings, nullptr);
            made = static_cast<Job *>(settings->job());
            fill(settings);
            bulktest::button(settings, QString::fromLatin1(runButton))->click();
        });
        window->action(action)->trigger();
        return made;
    }
    Importer *importThroughMenu(const std::function<void(QDialog *)> &fill)
    {
        return throughMenu<ImporterDlg, Importer>(38, "Import", fill);
    }
    Exporter *exportThroughMenu(const std::function<void(QDialog *)> &fill)
    {
        return throughMenu<ExporterDlg, Exporter>(39, "Export", fill);
    }
    Loader *loadThroughMenu(const std::function<void(QDialog *)> &fill)
    {
        return throughMenu<LoaderDlg, Loader>(40, "Load", fill);
    }
    Unloader *unloadThroughMenu(const std::function<void(QDialog *)> &fill)
    {
        return throughMenu<UnloaderDlg, Unloader>(41, "Unload", fill);
    }
    // Runs the action once the modal window in front has been answered:
    // an answer cannot open a modal window of its own.
    void later(const std::function<void()> &action);
    // "Ok" in the progress window: the job goes.
    static void dismiss(BulkJob *job, QDialog *progress);

    MainWindow *window = nullptr;
    QTemporaryDir folder;
    qvctest::ModalAnswerer answerer;
};

} // namespace bulke2e
