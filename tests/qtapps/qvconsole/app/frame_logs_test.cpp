// The window frame (docks, status bar, accessors, hiding the docks), the log
// pane and the standard streams that end up in it.
#include <QDockWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextFragment>
#include <QThread>
#include <QToolButton>

#include <iostream>

#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "shell_fixture.h"

namespace {

using shelltest::Shell;
using shelltest::settle;

// Drives a main window that has no server connection and reads back what it shows: docks and
// menus, log tabs, the Messages pane, and text written to std::cout and std::cerr. Most tests make
// the window, act on it, call settle() where the result arrives through the event loop, and
// compare texts. The helpers find docks by object name and log tabs by title, so renaming either
// breaks the tests. The stream tests need the window made first, because the window is what
// redirects the streams.
QDockWidget *dock(MainWindow *window, const char *name)
{
    return window->findChild<QDockWidget *>(name, Qt::FindDirectChildrenOnly);
}

// Gives the first tab with this title, or null when there is none or its page is not a plain text
// editor. Log tabs appear with their first message, so null is normal before that.
QPlainTextEdit *logTab(MainWindow *window, const QString &name)
{
    QTabWidget *tabs = window->logTabWidget();
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == name)
            return qobject_cast<QPlainTextEdit *>(tabs->widget(i));
    }
    return nullptr;
}

QString logText(MainWindow *window, const QString &name)
{
    QPlainTextEdit *editor = logTab(window, name);
    // The placeholder keeps a missing tab apart from an empty one, which gives "".
    return editor ? editor->toPlainText() : QStringLiteral("<no tab>");
}

// The tab bar that holds the three bottom panes, and the text of the pane in
// front.
QString frontBottomPane(MainWindow *window)
{
    // QMainWindow makes the tab bars of tabbed docks its own direct children. Searching only those
    // leaves out the bars inside tab widgets such as the log's.
    for (QTabBar *bar : window->findChildren<QTabBar *>(Qt::FindDirectChildrenOnly)) {
        QStringList texts;
        for (int i = 0; i < bar->count(); ++i)
            texts << bar->tabText(i);
        // The bar is known by one of its titles. If Query History is not tabbed with anything, no
        // bar matches and the empty result fails the caller's comparison.
        if (texts.contains("Query History"))
            return bar->tabText(bar->currentIndex());
    }
    return {};
}

TEST_F(Shell, DefaultLayoutTabsTheBottomPanesWithQueryHistoryInFront)
{
    window = shelltest::makeWindow();
    window->show();
    settle();
    EXPECT_EQ(window->objectName(), "mainwindow");
    EXPECT_EQ(window->windowTitle(), "Brenvik Console");
    EXPECT_EQ(crashReportTitle, "Brenvik Console");
    // hidden is what isHidden() gives, not whether the pane can be seen: Logs and Messages lie
    // behind Query History and still count as not hidden.
    const struct {
        const char *name;
        const char *title;
        Qt::DockWidgetArea area;
        bool hidden;
    } docks[] = {{"logdock", "Logs", Qt::BottomDockWidgetArea, false},
                 {"messagesdock", "Messages", Qt::BottomDockWidgetArea, false},
                 {"historydock", "Query History", Qt::BottomDockWidgetArea, false},
                 {"picturedock", "Picture SQL", Qt::BottomDockWidgetArea, true},
                 {"variablesdock", "Script Variables", Qt::LeftDockWidgetArea, true}};
    for (const auto &each : docks) {
        SCOPED_TRACE(each.name);
        QDockWidget *found = dock(window, each.name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->windowTitle(), each.title);
        EXPECT_EQ(window->dockWidgetArea(found), each.area);
        EXPECT_EQ(found->isHidden(), each.hidden);
    }
    // The list holds the docks that share tabs with this one, but not the dock itself.
    const QList<QDockWidget *> tabbed = window->tabifiedDockWidgets(dock(window, "historydock"));
    EXPECT_TRUE(tabbed.contains(dock(window, "logdock")));
    EXPECT_TRUE(tabbed.contains(dock(window, "messagesdock")));
    EXPECT_EQ(frontBottomPane(window), "Query History");

    QStringList labels;
    // The labels are found by their text, so the three blanks that end each one are part of what
    // is checked. Before a connection only the captions stand there.
    for (QLabel *label : window->statusBar()->findChildren<QLabel *>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("Server:   "));
    EXPECT_TRUE(labels.contains("System Version:   "));
    EXPECT_TRUE(labels.contains("Driver Version:   "));

    // The third argument is joined to the version as it is and brings its own blank: "7.9.2" and "
    // b2" give "7.9.2 b2".
    window->setServerInfo("prod", "7.9.2", " b2", "7.9.1");
    // Without this the old texts would stay in the list beside the new ones.
    labels.clear();
    for (QLabel *label : window->statusBar()->findChildren<QLabel *>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("Server: prod   "));
    EXPECT_TRUE(labels.contains("System Version: 7.9.2 b2   "));
    EXPECT_TRUE(labels.contains("Driver Version: 7.9.1   "));
    // The crash report gets the same values, joined by commas and without the padding.
    EXPECT_EQ(crashReportVersion, "Server: prod, System Version: 7.9.2 b2, Driver Version: 7.9.1");
}

