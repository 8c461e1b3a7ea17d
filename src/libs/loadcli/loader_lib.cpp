/*
 * Loads data into a table over ODBC by executing one prepared IMPORT statement many times: first
 * with a header block that describes the format, then with a block of data at a time, and last
 * with an empty block that ends the import. The set-up functions end in loader_setup, which opens
 * the transaction; loader_run or loader_insert feeds it, and the end is a commit or a rollback
 * followed by restoring autocommit. Options that shape the header or format must be set before the
 * set-up. Errors and refused records collect in the context's diagnostic list, which
 * loader_next_diag empties. A mutex guards the statement handle and loading thread that
 * loader_abort reads from another thread.
 */
#include "libs/loadcli/loader_lib.h"

#include <sql.h>
#include <sqlext.h>

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "libs/loadcli/loader_fmt.h"
#include "libs/lulcommon/lul_driver.h"
#include "libs/lulcommon/lul_execdiag.h"
#include "libs/lulcommon/lul_text.h"
#include "libs/lulcommon/nrb_reader.h"
#include "libs/ziroduz/ravedevoz.h"

#include <zlib.h>

namespace {

// Buffer length that the driver takes for its 8-byte attributes and fields.
constexpr SQLINTEGER BINARY_LENGTH_8 = SQL_LEN_BINARY_ATTR(8);
// The room a header block starts with, 327680 bytes; a longer format string still fits, because
// loader_block_append enlarges the block.
constexpr int32_t HEADER_PAYLOAD = 0x50000;

SQLHDBC dbc_of(loader_ctx *ctx)
{
    return static_cast<SQLHDBC>(ctx->connection);
}

SQLHSTMT stmt_of(loader_ctx *ctx)
{
    return static_cast<SQLHSTMT>(ctx->import_stmt);
}

// The driver tells every link that broke (a server killed, restarted or
// cut off as much as a session aborted) as SQLSTATE class 08, in its own
// words "Session has been aborted". Only a record that carries the
// server's error code says why; without one, the load says no more than
// that the link was lost.
constexpr const char *LINK_LOST_TEXT = "The link to the server was lost";

// SQLSTATE 08S01 without a server code counts as a lost link; the same state with a server code
// does not, as the code gives the reason.
bool link_lost(const char *sqlstate, const char *server_code)
{
    return sqlstate[0] == '0' && sqlstate[1] == '8' && !server_code[0];
}

// Looks at the handle's first diagnostic record only; a null handle or one without records gives
// false.
bool link_lost_on(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[8] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!handle || !SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, nullptr, 0, &length)))
        return false;
    // Room for a six-character code such as RS001C and its end.
    char code[7];
    lul_diag_server_code(native, code);
    return link_lost(reinterpret_cast<const char *>(state), code);
}

// Words go out low byte first whatever the host's own order: 0x50000 becomes 00 00 05 00.
void put_word(unsigned char *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

int add_word(loader_block *b, uint32_t v)
{
    unsigned char w[4];
    put_word(w, v);
    return loader_block_append(b, w, 4);
}

// A tagged header field: tag, length, data, zero bytes up to a word.
int add_field(loader_block *b, uint32_t tag, const void *data, uint32_t length)
{
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    if (add_word(b, tag) || add_word(b, length) || loader_block_append(b, data, int32_t(length)))
        return -1;
    // The length word holds the unpadded length; 5 bytes of data get 3 zeros, 8 bytes get none.
    uint32_t pad = (4 - length % 4) % 4;
    return pad ? loader_block_append(b, zeros, int32_t(pad)) : 0;
}

int add_int_field(loader_block *b, uint32_t tag, uint32_t value)
{
    unsigned char w[4];
    put_word(w, value);
    return add_field(b, tag, w, 4);
}

void state(loader_ctx *ctx, int which, int result)
{
    if (ctx->state)
        ctx->state(ctx, ctx->state_user, which, result);
}

// Switching autocommit on commits an open transaction, so this must come after the commit or
// rollback that ends the load. The value is the one loader_setup found on the connection.
void restore_autocommit(loader_ctx *ctx)
{
    SQLSetConnectAttr(dbc_of(ctx), SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(ctx->saved_autocommit)), SQL_IS_INTEGER);
}

void close_cursor(loader_ctx *ctx)
{
    if (ctx->import_stmt)
        SQLFreeStmt(stmt_of(ctx), SQL_CLOSE);
}

bool has_code(const lul_diag *diag, const char *code)
{
    for (const lul_diag_record *r = diag->head; r; r = r->next)
        if (strcmp(r->server_error, code) == 0)
            return true;
    return false;
}

// Once a record other than a conversion error or RS001C is in the list,
// RS001C only hides it.
void drop_rs001c_beside_other_errors(lul_diag *diag)
{
    // The first pass only decides: the list stays as it is unless some record tells more than
    // RS001C does.
    bool other = false;
    for (const lul_diag_record *r = diag->head; r; r = r->next)
        if (strncmp(r->server_error, "IE", 2) != 0 && strcmp(r->server_error, "RS001C") != 0)
            other = true;
    if (!other)
        return;
    // Walking by the address of the link lets the first record be unlinked like any other. The
    // tail is rebuilt on the way, so that it ends on the last record kept and not on a freed one.
    lul_diag_record **link = &diag->head;
    diag->tail = nullptr;
    while (*link) {
        lul_diag_record *r = *link;
        if (strcmp(r->server_error, "RS001C") == 0) {
            *link = r->next;
            // This releases what the record holds; the node itself was allocated separately and is
            // freed next.
            lul_diag_record_free(r);
            free(r);
        } else {
            diag->tail = r;
            link = &r->next;
        }
    }
}

// The rejected record's text, taken from the driver part by part.
void gather_record_text(loader_ctx *ctx, SQLSMALLINT record, char **text, int32_t *length)
{
    // The room offered travels in a 16-bit length.
    constexpr int32_t MOST_ROOM = 32000;
    // The caller frees the text and must go by the length given with it. After each part the
    // buffer grows by 4000 bytes: a full first part of 1000 leaves a size of 5000 and room for
    // 4000 more.
    int32_t size = 1000, gathered = 0;
    char *buffer = static_cast<char *>(malloc(size_t(size)));
    *text = nullptr;
    *length = 0;
    if (!buffer) {
        LUL_DIAG_INTERNAL(&ctx->diag);
        return;
    }
    SQLRETURN rc = SQL_SUCCESS;
    for (;;) {
        int32_t room = size - gathered;
        if (room > MOST_ROOM)
            room = MOST_ROOM;
        SQLSMALLINT part = 0;
        rc = SQLGetDiagField(SQL_HANDLE_STMT, stmt_of(ctx), record, QV7_DIAG_IMPORT_RECORD_TEXT_PART,
                             buffer + gathered, SQLSMALLINT(SQL_LEN_BINARY_ATTR(room)), &part);
        // Anything but plain success ends the gathering, as does an empty part; what was gathered
        // so far is still handed out.
        if (rc != SQL_SUCCESS || part <= 0)
            break;
        // Guards the buffer against a reported length that is larger than the room offered.
        if (part > room)
            part = SQLSMALLINT(room);
        gathered += part;
        char *grown = static_cast<char *>(realloc(buffer, size_t(size) + 4000));
        // A failed realloc leaves the old buffer valid, so the text gathered up to here is kept.
        if (!grown) {
            LUL_DIAG_INTERNAL(&ctx->diag);
            break;
        }
        buffer = grown;
        size += 4000;
    }
    if (rc == SQL_ERROR)
        lul_diag_error(&ctx->diag, "ODBC driver doesn't recognise QV7_DIAG_IMPORT_RECORD_TEXT_PART attribute; can't "
                                   "get bad record text. Try upgrading your ODBC driver.");
    *text = buffer;
    *length = gathered;
}

// -1 stands for a value the driver did not give; sent_record and sent_compressed_record both turn
// such a position away.
int64_t diag_field_64(loader_ctx *ctx, SQLSMALLINT record, SQLSMALLINT field)
{
    int64_t value = -1;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, stmt_of(ctx), record, field, &value,
                                       SQLSMALLINT(BINARY_LENGTH_8), &length)))
        return -1;
    return value;
}

