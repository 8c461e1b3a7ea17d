// The privilege catalogue, users and groups, connectors and script
// environments, and the root's queue bookkeeping, fed with rows as the
// worker would deliver them: what each class makes of a row set, without a
// server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <sql.h>
#include <sqlext.h>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_connectors.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
#include "qtapps/qvconsole/support/gui_test_main.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "recording_callbacks.h"

namespace {

using metatest::RecordingCallbacks;

DataItem *row(const QStringList &values)
{
    auto *item = new DataItem;
    QList<QVariant> list;
    for (const QString &value : values)
        list << value;
    item->setValues(list);
    return item;
}

DataItem *rowsOf(const QList<QStringList> &rows)
{
    auto *results = new DataItem;
    for (const QStringList &values : rows)
        results->appendChild(row(values));
    return results;
}

// Hands the receiver a finished job, as the worker's event would.
void deliver(QObject *receiver, const QList<QStringList> &rows, int tag = 1, bool errored = false)
{
    auto *job = new SQLProcessorJob;
    job->results = errored ? nullptr : rowsOf(rows);
    job->errored = errored;
    job->tag = tag;
    job->sql = QStringLiteral("select ...");
    job->errorMessage = errored ? QStringLiteral("HY000 failed") : QString();
    SQLProcessorEvent event(SQLProcessorEvent::finishedType, job, 0);
    QCoreApplication::sendEvent(receiver, &event);
}

QStringList texts(DataItem *item)
{
    QStringList out;
    for (DataItem *child : item->childList())
        out << child->text();
    return out;
}

class AdminModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        // Never connected: no worker, so nothing can be sent.
        database = new Database(&env);
        root = database->metadata(&callbacks);
        ASSERT_TRUE(QTest::qWaitFor([&] { return root->domains() != nullptr; }, 60000));
        callbacks.calls.clear();
    }
    void TearDown() override
    {
        delete database;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // Users ANNA (3), DAVE (4, revoked), group ANALYSTS (5) with both as
    // members.
    void loadUsersAndGroups()
    {
        deliver(root->users(),
                {{"5", "ANALYSTS", "0", "0", "0", "8"}, {"3", "ANNA", "1", "2", "0", "0"},
                 {"4", "DAVE", "2", "1", "0", "1"}},
                1);
        deliver(root->users(), {{"5", "3"}, {"5", "4"}}, 2);
    }
    User *user(int id) { return qobject_cast<User *>(root->userOrGroupById(id)); }

    RecordingCallbacks callbacks;
    SQLHENV env = SQL_NULL_HENV;
    Database *database = nullptr;
    Metadata *root = nullptr;
};

// ---------------------------------------------------------------- privilege catalogue

TEST(PrivilegeCatalogue, KeywordsByDomainAndNumber)
{
    const struct {
        QStringList row;
        const char *objectName;
        const char *privilege;
        const char *domain;   // null: no property
        const char *onDomain; // null: no property
    } cases[] = {
        {{"3", "16", "Refers"}, "tablepriv", "ref", "table", "table"},
        {{"3", "512", "Drop"}, "tablepriv", "drop", "table", "table"},
        {{"3", "64", "Create Image"}, "tablepriv", "create image", "table", "table"},
        {{"5", "65536", "Add Key"}, "userpriv", "add key", "user", "user"},
        {{"5", "131072", "Drop Key"}, "userpriv", "drop key", "user", "user"},
        {{"5", "512", "Drop"}, "userpriv", "drop", "user", "user"},
        {{"7", "1", "Execute"}, "pluginpriv", "execute", "plugin", "module"},
        {{"10", "1", "Use"}, "scriptenvpriv", "use", "scriptenv", "script environment"},
        {{"11", "1", "Select Any Table"}, "systemwidepriv", "select any table", "systemwide", "system"},
        {{"12", "16", "Drop"}, "schemawidepriv", "drop", "schemawide", "schema"},
        {{"13", "1", "Execute"}, "extscriptpriv", "execute", "extscript", "external script"},
        {{"14", "1", "Teleport"}, "privilege", "teleport", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row.join(',').toStdString());
        DataItem *values = row(c.row);
        Privilege privilege(values);
        delete values;
        EXPECT_EQ(privilege.objectName(), QLatin1String(c.objectName));
        EXPECT_EQ(privilege.property(QStringLiteral("privilege")), QLatin1String(c.privilege));
        EXPECT_EQ(privilege.property(QStringLiteral("domain")), c.domain ? QString::fromLatin1(c.domain) : QString());
        EXPECT_EQ(privilege.property(QStringLiteral("ondomain")),
                  c.onDomain ? QString::fromLatin1(c.onDomain) : QString());
        EXPECT_EQ(privilege.property(QStringLiteral("name")), c.row[2]);
        EXPECT_EQ(privilege.property(QStringLiteral("privilegeNumber")), c.row[1]);
        EXPECT_TRUE(privilege.isLeaf());
    }
}

