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
