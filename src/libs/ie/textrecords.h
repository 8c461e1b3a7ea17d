// Import/export library: the record readers of text files.
//
// A delimited record (ReadCSVRecord) is split into fields by the text
// reader; a fixed-width record (ReadUDFRecord) is read field by field from
// the reader's conversion stream in direct mode, binary fields as raw
// bytes. Both decide which fields are NULL and convert each field into its
// column's value in the definitions' value buffers, ready for the NRB
// writer or, in parameterised-insert mode, as text for the INSERT
// parameters: numbers, dates and times normalised to the forms the server
// reads (ISO dates and times, a decimal point where the job's decimals are
// implied), characters as UTF-16, and a NULL as a NULL.
//
// Statuses: 0, -2 (a record-level message was queued: the record is
// rejected), -3 at the end of the input, -4.
#pragma once

#include "libs/ie/impexp_records.h"

#include <cstdint>

// What a record read adds to the step's counters.
struct TextRecordCounts {
    int64_t extra_fields;    // records with more fields than columns
    int64_t lacking_fields;  // records with fewer
    int64_t blank_lines;     // empty lines passed over
    int64_t continued_lines; // lines a record took beyond its first
    int64_t bytes_read;      // bytes of the input consumed
};

// file_type FILE_UDF or FILE_CSV (908 for another). -3 when the input is at
// its end. settings and counts may be null.
int16_t ReadTextRecord(ImpExpHandle *handle, uint8_t file_type, RecordLayout *layout, TextReader *reader,
                       const ImportConvSettings *settings, TextRecordCounts *counts);
int16_t ReadCSVRecord(ImpExpHandle *handle, RecordLayout *layout, TextReader *reader,
                      const ImportConvSettings *settings, TextRecordCounts *counts);
// convert false reads the record's fields without converting them (to skip
// records).
int16_t ReadUDFRecord(ImpExpHandle *handle, RecordLayout *layout, TextReader *reader,
                      const ImportConvSettings *settings, bool convert = true);
