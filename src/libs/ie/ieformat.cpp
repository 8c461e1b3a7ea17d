/*
 * Expands printf-style formats against arguments that carry their own type. FormatArgs walks the
 * format, gathers one conversion at a time into a Spec and passes it with the next argument to
 * append_argument, which chooses by conversion and argument kind. Numbers go to snprintf through a
 * format rebuilt by spec_text, so the length written in a message never decides how an argument is
 * read. Text is cut and padded here instead. Output is only appended to the caller's string, and
 * no state outlives a call.
 */
#include "libs/ie/ieformat.h"

#include "libs/ziroduz/ravedevoz.h"

#include <cstdio>
#include <cstring>

// The text must end in a NUL unit. Null appends nothing, so append_argument tests for it first to
// show "(null)".
void AppendUtf16AsUtf8(std::string &out, const char16_t *text)
{
    if (text)
        ucs_utf16_append_utf8(out, text, std::char_traits<char16_t>::length(text));
}

namespace {

// The -1 defaults keep an absent field apart from a written zero: "%.0f" must pass its precision
// on, "%f" must not.
struct Spec {
    std::string flags;
    int width = -1;     // -1: none
    int precision = -1; // -1: none
    // Read only by as_unsigned, where 0 and 3 both mean 32 bits.
    int length = 0;     // 0 none, 1 h, 2 hh, 3 l, 4 ll (also I64, q, L, j, z, t)
    char conversion = 0;
};

// The spec must be one built with "ll" and a signed conversion, because the value is passed as a
// long long.
void append_printf(std::string &out, const std::string &spec, long long value)
{
    char buffer[512];
    int n = snprintf(buffer, sizeof buffer, spec.c_str(), value);
    if (n > 0)
        out.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

void append_printf_unsigned(std::string &out, const std::string &spec, unsigned long long value)
{
    char buffer[512];
    int n = snprintf(buffer, sizeof buffer, spec.c_str(), value);
    if (n > 0)
        out.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// snprintf returns the length it wanted, not what it stored. 1e308 with "%.400f" wants 710
// characters, so the 511 that fit are appended.
void append_printf_double(std::string &out, const std::string &spec, double value)
{
    char buffer[512];
    int n = snprintf(buffer, sizeof buffer, spec.c_str(), value);
    if (n > 0)
        out.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// Widths and precisions are kept within what a message can show.
int clamp_field(long long v) { return v < 0 ? -1 : v > 400 ? 400 : static_cast<int>(v); }

// Flags "-", width 8, length "ll" and conversion 'd' give "%-8lld".
std::string spec_text(const Spec &spec, const char *length, char conversion)
{
    std::string s = "%" + spec.flags;
    if (spec.width >= 0)
        s += std::to_string(spec.width);
    if (spec.precision >= 0)
        s += "." + std::to_string(spec.precision);
    s += length;
    s += conversion;
    return s;
}

// Width and precision count bytes, not characters: a two-byte letter in width 6 gets four blanks.
// The padding is worked out after the cut, so shortened text still fills its width.
void append_padded_text(std::string &out, const Spec &spec, const char *text, size_t length)
{
    if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < length)
        length = ucs_utf8_cut(text, length, static_cast<size_t>(spec.precision));
    size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > length ? static_cast<size_t>(spec.width) - length : 0;
    bool left = spec.flags.find('-') != std::string::npos;
    if (!left)
        out.append(pad, ' ');
    out.append(text, length);
    if (left)
        out.append(pad, ' ');
}

// Text and empty arguments count as 0, so a pointer is never read as a number. Unsigned values
// above INT64_MAX would turn negative here; the 'd' case catches them beforehand.
int64_t as_signed(const MsgArg &a)
{
    switch (a.kind) {
    case MsgArg::Int:
    case MsgArg::Char:
        return a.i;
    case MsgArg::UInt:
        return static_cast<int64_t>(a.u);
    case MsgArg::Real:
        return static_cast<int64_t>(a.d);
    default:
        return 0;
    }
}

// Only negative values are narrowed: -1 gives 65535 with h and 4294967295 without a length, while
// 70000 with h stays 70000.
uint64_t as_unsigned(const MsgArg &a, int length)
{
    if (a.kind == MsgArg::UInt)
        return a.u;
    int64_t v = as_signed(a);
    if (v >= 0)
        return static_cast<uint64_t>(v);
    // A negative value shown unsigned: the width the conversion names.
    if (length == 2)
        return static_cast<uint8_t>(v);
    if (length == 1)
        return static_cast<uint16_t>(v);
    if (length == 4)
        return static_cast<uint64_t>(v);
    return static_cast<uint32_t>(v);
}

void append_code_point(std::string &out, uint32_t cp)
{
    uint8_t bytes[4];
    int32_t pos = 0;
    UcsError error = 0;
    ucs_encode_utf8(cp, nullptr, bytes, &pos, 4, '?', &error);
    out.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(pos));
}

// A conversion that does not suit the argument's kind is retried on a copy of the spec with
// another conversion. Each such rewrite lands on a case that handles the kind directly, so the
// recursion ends after one step.
void append_argument(std::string &out, const Spec &spec, const MsgArg &a)
{
    // Text given where a number is asked for is shown as text.
    if ((a.kind == MsgArg::Text || a.kind == MsgArg::Wide) && strchr("diuxXo", spec.conversion)) {
        Spec s = spec;
        s.conversion = 's';
        append_argument(out, s, a);
        return;
    }
    switch (spec.conversion) {
    case 'd':
    case 'i':
        // Shown as unsigned, 18446744073709551615 keeps its value instead of becoming -1.
        if (a.kind == MsgArg::UInt && a.u > static_cast<uint64_t>(INT64_MAX)) {
            append_printf_unsigned(out, spec_text(spec, "ll", 'u'), a.u);
            return;
        }
        append_printf(out, spec_text(spec, "ll", 'd'), as_signed(a));
        return;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        append_printf_unsigned(out, spec_text(spec, "ll", spec.conversion), as_unsigned(a, spec.length));
        return;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        double v = a.kind == MsgArg::Real ? a.d : a.kind == MsgArg::UInt ? static_cast<double>(a.u)
                                                                           : static_cast<double>(as_signed(a));
        append_printf_double(out, spec_text(spec, "", spec.conversion), v);
        return;
    }
    case 'c': {
        std::string c;
        // A char is one raw byte, while an integer is encoded: 233 becomes two bytes. Other kinds
        // leave the text empty, and only the padding appears.
        if (a.kind == MsgArg::Char)
            c.push_back(static_cast<char>(a.i));
        else if (a.kind == MsgArg::Int || a.kind == MsgArg::UInt)
            append_code_point(c, static_cast<uint32_t>(as_unsigned(a, 0)));
        append_padded_text(out, spec, c.data(), c.size());
        return;
    }
    case 's': {
        if (a.kind == MsgArg::Text) {
            const char *t = a.s ? a.s : "(null)";
            append_padded_text(out, spec, t, strlen(t));
        } else if (a.kind == MsgArg::Wide) {
            std::string t;
            if (a.w)
                AppendUtf16AsUtf8(t, a.w);
            else
                t = "(null)";
            append_padded_text(out, spec, t.data(), t.size());
        } else if (a.kind == MsgArg::Real) {
            Spec s = spec;
            s.conversion = 'g';
            // A precision on %s limits text, but on a number it would change digits: 12.5 under
            // "%.2s" would come out as 12.
            s.precision = -1;
            append_argument(out, s, a);
        } else if (a.kind == MsgArg::Char) {
            Spec s = spec;
            s.conversion = 'c';
            append_argument(out, s, a);
        } else {
            Spec s = spec;
            s.conversion = a.kind == MsgArg::UInt ? 'u' : 'd';
            s.precision = -1;
            append_argument(out, s, a);
        }
        return;
    }
    case 'p':
        // Length 4 keeps negative values at 64 bits. Text arguments print as 0, not as their
        // address.
        append_printf_unsigned(out, spec_text(spec, "ll", 'x'), as_unsigned(a, 4));
        return;
    default:
        return;
    }
}

} // namespace

