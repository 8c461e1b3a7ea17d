// The clone dialogs on their own: the grant statements the privilege step
// builds from a row, and the user dialog's password and schema fields; and
// the user editor's list of groups.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "qtapps/qvconsole/admin/qvc_cloneuserdialog.h"
#include "qtapps/qvconsole/admin/qvc_copyprivileges.h"
#include "qtapps/qvconsole/admin/qvc_userobjectview.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/support/qt_print.h"

namespace clone_test_detail {

// The server's privilege texts of a few domains, lower-cased as the step
// reads them ("drop table/view" already stored as "drop table").
QMap<qint64, QString> textsOf(int domain)
{
    // The keys are privilege bits and the texts are in the form grantStatement() takes them. Users
    // (5) and queues (8) have no case of their own and share the default set.
    switch (domain) {
    case 3:
        return {{1, "select"}, {2, "insert"}, {4, "update"}, {8, "delete"}, {16, "references"}, {32, "alter"}};
    case 4:
        return {{1, "select"}, {2, "insert"}, {4, "update"}, {16, "references"}};
    case 11:
        return {{1, "select any table"},        {32, "drop table"},          {64, "view (table)"},
                {qint64(1) << 31, "create table"}, {qint64(1) << 34, "view (schema)"},
                {qint64(1) << 35, "set comment (schema)"}};
    case 12:
        return {{1, "select"}, {2, "insert"}, {32, "drop table"}};
    default:
        return {{1, "use"}, {2, "alter"}, {4, "drop"}};
    }
}

// A server for the privilege step: canned rows for the selects it names,
// a record of every statement, and refusals for the statements listed.
struct ScriptedServer
{
    // Each key is the beginning of a statement, not the whole of it, so a test can leave out the
    // part it does not care about. A key that begins another key would add its rows to the other's
    // statements too.
    QMap<QString, QList<QVariantList>> rows;
    // Compared as whole texts, unlike the keys of rows: one differing character and the statement
    // succeeds.
    QStringList refused;
    QStringList sent;

    // Records the statement first, so refused ones are in sent as well, then answers with a new
    // job. The server keeps no pointer to the job once it is returned.
    SQLProcessorJob *run(const QString &sql)
    {
        sent << sql;
        auto *job = new SQLProcessorJob;
        job->sql = sql;
        job->errored = refused.contains(sql);
        // Set for refused and unknown statements too, so a reader finds an empty result and not a
        // null one.
        job->results = new DataItem;
        // The loop does not stop at the first match: the rows of every key that fits are appended,
        // in the sorted order of the map's keys.
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            if (!sql.startsWith(it.key()))
                continue;
            for (const QVariantList &values : it.value()) {
                auto *row = new DataItem;
                row->setValues(values);
                job->results->appendChild(row);
            }
        }
        return job;
    }
};

} // namespace clone_test_detail

using namespace clone_test_detail;

