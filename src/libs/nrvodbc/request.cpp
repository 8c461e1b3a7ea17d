/*
 * Builds the requests a statement sends to the server as nested BER elements in a session's
 * output, and hands over to read_reply for the answers. A request starts with put_request_header,
 * which leaves an outer element open, then writes its body, and ends with one more end-of-contents
 * mark that closes the outer element. Execute, define and invoke first write a BeginTransaction if
 * the session has no transaction open. The session carries the shared state: transaction_open,
 * send_ahead and owed_replies. To batch requests, call send_ahead_begin, then the senders, then
 * read_owed_replies, which flushes the output and collects the replies in order.
 */
#include "libs/nrvodbc/request.h"

#include "libs/nrvodbc/ber.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/encode.h"
#include "libs/nrvodbc/euc.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/reply.h"
#include "libs/nrvodbc/stmt.h"

#include <cstring>
#include <string>
#include <sql.h>
#include <sqlext.h>

namespace {

// A statement's own session wins over the connection's. Flags and output must be reached through
// this choice, or a transaction could be marked open on a session that never received the request.
WireSession *session_of(StmtRecord *stmt) { return stmt->session ? stmt->session : &stmt->dbc->session; }

// The statement text and cursor name in the server's encoding: with the
// connection's translate option, Shift-JIS becomes EUC-JP (the caller's
// texts are left as they are).
void put_statement_element(WireSession *s, int kind, const char *text, unsigned length, const char *cursor_name);

// Works on copies and takes the length from the converted text, since conversion can change the
// octet count. A null cursor name must stay null, because put_statement_element chooses its form
// by it.
void put_statement_converted(DbcRecord *dbc, WireSession *s, int kind, const char *text, unsigned length,
                             const char *cursor_name)
{
    if (dbc->translate_option != 1) {
        put_statement_element(s, kind, text, length, cursor_name);
        return;
    }
    auto convert = [dbc](std::string &s) { local_to_euc_grown(dbc, s); };
    std::string t(text ? text : "", text ? length : 0);
    convert(t);
    std::string c;
    if (cursor_name) {
        c = cursor_name;
        convert(c);
    }
    put_statement_element(s, kind, t.data(), static_cast<unsigned>(t.size()), cursor_name ? c.c_str() : nullptr);
}

// Without a cursor name the text is the content of a primitive [kind] element. With one, [kind]
// becomes constructed and holds two IA5Strings, text first and name second, closed by its own
// end-of-contents mark.
void put_statement_element(WireSession *s, int kind, const char *text, unsigned length, const char *cursor_name)
{
    if (!cursor_name) {
        ber_put_tag(s, ber_ctx(static_cast<uint32_t>(kind)));
        ber_put_octets(s, text, static_cast<int>(length));
        return;
    }
    ber_put_tag(s, ber_ctx_c(static_cast<uint32_t>(kind)));
    ber_put_tag(s, TAG_IA5STRING);
    ber_put_octets(s, text, static_cast<int>(length));
    ber_put_tag(s, TAG_IA5STRING);
    ber_put_octets(s, cursor_name, static_cast<int>(strlen(cursor_name)));
    ber_put_eoc(s);
}

void put_begin_transaction(StmtRecord *stmt, WireSession *s)
{
    put_request_header(stmt->dbc, s, stmt->statement_number);
    ber_put_tag(s, ber_ctx(OP_BEGIN_TRANSACTION));
    ber_put_zero_length(s);
    ber_put_eoc(s);
    // Set when the request is written, not when the server has seen it, so that a further request
    // written before the flush doesn't begin a second transaction.
    s->transaction_open = 1;
}

// BeginTransaction has no reply and the request that needs it is written
// right after it: it waits in the output, with the request lock held, and
// both leave in one send.
void begin_transaction_if_needed(StmtRecord *stmt)
{
    WireSession *s = session_of(stmt);
    if (s->transaction_open == 0)
        put_begin_transaction(stmt, s);
}

// What one type element of the parameter description says.
struct ParamTypeForm {
    uint32_t tag;
    int32_t first;
    int kind; // 0: INTEGER second element, 1: BOOLEAN 01, 2: BOOLEAN 00
    int32_t second;
};

// False for a type the server has no form for.
bool param_type_form(const DbcRecord *dbc, const DescItem *ipd, ParamTypeForm *form)
{
    uint32_t tag;
    int32_t first;
    int kind = 0;
    int32_t second = 0;
    switch (ipd->concise_type) {
    case SQL_CHAR:
    case SQL_WCHAR:
        tag = 5, first = ipd->octet_length, kind = 1;
        break;
    case SQL_BINARY:
    case SQL_VARBINARY:
        // A server without binary support gets the same form as SQL_CHAR, still with the length in
        // octets.
        tag = dbc->server_supports_binary ? 19 : 5, first = ipd->octet_length, kind = 1;
        break;
    case SQL_VARCHAR:
    case SQL_WVARCHAR:
        tag = 5, first = ipd->octet_length, kind = 2;
        break;
    case SQL_NUMERIC:
        tag = 6, first = ipd->precision, second = ipd->scale;
        break;
    case SQL_DECIMAL:
        tag = 7, first = ipd->precision, second = ipd->scale;
        break;
    case SQL_BIGINT:
        // There is no separate form for BIGINT: it goes as a DECIMAL of scale 0, with 19 digits
        // because the largest signed 64-bit value, 9223372036854775807, has that many.
        tag = 7, first = 19, second = 0;
        break;
    case SQL_INTEGER:
        tag = 8, first = 32, second = 0;
        break;
    case SQL_SMALLINT:
    case SQL_TINYINT:
        tag = 9, first = 16, second = 0;
        break;
    case SQL_FLOAT:
        tag = 10, first = 52, second = 11;
        break;
    case SQL_REAL:
        tag = 11, first = 23, second = 8;
        break;
    case SQL_DOUBLE:
        tag = 12, first = 52, second = 11;
        break;
    case SQL_TYPE_DATE:
        tag = 13, first = static_cast<int32_t>(ipd->length), second = ipd->precision;
        break;
    case SQL_TYPE_TIME:
        tag = 14, first = static_cast<int32_t>(ipd->length), second = ipd->precision;
        break;
    case SQL_TYPE_TIMESTAMP:
        tag = 15, first = static_cast<int32_t>(ipd->length), second = ipd->precision;
        break;
    default: {
        // Whatever is not a plain type above must be an interval; a mask of -1 means it is not one
        // either, and the type is refused.
        int mask = interval_fields_mask(ipd->concise_type);
        if (mask < 0)
            return false;
        tag = 18;
        // Length and field mask share one integer, the mask from bit 8 up. DAY TO SECOND (mask 15)
        // with length 2 gives 2 + 15 * 256 = 3842. The length has to stay below 256 to keep clear
        // of the mask.
        first = static_cast<int32_t>(ipd->length | (static_cast<uint32_t>(mask & 0x3F) << 8));
        second = ipd->precision;
        break;
    }
    }
    *form = {tag, first, kind, second};
    return true;
}

// The form is worked out before the first octet is written, so a refused type returns false with
// the output untouched and the caller can still close its SEQUENCE.
bool put_param_type(WireSession *s, DbcRecord *dbc, const DescItem *ipd)
{
    ParamTypeForm f;
    if (!param_type_form(dbc, ipd, &f))
        return false;
    ber_put_tag(s, ber_ctx_c(f.tag));
    ber_put_integer(s, f.first);
    if (f.kind == 0) {
        ber_put_integer(s, f.second);
    } else {
        unsigned char flag = f.kind == 1 ? 1 : 0;
        ber_put_tag(s, TAG_BOOLEAN);
        ber_put_octets(s, &flag, 1);
    }
    ber_put_eoc(s);
    return true;
}

void put_null_value(WireSession *s)
{
    ber_put_tag(s, ber_ctx(30));
    ber_put_int_body(s, 1);
}

} // namespace

