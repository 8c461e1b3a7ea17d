/*
 * Decodes the server's BER replies for a connection or statement and turns them into return codes,
 * diagnostics, column descriptions and buffered rows. read_reply picks the session, reads the
 * outer tag and hands on to the result or error reader; execute replies go on to SQLDBLResultSpec,
 * which fills the IRD and sizes the row buffer, and then to ResultValues, which decodes rows
 * against that description. The readers share one cursor, the session's tag_word: a value getter
 * leaves it on the following element, and 0 marks the end of the enclosing one, so the order of
 * calls is part of the protocol. The description therefore has to be read before the rows that
 * rely on it. Login replies take their own path, which stores the server's attributes in the
 * connection and may answer a key challenge in between.
 */
#include "libs/nrvodbc/reply.h"

#include "libs/nrvodbc/ber.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/euc.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/request.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/tls.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sql.h>
#include <sqlext.h>
#include <vector>

namespace {

// Picks the session a reply is read from. At least one of the two handles must be non-null;
// read_reply fills in dbc from the statement before it calls this.
WireSession *session_of(DbcRecord *dbc, StmtRecord *stmt)
{
    // A statement may run in a session of its own; without one it uses that of its connection. The
    // statement takes precedence over the dbc argument.
    if (stmt)
        return stmt->session ? stmt->session : &stmt->dbc->session;
    return &dbc->session;
}

// The whole tag word is compared, so class and primitive or constructed form must match as well as
// the number: a constructed [1] fails is_ctx(s, 1) and passes is_ctx_c(s, 1).
bool is_ctx(const WireSession *s, uint32_t number) { return s->tag_word == ber_ctx(number); }
bool is_ctx_c(const WireSession *s, uint32_t number) { return s->tag_word == ber_ctx_c(number); }

int16_t post(DbcRecord *dbc, StmtRecord *stmt, const char *state, int take_server_text)
{
    return post_sqlstate(nullptr, dbc, stmt, state, take_server_text);
}

int16_t post_message(DbcRecord *dbc, StmtRecord *stmt, const char *state, const char *format, ...)
    COMPAT_PRINTF_LIKE(4, 5);
int16_t post_message(DbcRecord *dbc, StmtRecord *stmt, const char *state, const char *format, ...)
{
    // Longer messages are cut to 299 characters; vsnprintf terminates the text in either case.
    char text[300];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return post_sqlstate_text(nullptr, dbc, stmt, nullptr, state, 0, text);
}

const char *yes_no(int v) { return v ? "YES" : "NO"; }

// The SERVER ATTRIBUTES of a login reply. Each attribute is tested in turn
// against the current element and consumed only when it matches, so one out
// of order leaves it and every later one at its default.
// Set when the last Initialize reply read on this thread was a key
// challenge that has been answered (the login then reads one more reply).
thread_local bool t_challenge_answered = false;

// With first_read the caller has already read the first tag, as happens when a key login is
// answered without a challenge; reading another here would lose an attribute. The extended flag
// decides whether the redirect attributes 2 and 3 are looked for at all.
void read_server_attributes(DbcRecord *dbc, WireSession *s, bool extended, bool first_read = false)
{
    if (!first_read)
        ber_next_tag(s);
    if (is_ctx(s, 1))
        ber_get_int(s);
    // Returning here skips the defaults set in the else branches below, so the connection's fields
    // keep the values they had before the login.
    if (!is_ctx_c(s, 30)) {
        debug_log("Server did not send back customisation arguments\n");
        return;
    }
    ber_next_tag(s);
    // An optional leading [0] must be consumed, because an element that no test takes would block
    // all the tests after it.
    if (is_ctx(s, 0))
        ber_skip_element(s);
    debug_log("SERVER ATTRIBUTES\n");

    if (is_ctx(s, 1)) {
        dbc->server_version = ber_get_int(s);
        debug_log("    Server version is %ld\n", static_cast<long>(dbc->server_version));
    } else {
        debug_log("    Server version is unknown\n");
    }
    // Newer servers get an output limit of at least 65536; a limit already above 65535 is kept.
    // This uses the version just read, or the one stored earlier when the reply gave none.
    if (dbc->server_version > 70199 && s->output_limit <= 65535)
        s->output_limit = 65536;

    if (extended) {
        if (is_ctx(s, 2)) {
            dbc->redirect_address = static_cast<uint32_t>(ber_get_int(s));
            debug_log("    Server redirect IP: 0x%08lx\n", static_cast<unsigned long>(dbc->redirect_address));
        } else {
            dbc->redirect_address = 0;
            debug_log("    Server redirect IP not given\n");
        }
        if (is_ctx(s, 3)) {
            dbc->redirect_port = ber_get_int(s);
            debug_log("    Server redirect port: %d\n", dbc->redirect_port);
        } else {
            dbc->redirect_port = 0;
            debug_log("    Server redirect port not given\n");
        }
    } else {
        // Zeroed when the reply form has no redirect, so that an address from an earlier login on
        // this connection does not linger.
        dbc->redirect_address = 0;
        dbc->redirect_port = 0;
    }

    // There is no default here: when the attribute is absent the setting keeps its earlier value,
    // as do server_version and session_id.
    if (is_ctx(s, 4)) {
        dbc->leave_embedded_comments = ber_get_int(s);
        debug_log("    Leave embedded comments: %s (%d)\n", yes_no(dbc->leave_embedded_comments),
                  dbc->leave_embedded_comments);
    }
    if (is_ctx(s, 5)) {
        s->session_id = ber_get_int(s);
        debug_log("    Session ID: %d\n", s->session_id);
    } else {
        debug_log("    Session ID not given\n");
    }
    if (is_ctx(s, 6)) {
        int v = ber_get_int(s);
        // The sense is inverted: the server says whether statements can share a connection, the
        // field says whether each needs its own. A value of 0, like a missing attribute, gives 1.
        dbc->one_statement_per_connection = v == 0;
        debug_log("    Many concurrent statements can share one connection: %s\n", yes_no(v));
    } else {
        dbc->one_statement_per_connection = 1;
        debug_log("    Assuming each statement should run in its own connection\n");
    }
    // The presence of the attribute is what counts. Its value is read just to move the cursor to
    // the next element.
    if (is_ctx(s, 7)) {
        ber_get_int(s);
        dbc->statements_share_transaction_numbers = 1;
        debug_log("    Statements on same connection share transaction number: YES\n");
    } else {
        dbc->statements_share_transaction_numbers = 0;
        debug_log("    Statements on same connection share transaction number: NO\n");
    }
    if (is_ctx(s, 8)) {
        int server_nrb = ber_get_int(s);
        debug_log("    Highest NRB version supported by server: %d\n", server_nrb);
        // The result is the lower of what the application claims and what the server supports: 4
        // against 3 gives 3, while 2 against 3 stays 2. A server that says nothing is taken to
        // support 2 at most.
        if (dbc->max_nrb_version > server_nrb) {
            debug_log("    Application claims to support NRB %d, but server doesn't\n", dbc->max_nrb_version);
            dbc->max_nrb_version = server_nrb;
        }
    } else {
        dbc->max_nrb_version = std::min(dbc->max_nrb_version, 2);
    }
    if (is_ctx(s, 9)) {
        dbc->unicode_server = ber_get_int(s);
        debug_log("    Server understands Unicode: %s (%d)\n", yes_no(dbc->unicode_server), dbc->unicode_server);
    } else {
        dbc->unicode_server = 0;
        debug_log("    Server understands Unicode: NO\n");
    }
    if (is_ctx(s, 10)) {
        dbc->max_identifier_length = ber_get_int(s);
        debug_log("    Maximum identifier length on server: %d characters\n", dbc->max_identifier_length);
    } else {
        dbc->max_identifier_length = 32;
        debug_log("    Maximum identifier length on server: default to %d characters\n", 32);
    }
    if (is_ctx(s, 12)) {
        dbc->server_supports_binary = ber_get_int(s);
        debug_log("    Server supports BINARY type: %s (%d)\n", yes_no(dbc->server_supports_binary),
                  dbc->server_supports_binary);
    } else {
        dbc->server_supports_binary = 0;
        debug_log("    Server supports BINARY type: NO\n");
    }
    if (is_ctx(s, 13)) {
        dbc->server_converts_csv = ber_get_int(s);
        debug_log("    Server supports CSV conversion: %s (%d)\n", yes_no(dbc->server_converts_csv),
                  dbc->server_converts_csv);
    } else {
        dbc->server_converts_csv = 0;
        debug_log("    Server supports CSV conversion: NO\n");
    }
    if (is_ctx(s, 14)) {
        dbc->max_returned_row_size = ber_get_int(s);
        debug_log("    Maximum returned row size: %d bytes\n", dbc->max_returned_row_size);
    } else {
        dbc->max_returned_row_size = 65536;
        debug_log("    Maximum returned row size: not specified, assuming %d bytes\n", 65536);
    }
    // Taken while the field is still -1, so a later login in another session of the same
    // connection does not replace the id.
    if (dbc->connection_session_id == -1)
        dbc->connection_session_id = s->session_id;
}

// Builds the six-character server code from a packed integer: bits 16 to 23 are the first
// character, bits 24 to 31 the second, and the low 16 bits four hex digits. 0x4D410024 gives 'A'
// (0x41), 'M' (0x4D) and "0024", so "AM0024".
void server_code_text(WireSession *s, uint32_t code)
{
    set_server_error_text(s, "%c%c%04X", static_cast<int>((code >> 16) & 0xFF), static_cast<int>((code >> 24) & 0xFF),
                          static_cast<unsigned>(code & 0xFFFF));
}

// An error reply: the failed operation and the kind of error.
int16_t read_error_reply(DbcRecord *dbc, StmtRecord *stmt, WireSession *s)
{
    // Steps into the reply and passes its first element; the next one carries the failed operation
    // as its tag number and the kind of error as its content.
    ber_next_tag(s);
    ber_skip_element(s);
    // All ones stands for a missing tag, so that the comparison with an operation number at the
    // end cannot match by accident.
    uint32_t failed_op = s->tag_word ? ber_tag_number(s->tag_word) : 0xFFFFFFFFu;
    bool posted = false;
    if (s->tag_word != 0 && s->constructed) {
        ber_next_tag(s);
        uint32_t kind_word = s->tag_word;
        uint32_t kind = kind_word ? ber_tag_number(kind_word) : 0xFFFFFFFFu;
        bool kind_constructed = s->constructed != 0;
        // Set by the two kinds that may report a pending cancel as HY008. The other kinds leave
        // cancel_flag as it is.
        bool clear_cancel = false;
        switch (kind) {
        case 2:
            debug_log("CommandHandleUnknown\n");
            post(dbc, stmt, "70620", 0);
            break;
        case 4:
            debug_log("DataResourceHandleNotSpecified\n");
            post(dbc, stmt, "HY000", 0);
            break;
        case 5:
            debug_log("DataResourceHandleUnknown\n");
            post(dbc, stmt, "70610", 0);
            break;
        case 11:
            debug_log("DuplicateCommandHandle\n");
            post(dbc, stmt, "HY000", 0);
            break;
        case 15: {
            // Both ways leave the cursor on the element examined next: a constructed kind is
            // entered, a primitive one is stepped over.
            if (kind_constructed)
                ber_next_tag(s);
            else
                ber_skip_element(s);
            if (!is_ctx(s, 0)) {
                debug_log("InvalidSequence\n");
            } else {
                int v = ber_get_int(s);
                switch (v) {
                case 1: debug_log("InvalidSequence: dialogueNotActive\n"); break;
                case 3: debug_log("InvalidSequence: transactionNotOpen\n"); break;
                case 4: debug_log("InvalidSequence: transactionOpen\n"); break;
                case 8: debug_log("InvalidSequence: dialogueAlreadyActive\n"); break;
                default: debug_log("InvalidSequence: bad diagnostic %d\n", v); break;
                }
            }
            post(dbc, stmt, "HY000", 0);
            break;
        }
        case 17: {
            debug_log("OperationAborted\n");
            if (kind_constructed) {
                // Two steps lead from the kind element to the value inside it, whose length and
                // tag are tested next.
                ber_next_tag(s);
                ber_next_tag(s);
            }
            // The code is expected as exactly four octets, least significant first: 24 00 41 4D
            // becomes 0x4D410024 and then "AM0024". Widening each octet to 32 bits before the
            // shift keeps the top one out of the sign bit of an int.
            if (s->content_length == 4 && s->tag_word == 1) {
                unsigned char octets[4];
                ber_get_octets(s, reinterpret_cast<char *>(octets), 4);
                uint32_t code = static_cast<uint32_t>(octets[0]) | static_cast<uint32_t>(octets[1]) << 8 |
                                static_cast<uint32_t>(octets[2]) << 16 | static_cast<uint32_t>(octets[3]) << 24;
                server_code_text(s, code);
                debug_log("OperationAborted: context is '%s'\n", s->server_error_text ? s->server_error_text : "");
            } else {
                // Without a usable code a fixed text is set, so that the text of an earlier error
                // on this session is not reported again.
                set_server_error_text(s, "AH1000");
            }
            const char *text = s->server_error_text ? s->server_error_text : "";
            // These two codes are tested before the cancel flag, so they give 28000 even while a
            // cancel is pending.
            if (strcmp(text, "AM0024") == 0 || strcmp(text, "AM0020") == 0)
                post(dbc, stmt, "28000", 1);
            else if (stmt && stmt->cancel_flag)
                post(dbc, stmt, "HY008", 1);
            else
                post(dbc, stmt, "HY000", 1);
            clear_cancel = true;
            break;
        }
        case 22:
            debug_log("UserAuthenticationFailure\n");
            post(dbc, stmt, "28000", 0);
            break;
        case 102:
            debug_log("SQLAccessControlViolation\n");
            post(dbc, stmt, "42000", 0);
            break;
        default:
            debug_log("Unknown error reply 0x%08lX\n", static_cast<unsigned long>(kind_word));
            post(dbc, stmt, stmt && stmt->cancel_flag ? "HY008" : "HY000", 0);
            clear_cancel = true;
            break;
        }
        // The cancel has been answered by this error. Left set, the flag would make the
        // statement's next failure look like a cancelled operation.
        if (clear_cancel && stmt)
            stmt->cancel_flag = 0;
        posted = true;
    }
    // Reached when the operation element is missing or has no content; the caller returns
    // SQL_ERROR, and a diagnostic has to go with it.
    if (!posted)
        post_message(dbc, stmt, "08S01", "The server sent an error reply without an error kind");
    // This runs after the error was posted, so the application sees why the transaction could not
    // begin and not the follow-on error of the request behind it.
    if (failed_op == OP_BEGIN_TRANSACTION) {
        s->transaction_open = 0;
        debug_log("Error in Begin Transaction; skipping second error\n");
        // The request sent after BeginTransaction has its own reply, which
        // follows this one; it is consumed here so the next reader starts clean.
        ber_skip_to_depth(s, 0);
        // The call above ends the error reply itself; this one takes the reply to the request that
        // followed.
        ber_skip_to_depth(s, 0);
    }
    return SQL_ERROR;
}

// Handles an optional column description followed by an optional set of rows, and needs a non-null
// stmt. The status of the rows goes to batch_status in any case; the return value is changed just
// when no row was received.
int16_t read_execute_result(DbcRecord *dbc, StmtRecord *stmt, WireSession *s)
{
    int16_t result = 0;
    ber_next_tag(s);
    // Either form carries a description. SQLDBLResultSpec ends on the tag after it, which is what
    // the test for [2] then looks at.
    if (is_ctx_c(s, 1) || is_ctx_c(s, 0)) {
        if (SQLDBLResultSpec(s, stmt) != 0)
            result = SQL_ERROR;
    }
    if (is_ctx_c(s, 2)) {
        int status = ResultValues(s, stmt);
        stmt->batch_status = static_cast<uint32_t>(status);
        // "No data" without rows is the server's answer to a statement that
        // found nothing to do (a searched UPDATE or DELETE of no row): the
        // application is told so, as ODBC 3 asks.
        if (stmt->rows_received == 0 && status == SQL_NO_DATA && result == 0)
            result = SQL_NO_DATA;
        // When rows did arrive, the result stays as it was and the failing status is kept in
        // batch_status alone, so the rows can still be delivered.
        if (stmt->rows_received == 0 && status != 0 && status != SQL_NO_DATA) {
            result = SQL_ERROR;
            DescRecord *ipd = stmt->ipd;
            DescRecord *apd = stmt->apd;
            if (ipd && ipd->array_status_ptr && apd) {
                debug_log("Invoke or execute failed and array status pointer set. Setting %ld elements to "
                          "SQL_PARAM_ERROR.\n",
                          static_cast<long>(apd->array_size));
                // One reply answers for the whole parameter array, so each of its array_size
                // entries is marked. The application's status array must have at least that many
                // elements.
                SQLUSMALLINT *status_array = static_cast<SQLUSMALLINT *>(ipd->array_status_ptr);
                for (uint64_t i = 0; i < apd->array_size; i++)
                    status_array[i] = SQL_PARAM_ERROR;
            }
            if (ipd && ipd->rows_processed_ptr)
                *static_cast<SQLULEN *>(ipd->rows_processed_ptr) = 0;
        }
    }
    (void)dbc;
    return result;
}

// Reads the answer to a define request: an optional description in [0] and an optional exception
// in [1]. An exception with code 0 is no error and leaves the result alone.
int16_t read_define_result(DbcRecord *dbc, StmtRecord *stmt, WireSession *s)
{
    int16_t result = 0;
    ber_next_tag(s);
    if (is_ctx_c(s, 0)) {
        if (SQLDBLResultSpec(s, stmt) != 0)
            result = SQL_ERROR;
    }
    if (is_ctx_c(s, 1)) {
        int code = SQLDBLException(s, stmt);
        stmt->batch_status = static_cast<uint32_t>(code);
        if (code != 0) {
            char state[6];
            sqlstate_from_code(code, state);
            post(dbc, stmt, state, 1);
            result = SQL_ERROR;
        }
    }
    return result;
}

// Returns 0 for a result with nothing to report, including one that is empty or not recognised;
// read_reply then skips whatever is left unread. The element passed first precedes the operation,
// whose number is the tag itself.
int16_t read_result_reply(DbcRecord *dbc, StmtRecord *stmt, WireSession *s)
{
    ber_next_tag(s);
    ber_skip_element(s);
    if (s->tag_word == 0)
        return 0;
    uint32_t op = ber_tag_number(s->tag_word);
    // Lets 0 to 13 and 16 through to the switch; a number in that range without a case of its own
    // ends in the default branch.
    if (op == 14 || op == 15 || op > 16) {
        debug_log("Unknown tag (0x%lx) received from server.\n", static_cast<unsigned long>(s->tag_word));
        return 0;
    }
    // A result element without content has nothing to examine.
    bool has_content = s->constructed != 0;
    switch (op) {
    case OP_INITIALIZE:
    case OP_INITIALIZE_EXTENDED:
        // Stored before the content test, because the reply to the key response carries the same
        // attributes without saying in which form; the OP_KEY_AUTH_RESPONSE case relies on this
        // value.
        dbc->extended_reply = op == OP_INITIALIZE_EXTENDED;
        if (!has_content)
            return 0;
        // Cleared ahead of the branches, so that a challenge from an earlier login on this thread
        // does not make key_challenge_answered() return true for this one.
        t_challenge_answered = false;
        if (dbc->key_authentication) {
            ber_next_tag(s);
            // A challenge begins with its length as an INTEGER. Anything else is the first tag of
            // the attributes, already read, hence the true passed for first_read.
            if (s->tag_word != TAG_INTEGER) {
                // No challenge: the server answered the login at once.
                read_server_attributes(dbc, s, dbc->extended_reply != 0, true);
                return 0;
            }
            int length = ber_get_int(s);
            std::vector<unsigned char> challenge;
            int got = 0;
            // The length comes from the server, so it is bounded before memory is reserved. Zero,
            // a negative number or 1 MiB and more leaves the challenge empty, and the response
            // then goes out without a signature.
            if (length > 0 && length < (1 << 20)) {
                challenge.resize(static_cast<size_t>(length) + 1);
                got = ber_get_string(s, reinterpret_cast<char *>(challenge.data()), length + 1);
                // The buffer has one byte more than the announced length; the cap keeps that byte
                // out of the data to be signed.
                got = std::min(got, length);
            }
            // The response is sent in the middle of reading this reply. The flag set afterwards
            // tells the login code that one more reply is on its way.
            send_key_auth_response(dbc, s, challenge.empty() ? nullptr : challenge.data(), got);
            t_challenge_answered = true;
        } else {
            read_server_attributes(dbc, s, dbc->extended_reply != 0);
        }
        return 0;
    case OP_KEY_AUTH_RESPONSE:
        if (has_content)
            read_server_attributes(dbc, s, dbc->extended_reply != 0);
        return 0;
    case OP_COMMIT: {
        if (!has_content)
            return 0;
        ber_next_tag(s);
        int32_t code = ber_get_int(s);
        if (code != 0) {
            server_code_text(s, static_cast<uint32_t>(code));
            debug_log("Commit failed\n");
            // Posted on the connection even if a statement was passed, since the commit is not the
            // work of a single statement.
            post(dbc, nullptr, "HY000", 1);
            return SQL_ERROR;
        }
        return 0;
    }
    case OP_EXECUTE_DBL:
    case OP_INVOKE_DBL:
        // Without a statement there is no descriptor or row buffer to fill, so the content is left
        // for read_reply to skip.
        if (!has_content || !stmt)
            return 0;
        return read_execute_result(dbc, stmt, s);
    case OP_DEFINE_DBL:
        if (!has_content || !stmt)
            return 0;
        return read_define_result(dbc, stmt, s);
    default:
        return 0;
    }
}

// "NAME(n)", "NAME(n,m)" and the like, without printf: every query's result
// columns are described, twice.
void format_type_name(char (&out)[DESC_TEXT_SIZE], const char *name, int n, const int *m = nullptr,
                      const char *tail = "")
{
    // Appends at p and cuts off what does not fit: NUMERIC with n 10 and m 2 gives
    // "NUMERIC(10,2)".
    char *p = out;
    // One byte is held back here for the terminator written at the end.
    char *end = out + sizeof out - 1;
    auto text = [&](const char *t) {
        size_t k = std::min(strlen(t), static_cast<size_t>(end - p));
        memcpy(p, t, k);
        p += k;
    };
    // to_chars returns the end of its range when the number does not fit, so p never passes end.
    auto number = [&](int v) { p = std::to_chars(p, end, v).ptr; };
    text(name);
    text("(");
    number(n);
    if (m) {
        text(",");
        number(*m);
    }
    text(")");
    text(tail);
    *p = '\0';
}

// Fills an IRD record from a column's server type; the row slot is the
// space its values take in a row. False for an unknown type.
bool fill_column_type(DescItem *item, uint32_t type_word, int32_t a, int32_t b, int *slot)
{
    // The type must be a constructed context-class element. With the number masked out, one
    // comparison checks both class and form.
    if ((type_word & ~BER_TAG_NUMBER_MASK) != (BER_CLASS_CONTEXT | BER_CONSTRUCTED))
        return false;
    uint32_t tag = ber_tag_number(type_word);
    int size;
    // Sets the fields common to all types. column_size counts digits or characters, display the
    // width as text, length the bytes of the value, and radix is 0 where precision has no number
    // base.
    auto set = [&](int16_t type, int16_t concise, int column_size, int scale, int display, int length, int radix) {
        item->type = type;
        item->concise_type = concise;
        item->column_size = column_size;
        item->scale = static_cast<int16_t>(scale);
        item->display_size = display;
        item->length = static_cast<uint32_t>(length);
        item->radix = radix;
    };
    // For these types a is the length and a non-zero b means fixed length. With a 10 and b 1, a
    // character column becomes CHAR(10) with octet_length 40 and a slot of 44: a 4-byte count and
    // four bytes per character.
    auto character = [&](bool binary) {
        const char *name;
        int16_t t;
        if (binary) {
            t = b ? SQL_BINARY : SQL_VARBINARY;
            name = b ? "BINARY" : "VARBINARY";
        } else {
            t = b ? SQL_CHAR : SQL_VARCHAR;
            name = b ? "CHAR" : "VARCHAR";
        }
        // A negative length means none was given, and 200 is assumed; otherwise the low 16 bits
        // count.
        size = a < 0 ? 200 : (a & 0xFFFF);
        set(t, t, size, 0, binary ? 2 * size : size, size, 0);
        format_type_name(item->type_name, name, size);
        item->octet_length = 4 * size;
        item->case_sensitive = 1;
        item->unsigned_ = 1;
        item->searchable = SQL_SEARCHABLE;
        strcpy(item->literal_prefix, "'");
        strcpy(item->literal_suffix, "'");
        *slot = 4 + 4 * size;
    };
    // For these types a is the display width and the low byte of b the fraction digits. The value
    // takes its width rounded up to a multiple of four, as take_columns aligns it: a width of 26
    // needs 28 bytes.
    auto datetime = [&](int16_t concise, int length, const char *prefix) {
        size = a & 0xFFFF;
        int scale = b & 0xFF;
        set(SQL_DATETIME, concise, size, scale, size, length, 0);
        item->unsigned_ = 1;
        strcpy(item->literal_prefix, prefix);
        strcpy(item->literal_suffix, "'");
        *slot = (size + 3) & ~3;
    };
    switch (tag) {
    case 5:
        character(false);
        return true;
    case 19:
        character(true);
        return true;
    case 6:
        // The width allows two characters beyond the digits, for sign and decimal point: a
        // precision of 10 displays in 12. The value itself travels as an 8-byte integer, hence the
        // slot.
        size = a & 0xFFFF;
        set(SQL_NUMERIC, SQL_NUMERIC, size, b & 0xFF, size + 2, size + 2, 10);
        format_type_name(item->type_name, "NUMERIC", a, &b);
        *slot = 8;
        return true;
    case 7:
        // A whole DECIMAL of 18 or more digits is described as BIGINT. DECIMAL(17,0) and
        // DECIMAL(18,2) both stay DECIMAL.
        if (a > 17 && b == 0) {
            set(SQL_BIGINT, SQL_BIGINT, 19, 0, 20, 20, 10);
            strcpy(item->type_name, "BIGINT");
        } else {
            size = a & 0xFFFF;
            set(SQL_DECIMAL, SQL_DECIMAL, size, b & 0xFF, size + 2, size + 2, 10);
            format_type_name(item->type_name, "DECIMAL", a, &b);
        }
        *slot = 8;
        return true;
    case 8:
        set(SQL_INTEGER, SQL_INTEGER, 10, 0, 11, 4, 10);
        strcpy(item->type_name, "INTEGER");
        *slot = 4;
        return true;
    case 9:
        // A precision of up to 3 makes the column a TINYINT. Both types store two bytes, and the
        // slot of 4 covers the padding up to the next value.
        if (a <= 3) {
            set(SQL_TINYINT, SQL_TINYINT, 3, 0, 4, 1, 10);
            strcpy(item->type_name, "TINYINT");
        } else {
            set(SQL_SMALLINT, SQL_SMALLINT, 5, 0, 6, 2, 10);
            strcpy(item->type_name, "SMALLINT");
        }
        *slot = 4;
        return true;
    case 10:
        set(SQL_FLOAT, SQL_FLOAT, 15, 0, 22, 8, 2);
        strcpy(item->type_name, "FLOAT");
        *slot = 8;
        return true;
    // The described length is 4, but the slot is 8, because the row holds REAL values as doubles.
    case 11:
        set(SQL_REAL, SQL_REAL, 7, 0, 13, 4, 2);
        strcpy(item->type_name, "REAL");
        *slot = 8;
        return true;
    case 12:
        set(SQL_DOUBLE, SQL_DOUBLE, 15, 0, 22, 8, 2);
        strcpy(item->type_name, "DOUBLE PRECISION");
        *slot = 8;
        return true;
    case 13:
        set(SQL_DATETIME, SQL_TYPE_DATE, 10, 0, 10, 6, 0);
        strcpy(item->type_name, "DATE");
        item->unsigned_ = 1;
        strcpy(item->literal_prefix, "DATE '");
        strcpy(item->literal_suffix, "'");
        *slot = 12;
        return true;
    case 14:
        datetime(SQL_TYPE_TIME, 6, "TIME '");
        format_type_name(item->type_name, "TIME", item->scale);
        // datetime() has just set the scale, and the precision of these types is their number of
        // fraction digits. The two time zone forms leave it at -1, which SQLDBLResultSpec then
        // replaces by the column size.
        item->precision = item->scale;
        return true;
    case 15:
        datetime(SQL_TYPE_TIMESTAMP, 16, "TIMESTAMP '");
        format_type_name(item->type_name, "TIMESTAMP", item->scale);
        item->precision = item->scale;
        return true;
    case 16:
        datetime(SQL_TYPE_TIME, 6, "TIME '");
        format_type_name(item->type_name, "TIME", item->scale, nullptr, " WITH TIME ZONE");
        return true;
    case 17:
        datetime(SQL_TYPE_TIMESTAMP, 16, "TIMESTAMP '");
        format_type_name(item->type_name, "TIMESTAMP", item->scale, nullptr, " WITH TIME ZONE");
        return true;
    case 18: {
        // For intervals a packs two things: a mask of the fields present in bits 8 to 13 and the
        // digits of the leading field in the low four bits.
        int16_t code = interval_code_from_mask(a);
        size = interval_column_size(a);
        set(SQL_INTERVAL, code, size, 0, size, size, 0);
        snprintf(item->type_name, sizeof item->type_name, "%s", interval_type_name(code));
        *slot = (size + 3) & ~3;
        return true;
    }
    default:
        return false;
    }
}

bool is_character_type(int16_t type)
{
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_BINARY || type == SQL_VARBINARY;
}

} // namespace

