// Unloads from qvtestserver through unixODBC and the built driver: text with
// the default format and its header row, NRB and compressed NRB files, the
// pull form, and the failures that must leave an old file alone.
#include "libs/unloadcli/unloader_fmt.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/qvnrb2csv/run_tool.h"
#include "libs/loadcli/bulk_e2e.h"

namespace {

using namespace bulke2e;

// Ties one unloader context to a scope, so a failed ASSERT that returns early from the test still
// destroys it.
struct Unload {
    unloader_ctx ctx;
    Unload() { unloader_init(&ctx); }
    ~Unload() { unloader_destroy(&ctx); }
    std::vector<Record> diags() { return take(unloader_next_diag, &ctx); }
};

// Runs the unload into a new file at the path; the unload's result.
int run_to(Unload &u, const std::string &path)
{
    unloader_output out;
    char error[300];
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(unloader_file_output_open(&out, path.c_str(), error, sizeof error), 0) << error;
    int rc = unloader_run(&u.ctx, &out);
    // Only a successful run is finished. The output is freed in both cases, and a failed run
    // therefore ends without the finish step, which is the path AFailedUnloadLeavesTheOldFile
    // takes.
    if (rc == 0) {
        EXPECT_EQ(unloader_file_output_finish(&out), 0);
    }
    out.free(&out);
    return rc;
}

// Widens ASCII text to two-byte units by adding a zero byte to each character: 'I' becomes 00 49
// in big-endian and 49 00 in little-endian order. No byte order mark is added.
std::string utf16(const std::string &ascii, bool big_endian)
{
    std::string out;
    for (char c : ascii) {
        out += big_endian ? '\0' : c;
        out += big_endian ? c : '\0';
    }
    return out;
}

// Lists the names in a folder in the order readdir gives them. Dot names are skipped unless they
// contain ".part", so a partial file left behind shows up even when it is hidden. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> folder_entries(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.' || strstr(e->d_name, ".part"))
            names.push_back(e->d_name);
    if (d)
        closedir(d);
    return names;
}

class Unloader : public BulkTest {
protected:
    // Runs once before the tests of this suite, which count on exactly these two rows. The second
    // has a comma in V and a NULL in D, so it covers quoting and the null value. Without a usable
    // world no connection is tried.
    static void SetUpTestSuite()
    {
        if (!world().error.empty())
            return;
        Conn c;
        c.exec("create table U1 (I INTEGER, V VARCHAR(10), D DATE)");
        c.exec("insert into U1 values (1, 'a', DATE'2020-01-02')");
        c.exec("insert into U1 values (2, 'b,c', NULL)");
    }
};

TEST_F(Unloader, TextWithTheDefaultFormatAndItsHeaderRow)
{
    Conn c;
    // The two UTF16 strings differ in byte order: the header row is expected in little-endian and
    // the data in big-endian form.
    struct Case {
        const char *charset;
        std::string header;
        std::string data;
    } cases[] = {
        {"UTF8", "I,V,D\n", "1,a,2020-01-02\n2,\"b,c\",\n"},
        {"UTF16", utf16("I,V,D\n", false), utf16("1,a,2020-01-02\n2,\"b,c\",\n", true)},
    };
    for (const Case &k : cases) {
        Unload u;
        ASSERT_EQ(unloader_setup_default_format(&u.ctx, c.dbc, "select * from U1 order by I", k.charset), 0)
            << describe(u.diags());
        // The set-up derives one directive per column from the query: %d for the INTEGER, %s for
        // the VARCHAR and %D for the DATE, joined by the separator and ended by a newline.
        EXPECT_STREQ(unloader_get_format_string(&u.ctx), "%{fieldsep=\",\",}a%d,%s,%D\n");
        char header[100];
        memset(header, 0, sizeof header);
        int n = unloader_column_header(&u.ctx, header, sizeof header);
        ASSERT_GT(n, 0) << describe(u.diags());
        // The returned count sets the length, because UTF-16 text holds zero bytes and would be
        // cut short as a C string.
        EXPECT_EQ(std::string(header, size_t(n)), k.header) << k.charset;
        std::string path = world().config->path(std::string("u1-") + k.charset + ".txt");
        EXPECT_EQ(run_to(u, path), 0) << describe(u.diags());
        EXPECT_EQ(read_file(path), k.data) << k.charset;
        EXPECT_EQ(unloader_get_records(&u.ctx), 2);
        // The header row is not part of the data, so neither the file nor the byte count includes
        // it.
        EXPECT_EQ(unloader_get_bytes(&u.ctx), int64_t(k.data.size()));
    }
}

