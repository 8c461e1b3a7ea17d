// Detail items, slabs, the object actions with their SQL actions, and the
// password expiry check against qvtestserver with the console's fixture,
// through unixODBC and the driver, with a main window as the object model's
// callback. The server's statement log and the window's Messages tree and
// "Actions" log are the oracle; ModalAnswerer answers the boxes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/meta/job_sink.h"
#include "qtapps/qvconsole/meta/qvc_columns.h"
#include "qtapps/qvconsole/meta/qvc_connectors.h"
#include "qtapps/qvconsole/meta/qvc_detailitems.h"
#include "qtapps/qvconsole/meta/qvc_extscripts.h"
#include "qtapps/qvconsole/meta/qvc_views.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_objectactions.h"
#include "qtapps/qvconsole/meta/qvc_objectcollections.h"
#include "qtapps/qvconsole/meta/qvc_passwordexpiry.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_slabs.h"
#include "qtapps/qvconsole/meta/qvc_sqlprettyprinter.h"
#include "qtapps/qvconsole/meta/qvc_sqlactions.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/support/gui_test_main.h"
#include "statement_log.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "server/testserver_process.h"

namespace {

// The server writes its statement log to this path and the fixture's log member reads it back.
// Both go through this function, because a test that read a different file would find no
// statements at all.
QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/statements-actions.log");
}

// The fixture directory comes from the QV_FIXTURES environment variable. When it is unset, qgetenv
// gives an empty string and the path becomes /console/catalogue.sql, so the variable has to be set
// before the suite starts.
std::string fixturePath()
{
    return std::string(qgetenv("QV_FIXTURES").constData()) + "/console/catalogue.sql";
}

// One server serves the whole suite, while windows, connections and log marks belong to a single
// test. What a test changes in the catalogue therefore stays changed for the tests that run later,
// which is why several tests drop or recreate objects at their end. The usual course is
// connectWindow, loadTables, an action or a detail item, a wait, and then a comparison of the log
// with the expected statements.
class ObjectActions : public qvctest::ServerTest
{
public:
    static void SetUpTestSuite()
    {
        // A log left by an earlier run is removed before the server starts, so that its statements
        // cannot be counted in this run.
        QFile::remove(logPath());
        startServer({"--fixture", fixturePath(), "--log-statements", logPath().toStdString(), "--user",
                     "FRED:fred-pw"});
    }

protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // The mark hides what is already in the log, such as statements of earlier tests. The
        // counts in a test depend on this, and many tests move the mark again before the part they
        // want to measure.
        log.setMark();
    }
    void TearDown() override
    {
        // The window may still be null here, since the dependency test opens none, and deleting a
        // null pointer does nothing.
        delete window;
        window = nullptr;
        // Objects handed to deleteLater normally wait for the event loop. Sending the deferred
        // deletions now makes them go before the next test builds its own window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The settings file is removed last, after the window is gone, so that options saved on
        // its way out do not reach the next test either.
        QFile::remove(qvctest::testHome() + QStringLiteral("/.qvconsole/qvconsole.xml"));
    }

    // A main window with a connection in front whose root has finished its
    // set-up; preset changes settings before the window reads them.
    Metadata *connectWindow(const QString &user = QStringLiteral("sys"), const QString &password = QStringLiteral("sys"),
                            const std::function<void(Configuration *)> &preset = {})
    {
        // The order counts: settings first, then the window, then the connection, the patch level,
        // the root and the tree. The function returns a value, so the checks in it are EXPECT
        // rather than ASSERT, which googletest allows just in void functions. A failed check here
        // therefore does not stop the rest of the set-up.
        QvApplication *application = QvApplication::instance();
        Configuration *settings = application->configuration();
        // The tree is built by hand here, table by table.
        settings->setBool("options/generaloptions/opentree", false);
        // The preset runs after the option above, so a test can override it, and it is optional:
        // an empty function is skipped.
        if (preset)
            preset(settings);
        window = new MainWindow;
        Database *database = QvApplication::current()->addDatabase();
        EXPECT_TRUE(SQL_SUCCEEDED(database->connectToDSN(dataSource(), user, password)));
        // Queries can depend on the patch level, as the dependency test shows with patches c and m
        // of the same version. It is set before the root is asked for, so the root does not start
        // with a database whose level is still blank.
        if (ConnectionInfo *info = database->connectionInfo())
            database->setPatchLevel(info->patchLevel);
        Metadata *root = database->metadata(window);
        window->databaseView()->addDatabase(database);
        // The sessions item turning up among the root's children is taken as the sign that the
        // set-up has finished. The cast turns the more specific pointer into the base pointer that
        // childList holds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return root->childList().contains(static_cast<DataItem *>(root->sessions())); }, 60000));
        settle();
        return root;
    }

    // Until every statement sent so far on the window's connection (and
    // every one their answers sent) has come back, and so is in the log: a
    // probe comes back with nothing else of that connection logged beside
    // it. A box that an answer showed has been answered by then.
    void settle()
    {
        // The probe's condition is false, so it brings back no rows. Its text does land in the log
        // after the test's own mark, so tests should match on words the probe does not contain, as
        // they do with "connector" or "UPDATE STATISTICS".
        static const QString probe = QStringLiteral("select 1 from SYS.OXA_SCHEMA where 1=0");
        Database *database = window ? window->currentDatabase() : nullptr;
        Metadata *root = database ? database->metadata() : nullptr;
        // A failed ASSERT leaves just this helper and not the test that called it, so the test
        // goes on and may report further failures that follow from this one. It needs a window
        // whose current database has a root.
        ASSERT_NE(root, nullptr);
        // A copy of the log is used so that moving its mark leaves the test's mark where it was.
        // Tests rely on this when they call settle first and count statements since their own mark
        // afterwards.
        metatest::StatementLog since = log;
        // The copy is narrowed to the session of the window's connection. Statements that runAsSys
        // or another connection sends meanwhile do not make this one look busy.
        since.session = database->executor()->session();
        // A round marks the log, sends the probe and waits for its answer. Suppose an earlier
        // answer sends a follow-up statement during round one: the log then holds two entries
        // instead of one, and round two tries again. After 20 busy rounds the helper gives up and
        // fails the test.
        for (int round = 0; round < 20; ++round) {
            since.setMark();
            JobSink sink;
            ASSERT_NE(root->submitQuery(nullptr, probe, &sink, 1), nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return sink.done; }, 60000));
            if (since.since() == QStringList(probe))
                return;
        }
        ADD_FAILURE() << "the connection never went quiet";
    }

    // A statement of sys on a connection of the test's own.
    QString runAsSys(const QString &sql)
    {
        // This connection has its own environment and executor, so it works before a window exists
        // and does not touch the window's session. The result is the server's error text, and an
        // empty string means success, which is why callers compare it with "".
        SQLHENV env = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // ODBC wants the version attribute set on the environment before a connection is allocated
        // on it.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        QString error;
        {
            // The inner block ends the executor's life before the environment handle is freed
            // below. ODBC refuses to free an environment that still has connections.
            SQLExecutor own(&env);
            if (!SQL_SUCCEEDED(own.connectToDSN(dataSource(), QStringLiteral("sys"), QStringLiteral("sys"), false))) {
                error = QStringLiteral("(no connection)");
            } else {
                // The job has finished when execute returns, since its error state is read
                // straight away. The caller deletes it, so the message is copied out first.
                SQLProcessorJob *job = own.processor()->execute(sql, nullptr);
                error = job->errored ? job->errorMessage : QString();
                delete job;
            }
        }
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return error;
    }

    // A schema item as the loader makes it, with its permanent tables
    // collection refreshed from the server.
    Tables *loadTables(Metadata *root, const QString &schemaName)
    {
        // The schema's id is needed to build the items, and it is looked up by name with a small
        // throwaway query item. Anything but exactly one row fails the test and returns null,
        // hence the ASSERT_NE on the result in the tests.
        SimpleQueriedItem probe(root, nullptr, QStringLiteral("probe"), QStringLiteral("probe"),
                                QStringLiteral("select ID from SYS.OXA_SCHEMA where NAME = '%1'").arg(schemaName));
        probe.updateAndWait();
        EXPECT_EQ(probe.childCount(), 1) << schemaName.toStdString();
        if (probe.childCount() != 1)
            return nullptr;
        auto *schema = new Schema(root);
        schema->setId(probe.child(0)->valueInt(0));
        schema->setName(schemaName);
        schema->setText(schemaName);
        // The schema goes into the root's collection before its tables are attached and refreshed.
        // The slab text test relies on that place when it takes the first child of schemas() as
        // the SALES schema it has just loaded.
        root->schemas()->appendChild(schema);
        auto *tables = new Tables(root, schema->id());
        schema->appendChild(tables);
        EXPECT_TRUE(refreshed(root, tables));
        return tables;
    }

    // Refreshes a collection and waits for the root to say it is done.
    static bool refreshed(Metadata *root, DataItem *collection)
    {
        // The spy is connected before the update starts, so a signal that comes early is recorded
        // too.
        QSignalSpy updated(root, &Metadata::objectUpdated);
        collection->update();
        return QTest::qWaitFor(
            [&] {
                // The root sends this signal for other objects as well, so the recorded arguments
                // are searched for the collection in question. Without the comparison, an
                // unrelated update could end the wait while this collection is still loading.
                for (const QList<QVariant> &args : updated) {
                    if (args.at(0).value<DataItem *>() == collection)
                        return true;
                }
                return false;
            },
            60000);
    }

    // The schema's views, or external scripts, refreshed from the server.
    template <class Collection>
    Collection *loadInto(Tables *tables)
    {
        // The new collection hangs under the same schema item as the tables. The template accepts
        // a collection class that is built from a root and a schema id, as Views and ExtScripts
        // are.
        Schema *schema = tables->schema();
        auto *collection = new Collection(schema->metadata(), schema->id());
        schema->appendChild(collection);
        EXPECT_TRUE(refreshed(schema->metadata(), collection));
        return collection;
    }

    // Matches the name or the displayed text, and returns the first hit. A null result means no
    // such child, and the drop tests wait for exactly that.
    static DataItem *childNamed(DataItem *collection, const QString &name)
    {
        for (DataItem *child : collection->childList()) {
            if (child->name() == name || child->text() == name)
                return child;
        }
        return nullptr;
    }

    // Compares the name alone and gives null both when nothing matches and when the match is not a
    // Table. The drop tests use the null as proof that an item has left the tree.
    static Table *tableNamed(Tables *tables, const QString &name)
    {
        for (DataItem *child : tables->childList()) {
            if (child->name() == name)
                return qobject_cast<Table *>(child);
        }
        return nullptr;
    }

    // Waits for a queried item's next update to end.
    static bool updated(QueriedItem *item, const std::function<void()> &start)
    {
        // The spy must exist before start runs, because an update may complete inside the call. In
        // that case count is already above zero, and waiting would hang for a second signal until
        // the time limit of 60 seconds. That is why count is looked at first.
        QSignalSpy complete(item, &QueriedItem::itemUpdateComplete);
        start();
        return complete.count() > 0 || complete.wait(60000);
    }

    // The menu for a selection: entry texts, "-" for a separator, " (off)"
    // after a disabled entry.
    static QStringList menu(Metadata *root, const QList<DataItem *> &selection)
    {
        QStringList out;
        // Asking for the actions is more than reading: it also makes the selection the target of
        // the shared actions. Several tests call menu and then trigger an action without setting
        // the selection again. A null entry in the list stands for a separator.
        for (ObjectAction *action : root->objectActions(selection)) {
            if (!action)
                out << QStringLiteral("-");
            else
                out << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        return out;
    }

    // The Messages tree's newest entry.
    static DataItem *lastMessage()
    {
        // The Messages tree is taken from the application and not from the window, so tests look
        // at its newest entry instead of expecting a fixed number. The result is null while the
        // tree is empty.
        DataItem *messages = QvApplication::instance()->messagesItem();
        return messages->childCount() ? messages->child(messages->childCount() - 1) : nullptr;
    }

    // The id of a table or view of the server.
    int objectId(Metadata *root, const QString &schema, const QString &name)
    {
        // Joins through the schema because the same name may exist in two schemas. The result is
        // -1 unless exactly one row matches, so callers check for a positive id.
        SimpleQueriedItem probe(root, nullptr, QStringLiteral("probe"), QStringLiteral("probe"),
                                QStringLiteral("select t.ID from SYS.OXA_TABLE t, SYS.OXA_SCHEMA s where "
                                               "t.SCHEMA_ID = s.ID and s.NAME = '%1' and t.NAME = '%2'")
                                    .arg(schema, name));
        probe.updateAndWait();
        return probe.childCount() == 1 ? probe.child(0)->valueInt(0) : -1;
    }

    // The first column of every row of an item.
    static QStringList column(DataItem *item, int index = 0)
    {
        QStringList out;
        for (DataItem *row : item->childList())
            out << row->valueString(index);
        return out;
    }

    // The "Actions" log tab's text.
    QString actionsLog() const
    {
        // Needs a window, so connectWindow must have run. If no tab carries the title, the result
        // is an empty string, and a wait for some text in it then runs into its time limit.
        QTabWidget *logs = window->logTabWidget();
        for (int i = 0; i < logs->count(); ++i) {
            if (logs->tabText(i) == QLatin1String("Actions"))
                return qobject_cast<QPlainTextEdit *>(logs->widget(i))->toPlainText();
        }
        return QString();
    }

    static QStringList texts(DataItem *item)
    {
        QStringList out;
        for (DataItem *child : item->childList())
            out << child->text();
        return out;
    }

    // Created by connectWindow and deleted in TearDown. It stays null in tests that work without a
    // window, and settle checks for that.
    MainWindow *window = nullptr;
    metatest::StatementLog log{logPath(), 0, true};
};