int32_t diag_field_32(loader_ctx *ctx, SQLSMALLINT record, SQLSMALLINT field)
{
    SQLINTEGER value = -1;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(
            SQLGetDiagField(SQL_HANDLE_STMT, stmt_of(ctx), record, field, &value, SQL_IS_INTEGER, &length)))
        return -1;
    return value;
}

// The most an NRB record takes in the payloads: the server refuses a
// length word above 32768.
constexpr int32_t SENT_RECORD_MOST = 4 + 32768;

// n bytes at offset at of the payloads sent; false when they are not all
// kept.
bool copy_sent(const loader_ctx *ctx, int64_t at, unsigned char *out, int64_t n)
{
    // The tail and the current block form one unbroken range of stream offsets. With the block at
    // offset 100000 and a tail of 32772 bytes, everything from 67228 to the block's end can be
    // read.
    const int64_t tail_at = ctx->sent_block_offset - ctx->sent_tail_length;
    if (at < tail_at || n < 0 || at + n > ctx->sent_block_offset + ctx->sent_block_length)
        return false;
    for (int64_t k = 0; k < n; ++k) {
        const int64_t p = at + k;
        out[k] = p < ctx->sent_block_offset ? ctx->sent_tail[p - tail_at] : ctx->sent_block[p - ctx->sent_block_offset];
    }
    return true;
}

// A rejected NRB record as the input has it, its length word first, from
// the data sent; empty when that is no longer kept.
std::string sent_record(const loader_ctx *ctx, int64_t offset)
{
    // The length word is fetched first, on its own, since the record's size is not known before
    // it; both reads may cross from the tail into the block.
    unsigned char word[4];
    if (offset < 0 || !copy_sent(ctx, offset, word, 4))
        return std::string();
    const uint32_t length = nrb_get_word(word);
    // A larger value cannot be the length of a record the server accepts, so the offset does not
    // point at a record start.
    if (length > uint32_t(SENT_RECORD_MOST - 4))
        return std::string();
    std::string bytes(4 + size_t(length), '\0');
    if (!copy_sent(ctx, offset, reinterpret_cast<unsigned char *>(&bytes[0]), int64_t(bytes.size())))
        return std::string();
    return bytes;
}

// A rejected record of the compressed block being sent, the number-th of
// the stream, as the dump has it: the server names it by its number, and
// its offset does not tell the sub-blocks apart. Empty when not found.
std::string sent_compressed_record(const loader_ctx *ctx, int64_t number)
{
    // 16 bytes are the three header words and the count word after them; less than that holds no
    // sub-blocks. Record numbers start at 1.
    if (!ctx->sent_compressed || ctx->sent_compressed_length < 16 || number < 1)
        return std::string();
    const unsigned char *data = ctx->sent_compressed + 12;
    const size_t n = size_t(ctx->sent_compressed_length) - 12;
    // Turns the stream's number into a position from 0 within this block: record 1501 after 1000
    // earlier ones is 500.
    int64_t index = number - ctx->sent_records_before - 1;
    // The first word after the header is the number of records in the whole block.
    if (index < 0 || index >= int64_t(nrb_get_word(data)))
        return std::string();
    // Each sub-block starts with three words: its length, its record count and its size once
    // inflated. The length covers the last two words and the compressed data, hence the 8 taken
    // off before inflating.
    for (size_t pos = 4; pos + 12 <= n;) {
        const uint32_t length = nrb_get_word(data + pos), count = nrb_get_word(data + pos + 4),
                       size = nrb_get_word(data + pos + 8);
        if (length < 8 || length > n - pos - 4)
            return std::string();
        if (index < int64_t(count)) {
            // Checked before the allocation, so that a wrong size word cannot ask for a huge
            // buffer.
            if (size > uint32_t(LOADER_NRB_BLOCK_PAYLOAD))
                return std::string();
            std::string plain(size, '\0');
            uLongf inflated = size;
            if (uncompress(reinterpret_cast<Bytef *>(&plain[0]), &inflated, data + pos + 12, length - 8) != Z_OK ||
                inflated != size)
                return std::string();
            size_t at = 0;
            // Records have no index, so they are stepped over one by one by their length words,
            // each checked against what is left of the inflated data.
            for (int64_t k = 0;; ++k) {
                if (at + 4 > plain.size())
                    return std::string();
                const size_t record = 4 + size_t(nrb_get_word(plain.data() + at));
                if (record > plain.size() - at)
                    return std::string();
                if (k == index)
                    return plain.substr(at, record);
                at += record;
            }
        }
        index -= count;
        // Sub-blocks are padded to whole words but their length is not: a length of 21 moves on by
        // 4 + 24 bytes.
        pos += 4 + ((size_t(length) + 3) & ~size_t(3));
    }
    return std::string();
}

// A rejected NRB record's bytes from the data sent.
std::string rejected_nrb_record(const loader_ctx *ctx, int64_t number, int64_t offset)
{
    // Only NRB input has length words to find a record by; for text input the answer is empty.
    if (!ctx->block_input)
        return std::string();
    return ctx->sent_compressed ? sent_compressed_record(ctx, number) : sent_record(ctx, offset);
}

// After a payload block was sent: its end is kept for a record that goes
// on into the next one, and the next begins where it ends.
void keep_sent_tail(loader_ctx *ctx)
{
    if (ctx->sent_compressed) {
        // Compressed blocks keep no tail; only the count of records moves on, which
        // sent_compressed_record subtracts for the next block.
        ctx->sent_records_before += ctx->sent_compressed_length >= 16 ? nrb_get_word(ctx->sent_compressed + 12) : 0;
        ctx->sent_compressed = nullptr;
        ctx->sent_compressed_length = 0;
        return;
    }
    const int64_t total = int64_t(ctx->sent_tail_length) + ctx->sent_block_length;
    // One record of the greatest size is enough to keep, 32772 bytes with its length word. After a
    // tail of that size and a block of 1000 bytes, the last 31772 bytes of the tail and the whole
    // block are kept.
    const int32_t keep = int32_t(std::min<int64_t>(total, SENT_RECORD_MOST));
    // Allocated once and reused for the later blocks; loader_destroy frees it.
    if (!ctx->sent_tail) {
        ctx->sent_tail = static_cast<unsigned char *>(malloc(size_t(SENT_RECORD_MOST)));
        ctx->sent_tail_length = 0;
    }
    if (ctx->sent_tail && keep > 0) {
        const int64_t from = ctx->sent_block_offset + ctx->sent_block_length - keep;
        // With small blocks the bytes to keep lie partly in sent_tail itself, so they are put
        // together in a separate buffer before it is overwritten.
        unsigned char *kept = static_cast<unsigned char *>(malloc(size_t(keep)));
        if (kept && copy_sent(ctx, from, kept, keep)) {
            memcpy(ctx->sent_tail, kept, size_t(keep));
            ctx->sent_tail_length = keep;
        } else {
            // Without memory the load goes on with an empty tail: a refused record that began in
            // an earlier block then has no text from here.
            ctx->sent_tail_length = 0;
        }
        free(kept);
    } else {
        ctx->sent_tail_length = 0;
    }
    ctx->sent_block_offset += ctx->sent_block_length;
    // The data belongs to the caller, who frees it after send_block, so the pointer must not
    // outlive this call.
    ctx->sent_block = nullptr;
    ctx->sent_block_length = 0;
}

// A conversion error: a record of the block the server rejected.
bool is_conversion_error(SQLINTEGER native) { return (uint32_t(native) >> 16) == LUL_IMPORT_ERROR_FAMILY; }

