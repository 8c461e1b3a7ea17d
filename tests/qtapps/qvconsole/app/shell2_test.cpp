// Find and replace in the view in front, the View menu's macro entries,
// files dropped onto the window, and the About dialog.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>

#include "qtapps/qvconsole/app/qvc_aboutdialog.h"
#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/sqlview/qvc_finddialog.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/widgets/qvc_dataitemsmimedata.h"

namespace {

using shelltest::Shell;

// ---- Find and replace

class Find : public Shell
{
protected:
    // A new script view in front holding text, with [from, to) selected.
    QPlainTextEdit *editorWith(const QString &text, int from, int to)
    {
        window->databaseView()->performAction(10);
        auto *view = qobject_cast<SQLCommonView *>(window->databaseView()->sqlTabWidget()->currentWidget());
        EXPECT_NE(view, nullptr);
        QPlainTextEdit *editor = view->editor();
        editor->setPlainText(text);
        // textCursor() returns a copy: moving it changes nothing in the editor until
        // setTextCursor() hands it back. The first position sets the anchor, the second moves the
        // other end away from it; equal offsets give no selection.
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        return editor;
    }

    static QPair<int, int> selection(QPlainTextEdit *editor)
    {
        return {editor->textCursor().selectionStart(), editor->textCursor().selectionEnd()};
    }
    QPair<int, int> scope() const
    {
        // No scope is reported as (-2, -2), which no offset expected by these tests can match, so
        // a missing scope fails the comparison instead of crashing it.
        TextSelectionRange *range = window->findScope();
        return range ? QPair<int, int>(range->start(), range->end()) : QPair<int, int>(-2, -2);
    }
};

TEST_F(Find, OpeningOnASelectionMakesItTheScopeAndClosingSelectsItAgain)
{
    window = shelltest::makeWindow();
    // The first line takes 17 characters with its line break, so [17, 24) is the "select " that
    // starts the second line.
    QPlainTextEdit *editor = editorWith("select a from t;\nselect b from t;", 17, 24);
    window->showFindDialog();
    FindDialog *dialog = window->findDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->findText(), "select ");
    EXPECT_EQ(scope(), qMakePair(17, 24));
    // While the dialog is open the range lives in the scope and the editor's selection is gone;
    // closing reverses this, selecting 17 to 24 again and dropping the scope.
    EXPECT_FALSE(editor->textCursor().hasSelection());

    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == "Close")
            button->click();
    }
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(selection(editor), qMakePair(17, 24));
    EXPECT_EQ(window->findScope(), nullptr);

    // Opened again with nothing selected, there is no scope.
    QTextCursor cursor = editor->textCursor();
    cursor.clearSelection();
    editor->setTextCursor(cursor);
    window->showFindDialog();
    EXPECT_EQ(window->findScope(), nullptr);
}

// In the characters themselves, a\\b gives a\b, as if the first backslash were dropped and the
// second then read together with b, which is no known escape and stays. Unknown escapes such as \x
// and a single backslash at the end are kept as typed.
TEST(FindEscapes, ReplacementEscapesAreReadLeftToRight)
{
    const struct {
        const char *input;
        const char *output;
    } cases[] = {
        {"a\\tb", "a\tb"},  {"a\\\\b", "a\\b"}, {"a\\xb", "a\\xb"}, {"a\\nb", "a\nb"},
        {"\\\\t", "\t"},    // the second backslash also starts the next pair
        {"a\\", "a\\"},     {"", ""},
    };
    for (const auto &each : cases)
        EXPECT_EQ(MainWindow::translateEscapes(QString::fromLatin1(each.input)), QString::fromLatin1(each.output))
            << each.input;
}

// The scope covers "abc abc", 0 to 7. Each of the two replacements adds 2 characters, so its end
// moves to 7 + 2 * 2 = 11; the third abc lies outside and stays.
TEST_F(Find, ReplaceAllMovesTheScopeEndByTheLengthDifference)
{
    window = shelltest::makeWindow();
    QPlainTextEdit *editor = editorWith("abc abc abc", 0, 7);
    window->showFindDialog();
    FindDialog *dialog = window->findDialog();
    dialog->setSelectedTextOnly(true);
    dialog->setFindText("abc");
    dialog->setReplaceText("abcde");
    emit dialog->replaceAll();
    EXPECT_EQ(editor->toPlainText(), "abcde abcde abc");
    EXPECT_EQ(scope(), qMakePair(0, 11));
    EXPECT_EQ(dialog->statusText(), "    2 replaced");

    // The second run works in the scope the first one left, 0 to 11. The four typed characters
    // a\tb become three, each match shrinks from 5 to 3, and the end moves to 11 - 4 = 7. Without
    // the earlier move to 11, the second abcde would be cut off.
    dialog->setFindText("abcde");
    dialog->setReplaceText("a\\tb");
    emit dialog->replaceAll();
    EXPECT_EQ(editor->toPlainText(), "a\tb a\tb abc");
    EXPECT_EQ(scope(), qMakePair(0, 7));
}

