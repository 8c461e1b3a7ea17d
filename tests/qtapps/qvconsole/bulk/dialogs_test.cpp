// The import and export dialogs without a server: the whole-number fields'
// keystrokes, the availability rules, the file choosers and the progress
// windows as a new job shows them.
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <vector>

#include "bulk_test.h"
#include "qtapps/qvconsole/bulk/qvc_exporter.h"
#include "qtapps/qvconsole/bulk/qvc_importer.h"
#include "qtapps/qvconsole/bulk/qvc_loader.h"
#include "qtapps/qvconsole/bulk/qvc_unloader.h"
#include "qtapps/qvconsole/exec/fake_shell.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/test_files.h"

namespace {

using bulktest::button;
using bulktest::enabled;
using bulktest::field;
using bulktest::ChooserSeen;
using bulktest::chooseFile;

// Counts (and swallows) a job's progress events.
class ProgressEventCounter : public QObject
{
public:
    explicit ProgressEventCounter(int type) : m_type(type) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type test comes first because the cast is valid just for this job's own event class.
        // Events of the same type with another value pass on to the job.
        if (event->type() != m_type || static_cast<BulkJobEvent *>(event)->value() != 1)
            return false;
        ++count;
        // Returning true stops the event here, so the job doesn't handle it and the test sees
        // nothing but the count.
        return true;
    }
    int count = 0;

private:
    int m_type;
};

// ---------------------------------------------------------------- validator

TEST(IntValidator, KeystrokesThatWouldLeaveNoWholeNumberInRangeAreRefused)
{
    // One step of a case. A non-empty text is typed and the key is then ignored.
    struct Key {
        Qt::Key key;
        QString text; // typed when not empty
    };
    const Key backspace{Qt::Key_Backspace, {}};
    const Key home{Qt::Key_Home, {}};
    const Key end{Qt::Key_End, {}};
    // Stands for a call of selectAll() in the loop below; no A is typed.
    const Key selectAll{Qt::Key_A, {}};
    auto type = [](const char *text) { return Key{Qt::Key_unknown, QString::fromLatin1(text)}; };
    // A case names the allowed range, the text the field starts with, the steps and the text that
    // must remain.
    const struct {
        int bottom, top;
        const char *start;
        std::vector<Key> keys;
        // In 1 to 32740, a 0 typed after 32740 would give 327400, so it is refused. In 1000 to
        // 2147483647, 10000 shrinks to 1000, but the next backspace would leave 100 and is
        // refused. With -1, a backspace would leave a bare minus sign and a 2 would give -12, so
        // both are refused. After 5, eight zeros fit (500000000); the ninth would pass the top,
        // and so would the tenth.
        const char *expected;
    } cases[] = {
        {1, 32740, "32740", {end, backspace}, "3274"},
        // The field never becomes empty by typing.
        {1, 32740, "32740", {end, backspace, backspace, backspace, backspace, backspace, backspace}, "3"},
        {1, 32740, "32740", {end, type("0")}, "32740"},
        {1000, 2147483647, "10000", {end, backspace}, "1000"},
        {1000, 2147483647, "10000", {end, backspace, backspace}, "1000"},
        {-1, 2147483647, "-1", {end, backspace}, "-1"},
        {-1, 2147483647, "-1", {home, type("-")}, "-1"},
        {-1, 2147483647, "-1", {end, backspace, type("2")}, "-1"},
        {-1, 2147483647, "-1", {selectAll, type("0")}, "0"},
        {-1, 2147483647, "-1", {selectAll, type("2147483647")}, "2147483647"},
        {-1, 2147483647, "5", {end, type("0000000000")}, "500000000"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.start);
        // Each case gets a new field and validator, so neither text nor selection carries over.
        QLineEdit edit;
        QMyIntValidator validator(each.bottom, each.top, nullptr);
        edit.setValidator(&validator);
        edit.setText(QString::fromLatin1(each.start));
        for (const Key &key : each.keys) {
            // Text is looked at first, since typed steps carry Key_unknown, which would mean
            // nothing as a key press.
            if (!key.text.isEmpty())
                QTest::keyClicks(&edit, key.text);
            else if (key.key == Qt::Key_A)
                edit.selectAll();
            else
                QTest::keyClick(&edit, key.key);
        }
        EXPECT_EQ(edit.text(), QString::fromLatin1(each.expected));
    }
    // Text a program sets stays as set.
    QLineEdit edit;
    QMyIntValidator validator(1, 32740, nullptr);
    edit.setValidator(&validator);
    // 0 lies below the bottom of 1, yet setText() doesn't ask the validator, unlike a keystroke.
    edit.setText(QStringLiteral("0"));
    EXPECT_EQ(edit.text(), "0");
}

// ---------------------------------------------------------------- availability

using Act = std::function<void(QDialog *)>;

// QAbstractButton::click() does nothing on a disabled button, so a case has to click whatever
// enables a control before it clicks the control itself.
void click(QDialog *dialog, const char *name)
{
    button(dialog, QString::fromLatin1(name))->click();
}

// setText() works on a disabled field too, so here, unlike with click(), the order of the steps
// doesn't depend on what is enabled. It emits textChanged() but not textEdited().
void type(QDialog *dialog, const char *name, const char *text)
{
    field(dialog, QString::fromLatin1(name))->setText(QString::fromLatin1(text));
}

// What one case does to a new dialog and which controls must then be enabled or disabled. Controls
// left out of the map aren't checked, so a case can name just the ones its choice is about.
struct AvailabilityCase {
    const char *name;
    Act act;
    std::map<QString, bool> expected;
};

// Asks make for a new dialog per case, so that the clicks of one case can't influence the next.
// The dialog comes back as a plain pointer: the caller keeps the job behind it alive. A control
// that can't be found fails the test under the name of the case.
void checkAvailability(const std::function<QDialog *()> &make, const std::vector<AvailabilityCase> &cases)
{
    for (const AvailabilityCase &each : cases) {
        SCOPED_TRACE(each.name);
        QDialog *dialog = make();
        each.act(dialog);
        for (const auto &[name, expected] : each.expected)
            EXPECT_EQ(enabled(dialog, name), expected) << name.toStdString();
    }
}

