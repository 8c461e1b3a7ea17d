/*
 * Links a text editor to its SQL view and to the main window's numbered actions. Each edit goes
 * through followContentsChange, which patches a kept plain copy of the text and raises a revision,
 * and plainText rebuilds that copy from the document only after it was dropped. Cursor moves
 * restart a clock and queue a delayed bracket match, which gives way to later moves. Keys are
 * tried as run and debug commands, then as configured macros, before they reach the base editor.
 * Copy, undo and redo states are held in fields because losing the focus disables the actions and
 * gaining it restores them.
 */
#include "qtapps/qvconsole/sqlview/qvc_sqledit.h"

#include <QAction>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_intellisense.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlcommonview.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlhighlighter.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlviewhost.h"
#include "qtapps/qvconsole/widgets/qvc_dataitemsmimedata.h"

namespace {

// A bare name only when the server reads it as written: upper-case letters,
// digits and "_". Anything else goes between double quotes, inner ones
// doubled, so that a dropped name always names the object.
QString dropName(const QString &name, bool alwaysQuote)
{
    // An empty name is never bare and comes out as a pair of double quotes.
    bool bare = !alwaysQuote && !name.isEmpty();
    for (QChar c : name) {
        if (!bare)
            break;
        const char16_t u = c.unicode();
        bare = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
    }
    if (bare)
        return name;
    // EMP_1 stays as it is, Emp becomes "Emp", and A"B becomes "A""B".
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The dot counts as part of a word, so a qualified name such as HR.EMP is picked up whole. A
// double quote does not, so a quoted name ends at its quotes.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.');
}

} // namespace

SQLEdit::SQLEdit(SQLCommonView *view) : LineNumberedTextEdit(nullptr), m_view(view)
{
    // The clock must run before the first cursor move, because doSetMatchingBrackets reads its
    // elapsed time.
    m_lastCursorMove.start();
    setCompletionPopup(new Intellisense(this));
    m_contextMenu = new QMenu(this);
    m_querySubmenu = new QMenu(this);
    view->populateContextMenu(m_contextMenu, m_querySubmenu);
    connect(this, &QPlainTextEdit::copyAvailable, this, &SQLEdit::setCopyAvailable);
    connect(this, &QPlainTextEdit::undoAvailable, this, &SQLEdit::setUndoAvailable);
    connect(this, &QPlainTextEdit::redoAvailable, this, &SQLEdit::setRedoAvailable);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &SQLEdit::updatePosition);
    connect(this, &LineNumberedTextEdit::contextMenuEventFired, view, &SQLCommonView::showContextMenu);
    // Before textChanged: the views read plainText() when it comes.
    connect(document(), &QTextDocument::contentsChange, this, &SQLEdit::followContentsChange);
    // Scrolled, resized or changed: what comes into view is coloured first.
    connect(this, &QPlainTextEdit::updateRequest, this, &SQLEdit::highlightShown);
    // By name: a view kind's own sqlChanged() takes the signal.
    connect(this, SIGNAL(textChanged()), view, SLOT(sqlChanged()));
}

// The result refers to the kept copy itself, so the next edit changes it under the caller. Take a
// copy of the string if it must outlive an edit.
const QString &SQLEdit::plainText()
{
    if (!m_plainTextKept) {
        m_plainText = document()->toPlainText();
        m_plainTextKept = true;
    }
    return m_plainText;
}

void SQLEdit::highlightShown()
{
    SQLHighlighter *highlighter = m_view ? m_view->highlighter() : nullptr;
    if (!highlighter || !highlighter->highlightPending())
        return;
    // A viewport of 600 pixels with 20-pixel lines gives 31: the extra one covers a line cut off
    // at the bottom. The lower bound of 1 prevents a division by zero.
    const int lines = viewport()->height() / qMax(1, fontMetrics().lineSpacing()) + 1;
    highlighter->highlightThrough(firstVisibleBlock().blockNumber() + lines);
}

