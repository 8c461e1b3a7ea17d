// Trace lines of the import/export library.
//
// A trace never waits for anyone: a line goes to the sink the calling
// thread installed (the console shows it in its own window) or to standard
// error, written in one piece so that lines of several threads stay whole.
#include "libs/ie/iemessages.h"

#include <cctype>
#include <cstdio>

namespace {

thread_local ImpExpTraceSink t_sink = nullptr;
thread_local void *t_sink_user = nullptr;

constexpr size_t TRACE_LINE_LIMIT = 2999;

bool is_password_key(const std::string &key)
{
    size_t b = key.find_first_not_of(" \t");
    size_t e = key.find_last_not_of(" \t");
    if (b == std::string::npos)
        return false;
    std::string k;
    for (size_t i = b; i <= e; ++i)
        k.push_back(static_cast<char>(toupper(static_cast<unsigned char>(key[i]))));
    return k == "PWD" || k == "PASSWORD";
}

} // namespace

void ImpExpSetTraceSink(ImpExpTraceSink sink, void *user)
{
    t_sink = sink;
    t_sink_user = sink ? user : nullptr;
}

void TraceArgs(const char *format, const MsgArg *args, size_t count)
{
    std::string line;
    FormatArgs(line, format, args, count);
    if (line.size() > TRACE_LINE_LIMIT)
        line.resize(TRACE_LINE_LIMIT);
    if (t_sink) {
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        t_sink(t_sink_user, line.c_str());
        return;
    }
    line.insert(0, "QVIMPEXP: ");
    if (line.back() != '\n')
        line.push_back('\n');
    fwrite(line.data(), 1, line.size(), stderr);
}

std::string MaskConnectionPasswords(const char *connection_string)
{
    std::string s = connection_string ? connection_string : "";
    std::string out;
    size_t i = 0, n = s.size();
    while (i < n) {
        size_t k = s.find_first_of("=;", i);
        if (k == std::string::npos || s[k] == ';') {
            size_t e = k == std::string::npos ? n : k + 1;
            out.append(s, i, e - i);
            i = e;
            continue;
        }
        std::string key = s.substr(i, k - i);
        out.append(s, i, k + 1 - i);
        // The value: up to the next ";", or a braced text in which "}}"
        // stands for "}" (a password may hold ";").
        size_t v = k + 1;
        size_t first = s.find_first_not_of(" \t", v);
        size_t e;
        if (first != std::string::npos && s[first] == '{') {
            e = first + 1;
            while (e < n) {
                if (s[e] == '}') {
                    if (e + 1 < n && s[e + 1] == '}') {
                        e += 2;
                        continue;
                    }
                    ++e;
                    break;
                }
                ++e;
            }
            size_t semi = s.find(';', e);
            e = semi == std::string::npos ? n : semi;
        } else {
            size_t semi = s.find(';', v);
            e = semi == std::string::npos ? n : semi;
        }
        if (is_password_key(key))
            out += "********";
        else
            out.append(s, v, e - v);
        i = e;
        if (i < n) {
            out.push_back(';');
            ++i;
        }
    }
    return out;
}
