// Trace lines of the import/export library.
//
// A trace never waits for anyone: a line goes to the sink the calling
// thread installed (the console shows it in its own window) or to standard
// error, written in one piece so that lines of several threads stay whole.
#include "libs/ie/iemessages.h"

#include "libs/clientutil/connsecret.h"

#include <cstdio>

namespace {

thread_local ImpExpTraceSink t_sink = nullptr;
thread_local void *t_sink_user = nullptr;

constexpr size_t TRACE_LINE_LIMIT = 2999;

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
    size_t at = 0;
    for (const auto &[start, end] : connstr_password_ranges(s.c_str())) {
        out.append(s, at, start - at);
        out += "********";
        at = end;
    }
    out.append(s, at, std::string::npos);
    return out;
}
