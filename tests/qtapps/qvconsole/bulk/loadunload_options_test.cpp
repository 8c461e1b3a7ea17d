// The set-up of the load and unload jobs: a table of dialog states against
// the settings the jobs hand the loader and unloader libraries, and the
// set-ups that stop before the server, run against a fake library.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include "bulk_test.h"
#include "fake_library.h"
#include "libs/lulcommon/lul_diag.h"
#include "qtapps/qvconsole/bulk/qvc_loader.h"
#include "qtapps/qvconsole/bulk/qvc_unloader.h"

namespace {

using bulktest::button;
using bulktest::field;

using Act = std::function<void(QDialog *)>;

// Replaces the field's whole text, so what a case types takes the place of the dialog's default or
// of what the fixture filled in. The label is the only key used to find the field, so a relabelled
// dialog needs the same change in the tables below.
void type(QDialog *d, const char *name, const QString &text)
{
    field(d, QString::fromUtf8(name))->setText(text);
}

// Goes through the button's own click, so a check box flips from its default instead of being set.
// A case that clicks one name once therefore also relies on how that box starts: "Update
// statistics" is off in a fresh load, and one click turns it into 1.
void click(QDialog *d, const char *name)
{
    button(d, QString::fromUtf8(name))->click();
}

// The set-up steps of a job, run on the test's thread.
template <class Job>
class Probe : public Job
{
public:
    // Both constructor arguments are null, as in settingsOf. The using lines below republish the
    // job's members as public, so that a test can call the steps one at a time and look at the
    // link and the failure text between them.
    Probe() : Job(nullptr, nullptr) {}
    using Job::failureText;
    using Job::link;
    using Job::setupTransfer;
    using Job::runTransfer;
    using Job::endTransfer;
};

// GoogleTest builds a new fixture for each TEST_F, so the folder, the data file and the fake
// library start fresh per test. The cases looped over inside one test share them, which is why
// those loops clear the recorded calls and set the library's fields again.
class LoadUnloadSetUp : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running. The file has to exist because the
    // set-up of a load stops when it cannot open its data file. Its content is flushed and the
    // file closed when the local QFile goes out of scope.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        dataFile = folder.filePath(QStringLiteral("in.csv"));
        QFile file(dataFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1,a\n");
    }

    // The settings of a dialog with a file and a table named, then acted on.
    template <class Job, class Settings>
    Settings settingsOf(const Act &act, const char *tableField)
    {
        // A new job and dialog for each call, so no option of one case leaks into the next.
        Job job(nullptr, nullptr);
        QDialog *d = job.dialog();
        field(d, QStringLiteral("Filename:"))->setText(dataFile);
        field(d, QString::fromUtf8(tableField))->setText(QStringLiteral("\"S\".\"T\""));
        // Runs after the file and table are filled in, so that a case can overwrite them, as the
        // query cases of the unload do with "Table or Query:".
        act(d);
        return job.dialogSettings();
    }

    // Removes the directory and the files in it when the fixture is destroyed.
    QTemporaryDir folder;
    QString dataFile;
    bulktest::FakeLibrary library;
};

// One row of the load table: what is done to a fresh dialog, and the check on the settings that
// come out. The name only labels a failure.
struct LoadCase {
    const char *name;
    Act act;
    std::function<void(const loader_settings &)> expect;
};

// Expected in two situations: when the default comma is left alone, and when a user format is
// chosen, even if a delimiter was typed.
void noSeparator(const loader_settings &s)
{
    EXPECT_EQ(s.field_separator.kind, lul_char_value::none);
}

// Builds a check for a separator handed over as one code point. The code is captured by value
// because the returned check runs long after this call has ended.
std::function<void(const loader_settings &)> separatorCode(int32_t code)
{
    return [code](const loader_settings &s) {
        EXPECT_EQ(s.field_separator.kind, lul_char_value::code);
        EXPECT_EQ(s.field_separator.code_point, code);
    };
}