TEST_F(Unloader, AnExportWithoutRowsWritesNothing)
{
    Conn c;
    Unload u;
    ASSERT_EQ(unloader_setup_default_format(&u.ctx, c.dbc, "select * from U1 where I > 100", "UTF8"), 0);
    std::string path = world().config->path("empty.txt");
    EXPECT_EQ(run_to(u, path), 0) << describe(u.diags());
    // Not even the header row appears: the caller has to fetch and write that separately.
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(unloader_get_records(&u.ctx), 0);
    EXPECT_EQ(unloader_get_bytes(&u.ctx), 0);
}

TEST_F(Unloader, DefaultFormatsByOption)
{
    Conn c;
    // The setters run before the set-up, since that is when the format string is put together. A
    // '%' separator is doubled between directives, so "%d%%%s" reads as %d, a literal percent sign
    // and %s. Backslashes and double quotes inside the settings block are escaped, and a backslash
    // separator is doubled between directives too.
    struct Case {
        const char *name;
        void (*set)(unloader_ctx *);
        const char *query;
        const char *format;
    } cases[] = {
        {"percent separator", [](unloader_ctx *u) { unloader_set_field_separator(u, '%'); },
         "select I, V, D from U1", "%{fieldsep=\"%\",}a%d%%%s%%%D\n"},
        {"options",
         [](unloader_ctx *u) {
             unloader_set_field_separator(u, '\\');
             unloader_set_null_value(u, "\\N");
             unloader_set_implied_dp(u, 2);
             unloader_set_date_format(u, "DD\"MM");
             unloader_set_naive_delimiting(u, 1);
             unloader_set_quote_char(u, '\'');
             unloader_set_trim_varchar(u, 1);
         },
         "select V, D from U1",
         "%{fieldsep=\"\\\\\",nullvalue=\"\\\\N\",implieddp=2,dateformat=\"DD\\\"MM\",quoted=0,quote=\"'\",}a"
         "%{trim=1}s\\\\%D\n"},
    };
    for (const Case &k : cases) {
        Unload u;
        k.set(&u.ctx);
        ASSERT_EQ(unloader_setup_default_format(&u.ctx, c.dbc, k.query, "UTF8"), 0) << k.name << describe(u.diags());
        EXPECT_STREQ(unloader_get_format_string(&u.ctx), k.format) << k.name;
    }

    // A header name holding the separator is quoted.
    Unload u;
    // Unquoted aliases come back in upper case, and the quote inside the third name is doubled in
    // the header.
    ASSERT_EQ(unloader_setup_default_format(&u.ctx, c.dbc, "select I as a, I as b, I as \"c,\"\"d\" from U1", "UTF8"),
              0)
        << describe(u.diags());
    EXPECT_STREQ(dynstr_text(&u.ctx.header_row), "A,B,\"c,\"\"d\"\n");
}

TEST_F(Unloader, AColumnOfAnUnknownTypeFailsTheSetUp)
{
    // An ODBC 2 application sees dates as the older SQL_DATE.
    Conn c(SQL_OV_ODBC2);
    ASSERT_TRUE(c.ok);
    Unload u;
    EXPECT_EQ(unloader_setup_default_format(&u.ctx, c.dbc, "select I, D from U1", "UTF8"), -1);
    std::vector<Record> got = u.diags();
    ASSERT_EQ(got.size(), 1u) << describe(got);
    // Type 9 is SQL_DATE; ODBC 3 reports SQL_TYPE_DATE, 91, instead. Columns are counted from 1,
    // so D is column 2.
    EXPECT_EQ(got[0].text, "unable to format column 2: unsupported type 9");
    // A failed set-up leaves no statement behind in the context.
    EXPECT_EQ(u.ctx.export_stmt, nullptr);
}