void SQLEdit::followContentsChange(int position, int removed, int added)
{
    // With no kept copy there is nothing to patch or compare, so here even a change of formats
    // alone raises the revision.
    if (!m_plainTextKept) {
        ++m_textRevision;
        return;
    }
    QTextDocument *document = this->document();
    // Without the last block's separator, which the plain text lacks.
    const qsizetype length = document->characterCount() - 1;
    const qsizetype kept = m_plainText.size();
    // The copy may be patched only if the numbers agree with the document. With 10 characters
    // kept, 2 removed and 5 added, the document must now hold 13. The sums are made in qsizetype
    // so that large positions do not overflow an int.
    if (position < 0 || removed < 0 || added < 0 || position + qsizetype(removed) > kept ||
        position + qsizetype(added) > length || kept - removed + added != length) {
        // A change of the whole document counts that separator in: the
        // next plainText() reads the text afresh.
        ++m_textRevision;
        m_plainTextKept = false;
        m_plainText.clear();
        return;
    }
    QString piece;
    // For a pure deletion the piece stays empty, and the replace below then just removes the
    // range.
    if (added > 0) {
        QTextCursor cursor(document);
        cursor.setPosition(position);
        cursor.setPosition(position + added, QTextCursor::KeepAnchor);
        piece = cursor.selectedText();
        // What toPlainText() makes of the document's own characters.
        for (QChar &c : piece) {
            // Each special character is exchanged for exactly one other, so the piece keeps its
            // length and document positions remain valid indexes into the copy.
            switch (c.unicode()) {
            case 0xfdd0: // frame start
            case 0xfdd1: // frame end
            case QChar::ParagraphSeparator:
            case QChar::LineSeparator:
                c = QLatin1Char('\n');
                break;
            case QChar::Nbsp:
                c = QLatin1Char(' ');
                break;
            default:
                break;
            }
        }
    }
    // Character formats (a find's marks) come as a range replaced by itself.
    if (removed == added && QStringView(m_plainText).mid(position, removed) == piece)
        return;
    ++m_textRevision;
    m_plainText.replace(position, removed, piece);
}

// Does nothing when there is no host or the host has no action with this number, so callers need
// not check.
void SQLEdit::enableAction(int id, bool enabled)
{
    SqlViewHost *host = sqlViewHost();
    if (QAction *action = host ? host->mainAction(id) : nullptr)
        action->setEnabled(enabled);
}

void SQLEdit::cut()
{
    QPlainTextEdit::cut();
    enableAction(31, true);
}

void SQLEdit::copy()
{
    QPlainTextEdit::copy();
    enableAction(31, true);
}

// The state is kept as well as applied, because focusOutEvent disables the actions and
// focusInEvent needs the last value to restore them.
void SQLEdit::setCopyAvailable(bool available)
{
    m_copyAvailable = available;
    enableAction(30, available);
    enableAction(29, available);
}

void SQLEdit::setUndoAvailable(bool available)
{
    m_undoAvailable = available;
    enableAction(32, available);
}

void SQLEdit::setRedoAvailable(bool available)
{
    m_redoAvailable = available;
    enableAction(33, available);
}

// Block and column numbers start at 0 and are shown from 1.
void SQLEdit::updatePosition()
{
    const QTextCursor cursor = textCursor();
    if (SqlViewHost *host = sqlViewHost())
        host->setCursorPositionText(QStringLiteral("Line:") + QString::number(cursor.blockNumber() + 1) +
                                    QStringLiteral(",Col:") + QString::number(cursor.columnNumber() + 1));
    // Every move restarts the clock and queues its own run. With moves at 0 and 100 ms, the run at
    // 150 sees 50 ms and gives up, while the run at 250 sees 150 ms and does the matching.
    m_lastCursorMove.restart();
    QTimer::singleShot(150, this, &SQLEdit::doSetMatchingBrackets);
}

// Runs after every key handed to the base editor, so the view's sqlModified is also called for
// keys that leave the text alone, such as the arrows.
void SQLEdit::doSetPasteEnabled()
{
    enableAction(31, true);
    m_view->sqlModified();
}

void SQLEdit::doSetMatchingBrackets()
{
    // A later move has its own run coming.
    if (m_lastCursorMove.elapsed() < 120)
        return;
    // Makes runs still queued from nearly simultaneous moves give up. With moves at 0 and 20 ms,
    // the run at 150 sees 130 ms and matches at the current cursor, and the one at 170 then sees
    // only 20.
    m_lastCursorMove.restart();
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return;
    QTextDocument *document = this->document();
    const int position = cursor.position();
    // The character count includes the final paragraph separator, so at the end of the text there
    // is no character after the cursor.
    const QChar after = position < document->characterCount() - 1 ? document->characterAt(position) : QChar();
    const QChar before = position > 0 ? document->characterAt(position - 1) : QChar();
    // An opening bracket after the cursor wins over a closing one before it: with the cursor
    // between ")" and "(", the "(" is matched. With neither, the view is called with -1 and no
    // document.
    if (after == QLatin1Char('(') || after == QLatin1Char('{') || after == QLatin1Char('['))
        m_view->matchBracket(document, after.unicode(), true);
    else if (before == QLatin1Char(')') || before == QLatin1Char('}') || before == QLatin1Char(']'))
        m_view->matchBracket(document, before.unicode(), true);
    else
        m_view->matchBracket(nullptr, -1, true);
}

