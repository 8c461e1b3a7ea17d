// The inspector's parts that need no server: the default decoding of the
// Columns tab, the column editors and their rewrites, the busy indicator of
// the object views, and the grid tab's sort and column formats.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <functional>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/inspect/qvc_alterstatement.h"
#include "qtapps/qvconsole/inspect/qvc_columneditingdelegates.h"
#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace {

// ---------------------------------------------------------------- defaults

struct DefaultCase
{
    // Digits are taken in either case; the first two cases differ only in that and must give the
    // same result.
    const char *hex;
    // An empty string means that the decoder has nothing to show. Stored empty text is different:
    // it comes back as two apostrophes, so a column with an empty default can be told from one
    // without a readable default.
    const char *shown;
};

TEST(ColumnDefault, DecodesTheStoredForms)
{
    // The length that follows the type is written least significant octet first, so 04000000
    // announces four octets, and the integer after it is read in the same order: 2A000000 gives
    // 42. Text comes back inside apostrophes and integers come back bare. Whenever the octets fall
    // short of the announced length the result is empty, not a partial value.
    const DefaultCase cases[] = {
        {"E6000000040000002A000000", "42"},                       // integer, 4 octets
        {"e6000000040000002a000000", "42"},                       // lower-case digits
        {"E600000008000000FFFFFFFFFFFFFFFF", "-1"},               // integer, 8 octets
        {"E60000000800000000E40B5402000000", "10000000000"},      // beyond 32 bits
        {"6800000000000000", "''"},                               // empty text
        {"6800000003000000636261", "'abc'"},                      // stored last character first
        {"680000000400000073277469", "'it's'"},                   // a quote stays as it is
        {"E600000004000000FF00", ""},                             // fewer octets than the length
        {"680000000400000061", ""},                               // likewise for text
        {"E600000002000000FFFF", ""},                             // integer of 2 octets
        {"00000000040000003432", ""},                             // a type the console does not read
        {"E6000000", ""},                                         // no length
        {"", ""},
    };
    for (const DefaultCase &each : cases)
        EXPECT_EQ(decodeColumnDefault(QString::fromLatin1(each.hex)), QString::fromLatin1(each.shown)) << each.hex;
}

// ---------------------------------------------------------------- alteration statements

const QString archive = QStringLiteral("alter table \"SALES\".\"ARCHIVE\"");

// One edit and the three outputs it may leave. alter and rename hold only what follows the "alter
// table" prefix, and an empty one means no statement at all, not a bare prefix.
struct PieceCase
{
    const char *what;
    // The table's lambdas take auto &, so they can be written without naming the class; storing
    // them here fixes the parameter to AlterTableStatements.
    std::function<void(AlterTableStatements &)> edit;
    const char *alter;
    const char *rename;
    // The expected refusals, joined with "|" when there are several. A refused edit must leave
    // both statements empty, as the cases with a text here show.
    const char *notApplied;
};

// Takes the precision before the scale, while the braces below pass the scale first. Both are
// plain text, so an exchanged pair would still compile and only show up as a wrong type such as
// NUMERIC(2,18).
ColumnDefinition column(const char *name, const char *type, const char *precision, const char *scale = "0",
                        const char *defaultText = "", const char *charset = "", const char *nullable = "yes")
{
    return {name, type, scale, precision, nullable, defaultText, charset};
}

