// Diagnostic records: posting, ODBC 2 states, import errors, reading
// records and fields, and composing messages from the catalogues.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "driver_test_util.h"
#include "libs/nrvodbc/execdiag.h"
#include "libs/nrvodbc/msgcat.h"
#include "libs/nrvodbc/reply.h"
#include "libs/nrvodbc/stmt.h"

using drvtest::read_diag;

namespace {

// Gives each test a statement on a connection that looks open. Most tests post straight into the
// records with post_sqlstate, whose second and third arguments name the connection or statement
// that receives the record, and then read back through the ODBC calls. Its last argument decides
// whether the server text held in the session goes into the record: 1 takes it, 0 leaves it out.
class Diag : public ::testing::Test {
protected:
    static void SetUpTestSuite() { drvtest::config(); }

    void SetUp() override
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        drvtest::pretend_connected(dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
    }
    void TearDown() override
    {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }

    EnvRecord *env() { return static_cast<EnvRecord *>(env_); }
    DbcRecord *dbc() { return static_cast<DbcRecord *>(dbc_); }
    StmtRecord *stmt() { return static_cast<StmtRecord *>(stmt_); }

    // Places a server error text in the connection's session, as the
    // reply reader does.
    void server_says(const std::string &text)
    {
        // The text goes through "%s" so that a percent sign in it is not taken for a conversion.
        // It stays in the session afterwards, so several posts can use the same text.
        ASSERT_EQ(set_server_error_text(&dbc()->session, "%s", text.c_str()), 0);
    }

    SQLHANDLE env_ = nullptr, dbc_ = nullptr, stmt_ = nullptr;
};

TEST_F(Diag, Odbc2ApplicationsGetOdbc2States)
{
    // Version, state posted and state expected in the list. Under version 2, HY092 is stored as
    // S1009, and states without a closer match such as 07008 become S1000; 08001 is the same in
    // both versions. Version 3 leaves states alone.
    struct Case {
        int version;
        const char *posted;
        const char *stored;
    } cases[] = {
        {2, "HY092", "S1009"}, {2, "07008", "S1000"}, {2, "HY000", "S1000"}, {2, "42S02", "S0002"},
        {2, "HYT00", "S1T00"}, {2, "08001", "08001"}, {3, "42S01", "42S01"}, {3, "HY092", "HY092"},
    };
    for (const Case &c : cases) {
        // The version is written straight into the environment record. The translation happens
        // while posting, so what counts is the version at that time and not the one in force when
        // the record is read.
        env()->odbc_version = c.version;
        clear_diag_list(&stmt()->diags);
        EXPECT_EQ(post_sqlstate(nullptr, nullptr, stmt(), c.posted, 0), SQL_ERROR);
        EXPECT_EQ(drvtest::states(stmt()->diags), std::vector<std::string>{c.stored}) << c.posted;
    }
    env()->odbc_version = 3;
}

TEST_F(Diag, RecordsComeBackInPostingOrder)
{
    post_sqlstate(nullptr, nullptr, stmt(), "HY009", 0);
    post_sqlstate(nullptr, nullptr, stmt(), "HY090", 0);
    post_sqlstate(nullptr, nullptr, stmt(), "22003", 0);
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 1).state, "HY009");
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 2).state, "HY090");
    auto third = read_diag(SQL_HANDLE_STMT, stmt_, 3);
    EXPECT_EQ(third.state, "22003");
    EXPECT_EQ(third.message, "[Brenvik][QV7 Driver] Numeric value out of range");
    auto fourth = read_diag(SQL_HANDLE_STMT, stmt_, 4);
    // The number after the last record yields SQL_NO_DATA and not an error, which is what ends an
    // application's reading loop.
    EXPECT_EQ(fourth.rc, SQL_NO_DATA);
    EXPECT_EQ(fourth.state, "00000");
    EXPECT_EQ(fourth.message, "");
    // Reading does not clear; a new call on the handle does.
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 1).state, "HY009");
    // Checking the handle is the first step of a statement call, and with 1 as its second argument
    // it also empties the list.
    EXPECT_NE(check_stmt_handle(stmt_, 1), nullptr);
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 1).rc, SQL_NO_DATA);
}

TEST_F(Diag, MemoryFailureShowsOnceAfterTheRecords)
{
    post_sqlstate(nullptr, nullptr, stmt(), "HY009", 0);
    post_sqlstate(nullptr, nullptr, stmt(), "HY090", 0);
    post_sqlstate(nullptr, nullptr, stmt(), "HY001", 0); // a failure, never stored as a record
    // A record could not be allocated when memory has run out, so the failure is remembered apart
    // from the list and the count stays at 2.
    EXPECT_EQ(stmt()->diags.count, 2);
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 1).state, "HY009");
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 2).state, "HY090");
    // The failure is made up on reading, at the number one past the last record, here 2 + 1 = 3.
    // Reading it uses it up, unlike a real record, which can be read again.
    auto pseudo = read_diag(SQL_HANDLE_STMT, stmt_, 3);
    EXPECT_EQ(pseudo.rc, SQL_SUCCESS);
    EXPECT_EQ(pseudo.state, "HY001");
    EXPECT_EQ(pseudo.message, "[Brenvik][QV7 Driver] Memory allocation error");
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 3).rc, SQL_NO_DATA);
}