// An empty result means the key has no macro, and keyPressEvent goes on with its other tests.
QString SQLEdit::macroText(QKeyEvent *event) const
{
    const int key = event->key();
    if (key < Qt::Key_F1 || key > Qt::Key_F12)
        return QString();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QString name;
    // The modifiers must match exactly, so Ctrl+Shift+F4 is not a macro key.
    if (modifiers == Qt::ControlModifier)
        name = QStringLiteral("/CTRL-F");
    else if (modifiers == Qt::AltModifier)
        name = QStringLiteral("/ALT-F");
    else
        return QString();
    // Qt numbers the function keys consecutively, so Ctrl+F4 gives "/CTRL-F4", which completes the
    // settings path.
    name += QString::number(key - Qt::Key_F1 + 1);
    Configuration *configuration = appConfiguration();
    if (!configuration)
        return QString();
    const QString key0 = QStringLiteral("options/sqloptions/functionkeys") + name;
    QString text = configuration->getString(key0, QString());
    if (text.isEmpty())
        return text;
    // These two keys may take a second text on a server that passes the version test. It replaces
    // the configured one only while that still equals the "Old" entry, so a text the user has
    // changed is kept.
    if (name == QLatin1String("/CTRL-F4") || name == QLatin1String("/CTRL-F6")) {
        SqlViewHost *host = sqlViewHost();
        Database *database = host ? host->currentDatabase() : nullptr;
        Metadata *root = database ? database->metadata() : nullptr;
        if (root && root->serverAtLeast721()) {
            const QString newText = configuration->getString(key0 + QStringLiteral("New"), QString());
            if (text == configuration->getString(key0 + QStringLiteral("Old"), QString()) && !newText.isEmpty())
                text = newText;
        }
    }
    return text;
}

void SQLEdit::keyPressEvent(QKeyEvent *event)
{
    SqlViewHost *host = sqlViewHost();
    auto enabled = [host](int id) {
        QAction *action = host ? host->mainAction(id) : nullptr;
        return action && action->isEnabled();
    };
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // The event is accepted even when the action is disabled; otherwise the key would go on to the
    // base editor.
    if (key == Qt::Key_Return && !(event->modifiers() & Qt::KeypadModifier) &&
        (modifiers == Qt::AltModifier || modifiers == Qt::ShiftModifier)) {
        if (enabled(11))
            m_view->execute();
        event->accept();
        return;
    }
    // These keys are consumed in every kind of view, but act only in a script view whose action is
    // enabled.
    if (modifiers == Qt::NoModifier) {
        if (key == Qt::Key_F5) {
            if (enabled(15) && m_view->isScriptView())
                m_view->debug();
            event->accept();
            return;
        }
        if (key == Qt::Key_F9) {
            if (enabled(19) && m_view->isScriptView())
                m_view->markCurrentStatement();
            event->accept();
            return;
        }
        if (key == Qt::Key_F10 || key == Qt::Key_F11) {
            if (enabled(16) && m_view->isScriptView())
                m_view->step();
            event->accept();
            return;
        }
    }
    const QString macro = macroText(event);
    if (!macro.isEmpty()) {
        textCursor().insertText(macro);
        event->accept();
        return;
    }
    // Without a selection the key falls through to the base editor.
    if (key == Qt::Key_L && modifiers == Qt::ControlModifier && m_view->isScriptView() &&
        textCursor().hasSelection()) {
        m_view->executeSelection(false);
        event->accept();
        return;
    }
    LineNumberedTextEdit::keyPressEvent(event);
    // The zero delay puts the call after the current event, when the key has been fully handled.
    QTimer::singleShot(0, this, &SQLEdit::doSetPasteEnabled);
}

void SQLEdit::focusInEvent(QFocusEvent *event)
{
    LineNumberedTextEdit::focusInEvent(event);
    enableAction(29, m_copyAvailable);
    enableAction(30, m_copyAvailable);
    // A plain setFocus(), as in dropEvent, arrives with OtherFocusReason and leaves this action as
    // it was.
    if (event->reason() != Qt::OtherFocusReason)
        enableAction(31, true);
    enableAction(32, m_undoAvailable);
    enableAction(33, m_redoAvailable);
    updatePosition();
}