// One bit per field, from year (32) down to second (1). A range has the bits of its first and last
// field and those between: DAY TO SECOND is 8 + 4 + 2 + 1 = 15. Other types give -1, which callers
// must test before using the bits.
int interval_fields_mask(int interval_type)
{
    switch (interval_type) {
    case SQL_INTERVAL_YEAR: return 32;
    case SQL_INTERVAL_MONTH: return 16;
    case SQL_INTERVAL_DAY: return 8;
    case SQL_INTERVAL_HOUR: return 4;
    case SQL_INTERVAL_MINUTE: return 2;
    case SQL_INTERVAL_SECOND: return 1;
    case SQL_INTERVAL_YEAR_TO_MONTH: return 48;
    case SQL_INTERVAL_DAY_TO_HOUR: return 12;
    case SQL_INTERVAL_DAY_TO_MINUTE: return 14;
    case SQL_INTERVAL_DAY_TO_SECOND: return 15;
    case SQL_INTERVAL_HOUR_TO_MINUTE: return 6;
    case SQL_INTERVAL_HOUR_TO_SECOND: return 7;
    case SQL_INTERVAL_MINUTE_TO_SECOND: return 3;
    default: return -1;
    }
}

// Leaves the [0] element open: the caller owes an end-of-contents mark after the request body,
// normally through end_request. The buffer suffices for the longest case, 2 octets plus two
// INTEGERs of 6, 14 in all.
void put_request_header(DbcRecord *dbc, WireSession *s, int32_t statement_number)
{
    // [0] with the indefinite length, then one or two INTEGERs: written
    // whole, as ber_put_tag and ber_put_integer would write them.
    unsigned char o[16] = {0xA0, 0x80};
    int n = 2;
    auto integer = [&](int32_t v) {
        // The fewest octets that keep the sign in two's complement. 127 fits in one, but 128 needs
        // two (00 80), as a lone 80 would read as -128.
        int count = (v >= -128 && v <= 127) ? 1 : (v >= -32768 && v <= 32767) ? 2 : (v >= -8388608 && v <= 8388607) ? 3 : 4;
        o[n++] = 0x02;
        o[n++] = static_cast<unsigned char>(count);
        // Most significant octet first; the shift is done on the unsigned value so that negative
        // numbers yield their two's complement octets.
        for (int i = count - 1; i >= 0; --i)
            o[n++] = static_cast<unsigned char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    };
    integer(s->dialogue_handle);
    if (!dbc->one_statement_per_connection)
        integer(statement_number);
    ber_put_encoded(s, o, n);
}

