/*
 * Extends Qt's plain-text editor with line numbers, coloured line markers, completion on a dot or
 * Tab, block indentation and find and replace. Keys pass through keyPressEvent, which tries
 * completion before indentation and leaves the rest to Qt. Searches run on a plain copy of the
 * text, whole or cut to a scope, and add the scope's start to get back to document positions.
 * Match and scope colours are formats set in the document itself; their ranges are remembered in
 * one list, so clearHighlights takes both away.
 */
#include "qtapps/qvconsole/widgets/qvc_linenumberedtextedit.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/widgets/qvc_textselectionrange.h"

namespace {

// QTextCursor::selectedText gives U+2029 where the document has a line break, while toPlainText
// gives a line feed. Code that reads a selection has to expect the first, code that reads the
// whole text the second.
const QChar paragraphSeparator(0x2029);

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == paragraphSeparator;
}

// Several lines: a line break anywhere but as the very first character.
bool spansLines(const QString &selection)
{
    for (qsizetype i = 1; i < selection.size(); ++i) {
        if (isLineBreak(selection.at(i)))
            return true;
    }
    return false;
}

QString plain(QString text)
{
    return text.replace(paragraphSeparator, QLatin1Char('\n'));
}

bool usable(const TextSelectionRange *scope)
{
    return scope && scope->start() >= 0 && scope->end() > scope->start();
}

} // namespace

CompletionPopup::~CompletionPopup() = default;

// ---------------------------------------------------------------- LineNumbersPanel

LineNumbersPanel::LineNumbersPanel(LineNumberedTextEdit *editor) : QWidget(editor), editor(editor)
{
    move(0, 0);
    setFixedWidth(LineNumberedTextEdit::marginWidth);
    updateHeight();
}

void LineNumbersPanel::updateHeight()
{
    setFixedHeight(editor->viewport()->height());
}

int LineNumbersPanel::lineAt(int y) const
{
    const int target = y + editor->verticalScrollBar()->y();
    const qreal offset = editor->contentOffset().y();
    int line = 1;
    for (QTextBlock block = editor->document()->firstBlock(); block.isValid(); block = block.next(), ++line) {
        const QRectF geometry = editor->blockBoundingGeometry(block);
        const int top = int(geometry.top() + offset);
        if (top <= target && target <= top + geometry.height())
            return line;
        if (top > target)
            return -1;
    }
    return -1;
}

void LineNumbersPanel::mousePressEvent(QMouseEvent *event)
{
    const int line = lineAt(int(event->position().y()));
    if (line >= 0)
        editor->marginClicked(line);
}

void LineNumbersPanel::paintEvent(QPaintEvent *event)
{
    event->accept();
    QPainter painter(this);
    QFontMetrics metrics = fontMetrics();
    const int viewHeight = editor->viewport()->height();
    // Without a family from setEditorFont the numbers keep the panel's own font. metrics must
    // follow the font chosen here, since the baseline and the right alignment are taken from it.
    if (!editor->fontFamily.isEmpty()) {
        QFont font = painter.font();
        font.setFamily(editor->fontFamily);
        if (editor->fontPointSize > 0)
            font.setPointSize(editor->fontPointSize);
        painter.setFont(font);
        metrics = QFontMetrics(font);
    }
    const int baseline = metrics.ascent() + 1;
    const int barTop = editor->verticalScrollBar()->y();
    QTextBlock block = editor->firstVisibleBlock();
    int line = block.blockNumber() + 1;
    const qreal offset = editor->contentOffset().y();
    const qreal firstTop = editor->blockBoundingGeometry(block).top();
    for (; block.isValid(); block = block.next(), ++line) {
        const QRectF geometry = editor->blockBoundingGeometry(block);
        // Tops are counted from the first visible line, and contentOffset moves them up when that
        // line is partly scrolled out.
        const int top = int(geometry.top() + offset - firstTop);
        if (geometry.height() + top > 0 && top < viewHeight) {
            const QString number = QString::number(line);
            painter.drawText(width() - metrics.horizontalAdvance(number) - 2, top - barTop + baseline, number);
        } else if (top > viewHeight) {
            break;
        }
    }
    editor->paintMargin(&painter);
}

