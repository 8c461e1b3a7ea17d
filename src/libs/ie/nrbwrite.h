// Import/export library: writing NRB data.
//
// Rows converted from a text file become NRB records, written either to a
// local NRB file or straight to the server as the data of the prepared
// IMPORT statement. Version 3 (and the IMPORT stream, version 4) goes
// through the block writer, which builds one block at a time in the
// descriptor's block buffer (iediag.h's BlockBuffer* primitives) and
// writes or sends it when the block is closed. Version 1 goes through the
// unit writer: a buffer of 8192-byte units whose first word is the unit's
// checksum, written out when full; sent to the server, the same buffer
// travels as one huge block with a single checksum word in front.
//
// The block writer's calling order is checked: a call out of order stops
// the process with the name of the descriptor field that was wrong. No
// input reaches those checks.
#pragma once

#include "libs/ie/impexp_records.h"
#include "libs/lulcommon/nrb_reader.h" // the format's constants

#include <cstdint>

// A record block is closed once it passes this many bytes.
constexpr int32_t NRB3_RECORD_BLOCK_LIMIT = 327680;

// ---- the block writer -------------------------------------------------------------------

// Writes the block buffer to the stream, or sends it to the server; the
// buffer is emptied. No block may be open. 0, or -4 after a write error
// (left in the descriptor's error) or the send's status.
int16_t nrb3_flush(ImpExpHandle *handle, FileDesc *file);
// Fills in the open block's length and checksum, pads it to a word and
// flushes.
int16_t nrb3_close_block(ImpExpHandle *handle, FileDesc *file);
int16_t nrb3_begin_field(ImpExpHandle *handle, FileDesc *file, int32_t tag);
int16_t nrb3_end_field(ImpExpHandle *handle, FileDesc *file);
void nrb3_abort_field(FileDesc *file);
void nrb3_abort_block(FileDesc *file);
int16_t nrb3_put_text_field(ImpExpHandle *handle, FileDesc *file, int32_t tag, const char *text);
int16_t nrb3_put_int_field(ImpExpHandle *handle, FileDesc *file, int32_t tag, int32_t value);
// Magic, version word 3 and the header block of the layout's included
// columns (an empty create text, the column descriptors), flushed.
int16_t nrb3_write_header(ImpExpHandle *handle, const RecordLayout *layout, FileDesc *file);
// The header of an IMPORT stream: magic, version word 4 and a header block
// with fields 8 (character set), 3 (record type), 5 (1 unless naive), 9
// and 10 (texts, empty when null), flushed.
int16_t nrb3_write_import_header(ImpExpHandle *handle, FileDesc *file, const char *charset, int32_t record_type,
                                 bool naive, const char *format, const char *tag10);
int16_t nrb3_open_record_block(ImpExpHandle *handle, FileDesc *file);
// Closes an open block of another type; opens a record block when none is open.
int16_t nrb3_ensure_record_block(ImpExpHandle *handle, FileDesc *file);
// Counts a record in the open record block, closing it once it passes
// NRB3_RECORD_BLOCK_LIMIT bytes.
int16_t nrb3_count_record(ImpExpHandle *handle, FileDesc *file);
// Closes the open block, if any.
int16_t nrb3_finish(ImpExpHandle *handle, FileDesc *file);

// ---- rows and the unit writer ------------------------------------------------------------

// Readies a descriptor for WriteNRBRec and the unit writer: a VARCHAR
// buffer, and a unit buffer of unit_buffer_size bytes (a multiple of 8192
// when it goes to a stream; 0 keeps the present one) with its fill at 4.
// 0, or -4 after message 101.
int16_t InitNRBWriter(ImpExpHandle *handle, FileDesc *file, int32_t unit_buffer_size);

// The header the layout describes, version 3 when the layout's NRB version
// is above 2, otherwise version 1. 0, or the status of 252, 246 or 906.
int16_t WriteNRBHeader(ImpExpHandle *handle, const RecordLayout *layout, FileDesc *file);
// Appends the current row. fixed_end: the bytes of the row's fixed part
// (BinaryRowSize). 0, the status of 393 (the row is too long and nothing
// is written), or of 246, 906, 915 and 917.
int16_t WriteNRBRec(ImpExpHandle *handle, const RecordLayout *layout, FileDesc *file,
                    const ImportConvSettings *settings, int32_t fixed_end);
// Completes the version 1 data: the last unit's checksum, written or sent.
int16_t FlushNRBData(ImpExpHandle *handle, FileDesc *file);
// The IMPORT stream's header for a job whose text the server converts:
// record type 0 and empty format texts. 0, or the status of 246.
int16_t WriteNRBImportHeader(ImpExpHandle *handle, FileDesc *file, const char *charset, bool naive);
// Writes and flushes: 0, or the C error number (also left in the descriptor).
int32_t WriteFileDescBytes(const void *bytes, int32_t count, FileDesc *file);

// The unit writer's byte, 16-bit, 32-bit and one-byte writers.
void StoreNRBByte(ImpExpHandle *handle, FileDesc *file, uint8_t byte);
void PutNRBShort(ImpExpHandle *handle, FileDesc *file, uint16_t value);
void PutNRBWord(ImpExpHandle *handle, FileDesc *file, uint32_t value);
void PutNRBChar(ImpExpHandle *handle, FileDesc *file, uint8_t value);

// Sends count bytes of version 3 data in the descriptor's buffer to the
// server as version 2 (for a server that accepts nothing newer). 0, or the
// status of 395, 396, 397, 924, 927 or of the send.
int16_t SendNRB3AsNRB2(ImpExpHandle *handle, FileDesc *file, int32_t count);
// Sends count bytes of the descriptor's buffer through the prepared IMPORT
// statement; what the server answers goes to the descriptor's send context.
int16_t SendNRBBuffer(ImpExpHandle *handle, FileDesc *file, unsigned char *data, int32_t count);
