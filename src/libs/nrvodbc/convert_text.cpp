#include "libs/nrvodbc/convert_text.h"

#include <algorithm>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/convert.h"
#include "libs/nrvodbc/copyout.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/euc.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/stmt.h"

namespace {

// What remains of the value: character and binary values carry their
// length in front (at the value's start, before the read offset), dates and
// intervals are text of exactly the column size.
struct Remaining {
    const char *bytes;
    int32_t count;
};

Remaining remaining_of(const ColumnTarget *t, const char *value)
{
    const DescItem *ird = t->ird;
    int32_t done = std::max(ird->delivered_offset, 0);
    switch (ird->type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_BINARY: case SQL_VARBINARY: {
        int32_t full;
        memcpy(&full, value - done, 4);
        return {value + 4, std::max(full - done, 0)};
    }
    default:
        return {value, std::max(ird->column_size - done, 0)};
    }
}

int32_t trimmed(const ColumnTarget *t, const char *text, int32_t count)
{
    if (t->dbc && t->dbc->no_trim)
        return count;
    while (count > 0 && text[count - 1] == ' ')
        --count;
    return count;
}

int16_t text_to_text(const ColumnTarget *t, const char *value, int wide)
{
    Remaining r = remaining_of(t, value);
    int32_t count = trimmed(t, r.bytes, r.count);
    int32_t delivered = -1;
    int32_t delivered_units = 0;
    // The copy stops at the end of the buffer (it is asked for no full
    // length): each piece decodes only itself.
    int rc = copy_server_text_piece(nullptr, t->stmt, t->data, t->capacity, nullptr, r.bytes, count, &delivered, 1,
                                    wide, &delivered_units);
    DescItem *ird = t->ird;
    ird->piece_length = delivered;
    if (rc < 0)
        return SQL_ERROR;
    if (wide) {
        // The units of the rest are counted once, at the first piece, and
        // then taken down by those of each piece delivered.
        const int32_t done = std::max(ird->delivered_offset, 0);
        int32_t units = done > 0 && done == ird->units_offset ? ird->units_left
                                                               : wide_units_of_utf8(t->stmt, r.bytes, count);
        set_target_length(t, 2 * static_cast<int64_t>(units));
        if (delivered > 0 && delivered < count) {
            ird->units_offset = done + delivered;
            // From a Unicode server the copy decoded the piece as UTF-8 and
            // counted its units as it wrote them.
            const bool decoded_utf8 = t->stmt && t->stmt->dbc && t->stmt->dbc->unicode_server;
            ird->units_left =
                units - (decoded_utf8 ? delivered_units : wide_units_of_utf8(t->stmt, r.bytes, delivered));
        } else {
            ird->units_offset = 0;
        }
    } else {
        // Only what was stored is translated; the full length may exceed the buffer.
        if (t->data && t->capacity > 0 && t->dbc && t->dbc->translate_option == 1) {
            int32_t stored = static_cast<int32_t>(strnlen(t->data, static_cast<size_t>(t->capacity)));
            euc_to_local_if_needed(t->dbc, t->data, stored, t->capacity);
        }
        set_target_length(t, count);
    }
    return static_cast<int16_t>(rc);
}

int16_t bytes_to_hex(const ColumnTarget *t, const char *value, int wide)
{
    Remaining r = remaining_of(t, value);
    int rc = copy_hex_text(nullptr, t->stmt, t->data, t->capacity, nullptr, reinterpret_cast<const uint8_t *>(r.bytes),
                           r.count, 1, wide);
    set_target_length(t, static_cast<int64_t>(r.count) * (wide ? 4 : 2));
    int32_t fitting = wide ? (t->capacity - 2) / 4 : (t->capacity - 1) / 2;
    t->ird->piece_length = std::min(r.count, std::max(fitting, 0));
    if (rc != 0)
        return report_truncated(t->stmt);
    return SQL_SUCCESS;
}

} // namespace

int16_t conv_text_to_char(const ColumnTarget *target, const char *value) { return text_to_text(target, value, 0); }

int16_t conv_text_to_wchar(const ColumnTarget *target, const char *value) { return text_to_text(target, value, 1); }

int16_t conv_text_to_binary(const ColumnTarget *target, const char *value)
{
    Remaining r = remaining_of(target, value);
    int rc = copy_out_truncating(nullptr, target->stmt, target->data, target->capacity, nullptr, r.bytes, r.count, 0);
    target->ird->piece_length = std::min(r.count, std::max(target->capacity, 0));
    set_target_length(target, r.count);
    return static_cast<int16_t>(rc);
}

int16_t conv_bytes_to_binary(const ColumnTarget *target, const char *value)
{
    return conv_text_to_binary(target, value);
}

int16_t conv_bytes_to_hex_char(const ColumnTarget *target, const char *value)
{
    return bytes_to_hex(target, value, 0);
}

int16_t conv_bytes_to_hex_wchar(const ColumnTarget *target, const char *value)
{
    return bytes_to_hex(target, value, 1);
}