TEST_F(AdminModel, PrivilegesWaitForTheirDomains)
{
    Privileges *privileges = root->privileges();
    // No domains yet: everything is discarded and the load counts as not
    // done.
    deliver(privileges, {{"3", "1", "Select"}});
    EXPECT_EQ(privileges->property(QStringLiteral("hasPrivileges")), valueFalse);

    Domains *domains = root->domains();
    deliver(domains, {{"3", "Table"}, {"14", "Newer"}, {"3", "Table again"}});
    EXPECT_EQ(texts(domains), QStringList({"Table", "Newer", "Table again"}));
    EXPECT_TRUE(domains->domainById(14)->icon().isNull());
    EXPECT_FALSE(domains->child(0)->icon().isNull());
    EXPECT_FALSE(domains->child(0)->isLeaf());
    deliver(privileges, {{"3", "1", "Select"}, {"3", "512", "Drop"}, {"9", "1", "Use"}});
    EXPECT_EQ(privileges->property(QStringLiteral("hasPrivileges")), valueTrue);
    EXPECT_EQ(texts(domains->domainById(3)), QStringList({"Select", "Drop"})) << "the later domain row takes them";
    EXPECT_EQ(domains->child(0)->childCount(), 0);
    EXPECT_EQ(root->privilegesInDomain(3, -1).size(), 2);

    deliver(domains, {}, 1, true);
    EXPECT_TRUE(callbacks.calls.contains(QStringLiteral("error|Error Updating Domains|HY000 failed|select ...")));
}

TEST(UserAllPrivileges, StatementByVersion)
{
    const QString newer = UserAllPrivilegesItem::statement(5, {5, 9}, true);
    const QString older = UserAllPrivilegesItem::statement(5, {}, false);
    EXPECT_EQ(newer.count(QStringLiteral("\nunion\n")), 12);
    EXPECT_EQ(older.count(QStringLiteral("\nunion\n")), 9);
    EXPECT_EQ(newer.count(QStringLiteral("p.user_id in( 5, 5, 9 )")), 13);
    EXPECT_EQ(older.count(QStringLiteral("p.user_id in( 5 )")), 10);
    EXPECT_TRUE(older.endsWith(QStringLiteral(" and p.domain=8 and pt.domain = 8 and q.id=p.object_id)\nx(\"ID\", "
                                              "\"Name\", \"Privilege\", \"Can Grant\", \"Domain\", \"Object "
                                              "Name\",\"Columns\")\n   at now")));
    EXPECT_FALSE(older.contains(QStringLiteral("OXA_EXTERNAL_CONNECTOR")));
    // A grant on a user or a group names that object, not the grantee.
    EXPECT_TRUE(newer.contains(QStringLiteral("'User' as DOMAIN, o.name as \"OBJECT NAME\", '' as COLUMNS\n    from "
                                              "sys.oxa_privs p, sys.oxa_allprivs_text pt, SYS.OXA_USER u, "
                                              "SYS.OXA_USER o\n")));
    EXPECT_TRUE(newer.contains(QStringLiteral(" and p.domain=5 and pt.domain = 5  and o.id=p.object_id\n")));
    EXPECT_TRUE(newer.contains(QStringLiteral(" and p.domain=6 and pt.domain = 6  and o.id=p.object_id\n")));
    EXPECT_FALSE(newer.contains(QStringLiteral("u.id=p.object_id")));
}

// ---------------------------------------------------------------- users and groups

