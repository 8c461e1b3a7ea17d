// The IMPORT header the loader sends: its fields by option.
#include "libs/loadcli/loader_lib.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "libs/lulcommon/nrb_reader.h"

namespace {

// Builds the loader's IMPORT header under several options and compares it field by field.
// header_fields first checks the frame around the fields, then cuts the rest into pairs of tag and
// data. The pairs are kept in a vector and not a map, so their order in the block is part of what
// is compared.
typedef std::vector<std::pair<uint32_t, std::string>> Fields;

// Builds the bytes by shifting, lowest first, so the result is the same on any host: 40 gives 28
// 00 00 00 in hex.
std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((v >> (8 * i)) & 0xFF);
    return s;
}

// Checks the block's frame and returns its fields.
Fields header_fields(loader_ctx *ctx, const char *charset, const char *format)
{
    loader_block b;
    EXPECT_EQ(loader_header_block(ctx, charset, format, &b), 0);
    std::string bytes(reinterpret_cast<char *>(b.data), size_t(b.length));
    loader_block_free(&b);
    Fields fields;
    EXPECT_EQ(bytes.size() % 4, 0u);
    EXPECT_EQ(bytes.substr(0, 12), "QV7 " + le32(4) + le32(1));
    // The length word counts what follows it, checksum included: a block of 128 bytes says 112.
    // The checksum itself covers only the fields, from byte 20 on.
    EXPECT_EQ(nrb_get_word(bytes.data() + 12), uint32_t(bytes.size() - 16));
    EXPECT_EQ(nrb_get_word(bytes.data() + 16), nrb_checksum(bytes.data() + 20, bytes.size() - 20));
    for (size_t at = 20; at + 8 <= bytes.size();) {
        uint32_t tag = nrb_get_word(bytes.data() + at), length = nrb_get_word(bytes.data() + at + 4);
        fields.emplace_back(tag, bytes.substr(at + 8, length));
        // Data is padded to a multiple of 4 but its length is not: LATIN1 has length 6 and takes 8
        // + 8 = 16 bytes.
        at += 8 + ((length + 3) & ~3u);
    }
    return fields;
}

TEST(LoaderHeader, FieldsByOption)
{
    struct Case {
        const char *name;
        std::function<void(loader_ctx *)> set;
        const char *charset;
        const char *format;
        // Field 14 is the maximum of records as 64 bits, low word first, and -1 when none is set.
        // Field 18 is one more than the maximum of conversion errors, so 5 is sent as 6, while
        // unlimited goes out as 2147483647.
        Fields fields;
    } cases[] = {
        {"defaults", [](loader_ctx *) {}, "LATIN1", "%d\n",
         {{3, le32(0)}, {8, "LATIN1"}, {9, "%d\n"}, {11, le32(10)}, {13, le32(0)}, {14, le32(~0u) + le32(~0u)},
          {17, le32(1)}, {18, le32(1)}}},
        {"fixed width, quoted, unlimited errors, checksums, NRB data",
         [](loader_ctx *c) {
             loader_set_record_type(c, 3);
             loader_set_record_width(c, 40);
             loader_set_quote_char(c, '\'');
             loader_set_record_terminator(c, 0);
             loader_set_max_conversion_errors(c, LOADER_UNLIMITED_ERRORS);
             loader_set_no_checksums(c, 0);
             loader_set_nrb_blocks(c, 1);
             loader_set_skip_records(c, 2);
             loader_set_max_records(c, 5);
         },
         "UTF8", "",
         {{3, le32(3)}, {8, "UTF8"}, {9, ""}, {12, le32(39)}, {15, le32(40)}, {13, le32(2)}, {14, le32(5) + le32(0)},
          {16, le32(1)}, {18, le32(2147483647)}}},
        {"a width without fixed records is not sent",
         [](loader_ctx *c) {
             loader_set_record_type(c, 2);
             // Field 15 must stay away here: the width is sent with record type 3 only.
             loader_set_record_width(c, 40);
             loader_set_max_conversion_errors(c, 5);
         },
         "UTF8", "%s\n",
         {{3, le32(2)}, {8, "UTF8"}, {9, "%s\n"}, {11, le32(10)}, {13, le32(0)}, {14, le32(~0u) + le32(~0u)},
          {17, le32(1)}, {18, le32(6)}}},
    };
    for (const Case &c : cases) {
        loader_ctx ctx;
        loader_init(&ctx);
        c.set(&ctx);
        EXPECT_EQ(header_fields(&ctx, c.charset, c.format), c.fields) << c.name;
        loader_destroy(&ctx);
    }
}

} // namespace
