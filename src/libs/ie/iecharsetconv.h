// Import/export library: character-set conversion streams.
//
// A data file is read through a stream that delivers its characters as
// 32-bit code points whatever the file's character set, converted by iconv
// to "UTF-32LE". It counts characters, lines and empty lines, knows the
// file offset of the next character, and can record the characters of the
// current record so that a rejected record is written again in the file's
// own set.
//
// Two modes, fixed before the first character is read:
// - convert-ahead: every 8192-byte block is converted at once; characters
//   are taken one at a time or up to a stop character. Delimited records
//   are read this way. A byte the set cannot decode is delivered as
//   0xFF000000 plus the byte.
// - direct: characters are converted on demand into the caller's array,
//   optionally within a byte limit, and raw bytes can be read between
//   them (binary fields of fixed-width records). An undecodable byte is
//   delivered as "?".
#pragma once

#include "libs/ie/impexp_records.h"

#include <iconv.h>

#include <cstdint>
#include <cstdio>

constexpr int32_t IECONV_BLOCK = 8192;
constexpr uint32_t IECONV_INVALID = 0xFF000000u; // status, and the top of an invalid-byte value

inline bool iecharsetconv_is_invalid(uint64_t c) { return c >= IECONV_INVALID && c <= (IECONV_INVALID | 0xFF); }

struct iecharsetconv_stream {
    FILE *file;
    uint8_t raw_buf[IECONV_BLOCK];
    int32_t raw_size;   // IECONV_BLOCK
    int32_t raw_pos;    // first raw byte not yet converted
    int32_t raw_len;    // valid bytes in raw_buf
    int64_t raw_offset; // file offset of raw_buf[0]
    uint32_t ahead[IECONV_BLOCK];
    int32_t ahead_pos, ahead_len, ahead_cap;
    uint32_t ahead_src[IECONV_BLOCK]; // raw_buf index of an invalid-byte entry
    int64_t err_offset;
    uint8_t err_byte;
    uint32_t err_status; // 0, or IECONV_INVALID once an invalid byte was met
    uint32_t *rec_chars; // convert-ahead recording
    int32_t rec_chars_len, rec_chars_cap;
    uint8_t *rec_bytes; // direct recording
    int32_t rec_bytes_len, rec_bytes_cap;
    bool recording;
    int64_t newlines;
    bool read_failed;
    int32_t read_errno;
    char *path; // set when the stream opened the file, which it then closes
    int64_t lines_begun;
    bool at_line_start;
    bool convert_ahead;
    bool eof;
    int64_t chars_read;
    int64_t empty_lines;
    bool use_iconv; // a set name was given; otherwise the locale's codeset is used
    iconv_t to_utf32;
    iconv_t from_utf32;
    char charset[65];
    bool buffered;

    ImpExpHandle *handle;
    bool bom_checked; // the first block was looked at for a byte-order mark
    bool file_ended;  // a read found the end of the file
    // Stop characters of recent read_until calls (a reader alternates
    // between a few sets): per byte value below 256, bit 1 a stop
    // character, bit 2 a line feed; larger ones aside.
    struct StopSet {
        int64_t key[3];
        uint8_t map[256];
        uint32_t big[2];
    } stop_sets[4];
    int32_t stop_set_count;
    int32_t stop_set_next;
    int32_t rec_mark; // ahead index from which the recording is still in ahead; -1: none
    iconv_t recount_cd; // "UTF-32LE" back to the set, for record_bytes; opened when first needed
    // The input offset counted back from the characters delivered: the set
    // to "UTF-32LE" again, and how far it got in the current block (-1: not
    // yet), so that the next count goes on from there.
    iconv_t offset_cd;
    int32_t offset_ahead;
    int32_t offset_raw;
    bool utf8; // the set is UTF-8: the bytes are counted from the characters
    // With track_record_start, each recording notes the input offset at
    // which it starts (-1 when it cannot be worked out).
    bool track_record_start;
    int64_t rec_start_offset;
};