TEST_F(Find, ReplaceMovesTheScopeAndFindsTheNextMatch)
{
    window = shelltest::makeWindow();
    QPlainTextEdit *editor = editorWith("xy xy xy", 0, 5);
    window->showFindDialog();
    FindDialog *dialog = window->findDialog();
    dialog->setSelectedTextOnly(true);
    dialog->setFindText("xy");
    dialog->setReplaceText("a\\\\b");
    // Opening the dialog cleared the editor's selection, so a find has to select the first match
    // before replace has something to act on.
    emit dialog->findNext();
    EXPECT_EQ(selection(editor), qMakePair(0, 2));
    emit dialog->replace();
    EXPECT_EQ(editor->toPlainText(), "a\\b xy xy");
    // The typed a\\b becomes the three characters a\b, one more than xy, so the scope end goes
    // from 5 to 6. The next xy now sits at 4 to 6 and just fits; with the end left at 5 it would
    // stick out of the scope.
    EXPECT_EQ(scope(), qMakePair(0, 6));
    EXPECT_EQ(selection(editor), qMakePair(4, 6));
}

TEST_F(Find, NothingFoundShowsABoxAndACountOfZero)
{
    window = shelltest::makeWindow();
    editorWith("select 1", 0, 0);
    window->showFindDialog();
    FindDialog *dialog = window->findDialog();
    dialog->setFindText("zzz");
    qvctest::ModalAnswerer answerer;
    // Each answer serves one message box, for find all, find next and replace all in turn. They
    // are lined up first because a modal box holds up the emit until it is answered.
    answerer.press(QMessageBox::Ok).press(QMessageBox::Ok).press(QMessageBox::Ok);
    emit dialog->findAll();
    EXPECT_EQ(dialog->statusText(), "    0 found");
    emit dialog->findNext();
    emit dialog->replaceAll();
    EXPECT_EQ(dialog->statusText(), "    0 replaced");
    ASSERT_EQ(answerer.seen().size(), 3);
    EXPECT_EQ(answerer.seen()[0].title, "FindAll");
    EXPECT_EQ(answerer.seen()[0].text, "Cannot find:\nzzz");
    EXPECT_EQ(answerer.seen()[1].title, "Find");
    EXPECT_EQ(answerer.seen()[2].title, "Find");

    // An empty text searches nothing and asks nothing.
    dialog->setFindText("");
    emit dialog->findNext();
    EXPECT_EQ(answerer.seen().size(), 3);
}

// ---- Macro actions

QMenu *subMenu(QMenu *menu, const QString &title)
{
    // Only the menu's direct entries are looked at. Plain entries have no menu(), hence the null
    // check before the title.
    for (QAction *action : menu->actions()) {
        if (action->menu() && action->menu()->title() == title)
            return action->menu();
    }
    return nullptr;
}

TEST_F(Shell, MacrosSharingAPathShareItsSubmenus)
{
    window = shelltest::makeWindow([](Configuration *) {
        MacroManager *manager = QvApplication::instance()->macroManager();
        manager->addMacro(new Macro("Reports/Disk", "Slab usage"));
        manager->addMacro(new Macro("Reports/Disk", "Table sizes"));
        manager->addMacro(new Macro("Disk", "Free space")); // reuses the deeper "Disk"
    });
    QMenu *view = menu("&View");
    ASSERT_NE(view, nullptr);
    QMenu *reports = subMenu(view, "Reports");
    ASSERT_NE(reports, nullptr);
    QMenu *disk = subMenu(reports, "Disk");
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(subMenu(view, "Disk"), nullptr);
    QStringList texts;
    for (QAction *action : disk->actions())
        texts.append(action->text());
    EXPECT_EQ(texts, (QStringList{"Slab usage", "Table sizes", "Free space"}));
    ASSERT_GE(view->actions().size(), 3);
    EXPECT_TRUE(view->actions()[1]->isSeparator());
    EXPECT_EQ(view->actions()[2]->menu(), subMenu(view, "Panes"));

    // A refresh must replace the macro entries, not add to them. The disk pointer is used again
    // afterwards, so this also relies on the submenu outliving a refresh.
    const int entries = view->actions().size();
    window->refreshMacroActions();
    window->refreshMacroActions();
    EXPECT_EQ(view->actions().size(), entries);
    EXPECT_EQ(disk->actions().size(), 3);

    // Opening the menu hides what the current connection cannot run.
    emit view->aboutToShow();
    EXPECT_FALSE(disk->actions()[0]->isVisible());
}

TEST_F(Shell, NoMacroMeansNoSeparatorBeforePanes)
{
    window = shelltest::makeWindow();
    QMenu *view = menu("&View");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->actions()[0]->menu(), subMenu(view, "Panes"));
}