TEST_F(Diag, DiscardByServerCode)
{
    // The code is posted once bare and once with an argument, so the match has to work on the code
    // alone and not on the whole server text.
    server_says("CI4067");
    post_sqlstate(nullptr, nullptr, stmt(), "01000", 1);
    server_says("CI3013,SYS,T1");
    post_sqlstate(nullptr, nullptr, stmt(), "42S02", 1);
    server_says("CI4067,x");
    post_sqlstate(nullptr, nullptr, stmt(), "01000", 1);
    // The matches are the first and the last of three records, so removal has to repair both ends
    // of the list. The survivor moves from number 2 to number 1; without renumbering, the
    // application could not reach it where it looks first.
    EXPECT_EQ(discard_diags_with_code(stmt(), "CI4067"), 2);
    EXPECT_EQ(stmt()->diags.count, 1);
    EXPECT_EQ(stmt()->diags.head->record_number, 1);
    EXPECT_EQ(stmt()->diags.tail, stmt()->diags.head);
    EXPECT_STREQ(stmt()->diags.head->server_text, "CI3013,SYS,T1");
    EXPECT_EQ(discard_diags_with_code(nullptr, "CI4067"), 0);
}

TEST_F(Diag, ImportErrorIsTakenApart)
{
    // After the code come record number, record offset, column, field, character offset and the
    // text of the rejected record, in that order. The quotes keep the comma of "a,b" inside one
    // item; what follows are ordinary message arguments.
    server_says("IE0108,17,2048,3,4,12,\"a,b\",x");
    post_sqlstate(nullptr, nullptr, stmt(), "22018", 1);
    DiagRecord *r = stmt()->diags.head;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->import_record_number, 17);
    EXPECT_EQ(r->import_record_offset, 2048);
    EXPECT_EQ(r->import_column_number, 3);
    EXPECT_EQ(r->import_field_number, 4);
    EXPECT_EQ(r->import_char_offset, 12);
    // The text is compared by its stored length, so a record that contains zero bytes would not be
    // cut short.
    EXPECT_EQ(std::string(r->import_record_text, r->import_record_text_length), "a,b");
    // The six import items have been taken out of the server text, leaving the code and its
    // arguments for the message to be composed from.
    EXPECT_STREQ(r->server_text, "IE0108,x");
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 1).native, 0x45490108);

    char piece[4];
    SQLSMALLINT len = -1;
    // Successive calls walk through the text, so the position is remembered between them: "a,",
    // then "b", then SQL_NO_DATA. The pieces carry no terminator, as both bytes of the buffer are
    // filled with text, and must be taken by their length.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, QV7_DIAG_IMPORT_RECORD_TEXT_PART, piece, 2, &len),
              SQL_SUCCESS);
    EXPECT_EQ(std::string(piece, len), "a,");
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, QV7_DIAG_IMPORT_RECORD_TEXT_PART, piece, 2, &len),
              SQL_SUCCESS);
    EXPECT_EQ(std::string(piece, len), "b");
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, QV7_DIAG_IMPORT_RECORD_TEXT_PART, piece, 2, &len),
              SQL_NO_DATA);
    EXPECT_EQ(len, 0);

    int64_t number = 0;
    // -108 is SQL_LEN_BINARY_ATTR(8), that is -8 - 100: the caller announces a binary buffer of
    // eight bytes. The record number is 64 bits wide, while the column below fits a SQLINTEGER.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, QV7_DIAG_IMPORT_RECORD_NUMBER, &number, -108, &len),
              SQL_SUCCESS);
    EXPECT_EQ(number, 17);
    EXPECT_EQ(len, 8);
    SQLINTEGER column = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, QV7_DIAG_IMPORT_COLUMN_NUMBER, &column, SQL_IS_INTEGER,
                              nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(column, 3);
    char text[3];
    // The whole-text field does end with a terminator, so three bytes hold "a," and the warning
    // comes with the full length of 3. Reading it does not depend on the pieces already taken.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, QV7_DIAG_IMPORT_RECORD_TEXT, text, sizeof text, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(text, "a,");
    EXPECT_EQ(len, 3);
}

TEST_F(Diag, ImportErrorThatStopsEarlyIsKeptWhole)
{
    // The text ends after the record number. What was found is kept, the numbers not reached stay
    // -1, and the server text remains complete, since nothing can be cut out of it reliably.
    server_says("IE0001,5");
    post_sqlstate(nullptr, nullptr, stmt(), "22018", 1);
    DiagRecord *r = stmt()->diags.head;
    EXPECT_STREQ(r->server_text, "IE0001,5");
    EXPECT_EQ(r->import_record_number, 5);
    EXPECT_EQ(r->import_record_offset, -1);
    EXPECT_EQ(r->import_column_number, -1);
    EXPECT_EQ(r->import_record_text, nullptr);
    char piece[4];
    // Without a record text the field answers SQL_NO_DATA, which lets an application tell a
    // missing text from an empty one.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, QV7_DIAG_IMPORT_RECORD_TEXT, piece, 4, nullptr),
              SQL_NO_DATA);
}