// ---------------------------------------------------------------- read_reply

int16_t read_reply(DbcRecord *dbc, StmtRecord *stmt)
{
    // Callers may pass the statement alone; the code below needs the connection as well.
    if (!dbc && stmt)
        dbc = stmt->dbc;
    WireSession *s = session_of(dbc, stmt);
    int16_t result = 0;
    bool broken = false;
    // A negative input_count means the link had already failed before this reply. It is reported
    // once here, and broken keeps the later checks from posting it again.
    if (s->input_count < 0) {
        set_server_error_text(s, "TL0005");
        post(dbc, stmt, "08S01", 0);
        result = SQL_ERROR;
        broken = true;
    }
    s->reply_in_progress = 1;
    ber_reset_reader(s);
    ber_next_tag(s);
    if (is_ctx_c(s, 1)) {
        // Zero does not overwrite the result, so the error set above for a failed link survives.
        int16_t r = read_result_reply(dbc, stmt, s);
        if (r != 0)
            result = r;
    } else if (is_ctx_c(s, 5)) {
        // This return bypasses the common exit, so the in-progress mark has to be cleared here as
        // well.
        s->reply_in_progress = 0;
        return SQL_SUCCESS_WITH_INFO;
    } else if (is_ctx_c(s, 2)) {
        result = read_error_reply(dbc, stmt, s);
    } else {
        debug_log("Unexpected Response %lx\n", static_cast<unsigned long>(s->tag_word));
        // A time-out is not reported at this point; the check after the skip chooses between HYT00
        // and HYT01 for it. A link known to be broken already has its diagnostic.
        if (!broken && !s->timed_out) {
            set_server_error_text(s, "TL0005");
            // A pending cancel explains the missing answer, so it is reported as HY008 and used
            // up.
            if (stmt && stmt->cancel_flag) {
                post(dbc, stmt, "HY008", 0);
                stmt->cancel_flag = 0;
            } else {
                post(dbc, stmt, "08S01", 1);
            }
        }
        result = SQL_ERROR;
    }
    // Read on to the end of this reply, never into the next one.
    if (s->depth > 0)
        ber_skip_to_depth(s, 0);
    if (!broken && s->input_count < 0) {
        // The link broke inside the reply: whatever was decoded is incomplete.
        if (s->timed_out) {
            post(dbc, stmt, s->login_deadline_ms ? "HYT00" : "HYT01", 0);
        } else {
            set_server_error_text(s, "TL0005");
            post(dbc, stmt, "08S01", 0);
        }
        result = SQL_ERROR;
    }
    s->reply_in_progress = 0;
    return result;
}

