/*
 * Converts Japanese text between Shift-JIS and EUC-JP, with the result written back over the
 * caller's text. Each direction reads the text once, collects its output in an Output buffer and
 * copies that over the input at the end. DoLocal2EUC and DoEUC2Local go straight to the
 * conversion; the _if_needed functions do so only for a connection whose translate_option is 1,
 * and otherwise return the length they were given. The result is a byte count, and no NUL is
 * added.
 */
#include "libs/nrvodbc/euc.h"

#include <cstring>
#include <new>
#include <vector>

#include "libs/nrvodbc/handles.h"

namespace {

// The output is staged in a buffer as large as the conversion can need, so
// that no length of text is cut; only whole characters that fit the
// capacity are written, never the first byte of a pair alone.
struct Output {
    std::vector<unsigned char> work;
    int32_t out = 0;
    int32_t capacity;
    bool full = false;

    Output(int32_t length, int32_t cap) : capacity(cap < 0 ? 0 : cap)
    {
        // One input byte yields at most two output bytes, so the smaller of twice the length and
        // the capacity is enough. The product is taken in 64 bits because doubling a large int32_t
        // length would overflow.
        int64_t need = 2 * static_cast<int64_t>(length);
        work.resize(static_cast<size_t>(need < capacity ? need : capacity) + 2);
    }
    bool put(unsigned a)
    {
        if (out + 1 > capacity)
            return !(full = true);
        work[static_cast<size_t>(out++)] = static_cast<unsigned char>(a & 0xFF);
        return true;
    }
    bool put(unsigned a, unsigned b)
    {
        // A pair goes in whole or not at all: with capacity 3 and two bytes written, it sets full,
        // which ends the conversion loop.
        if (out + 2 > capacity)
            return !(full = true);
        work[static_cast<size_t>(out++)] = static_cast<unsigned char>(a & 0xFF);
        work[static_cast<size_t>(out++)] = static_cast<unsigned char>(b & 0xFF);
        return true;
    }
    int32_t finish(unsigned char *text) const
    {
        if (out > 0)
            memcpy(text, work.data(), static_cast<size_t>(out));
        return out;
    }
};

int32_t local_to_euc(unsigned char *text, int32_t length, int32_t capacity)
{
    Output o(length, capacity);
    int32_t in = 0;
    while (in < length && !o.full) {
        unsigned c = text[in++];
        // Half-width katakana takes one byte here and two in EUC-JP, with 0x8E in front, so the
        // text can grow.
        if (c >= 0xA0 && c <= 0xDF) {
            o.put(0x8E, c);
            continue;
        }
        bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
        if (lead && in < length) {
            unsigned t = text[in++];
            if (t >= 0x40 && t <= 0xFC) {
                // Two rows share a lead byte, and a trail byte from 0x9F upwards means the second.
                // 0x82 0x60 gives a = 0x23 and b = 0x41, written as 0xA3 0xC1; 0x82 0xA0 gives
                // 0x24 and 0x22, written as 0xA4 0xA2.
                unsigned a = (c <= 0x9F ? c - 0x71 : c - 0xB1) & 0xFF;
                a = 2 * a + 1;
                unsigned b;
                if (t >= 0x9F) {
                    b = t - 0x7E;
                    a = a + 1;
                } else {
                    b = t >= 0x7F ? t - 1 : t;
                    b = b - 0x1F;
                }
                o.put(a + 0x80, b + 0x80);
                continue;
            }
            // a trail byte that forms no character is dropped
        }
        o.put(c);
    }
    return o.finish(text);
}

int32_t euc_to_local(unsigned char *text, int32_t length, int32_t capacity)
{
    Output o(length, capacity);
    int32_t in = 0;
    while (in < length && !o.full) {
        unsigned c = text[in++];
        if (c == 0x8E) {
            o.put(in < length ? text[in++] : c);
            continue;
        }
        if (c > 0xA0 && c != 0xFF && in < length) {
            unsigned t = text[in++];
            if (t > 0xA0 && t != 0xFF) {
                unsigned j1 = c - 0x80;
                unsigned j2 = t - 0x80;
                unsigned b;
                // The way back: an even row takes the upper trail bytes, an odd one the lower,
                // where 0x7F is skipped. 0xA4 0xA2 becomes 0x82 0xA0 again.
                if (j1 % 2 == 0) {
                    b = j2 + 0x7E;
                } else {
                    b = j2 + 0x1F;
                    if (b > 0x7E)
                        b += 1;
                }
                unsigned a = (j1 - 0x21) / 2 + 0x81;
                // Lead bytes leave out 0xA0 to 0xDF, the half-width range, so 0xA0 becomes 0xE0.
                if (a > 0x9F)
                    a += 0x40;
                o.put(a, b);
                continue;
            }
        }
        o.put(c);
    }
    return o.finish(text);
}

template <typename Convert>
int32_t convert_in_place(Convert convert, unsigned char *text, int32_t length, int32_t capacity)
{
    if (!text || length <= 0)
        return length < 0 ? 0 : length;
    try {
        return convert(text, length, capacity);
    } catch (const std::bad_alloc &) {
        return length < capacity ? length : capacity; // the text stays as it was
    }
}

} // namespace

extern "C" int32_t DoLocal2EUC(unsigned char *text, int32_t length, int32_t capacity)
{
    return convert_in_place(local_to_euc, text, length, capacity);
}

extern "C" int32_t DoEUC2Local(unsigned char *text, int32_t length, int32_t capacity)
{
    return convert_in_place(euc_to_local, text, length, capacity);
}

int32_t local_to_euc_if_needed(const DbcRecord *dbc, char *text, int32_t length, int32_t capacity)
{
    if (dbc && dbc->translate_option == 1 && text && length != 0)
        return DoLocal2EUC(reinterpret_cast<unsigned char *>(text), length, capacity);
    return length;
}

int32_t euc_to_local_if_needed(const DbcRecord *dbc, char *text, int32_t length, int32_t capacity)
{
    if (dbc && dbc->translate_option == 1 && text && length != 0)
        return DoEUC2Local(reinterpret_cast<unsigned char *>(text), length, capacity);
    return length;
}

int local_to_euc_grown(const DbcRecord *dbc, std::string &text)
{
    if (!dbc || dbc->translate_option != 1 || text.empty())
        return 0;
    try {
        size_t n = text.size();
        // Text made wholly of half-width katakana doubles in size, so room for that is made first
        // and the unused rest cut off afterwards.
        text.resize(2 * n);
        int32_t converted = local_to_euc_if_needed(dbc, text.data(), static_cast<int32_t>(n),
                                                   static_cast<int32_t>(2 * n));
        text.resize(static_cast<size_t>(converted));
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}
