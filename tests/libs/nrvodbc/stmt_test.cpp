// Statement calls that need no server: cursor names, call sequence errors,
// idle cancel, and column descriptions read from the implementation row
// descriptor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver_test_util.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/stmt.h"

using drvtest::read_diag;

namespace {

// Runs the driver's statement calls on a connection that is only marked as connected, so what they
// return comes from the records in memory. Every test gets a new environment, one connection and
// two statements; the second statement serves where two of them share the connection's cursor
// names. add_column fakes a result by filling the row descriptor and marking the statement as an
// executed cursor, after which the describing calls work on it. TearDown has to take that mark
// back before the handles are freed.
class StmtLocal : public ::testing::Test {
protected:
    static void SetUpTestSuite() { drvtest::config(); }
    void SetUp() override
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        // Has to come before the statements are allocated, because ODBC allows a statement only on
        // an open connection.
        drvtest::pretend_connected(dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other_), SQL_SUCCESS);
    }
    void TearDown() override
    {
        // nothing was sent: forget the pretended statements before release
        stmt()->stmt_class = STMT_CLASS_NONE;
        SQLFreeHandle(SQL_HANDLE_STMT, other_);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        // No SQLDisconnect comes first, since there is no session to end.
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    StmtRecord *stmt() { return static_cast<StmtRecord *>(stmt_); }
    std::string state(SQLHANDLE h) { return read_diag(SQL_HANDLE_STMT, h, 1).state; }

    // A described result as the reply reader leaves it.
    void add_column(const char *name, int16_t type, int32_t size, int16_t scale)
    {
        DescRecord *ird = stmt()->ird;
        DescItem *item = static_cast<DescItem *>(AllocMem(nullptr, nullptr, nullptr, sizeof(DescItem)));
        append_desc_item(ird, item);
        // The first column added is described as number 1, the next as 2, in the order of the
        // calls.
        init_desc_item(ird, item, ird->count + 1);
        snprintf(item->name, sizeof item->name, "%s", name);
        item->concise_type = type;
        item->column_size = size;
        item->scale = scale;
        item->length = static_cast<uint32_t>(size);
        // Four bytes are reckoned for each character, so a size of 30 gives the 120 that
        // DescribeColumns expects as the column length.
        item->octet_length = 4 * size;
        // These two fields make the statement look executed. CallsOutOfSequence shows what the
        // describing calls return without them.
        stmt()->stmt_class = STMT_CLASS_CURSOR;
        stmt()->executed = 1;
    }

    SQLHANDLE env_ = nullptr, dbc_ = nullptr, stmt_ = nullptr, other_ = nullptr;
};

