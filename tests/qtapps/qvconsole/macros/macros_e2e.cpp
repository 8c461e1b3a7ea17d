// Macros in a connected console against qvtestserver: the View menu and the
// object tree's context menu offer the macros of the user's folder for the
// selections their rules accept; nothing a macro file declares runs before
// a trigger; a triggered macro's script runs on script sessions, with
// includes, a prompt and shell commands, and reports to Messages and the
// Actions log.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDockWidget>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidgetItem>

#include <functional>
#include <memory>
#include <vector>

#include "qtapps/qvconsole/app/connected_window.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/dbview/tree_waits.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/macros/qvc_barchart.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macrochart.h"
#include "qtapps/qvconsole/macros/qvc_macroactionlistener.h"
#include "qtapps/qvconsole/macros/qvc_macrocontrols.h"
#include "qtapps/qvconsole/macros/qvc_macroscripts.h"
#include "qtapps/qvconsole/macros/qvc_macrotablewidget.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/meta/job_sink.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/statement_log.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/popup_entries.h"

#include "lauxlib.h"
#include "libs/lua/qvhostapi.h"
#include "lua.h"
#include "lualib.h"

namespace {

QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/macros-statements.log");
}

QString markerPath()
{
    return qvctest::testHome() + QStringLiteral("/macro-ran.marker");
}

QString shellFolder()
{
    return qvctest::testHome() + QStringLiteral("/shell");
}

// Bounds a hang only: a loaded machine answers late, never not at all.
bool waitFor(const std::function<bool()> &done, int ms = 60000)
{
    return dbviewtest::waitFor(done, ms);
}

class Recorder : public MacroActionListener
{
public:
    void macroActionTriggered(MacroAction *action) override { selections.append(action->selection()); }
    QList<QList<DataItem *>> selections;
};

// Whether anything listens to a signal of an object: QObject keeps the
// question to itself and its kind, and answers it through a member pointer.
struct Listeners : QObject
{
    static bool any(const QObject *object, const QMetaMethod &signal)
    {
        return (object->*(&Listeners::isSignalConnected))(signal);
    }
};

class Macros : public shelltest::ConnectedWindowTest
{
protected:
    static void SetUpTestSuite() { startCatalogueServer(logPath(), {"--user", "fred:fred-pw"}); }

    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override
    {
        ServerTest::SetUp();
        log.path = logPath();
        log.joinLines = true;
        QDir(MacroManager::userMacroFolder()).removeRecursively();
        QDir(shellFolder()).removeRecursively();
        QDir().mkpath(shellFolder());
        QFile::remove(markerPath());
    }

    void TearDown() override
    {
        // A macro's run listens to the window's word of closed sessions
        // until it ends: the test ends once its runs have, however slowly
        // they go, so that none is cut off by the closing window and left
        // behind when the program ends.
        if (window) {
            EXPECT_TRUE(runsEnded()) << "a macro's run never ended";
        }
        report.reset();
        macro.reset();
        ConnectedWindowTest::TearDown();
        QDir(MacroManager::userMacroFolder()).removeRecursively();
    }

    // Until no macro's run is left: a run listens to the window's word of
    // closed sessions until it ends.
    bool runsEnded()
    {
        const QMetaMethod runs = QMetaMethod::fromSignal(&MainWindow::qvSessionDestroyed);
        return waitFor([&] { return !Listeners::any(window, runs); });
    }

    // Copies fixture macro files (and include files) into the user folder.
    void install(const QStringList &names)
    {
        for (const QString &name : names) {
            QFile source(QStringLiteral(QV_FIXTURES "/macros/") + name);
            ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << name.toStdString();
            QByteArray bytes = source.readAll();
            bytes.replace("@DIR@", shellFolder().toUtf8()).replace("@MARK@", markerPath().toUtf8());
            ASSERT_TRUE(qvctest::writeBytes(MacroManager::userMacroFolder() + "/" + name, bytes));
        }
    }

    void open()
    {
        openWindow();
        view = window->databaseView();
    }

    DataItemTree *tree() const { return view->objectTree(view->currentDatabase()); }

    QTreeWidgetItem *expand(QTreeWidgetItem *parent, const QString &text)
    {
        return dbviewtest::expandEntry(parent, text);
    }

    // Selects these entries of SALES (tables, views) and nothing else.
    QList<DataItem *> select(const QStringList &tables, const QStringList &views = {})
    {
        QTreeWidgetItem *schemas = expand(tree()->topLevelItem(0), "Schemas");
        QTreeWidgetItem *sales = expand(schemas, "SALES");
        tree()->clearSelection();
        QList<DataItem *> chosen;
        auto pick = [&](const QString &folder, const QStringList &names) {
            if (names.isEmpty())
                return;
            QTreeWidgetItem *parent = expand(sales, folder);
            for (const QString &name : names) {
                QTreeWidgetItem *entry = expand(parent, name);
                EXPECT_NE(entry, nullptr) << name.toStdString();
                if (!entry)
                    continue;
                entry->setSelected(true);
                chosen.append(tree()->dataItemFor(tree()->indexFromItem(entry)));
            }
        };
        pick("Tables", tables);
        pick("Views", views);
        return chosen;
    }

    // The context menu of the tree's selection as the user sees it.
    QStringList contextMenu(const QString &choose = QString())
    {
        return widgettest::popup(
            [&] {
                QWidget *viewport = tree()->viewport();
                QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
                QApplication::sendEvent(viewport, &event);
            },
            choose);
    }

    static QStringList macroEntries(const QStringList &entries)
    {
        static const QStringList macros{"Slab usage", "Count rows", "Describe table", "View sources",
                                        "Armed macro", "Run script", "Failing shell"};
        QStringList found;
        for (const QString &entry : entries) {
            if (macros.contains(entry))
                found << entry;
        }
        return found;
    }

    QMenu *submenu(QMenu *in, const QString &title) const
    {
        for (QAction *action : in->actions()) {
            if (action->menu() && action->menu()->title() == title)
                return action->menu();
        }
        return nullptr;
    }

    QMenu *viewMenu() const
    {
        for (QMenu *each : window->findChildren<QMenu *>()) {
            if (each->title() == "&View")
                return each;
        }
        return nullptr;
    }

    QString logTab(const QString &name) const
    {
        QTabWidget *tabs = window->logTabWidget();
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            if (tabs->tabText(i) == name) {
                if (auto *text = qobject_cast<QPlainTextEdit *>(tabs->widget(i)))
                    return text->toPlainText();
            }
        }
        return QString();
    }

    // Messages entries after the first `from`: "where|message|sql".
    static QStringList messages(int from)
    {
        DataItem *root = QvApplication::instance()->messagesItem();
        QStringList texts;
        for (int i = from; i < root->childCount(); ++i) {
            DataItem *entry = root->child(i);
            QStringList parts{entry->text()};
            for (int j = 0; j < entry->childCount(); ++j)
                parts << entry->child(j)->text();
            texts << parts.join('|');
        }
        return texts;
    }

    Macro *macroNamed(const QString &actionText) const
    {
        for (Macro *each : QvApplication::instance()->macroManager()->macros()) {
            if (each->actionText() == actionText)
                return each;
        }
        return nullptr;
    }

    // Triggers the macro from the View menu, as a user would, and waits for
    // the run to end.
    void trigger(const QString &actionText)
    {
        QMenu *menu = viewMenu();
        ASSERT_NE(menu, nullptr);
        emit menu->aboutToShow();
        Macro *macro = macroNamed(actionText);
        ASSERT_NE(macro, nullptr);
        ASSERT_TRUE(macro->action()->isVisible());
        macro->action()->trigger();
    }

    // A report built in the test on the window's connection, for a macro
    // given as text.
    MacroReportView *build(const QString &reportXml, const QList<DataItem *> &selection = {})
    {
        report.reset();
        macro = std::make_unique<Macro>();
        EXPECT_TRUE(macro->loadText(MacroManager::userMacroFolder() + "/t.xml",
                                    "<qv7macro type=\"objectaction\" debug=\"true\">" + reportXml + "</qv7macro>"));
        report = std::make_unique<MacroReportView>(macro.get(), selection, window->currentDatabase());
        return report.get();
    }

    QString eval(const QString &xml, QObject *context = nullptr)
    {
        QDomDocument document;
        EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
        return report->evalElement(document.documentElement(), context);
    }

    // A selected object of kind "table" with that name.
    DataItem *selected(const QString &name)
    {
        auto *item = new DataItem;
        item->setObjectName("table");
        item->setProperty("name", name, false);
        owned.emplace_back(item);
        return item;
    }

    metatest::StatementLog log;
    DatabaseView *view = nullptr;
    int messagesBefore = 0;
    std::unique_ptr<Macro> macro;
    std::unique_ptr<MacroReportView> report;
    std::vector<std::unique_ptr<DataItem>> owned;
};