// Controls that are enabled in a new import dialog and disabled once NRB is chosen. The test
// copies the names into the expected maps of both cases, so a control added to the dialog under
// this rule needs one entry here.
const char *const importRule5[] = {
    "Date format:", "Time format:", "Timestamp format:", "Century:", "Truncate column", "Default null:",
    "Start record:", "Start byte:", "Start line:", "Errors required to stop:", "Errors required to log (0=all):",
    "Error log file:", "Error log file: ...", "Ignore Warnings", "Write errors to OXA_IMPORT_ERRORS",
    "Load no nulls", "Trim Varchars", "Implied decimal places", "Decimal:", "Thousands separator:",
    "Currency symbol:", "Excluded Columns:", "Use default Column names", "Column names in first line of file",
    "Take column names from file", "Column Types:", "Use Checkpoints"};
// In the two cases that use it, this list behaves like the one above: enabled in a new dialog,
// disabled for NRB.
const char *const importRule6[] = {"Truncate row", "Field delimiter:", "Naive delimiting",
                                   "Separator terminated rows", "Zero length strings"};

TEST(ImportDialog, ControlsAreAvailableWhileTheChoicesUseThem)
{
    // Holds every job until the test ends, because each dialog is reached through its job. When
    // the vector grows it moves the pointers and not the jobs, so dialogs handed out earlier stay
    // valid.
    std::vector<std::unique_ptr<Importer>> jobs;
    auto make = [&jobs]() -> QDialog * {
        // Both arguments are null: the rules under test need neither a window nor a connection.
        jobs.push_back(std::make_unique<Importer>(nullptr, nullptr));
        return jobs.back()->dialog();
    };
    // The state before any click. Import waits for a file and a table, and the sampling,
    // checkpoint, character set and format controls wait for the choice that uses them.
    std::map<QString, bool> fresh = {
        {"Import", false}, {"Format:", false}, {"Charset:", false}, {"Max NRB Record size:", false},
        {"Sample rows", false}, {"Sample bytes", false}, {"Sample rows size", false}, {"Sample bytes size", false},
        {"Varchar threshold", false}, {"Column Name File:", false}, {"Column Name File: ...", false},
        {"Checkpoint name (in OXA_IMPORT_CHECKPOINT):", false}, {"Restart Checkpoint", false},
        {"Checkpoint Frequency:", false}, {"Pad with nulls", false}, {"Create table", true},
        {"Maximum number of records (-1=unlimited):", true}, {"Codepoint for unknown:", true},
        {"Filename:", true}, {"Table:", true}, {"Load Settings", true}, {"Save Settings", true}, {"Cancel", true}};
    for (const char *name : importRule5)
        fresh[name] = true;
    for (const char *name : importRule6)
        fresh[name] = true;
    // What NRB leaves enabled, plus the record size, which it switches on: that field is disabled
    // in a new dialog. The two loops below add what it turns off.
    std::map<QString, bool> nrb = {{"Max NRB Record size:", true},
                                   {"Codepoint for unknown:", true},
                                   {"Maximum number of records (-1=unlimited):", true},
                                   {"Log file:", true}};
    for (const char *name : importRule5)
        nrb[name] = false;
    for (const char *name : importRule6)
        nrb[name] = false;
    // The steps in a case are joined by the comma operator, which runs them from left to right.
    // Order matters: Restart Checkpoint, for example, can be clicked only after Use Checkpoints
    // has enabled it. Where two choices compete, the cases show which one wins: Create table keeps
    // Restart Checkpoint disabled even with checkpoints on, and User defined disables Create table
    // together with its sampling controls.
    checkAvailability(
        make,
        {
            {"fresh", [](QDialog *) {}, fresh},
            {"file and table", [](QDialog *d) { type(d, "Filename:", "a.csv"), type(d, "Table:", "T"); },
             {{"Import", true}}},
            {"user defined without a format",
             [](QDialog *d) { type(d, "Filename:", "a.csv"), type(d, "Table:", "T"), click(d, "User defined"); },
             {{"Import", false}, {"Format:", true}, {"Create table", false}}},
            {"user defined with a format",
             [](QDialog *d) {
                 type(d, "Filename:", "a.csv"), type(d, "Table:", "T"), click(d, "User defined");
                 // One space is enough to enable Import, so the format is tested for being empty
                 // and isn't trimmed first.
                 type(d, "Format:", " ");
             },
             {{"Import", true}}},
            {"table cleared",
             [](QDialog *d) { type(d, "Filename:", "a.csv"), type(d, "Table:", "T"), type(d, "Table:", ""); },
             {{"Import", false}}},
            {"NRB", [](QDialog *d) { click(d, "NRB"); }, nrb},
            {"create table",
             [](QDialog *d) { click(d, "Create table"); },
             {{"Sample rows", true}, {"Sample bytes", true}, {"Sample rows size", true},
              {"Sample bytes size", false}, {"Varchar threshold", true}}},
            {"create table with checkpoints",
             [](QDialog *d) { click(d, "Use Checkpoints"), click(d, "Create table"); },
             {{"Restart Checkpoint", false}, {"Checkpoint name (in OXA_IMPORT_CHECKPOINT):", true},
              {"Checkpoint Frequency:", true}}},
            {"sample bytes",
             [](QDialog *d) { click(d, "Create table"), click(d, "Sample bytes"); },
             {{"Sample rows size", false}, {"Sample bytes size", true}}},
            {"user defined after create table",
             [](QDialog *d) { click(d, "Use Checkpoints"), click(d, "Create table"), click(d, "User defined"); },
             {{"Create table", false}, {"Sample rows", false}, {"Sample bytes", false},
              {"Sample rows size", false}, {"Restart Checkpoint", false}}},
            {"restart, then delete",
             [](QDialog *d) {
                 // The frequency is enabled in the case that uses checkpoints without a restart.
                 // Here it is disabled, and Restart Checkpoint stays checked although deleting the
                 // data disables it.
                 click(d, "Use Checkpoints"), click(d, "Restart Checkpoint"), click(d, "Delete existing data");
             },
             {{"Restart Checkpoint", false}, {"Checkpoint Frequency:", false}}},
            {"column names from a file",
             [](QDialog *d) { click(d, "Take column names from file"); },
             {{"Column Name File:", true}, {"Column Name File: ...", true}}},
            {"chosen character set", [](QDialog *d) { click(d, "Choose"); }, {{"Charset:", true}}},
        });
    // What the rules leave alone keeps its value.
    QDialog *d = make();
    // From here on one dialog takes all the clicks, so each check builds on the state the earlier
    // ones left. Restart Checkpoint is disabled by the last click but must keep its check mark.
    click(d, "Use Checkpoints"), click(d, "Restart Checkpoint"), click(d, "Delete existing data");
    EXPECT_TRUE(button(d, "Restart Checkpoint")->isChecked());
    click(d, "Create table"), click(d, "Sample bytes");
    // Creating the table and deleting the data are independent choices: clicking one doesn't
    // uncheck the other.
    EXPECT_TRUE(button(d, "Delete existing data")->isChecked());
    click(d, "Append imported data");
    EXPECT_TRUE(button(d, "Sample bytes")->isChecked());
    // Disables Create table, as the cases above show, while its check mark stays for the time
    // another format is chosen.
    click(d, "User defined");
    EXPECT_TRUE(button(d, "Create table")->isChecked());
}

