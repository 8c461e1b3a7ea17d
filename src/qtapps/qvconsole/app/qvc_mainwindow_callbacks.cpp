// The main window's side of the object model's questions and reports, find
// and replace, the View menu's macro entries, dropped files and the About
// dialog.
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>

#include <utility>

#include "qtapps/qvconsole/app/qvc_aboutdialog.h"
#include "qtapps/qvconsole/app/qvc_columnselectdialog.h"
#include "qtapps/qvconsole/app/qvc_droptabledialog.h"
#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_finddialog.h"
#include "qtapps/qvconsole/sqlview/qvc_mainviewinterface.h"

namespace {

// The one option an "@opt" preset names: 1 restrict, 2 cascade, 3
// invalidate dependent views; anything else none.
void applyDropPreset(int option, DropOptions *out)
{
    // Each option sets one flag and leaves the other two as the caller passed them, so the caller
    // is expected to hand in a cleared DropOptions. Option 2, for example, turns on cascade and
    // touches nothing else.
    switch (option) {
    case 3:
        out->invalidateDependentViews = true;
        break;
    case 2:
        out->cascade = true;
        break;
    case 1:
        out->restrict = true;
        break;
    default:
        break;
    }
}

// True when the preset answers without a dialog.
bool dropPreset(const char *flagKey, const char *optionKey, DropOptions *out)
{
    Configuration *configuration = appConfiguration();
    // The flag means "ask": when it is true or not stored, the answer is false and the dialog
    // comes up. The same holds when there is no configuration at all, so a drop goes ahead unasked
    // only after the flag was stored as false.
    if (!configuration || configuration->getBool(flagKey, true))
        return false;
    // A missing option reads as 0, which sets no flag. The preset still counts as an answer, so
    // the drop then goes ahead with plain options.
    applyDropPreset(configuration->getInt(optionKey, 0), out);
    return true;
}

// A drop confirmation: the preset under the table keys (tableKeys) or the
// view keys answers when one is set; otherwise a Dialog asks.
template <class Dialog>
bool confirmDrop(bool tableKeys, DataItemWithMetadata *target, const QString &title, QWidget *parent,
                 DropOptions *out)
{
    // Both branches write to the same out. They differ just in which pair of keys is read, so
    // tables and views can be preset apart from each other.
    if (tableKeys ? dropPreset("options/dialog/droptable", "options/dialog/droptable@opt", out)
                  : dropPreset("options/dialog/dropview", "options/dialog/dropview@opt", out))
        return true;
    Dialog dialog(target, title, parent);
    // On cancel, out stays as it was and the false result tells the caller to give up the drop.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    out->invalidateDependentViews = dialog.invalidateViews();
    out->cascade = dialog.cascadeDrop();
    out->restrict = dialog.restrictDrop();
    return true;
}

// Returns the path of the one script file being dragged, or an empty string when the data does not
// qualify. The drag, move and drop handlers all decide by this one test, so what is accepted on
// entry is also what can be dropped.
QString droppableFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    // Several files at once are turned down as a whole; none of them is picked out.
    if (urls.size() != 1)
        return {};
    // A URL that is not a local file gives an empty path here. That path matches none of the
    // endings, so it ends up in the empty result below.
    const QString path = urls.first().toLocalFile();
    for (const char *ending : {".sql", ".scr", ".txt"}) {
        // The case of the ending does not matter: both "load.sql" and "LOAD.SQL" pass.
        if (path.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
            return path;
    }
    return {};
}

} // namespace

// ---- Questions and reports

int MainWindow::askQuestion(const QString &title, const QString &text, const char *settingKey)
{
    // Returns 0 to go ahead and 1 to stop, so the result must not be read as a boolean yes. A null
    // settingKey means the question is put every time and Yes to All has nothing to store.
    Configuration *configuration = appConfiguration();
    // A stored false means the user chose Yes to All earlier, so the question counts as answered
    // with yes.
    if (configuration && settingKey && !configuration->getBool(settingKey, true))
        return 0;
    // No is the default button, so pressing Enter straight away does not confirm.
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No,
                              QMessageBox::No);
    if (answer == QMessageBox::Yes)
        return 0;
    if (answer == QMessageBox::YesToAll) {
        if (configuration && settingKey) {
            // This is the value the test at the top reads, so later calls with the same key return
            // 0 without a box. It is saved at once to outlast this run.
            configuration->setBool(settingKey, false);
            configuration->save();
        }
        return 0;
    }
    return 1;
}