TEST_F(Diag, HeaderAndRecordFields)
{
    // The first post goes to the connection and the other two to the statement. Each handle has
    // its own list, hence the counts of 1 and 2.
    post_sqlstate(nullptr, dbc(), nullptr, "HY000", 0);
    post_sqlstate(nullptr, nullptr, stmt(), "22003", 0);
    post_sqlstate(nullptr, nullptr, stmt(), "IM001", 0);
    SQLINTEGER count = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, dbc_, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 2);

    // Class and subclass have separate origins. HY000 has a class from the ISO standard and a
    // subclass from ODBC, 22003 comes from ISO in both parts, and the class IM belongs to ODBC
    // altogether.
    struct Case {
        SQLSMALLINT type;
        SQLHANDLE handle;
        SQLSMALLINT rec;
        const char *klass;
        const char *subclass;
    } origins[] = {
        {SQL_HANDLE_DBC, dbc_, 1, "ISO 9075", "ODBC 3.0"},
        {SQL_HANDLE_STMT, stmt_, 1, "ISO 9075", "ISO 9075"},
        {SQL_HANDLE_STMT, stmt_, 2, "ODBC 3.0", "ODBC 3.0"},
    };
    for (const Case &c : origins) {
        char text[32];
        SQLSMALLINT len;
        EXPECT_EQ(SQLGetDiagField(c.type, c.handle, c.rec, SQL_DIAG_CLASS_ORIGIN, text, sizeof text, &len),
                  SQL_SUCCESS);
        EXPECT_STREQ(text, c.klass);
        EXPECT_EQ(SQLGetDiagField(c.type, c.handle, c.rec, SQL_DIAG_SUBCLASS_ORIGIN, text, sizeof text, &len),
                  SQL_SUCCESS);
        EXPECT_STREQ(text, c.subclass);
    }

    char state[6];
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 2, SQL_DIAG_SQLSTATE, state, sizeof state, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(state, "IM001");
    // Past the last record the answer is SQL_NO_DATA, but asking the header, record 0, for a field
    // that belongs to records is an error.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 3, SQL_DIAG_SQLSTATE, state, sizeof state, nullptr),
              SQL_NO_DATA);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 0, SQL_DIAG_SQLSTATE, state, sizeof state, nullptr),
              SQL_ERROR);

    // The odd value shows whether a call wrote to the variable. The two refused import fields must
    // leave it alone, and so must the cursor row count, which reports success here without storing
    // anything.
    SQLINTEGER untouched = 12345;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 0, QV7_DIAG_IMPORT_RECORD_LENGTH, &untouched, 4, nullptr),
              SQL_ERROR);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 0, QV7_DIAG_TOTAL_RECORDS_IMPORTED, &untouched, 4, nullptr),
              SQL_ERROR);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 0, QV7_DIAG_CURSOR_ROW_COUNT, &untouched, 4, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(untouched, 12345);
    // In ODBC the Driver Manager answers for the return code field, so the driver itself refuses
    // it.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 0, SQL_DIAG_RETURNCODE, &untouched, 4, nullptr), SQL_ERROR);

    SQLLEN row = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    // -2 is SQL_ROW_NUMBER_UNKNOWN, as these records were posted without a row.
    EXPECT_EQ(row, -2);
    // The header's row count is taken from the statement at the time of the call, not from
    // anything saved with the diagnostics.
    stmt()->row_count = 42;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 0, SQL_DIAG_ROW_COUNT, &row, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(row, 42);

    // The wide form counts text lengths in bytes.
    SQLWCHAR wstate[6];
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt_, 1, SQL_DIAG_SQLSTATE, wstate, sizeof wstate, &len),
              SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wstate)), u"22003");
    // Five characters of two bytes each. SQLGetDiagRecW below counts its message length in
    // characters instead, so the two must not be mixed up.
    EXPECT_EQ(len, 10);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, nullptr, 1, SQL_DIAG_SQLSTATE, state, 6, nullptr),
              SQL_INVALID_HANDLE);
}

TEST_F(Diag, ConnectionNameComesFromTheDataSource)
{
    dbc()->data_source = strdup("dw");
    post_sqlstate(nullptr, nullptr, stmt(), "HY000", 0);
    char name[8];
    SQLSMALLINT len;
    // The statement's record names its connection's data source, and the same name serves as
    // server name below. There two bytes leave room for "d" and the terminator, so the call warns.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, SQL_DIAG_CONNECTION_NAME, name, sizeof name, &len),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "dw");
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 1, SQL_DIAG_SERVER_NAME, name, 2, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "d");
}

TEST_F(Diag, AbortedSessionTurnsTheNextPostInto08S02)
{
    // The first post after the session is lost is replaced by 08S02, whatever state was asked for.
    // It is reported once; the second post keeps its own HY000.
    dbc()->session.aborted = 1;
    post_sqlstate(nullptr, nullptr, stmt(), "HY000", 0);
    post_sqlstate(nullptr, nullptr, stmt(), "HY000", 0);
    EXPECT_EQ(drvtest::states(stmt()->diags), (std::vector<std::string>{"08S02", "HY000"}));
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 1).message, "[Brenvik][QV7 Driver] Session has been aborted");
    // With no handle at all there is nowhere to put a record, so the call says so instead of
    // failing with SQL_ERROR.
    EXPECT_EQ(post_sqlstate(nullptr, nullptr, nullptr, "HY000", 0), SQL_INVALID_HANDLE);
}