TEST_F(Shell, RestoringWithoutASavedStatePutsThePanesInTheirDefaultPlaces)
{
    // Restoring is switched on before the window is made, but no state has been saved. The window
    // must then fall back to the default places instead of leaving the panes unplaced.
    window = shelltest::makeWindow([](Configuration *configuration) {
        configuration->setBool("options/generaloptions/windowstate@restore", true);
    });
    window->show();
    settle();
    for (const char *name : {"historydock", "logdock", "messagesdock", "picturedock"})
        EXPECT_EQ(window->dockWidgetArea(dock(window, name)), Qt::BottomDockWidgetArea) << name;
    EXPECT_EQ(window->dockWidgetArea(dock(window, "variablesdock")), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(dock(window, "variablesdock")->isHidden());
    EXPECT_FALSE(dock(window, "historydock")->isHidden());
    EXPECT_EQ(frontBottomPane(window), "Query History");
}

TEST_F(Shell, PanesAndToolbarsListEachOnceHoweverOftenTheMenuOpens)
{
    window = shelltest::makeWindow();
    QMenu *view = menu("&View");
    // Emitting the signal stands for opening the menu. The entries are filled in at that point, so
    // a second round would double them if the old ones were kept.
    for (int open = 0; open < 2; ++open)
        emit view->aboutToShow();
    QStringList panes;
    for (QAction *action : menu("Panes")->actions())
        panes << action->text();
    // Sorted because the order of the panes is not part of what is promised.
    panes.sort();
    EXPECT_EQ(panes, QStringList({"Logs", "Messages", "Picture SQL", "Query History", "Script Variables"}));
    QStringList toolbars;
    for (QAction *action : menu("Toolbars")->actions())
        toolbars << action->text();
    EXPECT_EQ(toolbars, QStringList({"Toolbar"}));
}

TEST_F(Shell, ToggleDocksHidesTheDockedPanesAndBringsBackExactlyThose)
{
    window = shelltest::makeWindow();
    window->show();
    settle();
    QDockWidget *picture = dock(window, "picturedock");
    // This pane starts hidden, so it is shown first and then floated. It is the one that
    // toggleDocks must leave alone.
    picture->show();
    picture->setFloating(true);
    // The state of each dock by object name. Script Variables is hidden here and must still be
    // hidden after the second toggle, so showing every dock again would fail.
    QMap<QString, bool> before;
    for (QDockWidget *each : window->findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly))
        before[each->objectName()] = each->isVisible();
    // With no docked pane visible the toggle would have nothing to hide and the test would prove
    // nothing.
    ASSERT_TRUE(before["historydock"]);

    window->toggleDocks();
    settle();
    for (QDockWidget *each : window->findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(each->objectName().toStdString());
        EXPECT_EQ(each->isVisible(), each == picture);
    }
    window->toggleDocks();
    settle();
    for (QDockWidget *each : window->findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly))
        EXPECT_EQ(each->isVisible(), before[each->objectName()]) << each->objectName().toStdString();
}

TEST_F(Shell, AccessorsFollowTheViewInFront)
{
    window = shelltest::makeWindow();
    DatabaseView *view = window->databaseView();
    ASSERT_NE(view, nullptr);
    // Without a connection there is no current database, yet the list of databases exists, so
    // callers may loop over it without a null check.
    EXPECT_EQ(window->currentDatabase(), nullptr);
    EXPECT_NE(window->databases(), nullptr);
    EXPECT_EQ(window->currentMainView(), nullptr);

    const QString path = qvctest::testHome() + "/Report.sql";
    ASSERT_TRUE(qvctest::writeBytes(path, "select 1;\n"));
    view->openFile(path);
    // Scripts are looked up by their full path, while name() is only the file's name.
    SQLScriptView *script = window->scriptViewByName(path);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->name(), "Report.sql");
    // The lookup respects case: report.sql is another file than Report.sql.
    EXPECT_EQ(window->scriptViewByName(qvctest::testHome() + "/report.sql"), nullptr);
    EXPECT_EQ(window->currentMainView(), static_cast<MainViewInterface *>(script));
    EXPECT_EQ(window->scriptViewForItem(nullptr), nullptr);
    EXPECT_EQ(appConfiguration()->recentFiles().value(0), path);

    // A page of the SQL tabs that is no editor view.
    view->sqlTabWidget()->setCurrentIndex(view->sqlTabWidget()->addTab(new QWidget, "Results"));
    EXPECT_EQ(window->currentMainView(), nullptr);

    // Asking twice must give the same pointer, not a second session.
    EXPECT_EQ(window->excelSession(), window->excelSession());
}

