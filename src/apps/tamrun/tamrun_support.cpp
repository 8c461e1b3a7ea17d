// What the interpreter and the SQL script-file runner both need: the
// connection string of the command line, script paths and files, times,
// the shell handler.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "apps/tamrun/tamrun.h"
#include "libs/clientutil/connsecret.h"
#include "libs/clientutil/logsink.h"
#include "libs/lua/qvtext.h"

// Turns what the command line and the scripts supply into what the runners work with: a connection
// string and a connected session, resolved paths, wide file text, masked statements and elapsed
// times. tamConnectionOptions is the one piece of state kept here. connect_from_options reads it
// through build_connection_string, so it has to be filled before that call. The path, text and
// time helpers depend only on their arguments, and run_shell_command goes through
// flush_standard_streams to keep output in order.
TamConnectionOptions tamConnectionOptions;

bool build_connection_string(const TamConnectionOptions &options, std::u16string &connectionString)
{
    // A leading brace selects the whole-string form: "{DSN=a;UID=b}" gives "DSN=a;UID=b", passed
    // on as written and without the quoting done for single values.
    if (options.hasSystem && !options.system.empty() && options.system[0] == '{') {
        if (options.hasUser || options.hasPassword) {
            log_printf(LOG_ERROR,
                       "Parameters u and p should not be used with s when specifies the entire connection using {} \n");
            return false;
        }
        // The closing brace is dropped only when it is there: a forgotten
        // one must not cost the string its last character.
        std::string whole = options.system.substr(1);
        if (!whole.empty() && whole.back() == '}')
            whole.pop_back();
        connectionString = widenText(whole);
        return true;
    }
    if (options.hasSystem && options.hasUser && options.hasPassword) {
        ConnectionString16 built;
        built.add("DSN", widenText(options.system)).add("UID", widenText(options.user));
        built.add("PWD", widenText(options.password)).append(u";");
        connectionString = built.str();
        return true;
    }
    log_printf(LOG_ERROR, "All of s, u and p options must be used together\n");
    return false;
}

bool connect_from_options(QvSession *session, std::string *failure)
{
    std::u16string connectionString;
    // Without a session or a string there is no connection attempt, and the answer is still true
    // with *failure untouched. A caller that needs a connection must ask the session.
    if (!session || !build_connection_string(tamConnectionOptions, connectionString))
        return true;
    std::unique_ptr<QvError> error(session->connect(connectionString));
    // The connection state decides, not the presence of an error object, because a successful
    // connect can also hand back a warning.
    if (session->isConnected())
        return true; // a warning of a connection made is not worth a word
    *failure = "cannot connect";
    if (error) {
        // The SQLSTATE part is left out when empty, so the text reads "cannot connect (SQLSTATE
        // 08001): reason" or just "cannot connect: reason".
        std::string state = narrowText(error->sqlState());
        if (!state.empty())
            *failure += " (SQLSTATE " + state + ")";
        *failure += ": " + narrowText(error->message());
    }
    return false;
}

std::string print_elapsed(int seconds, int microseconds)
{
    if (seconds <= 0 && microseconds <= 0)
        return std::string();
    // Whole hours are taken out of the minutes: 3725 seconds are 62 minutes less 60, so 2, and
    // print as "1:02:05" before the tenths.
    int minutes = seconds / 60 - (seconds / 3600) * 60;
    // Tenths are cut, not rounded: 250000 microseconds give 2.
    long tenths = microseconds / 100000;
    char text[64];
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%d:%02d.%ld", minutes, seconds % 60, tenths);
    else
        std::snprintf(text, sizeof text, "%ld:%02d:%02d.%ld", static_cast<long>(seconds / 3600), minutes, seconds % 60,
                      tenths);
    return text;
}

namespace {

std::string forwardSlashes(std::string text)
{
    for (char &c : text) {
        if (c == '\\')
            c = '/';
    }
    return text;
}

} // namespace

