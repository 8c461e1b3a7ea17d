#include "qtapps/qvconsole/sqlview/qvc_sqlhighlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTimer>
#include <QTextDocument>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlcommonview.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlformatter.h"

namespace {

constexpr int inBlockCommentBit = 0x100;
constexpr int inScriptCommandBit = 0x200;
constexpr int atStatementStartBit = 0x400;
// A block left for a later slice while the framework drives the passes: no
// coloured block has this state.
constexpr int waitingState = 0x800;
// A change adding this many characters is coloured in slices.
constexpr int slicedChange = 256 * 1024;
// Coloured at once after such a change, from its first block: more than a
// screen holds.
constexpr int firstSliceBlocks = 300;
constexpr int sliceBlocks = 1000;
// How long one turn of the event loop colours.
constexpr qint64 sliceNanoseconds = 8'000'000;

// The opening ("tag(") of the superstring still open at the block's end.
class SuperstringOpening : public QTextBlockUserData
{
public:
    explicit SuperstringOpening(const QString &marker) : marker(marker) {}
    QString marker;
};

std::u16string_view viewOf(const QString &text)
{
    return std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
}

bool isBracketChar(QChar c)
{
    switch (c.unicode()) {
    case '(':
    case ')':
    case '{':
    case '}':
    case '[':
    case ']':
        return true;
    default:
        return false;
    }
}

// Holds back what the document's layout says to its editor during a pass
// over many blocks, and asks for one repaint of the whole editor after
// it. The layout asks for a repaint at every block whose formats changed,
// and each request runs through the editor's handlers: a sixth of a full
// pass's work. A pass changes formats only, never the text or the number
// of blocks; a line laid out again in bolder formats may have grown wider,
// so the editor is told the document's size too.
class LayoutRepaintHeld
{
public:
    explicit LayoutRepaintHeld(QTextDocument *document)
        : m_document(document), m_layout(document ? document->documentLayout() : nullptr),
          m_wasBlocked(m_layout && m_layout->blockSignals(true))
    {
    }
    ~LayoutRepaintHeld()
    {
        if (!m_layout || m_wasBlocked)
            return;
        m_layout->blockSignals(false);
        const qreal margin = m_document ? m_document->documentMargin() : 0;
        emit m_layout->documentSizeChanged(m_layout->documentSize());
        emit m_layout->update(QRectF(0., -margin, 1e9, 1e9));
    }
    LayoutRepaintHeld(const LayoutRepaintHeld &) = delete;
    LayoutRepaintHeld &operator=(const LayoutRepaintHeld &) = delete;

private:
    QPointer<QTextDocument> m_document;
    QPointer<QAbstractTextDocumentLayout> m_layout;
    bool m_wasBlocked;
};

// Collects the positions of the bracket symbols of one block.
class BracketCollector : public QvTokenHandler
{
public:
    BracketCollector(const QString &text, int offset, QList<int> *out) : text(text), offset(offset), out(out) {}

    void handleToken(int kind, int start, int length, int, int) override
    {
        if (kind == TT_SYMBOL && length == 1 && isBracketChar(text.at(start)))
            out->append(offset + start);
    }

private:
    const QString &text;
    int offset;
    QList<int> *out;
};

} // namespace

