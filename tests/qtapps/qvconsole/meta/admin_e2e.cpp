// Privileges, users and groups, connectors and script environments, and
// the root's server work (aborts, login restrictions, queues, RAM stores)
// against qvtestserver with the console's fixture, through unixODBC and the
// driver. The server's statement log is the oracle for what was sent.
// Tests that change the fixture's rows put them back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <memory>
#include <string>

#include "qtapps/qvconsole/meta/qvc_connectors.h"
#include "qtapps/qvconsole/meta/qvc_extscripts.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_metadata_admin.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "objectmodel_fixture.h"

namespace {

using Rows = QList<QStringList>;

// A callback target for the queue questions. Tests wait on the running count, so each further
// answer is awaited as the next number.
struct Asker : public QObject, public CallbackObject
{
    int calls = 0;
    void callback() override { ++calls; }
};


// The tests share one server, started once for the suite, but each opens its own connection and so
// gets its own metadata tree. Rows changed on the server are therefore seen by later tests, while
// cached state in a tree is not.
class AdminE2e : public ObjectModel
{
public:
    static void SetUpTestSuite()
    {
        // A log left by an earlier run would add its statements to the ones the tests count.
        QFile::remove(logPath("main"));
        // CARL may not read the sessions nor the login restrictions, so his
        // aborts and deletes are refused.
        startServer({"--fixture", fixturePath(), "--log-statements", logPath("main").toStdString(), "--version",
                     "70902", "--user", "fred:fred-pw", "--user", "carl:carl-pw", "--deny-read",
                     "CARL:OXA_CURSESSIONS", "--deny-read", "CARL:OXA_LOGIN_RESTRICT"});
    }

protected:
    // The root of a new connection once its set-up has ended; the server
    // logs to logPath(logName).
    Metadata *rootOf(int serverPort, const QString &logName, const QString &user = QStringLiteral("sys"),
                     const QString &password = QStringLiteral("sys"))
    {
        // The order matters: the first load must be over before the recorded callbacks are cleared
        // and the log is marked, or late statements of the set-up would be counted as the test's
        // own. The mark is set in the main log whatever logName says, so a test with another
        // server marks that server's log itself.
        Metadata *root = setUpRoot(connect(serverPort, user, password));
        // The schemas' first load, sent at the end of the set-up, is over.
        EXPECT_TRUE(readsDone(root, StatementLog{logPath(logName.toStdString())}));
        callbacks.calls.clear();
        mainLog.setMark();
        return root;
    }
    Metadata *rootAs(const QString &user = QStringLiteral("sys"), const QString &password = QStringLiteral("sys"))
    {
        return rootOf(port(), QStringLiteral("main"), user, password);
    }

    static bool loaded(QueriedItem *item)
    {
        // The spy is connected before the request, so a completion that comes at once is not
        // missed. After 60 seconds without one the result is false.
        QSignalSpy done(item, &QueriedItem::itemUpdateComplete);
        item->requestUpdate();
        return QTest::qWaitFor([&] { return !done.isEmpty(); }, 60000);
    }
    // Users and groups from one statement, then the membership: two
    // notices of the Users collection.
    static bool usersLoaded(Metadata *root)
    {
        // The spy must exist before loadUsers for the same reason: a missed first notice would
        // leave the count at one until the timeout.
        QSignalSpy updated(root, &Metadata::objectUpdated);
        root->users()->loadUsers();
        return QTest::qWaitFor(
            [&] {
                // The count starts anew at each poll, since the loop walks through the whole list
                // of recorded signals. Notices about other objects are skipped, as they say
                // nothing about the membership.
                int seen = 0;
                for (const QList<QVariant> &args : updated)
                    seen += args.at(0).value<DataItem *>() == root->users();
                return seen >= 2;
            },
            60000);
    }

    // Rows of a statement of sys on a connection of the test's own.
    Rows asSys(const QString &sql, int serverPort = 0)
    {
        // Each call opens a connection of its own, so the test's statements use neither the root's
        // connection nor its cached results. Port 0 stands for the suite's server. A failed
        // connection is recorded as a failure and gives no rows, so callers check the size before
        // they index.
        SQLExecutor own(&env);
        if (!SQL_SUCCEEDED(own.connectToServer(driverName, QStringLiteral("127.0.0.1"), serverPort ? serverPort : port(),
                                               QStringLiteral("sys"), QStringLiteral("sys"), false))) {
            ADD_FAILURE() << "no connection";
            return {};
        }
        // Without a receiver the job can be read as soon as execute returns. It belongs to this
        // function, which copies the values out as text before deleting it.
        SQLProcessorJob *job = own.processor()->execute(sql, nullptr);
        EXPECT_FALSE(job->errored) << sql.toStdString() << ": " << job->errorMessage.toStdString();
        Rows rows;
        for (int i = 0; i < job->resultRowCount(); ++i) {
            QStringList values;
            for (const QVariant &value : job->resultRow(i)->values())
                values << value.toString();
            rows << values;
        }
        delete job;
        return rows;
    }
    QString userId(const char *name)
    {
        // The name is put into the literal unchanged, so it must not contain a quote. Groups are
        // found as well as users, since both have their rows in this table; an unknown name gives
        // an empty string.
        const Rows rows = asSys(QStringLiteral("select ID from SYS.OXA_USER where NAME = '%1'").arg(QLatin1String(name)));
        return rows.isEmpty() ? QString() : rows[0][0];
    }

