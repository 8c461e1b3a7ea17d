// Reader of NRB dump streams shared by the loader's NRB input and the NRB
// tools: raw reads with offset tracking, version 1/2 checksum units,
// version 3/5 blocks, header fields and column descriptions. Records are
// not decoded here.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "libs/clientutil/compat.h"

enum : int {
    NRB_UNIT_SIZE = 8192,      // a version 1/2 unit: checksum word and data
    NRB_UNIT_DATA_SIZE = 8188, // data bytes of a full unit
    NRB_MAX_RECORD_LENGTH = 32768,
};

enum : uint32_t {
    NRB_HEADER_BLOCK = 1,
    NRB_RECORD_BLOCK = 2,
    NRB_IMPORT_DATA_BLOCK = 3,
    NRB_COMPRESSED_RECORD_BLOCK = 4,
};

enum : uint32_t {
    NRB_FIELD_CREATE_TEXT = 1,
    NRB_FIELD_COLUMN_SPECS = 2,
};

// "QV7 " read as a little-endian word.
constexpr uint32_t NRB_MAGIC = 0x20375651u;
// Bit 30 of the version word: checksums need not be verified.
constexpr uint32_t NRB_VERSION_NO_CHECKSUMS = 0x40000000u;
// Bit 31: data re-blocked by the import library for the server.
constexpr uint32_t NRB_VERSION_REBLOCKED = 0x80000000u;
constexpr uint32_t NRB_VERSION_MASK = 0x3FFFFFFFu;

struct nrb_reader {
    FILE *stream;
    int owns_stream;
    int error_number;
    char *error_text;
    uint32_t running_checksum;
    int unit_bytes_taken;
    int64_t unit_number;
    int64_t offset;
    int at_end;
    int verify;
    uint32_t given_checksum;
};

struct nrb_block {
    uint32_t type;
    int data_length;
    uint32_t given_checksum;
    uint32_t calculated_checksum;
    unsigned char *data; // data_length rounded up to 4 bytes, or null
};

int nrb_reader_attach(FILE *stream, nrb_reader *reader);
int nrb_reader_open(const char *path, nrb_reader *reader);
void nrb_reader_close(nrb_reader *reader);

size_t nrb_reader_read(nrb_reader *reader, void *buffer, size_t n);
size_t nrb_reader_read_bytes(nrb_reader *reader, void *buffer, size_t n);
// Version 1/2 data through the checksum units; bytes delivered or -1 after a
// checksum mismatch. Callers keep word alignment within a unit.
int64_t nrb_reader_read_checksummed(nrb_reader *reader, void *buffer, size_t n);
// One version 3/5 block: 1 a block, 0 end of stream, -2 checksum mismatch
// (the data is freed, the checksums kept), -1 an error written to errbuf.
// With verify off a mismatching block is delivered (1) with both checksums.
int nrb_reader_read_block(nrb_reader *reader, nrb_block *block, char *errbuf, size_t errbuf_size);
void nrb_block_free(nrb_block *block);
int64_t nrb_reader_skip(nrb_reader *reader, int64_t n);

// Continues the first unit of a version 1/2 stream whose first two words
// (checksum and version) the caller has read raw.
void nrb_reader_continue_first_unit(nrb_reader *reader, uint32_t first_checksum, uint32_t version_word);

const unsigned char *nrb_find_field(const unsigned char *fields, size_t length, uint32_t tag,
                                    uint32_t *field_length);
uint32_t nrb_checksum(const void *bytes, size_t length);

void nrb_reader_set_error(nrb_reader *reader, const char *format, ...) COMPAT_PRINTF_LIKE(2, 3);
void nrb_reader_set_out_of_memory(nrb_reader *reader);
void nrb_reader_print_error(const nrb_reader *reader, const char *prefix, FILE *out);

// Writes the SQL text of a column descriptor and gives the slot width and
// alignment of its values in a record. The width comes from the file, so it
// is computed in 64 bits: a damaged CHAR precision times four bytes per
// character does not fit an int, and callers refuse what no record can hold.
void nrb_type_description(int type, int precision, int scale, int charset, char *text, size_t size,
                          int64_t *width, int *alignment);
const char *nrb_charset_name(int charset);
int nrb_charset_char_width(int charset);
const char *nrb_interval_field_name(int field_bit);
void nrb_interval_description(int word, char *text, size_t size);
char *nrb_format_text(const char *format, va_list args) COMPAT_PRINTF_LIKE(1, 0);

// Little-endian word at p (any alignment).
inline uint32_t nrb_get_word(const void *p)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
