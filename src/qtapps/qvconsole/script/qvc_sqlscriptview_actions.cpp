// The script view's dealings outside its run loop: the main window's
// actions, the editor's context menu, the script file (open, insert, save)
// and edits made while a statement runs.
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QTextDocumentFragment>

#include "libs/lua/qvhostapi.h"

#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/script/qvc_scriptchangeddialog.h"
#include "qtapps/qvconsole/script/qvc_scriptviewhost.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqledit.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlscriptedit.h"
#include "qtapps/qvconsole/widgets/qvc_fileerror.h"

namespace {

// The file's text, or nothing with the reason when it cannot be read.
std::optional<QString> readScriptFile(const QString &path, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = fileErrorText(file.error());
        return std::nullopt;
    }
    // readAll() has no failure result of its own: after a read error it returns whatever it got so
    // far. The error is therefore checked afterwards, or half a file would pass for the whole
    // script. An empty file is no error and gives an empty text, which callers can tell from
    // nothing.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError) {
        *reason = fileErrorText(file.error());
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

void warnUnreadable(QWidget *parent, const QString &path, const QString &reason)
{
    QMessageBox::warning(parent, QStringLiteral("Unable to open file."),
                         QStringLiteral("File ") + path + QStringLiteral(" could not be read: ") + reason,
                         QMessageBox::Ok);
}

} // namespace

// ---------------------------------------------------------------- files

bool SQLScriptView::openFile(const QString &path)
{
    // The file is read completely before the editor is touched, so a failed open leaves the
    // current text, name and modified mark as they were.
    QString reason;
    const std::optional<QString> text = readScriptFile(path, &reason);
    if (!text) {
        warnUnreadable(this, path, reason);
        return false;
    }
    editor()->setPlainText(*text);
    editor()->document()->setModified(false);
    // The loaded text counts as already seen. A later change report for the same revision then
    // returns early in sqlChanged() instead of being taken for an edit by the user.
    lastSeenRevision = editor()->textRevision();
    setModifiedFlag(false);
    adoptFile(path, false);
    updateActions();
    return true;
}

// An empty editor opens the file, so the view is tied to it as with any open. Otherwise the text
// goes in at the cursor, replacing a selection, and the view keeps its own name and path.
void SQLScriptView::insertFile(const QString &path)
{
    if (editor()->toPlainText().isEmpty()) {
        openFile(path);
        return;
    }
    QString reason;
    if (const std::optional<QString> text = readScriptFile(path, &reason))
        editor()->textCursor().insertText(*text);
    else
        warnUnreadable(this, path, reason);
    updateActions();
}

// Returns true only once the file is really written. On failure the modified marks and the path
// stay untouched, so callers can treat false as "still unsaved".
bool SQLScriptView::saveToFile(const QString &path)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file, and only commit() puts it in place of the target. The
    // conditions stop at the first failure, so a failed open or write never reaches commit() and
    // an existing file keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(editor()->toPlainText().toUtf8()) < 0 || !file.commit()) {
        QMessageBox::warning(this, QStringLiteral("Unable to save file."),
                             QStringLiteral("File ") + path + QStringLiteral(" could not be written: ") +
                                 fileErrorText(file.error()),
                             QMessageBox::Ok);
        return false;
    }
    editor()->document()->setModified(false);
    setModifiedFlag(false);
    // Only a new path renames the view. Saving again to the same file leaves a name that was set
    // some other way alone.
    if (path != m_filePath) {
        m_filePath = path;
        namesScript = true;
        setName(QFileInfo(path).fileName(), true);
    }
    emit nameChanged(this);
    // saveScriptAs() reads this key back as the folder its dialog starts in.
    if (Configuration *configuration = appConfiguration())
        configuration->setString("recentfiles/lastdirectory", QFileInfo(path).absolutePath());
    updateActions();
    return true;
}

// A view without a path has nowhere to write, so the user is asked for one. Cancelling that dialog
// returns false, just as a failed write does.
bool SQLScriptView::save()
{
    if (m_filePath.isEmpty())
        return saveScriptAs();
    return saveToFile(m_filePath);
}

