// The driver's transport: one WireSession per connection, the BER reader and
// writers the request and reply layers are built on, and the octet movers
// underneath them (socket or TLS, the request lock, the socket log).
//
// The server expects a few fixed departures from plain BER: constructed
// elements always use the indefinite length and an end-of-contents, long
// definite lengths never use the one-octet 0x81 form, and doubles travel as
// the 8 octets of a little-endian IEEE double.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

struct DbcRecord;
struct SslLink;

// A tag word is a BER identifier in 32 bits: bits 31-30 the class, bit 29
// constructed, bits 28-0 the tag number. 0 stands for the end of the
// enclosing constructed value (or nothing read).
constexpr uint32_t BER_CLASS_UNIVERSAL = 0x00000000u;
constexpr uint32_t BER_CLASS_APPLICATION = 0x40000000u;
constexpr uint32_t BER_CLASS_CONTEXT = 0x80000000u;
constexpr uint32_t BER_CLASS_PRIVATE = 0xC0000000u;
constexpr uint32_t BER_CONSTRUCTED = 0x20000000u;
constexpr uint32_t BER_TAG_NUMBER_MASK = 0x1FFFFFFFu;

constexpr uint32_t TAG_BOOLEAN = 1;
constexpr uint32_t TAG_INTEGER = 2;
constexpr uint32_t TAG_IA5STRING = 22;
constexpr uint32_t TAG_SEQUENCE = BER_CONSTRUCTED | 16;

// Context-specific tag words, primitive and constructed.
constexpr uint32_t ber_ctx(uint32_t number) { return BER_CLASS_CONTEXT | number; }
constexpr uint32_t ber_ctx_c(uint32_t number) { return BER_CLASS_CONTEXT | BER_CONSTRUCTED | number; }
constexpr uint32_t ber_tag_number(uint32_t tag_word) { return tag_word & BER_TAG_NUMBER_MASK; }

constexpr int BER_BUFFER_SIZE = 65536;
constexpr int BER_MAX_DEPTH = 9;
constexpr int BER_MAX_TAG_OCTETS = 5;     // octets of a high tag number after the first identifier octet
constexpr int BER_BROKEN = -256;          // input count of a broken session, and the failed read
constexpr int64_t BER_NO_END = INT64_MIN; // end offset "none"
constexpr int BER_INITIAL_OUTPUT_LIMIT = 1400;
constexpr int BER_SOCKET_LOG_NAME_SIZE = 40;

// The per-connection transport state. It lives inside the connection record;
// value-initialise it (or zero-fill it) and call wire_session_init once.
// The two buffers are allocated apart and left uncleared: a connect touches
// only the few pages of them it uses (on a virtual machine every fresh page
// is a costly fault).
struct WireSession {
    uint32_t tag_word;
    int32_t content_length;            // octets of the current primitive value left; -1 indefinite
    // Stream offsets are 64-bit: a reply may run past 2 GiB, and a length
    // from the server added to an offset must not overflow.
    int64_t end_offset;                // end of the innermost open definite-length value, or BER_NO_END
    int32_t constructed;
    int32_t depth;
    int64_t end_stack[BER_MAX_DEPTH];
    int32_t read_index;
    int32_t input_count;               // negative: broken session
    // While positive, a receive into the input buffer asks for a few octets
    // only, and counts it down: a large value was just received straight
    // into its destination, and the next one most likely follows a short
    // header (in this reply or the next), whose octets would otherwise bring
    // half of that value through the buffer with them.
    int32_t small_fill;
    int64_t stream_base;
    int socket;                        // -1 when none
    std::mutex socket_lock;            // around each single send or receive
    SslLink *ssl;
    unsigned char *input;              // BER_BUFFER_SIZE octets
    int32_t output_length;
    unsigned char *output;             // BER_BUFFER_SIZE octets
    int32_t output_limit;
    int32_t aborted;                   // the link broke; the next diagnostic becomes 08S02
    char socket_log_file[BER_SOCKET_LOG_NAME_SIZE];
    int32_t transaction_open;
    char *server_error_text;
    int32_t server_error_length;
    int32_t server_error_capacity;
    DbcRecord *owner;
    std::recursive_mutex *request_lock; // the owner's request lock
    std::atomic<std::thread::id> request_holder; // thread writing the current request, if any
    int32_t dialogue_handle;
    int32_t session_id;
    int32_t dialogue_closed;           // 1 until a login opened a dialogue
    std::atomic<int32_t> reply_in_progress; // SQLCancel looks at it from another thread
    // Limits on waiting for input, in CLOCK_MONOTONIC milliseconds (0: none):
    // the whole login exchange, else each reply when the connection has a
    // time-out. A wait that runs out breaks the session and sets timed_out.
    int64_t login_deadline_ms;
    int64_t reply_deadline_ms;
    int32_t timed_out;
    // Requests written ahead of reading their replies (send_ahead_begin in
    // request.h), and how many replies they still owe.
    int32_t send_ahead;
    int32_t owed_replies;
    // A Commit written with the requests ahead of it; the transaction end
    // reads its reply instead of writing another (end_transaction).
    int32_t end_written_ahead;
};

