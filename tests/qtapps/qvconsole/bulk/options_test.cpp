// The option set-up of the import and export jobs: a table of dialog states
// against a recording of the calls the jobs make to the library's option
// setters, through a fake library (each call still goes on to the library's
// own setter).
#include <QComboBox>

#include <functional>
#include <set>

#include "bulk_test.h"
#include "fake_library.h"
#include "libs/ie/impexp.h"
#include "qtapps/qvconsole/bulk/qvc_exporter.h"
#include "qtapps/qvconsole/bulk/qvc_importer.h"

namespace {

using bulktest::button;
using bulktest::field;

// At file scope because the recorders are plain functions and the fixture's helpers are static, so
// none of them has an object to keep the list in. It outlives the single tests, and setUp empties
// it for each job.
QStringList calls;

// One call as "kind:value", the value read as the library reads that kind.
QString describe(int32_t kind, const void *value, const std::set<int> &texts, const std::set<int> &flags,
                 const std::set<int> &bytes, const std::set<int> &shorts)
{
    // The setters take an untyped pointer, so the kind alone tells how many bytes may be read and
    // as what. A kind found in none of the sets is read as a 32-bit integer. A new text, flag,
    // byte or short option therefore has to be added to its set, or its value would be read with
    // the wrong type.
    QString text;
    if (texts.count(kind))
        text = value ? QString::fromUtf8(static_cast<const char *>(value)) : QStringLiteral("(null)");
    else if (flags.count(kind))
        text = QString::number(*static_cast<const uint8_t *>(value));
    else if (bytes.count(kind))
        text = QChar(*static_cast<const uint8_t *>(value));
    else if (shorts.count(kind))
        text = QString::number(*static_cast<const int16_t *>(value));
    else
        text = QString::number(*static_cast<const int32_t *>(value));
    // Kind 41 with a comma gives "41:," and kind 42 with the integer 1 gives "42:1". A null text
    // shows as "(null)", which keeps it apart from an empty text such as "59:".
    return QString::number(kind) + QLatin1Char(':') + text;
}

void recordImport(int32_t kind, const void *value)
{
    // The sets are, in order, texts, flags, single bytes and shorts. Kind 41, the separator, is
    // one byte, and kind 25, the century, is a short, hence 1900 and 2000 in the cases.
    calls << describe(kind, value, {0, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 47, 54, 55, 59, 68},
                      {28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 43, 52, 53, 57, 58}, {41}, {25});
}

void recordExport(int32_t kind, const void *value)
{
    // The export numbers its options in its own way, so the sets cannot be shared: 21 is the
    // one-byte separator here but the integer start byte in an import. No export kind is read as a
    // short.
    calls << describe(kind, value, {0, 3, 4, 8, 9, 10, 11, 12, 13, 34, 37}, {18, 19, 22, 23, 26, 30, 31, 33}, {21},
                      {});
}

using Act = std::function<void(QDialog *)>;

// Flips a check box from its default, so the expected value depends on how the box starts. One
// click on "Update statistics" gives "34:0" because it starts switched on in the import.
void click(QDialog *d, const char *name)
{
    button(d, QString::fromUtf8(name))->click();
}

void type(QDialog *d, const char *name, const QString &text)
{
    field(d, QString::fromUtf8(name))->setText(text);
}

// A row names only the calls that matter to it, not the full list. The absent entries show that an
// option was held back or that one call took the place of another, as "22:1" does for "22:2" when
// appending.
struct Case {
    const char *name;
    Act act;
    QStringList present;
    QStringList absent; // kinds ("25:") or whole calls
};

class Options : public ::testing::Test
{
protected:
    // The recorders have to be in place before a job reads its settings, as the option calls are
    // made at that point.
    void SetUp() override
    {
        library.onImportParam = recordImport;
        library.onExportParam = recordExport;
    }

    bulktest::FakeLibrary library;