// ---- Dropped files

class Drops : public Shell
{
protected:
    bool drag(const QStringList &paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        return drag(data);
    }

    // Sends the enter event and then the drop, whatever the answer to the first, so that the drop
    // handler has to refuse unsuitable data by itself. Both must agree, and the result is that
    // shared answer.
    bool drag(QMimeData &data)
    {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starting from ignored, an accepted event can only come from a handler that took it.
        enter.ignore();
        QCoreApplication::sendEvent(window, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        QCoreApplication::sendEvent(window, &drop);
        EXPECT_EQ(enter.isAccepted(), drop.isAccepted());
        return enter.isAccepted();
    }

    QString file(const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // The destructor closes the file on return, which flushes the text before the window reads
        // it.
        out.write("select 1;\n");
        return path;
    }

    QTabWidget *tabs() const { return window->databaseView()->sqlTabWidget(); }

    QTemporaryDir dir;
};

// The upper-case ending .SQL is accepted too. The first drop adds one tab and the new script view
// a second; dropping the same path again adds none and brings its tab back to the front, so the
// count stays at before + 2.
TEST_F(Drops, OneSqlFileOpensOnceAndIsSelectedWhenDroppedAgain)
{
    window = shelltest::makeWindow();
    const QString path = file("Report.SQL");
    const int before = tabs()->count();
    ASSERT_TRUE(drag({path}));
    ASSERT_EQ(tabs()->count(), before + 1);
    auto *view = qobject_cast<SQLScriptView *>(tabs()->currentWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->filePath(), path);
    EXPECT_EQ(view->editor()->toPlainText(), "select 1;\n");

    window->databaseView()->performAction(10);
    EXPECT_NE(tabs()->currentWidget(), view);
    ASSERT_TRUE(drag({path}));
    EXPECT_EQ(tabs()->count(), before + 2);
    EXPECT_EQ(tabs()->currentWidget(), view);
}

TEST_F(Drops, TwoFilesAndOtherEndingsAreRefused)
{
    window = shelltest::makeWindow();
    const int before = tabs()->count();
    EXPECT_FALSE(drag({file("a.sql"), file("b.sql")}));
    EXPECT_FALSE(drag({file("job.lua")}));
    EXPECT_FALSE(drag({}));
    // Server objects dragged out of the object tree are not files.
    DataItem table;
    table.setText("orders");
    DataItemsMimeData objects;
    objects.setDataItems({&table});
    // The data carries text but no URLs, and text alone must not be taken for a file.
    objects.setText("orders");
    EXPECT_FALSE(drag(objects));
    EXPECT_TRUE(drag({file("notes.txt")}));
    EXPECT_EQ(tabs()->count(), before + 1);
}

// ---- About

TEST(About, VersionLineFromItsParts)
{
    // Minor and patch numbers are padded to two digits, so 9 becomes 09 while 10 stays. An empty
    // or null suffix takes its hyphen with it.
    EXPECT_EQ(aboutVersionLine(7, 9, 2, "s130116", 64), "Version: 7.09.02-s130116 (64 bit)");
    EXPECT_EQ(aboutVersionLine(7, 9, 2, "", 64), "Version: 7.09.02 (64 bit)");
    EXPECT_EQ(aboutVersionLine(7, 10, 12, nullptr, 32), "Version: 7.10.12 (32 bit)");
}

TEST_F(Shell, AboutShowsTheProgramVersionAndLinks)
{
    window = shelltest::makeWindow();
    QvApplication::instance()->setProgramName("/opt/brenvik/bin/qvconsole");
    QStringList labels, toolTips;
    qvctest::ModalAnswerer answerer;
    // The trigger() below does not return until the dialog closes, so everything is gathered here
    // while it is open, and accept() lets the test go on.
    answerer.act([&](QWidget *dialog) {
        for (QLabel *label : dialog->findChildren<QLabel *>())
            labels.append(label->text());
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            toolTips.append(button->toolTip());
        static_cast<QDialog *>(dialog)->accept();
    });
    window->action(20)->trigger();
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "About Brenvik Console");
    EXPECT_TRUE(labels.contains("qvconsole")) << qPrintable(labels.join('|'));
    EXPECT_TRUE(labels.contains("Version: 7.09.02-s130116 (64 bit)")) << qPrintable(labels.join('|'));
    EXPECT_TRUE(labels.contains("Copyright Brenvik. All rights reserved."));
    // The whole list is compared, so another button in the dialog, or a different order, fails the
    // test.
    EXPECT_EQ(toolTips, (QStringList{"Click to go to Brenvik's website", "Click to go to our Facebook page",
                                     "Click to follow us on Twitter", "Click to go to Brenvik's blog",
                                     "Click to go to LinedIn"}));
}

} // namespace
