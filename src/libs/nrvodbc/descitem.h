// One numbered record of a descriptor, and the list operations that the
// protocol, statement and fetch layers use on it.
#pragma once

#include <cstdint>

#include "libs/nrvodbc/desc.h"

struct DbcRecord;
struct StmtRecord;
struct WireSession;
struct DescItem;

constexpr int DESC_TEXT_SIZE = 2049;

// Writes one parameter value element into the session's output (check 0),
// or only validates the row's value (check 1).
typedef int16_t (*ParamEncoder)(DbcRecord *dbc, WireSession *session, DescItem *apd_item, int64_t row,
                                int check);

struct DescItem {
    DescItem *next;
    DescItem *linked_record;
    int16_t record_number;
    int32_t delivered_offset;
    int32_t piece_length;
    // A value read as wide text in pieces: the UTF-16 units that remain from
    // the offset units_offset on, so that no piece decodes the rest again.
    // Valid only while delivered_offset equals units_offset (never at 0);
    // cleared with delivered_offset when a row becomes current.
    int32_t units_offset;
    int32_t units_left;
    int32_t column_size;
    int32_t case_sensitive;
    int16_t concise_type;
    void *data_ptr;
    int32_t buffer_length;
    int16_t interval_code;
    int32_t interval_precision;
    int32_t display_size;
    int16_t fixed_prec_scale;
    void *indicator_ptr;
    uint32_t length;
    int16_t nullable;
    int32_t radix;
    int32_t octet_length;
    void *octet_length_ptr;
    int32_t saved_length;
    int16_t parameter_type;
    int16_t precision;
    int16_t scale;
    int16_t searchable;
    int16_t type;
    int16_t unnamed;
    int16_t unsigned_;
    int16_t updatable;
    ParamEncoder parameter_encoder;
    void *column_decoder;          // chosen by the column delivery on first use
    void *saved_data_ptr;
    int32_t data_put_so_far;
    int32_t bound;
    // The texts last: a fresh record clears the fields above and only the
    // first byte of each text (some 20 KB that every result column would
    // otherwise clear, twice per query).
    char base_column_name[DESC_TEXT_SIZE];
    char base_table_name[DESC_TEXT_SIZE];
    char label[DESC_TEXT_SIZE];
    char literal_prefix[DESC_TEXT_SIZE];
    char literal_suffix[DESC_TEXT_SIZE];
    char local_type_name[DESC_TEXT_SIZE];
    char name[DESC_TEXT_SIZE];
    char schema_name[DESC_TEXT_SIZE];
    char table_name[DESC_TEXT_SIZE];
    char type_name[DESC_TEXT_SIZE];
};

DescItem *find_desc_item(DescRecord *desc, int record_number);
// A blank record from the heap (every number zero, every text empty), or
// null when memory ran out; free it with FreeMem like any other.
DescItem *alloc_desc_item();
// Every number zero, every text empty: the fields before the texts and the
// first byte of each, not the 20 KB of text.
void blank_desc_item(DescItem *item);
// Blanks the record, numbers it, and raises the descriptor's count.
// init_desc_item without the blanking, for an item from alloc_desc_item.
void number_desc_item(DescRecord *desc, DescItem *item, int record_number);
void init_desc_item(DescRecord *desc, DescItem *item, int record_number);
// Appends a record at the end of the descriptor's list.
void append_desc_item(DescRecord *desc, DescItem *item);
// For a descriptor of the given kind: forgets every record's implementation
// partner and column decoder.
void unbind_desc_items(DescRecord *desc, uint32_t kind);