    template <class Job>
    static QStringList setUp(const Act &act, const char *tableField)
    {
        // Each case gets a job and dialog of its own, so options do not carry over from the row
        // before.
        Job job(nullptr, nullptr);
        QDialog *d = job.dialog();
        // A bare name is enough here, with no such file created: the name is only passed on as
        // option 0.
        type(d, "Filename:", QStringLiteral("in.csv"));
        type(d, tableField, QStringLiteral("T"));
        // Comes after the file and table are filled in, so that a case can replace them, as the
        // export's query cases do.
        act(d);
        // Emptied directly before the settings are read, so the list holds only the calls that
        // readSettings makes.
        calls.clear();
        // Not an ASSERT, because GoogleTest's fatal assertions can only be used in functions that
        // return void.
        EXPECT_TRUE(job.readSettings());
        return calls;
    }

    template <class Job>
    static void check(const std::vector<Case> &cases, const char *tableField)
    {
        for (const Case &each : cases) {
            // Puts the row's name into a failure message, as the rows share one test.
            SCOPED_TRACE(each.name);
            bulktest::expectCalls(setUp<Job>(each.act, tableField), each.present, each.absent);
        }
    }
};

TEST_F(Options, AFreshImportPassesTheFileTheTableTheSeparatorAndTheModeOnly)
{
    // The whole list is compared, so this fixes the order of the calls and also proves that
    // untouched options are not passed at all. The later tables look at single calls and could not
    // show that.
    EXPECT_EQ(setUp<Importer>([](QDialog *) {}, "Table:"),
              QStringList({"60:3", "0:in.csv", "3:CSV", "41:,", "4:T", "42:1"}));
}

// Several options are left out when they would change nothing: a logging count of one, a record
// limit of 0, a start record of 0 and unchanged decimal signs. Option 42 carries the mode: 1 by
// default, 2 when existing data is deleted and 0 when the table is created.
TEST_F(Options, ImportOptionsFollowTheDialog)
{
    // A delimiter goes out as one byte in 41 or as a code point in 61, never both. The section
    // sign, code 167, and the box line, 9474, take the second way. Of ";;" only the first
    // character is used. Sampling has a similar choice: 1000 bytes go out as "39:1000", but a byte
    // size of 0 falls back to rows with "38:1000".
    check<Importer>(
        {
            {"century 1900", [](QDialog *d) { bulktest::control<QComboBox>(d, "Century:")->setCurrentIndex(1); },
             {"25:1900"}, {}},
            {"century 2000", [](QDialog *d) { bulktest::control<QComboBox>(d, "Century:")->setCurrentIndex(2); },
             {"25:2000"}, {}},
            {"tab as \\t", [](QDialog *d) { type(d, "Field delimiter:", "\\t"); }, {"41:\t"}, {"61:"}},
            {"tab as 09", [](QDialog *d) { type(d, "Field delimiter:", "09"); }, {"41:\t"}, {}},
            {"two semicolons", [](QDialog *d) { type(d, "Field delimiter:", ";;"); }, {"41:;"}, {}},
            {"section sign", [](QDialog *d) { type(d, "Field delimiter:", QStringLiteral("\u00a7")); }, {"61:167"},
             {"41:"}},
            {"box line", [](QDialog *d) { type(d, "Field delimiter:", QStringLiteral("\u2502")); }, {"61:9474"},
             {"41:"}},
            {"no delimiter", [](QDialog *d) { type(d, "Field delimiter:", ""); }, {}, {"41:", "61:"}},
            {"decimal and thousands as they are", [](QDialog *) {}, {}, {"54:", "55:"}},
            {"decimal and thousands swapped",
             [](QDialog *d) { type(d, "Decimal:", ","), type(d, "Thousands separator:", "."); }, {"54:,", "55:."},
             {}},
            {"currency", [](QDialog *d) { type(d, "Currency symbol:", QStringLiteral("\u00a3")); }, {"62:163"}, {}},
            {"unknown code point", [](QDialog *d) { type(d, "Codepoint for unknown:", "?x"); }, {"65:63"}, {}},
            {"error counts of one", [](QDialog *d) { type(d, "Errors required to log (0=all):", "1"); }, {},
             {"23:", "24:"}},
            {"error counts", [](QDialog *d) { type(d, "Errors required to stop:", "5"), type(d, "Errors required to log (0=all):", "3"); },
             {"23:5", "24:3"}, {}},
            {"no record limit", [](QDialog *d) { type(d, "Maximum number of records (-1=unlimited):", "0"); }, {},
             {"18:"}},
            {"record limit", [](QDialog *d) { type(d, "Maximum number of records (-1=unlimited):", "10"); },
             {"18:10"}, {}},
            {"start record 0", [](QDialog *d) { type(d, "Start record:", "0"); }, {}, {"20:"}},
            {"start positions",
             [](QDialog *d) { type(d, "Start record:", "5"), type(d, "Start byte:", "100"), type(d, "Start line:", "2"); },
             {"20:5", "21:100", "22:2"}, {}},
            {"sample bytes",
             [](QDialog *d) { click(d, "Create table"), click(d, "Sample bytes"); },
             {"39:1000", "36:1", "42:0"}, {"38:"}},
            {"sample bytes of 0",
             [](QDialog *d) { click(d, "Create table"), click(d, "Sample bytes"), type(d, "Sample bytes size", "0"); },
             {"38:1000"}, {"39:"}},
            {"sample rows",
             [](QDialog *d) { click(d, "Create table"), type(d, "Sample rows size", "50"), type(d, "Varchar threshold", "20"); },
             {"38:50", "40:20"}, {"39:"}},
            {"checkpoints",
             [](QDialog *d) { click(d, "Use Checkpoints"), type(d, "Checkpoint name (in OXA_IMPORT_CHECKPOINT):", "cp"); },
             {"10:cp", "19:10000"}, {"20:", "28:"}},
            {"a frequency that is no number",
             [](QDialog *d) { click(d, "Use Checkpoints"), type(d, "Checkpoint Frequency:", "x"); }, {"19:0"}, {}},
            {"restart",
             [](QDialog *d) { click(d, "Use Checkpoints"), click(d, "Restart Checkpoint"); }, {"28:1"}, {"19:"}},
            {"column types and names",
             [](QDialog *d) {
                 // Names taken from a file go out as option 16, and then 43, which stands for
                 // names in the first line, must not be sent. The next case checks the opposite.
                 click(d, "Take column names from file");
                 type(d, "Column Name File:", "names.txt"), type(d, "Column Types:", "a,b");
             },
             {"16:names.txt", "17:a,b"}, {"43:"}},
            {"names in the first line", [](QDialog *d) { click(d, "Column names in first line of file"); }, {"43:1"},
             {"16:"}},
            {"pad with nulls changes nothing", [](QDialog *d) { button(d, "Pad with nulls")->setChecked(true); }, {},
             {"58:"}},
            {"statistics off", [](QDialog *d) { click(d, "Update statistics"); }, {"34:0"}, {}},
            {"user defined", [](QDialog *d) { click(d, "User defined"), type(d, "Format:", "FMT"); }, {"3:FMT"},
             {"3:CSV"}},
            {"character set",
             [](QDialog *d) { click(d, "Choose"), type(d, "Charset:", "UTF-8"); }, {"59:UTF-8"}, {}},
            {"chosen character set left empty", [](QDialog *d) { click(d, "Choose"); }, {"59:"}, {}},
            {"delete", [](QDialog *d) { click(d, "Delete existing data"); }, {"42:2"}, {}},
            {"flags and texts",
             [](QDialog *d) {
                 // Ten boxes that start switched off, each giving a flag of 1 after its click.
                 // They are independent of each other, so one case can cover them together.
                 for (const char *name : {"Ignore Warnings", "Write errors to OXA_IMPORT_ERRORS", "Naive delimiting",
                                          "Separator terminated rows", "Truncate column", "Truncate row",
                                          "Load no nulls", "Zero length strings", "Trim Varchars",
                                          "Implied decimal places"})
                     click(d, name);
                 type(d, "Error log file:", "bad.err"), type(d, "Default null:", "NULL");
                 // The column list is passed on as typed, commas included, and is not split up.
                 type(d, "Excluded Columns:", "1,3"), type(d, "Date format:", "YYYY"), type(d, "Time format:", "HH");
                 // Replaces the table name "T" from setUp. The recorder reads texts as UTF-8, so
                 // the umlaut comes back intact only if the job encodes the name that way.
                 type(d, "Timestamp format:", "TS"), type(d, "Table:", QStringLiteral("T\u00e4"));
             },
             {"37:1", "53:1", "52:1", "57:1", "31:1", "32:1", "29:1", "35:1", "33:1", "30:1", "47:bad.err",
              "11:NULL", "15:1,3", "12:YYYY", "13:HH", "14:TS", QStringLiteral("4:T\u00e4")},
             {}},
            {"NRB keeps the text options back",
             [](QDialog *d) {
                 // Fills in options that would each lead to a call in a text import; the 5 errors
                 // alone would give "23:5". Their absence below is thus due to NRB and not to
                 // empty fields.
                 type(d, "Date format:", "YYYY"), type(d, "Default null:", "N"), type(d, "Start byte:", "9");
                 type(d, "Errors required to stop:", "5"), type(d, "Currency symbol:", "$"), click(d, "Ignore Warnings");
                 type(d, "Excluded Columns:", "1"), click(d, "Truncate row"), type(d, "Decimal:", ",");
                 // Clicked last, so the values are already in the dialog when the format changes
                 // and have to be dropped while the settings are read. The default comma goes too:
                 // neither 41 nor 61 is sent.
                 click(d, "NRB");
             },
             {"3:NRB", "56:32740"},
             {"12:", "11:", "21:", "23:", "62:", "37:", "15:", "32:", "54:", "41:", "61:"}},
        },
        "Table:");
}

TEST_F(Options, AFreshExportPassesTheFileTheTableTheSeparatorAndTheModeOnly)
{
    // The same sequence as for a fresh import, under the export's own numbers: 21 for the
    // separator and 22 for the mode. The mode is 2 here and becomes 1 when the append box is
    // clicked.
    EXPECT_EQ(setUp<Exporter>([](QDialog *) {}, "Table or Query:"),
              QStringList({"35:3", "0:in.csv", "3:CSV", "21:,", "4:T", "22:2"}));
}

TEST_F(Options, ExportOptionsFollowTheDialog)
{
    // Builds an action that types the given text as the source. The text is captured by value
    // because the action runs later, inside check.
    auto source = [](const QString &text) {
        return [text](QDialog *d) { type(d, "Table or Query:", text); };
    };
    // A query is put in brackets and named x, so that it can stand where a table name would. One
    // closing semicolon and the blanks after it are cut first, but a blank before it stays:
    // "select * from T ;" becomes "(select * from T ) x". The word select counts in upper or lower
    // case, yet only with white space after it, so "selection" remains a table name.
    check<Exporter>(
        {
            {"query ending in a blank and ;", source("select * from T ;"), {"4:(select * from T ) x"}, {}},
            {"query ending in ; and blanks", source("select * from T;  "), {"4:(select * from T) x"}, {}},
            {"query ending in two ;", source("select a;;"), {"4:(select a;) x"}, {}},
            {"query in capitals", source("SELECT * FROM T"), {"4:(SELECT * FROM T) x"}, {}},
            {"query after a tab", source("Select\t*\nfrom T"), {"4:(Select\t*\nfrom T) x"}, {}},
            {"a name that begins with select", source("selection"), {"4:selection"}, {}},
            {"tab as \\t", [](QDialog *d) { type(d, "Field delimiter:", "\\t"); }, {"21:\t"}, {}},
            {"tab as 09", [](QDialog *d) { type(d, "Field delimiter:", "09"); }, {"21:\t"}, {}},
            {"two semicolons", [](QDialog *d) { type(d, "Field delimiter:", ";;"); }, {"21:;"}, {}},
            {"section sign", [](QDialog *d) { type(d, "Field delimiter:", QStringLiteral("\u00a7")); }, {"36:167"},
             {"21:"}},
            {"box line", [](QDialog *d) { type(d, "Field delimiter:", QStringLiteral("\u2502")); }, {"36:9474"},
             {"21:"}},
            {"error counts of one", [](QDialog *d) { type(d, "Errors required to log (0=all):", "1"); }, {},
             {"15:", "16:"}},
            {"error counts",
             [](QDialog *d) { type(d, "Errors required to stop:", "4"), type(d, "Errors required to log (0=all):", "2"); },
             {"15:4", "16:2"}, {}},
            {"no record limit", [](QDialog *d) { type(d, "Maximum number of records (-1=unlimited):", "0"); }, {},
             {"14:"}},
            {"record limit", [](QDialog *d) { type(d, "Maximum number of records (-1=unlimited):", "7"); }, {"14:7"},
             {}},
            {"queueing is not ignoring warnings", [](QDialog *d) { click(d, "Queue queries on server"); }, {"31:1"},
             {"26:"}},
            {"flags and texts",
             [](QDialog *d) {
                 // Six boxes that give a flag of 1 each. Option 30 is expected to be absent, as it
                 // belongs to left-justified integers, which are not clicked here; the
                 // user-defined case covers it.
                 for (const char *name : {"Include column names", "Omit string quotes", "Trim Chars", "Trim Varchars",
                                          "Implied decimal places", "Ignore Warnings"})
                     click(d, name);
                 type(d, "Default null:", "N"), type(d, "Date format:", "D"), type(d, "Time format:", "T");
                 type(d, "Timestamp format:", "S");
             },
             {"23:1", "32:1", "19:1", "33:1", "18:1", "26:1", "10:N", "11:D", "12:T", "13:S"}, {"30:"}},
            {"user defined",
             [](QDialog *d) { click(d, "User defined"), type(d, "Format:", "F"), click(d, "Left justify Ints"); },
             {"3:F", "30:1"}, {"21:", "23:"}},
            {"character set", [](QDialog *d) { click(d, "Choose"), type(d, "Charset:", "UTF-8"); }, {"34:UTF-8"}, {}},
            {"append", [](QDialog *d) { click(d, "Append exported data."); }, {"22:1"}, {"22:2"}},
            {"NRB keeps the text options back",
             [](QDialog *d) {
                 // Switches on the flags that the text format honours, including the queueing of
                 // option 31, so that the absent list below has something to prove.
                 for (const char *name : {"Include column names", "Omit string quotes", "Trim Chars", "Trim Varchars",
                                          "Implied decimal places", "Ignore Warnings", "Queue queries on server"})
                     click(d, name);
                 type(d, "Default null:", "N"), type(d, "Date format:", "D"), type(d, "Errors required to stop:", "4");
                 // Would give "14:7", as in the record limit case, if NRB did not hold it back.
                 type(d, "Maximum number of records (-1=unlimited):", "7");
                 // Last again, after the other options are set. Only the format itself is named as
                 // present, while the separator must be missing in both its forms, 21 and 36.
                 click(d, "NRB");
             },
             {"3:NRB"},
             {"21:", "36:", "23:", "32:", "19:", "33:", "18:", "26:", "31:", "10:", "11:", "15:", "14:", "34:"}},
        },
        "Table or Query:");
}

} // namespace