// CLOCK_MONOTONIC in milliseconds.
int64_t ber_clock_ms();

// Sets a fresh session up: no socket, output limit 1400, dialogue closed,
// the input and output buffers, a 100-byte server error text. Returns 0, or
// -1 when any of them could not be allocated (wire_session_free still
// releases the rest).
int wire_session_init(WireSession *s, DbcRecord *owner, std::recursive_mutex *request_lock);
// Back to the state of a new session after a disconnect or a failed login
// (the socket and TLS link must already be closed).
void wire_session_reset(WireSession *s);
// Releases what wire_session_init allocated.
void wire_session_free(WireSession *s);
// Clears every octet the output buffer can hold since the last reset of its
// limit: a request that carried a secret leaves no copy of it behind.
void ber_wipe_output(WireSession *s);

// Reader.
void ber_reset_reader(WireSession *s);
int ber_next_tag_general(WireSession *s);
// The next element's tag and length; 0 at the end of the enclosing value.
// Rows are made of one-octet tags with short or indefinite lengths inside
// indefinite values, all in the buffer: those are read here, inline, and
// everything else by ber_next_tag_general.
inline int ber_next_tag(WireSession *s)
{
    if (s->end_offset == BER_NO_END && s->read_index + 2 <= s->input_count) {
        const unsigned v = s->input[s->read_index];
        const unsigned b = s->input[s->read_index + 1];
        if ((v & 0x1F) != 0x1F) {
            if (v != 0 && b < 0x80 && !(v & 0x20)) {
                s->read_index += 2;
                s->constructed = 0;
                s->tag_word = ((v & 0xE0) << 24) | (v & 0x1F);
                s->content_length = static_cast<int32_t>(b);
                return 1;
            }
            if (b == 0x80 && (v & 0x20) && s->depth < BER_MAX_DEPTH) {
                s->read_index += 2;
                s->constructed = 1;
                s->tag_word = ((v & 0xE0) << 24) | (v & 0x1F);
                s->content_length = -1;
                s->end_stack[s->depth] = BER_NO_END;
                s->depth += 1;
                return 1;
            }
            if (v == 0 && b == 0) {
                s->read_index += 2;
                s->tag_word = 0;
                s->content_length = 0;
                s->constructed = 0;
                if (s->depth > 0) {
                    s->depth -= 1;
                    s->end_offset = s->end_stack[s->depth];
                }
                return 0;
            }
        }
    }
    return ber_next_tag_general(s);
}
int32_t ber_get_int(WireSession *s);
void ber_get_int64(WireSession *s, int64_t *out);
double ber_get_double(WireSession *s);
int ber_get_string(WireSession *s, char *buffer, int size);
int ber_get_octets(WireSession *s, char *buffer, int size);
int ber_get_string_alloc(WireSession *s, char **buffer, int *length, int *capacity);
int ber_skip_element(WireSession *s);
int ber_skip_rest(WireSession *s);
int ber_skip_to_depth(WireSession *s, int level);

// Writers.
void ber_put_tag(WireSession *s, uint32_t tag_word);
void ber_put_length(WireSession *s, int length);
void ber_put_int_body(WireSession *s, int32_t value);
void ber_put_integer(WireSession *s, int32_t value);
void ber_put_int64_body(WireSession *s, const void *value_le8);
void ber_put_double_body(WireSession *s, double value);
void ber_put_octets(WireSession *s, const void *octets, int length);
void ber_put_zero_length(WireSession *s);
void ber_put_eoc(WireSession *s);
// Octets already encoded (at most 64), with one lock and room test: for the
// fixed start of every request.
void ber_put_encoded(WireSession *s, const unsigned char *octets, int length);

// Sending and receiving.
// True while a thread other than the caller is writing a request.
bool ber_request_elsewhere(const WireSession *s);
void ber_flush_request(WireSession *s);
// Sends the request a thread wrote while another may be reading the
// session's reply (a Cancel), and says whether it left. The session's input
// state belongs to its reader, so a failed send does not mark the session
// broken here: the reader finds the link broken on its next receive.
bool ber_flush_request_aside(WireSession *s);
int ber_try_flush(WireSession *s);
void ber_send_output(WireSession *s, bool release);
int ber_fill_input(WireSession *s);
int64_t send_all(int64_t socket, const void *octets, int64_t length, int flags);
void socket_log(WireSession *s, const char *text);
