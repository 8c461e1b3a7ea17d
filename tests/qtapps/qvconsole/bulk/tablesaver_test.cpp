// The "Save Table" dialog over small grids of the test's own: its controls
// and their rules, the preview, the bytes of the three formats, character
// sets through iconv, and the failures a save can meet.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextEdit>

#include <csignal>
#include <functional>
#include <sys/resource.h>

#include "bulk_test.h"
#include "qtapps/qvconsole/bulk/qvc_tablesaver.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/test_files.h"

namespace {

using bulktest::button;
using bulktest::control;
using bulktest::field;

// A result column as its description model gives it.
struct Column {
    QString label;
    // The defaults make {"A"} a VARCHAR column of size 10, which in fixed width output gives a
    // field of ten characters.
    QString type = QStringLiteral("VARCHAR");
    // Text rather than a number, so that a test can give a size such as "n/a", for which the
    // dialog falls back to a width of 12.
    QString size = QStringLiteral("10");
};

// A grid's two models: the rows, and a row per column describing it.
struct Grid {
    Grid(const QList<Column> &described, const QList<QStringList> &values)
    {
        // A description row holds label, type and size, then two cells that are "0" for all
        // columns here.
        columns.setColumnCount(5);
        for (const Column &column : described)
            columns.appendRow({new QStandardItem(column.label), new QStandardItem(column.type),
                               new QStandardItem(column.size), new QStandardItem("0"), new QStandardItem("0")});
        // Set from the descriptions and not from the data, so a grid without rows still has its
        // columns and the header can be written.
        rows.setColumnCount(int(described.size()));
        for (const QStringList &row : values) {
            // A NULL is given as the text "(null)" in a cell; the null cases below rely on that.
            QList<QStandardItem *> cells;
            for (const QString &value : row)
                cells << new QStandardItem(value);
            rows.appendRow(cells);
        }
    }
    // The saver is handed pointers to both models, so the tests declare the grid before the saver
    // and it is destroyed after it.
    QStandardItemModel rows;
    QStandardItemModel columns;
};

// Base of all the tests here: a temporary folder for the files, and helpers that drive the dialog
// through its visible controls by label. Output is judged from the file on disk, not from the
// saver's internals.
class Saver : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return folder.filePath(name); }

    // Saves through "Ok" into name; the bytes written, or what the error box
    // said when there was one.
    QByteArray saveAs(TableSaver &saver, const QString &name = QStringLiteral("out.txt"))
    {
        field(&saver, "Filename:")->setText(path(name));
        // Has to exist before the click, since an error box would otherwise wait for an answer
        // inside it.
        qvctest::ModalAnswerer answerer;
        button(&saver, "Ok")->click();
        // Returning the message instead of the bytes makes a failed save show its reason in the
        // comparison of the test.
        if (!answerer.seen().isEmpty())
            return "error box: " + answerer.seen()[0].text.toUtf8();
        return qvctest::readBytes(path(name));
    }

    // A click toggles a check box and does not force it on. "Include headers" starts checked, so
    // checking it here switches the headers off.
    static void check(TableSaver &saver, const QString &name) { button(&saver, name)->click(); }
    static void type(TableSaver &saver, const QString &name, const QString &text) { field(&saver, name)->setText(text); }
    static QString preview(TableSaver &saver) { return control<QTextEdit>(&saver, "Preview")->toPlainText(); }
    // Needed before a width is typed, because the width field edits the column selected at that
    // moment.
    static void chooseColumn(TableSaver &saver, int index) { control<QComboBox>(&saver, "Column")->setCurrentIndex(index); }
    static void setWidths(TableSaver &saver, const QList<int> &widths)
    {
        for (int c = 0; c < widths.size(); ++c) {
            chooseColumn(saver, c);
            type(saver, "Column width:", QString::number(widths[c]));
        }
    }
    static void chooseEncoding(TableSaver &saver, const QString &name)
    {
        // Toggles the box, so call this at most once on a saver; a second call would switch the
        // encoding off again.
        check(saver, "Use encoding");
        auto *combo = control<QComboBox>(&saver, "Encoding");
        // A name that iconv does not list is added, so that a test can select an unknown set such
        // as NO-SUCH-SET.
        if (combo->findText(name) < 0)
            combo->addItem(name);
        combo->setCurrentIndex(combo->findText(name));
    }

    bulktest::Settings settings;
    // Removes itself and its files when the fixture is destroyed.
    QTemporaryDir folder;
};