SQLHighlighter::SQLHighlighter(QTextDocument *document, SQLCommonView *view)
    : QSyntaxHighlighter(static_cast<QObject *>(document)), m_view(view)
{
    m_sliceTimer = new QTimer(this);
    m_sliceTimer->setInterval(0);
    connect(m_sliceTimer, &QTimer::timeout, this, &SQLHighlighter::highlightNextSlice);
    // Connected before the framework connects its own handling.
    connect(document, &QTextDocument::contentsChange, this, &SQLHighlighter::noteContentsChange);
    setDocument(document);
    // The framework's own pass over a change visits every block it added,
    // those left waiting too: a large text set would cost a pass over all
    // of it before the first paint. The same pass is run from our handler
    // instead, over the part of the change that is coloured now. Where the
    // framework is reached otherwise, its own handling stays.
    const int reformat = metaObject()->indexOfMethod("_q_reformatBlocks(int,int,int)");
    if (reformat >= 0 && metaObject()->indexOfMethod("_q_delayedRehighlight()") >= 0 &&
        disconnect(document, SIGNAL(contentsChange(int,int,int)), this, SLOT(_q_reformatBlocks(int,int,int)))) {
        m_reformatBlocks = metaObject()->method(reformat);
        // The whole-document pass it schedules would come after a text set
        // before the event loop turns: run it now, on the empty document.
        QMetaObject::invokeMethod(this, "_q_delayedRehighlight", Qt::DirectConnection);
    }
    // After the highlighter's own handling of the change: the next pass
    // looks the connection up once.
    connect(document, &QTextDocument::contentsChange, this, [this] { m_databaseKnown = false; });
}

SQLHighlighter::Start SQLHighlighter::startOf(const QTextBlock &block)
{
    Start start;
    const QTextBlock previous = block.previous();
    const int state = previous.isValid() ? previous.userState() : -1;
    if (state == -1)
        return start;
    start.state = state & 0xff;
    start.inBlockComment = (state & inBlockCommentBit) != 0;
    if (start.inBlockComment)
        start.state = TT_COMMENT;
    start.inScriptCommand = (state & inScriptCommandBit) != 0;
    start.atStatementStart = (state & atStatementStartBit) != 0;
    if (start.state == TT_SUPERSTRING) {
        if (auto *opening = static_cast<SuperstringOpening *>(previous.userData()))
            start.marker = opening->marker;
    }
    return start;
}

void SQLHighlighter::noteContentsChange(int from, int removed, int added)
{
    QTextDocument *document = this->document();
    if (!document)
        return;
    if (added >= slicedChange) {
        const int first = document->findBlock(from).blockNumber();
        m_sliceEnd = std::min(m_sliceEnd, std::max(first, 0) + firstSliceBlocks);
        m_sliceTimer->start();
    }
    if (!m_reformatBlocks.isValid())
        return;
    if (m_sliceEnd != allBlocks) {
        // Up to the last block coloured; the slices reach the others.
        const QTextBlock last = document->findBlockByNumber(m_sliceEnd);
        if (last.isValid()) {
            const int end = last.position() + last.length() - 1;
            if (from > end)
                return;
            if (from + added + (removed > 0 ? 1 : 0) > end) {
                removed = 0;
                added = end - from;
            }
        }
    }
    reformatBlocks(from, removed, added);
}

void SQLHighlighter::reformatBlocks(int from, int removed, int added)
{
    m_reformatBlocks.invoke(this, Qt::DirectConnection, Q_ARG(int, from), Q_ARG(int, removed), Q_ARG(int, added));
}

void SQLHighlighter::highlightThrough(int blockNumber)
{
    QTextDocument *document = this->document();
    if (!document) {
        m_sliceEnd = allBlocks;
        m_sliceTimer->stop();
        return;
    }
    if (blockNumber <= m_sliceEnd)
        return;
    const QTextBlock first = document->findBlockByNumber(m_sliceEnd + 1);
    if (blockNumber >= document->blockCount() - 1) {
        m_sliceEnd = allBlocks;
        m_sliceTimer->stop();
    } else {
        m_sliceEnd = blockNumber;
    }
    if (!first.isValid())
        return;
    if (m_reformatBlocks.isValid()) {
        // Every block up to blockNumber, and on while states change: a
        // waiting block keeps its state, so the pass ends at the first one.
        const QTextBlock last = document->findBlockByNumber(std::min(blockNumber, document->blockCount() - 1));
        reformatBlocks(first.position(), 0, last.position() + last.length() - 1 - first.position());
        return;
    }
    // The pass goes on while states change: up to the first block still
    // waiting.
    rehighlightBlock(first);
}