// ---------------------------------------------------------------- password expiry

TEST_F(ObjectActions, PasswordExpiryWarnsAndRemembersDoNotShowAgain)
{
    // FRED is put in the class that changes passwords every 30 days; his
    // was set 20 days ago.
    ASSERT_EQ(runAsSys("UPDATE SYS.OXA_USER SET SEC_CLASS = 2, PTIME = datetime('now', '-20 days') WHERE NAME = 'FRED'"), "");
    // FRED's dates are changed on the server before he connects. With a period of 30 days and a
    // password set 20 days ago, 30 - 20 leaves the 10 days the box must name.
    Metadata *root = connectWindow(QStringLiteral("FRED"), QStringLiteral("fred-pw"));
    Configuration *settings = QvApplication::instance()->configuration();
    settings->setBool("options/passwordagecheck@docheck", true);

    PasswordExpiry expiry(root);
    QSignalSpy changeRequested(&expiry, &PasswordExpiry::changePasswordRequested);
    qvctest::ModalAnswerer answerer;
    // The answer runs while the box is open. It ticks the check box before pressing No, because
    // the press closes the box. Button texts can carry a mnemonic, so "&No" is reduced to "No"
    // before the comparison.
    answerer.act([](QWidget *box) {
        box->findChild<QCheckBox *>()->setChecked(true);
        for (QPushButton *button : box->findChildren<QPushButton *>()) {
            if (button->text().remove(QLatin1Char('&')) == QLatin1String("No"))
                button->click();
        }
    });
    expiry.update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer.seen().isEmpty(); }, 60000));
    settle();
    EXPECT_EQ(log.matching("PASSWD_CHANGE_PRD").size(), 1);
    const qvctest::ModalAnswerer::Seen &seen = answerer.seen().first();
    EXPECT_EQ(seen.title, "Password Expiry");
    EXPECT_EQ(seen.text, "You password will expire in 10 days.\nDo you want to change your password now?");
    EXPECT_TRUE(seen.buttons.contains("Yes") && seen.buttons.contains("No")) << seen.buttons.join(',').toStdString();
    // The default passed here is the opposite of the expected value. A missing option would read
    // as true, so a false result shows that the box really stored it. The check after the second
    // box works the same way, with a default of false.
    EXPECT_FALSE(settings->getBool("options/passwordagecheck@docheck", true));
    EXPECT_EQ(changeRequested.count(), 0);

    // Yes asks for the change; a password already past its period says so.
    ASSERT_EQ(runAsSys("UPDATE SYS.OXA_USER SET PTIME = datetime('now', '-33 days') WHERE NAME = 'FRED'"), "");
    // The option is false at this point and the box still appears, so a direct call of update does
    // not depend on it. Now 30 - 33 is below zero, which leads to the expired text. The check box
    // is left unticked this time, and the option goes back to true.
    answerer.press(QMessageBox::Yes);
    expiry.update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return changeRequested.count() == 1; }, 60000));
    EXPECT_EQ(answerer.seen().last().text, "Your password has expired.\nDo you want to change your password now?");
    EXPECT_TRUE(settings->getBool("options/passwordagecheck@docheck", false));

    // More days left than the limit: nothing is shown.
    ASSERT_EQ(runAsSys("UPDATE SYS.OXA_USER SET PTIME = datetime('now', '-2 days') WHERE NAME = 'FRED'"), "");
    // With the password set 2 days ago, 28 days are left. The tests thus bracket the limit: a box
    // appears at 10 days and none at 28.
    log.setMark();
    expiry.update();
    // That no box appears can be judged just after the answer has been handled. The test first
    // waits until the query is in the log, then lets the connection settle, and then finds the
    // count of boxes still at two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.matching("PASSWD_CHANGE_PRD").size() == 1; }, 60000));
    settle();
    EXPECT_EQ(answerer.seen().size(), 2);
}

