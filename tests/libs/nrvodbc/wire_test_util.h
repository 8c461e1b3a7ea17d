// Helpers for the wire-layer tests: a session whose input is a canned byte
// stream and whose output is inspected in place, and a socket pair for the
// tests that need real sends and receives.
#pragma once

#include "libs/nrvodbc/ber.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace wiretest {

using Bytes = std::vector<unsigned char>;

// Parses "A0 80 02 01 00" into bytes.
inline Bytes hex(const std::string &text)
{
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string to_hex(const unsigned char *p, size_t n)
{
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        out += b;
    }
    return out;
}

// Building canned elements in hex: C for a constructed element with the
// indefinite length, P for a primitive one with the given content.
inline std::string join(const std::vector<std::string> &parts)
{
    std::string out;
    for (const std::string &p : parts) {
        if (p.empty())
            continue;
        if (!out.empty())
            out += ' ';
        out += p;
    }
    return out;
}

inline std::string C(const std::string &tag, const std::vector<std::string> &parts)
{
    return join({tag + " 80", join(parts), "00 00"});
}

inline std::string P(const std::string &tag, const std::string &content_hex)
{
    Bytes content = hex(content_hex);
    char len[16];
    snprintf(len, sizeof len, "%02X", static_cast<unsigned>(content.size()));
    return join({tag, len, content_hex});
}

inline std::string text_hex(const std::string &text)
{
    return to_hex(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

inline std::string PT(const std::string &tag, const std::string &text) { return P(tag, text_hex(text)); }

// An integer body as the server writes it: the fewest octets.
inline std::string int_hex(int64_t v)
{
    unsigned char be[8];
    for (int i = 0; i < 8; i++)
        be[i] = static_cast<unsigned char>(static_cast<uint64_t>(v) >> (56 - 8 * i));
    int start = 0;
    while (start < 7 && ((be[start] == 0 && !(be[start + 1] & 0x80)) || (be[start] == 0xFF && (be[start + 1] & 0x80))))
        start++;
    return to_hex(be + start, static_cast<size_t>(8 - start));
}

inline std::string PI(const std::string &tag, int64_t v) { return P(tag, int_hex(v)); }
inline std::string INT(int64_t v) { return PI("02", v); }

struct TestSession {
    std::recursive_mutex request_lock;
    std::unique_ptr<WireSession> s{new WireSession{}};

    TestSession()
    {
        wire_session_init(s.get(), nullptr, &request_lock);
        s->output_limit = BER_BUFFER_SIZE; // keep whole requests in the buffer
    }
    ~TestSession()
    {
        if (s->socket >= 0)
            close(s->socket);
        wire_session_free(s.get());
    }
    WireSession *operator->() { return s.get(); }
    WireSession *get() { return s.get(); }

    // The session reads exactly these octets; after them it is broken.
    void feed(const Bytes &bytes)
    {
        memcpy(s->input, bytes.data(), bytes.size());
        s->input_count = static_cast<int32_t>(bytes.size());
        s->read_index = 0;
        s->stream_base = 0;
        ber_reset_reader(s.get());
    }
    void feed(const std::string &hex_text) { feed(hex(hex_text)); }

    std::string output() const { return to_hex(s->output, static_cast<size_t>(s->output_length)); }
    void clear_output()
    {
        s->output_length = 0;
        // a test writes pieces of requests without flushing them
        if (s->request_holder.load() == std::this_thread::get_id()) {
            s->request_holder.store(std::thread::id());
            request_lock.unlock();
        }
    }
};

// A connected socket pair: the session owns one end, the test the other.
struct SocketPair {
    int peer = -1;
    explicit SocketPair(WireSession *s)
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            s->socket = fds[0];
            peer = fds[1];
        }
    }
    ~SocketPair()
    {
        if (peer >= 0)
            close(peer);
    }
    void send_bytes(const Bytes &b) const { (void)!write(peer, b.data(), b.size()); }
    Bytes receive_available() const
    {
        Bytes out;
        unsigned char buf[65536];
        for (;;) {
            ssize_t n = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0)
                break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
    void close_peer()
    {
        close(peer);
        peer = -1;
    }
};

} // namespace wiretest
