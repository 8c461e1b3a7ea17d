// The SQL editor over a generated script of LINES lines (statements, DDL,
// literals, quoted names, comments, superstrings): classification alone
// (the engine's tokenizer and word tests, block by block, state carried),
// a full highlight of an offscreen editor, reformatting the whole text, the
// longest stall of the GUI thread for keystrokes on line 1, and, each against
// a plain QPlainTextEdit with the same text in the same run: the time of a
// keystroke in the script view and in the ad-hoc view at the whole script's
// size and at 100 KB, a keystroke on one line of 4 MB (also against a plain
// editor that does not wrap lines, as the views' editors), and the first paint
// of the whole script. The peers' times are measured by run.sh in the same
// run and passed in; the ratios are printed, never asserted.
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
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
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

// Each keystroke at position with the events it leaves, in seconds, sorted:
// a character typed, then taken back.
std::vector<double> keystrokes(QPlainTextEdit *editor, int position, int keys)
{
    QTextCursor cursor(editor->document());
    cursor.setPosition(position);
    editor->setTextCursor(cursor);
    editor->setFocus();
    QApplication::processEvents();
    std::vector<double> times;
    for (int key = 0; key < keys; ++key) {
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(editor, key % 2 ? Qt::Key_Backspace : Qt::Key_X);
        QApplication::processEvents();
        times.push_back(seconds(clock));
    }
    std::sort(times.begin(), times.end());
    return times;
}

double median(const std::vector<double> &sorted)
{
    return sorted[sorted.size() / 2];
}

// From taking the text to its first lines painted.
double firstPaint(QPlainTextEdit *editor, const QString &text)
{
    editor->clear();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    editor->setPlainText(text);
    editor->viewport()->repaint();
    return seconds(clock);
}

// Keystrokes in a plain editor, the script view and the ad-hoc view holding
// text, the medians printed side by side. With unwrapped, also a plain
// editor that does not wrap lines, as the views' editors do not.
void compareKeystrokes(const char *what, const QString &text, int keys, bool unwrapped = false)
{
    QPlainTextEdit plain;
    plain.resize(900, 600);
    plain.show();
    plain.setPlainText(text);
    const std::vector<double> plainKeys = keystrokes(&plain, 7, keys);
    plain.clear();
    if (unwrapped) {
        QPlainTextEdit noWrap;
        noWrap.setLineWrapMode(QPlainTextEdit::NoWrap);
        noWrap.resize(900, 600);
        noWrap.show();
        noWrap.setPlainText(text);
        const std::vector<double> noWrapKeys = keystrokes(&noWrap, 7, keys);
        noWrap.clear();
        std::printf("keystroke, %-22s plain %7.1f ms   plain without wrapping %7.1f ms (%.2fx)   medians of %d\n",
                    what, median(plainKeys) * 1000, median(noWrapKeys) * 1000,
                    median(noWrapKeys) / median(plainKeys), keys);
    }
    SQLScriptView script;
    script.resize(900, 600);
    script.show();
    script.editor()->setPlainText(text);
    // The keystrokes alone, not the slices of the load's colouring.
    while (script.highlighter()->highlightPending())
        QApplication::processEvents();
    const std::vector<double> scriptKeys = keystrokes(script.editor(), 7, keys);
    script.editor()->clear();
    SQLStatement statement(1);
    SQLView adHoc(nullptr, &statement);
    adHoc.resize(900, 600);
    adHoc.show();
    adHoc.editor()->setPlainText(text);
    while (adHoc.highlighter()->highlightPending())
        QApplication::processEvents();
    const std::vector<double> adHocKeys = keystrokes(adHoc.editor(), 7, keys);
    std::printf("keystroke, %-22s plain %7.1f ms   script view %7.1f ms (%.2fx, longest %.1f)   ad-hoc view "
                "%7.1f ms (%.2fx, longest %.1f)   medians of %d\n",
                what, median(plainKeys) * 1000, median(scriptKeys) * 1000, median(scriptKeys) / median(plainKeys),
                scriptKeys.back() * 1000, median(adHocKeys) * 1000, median(adHocKeys) / median(plainKeys),
                adHocKeys.back() * 1000, keys);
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
    // A large text is coloured in slices after it is shown.
    clock.restart();
    while (view.highlighter()->highlightPending())
        QApplication::processEvents();
    const double slices = seconds(clock);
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
    std::printf("the rest in slices:    %8.3f s after loading; load and slices %.2fx the peer's time\n", slices,
                (load - plainLoad + slices) / (peerHighlight > 0 ? peerHighlight : 1));
    std::printf("prettyPrintSql:        %8.3f s  %12.0f lines/s%s", format, n / format, peerFormat > 0 ? "" : "\n");
    if (peerFormat > 0)
        std::printf("   %.1fx faster than sqlformat --keywords upper (%.3f s)\n", peerFormat / format, peerFormat);
    std::sort(keys.begin(), keys.end());
    std::printf("keystrokes on line 1:  longest stall %.1f ms over 40 keys (median %.1f ms), %llu blocks "
                "re-highlighted\n",
                stall * 1000, keys[keys.size() / 2] * 1000, static_cast<unsigned long long>(rehighlighted));

    // Keystrokes at the script's size and at 100 KB, and on one line of 4 MB.
    {
        char what[64];
        std::snprintf(what, sizeof what, "%.2f MB:", double(text.size()) / 1e6);
        compareKeystrokes(what, text, 40);
        compareKeystrokes("100 KB:", text.left(text.lastIndexOf(QLatin1Char('\n'), 100000)), 40);
        QString line = text.left(4000000);
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        compareKeystrokes("one line of 4 MB:", line, 5, true);
    }

    // First paint of the whole script, plain editor and script view in turn.
    {
        QPlainTextEdit plain;
        plain.resize(900, 600);
        plain.show();
        SQLScriptView script;
        script.resize(900, 600);
        script.show();
        QApplication::processEvents();
        std::vector<double> plainTimes;
        std::vector<double> scriptTimes;
        for (int run = 0; run < 3; ++run) {
            plainTimes.push_back(firstPaint(&plain, text));
            scriptTimes.push_back(firstPaint(script.editor(), text));
        }
        std::sort(plainTimes.begin(), plainTimes.end());
        std::sort(scriptTimes.begin(), scriptTimes.end());
        std::printf("first paint:           %8.3f s in the script view, %.3f s in a plain editor: %.2fx (best of 3)\n",
                    scriptTimes.front(), plainTimes.front(), scriptTimes.front() / plainTimes.front());
        // What is left of the highlight once it is shown, and the longest
        // turn of the event loop meanwhile.
        QElapsedTimer rest;
        rest.start();
        const quint64 before = script.highlighter()->highlightedBlocks();
        double longest = 0;
        while (script.highlighter()->highlightPending()) {
            QElapsedTimer turn;
            turn.start();
            QApplication::processEvents();
            longest = std::max(longest, seconds(turn));
        }
        std::printf("after the first paint: %8.3f s of slices, %llu blocks highlighted, longest turn %.1f ms\n",
                    seconds(rest), static_cast<unsigned long long>(script.highlighter()->highlightedBlocks() - before),
                    longest * 1000);
    }

    if (formatted.size() != text.size())
        std::printf("note: the reformatted text differs in length (%lld against %lld)\n",
                    static_cast<long long>(formatted.size()), static_cast<long long>(text.size()));
    return 0;
}
