// Macro definitions and their manager without a console: validation, the
// header questions, the object rules against selections of tree items, the
// action, the debug trace, and the manager's scan, re-reads and quick chart
// look-ups. A fake MacroHost stands in for the application.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QPixmap>
#include <QThread>

#include <memory>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/macros/fake_macro_host.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macroactionlistener.h"
#include "qtapps/qvconsole/macros/qvc_macrohost.h"
#include "qtapps/qvconsole/support/gui_test_main.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "qtapps/qvconsole/widgets/qvc_quickviz.h"

#include "lua.h"

namespace {

// Each test runs with its own fake host installed and builds what it needs through the helpers
// below: macros from text, tree items from short specs, and files in the user macro folder. A
// manager made in a test reads that real folder, so TearDown empties it and the next test's scan
// starts from nothing.
class MacroTest : public ::testing::Test
{
protected:
    // googletest builds a new fixture for each test, so the host's logs and counters start empty
    // every time and tests may compare them in full.
    void SetUp() override { setMacroHost(&host); }
    void TearDown() override
    {
        // The global pointer is cleared while the host member still exists; left set, it would
        // dangle once the fixture is destroyed.
        setMacroHost(nullptr);
        QDir(MacroManager::userMacroFolder()).removeRecursively();
        QDir(qvctest::testHome() + "/installed").removeRecursively();
        qDeleteAll(items);
    }

    // A macro from text, as if read from path.
    std::unique_ptr<Macro> macro(const QString &text, const QString &path = "/m/a.xml")
    {
        // The expectation is only that the text parses. Text that is well formed but no valid
        // macro, such as a root of another name, also loads and is then reported through
        // isValid(). EXPECT is used because ASSERT cannot appear in a function that returns a
        // value.
        auto made = std::make_unique<Macro>();
        EXPECT_TRUE(made->loadText(path, text)) << text.toStdString();
        return made;
    }

    // Wraps only the rule part in a valid root of type objectaction, so a rule test need not
    // repeat the header. An empty string gives a macro without any rules.
    std::unique_ptr<Macro> withObjects(const QString &objects)
    {
        return macro("<qv7macro type=\"objectaction\">" + objects + "</qv7macro>");
    }

    // Tree items by kind: "view", "column:name=X" (a property).
    DataItem *item(const QString &spec)
    {
        // The spec is cut at ':' and then at '='. "column:name=ID" gives an item with object name
        // column and property name set to ID; plain "view" sets no property. A part after ':' must
        // hold an '=', since pair[1] is read without a check, and a value cannot itself contain
        // ':' or '='.
        auto *made = new DataItem;
        const QStringList parts = spec.split(':');
        made->setObjectName(parts[0]);
        if (parts.size() > 1) {
            const QStringList pair = parts[1].split('=');
            made->setProperty(pair[0], pair[1], false);
        }
        // The fixture owns the item from here on and deletes it in TearDown, so a test must not
        // delete it itself.
        items.append(made);
        return made;
    }

    // Every spec makes a separate item, so {"view", "view"} is two different objects. A test that
    // needs one object twice has to pass the pointer itself.
    QList<DataItem *> selection(const QStringList &specs)
    {
        QList<DataItem *> made;
        for (const QString &spec : specs)
            made.append(item(spec));
        return made;
    }

    void write(const QString &path, const QByteArray &bytes)
    {
        // ASSERT needs a void function, and its failure leaves only this helper: the calling test
        // carries on without the file.
        ASSERT_TRUE(qvctest::writeBytes(path, bytes));
    }

    QString userFile(const QString &name) const { return MacroManager::userMacroFolder() + "/" + name; }

    // What the macros' log says of a user file refused at depth 257.
    QString tooDeepNote(const QString &name) const
    {
        return "macros|<html><span style=\"color:red\">Cannot load macro file <b>" + userFile(name) +
               "</b>: its elements nest deeper than 256 levels at line 257</span></html>\n";
    }

    // The user folder as a manager reads it: of its files only limit.xml
    // is offered, and the macros' log holds the notes, in any order.
    void expectOnlyTheLimitAndNotes(QStringList notes)
    {
        // The caller must have written limit.xml with a rule that accepts one view, along with the
        // files to be refused. A fresh manager is used so that each file is met for the first time
        // and its note is due.
        MacroManager manager;
        manager.loadMacros();
        const QList<Macro *> offered = manager.objectActionMacros(selection({"view"}));
        ASSERT_EQ(offered.size(), 1);
        EXPECT_EQ(offered[0]->filePath(), userFile("limit.xml"));
        // A file refused on its first reading leaves no entry at all, unlike a known macro that
        // turns invalid later, which stays in the list.
        EXPECT_EQ(manager.macros().size(), 1);
        // Pending events are run before the logs are read, so that notes still waiting in the
        // event queue are counted too.
        QCoreApplication::processEvents();
        // Both lists are sorted, so the comparison catches a missing, extra or doubled note but
        // does not depend on the order in which the files were read.
        notes.sort();
        QStringList logs = host.logs;
        logs.sort();
        EXPECT_EQ(logs, notes);
    }

    // What the macros' log says of a user file refused for an element of
    // more than 256 attributes.
    QString tooManyAttributesNote(const QString &name, const QString &element, int line) const
    {
        // Unlike the depth note, this one names the element, and the line depends on the test
        // file, so both are passed in.
        return "macros|<html><span style=\"color:red\">Cannot load macro file <b>" + userFile(name) +
               "</b>: its element <b>" + element + "</b> has more than 256 attributes at line " +
               QString::number(line) + "</span></html>\n";
    }

