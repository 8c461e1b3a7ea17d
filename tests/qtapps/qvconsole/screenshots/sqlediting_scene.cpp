// The ad-hoc query view after a finished query, a row of query tabs wider
// than the window, the find dialog over a script, the keyword completion
// list, the script editor's margin with a breakpoint, bookmarks and the
// execution arrow, and the save-changes dialog that closing the window with
// modified scripts asks.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTextBlock>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/sqlview/qvc_finddialog.h"
#include "qtapps/qvconsole/sqlview/qvc_intellisense.h"
#include "qtapps/qvconsole/sqlview/qvc_mainviewinterface.h"
#include "qtapps/qvconsole/sqlview/qvc_savechangesdialog.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlscriptedit.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"

namespace {

using qvcshots::waitUntil;

// A key as the keyboard would send it.
void press(QWidget *to, int key, const QString &text = QString())
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &up);
}

void type(QWidget *to, const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            press(to, Qt::Key_Return, QStringLiteral("\r"));
        else
            press(to, c.toUpper().unicode(), QString(c));
    }
}

const QString script = QStringLiteral("-- Orders of the northern customers\n"
                                      "select o.ONO, c.NAME, o.AMOUNT\n"
                                      "  from SALES.ORDERS o, SALES.CUSTOMERS c\n"
                                      " where o.CUST = c.ID and c.REGION = 'NO';\n"
                                      "\n"
                                      "select count(*) from SALES.ORDERS;\n"
                                      "update SALES.ORDERS set NOTE = 'checked'\n"
                                      " where ONO = 11;\n"
                                      "select ONO, NOTE from SALES.ORDERS;\n");

// A window on the scene's own server with a script view holding the text.
SQLScriptView *scriptWindow(qvcshots::FixtureServer &fixture, MainWindow **made)
{
    MainWindow *window = fixture.startWindow();
    *made = window;
    window->databaseView()->sqlScriptTriggered();
    auto *view = qobject_cast<SQLScriptView *>(window->databaseView()->sqlTabWidget()->currentWidget());
    if (view)
        view->editor()->setPlainText(script);
    return view;
}

qvcshots::Scene adHocQuery("sqlediting_adhoc_query", [] {
    static qvcshots::FixtureServer fixture;
    MainWindow *window = fixture.startWindow();
    if (!fixture.root)
        return static_cast<QWidget *>(window);
    window->databaseView()->sqlTriggered();
    auto *view = qobject_cast<SQLView *>(window->databaseView()->sqlTabWidget()->currentWidget());
    if (!view)
        return static_cast<QWidget *>(window);
    view->editor()->setPlainText(QStringLiteral("select o.ONO, o.CUST, c.NAME, o.AMOUNT, o.ODATE, o.NOTE\n"
                                                "  from SALES.ORDERS o, SALES.CUSTOMERS c\n"
                                                " where o.CUST = c.ID\n"
                                                " order by o.ONO"));
    view->performAction(11);
    waitUntil([&] { return view->statusLabel()->text().contains(QStringLiteral("(Complete)")); });
    QApplication::processEvents();
    return static_cast<QWidget *>(window);
});

// Thirteen query tabs on a window too narrow for all of them: the titles
// stay whole and the bar scrolls to the newest.
qvcshots::Scene manyTabs("sqlediting_many_tabs", [] {
    static qvcshots::FixtureServer fixture;
    MainWindow *window = fixture.startWindow();
    if (!fixture.root)
        return static_cast<QWidget *>(window);
    window->resize(1000, 600);
    for (int i = 0; i < 13; ++i)
        window->databaseView()->sqlTriggered();
    return static_cast<QWidget *>(window);
});

