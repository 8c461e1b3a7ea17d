// The set-up of the load and unload jobs: a table of dialog states against
// a recording of the calls the jobs make to the loader and unloader
// libraries (recorded instead of made: no server, no library state).
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include "bulk_test.h"
#include "qtapps/qvconsole/bulk/qvc_loader.h"
#include "qtapps/qvconsole/bulk/qvc_lulcalls.h"
#include "qtapps/qvconsole/bulk/qvc_unloader.h"

namespace {

using bulktest::button;
using bulktest::field;

using Act = std::function<void(QDialog *)>;

struct Case {
    const char *name;
    Act act;
    QStringList present;
    QStringList absent; // whole calls, or a call's name and "("
};

class LoadUnloadSetUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        dataFile = folder.filePath(QStringLiteral("in.csv"));
        QFile file(dataFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1,a\n");
        lulcalls::recorder = [this](const QString &call) { calls << call; };
    }
    void TearDown() override { lulcalls::recorder = nullptr; }

    // The calls of one set-up, from a dialog with a file and a table named.
    template <class Job>
    QStringList setUp(const Act &act, const char *tableField, bool *ok = nullptr)
    {
        Job job(nullptr, nullptr);
        QDialog *d = job.dialog();
        field(d, QStringLiteral("Filename:"))->setText(dataFile);
        field(d, QString::fromUtf8(tableField))->setText(QStringLiteral("\"S\".\"T\""));
        act(d);
        calls.clear();
        const bool done = job.setupParams();
        if (ok)
            *ok = done;
        else
            EXPECT_TRUE(done) << job.runReport().toStdString();
        return calls;
    }

    template <class Job>
    void check(const std::vector<Case> &cases, const char *tableField)
    {
        for (const Case &each : cases) {
            SCOPED_TRACE(each.name);
            bulktest::expectCalls(setUp<Job>(each.act, tableField), each.present, each.absent);
        }
    }

    static void type(QDialog *d, const char *name, const QString &text)
    {
        field(d, QString::fromUtf8(name))->setText(text);
    }
    static void click(QDialog *d, const char *name) { button(d, QString::fromUtf8(name))->click(); }

    QTemporaryDir folder;
    QString dataFile;
    QStringList calls;
};

TEST_F(LoadUnloadSetUp, AFreshLoadMakesTheCallsInOrderAndSetsUpForTheTable)
{
    const QStringList made = setUp<Loader>([](QDialog *) {}, "Table:");
    EXPECT_EQ(made, QStringList({"loader_init()", "loader_set_update_statistics(0)",
                                 "loader_set_max_conversion_errors(0)", "loader_set_blank_as_empty(0)",
                                 "loader_set_progress_callback()", "loader_set_state_callback()", "connect",
                                 "loader_file_input_init()", "loader_setup_for_table(\"S\".\"T\", utf8)"}));
}

