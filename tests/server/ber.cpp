/*
 * Turns BER octets into a tree of nodes and writes such octets again. Reading runs from a cursor
 * over the caller's buffer through a recursive element parser, which separates input that is
 * merely short from input that is wrong; the caller gets a node only once a whole element is
 * there. Writing appends to one growing string, and constructed elements are left open-ended, so
 * no length has to be known ahead. A parsed tree can go back through the same writer.
 */
#include "server/ber.h"

#include <cstring>

namespace qvts {

namespace {

// Guards against hostile input: nesting the clients never produce and
// lengths no request of this protocol reaches.
constexpr int kMaxDepth = 64;
// 256 MiB. A larger announced length is malformed at once; calling it incomplete would keep the
// caller collecting octets for it.
constexpr size_t kMaxLength = size_t(256) << 20;

struct Cursor {
    const uint8_t *p;
    size_t n;
    size_t pos = 0;
};

BerParse parse_element(Cursor &c, BerNode *out, int depth);

BerParse parse_header(Cursor &c, BerNode *out, bool *indefinite, size_t *length)
{
    if (c.pos >= c.n)
        return kBerIncomplete;
    uint8_t id = c.p[c.pos++];
    out->cls = id >> 6;
    out->constructed = (id & 0x20) != 0;
    uint32_t tag = id & 0x1F;
    if (tag == 0x1F) {
        tag = 0;
        int digits = 0;
        for (;;) {
            if (c.pos >= c.n)
                return kBerIncomplete;
            uint8_t b = c.p[c.pos++];
            // Four digits keep the tag within 28 bits. 81 48 reads as (1 << 7) | 0x48 = 200.
            if (++digits > 4)
                return kBerMalformed;
            tag = (tag << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
    }
    out->tag = tag;
    if (c.pos >= c.n)
        return kBerIncomplete;
    uint8_t l = c.p[c.pos++];
    *indefinite = false;
    if (l < 0x80) {
        *length = l;
    } else if (l == 0x80) {
        // A primitive's octets may hold 00 00 themselves, so an end marker could not bound them.
        if (!out->constructed)
            return kBerMalformed;
        *indefinite = true;
        *length = 0;
    } else {
        int k = l & 0x7F;
        if (k > 4)
            return kBerMalformed;
        size_t v = 0;
        for (int i = 0; i < k; ++i) {
            if (c.pos >= c.n)
                return kBerIncomplete;
            v = (v << 8) | c.p[c.pos++];
        }
        if (v > kMaxLength)
            return kBerMalformed;
        *length = v;
    }
    return kBerComplete;
}

BerParse parse_element(Cursor &c, BerNode *out, int depth)
{
    // The root has depth 0, so this bounds the recursion, and with it the stack, at 65 levels.
    if (depth > kMaxDepth)
        return kBerMalformed;
    size_t start = c.pos;
    bool indefinite = false;
    size_t length = 0;
    BerParse r = parse_header(c, out, &indefinite, &length);
    if (r != kBerComplete)
        return r;
    if (!out->constructed) {
        if (c.n - c.pos < length)
            return kBerIncomplete;
        out->octets.assign(reinterpret_cast<const char *>(c.p + c.pos), length);
        c.pos += length;
    } else if (indefinite) {
        for (;;) {
            // Two octets are needed to tell the end marker from a child, and no element is shorter
            // than that, so waiting loses nothing.
            if (c.n - c.pos < 2)
                return kBerIncomplete;
            if (c.p[c.pos] == 0 && c.p[c.pos + 1] == 0) {
                c.pos += 2;
                break;
            }
            BerNode child;
            r = parse_element(c, &child, depth + 1);
            if (r != kBerComplete)
                return r;
            out->children.push_back(std::move(child));
        }
    } else {
        if (c.n - c.pos < length)
            return kBerIncomplete;
        // The inner cursor ends at the parent's length, so a child cannot read into what follows
        // the parent.
        Cursor inner{c.p + c.pos, length};
        while (inner.pos < inner.n) {
            BerNode child;
            r = parse_element(inner, &child, depth + 1);
            // Inside a definite length everything is present: a short child is a fault.
            if (r != kBerComplete)
                return kBerMalformed;
            out->children.push_back(std::move(child));
        }
        c.pos += length;
    }
    // Counts the header and, in the indefinite form, the end marker as well as the contents.
    out->encoded_size = c.pos - start;
    return kBerComplete;
}

} // namespace

// out and used change only on kBerComplete; octets after the element are left alone, and used
// tells where they begin.
BerParse ber_parse(const uint8_t *data, size_t size, BerNode *out, size_t *used)
{
    Cursor c{data, size};
    BerNode node;
    BerParse r = parse_element(c, &node, 0);
    if (r == kBerComplete) {
        *out = std::move(node);
        *used = c.pos;
    }
    return r;
}

std::string BerNode::text() const
{
    if (!constructed)
        return octets;
    std::string s;
    for (const BerNode &ch : children)
        s += ch.text();
    return s;
}

int64_t BerNode::integer() const
{
    if (octets.empty())
        return 0;
    size_t n = octets.size();
    size_t from = n > 8 ? n - 8 : 0;
    // Starting from the sign bits extends short values: FF 7F becomes -129. Beyond eight octets
    // only the last eight count, and the sign is taken from the first of those.
    uint64_t v = (static_cast<uint8_t>(octets[from]) & 0x80) ? ~uint64_t(0) : 0;
    for (size_t i = from; i < n; ++i)
        v = (v << 8) | static_cast<uint8_t>(octets[i]);
    return static_cast<int64_t>(v);
}

double BerNode::real() const
{
    if (octets.size() != 8)
        return 0.0;
    uint64_t bits = 0;
    // The last octet goes in first and ends up on top; shifting makes the result independent of
    // the host's byte order.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | static_cast<uint8_t>(octets[i]);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Looks at direct children only and returns the first match; the pointer goes into children and is
// lost when that vector changes.
const BerNode *BerNode::child(int c, uint32_t t) const
{
    for (const BerNode &ch : children)
        if (ch.cls == c && ch.tag == t)
            return &ch;
    return nullptr;
}

std::string ber_int_octets(int64_t value)
{
    std::string s;
    for (int i = 7; i >= 0; --i)
        s.push_back(static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF));
    size_t k = 0;
    while (k < 7) {
        uint8_t a = static_cast<uint8_t>(s[k]), b = static_cast<uint8_t>(s[k + 1]);
        // A leading octet goes only if the next one carries the same sign. 128 stays 00 80, as a
        // lone 80 would read as -128; k stops at 7, so 0 keeps one octet.
        if ((a == 0x00 && !(b & 0x80)) || (a == 0xFF && (b & 0x80)))
            ++k;
        else
            break;
    }
    return s.substr(k);
}

void BerWriter::identifier(int cls, bool constructed, uint32_t tag)
{
    uint8_t first = static_cast<uint8_t>((cls << 6) | (constructed ? 0x20 : 0));
    if (tag < 31) {
        out.push_back(static_cast<char>(first | tag));
        return;
    }
    out.push_back(static_cast<char>(first | 0x1F));
    char digits[5];
    int n = 0;
    // Digits come out lowest first and are written in reverse, the top bit set on all but the
    // last: 200 gives 81 48. Five digits hold 32 bits.
    do {
        digits[n++] = static_cast<char>(tag & 0x7F);
        tag >>= 7;
    } while (tag);
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<char>(digits[i] | (i ? 0x80 : 0)));
}

// 200 is written as 82 00 C8: there is no 0x81 form here, though the parser reads it.
void BerWriter::length(size_t n)
{
    if (n < 128) {
        out.push_back(static_cast<char>(n));
    } else if (n < 0x10000) {
        out.push_back('\x82');
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(n));
    } else if (n < 0x1000000) {
        out.push_back('\x83');
        out.push_back(static_cast<char>(n >> 16));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(n));
    } else {
        out.push_back('\x84');
        for (int i = 3; i >= 0; --i)
            out.push_back(static_cast<char>(n >> (8 * i)));
    }
}

