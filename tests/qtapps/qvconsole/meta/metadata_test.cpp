// The root of a connection's object tree as the connection makes it: one
// root per connection, the callback interface of whoever asked first, the
// reports it forwards, and the whole tree deleted with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <QCoreApplication>
#include <QMimeData>
#include <QEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <sql.h>
#include <sqlext.h>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/exec/fake_shell.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_objectcollections.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/qvc_views.h"
#include "qtapps/qvconsole/support/gui_test_main.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "recording_callbacks.h"

namespace {

using metatest::RecordingCallbacks;

// Every test gets its own environment handle and Database, so no root, name set or tree is shared
// between tests. A test that deletes the database itself must set the pointer to null afterwards,
// because TearDown deletes it again.
class MetadataRoot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, which
        // then meets the null defaults of the members below.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        // ODBC wants the version set on the environment before a connection handle can be
        // allocated from it, so this comes before the Database is made.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        database = new Database(&env);
        // Not reachable: the login stays, the version is 0.0.0.
        database->connectToServer(QStringLiteral("qv no such driver"), QStringLiteral("dbhost"), 1234,
                                  QStringLiteral("SYS"), QStringLiteral("pw"));
    }
    void TearDown() override
    {
        // Does nothing when the test has already deleted the database and cleared the pointer.
        delete database;
        // The worker has ended: its finished jobs reach their receivers,
        // then what was handed to deferred deletion goes.
        QCoreApplication::sendPostedEvents();
        // Qt leaves deferred deletions alone in a plain sendPostedEvents() at the loop level where
        // they were requested. They have to be asked for by type, and a root deleted with its
        // connection would otherwise outlive the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Comes last: ODBC refuses to free an environment while a connection allocated from it
        // still exists.
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // Outlives the roots, which may still report while the test ends.
    RecordingCallbacks callbacks;
    SQLHENV env = SQL_NULL_HENV;
    Database *database = nullptr;
};

TEST_F(MetadataRoot, FirstAskerDecidesTheCallbacks)
{
    // This first call, without callbacks, makes the root. The later call with callbacks gets the
    // same pointer back, and its argument is not taken over.
    Metadata *root = database->metadata();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(database->metadata(&callbacks), root);
    root->setStatusText(QStringLiteral("Loading"));
    root->showError(QStringLiteral("h"), QStringLiteral("m"), QStringLiteral("s"));
    EXPECT_TRUE(callbacks.calls.isEmpty()) << "a root made without callbacks stays silent";
    // The text is built from the login given to connectToServer, so it is complete although the
    // connection failed. Version 0.0.0 lies below both thresholds asked for next.
    EXPECT_EQ(root->text(), QStringLiteral("System: dbhost:1234 as SYS"));
    EXPECT_EQ(root->objectName(), QStringLiteral("system"));
    EXPECT_FALSE(root->serverAtLeast720());
    EXPECT_FALSE(root->serverAtLeast792());
}

TEST_F(MetadataRoot, ForwardsReportsToItsCallbacks)
{
    Metadata *root = database->metadata(&callbacks);
    // Asking without callbacks afterwards neither makes a second root nor takes the callbacks
    // away; the reports below still arrive.
    EXPECT_EQ(database->metadata(), root);
    root->setStatusText(QStringLiteral("Loading schemas"));
    root->showError(QStringLiteral("Heading"), QStringLiteral("Message"), QStringLiteral("select 1"));
    // A null job is allowed: a fixed message stands in for the job's error, and the statement
    // field stays empty.
    root->reportJobError(QStringLiteral("No job"), nullptr);
    // The job is on the stack, so reportJobError may read its message and statement but must not
    // take ownership of it.
    SQLProcessorJob job;
    job.sql = QStringLiteral("select * from t");
    job.errorMessage = QStringLiteral("42S02 no such table");
    root->reportJobError(QStringLiteral("Listing failed"), &job);
    // The whole list is compared, so one extra report would fail the test. No events are processed
    // before this point, which keeps out reports that arrive with finished jobs.
    EXPECT_EQ(callbacks.calls, QStringList({"status|Loading schemas", "error|Heading|Message|select 1",
                                            "error|No job|invalid SQL Processor Job|",
                                            "error|Listing failed|42S02 no such table|select * from t"}));
}

TEST_F(MetadataRoot, GoesLaterWithItsConnectionAndTakesTheWholeTree)
{
    // A QPointer turns null when its object is destroyed, so it can be tested after the deletion
    // without touching freed memory.
    QPointer<Metadata> root = database->metadata();
    auto *collection = new DataItem;
    auto *shared = new DataItem;
    root->appendChild(collection);
    collection->appendChild(shared);
    DataItem elsewhere;
    // The same item now has two parents, one inside the tree and one outside. Deleting the tree
    // must destroy it and also take it out of the outside parent, or that parent would be left
    // with a dangling child.
    elsewhere.appendChild(shared);
    QPointer<DataItem> sharedGuard = shared;

    delete database;
    database = nullptr;
    EXPECT_FALSE(root.isNull()) << "deleted by the event loop, not at once";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(root.isNull());
    EXPECT_TRUE(sharedGuard.isNull()) << "items held elsewhere go with the tree too";
    EXPECT_EQ(elsewhere.childCount(), 0);
}

// Set-up on a connection that never came up: every probe fails, and the
// tree holds what every server has, in its fixed order.
TEST_F(MetadataRoot, SetUpWithoutServerKeepsTheCollectionsEveryServerHas)
{
    Metadata *root = database->metadata(&callbacks);
    // Set-up runs through events, so the tree is not complete when metadata() returns. The test
    // takes the empty status text as the sign that set-up is over, and gives up after five
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return callbacks.calls.contains(QStringLiteral("status|")); }, 5000));
    QStringList texts;
    for (DataItem *child : root->childList())
        texts << child->text();
    // An exact comparison, so it checks the order and also that no further collection was added
    // after the probes failed.
    EXPECT_EQ(texts, QStringList({"Schemas", "Users", "Groups", "Security Classes", "Privileges", "Sessions"}));
    // A collection the server does not offer is null rather than empty, so callers have to check
    // these accessors before use.
    EXPECT_EQ(root->plugins(), nullptr);
    EXPECT_EQ(root->queues(), nullptr);
    EXPECT_FALSE(root->hasPluginsTable());
    EXPECT_EQ(root->privileges()->parentCount(), 0) << "kept by the root, not in the tree";
}