    FakeHost host;
    // Items made by item() and selection(), deleted in TearDown. Macros and actions in the test
    // bodies are gone by then.
    QList<DataItem *> items;
};

// ---------------------------------------------------------------- validation

TEST_F(MacroTest, TypeAndDebugComeFromTheRootAsWritten)
{
    // The type is matched exactly, so "quickviz" and "ObjectAction" are invalid and give -1, while
    // debug accepts "true" in any case and nothing else: "yes" and "1" leave it off. The root must
    // also be named qv7macro, whatever its type says.
    struct Case {
        const char *root;
        bool valid;
        int type;
        bool debug;
    } cases[] = {
        {"<qv7macro type=\"objectaction\"/>", true, 0, false},
        {"<qv7macro type=\"objectview\"/>", true, 1, false},
        {"<qv7macro type=\"quickViz\"/>", true, 2, false},
        {"<qv7macro type=\"quickviz\"/>", false, -1, false},
        {"<qv7macro type=\"ObjectAction\"/>", false, -1, false},
        {"<qv7macro/>", false, -1, false},
        {"<macro type=\"objectaction\"/>", false, -1, false},
        {"<qv7macro type=\"objectaction\" debug=\"TRUE\"/>", true, 0, true},
        {"<qv7macro type=\"objectaction\" debug=\"yes\"/>", true, 0, false},
        {"<qv7macro type=\"objectaction\" debug=\"1\"/>", true, 0, false},
    };
    for (const Case &each : cases) {
        auto made = macro(each.root);
        EXPECT_EQ(made->isValid(), each.valid) << each.root;
        EXPECT_EQ(made->type(), each.type) << each.root;
        EXPECT_EQ(made->isDebug(), each.debug) << each.root;
    }
}

TEST_F(MacroTest, AFailedReloadKeepsTypeAndDebugButIsInvalid)
{
    // The first document sets type 2 and debug; the second has an unknown type and no debug
    // attribute. Only validity follows the second one, so type() and isDebug() can describe an
    // earlier document and callers must ask isValid() first.
    auto made = macro("<qv7macro type=\"quickViz\" debug=\"true\"/>");
    auto *document = new QDomDocument;
    document->setContent(QStringLiteral("<qv7macro type=\"bogus\"/>"));
    made->setDocument(document);
    EXPECT_FALSE(made->isValid());
    EXPECT_EQ(made->type(), 2);
    EXPECT_TRUE(made->isDebug());
}

// ---------------------------------------------------------------- header

TEST_F(MacroTest, HeaderQuestionsTakeTheFirstElementOfEachName)
{
    // Besides the doubled name, the report element is placed inside dockable on purpose:
    // hasReport() must stay false, since only direct children of the root answer the header
    // questions.
    auto made = macro("<qv7macro type=\"objectaction\"><name>Tip</name><name>Second</name>"
                      "<menu position=\"2\">Reports/Disk</menu><actiontext>Sizes</actiontext>"
                      "<script>select 1;</script><dockable><report/></dockable></qv7macro>");
    EXPECT_EQ(made->name(), "Tip");
    EXPECT_EQ(made->menu(), "Reports/Disk");
    EXPECT_EQ(made->actionText(), "Sizes");
    EXPECT_TRUE(made->hasScript());
    EXPECT_FALSE(made->hasReport());
    EXPECT_TRUE(made->isDockable());
    EXPECT_EQ(made->iconFilePath(), "");

    // Missing elements give empty strings and false, the same answer an empty name or menu would
    // give.
    auto bare = macro("<qv7macro type=\"objectaction\"/>");
    EXPECT_EQ(bare->name(), "");
    EXPECT_EQ(bare->menu(), "");
    EXPECT_FALSE(bare->hasScript());
}

TEST_F(MacroTest, VersionsReadDecimalPartsAndTablesEveryRequiredAccess)
{
    // The first version has only a major part; the second has a minor part that is no number. The
    // table elements are split by a name element and one lacks its table attribute, to show that
    // neither ends the collecting.
    auto made = macro("<qv7macro type=\"objectaction\">"
                      "<requiredserverversion major=\"7\"/>"
                      "<beforeserverversion major=\"8\" minor=\"x\" increment=\"3\" patch=\"p2\"/>"
                      "<requiredtableaccess table=\"SYS.A\"/><name>between</name>"
                      "<requiredtableaccess/><requiredtableaccess table=\"B\"/></qv7macro>");
    // The start values are ones no reading would give, so a part left unwritten would show. All
    // four outputs are written on every call: missing parts become 0 and the patch text becomes
    // empty, replacing "old".
    int major = -1, minor = -1, increment = -1;
    QString patch = "old";
    made->requiredServerVersion(&major, &minor, &increment, &patch);
    EXPECT_EQ(QList<int>({major, minor, increment}), QList<int>({7, 0, 0}));
    EXPECT_EQ(patch, "");
    made->beforeServerVersion(&major, &minor, &increment, &patch);
    // The minor part "x" reads as 0 and does not spoil the others, giving 8, 0, 3.
    EXPECT_EQ(QList<int>({major, minor, increment}), QList<int>({8, 0, 3}));
    EXPECT_EQ(patch, "p2");
    EXPECT_TRUE(made->hasBeforeServerVersion());
    // The names are appended to the caller's list, so "kept" stays in front, and the element
    // without a table attribute adds an empty name instead of being skipped.
    QStringList tables{"kept"};
    made->requiredTableAccess(&tables);
    EXPECT_EQ(tables, QStringList({"kept", "SYS.A", "", "B"}));

    auto bare = macro("<qv7macro type=\"objectaction\"/>");
    // The outputs still hold 8, 0, 3 from the call above and must be reset to zeros. Since an
    // absent element and a version of 0 look alike here, hasBeforeServerVersion() is what tells
    // them apart.
    bare->beforeServerVersion(&major, &minor, &increment, &patch);
    EXPECT_EQ(QList<int>({major, minor, increment}), QList<int>({0, 0, 0}));
    EXPECT_FALSE(bare->hasBeforeServerVersion());
}

TEST_F(MacroTest, VariablesHoldObjectsByName)
{
    // An unset name gives an invalid variant and a null object, so both forms of the question can
    // be asked before anything is set. Setting a name again replaces the earlier object.
    auto made = macro("<qv7macro type=\"quickViz\"/>");
    EXPECT_FALSE(made->variable("data1").isValid());
    EXPECT_EQ(made->variableObject("data1"), nullptr);
    QObject first, second;
    made->setVariable("data1", &first);
    made->setVariable("data1", &second);
    EXPECT_EQ(made->variableObject("data1"), &second);
    EXPECT_TRUE(made->variable("data1").isValid());
}

TEST_F(MacroTest, TheIconIsTakenBesideTheMacroFileOrLeftOut)
{
    // The icon needs real files: one proper picture, and one that exists under a picture's name
    // but cannot be decoded.
    const QString folder = qvctest::testHome() + "/icons";
    QDir().mkpath(folder);
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(folder + "/chart.png"));
    write(folder + "/broken.png", "no picture");

