// The XPath engine where users meet it: the metadata queries of a macro
// report in a main window connected to qvtestserver. Two groups that hold
// each other (as an earlier server state may have left them: the server
// refuses to make such a cycle now) show the group that would come below
// itself as a leaf there, and every path over the users ends; a path that
// would cost without bound shows the evaluation error as any failed path
// does, and the window goes on.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QStackedWidget>
#include <QTreeWidgetItem>

#include <functional>

#include "qtapps/qvconsole/admin/qvc_userobjectview.h"
#include "qtapps/qvconsole/dbview/object_tree_steps.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macrocontrols.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/support/test_files.h"

namespace {

using treesteps::waitFor;

// The unbounded path spends the whole work budget before the report's
// later paths run: a second or two in a release build, some twenty seconds
// in the sanitizer build, and several times that on a loaded machine.
constexpr int spentBudgetMs = 600000;

QString statementLog()
{
    return qvctest::testHome() + QStringLiteral("/xpath-window-statements.log");
}

QString cycleFixture()
{
    return qvctest::testHome() + QStringLiteral("/xpath-window-fixture.sql");
}

// The report: metadata queries into combo boxes and labels.
const char *const reportMacro = R"xml(<qv7macro type="objectaction">
  <menu>Reports</menu>
  <actiontext>Principals</actiontext>
  <report>
    <widget type="combobox" id="users" row="0" column="0"><data source="dataitem"><metadata path="//user"/></data></widget>
    <widget type="combobox" id="groups" row="1" column="0"><data source="dataitem"><metadata path="//group"/></data></widget>
    <widget type="label" id="unbounded" row="2" column="0"><data source="dataitem"><metadata path="count(//*[//*[//*[//*]]])"/></data></widget>
    <widget type="label" id="malformed" row="3" column="0"><data source="dataitem"><metadata path="count(//*[)"/></data></widget>
    <widget type="label" id="following" row="4" column="0"><data source="dataitem"><metadata path="count(//*/following::*)"/></data></widget>
    <widget type="label" id="preceding" row="5" column="0"><data source="dataitem"><metadata path="count(//*/preceding::*)"/></data></widget>
    <widget type="label" id="everything" row="6" column="0"><data source="dataitem"><metadata path="count(//*)"/></data></widget>
  </report>
</qv7macro>
)xml";

class XPathWindow : public shelltest::ConnectedWindowTest
{
protected:
    // The console's catalogue, then AUDITORS and ANALYSTS holding each
    // other, written straight into the membership table.
    static void SetUpTestSuite()
    {
        QFile catalogue(QStringLiteral(QV_FIXTURES "/console/catalogue.sql"));
        ASSERT_TRUE(catalogue.open(QIODevice::ReadOnly));
        const QByteArray cycle = "\nCREATE GROUP AUDITORS;\n"
                                 "INSERT INTO SYS.OXA_GROUP_MEMBERS SELECT G.ID, M.ID FROM SYS.OXA_USER G, SYS.OXA_USER M\n"
                                 "  WHERE G.NAME = 'AUDITORS' AND M.NAME = 'ANALYSTS';\n"
                                 "INSERT INTO SYS.OXA_GROUP_MEMBERS SELECT G.ID, M.ID FROM SYS.OXA_USER G, SYS.OXA_USER M\n"
                                 "  WHERE G.NAME = 'ANALYSTS' AND M.NAME = 'AUDITORS';\n";
        ASSERT_TRUE(qvctest::writeBytes(cycleFixture(), catalogue.readAll() + cycle));
        QFile::remove(statementLog());
        startServer({"--fixture", cycleFixture().toStdString(), "--log-statements", statementLog().toStdString()});
    }

    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override
    {
        ServerTest::SetUp();
        QDir(MacroManager::userMacroFolder()).removeRecursively();
        ASSERT_TRUE(qvctest::writeBytes(MacroManager::userMacroFolder() + "/principals.xml", reportMacro));
    }

    void TearDown() override
    {
        ConnectedWindowTest::TearDown();
        QDir(MacroManager::userMacroFolder()).removeRecursively();
    }

    DatabaseView *view() const { return window->databaseView(); }
    DataItemTree *tree() const { return view()->objectTree(view()->currentDatabase()); }
    Metadata *root() const { return window->currentDatabase()->metadata(); }

    // Opens the editor of a user or group, its privileges read.
    UserObjectView *openEditor(const QString &path)
    {
        DataItem *item = treesteps::itemAt(tree(), path);
        EXPECT_NE(item, nullptr) << path.toStdString();
        if (!item)
            return nullptr;
        view()->displayDataItem(item, root(), tree(), 0, true, false);
        auto *shown = qobject_cast<UserObjectView *>(view()->objectViewStack()->currentWidget());
        EXPECT_NE(shown, nullptr) << path.toStdString();
        if (shown) {
            EXPECT_TRUE(waitFor([&] { return !shown->editor()->isLoading(); }));
        }
        return shown;
    }

    // Triggers the report from the View menu, as a user would.
    MacroReportView *openReport()
    {
        QMenu *menu = nullptr;
        for (QMenu *each : window->findChildren<QMenu *>()) {
            if (each->title() == "&View")
                menu = each;
        }
        EXPECT_NE(menu, nullptr);
        if (!menu)
            return nullptr;
        emit menu->aboutToShow();
        for (Macro *each : QvApplication::instance()->macroManager()->macros()) {
            if (each->actionText() == "Principals")
                each->action()->trigger();
        }
        return dynamic_cast<MacroReportView *>(view()->currentWidget());
    }

