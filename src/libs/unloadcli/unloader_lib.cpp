/*
 * Runs a query as an export statement over ODBC and turns the fetched rows into bytes. A set-up
 * call executes the statement and leaves it in the context; then unloader_run pushes the rows into
 * an output, or unloader_read lets the caller pull them. Both walk a row's blocks with next_block
 * and add to the same counters. Row buffers are reference counted, so a chunk can outlive the step
 * that fetched it. The file output writes to a caller's stream, or to a temporary file that takes
 * the target's name only at finish.
 */
#include "libs/unloadcli/unloader_lib.h"

#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "libs/clientutil/directfile.h"
#include "libs/clientutil/partfile.h"
#include "libs/lulcommon/lul_text.h"
#include "libs/lulcommon/nrb_reader.h"
#include "libs/unloadcli/unloader_fmt.h"
#include "libs/ziroduz/ravedevoz.h"

namespace {

SQLHDBC dbc_of(unloader_ctx *ctx)
{
    return static_cast<SQLHDBC>(ctx->connection);
}

SQLHSTMT stmt_of(unloader_ctx *ctx)
{
    return static_cast<SQLHSTMT>(ctx->export_stmt);
}

// Does nothing without a statement, and clears the handle afterwards, so a new set-up followed by
// unloader_destroy frees each statement once.
void free_export_statement(unloader_ctx *ctx)
{
    if (ctx->export_stmt) {
        SQLFreeStmt(stmt_of(ctx), SQL_CLOSE);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_of(ctx));
        ctx->export_stmt = nullptr;
    }
}

