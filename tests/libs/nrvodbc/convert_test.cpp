// Delivery of result values: the converter table and its choice, the
// addressing of bound buffers, NULL values, and character and binary
// columns as text, hexadecimal text and bytes, whole and in pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "libs/nrvodbc/convert.h"
#include "libs/nrvodbc/convert_text.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/stmt.h"

namespace {

// A row image as the reply reader lays it out: the column count, one offset
// per column (-1 NULL), then the values at 4-byte aligned places.
class RowImage {
public:
    // The header takes 4 * (columns + 1) bytes, so with two columns the first value starts at byte
    // 12. An offset stays 0 until counted(), fixed() or null() sets it, so fill in each column
    // that a test reads.
    explicit RowImage(int columns) : columns_(columns), bytes_(4 * (columns + 1), 0)
    {
        memcpy(bytes_.data(), &columns, 4);
    }
    // Columns count from 0 here. The value gets a 4-byte length in front and no NUL: "xyz" in a
    // one-column row has offset 8, its length 3 in bytes 8 to 11 and its text in bytes 12 to 14.
    void counted(int column, const std::string &value)
    {
        int32_t n = static_cast<int32_t>(value.size());
        start(column);
        append(&n, 4);
        append(value.data(), value.size());
    }
    // Stores the bare bytes with no length in front, so the reader has to take the length from the
    // column description; the text must be as long as the described size.
    void fixed(int column, const std::string &text)
    {
        start(column);
        append(text.data(), text.size());
    }
    // A NULL is only the offset -1; no value bytes are added.
    void null(int column)
    {
        int32_t off = -1;
        memcpy(bytes_.data() + 4 * (column + 1), &off, 4);
    }
    // The pointer holds only until the next value is added, since the vector may then move its
    // bytes. Finish the row before passing it on.
    const char *data() const { return bytes_.data(); }

private:
    // Must run before the value's bytes are appended, because it records the current end of the
    // image as the column's offset.
    void start(int column)
    {
        // For example, after "xyz" ends at byte 15 one zero byte is added, and the next value
        // starts at 16.
        while (bytes_.size() % 4)
            bytes_.push_back(0);
        int32_t off = static_cast<int32_t>(bytes_.size());
        // The slot is addressed only after the padding, which may have moved the vector's storage.
        // The + 1 steps over the column count.
        memcpy(bytes_.data() + 4 * (column + 1), &off, 4);
    }
    void append(const void *p, size_t n)
    {
        const char *c = static_cast<const char *>(p);
        bytes_.insert(bytes_.end(), c, c + n);
    }
    int columns_;
    std::vector<char> bytes_;
};

// Each test gets fresh handles, so descriptor items, delivery positions and diagnostics do not
// carry over from one test to the next. The tests describe a column, build a row image and a
// target by hand, then call deliver_column_value directly.
class Convert : public ::testing::Test {
protected:
    static void SetUpTestSuite() { drvtest::config(); }
    void SetUp() override
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        // This stands between the two allocations because ODBC grants a statement handle only on a
        // connected connection handle.
        drvtest::pretend_connected(dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
        // The default for all tests here; those about a server without Unicode set it back to 0 in
        // their own body.
        dbc()->unicode_server = 1;
    }
    void TearDown() override
    {
        // The records come from calloc in target(), so they go back through free and not delete.
        // The handles follow, children before parents.
        for (DescItem *item : temp_)
            free(item);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    // The casts work because a handle is the address of the driver's own record. They need handles
    // made by the driver itself, not by a driver manager, whose handles point to its own
    // structures.
    StmtRecord *stmt() { return static_cast<StmtRecord *>(stmt_); }
    DbcRecord *dbc() { return static_cast<DbcRecord *>(dbc_); }

    // Describes result column n (1-based).
    DescItem *column(int n, int16_t concise, int16_t type, int32_t size)
    {
        // The number n is 1-based, while deliver_column_value takes the column from 0. A second
        // call for the same n returns the same item and leaves its delivered_offset alone, so a
        // test that delivers the column afresh sets that field to 0 itself.
        DescItem *item = get_or_add_desc_item(stmt()->ird, n);
        item->concise_type = concise;
        item->type = type;
        item->column_size = size;
        // The count only grows, so describing column 1 again after column 2 does not drop column
        // 2.
        if (stmt()->ird->count < n)
            stmt()->ird->count = static_cast<int16_t>(n);
        return item;
    }
    // A record as SQLGetData builds it.
    DescItem *target(int16_t c_type, void *data, int32_t length, SQLLEN *ind)
    {
        // calloc leaves every field not set below at zero or null. temp_ owns the record until
        // TearDown, so tests never free it.
        DescItem *item = static_cast<DescItem *>(calloc(1, sizeof(DescItem)));
        temp_.push_back(item);
        item->concise_type = item->type = c_type;
        item->data_ptr = data;
        item->buffer_length = length;
        // Length and indicator share one variable, as with SQLGetData's single argument: a NULL
        // shows there as SQL_NULL_DATA, any other value as its length. Passing nullptr leaves no
        // place for either.
        item->octet_length_ptr = ind;
        item->indicator_ptr = ind;
        return item;
    }
    std::vector<std::string> diag_states()
    {
        // Copies the states before emptying the list, so each call reports only what was posted
        // since the one before.
        std::vector<std::string> s = drvtest::states(stmt()->diags);
        clear_diag_list(&stmt()->diags);
        return s;
    }

    SQLHANDLE env_ = nullptr, dbc_ = nullptr, stmt_ = nullptr;
    std::vector<DescItem *> temp_;
};

TEST(ConverterTable, ChoiceFollowsTheMatrix)
{
    struct Case {
        int16_t sql_type, c_type;
        ColumnConverter expected;
        const char *state;
    };
    // Two refusals are told apart: 07006 for a pair that has no record in the table, and HYC00 for
    // a pair that has a record but no converter function. An empty state goes with a converter
    // that was found.
    const Case cases[] = {
        {SQL_VARCHAR, SQL_C_CHAR, conv_text_to_char, ""},
        {SQL_CHAR, SQL_C_DEFAULT, conv_text_to_char, ""},
        {SQL_CHAR, SQL_C_WCHAR, conv_text_to_wchar, ""},
        {SQL_INTERVAL_DAY_TO_SECOND, SQL_C_BINARY, conv_text_to_binary, ""},
        {SQL_VARBINARY, SQL_C_CHAR, conv_bytes_to_hex_char, ""},
        {SQL_BINARY, SQL_C_WCHAR, conv_bytes_to_hex_wchar, ""},
        {SQL_BINARY, SQL_C_BINARY, conv_bytes_to_binary, ""},
        {SQL_BINARY, SQL_C_DEFAULT, nullptr, "07006"},
        {SQL_BINARY, SQL_C_SLONG, nullptr, "07006"},
        {SQL_BIT, SQL_C_CHAR, nullptr, "HYC00"},
        {SQL_LONGVARCHAR, SQL_C_CHAR, nullptr, "HYC00"},
        {SQL_CHAR, SQL_C_GUID, nullptr, "HYC00"},
        {SQL_REAL, SQL_C_TYPE_DATE, nullptr, "07006"},
        {SQL_DOUBLE, SQL_C_INTERVAL_DAY, nullptr, "07006"},
        {SQL_TYPE_DATE, SQL_C_TYPE_TIME, nullptr, "07006"},
        {SQL_INTERVAL_YEAR_TO_MONTH, SQL_C_SLONG, nullptr, "07006"},
        // Type numbers no table row has, inside and outside the usual range.
        {SQL_VARCHAR, 0, nullptr, "07006"},
        {SQL_VARCHAR, 9999, nullptr, "07006"},
        {-200, SQL_C_CHAR, nullptr, "07006"},
        {SQL_DOUBLE, -32768, nullptr, "07006"},
    };
    for (const Case &c : cases) {
        // Room for the five characters of a state and the NUL. It starts empty each time, so a
        // state left from the case before cannot pass for this one.
        char state[6] = "";
        EXPECT_EQ(choose_column_converter(c.sql_type, c.c_type, state), c.expected)
            << c.sql_type << "/" << c.c_type;
        EXPECT_STREQ(state, c.state) << c.sql_type << "/" << c.c_type;
    }
}

TEST(ConverterTable, OldCodesAndTypeAliasesFindTheirRecords)
{
    // The ODBC 2 integer codes and the NUMERIC and FLOAT columns use the
    // records of SQL_C_STINYINT, SQL_C_SSHORT, SQL_C_SLONG, DECIMAL and DOUBLE:
    // they answer as those pairs do, never 07006.
    const int16_t pairs[][2] = {{SQL_INTEGER, SQL_C_TINYINT}, {SQL_INTEGER, SQL_C_SHORT}, {SQL_INTEGER, SQL_C_LONG},
                                {SQL_NUMERIC, SQL_C_CHAR},     {SQL_FLOAT, SQL_C_CHAR}};
    for (const auto &p : pairs) {
        char a[6] = "", b[6] = "";
        int16_t base_sql = p[0] == SQL_NUMERIC ? SQL_DECIMAL : p[0] == SQL_FLOAT ? SQL_DOUBLE : p[0];
        int16_t base_c = p[1] == SQL_C_TINYINT ? SQL_C_STINYINT : p[1] == SQL_C_SHORT ? SQL_C_SSHORT
                         : p[1] == SQL_C_LONG  ? SQL_C_SLONG
                                               : p[1];
        // Compares two lookups instead of naming a converter, so the test still holds when a pair
        // without a converter gains one.
        EXPECT_EQ(choose_column_converter(p[0], p[1], a), choose_column_converter(base_sql, base_c, b));
        // Without this check two lookups that both failed with 07006 would count as agreement.
        EXPECT_STRNE(a, "07006") << p[0] << "/" << p[1];
        EXPECT_STREQ(a, b);
    }
}

TEST(ConverterTable, EveryRecordIsFoundByItsPair)
{
    // The table ends at a record whose c_type is 0, so a real record can never use 0 as its C
    // type.
    for (const ColumnConverterRecord *r = column_converter_table; r->c_type != 0; ++r) {
        if (r->sql_type == SQL_NUMERIC || r->sql_type == SQL_FLOAT || r->c_type == SQL_C_TINYINT ||
            r->c_type == SQL_C_SHORT || r->c_type == SQL_C_LONG)
            continue; // looked up under the type they stand for
        char state[6] = "";
        EXPECT_EQ(choose_column_converter(r->sql_type, r->c_type, state), r->convert)
            << r->sql_type << "/" << r->c_type;
        // A record with a null function is a known pair without a converter, and the lookup must
        // report that as HYC00.
        EXPECT_STREQ(state, r->convert ? "" : "HYC00") << r->sql_type << "/" << r->c_type;
    }
}

TEST(ConverterTable, NoPairTwice)
{
    int n = 0;
    // Each record is compared only with those after it, so every pair of records is checked once.
    for (const ColumnConverterRecord *r = column_converter_table; r->c_type != 0; ++r, ++n)
        for (const ColumnConverterRecord *q = r + 1; q->c_type != 0; ++q)
            EXPECT_FALSE(r->sql_type == q->sql_type && r->c_type == q->c_type) << r->sql_type << "/" << r->c_type;
    // An empty or cut-off table would pass the loops above without a single failure; this floor
    // catches it.
    EXPECT_GT(n, 300);
}

TEST(DatetimeCodes, Map)
{
    for (int16_t dir : {0, 1, 2}) {
        // Direction 0 adds 82 to the codes 9 to 11 (9 becomes 91), direction 1 takes 82 from 91 to
        // 93 (93 becomes 11), and direction 2 changes nothing. The codes 1 and 12 must come
        // through every direction as they are.
        for (int16_t code : {9, 10, 11, 91, 92, 93, 1, 12}) {
            int16_t c = code;
            map_datetime_ctype(&c, dir);
            int16_t expect = code;
            if (dir == 0 && code >= 9 && code <= 11)
                expect = static_cast<int16_t>(code + 82);
            // A lower bound is enough because the list above has no code over 93.
            if (dir == 1 && code >= 91)
                expect = static_cast<int16_t>(code - 82);
            EXPECT_EQ(c, expect) << code << " dir " << dir;
        }
    }
}

TEST_F(Convert, VarcharInPiecesAsText)
{
    column(1, SQL_VARCHAR, SQL_VARCHAR, 40);
    RowImage row(1);
    const std::string value = "abcdefghijklmnopqrstuvwxy"; // 25 bytes
    row.counted(0, value);
    char buf[10];
    SQLLEN len = 0;
    DescItem *item = target(SQL_C_CHAR, buf, sizeof buf, &len);
    // Ten bytes hold nine characters and the NUL, so 25 characters need three calls. The reported
    // length is what remained before the call: 25, then 25 - 9 = 16, then 16 - 9 = 7. A return of
    // 1 is SQL_SUCCESS_WITH_INFO and comes with 01004.
    const int16_t rcs[] = {1, 1, 0};
    const char *pieces[] = {"abcdefghi", "jklmnopqr", "stuvwxy"};
    const SQLLEN lengths[] = {25, 16, 7};
    std::string all;
    for (int i = 0; i < 3; ++i) {
        // The last argument 1 asks for delivery as in SQLGetData: each call goes on where the one
        // before stopped. The 0 before it is the row within the bound arrays.
        EXPECT_EQ(deliver_column_value(stmt(), 0, item, row.data(), 0, 1), rcs[i]) << i;
        EXPECT_STREQ(buf, pieces[i]);
        EXPECT_EQ(len, lengths[i]);
        all += buf;
        EXPECT_EQ(diag_states(), rcs[i] ? std::vector<std::string>{"01004"} : std::vector<std::string>{});
    }
    EXPECT_EQ(all, value);
    // Once the value is used up, a further call answers SQL_NO_DATA and not an empty piece. The
    // reading loops in the other tests end on this.
    EXPECT_EQ(deliver_column_value(stmt(), 0, item, row.data(), 0, 1), SQL_NO_DATA);
}

TEST_F(Convert, VarcharInPiecesWithoutUnicodeServer)
{
    dbc()->unicode_server = 0;
    column(1, SQL_VARCHAR, SQL_VARCHAR, 40);
    RowImage row(1);
    row.counted(0, "abcdefghijklmnopqrstuvwxy");
    char buf[10];
    SQLLEN len = 0;
    DescItem *item = target(SQL_C_CHAR, buf, sizeof buf, &len);
    std::string all;
    int16_t rc;
    while ((rc = deliver_column_value(stmt(), 0, item, row.data(), 0, 1)) != SQL_NO_DATA) {
        // The assertion leaves the test at once; an error that kept coming back would otherwise
        // never end the loop.
        ASSERT_NE(rc, SQL_ERROR);
        all += buf;
    }
    EXPECT_EQ(all, "abcdefghijklmnopqrstuvwxy");
}

TEST_F(Convert, BinaryPiecesRepeatAndSkipNothing)
{
    for (int16_t sql_type : {SQL_VARCHAR, SQL_VARBINARY}) {
        DescItem *ird = column(1, sql_type, sql_type, 40);
        // Both passes share the item of column 1, and the first pass leaves its position at the
        // end of the value. Without the reset the second pass would start there.
        ird->delivered_offset = 0;
        RowImage row(1);
        const std::string value = "0123456789ABCDEFGHIJKLMNO";
        row.counted(0, value);
        char buf[10];
        SQLLEN len = 0;
        DescItem *item = target(SQL_C_BINARY, buf, sizeof buf, &len);
        std::string all;
        std::vector<size_t> sizes;
        int16_t rc;
        while ((rc = deliver_column_value(stmt(), 0, item, row.data(), 0, 1)) != SQL_NO_DATA) {
            ASSERT_NE(rc, SQL_ERROR);
            // The length is what remained before the call (25, 15, 5), so the bytes really stored
            // are the smaller of it and the buffer size: 10, 10, 5. Binary data has no NUL, so all
            // ten bytes count and the buffer must not be read as a C string.
            size_t n = static_cast<size_t>(std::min<SQLLEN>(len, sizeof buf));
            sizes.push_back(n);
            all.append(buf, n);
        }
        EXPECT_EQ(sizes, (std::vector<size_t>{10, 10, 5})) << sql_type;
        EXPECT_EQ(all, value);
        diag_states();
    }
}

TEST_F(Convert, BinaryAsHexText)
{
    column(1, SQL_VARBINARY, SQL_VARBINARY, 16);
    RowImage row(1);
    row.counted(0, std::string("\x01\xAB\xFF", 3));
    char buf[7];
    SQLLEN len = 0;

    // Five digits and the NUL would fit, but only both digits of a byte go out together, so "01AB"
    // is delivered and the sixth byte stays unused. The length counts the digits that remained, 6
    // and then 2.
    DescItem *six = target(SQL_C_CHAR, buf, 6, &len);
    EXPECT_EQ(deliver_column_value(stmt(), 0, six, row.data(), 0, 1), 1);
    EXPECT_STREQ(buf, "01AB");
    EXPECT_EQ(len, 6);
    EXPECT_EQ(diag_states(), std::vector<std::string>{"01004"});
    EXPECT_EQ(deliver_column_value(stmt(), 0, six, row.data(), 0, 1), 0);
    EXPECT_STREQ(buf, "FF");
    EXPECT_EQ(len, 2);

    stmt()->ird->records->delivered_offset = 0;
    // Seven bytes are the exact fit: six digits and the NUL, so nothing is cut.
    DescItem *seven = target(SQL_C_CHAR, buf, 7, &len);
    EXPECT_EQ(deliver_column_value(stmt(), 0, seven, row.data(), 0, 1), 0);
    EXPECT_STREQ(buf, "01ABFF");

    stmt()->ird->records->delivered_offset = 0;
    char16_t wbuf[10];
    DescItem *wide = target(SQL_C_WCHAR, wbuf, sizeof wbuf, &len);
    EXPECT_EQ(deliver_column_value(stmt(), 0, wide, row.data(), 0, 1), 0);
    EXPECT_EQ(std::u16string(wbuf), u"01ABFF");
    // Wide lengths count bytes, not characters: six digits of two bytes each.
    EXPECT_EQ(len, 12);
}

TEST_F(Convert, HexPiecesOfSevenBytes)
{
    column(1, SQL_VARBINARY, SQL_VARBINARY, 16);
    RowImage row(1);
    // The explicit length is needed because the first byte is 0; without it the string would be
    // empty.
    row.counted(0, std::string("\x00\x11\x22\x33\x44\x55\x66", 7));
    char buf[6];
    SQLLEN len = 0;
    DescItem *item = target(SQL_C_CHAR, buf, sizeof buf, &len);
    std::vector<std::string> pieces;
    while (deliver_column_value(stmt(), 0, item, row.data(), 0, 1) != SQL_NO_DATA)
        pieces.push_back(buf);
    // Six bytes take the digits of two source bytes and the NUL, so seven source bytes go out as
    // 2, 2, 2 and 1.
    EXPECT_EQ(pieces, (std::vector<std::string>{"0011", "2233", "4455", "66"}));

    // The wide form moves by the digits that fitted too.
    stmt()->ird->records->delivered_offset = 0;
    char16_t wbuf[6]; // 12 bytes: two bytes' digits and the NUL
    DescItem *wide = target(SQL_C_WCHAR, wbuf, sizeof wbuf, &len);
    std::u16string all;
    while (deliver_column_value(stmt(), 0, wide, row.data(), 0, 1) != SQL_NO_DATA)
        all += wbuf;
    EXPECT_EQ(all, u"00112233445566");
}

TEST_F(Convert, TrailingBlanksOfCharColumns)
{
    column(1, SQL_CHAR, SQL_CHAR, 10);
    RowImage row(1);
    row.counted(0, "abc       ");
    char buf[20];
    SQLLEN len = 0;
    struct Case {
        int no_trim;
        int16_t c_type;
        std::string text;
        SQLLEN length;
    };
    // Blanks are dropped only for character targets and only while no_trim is 0; the binary target
    // gets all ten bytes in spite of no_trim 0. The 20-byte buffer has room for every case, so a
    // shorter result comes from trimming and not from a cut.
    const Case cases[] = {{0, SQL_C_CHAR, "abc", 3},
                          {1, SQL_C_CHAR, "abc       ", 10},
                          {0, SQL_C_BINARY, "abc       ", 10},
                          {0, SQL_C_DEFAULT, "abc", 3}};
    for (const Case &c : cases) {
        dbc()->no_trim = c.no_trim;
        stmt()->ird->records->delivered_offset = 0;
        // Wipes the result of the case before, so its text cannot pass for this one's.
        memset(buf, 'x', sizeof buf);
        DescItem *item = target(c.c_type, buf, sizeof buf, &len);
        EXPECT_EQ(deliver_column_value(stmt(), 0, item, row.data(), 0, 1), 0);
        EXPECT_EQ(len, c.length);
        // Built from the length and not up to a NUL, because the binary case has none and stray
        // bytes after the value must not matter.
        EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), c.text);
    }
}