TEST_F(Macros, MenusOfferExactlyTheMacrosWhoseRulesAcceptTheSelection)
{
    install({"a_reports.xml", "b_rowcount.xml", "c_onetable.xml", "d_views.xml"});
    open();

    // The View menu: the macro for no selection under its menu path.
    QMenu *reports = submenu(viewMenu(), "Reports");
    ASSERT_NE(reports, nullptr);
    QMenu *disk = submenu(reports, "Disk");
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(widgettest::menuEntries(disk), QStringList({"Slab usage"}));
    emit viewMenu()->aboutToShow();
    EXPECT_TRUE(macroNamed("Slab usage")->action()->isVisible());
    EXPECT_EQ(macroNamed("Slab usage")->action()->toolTip(), "Slab usage of the server");

    struct Case {
        QStringList tables;
        QStringList views;
        QStringList offered;
    } cases[] = {
        {{"CUSTOMERS"}, {}, {"Count rows", "Describe table"}},
        {{"CUSTOMERS", "ORDERS"}, {}, {"Count rows"}},
        {{}, {"NORTH_CUSTOMERS"}, {"View sources"}},
        {{"CUSTOMERS"}, {"NORTH_CUSTOMERS"}, {"View sources"}},
    };
    for (const Case &each : cases) {
        const QList<DataItem *> selection = select(each.tables, each.views);
        const QStringList entries = contextMenu();
        EXPECT_EQ(macroEntries(entries), each.offered) << entries.join(',').toStdString();
        // One separator parts the object actions from the macros.
        const qsizetype first = entries.indexOf(each.offered.first());
        EXPECT_TRUE(first == 0 || entries.value(first - 1) == "-") << entries.join(',').toStdString();
        Macro *macro = macroNamed(each.offered.first());
        EXPECT_EQ(macro->action()->listener(), static_cast<MacroActionListener *>(view));
        Recorder recorder;
        macro->action()->setListener(&recorder);
        macro->action()->trigger();
        ASSERT_EQ(recorder.selections.size(), 1);
        EXPECT_EQ(recorder.selections[0], selection);
    }

    // The View menu takes the shared actions back, without the selection a
    // context menu left on them.
    Macro *both = macroNamed("Count rows");
    select({"CUSTOMERS"});
    contextMenu();
    EXPECT_FALSE(both->action()->selection().isEmpty());
    ASSERT_NE(submenu(viewMenu(), "Tables"), nullptr);
    EXPECT_EQ(widgettest::menuEntries(submenu(viewMenu(), "Tables")), QStringList({"Count rows"}));
    emit viewMenu()->aboutToShow();
    EXPECT_TRUE(both->action()->selection().isEmpty());
    EXPECT_EQ(both->action()->listener(), static_cast<MacroActionListener *>(window));
}

TEST_F(Macros, LoadingListingAndMenusRunNothingAMacroDeclares)
{
    install({"b_rowcount.xml", "e_armed.xml", "run.xml", "inc/first.sql", "inc/second.sql", "inc/empty.sql"});
    open();
    select({"CUSTOMERS"});
    log.setMark();
    for (QMenu *each : window->findChildren<QMenu *>()) {
        emit each->aboutToShow();
        emit each->aboutToHide();
    }
    EXPECT_EQ(macroEntries(contextMenu()), QStringList({"Count rows"}));
    QvApplication::instance()->macroManager()->loadUserMacros();
    window->refreshMacroActions();
    select({"CUSTOMERS", "ORDERS"});
    contextMenu();

    // The declared availability probe reached the server, and nothing of
    // what the macros would run (the object tree loads what it shows).
    EXPECT_TRUE(waitFor([&] { return log.since().join('\n').contains("explain select * from \"SALES\".\"CUSTOMERS\""); }))
        << log.since().join('\n').toStdString();
    const QString sent = log.since().join('\n');
    for (const char *never : {"ARCHIVE", "macro ran", "as fred", "NO_SUCH", "connect", "O''Brien"})
        EXPECT_FALSE(sent.contains(never, Qt::CaseInsensitive)) << never;
    EXPECT_FALSE(QFile::exists(markerPath()));
    EXPECT_TRUE(QDir(shellFolder()).isEmpty());
    EXPECT_EQ(QvApplication::instance()->scriptSessionIds(), QList<int>());
}

TEST_F(Macros, AScriptMacroRunsItsStatementsOnTheRightSessionsInOrder)
{
    install({"run.xml", "inc/first.sql", "inc/second.sql", "inc/empty.sql"});
    open();
    const int messagesBefore = QvApplication::instance()->messagesItem()->childCount();
    log.setMark();

    qvctest::ModalAnswerer answerer;
    answerer.act([](QWidget *dialog) {
        dialog->findChild<QLineEdit *>()->setText("O'Brien");
        QMetaObject::invokeMethod(dialog, "accept");
    });
    trigger("Run script");
    ASSERT_TRUE(waitFor([&] { return logTab("Actions").contains("after shell"); }, 30000)) << logTab("Actions").toStdString();

    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Change Script Variable who");

    // Statement by statement, each with its session's number on the log.
    static const QRegularExpression numbered("^(\\d+): (?:DECLARE SQL_CUR\\w+ CURSOR FOR )?(.*?)(?: FOR READ ONLY)?$",
                                             QRegularExpression::DotMatchesEverythingOption);
    QStringList order;
    QMap<QString, QString> sessionOf;
    QFile raw(logPath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly) && raw.seek(log.mark));
    for (const QString &line : QString::fromUtf8(raw.readAll()).split('\n')) {
        const QRegularExpressionMatch match = numbered.match(line);
        if (!match.hasMatch())
            continue;
        const QString text = match.captured(2);
        if (!text.startsWith("select '") && !text.contains("O''Brien") && !text.contains("NO_SUCH"))
            continue;
        order << match.captured(2);
        sessionOf.insert(match.captured(2), match.captured(1));
    }
    const QStringList expected{
        "select 'as fred' from SALES.CUSTOMERS where ID = 1",
        "select 'back as sys' from SALES.CUSTOMERS where ID = 2",
        "select 'first include' from SALES.CUSTOMERS where ID = 1",
        "select 'second include' from SALES.CUSTOMERS where ID = 1",
        "select 'first again' from SALES.CUSTOMERS where ID = 1",
        "select ID from SALES.CUSTOMERS where NAME = 'O''Brien'",
        "select * from NO_SUCH_TABLE",
        "select 'after shell' from SALES.CUSTOMERS where ID = 3",
    };
    EXPECT_EQ(order, expected);
    const QString sys = sessionOf.value(expected[1]);
    EXPECT_NE(sessionOf.value(expected[0]), sys);
    for (qsizetype i = 2; i < expected.size(); ++i)
        EXPECT_EQ(sessionOf.value(expected[i]), sys) << expected[i].toStdString();

    // The shell command ran in shell_dir, through the shell.
    QFile out(shellFolder() + "/shell-out.txt");
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "MADE BY MACRO\n");

    // One message for the one failure; successes in the Actions log, the
    // password masked.
    const QStringList shown = messages(messagesBefore);
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith("Failed to execute macro script SQL statement|")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith("|select * from NO_SUCH_TABLE")) << shown[0].toStdString();
    const QString actions = logTab("Actions");
    EXPECT_TRUE(actions.contains("connect to qvtest user fred password ********")) << actions.toStdString();
    EXPECT_FALSE(actions.contains("fred-pw"));
    EXPECT_EQ(actions.count("select 'first include'"), 1);
    EXPECT_FALSE(actions.contains("NO_SUCH_TABLE"));
    // The connect's own session went with the disconnect.
    EXPECT_EQ(QvApplication::instance()->scriptSessionIds().size(), 1);
}

