#include "libs/nrvodbc/reply.h"

#include "libs/nrvodbc/request.h"
#include "libs/nrvodbc/wire_records.h"
#include "libs/nrvodbc/wire_replies.h"

#include <cstring>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sql.h>
#include <sqlext.h>

using namespace wiretest;

namespace {

// The code of an SQLSTATE: five 6-bit groups, each the character - '0'.
int32_t code_of(const char *state)
{
    uint32_t code = 0;
    for (int k = 0; k < 5; k++)
        code |= static_cast<uint32_t>(state[k] - '0') << (24 - 6 * k);
    return static_cast<int32_t>(code);
}

std::string attributes(const std::vector<std::string> &parts) { return C("BE", parts); }

class Replies : public WireRecords {
protected:
    int16_t read(const std::string &reply, StmtRecord *on = nullptr)
    {
        answer(reply);
        return read_reply(dbc, on);
    }
    int16_t execute(const std::string &reply)
    {
        answer(reply);
        return read_reply(dbc, stmt);
    }
    int32_t i32(int row_index, int offset)
    {
        int32_t v;
        memcpy(&v, stmt->rowBuffer + row_index * stmt->row_size + offset, 4);
        return v;
    }
    // Everything of a reply is consumed: the next reply reads cleanly.
    void expect_in_step()
    {
        EXPECT_EQ(read(result("83", {INT(0)})), 0);
    }
};

TEST_F(Replies, AcceptedReplyReturnsOne)
{
    EXPECT_EQ(read(C("A5", {})), 1);
    EXPECT_EQ(s->reply_in_progress, 0);
}

TEST_F(Replies, ServerVersionRaisesTheOutputLimit)
{
    s->output_limit = 1400;
    EXPECT_EQ(read(result("B0", {attributes({PI("81", 70199)})})), 0);
    EXPECT_EQ(dbc->server_version, 70199);
    EXPECT_EQ(s->output_limit, 1400);
    EXPECT_EQ(read(result("B0", {attributes({PI("81", 70200)})})), 0);
    EXPECT_EQ(s->output_limit, 65536);
}

TEST_F(Replies, AnUnknownAttributeStopsTheRecognition)
{
    dbc->max_nrb_version = 5;
    EXPECT_EQ(read(result("B0", {attributes({PI("81", 70902), PI("85", 1234), PI("8B", 1), PI("8C", 1)})})), 0);
    EXPECT_EQ(dbc->server_version, 70902);
    EXPECT_EQ(s->session_id, 1234);
    EXPECT_EQ(dbc->connection_session_id, 1234);
    EXPECT_EQ(dbc->server_supports_binary, 0);
    EXPECT_EQ(dbc->max_returned_row_size, 65536);
    EXPECT_EQ(dbc->one_statement_per_connection, 1);
    EXPECT_EQ(dbc->max_nrb_version, 2);
    expect_in_step();
}

TEST_F(Replies, AllAttributes)
{
    dbc->max_nrb_version = 9;
    std::string attrs = attributes({P("80", "00"), PI("81", 70902), PI("84", 1), PI("85", 77), PI("86", 1), PI("87", 0),
                                    PI("88", 3), PI("89", 1), PI("8A", 128), PI("8C", 1), PI("8D", 1),
                                    PI("8E", 100000)});
    EXPECT_EQ(read(result("B0", {PI("81", 9), attrs})), 0);
    EXPECT_EQ(dbc->leave_embedded_comments, 1);
    EXPECT_EQ(s->session_id, 77);
    EXPECT_EQ(dbc->one_statement_per_connection, 0);
    EXPECT_EQ(dbc->statements_share_transaction_numbers, 1);
    EXPECT_EQ(dbc->max_nrb_version, 3); // the lower of the two
    EXPECT_EQ(dbc->unicode_server, 1);
    EXPECT_EQ(dbc->max_identifier_length, 128);
    EXPECT_EQ(dbc->server_supports_binary, 1);
    EXPECT_EQ(dbc->server_converts_csv, 1);
    EXPECT_EQ(dbc->max_returned_row_size, 100000);
    expect_in_step();
}

TEST_F(Replies, RedirectIsReadOnlyFromTheExtendedInitialize)
{
    std::string attrs = attributes({PI("81", 70902), PI("82", 0x7F000002), PI("83", 7000), PI("85", 5)});
    EXPECT_EQ(read(result("A0", {attrs})), 0);
    EXPECT_EQ(dbc->extended_reply, 0);
    EXPECT_EQ(dbc->redirect_address, 0u);
    EXPECT_EQ(dbc->redirect_port, 0);
    EXPECT_EQ(read(result("AD", {attrs})), 0);
    EXPECT_EQ(dbc->extended_reply, 1);
    EXPECT_EQ(dbc->redirect_address, 0x7F000002u);
    EXPECT_EQ(dbc->redirect_port, 7000);
    EXPECT_EQ(s->session_id, 5);
    expect_in_step();
}

TEST_F(Replies, KeyChallengeIsAnsweredAtOnce)
{
    dbc->key_authentication = 1; // no key loaded: the answer carries no signature
    EXPECT_EQ(read(result("AD", {INT(4), P("04", "01 02 03 04")})), 0);
    EXPECT_EQ(sent(), "A0 80 02 01 00 B0 80 81 00 00 00 00 00");
    expect_in_step();
}

TEST_F(Replies, AKeyLoginAnsweredWithoutAChallenge)
{
    dbc->key_authentication = 1;
    EXPECT_EQ(read(result("AD", {attributes({PI("81", 70902), PI("85", 9)})})), 0);
    EXPECT_FALSE(key_challenge_answered());
    EXPECT_EQ(sent(), ""); // nothing to answer
    EXPECT_EQ(dbc->server_version, 70902);
    EXPECT_EQ(s->session_id, 9);
    EXPECT_EQ(read(result("AD", {INT(4), P("04", "01 02 03 04")})), 0);
    EXPECT_TRUE(key_challenge_answered());
    expect_in_step();
}

TEST_F(Replies, KeyChallengeIsSignedWithTheLoadedKey)
{
    EVP_PKEY *key = EVP_RSA_gen(1024);
    ASSERT_NE(key, nullptr);
    dbc->private_key = key;
    dbc->key_type = 6;
    dbc->key_authentication = 1;
    std::string challenge = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(read(result("AD", {INT(32), P("04", text_hex(challenge))})), 0);
    Bytes out = hex(sent());
    ASSERT_EQ(out.size(), 158u);
    // the signature is 128 octets for a 1024-bit key: 0x81 is never used for lengths
    Bytes expected_prefix = hex("A0 80 02 01 00 B0 80 " + PT("81", "ssh-rsa") + " 82 02 01 00 83 82 00 80");
    ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(expected_prefix.size())), expected_prefix);
    size_t sig_at = expected_prefix.size();
    EXPECT_EQ(to_hex(out.data() + sig_at + 128, out.size() - sig_at - 128), "84 00 00 00 00 00");
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestVerifyInit(md, nullptr, EVP_sha1(), nullptr, key), 1);
    EXPECT_EQ(EVP_DigestVerify(md, out.data() + sig_at, 128, reinterpret_cast<const unsigned char *>(challenge.data()),
                               challenge.size()),
              1);
    EVP_MD_CTX_free(md);
}