TEST_F(LoadUnloadSetUp, AFreshLoadSetsUpForTheTableWithTheDialogsDefaults)
{
    // The empty action leaves the dialog as it opens, so the values below are its defaults carried
    // through to the settings.
    const loader_settings s = settingsOf<Loader, loader_settings>([](QDialog *) {}, "Table:");
    EXPECT_EQ(s.table, "\"S\".\"T\"");
    EXPECT_EQ(s.charset, "utf8");
    EXPECT_EQ(s.format, LOADER_FORMAT_TABLE);
    EXPECT_EQ(s.update_statistics, 0);
    EXPECT_EQ(s.max_conversion_errors, 0);
    EXPECT_EQ(s.blank_as_empty, 0);
    noSeparator(s);
    // These options must stay without a value, which differs from being 0: update_statistics and
    // blank_as_empty above are expected to hold a 0. The list takes pointers so that the optionals
    // are looked at in place, not copied.
    for (const std::optional<int32_t> *unset :
         {&s.truncate_table, &s.skip_records, &s.max_records, &s.quote_char, &s.decimal_point, &s.thousand_separator,
          &s.currency_symbol, &s.char_for_unknown, &s.naive_delimiting, &s.pad_short_records})
        EXPECT_FALSE(unset->has_value());
    EXPECT_FALSE(s.null_value || s.date_format || s.exclude_fields);
    EXPECT_TRUE(s.rejects_file.empty());
}