// The statement's records of a block the server did not take whole, as the
// driver hands them out, none dropped. Returns the number of records other
// than conversion errors, as collect_block_diag does.
int collect_execution_diag(loader_ctx *ctx, int32_t limit, const char *context, int32_t *taken, int32_t *seen)
{
    int others = 0;
    lul_exec_diag record;
    int got;
    // 1 means a record was filled in, 0 the end and a negative value a failure.
    while ((got = lul_exec_diag_next(stmt_of(ctx), &record)) == 1) {
        // The message as the 500 bytes SQLGetDiagRec is given would hold it.
        char message[500];
        lul_exec_diag_message(&record, message, sizeof message);
        const Qv7ExecutionDiag &h = record.head;
        if (!is_conversion_error(h.native_error)) {
            lul_diag_add_odbc_record(&ctx->diag, h.native_error, h.sqlstate, message, context);
            ++others;
            continue;
        }
        ++*seen;
        // Goes on past the limit without storing, because a record of another kind may still
        // follow and must be counted.
        if (*taken >= limit)
            continue;
        const char *text = record.record_text ? record.record_text : "";
        int32_t text_length = record.record_text ? h.record_text_length : 0;
        // Declared outside the branch because text may point into it until the record has been
        // added.
        std::string sent;
        // The driver's own text comes first; the bytes sent are searched only when it gave none.
        if (text_length <= 0 && !(sent = rejected_nrb_record(ctx, h.record_number, h.record_offset)).empty()) {
            text = sent.data();
            text_length = int32_t(sent.size());
        }
        lul_diag_add_conversion(&ctx->diag, h.native_error, h.sqlstate, message, text, text_length, h.record_offset,
                                h.record_number, h.column_number, h.char_offset);
        ++*taken;
    }
    if (got < 0) {
        // What was not handed out cannot be told: the block does not pass.
        lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, ctx->import_stmt, "%s",
                          "Failed to retrieve the diagnostics of an import block from ODBC");
        ++others;
    }
    return others;
}

// The diagnostics of a block the server did not take whole. Conversion
// errors beyond the limit are neither added nor counted. Returns the number
// of other records; *seen counts every conversion error, added or not.
int collect_block_diag(loader_ctx *ctx, int32_t limit, const char *context, int32_t *taken, int32_t *seen)
{
    int others = 0;
    *taken = 0;
    *seen = 0;
    // The connection's records are read before the statement's, and a record found on either makes
    // the block fail unless it is a conversion error of the statement.
    struct Source {
        SQLSMALLINT type;
        SQLHANDLE handle;
    } sources[] = {{SQL_HANDLE_DBC, dbc_of(ctx)}, {SQL_HANDLE_STMT, stmt_of(ctx)}};
    for (const Source &s : sources) {
        // When the driver hands out execution records, they replace the statement's ordinary
        // diagnostics; reading both would count refusals twice.
        if (s.type == SQL_HANDLE_STMT && ctx->execution_diags)
            return others + collect_execution_diag(ctx, limit, context, taken, seen);
        // Record numbers start at 1, and the test ends the loop if the 16-bit number wraps to a
        // negative one.
        for (SQLSMALLINT i = 1; i > 0; ++i) {
            SQLCHAR sqlstate[8] = {0};
            SQLINTEGER native = 0;
            SQLCHAR message[500];
            SQLSMALLINT length = 0;
            message[0] = '\0';
            SQLRETURN rc = SQLGetDiagRec(s.type, s.handle, i, sqlstate, &native, message, sizeof message, &length);
            if (!SQL_SUCCEEDED(rc))
                break;
            const char *state_text = reinterpret_cast<char *>(sqlstate);
            const char *message_text = reinterpret_cast<char *>(message);
            int64_t dropped = 0, rejected = 0;
            if (s.type == SQL_HANDLE_STMT && lul_diag_dropped_records(state_text, message_text, &dropped, &rejected)) {
                // Rejected records beyond what the driver keeps: counted like
                // the others, though nothing is known of them but their number.
                if (rejected > 0) {
                    // Only as many are counted as the limit leaves room for: with a limit of 20,
                    // 15 taken and 50 dropped, 5 are counted while seen grows by 50. The outer
                    // bound keeps the figure from going below 0.
                    int64_t counted = std::max<int64_t>(std::min<int64_t>(rejected, int64_t(limit) - *taken), 0);
                    *seen += int32_t(rejected);
                    *taken += int32_t(counted);
                    // These have no record in the list, so whoever adds up refused records from
                    // the list must add this number.
                    ctx->conversion_errors_unreported += counted;
                    lul_diag_warning(&ctx->diag,
                                     "%lld more records were rejected, of which the ODBC driver kept no details: they "
                                     "are counted, but their positions and texts are lost",
                                     static_cast<long long>(rejected));
                }
                // Other records dropped with them may have been errors.
                if (dropped == rejected)
                    continue;
            }
            // A record on the connection is treated as an error of the load whatever its number.
            if (s.type == SQL_HANDLE_DBC || !is_conversion_error(native)) {
                lul_diag_add_odbc_record(&ctx->diag, native, state_text, message_text, context);
                ++others;
                continue;
            }
            ++*seen;
            if (*taken >= limit)
                continue;
            char *text = nullptr;
            int32_t text_length = 0;
            gather_record_text(ctx, i, &text, &text_length);
            int64_t number = diag_field_64(ctx, i, QV7_DIAG_IMPORT_RECORD_NUMBER);
            int64_t offset = diag_field_64(ctx, i, QV7_DIAG_IMPORT_RECORD_OFFSET);
            int32_t column = diag_field_32(ctx, i, QV7_DIAG_IMPORT_COLUMN_NUMBER);
            int32_t char_offset = diag_field_32(ctx, i, QV7_DIAG_IMPORT_CHAR_OFFSET);
            std::string sent;
            // Asked for only when the driver had no text, as finding the record may mean inflating
            // a sub-block.
            if (text_length <= 0)
                sent = rejected_nrb_record(ctx, number, offset);
            if (!sent.empty())
                lul_diag_add_conversion(&ctx->diag, native, state_text, message_text, sent.data(),
                                        int32_t(sent.size()), offset, number, column, char_offset);
            else
                lul_diag_add_conversion(&ctx->diag, native, state_text, message_text, text ? text : "", text_length,
                                        offset, number, column, char_offset);
            // Allocated by gather_record_text, which leaves null when it had no memory; free
            // accepts that.
            free(text);
            ++*taken;
        }
    }
    return others;
}

int read_attr_64(loader_ctx *ctx, SQLINTEGER attribute, int64_t *value)
{
    *value = 0;
    return SQL_SUCCEEDED(SQLGetStmtAttr(stmt_of(ctx), attribute, value, BINARY_LENGTH_8, nullptr)) ? 0 : -1;
}