void end_request(WireSession *s)
{
    ber_put_eoc(s);
    // Requests written ahead leave together, in as few sends as their size
    // allows, when their replies are asked for.
    if (!s->send_ahead)
        ber_flush_request(s);
}

// Unlike begin_transaction_if_needed, this doesn't look at transaction_open, so the caller must
// know that no transaction is open. No reply is awaited or counted as owed.
void send_begin_transaction(StmtRecord *stmt)
{
    WireSession *s = session_of(stmt);
    put_begin_transaction(stmt, s);
    if (!s->send_ahead)
        ber_flush_request(s);
}

// Returns -1 with nothing written when the connection carries a single statement, because its
// headers hold no statement number. Otherwise 0 means only that the Cancel was sent; no reply is
// read here.
int send_cancel(StmtRecord *stmt)
{
    if (stmt->dbc->one_statement_per_connection)
        return -1;
    WireSession *s = session_of(stmt);
    put_request_header(stmt->dbc, s, stmt->statement_number);
    ber_put_tag(s, ber_ctx_c(OP_CANCEL));
    ber_put_integer(s, stmt->statement_number);
    ber_put_eoc(s);
    // The request's own end; a Cancel leaves at once, written ahead or not.
    ber_put_eoc(s);
    return ber_flush_request_aside(s) ? 0 : -1;
}

