// Descriptor fields and records, the type rule, the consistency check and SQLCopyDesc.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver_test_util.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/stmt.h"

using drvtest::read_diag;

namespace {

// ODBC passes integer field values inside the pointer argument itself, so iv(7) hands over the
// number 7 disguised as an address. It is meant for integer fields; a field that holds a pointer
// or a string gets a real address instead.
SQLPOINTER iv(SQLLEN v) { return reinterpret_cast<SQLPOINTER>(v); }

// Gives every test its own environment, connection, statement and application-allocated
// descriptor. Handles are pointers to the driver's records, so a test can set a field through the
// ODBC call and then check both what the application reads back and what the record stores.
class Desc : public ::testing::Test {
protected:
    static void SetUpTestSuite() { drvtest::config(); }
    void SetUp() override
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        // ODBC allocates statements and descriptors on an open connection, so the connection has
        // to look connected before the next two allocations.
        drvtest::pretend_connected(dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &app_), SQL_SUCCESS);
        // the statement has two result columns
        stmt()->ird->count = 2;
    }
    void TearDown() override
    {
        // Children go before parents: the descriptor and statement hang off the connection, and
        // the connection off the environment, which ODBC refuses to free while a connection is
        // still allocated.
        SQLFreeHandle(SQL_HANDLE_DESC, app_);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    StmtRecord *stmt() { return static_cast<StmtRecord *>(stmt_); }
    SQLHDESC ard() { return stmt()->ard; }
    SQLHDESC ird() { return stmt()->ird; }
    SQLHDESC apd() { return stmt()->apd; }
    // Reads a field that is two bytes wide. The starting values -99 and -1 make a call that
    // reports success without writing its outputs show up as a mismatch. The checks are EXPECT
    // because gtest's ASSERT macros need a function returning void.
    SQLSMALLINT small(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field)
    {
        SQLSMALLINT v = -99;
        SQLINTEGER len = -1;
        EXPECT_EQ(SQLGetDescField(d, rec, field, &v, 0, &len), SQL_SUCCESS);
        EXPECT_EQ(len, 2);
        return v;
    }

    SQLHANDLE env_ = nullptr, dbc_ = nullptr, stmt_ = nullptr, app_ = nullptr;
};