// ---------------------------------------------------------------- LineNumberedTextEdit

LineNumberedTextEdit::LineNumberedTextEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    setViewportMargins(marginWidth, 0, 0, 0);
    panel = new LineNumbersPanel(this);
    auto updatePanel = [this] { panel->update(); };
    connect(verticalScrollBar(), &QScrollBar::valueChanged, panel, updatePanel);
    connect(verticalScrollBar(), &QScrollBar::sliderMoved, panel, updatePanel);
    connect(this, &QPlainTextEdit::updateRequest, this, [this] { update(); });
    connect(this, &QPlainTextEdit::textChanged, panel, updatePanel);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &LineNumberedTextEdit::keepCursorLineLayout);
}

// Qt throws a line's shaped glyphs and character attributes away after each
// layout and builds them again for the cursor's position and for the paint
// that follow, each time for the whole line: with lines not wrapped, a line
// of some megabytes was shaped three times per keystroke. Only the line being
// edited keeps them, so the memory held stays that of one line.
void LineNumberedTextEdit::keepCursorLineLayout()
{
    const QTextBlock block = textCursor().block();
    // The kept cursor follows edits elsewhere (lines added or removed above
    // it, an undo that moves the text cursor away), so it still finds its
    // line; it turns null with its document. A line break typed at the
    // line's start leaves the kept layout with the part before the break,
    // where the cursor stays.
    if (!keptLayoutLine.isNull() && keptLayoutLine.block() != block) {
        const QTextBlock left = keptLayoutLine.block();
        if (left.isValid())
            left.layout()->setCacheEnabled(false);
    }
    if (block.isValid())
        block.layout()->setCacheEnabled(true);
    // The new cursor stands at the line's start and replaces the old one together with its flag,
    // so the flag has to be set again.
    keptLayoutLine = QTextCursor(block);
    keptLayoutLine.setKeepPositionOnInsert(true);
}

void LineNumberedTextEdit::setEditorFont(const QString &family, int pointSize)
{
    fontFamily = family;
    fontPointSize = pointSize;
}

void LineNumberedTextEdit::paintMargin(QPainter *) {}

void LineNumberedTextEdit::marginClicked(int) {}

QStringList LineNumberedTextEdit::completionWords(QString)
{
    return {};
}

int LineNumberedTextEdit::settingInt(const char *key, int defaultValue)
{
    Configuration *configuration = appConfiguration();
    return configuration ? configuration->getInt(key, defaultValue) : defaultValue;
}

bool LineNumberedTextEdit::settingBool(const char *key, bool defaultValue)
{
    Configuration *configuration = appConfiguration();
    return configuration ? configuration->getBool(key, defaultValue) : defaultValue;
}

void LineNumberedTextEdit::plainKeyPressEvent(QKeyEvent *event)
{
    QPlainTextEdit::keyPressEvent(event);
}