TEST(AlterStatements, EachEditBecomesOneQuotedPiece)
{
    // The cases pin where each part of a definition ends up: length or precision and scale in
    // parentheses, then the character set, then the default. A type that already carries its
    // length, such as VARCHAR(40), must not get a second one. Text defaults are put in apostrophes
    // with inner ones doubled, whether typed bare or shown quoted: 'it's' becomes 'it''s'. Values
    // that go in without quotes, such as a numeric default, a length or a character set, are
    // checked first and refused with a message naming the column.
    const PieceCase cases[] = {
        {"integer widened", [](auto &s) { s.alterType("ID", column("ID", "BIGINT", "19"), false); },
         " alter column \"ID\" alter type to BIGINT", "", ""},
        {"length with its character set",
         [](auto &s) { s.alterType("NAME", column("NAME", "VARCHAR(40)", "40", "0", "", "UTF8"), false); },
         " alter column \"NAME\" alter type to VARCHAR(40) character set UTF8", "", ""},
        {"a script's type in mixed case", [](auto &s) { s.alterType("S", column("S", "Varchar", "12"), false); },
         " alter column \"S\" alter type to VARCHAR(12)", "", ""},
        {"scale", [](auto &s) { s.alterType("X", column("X", "NUMERIC", "18", "2"), false); },
         " alter column \"X\" alter type to NUMERIC(18,2)", "", ""},
        {"character default with an apostrophe, shown quoted",
         [](auto &s) { s.alterType("C", column("C", "CHAR", "5", "0", "'it's'"), false); },
         " alter column \"C\" alter type to CHAR(5) default 'it''s'", "", ""},
        {"character default typed bare", [](auto &s) { s.alterType("C", column("C", "VARCHAR", "9", "0", "abc"), false); },
         " alter column \"C\" alter type to VARCHAR(9) default 'abc'", "", ""},
        {"numeric default that is no number",
         [](auto &s) { s.alterType("N", column("N", "INTEGER", "10", "0", "1; drop table X"), false); }, "", "",
         "N: the default \"1; drop table X\" is not a number"},
        {"emptied default", [](auto &s) { s.alterType("N", column("N", "INTEGER", "10"), true); },
         " alter column \"N\" alter type to INTEGER default null", "", ""},
        {"added column", [](auto &s) { s.addColumn(column("newColumn", "INTEGER", "9", "0", "0", "", "no")); },
         " add column \"NEWCOLUMN\" INTEGER not null default 0", "", ""},
        {"added character column keeps a bare default quoted",
         [](auto &s) { s.addColumn(column("n", "VARCHAR(20)", "20", "0", "x'y", "UTF8")); },
         " add column \"N\" VARCHAR(20) character set UTF8 default 'x''y'", "", ""},
        {"renames fold to upper case",
         [](auto &s) {
             // Two renames in one case show that the pieces share a single prefix and are joined
             // by a comma and a space.
             s.rename("ID", "x");
             s.rename("DATA", "y");
         },
         "", " alter column \"ID\" alter name to \"X\", alter column \"DATA\" alter name to \"Y\"", ""},
        {"same name in other case", [](auto &s) { s.rename("ID", "id"); }, "", "", ""},
        {"name that is no plain identifier", [](auto &s) { s.rename("ID", "a\" b"); }, "", "",
         "ID: \"a\" b\" is not a plain name"},
        {"a length that is no number", [](auto &s) { s.alterType("V", column("V", "VARCHAR", "2)"), false); }, "", "",
         "V: the length \"2)\" is not a number"},
        {"a character set that is no name",
         [](auto &s) { s.alterType("V", column("V", "VARCHAR", "2", "0", "", "X default 1"), false); }, "", "",
         "V: the character set \"X default 1\" is not one"},
    };
    for (const PieceCase &each : cases) {
        // A new object for each case, since edits accumulate in it and would otherwise run into
        // the next case's statement.
        AlterTableStatements statements(archive);
        each.edit(statements);
        // The prefix is added only where a piece is expected; for a refused or needless edit the
        // whole statement has to be empty.
        const QString alter = *each.alter ? archive + QString::fromUtf8(each.alter) : QString();
        const QString rename = *each.rename ? archive + QString::fromUtf8(each.rename) : QString();
        EXPECT_EQ(statements.alterStatement(), alter) << each.what;
        EXPECT_EQ(statements.renameStatement(), rename) << each.what;
        EXPECT_EQ(statements.notAppliedTexts().join("|"), QString::fromUtf8(each.notApplied)) << each.what;
    }
}

TEST(AlterStatements, ThePreviewPutsEachPieceOnItsOwnLine)
{
    // The preview has up to three sections with a blank line between them: type changes, renames,
    // and the edits that cannot be applied. Further pieces of a statement are indented on lines of
    // their own. The rename is entered as b2 and already appears folded to B2.
    AlterTableStatements statements(archive);
    statements.alterType("A", column("A", "DATE", ""), false);
    statements.alterType("B", column("B", "CHAR", "3", "0", "', '"), false);
    statements.rename("A", "b2");
    statements.notApplied("C: deleted; a column cannot be dropped");
    // A ", " inside a literal is no piece boundary.
    EXPECT_EQ(statements.preview(), archive + " alter column \"A\" alter type to DATE,\n"
                                              "      alter column \"B\" alter type to CHAR(3) default ', '\n\n" +
                                        archive + " alter column \"A\" alter name to \"B2\"\n\n"
                                                  "Not applied:\nC: deleted; a column cannot be dropped");
    // Without edits the preview is empty, with neither a prefix nor the "Not applied:" heading.
    EXPECT_EQ(AlterTableStatements(archive).preview(), "");
}

// narrows() depends on the direction: VARCHAR(20) to VARCHAR(2) narrows, whereas 20 to 40 does
// not, so from and to must not be exchanged.
struct NarrowCase
{
    ColumnDefinition from, to;
    bool narrows;
};

