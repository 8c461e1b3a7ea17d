// The object model against qvtestserver through unixODBC and the driver:
// the root's set-up and its probes, queried items, prepared statements and
// the system collections following the server. The servers' statement logs
// are the oracle. One suite: unixODBC keeps the first odbcinst.ini folder it
// reads, so further servers (other versions, hidden tables) are reached by
// host and port through the same driver entry.
#include "objectmodel_fixture.h"

#include <QTimer>

#include <algorithm>

#include "qtapps/qvconsole/meta/qvc_extscripts.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_views.h"

namespace {

// ---------------------------------------------------------------- set-up

TEST_F(ObjectModel, RootNamesTheDataSourceOrHostAndPortAndTheUser)
{
    // The assertion after the connect leaves the test body when it fails, so the new Database is
    // entered in databases first and is on that list whatever happens.
    auto *byName = new Database(&env);
    databases.append(byName);
    ASSERT_TRUE(SQL_SUCCEEDED(byName->connectToDSN(dataSource(), QStringLiteral("fred"), QStringLiteral("fred-pw"))));
    EXPECT_EQ(byName->metadata()->text(), QStringLiteral("System: qvtest as fred"));
    Database *byHost = connect(port());
    EXPECT_EQ(byHost->metadata()->text(), QStringLiteral("System: 127.0.0.1:%1 as sys").arg(port()));
}

// Each case sets up a root against one server version and reads the probes back from that server's
// statement log. The comparison is of whole lists, so a missing probe, an extra one or a changed
// order fails alike.
TEST_F(ObjectModel, ProbesInOrderByVersion)
{
    // The names move to their "all" forms step by step: none for 70902, the connector and script
    // environment for 70201, and the plugins as well for 70100. plainPlugins goes with the first
    // probe: true where sys.oxa_plugins was asked, false where sys.oxa_allplugins was.
    const struct {
        const char *version;
        QStringList probes;
        bool plainPlugins;
    } cases[] = {
        {"70902",
         {"sys.oxa_plugins", "sys.oxa_external_connector", "OXA_SCRIPT_ENVIRONMENT", "sys.oxa_fragmenting_preds",
          "sys.oxa_queues"},
         true},
        {"70201",
         {"sys.oxa_plugins", "sys.oxa_allexternal_connector", "OXA_ALLSCRIPT_ENVIRONMENT", "sys.oxa_fragmenting_preds",
          "sys.oxa_queues"},
         true},
        {"70100",
         {"sys.oxa_allplugins", "sys.oxa_allexternal_connector", "OXA_ALLSCRIPT_ENVIRONMENT",
          "sys.oxa_fragmenting_preds", "sys.oxa_queues"},
         false},
    };
    // No schema list after the set-up: its end would also say "status|".
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        StatementLog *log = &mainLog;
        int serverPort = port();
        // 70902 is what the main server speaks, so that case keeps the defaults set above; the
        // other versions each need a server of their own, with its own log and port.
        if (std::string(c.version) != "70902") {
            // A reference, not a copy: log points into this object and is used after the block has
            // ended.
            Server &server = versionServer(c.version);
            log = &server.log;
            serverPort = server.process->port;
        }
        Metadata *root = setUpRoot(connect(serverPort));
        // Taking the common prefix off leaves the bare table name, so "explain select * from
        // sys.oxa_queues" is compared as "sys.oxa_queues". The names keep the case in which they
        // were sent.
        QStringList probes = log->matching(QStringLiteral("explain select * from "));
        probes.replaceInStrings(QStringLiteral("explain select * from "), QString());
        EXPECT_EQ(probes, c.probes);
        // Plugins, Connectors, ScriptEnvs and Queues are here because their probes succeeded; the
        // next test shows the root without them. The probe for fragmenting predicates adds no
        // child and shows up in hasFragmentingPreds() instead.
        EXPECT_EQ(texts(root), QStringList({"Schemas", "Users", "Groups", "Security Classes", "Privileges", "Plugins",
                                            "Connectors", "ScriptEnvs", "Sessions", "Queues"}));
        EXPECT_EQ(root->hasPluginsTable(), c.plainPlugins);
        EXPECT_TRUE(root->hasFragmentingPreds());
    }
}

// The opposite of the probes test: the same set-up with every probe failing. The root must still
// finish and offer the collections that need no probe.
TEST_F(ObjectModel, ServerWithoutTheProbedTables)
{
    // Both spellings of the plugin, connector and script tables are hidden, so no form of a probe
    // can succeed. Each table adds two strings, the switch and the name, which makes 2 + 8 * 2 =
    // 18 in all.
    std::vector<std::string> switches{"--version", "70902"};
    for (const char *table : {"OXA_PLUGINS", "OXA_ALLPLUGINS", "OXA_EXTERNAL_CONNECTOR", "OXA_ALLEXTERNAL_CONNECTOR",
                              "OXA_SCRIPT_ENVIRONMENT", "OXA_ALLSCRIPT_ENVIRONMENT", "OXA_FRAGMENTING_PREDS",
                              "OXA_QUEUES"})
        switches.insert(switches.end(), {"--hide-system-table", table});
    Server &server = extra("hidden", switches);
    exectest::FakeShell shell;
    // This has to be in place before setUpRoot: with opentree on, loading could go on after the
    // probes and the last logged statement would no longer be a probe.
    shell.settings->setBool("options/generaloptions/opentree", false);
    Metadata *root = setUpRoot(connect(server.process->port));
    EXPECT_EQ(texts(root), QStringList({"Schemas", "Users", "Groups", "Security Classes", "Privileges", "Sessions"}));
    EXPECT_FALSE(root->hasFragmentingPreds());
    // A collection whose table is absent is a null pointer, not an empty item, so whoever calls
    // queues() has to test the result before using it.
    EXPECT_EQ(root->queues(), nullptr);
    // That the queue probe is the last statement shows two things: the failed probes before it did
    // not stop the sequence, and nothing followed it. The check for an empty list comes first
    // because last() may not be called on one.
    const QStringList sent = server.log.since();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_TRUE(sent.last().startsWith(QStringLiteral("explain select * from sys.oxa_queues")))
        << "nothing is loaded after the probes without opentree";
    // The Schemas item itself exists from the set-up on; without opentree it just has no children
    // yet.
    EXPECT_EQ(root->schemas()->childCount(), 0);
}

// The database is deleted at three stages of the root's set-up: before the event loop has run at
// all, after one short wait and after three. Steps of the set-up that are still pending must not
// outlive the root.
TEST_F(ObjectModel, RootDestroyedDuringSetUp)
{
    for (int turns : {0, 1, 3}) {
        Database *database = connect(port());
        // A QPointer turns null when its object is destroyed, so the root can be asked about after
        // the delete without touching freed memory.
        QPointer<Metadata> root = database->metadata();
        for (int i = 0; i < turns; ++i)
            QTest::qWait(2);
        // Taken off the list before the delete, so that databases is not left holding a pointer to
        // a destroyed object.
        databases.removeOne(database);
        delete database;
        // Objects handed to deleteLater normally go when control returns to the event loop.
        // Sending the DeferredDelete events by hand, with a null receiver for all objects, makes
        // them go now, before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(root.isNull());
        // Timers fire in the order they fall due: a step left pending would
        // fire before one started now for a little longer.
        bool passed = false;
        QTimer::singleShot(5, [&passed] { passed = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return passed; }, 60000));
    }
}

// ---------------------------------------------------------------- queried items

