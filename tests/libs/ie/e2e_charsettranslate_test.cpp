// Translation tables of the server's own character sets, loaded from
// qvtestserver's catalogue through unixODBC and the built driver.
#include "libs/ie/iecharsets.h"
#include "libs/ie/iecharsettranslate.h"

#include "ie_test_util.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ietest::Msg;
using ietest::take_messages;

// One server and one ODBC configuration serve all tests here. The server starts first because the
// data source needs its port. If it fails to start, no data source is installed, and Session
// reports the server's error.
struct World {
    std::unique_ptr<qvtest::OdbcConfig> config;
    std::unique_ptr<qvts::TestServerProcess> server;

    World()
    {
        config = std::make_unique<qvtest::OdbcConfig>();
        server = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{});
        if (!server->ok())
            return;
        config->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server->port)}});
        config->install();
    }
};

// Built on first use and never deleted, so the server object lives until the process ends. Rows
// that one test commits therefore stay visible to later sessions.
World &world()
{
    static World *w = new World();
    return *w;
}

// One connected handle per test. A failed expectation in the constructor does not stop the test
// body, so a missing server also shows up as later failures.
struct Session {
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
    Session()
    {
        EXPECT_TRUE(world().server->ok()) << world().server->error;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h->env);
        // The ODBC version has to be set before a connection handle can be allocated from this
        // environment.
        SQLSetEnvAttr(h->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, h->env, &h->dbc);
        SQLRETURN rc =
            SQLConnect(h->dbc, (SQLCHAR *)"qv", SQL_NTS, (SQLCHAR *)"sys", SQL_NTS, (SQLCHAR *)"sys", SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc));
    }
    ~Session() { ietest::close_handle(h); }
    // Runs one statement on the session's connection with a handle of its own. Only success or
    // failure survives, since freeing the handle drops its diagnostics. If the allocation fails,
    // stmt stays null and the execution reports failure.
    bool exec(const char *sql)
    {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, h->dbc, &stmt);
        const bool ok = SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)sql, SQL_NTS));
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return ok;
    }
};

// Writes each range as set:first-last>target, in table order. "3002:128-159>8364" means that codes
// 128 to 159 come from set 3002 and map to 8364 onward.
std::string ranges(const CharsetTranslation *t)
{
    std::string out;
    for (int32_t i = 0; i < t->range_count; ++i) {
        const TranslationRange &r = t->ranges[i];
        out += (i ? " " : "") + std::to_string(r.charset_id) + ":" + std::to_string(r.domain_start) + "-" +
               std::to_string(r.domain_end) + ">" + std::to_string(r.target_start);
    }
    return out;
}

// QVTEST_EURO (3002) inherits every code of QVTEST_BYTES (3001, codes 0-255
// as U+0000-U+00FF) and puts the euro sign and onward at 128-159.
TEST(CharsetTranslationServer, InheritedSetMergesEncodesAndDecodes)
{
    Session s;
    CharsetTranslation *decode = iecharsettranslate_load(s.h, s.h->dbc, 3002, TRANSLATE_TO_UNICODE);
    ASSERT_NE(decode, nullptr) << (take_messages(s.h).empty() ? "" : take_messages(s.h)[0].text);
    // The set's own 128-159 wins over the inherited 0-255 and splits it in two. The upper piece
    // starts at 160, and its target moves along with it to 160.
    EXPECT_EQ(ranges(decode), "3001:0-127>0 3002:128-159>8364 3001:160-255>160");
    EXPECT_EQ(std::u16string(decode->name), u"QVTEST_EURO");
    EXPECT_EQ(iecharsettranslate_octets(decode), 1);
    const uint8_t bytes[] = {'A', 128, 130, 0xE9};
    std::u32string text;
    uint32_t status = 0;
    // The decoder advances pos itself, so the loop has no increment.
    for (int32_t pos = 0; pos < 4;)
        text.push_back(iecharsettranslate_decode(decode, bytes, &pos, 4, &status));
    // 128 gives 8364 (U+20AC), and 130 lies two further on, at U+20AE. 0xE9 falls in the inherited
    // upper piece and maps to itself.
    EXPECT_EQ(text, U"A\u20ac\u20ae\u00e9");
    EXPECT_EQ(status, 0u);

    CharsetTranslation *encode = iecharsettranslate_load(s.h, s.h->dbc, 3002, TRANSLATE_TO_SET);
    ASSERT_NE(encode, nullptr);
    // In Unicode terms the two sets' ranges are apart, so both stay.
    EXPECT_EQ(ranges(encode), "3001:0-255>0 3002:8364-8395>128");
    // Through a column of the set: the snowman has no code in it.
    uint8_t value[8];
    ConvDef def = {};
    def.ColType = SQL_VARCHAR;
    def.ColCharset = 3002;
    def.ColPrec = 4;
    def.ColData = value;
    // The column only borrows the table. It is freed at the end of the test, after the last
    // encoding.
    def.Translation = encode;
    const uint32_t in[] = {'a', 0x20AC, 0xE9, 0x2603};
    bool truncated = false;
    uint32_t error = 0, bad = 0;
    // The bytes come out in the reverse order of the input array: 0xE9, the euro's 128, then 'a'.
    // With -1 there is no replacement, so the snowman is left out and three bytes remain.
    EXPECT_EQ(EncodeColumnText(s.h, &def, in, 4, &truncated, -1, &error, &bad), 3);
    EXPECT_EQ(std::vector<uint8_t>(value, value + 3), (std::vector<uint8_t>{0xE9, 128, 'a'}));
    EXPECT_EQ(error, 4u);
    EXPECT_EQ(bad, 0x2603u);
    // With the euro as replacement, the snowman becomes 128 too. It is last in the input, so its
    // code lands in value[0], and the count is 4.
    EXPECT_EQ(EncodeColumnText(s.h, &def, in, 4, &truncated, 0x20AC, &error, &bad), 4);
    EXPECT_EQ(value[0], 128); // the replacement's code
    // A character without a code is reported through error and bad, not as a message on the
    // handle.
    EXPECT_TRUE(take_messages(s.h).empty());
    iecharsettranslate_free(decode);
    iecharsettranslate_free(encode);
}