TEST_F(Macros, AFailingShellCommandStopsTheRunWithItsReport)
{
    install({"failshell.xml"});
    open();
    const int messagesBefore = QvApplication::instance()->messagesItem()->childCount();
    log.setMark();
    trigger("Failing shell");
    ASSERT_TRUE(waitFor([&] { return !messages(messagesBefore).isEmpty(); }));
    // Whatever the run would have sent after the shell command, it sent
    // before it ended.
    ASSERT_TRUE(runsEnded());
    const QStringList shown = messages(messagesBefore);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Failed to execute macro script shell command|ls /no/such/folder/at/all\n"
                                    "exit status 2\n"))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("No such file or directory")) << shown[0].toStdString();
    EXPECT_TRUE(log.since().join('\n').contains("select 'before'"));
    EXPECT_FALSE(log.since().join('\n').contains("select 'never'"));
}

TEST_F(Macros, AMissingIncludeIsReportedAndEndsTheMacrosScript)
{
    ASSERT_TRUE(qvctest::writeBytes(MacroManager::userMacroFolder() + "/inc.xml",
                                    "<qv7macro type=\"objectaction\"><menu>Run</menu><actiontext>Missing include"
                                    "</actiontext><script>include <![CDATA[no<such>.sql]]>;\nselect 'never' from "
                                    "SALES.CUSTOMERS where ID = 1;\n</script></qv7macro>"));
    open();
    log.setMark();
    trigger("Missing include");
    ASSERT_TRUE(waitFor([&] { return logTab("macros").contains("Cannot open file"); }));
    ASSERT_TRUE(runsEnded());
    EXPECT_EQ(logTab("macros").trimmed(), "Cannot open file " + MacroManager::userMacroFolder() + "/no<such>.sql");
    EXPECT_FALSE(log.since().join('\n').contains("select 'never'"));
}

TEST_F(Macros, ARunWhoseSessionIsClosedEndsWithAMessage)
{
    ASSERT_TRUE(qvctest::writeBytes(MacroManager::userMacroFolder() + "/lost.xml",
                                    "<qv7macro type=\"objectaction\"><menu>Run</menu><actiontext>Lost session"
                                    "</actiontext><script>shell \"sleep 1\";\nselect 'too late' from "
                                    "SALES.CUSTOMERS where ID = 1;\n</script></qv7macro>"));
    open();
    const int messagesBefore = QvApplication::instance()->messagesItem()->childCount();
    log.setMark();
    trigger("Lost session");
    // While the shell command runs the user closes the script session.
    ASSERT_TRUE(waitFor([&] { return logTab("Actions").contains("sleep 1"); }));
    ASSERT_EQ(QvApplication::instance()->scriptSessionIds().size(), 1);
    QvApplication::instance()->destroyScriptSession(QvApplication::instance()->scriptSessionIds().first());
    ASSERT_TRUE(waitFor([&] { return !messages(messagesBefore).isEmpty(); }));
    EXPECT_EQ(messages(messagesBefore),
              QStringList({"Failed to execute macro script SQL statement|the script session was closed|"
                           "select 'too late' from SALES.CUSTOMERS where ID = 1"}));
    EXPECT_FALSE(log.since().join('\n').contains("too late"));
}

// Past the time limit a shell command is stopped, with what it started, and
// the run ends with the report.
TEST_F(Macros, AShellCommandPastTheLimitIsStoppedWithWhatItStartedAndEndsTheRun)
{
    struct ShortLimit
    {
        ShortLimit() { MacroScriptRunner::setShellTimeout(1000); }
        ~ShortLimit() { MacroScriptRunner::setShellTimeout(300000); }
    } limit;
    const QString pidFile = shellFolder() + "/sleep.pid";
    const QString command = "sleep 60 &amp; echo $! &gt; " + pidFile + "; wait";
    ASSERT_TRUE(qvctest::writeBytes(MacroManager::userMacroFolder() + "/slow.xml",
                                    ("<qv7macro type=\"objectaction\"><menu>Run</menu><actiontext>Slow shell"
                                     "</actiontext><script>shell '" + command + "';\nselect 'never' from "
                                     "SALES.CUSTOMERS where ID = 1;\n</script></qv7macro>")
                                        .toUtf8()));
    open();
    const int messagesBefore = QvApplication::instance()->messagesItem()->childCount();
    log.setMark();
    trigger("Slow shell");
    ASSERT_TRUE(waitFor([&] { return !messages(messagesBefore).isEmpty(); }, 30000));
    const QStringList shown = messages(messagesBefore);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Failed to execute macro script shell command|sleep 60 & echo $! > " + pidFile +
                                    "; wait\nthe command was stopped after 1000 ms"))
        << shown[0].toStdString();
    // The background sleep went with the shell. (On a machine so slow that
    // the shell was stopped before it wrote the number, nothing was left
    // running to look for.)
    QFile pid(pidFile);
    if (pid.open(QIODevice::ReadOnly)) {
        const QByteArray number = pid.readAll().trimmed();
        ASSERT_FALSE(number.isEmpty());
        const QString stat = "/proc/" + QString::fromLatin1(number) + "/stat";
        auto gone = [&] {
            QFile file(stat);
            if (!file.open(QIODevice::ReadOnly))
                return true;
            // A zombie waits only for its parent to read its status.
            const QByteArray line = file.readAll();
            const int close = line.lastIndexOf(')');
            return close > 0 && line.mid(close + 2, 1) == "Z";
        };
        EXPECT_TRUE(waitFor(gone)) << "process " << number.constData() << " still runs";
    }
    // The run ended with the report: nothing after the command is sent.
    EXPECT_FALSE(log.since().join('\n').contains("select 'never'"));
}

// ---------------------------------------------------------------- Tam elements