TEST_F(Diag, WideRecordsAndTruncation)
{
    // The added text is UTF-8 and follows the standard message after a colon. Its last character
    // takes two bytes but comes back as a single wide one, so the length is checked against the
    // UTF-16 string.
    post_sqlstate_text(nullptr, dbc(), nullptr, nullptr, "HY010", 0, "caf\xC3\xA9");
    SQLWCHAR state[6], msg[256];
    SQLINTEGER native = -1;
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc_, 1, state, &native, msg, 256, &len), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(state)), u"HY010");
    std::u16string expected = u"[Brenvik][QV7 Driver] Function sequence error: caf\u00e9";
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(msg)), expected);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(expected.size()));
    EXPECT_EQ(native, 0);

    // Ten characters hold the nine of "[Brenvik]" and the terminator. The length still tells the
    // size of the full message.
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc_, 1, state, &native, msg, 10, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(msg)), u"[Brenvik]");
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(expected.size()));

    char narrow[16];
    // State and native error may be left out with null pointers. Sixteen bytes give fifteen
    // characters and the terminator.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, nullptr, nullptr, (SQLCHAR *)narrow, sizeof narrow, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(narrow, "[Brenvik][QV7 D");
    SQLSMALLINT only_length = 0;
    // Asking for the length alone, without a buffer, is no truncation and so gives no warning.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, nullptr, nullptr, nullptr, 0, &only_length), SQL_SUCCESS);
    EXPECT_EQ(only_length, len);
}

// A list keeps a bounded number of records and ends with one record that
// counts the rest; the count is never one that a 16-bit record number
// cannot reach (70000 records once showed as 4464, 40000 as none at all).
TEST_F(Diag, AFullListCountsWhatItDrops)
{
    const int kept = DIAG_KEPT_RECORDS;
    const std::string note = "[Brenvik][QV7 Driver] General warning: Too many diagnostic records: ";
    // Each case posts one error fewer than its number as rejected import records and then an
    // HY000. With kept + 1 the import records fill the list exactly and the HY000 is the one
    // dropped, so the note does not mention import records. With 40000, one of the dropped records
    // is again the HY000, hence the - 1 in the second number.
    struct Case {
        int posted; // import errors, then one other error
        std::string last;
    } cases[] = {
        {kept, ""},
        {kept + 1, note + "1 dropped"},
        {40000, note + std::to_string(40000 - kept) + " dropped, " + std::to_string(40000 - kept - 1) +
                    " of them rejected import records"},
        {70000, note + std::to_string(70000 - kept) + " dropped, " + std::to_string(70000 - kept - 1) +
                    " of them rejected import records"},
    };
    for (const Case &c : cases) {
        clear_diag_list(&stmt()->diags);
        // Set once for the whole loop: the text stays in the session, and each post with 1 as its
        // last argument takes it again.
        server_says("IE0101,1,0,1,1,0,x,record");
        for (int i = 1; i < c.posted; ++i)
            post_sqlstate(nullptr, nullptr, stmt(), "22018", 1);
        post_sqlstate(nullptr, nullptr, stmt(), "HY000", 0);
        // A list that overflowed has one record more than the limit, the one that holds the count.
        const int count = c.last.empty() ? kept : kept + 1;
        SQLINTEGER number = -1;
        ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(number, count) << c.posted;
        EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 1).state, "22018");
        drvtest::DiagRead last = read_diag(SQL_HANDLE_STMT, stmt_, static_cast<SQLSMALLINT>(count));
        EXPECT_EQ(last.rc, SQL_SUCCESS);
        if (c.last.empty()) {
            EXPECT_EQ(last.state, "HY000");
        } else {
            EXPECT_EQ(last.state, "01000");
            EXPECT_EQ(last.native, 0);
            EXPECT_EQ(last.message, c.last);
            // The last place before the count still holds an import error, so the earliest records
            // are kept and the later ones are dropped.
            EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, static_cast<SQLSMALLINT>(kept)).state, "22018") << c.posted;
        }
        EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, static_cast<SQLSMALLINT>(count + 1)).rc, SQL_NO_DATA);
    }
    // A memory failure still shows after the count.
    post_sqlstate(nullptr, nullptr, stmt(), "HY001", 0);
    // The order is the kept records, the count at kept + 1 and the memory failure at kept + 2.
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, static_cast<SQLSMALLINT>(kept + 2)).state, "HY001");

    // Copied to another handle, the records keep the bound and the count.
    const int64_t dropped = 70000 - kept, imports = 70000 - kept - 1;
    // This list belongs to no handle, so nothing else would release its records; the test clears
    // it at the end.
    DiagList copy{};
    copy_diag_records(&stmt()->diags, &copy);
    EXPECT_EQ(copy.count, kept + 1);
    EXPECT_STREQ(copy.tail->sqlstate, "01000");
    EXPECT_EQ(copy.tail->dropped_records, dropped);
    EXPECT_EQ(copy.tail->dropped_import_records, imports);
    copy_diag_records(&stmt()->diags, &copy);
    EXPECT_EQ(copy.count, kept + 1);
    // The second copy finds the list full, so all records kept in the source are dropped as well
    // as those it had already counted. If the limit were 100, the count would go from 69900 to 2 *
    // 69900 + 100 = 139900. The kept records are all import errors, so that number grows by the
    // same amount.
    EXPECT_EQ(copy.tail->dropped_records, 2 * dropped + kept);
    EXPECT_EQ(copy.tail->dropped_import_records, 2 * imports + kept);
    clear_diag_list(&copy);
}