// Executes the import with one block and adds what it did to the context's counters. Returns -1
// when the block could not be sent or anything but conversion errors came back. Refused records
// alone give 0: they are added to conversion_errors, and comparing that with the limit is left to
// the caller. The block stays the caller's to free.
int send_block(loader_ctx *ctx, loader_block *block)
{
    if (!ctx->import_stmt) {
        lul_diag_error(&ctx->diag, "Internal error: attempt to send import data when not set up.");
        return -1;
    }
    unsigned char *value;
    SQLLEN length;
    // A whole block already carries its own header and goes out as it stands.
    if (block->whole) {
        value = block->data;
        length = block->length;
    } else {
        if (!block->start || block->data - block->start < LOADER_BLOCK_HEADER_SIZE) {
            lul_diag_error(&ctx->diag, "Internal error: import block has insufficient vacant bytes before it.");
            return -1;
        }
        // The header is written into the room kept in front of the payload, which saves copying
        // the payload to join the two.
        value = block->data - LOADER_BLOCK_HEADER_SIZE;
        put_word(value, NRB_IMPORT_DATA_BLOCK);
        // The length word counts the checksum word as well: a payload of 1000 bytes is announced
        // as 1004, and the empty closing block as 4.
        put_word(value + 4, uint32_t(block->length + 4));
        put_word(value + 8, ctx->no_checksums ? 0 : nrb_checksum(block->data, size_t(block->length)));
        length = SQLLEN(block->length) + LOADER_BLOCK_HEADER_SIZE;
    }
    // The driver reads the value and this indicator during SQLExecute, not when they are bound, so
    // both must live until then. Each block has its own address, so binding is done anew on every
    // call.
    SQLLEN indicator = length;
    SQLRETURN rc = SQLBindParameter(stmt_of(ctx), 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_CHAR, 8192, 0, value,
                                    block->capacity, &indicator);
    if (!SQL_SUCCEEDED(rc)) {
        lul_diag_add_odbc(&ctx->diag, nullptr, ctx->connection, ctx->import_stmt, "%s",
                          "Failed to bind parameter for import");
        return -1;
    }
    // Last look before the call that may wait long; an abort from here on relies on SQLCancel.
    if (ctx->abort_flag.load()) {
        lul_diag_error(&ctx->diag, "Load aborted by user");
        return -1;
    }
    // What the server's messages about this block may point into.
    ctx->sent_block = block->whole ? nullptr : block->data;
    ctx->sent_block_length = block->whole ? 0 : block->length;
    ctx->sent_compressed = block->whole ? block->data : nullptr;
    ctx->sent_compressed_length = block->whole ? block->length : 0;
    rc = SQLExecute(stmt_of(ctx));
    int result = 0;
    if (rc != SQL_SUCCESS) {
        // One more than the limit still allows is let through, so that the total can pass the
        // limit and be noticed. With a limit of 10 and 4 errors so far, 7 are taken and the total
        // can reach 11.
        int32_t limit = ctx->max_conversion_errors == LOADER_UNLIMITED_ERRORS
                            ? LOADER_UNLIMITED_ERRORS
                            : ctx->max_conversion_errors - ctx->conversion_errors + 1;
        int32_t taken = 0, seen = 0;
        int others = collect_block_diag(ctx, limit, "Error when importing block", &taken, &seen);
        ctx->conversion_errors += taken;
        // Information and no-data results are fine without records, as is a refusal that named at
        // least one conversion error.
        if (others > 0)
            result = -1;
        else if (rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA && seen == 0) {
            // A refusal without a single record must not pass for success.
            lul_diag_error(&ctx->diag, "Error when importing block: the driver gave no reason (return code %d)",
                           int(rc));
            result = -1;
        }
        drop_rs001c_beside_other_errors(&ctx->diag);
    }
    // Done whatever the result and before the returns below, as the sent pointers must be cleared
    // while the block still exists.
    keep_sent_tail(ctx);
    SQLLEN rows = 0;
    int64_t count = 0;
    if (SQL_SUCCEEDED(SQLRowCount(stmt_of(ctx), &rows)))
        count = rows;
    else if (read_attr_64(ctx, QV7_ROW_COUNT_64, &count) != 0) {
        // -1 marks the count as unknown for the rest of the load, since later blocks add only to a
        // count that is not negative.
        ctx->records_loaded = -1;
        return result;
    }
    if (ctx->records_loaded >= 0)
        ctx->records_loaded += count;
    int64_t progress = 0;
    if (read_attr_64(ctx, QV7_IMPORT_BYTE_PROGRESS, &progress) != 0) {
        lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, ctx->import_stmt, "%s",
                          "Failed to retrieve byte progress from ODBC");
        ctx->bytes_sent = -1;
    } else {
        ctx->bytes_sent += progress;
    }
    return result;
}

// Pointers and counts are cleared after freeing, so that a second call finds nothing to free.
void free_conv_options(loader_conv_options *conv)
{
    free(conv->field_separator);
    free(conv->null_value);
    free(conv->date_format);
    free(conv->time_format);
    free(conv->timestamp_format);
    free(conv->exclude_fields);
    conv->field_separator = nullptr;
    conv->null_value = nullptr;
    conv->date_format = conv->time_format = conv->timestamp_format = nullptr;
    conv->exclude_fields = nullptr;
    conv->exclude_count = conv->exclude_capacity = 0;
}

// Takes over the list, which must come from malloc or calloc. Null means the caller could not make
// one; the old separator then stays.
int set_separator(loader_ctx *ctx, int32_t *codes)
{
    if (!codes)
        return -1;
    free(ctx->conv.field_separator);
    ctx->conv.field_separator = codes;
    return 0;
}

} // namespace

// ---------------------------------------------------------------- blocks

int loader_block_init(loader_block *block, int32_t payload_capacity)
{
    // Cleared before anything can fail, so that loader_block_free may be called on the block even
    // after an error.
    memset(block, 0, sizeof *block);
    if (payload_capacity < 0 || payload_capacity > INT32_MAX - LOADER_BLOCK_HEADER_SIZE)
        return -1;
    // The capacity includes the header room, while the length counts the payload only.
    int32_t capacity = payload_capacity + LOADER_BLOCK_HEADER_SIZE;
    block->start = static_cast<unsigned char *>(malloc(size_t(capacity)));
    if (!block->start)
        return -1;
    block->data = block->start + LOADER_BLOCK_HEADER_SIZE;
    block->capacity = capacity;
    return 0;
}

int loader_block_append(loader_block *block, const void *bytes, int32_t length)
{
    if (length <= 0)
        return 0;
    // Added up in 64 bits, since two lengths that each fit 32 bits may not fit when summed.
    int64_t need = int64_t(block->length) + length + LOADER_BLOCK_HEADER_SIZE;
    if (need > INT32_MAX)
        return -1;
    if (need > block->capacity) {
        // Doubling keeps the number of moves small when many short pieces are added. The exact
        // need is used instead when doubling is not enough or would pass the 32-bit limit.
        int64_t grown = int64_t(block->capacity) * 2;
        if (grown < need)
            grown = need;
        if (grown > INT32_MAX)
            grown = need;
        unsigned char *start = static_cast<unsigned char *>(realloc(block->start, size_t(grown)));
        // The old buffer is still the block's own here, so the caller can and must free it as
        // usual.
        if (!start)
            return -1;
        block->start = start;
        // realloc may have moved the buffer, so the payload pointer is worked out again.
        block->data = start + LOADER_BLOCK_HEADER_SIZE;
        block->capacity = int32_t(grown);
    }
    memcpy(block->data + block->length, bytes, size_t(length));
    block->length += length;
    return 0;
}

void loader_block_free(loader_block *block)
{
    // A mapped payload came from mmap and must go back through munmap with its mapped length, not
    // through free.
    if (block->mapping)
        munmap(block->start, block->mapping);
    else
        free(block->start);
    // Leaves a block that can be freed again without effect.
    memset(block, 0, sizeof *block);
}

int loader_header_block(loader_ctx *ctx, const char *charset_name, const char *format, loader_block *b)
{
    // On a failure here or below the partly filled block is left for the caller to free, as
    // loader_setup does.
    if (loader_block_init(b, HEADER_PAYLOAD))
        return -1;
    // Twenty bytes come before the fields. The last two words, at 12 and 16, are placeholders for
    // the length and checksum, which are known only at the end.
    if (loader_block_append(b, "QV7 ", 4) || add_word(b, 4) || add_word(b, NRB_HEADER_BLOCK) || add_word(b, 0) ||
        add_word(b, 0))
        return -1;
    if (add_int_field(b, 3, uint32_t(ctx->record_type)) ||
        add_field(b, 8, charset_name, uint32_t(strlen(charset_name))) ||
        add_field(b, 9, format, uint32_t(strlen(format))))
        return -1;
    // A terminator of 0 leaves the field out altogether, and the quote character below works the
    // same way.
    if (ctx->record_terminator != 0 && add_int_field(b, 11, uint32_t(ctx->record_terminator)))
        return -1;
    if (ctx->quote_char != 0 && add_int_field(b, 12, uint32_t(ctx->quote_char)))
        return -1;
    if (ctx->record_type == 3 && add_int_field(b, 15, uint32_t(ctx->record_width)))
        return -1;
    if (add_int_field(b, 13, uint32_t(ctx->skip_records)))
        return -1;
    unsigned char max[8];
    // Widened with its sign, so that the -1 for no limit goes out as eight bytes of all ones.
    int64_t max_records = ctx->max_records;
    put_word(max, uint32_t(uint64_t(max_records)));
    put_word(max + 4, uint32_t(uint64_t(max_records) >> 32));
    if (add_field(b, 14, max, 8))
        return -1;
    if (ctx->block_input && add_int_field(b, 16, 1))
        return -1;
    if (ctx->no_checksums && add_int_field(b, 17, 1))
        return -1;
    // The header carries one more than the errors allowed: a limit of 0 is sent as 1. The
    // unlimited value is sent unchanged, as adding to it would alter its meaning.
    uint32_t limit = ctx->max_conversion_errors == LOADER_UNLIMITED_ERRORS
                         ? uint32_t(LOADER_UNLIMITED_ERRORS)
                         : uint32_t(ctx->max_conversion_errors) + 1;
    if (add_int_field(b, 18, limit))
        return -1;
    // As in send_block the length includes the checksum word, while the checksum covers only the
    // fields. With 100 bytes of fields the block is 120 long, the length word 104, and the
    // checksum is taken over 100.
    put_word(b->data + 12, uint32_t(b->length - 16));
    put_word(b->data + 16, nrb_checksum(b->data + 20, size_t(b->length - 20)));
    return 0;
}