TEST(AlterStatements, NarrowingChangesAreTold)
{
    // For NUMERIC both sides of the decimal point count. From (10,2) to (11,4) precision and scale
    // both grow, yet the integer digits fall from 10-2=8 to 11-4=7, so it narrows. From (18,4) to
    // (18,2) two fraction digits are lost although the integer part gains room. From (10,2) to
    // (12,2) nothing is lost.
    const NarrowCase cases[] = {
        {column("I", "VARCHAR", "20"), column("I", "VARCHAR(2)", "2"), true},
        {column("I", "VARCHAR", "20"), column("I", "VARCHAR(40)", "40"), false},
        {column("I", "NUMERIC", "18", "4"), column("I", "NUMERIC", "18", "2"), true},
        {column("I", "NUMERIC", "10", "2"), column("I", "NUMERIC", "11", "4"), true}, // fewer integer digits
        {column("I", "NUMERIC", "10", "2"), column("I", "NUMERIC", "12", "2"), false},
        {column("I", "BIGINT", "19"), column("I", "INTEGER", "10"), true},
        {column("I", "INTEGER", "10"), column("I", "BIGINT", "19"), false},
        {column("I", "DATE", ""), column("I", "TIMESTAMP", ""), false},
    };
    for (const NarrowCase &each : cases)
        EXPECT_EQ(AlterTableStatements::narrows(each.from, each.to), each.narrows)
            << (AlterTableStatements::typeText(each.from) + " to " + AlterTableStatements::typeText(each.to)).toStdString();
}

// ---------------------------------------------------------------- editors

// A grid row as the Columns tab holds it: name, type, length, scale,
// precision, nullable, default, charset, comment.
struct Grid
{
    // Builds a one-row table. The values must follow the order of the nine titles, because the
    // editors and the tests address the cells by number: 1 is the type, 2 the length, 3 the scale,
    // 4 the precision, 5 the nullability and 7 the character set.
    explicit Grid(const QList<QVariant> &row)
    {
        item.setValues({"COLUMN_LABEL", "TYPE", "DISPLAY_SIZE", "SCALE", "PRECISION", "NULLABLE", "DEFAULT",
                        "CHARSET", "COMMENT"});
        auto *child = new DataItem;
        child->setValues(row);
        item.appendChild(child);
        model = new TableModel(&item);
        // The tests write back through the model, so the row is made editable before an editor is
        // opened on it.
        model->setRowEditable(0, true);
        view.setModel(model);
    }
    // A view does not own the model set on it, so it is deleted here. The body runs before the
    // members are destroyed, which means that the item the model was built on still exists at this
    // moment.
    ~Grid() { delete model; }

