// Column layout of a version 1/2 NRB header, as the inspector prints it.
#pragma once

#include <cstdint>
#include <cstdio>

enum : int { NRBSPEC_MAX_COLUMNS = 1000 };

enum NrbSpecCode : int {
    NRBSPEC_MAVERICK = 0,
    NRBSPEC_CHAR,
    NRBSPEC_VARCHAR,
    NRBSPEC_NUMERIC,
    NRBSPEC_DECIMAL,
    NRBSPEC_BIGINT,
    NRBSPEC_INTEGER,
    NRBSPEC_SMALLINT,
    NRBSPEC_TINYINT,
    NRBSPEC_FLOAT,
    NRBSPEC_REAL,
    NRBSPEC_DOUBLE,
    NRBSPEC_DATE,
    NRBSPEC_TIME,
    NRBSPEC_TIMESTAMP,
    NRBSPEC_INTERVAL,
};

struct nrbspec_column {
    int code;
    int length;
    int scale;
    int offset; // counts the record's length word
    const char *format; // never set by the inspector
};

// Rebuilt for each file; nrbspec_reset clears every counter.
struct nrbspec_layout {
    nrbspec_column columns[NRBSPEC_MAX_COLUMNS];
    int column_count;
    int varchar_offsets[NRBSPEC_MAX_COLUMNS]; // in words
    int varchar_count;
    int bitmap_size;
    const char *create_text;
    int create_text_length;
};

void nrbspec_reset(nrbspec_layout *layout);
int nrbspec_column_count(const nrbspec_layout *layout);
int nrbspec_varchar_count(const nrbspec_layout *layout);
int nrbspec_bitmap_size(const nrbspec_layout *layout);
const char *nrbspec_code_name(int code);

// Parses a version 1/2 header (its bytes after the header-length word). The
// create text is terminated in place, so the header must be writable and one
// byte longer than its length. On failure the reason is printed on out and
// -1 returned.
int nrbspec_parse(nrbspec_layout *layout, int version, char *header, int64_t length, FILE *out);
void nrbspec_print(const nrbspec_layout *layout, FILE *out);
