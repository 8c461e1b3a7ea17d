// The import and export dialogs page by page, "Select Table" on the fixture
// server's tree, and both progress windows while a transfer runs (against
// a server whose bulk blocks wait, so that a run lasts a few seconds).
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <signal.h>

#include <functional>

#include "qtapps/qvconsole/bulk/qvc_bulk.h"
#include "qtapps/qvconsole/bulk/qvc_exporter.h"
#include "qtapps/qvconsole/bulk/qvc_importer.h"
#include "qtapps/qvconsole/bulk/qvc_loader.h"
#include "qtapps/qvconsole/bulk/qvc_unloader.h"
#include "qtapps/qvconsole/bulk/qvc_tableselectordlg.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"

namespace {

using qvcshots::waitUntil;

void fill(QWidget *dialog, const char *name, const QString &text)
{
    if (auto *field = dialog->findChild<QLineEdit *>(QString::fromLatin1(name)))
        field->setText(text);
}

// A dialog of a new job, on the page asked for. The job stays for the
// program's life: the scene's window goes first.
template <class Job>
QWidget *dialogPage(int page, const char *tableField, const QString &table, const QString &file, const QString &log)
{
    registerBulk();
    auto *job = new Job(nullptr, nullptr);
    QDialog *dialog = job->dialog();
    fill(dialog, "Filename:", file);
    fill(dialog, tableField, table);
    fill(dialog, "Log file:", log);
    dialog->findChild<QTabWidget *>()->setCurrentIndex(page);
    return dialog;
}

QWidget *importPage(int page)
{
    return dialogPage<Importer>(page, "Table:", QStringLiteral("\"SALES\".\"ORDERS\""),
                                QStringLiteral("/home/anna/data/orders.csv"),
                                QStringLiteral("/home/anna/data/import.log"));
}

QWidget *exportPage(int page)
{
    return dialogPage<Exporter>(page, "Table or Query:", QStringLiteral("select * from SALES.ORDERS where AMOUNT > 100"),
                                QStringLiteral("/home/anna/data/north.csv"),
                                QStringLiteral("/home/anna/data/export.log"));
}

QWidget *loadPage(int page)
{
    return dialogPage<Loader>(page, "Table:", QStringLiteral("\"SALES\".\"ORDERS\""),
                              QStringLiteral("/home/anna/data/orders.csv"), QStringLiteral("/home/anna/data/load.log"));
}

QWidget *unloadPage(int page)
{
    return dialogPage<Unloader>(page, "Table or Query:", QStringLiteral("select * from SALES.ORDERS where AMOUNT > 100"),
                                QStringLiteral("/home/anna/data/north.csv"),
                                QStringLiteral("/home/anna/data/unload.log"));
}

const char *const importPages[] = {"file", "table", "conversion", "selection", "handling", "columns", "checkpoints", "log"};
const char *const exportPages[] = {"file", "source", "datetime", "delimits", "handling", "log"};
const char *const loadPages[] = {"file", "table", "conversion", "selection", "handling", "columns", "log"};

struct Pages
{
    Pages()
    {
        for (int i = 0; i < 8; ++i)
            scenes.emplace_back((std::string("import_dialog_") + importPages[i]).c_str(), [i] { return importPage(i); });
        for (int i = 0; i < 6; ++i)
            scenes.emplace_back((std::string("export_dialog_") + exportPages[i]).c_str(), [i] { return exportPage(i); });
        for (int i = 0; i < 7; ++i)
            scenes.emplace_back((std::string("load_dialog_") + loadPages[i]).c_str(), [i] { return loadPage(i); });
        for (int i = 0; i < 6; ++i)
            scenes.emplace_back((std::string("unload_dialog_") + exportPages[i]).c_str(), [i] { return unloadPage(i); });
    }
    std::vector<qvcshots::Scene> scenes;
};
Pages pages;

// ---------------------------------------------------------------- runs

// The connection the jobs use, as the main window would give it.
class SceneShell : public ShellServices
{
public:
    Configuration *configuration() override { return nullptr; }
    int nextQueryNumber() override { return 1; }
    DataItem *adHocQueriesItem() override { return &adHoc; }
    void addScriptHistoryItem(DataItem *) override {}
    Database *currentDatabase() override { return database; }
    QWidget *historyTree() override { return nullptr; }
    SQLScriptView *scriptViewForItem(DataItem *) override { return nullptr; }
    void addLogMessage(const QString &, const QString &, bool) override {}