// Checks the state of a new dialog first, then walks through the formats on the same dialog, so
// each expectation builds on the clicks before it.
TEST_F(Saver, OpensWithTheDefaultsAndEnablesByFormat)
{
    // The sizes cover a plain number, 11, a text that is no number, "n/a", and 4. They should
    // appear as widths 11, 12 and 4.
    Grid grid({{"ID", "INTEGER", "11"}, {"NAME", "VARCHAR", "n/a"}, {"NOTE", "CHAR", "4"}}, {});
    TableSaver saver(&grid.rows, &grid.columns);
    EXPECT_EQ(saver.windowTitle(), "Save Table");
    EXPECT_TRUE(control<QRadioButton>(&saver, "Delimited")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(&saver, "Include headers")->isChecked());
    EXPECT_FALSE(control<QCheckBox>(&saver, "Use encoding")->isChecked());
    EXPECT_EQ(field(&saver, "Record separator:")->text(), "CrLf");
    EXPECT_EQ(field(&saver, "Field separator:")->text(), ",");
    EXPECT_EQ(field(&saver, "Quote character:")->text(), "\"");
    EXPECT_EQ(field(&saver, "Filename:")->text(), "");

    // The format text is just the trace label that names the failing step; the flags are the
    // expected enabled states.
    struct Rule {
        const char *format;
        bool encoding, recordSeparator, fieldSeparator, quote, width;
    };
    auto expectEnabled = [&](const Rule &rule) {
        SCOPED_TRACE(rule.format);
        EXPECT_EQ(control(&saver, "Encoding")->isEnabled(), rule.encoding);
        EXPECT_EQ(field(&saver, "Record separator:")->isEnabled(), rule.recordSeparator);
        EXPECT_EQ(field(&saver, "Field separator:")->isEnabled(), rule.fieldSeparator);
        EXPECT_EQ(field(&saver, "Quote character:")->isEnabled(), rule.quote);
        EXPECT_EQ(field(&saver, "Column width:")->isEnabled(), rule.width);
    };
    expectEnabled({"defaults", false, true, true, true, false});
    check(saver, "Fixed width");
    expectEnabled({"Fixed width", false, true, false, false, true});
    check(saver, "Html");
    expectEnabled({"Html", false, false, false, false, false});
    // The encoding list follows its check box and not the format: it was disabled in all three
    // formats and is enabled now, with Html still selected.
    check(saver, "Use encoding");
    expectEnabled({"Html with an encoding", true, false, false, false, false});

    // The column combo: labels, widths from the display size (12 where it
    // is no number) and type names.
    auto *columns = control<QComboBox>(&saver, "Column");
    ASSERT_EQ(columns->count(), 3);
    EXPECT_EQ(columns->currentText(), "ID");
    // Selecting a column must refresh both the width field and the type label, so the three are
    // joined into one text per column, such as "ID 11 INTEGER".
    const QStringList seen = [&] {
        QStringList shown;
        for (int c = 0; c < 3; ++c) {
            chooseColumn(saver, c);
            shown << columns->currentText() + " " + field(&saver, "Column width:")->text() + " " +
                         control<QLabel>(&saver, "Column type")->text();
        }
        return shown;
    }();
    EXPECT_EQ(seen, QStringList({"ID 11 INTEGER", "NAME 12 VARCHAR", "NOTE 4 CHAR"}));
    // A width that is not a number is ignored; the last valid one stays.
    chooseColumn(saver, 2);
    // The field gets 7, then x. Leaving the column and coming back reloads the field from the
    // stored width, so it must show 7, neither the x nor the original 4.
    type(saver, "Column width:", "7");
    type(saver, "Column width:", "x");
    chooseColumn(saver, 0);
    chooseColumn(saver, 2);
    EXPECT_EQ(field(&saver, "Column width:")->text(), "7");
}

