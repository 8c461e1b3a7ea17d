// The pretty printer: line breaks after the outermost "(" and the commas of
// long lists, none inside the dialect's literals, names, superstrings and
// comments.
#include <gtest/gtest.h>

#include "qtapps/qvconsole/meta/qvc_sqlprettyprinter.h"

namespace {

// Runs the pretty printer over a table of statements and compares each result with the exact text
// expected, line breaks and indentation included. A row holds a label, the input and the output;
// the single test walks the rows in order with one printer. Between them the rows fix where a
// break may fall and which quoted or commented stretches must pass through unchanged.
struct PrettyCase {
    const char *what;
    const char *sql;
    const char *expected;
};

// A break goes after the comma and replaces the blanks there, and lines inside the outermost
// parenthesis start with four spaces. So "(a, b) as select x, y from t" breaks after "(" and after
// "a,", while the comma in the short tail "x, y from t" stays. In the superstring row, the quote
// in it's and the ")" before " b" do not end the text; only )q' does, so the first break follows
// the comma after it.
const PrettyCase prettyCases[] = {
    {"empty", "", ""},
    {"long list breaks at every comma, blanks after the break dropped",
     "select id, name, owner, type, create_time from sys.tables where id > 10",
     "select id,\nname,\nowner,\ntype,\ncreate_time from sys.tables where id > 10"},
    {"outermost parenthesis opens an indented line; short tail keeps its comma",
     "create view v (a, b) as select x, y from t", "create view v (\n    a,\n    b) as select x, y from t"},
    {"no break within 20 characters of a parenthesis at the margin",
     "select a, count(*) from some_long_table_name", "select a, count(\n    *) from some_long_table_name"},
    {"a comma after a closing parenthesis in the window stops the break",
     "v (x, y), z_is_a_long_enough_name", "v (\n    x, y),\nz_is_a_long_enough_name"},
    {"more closing than opening: no indentation, no new line for '('",
     "x), y from a_table_with_a_long_name (c, d)", "x),\ny from a_table_with_a_long_name (c, d)"},
    {"the fifth comma of a window is remembered and breaks with no tail",
     "x, '1,2,3,4',,abcdefghij", "x,\n'1,2,3,4',\n,abcdefghij"},
    {"literal: its commas stay, its parenthesis does not indent",
     "insert into t values ('(', 'a long text value here', 2)",
     "insert into t values (\n    '(',\n    'a long text value here', 2)"},
    {"a long list inside a literal stays whole", "select 'a, b, c, d, e, f, g, h, i, j, k' from t",
     "select 'a, b, c, d, e, f, g, h, i, j, k' from t"},
    {"literal with a doubled quote", "select 'it''s, (a', x from a_long_table_name",
     "select 'it''s, (a',\nx from a_long_table_name"},
    {"unicode literal", "select U&'x(, y', c from some_long_table_name",
     "select U&'x(, y',\nc from some_long_table_name"},
    {"quoted name with a doubled quote", "select \"a\"\", (b\", x from a_long_table_name",
     "select \"a\"\", (b\",\nx from a_long_table_name"},
    {"superstring holds quotes, commas and parentheses",
     "select S'q(it's, (a) b)q', c from some_long_table_name",
     "select S'q(it's, (a) b)q',\nc from some_long_table_name"},
    {"a word ending in S is no superstring opener", "select XS'ab', c from some_long_table_name",
     "select XS'ab',\nc from some_long_table_name"},
    {"line comment keeps its commas and parenthesis on its line",
     "select a -- one, two, three, four (five\n, b from some_long_table_name_x",
     "select a -- one, two, three, four (five\n,\nb from some_long_table_name_x"},
    {"block comment", "select a /* x, y (z */, b from some_long_table_name_x",
     "select a /* x, y (z */,\nb from some_long_table_name_x"},
    {"block comment opened by /*/ is still open",
     "select a /*/ x, y (z */, b from some_long_table_name_x",
     "select a /*/ x, y (z */,\nb from some_long_table_name_x"},
};

TEST(SQLPrettyPrinter, CaseTable)
{
    // One printer serves all the rows, so nesting or quote state left over from one statement,
    // such as the row with an unmatched ")", could spoil the rows after it.
    SQLPrettyPrinter printer;
    // EXPECT_EQ does not stop the loop, so one run reports every failing row, each named by its
    // label.
    for (const PrettyCase &c : prettyCases)
        EXPECT_EQ(printer.prettyPrint(QString::fromUtf8(c.sql)).toStdString(), c.expected) << c.what;
}

} // namespace