TEST_F(Replies, OneCharAndOneIntegerColumn)
{
    std::string reply = result("A9", {description({column("NAME", "A5", 10, 1), column("N", "A8", 0, 0)}),
                                      rows({row({PT("80", "abc"), PI("83", 7)})})});
    EXPECT_EQ(execute(reply), 0);
    EXPECT_EQ(stmt->row_size, 60);
    EXPECT_EQ(stmt->ird->count, 2);
    EXPECT_EQ(stmt->rows_in_buffer, 1);
    EXPECT_EQ(stmt->rows_received, 1);
    EXPECT_EQ(i32(0, 0), 2);
    EXPECT_EQ(i32(0, 4), 12);
    EXPECT_EQ(i32(0, 8), 20);
    EXPECT_EQ(i32(0, 12), 3);
    EXPECT_EQ(memcmp(stmt->rowBuffer + 16, "abc", 3), 0);
    EXPECT_EQ(i32(0, 20), 7);
    DescItem *c1 = find_desc_item(stmt->ird, 1);
    ASSERT_NE(c1, nullptr);
    EXPECT_STREQ(c1->name, "NAME");
    EXPECT_STREQ(c1->label, "NAME");
    EXPECT_STREQ(c1->type_name, "CHAR(10)");
    EXPECT_EQ(c1->octet_length, 40);
    EXPECT_EQ(c1->searchable, SQL_SEARCHABLE);
    EXPECT_STREQ(c1->literal_prefix, "'");
    EXPECT_EQ(c1->nullable, SQL_NULLABLE_UNKNOWN);
    DescItem *c2 = find_desc_item(stmt->ird, 2);
    EXPECT_EQ(c2->octet_length, 4);
    EXPECT_EQ(c2->precision, 10);
    EXPECT_EQ(c2->searchable, SQL_PRED_BASIC);
    expect_in_step();
}

