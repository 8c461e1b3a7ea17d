// String blocks, byte reversal, reversed fields and hex dumps.
#include "libs/clientutil/utiltext.h"

#include "libs/clientutil/compat.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Lays out a zeroed header, then each text with its terminator. A header of 4 with "ab", null and
// "c" takes 4 + 3 + 1 + 2 = 10 bytes. A null text becomes an empty one, and the two cannot be told
// apart later. The caller owns the block; with a null block pointer only the size is returned.
int strblock_build(int header_size, char **block, int *size, int count, const char *const *texts)
{
    const int header = header_size > 0 ? header_size : 0;
    // Summed in 64 bits so that the total cannot wrap before it is compared with the int limit.
    int64_t total = header;
    for (int i = 0; i < count; ++i)
        total += static_cast<int64_t>(texts[i] ? strlen(texts[i]) : 0) + 1;
    if (total > INT32_MAX)
        fatal_exit("Failed to allocate %i bytes.\n", INT32_MAX);
    char *built = static_cast<char *>(safe_alloc(static_cast<int>(total)));
    char *out = built + header;
    for (int i = 0; i < count; ++i) {
        const size_t n = texts[i] ? strlen(texts[i]) : 0;
        if (n)
            memcpy(out, texts[i], n);
        out += n + 1; // the zero fill is the terminator
    }
    if (size)
        *size = static_cast<int>(total);
    if (block)
        *block = built;
    else
        safe_free(built);
    return static_cast<int>(total);
}

// count, not a null, ends the list, so null texts may be passed; it must not exceed the number of
// arguments given.
int strblock_build_args(int header_size, char **block, int *size, int count, ...)
{
    std::vector<const char *> texts(static_cast<size_t>(count > 0 ? count : 0));
    va_list args;
    va_start(args, count);
    for (auto &text : texts)
        text = va_arg(args, const char *);
    va_end(args);
    return strblock_build(header_size, block, size, static_cast<int>(texts.size()), texts.data());
}

// Points each target into the block without copying, so the block must outlive them. A header is
// not skipped: pass the address and size of the text part. For "ab", "" and "c" (6 bytes) the
// positions are 0, 3 and 4, and a fourth target gets null.
void strblock_split(char *block, int size, char **const *targets)
{
    // A terminator in the last byte keeps every strlen below inside the block.
    if (size > 0 && block[size - 1] != '\0')
        fatal_exit("String block without null terminator.\n");
    int pos = 0;
    for (; *targets; ++targets) {
        if (pos < size) {
            **targets = block + pos;
            pos += static_cast<int>(strlen(block + pos)) + 1;
        } else {
            **targets = nullptr;
        }
    }
}

void strblock_split_args(char *block, int size, ...)
{
    std::vector<char **> targets;
    va_list args;
    va_start(args, size);
    // A null ends the list, so callers must finish with a null of type char **, and no target in
    // between may be null.
    while (char **target = va_arg(args, char **))
        targets.push_back(target);
    va_end(args);
    targets.push_back(nullptr);
    strblock_split(block, size, targets.data());
}

void mem_reverse(void *bytes, int count)
{
    auto *p = static_cast<unsigned char *>(bytes);
    // The indexes meet in the middle; an odd middle byte stays put, and a count of 0 or 1 changes
    // nothing.
    for (int i = 0, j = count - 1; i < j; ++i, --j) {
        const unsigned char t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

// The ranges must not overlap, as bytes still to be read would be overwritten.
void mem_copy_reversed(void *destination, const void *source, int count)
{
    auto *d = static_cast<unsigned char *>(destination);
    const auto *s = static_cast<const unsigned char *>(source);
    for (int i = 0; i < count; ++i)
        d[count - 1 - i] = s[i];
}

// Returns the position after the copied bytes, so that calls can be chained to fill a buffer; a
// count of zero or less copies nothing and returns destination.
void *mem_copy_advance(void *destination, const void *source, int count)
{
    if (count > 0)
        memcpy(destination, source, static_cast<size_t>(count));
    return static_cast<char *>(destination) + (count > 0 ? count : 0);
}

int format_reversed_field(char *field, int width, const char *format, ...)
{
    if (width < 0)
        return -1;
    va_list args;
    va_start(args, format);
    const int written = compat_vsnprintf(field, static_cast<size_t>(width), format, args);
    va_end(args);
    // The padding overwrites the terminator, so the field is exactly width bytes without one. 42
    // in width 5 becomes "42" and three spaces, then three spaces and "24" once reversed.
    if (written >= 0 && written < width)
        memset(field + written, ' ', static_cast<size_t>(width - written));
    mem_reverse(field, width);
    return written;
}

char *hex_dump_text(const void *bytes, int count)
{
    const auto *data = static_cast<const unsigned char *>(bytes);
    char *header = str_format_alloc("Block len %i bytes:\n", count);
    std::string dump = header;
    safe_free(header);
    for (int line = 0; line < count; line += 16) {
        // Two digits, a space and the terminator.
        char hex[4];
        for (int i = line; i < line + 16; ++i) {
            if (i < count) {
                snprintf(hex, sizeof hex, "%02X ", data[i]);
                dump += hex;
            } else {
                // Fills the place of a missing byte so that the text column lines up: with 18
                // bytes the second line has 2 pairs and 14 gaps.
                dump += "   ";
            }
        }
        for (int i = line; i < line + 16; ++i) {
            if (i >= count)
                dump += ' ';
            else
                dump += data[i] >= 32 && data[i] <= 126 ? static_cast<char>(data[i]) : '.';
        }
        dump += '\n';
    }
    // A separate copy, since dump is destroyed on return; the caller has to free it.
    return str_dup(dump.c_str());
}
