// SQLGetInfo: what the driver and the server it is connected to can do.
#pragma once

#include <cstdint>

struct DbcRecord;

// The worker of SQLGetInfo(W); the caller holds the connection's mutex.
int16_t lclGetInfo(DbcRecord *dbc, uint16_t info_type, void *value, int16_t buffer_length, int16_t *string_length,
                   int wide);

// "07.09.0002" for 70902, "?.?.?" for a negative number. size >= 16.
void format_server_version(int32_t version, char *out, int size);

// The driver's version text (SQL_DRIVER_VER), at most 99 characters.
const char *driver_version_text();
