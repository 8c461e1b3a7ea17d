// Every kind of connection of a connected main window (a query tab idle or
// running, a script running or idle, an inspector, the object tree's
// refresh, a load on its own connection) against every way of losing its
// session: the server restarted, restarted after being away for a while,
// the session aborted by an administrator from a second connection, the
// server killed and started again, the link cut in a relay between console
// and server, and the server frozen for a while.
// Each cell says what the user sees, that the next action reaches the
// server (or ends with the reason), and, from the server's statement log,
// that nothing ran twice.
//
// The frozen server: the driver waits for a reply without a time limit
// unless the data source sets one, and the console sets none, so the
// console behaves alike for every length of freeze; a short one shows it.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <thread>

#include "qtapps/qvconsole/app/connected_window.h"
#include "qtapps/qvconsole/bulk/bulk_test.h"
#include "qtapps/qvconsole/bulk/qvc_loader.h"
#include "qtapps/qvconsole/dbview/object_tree_steps.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_connectionlink.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sessionqueue.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/inspect/qvc_sessionobjectview.h"
#include "qtapps/qvconsole/meta/job_sink.h"
#include "qtapps/qvconsole/meta/statement_log.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/sqlview/qvc_sqledit.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtablewidget.h"

namespace {

using dbviewtest::waitFor;

enum class Row { QueryIdle, QueryRunning, ScriptRunning, ScriptIdle, Inspector, TreeRefresh, Load };
enum class Loss { Restart, AwayRestart, Abort, Kill, Cut, Freeze };

struct Cell {
    Row row;
    Loss loss;
};

const char *rowName(Row row)
{
    switch (row) {
    case Row::QueryIdle:
        return "QueryIdle";
    case Row::QueryRunning:
        return "QueryRunning";
    case Row::ScriptRunning:
        return "ScriptRunning";
    case Row::ScriptIdle:
        return "ScriptIdle";
    case Row::Inspector:
        return "Inspector";
    case Row::TreeRefresh:
        return "TreeRefresh";
    case Row::Load:
        return "Load";
    }
    return "";
}

const char *lossName(Loss loss)
{
    switch (loss) {
    case Loss::Restart:
        return "Restart";
    case Loss::AwayRestart:
        return "AwayRestart";
    case Loss::Abort:
        return "Abort";
    case Loss::Kill:
        return "Kill";
    case Loss::Cut:
        return "Cut";
    case Loss::Freeze:
        return "Freeze";
    }
    return "";
}

std::string cellName(const ::testing::TestParamInfo<Cell> &info)
{
    return std::string(rowName(info.param.row)) + "_" + lossName(info.param.loss);
}

QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/linkloss-statements.log");
}

// How long the server is away or frozen in the cells that say so: longer
// than the console's first try to make a link again, shorter than the
// window in which it goes on trying.
constexpr int awayMs = 3000;

// How long the server holds each IMPORT execution of a load (the header's
// and each data block's): the loss comes while it holds the first block.
constexpr int bulkDelayMs = 8000;

std::vector<std::string> serverSwitches()
{
    return {"--bulk-delay", std::to_string(bulkDelayMs)};
}