TEST_F(AdminModel, UsersAndGroupsWithTheirMembers)
{
    loadUsersAndGroups();
    Users *users = root->users();
    Users *groups = root->usersAndGroups();
    EXPECT_EQ(texts(users), QStringList({"ANNA", "DAVE"}));
    EXPECT_EQ(texts(groups), QStringList({"ANALYSTS"}));
    User *analysts = user(5);
    ASSERT_NE(analysts, nullptr);
    EXPECT_EQ(texts(analysts), QStringList({"ANNA", "DAVE"}));
    EXPECT_TRUE(analysts->isGroup());
    EXPECT_EQ(analysts->objectName(), QLatin1String("group"));
    EXPECT_FALSE(analysts->isLeaf());
    EXPECT_EQ(user(4)->foreground(), QLatin1String("gray"));
    EXPECT_EQ(user(3)->foreground(), QString());
    EXPECT_EQ(user(3)->property(QStringLiteral("secclass")), QLatin1String("2"));
    EXPECT_EQ(user(3)->property(QStringLiteral("queuePriority")), QLatin1String("-1"));

    // The server no longer lists DAVE in the group: the link goes, DAVE
    // stays a user.
    deliver(groups, {{"5", "ANALYSTS", "0", "0", "0", "8"}}, 0);
    deliver(groups, {{"5", "3"}}, 2);
    EXPECT_EQ(texts(analysts), QStringList({"ANNA"}));
    EXPECT_EQ(texts(users), QStringList({"ANNA", "DAVE"}));

    // Look-ups: exact names, users only.
    EXPECT_EQ(users->userByName(QStringLiteral("ANNA")), user(3));
    EXPECT_EQ(users->userByName(QStringLiteral("anna")), nullptr);
    EXPECT_EQ(users->userByName(QStringLiteral("ANALYSTS")), nullptr);
    EXPECT_EQ(users->userNames(false), QStringList({"ANNA", "DAVE"}));
}