// ---------------------------------------------------------------- description

namespace {
DescItem *new_result_column(StmtRecord *stmt);
}

// Reads the column descriptions into the IRD and sizes the row buffer from them. Returns 0, or 1
// with a diagnostic posted. When memory for a column runs out reading goes on, so that the cursor
// still ends behind the description.
int SQLDBLResultSpec(WireSession *s, StmtRecord *stmt)
{
    DbcRecord *dbc = stmt->dbc;
    DescRecord *ird = stmt->ird;
    // Two steps lead from the description element through its list to the first column.
    ber_next_tag(s);
    ber_next_tag(s);
    // Must come before the first new column: it moves the old records to the spare list, from
    // which new_result_column() takes them back.
    clear_result_columns(stmt);
    int result = 0;
    // Summed in 64 bits: a character column of 65535 takes 262144 bytes, so 8192 of them would
    // already exceed a 32-bit int.
    int64_t slots = 0;
    int missing = 0;
    // Receives the columns for which no record could be had. It is never linked into the IRD and
    // is freed on return.
    std::unique_ptr<DescItem> scratch;
    char name[DESC_TEXT_SIZE];
    while (s->tag_word != 0) {
        ber_next_tag(s);
        DescItem *item = new_result_column(stmt);
        if (!item)
            post_sqlstate(nullptr, nullptr, stmt, "S1001", 0);
        if (item) {
            append_desc_item(ird, item);
            number_desc_item(ird, item, ird->count + 1);
        } else {
            // The allocator posted its diagnostic; the column is still read
            // so that the reply stays in step.
            result = 1;
            if (!scratch)
                scratch.reset(new (std::nothrow) DescItem);
            if (!scratch) {
                ber_skip_rest(s);
                ber_next_tag(s);
                continue;
            }
            // The scratch record is reused from column to column. missing keeps the numbering
            // going and adds these columns to the row header.
            item = scratch.get();
            init_desc_item(nullptr, item, ird->count + ++missing);
        }
        while (s->tag_word != 0) {
            name[0] = '\0';
            uint32_t n = ber_tag_number(s->tag_word);
            // BER_CLASS_PRIVATE has both class bits set, so this tests the class whatever the
            // constructed bit says. Tags 1 to 3 carry a name; any other element is the type
            // itself, and the column is unnamed.
            if ((s->tag_word & BER_CLASS_PRIVATE) == BER_CLASS_CONTEXT && n >= 1 && n <= 3) {
                ber_get_string(s, name, sizeof name);
                // The length passed in and the one returned both include the terminator, hence
                // name[n - 1]. A result outside 1 to DESC_TEXT_SIZE leaves the name as it was
                // received.
                int32_t n = euc_to_local_if_needed(dbc, name, static_cast<int32_t>(strlen(name)) + 1,
                                                   DESC_TEXT_SIZE);
                if (n > 0 && n <= DESC_TEXT_SIZE)
                    name[n - 1] = '\0';
            }
            if (name[0] == '\0')
                snprintf(name, sizeof name, "Column:%d", item->record_number);
            // name is terminated within its size, which is the fields' own
            static_assert(sizeof name == sizeof item->name && sizeof name == sizeof item->label);
            const size_t name_size = strlen(name) + 1;
            memcpy(item->name, name, name_size);
            memcpy(item->label, name, name_size);
            // Set for generated names such as "Column:3" as well, since name and label are filled
            // in either case.
            item->unnamed = SQL_NAMED;

            // Saved now because the reads below move the cursor on and overwrite tag_word and
            // constructed; the error message needs the type's tag too.
            uint32_t type_word = s->tag_word;
            bool type_constructed = s->constructed != 0;
            int32_t a = 0, b = 0;
            if (type_constructed) {
                ber_next_tag(s);
                a = ber_get_int(s);
                b = ber_get_int(s);
                ber_skip_rest(s);
            }
            ber_next_tag(s);

            // Defaults that fill_column_type may override: character types set their own
            // searchability, and a precision still at -1 afterwards is known to be unset.
            item->searchable = SQL_PRED_BASIC;
            item->precision = -1;
            int slot = 0;
            // Rows cannot be decoded without the type of each column, so one unknown type gives up
            // the whole description and drops the records made so far.
            if (!type_constructed || !fill_column_type(item, type_word, a, b, &slot)) {
                debug_log("SQLDBLResultSpec(): tag %d unrecognised!\n", static_cast<int>(ber_tag_number(type_word)));
                ber_next_tag(s);
                ber_next_tag(s);
                free_desc_items(ird);
                post_message(dbc, stmt, "08S01", "The server described a result column with an unknown type [%u]",
                             ber_tag_number(type_word));
                return 1;
            }
            slots += slot;
            // Types that set no octet length of their own use the length of their value.
            if (item->octet_length == 0)
                item->octet_length = static_cast<int32_t>(item->length);
            if (item->precision == -1)
                item->precision = static_cast<int16_t>(item->column_size);
            item->nullable = SQL_NULLABLE_UNKNOWN;
            item->updatable = SQL_ATTR_READWRITE_UNKNOWN;
        }
        ber_next_tag(s);
    }
    int count = ird->count + missing;
    // The body is capped at what the server will return in one row; character values too long for
    // the room left go to long_values instead. The header adds the column count and one offset per
    // column: an INTEGER and a CHAR(10) need 4 + 44 bytes plus 12, so 60.
    int64_t body = std::min<int64_t>(slots, dbc->max_returned_row_size);
    stmt->row_size = static_cast<int32_t>(body + 4 * (count + 1));
    debug_log("stmt %p: row buffer has %d columns, %d bytes\n", static_cast<void *>(stmt), count, stmt->row_size);
    // The buffer grows and is never shrunk here, so a narrower result fits more rows into the same
    // memory.
    if (stmt->row_size > stmt->row_buffer_size) {
        char *bigger = static_cast<char *>(GrowRowBuffer(nullptr, stmt->rowBuffer,
                                                         static_cast<size_t>(stmt->row_buffer_size),
                                                         static_cast<size_t>(stmt->row_size)));
        // A failed growth leaves the old block with the caller. It is freed so that pointer and
        // size can both be reset, and ResultValues stores no row while rowBuffer is null.
        if (!bigger)
            FreeRowBuffer(stmt->rowBuffer, static_cast<size_t>(stmt->row_buffer_size));
        stmt->rowBuffer = bigger;
        stmt->row_buffer_size = stmt->rowBuffer ? stmt->row_size : 0;
        if (!stmt->rowBuffer) {
            post(dbc, stmt, "HY001", 0);
            result = 1;
        }
    }
    // Closes the description, leaving the cursor on the element after it, where
    // read_execute_result looks for the rows.
    ber_next_tag(s);
    ber_next_tag(s);
    if (stmt->single_row)
        stmt->rows_per_batch = 1;
    else
        stmt->rows_per_batch = std::min({stmt->row_buffer_size / stmt->row_size, dbc->max_prefetch_rows,
                                         dbc->prefetch_rows});
    return result;
}

