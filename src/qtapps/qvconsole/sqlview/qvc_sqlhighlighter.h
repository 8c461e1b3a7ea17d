// SQLHighlighter: colours an SQL view's editor. Each block (line) is split
// into tokens by the view's script engine; words become SQL keywords, script
// commands or script keywords by the engine's tests, and names of tables,
// views, external scripts, script environments, connectors and functions
// by the view's word tests against the selected connection. Over that lie
// the find-scope band and the red pair of matching brackets.
//
// A block's state carries only what the next block needs to resume (the
// open token kind, an open block comment, the script-command and
// statement-start flags), never an offset, so an edit re-highlights only
// the blocks whose state really changes. The opening of a superstring that
// runs past its block's end is kept in the block's user data.
//
// A large change (a script loaded or pasted) is coloured from its first
// lines on, as far as the editor shows, and the rest in slices while the
// event loop has time. The passes over a change are the highlighter's own,
// cut at the last block coloured: the blocks after it are not visited until
// a slice or the view reaches them, and keep their state meanwhile, so that
// a pass ends at the first of them.
#pragma once

#include <QColor>
#include <QList>
#include <QMetaMethod>
#include <QPointer>
#include <QString>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <limits>
#include <string>

#include "libs/lua/qvhostapi.h"

class Database;
class QTextBlock;
class QTimer;
class SQLCommonView;

class SQLHighlighter : public QSyntaxHighlighter, public QvTokenHandler
{
    Q_OBJECT

public:
    SQLHighlighter(QTextDocument *document, SQLCommonView *view);

    // (-1, -1) removes the band.
    void setFindScope(int start, int end);
    // (-1, -1) removes the mark; an unchanged pair does nothing.
    void setMatchingBrackets(int first, int second, bool rehighlightNow);
    int findScopeStart() const { return m_findScopeStart; }
    int findScopeEnd() const { return m_findScopeEnd; }
    int bracketFirst() const { return m_bracketFirst; }
    int bracketSecond() const { return m_bracketSecond; }
    // The find-scope band's background.
    static QColor bandColour() { return QColor(49, 106, 197); }

    // The next block looks the selected connection up again.
    void forgetDatabase() { m_databaseKnown = false; }
    // The document positions of the brackets in block that the tokenizer
    // reads as symbols, in text order.
    QList<int> bracketSymbols(const QTextBlock &block);
    // How many blocks were highlighted so far.
    quint64 highlightedBlocks() const { return m_highlightedBlocks; }
    // How many blocks the passes visited, those left waiting too.
    quint64 visitedBlocks() const { return m_visitedBlocks; }
    // Whether blocks still wait for a slice.
    bool highlightPending() const { return m_sliceEnd != allBlocks; }
    // Colours every waiting block up to blockNumber now.
    void highlightThrough(int blockNumber);
    // The framework's pass over every block, with one repaint of the
    // editor at its end (the framework's own asks for one at each block).
    void rehighlight();

    void handleToken(int kind, int start, int length, int line, int column) override;

protected:
    void highlightBlock(const QString &text) override;

private:
    struct Start
    {
        int state = 0;
        bool inBlockComment = false;
        bool inScriptCommand = false;
        bool atStatementStart = true;
        QString marker;
    };
    // Where the tokenizer resumes for a block, from the block before it.
    static Start startOf(const QTextBlock &block);
    // Marks the blocks holding positions in [from, to] for highlighting.
    void rehighlightRange(int from, int to);
    void rehighlightAt(int position);
    // A large change is sliced; the pass over the change runs up to the
    // last block coloured.
    void noteContentsChange(int from, int removed, int added);
    // The framework's pass over a change: the blocks it touches, and on
    // while their states change.
    void reformatBlocks(int from, int removed, int added);
    void highlightNextSlice();
    // Words: which of the engine's classes they belong to.
    int classifyWord(int kind, QStringView text);
    // Takes the view's formats again, each as the instance of an equal one
    // the document already holds where there is one.
    void adoptFormats();
    // The format of a word that names nothing the engine knows.
    const QTextCharFormat *nameFormat(QStringView text, int start, int *spanStart, int *spanLength);

    SQLCommonView *m_view;
    bool m_inScriptCommand = false;
    bool m_atStatementStart = true;
    int m_blockStart = 0;
    int m_findScopeStart = -1;
    int m_findScopeEnd = -1;
    int m_bracketFirst = -1;
    int m_bracketSecond = -1;
    QPointer<Database> m_database;
    bool m_databaseKnown = false;
    quint64 m_highlightedBlocks = 0;
    quint64 m_visitedBlocks = 0;
    static constexpr int allBlocks = std::numeric_limits<int>::max();
    // The last block coloured; the ones after it wait.
    int m_sliceEnd = allBlocks;
    QTimer *m_sliceTimer = nullptr;
    // The framework's handler of changes, run by ours; invalid where it
    // runs by itself.
    QMetaMethod m_reformatBlocks;
    // The block being highlighted.
    const QString *m_blockText = nullptr;
    int m_previousKind = 0;
    int m_previousStart = 0;
    int m_previousLength = 0;
    int m_beforePreviousStart = 0;
    int m_beforePreviousLength = 0;
    bool m_hasPrevious = false;
    bool m_hasBeforePrevious = false;
    QString m_opening;
    std::string m_word;
    QTextCharFormat m_bracketFormat;
    // The view's formats as handed to the framework. The framework looks
    // every range up in the document's collection of formats, which
    // compares instances before properties: an equal format that is
    // another instance costs a comparison of all its properties per range.
    struct Formats
    {
        QTextCharFormat dquoted;
        QTextCharFormat quoted;
        QTextCharFormat comments;
        QTextCharFormat numbers;
        QTextCharFormat keywords;
        QTextCharFormat tables;
        QTextCharFormat pluginFunctions;
    };
    Formats m_formats;
    quint64 m_formatsGeneration = std::numeric_limits<quint64>::max();
    // bracketSymbols collects here instead of highlighting.
    QList<int> *m_collect = nullptr;
    int m_collectOffset = 0;
};