TEST_F(AdminModel, ARefreshMovesAnEntryThatChangedItsKind)
{
    loadUsersAndGroups();
    User *dave = user(4);
    // A refresh with the same status leaves colour and kind alone.
    dave->setForeground(QStringLiteral("red"));
    deliver(root->users(), {{"3", "ANNA", "1", "2", "0", "0"}, {"4", "DAVID", "2", "1", "0", "1"}}, 0);
    EXPECT_EQ(dave->foreground(), QLatin1String("red"));
    EXPECT_EQ(dave->text(), QLatin1String("DAVID"));
    EXPECT_EQ(texts(root->users()), QStringList({"ANNA", "DAVID"})) << "keeps its place";

    // DAVE became a group: the combined load moves it at once.
    deliver(root->users(),
            {{"5", "ANALYSTS", "0", "0", "0", "8"}, {"3", "ANNA", "1", "2", "0", "0"}, {"4", "DAVE", "2", "1", "0", "8"}},
            1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(texts(root->users()), QStringList({"ANNA"}));
    EXPECT_EQ(texts(root->usersAndGroups()), QStringList({"ANALYSTS", "DAVE"}));
    EXPECT_TRUE(user(4)->isGroup());
}

TEST_F(AdminModel, MembersAndPrivilegeItemsOfAUser)
{
    loadUsersAndGroups();
    User *anna = user(3);
    User *dave = user(4);
    User *analysts = user(5);
    anna->addMember(dave);
    EXPECT_EQ(anna->childCount(), 0) << "a user has no members";
    analysts->addMember(anna);
    EXPECT_EQ(texts(analysts), QStringList({"ANNA", "DAVE"})) << "linked once";
    analysts->removeMember(dave);
    analysts->removeMember(dave);
    EXPECT_EQ(texts(analysts), QStringList({"ANNA"}));
    EXPECT_EQ(dave->parentCount(), 1);

    UserAllPrivilegesItem *all = anna->allPrivilegesItem({5});
    EXPECT_EQ(anna->allPrivilegesItem({7, 8}), all);
    EXPECT_EQ(all->granteeIds(), QList<int>({5}));
    EXPECT_EQ(all->user(), anna);
    EXPECT_EQ(anna->privilegesItem(), anna->privilegesItem());
    EXPECT_EQ(analysts->groupPrivilegesItem()->objectName(), QLatin1String("groupprivileges"));
}

// ---------------------------------------------------------------- membership of a large server

QStringList userRow(int id, const QString &name, bool group = false)
{
    return {QString::number(id), name, "0", "0", "0", group ? "8" : "0"};
}

QList<QStringList> linkRows(const QList<QPair<int, int>> &links)
{
    QList<QStringList> rows;
    for (const auto &link : links)
        rows.append({QString::number(link.first), QString::number(link.second)});
    return rows;
}

// A group's members as the tree shows them, a leaf copy marked "^".
QStringList members(DataItem *group)
{
    QStringList out;
    for (DataItem *child : group->childList()) {
        auto *user = qobject_cast<User *>(child);
        out << (user && user->isLeafCopy() ? "^" : "") + child->text();
    }
    return out;
}

// A second model fed the same rows, whose membership is made one link at a
// time through the user editor's calls: links the rows no longer list go,
// then each row's member joins its group in row order.
struct OneByOne
{
    explicit OneByOne(SQLHENV *env) : database(env)
    {
        root = database.metadata(&callbacks);
        EXPECT_TRUE(QTest::qWaitFor([&] { return root->domains() != nullptr; }, 60000));
    }
    ~OneByOne()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    User *user(int id) { return qobject_cast<User *>(root->userOrGroupById(id)); }
    void link(const QList<QPair<int, int>> &links)
    {
        QSet<QPair<User *, User *>> listed;
        for (const auto &each : links)
            listed.insert(qMakePair(user(each.first), user(each.second)));
        for (DataItem *child : root->usersAndGroups()->childList()) {
            auto *group = qobject_cast<User *>(child);
            for (DataItem *held : group->childList()) {
                auto *member = qobject_cast<User *>(held);
                if (!listed.contains(qMakePair(group, member->original())))
                    group->removeMember(member);
            }
        }
        for (const auto &each : links) {
            User *group = user(each.first);
            User *member = user(each.second);
            if (group && member && group != member)
                group->addMember(member);
        }
    }

    RecordingCallbacks callbacks;
    Database database;
    Metadata *root = nullptr;
};

// New entries go before the first entry whose name sorts after theirs, as
// one insertion after the other would place them, also where a renamed
// entry kept its place out of order, and after equal names.
TEST_F(AdminModel, NewEntriesArePlacedAsOneInsertionAfterTheOtherWould)
{
    deliver(root->users(), {userRow(1, "A"), userRow(2, "C"), userRow(3, "E")}, 1);
    deliver(root->users(), {userRow(1, "A"), userRow(2, "Z"), userRow(3, "E")}, 0);
    EXPECT_EQ(texts(root->users()), QStringList({"A", "Z", "E"}));
    deliver(root->users(),
            {userRow(1, "A"), userRow(2, "Z"), userRow(3, "E"), userRow(7, "Z"), userRow(4, "F"), userRow(5, "B"),
             userRow(6, "D"), userRow(8, "a")},
            0);
    EXPECT_EQ(texts(root->users()), QStringList({"A", "B", "D", "F", "Z", "E", "Z", "a"}));
    EXPECT_EQ(root->users()->child(6), user(7));
}

// Groups that hold each other (G1 > G2 > G3 > G1, G4 > G2 > G4), users
// with equal and differently cased names, rows given twice, a row naming
// nobody and one naming its own group: the tree is the one that linking
// each row in turn makes, then again after a refresh that renames a member
// (its group's members are no longer in order), breaks a cycle and changes
// members.
TEST_F(AdminModel, TheMembershipIsLinkedAsRowByRowLinksWouldBe)
{
    const QList<QStringList> people = {
        userRow(1, "G1", true), userRow(2, "G2", true), userRow(3, "G3", true), userRow(4, "G4", true),
        userRow(10, "ANNA"),    userRow(11, "BO"),      userRow(12, "b"),       userRow(13, "CID"),
        userRow(14, "Cid"),     userRow(15, "EVE"),     userRow(16, "EVE"),     userRow(17, "DAVE"),
    };
    const QList<QPair<int, int>> first = {
        {1, 13}, {1, 10}, {1, 16}, {1, 2},  {2, 3},  {3, 1},  {1, 15}, {2, 12}, {3, 4}, {4, 2},
        {2, 11}, {1, 12}, {1, 13}, {1, 99}, {4, 4},  {3, 17}, {1, 14}, {2, 4},  {4, 10},
    };
    const QList<QPair<int, int>> second = {
        {1, 17}, {1, 13}, {1, 11}, {1, 2}, {2, 3}, {1, 16}, {3, 4}, {4, 2}, {1, 15}, {2, 4}, {4, 1}, {3, 10},
    };
    OneByOne expected(&env);
    deliver(root->users(), people, 1);
    deliver(expected.root->users(), people, 1);
    deliver(root->users(), linkRows(first), 2);
    expected.link(first);
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ(members(user(id)), members(expected.user(id))) << "G" << id;
    EXPECT_EQ(members(user(1)), QStringList({"ANNA", "CID", "Cid", "EVE", "EVE", "G2", "b"}));
    EXPECT_EQ(members(user(3)), QStringList({"DAVE", "^G1", "G4"}));

    QList<QStringList> renamed = people;
    renamed[4] = userRow(10, "ZOE");
    deliver(root->users(), renamed, 0);
    deliver(expected.root->users(), renamed, 0);
    deliver(root->usersAndGroups(), linkRows(second), 2);
    expected.link(second);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int id = 1; id <= 4; ++id)
        EXPECT_EQ(members(user(id)), members(expected.user(id))) << "G" << id;
    EXPECT_EQ(members(user(3)), QStringList({"G4", "ZOE"}));
}