// An application that takes an execution's records through the statement
// attribute gets every one, in order, with its import fields, however many;
// the rejected import records are kept out of the diagnostic list, which
// holds the others.
TEST_F(Diag, AnExecutionHandsOutEveryRecordItPosted)
{
    // More than a 16-bit record number can address, so these records could not be reached through
    // SQLGetDiagRec.
    const int posted = 70000;
    ASSERT_EQ(SQLSetStmtAttr(stmt_, QV7_EXECUTION_DIAG, reinterpret_cast<SQLPOINTER>(1), SQL_IS_INTEGER), SQL_SUCCESS);
    // While this pointer is set, posts on the statement also feed the execution's own queue, and
    // import errors go there instead of into the list. It is taken away again when the simulated
    // execution ends.
    stmt()->diags.queue = &stmt()->exec_diags; // as an execution does
    for (int i = 1; i <= posted; ++i) {
        const std::string n = std::to_string(i);
        // Every value is derived from i, so a lost, repeated or swapped record shows up when the
        // reader compares them: number i, offset 10 * i, text "r" and i.
        server_says("IE0108," + n + "," + std::to_string(10 * i) + ",1,2,3,r" + n + ",field 2 of " + n + " is bad");
        post_sqlstate(nullptr, nullptr, stmt(), "22018", 1);
    }
    post_sqlstate_text(nullptr, nullptr, stmt(), nullptr, "HY000", 0, "after the rows");
    stmt()->diags.queue = nullptr;
    SQLINTEGER number = -1;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
    // The HY000 alone is in the list. It is in the queue too, where it comes out last.
    EXPECT_EQ(number, 1);
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 1).state, "HY000");

    // A buffer too small: the size needed, and the record stays.
    const std::string first_message = "[Brenvik][QV7 Driver] IE0108: field 2 of 1 is bad";
    SQLINTEGER used = 0;
    char small[8];
    ASSERT_EQ(SQLGetStmtAttr(stmt_, QV7_EXECUTION_DIAG, small, sizeof small, &used), SQL_SUCCESS_WITH_INFO);
    // The size needed covers the fixed head, the message with its terminator, and 3 bytes for "r1"
    // with its own. The loop below starts at record 1 again, which shows that the failed attempt
    // took nothing.
    EXPECT_EQ(used, static_cast<SQLINTEGER>(sizeof(Qv7ExecutionDiag) + first_message.size() + 1 + 3));

    std::vector<char> buffer(1000);
    int taken = 0;
    SQLRETURN rc;
    // Each successful read removes one record from the queue, so calling until SQL_NO_DATA drains
    // it. The buffer is declared as binary, because a fixed structure comes before the text.
    while ((rc = SQLGetStmtAttr(stmt_, QV7_EXECUTION_DIAG, buffer.data(), SQL_LEN_BINARY_ATTR(1000), &used)) ==
           SQL_SUCCESS) {
        ++taken;
        Qv7ExecutionDiag head;
        // Copied out and not cast, since the bytes of a char buffer may not be read as if a
        // structure lived there.
        memcpy(&head, buffer.data(), sizeof head);
        const char *message = buffer.data() + sizeof head;
        ASSERT_EQ(strlen(message), static_cast<size_t>(head.message_length)) << taken;
        // This is the HY000 posted after the rows. It has no import fields, which -1 marks; a
        // length of 0 would mean an empty record text.
        if (taken > posted) {
            EXPECT_STREQ(head.sqlstate, "HY000");
            EXPECT_EQ(std::string(message), "[Brenvik][QV7 Driver] General error: after the rows");
            EXPECT_EQ(head.record_text_length, -1);
            EXPECT_EQ(head.record_number, -1);
            continue;
        }
        const std::string text = "r" + std::to_string(taken);
        ASSERT_EQ(head.record_number, taken);
        EXPECT_EQ(head.record_offset, 10 * taken);
        EXPECT_EQ(head.column_number, 1);
        EXPECT_EQ(head.field_number, 2);
        EXPECT_EQ(head.char_offset, 3);
        EXPECT_EQ(head.native_error, 0x45490108);
        EXPECT_STREQ(head.sqlstate, "22018");
        ASSERT_EQ(head.record_text_length, static_cast<int32_t>(text.size()));
        // The record text starts right behind the message's terminator, so its place depends on
        // the message length of the same record.
        EXPECT_EQ(std::string(message + head.message_length + 1), text);
        EXPECT_EQ(used, static_cast<SQLINTEGER>(sizeof head + head.message_length + 1 + text.size() + 1));
        ASSERT_EQ(std::string(message),
                  "[Brenvik][QV7 Driver] IE0108: field 2 of " + std::to_string(taken) + " is bad");
    }
    EXPECT_EQ(rc, SQL_NO_DATA);
    EXPECT_EQ(taken, posted + 1);
    // Taking them leaves the list as it was.
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 1).state, "HY000");

    // The next call on the statement empties them with the list.
    stmt()->diags.queue = &stmt()->exec_diags;
    // The loop above drained the queue, so one more record is posted; otherwise SQL_NO_DATA below
    // would prove nothing about the clearing.
    post_sqlstate(nullptr, nullptr, stmt(), "HY000", 0);
    stmt()->diags.queue = nullptr;
    SQLLEN rows = 0;
    // Any ordinary statement call would do; this one is used for its effect on the records, and
    // its result does not matter.
    SQLRowCount(stmt_, &rows);
    EXPECT_EQ(SQLGetStmtAttr(stmt_, QV7_EXECUTION_DIAG, buffer.data(), 1000, &used), SQL_NO_DATA);

    // Turned off, an execution keeps nothing apart.
    ASSERT_EQ(SQLSetStmtAttr(stmt_, QV7_EXECUTION_DIAG, reinterpret_cast<SQLPOINTER>(0), SQL_IS_INTEGER), SQL_SUCCESS);
    // The attribute is a switch that takes 0 or 1. Another value is refused with HY024, invalid
    // attribute value.
    EXPECT_EQ(SQLSetStmtAttr(stmt_, QV7_EXECUTION_DIAG, reinterpret_cast<SQLPOINTER>(2), SQL_IS_INTEGER), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 1).state, "HY024");
}