// ---------------------------------------------------------------- rows

int ResultValues(WireSession *s, StmtRecord *stmt)
{
    ber_next_tag(s);
    // With keep_rows the new rows are appended to those in the buffer. Otherwise the buffer starts
    // afresh, and the long values, which just those rows referred to, go with them.
    if (!stmt->keep_rows) {
        stmt->long_values.clear();
        stmt->rows_in_buffer = 0;
        stmt->current_row = 0;
        stmt->row_count = 0;
    }
    // Counts the rows of this reply alone, while rows_in_buffer may include earlier ones;
    // read_execute_result depends on the difference.
    stmt->rows_received = 0;
    int result = 0;
    bool overflow_posted = false;
    while (s->tag_word != 0) {
        if (s->tag_word != TAG_SEQUENCE) {
            ber_skip_element(s);
            continue;
        }
        ber_next_tag(s);
        while (s->tag_word != 0) {
            if (is_ctx_c(s, 0)) {
                // A code of 0 brings a row count and no error. SQLDBLException has already moved
                // to the next element, so the loop can simply go on.
                int code = SQLDBLException(s, stmt);
                if (code == 0)
                    continue;
                // An error discards the count of rows from this reply, which makes
                // read_execute_result report a failure. The end of data leaves it standing.
                if (code != SQL_NO_DATA)
                    stmt->rows_received = 0;
                if (code != SQL_NO_DATA)
                    result = code;
                else if (result == 0 || result == SQL_NO_DATA)
                    result = SQL_NO_DATA;
                const char *text = s->server_error_text ? s->server_error_text : "";
                // The four characters after the two-letter prefix are compared, and the length
                // test makes sure they exist. With a cancel pending this code is its answer, so
                // HY008 is posted and the flag is used up.
                if (code == SQLSTATE_CODE_HY000 && s->server_error_length > 5 && strncmp(text + 2, "2003", 4) == 0 &&
                    stmt->cancel_flag) {
                    post(stmt->dbc, stmt, "HY008", 1);
                    stmt->cancel_flag = 0;
                } else if (code != SQL_NO_DATA) {
                    char state[6];
                    sqlstate_from_code(code, state);
                    post(stmt->dbc, stmt, state, 1);
                }
            } else if (is_ctx_c(s, 1)) {
                // SQLDBLResultValues writes at row number rows_in_buffer without a check of its
                // own, so both the free row and the buffer must be assured here.
                if (stmt->rows_in_buffer < stmt->rows_per_batch && stmt->rowBuffer) {
                    int r = SQLDBLResultValues(s, stmt);
                    if (r == 0) {
                        stmt->rows_in_buffer += 1;
                        stmt->rows_received += 1;
                    } else {
                        result = SQLSTATE_CODE_HY000;
                        // -1 means the row did not fit, which SQLDBLResultValues only logs, so it
                        // is posted here. For -2 the diagnostic has been posted already.
                        if (r == -1) {
                            set_server_error_text(s, "OD0001");
                            post(stmt->dbc, stmt, "HY000", 1);
                        }
                        stmt->rows_received = 0;
                    }
                } else {
                    if (stmt->rows_per_batch == 0)
                        debug_log("Row size (%d) is larger than the maximum (%d)\n", stmt->row_size,
                                  stmt->row_buffer_size);
                    else
                        debug_log("Unexpectedly many rows in ResultValues() %d %d\n", stmt->rows_in_buffer,
                                  stmt->rows_per_batch);
                    // Dropping the row quietly would hand the application a
                    // shorter result than the server sent.
                    if (!overflow_posted) {
                        if (stmt->rows_per_batch == 0)
                            post_message(stmt->dbc, stmt, "HY000",
                                         "A row of %d bytes does not fit the row buffer of %d bytes", stmt->row_size,
                                         stmt->row_buffer_size);
                        else
                            post_message(stmt->dbc, stmt, "HY000",
                                         "The server sent more rows than the %d asked for", stmt->rows_per_batch);
                        // One diagnostic per reply is enough; further rows are skipped, and the
                        // result still reports the error.
                        overflow_posted = true;
                    }
                    result = SQLSTATE_CODE_HY000;
                    ber_skip_element(s);
                }
            } else {
                debug_log("***: Received something UNKNOWN\n");
                ber_skip_element(s);
            }
        }
        ber_next_tag(s);
    }
    // The request to append holds for one reply, so it has to be made anew for the next.
    stmt->keep_rows = 0;
    return result;
}