// A Tam element's statements run on the macro's own session, as the
// report's connection, and report into the macro's results for that run
// only; a chunk that fails half way keeps what it did until then.
TEST_F(Macros, ATamChunkReadsItsStatementsRowsAndAFailureHalfWayEndsItsRunOnly)
{
    open();
    build("<report>"
          "<tamscript id=\"read\" value=\"r = sql('select NAME from SALES.CUSTOMERS order by ID') "
          "names = r.rows[1].name .. ',' .. r.rows[3].name print('names: ' .. names)\"/>"
          "<tamscript id=\"copy\" value=\"copied = names\"/>"
          "<tamscript id=\"half\" value=\"before = sql('select count(*) as N from SALES.CUSTOMERS').rows[1].n "
          "error('half way') after = 1\"/>"
          "<tamscript id=\"missing\" value=\"bad = sql('select * from SALES.NO_SUCH_TABLE').status\"/>"
          "<tamscript id=\"syntax\" value=\"x = = 1\"/>"
          "<tamscript id=\"marker\" value=\"print('after the syntax error')\"/>"
          "</report>");
    auto tam = [&](const char *id) { return qobject_cast<TamScript *>(report->findObject(id, nullptr)); };
    auto global = [&](const char *name) {
        lua_State *state = macro->luaState();
        lua_getglobal(state, name);
        const QString value = lua_isnil(state, -1) ? QStringLiteral("nil") : QString::fromUtf8(lua_tostring(state, -1));
        lua_pop(state, 1);
        return value;
    };
    QSignalSpy done(tam("read"), SIGNAL(done()));
    log.setMark();
    tam("read")->execute();
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(global("names"), "Ann,Cid");
    EXPECT_EQ(log.since().filter("select NAME from SALES.CUSTOMERS order by ID").size(), 1);
    ASSERT_NE(macro->scriptResults(), nullptr);
    EXPECT_EQ(macro->scriptResults()->rowCount(), 3);
    EXPECT_EQ(macro->scriptResults()->value(0, 0), u"Ann");
    ASSERT_TRUE(waitFor([&] { return logTab("<output>").contains("names: Ann,Cid"); }))
        << logTab("<output>").toStdString();
    tam("copy")->execute();
    EXPECT_EQ(global("copied"), "Ann,Cid");

    // Failing half way: what ran before the error stays, nothing after it
    // runs, the error shows once, and the next run starts afresh.
    QSignalSpy halfDone(tam("half"), SIGNAL(done()));
    tam("half")->execute();
    EXPECT_EQ(halfDone.count(), 1);
    EXPECT_EQ(global("before"), "3");
    EXPECT_EQ(global("after"), "nil");
    EXPECT_EQ(macro->scriptResults()->rowCount(), 1);
    ASSERT_TRUE(waitFor([&] { return logTab("<output>").contains("half way"); }));
    tam("missing")->execute();
    EXPECT_EQ(global("bad"), "1");
    tam("read")->execute();
    EXPECT_EQ(macro->scriptResults()->rowCount(), 3);

    // A syntax error shows once, on one line.
    QSignalSpy syntaxDone(tam("syntax"), SIGNAL(done()));
    tam("syntax")->execute();
    EXPECT_EQ(syntaxDone.count(), 0);
    ASSERT_TRUE(waitFor([&] { return logTab("<output>").contains("lua parse failure"); }));
    // A line written after it: a second report of the error would be there
    // before this one.
    tam("marker")->execute();
    ASSERT_TRUE(waitFor([&] { return logTab("<output>").contains("after the syntax error"); }))
        << logTab("<output>").toStdString();
    const QStringList lines = logTab("<output>").split('\n');
    EXPECT_EQ(lines.filter("lua parse failure").size(), 1) << logTab("<output>").toStdString();
    EXPECT_EQ(lines.filter("lua parse failure").value(0).contains("[string \"macro script\"]:1:"), true)
        << logTab("<output>").toStdString();
    EXPECT_EQ(lines.filter("half way").size(), 1) << logTab("<output>").toStdString();

    // After the runs no statement of this thread reports into the macro's
    // results: sql() of a state the engine does not run answers with its text.
    lua_State *other = luaL_newstate();
    luaL_openlibs(other);
    lua_sethostcallbacks(other, &qvSqlHostFunction, &qvShellHostFunction);
    ASSERT_EQ(luaL_dostring(other, "answer = type(sql('select 1 from SALES.CUSTOMERS'))"), LUA_OK);
    lua_getglobal(other, "answer");
    EXPECT_STREQ(lua_tostring(other, -1), "string");
    lua_close(other);
}

// ---------------------------------------------------------------- reports

TEST_F(Macros, TriggeringAReportMacroOpensItsTabOfControlsAndDataWidgets)
{
    install({"g_report.xml"});
    open();
    const int tabs = view->count();
    trigger("Customer report");
    ASSERT_EQ(view->count(), tabs + 1);
    EXPECT_EQ(view->tabText(view->currentIndex()), "Customer report");
    auto *report = dynamic_cast<MacroReportView *>(view->currentWidget());
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->database(), window->currentDatabase());
    EXPECT_NE(report->sqlProcessor(), nullptr);
    EXPECT_EQ(report->userName(), "SYS");
    EXPECT_NE(qobject_cast<MacroChartWidget *>(report->findWidget("chart", nullptr)), nullptr);
    auto *table = qobject_cast<MacroTableWidget *>(report->findWidget("table", nullptr));
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isVisible());
    auto *refresh = qobject_cast<MacroButton *>(report->findWidget("refresh", nullptr));
    ASSERT_NE(refresh, nullptr);
    EXPECT_TRUE(refresh->isVisible());
    EXPECT_EQ(refresh->text(), "Refresh");
    EXPECT_EQ(refresh->width(), 90);
    EXPECT_NE(qobject_cast<MacroLabel *>(report->findWidget("title", nullptr)), nullptr);
}

// Reports that once killed the console: widgets placed outside the grid,
// and more widgets without a place than Qt can paint in one cell. Each
// opens in a tab of the connected window with what it can show, and the
// macros log says what was done in place of what the file asks.
TEST_F(Macros, ReportsBeyondTheGridAndTheWidgetBoundOpenAndSaySo)
{
    const QByteArray head = "<qv7macro type=\"objectaction\"><menu>Reports</menu><actiontext>";
    ASSERT_TRUE(qvctest::writeBytes(
        MacroManager::userMacroFolder() + "/places.xml",
        head + "Far places</actiontext><report>\n"
               "<widget type=\"label\" id=\"a\" row=\"0\" column=\"-1\">a</widget>\n"
               "<widget type=\"label\" id=\"b\" row=\"-1\">b</widget>\n"
               "<widget type=\"label\" id=\"c\" column=\"2147483647\">c</widget>\n"
               "<widget type=\"label\" id=\"d\" rowspan=\"2147483647\">d</widget>\n"
               "<widget type=\"label\" id=\"e\" colspan=\"2147483647\">e</widget>\n"
               "</report></qv7macro>\n"));
    ASSERT_TRUE(qvctest::writeBytes(MacroManager::userMacroFolder() + "/crowd.xml",
                                    head + "Crowd</actiontext><report>\n" +
                                        QByteArray("<widget type=\"label\">x</widget>\n").repeated(30000) +
                                        "</report></qv7macro>\n"));
    open();
    for (const QString &title : {QStringLiteral("Far places"), QStringLiteral("Crowd")}) {
        const int tabs = view->count();
        trigger(title);
        ASSERT_EQ(view->count(), tabs + 1) << title.toStdString();
        auto *shown = dynamic_cast<MacroReportView *>(view->currentWidget());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(view->tabText(view->currentIndex()), title);
        EXPECT_FALSE(shown->grab().isNull());
        QApplication::processEvents();
    }
    auto *far = dynamic_cast<MacroReportView *>(view->widget(view->count() - 2));
    ASSERT_NE(far, nullptr);
    for (const char *id : {"a", "b", "c", "d", "e"}) {
        QWidget *label = far->findWidget(id, nullptr);
        ASSERT_NE(label, nullptr) << id;
        EXPECT_GE(far->gridLayout()->indexOf(label), 0) << id;
    }
    const QString places = MacroManager::userMacroFolder() + "/places.xml";
    const QString crowd = MacroManager::userMacroFolder() + "/crowd.xml";
    EXPECT_EQ(logTab("macros").trimmed().split('\n'),
              QStringList({"Macro file " + places + ": the widget at line 2 asks for column -1, outside the report's "
                                                    "grid: it takes column 0",
                           "Macro file " + places + ": the widget at line 3 asks for row -1, outside the report's grid: "
                                                    "it takes row 0",
                           "Macro file " + places + ": the widget at line 4 asks for column 2147483647, outside the "
                                                    "report's grid: it takes column 63",
                           "Macro file " + places + ": the widget at line 5 asks for rowspan 2147483647, outside the "
                                                    "report's grid: it takes rowspan 16384",
                           "Macro file " + places + ": the widget at line 6 asks for colspan 2147483647, outside the "
                                                    "report's grid: it takes colspan 64",
                           "Macro file " + crowd + ": its report holds more than 20000 widgets: the widget at line "
                                                   "20002 and those after it are not shown"}));
}