// Longer than the 10240-byte work buffer, the message of a Unicode server
// is cut at a whole character and comes with SQL_SUCCESS_WITH_INFO, in
// either form; a cut inside a character used to lose the whole text.
TEST_F(Diag, AMessageLongerThanTheWorkBufferArrivesCut)
{
    // Makes the driver treat the server's text as UTF-8, in which a cut can fall inside a
    // character.
    dbc()->unicode_server = 1;
    const std::string prefix = "[Brenvik][QV7 Driver] ";
    struct Char {
        const char *utf8;
        const char16_t *utf16;
    };
    const Char face = {"\xF0\x9F\x98\x80", u"\U0001F600"}; // a surrogate pair in UTF-16
    // The three characters take 4, 2 and 3 bytes, so the pattern repeats every 9.
    const Char chars[] = {face, {"\xC3\xA9", u"\u00e9"}, {"\xE2\x82\xAC", u"\u20ac"}};
    // The prefix takes 22 bytes, leaving 10217 less lead for the text, so each lead moves the cut.
    // With 0 and 1 it falls two bytes and one byte into the four-byte character, with 2 exactly
    // between two characters, and with 3 two bytes into the three-byte one.
    for (size_t lead = 0; lead < 4; ++lead) {
        // The message, and what of it fits in 10239 bytes in whole characters.
        std::string text(lead, 'a'), expected = prefix + text;
        std::u16string wide(expected.begin(), expected.end());
        bool full = false;
        for (size_t i = 0; text.size() < 12 * 1024; ++i) {
            const Char &c = chars[i % 3];
            text += c.utf8;
            // The flag stays set once a character did not fit. With lead 0 the text stops at 10237
            // bytes; without the flag the two-byte character that follows would still fit and be
            // added, although the real message ends before it.
            full = full || expected.size() + strlen(c.utf8) > 10239;
            if (!full) {
                expected += c.utf8;
                wide += c.utf16;
            }
        }
        // The seventh argument is a complete message from the server. It is shown as it is,
        // without the code in front, so the expected text is just prefix and text.
        server_says("NR0ABC,,,,,,," + text);
        clear_diag_list(&dbc()->diags);
        post_sqlstate(nullptr, dbc(), nullptr, "HY000", 1);
        // Large enough for all that can arrive, so the warning below comes from the work buffer
        // and not from this one.
        std::vector<SQLWCHAR> msg(12000);
        SQLWCHAR state[6];
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc_, 1, state, &native, msg.data(), 12000, &len),
                  SQL_SUCCESS_WITH_INFO)
            << lead;
        EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(msg.data())) == wide) << lead;
        // The length is that of the text after the cut, so an application cannot learn from it how
        // long the server's message was.
        EXPECT_EQ(len, static_cast<SQLSMALLINT>(wide.size())) << lead;
        // NR0ABC packed as above: 52 for R, 4E for N, then 0ABC as hex digits.
        EXPECT_EQ(native, 0x524E0ABC) << lead;
        // A buffer too small cuts it further, as any message.
        ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc_, 1, state, &native, msg.data(), 24, &len),
                  SQL_SUCCESS_WITH_INFO);
        // 24 units leave 23 for text, and the prefix uses 22. With lead 0 the next unit would be
        // the first half of a surrogate pair, so the cut moves back to 22; otherwise it is an 'a'
        // and fits.
        EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(msg.data())) == wide.substr(0, lead ? 23 : 22))
            << lead;

        std::vector<char> narrow(12000);
        ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, nullptr, nullptr, (SQLCHAR *)narrow.data(), 12000, &len),
                  SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(std::string(narrow.data(), prefix.size()), prefix);
    }
    // A message that fits is whole and no warning.
    server_says(std::string("NR0ABC,,,,,,,") + face.utf8);
    clear_diag_list(&dbc()->diags);
    post_sqlstate(nullptr, dbc(), nullptr, "HY000", 1);
    SQLWCHAR msg[64];
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc_, 1, nullptr, nullptr, msg, 64, &len), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(msg)), u"[Brenvik][QV7 Driver] \U0001F600");
}

