// The console's XPath engine against libxml2's xmlXPathEval on the same
// document: a generated XML text parsed by libxml2, and the console's
// mirror of it (an item per element, a string property per attribute).
// Parsing and building are not timed; each expression's time is the best
// of RUNS evaluations, the engine's including reading every member of its
// result. Each size is measured in a process of its own: the heap that one
// size's trees leave behind scatters the next size's items and slows both
// sides unequally. Results are printed, never asserted.
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/xpath/qvc_xpath.h"
#include "qtapps/qvconsole/xpath/xpath_peer.h"
#include "qtapps/qvconsole/xpath/xpath_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace TinyXPath;

namespace {

const char *const expressions[] = {
    "//item",
    "count(//item)",
    "//item[@kind='t']",
    "/root/group/item[3]/@id",
    "//group[item]",
    "/root/group/item[1] | //item[@kind='u']",
    "//group/item[last()]",
    "//item[position() < 3]/@id",
    "//item[@n = 7 or @n = 8]",
    "//item[@n = 7 and @kind = 't']",
    "sum(//item/@n)",
    "//item[not(@kind='t')]",
    "//item[starts-with(@id, '99')]",
    "//item[contains(@kind, 'u')]",
    "/root/group/item[@n = 7 or @n = 8]",
    "//item[@n > 50]",
    "//group[count(item) = 10]",
};
constexpr int expressionCount = int(sizeof(expressions) / sizeof(expressions[0]));

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Reads what a macro data query reads: every member's item or value.
long readResult(const ExpressionResult &r)
{
    long touched = 0;
    const NodeSet &set = r.nodeSet();
    if (r.getType() != ResultType::NodeSet)
        return r.getString().size();
    for (unsigned i = 0; i < set.getNodeCount(); ++i) {
        if (set.is_attrib(i))
            touched += static_cast<DomDataItemAttr *>(set.getAttributeInSet(i))->value().size();
        else
            touched += static_cast<DomDataItem *>(set.getNodeInSet(i))->dataItem() != nullptr;
    }
    return touched;
}

// A plain recursive walk with no XPath that reads each item's child list and
// name once: its growth is what the caches alone cost for ten times the
// elements, before any evaluator's own work.
long visitOnce(const DataItem *item, const QString &name)
{
    long count = 0;
    for (const DataItem *child : item->childList())
        count += (child->nameText() == name) + visitOnce(child, name);
    return count;
}

struct Timing {
    double engine = 0;
    double peer = 0;
    int engineCount = 0;
    int peerCount = 0;
};

std::vector<Timing> measure(int elements, int runs)
{
    const QByteArray xml = xpathtest::groupedDocument(elements);
    xpathtest::PeerDocument peer(xml);
    std::unique_ptr<DataItem> mirror(peer.buildMirror());
    DomDataItem base(mirror->child(0));
    std::vector<Timing> out(expressionCount + 1);
    long sink = 0;
    for (int e = 0; e < expressionCount; ++e) {
        const QString text = QString::fromLatin1(expressions[e]);
        const QByteArray bytes(expressions[e]);
        Timing &t = out[size_t(e)];
        t.engine = t.peer = 1e30;
        for (int run = 0; run < runs; ++run) {
            auto start = std::chrono::steady_clock::now();
            const ExpressionResult r = evaluateXPath(&base, text);
            sink += readResult(r);
            t.engine = std::min(t.engine, seconds(std::chrono::steady_clock::now() - start));
            t.engineCount = r.getType() == ResultType::NodeSet ? int(r.nodeSet().getNodeCount()) : r.getInt();

            start = std::chrono::steady_clock::now();
            t.peerCount = peer.evaluateCount(bytes);
            t.peer = std::min(t.peer, seconds(std::chrono::steady_clock::now() - start));
        }
    }
    Timing &plain = out[size_t(expressionCount)];
    plain.engine = plain.peer = 1e30;
    const QString item = QStringLiteral("item");
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        plain.engineCount = int(visitOnce(base.dataItem(), item));
        plain.engine = std::min(plain.engine, seconds(std::chrono::steady_clock::now() - start));
        start = std::chrono::steady_clock::now();
        plain.peerCount = peer.walkCount("item");
        plain.peer = std::min(plain.peer, seconds(std::chrono::steady_clock::now() - start));
    }
    if (sink == 42)
        std::printf(" ");
    return out;
}

