#include "libs/nrvodbc/ber.h"

#include "libs/nrvodbc/tls.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/handles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int64_t stream_offset(const WireSession *s) { return s->stream_base + s->read_index; }

// A reply that cannot be what the server meant: the stream is out of step,
// so the session is broken and the reply reader answers 08S01. Reading on
// would only misread the rest.
void malformed(WireSession *s)
{
    if (s->input_count >= 0)
        s->input_count = BER_BROKEN;
}

int read_octet(WireSession *s)
{
    if (s->read_index < s->input_count)
        return s->input[s->read_index++];
    return ber_fill_input(s);
}

// Consumes n content octets of the current element.
void skip_octets(WireSession *s, int64_t n)
{
    while (n > 0) {
        if (s->read_index < s->input_count) {
            int64_t avail = s->input_count - s->read_index;
            int64_t take = avail < n ? avail : n;
            s->read_index += static_cast<int32_t>(take);
            n -= take;
        } else if (ber_fill_input(s) < 0) {
            break;
        } else {
            n -= 1;
        }
    }
}

void skip_content(WireSession *s)
{
    if (s->content_length > 0)
        skip_octets(s, s->content_length);
    s->content_length = 0;
}

// Values of at least these many octets are received into, and sent from,
// the caller's memory directly rather than through the session's buffers
// (the bulk tools' blocks: one copy of every byte less).
constexpr int BER_DIRECT_RECEIVE = BER_BUFFER_SIZE / 4;
constexpr int BER_DIRECT_SEND = BER_BUFFER_SIZE;
constexpr int BER_SMALL_FILL = 4096;

int input_failed(WireSession *s, int result, int err);
void send_out(WireSession *s, const unsigned char *data, int64_t length);

// With the input buffer used up, receives the next octets of a large value
// straight into dst, where ber_fill_input's receive without poll would
// wait the same way. False, with nothing consumed, when this path does not
// apply (TLS, a time-out, a socket left non-blocking).
bool receive_direct(WireSession *s, unsigned char *dst, int n, int *got)
{
    if (s->ssl || s->reply_deadline_ms != 0 || s->socket < 0 || s->input_count < 0)
        return false;
    for (;;) {
        errno = 0;
        ssize_t result = recv(s->socket, dst, static_cast<size_t>(n), MSG_WAITALL);
        int err = errno;
        if (result > 0) {
            s->stream_base += s->input_count + result;
            s->input_count = 0;
            s->read_index = 0;
            s->small_fill = 2;
            *got += static_cast<int>(result);
            return true;
        }
        if (result < 0 && err == EINTR)
            continue;
        if (result < 0 && (err == EAGAIN || err == EWOULDBLOCK))
            return false;
        input_failed(s, static_cast<int>(result), err);
        return true;
    }
}

// Reads up to n content octets of the current primitive element into dst;
// the octets delivered (fewer when the link broke).
int read_content(WireSession *s, unsigned char *dst, int n)
{
    int got = 0;
    while (got < n) {
        if (s->read_index >= s->input_count && n - got >= BER_DIRECT_RECEIVE) {
            if (s->input_count < 0)
                break;
            if (receive_direct(s, dst + got, n - got, &got))
                continue;
        }
        if (s->read_index < s->input_count) {
            int avail = s->input_count - s->read_index;
            int take = avail < n - got ? avail : n - got;
            memcpy(dst + got, s->input + s->read_index, static_cast<size_t>(take));
            s->read_index += take;
            got += take;
        } else {
            int c = ber_fill_input(s);
            if (c < 0)
                break;
            dst[got++] = static_cast<unsigned char>(c);
        }
    }
    s->content_length -= got;
    return got;
}

// Copies up to room content octets of the current primitive element to dst,
// skips the rest, and returns the content length.
int copy_content(WireSession *s, unsigned char *dst, int room)
{
    int length = s->content_length > 0 ? s->content_length : 0;
    int n = length < room ? length : room;
    int got = read_content(s, dst, n);
    if (got < n)
        memset(dst + got, 0, static_cast<size_t>(n - got));
    skip_content(s);
    return length;
}

bool holds_request_lock(const WireSession *s)
{
    return s->request_holder.load() == std::this_thread::get_id();
}