// Checks grantStatement() alone, without a server. The grant option splits a source's privileges
// in two: with it the statement names the bits in both privset and grantset, without it those in
// privset only. For 7 and 2 that is insert (2) in the first statement and select, update (1 + 4)
// in the second.
TEST(GrantStatement, BuildsOneStatementPerChoice)
{
    GrantRecord table;
    table.domainText = "table";
    table.tableSchema = "SALES";
    table.tableName = "ORDERS";
    // Copied from the table record to take over its schema SALES. The column list already has its
    // quotes and parentheses and goes into the statement as it is.
    GrantRecord column = table;
    column.domainText = "column";
    column.tableName = "CUSTOMERS";
    column.columnList = "(\"NAME\")";
    GrantRecord systemWide;
    systemWide.domainText = "system wide";
    GrantRecord schemaWide;
    schemaWide.domainText = "schema wide";
    schemaWide.schemaName = "STOCK";
    GrantRecord queue;
    queue.domainText = "queue";
    queue.queueName = "batch";
    // The principal is also the grantee, as when a user's privilege on himself is carried over to
    // his clone.
    GrantRecord self;
    self.domainText = "user";
    self.principalName = "CAROL";
    // With neither schema nor table set, the object text is empty and the spaces on both sides of
    // it remain, hence the two spaces in the expected statement.
    GrantRecord unnamed;
    unnamed.domainText = "table";

    // The shift has to be done in 64 bits: 1 << 31 does not fit a signed 32-bit int, and the
    // system-wide domain goes on to bit 35.
    const qint64 schemaBit = qint64(1) << 31;
    // schemaPrivileges matters for the system-wide domain, whose bits need two statements. Of 1,
    // 32, 64 and bit 31, the table half takes the first three and leaves out "create table". The
    // scope in parentheses is dropped from the text, so "view (table)" becomes "view".
    const struct {
        const char *what;
        int domain;
        const GrantRecord *record;
        qint64 privset, grantset;
        bool withGrant, schemaPrivileges;
        const char *statement;
    } cases[] = {
        {"plain privileges", 3, &table, 3, 0, false, false,
         "grant select,insert on table \"SALES\".\"ORDERS\" to \"CAROL\""},
        {"with grant option only those held so", 3, &table, 7, 2, true, false,
         "grant insert on table \"SALES\".\"ORDERS\" to \"CAROL\" with grant option"},
        {"without grant option the others", 3, &table, 7, 2, false, false,
         "grant select,update on table \"SALES\".\"ORDERS\" to \"CAROL\""},
        {"nothing chosen gives nothing", 3, &table, 1, 1, false, false, ""},
        {"column names the table", 4, &column, 4, 0, false, false,
         "grant update (\"NAME\") on table \"SALES\".\"CUSTOMERS\" to \"CAROL\""},
        {"system wide table half", 11, &systemWide, 1 | 32 | 64 | schemaBit, 0, false, false,
         "grant all table select any table,drop table,view on system to \"CAROL\""},
        {"system wide schema half", 11, &systemWide, 1 | schemaBit | (qint64(1) << 34) | (qint64(1) << 35), 0, false,
         true, "grant all schema create table,view,set comment on system to \"CAROL\""},
        {"schema wide", 12, &schemaWide, 3, 3, true, false,
         "grant all table select,insert on schema \"STOCK\" to \"CAROL\" with grant option"},
        {"schema wide drop table", 12, &schemaWide, 32, 0, false, false,
         "grant all table drop table on schema \"STOCK\" to \"CAROL\""},
        {"queue by name", 8, &queue, 1, 0, false, false, "grant use on queue \"batch\" to \"CAROL\""},
        {"a user, here the new one", 5, &self, 2, 0, false, false, "grant alter on user \"CAROL\" to \"CAROL\""},
        {"a missing name leaves no object", 3, &unnamed, 1, 0, false, false, "grant select on  to \"CAROL\""},
    };
    for (const auto &each : cases) {
        const QMap<qint64, QString> texts = textsOf(each.domain);
        // texts.keys() is in ascending bit order, and the privileges in the expected statements
        // follow that order.
        EXPECT_EQ(grantStatement("CAROL", each.privset, each.grantset, texts, *each.record, texts.keys(), each.withGrant,
                                 each.schemaPrivileges),
                  QString::fromUtf8(each.statement))
            << each.what;
    }
}

// Drives the dialog without a source user or window. It then counts as refused, but its fields and
// the Ok button still work, so their rules can be checked without a server.
TEST(CloneUserDialog, OkFollowsThePasswordsAndTheSchemaTheName)
{
    CloneUserDialog dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Clone User");
    EXPECT_TRUE(dialog.refused());
    // Two empty password fields are equal, so Ok starts enabled. It goes off as soon as the fields
    // differ, even only in case, as "secret" and "Secret" do.
    EXPECT_TRUE(dialog.ok()->isEnabled());
    dialog.passwordField()->setText("secret");
    EXPECT_FALSE(dialog.ok()->isEnabled());
    dialog.confirmField()->setText("Secret");
    EXPECT_FALSE(dialog.ok()->isEnabled());
    dialog.confirmField()->setText("secret");
    EXPECT_TRUE(dialog.ok()->isEnabled());
    EXPECT_EQ(dialog.passwordField()->echoMode(), QLineEdit::Password);

    // Typed key by key, since the schema name has to follow the user name at each change,
    // deletions included.
    QTest::keyClicks(dialog.nameField(), "bob");
    EXPECT_EQ(dialog.newSchemaField()->text(), "bob");
    QTest::keyClick(dialog.nameField(), Qt::Key_Backspace);
    EXPECT_EQ(dialog.newSchemaField()->text(), "bo");
    // Once the schema has a text of its own it stops following: the "x" makes the user name "box"
    // and leaves "own" alone.
    dialog.newSchemaField()->setText("own");
    QTest::keyClicks(dialog.nameField(), "x");
    EXPECT_EQ(dialog.newSchemaField()->text(), "own");

    // An index of -1 means the source's class is not known, and the entry "Default" is chosen
    // wherever it stands in the list. A valid index is taken as it is.
    dialog.setSecClasses({"STANDARD", "Default", "STRICT"}, -1);
    EXPECT_EQ(dialog.secClassChoice()->currentText(), "Default");
    dialog.setSecClasses({"STANDARD", "Default", "STRICT"}, 2);
    EXPECT_EQ(dialog.secClassChoice()->currentText(), "STRICT");
    dialog.setSchemas({"SALES", "STOCK"}, 1);
    QString user, password, schema, secClass;
    // The existing schema at index 1 is handed back here although the new schema field holds
    // "own". Which of the two counts depends on the radio button checked further down.
    dialog.getValues(user, password, schema, secClass);
    EXPECT_EQ(user, "box");
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(schema, "STOCK");
    EXPECT_EQ(secClass, "STRICT");
    dialog.newSchemaChoice()->setChecked(true);
    dialog.getValues(user, password, schema, secClass);
    EXPECT_EQ(schema, "own");
}

