// Descriptors: the four that every statement owns and those that an
// application allocates on a connection.
#pragma once

#include <cstdint>

#include "libs/nrvodbc/diag.h"

struct DbcRecord;
struct StmtRecord;
struct DescItem; // one numbered record; defined with the descriptor operations

enum {
    DESC_KIND_ARD = 0,
    DESC_KIND_IRD = 1,
    DESC_KIND_APD = 2,
    DESC_KIND_IPD = 3,
};

struct DescRecord {
    DbcRecord *dbc;
    StmtRecord *stmt;             // null for a descriptor the application allocated
    DescRecord *next;
    DiagList diags;
    uint32_t implicit;
    uint32_t kind;
    uint64_t array_size;
    void *array_status_ptr;
    void *bind_offset_ptr;
    uint32_t bind_type;
    int16_t count;
    void *rows_processed_ptr;
    DescItem *records;
    DescItem *pending_record;
};

// Releases every numbered record of the descriptor.
void free_desc_items(DescRecord *desc);

// A zero-filled record in no list; HY001 on the statement when it cannot be had.
DescItem *new_desc_item(StmtRecord *stmt, int record_number);
DescItem *find_ard_item(StmtRecord *stmt, int record_number);
// The record with that number, created when missing: appended on row
// descriptors, in record-number order on parameter descriptors. Null after
// posting HY001 (on the owning statement, else on the connection).
DescItem *get_or_add_desc_item(DescRecord *desc, int record_number);
DescItem *get_or_add_ard_item(StmtRecord *stmt, int record_number);

// Sets concise type, type and the fields that follow from the type.
void set_desc_record_type(DescItem *item, int16_t code, uint32_t kind);
// 0 when the record's type fields agree, else the number of the rule broken.
int check_desc_consistency(const DescItem *item, uint32_t kind);

// The workers behind SQLGetDescField(W), SQLSetDescField(W), SQLGetDescRec(W),
// SQLSetDescRec and SQLCopyDesc; the caller holds the connection's mutex
// (both connections' for a copy).
int16_t get_desc_field(DescRecord *desc, int16_t record_number, int16_t field, void *value, int32_t buffer_length,
                       int32_t *string_length, int wide);
int16_t set_desc_field(DescRecord *desc, int16_t record_number, int16_t field, void *value, int32_t buffer_length,
                       int wide);
int16_t get_desc_rec(DescRecord *desc, int16_t record_number, void *name, int16_t buffer_length,
                     int16_t *string_length, int16_t *type, int16_t *subtype, int64_t *length, int16_t *precision,
                     int16_t *scale, int16_t *nullable, int wide);
int16_t set_desc_rec(DescRecord *desc, int16_t record_number, int16_t type, int16_t subtype, int64_t length,
                     int16_t precision, int16_t scale, void *data, int64_t *string_length, int64_t *indicator);
int16_t copy_desc(DescRecord *source, DescRecord *target);