TEST_F(Desc, HeaderOfFreshDescriptors)
{
    // Takes back the two result columns of SetUp, so that the statement looks as if nothing had
    // been prepared on it. Record 1 further down is then out of range.
    stmt()->ird->count = 0;
    EXPECT_EQ(small(ard(), 0, SQL_DESC_COUNT), 0);
    // The array size is a SQLULEN, wider than the two bytes that small() offers, so it is read
    // with a variable of its own.
    SQLULEN size = 0;
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLGetDescField(ard(), 0, SQL_DESC_ARRAY_SIZE, &size, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(small(ard(), 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_AUTO);
    EXPECT_EQ(small(app_, 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_USER);
    EXPECT_EQ(SQLGetDescField(ard(), 1, SQL_DESC_TYPE, &size, 0, &len), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DESC, ard(), 1).state, "07009");
    // -2 is none of the negative codes ODBC gives to lengths (SQL_NTS is -3, the SQL_IS_ codes run
    // from -4 to -8). The length is refused even though the count is an integer field that needs
    // no length.
    EXPECT_EQ(SQLGetDescField(ard(), 0, SQL_DESC_COUNT, &size, -2, &len), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DESC, ard(), 1).state, "HY090");
}

TEST_F(Desc, TypeRuleAndReadBack)
{
    // One concise code is split in three: 93 (SQL_C_TYPE_TIMESTAMP) leaves 9 (SQL_DATETIME) as the
    // type, 93 as the concise type and 3 as the datetime code.
    ASSERT_EQ(SQLSetDescField(ard(), 1, SQL_DESC_TYPE, iv(SQL_C_TYPE_TIMESTAMP), 0), SQL_SUCCESS);
    EXPECT_EQ(small(ard(), 1, SQL_DESC_TYPE), SQL_DATETIME);
    EXPECT_EQ(small(ard(), 1, SQL_DESC_CONCISE_TYPE), SQL_C_TYPE_TIMESTAMP);
    EXPECT_EQ(small(ard(), 1, SQL_DESC_DATETIME_INTERVAL_CODE), SQL_CODE_TIMESTAMP);
    // Retyping the same record has to wipe what the timestamp left behind: the datetime code
    // returns to 0, and the precision becomes 10, the digits of a 32-bit integer.
    ASSERT_EQ(SQLSetDescField(ard(), 1, SQL_DESC_TYPE, iv(SQL_C_LONG), 0), SQL_SUCCESS);
    EXPECT_EQ(small(ard(), 1, SQL_DESC_PRECISION), 10);
    EXPECT_EQ(small(ard(), 1, SQL_DESC_SCALE), 0);
    EXPECT_EQ(small(ard(), 1, SQL_DESC_DATETIME_INTERVAL_CODE), 0);
    // an interval C type
    ASSERT_EQ(SQLSetDescField(ard(), 2, SQL_DESC_CONCISE_TYPE, iv(SQL_C_INTERVAL_DAY_TO_SECOND), 0), SQL_SUCCESS);
    // Setting the concise type splits the code in the same way as setting the type. The precision
    // of 6 is the default number of fractional digits for an interval that ends in seconds.
    EXPECT_EQ(small(ard(), 2, SQL_DESC_TYPE), SQL_INTERVAL);
    EXPECT_EQ(small(ard(), 2, SQL_DESC_DATETIME_INTERVAL_CODE), SQL_CODE_DAY_TO_SECOND);
    EXPECT_EQ(small(ard(), 2, SQL_DESC_PRECISION), 6);
    // Writing record 2 raised the count to the highest record number written, without any call
    // that sets the count.
    EXPECT_EQ(small(ard(), 0, SQL_DESC_COUNT), 2);
}

TEST_F(Desc, Odbc2ApplicationsSeeOldDateCodes)
{
    // The version changes after the other handles exist and still takes effect, so it is looked up
    // when a call is made and not fixed when the statement is allocated.
    ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, iv(SQL_OV_ODBC2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard(), 1, SQL_DESC_CONCISE_TYPE, iv(SQL_DATE), 0), SQL_SUCCESS);
    // The old code 9 is translated on the way in and back on the way out, while the record holds
    // 91. Code that works on the records therefore has to expect the ODBC 3 value, whatever the
    // application's version.
    EXPECT_EQ(small(ard(), 1, SQL_DESC_CONCISE_TYPE), SQL_DATE);
    EXPECT_EQ(stmt()->ard->records->concise_type, SQL_C_TYPE_DATE);
}

TEST_F(Desc, ArraySizeIsClamped)
{
    // A value above the limit is lowered and reported, not refused: 20000 becomes 10000 with
    // 01S02, so a caller has to read the size back to know how many rows it will get.
    EXPECT_EQ(SQLSetDescField(ard(), 0, SQL_DESC_ARRAY_SIZE, iv(20000), 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(read_diag(SQL_HANDLE_DESC, ard(), 1).state, "01S02");
    EXPECT_EQ(stmt()->ard->array_size, 10000u);
    // the descriptor given is the one changed
    EXPECT_EQ(SQLSetDescField(apd(), 0, SQL_DESC_ARRAY_SIZE, iv(7), 0), SQL_SUCCESS);
    EXPECT_EQ(stmt()->apd->array_size, 7u);
    EXPECT_EQ(stmt()->ard->array_size, 10000u);
    EXPECT_EQ(SQLSetDescField(app_, 0, SQL_DESC_ARRAY_SIZE, iv(3), 0), SQL_SUCCESS);
    EXPECT_EQ(static_cast<DescRecord *>(app_)->array_size, 3u);
}

TEST_F(Desc, RecordNumbersAndUnsupportedFields)
{
    // The row descriptor accepts record numbers up to the statement's column count, which SetUp
    // made 2. Record 3 is refused here, while record 2 passes in the tests around this one.
    EXPECT_EQ(SQLSetDescField(ard(), 3, SQL_DESC_TYPE, iv(SQL_C_CHAR), 0), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DESC, ard(), 1).state, "07009");
    EXPECT_EQ(SQLSetDescField(ard(), -1, SQL_DESC_TYPE, iv(SQL_C_CHAR), 0), SQL_ERROR);
    // Record 0 is the bookmark column in ODBC, so it can be typed like a column although it lies
    // outside the range counted from 1.
    EXPECT_EQ(SQLSetDescField(ard(), 0, SQL_DESC_TYPE, iv(SQL_C_BINARY), 0), SQL_SUCCESS);
    EXPECT_EQ(small(ard(), 0, SQL_DESC_TYPE), SQL_C_BINARY);

    EXPECT_EQ(SQLSetDescField(ard(), 2, SQL_DESC_NULLABLE, iv(1), 0), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DESC, ard(), 1).state, "HY091");
    // The count reads 2 after the refused call on record 2, so a failed set does not mean that the
    // header is as it was.
    EXPECT_EQ(small(ard(), 0, SQL_DESC_COUNT), 2);
    EXPECT_EQ(SQLSetDescField(ard(), 0, SQL_DESC_ALLOC_TYPE, iv(1), 0), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DESC, ard(), 1).state, "HY091");
    SQLSMALLINT v;
    // Record 2 is within range, so HY091 speaks of the field and not of the record number, which
    // would give 07009.
    EXPECT_EQ(SQLGetDescField(ard(), 2, SQL_DESC_MAXIMUM_SCALE, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DESC, ard(), 1).state, "HY091");
}