TEST_F(ObjectModel, QueriedItemUpdates)
{
    // One item goes through four updates: two overlapping ones that succeed, one that fails and
    // one whose statement has no result set. The spies are never reset, so the waits name running
    // totals of 2, 3 and 4.
    Metadata *root = setUpRoot(connect(port()));
    const QString sql = QStringLiteral("select ID, NAME from SYS.OXA_QUEUES order by ID at now");
    SimpleQueriedItem list(root, nullptr, QStringLiteral("Queue List"), QStringLiteral("queuelist"), sql);
    // The spies are attached before the first request, because a QSignalSpy records only what is
    // emitted after it was made.
    QSignalSpy requested(&list, &QueriedItem::itemUpdateRequested);
    QSignalSpy complete(&list, &QueriedItem::itemUpdateComplete);
    QSignalSpy changed(&list, &DataItem::itemChanged);

    // The second request follows without a return to the event loop, so the first cannot have been
    // answered yet. Both must be announced and both must complete; a request made during an update
    // is not swallowed.
    list.requestUpdate();
    list.requestUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return complete.count() == 2; }, 60000));
    EXPECT_EQ(requested.count(), 2);
    EXPECT_EQ(callbacks.calls.first(), QStringLiteral("status|Updating Queue List."));
    // The rows come ordered by ID, so child(1) is the queue with ID 2. Its text is column 0, "2",
    // while valueString(1) is column 1, "batch"; headerData counts columns the same way.
    ASSERT_EQ(list.childCount(), 3);
    EXPECT_EQ(list.child(1)->valueString(1), QStringLiteral("batch"));
    EXPECT_EQ(list.child(1)->text(), QStringLiteral("2"));
    EXPECT_EQ(list.headerData(1).toString(), QStringLiteral("NAME"));
    EXPECT_EQ(list.child(0)->thread(), list.thread()) << "rows taken over belong to the GUI thread";

    // Emptied so that the error filter and the check of the last call see nothing but the failing
    // update.
    callbacks.calls.clear();
    list.setSql(QStringLiteral("select NO_SUCH_COLUMN from SYS.OXA_QUEUES at now"));
    list.requestUpdate();
    // itemUpdateComplete is emitted for a failed update too. Code that waits for it has to look
    // elsewhere to learn whether the rows are new.
    ASSERT_TRUE(QTest::qWaitFor([&] { return complete.count() == 3; }, 60000));
    // An error call is one string of parts joined by "|": the heading, the server's message and
    // the statement that failed. The checks below take the beginning, the middle and the end in
    // turn.
    const QStringList errors = callbacks.calls.filter(QStringLiteral("error|"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("error|Error Updating Queue List|")));
    EXPECT_TRUE(errors[0].contains(QStringLiteral("NO_SUCH_COLUMN"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("|select NO_SUCH_COLUMN from SYS.OXA_QUEUES at now")));
    EXPECT_EQ(list.childCount(), 3) << "a failure keeps the rows";
    // The closing status call has an empty text, so the "Updating" message does not stay on show
    // after a failure.
    EXPECT_EQ(callbacks.calls.last(), QStringLiteral("status|"));

    // No queue has the ID -5, so the update touches no row. What matters is that it runs without
    // error and returns no result set.
    list.setSql(QStringLiteral("update SYS.OXA_QUEUES set NAME = NAME where ID = -5"));
    // The earlier updates have emitted itemChanged as well, so the check is against the count so
    // far. One more signal is expected even though the rows stay as they are.
    const int changes = changed.count();
    list.requestUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return complete.count() == 4; }, 60000));
    EXPECT_EQ(changed.count(), changes + 1);
    EXPECT_EQ(list.childCount(), 3) << "no result set changes nothing";
}

TEST_F(ObjectModel, QueriedItemOfATableSaysSo)
{
    // The second constructor argument is the item the query belongs to. Its qualifiedName property
    // is what adds "for table ..." to the status text; the queue list above had no such item and
    // its message ended after the name.
    Metadata *root = setUpRoot(connect(port()));
    DataItem table;
    table.setProperty(QStringLiteral("qualifiedName"), QStringLiteral("\"SALES\".\"ORDERS\""), false);
    SimpleQueriedItem rows(root, &table, QStringLiteral("Row Count"), QStringLiteral("rowcount"),
                           QStringLiteral("select count(*) from SALES.ORDERS at now"));
    // updateAndWait returns when the update is over, so neither a spy nor a wait is needed. A
    // count(*) yields one row and hence one child.
    rows.updateAndWait();
    EXPECT_EQ(callbacks.calls.first(), QStringLiteral("status|Updating Row Count for table \"SALES\".\"ORDERS\" ."));
    EXPECT_EQ(rows.childCount(), 1);
}

// ---------------------------------------------------------------- prepared statements

TEST_F(ObjectModel, PreparedOncePerKeyWhenTheConnectionUsesThem)
{
    // With useprepare on and a server that is new enough, newIdQueryItem picks a
    // PreparedQueriedItem. The test then follows the one statement handle that two items with the
    // same key share.
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/useprepare", true);
    Metadata *root = setUpRoot(connect(port()));
    const QString sql = QStringLiteral("select ID, NAME from SYS.OXA_QUEUES where ID = ? at now");
    // The statement and the key "QueueById" are the same for both items and only the parameter
    // differs, 2 here and 3 for the second. The key is what lets the second find the handle made
    // for the first.
    std::unique_ptr<QueriedItem> batch(
        newIdQueryItem(root, nullptr, QStringLiteral("Queue"), QStringLiteral("queue"), sql, QStringLiteral("QueueById"), {2}));
    ASSERT_NE(qobject_cast<PreparedQueriedItem *>(batch.get()), nullptr);
    QSignalSpy batchDone(batch.get(), &QueriedItem::itemUpdateComplete);
    batch->requestUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return batchDone.count() >= 1; }, 60000));
    // In the server's log a prepared statement has ":H" where the text had "?". This piece
    // therefore matches a preparation but not a statement with the number written in.
    const QString preparedText = QStringLiteral("from SYS.OXA_QUEUES where ID = :H at now");
    // The count serves as a baseline, not as an exact figure, since one preparation may leave more
    // than one line. The second item must then add none.
    const qsizetype prepareLines = mainLog.matching(preparedText).size();
    EXPECT_GE(prepareLines, 1);
    std::unique_ptr<QueriedItem> interactive(
        newIdQueryItem(root, nullptr, QStringLiteral("Queue"), QStringLiteral("queue"), sql, QStringLiteral("QueueById"), {3}));
    QSignalSpy interactiveDone(interactive.get(), &QueriedItem::itemUpdateComplete);
    interactive->requestUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return interactiveDone.count() == 1; }, 60000));
    ASSERT_EQ(batch->childCount(), 1);
    EXPECT_EQ(batch->child(0)->valueString(1), QStringLiteral("batch"));
    ASSERT_EQ(interactive->childCount(), 1);
    EXPECT_EQ(interactive->child(0)->valueString(1), QStringLiteral("interactive"));
    EXPECT_EQ(mainLog.matching(preparedText).size(), prepareLines) << "the second item executes the cached handle";
    // Without these two checks an item could fall back to plain text and still show the right row.
    EXPECT_TRUE(mainLog.matching(QStringLiteral("where ID = 2")).isEmpty());
    EXPECT_TRUE(mainLog.matching(QStringLiteral("where ID = 3")).isEmpty());
    EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty());
}

// Prepared mode needs both the setting and a server version that allows it. Each case takes one of
// the two away: the setting on 70902, the version on 70200.
TEST_F(ObjectModel, LiteralStatementsWithoutPreparedMode)
{
    const struct {
        const char *name;
        const char *version;
        bool setting;
    } cases[] = {{"setting off", "70902", false}, {"server 7.2.0", "70200", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Server &server = versionServer(c.version);
        // A new shell for each turn, so the setting of one case does not carry over into the next.
        exectest::FakeShell shell;
        shell.settings->setBool("options/generaloptions/useprepare", c.setting);
        Metadata *root = setUpRoot(connect(server.process->port));
        std::unique_ptr<QueriedItem> item(newIdQueryItem(
            root, nullptr, QStringLiteral("Queue"), QStringLiteral("queue"),
            QStringLiteral("select ID, NAME from SYS.OXA_QUEUES where ID = ? at now"), QStringLiteral("QueueById"), {1}));
        // The factory returns the base type, so the cast is the way to see which kind was made;
        // null means it is not a prepared item.
        EXPECT_EQ(qobject_cast<PreparedQueriedItem *>(item.get()), nullptr);
        item->updateAndWait();
        ASSERT_EQ(item->childCount(), 1);
        EXPECT_EQ(item->child(0)->valueString(1), QStringLiteral("default"));
        // The whole list is compared: exactly one statement went out, with the "?" replaced by 1.
        // A preparation tried first would appear as a second entry.
        EXPECT_EQ(server.log.matching(QStringLiteral("from SYS.OXA_QUEUES where ID")),
                  QStringList({"select ID, NAME from SYS.OXA_QUEUES where ID = 1 at now"}));
    }
}

TEST_F(ObjectModel, FailedPrepareIsReportedOnceAndTheTextRuns)
{
    // The item is built directly as a PreparedQueriedItem, without newIdQueryItem and its choice
    // by setting, so the preparation is tried in any case.
    Metadata *root = setUpRoot(connect(port()));
    // The unknown column makes the preparation fail and the plain text after it as well. That
    // gives two errors which can be told apart by the statement each of them carries.
    const QString sql = QStringLiteral("select NAME from SYS.OXA_QUEUES where ID = ? and NO_SUCH_COLUMN = 1 at now");
    // The value that reaches the "?" is the second entry: {1, 2} ends as "ID = 2" below, and {1,
    // 3} in the next test as "ID = 3". The leading 1 agrees with the single marker in the text.
    const int params[] = {1, 2};
    PreparedQueriedItem item(root, nullptr, QStringLiteral("Broken"), QStringLiteral("broken"), sql,
                             QStringLiteral("Broken"), params);
    QSignalSpy complete(&item, &QueriedItem::itemUpdateComplete);
    item.requestUpdate();
    // One update completes once, although two statements failed in it: the failed preparation has
    // no completion of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return complete.count() == 1; }, 60000));
    // No second attempt comes: the item waits for no handle any more, and
    // nothing else it sent is still on its way.
    EXPECT_FALSE(item.isWaiting());
    // Errors that are still on their way would be missed by the count below, so the test first
    // lets the outstanding reads end.
    ASSERT_TRUE(readsDone(root, mainLog));
    const QStringList errors = callbacks.calls.filter(QStringLiteral("error|Error Updating Broken|"));
    ASSERT_EQ(errors.size(), 2) << callbacks.calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors[0].endsWith(QLatin1Char('|') + sql)) << "the prepare's failure, once";
    EXPECT_TRUE(errors[1].endsWith(QStringLiteral("where ID = 2 and NO_SUCH_COLUMN = 1 at now")))
        << "then the text with its parameter written in";
    const qsizetype prepareLines = mainLog.matching(QStringLiteral("where ID = :H and")).size();
    EXPECT_GE(prepareLines, 1);
    // A failed preparation leaves no handle under its key. That is why the next update prepares
    // afresh and does not run a dead handle.
    EXPECT_TRUE(root->preparedStatement(QStringLiteral("Broken")) == SQL_NULL_HSTMT);

    item.requestUpdate(); // the next update prepares again
    ASSERT_TRUE(QTest::qWaitFor([&] { return complete.count() == 2; }, 60000));
    // More lines than before is the proof of a second attempt; the exact number is left open, as
    // it was for the first.
    EXPECT_GT(mainLog.matching(QStringLiteral("where ID = :H and")).size(), prepareLines);
}