TEST_F(LoadUnloadSetUp, LoadOptionsMapToTheLibraryCalls)
{
    check<Loader>(
        {
            {"tab by escape", [](QDialog *d) { type(d, "Field delimiter:", "\\t"); },
             {"loader_set_field_separator(9)"}, {"loader_set_long_field_separator("}},
            {"tab by number", [](QDialog *d) { type(d, "Field delimiter:", "09"); },
             {"loader_set_field_separator(9)"}, {}},
            {"long separator", [](QDialog *d) { type(d, "Field delimiter:", "||"); },
             {"loader_set_long_field_separator(||)"}, {"loader_set_field_separator("}},
            {"bar", [](QDialog *d) { type(d, "Field delimiter:", "|"); }, {"loader_set_field_separator(124)"}, {}},
            {"comma is the default", [](QDialog *) {}, {},
             {"loader_set_field_separator(", "loader_set_long_field_separator("}},
            {"quote", [](QDialog *d) { type(d, "Quote Character", "'"); }, {"loader_set_quote_char(39)"}, {}},
            {"two-character quote", [](QDialog *d) { type(d, "Quote Character", "''"); }, {},
             {"loader_set_quote_char("}},
            {"decimal and thousands",
             [](QDialog *d) {
                 type(d, "Decimal point:", ",");
                 type(d, "Thousands separator:", ".");
                 type(d, "Currency symbol:", "$");
             },
             {"loader_set_decimal_point(44)", "loader_set_thousand_separator(46)", "loader_set_currency_symbol(36)"},
             {}},
            {"defaults of decimal and thousands", [](QDialog *) {}, {},
             {"loader_set_decimal_point(", "loader_set_thousand_separator(", "loader_set_currency_symbol("}},
            {"start record 10", [](QDialog *d) { type(d, "Start record:", "10"); }, {"loader_set_skip_records(9)"},
             {}},
            {"start record 0", [](QDialog *d) { type(d, "Start record:", "0"); }, {}, {"loader_set_skip_records("}},
            {"start record empty", [](QDialog *d) { type(d, "Start record:", ""); }, {},
             {"loader_set_skip_records("}},
            {"maximum records", [](QDialog *d) { type(d, "Maximum number of records (-1=unlimited):", "500"); },
             {"loader_set_max_records(500)"}, {}},
            {"empty maximum is unlimited",
             [](QDialog *d) { type(d, "Maximum number of records (-1=unlimited):", ""); }, {},
             {"loader_set_max_records("}},
            {"errors to stop", [](QDialog *d) { type(d, "Errors required to stop:", "5"); },
             {"loader_set_max_conversion_errors(4)"}, {}},
            {"flags",
             [](QDialog *d) {
                 click(d, "Delete existing data");
                 click(d, "Update statistics");
                 click(d, "Zero length strings");
                 click(d, "Naive delimiting");
                 click(d, "Pad with nulls (if not enough fields)");
             },
             {"loader_set_truncate_table(1)", "loader_set_update_statistics(1)", "loader_set_blank_as_empty(1)",
              "loader_set_naive_delimiting(1)", "loader_set_pad_short_records(1)"},
             {}},
            {"formats and null",
             [](QDialog *d) {
                 type(d, "Date format:", "DD/MM/YYYY");
                 type(d, "Default null:", "NULL");
                 type(d, "Codepoint for unknown:", "?");
             },
             {"loader_set_date_format(DD/MM/YYYY)", "loader_set_null_value(NULL)", "loader_set_char_for_unknown(63)"},
             {}},
            {"chosen character set",
             [](QDialog *d) {
                 click(d, "Choose");
                 type(d, "Charset:", "LATIN1");
             },
             {"loader_setup_for_table(\"S\".\"T\", LATIN1)"}, {}},
            {"chosen empty character set",
             [](QDialog *d) {
                 click(d, "Choose");
                 type(d, "Charset:", "");
             },
             {"loader_setup_for_table(\"S\".\"T\", utf8)"}, {}},
            {"user format",
             [](QDialog *d) {
                 click(d, "User defined");
                 type(d, "Format:", "%d,%s\\n");
                 type(d, "Field delimiter:", "|");
             },
             {"loader_setup(\"S\".\"T\", utf8, %d,%s\\n)"},
             {"loader_set_field_separator(", "loader_setup_for_table("}},
            {"nrb",
             [](QDialog *d) {
                 click(d, "NRB");
                 type(d, "Start record:", "3");
             },
             {"loader_nrb_input_init(, 999)", "loader_setup_nrb_input(\"S\".\"T\")"},
             {"loader_set_skip_records(", "loader_file_input_init(", "loader_set_max_conversion_errors("}},
        },
        "Table:");
}

TEST_F(LoadUnloadSetUp, ANameThatIsNoTableAndAMissingFileStopTheLoadBeforeTheServer)
{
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
        Loader job(nullptr, nullptr);
        QDialog *d = job.dialog();
        type(d, "Filename:", each.file ? folder.filePath(QString::fromUtf8(each.file)) : dataFile);
        type(d, "Table:", QString::fromUtf8(each.table));
        calls.clear();
        EXPECT_FALSE(job.setupParams());
        EXPECT_FALSE(calls.contains("connect"));
        EXPECT_TRUE(job.runReport().contains("Load Failed.\n" + QString::fromUtf8(each.reason)))
            << job.runReport().toStdString();
    }
}

