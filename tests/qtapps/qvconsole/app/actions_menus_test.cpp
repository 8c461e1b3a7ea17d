// The main window's command vocabulary: every action by id, the toolbar and
// the six menus, and what the menus recompute when they open.
#include <QAction>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QToolBar>

#include "qtapps/qvconsole/support/test_files.h"
#include "shell_fixture.h"

namespace {

using shelltest::Shell;

// One expected row per action. A null icon or shortcut is itself an expectation: the test then
// requires the action to have no icon or an empty key sequence, rather than skipping the check.
struct ActionCase {
    int id;
    // Compared in full, so a mnemonic ampersand belongs in the text, as in "&Quit".
    const char *text;
    const char *toolTip; // null: none set, so Qt makes one from the text
    const char *icon;    // file under :/images/, or null
    const char *shortcut;
    // The state right after the window is built, before a menu has opened. Opening Help or Tools
    // may change it: 21 starts enabled and 43 disabled, yet both are recomputed later.
    bool enabled;
};

// The table has to be complete, because its row count is compared with the number of numbered
// actions in the window. A new action therefore needs a row here. The ids skip 5, 8, 22 and 28,
// and the test for unknown ids relies on those gaps.
const ActionCase actionCases[] = {
    {0, "Connect ...", "Connect to server", "connect16.png", "Alt+C", true},
    {1, "Reconnect ...", "Reconnect to server", "reconnect16.png", "Ctrl+Alt+C", false},
    {2, "Disconnect", "Disconnect from server", "disconnect16.png", "Alt+D", false},
    {3, "Find / Replace ...", nullptr, "search16.png", "Ctrl+F", false},
    {4, "Change Password ...", "Change Password", nullptr, nullptr, false},
    {6, "Refresh Server Explorer", "Refresh Server Explorer", "refresh16.png", nullptr, false},
    {7, "Refresh Server Explorer", "Refresh Server Explorer", "refresh16.png", nullptr, false},
    {9, "New SQL Query", "New SQL Query", "sql16.png", "Alt+F2", false},
    {10, "New SQL Script", "New SQL Script", "sqlscript16.png", "Alt+F1", true},
    {11, "Execute", "Execute SQL or run script", "play16.png", "Ctrl+E", false},
    {12, "Execute From Cursor", "Execute the script from the cursor", "playfrom16.png", "Ctrl+R", false},
    {13, "Execute To Cursor", "Execute the script to the cursor", "playto16.png", "Ctrl+W", false},
    {14, "Execute Selection", "Execute the scripts selected text", "playselection16.png", "Ctrl+L", false},
    {15, "Debug", "Debug script / Continue debugging.", "playdebug16.png", "Ctrl+D", false},
    {16, "Step", "Step through next statement.", "playstep16.png", "Ctrl+T", false},
    {17, "Pause", "Pause script", "pause16.png", "Ctrl+P", false},
    {18, "Stop / Abort", "Stop script / Abort query", "stop16.png", "Ctrl+B", false},
    {19, "Toggle Breakpoint", "Toggle Breakpoint at line", nullptr, nullptr, false},
    {20, "About ...", nullptr, nullptr, nullptr, true},
    {21, "Crash Reports ...", nullptr, nullptr, nullptr, true},
    {23, "Configure ...", "Configure", "configure16.png", nullptr, true},
    {24, "&Quit", "Quit the application", nullptr, "Ctrl+Q", true},
    {25, "Open Script ...", nullptr, "openfile16.png", "Ctrl+O", true},
    {26, "Save", nullptr, "save16.png", "Ctrl+S", false},
    {27, "Save As ...", nullptr, nullptr, nullptr, false},
    {29, "Cut", nullptr, "cut16.png", "Ctrl+X", false},
    {30, "Copy", nullptr, "copy16.png", "Ctrl+C", false},
    {31, "Paste", nullptr, "paste16.png", "Ctrl+V", false},
    {32, "Undo", nullptr, "undo16.png", "Ctrl+Z", false},
    {33, "Redo", nullptr, "redo16.png", "Ctrl+Y", false},
    {34, "First", nullptr, "fullleft16.png", nullptr, false},
    {35, "Previous", nullptr, "left16.png", "Alt+Left", false},
    {36, "Next", nullptr, "right16.png", "Alt+Right", false},
    {37, "Last", nullptr, "fullright16.png", nullptr, false},
    {38, "Import ...", "Import Data.", nullptr, nullptr, false},
    {39, "Export ...", "Export Data", nullptr, nullptr, false},
    {40, "Load ...", "Load Data into Brevik Vop.", nullptr, nullptr, false},
    {41, "Unload ...", "Unload Data from Brevik Vop", nullptr, nullptr, false},
    // No data-source program is installed beside the tests' console.
    {42, "ODBC Configuration ...", "Configure ODBC connection settings.", nullptr, nullptr, false},
    {43, "Identify Problem Queries ...", "Diagnose and resolve queries adversely affecting server performance.",
     nullptr, nullptr, false},
    {44, "Selected Queries To Script (in order executed)", "Convert selected Ad Hoc Queries into a script.", nullptr,
     nullptr, false},
    {45, "Reformat selection/statement", "Smart change case of selected/statement text", nullptr, nullptr, false},
    {46, "Indent selection/statement", "Indent the selected/statement text by N spaces", "indentmore16.png", "Tab",
     false},
    {47, "Outdent selection/statement", "Outdent the selected/statement text by N spaces", "indentless16.png",
     "Shift+Tab", false},
    {48, "Copy to clipboard", "Copy selected/statement to clipboard", nullptr, nullptr, false},
    {49, "Picture and Explain selection/statement", "Picture and explain statement or selected text", nullptr, nullptr,
     false},
    {50, "Diagnose selection/statement", "Diagnose statement or selected text (developer mode)", nullptr, nullptr,
     false},
    {51, "Explain table", "Explain table", nullptr, nullptr, false},
    {52, "Toggle Bookmark", "Toggle Bookmark", "bookmark16.png", "Ctrl+M", false},
    {53, "Next Bookmark", "Go to next bookmark in document (if any)", "bookmarknext16.png", "Ctrl+.", false},
    {54, "Previous Bookmark", "Go to previous bookmark in document (if any)", "bookmarkprev16.png", "Ctrl+,", false},
};

// QIcon has no equality operator, so icons are compared as rendered 16 by 16 pixels. Converting
// both sides to one format keeps a difference in pixel format from counting as a different
// picture.
QImage picture(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Collects the object names that parse as decimal numbers, which is how the window's id-carrying
// actions are told from its other ones. Only direct children of the window are searched, so
// actions owned by a menu or toolbar are not counted.
QStringList numberedActions(MainWindow *window)
{
    QStringList names;
    for (QAction *each : window->findChildren<QAction *>(Qt::FindDirectChildrenOnly)) {
        bool number = false;
        // An empty or non-numeric name leaves the flag false and the action is skipped.
        each->objectName().toInt(&number, 10);
        if (number)
            names.append(each->objectName());
    }
    return names;
}

// scripts/console tells a first user which keys to press: every "Name
// (Key)" it names, in its comment or what it prints, is an action of the
// window with that shortcut, and the keys that run a query are among them.
TEST_F(Shell, TheConsoleScriptNamesTheKeysThatWork)
{
    // The script is found relative to the fixtures folder named by the environment, two levels
    // above it.
    QFile file(qEnvironmentVariable("QV_FIXTURES") + "/../../scripts/console");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    QString text = QString::fromUtf8(file.readAll());
    // Joins wrapped comment lines, so that a name split over two lines still matches: "New SQL", a
    // line break and "# Query (Alt+F2)" become "New SQL Query (Alt+F2)".
    text.replace(QRegularExpression("\n#\\s*"), " ");
    window = shelltest::makeWindow();
    QStringList named;
    // The first group is a capitalised word plus any following words of letters or slashes; the
    // second is a modifier combination or a function key. "Execute (Ctrl+E)" gives "Execute" and
    // "Ctrl+E". The match starts at the leftmost capital, so "Press Execute (Ctrl+E)" would yield
    // the name "Press Execute" and find no action; the script's wording has to allow for that.
    const QRegularExpression key("([A-Z][A-Za-z]*(?: [/A-Za-z]+)*) \\(((?:Ctrl|Alt|Shift|Meta)\\+[^)]+|F\\d+)\\)");
    for (auto match = key.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch each = match.next();
        const QString name = each.captured(1);
        QAction *found = nullptr;
        // Looks the name up by trying ids in turn, with null for the gaps. The bound of 80 leaves
        // room above the highest id in the table, 54, and has to grow if ids ever pass it.
        for (int id = 0; id < 80 && !found; ++id) {
            QAction *action = window->action(id);
            // The mnemonic marker is dropped, since the script would write "Quit" and not "&Quit".
            if (action && action->text().remove('&') == name)
                found = action;
        }
        // Has to stop the test here, because the next line dereferences the action.
        ASSERT_NE(found, nullptr) << "no action " << name.toStdString();
        EXPECT_EQ(found->shortcut(), QKeySequence(each.captured(2))) << name.toStdString();
        named << name;
    }
    // Without this, a script that names no keys, or a pattern that matches nothing, would pass
    // with the loop never entered.
    for (const char *needed : {"New SQL Query", "Execute"})
        EXPECT_TRUE(named.contains(needed)) << needed << " in " << named.join(", ").toStdString();
}

// Walks the table and looks each row up by id, then checks the other direction by count, so both a
// missing and a surplus action fail.
TEST_F(Shell, EveryActionHasItsTextTipIconShortcutAndStartingState)
{
    window = shelltest::makeWindow();
    for (const ActionCase &expected : actionCases) {
        SCOPED_TRACE(expected.id);
        QAction *action = window->action(expected.id);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->objectName(), QString::number(expected.id));
        EXPECT_EQ(action->text(), QString::fromUtf8(expected.text));
        if (expected.toolTip) {
            EXPECT_EQ(action->toolTip(), QString::fromUtf8(expected.toolTip));
        } else {
            // The expected tip comes from a fresh QAction with the same text, so the test follows
            // Qt's own derivation, which strips the ellipsis and mnemonic marker: "Save As ..."
            // gives "Save As".
            EXPECT_EQ(action->toolTip(), QAction(QString::fromUtf8(expected.text)).toolTip());
        }
        if (expected.icon) {
            EXPECT_EQ(picture(action->icon()), picture(QIcon(QStringLiteral(":/images/") + expected.icon)));
        } else {
            EXPECT_TRUE(action->icon().isNull());
        }
        EXPECT_EQ(action->shortcut(), expected.shortcut ? QKeySequence(expected.shortcut) : QKeySequence());
        EXPECT_EQ(action->isEnabled(), expected.enabled);
        EXPECT_FALSE(action->isCheckable());
    }
    // The loop shows that every row has an action; the equal count shows that no numbered action
    // lacks a row.
    EXPECT_EQ(numberedActions(window).size(), qsizetype(std::size(actionCases)));
    // The toolbar's refresh and the View menu's are two objects.
    EXPECT_NE(window->action(6), window->action(7));
}

// Covers the four gaps in the numbering, the first id past the table's end, a far larger one and a
// negative one.
TEST_F(Shell, UnknownActionIdsGiveNullAndChangeNothing)
{
    window = shelltest::makeWindow();
    const QStringList before = numberedActions(window);
    for (int id : {5, 8, 22, 28, 55, 99, -1}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(window->action(id), nullptr);
        // Enabling an unknown id has to be a no-op. The comparison of names after the loop would
        // catch a lookup that creates an entry as a side effect.
        window->setActionEnabled(id, true);
    }
    EXPECT_EQ(numberedActions(window), before);
    EXPECT_FALSE(window->findAction()->isEnabled());
    // The named accessors have to return the very objects that the ids give, not copies with the
    // same text.
    EXPECT_EQ(window->saveAction(), window->action(26));
    EXPECT_EQ(window->stopAction(), window->action(18));
}

// A menu's entries: action texts, "-" for a separator, "[title]" for a
// submenu.
QStringList entries(const QWidget *widget)
{
    QStringList texts;
    // Entries come in the order they were added to the widget, which is the order shown.
    // Separators are tested first, then submenus, whose title is bracketed so that it cannot be
    // mistaken for a plain action.
    for (QAction *action : widget->actions()) {
        if (action->isSeparator())
            texts << "-";
        else if (action->menu())
            texts << "[" + action->menu()->title() + "]";
        else
            texts << action->text();
    }
    return texts;
}

// Builds the window once with the reconnect option off and once with it on. The lists are written
// for the option being off, and Reconnect is inserted at index 1, between Connect and Disconnect,
// when it is on.
TEST_F(Shell, MenusAndToolbarHoldTheirActionsInOrder)
{
    for (bool showReconnect : {false, true}) {
        SCOPED_TRACE(showReconnect);
        window = shelltest::makeWindow([showReconnect](Configuration *configuration) {
            configuration->setBool("options/generaloptions/showreconnect", showReconnect);
        });
        QStringList titles;
        for (QAction *top : window->menuBar()->actions())
            titles << top->text();
        EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&View", "&Run", "&Tools", "&Help"}));

        QStringList file = {"Connect ...", "Disconnect", "-", "New SQL Query", "New SQL Script", "-",
                            "Open Script ...", "Save", "Save As ...", "[Recent Files]", "-", "Change Password ...",
                            "-", "&Quit"};
        if (showReconnect)
            file.insert(1, "Reconnect ...");
        EXPECT_EQ(entries(menu("&File")), file);
        EXPECT_EQ(entries(menu("&Edit")),
                  QStringList({"Undo", "Redo", "-", "Cut", "Copy", "Paste", "-", "Toggle Bookmark", "Next Bookmark",
                               "Previous Bookmark", "-", "Find / Replace ..."}));
        EXPECT_EQ(entries(menu("&View")), QStringList({"[Panes]", "[Toolbars]", "-", "First", "Previous", "Next",
                                                       "Last", "-", "Refresh Server Explorer"}));
        EXPECT_EQ(entries(menu("&Run")),
                  QStringList({"Execute", "Debug", "Step", "Execute From Cursor", "Execute To Cursor",
                               "Execute Selection", "Pause", "Stop / Abort"}));
        EXPECT_EQ(entries(menu("&Tools")),
                  QStringList({"Import ...", "Export ...", "Load ...", "Unload ...", "-",
                               "Identify Problem Queries ...", "-", "ODBC Configuration ...", "Configure ..."}));
        EXPECT_EQ(entries(menu("&Help")), QStringList({"About ...", "Crash Reports ..."}));

        auto *toolBar = window->findChild<QToolBar *>("toolbar1");
        ASSERT_NE(toolBar, nullptr);
        EXPECT_EQ(toolBar->windowTitle(), "Toolbar");
        EXPECT_EQ(toolBar->iconSize(), QSize(16, 16));
        EXPECT_EQ(window->toolBarArea(toolBar), Qt::TopToolBarArea);
        // The toolbar is compared by object name and not by text, because actions 6 and 7 share
        // the text "Refresh Server Explorer" and only the id shows that the toolbar holds 7.
        QStringList ids;
        for (QAction *action : toolBar->actions())
            ids << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
        QStringList expected = {"0", "2", "-", "25", "26", "-", "29", "30", "31", "32", "33", "-", "3", "-",
                                "9", "10", "-", "11", "15", "16", "17", "18", "-", "35", "36", "-", "7", "-",
                                "23", "-", "52", "53", "54"};
        if (showReconnect)
            expected.insert(1, "1");
        EXPECT_EQ(ids, expected);
        // Ends this round's window before the next one is made. The test framework calls TearDown
        // again after the body, so the fixture's TearDown has to bear repeated calls.
        TearDown();
    }
}

// The texts of the Recent Files entries the user can see.
QStringList shownRecentFiles(QMenu *recent)
{
    // Emitting the signal makes the menu recompute its entries without popping it up. Reading the
    // actions without this would show the list as of the last opening.
    emit recent->aboutToShow();
    QStringList texts;
    for (QAction *action : recent->actions()) {
        // Hidden entries are left out, so a menu may keep spare actions as long as they are not
        // shown.
        if (action->isVisible())
            texts << action->text();
    }
    return texts;
}

// The files are added after the window exists, so the menu has to read the stored list on each
// opening rather than once at construction.
TEST_F(Shell, RecentFilesFollowTheStoredListNewestFirst)
{
    window = shelltest::makeWindow();
    Configuration *configuration = appConfiguration();
    for (const char *name : {"/w/one.sql", "/w/two.sql", "/w/three.sql"})
        configuration->addRecentFile(name);
    QMenu *recent = menu("Recent Files");
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(shownRecentFiles(recent), QStringList({"/w/three.sql", "/w/two.sql", "/w/one.sql"}));
    configuration->addRecentFile("/w/four.sql");
    EXPECT_EQ(shownRecentFiles(recent), QStringList({"/w/four.sql", "/w/three.sql", "/w/two.sql", "/w/one.sql"}));
    // Counts hidden entries too. Refilling has to replace or reuse the three earlier entries;
    // appending four to them would give seven.
    EXPECT_EQ(recent->actions().size(), 4);

    // Edited outside the console: only two names are left.
    QDomElement list = configuration->document()->documentElement().firstChildElement("recentfiles");
    // QDomElement is a handle onto the shared document, so removing children here changes the
    // configuration itself. The list is stored newest first, so the two removals drop "/w/one.sql"
    // and then "/w/two.sql".
    list.removeChild(list.lastChildElement("file"));
    list.removeChild(list.lastChildElement("file"));
    EXPECT_EQ(shownRecentFiles(recent), QStringList({"/w/four.sql", "/w/three.sql"}));
}

// The action starts enabled, so the first case, with no file, already shows that opening Help
// disables it.
TEST_F(Shell, CrashReportsAreOfferedOnlyWhenAReportFileExists)
{
    window = shelltest::makeWindow();
    QMenu *help = menu("&Help");
    const QString folder = qvctest::testHome() + "/.qvconsole/";
    // The cases fix the name rule: "qvc.debu" is too short, "QVC.DEBUG.1" fails on letter case,
    // and "qvc.debug" counts with or without a suffix.
    const struct {
        const char *file; // null: none
        bool enabled;
    } cases[] = {{nullptr, false}, {"qvc.debu", false}, {"QVC.DEBUG.1", false}, {"qvc.debug.1", true},
                 {"qvc.debug", true}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.file ? each.file : "none");
        if (each.file) {
            ASSERT_TRUE(qvctest::writeBytes(folder + each.file, "report"));
        }
        emit help->aboutToShow();
        EXPECT_EQ(window->action(21)->isEnabled(), each.enabled);
        // Each case has to start with no report present; a leftover "qvc.debug.1" would let the
        // last case pass without its own file.
        if (each.file)
            QFile::remove(folder + each.file);
    }
}