// The dot and Tab set a trigger, 0 or 1, that the completion popup is asked with, and the event
// ends there whether or not the popup takes it. Tab falls back to indenting if the popup does not
// take it and the setting allows. Other keys fall through to Backtab, Return and finally Qt's
// editor.
void LineNumberedTextEdit::keyPressEvent(QKeyEvent *event)
{
    // Before the key's edit lays the line out: the cursor may not have moved
    // since the text was set.
    keepCursorLineLayout();
    const int key = event->key();
    int trigger = -1;
    if (key == Qt::Key_Period) {
        textCursor().insertText(event->text());
        // The word before the dot runs back to white space or the start.
        const QString text = document()->toPlainText();
        // After the insertion the cursor stands behind the dot, so position - 2 is the character
        // before it. Typing a dot after "from t" leaves the cursor at 7; index 5 is the t, index 4
        // the blank that ends the word. Earlier dots belong to the word.
        int i = textCursor().position() - 2;
        QString word;
        while (i >= 0) {
            const QChar c = text.at(i);
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || isLineBreak(c))
                break;
            word.prepend(c);
            --i;
        }
        const QStringList words = completionWords(word);
        if (completion)
            completion->setWordList(words, false);
        trigger = 0;
    } else if (key == Qt::Key_Tab && event->modifiers() == Qt::NoModifier) {
        if (completion)
            completion->setWordList({}, true);
        trigger = 1;
    }
    if (trigger >= 0) {
        const bool taken = completion && completion->popup(trigger);
        if (!taken && trigger == 1 && settingBool("options/sqloptions/tab@indented", true))
            indentSelection();
        event->accept();
        return;
    }
    if (key == Qt::Key_Backtab) {
        if (settingBool("options/sqloptions/tab@indented", true))
            unindentSelection();
        event->accept();
        return;
    }
    if (key == Qt::Key_Return) {
        // The new line starts with the leading white space of the cursor's
        // line, copied as it stands, unless the cursor is on the first line
        // or still inside that white space.
        const QString text = document()->toPlainText();
        const int position = textCursor().position();
        int lineStart = position - 1;
        while (lineStart >= 0 && !isLineBreak(text.at(lineStart)))
            --lineStart;
        if (lineStart < 0) {
            QPlainTextEdit::keyPressEvent(event);
            return;
        }
        ++lineStart;
        int firstText = lineStart;
        while (firstText < position && text.at(firstText).isSpace())
            ++firstText;
        if (firstText == position) {
            QPlainTextEdit::keyPressEvent(event);
            return;
        }
        // In "x", a line break and "  ab" with the cursor at the end, position is 6, the line
        // starts at 2 and its text at 4, so the two blanks from 2 are copied.
        const QString indentation = text.mid(lineStart, firstText - lineStart);
        QPlainTextEdit::keyPressEvent(event);
        textCursor().insertText(indentation);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void LineNumberedTextEdit::paintEvent(QPaintEvent *event)
{
    // Markers are filled in before Qt draws, so the text lies over the colour. The painter must be
    // gone by then, as Qt opens its own on the same viewport; the block around it ends its life in
    // time.
    if (!markers.isEmpty()) {
        QPainter painter(viewport());
        const int barTop = verticalScrollBar()->y();
        const int viewHeight = viewport()->height();
        const int fullWidth = width();
        QTextBlock block = firstVisibleBlock();
        int line = block.blockNumber() + 1;
        const qreal firstTop = blockBoundingGeometry(block).top();
        const qreal offset = contentOffset().y();
        for (; block.isValid(); block = block.next(), ++line) {
            const QRectF geometry = blockBoundingGeometry(block);
            const int top = int(geometry.top() + offset - firstTop);
            if (QColor *colour = markers.value(line, nullptr))
                painter.fillRect(0, top - barTop, fullWidth, int(geometry.height()), *colour);
            if (top > viewHeight)
                break;
        }
    }
    QPlainTextEdit::paintEvent(event);
}

void LineNumberedTextEdit::resizeEvent(QResizeEvent *event)
{
    panel->updateHeight();
    QPlainTextEdit::resizeEvent(event);
}

// Qt's handler is not called, so no standard menu opens; a receiver of the signal has to show one.
void LineNumberedTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    emit contextMenuEventFired(event);
}

// Offers plain text alone for the clipboard or a drag, so highlight colours in the document do not
// travel along. The base class's data is owned here and deleted; the new object passes to the
// caller.
QMimeData *LineNumberedTextEdit::createMimeDataFromSelection() const
{
    QMimeData *rich = QPlainTextEdit::createMimeDataFromSelection();
    auto *mime = new QMimeData;
    if (rich)
        mime->setText(rich->text());
    delete rich;
    return mime;
}

// ---------------------------------------------------------------- find and replace

QString LineNumberedTextEdit::searchedText(TextSelectionRange *scope, int *offset) const
{
    // toPlainText has one character for each document position, so an index in the returned text
    // plus offset is a cursor position.
    const QString text = document()->toPlainText();
    *offset = 0;
    if (usable(scope)) {
        *offset = scope->start();
        return text.mid(scope->start(), scope->end() - scope->start());
    }
    return text;
}