class LinkLossTest : public shelltest::ConnectedWindowTest, public ::testing::WithParamInterface<Cell>
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        log.path = logPath();
    }

    void TearDown() override
    {
        if (thaw.joinable())
            thaw.join();
        thawServer();
        ConnectedWindowTest::TearDown();
    }

    Loss loss() const { return GetParam().loss; }
    Database *database() const { return window->currentDatabase(); }

    static bool ended(SQLStatement *statement)
    {
        return statement->state() == SQLStatement::Complete || statement->state() == SQLStatement::Errored;
    }

    static bool idle(SQLScriptView *view)
    {
        return !view->isStatementInFlight() && view->runState() == SQLScriptView::RunState::Idle;
    }

    // The newest run's nodes, newest first.
    static QStringList runNodes(SQLScriptView *view)
    {
        QStringList texts;
        const QList<DataItem *> runs = view->script()->childList();
        if (!runs.isEmpty()) {
            for (DataItem *node : runs.first()->childList())
                texts << node->text();
        }
        return texts;
    }

    // How often the server was sent a statement holding part since the
    // mark.
    int sent(const QString &part) const { return int(log.matching(part).size()); }

    // The session that sent the last statement holding part, from the
    // statement log's line numbers; -1 when none did.
    int sessionThatSent(const QString &part) const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        static const QRegularExpression numbered(QStringLiteral("^(\\d+): "));
        int session = -1;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = numbered.match(line);
            if (match.hasMatch() && line.contains(part))
                session = match.captured(1).toInt();
        }
        return session;
    }

    // Waits until the tree has nothing left to read: what was sent before
    // the loss has been answered, so that each error after it is one that
    // the loss caused (a barrier runs after all that was queued before it).
    void settle(DataItemTree *tree)
    {
        ASSERT_TRUE(waitFor([&] { return !tree->updatesHeld() && database()->metadata()->hooverCount() == 0; }));
        JobSink sink;
        ASSERT_NE(database()->runQuery("select 1 from SYS.OXA_SYSTEM at now", &sink, 1, nullptr, -1), nullptr);
        ASSERT_TRUE(waitFor([&] { return sink.done; }));
    }

    // The sessions the server has, but that of the connection asking.
    QList<int> sessionsOnTheServer()
    {
        Database *other = QvApplication::instance()->addDatabase();
        QList<int> numbers;
        if (SQL_SUCCEEDED(other->connectToDSN(dataSource(), "sys", "sys"))) {
            JobSink sink;
            other->runQuery("select SESSION from SYS.OXA_CURSESSIONS order by SESSION at now", &sink, 1, nullptr, -1);
            EXPECT_TRUE(waitFor([&] { return sink.done; }));
            for (const QString &value : sink.firstValues) {
                if (value.toInt() != other->executor()->session())
                    numbers << value.toInt();
            }
        }
        other->disconnect();
        QvApplication::instance()->removeDatabase(other);
        return numbers;
    }

    int errorUpdatingEntries() const { return int(errorUpdatingTexts().size()); }

    // Each "Error Updating ..." entry of the Messages dock with its lines.
    static QStringList errorUpdatingTexts()
    {
        QStringList texts;
        for (DataItem *entry : QvApplication::instance()->messagesItem()->childList()) {
            if (!entry->text().startsWith(QLatin1String("Error Updating")))
                continue;
            QString text = entry->text();
            for (DataItem *line : entry->childList())
                text += QStringLiteral(" / ") + line->text();
            texts << text;
        }
        return texts;
    }

    QString generalLog() const
    {
        QTabWidget *logs = window->logTabWidget();
        for (int i = 0; logs && i < logs->count(); ++i) {
            if (logs->tabText(i) == QLatin1String("General"))
                return qobject_cast<QPlainTextEdit *>(logs->widget(i))->toPlainText();
        }
        return QString();
    }

    // The server goes away as the column says (the freeze lasts until
    // comeBack). session: the one an administrator aborts.
    void lose(int session)
    {
        switch (loss()) {
        case Loss::Restart:
            ASSERT_TRUE(restartServer());
            break;
        case Loss::AwayRestart:
            stopServerForNow();
            away = true;
            break;
        case Loss::Abort:
            ASSERT_GT(session, 0);
            treesteps::runElsewhere(dataSource(),
                                    QStringLiteral("update SYS.OXA_CURSESSIONS set ABORT=2 where SESSION=%1").arg(session));
            break;
        case Loss::Kill:
            killServer();
            ASSERT_TRUE(startServerAgain());
            break;
        case Loss::Cut:
            EXPECT_GT(cutRelay(), 0);
            break;
        case Loss::Freeze:
            freezeServer();
            away = true;
            // A call the window makes on its own thread may wait for the
            // frozen server: the thaw comes from elsewhere.
            thaw = std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(awayMs));
                thawServer();
            });
            break;
        }
    }

    // For the columns whose server is away or frozen: the action the cell
    // started meanwhile has met it; now the server is back.
    void comeBack()
    {
        if (!away)
            return;
        away = false;
        if (loss() == Loss::AwayRestart) {
            QTest::qWait(awayMs);
            ASSERT_TRUE(startServerAgain());
        } else if (thaw.joinable()) {
            thaw.join();
        }
    }

    // The cell's next action in a query tab: it reaches the server once and
    // completes. Sent while the server is away, it may also end with the
    // reason, unsent, when the server takes longer to come back than the
    // console goes on trying (a loaded machine); the one after it runs.
    void nextQueryRuns(SQLView *view, const QString &marker)
    {
        const QString text = QStringLiteral("select count(*) + %1 from SALES.ORDERS").arg(marker);
        const bool during = away;
        for (int attempt = 0; attempt < 2; ++attempt) {
            execute(view, text);
            QPointer<SQLStatement> next = view->statement();
            ASSERT_NE(next, nullptr);
            ASSERT_EQ(next->sql(), text);
            ASSERT_NO_FATAL_FAILURE(comeBack());
            ASSERT_TRUE(waitFor([&] { return !next || ended(next); }, 90000));
            ASSERT_NE(next, nullptr);
            const QString reason = next->errors().isEmpty() ? QString() : next->errors().first().text();
            if (during && attempt == 0 && next->state() == SQLStatement::Errored && reason.startsWith("08") &&
                sent(marker) == 0) {
                slowReturn = true;
                continue;
            }
            EXPECT_EQ(next->state(), SQLStatement::Complete) << next->text().toStdString() << " " << reason.toStdString();
            break;
        }
        EXPECT_EQ(sent(marker), 1);
    }

    // The same in a script tab.
    void nextScriptRuns(SQLScriptView *view, const QString &marker)
    {
        const bool during = away;
        for (int attempt = 0; attempt < 2; ++attempt) {
            execute(view, QStringLiteral("select count(*) + %1 from SALES.ORDERS").arg(marker));
            ASSERT_NO_FATAL_FAILURE(comeBack());
            ASSERT_TRUE(waitFor([&] { return idle(view); }, 90000));
            const QStringList nodes = runNodes(view);
            if (during && attempt == 0 && nodes.value(0) == "(Script aborted)" && sent(marker) == 0) {
                slowReturn = true;
                continue;
            }
            EXPECT_TRUE(nodes.value(0).startsWith("(Complete, 1 row buffered")) << nodes.join(" | ").toStdString();
            break;
        }
        EXPECT_EQ(sent(marker), 1);
    }

    // View > Refresh Server Explorer after the loss, the server back. A
    // refresh asked while it is away may end with the reason when the
    // server takes longer to come back than the console goes on trying (a
    // loaded machine): then the one after it reads, and errors counts
    // from there.
    void refreshAfterLoss(int *errors)
    {
        const bool during = away;
        window->action(6)->trigger();
        ASSERT_NO_FATAL_FAILURE(comeBack());
        ASSERT_TRUE(waitFor([&] { return database()->metadata()->hooverCount() == 0; }, 90000));
        if (during && errorUpdatingEntries() > *errors &&
            database()->executor()->link()->state() != LinkState::Connected) {
            slowReturn = true;
            *errors = errorUpdatingEntries();
            window->action(6)->trigger();
            ASSERT_TRUE(waitFor([&] { return database()->metadata()->hooverCount() == 0; }, 90000));
        }
    }

    // A load through Tools > Load of two rows with the marker for ID into
    // SALES.ARCHIVE, on a connection of its own; the job.
    Loader *startLoad(int marker)
    {
        const QString file = qvctest::testHome() + QStringLiteral("/linkloss-%1.csv").arg(marker);
        QFile data(file);
        EXPECT_TRUE(data.open(QIODevice::WriteOnly));
        data.write(QStringLiteral("%1,a\n%1,b\n").arg(marker).toUtf8());
        data.close();
        Loader *made = nullptr;
        answerer.act([&](QWidget *dialog) {
            auto *settings = dynamic_cast<LoaderDlg *>(dialog);
            ASSERT_NE(settings, nullptr);
            made = static_cast<Loader *>(settings->job());
            bulktest::field(settings, "Filename:")->setText(file);
            bulktest::field(settings, "Table:")->setText("SALES.ARCHIVE");
            bulktest::button(settings, "Load")->click();
        });
        window->action(40)->trigger();
        return made;
    }

    QString logTab(const QString &name) const
    {
        QTabWidget *logs = window->logTabWidget();
        for (int i = 0; logs && i < logs->count(); ++i) {
            if (logs->tabText(i) == name)
                return qobject_cast<QPlainTextEdit *>(logs->widget(i))->toPlainText();
        }
        return QString();
    }

    // The load reports of the Load / Unload log, oldest first.
    QStringList loadReports() const
    {
        QStringList reports = logTab(QStringLiteral("Load / Unload")).split(QStringLiteral("===========================\n"));
        reports.removeFirst();
        return reports;
    }

    static QString shownValue(QDialog *progress, const char *caption)
    {
        auto *label = progress->findChild<QLabel *>(QString::fromLatin1(caption));
        return label ? label->text() : QString();
    }

    // "Ok" in the progress window: the job goes.
    static void dismiss(QPointer<Loader> job)
    {
        ASSERT_NE(job, nullptr);
        for (QPushButton *button : job->progressDialog()->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("Ok"))
                button->click();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(job.isNull());
    }

    // The first value of a query over a connection of the test's own.
    QString valueOnTheServer(const QString &query)
    {
        Database *other = QvApplication::instance()->addDatabase();
        QString value;
        if (SQL_SUCCEEDED(other->connectToDSN(dataSource(), "sys", "sys"))) {
            JobSink sink;
            other->runQuery(query, &sink, 1, nullptr, -1);
            EXPECT_TRUE(waitFor([&] { return sink.done; }));
            EXPECT_EQ(sink.error, "") << query.toStdString();
            value = sink.firstValues.value(0);
        }
        other->disconnect();
        QvApplication::instance()->removeDatabase(other);
        return value;
    }

    // The cell's next load: it reaches the server once and succeeds. Started
    // while the server is away, it may end with the reason when the server
    // takes longer to come back than the load goes on trying (a loaded
    // machine); the one after it runs.
    void nextLoadRuns(int marker)
    {
        const bool during = away;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int reports = int(loadReports().size());
            const int imports = sent("IMPORT DATA");
            QPointer<Loader> job = startLoad(marker);
            ASSERT_NE(job, nullptr);
            ASSERT_NO_FATAL_FAILURE(comeBack());
            ASSERT_TRUE(waitFor([&] { return loadReports().size() > reports; }, 120000));
            const QString report = loadReports().last();
            const QString state = shownValue(job->progressDialog(), "Progress");
            ASSERT_NO_FATAL_FAILURE(dismiss(job));
            if (during && attempt == 0 && report.contains("Load Failed.") && sent("IMPORT DATA") == imports) {
                slowReturn = true;
                expectedBoxes << QStringLiteral("Load Failed");
                continue;
            }
            EXPECT_TRUE(report.contains("Load succeeded.\nRows loaded: 2.\n")) << report.toStdString();
            EXPECT_EQ(state, "Complete");
            break;
        }
        EXPECT_EQ(valueOnTheServer(QStringLiteral("select count(*) from SALES.ARCHIVE where ID = %1").arg(marker)),
                  "2");
    }

    void runCell();
    void load();
    void queryIdle();
    void queryRunning();
    void scriptRunning();
    void scriptIdle();
    void inspector();
    void treeRefresh();

    metatest::StatementLog log;
    qvctest::ModalAnswerer answerer;
    // The server is away or frozen until comeBack().
    bool away = false;
    std::thread thaw;
    // The server came back after the console had stopped trying once.
    bool slowReturn = false;
    // The titles of the boxes the cell shows on purpose.
    QStringList expectedBoxes;
};