// With a path the stream opens the file ("rb") and owns it; else it reads
// file and never closes it. A null or empty set name converts from the
// locale's codeset. Null after message 101, 242 or 225.
iecharsetconv_stream *iecharsetconv_open(ImpExpHandle *handle, const char *path, FILE *file, const char *charset);
void iecharsetconv_free(iecharsetconv_stream *stream);
// Ignored once a character has been read.
void iecharsetconv_set_convert_ahead(iecharsetconv_stream *stream, bool convert_ahead);

// The next character, or -1 at the end; *status IECONV_INVALID for an
// undecodable byte (its value delivered), else left alone.
int64_t iecharsetconv_getc(iecharsetconv_stream *stream, uint32_t *status);

// Direct mode: up to count characters, within limit raw bytes when limit
// is not negative; *bytes_used gets the bytes consumed. Convert-ahead mode
// takes count characters with getc (-1 past the end) and refuses a limit
// (-1). Returns the characters stored.
int32_t iecharsetconv_read(iecharsetconv_stream *stream, uint32_t *out, int32_t count, int32_t limit,
                           int32_t *bytes_used, uint32_t *status);
int32_t iecharsetconv_read_n(iecharsetconv_stream *stream, uint32_t *out, int32_t count, uint32_t *status);

// Appends characters to *array (length *used, room *capacity characters)
// until a stop character (consumed, not stored): the apostrophe or the
// double quote when asked, stop1 or stop2 when not negative. A full array
// grows when *may_grow (a failed growth clears it and sets *status -1);
// otherwise the characters are consumed and dropped. *taken gets the
// characters consumed before the stop. Returns the stop character, -1 at
// the end, or 0 when an undecodable byte (stored) ended the call with
// *status IECONV_INVALID.
int64_t iecharsetconv_read_until(iecharsetconv_stream *stream, uint32_t **array, int32_t *used, int32_t *capacity,
                                 bool *may_grow, int32_t *status, bool stop_apostrophe, bool stop_quote,
                                 int64_t stop1, int64_t stop2, int64_t *taken);

// Direct mode: the next raw byte, or -1 at the end.
int32_t iecharsetconv_getbyte(iecharsetconv_stream *stream);

void iecharsetconv_error(const iecharsetconv_stream *stream, uint32_t *status, int64_t *offset, uint8_t *byte);
// File offset of the next character not yet delivered; -1 when it cannot
// be worked out. In convert-ahead mode this converts the characters of the
// block delivered since the last call again.
int64_t iecharsetconv_input_offset(iecharsetconv_stream *stream);
int iecharsetconv_eof(const iecharsetconv_stream *stream);
// 0, or -1 when the offset cannot be reached.
int32_t iecharsetconv_seek(iecharsetconv_stream *stream, int64_t offset);
// 0; 1 after an earlier read failure; minus errno of a failed seek.
int32_t iecharsetconv_rewind(iecharsetconv_stream *stream);

int64_t iecharsetconv_chars_read(const iecharsetconv_stream *stream);
int64_t iecharsetconv_empty_lines(const iecharsetconv_stream *stream);
int64_t iecharsetconv_buffer_offset(const iecharsetconv_stream *stream);
// The line being read (lines begun so far).
int64_t iecharsetconv_line_number(const iecharsetconv_stream *stream);

void iecharsetconv_record_start(iecharsetconv_stream *stream);
void iecharsetconv_record_stop(iecharsetconv_stream *stream);
void iecharsetconv_record_clear(iecharsetconv_stream *stream);
// Writes the recording in the input's own set (undecodable bytes as they
// were, characters the set cannot encode as "?"). Returns the characters
// (convert-ahead) or bytes (direct) of the recording; -1 on a write error.
int64_t iecharsetconv_record_write(iecharsetconv_stream *stream, FILE *out);
// The bytes the recording takes in the input file; -1 when unknown.
int64_t iecharsetconv_record_bytes(iecharsetconv_stream *stream);
// Writes characters kept from an earlier recording as
// iecharsetconv_record_write writes the current one.
int64_t iecharsetconv_chars_write(iecharsetconv_stream *stream, const uint32_t *chars, int32_t count, FILE *out);