namespace {

// Reads a character or binary value that may be longer than the room left
// in its row (its length is what arrives, whatever the server claimed).
// Returns the octets it took in the row, count included; 0 when
// the value is kept whole in the statement's long values; -1 when memory
// ran out.
int32_t take_long_value(WireSession *s, StmtRecord *stmt, char *pos, int32_t room)
{
    char *buffer = nullptr;
    int length = 0, capacity = 0;
    // The value is read whole first, since its real length is known only once it has arrived.
    if (ber_get_string_alloc(s, &buffer, &length, &capacity) < 0 || !buffer) {
        free(buffer);
        return -1;
    }
    // The value may turn out short enough after all. In the row it is a 4-byte count followed by
    // the octets, the same layout as in take_octets_value.
    if (length <= room) {
        memcpy(pos, &length, 4);
        memcpy(pos + 4, buffer, static_cast<size_t>(length));
        free(buffer);
        return length + 4;
    }
    // Four more bytes make room for the count in front. When realloc fails the old block is still
    // valid and must be freed.
    char *whole = static_cast<char *>(realloc(buffer, static_cast<size_t>(length) + 4));
    if (!whole) {
        free(buffer);
        return -1;
    }
    // Source and target overlap, which rules out memcpy.
    memmove(whole + 4, whole, static_cast<size_t>(length));
    memcpy(whole, &length, 4);
    try {
        // From here on the statement owns the block. If the vector cannot grow, the pointer was
        // not taken over and is freed below.
        stmt->long_values.emplace_back(whole);
    } catch (const std::bad_alloc &) {
        free(whole);
        return -1;
    }
    // Zero cannot be mistaken for a value stored in the row, which takes at least the four bytes
    // of its count.
    return 0;
}

} // namespace