// Arguments are consumed left to right, a "*" taking its own before the value. Surplus arguments
// are ignored and a null format appends nothing.
void FormatArgs(std::string &out, const char *format, const MsgArg *args, size_t count)
{
    if (!format)
        return;
    size_t next = 0;
    const char *p = format;
    while (*p) {
        if (*p != '%') {
            const char *q = strchr(p, '%');
            size_t n = q ? static_cast<size_t>(q - p) : strlen(p);
            out.append(p, n);
            p += n;
            continue;
        }
        // Remembers the percent sign so that a conversion that cannot be expanded can be copied
        // whole.
        const char *start = p++;
        if (*p == '%') {
            out.push_back('%');
            ++p;
            continue;
        }
        Spec spec;
        // The test for the end comes first because strchr also finds the terminating NUL.
        while (*p && strchr("-+ #0", *p))
            spec.flags.push_back(*p++);
        bool missing = false;
        if (*p == '*') {
            ++p;
            if (next < count) {
                long long w = as_signed(args[next++]);
                // As in printf, a width of -8 means left-justified in 8.
                if (w < 0) {
                    spec.flags.push_back('-');
                    w = -w;
                }
                spec.width = clamp_field(w);
            } else {
                // Parsing goes on, so that the copy made later covers the whole conversion.
                missing = true;
            }
        } else if (*p >= '0' && *p <= '9') {
            long long w = 0;
            while (*p >= '0' && *p <= '9') {
                w = w * 10 + (*p++ - '0');
                // Capping at every digit keeps a long digit string from overflowing before
                // clamp_field limits it to 400.
                if (w > 100000)
                    w = 100000;
            }
            spec.width = clamp_field(w);
        }
        if (*p == '.') {
            ++p;
            // A dot without digits means precision 0. A negative "*" precision becomes -1, which
            // is none.
            long long prec = 0;
            if (*p == '*') {
                ++p;
                if (next < count)
                    prec = as_signed(args[next++]);
                else
                    missing = true;
            } else {
                while (*p >= '0' && *p <= '9') {
                    prec = prec * 10 + (*p++ - '0');
                    if (prec > 100000)
                        prec = 100000;
                }
            }
            spec.precision = clamp_field(prec);
        }
        // The doubled letters are tested before the single ones; otherwise the second h or l would
        // be taken for the conversion.
        if (p[0] == 'h' && p[1] == 'h') {
            spec.length = 2;
            p += 2;
        } else if (*p == 'h') {
            spec.length = 1;
            ++p;
        } else if (p[0] == 'l' && p[1] == 'l') {
            spec.length = 4;
            p += 2;
        } else if (*p == 'l') {
            spec.length = 3;
            ++p;
        } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            spec.length = 4;
            p += 3;
        } else if (*p && strchr("qLjzt", *p)) {
            spec.length = 4;
            ++p;
        }
        // The offending character is not consumed but handled by the next pass: "%y" gives "%" and
        // then "y", and a trailing "%" is kept.
        if (!*p || !strchr("diuxXofFeEgGaAcsp", *p)) {
            // Not a conversion: shown as written.
            out.append(start, static_cast<size_t>(p - start));
            continue;
        }
        spec.conversion = *p++;
        // "%*d" with a single argument spends it on the width, finds no value and is copied as
        // "%*d".
        if (missing || next >= count) {
            out.append(start, static_cast<size_t>(p - start));
            continue;
        }
        append_argument(out, spec, args[next++]);
    }
}