    auto drawn = macro("<qv7macro type=\"objectaction\"><name>Tip</name><actiontext>Chart</actiontext>"
                       "<iconfilepath>chart.png</iconfilepath></qv7macro>",
                       folder + "/m.xml");
    // The path in the element is resolved against the folder of the macro file, not the working
    // directory, so the macro's own path has to point into the icons folder.
    EXPECT_EQ(drawn->iconFilePath(), folder + "/chart.png");
    EXPECT_FALSE(drawn->action()->icon().isNull());
    EXPECT_EQ(drawn->action()->text(), "Chart");
    EXPECT_EQ(drawn->action()->toolTip(), "Tip");
    // The action is made on the first call and then handed out again, so whoever holds the pointer
    // sees the same object as the macro.
    EXPECT_EQ(drawn->action(), drawn->action());

    // A missing file, an undecodable one and a path that looks absolute all end the same way: the
    // action is still made with its caption, only without an icon.
    for (const char *icon : {"missing.png", "broken.png", "/abs/chart.png"}) {
        auto plain = macro(QString("<qv7macro type=\"objectaction\"><actiontext>Plain</actiontext>"
                                   "<iconfilepath>%1</iconfilepath></qv7macro>")
                               .arg(icon),
                           folder + "/m.xml");
        EXPECT_TRUE(plain->action()->icon().isNull()) << icon;
        EXPECT_EQ(plain->action()->text(), "Plain");
    }
    // Even a text that looks absolute is taken below the macro's folder.
    auto absolute = macro("<qv7macro type=\"objectaction\"><iconfilepath>/x.png</iconfilepath></qv7macro>",
                          folder + "/m.xml");
    // The double slash shows the path is plainly joined, folder + "/" + text, and not tidied up
    // afterwards.
    EXPECT_EQ(absolute->iconFilePath(), folder + "//x.png");
}

// ---------------------------------------------------------------- object rules

