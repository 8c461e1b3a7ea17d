// Encoders of the numeric C types (and of SQL_C_DEFAULT and SQL_C_BINARY
// bound to number parameters): one reader of the application's value and
// one writer per target.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/ber.h"
#include "libs/nrvodbc/encode.h"
#include "libs/nrvodbc/handles.h"

namespace {

// Wide enough for the 16 value bytes of SQL_NUMERIC_STRUCT and for a 64-bit integer times a
// moderate power of ten.
typedef unsigned __int128 u128;

enum NumKind { NUM_SIGNED, NUM_UNSIGNED, NUM_DOUBLE, NUM_STRUCT };

// The kind tells which fields count: s, u or d alone, or magnitude, scale and negative together.
// The others stay zero. Unsigned sources of up to 32 bits are stored as NUM_SIGNED, because they
// fit into s.
struct Num {
    NumKind kind;
    int64_t s;
    uint64_t u;
    double d;
    u128 magnitude;   // SQL_NUMERIC_STRUCT: the 16 value bytes
    int scale;        // its own scale
    bool negative;
};

// SQL_C_DEFAULT and SQL_C_BINARY do not tell how the buffer is laid out, so the target and the
// declared type decide. The result also fixes how many bytes are read.
int16_t effective_c_type(const ParamCall *call, int16_t c_type, int target)
{
    if (c_type != SQL_C_DEFAULT && c_type != SQL_C_BINARY)
        return c_type;
    switch (target) {
    case TARGET_SMALLINT: return call->declared == SQL_TINYINT ? SQL_C_STINYINT : SQL_C_SSHORT;
    case TARGET_INTEGER: return SQL_C_SLONG;
    // The two differ in width: a default BIGINT is read as 8 bytes, a binary one as 4.
    case TARGET_BIGINT: return c_type == SQL_C_DEFAULT ? SQL_C_SBIGINT : SQL_C_SLONG;
    default: return call->declared == SQL_REAL ? SQL_C_FLOAT : SQL_C_DOUBLE;
    }
}

// Must agree with what read_num takes for the same type, as encode_number compares a binary
// buffer's length with it before reading.
int value_size(int16_t c_type)
{
    switch (c_type) {
    case SQL_C_BIT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
        return 1;
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return 2;
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_C_NUMERIC:
        // Three bytes of precision, scale and sign come before the 16 value bytes.
        return 19;
    default:
        return 8;
    }
}

// Values are copied out with memcpy because row size and bind offset may put them at any address,
// aligned or not.
Num read_num(const char *p, int16_t c_type)
{
    Num n{};
    n.kind = NUM_SIGNED;
    switch (c_type) {
    // The byte is taken as it is, not reduced to 0 or 1.
    case SQL_C_BIT:
    case SQL_C_UTINYINT:
        n.s = static_cast<unsigned char>(p[0]);
        break;
    case SQL_C_STINYINT:
        n.s = static_cast<signed char>(p[0]);
        break;
    case SQL_C_SSHORT: {
        int16_t v;
        memcpy(&v, p, 2);
        n.s = v;
        break;
    }
    case SQL_C_USHORT: {
        uint16_t v;
        memcpy(&v, p, 2);
        n.s = v;
        break;
    }
    case SQL_C_SLONG: {
        int32_t v;
        memcpy(&v, p, 4);
        n.s = v;
        break;
    }
    case SQL_C_ULONG: {
        uint32_t v;
        memcpy(&v, p, 4);
        n.s = v;
        break;
    }
    case SQL_C_SBIGINT:
        memcpy(&n.s, p, 8);
        break;
    case SQL_C_UBIGINT:
        n.kind = NUM_UNSIGNED;
        memcpy(&n.u, p, 8);
        break;
    case SQL_C_FLOAT: {
        float f;
        memcpy(&f, p, 4);
        n.kind = NUM_DOUBLE;
        n.d = f;
        break;
    }
    case SQL_C_DOUBLE:
        n.kind = NUM_DOUBLE;
        memcpy(&n.d, p, 8);
        break;
    // Byte 1 is the signed scale, byte 2 the sign with 0 for negative, and the value follows with
    // its lowest byte first, hence the loop from the top down. Value bytes 0x39 0x30 and then
    // zeros make 12345, which at scale 2 is 123.45.
    case SQL_C_NUMERIC: {
        n.kind = NUM_STRUCT;
        n.scale = static_cast<signed char>(p[1]);
        n.negative = static_cast<unsigned char>(p[2]) == 0;
        for (int i = 15; i >= 0; --i)
            n.magnitude = (n.magnitude << 8) | static_cast<unsigned char>(p[3 + i]);
        // Without this, a zero marked negative would be written as -0 in text.
        if (n.magnitude == 0)
            n.negative = false;
        break;
    }
    default:
        break;
    }
    return n;
}

// k must not exceed 38, since 10^39 no longer fits 128 bits. The callers test this first.
u128 pow10_128(int k)
{
    u128 p = 1;
    for (int i = 0; i < k; ++i)
        p *= 10;
    return p;
}

double num_as_double(const Num &n)
{
    switch (n.kind) {
    case NUM_SIGNED: return static_cast<double>(n.s);
    case NUM_UNSIGNED: return static_cast<double>(n.u);
    case NUM_DOUBLE: return n.d;
    case NUM_STRUCT: {
        // A magnitude above 2^53 may be rounded here, so targets that need every digit work on the
        // integer fields instead.
        double v = static_cast<double>(n.magnitude);
        v = n.scale >= 0 ? v / std::pow(10.0, n.scale) : v * std::pow(10.0, -n.scale);
        return n.negative ? -v : v;
    }
    }
    return 0;
}

// A magnitude and sign as int64; -1 when it does not fit.
int signed_of(u128 magnitude, bool negative, int64_t *out)
{
    // A negative value may be one larger, so that the smallest int64 fits. It is negated in 128
    // bits, where that cannot overflow.
    const u128 limit = static_cast<u128>(INT64_MAX) + (negative ? 1 : 0);
    if (magnitude > limit)
        return -1;
    *out = negative ? static_cast<int64_t>(-static_cast<__int128>(magnitude)) : static_cast<int64_t>(magnitude);
    return 0;
}

// The structure's value at another scale: more digits are exact, fewer are
// rounded half away from zero. -1 when it does not fit 64 bits.
int struct_at_scale(const Num &n, int scale, int64_t *out)
{
    // For 12345 at scale 2, asking for scale 4 gives 1234500. Asking for scale 1 divides by 10 to
    // 1234 with a rest of 5, which rounds up to 1235, that is 123.5.
    u128 m = n.magnitude;
    int shift = scale - n.scale;
    if (shift > 0) {
        for (int i = 0; i < shift; ++i) {
            // Tested before each multiplication, because unsigned overflow would wrap without
            // notice.
            if (m > ~static_cast<u128>(0) / 10)
                return -1;
            m *= 10;
        }
    } else if (shift < 0) {
        // A 128-bit magnitude is below 3.5 * 10^38, so dividing by 10^39 or more leaves less than
        // a half, which rounds to 0.
        if (-shift > 38) {
            m = 0;
        } else {
            u128 p = pow10_128(-shift);
            u128 q = m / p;
            if ((m % p) * 2 >= p)
                q += 1;
            m = q;
        }
    }
    return signed_of(m, n.negative, out);
}

// Integer sources times 10^scale as a 64-bit integer; -1 on overflow.
int scaled_integer(const Num &n, int scale, int64_t *out)
{
    // Above 38 the power of ten itself would overflow.
    if (scale < 0 || scale > 38)
        return -1;
    bool negative = n.kind == NUM_SIGNED && n.s < 0;
    // Widened before the sign is changed, so the smallest int64 has a magnitude too.
    u128 magnitude = n.kind == NUM_UNSIGNED ? n.u
                     : negative             ? static_cast<u128>(-static_cast<__int128>(n.s))
                                            : static_cast<u128>(n.s);
    u128 p = pow10_128(scale);
    // Dividing the maximum by the magnitude shows whether the product fits before it is formed;
    // the first test avoids a division by zero.
    if (magnitude != 0 && p > (~static_cast<u128>(0)) / magnitude)
        return -1;
    return signed_of(magnitude * p, negative, out);
}

int32_t truncate_to_int32(double v)
{
    // Converting a double outside the int32 range, or NaN, is undefined in C++, so those give 0.
    // The open bounds let -2147483648.9 through, which truncates to a valid value.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return 0;
    return static_cast<int32_t>(v);
}

// Builds the digits exactly, without going through a double. A 128-bit magnitude has at most 39 of
// them, which the array holds.
std::string struct_text(const Num &n)
{
    char digits[48];
    int count = 0;
    u128 m = n.magnitude;
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    } while (m != 0);
    std::string body;
    for (int i = count - 1; i >= 0; --i)
        body.push_back(digits[i]);
    if (n.scale > 0) {
        // Pads so that one digit stands before the point: magnitude 5 at scale 3 becomes 0005 and
        // then 0.005.
        if (static_cast<int>(body.size()) <= n.scale)
            body.insert(0, static_cast<size_t>(n.scale + 1) - body.size(), '0');
        body.insert(body.size() - static_cast<size_t>(n.scale), ".");
    } else if (n.scale < 0 && n.magnitude != 0) {
        // A negative scale means trailing zeros, so 5 at scale -2 is 500; zero stays a single 0.
        body.append(static_cast<size_t>(-n.scale), '0');
    }
    return n.negative ? "-" + body : body;
}