    // Turns the children of a listing into plain text rows. A null value becomes an empty string,
    // so expected rows write "" for it.
    static Rows rowsOf(DataItem *item)
    {
        Rows rows;
        for (DataItem *row : item->childList()) {
            QStringList values;
            for (const QVariant &value : row->values())
                values << value.toString();
            rows << values;
        }
        // Sorted so that comparisons don't depend on the order in which the server returns grants.
        // Expected rows have to be written in the same order: by user name, then by privilege, and
        // so on.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Loads a listing and compares its labels and its rows (sorted; the
    // system's own grants to SYS, if any, are not the fixture's).
    static void expectListing(const char *kind, PrivilegesItem *item, const QStringList &expectedLabels,
                              const Rows &expectedRows)
    {
        SCOPED_TRACE(kind);
        // A fatal failure leaves just this helper, so the caller's loop still goes on to the next
        // kind.
        ASSERT_TRUE(loaded(item));
        EXPECT_EQ(labels(item), expectedLabels);
        Rows rows = rowsOf(item);
        // Removing rows keeps the sorted order of the rest, so no second sort is needed before the
        // comparison.
        rows.erase(std::remove_if(rows.begin(), rows.end(), [](const QStringList &r) { return r[0] == "SYS"; }),
                   rows.end());
        EXPECT_EQ(rows, expectedRows);
    }
    // For a listing itself values() gives the column headings, where the same call on one of its
    // children gives that row's values.
    static QStringList labels(DataItem *item)
    {
        QStringList out;
        for (const QVariant &label : item->values())
            out << label.toString();
        return out;
    }
    // Unlike rowsOf this doesn't sort, so comparing its result also checks the order of the
    // children.
    static QStringList texts(DataItem *item)
    {
        QStringList out;
        for (DataItem *child : item->childList())
            out << child->text();
        return out;
    }
    // The match is exact, including case. A missing child gives nullptr, and qobject_cast turns
    // both that and an object of the wrong class into nullptr, so one assertion after the casts
    // covers both.
    static DataItem *childNamed(DataItem *collection, const QString &text)
    {
        for (DataItem *child : collection->childList()) {
            if (child->text() == text)
                return child;
        }
        return nullptr;
    }

};

// ---------------------------------------------------------------- the privilege catalogue

TEST_F(AdminE2e, PrivilegesNodeHoldsTheDomainsWithTheirPrivileges)
{
    Metadata *root = rootAs();
    Domains *domains = root->domains();
    ASSERT_TRUE(refreshed(root, domains));
    ASSERT_EQ(domains->childCount(), 13);
    for (DataItem *domain : domains->childList())
        EXPECT_FALSE(domain->icon().isNull()) << domain->text().toStdString();
    Privileges *privileges = root->privileges();
    ASSERT_TRUE(refreshed(root, privileges));
    EXPECT_EQ(privileges->property(QStringLiteral("hasPrivileges")), valueTrue);

    const QList<Privilege *> tables = root->privilegesInDomain(3, -1);
    QStringList texts;
    // The texts are collected in the order the tree returns them and compared with the server's
    // own "order by TEXT", so this checks the sorting as well as the content.
    for (Privilege *privilege : tables) {
        texts << privilege->text();
        if (privilege->privilegeNumber() == 512) {
            EXPECT_EQ(privilege->property(QStringLiteral("privilege")), QLatin1String("drop"));
        }
    }
    QStringList expected;
    for (const QStringList &row : asSys(QStringLiteral("select TEXT from SYS.OXA_ALLPRIVS_TEXT where DOMAIN = 3 "
                                                       "order by TEXT")))
        expected << row[0];
    EXPECT_EQ(texts, expected);
    const QList<Privilege *> plugins = root->privilegesInDomain(7, -1);
    ASSERT_FALSE(plugins.isEmpty());
    // The two properties differ for this domain, "module" against "plugin", so neither can be
    // derived from the other.
    EXPECT_EQ(plugins[0]->property(QStringLiteral("ondomain")), QLatin1String("module"));
    EXPECT_EQ(plugins[0]->property(QStringLiteral("domain")), QLatin1String("plugin"));

    // Both are loaded once per connection.
    mainLog.setMark();
    domains->update();
    privileges->update();
    // An empty match proves something only once the statements caused by the two updates have had
    // time to arrive, hence the wait before the log is read.
    ASSERT_TRUE(readsDone(root, mainLog));
    EXPECT_TRUE(mainLog.matching(QStringLiteral("OXA_ALLPRIVS")).isEmpty());
}

// ---------------------------------------------------------------- privileges listings

TEST_F(AdminE2e, EachKindListsTheGrantsOnItsObject)
{
    Metadata *root = rootAs();
    // The lookups below search children that are already loaded, so each collection has to be
    // filled first. The users' load also fills the groups, and the queues are read with a blocking
    // call.
    ASSERT_TRUE(usersLoaded(root));
    ASSERT_TRUE(refreshed(root, root->connectors()));
    ASSERT_TRUE(refreshed(root, root->scriptEnvs()));
    ASSERT_TRUE(refreshed(root, root->plugins()));
    ASSERT_TRUE(root->queues());
    root->queues()->updateAndWait();

    auto *dave = qobject_cast<User *>(childNamed(root->users(), QStringLiteral("DAVE")));
    auto *analysts = qobject_cast<User *>(childNamed(root->usersAndGroups(), QStringLiteral("ANALYSTS")));
    auto *plugin = qobject_cast<Plugin *>(childNamed(root->plugins(), QStringLiteral("GEO")));
    auto *queue = qobject_cast<Queue *>(childNamed(root->queues(), QStringLiteral("batch")));
    auto *connector = qobject_cast<Connector *>(childNamed(root->connectors(), QStringLiteral("FILES")));
    auto *scriptEnv = qobject_cast<ScriptEnv *>(childNamed(root->scriptEnvs(), QStringLiteral("PYTHON")));
    ASSERT_TRUE(dave && analysts && plugin && queue && connector && scriptEnv);

    const QStringList three{"USERNAME", "PRIVILEGE", "CAN_GRANT"};
    // Each entry pairs a listing with its headings and its rows in sorted order, leaving out
    // grants to SYS, which expectListing removes. The system listing alone among these has a SCOPE
    // column, and it mixes two scopes: "system" for rights such as Create User and "system wide"
    // for Select Any Table.
    const struct {
        const char *kind;
        PrivilegesItem *item;
        QStringList labels;
        Rows rows;
    } cases[] = {
        {"system",
         root->systemPrivilegesItem(),
         three + QStringList{"SCOPE"},
         {{"ANNA", "Create Group", "no", "system"},
          {"ANNA", "Create Queue", "no", "system"},
          {"ANNA", "Create Schema", "yes", "system"},
          {"ANNA", "Create Security Class", "no", "system"},
          {"ANNA", "Create User", "no", "system"},
          {"ANNA", "Lock System", "no", "system"},
          {"DAVE", "Select Any Table", "no", "system wide"}}},
        {"user", dave->privilegesItem(), three, {{"ANNA", "Add Key", "no"}, {"ANNA", "Password", "no"}}},
        {"group", analysts->groupPrivilegesItem(), three, {{"ANNA", "Add Member", "yes"}, {"ANNA", "Remove Member", "no"}}},
        {"plugin", plugin->privilegesItem(), three, {{"DAVE", "Execute", "no"}}},
        {"queue", queue->privilegesItem(), three, {{"DAVE", "Use", "no"}}},
        {"connector", connector->privilegesItem(), three, {{"ANNA", "Drop", "no"}, {"ANNA", "Use", "yes"}}},
        {"script environment", scriptEnv->privilegesItem(), three, {{"ANNA", "Use", "no"}}},
    };
    for (const auto &c : cases)
        expectListing(c.kind, c.item, c.labels, c.rows);
    // Errors are recorded as text that starts with "error|". rootOf emptied the list, so anything
    // found here was reported while these listings were loaded.
    EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty()) << callbacks.calls.join('\n').toStdString();
    // The literal form names the object's id.
    EXPECT_EQ(mainLog.matching(QStringLiteral("p.object_id = %1 and p.domain=9 and pt.domain = 9").arg(connector->id())).size(),
              1);
}

// The schemas' objects of the fixture once the tree's first load is in.
struct SchemaObjects
{
    // These point into the root's tree and are not owned here. They stay null until
    // schemaObjectsLoaded finds the object, and it looks them up again at each poll.
    Schema *sales = nullptr;
    Schema *stock = nullptr;
    TableOrView *orders = nullptr;
    TableOrView *customers = nullptr;
    TableOrView *cheapItems = nullptr;
    ExtScript *score = nullptr;
};

// One line for each item with its text and class, indented by two spaces per level. It is streamed
// into an assertion, so the tree is walked only when that assertion fails.
QString dump(DataItem *item, int depth = 0)
{
    QString out = QString(depth * 2, QLatin1Char(' ')) + item->text() + QLatin1Char(' ') + item->metaObject()->className() + QLatin1Char('\n');
    for (DataItem *child : item->childList())
        out += dump(child, depth + 1);
    return out;
}

// Works in two stages, because the objects hang below their schemas: first it waits until both
// schemas are listed, then it requests their objects and waits for the four the tests use. The
// result is false if either stage takes longer than 60 seconds.
bool schemaObjectsLoaded(Metadata *root, SchemaObjects *out)
{
    // A null collection counts as "not found yet", so polling can go on while a schema has no such
    // collection.
    const auto find = [](DataItem *collection, const char *name) -> DataItem * {
        if (!collection)
            return nullptr;
        for (DataItem *child : collection->childList()) {
            if (child->text() == QLatin1String(name))
                return child;
        }
        return nullptr;
    };
    // The list comes with the root's set-up; the objects as the database
    // view asks for them.
    if (!QTest::qWaitFor(
            [&] {
                out->sales = qobject_cast<Schema *>(find(root->schemas(), "SALES"));
                out->stock = qobject_cast<Schema *>(find(root->schemas(), "STOCK"));
                return out->sales && out->stock;
            },
            60000))
        return false;
    root->schemas()->loadObjects();
    root->schemas()->loadExtScripts();
    return QTest::qWaitFor(
        [&] {
            // The first wait ended with both schemas found, so sales and stock can be dereferenced
            // in this one.
            out->orders = qobject_cast<TableOrView *>(find(out->sales->tables(), "ORDERS"));
            out->customers = qobject_cast<TableOrView *>(find(out->sales->tables(), "CUSTOMERS"));
            out->cheapItems = qobject_cast<TableOrView *>(find(out->stock->views(), "CHEAP_ITEMS"));
            out->score = qobject_cast<ExtScript *>(find(out->sales->extScripts(), "SCORE"));
            return out->orders && out->customers && out->cheapItems && out->score;
        },
        60000);
}

TEST_F(AdminE2e, SchemaTableViewAndScriptListings)
{
    Metadata *root = rootAs();
    SchemaObjects objects;
    ASSERT_TRUE(schemaObjectsLoaded(root, &objects)) << dump(root->schemas()).toStdString();
    // The server formats a column grant's column number.
    const Rows column = asSys(QStringLiteral("select cast(to_char(OBJECT_ID2, '999') as varchar(3)) from "
                                             "SYS.OXA_PRIVS where DOMAIN = 4 and OBJECT_ID = %1")
                                  .arg(objects.customers->id()));
    // The first value is used in the expected rows below, so exactly one column grant must exist.
    // Taking its text from the server avoids assuming how the number is padded.
    ASSERT_EQ(column.size(), 1);
    const QStringList three{"USERNAME", "PRIVILEGE", "CAN_GRANT"};
    // The schema listing tells a right on the schema itself ("schema") from one on its contents
    // ("schema wide"). For tables COLUMNS is "all", or the column's number when the grant covers
    // one column. The view has no grants apart from any to SYS, so its headings are checked
    // against an empty list.
    const struct {
        const char *kind;
        PrivilegesItem *item;
        QStringList labels;
        Rows rows;
    } cases[] = {
        {"schema",
         objects.sales->privilegesItem(),
         three + QStringList{"SCOPE"},
         {{"DAVE", "Create Table", "no", "schema"}, {"DAVE", "Create View", "no", "schema"}}},
        {"schema wide", objects.stock->privilegesItem(), three + QStringList{"SCOPE"}, {{"ANNA", "Select", "yes", "schema wide"}}},
        {"table",
         objects.orders->privilegesItem(),
         three + QStringList{"COLUMNS"},
         {{"ANNA", "Insert", "yes", "all"}, {"ANNA", "Select", "yes", "all"}}},
        {"column", objects.customers->privilegesItem(), three + QStringList{"COLUMNS"}, {{"DAVE", "Update", "no", column[0][0]}}},
        {"view", objects.cheapItems->privilegesItem(), three + QStringList{"COLUMNS"}, {}},
        {"external script", objects.score->privilegesItem(), three, {{"DAVE", "Execute", "no"}}},
    };
    for (const auto &c : cases)
        expectListing(c.kind, c.item, c.labels, c.rows);
    EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty()) << callbacks.calls.join('\n').toStdString();
    // The listing is made once and kept. Tests rely on this when they connect a spy through one
    // call and request the update through another.
    EXPECT_EQ(objects.orders->privilegesItem(), objects.orders->privilegesItem());
}