TEST_F(MacroTest, ObjectRulesDecideForWhichSelectionsAMacroApplies)
{
    // A rule counts the selected objects of its name. Without an option one or more must be there;
    // "2" means exactly two, "2-3" two to three, "2+" two or more. Odd texts have fixed results
    // too: "x" accepts a count of 0, "-2" accepts 2, "3-" refuses 3, and "1-2-3" accepts 1 but not
    // 2. Every selected object must also be covered: a view and a column fail a rule for views
    // alone, and fail an "or" group of the two, where either branch leaves one object over.
    struct Case {
        const char *objects;
        QStringList selection;
        bool applies;
    } cases[] = {
        // No rules: only the empty selection.
        {"", {}, true},
        {"", {"view"}, false},
        {"<objects/>", {}, true},
        {"<objects/>", {"view"}, false},
        {"<objects grouping=\"or\"/>", {}, false},
        // Counts.
        {"<objects><object objectname=\"view\"/></objects>", {"view", "view"}, true},
        {"<objects><object objectname=\"view\"/></objects>", {}, false},
        {"<objects><object objectname=\"view\"/></objects>", {"view", "column"}, false},
        {"<objects><object objectname=\"view\" option=\"2\"/></objects>", {"view", "view", "view"}, false},
        {"<objects><object objectname=\"view\" option=\"2-3\"/></objects>", {"view", "view", "view"}, true},
        {"<objects><object objectname=\"view\" option=\"0\"/></objects>", {}, true},
        {"<objects><object objectname=\"view\" option=\"1-2-3\"/></objects>", {"view"}, true},
        {"<objects><object objectname=\"view\" option=\"1-2-3\"/></objects>", {"view", "view"}, false},
        {"<objects><object objectname=\"view\" option=\"3-\"/></objects>", {"view", "view", "view"}, false},
        {"<objects><object objectname=\"view\" option=\"-2\"/></objects>", {"view", "view"}, true},
        {"<objects><object objectname=\"view\" option=\"+\"/></objects>", {"view", "view", "view"}, true},
        {"<objects><object objectname=\"view\" option=\"2+\"/></objects>", {"view"}, false},
        {"<objects><object objectname=\"view\" option=\"x\"/></objects>", {}, true},
        // The name may be the element's text.
        {"<objects><object>view</object></objects>", {"view"}, true},
        {"<objects><object objectname=\"\">column</object></objects>", {"view"}, false},
        // Groups.
        {"<objects grouping=\"OR\"><object>view</object><object>column</object></objects>", {"view", "column"},
         false},
        {"<objects><object>view</object><object>column</object></objects>", {"view", "column"}, true},
        {"<objects grouping=\"or\"><object option=\"2\">view</object><object>column</object></objects>",
         {"column", "column"}, true},
        {"<objects><objects grouping=\"or\"><object>table</object><object>view</object></objects>"
         "<object option=\"1\">column</object></objects>",
         {"view", "column"}, true},
        {"<objects><objects grouping=\"or\"><object>table</object><object>view</object></objects>"
         "<object option=\"1\">column</object></objects>",
         {"table", "view", "column"}, false},
        {"<objects><object option=\"1\">view</object><object option=\"2+\">view</object></objects>", {"view"},
         false},
        // Only the first objects element counts.
        {"<objects><object>view</object></objects><objects><object>column</object></objects>", {"column"}, false},
        // Elements that are no rule.
        {"<objects><test property=\"x\"/><object>view</object></objects>", {"view"}, false},
        {"<objects grouping=\"or\"><test property=\"x\"/><object>view</object></objects>", {"view"}, true},
        // Tests on the objects.
        {"<objects><object objectname=\"column\"><test property=\"name\" match=\"==\" value=\"ID\"/></object>"
         "</objects>",
         {"column:name=ID"}, true},
        {"<objects><object objectname=\"column\"><test property=\"name\" match=\"==\" value=\"ID\"/></object>"
         "</objects>",
         {"column:name=NAME"}, false},
        {"<objects><object objectname=\"column\"><test property=\"name\" match=\"!=\" value=\"ID\"/></object>"
         "</objects>",
         {"column"}, true},
        {"<objects><object objectname=\"column\"><test property=\"objectname\" match=\"==\" value=\"column\"/>"
         "</object></objects>",
         {"column"}, true},
        {"<objects><object objectname=\"column\"><test property=\"name\" match=\"=\" value=\"no\"/>"
         "<test property=\"name\" match=\"==\" value=\"ID\"/></object></objects>",
         {"column:name=ID"}, true},
        {"<objects><object objectname=\"column\"><test property=\"name\" match=\"==\" value=\"ID\"/>"
         "<test property=\"name\" match=\"==\" value=\"other\"/></object></objects>",
         {"column:name=ID"}, true},
    };
    // The table's last cases show that one passing test is enough for an object: with name=ID,
    // tests for "ID" and for "other" together still accept it. A property the object lacks passes
    // "!=", and objectname can be tested like a property. An element that is no rule counts as a
    // failed member, so it sinks a plain group but not an "or" group.
    for (const Case &each : cases) {
        auto made = withObjects(each.objects);
        // Fresh items are made for each case and stay alive until TearDown, so no case sees
        // objects changed by another.
        EXPECT_EQ(made->appliesTo(selection(each.selection)), each.applies)
            << each.objects << " with " << each.selection.join(',').toStdString();
    }
}

TEST_F(MacroTest, AnObjectTwiceInTheSelectionCountsTwice)
{
    // The count is of entries in the list, not of different objects: with option 2, {view, view}
    // is accepted and {view} alone is not.
    auto made = withObjects("<objects><object option=\"2\">view</object></objects>");
    DataItem *view = item("view");
    EXPECT_TRUE(made->appliesTo({view, view}));
    EXPECT_FALSE(made->appliesTo({view}));
}

TEST_F(MacroTest, TheDebugTraceGoesToTheMacroTabOnlyWithDebugOn)
{
    // The rules hold a stray test element directly under objects, and a comment node inside the
    // object rule. Each leads to a trace line of its own kind.
    const char *rules = "<objects><test/><object objectname=\"column\"><!--c--><test property=\"name\" "
                        "match=\"==\" value=\"ID\"/></object></objects>";
    auto quiet = macro(QString("<qv7macro type=\"objectaction\">%1</qv7macro>").arg(rules));
    quiet->appliesTo(selection({"column"}));
    quiet->debugLog("anything");
    // Neither the walk over the rules nor a direct debugLog() call writes anything without debug,
    // so callers need not check the flag first.
    EXPECT_EQ(host.logs, QStringList());

    auto traced = macro(QString("<qv7macro type=\"objectaction\" debug=\"true\">%1</qv7macro>").arg(rules));
    traced->appliesTo(selection({"column"}));
    // Only the stray element is logged, with no line for the nodes of the object rule after it:
    // the plain group has already failed there and is not walked further.
    EXPECT_EQ(host.logs, QStringList({"macro|This element shouldnt appear here.\n\n"}));
    host.logs.clear();
    auto rule = macro("<qv7macro type=\"objectaction\" debug=\"true\"><objects><object objectname=\"column\">"
                      "<!--c--><test property=\"name\" match=\"==\" value=\"ID\"/></object></objects></qv7macro>");
    // Without the stray element the walk goes into the object rule and logs each child node before
    // using it, the comment included. Types 8 and 1 are the DOM numbers for comment and element
    // nodes.
    EXPECT_TRUE(rule->appliesTo(selection({"column:name=ID"})));
    EXPECT_EQ(host.logs, QStringList({"macro| node=#comment, type=8, value=c\n", "macro| node=test, type=1, value=\n"}));
}