// ---------------------------------------------------------------- life

int loader_init(loader_ctx *ctx)
{
    // Constructs the context in memory the caller provides, without looking at what was there; a
    // context that still owns buffers must go through loader_destroy first.
    new (ctx) loader_ctx();
    // Unknown until loader_finish has asked the driver for the total.
    ctx->rows_imported = -1;
    ctx->max_conversion_errors = 0;
    ctx->record_terminator = 10;
    ctx->max_records = -1;
    ctx->no_checksums = 1;
    ctx->update_statistics = 1;
    ctx->conv.record_terminator = 10;
    ctx->conv.quote_char = 34;
    ctx->conv.blank_as_empty = 1;
    ctx->conv.min_year = -1;
    // One code and the zero that ends the list.
    ctx->conv.field_separator = static_cast<int32_t *>(calloc(2, sizeof(int32_t)));
    if (ctx->conv.field_separator)
        ctx->conv.field_separator[0] = ',';
    lul_diag_reset(&ctx->diag);
    // Lack of memory shows only in the diagnostics, as the result is 0 either way.
    if (!ctx->conv.field_separator)
        LUL_DIAG_INTERNAL(&ctx->diag);
    return 0;
}

// Frees what the context owns but ends no transaction and leaves autocommit as it is; loader_run
// or loader_insert must have done that. It takes no lock, so no other thread may still be calling
// loader_abort.
int loader_destroy(loader_ctx *ctx)
{
    lul_diag_clear(&ctx->diag);
    if (ctx->import_stmt) {
        SQLFreeStmt(stmt_of(ctx), SQL_CLOSE);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_of(ctx));
        ctx->import_stmt = nullptr;
    }
    free_conv_options(&ctx->conv);
    loader_block_free(&ctx->pending);
    ctx->pending_in_use = 0;
    free(ctx->sent_tail);
    ctx->sent_tail = nullptr;
    ctx->sent_tail_length = 0;
    free(ctx->table_name);
    free(ctx->quoted_table);
    free(ctx->format_string);
    ctx->table_name = ctx->quoted_table = ctx->format_string = nullptr;
    return 0;
}

// ---------------------------------------------------------------- set-up

int loader_setup(loader_ctx *ctx, void *connection, const char *table, const char *charset_name,
                 const char *format_string)
{
    // A context serves one load. The steps below have a fixed order: earlier work is committed,
    // autocommit goes off, the table is truncated if asked, and only then is the statement
    // prepared and the header sent, so that one rollback undoes all the load did.
    if (ctx->setup_done) {
        lul_diag_error(&ctx->diag, "Internal error: attempt to set up loader when already set up.");
        return -1;
    }
    if (ctx->finished) {
        lul_diag_error(&ctx->diag, "Internal error: attempt to set up loader when import finished.");
        return -1;
    }
    if (!table)
        table = "";
    // The table text goes into statements as quoted identifiers, so that
    // it can name nothing but a table.
    std::string quoted;
    if (loader_quote_table_name(ctx, table, &quoted))
        return -1;

    {
        // loader_abort compares its own thread with this one under the same lock.
        std::lock_guard<std::mutex> lock(ctx->abort_mutex);
        ctx->loading_thread = pthread_self();
    }
    SQLHDBC dbc = static_cast<SQLHDBC>(connection);
    SQLUINTEGER autocommit = 0;
    if (!SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, SQL_IS_UINTEGER, nullptr))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, connection, nullptr, "%s",
                          "Couldn't find out whether we're in autocommit mode");
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        return -1;
    }
    // Kept before anything is changed, since the failure path below restores it too.
    ctx->saved_autocommit = autocommit;
    ctx->connection = connection;
    // The quoted name is used again after the set-up, for the statistics and for the column names.
    if (lul_replace_text(&ctx->table_name, table) || lul_replace_text(&ctx->quoted_table, quoted.c_str()) ||
        lul_replace_text(&ctx->format_string, format_string ? format_string : "")) {
        LUL_DIAG_INTERNAL(&ctx->diag);
        return -1;
    }
    loader_block header;
    if (loader_header_block(ctx, charset_name ? charset_name : "", ctx->format_string, &header)) {
        loader_block_free(&header);
        LUL_DIAG_INTERNAL(&ctx->diag);
        return -1;
    }

    // Declared ahead of the first goto, because C++ does not allow a jump past an initialised
    // variable into its scope.
    const char *failure = nullptr;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLLEN indicator = header.length;
    std::string sql;
    // Ends whatever the connection had open, so that a later rollback undoes this load and nothing
    // the caller did before.
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT))) {
        failure = "Couldn't commit transaction before import";
        goto failed;
    }
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                         SQL_IS_INTEGER))) {
        failure = "Couldn't disable autocommit mode";
        goto failed;
    }
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        stmt = SQL_NULL_HSTMT;
        failure = "Couldn't allocate statement handle for import";
        goto failed;
    }
    {
        // From here an abort cancels what the statement waits for.
        std::lock_guard<std::mutex> lock(ctx->abort_mutex);
        ctx->import_stmt = stmt;
    }
    // The answer decides which way collect_block_diag reads the statement's refused records.
    ctx->execution_diags = lul_exec_diag_take_records(stmt);
    if (ctx->truncate_table) {
        SQLHSTMT truncate = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &truncate))) {
            failure = "unable to allocate statement handle to truncate table";
            goto failed;
        }
        // Runs on a statement of its own but within the load's transaction, so a failed load
        // brings the old rows back.
        sql = "truncate table " + quoted;
        if (!SQL_SUCCEEDED(SQLExecDirect(truncate, (SQLCHAR *)sql.c_str(), SQL_NTS))) {
            // The message is read from the truncating statement, so it must be taken before that
            // handle is freed; the jump then skips the general message.
            lul_diag_add_odbc(&ctx->diag, nullptr, connection, truncate, "unable to truncate table %s", table);
            SQLFreeHandle(SQL_HANDLE_STMT, truncate);
            goto undo;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, truncate);
    }
    sql = "IMPORT ? INTO " + quoted;
    if (ctx->abort_flag.load()) {
        lul_diag_error(&ctx->diag, "Load aborted by user");
        goto undo;
    }
    // Prepared once; the header, the data blocks and the closing block are all executions of this
    // statement.
    if (!SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR *)sql.c_str(), SQL_NTS))) {
        failure = "Error on prepare of import statement";
        goto failed;
    }
    if (!SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_CHAR, 8192, 0, header.data,
                                        header.capacity, &indicator))) {
        failure = "unable to bind parameter to import header block";
        goto failed;
    }
    if (!SQL_SUCCEEDED(SQLExecute(stmt))) {
        // Only a server that answered refused the header.
        failure = link_lost_on(SQL_HANDLE_STMT, stmt) || link_lost_on(SQL_HANDLE_DBC, dbc)
                      ? "sending the header block"
                      : "header block rejected by server";
        goto failed;
    }
    // The statement's parameter still points at this memory, which is harmless because send_block
    // binds its own block before the next execution.
    loader_block_free(&header);
    ctx->setup_done = 1;
    ctx->committed = 0;
    ctx->records_loaded = 0;
    ctx->bytes_sent = 0;
    return 0;

// Reached with failure set. The driver's records are read first, since the rollback and the
// freeing of the handle below would lose them.
failed:
    lul_diag_add_odbc(&ctx->diag, nullptr, connection, stmt, "%s", failure);
undo:
    // The rollback comes before autocommit is switched back on, which
    // would commit a truncation done here.
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    restore_autocommit(ctx);
    loader_block_free(&header);
    {
        // Under the lock, so that loader_abort finds either a live statement or none, and cannot
        // cancel one that is being freed.
        std::lock_guard<std::mutex> lock(ctx->abort_mutex);
        if (stmt != SQL_NULL_HSTMT) {
            SQLFreeStmt(stmt, SQL_CLOSE);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
        ctx->import_stmt = nullptr;
    }
    return -1;
}