// No connection is made here. With the explain option off, opening Tools has to enable action 43,
// which starts disabled; with it on, the action stays disabled.
TEST_F(Shell, ProblemQueriesNeedAConnectionOnlyWhenExplainIsAsked)
{
    for (bool useExplain : {false, true}) {
        SCOPED_TRACE(useExplain);
        window = shelltest::makeWindow([useExplain](Configuration *configuration) {
            configuration->setBool("options/dialog/useexplain", useExplain);
        });
        emit menu("&Tools")->aboutToShow();
        EXPECT_EQ(window->action(43)->isEnabled(), !useExplain);
        TearDown();
    }
}

// The file name is set and checked first, so that the texts seen after the Run menu opens are
// known to come from a reset.
TEST_F(Shell, RunMenuResetsTheSaveTexts)
{
    window = shelltest::makeWindow();
    window->setSaveActionTexts("report.sql");
    EXPECT_EQ(window->action(26)->text(), "Save 'report.sql'");
    EXPECT_EQ(window->action(27)->text(), "Save 'report.sql' As ...");
    emit menu("&Run")->aboutToShow();
    EXPECT_EQ(window->action(26)->text(), "Save");
    EXPECT_EQ(window->action(27)->text(), "Save '' As ...");
}

TEST_F(Shell, QuitClosesTheWindowAndSavesTheSettings)
{
    window = shelltest::makeWindow();
    // The window has to be visible first, or the check that it is hidden after quitting would hold
    // without the action doing anything.
    window->show();
    window->action(24)->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(QFile::exists(shelltest::settingsFile()));
}

} // namespace