// A widget that polls its data element as the charts and tables do, and
// notes when it submitted and when it handled each result.
class PollingWidget : public MacroQWidget
{
public:
    PollingWidget(QDomElement element, MacroReportView *report) : MacroQWidget(element, report)
    {
        clock.start();
        initFromElement(this, element, report);
        dataElement = element.firstChildElement("data");
        const QDomElement every = element.firstChildElement("update");
        periodicRefresh = true;
        refreshInterval = every.attribute("refresh").toInt();
        refreshTimer = new QTimer(this);
        refreshTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(refreshTimer, &QTimer::timeout, this, [this] {
            refreshTimer->stop();
            update();
        });
        update();
    }
    bool setProperty(const char *name, const QVariant &value) override { return QObject::setProperty(name, value); }
    bool setPropertyFromValue(const char *name, QString value) override { return setProperty(name, QVariant(value)); }
    void update() override
    {
        const bool busy = pendingJob != nullptr;
        MacroQWidget::update();
        if (!busy && pendingJob)
            submitted << clock.elapsed();
    }
    void update(SQLProcessorJob *job) override
    {
        handled << clock.elapsed();
        rows = job->resultRowCount();
    }

    QElapsedTimer clock;
    QList<qint64> submitted;
    QList<qint64> handled;
    int rows = -1;
};

TEST_F(Macros, APeriodicWidgetNeverHasTwoQueriesInFlight)
{
    open();
    build("<report/>");
    log.setMark();
    QDomDocument document;
    document.setContent(QString("<widget><data>select NAME from SALES.CUSTOMERS where 'poll' = 'poll'</data>"
                                "<update refresh=\"500\"/></widget>"));
    PollingWidget widget(document.documentElement(), report.get());
    ASSERT_TRUE(waitFor([&] { return widget.handled.size() >= 4; }, 20000));
    widget.refreshTimer->stop();
    waitFor([&] { return widget.pendingJob == nullptr; });
    EXPECT_EQ(widget.rows, 3);
    ASSERT_EQ(widget.submitted.size(), widget.handled.size());
    for (qsizetype i = 0; i < widget.submitted.size(); ++i) {
        EXPECT_LE(widget.submitted[i], widget.handled[i]);
        if (i > 0) {
            EXPECT_GE(widget.submitted[i] - widget.handled[i - 1], 500) << i;
        }
    }
    EXPECT_EQ(log.since().filter("'poll' = 'poll'").size(), widget.submitted.size());
}

// ---------------------------------------------------------------- controls

TEST_F(Macros, ControlsFillFromQueriesAndFailuresShowTheirTitles)
{
    open();
    messagesBefore = QvApplication::instance()->messagesItem()->childCount();
    build("<report>"
          "<widget type=\"label\" id=\"l\"><data>select NAME from SALES.CUSTOMERS where ID = 2</data></widget>"
          "<widget type=\"combobox\" id=\"c\" col=\"1\" index=\"2\">"
          "<data>select ID, NAME from SALES.CUSTOMERS order by ID</data></widget>"
          "<widget type=\"slider\" id=\"s\" horizontal=\"yes\">"
          "<data>select count(*) from SALES.CUSTOMERS</data></widget>"
          "<widget type=\"label\" id=\"bad\">kept<data>select x from NO_SUCH_TABLE</data></widget>"
          "<widget type=\"server\" id=\"srv\"/><widget type=\"username\" id=\"usr\"/>"
          "</report>");
    auto *label = qobject_cast<MacroLabel *>(report->findWidget("l", nullptr));
    auto *combo = qobject_cast<MacroComboBox *>(report->findWidget("c", nullptr));
    auto *slider = qobject_cast<MacroSlider *>(report->findWidget("s", nullptr));
    auto *bad = qobject_cast<MacroLabel *>(report->findWidget("bad", nullptr));
    ASSERT_TRUE(label && combo && slider && bad);
    ASSERT_TRUE(waitFor([&] { return label->text() == "Bo" && combo->count() == 3 && slider->value() == 3 &&
                                     !messages(messagesBefore).isEmpty(); }));
    EXPECT_EQ(combo->itemText(1), "Bo");
    EXPECT_EQ(combo->currentIndex(), 2);
    // A label starts with all the text inside its element, and keeps it.
    EXPECT_EQ(bad->text(), "keptselect x from NO_SUCH_TABLE");
    const QStringList shown = messages(messagesBefore);
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith("update label failed|")) << shown[0].toStdString();
    EXPECT_EQ(shown[0].split('|').size(), 3) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].split('|').value(1).isEmpty()) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith("|select x from NO_SUCH_TABLE")) << shown[0].toStdString();
    EXPECT_EQ(qobject_cast<QLabel *>(report->findWidget("srv", nullptr))->text(),
              window->currentDatabase()->serverName());
    EXPECT_FALSE(window->currentDatabase()->serverName().isEmpty());
    EXPECT_EQ(qobject_cast<QLabel *>(report->findWidget("usr", nullptr))->text(), "SYS");

    // Choosing an entry filled from SQL hands on the row behind it.
    QStringList rows;
    QObject::connect(combo, &MacroComboBox::selected,
                     [&](DataItem *row) { rows << row->valueString(0) + "|" + row->valueString(1); });
    report->show();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(rows, QStringList({"2|Bo"}));
}

TEST_F(Macros, ADockableMacroIsNamedReusedAndClosedAsTheSettingSays)
{
    install({"h_dock.xml"});
    open();
    Configuration *configuration = appConfiguration();
    ASSERT_NE(configuration, nullptr);
    configuration->setBool("options/generaloptions/closedockablemacro", false);
    auto docks = [&] {
        QList<MacroDockableView *> found;
        for (QDockWidget *each : window->findChildren<QDockWidget *>()) {
            if (each->objectName() == "Load monitor")
                found << dynamic_cast<MacroDockableView *>(each);
        }
        return found;
    };
    trigger("Load monitor");
    ASSERT_EQ(docks().size(), 1);
    QPointer<MacroDockableView> dock = docks().first();
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->windowTitle(), "Macro:Load monitor");
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(dock->isVisible());
    QPointer<MacroReportView> first = dock->reportView();
    ASSERT_NE(first, nullptr);
    auto *count = qobject_cast<MacroLabel *>(first->findWidget("count", nullptr));
    ASSERT_NE(count, nullptr);
    ASSERT_TRUE(waitFor([&] { return count->text() == "3"; }));

    // A widget of the report that keeps querying, as charts do.
    QDomDocument document;
    document.setContent(QString("<widget><data>select NAME from SALES.CUSTOMERS where 'poll' = 'poll'</data>"
                                "<update refresh=\"300\"/></widget>"));
    QPointer<PollingWidget> poller = new PollingWidget(document.documentElement(), first);
    poller->setParent(first);
    ASSERT_TRUE(waitFor([&] { return poller->handled.size() >= 2; }));

    // Closing hides; the next trigger shows the same dock with a new report.
    dock->close();
    EXPECT_FALSE(dock->isVisible());
    EXPECT_NE(first, nullptr);
    trigger("Load monitor");
    EXPECT_EQ(docks(), QList<MacroDockableView *>({dock.data()}));
    EXPECT_TRUE(dock->isVisible());
    EXPECT_EQ(first, nullptr);
    EXPECT_NE(dock->reportView(), nullptr);
    // The reports read over the connection's shared executor: once a later
    // read there has come back, whatever was in flight before reached the
    // server.
    auto answered = [&] {
        JobSink sink;
        window->currentDatabase()->executor()->processor()->execute("select 1 from SYS.OXA_SYSTEM", &sink, 1,
                                                                    nullptr, -1);
        return waitFor([&] { return sink.done; });
    };
    ASSERT_TRUE(answered());
    log.setMark();
    // The old widget went with its report, and its refresh timer with it:
    // nothing of it can come any more, and what was on its way before the
    // mark has been answered.
    EXPECT_EQ(poller, nullptr);
    ASSERT_TRUE(answered());
    EXPECT_EQ(log.since().filter("'poll' = 'poll'"), QStringList());
    EXPECT_EQ(log.since().filter("'dock' = 'dock'"), QStringList());

    // With the setting on, closing ends the dock; the next trigger makes one.
    configuration->setBool("options/generaloptions/closedockablemacro", true);
    QPointer<MacroReportView> second = dock->reportView();
    dock->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dock, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(docks().size(), 0);
    trigger("Load monitor");
    ASSERT_EQ(docks().size(), 1);
    EXPECT_TRUE(docks().first()->isVisible());
    configuration->setBool("options/generaloptions/closedockablemacro", false);
}