TEST(ExportDialog, ControlsAreAvailableWhileTheFormatUsesThem)
{
    // Jobs are kept to the end for the same reason as in the import test: their dialogs are used
    // after make returns.
    std::vector<std::unique_ptr<Exporter>> jobs;
    auto make = [&jobs]() -> QDialog * {
        jobs.push_back(std::make_unique<Exporter>(nullptr, nullptr));
        return jobs.back()->dialog();
    };
    // Enabled for a delimited export and disabled for NRB, including the two character set buttons
    // Default and Choose.
    const char *const notNrb[] = {"Date format:", "Time format:", "Timestamp format:", "Omit string quotes",
                                  "Implied decimal places", "Errors required to stop:",
                                  "Errors required to log (0=all):", "Ignore Warnings",
                                  "Maximum number of records (-1=unlimited):", "Queue queries on server", "Default",
                                  "Choose"};
    // These have the same two states as the list above. They are kept apart because they belong to
    // delimited files; the user defined case checks that with the field delimiter, which it
    // expects disabled.
    const char *const delimited[] = {"Field delimiter:", "Include column names", "Default null:", "Trim Chars",
                                     "Trim Varchars"};
    // Format and Left justify Ints are disabled here because Delimited is the format a new dialog
    // starts with; User defined enables both.
    std::map<QString, bool> fresh = {{"Export", false}, {"Format:", false}, {"Left justify Ints", false},
                                     {"Charset:", false}, {"Log file:", true}};
    // The NRB case clicks Choose before NRB. Choose alone would enable the character set field, so
    // a disabled field shows that the format overrides that choice.
    std::map<QString, bool> nrb = {{"Format:", false}, {"Left justify Ints", false}, {"Charset:", false}};
    // The comma puts both assignments into the loop body, so one pass fills both maps.
    for (const char *name : notNrb)
        fresh[name] = true, nrb[name] = false;
    for (const char *name : delimited)
        fresh[name] = true, nrb[name] = false;
    // A file name of one space is enough for Export, so this field isn't trimmed before the test
    // either.
    checkAvailability(
        make,
        {
            {"fresh", [](QDialog *) {}, fresh},
            {"file and table", [](QDialog *d) { type(d, "Filename:", " "), type(d, "Table or Query:", "T"); },
             {{"Export", true}}},
            {"user defined",
             [](QDialog *d) {
                 // File and table are filled in, so what keeps Export disabled is the empty format
                 // alone. The next case adds a format and expects it enabled.
                 type(d, "Filename:", "a"), type(d, "Table or Query:", "T"), click(d, "User defined");
             },
             {{"Export", false}, {"Format:", true}, {"Left justify Ints", true}, {"Field delimiter:", false}}},
            {"user defined with a format",
             [](QDialog *d) {
                 type(d, "Filename:", "a"), type(d, "Table or Query:", "T"), click(d, "User defined");
                 type(d, "Format:", "F");
             },
             {{"Export", true}}},
            {"NRB", [](QDialog *d) { click(d, "Choose"), click(d, "NRB"); }, nrb},
            {"chosen character set", [](QDialog *d) { click(d, "Choose"); }, {{"Charset:", true}}},
        });
    QDialog *d = make();
    // A new dialog's defaults. Controls are found by their exact visible text, so the full stop in
    // "Delete existing data." is part of the name; the import dialog's button has none.
    EXPECT_TRUE(button(d, "Delimited")->isChecked());
    EXPECT_TRUE(button(d, "Delete existing data.")->isChecked());
    EXPECT_EQ(field(d, "Maximum number of records (-1=unlimited):")->text(), "-1");
    EXPECT_EQ(field(d, "Errors required to stop:")->text(), "1");
    EXPECT_EQ(field(d, "Errors required to log (0=all):")->text(), "0");
    EXPECT_EQ(field(d, "Field delimiter:")->text(), ",");
}

// ---------------------------------------------------------------- choosers