// Character-set names reach SQL unquoted, so only plain names are taken.
bool plain_charset_name(const char *name)
{
    if (!name || !*name)
        return false;
    for (const char *p = name; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// fetch_sub returns the count before the subtraction, so whoever sees 1 held the last reference
// and frees the data and the buffer. Null is accepted because the header row's chunk has no
// buffer.
void buffer_release(unloader_buffer *buffer)
{
    if (buffer && buffer->references.fetch_sub(1) == 1) {
        free(buffer->data);
        delete buffer;
    }
}

// Fetches the export's next row into data (UNLOADER_BUFFER_SIZE bytes): 1
// with its length and record count, 0 when no rows are left, -1 on failure.
int fetch_into(unloader_ctx *ctx, unsigned char *data, int32_t *length, int32_t *record_count)
{
    // Column 1 of an export row is its record count and column 2 its bytes. ODBC keeps the
    // addresses given at the bind and fills them during SQLFetch, so these variables must live
    // across the fetch.
    SQLBIGINT records = 0;
    SQLLEN records_length = 0, data_length = 0;
    const char *failure = nullptr;
    if (!SQL_SUCCEEDED(SQLBindCol(stmt_of(ctx), 1, SQL_C_SBIGINT, &records, sizeof records, &records_length)))
        failure = "unable to bind parameter 1 for export";
    else if (!SQL_SUCCEEDED(SQLBindCol(stmt_of(ctx), 2, SQL_C_BINARY, data, UNLOADER_BUFFER_SIZE, &data_length)))
        failure = "unable to bind parameter 2 for export";
    if (failure) {
        lul_diag_add_odbc(&ctx->diag, nullptr, ctx->connection, ctx->export_stmt, "%s", failure);
        return -1;
    }
    SQLRETURN rc = SQLFetch(stmt_of(ctx));
    // The fetch's records are taken before the unbinding below, which would
    // clear them.
    if (rc != SQL_SUCCESS && rc != SQL_NO_DATA)
        lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, ctx->export_stmt, "%s",
                          "unable to fetch from export statement");
    // The bindings point at this call's variables: they go with it.
    SQLFreeStmt(stmt_of(ctx), SQL_UNBIND);
    if (rc == SQL_NO_DATA)
        return 0;
    // SQL_SUCCESS_WITH_INFO counts as a failure too: a row cut to fit the buffer comes back that
    // way, and passing it on would lose data silently.
    if (rc != SQL_SUCCESS)
        return -1;
    // The length can also be negative, as it is for a NULL, and the row is then taken as empty.
    if (data_length > UNLOADER_BUFFER_SIZE)
        data_length = UNLOADER_BUFFER_SIZE;
    *length = data_length > 0 ? int32_t(data_length) : 0;
    *record_count = records_length == SQL_NULL_DATA ? 0 : int32_t(records);
    return 1;
}

// A new row buffer holding one reference; null after reporting.
unloader_buffer *new_buffer(unloader_ctx *ctx)
{
    unloader_buffer *buffer = new (std::nothrow) unloader_buffer;
    if (buffer)
        buffer->data = static_cast<unsigned char *>(malloc(UNLOADER_BUFFER_SIZE));
    // Either allocation may have failed. Deleting a null buffer does nothing, and when only malloc
    // failed there are no data to free, so one path serves both.
    if (!buffer || !buffer->data) {
        delete buffer;
        LUL_DIAG_INTERNAL(&ctx->diag);
        return nullptr;
    }
    buffer->length = 0;
    buffer->record_count = 0;
    buffer->references.store(1);
    return buffer;
}

// The next row of the export: 1 with a buffer holding one reference, 0 when
// no rows are left, -1 on failure.
int fetch_row(unloader_ctx *ctx, unloader_buffer **out)
{
    *out = nullptr;
    unloader_buffer *buffer = new_buffer(ctx);
    if (!buffer)
        return -1;
    int rc = fetch_into(ctx, buffer->data, &buffer->length, &buffer->record_count);
    // The buffer is given back at the end of the rows as well as on failure, so the caller owns
    // one only when the result is 1.
    if (rc <= 0) {
        buffer_release(buffer);
        return rc;
    }
    *out = buffer;
    return 1;
}

// Where one block lies inside a fetched buffer. The data are borrowed, so the buffer must stay
// alive while they are used. next is the offset to pass for the following block, and write is
// false for a block the current mode leaves out.
struct block_view {
    const unsigned char *data;
    int32_t length;
    int32_t next;
    bool write;
};

// The block at the offset (rounded up to a word) of a fetched buffer: 1, 0
// at the buffer's end, -1 when the block runs past the bytes fetched.
int next_block(const unloader_ctx *ctx, const unloader_buffer *buffer, int32_t offset, block_view *view)
{
    // Offset 13 becomes 16, and 16 stays 16. The sums are done in 64 bits because the lengths read
    // from the data are full 32-bit words, which could overflow an int32_t before they are
    // compared with what is available.
    int64_t at = (int64_t(offset) + 3) & ~int64_t(3);
    if (at >= buffer->length)
        return 0;
    const unsigned char *p = buffer->data + at;
    int64_t available = buffer->length - at;
    // The type word and the length word must both be there before they are read.
    if (available < 8)
        return -1;
    // The magic opens a header of 16 bytes whose last word is the length of what follows: a length
    // of 10 makes 16 + 12 = 28 bytes. It belongs to a dump only, so text mode steps over it.
    if (nrb_get_word(p) == NRB_MAGIC) {
        if (available < 16)
            return -1;
        int64_t size = 16 + ((int64_t(nrb_get_word(p + 12)) + 3) & ~int64_t(3));
        if (size > available)
            return -1;
        view->data = p;
        view->length = int32_t(size);
        view->next = int32_t(at + size);
        view->write = !ctx->text_mode;
        return 1;
    }
    // Any other block is a type word, a length word and that many bytes, padded to a word: a
    // length of 14 takes 8 + 16 = 24 bytes. A length under 4 is refused, as the data block below
    // takes 4 off it.
    uint32_t type = nrb_get_word(p);
    int64_t length = nrb_get_word(p + 4);
    int64_t size = 8 + ((length + 3) & ~int64_t(3));
    if (size > available || length < 4)
        return -1;
    view->next = int32_t(at + size);
    if (type == NRB_IMPORT_DATA_BLOCK) {
        // Only the contents of a data block go out, without the first 4 bytes after the length
        // word and without padding. A length of 14 gives 10 bytes from p + 12.
        view->data = p + 12;
        view->length = int32_t(length - 4);
        view->write = true;
    } else {
        // Whole blocks go out with their padding, so that the dump keeps
        // its word grid.
        view->data = p;
        view->length = int32_t(size);
        view->write = !ctx->text_mode;
    }
    return 1;
}

void report_malformed(unloader_ctx *ctx, const unloader_buffer *buffer, int32_t offset)
{
    lul_diag_error(&ctx->diag, "malformed export data: the block at offset %d runs past the %d bytes fetched",
                   int(offset), int(buffer->length));
}

// The end of the rows: what the output holds goes out. 0, or -1.
int end_of_rows(unloader_ctx *ctx, unloader_output *output)
{
    if (output->flush(output) != 0) {
        lul_diag_error(&ctx->diag, "write failed: %s", output->error_text(output));
        return -1;
    }
    return 0;
}

int write_blocks(unloader_ctx *ctx, unloader_output *output, unloader_buffer *buffer);

// A row fetched into the output's own buffer (see unloader_output::reserve)
// so that its one written block lies where the file goes on and needs no
// copy: a dump's rows are whole blocks, written as they are; a text
// unload's are data blocks, whose text follows a 12-byte header, so the
// row is fetched that much early. Any other row is copied out and takes the
// ordinary path, as does every row while the output has no room to give.
int step_in_place(unloader_ctx *ctx, unloader_output *output)
{
    const size_t lead = ctx->text_mode ? 12 : 0;
    int failed = 0;
    unsigned char *at = output->reserve(output, lead, UNLOADER_BUFFER_SIZE, &failed);
    if (!at && failed) {
        lul_diag_error(&ctx->diag, "write failed: %s", output->error_text(output));
        return -1;
    }
    if (!at) {
        unloader_buffer *buffer = nullptr;
        int rc = fetch_row(ctx, &buffer);
        return rc < 0 ? -1 : rc == 0 ? end_of_rows(ctx, output) : write_blocks(ctx, output, buffer);
    }
    // Wraps the output's memory so that fetch_into and next_block can work on it. It must never go
    // through buffer_release, which would free memory that malloc did not give and delete an
    // object on the stack.
    unloader_buffer row;
    row.data = at;
    row.length = 0;
    row.record_count = 0;
    row.references.store(1);
    int rc = fetch_into(ctx, at, &row.length, &row.record_count);
    block_view view;
    // The order of the tests matters, since view is filled only when next_block returns 1. A text
    // row with one data block of length 100 gives 96 bytes at at + 12 and next = 108, the row's
    // length, so it stays in place. A second block would make the row longer than next and send it
    // to the copy.
    if (rc > 0 && next_block(ctx, &row, 0, &view) == 1 && view.write && view.data == at + lead &&
        view.next >= row.length) {
        ctx->bytes_written += view.length;
        if (output->commit(output, size_t(view.length)) != 0) {
            lul_diag_error(&ctx->diag, "write failed: %s", output->error_text(output));
            return -1;
        }
        ctx->records_written += row.record_count;
        return 1;
    }
    // The bytes are saved before the commit below ends the reservation with nothing taken, because
    // write_blocks then writes through the same output.
    unloader_buffer *copy = rc > 0 ? new_buffer(ctx) : nullptr;
    if (copy) {
        memcpy(copy->data, at, size_t(row.length));
        copy->length = row.length;
        copy->record_count = row.record_count;
    }
    output->commit(output, 0);
    if (rc <= 0)
        return rc < 0 ? -1 : end_of_rows(ctx, output);
    // Without a copy the failure is already in the diagnostics, from new_buffer.
    return copy ? write_blocks(ctx, output, copy) : -1;
}

// One fetched row through the output: 1 after a row, 0 at the end, -1.
int run_step(unloader_ctx *ctx, unloader_output *output)
{
    // The flag is looked at once for each row, before the fetch, so a row already being written is
    // completed first.
    if (ctx->abort_flag.load()) {
        lul_diag_error(&ctx->diag, "Unload aborted by user");
        return -1;
    }
    if (output->reserve)
        return step_in_place(ctx, output);
    unloader_buffer *buffer = nullptr;
    int rc = fetch_row(ctx, &buffer);
    if (rc < 0)
        return -1;
    if (rc == 0)
        return end_of_rows(ctx, output);
    return write_blocks(ctx, output, buffer);
}

// The blocks of a fetched row through the output (the buffer's reference
// goes with it): 1, or -1.
int write_blocks(unloader_ctx *ctx, unloader_output *output, unloader_buffer *buffer)
{
    bool failed = false;
    int32_t offset = 0;
    for (;;) {
        block_view view;
        int found = next_block(ctx, buffer, offset, &view);
        if (found == 0)
            break;
        if (found < 0) {
            report_malformed(ctx, buffer, offset);
            failed = true;
            break;
        }
        // The offset moves on before the test below, so that skipping a block cannot find the same
        // one again.
        offset = view.next;
        if (!view.write)
            continue;
        unloader_chunk *chunk = new (std::nothrow) unloader_chunk;
        if (!chunk) {
            LUL_DIAG_INTERNAL(&ctx->diag);
            failed = true;
            break;
        }
        // The chunk gets a reference of its own, and the output becomes the chunk's owner with the
        // write call. An output may therefore keep chunks after this function has dropped the
        // row's reference. file_write releases the chunk when it fails too, so the failure path
        // below must not release it again.
        buffer->references.fetch_add(1);
        chunk->buffer = buffer;
        chunk->data = view.data;
        chunk->length = view.length;
        ctx->bytes_written += view.length;
        if (output->write(output, chunk) < 0) {
            lul_diag_error(&ctx->diag, "write failed: %s", output->error_text(output));
            failed = true;
            break;
        }
    }
    ctx->records_written += buffer->record_count;
    buffer_release(buffer);
    return failed ? -1 : 1;
}

// ---------------------------------------------------------------- file output

struct file_state {
    // The two ways of opening an output set either stream or direct, not both, and the other
    // functions choose their path by testing direct.
    FILE *stream;       // a stream given by the caller, or null
    DirectFile *direct; // the new file written here, or null
    int64_t total;
    // The errno value of the latest failure, which file_error_text turns into words.
    int error_number;
    char *path;      // the file to replace at the end, or null
    char *temp_path; // where the data go until then
    // Set once finish has done its work, with or without success, so that the free does not remove
    // the temporary file a second time.
    int finished;
};

file_state *file_of(unloader_output *output)
{
    return static_cast<file_state *>(output->state);
}

// Takes the chunk over and releases it on each path. The result is the chunk's length, which is 0
// for an empty one, or -1 with error_number set for the message that the caller reports.
int file_write(unloader_output *output, unloader_chunk *chunk)
{
    file_state *s = file_of(output);
    int32_t length = chunk->length;
    if (length >= 1 && s->direct) {
        if (!s->direct->write(chunk->data, size_t(length))) {
            s->error_number = s->direct->error();
            unloader_chunk_release(chunk);
            return -1;
        }
    } else if (length >= 1) {
        // A short fwrite need not set errno. It is cleared first so that an old value is not
        // reported, and EIO stands when none was set.
        errno = 0;
        size_t n = fwrite(chunk->data, 1, size_t(length), s->stream);
        if (n < size_t(length)) {
            s->error_number = errno ? errno : EIO;
            unloader_chunk_release(chunk);
            return -1;
        }
    }
    s->total += length;
    unloader_chunk_release(chunk);
    return length;
}

int file_flush(unloader_output *output)
{
    file_state *s = file_of(output);
    // A new file is complete only at finish, which writes what is held.
    if (s->direct) {
        s->error_number = s->direct->error();
        return s->error_number ? -1 : 0;
    }
    errno = 0;
    if (fflush(s->stream) != 0) {
        s->error_number = errno ? errno : EIO;
        return -1;
    }
    return 0;
}

// Installed only along with a direct file, so direct is used without a test. Null with *failed at
// 0 means there is no room at the moment, and step_in_place takes the ordinary path; null with
// *failed set ends the unload.
unsigned char *file_reserve(unloader_output *output, size_t lead, size_t length, int *failed)
{
    file_state *s = file_of(output);
    char *room = s->direct->reserve_behind(lead, length);
    *failed = !room && s->direct->error() != 0;
    if (*failed)
        s->error_number = s->direct->error();
    return reinterpret_cast<unsigned char *>(room);
}

// Ends a reservation and takes length bytes of it. A length of 0 takes none, which is how
// step_in_place gives up a row it has copied. total grows by the bytes committed, not by those
// reserved.
int file_commit(unloader_output *output, size_t length)
{
    file_state *s = file_of(output);
    if (!s->direct->commit(length)) {
        s->error_number = s->direct->error() ? s->direct->error() : EIO;
        return -1;
    }
    s->total += int64_t(length);
    return 0;
}

const char *file_error_text(unloader_output *output)
{
    return strerror(file_of(output)->error_number);
}

// The callers zero the output first. For a stream reserve and commit therefore stay null, and
// run_step sees from reserve that it must hand over chunks.
void install_file_output(unloader_output *output, file_state *s)
{
    output->state = s;
    output->write = file_write;
    output->flush = file_flush;
    output->free = unloader_file_output_free;
    output->error_text = file_error_text;
    if (s->direct) {
        output->reserve = file_reserve;
        output->commit = file_commit;
    }
}

} // namespace

