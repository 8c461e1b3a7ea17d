// The settings a connect reads from the data source (and [ODBC], and the
// connection string), the key file for key login, and the enumeration of
// drivers and data sources.
#pragma once

#include <cstdint>
#include <cstdio>

struct EnvRecord;
struct DbcRecord;

// Reads every data-source key into the connection; reports only through the
// message buffer (the key file's failure) and the fields. Always 0.
int read_dsn_options(EnvRecord *env, DbcRecord *dbc, const char *connection_string, char *message,
                     int message_size);

// Opens the debug file when the data source switches the log on and the
// process has not done so yet. File names never come from a connection string.
void read_debug_switch(const char *data_source, const char *connection_string);

// The odbc.ini text file, found through $NRV and then $PATH.
FILE *open_odbc_config_file(const char *file_name);
int refresh_data_sources(EnvRecord *env);