// The first octet of a request takes the connection's request lock; a
// request that spans partial sends keeps it until it is flushed. The holder
// is a thread, not a flag, so a Cancel from another thread always waits for
// the request being written to go out whole.
void take_request_lock(WireSession *s)
{
    if (holds_request_lock(s))
        return;
    if (s->request_lock)
        s->request_lock->lock();
    s->request_holder.store(std::this_thread::get_id());
}

void release_request_lock(WireSession *s)
{
    if (!holds_request_lock(s))
        return;
    s->request_holder.store(std::thread::id());
    if (s->request_lock)
        s->request_lock->unlock();
}

int effective_limit(const WireSession *s)
{
    int limit = s->output_limit;
    if (limit <= 0 || limit > BER_BUFFER_SIZE)
        limit = BER_BUFFER_SIZE;
    return limit;
}

void put_octet(WireSession *s, int v)
{
    take_request_lock(s);
    if (s->output_length >= effective_limit(s))
        ber_send_output(s, false);
    s->output[s->output_length++] = static_cast<unsigned char>(v);
}

// A few octets at once: one lock test and one room test instead of one
// per octet; near the end of the buffer they go octet by octet as before.
// Callers of put_octets_small pass arrays of at least this many octets, so
// that a short element is copied as one word whatever its length.
constexpr int SMALL_COPY = 8;

void put_octets_small(WireSession *s, const unsigned char *p, int n)
{
    take_request_lock(s);
    if (s->output_length + n <= effective_limit(s)) {
        unsigned char *out = s->output + s->output_length;
        if (n <= SMALL_COPY && s->output_length + SMALL_COPY <= BER_BUFFER_SIZE)
            memcpy(out, p, SMALL_COPY); // octets past n are overwritten by the next element
        else
            memcpy(out, p, static_cast<size_t>(n));
        s->output_length += n;
        return;
    }
    for (int i = 0; i < n; ++i)
        put_octet(s, p[i]);
}

// Sends the output buffer from *sent on, repeated while interrupted or
// while a send moves only part of it. *sent always tells how far the buffer
// went out, so a retry never sends an octet twice. Returns the octets sent
// in all, or the failing result (-1 for a zero result).
int64_t send_once(WireSession *s, const unsigned char *data, int64_t length, int64_t *sent)
{
    for (;;) {
        int64_t n;
        int err;
        {
            std::lock_guard<std::mutex> guard(s->socket_lock);
            errno = 0;
            if (s->ssl)
                n = ssl_link_write(s->ssl, data + *sent, static_cast<int>(length - *sent));
            else
                n = send(s->socket, data + *sent, static_cast<size_t>(length - *sent), MSG_NOSIGNAL);
            err = errno;
        }
        if (n > 0) {
            *sent += n;
            if (*sent >= length)
                return *sent;
            continue;
        }
        if (!s->ssl)
            debug_log("send() failed with return code %lld: last socket error %d\n", static_cast<long long>(n), err);
        if (n < 0 && (err == EINTR || err == EAGAIN))
            continue;
        errno = err;
        return n == 0 ? -1 : n;
    }
}

} // namespace

int wire_session_init(WireSession *s, DbcRecord *owner, std::recursive_mutex *request_lock)
{
    s->owner = owner;
    s->request_lock = request_lock;
    s->server_error_text = static_cast<char *>(calloc(100, 1));
    s->server_error_capacity = s->server_error_text ? 100 : 0;
    // Every octet of these is written before it is read.
    s->input = static_cast<unsigned char *>(malloc(BER_BUFFER_SIZE));
    s->output = static_cast<unsigned char *>(malloc(BER_BUFFER_SIZE));
    wire_session_reset(s);
    return s->server_error_text && s->input && s->output ? 0 : -1;
}