TEST_F(AdminE2e, TwoTablesShareOnePreparation)
{
    exectest::FakeShell shell;
    // The option is set before the connection is made, and the assertion after rootAs confirms
    // that the new database took it over.
    shell.settings->setBool("options/generaloptions/useprepare", true);
    Metadata *root = rootAs();
    ASSERT_TRUE(root->database()->usePreparedStatements());
    SchemaObjects objects;
    ASSERT_TRUE(schemaObjectsLoaded(root, &objects));
    mainLog.setMark();
    // Both ask before either preparation is back.
    QSignalSpy ordersDone(objects.orders->privilegesItem(), &QueriedItem::itemUpdateComplete);
    QSignalSpy customersDone(objects.customers->privilegesItem(), &QueriedItem::itemUpdateComplete);
    // The two requests follow each other with no event loop between them, so the second table asks
    // while the first one's preparation is still under way. Waiting in between would test plain
    // reuse of a finished handle instead.
    objects.orders->privilegesItem()->requestUpdate();
    objects.customers->privilegesItem()->requestUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ordersDone.isEmpty() && !customersDone.isEmpty(); }, 60000));
    // One statement handle: the driver declares it when prepared and again
    // at its first execution, always under the same cursor name.
    const QString text = QStringLiteral("p.object_id = :H and p.domain=3 and pt.domain = 3");
    EXPECT_FALSE(mainLog.matching(text).isEmpty());
    EXPECT_EQ(mainLog.cursorsDeclaredFor(text).size(), 1);
    EXPECT_TRUE(objects.orders->privilegesItem()->preparedStatement() != SQL_NULL_HSTMT);
    // Equal handles show that the second table took over the first one's preparation instead of
    // making its own.
    EXPECT_EQ(objects.orders->privilegesItem()->preparedStatement(),
              objects.customers->privilegesItem()->preparedStatement());
    // The text with the id written into it is the unprepared form; finding it would mean that a
    // listing had bypassed the handle.
    EXPECT_TRUE(mainLog.matching(QStringLiteral("p.object_id = %1 and").arg(objects.orders->id())).isEmpty());
    // rowsOf keeps grants to SYS, so this looks for one known row instead of comparing the whole
    // list.
    Rows orders = rowsOf(objects.orders->privilegesItem());
    EXPECT_TRUE(orders.contains(QStringList({"ANNA", "Select", "yes", "all"})));
    Rows customers = rowsOf(objects.customers->privilegesItem());
    ASSERT_FALSE(customers.isEmpty());
    EXPECT_TRUE(std::any_of(customers.cbegin(), customers.cend(), [](const QStringList &r) { return r[0] == "DAVE"; }));
}