void SQLHighlighter::rehighlight()
{
    LayoutRepaintHeld held(document());
    QSyntaxHighlighter::rehighlight();
}

void SQLHighlighter::highlightNextSlice()
{
    LayoutRepaintHeld held(document());
    QElapsedTimer clock;
    clock.start();
    while (highlightPending() && clock.nsecsElapsed() < sliceNanoseconds)
        highlightThrough(m_sliceEnd + sliceBlocks);
    if (!highlightPending())
        m_sliceTimer->stop();
}

void SQLHighlighter::highlightBlock(const QString &text)
{
    const QTextBlock block = currentBlock();
    ++m_visitedBlocks;
    // The block's number and position each cost a walk of the document's
    // tree: taken only where they are used.
    if (m_sliceEnd != allBlocks && block.blockNumber() > m_sliceEnd) {
        // Where the framework drives every pass, only a state that differs
        // from all coloured ones ends its pass here.
        if (!m_reformatBlocks.isValid())
            setCurrentBlockState(waitingState);
        return;
    }
    ++m_highlightedBlocks;
    if (!m_databaseKnown || m_formatsGeneration != m_view->formatsGeneration()) {
        m_database = m_view->selectedDatabase();
        m_databaseKnown = true;
        adoptFormats();
    }
    const Start start = startOf(block);
    const bool marksPositions = m_findScopeStart >= 0 || m_bracketFirst >= 0 || m_bracketSecond >= 0;
    m_blockStart = marksPositions ? block.position() : 0;
    m_inScriptCommand = start.inScriptCommand;
    m_atStatementStart = start.atStatementStart;
    m_blockText = &text;
    m_previousKind = start.state;
    m_hasPrevious = false;
    m_hasBeforePrevious = false;
    m_opening.clear();

    int state = start.state;
    bool inBlockComment = start.inBlockComment;
    if (QvScript *script = m_view->scriptEngine())
        script->tokenize(this, viewOf(text), &state, &inBlockComment, viewOf(start.marker));
    m_blockText = nullptr;

    if (state == TT_COMMENT)
        state = 0; // a line comment ends with its line
    int word = inBlockComment ? inBlockCommentBit : (state & 0xff);
    if (m_inScriptCommand)
        word |= inScriptCommandBit;
    if (m_atStatementStart)
        word |= atStatementStartBit;

    QString marker;
    if (!inBlockComment && state == TT_SUPERSTRING)
        marker = m_opening.isEmpty() ? start.marker : m_opening;
    auto *kept = static_cast<SuperstringOpening *>(currentBlockUserData());
    const QString keptMarker = kept ? kept->marker : QString();
    if (marker != keptMarker) {
        setCurrentBlockUserData(marker.isEmpty() ? nullptr : new SuperstringOpening(marker));
        // The next block resumes with another opening although the state
        // stays: the framework would not go on by itself.
        if (currentBlockState() == word) {
            const int next = block.blockNumber() + 1;
            QMetaObject::invokeMethod(
                this,
                [this, next] {
                    if (!document())
                        return;
                    const QTextBlock following = document()->findBlockByNumber(next);
                    if (following.isValid())
                        rehighlightBlock(following);
                },
                Qt::QueuedConnection);
        }
    }
    setCurrentBlockState(word);
}

int SQLHighlighter::classifyWord(int kind, QStringView text)
{
    const bool atStart = m_atStatementStart;
    m_atStatementStart = false;
    QvScript *script = m_view->scriptEngine();
    const int length = int(text.size());
    if (!script || length > longestKeyword)
        return kind;
    keywordLookupForm(text, m_word);
    if (atStart && script->isScriptCommand(m_word)) {
        m_inScriptCommand = true;
        return TT_KEYWORD;
    }
    if (m_inScriptCommand && script->isScriptKeyword(m_word)) {
        const bool afterDot = m_hasPrevious && m_previousLength == 1 && m_blockText->at(m_previousStart) == QLatin1Char('.');
        return afterDot && m_word == "sql" ? kind : TT_KEYWORD;
    }
    if (script->isSqlKeyword(m_word)) {
        m_inScriptCommand = false;
        return TT_SQL_KEYWORD;
    }
    return kind;
}