TEST(Choosers, OfferTheirFiltersAndRememberTheDataFilesFolder)
{
    // Installs a configuration of the test's own for the dialogs to read and write. It is declared
    // before them and so destroyed after them.
    bulktest::Settings settings;
    QTemporaryDir folder;
    auto scratch = [&folder](const char *name) { return folder.filePath(QString::fromLatin1(name)); };
    // Both folders have to exist for a chooser to open in them.
    QDir().mkpath(scratch("data"));
    QDir().mkpath(scratch("last"));
    const QString data = scratch("data/in.nrb");
    // The two files chosen in open mode are written beforehand. The log file is chosen in save
    // mode and needn't exist.
    qvctest::writeBytes(data, "x");
    qvctest::writeBytes(scratch("data/names.csv"), "x");
    // Where the first chooser must open, as no data file folder has been remembered yet.
    settings->setString("recentfiles/lastdirectory", scratch("last"));

    const QString importFilters = "Text files (*.txt);;Delimited files (*.csv);;NRB files (*.nrb);;All files (*.*)";
    const QString logFilters = "Log files (*.log);;Text files (*.txt);;All files (*.*)";
    Importer importer(nullptr, nullptr);
    QDialog *d = importer.dialog();
    // The rows run in order on one dialog and depend on each other. The first takes a file from
    // the data folder, and from then on each chooser must open there. A row without a format
    // leaves the dialog's format as it was.
    const struct {
        const char *format;  // clicked first, when set
        const char *button;
        const char *title;
        QString filters;
        const char *selected;
        bool saves;
        // An empty name makes chooseFile() cancel the dialog instead of choosing.
        QString chosen;
        const char *field;
        QString startsIn;
    } cases[] = {
        {"NRB", "Filename: ...", "Import File", importFilters, "NRB files (*.nrb)", false, data, "Filename:",
         scratch("last")},
        {"User defined", "Filename: ...", "Import File", importFilters, "All files (*.*)", false, QString(),
         "Filename:", scratch("data")},
        {"Delimited", "Filename: ...", "Import File", importFilters, "Delimited files (*.csv)", false, QString(),
         "Filename:", scratch("data")},
        {"Take column names from file", "Column Name File: ...", "Column Names File",
         "Text files (*.txt);;Delimited files (*.csv);;All files (*.*)", "Delimited files (*.csv)", false,
         scratch("data/names.csv"), "Column Name File:", scratch("data")},
        {nullptr, "Error log file: ...", "Error Log File", "Text files (*.txt);;Error files (*.err);;All files (*.*)",
         "Error files (*.err)", false, QString(), "Error log file:", scratch("data")},
        {nullptr, "Log file: ...", "Import File", logFilters, "Log files (*.log)", true, scratch("run.log"),
         "Log file:", scratch("data")},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.button);
        if (each.format)
            click(d, each.format);
        // Read before the click, so that a cancelled chooser can be checked to leave the field
        // alone. In the second row, for instance, the field still holds the data file from the
        // first.
        const QString before = field(d, QString::fromLatin1(each.field))->text();
        qvctest::ModalAnswerer answerer;
        ChooserSeen seen;
        // The answer has to be in place before the click, because the chooser is modal and the
        // click doesn't return until it has closed.
        chooseFile(answerer, &seen, each.chosen);
        click(d, each.button);
        EXPECT_EQ(seen.title, each.title);
        EXPECT_EQ(seen.filters.join(";;"), each.filters);
        EXPECT_EQ(seen.selected, each.selected);
        EXPECT_EQ(seen.saves, each.saves);
        EXPECT_TRUE(seen.confirmsOverwrite);
        // Shows the folder carried over between rows: the first row starts in "last", the later
        // ones in "data".
        EXPECT_EQ(seen.directory, each.startsIn);
        EXPECT_EQ(field(d, QString::fromLatin1(each.field))->text(), each.chosen.isEmpty() ? before : each.chosen);
    }
    // Only the data file's chooser moved the folder.
    EXPECT_EQ(settings->getString("options/qvimport/directory", QString()), scratch("data"));

    // Export: the file chooser saves, preselects by format and keeps its
    // folder for both choosers, also in a later dialog; the log chooser
    // takes an existing file without asking.
    const QString out = scratch("out/x.csv");
    QDir().mkpath(scratch("out"));
    {
        // The block ends this exporter's life before the next one is made, so the second can know
        // the folder only from the settings.
        Exporter exporter(nullptr, nullptr);
        qvctest::ModalAnswerer answerer;
        ChooserSeen seen;
        // User defined makes the chooser preselect all files, while the default format used
        // further down preselects the delimited ones.
        click(exporter.dialog(), "User defined");
        chooseFile(answerer, &seen, out);
        click(exporter.dialog(), "Filename: ...");
        EXPECT_EQ(seen.title, "Export File");
        EXPECT_EQ(seen.filters.join(";;"), importFilters);
        EXPECT_EQ(seen.selected, "All files (*.*)");
        EXPECT_TRUE(seen.saves);
        EXPECT_TRUE(seen.confirmsOverwrite);
        EXPECT_EQ(field(exporter.dialog(), "Filename:")->text(), out);
    }
    Exporter exporter(nullptr, nullptr);
    // Both choosers are cancelled, so the second starts from the same stored folder as the first.
    for (const char *chooser : {"Filename: ...", "Log file: ..."}) {
        SCOPED_TRACE(chooser);
        qvctest::ModalAnswerer answerer;
        ChooserSeen seen;
        chooseFile(answerer, &seen, QString());
        click(exporter.dialog(), chooser);
        EXPECT_EQ(seen.directory, scratch("out"));
        EXPECT_EQ(seen.selected, QString(chooser).startsWith("Log") ? "Log files (*.log)" : "Delimited files (*.csv)");
        // The export dialog's log chooser switches the overwrite question off. The import
        // dialog's, checked in the table above, leaves it on.
        EXPECT_EQ(seen.confirmsOverwrite, !QString(chooser).startsWith("Log"));
    }
}

// ---------------------------------------------------------------- progress windows