TEST_F(AdminE2e, PreparedListingsShareOnePreparationPerKind)
{
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/useprepare", true);
    Metadata *root = rootAs();
    ASSERT_TRUE(root->database()->usePreparedStatements());
    ASSERT_TRUE(refreshed(root, root->connectors()));
    auto *files = qobject_cast<Connector *>(childNamed(root->connectors(), QStringLiteral("FILES")));
    auto *archive = qobject_cast<Connector *>(childNamed(root->connectors(), QStringLiteral("ARCHIVE")));
    ASSERT_TRUE(files && archive);
    // The log shows the parameter as :H, so one text matches whichever connector's id is bound.
    const QString prepared = QStringLiteral("p.object_id = :H and p.domain=9 and pt.domain = 9");
    ASSERT_TRUE(loaded(files->privilegesItem()));
    // The number itself is left open, since one preparation can be logged more than once. What
    // counts is that loading the second connector doesn't raise it.
    const qsizetype preparations = mainLog.matching(prepared).size();
    EXPECT_GE(preparations, 1) << mainLog.since().join('\n').toStdString();
    ASSERT_TRUE(loaded(archive->privilegesItem()));
    EXPECT_EQ(mainLog.matching(prepared).size(), preparations) << "the second connector executes the cached handle";
    EXPECT_EQ(rowsOf(files->privilegesItem()), Rows({{"ANNA", "Drop", "no"}, {"ANNA", "Use", "yes"}}));
    // ARCHIVE has no grants. An empty list shows that its own id was bound to the shared handle
    // and that no rows of FILES were left over.
    EXPECT_TRUE(rowsOf(archive->privilegesItem()).isEmpty());
    EXPECT_TRUE(mainLog.matching(QStringLiteral("p.object_id = %1 and p.domain=9").arg(files->id())).isEmpty());
    // The system's listing has no parameter, prepared or not.
    ASSERT_TRUE(loaded(root->systemPrivilegesItem()));
    // The trailing space in the pattern matters: without it "p.domain=1" would also match domains
    // 10 to 13.
    EXPECT_EQ(mainLog.matching(QStringLiteral("p.object_id = 0 and p.domain=1 ")).size(), 1);
}

// ---------------------------------------------------------------- all privileges of a user

TEST_F(AdminE2e, AllPrivilegesOfAUserAndItsGroup)
{
    const QString analystsId = userId("ANALYSTS");
    // Gives the group a grant of its own before the root connects. Its object is number 2, the
    // queue batch, and it comes back below as "Use", "no", "Queue", "batch" under the group's id.
    asSys(QStringLiteral("INSERT INTO SYS.OXA_PRIVS VALUES (2, NULL, %1, 8, 1, 0)").arg(analystsId));
    Metadata *root = rootAs();
    ASSERT_TRUE(usersLoaded(root));
    auto *anna = qobject_cast<User *>(childNamed(root->users(), QStringLiteral("ANNA")));
    ASSERT_NE(anna, nullptr);
    // The argument lists the ids of groups whose grants are to be shown with the user's own. With
    // an empty list, as used for the older server below, no group is added.
    UserAllPrivilegesItem *all = anna->allPrivilegesItem({analystsId.toInt()});
    ASSERT_TRUE(loaded(all));
    EXPECT_EQ(labels(all), QStringList({"ID", "Name", "Privilege", "Can Grant", "Domain", "Object Name", "Columns"}));
    const Rows rows = rowsOf(all);
    QSet<QString> grantees;
    for (const QStringList &row : rows)
        grantees.insert(row[1]);
    // The set must match exactly, so a grant held by anyone else, SYS included, would fail the
    // test.
    EXPECT_EQ(grantees, QSet<QString>({"ANNA", "ANALYSTS"}));
    EXPECT_TRUE(rows.contains(QStringList({anna->idText(), "ANNA", "Add Key", "no", "User", "DAVE", ""})));
    EXPECT_TRUE(rows.contains(QStringList({analystsId, "ANALYSTS", "Use", "no", "Queue", "batch", ""})));
    EXPECT_TRUE(rows.contains(QStringList({anna->idText(), "ANNA", "Insert", "yes", "Table", "SALES.ORDERS", "all"})));
    EXPECT_TRUE(rows.contains(QStringList({anna->idText(), "ANNA", "Use", "no", "Script Environment", "PYTHON", ""})));
    const QStringList sent = mainLog.matching(QStringLiteral("sys.oxa_allprivs_text"));
    ASSERT_EQ(sent.size(), 1);
    // The parts are joined by " union ", so thirteen parts contain it twelve times, and the ten
    // parts sent to the older server contain it nine times.
    EXPECT_EQ(sent[0].count(QStringLiteral(" union ")), 12) << "thirteen domain parts";

    // An older server: ten parts, the same answer for the older domains.
    qvts::TestServerProcess older({"--fixture", fixturePath(), "--version", "70201", "--log-statements",
                                   logPath("older").toStdString()});
    ASSERT_TRUE(older.ok()) << older.error;
    Metadata *oldRoot = rootOf(older.port, QStringLiteral("older"));
    StatementLog olderLog{logPath("older")};
    // rootOf has set the mark in the main log, so this log needs one of its own before the
    // statements are counted.
    olderLog.setMark();
    ASSERT_TRUE(usersLoaded(oldRoot));
    auto *oldAnna = qobject_cast<User *>(childNamed(oldRoot->users(), QStringLiteral("ANNA")));
    ASSERT_NE(oldAnna, nullptr);
    ASSERT_TRUE(loaded(oldAnna->allPrivilegesItem({})));
    const QStringList oldSent = olderLog.matching(QStringLiteral("sys.oxa_allprivs_text"));
    ASSERT_EQ(oldSent.size(), 1);
    EXPECT_EQ(oldSent[0].count(QStringLiteral(" union ")), 9) << "ten domain parts";
    // Asking again with the same empty list gives the listing that was just loaded, so its rows
    // can be read without another request.
    EXPECT_TRUE(rowsOf(oldAnna->allPrivilegesItem({})).contains(
        QStringList({oldAnna->idText(), "ANNA", "Add Key", "no", "User", "DAVE", ""})));
    EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty()) << callbacks.calls.join('\n').toStdString();
    // Later tests use the same server, so the group's grant must not stay behind.
    asSys(QStringLiteral("DELETE FROM SYS.OXA_PRIVS WHERE USER_ID = %1").arg(analystsId));
}