    // Makes a new index on each call, so no test keeps one across a rewrite of the row.
    QModelIndex cell(int column) const { return model->index(0, column); }
    QString text(int column) const { return cell(column).data().toString(); }
    QStringList columns(std::initializer_list<int> which) const
    {
        QStringList texts;
        for (int c : which)
            texts << text(c);
        return texts;
    }
    // Does what a view does when editing starts: create the editor inside the viewport, then load
    // the cell into it. A null result means that the delegate offers no editor for this row's
    // type. The tests delete the editor themselves, while the grid that is its parent still
    // exists.
    QWidget *open(QAbstractItemDelegate &delegate, int column)
    {
        QWidget *editor = delegate.createEditor(view.viewport(), QStyleOptionViewItem(), cell(column));
        if (editor)
            delegate.setEditorData(editor, cell(column));
        return editor;
    }
    // Gives an empty list for a null editor or one that is no combo box, the same as for a combo
    // box without entries.
    QStringList entries(QWidget *editor) const
    {
        QStringList texts;
        auto *combo = qobject_cast<QComboBox *>(editor);
        for (int i = 0; combo && i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }

    // Declared before the view and therefore destroyed after it.
    DataItem item;
    TableModel *model = nullptr;
    QTableView view;
};

// Here the order is length, scale, precision, as in columns 2 to 4 of the grid, unlike column()
// above, which takes the precision first.
QList<QVariant> row(const QString &type, int length, int scale, int precision, const QString &charset = "UTF8")
{
    return {"C", type, length, scale, precision, "yes", "", charset, ""};
}

// The type cell before the choice may carry a length, as in VARCHAR(20), while the chosen entry is
// always the bare name from the list.
struct TypeChoice
{
    const char *before;
    int scale;
    int precision;
    const char *chosen;
    // Columns 1, 2, 4 and 7 afterwards.
    QStringList after;
};

TEST(ColumnEditors, ChoosingATypeRewritesTheRow)
{
    // Integer types get a fixed precision and a length one greater, for the sign: INTEGER 10 and
    // 11, BIGINT 19 and 20. REAL, DOUBLE PRECISION and FLOAT also bring their own pair. VARCHAR
    // and DECIMAL take their parentheses from the row, so precision 18 and scale 4 give
    // DECIMAL(18,4), and leave the length alone. The numeric types clear the character set;
    // BINARY, DATE and INTERVAL change nothing but the type cell.
    const TypeChoice cases[] = {
        {"VARCHAR(20)", 0, 20, "INTEGER", {"INTEGER", "11", "10", ""}},
        {"INTEGER", 0, 10, "BIGINT", {"BIGINT", "20", "19", ""}},
        {"INTEGER", 0, 10, "SMALLINT", {"SMALLINT", "6", "5", ""}},
        {"INTEGER", 0, 10, "TINYINT", {"TINYINT", "4", "3", ""}},
        {"INTEGER", 0, 10, "REAL", {"REAL", "13", "7", ""}},
        {"INTEGER", 0, 10, "DOUBLE PRECISION", {"DOUBLE PRECISION", "22", "15", ""}},
        {"INTEGER", 0, 10, "FLOAT", {"FLOAT", "22", "15", ""}},
        {"INTEGER", 0, 10, "VARCHAR", {"VARCHAR(10)", "9", "10", "UTF8"}},
        {"INTEGER", 4, 18, "DECIMAL", {"DECIMAL(18,4)", "9", "18", ""}},
        {"INTEGER", 0, 9, "BINARY", {"BINARY", "9", "9", "UTF8"}},
        {"INTEGER", 0, 9, "DATE", {"DATE", "9", "9", "UTF8"}},
        {"INTEGER", 0, 9, "INTERVAL", {"INTERVAL", "9", "9", "UTF8"}},
    };
    for (const TypeChoice &each : cases) {
        // Each row starts with length 9, which none of the types with a fixed length uses, so a 9
        // found afterwards shows that the editor left that cell untouched.
        Grid grid(row(each.before, 9, each.scale, each.precision));
        AddColTypeDelegate editor;
        QWidget *combo = grid.open(editor, 1);
        // Unless the combo box is editable, this selects the matching entry and does nothing when
        // there is none, so the chosen name must be spelled as in the list.
        static_cast<QComboBox *>(combo)->setCurrentText(each.chosen);
        editor.setModelData(combo, grid.model, grid.cell(1));
        EXPECT_EQ(grid.columns({1, 2, 4, 7}), each.after) << each.chosen;
        EXPECT_EQ(grid.text(3), QString::number(each.scale)) << "the type editors never write the scale";
        delete combo;
    }
}

TEST(ColumnEditors, TheTypeListFollowsTheFamilyUnlessTheTableIsEmpty)
{
    // entries is the size of the list offered for the type's family, and selected is the entry
    // shown once the cell is loaded. A length in parentheses plays no part in the match:
    // VARCHAR(20) selects VARCHAR.
    struct Case
    {
        const char *type;
        int entries;
        const char *selected;
    };
    // A table with rows is offered types of the same family only: six for character types, nine
    // for numeric ones, TIMESTAMP alone for itself and none for BOOLEAN. Lower-case varchar(20)
    // still finds its family, but the selection is then CHAR and not VARCHAR. The space in DOUBLE
    // PRECISION must not cut the name short.
    const Case withRows[] = {{"VARCHAR(20)", 6, "VARCHAR"},  {"NUMERIC(18,4)", 9, "NUMERIC"},
                             {"TIMESTAMP", 1, "TIMESTAMP"}, {"BOOLEAN", 0, ""},
                             {"varchar(20)", 6, "CHAR"},     {"DOUBLE PRECISION", 9, "DOUBLE PRECISION"}};
    for (const Case &each : withRows) {
        Grid grid(row(each.type, 20, 0, 20));
        ColTypeDelegate editor;
        QWidget *combo = grid.open(editor, 1);
        EXPECT_EQ(grid.entries(combo).size(), each.entries) << each.type;
        EXPECT_EQ(static_cast<QComboBox *>(combo)->currentText(), each.selected) << each.type;
        delete combo;
    }
    Grid grid(row("TIMESTAMP WITH TIMEZONE", 20, 0, 20));
    ColTypeDelegate editor;
    // Set before the editor is opened, because the list is filled during opening. With rows in the
    // table a TIMESTAMP type offered a single entry; now every type is on offer.
    editor.setTableEmpty(true);
    QWidget *combo = grid.open(editor, 1);
    EXPECT_EQ(grid.entries(combo), columntypes::full());
    // A second check beside the comparison with full(): adding or removing a type there requires a
    // change of this count.
    EXPECT_EQ(grid.entries(combo).size(), 21);
    EXPECT_EQ(static_cast<QComboBox *>(combo)->currentText(), "TIMESTAMP WITH TIMEZONE");
    delete combo;
}

TEST(ColumnEditors, CommittingAnEmptyTypeListLeavesTheCell)
{
    Grid grid(row("BOOLEAN", 1, 0, 1));
    ColTypeDelegate editor;
    QWidget *combo = grid.open(editor, 1);
    // With no entries the combo box has no current text. Writing that back would blank the type
    // cell, so the delegate must leave the row as it is, length, precision and character set
    // included.
    editor.setModelData(combo, grid.model, grid.cell(1));
    EXPECT_EQ(grid.columns({1, 2, 4, 7}), QStringList({"BOOLEAN", "1", "1", "UTF8"}));
    delete combo;
}

TEST(ColumnEditors, IntegerPrecisionStepsAmongTheIntegerTypes)
{
    // The box moves only among 3, 5, 10 and 19, the precisions that the type editor gives TINYINT,
    // SMALLINT, INTEGER and BIGINT, which is why the limits below are 3 and 19.
    Grid grid(row("INTEGER", 11, 0, 10));
    ColPrecisionDelegate editor;
    auto *box = qobject_cast<IntPrecisionSpinBox *>(grid.open(editor, 4));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->minimum(), 3);
    EXPECT_EQ(box->maximum(), 19);
    EXPECT_EQ(box->value(), 10);
    // A plain spin box would go from 10 to 11; this one goes on to the next integer type, 19.
    box->stepUp();
    EXPECT_EQ(box->value(), 19);
    // Committing a precision also renames the type and sets the length: 19 makes the row BIGINT
    // with length 20. Were only the precision written, the three cells would contradict each
    // other.
    editor.setModelData(box, grid.model, grid.cell(4));
    EXPECT_EQ(grid.columns({1, 2, 4}), QStringList({"BIGINT", "20", "19"}));
    box->stepDown();
    EXPECT_EQ(box->value(), 10);
    box->stepDown();
    EXPECT_EQ(box->value(), 5);
    editor.setModelData(box, grid.model, grid.cell(4));
    EXPECT_EQ(grid.columns({1, 2, 4}), QStringList({"SMALLINT", "6", "5"}));
    delete box;