TEST(ProgressWindows, StartHiddenWithEmptyValuesAndNoCloseButton)
{
    // The progress windows belong to the jobs, so the jobs are locals that last for the whole
    // test.
    Importer importer(nullptr, nullptr);
    Exporter exporter(nullptr, nullptr);
    Loader loader(nullptr, nullptr);
    Unloader unloader(nullptr, nullptr);
    // values holds the captions in the order in which the window creates them; another and abort
    // are the texts of its two buttons.
    const struct {
        QDialog *window;
        const char *title;
        QStringList values;
        const char *another;
        const char *abort;
    } cases[] = {
        {importer.progressDialog(), "Import Progress",
         {"File:", "File size:", "Bytes imported:", "Rows imported:", "Percent complete:", "Time elapsed:",
          "Estimated time remaining:"},
         "Another Import", "Abort Import"},
        {exporter.progressDialog(), "Export Progress", {"File:", "Rows exported:", "Time elapsed:"},
         "Another Export", "Abort Export"},
        {loader.progressDialog(), "Load Progress",
         {"File:", "File size:", "Progress", "Bytes loaded:", "Rows loaded:", "Records rejected:", "Percent complete:",
          "Time elapsed:", "Estimated time remaining:"},
         "Another Load", "Abort Load"},
        {unloader.progressDialog(), "Unload Progress",
         {"File:", "Rows unloaded:", "Bytes unloaded:", "Time elapsed:"}, "Another Unload", "Abort Unload"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.title);
        EXPECT_FALSE(each.window->isVisible());
        EXPECT_FALSE(each.window->isModal());
        EXPECT_EQ(each.window->windowTitle(), each.title);
        // Qt needs CustomizeWindowHint to be set before a title bar button can be left out, so the
        // two flags are checked together.
        EXPECT_FALSE(each.window->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(each.window->windowFlags() & Qt::CustomizeWindowHint);
        QStringList captions;
        // The object name tells the two kinds of label apart. A label without one is a caption,
        // and one with a name shows a value, which has to be empty before a run.
        for (QLabel *label : each.window->findChildren<QLabel *>()) {
            if (label->objectName().isEmpty())
                captions << label->text();
            else
                EXPECT_TRUE(label->text().isEmpty()) << label->objectName().toStdString();
        }
        // Compares the order as well as the texts: findChildren() returns siblings in the order
        // they were added to their parent.
        EXPECT_EQ(captions, each.values);
        QStringList buttons;
        // The state is written into the text, as in "Another Import (disabled)", so that a single
        // comparison covers the texts, the order and which button can be pressed.
        for (QPushButton *button : each.window->findChildren<QPushButton *>())
            buttons << button->text() + (button->isEnabled() ? "" : " (disabled)");
        EXPECT_EQ(buttons, QStringList({QString(each.another) + " (disabled)", QString(each.abort)}));
    }
}

// The import and export libraries tell whole seconds of the wall clock,
// which can move on twice within a few milliseconds: the GUI thread still
// gets at most one progress event a second, by the job's own clock.
TEST(ProgressWindows, PostAtMostOneProgressEventASecond)
{
    // Static, so that the clock function below can read it without a capture.
    static qint64 now = 0;
    // The clock is shared by all jobs, so the real one is kept here and put back at the end for
    // the tests that follow.
    const auto realClock = BulkJob::progressClock;
    BulkJob::progressClock = [] { return now; };
    Importer importer(nullptr, nullptr);
    Exporter exporter(nullptr, nullptr);
    // A step: the job's clock, the library's elapsed seconds, the progress
    // events posted so far.
    const struct {
        // Traced by the clock: 0 posts the first event, and 5 and 999 are less than a second
        // later. 1000 posts the second, while 1400 and 1999 are 400 and 999 ms after it. 2500
        // posts the third; 2600 is only 100 ms later and posts nothing, although the library's
        // seconds went from 2 to 3. 9000 posts the fourth, and 9001 comes too early.
        qint64 clockMs;
        int elapsed;
        // A running total, not the number posted by this step.
        int posted;
    } steps[] = {
        {0, 0, 1},    {5, 1, 1},    {999, 1, 1},  {1000, 1, 2}, {1400, 2, 2},
        {1999, 2, 2}, {2500, 2, 3}, {2600, 3, 3}, {9000, 9, 4}, {9001, 9, 4},
    };
    const struct {
        // The two callbacks take different arguments, so each is wrapped in a function of the
        // elapsed seconds. The row and byte numbers are arbitrary, as the test looks only at how
        // many events arrive.
        BulkJob *job;
        int type;
        std::function<void(int)> step;
    } jobs[] = {
        {&importer, ImporterEvent::eventType,
         [&](int elapsed) { Importer::progressCallback(nullptr, &importer, 100, 10, 1000, elapsed); }},
        {&exporter, ExporterEvent::eventType,
         [&](int elapsed) { Exporter::progressCallback(nullptr, &exporter, 10, elapsed); }},
    };
    for (const auto &each : jobs) {
        SCOPED_TRACE(each.type);
        // A new counter for each job, so the total starts from 0 again. The exporter's steps also
        // start at clock 0 after the importer's ended at 9001, so the time of the last event has
        // to be kept per job.
        ProgressEventCounter posted(each.type);
        // An event filter on the job sees its events before the job itself does.
        each.job->installEventFilter(&posted);
        for (const auto &step : steps) {
            SCOPED_TRACE(step.clockMs);
            // Set before the callback, which reads the clock to decide whether to post.
            now = step.clockMs;
            each.step(step.elapsed);
            // Delivers the job's waiting events of this type at once. Without it the count would
            // lag behind until an event loop ran.
            QCoreApplication::sendPostedEvents(each.job, each.type);
            EXPECT_EQ(posted.count, step.posted);
        }
        each.job->removeEventFilter(&posted);
    }
    // Later tests must not run on the frozen clock.
    BulkJob::progressClock = realClock;
}

// ---------------------------------------------------------------- log files

TEST(LogFiles, EachCallAppendsAReportAndAFileThatCannotBeWrittenIsNamedInTheLogTab)
{
    // Stands in for the shell and collects what is written to its log tabs, each entry beginning
    // with the tab's name and a colon.
    exectest::FakeShell shell;
    QTemporaryDir folder;
    const QString log = folder.filePath("run.log");
    Importer importer(nullptr, nullptr);
    Exporter exporter(nullptr, nullptr);
    // The casts give both dialogs the same type, which the list in braces needs.
    for (QDialog *dialog : {static_cast<QDialog *>(importer.dialog()), static_cast<QDialog *>(exporter.dialog())}) {
        field(dialog, "Log file:")->setText(log);
        // Called by name through the meta-object system. invokeMethod() returns false when there
        // is no such slot, so a renamed slot fails here instead of passing unnoticed. The second
        // call must append to the first report and not replace it.
        ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "updateLogFile"));
        ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "updateLogFile"));
    }
    const QString text = QString::fromUtf8(qvctest::readBytes(log));
    // Both dialogs write to the same file, so two headings of each kind show that neither the
    // second call nor the other job overwrote anything.
    EXPECT_EQ(text.count("===========================\nImport\ntime:  "), 2);
    EXPECT_EQ(text.count("===========================\nExport\ntime:  "), 2);
    // A report that was written to its file leaves no message in the log tab.
    EXPECT_TRUE(shell.log.isEmpty());

    // No log file named: nothing written, nothing said.
    field(importer.dialog(), "Log file:")->setText("");
    ASSERT_TRUE(QMetaObject::invokeMethod(importer.dialog(), "updateLogFile"));
    EXPECT_TRUE(shell.log.isEmpty());

    // The folder "missing" is not created, so the file can't be opened for writing.
    const QString unwritable = folder.filePath("missing/run.log");
    field(importer.dialog(), "Log file:")->setText(unwritable);
    ASSERT_TRUE(QMetaObject::invokeMethod(importer.dialog(), "updateLogFile"));
    // Stops the test unless there is exactly one message, since the next check reads the first
    // entry.
    ASSERT_EQ(shell.log.size(), 1);
    // Compared only up to the colon after the file name, so the reason that follows may be worded
    // in any way.
    EXPECT_TRUE(shell.log[0].startsWith("Import / Export:The run report could not be added to the log file '" +
                                        unwritable + "': "))
        << shell.log[0].toStdString();
}

