// The passwords inside an ODBC connection string: found for masking in
// traces, and overwritten where a connection string stands in a process's
// argument list.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// The value of every PWD or PASSWORD key (any case, blanks around the key
// allowed) as a [start, end) range of bytes. A braced value runs to its
// closing brace, "}}" standing for "}", so that it may hold ";".
std::vector<std::pair<size_t, size_t>> connstr_password_ranges(const char *connection_string);

// Overwrites those values with the fill byte (NUL or a blank, as the
// program overwrites its password option), so that the process list does
// not show them. The caller has taken its copy of the string before.
void connstr_blank_passwords(char *connection_string, char fill = '\0');

// The same for a server text, which is a whole connection string when it
// stands in braces (client_login); the braces stay, other texts are left
// as they are.
void connstr_blank_braced_passwords(char *server, char fill = '\0');