// ---------------------------------------------------------------- action

class Listener : public MacroActionListener
{
public:
    // The selection is copied at the time of the call, because the action's own list can change
    // afterwards, as the last lines of the next test show.
    void macroActionTriggered(MacroAction *action) override
    {
        calls.append(action);
        selections.append(action->selection());
    }
    QList<MacroAction *> calls;
    QList<QList<DataItem *>> selections;
};

TEST_F(MacroTest, TheActionTellsOnlyTheLastListenerOnceWithTheLiveSelection)
{
    auto made = macro("<qv7macro type=\"objectaction\"><actiontext>Run</actiontext></qv7macro>");
    // The first trigger comes before any listener is set, so the action has to cope with having
    // none.
    MacroAction *action = made->action();
    action->trigger(); // nobody listens: nothing happens
    Listener first, second;
    action->setListener(&first);
    // The action holds a single listener: setting the second replaces the first, which then hears
    // nothing.
    action->setListener(&second);
    // This item is made by hand and not through item(), because the test deletes it itself; in the
    // fixture's list it would be deleted a second time in TearDown.
    auto *gone = new DataItem;
    DataItem *kept = item("view");
    action->setSelection({gone, kept, kept});
    // An object deleted after setSelection() must drop out of the selection, so that the listener
    // never gets a dangling pointer. The live object given twice keeps both its entries: {gone,
    // kept, kept} becomes {kept, kept}.
    delete gone;
    action->trigger();
    EXPECT_TRUE(first.calls.isEmpty());
    ASSERT_EQ(second.calls.size(), 1);
    EXPECT_EQ(second.selections[0], QList<DataItem *>({kept, kept}));
    action->setSelection({});
    EXPECT_TRUE(action->selection().isEmpty());
}

TEST_F(MacroTest, TheScriptStateIsMadeOnceInSqlModeAndNeverCurrentElsewhere)
{
    auto made = macro("<qv7macro type=\"objectaction\"/>");
    // Asking for the state does not create it, and parseScript() fails instead of creating one.
    // scriptState() has to be called first.
    EXPECT_EQ(made->luaState(), nullptr);
    EXPECT_FALSE(made->parseScript("x = 1"));
    made->scriptState();
    lua_State *state = made->luaState();
    ASSERT_NE(state, nullptr);
    // A second call must keep the same state, since a new one would lose what scripts have defined
    // in it. The host's count of 1 confirms that nothing was made and thrown away.
    made->scriptState();
    EXPECT_EQ(made->luaState(), state);
    EXPECT_EQ(host.scripts, 1);
    EXPECT_EQ(lua_getsqlmode(state), 1);
    // The state leads back to the macro's script object, which is how code that holds only the Lua
    // state can find it.
    EXPECT_EQ(lua_gethost(state), made->script());
    EXPECT_TRUE(made->parseScript("x = 1"));
}

// ---------------------------------------------------------------- manager

TEST_F(MacroTest, TheScanReadsXmlFilesInNameOrderWithoutRegardToCase)
{
    // Two of these entries may be read as macros. The others are each left out for a different
    // reason: the wrong ending, an unknown type, broken XML, a folder with a file's name, and a
    // hidden file.
    const QByteArray valid = "<qv7macro type=\"objectaction\"/>";
    write(userFile("b.xml"), valid);
    write(userFile("A.XML"), valid);
    write(userFile("c.txt"), valid);
    write(userFile("d.xml"), "<qv7macro type=\"other\"/>");
    write(userFile("e.xml"), "<qv7macro type=");
    QDir().mkpath(userFile("dir.xml"));
    write(userFile(".hidden.xml"), valid);
    MacroManager manager;
    manager.loadMacros();
    QStringList paths;
    for (Macro *each : manager.macros()) {
        // The paths are compared as a whole list, so an extra macro, a missing one or a wrong
        // order all fail here.
        paths.append(each->filePath());
        EXPECT_TRUE(each->isUserMacro());
    }
    EXPECT_EQ(paths, QStringList({userFile("A.XML"), userFile("b.xml")}));
}

