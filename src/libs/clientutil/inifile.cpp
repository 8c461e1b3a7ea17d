/*
 * Reads INI files into sections of entries, looks values up in them, and rewrites a file to change
 * one key or section. Reading and writing both pass each line through classify, so a writer using
 * the profile rules recognises the same headers and keys as a reader. Nothing is cached: each
 * profile call resolves the name again and reads the file anew. The writer works on raw lines
 * rather than parsed sections, which is how comments and unknown lines survive it.
 */
#include "libs/clientutil/inifile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The set is spelled out because isspace depends on the locale and is undefined for negative char
// values, which UTF-8 bytes can be.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

void trim_end(std::string *s)
{
    while (!s->empty() && is_blank(s->back()))
        s->pop_back();
}

bool same(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Only a regular file, or a link to one, counts, so a directory of the same name does not end the
// search in ini_resolve_path.
bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Line {
    std::string text; // without its line end
    bool newline = false;
};

// Through stdio: the driver reads these files at every connect, and the
// first C++ stream of a process builds the whole classic locale.
std::vector<Line> read_lines(FILE *in)
{
    std::vector<Line> lines;
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t n;
    while ((n = getline(&line, &capacity, in)) >= 0) {
        Line l;
        // The newline goes first and then a carriage return before it: "a=1\r\n" comes as n = 5
        // and is kept as the 3 bytes "a=1". Whether there was a newline is remembered for rules
        // with keep_newline.
        if (n > 0 && line[n - 1] == '\n') {
            l.newline = true;
            --n;
        }
        if (n > 0 && line[n - 1] == '\r')
            --n;
        l.text.assign(line, size_t(n));
        lines.push_back(std::move(l));
    }
    // getline grows this one buffer across calls and may allocate it even when it returns -1, so
    // it is freed once, after the loop.
    free(line);
    return lines;
}

std::vector<Line> read_lines(const std::string &path)
{
    FILE *in = fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as no lines, which lets the writer start a new file.
    if (!in)
        return {};
    std::vector<Line> lines = read_lines(in);
    fclose(in);
    return lines;
}

enum class LineKind { Other, Header, Entry };

// What one line is under the rules: a header with its section name, an
// entry with its key and value, or neither (blank, comment, or a line
// without "=" when bare keys are not taken).
LineKind classify(const Line &line, const IniRules &rules, std::string *name, std::string *value)
{
    const std::string &t = line.text;
    size_t start = 0;
    if (rules.indented)
        while (start < t.size() && is_blank(t[start]))
            ++start;
    if (start == t.size() || t[start] == ';' || t[start] == '#')
        return LineKind::Other;
    // A header without "]" takes the rest of the line as its name, so "[abc" opens section "abc";
    // text after a "]" is ignored.
    if (t[start] == '[') {
        size_t close = t.find(']', start + 1);
        *name = t.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
        if (rules.indented)
            *name = trim(*name);
        return LineKind::Header;
    }
    size_t eq = t.find('=', start);
    if (eq == std::string::npos && !rules.bare_keys)
        return LineKind::Other;
    *name = t.substr(start, eq == std::string::npos ? std::string::npos : eq - start);
    *value = eq == std::string::npos ? std::string() : t.substr(eq + 1);
    if (rules.trimmed) {
        trim_end(name);
        *value = trim(*value);
    }
    // Quotes come off after the trimming, so blanks inside them survive: k = " a " gives the value
    // " a " with both blanks. The size check keeps a lone quote from counting as a pair.
    if (rules.unquoted && value->size() >= 2 && value->front() == '"' && value->back() == '"')
        *value = value->substr(1, value->size() - 2);
    // Added last, since trimming would take the newline away again and a closing quote would no
    // longer be the last character.
    if (rules.keep_newline && line.newline)
        *value += '\n';
    // A line such as "=5", or one of blanks only under bare_keys with trimming, ends up with an
    // empty name and is no entry.
    return name->empty() ? LineKind::Other : LineKind::Entry;
}

int copy_out(const std::string &text, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    // One byte is kept for the terminator: "hello" into a buffer of 4 gives "hel" and returns 3.
    int n = static_cast<int>(text.size());
    if (n > size - 1)
        n = size - 1;
    memcpy(buffer, text.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

// A key list: each name terminated, then one more terminator; names that
// do not fit whole are left out.
int copy_key_list(const IniSections &sections, const char *section, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    std::vector<const std::string *> keys;
    for (const IniSection &s : sections)
        if (same(s.name, section))
            for (const IniEntry &e : s.entries)
                keys.push_back(&e.key);
    size_t used = 0;
    for (const std::string *key : keys) {
        size_t len = key->size() + 1;
        // The extra 1 reserves room for the list's final terminator. With size 7 the keys "ab" and
        // "cd" take 3 bytes each and the final NUL lands at index 6; with size 6 only "ab" is
        // listed.
        if (used + len + 1 > static_cast<size_t>(size))
            break;
        memcpy(buffer + used, key->c_str(), len);
        used += len;
    }
    buffer[used] = '\0';
    // An empty list still ends in two NULs, for callers that scan for the double terminator.
    if (used == 0 && size > 1)
        buffer[1] = '\0';
    return static_cast<int>(used);
}

} // namespace

IniSections ini_read(FILE *in, const IniRules &rules)
{
    IniSections sections;
    for (const Line &line : read_lines(in)) {
        std::string name, value;
        LineKind kind = classify(line, rules, &name, &value);
        // Each header opens a new section even when its name was seen before; lookups and key
        // lists join sections of one name later.
        if (kind == LineKind::Header)
            sections.push_back({std::move(name), {}});
        else if (kind == LineKind::Entry && !sections.empty())
            sections.back().entries.push_back({std::move(name), std::move(value)});
    }
    return sections;
}

// The result points into sections, so it holds only while they live unchanged.
const std::string *ini_find(const IniSections &sections, const char *section, const char *key)
{
    for (const IniSection &s : sections) {
        if (!same(s.name, section))
            continue;
        for (const IniEntry &e : s.entries)
            if (same(e.key, key))
                return &e.value;
    }
    return nullptr;
}

std::string ini_resolve_path(const char *file_name)
{
    std::string name = file_name ? file_name : "";
    if (name.find('/') != std::string::npos)
        return name;
    std::string first_choice;
    if (const char *dirs = getenv("NRV"); dirs && *dirs) {
        // NRV may list several directories, separated by ";" or newlines.
        std::string list = dirs;
        size_t start = 0;
        // The "<=" lets the last piece through, and start = end + 1 then ends the loop: for
        // "/a;/b" start goes 0, 3, 6 against a size of 5. Empty pieces, as after a trailing ";",
        // are skipped.
        while (start <= list.size()) {
            size_t end = list.find_first_of(";\n", start);
            if (end == std::string::npos)
                end = list.size();
            std::string dir = trim(list.substr(start, end - start));
            if (!dir.empty()) {
                std::string candidate = dir + "/" + name;
                if (exists(candidate))
                    return candidate;
                // Remembers the first listed directory as the place for a new file, used only
                // after the home and system files prove absent too.
                if (first_choice.empty())
                    first_choice = candidate;
            }
            start = end + 1;
        }
    }
    std::string home_candidate;
    if (const char *home = getenv("HOME"); home && *home) {
        home_candidate = std::string(home) + "/." + name;
        if (exists(home_candidate))
            return home_candidate;
    }
    std::string system_candidate = "/etc/" + name;
    if (exists(system_candidate))
        return system_candidate;
    if (!first_choice.empty())
        return first_choice;
    // The /etc path is never offered for a new file; with neither NRV nor HOME to go by, the bare
    // name is relative to the working directory.
    return home_candidate.empty() ? name : home_candidate;
}

IniSections ini_read_profile(const char *file_name)
{
    FILE *in = fopen(ini_resolve_path(file_name).c_str(), "rb");
    if (!in)
        return {};
    IniSections sections = ini_read(in, kIniProfileRules);
    fclose(in);
    return sections;
}

int ini_get_private_profile_string(const char *section, const char *key, const char *def, char *buffer, int size,
                                   const char *file_name)
{
    const std::string fallback = def ? def : "";
    if (!section)
        return copy_out(fallback, buffer, size);
    const IniSections sections = ini_read_profile(file_name);
    if (!key)
        return copy_key_list(sections, section, buffer, size);
    // A key that is present with an empty value yields the empty text, not the default.
    const std::string *value = ini_find(sections, section, key);
    return copy_out(value ? *value : fallback, buffer, size);
}

bool ini_write_private_profile_string(const char *section, const char *key, const char *value, const char *file_name)
{
    if (!section)
        return false;
    const std::string path = ini_resolve_path(file_name);
    const std::vector<Line> lines = read_lines(path);
    std::vector<std::string> out;
    bool inside = false, found_section = false, done = false;
    // Settles the key once: writes the new entry, or nothing when the value is null, and sets done
    // either way so that later duplicates are copied through untouched.
    auto add_entry = [&]() {
        if (!done && key && value)
            out.push_back(std::string(key) + "=" + value);
        done = true;
    };
    for (const Line &line : lines) {
        std::string name, v;
        LineKind kind = classify(line, kIniProfileRules, &name, &v);
        if (kind == LineKind::Header) {
            // A header ends the section before it, so a key not met there is added now, ahead of
            // this header. Blank lines that closed the section stay above the new entry.
            if (inside)
                add_entry();
            inside = same(name, section);
            if (inside)
                found_section = true;
            // No break follows a removed section, so every section of the name goes, comments
            // included.
            if (inside && !key)
                continue; // the whole section goes
            out.push_back(line.text);
            continue;
        }
        if (inside && !key)
            continue;
        if (inside && !done && kind == LineKind::Entry && same(name, key)) {
            add_entry();
            continue;
        }
        out.push_back(line.text);
    }
    if (inside)
        add_entry();
    // Only a real entry creates a section; a removal that finds no section just writes the lines
    // back.
    if (!found_section && key && value) {
        out.push_back(std::string("[") + section + "]");
        out.push_back(std::string(key) + "=" + value);
    }
    // The temporary file lies beside the target because rename replaces a file in one step only
    // within a file system; the process id keeps two processes from sharing it.
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    FILE *f = fopen(temp.c_str(), "w");
    if (!f)
        return false;
    // The lines were read without their ends, so each gets a plain newline, including a last line
    // that had none; CRLF files come out with LF.
    for (const std::string &line : out)
        fprintf(f, "%s\n", line.c_str());
    bool ok = fflush(f) == 0;
    // fclose stands first in the condition so that the stream is closed even when the flush
    // failed.
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}
