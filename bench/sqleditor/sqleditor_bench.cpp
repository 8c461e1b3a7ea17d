// The SQL editor over a generated script of LINES lines (statements, DDL,
// literals, quoted names, comments, superstrings): classification alone
// (the engine's tokenizer and word tests, block by block, state carried),
// a full highlight of an offscreen editor, reformatting the whole text, and
// the longest stall of the GUI thread for keystrokes on line 1. The peers'
// times are measured by run.sh in the same run and passed in; the ratios are
// printed, never asserted.
//   sqleditor_bench SCRIPT PEER_HIGHLIGHT_SECONDS PEER_FORMAT_SECONDS
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlhighlighter.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"

namespace {

// What the highlighter decides for each token, without painting it.
class Classifier : public QvTokenHandler
{
public:
    explicit Classifier(QvScript *script) : script(script) {}

    void handleToken(int kind, int start, int length, int, int) override
    {
        ++tokens;
        if (kind == TT_SUPERSTRING && (start > 0 || !continuing)) {
            // The opening "tag(" that the closing line is matched against.
            const std::u16string_view token = text->substr(size_t(start), size_t(length));
            const size_t paren = token.find(u'(');
            opening = std::u16string(token.substr(2, paren == std::u16string_view::npos ? std::u16string_view::npos
                                                                                      : paren - 1));
        }
        if (kind != TT_TEXT || length > 40) {
            if (kind == TT_SYMBOL && (*text)[start] == u';')
                atStart = true;
            return;
        }
        word.resize(size_t(length));
        for (int i = 0; i < length; ++i) {
            const char16_t c = (*text)[start + i];
            word[size_t(i)] = c < 128 ? char(c >= 'A' && c <= 'Z' ? c + 32 : c) : char(0x80 | (c & 0x7f));
        }
        if (atStart && script->isScriptCommand(word)) {
            inCommand = true;
            ++keywords;
        } else if (inCommand && script->isScriptKeyword(word)) {
            ++keywords;
        } else if (script->isSqlKeyword(word)) {
            inCommand = false;
            ++keywords;
        } else if (SQLCommonView::isBuiltinFunctionName(QString::fromUtf16(text->data() + start, length))) {
            ++functions;
        }
        atStart = false;
    }