// ---------------------------------------------------------------- users and groups

TEST_F(AdminE2e, UsersGroupsAndMembershipFollowTheServer)
{
    Metadata *root = rootAs();
    ASSERT_TRUE(usersLoaded(root));
    EXPECT_EQ(mainLog.matching(QStringLiteral("from SYS.OXA_USER order by NAME")).size(), 1) << "one statement for both";
    User *analysts = qobject_cast<User *>(childNamed(root->usersAndGroups(), QStringLiteral("ANALYSTS")));
    ASSERT_NE(analysts, nullptr);
    EXPECT_EQ(texts(analysts), QStringList({"ANNA", "DAVE"}));
    // Groups appear in usersAndGroups but not in users, although one statement fills both
    // collections.
    EXPECT_EQ(childNamed(root->users(), QStringLiteral("ANALYSTS")), nullptr);
    DataItem *dave = childNamed(root->users(), QStringLiteral("DAVE"));
    ASSERT_NE(dave, nullptr);
    EXPECT_EQ(dave->foreground(), QString());

    // DAVE revoked and out of the group on the server.
    const QString daveId = userId("DAVE");
    asSys(QStringLiteral("UPDATE SYS.OXA_USER SET STATUS = 1 WHERE NAME = 'DAVE'"));
    asSys(QStringLiteral("DELETE FROM SYS.OXA_GROUP_MEMBERS WHERE USER_ID = %1").arg(daveId));
    // Refreshing the users alone brings the new status, and with it the gray colour, but doesn't
    // read the membership again. That takes a refresh of usersAndGroups, which is why the link to
    // DAVE lasts until then.
    ASSERT_TRUE(refreshed(root, root->users()));
    EXPECT_EQ(dave->foreground(), QLatin1String("gray"));
    EXPECT_EQ(texts(analysts), QStringList({"ANNA", "DAVE"})) << "a users refresh leaves the links";
    ASSERT_TRUE(refreshed(root, root->usersAndGroups()));
    EXPECT_EQ(texts(analysts), QStringList({"ANNA"}));
    // The same pointer as before the refreshes: an existing user is updated in place and not
    // replaced, so other holders of the pointer stay valid.
    EXPECT_EQ(childNamed(root->users(), QStringLiteral("DAVE")), dave);

    asSys(QStringLiteral("UPDATE SYS.OXA_USER SET STATUS = 0 WHERE NAME = 'DAVE'"));
    // The group's id comes first, then the member's.
    asSys(QStringLiteral("INSERT INTO SYS.OXA_GROUP_MEMBERS VALUES (%1, %2)").arg(userId("ANALYSTS"), daveId));
    ASSERT_TRUE(refreshed(root, root->usersAndGroups()));
    EXPECT_EQ(texts(analysts), QStringList({"ANNA", "DAVE"}));
    EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty()) << callbacks.calls.join('\n').toStdString();
}

TEST_F(AdminE2e, QueuePriorityIsReadOnceAndSetByQuotedName)
{
    exectest::FakeShell shell;
    Metadata *root = rootAs();
    ASSERT_TRUE(usersLoaded(root));
    auto *anna = qobject_cast<User *>(childNamed(root->users(), QStringLiteral("ANNA")));
    auto *dave = qobject_cast<User *>(childNamed(root->users(), QStringLiteral("DAVE")));
    ASSERT_TRUE(anna && dave);
    EXPECT_EQ(anna->queuePriority(), 50);
    // The second call is answered from the value kept by the first, so the log shows a single read
    // for both.
    EXPECT_EQ(anna->queuePriority(), 50);
    EXPECT_EQ(mainLog.matching(QStringLiteral("pname='queue_pri'")).size(), 1);

    // DAVE has none: reported, and unknown it stays.
    EXPECT_EQ(dave->queuePriority(), -1);
    ASSERT_EQ(callbacks.calls.filter(QStringLiteral("error|Error retrieving queue priority|")).size(), 1);
    EXPECT_EQ(dave->property(QStringLiteral("queuePriority")), QLatin1String("-1"));

    anna->setQueuePriority(5);
    // The new value is visible at once, before the server has answered. The wait that follows is
    // for the statement itself, which is written to the shell's log when it has succeeded.
    EXPECT_EQ(anna->queuePriority(), 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shell.log.filter(QStringLiteral("QUEUE PRIORITY")).isEmpty(); }, 60000));
    EXPECT_EQ(shell.log.filter(QStringLiteral("QUEUE PRIORITY")),
              QStringList({"Actions:ALTER USER \"ANNA\" SET QUEUE PRIORITY TO 5;"}));
    EXPECT_EQ(mainLog.matching(QStringLiteral("SET QUEUE PRIORITY")),
              QStringList({"ALTER USER \"ANNA\" SET QUEUE PRIORITY TO 5;"}));
    // Read over a separate connection, so the 5 comes from the server and not from the value kept
    // in the tree.
    EXPECT_EQ(asSys(QStringLiteral("select pvalue from sys.oxa_all_param where pname='queue_pri' and user_id=%1")
                        .arg(anna->idText())),
              Rows({{"5"}}));

    // FRED may not change priorities: the previous value comes back.
    Metadata *fredRoot = rootAs(QStringLiteral("fred"), QStringLiteral("fred-pw"));
    ASSERT_TRUE(usersLoaded(fredRoot));
    auto *fredsAnna = qobject_cast<User *>(childNamed(fredRoot->users(), QStringLiteral("ANNA")));
    ASSERT_NE(fredsAnna, nullptr);
    // This root has its own User objects, so FRED's ANNA reads the 5 from the server and keeps it
    // as the value to return to.
    EXPECT_EQ(fredsAnna->queuePriority(), 5);
    // DAVE's missing priority has already recorded an error; clearing the list leaves only what
    // the next change reports.
    callbacks.calls.clear();
    fredsAnna->setQueuePriority(9);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !callbacks.calls.filter(QStringLiteral("error|Error updating job on queue|")).isEmpty(); }, 60000));
    // The 9 was set in advance like the 5 before it, and the refusal has put the old value back.
    EXPECT_EQ(fredsAnna->queuePriority(), 5);
    EXPECT_EQ(shell.log.filter(QStringLiteral("TO 9")), QStringList());

    anna->setQueuePriority(50);
    // The two entries are the changes to 5 and back to 50; FRED's refused change was never logged.
    // Waiting also makes sure that the fixture's value is restored before the test ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.log.filter(QStringLiteral("QUEUE PRIORITY")).size() == 2; }, 60000));
}