namespace {

// A row being decoded into the statement's row buffer. A row is all its
// columns' values or an error: a column left out would be read from the
// row's own header.
struct RowDecode {
    WireSession *s;
    StmtRecord *stmt;
    char *row;
    // The next free byte of the row, always between values once take_columns has aligned it.
    char *pos;
    // Bytes from pos to the end of the row. Alignment can take it a little below zero when the
    // capped row size is not a multiple of four, so users must allow for a negative number.
    int32_t left;
    int32_t count;
    // 1: does not fit, 2: value form does not match the column, 3: a column
    // without its value or an element that belongs nowhere, 4: no memory.
    int failure;
    // The offending tag, or 0 when the trouble is a missing value; report_row_failure tells the
    // two apart by this.
    uint32_t bad_tag;
    // Counted from 1, as the application counts columns.
    int bad_column;
};

void fail_row(RowDecode &r, int failure, uint32_t tag, int column)
{
    r.failure = failure;
    r.bad_tag = tag;
    r.bad_column = column;
}

// The header holds the column count first, so column i's offset is entry i + 1. An offset of -1
// marks null, and lower ones refer to the statement's long values.
void set_value_offset(RowDecode &r, int i, int32_t offset)
{
    memcpy(r.row + 4 * (i + 1), &offset, 4);
}

// Has to be asked before the value is read and written; on false the caller returns 0 and the
// failure ends the row.
bool row_needs(RowDecode &r, int32_t k)
{
    if (r.left < k) {
        r.failure = 1;
        return false;
    }
    return true;
}

// Forms 0 and 8: the octets of a character, datetime or interval value.
int32_t take_octets_value(RowDecode &r, int i, int16_t type)
{
    WireSession *s = r.s;
    int32_t used = 0;
    if (is_character_type(type)) {
        // Four bytes are set aside for the count. With fewer than four left the room is negative,
        // and the value goes through take_long_value, which keeps it outside the row.
        int32_t room = r.left - 4;
        if (s->content_length <= room) {
            int n = ber_get_octets(s, r.pos + 4, room);
            memcpy(r.pos, &n, 4);
            used = n + 4;
        } else {
            // A value kept outside the row is referred to by its place in long_values: the first
            // gives offset -2, the second -3. The size is taken after the value was added, so the
            // index is -2 minus the offset.
            used = take_long_value(s, r.stmt, r.pos, room);
            if (used < 0)
                r.failure = 4;
            else if (used == 0)
                set_value_offset(r, i, -1 - static_cast<int32_t>(r.stmt->long_values.size()));
        }
    } else if (type == SQL_DATETIME || type == SQL_INTERVAL) {
        // A short value reads as its structure with zeros after it.
        memset(r.pos, 0, static_cast<size_t>(std::clamp(r.left, 0, 64)));
        // The octets are copied straight into the row, with no count in front. A returned length
        // above the room means the value was longer than the row can take.
        int n = ber_get_octets(s, r.pos, r.left > 0 ? r.left : 0);
        if (n > r.left)
            r.failure = 1;
        else
            used = n;
    } else {
        fail_row(r, 2, s->tag_word, i + 1);
    }
    return used;
}

// TINYINT values are also stored in two bytes, so readers of the row treat both small types alike.
int32_t put_int16_value(RowDecode &r)
{
    if (!row_needs(r, 2))
        return 0;
    int16_t v = static_cast<int16_t>(ber_get_int(r.s));
    memcpy(r.pos, &v, 2);
    return 2;
}

int32_t put_int64_value(RowDecode &r)
{
    if (!row_needs(r, 8))
        return 0;
    int64_t v;
    ber_get_int64(r.s, &v);
    memcpy(r.pos, &v, 8);
    return 8;
}

// Form 3: an integer, stored as the column's type holds it.
int32_t take_integer_value(RowDecode &r, int i, int16_t type)
{
    if (type == SQL_SMALLINT || type == SQL_TINYINT)
        return put_int16_value(r);
    if (type == SQL_BIGINT || type == SQL_NUMERIC || type == SQL_DECIMAL)
        return put_int64_value(r);
    if (type == SQL_INTEGER) {
        if (!row_needs(r, 4))
            return 0;
        int32_t v = ber_get_int(r.s);
        memcpy(r.pos, &v, 4);
        return 4;
    }
    // A floating-point column may receive a whole number. It is converted here, so the row always
    // holds an 8-byte double for these types, REAL included.
    if (type == SQL_REAL || type == SQL_DOUBLE || type == SQL_FLOAT) {
        if (!row_needs(r, 8))
            return 0;
        double v = ber_get_int(r.s);
        memcpy(r.pos, &v, 8);
        return 8;
    }
    fail_row(r, 2, r.s->tag_word, i + 1);
    return 0;
}

// One value element of column i, of form tag; the bytes it took in the row.
int32_t take_value(RowDecode &r, int i, int16_t type, uint32_t tag)
{
    // The element's tag number gives the form of the value, which must suit the column's type. A
    // break out of the switch means it does not and leads to the mismatch failure at the end.
    WireSession *s = r.s;
    switch (tag) {
    case 0:
    case 8: return take_octets_value(r, i, type);
    case 1:
    case 2:
        if (type != SQL_NUMERIC && type != SQL_DECIMAL && type != SQL_BIGINT)
            break;
        return put_int64_value(r);
    case 3: return take_integer_value(r, i, type);
    case 4:
        if (type != SQL_SMALLINT && type != SQL_TINYINT)
            break;
        return put_int16_value(r);
    case 5:
    case 6:
    case 7: {
        if (type != SQL_REAL && type != SQL_DOUBLE && type != SQL_FLOAT)
            break;
        if (!row_needs(r, 8))
            return 0;
        double v = ber_get_double(s);
        memcpy(r.pos, &v, 8);
        return 8;
    }
    case 30:
        // Form 30 is null: it replaces the offset that take_column has just set and takes no room
        // in the row. The integer is read to move past the element.
        set_value_offset(r, i, -1);
        ber_get_int(s);
        return 0;
    default: show_message_box("Bad item in SQLValue 0x%08X\n", s->tag_word); break;
    }
    fail_row(r, 2, s->tag_word, i + 1);
    return 0;
}

// Column i's element, which holds exactly one value; the bytes it took.
int32_t take_column(RowDecode &r, const DescItem *col, int i)
{
    WireSession *s = r.s;
    ber_next_tag(s);
    // Set before the value is read, because a null or a long value overwrites it with a negative
    // number.
    set_value_offset(r, i, static_cast<int32_t>(r.pos - r.row));
    int32_t used = 0;
    bool have_value = false;
    while (s->tag_word != 0 && !r.failure) {
        // have_value is tested first, so a second element counts as out of place (3) and a first
        // one of the wrong class or form as a mismatch (2).
        if (have_value || (s->tag_word & ~BER_TAG_NUMBER_MASK) != BER_CLASS_CONTEXT) {
            fail_row(r, have_value ? 3 : 2, s->tag_word, i + 1);
            break;
        }
        have_value = true;
        used = take_value(r, i, col->type, ber_tag_number(s->tag_word));
    }
    // An empty column element would leave an offset pointing at no value, so it fails the row. A
    // tag of 0 selects the message about a missing value.
    if (!r.failure && !have_value)
        fail_row(r, 3, 0, i + 1);
    return used;
}

// The row's column elements in turn; the number of columns read.
int take_columns(RowDecode &r)
{
    WireSession *s = r.s;
    DescItem *item = r.stmt->ird->records;
    int i = 0;
    // The IRD records are walked in step with the elements. When a check fails, i is the index of
    // the column at which reading stopped.
    for (; s->tag_word != 0 && !r.failure; i++) {
        DescItem *col = item;
        if (item)
            item = item->next;
        if (s->tag_word != TAG_SEQUENCE) {
            debug_log("TAG_SEQUENCE expected in SQLDBLResultValues():2, got 0x%08x\n", s->tag_word);
            fail_row(r, 3, s->tag_word, i + 1);
            break;
        }
        // The row has more columns than were described. There is no header entry or type for the
        // extra one.
        if (i >= r.count || !col) {
            fail_row(r, 3, s->tag_word, i + 1);
            break;
        }
        int32_t used = take_column(r, col, i);
        if (r.failure)
            break;
        ber_next_tag(s);
        r.pos += used;
        r.left -= used;
        // Values start on 4-byte boundaries. After a SMALLINT two bytes are skipped, which makes
        // up the slot of 4 counted in fill_column_type.
        uintptr_t misalign = reinterpret_cast<uintptr_t>(r.pos) & 3u;
        if (misalign) {
            r.pos += 4 - misalign;
            r.left -= static_cast<int32_t>(4 - misalign);
        }
    }
    return i;
}

// Logs and posts why the row could not be read; column is where it
// stopped.
void report_row_failure(const RowDecode &r, int column)
{
    StmtRecord *stmt = r.stmt;
    // Only logged here, because SQLDBLResultValues returns -1 for this failure and ResultValues
    // posts the diagnostic.
    if (r.failure == 1) {
        debug_log("stmt %p: row too big! rowBytes %d, bytes_left %d\n", static_cast<void *>(stmt), stmt->row_size,
                  r.left);
    } else if (r.failure == 4) {
        debug_log("stmt %p: no memory for a value of column %d\n", static_cast<void *>(stmt), column + 1);
        post(stmt->dbc, stmt, "HY001", 0);
    } else if (r.failure == 2) {
        debug_log("Value element 0x%08x does not match the type of column %d\n", r.bad_tag, r.bad_column);
        post_message(stmt->dbc, stmt, "08S01",
                     "The server sent a value of form [%u] for result column %d, which does not match its type",
                     ber_tag_number(r.bad_tag), r.bad_column);
    } else if (r.bad_tag == 0) {
        debug_log("Row without a value for column %d\n", r.bad_column);
        post_message(stmt->dbc, stmt, "08S01", "The server sent a row without a value for result column %d",
                     r.bad_column);
    } else {
        debug_log("Element 0x%08x out of place in a row, at column %d\n", r.bad_tag, r.bad_column);
        post_message(stmt->dbc, stmt, "08S01",
                     "The server sent a row with an element out of place at result column %d (of %d)", r.bad_column,
                     r.count);
    }
}

} // namespace