TEST_F(Convert, VarcharAsWideTextInPieces)
{
    column(1, SQL_VARCHAR, SQL_VARCHAR, 20);
    RowImage row(1);
    row.counted(0, "ABCDEFGHIJKL");
    // Twenty bytes hold nine characters and the NUL. The lengths are the bytes that remained: 12 *
    // 2 = 24, then 3 * 2 = 6.
    char16_t wbuf[10];
    SQLLEN len = 0;
    DescItem *item = target(SQL_C_WCHAR, wbuf, sizeof wbuf, &len);
    EXPECT_EQ(deliver_column_value(stmt(), 0, item, row.data(), 0, 1), 1);
    EXPECT_EQ(std::u16string(wbuf), u"ABCDEFGHI");
    EXPECT_EQ(len, 24);
    EXPECT_EQ(deliver_column_value(stmt(), 0, item, row.data(), 0, 1), 0);
    EXPECT_EQ(std::u16string(wbuf), u"JKL");
    EXPECT_EQ(len, 6);
}

// A long text read as UTF-16 in pieces of every size that holds a
// character: each piece ends on a whole character (a surrogate pair is
// never split), is terminated, and reports the bytes that remain from its
// start as its length, never SQL_NO_TOTAL; the pieces make the text, its
// trailing blanks dropped.
TEST_F(Convert, WideTextInPiecesOfAnySize)
{
    // The characters take 1, 2, 3, 4 and 1 bytes in UTF-8 but 1, 1, 1, 2 and 1 units in UTF-16, so
    // a position counted in the wrong unit soon goes astray.
    const std::string utf8_chars[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "z"};
    const std::u16string utf16_chars[] = {u"a", u"\u00e9", u"\u20ac", u"\U0001F600", u"z"};
    std::string value;
    std::u16string expected;
    // 61 characters are twelve rounds of five and one more "a": 133 bytes of UTF-8 and 73 units of
    // UTF-16, so the first length is 146.
    for (int i = 0; i < 61; ++i) {
        value += utf8_chars[i % 5];
        expected += utf16_chars[i % 5];
    }
    value += "   ";
    column(1, SQL_VARCHAR, SQL_VARCHAR, 400);
    RowImage row(1);
    row.counted(0, value);
    // Six bytes are the least that hold a surrogate pair and the NUL. With an odd size the last
    // byte cannot be used, and 1000 takes the whole text at once.
    for (int size : {6, 7, 8, 9, 10, 11, 13, 64, 1000}) {
        stmt()->ird->records->delivered_offset = 0;
        // One unit more than size / 2, all set to '#', so a piece that lacks its NUL shows a '#'
        // instead of seeming to end properly.
        std::vector<char16_t> buf(static_cast<size_t>(size) / 2 + 1, u'#');
        SQLLEN len = 0;
        DescItem *item = target(SQL_C_WCHAR, buf.data(), size, &len);
        std::u16string all;
        int16_t rc;
        while ((rc = deliver_column_value(stmt(), 0, item, row.data(), 0, 1)) != SQL_NO_DATA) {
            ASSERT_NE(rc, SQL_ERROR) << size;
            const std::u16string piece(buf.data());
            // Compared before the piece is added to all, because the length counts from the start
            // of this piece.
            EXPECT_EQ(len, static_cast<SQLLEN>(2 * (expected.size() - all.size()))) << size << " at " << all.size();
            EXPECT_LE(2 * (piece.size() + 1), static_cast<size_t>(size));
            // An empty piece would move nothing forward, and the loop might never end.
            ASSERT_FALSE(piece.empty()) << size;
            // The range is that of high surrogates; one at the end means its partner was left for
            // the next piece.
            EXPECT_FALSE(piece.back() >= 0xD800 && piece.back() < 0xDC00) << size << " at " << all.size();
            all += piece;
            // The blanks after the text do not count as a remainder: the piece that ends the
            // visible text must already return SQL_SUCCESS without 01004.
            const bool last = all.size() == expected.size();
            EXPECT_EQ(rc, last ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO) << size;
            EXPECT_EQ(diag_states(), last ? std::vector<std::string>{} : std::vector<std::string>{"01004"});
        }
        EXPECT_TRUE(all == expected) << size;
    }

    // A piece read as 8-bit text between wide ones moves the position too.
    column(1, SQL_VARCHAR, SQL_VARCHAR, 40);
    RowImage mixed(1);
    // Eleven characters in twelve bytes, since the ninth takes two bytes in UTF-8. Hence the first
    // wide length of 22, and 6 for the three characters left after "abcd" and "efgh".
    mixed.counted(0, "abcdefgh\xC3\xA9ij");
    char16_t wbuf[5];
    char cbuf[5];
    SQLLEN len = 0;
    DescItem *wide = target(SQL_C_WCHAR, wbuf, sizeof wbuf, &len);
    DescItem *narrow = target(SQL_C_CHAR, cbuf, sizeof cbuf, &len);
    stmt()->ird->records->delivered_offset = 0;
    EXPECT_EQ(deliver_column_value(stmt(), 0, wide, mixed.data(), 0, 1), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(wbuf), u"abcd");
    EXPECT_EQ(len, 22);
    EXPECT_EQ(deliver_column_value(stmt(), 0, narrow, mixed.data(), 0, 1), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(cbuf, "efgh");
    EXPECT_EQ(deliver_column_value(stmt(), 0, wide, mixed.data(), 0, 1), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(wbuf), u"\u00e9ij");
    EXPECT_EQ(len, 6);
    diag_states();
}

// A piece decodes only what it delivers: a bad sequence near the end of a
// value fails the piece that reaches it, not the ones before.
TEST_F(Convert, APieceDecodesNoFurtherThanItself)
{
    column(1, SQL_VARCHAR, SQL_VARCHAR, 40);
    RowImage row(1);
    row.counted(0, "abcdef\xFFgh");
    char16_t wbuf[4]; // three characters and the NUL
    SQLLEN len = 0;
    DescItem *item = target(SQL_C_WCHAR, wbuf, sizeof wbuf, &len);
    EXPECT_EQ(deliver_column_value(stmt(), 0, item, row.data(), 0, 1), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(wbuf), u"abc");
    EXPECT_EQ(diag_states(), std::vector<std::string>{"01004"});
    // The bad byte comes directly after "def", which would just fill the buffer; this call is
    // expected to fail with 22021 and not to deliver those three characters first.
    EXPECT_EQ(deliver_column_value(stmt(), 0, item, row.data(), 0, 1), SQL_ERROR);
    EXPECT_EQ(diag_states(), std::vector<std::string>{"22021"});
}

TEST_F(Convert, IntervalTextLikeCharacterColumns)
{
    column(1, SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL, 16);
    RowImage row(1);
    // The text is padded to the 16 bytes described for the column. In pieces of five characters it
    // arrives as "3 04:" and "05:06", and the padding must not follow.
    row.fixed(0, "3 04:05:06      ");
    char buf[6];
    SQLLEN len = 0;
    DescItem *item = target(SQL_C_CHAR, buf, sizeof buf, &len);
    std::string all;
    int16_t rc;
    while ((rc = deliver_column_value(stmt(), 0, item, row.data(), 0, 1)) != SQL_NO_DATA) {
        ASSERT_NE(rc, SQL_ERROR);
        all += buf;
    }
    EXPECT_EQ(all, "3 04:05:06");
}

TEST_F(Convert, EucTextBecomesShiftJis)
{
    // A server without Unicode sends EUC-JP that the translate option turns
    // into Shift-JIS; a cut value is translated only as far as it was stored.
    dbc()->unicode_server = 0;
    dbc()->translate_option = 1;
    column(1, SQL_VARCHAR, SQL_VARCHAR, 16);
    RowImage row(1);
    // Each kanji takes two bytes in both encodings, so the length stays 8 through the translation.
    row.counted(0, "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1"); // four kanji
    char whole[12];
    SQLLEN len = 0;
    DescItem *item = target(SQL_C_CHAR, whole, sizeof whole, &len);
    EXPECT_EQ(deliver_column_value(stmt(), 0, item, row.data(), 0, 1), 0);
    EXPECT_STREQ(whole, "\x88\x9F\x88\x9F\x88\x9F\x88\x9F");
    EXPECT_EQ(len, 8);

    stmt()->ird->records->delivered_offset = 0;
    // Room for two whole kanji and the NUL. The reported length is still that of the whole value,
    // 8.
    char part[5];
    DescItem *small = target(SQL_C_CHAR, part, sizeof part, &len);
    EXPECT_EQ(deliver_column_value(stmt(), 0, small, row.data(), 0, 0), 1);
    EXPECT_STREQ(part, "\x88\x9F\x88\x9F");
    EXPECT_EQ(len, 8);
}

TEST_F(Convert, NullValues)
{
    column(1, SQL_INTEGER, SQL_INTEGER, 10);
    column(2, SQL_VARCHAR, SQL_VARCHAR, 10);
    RowImage row(2);
    row.null(0);
    row.null(1);
    char buf[10];
    SQLLEN ind = 5;
    DescItem *item = target(SQL_C_CHAR, buf, sizeof buf, &ind);
    // A NULL can be read again: the second call reports SQL_NULL_DATA once more, where a finished
    // value would give SQL_NO_DATA.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(deliver_column_value(stmt(), 1, item, row.data(), 0, 1), 0);
        EXPECT_EQ(ind, SQL_NULL_DATA);
    }
    // With no indicator there is nowhere to report the NULL, so the call must fail with 22002.
    DescItem *blind = target(SQL_C_CHAR, buf, sizeof buf, nullptr);
    EXPECT_EQ(deliver_column_value(stmt(), 1, blind, row.data(), 0, 1), SQL_ERROR);
    EXPECT_EQ(diag_states(), std::vector<std::string>{"22002"});
    // No buffer: nothing delivered, not even the NULL.
    ind = 5;
    DescItem *none = target(SQL_C_CHAR, nullptr, 10, &ind);
    EXPECT_EQ(deliver_column_value(stmt(), 1, none, row.data(), 0, 0), 0);
    EXPECT_EQ(ind, 5);
}

