// Import/export library: the typed text formatter.
//
// Message texts, trace lines and composed SQL are printf-style formats whose
// conversions were written for a platform where "%ld" is 32 bits and "%ls"
// a 16-bit wide string. Handing them to this platform's printf would read
// arguments of the wrong size, so every argument travels with its own type
// and a conversion only says how to show it:
//   %d %i %ld %hd        a signed integer, shown whole
//   %u %x %X %o          an unsigned integer; a negative value is taken as
//                        16 bits (h), 64 bits (ll) or else 32 bits
//   %lld %I64d           a 64-bit integer
//   %s                   8-bit text; a UTF-16 argument is written as UTF-8
//   %ls                  UTF-16 text (a column name) written as UTF-8
//   %f %lf %e %g         a floating-point number
//   %c                   a character (an integer argument is a code point)
//   %%                   a percent sign
// Flags, widths, precisions and "*" work as in printf. A conversion without
// an argument is copied as it stands; a null text shows as "(null)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct MsgArg {
    enum Kind : uint8_t { None, Int, UInt, Real, Text, Wide, Char };
    Kind kind = None;
    union {
        int64_t i;
        uint64_t u;
        double d;
        const char *s;
        const char16_t *w;
    };

    MsgArg() : i(0) {}
    MsgArg(char c) : kind(Char), i(static_cast<unsigned char>(c)) {}
    MsgArg(signed char v) : kind(Int), i(v) {}
    MsgArg(unsigned char v) : kind(UInt), u(v) {}
    MsgArg(short v) : kind(Int), i(v) {}
    MsgArg(unsigned short v) : kind(UInt), u(v) {}
    MsgArg(int v) : kind(Int), i(v) {}
    MsgArg(unsigned v) : kind(UInt), u(v) {}
    MsgArg(long v) : kind(Int), i(v) {}
    MsgArg(unsigned long v) : kind(UInt), u(v) {}
    MsgArg(long long v) : kind(Int), i(v) {}
    MsgArg(unsigned long long v) : kind(UInt), u(v) {}
    MsgArg(bool v) : kind(Int), i(v ? 1 : 0) {}
    MsgArg(double v) : kind(Real), d(v) {}
    MsgArg(float v) : kind(Real), d(v) {}
    MsgArg(const char *v) : kind(Text), s(v) {}
    MsgArg(const unsigned char *v) : kind(Text), s(reinterpret_cast<const char *>(v)) {}
    MsgArg(const char16_t *v) : kind(Wide), w(v) {}
    MsgArg(const std::string &v) : kind(Text), s(v.c_str()) {}
};

// Appends the expanded format to out.
void FormatArgs(std::string &out, const char *format, const MsgArg *args, size_t count);

template <typename... A>
std::string FormatText(const char *format, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg()};
    std::string out;
    FormatArgs(out, format, list, sizeof...(A));
    return out;
}

// UTF-16 text as UTF-8 (unpaired surrogates become U+FFFD).
void AppendUtf16AsUtf8(std::string &out, const char16_t *text);
