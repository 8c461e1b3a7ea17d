// SQLEdit: the editor of every SQL and script view. Beside the line-numbered
// editor it keeps the main window's Cut, Copy, Paste, Undo and Redo in step
// with the focused editor, shows "Line:n,Col:m" in the status bar, has the
// view mark the bracket matching the one at the cursor once the cursor
// rests, turns objects dragged from the object tree into names or select
// statements, runs the function-key macros of the settings, routes Return,
// F5, F9, F10, F11 and Ctrl+L to the view, and remembers the table or view
// under the mouse for the context menu's "Explain '...'".
#pragma once

#include <QElapsedTimer>
#include <QString>

#include "qtapps/qvconsole/widgets/qvc_linenumberedtextedit.h"

class DataItem;
class QMenu;
class SQLCommonView;

class SQLEdit : public LineNumberedTextEdit
{
    Q_OBJECT

public:
    explicit SQLEdit(SQLCommonView *view);

    SQLCommonView *view() const { return m_view; }
    // The view is being destroyed: the editor's own signals, which its
    // destruction still raises (a focus moved away), no longer reach it.
    void forgetView() { m_view = nullptr; }
    QMenu *querySubmenu() const { return m_querySubmenu; }
    QMenu *contextMenu() const { return m_contextMenu; }
    // The table or view under the mouse when the context menu last opened.
    QString explainObject() const { return m_explainObject; }
    void updateExplainObjectAction(const QPoint &position);
    void execContextMenu(const QPoint &globalPosition);
    // The text a drop of these tree items inserts, the cursor being at the
    // start of a line or not.
    static QString dropText(const QList<DataItem *> &items, bool atLineStart);
    // Grows with every change of the text. The highlighter's passes report
    // themselves as text changes too, but leave it as it is; so do format
    // changes while plainText() is followed.
    quint64 textRevision() const { return m_textRevision; }
    // The text as toPlainText() gives it. Once asked for, it follows each
    // edit, so that a keystroke does not copy a large script whole.
    const QString &plainText();

public slots:
    void cut();
    void copy();
    void setCopyAvailable(bool available);
    void setUndoAvailable(bool available);
    void setRedoAvailable(bool available);
    void updatePosition();

private slots:
    void doSetPasteEnabled();
    void doSetMatchingBrackets();
    void followContentsChange(int position, int removed, int added);
    void highlightShown();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void enableAction(int id, bool enabled);
    // The macro text of a function key with exactly Control or Alt, or "".
    QString macroText(QKeyEvent *event) const;

    QMenu *m_querySubmenu = nullptr;
    QString m_explainObject;
    SQLCommonView *m_view;
    QMenu *m_contextMenu = nullptr;
    bool m_copyAvailable = false;
    bool m_undoAvailable = false;
    bool m_redoAvailable = false;
    QElapsedTimer m_lastCursorMove;
    quint64 m_textRevision = 0;
    QString m_plainText;
    bool m_plainTextKept = false;
};
