// The query text buffer, the predicate builders and the UTF-32 helpers of
// the catalog functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "libs/nrvodbc/catalog.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/querytext.h"
#include "libs/nrvodbc/stmt.h"

namespace {

// Checks the building blocks of catalog queries without a server: a growing text buffer, the
// functions that append predicates to it, and helpers for UTF-32 arguments. The buffer must be
// initialised before use and freed afterwards, and its append functions return the number of bytes
// added. Arguments are zero-terminated UTF-32 arrays, so u32 appends the final zero that the
// functions rely on.
std::vector<uint32_t> u32(const std::u32string &s)
{
    std::vector<uint32_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

TEST(QueryText, GrowsByDoublingOrToTheNeed)
{
    QueryText q;
    ASSERT_NE(qtext_init(&q), nullptr);
    EXPECT_EQ(q.capacity, 100);
    // 150 characters and a terminator need 151 bytes, which doubling 100 to 200 covers.
    EXPECT_EQ(qtext_add(&q, std::string(150, 'a').c_str()), 150);
    EXPECT_EQ(q.capacity, 200);
    qtext_free(&q);
    // Freeing marks the fields with -1, and the same object may then be initialised again.
    EXPECT_EQ(q.length, -1);
    EXPECT_EQ(q.capacity, -1);

    ASSERT_NE(qtext_init(&q), nullptr);
    EXPECT_EQ(qtext_add(&q, std::string(250, 'b').c_str()), 250);
    // Here doubling to 200 would fall short of 250 characters plus terminator, so the capacity
    // becomes exactly 251.
    EXPECT_EQ(q.capacity, 251);
    // The buffer is full at this point, so even a single character has to make it grow.
    EXPECT_EQ(qtext_add_char(&q, 'c'), 1);
    EXPECT_EQ(q.length, 251);
    EXPECT_EQ(q.text[251], '\0');
    // The euro sign takes three bytes in UTF-8, and the result counts bytes, not characters.
    EXPECT_EQ(qtext_add_codepoint(&q, 0x20AC), 3);
    EXPECT_EQ(std::string(q.text + 250), "c\xE2\x82\xAC");
    EXPECT_EQ(qtext_printf(&q, "%s-%d", "x", 42), 4);
    EXPECT_EQ(std::string(q.text + 250), "c\xE2\x82\xAC" "x-42");
    qtext_clear(&q);
    EXPECT_EQ(q.length, 0);
    EXPECT_STREQ(q.text, "");
    qtext_free(&q);
}

TEST(QueryText, AllocPrintfRetriesUntilTheTextFits)
{
    std::string hundred(100, 'z');
    // The returned string belongs to the caller and is released with free().
    char *s = alloc_printf("%s", hundred.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), hundred);
    free(s);
    std::string big(5000, 'y');
    s = alloc_printf("<%s>", big.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), "<" + big + ">");
    free(s);
}

class Predicates : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Bare zeroed records are enough. The builders receive only the statement, so the server's
        // Unicode flag has to reach them through its dbc link.
        dbc_ = new DbcRecord();
        stmt_ = new StmtRecord();
        stmt_->dbc = dbc_;
        ASSERT_NE(qtext_init(&q_), nullptr);
    }
    void TearDown() override
    {
        qtext_free(&q_);
        delete stmt_;
        delete dbc_;
    }
    std::string pattern(const std::u32string &arg, int wide = 0, int unicode = 0)
    {
        dbc_->unicode_server = unicode;
        qtext_clear(&q_);
        auto v = u32(arg);
        EXPECT_GE(qtext_add_pattern_predicate(stmt_, &q_, v.data(), wide, "X"), 0);
        return q_.text;
    }
    // Takes a pointer so that a missing argument can be told from an empty one.
    std::string value(const std::u32string *arg, int wide = 0, int unicode = 0)
    {
        dbc_->unicode_server = unicode;
        qtext_clear(&q_);
        std::vector<uint32_t> v;
        if (arg)
            v = u32(*arg);
        EXPECT_GE(qtext_add_value_predicate(stmt_, &q_, arg ? v.data() : nullptr, wide, "X"), 0);
        return q_.text;
    }

    DbcRecord *dbc_ = nullptr;
    StmtRecord *stmt_ = nullptr;
    QueryText q_{};
};

