// Connecting and disconnecting (the work is in login.cpp), and the
// connection-string keywords of SQLDriverConnect.
#pragma once

#include <cstdint>
#include <string>

struct DbcRecord;

int16_t lclConnect(DbcRecord *dbc, const char *data_source, const char *user, const char *password,
                   const char *connection_string);
int16_t lclDisconnect(DbcRecord *dbc);
// The value of one keyword of a connection string (keys compared without
// regard to case; a braced value may hold ';'). A new text, empty when the
// keyword is absent; null when memory runs out.
char *get_connection_attribute(const char *text, const char *keyword);
// Finds a keyword with the ODBC grammar: items separated by ';', keys
// compared without regard to case and only at item boundaries, a value in
// braces may hold ';' and writes "}" as "}}".
bool find_connection_keyword(const char *text, const char *keyword, std::string *value);