TEST_F(Desc, ParameterDescriptorsAreSetThemselves)
{
    // a parameter record is not bound by the number of result columns and
    // never touches the column bindings
    ASSERT_EQ(SQLSetDescField(apd(), 5, SQL_DESC_CONCISE_TYPE, iv(SQL_C_SLONG), 0), SQL_SUCCESS);
    // Record 2 is written after record 5 on purpose: it has to be linked in front, and the count
    // has to stay 5 rather than follow the last write.
    ASSERT_EQ(SQLSetDescField(apd(), 2, SQL_DESC_CONCISE_TYPE, iv(SQL_C_CHAR), 0), SQL_SUCCESS);
    EXPECT_EQ(stmt()->ard->records, nullptr);
    EXPECT_EQ(small(apd(), 0, SQL_DESC_COUNT), 5);
    // kept in record-number order
    ASSERT_NE(stmt()->apd->records, nullptr);
    EXPECT_EQ(stmt()->apd->records->record_number, 2);
    // Records 3 and 4 were never written and have no placeholder in the list. Code that walks it
    // must compare record numbers and not count steps.
    EXPECT_EQ(stmt()->apd->records->next->record_number, 5);

    // an application's descriptor has no statement: records of any number
    ASSERT_EQ(SQLSetDescField(app_, 9, SQL_DESC_CONCISE_TYPE, iv(SQL_C_DOUBLE), 0), SQL_SUCCESS);
    // The precision was not set by hand; the type rule supplies 15 for a double.
    EXPECT_EQ(small(app_, 9, SQL_DESC_PRECISION), 15);
}

TEST_F(Desc, ImplementationRowDescriptorIsReadOnly)
{
    // The driver fills this descriptor from the result, so an application's writes to its type and
    // count are refused with HY016.
    EXPECT_EQ(SQLSetDescField(ird(), 1, SQL_DESC_TYPE, iv(SQL_INTEGER), 0), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DESC, ird(), 1).state, "HY016");
    EXPECT_EQ(SQLSetDescField(ird(), 0, SQL_DESC_COUNT, iv(1), 0), SQL_ERROR);
    // The status array is the exception, because the application supplies that memory. The
    // descriptor keeps the address itself, so the array must live as long as the descriptor points
    // to it.
    SQLUSMALLINT status[4];
    EXPECT_EQ(SQLSetDescField(ird(), 0, SQL_DESC_ARRAY_STATUS_PTR, status, 0), SQL_SUCCESS);
    EXPECT_EQ(stmt()->ird->array_status_ptr, status);
    EXPECT_EQ(SQLSetDescRec(ird(), 1, SQL_C_CHAR, 0, 10, 0, 0, nullptr, nullptr, nullptr), SQL_ERROR);
}