// Two numeric fields are shifted by one on their way to the library. Start record 10 becomes
// skip_records 9, as nine records come before it, while 0 and an empty field leave it unset. Five
// errors required to stop becomes max_conversion_errors 4, the number that may still pass.
TEST_F(LoadUnloadSetUp, LoadOptionsMapToTheLibrarysSettings)
{
    // In the escape case the C++ text "\\t" is a backslash and a t, as a user would type it, and
    // the job turns it into code 9. The text "09" is read as a number and gives the same 9,
    // whereas a lone "|" is taken as a character and gives its code, 124.
    const std::vector<LoadCase> cases = {
        {"tab by escape", [](QDialog *d) { type(d, "Field delimiter:", "\\t"); }, separatorCode(9)},
        {"tab by number", [](QDialog *d) { type(d, "Field delimiter:", "09"); }, separatorCode(9)},
        {"long separator", [](QDialog *d) { type(d, "Field delimiter:", "||"); },
         [](const loader_settings &s) {
             // Two characters do not fit in one code point, so the separator travels as text. The
             // unload treats the same entry differently and falls back to the comma. A quote of
             // two characters has no text form in the load and is left unset.
             EXPECT_EQ(s.field_separator.kind, lul_char_value::text);
             EXPECT_EQ(s.field_separator.bytes, "||");
         }},
        {"bar", [](QDialog *d) { type(d, "Field delimiter:", "|"); }, separatorCode(124)},
        {"comma is the default", [](QDialog *) {}, noSeparator},
        {"quote", [](QDialog *d) { type(d, "Quote Character", "'"); },
         [](const loader_settings &s) { EXPECT_EQ(s.quote_char, 39); }},
        {"two-character quote", [](QDialog *d) { type(d, "Quote Character", "''"); },
         [](const loader_settings &s) { EXPECT_FALSE(s.quote_char); }},
        {"decimal and thousands",
         [](QDialog *d) {
             type(d, "Decimal point:", ",");
             type(d, "Thousands separator:", ".");
             type(d, "Currency symbol:", "$");
         },
         [](const loader_settings &s) {
             // The settings hold character codes: 44 is the comma, 46 the full stop and 36 the
             // dollar sign.
             EXPECT_EQ(s.decimal_point, 44);
             EXPECT_EQ(s.thousand_separator, 46);
             EXPECT_EQ(s.currency_symbol, 36);
         }},
        {"start record 10", [](QDialog *d) { type(d, "Start record:", "10"); },
         [](const loader_settings &s) { EXPECT_EQ(s.skip_records, 9); }},
        {"start record 0", [](QDialog *d) { type(d, "Start record:", "0"); },
         [](const loader_settings &s) { EXPECT_FALSE(s.skip_records); }},
        {"start record empty", [](QDialog *d) { type(d, "Start record:", ""); },
         [](const loader_settings &s) { EXPECT_FALSE(s.skip_records); }},
        {"maximum records", [](QDialog *d) { type(d, "Maximum number of records (-1=unlimited):", "500"); },
         [](const loader_settings &s) { EXPECT_EQ(s.max_records, 500); }},
        {"empty maximum is unlimited", [](QDialog *d) { type(d, "Maximum number of records (-1=unlimited):", ""); },
         [](const loader_settings &s) { EXPECT_FALSE(s.max_records); }},
        {"errors to stop", [](QDialog *d) { type(d, "Errors required to stop:", "5"); },
         [](const loader_settings &s) { EXPECT_EQ(s.max_conversion_errors, 4); }},
        {"flags",
         [](QDialog *d) {
             click(d, "Delete existing data");
             click(d, "Update statistics");
             click(d, "Zero length strings");
             click(d, "Naive delimiting");
             click(d, "Pad with nulls (if not enough fields)");
         },
         [](const loader_settings &s) {
             // Of these five, truncate_table, naive_delimiting and pad_short_records have no value
             // until clicked, while the other two go from 0 to 1.
             EXPECT_EQ(s.truncate_table, 1);
             EXPECT_EQ(s.update_statistics, 1);
             EXPECT_EQ(s.blank_as_empty, 1);
             EXPECT_EQ(s.naive_delimiting, 1);
             EXPECT_EQ(s.pad_short_records, 1);
         }},
        {"formats and null",
         [](QDialog *d) {
             type(d, "Date format:", "DD/MM/YYYY");
             type(d, "Default null:", "NULL");
             type(d, "Codepoint for unknown:", "?");
         },
         [](const loader_settings &s) {
             EXPECT_EQ(s.date_format, "DD/MM/YYYY");
             EXPECT_EQ(s.null_value, "NULL");
             EXPECT_EQ(s.char_for_unknown, 63);
         }},
        {"chosen character set",
         [](QDialog *d) {
             click(d, "Choose");
             type(d, "Charset:", "LATIN1");
         },
         [](const loader_settings &s) { EXPECT_EQ(s.charset, "LATIN1"); }},
        {"chosen empty character set",
         [](QDialog *d) {
             // Choosing a character set but leaving it empty falls back to the default "utf8", so
             // the loader is not handed an empty name.
             click(d, "Choose");
             type(d, "Charset:", "");
         },
         [](const loader_settings &s) { EXPECT_EQ(s.charset, "utf8"); }},
        {"user format",
         [](QDialog *d) {
             // The delimiter is typed on purpose: with a user format the separators are part of
             // the format string, so the field must have no effect. The "\\n" in the format stays
             // a backslash and an n, unlike the escape in the delimiter field, which the job
             // converts.
             click(d, "User defined");
             type(d, "Format:", "%d,%s\\n");
             type(d, "Field delimiter:", "|");
         },
         [](const loader_settings &s) {
             EXPECT_EQ(s.format, LOADER_FORMAT_USER);
             EXPECT_EQ(s.format_string, "%d,%s\\n");
             noSeparator(s);
         }},
        {"error log file",
         [](QDialog *d) {
             type(d, "Error log file:", "bad.err");
             type(d, "Errors required to log (0=all):", "3");
         },
         [](const loader_settings &s) {
             // A relative name is resolved against the current directory before it is handed over.
             // The logging limit is passed as typed, 3 for 3, without the shift by one that the
             // stop count gets.
             EXPECT_EQ(s.rejects_file, QDir::current().absoluteFilePath("bad.err").toStdString());
             EXPECT_TRUE(s.rejects_append);
             EXPECT_EQ(s.rejects_limit, 3);
         }},
        {"nrb",
         [](QDialog *d) {
             // The log file is typed before NRB is clicked and the start record after it, so the
             // options have to be held back whichever comes first. In a text load, start record 3
             // would give skip_records 2.
             type(d, "Error log file:", "bad.err");
             click(d, "NRB");
             type(d, "Start record:", "3");
         },
         [](const loader_settings &s) {
             EXPECT_EQ(s.format, LOADER_FORMAT_NRB);
             EXPECT_FALSE(s.skip_records);
             // No value at all here, where a fresh text load has 0.
             EXPECT_FALSE(s.max_conversion_errors);
             EXPECT_TRUE(s.rejects_file.empty());
         }},
    };
    for (const LoadCase &each : cases) {
        // Adds the case's name to any failure below. The checks are non-fatal, so one failing row
        // does not hide the rows after it.
        SCOPED_TRACE(each.name);
        each.expect(settingsOf<Loader, loader_settings>(each.act, "Table:"));
    }
}