TEST(CharsetTranslationServer, RefusedSets)
{
    Session s;
    struct Case {
        int32_t id;
        std::vector<Msg> messages;
    };
    const Case cases[] = {
        {4242, {{920, 4, "NRB file has unrecognised charset 4242"}}},
        {1022, {{385, 4, "Unknown character set 1022 (UTF-16) is not fixed-width"}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(iecharsettranslate_load(s.h, s.h->dbc, c.id, TRANSLATE_TO_UNICODE), nullptr);
        // Both cases share one handle, so taking the messages also has to empty the list, or the
        // second case would see the first one's.
        EXPECT_EQ(take_messages(s.h), c.messages) << c.id;
    }
}

// Runs last in this file: it changes the server's catalogue.
TEST(CharsetTranslationServer, ZzOverlappingRowsFailTheCheck)
{
    Session s;
    ASSERT_TRUE(s.exec("insert into SYS.OXA_CHARACTER_SET values (3100, 'QVTEST_BAD', 1, 1, 1, 0, 2, 63, NULL)"));
    // Both rows claim codes 50 to 100, with different targets.
    ASSERT_TRUE(s.exec("insert into SYS.OXA_CHARSET_TRANSLATION values (3100, 0, 100, 0), (3100, 50, 150, 1000)"));
    // A chain that comes back to itself stops with a message too.
    ASSERT_TRUE(s.exec("insert into SYS.OXA_CHARACTER_SET values (3101, 'QVTEST_LOOP_A', 1, 1, 1, 0, 0, 63, 3102), "
                       "(3102, 'QVTEST_LOOP_B', 1, 1, 1, 0, 0, 63, 3101)"));
    SQLEndTran(SQL_HANDLE_DBC, s.h->dbc, SQL_COMMIT);
    {
        // Standard error is captured just for this load, which prints its ranges before it fails.
        ietest::CaptureStream err(stderr);
        EXPECT_EQ(iecharsettranslate_load(s.h, s.h->dbc, 3100, TRANSLATE_TO_UNICODE), nullptr);
        // The range end follows from the domain's width: 50-150 spans 100, so a target of 1000
        // ends at 1100.
        EXPECT_EQ(err.text(), "2 translation ranges.\n"
                              "charset  3100:   domain 0-100, range 0-100\n"
                              "charset  3100:   domain 50-150, range 1000-1100\n");
    }
    EXPECT_EQ(take_messages(s.h), (std::vector<Msg>{{928, 4, "Internal error with charset translation: ranges overlap."}}));
    EXPECT_EQ(iecharsettranslate_load(s.h, s.h->dbc, 3101, TRANSLATE_TO_UNICODE), nullptr);
    EXPECT_EQ(take_messages(s.h),
              (std::vector<Msg>{
                  {928, 4, "Internal error with charset translation: inheritance cycle at character set 3101."}}));
}

} // namespace