bool SQLScriptView::saveScriptAs()
{
    Configuration *configuration = appConfiguration();
    // Both lambdas work without a configuration: text settings give their fallback and switches
    // count as off, so the dialog then offers the three plain filters with the SQL one
    // preselected.
    auto text = [configuration](const char *key, const QString &fallback) {
        return configuration ? configuration->getString(key, fallback) : fallback;
    };
    auto on = [configuration](const char *key) { return configuration && configuration->getBool(key, false); };
    const QString sqlFilter = QStringLiteral("SQL File (*.sql)");
    const QString scrFilter = QStringLiteral("Script File (*.scr)");
    const QString tamFilter = QStringLiteral("Brenvik Script File (*.tam)");
    // "*.*" would hide the names without a dot.
    const QString allFilter = QStringLiteral("All files (*)");

    const QString extension = text("options/sqloptions/scripting@defaultfileextension", QStringLiteral("sql"));
    const bool tam = on("options/sqloptions/scripting/tamscript");
    const bool tamFirst = on("options/sqloptions/scripting/tamscript@default");
    QString selected;
    if (extension == QLatin1String("scr"))
        selected = scrFilter;
    else if (extension == QLatin1String("sql"))
        selected = sqlFilter;
    // The preselected filter agrees with the head of the list built below. With the extension
    // "tam" and tam on, tamFirst off selects the SQL filter, which is also listed first. With tam
    // off, the extension "tam" preselects nothing.
    if (tam && extension == QLatin1String("tam"))
        selected = tamFirst ? tamFilter : sqlFilter;
    QStringList filters;
    if (tam && tamFirst)
        filters = {tamFilter, sqlFilter, scrFilter, allFilter};
    else if (tam)
        filters = {sqlFilter, scrFilter, tamFilter, allFilter};
    else
        filters = {sqlFilter, scrFilter, allFilter};
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save Script As"), text("recentfiles/lastdirectory", QString()),
                                     filters.join(QStringLiteral(";;")), &selected);
    // The dialog returns an empty path when the user cancels.
    if (path.isEmpty())
        return false;
    // The file joins the recent files only after it was written, so a failed save leaves no entry
    // there.
    if (!saveToFile(path))
        return false;
    if (configuration)
        configuration->addRecentFile(path);
    return true;
}

// ---------------------------------------------------------------- edits

void SQLScriptView::sqlChanged()
{
    // Re-highlighting reports a change of the document too: only a new
    // text counts.
    const quint64 revision = editor()->textRevision();
    if (revision == lastSeenRevision || restoringSentText) {
        lastSeenRevision = revision;
        return;
    }
    // Recorded before the dialog below can open: its exec() runs an event loop, and a repeated
    // report of this same revision must not ask a second time.
    lastSeenRevision = revision;
    bool changedNow = editor()->document()->isModified();
    // Typed back to what the run began with: nothing to ask. Only a run
    // asks, and only then is the whole text looked at.
    const bool running = m_run.inFlight() && m_run.state() != RunState::Closing;
    if (running && changedNow && editor()->plainText() == textSnapshot)
        changedNow = false;
    if (running && changedNow) {
        // The edited text is taken before the dialog, since restoreSentText() replaces the
        // editor's content and the clone must receive what the user typed.
        const QString text = editor()->plainText();
        ScriptChangedDialog dialog;
        dialog.exec();
        switch (dialog.choice()) {
        case ScriptChangedDialog::AbortScript:
            stopScript();
            break;
        case ScriptChangedDialog::CloneScript:
            if (ScriptViewHost *host = scriptViewHost()) {
                if (SQLScriptView *copy = host->newScriptView()) {
                    copy->editor()->setPlainText(text);
                    // Nothing of the copy is saved anywhere yet.
                    copy->editor()->document()->setModified(true);
                    copy->setModifiedFlag(true);
                }
            }
            restoreSentText();
            break;
        default:
            abort();
            break;
        }
    }
    // The flag keeps this from recursing: if updateActions() leads to another change report, the
    // nested call skips the update.
    if (!m_updatingText) {
        m_updatingText = true;
        updateActions();
        m_updatingText = false;
    }
    // The document is asked again rather than changedNow used, because restoreSentText() may have
    // put back the modified state from before the edit, and changedNow is also cleared for text
    // that matches the snapshot.
    setModifiedFlag(editor()->document()->isModified());
}