namespace {

// The table's column types, from the select list of a prepared statement.
int table_column_types(loader_ctx *ctx, SQLHDBC dbc, const std::string &quoted, int16_t **types, int32_t *count)
{
    *types = nullptr;
    *count = 0;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, dbc, nullptr, "%s",
                          "Unable to allocate statement handle to fetch column data");
        return -1;
    }
    // Stays -1 through the failure branches, so the statement is freed in one place at the end.
    int result = -1;
    std::string sql = "select * from " + quoted;
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR *)sql.c_str(), SQL_NTS))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, stmt, "%s", "Unable to prepare statement to fetch column data");
    } else if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, stmt, "%s",
                          "SQLNumResultCols() failed when fetching column data");
    } else {
        // At least one element is asked for, so that a null result can only mean lack of memory.
        // On success the list is the caller's to free.
        int16_t *list = static_cast<int16_t *>(calloc(size_t(columns > 0 ? columns : 1), sizeof(int16_t)));
        if (!list)
            LUL_DIAG_INTERNAL(&ctx->diag);
        result = list ? 0 : -1;
        for (SQLSMALLINT i = 1; list && i <= columns; ++i) {
            SQLWCHAR name[129];
            SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            if (!SQL_SUCCEEDED(
                    SQLDescribeColW(stmt, i, name, 129, &name_length, &type, &size, &digits, &nullable))) {
                lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, stmt, "SQLDescribeColW() failed when fetching column %d",
                                  int(i));
                free(list);
                // Ends the loop and makes the count below 0, so the caller gets no half-filled
                // list.
                list = nullptr;
                result = -1;
                break;
            }
            list[i - 1] = type;
        }
        *types = list;
        *count = list ? columns : 0;
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return result;
}

} // namespace

int loader_setup_for_table(loader_ctx *ctx, void *connection, const char *table, const char *charset_name)
{
    std::string quoted;
    // Quoted here as well as in loader_setup, because the column query goes to the server before
    // loader_setup runs.
    if (loader_quote_table_name(ctx, table, &quoted))
        return -1;
    int16_t *types = nullptr;
    int32_t count = 0;
    if (table_column_types(ctx, static_cast<SQLHDBC>(connection), quoted, &types, &count))
        return -1;
    int error = 0;
    // The format is built from the options in conv as they are now; changing the separator or a
    // date format afterwards does not reach this load.
    char *format = build_csv_field_format_string_from_types(&ctx->conv, &error, count, types);
    free(types);
    if (!format) {
        switch (error) {
        case LOADER_FMT_NO_MEMORY:
            LUL_DIAG_INTERNAL(&ctx->diag);
            break;
        case LOADER_FMT_UNKNOWN_TYPE:
            lul_diag_error(&ctx->diag, "Internal error in build_csv_field_format_string_from_types(): encountered "
                                       "unknown column type.");
            break;
        case LOADER_FMT_NOT_UTF8:
            lul_diag_error(&ctx->diag, "couldn't convert format string to UTF-8");
            break;
        default:
            lul_diag_error(&ctx->diag, "couldn't build format string: error code %d", error);
            break;
        }
        return -1;
    }
    int rc = loader_setup(ctx, connection, table, charset_name, format);
    // By now the header has been sent and the context has its own text, so the format is no longer
    // needed.
    free(format);
    return rc;
}

int loader_setup_nrb_types(loader_ctx *ctx, void *connection, const char *table, int32_t nrb_version,
                           loader_column *columns, int32_t count)
{
    // Every version's records are NRB data, which is what the header's
    // block-input field tells the server; versions 3 and 5 also come in
    // blocks of their own.
    loader_set_nrb_blocks(ctx, 1);
    char *format = build_nrb_field_format_string_from_types(ctx, &ctx->diag, columns, count, nrb_version);
    // The builder was given the diagnostic list, so no message is added here.
    if (!format)
        return -1;
    // The charset is fixed for NRB input; the caller has no say in it.
    int rc = loader_setup(ctx, connection, table, "LATIN-1", format);
    free(format);
    return rc;
}

int loader_setup_nrb_input(loader_ctx *ctx, void *connection, const char *table, loader_input *input)
{
    int32_t version = 0, count = 0;
    loader_column *columns = nullptr;
    // Version and columns come from the input itself, so the input must be open and describable
    // before the set-up.
    if (loader_nrb_input_describe(input, &version, &columns, &count)) {
        LUL_DIAG_INTERNAL(&ctx->diag);
        return -1;
    }
    int rc = loader_setup_nrb_types(ctx, connection, table, version, columns, count);
    free(columns);
    return rc;
}

// ---------------------------------------------------------------- the load

int loader_finish(loader_ctx *ctx)
{
    // An import can be ended once only; a failed attempt leaves finished unset, so it may be tried
    // again.
    if (ctx->finished) {
        lul_diag_error(&ctx->diag, "Internal error: attempt to finish import when already finished.");
        return -1;
    }
    if (!ctx->setup_done) {
        lul_diag_error(&ctx->diag, "Internal error: attempt to finish import when not set up.");
        return -1;
    }
    loader_block empty;
    // No payload, but still the header room that send_block needs in front of the data.
    if (loader_block_init(&empty, 0)) {
        LUL_DIAG_INTERNAL(&ctx->diag);
        return -1;
    }
    state(ctx, LOADER_STATE_FLUSHING, 0);
    int result = send_block(ctx, &empty);
    loader_block_free(&empty);
    // The total belongs to the execution: it is read before the cursor is
    // closed, which makes the driver forget it.
    loader_rows_imported(ctx);
    if (result == 0) {
        close_cursor(ctx);
        // Also set when the closing block brought conversion errors, as send_block gives 0 for
        // those.
        ctx->finished = 1;
    }
    state(ctx, LOADER_STATE_COMPLETE, result);
    return result;
}

int loader_commit(loader_ctx *ctx)
{
    SQLHDBC dbc = dbc_of(ctx);
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, ctx->connection, nullptr, "%s", "unable to commit transaction");
        return 1;
    }
    // From here the rows are in the table for good. A later failure in the statistics still
    // returns 1, and loader_committed tells the two cases apart.
    ctx->committed = 1;
    if (!ctx->update_statistics)
        return 0;
    state(ctx, LOADER_STATE_UPDATING_STATISTICS, 0);
    int result = 0;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, ctx->connection, nullptr, "%s",
                          "unable to allocate statement to update statistics");
        result = 1;
    } else {
        std::string sql = std::string("update statistics for ") + (ctx->quoted_table ? ctx->quoted_table : "");
        if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)sql.c_str(), SQL_NTS))) {
            lul_diag_add_odbc(&ctx->diag, nullptr, ctx->connection, stmt, "%s", "Update statistics failed");
            result = 1;
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    state(ctx, LOADER_STATE_STATISTICS_UPDATED, result);
    // Autocommit is still off, so the statistics need a commit of their own.
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT))) {
        lul_diag_add_odbc(&ctx->diag, nullptr, ctx->connection, nullptr, "%s", "unable to commit transaction");
        result = 1;
    }
    return result;
}

int loader_committed(const loader_ctx *ctx) { return ctx->committed; }

int loader_rollback(loader_ctx *ctx)
{
    state(ctx, LOADER_STATE_ROLLING_BACK, 0);
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_of(ctx), SQL_ROLLBACK);
    if (!SQL_SUCCEEDED(rc))
        lul_diag_add_odbc(&ctx->diag, nullptr, ctx->connection, nullptr, "%s", "rollback failed");
    state(ctx, LOADER_STATE_ROLLED_BACK, rc);
    // The driver's return code, 0 for plain success; the state callback gets the same value.
    return rc;
}

