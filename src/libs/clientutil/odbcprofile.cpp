/*
 * Routes each settings call by file name, either to unixODBC's installer or to the INI functions,
 * and evens out their differences for callers. Reads of single values go through
 * profile_get_string, which profile_value wraps. Name lists take a separate path, because the
 * installer returns them packed in a fixed buffer while the INI reader gives whole sections.
 */
#include "libs/clientutil/odbcprofile.h"

#include <cstring>
#include <memory>
#include <strings.h>

#include <odbcinst.h>

#include "libs/clientutil/inifile.h"

namespace {

// The names split from a NUL-separated list of the given length.
void split_list(const char *list, int length, std::vector<std::string> *names)
{
    // Steps over each name and its NUL: "ab\0cd\0" with length 6 moves i from 0 to 3 to 6. strnlen
    // keeps the scan within the length, and an empty name marks the list's end.
    for (int i = 0; i < length;) {
        size_t n = strnlen(list + i, size_t(length - i));
        if (n == 0)
            break;
        names->emplace_back(list + i, n);
        i += int(n) + 1;
    }
}

// The installer stops listing, without saying so, at the first name that
// would not fit: a list that nearly fills the buffer is not trusted. A list
// nearly always fits the small buffer; only a long one is asked for again,
// into a large one.
bool installer_names(const char *section, const char *file_name, std::vector<std::string> *names)
{
    char small[4096];
    std::unique_ptr<char[]> large;
    char *buffer = small;
    int size = int(sizeof small);
    int length = SQLGetPrivateProfileString(section, nullptr, "", buffer, size, file_name);
    // Half the buffer is the limit: 2048 bytes or more lead to the second call, and 32768 or more
    // there make the result false, with the names that were read still handed over.
    if (length >= size / 2) {
        size = 65536;
        large.reset(new char[size_t(size)]);
        buffer = large.get();
        length = SQLGetPrivateProfileString(section, nullptr, "", buffer, size, file_name);
    }
    names->clear();
    if (length < 0)
        return false;
    // The length is capped at the buffer's size, so a larger count from the installer cannot lead
    // the split past its end.
    split_list(buffer, length < size ? length : size, names);
    return length < size / 2;
}

} // namespace

// Only the bare names match. A path such as "/etc/odbc.ini", or a null name, goes to the INI
// functions.
bool profile_is_odbc_store(const char *file_name)
{
    return file_name && (strcasecmp(file_name, "odbc.ini") == 0 || strcasecmp(file_name, "odbcinst.ini") == 0);
}

int profile_get_string(const char *section, const char *key, const char *def, char *buffer, int size,
                       const char *file_name)
{
    if (!buffer || size <= 0)
        return 0;
    if (!profile_is_odbc_store(file_name))
        return ini_get_private_profile_string(section, key, def, buffer, size, file_name);
    int n = SQLGetPrivateProfileString(section, key, def ? def : "", buffer, size, file_name);
    // An installer error gives an empty text, not the default, and leaves the buffer terminated
    // for callers that ignore the count.
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return n;
}

std::string profile_value(const char *section, const char *key, const char *def, const char *file_name, size_t max)
{
    std::string buffer(max + 1, '\0');
    profile_get_string(section, key, def, buffer.data(), int(buffer.size()), file_name);
    // Cuts the text at its first NUL, so this suits single values: with a null key only the first
    // name would remain.
    buffer.resize(strlen(buffer.c_str()));
    return buffer;
}

bool profile_names(const char *section, const char *file_name, std::vector<std::string> *names)
{
    if (profile_is_odbc_store(file_name))
        return installer_names(section, file_name, names);
    names->clear();
    for (const IniSection &s : ini_read_profile(file_name)) {
        // Sections that share a name are listed once for each header. A file that cannot be opened
        // gives an empty list and still true.
        if (!section) {
            names->push_back(s.name);
            continue;
        }
        if (strcasecmp(s.name.c_str(), section) == 0)
            for (const IniEntry &e : s.entries)
                names->push_back(e.key);
    }
    return true;
}

bool profile_write_string(const char *section, const char *key, const char *value, const char *file_name)
{
    if (profile_is_odbc_store(file_name))
        return SQLWritePrivateProfileString(section, key, value, file_name);
    return ini_write_private_profile_string(section, key, value, file_name);
}