    // Each triple is the current value, the value asked for and the result. Only the direction of
    // the request counts, not its distance: from 3, asking for 12 gives 5, and from 19, asking for
    // 4 gives 10. Asking for less than 3 stays at 3. From a value that is none of the four, such
    // as 7, the request is passed through unchanged, here 8.
    const int steps[][3] = {{3, 12, 5}, {3, 2, 3}, {5, 4, 3}, {5, 7, 10}, {10, 11, 19}, {19, 4, 10}, {19, 19, 19},
                            {7, 8, 8}};
    for (const auto &each : steps)
        EXPECT_EQ(IntPrecisionSpinBox::step(each[0], each[1]), each[2]) << each[0] << " to " << each[1];
}

TEST(ColumnEditors, PrecisionAndScaleOfOtherTypes)
{
    struct Case
    {
        const char *type;
        int precision;
        QStringList after; // columns 1, 2, 4
    };
    // What a new precision drags along depends on the type. For VARCHAR it is also the length and
    // the number in parentheses. For NUMERIC the text keeps its scale and the length becomes two
    // more than the precision, 20+2=22. For BINARY only the precision changes, and the length
    // stays at the row's 9.
    const Case cases[] = {{"VARCHAR(20)", 40, {"VARCHAR(40)", "40", "40"}},
                          {"NUMERIC(18,4)", 20, {"NUMERIC(20,4)", "22", "20"}},
                          {"BINARY", 30, {"BINARY", "9", "30"}}};
    for (const Case &each : cases) {
        Grid grid(row(each.type, 9, 4, 18));
        ColPrecisionDelegate editor;
        auto *box = qobject_cast<QSpinBox *>(grid.open(editor, 4));
        // Stops the test on a null editor, since the next lines use the box.
        ASSERT_NE(box, nullptr) << each.type;
        box->setValue(each.precision);
        editor.setModelData(box, grid.model, grid.cell(4));
        EXPECT_EQ(grid.columns({1, 2, 4}), each.after) << each.type;
        delete box;
    }
    Grid nchar(row("NCHAR(4)", 4, 0, 4));
    ColPrecisionDelegate precision;
    auto *box = qobject_cast<QSpinBox *>(nchar.open(precision, 4));
    ASSERT_NE(box, nullptr);
    // Character types are not held to the integer limits tested above; their length may go up to
    // 65535.
    EXPECT_EQ(box->maximum(), 65535);
    delete box;

    Grid numeric(row("NUMERIC(18,4)", 20, 4, 18));
    ColScaleDelegate scale;
    auto *scaleBox = qobject_cast<QSpinBox *>(numeric.open(scale, 3));
    ASSERT_NE(scaleBox, nullptr);
    scaleBox->setValue(2);
    scale.setModelData(scaleBox, numeric.model, numeric.cell(3));
    // The scale editor writes its own cell only. The type text still reads NUMERIC(18,4) while the
    // scale cell says 2, so code that needs the edited scale has to take it from column 3.
    EXPECT_EQ(numeric.columns({1, 3}), QStringList({"NUMERIC(18,4)", "2"}));
    delete scaleBox;

    Grid date(row("DATE", 10, 0, 10));
    // Null is how a delegate refuses a cell that has no meaning for the type: a DATE has neither
    // scale nor precision to edit, and INTEGER and VARBINARY have no character set.
    EXPECT_EQ(date.open(scale, 3), nullptr);
    EXPECT_EQ(date.open(precision, 4), nullptr);
    CharsetDelegate charset;
    Grid integer(row("INTEGER", 11, 0, 10));
    EXPECT_EQ(integer.open(charset, 7), nullptr);
    Grid varbinary(row("VARBINARY(8)", 8, 0, 8));
    EXPECT_EQ(varbinary.open(charset, 7), nullptr);
}