    DataItem adHoc;
    Database *database = nullptr;
};

// The server whose IMPORT executions and EXPORT blocks wait, with a table
// of 20000 rows; made once.
Database *delayedDatabase()
{
    static qvcshots::FixtureServer server;
    static SceneShell shell;
    // Scenes with a main window install its services meanwhile, and a job
    // finds its connection through them.
    if (server.database) {
        setShellServices(&shell);
        return server.database;
    }
    if (!server.start({"--bulk-delay", "700"}))
        return nullptr;
    shell.database = server.database;
    setShellServices(&shell);
    SQLProcessor *processor = server.database->executor()->processor();
    delete processor->execute(QStringLiteral("create table SALES.HISTORY (ID INTEGER, ITEM VARCHAR(20), "
                                             "AMOUNT DECIMAL(10,2), SOLD DATE)"),
                              nullptr);
    for (int block = 0; block < 20; ++block) {
        QStringList rows;
        for (int i = 0; i < 1000; ++i) {
            const int id = block * 1000 + i;
            rows << QStringLiteral("(%1, 'item %2', %3.%4, DATE'2024-%5-%6')")
                        .arg(id)
                        .arg(id % 97)
                        .arg(id % 500)
                        .arg(id % 100, 2, 10, QLatin1Char('0'))
                        .arg(id % 12 + 1, 2, 10, QLatin1Char('0'))
                        .arg(id % 28 + 1, 2, 10, QLatin1Char('0'));
        }
        delete processor->execute(QStringLiteral("insert into SALES.HISTORY values ") + rows.join(", "), nullptr);
    }
    return server.database;
}

void settle(int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Starts the job's run from its dialog, takes a picture of its progress
// window while it runs, and lets the run end.
QWidget *duringRun(BulkJob *job, QDialog *dialog, QDialog *progress)
{
    QTimer::singleShot(0, dialog, &QDialog::accept);
    job->showDialog();
    waitUntil([&] { return progress->isVisible(); });
    // The figures come with the library's first progress report.
    waitUntil([&] {
        for (const QLabel *label : progress->findChildren<QLabel *>()) {
            bool number = false;
            label->text().toLongLong(&number);
            if (number)
                return true;
        }
        return false;
    }, 60000);
    settle(2600);
    auto *picture = new QLabel;
    picture->setPixmap(progress->grab());
    picture->setWindowTitle(progress->windowTitle());
    // A run outliving its scene would end in a later one, with a box
    // nobody answers; on a loaded machine a run takes well over the usual
    // wait.
    waitUntil([&] { return job->runFinished(); }, 600000);
    job->progressButtonClicked(QStringLiteral("Ok"));
    return picture;
}

// A run of a new job reading a file of history rows into a copy of the
// table, while it lasts.
template <class Job>
QWidget *fileRun()
{
    registerBulk();
    const QString csv = QDir::temp().filePath(QStringLiteral("qvconsole-scene-history.csv"));
    if (!delayedDatabase())
        return new QLabel(QStringLiteral("qvtestserver did not start"));
    QFile file(csv);
    if (file.open(QIODevice::WriteOnly)) {
        for (int i = 0; i < 60000; ++i)
            file.write(QStringLiteral("%1,\"item %2\",%3.25,2024-05-%4\n").arg(i).arg(i % 97).arg(i % 500).arg(i % 28 + 1, 2, 10, QLatin1Char('0')).toUtf8());
        file.close();
    }
    auto *job = new Job(nullptr, nullptr);
    QDialog *dialog = job->dialog();
    fill(dialog, "Filename:", csv);
    fill(dialog, "Table:", QStringLiteral("\"SALES\".\"HISTORY\""));
    QWidget *picture = duringRun(job, dialog, job->progressDialog());
    QFile::remove(csv);
    return picture;
}

// A run of a new job writing the history rows to a file, while it lasts.
template <class Job>
QWidget *queryRun()
{
    registerBulk();
    const QString out = QDir::temp().filePath(QStringLiteral("qvconsole-scene-history-out.csv"));
    if (!delayedDatabase())
        return new QLabel(QStringLiteral("qvtestserver did not start"));
    auto *job = new Job(nullptr, nullptr);
    QDialog *dialog = job->dialog();
    fill(dialog, "Filename:", out);
    fill(dialog, "Table or Query:", QStringLiteral("select * from SALES.HISTORY order by ID"));
    QWidget *picture = duringRun(job, dialog, job->progressDialog());
    QFile::remove(out);
    return picture;
}

// The run report of an import whose file holds records the table does not
// take, as the "Import / Export" log tab and the log file show it.
QWidget *importReport()
{
    registerBulk();
    Database *database = delayedDatabase();
    if (!database)
        return new QLabel(QStringLiteral("qvtestserver did not start"));
    delete database->executor()->processor()->execute(
        QStringLiteral("create table SALES.REFUSED (ID INTEGER, NAME VARCHAR(4), CITY VARCHAR(20), D DATE)"), nullptr);
    const QString csv = QDir::temp().filePath(QStringLiteral("qvconsole-scene-refused.csv"));
    QFile file(csv);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("6,Finn,Oslo,1999-02-30\nx7,Gro,Bergen,2000-01-01\n8,Ingeborg,Trondheim,2001-03-03\n"
                   "9,Ola,Bodo,2002-04-04\n10,Siv,Tromso,2003-05-05\n");
        file.close();
    }
    auto *job = new Importer(nullptr, nullptr);
    QDialog *dialog = job->dialog();
    fill(dialog, "Filename:", csv);
    fill(dialog, "Table:", QStringLiteral("\"SALES\".\"REFUSED\""));
    fill(dialog, "Errors required to stop:", QStringLiteral("10"));
    QTimer::singleShot(0, dialog, &QDialog::accept);
    job->showDialog();
    waitUntil([&] { return job->progressDialog()->isVisible(); });
    waitUntil([&] { return job->runFinished(); }, 600000);
    auto *log = new QPlainTextEdit;
    log->setReadOnly(true);
    log->setPlainText(job->runReport());
    log->setWindowTitle(QStringLiteral("Import / Export"));
    log->resize(760, 420);
    job->progressButtonClicked(QStringLiteral("Ok"));
    QFile::remove(csv);
    return log;
}

// A load of a file with records the table refuses, once it has ended: the
// progress window above the run report that the "Load / Unload" log tab
// and the log file show, with the rejected records and why.
QWidget *loadReport()
{
    registerBulk();
    Database *database = delayedDatabase();
    if (!database)
        return new QLabel(QStringLiteral("qvtestserver did not start"));
    delete database->executor()->processor()->execute(
        QStringLiteral("create table SALES.STOCKED (ID INTEGER PRIMARY KEY, PRICE DOUBLE PRECISION, D DATE, CC CHAR(2))"),
        nullptr);
    const QString csv = QDir::temp().filePath(QStringLiteral("qvconsole-scene-stocked.csv"));
    QFile file(csv);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("1,1.5,2001-02-28,NO\n2,x1,2001-02-28,NO\n3,2.5,2001-02-30,SE\n4,3.5,2001-03-01,GBR\n"
                   "1,4.5,2001-03-02,DK\n5,5.5\n6,6.5,2001-03-03,FI\n7,7.5,2001-03-04,IS\n");
        file.close();
    }
    auto *job = new Loader(nullptr, nullptr);
    QDialog *dialog = job->dialog();
    fill(dialog, "Filename:", csv);
    fill(dialog, "Table:", QStringLiteral("\"SALES\".\"STOCKED\""));
    fill(dialog, "Errors required to stop:", QStringLiteral("10"));
    QTimer::singleShot(0, dialog, &QDialog::accept);
    job->showDialog();
    waitUntil([&] { return job->progressDialog()->isVisible(); });
    waitUntil([&] { return job->runFinished(); }, 600000);
    auto *picture = new QWidget;
    picture->setWindowTitle(QStringLiteral("Load / Unload"));
    auto *layout = new QVBoxLayout(picture);
    auto *progress = new QLabel;
    progress->setPixmap(job->progressDialog()->grab());
    layout->addWidget(progress, 0, Qt::AlignLeft);
    auto *log = new QPlainTextEdit;
    log->setReadOnly(true);
    log->setPlainText(job->runReport());
    layout->addWidget(log, 1);
    picture->resize(760, 720);
    job->progressButtonClicked(QStringLiteral("Ok"));
    QFile::remove(csv);
    return picture;
}

