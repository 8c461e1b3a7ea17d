// A fixture for the converter tests: one result column described on a
// statement's IRD, its value laid out in a row image as the reply reader
// lays it out, and deliveries into a record as SQLGetData builds it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "libs/nrvodbc/convert.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/stmt.h"

namespace convtest {

// A one-column row image: the column count, the value offset, the value.
class RowImage {
public:
    RowImage() : bytes_(8, 0)
    {
        int32_t one = 1, offset = 8;
        memcpy(bytes_.data(), &one, 4);
        memcpy(bytes_.data() + 4, &offset, 4);
    }
    static RowImage counted(const std::string &text)
    {
        RowImage r;
        int32_t n = static_cast<int32_t>(text.size());
        r.append(&n, 4);
        r.append(text.data(), text.size());
        return r;
    }
    static RowImage fixed(const std::string &text)
    {
        RowImage r;
        r.append(text.data(), text.size());
        return r;
    }
    template <typename T> static RowImage of(T value)
    {
        RowImage r;
        r.append(&value, sizeof value);
        return r;
    }
    const char *data() const { return bytes_.data(); }

private:
    // resize and copy rather than insert: g++ 12 at -O3 misreads the
    // inlined insert of a few bytes as an out-of-bounds copy.
    void append(const void *p, size_t n)
    {
        size_t at = bytes_.size();
        bytes_.resize(at + n);
        if (n)
            memcpy(bytes_.data() + at, p, n);
    }
    std::vector<char> bytes_;
};

class ConvertFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { drvtest::config(); }
    void SetUp() override
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        drvtest::pretend_connected(dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
        static_cast<DbcRecord *>(dbc_)->unicode_server = 1;
    }
    void TearDown() override
    {
        for (DescItem *item : temp_)
            free(item);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    StmtRecord *stmt() { return static_cast<StmtRecord *>(stmt_); }

    // Describes the result column: its concise type, size and scale.
    void column(int16_t concise, int32_t size, int16_t scale = 0)
    {
        DescItem *item = get_or_add_desc_item(stmt()->ird, 1);
        item->concise_type = concise;
        item->type = concise >= 91 && concise <= 93    ? SQL_DATETIME
                     : concise >= 101 && concise <= 113 ? SQL_INTERVAL
                                                        : concise;
        item->column_size = size;
        item->scale = scale;
        if (stmt()->ird->count < 1)
            stmt()->ird->count = 1;
    }
    // Delivers the row's value into a fresh record of the C type; the
    // diagnostics it posted are in states.
    int16_t read(const RowImage &row, int16_t c_type, void *data, int32_t length, SQLLEN *ind,
                 int16_t precision = 0, int16_t scale = 0)
    {
        DescItem *item = static_cast<DescItem *>(calloc(1, sizeof(DescItem)));
        temp_.push_back(item);
        item->concise_type = item->type = c_type;
        item->data_ptr = data;
        item->buffer_length = length;
        item->octet_length_ptr = ind;
        item->indicator_ptr = ind;
        item->precision = precision;
        item->scale = scale;
        find_desc_item(stmt()->ird, 1)->delivered_offset = 0;
        clear_diag_list(&stmt()->diags);
        int16_t rc = deliver_column_value(stmt(), 0, item, row.data(), 0, 1);
        states = drvtest::states(stmt()->diags);
        state = states.empty() ? "" : states.front();
        return rc;
    }

    SQLHANDLE env_ = nullptr, dbc_ = nullptr, stmt_ = nullptr;
    std::vector<DescItem *> temp_;
    std::vector<std::string> states;
    std::string state;
};

} // namespace convtest