TEST(ColumnEditors, NullabilityListsNoBeforeYes)
{
    Grid grid(row("INTEGER", 11, 0, 10));
    // The row helper fills in "yes"; with the cell emptied, the editor has to fall back to its
    // first entry, "no".
    grid.model->setData(grid.cell(5), QString());
    NullableDelegate editor;
    QWidget *combo = grid.open(editor, 5);
    EXPECT_EQ(grid.entries(combo), QStringList({"no", "yes"}));
    EXPECT_EQ(static_cast<QComboBox *>(combo)->currentText(), "no");
    static_cast<QComboBox *>(combo)->setCurrentText("yes");
    editor.setModelData(combo, grid.model, grid.cell(5));
    EXPECT_EQ(grid.text(5), "yes");
    delete combo;
}

// ---------------------------------------------------------------- busy indicator

class PlainView : public ObjectViewWidget
{
public:
    // Both overrides are empty of effect, so the tabs change only through the calls a test makes
    // itself.
    void refresh() override {}
    DataItem *displayedItem() override { return nullptr; }
};

TEST(ObjectView, TheBusyIndicatorKeepsOneLabelAndMovie)
{
    PlainView view;
    view.addTab(new QWidget, "One");
    view.addTab(new QWidget, "Two");
    // Shown before the indicator is used, because the test later compares the places of the label
    // and the tab in the laid-out tab bar.
    view.show();
    // An empty name on a tab that never had an indicator still puts the label in place, hidden and
    // without a movie.
    view.setTabMovie(0, QString());
    auto *label = qobject_cast<QLabel *>(view.tabBar()->tabButton(0, QTabBar::LeftSide));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->movie(), nullptr);
    EXPECT_TRUE(label->isHidden());

    view.setTabMovie(0, ":/images/wait16trans.gif");
    // The repeated call must neither replace the label nor leave a second movie behind; the movies
    // are counted as the label's children below.
    view.setTabMovie(0, ":/images/wait16trans.gif");
    EXPECT_EQ(view.tabBar()->tabButton(0, QTabBar::LeftSide), label);
    ASSERT_NE(label->movie(), nullptr);
    EXPECT_EQ(label->findChildren<QMovie *>().size(), 1);
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->movie()->state(), QMovie::Running);
    // The indicator takes its picture's room beside the title, no more and
    // no less: the title is whole and left uncovered.
    const QRect tab = view.tabBar()->tabRect(0);
    // The label is as large as the movie's current frame, so a frame has to be loaded before the
    // label is sized.
    EXPECT_EQ(label->size(), label->movie()->currentPixmap().size());
    EXPECT_TRUE(tab.contains(label->geometry())) << label->geometry().x() << "," << label->width();
    // To the right of the label there must remain at least the width of the title, or the picture
    // would cover it.
    EXPECT_GE(tab.right() - label->geometry().right(), view.tabBar()->fontMetrics().horizontalAdvance("One"));
    // The upper bound: picture and padding together add less than 80 pixels to the title, so room
    // reserved twice would show.
    EXPECT_LT(tab.width(), view.tabBar()->fontMetrics().horizontalAdvance("One") + 80);
    // An empty name hides the label and stops the movie but keeps both for the next use; the state
    // is read from the same movie right after.
    view.setTabMovie(0, QString());
    EXPECT_TRUE(label->isHidden());
    EXPECT_NE(label->movie()->state(), QMovie::Running);

    // The left side of the tab may already hold another widget. It has to stay there, and no movie
    // may be created for it, so the whole view still has just the first tab's one.
    auto *other = new QPushButton("x");
    view.tabBar()->setTabButton(1, QTabBar::LeftSide, other);
    view.setTabMovie(1, ":/images/wait16trans.gif");
    EXPECT_EQ(view.tabBar()->tabButton(1, QTabBar::LeftSide), other);
    EXPECT_TRUE(view.findChildren<QMovie *>().size() == 1);
}

// ---------------------------------------------------------------- grids

// A tab over a result item with a sorting grid that offers formats.
class GridTab : public TabWidget
{
public:
    // Creates the grid in the constructor, so it is there before the first fill, and turns sorting
    // on, which the tests of the sort rely on.
    GridTab(ObjectViewWidget *view, QueriedItem *item, DataItem *object) : TabWidget(view, item, object)
    {
        tableView = new CopyEnabledTableView(this);
        tableView->setSortingEnabled(true);
    }
    // Left empty so that nothing but fill() brings contents into the tab.
    void updateContents(bool) override {}
    // Hands the item to the tab's own itemChanged(), the way a change signal of the item would.
    void fill(DataItem *item) { itemChanged(item); }
};

// Rows of one integer-looking text column and one text column.
void setRows(QueriedItem &item, const QList<QStringList> &rows)
{
    // Each row is taken out of the item before it is deleted, so the item never holds a pointer to
    // a row that is gone.
    while (item.childCount() > 0) {
        DataItem *gone = item.child(0);
        item.removeChildAt(0);
        delete gone;
    }
    // The second label holds an apostrophe, double quotes and a dot, the characters that could
    // break a settings key made from it.
    item.setValues({"N", "it's \"the\" v.1"});
    for (const QStringList &each : rows) {
        auto *child = new DataItem;
        child->setValues({each.at(0), each.at(1)});
        item.appendChild(child);
    }
}

