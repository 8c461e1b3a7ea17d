// The loader library: streams a file into one table through the server's
// IMPORT statement. The server parses and converts the records; the client
// sends a header (character set, field format, record options) and then the
// input in large blocks, never copying them. The whole load is one
// transaction that ends with a commit or a rollback.
//
// One thread drives a load; only loader_abort may come from another thread,
// from the set-up on.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "libs/lulcommon/lul_diag.h"

struct loader_ctx;

enum : int32_t {
    LOADER_BLOCK_PAYLOAD = 0x1400000,  // 20 MiB: the most a data block carries
    LOADER_BLOCK_HEADER_SIZE = 12,     // kept vacant before every block's data
    LOADER_NRB_BLOCK_PAYLOAD = 0x2800000,
    LOADER_UNLIMITED_ERRORS = 2147483647,
};

// State callback numbers.
enum : int {
    LOADER_STATE_ROLLING_BACK = 1,
    LOADER_STATE_ROLLED_BACK = 2,
    LOADER_STATE_UPDATING_STATISTICS = 3,
    LOADER_STATE_STATISTICS_UPDATED = 4,
    LOADER_STATE_FLUSHING = 5,
    LOADER_STATE_COMPLETE = 6,
};

typedef void (*loader_progress_fn)(loader_ctx *ctx, int64_t records_loaded, int64_t bytes_sent, void *user);
// Called before a step (result 0) and after it (with its result).
typedef void (*loader_state_fn)(loader_ctx *ctx, void *user, int state, int result);

// An import block under construction: its data start 12 bytes into the
// allocation so that the block header can be written in front of them.
struct loader_block {
    unsigned char *start;
    unsigned char *data;
    int32_t capacity; // payload capacity + 12
    int32_t length;   // payload bytes
    int32_t whole;    // the data begin with their own block header
    size_t mapping;   // bytes mapped at start (a file read in place); 0: start is from malloc
};

int loader_block_init(loader_block *block, int32_t payload_capacity);
int loader_block_append(loader_block *block, const void *bytes, int32_t length);
void loader_block_free(loader_block *block);
// The IMPORT header that loader_setup sends, built from the context's
// options into a new block; -1 when memory runs out.
int loader_header_block(loader_ctx *ctx, const char *charset_name, const char *format, loader_block *block);

// Where loader_run reads its data.
struct loader_input {
    // >0: a block of that many payload bytes, which the caller sends and
    // frees; 0: end of data; -1: failure.
    int (*read)(loader_input *input, loader_block *block);
    void (*close)(loader_input *input);
    int (*error_number)(loader_input *input);
    const char *(*error_text)(loader_input *input);
    int (*at_end)(loader_input *input);
    void *state;
};

// Read only by the CSV format-string builder.
struct loader_conv_options {
    int32_t naive_delimiting;
    int32_t *field_separator; // zero-terminated code points
    int32_t record_terminator;
    int32_t quote_char;
    int32_t currency_symbol;
    int32_t decimal_point;
    int32_t thousand_separator;
    int32_t char_for_unknown;
    char *null_value;
    int32_t pad_short_records;
    int32_t trim_varchars;
    int32_t truncate_strings;
    int32_t blank_as_empty;
    int32_t load_no_nulls;
    char *date_format;
    char *time_format;
    char *timestamp_format;
    int32_t min_year;
    int32_t implied_dp;
    int32_t separator_terminated;
    int32_t preserve_leading_spaces;
    int32_t truncate_long_records;
    int32_t *exclude_fields;
    int32_t exclude_count;
    int32_t exclude_capacity;
    int32_t int_allow_decimals;
};