// ---------------------------------------------------------------- load and unload

const char *const loadNotNrb[] = {
    "Date format:", "Time format:", "Timestamp format:", "Truncate column strings which are too long",
    "Default null:", "Start record:", "Errors required to stop:", "Errors required to log (0=all):",
    "Error log file:", "Error log file: ...", "Load no nulls", "Trim Varchars", "Implied decimal places",
    "Decimal point:", "Thousands separator:", "Currency symbol:", "Excluded Columns:"};
// Enabled for delimited files alone; NRB and User defined both disable them. The list before this
// one differs in staying enabled for User defined.
const char *const loadDelimited[] = {"Field delimiter:", "Naive delimiting", "Separator terminated rows",
                                     "Truncate row (ignore extra fields)", "Pad with nulls (if not enough fields)",
                                     "Zero length strings"};
// Kept for the settings files; the loader has nothing to do with them.
const char *const loadUnused[] = {"Ignore Warnings", "Write errors to OXA_LOAD_ERRORS", "Max NRB Record size:"};
// Enabled whatever the format. Default and Choose are among them, whereas the export and unload
// dialogs disable those two for NRB.
const char *const loadAlways[] = {"Maximum number of records (-1=unlimited):", "Codepoint for unknown:",
                                  "Quote Character", "Preserve leading spaces", "Update statistics",
                                  "Filename:", "Table:", "Table: ...", "Append loaded data",
                                  "Delete existing data", "Log file:", "Default", "Choose"};

TEST(LoadDialog, ControlsAreAvailableWhileTheFormatUsesThem)
{
    // Keeps the jobs, and with them their dialogs, alive until the last check.
    std::vector<std::unique_ptr<Loader>> jobs;
    auto make = [&jobs]() -> QDialog * {
        jobs.push_back(std::make_unique<Loader>(nullptr, nullptr));
        return jobs.back()->dialog();
    };
    // One map per format: fresh is the delimited start, nrb and user are the states after a click
    // on the format. The loops below give each list its value in all three, so a control that
    // changes its rule moves from one list to another.
    std::map<QString, bool> fresh = {{"Load", false}, {"Format:", false}, {"Charset:", false}};
    std::map<QString, bool> nrb = {{"Format:", false}};
    std::map<QString, bool> user = {{"Format:", true}};
    for (const char *name : loadNotNrb)
        fresh[name] = true, nrb[name] = false, user[name] = true;
    for (const char *name : loadDelimited)
        fresh[name] = true, nrb[name] = false, user[name] = false;
    for (const char *name : loadUnused)
        fresh[name] = false, nrb[name] = false, user[name] = false;
    for (const char *name : loadAlways)
        fresh[name] = true, nrb[name] = true, user[name] = true;
    // Load follows the same condition in both directions: it is enabled once file and table are
    // filled and disabled again when the file name is cleared. A user defined format has to be
    // filled in as well.
    checkAvailability(
        make,
        {
            {"fresh", [](QDialog *) {}, fresh},
            {"file and table", [](QDialog *d) { type(d, "Filename:", " "), type(d, "Table:", "T"); },
             {{"Load", true}}},
            {"file cleared",
             [](QDialog *d) { type(d, "Filename:", "a"), type(d, "Table:", "T"), type(d, "Filename:", ""); },
             {{"Load", false}}},
            {"user defined without a format",
             [](QDialog *d) { type(d, "Filename:", "a"), type(d, "Table:", "T"), click(d, "User defined"); },
             user},
            {"user defined with a format",
             [](QDialog *d) {
                 // Adds the format that the previous case left empty, which is all that Load still
                 // needed.
                 type(d, "Filename:", "a"), type(d, "Table:", "T"), click(d, "User defined"), type(d, "Format:", "F");
             },
             {{"Load", true}}},
            {"NRB", [](QDialog *d) { click(d, "Choose"), click(d, "NRB"); }, nrb},
            {"chosen character set", [](QDialog *d) { click(d, "Choose"); }, {{"Charset:", true}}},
        });
    QDialog *d = make();
    // The map is keyed by pointer, so the order of the checks is arbitrary, which doesn't matter
    // as each looks up its own field. A disabled field such as the NRB record size still shows its
    // default.
    for (const auto &[name, value] : std::map<const char *, const char *>{
             {"Max NRB Record size:", "32740"}, {"Charset:", "ASCII"}, {"Errors required to stop:", "1"},
             {"Errors required to log (0=all):", "0"}, {"Start record:", "1"}, {"Field delimiter:", ","},
             {"Maximum number of records (-1=unlimited):", "-1"}, {"Quote Character", "\""},
             {"Decimal point:", "."}, {"Thousands separator:", ","}})
        EXPECT_EQ(field(d, name)->text(), value) << name;
    // One default from each of three separate choices: format, character set and what happens to
    // existing rows.
    for (const char *on : {"Delimited", "Default", "Append loaded data"})
        EXPECT_TRUE(button(d, on)->isChecked()) << on;
    EXPECT_EQ(d->windowTitle(), "Load Data");
    QStringList tabs;
    // jobs.back() is the loader that make() has just added, the one behind d.
    QTabWidget *pages = static_cast<Loader *>(jobs.back().get())->dialog()->tabWidget();
    for (int i = 0; i < pages->count(); ++i)
        tabs << pages->tabText(i);
    EXPECT_EQ(tabs, QStringList({"File", "Table", "Conversion", "Selection", "Handling", "Columns", "Log"}));
}