void wire_session_reset(WireSession *s)
{
    s->socket = -1;
    s->ssl = nullptr;
    s->output_limit = BER_INITIAL_OUTPUT_LIMIT;
    s->output_length = 0;
    s->aborted = 0;
    s->socket_log_file[0] = '\0';
    s->transaction_open = 0;
    s->server_error_length = 0;
    if (s->server_error_text && s->server_error_capacity > 0)
        s->server_error_text[0] = '\0';
    s->dialogue_handle = 0;
    s->dialogue_closed = 1;
    s->reply_in_progress = 0;
    s->send_ahead = 0;
    s->owed_replies = 0;
    s->end_written_ahead = 0;
    s->input_count = 0;
    s->read_index = 0;
    s->small_fill = 0;
    s->stream_base = 0;
    s->tag_word = 0;
    s->content_length = 0;
    s->constructed = 0;
    s->depth = 0;
    s->end_offset = BER_NO_END;
    s->login_deadline_ms = 0;
    s->reply_deadline_ms = 0;
    s->timed_out = 0;
}

void wire_session_free(WireSession *s)
{
    free(s->server_error_text);
    s->server_error_text = nullptr;
    s->server_error_length = 0;
    s->server_error_capacity = 0;
    free(s->input);
    s->input = nullptr;
    free(s->output);
    s->output = nullptr;
}

// ---------------------------------------------------------------- reader

int64_t ber_clock_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void ber_reset_reader(WireSession *s)
{
    s->stream_base = -s->read_index;
    s->depth = 0;
    s->end_offset = BER_NO_END;
    // Each reply gets the connection's time-out afresh; inside a login the
    // login's own deadline holds.
    int32_t timeout = s->owner ? s->owner->connection_timeout : 0;
    if (s->login_deadline_ms)
        s->reply_deadline_ms = s->login_deadline_ms;
    else
        s->reply_deadline_ms = timeout > 0 ? ber_clock_ms() + int64_t(timeout) * 1000 : 0;
}

int ber_next_tag_general(WireSession *s)
{
    // ">=": content skipped past the end (a reader that took more than the
    // element said it held) still ends the value instead of running on.
    if (s->end_offset != BER_NO_END && stream_offset(s) >= s->end_offset) {
        s->tag_word = 0;
        s->content_length = 0;
        s->constructed = 0;
        if (s->depth > 0) {
            s->depth -= 1;
            s->end_offset = s->end_stack[s->depth];
        } else {
            s->end_offset = BER_NO_END;
        }
        return 0;
    }

    // Most elements have a one-octet tag and a short length, both already
    // in the buffer: read them without the general path's checks per octet.
    if (s->read_index + 2 <= s->input_count) {
        const int v = s->input[s->read_index];
        const int b = s->input[s->read_index + 1];
        const bool indefinite = b == 0x80 && (v & 0x20);
        if ((v & 0x1F) != 0x1F && (b < 0x80 || indefinite) &&
            (indefinite || s->end_offset == BER_NO_END || stream_offset(s) + 2 + b <= s->end_offset)) {
            s->read_index += 2;
            s->constructed = (v & 0x20) ? 1 : 0;
            s->tag_word = (static_cast<uint32_t>(v & 0xE0) << 24) | static_cast<uint32_t>(v & 0x1F);
            s->content_length = indefinite ? -1 : b;
            if (s->constructed) {
                if (s->depth < BER_MAX_DEPTH) {
                    s->end_stack[s->depth] = s->end_offset;
                    s->depth += 1;
                    s->end_offset = indefinite ? BER_NO_END : stream_offset(s) + b;
                    if (s->tag_word != 0)
                        return 1;
                } else {
                    // The general path reports the overflow.
                    s->read_index -= 2;
                    goto general;
                }
            } else if (s->tag_word != 0) {
                return 1;
            }
            // An end-of-contents (or a zero tag with content): as below.
            skip_content(s);
            s->constructed = 0;
            if (s->depth == 0) {
                s->end_offset = BER_NO_END;
                return 0;
            }
            s->depth -= 1;
            s->end_offset = s->end_stack[s->depth];
            return 0;
        }
    }
general:
    int v = read_octet(s);
    s->constructed = (v >= 0 && (v & 0x20)) ? 1 : 0;
    uint32_t number;
    if (v >= 0 && (v & 0x1F) == 0x1F) {
        number = 0;
        for (int count = 1;; count++) {
            int o = read_octet(s);
            if (o < 0)
                break;
            if (count > BER_MAX_TAG_OCTETS) {
                debug_log("BER tag number longer than %d octets: reply malformed\n", BER_MAX_TAG_OCTETS);
                malformed(s);
                v = -1;
                break;
            }
            number = (number << 7) | static_cast<uint32_t>(o & 0x7F);
            if (!(o & 0x80))
                break;
        }
        number &= BER_TAG_NUMBER_MASK;
    } else {
        number = v >= 0 ? static_cast<uint32_t>(v & 0x1F) : 0;
    }
    s->tag_word = v >= 0 ? (static_cast<uint32_t>(v & 0xE0) << 24) | number : 0;

    int b = v >= 0 ? read_octet(s) : -1;
    int32_t length;
    if (b < 0) {
        length = 0;
    } else if (b == 0x80) {
        length = -1;
    } else if (b & 0x80) {
        uint64_t n = 0;
        int count = b & 0x7F;
        bool failed = false;
        for (int i = 0; i < count; i++) {
            int o = read_octet(s);
            if (o < 0) {
                failed = true;
                break;
            }
            n = (n << 8) | static_cast<uint64_t>(o);
            if (n > 0x7FFFFFFFu)
                failed = true;
        }
        // A length no element can have.
        if (failed)
            malformed(s);
        length = failed ? 0 : static_cast<int32_t>(n);
    } else {
        length = b;
    }
    // An element longer than the definite value around it cannot be: the
    // server and the reader are out of step.
    if (length > 0 && s->end_offset != BER_NO_END && stream_offset(s) + length > s->end_offset) {
        debug_log("BER element of %d octets runs past the end of its enclosing value: reply malformed\n", length);
        malformed(s);
        length = 0;
    }
    s->content_length = length;

    if (s->constructed && s->input_count >= 0) {
        if (s->depth >= BER_MAX_DEPTH) {
            // Without room on the stack the enclosing end would be lost and
            // the rest misread: the reply ends here, once.
            show_message_box("*** ASN1 stack overflow ***\noffset=%lld ibuf_index=%d ibuf_size=%d",
                             static_cast<long long>(stream_offset(s)), s->read_index, s->input_count);
            malformed(s);
        } else {
            s->end_stack[s->depth] = s->end_offset;
            s->depth += 1;
            s->end_offset = length < 0 ? BER_NO_END : stream_offset(s) + length;
        }
    }
    if (s->input_count < 0) {
        s->tag_word = 0;
        s->content_length = 0;
        s->constructed = 0;
    }

    if (s->tag_word != 0)
        return 1;

    skip_content(s);
    s->constructed = 0;
    if (s->depth == 0) {
        s->end_offset = BER_NO_END;
        return 0;
    }
    s->depth -= 1;
    s->end_offset = s->end_stack[s->depth];
    return 0;
}