// Compares the list with what the iconv program prints on the same machine, so the test needs that
// program on the path and holds no fixed list of its own.
TEST_F(Saver, EncodingsAreTheNamesIconvListsWithUtf8Chosen)
{
    QProcess iconv;
    iconv.start("iconv", {"-l"});
    ASSERT_TRUE(iconv.waitForFinished());
    QStringList printed;
    for (QString line : QString::fromUtf8(iconv.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        // The names may be printed with a trailing "//", as in "UTF-8//", while the dialog shows
        // them without it.
        if (line.endsWith("//"))
            line.chop(2);
        // Duplicates are dropped because the combo is expected to list a name once.
        if (!printed.contains(line))
            printed << line;
    }
    // Without this, an empty listing on both sides would pass as equal.
    ASSERT_GT(printed.size(), 100);

    Grid grid({{"A"}}, {});
    TableSaver saver(&grid.rows, &grid.columns);
    auto *combo = control<QComboBox>(&saver, "Encoding");
    QStringList listed;
    for (int i = 0; i < combo->count(); ++i)
        listed << combo->itemText(i);
    // The dialog's order is checked first, against a case-sensitive sort. After that both lists
    // are sorted by the same rule, so the second comparison is about the names alone.
    QStringList sorted = listed;
    sorted.sort(Qt::CaseSensitive);
    EXPECT_EQ(listed, sorted);
    listed.sort();
    printed.sort();
    EXPECT_EQ(listed, printed);
    EXPECT_TRUE(listed.contains("ISO-8859-1"));
    EXPECT_EQ(combo->currentText(), "UTF-8");
    // UTF-8 is preselected even though the list stays disabled until "Use encoding" is checked.
    EXPECT_FALSE(combo->isEnabled());
}

struct FormatCase {
    // Becomes part of the test's name, so it must be unique in the list and made of letters,
    // digits and underscores.
    const char *name;
    QList<Column> columns;
    QList<QStringList> rows;
    // Empty when the dialog's defaults are to be used; otherwise it works the controls before the
    // save.
    std::function<void(TableSaver &)> options;
    // The complete file, compared byte for byte, line ends included.
    QByteArray expected;
};

// Joins the fixture's helpers with the parameter, so that each case gets a temporary folder of its
// own.
class Formats : public Saver, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(Formats, WriteTheExpectedBytes)
{
    const FormatCase &c = GetParam();
    Grid grid(c.columns, c.rows);
    TableSaver saver(&grid.rows, &grid.columns);
    // An empty std::function must not be called, and many cases leave it empty.
    if (c.options)
        c.options(saver);
    // If the save fails, the left side is the error box's text and the comparison shows it.
    EXPECT_EQ(saveAs(saver), c.expected);
}

// Shared by the cases that need two columns; both have the default size of 10.
const QList<Column> ab{{"A"}, {"B"}};
const QString html = QStringLiteral("Html");

// Clicks any button by its label, so the cases also use it for the check boxes "Include headers"
// and "Use encoding", where a click toggles.
void format(TableSaver &saver, const QString &name)
{
    button(&saver, name)->click();
}

// Separators and the quote can be typed as character codes: 9 writes a tab and 124 a bar, while 0
// and 128 are written as the digits typed. A cell counts as null when its text is exactly
// "(null)"; with a trailing space it is kept as ordinary text. Null cells come out empty unless
// setNullText gave a text.
INSTANTIATE_TEST_SUITE_P(
    Saver, Formats,
    ::testing::Values(
        FormatCase{"Defaults", ab, {{"1", "x"}}, {}, "\"A\",\"B\"\r\n\"1\",\"x\"\r\n"},
        FormatCase{"QuoteInsideAValueIsDoubled", {{"A"}}, {{"a\"b"}}, {}, "\"A\"\r\n\"a\"\"b\"\r\n"},
        FormatCase{"FieldSeparatorNineIsATab", ab, {{"1", "x"}},
                   [](TableSaver &s) { field(&s, "Field separator:")->setText("9"); },
                   "\"A\"\t\"B\"\r\n\"1\"\t\"x\"\r\n"},
        FormatCase{"FieldSeparator124IsABar", ab, {{"1", "x"}},
                   [](TableSaver &s) { field(&s, "Field separator:")->setText("124"); },
                   "\"A\"|\"B\"\r\n\"1\"|\"x\"\r\n"},
        FormatCase{"FieldSeparatorZeroIsUsedAsTyped", ab, {{"1", "x"}},
                   [](TableSaver &s) { field(&s, "Field separator:")->setText("0"); },
                   "\"A\"0\"B\"\r\n\"1\"0\"x\"\r\n"},
        FormatCase{"FieldSeparator128IsUsedAsTyped", ab, {{"1", "x"}},
                   [](TableSaver &s) { field(&s, "Field separator:")->setText("128"); },
                   "\"A\"128\"B\"\r\n\"1\"128\"x\"\r\n"},
        FormatCase{"QuoteTypedAsANumberAndSeveralCharacters", ab, {{"it's", "x"}},
                   [](TableSaver &s) {
                       // 39 is the code of the apostrophe, so the header becomes 'A' and the
                       // apostrophe inside it's is doubled to 'it''s'.
                       field(&s, "Quote character:")->setText("39");
                       // Not a number, so both characters are used as the separator, the space
                       // included.
                       field(&s, "Field separator:")->setText("; ");
                   },
                   "'A'; 'B'\r\n'it''s'; 'x'\r\n"},
        FormatCase{"NoQuoteQuotesNothing", ab, {{"a\"b", "x"}},
                   [](TableSaver &s) { field(&s, "Quote character:")->setText(""); }, "A,B\r\na\"b,x\r\n"},
        FormatCase{"FixedWidthCutsAndPads", ab, {{"abcdef", "x"}},
                   [](TableSaver &s) {
                       // At width 3, abcdef is cut to abc and x is padded with two spaces. No
                       // separator is put between the fields, which gives "abcx" and two spaces.
                       format(s, "Fixed width");
                       for (int c = 0; c < 2; ++c) {
                           bulktest::control<QComboBox>(&s, "Column")->setCurrentIndex(c);
                           field(&s, "Column width:")->setText("3");
                       }
                   },
                   "A  B  \r\nabcx  \r\n"},
        FormatCase{"FixedWidthFromTheDisplaySize", {{"ID", "INTEGER", "4"}, {"NAME", "VARCHAR", "?"}},
                   {{"1", "Ann"}}, [](TableSaver &s) { format(s, "Fixed width"); },
                   "ID  NAME        \r\n1   Ann         \r\n"},
        FormatCase{"NullCellsDelimited", ab, {{"(null)", "(null) "}},
                   [](TableSaver &s) { s.setNullText("N/A"); }, "\"A\",\"B\"\r\n\"N/A\",\"(null) \"\r\n"},
        FormatCase{"NullCellsFixedWidth", {{"A", "CHAR", "4"}}, {{"(null)"}},
                   [](TableSaver &s) {
                       // The replacement comes before the padding: the null cell becomes "-" and
                       // is then filled up to the column's width of 4.
                       s.setNullText("-");
                       format(s, "Fixed width");
                   },
                   "A   \r\n-   \r\n"},
        FormatCase{"NullCellsHtml", {{"A"}}, {{"(null)"}},
                   [](TableSaver &s) {
                       // In Html the null text goes between the same two non-breaking spaces as
                       // any other value.
                       s.setNullText("none");
                       format(s, html);
                   },
                   "<html>\n<head>\n<title>Results</title>\n"
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
                   "</head>\n<body>\n<table border=\"1\">\n"
                   "<tr><td>&nbsp;A&nbsp;</td>\n</tr>\n<tr><td>&nbsp;none&nbsp;</td></tr>\n"
                   "</table>\n</body>\n</html>\n"},
        FormatCase{"NullCellsEmptyByDefault", ab, {{"(null)", "x"}}, {}, "\"A\",\"B\"\r\n\"\",\"x\"\r\n"},
        FormatCase{"EmptyResultDelimitedWritesTheHeader", ab, {}, {}, "\"A\",\"B\"\r\n"},
        FormatCase{"EmptyResultFixedWidthWritesTheHeader", ab, {},
                   [](TableSaver &s) { format(s, "Fixed width"); }, "A         B         \r\n"},
        FormatCase{"EmptyResultWithoutHeadersWritesNothing", ab, {},
                   [](TableSaver &s) { format(s, "Include headers"); }, ""},
        FormatCase{"EmptyResultHtmlWritesTheHeaderRow", ab, {}, [](TableSaver &s) { format(s, html); },
                   "<html>\n<head>\n<title>Results</title>\n"
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
                   "</head>\n<body>\n<table border=\"1\">\n"
                   "<tr><td>&nbsp;A&nbsp;</td>\n<td>&nbsp;B&nbsp;</td>\n</tr>\n"
                   "</table>\n</body>\n</html>\n"},
        FormatCase{"EmptyResultHtmlWithoutHeaders", ab, {},
                   [](TableSaver &s) {
                       format(s, html);
                       // Switches the headers off. The page and its table are still written, just
                       // without a row inside.
                       format(s, "Include headers");
                   },
                   "<html>\n<head>\n<title>Results</title>\n"
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
                   "</head>\n<body>\n<table border=\"1\">\n"
                   "</table>\n</body>\n</html>\n"},
        FormatCase{"HtmlLinesAndEscapedValues", {{"A<B"}, {"C"}}, {{"a<b", "</table>"}, {"x & \"y\"", "2"}},
                   [](TableSaver &s) { format(s, html); },
                   "<html>\n<head>\n<title>Results</title>\n"
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
                   "</head>\n<body>\n<table border=\"1\">\n"
                   "<tr><td>&nbsp;A&lt;B&nbsp;</td>\n<td>&nbsp;C&nbsp;</td>\n</tr>\n"
                   "<tr><td>&nbsp;a&lt;b&nbsp;</td><td>&nbsp;&lt;/table&gt;&nbsp;</td></tr>\n"
                   "<tr><td>&nbsp;x &amp; &quot;y&quot;&nbsp;</td><td>&nbsp;2&nbsp;</td></tr>\n"
                   "</table>\n</body>\n</html>\n"},
        FormatCase{"HtmlNamesItsCharacterSet", {{"A"}}, {{"1"}},
                   [](TableSaver &s) {
                       format(s, html);
                       // No set is picked after this, so the preselected UTF-8 is the one used and
                       // the bytes match those of a page saved without an encoding.
                       format(s, "Use encoding");
                   },
                   "<html>\n<head>\n<title>Results</title>\n"
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
                   "</head>\n<body>\n<table border=\"1\">\n"
                   "<tr><td>&nbsp;A&nbsp;</td>\n</tr>\n<tr><td>&nbsp;1&nbsp;</td></tr>\n"
                   "</table>\n</body>\n</html>\n"},
        // A set iconv refuses leaves the bytes UTF-8, and the page says so.
        FormatCase{"HtmlNamesTheSetTheBytesAreIn", {{"A"}}, {{QStringLiteral("\u00e9")}},
                   [](TableSaver &s) {
                       format(s, html);
                       format(s, "Use encoding");
                       auto *sets = control<QComboBox>(&s, "Encoding");
                       // The name must be in the list before setCurrentText can select it.
                       sets->addItem("NO-SUCH-SET");
                       sets->setCurrentText("NO-SUCH-SET");
                   },
                   "<html>\n<head>\n<title>Results</title>\n"
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
                   "</head>\n<body>\n<table border=\"1\">\n"
                   "<tr><td>&nbsp;A&nbsp;</td>\n</tr>\n<tr><td>&nbsp;\xc3\xa9&nbsp;</td></tr>\n"
                   "</table>\n</body>\n</html>\n"},
        FormatCase{"HtmlNamesAKnownSetItWritesIn", {{"A"}}, {{QStringLiteral("\u00e9")}},
                   [](TableSaver &s) {
                       format(s, html);
                       format(s, "Use encoding");
                       // The one character of the cell is the single byte E9 in this set, and the
                       // page's meta line must name the set to match. In UTF-8 it would be the two
                       // bytes C3 A9.
                       control<QComboBox>(&s, "Encoding")->setCurrentText("ISO-8859-1");
                   },
                   "<html>\n<head>\n<title>Results</title>\n"
                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">\n"
                   "</head>\n<body>\n<table border=\"1\">\n"
                   "<tr><td>&nbsp;A&nbsp;</td>\n</tr>\n<tr><td>&nbsp;\xe9&nbsp;</td></tr>\n"
                   "</table>\n</body>\n</html>\n"},
        FormatCase{"OtherRecordSeparatorWritesLf", ab, {{"1", "x"}, {"2", "y"}},
                   [](TableSaver &s) { field(&s, "Record separator:")->setText("Lf"); },
                   "\"A\",\"B\"\n\"1\",\"x\"\n\"2\",\"y\"\n"},
        FormatCase{"OtherRecordSeparatorFixedWidth", {{"A", "CHAR", "2"}}, {{"1"}, {"2"}},
                   [](TableSaver &s) {
                       format(s, "Fixed width");
                       // An empty record separator ends the lines with LF, as "Lf" does in the
                       // case before, and not with nothing at all.
                       field(&s, "Record separator:")->setText("");
                   },
                   "A \n1 \n2 \n"}),
    [](const ::testing::TestParamInfo<FormatCase> &info) { return info.param.name; });

struct EncodingCase {
    const char *name;
    QString charset; // empty: "Use encoding" stays off
    // The file's bytes, with the quotes and the line end in the chosen set as well.
    QByteArray expected;
};

class Encodings : public Saver, public ::testing::WithParamInterface<EncodingCase>
{
};

// The two characters are picked to tell the sets apart. ISO-8859-1 has é but no euro sign,
// ISO-8859-15 has both, ASCII has neither, and a character that the set lacks is written as a
// question mark.
TEST_P(Encodings, WriteTheCharacterSetChosen)
{
    Grid grid({{"A"}}, {{QStringLiteral("é€")}});
    TableSaver saver(&grid.rows, &grid.columns);
    // Switches the headers off, so the file holds just the quoted value and its line end.
    format(saver, "Include headers");
    if (!GetParam().charset.isEmpty())
        chooseEncoding(saver, GetParam().charset);
    EXPECT_EQ(saveAs(saver), GetParam().expected);
}

// The UTF-16LE text contains zero bytes, so its length is given: six characters, counting quotes,
// CR and LF, at two bytes each make 12, with no byte order mark in front. An unknown set raises no
// error box and leaves the bytes in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Saver, Encodings,
    ::testing::Values(EncodingCase{"WithoutEncodingUtf8", {}, "\"\xc3\xa9\xe2\x82\xac\"\r\n"},
                      EncodingCase{"Utf8", "UTF-8", "\"\xc3\xa9\xe2\x82\xac\"\r\n"},
                      EncodingCase{"Latin1", "ISO-8859-1", "\"\xe9?\"\r\n"},
                      EncodingCase{"Latin9", "ISO-8859-15", "\"\xe9\xa4\"\r\n"},
                      EncodingCase{"Ascii", "ASCII", "\"??\"\r\n"},
                      EncodingCase{"Utf16le", "UTF-16LE", QByteArray("\"\0\xe9\0\xac\x20\"\0\r\0\n\0", 12)},
                      EncodingCase{"UnknownNameWritesUtf8", "NO-SUCH-SET", "\"\xc3\xa9\xe2\x82\xac\"\r\n"}),
    [](const ::testing::TestParamInfo<EncodingCase> &info) { return info.param.name; });

