// Connecting. Until the wire layer is in place a connect reads the data
// source, names the servers it would contact and fails with 08001.
#pragma once

#include <cstdint>

struct DbcRecord;

int16_t lclConnect(DbcRecord *dbc, const char *data_source, const char *user, const char *password,
                   const char *connection_string);
int16_t lclDisconnect(DbcRecord *dbc);
// The value of one keyword of a connection string (keys compared without
// regard to case; a braced value may hold ';'). A new text, empty when the
// keyword is absent; null when memory runs out.
char *get_connection_attribute(const char *text, const char *keyword);