namespace {

// Builds an entry that belongs to no parent yet. Each caller appends it to the messages item or to
// another entry and decides afterwards whether it is a leaf.
DataItem *newEntry(const char *icon, const QString &text)
{
    auto *entry = new DataItem;
    entry->setText(text);
    entry->setIcon(QIcon(QString::fromLatin1(icon)));
    return entry;
}

// Adds one line of detail below an entry. The child is marked as a leaf because nothing is ever
// hung below it here.
void appendLeaf(DataItem *parent, const QString &text)
{
    auto *child = new DataItem;
    child->setText(text);
    child->setLeaf(true);
    parent->appendChild(child);
}

} // namespace

// Adds the heading as an entry of the messages tree, with the message and, when there is one, the
// SQL text as separate lines below it.
void MainWindow::showError(const QString &heading, const QString &message, const QString &sql)
{
    DataItem *entry = newEntry(":/images/error16.png", heading);
    QvApplication::instance()->messagesItem()->appendChild(entry);
    appendLeaf(entry, message);
    if (!sql.isEmpty())
        appendLeaf(entry, sql);
    QDockWidget *dock = messagesDock();
    // An error opens the dock even if the user has closed it. Raising alone would not do that,
    // since it just brings a visible dock to the front of its tabs; warnings and information do no
    // more than raise.
    dock->setVisible(true);
    dock->raise();
}

// The heading stands alone as a leaf when there is no detail; otherwise the detail becomes its
// single child.
void MainWindow::showWarning(const QString &heading, const QString &detail)
{
    DataItem *entry = newEntry(":/images/warning16.png", heading);
    QvApplication::instance()->messagesItem()->appendChild(entry);
    if (!detail.isEmpty())
        appendLeaf(entry, detail);
    else
        entry->setLeaf(true);
    messagesDock()->raise();
}

// Returns the new entry so that a caller can pass it back as parent and build up a nested report.
// Without a parent the entry goes to the top level of the messages.
DataItem *MainWindow::showInfo(const QString &heading, const QString &detail, DataItem *parent)
{
    DataItem *entry = newEntry(":/images/info16.png", heading);
    if (parent) {
        parent->appendChild(entry);
        // The parent may itself come from a call without detail, which marked it as a leaf. It has
        // a child now, so that mark has to go.
        parent->setLeaf(false);
    } else {
        QvApplication::instance()->messagesItem()->appendChild(entry);
    }
    if (!detail.isEmpty()) {
        appendLeaf(entry, detail);
        entry->setLeaf(false);
    } else {
        entry->setLeaf(true);
    }
    messagesDock()->raise();
    return entry;
}

