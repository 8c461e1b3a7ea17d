// The statement history and the line-editing language of the line source.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "apps/qvsubmit/submit.h"

namespace {

// Feeds typed lines to read_line from memory and checks what comes back for execution and what a
// user would see on standard error. The line source, the history and the function keys live in
// global state, so tests reset what they depend on before using it, and history_create has to
// follow history_reset or added entries are dropped. A table of cases covers the expansion
// language of !, ^ and $ lines; the tests after it look at entry numbering, the history buffer and
// function keys directly.
struct Expanded {
    std::string line;  // what the reader gets
    std::string err;   // what standard error shows
};

// Reads one line through the line source; a dropped line lets the next
// input line ("next\n") through.
Expanded expand(const std::vector<std::string> &entries, const std::string &typed)
{
    submit_state_init();
    clear_function_keys();
    history_reset();
    // Has to come before the entries are added, since history_add stores nothing until the buffer
    // exists.
    history_create();
    for (const std::string &e : entries)
        history_add(e.c_str(), ";\n");
    // The extra line tells a dropped line from a returned one: with two entries, !3 reports No
    // Record, read_line goes on, and the caller gets next.
    std::string input = typed + "\nnext\n";
    // fmemopen works on the string's own bytes, so input must stay alive and unchanged until
    // fclose.
    FILE *in = fmemopen(input.data(), input.size(), "r");
    std::string line;
    testing::internal::CaptureStderr();
    int got = read_line(&line, in, '>', 0, 1);
    // A braced list is evaluated left to right, and reading the captured text also ends the
    // capture, so it must happen even when read_line returned 0. Lines that are read end in a
    // newline, so <end> cannot be mistaken for one.
    Expanded result{got ? line : "<end>", testing::internal::GetCapturedStderr()};
    fclose(in);
    return result;
}

// An expected line of next means that the typed text was used up without producing a statement.
// Where line and err are equal, the expansion is shown to the user and also handed on to run.
struct ExpandCase {
    const char *name;
    std::vector<std::string> entries;
    std::string typed;
    std::string line;
    std::string err;
};

class ExpandTable : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandTable, Expands)
{
    const ExpandCase &c = GetParam();
    Expanded e = expand(c.entries, c.typed);
    // Both comparisons are exact, so a stray message or a missing newline fails a case; the name
    // is printed because the generated tests are just numbered.
    EXPECT_EQ(e.line, c.line) << c.name;
    EXPECT_EQ(e.err, c.err) << c.name;
}

// The misspelt column gives the substitution cases something to correct. Entry 1 is the older
// statement, entry 2 the newest.
const std::vector<std::string> two = {"select * from t", "select calumn from s"};