// A load of the rows into the table, once it has ended with a box: the
// progress window above the box (taken and closed) and, when asked, the
// run report. meanwhile, when given, runs once the load has started.
QWidget *loadWithBox(const QByteArray &rows, const QString &table, bool statistics, bool report,
                     const std::function<void()> &meanwhile = {})
{
    const QString csv = QDir::temp().filePath(QStringLiteral("qvconsole-scene-boxed.csv"));
    QFile file(csv);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(rows);
        file.close();
    }
    auto *job = new Loader(nullptr, nullptr);
    QDialog *dialog = job->dialog();
    fill(dialog, "Filename:", csv);
    fill(dialog, "Table:", table);
    for (QCheckBox *box : dialog->findChildren<QCheckBox *>()) {
        if (box->text() == QLatin1String("Update statistics"))
            box->setChecked(statistics);
    }
    // The box opens from the event loop once the run has ended: its
    // picture is taken, and it is closed.
    QPixmap box;
    QString title;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            box = shown->grab();
            title = shown->windowTitle();
            shown->accept();
        }
    });
    closer.start(20);
    QTimer::singleShot(0, dialog, &QDialog::accept);
    job->showDialog();
    if (meanwhile)
        meanwhile();
    waitUntil([&] { return job->runFinished() && !box.isNull(); }, 600000);
    auto *picture = new QWidget;
    picture->setWindowTitle(title);
    auto *layout = new QVBoxLayout(picture);
    auto *progress = new QLabel;
    progress->setPixmap(job->progressDialog()->grab());
    layout->addWidget(progress, 0, Qt::AlignLeft);
    auto *message = new QLabel;
    message->setPixmap(box);
    layout->addWidget(message, 0, Qt::AlignLeft);
    if (report) {
        auto *log = new QPlainTextEdit;
        log->setReadOnly(true);
        log->setPlainText(job->runReport());
        layout->addWidget(log, 1);
        picture->resize(900, 760);
    } else {
        layout->addStretch();
    }
    job->progressButtonClicked(QStringLiteral("Ok"));
    QFile::remove(csv);
    return picture;
}