// Finds one match from a start index; index is -1 if there is none or the expression is invalid.
// length is the pattern's size for plain text but the captured length for an expression, which may
// be 0: "a+" in "baaa" gives index 1 and length 3.
LineNumberedTextEdit::Match LineNumberedTextEdit::search(const QString &text, const QString &pattern, bool matchCase,
                                                         bool regExp, int from, bool backward)
{
    Match match;
    if (regExp) {
        const QRegularExpression expression(pattern, matchCase ? QRegularExpression::NoPatternOption
                                                               : QRegularExpression::CaseInsensitiveOption);
        if (!expression.isValid())
            return match;
        QRegularExpressionMatch found;
        match.index = int(backward ? text.lastIndexOf(expression, from, &found) : text.indexOf(expression, from, &found));
        if (match.index >= 0)
            match.length = int(found.capturedLength());
        return match;
    }
    const Qt::CaseSensitivity sensitivity = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    match.index = int(backward ? text.lastIndexOf(pattern, from, sensitivity) : text.indexOf(pattern, from, sensitivity));
    match.length = int(pattern.size());
    return match;
}

// Selects the next or previous match as seen from the selection and wraps round once within the
// searched text. The result counts from the start of that text, not of the document, and is -1 if
// nothing was found. Old highlights go even with an empty pattern.
int LineNumberedTextEdit::find(const QString &pattern, bool matchCase, bool regExp, bool forward,
                               TextSelectionRange *scope)
{
    clearHighlights();
    if (pattern.isEmpty())
        return -1;
    int offset = 0;
    const QString text = searchedText(scope, &offset);
    const QTextCursor cursor = textCursor();
    Match match;
    // A selection before the scope searches forward from the scope's start
    // and one after it backward from the scope's end: the string search
    // would count a position outside the text from the text's other end.
    const int size = int(text.size());
    if (forward) {
        // Starts behind the selection, so the match selected by the last call is not found again.
        // With a scope at 100 and the cursor at 40, -60 becomes 0.
        const int from = std::max(std::max(cursor.position(), cursor.anchor()) - offset, 0);
        match = search(text, pattern, matchCase, regExp, from, false);
        if (match.index < 0)
            match = search(text, pattern, matchCase, regExp, 0, false);
    } else {
        // A match may start at most one character before the selection: 10 to 13 selected gives 9.
        // A selection at the very start gives -1, which is skipped here and left to the wrap
        // below.
        const int from = std::min(std::min(cursor.position(), cursor.anchor()) - offset - 1, size - 1);
        if (from >= 0)
            match = search(text, pattern, matchCase, regExp, from, true);
        if (match.index < 0)
            match = search(text, pattern, matchCase, regExp, -1, true);
    }
    if (match.index < 0)
        return -1;
    selectText(match.index + offset, match.length);
    return match.index;
}

// Remembers each match in highlightRanges, coloured if highlight is set, and returns the first
// one's index in the searched text, or -1. Highlights from earlier calls stay, as nothing is
// cleared here.
int LineNumberedTextEdit::findAll(const QString &pattern, bool matchCase, bool regExp, TextSelectionRange *scope,
                                  int *count, bool highlight)
{
    if (pattern.isEmpty())
        return -1;
    int offset = 0;
    const QString text = searchedText(scope, &offset);
    if (!usable(scope)) {
        QTextCursor cursor = textCursor();
        cursor.setPosition(std::max(cursor.position(), cursor.anchor()));
        setTextCursor(cursor);
    }
    if (count)
        *count = 0;
    Match match = search(text, pattern, matchCase, regExp, 0, false);
    const int first = match.index;
    if (first < 0)
        return -1;
    QTextCursor block = textCursor();
    block.beginEditBlock();
    while (match.index >= 0) {
        if (count)
            ++*count;
        highlightMatch(match.index + offset, match.length, highlight);
        // Stops after an empty match at the end of the text, such as "x*" finds at 2 in "ab".
        if (match.index + 1 > text.size())
            break;
        // Going on one character later counts overlapping matches as well: "aa" in "aaaa" gives 3
        // here, while replaceAll finds 2.
        match = search(text, pattern, matchCase, regExp, match.index + 1, false);
    }
    block.endEditBlock();
    return first;
}