// A temporary table's item: its queries run on its session's connection,
// where the shared connection's handle may not go.
TEST_F(ObjectModel, ItemOfASessionRunsItsTextOnThatSession)
{
    // useprepare is on, so any reluctance to prepare comes from the item's own connection and not
    // from the setting.
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/useprepare", true);
    Metadata *root = setUpRoot(connect(port()));
    // A second connection beside the root's. An ODBC statement handle belongs to the connection it
    // was allocated on, so a handle from the shared connection cannot be executed here.
    SQLExecutor session(&env);
    ASSERT_TRUE(SQL_SUCCEEDED(session.connectToServer(driverName, QStringLiteral("127.0.0.1"), port(),
                                                      QStringLiteral("sys"), QStringLiteral("sys"), false)));
    DataItem temporaryTable;
    // From here on processorFor gives this item the session's processor; a null item gets the
    // default one. Queries made on behalf of the item follow that choice.
    root->setExecutorForItem(&temporaryTable, &session);
    EXPECT_EQ(root->processorFor(&temporaryTable), session.processor());
    EXPECT_EQ(root->processorFor(nullptr), root->defaultProcessor());

    const int params[] = {1, 3};
    PreparedQueriedItem item(root, &temporaryTable, QStringLiteral("Queue"), QStringLiteral("queue"),
                             QStringLiteral("select ID, NAME from SYS.OXA_QUEUES where ID = ? at now"),
                             QStringLiteral("SessionQueue"), params);
    QSignalSpy complete(&item, &QueriedItem::itemUpdateComplete);
    item.requestUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return complete.count() >= 1; }, 60000));
    ASSERT_EQ(item.childCount(), 1);
    EXPECT_EQ(item.child(0)->valueString(1), QStringLiteral("interactive"));
    const QString literal = QStringLiteral("select ID, NAME from SYS.OXA_QUEUES where ID = 3 at now");
    // The file is read directly because the check needs the session number at the start of each
    // line. Reading from the mark on leaves out what was logged earlier.
    QFile log(mainLog.path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly) && log.seek(mainLog.mark));
    const QString sessionPrefix = QString::number(session.session()) + QStringLiteral(": ");
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')).filter(literal);
    // With no matching line the loop below would check nothing and pass, so an empty list has to
    // stop the test.
    ASSERT_FALSE(lines.isEmpty());
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith(sessionPrefix)) << line.toStdString();
    // The root lives on after this test body, while the table item and the session are locals. The
    // link is taken back before either is destroyed, or the root would keep pointers to both.
    root->setExecutorForItem(&temporaryTable, nullptr);
}

// ---------------------------------------------------------------- system collections

TEST_F(ObjectModel, SecurityClassRenamedKeepsItsPlace)
{
    // A security class is known by its id. Renaming it on the server must change the text of the
    // existing item, not replace the item or move it.
    Metadata *root = setUpRoot(connect(port()));
    SecClasses *classes = root->secClasses(false); // empty: loads
    ASSERT_TRUE(QTest::qWaitFor([&] { return classes->childCount() == 3; }, 60000));
    ASSERT_EQ(texts(classes), QStringList({"DEFAULT", "STANDARD", "STRICT"}));
    // The pointer is kept to compare after the refresh: the same address for id 2 shows that the
    // item was updated in place.
    SecClass *strict = classes->secClassByName(QStringLiteral("STRICT"));
    EXPECT_EQ(strict->property(QStringLiteral("passwordminlength")), QStringLiteral("12"));
    EXPECT_EQ(strict->property(QStringLiteral("sessioninactivemax")), QStringLiteral("00:15"));

    ASSERT_EQ(runAsSys(QStringLiteral("update SYS.OXA_SEC_CLASS set NAME = 'LAX' where SEC_CLASS = 2")), QString());
    ASSERT_TRUE(refreshed(root, classes));
    // LAX stays third. Sorted by name it would stand between DEFAULT and STANDARD, so this
    // collection does not order by name as the queues do.
    EXPECT_EQ(texts(classes), QStringList({"DEFAULT", "STANDARD", "LAX"}));
    EXPECT_EQ(classes->secClassById(2), strict);
    // The change is undone because the main server's data outlasts this test and other tests
    // expect the name STRICT.
    EXPECT_EQ(runAsSys(QStringLiteral("update SYS.OXA_SEC_CLASS set NAME = 'STRICT' where SEC_CLASS = 2")), QString());
}

TEST_F(ObjectModel, DroppedPluginGoes)
{
    // A row that has gone from the server must take its item with it, while the item of the
    // remaining row stays the same object.
    Metadata *root = setUpRoot(connect(port()));
    Plugins *plugins = root->plugins();
    ASSERT_NE(plugins, nullptr);
    ASSERT_TRUE(refreshed(root, plugins));
    ASSERT_EQ(texts(plugins), QStringList({"GEO", "TEXTSEARCH"}));
    EXPECT_EQ(plugins->pluginById(1)->property(QStringLiteral("filename")), QStringLiteral("libqvgeo.so"));
    Plugin *textSearch = plugins->pluginById(2);

    ASSERT_EQ(runAsSys(QStringLiteral("delete from SYS.OXA_PLUGINS where ID = 1")), QString());
    // The row is already deleted on the server, but the collection has not been refreshed, so the
    // item can still be found here. The QPointer then tells when it is destroyed.
    QPointer<Plugin> geo = plugins->pluginById(1);
    ASSERT_TRUE(refreshed(root, plugins));
    EXPECT_EQ(texts(plugins), QStringList({"TEXTSEARCH"}));
    EXPECT_EQ(plugins->pluginById(2), textSearch);
    // A removed item may still be waiting for its deferred deletion. Sending those events now
    // makes the null check meaningful.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(geo.isNull());
    // The row goes back exactly as it was, since other tests use the same server.
    EXPECT_EQ(runAsSys(QStringLiteral("insert into SYS.OXA_PLUGINS values (1, 1, 'GEO', 'libqvgeo.so')")), QString());
}

TEST_F(ObjectModel, NewQueueInsertedByName)
{
    // Queues are shown in the order of their names, and a new one has to be put in its place among
    // the items that already exist.
    Metadata *root = setUpRoot(connect(port()));
    Queues *queues = root->queues();
    ASSERT_NE(queues, nullptr);
    Queue *interactive = queues->queueById(3); // an empty collection loads first
    ASSERT_NE(interactive, nullptr);
    EXPECT_EQ(interactive->text(), QStringLiteral("interactive"));
    // By id the order would be default, batch, interactive (1, 2, 3); the expected list is by
    // name.
    EXPECT_EQ(texts(queues), QStringList({"batch", "default", "interactive"}));
    EXPECT_EQ(queues->headerData(1).toString(), QStringLiteral("NAME"));

    // The new queue has the highest id and the lowest name. It lands first only if the insertion
    // goes by name; appended or placed by id it would come last.
    ASSERT_EQ(runAsSys(QStringLiteral("insert into SYS.OXA_QUEUES values (4, 'adhoc')")), QString());
    QSignalSpy complete(queues, &QueriedItem::itemUpdateComplete);
    queues->requestUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return complete.count() == 1; }, 60000));
    EXPECT_EQ(texts(queues), QStringList({"adhoc", "batch", "default", "interactive"}));
    EXPECT_EQ(queues->queueById(3), interactive);
    // Values are kept as text, the numeric ID included, so the comparison is with "4" and not with
    // the number 4.
    EXPECT_EQ(queues->queueById(4)->values(), QList<QVariant>({QStringLiteral("4"), QStringLiteral("adhoc")}));
    EXPECT_EQ(runAsSys(QStringLiteral("delete from SYS.OXA_QUEUES where ID = 4")), QString());
}

