// The requests that statements and transactions send: every request is one
// header element ([0] with the dialogue handle, the statement number when
// statements share the connection, and one operation), written whole into
// the session's output and flushed; all but BeginTransaction and Cancel are
// answered by one reply, read before the call returns.
#pragma once

#include <cstdint>
#include <string>

struct DbcRecord;
struct StmtRecord;
struct WireSession;

// Operation tag numbers.
enum {
    OP_INITIALIZE = 0,
    OP_TERMINATE = 1,
    OP_BEGIN_TRANSACTION = 2,
    OP_COMMIT = 3,
    OP_ROLLBACK = 4,
    OP_CANCEL = 5,
    OP_OPEN_DATA_RESOURCE = 7,
    OP_CLOSE_DATA_RESOURCE = 8,
    OP_EXECUTE_DBL = 9,
    OP_DEFINE_DBL = 10,
    OP_INVOKE_DBL = 11,
    OP_DROP_DBL = 12,
    OP_INITIALIZE_EXTENDED = 13,
    OP_KEY_AUTH_RESPONSE = 16,
};

// Opens a request: the header tag, the dialogue handle and, when statements
// share the connection, the statement number (0 for connection requests).
void put_request_header(DbcRecord *dbc, WireSession *s, int32_t statement_number);
// Closes the header and sends the request.
void end_request(WireSession *s);

// Requests the server reads in order may go out before the replies of the
// ones ahead of them are read: between send_ahead_begin and
// read_owed_replies, send_execute, send_invoke and send_drop write their
// request (a BeginTransaction it needs included) and
// return 0; read_owed_replies then sends what was written, reads the owed
// replies in order, each as it would have been read at once, and returns
// the worst result. Only for
// requests that go out whatever the replies before them say.
void send_ahead_begin(StmtRecord *stmt);
int16_t read_owed_replies(StmtRecord *stmt);

void send_begin_transaction(StmtRecord *stmt);
int send_cancel(StmtRecord *stmt);
int send_execute(StmtRecord *stmt, int kind, const char *text, unsigned length, const char *cursor_name,
                 bool with_param_spec, bool with_param_values);
int send_define(StmtRecord *stmt, int command_handle, int kind, const char *text, unsigned length,
                const char *cursor_name, bool with_param_spec);
int send_invoke(StmtRecord *stmt, int command_handle, int row_count, bool with_param_values);
int send_drop(StmtRecord *stmt, int command_handle);
int32_t run_scalar_query(StmtRecord *stmt, const char *text);

void put_param_spec(WireSession *s, StmtRecord *stmt, uint32_t tag_word);
// What put_param_spec would describe, in a comparable form ("" when it
// writes nothing): a command defined under one description must not be
// invoked with values of another.
std::string param_spec_signature(const StmtRecord *stmt);
void put_param_values(WireSession *s, StmtRecord *stmt);
int interval_fields_mask(int interval_type);