// A load into a table the server does not have: its set-up fails on the
// job's thread, and the progress window and the failure box say why.
QWidget *loadFailed()
{
    registerBulk();
    if (!delayedDatabase())
        return new QLabel(QStringLiteral("qvtestserver did not start"));
    return loadWithBox("1,a\n", QStringLiteral("\"SALES\".\"NOSUCH\""), false, false);
}

// A load by a user who may not update the table's statistics: its rows are
// committed before the statistics fail, and the progress window, the box
// and the report say that they are kept.
QWidget *loadKept()
{
    registerBulk();
    static qvcshots::FixtureServer server;
    static SceneShell shell;
    if (!server.database) {
        server.user = QStringLiteral("KEEPER");
        server.password = QStringLiteral("keeper-pw-1");
        if (!server.start({"--user", "KEEPER:keeper-pw-1"}))
            return new QLabel(QStringLiteral("qvtestserver did not start"));
        shell.database = server.database;
    }
    setShellServices(&shell);
    return loadWithBox("2701,first\n2702,second\n2703,third\n", QStringLiteral("SALES.ARCHIVE"), true, true);
}

// A load whose server is killed while it holds the load's IMPORT
// executions: the link is lost, which is all the load can say of why.
QWidget *loadLost()
{
    registerBulk();
    static qvcshots::FixtureServer server;
    static SceneShell shell;
    if (!server.database) {
        if (!server.start({"--bulk-delay", "3000"}))
            return new QLabel(QStringLiteral("qvtestserver did not start"));
        shell.database = server.database;
    }
    setShellServices(&shell);
    return loadWithBox("2801,first\n2802,second\n", QStringLiteral("SALES.ARCHIVE"), false, false, [] {
        settle(1500);
        kill(server.process->pid, SIGKILL);
    });
}

qvcshots::Scene importProgressScene("import_progress", fileRun<Importer>);
qvcshots::Scene importReportScene("import_report", importReport);
qvcshots::Scene exportProgressScene("export_progress", queryRun<Exporter>);
qvcshots::Scene loadProgressScene("load_progress", fileRun<Loader>);
qvcshots::Scene loadReportScene("load_report", loadReport);
qvcshots::Scene loadFailedScene("load_failed", loadFailed);
qvcshots::Scene loadKeptScene("load_kept", loadKept);
qvcshots::Scene loadLostScene("load_lost", loadLost);
qvcshots::Scene unloadProgressScene("unload_progress", queryRun<Unloader>);

// ---------------------------------------------------------------- table selector

QWidget *selectTable()
{
    registerBulk();
    Database *database = delayedDatabase();
    if (!database)
        return new QLabel(QStringLiteral("qvtestserver did not start"));
    Metadata *root = database->metadata();
    root->schemas()->loadObjects();
    waitUntil([&] {
        for (DataItem *schema : root->schemas()->childList()) {
            if (schema->name() == QLatin1String("SALES") && schema->childCount() > 4)
                return true;
        }
        return false;
    });
    auto *selector = new TableSelectorDlg(root, false, nullptr);
    selector->resize(360, 420);
    QTreeWidget *tree = selector->treeWidget();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *schema = tree->topLevelItem(i);
        if (schema->text(0) != QLatin1String("SALES"))
            continue;
        schema->setExpanded(true);
        for (int j = 0; j < schema->childCount(); ++j) {
            QTreeWidgetItem *group = schema->child(j);
            if (group->text(0) != QLatin1String("Tables"))
                continue;
            group->setExpanded(true);
            for (int k = 0; k < group->childCount(); ++k) {
                if (group->child(k)->text(0) == QLatin1String("CUSTOMERS"))
                    tree->setCurrentItem(group->child(k));
            }
        }
    }
    return selector;
}

qvcshots::Scene selectTableScene("select_table", selectTable);

} // namespace