TEST_F(MacroTest, UserFilesAreReReadInPlaceOnlyWhenTheyChanged)
{
    const QString path = userFile("m.xml");
    write(path, "<qv7macro type=\"objectaction\"><actiontext>One</actiontext></qv7macro>");
    MacroManager manager;
    manager.loadMacros();
    // objectActionMacros() looks at the user files itself before answering, so the edits below are
    // picked up without a call to loadUserMacros().
    ASSERT_EQ(manager.objectActionMacros({}).size(), 1);
    Macro *held = manager.macros().first();
    MacroAction *action = held->action();
    // The count is taken after the first reading. The two calls that follow both look at the file
    // again but must not parse it, as it has not changed.
    const int parsed = manager.parseCount();
    manager.objectActionMacros({});
    manager.loadUserMacros();
    EXPECT_EQ(manager.parseCount(), parsed);

    // An edit is read in place; the action keeps its caption.
    write(path, "<qv7macro type=\"objectaction\"><actiontext>Two, longer</actiontext></qv7macro>");
    // The same Macro object is expected back: pointers to it and its action are held elsewhere, so
    // a re-read must not replace it.
    EXPECT_EQ(manager.objectActionMacros({}), QList<Macro *>({held}));
    EXPECT_EQ(held->actionText(), "Two, longer");
    EXPECT_EQ(held->action(), action);
    EXPECT_EQ(action->text(), "One");

    // Malformed: the definition stays as it was.
    write(path, "<qv7macro type=\"objectaction\"><actiontext>Broken");
    // Text that does not parse never reaches the definition, so the macro also stays valid and
    // goes on being offered.
    EXPECT_EQ(manager.objectActionMacros({}), QList<Macro *>({held}));
    EXPECT_EQ(held->actionText(), "Two, longer");

    // Invalid: kept in the list, no longer offered.
    write(path, "<qv7macro><actiontext>No type at all</actiontext></qv7macro>");
    // Unlike the broken text above, this one parses, so it does replace the document and the macro
    // becomes invalid. It keeps its place in the list because pointers to it may still be in use.
    EXPECT_TRUE(manager.objectActionMacros({}).isEmpty());
    EXPECT_EQ(manager.macros(), QList<Macro *>({held}));
    EXPECT_FALSE(held->isValid());

    // Valid again, and a new file comes after it.
    write(path, "<qv7macro type=\"objectaction\"><actiontext>Three</actiontext></qv7macro>");
    write(userFile("0-new.xml"), "<qv7macro type=\"objectaction\"/>");
    // "0-new.xml" would sort before "m.xml", yet it comes second: name order holds within one
    // scan, and files found later are appended.
    const QList<Macro *> now = manager.objectActionMacros({});
    ASSERT_EQ(now.size(), 2);
    EXPECT_EQ(now[0], held);
    EXPECT_EQ(now[1]->filePath(), userFile("0-new.xml"));

    // Deleted or renamed: the old definition stays; the new name is a new one.
    QFile::rename(path, userFile("M.xml"));
    // The three are the definition from m.xml, whose file is gone, then 0-new.xml, and M.xml as a
    // new macro, since paths are compared with regard to case.
    EXPECT_EQ(manager.objectActionMacros({}).size(), 3);
}

TEST_F(MacroTest, ObjectActionMacrosAreTheValidOnesWhoseRulesAccept)
{
    // The second file has the same rule as the first but another type, and the third has no rules,
    // so it fits only the empty selection. Each question therefore has exactly one right answer.
    write(userFile("a.xml"), "<qv7macro type=\"objectaction\"><objects><object>view</object></objects></qv7macro>");
    write(userFile("b.xml"), "<qv7macro type=\"objectview\"><objects><object>view</object></objects></qv7macro>");
    write(userFile("c.xml"), "<qv7macro type=\"objectaction\"/>");
    MacroManager manager;
    manager.loadMacros();
    const QList<Macro *> forView = manager.objectActionMacros(selection({"view"}));
    ASSERT_EQ(forView.size(), 1);
    EXPECT_EQ(forView[0]->filePath(), userFile("a.xml"));
    const QList<Macro *> forNone = manager.objectActionMacros({});
    ASSERT_EQ(forNone.size(), 1);
    EXPECT_EQ(forNone[0]->filePath(), userFile("c.xml"));
}

// An object rule whose groups nest levels deep, each element on a line of
// its own: the file's elements nest levels + 2 deep, and the one at depth n
// stands on line n. head goes on the root's line, group names the groups.
QByteArray deepRule(int levels, const QByteArray &head = {}, const QByteArray &group = "objects")
{
    // With 254 levels the root is at depth 1, the groups at 2 to 255 and the object at 256, which
    // is just allowed; 255 levels put the object at 257. The head shares the root's line so that
    // it does not shift the lines after it.
    return "<qv7macro type=\"objectaction\">" + head + "\n" + ("<" + group + ">\n").repeated(levels) +
           "<object>view</object>\n" + ("</" + group + ">\n").repeated(levels) + "</qv7macro>\n";
}

// A report whose label text nests levels of value elements, on lines as
// above.
QByteArray deepReport(int levels)
{
    return "<qv7macro type=\"objectaction\">\n<report>\n<widget type=\"label\">\n" +
           QByteArray("<value>\n").repeated(levels) + "x" + QByteArray("</value>\n").repeated(levels) +
           "</widget>\n</report>\n</qv7macro>\n";
}

TEST_F(MacroTest, FilesNestedDeeperThanTheLimitAreRefusedAndSaidSoOnce)
{
    // The depths lie far beyond the limit, where recursion over the elements could use up the
    // stack. The refusal therefore has to come before anything walks the tree.
    write(userFile("deeprule.xml"), deepRule(50000));
    write(userFile("deepreport.xml"), deepReport(10000));
    write(userFile("limit.xml"), deepRule(254));
    MacroManager manager;
    manager.loadMacros();
    // The deepest file accepted is walked to its end.
    const QList<Macro *> offered = manager.objectActionMacros(selection({"view"}));
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0]->filePath(), userFile("limit.xml"));
    EXPECT_EQ(manager.macros().size(), 1);

    QCoreApplication::processEvents();
    // This list is compared unsorted: the notes come in name order, and "deepreport" sorts before
    // "deeprule".
    EXPECT_EQ(host.logs, QStringList({tooDeepNote("deepreport.xml"), tooDeepNote("deeprule.xml")}));
    // Unchanged, they are neither read nor told of again.
    manager.objectActionMacros({});
    // The call before this looks at the user files again. The log staying at two notes shows that
    // refused files are remembered as well, though they have no macro in the list.
    QCoreApplication::processEvents();
    EXPECT_EQ(host.logs.size(), 2);

    // Text passes the same check as files, with the bound between 254 and 255 levels. One Macro is
    // used for both calls, so a refused text does not stop a later good one from loading.
    Macro fromText;
    EXPECT_FALSE(fromText.loadText("/m/deep.xml", QString::fromUtf8(deepRule(255))));
    EXPECT_TRUE(fromText.loadText("/m/deep.xml", QString::fromUtf8(deepRule(254))));
}