    QvScript *script;
    const std::u16string_view *text = nullptr;
    bool continuing = false;
    std::u16string opening;
    std::string word;
    bool atStart = true;
    bool inCommand = false;
    long tokens = 0;
    long keywords = 0;
    long functions = 0;
};

double seconds(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: sqleditor_bench SCRIPT PEER_HIGHLIGHT_SECONDS PEER_FORMAT_SECONDS\n");
        return 2;
    }
    QApplication application(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QString text = QString::fromUtf8(file.readAll());
    const double peerHighlight = std::atof(argv[2]);
    const double peerFormat = std::atof(argv[3]);
    const QStringList lines = text.split(QLatin1Char('\n'));

    SQLView view(nullptr, nullptr);
    QvScript *script = view.scriptEngine();

    // Classification alone, best of three.
    double classify = 1e9;
    Classifier last(script);
    for (int run = 0; run < 3; ++run) {
        Classifier classifier(script);
        int state = 0;
        bool inBlockComment = false;
        QElapsedTimer clock;
        clock.start();
        for (const QString &line : lines) {
            const std::u16string_view piece(reinterpret_cast<const char16_t *>(line.utf16()), size_t(line.size()));
            classifier.text = &piece;
            if (inBlockComment)
                state = TT_COMMENT;
            classifier.continuing = state == TT_SUPERSTRING;
            const std::u16string marker = classifier.continuing ? classifier.opening : std::u16string();
            script->tokenize(&classifier, piece, &state, &inBlockComment, marker);
            if (state == TT_COMMENT)
                state = 0;
        }
        classify = std::min(classify, seconds(clock));
        last = classifier;
    }

    // The editor taking the text without a highlighter: the floor.
    double plainLoad = 0;
    {
        QPlainTextEdit plain;
        plain.resize(900, 600);
        plain.show();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        plain.setPlainText(text);
        plainLoad = seconds(clock);
    }
    // The view's editor taking the text and colouring every block, then a
    // full highlight pass over the loaded text.
    view.resize(900, 600);
    view.show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    view.editor()->setPlainText(text);
    const double load = seconds(clock);
    const quint64 loaded = view.highlighter()->highlightedBlocks();
    clock.restart();
    view.highlighter()->rehighlight();
    const double highlight = seconds(clock);
    const quint64 blocks = view.highlighter()->highlightedBlocks() - loaded;

    // Keystrokes on line 1: each key and the events it leaves, timed.
    QTextCursor cursor(view.editor()->document());
    cursor.setPosition(7);
    view.editor()->setTextCursor(cursor);
    view.editor()->setFocus();
    QApplication::processEvents();
    double stall = 0;
    std::vector<double> keys;
    const quint64 before = view.highlighter()->highlightedBlocks();
    for (int key = 0; key < 40; ++key) {
        QElapsedTimer keyClock;
        keyClock.start();
        QTest::keyClick(view.editor(), key % 2 ? Qt::Key_Backspace : Qt::Key_X);
        QApplication::processEvents();
        keys.push_back(seconds(keyClock));
        stall = std::max(stall, keys.back());
        // Let the bracket timer run between keys, as between a typist's keys.
        QTest::qWait(key % 8 == 7 ? 200 : 0);
    }
    const quint64 rehighlighted = view.highlighter()->highlightedBlocks() - before;

    // Reformatting the whole text, best of three.
    double format = 1e9;
    QString formatted;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer formatClock;
        formatClock.start();
        formatted = view.prettyPrintSql(text);
        format = std::min(format, seconds(formatClock));
    }

    const double n = double(lines.size());
    std::printf("script: %lld lines, %lld characters; %ld tokens, %ld keywords, %ld built-in functions\n",
                static_cast<long long>(lines.size()), static_cast<long long>(text.size()), last.tokens, last.keywords,
                last.functions);
    std::printf("classification alone:  %8.3f s  %12.0f lines/s\n", classify, n / classify);
    if (peerHighlight > 0)
        std::printf("ksyntaxhighlighter5:   %8.3f s  %12.0f lines/s   classification %.1fx the peer\n",
                    peerHighlight, n / peerHighlight, peerHighlight / classify);
    std::printf("full offscreen highlight: %8.3f s (%llu blocks)%s", highlight,
                static_cast<unsigned long long>(blocks), peerHighlight > 0 ? "" : "\n");
    if (peerHighlight > 0)
        std::printf("   %.2fx the peer's time\n", highlight / peerHighlight);
    std::printf("loading the editor:    %8.3f s with the highlighter, %.3f s without one: the first highlight "
                "%.3f s%s",
                load, plainLoad, load - plainLoad, peerHighlight > 0 ? "" : "\n");
    if (peerHighlight > 0)
        std::printf(", %.2fx the peer's time\n", (load - plainLoad) / peerHighlight);
    std::printf("prettyPrintSql:        %8.3f s  %12.0f lines/s%s", format, n / format, peerFormat > 0 ? "" : "\n");
    if (peerFormat > 0)
        std::printf("   %.1fx faster than sqlformat --keywords upper (%.3f s)\n", peerFormat / format, peerFormat);
    std::sort(keys.begin(), keys.end());
    std::printf("keystrokes on line 1:  longest stall %.1f ms over 40 keys (median %.1f ms), %llu blocks "
                "re-highlighted\n",
                stall * 1000, keys[keys.size() / 2] * 1000, static_cast<unsigned long long>(rehighlighted));
    if (formatted.size() != text.size())
        std::printf("note: the reformatted text differs in length (%lld against %lld)\n",
                    static_cast<long long>(formatted.size()), static_cast<long long>(text.size()));
    return 0;
}