void SQLScriptView::restoreSentText()
{
    // An undo would not do: typing merges into the edit step before the
    // run, and taking that back loses text the run is using. The whole
    // text goes back in one step, and this change asks nothing again.
    QTextCursor cursor = editor()->textCursor();
    // Selecting the whole document moves this cursor, so its place is kept first.
    const int position = cursor.position();
    // The flag must cover the end of the edit block, where the document reports the change.
    // sqlChanged() then only notes the new revision and returns.
    restoringSentText = true;
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(sentText);
    cursor.endEditBlock();
    restoringSentText = false;
    // The old place may lie past the end of the restored text: with 100 characters sent and the
    // cursor at 120, it goes to 100.
    cursor.setPosition(qMin(position, int(sentText.size())));
    editor()->setTextCursor(cursor);
    // Comes last because the insertion itself marks the document as modified.
    editor()->document()->setModified(sentModified);
}

// Only ever clears the mark. Setting it is left to sqlChanged().
void SQLScriptView::sqlModified()
{
    if (!editor()->document()->isModified())
        setModifiedFlag(false);
}

// ---------------------------------------------------------------- actions

void SQLScriptView::performAction(int id)
{
    switch (id) {
    case 11:
        execute();
        break;
    case 12:
        executeFromCursor();
        break;
    case 13:
        executeToCursor();
        break;
    case 14:
        executeSelection(false);
        break;
    case 15:
        debug();
        break;
    case 16:
        step();
        break;
    case 17:
        m_run.ask(Halt::Pause);
        break;
    case 18:
        stopScript();
        break;
    case 19:
        toggleBreakpointAtCurrentLine();
        break;
    case 26:
        saveScript();
        break;
    case 27:
        saveScriptAs();
        break;
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
        editAction(id);
        break;
    case 34:
        showResultsNode(scriptItem ? scriptItem->firstResults() : nullptr);
        break;
    case 35:
        // Without bound results there is nothing to step from. The null goes to showResultsNode(),
        // which ignores it, as it does when there is no script item.
        showResultsNode(scriptItem && m_boundResults ? scriptItem->previousResults(m_boundResults) : nullptr);
        break;
    case 36:
        showResultsNode(scriptItem && m_boundResults ? scriptItem->nextResults(m_boundResults) : nullptr);
        break;
    case 37:
        showResultsNode(scriptItem ? scriptItem->lastResults() : nullptr);
        break;
    case 45:
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
        statementAction(id);
        break;
    case 51:
        SQLCommonView::performAction(id);
        break;
    case 52:
        scriptEditor->toggleBookmark(scriptEditor->textCursor());
        break;
    case 53:
        scriptEditor->nextBookmark(scriptEditor->textCursor());
        break;
    case 54:
        scriptEditor->previousBookmark(scriptEditor->textCursor());
        break;
    default:
        break;
    }
}

void SQLScriptView::editAction(int id)
{
    // The shared actions belong to whatever has the focus: the results
    // grid copies its own cells.
    if (!editor()->hasFocus())
        return;
    // The base class carries out the edit first, so the check after it sees the document's state
    // as the undo left it.
    SQLCommonView::performAction(id);
    // An undo back to the saved text drops the modified mark.
    if (id == 32)
        sqlModified();
}

