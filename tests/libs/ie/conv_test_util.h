// Helpers of the conversion tests: a conversion definition with its own
// buffers on a live handle, and the numbers of the messages it queued.
#pragma once

#include "ie_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ietest {

enum : int16_t {
    T_CHAR = 1,
    T_NUMERIC = 2,
    T_DECIMAL = 3,
    T_INTEGER = 4,
    T_SMALLINT = 5,
    T_FLOAT = 6,
    T_REAL = 7,
    T_DOUBLE = 8,
    T_DATE = 9,
    T_TIME = 10,
    T_TIMESTAMP = 11,
    T_VARCHAR = 12,
    T_TIME_TZ = 15,
    T_TIMESTAMP_TZ = 16,
    T_BIGINT = -5,
    T_TINYINT = -6,
};

// A definition named AMOUNT, field 3 paired with column 5.
struct TestDef {
    ConvDef d{};
    alignas(8) unsigned char col[1024]{};
    alignas(8) char field[1024]{};

    explicit TestDef(int16_t col_type = T_INTEGER, int16_t prec = 10, int16_t scale = 0)
    {
        d.FieldNo = 3;
        d.ColNo = 5;
        d.ColType = col_type;
        d.ColPrec = prec;
        d.ColScale = scale;
        d.ColData = col;
        d.FieldData = field;
        d.FieldCapacity = sizeof field;
        d.DecimalPoint = '.';
        d.UnknownCodepoint = -1;
        const char16_t name[] = u"AMOUNT";
        memcpy(d.Name, name, sizeof name);
    }
    ConvDef *operator->() { return &d; }
    ConvDef *get() { return &d; }

    template <typename T>
    T col_as() const
    {
        T v;
        memcpy(&v, col, sizeof v);
        return v;
    }
    template <typename T>
    void set_col(T v)
    {
        memcpy(col, &v, sizeof v);
    }
    template <typename T>
    T field_as() const
    {
        T v;
        memcpy(&v, field, sizeof v);
        return v;
    }
    template <typename T>
    void set_field(T v)
    {
        memcpy(field, &v, sizeof v);
    }
    void set_text(const char *text) { snprintf(field, sizeof field, "%s", text); }
};

// A handle of the kind for one test, and what it queued.
class ConvFixture : public ::testing::Test {
protected:
    void SetUp() override { h = make_handle(kind()); }
    void TearDown() override
    {
        h->conv.layout = h->exp.layout = h->load.layout = nullptr; // the tests' own
        close_handle(h);
    }
    virtual int16_t kind() const { return OP_IMP_CONV; }

    void use_kind(int16_t k)
    {
        close_handle(h);
        h = make_handle(k);
    }

    std::vector<Msg> messages() { return take_messages(h); }
    std::vector<int> numbers()
    {
        std::vector<int> out;
        for (const Msg &m : take_messages(h))
            out.push_back(m.number);
        return out;
    }
    // The one message queued since the last look: its number, or 0 for none.
    int one_number()
    {
        std::vector<int> got = numbers();
        EXPECT_LE(got.size(), 1u);
        return got.empty() ? 0 : got[0];
    }

    ImpExpHandle *h = nullptr;
};

} // namespace ietest