// ---------------------------------------------------------------- connectors and script environments

TEST_F(AdminE2e, ConnectorsAndScriptEnvironmentsShowTheirRows)
{
    // A connector with nulls where the others have their details, to see what the tool tip says
    // when there is no target to name: "external data".
    asSys(QStringLiteral("INSERT INTO SYS.OXA_EXTERNAL_CONNECTOR VALUES (7, 'LOOSE', NULL, NULL, NULL, 1, 0)"));
    Metadata *root = rootAs();
    ASSERT_TRUE(refreshed(root, root->connectors()));
    EXPECT_EQ(texts(root->connectors()), QStringList({"ARCHIVE", "FILES", "LOOSE"}));
    EXPECT_EQ(mainLog.matching(QStringLiteral("from SYS.OXA_EXTERNAL_CONNECTOR order by NAME at now")).size(), 1);
    // The green colour and the word "Activated" go with active being "1"; an inactive connector
    // has no colour of its own and the plain wording.
    const struct {
        const char *name;
        const char *foreground;
        const char *toolTip;
        const char *active;
    } connectors[] = {
        {"FILES", "green", "Activated Connector to /data/in", "1"},
        {"ARCHIVE", "", "connector to hdfs://archive", "0"},
        {"LOOSE", "green", "Activated Connector to external data", "1"},
    };
    for (const auto &c : connectors) {
        SCOPED_TRACE(c.name);
        DataItem *connector = childNamed(root->connectors(), QLatin1String(c.name));
        ASSERT_NE(connector, nullptr);
        EXPECT_EQ(connector->foreground(), QLatin1String(c.foreground));
        EXPECT_EQ(connector->toolTip(), QLatin1String(c.toolTip));
        EXPECT_EQ(connector->property(QStringLiteral("active")), QLatin1String(c.active));
        // The name is looked up in lower case although it is stored in upper case, so the check
        // must ignore case.
        EXPECT_TRUE(root->isConnectorName(QString::fromLatin1(c.name).toLower()));
    }
    EXPECT_EQ(childNamed(root->connectors(), QStringLiteral("FILES"))->property(QStringLiteral("externaltables")),
              QLatin1String("1"));

    ASSERT_TRUE(refreshed(root, root->scriptEnvs()));
    EXPECT_EQ(texts(root->scriptEnvs()), QStringList({"PYTHON", "RLANG"}));
    DataItem *rlang = childNamed(root->scriptEnvs(), QStringLiteral("RLANG"));
    const QMap<QString, QString> expected{{"command", "/usr/bin/Rscript"}, {"input", "csv"},
                                          {"output", "csv"},              {"maxthreads", "2"},
                                          {"maxlocalthreads", "1"},       {"ramrequired", "536870912"},
                                          {"onnodes", "node1"},           {"notonnodes", "node2"},
                                          {"numexternalscripts", "0"}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(rlang->property(it.key()), it.value()) << it.key().toStdString();
    EXPECT_TRUE(root->isScriptEnvName(QStringLiteral("Python")));
    // FILES exists, but as a connector. The two name checks must not answer for each other.
    EXPECT_FALSE(root->isScriptEnvName(QStringLiteral("files")));

    asSys(QStringLiteral("DELETE FROM SYS.OXA_EXTERNAL_CONNECTOR WHERE ID = 7"));
    ASSERT_TRUE(refreshed(root, root->connectors()));
    // An item waiting for its deferred deletion may still exist after the refresh. Delivering
    // these events now makes sure that it is gone before its name is looked up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(root->isConnectorName(QStringLiteral("loose")));
}

// ---------------------------------------------------------------- aborts

TEST_F(AdminE2e, AbortSessionEndsItAndReadsTheSessionsNowAndLater)
{
    exectest::FakeShell shell;
    Metadata *root = rootAs();
    SQLExecutor sleeper(&env);
    ASSERT_TRUE(SQL_SUCCEEDED(sleeper.connectToServer(driverName, QStringLiteral("127.0.0.1"), port(),
                                                      QStringLiteral("fred"), QStringLiteral("fred-pw"), false)));
    // With a receiver the statement runs in the background and its end arrives at the sink, so the
    // test can go on while the session sleeps.
    JobSink sink;
    sleeper.processor()->execute(QStringLiteral("select qv_sleep(20000)"), &sink);
    Sessions *sessions = root->sessions();
    // Each poll refreshes the sessions until the sleeping statement shows as the session's last
    // command. Aborting earlier could hit a session that isn't running anything yet. The session
    // may also be absent from the list at first, hence the null check.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            refreshed(root, sessions);
            Session *session = sessions->sessionById(sleeper.session());
            return session && session->property(QStringLiteral("lastcommand")).contains(QLatin1String("qv_sleep"));
        },
        60000));
    // The polling above has read the sessions an unknown number of times. With a new mark the
    // abort's update comes first in the log and the reads after it can be counted.
    mainLog.setMark();
    root->abortSession(sessions->sessionById(sleeper.session()));
    const QString update = QStringLiteral("update SYS.OXA_CURSESSIONS set ABORT=2 where SESSION=%1").arg(sleeper.session());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.done; }, 60000)) << "the sleeping session ends";
    // The aborted statement has to end with an error; finishing its sleep normally would also set
    // done.
    EXPECT_FALSE(sink.error.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.log.contains(QStringLiteral("Actions:") + update); }, 60000));
    // Two statements are the update and the read that follows it directly. Their order is checked
    // next, as a read sent before the update would still show the session.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainLog.matching(QStringLiteral("CURSESSIONS")).size() >= 2; }, 60000));
    QStringList sent = mainLog.matching(QStringLiteral("CURSESSIONS"));
    EXPECT_EQ(sent[0], update);
    EXPECT_TRUE(sent[1].startsWith(QStringLiteral("select"))) << sent[1].toStdString();
    // The second read comes about five seconds later: the test waits for it,
    // and then for its rows, which land some time after the statement is sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainLog.matching(QStringLiteral("CURSESSIONS")).size() >= 3; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sessions->sessionById(sleeper.session()) == nullptr; }, 60000))
        << "the aborted session leaves the list";
}

