// Import/export library: data files and positioning.
//
// Every file a transfer reads or writes (the data file, a local NRB file,
// the rejected-records file) is held in a FileDesc. This unit opens
// descriptors on named files or the standard streams, derives the names of
// companion files, positions an input at its start, reads and writes whole
// chunks, and runs the import steps that need no record decoding of their
// own: a text file converted into a local NRB file (kind 1), a raw file
// wrapped into IMPORT blocks in a local file (kind 7) or sent for the
// server to convert (kind 8).
#pragma once

#include "libs/ie/impexp_records.h"

#include <sql.h>

#include <cstdint>
#include <cstdio>

// The transfer buffer of the raw and server-converted steps.
constexpr int32_t TRANSFER_UNIT = 524288;
// What the raw copy step reads at a time.
constexpr int32_t RAW_WRAP_BUFFER = 307200;

// A zero-filled descriptor with no block, field or pending header open.
void InitFileDesc(FileDesc *file);
// Closes a named file's stream and frees every buffer; the descriptor is
// left as InitFileDesc leaves it.
void CloseFileDesc(FileDesc *file);

// Opens the descriptor. mode: FILE_READ, or FILE_WRITE with at most one of
// FILE_CREATE_NEW, FILE_APPEND, FILE_REPLACE. "-" (and, for writing, an
// empty name) is the given stream, or standard input or output when it is
// null; the descriptor of standard input is named "stdin". 0, or the
// status of message 222, 240, 242, 909 or 101.
int16_t SetupFileDesc(ImpExpHandle *handle, FileDesc *file, const char *name, uint8_t mode, FILE *stream);

// The base name's extension (after the last "/" or "\") replaced by
// extension, or ".extension" appended. A new IeCalloc'ed text in *out;
// 0, or the status of message 241 (or 101).
int16_t MakeSiblingFileName(ImpExpHandle *handle, const char *source, char **out, const char *extension);

// A zero-filled buffer of n * 524288 + 1 bytes; *size gets n * 524288.
// 0, or -4 after message 101.
int16_t AllocOutputBuffer(ImpExpHandle *handle, unsigned char **buffer, int32_t n, int32_t *size);

// Positions the text reader at the job's START_RECORD, START_BYTE or
// SKIP_LINES (see the job block). fixed_record_size: the bytes of a
// fixed-width record, 0 when records are not of one size. 0, -2 (warning
// 505) or -4.
int16_t PositionInput(ImpExpHandle *handle, RecordLayout *layout, const ImportParams *params, uint8_t file_type,
                      int32_t fixed_record_size, TextReader *reader);
// Reads n fixed-width records and drops them: n, or -1 when one could not
// be read.
int64_t SkipByReading(ImpExpHandle *handle, RecordLayout *layout, TextReader *reader, int64_t n);
// The job's start byte applied directly to the descriptor's stream (a
// named file by seeking, a pipe by reading). 0, -2 (warning 505) or the
// status of message 244.
int16_t SetFilePosition(ImpExpHandle *handle, const ImportParams *params, FileDesc *file);

// Reads until length bytes arrived or a read delivers nothing.
size_t ReadFully(FILE *stream, void *buffer, size_t length);
// Raw bytes from the descriptor's stream, counted in its byte count: the
// bytes read, 0 at the end, -1 on a read error (errno kept).
int64_t ReadRawInput(FileDesc *file, void *buffer, size_t length);

// Writes the records of the list to rejected (when it is not null), each
// ended by a line feed, and empties the list. The records written; a short
// write posts 932.
int32_t WriteBadRecordChunks(ImpExpHandle *handle, FILE *rejected, RejectedRecordList *list);

// The NRB checksum: the XOR of the bytes as little-endian words, a last
// partial word taken with zero bytes above it.
uint32_t BlockChecksum(const void *bytes, size_t length);

// The server's highest NRB version: the driver's connection attribute, 2
// when it cannot be read.
int32_t MaxNrbVersion(SQLHDBC dbc);

// ---- import steps ---------------------------------------------------------------------
//
// Each sets the handle state to 3 on entry and 4 when the input is
// exhausted, leaves the step counters in the handle and returns 0, -2, -3
// (no more data) or an error.

// Kind 1: up to set_size records of the text file converted into the local
// NRB file (handle->conv.nrb). *records gets the records processed.
int16_t ImportTextToNrbStep(ImpExpHandle *handle, int64_t set_size, int64_t *records);
// Kind 7: the next 307200 bytes of the input wrapped into an IMPORT data
// block of the local file. *bytes gets the bytes read.
int16_t ImportRawWrapStep(ImpExpHandle *handle, int64_t *bytes);
// Kind 8: the next transfer unit of the input sent as an IMPORT data block;
// at the end an empty block, and *records gets the records the server
// loaded. Records it rejects go to the rejected-rows file.
int16_t ImportServerConvertStep(ImpExpHandle *handle, int64_t *bytes, int64_t *records);