// Decodes one row into the buffer slot at rows_in_buffer. Returns 0, -1 when the row does not fit,
// or -2 for a failure already posted. In each case the cursor ends on the element after the row,
// and the caller counts the row when the result is 0.
int SQLDBLResultValues(WireSession *s, StmtRecord *stmt)
{
    // Remembered so that after a failure the rest of this row, and no more, can be skipped.
    int depth = s->depth;
    RowDecode r = {};
    r.s = s;
    r.stmt = stmt;
    ber_next_tag(s);
    if (s->tag_word != TAG_SEQUENCE) {
        debug_log("TAG_SEQUENCE expected in SQLDBLResultValues():1, got 0x%08x\n", s->tag_word);
        fail_row(r, 3, s->tag_word, 1);
    } else {
        ber_next_tag(s);
    }

    // Widened before the multiplication, so that a large buffer does not overflow 32 bits. This
    // part runs even after a failure above, as the report uses the column count.
    r.row = stmt->rowBuffer + static_cast<int64_t>(stmt->rows_in_buffer) * stmt->row_size;
    r.count = stmt->ird->count;
    int32_t header = 4 * (r.count + 1);
    // Values are read back through their offsets and lengths, so only the
    // header is cleared: clearing the whole row, which is sized for the
    // widest row the statement can return, cost more than reading it.
    memset(r.row, 0, static_cast<size_t>(std::min(header, stmt->row_size)));
    memcpy(r.row, &r.count, 4);
    // Values begin right after the header: with three columns that is 16 bytes into the row.
    r.pos = r.row + header;
    r.left = stmt->row_size - header;

    int i = r.failure ? 0 : take_columns(r);
    // The row ended early. Its remaining offsets are still zero and would point at the row's own
    // header.
    if (!r.failure && i < r.count)
        fail_row(r, 3, 0, i + 1);
    // Nothing may follow the row's values inside the row element either.
    if (!r.failure && ber_next_tag(s))
        fail_row(r, 3, s->tag_word, r.count + 1);
    if (r.failure) {
        report_row_failure(r, i);
        // Skip the rest of the row element (unless it has ended already) and
        // move to what follows it, as a row read to its end would.
        if (s->depth >= depth)
            ber_skip_to_depth(s, depth - 1);
        ber_next_tag(s);
        return r.failure == 1 ? -1 : -2;
    }
    ber_next_tag(s);
    return 0;
}

// Returns the exception's code, 0 when it only reports progress. The text stays in the session for
// the diagnostic the caller posts next, and the cursor ends behind the exception.
int SQLDBLException(WireSession *s, StmtRecord *stmt)
{
    ber_next_tag(s);
    ber_next_tag(s);
    int code = 0;
    while (s->tag_word != 0) {
        if (is_ctx(s, 1)) {
            code = ber_get_int(s);
        } else if ((s->tag_word & (BER_CLASS_PRIVATE | BER_TAG_NUMBER_MASK)) == ber_ctx(2)) {
            // The buffer belongs to the session and is reused from one exception to the next,
            // growing when necessary.
            ber_get_string_alloc(s, &s->server_error_text, &s->server_error_length, &s->server_error_capacity);
            // With code 0 the text is up to three numbers separated by commas. "5,2048,7" adds 5
            // to row_count, sets the byte progress to 2048 and the records to 7. The code must
            // come before the text for this to be told from an error.
            if (code == 0 && s->server_error_text) {
                const char *text = s->server_error_text;
                char *end;
                stmt->row_count += strtoll(text, &end, 10);
                const char *comma = strchr(text, ',');
                // Numbers that were not sent stay -1, which the unsigned fields hold as their
                // largest value.
                int64_t progress = -1, records = -1;
                if (comma) {
                    progress = strtoll(comma + 1, &end, 10);
                    const char *second = strchr(comma + 1, ',');
                    if (second)
                        records = strtoll(second + 1, &end, 10);
                }
                stmt->import_byte_progress = static_cast<uint64_t>(progress);
                stmt->total_records_imported = static_cast<uint64_t>(records);
            }
        } else {
            debug_log("SQLDBLException bad tag 0x%08X\n", s->tag_word);
            ber_skip_element(s);
        }
    }
    // Passes over anything that follows inside the exception, so that the caller continues at its
    // end.
    if (ber_next_tag(s))
        ber_skip_rest(s);
    ber_next_tag(s);
    return code;
}