TEST_F(ObjectModel, QueueLookUpOnAServerWithoutQueues)
{
    // The test empties the queue table, so it has a server of its own. The table itself remains,
    // which is why queues() is not null here, unlike on the server that hides it.
    Server &server = extra("noqueues", {"--version", "70902"});
    {
        // The inner scope closes this connection before the root connects.
        SQLExecutor own(&env);
        ASSERT_TRUE(SQL_SUCCEEDED(own.connectToServer(driverName, QStringLiteral("127.0.0.1"), server.process->port,
                                                      QStringLiteral("sys"), QStringLiteral("sys"), false)));
        // With a null sink, execute hands the job back to the caller, who has to delete it;
        // nothing in it is needed here.
        delete own.processor()->execute(QStringLiteral("delete from SYS.OXA_QUEUES"), nullptr);
    }
    Metadata *root = setUpRoot(connect(server.process->port));
    ASSERT_NE(root->queues(), nullptr);
    server.log.setMark();
    // An empty collection loads itself on a look-up. Here it is still empty afterwards, and
    // without a note of the attempt each further look-up would block on the server again. Two
    // look-ups for different ids must cost one query.
    EXPECT_EQ(root->queues()->queueById(1), nullptr);
    EXPECT_EQ(root->queues()->queueById(2), nullptr);
    EXPECT_EQ(server.log.matching(QStringLiteral("from SYS.OXA_QUEUES")).size(), 1) << "one blocking refresh only";
}

TEST_F(ObjectModel, LiveSessionOfSys)
{
    // A second connection runs a long statement while the root's session list is refreshed, so
    // that one row is known to be running.
    Metadata *root = setUpRoot(connect(port()));
    SQLExecutor sleeper(&env);
    ASSERT_TRUE(SQL_SUCCEEDED(sleeper.connectToServer(driverName, QStringLiteral("127.0.0.1"), port(),
                                                      QStringLiteral("sys"), QStringLiteral("sys"), false)));
    ASSERT_TRUE(sleeper.hasSession());
    JobSink sink;
    // Running until the test ends its session, however slowly a refresh
    // comes round.
    sleeper.processor()->execute(QStringLiteral("select qv_sleep(120000) from SYS.OXA_SYSTEM"), &sink);
    Sessions *sessions = root->sessions();
    Session *session = nullptr;
    // Every round refreshes and looks the session up again, because the list may be read before
    // the statement has started. A refresh that does not succeed counts as "not yet" and is tried
    // again until the time is up.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!refreshed(root, sessions))
                return false;
            session = sessions->sessionById(sleeper.session());
            return session && session->property(QStringLiteral("status")) == QStringLiteral("Running");
        },
        60000));
    EXPECT_EQ(session->text(), QStringLiteral("SYS (session %1)").arg(sleeper.session()));
    EXPECT_EQ(session->property(QStringLiteral("commandrunning")), QStringLiteral("1"));
    EXPECT_EQ(sessions->property(QStringLiteral("extrainfo")), QStringLiteral("true"));
    EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty()) << callbacks.calls.join('\n').toStdString();
    // Setting ABORT in the session's row, from another connection, is what ends the sleeping
    // statement.
    EXPECT_EQ(runAsSys(QStringLiteral("update SYS.OXA_CURSESSIONS set ABORT=2 where SESSION=%1").arg(sleeper.session())),
              QString());
    // The sink is a local that the job reports to, so the job has to be over before the function
    // returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.done; }, 60000));
}

// The session list has an extended statement that reads more than the plain one. The test pins
// down who gets it and checks that both forms list the connection's own session.
TEST_F(ObjectModel, ExtendedSessionStatementByVersionAndLogin)
{
    // On 70201 the login decides: sys gets the extended form, fred the plain one. On 70902 fred
    // gets it too, so there the version is enough.
    const struct {
        const char *version;
        const char *user;
        const char *password;
        bool extended;
    } cases[] = {{"70201", "fred", "fred-pw", false},
                 {"70201", "sys", "sys", true},
                 {"70902", "fred", "fred-pw", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.user);
        StatementLog *log = &mainLog;
        int serverPort = port();
        if (std::string(c.version) != "70902") {
            Server &server = versionServer(c.version);
            log = &server.log;
            serverPort = server.process->port;
        }
        Metadata *root =
            setUpRoot(connect(serverPort, QString::fromLatin1(c.user), QString::fromLatin1(c.password)));
        // Marked right before the refresh, so that the single CURSESSIONS statement expected below
        // is the one this refresh sent.
        log->setMark();
        ASSERT_TRUE(refreshed(root, root->sessions()));
        const QStringList sent = log->matching(QStringLiteral("CURSESSIONS"));
        ASSERT_EQ(sent.size(), 1);
        // Both sides are truth values: the statement must begin this way when extended and must
        // not when plain. The two blanks after "select" are part of the text.
        EXPECT_EQ(sent[0].startsWith(QStringLiteral("select  mst.session as \"Session\"")), c.extended)
            << sent[0].toStdString();
        // The property says whether the extended details are there. For the plain form it reads as
        // an empty string, not as "false".
        EXPECT_EQ(root->sessions()->property(QStringLiteral("extrainfo")),
                  c.extended ? QStringLiteral("true") : QString());
        EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty())
            << callbacks.calls.join('\n').toStdString();
        EXPECT_NE(root->sessions()->sessionById(root->database()->executor()->session()), nullptr);
    }
}



TEST_F(ObjectModel, TablesShowTheirImagesAndFollowTheServer)
{
    // A list of tables is read, compared with known looks, and read again after each change on the
    // server. The items of tables that stay must survive every refresh.
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    Metadata *root = setUpRoot(connect(port()));
    Schema *sales = addSchema(root, QStringLiteral("SALES"));
    ASSERT_NE(sales, nullptr);
    Tables *tables = addTables(sales);
    ASSERT_TRUE(refreshed(root, tables, 2));
    // The order goes by character code, not by dictionary: ORDERS stands before ORDER_LINES
    // because "S" (83) is lower than "_" (95).
    EXPECT_EQ(texts(tables), QStringList({"ARCHIVE", "CUSTOMERS", "ORDERS", "ORDER_LINES", "PRODUCTS"}));
    // The log keeps a statement on one line.
    const QString list = Tables::listSql(false, sales->id()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The joined text must equal one whole statement, so a second list query would fail the check
    // as well as a differing one. The strings are converted to make a failure readable.
    EXPECT_EQ(mainLog.since().filter(QStringLiteral("SESSIONID=-1")).join('|').toStdString(), list.toStdString());
    EXPECT_EQ(mainLog.matching(QStringLiteral("sys.oxa_fragmenting_preds;")).size(), 1);

    // An empty colour means the default. A random image gives blue; a hashed image on a
    // horizontally fragmented table gives purple, and the tool tip names the fragmentation too.
    const struct {
        const char *name, *colour, *toolTip;
    } looks[] = {{"ARCHIVE", "", "table"},
                 {"CUSTOMERS", "blue", "table with random image"},
                 {"ORDERS", "purple", "table with hashed image horizontally fragmented"}};
    for (const auto &look : looks) {
        DataItem *item = tables->child(texts(tables).indexOf(QString::fromLatin1(look.name)));
        ASSERT_NE(item, nullptr) << look.name;
        EXPECT_EQ(item->foreground().toStdString(), look.colour) << look.name;
        EXPECT_EQ(item->toolTip().toStdString(), look.toolTip) << look.name;
    }

    // Added, renamed, dropped, imaged on the server.
    auto *customers = qobject_cast<Table *>(tables->child(1));
    // This pointer is compared again after the refresh, to tell an item that was kept from one
    // that was built anew under the same name.
    ASSERT_NE(customers, nullptr);
    EXPECT_EQ(runAsSys(QStringLiteral("CREATE TABLE SALES.RETURNS (ID INTEGER)")).toStdString(), "");
    EXPECT_EQ(runAsSys(QStringLiteral("create table image SALES.ARCHIVE")).toStdString(), "");
    ASSERT_TRUE(refreshed(root, tables, 2));
    EXPECT_EQ(texts(tables), QStringList({"ARCHIVE", "CUSTOMERS", "ORDERS", "ORDER_LINES", "PRODUCTS", "RETURNS"}));
    EXPECT_EQ(tables->child(1), customers) << "a known table keeps its item";
    EXPECT_EQ(tables->child(0)->foreground(), QStringLiteral("blue")) << "ARCHIVE has an image now";
    EXPECT_EQ(runAsSys(QStringLiteral("DROP TABLE SALES.RETURNS")), QString());
    ASSERT_TRUE(refreshed(root, tables, 2));
    EXPECT_EQ(texts(tables), QStringList({"ARCHIVE", "CUSTOMERS", "ORDERS", "ORDER_LINES", "PRODUCTS"}));
    EXPECT_EQ(sales->indexOfChild(tables->child(0)) >= 0, true) << "a table hangs under its schema too";
    EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty()) << callbacks.calls.join('\n').toStdString();
    // The image is dropped again, because other tests expect ARCHIVE in its plain look.
    EXPECT_EQ(runAsSys(QStringLiteral("drop table image SALES.ARCHIVE")), QString());
}