TEST_F(Macros, ADockOfAnotherKindUnderTheMacrosNameIsLeftAlone)
{
    install({"h_dock.xml"});
    open();
    auto *other = new QDockWidget("Other");
    other->setObjectName("Load monitor");
    window->addDockWidget(Qt::RightDockWidgetArea, other);
    other->hide();
    trigger("Load monitor");
    int named = 0;
    for (QDockWidget *each : window->findChildren<QDockWidget *>())
        named += each->objectName() == "Load monitor" ? 1 : 0;
    EXPECT_EQ(named, 1);
    EXPECT_FALSE(other->isVisible());
}

TEST_F(Macros, MakeDockableMovesAReportTabWithWhatTheUserEntered)
{
    install({"g_report.xml"});
    open();
    trigger("Customer report");
    auto *report = dynamic_cast<MacroReportView *>(view->currentWidget());
    ASSERT_NE(report, nullptr);
    auto *entry = qobject_cast<MacroLineEdit *>(report->findWidget("entry", nullptr));
    ASSERT_NE(entry, nullptr);
    entry->setFocus();
    QTest::keyClicks(entry, "typed by hand");
    const int tabs = view->count();
    view->makeDockable(view->currentIndex());
    EXPECT_EQ(view->count(), tabs - 1);
    MacroDockableView *dock = nullptr;
    for (QDockWidget *each : window->findChildren<QDockWidget *>()) {
        if (each->objectName() == "Customer report")
            dock = dynamic_cast<MacroDockableView *>(each);
    }
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->windowTitle(), "Macro:Customer report");
    EXPECT_EQ(dock->widget(), report);
    EXPECT_EQ(dock->reportView(), report);
    EXPECT_TRUE(dock->isVisible());
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    EXPECT_EQ(entry->text(), "typed by hand");
}

TEST_F(Macros, ADataQueryForAScriptWhoseQueryIsPendingWaitsAndThenRuns)
{
    open();
    build("<report id=\"rep\"><script id=\"s1\"/></report>");
    auto *s1 = qobject_cast<MacroScript *>(report->findObject("s1", nullptr));
    ASSERT_NE(s1, nullptr);
    log.setMark();
    eval("<e><data target=\"s1\" source=\"sql\">select NAME from SALES.CUSTOMERS where ID = 1</data>"
         "<data target=\"s1\" source=\"SQL\">select NAME from SALES.CUSTOMERS where ID = 2</data></e>");
    // Only the first is submitted until its result has been handled.
    EXPECT_NE(s1->pendingJob, nullptr);
    ASSERT_TRUE(waitFor([&] { return s1->pendingJob == nullptr && s1->childCount() == 1 &&
                                     s1->child(0)->valueString(0) == "Bo"; }));
    EXPECT_EQ(log.since().filter("from SALES.CUSTOMERS where ID").size(), 2);
    EXPECT_TRUE(log.since().filter("from SALES.CUSTOMERS where ID").first().endsWith("ID = 1"));

    // A query aimed at the report itself frees its job: the next one runs.
    eval("<e><data target=\"rep\" source=\"sql\">select 1 from SALES.CUSTOMERS where ID = 3</data></e>",
         report.get());
    ASSERT_TRUE(waitFor([&] { return report->pendingJob == nullptr; }));
    eval("<e><data source=\"sql\">select 2 from SALES.CUSTOMERS where ID = 3</data></e>", report.get());
    ASSERT_TRUE(waitFor([&] { return report->pendingJob == nullptr; }));
    EXPECT_EQ(log.since().filter("from SALES.CUSTOMERS where ID = 3").size(), 2);
}

TEST_F(Macros, SqlElementsStoreTheirValueAndAFailureShowsOnce)
{
    open();
    build("<report><script id=\"s1\"/><widget id=\"w\"/></report>");
    auto *s1 = qobject_cast<MacroScript *>(report->findObject("s1", nullptr));
    messagesBefore = QvApplication::instance()->messagesItem()->childCount();
    EXPECT_EQ(eval("<e><sql property=\"who\">select NAME from SALES.CUSTOMERS where ID = 3</sql>"
                   "<sql target=\"w\" property=\"count\">select count(*) from SALES.CUSTOMERS</sql>"
                   "<sql target=\"nothing\" property=\"x\">select 1 from SALES.CUSTOMERS where ID = 1</sql></e>",
                   s1),
              "");
    EXPECT_EQ(s1->DataItem::property("who"), "Cid");
    EXPECT_EQ(report->findWidget("w", nullptr)->property("count").toString(), "3");
    EXPECT_EQ(eval("<e type=\"sql\">select NAME from SALES.CUSTOMERS where ID = 2</e>"), "Bo");
    EXPECT_EQ(eval("<e type=\"Sql\">select NAME, ID from SALES.CUSTOMERS where ID = 2</e>"), "");
    EXPECT_EQ(eval("<e type=\"SQL\">select NAME from SALES.CUSTOMERS where ID = 99</e>"), "");
    EXPECT_EQ(messages(messagesBefore), QStringList());

    EXPECT_EQ(eval("<e><sql property=\"p\">select * from NO_SUCH_TABLE</sql></e>", s1), "");
    EXPECT_EQ(eval("<e type=\"sql\">select x from NO_SUCH_TABLE</e>"), "");
    const QStringList shown = messages(messagesBefore);
    ASSERT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith("macro evalElement() execution failed|")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith("|select * from NO_SUCH_TABLE")) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].endsWith("|select x from NO_SUCH_TABLE")) << shown[1].toStdString();
    EXPECT_EQ(eval("<e><currentuser/></e>"), "SYS");
}