int loader_run(loader_ctx *ctx, loader_input *input)
{
    ctx->input = input;
    ctx->input_wait_time = 0;
    {
        std::lock_guard<std::mutex> lock(ctx->abort_mutex);
        ctx->loading_thread = pthread_self();
    }
    bool failed = false;
    bool too_many_reported = false;
    // Starts at 1 to enter the loop; afterwards it is what the input's read returned: positive for
    // a block, 0 at the end, negative on an error.
    int last_read = 1;
    while (!failed && last_read > 0) {
        int step;
        // The count from the server includes the skipped records, so they are added to the limit:
        // at most 100 after skipping 10 stops the reading at 110. A negative limit reads to the
        // end, and an unknown count of -1 does not stop it either.
        if (ctx->max_records < 0 || ctx->records_loaded < int64_t(ctx->max_records) + ctx->skip_records) {
            loader_block block;
            // Cleared so that it can be freed even when the read put nothing in it.
            memset(&block, 0, sizeof block);
            struct timespec before, after;
            clock_gettime(CLOCK_MONOTONIC, &before);
            last_read = input->read(input, &block);
            clock_gettime(CLOCK_MONOTONIC, &after);
            // Microseconds. From 1.9 s to 2.7 s the seconds give 1000000 and the nanoseconds
            // -200000, together 800000.
            ctx->input_wait_time += int64_t(after.tv_sec - before.tv_sec) * 1000000 +
                                    (after.tv_nsec - before.tv_nsec) / 1000;
            if (last_read > 0) {
                step = send_block(ctx, &block);
                loader_block_free(&block);
                // RS001C is in the list only while no other error stands beside it; ending the
                // import may bring the real reason, after which send_block drops RS001C. The step
                // stays failed whatever this call gives.
                if (step < 0 && has_code(&ctx->diag, "RS001C"))
                    loader_finish(ctx);
            } else {
                loader_block_free(&block);
                // A read error ends the import too, but the check after the loop turns that into a
                // rollback.
                step = loader_finish(ctx);
            }
        } else {
            last_read = 0;
            step = loader_finish(ctx);
        }
        int64_t bytes = 0, records = 0;
        loader_get_counts(ctx, &bytes, &records);
        // The server may stop the import itself once the errors pass the
        // limit it was given; the user learns why either way.
        if (ctx->conversion_errors > ctx->max_conversion_errors && !too_many_reported) {
            lul_diag_error(&ctx->diag, "too many conversion errors (more than %d)", ctx->max_conversion_errors);
            too_many_reported = true;
            // The import is still closed on the server when the last step went well, which also
            // fetches the total of rows before the rollback.
            if (step >= 0 && !ctx->finished)
                loader_finish(ctx);
            failed = true;
        }
        if (step < 0)
            failed = true;
        if (!failed && ctx->progress)
            ctx->progress(ctx, records, bytes, ctx->progress_user);
    }
    if (last_read < 0) {
        // A positive number is a system error and is told with its own text; otherwise the input
        // describes the failure itself.
        int number = input->error_number ? input->error_number(input) : 0;
        if (number > 0)
            lul_diag_system_error(&ctx->diag, number, "failed to read from input file");
        else
            lul_diag_error(&ctx->diag, "%s", input->error_text ? input->error_text(input) : "");
        failed = true;
    }
    int result;
    if (failed) {
        // Failed steps report no progress in the loop, so the last known counts are given once
        // here.
        if (ctx->progress)
            ctx->progress(ctx, ctx->records_loaded, ctx->bytes_sent, ctx->progress_user);
        loader_rollback(ctx);
        result = 1;
    } else {
        // Gives 1 also when only the statistics failed, although the rows are committed.
        result = loader_commit(ctx);
    }
    // Comes after the transaction has ended either way, for the reason given at
    // restore_autocommit.
    restore_autocommit(ctx);
    return result;
}

int loader_insert(loader_ctx *ctx, const void *bytes, int32_t length, int kind)
{
    bool failed = false;
    // The bytes of one call are kept together in one block, so they may not exceed what a block
    // holds. Kind 1 sends what is pending, kind 2 also finishes and commits, and any other kind
    // only gathers.
    if (length > LOADER_BLOCK_PAYLOAD) {
        lul_diag_error(&ctx->diag, "loader_insert() given buffer that's too big - can't be more than %d bytes",
                       int(LOADER_BLOCK_PAYLOAD));
        failed = true;
    }
    // Sent first when the new bytes would not fit, so that the pending block stays within its
    // payload and is not enlarged.
    if (!failed && length > 0 && ctx->pending_in_use && ctx->pending.length + length > LOADER_BLOCK_PAYLOAD) {
        int rc = send_block(ctx, &ctx->pending);
        loader_block_free(&ctx->pending);
        ctx->pending_in_use = 0;
        failed = rc < 0;
    }
    // Also opens a block after the one above was sent, even when this call brings no bytes.
    if (!failed && !ctx->pending_in_use) {
        if (loader_block_init(&ctx->pending, LOADER_BLOCK_PAYLOAD)) {
            LUL_DIAG_INTERNAL(&ctx->diag);
            failed = true;
        } else {
            ctx->pending_in_use = 1;
        }
    }
    if (!failed && length > 0 && loader_block_append(&ctx->pending, bytes, length)) {
        LUL_DIAG_INTERNAL(&ctx->diag);
        failed = true;
    }
    // An empty data block tells the server the import has ended: a pending
    // block without data is not sent.
    if (!failed && (kind == 1 || kind == 2) && ctx->pending.length > 0) {
        int rc = send_block(ctx, &ctx->pending);
        loader_block_free(&ctx->pending);
        ctx->pending_in_use = 0;
        failed = rc < 0;
    }
    // The two run in order and the commit is skipped when finishing failed, which leads to the
    // rollback below.
    if (!failed && kind == 2)
        failed = loader_finish(ctx) != 0 || loader_commit(ctx) != 0;
    if (!failed) {
        // Until the load has ended its transaction stays open: switching
        // autocommit back on now would commit what a rollback must undo.
        if (kind == 2)
            restore_autocommit(ctx);
        return 0;
    }
    // Any failure undoes the whole load, not just this call's bytes. Conversion errors alone do
    // not lead here; the caller finds them in the diagnostics.
    close_cursor(ctx);
    loader_rollback(ctx);
    restore_autocommit(ctx);
    return -1;
}

void loader_abort(loader_ctx *ctx)
{
    // Set before the lock is taken, so that a load between two blocks stops at its next check even
    // if there is nothing to cancel yet.
    ctx->abort_flag.store(1);
    std::lock_guard<std::mutex> lock(ctx->abort_mutex);
    // A call from the loading thread itself, as from a callback, has no waiting statement to
    // cancel; there the flag does the work.
    if (ctx->import_stmt && !pthread_equal(pthread_self(), ctx->loading_thread))
        SQLCancel(stmt_of(ctx));
}

void loader_get_counts(loader_ctx *ctx, int64_t *bytes_sent, int64_t *records_loaded)
{
    *bytes_sent = ctx->bytes_sent;
    *records_loaded = ctx->records_loaded;
}

void loader_get_final_counts(loader_ctx *ctx, int64_t *bytes_sent, int64_t *rows_imported)
{
    *bytes_sent = ctx->bytes_sent;
    *rows_imported = ctx->rows_imported;
}

bool loader_column_names(loader_ctx *ctx, std::vector<std::string> *names)
{
    names->clear();
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!ctx->quoted_table || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_of(ctx), &stmt)))
        return false;
    // Only prepared, not executed: the driver describes the columns from that alone.
    const std::string sql = std::string("select * from ") + ctx->quoted_table + " where 1=0";
    SQLSMALLINT count = 0;
    bool ok = SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR *)sql.c_str(), SQL_NTS)) &&
              SQL_SUCCEEDED(SQLNumResultCols(stmt, &count));
    for (SQLSMALLINT i = 1; i <= count && ok; ++i) {
        SQLWCHAR name[256];
        SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ok = SQL_SUCCEEDED(SQLDescribeColW(stmt, SQLUSMALLINT(i), name, 256, &length, &type, &size, &digits, &nullable));
        if (!ok)
            break;
        // The driver gives the full length of a name even when it was cut to the buffer; a name of
        // 300 units is read as the 255 that are there.
        const SQLSMALLINT units = length < 256 ? length : 255;
        std::string text;
        ucs_utf16_append_locale(text, name, size_t(units));
        names->push_back(text);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    // The caller gets either all the names or none, since a shorter list would pair names with the
    // wrong columns.
    if (!ok)
        names->clear();
    return ok;
}

