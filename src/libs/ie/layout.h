// Import/export library: the record layout.
//
// A layout pairs the columns of a table with the fields of a file: one
// conversion definition per column, per field, or per column-and-field
// pair. The catalogue lookups fill it (session.h); the routines here check
// the pairing, size every buffer, and answer what the readers and writers
// need to know of a row: its size in the server's binary form, the NRB
// column descriptors, and when a delimited field is NULL.
#pragma once

#include "libs/ie/impexp_records.h"

#include <cstdint>

// Catalogue DATATYPE classes.
enum : int16_t {
    CATALOGUE_CHARACTER = 209,
    CATALOGUE_OTHER = 210,
};

// A new empty layout (IeCalloc: message 101 and null when memory runs out)
// with the defaults: separator ",", record terminator line feed.
RecordLayout *NewRecordLayout(ImpExpHandle *handle);
// Frees the definitions with their buffers and translation tables, the
// by-field index and the texts, then the layout.
void FreeRecordLayout(RecordLayout *layout);
// Grows the definition array to capacity blank definitions (kept as they
// are below the old capacity). 0, or -4 after message 101.
int16_t GrowConvDefs(ImpExpHandle *handle, RecordLayout *layout, int32_t capacity);

// The catalogue row values of a column as ColType, size and scale.
int16_t MapCatalogueType(ImpExpHandle *handle, int16_t datatype, int16_t numtype, int16_t length, int16_t precisn,
                         int16_t scale, int16_t *type, int16_t *size, int16_t *scale_out);
// Columns without a file field: 219 (NOT NULL, imports), 220 (imports) or
// 221 (exports).
int16_t CheckNullableCols(ImpExpHandle *handle, RecordLayout *layout);
// Alignments, value and text buffers and the by-field index; stops at the
// first failing definition.
int16_t InitSpaceAndAlign(ImpExpHandle *handle, RecordLayout *layout);
// The fixed-width record size; 0 for NRB and CSV files and for records with
// a variable field; -1 for a bad field type (message 907).
int32_t FixedRecSize(ImpExpHandle *handle, const RecordLayout *layout);
// Bytes of the fixed part of a row in the server's binary form.
int32_t BinaryRowSize(const RecordLayout *layout);
// Bytes of the current values of the non-NULL, included VARCHAR columns.
int32_t VarcharDataSize(const RecordLayout *layout);
// The values of the definition's column descriptor in an NRB header; false
// (nothing posted) for a type NRB does not carry.
bool NrbDescriptorOf(const ConvDef *def, int32_t *type, int32_t *length, int32_t *third, int32_t *charset);
// The same, posting 906 for a type NRB does not carry.
int16_t NrbColumnDescriptor(ImpExpHandle *handle, const ConvDef *def, int32_t *type, int32_t *length, int32_t *third,
                            int32_t *charset);
// The first definition whose column name is name (UTF-8), or null.
ConvDef *FindConvDef(RecordLayout *layout, const char *name);
// Copies the non-empty texts into the layout: 0, or -4 at the first that
// cannot be copied.
int16_t SetLayoutTexts(ImpExpHandle *handle, RecordLayout *layout, const char *date_format, const char *time_format,
                       const char *timestamp_format, const char *null_text);
// Zero-filled buffers replacing the definition's: 0, or -4 after message 101.
int16_t AllocValueBuffer(ImpExpHandle *handle, ConvDef *def, int32_t size);
int16_t AllocTextBuffer(ImpExpHandle *handle, ConvDef *def, int32_t size);

// The layout of an import of kind 1 or 2 or an export of kind 5 or 6.
RecordLayout *LayoutOf(ImpExpHandle *handle);
ImportConvSettings *ImportSettingsOf(ImpExpHandle *handle); // kinds 1 and 2
ExportConvSettings *ExportSettingsOf(ImpExpHandle *handle); // kinds 5 and 6

// Binds reader field i to definition i (an excluded one is skipped);
// returns the definition count.
int32_t BindReaderFields(TextReader *reader, RecordLayout *layout, const ImportConvSettings *settings);
// Whether the delimited field of the definition is NULL.
bool FieldIsNull(const TextReader *reader, int32_t index, const uint32_t *text, int32_t length, const ConvDef *def,
                 const RecordLayout *layout, const ImportConvSettings *settings);

// UTF-8 text as a NUL-terminated UTF-16 column name of at most 128 units;
// a byte that is not UTF-8 is taken as Latin-1.
void Utf8ToWideName(char16_t *out, const char *text);