// The huge numbers catch narrowing to 32 bits: 4294967297 would turn into 1 and -4294967298 into
// -2, both existing entries. The ampersand repeats the last substitution on the result so far: a b
// a b a becomes x b a b a after :s/a/x/, then x b x b a after :&, while :g& changes every a that
// is left. Backslashes are doubled by C++, so the backslash case types two and expects one, while
// a typed \t stays as two characters.
const ExpandCase expand_cases[] = {
    {"bang bang repeats the newest", two, "!!", "select calumn from s;\n", "select calumn from s;\n"},
    {"bang alone is the newest", two, "!", "select calumn from s;\n", "select calumn from s;\n"},
    {"bang minus one is the newest", two, "!-1", "select calumn from s;\n", "select calumn from s;\n"},
    {"bang minus two", two, "!-2", "select * from t;\n", "select * from t;\n"},
    {"bang number", two, "!1", "select * from t;\n", "select * from t;\n"},
    {"number out of range", two, "!3", "next\n", "No Record\n"},
    {"number zero", two, "!0", "next\n", "No Record\n"},
    // numbers past any entry name none, however many digits they have
    {"number past the integers", two, "!4294967297", "next\n", "No Record\n"},
    {"number of twenty digits", two, "!99999999999999999999", "next\n", "No Record\n"},
    {"back past the integers", two, "!-4294967298", "next\n", "No Record\n"},
    {"back by the smallest integer", two, "!-2147483648", "next\n", "No Record\n"},
    {"back past the oldest", two, "!-3", "next\n", "No Record\n"},
    {"text after a long number", two, "!00000000000000000001 x", "select * from t; x\n", "select * from t; x\n"},
    {"empty history", {}, "!!", "next\n", "No Record\n"},
    {"search by prefix", two, "!select *", "select * from t;\n", "select * from t;\n"},
    {"search finds nothing", two, "!update", "next\n", "Not found\n"},
    {"search and substitute", two, "!select:s/calumn/column", "select column from s;\n",
     "select column from s;\n"},
    {"substitution with closing delimiter", two, "!!:s/from/FROM/", "select calumn FROM s;\n",
     "select calumn FROM s;\n"},
    {"substitute everywhere", {"select id, id from x"}, "!:gs/id/table_id", "select table_id, table_id from x;\n",
     "select table_id, table_id from x;\n"},
    {"only the first without g", {"select id, id from x"}, "!:s/id/table_id", "select table_id, id from x;\n",
     "select table_id, id from x;\n"},
    {"modifier failed", two, "!!:s/nowhere/x", "next\n", "Modifier failed\n"},
    {"null search", two, "!!:s//x", "next\n", "Null search\n"},
    {"ampersand without a substitution", two, "!!:&", "next\n", "Null search\n"},
    {"two substitutions", {"select c1, c2 from t"}, "!:s/c1/col1/:s/c2/col2", "select col1, col2 from t;\n",
     "select col1, col2 from t;\n"},
    {"ampersand repeats", {"a b a b a"}, "!!:s/a/x/:&", "x b x b a;\n", "x b x b a;\n"},
    {"global ampersand", {"a b a b a"}, "!!:s/a/x/:g&", "x b x b x;\n", "x b x b x;\n"},
    {"other delimiter", two, "!!:s|calumn|c|", "select c from s;\n", "select c from s;\n"},
    {"newline escape in the replacement", two, "!!:s/ from/\\nfrom", "select calumn\nfrom s;\n",
     "select calumn\nfrom s;\n"},
    {"backslash escape", two, "!!:s/s;/s\\\\;", "select calumn from s\\;\n", "select calumn from s\\;\n"},
    {"other backslash pairs stay", two, "!!:s/s;/\\t;", "select calumn from \\t;\n", "select calumn from \\t;\n"},
    {"text after the locator is appended", two, "!! where 1=1", "select calumn from s; where 1=1\n",
     "select calumn from s; where 1=1\n"},
    {"print only", two, "!1:p: order by 1;", "next\n", "select * from t; order by 1;\n"},
    {"quick substitution", two, "^calumn^column", "select column from s;\n", "select column from s;\n"},
    {"quick substitution with closing caret", two, "^calumn^column^", "select column from s;\n",
     "select column from s;\n"},
    {"quick substitution on an empty history", {}, "^a^b", "next\n", "No Record\n"},
    {"dollar unknown", two, "$x", "next\n", "No such variable\n"},
    {"dollar alone", two, "$", "next\n", "No such variable\n"},
    {"bad function key", two, "$fx", "next\n", "Bad Function Key\n"},
    {"function key list with no keys", two, "$f", "next\n", ""},
    {"history listing", two, "$h", "next\n", "1 select * from t;\n2 select calumn from s;\n"},
    {"full history listing", two, "$H", "next\n", "1 select * from t;\n2 select calumn from s;\n"},
    {"plain line", two, "select 3", "select 3\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExpandTable, ::testing::ValuesIn(expand_cases));

TEST(History, PrintOnlyAddsTheLine)
{
    // The line is never returned to be run, yet it must be stored: entry 1 plus the appended text
    // becomes entry 2.
    Expanded e = expand({"select * from t"}, "!1:p: order by 1;");
    EXPECT_EQ(history_last_number(), 2);
    EXPECT_STREQ(history_entry(2), "select * from t; order by 1;\n");
}

TEST(History, FunctionKeyModifierStoresTheLine)
{
    Expanded e = expand({"select 1"}, "!!:f4");
    // The modifier does not suppress the statement: it is returned to run as well as stored, and
    // the stored copy has no newline.
    EXPECT_EQ(e.line, "select 1;\n");
    EXPECT_STREQ(get_function_key(4), "select 1;");
}

TEST(History, FunctionKeyLines)
{
    submit_state_init();
    clear_function_keys();
    history_reset();
    set_function_key(1, "select 1;");
    set_function_key(2, "select 2;");
    set_function_key(3, "select 3;");
    // Keys 10 and 0 are the same key, which is why the text is read back through 0; 11 is past the
    // range and returns -1.
    set_function_key(10, "select 0;");
    EXPECT_STREQ(get_function_key(0), "select 0;");
    EXPECT_EQ(set_function_key(11, "x"), -1);

    std::string input = "$f\n$F2 abc \"Def\"\n";
    FILE *in = fmemopen(input.data(), input.size(), "r");
    std::string line;
    testing::internal::CaptureStderr();
    // One call consumes both lines: $f just prints the list and yields no statement, so reading
    // goes on to $F2, whose text is returned.
    ASSERT_EQ(read_line(&line, in, '>', 0, 1), 1);
    // F0 is listed last, after the numbered keys, and keys without a text are left out.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "F1 select 1;\nF2 select 2;\nF3 select 3;\nF0 select 0;\n");
    EXPECT_EQ(line, "select 2;\n");
    EXPECT_EQ(submit.key_number, 2);
    // Text after the key is not appended to the statement as it is after a ! locator. It is kept
    // apart, with its leading space and quotes intact.
    EXPECT_STREQ(submit.key_arguments, " abc \"Def\"");
    fclose(in);
    // Keys are global, so they are dropped here to keep them out of later tests.
    clear_function_keys();
}

TEST(History, NumbersRunOnWhenOldEntriesAreDropped)
{
    history_reset();
    ASSERT_TRUE(history_create());
    const std::string statement(1000, 's');
    for (int i = 0; i < 100; ++i)
        history_add((statement + std::to_string(i)).c_str(), ";\n");
    // Counts entries ever added, not those still held.
    EXPECT_EQ(history_last_number(), 100);
    // Each entry takes 1000 + 2 + 2 + 1 bytes or so: about 32 fit.
    int oldest = history_oldest_number();
    // With about 32 entries held out of 100, the oldest should be near 69; the bound of 60 leaves
    // room for the exact overhead per entry.
    EXPECT_GT(oldest, 60);
    EXPECT_EQ(history_entry(oldest - 1), nullptr);
    EXPECT_EQ(std::string(history_entry(100)), statement + "99;\n");
    // Entries count from 1 but the suffix counts from 0, so entry 100 ends in 99 and an oldest
    // entry of 69 would end in 68.
    EXPECT_EQ(std::string(history_entry(oldest)), statement + std::to_string(oldest - 1) + ";\n");
    EXPECT_EQ(std::string(history_entry_relative(0)), statement + "99;\n");
    EXPECT_EQ(std::string(history_entry_relative(-1)), statement + "98;\n");
    // Numbers outside the range held, on either side, give a null pointer rather than the nearest
    // entry.
    EXPECT_EQ(history_entry(101), nullptr);
    EXPECT_EQ(history_entry(0), nullptr);

    // $H starts at the oldest entry still held, with its number unchanged.
    submit_state_init();
    std::string input = "$H\n";
    FILE *in = fmemopen(input.data(), input.size(), "r");
    std::string line;
    testing::internal::CaptureStderr();
    // $H gives no statement and the input ends after it, hence 0 where a line would have given 1.
    EXPECT_EQ(read_line(&line, in, '>', 0, 1), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind(std::to_string(oldest) + " ", 0), 0u);
    fclose(in);
}

TEST(History, AnEntryLargerThanTheBufferGrowsIt)
{
    history_reset();
    ASSERT_TRUE(history_create());
    history_add("small", ";\n");
    // Larger than the whole buffer, which by the test above holds about 32 entries of some 1000
    // bytes.
    const std::string huge(40000, 'h');
    history_add(huge.c_str(), ";\n");
    EXPECT_EQ(history_last_number(), 2);
    // Oldest and last are both 2: the small entry was dropped to make room, but its number was not
    // reused.
    EXPECT_EQ(history_oldest_number(), 2);
    EXPECT_EQ(std::string(history_entry(2)), huge + ";\n");
}

// Without history_create the add is silently ignored: the counter stays at 0 and no entry can be
// looked up.
TEST(History, NothingIsAddedBeforeTheBufferExists)
{
    history_reset();
    history_add("select 1", ";\n");
    EXPECT_EQ(history_last_number(), 0);
    EXPECT_EQ(history_entry(1), nullptr);
}

}  // namespace
