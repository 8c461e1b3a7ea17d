#include "libs/clientutil/inifile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool same(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Through stdio: the driver reads these files at every connect, and the
// first C++ stream of a process builds the whole classic locale.
std::vector<std::string> read_lines(const std::string &path)
{
    std::vector<std::string> lines;
    FILE *in = fopen(path.c_str(), "rb");
    if (!in)
        return lines;
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t n;
    while ((n = getline(&line, &capacity, in)) >= 0) {
        if (n > 0 && line[n - 1] == '\n')
            --n;
        if (n > 0 && line[n - 1] == '\r')
            --n;
        lines.emplace_back(line, size_t(n));
    }
    free(line);
    fclose(in);
    return lines;
}

// "[name]" gives name; other lines give an empty answer.
bool section_name(const std::string &line, std::string *name)
{
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    *name = trim(t.substr(1, close - 1));
    return true;
}

bool key_value(const std::string &line, std::string *key, std::string *value)
{
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    *key = trim(t.substr(0, eq));
    std::string v = trim(t.substr(eq + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    *value = v;
    return !key->empty();
}

int copy_out(const std::string &text, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    int n = static_cast<int>(text.size());
    if (n > size - 1)
        n = size - 1;
    memcpy(buffer, text.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

} // namespace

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
        while (start <= list.size()) {
            size_t end = list.find_first_of(";\n", start);
            if (end == std::string::npos)
                end = list.size();
            std::string dir = trim(list.substr(start, end - start));
            if (!dir.empty()) {
                std::string candidate = dir + "/" + name;
                if (exists(candidate))
                    return candidate;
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
    return home_candidate.empty() ? name : home_candidate;
}

int ini_get_private_profile_string(const char *section, const char *key, const char *def,
                                   char *buffer, int size, const char *file_name)
{
    const std::string fallback = def ? def : "";
    if (!section)
        return copy_out(fallback, buffer, size);
    const std::vector<std::string> lines = read_lines(ini_resolve_path(file_name));
    bool inside = false;
    std::string keys;
    for (const std::string &line : lines) {
        std::string name, k, v;
        if (section_name(line, &name)) {
            inside = same(name, section);
            continue;
        }
        if (!inside || !key_value(line, &k, &v))
            continue;
        if (!key) {
            keys += k;
            keys += '\0';
        } else if (same(k, key)) {
            return copy_out(v, buffer, size);
        }
    }
    if (key)
        return copy_out(fallback, buffer, size);
    // A key list: each name terminated, then one more terminator; names that
    // do not fit whole are left out.
    if (!buffer || size <= 0)
        return 0;
    size_t used = 0;
    size_t start = 0;
    while (start < keys.size()) {
        size_t end = keys.find('\0', start);
        size_t len = end - start + 1;
        if (used + len + 1 > static_cast<size_t>(size))
            break;
        memcpy(buffer + used, keys.data() + start, len);
        used += len;
        start = end + 1;
    }
    buffer[used] = '\0';
    if (used == 0 && size > 1)
        buffer[1] = '\0';
    return static_cast<int>(used);
}

bool ini_write_private_profile_string(const char *section, const char *key, const char *value,
                                      const char *file_name)
{
    if (!section)
        return false;
    const std::string path = ini_resolve_path(file_name);
    std::vector<std::string> lines = read_lines(path);
    std::vector<std::string> out;
    bool inside = false, found_section = false, done = false;
    auto add_entry = [&]() {
        if (!done && key && value)
            out.push_back(std::string(key) + "=" + value);
        done = true;
    };
    for (const std::string &line : lines) {
        std::string name, k, v;
        if (section_name(line, &name)) {
            if (inside)
                add_entry();
            inside = same(name, section);
            if (inside)
                found_section = true;
            if (inside && !key)
                continue; // the whole section goes
            out.push_back(line);
            continue;
        }
        if (inside && !key)
            continue;
        if (inside && !done && key_value(line, &k, &v) && same(k, key)) {
            add_entry();
            continue;
        }
        out.push_back(line);
    }
    if (inside)
        add_entry();
    if (!found_section && key && value) {
        out.push_back(std::string("[") + section + "]");
        out.push_back(std::string(key) + "=" + value);
    }
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    FILE *f = fopen(temp.c_str(), "w");
    if (!f)
        return false;
    for (const std::string &line : out)
        fprintf(f, "%s\n", line.c_str());
    bool ok = fflush(f) == 0;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}