// The grid has four rows, so the fourth, with "w", must be missing from each preview. The dialog
// is never saved; the preview has to follow the controls as they change.
TEST_F(Saver, PreviewShowsTheHeaderAndThreeRows)
{
    Grid grid({{"A", "CHAR", "2"}, {"B"}}, {{"1", "<b>x</b>"}, {"2", "y"}, {"3", "(null)"}, {"4", "w"}});
    TableSaver saver(&grid.rows, &grid.columns);
    // The markup in the first row must appear literally here, which shows that a delimited preview
    // is treated as plain text.
    EXPECT_EQ(preview(saver), "\"A\",\"B\"\n\"1\",\"<b>x</b>\"\n\"2\",\"y\"\n\"3\",\"\"\n");
    // Changes a dialog that already shows a preview, so the null cell in row 3 must turn from
    // empty to NULL without being reopened.
    saver.setNullText("NULL");
    type(saver, "Field separator:", "9");
    format(saver, "Include headers");
    EXPECT_EQ(preview(saver), "\"1\"\t\"<b>x</b>\"\n\"2\"\t\"y\"\n\"3\"\t\"NULL\"\n");
    format(saver, "Fixed width");
    chooseColumn(saver, 1);
    // Column A keeps the width 2 from its size. B is cut to 4, so "<b>x</b>" shows as "<b>x" and y
    // gets three spaces.
    type(saver, "Column width:", "4");
    EXPECT_EQ(preview(saver), "1 <b>x\n2 y   \n3 NULL\n");
    // The HTML preview is shown rendered, three rows at most.
    format(saver, html);
    // simplified() folds the white space between the table's cells into single spaces, so the text
    // can be compared without depending on the layout. The headers are still off from the step
    // above.
    EXPECT_EQ(preview(saver).simplified(), "1 <b>x</b> 2 y 3 NULL");
}