void LinkLossTest::load()
{
    // The cells share a server unless it restarts: each loads rows of its
    // own.
    const int first = 3701 + 10 * int(loss());
    log.setMark();
    QPointer<Loader> job = startLoad(first);
    ASSERT_NE(job, nullptr);
    QDialog *progress = job->progressDialog();
    // The header's IMPORT execution is the set-up's, the second the first
    // data block's: the server holds it, and the load is running.
    ASSERT_TRUE(waitFor([&] { return sent("IMPORT DATA") >= 2 && progress->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(lose(sessionThatSent("IMPORT DATA")));
    ASSERT_NO_FATAL_FAILURE(comeBack());
    ASSERT_TRUE(waitFor([&] { return !loadReports().isEmpty(); }, 120000));
    const QString report = loadReports().last();
    const QString state = shownValue(progress, "Progress");
    // The driver's word for a broken link is no cause.
    EXPECT_FALSE(report.contains("Session has been aborted")) << report.toStdString();
    if (loss() == Loss::Freeze) {
        // Thawed, the server takes the rest of the load.
        EXPECT_TRUE(report.contains("Load succeeded.\nRows loaded: 2.\n")) << report.toStdString();
        EXPECT_EQ(state, "Complete");
    } else {
        // The load is one transaction: it ends, says why where the user is
        // looking, and is not sent again.
        EXPECT_TRUE(report.contains("Load Failed.\n")) << report.toStdString();
        EXPECT_TRUE(state.startsWith("Failed: ") || state.startsWith("Rolled back: ")) << state.toStdString();
        const QString reason = state.section(QStringLiteral(": "), 1);
        // Only the administrator's abort may have been named by the server.
        if (loss() != Loss::Abort) {
            EXPECT_EQ(reason, "The link to the server was lost") << report.toStdString();
        }
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_TRUE(report.contains(reason)) << report.toStdString();
        ASSERT_TRUE(waitFor([&] { return !answerer.seen().isEmpty() && answerer.seen().last().title == "Load Failed"; }));
        EXPECT_TRUE(answerer.seen().last().text.contains(reason)) << answerer.seen().last().text.toStdString();
        expectedBoxes << QStringLiteral("Load Failed");
    }
    EXPECT_EQ(shownValue(progress, "Estimated time remaining:"), "");
    ASSERT_NO_FATAL_FAILURE(dismiss(job));
    EXPECT_EQ(sent("IMPORT :H INTO"), 2) << log.since().join("\n").toStdString();
    // The rows are in the table once when the load went through, else not
    // at all.
    EXPECT_EQ(valueOnTheServer(QStringLiteral("select count(*) from SALES.ARCHIVE where ID = %1").arg(first)),
              loss() == Loss::Freeze ? "2" : "0");
    ASSERT_NO_FATAL_FAILURE(nextLoadRuns(first + 1));
    EXPECT_EQ(sent("IMPORT :H INTO"), 4) << log.since().join("\n").toStdString();
}

void LinkLossTest::queryIdle()
{
    auto *view = newTab<SQLView>(9);
    ASSERT_NE(view, nullptr);
    execute(view, "select count(*) + 3101 from SALES.ORDERS");
    QPointer<SQLStatement> first = view->statement();
    ASSERT_TRUE(waitFor([&] { return first && ended(first); }));
    const QList<SQLExecutor *> own = database()->connectionExecutors();
    ASSERT_EQ(own.size(), 1);

    log.setMark();
    ASSERT_NO_FATAL_FAILURE(lose(own.first()->session()));
    // Found closed before the statement is sent: made again first, and the
    // first Execute after the loss runs.
    ASSERT_NO_FATAL_FAILURE(nextQueryRuns(view, "3102"));
}

void LinkLossTest::queryRunning()
{
    auto *view = newTab<SQLView>(9);
    ASSERT_NE(view, nullptr);
    // Frozen, the server holds the statement; thawed, it finishes it.
    const bool finishes = loss() == Loss::Freeze;
    log.setMark();
    execute(view, finishes ? "select qv_sleep(1500) + 3201" : "select qv_sleep(120000) + 3201");
    QPointer<SQLStatement> running = view->statement();
    ASSERT_NE(running, nullptr);
    ASSERT_TRUE(waitFor([&] { return running->state() == SQLStatement::Executing && running->session() > 0; }));
    ASSERT_TRUE(waitFor([&] { return sent("3201") == 1; }));

    ASSERT_NO_FATAL_FAILURE(lose(running->session()));
    if (finishes) {
        ASSERT_NO_FATAL_FAILURE(comeBack());
        ASSERT_TRUE(waitFor([&] { return !running || ended(running); }, 90000));
        ASSERT_NE(running, nullptr);
        EXPECT_EQ(running->state(), SQLStatement::Complete);
    } else {
        ASSERT_TRUE(waitFor([&] { return !running || ended(running); }, 90000));
        ASSERT_NE(running, nullptr);
        EXPECT_EQ(running->state(), SQLStatement::Errored);
        // The tab shows every record, the lost link's first, each on a line.
        QStringList shown;
        waitFor([&] {
            shown.clear();
            for (QLineEdit *line : view->findChildren<QLineEdit *>(QStringLiteral("errorlineedit")))
                shown << line->text();
            return shown.size() == running->errors().size();
        });
        EXPECT_EQ(shown.size(), running->errors().size()) << shown.join(" | ").toStdString();
        // The lost link's record, or the server's own word for the query it
        // broke off as it went down.
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString &text) {
            return text.startsWith("08") || text.contains("Query aborted");
        })) << shown.join(" | ").toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(nextQueryRuns(view, "3202"));
    // The statement that met the lost link was not sent again.
    EXPECT_EQ(sent("3201"), 1);
}

void LinkLossTest::scriptRunning()
{
    auto *view = newTab<SQLScriptView>(10);
    ASSERT_NE(view, nullptr);
    const bool carriesOn = loss() == Loss::Freeze;
    log.setMark();
    execute(view, QStringLiteral("select qv_sleep(%1) + 3301;\nselect count(*) + 3302 from SALES.ORDERS;\n")
                      .arg(carriesOn ? 1500 : 120000));
    ASSERT_TRUE(waitFor([&] { return sent("3301") == 1; }));
    const int session = sessionThatSent("3301");
    if (!carriesOn) {
        ASSERT_TRUE(runsALongRequest(session));
    }

    ASSERT_NO_FATAL_FAILURE(lose(session));
    if (carriesOn) {
        // A frozen server holds the statement; thawed, the script goes on.
        ASSERT_NO_FATAL_FAILURE(comeBack());
        ASSERT_TRUE(waitFor([&] { return idle(view); }, 90000));
        EXPECT_EQ(sent("3302"), 1);
    } else {
        // The session is gone: the script ends with the reason, whatever
        // "On server error" says, and runs nothing after it.
        ASSERT_TRUE(waitFor([&] { return idle(view); }, 90000));
        EXPECT_EQ(sent("3302"), 0);
        const QStringList nodes = runNodes(view);
        EXPECT_EQ(nodes.value(0), "(Script aborted)") << nodes.join(" | ").toStdString();
        EXPECT_TRUE(nodes.value(1).startsWith("(Errored")) << nodes.join(" | ").toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(nextScriptRuns(view, "3303"));
    EXPECT_EQ(sent("3301"), 1);
}

void LinkLossTest::scriptIdle()
{
    auto *view = newTab<SQLScriptView>(10);
    ASSERT_NE(view, nullptr);
    execute(view, "select count(*) + 3401 from SALES.ORDERS");
    ASSERT_TRUE(waitFor([&] { return idle(view) && sent("3401") == 1; }));
    const int session = sessionThatSent("3401");

    log.setMark();
    ASSERT_NO_FATAL_FAILURE(lose(session));
    ASSERT_NO_FATAL_FAILURE(nextScriptRuns(view, "3402"));

    // Once the session's worker has ended for want of work, the next
    // Execute still reaches the server, and so does a query tab.
    QvApplication *application = QvApplication::instance();
    QvSession *own = application->scriptSession(database()->scriptSessionId());
    ASSERT_NE(own, nullptr);
    SessionQueueProcessor *worker = application->sessionQueueProcessor(own);
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(waitFor([&] { return !worker->isRunning(); }, 90000));
    execute(view, "select count(*) + 3403 from SALES.ORDERS");
    ASSERT_TRUE(waitFor([&] { return idle(view) && sent("3403") == 1; }, 90000));
    auto *query = newTab<SQLView>(9);
    ASSERT_NE(query, nullptr);
    ASSERT_NO_FATAL_FAILURE(nextQueryRuns(query, "3404"));
}

void LinkLossTest::inspector()
{
    DataItemTree *tree = window->databaseView()->objectTree(database());
    QTreeWidgetItem *entry = treesteps::entryAt(tree, "Sessions");
    ASSERT_NE(entry, nullptr);
    tree->setCurrentItem(entry);
    window->databaseView()->displayDataItem(static_cast<DataItemTreeItem *>(entry)->dataItem(),
                                            database()->metadata(), tree, 0, true, false);
    auto *view = qobject_cast<SessionsObjectView *>(window->databaseView()->objectViewStack()->currentWidget());
    ASSERT_NE(view, nullptr);
    const int before = database()->executor()->session();
    ASSERT_TRUE(waitFor([&] { return view->grid()->rowCount() > 0; }, 60000));
    ASSERT_NO_FATAL_FAILURE(settle(tree));

    int errors = errorUpdatingEntries();
    log.setMark();
    ASSERT_NO_FATAL_FAILURE(lose(before));
    // The user asks for the list again.
    ASSERT_NO_FATAL_FAILURE(refreshAfterLoss(&errors));
    // It shows the sessions of the server that is back, the console's own
    // among them, numbers in numeric order.
    const auto listed = [&] {
        QList<int> numbers;
        for (int row = 0; row < view->grid()->rowCount(); ++row)
            numbers << view->grid()->item(row, 0)->text().toInt();
        return numbers;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            return database()->metadata()->hooverCount() == 0 && listed().contains(database()->executor()->session());
        },
        90000))
        << database()->executor()->session();
    // Only the sessions of the server as it is now: none of the old one's.
    QList<int> now = sessionsOnTheServer();
    QList<int> shown = listed();
    std::sort(now.begin(), now.end());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, now);
    EXPECT_EQ(errorUpdatingEntries(), errors) << errorUpdatingTexts().join("\n").toStdString();
}