TEST_F(Shell, OpeningAMissingFileSaysWhichOne)
{
    window = shelltest::makeWindow();
    qvctest::ModalAnswerer answerer;
    // The answer has to be lined up beforehand, because the message box blocks inside openFile
    // until it is closed.
    answerer.press(QMessageBox::Ok);
    window->databaseView()->openFile("/nowhere/gone.sql");
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Unable to open file.");
    EXPECT_EQ(answerer.seen()[0].text, "File /nowhere/gone.sql does not exist.");
    // The failed open must not leave an empty tab behind.
    EXPECT_EQ(window->databaseView()->sqlTabWidget()->count(), 0);
}

TEST_F(Shell, SettingsThatCannotBeStoredAreToldInTheMessagesPane)
{
    Configuration *configuration = QvApplication::instance()->configuration();
    DataItem *messages = QvApplication::instance()->messagesItem();
    // The messages belong to the application and not to the window, so some may be there already.
    // told() lists only those added after this point.
    const int before = messages->childCount();
    auto told = [&] {
        QStringList texts;
        for (int i = before; i < messages->childCount(); ++i)
            texts << messages->child(i)->text();
        return texts;
    };
    const QString folder = qvctest::testHome() + "/.qvconsole";
    // Runs count saves that fail because the folder cannot be written. The ASSERT leaves only this
    // lambda, not the test.
    auto failingSaves = [&](int count) {
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        // Root may write whatever the permission bits say, so the saves run under this guard,
        // which lasts until the lambda ends.
        qvctest::WithoutRootOverride asUser;
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < count; ++i)
            configuration->save();
        ::testing::internal::GetCapturedStderr();
    };
    auto writable = [&] {
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };

    // Found before the window is made, e.g. while the console starts.
    failingSaves(1);
    // Permissions go back after each round of failures, so that later saves can go through.
    writable();
    window = shelltest::makeWindow();
    // The failure came before there was a window, and must have been kept until one could show it.
    ASSERT_EQ(told().size(), 1);
    const QString text = told()[0];
    EXPECT_TRUE(text.startsWith("Could not save the settings file " + folder + "/qvconsole.xml: ")) << text.toStdString();
    // The first letter is left out so that "Permission" and "permission" both match.
    EXPECT_TRUE(text.endsWith("ermission denied")) << text.toStdString();
    // A waiting problem brings Messages to the front, where Query History would be otherwise.
    EXPECT_EQ(frontBottomPane(window), "Messages");

    // Told once however often it happens; again once a save went through.
    failingSaves(2);
    writable();
    EXPECT_EQ(told().size(), 1);
    // A save that succeeds ends the silence, so the next failure is told again. The pane then
    // holds the same text twice, once for each run of failures.
    configuration->save();
    failingSaves(1);
    writable();
    EXPECT_EQ(told(), QStringList({text, text}));
    // The last good save also has to empty the list of problems.
    configuration->save();
    EXPECT_TRUE(configuration->problems().isEmpty());
}

// ---- Log pane

