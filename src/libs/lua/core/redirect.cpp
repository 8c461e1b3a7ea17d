/*
 * Picks the destination by comparing the FILE pointer with stdout and stderr; any other file goes
 * straight to the C library. For the two standard streams, formatted text is first built whole in
 * memory, then written unformatted in one call.
 */
#include "libs/lua/core/redirect.h"

#include <cstdarg>
#include <iostream>
#include <limits>
#include <string>

namespace {

std::ostream *standardStream(FILE *file)
{
    if (file == stdout) return &std::cout;
    if (file == stderr) return &std::cerr;
    return nullptr;
}

// vsnprintf into a string sized to the whole text; false when the format
// cannot be formatted.
bool formatText(std::string &out, const char *format, va_list args)
{
    char small[512];
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs this copy, which both return paths
    // must end.
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(again);
        return false;
    }
    // n leaves out the closing NUL: 511 characters still fit, 512 take the second pass.
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        out.resize(static_cast<size_t>(n));
        // The extra byte is the string's own terminator; without it the last character would be
        // cut.
        std::vsnprintf(out.data(), out.size() + 1, format, again);
    }
    va_end(again);
    return true;
}

int writeFormatted(std::ostream &stream, const char *format, va_list args)
{
    std::string text;
    if (!formatText(text, format, args)) return -1;
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    return stream ? static_cast<int>(text.size()) : -1;
}

} // namespace

int redirect_fprintf(FILE *file, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::ostream *stream = standardStream(file);
    int result = stream ? writeFormatted(*stream, format, args) : std::vfprintf(file, format, args);
    va_end(args);
    return result;
}

size_t redirect_fwrite(const void *data, size_t size, size_t count, FILE *file)
{
    std::ostream *stream = standardStream(file);
    if (!stream) return std::fwrite(data, size, count, file);
    if (size == 0 || count == 0) return 0;
    // Dividing avoids overflow in the product; the zero test above keeps the divisor valid.
    if (count > static_cast<size_t>(std::numeric_limits<std::streamsize>::max()) / size) return 0;
    stream->write(static_cast<const char *>(data), static_cast<std::streamsize>(size * count));
    // Counts items, not bytes: size 4 and count 3 write 12 bytes and return 3.
    return *stream ? count : 0;
}

int redirect_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = writeFormatted(std::cout, format, args);
    va_end(args);
    return result;
}