// The name a"b'c holds both kinds of quote. As an identifier the double quote is doubled, as a
// string literal the single one, and each statement has to use the right form.
TEST_F(ObjectModel, OneTableByNameWithQuotesInIt)
{
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    Metadata *root = setUpRoot(connect(port()));
    Schema *stock = addSchema(root, QStringLiteral("STOCK"));
    ASSERT_NE(stock, nullptr);
    Tables *tables = addTables(stock);
    EXPECT_EQ(runAsSys(QStringLiteral("CREATE TABLE STOCK.\"a\"\"b'c\" (ID INTEGER)")), QString());
    // loadTable takes the bare name and does the quoting itself; a caller who passes a quoted name
    // would look for a different table.
    tables->loadTable(stock, QStringLiteral("a\"b'c"));
    const QString name = QStringLiteral("a\"b'c");
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts(tables).contains(name); }, 60000));
    auto *table = qobject_cast<Table *>(tables->child(texts(tables).indexOf(name)));
    EXPECT_EQ(table->qualifiedName(), QStringLiteral("\"STOCK\".\"a\"\"b'c\""));
    // Its columns load by the quoted name.
    table->columnsItem()->requestUpdate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->columnsItem()->columnNames() == QStringList({"ID"}); }, 60000));
    // In the literal the single quote is doubled and the double quote is left alone. The count of
    // 1 is taken before the second loadTable, which asks by name again.
    EXPECT_EQ(mainLog.matching(QStringLiteral("and name='a\"b''c'")).size(), 1);
    tables->loadTable(stock, QStringLiteral("a\"b'c"));
    // Counted before the event loop runs, so the answer to the second request cannot be in the
    // number yet.
    const qsizetype before = tables->childCount();
    ASSERT_TRUE(readsDone(root, mainLog));
    EXPECT_EQ(texts(tables).count(name), 1) << "a known table is refreshed, not added twice";
    EXPECT_EQ(tables->childCount(), before);
    EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty()) << callbacks.calls.join('\n').toStdString();
    EXPECT_EQ(runAsSys(QStringLiteral("DROP TABLE STOCK.\"a\"\"b'c\"")), QString());
}

// Items are searched by name in a sorted list, so a rename in place has to restore the order. If
// it did not, a later search could pass over a table that is there.
TEST_F(ObjectModel, TableRenamedByItsOwnRefreshKeepsTheOrderThatFindsNamesakes)
{
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    Metadata *root = setUpRoot(connect(port()));
    Schema *stock = addSchema(root, QStringLiteral("STOCK"));
    ASSERT_NE(stock, nullptr);
    Tables *tables = addTables(stock);
    for (const char *name : {"AAA", "MMM"}) {
        // Each table is created and then loaded singly, and the test waits for it before going on,
        // so AAA and MMM are both known before the rename.
        EXPECT_EQ(runAsSys(QStringLiteral("CREATE TABLE STOCK.%1 (ID INTEGER)").arg(name)), QString());
        tables->loadTable(stock, QLatin1String(name));
        ASSERT_TRUE(QTest::qWaitFor([&] { return texts(tables).contains(QLatin1String(name)); }, 60000)) << name;
    }
    // Read again by its new name, the table keeps its id and is renamed in place.
    EXPECT_EQ(runAsSys(QStringLiteral("ALTER TABLE STOCK.AAA RENAME TO ZZZ")), QString());
    tables->loadTable(stock, QStringLiteral("ZZZ"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts(tables).contains(QStringLiteral("ZZZ")); }, 60000));
    // Checks plain ascending order of the texts. Left in AAA's place, ZZZ would stand before MMM
    // and this would be false.
    const auto inOrder = [&] {
        const QStringList names = texts(tables);
        return std::is_sorted(names.cbegin(), names.cend());
    };
    EXPECT_FALSE(texts(tables).contains(QStringLiteral("AAA")));
    EXPECT_TRUE(inOrder()) << texts(tables).join(' ').toStdString();
    // A table made again under its name replaces the one known before: it
    // is found among the tables in the order of their names.
    EXPECT_EQ(runAsSys(QStringLiteral("DROP TABLE STOCK.MMM")), QString());
    EXPECT_EQ(runAsSys(QStringLiteral("CREATE TABLE STOCK.MMM (ID INTEGER, NOTE VARCHAR(10))")), QString());
    tables->loadTable(stock, QStringLiteral("MMM"));
    // Waiting for the name MMM would prove nothing, since the old item already bears it. Instead
    // the test waits until the reads are over and then counts: two would mean that the earlier one
    // was not found.
    ASSERT_TRUE(readsDone(root, mainLog));
    EXPECT_EQ(texts(tables).count(QStringLiteral("MMM")), 1) << texts(tables).join(' ').toStdString();
    EXPECT_TRUE(inOrder()) << texts(tables).join(' ').toStdString();
    EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty()) << callbacks.calls.join('\n').toStdString();
    for (const char *name : {"MMM", "ZZZ"})
        EXPECT_EQ(runAsSys(QStringLiteral("DROP TABLE STOCK.%1").arg(name)), QString());
}

TEST_F(ObjectModel, TablesPreparedOncePerKeyAcrossSchemas)
{
    // The table list is prepared once with the schema id as its parameter, and the handle then
    // serves both schemas, even when they ask at the same time.
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    shell.settings->setBool("options/generaloptions/useprepare", true);
    Metadata *root = setUpRoot(connect(port()));
    Schema *sales = addSchema(root, QStringLiteral("SALES"));
    Schema *stock = addSchema(root, QStringLiteral("STOCK"));
    ASSERT_TRUE(sales && stock);
    Tables *salesTables = addTables(sales);
    Tables *stockTables = addTables(stock);
    mainLog.setMark();
    // Both ask before either preparation has ended: the second waits.
    salesTables->update();
    ASSERT_TRUE(refreshed(root, stockTables, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return salesTables->childCount() == 5; }, 60000));
    const QString preparedList = QStringLiteral("SCHEMA_ID=:H AND SESSIONID=-1");
    // The number of lines after the first lists is the baseline; the repeated list of SALES below
    // must not raise it.
    const qsizetype listLines = mainLog.matching(preparedList).size();
    EXPECT_GE(listLines, 1);
    ASSERT_TRUE(refreshed(root, salesTables, 2));
    EXPECT_EQ(texts(salesTables), QStringList({"ARCHIVE", "CUSTOMERS", "ORDERS", "ORDER_LINES", "PRODUCTS"}));
    EXPECT_EQ(texts(stockTables).join(',').toStdString(), "BATCHES,ITEMS,LOTS,MOVES,ORDERS,SUPPLIERS");
    DataItem *items = nullptr;
    for (DataItem *each : stockTables->childList()) {
        if (each->text() == QLatin1String("ITEMS"))
            items = each;
    }
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->foreground(), QStringLiteral("darkblue")) << "ITEMS: vertically fragmented";
    EXPECT_EQ(mainLog.matching(preparedList).size(), listLines) << "the cached handle serves every schema";
    // The wider pattern matches prepared and plain lists alike. Equal counts mean that each list
    // statement in the log is a prepared one.
    EXPECT_EQ(mainLog.matching(QStringLiteral("SESSIONID=-1")).size(), listLines) << "no list with the id written in";
    EXPECT_LE(mainLog.matching(QStringLiteral("sys.oxa_fragmenting_preds;")).size(), listLines);
    EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty()) << callbacks.calls.join('\n').toStdString();
}