void SQLScriptView::statementAction(int id)
{
    LineNumberedTextEdit *edit = editor();
    QTextCursor cursor = edit->textCursor();
    // A selection is taken as it stands, without parsing, so this branch also works while a run is
    // in flight. The default case is id 50, the only other one performAction() passes here.
    if (cursor.hasSelection()) {
        const QString selected = cursor.selection().toPlainText();
        switch (id) {
        case 45: {
            const QString formatted = prettyPrintSql(selected);
            // Inserting over a selection replaces it.
            cursor.insertText(formatted);
            break;
        }
        case 46:
            edit->indentSelection();
            break;
        case 47:
            edit->unindentSelection();
            break;
        case 48:
            edit->copyPlainText();
            break;
        case 49:
            pictureQuery(selected);
            break;
        default:
            diagnoseQuery(selected);
            break;
        }
        return;
    }
    // Without a selection the statement at the cursor; indenting and copying
    // take a cursor right after a ";" as in the statement it ends.
    int position = cursor.position();
    // In "select 1;" a cursor at 9, behind the semicolon, moves back to 8 and so falls inside the
    // statement. The other ids keep the position as it is.
    if (id == 46 || id == 47 || id == 48) {
        const QString text = edit->toPlainText();
        if (position >= 1 && position <= text.size() && text.at(position - 1) == QLatin1Char(';'))
            --position;
    }
    // The order matters: the script is not parsed again while a run is in flight. Parsing comes
    // before the lookup so that the offsets match the text now in the editor.
    if (m_run.inFlight() || !parseScript())
        return;
    QvStatement *statement = statementAtPosition(scriptEngine(), position);
    if (!statement)
        return;
    switch (id) {
    case 45:
        edit->selectText(statement->start(), statement->length());
        if (edit->textCursor().hasSelection())
            edit->textCursor().insertText(prettyPrintSql(edit->textCursor().selection().toPlainText()));
        // The formatted text may differ in length, which shifts the offsets of everything after
        // it, so the script is parsed anew.
        parseScript();
        break;
    case 46:
    case 47:
        edit->selectText(statement->start(), statement->length());
        if (id == 46)
            edit->indentSelection();
        else
            edit->unindentSelection();
        break;
    case 48:
        edit->selectText(statement->start(), statement->length());
        edit->copyPlainText();
        // Copying needs a selection, but the user had none: the cursor saved at the start is put
        // back.
        edit->setTextCursor(cursor);
        break;
    default: {
        QvToken *first = statement->firstToken();
        if (!first)
            break;
        // Starts at the first token, leaving out what the statement's range holds before it. With
        // start 10, length 30 and the first token at 25, this takes 10 + 30 - 25 = 15 characters
        // from 25.
        const QString text = edit->toPlainText().mid(first->start(), statement->start() + statement->length() - first->start());
        if (id == 49)
            pictureQuery(text);
        else
            diagnoseQuery(text);
        parseScript();
        break;
    }
    }
}

void SQLScriptView::showResultsNode(ScriptResults *node)
{
    if (!node)
        return;
    node->requestSelectViews();
    bindResults(node);
    updateActions();
}

// ---------------------------------------------------------------- context menu

void SQLScriptView::populateContextMenu(QMenu *menu, QMenu *statementMenu)
{
    // An action the main window does not supply is skipped, so the menu simply lacks that entry.
    auto add = [this](QMenu *to, int id) {
        if (QAction *action = mainAction(id))
            to->addAction(action);
    };
    // The list gives the order in the menu, which is not that of the ids.
    for (int id : {11, 15, 16, 12, 13, 14, 17, 18})
        add(menu, id);
    menu->addSeparator();
    for (int id : {52, 53, 54})
        add(menu, id);
    menu->addSeparator();
    SQLCommonView::populateContextMenu(menu, statementMenu);
    for (int id : {46, 47, 48})
        add(statementMenu, id);
}

void SQLScriptView::showContextMenu(QContextMenuEvent *event)
{
    // Brings the shared actions up to date before the menu shows them.
    updateActions();
    auto *edit = static_cast<SQLEdit *>(editor());
    // Without a selection the cursor moves to the click, so statementAction() works on the
    // statement under the mouse. An existing selection is kept, since moving the cursor would drop
    // it.
    if (!edit->textCursor().hasSelection())
        edit->setTextCursor(edit->cursorForPosition(event->pos()));
    // The title names what statementAction() will act on, by the same test for a selection.
    edit->querySubmenu()->setTitle(edit->textCursor().hasSelection() ? QStringLiteral("Selection")
                                                                     : QStringLiteral("Statement"));
    edit->updateExplainObjectAction(event->pos());
    edit->execContextMenu(event->globalPos() + QPoint(3, 3));
}
