// Import/export library: the field conversions.
//
// Every file field paired with a table column gets two routines, chosen
// once from the pair (field type, column type) when the format is read:
// ToColumn turns the field's bytes of the current record into the column's
// value in the row buffer (imports), ToField the column's value into the
// field's bytes (exports). A pair that cannot convert is refused at
// selection with a FATAL ERROR, before any record moves; a value that
// cannot convert is one ERROR message, the routine returns its status (-2)
// and leaves 0 in its destination (day 1 for a DATE).
//
// What the routines see:
//   binary integer and float fields   little-endian bytes in FieldData
//   packed decimal fields             FieldLen raw bytes in FieldData
//   character fields, import          CHAR/VARCHAR columns: FieldChars
//                                     32-bit code points; other columns:
//                                     NUL-terminated text
//   character fields, export          NUL-terminated text written to
//                                     FieldData: a fixed-width field
//                                     (FieldLen > 0) exactly FieldLen
//                                     bytes, blank-padded; FieldData then
//                                     holds FieldLen + 1 bytes, and 201
//                                     for a variable-width field
//   column values                     ColData in the server's encodings
//                                     (export CHAR/VARCHAR: NUL-terminated)
// A number or date whose text does not fit a fixed-width field is reported
// (331, or 381 for dates and times) and the field left blank: never cut.
#pragma once

#include "libs/ie/impexp_records.h"

#include <cstdint>

// Field types of a stored format's field rows.
enum : uint8_t {
    FIELD_CHAR = 1,        // fixed width
    FIELD_INT1 = 2,
    FIELD_INT2 = 3,
    FIELD_INT4 = 4,
    FIELD_INT8 = 5,
    FIELD_FLOAT4 = 6,
    FIELD_FLOAT8 = 7,
    FIELD_NCHAR = 8,       // n-byte character, character columns only
    FIELD_PACKED = 9,
    FIELD_YYMMDD = 20,
    FIELD_YYYYMMDD = 21,
    FIELD_DDMMYY = 22,
    FIELD_DDMMYYYY = 23,
    FIELD_HHMMSS = 40,
    FIELD_HHMM = 41,
    FIELD_VARCHAR = 50,    // a stored character field of length 0
};

// The server's time and timestamp types with a zone: converted as 10 and 11.
enum : int16_t {
    COLUMN_TIME_ZONE = 15,
    COLUMN_TIMESTAMP_ZONE = 16,
};

// Encodes the FieldChars code points of FieldData into the column's set
// (ColData, ConvLen): 302 for a character the set lacks, 301 for a value
// cut to the column unless truncate; data_length is the field's length for
// that message.
int16_t EncodeCharacterField(ImpExpHandle *handle, ConvDef *def, int32_t data_length, bool truncate);

// Chooses the definition's ToColumn and ToField. 0, or the status of the
// FATAL ERROR it posted (280 to 292, 907) with both routines left unset.
int16_t SelectConversions(ImpExpHandle *handle, ConvDef *def);

// EBCDIC (code page 500) of a printable ASCII byte, in place; the vertical
// bar becomes 0x6A, the grave accent and every other byte the blank 0x40.
void AsciiToEbcdic(unsigned char *byte);
// The inverse: a byte that no printable character maps to becomes a blank.
void EbcdicToAscii(unsigned char *byte);