TEST_F(ObjectModel, TemporaryTablesOfTwoConnectionsBothStay)
{
    // A temporary table belongs to the session that created it, so the collection asks each
    // connection separately and merges the answers. An answer from one must not remove what
    // another reported.
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    Database *database = connect(port());
    Metadata *root = setUpRoot(database);
    Schema *sys = addSchema(root, QStringLiteral("SYS"));
    ASSERT_NE(sys, nullptr);
    // The second argument asks for the collection of temporary tables, which has a title of its
    // own.
    Tables *temps = addTables(sys, true);
    EXPECT_EQ(temps->text(), QStringLiteral("Temp Tables"));
    database->newConnection(false);
    database->newConnection(false);
    const QList<SQLExecutor *> sessions = database->connectionExecutors();
    ASSERT_EQ(sessions.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Each connection creates its own table, TEMP0 or TEMP1. The null sink means the finished
        // job comes back here to be examined and deleted.
        SQLProcessorJob *job = sessions[i]->processor()->execute(
            QStringLiteral("create temporary table TEMP%1 for select * from SYS.OXA_SCHEMA on commit preserve rows").arg(i),
            nullptr);
        EXPECT_FALSE(job->errored) << job->errorMessage.toStdString();
        delete job;
    }
    // The first round adds the tables. The second shows that a refresh neither drops the other
    // connection's table nor lists one twice.
    for (int round = 0; round < 2; ++round) {
        QSignalSpy updated(root, &Metadata::objectUpdated);
        temps->update();
        ASSERT_TRUE(QTest::qWaitFor([&] { return updated.count() >= 2; }, 60000)) << "one result per connection";
        // The names are sorted in a copy because the check does not depend on which connection
        // answered first.
        QStringList names = texts(temps);
        names.sort();
        EXPECT_EQ(names, QStringList({"TEMP0", "TEMP1"})) << "round " << round;
    }
    auto *temp0 = qobject_cast<Table *>(temps->child(0));
    ASSERT_NE(temp0, nullptr);
    EXPECT_EQ(temp0->property(QStringLiteral("isTempTable")), QStringLiteral("true"));
    EXPECT_EQ(temp0->toolTip().left(10), QStringLiteral("temp table"));
    // child(0) may be either table, so its name decides which session is expected. The table's
    // later queries must go to the session that can see it.
    EXPECT_EQ(root->processorFor(temp0), sessions[temp0->text() == QStringLiteral("TEMP0") ? 0 : 1]->processor());
}


// ---------------------------------------------------------------- schemas

// The schema list, then the loads the database view starts after it, until
// the last has ended.
bool loadTree(Metadata *root)
{
    // Returns false when either stage runs out of time. The schema list has to be there first, as
    // the loads after it attach their objects to the schemas.
    Schemas *schemas = root->schemas();
    QSignalSpy updated(root, &Metadata::objectUpdated);
    schemas->update();
    // The list, then the plugin functions that follow it.
    if (!QTest::qWaitFor([&] { return updated.count() >= 2; }, 60000))
        return false;
    // The two notifications of the first stage must not count towards the four of the second.
    updated.clear();
    schemas->loadObjects();
    schemas->loadExtScripts();
    schemas->loadFragmentingPredicates();
    // Bulk load, scripts, predicates, then the comments' plugin functions;
    // the scripts' own items report too.
    return QTest::qWaitFor(
        [&] {
            // Only notifications about the Schemas item itself are counted; each comparison adds 1
            // or 0. The list is gone through afresh on every poll, so nothing is counted twice.
            int count = 0;
            for (const QList<QVariant> &args : updated)
                count += args.at(0).value<DataItem *>() == schemas;
            // Both conditions are needed: no load may still be open, and all four reports must
            // have come. Either one alone could hold while another part is still outstanding.
            return root->hooverCount() == 0 && count >= 4;
        },
        60000);
}

// Compares with regard to case and returns the first match, or null if there is none. The callers
// assert the result before using it.
DataItem *childNamed(DataItem *parent, const QString &name)
{
    for (DataItem *child : parent->childList()) {
        if (child->text() == name)
            return child;
    }
    return nullptr;
}

TEST_F(ObjectModel, BulkLoadBuildsTheTree)
{
    // One load fills schemas, tables, views, columns, comments and scripts. The test goes down the
    // tree level by level and then counts the statements that were needed.
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    // Switched on because the checks below read column items although no table has been asked to
    // load its columns.
    shell.settings->setBool("options/generaloptions/metadatahoover@columnchildren", true);
    Metadata *root = setUpRoot(connect(port()));
    ASSERT_TRUE(loadTree(root)) << callbacks.calls.join('\n').toStdString();
    Schemas *schemas = root->schemas();
    const QStringList names = texts(schemas);
    EXPECT_TRUE(names.contains("SALES") && names.contains("STOCK")) << names.join(',').toStdString();
    auto *sales = qobject_cast<Schema *>(childNamed(schemas, "SALES"));
    auto *stock = qobject_cast<Schema *>(childNamed(schemas, "STOCK"));
    ASSERT_TRUE(sales && stock);
    EXPECT_EQ(texts(sales->permanentTables()), QStringList({"ARCHIVE", "CUSTOMERS", "ORDERS", "ORDER_LINES", "PRODUCTS"}));
    EXPECT_EQ(texts(stock->permanentTables()),
              QStringList({"BATCHES", "ITEMS", "LOTS", "MOVES", "ORDERS", "SUPPLIERS"}));
    // Both schemas have a table ORDERS. Two different items show that the rows are assigned by
    // schema as well as by name.
    DataItem *salesOrders = childNamed(sales->permanentTables(), "ORDERS");
    DataItem *stockOrders = childNamed(stock->permanentTables(), "ORDERS");
    ASSERT_TRUE(salesOrders && stockOrders);
    EXPECT_NE(salesOrders, stockOrders);
    EXPECT_EQ(salesOrders->property("qualifiedName"), QStringLiteral("\"SALES\".\"ORDERS\""));

    const struct {
        Schema *schema;
        const char *collection, *name, *colour, *toolTip;
    } looks[] = {
        {sales, "Tables", "ARCHIVE", "", "table"},
        {sales, "Tables", "CUSTOMERS", "blue", "table with random image"},
        {sales, "Tables", "ORDERS", "purple", "table with hashed image horizontally fragmented"},
        // PRICE is outside the image.
        {stock, "Tables", "ITEMS", "darkblue", "table with hashed random image fragmented"},
        {stock, "Tables", "SUPPLIERS", "", "external table"},
        {sales, "Views", "NORTH_CUSTOMERS", "", "view"},
        {stock, "Views", "CHEAP_ITEMS", "blue", "view with replicated image"},
    };
    // The collection is tested for null before the search, so a missing one is reported with the
    // object's name and does not crash the test.
    for (const auto &look : looks) {
        DataItem *collection = childNamed(look.schema, QString::fromLatin1(look.collection));
        DataItem *item = collection ? childNamed(collection, QString::fromLatin1(look.name)) : nullptr;
        ASSERT_NE(item, nullptr) << look.name;
        EXPECT_EQ(item->foreground().toStdString(), look.colour) << look.name;
        EXPECT_EQ(item->toolTip().toStdString(), look.toolTip) << look.name;
        EXPECT_GE(look.schema->indexOfChild(item), 0) << look.name << " hangs under its schema too";
    }
    auto *cheap = qobject_cast<View *>(childNamed(stock->viewsCollection(), "CHEAP_ITEMS"));
    ASSERT_NE(cheap, nullptr);
    EXPECT_EQ(cheap->property("isimage"), QStringLiteral("true"));
    EXPECT_FALSE(cheap->imageCreateTime().isEmpty()) << "7.9.2 reads the image time";

    // Columns from the same rows, in order, and the comment of one.
    auto *orders = qobject_cast<Table *>(salesOrders);
    EXPECT_EQ(orders->columnsItem()->columnNames(), QStringList({"ONO", "CUST", "AMOUNT", "ODATE", "NOTE"}));
    auto *customers = qobject_cast<Table *>(childNamed(sales->permanentTables(), "CUSTOMERS"));
    // Column ids count from 0: in ITEMS below, 0 is ID and 2 is PRICE, and here 1 is the second
    // column of CUSTOMERS.
    ColumnItem *name = customers->columnsItem()->columnById(1);
    ASSERT_NE(name, nullptr);
    // The comment is kept as the server stores it, with a leading blank and its quotes; the tool
    // tip ends with the same text.
    EXPECT_EQ(name->property("comment"), QStringLiteral(" 'Full name'"));
    EXPECT_TRUE(name->toolTip().endsWith(QStringLiteral(" 'Full name'"))) << name->toolTip().toStdString();
    // ITEMS: ID and NAME held in RAM, PRICE not.
    auto *items = qobject_cast<Table *>(childNamed(stock->permanentTables(), "ITEMS"));
    ASSERT_NE(items, nullptr);
    ColumnItem *id = items->columnsItem()->columnById(0);
    ColumnItem *price = items->columnsItem()->columnById(2);
    ASSERT_TRUE(id && price);
    EXPECT_EQ(id->foreground(), QStringLiteral("blue"));
    EXPECT_EQ(price->foreground(), QString());
    EXPECT_EQ(schemas->tableOrViewById(customers->id()), customers);
    EXPECT_TRUE(root->isPluginFunctionName(QStringLiteral("geo_distance")));
    DataItem *score = childNamed(sales->extScriptsCollection(), "SCORE");
    ASSERT_NE(score, nullptr);
    EXPECT_GE(sales->indexOfChild(score), 0);
    EXPECT_EQ(schemas->extScriptById(score->id()), score);

    // The statements as the server saw them.
    EXPECT_EQ(mainLog.matching(QStringLiteral("from SYS.OXA_TBL_VIEW_COLUMNS3 vc left outer join")).size(), 1);
    // Each statement appears once for the whole tree. A second line would mean that something is
    // again asked per schema or per table.
    EXPECT_EQ(mainLog.matching(QStringLiteral("DEFAULT_CHARSET from SYS.OXA_SCHEMA")).size(), 1);
    EXPECT_EQ(mainLog.matching(QStringLiteral("from SYS.OXA_EXTERNAL_SCRIPT order by NAME")).size(), 1);
    EXPECT_EQ(mainLog.matching(QStringLiteral("select * from sys.oxa_comment at now")).size(), 1);
    EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty()) << callbacks.calls.join('\n').toStdString();
}