TEST_F(Macros, ValuesFromOutsideAreEscapedOrRefused)
{
    open();
    const QList<DataItem *> ohara{selected("O'Hara")};
    build("<report/>", ohara);
    messagesBefore = QvApplication::instance()->messagesItem()->childCount();
    log.setMark();
    EXPECT_EQ(eval("<e type=\"sql\">select count(*) from SALES.CUSTOMERS where NAME = "
                   "'<value objectname=\"table\" property=\"name\"/>'</e>"),
              "0");
    EXPECT_EQ(log.since().filter("count(*)"),
              QStringList({"select count(*) from SALES.CUSTOMERS where NAME = 'O''Hara'"}));

    const QList<DataItem *> dropper{selected("x; drop table y")};
    build("<report/>", dropper);
    log.setMark();
    // Unquoted: nothing runs, Messages names the value.
    EXPECT_EQ(eval("<e type=\"sql\">select count(*) from <value objectname=\"table\" property=\"name\"/></e>"), "");
    EXPECT_EQ(eval("<e><sql property=\"p\">select count(*) from <value objectname=\"table\" property=\"name\"/>"
                   "</sql></e>"),
              "");
    EXPECT_EQ(log.since().filter("drop table"), QStringList());
    QStringList shown = messages(messagesBefore);
    ASSERT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith("macro value refused|The value \"x; drop table y\" is neither a number nor a name"))
        << shown[0].toStdString();
    // Inside double quotes it is one (odd) name.
    eval("<e type=\"sql\">select count(*) from \"<value objectname=\"table\" property=\"name\"/>\"</e>");
    EXPECT_EQ(log.since().filter("drop table"), QStringList({"select count(*) from \"x; drop table y\""}));

    // A Tam chunk and a macro script refuse it as well.
    report.reset();
    macro = std::make_unique<Macro>();
    ASSERT_TRUE(macro->loadText("/m/s.xml", "<qv7macro type=\"objectaction\"><script>select * from "
                                            "<value objectname=\"table\" property=\"name\"/>;</script>"
                                            "<report><tamscript id=\"t\" value=\"hit = 1\">"
                                            "<value objectname=\"table\" property=\"name\"/></tamscript></report>"
                                            "</qv7macro>"));
    report = std::make_unique<MacroReportView>(macro.get(), dropper, window->currentDatabase());
    qobject_cast<TamScript *>(report->findObject("t", nullptr))->execute();
    lua_State *state = macro->luaState();
    ASSERT_NE(state, nullptr);
    lua_getglobal(state, "hit");
    EXPECT_TRUE(lua_isnil(state, -1));
    lua_pop(state, 1);
    MacroReportView scratch(macro.get(), dropper, window->currentDatabase(), MacroReportView::ScriptOnly);
    messagesBefore = QvApplication::instance()->messagesItem()->childCount();
    EXPECT_EQ(scratch.scriptText(), "");
    shown = messages(messagesBefore);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("\"x; drop table y\"")) << shown[0].toStdString();
}

TEST_F(Macros, ScriptTextEvaluatesTheScriptWithoutBuildingTheReport)
{
    ASSERT_TRUE(qvctest::writeBytes(
        MacroManager::userMacroFolder() + "/scripted.xml",
        "<qv7macro type=\"objectaction\"><menu>Run</menu><actiontext>Scripted</actiontext>"
        "<script id=\"s1\">select '<currentuser/>' from SALES.CUSTOMERS where ID = <value source=\"n\"/>1;</script>"
        "<report><script execute=\"immediate\"><sql property=\"p\">select 'immediate' from SALES.CUSTOMERS</sql>"
        "</script><widget id=\"w\"><e type=\"sql\">select 'widget text' from SALES.CUSTOMERS</e></widget>"
        "</report></qv7macro>"));
    open();
    Macro *scripted = nullptr;
    QvApplication::instance()->macroManager()->objectActionMacros({});
    scripted = macroNamed("Scripted");
    ASSERT_NE(scripted, nullptr);
    log.setMark();
    {
        MacroReportView scratch(scripted, {}, window->currentDatabase(), MacroReportView::ScriptOnly);
        EXPECT_EQ(scratch.scriptText(), "select 'SYS' from SALES.CUSTOMERS where ID = 1;\n");
        EXPECT_EQ(scratch.property("id").toString(), "s1");
        EXPECT_NE(scratch.variableObject("s1", nullptr), nullptr);
    }
    // Only the macro's own statements count: the object tree may still be
    // reading the catalogue in the background.
    EXPECT_EQ(log.since().filter("SALES.CUSTOMERS"), QStringList());
}

TEST_F(Macros, MetadataPathsReadTheConnectionsObjectTree)
{
    open();
    build("<report/>");
    Metadata *root = window->currentDatabase()->metadata();
    QStringList schemas;
    for (int i = 0; i < root->childCount(); ++i) {
        if (root->child(i)->objectName() == "schemas") {
            for (int j = 0; j < root->child(i)->childCount(); ++j)
                schemas << root->child(i)->child(j)->text();
        }
    }
    ASSERT_TRUE(schemas.contains("SALES")) << schemas.join(',').toStdString();
    auto rowsOf = [&](const QString &xml) {
        QDomDocument document;
        document.setContent(xml);
        std::unique_ptr<DataItem> item;
        report->createDataItem(document.documentElement(), nullptr, [&](DataItem *built) { item.reset(built); });
        EXPECT_TRUE(waitFor([&] { return item != nullptr; }));
        if (!item)
            return std::make_pair(QStringList(), QStringList());
        QStringList rows;
        for (int i = 0; i < item->childCount(); ++i)
            rows << item->child(i)->valueString(0);
        QStringList values;
        for (const QVariant &value : item->values())
            values << value.toString();
        return std::make_pair(rows, values);
    };
    EXPECT_EQ(rowsOf("<d><metadata path=\"schemas/schema\"/></d>").first, schemas);
    EXPECT_EQ(rowsOf("<d headers=\"h\"><metadata path=\"schemas/schema/@text\"/></d>"),
              std::make_pair(schemas, QStringList({"h"})));
    EXPECT_EQ(rowsOf("<d headers=\"h\"><metadata path=\"count(schemas/schema)\"/></d>").second,
              QStringList({QString::number(schemas.size())}));
    EXPECT_EQ(rowsOf("<d><metadata path=\"schemas/[\"/></d>").second, QStringList({"!!!ERROR!!!"}));
    EXPECT_EQ(root->parentCount(), 1);
    DataItem *parent = root->parent(0);
    rowsOf("<d><metadata path=\"schemas\"/></d>");
    EXPECT_EQ(root->parentCount(), 1);
    EXPECT_EQ(root->parent(0), parent);
}

// ---------------------------------------------------------------- the example

// The pixels of the chart drawn in that colour: the area of its columns.
int pixelsOf(MacroChartWidget *chart, const QColor &colour)
{
    const QImage image = chart->chartView()->viewport()->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    }
    return count;
}

// The example shipped under macros/examples, read from the source tree as a
// user's macro: it must keep working against the console's sample catalogue.
TEST_F(Macros, TheExampleReportShowsAQuerysRowsAsTableAndChartAndFollowsItsComboBox)
{
    const QByteArray example = qvctest::readBytes(QStringLiteral(QV_MACRO_EXAMPLES "/orders_by_region.xml"));
    ASSERT_FALSE(example.isEmpty());
    ASSERT_TRUE(qvctest::writeBytes(MacroManager::userMacroFolder() + "/orders_by_region.xml", example));
    open();
    messagesBefore = QvApplication::instance()->messagesItem()->childCount();
    QMenu *examples = submenu(viewMenu(), "Examples");
    ASSERT_NE(examples, nullptr);
    EXPECT_EQ(widgettest::menuEntries(examples), QStringList({"Orders by region"}));
    trigger("Orders by region");
    EXPECT_EQ(view->tabText(view->currentIndex()), "Orders by region");
    auto *report = dynamic_cast<MacroReportView *>(view->currentWidget());
    ASSERT_NE(report, nullptr);
    auto *table = qobject_cast<MacroTableWidget *>(report->findWidget("orders", nullptr));
    auto *chart = qobject_cast<MacroChartWidget *>(report->findWidget("amounts", nullptr));
    auto *region = qobject_cast<MacroComboBox *>(report->findWidget("region", nullptr));
    auto *heading = qobject_cast<MacroLabel *>(report->findWidget("heading", nullptr));
    ASSERT_TRUE(table && chart && region && heading);
    EXPECT_TRUE(table->isVisible());
    EXPECT_TRUE(chart->isVisible());

    // Rows as "CUSTOMER|ORDERS|AMOUNT" from the grid, "NAME|amount" from the chart.
    auto tableRows = [&] {
        QStringList rows;
        const QAbstractItemModel *model = table->grid()->model();
        for (int r = 0; model && r < model->rowCount(); ++r)
            rows << QStringList{model->index(r, 0).data().toString(), model->index(r, 1).data().toString(),
                                QString::number(model->index(r, 2).data().toDouble())}
                        .join('|');
        return rows;
    };
    auto chartRows = [&] {
        QStringList rows;
        const QStandardItemModel *model = chart->chartModel();
        for (int r = 0; r < model->rowCount(); ++r)
            rows << model->index(r, 0).data().toString() + "|" + QString::number(model->index(r, 1).data().toDouble());
        return rows;
    };
    const QColor bars("#2a7ab0");

    struct Case {
        int key; // the key that chooses the region, 0 for the first one shown
        QString heading;
        QStringList table;
        QStringList chart;
    } cases[] = {
        {0, "Orders of region NO", {"Ann|2|450", "Cid|0|0"}, {"Ann|450", "Cid|0"}},
        {Qt::Key_Down, "Orders of region SE", {"Bo|1|20"}, {"Bo|20"}},
        {Qt::Key_Up, "Orders of region NO", {"Ann|2|450", "Cid|0|0"}, {"Ann|450", "Cid|0"}},
    };
    int northBars = 0;
    for (const Case &c : cases) {
        if (c.key != 0) {
            ASSERT_TRUE(waitFor([&] { return !table->pendingJob && !chart->pendingJob; }, 30000));
            region->setFocus();
            QTest::keyClick(region, Qt::Key(c.key));
            // The choice itself asks both again, before their next periodic refresh.
            EXPECT_NE(table->pendingJob, nullptr);
            EXPECT_NE(chart->pendingJob, nullptr);
        }
        EXPECT_EQ(heading->text(), c.heading);
        ASSERT_TRUE(waitFor([&] { return tableRows() == c.table && chartRows() == c.chart; }, 30000))
            << c.heading.toStdString() << ": " << tableRows().join(", ").toStdString() << " / "
            << chartRows().join(", ").toStdString();
        EXPECT_EQ(table->grid()->model()->headerData(2, Qt::Horizontal).toString(), "AMOUNT");
        // The columns are drawn, and their height follows the amounts.
        const int drawn = pixelsOf(chart, bars);
        EXPECT_GT(drawn, 0) << c.heading.toStdString();
        if (c.heading.endsWith("NO"))
            northBars = drawn;
        else
            EXPECT_LT(drawn * 4, northBars) << drawn << " " << northBars;
    }
    EXPECT_EQ(messages(messagesBefore), QStringList());
}

