// The texts the object actions build without a server: slab descriptions,
// image statements, drop suffixes and the password-expiry question.
#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/meta/qvc_passwordexpiry.h"
#include "qtapps/qvconsole/meta/qvc_slabs.h"
#include "qtapps/qvconsole/meta/qvc_sqlactions.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/support/qt_print.h"

namespace {

// Slab usage rows (SCHEMA_ID, TABLE_ID, SEQ, SLAB_ID) as the item holds them.
struct SlabRows
{
    // Turns each inner list into one child of item, keeping the order given. An empty outer list
    // leaves an item with no children, which is a different input from the null pointer used in
    // WithoutRowsIsEmptyAndClearsTheOutputs.
    explicit SlabRows(const QList<QList<int>> &rows)
    {
        for (const QList<int> &row : rows) {
            auto *child = new DataItem;
            QList<QVariant> values;
            for (int value : row)
                values.append(QString::number(value));
            // The numbers are stored as text, so -10 reaches slabsDescription as the string "-10".
            child->setValues(values);
            item.appendChild(child);
        }
    }
    ~SlabRows()
    {
        // The pointers are copied out before the children are detached, because the list is needed
        // afterwards to delete them. Detaching first also keeps item from holding pointers to
        // deleted rows when it is destroyed itself.
        const QList<DataItem *> rows = item.childList();
        item.removeAllChildren();
        qDeleteAll(rows);
    }
    DataItem item;
};

// Joins without a space, so {3, 4} gives "3,4" while the description under test reads "3, 4". An
// empty list gives an empty string, which is how the case table spells "no ids".
QString ids(const QList<int> &list)
{
    QStringList out;
    for (int id : list)
        out << QString::number(id);
    return out.join(QLatin1Char(','));
}

// The first two numbers of a row select its scope: -1, -1 is the system, 5, -1 is schema 5, and
// -1, 42 is table 42. With -10 or -13 in front, the row adds a slab to the table or excepts one.
// Slab -1 means all slabs. In the second case schema 5 has no row, so table 42 falls back through
// it to system slabs 1 and 2, then adds 5 and excepts 2.
TEST(SlabsText, DescribesEachLevelFromTheUsageRows)
{
    const struct {
        const char *name;
        QList<QList<int>> rows;
        SlabLevel level;
        int schema, table;
        QString text;
        // Set when the level asked for is itself on all slabs. In the first case the schema merely
        // inherits that from the system, so the flag stays false.
        bool all;
        // slabIds lists the level's own slabs and stays empty when they are inherited or set to
        // all.
        QString slabIds, added, excepted;
    } cases[] = {
        {"no rows: the schema follows the system, set to all", {}, SlabLevel::Schema, 7, 0,
         "system default slabs (all slabs)", false, "", "", ""},
        {"table on its schema default with an added and an excepted slab",
         {{-1, -1, 0, 1}, {-1, -1, 1, 2}, {-10, 42, 0, 5}, {-13, 42, 0, 2}}, SlabLevel::Table, 5, 42,
         "schema default slabs (system default slabs (1, 2)) and 5 except 2", false, "", "5", "2"},
        {"system default slabs", {{-1, -1, 0, 3}, {-1, -1, 1, 4}, {5, -1, 0, -1}, {-1, 42, 0, -1}},
         SlabLevel::System, 0, 0, "3, 4", false, "3,4", "", ""},
        {"schema set to all", {{-1, -1, 0, 3}, {-1, -1, 1, 4}, {5, -1, 0, -1}, {-1, 42, 0, -1}}, SlabLevel::Schema,
         5, 0, "all slabs", true, "", "", ""},
        {"table set to all", {{-1, -1, 0, 3}, {-1, -1, 1, 4}, {5, -1, 0, -1}, {-1, 42, 0, -1}}, SlabLevel::Table, 5,
         42, "all slabs", true, "", "", ""},
        {"table on its own slabs", {{-1, -1, 0, 1}, {-1, 9, 0, 3}, {-1, 9, 1, 4}}, SlabLevel::Table, 5, 9, "3, 4",
         false, "3,4", "", ""},
        {"schema on its own slabs", {{-1, -1, 0, 1}, {5, -1, 0, 6}}, SlabLevel::Schema, 5, 0, "6", false, "6", "", ""},
        {"table with only an exception, system slabs 3 and 4", {{-1, -1, 0, 3}, {-1, -1, 1, 4}, {-10, 8, 0, 6},
         {-13, 8, 0, 3}}, SlabLevel::Table, 2, 8, "schema default slabs (system default slabs (3, 4)) and 6 except 3",
         false, "", "6", "3"},
        {"system set to all", {{5, -1, 0, 1}}, SlabLevel::System, 0, 0, "all slabs", true, "", "", ""},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        SlabRows rows(each.rows);
        // Starts with a stray id so that a call which fails to clear the list is caught.
        QList<int> slabIds{99};
        QList<int> added;
        QList<int> excepted;
        bool all = false;
        EXPECT_EQ(slabsDescription(each.level, each.schema, each.table, &rows.item, &slabIds, &all, &added, &excepted),
                  each.text);
        EXPECT_EQ(all, each.all);
        EXPECT_EQ(ids(slabIds), each.slabIds);
        EXPECT_EQ(ids(added), each.added);
        EXPECT_EQ(ids(excepted), each.excepted);
    }
}

TEST(SlabsText, WithoutRowsIsEmptyAndClearsTheOutputs)
{
    // Both outputs start with stale values, so the checks below prove that they are reset even
    // when there are no rows to read. The last two outputs are passed as null.
    QList<int> slabIds{1, 2};
    bool all = true;
    EXPECT_EQ(slabsDescription(SlabLevel::System, 0, 0, nullptr, &slabIds, &all, nullptr, nullptr), QString());
    EXPECT_TRUE(slabIds.isEmpty());
    EXPECT_FALSE(all);
}

// In the selection, the second list feeds HASHED ON, the third feeds VALUES, and the number picks
// RANDOM for 1, REPLICATED for 2 or neither for 0. Values appear only alongside a distribution
// clause. Numeric text such as 1e5 goes in bare, while other text, including an empty value, is
// quoted with inner quotes doubled.
TEST(ImageStatement, ComposesTheClausesInOrder)
{
    const QString head = QStringLiteral("create table image \"S\".\"T\"");
    const struct {
        const char *name;
        ColumnSelection selection;
        // These switches override the selection: a column list or predicate that is filled in is
        // still left out when its flag is false.
        bool columns, predicate;
        QString tail;
    } cases[] = {
        {"hash, random and exceptions", {{}, {"H"}, {"7", "x"}, 1, {}}, false, true,
         "\n    HASHED ON (\"H\")\n    RANDOM\n    VALUES ( (7), ('x') )"},
        {"numbers, text and an empty value", {{}, {}, {"12", "1.5", "abc", "", "-3", "1e5", "o'k"}, 2, {}}, false,
         true, "\n    REPLICATED\n    VALUES ( (12), (1.5), ('abc'), (''), (-3), (1e5), ('o''k') )"},
        {"no distribution: no values", {{}, {}, {"7"}, 0, {}}, false, true, ""},
        {"random alone", {{}, {}, {}, 1, {}}, false, true, "\n    RANDOM"},
        {"columns and a predicate", {{"A", "b\"c"}, {}, {}, 0, "A > 1"}, true, true,
         " (\"A\", \"b\"\"c\") WHERE A > 1"},
        {"columns left out when the member does not use them", {{"A"}, {}, {}, 0, {}}, false, true, ""},
        {"a view never has a predicate", {{}, {}, {}, 0, "A > 1"}, true, false, ""},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(CreateTableImage::imageStatement(head, each.selection, each.columns, each.predicate),
                  head + each.tail);
    }
}

// The flags stand for invalidate, cascade and restrict, in that order. The connector suffix
// ignores the first, so {true, true, false} gives the table the invalidate text but the connector
// " cascade". Cascade wins over restrict when both are set.
TEST(DropSuffix, TakesTheFirstOptionThatIsSet)
{
    const struct {
        DropOptions options;
        QString table, connector;
    } cases[] = {
        {{false, false, false}, "", ""},
        {{false, true, true}, " cascade", " cascade"},
        {{true, true, false}, " invalidate dependent views", " cascade"},
        {{true, false, false}, " invalidate dependent views", ""},
        {{false, false, true}, " restrict", " restrict"},
    };
    for (const auto &each : cases) {
        EXPECT_EQ(SQLAction::dropSuffix(each.options), each.table);
        EXPECT_EQ(SQLAction::connectorSuffix(each.options), each.connector);
    }
    EXPECT_EQ(quotedIdentifier("C 1"), "\"C 1\"");
    EXPECT_EQ(quotedIdentifier("a\"b"), "\"a\"\"b\"");
}

// Covers the boundaries: 1 takes the singular, 0 still counts as days left, and a negative number
// reports the password as expired.
TEST(PasswordExpiryMessage, SaysHowManyDaysAreLeft)
{
    const QString question = QStringLiteral("\nDo you want to change your password now?");
    EXPECT_EQ(PasswordExpiry::expiryMessage(10), "You password will expire in 10 days." + question);
    EXPECT_EQ(PasswordExpiry::expiryMessage(1), "Your password will expire in 1 day." + question);
    EXPECT_EQ(PasswordExpiry::expiryMessage(0), "You password will expire in 0 days." + question);
    EXPECT_EQ(PasswordExpiry::expiryMessage(-3), "Your password has expired." + question);
}

} // namespace
