// BER codec of the test server: parses requests as the clients write them
// and writes replies in the forms the clients read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvts {

enum BerClass { kUniversal = 0, kApplication = 1, kContext = 2, kPrivate = 3 };

// One decoded element. Primitive elements keep their octets; constructed
// ones keep their children, whatever length form they arrived in.
struct BerNode {
    int cls = 0;
    bool constructed = false;
    uint32_t tag = 0;
    std::string octets;
    std::vector<BerNode> children;
    size_t encoded_size = 0;

    bool is(int c, uint32_t t) const { return cls == c && tag == t; }
    bool is_ctx(uint32_t t) const { return cls == kContext && tag == t; }
    // Text of a primitive or segmented (constructed) string.
    std::string text() const;
    // Two's complement integer of a primitive element (any length up to 8).
    int64_t integer() const;
    // Little-endian IEEE double; 0.0 unless exactly 8 octets.
    double real() const;
    const BerNode *child(int c, uint32_t t) const;
};

enum BerParse { kBerIncomplete = 0, kBerComplete = 1, kBerMalformed = -1 };

// Parses one complete element from the front of the buffer. Returns
// kBerIncomplete while more octets are needed, so that a request split over
// several TCP segments is read from the stream, never from packet borders.
BerParse ber_parse(const uint8_t *data, size_t size, BerNode *out, size_t *used);

// Writer of replies: constructed elements always with the indefinite form,
// definite lengths in one octet up to 127 and in 0x82..0x84 form above.
struct BerWriter {
    std::string out;
    int depth = 0;

    void identifier(int cls, bool constructed, uint32_t tag);
    void length(size_t n);
    void open(int cls, uint32_t tag);
    void open_ctx(uint32_t tag) { open(kContext, tag); }
    void open_seq() { open(kUniversal, 16); }
    void close();
    void primitive(int cls, uint32_t tag, const std::string &octets);
    void ctx_octets(uint32_t tag, const std::string &octets) { primitive(kContext, tag, octets); }
    void integer(int cls, uint32_t tag, int64_t value);
    void ctx_int(uint32_t tag, int64_t value) { integer(kContext, tag, value); }
    void univ_int(int64_t value) { integer(kUniversal, 2, value); }
    void ctx_double(uint32_t tag, double value);
    void raw(const std::string &octets) { out += octets; }
};

// Encodes a node again (constructed values with the indefinite form).
std::string ber_encode(const BerNode &node);

// Minimal two's complement octets of a value (1..8 octets).
std::string ber_int_octets(int64_t value);

std::string hex_string(const std::string &octets);
std::string from_hex(const std::string &hex);

} // namespace qvts