TEST_F(ObjectModel, SchemaRefreshFollowsTheServer)
{
    // After the full load, the refresh of a single schema must bring in a new table, a rename, a
    // new view image and a view that has become invalid.
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    Metadata *root = setUpRoot(connect(port()));
    ASSERT_TRUE(loadTree(root));
    auto *sales = qobject_cast<Schema *>(childNamed(root->schemas(), "SALES"));
    ASSERT_NE(sales, nullptr);
    auto *archive = qobject_cast<Table *>(childNamed(sales->permanentTables(), "ARCHIVE"));
    ASSERT_NE(archive, nullptr);
    for (const char *sql : {"CREATE TABLE SALES.RETURNS (ID INTEGER)", "ALTER TABLE SALES.ARCHIVE RENAME TO OLD_ORDERS",
                            "create view image SALES.NORTH_CUSTOMERS"})
        EXPECT_EQ(runAsSys(QString::fromLatin1(sql)).toStdString(), "") << sql;
    // A view invalidated: its table dropped.
    EXPECT_EQ(runAsSys(QStringLiteral("CREATE TABLE SALES.SRC (X INTEGER)")), QString());
    EXPECT_EQ(runAsSys(QStringLiteral("CREATE VIEW SALES.SRC_X AS SELECT X FROM SALES.SRC")), QString());
    // The view outlives its table and stays in the list as invalid, which the test later
    // recognises by the colour magenta.
    EXPECT_EQ(runAsSys(QStringLiteral("DROP TABLE SALES.SRC INVALIDATE DEPENDENT VIEWS")), QString());

    QSignalSpy updated(root, &Metadata::objectUpdated);
    sales->update();
    // Counts the notifications that name the given collection. It reads the spy anew at each call,
    // so the wait below sees reports as they arrive.
    auto notified = [&](DataItem *collection) {
        int count = 0;
        for (const QList<QVariant> &args : updated)
            count += args.at(0).value<DataItem *>() == collection;
        return count;
    };
    // The table list and its predicates; the views. Without ad-hoc
    // connections there are no temporary tables to ask about.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return notified(sales->permanentTables()) >= 2 && notified(sales->viewsCollection()) >= 1; }, 60000));
    // OLD_ORDERS has moved from ARCHIVE's first place to behind CUSTOMERS and before ORDERS,
    // because "L" is lower than "R".
    EXPECT_EQ(texts(sales->permanentTables()), QStringList({"CUSTOMERS", "OLD_ORDERS", "ORDERS", "ORDER_LINES", "PRODUCTS", "RETURNS"}));
    EXPECT_EQ(childNamed(sales->permanentTables(), "OLD_ORDERS"), archive) << "a renamed table keeps its item";
    EXPECT_EQ(archive->qualifiedName(), QStringLiteral("\"SALES\".\"OLD_ORDERS\""));
    // The names are asked for in lower case although the server has them in capitals. After a
    // rename the new name must be known and the old one forgotten.
    EXPECT_TRUE(root->isTableOrViewName(QStringLiteral("sales.old_orders")));
    EXPECT_FALSE(root->isTableOrViewName(QStringLiteral("sales.archive")));
    DataItem *north = childNamed(sales->viewsCollection(), "NORTH_CUSTOMERS");
    ASSERT_NE(north, nullptr);
    EXPECT_EQ(north->foreground(), QStringLiteral("blue"));
    EXPECT_EQ(north->property("isimage"), QStringLiteral("true"));
    DataItem *srcX = childNamed(sales->viewsCollection(), "SRC_X");
    ASSERT_NE(srcX, nullptr);
    EXPECT_EQ(srcX->foreground(), QStringLiteral("magenta"));
    EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty()) << callbacks.calls.join('\n').toStdString();

    // Undoes what is left of the changes, the rename included. SALES.SRC is not on the list,
    // having been dropped above.
    for (const char *sql : {"drop view image SALES.NORTH_CUSTOMERS", "DROP VIEW SALES.SRC_X", "DROP TABLE SALES.RETURNS",
                            "ALTER TABLE SALES.OLD_ORDERS RENAME TO ARCHIVE"})
        EXPECT_EQ(runAsSys(QString::fromLatin1(sql)).toStdString(), "") << sql;
}

// After the bulk load the table list is compared with what each table took
// from its row: the unchanged keep their items untouched, the changed,
// new and dropped ones follow the server, and a table changed by other
// means since its row takes the list's values again.
TEST_F(ObjectModel, TableListAfterTheBulkLoadAppliesOnlyWhatChanged)
{
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    // Created before the root loads, so that the bulk load takes it in and the later table list
    // has something to remove.
    EXPECT_EQ(runAsSys(QStringLiteral("CREATE TABLE SALES.GONE (ID INTEGER)")), QString());
    Metadata *root = setUpRoot(connect(port()));
    ASSERT_TRUE(loadTree(root));
    auto *sales = qobject_cast<Schema *>(childNamed(root->schemas(), "SALES"));
    ASSERT_NE(sales, nullptr);
    Tables *tables = sales->permanentTables();
    ASSERT_EQ(texts(tables), QStringList({"ARCHIVE", "CUSTOMERS", "GONE", "ORDERS", "ORDER_LINES", "PRODUCTS"}));
    auto *archive = qobject_cast<Table *>(childNamed(tables, "ARCHIVE"));
    auto *customers = qobject_cast<Table *>(childNamed(tables, "CUSTOMERS"));
    auto *lines = qobject_cast<Table *>(childNamed(tables, "ORDER_LINES"));
    ASSERT_TRUE(archive && customers && lines);
    EXPECT_NE(lines->rowSignature(), 0u) << "the bulk row signs the table";
    // The signature from the bulk row is kept to compare with the one after the table list. If the
    // two ways of reading signed the same table differently, every table would look changed.
    const quint64 signedByBulk = customers->rowSignature();
    // A columns pass may mark a table fragmented; the list says it is not.
    lines->setVerticallyFragmented(true);
    // Zero stands for "does not match its row any more". It makes the next list apply the row even
    // though nothing has changed on the server.
    EXPECT_EQ(lines->rowSignature(), 0u);

    EXPECT_EQ(runAsSys(QStringLiteral("DROP TABLE SALES.GONE")), QString());
    EXPECT_EQ(runAsSys(QStringLiteral("CREATE TABLE SALES.RETURNS (ID INTEGER)")), QString());
    EXPECT_EQ(runAsSys(QStringLiteral("create table image SALES.ARCHIVE")), QString());
    QSignalSpy customersChanged(customers, &DataItem::itemChanged);
    ASSERT_TRUE(refreshed(root, tables, 2));
    EXPECT_EQ(texts(tables), QStringList({"ARCHIVE", "CUSTOMERS", "ORDERS", "ORDER_LINES", "PRODUCTS", "RETURNS"}));
    EXPECT_EQ(childNamed(tables, "ARCHIVE"), archive);
    EXPECT_EQ(childNamed(tables, "CUSTOMERS"), customers);
    EXPECT_EQ(childNamed(tables, "ORDER_LINES"), lines);
    EXPECT_EQ(archive->foreground(), QStringLiteral("blue")) << "ARCHIVE has an image now";
    EXPECT_FALSE(lines->isVerticallyFragmented()) << "the list's row was applied again";
    EXPECT_NE(lines->rowSignature(), 0u);
    // Not even a change signal for a table whose row is the same: it is skipped, not written again
    // with equal values.
    EXPECT_EQ(customersChanged.count(), 0);
    EXPECT_EQ(customers->rowSignature(), signedByBulk) << "a list row signs as its bulk row";
    // A dropped table has to leave both places where it hangs, the collection and the schema; a
    // new one has to enter both.
    EXPECT_EQ(sales->indexOfChild(childNamed(tables, "GONE")), -1);
    EXPECT_GE(sales->indexOfChild(childNamed(tables, "RETURNS")), 0);
    EXPECT_EQ(texts(sales).filter(QStringLiteral("GONE")), QStringList());

    // A table that goes while the list is on its way: its row was dropped
    // as unchanged, so the list is read once more and the table is back.
    mainLog.setMark();
    tables->update();
    // The table is removed before the event loop runs, so the answer to the update meets a
    // collection in which CUSTOMERS is already missing.
    tables->removeTable(customers->id());
    ASSERT_FALSE(texts(tables).contains(QStringLiteral("CUSTOMERS")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return texts(tables).contains(QStringLiteral("CUSTOMERS")); }, 60000));
    EXPECT_EQ(texts(tables), QStringList({"ARCHIVE", "CUSTOMERS", "ORDERS", "ORDER_LINES", "PRODUCTS", "RETURNS"}));
    // Two lists: the one under way at the removal and the one repeat. More would mean that the
    // repeat sets off further ones.
    EXPECT_EQ(mainLog.since().filter(QStringLiteral("SESSIONID=")).size(), 2) << mainLog.since().join('\n').toStdString();
    EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty()) << callbacks.calls.join('\n').toStdString();

    for (const char *sql : {"DROP TABLE SALES.RETURNS", "drop table image SALES.ARCHIVE"})
        EXPECT_EQ(runAsSys(QString::fromLatin1(sql)).toStdString(), "") << sql;
}