// A lone % matches everything and adds no predicate. Any other wildcard, escaped or not, selects
// LIKE; plain text selects equality, and an empty pattern is compared with ''.
TEST_F(Predicates, PatternsChooseLikeOrEquality)
{
    struct {
        std::u32string arg;
        const char *text;
    } cases[] = {
        {U"%", ""},
        {U"%%", " and X like '%%' escape '\\'"},
        {U"A_B", " and X like 'A_B' escape '\\'"},
        {U"MY\\_TAB", " and X like 'MY\\_TAB' escape '\\'"},
        {U"AB", " and X = 'AB'"},
        {U"", " and X = ''"},
        {U"O'Hara", " and X = 'O''Hara'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pattern(c.arg), c.text);
    // With both flags set, a U& literal is written: Ä becomes \00C4 and the backslash is doubled
    // because it is the escape character there. Without a Unicode server the same letter goes out
    // as UTF-8.
    EXPECT_EQ(pattern(U"Ä\\b", 1, 1), " and X = U&'\\00C4\\\\b'");
    EXPECT_EQ(pattern(U"Ä", 1, 0), " and X = '\xC3\x84'");
}

TEST_F(Predicates, OrdinaryArgumentsAreCompared)
{
    std::u32string oh = U"O'Hara", empty = U"";
    EXPECT_EQ(value(&oh), " and X='O''Hara'");
    EXPECT_EQ(value(&oh, 1, 1), " and X=U&'O''Hara'");
    // Empty and null both leave the filter out here, unlike the pattern builder.
    EXPECT_EQ(value(&empty), "");
    EXPECT_EQ(value(nullptr), "");
    auto t = u32(U"T\"1");
    dbc_->unicode_server = 0;
    qtext_clear(&q_);
    // Six characters: T, the doubled quote, 1 and the enclosing pair.
    EXPECT_EQ(qtext_add_identifier(stmt_, &q_, t.data(), 0), 6);
    EXPECT_STREQ(q_.text, "\"T\"\"1\"");
}

TEST(Utf32, LengthsAndComparisons)
{
    auto a = u32(U"MY\\_TAB");
    EXPECT_EQ(u32_length(a.data()), 7);
    // A length of -1 means up to the terminator. The backslash before _ is not counted, but one at
    // the very end escapes nothing and is, as the next cases show.
    EXPECT_EQ(u32_unescaped_length(a.data(), -1), 6);
    EXPECT_EQ(u32_unescaped_length(a.data(), 3), 3);
    auto trailing = u32(U"AB\\");
    EXPECT_EQ(u32_unescaped_length(trailing.data(), -1), 3);
    auto v = u32(U"view");
    EXPECT_EQ(u32_compare_ascii_nocase("VIEW", v.data(), 4), 0);
    EXPECT_NE(u32_compare_ascii_exact("VIEW", v.data(), 4), 0);
    EXPECT_EQ(u32_compare_ascii_exact("VIEW", v.data(), 0), 0);
    EXPECT_EQ(u32_find_char_n(a.data(), '_', 7), 3);
    // The underscore is at index 3, just outside a limit of 3.
    EXPECT_EQ(u32_find_char_n(a.data(), '_', 3), -1);
}

// The bits are 1 for TABLE, 2 for VIEW, 4 for SYSTEM TABLE and 8 for SYNONYM, so "VIEW, SYSTEM
// TABLE" gives 2 + 4 = 6 without the TABLE bit. Quotes, lower case and blanks after a comma are
// accepted.
TEST(Utf32, TableTypeMasks)
{
    struct {
        std::u32string list;
        int mask;
    } cases[] = {
        {U"'TABLE','VIEW'", 3}, {U"VIEW, SYSTEM TABLE", 6}, {U"table", 1}, {U"SYNONYM", 8},
        {U"", 0},               {U"%", 0},                  {U"   ", 0},   {U"TABLE,SYNONYM", 9},
    };
    for (const auto &c : cases) {
        auto v = u32(c.list);
        EXPECT_EQ(table_type_mask(v.data(), static_cast<int32_t>(c.list.size())), c.mask)
            << std::string(c.list.begin(), c.list.end());
    }
}

} // namespace