// Replaces the selection if the whole of it matches the pattern, and searches for nothing itself.
// The replacement goes in as it stands, also for an expression: "\1" is inserted as those two
// characters.
bool LineNumberedTextEdit::replace(const QString &pattern, const QString &replacement, bool matchCase, bool regExp)
{
    if (pattern.isEmpty())
        return false;
    const QString selection = plain(textCursor().selectedText());
    if (selection.isEmpty())
        return false;
    if (regExp) {
        const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern),
                                       matchCase ? QRegularExpression::NoPatternOption
                                                 : QRegularExpression::CaseInsensitiveOption);
        if (!whole.isValid() || !whole.match(selection).hasMatch())
            return false;
    } else if (matchCase ? selection != pattern : selection.toLower() != pattern.toLower()) {
        return false;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertText(replacement);
    cursor.endEditBlock();
    // The cursor now stands behind the new text, so a forward find goes on after it.
    setTextCursor(cursor);
    return true;
}

// The matches are collected before the first edit, because their indexes hold for the unchanged
// text. False means an empty pattern, an invalid expression or no match; count is then 0.
bool LineNumberedTextEdit::replaceAll(const QString &pattern, const QString &replacement, bool matchCase,
                                      bool regExp, TextSelectionRange *scope, int *count)
{
    if (count)
        *count = 0;
    if (pattern.isEmpty())
        return false;
    int offset = 0;
    const QString text = searchedText(scope, &offset);
    // Each match is looked for after the end of the one before: replacing
    // overlapping matches one after the other would mangle the text.
    QList<QTextCursor> matches;
    for (Match match = search(text, pattern, matchCase, regExp, 0, false); match.index >= 0;) {
        QTextCursor cursor(document());
        cursor.setPosition(match.index + offset);
        cursor.setPosition(match.index + offset + match.length, QTextCursor::KeepAnchor);
        matches.append(cursor);
        // An empty match has length 0 and still moves on by one, or the search would find it again
        // without end.
        const int next = match.index + std::max(match.length, 1);
        if (next > text.size())
            break;
        match = search(text, pattern, matchCase, regExp, next, false);
    }
    if (matches.isEmpty())
        return false;
    QTextCursor block = textCursor();
    block.beginEditBlock();
    // The remembered cursors follow the edits, so each stays on its match
    // while the ones before it change the text's length.
    for (QTextCursor &cursor : matches) {
        cursor.removeSelectedText();
        cursor.insertText(replacement);
    }
    block.endEditBlock();
    if (count)
        *count = int(matches.size());
    return true;
}

void LineNumberedTextEdit::selectText(int position, int length)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(position);
    cursor.setPosition(position + length, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

// A null colour remembers the range without painting it. Merging the format changes the background
// and keeps the other attributes of the text. The stored cursor moves with later edits.
void LineNumberedTextEdit::highlight(int position, int length, const QColor *colour)
{
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + length, QTextCursor::KeepAnchor);
    if (colour) {
        QTextCharFormat format;
        format.setBackground(QBrush(*colour));
        cursor.mergeCharFormat(format);
    }
    highlightRanges.append(cursor);
}

void LineNumberedTextEdit::highlightMatch(int position, int length, bool colour)
{
    const QColor match = matchColour();
    highlight(position, length, colour ? &match : nullptr);
}

void LineNumberedTextEdit::highlightScope(int position, int length)
{
    const QColor scope = scopeColour();
    highlight(position, length, &scope);
}

// Paints the ranges white rather than restoring an earlier background. The early return keeps a
// find without highlights from adding a step to the undo history.
void LineNumberedTextEdit::clearHighlights()
{
    if (highlightRanges.isEmpty())
        return;
    QTextCharFormat white;
    white.setBackground(QBrush(Qt::white));
    QTextCursor block = textCursor();
    block.beginEditBlock();
    for (QTextCursor &range : highlightRanges)
        range.mergeCharFormat(white);
    block.endEditBlock();
    highlightRanges.clear();
}

// ---------------------------------------------------------------- indentation

LineNumberedTextEdit::LinesToIndent LineNumberedTextEdit::linesToIndent() const
{
    // The selection and the text use different break characters but the same positions. start and
    // end are ordered, whichever way the user selected.
    LinesToIndent lines;
    lines.selection = textCursor().selectedText();
    lines.several = spansLines(lines.selection);
    const QTextCursor cursor = textCursor();
    lines.start = std::min(cursor.position(), cursor.anchor());
    lines.end = std::max(cursor.position(), cursor.anchor());
    lines.hadSelection = lines.start != lines.end;
    lines.text = document()->toPlainText();
    return lines;
}