// A ring of groups with shortcuts across it, listed in no order: too large
// to be linked in one slice, and full of links that close a cycle. The
// tree is still the one that linking each row in turn makes.
TEST_F(AdminModel, ARingOfGroupsIsLinkedAsRowByRowLinksWouldBe)
{
    const int count = 600;
    QList<QStringList> people;
    QList<QPair<int, int>> links;
    for (int i = 0; i < count; ++i) {
        people.append(userRow(100 + i, QString("G%1").arg((i * 7) % count, 3, 10, QChar('0')), true));
        links.append({100 + i, 100 + (i + 1) % count});
        if (i % 5 == 0)
            links.append({100 + i, 100 + (i + 37) % count});
    }
    for (qsizetype i = 0; i < links.size(); ++i)
        links.swapItemsAt(i, (i * 7919) % links.size());
    OneByOne expected(&env);
    deliver(root->users(), people, 1);
    deliver(expected.root->users(), people, 1);
    QSignalSpy notices(root, &Metadata::objectUpdated);
    deliver(root->users(), linkRows(links), 2);
    EXPECT_EQ(notices.count(), 0) << "linked in slices";
    expected.link(links);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.count() > 0; }, 60000));
    int copies = 0;
    for (int i = 0; i < count; ++i) {
        const QStringList shown = members(user(100 + i));
        EXPECT_EQ(shown, members(expected.user(100 + i))) << i;
        copies += int(shown.filter("^").size());
    }
    EXPECT_GT(copies, 0);
}