TEST_F(Shell, LogMessagesAppendPlainTextOrHtml)
{
    window = shelltest::makeWindow();
    // Each case writes to a tab named after it, so the texts cannot mix. Only a lower-case tag at
    // the very start makes an entry HTML: "<HTML>" and a tag after a blank stay plain text, shown
    // letter by letter.
    const struct {
        const char *name;
        QStringList texts;
        bool newline;
        QString shown;
    } cases[] = {
        {"twice without newline", {"abc", "abc"}, false, "abcabc"},
        {"twice with newline", {"abc", "abc"}, true, "abc\nabc\n"},
        {"empty with newline", {""}, true, "\n"},
        {"empty without newline", {""}, false, ""},
        // An HTML entry is a line of its own, with or without the flag;
        // what follows starts the next line.
        {"html", {"<html><b>bold</b>"}, false, "bold\n"},
        {"span", {"<span>x</span>"}, false, "x\n"},
        {"html after text", {"abc", "<span>x</span>", "def"}, false, "abc\nx\ndef"},
        {"html after a line", {"abc", "<span>x</span>", "def"}, true, "abc\nx\ndef\n"},
        {"capital tag", {"<HTML><b>x</b>"}, false, "<HTML><b>x</b>"},
        {"blank before tag", {" <span>x</span>"}, false, " <span>x</span>"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        for (const QString &text : each.texts)
            window->addLogMessage(text, each.name, each.newline);
        EXPECT_EQ(logText(window, each.name), each.shown);
    }
    // logAction adds a semicolon only where one is missing, and ends each action with a line
    // break.
    window->logAction("drop table T");
    window->logAction("drop table U;");
    EXPECT_EQ(logText(window, "Actions"), "drop table T;\ndrop table U;\n");
}

TEST_F(Shell, LogButtonsNameTheTabInFront)
{
    window = shelltest::makeWindow();
    QTabWidget *tabs = window->logTabWidget();
    // The buttons are found by the tool tip of their action. Only its start is compared, because
    // the rest changes with the tab in front.
    const QList<QToolButton *> buttons = dock(window, "logdock")->findChildren<QToolButton *>();
    QToolButton *save = nullptr;
    QToolButton *clear = nullptr;
    for (QToolButton *button : buttons) {
        if (button->defaultAction() && button->defaultAction()->toolTip().startsWith("Save Log"))
            save = button;
        if (button->defaultAction() && button->defaultAction()->toolTip().startsWith("Clear log"))
            clear = button;
    }
    ASSERT_TRUE(save && clear);
    EXPECT_FALSE(save->defaultAction()->isEnabled());

    window->addLogMessage("first", "General", true);
    // The first tab comes to the front by itself; the second, below, must not take its place.
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(save->defaultAction()->toolTip(), "Save Log 'General'");
    EXPECT_EQ(clear->defaultAction()->toolTip(), "Clear log 'General'");
    EXPECT_TRUE(save->defaultAction()->isEnabled());

    window->addLogMessage("second", "Actions", true);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Closed and written to again: a fresh tab at the end, not in front.
    window->logTabCloseRequest(0);
    window->addLogMessage("again", "General", true);
    // Closing General moved Actions to index 0, so the new General tab stands at 1.
    EXPECT_EQ(tabs->tabText(1), "General");
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "Actions");
    EXPECT_EQ(logText(window, "General"), "again\n");

    clear->defaultAction()->trigger();
    EXPECT_EQ(logText(window, "Actions"), "");
    // Clearing empties the text but keeps the tab, unlike closing it.
    EXPECT_EQ(tabs->count(), 2);

    window->logTabCloseRequest(0);
    // Index 0 again: after the first close the remaining tab has moved there.
    window->logTabCloseRequest(0);
    EXPECT_EQ(save->defaultAction()->toolTip(), "Save Log");
    EXPECT_EQ(clear->defaultAction()->toolTip(), "Clear log");
    EXPECT_FALSE(save->defaultAction()->isEnabled());
    EXPECT_FALSE(clear->defaultAction()->isEnabled());
}

TEST_F(Shell, SaveLogWritesUtf8OrSaysWhyNot)
{
    window = shelltest::makeWindow();
    window->addLogMessage(QString::fromUtf8("Zürich ok"), "General", true);
    const QString good = qvctest::testHome() + "/general.log";
    const QString bad = qvctest::testHome() + "/missing/folder/general.log";
    qvctest::ModalAnswerer answerer;
    // The answers are used in order: a file name for each of the two saves, then OK for the box
    // that reports the second one.
    answerer.fileName(good).fileName(bad).press(QMessageBox::Ok);
    window->logSave();
    // The two bytes c3 bc are the UTF-8 form of the one letter "ü".
    EXPECT_EQ(qvctest::readBytes(good), QByteArray("Z\xc3\xbcrich ok\n"));
    window->logSave();
    // Two file dialogs and one message box. A box after the good save would make it four.
    ASSERT_EQ(answerer.seen().size(), 3);
    EXPECT_EQ(answerer.seen()[2].className, "QMessageBox");
    EXPECT_TRUE(answerer.seen()[2].text.contains(bad)) << answerer.seen()[2].text.toStdString();
}

// Writes numbered lines for one worker.
class Writer : public QThread
{
public:
    Writer(MainWindow *window, int number) : window(window), number(number) {}

protected:
    void run() override
    {
        // Each line reads "worker:line", such as "2:17", so the reader can tell whose it is and
        // where it belongs.
        for (int i = 0; i < 300; ++i)
            window->postLogMessage(QString("%1:%2").arg(number).arg(i), "Workers", true);
    }

private:
    MainWindow *window;
    int number;
};