TEST_F(AdminE2e, ARejectedAbortIsReportedAndNotLogged)
{
    exectest::FakeShell shell;
    Metadata *root = rootAs(QStringLiteral("carl"), QStringLiteral("carl-pw"));
    // abortQuery needs no more than an item with a session's id, so a bare DataItem is enough. The
    // id is that of CARL's own connection.
    DataItem session;
    session.setId(root->database()->executor()->session());
    root->abortQuery(&session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !callbacks.calls.filter(QStringLiteral("error|Abort Query|")).isEmpty(); },
                                60000));
    EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|Abort Query|"))[0].contains(QLatin1String("no privilege")));
    // The two checks that follow expect nothing, so statements still on their way must be given
    // time to arrive first.
    ASSERT_TRUE(readsDone(root, mainLog));
    EXPECT_TRUE(shell.log.filter(QStringLiteral("Actions:")).isEmpty());
    // After a refused abort the sessions are not read again, unlike after a successful one.
    EXPECT_TRUE(mainLog.matching(QStringLiteral("select")).filter(QStringLiteral("CURSESSIONS")).isEmpty());
}

// ---------------------------------------------------------------- login restrictions

TEST_F(AdminE2e, LoginRestrictionsSendTheirStatements)
{
    exectest::FakeShell shell;
    Metadata *root = rootAs();
    ASSERT_TRUE(usersLoaded(root));
    // Names are turned into ids from the loaded users and security classes, so both lists must be
    // present before the first restriction is sent.
    root->secClasses(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->secClasses(false)->childCount() == 3; }, 60000)) << "DEFAULT too";
    const QString anna = userId("ANNA");
    // Kind 1 names a user and kind 0 a security class; the other of the two columns is set to
    // NULL. Empty strings become NULL as well, and a quote inside a value is doubled. The deletes
    // write "is null" for such columns, because a comparison with = never matches a null.
    const struct {
        bool add;
        int kind;
        const char *name;
        bool prohibit;
        // The call takes the address before the interface, while the table has the interface
        // before the address. The third case fills both with different values and so would reveal
        // a swap.
        const char *protocol, *address, *interfaceName;
        QString statement;
    } cases[] = {
        {true, 1, "ANNA", true, "TCP/IP", "10.0.0.1", "",
         "insert into SYS.OXA_LOGIN_RESTRICT values(" + anna + ", NULL, 1, 'TCP/IP', NULL, '10.0.0.1')"},
        {true, 0, "STANDARD", false, "", "", "", "insert into SYS.OXA_LOGIN_RESTRICT values(NULL ,1, 0, NULL, NULL, NULL)"},
        {true, 1, "ANNA", false, "", "10.0.0.'9", "eth0",
         "insert into SYS.OXA_LOGIN_RESTRICT values(" + anna + ", NULL, 0, NULL, 'eth0', '10.0.0.''9')"},
        {false, 1, "ANNA", true, "TCP/IP", "10.0.0.1", "",
         "delete from SYS.OXA_LOGIN_RESTRICT where USER_ID=" + anna +
             " and SEC_CLASS is null and PROHIBIT=1 and NET_PROTOCOL='TCP/IP' and NET_IF_NAME is null and "
             "NET_ADDRESS='10.0.0.1'"},
        {false, 0, "STANDARD", false, "", "", "",
         "delete from SYS.OXA_LOGIN_RESTRICT where USER_ID is null and SEC_CLASS=1 and PROHIBIT=0 and NET_PROTOCOL "
         "is null and NET_IF_NAME is null and NET_ADDRESS is null"},
        {false, 1, "ANNA", false, "", "10.0.0.'9", "eth0",
         "delete from SYS.OXA_LOGIN_RESTRICT where USER_ID=" + anna +
             " and SEC_CLASS is null and PROHIBIT=0 and NET_PROTOCOL is null and NET_IF_NAME='eth0' and "
             "NET_ADDRESS='10.0.0.''9'"},
    };
    const QString restrictions = QStringLiteral("select count(*) from SYS.OXA_LOGIN_RESTRICT");
    // The three deletes undo the three adds, so an equal count at the end shows that each delete
    // matched its row, nulls and doubled quote included.
    const Rows before = asSys(restrictions);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statement.toStdString());
        mainLog.setMark();
        QString error;
        // Both methods have the same signature, so one call through a member pointer serves adds
        // and deletes.
        const auto call = c.add ? &Metadata::addLoginRestriction : &Metadata::deleteLoginRestriction;
        // True means that the name was resolved and the statement was sent. Whether the server
        // accepted it becomes known later, through the shell's log.
        ASSERT_TRUE((root->*call)(c.kind, QLatin1String(c.name), c.prohibit, QLatin1String(c.protocol),
                                  QLatin1String(c.address), QLatin1String(c.interfaceName), &error));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.log.contains(QStringLiteral("Actions:") + c.statement); }, 60000))
            << shell.log.join('\n').toStdString();
        // Exactly this one statement may touch the table; a read of the restrictions afterwards
        // would fail the comparison.
        EXPECT_EQ(mainLog.matching(QStringLiteral("OXA_LOGIN_RESTRICT")), QStringList({c.statement}));
    }
    EXPECT_EQ(asSys(restrictions), before) << "each added restriction was deleted again";

    // Unknown names send nothing.
    mainLog.setMark();
    // Three ways to miss: the name is compared with case, a group doesn't count as a user here,
    // and the last name doesn't exist.
    for (const char *name : {"anna", "ANALYSTS", "NOBODY"}) {
        QString error;
        EXPECT_FALSE(root->addLoginRestriction(1, QLatin1String(name), true, {}, {}, {}, &error));
        EXPECT_EQ(error, QLatin1String("Unknown user.")) << name;
    }
    QString error;
    EXPECT_FALSE(root->deleteLoginRestriction(0, QStringLiteral("LAX"), true, {}, {}, {}, &error));
    EXPECT_EQ(error, QLatin1String("Unknown security class."));
    ASSERT_TRUE(readsDone(root, mainLog));
    EXPECT_TRUE(mainLog.matching(QStringLiteral("OXA_LOGIN_RESTRICT")).isEmpty());
}