void BerWriter::open(int cls, uint32_t tag)
{
    identifier(cls, true, tag);
    out.push_back('\x80');
    ++depth;
}

void BerWriter::close()
{
    out.push_back('\0');
    out.push_back('\0');
    --depth;
}

void BerWriter::primitive(int cls, uint32_t tag, const std::string &octets)
{
    identifier(cls, false, tag);
    length(octets.size());
    out += octets;
}

void BerWriter::integer(int cls, uint32_t tag, int64_t value)
{
    primitive(cls, tag, ber_int_octets(value));
}

void BerWriter::ctx_double(uint32_t tag, double value)
{
    // Lowest octet first, as real() reads it: 1.5 ends in F8 3F.
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    std::string s;
    for (int i = 0; i < 8; ++i)
        s.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    primitive(kContext, tag, s);
}

namespace {
// Definite lengths in the source become indefinite, so the result can differ in size from
// encoded_size.
void encode_into(BerWriter &w, const BerNode &n)
{
    if (n.constructed) {
        w.open(n.cls, n.tag);
        for (const BerNode &c : n.children)
            encode_into(w, c);
        w.close();
    } else {
        w.primitive(n.cls, n.tag, n.octets);
    }
}
} // namespace

std::string ber_encode(const BerNode &node)
{
    BerWriter w;
    encode_into(w, node);
    return w.out;
}

std::string hex_string(const std::string &octets)
{
    static const char *digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < octets.size(); ++i) {
        if (i)
            s.push_back(' ');
        uint8_t b = static_cast<uint8_t>(octets[i]);
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

std::string from_hex(const std::string &hex)
{
    std::string out;
    int half = -1;
    for (char ch : hex) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            continue;
        // Pairs form across separators, since other characters are skipped; an odd last digit is
        // dropped.
        if (half < 0)
            half = v;
        else {
            out.push_back(static_cast<char>(half * 16 + v));
            half = -1;
        }
    }
    return out;
}

} // namespace qvts
