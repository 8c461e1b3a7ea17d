// Encoders of the date, time and timestamp structures: every value goes to
// the server as text.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/encode.h"
#include "libs/nrvodbc/handles.h"

namespace {

template <typename T>
T read_struct(const ParamCall *call)
{
    T v;
    memcpy(&v, call->value, sizeof v);
    return v;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// What "%0*d" makes of the value, written at p; returns the end. Without
// the cost of a printf per parameter row.
char *put_padded(char *p, long value, int width)
{
    char digits[24];
    int n = 0;
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) {
        *p++ = '-';
        --width;
    }
    for (int i = n; i < width; ++i)
        *p++ = '0';
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

// "%04hd-%02hu-%02hu"
std::string date_text(const SQL_DATE_STRUCT &d)
{
    char buf[32];
    char *p = put_padded(buf, d.year, 4);
    *p++ = '-';
    p = put_padded(p, d.month, 2);
    *p++ = '-';
    p = put_padded(p, d.day, 2);
    return std::string(buf, static_cast<size_t>(p - buf));
}

// Checks or sends the first length characters of the text.
int16_t send(ParamCall *call, const std::string &text, int64_t length)
{
    if (call->check)
        return check_param_length(call, length);
    put_text_element(call, text.data(), length);
    return SQL_SUCCESS;
}

// A text of fixed length whose fields made it longer (a five-digit year, an
// hour above 99) would lose its end: the fields overflow instead.
int16_t send_fixed(ParamCall *call, const std::string &text, int64_t length)
{
    if (static_cast<int64_t>(text.size()) > length) {
        int16_t r = param_fail(call, "22008");
        if (!call->check)
            put_failed_element(call);
        return r;
    }
    return send(call, text, length);
}

void strip_fraction_zeros(std::string &text)
{
    if (text.find('.') == std::string::npos)
        return;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
}

} // namespace

int16_t encode_date_as_text(ParamCall *call)
{
    auto d = read_struct<SQL_DATE_STRUCT>(call);
    std::string text = date_text(d);
    return send(call, text, static_cast<int64_t>(text.size()));
}

int16_t encode_date_as_timestamp(ParamCall *call)
{
    auto d = read_struct<SQL_DATE_STRUCT>(call);
    return send_fixed(call, date_text(d) + " 00:00:00", 19);
}

int16_t encode_time_as_text(ParamCall *call)
{
    auto t = read_struct<SQL_TIME_STRUCT>(call);
    std::string text = format("%02hu:%02hu:%02hu", t.hour, t.minute, t.second);
    return send(call, text, static_cast<int64_t>(text.size()));
}

int16_t encode_time_as_timestamp(ParamCall *call)
{
    auto t = read_struct<SQL_TIME_STRUCT>(call);
    return send_fixed(call, format("0001-01-01 %02hu:%02hu:%02hu", t.hour, t.minute, t.second), 19);
}

int16_t encode_timestamp_as_text(ParamCall *call)
{
    auto ts = read_struct<SQL_TIMESTAMP_STRUCT>(call);
    std::string text = format("%04hd-%02hu-%02hu %02hu:%02hu:%02hu.%09d", ts.year, ts.month, ts.day, ts.hour,
                              ts.minute, ts.second, static_cast<int>(ts.fraction));
    if (call->sql_type != SQL_TYPE_TIMESTAMP) {
        strip_fraction_zeros(text);
        return send(call, text, static_cast<int64_t>(text.size()));
    }
    // fields that do not fit their places would shift the text
    if (text.size() != 29) {
        int16_t r = param_fail(call, "22008");
        if (!call->check)
            put_failed_element(call);
        return r;
    }
    int p = call->ipd->precision;
    if (p == 0)
        text.resize(19);
    else if (p >= 1 && p <= 8)
        text.resize(static_cast<size_t>(20 + p));
    // A column size of 0 declares none: the text keeps its own length.
    int64_t size = call->ipd->length;
    if (size > 0) {
        if (static_cast<int64_t>(text.size()) > size)
            text.resize(static_cast<size_t>(size));
        else
            text.append(static_cast<size_t>(size) - text.size(), '0');
    }
    return send(call, text, static_cast<int64_t>(text.size()));
}

int16_t encode_timestamp_as_date(ParamCall *call)
{
    auto ts = read_struct<SQL_TIMESTAMP_STRUCT>(call);
    return send_fixed(call, format("%04hd-%02hu-%02hu", ts.year, ts.month, ts.day), 10);
}

int16_t encode_timestamp_as_time(ParamCall *call)
{
    auto ts = read_struct<SQL_TIMESTAMP_STRUCT>(call);
    return send_fixed(call, format("%02hu:%02hu:%02hu", ts.hour, ts.minute, ts.second), 8);
}

int16_t encode_default_datetime(ParamCall *call)
{
    switch (call->declared) {
    case SQL_TYPE_DATE: return encode_date_as_text(call);
    case SQL_TYPE_TIME: return encode_time_as_text(call);
    default: return encode_timestamp_as_text(call);
    }
}
