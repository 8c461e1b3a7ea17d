// The executor against qvtestserver: what it sends on its own, the autocommit
// switch, result descriptions and values read as text, and diagnostics.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <sqlext.h>

#include "exec_e2e.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"

namespace {

using exectest::Executor;

// These texts are compared with the server's log character for character, so they must change
// together with what the executor sends. This one brings the session number and the patch level in
// a single query.
const QString sessionQuery = QStringLiteral("select current_session, patch_level from SYS.OXA_SYSTEM at now");
const QString queueDrop = QStringLiteral("drop current_session parameter queue_num to 0");
const QString queueZero = QStringLiteral("set current_session parameter queue_num to 0");

// For a description the children are its columns, for fetched results they are the rows.
QStringList childTexts(DataItem *item)
{
    QStringList texts;
    for (DataItem *child : item->childList())
        texts.append(child->text());
    return texts;
}

// On a description or a result the values are the headings, on a row they are its cells. Comparing
// them as text lets one string list cover numbers and names alike.
QStringList valueTexts(DataItem *item)
{
    QStringList texts;
    for (const QVariant &value : item->values())
        texts.append(value.toString());
    return texts;
}

// The cells of a row read with readRowInto.
QStringList cellsOf(const std::u16string &text, const std::vector<quint32> &ends)
{
    // Each end is the offset just behind its cell and also the start of the next, with nothing in
    // between: the text "ab7" with the ends 2, 2, 3 gives "ab", an empty cell and "7".
    QStringList cells;
    quint32 start = 0;
    for (quint32 end : ends) {
        EXPECT_LE(start, end);
        EXPECT_LE(end, text.size());
        cells.append(QString::fromUtf16(text.data() + start, qsizetype(end - start)));
        start = end;
    }
    // The last end has to reach the end of the text; anything beyond it would belong to no cell.
    EXPECT_EQ(start, text.size());
    return cells;
}

// Runs one statement as a whole cycle; false when it failed.
bool run(SQLExecutor &executor, const QString &sql)
{
    // The statement is freed after a failure too, so the executor is ready for the next one either
    // way. Callers need the result only to stop early, since the failure is already recorded here.
    const bool ok = SQL_SUCCEEDED(executor.execDirect(sql));
    EXPECT_TRUE(ok) << sql.toStdString() << ": " << executor.errorText().toStdString();
    executor.freeStatement();
    return ok;
}

SQLULEN autocommit(SQLExecutor &executor)
{
    // 99 is neither of the two autocommit modes, so a call that fails to set the value cannot pass
    // for an answer.
    SQLULEN value = 99;
    SQLGetConnectAttr(executor.connectionHandle(), SQL_ATTR_AUTOCOMMIT, &value, SQL_IS_UINTEGER, nullptr);
    return value;
}

TEST_F(Executor, ConnectingSetsUpTheSessionOfEachUser)
{
    const struct {
        const char *user;
        QString password;
        bool useQueueZero;
        QStringList sent;
    } cases[] = {
        {"fred", exectest::fredPassword, true, {sessionQuery, queueZero}},
        // sys in any case keeps its queue; a name that merely starts so does not.
        {"SyS", "sys", true, {sessionQuery}},
        {"sysop", "sysop-pw", true, {sessionQuery, queueZero}},
        {"fred", exectest::fredPassword, false, {sessionQuery}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.user);
        std::unique_ptr<SQLExecutor> executor = connect(QString::fromUtf8(c.user), c.password, c.useQueueZero);
        ASSERT_TRUE(executor);
        // The number is the server's: its log files the texts under it.
        ASSERT_TRUE(executor->hasSession());
        EXPECT_EQ(statements(executor->session()), c.sent);
        // The 7 is the --patch-level switch that SetUpTestSuite gives the server.
        EXPECT_EQ(executor->patchLevel(), QStringLiteral("7"));

        ConnectionInfo *info = executor->connectionInfo();
        // A second call must return the same object. It stays with the executor, so the test does
        // not delete it.
        EXPECT_EQ(executor->connectionInfo(), info);
        EXPECT_EQ(info->patchLevel, QStringLiteral("7"));
        EXPECT_FALSE(info->driverName.isEmpty());
        EXPECT_FALSE(info->dbmsVersion.isEmpty());
        EXPECT_EQ(executor->dbmsVersion(), info->dbmsVersion);
        // The patch level came with the session query: nothing more was asked.
        EXPECT_EQ(statements(executor->session()), c.sent);
        EXPECT_EQ(executor->disconnect(), SQL_SUCCESS);
    }
}

TEST_F(Executor, ConnectingByDataSourceAndConnectingAgain)
{
    SQLExecutor executor(&env);
    // One executor goes through a refused login, a good one and a second one as another user, so
    // nothing of an earlier attempt may linger in it.
    EXPECT_EQ(executor.connectToDSN(dataSource(), QStringLiteral("fred"), QStringLiteral("wrong"), true), SQL_ERROR);
    EXPECT_FALSE(executor.hasSession());
    // An error text starts with the five characters of the SQLSTATE, then a blank and the message.
    EXPECT_TRUE(executor.errorText().contains(QRegularExpression(QStringLiteral("^[0-9A-Z]{5} \\S"))))
        << executor.errorText().toStdString();

    ASSERT_TRUE(SQL_SUCCEEDED(executor.connectToDSN(dataSource(), QStringLiteral("fred"), exectest::fredPassword, true)));
    ASSERT_TRUE(executor.hasSession());
    const int first = executor.session();
    EXPECT_EQ(statements(first), (QStringList{sessionQuery, queueZero}));
    executor.disconnect();
    ASSERT_TRUE(SQL_SUCCEEDED(executor.connectToDSN(dataSource(), QStringLiteral("sys"), QStringLiteral("sys"), true)));
    // A new connection is a new session with its own number; otherwise the list below would also
    // hold the statements of fred's session.
    EXPECT_NE(executor.session(), first);
    EXPECT_EQ(statements(executor.session()), QStringList{sessionQuery});
}

TEST_F(Executor, ConnectionStringValuesStayWhole)
{
    // A password full of separators and braces logs in as it is.
    std::unique_ptr<SQLExecutor> odd = connect(QStringLiteral("odd"), exectest::oddPassword);
    // In an ODBC connection string a value with such characters stands in braces, with a closing
    // brace inside it doubled. Written bare, this password would end at its first semicolon.
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->hasSession());