// However an element's name is written, it counts: a prefix that nothing
// declares must not end the depth check early while the parser, which
// ignores namespaces, reads on.
TEST_F(MacroTest, ElementsCountWhateverTheFormOfTheirNames)
{
    const QByteArray properties = "<qv7macro type=\"objectaction\"><p:x/>\n<report>\n" +
                                  QByteArray("<property name=\"a\">\n").repeated(10000) + "x" +
                                  QByteArray("</property>\n").repeated(10000) + "</report>\n</qv7macro>\n";
    // Each case places a name or declaration that breaks the namespace rules before depth 257 is
    // reached: on the root's line, or in the groups themselves. A check that stopped at such an
    // error would miss the nesting below it.
    const struct {
        const char *file;
        QByteArray bytes;
    } cases[] = {
        {"prefixed.xml", deepRule(50000, "<p:x/>")},
        {"prefixedgroups.xml", deepRule(10000, {}, "p:objects")},
        {"prefixedattribute.xml", deepRule(10000, "<x p:a=\"1\"/>")},
        {"emptynamespace.xml", deepRule(10000, "<x xmlns:p=\"\"/>")},
        {"properties.xml", properties},
    };
    QStringList notes;
    for (const auto &each : cases) {
        write(userFile(each.file), each.bytes);
        notes << tooDeepNote(each.file);

        // The same bytes go through loadText() and load() as well as the manager's scan, since all
        // three ways in must refuse them. The direct calls add no notes to the log.
        Macro fromText;
        EXPECT_FALSE(fromText.loadText("/m/deep.xml", QString::fromUtf8(each.bytes))) << each.file;
        EXPECT_FALSE(fromText.load(userFile(each.file))) << each.file;
    }
    // The accepted file carries the same undeclared prefix, which shows that the others are
    // refused for their depth and not for the prefix.
    write(userFile("limit.xml"), deepRule(254, "<p:x/>"));
    expectOnlyTheLimitAndNotes(notes);
}

// The attributes a0 to a(count - 1) of one element, or the defaults of an
// attribute list with " CDATA " as equals; every value is v.
QByteArray writtenAttributes(int count, const QByteArray &quote = "\"", const QByteArray &equals = "=")
{
    // A count of 2 gives a0="v" a1="v", and with " CDATA " as equals it gives a0 CDATA "v" a1
    // CDATA "v", the form an attribute list needs. Single quotes are passed where the text stands
    // inside an entity value that is itself in double quotes.
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += " a" + QByteArray::number(i) + equals + quote + "v" + quote;
    return text;
}

// The parser compares each attribute of an element with every one before
// it: an element of too many is refused before the parser sees it, also
// where the document type adds them by default or an entity brings in the
// element, its markup written as character references or not.
TEST_F(MacroTest, ElementsOfTooManyAttributesAreRefusedBeforeTheyAreParsed)
{
    // Every file carries this rule for one view, so a file let through by mistake would be offered
    // and noticed beside limit.xml.
    const QByteArray rule = "<objects>\n<object>view</object>\n</objects>\n";
    const QByteArray root = "<qv7macro type=\"objectaction\">\n";
    const struct {
        const char *file;
        QByteArray bytes;
        const char *element;
        int line;
    } cases[] = {
        {"written.xml", root + "<report>\n<widget type=\"label\"" + writtenAttributes(100000) + "/>\n</report>\n" + rule +
                            "</qv7macro>\n",
         "widget", 3},
        {"defaults.xml", "<!DOCTYPE qv7macro [\n<!ATTLIST widget" + writtenAttributes(200, "'", " CDATA ") +
                             ">\n<!ATTLIST widget" + writtenAttributes(100, "\"", " CDATA ") + ">\n]>\n" + root +
                             "<report>\n<widget type=\"label\"/>\n</report>\n" + rule + "</qv7macro>\n",
         "widget", 7},
        {"entity.xml", "<!DOCTYPE qv7macro [\n\n<!ENTITY wide \"<widget" + writtenAttributes(300, "'") + "/>\">\n]>\n" + root +
                           "<report>&wide;</report>\n" + rule + "</qv7macro>\n",
         "widget", 3},
        {"references.xml", "<!DOCTYPE qv7macro [<!ENTITY wide \"&#60;widget" + writtenAttributes(300, "'", "&#61;") +
                               "/>\">]>\n" + root + "<report>&wide;</report>\n" + rule + "</qv7macro>\n",
         "widget", 1},
    };
    QStringList notes;
    for (const auto &each : cases) {
        write(userFile(each.file), each.bytes);
        notes << tooManyAttributesNote(each.file, each.element, each.line);

        Macro fromText;
        // As with the depth check, text and file are both tried directly, apart from the manager's
        // scan below.
        EXPECT_FALSE(fromText.loadText("/m/wide.xml", QString::fromUtf8(each.bytes))) << each.file;
        EXPECT_FALSE(fromText.load(userFile(each.file))) << each.file;
    }
    // The bound itself is allowed, and the file is walked to its end.
    write(userFile("limit.xml"), root + "<x" + writtenAttributes(256) + "/>\n" + rule + "</qv7macro>\n");
    expectOnlyTheLimitAndNotes(notes);
}