// Covers the order, the duplicates and the change reports of the list. The order is by character
// code, A (65), a (97), b (98), where an order that ignores case would put no fixed one of "A" and
// "a" first.
TEST(GroupsListWidget, KeepsOneRowPerGroupSortedByCharacterCode)
{
    GroupsListWidget list(nullptr);
    int reports = 0;
    QObject::connect(&list, &GroupsListWidget::changed, [&] { ++reports; });
    DataItem b, upper, lower;
    b.setName("b");
    upper.setName("A");
    lower.setName("a");
    for (DataItem *group : {&b, &upper, &lower, &b})
        list.addGroup(group);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(0)->text(), "A");
    EXPECT_EQ(list.item(1)->text(), "a");
    EXPECT_EQ(list.item(2)->text(), "b");
    // The list hands back the very items that were added, in row order.
    EXPECT_EQ(list.groups(), (QList<DataItem *>{&upper, &lower, &b}));
    // Four calls but three reports: adding b a second time changes nothing and sends no signal.
    EXPECT_EQ(reports, 3);
    // Delete with nothing selected still reports, so the editor offers a save.
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(reports, 4);
    list.item(0)->setSelected(true);
    list.item(2)->setSelected(true);
    // Backspace removes like Delete, and one key press takes out all selected rows, here the first
    // and the last.
    QTest::keyClick(&list, Qt::Key_Backspace);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.item(0)->text(), "a");
}

// Runs the whole privilege step against the scripted server: it reads the source's rows and the
// texts, looks up object names, sends the grants and reads the new user's rows at the end.
TEST(CopyPrivileges, FallsBackToSinglePrivilegesAndNamesColumnsAndQueues)
{
    // The values of a privilege row are privset, grantset, user, object, second object and domain.
    // The second object is the column number for a column privilege and -1 otherwise.
    ScriptedServer server;
    // DAVE (7): all of a table, an update of its column 2, the use of
    // queue 4 and an alter on himself.
    server.rows["select * from sys.oxa_allprivs where user_id=7"] = {
        {31, 0, 7, 10, -1, 3}, {4, 0, 7, 10, 2, 4}, {1, 0, 7, 4, -1, 8}, {1, 0, 7, 7, -1, 5}};
    // Domain, mask and text. The table's privset of 31 equals the mask of its "ALL" row, so the
    // shortcut is tried first. The column row holds only 4 of 31 and is spelled out at once.
    server.rows["select * from sys.oxa_allprivs_text"] = {
        {3, 1, "Select"}, {3, 2, "Insert"}, {3, 4, "Update"}, {3, 8, "Delete"}, {3, 16, "References"},
        {3, 31, "ALL"},   {4, 4, "Update"}, {4, 31, "ALL"},   {8, 1, "Use"},    {5, 1, "Alter"}};
    server.rows["select * from sys.oxa_allprivs_domaintext"] = {{3, "Table"}, {4, "Column"}, {5, "User"}, {8, "Queue"}};
    server.rows["select s.name, t.name from sys.oxa_alltable"] = {{"SALES", "CUSTOMERS"}};
    server.rows["select name from sys.oxa_column where table_id=10 and seq=2"] = {{"NAME"}};
    server.rows["select name from sys.oxa_queues where id=4"] = {{"batch"}};
    server.rows["select name from sys.oxa_alluser where id=7"] = {{"DAVE"}};
    const QString shortcut = "grant all table privileges on table \"SALES\".\"CUSTOMERS\" to \"CAROL\"";
    // Refusing the shortcut forces the second way: 31 is taken apart into 1, 2, 4, 8 and 16 and
    // sent as five named privileges.
    server.refused << shortcut;
    // The callback's second argument plays no part here. 7 and DAVE are the source, 9 and CAROL
    // the new user.
    copyPrivileges([&](const QString &sql, const QString &) { return server.run(sql); }, nullptr, nullptr, 7, "DAVE",
                   9, "CAROL", false);
    QStringList grants;
    for (const QString &sql : server.sent) {
        if (sql.startsWith("grant"))
            grants << sql;
    }
    // The refused shortcut is part of the record and must come right before its replacement.
    // DAVE's alter on himself turns into CAROL's alter on herself, not on DAVE.
    EXPECT_EQ(grants, QStringList({
                          shortcut,
                          "grant select,insert,update,delete,references on table \"SALES\".\"CUSTOMERS\" to \"CAROL\"",
                          "grant update (\"NAME\") on table \"SALES\".\"CUSTOMERS\" to \"CAROL\"",
                          "grant use on queue \"batch\" to \"CAROL\"",
                          "grant alter on user \"CAROL\" to \"CAROL\"",
                      }));
    // The new user's rows are read after the last grant; read any earlier, they would lack some of
    // the privileges just given.
    EXPECT_EQ(server.sent.last(), "select * from sys.oxa_allprivs where user_id=9 at now");
}
