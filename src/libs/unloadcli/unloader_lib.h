// The unloader library: writes the result of a query to a file through the
// server's EXPORT statement. The server formats the data (text by a field
// format, or the NRB dump format, plain or compressed); the client hands the
// fetched blocks to an output without copying them.
//
// One thread drives an unload; only unloader_abort may come from another
// thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "libs/clientutil/utilmem.h"
#include "libs/lulcommon/lul_diag.h"

enum : int32_t {
    UNLOADER_BUFFER_SIZE = 0x20000,
};

// One fetched row, shared by the chunks that point into it.
struct unloader_buffer {
    unsigned char *data;
    int32_t length;
    int32_t record_count;
    std::atomic<int32_t> references;
};

// What an output receives: a piece of a fetched buffer, holding a reference.
struct unloader_chunk {
    unloader_buffer *buffer;
    const unsigned char *data;
    int32_t length;
};

const unsigned char *unloader_chunk_data(const unloader_chunk *chunk);
int32_t unloader_chunk_length(const unloader_chunk *chunk);
void unloader_chunk_release(unloader_chunk *chunk);

struct unloader_output {
    void *state;
    // Takes over the chunk (releases it, also on failure); bytes written,
    // or negative on failure.
    int (*write)(unloader_output *output, unloader_chunk *chunk);
    int (*flush)(unloader_output *output);
    void (*free)(unloader_output *output);
    const char *(*error_text)(unloader_output *output);
    // Optional, for outputs with a buffer of their own: room for a fetched
    // row of length bytes where the output's next bytes go, starting lead
    // bytes early (over bytes already written, which commit puts back).
    // Null when there is none now (*failed says whether that is an error);
    // each room is followed by one commit of the bytes that stay (0: none).
    unsigned char *(*reserve)(unloader_output *output, size_t lead, size_t length, int *failed);
    int (*commit)(unloader_output *output, size_t length);
};

struct unloader_ctx;
typedef void (*unloader_progress_fn)(void *user, int64_t records_written, int64_t bytes_written);

struct unloader_ctx {
    char *date_format;
    char *time_format;
    char *timestamp_format;
    char *null_value;
    int32_t trim_char;
    int32_t trim_varchar;
    int32_t implied_dp;
    int32_t field_separator;
    int32_t record_terminator;
    int32_t naive_delimiting;
    int32_t decimal_point;
    int32_t thousand_separator;
    int32_t quote_char;
    char *format_string;
    int32_t text_mode;
    DynString header_row;
    int32_t header_state;
    char *charset_name;
    int64_t records_written;
    int64_t bytes_written;
    unloader_progress_fn progress;
    void *progress_user;
    // Where unloader_read stands: the rest of the current block's data and
    // the offset of the next block in the current buffer.
    const unsigned char *read_data;
    int32_t read_length;
    int32_t read_offset;
    unloader_buffer *read_buffer;
    int32_t read_end;
    std::atomic<int32_t> abort_flag;
    pthread_t unloading_thread;
    lul_diag diag;
    void *connection;  // SQLHDBC, not owned
    void *export_stmt; // SQLHSTMT
};

int unloader_init(unloader_ctx *ctx);
int unloader_destroy(unloader_ctx *ctx);

void unloader_set_trim_char(unloader_ctx *ctx, int32_t value);
void unloader_set_trim_varchar(unloader_ctx *ctx, int32_t value);
void unloader_set_implied_dp(unloader_ctx *ctx, int32_t value);
void unloader_set_field_separator(unloader_ctx *ctx, int32_t code_point);
void unloader_set_quote_char(unloader_ctx *ctx, int32_t code_point);
void unloader_set_naive_delimiting(unloader_ctx *ctx, int32_t value);
int unloader_set_null_value(unloader_ctx *ctx, const char *text);
int unloader_set_date_format(unloader_ctx *ctx, const char *text);
int unloader_set_time_format(unloader_ctx *ctx, const char *text);
int unloader_set_timestamp_format(unloader_ctx *ctx, const char *text);

enum : int {
    UNLOADER_MODE_FORMAT = 0,
    UNLOADER_MODE_NRB = 1,
    UNLOADER_MODE_COMPRESSED_NRB = 2,
};

int unloader_setup(unloader_ctx *ctx, void *connection, const char *query, const char *charset_name,
                   const char *format_string, int mode);
int unloader_setup_nrb(unloader_ctx *ctx, void *connection, const char *query);
int unloader_setup_compressed_nrb(unloader_ctx *ctx, void *connection, const char *query);
int unloader_setup_default_format(unloader_ctx *ctx, void *connection, const char *query, const char *charset_name);
// The header row converted by the server into the export's character set;
// the full size (which may exceed the buffer), or -1.
int unloader_column_header(unloader_ctx *ctx, void *buffer, int size);

void unloader_set_progress_callback(unloader_ctx *ctx, unloader_progress_fn fn, void *user);
int unloader_run(unloader_ctx *ctx, unloader_output *output);
int unloader_read(unloader_ctx *ctx, void *buffer, int size);
void unloader_abort(unloader_ctx *ctx);
int64_t unloader_get_records(unloader_ctx *ctx);
int64_t unloader_get_bytes(unloader_ctx *ctx);
const char *unloader_get_format_string(unloader_ctx *ctx);
int unloader_next_diag(unloader_ctx *ctx, lul_diag_record *record);

// The file output on a stream that the caller keeps and closes.
int unloader_file_output_init(unloader_output *output, FILE *stream);
void unloader_file_output_free(unloader_output *output);
// The file output on a path. An existing file is replaced only by
// unloader_file_output_finish after a successful unload: until then the data
// go to a temporary file beside it, which free removes.
int unloader_file_output_open(unloader_output *output, const char *path, char *errbuf, int errbuf_size);
int unloader_file_output_finish(unloader_output *output);
