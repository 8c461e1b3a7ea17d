// Profile files in the classic INI form ("[section]", "key=value" lines),
// read and written with the lookup rules programs on the original platform
// relied on: section and key names compare without regard to case, blanks
// around keys and values are dropped, a value in double quotes loses them,
// and the first occurrence of a key wins.
#pragma once

#include <string>

// Resolves a bare profile name such as "nrv.ini": <dir>/<name> for the first
// directory of $NRV (a list separated by ";" or newlines) that holds it, then
// $HOME/.<name>, then /etc/<name>. A name that
// holds a "/" is taken as a path. When no candidate exists, the answer is
// where a new file would be written ($NRV/<name> or $HOME/.<name>).
std::string ini_resolve_path(const char *file_name);

// Copies the value of [section] key into buffer (at most size-1 bytes, always
// terminated when size > 0), or def when the key is absent. With a null key,
// copies the section's key names, each terminated, with a final extra NUL.
// Returns the number of bytes copied, not counting the final terminator.
int ini_get_private_profile_string(const char *section, const char *key, const char *def,
                                   char *buffer, int size, const char *file_name);

// Writes [section] key=value, replacing the key's first occurrence. A null
// value removes the key; a null key removes the whole section. The file is
// replaced atomically. Returns false when the file cannot be written.
bool ini_write_private_profile_string(const char *section, const char *key, const char *value,
                                      const char *file_name);
