// Writes a version 3 NRB file of typical rows for the converter benchmark:
//   gen_nrb <output> <megabytes>
// Columns: INTEGER, BIGINT, DECIMAL(10,2), DATE, TIMESTAMP(2), CHAR(10),
// VARCHAR(40), DOUBLE PRECISION, SMALLINT; every 17th row has NULLs.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Generates a file from a row counter, so the same size argument gives the same rows. main writes
// a short file head, a header block describing the columns, then blocks of records until the
// target size is reached. Numbers are gathered in strings in the machine's own byte order, and
// put_block frames each payload with type, length and checksum. The order of COLS and the order in
// which main appends the fields must agree.
void put_word(std::string &b, uint32_t w)
{
    b.append(reinterpret_cast<const char *>(&w), 4);
}

// XOR of the 32-bit words. Leftover bytes are folded in from the low end, as if padded with zeros
// on a little-endian machine: bytes 01 02 03 04 05 give 0x04030201 ^ 0x05 = 0x04030204.
uint32_t checksum(const std::string &d)
{
    uint32_t s = 0;
    size_t i = 0;
    for (; i + 4 <= d.size(); i += 4) {
        uint32_t w;
        memcpy(&w, d.data() + i, 4);
        s ^= w;
    }
    for (size_t k = 0; i + k < d.size(); ++k)
        s ^= uint32_t(uint8_t(d[i + k])) << (8 * k);
    return s;
}

void put_block(FILE *f, uint32_t type, const std::string &data)
{
    std::string b;
    put_word(b, type);
    // Counts the checksum word and the data, but not the padding: 5 bytes of data give length 9
    // and a block of 20 bytes.
    put_word(b, uint32_t(data.size() + 4));
    put_word(b, checksum(data));
    b += data;
    while (b.size() % 4)
        b += '\0';
    fwrite(b.data(), 1, b.size(), f);
}

struct Col {
    uint32_t type, prec, scale, charset;
};

const Col COLS[] = {{8, 9, 1, 0},  {7, 18, 0, 0},  {7, 10, 2, 0}, {13, 10, 0, 0}, {15, 22, 2, 0},
                    {5, 10, 1, 1}, {5, 40, 0, 1},  {12, 51, 11, 0}, {9, 4, 1, 0}};

const char *WORDS[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india"};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: gen_nrb <output> <megabytes>\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "wb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    int64_t target = int64_t(atoll(argv[2])) << 20;
    std::string head = "QV7 ";
    put_word(head, 3);
    fwrite(head.data(), 1, head.size(), f);
    std::string specs;
    for (const Col &c : COLS) {
        put_word(specs, 16);
        put_word(specs, c.type);
        put_word(specs, c.prec);
        put_word(specs, c.scale);
        put_word(specs, c.charset);
    }
    std::string header;
    put_word(header, 2);
    put_word(header, uint32_t(specs.size()));
    header += specs;
    put_block(f, 1, header);

    // The 8 bytes of file head, the 12 of block framing and the header itself: 208 with nine
    // columns.
    int64_t written = 12 + int64_t(header.size()) + 8;
    uint64_t row = 0;
    // Tested between blocks, so the file may pass the target by part of a block.
    while (written < target) {
        std::string records;
        uint32_t count = 0;
        while (records.size() < 300000) {
            bool nulls = row % 17 == 5;
            std::string r;
            // 0x52 sets bits 1, 4 and 6; the VARCHAR, column 6 counted from 0, is emptied below to
            // match.
            put_word(r, nulls ? 0x52u : 0u);
            put_word(r, uint32_t(row));                       // INTEGER
            uint64_t big = row * 1000003ull;                  // BIGINT
            r.append(reinterpret_cast<const char *>(&big), 8);
            uint64_t money = int64_t(row % 1000000) * 101 - 5000000; // DECIMAL(10,2)
            r.append(reinterpret_cast<const char *>(&money), 8);
            put_word(r, uint32_t(730000 + row % 20000));      // DATE
            // The whole part equals the DATE value; the fraction grows by a hundredth of a second
            // per row.
            double ts = 730000.0 + double(row % 20000) + double(row % 8640000) / 8640000.0;
            r.append(reinterpret_cast<const char *>(&ts), 8); // TIMESTAMP
            std::string ch = WORDS[row % 9];
            ch.resize(10, ' ');
            r.append(ch.rbegin(), ch.rend());                 // CHAR(10), stored reversed
            while (r.size() % 4)
                r += ' ';
            // The slot's place is remembered because the text's offset is known only after the
            // fixed fields.
            size_t slot = r.size();
            put_word(r, 0);
            put_word(r, 0);                                   // VARCHAR slot
            double d = double(row) * 1.25;
            r.append(reinterpret_cast<const char *>(&d), 8);  // DOUBLE
            uint16_t s = uint16_t(row % 30000);
            r.append(reinterpret_cast<const char *>(&s), 2);  // SMALLINT
            std::string v = std::string(WORDS[(row / 9) % 9]) + " " + WORDS[row % 7] + " " + std::to_string(row);
            if (nulls)
                v.clear();
            // The offset counts from the slot, not from the record's start: slot at 48, fixed
            // fields end at 66, so 18.
            uint32_t off = uint32_t(r.size() - slot), len = uint32_t(v.size());
            memcpy(r.data() + slot, &off, 4);
            memcpy(r.data() + slot + 4, &len, 4);
            r.append(v.rbegin(), v.rend());
            while (r.size() % 4)
                r += ' ';
            put_word(records, uint32_t(r.size()));
            records += r;
            ++count;
            ++row;
        }
        std::string data;
        put_word(data, count);
        data += records;
        put_block(f, 2, data);
        // Records are padded to four bytes, so put_block adds nothing more here.
        written += 12 + int64_t(data.size());
    }
    fclose(f);
    printf("%llu rows, %lld bytes\n", (unsigned long long)row, (long long)written);
    return 0;
}