// Text given as such is checked as the parser reads it: an encoding its
// declaration names does not apply to it.
TEST_F(MacroTest, TextIsCheckedAsTheParserReadsIt)
{
    Macro fromText;
    // A QString is already decoded, so the declared encoding must be ignored, be it a real one
    // that does not fit or an unknown name.
    for (const char *encoding : {"UTF-16", "bogus"}) {
        const QString declaration = QString("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(encoding);
        EXPECT_FALSE(fromText.loadText("/m/deep.xml", declaration + QString::fromUtf8(deepRule(10000)))) << encoding;
        // This is the telling half: a check that followed the declaration would misread the text
        // and refuse this one too. The declaration shares the root's line and adds no depth.
        EXPECT_TRUE(fromText.loadText("/m/deep.xml", declaration + QString::fromUtf8(deepRule(254)))) << encoding;
    }
}

// A document handed over in code is not checked before: the walk over its
// object rules stops at the same depth, where a rule never matches.
TEST_F(MacroTest, RulesNestedBeyondTheLimitNeverMatch)
{
    // At 254 levels the object is at depth 256 and the rule is still reached; at 255 it is one too
    // deep. 10000 shows that the walk stops at the limit and does not recurse to the bottom.
    for (const int levels : {254, 255, 10000}) {
        auto *document = new QDomDocument;
        ASSERT_TRUE(document->setContent(QString::fromUtf8(deepRule(levels)), false));
        Macro made;
        made.setDocument(document);
        // The macro is valid even at 10000 levels, because validity depends on the root and not on
        // the rules. Only the match fails.
        ASSERT_TRUE(made.isValid());
        EXPECT_EQ(made.appliesTo(selection({"view"})), levels == 254) << levels;
    }
}

TEST_F(MacroTest, QuickVizMacrosFollowTheRecordsOfAKey)
{
    // Two of the files share one id and the third has another, so a look-up must return several
    // macros for a key without mixing in those of other keys.
    const QString folder = QuickViz::folder();
    write(folder + "/one.xml", "<qv7macro type=\"objectaction\" id=\"QuickViz:A:B\"><actiontext>1</actiontext>"
                               "</qv7macro>");
    write(folder + "/two.xml", "<qv7macro type=\"objectaction\" id=\"QuickViz:A:B\"><actiontext>2</actiontext>"
                               "</qv7macro>");
    write(folder + "/three.xml", "<qv7macro type=\"objectaction\" id=\"QuickViz:C\"/>");
    QuickViz charts;
    MacroManager manager;
    host.manager = &manager;
    host.charts = &charts;
    EXPECT_TRUE(manager.quickVizMacros("QuickViz:none").isEmpty());
    // Making the manager and asking for an unknown key parse nothing: chart files are read only
    // once a look-up finds a record for them.
    EXPECT_EQ(manager.parseCount(), 0);

    const QList<Macro *> found = manager.quickVizMacros("QuickViz:A:B");
    ASSERT_EQ(found.size(), 2);
    QStringList texts;
    for (Macro *each : found)
        texts.append(each->actionText());
    EXPECT_EQ(texts, QStringList({"2", "1"})); // the one registered last first
    // A second look-up returns the same objects, and so does loading one of the files by its path.
    // Variables set on a macro would be lost if each question made a new one.
    EXPECT_EQ(manager.quickVizMacros("QuickViz:A:B"), found);
    EXPECT_EQ(manager.loadQuickVizMacro(folder + "/one.xml"), found[1]);

    // Through the quick charts' hook, as the grids reach it.
    registerMacros();
    ASSERT_NE(quickVizMacros(), nullptr);
    EXPECT_EQ(quickVizMacros()->quickVizMacros("QuickViz:A:B"), found);
    QObject model;
    quickVizMacros()->setVariable(found[0], "data1", &model);
    EXPECT_EQ(found[0]->variableObject("data1"), &model);
    // The manager is local to this test while the hook lives on, so it is cleared here to keep
    // later code from reaching a destroyed object.
    setQuickVizMacros(nullptr);
}

TEST_F(MacroTest, InstalledAndUserFilesOfOneNameAreTwoDefinitions)
{
    // The installed folder is beside the test program: a user file of the
    // same name never replaces an installed definition.
    MacroManager manager;
    // The definition is added by hand with the very path of the user file, the hardest case: even
    // equal paths must not make the two count as one.
    auto *installed = new Macro;
    installed->loadText(userFile("same.xml"), "<qv7macro type=\"objectaction\"><actiontext>I</actiontext></qv7macro>");
    manager.addMacro(installed);
    write(userFile("same.xml"), "<qv7macro type=\"objectaction\"><actiontext>U</actiontext></qv7macro>");
    manager.loadUserMacros();
    // The user file is appended after the added macro and the first keeps its caption "I", so the
    // re-read of user files neither updates nor replaces a macro that did not come from them.
    ASSERT_EQ(manager.macros().size(), 2);
    EXPECT_EQ(installed->actionText(), "I");
    EXPECT_EQ(manager.macros()[1]->actionText(), "U");
}

} // namespace