// ---------------------------------------------------------------- slabs

TEST_F(ObjectActions, SlabsTextDescribesTheSystemASchemaAndATable)
{
    Metadata *root = connectWindow();
    Tables *sales = loadTables(root, QStringLiteral("SALES"));
    ASSERT_NE(sales, nullptr);
    SimpleQueriedItem *usage = root->slabUsageItem();
    // The same item, asked again on every request.
    ASSERT_TRUE(updated(usage, [&] { EXPECT_EQ(root->slabUsageItem(), usage); }));
    // Two requests were made, one when the item was first fetched and one inside the lambda. The
    // completion signal may belong to the first, so the log is watched until both statements have
    // arrived.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.matching("from SYS.OXA_SLABS order by SCHEMA_ID, TABLE_ID, SLAB_ID at now").size() == 2; },
        60000));
    ASSERT_GT(usage->childCount(), 0);

    QList<int> ids;
    bool all = true;
    // slabsText returns the wording and also fills the lists and the flag it is given. Null
    // pointers are accepted for results the caller does not want, as the last call with four nulls
    // shows.
    EXPECT_EQ(root->slabsText(root, usage, &ids, &all, nullptr, nullptr), "1, 2");
    EXPECT_EQ(ids, QList<int>({1, 2}));
    EXPECT_FALSE(all);
    DataItem *schema = root->schemas()->child(0);
    EXPECT_EQ(root->slabsText(schema, usage, &ids, &all, nullptr, nullptr), "1");
    QList<int> added, excepted;
    // CUSTOMERS follows its schema with changes of its own: the default is slab 1, slab 3 is added
    // and slab 1 is taken out. The text spells out all three parts, while the two extra lists hold
    // just the changes, {3} and {1}.
    EXPECT_EQ(root->slabsText(tableNamed(sales, "CUSTOMERS"), usage, &ids, &all, &added, &excepted),
              "schema default slabs (1) and 3 except 1");
    // For a table described relative to its schema the plain list ends up empty, so what an
    // earlier call left in the same variable must not be mistaken for its slabs.
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_EQ(added, QList<int>{3});
    EXPECT_EQ(excepted, QList<int>{1});
    EXPECT_EQ(root->slabsText(tableNamed(sales, "ORDERS"), usage, nullptr, nullptr, nullptr, nullptr), "3");
}

TEST_F(ObjectActions, SlabChangesRunOneAfterAnotherAndStopAtTheFirstRefusal)
{
    Metadata *root = connectWindow();
    Tables *sales = loadTables(root, QStringLiteral("SALES"));
    ASSERT_NE(sales, nullptr);
    Table *archive = tableNamed(sales, "ARCHIVE");
    ASSERT_NE(archive, nullptr);

    // To the schema default, then a slab added and one dropped.
    log.setMark();
    // The flags are easy to mix up. In order, the first four give SET SLABS TO SCHEMA DEFAULT, TO
    // ALL, ADD and DROP, and setting the last two together appends MIGRATE DEFRAG. The slab ids
    // matter for ADD and DROP, and the target is either a table or, with a null table, a schema.
    root->setSlabs({}, archive, nullptr, true, false, false, false, false, false);
    root->setSlabs({2}, archive, nullptr, false, false, true, false, false, false);
    root->setSlabs({1}, archive, nullptr, false, false, false, true, false, false);
    const QStringList sent = {"ALTER TABLE \"SALES\".\"ARCHIVE\" SET SLABS TO SCHEMA DEFAULT",
                              "ALTER TABLE \"SALES\".\"ARCHIVE\" ADD SLABS 2",
                              "ALTER TABLE \"SALES\".\"ARCHIVE\" DROP SLABS 1"};
    // The three changes are queued at once and sent one by one, so when the last statement shows
    // up in the Actions log the first two are done as well. The server's log then has to hold
    // exactly these three in this order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return actionsLog().contains(sent.last()); }, 60000)) << actionsLog().toStdString();
    EXPECT_EQ(log.matching("SLABS"), sent);
    for (const QString &statement : sent)
        EXPECT_TRUE(actionsLog().contains(statement)) << statement.toStdString();

    // Slab 99 does not exist: the drop behind it is never sent.
    log.setMark();
    // The answerer is prepared before the changes are queued, because the refusal opens a modal
    // box that would otherwise wait for a user.
    qvctest::ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    root->setSlabs({}, archive, nullptr, true, false, false, false, true, true);
    root->setSlabs({99}, archive, nullptr, false, false, true, false, false, false);
    root->setSlabs({2}, archive, nullptr, false, false, false, true, false, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer.seen().isEmpty(); }, 60000));
    // Seeing the box is not enough to claim that the drop was held back, since it might just be
    // late. After settling, a statement still on its way would be in the log.
    settle();
    EXPECT_EQ(log.matching("SLABS"),
              QStringList({"ALTER TABLE \"SALES\".\"ARCHIVE\" SET SLABS TO SCHEMA DEFAULT MIGRATE DEFRAG",
                           "ALTER TABLE \"SALES\".\"ARCHIVE\" ADD SLABS 99"}));
    const qvctest::ModalAnswerer::Seen &box = answerer.seen().first();
    EXPECT_EQ(box.title, "Failed to set slabs.");
    // The box text consists of the failed step on its first line, then the server's message, then
    // the statement at the end. The server's wording is not compared, so the test checks the start
    // and the end. The Messages tree shows the first line alone.
    EXPECT_TRUE(box.text.startsWith("Failed to add slabs 99 for table ARCHIVE.\n")) << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith("\nALTER TABLE \"SALES\".\"ARCHIVE\" ADD SLABS 99")) << box.text.toStdString();
    DataItem *messages = QvApplication::instance()->messagesItem();
    ASSERT_GT(messages->childCount(), 0);
    EXPECT_EQ(messages->child(messages->childCount() - 1)->text(), "Failed to add slabs 99 for table ARCHIVE.");

    // The queue is empty again: the next change runs.
    log.setMark();
    // A null table together with a schema changes the schema's own slabs.
    root->setSlabs({}, nullptr, archive->schema(), false, true, false, false, false, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.matching("ALTER SCHEMA").isEmpty(); }, 60000));
    EXPECT_EQ(log.matching("ALTER SCHEMA"), QStringList{"ALTER SCHEMA \"SALES\" SET SLABS TO ALL"});
    // SALES goes back to slab 1, because the slab text test reads that value as the schema
    // default.
    runAsSys("ALTER SCHEMA \"SALES\" SET SLABS TO 1");
}

TEST_F(ObjectActions, SlabItemsAreSharedAndCharacterSetsReadOnce)
{
    Metadata *root = connectWindow();
    SimpleQueriedItem *distribution = root->diskDistributionItem();
    EXPECT_EQ(root->diskDistributionItem(), distribution);
    SimpleQueriedItem *schema12 = root->schemaDiskDistributionItem(12);
    EXPECT_EQ(schema12->text(), "Schema 12 Distribution");
    EXPECT_EQ(root->schemaDiskDistributionItem(12), schema12);
    SlabsItem *slabs = root->diskSlabsItem();
    EXPECT_EQ(root->diskSlabsItem(), slabs);
    SimpleQueriedItem *charsets = root->characterSetsItem();
    ASSERT_NE(charsets, nullptr);
    EXPECT_EQ(root->characterSetsItem(), charsets);
    // The items are handed out at once and filled later, when their answers arrive. Both are
    // awaited before the settle and the counts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return charsets->childCount() > 0 && slabs->childCount() > 0; }, 60000));
    settle();
    // The log tells the two kinds of item apart. Each item was asked for twice above: the two
    // distribution items sent their query both times, while the disk slabs and the character sets
    // were read once and then reused.
    EXPECT_EQ(log.matching("from SYS.OXA_FTABLE group by").size(), 2);
    EXPECT_EQ(log.matching("SCHEMA_ID = 12 group by MPID, PARTITION_ID at now").size(), 2);
    EXPECT_EQ(log.matching("from SYS.OXA_DISK_SLAB").size(), 1);
    EXPECT_EQ(log.matching("select name from sys.oxa_character_set at now").size(), 1);
    EXPECT_EQ(slabs->slabIds().first(), 1);
}