TEST_F(LoadUnloadSetUp, AFreshUnloadOfATableSelectsItWhole)
{
    const QStringList made = setUp<Unloader>([](QDialog *) {}, "Table or Query:");
    EXPECT_EQ(made, QStringList({"unloader_init()", "unloader_set_field_separator(44)",
                                 "unloader_set_progress_callback()", "connect",
                                 "unloader_file_output_open(" + dataFile + ", , 300)",
                                 "unloader_setup_default_format(select * from \"S\".\"T\", UTF8)"}));
}

TEST_F(LoadUnloadSetUp, UnloadOptionsMapToTheLibraryCalls)
{
    check<Unloader>(
        {
            {"tab by escape", [](QDialog *d) { type(d, "Field delimiter:", "\\t"); },
             {"unloader_set_field_separator(9)"}, {}},
            {"tab by number", [](QDialog *d) { type(d, "Field delimiter:", "09"); },
             {"unloader_set_field_separator(9)"}, {}},
            {"bar", [](QDialog *d) { type(d, "Field delimiter:", "|"); }, {"unloader_set_field_separator(124)"}, {}},
            {"two characters", [](QDialog *d) { type(d, "Field delimiter:", "||"); },
             {"unloader_set_field_separator(44)"}, {}},
            {"empty", [](QDialog *d) { type(d, "Field delimiter:", ""); }, {}, {"unloader_set_field_separator("}},
            {"query",
             [](QDialog *d) { type(d, "Table or Query:", "SELECT a, b from S.T where a > 1 ;  "); },
             {"unloader_setup_default_format(SELECT a, b from S.T where a > 1 , UTF8)"}, {}},
            {"query with two semicolons", [](QDialog *d) { type(d, "Table or Query:", "select 1;;"); },
             {"unloader_setup_default_format(select 1;, UTF8)"}, {}},
            {"handling",
             [](QDialog *d) {
                 type(d, "Default null:", "-");
                 click(d, "Omit string quotes (unless necessary)");
                 click(d, "Trim Chars");
                 click(d, "Trim Varchars");
                 click(d, "Implied decimal places");
                 type(d, "Date format:", "YYYYMMDD");
             },
             {"unloader_set_null_value(-)", "unloader_set_naive_delimiting(1)", "unloader_set_trim_char(1)",
              "unloader_set_trim_varchar(1)", "unloader_set_implied_dp(1)", "unloader_set_date_format(YYYYMMDD)"},
             {}},
            {"header row", [](QDialog *d) { click(d, "Include column names"); },
             {"unloader_column_header(10000)"}, {}},
            {"nrb",
             [](QDialog *d) {
                 click(d, "Include column names");
                 type(d, "Date format:", "YYYYMMDD");
                 click(d, "NRB");
             },
             {"unloader_setup_nrb(select * from \"S\".\"T\")"},
             {"unloader_column_header(", "unloader_set_date_format(", "unloader_set_field_separator("}},
            {"compressed nrb", [](QDialog *d) { click(d, "Compressed NRB"); },
             {"unloader_setup_compressed_nrb(select * from \"S\".\"T\")"}, {}},
            {"user format",
             [](QDialog *d) {
                 click(d, "User defined");
                 type(d, "Format:", "%d|%s\\n");
                 click(d, "Choose");
                 type(d, "Charset:", "LATIN1");
             },
             {"unloader_setup(select * from \"S\".\"T\", LATIN1, %d|%s\\n, 0)"}, {"unloader_set_field_separator("}},
            {"append", [](QDialog *d) { click(d, "Append unloaded data."); }, {"unloader_file_output_init()"},
             {"unloader_file_output_open("}},
        },
        "Table or Query:");
}

TEST_F(LoadUnloadSetUp, AnUnloadOfSomethingThatIsNeitherQueryNorTableStopsBeforeTheServer)
{
    for (const char *text : {"S.T where 1=1", "\"S\".\"T\" x", "with q as (select 1) select * from q"}) {
        SCOPED_TRACE(text);
        Unloader job(nullptr, nullptr);
        QDialog *d = job.dialog();
        type(d, "Filename:", dataFile);
        type(d, "Table or Query:", QString::fromUtf8(text));
        calls.clear();
        EXPECT_FALSE(job.setupParams());
        EXPECT_FALSE(calls.contains("connect"));
        EXPECT_TRUE(job.runReport().contains("Unload Failed.\n'" + QString::fromUtf8(text) +
                                             "' is neither a query nor a table or schema.table name"));
    }
}

} // namespace