TEST_F(AdminE2e, AFailingDeleteSaysSo)
{
    exectest::FakeShell shell;
    Metadata *root = rootAs(QStringLiteral("carl"), QStringLiteral("carl-pw"));
    ASSERT_TRUE(usersLoaded(root));
    qvctest::ModalAnswerer answerer;
    // The answer is arranged before the call, since the message box is modal and would otherwise
    // wait for a user to close it.
    answerer.press(QMessageBox::Ok);
    QString error;
    // The call itself still succeeds, because DAVE is known and the statement goes out. CARL's
    // missing right shows only when the server refuses it, and then in the message box and not in
    // error.
    ASSERT_TRUE(root->deleteLoginRestriction(1, QStringLiteral("DAVE"), true, QStringLiteral("TCP/IP"),
                                             QStringLiteral("10.0.0.1"), QString(), &error));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer.seen().isEmpty(); }, 60000));
    EXPECT_EQ(answerer.seen()[0].title, QLatin1String("Failed to delete login restriction."));
    // The line break at the end of the prefix shows that more text follows the title's sentence on
    // a new line.
    EXPECT_TRUE(answerer.seen()[0].text.startsWith(QLatin1String("Failed to delete login restriction.\n")));
    EXPECT_TRUE(shell.log.filter(QStringLiteral("Actions:")).isEmpty());
}

// ---------------------------------------------------------------- queues and RAM stores

TEST_F(AdminE2e, QueueMembersAndTheDefaultQueueFollowTheParameters)
{
    Metadata *root = rootAs();
    ASSERT_TRUE(usersLoaded(root));
    Queues *queues = root->queues();
    ASSERT_NE(queues, nullptr);
    queues->updateAndWait();
    Queue *standard = queues->queueById(1);
    Queue *batch = queues->queueById(2);
    Queue *interactive = queues->queueById(3);
    ASSERT_TRUE(standard && batch && interactive);
    auto *anna = qobject_cast<User *>(childNamed(root->users(), QStringLiteral("ANNA")));
    auto *dave = qobject_cast<User *>(childNamed(root->users(), QStringLiteral("DAVE")));

    // Without a callback: the list as known, nothing read.
    EXPECT_TRUE(root->queueMembers(nullptr, batch, true).isEmpty());
    ASSERT_TRUE(readsDone(root, mainLog));
    EXPECT_TRUE(mainLog.matching(QStringLiteral("OXA_USER_PARAM")).isEmpty());
    Asker asker;
    // The answer is what is known at the moment, here nothing yet. The same call starts the read,
    // and the callback tells when asking again is worthwhile.
    EXPECT_EQ(root->defaultQueue(&asker, false), nullptr) << "unknown until read";
    ASSERT_TRUE(QTest::qWaitFor([&] { return asker.calls == 1; }, 60000));
    EXPECT_EQ(root->currentDefaultQueue(), standard);
    root->queueMembers(&asker, batch, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asker.calls == 2; }, 60000));
    using Members = QList<QPair<User *, bool>>;
    // The second value of a pair tells whether the user is there by default. DAVE and ANNA have a
    // queue of their own set, so theirs is false.
    EXPECT_EQ(root->queueMembers(nullptr, batch, false), Members({{dave, false}}));
    EXPECT_EQ(root->queueMembers(nullptr, interactive, false), Members({{anna, false}}));
    // Users without a queue of their own belong to the default queue and are marked true. ANNA is
    // missing because she is assigned to interactive, and groups are left out.
    const Members byDefault = root->queueMembers(nullptr, standard, false);
    EXPECT_FALSE(byDefault.isEmpty());
    for (const auto &member : byDefault) {
        EXPECT_TRUE(member.second);
        EXPECT_NE(member.first, anna);
        EXPECT_FALSE(member.first->isGroup());
    }
    // One read of the parameters has answered for all three queues.
    EXPECT_EQ(mainLog.matching(QStringLiteral("from OXA_USER_PARAM where PNAME='queue_num'")).size(), 1);

    // The server's default moves to batch, then loses its row: queue 1.
    asSys(QStringLiteral("UPDATE SYS.OXA_PARAM SET PVALUE = '2' WHERE PNAME = 'queue_num'"));
    // Passing true asks for a new read although a value is known. The call still returns the old
    // queue, and the new one is there once the callback has come.
    EXPECT_EQ(root->defaultQueue(&asker, true), standard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asker.calls == 3; }, 60000));
    EXPECT_EQ(root->currentDefaultQueue(), batch);
    asSys(QStringLiteral("DELETE FROM SYS.OXA_PARAM WHERE PNAME = 'queue_num'"));
    // Without a callback there is no count to wait for, so the test polls the current value until
    // it falls back to queue 1.
    root->defaultQueue(nullptr, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->currentDefaultQueue() == standard; }, 60000));
    // Puts the deleted row back with its first value, 1, for the tests that share this server.
    asSys(QStringLiteral("INSERT INTO SYS.OXA_PARAM VALUES ('queue_num', '1')"));
}

TEST_F(AdminE2e, RamStoresAreCountedOnce)
{
    // Read before the root exists, so that this statement lies before the log's mark and doesn't
    // add to the count at the end.
    const Rows expected = asSys(QStringLiteral("select count(*) from sys.oxa_process where type='rs'"));
    ASSERT_EQ(expected.size(), 1);
    Metadata *root = rootAs();
    // The result is at least 1: a server that lists no such process still counts as one. The
    // second call is answered from the kept number, which is why the log shows a single read.
    EXPECT_EQ(root->ramStoreCount(), std::max(1, expected[0][0].toInt()));
    EXPECT_EQ(root->ramStoreCount(), std::max(1, expected[0][0].toInt()));
    EXPECT_EQ(mainLog.matching(QStringLiteral("oxa_process")).size(), 1);
}

} // namespace

int main(int argc, char **argv)
{
    return qvctest::runGuiTests(argc, argv, registerMetadataCreator);
}