void SQLEdit::focusOutEvent(QFocusEvent *event)
{
    // An opening menu takes the focus too. Disabling the actions then would make the menu's own
    // commands for this editor unavailable.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::MenuBarFocusReason)
        return;
    for (int id : {29, 30, 31, 32, 33})
        enableAction(id, false);
    LineNumberedTextEdit::focusOutEvent(event);
    if (SqlViewHost *host = sqlViewHost())
        host->setCursorPositionText(QString());
}

// At a line start each table or view becomes a statement of its own, such as "select * from
// HR.EMP;" and a line feed. Elsewhere the names are joined, as in "HR.EMP, HR.DEPT". Other items
// contribute their own text.
QString SQLEdit::dropText(const QList<DataItem *> &items, bool atLineStart)
{
    Configuration *configuration = appConfiguration();
    // Despite its key, this setting forces the double quotes; the schema prefix depends on the
    // next one.
    const bool alwaysQualify =
        configuration ? configuration->getBool("options/sqloptions/drag@alwaysqualify", false) : false;
    const bool includeSchema =
        configuration ? configuration->getBool("options/sqloptions/drag@includeschema", false) : false;
    const int style = configuration ? configuration->getInt("options/sqloptions/drag@insertstyle", 0) : 0;
    const QString separator = style == 1 ? QStringLiteral(",\n") : style == 2 ? QStringLiteral("\n, ")
                                                                              : QStringLiteral(", ");
    QString text;
    for (int i = 0; i < items.size(); ++i) {
        DataItem *item = items.at(i);
        if (auto *object = dynamic_cast<TableOrView *>(item)) {
            QString name = dropName(object->name(), alwaysQualify);
            Schema *schema = includeSchema ? object->schema() : nullptr;
            if (schema)
                name = dropName(schema->name(), alwaysQualify) + QLatin1Char('.') + name;
            if (atLineStart) {
                text += QStringLiteral("select * from ") + name + QStringLiteral(";\n");
            } else {
                if (i > 0)
                    text += separator;
                text += name;
            }
        } else {
            if (i > 0)
                text += separator;
            text += item->text();
        }
    }
    return text;
}

void SQLEdit::dropEvent(QDropEvent *event)
{
    if (const auto *data = qobject_cast<const DataItemsMimeData *>(event->mimeData())) {
        const QString text = dropText(data->dataItems(), textCursor().positionInBlock() == 0);
        // The text has to be in the mime data before the base class handles the drop. The event
        // hands its data out as const, hence the cast.
        const_cast<DataItemsMimeData *>(data)->setText(text);
    }
    LineNumberedTextEdit::dropEvent(event);
    setFocus();
}

void SQLEdit::updateExplainObjectAction(const QPoint &position)
{
    m_explainObject.clear();
    QTextCursor cursor = cursorForPosition(position);
    QTextDocument *document = this->document();
    const int last = document->characterCount() - 1; // the final paragraph separator does not count
    if (!cursor.isNull() && last > 0) {
        int at = cursor.position();
        // A click past the end is moved back to the last character. The test for a non-empty
        // document keeps this from going below 0.
        if (at >= last)
            at = last - 1;
        if (isWordChar(document->characterAt(at))) {
            int from = at;
            int to = at + 1;
            // In "select * from HR.EMP" a click on the M at 18 widens to 14 and 20, which gives
            // HR.EMP.
            while (from > 0 && isWordChar(document->characterAt(from - 1)))
                --from;
            while (to < last && isWordChar(document->characterAt(to)))
                ++to;
            QTextCursor word(document);
            word.setPosition(from);
            word.setPosition(to, QTextCursor::KeepAnchor);
            const QString name = word.selectedText();
            // The null database makes the view look the name up on the connection its session
            // combo names.
            if (m_view->isTableOrViewName(nullptr, name))
                m_explainObject = name;
        }
    }
    SqlViewHost *host = sqlViewHost();
    if (QAction *action = host ? host->mainAction(51) : nullptr) {
        action->setEnabled(!m_explainObject.isEmpty());
        action->setText(QStringLiteral("Explain '") + m_explainObject + QLatin1Char('\''));
    }
}

void SQLEdit::execContextMenu(const QPoint &globalPosition)
{
    m_contextMenu->exec(globalPosition);
}
