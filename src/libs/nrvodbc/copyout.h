// Copies of texts and bytes into buffers that the application supplies:
// capacities in bytes, the full length always reported, the terminating
// NUL inside the capacity, 01004 when cut, texts cut at whole characters.
//
// Strict copies post on the handles given (either may be null); lenient
// copies, used for message texts, replace what cannot be converted by "?"
// and post nothing. Results: 0 all fitted, 1 cut, -1 conversion error.
#pragma once

#include <cstdint>

struct DbcRecord;
struct StmtRecord;
struct DescRecord;

int copy_out_truncating(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int32_t *length_out,
                        const void *src, int32_t src_length, int nul);
int copy_out_truncating_short(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int16_t *length_out,
                              const void *src, int32_t src_length, int nul);
// Stores a descriptor text field; a cut posts 22001 on the statement given.
int copy_bytes_truncating(DbcRecord *dbc, StmtRecord *stmt, DescRecord *desc, const void *src, int32_t src_length,
                          void *dst, int32_t capacity, int nul);

// A null length_out asks for no full length: the walk over the text then
// ends where the copy is cut, and what lies beyond is neither measured nor
// checked.
int copy_from_server_to_user(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int32_t *length_out,
                             const char *text, int32_t length, int32_t *delivered, int nul, int lenient);
// units_written, when given, receives the UTF-16 units of the delivered
// bytes, so that a piece's caller need not decode them again to count them.
int copy_from_server_to_wchar(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int32_t *length_out,
                              const char *text, int32_t length, int32_t *delivered, int nul, int lenient,
                              int32_t *units_written = nullptr);

// Text the driver formats itself (digits, sign, point, exponent, blank) is
// ASCII in every character set a locale can have: each byte becomes its own
// SQLWCHAR, then a NUL. dst holds 2 * (length + 1) bytes.
void widen_ascii(void *dst, const char *text, int32_t length);

int copy_server_text(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int32_t *length_out,
                     const char *text, int32_t length, int nul, int wide);
int copy_server_text_piece(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int32_t *length_out,
                           const char *text, int32_t length, int32_t *delivered, int nul, int wide,
                           int32_t *units_written = nullptr);
int copy_server_text_short(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int16_t *length_out,
                           const char *text, int32_t length, int nul, int wide);
int copy_message_text(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int32_t *length_out,
                      const char *text, int32_t length, int nul, int wide);
int copy_message_text_short(DbcRecord *dbc, StmtRecord *stmt, void *dst, int16_t capacity, int16_t *length_out,
                            const char *text, int32_t length, int nul, int wide);

int copy_hex_text(DbcRecord *dbc, StmtRecord *stmt, void *dst, int32_t capacity, int32_t *length_out,
                  const uint8_t *bytes, int32_t count, int nul, int wide);
char hex_digit(int value);

// The first field of a comma-separated server error record. Always 0.
int extract_error_field(char *dst, int32_t capacity, int32_t *length_out, const char *text, int nul);
