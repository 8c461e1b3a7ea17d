/*
 * Drives the request senders against a session with canned input and compares the octets they
 * write, as hex, with the expected encoding. A test sets the connection and statement fields that
 * steer the encoding, queues a reply with answer() where the sender waits for one, calls the
 * sender and takes the output with sent(). The session carries the transaction state: with
 * transaction_open at 0, send_execute puts a BeginTransaction before its own request. Constructed
 * elements use the indefinite length 80, so each needs a closing 00 00.
 */
#include "libs/nrvodbc/request.h"

#include "libs/nrvodbc/reply.h"
#include "libs/nrvodbc/wire_records.h"

#include <sql.h>
#include <sqlext.h>

using namespace wiretest;

namespace {

// The reply a server gives to a request it only acknowledges.
std::string ack(const std::string &op_tag) { return C("A1", {INT(0), P(op_tag, "")}); }

class Requests : public WireRecords {};

TEST_F(Requests, BeginTransactionAlone)
{
    send_begin_transaction(stmt);
    EXPECT_EQ(sent(), "A0 80 02 01 00 82 00 00 00");
    // No reply was queued, so the flag goes up on sending alone, without an acknowledgement.
    EXPECT_EQ(s->transaction_open, 1);
}

TEST_F(Requests, BeginTransactionWithSharedStatements)
{
    // With sharing on, the statement number follows the leading integer 0 as a second INTEGER,
    // here 02 01 03; otherwise it is left out.
    dbc->one_statement_per_connection = 0;
    stmt->statement_number = 3;
    send_begin_transaction(stmt);
    EXPECT_EQ(sent(), "A0 80 02 01 00 02 01 03 82 00 00 00");
}

TEST_F(Requests, DropDoesNotOpenATransaction)
{
    // The reply has to be in place before the call, because the sender reads it before returning.
    // Its tag 8C is the primitive form of the request's AC.
    answer(ack("8C"));
    EXPECT_EQ(send_drop(stmt, 7), 0);
    EXPECT_EQ(sent(), "A0 80 02 01 00 AC 80 A0 80 02 01 07 00 00 00 00 00 00");
    EXPECT_EQ(s->transaction_open, 0);
}

TEST_F(Requests, InvokeFetchingManyRows)
{
    // Marking a transaction as open keeps a BeginTransaction out of the octets compared below.
    s->transaction_open = 1;
    answer(ack("8B"));
    EXPECT_EQ(send_invoke(stmt, 4, 1000, false), 0);
    // The row count 1000 travels as 03 E8 inside the first A1. The five closing pairs end 30, the
    // inner A1, the outer A1, AB and A0.
    EXPECT_EQ(sent(), "A0 80 02 01 00 AB 80 80 01 04 A1 80 80 02 03 E8 A1 80 30 80 00 00 00 00 00 00 00 00 00 00");
}

TEST_F(Requests, InvokeOnceSendsTheHandleOnly)
{
    s->transaction_open = 1;
    answer(ack("8B"));
    // A row count of 1 drops the whole A1 element that the previous test expects.
    EXPECT_EQ(send_invoke(stmt, 5, 1, false), 0);
    EXPECT_EQ(sent(), "A0 80 02 01 00 AB 80 80 01 05 00 00 00 00");
}

TEST_F(Requests, FirstExecuteAfterACommitBeginsATransaction)
{
    // One acknowledgement is enough for the two requests that go out, since nothing is read back
    // for BeginTransaction.
    answer(ack("89"));
    EXPECT_EQ(send_execute(stmt, 0, "commit", 6, nullptr, false, false), 0);
    EXPECT_EQ(sent(), "A0 80 02 01 00 82 00 00 00 " // BeginTransaction, sent on its own
                      "A0 80 02 01 00 A9 80 A1 80 80 06 63 6F 6D 6D 69 74 00 00 00 00 00 00");
    // the transaction is open now: the next request goes alone
    answer(ack("89"));
    EXPECT_EQ(send_execute(stmt, 0, "x", 1, nullptr, false, false), 0);
    EXPECT_EQ(sent(), "A0 80 02 01 00 A9 80 A1 80 80 01 78 00 00 00 00 00 00");
}

TEST_F(Requests, ExecuteWithACursorNameSendsTwoStrings)
{
    s->transaction_open = 1;
    answer(ack("89"));
    EXPECT_EQ(send_execute(stmt, 3, "CLOSE ", 6, "C1", false, false), 0);
    // With a cursor name, the single 80 string gives way to an A3 element holding two strings of
    // tag 16: the statement text first, then the name. The second argument, 3, does not show up in
    // the request.
    EXPECT_EQ(sent(), "A0 80 02 01 00 A9 80 A1 80 A3 80 16 06 43 4C 4F 53 45 20 16 02 43 31 00 00 00 00 00 00 00 00");
}

TEST_F(Requests, TranslatedConnectionsSendEucJp)
{
    s->transaction_open = 1;
    dbc->translate_option = 1;
    const char sjis[] = "\x82\xA0"; // HIRAGANA LETTER A in Shift-JIS
    answer(ack("89"));
    EXPECT_EQ(send_execute(stmt, 0, sjis, 2, nullptr, false, false), 0);
    EXPECT_EQ(sent(), "A0 80 02 01 00 A9 80 A1 80 80 02 A4 A2 00 00 00 00 00 00");
    EXPECT_STREQ(sjis, "\x82\xA0"); // the caller's text stays as it was
}

TEST_F(Requests, DefineCarriesTheCommandHandle)
{
    s->transaction_open = 1;
    answer(ack("8A"));
    EXPECT_EQ(send_define(stmt, 9, 0, "q", 1, nullptr, false), 0);
    // The handle 9 comes first as 80 01 09, and the text sits under A2, where an execute has A1.
    EXPECT_EQ(sent(), "A0 80 02 01 00 AA 80 80 01 09 A2 80 80 01 71 00 00 00 00 00 00");
}

TEST_F(Requests, CancelNeedsSharedStatements)
{
    // Without shared statements the call fails before anything reaches the output buffer.
    EXPECT_EQ(send_cancel(stmt), -1);
    EXPECT_EQ(sent(), "");
    dbc->one_statement_per_connection = 0;
    stmt->statement_number = 2;
    // Succeeds with no reply queued, so a cancel does not wait for one. The statement number
    // appears twice, in the envelope and again inside A5.
    EXPECT_EQ(send_cancel(stmt), 0);
    EXPECT_EQ(sent(), "A0 80 02 01 00 02 01 02 A5 80 02 01 02 00 00 00 00");
}

// Stands in for a bound parameter's encoder. A nonzero check accepts the value without writing;
// otherwise the row's integer goes out under context tag 3, so row 2 with 300 becomes 83 02 01 2C.
int16_t encode_int_param(DbcRecord *, WireSession *session, DescItem *item, int64_t row, int check)
{
    if (check)
        return 0;
    const int32_t *values = static_cast<const int32_t *>(item->data_ptr);
    ber_put_tag(session, ber_ctx(3));
    ber_put_int_body(session, values[row]);
    return 0;
}

TEST_F(Requests, ParameterSetOfThreeRowsWithANull)
{
    s->transaction_open = 1;
    DescItem *ip = add_item(stmt->ipd);
    ip->concise_type = SQL_INTEGER;
    DescItem *ap = add_item(stmt->apd);
    int32_t values[3] = {5, 0, 300};
    // The NULL marker in row 1 overrides values[1]: that row is sent as 9E 01 01, not as an
    // encoded 0.
    SQLLEN lengths[3] = {4, SQL_NULL_DATA, 4};
    ap->data_ptr = values;
    ap->octet_length_ptr = lengths;
    ap->parameter_encoder = encode_int_param;
    stmt->apd->array_size = 3;
    // The counter and the statuses start at values that differ from the expected results, so a
    // sender that left them untouched would fail the test.
    SQLULEN processed = 99;
    SQLUSMALLINT status[3] = {7, 7, 7};
    stmt->ipd->rows_processed_ptr = &processed;
    stmt->ipd->array_status_ptr = status;
    answer(ack("89"));
    EXPECT_EQ(send_execute(stmt, 0, "i", 1, nullptr, true, true), 0);
    // The type description is sent once for the whole set, while the rows element repeats a 30 for
    // each of the three rows.
    std::string spec = C("A2", {C("30", {C("30", {C("A8", {INT(32), INT(0)})})})});
    std::string rows = C("A5", {C("30", {C("30", {"83 01 05"})}), C("30", {C("30", {"9E 01 01"})}),
                                C("30", {C("30", {"83 02 01 2C"})})});
    EXPECT_EQ(sent(), C("A0", {INT(0), C("A9", {C("A1", {"80 01 69"}), spec, rows})}));
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(status[0], 1);
    EXPECT_EQ(status[1], 1);
    EXPECT_EQ(status[2], 1);
}

TEST_F(Requests, MoreIpdThanApdRecordsSendsAnEmptyDescription)
{
    add_item(stmt->ipd)->concise_type = SQL_INTEGER;
    add_item(stmt->ipd)->concise_type = SQL_INTEGER;
    add_item(stmt->apd);
    put_param_spec(s, stmt, ber_ctx_c(3));
    // put_param_spec only adds to the request; the flush completes it before the output is
    // compared.
    ber_flush_request(s);
    EXPECT_EQ(sent(), "A3 80 30 80 00 00 00 00");
}

TEST_F(Requests, ParameterTypeElements)
{
    // One parameter per case, with the descriptor fields its type draws on and the element
    // expected for it. BIGINT goes out as a decimal of precision 19 and TINYINT as a SMALLINT. For
    // intervals the first integer packs the field mask above the length: day to second is mask 15
    // with length 2, giving 0x0F02.
    struct Case {
        int16_t type;
        int32_t octet_length, precision, scale;
        uint32_t length;
        // Moves binary types from tag A5 to B3.
        int binary_server;
        // Empty when the type yields no element, as for SQL_BIT; C() skips empty parts, so only
        // the enclosing elements remain.
        std::string element;
    } cases[] = {
        {SQL_CHAR, 10, 0, 0, 0, 0, C("A5", {INT(10), "01 01 01"})},
        {SQL_WCHAR, 20, 0, 0, 0, 0, C("A5", {INT(20), "01 01 01"})},
        {SQL_VARCHAR, 300, 0, 0, 0, 0, C("A5", {INT(300), "01 01 00"})},
        {SQL_WVARCHAR, 8, 0, 0, 0, 0, C("A5", {INT(8), "01 01 00"})},
        {SQL_BINARY, 16, 0, 0, 0, 0, C("A5", {INT(16), "01 01 01"})},
        {SQL_BINARY, 16, 0, 0, 0, 1, C("B3", {INT(16), "01 01 01"})},
        {SQL_VARBINARY, 16, 0, 0, 0, 1, C("B3", {INT(16), "01 01 01"})},
        {SQL_NUMERIC, 0, 12, 3, 0, 0, C("A6", {INT(12), INT(3)})},
        {SQL_DECIMAL, 0, 9, 2, 0, 0, C("A7", {INT(9), INT(2)})},
        {SQL_BIGINT, 0, 0, 0, 0, 0, C("A7", {INT(19), INT(0)})},
        {SQL_INTEGER, 0, 0, 0, 0, 0, C("A8", {INT(32), INT(0)})},
        {SQL_SMALLINT, 0, 0, 0, 0, 0, C("A9", {INT(16), INT(0)})},
        {SQL_TINYINT, 0, 0, 0, 0, 0, C("A9", {INT(16), INT(0)})},
        {SQL_FLOAT, 0, 0, 0, 0, 0, C("AA", {INT(52), INT(11)})},
        {SQL_REAL, 0, 0, 0, 0, 0, C("AB", {INT(23), INT(8)})},
        {SQL_DOUBLE, 0, 0, 0, 0, 0, C("AC", {INT(52), INT(11)})},
        {SQL_TYPE_DATE, 0, 0, 0, 10, 0, C("AD", {INT(10), INT(0)})},
        {SQL_TYPE_TIME, 0, 0, 0, 8, 0, C("AE", {INT(8), INT(0)})},
        {SQL_TYPE_TIMESTAMP, 0, 6, 0, 26, 0, C("AF", {INT(26), INT(6)})},
        {SQL_INTERVAL_DAY_TO_SECOND, 0, 6, 0, 2, 0, C("B2", {INT(0x0F02), INT(6)})},
        {SQL_INTERVAL_YEAR_TO_MONTH, 0, 0, 0, 4, 0, C("B2", {INT(0x3004), INT(0)})},
        {SQL_BIT, 0, 0, 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        // Both descriptors are emptied so that each case describes exactly one parameter. Leftover
        // records would add elements, or leave the two counts unequal.
        free_desc_items(stmt->ipd);
        free_desc_items(stmt->apd);
        DescItem *ip = add_item(stmt->ipd);
        ip->concise_type = c.type;
        ip->octet_length = c.octet_length;
        ip->precision = static_cast<int16_t>(c.precision);
        ip->scale = static_cast<int16_t>(c.scale);
        ip->length = c.length;
        add_item(stmt->apd);
        // Assigned in every pass, so the setting of a binary case does not carry over to the next.
        dbc->server_supports_binary = c.binary_server;
        put_param_spec(s, stmt, ber_ctx_c(2));
        ber_flush_request(s);
        EXPECT_EQ(sent(), C("A2", {C("30", {C("30", {c.element})})})) << c.type;
    }
}

TEST(RequestHelpers, IntervalFieldMasks)
{
    // Single fields from year to second take the bits 32 down to 1, and a range is the sum of its
    // fields: year to month is 32 + 16 = 48, hour to second 4 + 2 + 1 = 7.
    const int expected[] = {32, 16, 8, 4, 2, 1, 48, 12, 14, 15, 6, 7, 3};
    for (int code = 101; code <= 113; code++)
        EXPECT_EQ(interval_fields_mask(code), expected[code - 101]) << code;
    EXPECT_EQ(interval_fields_mask(SQL_INTEGER), -1);
}

TEST_F(Requests, ScalarQueryReadsTheFirstValue)
{
    s->transaction_open = 1;
    std::string description = C("A1", {C("30", {C("30", {PT("81", "N"), C("A8", {INT(10), INT(0)})})})});
    // 70902 is 0x0114F6, so the value arrives in three octets and must be assembled from all of
    // them.
    std::string rows = C("A2", {C("30", {C("A1", {C("30", {C("30", {PI("83", 70902)})})})})});
    answer(C("A1", {INT(0), C("A9", {description, rows})}));
    EXPECT_EQ(run_scalar_query(stmt, "select version from v"), 70902);

    // This reply comes under A2 instead of A1 and holds no row, which the query reports as -1.
    answer(C("A2", {INT(0), C("A9", {C("B1", {})})}));
    EXPECT_EQ(run_scalar_query(stmt, "select 1"), -1);
}

} // namespace