// The timeout of 0 keeps the text in the status bar until another message replaces it or an empty
// text clears it.
void MainWindow::showStatusMessage(const QString &text)
{
    if (text.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(text, 0);
}

bool MainWindow::selectColumns(TableOrView *object, const QString &title, bool fragmented, int columnChoice,
                               ColumnSelection *out)
{
    // The dialog takes a plain yes or no here, so any columnChoice other than 0 has the same
    // effect.
    ColumnSelectDialog dialog(object, title, fragmented, columnChoice != 0, this);
    // The selection is copied over just on acceptance; after a cancel, out still holds what the
    // caller put there.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    out->columns = dialog.selectedColumns();
    out->hashColumns = dialog.selectedHashColumns();
    out->exceptions = dialog.exceptionValues();
    out->distribution = dialog.distribution();
    out->where = dialog.whereText();
    return true;
}

bool MainWindow::confirmDropTable(DataItemWithMetadata *target, const QString &title, DropOptions *out)
{
    // The kind of object picks the preset: a Table goes by the table keys, anything else by the
    // view keys. A null target also fails the cast and takes the view keys.
    return confirmDrop<DropTableDialog>(dynamic_cast<Table *>(target) != nullptr, target, title, this, out);
}

bool MainWindow::confirmDropExtScript(DataItemWithMetadata *target, const QString &title, DropOptions *out)
{
    // A script's drop reads the table keys; the database-wide drop (no
    // target) reads the view keys.
    return confirmDrop<DropExtScriptDialog>(target != nullptr, target, title, this, out);
}

bool MainWindow::confirmDropConnector(DataItemWithMetadata *target, const QString &title, DropOptions *out)
{
    // No preset is consulted here, so this dialog comes up on each call.
    ConnectorDialog dialog(target, title, this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The title decides whether the drop options are read. With a title that does not begin with
    // exactly "Drop", out is left alone and just the acceptance counts, so rewording or
    // translating the titles would change what callers get.
    if (title.startsWith(QLatin1String("Drop"))) {
        out->cascade = dialog.cascadeDrop();
        out->restrict = dialog.restrictDrop();
        out->invalidateDependentViews = false;
    }
    return true;
}

// ---- Macro actions

void MainWindow::addViewMenuMacros()
{
    MacroManager *manager = QvApplication::instance()->macroManager();
    if (!manager || !viewMenu)
        return;
    bool added = false;
    for (Macro *macro : manager->objectActionMacros({})) {
        // The macro's menu text is a path: "Tools/Reports" becomes a menu Tools holding a menu
        // Reports, and the action is put in the innermost one.
        QMenu *menu = findOrCreateMenu(viewMenu, macro->menu().split(QLatin1Char('/')));
        MacroAction *action = macro->action();
        // The window listens itself rather than the current view, and looks the view up when the
        // action fires, in macroActionTriggered.
        action->setListener(this);
        menu->addAction(action);
        added = true;
    }
    if (added)
        viewMenu->addSeparator();
}

// Reloads the user's macros and adds those whose actions the View menu lacks. Nothing is taken out
// here; what can be seen is settled each time the menu opens, in aboutToShowViewMenu.
void MainWindow::refreshMacroActions()
{
    MacroManager *manager = QvApplication::instance()->macroManager();
    if (!manager || !viewMenu)
        return;
    manager->loadUserMacros();
    for (Macro *macro : manager->objectActionMacros({})) {
        QMenu *menu = findOrCreateMenu(viewMenu, macro->menu().split(QLatin1Char('/')));
        MacroAction *action = macro->action();
        // An action already in its menu is skipped, since adding it again would move it to the
        // end.
        if (!menu->actions().contains(action)) {
            action->setListener(this);
            menu->addAction(action);
        }
    }
}

void MainWindow::aboutToShowViewMenu()
{
    MacroManager *manager = QvApplication::instance()->macroManager();
    DatabaseView *view = databaseView();
    if (manager) {
        for (Macro *macro : manager->objectActionMacros({})) {
            // Without a database view no macro is available, so all of them are hidden and
            // disabled rather than left to fire into nothing.
            const bool available = view && view->macroAvailable(macro);
            MacroAction *action = macro->action();
            // A context menu may have left its selection and listener on
            // the shared action: from here the macro runs on no selection.
            action->setSelection({});
            action->setListener(this);
            action->setVisible(available);
            action->setEnabled(available);
        }
    }
    updateActions();
}

// Walks down the path one title at a time and creates what is missing. The menu variable moves
// along, so each title is looked up beneath the one found before it, and an empty path returns the
// menu passed in.
QMenu *MainWindow::findOrCreateMenu(QMenu *menu, QStringList path)
{
    while (!path.isEmpty()) {
        const QString title = path.takeFirst();
        QMenu *next = nullptr;
        // The search covers all levels below the current menu, so a title can match a submenu that
        // lies deeper than its place in the path. The first match wins.
        for (QMenu *candidate : menu->findChildren<QMenu *>(QString(), Qt::FindChildrenRecursively)) {
            if (candidate->title() == title) {
                next = candidate;
                break;
            }
        }
        menu = next ? next : menu->addMenu(title);
    }
    return menu;
}

// Passes the action on to the view that is current at this moment; with no view the trigger has no
// effect.
void MainWindow::macroActionTriggered(MacroAction *action)
{
    if (DatabaseView *view = databaseView())
        static_cast<MacroActionListener *>(view)->macroActionTriggered(action);
}

// ---- Find and replace

QString MainWindow::translateEscapes(const QString &text)
{
    QString out;
    // Starts out as the null character, so the first character of the text can never be taken for
    // the second half of an escape.
    QChar previous;
    for (const QChar c : text) {
        if (previous == QLatin1Char('\\') && c == QLatin1Char('t')) {
            // The backslash was copied to the output one round earlier, before its partner was
            // known, so it is removed again first. The four characters a, backslash, t, b thus
            // come out as three: a, tab, b.
            out.chop(1);
            out += QLatin1Char('\t');
        } else if (previous == QLatin1Char('\\') && c == QLatin1Char('n')) {
            out.chop(1);
            out += QLatin1Char('\n');
        } else if (previous == QLatin1Char('\\') && c == QLatin1Char('\\')) {
            out.chop(1);
            out += QLatin1Char('\\');
        } else {
            out += c;
        }
        previous = c;
    }
    return out;
}

// Takes ownership of the range and frees the one before it; nullptr simply drops the scope.
// Pointers to the old range must not be used after this call.
void MainWindow::setFindScope(TextSelectionRange *scope)
{
    // Without this test, passing the current range again would delete it and then keep the
    // dangling pointer.
    if (scope == findScopeRange)
        return;
    delete findScopeRange;
    findScopeRange = scope;
}

// Brings the scope in line with the dialog before each search or replacement. The callers have
// checked that the dialog exists.
void MainWindow::maintainFindScope(MainViewInterface *view)
{
    if (findDialogWidget->selectedTextOnly()) {
        // A scope that exists is kept. Taking it from the cursor each time would shrink it to
        // whatever is selected by then.
        if (!findScopeRange)
            setFindScope(new TextSelectionRange(view->textCursor()));
    } else {
        setFindScope(nullptr);
    }
}

// Keeps the scope's end on the same text after a replacement changed the length before it.
// Replacing "cat" by "horse" once gives a delta of 2, so a scope from 10 to 50 becomes 10 to 52.
// The callers make sure that a scope exists.
void MainWindow::moveFindScopeEnd(MainViewInterface *view, int delta)
{
    int start = findScopeRange->start();
    int end = findScopeRange->end();
    // A scope can be stored back to front; it is put in order so that delta is applied to the
    // later position.
    if (start > end)
        std::swap(start, end);
    end += delta;
    // This is a local copy used to build the new range. It is not handed back to the view, so the
    // user's cursor stays put.
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(start, QTextCursor::MoveAnchor);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setFindScope(new TextSelectionRange(cursor));
}

void MainWindow::showFindDialog()
{
    // The dialog is made on first use and kept, so its signals are connected just once. Until then
    // the pointer is null, which is why the handlers below test it.
    if (!findDialogWidget) {
        findDialogWidget = new FindDialog(this);
        connect(findDialogWidget, &FindDialog::findNext, this, &MainWindow::findNext);
        connect(findDialogWidget, &FindDialog::findAll, this, &MainWindow::findAll);
        connect(findDialogWidget, &FindDialog::replace, this, &MainWindow::replace);
        connect(findDialogWidget, &FindDialog::replaceAll, this, &MainWindow::replaceAll);
        connect(findDialogWidget, &FindDialog::findDialogClosed, this, &MainWindow::findClosed);
        // Closing can be reported by either signal. A second run of findClosed does no harm: the
        // scope is gone by then, and the view is merely told to clear it again.
        connect(findDialogWidget, &QDialog::finished, this, &MainWindow::findClosed);
    }
    MainViewInterface *view = currentMainView();
    if (!view) {
        findDialogWidget->show();
        findDialogWidget->focusFindText();
        return;
    }
    QTextCursor cursor = view->textCursor();
    const QString selected = cursor.selectedText();
    findDialogWidget->show();
    findDialogWidget->focusFindText();
    if (!selected.isEmpty()) {
        findDialogWidget->setFindText(selected);
        // An existing scope wins over the new selection, which then serves as search text alone.
        if (!findScopeRange) {
            // The range has to be built before the next line collapses the cursor to its anchor;
            // afterwards there would be no selection left to build it from.
            setFindScope(new TextSelectionRange(cursor));
            cursor.setPosition(cursor.anchor(), QTextCursor::MoveAnchor);
            view->setTextCursor(cursor);
        }
    } else {
        setFindScope(nullptr);
    }
    // The scope may be null here, when nothing was selected.
    view->showFindScope(findScopeRange);
}

void MainWindow::findNext()
{
    MainViewInterface *view = currentMainView();
    if (!findDialogWidget || !view)
        return;
    maintainFindScope(view);
    const QString text = findDialogWidget->findText();
    if (text.isEmpty())
        return;
    // A result of -1 means no match, and the user is told so.
    if (view->find(text, findDialogWidget->matchCase(), findDialogWidget->regularExpression(),
                   findDialogWidget->searchDown(), findScopeRange) == -1)
        QMessageBox::information(this, QStringLiteral("Find"), QStringLiteral("Cannot find:\n") + text,
                                 QMessageBox::Ok);
}

void MainWindow::findAll()
{
    MainViewInterface *view = currentMainView();
    if (!findDialogWidget || !view)
        return;
    maintainFindScope(view);
    const QString text = findDialogWidget->findText();
    if (text.isEmpty())
        return;
    int count = 0;
    if (view->findAll(text, findDialogWidget->matchCase(), findDialogWidget->regularExpression(), findScopeRange,
                      &count) == -1)
        QMessageBox::information(this, QStringLiteral("FindAll"), QStringLiteral("Cannot find:\n") + text,
                                 QMessageBox::Ok);
    // The count is shown after a failed search too, when it is still 0 unless the view changed it.
    findDialogWidget->showFoundCount(count);
}

void MainWindow::replace()
{
    MainViewInterface *view = currentMainView();
    if (!findDialogWidget || !view)
        return;
    maintainFindScope(view);
    const QString text = findDialogWidget->findText();
    if (text.isEmpty())
        return;
    // Escapes are translated in the replacement alone; the search text goes to the view as typed.
    const QString replacement = translateEscapes(findDialogWidget->replaceText());
    const bool matchCase = findDialogWidget->matchCase();
    const bool regularExpression = findDialogWidget->regularExpression();
    if (view->replace(text, replacement, matchCase, regularExpression) && findScopeRange)
        moveFindScopeEnd(view, int(replacement.size() - text.size()));
    // The search goes on whether or not something was replaced, and uses the scope as just
    // adjusted.
    if (view->find(text, matchCase, regularExpression, findDialogWidget->searchDown(), findScopeRange) == -1)
        QMessageBox::information(this, QStringLiteral("Find"), QStringLiteral("Cannot find:\n") + text,
                                 QMessageBox::Ok);
}

void MainWindow::replaceAll()
{
    MainViewInterface *view = currentMainView();
    if (!findDialogWidget || !view)
        return;
    maintainFindScope(view);
    const QString text = findDialogWidget->findText();
    if (text.isEmpty())
        return;
    const QString replacement = translateEscapes(findDialogWidget->replaceText());
    int count = 0;
    view->replaceAll(text, replacement, findDialogWidget->matchCase(), findDialogWidget->regularExpression(),
                     findScopeRange, &count);
    // The shift adds up over all replacements: three times "cat" to "horse" moves the end by 6.
    if (findScopeRange && count != 0)
        moveFindScopeEnd(view, count * int(replacement.size() - text.size()));
    if (count == 0)
        QMessageBox::information(this, QStringLiteral("Find"), QStringLiteral("Cannot find:\n") + text,
                                 QMessageBox::Ok);
    findDialogWidget->showReplacedCount(count);
}

// Turns the scope back into an ordinary selection, undoing what showFindDialog did when it
// collapsed the cursor. The scope is freed last because its positions are needed for that.
void MainWindow::findClosed()
{
    if (MainViewInterface *view = currentMainView()) {
        if (findScopeRange) {
            QTextCursor cursor = view->textCursor();
            cursor.setPosition(findScopeRange->start(), QTextCursor::MoveAnchor);
            cursor.setPosition(findScopeRange->end(), QTextCursor::KeepAnchor);
            view->setTextCursor(cursor);
        }
        view->clearFindScope();
    }
    setFindScope(nullptr);
}

// ---- Dropped files

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // An event that is not accepted here makes Qt refuse the drop, so other kinds of data never
    // reach dropEvent.
    if (!droppableFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (!droppableFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QString path = droppableFile(event->mimeData());
    if (path.isEmpty())
        return;
    DatabaseView *view = databaseView();
    QTabWidget *tabs = view ? view->sqlTabWidget() : nullptr;
    if (!tabs)
        return;
    for (int i = 0; i < tabs->count(); ++i) {
        auto *script = qobject_cast<SQLScriptView *>(tabs->widget(i));
        // A file that is already open is not loaded a second time; its tab is brought to the front
        // instead. The paths are compared as plain text.
        if (script && script->filePath() == path) {
            tabs->setCurrentIndex(i);
            event->accept();
            return;
        }
    }
    if (SQLScriptView *script = view->addSqlScriptView(nullptr))
        script->openFile(path);
    event->accept();
}

// ---- About

void MainWindow::showAboutDialog()
{
    // The dialog lives on the stack and is gone once exec returns, so nothing is kept between
    // calls.
    AboutDialog dialog(this);
    dialog.exec();
}
