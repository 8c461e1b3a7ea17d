// Reading the server's replies: results, errors (as SQLSTATEs and
// diagnostic records), the server attributes of a login, the result
// description (the statement's implementation row descriptor) and the rows,
// decoded into the statement's row buffer.
//
// Row buffer layout, per row of row_size bytes: int32 column count; one
// int32 offset per column from the start of the row (-1 NULL, 0 nothing
// arrived); then the values at 4-byte aligned addresses: character and
// binary as int32 count plus octets, NUMERIC/DECIMAL/BIGINT as int64,
// INTEGER as int32, SMALLINT/TINYINT as int16, approximate types as double,
// dates, times and intervals as the octets received.
#pragma once

#include <cstdint>

#include "libs/clientutil/compat.h"

struct DbcRecord;
struct StmtRecord;
struct WireSession;

// The SQLSTATE of "80000" as a code: HY000.
constexpr int32_t SQLSTATE_CODE_HY000 = static_cast<int32_t>(0x88000000u);

int16_t read_reply(DbcRecord *dbc, StmtRecord *stmt);
int SQLDBLResultSpec(WireSession *s, StmtRecord *stmt);
int ResultValues(WireSession *s, StmtRecord *stmt);
int SQLDBLResultValues(WireSession *s, StmtRecord *stmt);
int SQLDBLException(WireSession *s, StmtRecord *stmt);
void sqlstate_from_code(int32_t code, char out[6]);
int set_server_error_text(WireSession *s, const char *format, ...) COMPAT_PRINTF_LIKE(2, 3);
void clear_result_columns(StmtRecord *stmt);
int16_t interval_code_from_mask(int a);
const char *interval_type_name(int16_t code);
int16_t interval_column_size(int a);

// Answers the server's key challenge with the signature made by the
// connection's private key (or an empty answer when none could be made).
void send_key_auth_response(DbcRecord *dbc, WireSession *s, const unsigned char *challenge, int length);
// True when the last Initialize reply read on this thread was a key challenge
// that has been answered; the answer to it is the next reply.
bool key_challenge_answered();