TEST_F(MetadataRoot, LoginRestrictionJobs)
{
    exectest::FakeShell shell;
    Metadata *root = database->metadata();
    struct Case {
        int tag;
        const char *title;
    };
    // The tag alone tells the root which action has finished: 1 is the creation of a restriction,
    // 2 its deletion.
    for (const Case &c : {Case{1, "Failed to create login restriction."}, Case{2, "Failed to delete login restriction."}}) {
        // Has to exist before the event is handled. The message box is modal and blocks inside the
        // handler, so nothing after that point could press its button.
        qvctest::ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        auto *job = new SQLProcessorJob;
        job->tag = c.tag;
        job->errored = true;
        job->errorMessage = QStringLiteral("NR0001 no such user");
        // Posted, not sent, so that the box opens while qWaitFor processes events. The event
        // belongs to Qt once posted, and the job goes to the receiver with it.
        QCoreApplication::postEvent(root, new SQLProcessorEvent(SQLProcessorEvent::finishedType, job, 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer.seen().isEmpty(); }, 5000));
        EXPECT_EQ(answerer.seen()[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(answerer.seen()[0].text, QString::fromLatin1(c.title) + QStringLiteral("\nNR0001 no such user"));
        EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Warning);
    }
    EXPECT_TRUE(shell.log.isEmpty()) << "a failure is not an action";

    auto *done = new SQLProcessorJob;
    done->tag = 1;
    done->sql = QStringLiteral("insert into SYS.OXA_LOGIN_RESTRICT values (5, -1, '10.0.0.1')");
    // Copied before delivery, because the job belongs to the receiver afterwards and may be gone
    // when the log is compared.
    const QString sql = done->sql;
    // sendEvent does not take ownership of the event, so it can live on the stack; only the job
    // inside it is handed over. The handler has run to its end when sendEvent returns, so the log
    // can be read at once.
    SQLProcessorEvent event(SQLProcessorEvent::finishedType, done, 0);
    QCoreApplication::sendEvent(root, &event);
    EXPECT_EQ(shell.log, QStringList({"Actions:" + sql}));
}

// Items that register their names as tables and unregister them when they
// go, as the table items do.
class NamedObject : public DataItem
{
public:
    NamedObject(Metadata *root, const QString &schema, const QString &name) : root(root)
    {
        setName(name);
        // registerTable receives nothing but the item, so the plain name and this schema-qualified
        // text must both be in place before the call.
        setProperty(keyObjectPrivText, schema + QLatin1Char('.') + name, false);
        root->registerTable(this);
    }
    ~NamedObject() override
    {
        // The item may be destroyed after the root, and the pointer is null by then. When the item
        // goes first, or as part of the root's own tree, the root is still told.
        if (root)
            root->unregisterTable(this);
    }
    QPointer<Metadata> root;
};

