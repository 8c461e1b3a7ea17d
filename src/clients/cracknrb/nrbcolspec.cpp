/*
 * Turns the column section of an NRB header into a table of column codes, lengths and record
 * offsets, and prints it. The parser appends to the layout, so nrbspec_reset must run before each
 * parse; it walks the 16-byte column specs in order, keeping a running offset that starts after
 * the length word and the bitmap. The layout does not copy the create text but points into the
 * caller's header, which must therefore outlive any printing.
 */
#include "clients/cracknrb/nrbcolspec.h"

#include <cstring>

#include "libs/clientutil/compat.h"
#include "libs/lulcommon/nrb_reader.h"

void nrbspec_reset(nrbspec_layout *layout)
{
    layout->column_count = 0;
    layout->varchar_count = 0;
    layout->bitmap_size = 0;
    layout->create_text = nullptr;
    layout->create_text_length = 0;
}

int nrbspec_column_count(const nrbspec_layout *layout)
{
    return layout->column_count;
}

int nrbspec_varchar_count(const nrbspec_layout *layout)
{
    return layout->varchar_count;
}

int nrbspec_bitmap_size(const nrbspec_layout *layout)
{
    return layout->bitmap_size;
}

const char *nrbspec_code_name(int code)
{
    switch (code) {
    case NRBSPEC_CHAR: return "sql_char";
    case NRBSPEC_VARCHAR: return "sql_varchar";
    case NRBSPEC_NUMERIC: return "sql_numeric";
    case NRBSPEC_DECIMAL: return "sql_decimal";
    case NRBSPEC_BIGINT: return "sql_bigint";
    case NRBSPEC_INTEGER: return "sql_integer";
    case NRBSPEC_SMALLINT: return "sql_smallint";
    case NRBSPEC_TINYINT: return "sql_tinyint";
    case NRBSPEC_FLOAT: return "sql_float";
    case NRBSPEC_REAL: return "sql_real";
    case NRBSPEC_DOUBLE: return "sql_double";
    case NRBSPEC_DATE: return "sql_date";
    case NRBSPEC_TIME: return "sql_time";
    case NRBSPEC_TIMESTAMP: return "sql_timestamp";
    case NRBSPEC_INTERVAL: return "sql_interval";
    default: return "maverick";
    }
}

namespace {

// Rounds up to a multiple of alignment: 13 with 4 gives 16 / 4 * 4 = 16, and 16 stays 16.
int align_to(int offset, int alignment)
{
    return alignment > 1 ? (offset + alignment - 1) / alignment * alignment : offset;
}

} // namespace