// Linking as many members as a large server lists is left to the event
// loop a slice at a time: the rows' arrival leaves some to come, the
// status text and the notice wait for the last, and the members come in
// order. An editor's link and a user that goes meanwhile leave no entry
// twice and none that is gone.
TEST_F(AdminModel, ALargeMembershipIsLinkedASliceAtATime)
{
    const int count = 5000;
    QList<QStringList> people{userRow(1, "ALL", true)};
    QList<QPair<int, int>> links;
    for (int i = 0; i < count; ++i) {
        // Ids and names run in opposite orders, and the rows in neither.
        const int id = 10 + (i * 7919) % count;
        people.append(userRow(id, QString("U%1").arg(count + 10 - id, 5, 10, QChar('0'))));
        links.append({1, id});
    }
    deliver(root->users(), people, 1);
    User *all = user(1);
    ASSERT_NE(all, nullptr);
    callbacks.calls.clear();
    QSignalSpy notices(root, &Metadata::objectUpdated);
    QObject::connect(root, &Metadata::objectUpdated,
                     [&](DataItem *item) { callbacks.calls << "notice|" + item->objectName(); });

    deliver(root->users(), linkRows(links), 2);
    EXPECT_LT(all->childCount(), count);
    EXPECT_TRUE(callbacks.calls.isEmpty());

    // Meanwhile the editor links a member the build has yet to place, and a
    // refresh of the users finds the last row's user gone.
    all->addMember(user(links.at(count / 2).second));
    const QList<QStringList> staying = people.mid(0, count);
    deliver(root->users(), staying, 0);
    EXPECT_EQ(callbacks.calls, QStringList({"status|", "notice|users"})) << "the refresh's own";
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.count() > 1; }, 60000));
    EXPECT_EQ(notices.count(), 2);
    // The build clears the status text as it ends (the root's own set-up
    // may clear it as well, at any time).
    const qsizetype end = callbacks.calls.lastIndexOf("notice|users");
    ASSERT_GT(end, 2);
    EXPECT_EQ(callbacks.calls.at(end - 1), "status|");
    QStringList names;
    for (const QStringList &row : staying.mid(1))
        names.append(row.at(1));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(texts(all), names);
}

// A chain of groups each holding the next, listed from its bottom link up:
// every link below is made before the one above it, and none closes a
// cycle. It is linked in slices as well.
TEST_F(AdminModel, AChainOfGroupsListedFromItsBottomIsLinkedWhole)
{
    const int count = 3000;
    QList<QStringList> people;
    QList<QPair<int, int>> links;
    for (int i = 0; i < count; ++i)
        people.append(userRow(100 + i, QString("G%1").arg(i, 5, 10, QChar('0')), true));
    for (int i = count - 2; i >= 0; --i)
        links.append({100 + i, 101 + i});
    deliver(root->users(), people, 1);
    QSignalSpy notices(root, &Metadata::objectUpdated);
    deliver(root->users(), linkRows(links), 2);
    EXPECT_EQ(notices.count(), 0) << "linked in slices";
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.count() > 0; }, 60000));
    int length = 0;
    for (DataItem *at = user(100); at->childCount() > 0; at = at->child(0)) {
        ASSERT_EQ(members(at), QStringList({QString("G%1").arg(length + 1, 5, 10, QChar('0'))}));
        ++length;
    }
    EXPECT_EQ(length, count - 1);
}

TEST(QueuePriority, NameIsAQuotedIdentifier)
{
    EXPECT_EQ(User::queuePriorityStatement(QStringLiteral("ALICE"), 5),
              QLatin1String("ALTER USER \"ALICE\" SET QUEUE PRIORITY TO 5;"));
    EXPECT_EQ(User::queuePriorityStatement(QStringLiteral("a\"b; drop"), 7),
              QLatin1String("ALTER USER \"a\"\"b; drop\" SET QUEUE PRIORITY TO 7;"));
}

// ---------------------------------------------------------------- connectors and script environments

