/*
 * Turns line numbers into text cursors and back, so that breakpoints, bookmarks and the execution
 * arrow can be set, found, walked through and painted beside the text. Callers count lines from 1
 * and the document counts blocks from 0; lineStart and lineOf make the change between them, and a
 * line is worked out from its cursor each time it is asked for. The margin is drawn from the three
 * marker lists on each paint, so a method that changes a list also asks the line number panel to
 * redraw. Drops are sorted by how many URLs they carry.
 */
#include "qtapps/qvconsole/sqlview/qvc_sqlscriptedit.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QUrl>

#include "qtapps/qvconsole/sqlview/qvc_sqlcommonview.h"

namespace {

// Drag enter, drag move and drop share this test, so a drag that was accepted is also handled as a
// file when it lands. Null data gives false.
bool singleUrl(const QMimeData *data)
{
    return data && data->hasUrls() && data->urls().size() == 1;
}

} // namespace

SQLScriptEdit::SQLScriptEdit(SQLCommonView *view) : SQLEdit(view)
{
    breakpointImage.load(QStringLiteral(":/images/brk16.png"));
    bookmarkImage.load(QStringLiteral(":/images/bookmark16.png"));
    currentLineImage.load(QStringLiteral(":/images/yellowarrow16.png"));
    setAcceptDrops(true);
}

QTextCursor SQLScriptEdit::lineStart(int line) const
{
    // From the document's first block: lines scrolled off the top count.
    const QTextBlock block = line >= 1 ? document()->findBlockByNumber(line - 1) : QTextBlock();
    if (!block.isValid())
        return QTextCursor();
    // A copy of the editor's cursor is already tied to the document. Setting its position without
    // KeepAnchor drops any selection, so the marker is a single point, and the editor's own cursor
    // does not move.
    QTextCursor cursor = textCursor();
    cursor.setPosition(block.position());
    return cursor;
}

void SQLScriptEdit::setCurrentLine(int line)
{
    if (line < 1) {
        currentLineMarkers.clear();
    } else {
        const QTextCursor start = lineStart(line);
        if (!start.isNull())
            currentLineMarkers.append(start);
    }
    if (!currentLineMarkers.isEmpty() && line >= 1)
        selectLine(line);
    repaint();
    lineNumbersPanel()->repaint();
}

int SQLScriptEdit::currentLine() const
{
    return currentLineMarkers.isEmpty() ? -1 : lineOf(currentLineMarkers.first());
}

int SQLScriptEdit::currentLinePosition() const
{
    return currentLineMarkers.isEmpty() ? -1 : currentLineMarkers.first().anchor();
}

bool SQLScriptEdit::hasBreakpoint(int line) const
{
    for (const QTextCursor &each : breakpoints) {
        if (lineOf(each) == line)
            return true;
    }
    return false;
}

void SQLScriptEdit::toggleBreakpoint(int line)
{
    // Takes away the first breakpoint found on the line and tells whether there was one.
    auto removeOn = [this](int at) {
        for (int i = 0; i < breakpoints.size(); ++i) {
            if (lineOf(breakpoints.at(i)) == at) {
                breakpoints.removeAt(i);
                return true;
            }
        }
        return false;
    };
    if (!removeOn(line)) {
        const int statementLine = view() ? view()->statementLineAt(line) : -1;
        if (statementLine >= 1 && !removeOn(statementLine)) {
            const QTextCursor start = lineStart(statementLine);
            if (!start.isNull())
                breakpoints.append(start);
        }
    }
    viewport()->update();
    lineNumbersPanel()->update();
}

void SQLScriptEdit::marginClicked(int line)
{
    toggleBreakpoint(line);
}

void SQLScriptEdit::toggleBookmark(const QTextCursor &cursor)
{
    const int block = cursor.blockNumber();
    // The matches are gathered before anything is removed, because their number decides between
    // adding and removing. The cursor is stored whole, with its selection, which goToBookmark
    // later gives back.
    QList<QTextCursor> onLine;
    for (const QTextCursor &each : std::as_const(bookmarks)) {
        if (each.blockNumber() == block)
            onLine.append(each);
    }
    if (onLine.isEmpty()) {
        bookmarks.append(cursor);
    } else {
        bookmarks.removeIf([&onLine](const QTextCursor &each) { return onLine.contains(each); });
    }
    lineNumbersPanel()->update();
    if (view())
        view()->updateActions();
}

