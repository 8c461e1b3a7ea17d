// Gathering input lines into one command.
//
// A command ends at a ";" outside quotes and comments, at a blank line (when
// blank-line termination is on), at a label line, with a line that holds only
// a comment at the start of a command, with the single letter q, or at the end
// of the input.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "apps/qvsubmit/submit.h"

int is_blank_line(const char *text)
{
    for (; *text; ++text) {
        if (!isspace((unsigned char)*text))
            return 0;
    }
    return 1;
}

int is_label_line(const char *text)
{
    while (isspace((unsigned char)*text))
        ++text;
    const char *start = text;
    while (isalnum((unsigned char)*text) || *text == '_')
        ++text;
    if (text == start || *text != ':')
        return 0;
    return is_blank_line(text + 1);
}

namespace {

struct reader_state {
    char quote = 0;
    bool block_comment = false;
    bool line_comment = false;
    bool content = false;
};

// Scans one line, updating the quote and comment state. Sets *terminate when
// a ";" stands outside quotes and comments; *semicolon is the last one.
void scan_line(reader_state &st, const char *line, bool *terminate, long *semicolon)
{
    for (long i = 0; line[i]; ++i) {
        char c = line[i];
        char next = line[i + 1];
        if (st.quote) {
            if (c == st.quote)
                st.quote = 0;
            continue;
        }
        if (st.block_comment) {
            if (c == '*' && next == '/') {
                st.block_comment = false;
                ++i;
            }
            continue;
        }
        if (st.line_comment) {
            if (c == '\n')
                st.line_comment = false;
            continue;
        }
        if (c == '\'' || c == '"') {
            st.quote = c;
            st.content = true;
        } else if (c == '/' && next == '*') {
            // The asterisk of the opening pair cannot also close it.
            st.block_comment = true;
            ++i;
        } else if (c == '-' && next == '-') {
            st.line_comment = true;
            ++i;
        } else if (c == ';') {
            *terminate = true;
            *semicolon = i;
        } else if (!isspace((unsigned char)c)) {
            st.content = true;
        }
    }
}

// What follows the terminating ";" decides what is kept of the line.
void cut_at_semicolon(std::string &line, long semicolon)
{
    size_t p = (size_t)semicolon + 1;
    while (p < line.size() && isspace((unsigned char)line[p]))
        ++p;
    if (p >= line.size()) {
        line.erase((size_t)semicolon);
    } else if (line.compare(p, 2, "--") == 0 || line.compare(p, 2, "/*") == 0) {
        line[(size_t)semicolon] = ' ';
    }
}

bool grow(char **buffer, int *size, size_t needed)
{
    if (needed <= (size_t)*size)
        return true;
    size_t new_size = (size_t)*size * 2;
    if (new_size < needed)
        new_size = needed;
    char *grown = (char *)realloc(*buffer, new_size);
    if (!grown)
        return false;
    *buffer = grown;
    *size = (int)new_size;
    return true;
}

}  // namespace

int read_command(FILE *input, char **buffer, int *size)
{
    reader_state st;
    size_t length = 0;
    bool first = true;
    if (!grow(buffer, size, 1)) {
        fputs("Command too long for available memory - skipped\n", stdout);
        return 0;
    }
    (*buffer)[0] = 0;
    std::string line;
    for (;;) {
        if (!read_line(&line, input, first ? '>' : '+', 0, first ? 1 : 0))
            return length > 0 ? 1 : 0;
        first = false;

        bool terminate = false;
        long semicolon = -1;
        bool blank = is_blank_line(line.c_str());
        if (!st.quote && !st.block_comment &&
            ((submit.blank_line_term && blank && length > 0) || is_label_line(line.c_str()))) {
            terminate = true;
        } else {
            scan_line(st, line.c_str(), &terminate, &semicolon);
            if (!blank && !st.content && !st.block_comment)
                terminate = true;
        }
        // A line comment never outlives its line.
        st.line_comment = false;

        if (!blank || st.content) {
            if (semicolon >= 0)
                cut_at_semicolon(line, semicolon);
            if (!grow(buffer, size, length + line.size() + 1)) {
                fputs("Command too long for available memory - skipped\n", stdout);
                return 0;
            }
            memcpy(*buffer + length, line.data(), line.size());
            length += line.size();
            (*buffer)[length] = 0;
            if (length == 2 && ((*buffer)[0] == 'q' || (*buffer)[0] == 'Q') && (*buffer)[1] == '\n')
                return 1;
        }

        if (terminate && !st.block_comment)
            return 1;
        if (st.content || st.block_comment)
            continue;
        while (length > 0 && ((*buffer)[length - 1] == '\n' || (*buffer)[length - 1] == '\r'))
            (*buffer)[--length] = 0;
        if (length > 0)
            return 1;
    }
}