namespace {

// The reply of a request written ahead is read later, in order, by
// read_owed_replies.
int reply_or_owe(StmtRecord *stmt)
{
    WireSession *s = session_of(stmt);
    if (s->send_ahead) {
        // The 0 returned below says only that the request was written; its real outcome comes out
        // of read_owed_replies.
        ++s->owed_replies;
        return 0;
    }
    return read_reply(stmt->dbc, stmt);
}

} // namespace

void send_ahead_begin(StmtRecord *stmt) { session_of(stmt)->send_ahead = 1; }

// Ends the mode begun by send_ahead_begin, then flushes before reading, since the server can't
// answer requests still held in the output. Reading goes on after an error: a reply left unread
// would be taken for the answer to a later request.
int16_t read_owed_replies(StmtRecord *stmt)
{
    WireSession *s = session_of(stmt);
    s->send_ahead = 0;
    ber_flush_request(s);
    int16_t worst = 0;
    for (; s->owed_replies > 0; --s->owed_replies) {
        int16_t rc = read_reply(stmt->dbc, stmt);
        // An error overrides everything; otherwise the first nonzero code stays. Codes 1, 0,
        // SQL_ERROR, 1 give SQL_ERROR, while 0, 1, 0 give 1.
        if (rc == SQL_ERROR || (rc != 0 && worst == 0))
            worst = rc;
    }
    return worst;
}

int send_execute(StmtRecord *stmt, int kind, const char *text, unsigned length, const char *cursor_name,
                 bool with_param_spec, bool with_param_values)
{
    // Has to precede the header, as BeginTransaction is a complete request with a header of its
    // own and can't sit inside this one.
    begin_transaction_if_needed(stmt);
    WireSession *s = session_of(stmt);
    put_request_header(stmt->dbc, s, stmt->statement_number);
    ber_put_tag(s, ber_ctx_c(OP_EXECUTE_DBL));
    ber_put_tag(s, ber_ctx_c(1));
    put_statement_converted(stmt->dbc, s, kind, text, length, cursor_name);
    ber_put_eoc(s);
    if (with_param_spec)
        put_param_spec(s, stmt, ber_ctx_c(2));
    // Tested here as well as in put_param_values, so that a statement without parameters gets no
    // empty [5] element.
    if (with_param_values && stmt->ipd && stmt->ipd->count > 0) {
        ber_put_tag(s, ber_ctx_c(5));
        put_param_values(s, stmt);
        ber_put_eoc(s);
    }
    // Closes the operation's element; end_request then closes the one opened by the header.
    ber_put_eoc(s);
    end_request(s);
    return reply_or_owe(stmt);
}

// Body order is the handle in [0], the statement in [2] and the optional parameter description in
// [3]. The handle is the caller's number, by which send_invoke and send_drop later name the
// command.
int send_define(StmtRecord *stmt, int command_handle, int kind, const char *text, unsigned length,
                const char *cursor_name, bool with_param_spec)
{
    begin_transaction_if_needed(stmt);
    WireSession *s = session_of(stmt);
    put_request_header(stmt->dbc, s, stmt->statement_number);
    ber_put_tag(s, ber_ctx_c(OP_DEFINE_DBL));
    ber_put_tag(s, ber_ctx(0));
    ber_put_int_body(s, command_handle);
    ber_put_tag(s, ber_ctx_c(2));
    put_statement_converted(stmt->dbc, s, kind, text, length, cursor_name);
    ber_put_eoc(s);
    if (with_param_spec)
        put_param_spec(s, stmt, ber_ctx_c(3));
    ber_put_eoc(s);
    end_request(s);
    return read_reply(stmt->dbc, stmt);
}