qvcshots::Scene findDialog("sqlediting_find_dialog", [] {
    static qvcshots::FixtureServer fixture;
    MainWindow *window = nullptr;
    SQLScriptView *view = scriptWindow(fixture, &window);
    if (!view)
        return static_cast<QWidget *>(window);
    window->showFindDialog();
    FindDialog *dialog = window->findDialog();
    dialog->setFindText(QStringLiteral("ONO"));
    dialog->setReplaceText(QStringLiteral("ID"));
    emit dialog->findAll();
    QApplication::processEvents();
    // The dialog is a window of its own: the scene pictures it alone.
    return static_cast<QWidget *>(dialog);
});

qvcshots::Scene completion("sqlediting_completion", [] {
    static qvcshots::FixtureServer fixture;
    MainWindow *window = nullptr;
    SQLScriptView *view = scriptWindow(fixture, &window);
    if (!view)
        return static_cast<QWidget *>(window);
    SQLEdit *editor = view->editor();
    QTextCursor cursor(editor->document()->findBlockByNumber(5));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(cursor);
    editor->setFocus();
    type(editor, QStringLiteral("\nselect * from SALES.ORDERS where NOTE is not null order by c"));
    press(editor, Qt::Key_Tab, QStringLiteral("\t"));
    auto *popup = dynamic_cast<Intellisense *>(editor->completionPopup());
    if (!popup || !popup->isVisible())
        return static_cast<QWidget *>(window);
    press(popup->wordList(), Qt::Key_O, QStringLiteral("o"));
    QApplication::processEvents();
    // The popup is a window of its own: the picture puts it over the
    // window where it stands on the screen.
    QPixmap picture = window->grab();
    QPainter painter(&picture);
    painter.drawPixmap(window->mapFromGlobal(popup->pos()), popup->grab());
    painter.end();
    auto *shown = new QLabel;
    shown->setPixmap(picture);
    shown->resize(picture.size());
    return static_cast<QWidget *>(shown);
});

qvcshots::Scene margins("sqlediting_margins", [] {
    static qvcshots::FixtureServer fixture;
    MainWindow *window = nullptr;
    SQLScriptView *view = scriptWindow(fixture, &window);
    if (!view)
        return static_cast<QWidget *>(window);
    auto *edit = qobject_cast<SQLScriptEdit *>(view->editor());
    if (!edit)
        return static_cast<QWidget *>(window);
    edit->toggleBreakpoint(3);
    edit->toggleBreakpoint(7);
    edit->toggleBookmark(QTextCursor(edit->document()->findBlockByNumber(5)));
    edit->toggleBookmark(QTextCursor(edit->document()->findBlockByNumber(6)));
    edit->setCurrentLine(7);
    QApplication::processEvents();
    return static_cast<QWidget *>(window);
});

// What the dialog asks of a modified view: its name and type.
class ModifiedScript : public MainViewInterface
{
public:
    explicit ModifiedScript(const QString &name) : name(name) {}
    bool isModified() override { return true; }
    bool save() override { return true; }
    QString documentName() override { return name; }
    QString documentType() override { return QStringLiteral("SQL Script"); }
    void showFindScope(TextSelectionRange *) override {}
    int find(const QString &, bool, bool, bool, TextSelectionRange *) override { return -1; }
    int findAll(const QString &, bool, bool, TextSelectionRange *, int *) override { return -1; }
    bool replace(const QString &, const QString &, bool, bool) override { return false; }
    void replaceAll(const QString &, const QString &, bool, bool, TextSelectionRange *, int *) override {}
    void clearFindScope() override {}
    QTextCursor textCursor() override { return QTextCursor(); }
    void setTextCursor(const QTextCursor &) override {}
    void rehighlight() override {}

private:
    QString name;
};

qvcshots::Scene saveChanges("sqlediting_save_changes", [] {
    auto *dialog = new SaveChangesDialog;
    // Added as b, a, c; listed as a, b, c. They live as long as the program.
    for (const char *name : {"orders.sql", "customers.sql", "stock.tam"})
        dialog->addItem(new ModifiedScript(QString::fromLatin1(name)));
    return static_cast<QWidget *>(dialog);
});

} // namespace