TEST_F(Desc, DataPointerRunsTheConsistencyCheck)
{
    char buffer[16];
    ASSERT_EQ(SQLSetDescField(ard(), 1, SQL_DESC_CONCISE_TYPE, iv(SQL_C_SLONG), 0), SQL_SUCCESS);
    // Setting a precision that does not suit the type succeeds by itself. The mismatch is noticed
    // when the data pointer is set, because that is the moment the column gets bound; fields may
    // be inconsistent in between while they are set one by one.
    ASSERT_EQ(SQLSetDescField(ard(), 1, SQL_DESC_PRECISION, iv(4), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetDescField(ard(), 1, SQL_DESC_DATA_PTR, buffer, 0), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DESC, ard(), 1).state, "HY021");
    SQLLEN ind = 0;
    // Type, length and pointers arrive in one call and are checked together. The same variable
    // serves as length and indicator, as SQLBindCol does it, and the length argument of 16 ends up
    // as octet_length.
    EXPECT_EQ(SQLSetDescRec(ard(), 2, SQL_C_CHAR, 0, 16, 0, 0, buffer, &ind, &ind), SQL_SUCCESS);
    DescItem *item = find_desc_item(stmt()->ard, 2);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->data_ptr, buffer);
    EXPECT_EQ(item->octet_length, 16);
    EXPECT_EQ(item->indicator_ptr, &ind);
}

TEST_F(Desc, ConsistencyRules)
{
    // Each row gives a record and the number the check returns: 0 for consistent, otherwise a
    // number telling which rule failed. In the second row a time type carries interval code 1, the
    // code for a date, and yields 2. The descriptor kind matters too: SQL_BIT and SQL_C_BIT are
    // both -7, yet precision 1 yields 27 in an IRD and 0 in an APD.
    struct Case {
        uint32_t kind;
        int16_t type, concise, interval_code, precision, scale;
        int expected;
    } cases[] = {
        {DESC_KIND_ARD, SQL_DATETIME, SQL_C_TYPE_DATE, 1, 0, 0, 0},
        {DESC_KIND_ARD, SQL_DATETIME, SQL_C_TYPE_TIME, 1, 0, 0, 2},
        {DESC_KIND_ARD, SQL_DATETIME, SQL_C_CHAR, 1, 0, 0, 4},
        {DESC_KIND_ARD, SQL_INTERVAL, SQL_C_INTERVAL_YEAR, 2, 0, 0, 6},
        {DESC_KIND_ARD, SQL_INTERVAL, SQL_C_INTERVAL_HOUR_TO_SECOND, 0, 0, 0, 16},
        {DESC_KIND_ARD, SQL_INTERVAL, SQL_C_CHAR, 0, 0, 0, 18},
        {DESC_KIND_ARD, SQL_C_CHAR, SQL_C_LONG, 0, 0, 0, 19},
        {DESC_KIND_IPD, SQL_VARCHAR, SQL_VARCHAR, 0, 0, 0, 0},
        {DESC_KIND_IPD, SQL_SMALLINT, SQL_SMALLINT, 0, 5, 1, 21},
        {DESC_KIND_IRD, SQL_DOUBLE, SQL_DOUBLE, 0, 15, 0, 0},
        {DESC_KIND_IRD, SQL_BIT, SQL_BIT, 0, 1, 0, 27},
        {DESC_KIND_APD, SQL_C_BIT, SQL_C_BIT, 0, 1, 0, 0},
        {DESC_KIND_APD, SQL_C_UTINYINT, SQL_C_UTINYINT, 0, 2, 0, 40},
        {DESC_KIND_APD, SQL_C_SBIGINT, SQL_C_SBIGINT, 0, 20, 0, 0},
        {DESC_KIND_APD, SQL_C_FLOAT, SQL_C_FLOAT, 0, 6, 0, 44},
        {DESC_KIND_APD, SQL_C_DEFAULT, SQL_C_DEFAULT, 0, 0, 0, 46},
    };
    for (const Case &c : cases) {
        DescItem item;
        init_desc_item(nullptr, &item, 1);
        // The fields are assigned directly, past the type rule, since that rule would repair the
        // combinations the table wants to see refused.
        item.type = c.type;
        item.concise_type = c.concise;
        item.interval_code = c.interval_code;
        item.precision = c.precision;
        item.scale = c.scale;
        EXPECT_EQ(check_desc_consistency(&item, c.kind), c.expected) << c.kind << " " << c.type << " " << c.concise;
    }
    // the type rule always leaves a consistent record for the types it knows
    for (int16_t code : {SQL_C_CHAR, SQL_C_SLONG, SQL_C_SHORT, SQL_C_DOUBLE, SQL_C_TYPE_DATE, SQL_C_INTERVAL_MONTH,
                         SQL_C_BIT, SQL_C_UBIGINT}) {
        DescItem item;
        init_desc_item(nullptr, &item, 1);
        // The same kind goes to the rule and to the check, because what counts as consistent for
        // one type code differs between kinds.
        set_desc_record_type(&item, code, DESC_KIND_APD);
        EXPECT_EQ(check_desc_consistency(&item, DESC_KIND_APD), 0) << code;
    }
    for (int16_t code : {SQL_INTEGER, SQL_TINYINT, SQL_BIGINT, SQL_REAL, SQL_FLOAT, SQL_TYPE_TIMESTAMP,
                         SQL_INTERVAL_DAY_TO_SECOND, SQL_NUMERIC}) {
        DescItem item;
        init_desc_item(nullptr, &item, 1);
        set_desc_record_type(&item, code, DESC_KIND_IPD);
        EXPECT_EQ(check_desc_consistency(&item, DESC_KIND_IPD), 0) << code;
    }
    // SQL_C_DEFAULT stands for the partner's type
    DescItem ipd, apd;
    init_desc_item(nullptr, &ipd, 1);
    init_desc_item(nullptr, &apd, 1);
    set_desc_record_type(&ipd, SQL_INTEGER, DESC_KIND_IPD);
    // The link and the partner's type must be in place before the default type is set, as it is
    // resolved at that moment: SQL_INTEGER on the other side turns it into SQL_C_SLONG. Left
    // unresolved, SQL_C_DEFAULT fails the check with 46, as the last row of the table shows.
    apd.linked_record = &ipd;
    set_desc_record_type(&apd, SQL_C_DEFAULT, DESC_KIND_APD);
    EXPECT_EQ(apd.concise_type, SQL_C_SLONG);
    EXPECT_EQ(check_desc_consistency(&apd, DESC_KIND_APD), 0);
}