void SQLScriptEdit::goToBookmark(const QTextCursor &from, bool down)
{
    // The nearest bookmark past the line of from in that direction; with
    // none there, around to the farthest one the other way. Among
    // bookmarks on one line the earliest set wins.
    const int current = from.blockNumber();
    // Both starting values lie outside the block numbers, so the first candidate beats them. With
    // bookmarks on blocks 2, 5 and 9, going down from 5 finds 9 in the first loop. Going down from
    // 9 finds none there, best is still at its start, and the second loop takes the lowest block,
    // 2. A lone bookmark on the current line is reached again in this way.
    int best = down ? document()->blockCount() + 1 : -1;
    int chosen = -1;
    auto closer = [down](int n, int than) { return down ? n < than : n > than; };
    for (int i = 0; i < bookmarks.size(); ++i) {
        const int n = bookmarks.at(i).blockNumber();
        if (closer(current, n) && closer(n, best)) {
            best = n;
            chosen = i;
        }
    }
    for (int i = 0; chosen < 0 && i < bookmarks.size(); ++i) {
        const int n = bookmarks.at(i).blockNumber();
        if (closer(n, best))
            best = n;
    }
    for (int i = 0; chosen < 0 && i < bookmarks.size(); ++i) {
        if (bookmarks.at(i).blockNumber() == best)
            chosen = i;
    }
    if (chosen < 0)
        return;
    setTextCursor(bookmarks.at(chosen));
    ensureCursorVisible();
}

void SQLScriptEdit::nextBookmark(const QTextCursor &from)
{
    goToBookmark(from, true);
}

void SQLScriptEdit::previousBookmark(const QTextCursor &from)
{
    goToBookmark(from, false);
}

void SQLScriptEdit::selectLine(int line)
{
    const QTextBlock block = line >= 1 ? document()->findBlockByNumber(line - 1) : QTextBlock();
    if (!block.isValid())
        return;
    QTextCursor cursor = textCursor();
    // A block's length counts its separator, so one less is the end of the text: a block at 10
    // with length 6 is selected from 15 back to 10. The anchor goes to the end and the cursor to
    // the start, so ensureCursorVisible brings the start of a long line into view.
    cursor.setPosition(block.position() + block.length() - 1);
    cursor.setPosition(block.position(), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

QList<int> SQLScriptEdit::breakpointLines() const
{
    QList<int> lines;
    for (const QTextCursor &each : breakpoints)
        lines.append(lineOf(each));
    return lines;
}

QList<int> SQLScriptEdit::bookmarkLines() const
{
    QList<int> lines;
    for (const QTextCursor &each : bookmarks)
        lines.append(lineOf(each));
    return lines;
}

QList<int> SQLScriptEdit::currentLines() const
{
    QList<int> lines;
    for (const QTextCursor &each : currentLineMarkers)
        lines.append(lineOf(each));
    return lines;
}

void SQLScriptEdit::paintEvent(QPaintEvent *event)
{
    LineNumberedTextEdit::paintEvent(event);
}

void SQLScriptEdit::paintMargin(QPainter *painter)
{
    if (breakpoints.isEmpty() && bookmarks.isEmpty() && currentLineMarkers.isEmpty())
        return;
    // As the panel places its numbers: a marker's top is level with its
    // line's top.
    const int barTop = verticalScrollBar()->y();
    const int viewHeight = viewport()->height();
    const qreal offset = contentOffset().y();
    QTextBlock block = firstVisibleBlock();
    const qreal firstTop = blockBoundingGeometry(block).top();
    for (int line = block.blockNumber() + 1; block.isValid(); block = block.next(), ++line) {
        // Taking firstTop away makes the first visible block the origin: tops of 120 and 136 with
        // an offset of 4 give 4 and 20. The images have fixed columns, breakpoints at 0, bookmarks
        // at 10 and arrows at 20.
        const int y = int(blockBoundingGeometry(block).top() + offset - firstTop);
        for (const QTextCursor &each : std::as_const(currentLineMarkers)) {
            if (lineOf(each) == line)
                painter->drawImage(QPoint(20, y - barTop), currentLineImage);
        }
        for (const QTextCursor &each : std::as_const(breakpoints)) {
            if (lineOf(each) == line)
                painter->drawImage(QPoint(0, y - barTop), breakpointImage);
        }
        for (const QTextCursor &each : std::as_const(bookmarks)) {
            if (lineOf(each) == line)
                painter->drawImage(QPoint(10, y - barTop), bookmarkImage);
        }
        // Tested after drawing, so the loop ends one block past the lower edge.
        if (y > viewHeight)
            break;
    }
}

void SQLScriptEdit::dragEnterEvent(QDragEnterEvent *event)
{
    if (singleUrl(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    LineNumberedTextEdit::dragEnterEvent(event);
}

void SQLScriptEdit::dragMoveEvent(QDragMoveEvent *event)
{
    if (singleUrl(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    LineNumberedTextEdit::dragMoveEvent(event);
}

void SQLScriptEdit::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (singleUrl(data)) {
        if (view())
            view()->insertFile(data->urls().first().toLocalFile());
        event->accept();
        return;
    }
    // Several URLs go straight to the line-numbered base class, past SQLEdit's handler; a drop
    // without URLs, such as dragged text, is left to SQLEdit.
    if (data && data->hasUrls()) {
        LineNumberedTextEdit::dropEvent(event);
        setFocus();
        return;
    }
    SQLEdit::dropEvent(event);
}