int32_t ber_get_int(WireSession *s)
{
    int length = s->content_length > 0 ? s->content_length : 0;
    uint32_t value = 0;
    for (int i = 0; i < length; i++) {
        int o = read_octet(s);
        if (o < 0)
            break;
        if (i == 0)
            value = (o & 0x80) ? 0xFFFFFF00u | static_cast<uint32_t>(o) : static_cast<uint32_t>(o);
        else
            value = (value << 8) | static_cast<uint32_t>(o);
    }
    s->content_length = 0;
    ber_next_tag(s);
    return static_cast<int32_t>(value);
}

void ber_get_int64(WireSession *s, int64_t *out)
{
    int length = s->content_length > 0 ? s->content_length : 0;
    if (length > 8) {
        skip_octets(s, length - 8);
        length = 8;
    }
    uint64_t value = 0;
    for (int i = 0; i < length; i++) {
        int o = read_octet(s);
        if (o < 0)
            break;
        if (i == 0 && (o & 0x80))
            value = ~uint64_t(0);
        value = (value << 8) | static_cast<uint64_t>(o);
    }
    *out = static_cast<int64_t>(value);
    s->content_length = 0;
    ber_next_tag(s);
}

double ber_get_double(WireSession *s)
{
    if (s->content_length != 8) {
        ber_skip_element(s);
        return 0.0;
    }
    unsigned char octets[8];
    copy_content(s, octets, 8);
    double value;
    memcpy(&value, octets, 8);
    ber_next_tag(s);
    return value;
}

