// Trace lines of the import/export library.
//
// A trace never waits for anyone: a line goes to the calling thread's log
// sink, in one piece so that lines of several threads stay whole. Standard
// error shows it behind the title "QVIMPEXP"; a sink that shows lines one
// by one (a window, a test) gets the line alone.
#include "libs/ie/iemessages.h"

#include "libs/clientutil/connsecret.h"
#include "libs/clientutil/logsink.h"

namespace {

constexpr size_t TRACE_LINE_LIMIT = 2999;

} // namespace

void TraceArgs(const char *format, const MsgArg *args, size_t count)
{
    std::string line;
    FormatArgs(line, format, args, count);
    if (line.size() > TRACE_LINE_LIMIT)
        line.resize(TRACE_LINE_LIMIT);
    log_sink_put(nullptr, {LOG_NOTE, "QVIMPEXP", line.c_str()});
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