// ---------------------------------------------------------------- menus and actions

TEST_F(ObjectActions, ContextMenuEntriesAndStatesFollowTheSelection)
{
    Metadata *root = connectWindow();
    Tables *sales = loadTables(root, QStringLiteral("SALES"));
    Tables *stock = loadTables(root, QStringLiteral("STOCK"));
    ASSERT_TRUE(sales && stock);
    Table *customers = tableNamed(sales, "CUSTOMERS");
    Table *archive = tableNamed(sales, "ARCHIVE");
    Table *suppliers = tableNamed(stock, "SUPPLIERS");
    ASSERT_TRUE(customers && archive && suppliers);
    ASSERT_TRUE(suppliers->isExternalTable());
    // Views, scripts, connectors and sessions as their menus see them: by
    // object name and properties.
    TableOrView view(1001, root, customers->schemaId());
    view.setObjectName(QStringLiteral("view"));
    view.setProperty(QStringLiteral("type"), QStringLiteral("V"), false);
    view.setProperty(QStringLiteral("isimage"), QStringLiteral("false"), false);
    TableOrView imageView(1002, root, customers->schemaId());
    imageView.setObjectName(QStringLiteral("view"));
    imageView.setProperty(QStringLiteral("isimage"), QStringLiteral("true"), false);
    TableOrView invalidated(1003, root, customers->schemaId());
    invalidated.setObjectName(QStringLiteral("view"));
    invalidated.setProperty(QStringLiteral("type"), QStringLiteral("I"), false);
    DataItem script;
    script.setObjectName(QStringLiteral("extscript"));
    DataItem active;
    active.setObjectName(QStringLiteral("connector"));
    active.setProperty(QStringLiteral("active"), QStringLiteral("1"), false);
    DataItem inactive;
    inactive.setObjectName(QStringLiteral("connector"));
    inactive.setProperty(QStringLiteral("active"), QStringLiteral("0"), false);
    DataItem session;
    session.setObjectName(QStringLiteral("session"));
    DataItem other;
    other.setObjectName(QStringLiteral("queue"));

    // With several tables the entries are not switched by the state of one of them: CUSTOMERS has
    // an image, and Create Table Image stays enabled. The fragmented variant is offered just for a
    // single table. An empty selection gets this same list.
    const QStringList tableOfAll = {"Create Table Image", "Drop Table Image", "-", "Update statistics",
                                    "Update statistics (Full)", "Update RAM statistics", "-", "Drop Table"};
    // The order of the cases carries a check. The external table turns several shared actions off,
    // and ARCHIVE comes right after it to show that those states do not linger.
    const struct {
        const char *name;
        QList<DataItem *> selection;
        QStringList entries;
    } cases[] = {
        {"a table with an image", {customers},
         {"Create Table Image (off)", "Create Fragmented Table Image ... (off)", "Drop Table Image", "-",
          "Update statistics", "Update statistics (Full)", "Update RAM statistics", "-", "Drop Table"}},
        {"an external table", {suppliers},
         {"Create Table Image (off)", "Create Fragmented Table Image ... (off)", "Drop Table Image (off)", "-",
          "Update statistics (off)", "Update statistics (Full) (off)", "-", "Drop Table"}},
        // The actions are shared: the external table's states are gone.
        {"a table without an image", {archive},
         {"Create Table Image", "Create Fragmented Table Image ...", "Drop Table Image (off)", "-",
          "Update statistics", "Update statistics (Full)", "-", "Drop Table"}},
        {"a view", {&view}, {"Create View Image", "Drop View Image (off)", "-", "Drop View"}},
        {"a view with an image", {&imageView},
         {"Create View Image (off)", "Drop View Image", "-", "Update statistics", "Update statistics (Full)",
          "Update RAM statistics", "-", "Drop View"}},
        {"an invalidated view", {&invalidated}, {"Create View Image (off)", "Drop View Image (off)", "-", "Drop View"}},
        {"an active connector", {&active},
         {"Activate Connector (off)", "Deactivate Connector", "Reload Connector", "-", "Drop Connector"}},
        {"an inactive connector", {&inactive},
         {"Activate Connector", "Deactivate Connector (off)", "Reload Connector", "-", "Drop Connector"}},
        {"a session", {&session}, {"Abort Query", "Abort Session"}},
        {"an external script", {&script}, {"Drop External Script"}},
        {"anything else", {&other}, {}},
        {"two tables", {customers, archive}, tableOfAll},
        {"nothing", {}, tableOfAll},
        {"two tables and a view", {customers, archive, &view},
         {"Create Table/View Image", "Drop Table/View Image", "-", "Update statistics", "Update statistics (Full)",
          "Update RAM statistics", "-", "Drop Table/View"}},
        {"two views", {&view, &imageView}, {"Create View Image", "Drop View Image", "-", "Drop View"}},
        {"two scripts", {&script, &script}, {"Drop External Script"}},
        {"a table and a script", {customers, &script}, {}},
        {"a table and a session", {customers, &session}, {}},
    };
    // A case checks two things: the texts with their states, and that the actions returned for it
    // hold the complete selection in the same order, since a later trigger works on that list.
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(menu(root, each.selection), each.entries);
        for (ObjectAction *action : root->objectActions(each.selection)) {
            if (action) {
                EXPECT_EQ(action->objects(), each.selection);
            }
        }
    }

    // A target that goes leaves the actions' lists.
    auto *gone = new DataItem;
    gone->setObjectName(QStringLiteral("extscript"));
    root->objectActions({gone, &script});
    delete gone;
    EXPECT_EQ(root->objectAction(ObjectAction::DropExtScriptCode)->objects(), QList<DataItem *>{&script});
    // The remaining target is a local variable of this test, so the shared actions get an empty
    // selection before it goes out of scope.
    root->objectActions({});
}

TEST_F(ObjectActions, DropTablesGoHighestIdFirstWithTheOptionsOfTheSettings)
{
    // The tables are created before the tree is loaded, so that loadTables finds them.
    for (const char *name : {"T5", "T7", "T9"})
        ASSERT_EQ(runAsSys(QStringLiteral("CREATE TABLE SALES.%1 (X INTEGER)").arg(name)), "");
    // With droptable false the question for a single drop is skipped and the stored option is
    // taken instead. The value 2 adds cascade to the statement, and the test for a refused drop
    // uses 1, which adds restrict.
    Metadata *root = connectWindow(QStringLiteral("sys"), QStringLiteral("sys"), [](Configuration *settings) {
        settings->setBool("options/dialog/droptable", false);
        settings->setInt("options/dialog/droptable@opt", 2);
    });
    Tables *sales = loadTables(root, QStringLiteral("SALES"));
    ASSERT_NE(sales, nullptr);
    Table *t5 = tableNamed(sales, "T5");
    Table *t7 = tableNamed(sales, "T7");
    Table *t9 = tableNamed(sales, "T9");
    ASSERT_TRUE(t5 && t7 && t9);
    // The expected order rests on the server giving higher ids to later tables. This checks that
    // first, so a server that numbers differently fails here and not in a confusing comparison
    // further down.
    ASSERT_TRUE(t5->id() < t7->id() && t7->id() < t9->id());
    TableOrView view(1001, root, t5->schemaId());
    view.setObjectName(QStringLiteral("view"));

    // Yes, not Yes to All: each drop asks again, and its question is
    // answered by the settings.
    log.setMark();
    qvctest::ModalAnswerer answerer;
    answerer.press(QMessageBox::Yes);
    // The selection is given as T5, T9, T7, neither rising nor falling, so the order T9, T7, T5 in
    // the log can come just from sorting by id.
    const QList<ObjectAction *> entries = root->objectActions({t5, t9, t7});
    ObjectAction *drop = root->objectAction(ObjectAction::DropTableCode);
    ASSERT_TRUE(entries.contains(drop));
    drop->trigger();
    const QStringList sent = {"drop table \"SALES\".\"T9\" cascade", "drop table \"SALES\".\"T7\" cascade",
                              "drop table \"SALES\".\"T5\" cascade"};
    // T5 has the lowest id and is dropped last. Once it has left the tree, the other two drops
    // have been handled too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tableNamed(sales, "T5") == nullptr; }, 60000));
    EXPECT_EQ(log.matching("drop table"), sent);
    // A single box for three drops: the common question was answered by Yes, and the three
    // questions behind it were settled by the stored option.
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Change tables");
    EXPECT_EQ(answerer.seen()[0].text, "Drop for tables selected");
    QStringList buttons = answerer.seen()[0].buttons;
    // Buttons can be laid out in a different order depending on the style, so they are compared
    // sorted.
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"No to All", "Yes", "Yes to All"}));
    for (const QString &statement : sent)
        EXPECT_TRUE(actionsLog().contains(statement)) << statement.toStdString();

    // The tree matches the server.
    const QStringList before = texts(sales);
    ASSERT_TRUE(refreshed(root, sales));
    EXPECT_EQ(texts(sales), before);
    EXPECT_FALSE(before.contains("T7"));
}