void LinkLossTest::treeRefresh()
{
    ASSERT_NO_FATAL_FAILURE(settle(window->databaseView()->objectTree(database())));
    int errors = errorUpdatingEntries();
    const int session = database()->executor()->session();
    log.setMark();
    ASSERT_NO_FATAL_FAILURE(lose(session));
    ASSERT_NO_FATAL_FAILURE(refreshAfterLoss(&errors));
    // The tree reads again from the server that is back, with no error.
    ASSERT_TRUE(waitFor([&] { return database()->metadata()->hooverCount() == 0 && !log.matching("OXA_SCHEMA").isEmpty(); },
                        90000));
    EXPECT_EQ(errorUpdatingEntries(), errors) << errorUpdatingTexts().join("\n").toStdString();
    // A second refresh reads again too.
    log.setMark();
    window->action(6)->trigger();
    ASSERT_TRUE(waitFor([&] { return database()->metadata()->hooverCount() == 0 && !log.matching("OXA_SCHEMA").isEmpty(); },
                        90000));
    EXPECT_EQ(errorUpdatingEntries(), errors) << errorUpdatingTexts().join("\n").toStdString();
}

void LinkLossTest::runCell()
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    switch (GetParam().row) {
    case Row::QueryIdle:
        queryIdle();
        break;
    case Row::QueryRunning:
        queryRunning();
        break;
    case Row::ScriptRunning:
        scriptRunning();
        break;
    case Row::ScriptIdle:
        scriptIdle();
        break;
    case Row::Inspector:
        inspector();
        break;
    case Row::TreeRefresh:
        treeRefresh();
        break;
    case Row::Load:
        load();
        break;
    }
    // The link came back within the console's retry: no "Reconnect
    // failed." (an unexpected box is answered and recorded).
    for (const qvctest::ModalAnswerer::Seen &box : answerer.seen()) {
        if (!(slowReturn && box.title == "Reconnect failed.") && !expectedBoxes.contains(box.title) &&
            box.className != "LoaderDlg")
            ADD_FAILURE() << box.title.toStdString() << ": " << box.text.toStdString();
    }
}

