// Helpers of the NRB, data file and record reader tests: layouts built by
// hand with the library's own buffers, column values set as an import's
// conversions would leave them, files read back whole, and the fixtures.
#pragma once

#include "libs/ie/datafile.h"
#include "libs/ie/iecharsets.h"
#include "libs/ie/layout.h"
#include "libs/lulcommon/nrb_reader.h"

#include "ie_test_util.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace ietest {

inline std::string fixture(const char *name)
{
    const char *dir = getenv("QV_FIXTURES");
    return std::string(dir ? dir : "tests/fixtures") + "/nrb/" + name;
}

inline std::string read_bytes(const std::string &path)
{
    std::string out;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            out.append(buffer, n);
        fclose(f);
    }
    return out;
}

inline uint32_t word_of(const std::string &bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return v;
}

inline std::string le(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

inline uint32_t xor_words(const std::string &bytes, size_t from, size_t to)
{
    uint32_t sum = 0;
    for (size_t i = from; i < to; ++i)
        sum ^= uint32_t(static_cast<uint8_t>(bytes[i])) << (8 * ((i - from) % 4));
    return sum;
}

// A layout owned by the test: columns added in table order, then ready()
// sizes the buffers and the alignments as a set-up does.
struct TestLayout {
    RecordLayout *l = NewRecordLayout(nullptr);
    ~TestLayout() { FreeRecordLayout(l); }
    TestLayout() = default;
    TestLayout(const TestLayout &) = delete;
    TestLayout &operator=(const TestLayout &) = delete;

    ConvDef &next()
    {
        int32_t n = l->def_count;
        if (n + 1 > l->def_capacity)
            GrowConvDefs(nullptr, l, l->def_capacity ? l->def_capacity * 2 : 8);
        l->def_count = static_cast<int16_t>(n + 1);
        return l->defs[n];
    }
    // A column; a positive field number pairs it with a file field.
    ConvDef &add(int16_t type, int16_t prec, int16_t scale = 0, int32_t charset = CHARSET_LATIN1,
                 const char *name = nullptr, bool nullable = true)
    {
        ConvDef &d = next();
        d.ColNo = static_cast<int16_t>(++l->column_count);
        d.ColType = type;
        d.ColPrec = prec;
        d.ColScale = scale;
        d.ColCharset = charset;
        d.Nullable = nullable;
        d.DecimalPoint = '.';
        d.ThousandsSeparator = ',';
        d.UnknownCodepoint = -1;
        std::string n = name ? name : "C" + std::to_string(d.ColNo);
        Utf8ToWideName(d.Name, n.c_str());
        return d;
    }
    void ready(uint8_t file_type = FILE_NRB)
    {
        l->file_type = file_type;
        if (l->field_count > 0) {
            IeFree(l->by_field);
            l->by_field = static_cast<ConvDef **>(calloc(static_cast<size_t>(l->field_count), sizeof(ConvDef *)));
        }
        ASSERT_EQ(InitSpaceAndAlign(nullptr, l), IMPEXP_SUCCESS);
    }
    ConvDef &operator[](int32_t i) { return l->defs[i]; }
};

template <typename T>
void set_value(ConvDef &d, T v)
{
    memcpy(d.ColData, &v, sizeof v);
    d.SetNull = 0;
}

template <typename T>
T value_as(const ConvDef &d)
{
    T v;
    memcpy(&v, d.ColData, sizeof v);
    return v;
}

// A character value encoded into the column's set as the import's
// conversion leaves it.
inline void set_text(ConvDef &d, const std::u32string &text)
{
    std::vector<uint32_t> cps(text.begin(), text.end());
    bool truncated = false;
    uint32_t error = 0, bad = 0;
    EncodeColumnText(nullptr, &d, cps.data(), static_cast<int32_t>(cps.size()), &truncated, -1, &error, &bad);
    d.SetNull = 0;
}

// ---- files built by hand ------------------------------------------------------------

inline std::string pad4(std::string s, char fill = '\0')
{
    while (s.size() % 4)
        s.push_back(fill);
    return s;
}

inline std::string block(uint32_t type, const std::string &data)
{
    return le(type) + le(static_cast<uint32_t>(data.size() + 4)) + le(ietest::xor_words(data, 0, data.size())) +
           pad4(data);
}

inline std::string descriptor(uint32_t type, uint32_t precision, uint32_t scale, uint32_t charset = 0)
{
    return le(16) + le(type) + le(precision) + le(scale) + le(charset);
}

inline std::string header(const std::string &descriptors)
{
    return "QV7 " + le(3) + block(NRB_HEADER_BLOCK, le(2) + le(static_cast<uint32_t>(descriptors.size())) + descriptors);
}

// A record block of the records (each a string of the bytes after the
// length word).
inline std::string records(const std::vector<std::string> &bodies)
{
    std::string data = le(static_cast<uint32_t>(bodies.size()));
    for (const std::string &b : bodies)
        data += le(static_cast<uint32_t>(b.size())) + b;
    return block(NRB_RECORD_BLOCK, data);
}

inline std::string reversed(std::string s)
{
    std::reverse(s.begin(), s.end());
    return s;
}

} // namespace ietest