int nrbspec_parse(nrbspec_layout *layout, int version, char *header, int64_t length, FILE *out)
{
    if (version != 1 && version != 2) {
        compat_fprintf(out, "NRB version number (%d) not recognised\n", version);
        return -1;
    }
    if (length < 8) {
        compat_fprintf(out, "NRB header of %lld bytes is too short\n", (long long)length);
        return -1;
    }
    int32_t text_length = int32_t(nrb_get_word(header));
    // The text is padded to a multiple of 4: length 5 takes 8 bytes, which puts the spec length at
    // byte 12 and the specs at byte 16. The sum is 64-bit, so a huge length cannot wrap round and
    // pass the check below.
    int64_t text_padded = (int64_t(text_length) + 3) & ~int64_t(3);
    if (text_length < 0 || 4 + text_padded + 4 > length) {
        compat_fprintf(out, "NRB create text length %d does not fit in the header\n", text_length);
        return -1;
    }
    int32_t spec_length = int32_t(nrb_get_word(header + 4 + text_padded));
    const char *specs = header + 8 + text_padded;
    int64_t spec_room = length - 8 - text_padded;
    if (spec_length < 0 || spec_length > spec_room) {
        compat_fprintf(out, "NRB column spec length %d does not fit in the header\n", spec_length);
        return -1;
    }
    int columns = spec_length / 16;
    if (columns > NRBSPEC_MAX_COLUMNS) {
        compat_fprintf(out, "NRB colspec has more than 1000 columns (%d)\n", columns);
        return -1;
    }
    // Must come after the spec length is read: when the text length is a multiple of 4 there is no
    // padding, and this byte is the first of that word.
    header[4 + text_length] = '\0';
    layout->create_text = header + 4;
    layout->create_text_length = text_length;
    // One bit per column, in whole 4-byte words: 33 columns need 2 words, so 8 bytes.
    layout->bitmap_size = (columns + 31) / 32 * 4;
    int offset = layout->bitmap_size + 4;
    for (int i = 0; i < columns; ++i) {
        const char *spec = specs + 16 * i;
        int type = int(nrb_get_word(spec));
        int len = int(nrb_get_word(spec + 4));
        int scale = int(nrb_get_word(spec + 8));
        int code = NRBSPEC_MAVERICK;
        int size = 0;
        int alignment = 4;
        switch (type) {
        case 5:
            // For type 5 the scale is a flag: nonzero means len bytes inside the record, zero an
            // 8-byte slot whatever len says.
            if (scale != 0) {
                // The length comes from the file; summing a damaged one
                // would overflow the offsets of the columns after it.
                if (len < 0 || len > NRB_MAX_RECORD_LENGTH) {
                    compat_fprintf(out, "Field %d of NRB colspec has length %d, which no record can hold\n",
                                   i + 1, len);
                    return -1;
                }
                code = NRBSPEC_CHAR;
                size = len;
                alignment = 1;
            } else {
                code = NRBSPEC_VARCHAR;
                size = 8;
            }
            break;
        case 6:
        case 7:
            // A length of 10 or more takes 8 bytes, but becomes bigint only with scale 0: type 6
            // with length 12 and scale 2 stays numeric in 8 bytes.
            code = len >= 10 && scale == 0 ? NRBSPEC_BIGINT : type == 6 ? NRBSPEC_NUMERIC : NRBSPEC_DECIMAL;
            size = len >= 10 ? 8 : 4;
            break;
        case 8: code = NRBSPEC_INTEGER, size = 4; break;
        case 9:
            if (len > 3) {
                code = NRBSPEC_SMALLINT, size = 2, alignment = 2;
            } else {
                code = NRBSPEC_TINYINT, size = 1, alignment = 1;
            }
            break;
        case 10: code = NRBSPEC_FLOAT, size = 8; break;
        case 11: code = NRBSPEC_REAL, size = 4; break;
        case 12: code = NRBSPEC_DOUBLE, size = 8; break;
        case 13: code = NRBSPEC_DATE, size = 4; break;
        case 14:
        case 16: code = NRBSPEC_TIME, size = 4; break;
        case 15:
        case 17: code = NRBSPEC_TIMESTAMP, size = 8; break;
        case 18: code = NRBSPEC_INTERVAL, size = (len & 0x3000) ? 4 : 8; break;
        default:
            // The columns before the bad one stay counted in the layout after this failure.
            compat_fprintf(out, "Field %d of NRB colspec has maverick NRB type %d\n", i + 1, type);
            return -1;
        }
        // After a 5-byte char at offset 8, a smallint goes to 14 and an integer to 16. Columns of
        // 8 bytes are aligned to 4 only.
        offset = align_to(offset, alignment);
        nrbspec_column &c = layout->columns[layout->column_count++];
        c.code = code;
        c.length = len;
        c.scale = scale;
        c.offset = offset;
        c.format = nullptr;
        // The division is exact, because a varchar slot is aligned to 4 bytes.
        if (code == NRBSPEC_VARCHAR)
            layout->varchar_offsets[layout->varchar_count++] = offset / 4;
        offset += size;
    }
    return 0;
}

void nrbspec_print(const nrbspec_layout *layout, FILE *out)
{
    if (layout->create_text && layout->create_text_length > 0)
        compat_fprintf(out, "%s\n", layout->create_text);
    for (int i = 0; i < layout->column_count; ++i) {
        const nrbspec_column &c = layout->columns[i];
        compat_fprintf(out, "typ = %15s len =%5d, scale =%2d, offset =%3d", nrbspec_code_name(c.code), c.length,
                       c.scale, c.offset);
        if (c.format)
            compat_fprintf(out, " format = %s", c.format);
        compat_fprintf(out, "\n");
    }
}
