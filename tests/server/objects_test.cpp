// Connectors, script environments, external scripts and compressed maps as
// the inspectors change them: through unixODBC and the built driver,
// against the console's fixture, with script texts kept in pieces of ten
// characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/console_odbc.h"
#include "server/statement_cases.h"

using namespace qvts;

namespace {

// GoogleTest calls the static set-up once, before the first test of the suite, so one console
// started with this fragment size serves the tests below. The piece counts and lengths they expect
// hold only for a size of 10.
struct Objects : AdministeredWorld {
    static void SetUpTestSuite()
    {
        std::vector<std::string> args = admin_user_options();
        args.insert(args.end(), {"--fragment-size", "10"});
        world = new ConsoleWorld(args);
    }
};

// The id goes into the statement as bare digits, so it has to be the number first_value read from
// the catalogue, not a name. A query that returns no row means the object has no comment.
std::string comment_of(int domain, const std::string &id)
{
    return "select COMMENT from SYS.OXA_COMMENT where DOMAIN=" + std::to_string(domain) + " and OBJECT_ID=" + id +
           " and OBJECT_ID2=-1 at now";
}

TEST_F(Objects, ConnectorsAndScriptEnvironmentsAreChanged)
{
    // The assertion on ok() ends the test here when the set-up failed, before a statement runs on
    // a session that is not there.
    Users u;
    ASSERT_TRUE(u.ok());
    for (const char *grant :
         {"grant alter on connector FILES to ANNA", "grant alter on script environment PYTHON to ANNA"})
        ASSERT_TRUE(u.sys.run(grant).ok) << grant;
    // Comments are found by object id, not by name, so the ids are read before the statements
    // whose effect comment_of looks up.
    const std::string files = first_value(u.sys, "select ID from SYS.OXA_EXTERNAL_CONNECTOR where NAME = 'FILES'"),
                      python = first_value(u.sys, "select ID from SYS.OXA_SCRIPT_ENVIRONMENT where NAME = 'PYTHON'");
    const std::string connector = "select SOURCE, COMMAND, TARGET from SYS.OXA_EXTERNAL_CONNECTOR where NAME = 'FILES'";
    // The order of the cases matters, because the expected rows build on one another: the target
    // it's from the first case still stands in the later connector rows, and so does the two-line
    // command from the second. A doubled quote in a statement is one quote in the stored text. The
    // last case sets an empty comment and expects no row at all, not a row with an empty text.
    run_family(
        u,
        {
            {"alter connector \"FILES\" set target to 'it''s'", connector, {{"/data/in", "cat", "it's"}}},
            {"alter connector \"FILES\" set command to 'cat -n\n| sort'",
             connector,
             {{"/data/in", "cat -n\n| sort", "it's"}}},
            // "<none>": the source cleared; a source as written, or in quotes.
            {"alter connector \"FILES\" set source to ", connector, {{"(null)", "cat -n\n| sort", "it's"}}},
            {"alter connector FILES set source to /data/new", connector, {{"/data/new", "cat -n\n| sort", "it's"}}},
            {"alter connector FILES set source to 'hdfs://in';", connector, {{"hdfs://in", "cat -n\n| sort", "it's"}}},
            {"alter connector \"FILES\" set comment to 'Files, it''s said'",
             comment_of(9, files),
             {{"Files, it's said"}}},
            {"alter script environment \"PYTHON\" set comment to 'Python 3'", comment_of(10, python), {{"Python 3"}}},
            {"alter script environment PYTHON set comment to ''", comment_of(10, python), {}},
        });
    // The earlier statements stay as they were.
    EXPECT_TRUE(u.sys.run("alter connector FILES deactivate").ok);
    // Deactivating shares its first words with the new SET forms, so this shows that the statement
    // still reaches its own handling.
    EXPECT_EQ(first_value(u.sys, "select ACTIVE from SYS.OXA_EXTERNAL_CONNECTOR where NAME = 'FILES'"), "0");
    // ANNA holds the grants on FILES and PYTHON, so these fail for other reasons than privilege: a
    // name that does not exist, a quote left undoubled so that the literal ends after "it", an
    // unknown property, and COMMAND, which a connector has but a script environment does not.
    run_refusals(
        u.anna,
        {
            {"alter connector NOPE set target to 'x'", "CI4106: Connector NOPE does not exist", connector},
            {"alter connector \"FILES\" set target to 'it's'", "CI2012", connector},
            {"alter connector \"FILES\" set colour to 'red'", "CI2012", connector},
            {"alter script environment NOPE set comment to 'x'", "CI4106: Script environment NOPE does not exist", ""},
            {"alter script environment PYTHON set command to 'x'", "CI2012", ""},
        });
    // DAVE is given no grant in this test, so statements that are well formed and name existing
    // objects stop at the privilege check.
    run_refusals(u.dave, {
                             {"alter connector \"FILES\" set target to 'x'",
                              "CI4101: User DAVE has no privilege to alter connector FILES", connector},
                             {"alter script environment \"RLANG\" set comment to 'x'",
                              "CI4101: User DAVE has no privilege to alter script environment RLANG", ""},
                         });
}

// The text the script inspector assembles from the script's own text
// (sequence -1) and its fragments.
std::string assembled(OdbcSession &s, const std::string &id, std::vector<std::string> *pieces)
{
    // A union promises no order of its rows, so the script's own text carries the constant -1,
    // which puts it before the fragments once the rows are sorted by their second column.
    Result r = s.run("select SCRIPT_TEXT, -1 from SYS.OXA_ALLEXTERNAL_SCRIPT where ID=" + id +
                     "\nunion select TEXT, SEQ from SYS.OXA_SQL_FRAGMENTS where ID=" + id + " and type=45\nat now");
    // The sequence numbers arrive as text and are compared as numbers. Compared as text, "10"
    // would come before "2" and the script would be put together wrongly.
    std::sort(r.rows.begin(), r.rows.end(),
              [](const Row &a, const Row &b) { return std::atoi(a[1].c_str()) < std::atoi(b[1].c_str()); });
    std::string text;
    // The pieces are appended to the caller's vector without clearing it, so it has to be empty on
    // entry for its size to be the number of pieces.
    for (const Row &row : r.rows) {
        text += row[0];
        pieces->push_back(row[0]);
    }
    return text;
}

// Counts UTF-8 characters by passing over continuation octets, those whose top two bits are 10.
// For C3 A9, C3 & C0 is C0 and counts, while A9 & C0 is 80 and does not, so the pair is one
// character. Using size() would give 11 for a piece of ten characters that holds this pair.
size_t characters(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

TEST_F(Objects, ScriptTextsKeepTheirTagAndPieces)
{
    Users u;
    ASSERT_TRUE(u.ok());
    ASSERT_TRUE(u.sys.run("grant alter on external script SALES.SCORE to ANNA").ok);
    const std::string score = first_value(u.sys, "select ID from SYS.OXA_EXTERNAL_SCRIPT where NAME = 'SCORE'");
    const std::string fragments = "select count(*) from SYS.OXA_SQL_FRAGMENTS where TYPE = 45 and ID = " + score;
    // Text that closes the console's usual tag, so another one carries it.
    const std::string text = "print(')zyx321')\nprint(\"caf\xc3\xa9 it's\")\n# done";
    // The tag and the text in brackets follow this prefix. The text is taken as it stands up to
    // the closing tag, so its quotes are not doubled, unlike those in a comment.
    const std::string script = "alter external script \"SALES\".\"SCORE\" set script ";
    // The text has 42 characters: the first ten stay in the script's own row and the other 32 make
    // four fragments. The text "short", with an empty tag, fits into the row, so the count of 0
    // also proves that the old fragments are removed. The long text is then set again, because the
    // checks after this call read it back.
    run_family(u, {
                      {script + "S'zyx321a(" + text + ")zyx321a'", fragments, {{"4"}}},
                      {script + "s'(short)';", fragments, {{"0"}}},
                      {script + "S'zyx321a(" + text + ")zyx321a'", fragments, {{"4"}}},
                      {"alter external script SALES.SCORE set comment to 'Scores, it''s said'",
                       comment_of(13, score),
                       {{"Scores, it's said"}}},
                  });
    // The pieces of the 42 characters are four of ten and a last one of two, "ne". The third holds
    // the two-octet letter, so a cut by octets instead of characters would show here.
    std::vector<std::string> pieces;
    EXPECT_EQ(assembled(u.sys, score, &pieces), text);
    ASSERT_EQ(pieces.size(), 5u);
    // The last piece is left out because it may be shorter. Writing i + 1 < size() rather than i <
    // size() - 1 avoids the unsigned wrap-around for an empty vector.
    for (size_t i = 0; i + 1 < pieces.size(); ++i)
        EXPECT_EQ(characters(pieces[i]), 10u) << pieces[i];
    const std::string kept = "select SCRIPT_TEXT from SYS.OXA_EXTERNAL_SCRIPT where ID = " + score;
    // With the tag zyx321 the literal already ends inside the text, at the first )zyx321', and
    // what follows is a syntax error; the longer tag zyx321a above avoids this. The next two cases
    // have a closing tag that does not match and a literal without the leading S.
    run_refusals(u.anna, {
                             {script + "S'zyx321(" + text + ")zyx321'", "CI2012", kept},
                             {script + "S'tag(no end)tac'", "CI2012", kept},
                             {script + "'tag(no S)tag'", "CI2012", kept},
                             {"alter external script SALES.NOPE set script S'x(y)x'",
                              "CI4106: External script SALES.NOPE does not exist", ""},
                         });
    run_refusals(u.dave, {{script + "S'x(y)x'",
                           "CI4101: User DAVE has no privilege to alter external script SALES.SCORE", kept}});
}

TEST_F(Objects, CompressedMapsNeedStatistics)
{
    Users u;
    ASSERT_TRUE(u.ok());
    ASSERT_TRUE(u.sys.run("grant update statistics, alter on table SALES.CUSTOMERS to ANNA").ok);
    // The name is looked up together with its schema, because a table name is unique only within
    // one.
    const std::string customers =
        first_value(u.sys, "select t.ID from SYS.OXA_TABLE t, SYS.OXA_SCHEMA s where s.ID = t.SCHEMA_ID and s.NAME = "
                           "'SALES' and t.NAME = 'CUSTOMERS'");
    // The tab's grid: statistics, map, block pages and map size of each column.
    const std::string maps = "select c.NAME, s.STATS_TIME is not null, s.INDEX_TIME is not null, s.BLOCK_PAGES, "
                             "s.INDEX_SIZE from SYS.OXA_COLUMN c left outer join SYS.OXA_COMP s on c.SEQ = s.SEQ and "
                             "c.TABLE_ID = s.TABLE_ID where c.TABLE_ID = " +
                             customers + " order by c.SEQ at now";
    const std::string on = " on \"SALES\".\"CUSTOMERS\"";
    // A column without a row in SYS.OXA_COMP still appears through the outer join, with 0 for both
    // times and null for pages and size.
    const Row none_id = {"ID", "0", "0", "(null)", "(null)"}, none_name = {"NAME", "0", "0", "(null)", "(null)"},
              none_region = {"REGION", "0", "0", "(null)", "(null)"};
    // The fixture starts with statistics on ID alone. The steps below count on this, so a changed
    // fixture fails here first and not in the middle of the sequence.
    ASSERT_EQ(u.sys.run(maps).rows, (Rows{{"ID", "1", "0", "1", "(null)"}, none_name, none_region}));
    // The steps depend on their order. Dropping the map of NAME keeps its statistics but clears
    // the map size. Without a column list, updating covers all three columns, and creating maps
    // those that have statistics. At the end ID and NAME have maps and REGION has neither map nor
    // statistics, which is the state the refusals below start from.
    run_family(
        u,
        {
            {"update statistics for compressed index" + on + " (\"ID\" precision 8, \"NAME\")",
             maps,
             {{"ID", "1", "0", "1", "(null)"}, {"NAME", "1", "0", "1", "(null)"}, none_region}},
            {"create compressed index" + on + " (\"NAME\")",
             maps,
             {{"ID", "1", "0", "1", "(null)"}, {"NAME", "1", "1", "1", "64"}, none_region}},
            {"drop statistics for compressed index" + on + " (\"ID\")",
             maps,
             {none_id, {"NAME", "1", "1", "1", "64"}, none_region}},
            {"drop compressed index" + on, maps, {none_id, {"NAME", "1", "0", "1", "(null)"}, none_region}},
            {"update statistics for compressed index" + on,
             maps,
             {{"ID", "1", "0", "1", "(null)"}, {"NAME", "1", "0", "1", "(null)"}, {"REGION", "1", "0", "1", "(null)"}}},
            {"create compressed index" + on,
             maps,
             {{"ID", "1", "1", "1", "64"}, {"NAME", "1", "1", "1", "64"}, {"REGION", "1", "1", "1", "64"}}},
            {"drop compressed index" + on + " (\"REGION\")",
             maps,
             {{"ID", "1", "1", "1", "64"}, {"NAME", "1", "1", "1", "64"}, {"REGION", "1", "0", "1", "(null)"}}},
            // Without a list: the statistics of the columns without a map.
            {"drop statistics for compressed index" + on,
             maps,
             {{"ID", "1", "1", "1", "64"}, {"NAME", "1", "1", "1", "64"}, none_region}},
        });
    // ID has a map, so its statistics must stay; REGION has no statistics, so it can get no map;
    // and with no list there is no column left that has statistics but no map. A precision belongs
    // to the statistics, so giving one when creating a map is a syntax error.
    run_refusals(
        u.anna,
        {
            {"drop statistics for compressed index" + on + " (\"ID\")",
             "CI411C: Column ID of SALES.CUSTOMERS has a compressed map, which needs its statistics", maps},
            {"create compressed index" + on + " (\"REGION\")",
             "CI411C: Column REGION of SALES.CUSTOMERS has no compressed statistics", maps},
            {"drop statistics for compressed index" + on,
             "CI411C: No column of SALES.CUSTOMERS has compressed statistics "
             "without a map",
             maps},
            {"update statistics for compressed index" + on + " (\"ID\" precision 33)",
             "CI4108: The precision of column ID is 1 to 32, not 33", maps},
            {"update statistics for compressed index" + on + " (\"NOPE\")",
             "CI4106: Column NOPE of SALES.CUSTOMERS does "
             "not exist",
             maps},
            {"create compressed index" + on + " (\"ID\" precision 8)", "CI2012", maps},
            {"create compressed index on \"SALES\".\"NORTH_CUSTOMERS\"", "CI411B: SALES.NORTH_CUSTOMERS is a view", ""},
            {"create compressed index on \"SALES\".\"ORDERS\"",
             "CI4101: User ANNA has no privilege to create compressed "
             "maps of SALES.ORDERS",
             ""},
        });
    // SYS passes the privilege check that stopped ANNA on the same table, and so reaches the next
    // rule: without statistics on some column there is nothing to map.
    run_refusals(u.sys, {{"create compressed index on \"SALES\".\"ORDERS\"",
                          "CI411C: No column of SALES.ORDERS has compressed statistics", ""}});
    run_refusals(u.dave,
                 {{"update statistics for compressed index" + on,
                   "CI4101: User DAVE has no privilege to update compressed statistics of SALES.CUSTOMERS", maps}});
}

} // namespace