struct loader_ctx {
    void *connection;  // SQLHDBC, not owned
    char *table_name;  // as given
    char *quoted_table; // "SCHEMA"."TABLE", used in every statement
    int setup_done;
    int finished;
    // The load's rows were committed: a failure after that (updating the
    // statistics) leaves them in the table.
    int committed;
    void *import_stmt; // SQLHSTMT
    int64_t records_loaded;
    int64_t rows_imported;
    int64_t bytes_sent;
    int32_t conversion_errors;
    int32_t max_conversion_errors;
    // Conversion errors counted that came with no record of their own: the
    // driver keeps a bounded number of records per block and counts the rest.
    int64_t conversion_errors_unreported;
    // The driver hands out every record of an execution (lul_execdiag.h):
    // rejected records are taken from there, none of them lost.
    int32_t execution_diags;
    loader_conv_options conv;
    int32_t record_terminator;
    int32_t quote_char;
    int32_t max_records;
    int32_t skip_records;
    int32_t record_width;
    int32_t record_type;
    int32_t block_input;
    char *format_string;
    int32_t no_checksums;
    loader_progress_fn progress;
    void *progress_user;
    loader_state_fn state;
    void *state_user;
    int32_t truncate_table;
    int32_t update_statistics;
    loader_input *input;
    int64_t input_wait_time; // microseconds spent in the input's read
    uint32_t saved_autocommit;
    std::atomic<int32_t> abort_flag;
    pthread_t loading_thread;
    // Guards the import statement and the loading thread against an abort
    // from another thread while the load is being set up.
    std::mutex abort_mutex;
    loader_block pending;
    int32_t pending_in_use;
    // NRB data sent: the server names a rejected NRB record by its offset in
    // the payloads sent, without its bytes, which are looked up here: the
    // block being sent, and the end of the one before, where a record that
    // goes on into this block begins.
    const unsigned char *sent_block;
    int32_t sent_block_length;
    int64_t sent_block_offset; // of sent_block[0] in the payloads
    unsigned char *sent_tail;  // the bytes just before sent_block_offset
    int32_t sent_tail_length;
    // A compressed record block being sent whole, whose rejected records
    // are found by their numbers, and the records of those sent before it.
    const unsigned char *sent_compressed;
    int32_t sent_compressed_length;
    int64_t sent_records_before;
    lul_diag diag;
};

int loader_init(loader_ctx *ctx);
int loader_destroy(loader_ctx *ctx);

int loader_setup(loader_ctx *ctx, void *connection, const char *table, const char *charset_name,
                 const char *format_string);
int loader_run(loader_ctx *ctx, loader_input *input);
// kind 0 append, 1 append and send, 2 append, send, finish and commit.
int loader_insert(loader_ctx *ctx, const void *bytes, int32_t length, int kind);
int loader_finish(loader_ctx *ctx);
int loader_commit(loader_ctx *ctx);
// Whether the load's rows were committed, also when a later step failed.
int loader_committed(const loader_ctx *ctx);
int loader_rollback(loader_ctx *ctx);
void loader_abort(loader_ctx *ctx);

void loader_get_counts(loader_ctx *ctx, int64_t *bytes_sent, int64_t *records_loaded);
void loader_get_final_counts(loader_ctx *ctx, int64_t *bytes_sent, int64_t *rows_imported);
int64_t loader_rows_imported(loader_ctx *ctx);
void loader_get_input_wait_time(loader_ctx *ctx, int64_t *wait_time);
int loader_next_diag(loader_ctx *ctx, lul_diag_record *record);
// The names of the set-up table's columns in order, in the locale's
// multibyte encoding, for telling which column a rejected record failed
// in; false when the table cannot be described.
bool loader_column_names(loader_ctx *ctx, std::vector<std::string> *names);

void loader_set_progress_callback(loader_ctx *ctx, loader_progress_fn fn, void *user);
void loader_set_state_callback(loader_ctx *ctx, loader_state_fn fn, void *user);