TEST(UnloadDialog, ControlsAreAvailableWhileTheFormatUsesThem)
{
    std::vector<std::unique_ptr<Unloader>> jobs;
    auto make = [&jobs]() -> QDialog * {
        jobs.push_back(std::make_unique<Unloader>(nullptr, nullptr));
        return jobs.back()->dialog();
    };
    // Disabled for NRB and for compressed NRB, and enabled for the delimited and user defined
    // formats.
    const char *const notNrb[] = {"Date format:", "Time format:", "Timestamp format:",
                                  "Omit string quotes (unless necessary)", "Implied decimal places", "Default",
                                  "Choose"};
    // Enabled for the delimited format alone.
    const char *const delimited[] = {"Field delimiter:", "Include column names", "Default null:", "Trim Chars",
                                     "Trim Varchars"};
    std::map<QString, bool> fresh = {{"Unload", false}, {"Format:", false}, {"Charset:", false}, {"Log file:", true}};
    // The cases that use this map click Choose first, so the character set field must be disabled
    // in spite of that choice.
    std::map<QString, bool> nrb = {{"Format:", false}, {"Charset:", false}};
    std::map<QString, bool> user = {{"Format:", true}};
    for (const char *name : notNrb)
        fresh[name] = true, nrb[name] = false, user[name] = true;
    for (const char *name : delimited)
        fresh[name] = true, nrb[name] = false, user[name] = false;
    // Plain and compressed NRB share one expected map. The last two cases go to NRB and back: the
    // dialog must return to its starting state, and when Choose was clicked beforehand the
    // character set field must be enabled again, which shows that NRB doesn't undo the choice.
    checkAvailability(
        make,
        {
            {"fresh", [](QDialog *) {}, fresh},
            {"file and table", [](QDialog *d) { type(d, "Filename:", " "), type(d, "Table or Query:", "T"); },
             {{"Unload", true}}},
            {"user defined", [](QDialog *d) {
                 // Uses the full user map, so it also checks that the delimited controls go off
                 // and the others stay on.
                 type(d, "Filename:", "a"), type(d, "Table or Query:", "T"), click(d, "User defined");
             }, user},
            {"user defined, format typed",
             [](QDialog *d) {
                 // With file, source and format all filled in, Unload becomes enabled.
                 type(d, "Filename:", "a"), type(d, "Table or Query:", "T"), click(d, "User defined");
                 type(d, "Format:", "F");
             },
             {{"Unload", true}}},
            {"NRB", [](QDialog *d) { click(d, "Choose"), click(d, "NRB"); }, nrb},
            {"compressed NRB", [](QDialog *d) { click(d, "Choose"), click(d, "Compressed NRB"); }, nrb},
            {"delimited again", [](QDialog *d) { click(d, "NRB"), click(d, "Delimited"); }, fresh},
            {"delimited again, chosen character set",
             [](QDialog *d) { click(d, "Choose"), click(d, "NRB"), click(d, "Delimited"); }, {{"Charset:", true}}},
        });
    QDialog *d = make();
    EXPECT_TRUE(button(d, "Delimited")->isChecked());
    EXPECT_TRUE(button(d, "Delete existing data.")->isChecked());
    // Neither character set button is checked at the start, while the load dialog starts with
    // Default checked.
    EXPECT_FALSE(button(d, "Default")->isChecked());
    EXPECT_FALSE(button(d, "Choose")->isChecked());
    EXPECT_EQ(field(d, "Field delimiter:")->text(), ",");
    QStringList tabs;
    // The tabs are read from the dialog made last and compared in their order from left to right.
    QTabWidget *pages = jobs.back()->dialog()->tabWidget();
    for (int i = 0; i < pages->count(); ++i)
        tabs << pages->tabText(i);
    EXPECT_EQ(tabs, QStringList({"File", "Source", "Date/Time", "Delimits", "Handling", "Log"}));
}

