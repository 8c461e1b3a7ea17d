// The exported Shift-JIS/EUC-JP conversions, called as another program
// calls them: through dlopen of the built driver.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/odbc_fixture.h"

namespace {

typedef int32_t (*Convert)(unsigned char *, int32_t, int32_t);

struct Driver {
    void *handle = nullptr;
    Convert to_euc = nullptr;
    Convert to_local = nullptr;
    Driver()
    {
        handle = dlopen(qvtest::built_driver_path().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        to_euc = reinterpret_cast<Convert>(dlsym(handle, "DoLocal2EUC"));
        to_local = reinterpret_cast<Convert>(dlsym(handle, "DoEUC2Local"));
    }
};

Driver &driver()
{
    static Driver *d = new Driver();
    return *d;
}

typedef std::vector<unsigned char> Bytes;

// Converts a copy of the input with the given spare room; the bytes returned.
Bytes convert(Convert f, const Bytes &in, int32_t capacity)
{
    // the text lies in a buffer of the capacity (or the input's length); guard bytes follow
    size_t room = std::max(static_cast<size_t>(capacity), in.size());
    Bytes buf(in);
    buf.resize(room + 16, 0xEE);
    int32_t n = f(buf.data(), static_cast<int32_t>(in.size()), capacity);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, capacity);
    for (size_t i = room; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 0xEE) << "written past the capacity at " << i;
    buf.resize(static_cast<size_t>(n));
    return buf;
}

class Euc : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(driver().handle, nullptr) << dlerror();
        ASSERT_NE(driver().to_euc, nullptr);
        ASSERT_NE(driver().to_local, nullptr);
    }
};

TEST_F(Euc, ExamplesBothWays)
{
    struct Pair {
        const char *name;
        Bytes sjis, euc;
    } pairs[] = {
        {"hiragana a", {0x82, 0xA0}, {0xA4, 0xA2}},
        {"kanji", {0x88, 0x9F}, {0xB0, 0xA1}},
        {"half-width katakana", {0xB1}, {0x8E, 0xB1}},
        {"ascii", {'a', 'b', 'c'}, {'a', 'b', 'c'}},
        {"mixed", {'x', 0x82, 0xA0, 0xB1, 'y'}, {'x', 0xA4, 0xA2, 0x8E, 0xB1, 'y'}},
    };
    for (const Pair &p : pairs) {
        EXPECT_EQ(convert(driver().to_euc, p.sjis, 2 * static_cast<int32_t>(p.sjis.size())), p.euc) << p.name;
        EXPECT_EQ(convert(driver().to_local, p.euc, static_cast<int32_t>(p.euc.size())), p.sjis) << p.name;
    }
}

TEST_F(Euc, EdgesOfTheInput)
{
    // a lead byte at the end is written as it is
    EXPECT_EQ(convert(driver().to_euc, Bytes{'a', 0x82}, 4), (Bytes{'a', 0x82}));
    // a lone SS2 at the end stays
    EXPECT_EQ(convert(driver().to_local, Bytes{'a', 0x8E}, 2), (Bytes{'a', 0x8E}));
    // a trail byte that forms no character is dropped
    EXPECT_EQ(convert(driver().to_euc, Bytes{0x82, 0x20, 'z'}, 6), (Bytes{0x82, 'z'}));
}

TEST_F(Euc, CapacityKeepsWholeCharacters)
{
    // A katakana that no longer fits is left out whole: no SS2 without its byte.
    EXPECT_EQ(convert(driver().to_euc, Bytes{'a', 0xB1}, 2), (Bytes{'a'}));
    EXPECT_EQ(convert(driver().to_euc, Bytes{'a', 0x82, 0xA0}, 2), (Bytes{'a'}));
    // with room the text grows to its full length
    EXPECT_EQ(convert(driver().to_euc, Bytes{'a', 0xB1}, 3), (Bytes{'a', 0x8E, 0xB1}));
}

TEST_F(Euc, LongTextsAreNotCut)
{
    Bytes ascii(9000, 'q');
    EXPECT_EQ(convert(driver().to_euc, ascii, 9000).size(), 9000u);
    Bytes kana(9000, 0xB1);
    Bytes euc = convert(driver().to_euc, kana, 18000);
    ASSERT_EQ(euc.size(), 18000u);
    EXPECT_EQ(euc[17998], 0x8E);
    EXPECT_EQ(euc[17999], 0xB1);
    EXPECT_EQ(convert(driver().to_local, euc, 18000), kana);
}

} // namespace