// ---------------------------------------------------------------- chunks

const unsigned char *unloader_chunk_data(const unloader_chunk *chunk)
{
    return chunk->data;
}

int32_t unloader_chunk_length(const unloader_chunk *chunk)
{
    return chunk->length;
}

// Drops the chunk's reference along with the chunk. The pointer from unloader_chunk_data must not
// be used afterwards, as this may have been the last reference to the row.
void unloader_chunk_release(unloader_chunk *chunk)
{
    if (!chunk)
        return;
    buffer_release(chunk->buffer);
    delete chunk;
}

// ---------------------------------------------------------------- life

int unloader_init(unloader_ctx *ctx)
{
    // Builds a new object over the memory without freeing what was there, so a context already in
    // use has to go through unloader_destroy first.
    new (ctx) unloader_ctx();
    // Code points, not bytes: 44 is a comma and 10 a line feed.
    ctx->field_separator = 44;
    ctx->record_terminator = 10;
    lul_diag_reset(&ctx->diag);
    return 0;
}

// Frees what the context owns, but not the context itself or the connection, which belong to the
// caller. It must run before the caller disconnects, since disconnecting already frees the
// connection's statements.
int unloader_destroy(unloader_ctx *ctx)
{
    buffer_release(ctx->read_buffer);
    ctx->read_buffer = nullptr;
    free_export_statement(ctx);
    lul_diag_clear(&ctx->diag);
    dynstr_free(&ctx->header_row);
    for (char **text : {&ctx->date_format, &ctx->time_format, &ctx->timestamp_format, &ctx->null_value,
                        &ctx->format_string, &ctx->charset_name}) {
        free(*text);
        *text = nullptr;
    }
    return 0;
}