// A call on a statement empties its connection's records while another
// thread posts and reads them through calls on the connection: each read
// finds the record whole or finds none, and the list stays sound.
TEST_F(Diag, AStatementCallClearsItsConnectionsRecordsWhileAnotherThreadReadsThem)
{
    constexpr int kRounds = 5000;
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    std::thread connection_user([&] {
        for (int i = 0; i < kRounds; ++i) {
            SQLUSMALLINT value = 0;
            // A call on the connection with an info type outside the usual ones; its result is
            // ignored, as it is here to work on the connection's records at the same time as the
            // other thread.
            SQLGetInfo(dbc_, 9999, &value, sizeof value, nullptr);
            {
                // As a call on the connection posts: under its lock.
                std::lock_guard<DrvMutex> lock(dbc()->mutex);
                post_sqlstate(nullptr, dbc(), nullptr, "HY090", 0);
            }
            SQLCHAR state[6] = {0};
            SQLCHAR msg[256];
            SQLSMALLINT len = 0;
            const SQLRETURN rc = SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, state, nullptr, msg, sizeof msg, &len);
            // Two outcomes are right: no record, because the statement call cleared it in between,
            // or a complete one with a five-character state. Success with a shorter state would
            // mean a record read while it was being removed.
            if (rc != SQL_NO_DATA && !(rc == SQL_SUCCESS && strlen(reinterpret_cast<char *>(state)) == 5))
                ++bad_reads;
        }
        done = true;
    });
    // Runs for as long as the other thread has rounds left, so that clearing and posting overlap
    // throughout.
    while (!done) {
        SQLULEN timeout = 0;
        // The attribute's value is of no interest; the call matters because it empties the
        // connection's records from this thread.
        SQLGetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, &timeout, 0, nullptr);
    }
    connection_user.join();
    EXPECT_EQ(bad_reads.load(), 0);
    // The other thread has been joined, so the list can be walked without the lock. A clear and a
    // post that got in each other's way would leave the links and the count disagreeing.
    int16_t linked = 0;
    for (const DiagRecord *r = dbc()->diags.head; r; r = r->next)
        ++linked;
    EXPECT_EQ(linked, dbc()->diags.count);
}

// ---- message composition ----

class Messages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { drvtest::config(); }
    void SetUp() override
    {
        dir_ = drvtest::config().path("msg");
        std::filesystem::create_directories(dir_);
        env_.language = 4;
        snprintf(env_.message_directory, sizeof env_.message_directory, "%s", dir_.c_str());
        dbc_->data_source = strdup("dw");
        dbc_->language = 4;
        dbc_->env = &env_;
    }
    void TearDown() override
    {
        // The name came from strdup, so it is released with free, and the pointer is cleared so
        // that the record does not go on holding a freed address.
        free(dbc_->data_source);
        dbc_->data_source = nullptr;
        // Files written by one test would otherwise change the texts the next one expects.
        std::filesystem::remove_all(dir_);
    }

    std::string compose(const char *state, const std::string &server, const char *message, int32_t language = 4,
                        int32_t *native = nullptr, bool with_connection = true, int32_t size = 10240)
    {
        std::string out(static_cast<size_t>(size), '\0');
        // The server text goes in with its length, while the result is read up to the first zero
        // byte. Without a connection there is no data source to name in the prefix.
        format_diag_message(&env_, state, server.c_str(), static_cast<int32_t>(server.size()), message, language,
                            out.data(), size, with_connection ? dbc_.get() : nullptr, native);
        return out.c_str();
    }

    void write(const std::string &name, const std::string &text)
    {
        // The stream is a temporary: it replaces the old content and closes at the end of the
        // statement, so the file is complete before the next compose() looks for it.
        std::ofstream(dir_ + "/" + name) << text;
    }

    std::string dir_;
    EnvRecord env_{};
    std::unique_ptr<DbcRecord> dbc_ = std::make_unique<DbcRecord>();
};