void SQLHighlighter::adoptFormats()
{
    m_formatsGeneration = m_view->formatsGeneration();
    const QTextCharFormat *const sources[] = {&m_view->dquotedFormat(),  &m_view->quotedFormat(),
                                              &m_view->commentsFormat(), &m_view->numbersFormat(),
                                              &m_view->keywordsFormat(), &m_view->tablesFormat(),
                                              &m_view->pluginFunctionsFormat()};
    QTextCharFormat *const targets[] = {&m_formats.dquoted,  &m_formats.quoted, &m_formats.comments,
                                        &m_formats.numbers,  &m_formats.keywords, &m_formats.tables,
                                        &m_formats.pluginFunctions};
    const QList<QTextFormat> held = document() ? document()->allFormats() : QList<QTextFormat>();
    for (size_t i = 0; i < std::size(sources); ++i) {
        const QTextCharFormat &source = *sources[i];
        *targets[i] = source;
        // Classes of one look share one instance, the document's if it has
        // the look already.
        bool shared = false;
        for (size_t j = 0; j < i && !shared; ++j) {
            if (*targets[j] == source) {
                *targets[i] = *targets[j];
                shared = true;
            }
        }
        for (qsizetype j = 0; j < held.size() && !shared; ++j) {
            if (held.at(j) == source) {
                *targets[i] = held.at(j).toCharFormat();
                shared = true;
            }
        }
    }
}

const QTextCharFormat *SQLHighlighter::nameFormat(QStringView text, int start, int *spanStart, int *spanLength)
{
    Database *database = m_database.data();
    if (database) {
        // A qualified name: schema "." name, written without blanks.
        if (m_hasBeforePrevious && m_previousLength == 1 && m_blockText->at(m_previousStart) == QLatin1Char('.')) {
            const int from = m_beforePreviousStart;
            const QString qualified = m_blockText->mid(from, start + int(text.size()) - from);
            if (m_view->isTableOrViewName(database, qualified) || m_view->isExtScriptName(database, qualified)) {
                *spanStart = from;
                *spanLength = int(qualified.size());
                return &m_formats.tables;
            }
        }
        const QString word = text.toString();
        if (m_view->isTableOrViewName(database, word) || m_view->isExtScriptName(database, word) ||
            m_view->isScriptEnvName(database, word) || m_view->isConnectorName(database, word))
            return &m_formats.tables;
        if (m_view->isPluginFunctionName(database, word))
            return &m_formats.pluginFunctions;
    }
    if (SQLCommonView::isBuiltinFunctionName(QString::fromRawData(text.data(), text.size())))
        return &m_formats.pluginFunctions;
    return nullptr;
}