// Under callgrind (started with --collect-atstart=no): one evaluation of
// each expression on each side after one to warm up, each counted alone
// and dumped as "engine N" or "libxml2 N"; the script reads the dumps.
void countInstructions(int elements)
{
    const QByteArray xml = xpathtest::groupedDocument(elements);
    xpathtest::PeerDocument peer(xml);
    std::unique_ptr<DataItem> mirror(peer.buildMirror());
    DomDataItem base(mirror->child(0));
    long sink = 0;
    for (int e = 0; e < expressionCount; ++e) {
        const QString text = QString::fromLatin1(expressions[e]);
        const QByteArray bytes(expressions[e]);
        sink += readResult(evaluateXPath(&base, text));
        sink += peer.evaluateCount(bytes);
        CALLGRIND_TOGGLE_COLLECT;
        {
            const ExpressionResult r = evaluateXPath(&base, text);
            sink += readResult(r);
        }
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT(QByteArray("engine " + QByteArray::number(e)).constData());
        CALLGRIND_TOGGLE_COLLECT;
        sink += peer.evaluateCount(bytes);
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT(QByteArray("libxml2 " + QByteArray::number(e)).constData());
    }
    if (sink == 42)
        std::printf(" ");
}

// Measures one size in a child process and reads its timings back.
std::vector<Timing> measureApart(int argc, char **argv, int elements, int runs)
{
    std::vector<Timing> out(expressionCount + 1);
    const size_t bytes = out.size() * sizeof(Timing);
    int channel[2];
    if (pipe(channel) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        close(channel[0]);
        QCoreApplication app(argc, argv);
        const std::vector<Timing> timings = measure(elements, runs);
        const char *data = reinterpret_cast<const char *>(timings.data());
        for (size_t done = 0; done < bytes;) {
            const ssize_t n = write(channel[1], data + done, bytes - done);
            if (n <= 0)
                _exit(1);
            done += size_t(n);
        }
        _exit(0);
    }
    close(channel[1]);
    char *data = reinterpret_cast<char *>(out.data());
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = read(channel[0], data + done, bytes - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (done != bytes || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the measurement of %d elements failed\n", elements);
        std::exit(1);
    }
    return out;
}

// The work budget on the largest shapes of the console's tree (the test
// fixtures at the sizes that once ran long): each path evaluated alone, its
// answer or the error, and its time; then in slices, with the longest time
// the event loop waited between two of its turns while the path ran.
struct BudgetCase {
    const char *shape;
    int size;
    const char *expression;
};

const BudgetCase budgetCases[] = {
    {"wide", 100000, "*[position() = last()]"},
    {"wide", 100000, "count(*[following-sibling::b])"},
    {"wide", 1000000, "*[position() = last()]"},
    {"wide", 1000000, "count(*)"},
    {"wide", 1000000, "count(*[following-sibling::b])"},
    {"groups", 3000, "count(users/user)"},
    {"groups", 3000, "count(//user)"},
    {"groups", 3000, "count(//*)"},
    {"groups", 3000, "//user[@name=\"V17\"]"},
    {"chain", 70000, "count(//group)"},
};

// Runs one case in a process of its own, as measureApart does.
void budgetCase(const BudgetCase &c, bool sliced)
{
    xpathtest::ConsoleTree console;
    DataItem *base = console.system;
    if (QByteArray(c.shape) == "wide")
        base = console.wide(c.size);
    else if (QByteArray(c.shape) == "groups")
        console.groups(c.size, 10000);
    else
        console.chain(c.size);
    const QString text = QString::fromLatin1(c.expression);
    QElapsedTimer clock;
    QString answer;
    double longestWait = 0;
    quint64 units = 0;
    if (!sliced) {
        DomDataItem node(base);
        clock.start();
        XPathProcessor processor(&node, text);
        answer = processor.compute().getString();
        units = processor.workSpent();
    } else {
        QObject receiver;
        bool done = false;
        QElapsedTimer turn;
        QTimer ticks;
        ticks.setInterval(0);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestWait = std::max(longestWait, turn.nsecsElapsed() / 1e6);
            turn.restart();
        });
        clock.start();
        turn.start();
        ticks.start();
        evaluateXPathInSlices(base, text, &receiver, [&](const ExpressionResult &r) {
            answer = r.getString();
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents();
        longestWait = std::max(longestWait, turn.nsecsElapsed() / 1e6);
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    std::printf("%-7s %8d  %-34s %-12s %9.1f", c.shape, c.size, c.expression, answer.left(12).toLatin1().constData(),
                ms);
    if (sliced)
        std::printf(" %9.1f", longestWait);
    else
        std::printf(" %11llu", (unsigned long long)units);
    std::printf("\n");
    std::fflush(stdout);
}

void measureBudget(int argc, char **argv)
{
    std::printf("work budget: %llu units, slice %llu units; one process per case\n",
                (unsigned long long)WorkBudget::defaultLimit, (unsigned long long)WorkBudget::defaultSlice);
    for (const bool sliced : {false, true}) {
        std::printf("\n%s\n%-7s %8s  %-34s %-12s %9s%s\n", sliced ? "in slices (evaluateXPathInSlices)" : "alone (evaluateXPath)",
                    "shape", "size", "expression", "answer", "ms", sliced ? "  wait ms" : "       units");
        for (const BudgetCase &c : budgetCases) {
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) {
                QCoreApplication app(argc, argv);
                budgetCase(c, sliced);
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--budget") == 0) {
        measureBudget(argc, argv);
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--instructions") == 0) {
        QCoreApplication app(argc, argv);
        countInstructions(std::atoi(argv[2]));
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--expressions") == 0) {
        for (const char *e : expressions)
            std::printf("%s\n", e);
        return 0;
    }
    const int small = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int large = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    const std::vector<Timing> a = measureApart(argc, argv, small, runs);
    const std::vector<Timing> b = measureApart(argc, argv, large, runs);

    std::printf("best of %d runs; ms per evaluation; growth = time at %d / time at %d elements\n\n", runs, large, small);
    std::printf("%-42s %9s %9s %7s   %9s %9s %7s   %7s %7s\n", "expression", "engine", "libxml2", "ratio", "engine",
                "libxml2", "ratio", "growth", "lx gr.");
    std::printf("%-42s %27d elements   %27d elements\n", "", small, large);
    bool ratiosMet = true;
    bool growthMet = true;
    for (int e = 0; e < expressionCount; ++e) {
        const Timing &s = a[size_t(e)];
        const Timing &l = b[size_t(e)];
        const double ratioSmall = s.engine / s.peer;
        const double ratioLarge = l.engine / l.peer;
        const double growth = l.engine / s.engine;
        ratiosMet = ratiosMet && ratioLarge <= 1.0;
        growthMet = growthMet && growth <= 12.0;
        std::printf("%-42s %9.3f %9.3f %7.2f   %9.3f %9.3f %7.2f   %7.2f %7.2f%s\n", expressions[e], s.engine * 1e3,
                    s.peer * 1e3, ratioSmall, l.engine * 1e3, l.peer * 1e3, ratioLarge, growth, l.peer / s.peer,
                    s.engineCount == s.peerCount && l.engineCount == l.peerCount ? "" : "  (results differ!)");
    }
    const Timing &s = a[size_t(expressionCount)];
    const Timing &l = b[size_t(expressionCount)];
    std::printf("\nno XPath: a plain recursive walk counting the elements named item (the items' child lists\n"
                "and names; libxml2's tree by its children and next links):\n");
    std::printf("%-42s %9.3f %9.3f %7.2f   %9.3f %9.3f %7.2f   %7.2f %7.2f%s\n", "  plain walk",
                s.engine * 1e3, s.peer * 1e3, s.engine / s.peer, l.engine * 1e3, l.peer * 1e3, l.engine / l.peer,
                l.engine / s.engine, l.peer / s.peer,
                s.engineCount == s.peerCount && l.engineCount == l.peerCount ? "" : "  (results differ!)");
    std::printf("\nengine at most 1.0 x libxml2's time at %d elements: %s\n", large, ratiosMet ? "yes" : "no");
    std::printf("target: engine time grows at most 12 x for 10 x the elements: %s\n", growthMet ? "met" : "NOT met");
    return 0;
}