TEST_F(Saver, ChooserFillsTheFileNameAndCancellingEmptiesIt)
{
    // Set before the chooser opens, as it is expected to start in this folder.
    settings->setString("recentfiles/lastdirectory", folder.path());
    Grid grid(ab, {{"1", "x"}});
    TableSaver saver(&grid.rows, &grid.columns);
    // Serves the whole test and keeps count across it: two choosers, then the error box, which is
    // therefore the entry at index 2.
    qvctest::ModalAnswerer answerer;
    bulktest::ChooserSeen seen;
    bulktest::chooseFile(answerer, &seen, path("chosen.csv"));
    button(&saver, "Filename: ...")->click();
    EXPECT_EQ(seen.title, "Save Table As");
    EXPECT_EQ(seen.filters,
              QStringList({"Text File (*.txt)", "Delimited File (*.csv)", "HTML (*.htm *.html)", "All files (*.*)"}));
    EXPECT_EQ(seen.directory, QDir(folder.path()).absolutePath());
    EXPECT_TRUE(seen.saves);
    EXPECT_EQ(field(&saver, "Filename:")->text(), path("chosen.csv"));

    // An empty path stands for cancelling the chooser. The name chosen before must then be
    // cleared, not kept.
    bulktest::chooseFile(answerer, &seen, QString());
    button(&saver, "Filename: ...")->click();
    EXPECT_EQ(field(&saver, "Filename:")->text(), "");
    // The folder setting is read, never written.
    EXPECT_EQ(settings->getString("recentfiles/lastdirectory", QString()), folder.path());

    // "Ok" with no name reports the open error and keeps the dialog.
    answerer.press(QMessageBox::Ok);
    // The dialog must be visible beforehand, or the closing check could not tell a dialog that
    // stayed open from one that was closed.
    saver.show();
    button(&saver, "Ok")->click();
    ASSERT_EQ(answerer.seen().size(), 3);
    EXPECT_EQ(answerer.seen()[2].title, "Save Error");
    EXPECT_EQ(answerer.seen()[2].text, "Failed to save file ''\nThe file could not be opened.");
    EXPECT_EQ(answerer.seen()[2].icon, QMessageBox::Critical);
    EXPECT_TRUE(saver.isVisible());
}

