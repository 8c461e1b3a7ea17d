// Quoting of literals and identifiers, and folding of qualified names.
#include "libs/ie/iequoting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Takes over a heap string: copies it, frees the original and returns the copy, so a result can be
// compared in one expression without leaking. A null result becomes "<null>", which makes a failed
// call show up as a mismatch, since building a std::string from null is undefined.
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
    // The quote inside the name is doubled, so the text after it stays part of one identifier.
    EXPECT_EQ(take(ImpExpQuoteIdentifier("t\"; drop table x; --")), "\"t\"\"; drop table x; --\"");
    EXPECT_EQ(take(ImpExpQuoteString("a|b", '|')), "|a||b|");
}

TEST(Quoting, FoldNamePart)
{
    // The length argument ends the part, not a dot or a terminator: five characters give sales,
    // and the eight from offset 6 are Orders with both its quotes.
    const char text[] = "sales.\"Orders\"";
    EXPECT_EQ(take(FoldNamePart(text, 5)), "SALES");
    EXPECT_EQ(take(FoldNamePart(text + 6, 8)), "Orders");
    // Folding switches off between the quotes and on again after them, so ab and ef are raised
    // while Cd keeps its case.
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
    // The split is at the first dot outside quotes. A dot within quotes belongs to the name, and
    // later dots stay in the table part, as s.t.u shows.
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
        // Both results belong to the caller, and take() frees them. A name without a schema must
        // leave the pointer null, so there is nothing to free.
        if (c.schema)
            EXPECT_EQ(take(schema), c.schema) << c.text;
        else
            EXPECT_EQ(schema, nullptr) << c.text;
        EXPECT_EQ(take(table), c.table) << c.text;
    }
}

TEST(Quoting, TableNamesAsStatementsNameThem)
{
    struct Case {
        const char *text;
        const char *word;
        const char *quoted;
    };
    // The word keeps its spelling and quotes, while the quoted form is folded and quoted part by
    // part. A blank or line feed ends the word unless it stands inside double quotes; a single
    // quote is an ordinary character.
    const Case cases[] = {
        {" sales.orders x", "sales.orders", "\"SALES\".\"ORDERS\""},
        {"t ALL; drop table x", "t", "\"T\""},
        {"o'brien", "o'brien", "\"O'BRIEN\""},
        {"\"we\"\"ird name\" rest", "\"we\"\"ird name\"", "\"we\"\"ird name\""},
        {"\"line\nbreak\"", "\"line\nbreak\"", "\"line\nbreak\""},
        {"t\ndrop table x", "t", "\"T\""},
        {"\"My Schema\".t", "\"My Schema\".t", "\"My Schema\".\"T\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TableNameWord(c.text), c.word) << c.text;
        std::string quoted;
        ASSERT_EQ(QuoteTableName(c.text, &quoted), 0);
        EXPECT_EQ(quoted, c.quoted) << c.text;
    }
}

TEST(Quoting, SchemaPrefixes)
{
    const struct {
        const char *schema;
        const char *prefix;
        const char *back;
    } cases[] = {
        {nullptr, "", ""},
        {"", "", ""},
        {"sales", "\"SALES\".", "SALES"},
        {"\"Sales\"", "\"Sales\".", "Sales"},
        {"\"x\"\"; drop table t; --\"", "\"x\"\"; drop table t; --\".", "x\"; drop table t; --"},
    };
    for (const auto &c : cases) {
        char *prefix = nullptr;
        ASSERT_EQ(MakeSchemaPrefix(c.schema, &prefix), 0);
        // Without a schema the prefix is still a real, empty string, because EXPECT_STREQ would
        // fail on a null pointer.
        EXPECT_STREQ(prefix, c.prefix);
        EXPECT_EQ(SchemaOfPrefix(prefix), c.back);
        free(prefix);
    }
    // A prefix written by hand, without quotes, names the folded schema.
    EXPECT_EQ(SchemaOfPrefix("sales."), "SALES");
}

} // namespace