int16_t number_as_text(ParamCall *call, int16_t c_type, const Num &n)
{
    char buf[64];
    std::string text;
    switch (n.kind) {
    case NUM_SIGNED:
        snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n.s));
        text = buf;
        break;
    case NUM_UNSIGNED:
        snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(n.u));
        text = buf;
        break;
    case NUM_DOUBLE:
        // %G keeps six significant digits, so 1234567 is sent as 1.23457E+06.
        snprintf(buf, sizeof buf, "%G", n.d);
        text = buf;
        break;
    case NUM_STRUCT:
        text = struct_text(n);
        break;
    }
    if (call->check) {
        // BIT and NUMERIC sources pass whatever their length; other sources are measured against
        // the declared type.
        if (c_type == SQL_C_BIT || c_type == SQL_C_NUMERIC)
            return SQL_SUCCESS;
        return check_param_length(call, static_cast<int64_t>(text.size()));
    }
    put_text_element(call, text.data(), static_cast<int64_t>(text.size()));
    return SQL_SUCCESS;
}

int16_t number_as_decimal(ParamCall *call, const Num &n)
{
    // The scale comes from the implementation record. Each kind has its own exact route to the
    // mantissa, and all three report a value beyond 64 bits as -1, which becomes 22003.
    int scale = call->ipd->scale;
    int64_t m = 0;
    int rc;
    if (n.kind == NUM_STRUCT)
        rc = struct_at_scale(n, scale, &m);
    else if (n.kind == NUM_DOUBLE)
        rc = scale_double_exact(n.d, scale, &m);
    else
        rc = scaled_integer(n, scale, &m);
    if (rc != 0) {
        int16_t r = param_fail(call, "22003");
        if (!call->check)
            put_failed_element(call);
        return r;
    }
    if (!call->check)
        put_decimal_element(call, m);
    return SQL_SUCCESS;
}