TEST_F(ObjectActions, YesMakesEveryActionAskAgainAndNoToAllRunsNothing)
{
    Metadata *root = connectWindow();
    Tables *sales = loadTables(root, QStringLiteral("SALES"));
    ASSERT_NE(sales, nullptr);
    Table *customers = tableNamed(sales, "CUSTOMERS");
    Table *orders = tableNamed(sales, "ORDERS");
    Table *archive = tableNamed(sales, "ARCHIVE");
    ASSERT_TRUE(customers && orders && archive);

    // No to All: nothing at all.
    qvctest::ModalAnswerer answerer;
    // The settle below matters for a test that expects nothing: it gives a statement sent by
    // mistake the time to reach the log.
    answerer.press(QMessageBox::NoToAll);
    root->objectActions({customers, orders, archive});
    root->objectAction(ObjectAction::UpdateStatisticsFullCode)->trigger();
    settle();
    EXPECT_TRUE(log.matching("UPDATE STATISTICS").isEmpty());

    // Yes: the common question, then one per table; ARCHIVE has no image
    // and is left out of the RAM statistics.
    answerer.press(QMessageBox::Yes).press(QMessageBox::Yes).press(QMessageBox::No);
    root->objectActions({customers, orders, archive});
    root->objectAction(ObjectAction::UpdateRamStatisticsCode)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.matching("UPDATE STATISTICS").isEmpty(); }, 60000));
    settle();
    EXPECT_EQ(log.matching("UPDATE STATISTICS"), QStringList{"UPDATE STATISTICS FOR \"SALES\".\"CUSTOMERS\" RAM"});
    ASSERT_EQ(answerer.seen().size(), 4);
    EXPECT_EQ(answerer.seen()[1].title, "Update statistics");
    EXPECT_EQ(answerer.seen()[1].text, "Update RAM statistics for tables and views selected");
    EXPECT_EQ(answerer.seen()[2].title, "Update Statistics");
    EXPECT_EQ(answerer.seen()[2].text, "Update RAM statistics for \"SALES\".\"CUSTOMERS\"");
    EXPECT_EQ(answerer.seen()[3].text, "Update RAM statistics for \"SALES\".\"ORDERS\"");

    // Yes to All: the actions ask nothing more.
    log.setMark();
    // ARCHIVE does count for the ordinary statistics, so three statements are expected. The
    // answerer keeps its history, and the one common question raises the total from four to five.
    answerer.press(QMessageBox::YesToAll);
    root->objectActions({customers, orders, archive});
    root->objectAction(ObjectAction::UpdateStatisticsCode)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.matching("UPDATE STATISTICS").size() == 3; }, 60000));
    EXPECT_EQ(answerer.seen().size(), 5);
}

TEST_F(ObjectActions, AFailedDropIsReportedLoggedAndLeavesTheTree)
{
    // With droptable false no question is asked, so this test needs no answerer. The stored option
    // 1 gives a drop with restrict.
    Metadata *root = connectWindow(QStringLiteral("sys"), QStringLiteral("sys"), [](Configuration *settings) {
        settings->setBool("options/dialog/droptable", false);
        settings->setInt("options/dialog/droptable@opt", 1);
    });
    Tables *sales = loadTables(root, QStringLiteral("SALES"));
    ASSERT_NE(sales, nullptr);
    Table *customers = tableNamed(sales, "CUSTOMERS");
    ASSERT_NE(customers, nullptr);
    const QStringList before = texts(sales);

    // Views depend on CUSTOMERS: a restricted drop is refused.
    root->objectActions({customers});
    root->objectAction(ObjectAction::DropTableCode)->trigger();
    const QString statement = QStringLiteral("drop table \"SALES\".\"CUSTOMERS\" restrict");
    // The Actions log is the sign to wait for, since a refused drop changes nothing in the tree
    // that could be awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return actionsLog().contains(statement); }, 60000)) << actionsLog().toStdString();
    DataItem *entry = lastMessage();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "Error Can't Drop Table");
    // The entry has two children: the server's message, which is checked just for not being empty,
    // and the statement that failed.
    ASSERT_EQ(entry->childCount(), 2);
    EXPECT_FALSE(entry->child(0)->text().isEmpty());
    EXPECT_EQ(entry->child(1)->text(), statement);
    EXPECT_EQ(texts(sales), before);
    // Comparing the pointer as well as the texts shows that the item itself survived and was not
    // replaced by a new one with the same name.
    EXPECT_EQ(tableNamed(sales, "CUSTOMERS"), customers);
}

// ---------------------------------------------------------------- detail items

TEST_F(ObjectActions, ContentRowCountAndFragmentationOfAHorizontallyFragmentedTable)
{
    Metadata *root = connectWindow();
    Tables *sales = loadTables(root, QStringLiteral("SALES"));
    ASSERT_NE(sales, nullptr);
    Table *orders = tableNamed(sales, "ORDERS");
    ASSERT_NE(orders, nullptr);
    // The predicates arrive after the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return orders->isHorizontallyFragmented(); }, 60000));
    ASSERT_EQ(orders->predicate(), "AMOUNT > 100");

    // A table keeps one content item, and a later call changes the row limit of the same object,
    // here from 5 to -1. The limit does not appear in the statement: the partial content further
    // down has a limit of 10, and its SQL does not mention it either.
    ContentItem *content = orders->contentItem(5);
    EXPECT_EQ(orders->contentItem(-1), content);
    EXPECT_EQ(content->maxRows(), -1);
    ASSERT_TRUE(updated(content, [&] { content->requestUpdate(); }));
    EXPECT_EQ(log.matching("from \"SALES\".\"ORDERS\""), QStringList{"select * from \"SALES\".\"ORDERS\" at now"});
    // The rows come as a compact store, not one item each.
    ASSERT_NE(content->rows(), nullptr);
    EXPECT_EQ(content->childCount(), 0);
    EXPECT_EQ(content->rows()->rowCount(), content->rows()->storedRowCount());
    EXPECT_GT(content->rows()->rowCount(), 0);
    EXPECT_EQ(content->headerData(0), content->rows()->headerData(0, Qt::Horizontal));

    // The count of a fragmented table is a union of two counts, one over the whole table and one
    // with the predicate as its condition. The second column names the count, and the names are
    // sorted for the comparison because a union promises no order.
    RowCountItem *count = orders->rowCountItem();
    ASSERT_TRUE(updated(count, [&] { count->requestUpdate(); }));
    EXPECT_EQ(count->sql(), "select count(*) as \"count\", 'total rows' as \"type\"  from \"SALES\".\"ORDERS\"\n"
                            "union\nselect count(*) as \"count\", 'rows in RAM' as \"type\" from \"SALES\".\"ORDERS\" "
                            "where AMOUNT > 100\nat now");
    // The log shows line feeds as blanks.
    EXPECT_EQ(log.matching("from \"SALES\".\"ORDERS\" union select count(*)").size(), 1);
    ASSERT_EQ(count->childCount(), 2);
    QStringList kinds = column(count, 1);
    kinds.sort();
    EXPECT_EQ(kinds, QStringList({"rows in RAM", "total rows"}));

    // The predicate comes back onto the table from the server.
    orders->setProperty(QStringLiteral("predicate"), QString(), false);
    orders->setProperty(QStringLiteral("ishorizontallyfragmented"), QStringLiteral("false"), false);
    FragmentationItem *fragmentation = orders->fragmentationItem();
    EXPECT_EQ(fragmentation->text(), "Fragmentataion");
    EXPECT_FALSE(fragmentation->isHorizontallyFragmented());
    ASSERT_TRUE(updated(fragmentation, [&] { fragmentation->requestUpdate(); }));
    EXPECT_TRUE(fragmentation->isHorizontallyFragmented());
    EXPECT_EQ(fragmentation->predicate(), "AMOUNT > 100");
    EXPECT_TRUE(orders->isHorizontallyFragmented());
    EXPECT_EQ(orders->predicate(), "AMOUNT > 100");
    EXPECT_EQ(log.matching("SYS.OXA_FRAGMENTING_PREDS where TABLE_ID=").last(),
              QStringLiteral("select PRED from SYS.OXA_FRAGMENTING_PREDS where TABLE_ID=%1 at now").arg(orders->id()));

    // The part in RAM: the image's columns, quoted, and the predicate's rows.
    ColumnsItem *columns = orders->columnsItem();
    // The columns have to be loaded before the partial content is asked for, because its select
    // list is made of the columns in the image. They are found among the table's own children,
    // where a blue foreground marks those in the image.
    ASSERT_TRUE(updated(columns, [&] { columns->requestUpdate(); }));
    QStringList blue;
    for (DataItem *child : orders->childList()) {
        if (child->inherits("ColumnItem") && child->foreground() == "blue")
            blue << QLatin1Char('"') + child->name() + QLatin1Char('"');
    }
    // An empty list would make the expected statement below meaningless, so the test stops here in
    // that case.
    ASSERT_FALSE(blue.isEmpty());
    PartialContentItem *partial = orders->partialContentItem(10);
    EXPECT_TRUE(partial->hasRamColumns());
    EXPECT_EQ(partial->maxRows(), 10);
    log.setMark();
    ASSERT_TRUE(updated(partial, [&] { partial->requestUpdate(); }));
    const QString partialSql = "select " + blue.join(", ") + " from \"SALES\".\"ORDERS\" where AMOUNT > 100 at now";
    EXPECT_EQ(log.matching("from \"SALES\".\"ORDERS\""), QStringList{partialSql});
    ASSERT_NE(partial->rows(), nullptr);
    EXPECT_GT(partial->rows()->rowCount(), 0);

    // A table that is not fragmented: the plain count, and no predicate.
    Table *archive = tableNamed(sales, "ARCHIVE");
    // The statement is available without running it. Without a predicate there is nothing to
    // split, so one plain count is enough.
    EXPECT_EQ(archive->rowCountItem()->sql(), "select count(*) from \"SALES\".\"ARCHIVE\" at now");
    FragmentationItem *none = archive->fragmentationItem();
    ASSERT_TRUE(updated(none, [&] { none->requestUpdate(); }));
    EXPECT_FALSE(none->isHorizontallyFragmented());
    EXPECT_FALSE(archive->isHorizontallyFragmented());
}