TEST_F(Saver, FolderThatCannotBeWrittenKeepsTheExistingFile)
{
    // The content "before" marks the old file, so the last checks can tell whether the save
    // touched it.
    ASSERT_TRUE(qvctest::writeBytes(path("locked/t.csv"), "before"));
    // Takes write permission from the folder alone; the file's own permissions stay as they were.
    // A save that rewrote the file in place could still open it, so the error expected below
    // depends on the saver needing to create a file in the folder.
    ASSERT_TRUE(QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::ExeOwner));
    Grid grid(ab, {{"1", "x"}});
    TableSaver saver(&grid.rows, &grid.columns);
    saver.show();
    field(&saver, "Filename:")->setText(path("locked/t.csv"));
    qvctest::ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    {
        // Permission bits do not hold back root, so the override is lifted for the click alone and
        // the block ends before the permissions are restored.
        qvctest::WithoutRootOverride asUser;
        button(&saver, "Ok")->click();
    }
    // Done ahead of the assertions, which may leave the test early: without write permission the
    // temporary folder could not be emptied.
    QFile::setPermissions(path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Save Error");
    EXPECT_EQ(answerer.seen()[0].text, "Failed to save file '" + path("locked/t.csv") +
                                           "'\nThe file could not be opened.");
    EXPECT_EQ(answerer.seen()[0].buttons, QStringList({"OK"}));
    EXPECT_TRUE(saver.isVisible());
    EXPECT_EQ(qvctest::readBytes(path("locked/t.csv")), "before");
    // No temporary file may be left beside the old one.
    EXPECT_EQ(QDir(path("locked")).entryList(QDir::Files), QStringList({"t.csv"}));
}