TEST_F(Unloader, NrbFilesConvertWithTheTool)
{
    Conn c;
    Unload u;
    ASSERT_EQ(unloader_setup_nrb(&u.ctx, c.dbc, "select * from U1 order by I"), 0) << describe(u.diags());
    char header[100];
    // Asking for a header is refused with one record, but the context stays usable and the unload
    // below still succeeds.
    EXPECT_EQ(unloader_column_header(&u.ctx, header, sizeof header), -1);
    std::vector<Record> got = u.diags();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "column name header only available for CSV-like formats");
    std::string path = world().config->path("u1.nrb");
    ASSERT_EQ(run_to(u, path), 0) << describe(u.diags());
    EXPECT_EQ(unloader_get_records(&u.ctx), 2);
    std::string dump = read_file(path);
    ASSERT_GE(dump.size(), 8u);
    // The fifth byte tells the two forms apart: 3 here, 5 in the compressed file below.
    EXPECT_EQ(dump.substr(0, 5), std::string("QV7 \x03", 5));
    tooltest::Result r = tooltest::run(tooltest::tool_path("src/apps/qvnrb2csv/qvnrb2csv"), {path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1,\"a\",2020-01-02\n2,\"b,c\",\n");

    Unload z;
    // No ordering is needed here, as only the leading bytes and the tool's exit status are
    // checked.
    ASSERT_EQ(unloader_setup_compressed_nrb(&z.ctx, c.dbc, "select * from U1"), 0) << describe(z.diags());
    std::string zpath = world().config->path("u1z.nrb");
    ASSERT_EQ(run_to(z, zpath), 0) << describe(z.diags());
    std::string zdump = read_file(zpath);
    EXPECT_EQ(zdump.substr(0, 5), std::string("QV7 \x05", 5));
    r = tooltest::run(tooltest::tool_path("src/clients/cracknrb/qvcracknrb"), {zpath});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(Unloader, ThePullFormGivesTheSameBytes)
{
    Conn c;
    Unload u;
    ASSERT_EQ(unloader_setup_default_format(&u.ctx, c.dbc, "select * from U1 order by I", "UTF8"), 0);
    std::string got;
    // Shorter than the first row, which takes 15 bytes, so a row has to be carried over several
    // reads.
    char piece[7];
    int n;
    while ((n = unloader_read(&u.ctx, piece, sizeof piece)) > 0)
        got.append(piece, size_t(n));
    // The loop stops on zero at the end of the data and on a negative result after a failure; only
    // the first is right here.
    EXPECT_EQ(n, 0) << describe(u.diags());
    EXPECT_EQ(got, "1,a,2020-01-02\n2,\"b,c\",\n");
    EXPECT_EQ(unloader_get_records(&u.ctx), 2);
    // Reading again after the end keeps giving zero.
    EXPECT_EQ(unloader_read(&u.ctx, piece, sizeof piece), 0);
}

TEST_F(Unloader, AFileOfManyExportRowsHoldsWhatThePullFormGives)
{
    // About a megabyte: several export rows, which a file takes into its own
    // buffer where it can, and the first row and any other by a copy.
    const char *query = "with recursive n(i) as (select 1 union all select i + 1 from n where i < 40000) "
                        "select i, 'row number ' || i from n";
    Conn c;
    for (bool nrb : {false, true}) {
        SCOPED_TRACE(nrb ? "NRB" : "text");
        // Both unloads get the same set-up, so the pulled bytes can serve as the expected file.
        // This needs the query to return its rows in the same order both times, as it has no ORDER
        // BY.
        auto set_up = [&](Unload &u) {
            return nrb ? unloader_setup_nrb(&u.ctx, c.dbc, query)
                       : unloader_setup_default_format(&u.ctx, c.dbc, query, "UTF8");
        };
        Unload pull;
        ASSERT_EQ(set_up(pull), 0) << describe(pull.diags());
        std::string expected;
        char piece[65536];
        int n;
        while ((n = unloader_read(&pull.ctx, piece, sizeof piece)) > 0)
            expected.append(piece, size_t(n));
        ASSERT_EQ(n, 0) << describe(pull.diags());
        // Keeps the test meaningful: with less data than this the file would not be made of
        // several export rows.
        ASSERT_GT(expected.size(), size_t(4 * UNLOADER_BUFFER_SIZE));

        Unload file;
        ASSERT_EQ(set_up(file), 0) << describe(file.diags());
        std::string path = world().config->path(nrb ? "many.nrb" : "many.txt");
        ASSERT_EQ(run_to(file, path), 0) << describe(file.diags());
        EXPECT_EQ(unloader_get_records(&file.ctx), 40000);
        std::string got = read_file(path);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the file differs from the pulled bytes";
        // The last line is 23 bytes long: 5 digits, a comma, 16 characters of text and the
        // newline. The size check keeps the subtraction from wrapping around.
        if (!nrb && got.size() > 23) {
            EXPECT_EQ(got.substr(got.size() - 23), "40000,row number 40000\n");
        }
    }
}

TEST_F(Unloader, AFailedUnloadLeavesTheOldFile)
{
    Conn c;
    std::string dir = world().config->path("keep");
    // A folder of its own, so that the listing below shows only what the unload left there.
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::string path = dir + "/out.txt";
    tooltest::write_file(path, "old contents\n");

    Unload u;
    ASSERT_EQ(unloader_setup_default_format(&u.ctx, c.dbc, "select * from U1", "UTF8"), 0);
    unloader_abort(&u.ctx); // on the unloading thread: the flag only
    EXPECT_EQ(run_to(u, path), -1);
    std::vector<Record> got = u.diags();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "Unload aborted by user");
    EXPECT_EQ(read_file(path), "old contents\n");
    // No ".part" file may remain next to the old one.
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"out.txt"});

    // A successful unload replaces it.
    Unload ok;
    ASSERT_EQ(unloader_setup_default_format(&ok.ctx, c.dbc, "select I from U1 order by I", "UTF8"), 0);
    EXPECT_EQ(run_to(ok, path), 0);
    EXPECT_EQ(read_file(path), "1\n2\n");
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"out.txt"});
}