TEST_F(ObjectActions, CreateTextsFromPiecesFromOneLineAndFromTheExplanation)
{
    // A view longer than two pieces of 1000 characters, on two lines.
    const QString longView = QStringLiteral("CREATE VIEW SALES.LONG_NAMES AS SELECT ID, NAME FROM SALES.CUSTOMERS\n"
                                            "WHERE NAME <> '%1'")
                                 .arg(QString(2300, QLatin1Char('x')));
    ASSERT_EQ(runAsSys(longView), "");
    Metadata *root = connectWindow();
    Tables *sales = loadTables(root, QStringLiteral("SALES"));
    ASSERT_NE(sales, nullptr);
    const int viewId = objectId(root, "SALES", "LONG_NAMES");
    ASSERT_GT(viewId, 0);
    // The view is built by hand, but with its real id from the server, because the text query
    // looks it up by that id.
    TableOrView view(viewId, root, sales->schema()->id());
    view.setObjectName(QStringLiteral("view"));

    CreateTextItem *viewText = view.createTextItem();
    log.setMark();
    ASSERT_TRUE(updated(viewText, [&] { viewText->requestUpdate(); }));
    // The first half of the union gives a row numbered -1 from the view's own entry, and the
    // second half gives the text pieces with their sequence numbers. The statement has no ORDER
    // BY, so the second column is what tells the order of the pieces.
    EXPECT_EQ(log.matching("SYS.OXA_VIEW where"),
              QStringList{QStringLiteral("select TEXT_SEQ, -1 from SYS.OXA_VIEW where TABLE_ID=%1 union select TEXT, "
                                         "SEQ from SYS.OXA_SQL_FRAGMENTS where ID=%1 and type=4 at now")
                              .arg(viewId)});
    ASSERT_EQ(viewText->childCount(), 0) << "the pieces are not kept as rows";
    EXPECT_EQ(viewText->createText(), longView);
    EXPECT_EQ(view.property(QStringLiteral("createText")), longView);

    // A table created on one line is shown pretty-printed.
    Table *customers = tableNamed(sales, "CUSTOMERS");
    CreateTextItem *tableText = customers->createTextItem();
    ASSERT_TRUE(updated(tableText, [&] { tableText->requestUpdate(); }));
    // The stored text is read a second time on a separate path, and the expected result is
    // computed from it with the same pretty printer. The check for a missing line feed confirms
    // that this table really is the one-line case.
    SimpleQueriedItem raw(root, nullptr, QStringLiteral("raw"), QStringLiteral("raw"),
                          QStringLiteral("select TEXT from SYS.OXA_BASE where TABLE_ID=%1").arg(customers->id()));
    raw.updateAndWait();
    ASSERT_EQ(raw.childCount(), 1);
    const QString oneLine = raw.child(0)->valueString(0);
    ASSERT_FALSE(oneLine.contains('\n'));
    EXPECT_EQ(tableText->createText(), SQLPrettyPrinter().prettyPrint(oneLine));
    EXPECT_TRUE(tableText->createText().contains('\n'));

    // The image statement from the explanation, without the marker.
    CreateImageTextItem *imageText = customers->createImageTextItem();
    ASSERT_TRUE(updated(imageText, [&] { imageText->requestUpdate(); }));
    EXPECT_EQ(log.matching("explain \"SALES\".\"CUSTOMERS\""), QStringList{"explain \"SALES\".\"CUSTOMERS\""});
    const QString image = imageText->createImageText();
    EXPECT_TRUE(image.contains("create table image SALES.CUSTOMERS\n")) << image.toStdString();
    EXPECT_FALSE(image.contains("Create image text:-"));
    // The text is also left on the table as a property, just as the create text was left on the
    // view above.
    EXPECT_EQ(customers->property(QStringLiteral("createImageText")), image);

    // The views that depend on CUSTOMERS, as the server explains them.
    DependentViewsItem *dependents = customers->dependentViewsItem();
    ASSERT_TRUE(updated(dependents, [&] { dependents->requestUpdate(); }));
    EXPECT_EQ(log.matching("dependent views"), QStringList{"explain \"SALES\".\"CUSTOMERS\" dependent views"});
    EXPECT_TRUE(column(dependents).join('\n').contains("\"SALES\".\"NORTH_CUSTOMERS\""))
        << column(dependents).join('\n').toStdString();

    // The column description, from an empty result.
    ColumnMetadataItem *columns = customers->columnMetadataItem();
    // The condition 0=1 brings no rows, yet the result still describes its columns. The item turns
    // that description into rows, one for a column, with the label first.
    ASSERT_TRUE(updated(columns, [&] { columns->requestUpdate(); }));
    EXPECT_EQ(column(columns), QStringList({"ID", "NAME", "REGION"}));
    EXPECT_EQ(columns->values().value(0).toString(), "COLUMN_LABEL");
    EXPECT_EQ(log.matching("where 0=1"), QStringList{"select * from \"SALES\".\"CUSTOMERS\" where 0=1 at now"});
    // LONG_NAMES selects from CUSTOMERS, so it is dropped here and does not stay behind as an
    // extra dependent view.
    runAsSys("DROP VIEW SALES.LONG_NAMES");
}

TEST_F(ObjectActions, ExternalTableBindings)
{
    Metadata *root = connectWindow();
    Tables *stock = loadTables(root, QStringLiteral("STOCK"));
    ASSERT_NE(stock, nullptr);
    Table *suppliers = tableNamed(stock, "SUPPLIERS");
    ASSERT_NE(suppliers, nullptr);
    ExternalTableItem *external = suppliers->externalTableItem();
    ASSERT_TRUE(updated(external, [&] { external->requestUpdate(); }));
    EXPECT_EQ(log.matching("from sys.oxa_external_table ex, sys.oxa_external_connector ec").size(), 1);
    ASSERT_GT(external->childCount(), 0);
    // The first column of the binding is the table's own id, which ties the row to SUPPLIERS and
    // not to another external table.
    EXPECT_EQ(external->child(0)->valueString(0), suppliers->idText());
    EXPECT_EQ(external->child(0)->valueString(1), "FILES");
}