void unloader_set_trim_char(unloader_ctx *ctx, int32_t value) { ctx->trim_char = value; }
void unloader_set_trim_varchar(unloader_ctx *ctx, int32_t value) { ctx->trim_varchar = value; }
void unloader_set_implied_dp(unloader_ctx *ctx, int32_t value) { ctx->implied_dp = value; }
// build_header_row reads the separator during unloader_setup_default_format, so it has to be set
// before that call to appear in the header row.
void unloader_set_field_separator(unloader_ctx *ctx, int32_t code_point) { ctx->field_separator = code_point; }
void unloader_set_quote_char(unloader_ctx *ctx, int32_t code_point) { ctx->quote_char = code_point; }
void unloader_set_naive_delimiting(unloader_ctx *ctx, int32_t value) { ctx->naive_delimiting = value; }
// The text setters return nonzero when the text could not be stored and add no diagnostic
// themselves; that is left to the caller.
int unloader_set_null_value(unloader_ctx *ctx, const char *text) { return lul_replace_text(&ctx->null_value, text); }
int unloader_set_date_format(unloader_ctx *ctx, const char *text) { return lul_replace_text(&ctx->date_format, text); }
int unloader_set_time_format(unloader_ctx *ctx, const char *text) { return lul_replace_text(&ctx->time_format, text); }

int unloader_set_timestamp_format(unloader_ctx *ctx, const char *text)
{
    return lul_replace_text(&ctx->timestamp_format, text);
}

// ---------------------------------------------------------------- set-ups