namespace {

// The common body of the three string readers: reads a primitive or a
// segmented string, storing what fits. room is what a fixed buffer takes;
// with capacity given, the heap buffer grows instead. Returns the total
// length, which may exceed what was stored.
int get_string_common(WireSession *s, char **buffer, int room, int *capacity, int *stored, bool *failed)
{
    int64_t total = 0;
    *stored = 0;
    auto take_segment = [&]() {
        int seg = s->content_length > 0 ? s->content_length : 0;
        if (capacity) {
            // The heap buffer grows with the octets as they arrive: a length
            // from the server is no promise that so many will come.
            constexpr int PIECE = 65536;
            while (s->content_length > 0 && !*failed && s->input_count >= 0) {
                int piece = s->content_length < PIECE ? s->content_length : PIECE;
                int64_t need = int64_t(*stored) + piece + 1;
                if (need > INT32_MAX) {
                    *failed = true;
                    break;
                }
                if (need > *capacity) {
                    int64_t want = std::max<int64_t>(int64_t(*capacity) * 2, need);
                    want = std::min<int64_t>(want, INT32_MAX);
                    char *bigger = static_cast<char *>(realloc(*buffer, static_cast<size_t>(want)));
                    if (!bigger) {
                        *failed = true;
                        break;
                    }
                    *buffer = bigger;
                    *capacity = static_cast<int>(want);
                }
                *stored += read_content(s, reinterpret_cast<unsigned char *>(*buffer) + *stored, piece);
            }
            // Room for the terminator even when nothing came.
            if (!*failed && *stored >= *capacity) {
                char *bigger = static_cast<char *>(realloc(*buffer, static_cast<size_t>(*stored) + 1));
                if (bigger) {
                    *buffer = bigger;
                    *capacity = *stored + 1;
                } else {
                    *failed = true;
                }
            }
            skip_content(s);
        } else {
            int free_room = room - *stored;
            if (*buffer && free_room > 0) {
                int n = seg < free_room ? seg : free_room;
                copy_content(s, reinterpret_cast<unsigned char *>(*buffer) + *stored, n);
                *stored += n;
            } else {
                skip_content(s);
            }
        }
        total += seg;
    };

    if (!s->constructed) {
        take_segment();
        ber_next_tag(s);
        return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
    }
    int d = s->depth;
    int got = ber_next_tag(s);
    while (s->input_count > 0 && (got || s->depth >= d)) {
        if (got && !s->constructed)
            take_segment();
        got = ber_next_tag(s);
    }
    ber_next_tag(s);
    return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

} // namespace

int ber_get_string(WireSession *s, char *buffer, int size)
{
    bool failed = false;
    int stored;
    char *b = buffer;
    int total = get_string_common(s, &b, size > 0 ? size - 1 : 0, nullptr, &stored, &failed);
    if (buffer && size > 0)
        buffer[stored] = '\0';
    return total;
}

int ber_get_octets(WireSession *s, char *buffer, int size)
{
    // A whole primitive value already in the buffer (a column of a row).
    const int length = s->content_length;
    if (!s->constructed && length >= 0 && buffer && length <= size && s->read_index + length <= s->input_count) {
        memcpy(buffer, s->input + s->read_index, static_cast<size_t>(length));
        s->read_index += length;
        s->content_length = 0;
        ber_next_tag(s);
        return length;
    }
    bool failed = false;
    int stored;
    char *b = buffer;
    return get_string_common(s, &b, size > 0 ? size : 0, nullptr, &stored, &failed);
}

int ber_get_string_alloc(WireSession *s, char **buffer, int *length, int *capacity)
{
    bool failed = false;
    int stored;
    if (!*buffer)
        *capacity = 0;
    int total = get_string_common(s, buffer, 0, capacity, &stored, &failed);
    if (*buffer && *capacity > 0)
        (*buffer)[stored] = '\0';
    *length = stored;
    return failed ? -1 : total;
}

int ber_skip_to_depth(WireSession *s, int level)
{
    // Below depth 0 there is nothing to reach; going on would read into the
    // next reply and wait for it.
    if (level < 0)
        level = 0;
    for (;;) {
        if (!s->constructed)
            skip_content(s);
        if (s->input_count <= 0)
            return s->input_count;
        if (ber_next_tag(s) == 0 && s->depth <= level)
            return s->depth;
    }
}

int ber_skip_element(WireSession *s)
{
    if (s->tag_word == 0)
        return 0;
    if (s->constructed)
        ber_skip_to_depth(s, s->depth - 1);
    else
        skip_content(s);
    return ber_next_tag(s);
}

int ber_skip_rest(WireSession *s)
{
    if (s->tag_word == 0)
        return 0;
    ber_skip_to_depth(s, s->depth - s->constructed - 1);
    return s->depth;
}

// ---------------------------------------------------------------- writers

void ber_put_tag(WireSession *s, uint32_t tag_word)
{
    unsigned char o[SMALL_COPY] = {};
    int n = 0;
    int bits = static_cast<int>((tag_word >> 24) & 0xE0);
    uint32_t number = tag_word & BER_TAG_NUMBER_MASK;
    if (number <= 30) {
        o[n++] = static_cast<unsigned char>(bits | static_cast<int>(number));
    } else {
        o[n++] = static_cast<unsigned char>(bits | 0x1F);
        int high = static_cast<int>((tag_word >> 7) & 0x7F);
        if (high != 0)
            o[n++] = static_cast<unsigned char>(high | 0x80);
        o[n++] = static_cast<unsigned char>(tag_word & 0x7F);
    }
    if (tag_word & BER_CONSTRUCTED)
        o[n++] = 0x80;
    put_octets_small(s, o, n);
}

namespace {

int length_octets(unsigned char *o, int length)
{
    uint32_t n = length > 0 ? static_cast<uint32_t>(length) : 0;
    if (n <= 127) {
        o[0] = static_cast<unsigned char>(n);
        return 1;
    }
    int count = n <= 0xFFFF ? 2 : n <= 0xFFFFFF ? 3 : 4;
    o[0] = static_cast<unsigned char>(0x80 | count);
    for (int i = count - 1, k = 1; i >= 0; i--, k++)
        o[k] = static_cast<unsigned char>((n >> (8 * i)) & 0xFF);
    return count + 1;
}

int int_body_octets(unsigned char *o, int32_t value)
{
    int count = (value >= -128 && value <= 127)             ? 1
                : (value >= -32768 && value <= 32767)       ? 2
                : (value >= -8388608 && value <= 8388607)   ? 3
                                                            : 4;
    o[0] = static_cast<unsigned char>(count);
    uint32_t u = static_cast<uint32_t>(value);
    for (int i = count - 1, k = 1; i >= 0; i--, k++)
        o[k] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
    return count + 1;
}

} // namespace

void ber_put_length(WireSession *s, int length)
{
    unsigned char o[SMALL_COPY] = {};
    put_octets_small(s, o, length_octets(o, length));
}

void ber_put_int_body(WireSession *s, int32_t value)
{
    unsigned char o[SMALL_COPY] = {};
    put_octets_small(s, o, int_body_octets(o, value));
}

void ber_put_integer(WireSession *s, int32_t value)
{
    unsigned char o[SMALL_COPY] = {};
    o[0] = 0x02;
    put_octets_small(s, o, 1 + int_body_octets(o + 1, value));
}

void ber_put_int64_body(WireSession *s, const void *value_le8)
{
    const unsigned char *le = static_cast<const unsigned char *>(value_le8);
    unsigned char be[8];
    for (int i = 0; i < 8; i++)
        be[i] = le[7 - i];
    int start = 0;
    while (8 - start > 1 && ((be[start] == 0x00 && !(be[start + 1] & 0x80)) ||
                             (be[start] == 0xFF && (be[start + 1] & 0x80))))
        start++;
    unsigned char o[9] = {};
    o[0] = static_cast<unsigned char>(8 - start);
    memcpy(o + 1, be + start, static_cast<size_t>(8 - start));
    put_octets_small(s, o, 9 - start);
}

void ber_put_double_body(WireSession *s, double value)
{
    unsigned char o[9];
    o[0] = 8;
    memcpy(o + 1, &value, 8);
    put_octets_small(s, o, 9);
}

void ber_put_octets(WireSession *s, const void *octets, int length)
{
    if (length < 0)
        length = 0;
    ber_put_length(s, length);
    const unsigned char *p = static_cast<const unsigned char *>(octets);
    // A large value goes out from the caller's memory behind what is
    // buffered, on a plain socket whose limit is the whole buffer.
    if (length >= BER_DIRECT_SEND && !s->ssl && effective_limit(s) == BER_BUFFER_SIZE) {
        take_request_lock(s);
        ber_send_output(s, false);
        send_out(s, p, length);
        return;
    }
    while (length > 0) {
        take_request_lock(s);
        int limit = effective_limit(s);
        if (s->output_length >= limit)
            ber_send_output(s, false);
        int room = limit - s->output_length;
        int n = length < room ? length : room;
        memcpy(s->output + s->output_length, p, static_cast<size_t>(n));
        s->output_length += n;
        p += n;
        length -= n;
        if (s->output_length >= limit)
            ber_send_output(s, false);
    }
}

void ber_put_encoded(WireSession *s, const unsigned char *octets, int length)
{
    put_octets_small(s, octets, length);
}

void ber_put_zero_length(WireSession *s) { put_octet(s, 0x00); }

void ber_put_eoc(WireSession *s)
{
    static const unsigned char eoc[SMALL_COPY] = {};
    put_octets_small(s, eoc, 2);
}

// ---------------------------------------------------------------- sending

int64_t send_all(int64_t socket, const void *octets, int64_t length, int flags)
{
    const unsigned char *p = static_cast<const unsigned char *>(octets);
    int64_t sent = 0;
    while (sent < length) {
        errno = 0;
        ssize_t n = send(static_cast<int>(socket), p + sent, static_cast<size_t>(length - sent),
                         flags | MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        debug_log("send() failed with return code %lld: last socket error %d\n", static_cast<long long>(n),
                  errno);
        if (n == 0)
            return -1;
        if (errno == EINTR || errno == EAGAIN)
            continue;
        return n;
    }
    return length;
}

namespace {

// Sends the octets whole, retrying a failed send; on failure errno holds
// the last send's error.
int64_t send_retrying(WireSession *s, const unsigned char *data, int64_t length)
{
    int64_t sent = 0;
    int64_t result = send_once(s, data, length, &sent);
    for (int retry = 1; result < 0 && retry <= 10; retry++) {
        char line[64];
        snprintf(line, sizeof line, "attempting send() retry %d", retry);
        socket_log(s, line);
        result = send_once(s, data, length, &sent);
    }
    if (result < 0) {
        int err = errno;
        char line[80];
        snprintf(line, sizeof line, "send() returned %d, error %d", static_cast<int>(result), err);
        socket_log(s, line);
        errno = err;
    }
    return result;
}

// A send that fails for good breaks the session.
void send_out(WireSession *s, const unsigned char *data, int64_t length)
{
    if (length <= 0)
        return;
    if (s->socket < 0) {
        s->input_count = BER_BROKEN;
    } else if (s->input_count >= 0) {
        if (send_retrying(s, data, length) < 0) {
            if (errno == ECONNRESET || errno == EPIPE)
                s->aborted = 1;
            s->input_count = BER_BROKEN;
        }
    }
}

} // namespace

void ber_send_output(WireSession *s, bool release)
{
    send_out(s, s->output, s->output_length);
    s->output_length = 0;
    if (release)
        release_request_lock(s);
}

bool ber_request_elsewhere(const WireSession *s)
{
    std::thread::id holder = s->request_holder.load();
    return holder != std::thread::id() && holder != std::this_thread::get_id();
}

void ber_flush_request(WireSession *s) { ber_send_output(s, true); }

bool ber_flush_request_aside(WireSession *s)
{
    bool ok = true;
    if (s->output_length > 0)
        ok = s->socket >= 0 && send_retrying(s, s->output, s->output_length) >= 0;
    s->output_length = 0;
    release_request_lock(s);
    return ok;
}

void ber_wipe_output(WireSession *s)
{
    // No writer goes past the limit by more than a short element's copy.
    int used = effective_limit(s) + SMALL_COPY;
    memset(s->output, 0, static_cast<size_t>(used < BER_BUFFER_SIZE ? used : BER_BUFFER_SIZE));
}

int ber_try_flush(WireSession *s)
{
    int ok = 1;
    if (s->output_length > 0) {
        if (s->socket < 0) {
            s->input_count = BER_BROKEN;
        } else if (s->input_count >= 0) {
            int64_t sent = 0;
            if (send_once(s, s->output, s->output_length, &sent) < 0)
                ok = 0;
        }
    }
    s->output_length = 0;
    release_request_lock(s);
    return ok;
}

int ber_fill_input(WireSession *s)
{
    if (s->input_count < 0)
        return BER_BROKEN;
    if (s->socket < 0) {
        // A session without a socket counts as broken; keeping the old count
        // would let a skip loop spin on reads that can never succeed.
        s->input_count = BER_BROKEN;
        return BER_BROKEN;
    }
    int result = -1;
    int err = EINTR;
    // Without TLS and without a time-out the receive itself waits, with no
    // poll before it: one system call less per reply. It takes no socket
    // lock, which only keeps the TLS link's state whole, so that a Cancel
    // from another thread can still be sent while this one waits.
    bool direct = !s->ssl && s->reply_deadline_ms == 0;
    while (result < 0 && err == EINTR) {
        errno = 0;
        if (direct) {
            result = static_cast<int>(recv(s->socket, s->input, s->small_fill ? BER_SMALL_FILL : BER_BUFFER_SIZE, 0));
            err = errno;
            if (result < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
                // A socket left non-blocking: wait the usual way.
                direct = false;
                err = EINTR;
            }
            continue;
        }
        if (!(s->ssl && ssl_link_pending(s->ssl) > 0)) {
            pollfd p{};
            p.fd = s->socket;
            p.events = POLLIN;
            int wait_ms = -1;
            if (s->reply_deadline_ms) {
                int64_t left = s->reply_deadline_ms - ber_clock_ms();
                wait_ms = left <= 0 ? 0 : left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
            }
            int w = poll(&p, 1, wait_ms);
            if (w == 0) {
                // The reply did not come in time: the session cannot tell
                // where a late one would start, so it ends here.
                socket_log(s, "recv() timed out");
                debug_log("No reply within the time-out: session broken\n");
                s->timed_out = 1;
                s->input_count = BER_BROKEN;
                return BER_BROKEN;
            }
            if (w < 0 && errno != EINTR) {
                int e = errno;
                debug_log("select() returned error, errno=%d (%s). Aborting session.\n", e, strerror(e));
                s->aborted = 1;
                // The session cannot be read any more: mark it broken so that
                // every reader sees the end state instead of a stray octet.
                s->input_count = BER_BROKEN;
                return BER_BROKEN;
            }
            if (w < 0) {
                err = EINTR;
                continue;
            }
        }
        {
            std::lock_guard<std::mutex> guard(s->socket_lock);
            errno = 0;
            if (s->ssl)
                result = ssl_link_read(s->ssl, s->input, BER_BUFFER_SIZE);
            else
                result = static_cast<int>(recv(s->socket, s->input, BER_BUFFER_SIZE, 0));
            err = errno;
        }
    }
    if (result > 0) {
        if (direct && s->small_fill > 0)
            --s->small_fill;
        s->stream_base += s->input_count;
        s->input_count = result;
        s->read_index = 1;
        return s->input[0];
    }
    return input_failed(s, result, err);
}

namespace {

// A receive that failed or met the end of the stream breaks the session.
int input_failed(WireSession *s, int result, int err)
{
    char line[64];
    snprintf(line, sizeof line, "recv() gave %d, error %d", result, err);
    socket_log(s, line);
    if (result == 0 || err == ECONNRESET)
        s->aborted = 1;
    s->input_count = BER_BROKEN;
    return BER_BROKEN;
}

} // namespace

void socket_log(WireSession *s, const char *text)
{
    if (s->socket_log_file[0] == '\0')
        return;
    int fd = open_private_log(s->socket_log_file, true, false);
    FILE *f = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (!f) {
        if (fd >= 0)
            close(fd);
        return;
    }
    time_t now = time(nullptr);
    char when[32];
    if (!ctime_r(&now, when))
        strcpy(when, "?\n");
    fprintf(f, "DBG: %s at %s", text, when);
    fclose(f);
}