TEST_F(Replies, EveryColumnType)
{
    struct Case {
        const char *tag;
        int a, b;
        int16_t type, concise;
        int size, scale, display;
        uint32_t length;
        int radix;
        const char *name;
        int slot;
    } cases[] = {
        {"A5", 10, 1, SQL_CHAR, SQL_CHAR, 10, 0, 10, 10, 0, "CHAR(10)", 44},
        {"A5", 30, 0, SQL_VARCHAR, SQL_VARCHAR, 30, 0, 30, 30, 0, "VARCHAR(30)", 124},
        {"A5", -1, 0, SQL_VARCHAR, SQL_VARCHAR, 200, 0, 200, 200, 0, "VARCHAR(200)", 804},
        {"B3", 8, 1, SQL_BINARY, SQL_BINARY, 8, 0, 16, 8, 0, "BINARY(8)", 36},
        {"B3", 8, 0, SQL_VARBINARY, SQL_VARBINARY, 8, 0, 16, 8, 0, "VARBINARY(8)", 36},
        {"A6", 12, 3, SQL_NUMERIC, SQL_NUMERIC, 12, 3, 14, 14, 10, "NUMERIC(12,3)", 8},
        {"A7", 19, 0, SQL_BIGINT, SQL_BIGINT, 19, 0, 20, 20, 10, "BIGINT", 8},
        {"A7", 17, 0, SQL_DECIMAL, SQL_DECIMAL, 17, 0, 19, 19, 10, "DECIMAL(17,0)", 8},
        {"A7", 9, 2, SQL_DECIMAL, SQL_DECIMAL, 9, 2, 11, 11, 10, "DECIMAL(9,2)", 8},
        {"A8", 0, 0, SQL_INTEGER, SQL_INTEGER, 10, 0, 11, 4, 10, "INTEGER", 4},
        {"A9", 3, 0, SQL_TINYINT, SQL_TINYINT, 3, 0, 4, 1, 10, "TINYINT", 4},
        {"A9", 16, 0, SQL_SMALLINT, SQL_SMALLINT, 5, 0, 6, 2, 10, "SMALLINT", 4},
        {"AA", 0, 0, SQL_FLOAT, SQL_FLOAT, 15, 0, 22, 8, 2, "FLOAT", 8},
        {"AB", 0, 0, SQL_REAL, SQL_REAL, 7, 0, 13, 4, 2, "REAL", 8},
        {"AC", 0, 0, SQL_DOUBLE, SQL_DOUBLE, 15, 0, 22, 8, 2, "DOUBLE PRECISION", 8},
        {"AD", 0, 0, SQL_DATETIME, SQL_TYPE_DATE, 10, 0, 10, 6, 0, "DATE", 12},
        {"AE", 11, 2, SQL_DATETIME, SQL_TYPE_TIME, 11, 2, 11, 6, 0, "TIME(2)", 12},
        {"AF", 26, 6, SQL_DATETIME, SQL_TYPE_TIMESTAMP, 26, 6, 26, 16, 0, "TIMESTAMP(6)", 28},
        {"B0", 14, 0, SQL_DATETIME, SQL_TYPE_TIME, 14, 0, 14, 6, 0, "TIME(0) WITH TIME ZONE", 16},
        {"B1", 32, 6, SQL_DATETIME, SQL_TYPE_TIMESTAMP, 32, 6, 32, 16, 0, "TIMESTAMP(6) WITH TIME ZONE", 32},
        {"B2", 0x0F02, 0, SQL_INTERVAL, SQL_INTERVAL_DAY_TO_SECOND, 12, 0, 12, 12, 0, "INTERVAL DAY TO SECOND", 12},
        {"B2", 0x2004, 0, SQL_INTERVAL, SQL_INTERVAL_YEAR, 5, 0, 5, 5, 0, "INTERVAL YEAR", 8},
        {"B2", 0x0500, 0, SQL_INTERVAL, 1, 6, 0, 6, 6, 0, "INTERVAL !UNKNOWN!", 8},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(execute(result("A9", {description({column("", c.tag, c.a, c.b)})})), 0) << c.name;
        DescItem *item = find_desc_item(stmt->ird, 1);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->name, "Column:1");
        EXPECT_EQ(item->type, c.type) << c.name;
        EXPECT_EQ(item->concise_type, c.concise) << c.name;
        EXPECT_EQ(item->column_size, c.size) << c.name;
        EXPECT_EQ(item->scale, c.scale) << c.name;
        EXPECT_EQ(item->display_size, c.display) << c.name;
        EXPECT_EQ(item->length, c.length) << c.name;
        EXPECT_EQ(item->radix, c.radix) << c.name;
        EXPECT_STREQ(item->type_name, c.name);
        EXPECT_EQ(stmt->row_size, c.slot + 8) << c.name;
    }
    // dates and times
    execute(result("A9", {description({column("", "AF", 26, 6)})}));
    DescItem *ts = find_desc_item(stmt->ird, 1);
    EXPECT_EQ(ts->precision, 6);
    EXPECT_EQ(ts->unsigned_, 1);
    EXPECT_STREQ(ts->literal_prefix, "TIMESTAMP '");
    EXPECT_EQ(ts->octet_length, 16);
    expect_in_step();
}