TEST_F(Shell, LinesFromWorkerThreadsKeepEachThreadsOrder)
{
    window = shelltest::makeWindow();
    QList<Writer *> writers;
    for (int number = 0; number < 3; ++number)
        writers << new Writer(window, number);
    for (Writer *writer : writers)
        writer->start();
    // This blocks the thread that runs the window, so postLogMessage must not wait for that thread
    // or both would hang. The lines reach the tab only in settle().
    for (Writer *writer : writers)
        writer->wait();
    // Only after the waits: destroying a QThread that is still running ends the program.
    qDeleteAll(writers);
    settle();
    const QStringList lines = logText(window, "Workers").split('\n', Qt::SkipEmptyParts);
    // Three workers with 300 lines each; none may be lost or doubled.
    ASSERT_EQ(lines.size(), 900);
    // The line expected next from each worker. Workers may interleave freely: 0:0, 1:0, 0:1
    // passes, but 0:1 before 0:0 fails.
    int next[3] = {0, 0, 0};
    for (const QString &line : lines) {
        const int number = line.section(':', 0, 0).toInt();
        ASSERT_EQ(line.section(':', 1).toInt(), next[number]) << line.toStdString();
        ++next[number];
    }
}

// ---- Standard streams

TEST_F(Shell, StandardOutputGoesToTheOutputTabOrTheScriptInFront)
{
    window = shelltest::makeWindow();
    std::cout << "word" << std::endl;
    settle();
    // The written line end is not doubled: "word" and std::endl give one break.
    EXPECT_EQ(logText(window, "<output>"), "word\n");

    // The text goes by its length and not to its end: 3 of "abcdef" is "abc". The output tab adds
    // the line end that is missing here.
    MainWindow::onStreamOutput("abcdef", 3, window, false);
    settle();
    EXPECT_EQ(logText(window, "<output>"), "word\nabc\n");

    // A script's tab adds no line ends of its own: the ones written are
    // kept, also when they come as a write of their own.
    SQLScriptView *script = window->databaseView()->addSqlScriptView(nullptr);
    std::cout << "word" << std::endl;
    std::cout << "more" << std::flush;
    settle();
    // The break after "word" comes from std::endl, and "more" gets none because none was written.
    EXPECT_EQ(logText(window, script->name()), "word\nmore");
}

TEST_F(Shell, StandardErrorIsOneRedEntry)
{
    window = shelltest::makeWindow();
    // std::cerr flushes after every insertion, so the text goes out as one string; in pieces it
    // could arrive as several entries. "<eof>" looks like a tag and must still be shown as text.
    std::cerr << std::string("line one\nline two <eof>");
    settle();
    QPlainTextEdit *editor = logTab(window, "<output>");
    ASSERT_NE(editor, nullptr);
    // The entry closes with "<html>" again, which the document shows as a
    // blank.
    EXPECT_EQ(editor->toPlainText().trimmed(), "line oneline two <eof>");
    // One line, and the empty one where the next message starts.
    EXPECT_EQ(editor->document()->blockCount(), 2);
    EXPECT_TRUE(editor->document()->lastBlock().text().isEmpty());
    const QTextBlock block = editor->document()->firstBlock();
    // fragment() may be read only if the block has one.
    ASSERT_FALSE(block.begin().atEnd());
    EXPECT_EQ(block.begin().fragment().charFormat().foreground().color(), QColor(Qt::red));
}

TEST_F(Shell, StreamsAreGivenBackBeforeTheApplicationGoes)
{
    // Both buffers are noted before the window exists, since making it puts others in their place.
    std::streambuf *original = std::cout.rdbuf();
    std::streambuf *originalError = std::cerr.rdbuf();
    window = shelltest::makeWindow();
    EXPECT_NE(std::cout.rdbuf(), original);
    // The application saves the settings first thing when it goes.
    std::streambuf *seen = nullptr;
    // Records which buffer std::cout has at the moment of that save. Had the window's own still
    // been in place, output written during the shutdown would go to a window that is being taken
    // down.
    QObject::connect(appConfiguration(), &Configuration::configChanged, [&seen] { seen = std::cout.rdbuf(); });
    delete window;
    // The pointer now dangles, so it is cleared before anything after the test can use it or
    // delete it again.
    window = nullptr;
    EXPECT_EQ(seen, original);
    EXPECT_EQ(std::cout.rdbuf(), original);
    EXPECT_EQ(std::cerr.rdbuf(), originalError);
}

} // namespace