    // One that names another driver is still only a wrong password.
    SQLExecutor executor(&env);
    // If the semicolon ended the password, the rest would be read as a DRIVER keyword naming a
    // library that does not exist.
    const int rc = executor.connectToServer(QStringLiteral("Brenvik QV7"), QStringLiteral("127.0.0.1"), port(),
                                            QStringLiteral("fred"), QStringLiteral("x;DRIVER=/nonexistent/lib.so"), true);
    EXPECT_EQ(rc, SQL_ERROR);
    // SQLSTATEs that begin with IM come from the driver manager, for instance when it cannot load
    // a driver. Any other state shows that the right driver was reached. The message must not
    // repeat the password either.
    EXPECT_FALSE(executor.errorText().startsWith(QStringLiteral("IM"))) << executor.errorText().toStdString();
    EXPECT_FALSE(executor.errorText().contains(QStringLiteral("x;DRIVER")));
}

TEST_F(Executor, AnActionRunsWithoutQueueZeroAndPutsItBack)
{
    // The sent lists hold only what follows the connect. fred's session runs with queue zero and
    // so wraps the action in two statements; sys has no such setting to drop or restore.
    const struct {
        const char *user;
        QString password;
        QString action;
        QStringList sent;
    } cases[] = {
        {"fred", exectest::fredPassword, "create table a1 (x integer)",
         {queueDrop, "create table a1 (x integer)", queueZero}},
        {"sys", "sys", "create table a2 (x integer)", {"create table a2 (x integer)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.user);
        std::unique_ptr<SQLExecutor> executor = connect(QString::fromUtf8(c.user), c.password);
        ASSERT_TRUE(executor);
        // The connect has already logged two statements for fred and one for sys, which mid()
        // skips below.
        const int before = statements(executor->session()).size();
        EXPECT_EQ(executor->execAction(c.action), SQL_SUCCESS) << executor->errorText().toStdString();
        // The action's handle stays open for the caller until freeStatement gives it up.
        EXPECT_NE(executor->statementHandle(), nullptr);
        executor->freeStatement();
        EXPECT_EQ(executor->statementHandle(), nullptr);
        // The log is read after freeStatement, so this checks the order of the statements but not
        // which of the two calls restores the queue.
        EXPECT_EQ(statements(executor->session()).mid(before), c.sent);
        // An ordinary statement after it sends nothing of its own.
        ASSERT_TRUE(run(*executor, QStringLiteral("select 1")));
        // For fred the list is cut after 2 + 3 = 5 entries, for sys after 1 + 1 = 2, which leaves
        // just this select.
        EXPECT_EQ(statements(executor->session()).mid(before + c.sent.size()), QStringList{"select 1"});
    }
}

TEST_F(Executor, SetModeSwitchesAutocommitWithoutTheServer)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    const QStringList setUp = statements(executor->session());
    // Upper and lower case, tabs, repeated blanks and white space at either end make no
    // difference. The modes alternate, starting with off because ODBC connections begin with
    // autocommit on, so each switch has to change something.
    const struct {
        const char *text;
        SQLULEN mode;
    } switches[] = {
        {"set mode transaction", SQL_AUTOCOMMIT_OFF},
        {"  SET\tMode   AutoCommit \n", SQL_AUTOCOMMIT_ON},
        {"Set MODE TRANSACTION", SQL_AUTOCOMMIT_OFF},
        {"set mode autocommit", SQL_AUTOCOMMIT_ON},
    };
    for (const auto &s : switches) {
        EXPECT_EQ(executor->execDirect(QString::fromUtf8(s.text)), SQL_SUCCESS) << s.text;
        // A switch succeeds without any statement behind it: there is no handle and the
        // description is null, which callers have to expect. Freeing is still allowed, so the
        // usual cycle needs no special case.
        EXPECT_EQ(executor->statementHandle(), nullptr);
        EXPECT_EQ(executor->describeResults(), nullptr);
        executor->freeStatement();
        EXPECT_EQ(autocommit(*executor), s.mode) << s.text;
    }
    EXPECT_EQ(statements(executor->session()), setUp);

    // Anything else is a statement for the server.
    const QStringList statementsForTheServer = {"set mode autocommit;", "set mode", "set mode transaction now"};
    // Near misses: a semicolon, a missing word, a word too many. Whether the server accepts them
    // does not matter, only that they reach its log.
    for (const QString &text : statementsForTheServer) {
        executor->execDirect(text);
        executor->freeStatement();
    }
    EXPECT_EQ(statements(executor->session()).mid(setUp.size()), statementsForTheServer);
    // Had the last text been taken for a switch, autocommit would now be off.
    EXPECT_EQ(autocommit(*executor), SQL_AUTOCOMMIT_ON);

    // The switch is the connection's: another session sees rows only once
    // autocommit is back on and has committed them.
    ASSERT_TRUE(run(*executor, QStringLiteral("create table modes (x integer)")));
    // The table is created before the switch and is therefore committed; otherwise the count from
    // the other session could not find it.
    ASSERT_TRUE(run(*executor, QStringLiteral("set mode transaction")));
    ASSERT_TRUE(run(*executor, QStringLiteral("insert into modes values (1)")));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from modes")), QStringLiteral("0"));
    ASSERT_TRUE(run(*executor, QStringLiteral("set mode autocommit")));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from modes")), QStringLiteral("1"));
}

TEST_F(Executor, DescriptionsOfRowCountsAndResultSets)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    ASSERT_TRUE(run(*executor, QStringLiteral("create table described (A integer, B varchar(20))")));
    ASSERT_TRUE(run(*executor, QStringLiteral("insert into described values (1, 'one'), (2, 'two'), (3, 'three')")));

    // All three rows change, A becoming 11, 12 and 13. The row count is the only child of a
    // description that has no columns.
    ASSERT_EQ(executor->execDirect(QStringLiteral("update described set A = A + 10")), SQL_SUCCESS);
    std::unique_ptr<DataItem> counted(executor->describeResults());
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->text(), QStringLiteral("Metadata"));
    EXPECT_EQ(counted->columnCount(), 0);
    EXPECT_EQ(childTexts(counted.get()), QStringList{"Row Count"});
    EXPECT_EQ(counted->child(0)->values(), QList<QVariant>{QVariant(qint64(3))});
    EXPECT_EQ(executor->columnCount(), 0);
    executor->freeStatement();

    ASSERT_EQ(executor->execDirect(QStringLiteral("select A, B from described order by A")), SQL_SUCCESS);
    std::unique_ptr<DataItem> description(executor->describeResults());
    ASSERT_TRUE(description);
    // The description's own values name the properties, and each column below it lists its values
    // in the same order.
    EXPECT_EQ(valueTexts(description.get()),
              (QStringList{"COLUMN_LABEL", "TYPE_NAME", "DISPLAY_SIZE", "SCALE", "PRECISION"}));
    EXPECT_EQ(childTexts(description.get()), (QStringList{"Column 1 : A", "Column 2 : B"}));
    // An INTEGER has a precision of 10 digits and needs one more place for the sign, hence the
    // display size of 11.
    EXPECT_EQ(valueTexts(description->child(0)), (QStringList{"A", "INTEGER", "11", "0", "10"}));
    EXPECT_EQ(valueTexts(description->child(1)), (QStringList{"B", "VARCHAR(20)", "20", "0", "20"}));
    EXPECT_EQ(executor->columnCount(), 2);

    // The description supplies the columns to fetch, and -1 sets no row limit.
    std::unique_ptr<DataItem> results(executor->fetchInto(description.get(), -1));
    EXPECT_FALSE(executor->hasError());
    executor->freeStatement();
    EXPECT_EQ(results->text(), QStringLiteral("Results"));
    EXPECT_EQ(valueTexts(results.get()), (QStringList{"A", "B"}));
    // A row's text is its number counted from 1, not a value from the table.
    EXPECT_EQ(childTexts(results.get()), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(valueTexts(results->child(2)), (QStringList{"13", "three"}));
}

