// Quoting of literals and identifiers, and folding of qualified names.
#include "libs/ie/iequoting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string take(char *text)
{
    std::string s = text ? text : "<null>";
    free(text);
    return s;
}

TEST(Quoting, LiteralsAndIdentifiers)
{
    EXPECT_EQ(take(ImpExpQuoteLiteral("O'Brien's job")), "'O''Brien''s job'");
    EXPECT_EQ(take(ImpExpQuoteLiteral("")), "''");
    EXPECT_EQ(take(ImpExpQuoteIdentifier("t\"; drop table x; --")), "\"t\"\"; drop table x; --\"");
    EXPECT_EQ(take(ImpExpQuoteString("a|b", '|')), "|a||b|");
}

TEST(Quoting, FoldNamePart)
{
    const char text[] = "sales.\"Orders\"";
    EXPECT_EQ(take(FoldNamePart(text, 5)), "SALES");
    EXPECT_EQ(take(FoldNamePart(text + 6, 8)), "Orders");
    EXPECT_EQ(take(FoldNamePart("ab\"Cd\"ef", 8)), "ABCdEF");
    EXPECT_EQ(take(FoldNamePart("\"say \"\"hi\"\"\"", 12)), "say \"hi\"");
    EXPECT_EQ(take(FoldNamePart("orders", 3)), "ORD");
}

TEST(Quoting, SplitQualifiedName)
{
    struct Case {
        const char *text;
        const char *schema; // null: none
        const char *table;
    };
    const Case cases[] = {
        {"orders", nullptr, "ORDERS"},
        {"sales.orders", "SALES", "ORDERS"},
        {"\"Sales\".\"Orders\"", "Sales", "Orders"},
        {"\"v1.2\".t", "v1.2", "T"},
        {"\"a.b\"", nullptr, "a.b"},
        {"s.t.u", "S", "T.U"},
    };
    for (const Case &c : cases) {
        char *schema = nullptr;
        char *table = nullptr;
        ASSERT_EQ(SplitQualifiedName(c.text, &schema, &table), 0);
        if (c.schema)
            EXPECT_EQ(take(schema), c.schema) << c.text;
        else
            EXPECT_EQ(schema, nullptr) << c.text;
        EXPECT_EQ(take(table), c.table) << c.text;
    }
}

} // namespace
