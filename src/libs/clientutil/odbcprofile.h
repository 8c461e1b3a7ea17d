// Settings by profile name, through one set of calls whichever store holds
// them. "odbc.ini" and "odbcinst.ini" (in any case) name the ODBC stores of
// data sources and drivers: unixODBC's installer keeps those (ODBCINI,
// ODBCSYSINI, a user's data source before the system's), and asking it is
// the only way to find a data source where the Driver Manager finds it.
// Every other name is a file of our own (ini_resolve_path), read with the
// profile rules of inifile.h. Both compare names without regard to case.
// A library of its own, so that programs that never read the data-source
// store do not depend on the installer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// True for the names of the installer's stores.
bool profile_is_odbc_store(const char *file_name);

// Copies the value of [section] key into buffer (at most size-1 bytes,
// terminated), or def when the key is absent; with a null key, the key
// names of the section, each terminated, and a final extra NUL. Returns the
// number of bytes copied.
int profile_get_string(const char *section, const char *key, const char *def, char *buffer, int size,
                       const char *file_name);

// The same value as a text of at most max bytes.
std::string profile_value(const char *section, const char *key, const char *def, const char *file_name,
                          size_t max = 4095);

// The key names of a section, or with a null section the section names, in
// the store's order. False when they could not be had whole: the installer
// cuts a long list short without saying so, and names then are those read.
bool profile_names(const char *section, const char *file_name, std::vector<std::string> *names);

// Writes [section] key=value; a null value removes the key, a null key the
// whole section. False when the store refused.
bool profile_write_string(const char *section, const char *key, const char *value, const char *file_name);