// The example's column chart ends its value labels left of the y axis: no
// column covers a digit, and a pixel stays free between label and axis.
TEST_F(Macros, TheExampleChartKeepsItsValueLabelsLeftOfTheAxis)
{
    const QByteArray example = qvctest::readBytes(QStringLiteral(QV_MACRO_EXAMPLES "/orders_by_region.xml"));
    ASSERT_TRUE(qvctest::writeBytes(MacroManager::userMacroFolder() + "/orders_by_region.xml", example));
    open();
    trigger("Orders by region");
    auto *report = dynamic_cast<MacroReportView *>(view->currentWidget());
    ASSERT_NE(report, nullptr);
    auto *chart = qobject_cast<MacroChartWidget *>(report->findWidget("amounts", nullptr));
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(waitFor([&] { return chart->chartModel()->rowCount() == 2 && pixelsOf(chart, QColor("#2a7ab0")) > 0; },
                        30000));
    QvBarchart *bars = chart->chartView();
    const QImage drawn = bars->viewport()->grab().toImage();
    // The same chart without columns shows the labels alone.
    QStandardItemModel *points = chart->chartModel();
    for (int r = 0; r < points->rowCount(); ++r)
        points->setData(points->index(r, 1), 0.0);
    const QImage bare = bars->viewport()->grab().toImage();
    ASSERT_EQ(drawn.size(), bare.size());
    const int axis = bars->plotOrigin().x() - bars->horizontalScrollBar()->value();
    const int top = bars->plotOrigin().y() - bars->verticalScrollBar()->value();
    const int bottom = top + bars->plotSize().height();
    // Between the top of the plot and its floor only the labels are dark
    // left of the axis, and nothing dark but the axis itself is near it.
    int glyphs = 0;
    int covered = 0;
    int touching = 0;
    for (int y = top + 1; y < bottom - 1; ++y) {
        for (int x = 0; x <= axis + 4; ++x) {
            if (x == axis || qGray(bare.pixel(x, y)) > 96)
                continue;
            if (x < axis - 1)
                ++glyphs;
            else
                ++touching;
            covered += drawn.pixel(x, y) != bare.pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(glyphs, 0);
    EXPECT_EQ(touching, 0);
    EXPECT_EQ(covered, 0);
}

// ---------------------------------------------------------------- charts

TEST_F(Macros, ATimeSeriesChartAppendsAPointPerQueryAndScrollsOneQueryAtATime)
{
    install({"i_chart.xml"});
    open();
    log.setMark();
    trigger("Customer count chart");
    auto *report = dynamic_cast<MacroReportView *>(view->currentWidget());
    ASSERT_NE(report, nullptr);
    auto *chart = qobject_cast<MacroChartWidget *>(report->findWidget("counts", nullptr));
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    const QString marker = "'chart' = 'chart'";
    // Asking again while a query is out submits nothing more.
    ASSERT_NE(chart->pendingJob, nullptr);
    chart->update();
    chart->refreshChart();

    // One point per query: 3 fill the empty rows, then the oldest scroll out.
    QList<int> points;
    ASSERT_TRUE(waitFor(
        [&] {
            const int filled = chart->filledRowCount() + chart->scrolledRowCount();
            if (points.isEmpty() || points.last() != filled)
                points << filled;
            return chart->scrolledRowCount() >= 2;
        },
        20000));
    chart->refreshTimer->stop();
    ASSERT_TRUE(waitFor([&] { return chart->pendingJob == nullptr; }));
    EXPECT_EQ(chart->chartModel()->rowCount(), 3);
    EXPECT_EQ(chart->chartView()->rowOffset(), chart->scrolledRowCount());
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(chart->chartModel()->data(chart->chartModel()->index(r, 0)).toDouble(), 3) << r;
        ASSERT_NE(chart->rowItem(r), nullptr);
    }
    // Every load added exactly one point, and every query made one load.
    for (qsizetype i = 1; i < points.size(); ++i)
        EXPECT_EQ(points[i], points[i - 1] + 1) << i;
    const int loads = chart->filledRowCount() + chart->scrolledRowCount();
    EXPECT_EQ(loads, 5);
    EXPECT_EQ(log.since().filter(marker).size(), loads);

    // Clicking the second column hands on the row behind it.
    QSignalSpy selected(chart, &MacroChartWidget::selected);
    QvBarchart *bars = chart->chartView();
    const QPoint second(bars->plotOrigin().x() + bars->slotWidth() + 2, bars->plotOrigin().y() + 100);
    QTest::mouseClick(bars->viewport(), Qt::LeftButton, {}, second);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<DataItem *>(), chart->rowItem(1));
    EXPECT_EQ(chart->rowItem(1)->valueInt(0), 3);
    EXPECT_TRUE(logTab("macro").contains("MacroChartWidget::clicked() row=1")) << logTab("macro").toStdString();
}

TEST_F(Macros, AFailedChartQueryIsShownInMessagesAndKeepsThePoints)
{
    open();
    messagesBefore = QvApplication::instance()->messagesItem()->childCount();
    build("<report>"
          "<widget type=\"chart\" id=\"bad\"><update timeseries=\"no\" refresh=\"100000\"/>"
          "<y><series datacol=\"0\"/></y><data>select x from NO_SUCH_TABLE</data></widget>"
          "</report>");
    auto *chart = qobject_cast<MacroChartWidget *>(report->findWidget("bad", nullptr));
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(waitFor([&] { return !messages(messagesBefore).isEmpty(); }));
    const QStringList shown = messages(messagesBefore);
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith("update chart failed|")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith("|select x from NO_SUCH_TABLE")) << shown[0].toStdString();
    EXPECT_EQ(chart->chartModel()->rowCount(), 10);
    // The timer runs again after a failure as after a success.
    EXPECT_TRUE(chart->refreshTimer->isActive());
}

} // namespace
