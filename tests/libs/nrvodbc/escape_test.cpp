// Statement classification and translation, and SQLNativeSql.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver_test_util.h"
#include "libs/nrvodbc/escape.h"
#include "libs/nrvodbc/stmt.h"

using drvtest::read_diag;

namespace {

// Each test gets its own environment, connection and statement, so flags set on them do not carry
// over to the next test. The tests reach the translator by two ways: translate() calls
// translate_native_sql directly, with or without the statement, and native() goes through
// SQLNativeSql. What a translation writes to the statement (debug_flag, working_cursor_name,
// diags) is read back through stmt().
class Escape : public ::testing::Test {
protected:
    static void SetUpTestSuite() { drvtest::config(); }
    void SetUp() override
    {
        // The handles nest, so each call needs the one before it. A failed ASSERT here makes gtest
        // skip the test body, though TearDown still runs.
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        drvtest::pretend_connected(dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
        // With 0 here a translated SELECT ends in FOR READ ONLY, which most expected query texts
        // contain. A test that wants updatable cursors sets it to 1 itself.
        stmt()->dbc->allow_updatable = 0;
        // A fixed name makes the "DECLARE SQL_CUR1 CURSOR FOR" prefix predictable in the expected
        // texts.
        strcpy(stmt()->working_cursor_name, "SQL_CUR1");
    }
    void TearDown() override
    {
        // Children go before parents, because ODBC refuses to free a handle that others still
        // depend on.
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    StmtRecord *stmt() { return static_cast<StmtRecord *>(stmt_); }
    DbcRecord *dbc() { return static_cast<DbcRecord *>(dbc_); }

    struct Result {
        int markers;
        std::string text;
        uint32_t single_row;
        uint32_t cls;
    };
    // Passing the statement lets a query be wrapped in DECLARE ... CURSOR FOR. Without it the text
    // is still classified and rewritten, but not wrapped.
    Result translate(const std::string &in, bool with_stmt)
    {
        char *out = nullptr;
        int32_t len = 0;
        Result r{};
        r.markers = translate_native_sql(dbc(), with_stmt ? stmt() : nullptr, in.data(),
                                         static_cast<int32_t>(in.size()), &out, &len, &r.single_row, &r.cls);
        // A null result leaves text empty, so a failed translation can still be judged by its
        // marker count of -1.
        if (out) {
            r.text.assign(out, static_cast<size_t>(len));
            EXPECT_EQ(strlen(out), static_cast<size_t>(len));
            // The caller owns the buffer and gives it back with its size: the text plus one byte
            // for the terminating zero. The strlen check before this shows that len does not count
            // that zero.
            FreeMem(out, static_cast<size_t>(len) + 1, MEM_OTHER);
        }
        return r;
    }
    // Expects plain SQL_SUCCESS, so the translated text has to fit 4095 characters and a zero.
    // Longer output would be cut and reported as SQL_SUCCESS_WITH_INFO, which fails the check.
    std::string native(const std::string &in)
    {
        SQLCHAR out[4096];
        SQLINTEGER len = -1;
        SQLRETURN rc = SQLNativeSql(dbc_, (SQLCHAR *)in.c_str(), SQL_NTS, out, sizeof out, &len);
        EXPECT_EQ(rc, SQL_SUCCESS) << in;
        EXPECT_EQ(static_cast<size_t>(len), strlen(reinterpret_cast<char *>(out)));
        return reinterpret_cast<char *>(out);
    }

    SQLHANDLE env_ = nullptr, dbc_ = nullptr, stmt_ = nullptr;
};

TEST_F(Escape, Classification)
{
    // Leading blanks and parentheses are skipped and case is ignored. For some verbs the first
    // word is not enough: "EXPORT ... FROM" and "export using" are cursors while "EXPORT t" is
    // plain, and "commit work now" is plain because a word follows the complete command. A DEBUG
    // prefix is passed over, so the class comes from the statement behind it.
    struct Case {
        const char *text;
        uint32_t cls;
    } cases[] = {
        {"select 1", STMT_CLASS_CURSOR},
        {"  ((Select 1))", STMT_CLASS_CURSOR},
        {"WITH t AS (SELECT 1) SELECT * FROM t", STMT_CLASS_CURSOR},
        {"TABLE t", STMT_CLASS_CURSOR},
        {"external  /* c */ script x", STMT_CLASS_CURSOR},
        {"EXTERNAL TABLE x", STMT_CLASS_CURSOR},
        {"EXPORT\t\nFROM t", STMT_CLASS_CURSOR},
        {"export using x", STMT_CLASS_CURSOR},
        {"EXPORT t", STMT_CLASS_PLAIN},
        {"ARCHIVE x", STMT_CLASS_CURSOR},
        // whole words only
        {"WITHDRAW x", STMT_CLASS_PLAIN},
        {"SELECTX", STMT_CLASS_PLAIN},
        {"CREATEX y", STMT_CLASS_PLAIN},
        {"create table t (a int)", STMT_CLASS_DEFINITION},
        {"DROP TABLE t", STMT_CLASS_DEFINITION},
        {"grant select on t to u", STMT_CLASS_DEFINITION},
        {"revoke all on t from u", STMT_CLASS_DEFINITION},
        {"ALTER TABLE t ADD b INT", STMT_CLASS_DEFINITION},
        {"DECLARE c CURSOR FOR SELECT 1", STMT_CLASS_CURSOR_CONTROL},
        {"fetch c", STMT_CLASS_CURSOR_CONTROL},
        {"CLOSE c", STMT_CLASS_CURSOR_CONTROL},
        {"OPEN c", STMT_CLASS_CURSOR_CONTROL},
        {"OPENED", STMT_CLASS_PLAIN},
        {"EXPLAIN select 1", STMT_CLASS_EXPLAIN},
        {"picture select 1", STMT_CLASS_EXPLAIN},
        {"DIAGNOSE x", STMT_CLASS_EXPLAIN},
        {"commit", STMT_CLASS_COMMIT},
        {"COMMIT WORK", STMT_CLASS_COMMIT},
        {"commit work;", STMT_CLASS_COMMIT},
        {"commit  tran", STMT_CLASS_COMMIT},
        {"Commit Transaction -- done\n", STMT_CLASS_COMMIT},
        {"commit work now", STMT_CLASS_PLAIN},
        {"committed", STMT_CLASS_PLAIN},
        {"rollback", STMT_CLASS_ROLLBACK},
        {"ROLLBACK WORK", STMT_CLASS_ROLLBACK},
        {"rollback to savepoint a", STMT_CLASS_PLAIN},
        {"insert into t values (1)", STMT_CLASS_PLAIN},
        {"DEBUG 2 {x} select 1", STMT_CLASS_CURSOR},
    };
    for (const Case &c : cases)
        EXPECT_EQ(translate(c.text, false).cls, c.cls) << c.text;
}

TEST_F(Escape, CursorWrapWithLeadingComments)
{
    // Both leading comments vanish before the wrap, so DECLARE comes first in the text. The one
    // "?" becomes ":H" and is counted.
    Result r = translate("  -- a note\n/* block */select a from t where b = ?", true);
    EXPECT_EQ(r.cls, STMT_CLASS_CURSOR);
    EXPECT_EQ(r.markers, 1);
    EXPECT_EQ(r.text, "DECLARE SQL_CUR1 CURSOR FOR select a from t where b = :H FOR READ ONLY");
    EXPECT_EQ(r.single_row, 0u);
    EXPECT_EQ(stmt()->debug_flag, 0u);

    // updatable cursors allowed on a read-write connection: no FOR READ ONLY
    dbc()->allow_updatable = 1;
    EXPECT_EQ(translate("select 1", true).text, "DECLARE SQL_CUR1 CURSOR FOR select 1");
    // A read-only connection outweighs allow_updatable, which is still 1 here, so the clause comes
    // back.
    dbc()->access_mode = 1;
    EXPECT_EQ(translate("select 1", true).text, "DECLARE SQL_CUR1 CURSOR FOR select 1 FOR READ ONLY");
}

TEST_F(Escape, ForUpdateAndReadOnly)
{
    // No statement is passed, so there is no DECLARE. An existing FOR UPDATE stops the translator
    // from adding its own clause and sets single_row.
    Result r = translate("SELECT * FROM t FOR UPDATE", false);
    EXPECT_EQ(r.text, "SELECT * FROM t FOR UPDATE");
    EXPECT_EQ(r.single_row, 1u);
    // An existing read-only clause is found despite its case and double blank. It is copied
    // unchanged and not added a second time.
    r = translate("SELECT * FROM t for read  only", false);
    EXPECT_EQ(r.text, "SELECT * FROM t for read  only");
    EXPECT_EQ(r.single_row, 0u);
    // inside a literal it is no clause
    EXPECT_EQ(translate("SELECT 'FOR UPDATE' FROM t", false).text, "SELECT 'FOR UPDATE' FROM t FOR READ ONLY");
    // only queries get the clause
    EXPECT_EQ(translate("ARCHIVE x", false).text, "ARCHIVE x");
    // ARCHIVE, tested just before, is classified as a cursor statement like SELECT, yet gets no
    // clause. The class alone therefore does not decide whether the clause is added.
    EXPECT_EQ(translate("update t set a = 1", false).text, "update t set a = 1");

    // The result is 2 for FOR UPDATE, 3 for FOR READ ONLY and 1 for neither. Quoted names and
    // literals are skipped, and an unterminated literal hides everything up to the end of the
    // text.
    EXPECT_EQ(scan_for_update("select a for update"), 2);
    EXPECT_EQ(scan_for_update("select a FOR READ ONLY"), 3);
    EXPECT_EQ(scan_for_update("select \"for\" update"), 1);
    EXPECT_EQ(scan_for_update("select 'unterminated for update"), 1);
    EXPECT_EQ(scan_for_update("select a"), 1);
}

TEST_F(Escape, DebugPrefix)
{
    // The DEBUG prefix has to stay in front of DECLARE. The braces are dropped, their content is
    // copied, and the blank that followed "}" remains, hence two blanks before SELECT.
    Result r = translate("DEBUG 3 {trace} SELECT 1", true);
    EXPECT_EQ(r.text, "DEBUG 3 trace DECLARE SQL_CUR1 CURSOR FOR  SELECT 1 FOR READ ONLY");
    EXPECT_EQ(stmt()->debug_flag, 1u);
    // Without a statement there is no DECLARE and each brace turns into a blank, which gives the
    // double blanks on both sides of "trace".
    EXPECT_EQ(native("DEBUG 3 {trace} SELECT 1"), "DEBUG 3  trace  SELECT 1 FOR READ ONLY");

    EXPECT_EQ(translate("debug select 1", true).text, "DEBUG DECLARE SQL_CUR1 CURSOR FOR  select 1 FOR READ ONLY");
    // Level 0 disappears from the output, while level 3 above is kept.
    EXPECT_EQ(translate("DEBUG 0 select 1", true).text, "DEBUG DECLARE SQL_CUR1 CURSOR FOR select 1 FOR READ ONLY");
    // braces inside quotes of the options block do not count
    EXPECT_EQ(translate("DEBUG {a '}' {b}} select 1", true).text,
              "DEBUG a '}' {b} DECLARE SQL_CUR1 CURSOR FOR  select 1 FOR READ ONLY");
    // a statement without the prefix clears the flag
    translate("select 1", true);
    // The flag lives on the statement between translations. Each one has to set it anew, or a
    // reused handle would keep the 1 left by the earlier DEBUG text.
    EXPECT_EQ(stmt()->debug_flag, 0u);
}

TEST_F(Escape, EscapeClauses)
{
    // The marker count covers the "?" that became ":H", not those copied unchanged. "{fn UCASE(?)}
    // WHERE b = ?" therefore counts 1, and question marks in literals, quoted names and comments
    // count nothing. Empty or blank input gives a single blank instead of an empty string.
    struct Case {
        const char *in;
        const char *out;
        int markers;
    } cases[] = {
        {"UPDATE t SET a = 1 WHERE d = {d '2001-02-03'}", "UPDATE t SET a = 1 WHERE d = DATE'2001-02-03'", 0},
        {"UPDATE t SET a = {t '04:05:06'}", "UPDATE t SET a = TIME'04:05:06'", 0},
        {"UPDATE t SET a = {ts '2001-02-03 04:05:06'}", "UPDATE t SET a = TIMESTAMP'2001-02-03 04:05:06'", 0},
        // fractional seconds are kept
        {"UPDATE t SET a = {ts '2001-02-03 04:05:06.789'}", "UPDATE t SET a = TIMESTAMP'2001-02-03 04:05:06.789'",
         0},
        {"DELETE FROM t WHERE a LIKE 'a\\_%' {escape '\\'}", "DELETE FROM t WHERE a LIKE 'a\\_%' ESCAPE '\\'", 0},
        {"DELETE FROM t WHERE x IN (SELECT a FROM {oj t1 LEFT OUTER JOIN t2 ON t1.a = t2.a})",
         "DELETE FROM t WHERE x IN (SELECT a FROM  t1 LEFT OUTER JOIN t2 ON t1.a = t2.a)", 0},
        {"UPDATE t SET a = {fn UCASE(b)}", "UPDATE t SET a = UCASE(b)", 0},
        {"UPDATE t SET a = {fn CONCAT({fn UCASE(b)}, {d '2001-02-03'})}",
         "UPDATE t SET a = CONCAT(UCASE(b), DATE'2001-02-03')", 0},
        // a marker inside a function body is copied as it stands
        {"UPDATE t SET a = {fn UCASE(?)} WHERE b = ?", "UPDATE t SET a = UCASE(?) WHERE b = :H", 1},
        {"{call p(?)}", "{call p(:H)}", 1},
        {"{  call p(?, ?)}", "{call p(:H, :H)}", 2},
        {"UPDATE t SET a = '?', b = \"?\" WHERE c = ?", "UPDATE t SET a = '?', b = \"?\" WHERE c = :H", 1},
        {"UPDATE t SET a = 1 -- note ?\nWHERE b = 2", "UPDATE t SET a = 1 \nWHERE b = 2", 0},
        {"UPDATE t /* ? */ SET a = 1", "UPDATE t  SET a = 1", 0},
        // a comment between two words keeps them apart
        {"UPDATE t SET a/**/=/* x */1", "UPDATE t SET a = 1", 0},
        {"DELETE/**/FROM t", "DELETE FROM t", 0},
        {"UPDATE t SET a = --*(vendor(x),product(y) d '2001-02-03' --*) WHERE b = 1",
         "UPDATE t SET a = DATE'2001-02-03' WHERE b = 1", 0},
        // not recognised: a dash stands for the comment and the groups are dropped
        {"UPDATE t SET a = --*(vendor(x),product(y) call p --*)", "UPDATE t SET a = - call p ", 0},
        {"", " ", 0},
        {"   ", " ", 0},
    };
    for (const Case &c : cases) {
        // The statement is passed, but none of the inputs is a query, so no DECLARE appears in the
        // expected texts.
        Result r = translate(c.in, true);
        EXPECT_EQ(r.text, c.out) << c.in;
        EXPECT_EQ(r.markers, c.markers) << c.in;
    }
}

TEST_F(Escape, ExplainNamesTheCursor)
{
    // Translating an EXPLAIN overwrites the statement's cursor name. The double quotes are part of
    // the stored name, and SQL_CUR1 is gone afterwards.
    translate("EXPLAIN select 1", true);
    EXPECT_STREQ(stmt()->working_cursor_name, "\"EXPLAIN\"");
    EXPECT_EQ(native("EXPLAIN select 1"), "EXPLAIN select 1");
}

TEST_F(Escape, ThousandsOfMarkersFit)
{
    // The first marker is in the opening text and the loop adds 4999, 5000 in all. Every "?" grows
    // by one character, so the output cannot fit a buffer of the input's size.
    std::string in = "INSERT INTO t VALUES (?";
    for (int i = 1; i < 5000; ++i)
        in += ",?";
    in += ")";
    std::string expected = "INSERT INTO t VALUES (:H";
    for (int i = 1; i < 5000; ++i)
        expected += ",:H";
    expected += ")";
    Result r = translate(in, true);
    EXPECT_EQ(r.markers, 5000);
    EXPECT_EQ(r.text, expected);
    // escapes that grow much: each "{ts}" becomes eleven characters
    std::string many = "UPDATE t SET a = 1 WHERE b IN (";
    // Each "{ts}," of 5 characters becomes "TIMESTAMP''," of 12, so 3000 of them grow from 15000
    // to 36000 characters.
    for (int i = 0; i < 3000; ++i)
        many += "{ts},";
    many += "1)";
    r = translate(many, true);
    EXPECT_NE(r.text.find("TIMESTAMP'',TIMESTAMP''"), std::string::npos);
}

TEST_F(Escape, UnterminatedBlockCommentFails)
{
    EXPECT_EQ(translate("/* open select 1", true).markers, -1);
    // Exactly one record is expected, so this is checked before the next translation fails as
    // well. With a statement passed, the error lands on that statement.
    EXPECT_EQ(drvtest::states(stmt()->diags), std::vector<std::string>{"HY000"});
    // A comment left open after a valid statement fails too. It is not taken as running to the end
    // of the text.
    EXPECT_EQ(translate("select 1 /* open", true).markers, -1);

    SQLCHAR out[64];
    // SQLNativeSql has no statement handle, so the same failure is reported on the connection.
    EXPECT_EQ(SQLNativeSql(dbc_, (SQLCHAR *)"select /* x", SQL_NTS, out, sizeof out, nullptr), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DBC, dbc_, 1).state, "HY000");
}

TEST_F(Escape, NativeSqlArguments)
{
    SQLCHAR out[8];
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLNativeSql(dbc_, nullptr, SQL_NTS, out, sizeof out, &len), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DBC, dbc_, 1).state, "HY009");
    // A negative length is refused unless it is SQL_NTS. The same state answers a negative buffer
    // size below.
    EXPECT_EQ(SQLNativeSql(dbc_, (SQLCHAR *)"x", -5, out, sizeof out, &len), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DBC, dbc_, 1).state, "HY090");
    EXPECT_EQ(SQLNativeSql(dbc_, (SQLCHAR *)"x", 1, out, -1, &len), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DBC, dbc_, 1).state, "HY090");
    EXPECT_EQ(SQLNativeSql(nullptr, (SQLCHAR *)"x", 1, out, 8, &len), SQL_INVALID_HANDLE);

    // cut to the buffer: the full length, 01004
    EXPECT_EQ(SQLNativeSql(dbc_, (SQLCHAR *)"update t set a = ?", SQL_NTS, out, sizeof out, &len),
              SQL_SUCCESS_WITH_INFO);
    // The input has 18 characters and its "?" becomes ":H", so the full length is 19. The 8-byte
    // buffer holds 7 of them, "update ", and the zero.
    EXPECT_EQ(len, 19);
    EXPECT_STREQ(reinterpret_cast<char *>(out), "update ");
    EXPECT_EQ(read_diag(SQL_HANDLE_DBC, dbc_, 1).state, "01004");
    // an explicit length takes only that much of the text
    EXPECT_EQ(SQLNativeSql(dbc_, (SQLCHAR *)"update t set a = ?xyz", 18, nullptr, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 19);

    SQLWCHAR win[] = {u'u', u'p', u'd', u'a', u't', u'e', u' ', u'?', 0};
    SQLWCHAR wout[32];
    EXPECT_EQ(SQLNativeSqlW(dbc_, win, SQL_NTS, wout, 32, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 9);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wout)), u"update :H");
    // Buffer size and length count characters here, not bytes: 4 leaves room for "upd" and the
    // zero, while len still reports all 9.
    EXPECT_EQ(SQLNativeSqlW(dbc_, win, SQL_NTS, wout, 4, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 9);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wout)), u"upd");
}

TEST_F(Escape, MatchKeywords)
{
    // The first argument says whether the keywords must account for the whole text (1) or may be
    // followed by more (0). A length of -1 means zero-terminated, and nullptr ends the keyword
    // list.
    EXPECT_EQ(match_keywords(1, "  commit /* c */ work", -1, "COMMIT", "WORK", nullptr), 1);
    EXPECT_EQ(match_keywords(1, "commit work x", -1, "COMMIT", "WORK", nullptr), 0);
    EXPECT_EQ(match_keywords(0, "commit work x", -1, "COMMIT", "WORK", nullptr), 1);
    // A semicolon ends the statement, so "rest" is ignored, and the missing WORK does not prevent
    // the match.
    EXPECT_EQ(match_keywords(1, "commit; rest", -1, "COMMIT", "WORK", nullptr), 1);
    // The underscore belongs to the word, so this is no COMMIT.
    EXPECT_EQ(match_keywords(1, "commit_work", -1, "COMMIT", nullptr), 0);
    // Length 6 cuts the text after "commit". The trailing "work" is never seen and the full match
    // succeeds.
    EXPECT_EQ(match_keywords(1, "commit work", 6, "COMMIT", nullptr), 1);
}

} // namespace