TEST(Choosers, LoadAndUnloadOfferTheirFormatsFilesAndRememberTheirFolders)
{
    // Starts from a configuration of the test's own, so the folders read at the end were stored by
    // these dialogs.
    bulktest::Settings settings;
    QTemporaryDir folder;
    const QString data = folder.filePath("in.nrb");
    // The load chooser opens an existing file, so it is written first; the unload file is chosen
    // in save mode.
    qvctest::writeBytes(data, "x");
    Loader loader(nullptr, nullptr);
    Unloader unloader(nullptr, nullptr);
    // Without a connection no compressed dumps are offered.
    const QString loadFilters = "Text files (*.txt);;Delimited files (*.csv);;NRB files (*.nrb);;All files (*.*)";
    const QString unloadFilters = "Text files (*.txt);;Delimited files (*.csv);;NRB files (*.nrb);;Compressed NRB "
                                  "files (*.znrb);;All files (*.*)";
    // The rows share two dialogs, so a format clicked in one row stays until a later row clicks
    // another. A null format clicks nothing.
    const struct {
        QDialog *dialog;
        const char *format;
        const char *button;
        const char *title;
        QString filters;
        const char *selected;
        bool saves;
        // False for the two log choosers, which save without asking about an existing file.
        bool confirms;
        QString chosen;
        const char *field;
    } cases[] = {
        {loader.dialog(), "NRB", "Filename: ...", "Load File", loadFilters, "NRB files (*.nrb)", false, true, data,
         "Filename:"},
        {loader.dialog(), "Delimited", "Filename: ...", "Load File", loadFilters, "Delimited files (*.csv)", false,
         true, QString(), "Filename:"},
        {loader.dialog(), "User defined", "Filename: ...", "Load File", loadFilters, "All files (*.*)", false, true,
         QString(), "Filename:"},
        {loader.dialog(), nullptr, "Error log file: ...", "Error Log File",
         "Text files (*.txt);;Error files (*.err);;All files (*.*)", "Error files (*.err)", false, true, QString(),
         "Error log file:"},
        {loader.dialog(), nullptr, "Log file: ...", "Load File", "Log files (*.log);;Text files (*.txt);;All files (*.*)",
         "Log files (*.log)", true, false, folder.filePath("load.log"), "Log file:"},
        {unloader.dialog(), "Compressed NRB", "Filename: ...", "Unload File", unloadFilters,
         "Compressed NRB files (*.znrb)", true, true, folder.filePath("out.znrb"), "Filename:"},
        {unloader.dialog(), "NRB", "Filename: ...", "Unload File", unloadFilters, "NRB files (*.nrb)", true, true,
         QString(), "Filename:"},
        {unloader.dialog(), "Delimited", "Filename: ...", "Unload File", unloadFilters, "Delimited files (*.csv)",
         true, true, QString(), "Filename:"},
        {unloader.dialog(), nullptr, "Log file: ...", "Unload File",
         "Log files (*.log);;Text files (*.txt);;All files (*.*)", "Log files (*.log)", true, false, QString(),
         "Log file:"},
    };
    for (const auto &each : cases) {
        // The same button text occurs in several rows, so the title is added to tell a failing
        // row's dialog.
        SCOPED_TRACE(std::string(each.title) + " " + each.button);
        if (each.format)
            click(each.dialog, each.format);
        // Taken before the click; the rows that cancel must end with the same text.
        const QString before = field(each.dialog, QString::fromLatin1(each.field))->text();
        qvctest::ModalAnswerer answerer;
        ChooserSeen seen;
        // Registered ahead of the click, which blocks in the modal chooser until the answer closes
        // it.
        chooseFile(answerer, &seen, each.chosen);
        click(each.dialog, each.button);
        EXPECT_EQ(seen.title, each.title);
        EXPECT_EQ(seen.filters.join(";;"), each.filters);
        EXPECT_EQ(seen.selected, each.selected);
        EXPECT_EQ(seen.saves, each.saves);
        EXPECT_EQ(seen.confirmsOverwrite, each.confirms);
        // An empty chosen name means the chooser was cancelled. The second and third rows
        // therefore expect in.nrb, taken in the first, to remain.
        EXPECT_EQ(field(each.dialog, QString::fromLatin1(each.field))->text(),
                  each.chosen.isEmpty() ? before : each.chosen);
    }
    // Only the choice of a data file moved a folder; the format is the
    // user's, whatever the name.
    EXPECT_EQ(settings->getString("options/qvloader/directory", QString()), folder.path());
    // Loading and unloading store their folders under separate keys, so one doesn't move the
    // other's.
    EXPECT_EQ(settings->getString("options/qvunloader/directory", QString()), folder.path());
    // The field still names in.nrb from the first row, yet the format clicked in the third row
    // stands.
    EXPECT_TRUE(button(loader.dialog(), "User defined")->isChecked());
}

TEST(LogFiles, TheLoadAndUnloadReportsGoToTheirLogFileAndTab)
{
    // Collects the messages for the log tabs, so the test can tell a report that reached its file
    // from one that didn't.
    exectest::FakeShell shell;
    QTemporaryDir folder;
    const QString log = folder.filePath("run.log");
    Loader loader(nullptr, nullptr);
    Unloader unloader(nullptr, nullptr);
    for (QDialog *dialog : {static_cast<QDialog *>(loader.dialog()), static_cast<QDialog *>(unloader.dialog())}) {
        field(dialog, "Log file:")->setText(log);
        // Invoked by name as a slot and called twice, so that the counts below show appending.
        ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "updateLogFile"));
        ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "updateLogFile"));
    }
    const QString text = QString::fromUtf8(qvctest::readBytes(log));
    EXPECT_EQ(text.count("===========================\nLoad\ntime:  "), 2);
    EXPECT_EQ(text.count("===========================\nUnload\ntime:  "), 2);
    // Neither job has run, so the names are empty and the counters are 0. The whole ending is
    // compared, blank lines included, because these reports are built from fixed parts. Two of
    // each are expected, one for each call.
    EXPECT_EQ(text.count("\n------\n\n------\nLoading to: \nLoad succeeded.\nRows loaded: 0.\nTime: 0 seconds.\n\n\n"), 2);
    EXPECT_EQ(text.count("\n------\nUnloading from: \nUnload succeeded.\nRows unloaded: 0.\nBytes unloaded: 0.\n"
                         "Time: 0 seconds.\n\n\n"),
              2);
    // Lies in a folder that doesn't exist, so opening the file fails.
    const QString unwritable = folder.filePath("missing/run.log");
    field(loader.dialog(), "Log file:")->setText(unwritable);
    ASSERT_TRUE(QMetaObject::invokeMethod(loader.dialog(), "updateLogFile"));
    // The four reports before this one reached their file without a message, so the failure must
    // be the first entry.
    ASSERT_EQ(shell.log.size(), 1);
    // These two jobs report under a tab name of their own, not under the import and export one.
    EXPECT_TRUE(shell.log[0].startsWith("Load / Unload:The run report could not be added")) << shell.log[0].toStdString();
}

} // namespace