TEST_F(ObjectActions, DependencyRowsInTheLayoutOfTheServerVersion)
{
    // The layout depends on the version together with the patch level. Version 70200 gives the
    // older four columns at patch c and six at patch m, and 70902 gives six with no patch level
    // set.
    const struct {
        const char *version;
        const char *patch;
        bool legacy;
        int columns;
    } cases[] = {{"70200", "c", true, 4}, {"70200", "m", false, 6}, {"70902", "", false, 6}};
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string(each.version) + each.patch);
        // The suite's server has one fixed version, so a round starts a server of its own and
        // connects to it by address and port instead of through the data source.
        qvts::TestServerProcess server({"--fixture", fixturePath(), "--version", each.version, "--patch-level",
                                        each.patch});
        ASSERT_TRUE(server.ok());
        SQLHENV env = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        {
            // The database lives in an inner block so that its connection is closed before the
            // environment is freed. The deferred deletions are sent between the two steps, which
            // lets leftover objects go while the environment still exists.
            Database database(&env);
            ASSERT_TRUE(SQL_SUCCEEDED(database.connectToServer(QStringLiteral("Brenvik QV7"),
                                                               QStringLiteral("127.0.0.1"), server.port,
                                                               QStringLiteral("sys"), QStringLiteral("sys"))));
            // The patch level is set by hand before the root is asked for, in the same order as in
            // connectWindow. The root gets no window here, since the dependency item needs none.
            database.setPatchLevel(QString::fromLatin1(each.patch));
            Metadata *root = database.metadata(nullptr);
            DependenciesItem *dependencies = root->dependenciesItem();
            EXPECT_EQ(root->dependenciesItem(), dependencies);
            ASSERT_TRUE(updated(dependencies, [&] { dependencies->requestUpdate(); }));
            EXPECT_EQ(dependencies->legacyLayout, each.legacy);
            ASSERT_GT(dependencies->childCount(), 0);
            EXPECT_EQ(dependencies->child(0)->values().size(), each.columns);
            // NORTH_COUNT depends on NORTH_NAMES.
            const QStringList names = column(dependencies, each.legacy ? 1 : 2);
            EXPECT_TRUE(names.contains("NORTH_COUNT")) << names.join(',').toStdString();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
}

TEST_F(ObjectActions, PreparedDetailItemsRunOnceTheirStatementIsReady)
{
    // The option is set in the preset, before the window and the connection exist, and the next
    // check makes sure that the database picked it up.
    Metadata *root = connectWindow(QStringLiteral("sys"), QStringLiteral("sys"), [](Configuration *settings) {
        settings->setBool("options/generaloptions/useprepare", true);
    });
    ASSERT_TRUE(root->database()->usePreparedStatements());
    Tables *sales = loadTables(root, QStringLiteral("SALES"));
    ASSERT_NE(sales, nullptr);
    Table *orders = tableNamed(sales, "ORDERS");
    Table *customers = tableNamed(sales, "CUSTOMERS");
    orders->setProperty(QStringLiteral("predicate"), QString(), false);
    // Made before the statement is cached: the update waits for it.
    FragmentationItem *fragmentation = orders->fragmentationItem();
    // This first update has to wait for the statement to be prepared, so the test watches for the
    // item's change and not for the end of an update. The spy is connected before the request, and
    // the answer arrives later through the event loop.
    QSignalSpy changed(fragmentation, &DataItem::itemChanged);
    fragmentation->requestUpdate();
    ASSERT_TRUE(changed.wait(60000));
    EXPECT_EQ(orders->predicate(), "AMOUNT > 100");
    // The second table's item finds the statement cached.
    FragmentationItem *second = customers->fragmentationItem();
    ASSERT_TRUE(updated(second, [&] { second->requestUpdate(); }));
    EXPECT_FALSE(second->isHorizontallyFragmented());
    // With literal statements the table's id stands at the end of the text, as the fragmentation
    // test expects. Here no matching statement may contain it.
    EXPECT_TRUE(log.matching("SYS.OXA_FRAGMENTING_PREDS where TABLE_ID=").filter(QString::number(orders->id())).isEmpty())
        << "the id is bound, not written in";

    CreateTextItem *text = customers->createTextItem();
    QSignalSpy textChanged(text, &DataItem::itemChanged);
    text->requestUpdate();
    ASSERT_TRUE(textChanged.wait(60000));
    EXPECT_TRUE(text->createText().startsWith("CREATE TABLE", Qt::CaseInsensitive)) << text->createText().toStdString();
}

// A dialog's button or check box by its text.
template <typename T>
T *withText(QWidget *parent, const QString &text)
{
    for (T *each : parent->findChildren<T *>()) {
        if (each->text() == text)
            return each;
    }
    return nullptr;
}

TEST_F(ObjectActions, CreateImageFromTheColumnSelection)
{
    ASSERT_EQ(runAsSys("CREATE TABLE SALES.HT (H INTEGER, V VARCHAR(10))"), "");
    Metadata *root = connectWindow();
    Tables *sales = loadTables(root, QStringLiteral("SALES"));
    ASSERT_NE(sales, nullptr);
    Table *table = tableNamed(sales, "HT");
    ASSERT_NE(table, nullptr);
    // Creating an image does nothing for a table that already has one, so the test starts by
    // confirming that HT has none.
    ASSERT_EQ(table->property(QStringLiteral("isimage")), "false");

    // Hashed on H, random, with the exceptions 7 and x.
    qvctest::ModalAnswerer answerer;
    // This runs inside the open dialog, and qWaitFor keeps processing events, so the answer with
    // the column names can still come in. HT has two columns, so the list is complete at a count
    // of 2. A failed ASSERT leaves just this lambda.
    answerer.act([](QWidget *dialog) {
        withText<QCheckBox>(dialog, "Hashed")->click();
        // The dialog lists the columns once the server has named them.
        auto *hashed = dialog->findChild<QListWidget *>("hashedon");
        ASSERT_TRUE(QTest::qWaitFor([&] { return hashed->count() == 2; }, 60000));
        ASSERT_EQ(hashed->item(0)->text(), "H");
        hashed->item(0)->setCheckState(Qt::Checked);
        QCheckBox *random = withText<QCheckBox>(dialog, "Random");
        // Two clicks bring the box back to where it started. RANDOM appears in the statement, so
        // it was on when the dialog opened, which fits the view image made from an untouched
        // dialog.
        random->click();
        random->click();
        auto *exceptions = dialog->findChild<QListWidget *>("exceptions");
        // The list opens with one row ready for editing, and Add appends the second. The statement
        // shows how values are written: 7 looks like a number and stays bare, while x is put in
        // quotes.
        exceptions->item(0)->setText("7");
        withText<QPushButton>(dialog, "Add")->click();
        exceptions->item(1)->setText("x");
        withText<QPushButton>(dialog, "Ok")->click();
    });
    root->objectActions({table});
    root->objectAction(ObjectAction::CreateTableImageCode)->trigger();
    // The dialog is modal, so trigger comes back after it has been answered, and the count can be
    // checked without waiting.
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Select Columns");
    const QString statement =
        QStringLiteral("create table image \"SALES\".\"HT\"\n    HASHED ON (\"H\")\n    RANDOM\n    VALUES ( (7), ('x') )");
    ASSERT_TRUE(QTest::qWaitFor([&] { return actionsLog().contains(statement); }, 60000)) << actionsLog().toStdString();
    // The table is read again and shows its image.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->property(QStringLiteral("isimage")) == "true"; }, 60000));
    EXPECT_EQ(table->foreground(), "blue");
    // The Actions log keeps the line feeds of the statement, but the server's log shows them as
    // blanks, so the expected text is converted.
    EXPECT_EQ(log.matching("create table image"), QStringList{QString(statement).replace('\n', ' ')});

    // It has an image now: creating another does nothing at all.
    log.setMark();
    // The action is created directly, because the menu entry is disabled for a table with an
    // image. The unchanged count of one box and the empty log show that the action itself also
    // stops, before the dialog and before a statement.
    new CreateTableImage(table, true);
    settle();
    EXPECT_EQ(answerer.seen().size(), 1);
    EXPECT_TRUE(log.matching("image").isEmpty());

    // Dropping it asks, then runs, and the table loses its colour.
    answerer.press(QMessageBox::Yes);
    root->objectActions({table});
    root->objectAction(ObjectAction::DropTableImageCode)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->property(QStringLiteral("isimage")) == "false"; }, 60000));
    EXPECT_EQ(answerer.seen().last().text, "Drop table image \"SALES\".\"HT\"");
    EXPECT_EQ(table->foreground(), "");
    // Dropping the image also takes the table's fragmentation back to 1.
    EXPECT_EQ(table->fragmentation(), 1);
    EXPECT_EQ(log.matching("image"), QStringList{"drop table image \"SALES\".\"HT\""});
    runAsSys("DROP TABLE SALES.HT");
}