void SQLHighlighter::handleToken(int kind, int start, int length, int, int)
{
    if (length <= 0 || !m_blockText)
        return;
    const QStringView token = QStringView(*m_blockText).mid(start, length);
    if (kind == TT_TEXT)
        kind = classifyWord(kind, token);
    const QTextCharFormat *format = nullptr;
    int spanStart = start;
    int spanLength = length;
    bool bracketMark = false;
    switch (kind) {
    case TT_DQUOTED:
        format = &m_formats.dquoted;
        break;
    case TT_QUOTED:
        format = &m_formats.quoted;
        break;
    case TT_SUPERSTRING:
        format = &m_formats.quoted;
        // Not the rest of a superstring opened in an earlier block.
        if (m_hasPrevious || m_previousKind != TT_SUPERSTRING) {
            const int paren = int(token.indexOf(QLatin1Char('(')));
            m_opening = paren < 0 ? token.mid(2).toString() : token.mid(2, paren - 1).toString();
        }
        break;
    case TT_COMMENT:
        format = &m_formats.comments;
        break;
    case TT_NUMERIC:
        format = &m_formats.numbers;
        break;
    case TT_SQL_KEYWORD:
    case TT_KEYWORD:
        format = &m_formats.keywords;
        break;
    case TT_SYMBOL:
        if (token.at(0) == QLatin1Char(';')) {
            m_atStatementStart = true;
        } else if (isBracketChar(token.at(0))) {
            const int absolute = m_blockStart + start;
            bracketMark = absolute == m_bracketFirst || absolute == m_bracketSecond;
        }
        break;
    case TT_TEXT:
        format = nameFormat(token, start, &spanStart, &spanLength);
        break;
    default:
        break;
    }
    if (bracketMark) {
        m_bracketFormat = m_view->plainFormat();
        m_bracketFormat.setForeground(Qt::red);
        setFormat(start, 1, m_bracketFormat);
    }
    else if (format)
        setFormat(spanStart, spanLength, *format);

    if (m_findScopeStart >= 0) {
        int absoluteStart = m_blockStart + start;
        const int absoluteEnd = absoluteStart + length;
        if (absoluteStart < m_findScopeEnd && absoluteEnd > m_findScopeStart) {
            int from = start;
            int count = length;
            if (absoluteStart < m_findScopeStart) {
                from += m_findScopeStart - absoluteStart;
                count -= m_findScopeStart - absoluteStart;
            }
            if (absoluteEnd > m_findScopeEnd)
                count -= absoluteEnd - m_findScopeEnd;
            QTextCharFormat band = format && !bracketMark ? *format : m_view->plainFormat();
            band.setBackground(bandColour());
            band.setForeground(Qt::white);
            setFormat(from, count, band);
        }
    }

    m_beforePreviousStart = m_previousStart;
    m_beforePreviousLength = m_previousLength;
    m_hasBeforePrevious = m_hasPrevious;
    m_previousStart = start;
    m_previousLength = length;
    m_hasPrevious = true;
    m_previousKind = kind;
}

QList<int> SQLHighlighter::bracketSymbols(const QTextBlock &block)
{
    QList<int> positions;
    QvScript *script = m_view->scriptEngine();
    if (!block.isValid() || !script)
        return positions;
    // Where it resumes is known once the blocks before it are coloured.
    highlightThrough(block.blockNumber() - 1);
    const Start start = startOf(block);
    const QString text = block.text();
    BracketCollector collector(text, block.position(), &positions);
    int state = start.state;
    bool inBlockComment = start.inBlockComment;
    script->tokenize(&collector, viewOf(text), &state, &inBlockComment, viewOf(start.marker));
    return positions;
}

void SQLHighlighter::rehighlightRange(int from, int to)
{
    if (!document() || from < 0)
        return;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next())
        rehighlightBlock(block);
}

void SQLHighlighter::rehighlightAt(int position)
{
    if (position >= 0)
        rehighlightRange(position, position);
}

void SQLHighlighter::setFindScope(int start, int end)
{
    const int oldStart = m_findScopeStart;
    const int oldEnd = m_findScopeEnd;
    m_findScopeStart = start;
    m_findScopeEnd = end;
    if (oldStart == start && oldEnd == end)
        return;
    rehighlightRange(oldStart, oldEnd);
    rehighlightRange(start, end);
}

void SQLHighlighter::setMatchingBrackets(int first, int second, bool rehighlightNow)
{
    if (first == m_bracketFirst && second == m_bracketSecond)
        return;
    const int oldFirst = m_bracketFirst;
    const int oldSecond = m_bracketSecond;
    m_bracketFirst = first;
    m_bracketSecond = second;
    if (!rehighlightNow)
        return;
    for (int position : {oldFirst, oldSecond, first, second})
        rehighlightAt(position);
}