TEST_F(AdminModel, ConnectorsFollowTheirRowsAndActions)
{
    auto *connectors = new Connectors(root);
    root->appendChild(connectors);
    deliver(connectors, {{"2", "FILES", "/data/in", "cat", "/out", "1", "3"},
                         {"1", "ARCHIVE", "(null)", "(null)", "(null)", "(null)", "(null)"},
                         {"3", "SPARE", "(null)", "x", "y", "1", "0"},
                         {"1", "ARCHIVE2", "(null)", "(null)", "(null)", "0", "2"}});
    EXPECT_EQ(texts(connectors), QStringList({"ARCHIVE2", "FILES", "SPARE"}));
    Connector *files = connectors->connectorById(2);
    Connector *archive = connectors->connectorById(1);
    Connector *spare = connectors->connectorById(3);
    EXPECT_EQ(files->foreground(), QLatin1String("green"));
    EXPECT_EQ(files->toolTip(), QLatin1String("Activated Connector to /data/in"));
    EXPECT_EQ(spare->toolTip(), QLatin1String("Activated Connector to external data"));
    EXPECT_EQ(archive->toolTip(), QLatin1String("connector to external data"));
    EXPECT_EQ(archive->property(QStringLiteral("active")), QLatin1String("0"));
    EXPECT_EQ(archive->property(QStringLiteral("externaltables")), QLatin1String("2")) << "the later row";
    EXPECT_EQ(archive->foreground(), QString());
    EXPECT_TRUE(root->isConnectorName(QStringLiteral("Files")));

    connectors->markConnectorActive(1);
    EXPECT_EQ(archive->property(QStringLiteral("active")), QLatin1String("1"));
    EXPECT_EQ(archive->foreground(), QLatin1String("green"));
    connectors->markConnectorInactive(2);
    EXPECT_EQ(files->toolTip(), QLatin1String("connector to /data/in"));
    connectors->markConnectorActive(99);

    // A failed refresh keeps them; a refresh without SPARE removes it.
    deliver(connectors, {}, 1, true);
    EXPECT_EQ(connectors->childCount(), 3);
    EXPECT_TRUE(callbacks.calls.contains(QStringLiteral("error|Error Updating Connectors|HY000 failed|select ...")));
    deliver(connectors, {{"2", "FILES", "/data/in", "cat", "/out", "1", "3"},
                         {"1", "ARCHIVE2", "(null)", "(null)", "(null)", "0", "2"}});
    EXPECT_EQ(texts(connectors), QStringList({"ARCHIVE2", "FILES"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(root->isConnectorName(QStringLiteral("spare")));
    connectors->removeConnector(2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(texts(connectors), QStringList({"ARCHIVE2"}));
    EXPECT_FALSE(root->isConnectorName(QStringLiteral("files")));
}

TEST_F(AdminModel, ScriptEnvironmentNumbersAndNulls)
{
    auto *envs = new ScriptEnvs(root);
    root->appendChild(envs);
    deliver(envs, {{"1", "PYTHON", "(null)", "csv", "(null)", "(null)", "2", "5000000000", "", "(null)", "(null)"},
                   {"2", "RLANG", "R", "csv", "csv", "4", "1", "536870912", "node1", "node2", "3"}});
    EXPECT_EQ(texts(envs), QStringList({"PYTHON", "RLANG"}));
    ScriptEnv *python = envs->scriptEnvById(1);
    const QMap<QString, QString> expected{
        {"command", "(null)"}, {"input", "csv"},      {"output", "(null)"},     {"maxthreads", "0"},
        {"maxlocalthreads", "2"}, {"ramrequired", "0"}, {"onnodes", ""},      {"notonnodes", "(null)"},
        {"numexternalscripts", "0"}, {"objectprivtext", "PYTHON"}, {"name", "PYTHON"}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(python->property(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(envs->scriptEnvById(2)->property(QStringLiteral("ramrequired")), QLatin1String("536870912"));
    EXPECT_TRUE(root->isScriptEnvName(QStringLiteral("rlang")));
    EXPECT_EQ(python->privilegesItem()->objectName(), QLatin1String("scriptEnvprivileges"));
}

// ---------------------------------------------------------------- root services

TEST_F(AdminModel, LoginRestrictionsNeedKnownNamesAndAConnection)
{
    loadUsersAndGroups();
    deliver(root->secClasses(false), {{"2", "STRICT", "8", "1", "5", "90", "5", "180", "60"}});
    const struct {
        int kind;
        const char *name;
        const char *error;
    } cases[] = {
        {1, "anna", "Unknown user."},
        {1, "ANALYSTS", "Unknown user."},
        {0, "strict", "Unknown security class."},
        {1, "ANNA", "Not connected."},
        {0, "STRICT", "Not connected."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool add : {true, false}) {
            QString error;
            const bool sent = add ? root->addLoginRestriction(c.kind, QLatin1String(c.name), true, QString(),
                                                              QString(), QString(), &error)
                                  : root->deleteLoginRestriction(c.kind, QLatin1String(c.name), true, QString(),
                                                                 QString(), QString(), &error);
            EXPECT_FALSE(sent);
            EXPECT_EQ(error, QLatin1String(c.error));
        }
    }
    EXPECT_FALSE(root->addLoginRestriction(1, QStringLiteral("nobody"), false, {}, {}, {}, nullptr));
}

} // namespace

int main(int argc, char **argv)
{
    return qvctest::runGuiTests(argc, argv, registerMetadataCreator);
}