int unloader_setup(unloader_ctx *ctx, void *connection, const char *query, const char *charset_name,
                   const char *format_string, int mode)
{
    // unloader_abort compares its own thread with this one to decide whether a cancel is needed.
    ctx->unloading_thread = pthread_self();
    // The range test relies on the format mode being the lowest value and compressed NRB the
    // highest.
    if (mode < UNLOADER_MODE_FORMAT || mode > UNLOADER_MODE_COMPRESSED_NRB) {
        lul_diag_error(&ctx->diag, "Invalid value for nrb_mode in unloader_setup() (%d).", mode);
        return -1;
    }
    // Only the text export names a character set, so the NRB set-ups can pass null.
    if (mode == UNLOADER_MODE_FORMAT && !plain_charset_name(charset_name)) {
        lul_diag_error(&ctx->diag, "invalid character set name %s", charset_name ? charset_name : "");
        return -1;
    }
    if (!query)
        query = "";
    std::string sql;
    try {
        if (mode == UNLOADER_MODE_FORMAT) {
            // The format goes into the statement as a quoted literal with its quotes doubled, so
            // a'b becomes 'a''b' and cannot end the literal early.
            std::string literal = "'";
            for (const char *p = format_string ? format_string : ""; *p; ++p) {
                if (*p == '\'')
                    literal += '\'';
                literal += *p;
            }
            literal += '\'';
            sql = "export\nusing format " + literal + "\ncharacter set " + charset_name + "\nfrom " + query;
        } else {
            sql = std::string(mode == UNLOADER_MODE_NRB ? "export\nusing nrb\nfrom " : "export\nusing compressed nrb\nfrom ") +
                  query;
        }
    } catch (const std::bad_alloc &) {
        LUL_DIAG_INTERNAL(&ctx->diag);
        return -1;
    }
    if (format_string && lul_replace_text(&ctx->format_string, format_string)) {
        LUL_DIAG_INTERNAL(&ctx->diag);
        return -1;
    }
    // From here on next_block gives out only the contents of data blocks for text, and whole
    // blocks for a dump.
    ctx->text_mode = mode == UNLOADER_MODE_FORMAT;
    // The old statement goes before the new one is tried. If a step below fails, export_stmt stays
    // null, and unloader_run and unloader_read refuse to start.
    free_export_statement(ctx);
    SQLHDBC dbc = static_cast<SQLHDBC>(connection);
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, connection, nullptr, "%s", "unable to allocate statement handle");
        if (format_string)
            lul_replace_text(&ctx->format_string, nullptr);
        return -1;
    }
    // unloader_column_header needs the connection and the character set later, for a statement of
    // its own.
    ctx->connection = connection;
    if (lul_replace_text(&ctx->charset_name, charset_name)) {
        LUL_DIAG_INTERNAL(&ctx->diag);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return -1;
    }
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)sql.c_str(), SQL_NTS))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, connection, stmt, "%s", "unable to prepare export statement");
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (format_string)
            lul_replace_text(&ctx->format_string, nullptr);
        return -1;
    }
    // The context owns the statement only from here, which is why each failure above frees stmt
    // itself. The export has already been executed, and its rows wait to be fetched.
    ctx->export_stmt = stmt;
    return 0;
}

namespace {

// A statement with the query prepared on it, to check it or describe it.
SQLHSTMT prepare_query(unloader_ctx *ctx, void *connection, const char *query)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection), &stmt))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, connection, nullptr, "%s", "unable to allocate statement handle");
        return SQL_NULL_HSTMT;
    }
    if (!SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR *)(query ? query : ""), SQL_NTS))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, connection, stmt, "%s", "unable to prepare query");
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return SQL_NULL_HSTMT;
    }
    return stmt;
}

void free_statement(SQLHSTMT stmt)
{
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// Prepares the bare query first, so that an error the driver finds in it is reported for the query
// itself and not for the export statement around it. The check statement is freed whether or not
// the set-up succeeds.
int setup_nrb(unloader_ctx *ctx, void *connection, const char *query, int mode)
{
    SQLHSTMT check = prepare_query(ctx, connection, query);
    if (check == SQL_NULL_HSTMT)
        return -1;
    // With no header row built, 1 makes unloader_column_header answer that headers exist only for
    // CSV-like formats.
    ctx->header_state = 1;
    int rc = unloader_setup(ctx, connection, query, nullptr, nullptr, mode);
    free_statement(check);
    return rc;
}

// A code point that cannot be encoded becomes a question mark, so one unusual letter does not cost
// the whole header row. Nonzero means that the string could not grow.
int add_name_char(DynString *ds, uint32_t code_point)
{
    char bytes[8];
    int n = lul_codepoint_to_mb(int32_t(code_point), bytes);
    if (n <= 0)
        return dynstr_add_char(ds, '?');
    return dynstr_add(ds, bytes);
}

// One column name of the header row, quoted when it holds the separator,
// the terminator or a double quote.
int add_header_name(unloader_ctx *ctx, const SQLWCHAR *name, int length)
{
    std::u32string codes;
    ucs_utf16_append_utf32(codes, name, size_t(length > 0 ? length : 0));
    // The whole name is looked through before anything is added, because the opening quote comes
    // first. With the default comma, a,b goes out as "a,b", and a double quote inside a quoted
    // name is doubled.
    bool quote = false;
    for (char32_t c : codes)
        quote = quote || c == '"' || c == char32_t(ctx->field_separator) || c == char32_t(ctx->record_terminator);
    DynString *ds = &ctx->header_row;
    if (quote && dynstr_add_char(ds, '"'))
        return -1;
    for (char32_t c : codes) {
        if (c == '"' && quote && dynstr_add_char(ds, '"'))
            return -1;
        if (add_name_char(ds, c))
            return -1;
    }
    return quote ? dynstr_add_char(ds, '"') : 0;
}

// Joins the column names with the field separator and ends the row with the record terminator:
// with the defaults, columns id and name give id,name and a line feed. A failure at a column frees
// the row, so that unloader_column_header does not find half of one.
int build_header_row(unloader_ctx *ctx, SQLHSTMT stmt)
{
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, stmt, "%s", "unable to fetch number of result columns");
        return -1;
    }
    dynstr_free(&ctx->header_row);
    if (dynstr_init(&ctx->header_row)) {
        LUL_DIAG_INTERNAL(&ctx->diag);
        return -1;
    }
    for (SQLSMALLINT i = 1; i <= columns; ++i) {
        SQLWCHAR name[129];
        SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLRETURN rc = SQLDescribeColW(stmt, i, name, 129, &name_length, &type, &size, &digits, &nullable);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, stmt, "unable to describe column %d", int(i));
            dynstr_free(&ctx->header_row);
            return -1;
        }
        // SQLDescribeColW reports the full length of a name even when it had to cut it. The array
        // holds 128 units and a terminator, so a longer name is read only up to 128.
        if (name_length > 128)
            name_length = 128;
        char separator[8];
        int32_t after = i < columns ? ctx->field_separator : ctx->record_terminator;
        if (lul_codepoint_to_mb(after, separator) < 0) {
            separator[0] = '?';
            separator[1] = '\0';
        }
        if (add_header_name(ctx, name, name_length) || dynstr_add(&ctx->header_row, separator)) {
            dynstr_free(&ctx->header_row);
            LUL_DIAG_INTERNAL(&ctx->diag);
            return -1;
        }
    }
    return 0;
}

} // namespace