TEST_F(Convert, UnsupportedPairIsPostedEveryTime)
{
    column(1, SQL_VARBINARY, SQL_VARBINARY, 10);
    RowImage row(1);
    row.counted(0, "ab");
    SQLINTEGER v;
    SQLLEN ind;
    DescItem *item = target(SQL_C_SLONG, &v, 4, &ind);
    // The second round shows that a refused pair is refused and posted anew; diag_states() has
    // emptied the list in between.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(deliver_column_value(stmt(), 0, item, row.data(), 0, 0), SQL_ERROR);
        EXPECT_EQ(diag_states(), std::vector<std::string>{"07006"});
    }
}

TEST_F(Convert, RowWiseAddressing)
{
    // A row structure of 24 bytes, a bind offset of 16: row 2 is written
    // at data + 16 + 48 and its length at byte 16 + 48 of the length array.
    column(1, SQL_VARCHAR, SQL_VARCHAR, 10);
    RowImage row(1);
    row.counted(0, "xyz");
    alignas(8) char area[128];
    memset(area, 0, sizeof area);
    SQLLEN offset = 16;
    stmt()->ard->bind_type = 24;
    stmt()->ard->bind_offset_ptr = &offset;
    // The structure holds the text at byte 0 and the length at byte 8. For row 2 both move by 16 +
    // 2 * 24 = 64 bytes, to bytes 64 and 72 of the area.
    DescItem *item = target(SQL_C_CHAR, area, 8, reinterpret_cast<SQLLEN *>(area + 8));
    EXPECT_EQ(deliver_column_value(stmt(), 0, item, row.data(), 2, 0), 0);
    EXPECT_STREQ(area + 64, "xyz");
    SQLLEN len;
    memcpy(&len, area + 8 + 64, sizeof len);
    EXPECT_EQ(len, 3);

    // Column-wise: the element size of each array.
    stmt()->ard->bind_type = 0;
    stmt()->ard->bind_offset_ptr = nullptr;
    char texts[3][8] = {};
    SQLLEN lens[3] = {};
    // With bind_type 0 the text moves by its buffer length, 2 * 8 bytes, and the length by 2 *
    // sizeof(SQLLEN), so both land in element 2 of their own arrays.
    DescItem *cw = target(SQL_C_CHAR, texts, 8, lens);
    // The same column is delivered a second time without a reset of delivered_offset: with 0 as
    // the last argument the value is expected whole again.
    EXPECT_EQ(deliver_column_value(stmt(), 0, cw, row.data(), 2, 0), 0);
    EXPECT_STREQ(texts[2], "xyz");
    EXPECT_EQ(lens[2], 3);
}

TEST_F(Convert, SqlGetDataIgnoresTheBindOffset)
{
    column(1, SQL_VARCHAR, SQL_VARCHAR, 10);
    RowImage row(1);
    row.counted(0, "xyz");
    // If this offset were applied, the text would land far outside the 8-byte buffer.
    SQLLEN offset = 1000;
    stmt()->ard->bind_offset_ptr = &offset;
    char buf[8];
    SQLLEN len = 0;
    DescItem *item = target(SQL_C_CHAR, buf, sizeof buf, &len);
    EXPECT_EQ(deliver_column_value(stmt(), 0, item, row.data(), 0, 1), 0);
    EXPECT_STREQ(buf, "xyz");
    // The offset is a local variable, so the descriptor must not keep its address beyond the test
    // body.
    stmt()->ard->bind_offset_ptr = nullptr;
}

} // namespace