TEST_F(MetadataRoot, TableNamesAsTheHighlighterAsks)
{
    Metadata *root = database->metadata();
    auto *orders = new NamedObject(root, QStringLiteral("SALES"), QStringLiteral("ORDERS"));
    // Letter case is ignored, and a name counts both plain and with its schema. A schema name
    // alone is no table, and a word with SQL quotes does not match, because the names are
    // registered without quotes.
    const struct {
        const char *word;
        bool known;
    } cases[] = {{"orders", true},  {"ORDERS", true},          {"sales.orders", true},
                 {"Sales.Orders", true}, {"sales", false}, {"\"SALES\".\"ORDERS\"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(root->isTableOrViewName(QString::fromLatin1(c.word)), c.known) << c.word;
    EXPECT_FALSE(root->isExtScriptName(QStringLiteral("orders"))) << "each kind has its own set";

    // Another schema's ORDERS: the plain name stays known while either lives.
    auto *stockOrders = new NamedObject(root, QStringLiteral("STOCK"), QStringLiteral("ORDERS"));
    // Both schemas have registered ORDERS, so the plain name stands at two holders. This takes it
    // to one, and the destructor's second call for the same item must change nothing: a further
    // step down to zero would make the plain name unknown while STOCK still has its table.
    root->unregisterTable(orders); // dropped
    EXPECT_TRUE(root->isTableOrViewName(QStringLiteral("orders")));
    EXPECT_FALSE(root->isTableOrViewName(QStringLiteral("sales.orders")));
    delete orders; // and its item goes later: counted once only
    EXPECT_TRUE(root->isTableOrViewName(QStringLiteral("orders")));
    EXPECT_TRUE(root->isTableOrViewName(QStringLiteral("stock.orders")));
    // The last holder goes, and only now does the plain name become unknown.
    delete stockOrders;
    EXPECT_FALSE(root->isTableOrViewName(QStringLiteral("orders")));

    // Plugin functions are added by name, without an item, and are looked up without regard to
    // case as well.
    root->addPluginFunction(QStringLiteral("GEO_DISTANCE"));
    EXPECT_TRUE(root->isPluginFunctionName(QStringLiteral("geo_distance")));
}

TEST_F(MetadataRoot, ItemsThatUnregisterAsTheTreeGoes)
{
    QPointer<Metadata> root = database->metadata();
    DataItem *schemas = root->schemas();
    // Each destructor calls back into the root while the tree is being deleted, so the name sets
    // must still be usable when the children go. The test passes if that runs through and the root
    // is gone at the end.
    for (int i = 0; i < 3; ++i)
        schemas->appendChild(new NamedObject(root, QStringLiteral("S"), QStringLiteral("T%1").arg(i)));
    delete database;
    database = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(root.isNull());
}

TEST(ObjectKeys, OrderByDomainObjectSubObjectThenUnsignedBits)
{
    // Each comparison is decided by the first field that differs: 3 comes before 4 although the
    // later fields, 9 and 9 against 0 and 0, point the other way.
    EXPECT_TRUE(ObjectKey(3, 9, 9) < ObjectKey(4, 0, 0));
    EXPECT_TRUE(ObjectKey(4, 1, 9) < ObjectKey(4, 2, 0));
    EXPECT_TRUE(ObjectKey(4, 2, 1) < ObjectKey(4, 2, 2));
    // Equal keys must not be less than each other; ordered containers rely on this to recognise
    // duplicates.
    EXPECT_FALSE(ObjectKey(4, 2, 2) < ObjectKey(4, 2, 2));
    EXPECT_EQ(ObjectKey(), ObjectKey(-1, -1, -1));
    const ObjectKeyBits small{ObjectKey(3, 1, -1), 1};
    // Bit 63 set. Read as a signed number this would be negative and sort before 1, so the next
    // check fails if the comparison is ever made signed.
    const ObjectKeyBits high{ObjectKey(3, 1, -1), quint64(1) << 63};
    EXPECT_TRUE(small < high) << "bits compare unsigned";
    EXPECT_TRUE((ObjectKeyBits{ObjectKey(2, 1, -1), quint64(1) << 63}) < small) << "the key comes first";
}

TEST_F(MetadataRoot, CommonServicesWithoutServer)
{
    Metadata *root = database->metadata();
    const QIcon first = root->icon(QStringLiteral(":/images/nosuchicon.png"));
    EXPECT_TRUE(first.availableSizes().isEmpty());
    // An equal cacheKey means the same icon came back, so a missing image is remembered too and
    // not looked for on each request.
    EXPECT_EQ(root->icon(QStringLiteral(":/images/nosuchicon.png")).cacheKey(), first.cacheKey());

    // Two up and three down would give -1. The count stops at zero, so one leave too many does not
    // spoil later counting.
    root->adjustHooverCount(true);
    root->adjustHooverCount(true);
    for (int i = 0; i < 3; ++i)
        root->adjustHooverCount(false);
    EXPECT_EQ(root->hooverCount(), 0);

    EXPECT_EQ(root->objectForPrivilegeKey(ObjectKey(10, 1, -1)), nullptr) << "no script environments";
    // Domain 1 stands for the system as a whole: the root is returned although no object 77
    // exists.
    EXPECT_EQ(root->objectForPrivilegeKey(ObjectKey(1, 77, -1)), root);
    EXPECT_EQ(root->objectForPrivilegeKey(ObjectKey(14, 1, -1)), nullptr);
}

// A schema with the collections its loader would give it.
class LoadedSchema : public Schema
{
public:
    LoadedSchema(Metadata *root, int id) : Schema(root)
    {
        setId(id);
        // Loops over the addresses of the list members, not their values, because the members
        // themselves have to be filled for tables(), views() and extScripts() to find the new
        // items.
        for (DataItem **list : {&tableList, &viewList, &extScriptList}) {
            *list = new DataItem;
            appendChild(*list);
        }
    }
    // The new item belongs to the list it is added to; the returned pointer is for comparing only.
    DataItem *object(DataItem *list, int id)
    {
        auto *item = new DataItem;
        item->setId(id);
        list->appendChild(item);
        return item;
    }
};

TEST_F(MetadataRoot, ObjectsForPrivilegeKeys)
{
    Metadata *root = database->metadata();
    auto *sales = new LoadedSchema(root, 7);
    auto *stock = new LoadedSchema(root, 8);
    root->schemas()->appendChild(sales);
    root->schemas()->appendChild(stock);
    // The table and the script below share id 100 on purpose, and the view sits in the other
    // schema. A key is therefore resolved by its domain as well as its id, and the search has to
    // go through more than the first schema.
    DataItem *orders = sales->object(sales->tables(), 100);
    DataItem *view = stock->object(stock->views(), 101);
    DataItem *script = stock->object(stock->extScripts(), 100);
    // Domains 2 and 12 look the object id up among the schemas. Domain 3 finds tables and views
    // alike, and domain 4 gives the object that holds the sub-object, so (4, 100, 2) is the table.
    // Domain 13 looks at scripts only: 101 is a view's id and gives null.
    const struct {
        ObjectKey key;
        DataItem *expected;
    } cases[] = {
        {ObjectKey(2, 8, -1), stock},    {ObjectKey(12, 7, -1), sales},  {ObjectKey(3, 100, -1), orders},
        {ObjectKey(3, 101, -1), view},   {ObjectKey(4, 100, 2), orders}, {ObjectKey(13, 100, -1), script},
        {ObjectKey(13, 101, -1), nullptr}, {ObjectKey(8, 1, -1), nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(root->objectForPrivilegeKey(c.key), c.expected) << c.key.domain << "/" << c.key.objectId;
}

TEST_F(MetadataRoot, PrivilegesOfADomainWithinAMask)
{
    Metadata *root = database->metadata(&callbacks);
    // The domains collection is made during set-up, so it does not exist directly after metadata()
    // and has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->domains() != nullptr; }, 5000));
    auto *tables = new Domain;
    tables->setId(3);
    root->domains()->appendChild(tables);
    auto *other = new Domain;
    other->setId(5);
    root->domains()->appendChild(other);
    auto *select = new Privilege(3, 1);
    auto *insert = new Privilege(3, 2);
    auto *both = new Privilege(3, 6);
    for (Privilege *p : {select, insert, both})
        tables->appendChild(p);
    other->appendChild(new Privilege(5, 1));

    // Minus one has all bits set, so the mask excludes nothing. The privilege of domain 5 must
    // still be absent.
    EXPECT_EQ(root->privilegesInDomain(3, -1), QList<Privilege *>({select, insert, both}));
    EXPECT_EQ(root->privilegesInDomain(3, 0), QList<Privilege *>());
    // A privilege counts only if all its bits lie within the mask. With mask 3, bits 1 and 2 pass,
    // while 6 is 4 plus 2 and is left out although it shares bit 2.
    EXPECT_EQ(root->privilegesInDomain(3, 3), QList<Privilege *>({select, insert})) << "bit 4 lies outside";
}

// A refresh that arrives as a finished job: members follow the rows by id.
DataItem *rowsOf(const QList<QStringList> &rows, int columns)
{
    auto *results = new DataItem;
    for (const QStringList &values : rows) {
        auto *row = new DataItem;
        QList<QVariant> list;
        // Short rows are filled up with empty strings so that the receiver can read every column
        // it expects. For example {"2", "STRICT"} with nine columns gets seven empty values.
        for (int i = 0; i < columns; ++i)
            list << (i < values.size() ? values[i] : QString());
        row->setValues(list);
        results->appendChild(row);
    }
    // The caller owns the result item; deliver() passes it on inside a job.
    return results;
}

void deliver(QObject *receiver, DataItem *results, bool errored = false)
{
    // Stands in for the worker. The job and its results belong to the receiver once delivered, so
    // nothing is deleted here, and a results item must not be delivered twice.
    auto *job = new SQLProcessorJob;
    job->results = results;
    job->errored = errored;
    job->sql = QStringLiteral("select ...");
    job->errorMessage = errored ? QStringLiteral("HY000 failed") : QString();
    // Sent, not posted: the refresh is complete when this function returns, and tests can check
    // the members directly after it.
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

TEST_F(MetadataRoot, KeyedRefreshKeepsMembersAndPlaces)
{
    Metadata *root = database->metadata(&callbacks);
    SecClasses *classes = root->secClasses(false);
    // Id 2 comes twice, so two members result from three rows, and the text of the second row for
    // id 2 is the one that stays.
    deliver(classes, rowsOf({{"2", "STRICT"}, {"1", "STANDARD"}, {"2", "STRICT2"}}, 9));
    EXPECT_EQ(texts(classes), QStringList({"STANDARD", "STRICT2"})) << "text order; a repeated id keeps the later row";
    SecClass *strict = classes->secClassById(2);
    ASSERT_NE(strict, nullptr);
    // Set only after the first delivery, so that the spy counts what the next refresh does to the
    // existing member.
    QSignalSpy changed(strict, &DataItem::itemChanged);

    // Id 2 changes its name to one that would sort first, yet stays last so that an open view does
    // not jump. Id 3 is new and goes before STANDARD by text.
    deliver(classes, rowsOf({{"1", "STANDARD"}, {"2", "A_STRICT"}, {"3", "SECURE"}}, 9));
    EXPECT_EQ(texts(classes), QStringList({"SECURE", "STANDARD", "A_STRICT"}))
        << "a renamed member keeps its place, a new one goes in by text";
    // The same pointer as before: a refresh updates members in place, so views and other holders
    // of the item stay valid.
    EXPECT_EQ(classes->secClassById(2), strict);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(classes->secClassNames(false), QStringList({"SECURE", "STANDARD", "A_STRICT"}));
    EXPECT_EQ(classes->secClassNames(true), QStringList({"A_STRICT", "SECURE", "STANDARD"}));
    EXPECT_EQ(classes->secClassByName(QStringLiteral("secure")), nullptr);

    // A failed job carries null results. It must be reported and leave the members alone, not be
    // taken for an empty list that removes everything, as the successful empty result further down
    // does.
    deliver(classes, nullptr, true);
    EXPECT_EQ(texts(classes), QStringList({"SECURE", "STANDARD", "A_STRICT"}));
    EXPECT_TRUE(callbacks.calls.contains(QStringLiteral("error|Error Updating SecClasses|HY000 failed|select ...")));

    QPointer<SecClass> gone = strict;
    deliver(classes, rowsOf({}, 9));
    EXPECT_EQ(classes->childCount(), 0);
    EXPECT_EQ(classes->secClassById(2), nullptr);
    // The member is out of the collection and the id lookup at once, but the object itself lives
    // until deferred deletion runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

TEST_F(MetadataRoot, SessionRowsInBothForms)
{
    Metadata *root = database->metadata();
    Sessions *sessions = root->sessions();
    // Both deliveries carry the same statement text, so the form has to be told from the rows.
    // This one has eight columns with a numeric state in the fourth: 5 becomes a status text,
    // while 6 and -1 give an empty one.
    deliver(sessions, rowsOf({{"12", "ALICE", "2026-01-01", "5", "host", "10.0.0.1", "4000", "select 1"},
                              {"13", "BOB", "2026-01-01", "6", "host", "10.0.0.1", "4001", "x"},
                              {"14", "CAROL", "2026-01-01", "-1", "host", "10.0.0.1", "4002", "y"}},
                             8));
    EXPECT_EQ(sessions->sessionById(12)->text(), QStringLiteral("ALICE (session 12)"));
    EXPECT_EQ(sessions->sessionById(12)->property(QStringLiteral("status")), QStringLiteral("Compiling Query"));
    EXPECT_EQ(sessions->sessionById(13)->property(QStringLiteral("status")), QString());
    EXPECT_EQ(sessions->sessionById(14)->property(QStringLiteral("status")), QString());
    EXPECT_EQ(sessions->sessionById(12)->property(QStringLiteral("lastcommand")), QStringLiteral("select 1"));

    Session *alice = sessions->sessionById(12);
    // The eleven-column form brings the status as text in its fifth column. Only session 12 is
    // listed, so its item is kept and updated, and 13 and 14 are removed.
    deliver(sessions, rowsOf({{"12", "ALICE", "t", "1", "Running (blocked)", "host", "10.0.0.1", "4000", "00:00:03",
                               "0.5", "select 2"}},
                             11));
    EXPECT_EQ(sessions->sessionById(12), alice);
    EXPECT_EQ(alice->property(QStringLiteral("status")), QStringLiteral("Running (blocked)"))
        << "the server's status text as it is";
    EXPECT_EQ(alice->property(QStringLiteral("workram")), QStringLiteral("0.5"));
    EXPECT_EQ(sessions->childCount(), 1);
}

// Queried items with no connection to run on: no view waits for ever.
TEST_F(MetadataRoot, QueriedItemWithoutWorker)
{
    // connectToServer is not called on this one, so there is no worker to take a statement. It is
    // declared before the item, which therefore is destroyed first.
    Database neverConnected(&env);
    Metadata *root = neverConnected.metadata(&callbacks);
    SimpleQueriedItem item(root, nullptr, QStringLiteral("Slab Usage"), QStringLiteral("slabusage"),
                           QStringLiteral("select 1"));
    QSignalSpy requested(&item, &QueriedItem::itemUpdateRequested);
    QSignalSpy complete(&item, &QueriedItem::itemUpdateComplete);
    // Drops what making the root may have reported, so that the check below sees the reports of
    // requestUpdate alone.
    callbacks.calls.clear();
    item.requestUpdate();
    EXPECT_EQ(requested.count(), 0);
    EXPECT_EQ(complete.count(), 0);
    EXPECT_TRUE(callbacks.calls.isEmpty());
    // Unlike requestUpdate, this announces the request and its completion even though nothing ran.
    // Without the completion signal, a caller waiting for it would not get on.
    item.updateAndWait();
    EXPECT_EQ(requested.count(), 1);
    EXPECT_EQ(complete.count(), 1);
}

TEST_F(MetadataRoot, QueriedItemResultsAndCopies)
{
    Metadata *root = database->metadata();
    SlabsItem slabs(root, QStringLiteral("select SLAB_ID from SYS.OXA_DISK_SLAB at now"));
    // The values set on the results item itself, as opposed to its rows, are the column headings
    // that headerData returns later.
    auto results = [](const QList<QStringList> &rows) {
        DataItem *item = rowsOf(rows, 1);
        item->setValues({QStringLiteral("SLAB_ID")});
        return item;
    };
    // A repeated id is taken once, in the order of first appearance: 3, 1, 3 gives 3, 1.
    deliver(&slabs, results({{"3"}, {"1"}, {"3"}}));
    EXPECT_EQ(slabs.slabIds(), QList<int>({3, 1}));
    QPointer<DataItem> oldRow = slabs.child(0);
    deliver(&slabs, results({{"2"}, {"1"}}));
    // The ids gather over several results: 3 is no longer in the second one but stays, and 2 is
    // added at the end. The rows do not gather; there are two of them, from the last result.
    EXPECT_EQ(slabs.slabIds(), QList<int>({3, 1, 2}));
    EXPECT_TRUE(oldRow.isNull()) << "rows no one holds go with the next result";
    EXPECT_EQ(slabs.childCount(), 2);
    EXPECT_EQ(slabs.headerData(0).toString(), QStringLiteral("SLAB_ID"));

    // The copy has its own rows and headings and belongs to the caller, who has to delete it.
    QueriedItem *copy = slabs.copyResults();
    EXPECT_EQ(copy->childCount(), 2);
    EXPECT_EQ(copy->child(1)->valueString(0), QStringLiteral("1"));
    EXPECT_EQ(copy->headerData(0).toString(), QStringLiteral("SLAB_ID"));
    delete copy;

    QEvent other(QEvent::User);
    // A QEvent starts out accepted, so it is set to ignored first. It stays that way only if the
    // item leaves events of other types alone.
    other.ignore();
    QCoreApplication::sendEvent(&slabs, &other);
    EXPECT_FALSE(other.isAccepted());
}

TEST_F(MetadataRoot, PreparedItemKeepsAtMostFourParameters)
{
    Metadata *root = database->metadata();
    // The first element is the number of parameters and the values follow it. The count of six is
    // cut to four in the item's own copy, so the values 5 and 6 are dropped.
    const int six[] = {6, 1, 2, 3, 4, 5, 6};
    PreparedQueriedItem item(root, nullptr, QStringLiteral("T"), QStringLiteral("t"),
                             QStringLiteral("select a from t where a=? and b='?' and c=? and d=? and e=?"),
                             QStringLiteral("K"), six);
    EXPECT_EQ(item.parameters()[0], 4);
    // The placeholders are filled from left to right. The question mark inside quotes is text and
    // uses up no value, so c gets 2 and not 3.
    EXPECT_EQ(item.literalSql(), QStringLiteral("select a from t where a=1 and b='?' and c=2 and d=3 and e=4"));
    // A null array is allowed and means no parameters.
    PreparedQueriedItem none(root, nullptr, QStringLiteral("T"), QStringLiteral("t"), QStringLiteral("select 1"),
                             QStringLiteral("K"), nullptr);
    EXPECT_EQ(none.parameters()[0], 0);
}

// ---------------------------------------------------------------- tables

// A schema item as the loader makes it, for table items to find, and a
// table-list row: id, name, owner, type, create time, unique count, disk
// fragmentation code, distribution, sizes, primary group, number of
// vertical fragments.
void addSchema(Metadata *root, int id, const QString &name)
{
    auto *schema = new Schema(root);
    // Table items are given a schema id and find their schema through it, so the id has to be set
    // before a table is made.
    schema->setId(id);
    schema->setName(name);
    root->schemas()->appendChild(schema);
}

DataItem *listRow(int id, const QString &name, const QString &type, int code, int distribution, int vertFrags = 0)
{
    auto *row = new DataItem;
    // The order of the values is the order of the columns that Table reads. The size of 2 to the
    // power of 40 does not fit into 32 bits, so a narrowing on the way would show in curSize().
    row->setValues({id, name, 7, type, QStringLiteral("2026-01-02 03:04:05"), 3, code, distribution,
                    qint64(1) << 40, 12, 2, vertFrags});
    return row;
}

TEST(TablePresentation, ByKindDistributionImageAndFragmentation)
{
    using K = Table;
    // The colour is empty without an image and blue with one. Horizontal fragmentation makes it
    // purple, also when vertical comes on top, and vertical alone makes it darkblue. Codes 1 to 5
    // name the distribution in the tooltip even without an image, code 0 only with one, and code 7
    // has no name and gets the general icon. Temporary and external tables have one icon each,
    // whatever their code.
    const struct {
        Table::Kind kind;
        int distribution;
        bool image, horizontally, vertically;
        const char *colour, *icon, *toolTip;
    } cases[] = {
        {K::OrdinaryTable, 3, true, true, false, "purple", ":/images/table3-16.png",
         "table with hashed image horizontally fragmented"},
        {K::OrdinaryTable, 0, false, false, false, "", ":/images/table0-16.png", "table"},
        {K::OrdinaryTable, 1, false, false, false, "", ":/images/table1-16.png", "table with random image"},
        {K::OrdinaryTable, 7, true, false, false, "blue", ":/images/table16.png", "table image"},
        {K::OrdinaryTable, 7, false, false, false, "", ":/images/table16.png", "table"},
        {K::SystemTable, 5, true, false, false, "blue", ":/images/systable1-16.png",
         "system table with hashed random image"},
        {K::TemporaryTable, 2, false, false, false, "", ":/images/temptable16.png",
         "temp table with replicated image"},
        {K::ExternalTable, 0, true, false, true, "darkblue", ":/images/exttable16.png",
         "external table with random image fragmented"},
        {K::OrdinaryTable, 4, true, true, true, "purple", ":/images/table4-16.png",
         "table with hashed replicated image horizontally fragmented"},
    };
    for (const auto &c : cases) {
        const Table::Presentation look =
            Table::presentation(c.kind, c.distribution, c.image, c.horizontally, c.vertically);
        // Compared as std::string, so that the text and not the pointer of the C string is
        // compared, and a failure prints readably.
        EXPECT_EQ(look.colour.toStdString(), c.colour) << c.toolTip;
        EXPECT_EQ(look.icon.toStdString(), c.icon) << c.toolTip;
        EXPECT_EQ(look.toolTip.toStdString(), c.toolTip);
    }
}

TEST_F(MetadataRoot, TableNamesAreQuotedForSqlAndRegistered)
{
    Metadata *root = database->metadata();
    addSchema(root, 5, QStringLiteral("S"));
    // The test keeps the row: the table reads it but does not take it over.
    std::unique_ptr<DataItem> row(listRow(40, QStringLiteral("a\"b"), QStringLiteral("T"), 0, 3));
    auto *table = new Table(40, row.get(), root, 5, false, false);
    // Inside SQL quotes a quote character is doubled, so the name a"b becomes "a""b". The display
    // text, the privilege text and the registered name keep the single quote.
    EXPECT_EQ(table->qualifiedName(), QStringLiteral("\"S\".\"a\"\"b\""));
    EXPECT_EQ(table->text(), QStringLiteral("a\"b"));
    EXPECT_EQ(table->property(keyObjectPrivText), QStringLiteral("S.a\"b"));
    EXPECT_EQ(table->curSize(), qint64(1) << 40);
    EXPECT_EQ(table->foreground(), QStringLiteral("blue"));
    EXPECT_EQ(table->toolTip(), QStringLiteral("table with hashed image"));
    EXPECT_TRUE(root->isTableOrViewName(QStringLiteral("s.a\"b")));
    std::unique_ptr<QMimeData> drag(table->mimeData());
    EXPECT_EQ(drag->text(), QStringLiteral("a\"b")) << "the bare name";
    // This table was not added to the tree, so the test has to delete it, and doing so must
    // unregister its name.
    delete table;
    EXPECT_FALSE(root->isTableOrViewName(QStringLiteral("s.a\"b")));
}

TEST_F(MetadataRoot, TableRefreshRecomputesThePresentationAndFollowsARename)
{
    Metadata *root = database->metadata();
    addSchema(root, 5, QStringLiteral("S"));
    // Code 9 means no image, so the colour stays empty although the row has one vertical fragment.
    // The fragment still shows in the tooltip.
    std::unique_ptr<DataItem> row(listRow(41, QStringLiteral("ORDERS"), QStringLiteral("T"), 9, 3, 1));
    auto *table = new Table(41, row.get(), root, 5, false, false);
    EXPECT_EQ(table->foreground(), QString()) << "code 9: no image";
    EXPECT_EQ(table->toolTip(), QStringLiteral("table with hashed image fragmented"));

    // A predicate marks the table as horizontally fragmented. It is set twice because the tooltip
    // suffix must not be added once per call.
    table->setPredicate(QStringLiteral("REGION = 1"));
    table->setPredicate(QStringLiteral("REGION = 1"));
    row.reset(listRow(41, QStringLiteral("ORDERS_2026"), QStringLiteral("T"), 0, 3, 1));
    // The look is worked out again from the row together with the fragmentation already known:
    // code 0 now gives an image, so purple. The name changes too, so the old one has to leave the
    // name set as the new one enters.
    table->updateFromRow(row.get());
    EXPECT_EQ(table->foreground(), QStringLiteral("purple"));
    EXPECT_EQ(table->toolTip(), QStringLiteral("table with hashed image horizontally fragmented"))
        << "the suffix once";
    EXPECT_EQ(table->qualifiedName(), QStringLiteral("\"S\".\"ORDERS_2026\""));
    EXPECT_EQ(table->text(), QStringLiteral("ORDERS_2026"));
    EXPECT_TRUE(root->isTableOrViewName(QStringLiteral("s.orders_2026")));
    EXPECT_FALSE(root->isTableOrViewName(QStringLiteral("s.orders")));

    // No longer fragmented at all: blue, plain tooltip.
    table->setHorizontallyFragmented(false);
    // Both causes of fragmentation have to go, the flag above and the vertical count in this row;
    // with either one left, the table would not return to plain blue.
    row.reset(listRow(41, QStringLiteral("ORDERS_2026"), QStringLiteral("T"), 0, 3, 0));
    table->updateFromRow(row.get());
    EXPECT_EQ(table->foreground(), QStringLiteral("blue"));
    EXPECT_EQ(table->toolTip(), QStringLiteral("table with hashed image"));
    delete table;
}

TEST_F(MetadataRoot, TableTypeCodesAndMissingSchema)
{
    Metadata *root = database->metadata();
    addSchema(root, 5, QStringLiteral("S"));
    const struct {
        const char *type;
        int code;
        const char *text;
    } cases[] = {{"S", 0, "System Table"}, {"T", 1, "Table"},         {"V", 2, "View"},
                 {"I", 3, "Invalidated View"}, {"X", 4, "External Table"}, {"t", 1, "Table"},
                 {"", 1, "Table"}};
    for (const auto &c : cases) {
        std::unique_ptr<DataItem> row(listRow(42, QStringLiteral("T1"), QString::fromLatin1(c.type), 0, 0));
        // Registers its name and takes it back at the end of each round, so the rounds do not
        // affect each other. It is declared after the row and destroyed before it.
        Table table(42, row.get(), root, 5, false, false);
        EXPECT_EQ(table.tableType(), c.code) << c.type;
        EXPECT_EQ(table.typeText().toStdString(), c.text);
    }
    std::unique_ptr<DataItem> row(listRow(43, QStringLiteral("T2"), QStringLiteral("T"), 0, 0));
    // The constructor finds no schema for id 99 and leaves the item without name or text. It must
    // still be possible to destroy such an item.
    Table orphan(43, row.get(), root, 99, false, false);
    EXPECT_EQ(orphan.text(), QString()) << "no schema 99: nothing read";
}


TEST(ViewPresentation, ByTypeDistributionAndImage)
{
    // Unlike a table, a view names its distribution only when it has an image. Code 5 shares the
    // icon of code 1, and codes without an icon of their own, such as 6 and -1, get the general
    // one. The invalidated view without an image is magenta.
    const struct {
        bool invalidated;
        int distribution;
        bool image;
        const char *colour, *icon, *toolTip;
    } cases[] = {
        {false, 0, false, "", ":/images/view0-16.png", "view"},
        {false, 0, true, "blue", ":/images/view0-16.png", "view with random image"},
        {true, 0, false, "magenta", ":/images/view0-16.png", "view"},
        {false, 2, true, "blue", ":/images/view2-16.png", "view with replicated image"},
        {false, 5, true, "blue", ":/images/view1-16.png", "view with hashed random image"},
        {false, 6, true, "blue", ":/images/view16.png", "view image"},
        {false, -1, false, "", ":/images/view16.png", "view"},
    };
    for (const auto &c : cases) {
        const View::Presentation look = View::presentation(c.invalidated, c.distribution, c.image);
        EXPECT_EQ(look.colour.toStdString(), c.colour) << c.toolTip << c.distribution;
        EXPECT_EQ(look.icon.toStdString(), c.icon) << c.toolTip << c.distribution;
        EXPECT_EQ(look.toolTip.toStdString(), c.toolTip) << c.distribution;
    }
}

// A finished job as the worker hands it over: the rows and the statement.
SQLProcessorJob *finishedJob(const QString &sql, const QList<QList<QVariant>> &rows)
{
    auto *job = new SQLProcessorJob;
    // Schema list and bulk reply arrive at the same receiver with the same tag, so the statement
    // has to be the very text that Schemas produces for the reply being imitated.
    job->sql = sql;
    job->tag = 1;
    job->results = new DataItem;
    for (const QList<QVariant> &values : rows) {
        auto *row = new DataItem;
        row->setValues(values);
        job->results->appendChild(row);
    }
    return job;
}

// One column of a table or view in the schema loader's bulk reply.
QList<QVariant> bulkRow(int schemaId, int objectId, const QString &name, const QString &type, int seq)
{
    // The reply has one row per column, so schema and object values repeat in each row of a table.
    // The object id is the fifth value, the type the eighth, and the column's number and name the
    // 17th and 18th.
    return {schemaId, QStringLiteral("S"), 1, QStringLiteral("latin_1"), objectId, name, 1, type,
            QStringLiteral("2026-01-02"), 0, 1, 0, 0, 0, 0, QVariant(), seq, QStringLiteral("C%1").arg(seq),
            4, 0, 4, 0, 0, 0, 1, 0, QVariant()};
}

TEST_F(MetadataRoot, SchemaListThenBulkRowsAHundredPerEvent)
{
    Metadata *root = database->metadata();
    Schemas *schemas = root->schemas();
    const QString list = Schemas::schemaListSql(false);
    QCoreApplication::postEvent(
        schemas, new SQLProcessorEvent(SQLProcessorEvent::finishedType,
                                       finishedJob(list, {{5, QStringLiteral("S"), 1}, {6, QStringLiteral("A"), 1}}),
                                       0));
    // Delivers events for this receiver only, so whatever waits for other objects cannot
    // interfere.
    QCoreApplication::sendPostedEvents(schemas);
    ASSERT_EQ(schemas->childCount(), 2);
    EXPECT_EQ(schemas->child(0)->text(), QStringLiteral("A")) << "sorted by name";
    Schema *s = schemas->schemaById(5);
    ASSERT_NE(s, nullptr);
    QStringList collections;
    for (DataItem *child : s->childList())
        collections << child->text();
    // The collections stand in this fixed order, not sorted by text.
    EXPECT_EQ(collections, QStringList({"Tables", "Views", "Temp Tables", "ExtScripts"}));

    // 125 tables of two columns and a view of two in 250 rows, and a row
    // of a schema nobody knows.
    QList<QList<QVariant>> rows;
    // 124 tables give 248 rows, the view two and the unknown schema one, 251 in all. Removing the
    // first leaves 250, and table 100 starts with its second column.
    for (int t = 0; t < 124; ++t) {
        for (int seq = 0; seq < 2; ++seq)
            rows << bulkRow(5, 100 + t, QStringLiteral("T%1").arg(t, 3, 10, QLatin1Char('0')), QStringLiteral("T"), seq);
    }
    rows << bulkRow(5, 900, QStringLiteral("V"), QStringLiteral("V"), 0)
         << bulkRow(5, 900, QStringLiteral("V"), QStringLiteral("V"), 1);
    rows << bulkRow(99, 901, QStringLiteral("LOST"), QStringLiteral("T"), 0);
    rows.removeAt(0);
    ASSERT_EQ(rows.size(), 250);
    // The plugin-function query that followed the list fails at once here.
    QCoreApplication::sendPostedEvents(schemas);
    QCoreApplication::postEvent(schemas, new SQLProcessorEvent(SQLProcessorEvent::finishedType,
                                                               finishedJob(Schemas::bulkSql(true, true, true), rows), 0));
    int calls = 0;
    // An event posted from within a handler waits for the next sendPostedEvents, so each round
    // handles one portion. The view comes near the end of the rows and shows that the last portion
    // has been handled; the limit of ten ends the loop if it never comes.
    while (s->viewsCollection()->childCount() == 0 && calls < 10) {
        QCoreApplication::sendPostedEvents(schemas);
        ++calls;
        if (calls == 1) {
            // The first hundred rows are one of table 100, two each of the next 49, and the first
            // column of table 150, which makes 51 tables.
            EXPECT_EQ(s->permanentTables()->childCount(), 51) << "the first hundred rows";
        }
    }
    // 250 rows at a hundred per event: 100, 100 and 50.
    EXPECT_EQ(calls, 3);
    // Table 150 has its two columns in different portions. A count of 125 would mean that the
    // second portion made it anew instead of finding it.
    EXPECT_EQ(s->permanentTables()->childCount(), 124);
    EXPECT_EQ(s->viewsCollection()->childCount(), 1);
    EXPECT_EQ(s->temporaryTables()->childCount(), 0);
    auto *table = qobject_cast<Table *>(schemas->tableOrViewById(101));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->columnsItem()->columnNames(), QStringList({"C0", "C1"}));
    EXPECT_EQ(schemas->tableOrViewById(100)->columnsItem()->childCount(), 1) << "its first row was left out";
    EXPECT_EQ(s->viewsCollection()->child(0)->foreground(), QString());
    // Just its own four collections, so the rows of schema 5 and those of the unknown 99 left it
    // alone.
    EXPECT_EQ(schemas->schemaById(6)->childCount(), 4) << "nothing reached another schema";
    EXPECT_EQ(schemas->childCount(), 2) << "a bulk reply removes no schema";

    // A later list without S removes it with its subtree.
    QPointer<Schema> gone(s);
    // Here absence counts: schema 5 is missing from the list and goes, while 6 is found by its id
    // and takes the new name.
    QCoreApplication::postEvent(schemas,
                                new SQLProcessorEvent(SQLProcessorEvent::finishedType,
                                                      finishedJob(list, {{6, QStringLiteral("A2"), 1}}), 0));
    QCoreApplication::sendPostedEvents(schemas);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    ASSERT_EQ(schemas->childCount(), 1);
    EXPECT_EQ(schemas->child(0)->text(), QStringLiteral("A2")) << "a renamed schema keeps its item";
    EXPECT_EQ(schemas->child(0)->property(keyObjectPrivText), QStringLiteral("A2"));
}

TEST_F(MetadataRoot, SchemaPlacesObjectsWhereASortedInsertWould)
{
    // The schema finds an object's place by halving; the order must stay
    // that of a sorted insert among the collections, whose texts are not in
    // order, also for names that fall between them.
    Metadata *root = database->metadata();
    Schemas *schemas = root->schemas();
    const QString list = Schemas::schemaListSql(false);
    QCoreApplication::postEvent(
        schemas, new SQLProcessorEvent(SQLProcessorEvent::finishedType,
                                       finishedJob(list, {{5, QStringLiteral("S"), 1}}), 0));
    QCoreApplication::sendPostedEvents(schemas);
    Schema *s = schemas->schemaById(5);
    ASSERT_NE(s, nullptr);
    // Clears away the follow-up to the schema list, so that the bulk reply below is the next thing
    // this receiver handles.
    QCoreApplication::sendPostedEvents(schemas);

    DataItem reference;
    // Appended, not inserted by text, so the reference starts out as unsorted as the schema does.
    // Where a sorted insert puts a name among unsorted neighbours depends on what is already
    // there.
    for (const char *text : {"Tables", "Views", "Temp Tables", "ExtScripts"}) {
        auto *item = new DataItem;
        item->setText(QString::fromLatin1(text));
        reference.appendChild(item);
    }
    // Equal texts: a view and a table both named Tables. Two permanent
    // tables of one name cannot be: a second would replace the first.
    const QStringList names = {"U1", "ORDERS", "Tz", "Zeta", "abc", "Temp", "A", "Views", "T5", "Ua", "W",
                               "Tables", "ExtScripts", "B", "Temp Tables2", "F", "Tables", "Y", "Ta", "U0"};
    QList<QList<QVariant>> rows;
    int id = 100;
    for (const QString &name : names) {
        // Ids divisible by three become views. The first Tables gets 111 and is a view, the second
        // gets 116 and is a table, so both can exist side by side.
        rows << bulkRow(5, id, name, id % 3 == 0 ? QStringLiteral("V") : QStringLiteral("T"), 0);
        ++id;
        auto *item = new DataItem;
        item->setText(name);
        // Names go into the reference in the same order as into the rows; with another order,
        // equal or unsorted texts could end up in other places.
        reference.insertChildSorted(item);
    }
    QCoreApplication::postEvent(schemas, new SQLProcessorEvent(SQLProcessorEvent::finishedType,
                                                               finishedJob(Schemas::bulkSql(true, true, true), rows), 0));
    // One call is enough, because the 20 rows fit into a single portion of a hundred.
    QCoreApplication::sendPostedEvents(schemas);
    QStringList placed, expected;
    for (DataItem *child : s->childList())
        placed << child->text();
    for (DataItem *child : reference.childList())
        expected << child->text();
    EXPECT_EQ(placed, expected);
    QStringList tables;
    for (DataItem *child : s->permanentTables()->childList())
        tables << child->text();
    // Inside a collection there are no unsorted neighbours, so plain sorted order must result.
    // QString compares by character code, which puts abc after Zeta.
    QStringList sorted = tables;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(tables, sorted);
}

} // namespace

int main(int argc, char **argv)
{
    // The registration function is passed on, not called, so the runner decides when it takes
    // effect.
    return qvctest::runGuiTests(argc, argv, registerMetadataCreator);
}