TEST_F(StmtLocal, CursorNames)
{
    char expected[64];
    // The default name is built from the statement's own handle, which keeps it unique, so the
    // expected text has to be printed from the same pointer.
    snprintf(expected, sizeof expected, "SQL_CUR%p", stmt_);
    SQLCHAR name[64];
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetCursorName(stmt_, name, sizeof name, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(name), expected);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(strlen(expected)));
    // Five bytes hold four characters and the terminator. The length still reports the whole name,
    // so that a caller can size a second attempt.
    EXPECT_EQ(SQLGetCursorName(stmt_, name, 5, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "SQL_");
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(strlen(expected)));
    EXPECT_EQ(state(stmt_), "01004");

    // The table covers the reserved prefix in lower case, both sides of the 512 character limit,
    // an empty name, a leading digit and characters that do not belong in an identifier. An empty
    // state means the name is accepted. The order matters: the last accepted name stays set and is
    // compared after the loop.
    struct Case {
        std::string name;
        const char *state;
    } cases[] = {
        {"sql_curX", "34000"},
        {std::string(513, 'a'), "34000"},
        {"", "34000"},
        {"1abc", "34000"},
        {"a b", "34000"},
        {"a'b", "34000"},
        {"x;DROP", "34000"},
        {std::string(512, 'a'), ""},
        {"Orders_2", ""},
    };
    for (const Case &c : cases) {
        SQLRETURN rc = SQLSetCursorName(stmt_, (SQLCHAR *)c.name.c_str(), SQL_NTS);
        if (*c.state) {
            EXPECT_EQ(rc, SQL_ERROR) << c.name;
            EXPECT_EQ(state(stmt_), c.state) << c.name;
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << c.name;
        }
    }
    ASSERT_EQ(SQLGetCursorName(stmt_, name, sizeof name, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "Orders_2");
    // another statement of the connection may not take it, in any letter case
    EXPECT_EQ(SQLSetCursorName(other_, (SQLCHAR *)"ORDERS_2", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(other_), "3C000");
    // a longer name that begins the same is a different name
    EXPECT_EQ(SQLSetCursorName(other_, (SQLCHAR *)"Orders_22", SQL_NTS), SQL_SUCCESS);
    // an explicit length takes that much of the text
    EXPECT_EQ(SQLSetCursorName(other_, (SQLCHAR *)"abcdef", 3), SQL_SUCCESS);
    ASSERT_EQ(SQLGetCursorName(other_, name, sizeof name, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "abc");
    // A null name is refused as HY009 whatever the length says. A negative length other than
    // SQL_NTS, such as the -7 below, is HY090.
    EXPECT_EQ(SQLSetCursorName(other_, nullptr, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(other_), "HY009");
    EXPECT_EQ(SQLSetCursorName(other_, (SQLCHAR *)"abc", -7), SQL_ERROR);
    EXPECT_EQ(state(other_), "HY090");

    // wide forms count characters
    SQLWCHAR wname[] = {u'W', u'c', u'u', u'r', 0};
    EXPECT_EQ(SQLSetCursorNameW(other_, wname, SQL_NTS), SQL_SUCCESS);
    SQLWCHAR wout[3];
    // Room for three characters takes two and the terminator. The length is the 4 characters of
    // the full name; counted in bytes it would be 8.
    EXPECT_EQ(SQLGetCursorNameW(other_, wout, 3, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wout)), u"Wc");
}

TEST_F(StmtLocal, CallsOutOfSequence)
{
    // Starts at -1, a count no successful call would return.
    SQLSMALLINT n = -1;
    EXPECT_EQ(SQLNumResultCols(stmt_, &n), SQL_ERROR);
    auto d = read_diag(SQL_HANDLE_STMT, stmt_, 1);
    EXPECT_EQ(d.state, "HY010");
    EXPECT_NE(d.message.find("SQLNumResultCols() called with no prepared or executed statement"), std::string::npos)
        << d.message;
    // Executing has a message of its own, separate from the one for describing, though both are
    // HY010.
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    d = read_diag(SQL_HANDLE_STMT, stmt_, 1);
    EXPECT_EQ(d.state, "HY010");
    EXPECT_NE(d.message.find("SQLExecute() called with no previous SQLPrepare()"), std::string::npos) << d.message;
    SQLCHAR name[8];
    EXPECT_EQ(SQLDescribeCol(stmt_, 1, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(state(stmt_), "HY010");
    SQLLEN v = -1;
    // With no result, SQLColAttribute answers 07005 where SQLDescribeCol answers HY010.
    EXPECT_EQ(SQLColAttribute(stmt_, 1, SQL_DESC_LABEL, name, sizeof name, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(state(stmt_), "07005");
    // The column count is the exception: it needs neither a result nor a valid column number, and
    // is 0 here.
    EXPECT_EQ(SQLColAttribute(stmt_, 0, SQL_DESC_COUNT, nullptr, 0, nullptr, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 0);

    // A null text and a bad length are told apart: HY009 for the first, HY090 for the second.
    // SQL_NTS is -3, so -4 is just outside what is allowed.
    EXPECT_EQ(SQLPrepare(stmt_, nullptr, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(stmt_), "HY009");
    EXPECT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"select 1", -4), SQL_ERROR);
    EXPECT_EQ(state(stmt_), "HY090");
    EXPECT_EQ(SQLExecDirect(stmt_, nullptr, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(stmt_), "HY009");
    // a text that cannot be translated
    EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR *)"select /* open", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(stmt_), "HY000");

    // nothing running: cancel succeeds without a word to the server
    EXPECT_EQ(SQLCancel(stmt_), SQL_SUCCESS);
    // Without a handle there is nowhere to store a diagnostic, so the return code is all the
    // caller gets.
    EXPECT_EQ(SQLCancel(nullptr), SQL_INVALID_HANDLE);
}

TEST_F(StmtLocal, DescribeColumns)
{
    add_column("AMOUNT", SQL_DECIMAL, 10, 2);
    add_column("A_TWENTY_CHAR_COLUMN", SQL_VARCHAR, 30, 0);
    add_column("STAMP", SQL_TYPE_TIMESTAMP, 26, 6);
    // The second letter takes two bytes in UTF-8, so this name has 6 characters in 7 bytes. The
    // wide form below must report 6. The hex escape ends before the m, which is no hex digit.
    add_column("N\xc3\xa4me_6", SQL_CHAR, 6, 0);
    SQLSMALLINT n = 0;
    ASSERT_EQ(SQLNumResultCols(stmt_, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 4);

    SQLCHAR name[32];
    // The values that could properly be 0 start at -1, so a field the driver leaves alone is
    // noticed.
    SQLSMALLINT len = 0, type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt_, 1, name, sizeof name, &len, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "AMOUNT");
    EXPECT_EQ(type, SQL_DECIMAL);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(digits, 2);
    // add_column records nothing about nullability, and the driver then reports it as unknown
    // instead of choosing yes or no.
    EXPECT_EQ(nullable, SQL_NULLABLE_UNKNOWN);

    // the name length limit of the data source
    DbcRecord *dbc = static_cast<DbcRecord *>(dbc_);
    // The name of column 2 has 20 characters. With a limit of 10 the length is reported as 10, and
    // the call succeeds without a warning even when the buffer of 5 is too small for those 10.
    dbc->max_column_name_length = 10;
    EXPECT_EQ(SQLDescribeCol(stmt_, 2, name, 5, &len, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(SQLDescribeCol(stmt_, 2, name, 15, &len, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(len, 10);
    // A limit of -1 switches it off: the same buffer of 5 now brings the truncation warning and
    // the full length of 20.
    dbc->max_column_name_length = -1;
    EXPECT_EQ(SQLDescribeCol(stmt_, 2, name, 5, &len, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 20);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "A_TW");

    // the wide form: characters, whole characters only
    SQLWCHAR wname[4];
    // Four characters of room hold three and the terminator. The cut falls after the m, with the
    // two-byte letter converted to one wide character.
    EXPECT_EQ(SQLDescribeColW(stmt_, 4, wname, 4, &len, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wname)), u"N\u00e4m");

    // column attributes
    SQLLEN v = 0;
    EXPECT_EQ(SQLColAttribute(stmt_, 2, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 120);
    // The flag changes the unit of the same attribute from bytes to characters: 120 becomes 30
    // with no change to the column itself.
    dbc->report_str_bytes_in_chars = 1;
    EXPECT_EQ(SQLColAttribute(stmt_, 2, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 30);
    // Filled beforehand so that an empty result is recognised by the terminator written over the
    // first x.
    char text[8] = "xxxxxxx";
    SQLSMALLINT tlen = -1;
    EXPECT_EQ(SQLColAttribute(stmt_, 1, SQL_DESC_CATALOG_NAME, text, sizeof text, &tlen, nullptr), SQL_SUCCESS);
    EXPECT_EQ(tlen, 0);
    EXPECT_EQ(text[0], 0);
    // Eight bytes take seven characters and the terminator. The length of 20 shows that the name
    // limit is still off.
    EXPECT_EQ(SQLColAttribute(stmt_, 2, SQL_DESC_NAME, text, sizeof text, &tlen, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(tlen, 20);
    EXPECT_STREQ(text, "A_TWENT");
    // There are four columns, so number 5 is out of range and gives 07009. An unknown field of a
    // valid column is HY091 instead.
    EXPECT_EQ(SQLColAttribute(stmt_, 5, SQL_DESC_NAME, text, sizeof text, &tlen, nullptr), SQL_ERROR);
    EXPECT_EQ(state(stmt_), "07009");
    EXPECT_EQ(SQLColAttribute(stmt_, 1, 0, text, sizeof text, &tlen, nullptr), SQL_ERROR);
    EXPECT_EQ(state(stmt_), "HY091");

    // ODBC 2 applications see the old date and time codes
    ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0),
              SQL_SUCCESS);
    // The column was built with the newer code before the version changed, so the translation
    // happens when it is described and not when it is stored.
    EXPECT_EQ(SQLDescribeCol(stmt_, 3, name, sizeof name, &len, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_TIMESTAMP);

    // an application's FETCH has no result columns
    stmt()->stmt_class = STMT_CLASS_CURSOR_CONTROL;
    // The four columns are still in the descriptor. The class of the statement alone makes the
    // count 0.
    EXPECT_EQ(SQLNumResultCols(stmt_, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 0);
}

// With the debug file on, every call is traced; an output buffer of
// length 0 holds no text, so the trace must not read it.
TEST_F(StmtLocal, TracedCallsReadOnlyWhatWasWritten)
{
    std::string path = drvtest::config().path("stmt_trace.log");
    // The debug log is state of the whole process, so it is cleared before this test opens a file
    // of its own and again at the end.
    debug_log_reset_for_tests();
    ASSERT_EQ(open_debug_file(path.c_str(), "w"), 0);
    add_column("COL", SQL_INTEGER, 10, 0);

    // Has no terminator on purpose: a trace that printed it as a string would run past its four
    // bytes. With a length of 0 the driver may not write a terminator either, so the calls below
    // leave it as it is.
    char unterminated[4] = {'x', 'x', 'x', 'x'};
    SQLSMALLINT len = 0;
    SQLINTEGER ilen = 0;
    // Nothing fits into a length of 0, so each of these calls reports a truncation while still
    // returning the needed length.
    EXPECT_EQ(SQLGetCursorName(stmt_, (SQLCHAR *)unterminated, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLDescribeCol(stmt_, 1, (SQLCHAR *)unterminated, 0, &len, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLNativeSql(dbc_, (SQLCHAR *)"select 1", SQL_NTS, (SQLCHAR *)unterminated, 0, &ilen),
              SQL_SUCCESS_WITH_INFO);
    SQLHDESC ard = stmt()->ard;
    // Gives record 1 of the application row descriptor a name, so that SQLGetDescRec has a record
    // to find and a text to cut.
    ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_NAME, (SQLPOINTER) "name", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescRec(ard, 1, (SQLCHAR *)unterminated, 0, &len, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
              SQL_SUCCESS_WITH_INFO);
    SQLWCHAR wunterminated[2] = {u'x', u'x'};
    EXPECT_EQ(SQLGetCursorNameW(stmt_, wunterminated, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLDescribeColW(stmt_, 1, wunterminated, 0, &len, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLGetDescRecW(ard, 1, wunterminated, 0, &len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    SQLWCHAR wsql[] = {u's', u'e', u'l', u'e', u'c', u't', u' ', u'1', 0};
    EXPECT_EQ(SQLNativeSqlW(dbc_, wsql, SQL_NTS, wunterminated, 0, &ilen), SQL_SUCCESS_WITH_INFO);

    // the other forms are traced too
    SQLWCHAR wname[] = {u'W', u'n', 0};
    EXPECT_EQ(SQLSetCursorNameW(other_, wname, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLSetDescFieldW(ard, 1, SQL_DESC_NAME, wname, SQL_NTS), SQL_SUCCESS);
    SQLWCHAR wout[8];
    // Descriptor fields count bytes in both directions: sizeof is the right length to pass, and
    // the two characters of "Wn" come back as 4.
    EXPECT_EQ(SQLGetDescFieldW(ard, 1, SQL_DESC_NAME, wout, sizeof wout, &ilen), SQL_SUCCESS);
    EXPECT_EQ(ilen, 4);
    SQLLEN ind = 0;
    char buffer[8];
    EXPECT_EQ(SQLSetDescRec(ard, 1, SQL_C_CHAR, 0, 8, 0, 0, buffer, &ind, &ind), SQL_SUCCESS);
    // SQLColAttributeW counts bytes as well, so "COL" has length 6, whereas SQLDescribeColW counts
    // characters.
    EXPECT_EQ(SQLColAttributeW(stmt_, 1, SQL_DESC_NAME, wout, sizeof wout, &len, nullptr), SQL_SUCCESS);
    EXPECT_EQ(len, 6);
    debug_log_reset_for_tests();

    std::string trace = qvtest::read_file(path);
    // The trace names the narrow functions with an A at the end although they are called without
    // it. SQLSetDescRec takes no text and has a single form, so it stands without a suffix.
    for (const char *name : {"SQLGetCursorNameA", "SQLDescribeColA", "SQLNativeSqlA", "SQLGetDescRecA",
                             "SQLGetCursorNameW", "SQLDescribeColW", "SQLGetDescRecW", "SQLNativeSqlW",
                             "SQLSetCursorNameW", "SQLSetDescFieldW", "SQLGetDescFieldW", "SQLSetDescRec",
                             "SQLColAttributeW", "SQLSetDescFieldA"})
        EXPECT_NE(trace.find(std::string("ENTRY ") + name), std::string::npos) << name;
}

} // namespace