TEST_F(LoadUnloadSetUp, ANameThatIsNoTableAndAMissingFileStopTheLoadBeforeTheServer)
{
    // A null file stands for the fixture's existing one. The reason is compared as a beginning
    // only, since the message about a missing file goes on with a path in the temporary folder,
    // which changes from run to run.
    const struct {
        const char *table;
        const char *file;
        const char *reason;
    } cases[] = {
        {"S.T; drop table X", nullptr, "'S.T; drop table X' is not a table or schema.table name"},
        {"a.b.c", nullptr, "'a.b.c' is not a table or schema.table name"},
        {"S.T", "missing.csv", "cannot open data file '"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.table);
        Probe<Loader> job;
        QDialog *d = job.dialog();
        type(d, "Filename:", each.file ? folder.filePath(QString::fromUtf8(each.file)) : dataFile);
        type(d, "Table:", QString::fromUtf8(each.table));
        library.calls.clear();
        // Reading the dialog succeeds even with a bad name or file; both are turned down in
        // setupTransfer. The third case has a valid table name, so it gets as far as opening the
        // file.
        ASSERT_TRUE(job.readSettings());
        EXPECT_NE(job.setupTransfer(), 0);
        // Called after the failed set-up as well, to show that the ending does not send a
        // disconnect for a link that was never made.
        job.endTransfer();
        EXPECT_TRUE(library.calls.isEmpty()) << library.calls.join(" | ").toStdString();
        EXPECT_TRUE(job.failureText.startsWith(QString::fromUtf8(each.reason))) << job.failureText.toStdString();
    }
}