int unloader_setup_nrb(unloader_ctx *ctx, void *connection, const char *query)
{
    return setup_nrb(ctx, connection, query, UNLOADER_MODE_NRB);
}

int unloader_setup_compressed_nrb(unloader_ctx *ctx, void *connection, const char *query)
{
    return setup_nrb(ctx, connection, query, UNLOADER_MODE_COMPRESSED_NRB);
}

// Prepares the query only to learn its columns. The header row and the format string are made from
// them, and unloader_setup then runs the export on a second statement. Once prepared, the first
// statement is freed on every path through done.
int unloader_setup_default_format(unloader_ctx *ctx, void *connection, const char *query, const char *charset_name)
{
    SQLHSTMT stmt = prepare_query(ctx, connection, query);
    if (stmt == SQL_NULL_HSTMT)
        return -1;
    int rc = -1;
    // A format string already in the context means that no header row is built, and 0 picks the
    // matching message in unloader_column_header.
    if (ctx->format_string)
        ctx->header_state = 0;
    else if (build_header_row(ctx, stmt))
        goto done;
    {
        char *format = unloader_fmt_from_result(ctx, stmt);
        if (format) {
            rc = unloader_setup(ctx, connection, query, charset_name, format, UNLOADER_MODE_FORMAT);
            free(format);
        }
    }
done:
    free_statement(stmt);
    return rc;
}

// Lets the database convert the header row: the text goes in as a parameter and comes back as
// bytes in the export's character set. The result is the full length even when size holds less, so
// unloader_write_header can enlarge its buffer and call again. It is -1 on failure, with the
// reason in the diagnostics.
int unloader_column_header(unloader_ctx *ctx, void *buffer, int size)
{
    const char *header = dynstr_text(&ctx->header_row);
    if (!header) {
        lul_diag_error(&ctx->diag, "%s",
                       ctx->header_state == 0   ? "can't make column name header with a custom format string"
                       : ctx->header_state == 1 ? "column name header only available for CSV-like formats"
                                                : "column name header not available");
        return -1;
    }
    // The name becomes part of the SQL below, and a null one could not be joined to a string at
    // all.
    if (!plain_charset_name(ctx->charset_name)) {
        lul_diag_error(&ctx->diag, "invalid character set name %s", ctx->charset_name ? ctx->charset_name : "");
        return -1;
    }
    // The first column is a single space in the same character set. Its length in bytes shows the
    // size of a unit, and its first byte shows the byte order.
    std::string sql = std::string("select cast(cast(' ' as varchar(1) char set ") + ctx->charset_name +
                      ") as varbinary(100)) spaces, cast(cast(? as varchar(32000) char set " + ctx->charset_name +
                      ") as varbinary(32000)) header_row from sys.oxa_system";
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_of(ctx), &stmt))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, ctx->connection, nullptr, "%s", "unable to allocate statement handle");
        return -1;
    }
    int result = -1;
    SQLLEN header_length = SQLLEN(strlen(header));
    // The driver reads this, like the text itself, when the statement is executed, so both must
    // still be there then.
    SQLLEN indicator = SQL_NTS;
    unsigned char space[20];
    SQLLEN space_length = 0, row_length = 0;
    SQLRETURN rc;
    if (!SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, SQLULEN(header_length), 0,
                                        const_cast<char *>(header), header_length + 1, &indicator))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, stmt, "%s", "unable to bind parameter to convert header row");
    } else if (!SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR *)sql.c_str(), SQL_NTS))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, stmt, "%s", "unable to prepare statement to convert header row");
    } else if (!SQL_SUCCEEDED(SQLExecute(stmt))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, stmt, "%s", "unable to execute query to convert header row");
    } else if (!SQL_SUCCEEDED(SQLFetch(stmt))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, stmt, "%s", "unable to fetch converted header row");
    } else if ((rc = SQLGetData(stmt, 1, SQL_C_BINARY, space, sizeof space, &space_length)) != SQL_SUCCESS ||
               space_length <= 0 ||
               ((rc = SQLGetData(stmt, 2, SQL_C_BINARY, buffer, size > 0 ? size : 0, &row_length)) != SQL_SUCCESS &&
                rc != SQL_SUCCESS_WITH_INFO)) {
        lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, stmt, "%s", "unable to get data for converted header row");
    } else {
        // When the buffer was too short, row_length still tells the whole size. A negative value,
        // for a NULL or an unknown total, counts as 0.
        int64_t full = row_length > 0 ? row_length : 0;
        int unit = int(space_length);
        // A space whose first byte is 0 is a big-endian unit: the units are
        // turned around, little-endian as the file wants them.
        if (space[0] == 0 && (unit == 2 || unit == 4)) {
            // Only the bytes really in the buffer are turned, and only whole units. With 2-byte
            // units, 0 65 becomes 65 0, and of 7 bytes the last is left as it is.
            unsigned char *bytes = static_cast<unsigned char *>(buffer);
            int64_t n = full < size ? full : size;
            for (int64_t at = 0; at + unit <= n; at += unit)
                for (int i = 0; i < unit / 2; ++i) {
                    unsigned char t = bytes[at + i];
                    bytes[at + i] = bytes[at + unit - 1 - i];
                    bytes[at + unit - 1 - i] = t;
                }
        }
        result = full > INT_MAX ? INT_MAX : int(full);
    }
    free_statement(stmt);
    return result;
}