// The name is applied segment by segment to the folder's segments, used as a stack. Base
// "jobs/daily/run.tam" with name "../lib/a.tam" starts from jobs, daily; ".." removes daily, and
// the result is "jobs/lib/a.tam".
std::string resolve_script_path(const std::string &base, const std::string &name)
{
    std::string file = forwardSlashes(name);
    if (!file.empty() && (file[0] == '/' || (file.size() > 1 && file[1] == ':')))
        return file;
    std::string folder = forwardSlashes(base);
    folder.erase(folder.rfind('/') + 1); // npos + 1 is 0: no folder

    // What ".." may never remove: the root of an absolute folder, a drive.
    std::string root;
    if (folder.size() > 1 && folder[1] == ':')
        root = folder.substr(0, folder.size() > 2 && folder[2] == '/' ? 3 : 2);
    else if (!folder.empty() && folder[0] == '/')
        root = "/";
    std::vector<std::string> segments;
    size_t start = root.size();
    while (start < folder.size()) {
        // A slash is found on each pass, since the erase above leaves the folder either empty or
        // ending in one.
        size_t end = folder.find('/', start);
        segments.push_back(folder.substr(start, end - start));
        start = end + 1;
    }

    start = 0;
    while (start <= file.size()) {
        size_t end = file.find('/', start);
        if (end == std::string::npos)
            end = file.size();
        std::string segment = file.substr(start, end - start);
        if (segment == "..") {
            // A ".." already on the stack must not be cancelled by another: base "../a.tam" with
            // name "../b.tam" gives "../../b.tam". Under a root, a ".." with nothing left to
            // remove is dropped.
            if (!segments.empty() && segments.back() != "..")
                segments.pop_back();
            else if (root.empty())
                segments.push_back(segment); // a relative path keeps what it cannot climb
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }

    std::string path = root;
    for (size_t i = 0; i < segments.size(); ++i) {
        // The root brings its own slash, or is a bare drive such as "c:", so separators go only
        // between segments.
        if (i > 0)
            path += '/';
        path += segments[i];
    }
    return path;
}

bool read_text_file_wide(const std::string &path, std::u16string &text)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    // The error flag has to be read before fclose, after which the stream may not be used. A
    // failed read answers false and leaves text as it was.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return false;
    // CR LF becomes LF in place: the text only shrinks.
    size_t kept = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Only a CR directly before an LF goes; a lone CR stays in the text.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        bytes[kept++] = bytes[i];
    }
    bytes.resize(kept);
    text = widenText(bytes);
    return true;
}

std::u16string mask_connect_password(const std::u16string &text)
{
    auto isGap = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    std::u16string masked = text;
    size_t at = 0;
    bool passwordNext = false;
    while (at < masked.size()) {
        while (at < masked.size() && isGap(masked[at]))
            ++at;
        size_t start = at;
        while (at < masked.size() && !isGap(masked[at]))
            ++at;
        if (start == at)
            break;
        if (passwordNext) {
            // The replacement can differ in length from the password, so the scan resumes after
            // the eight asterisks and not at the old end.
            masked.replace(start, at - start, u"********");
            at = start + 8;
            passwordNext = false;
            continue;
        }
        std::string word = lowerNarrow(masked.substr(start, at - start));
        // The word after "password" or "using" is the one masked, whatever the case of the
        // keyword.
        passwordNext = word == "password" || word == "using";
    }
    return masked;
}

bool read_input_line(std::string &line)
{
    line.clear();
    char *buffer = nullptr;
    size_t capacity = 0;
    ssize_t n = getline(&buffer, &capacity, stdin);
    // The length from getline is used, so a NUL byte inside the line does not cut it short.
    if (n > 0)
        line.assign(buffer, static_cast<size_t>(n));
    // getline may allocate the buffer even when it fails, so it is freed before the result is
    // tested.
    std::free(buffer);
    if (n <= 0)
        return false;
    // n was above 0, so the line has a last character here. After the LF is removed it may be
    // empty, hence the extra test for the CR. An empty input line still answers true.
    if (line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

void flush_standard_streams()
{
    // The C++ streams go first: what they pass down may land in the stdio buffers, which are
    // written after them.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

int run_shell_command(void *, QvScript *, QvStatement *, const std::u16string &command)
{
    // The command's output must follow what the script printed before it.
    flush_standard_streams();
    std::string narrow = narrowText(command);
    if (!narrow.empty()) {
        // The call waits for the command to end, so its output comes before whatever the script
        // prints next.
        int status = std::system(narrow.c_str());
        (void)status; // the script goes on whatever the command answered
    }
    return 0;
}