// A value longer than the read buffer, with a character of two UTF-16 units
// just where the first piece ends.
QString longValue()
{
    // The loop stops after 32766 letters, units 0 to 32765, so the pair that follows straddles the
    // end of a piece of 32767 units. The running alphabet makes a lost or doubled unit show as a
    // shift.
    QString value;
    for (int i = 0; value.size() < 32766; ++i)
        value += QChar(u'a' + i % 26);
    value += QString::fromUtf8("\xF0\x9F\x98\x80"); // units 32766 and 32767
    // The second part uses capitals, so the two parts cannot be confused, and an accented letter
    // at every hundredth place, so the text is not plain ASCII. It ends at exactly 40000 units.
    for (int i = 0; value.size() < 40000; ++i)
        value += i % 100 == 0 ? QChar(u'\u00e9') : QChar(u'A' + i % 26);
    return value;
}

TEST_F(Executor, ValuesArriveWholeAsText)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    const QString value = longValue();
    ASSERT_TRUE(run(*executor, QStringLiteral("create table texts (N varchar(5), E varchar(5), L varchar(40000), "
                                              "V varbinary(8))")));
    // The long value holds no quote, so it can go into the literal unchanged.
    ASSERT_TRUE(run(*executor, QStringLiteral("insert into texts values (null, '', '%1', X'00FF10')").arg(value)));
    const QString query = QStringLiteral("select N, E, L, V from texts");
    // A null reads as "(null)" and stays distinct from the empty string; binary data reads as bare
    // hex digits.
    const QStringList expected = {"(null)", "", value, "00FF10"};

    // The same query runs three times, once for each way of reading: fetchInto, readRow and
    // readRowInto.
    ASSERT_EQ(executor->execDirect(query), SQL_SUCCESS);
    std::unique_ptr<DataItem> description(executor->describeResults());
    std::unique_ptr<DataItem> results(executor->fetchInto(description.get(), -1));
    executor->freeStatement();
    ASSERT_EQ(results->childCount(), 1);
    EXPECT_EQ(valueTexts(results->child(0)), expected);

    ASSERT_EQ(executor->execDirect(query), SQL_SUCCESS);
    // The item itself is not looked at here, but these tests ask for the description after every
    // execution and before the first fetch.
    std::unique_ptr<DataItem> again(executor->describeResults());
    ASSERT_TRUE(executor->fetch());
    EXPECT_EQ(executor->readRow(), expected);
    // Once readRow has gone through the row, this cell answers with an empty text.
    EXPECT_EQ(executor->columnText(2), QString());
    // fetch returns false both at the end of the rows and on a failure; hasError tells the two
    // apart.
    EXPECT_FALSE(executor->fetch());
    EXPECT_FALSE(executor->hasError());
    executor->freeStatement();

    // The same row as one text with its cell ends, the long value in two
    // pieces; what was left in the text and ends is gone.
    ASSERT_EQ(executor->execDirect(query), SQL_SUCCESS);
    std::unique_ptr<DataItem> third(executor->describeResults());
    ASSERT_TRUE(executor->fetch());
    std::u16string text = u"left over";
    std::vector<quint32> ends = {99};
    executor->readRowInto(text, ends);
    // The ends should be 6, 6, 40006 and 40012: six units for "(null)", none for the empty string,
    // 40000 for the long value and six for the hex digits.
    EXPECT_EQ(cellsOf(text, ends), expected);
    // Read again, each value answers as it does to a cell-by-cell read.
    executor->readRowInto(text, ends);
    EXPECT_EQ(cellsOf(text, ends), executor->readRow());
    EXPECT_FALSE(executor->fetch());
    executor->freeStatement();
}