TEST_F(Replies, UnknownColumnTypeFailsAndEmptiesTheDescription)
{
    EXPECT_EQ(execute(result("A9", {description({column("A", "A8", 0, 0), column("B", "A4", 0, 0)})})), SQL_ERROR);
    EXPECT_EQ(stmt->ird->count, 0);
    EXPECT_EQ(states(stmt->diags), std::vector<std::string>{"08S01"});
    expect_in_step();
}

TEST_F(Replies, ValuesOfEveryForm)
{
    std::string desc = description({column("", "A9", 16, 0), column("", "A7", 19, 0), column("", "AC", 0, 0),
                                    column("", "A8", 0, 0), column("", "AD", 0, 0), column("", "AB", 0, 0),
                                    column("", "A5", 5, 0)});
    std::string values = row({PI("84", -2), PI("82", -5000000000LL), P("85", "00 00 00 00 00 00 F0 3F"),
                              "9E 01 01", P("80", "07 E6 0C 0D 00 00"), PI("83", 3), PT("88", "xy")});
    EXPECT_EQ(execute(result("A9", {desc, rows({values})})), 0);
    int32_t count = i32(0, 0);
    ASSERT_EQ(count, 7);
    int32_t off[7];
    for (int i = 0; i < 7; i++)
        off[i] = i32(0, 4 * (i + 1));
    const char *r = stmt->rowBuffer;
    EXPECT_EQ(off[0], 32);
    int16_t small;
    memcpy(&small, r + off[0], 2);
    EXPECT_EQ(small, -2);
    EXPECT_EQ(off[1], 36);
    int64_t big;
    memcpy(&big, r + off[1], 8);
    EXPECT_EQ(big, -5000000000LL);
    double d;
    memcpy(&d, r + off[2], 8);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(off[3], -1);       // NULL takes no space
    EXPECT_EQ(off[4], off[2] + 8);
    EXPECT_EQ(memcmp(r + off[4], "\x07\xE6\x0C\x0D\x00\x00", 6), 0);
    EXPECT_EQ(off[5], off[4] + 8); // 6 octets, padded to 8
    memcpy(&d, r + off[5], 8);
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(i32(0, off[6]), 2);
    EXPECT_EQ(memcmp(r + off[6] + 4, "xy", 2), 0);
    expect_in_step();
}