// ---------------------------------------------------------------- the unload

void unloader_set_progress_callback(unloader_ctx *ctx, unloader_progress_fn fn, void *user)
{
    // unloader_run calls this after each row, on its own thread and with the totals so far;
    // unloader_read does not. A null function turns it off.
    ctx->progress = fn;
    ctx->progress_user = user;
}

// Steps until the rows end or something fails. At the end run_step has already flushed the output,
// but a file opened by path still needs unloader_file_output_finish to take its place.
int unloader_run(unloader_ctx *ctx, unloader_output *output)
{
    ctx->unloading_thread = pthread_self();
    if (!ctx->export_stmt) {
        lul_diag_error(&ctx->diag, "%s", "Internal error: attempt to run the unloader when not set up.");
        return -1;
    }
    for (;;) {
        int step = run_step(ctx, output);
        if (step != 1)
            return step == 0 ? 0 : -1;
        if (ctx->progress)
            ctx->progress(ctx->progress_user, ctx->records_written, ctx->bytes_written);
    }
}

// The pulling counterpart of unloader_run. It fills the buffer unless the rows end sooner, and
// read_data and read_length keep the rest of a block for the next call: with a size of 10, a block
// of 25 bytes goes out as 10, 10 and 5, the last followed by the start of the next block. 0 means
// the end and -1 a failure.
int unloader_read(unloader_ctx *ctx, void *buffer, int size)
{
    // Tested before the abort flag, so that calls after the end go on returning 0.
    if (ctx->read_end)
        return 0;
    if (ctx->abort_flag.load()) {
        lul_diag_error(&ctx->diag, "Unload aborted by user");
        return -1;
    }
    if (!ctx->export_stmt) {
        lul_diag_error(&ctx->diag, "%s", "Internal error: attempt to run the unloader when not set up.");
        return -1;
    }
    ctx->unloading_thread = pthread_self();
    unsigned char *out = static_cast<unsigned char *>(buffer);
    int copied = 0;
    while (copied < size) {
        if (ctx->read_length > 0) {
            int n = ctx->read_length < size - copied ? ctx->read_length : size - copied;
            memcpy(out + copied, ctx->read_data, size_t(n));
            ctx->read_data += n;
            ctx->read_length -= n;
            copied += n;
            continue;
        }
        if (ctx->read_buffer) {
            block_view view;
            int found = next_block(ctx, ctx->read_buffer, ctx->read_offset, &view);
            if (found < 0) {
                report_malformed(ctx, ctx->read_buffer, ctx->read_offset);
                return -1;
            }
            if (found > 0) {
                // The offset moves on even for a block that is left out. The loop then copies from
                // read_data first, and asks for another block only when read_length is down to 0.
                ctx->read_offset = view.next;
                if (view.write) {
                    ctx->read_data = view.data;
                    ctx->read_length = view.length;
                }
                continue;
            }
            // All of the row's blocks have been handed out and copied, so nothing points into the
            // buffer any more. Its records are counted only now, which lets the byte count run
            // ahead of them.
            ctx->records_written += ctx->read_buffer->record_count;
            buffer_release(ctx->read_buffer);
            ctx->read_buffer = nullptr;
        }
        unloader_buffer *next = nullptr;
        int rc = fetch_row(ctx, &next);
        if (rc < 0)
            return rc;
        if (rc == 0) {
            // What was copied before the end is still returned; the next call then gives 0.
            ctx->read_end = 1;
            break;
        }
        ctx->read_buffer = next;
        ctx->read_offset = 0;
    }
    ctx->bytes_written += copied;
    return copied;
}