// Option setters: values are stored as given; text setters return -1 when
// memory runs out.
void loader_set_truncate_table(loader_ctx *ctx, int32_t value);
void loader_set_update_statistics(loader_ctx *ctx, int32_t value);
void loader_set_max_records(loader_ctx *ctx, int32_t value);
void loader_set_skip_records(loader_ctx *ctx, int32_t value);
void loader_set_max_conversion_errors(loader_ctx *ctx, int32_t value);
void loader_set_record_type(loader_ctx *ctx, int32_t value);
void loader_set_record_width(loader_ctx *ctx, int32_t value);
void loader_set_record_terminator(loader_ctx *ctx, int32_t value);
void loader_set_quote_char(loader_ctx *ctx, int32_t value);
void loader_set_nrb_blocks(loader_ctx *ctx, int32_t value);
void loader_set_no_checksums(loader_ctx *ctx, int32_t value);
int loader_set_date_format(loader_ctx *ctx, const char *text);
int loader_set_time_format(loader_ctx *ctx, const char *text);
int loader_set_timestamp_format(loader_ctx *ctx, const char *text);
int loader_set_null_value(loader_ctx *ctx, const char *text);
void loader_set_naive_delimiting(loader_ctx *ctx, int32_t value);
void loader_set_implied_dp(loader_ctx *ctx, int32_t value);
int loader_set_field_separator(loader_ctx *ctx, int32_t code_point);
// The text in the locale's multibyte encoding; left unchanged when it
// cannot be decoded.
int loader_set_long_field_separator(loader_ctx *ctx, const char *text);
void loader_set_currency_symbol(loader_ctx *ctx, int32_t code_point);
void loader_set_decimal_point(loader_ctx *ctx, int32_t code_point);
void loader_set_thousand_separator(loader_ctx *ctx, int32_t code_point);
void loader_set_char_for_unknown(loader_ctx *ctx, int32_t code_point);
void loader_set_load_no_nulls(loader_ctx *ctx, int32_t value);
void loader_set_separator_terminated(loader_ctx *ctx, int32_t value);
void loader_set_pad_short_records(loader_ctx *ctx, int32_t value);
void loader_set_truncate_strings(loader_ctx *ctx, int32_t value);
void loader_set_trim_varchars(loader_ctx *ctx, int32_t value);
void loader_set_preserve_leading_spaces(loader_ctx *ctx, int32_t value);
void loader_set_truncate_long_records(loader_ctx *ctx, int32_t value);
// "3, 5,7": how many numbers were read; -1 for a bad list, -2 out of memory.
int loader_set_exclude_fields(loader_ctx *ctx, const char *list);
void loader_set_min_year(loader_ctx *ctx, int32_t value);
void loader_set_blank_as_empty(loader_ctx *ctx, int32_t value);
void loader_set_int_allow_decimals(loader_ctx *ctx, int32_t value);

// Inputs.

// NRB column descriptor: the form the format-string builder takes.
struct loader_column {
    int32_t type;
    int32_t scale;
    int32_t precision;
    int32_t charset;
};

int loader_file_input_init(loader_input *input, FILE *stream);
void loader_file_input_free(loader_input *input);
// Opens an NRB dump on the stream (the caller keeps the stream); 0, or -1
// with a text in errbuf.
int loader_nrb_input_init(loader_input *input, FILE *stream, char *errbuf, int errbuf_size);
int loader_nrb_input_describe(loader_input *input, int32_t *version, loader_column **columns, int32_t *count);
int32_t loader_nrb_input_version(loader_input *input);
// The dump header's create text, or null.
const char *loader_nrb_input_create_text(loader_input *input);

// loader_setup with the field format built here: from the table's column
// types (a CSV input) or from an NRB dump's columns.
int loader_setup_for_table(loader_ctx *ctx, void *connection, const char *table, const char *charset_name);
int loader_setup_nrb_types(loader_ctx *ctx, void *connection, const char *table, int32_t nrb_version,
                           loader_column *columns, int32_t count);
int loader_setup_nrb_input(loader_ctx *ctx, void *connection, const char *table, loader_input *input);