std::vector<Cell> cellsOf(std::initializer_list<Loss> losses)
{
    std::vector<Cell> cells;
    for (Loss loss : losses) {
        for (Row row : {Row::QueryIdle, Row::QueryRunning, Row::ScriptRunning, Row::ScriptIdle, Row::Inspector,
                        Row::TreeRefresh, Row::Load})
            cells.push_back({row, loss});
    }
    return cells;
}

#ifndef QV_RELAYED
class LinkLoss : public LinkLossTest
{
protected:
    static void SetUpTestSuite() { startCatalogueServer(logPath(), serverSwitches()); }
};

TEST_P(LinkLoss, Cell)
{
    runCell();
}

INSTANTIATE_TEST_SUITE_P(Table, LinkLoss,
                         ::testing::ValuesIn(cellsOf({Loss::Restart, Loss::AwayRestart, Loss::Abort, Loss::Kill,
                                                      Loss::Freeze})),
                         cellName);
#else
// Built as a program of its own: the relay stands between the data source
// and the server from the program's first server on.
class RelayedLinkLoss : public LinkLossTest
{
protected:
    static void SetUpTestSuite()
    {
        QFile::remove(logPath());
        std::vector<std::string> switches = {"--fixture", QV_FIXTURES "/console/catalogue.sql", "--log-statements",
                                             logPath().toStdString()};
        for (const std::string &own : serverSwitches())
            switches.push_back(own);
        startServerBehindRelay(switches);
    }
};

TEST_P(RelayedLinkLoss, Cell)
{
    runCell();
}

INSTANTIATE_TEST_SUITE_P(Table, RelayedLinkLoss, ::testing::ValuesIn(cellsOf({Loss::Cut})), cellName);
#endif

} // namespace