TEST_F(Executor, NumbersAndDatesReadAsOneRowTextAsCellByCell)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    ASSERT_TRUE(run(*executor, QStringLiteral("create table row_numbers (I integer, D double precision, T date)")));
    // The rows cover the smallest 32-bit integer, an exponent of three digits, a leap day and a
    // null between two dates.
    ASSERT_TRUE(run(*executor, QStringLiteral("insert into row_numbers values (-2147483648, -2.5e-300, '2024-02-29'), "
                                              "(0, 0, null), (7, 1234.5, '1999-12-31')")));
    const QString query = QStringLiteral("select I, D, T from row_numbers order by I");
    // Doubles are written with 15 significant digits and a three-digit exponent, and a blank takes
    // the place of a missing minus sign: 1234.5 becomes " 1.23450000000000e+003".
    const QList<QStringList> expected = {
        {"-2147483648", "-2.50000000000000e-300", "2024-02-29"},
        {"0", " 0.00000000000000e+000", "(null)"},
        {"7", " 1.23450000000000e+003", "1999-12-31"},
    };
    ASSERT_EQ(executor->execDirect(query), SQL_SUCCESS);
    std::unique_ptr<DataItem> description(executor->describeResults());
    // Text and ends are reused for all rows, so anything left from a longer row would spoil the
    // next one.
    std::u16string text;
    std::vector<quint32> ends;
    QList<QStringList> rows;
    while (executor->fetch()) {
        executor->readRowInto(text, ends);
        rows.append(cellsOf(text, ends));
    }
    executor->freeStatement();
    EXPECT_EQ(rows, expected);

    // The second pass reads cell by cell and is held against the same fixed table, so an error
    // common to both ways would show as well.
    ASSERT_EQ(executor->execDirect(query), SQL_SUCCESS);
    std::unique_ptr<DataItem> again(executor->describeResults());
    rows.clear();
    while (executor->fetch())
        rows.append(executor->readRow());
    executor->freeStatement();
    EXPECT_EQ(rows, expected);
    EXPECT_FALSE(executor->hasError());
}

