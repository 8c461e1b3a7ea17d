// Variables, "$" substitution, comparisons and function-key arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "apps/qvsubmit/submit.h"

namespace {

// Exercises the variable store and the code that reads it: substitution in command text, value
// comparison and function-key arguments. The fixture rebuilds the shared state and the built-in
// variables before each test, so variables set by one test do not reach the next. Tests set values
// by narrow name, find them by wide name and read them back as text through the index they got.
class Vars : public ::testing::Test {
protected:
    void SetUp() override
    {
        submit_state_init();
        init_variables();
    }
};

TEST_F(Vars, BuiltInsInTheirOrder)
{
    const char *names[] = {"SQLState", "NRVerror", "cliver", "sysver", "NumRows", "NumColumns", "Col1", "Col2",
                           "Col3", "Col4", "Col5", "QueryNumber", "CompileTime", "ExecuteTime", "FirstRowTime",
                           "TotalTime", "SQLStateStr", "NRVerrorStr", "Col1Str", "Col2Str", "Col3Str", "Col4Str",
                           "Col5Str", "cliverStr", "sysverStr"};
    // Checked with ASSERT because the loop below indexes the store up to 24.
    ASSERT_EQ(variable_count(), 25);
    for (int i = 0; i < 25; ++i) {
        std::wstring expected(names[i], names[i] + strlen(names[i]));
        EXPECT_EQ(variable_at(i)->name, expected) << i;
    }
    // Names are found without regard to case, here and for "X" and "$FOO" further down.
    EXPECT_EQ(variable_text(find_variable(L"sqlstate")), "OK");
    EXPECT_EQ(variable_text(find_variable(L"Col1Str")), "''");
    EXPECT_EQ(variable_text(find_variable(L"col1")), "0");
}

struct SubstitutionCase {
    const char *text;
    const char *expected;
};

TEST_F(Vars, Substitution)
{
    setenv("QVSUBMIT_TEST_IMPORT", "from env", 1);
    // Makes sure the name is in neither the store nor the environment, the case that substitutes
    // as empty text.
    unsetenv("QVSUBMIT_TEST_NOWHERE");
    set_variable("foo", "10", VAR_NARROW, 0);
    set_variable("a", "1", VAR_NARROW, 0);
    set_variable("b", "2", VAR_INTEGER, 0);
    set_variable("w", "wide", VAR_WIDE, 0);
    // Single quotes block substitution, double quotes do not, and a doubled single quote inside
    // double quotes opens nothing. In "${a$b}" the parts are replaced one by one, a by 1 and $b by
    // 2, giving 12. A dollar sign without a name is dropped.
    const SubstitutionCase cases[] = {
        {"select * from t where c1 = $foo", "select * from t where c1 = 10"},
        {"select ${foo}${a} from x", "select 101 from x"},
        {"select ${a$b}", "select 12"},
        {"select '$foo', \"$foo\"", "select '$foo', \"10\""},
        {"select 'it''s $foo'", "select 'it''s $foo'"},
        {"select \"a''b\" || $foo", "select \"a''b\" || 10"},
        {"$QVSUBMIT_TEST_IMPORT!", "from env!"},
        {"[$QVSUBMIT_TEST_NOWHERE]", "[]"},
        {"cost $ 5", "cost  5"},
        {"$W $FOO", "wide 10"},
    };
    for (const SubstitutionCase &c : cases)
        EXPECT_EQ(substitute_text(c.text), c.expected) << c.text;
    // An imported variable stays in the store.
    int imported = find_variable(L"QVSUBMIT_TEST_IMPORT");
    // The built-ins take indexes 0 to 24, so an import must land at 25 or later.
    ASSERT_GE(imported, 25);
    EXPECT_EQ(variable_text(imported), "from env");
}

TEST_F(Vars, QuotedValuesDoubleTheirQuotes)
{
    // With 1 as the last argument the value is stored as a quoted literal: cat's becomes 'cat''s'.
    // With 0 it is kept as given, and setting the same name again replaces the old value even when
    // the new one is longer.
    set_variable("x", "cat's", VAR_NARROW, 1);
    EXPECT_EQ(variable_text(find_variable(L"x")), "'cat''s'");
    set_variable("x", "longer value than before", VAR_NARROW, 0);
    EXPECT_EQ(variable_text(find_variable(L"X")), "longer value than before");
}

struct CompareCase {
    const char *left;
    const char *right;
    int expected;
};

TEST_F(Vars, Comparisons)
{
    // Two numbers compare by value, so " 5 " equals "05" and 10 is above 9, which text order would
    // reverse. Otherwise the values compare as text, ignoring case: "5x" is no number and ranks
    // above its own beginning "5".
    const CompareCase cases[] = {
        {"5", "5", 0}, {" 5 ", "05", 0}, {"10", "9", 1}, {"-3", "2", -1},
        {"OK", "ok", 0}, {"abc", "abd", -1}, {"ab", "abc", -1}, {"5x", "5", 1},
    };
    for (const CompareCase &c : cases)
        EXPECT_EQ(compare_values(c.left, c.right), c.expected) << c.left << " vs " << c.right;
}

TEST_F(Vars, KeyArgumentsAndDefaults)
{
    // Blanks and semicolons separate arguments. Unquoted ones become upper case, double-quoted
    // ones keep their case, and a doubled quote inside them stands for one.
    EXPECT_EQ(parse_key_arguments(" sales \"Mixed Case\";x \"a\"\"b\""),
              (std::vector<std::string>{"SALES", "Mixed Case", "X", "a\"b"}));
    // Ten arguments go in and nine come back; the limit cuts the list without an error.
    EXPECT_EQ(parse_key_arguments("1 2 3 4 5 6 7 8 9 10").size(), 9u);

    static const char *const any[] = {"%"};
    // Defaults must be defined before they are applied. They are stored as ordinary variables,
    // such as 6_def_1 for the first argument of key 6.
    define_key_defaults(6, any, 1);
    // Without arguments the default fills position 1. Both 1 and its quoted twin 1Str are set, so
    // command text can use whichever form it needs.
    apply_key_arguments(6, "");
    EXPECT_EQ(variable_text(find_variable(L"1")), "%");
    EXPECT_EQ(variable_text(find_variable(L"1Str")), "'%'");
    apply_key_arguments(6, " sys");
    EXPECT_EQ(variable_text(find_variable(L"1Str")), "'SYS'");
    EXPECT_EQ(substitute_text("where s.name like $1Str"), "where s.name like 'SYS'");
    // Clears the numbered arguments but leaves the key defaults, so a later use of the key still
    // finds them.
    remove_positional_variables();
    EXPECT_LT(find_variable(L"1"), 0);
    EXPECT_GE(find_variable(L"6_def_1"), 0);
}

}  // namespace