int64_t loader_rows_imported(loader_ctx *ctx)
{
    // Must be asked while the cursor is open. On failure the context keeps the figure it had, and
    // only the result is -1.
    int64_t value = 0;
    if (!ctx->import_stmt || read_attr_64(ctx, QV7_TOTAL_RECORDS_IMPORTED, &value) != 0) {
        lul_diag_add_odbc(&ctx->diag, nullptr, nullptr, ctx->import_stmt, "%s",
                          "Failed to retrieve total number of rows imported from ODBC");
        return -1;
    }
    ctx->rows_imported = value;
    return value;
}

void loader_get_input_wait_time(loader_ctx *ctx, int64_t *wait_time)
{
    *wait_time = ctx->input_wait_time;
}

int loader_next_diag(loader_ctx *ctx, lul_diag_record *record)
{
    if (!lul_diag_next(&ctx->diag, record))
        return 0;
    // Only the message is exchanged; state and code stay. Without memory for the new text the
    // driver's own words remain. The record taken out is the caller's to release.
    if (record->kind == LUL_DIAG_ODBC && link_lost(record->sqlstate, record->server_error)) {
        char *text = lul_copy_text(LINK_LOST_TEXT);
        if (text) {
            free(record->message);
            record->message = text;
        }
    }
    return 1;
}

// Called by loader_run on the loading thread, between blocks, so a slow function holds up the
// load.
void loader_set_progress_callback(loader_ctx *ctx, loader_progress_fn fn, void *user)
{
    ctx->progress = fn;
    ctx->progress_user = user;
}

// Called on the thread that finishes, commits or rolls back, before and after each of those longer
// steps.
void loader_set_state_callback(loader_ctx *ctx, loader_state_fn fn, void *user)
{
    ctx->state = fn;
    ctx->state_user = user;
}

// ---------------------------------------------------------------- options

void loader_set_truncate_table(loader_ctx *ctx, int32_t value) { ctx->truncate_table = value; }
void loader_set_update_statistics(loader_ctx *ctx, int32_t value) { ctx->update_statistics = value; }
// Negative means no limit, the value loader_init gives.
void loader_set_max_records(loader_ctx *ctx, int32_t value) { ctx->max_records = value; }
void loader_set_skip_records(loader_ctx *ctx, int32_t value) { ctx->skip_records = value; }
// Goes into the header at set-up and is read again for each block, so it must not change in
// between.
void loader_set_max_conversion_errors(loader_ctx *ctx, int32_t value) { ctx->max_conversion_errors = value; }
void loader_set_record_type(loader_ctx *ctx, int32_t value) { ctx->record_type = value; }
void loader_set_record_width(loader_ctx *ctx, int32_t value) { ctx->record_width = value; }
// 0 leaves the terminator out of the header.
void loader_set_record_terminator(loader_ctx *ctx, int32_t value) { ctx->record_terminator = value; }

// Kept twice: the header takes one copy and the format builder the other, and they must agree.
void loader_set_quote_char(loader_ctx *ctx, int32_t value)
{
    ctx->quote_char = value;
    ctx->conv.quote_char = value;
}

// Also set by loader_setup_nrb_types; it adds a header field and allows refused records to be
// looked up in the data sent.
void loader_set_nrb_blocks(loader_ctx *ctx, int32_t value) { ctx->block_input = value; }
// The header tells the server whether checksums follow, so this must not be changed after the
// set-up.
void loader_set_no_checksums(loader_ctx *ctx, int32_t value) { ctx->no_checksums = value; }
// Like the other text options, gives a nonzero result when memory ran out.
int loader_set_date_format(loader_ctx *ctx, const char *text) { return lul_replace_text(&ctx->conv.date_format, text); }
int loader_set_time_format(loader_ctx *ctx, const char *text) { return lul_replace_text(&ctx->conv.time_format, text); }

int loader_set_timestamp_format(loader_ctx *ctx, const char *text)
{
    return lul_replace_text(&ctx->conv.timestamp_format, text);
}

int loader_set_null_value(loader_ctx *ctx, const char *text) { return lul_replace_text(&ctx->conv.null_value, text); }
void loader_set_naive_delimiting(loader_ctx *ctx, int32_t value) { ctx->conv.naive_delimiting = value; }
void loader_set_implied_dp(loader_ctx *ctx, int32_t value) { ctx->conv.implied_dp = value; }

int loader_set_field_separator(loader_ctx *ctx, int32_t code_point)
{
    int32_t *codes = static_cast<int32_t *>(calloc(2, sizeof(int32_t)));
    if (codes)
        codes[0] = code_point;
    return set_separator(ctx, codes);
}

int loader_set_long_field_separator(loader_ctx *ctx, const char *text)
{
    // Fails when the text cannot be turned into codes; the separator set before then stays.
    return set_separator(ctx, loader_mb_to_codepoints(text));
}

void loader_set_currency_symbol(loader_ctx *ctx, int32_t code_point) { ctx->conv.currency_symbol = code_point; }
void loader_set_decimal_point(loader_ctx *ctx, int32_t code_point) { ctx->conv.decimal_point = code_point; }
void loader_set_thousand_separator(loader_ctx *ctx, int32_t code_point) { ctx->conv.thousand_separator = code_point; }
void loader_set_char_for_unknown(loader_ctx *ctx, int32_t code_point) { ctx->conv.char_for_unknown = code_point; }
void loader_set_load_no_nulls(loader_ctx *ctx, int32_t value) { ctx->conv.load_no_nulls = value; }
void loader_set_separator_terminated(loader_ctx *ctx, int32_t value) { ctx->conv.separator_terminated = value; }
void loader_set_pad_short_records(loader_ctx *ctx, int32_t value) { ctx->conv.pad_short_records = value; }
void loader_set_truncate_strings(loader_ctx *ctx, int32_t value) { ctx->conv.truncate_strings = value; }
void loader_set_trim_varchars(loader_ctx *ctx, int32_t value) { ctx->conv.trim_varchars = value; }
void loader_set_preserve_leading_spaces(loader_ctx *ctx, int32_t value) { ctx->conv.preserve_leading_spaces = value; }
void loader_set_truncate_long_records(loader_ctx *ctx, int32_t value) { ctx->conv.truncate_long_records = value; }
void loader_set_min_year(loader_ctx *ctx, int32_t value) { ctx->conv.min_year = value; }
void loader_set_blank_as_empty(loader_ctx *ctx, int32_t value) { ctx->conv.blank_as_empty = value; }
void loader_set_int_allow_decimals(loader_ctx *ctx, int32_t value) { ctx->conv.int_allow_decimals = value; }

int loader_set_exclude_fields(loader_ctx *ctx, const char *list)
{
    // Adds to the list already there. The result counts the numbers read, repeated ones included:
    // "3, 5,3" gives 3 but stores two. After a failure the numbers read before it stay in the
    // list.
    if (!list || !*list)
        return -1;
    loader_conv_options &conv = ctx->conv;
    const char *p = list;
    int count = 0;
    while (*p) {
        // A decimal number and optional white space, as "%d %n" reads them.
        char *end = nullptr;
        errno = 0;
        long value = strtol(p, &end, 10);
        // Field numbers start at 1; text without digits, 0 and values beyond 32 bits are refused.
        if (end == p || errno == ERANGE || value < 1 || value > INT32_MAX)
            return -1;
        p = end;
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
            ++p;
        ++count;
        // The comma is optional, so "3 5" reads like "3,5" and one at the end is accepted, but
        // "3,,5" fails at the second comma.
        if (*p == ',')
            ++p;
        bool present = false;
        for (int32_t i = 0; i < conv.exclude_count; ++i)
            present = present || conv.exclude_fields[i] == int32_t(value);
        if (present)
            continue;
        if (conv.exclude_count == conv.exclude_capacity) {
            // Grows from 4 to 8, 16 and so on.
            int32_t capacity = conv.exclude_capacity ? conv.exclude_capacity * 2 : 4;
            int32_t *grown =
                static_cast<int32_t *>(realloc(conv.exclude_fields, size_t(capacity) * sizeof(int32_t)));
            // The old list is still valid and stays with the context.
            if (!grown)
                return -2;
            conv.exclude_fields = grown;
            conv.exclude_capacity = capacity;
        }
        conv.exclude_fields[conv.exclude_count++] = int32_t(value);
    }
    return count;
}