TEST_F(Executor, TheRowLimitIsLookedAtBeforeEachRow)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    ASSERT_TRUE(run(*executor, QStringLiteral("create table ten (x integer)")));
    ASSERT_TRUE(run(*executor, QStringLiteral("insert into ten values (1),(2),(3),(4),(5),(6),(7),(8),(9),(10)")));
    // A negative limit means no limit, 0 stores nothing, and a limit above the ten rows there are
    // is no error.
    const struct {
        int maxRows;
        int rows;
    } cases[] = {{-1, 10}, {0, 0}, {1, 1}, {5, 5}, {10, 10}, {11, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maxRows);
        ASSERT_EQ(executor->execDirect(QStringLiteral("select x from ten order by x")), SQL_SUCCESS);
        std::unique_ptr<DataItem> description(executor->describeResults());
        std::unique_ptr<DataItem> results(executor->fetchInto(description.get(), c.maxRows));
        EXPECT_FALSE(executor->hasError());
        ASSERT_EQ(results->childCount(), c.rows);
        for (int i = 0; i < c.rows; ++i)
            EXPECT_EQ(results->child(i)->text(), QString::number(i + 1));
        // The cursor stays on the last row stored.
        if (c.rows < 10) {
            // With a limit of 5 the next fetch must give row 6. If fetchInto fetched first and
            // looked at the limit afterwards, row 6 would be lost and 7 would come here.
            ASSERT_TRUE(executor->fetch());
            EXPECT_EQ(executor->readRow(), QStringList{QString::number(c.rows + 1)});
        }
        executor->freeStatement();
    }

    // A result without rows still has its headings and is no error. The unquoted column name x
    // comes back as X.
    ASSERT_EQ(executor->execDirect(QStringLiteral("select x from ten where x > 10")), SQL_SUCCESS);
    std::unique_ptr<DataItem> description(executor->describeResults());
    std::unique_ptr<DataItem> results(executor->fetchInto(description.get(), -1));
    EXPECT_EQ(results->childCount(), 0);
    EXPECT_EQ(valueTexts(results.get()), QStringList{"X"});
    EXPECT_FALSE(executor->hasError());
    executor->freeStatement();
}