TEST_F(Replies, AValueOfTheWrongFormIsAProtocolError)
{
    std::string desc = description({column("", "A8", 0, 0)});
    // the rows that did arrive are kept; the batch carries the error
    EXPECT_EQ(execute(result("A9", {desc, rows({row({PT("80", "12")}), row({PI("83", 5)})})})), 0);
    EXPECT_EQ(states(stmt->diags), std::vector<std::string>{"08S01"});
    EXPECT_NE(message(stmt->diags).find("column 1"), std::string::npos) << message(stmt->diags);
    EXPECT_EQ(stmt->rows_received, 1);
    EXPECT_EQ(i32(0, 8), 5);
    EXPECT_EQ(stmt->batch_status, static_cast<uint32_t>(SQLSTATE_CODE_HY000));
    // alone, the bad row fails the call
    EXPECT_EQ(execute(result("A9", {rows({row({PT("80", "12")})})})), SQL_ERROR);
    expect_in_step();
}

// A row is every described column's value or a protocol error: a column
// without a value would otherwise be read from the row's own header.
TEST_F(Replies, ARowWithoutEveryValueIsAProtocolError)
{
    std::string desc = description({column("", "A8", 0, 0), column("", "A8", 0, 0)});
    const std::string one = C("30", {PI("83", 1)});
    struct Case {
        const char *what;
        std::string row;
        const char *message;
    } cases[] = {
        {"one column of two", C("A1", {C("30", {one})}), "row without a value for result column 2"},
        {"no column at all", C("A1", {C("30", {})}), "row without a value for result column 1"},
        {"an empty column", C("A1", {C("30", {one, C("30", {})})}), "row without a value for result column 2"},
        {"an empty row element", C("A1", {}), "row without a value for result column 1"},
        {"three columns of two", C("A1", {C("30", {one, one, one})}), "out of place at result column 3 (of 2)"},
        {"two values in a column", C("A1", {C("30", {one, C("30", {PI("83", 1), PI("83", 2)})})}),
         "out of place at result column 2 (of 2)"},
        {"a column that is no sequence", C("A1", {C("30", {one, PI("83", 2)})}),
         "out of place at result column 2 (of 2)"},
        {"values without their sequence", C("A1", {PI("83", 1), PI("83", 2)}),
         "out of place at result column 1 (of 2)"},
        {"an element after the values", C("A1", {C("30", {one, one}), PI("83", 3)}),
         "out of place at result column 3 (of 2)"},
    };
    for (const Case &c : cases) {
        clear_diag_list(&stmt->diags);
        // The good row after the bad one is kept; the batch carries the error.
        EXPECT_EQ(execute(result("A9", {desc, rows({c.row, row({PI("83", 7), PI("83", 8)})})})), 0) << c.what;
        EXPECT_EQ(states(stmt->diags), std::vector<std::string>{"08S01"}) << c.what;
        EXPECT_NE(message(stmt->diags).find(c.message), std::string::npos) << c.what << ": " << message(stmt->diags);
        EXPECT_EQ(stmt->rows_received, 1) << c.what;
        EXPECT_EQ(stmt->rows_in_buffer, 1) << c.what;
        EXPECT_EQ(i32(0, i32(0, 4)), 7) << c.what;
        EXPECT_EQ(i32(0, i32(0, 8)), 8) << c.what;
    }
    // Each reply was read to its end: the next case started in step.
    expect_in_step();
}