TEST_F(Saver, WriteThatFailsHalfwayKeepsTheExistingFile)
{
    ASSERT_TRUE(qvctest::writeBytes(path("big.csv"), "before"));
    QList<QStringList> rows;
    // A row takes 17 to 21 bytes, so the output comes to about 400,000 bytes, far over the limit
    // of 65,536 set below.
    for (int r = 0; r < 20000; ++r)
        rows << QStringList({QString::number(r), QStringLiteral("some text")});
    Grid grid(ab, rows);
    TableSaver saver(&grid.rows, &grid.columns);
    saver.show();
    field(&saver, "Filename:")->setText(path("big.csv"));
    qvctest::ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    // No file of this process may grow beyond 64 KiB while the save runs:
    // the writes fail part of the way through (EFBIG, its signal ignored).
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // The default action of this signal ends the process. Ignored, it lets the write return an
    // error that the saver can report.
    auto *previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    // Lowers the soft limit and keeps the hard one, so the old value can be set again without
    // special rights.
    limited.rlim_cur = 65536;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    button(&saver, "Ok")->click();
    // Both settings apply to the whole process, so they are restored before an assertion can leave
    // the test; later writes, this test's second save among them, would fail otherwise.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(answerer.seen().size(), 1);
    // The message differs from the one for a file that cannot be opened, which shows that the save
    // got as far as writing.
    EXPECT_EQ(answerer.seen()[0].text, "Failed to save file '" + path("big.csv") +
                                           "'\nAn error occurred when writing to the file.");
    EXPECT_TRUE(saver.isVisible());
    EXPECT_EQ(qvctest::readBytes(path("big.csv")), "before");
    // The part that was written before the error must be gone, leaving just the old file.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"big.csv"}));

    // Once the writes go through, the same dialog saves and closes.
    button(&saver, "Ok")->click();
    EXPECT_FALSE(saver.isVisible());
    // The last row is number 19999, so finding it at the end shows that the file was written to
    // its end this time.
    EXPECT_TRUE(qvctest::readBytes(path("big.csv")).endsWith("\"19999\",\"some text\"\r\n"));
}

TEST_F(Saver, CancelClosesWithoutWriting)
{
    Grid grid(ab, {{"1", "x"}});
    TableSaver saver(&grid.rows, &grid.columns);
    saver.show();
    // With a valid name typed, a save would succeed, so a missing file afterwards is due to Cancel
    // and not to an empty name.
    field(&saver, "Filename:")->setText(path("never.csv"));
    button(&saver, "Cancel")->click();
    EXPECT_FALSE(saver.isVisible());
    EXPECT_FALSE(QFile::exists(path("never.csv")));
}

} // namespace