TEST_F(Executor, PreparedStatementsKeepTheirHandle)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    ASSERT_TRUE(run(*executor, QStringLiteral("create table numbers (x integer)")));
    ASSERT_TRUE(run(*executor, QStringLiteral("insert into numbers values (1),(2),(3),(4),(5)")));
    const QString sql = QStringLiteral("select x from numbers where x > ? and x < ? order by x");
    SQLHSTMT prepared = executor->prepare(sql);
    ASSERT_NE(prepared, nullptr) << executor->errorText().toStdString();
    // The prepared handle goes to the caller and does not become the executor's current statement,
    // so the freeStatement below leaves it usable.
    EXPECT_EQ(executor->statementHandle(), nullptr);
    executor->freeStatement();

    // The first number is the count of the parameters that follow: {2, 1, 4} binds 1 and 4, so x >
    // 1 and x < 4 gives 2 and 3. The last case matches no row.
    const struct {
        int params[3];
        QStringList rows;
    } cases[] = {{{2, 1, 4}, {"2", "3"}}, {{2, 3, 99}, {"4", "5"}}, {{2, 5, 1}, {}}};
    for (const auto &c : cases) {
        ASSERT_EQ(executor->execPrepared(sql, prepared, c.params), SQL_SUCCESS) << executor->errorText().toStdString();
        // The handle is current only while its results are read. freeStatement then lets go of it
        // without freeing it, as the next round executes it again.
        EXPECT_EQ(executor->statementHandle(), prepared);
        std::unique_ptr<DataItem> description(executor->describeResults());
        std::unique_ptr<DataItem> results(executor->fetchInto(description.get(), -1));
        executor->freeStatement();
        EXPECT_EQ(executor->statementHandle(), nullptr);
        QStringList rows;
        for (DataItem *row : results->childList())
            rows.append(row->valueString(0));
        EXPECT_EQ(rows, c.rows);
    }
    // Without parameters the markers are unbound, never read from an
    // earlier execution's values.
    EXPECT_EQ(executor->execPrepared(sql, prepared, nullptr), SQL_ERROR);
    EXPECT_TRUE(executor->hasError());
    executor->freeStatement();
    // The test owns the prepared handle and frees it while the executor's connection still exists.
    SQLFreeHandle(SQL_HANDLE_STMT, prepared);

    // An unknown table is already reported by prepare, which returns null and leaves the error to
    // be read from the executor.
    EXPECT_EQ(executor->prepare(QStringLiteral("select x from no_such_table")), nullptr);
    EXPECT_TRUE(executor->hasError());
    executor->freeStatement();
}

} // namespace