// ---------------------------------------------------------------- helpers

void sqlstate_from_code(int32_t code, char out[6])
{
    // The code packs five characters of six bits each, the first in bits 24 to 29, as distances
    // from '0'. 0x04080000 holds 4, 2, 0, 0, 0 and gives "42000"; a letter such as 'S' is 35.
    uint32_t c = static_cast<uint32_t>(code);
    for (int k = 0; k < 5; k++)
        out[k] = static_cast<char>('0' + ((c >> (24 - 6 * k)) & 0x3F));
    out[5] = '\0';
    // Server states for tables, indexes and columns that exist already or are not found, with the
    // ODBC 3 states an application expects in their place.
    static const struct {
        const char *from;
        const char *to;
    } object_states[] = {
        {"SGS01", "42S01"}, {"SHS01", "42S01"}, {"SGS00", "42S02"}, {"SG000", "42S02"}, {"SIS01", "42S11"},
        {"SI000", "42S21"}, {"SIS00", "42S21"}, {"SJS00", "42S22"}, {"SJ000", "42S22"},
    };
    for (const auto &r : object_states) {
        if (strcmp(out, r.from) == 0) {
            memcpy(out, r.to, 6);
            break;
        }
    }
    // Server states of class 80 become class HY with the last three characters kept: "80004" turns
    // into "HY004".
    if (out[0] == '8' && out[1] == '0') {
        out[0] = 'H';
        out[1] = 'Y';
    }
}

// Returns 0, or -1 with the previous text and length untouched. The arguments must not point into
// the current text, because it may be overwritten in place.
int set_server_error_text(WireSession *s, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf, which only measures, uses up args; the actual formatting needs a copy
    // of its own.
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return -1;
    }
    // Strictly less, since the capacity must also hold the terminator.
    if (s->server_error_text && n < s->server_error_capacity) {
        vsnprintf(s->server_error_text, static_cast<size_t>(s->server_error_capacity), format, again);
    } else {
        char *text = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
        if (!text) {
            va_end(again);
            return -1;
        }
        // Formatted before the old text is released, and the session is changed only after the
        // allocation has succeeded.
        vsnprintf(text, static_cast<size_t>(n) + 1, format, again);
        free(s->server_error_text);
        s->server_error_text = text;
        s->server_error_capacity = n + 1;
    }
    va_end(again);
    s->server_error_length = n;
    return 0;
}

void clear_result_columns(StmtRecord *stmt)
{
    // Reset even when there is no IRD to clear, so that no old row size outlives its columns.
    stmt->row_size = 0;
    if (!stmt->ird)
        return;
    for (DescRecord *d = stmt->dbc ? stmt->dbc->descriptors : nullptr; d; d = d->next)
        unbind_desc_items(d, DESC_KIND_ARD);
    if (stmt->ard)
        unbind_desc_items(stmt->ard, DESC_KIND_ARD);
    // A few records wait for the next result description; the rest go.
    constexpr int32_t kSpareRecords = 16;
    DescRecord *ird = stmt->ird;
    // Records move from the head of the IRD to the head of the spare list. With 20 columns and no
    // spares yet, 16 move over and the other 4 are freed below.
    while (ird->records && stmt->spare_ird_count < kSpareRecords) {
        DescItem *item = ird->records;
        ird->records = item->next;
        item->next = stmt->spare_ird_items;
        stmt->spare_ird_items = item;
        ++stmt->spare_ird_count;
    }
    free_desc_items(ird);
    // The loop above unlinks records without adjusting the count, so it is set to zero explicitly.
    ird->count = 0;
}

namespace {

// A blank result column record: a spare one when the statement has one.
DescItem *new_result_column(StmtRecord *stmt)
{
    DescItem *item = stmt->spare_ird_items;
    if (!item)
        return alloc_desc_item();
    stmt->spare_ird_items = item->next;
    --stmt->spare_ird_count;
    // A spare record still holds the data of the column it last described and must be reset before
    // use.
    init_desc_item(nullptr, item, 0);
    return item;
}

} // namespace

// Bits 8 to 13 hold one flag per field: second 1, minute 2, hour 4, day 8, month 16, year 32. A
// range has all the flags from its first to its last field, so day to second is 15. Combinations
// with gaps, such as 5, give 1, which interval_type_name calls unknown.
int16_t interval_code_from_mask(int a)
{
    switch ((a >> 8) & 0x3F) {
    case 1: return SQL_INTERVAL_SECOND;
    case 2: return SQL_INTERVAL_MINUTE;
    case 3: return SQL_INTERVAL_MINUTE_TO_SECOND;
    case 4: return SQL_INTERVAL_HOUR;
    case 6: return SQL_INTERVAL_HOUR_TO_MINUTE;
    case 7: return SQL_INTERVAL_HOUR_TO_SECOND;
    case 8: return SQL_INTERVAL_DAY;
    case 12: return SQL_INTERVAL_DAY_TO_HOUR;
    case 14: return SQL_INTERVAL_DAY_TO_MINUTE;
    case 15: return SQL_INTERVAL_DAY_TO_SECOND;
    case 16: return SQL_INTERVAL_MONTH;
    case 32: return SQL_INTERVAL_YEAR;
    case 48: return SQL_INTERVAL_YEAR_TO_MONTH;
    default: return 1;
    }
}

const char *interval_type_name(int16_t code)
{
    // Ordered by the ODBC interval codes, which run from 101 (year) to 113 (minute to second), so
    // the code minus 101 is the index.
    static const char *const names[] = {
        "INTERVAL YEAR",          "INTERVAL MONTH",         "INTERVAL DAY",           "INTERVAL HOUR",
        "INTERVAL MINUTE",        "INTERVAL SECOND",        "INTERVAL YEAR TO MONTH", "INTERVAL DAY TO HOUR",
        "INTERVAL DAY TO MINUTE", "INTERVAL DAY TO SECOND", "INTERVAL HOUR TO MINUTE", "INTERVAL HOUR TO SECOND",
        "INTERVAL MINUTE TO SECOND",
    };
    if (code >= 101 && code <= 113)
        return names[code - 101];
    return "INTERVAL !UNKNOWN!";
}

int16_t interval_column_size(int a)
{
    // A leading precision of 0 means the default of two digits.
    int lead = a & 0x0F;
    if (lead == 0)
        lead = 2;
    int fields = std::popcount(static_cast<unsigned>((a >> 8) & 0x3F));
    // The leading digits and one more character, then three for each further field: a separator
    // and two digits. Day to second with two leading digits has four fields and gives 2 + 12 - 2 =
    // 12.
    return static_cast<int16_t>(lead + 3 * fields - 2);
}

// Sends the signed challenge, or an empty [1] when there is no key, no challenge or no signature.
// A response goes out in each case, because the login then reads one more reply.
void send_key_auth_response(DbcRecord *dbc, WireSession *s, const unsigned char *challenge, int length)
{
    unsigned char *signature = nullptr;
    int signature_length = 0;
    if (dbc->private_key && challenge && length > 0)
        signature = sign_challenge(static_cast<EVP_PKEY *>(dbc->private_key), challenge, length, &signature_length);
    ber_put_tag(s, ber_ctx_c(0));
    ber_put_integer(s, s->dialogue_handle);
    ber_put_tag(s, ber_ctx_c(OP_KEY_AUTH_RESPONSE));
    if (signature) {
        // The numbers are OpenSSL's key type ids, 6 for RSA and 116 for DSA; the server gets the
        // matching SSH algorithm name.
        const char *name = dbc->key_type == 6 ? "ssh-rsa" : dbc->key_type == 116 ? "ssh-dss" : "ssh-unknown";
        static const unsigned char version[2] = {0x01, 0x00};
        ber_put_tag(s, ber_ctx(1));
        ber_put_octets(s, name, static_cast<int>(strlen(name)));
        ber_put_tag(s, ber_ctx(2));
        ber_put_octets(s, version, 2);
        ber_put_tag(s, ber_ctx(3));
        ber_put_octets(s, signature, signature_length);
        ber_put_tag(s, ber_ctx(4));
        ber_put_zero_length(s);
        free(signature);
    } else {
        ber_put_tag(s, ber_ctx(1));
        ber_put_zero_length(s);
    }
    // One end marker for each of the two constructed elements opened at the start, the operation's
    // first and then the outer one.
    ber_put_eoc(s);
    ber_put_eoc(s);
    ber_flush_request(s);
}

// The flag belongs to the thread, so this has to be asked on the thread that read the Initialize
// reply, before it reads another one.
bool key_challenge_answered() { return t_challenge_answered; }
