// Import/export library: the text record reader.
//
// Splits a delimited text file (CSV and its variants) into records and
// fields on top of a conversion stream, handing each field over as a
// NUL-terminated array of 32-bit code points. The reader decides only where
// fields and records end, how quotes, blanks and carriage returns are
// treated, and how much of a field fits a buffer; what a field means is the
// caller's business.
//
// Statuses: 0 or a positive count on success, -4 fatal, -2 a record-level
// error (the record is rejected, reading stays in step), -1 where stated.
#pragma once

#include "libs/ie/iecharsetconv.h"
#include "libs/ie/impexp_records.h"

#include <cstdint>
#include <cstdio>

// Fields that can be bound to a caller's buffer: positions 0 to 1999.
constexpr int32_t TEXTREADER_MAX_BOUND = 2000;

struct TextReaderField {
    uint32_t *own; // grows; malloc'ed
    int32_t own_size; // bytes
    int32_t own_length; // characters
    uint32_t *bound; // the caller's; read into instead of own when set
    int32_t bound_size; // bytes
    int32_t *bound_length; // characters, null: none
    int64_t chars_read; // as read, counting characters that did not fit
    uint8_t terminator_in_field; // the record terminator is data here
    uint8_t trim_leading;
    uint8_t skip; // read to find its end, nothing stored
    uint8_t blank; // not quoted and nothing but blanks
    uint8_t quoted;
};

struct TextReader {
    ImpExpHandle *handle;
    char *path;
    iecharsetconv_stream *stream;
    TextReaderField *fields;
    int32_t field_capacity;
    int32_t field_count; // of the last record
    int64_t quoted_lines; // line feeds met inside quoted fields
    int64_t record_count; // records read that had a field
    TextReaderOptions *options;
    char16_t **strings; // the last heading record, UTF-16
    int32_t string_count;

    // Where the record being read started, for message locations.
    int64_t record_line;
    int64_t record_number;
};

void TextReaderDefaultOptions(TextReaderOptions *options);
// Reads path, or file when path is null (never closed here). Null after a
// queued message. Sets the handle's reader location routine.
TextReader *TextReaderOpen(ImpExpHandle *handle, const char *path, FILE *file, const TextReaderOptions *options);
void TextReaderClose(TextReader *reader);

int32_t TextReaderBindField(TextReader *reader, int32_t position, uint32_t *buffer, int32_t size, int32_t *length);
void TextReaderUnbindAll(TextReader *reader);
int32_t TextReaderSkipField(TextReader *reader, int32_t position);
int32_t TextReaderKeepField(TextReader *reader, int32_t position);
int32_t TextReaderSetTrimLeading(TextReader *reader, int32_t position, bool on);
int32_t TextReaderTrimLeadingOn(TextReader *reader, int32_t position);
int32_t TextReaderTrimLeadingOff(TextReader *reader, int32_t position);
int32_t TextReaderSetTerminatorInField(TextReader *reader, int32_t position, bool on);
int32_t TextReaderTerminatorInFieldOn(TextReader *reader, int32_t position);
int32_t TextReaderTerminatorInFieldOff(TextReader *reader, int32_t position);

// The number of fields of the next record, 0 at the end of the data, or
// the first negative field status.
int32_t TextReaderReadRecord(TextReader *reader);
int16_t TextReaderReadField(TextReader *reader, int32_t position, int *end_of_record, int *end_of_data);
// Reads a heading record into the string list (every field, whatever the
// bindings and skip switches, which are left as they were). The number of
// fields, 0 at the end, -1 on failure.
int32_t TextReaderReadStrings(TextReader *reader);
char16_t **TextReaderStrings(const TextReader *reader, int32_t *count);

int32_t TextReaderFieldCount(const TextReader *reader);
const uint32_t *TextReaderFieldText(const TextReader *reader, int32_t position, int32_t *length);
int TextReaderFieldQuoted(const TextReader *reader, int32_t position);
int TextReaderFieldBlank(const TextReader *reader, int32_t position);

int32_t TextReaderSkipRecords(TextReader *reader, int64_t n);
int32_t TextReaderSkipLines(TextReader *reader, int64_t n);
// Record numbers count on from record when it is not negative.
int32_t TextReaderSeek(TextReader *reader, int64_t offset, int64_t record);
int32_t TextReaderRewind(TextReader *reader);

int64_t TextReaderByteOffset(TextReader *reader);
int64_t TextReaderLineNumber(const TextReader *reader);
int64_t TextReaderBlankLines(const TextReader *reader);
int64_t TextReaderBytesRead(const TextReader *reader);
int TextReaderAtEnd(const TextReader *reader);

// The location of the record being read (or just read): its first line,
// its number and the byte offset at which it started.
void TextReaderLocation(const TextReader *reader, RecordLocation *location);
