// Settings files in the INI form ("[section]" headers, "key=value" lines):
// the one reader of the client's own files. Section and key names compare
// without regard to case, and the first occurrence of a key wins, looked
// for through every section of the name. How a line is read is a set of
// rules, because the files have different readers that users rely on:
// nrv.ini is read the way Windows' profile functions read it (blanks around
// names and values dropped, a value in double quotes loses them, ";" and
// "#" start comments), while qvsubmit takes its lines as written and the
// driver's data-source listing keeps a key's leading blanks. The ODBC
// data-source store is not read here but through unixODBC's installer
// (odbcprofile.h), behind the same calls.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct IniRules {
    // Blanks before a header or a key, and around a section name inside its
    // brackets, are dropped; otherwise a header is a line that begins with
    // "[" and a key keeps what precedes it.
    bool indented = true;
    // Blanks after a key and around a value are dropped.
    bool trimmed = true;
    // A value written in double quotes loses them.
    bool unquoted = true;
    // A line without "=" is a key with an empty value; otherwise it is
    // skipped.
    bool bare_keys = false;
    // A value keeps the newline of its line, when the line had one.
    bool keep_newline = false;
};

// nrv.ini and the other files users edit.
inline constexpr IniRules kIniProfileRules{};
// A text odbc.ini as the driver lists its data sources: names and keys as
// they begin on the line, a line without "=" a key all the same.
inline constexpr IniRules kIniScanRules{false, true, false, true, false};
// Lines as written: "key=value" matches only at the start of a line and
// without blanks around "=", and the value is the rest of the line with
// its newline (qvsubmit's [submit] section).
inline constexpr IniRules kIniVerbatimRules{false, false, false, false, true};

struct IniEntry {
    std::string key;
    std::string value;
};

struct IniSection {
    std::string name;
    std::vector<IniEntry> entries;
};

typedef std::vector<IniSection> IniSections;

// Every section of the stream in file order, each with its entries in line
// order; lines before the first header belong to none. A carriage return
// that ends a line is dropped.
IniSections ini_read(FILE *in, const IniRules &rules = kIniProfileRules);

// The value of the first key of the name in any section of the name, or
// null.
const std::string *ini_find(const IniSections &sections, const char *section, const char *key);

// Resolves a bare profile name such as "nrv.ini": <dir>/<name> for the first
// directory of $NRV (a list separated by ";" or newlines) that holds it, then
// $HOME/.<name>, then /etc/<name>. A name that
// holds a "/" is taken as a path. When no candidate exists, the answer is
// where a new file would be written ($NRV/<name> or $HOME/.<name>).
std::string ini_resolve_path(const char *file_name);

// The file a profile name resolves to, read with the profile rules; empty
// when there is none.
IniSections ini_read_profile(const char *file_name);

// Copies the value of [section] key into buffer (at most size-1 bytes, always
// terminated when size > 0), or def when the key is absent. With a null key,
// copies the section's key names, each terminated, with a final extra NUL.
// Returns the number of bytes copied, not counting the final terminator.
int ini_get_private_profile_string(const char *section, const char *key, const char *def, char *buffer, int size,
                                   const char *file_name);

// Writes [section] key=value, replacing the key's first occurrence. A null
// value removes the key; a null key removes the whole section. The file is
// replaced atomically. Returns false when the file cannot be written.
bool ini_write_private_profile_string(const char *section, const char *key, const char *value, const char *file_name);