TEST_F(ObjectModel, WrongDriverVersion)
{
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    Metadata *root = setUpRoot(connect(port()));
    // unixODBC never says this; the job says it as a legacy driver would.
    const struct {
        // Both signs are needed for the special heading: the message with its leading blank, and
        // the statement that asks for the character set. Cases two and three each lack one of them
        // and get the ordinary heading.
        const char *error;
        bool withCharset;
        const char *heading;
    } cases[] = {{" Invalid Handle", true, "Wrong driver version"},
                 {"Invalid Handle", true, "Error Updating Schemas"},
                 {" Invalid Handle", false, "Error Updating Schemas"}};
    for (const auto &c : cases) {
        callbacks.calls.clear();
        auto *job = new SQLProcessorJob;
        job->tag = 1;
        job->errored = true;
        job->errorMessage = QString::fromLatin1(c.error);
        job->sql = Schemas::schemaListSql(c.withCharset);
        // postEvent takes the event over, so it must come from the heap. The event is the same
        // type that reports a finished job, so the item handles it as it would a real answer.
        QCoreApplication::postEvent(root->schemas(), new SQLProcessorEvent(SQLProcessorEvent::finishedType, job, 0));
        // Delivers the event at once, so the callbacks can be read on the next line without
        // waiting.
        QCoreApplication::sendPostedEvents(root->schemas());
        const QStringList errors = callbacks.calls.filter(QStringLiteral("error|"));
        ASSERT_EQ(errors.size(), 1) << c.heading;
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("error|") + QString::fromLatin1(c.heading))) << errors[0].toStdString();
        // The QByteArray makes this a comparison of the text; two char pointers would be compared
        // by address.
        if (QByteArray(c.heading) == "Wrong driver version") {
            EXPECT_TRUE(errors[0].contains(QStringLiteral("not the \"Brenvik QV7\" driver for version 7 or higher\nof the")));
        }
    }
}


// Seconds: a root is set up on one server per version (two shared with the
// probes test).
TEST_F(ObjectModel, BulkLoadFormByVersion)
{
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    // The form of the bulk statement depends on the version, and each mark is a piece found in its
    // own form. A null mark stands for a version without a bulk load.
    const struct {
        const char *version;
        const char *mark; // a piece only this form has
    } cases[] = {
        {"70902", "left outer join sys.oxa_view_img vi on vc.image_id=vi.image_id"},
        {"70201", "else 1 end from SYS.OXA_TBL_VIEW_COLUMNS3 order by S_NAME"},
        {"70100", "PRIM_GROUP, IMAGE_ID from SYS.OXA_TBL_VIEW_COLUMNS3"},
        {"70000", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        Server &server = versionServer(c.version);
        Metadata *root = setUpRoot(connect(server.process->port));
        QSignalSpy updated(root, &Metadata::objectUpdated);
        root->schemas()->update();
        ASSERT_TRUE(QTest::qWaitFor([&] { return updated.count() >= 2; }, 60000));
        // Set after the schema list has been read, so that the log below shows what loadObjects
        // sent.
        server.log.setMark();
        root->schemas()->loadObjects();
        ASSERT_TRUE(QTest::qWaitFor([&] { return root->hooverCount() == 0; }, 60000));
        // Where there is no bulk load the count of open loads may be zero from the start. Waiting
        // for the reads as well keeps the check for an empty log from coming too early.
        ASSERT_TRUE(readsDone(root, server.log));
        const QStringList bulk = server.log.matching(QStringLiteral("SYS.OXA_TBL_VIEW_COLUMNS3"));
        if (!c.mark) {
            EXPECT_TRUE(bulk.isEmpty()) << "no bulk load before 7.1";
            continue;
        }
        ASSERT_EQ(bulk.size(), 1);
        EXPECT_TRUE(bulk[0].contains(QLatin1String(c.mark))) << bulk[0].toStdString();
        // These servers hold the system tables only.
        auto *sys = qobject_cast<Schema *>(root->schemas()->child(texts(root->schemas()).indexOf("SYS")));
        ASSERT_NE(sys, nullptr);
        EXPECT_TRUE(texts(sys->permanentTables()).contains("OXA_TABLE")) << texts(sys->permanentTables()).join(',').toStdString();
        EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty()) << callbacks.calls.join('\n').toStdString();
    }
}

// The same three list requests are made twice, first as plain statements and then prepared. The
// collections must come out the same, and only the log may differ.
TEST_F(ObjectModel, ViewsPreparedOnceAcrossSchemasAndPlainOtherwise)
{
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "plain");
        exectest::FakeShell shell;
        shell.settings->setBool("options/generaloptions/opentree", false);
        shell.settings->setBool("options/generaloptions/useprepare", prepared);
        Metadata *root = setUpRoot(connect(port()));
        QSignalSpy listed(root, &Metadata::objectUpdated);
        root->schemas()->update();
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed.count() >= 2; }, 60000));
        auto *sales = qobject_cast<Schema *>(root->schemas()->child(texts(root->schemas()).indexOf("SALES")));
        auto *stock = qobject_cast<Schema *>(root->schemas()->child(texts(root->schemas()).indexOf("STOCK")));
        ASSERT_TRUE(sales && stock);
        mainLog.setMark();
        // SALES asks first and STOCK follows before the answer can be in; SALES is then refreshed
        // a second time. That makes three requests, two of them for the same schema.
        sales->viewsCollection()->update();
        ASSERT_TRUE(refreshed(root, stock->viewsCollection()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sales->viewsCollection()->childCount() == 3; }, 60000));
        ASSERT_TRUE(refreshed(root, sales->viewsCollection()));
        EXPECT_EQ(texts(sales->viewsCollection()), QStringList({"NORTH_COUNT", "NORTH_CUSTOMERS", "NORTH_NAMES"}));
        EXPECT_EQ(texts(stock->viewsCollection()), QStringList({"CHEAP_ITEMS", "LEGACY_X", "V1", "V2"}));
        // child(1) is LEGACY_X, shown in magenta like the invalidated view in the schema refresh
        // test.
        EXPECT_EQ(stock->viewsCollection()->child(1)->foreground(), QStringLiteral("magenta"));
        const QStringList lists = mainLog.matching(QStringLiteral("where (t.TYPE='V' or t.TYPE='I') and SCHEMA_ID="));
        if (prepared) {
            // The expected text comes from the statement itself, with "?" turned into the log's
            // ":H". Every list line must contain it, so none has a schema id written in.
            const QString text = Views::listSql(true).replace(QLatin1Char('?'), QStringLiteral(":H"));
            EXPECT_EQ(lists.filter(text).size(), lists.size()) << lists.join('\n').toStdString();
            EXPECT_GE(lists.size(), 1);
            EXPECT_LE(lists.size(), 2) << "one preparation, or one per statement the driver sends again";
        } else {
            // In plain mode each request is a statement of its own: SALES, STOCK and SALES again.
            // The text for SALES must be exactly what listSql gives for its id.
            EXPECT_EQ(lists.size(), 3);
            EXPECT_TRUE(lists.contains(Views::listSql(true, sales->id()))) << lists.join('\n').toStdString();
        }
        EXPECT_TRUE(callbacks.calls.filter(QStringLiteral("error|")).isEmpty()) << callbacks.calls.join('\n').toStdString();
    }
}

} // namespace

int main(int argc, char **argv)
{
    return qvctest::runGuiTests(argc, argv, registerMetadataCreator);
}