    static QStringList entries(QComboBox *box)
    {
        QStringList texts;
        for (int i = 0; box && i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    }
};

// Walks the graph below item and fails when an item comes below itself.
bool cycleFree(DataItem *item, QList<DataItem *> &path)
{
    if (path.contains(item))
        return false;
    path.append(item);
    for (DataItem *child : item->childList()) {
        if (!cycleFree(child, path))
            return false;
    }
    path.removeLast();
    return true;
}

TEST_F(XPathWindow, GroupsThatHoldEachOtherShowALeafAndEveryPathOverThemEnds)
{
    openWindow();
    DataItem *auditors = treesteps::itemAt(tree(), "Groups/AUDITORS");
    DataItem *analysts = treesteps::itemAt(tree(), "Groups/ANALYSTS");
    ASSERT_NE(auditors, nullptr);
    ASSERT_NE(analysts, nullptr);
    ASSERT_TRUE(waitFor([&] { return auditors->childCount() > 0 && analysts->childCount() > 0; }));
    QList<DataItem *> path;
    EXPECT_TRUE(cycleFree(root()->parentCount() ? root()->parent(0) : root(), path));

    // Each group shows the other below it; the one that would come below
    // itself there is a leaf that stands for it.
    int leaves = 0;
    for (const QString &outer : {QStringLiteral("AUDITORS"), QStringLiteral("ANALYSTS")}) {
        const QString inner = outer == "AUDITORS" ? QStringLiteral("ANALYSTS") : QStringLiteral("AUDITORS");
        QTreeWidgetItem *member = treesteps::entryAt(tree(), "Groups/" + outer + "/" + inner);
        ASSERT_NE(member, nullptr) << outer.toStdString();
        auto *entry = qobject_cast<User *>(static_cast<DataItemTreeItem *>(member)->dataItem());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->original(), inner == "AUDITORS" ? auditors : analysts);
        if (entry->isLeafCopy()) {
            ++leaves;
            EXPECT_EQ(entry->childCount(), 0);
            EXPECT_NE(member->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
            member->setExpanded(true);
            EXPECT_EQ(member->childCount(), 0);
            EXPECT_EQ(entry->text(), inner);
        }
    }
    EXPECT_EQ(leaves, 1);

    // Each editor counts the other group among its own.
    for (const QString &name : {QStringLiteral("AUDITORS"), QStringLiteral("ANALYSTS")}) {
        UserObjectView *editor = openEditor("Groups/" + name);
        ASSERT_NE(editor, nullptr);
        QStringList groups;
        for (DataItem *group : editor->editor()->groupsListWidget()->groups())
            groups << group->name();
        EXPECT_EQ(groups, QStringList(name == "AUDITORS" ? "ANALYSTS" : "AUDITORS")) << name.toStdString();
    }

    // The report's paths over the whole tree end, each user once.
    MacroReportView *report = openReport();
    ASSERT_NE(report, nullptr);
    auto *users = qobject_cast<QComboBox *>(report->findWidget("users", nullptr));
    auto *groups = qobject_cast<QComboBox *>(report->findWidget("groups", nullptr));
    ASSERT_NE(users, nullptr);
    ASSERT_NE(groups, nullptr);
    QStringList expectedUsers;
    for (DataItem *user : treesteps::itemAt(tree(), "Users")->childList())
        expectedUsers << user->text();
    QStringList shownUsers = entries(users);
    shownUsers.sort();
    expectedUsers.sort();
    EXPECT_EQ(shownUsers, expectedUsers);
    EXPECT_TRUE(expectedUsers.contains("DAVE"));
    QSet<QString> expectedGroups;
    for (DataItem *group : treesteps::itemAt(tree(), "Groups")->childList())
        expectedGroups << group->text();
    const QStringList shownGroups = entries(groups);
    EXPECT_EQ(QSet<QString>(shownGroups.cbegin(), shownGroups.cend()), expectedGroups);
    EXPECT_TRUE(expectedGroups.contains("AUDITORS") && expectedGroups.contains("ANALYSTS"));
    // A path that costs without bound runs a slice at a time before them:
    // they answer once it has failed.
    for (const char *id : {"following", "preceding", "everything"}) {
        auto *label = qobject_cast<QLabel *>(report->findWidget(id, nullptr));
        ASSERT_NE(label, nullptr) << id;
        EXPECT_TRUE(waitFor([&] { return !label->text().isEmpty(); }, spentBudgetMs)) << id;
        EXPECT_GT(label->text().toInt(), 0) << id << ": " << label->text().toStdString();
    }
}

TEST_F(XPathWindow, APathThatWouldCostWithoutBoundFailsAsAMalformedOneDoes)
{
    openWindow();
    MacroReportView *report = openReport();
    ASSERT_NE(report, nullptr);
    auto *unbounded = qobject_cast<QLabel *>(report->findWidget("unbounded", nullptr));
    auto *malformed = qobject_cast<QLabel *>(report->findWidget("malformed", nullptr));
    auto *everything = qobject_cast<QLabel *>(report->findWidget("everything", nullptr));
    ASSERT_NE(unbounded, nullptr);
    ASSERT_NE(malformed, nullptr);
    ASSERT_NE(everything, nullptr);
    // The window goes on while the path runs: the report is shown before
    // the path has failed.
    EXPECT_TRUE(report->isVisible());
    EXPECT_TRUE(waitFor([&] { return !everything->text().isEmpty(); }, spentBudgetMs));
    EXPECT_EQ(malformed->text(), "!!!ERROR!!!");
    EXPECT_EQ(unbounded->text(), "!!!ERROR!!!");
    // The report's other paths, evaluated after it, still answer.
    EXPECT_GT(everything->text().toInt(), 10) << everything->text().toStdString();
}

} // namespace