int send_invoke(StmtRecord *stmt, int command_handle, int row_count, bool with_param_values)
{
    begin_transaction_if_needed(stmt);
    WireSession *s = session_of(stmt);
    put_request_header(stmt->dbc, s, stmt->statement_number);
    ber_put_tag(s, ber_ctx_c(OP_INVOKE_DBL));
    ber_put_tag(s, ber_ctx(0));
    ber_put_int_body(s, command_handle);
    // Parameter values take precedence, and row_count is then ignored. With neither values nor a
    // row_count above 1, the body is the handle alone.
    if (with_param_values) {
        ber_put_tag(s, ber_ctx_c(2));
        put_param_values(s, stmt);
        ber_put_eoc(s);
    } else if (row_count > 1) {
        ber_put_tag(s, ber_ctx_c(1));
        ber_put_tag(s, ber_ctx(0));
        ber_put_int_body(s, row_count);
        ber_put_tag(s, ber_ctx_c(1));
        ber_put_tag(s, TAG_SEQUENCE);
        // The three marks close, from the inside out, the empty SEQUENCE, the inner [1] and the
        // outer [1].
        ber_put_eoc(s);
        ber_put_eoc(s);
        ber_put_eoc(s);
    }
    ber_put_eoc(s);
    end_request(s);
    return reply_or_owe(stmt);
}

// Opens no transaction. The handle is an INTEGER inside a constructed [0] here, whereas define and
// invoke write it straight into a primitive [0].
int send_drop(StmtRecord *stmt, int command_handle)
{
    WireSession *s = session_of(stmt);
    put_request_header(stmt->dbc, s, stmt->statement_number);
    ber_put_tag(s, ber_ctx_c(OP_DROP_DBL));
    ber_put_tag(s, ber_ctx_c(0));
    ber_put_integer(s, command_handle);
    ber_put_eoc(s);
    ber_put_eoc(s);
    end_request(s);
    return reply_or_owe(stmt);
}

// Gives -1 on any failure, so a query whose value may be -1 can't be told from one that failed.
// The text must select an INTEGER, as the type isn't checked, and the session must not be writing
// ahead, or the row buffer wouldn't yet hold this query's row.
int32_t run_scalar_query(StmtRecord *stmt, const char *text)
{
    if (send_execute(stmt, 0, text, static_cast<unsigned>(strlen(text)), nullptr, false, false) != 0)
        return -1;
    // the first value of row 0 of a one-column result
    if (!stmt->rowBuffer || stmt->row_size < 12 || stmt->rows_in_buffer < 1)
        return -1;
    // In a one-column row the value starts at 4 (count) + 4 (one offset) = 8. Requiring exactly 8
    // therefore also turns away NULL (-1), a missing value (0) and wider rows, whose first value
    // starts at 12 or later.
    int32_t offset;
    memcpy(&offset, stmt->rowBuffer + 4, 4);
    if (offset != 8)
        return -1;
    int32_t value;
    memcpy(&value, stmt->rowBuffer + 8, 4);
    return value;
}

// Joins the raw bytes of each parameter's form, so equal strings mean equal descriptions on the
// wire, even for different SQL types: BIGINT and DECIMAL(19,0) both yield tag 7, 19, 0.
std::string param_spec_signature(const StmtRecord *stmt)
{
    const DescRecord *ipd = stmt->ipd;
    const DescRecord *apd = stmt->apd;
    std::string sig;
    if (!ipd || ipd->count <= 0 || !apd || apd->count < ipd->count)
        return sig; // no description is written
    sig.reserve(static_cast<size_t>(ipd->count) * sizeof(ParamTypeForm));
    const DescItem *ip = ipd->records;
    for (int i = 0; i < ipd->count && ip; i++, ip = ip->next) {
        // Zeroed because a refused type leaves the form unfilled, and its bytes are appended all
        // the same.
        ParamTypeForm f{};
        if (!param_type_form(stmt->dbc, ip, &f))
            f.tag = UINT32_MAX;
        sig.append(reinterpret_cast<const char *>(&f), sizeof f);
    }
    return sig;
}