// Character and binary values longer than the room of their row (which
// the server's maximum row size may cut below the columns' sizes) are kept
// whole beside the row; a value of fixed size that does not fit is an error.
TEST_F(Replies, LongValuesAreKeptWholeBesideTheRow)
{
    dbc->max_returned_row_size = 8; // the row keeps 8 bytes for values
    std::string desc = description({column("", "A5", 100, 0), column("", "B3", 100, 0)});
    const std::string long_text(20, 'w'), bytes("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);
    auto value = [&](int r, int c) {
        const char *row = stmt->rowBuffer + r * stmt->row_size;
        int32_t offset = i32(r, 4 * (c + 1));
        const char *v = row_value(stmt, row, offset);
        if (!v)
            return std::string("(none)");
        int32_t n;
        memcpy(&n, v, 4);
        return std::string(v + 4, static_cast<size_t>(n));
    };
    EXPECT_EQ(execute(result("A9", {desc, rows({row({PT("80", "ab"), PT("80", long_text)}),
                                              row({PT("80", long_text), PT("80", "")}),
                                              row({PT("80", "cdef"), PT("80", "")}),
                                              row({PT("80", long_text + "x"), PT("80", bytes)}),
                                              exception(100, "")})})),
              0);
    EXPECT_EQ(stmt->row_size, 20);
    EXPECT_TRUE(states(stmt->diags).empty()) << message(stmt->diags);
    ASSERT_EQ(stmt->rows_in_buffer, 4);
    const char *expected[4][2] = {{"ab", "wwwwwwwwwwwwwwwwwwww"},
                                  {"wwwwwwwwwwwwwwwwwwww", ""},
                                  {"cdef", ""},
                                  {"wwwwwwwwwwwwwwwwwwwwx", "\x01\x02\x03\x04\x05\x06\x07\x08\x09"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(value(r, c), expected[r][c]) << "row " << r << " column " << c;
    EXPECT_EQ(i32(0, 4), 12); // a value that fits stays in its row
    EXPECT_EQ(i32(2, 4), 12);
    EXPECT_EQ(stmt->long_values.size(), 5u);
    // The next batch replaces the rows and what was kept beside them.
    EXPECT_EQ(execute(result("AB", {rows({row({PT("80", "a"), PT("80", "b")})})})), 0);
    EXPECT_EQ(stmt->long_values.size(), 1u);
    EXPECT_EQ(value(0, 0), "a");
    EXPECT_EQ(value(0, 1), "b");
    expect_in_step();
}

TEST_F(Replies, FixedSizeValueBeyondTheRowPostsOD0001)
{
    dbc->max_returned_row_size = 2;
    EXPECT_EQ(execute(result("A9", {description({column("", "A8", 0, 0)}), rows({row({PI("83", 7)})})})),
              SQL_ERROR);
    EXPECT_EQ(states(stmt->diags), std::vector<std::string>{"HY000"});
    EXPECT_EQ(server_text(stmt->diags), "OD0001");
    EXPECT_EQ(stmt->rows_received, 0);
    expect_in_step();
}

TEST_F(Replies, MoreRowsThanTheBatchHoldsIsAnError)
{
    dbc->prefetch_rows = 2;
    std::string desc = description({column("", "A8", 0, 0)});
    EXPECT_EQ(execute(result("A9", {desc, rows({row({PI("83", 1)}), row({PI("83", 2)}), row({PI("83", 3)})})})), 0);
    EXPECT_EQ(stmt->rows_in_buffer, 2);
    EXPECT_EQ(states(stmt->diags), std::vector<std::string>{"HY000"});
    EXPECT_EQ(stmt->batch_status, static_cast<uint32_t>(SQLSTATE_CODE_HY000));
    expect_in_step();
}

TEST_F(Replies, EndOfDataAndRowCounts)
{
    std::string desc = description({column("", "A8", 0, 0)});
    EXPECT_EQ(execute(result("A9", {desc, rows({row({PI("83", 1)}), exception(100, "")})})), 0);
    EXPECT_EQ(stmt->batch_status, 100u);
    EXPECT_TRUE(states(stmt->diags).empty());

    EXPECT_EQ(execute(result("A9", {rows({exception(0, "250,1024,12")})})), 0);
    EXPECT_EQ(stmt->row_count, 250);
    EXPECT_EQ(static_cast<int64_t>(stmt->import_byte_progress), 1024);
    EXPECT_EQ(static_cast<int64_t>(stmt->total_records_imported), 12);

    EXPECT_EQ(execute(result("A9", {rows({exception(0, "7")})})), 0);
    EXPECT_EQ(stmt->row_count, 7);
    EXPECT_EQ(static_cast<int64_t>(stmt->import_byte_progress), -1);
    EXPECT_EQ(static_cast<int64_t>(stmt->total_records_imported), -1);
    expect_in_step();
}

TEST_F(Replies, ExceptionCodesBecomeSqlstates)
{
    struct Case {
        const char *code;
        const char *state;
    } cases[] = {
        {"SGS00", "42S02"}, {"SG000", "42S02"}, {"SGS01", "42S01"}, {"SHS01", "42S01"}, {"SIS01", "42S11"},
        {"SI000", "42S21"}, {"SIS00", "42S21"}, {"SJS00", "42S22"}, {"SJ000", "42S22"}, {"80123", "HY123"},
        {"22012", "22012"}, {"SXS00", "SXS00"},
    };
    for (const Case &c : cases) {
        char out[6];
        sqlstate_from_code(code_of(c.code), out);
        EXPECT_STREQ(out, c.state) << c.code;
    }
    char out[6];
    sqlstate_from_code(static_cast<int32_t>(0x88000000u), out);
    EXPECT_STREQ(out, "HY000");

    EXPECT_EQ(execute(result("A9", {rows({exception(code_of("SGS00"), "CI0001,T")})})), SQL_ERROR);
    EXPECT_EQ(states(stmt->diags), std::vector<std::string>{"42S02"});
    EXPECT_EQ(server_text(stmt->diags), "CI0001,T");
    expect_in_step();
}

TEST_F(Replies, DefineWithAnException)
{
    EXPECT_EQ(execute(result("AA", {C("A0", {C("30", {column("", "A8", 0, 0)})}),
                                    C("A1", {C("30", {PI("81", code_of("42000")), PT("82", "CI4067")})})})),
              SQL_ERROR);
    EXPECT_EQ(stmt->ird->count, 1);
    EXPECT_EQ(states(stmt->diags), std::vector<std::string>{"42000"});
    expect_in_step();
}

TEST_F(Replies, CancelledQueryGivesHY008)
{
    stmt->cancel_flag = 1;
    EXPECT_EQ(execute(result("AB", {rows({exception(static_cast<int32_t>(0x88000000u), "QA2003")})})), SQL_ERROR);
    EXPECT_EQ(states(stmt->diags), std::vector<std::string>{"HY008"});
    EXPECT_EQ(stmt->cancel_flag, 0);
}

TEST_F(Replies, FailedExecuteMarksTheParameterRows)
{
    stmt->apd->array_size = 2;
    SQLUSMALLINT status[2] = {1, 1};
    SQLULEN processed = 2;
    stmt->ipd->array_status_ptr = status;
    stmt->ipd->rows_processed_ptr = &processed;
    EXPECT_EQ(execute(result("A9", {rows({exception(code_of("23000"), "x")})})), SQL_ERROR);
    EXPECT_EQ(status[0], SQL_PARAM_ERROR);
    EXPECT_EQ(status[1], SQL_PARAM_ERROR);
    EXPECT_EQ(processed, 0u);
}

TEST_F(Replies, CommitFailureCarriesTheServerCode)
{
    EXPECT_EQ(read(result("A3", {PI("02", 0x4D410020)})), SQL_ERROR);
    EXPECT_EQ(states(dbc->diags), std::vector<std::string>{"HY000"});
    EXPECT_EQ(server_text(dbc->diags), "AM0020");
    expect_in_step();
}

TEST_F(Replies, ErrorKinds)
{
    struct Case {
        std::string kind;
        const char *state;
    } cases[] = {
        {C("A2", {}), "70620"},
        {C("A4", {}), "HY000"},
        {C("A5", {}), "70610"},
        {C("AB", {}), "HY000"},
        {C("AF", {PI("80", 3)}), "HY000"},
        {C("B6", {}), "28000"},
        {C("BF 66", {}), "42000"},
        {C("BF 63", {}), "HY000"},
        {C("B1", {}), "HY000"},
    };
    for (const Case &c : cases) {
        clear_diag_list(&stmt->diags);
        EXPECT_EQ(execute(C("A2", {INT(0), C("A9", {c.kind})})), SQL_ERROR) << c.kind;
        EXPECT_EQ(states(stmt->diags), std::vector<std::string>{c.state}) << c.kind;
    }
    EXPECT_EQ(server_text(stmt->diags), "AH1000"); // OperationAborted without a context
    expect_in_step();
}

TEST_F(Replies, OperationAbortedWithTheLoginContext)
{
    std::string aborted = C("B1", {C("30", {P("01", "20 00 41 4D")})});
    EXPECT_EQ(read(C("A2", {INT(0), C("AD", {aborted})})), SQL_ERROR);
    EXPECT_EQ(states(dbc->diags), std::vector<std::string>{"28000"});
    EXPECT_EQ(server_text(dbc->diags), "AM0020");
    EXPECT_EQ(parse_server_error_code(server_text(dbc->diags).c_str()), 0x4D410020);
    expect_in_step();
}

TEST_F(Replies, ErrorToBeginTransactionConsumesTheNextReply)
{
    s->transaction_open = 1;
    std::string error = C("A2", {INT(0), C("A2", {C("AF", {PI("80", 4)})})});
    answer(error);
    answer(result("A9", {rows({exception(code_of("42000"), "never read")})}));
    EXPECT_EQ(read_reply(dbc, stmt), SQL_ERROR);
    EXPECT_EQ(s->transaction_open, 0);
    EXPECT_EQ(states(stmt->diags), std::vector<std::string>{"HY000"});
    expect_in_step();
}

TEST_F(Replies, BrokenSessionGives08S01Once)
{
    s->input_count = BER_BROKEN;
    EXPECT_EQ(read_reply(dbc, stmt), SQL_ERROR);
    EXPECT_EQ(states(stmt->diags), std::vector<std::string>{"08S01"});
    EXPECT_EQ(s->reply_in_progress, 0);
}

TEST_F(Replies, UnexpectedTopLevelTag)
{
    EXPECT_EQ(read(C("A7", {INT(1)}), stmt), SQL_ERROR);
    EXPECT_EQ(states(stmt->diags), std::vector<std::string>{"08S01"});
    EXPECT_EQ(server_text(stmt->diags), "TL0005");
    expect_in_step();
}

TEST_F(Replies, TheServerClosingMidReplyEndsIn08S01)
{
    answer("A1 80 02 01 00 A9 80");
    close(peer);
    peer = -1;
    EXPECT_EQ(read_reply(dbc, stmt), SQL_ERROR); // a reply cut short is no success
    // the peer closed the link: the diagnostic says the connection was lost
    EXPECT_EQ(states(stmt->diags), std::vector<std::string>{"08S02"});
    EXPECT_EQ(read_reply(dbc, stmt), SQL_ERROR);
    EXPECT_EQ(states(stmt->diags).size(), 2u);
}

TEST(ReplyHelpers, Intervals)
{
    EXPECT_EQ(interval_code_from_mask(0x0F02), SQL_INTERVAL_DAY_TO_SECOND);
    EXPECT_EQ(interval_column_size(0x0F02), 12);
    EXPECT_EQ(interval_column_size(0x3000), 6);
    EXPECT_STREQ(interval_type_name(SQL_INTERVAL_MINUTE_TO_SECOND), "INTERVAL MINUTE TO SECOND");
    EXPECT_STREQ(interval_type_name(1), "INTERVAL !UNKNOWN!");
}

TEST_F(Replies, ServerErrorTextGrows)
{
    std::string long_text(300, 'e');
    EXPECT_EQ(set_server_error_text(s, "%s", long_text.c_str()), 0);
    EXPECT_EQ(s->server_error_length, 300);
    EXPECT_EQ(std::string(s->server_error_text), long_text);
    EXPECT_EQ(set_server_error_text(s, "%c%c%04X", 'A', 'M', 0x20), 0);
    EXPECT_STREQ(s->server_error_text, "AM0020");
    EXPECT_EQ(s->server_error_length, 6);
}

} // namespace
