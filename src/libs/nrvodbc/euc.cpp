#include "libs/nrvodbc/euc.h"

#include <cstring>

#include "libs/nrvodbc/handles.h"

namespace {

const int kWork = 8032;
const int kOutputLimit = 8000;

int32_t finish(unsigned char *text, const unsigned char *work, int32_t out, int32_t capacity)
{
    if (out > capacity)
        out = capacity;
    if (out < 0)
        out = 0;
    if (out > 0)
        memcpy(text, work, static_cast<size_t>(out));
    return out;
}

} // namespace

extern "C" int32_t DoLocal2EUC(unsigned char *text, int32_t length, int32_t capacity)
{
    if (!text || length <= 0)
        return length < 0 ? 0 : length;
    unsigned char work[kWork];
    int32_t in = 0;
    int32_t out = 0;
    while (in < length && out <= capacity && out < kOutputLimit) {
        unsigned c = text[in++];
        if (c >= 0xA0 && c <= 0xDF) {
            work[out++] = 0x8E;
            work[out++] = static_cast<unsigned char>(c);
            continue;
        }
        bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
        if (lead && in < length) {
            unsigned t = text[in++];
            if (t >= 0x40 && t <= 0xFC) {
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
                if (out >= capacity - 1)
                    break;
                work[out++] = static_cast<unsigned char>((a + 0x80) & 0xFF);
                work[out++] = static_cast<unsigned char>((b + 0x80) & 0xFF);
                continue;
            }
            // A trail byte that forms no character is dropped.
            work[out++] = static_cast<unsigned char>(c);
            continue;
        }
        work[out++] = static_cast<unsigned char>(c);
    }
    return finish(text, work, out, capacity);
}

extern "C" int32_t DoEUC2Local(unsigned char *text, int32_t length, int32_t capacity)
{
    if (!text || length <= 0)
        return length < 0 ? 0 : length;
    unsigned char work[kWork];
    int32_t in = 0;
    int32_t out = 0;
    while (in < length && out <= capacity && out < kOutputLimit) {
        unsigned c = text[in++];
        if (c == 0x8E) {
            work[out++] = static_cast<unsigned char>(in < length ? text[in++] : c);
            continue;
        }
        if (c > 0xA0 && c != 0xFF && in < length) {
            unsigned t = text[in++];
            if (t > 0xA0 && t != 0xFF) {
                unsigned j1 = c - 0x80;
                unsigned j2 = t - 0x80;
                unsigned b;
                if (j1 % 2 == 0) {
                    b = j2 + 0x7E;
                } else {
                    b = j2 + 0x1F;
                    if (b > 0x7E)
                        b += 1;
                }
                unsigned a = (j1 - 0x21) / 2 + 0x81;
                if (a > 0x9F)
                    a += 0x40;
                if (out >= capacity - 1)
                    break;
                work[out++] = static_cast<unsigned char>(a);
                work[out++] = static_cast<unsigned char>(b);
                continue;
            }
            work[out++] = static_cast<unsigned char>(c);
            continue;
        }
        work[out++] = static_cast<unsigned char>(c);
    }
    return finish(text, work, out, capacity);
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