// The caller's tag_word sets the enclosing element, [2] for execute and [3] for define. Without
// parameters nothing is written, not even that element.
void put_param_spec(WireSession *s, StmtRecord *stmt, uint32_t tag_word)
{
    DescRecord *ipd = stmt->ipd;
    DescRecord *apd = stmt->apd;
    if (!ipd || ipd->count <= 0)
        return;
    ber_put_tag(s, tag_word);
    ber_put_tag(s, TAG_SEQUENCE);
    if (apd && apd->count >= ipd->count) {
        DescItem *ip = ipd->records;
        DescItem *ap = apd->records;
        for (int i = 0; i < ipd->count && ip && ap; i++, ip = ip->next, ap = ap->next) {
            ber_put_tag(s, TAG_SEQUENCE);
            // A refused type is only logged; its SEQUENCE stays empty but keeps the later
            // parameters in their positions.
            if (!put_param_type(s, stmt->dbc, ip))
                debug_log("Invalid parameter type(%d) %hd\n", i, ip->concise_type);
            ber_put_eoc(s);
        }
    }
    ber_put_eoc(s);
    ber_put_eoc(s);
}

// Writes one SEQUENCE per row of the parameter array, holding one SEQUENCE per parameter. The
// processed count is of rows written, not of rows the server accepted.
void put_param_values(WireSession *s, StmtRecord *stmt)
{
    DescRecord *ipd = stmt->ipd;
    DescRecord *apd = stmt->apd;
    if (!ipd || ipd->count <= 0 || !apd)
        return;
    ParamStmtScope scope(stmt); // the encoders post on this statement
    SQLULEN *processed = static_cast<SQLULEN *>(ipd->rows_processed_ptr);
    SQLUSMALLINT *status = static_cast<SQLUSMALLINT *>(ipd->array_status_ptr);
    if (processed)
        *processed = 0;
    // Read once, at the time of sending, and applied to every row, so the application may move its
    // buffers between executions without binding again.
    SQLLEN bind_offset = apd->bind_offset_ptr ? *static_cast<SQLLEN *>(apd->bind_offset_ptr) : 0;
    // In bytes: a row size or bind offset need not be a multiple of 8.
    uint64_t stride = apd->bind_type ? apd->bind_type : 8;
    for (uint64_t row = 0; row < apd->array_size; row++) {
        ber_put_tag(s, TAG_SEQUENCE);
        DescItem *ip = ipd->records;
        DescItem *ap = apd->records;
        for (int i = 0; i < ipd->count && ip && ap; i++, ip = ip->next, ap = ap->next) {
            ber_put_tag(s, TAG_SEQUENCE);
            bool is_null = false;
            if (ap->octet_length_ptr) {
                SQLLEN v;
                // With a bind offset of 16 and a row size of 40, row 2 is read at 16 + 2 * 40 = 96
                // bytes past the bound address. The copy avoids a misaligned read.
                memcpy(&v, static_cast<const char *>(ap->octet_length_ptr) + bind_offset + row * stride, sizeof v);
                // SQL_NTS is negative too but marks a terminated string, so it must go to the
                // encoder and not become NULL.
                is_null = v < 0 && v != SQL_NTS;
            }
            if (is_null || !ap->parameter_encoder)
                put_null_value(s);
            else
                ap->parameter_encoder(stmt->dbc, s, ap, static_cast<int64_t>(row), 0);
            ber_put_eoc(s);
        }
        if (processed)
            *processed += 1;
        // At this point the row has merely been written, so no outcome of its own can be reported.
        if (status)
            status[row] = SQL_PARAM_DIAG_UNAVAILABLE;
        ber_put_eoc(s);
    }
}
