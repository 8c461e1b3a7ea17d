// Shift-JIS and EUC-JP conversion in place, for connections whose
// translate option asks for it.
#pragma once

#include <cstdint>
#include <string>

struct DbcRecord;

extern "C" {
int32_t DoLocal2EUC(unsigned char *text, int32_t length, int32_t capacity);
int32_t DoEUC2Local(unsigned char *text, int32_t length, int32_t capacity);
}

int32_t local_to_euc_if_needed(const DbcRecord *dbc, char *text, int32_t length, int32_t capacity);
int32_t euc_to_local_if_needed(const DbcRecord *dbc, char *text, int32_t length, int32_t capacity);

// The Shift-JIS text converted for the server when the translate option
// asks for it, in a buffer grown to what EUC-JP needs; -1 when the buffer
// cannot be had (the text is then left as it was).
int local_to_euc_grown(const DbcRecord *dbc, std::string &text);