TEST_F(ObjectActions, ViewImagesAndDropsFollowTheServer)
{
    // Views have a stored drop option of their own, separate from the one for tables. As there,
    // false skips the question and 2 stands for cascade.
    Metadata *root = connectWindow(QStringLiteral("sys"), QStringLiteral("sys"), [](Configuration *settings) {
        settings->setBool("options/dialog/dropview", false);
        settings->setInt("options/dialog/dropview@opt", 2);
    });
    Tables *sales = loadTables(root, QStringLiteral("SALES"));
    ASSERT_NE(sales, nullptr);
    Views *views = loadInto<Views>(sales);
    auto *view = qobject_cast<View *>(childNamed(views, "NORTH_NAMES"));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->property(QStringLiteral("isimage")), "true");

    // The column selection, accepted as it opens: a random image.
    qvctest::ModalAnswerer answerer;
    answerer.press("Ok");
    // Besides checking the first entry, this call makes the view the target of the trigger on the
    // next line.
    EXPECT_EQ(menu(root, {view}).first(), "Create View Image");
    root->objectAction(ObjectAction::CreateViewImageCode)->trigger();
    const QString create = QStringLiteral("create view image \"SALES\".\"NORTH_NAMES\"\n    RANDOM");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->property(QStringLiteral("isimage")) == "true"; }, 60000))
        << actionsLog().toStdString();
    EXPECT_EQ(view->foreground(), "blue");
    EXPECT_EQ(log.matching("create view image"), QStringList{QString(create).replace('\n', ' ')});

    // Its image goes after the question.
    answerer.press(QMessageBox::Yes);
    EXPECT_EQ(menu(root, {view}).mid(0, 2), QStringList({"Create View Image (off)", "Drop View Image"}));
    root->objectAction(ObjectAction::DropViewImageCode)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->property(QStringLiteral("isimage")) == "false"; }, 60000));
    EXPECT_EQ(answerer.seen().last().title, "Drop View Image");
    EXPECT_EQ(view->foreground(), "");

    // The drop takes the settings' cascade; NORTH_COUNT goes with it.
    log.setMark();
    root->objectActions({view});
    root->objectAction(ObjectAction::DropViewCode)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return childNamed(views, "NORTH_NAMES") == nullptr; }, 60000));
    EXPECT_EQ(log.matching("drop view"), QStringList{"drop view \"SALES\".\"NORTH_NAMES\" cascade"});
    // The drop takes NORTH_NAMES out of the tree directly. The dependent NORTH_COUNT is checked
    // after reading the views again, when the collection shows what the cascade did on the server.
    ASSERT_TRUE(refreshed(root, views));
    EXPECT_EQ(childNamed(views, "NORTH_NAMES"), nullptr);
    EXPECT_EQ(childNamed(views, "NORTH_COUNT"), nullptr);
    EXPECT_NE(childNamed(views, "NORTH_CUSTOMERS"), nullptr);
    // The views are put back for later tests, NORTH_NAMES first because NORTH_COUNT selects from
    // it.
    runAsSys("CREATE VIEW SALES.NORTH_NAMES AS SELECT NAME FROM SALES.NORTH_CUSTOMERS");
    runAsSys("CREATE VIEW SALES.NORTH_COUNT AS SELECT COUNT(*) AS N FROM SALES.NORTH_NAMES");
}

TEST_F(ObjectActions, ConnectorActionsQuoteTheNameAndUpdateTheCollection)
{
    // The name contains double quotes on purpose. Inside a quoted SQL identifier a double quote is
    // written twice, so C "1" has to appear as "C ""1""" in the statements.
    ASSERT_EQ(runAsSys("INSERT INTO SYS.OXA_EXTERNAL_CONNECTOR VALUES (77, 'C \"1\"', '/data/c', 'cat', '/data/o', 0, 0)"),
              "");
    Metadata *root = connectWindow();
    Connectors *connectors = root->connectors();
    ASSERT_NE(connectors, nullptr);
    ASSERT_TRUE(refreshed(root, connectors));
    DataItem *connector = connectors->connectorById(77);
    ASSERT_NE(connector, nullptr);
    const QString name = QStringLiteral("\"C \"\"1\"\"\"");

    qvctest::ModalAnswerer answerer;
    // A reload leaves the connector inactive and without colour. The third step activates it again
    // first, because after the deactivation a reload would show no visible change.
    const struct {
        int code;
        const char *verb;
        QString active;
        QString colour;
    } steps[] = {{ObjectAction::ActivateConnectorCode, "activate", "1", "green"},
                 {ObjectAction::DeactivateConnectorCode, "deactivate", "0", ""},
                 {ObjectAction::ActivateConnectorCode, "activate", "1", "green"},
                 {ObjectAction::ReloadConnectorCode, "reload", "0", ""}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.verb);
        log.setMark();
        answerer.accept();
        root->objectActions({connector});
        root->objectAction(step.code)->trigger();
        const QString statement = QStringLiteral("alter connector %1 %2").arg(name, QString::fromLatin1(step.verb));
        ASSERT_TRUE(QTest::qWaitFor([&] { return actionsLog().contains(statement); }, 60000)) << actionsLog().toStdString();
        // The connector's state comes with the collection read again after
        // the statement, which a loaded machine can leave for a while.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return connector->property(QStringLiteral("active")) == step.active &&
                       connector->foreground() == step.colour;
            },
            60000))
            << "active " << connector->property(QStringLiteral("active")).toStdString() << ", colour "
            << connector->foreground().toStdString();
        EXPECT_EQ(log.matching("alter connector"), QStringList{statement});
    }
    // Each of the four steps asks once before it runs.
    EXPECT_EQ(answerer.seen().size(), 4);
    EXPECT_EQ(answerer.seen().last().title, "Reload Connector");

    // Cancelled: nothing runs; accepted: the drop removes the connector.
    log.setMark();
    answerer.reject();
    root->objectActions({connector});
    root->objectAction(ObjectAction::DropConnectorCode)->trigger();
    // After a cancelled question nothing should arrive, and settling first makes the empty log
    // meaningful.
    settle();
    EXPECT_TRUE(log.matching("connector").isEmpty());
    answerer.accept();
    // The selection is not set again: cancelling leaves the connector as the action's target, and
    // this second trigger uses it.
    root->objectAction(ObjectAction::DropConnectorCode)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connectors->connectorById(77) == nullptr; }, 60000));
    EXPECT_EQ(log.matching("drop connector"), QStringList{"drop connector " + name});
    ASSERT_TRUE(refreshed(root, connectors));
    EXPECT_EQ(connectors->connectorById(77), nullptr);
}

TEST_F(ObjectActions, DropExternalScript)
{
    // No answerer is set up, so the drop must go through without a question. With the stored
    // option 0 the statement ends after the name, with neither cascade nor restrict.
    Metadata *root = connectWindow(QStringLiteral("sys"), QStringLiteral("sys"), [](Configuration *settings) {
        settings->setBool("options/dialog/droptable", false);
        settings->setInt("options/dialog/droptable@opt", 0);
    });
    Tables *sales = loadTables(root, QStringLiteral("SALES"));
    ASSERT_NE(sales, nullptr);
    auto *scripts = loadInto<ExtScripts>(sales);
    DataItem *score = childNamed(scripts, "SCORE");
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(menu(root, {score}), QStringList{"Drop External Script"});
    // The root knows the names of the loaded scripts. The matching check after the drop comes
    // before the refresh, so the name must have been removed by the drop itself.
    EXPECT_TRUE(root->isExtScriptName("SCORE"));
    root->objectAction(ObjectAction::DropExtScriptCode)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return childNamed(scripts, "SCORE") == nullptr; }, 60000));
    EXPECT_EQ(log.matching("drop external script"), QStringList{"drop external script \"SALES\".\"SCORE\""});
    EXPECT_FALSE(root->isExtScriptName("SCORE"));
    ASSERT_TRUE(refreshed(root, scripts));
    EXPECT_EQ(childNamed(scripts, "SCORE"), nullptr);
}

} // namespace