TEST_F(Desc, RecordsAndNames)
{
    ASSERT_EQ(SQLSetDescField(ard(), 1, SQL_DESC_NAME, (SQLPOINTER) "price_col", SQL_NTS), SQL_SUCCESS);
    SQLCHAR name[64];
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDescRec(ard(), 1, name, sizeof name, &len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "price_col");
    EXPECT_EQ(len, 9);

    ASSERT_EQ(SQLSetDescField(ard(), 1, SQL_DESC_TYPE, iv(SQL_C_SSHORT), 0), SQL_SUCCESS);
    SQLSMALLINT type = 0, sub = -1, prec = 0, scale = -1, nullable = -1;
    SQLLEN length = -1;
    // Four bytes hold "pri" and the terminator. The length still reports all 9 characters, so the
    // caller can size a second try, and the remaining outputs are filled despite the warning.
    EXPECT_EQ(SQLGetDescRec(ard(), 1, name, 4, &len, &type, &sub, &length, &prec, &scale, &nullable),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "pri");
    EXPECT_EQ(len, 9);
    EXPECT_EQ(type, SQL_C_SSHORT);
    EXPECT_EQ(sub, 0);
    EXPECT_EQ(prec, 5);
    EXPECT_EQ(scale, 0);
    EXPECT_EQ(length, 0);
    // The truncation warning is read from the statement, whereas the errors of SQLGetDescField in
    // the other tests are read from the descriptor handle.
    EXPECT_EQ(read_diag(SQL_HANDLE_STMT, stmt_, 1).state, "01004");

    // Record 7 lies beyond the two columns. With no output asked for the call succeeds, and asking
    // for the type alone makes it an error.
    EXPECT_EQ(SQLGetDescRec(ard(), 7, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescRec(ard(), 7, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_ERROR);

    // wide forms
    SQLWCHAR wname[] = {u'n', u'\u00e9', u'e', 0};
    ASSERT_EQ(SQLSetDescFieldW(ard(), 2, SQL_DESC_NAME, wname, SQL_NTS), SQL_SUCCESS);
    // The wide name is stored as UTF-8: three characters become four bytes, as U+00E9 takes two.
    // The literal is split because "\xa9e" would be read as one longer hex escape.
    EXPECT_STREQ(find_desc_item(stmt()->ard, 2)->name, "n\xc3\xa9" "e");
    SQLWCHAR wout[8];
    // Here both the buffer size and the returned length count characters, so 3 comes back and not
    // 4 or 6.
    EXPECT_EQ(SQLGetDescRecW(ard(), 2, wout, 8, &len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wout)), u"n\u00e9e");

    // a name longer than a field holds is cut, with a warning
    std::string longname(3000, 'x');
    EXPECT_EQ(SQLSetDescField(ard(), 2, SQL_DESC_NAME, (SQLPOINTER)longname.c_str(), SQL_NTS), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(strlen(find_desc_item(stmt()->ard, 2)->name), 2048u);

    // the catalog name is always empty
    SQLINTEGER ilen = -1;
    EXPECT_EQ(SQLGetDescField(ard(), 1, SQL_DESC_CATALOG_NAME, name, sizeof name, &ilen), SQL_SUCCESS);
    EXPECT_EQ(ilen, 0);
    EXPECT_EQ(name[0], 0);
}

TEST_F(Desc, CopyDesc)
{
    // The row descriptor the driver fills cannot be a copy target, for the same reason that its
    // fields cannot be set.
    EXPECT_EQ(SQLCopyDesc(ard(), ird()), SQL_ERROR);
    EXPECT_EQ(read_diag(SQL_HANDLE_DESC, ird(), 1).state, "HY016");

    SQLHDESC source = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &source), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(source, 1, SQL_DESC_CONCISE_TYPE, iv(SQL_C_SLONG), 0), SQL_SUCCESS);
    // The source has records 1 and 3 and a gap at 2, while the target gets just record 2. After
    // the copy the target must match the source, gap included, which shows that records are
    // replaced and not merged.
    ASSERT_EQ(SQLSetDescField(source, 3, SQL_DESC_NAME, (SQLPOINTER) "third", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(source, 0, SQL_DESC_ARRAY_SIZE, iv(12), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard(), 2, SQL_DESC_CONCISE_TYPE, iv(SQL_C_CHAR), 0), SQL_SUCCESS);

    EXPECT_EQ(SQLCopyDesc(source, ard()), SQL_SUCCESS);
    // The source is freed before the target is examined, so records or names shared between the
    // two would now be dangling. The copy has to own everything it holds.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, source), SQL_SUCCESS);
    DescRecord *target = stmt()->ard;
    // Record 3 is accepted although the statement has two columns; the limit that SQLSetDescField
    // applies does not hold for a copy.
    EXPECT_EQ(target->count, 3);
    EXPECT_EQ(target->array_size, 12u);
    // Kind and allocation type describe the target itself and must survive the copy. Taking them
    // from the source would turn the statement's own row descriptor into an application's one.
    EXPECT_EQ(target->kind, static_cast<uint32_t>(DESC_KIND_ARD));
    EXPECT_EQ(target->implicit, 1u);
    ASSERT_NE(find_desc_item(target, 1), nullptr);
    EXPECT_EQ(find_desc_item(target, 1)->concise_type, SQL_C_SLONG);
    ASSERT_NE(find_desc_item(target, 3), nullptr);
    EXPECT_STREQ(find_desc_item(target, 3)->name, "third");
    EXPECT_EQ(find_desc_item(target, 2), nullptr);

    // a copy onto itself keeps the records
    EXPECT_EQ(SQLCopyDesc(ard(), ard()), SQL_SUCCESS);
    // Emptying the target before reading the source would lose everything here, since both are the
    // same record.
    EXPECT_EQ(target->count, 3);
    EXPECT_NE(find_desc_item(target, 3), nullptr);

    // A null handle has no record to hang a diagnostic on, so the return code is all the caller
    // gets.
    EXPECT_EQ(SQLCopyDesc(nullptr, ard()), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLCopyDesc(ard(), nullptr), SQL_INVALID_HANDLE);
}

} // namespace