// The flag stops the unload before its next row. From another thread, SQLCancel also breaks off an
// ODBC call still running on the statement; on the unloading thread itself none can be running, so
// the flag is enough.
void unloader_abort(unloader_ctx *ctx)
{
    ctx->abort_flag.store(1);
    if (ctx->export_stmt && !pthread_equal(pthread_self(), ctx->unloading_thread))
        SQLCancel(stmt_of(ctx));
}

int64_t unloader_get_records(unloader_ctx *ctx)
{
    return ctx->records_written;
}

int64_t unloader_get_bytes(unloader_ctx *ctx)
{
    return ctx->bytes_written;
}

// The text stays the context's own. A later set-up or unloader_destroy may free it, so a caller
// that needs it longer has to copy it.
const char *unloader_get_format_string(unloader_ctx *ctx)
{
    return ctx->format_string;
}

int unloader_next_diag(unloader_ctx *ctx, lul_diag_record *record)
{
    return lul_diag_next(&ctx->diag, record);
}

// ---------------------------------------------------------------- file output

int unloader_file_output_init(unloader_output *output, FILE *stream)
{
    memset(output, 0, sizeof *output);
    file_state *s = static_cast<file_state *>(calloc(1, sizeof(file_state)));
    if (!s)
        return -1;
    // The stream remains the caller's: unloader_file_output_free does not close it.
    s->stream = stream;
    install_file_output(output, s);
    return 0;
}

void unloader_file_output_free(unloader_output *output)
{
    file_state *s = file_of(output);
    if (!s)
        return;
    // A stream has no temporary path, and after finish the temporary file has been renamed or
    // removed, so neither has anything to undo here.
    if (s->temp_path && !s->finished) {
        // A failed or abandoned unload leaves the old file as it was.
        delete s->direct;
        s->direct = nullptr;
        unlink(s->temp_path);
        part_file_forget(s->temp_path);
    }
    free(s->path);
    free(s->temp_path);
    free(s);
    // Makes a second call return at once.
    output->state = nullptr;
}

// Writes go to a temporary file, and the file at path stays untouched until finish renames the new
// one over it. On failure the output keeps a null state, so freeing it does nothing, and errbuf,
// when given, holds the reason.
int unloader_file_output_open(unloader_output *output, const char *path, char *errbuf, int errbuf_size)
{
    memset(output, 0, sizeof *output);
    if (errbuf && errbuf_size > 0)
        errbuf[0] = '\0';
    auto fail = [&](int number) {
        if (errbuf && errbuf_size > 0) {
            snprintf(errbuf, size_t(errbuf_size), "cannot create %s: %s", path, strerror(number));
            errbuf[errbuf_size - 1] = '\0';
        }
        return -1;
    };
    // Through a symbolic link the file it names is replaced, as writing
    // to the link would change it.
    std::string target = path;
    struct stat old;
    bool exists = stat(path, &old) == 0;
    if (exists) {
        // realpath allocates the name it returns. If it fails, the path is used as given.
        char *real = realpath(path, nullptr);
        if (real) {
            target = real;
            free(real);
        }
    }
    // Made with the permissions a plain create would give the file (the
    // process's umask applies), or the old file's.
    std::string temp = part_file_path(target);
    int fd = part_file_create(temp, 0666);
    if (fd < 0)
        return fail(errno);
    // The mask keeps the permission bits and drops the file type that st_mode also carries. A
    // target that is not a regular file does not pass on its mode.
    if (exists && S_ISREG(old.st_mode))
        fchmod(fd, old.st_mode & 07777);
    file_state *s = static_cast<file_state *>(calloc(1, sizeof(file_state)));
    if (s) {
        s->path = strdup(target.c_str());
        s->temp_path = strdup(temp.c_str());
        s->direct = new (std::nothrow) DirectFile;
    }
    bool ready = s && s->path && s->temp_path && s->direct;
    // Until attach is called the descriptor belongs to this function, so it is closed here when
    // attach will not be reached.
    if (!ready)
        close(fd);
    if (!ready || !s->direct->attach(fd)) { // attach closes fd when it fails
        // Taken before the clean-up below, whose calls may change errno.
        int number = errno ? errno : ENOMEM;
        unlink(temp.c_str());
        part_file_forget(temp);
        if (s) {
            delete s->direct;
            free(s->path);
            free(s->temp_path);
            free(s);
        }
        return fail(number);
    }
    install_file_output(output, s);
    return 0;
}

// Has to follow a successful unload, since freeing the output without it throws the data away. It
// works once, and only for an output opened by path; otherwise it returns -1. No write may follow,
// as the direct file is gone afterwards.
int unloader_file_output_finish(unloader_output *output)
{
    file_state *s = file_of(output);
    if (!s || !s->temp_path || s->finished)
        return -1;
    errno = 0;
    bool ok = s->direct->finish(true);
    // Saved at once, because deleting the direct file may change errno.
    int number = errno;
    delete s->direct;
    s->direct = nullptr;
    // The rename replaces the target in one step, so anyone opening the path finds either the old
    // file or the complete new one.
    if (ok && rename(s->temp_path, s->path) != 0) {
        ok = false;
        number = errno;
    }
    if (!ok) {
        s->error_number = number ? number : EIO;
        unlink(s->temp_path);
    }
    part_file_forget(s->temp_path);
    // Set after a failure too: the temporary file is gone by then, and the later free must not
    // remove that name again.
    s->finished = 1;
    return ok ? 0 : -1;
}