// Reads through whichever model the grid has, so with a sorting proxy the texts come in the order
// shown, not in the order stored.
QStringList firstColumn(QTableView *grid)
{
    QStringList texts;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        texts << grid->model()->index(r, 0).data().toString();
    return texts;
}

class TableOrViewStub : public TableOrView
{
public:
    TableOrViewStub() : TableOrView(7, nullptr, 1)
    {
        // The dot is inside the quoted schema name and the table name has doubled quotes, so
        // splitting this name at dots would take it apart in the wrong place.
        setProperty("qualifiedName", "\"S.X\".\"T \"\"q\"\"\"", false);
    }
};

TEST(GridTab, TheUsersSortSurvivesARefill)
{
    // The item and the object are declared before the view and so outlive it and the tabs it owns,
    // which were given pointers to them.
    QueriedItem item(nullptr, nullptr);
    TableOrViewStub object;
    PlainView view;
    auto *tab = new GridTab(&view, &item, &object);
    view.addTab(tab, "Grid");
    setRows(item, {});
    tab->fill(&item);
    EXPECT_EQ(qobject_cast<TableProxyModel *>(tab->grid()->model()), nullptr) << "no rows, no proxy";
    setRows(item, {{"b", "2"}, {"a", "10"}, {"c", "1"}});
    tab->fill(&item);
    ASSERT_NE(qobject_cast<TableProxyModel *>(tab->grid()->model()), nullptr);
    // No column is marked as sorted until the user picks one.
    EXPECT_EQ(tab->grid()->horizontalHeader()->sortIndicatorSection(), -1);
    // Takes the place of a click on the header.
    tab->grid()->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(firstColumn(tab->grid()), QStringList({"c", "b", "a"}));
    // The new rows arrive as x, z, y, so the order z, y, x can only come from the descending sort
    // being applied again to the refilled grid.
    setRows(item, {{"x", "1"}, {"z", "2"}, {"y", "3"}});
    tab->fill(&item);
    EXPECT_EQ(firstColumn(tab->grid()), QStringList({"z", "y", "x"}));
    EXPECT_EQ(tab->grid()->horizontalHeader()->sortIndicatorSection(), 0);
    EXPECT_EQ(tab->grid()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
}

// A row store as the worker fills it, rows appended unannounced.
std::shared_ptr<SQLStatementResults> rowStore(const QList<QStringList> &rows)
{
    auto store = std::make_shared<SQLStatementResults>(QStringList{"N", "V"}, nullptr);
    for (const QStringList &row : rows)
        store->appendRow(row);
    return store;
}

TEST(GridTab, RowsInBatchesReachTheSortedGridWithoutAnItemPerRow)
{
    QueriedItem item(nullptr, nullptr);
    // Switched on before the first batch; from here on the rows come as a shared store and not as
    // child items.
    item.setRowsInBatches(true);
    TableOrViewStub object;
    PlainView view;
    auto *tab = new GridTab(&view, &item, &object);
    view.addTab(tab, "Grid");
    // The tab is the context object of the connection, so the connection ends with the tab. Here
    // the item's signal triggers the fill, where the test above calls it directly.
    QObject::connect(&item, &DataItem::itemChanged, tab, [tab](DataItem *changed) { tab->fill(changed); });
    QSignalSpy changes(&item, &DataItem::itemChanged);

    // The store's identity tells the batches apart: the same store handed over again is a later
    // batch of one answer, and a different store is a new answer. Hence the change count stays at
    // 1 after the second call and reaches 2 with the third.
    std::shared_ptr<SQLStatementResults> first = rowStore({{"b", "2"}, {"a", "10"}});
    item.rowsArrived(first);
    ASSERT_NE(qobject_cast<TableProxyModel *>(tab->grid()->model()), nullptr) << "the first batch has rows";
    EXPECT_EQ(item.headerData(1).toString(), "V");
    tab->grid()->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(firstColumn(tab->grid()), QStringList({"b", "a"}));
    // A later batch of the same answer goes into the sorted grid as it is.
    first->appendRow({"c", "1"});
    // Together with "a" this checks the place of a late row: in descending order a0 comes before
    // a, although it arrived after it.
    first->appendRow({"a0", "7"});
    item.rowsArrived(first);
    EXPECT_EQ(firstColumn(tab->grid()), QStringList({"c", "b", "a0", "a"}));
    EXPECT_EQ(changes.count(), 1) << "one change per answer, not per batch";
    // The grid shows four rows and yet the item has no children; the model reads the rows from the
    // store.
    EXPECT_EQ(item.childCount(), 0);
    // Rows from a store cannot be edited.
    EXPECT_FALSE(tab->tableModel()->setData(tab->tableModel()->index(0, 0), "x"));

    // The next answer keeps the user's sort.
    item.rowsArrived(rowStore({{"x", "1"}, {"z", "2"}, {"y", "3"}}));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(firstColumn(tab->grid()), QStringList({"z", "y", "x"}));
    EXPECT_EQ(tab->grid()->horizontalHeader()->sortIndicatorSection(), 0);
    // The store of the first answer is no longer the item's, and gone with
    // the views of it.
    EXPECT_NE(item.rows(), first);
}

TEST(GridTab, AFormatOnALabelWithQuotesAndDotsSurvivesASettingsReload)
{
    auto *settings = new Configuration;
    // The configuration is global while the test owns the object, so it has to be unset before
    // each delete, or tabs could reach a deleted one.
    setAppConfiguration(settings);
    QueriedItem item(nullptr, nullptr);
    TableOrViewStub object;
    PlainView view;
    auto *tab = new GridTab(&view, &item, &object);
    view.addTab(tab, "Grid");
    setRows(item, {{"1", "select a,b from t"}});
    tab->fill(&item);
    EXPECT_EQ(tab->columnFormat(1), "");
    // The format belongs to the whole column; the index of row 0 merely names it. The delegate is
    // put in place at once, without another fill.
    tab->setColumnFormat(tab->grid()->model()->index(0, 1), "prettyPrintSQL");
    EXPECT_EQ(tab->columnFormat(1), "prettyPrintSQL");
    EXPECT_TRUE(tab->grid()->itemDelegateForColumn(1)->inherits("PrettyPrintSQLDelegate"));

    // Another object with a column of the same label does not share it.
    TableOrView stranger(8, nullptr, 1);
    // Formats are kept under the object's qualified name together with the label, so the same
    // label under "S"."U" finds none.
    stranger.setProperty("qualifiedName", "\"S\".\"U\"", false);
    auto *strangerTab = new GridTab(&view, &item, &stranger);
    view.addTab(strangerTab, "Other");
    strangerTab->fill(&item);
    EXPECT_EQ(strangerTab->columnFormat(1), "");

    // The file read again.
    setAppConfiguration(nullptr);
    delete settings;
    // A new object starts from what was stored, so finding the format in it proves that it was
    // written out and not just kept in memory.
    settings = new Configuration;
    setAppConfiguration(settings);
    // The key is the qualified name, a dot and the label exactly as shown, with no escaping of its
    // quotes or dots.
    const QString key = QStringLiteral("\"S.X\".\"T \"\"q\"\"\".it's \"the\" v.1");
    EXPECT_EQ(settings->columnFormats()->value(key), "prettyPrintSQL") << settings->columnFormats()->keys().join(" | ").toStdString();
    // A new tab has no format of its own yet; its delegate must come from the settings when the
    // grid is filled.
    auto *again = new GridTab(&view, &item, &object);
    view.addTab(again, "Again");
    again->fill(&item);
    EXPECT_TRUE(again->grid()->itemDelegateForColumn(1)->inherits("PrettyPrintSQLDelegate"));
    // An empty format takes the delegate off the column again, leaving the grid's default one in
    // charge.
    again->setColumnFormat(again->grid()->model()->index(0, 1), "");
    EXPECT_EQ(again->grid()->itemDelegateForColumn(1), nullptr);
    // The first tab goes while a configuration is still set. The other two are destroyed with the
    // view at the end of the function, when none is set any more.
    delete view.widget(0);
    setAppConfiguration(nullptr);
    delete settings;
}

TEST(GridTab, OnlyColumnsWiderThan500PixelsAlignTheirLabelLeft)
{
    QueriedItem item(nullptr, nullptr);
    PlainView view;
    // No object stands behind this tab, so a fill has to work without a qualified name as well.
    auto *tab = new GridTab(&view, &item, nullptr);
    view.addTab(tab, "Grid");
    // Four hundred letters make the first column wider than the limit, while "short" keeps the
    // second well below it.
    setRows(item, {{QString(400, 'w'), "short"}});
    tab->fill(&item);
    QHeaderView *header = tab->grid()->horizontalHeader();
    EXPECT_GT(header->sectionSize(0), 500);
    EXPECT_EQ(tab->grid()->model()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    // An invalid value leaves the alignment to the header's default.
    EXPECT_FALSE(tab->grid()->model()->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).isValid());
}

TEST(TreeItems, ClearingAnEntryKeepsIt)
{
    // The root lives on the stack; the items below it come from new and are owned by their parent.
    // Clearing has to remove the child along with its own child, yet leave the root and its text
    // in place.
    QTreeWidgetItem root(QStringList("r"));
    auto *child = new QTreeWidgetItem(&root, QStringList("c"));
    new QTreeWidgetItem(child, QStringList("g"));
    TabWidget::clearTreeItem(&root);
    EXPECT_EQ(root.childCount(), 0);
    EXPECT_EQ(root.text(0), "r");
}

} // namespace