// The value truncated toward zero as a 64-bit integer; -1 when outside.
int as_int64(const Num &n, int64_t *out)
{
    switch (n.kind) {
    case NUM_SIGNED:
        *out = n.s;
        return 0;
    case NUM_UNSIGNED:
        return signed_of(n.u, false, out);
    case NUM_DOUBLE:
        // The lower bound is itself a valid int64, the upper one is not. NaN fails both
        // comparisons and is refused.
        if (!(n.d >= -9223372036854775808.0 && n.d < 9223372036854775808.0))
            return -1;
        *out = static_cast<int64_t>(n.d);
        return 0;
    case NUM_STRUCT: {
        u128 m = n.magnitude;
        // Digits after the point are dropped, not rounded as in struct_at_scale: 12345 at scale 2
        // gives 123. With a scale above 38 nothing is left before the point.
        if (n.scale > 0)
            m = n.scale > 38 ? 0 : m / pow10_128(n.scale);
        else if (n.scale < 0)
            for (int i = 0; i < -n.scale; ++i) {
                if (m > ~static_cast<u128>(0) / 10)
                    return -1;
                m *= 10;
            }
        return signed_of(m, n.negative, out);
    }
    }
    return -1;
}

} // namespace

// Reads the value once, by the layout the effective type gives, then branches on the target. With
// check set it posts or accepts and writes nothing; otherwise it writes one element, which is the
// NULL marker where the conversion is refused.
int16_t encode_number(ParamCall *call, int16_t c_type, int target)
{
    int16_t eff = effective_c_type(call, c_type, target);
    // a binary buffer shorter than the number it stands for is never read past its end
    if (c_type == SQL_C_BINARY && call->has_length && call->length < value_size(eff)) {
        int16_t r = param_fail(call, "22018");
        if (!call->check)
            put_failed_element(call);
        return r;
    }
    Num n = read_num(call->value, eff);
    switch (target) {
    case TARGET_TEXT:
        return number_as_text(call, eff, n);
    case TARGET_DECIMAL:
        return number_as_decimal(call, n);
    case TARGET_SMALLINT:
    case TARGET_INTEGER: {
        double d = num_as_double(n);
        // The range test is skipped where the source cannot exceed the target: BIT and STINYINT
        // for both, SLONG for INTEGER. SSHORT is still tested for the SMALLINT target, because the
        // parameter may be declared TINYINT.
        bool checked = eff != SQL_C_BIT && eff != SQL_C_STINYINT && (target == TARGET_SMALLINT || eff != SQL_C_SLONG);
        if (call->check)
            return !checked ? SQL_SUCCESS
                   : target == TARGET_SMALLINT ? check_smallint_range(call, d)
                                               : check_integer_range(call, d);
        int32_t v;
        // Integers keep their low 32 bits; refusing larger ones is the check pass's task.
        if (n.kind == NUM_SIGNED)
            v = static_cast<int32_t>(static_cast<uint32_t>(n.s));
        else if (n.kind == NUM_UNSIGNED)
            v = static_cast<int32_t>(static_cast<uint32_t>(n.u));
        else
            v = truncate_to_int32(d);
        put_int_element(call->session, target == TARGET_SMALLINT ? 4 : 3, v);
        return SQL_SUCCESS;
    }
    case TARGET_BIGINT: {
        int64_t v = 0;
        // Doubles have their own range test in the check pass. For the other kinds the conversion
        // itself is the test, so it runs in both passes.
        if (n.kind == NUM_DOUBLE && call->check)
            return check_bigint_range(call, n.d);
        if (as_int64(n, &v) != 0) {
            int16_t r = param_out_of_range(call);
            if (!call->check)
                put_failed_element(call);
            return r;
        }
        if (!call->check)
            put_bigint(call->session, v);
        return SQL_SUCCESS;
    }
    default: {
        double d = num_as_double(n);
        // Only a REAL parameter can be too narrow for a finite double: 1e39 is refused with 22003
        // there but sent for DOUBLE. An infinity is not treated as out of range.
        if (call->declared == SQL_REAL && std::fabs(d) > FLT_MAX && std::isfinite(d)) {
            int16_t r = param_fail(call, "22003");
            if (!call->check)
                put_failed_element(call);
            return r;
        }
        if (!call->check)
            put_double_element(call, d);
        return SQL_SUCCESS;
    }
    }
}