TEST_F(Messages, TypicalRecords)
{
    // A server code in the second column adds the data source as a third bracket; an empty one
    // leaves the driver's two. A seventh argument, as in the second CI3013 row, replaces the
    // catalogue text and drops the code. A native value of 0 means that the row does not check it.
    struct Case {
        const char *state;
        const char *server;
        const char *message;
        const char *expected;
        int32_t native;
    } cases[] = {
        {"HY010", "", nullptr, "[Brenvik][QV7 Driver] Function sequence error", 0},
        {"HY010", "", "Attempt to free environment handle before all connection handles freed",
         "[Brenvik][QV7 Driver] Function sequence error: Attempt to free environment handle before all connection "
         "handles freed",
         0},
        {"28000", "AM0020", nullptr, "[Brenvik][QV7 Driver][dw] AM0020: Password check failed ", 0x4D410020},
        // Refused logins say why and what to do.
        {"HY000", "AM0021", nullptr,
         "[Brenvik][QV7 Driver][dw] AM0021: Login refused: the database access of this user has been revoked. Ask "
         "the database administrator to restore it.",
         0x4D410021},
        {"HY000", "AM0023", nullptr,
         "[Brenvik][QV7 Driver][dw] AM0023: Login refused: the system is locked and only SYS may log in. Try again "
         "once the administrator has released the lock.",
         0x4D410023},
        {"42S02", "CI3013,SYS,T1", nullptr, "[Brenvik][QV7 Driver][dw] CI3013: Table SYS.T1 does not exist",
         0x49433013},
        {"HY000", "CI3013,SYS,T1,,,,,The server said so", nullptr, "[Brenvik][QV7 Driver][dw] The server said so",
         0x49433013},
        {"42000", "CI2012,x,y,comma,z", nullptr, "[Brenvik][QV7 Driver][dw] CI2012: Syntax error near x, offset , z",
         0x49432012},
        // Codes no catalogue knows show the server's arguments alone.
        {"HY000", "XX0001,\"a,b\",c", nullptr, "[Brenvik][QV7 Driver][dw] XX0001: a,b c", 0},
        {"22018", "IE0101,\"'z' is not an integer\"", nullptr,
         "[Brenvik][QV7 Driver][dw] IE0101: 'z' is not an integer", 0x45490101},
        {"HY000", "XX0002,s,,,,42S02,\"CI3013,S,T\"", nullptr,
         "[Brenvik][QV7 Driver][dw] XX0002: s CI3013: Table S.T does not exist CI3013,S,T", 0},
        {"ZZ999", "", nullptr, "[Brenvik][QV7 Driver] (No Message)", 0},
    };
    for (const Case &c : cases) {
        int32_t native = -1;
        EXPECT_EQ(compose(c.state, c.server, c.message, 4, &native), c.expected) << c.server;
        if (c.native) {
            EXPECT_EQ(native, c.native) << c.server;
        }
    }
}

TEST_F(Messages, NestedMessage)
{
    // The fifth argument is a state and the sixth a whole server text, quoted so that its commas
    // do not split it. That inner text is composed into a message by itself and put into the outer
    // one in place of its raw form.
    std::string text = "CI8094,select 1,,,,42S02,\"CI3013,S,T\"";
    EXPECT_EQ(compose("HY000", text, nullptr),
              "[Brenvik][QV7 Driver][dw] CI8094: Error running embedded SQL 'select 1'. The error returned was ' "
              "CI3013: Table S.T does not exist'");
}

TEST_F(Messages, CatalogueFilesComeFirst)
{
    // The number in the file name is the language, here 7. The wanted code is on the second line,
    // so the search has to go past a neighbour; %S is replaced by the argument "sys", and the
    // server code does not appear because the line does not ask for it.
    write("nrvs007.msg", "AM0019 Something else\nAM0020 Wrong password for %S\n");
    EXPECT_EQ(compose("28000", "AM0020,sys", nullptr, 7), "[Brenvik][QV7 Driver][dw] Wrong password for sys");
    // A language without files falls back to the environment's, then 4.
    EXPECT_EQ(compose("28000", "AM0020,sys", nullptr, 9), "[Brenvik][QV7 Driver][dw] AM0020: Password check failed ");

    // Composed before and after the file is written: the missing file must not be remembered, or
    // the new text would not show.
    EXPECT_EQ(compose("ZZ999", "", nullptr), "[Brenvik][QV7 Driver] (No Message)");
    // In a catalogue file the line marked * serves codes that have no line of their own, while
    // HY010 still gets its own. The nrvo file is for states and the nrvs file for server codes.
    write("nrvo004.msg", "* Unknown state\nHY010 Out of order\n");
    EXPECT_EQ(compose("ZZ999", "", nullptr), "[Brenvik][QV7 Driver] Unknown state");
    EXPECT_EQ(compose("HY010", "", nullptr), "[Brenvik][QV7 Driver] Out of order");
    // %E stands for the server code, which lets one default line serve any unknown code.
    write("nrvs004.msg", "* Server error %E\n");
    EXPECT_EQ(compose("HY000", "QQ7777", nullptr), "[Brenvik][QV7 Driver][dw] Server error QQ7777");
    // A catalogue line is cut at 200 characters.
    write("nrvo004.msg", "HY010 " + std::string(300, 'x') + "\n");
    // The cut applies to the whole line, code included: "HY010 " takes 6 characters, and 193 of
    // the x remain, 199 in all.
    EXPECT_EQ(compose("HY010", "", nullptr), "[Brenvik][QV7 Driver] " + std::string(193, 'x'));
}

TEST_F(Messages, NoBracketWithoutADataSourceAndCutsAtTheBuffer)
{
    EXPECT_EQ(compose("HY000", "AH2003", nullptr, 4, nullptr, false), "[Brenvik][QV7 Driver] AH2003: Query aborted");
    std::string cut = compose("HY010", "", std::string(100, 'm').c_str(), 4, nullptr, true, 60);
    // The text up to the colon and blank is 47 characters long, so 58 characters leave 11 of the
    // 100 m. The result stays below the given size of 60, with room for the terminator.
    EXPECT_EQ(cut.size(), 58u);
    EXPECT_EQ(cut.substr(0, 48), "[Brenvik][QV7 Driver] Function sequence error: m");
}

} // namespace