void LineNumberedTextEdit::replaceSelection(const QString &replacement, int start, bool reselect)
{
    QTextCursor edit = textCursor();
    edit.beginEditBlock();
    edit.removeSelectedText();
    edit.insertText(replacement);
    edit.endEditBlock();
    setTextCursor(edit);
    if (reselect)
        selectText(start, int(replacement.size()));
}

// Puts blanks before the selected lines, or before a cursor or selection with nothing but blanks
// to its left. Where text stands to the left within one line, the selection is put back unchanged.
void LineNumberedTextEdit::indentSelection()
{
    LinesToIndent lines = linesToIndent();
    if (lines.several) {
        while (lines.start > 0 && lines.text.at(lines.start - 1) != QLatin1Char('\n'))
            --lines.start;
        selectText(lines.start, lines.end - lines.start);
        lines.selection = textCursor().selectedText();
    }
    const bool atLineStart = lines.start == 0 || lines.text.at(lines.start - 1) == QLatin1Char('\n');
    bool onlySpaces = false;
    if (!atLineStart && !lines.several) {
        onlySpaces = true;
        for (int i = lines.start - 1; i >= 0; --i) {
            const QChar c = lines.text.at(i);
            if (c == QLatin1Char('\n'))
                break;
            // A tab is not in this category, so a tab to the left counts as text.
            if (c.category() != QChar::Separator_Space) {
                onlySpaces = false;
                break;
            }
        }
    }
    const int width = std::clamp(settingInt("options/sqloptions/tab@spaces", 2), 1, 10);
    const QString spaces(width, QLatin1Char(' '));
    QString replacement = atLineStart || onlySpaces ? spaces : QString();
    for (const QChar c : std::as_const(lines.selection)) {
        // With a width of 2, "a", a break and "b" become "  a", a break and "  b". A selection
        // that ends just behind a break also indents the line after it.
        if (isLineBreak(c))
            replacement += QLatin1Char('\n') + spaces;
        else
            replacement += c;
    }
    // A selection inside one line is selected again from where the new
    // text went in, also when blanks stand before it.
    replaceSelection(replacement, lines.start, lines.hadSelection);
}

// Takes up to the set number of blanks from the start of the lines touched; tabs stay.
void LineNumberedTextEdit::unindentSelection()
{
    LinesToIndent lines = linesToIndent();
    if (lines.several) {
        while (lines.start > 0 && lines.text.at(lines.start - 1) != QLatin1Char('\n'))
            --lines.start;
    } else {
        // Takes in the blanks left of the cursor: with four of them and a width of 2, start goes
        // from 4 to 0, the loop below skips two and the other two are written back.
        while (lines.start > 0 && lines.text.at(lines.start - 1) == QLatin1Char(' '))
            --lines.start;
    }
    selectText(lines.start, lines.end - lines.start);
    const QString selection = textCursor().selectedText();
    const bool atLineStart = lines.start == 0 || lines.text.at(lines.start - 1) == QLatin1Char('\n');
    const int width = settingInt("options/sqloptions/tab@spaces", 2);
    int i = 0;
    // A selection shorter than the width keeps its first line as it is, and so does one with text
    // before it in the line.
    if (atLineStart && selection.size() >= width) {
        while (i < width && i < selection.size() && selection.at(i) == QLatin1Char(' '))
            ++i;
    }
    QString replacement;
    while (i < selection.size()) {
        const QChar c = selection.at(i++);
        if (isLineBreak(c)) {
            replacement += QLatin1Char('\n');
            for (int dropped = 0; dropped < width && i < selection.size() && selection.at(i) == QLatin1Char(' ');
                 ++dropped)
                ++i;
        } else {
            replacement += c;
        }
    }
    replaceSelection(replacement, lines.start, lines.hadSelection);
}

// Line breaks go out as line feeds. With nothing selected the clipboard is set to an empty text.
void LineNumberedTextEdit::copyPlainText()
{
    QGuiApplication::clipboard()->setText(plain(textCursor().selectedText()), QClipboard::Clipboard);
}