TEST_F(Unloader, SetUpsRefuseWhatTheyCannotUse)
{
    Conn c;
    // Each refusal must leave exactly one record and no statement. The second charset carries SQL
    // text, which must be rejected as a name.
    struct Case {
        const char *charset;
        int mode;
        const char *message;
    } cases[] = {
        {"UTF8", 3, "Invalid value for nrb_mode in unloader_setup() (3)."},
        {"UTF8 from x; drop table U1", 0, "invalid character set name UTF8 from x; drop table U1"},
        {"", 0, "invalid character set name "},
    };
    for (const Case &k : cases) {
        Unload u;
        EXPECT_EQ(unloader_setup(&u.ctx, c.dbc, "select * from U1", k.charset, "%d\n", k.mode), -1);
        std::vector<Record> got = u.diags();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, k.message);
        EXPECT_EQ(u.ctx.export_stmt, nullptr);
    }
    Unload bad;
    EXPECT_EQ(unloader_setup_nrb(&bad.ctx, c.dbc, "select * from no_such_table"), -1);
    EXPECT_TRUE(has_text(bad.diags(), "unable to prepare query"));
    // Still two rows, so the drop in the charset name was not carried out.
    EXPECT_EQ(c.query("select count(*) from U1"), "2");
}

} // namespace
