// The script history tree: runs and their numbers, groups, the four history
// modes, navigation over the results in execution order, and discarding
// what the user selects while a run may still be in progress.
#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QWidget>

#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "script_doubles.h"

namespace {

using scripttest::ScriptedResults;
using scripttest::ScriptShell;

// The texts come in the tree's own order, newest child first, so the expected lists in these tests
// read backwards in time.
QStringList texts(DataItem *item)
{
    QStringList out;
    for (DataItem *child : item->childList())
        out << child->text();
    return out;
}

// The text serves only to recognise the node in the tree. Whether the node is a script command
// matters in the modes HistorySQL and HistoryScript, which each keep one of the two kinds out of
// the tree.
ScriptResults *add(SQLScript &script, const QString &name, bool scriptCommand = false)
{
    ScriptResults *node = script.addResults(new ScriptedResults, scriptCommand);
    node->setText(name);
    return node;
}

TEST(ScriptHistory, RunsAreNumberedNewestFirstAndNumbersOnlyGrow)
{
    ScriptShell shell;
    SQLScript script;
    script.setName(QStringLiteral("load.sql"));
    EXPECT_EQ(script.objectName(), QStringLiteral("sqlscript"));
    EXPECT_EQ(script.text(), QStringLiteral("load.sql"));

    ScriptRun *first = script.newRun();
    // The spy is set up before the second run starts, because starting that run is what makes the
    // first one emit closeViews.
    QSignalSpy firstClosed(first, &DataItem::closeViews);
    EXPECT_EQ(first->objectName(), QStringLiteral("sqlscriptrun"));
    EXPECT_EQ(first->property(QStringLiteral("name")), QStringLiteral("Run 1"));
    // Starting a run without ending the one before is allowed: the new one takes over as current.
    ScriptRun *second = script.newRun();
    EXPECT_FALSE(first->isCurrent());
    EXPECT_TRUE(second->isCurrent());
    EXPECT_EQ(texts(&script), (QStringList{QStringLiteral("Run 2"), QStringLiteral("Run 1")}));
    EXPECT_EQ(firstClosed.count(), 1);

    // Run 2 discarded: the next run is still Run 3, also when a result
    // node starts it by itself.
    script.endRun();
    SQLScript::discardHistoryItems({second});
    EXPECT_EQ(texts(&script), QStringList{QStringLiteral("Run 1")});
    // No run is open here, so the added node starts one. With only Run 1 left in the tree, a
    // number taken from the child count would be 2; the expected 3 shows that the script keeps its
    // own counter.
    add(script, QStringLiteral("r"));
    EXPECT_EQ(texts(&script), (QStringList{QStringLiteral("Run 3"), QStringLiteral("Run 1")}));
    EXPECT_EQ(texts(script.child(0)), QStringList{QStringLiteral("r")});
}

TEST(ScriptHistory, GroupsOpenOnANewNameAndCloseOnAnEmptyOne)
{
    ScriptShell shell;
    SQLScript script;
    script.setHistoryGroup(QStringLiteral("Load"));   // no run: nothing
    EXPECT_EQ(script.childCount(), 0);

    ScriptRun *run = script.newRun();
    script.setHistoryGroup(QStringLiteral("Load"));
    add(script, QStringLiteral("a"));
    // Setting the name that is already current opens nothing, so a and b share one group.
    script.setHistoryGroup(QStringLiteral("Load"));
    add(script, QStringLiteral("b"));
    EXPECT_EQ(texts(run), QStringList{QStringLiteral("Load")});
    EXPECT_EQ(texts(run->child(0)), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(run->child(0)->objectName(), QStringLiteral("sqlscriptgroup"));

    script.setHistoryGroup(QStringLiteral("Check"));
    add(script, QStringLiteral("c"));
    // A name used earlier does not reopen its old group. The run ends up with two groups called
    // Load, and only the newer, child 0, is current.
    script.setHistoryGroup(QStringLiteral("Load"));
    add(script, QStringLiteral("d"));
    EXPECT_EQ(texts(run), (QStringList{QStringLiteral("Load"), QStringLiteral("Check"), QStringLiteral("Load")}));
    EXPECT_FALSE(static_cast<ScriptGroup *>(run->child(2))->isCurrent());
    EXPECT_TRUE(static_cast<ScriptGroup *>(run->child(0))->isCurrent());

    // With the group closed, e goes directly under the run as child 0 and pushes the last group to
    // index 1.
    script.setHistoryGroup(QString());
    add(script, QStringLiteral("e"));
    EXPECT_EQ(run->child(0)->text(), QStringLiteral("e"));
    EXPECT_FALSE(static_cast<ScriptGroup *>(run->child(1))->isCurrent());
}

// Each case adds one node in one mode and checks whether it hangs in the tree. Even a node kept
// out must be known to the script as its latest results.
TEST(ScriptHistory, HistoryModesDecideWhatEntersTheTree)
{
    // The last case uses a mode outside the four named ones: an SQL node is then shown, as with
    // HistoryAll.
    struct Case {
        int mode;
        bool scriptCommand;
        bool inTree;
    } cases[] = {
        {SQLScript::HistoryAll, false, true},     {SQLScript::HistoryAll, true, true},
        {SQLScript::HistorySQL, false, true},     {SQLScript::HistorySQL, true, false},
        {SQLScript::HistoryScript, false, false}, {SQLScript::HistoryScript, true, true},
        {SQLScript::HistoryNone, false, false},   {SQLScript::HistoryNone, true, false},
        {7, false, true},
    };
    for (const Case &c : cases) {
        ScriptShell shell;
        QWidget tree;
        // With a real widget as the history tree, the test can check that its updates are enabled
        // again once a node has been added.
        shell.tree = &tree;
        SQLScript script;
        ScriptRun *run = script.newRun();
        script.setHistoryMode(c.mode);
        ScriptResults *node = script.addResults(new ScriptedResults, c.scriptCommand);
        // A node kept out of the tree has no parent, so its parent count is 0.
        EXPECT_EQ(node->parentCount() == 1, c.inTree) << c.mode << " " << c.scriptCommand;
        EXPECT_EQ(run->childCount() == 1, c.inTree) << c.mode;
        EXPECT_EQ(script.lastResults(), node) << c.mode;
        EXPECT_TRUE(tree.updatesEnabled());
    }
}

TEST(ScriptHistory, NavigationFollowsExecutionOrderAndForgetsDeletedNodes)
{
    ScriptShell shell;
    SQLScript script;
    script.newRun();
    ScriptResults *a = add(script, QStringLiteral("A"));
    script.setHistoryMode(SQLScript::HistoryNone);   // B stays out of the tree
    ScriptResults *b = add(script, QStringLiteral("B"));
    script.setHistoryMode(SQLScript::HistoryAll);
    ScriptResults *c = add(script, QStringLiteral("C"));

    EXPECT_EQ(script.firstResults(), a);
    EXPECT_EQ(script.lastResults(), c);
    // Null stands for no position: going back from there gives the latest results, although
    // hasPreviousResults says false for it.
    EXPECT_EQ(script.previousResults(nullptr), c);
    EXPECT_FALSE(script.hasPreviousResults(nullptr));
    EXPECT_EQ(script.nextResults(c), nullptr);
    EXPECT_EQ(script.previousResults(a), nullptr);
    EXPECT_EQ(script.nextResults(a), b);
    EXPECT_EQ(script.previousResults(c), b);
    EXPECT_TRUE(script.hasNextResults(a));
    EXPECT_FALSE(script.hasNextResults(c));
    // The positions are A 0, B 1 and C 2, so a node outside the tree takes a place too. Once B is
    // deleted, C moves up to 1.
    EXPECT_EQ(script.indexOfResults(b), 1);

    delete b;
    EXPECT_EQ(script.nextResults(a), c);
    EXPECT_EQ(script.indexOfResults(c), 1);
    // An item that is no results node of the script has no position, which is -1.
    EXPECT_EQ(script.indexOfResults(&script), -1);
}

// A finished run with a group, and a run in progress with a finished group,
// a current group, a finished and a current result node, and a node the
// history mode kept out of the tree.
struct Fixture {
    ScriptShell shell;
    DataItem root;
    // The guarded pointers turn null when their object is deleted, which is how the tests below
    // tell discarded items from kept ones.
    QPointer<SQLScript> script = new SQLScript;
    QPointer<ScriptRun> oldRun, run;
    QPointer<ScriptGroup> oldGroup, finishedGroup, group;
    QPointer<ScriptResults> oldNode, oldDetached, finishedNode, groupNode, currentNode;

    Fixture()
    {
        root.setText(QStringLiteral("Queries by script"));
        root.appendChild(script);
        oldRun = script->newRun();
        script->setHistoryGroup(QStringLiteral("Old"));
        oldGroup = script->currentGroupItem();
        oldNode = add(*script, QStringLiteral("old"));
        // The mode is switched for one node only: it belongs to the old run but has no place in
        // the tree.
        script->setHistoryMode(SQLScript::HistoryNone);
        oldDetached = add(*script, QStringLiteral("old detached"));
        script->setHistoryMode(SQLScript::HistoryAll);
        script->endRun();

        run = script->newRun();
        script->setHistoryGroup(QStringLiteral("Done"));
        finishedGroup = script->currentGroupItem();
        add(*script, QStringLiteral("in done"));
        script->setHistoryGroup(QString());
        finishedNode = add(*script, QStringLiteral("finished"));
        script->setHistoryGroup(QStringLiteral("Now"));
        group = script->currentGroupItem();
        groupNode = add(*script, QStringLiteral("group finished"));
        // Added last and not completed, so this is the node that a run in progress must not lose.
        currentNode = add(*script, QStringLiteral("current"));
    }
    // The destructor body runs before the members go, so the script is deleted while the root and
    // the shell still exist. If a test has already discarded the script, the pointer is null and
    // the delete does nothing.
    ~Fixture() { delete script.data(); }
};

// A run in progress cannot be deleted whole: the run, its current group and the current node stay,
// while finished siblings go at both levels. The older run was not selected and is untouched.
TEST(ScriptHistory, DiscardingTheCurrentRunKeepsThePathToTheCurrentNode)
{
    Fixture f;
    SQLScript::discardHistoryItems({f.run});
    EXPECT_TRUE(f.run && f.group && f.currentNode);
    EXPECT_FALSE(f.finishedGroup);
    EXPECT_FALSE(f.finishedNode);
    EXPECT_FALSE(f.groupNode);
    EXPECT_EQ(texts(f.run), QStringList{QStringLiteral("Now")});
    EXPECT_EQ(texts(f.group), QStringList{QStringLiteral("current")});
    EXPECT_TRUE(f.oldRun && f.oldNode && f.oldDetached);
    // Execution order closes over the discarded nodes: old, old detached, then current.
    EXPECT_EQ(f.script->firstResults(), f.oldNode);
    EXPECT_EQ(f.script->nextResults(f.oldNode), f.oldDetached);
    EXPECT_EQ(f.script->nextResults(f.oldDetached), f.currentNode);
}

TEST(ScriptHistory, DiscardingAScriptWithAnOpenWindowKeepsItsNode)
{
    Fixture f;
    // With a window open on it the script node must survive. The old run goes entirely, but Run 2
    // is still in progress and keeps its current node.
    f.shell.openWindows.insert(f.script);
    SQLScript::discardHistoryItems({f.script});
    ASSERT_TRUE(f.script);
    EXPECT_FALSE(f.oldRun);
    EXPECT_FALSE(f.oldGroup);
    EXPECT_FALSE(f.oldNode);
    // The node the history mode kept out of the tree goes with its run.
    EXPECT_FALSE(f.oldDetached);
    EXPECT_EQ(texts(f.script), QStringList{QStringLiteral("Run 2")});
    EXPECT_TRUE(f.currentNode);
    EXPECT_EQ(f.script->firstResults(), f.currentNode);
}

TEST(ScriptHistory, DiscardingAScriptWhoseWindowIsClosedDeletesEverything)
{
    Fixture f;
    // Without this the run would still be in progress, and its current node would be kept.
    f.script->endRun();
    // The selected item is the parent of the script: its children are discarded, while the item
    // itself remains with its text.
    SQLScript::discardHistoryItems({&f.root});
    EXPECT_FALSE(f.script);
    EXPECT_FALSE(f.currentNode);
    EXPECT_FALSE(f.oldDetached);
    EXPECT_EQ(f.root.childCount(), 0);
    EXPECT_EQ(f.root.text(), QStringLiteral("Queries by script"));
}

TEST(ScriptHistory, ARunSelectedWithItsScriptAndItsNodesIsDeletedOnce)
{
    // Under the address sanitizer a second deletion would end the program.
    Fixture f;
    f.script->endRun();
    // The selection holds the old run twice, together with a node inside it and the script above
    // it, so deleting any of them can leave others in the list dangling.
    SQLScript::discardHistoryItems({f.oldRun, f.oldNode, f.script, f.oldRun, f.run});
    EXPECT_FALSE(f.script);
    EXPECT_FALSE(f.oldRun);
}

// A statement that belongs to no script stays in the tree. Its results object is still there and
// keeps its two columns, but is marked discarded and holds no rows, and views hear of the change
// once.
TEST(ScriptHistory, DiscardingAnAdHocStatementClearsItsResultsOnly)
{
    ScriptShell shell;
    DataItem adHoc;
    auto *statement = new SQLStatement(1);
    adHoc.appendChild(statement);
    auto *rows = new SQLStatementResults({QStringLiteral("a"), QStringLiteral("b")}, nullptr);
    rows->appendRow({QStringLiteral("1"), QStringLiteral("2")});
    statement->setResults(rows);
    statement->setComplete();
    QSignalSpy altered(statement, &SQLStatement::resultsAltered);

    SQLScript::discardHistoryItems({statement});
    EXPECT_EQ(adHoc.childCount(), 1);
    EXPECT_EQ(altered.count(), 1);
    ASSERT_NE(statement->results(), nullptr);
    EXPECT_TRUE(statement->results()->isDiscarded());
    EXPECT_EQ(statement->results()->storedRowCount(), 0);
    EXPECT_EQ(statement->results()->columnCount(), 2);
}

TEST(ScriptHistory, ADeletedScriptFreesTheNodesKeptOutOfTheTree)
{
    // The leak checker fails the program when they stay.
    ScriptShell shell;
    auto *script = new SQLScript;
    script->newRun();
    // With no parent in the tree to delete them, nodes added in this mode must be freed by the
    // script itself.
    script->setHistoryMode(SQLScript::HistoryNone);
    QPointer<ScriptResults> kept = add(*script, QStringLiteral("kept"));
    script->endRun();
    // This second node comes after the run has ended, so it checks the same thing with no run
    // open.
    add(*script, QStringLiteral("no run"));
    delete script;
    EXPECT_FALSE(kept);
}

} // namespace
