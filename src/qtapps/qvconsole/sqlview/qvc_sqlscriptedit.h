// SQLScriptEdit: the script window's editor. Its margin shows breakpoints
// (on the first line of a statement), bookmarks and the execution arrow.
// Every marker is a text cursor on the document, so it moves with the text
// when lines are inserted or removed above it. A single file dropped on
// the editor opens into an empty script or is inserted at the cursor.
#pragma once

#include <QImage>
#include <QList>
#include <QTextCursor>

#include "qtapps/qvconsole/sqlview/qvc_sqledit.h"

class SQLScriptEdit : public SQLEdit
{
    Q_OBJECT

public:
    explicit SQLScriptEdit(SQLCommonView *view);

    // The execution arrow: a line below 1 removes every arrow; another
    // line adds one (and selects the line).
    void setCurrentLine(int line);
    // Line and position of the first arrow, or -1.
    int currentLine() const;
    int currentLinePosition() const;
    bool hasBreakpoint(int line) const;
    // Toggles the breakpoint of the statement the line belongs to.
    void toggleBreakpoint(int line);
    // Removes the bookmarks on the cursor's line, or sets one at the cursor.
    void toggleBookmark(const QTextCursor &cursor);
    // To the nearest bookmark below (above) the line of from, wrapping;
    // the bookmark's position and selection come back.
    void nextBookmark(const QTextCursor &from);
    void previousBookmark(const QTextCursor &from);
    bool hasBookmarks() const { return !bookmarks.isEmpty(); }
    // Selects the line's text, the cursor at its start.
    void selectLine(int line);
    // The lines holding markers, in list order (for views and tests).
    QList<int> breakpointLines() const;
    QList<int> bookmarkLines() const;
    QList<int> currentLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintMargin(QPainter *painter) override;
    void marginClicked(int line) override;

private:
    // A cursor at the start of the line, or a null cursor when the
    // document has no such line.
    QTextCursor lineStart(int line) const;
    static int lineOf(const QTextCursor &cursor) { return cursor.blockNumber() + 1; }
    // nextBookmark (down) and previousBookmark.
    void goToBookmark(const QTextCursor &from, bool down);

    QImage breakpointImage;
    QImage bookmarkImage;
    QImage currentLineImage;
    QList<QTextCursor> breakpoints;
    QList<QTextCursor> bookmarks;
    QList<QTextCursor> currentLineMarkers;
};