// The load's own connection on the console's link model: a server away for
// a moment is waited for, a link found dead before the set-up is made again
// first, and a login the server refuses ends the load at once.
TEST_F(LoadUnloadSetUp, ALoadMakesItsLinkBeforeItsSetUpOrEndsWithTheReason)
{
    // The same text serves as the fake's refusal in every case, so the expected failure text is
    // the server's own words. Whether the job tries again depends on the SQL state: 08001 is
    // retried, 28000 is not.
    const QString away = QStringLiteral("cannot connect to the server: 08001 Unable to connect to the server");
    const QString setUp = QStringLiteral("loader setup of S.T");
    // The refusals field counts the attempts turned down before one succeeds: 2 gives three
    // connect calls. With -1 the refusals do not run out, so the single connect of the last case
    // shows that the job gave up by itself.
    const struct {
        const char *name;
        int refusals;
        const char *state;
        bool dead;
        QStringList calls;
        bool up;
    } cases[] = {
        {"server up", 0, "", false, {"connect(4)", setUp, "disconnect"}, true},
        {"server back after two tries", 2, "08001", false,
         {"connect(4)", "connect(4)", "connect(4)", setUp, "disconnect"}, true},
        {"link dead before the set-up", 0, "", true, {"connect(4)", "disconnect", "connect(4)", setUp, "disconnect"},
         true},
        {"login refused", -1, "28000", false, {"connect(4)"}, false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        Probe<Loader> job;
        type(job.dialog(), "Filename:", dataFile);
        type(job.dialog(), "Table:", "S.T");
        library.calls.clear();
        // The library is shared by the cases, so its four fields are set anew for each, before the
        // set-up makes its first connection.
        library.refusals = each.refusals;
        library.refusal = away;
        library.refusalState = QString::fromLatin1(each.state);
        library.dead = each.dead;
        ASSERT_TRUE(job.readSettings());
        EXPECT_EQ(job.setupTransfer() == 0, each.up) << job.failureText.toStdString();
        // Has to be looked at before endTransfer, which closes a link that is up.
        EXPECT_EQ(job.link.state(), each.up ? LinkState::Connected : LinkState::Failed);
        job.endTransfer();
        // Compared after endTransfer so that the closing disconnect is part of the list. The
        // refused login has none, as there was no link to close.
        EXPECT_EQ(library.calls, each.calls) << library.calls.join(" | ").toStdString();
        if (!each.up) {
            EXPECT_EQ(job.failureText, away);
        }
    }
}

TEST_F(LoadUnloadSetUp, ALoadWhoseServerStaysAwayEndsWithTheReasonOnceTheRetryHasPassed)
{
    Probe<Loader> job;
    // Must be set before setupTransfer, which does the waiting. The short window lets the test end
    // soon while leaving time for more than one attempt.
    job.link.setRetryWindowMs(300);
    type(job.dialog(), "Filename:", dataFile);
    type(job.dialog(), "Table:", "S.T");
    library.refusals = -1;
    library.refusal = QStringLiteral("cannot connect to the server: 08001 Unable to connect to the server");
    library.refusalState = QStringLiteral("08001");
    ASSERT_TRUE(job.readSettings());
    EXPECT_NE(job.setupTransfer(), 0);
    job.endTransfer();
    // Only a lower bound, because the number of attempts that fit in the window depends on timing.
    EXPECT_GT(library.calls.count("connect(4)"), 1) << library.calls.join(" | ").toStdString();
    EXPECT_FALSE(library.calls.contains("loader setup of S.T"));
    EXPECT_EQ(job.failureText, library.refusal);
}

// A load is one transaction: one that meets a lost link in its run ends with
// the reason, the link lost, and nothing is sent again. The driver's words
// for any broken link are no cause.
TEST_F(LoadUnloadSetUp, ALoadWhoseLinkGoesInItsRunIsNotSentAgain)
{
    Probe<Loader> job;
    type(job.dialog(), "Filename:", dataFile);
    type(job.dialog(), "Table:", "S.T");
    // Breaks the link in the middle of the run: the set-up has already gone through when the hook
    // marks the link dead. It then adds the driver's record to the diagnostics and returns
    // non-zero, which makes the run fail.
    library.onLoaderRun = [this](loader_ctx *ctx) {
        library.dead = true;
        lul_diag_add_odbc_record(&ctx->diag, 0, "08S02", "[Brenvik][QV7 ODBC Driver]Session has been aborted",
                                 "Error when importing block");
        return 1;
    };
    ASSERT_TRUE(job.readSettings());
    ASSERT_EQ(job.setupTransfer(), 0) << job.failureText.toStdString();
    EXPECT_NE(job.runTransfer(), 0);
    // The order of the checks matters: the link is Lost with its reason after the run, and
    // endTransfer moves it on to Closed.
    EXPECT_EQ(job.link.state(), LinkState::Lost);
    EXPECT_EQ(job.link.reason(), "The link to the server was lost");
    job.endTransfer();
    EXPECT_EQ(job.link.state(), LinkState::Closed);
    // A single "loader run" proves that nothing was repeated, and no second connect means the job
    // did not try to bring the link back. The disconnect is still made for the lost link.
    EXPECT_EQ(library.calls, QStringList({"connect(4)", "loader setup of S.T", "loader run", "disconnect"}));
    // The SQL state and the context come from the driver's record, but its message has been
    // replaced by the link's own reason.
    EXPECT_EQ(job.failureText, ", SQL state:08S02, ODBC message:The link to the server was lost, context:Error when "
                               "importing block");
}

// The counterpart of LoadCase for the settings of the unloader.
struct UnloadCase {
    const char *name;
    Act act;
    std::function<void(const unloader_settings &)> expect;
};

TEST_F(LoadUnloadSetUp, AFreshUnloadOfATableSelectsItWhole)
{
    const unloader_settings s = settingsOf<Unloader, unloader_settings>([](QDialog *) {}, "Table or Query:");
    // A plain table name is turned into a query, as the unloader settings carry only a query. The
    // quotes in the name are kept.
    EXPECT_EQ(s.query, "select * from \"S\".\"T\"");
    EXPECT_EQ(s.charset, "UTF8");
    EXPECT_EQ(s.format, UNLOADER_FORMAT_DEFAULT);
    // The default comma is passed on as code 44, whereas the load leaves its separator unset for
    // the same default.
    EXPECT_EQ(s.field_separator, 44);
    EXPECT_FALSE(s.include_header);
    EXPECT_FALSE(s.null_value || s.date_format || s.naive_delimiting || s.trim_char);
}

TEST_F(LoadUnloadSetUp, UnloadOptionsMapToTheLibrarysSettings)
{
    // Takes an optional so that one helper can check both for a code and for no separator at all,
    // as after the delimiter field is emptied.
    auto separator = [](std::optional<int32_t> code) {
        return [code](const unloader_settings &s) { EXPECT_EQ(s.field_separator, code); };
    };
    // Keeps only the pointer, which is enough because the callers pass string literals.
    auto query = [](const char *text) {
        return [text](const unloader_settings &s) { EXPECT_EQ(s.query, text); };
    };
    // The trailing blanks and one semicolon are cut from a query, and nothing before that
    // semicolon: "a > 1 ;  " becomes "a > 1 " with its blank, and "select 1;;" keeps one
    // semicolon. Text that is neither a query nor a table name gives an empty query here, and the
    // set-up later refuses it.
    const std::vector<UnloadCase> cases = {
        {"tab by escape", [](QDialog *d) { type(d, "Field delimiter:", "\\t"); }, separator(9)},
        {"tab by number", [](QDialog *d) { type(d, "Field delimiter:", "09"); }, separator(9)},
        {"bar", [](QDialog *d) { type(d, "Field delimiter:", "|"); }, separator(124)},
        {"two characters", [](QDialog *d) { type(d, "Field delimiter:", "||"); }, separator(44)},
        {"empty", [](QDialog *d) { type(d, "Field delimiter:", ""); }, separator(std::nullopt)},
        {"query", [](QDialog *d) { type(d, "Table or Query:", "SELECT a, b from S.T where a > 1 ;  "); },
         query("SELECT a, b from S.T where a > 1 ")},
        {"query with two semicolons", [](QDialog *d) { type(d, "Table or Query:", "select 1;;"); },
         query("select 1;")},
        {"neither query nor table", [](QDialog *d) { type(d, "Table or Query:", "S.T where 1=1"); }, query("")},
        {"handling",
         [](QDialog *d) {
             type(d, "Default null:", "-");
             click(d, "Omit string quotes (unless necessary)");
             click(d, "Trim Chars");
             click(d, "Trim Varchars");
             click(d, "Implied decimal places");
             type(d, "Date format:", "YYYYMMDD");
         },
         [](const unloader_settings &s) {
             EXPECT_EQ(s.null_value, "-");
             // Set by the box for omitting string quotes; the load has a box of its own named for
             // this setting.
             EXPECT_EQ(s.naive_delimiting, 1);
             EXPECT_EQ(s.trim_char, 1);
             EXPECT_EQ(s.trim_varchar, 1);
             EXPECT_EQ(s.implied_dp, 1);
             EXPECT_EQ(s.date_format, "YYYYMMDD");
         }},
        {"header row", [](QDialog *d) { click(d, "Include column names"); },
         [](const unloader_settings &s) { EXPECT_TRUE(s.include_header); }},
        {"nrb",
         [](QDialog *d) {
             // The header and the date format are asked for first and NRB is clicked last, so the
             // checks show that both are dropped when the settings are built, along with the
             // separator.
             click(d, "Include column names");
             type(d, "Date format:", "YYYYMMDD");
             click(d, "NRB");
         },
         [](const unloader_settings &s) {
             EXPECT_EQ(s.format, UNLOADER_FORMAT_NRB);
             EXPECT_FALSE(s.include_header);
             EXPECT_FALSE(s.date_format);
             EXPECT_FALSE(s.field_separator);
         }},
        {"compressed nrb", [](QDialog *d) { click(d, "Compressed NRB"); },
         [](const unloader_settings &s) { EXPECT_EQ(s.format, UNLOADER_FORMAT_COMPRESSED_NRB); }},
        {"user format",
         [](QDialog *d) {
             click(d, "User defined");
             type(d, "Format:", "%d|%s\\n");
             click(d, "Choose");
             type(d, "Charset:", "LATIN1");
         },
         [](const unloader_settings &s) {
             EXPECT_EQ(s.format, UNLOADER_FORMAT_USER);
             EXPECT_EQ(s.format_string, "%d|%s\\n");
             EXPECT_EQ(s.charset, "LATIN1");
             // A comma would be set by default, but a user format carries its separators itself.
             EXPECT_FALSE(s.field_separator);
         }},
    };
    for (const UnloadCase &each : cases) {
        SCOPED_TRACE(each.name);
        each.expect(settingsOf<Unloader, unloader_settings>(each.act, "Table or Query:"));
    }
}

TEST_F(LoadUnloadSetUp, AnUnloadOfSomethingThatIsNeitherQueryNorTableStopsBeforeTheServer)
{
    // A valid table name with more text after it is refused, quoted or not. So is a statement that
    // begins with "with": it is not taken for a query.
    for (const char *text : {"S.T where 1=1", "\"S\".\"T\" x", "with q as (select 1) select * from q"}) {
        SCOPED_TRACE(text);
        Probe<Unloader> job;
        QDialog *d = job.dialog();
        type(d, "Filename:", dataFile);
        type(d, "Table or Query:", QString::fromUtf8(text));
        library.calls.clear();
        ASSERT_TRUE(job.readSettings());
        EXPECT_NE(job.setupTransfer(), 0);
        job.endTransfer();
        EXPECT_TRUE(library.calls.isEmpty()) << library.calls.join(" | ").toStdString();
        // The message repeats the entry as typed, so the whole text can be compared.
        EXPECT_EQ(job.failureText, "'" + QString::fromUtf8(text) + "' is neither a query nor a table or schema.table name");
    }
}

// The set-up and the header row go through the library in their order, and
// an append-mode output takes the place of a replaced file.
TEST_F(LoadUnloadSetUp, AnUnloadSetsUpConnectsAndWritesItsHeaderThroughTheLibrary)
{
    // The calls need no clearing, as this test runs one job on a fresh library.
    Probe<Unloader> job;
    QDialog *d = job.dialog();
    type(d, "Filename:", folder.filePath("out.csv"));
    type(d, "Table or Query:", "\"S\".\"T\"");
    click(d, "Include column names");
    ASSERT_TRUE(job.readSettings());
    EXPECT_EQ(job.setupTransfer(), 0) << job.failureText.toStdString();
    job.endTransfer();
    // The header is written within setupTransfer, since runTransfer is not called here. It comes
    // after the unloader's set-up, which in turn needs the connection.
    EXPECT_EQ(library.calls, QStringList({"connect(5)", "unloader setup of select * from \"S\".\"T\"",
                                          "unloader header of 10000", "disconnect"}));
}

} // namespace
