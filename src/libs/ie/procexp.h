// Import/export library: the steps of an export and the writers of its
// output files.
//
// An NRB export copies the server's export blocks into the file unchanged;
// a text export decodes each NRB record and writes it as a fixed-width
// (UDF) or delimited (CSV) record. Text goes through the descriptor's output
// buffer; character data is held as UTF-16LE and converted with iconv to the
// job's character set (or the locale's) on the way out.
#pragma once

#include "libs/ie/impexp_records.h"

#include <cstdint>

// Bytes of a text output buffer.
constexpr int32_t OUTPUT_BUFFER_SIZE = 8192;

int16_t ExportNrbStep(ImpExpHandle *handle, int32_t set_size, int64_t *bytes);
int16_t ExportTextStep(ImpExpHandle *handle, int32_t set_size, int64_t *records);

int16_t WriteExportRecord(ImpExpHandle *handle, RecordLayout *layout, FileDesc *out, ExportConvSettings *settings);
int16_t WriteUDFRecord(ImpExpHandle *handle, RecordLayout *layout, FileDesc *out);
int16_t WriteCSVRecord(ImpExpHandle *handle, RecordLayout *layout, FileDesc *out, ExportConvSettings *settings);
// The heading line of column names of a CSV export: 0 or -4.
int16_t WriteColumnNameLine(ImpExpHandle *handle, FileDesc *out, const ExportParams *params);
// The definition's CHAR or VARCHAR value as quoted UTF-16LE text in its text
// buffer (FieldChars bytes): 0, -2 (message 507) or -4.
int16_t EncodeCsvCharValue(ImpExpHandle *handle, const ExportConvSettings *settings, ConvDef *def,
                           char16_t separator, int64_t record, int32_t field);

// Opens the output converter from UTF-16LE to charset (the locale's set when
// null or empty): 0, or the status of message 224 or 225.
int16_t OpenOutputConverter(ImpExpHandle *handle, const char *charset);
void CloseOutputConverter(ImpExpHandle *handle);
// The descriptor's text output buffer.
int16_t AllocTextOutput(ImpExpHandle *handle, FileDesc *out);

void FlushOutput(FileDesc *out);
void PutOutputByte(FileDesc *out, uint8_t byte);
void PutOutputByteTranslated(FileDesc *out, uint8_t byte, bool ebcdic);
// units: UTF-16LE code units. A character the output set cannot take is
// written as "?" with warning 506 (once per call).
void WriteUtf16Text(ImpExpHandle *handle, FileDesc *out, const char16_t *units, int32_t count, int64_t record,
                    int32_t field);
void WriteNarrowText(ImpExpHandle *handle, FileDesc *out, const char *bytes, int32_t count, int64_t record,
                     int32_t field);

// Stores one UTF-16LE unit at *pos of the definition's text buffer, growing
// it: 0, or the status of message 101 (also in *status).
int16_t AppendUtf16Unit(ImpExpHandle *handle, ConvDef *def, uint16_t unit, int32_t *pos, int16_t *status);
bool NeedsQuoting(const ConvDef *def, const unsigned char *bytes, int32_t length, uint32_t separator);
int32_t TrailingBlankStart(const ConvDef *def, const unsigned char *bytes, int32_t length);
bool StartsWithQuote(const char *text);
