// Message catalogues: server error templates ("nrvs" files) and SQLSTATE
// texts ("nrvo" files), one file per language number in the message
// directory, with built-in copies for when no file answers.
#pragma once

#include <cstdint>

struct EnvRecord;
struct DbcRecord;

#define DIAG_MESSAGE_PREFIX "[Brenvik][QV7 Driver]"

extern const char builtin_server_catalogue[];
extern const char builtin_sqlstate_catalogue[];

// Composes the message of one diagnostic record into out (always
// NUL-terminated) and, for a server error, parses its code into *native.
// *cut (when given) tells whether the message was longer than out.
void format_diag_message(const EnvRecord *env, const char *sqlstate, const char *server_text,
                         int32_t server_text_length, const char *message, int32_t language, char *out,
                         int32_t out_size, const DbcRecord *dbc, int32_t *native, bool *cut = nullptr);

// The text for key from the catalogue file, in line (300 bytes), or null.
char *catalogue_file_lookup(const EnvRecord *env, const char *prefix, int32_t language, const char *key,
                            char *line);
char *builtin_catalogue_lookup(const char *catalogue, int32_t length, const char *key, char *line);
