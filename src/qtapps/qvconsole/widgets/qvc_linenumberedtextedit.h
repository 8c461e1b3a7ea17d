// LineNumberedTextEdit: the plain-text editor under every SQL and script
// editor of the console. Beside QPlainTextEdit it has
// - a 50-pixel margin (LineNumbersPanel) with the 1-based number of every
//   visible line, and hooks through which derived editors draw their own
//   marks there (paintMargin) and learn of clicks (marginClicked);
// - line markers: whole-line background colours the views set (lineMarkers);
// - its own keys: Tab and Backtab indent and unindent the selection,
//   Return keeps the indentation of the line, "." and Tab go to the
//   completion popup first;
// - find, find all, replace and replace all, optionally inside a scope, with
//   highlighting that follows later edits; indentation by
//   "options/sqloptions/tab@spaces";
// - a context-menu signal instead of a menu, and plain text only in drags
//   and copies.
//
// The completion popup is an interface (CompletionPopup) that the SQL
// editor provides; an editor without one lets "." and Tab fall through to
// typing and indentation.
#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTextCursor>

class LineNumberedTextEdit;
class QContextMenuEvent;
class QMimeData;
class TextSelectionRange;

// The keyword completion popup an editor hands "." and Tab to.
class CompletionPopup
{
public:
    virtual ~CompletionPopup();

    // Replaces the words offered; with withKeywords the built-in SQL
    // keywords join them.
    virtual void setWordList(const QStringList &words, bool withKeywords) = 0;
    // trigger 0 after a typed ".", 1 for Tab. True when the popup took the
    // key (it completed a word or opened its list); false when it declined
    // (no words, a selection, or for Tab no word right before the cursor).
    virtual bool popup(int trigger) = 0;
};

// The margin: numbers the visible lines and passes presses to the editor.
class LineNumbersPanel : public QWidget
{
    Q_OBJECT

public:
    explicit LineNumbersPanel(LineNumberedTextEdit *editor);

    // As high as the editor's viewport.
    void updateHeight();
    // The 1-based line under ordinate y of the panel, or -1.
    int lineAt(int y) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    LineNumberedTextEdit *editor;
};

class LineNumberedTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int marginWidth = 50;

    explicit LineNumberedTextEdit(QWidget *parent = nullptr);

    // The family and size of the line numbers (not of the text); an empty
    // family keeps the panel's own font. Shows at the next margin paint.
    void setEditorFont(const QString &family, int pointSize);
    int editorFontPointSize() const { return fontPointSize; }

    // 1-based line -> the colour filling its background. The colours belong
    // to whoever puts them in: remove them before they go. A change shows at
    // the next repaint.
    QMap<int, QColor *> &lineMarkers() { return markers; }
    LineNumbersPanel *lineNumbersPanel() const { return panel; }

    // Not owned: normally a child widget of the editor. Null: none.
    void setCompletionPopup(CompletionPopup *popup) { completion = popup; }
    CompletionPopup *completionPopup() const { return completion; }

    // QPlainTextEdit's own key handling, without this editor's rules: the
    // completion popup passes on the keys typed while its list has the focus.
    void plainKeyPressEvent(QKeyEvent *event);

    // Find and replace. Patterns are literal texts or, with regExp, regular
    // expressions; matchCase off compares without case. A scope is used when
    // given with 0 <= start < end; otherwise the whole text is searched.

    // Clears the highlights, then selects the next match after the
    // selection (forward) or before it, wrapping around. The match's index
    // in the searched text (relative to the scope's start), or -1.
    int find(const QString &pattern, bool matchCase, bool regExp, bool forward, TextSelectionRange *scope);
    // Remembers every match, overlapping ones too (aa is found twice in
    // aaa), coloured when highlight is set, in one undo step; count gets
    // their number. The first match's index, or -1.
    int findAll(const QString &pattern, bool matchCase, bool regExp, TextSelectionRange *scope, int *count,
                bool highlight);
    // Replaces the selection when it is one whole match of the pattern.
    bool replace(const QString &pattern, const QString &replacement, bool matchCase, bool regExp);
    // Replaces the matches from left to right, each after the end of the one
    // before, in one undo step; count gets how many were replaced. The
    // replacement is inserted literally. False when nothing matched.
    bool replaceAll(const QString &pattern, const QString &replacement, bool matchCase, bool regExp,
                    TextSelectionRange *scope, int *count);

    // Selects length characters from position and scrolls to them.
    void selectText(int position, int length);
    // Colours a span as a find scope (blue) and remembers it.
    void highlightScope(int position, int length);
    // Remembers a span, coloured as a match (orange) when colour is set.
    void highlightMatch(int position, int length, bool colour);
    // Whitens every remembered span in one undo step and forgets them.
    void clearHighlights();
    int highlightCount() const { return int(highlightRanges.size()); }

    // Tab and Backtab: indent or unindent the selected lines, or the cursor's
    // line when it stands in the leading blanks.
    void indentSelection();
    void unindentSelection();
    // The selection as plain text on the clipboard.
    void copyPlainText();

    static QColor matchColour() { return QColor(197, 106, 4); }
    static QColor scopeColour() { return QColor(4, 106, 197); }

signals:
    // Instead of a menu: the owning view builds one.
    void contextMenuEventFired(QContextMenuEvent *event);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

    // Called at the end of every margin paint with the margin's painter.
    virtual void paintMargin(QPainter *painter);
    // Called with the 1-based line when the margin is pressed on a line.
    virtual void marginClicked(int line);
    // The words offered after "." typed behind word; none here.
    virtual QStringList completionWords(QString word);

private:
    friend class LineNumbersPanel;

    struct Match
    {
        int index = -1;
        int length = 0;
    };
    // What Tab and Backtab start from: the selection and the text.
    struct LinesToIndent
    {
        QString selection;
        bool several = false;
        int start = 0;
        int end = 0;
        bool hadSelection = false;
        QString text;
    };
    LinesToIndent linesToIndent() const;
    // Replaces the selection in one undo step; selects the new text from
    // start when reselect is set.
    void replaceSelection(const QString &replacement, int start, bool reselect);
    // The searched text and its offset in the document for the scope.
    QString searchedText(TextSelectionRange *scope, int *offset) const;
    static Match search(const QString &text, const QString &pattern, bool matchCase, bool regExp, int from,
                        bool backward);
    void highlight(int position, int length, const QColor *colour);
    static int settingInt(const char *key, int defaultValue);
    static bool settingBool(const char *key, bool defaultValue);
    // The line holding the cursor keeps its shaped text between layouts;
    // the line the cursor left lets it go.
    void keepCursorLineLayout();

    QMap<int, QColor *> markers;
    QString fontFamily;
    int fontPointSize = 0;
    LineNumbersPanel *panel = nullptr;
    CompletionPopup *completion = nullptr;
    QList<QTextCursor> highlightRanges;
    // On the line whose layout keeps its shaped text.
    QTextCursor keptLayoutLine;
};
