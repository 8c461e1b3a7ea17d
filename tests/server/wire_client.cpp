/*
 * Speaks the server's protocol from the client side: builds requests, carries them over a plain or
 * TLS link and takes replies apart. The request functions only return octets; a test passes them
 * to send, fetches one whole reply with read_reply and turns it into rows and exceptions with
 * reply_rows. Octets received beyond one reply wait in pending for the next call. Once start_tls
 * has set ssl, the same calls run through TLS. Nothing here locks, so a client belongs to one
 * thread at a time.
 */
#include "server/wire_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace qvts {

// Takes a numeric IPv4 address only; names are not resolved. After a failed connect the descriptor
// stays in fd until close_now.
bool WireClient::connect_to(const std::string &host, int port)
{
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return false;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

bool WireClient::send(const std::string &octets)
{
    size_t off = 0;
    while (off < octets.size()) {
        long n = ssl ? SSL_write(ssl, octets.data() + off, static_cast<int>(octets.size() - off))
                     : ::send(fd, octets.data() + off, octets.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// Returns the raw octets of one complete element, or an empty string on timeout, closed link or
// malformed data. The deadline covers the whole reply, however many reads it takes.
std::string WireClient::read_reply(int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Looks at stored octets first: an earlier read may already have brought this reply, and
        // waiting on the socket would then time out.
        if (!pending.empty()) {
            BerNode node;
            size_t used = 0;
            BerParse r = ber_parse(reinterpret_cast<const uint8_t *>(pending.data()), pending.size(), &node, &used);
            if (r == kBerComplete) {
                std::string out = pending.substr(0, used);
                pending.erase(0, used);
                return out;
            }
            if (r == kBerMalformed)
                return std::string();
        }
        // Octets that OpenSSL has decrypted but not handed out do not make the socket readable, so
        // poll must be skipped for them.
        if (!(ssl && SSL_pending(ssl) > 0)) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            if (left <= 0)
                return std::string();
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                return std::string();
        }
        char buf[65536];
        long n = ssl ? SSL_read(ssl, buf, sizeof buf) : recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return std::string();
        pending.append(buf, static_cast<size_t>(n));
    }
}

// Read all expected replies first: any octet that still arrives gives false, as does a timeout. An
// error such as a reset counts as closed, like a normal end.
bool WireClient::wait_closed(int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
        return false;
    char buf[256];
    long n = ssl ? SSL_read(ssl, buf, sizeof buf) : recv(fd, buf, sizeof buf, 0);
    return n <= 0;
}

bool WireClient::start_tls(std::string *answer)
{
    // The request goes out in two pieces, so the server may see an incomplete element first and
    // has to wait for the rest.
    if (!send(wire("A4 80")) || !send(wire("02 01 00 00 00")))
        return false;
    *answer = read_reply();
    // The answer is stored before this check, so the caller can look at it even when the result is
    // false.
    if (answer->empty() || static_cast<uint8_t>((*answer)[0]) != 0xA5)
        return false;
    tls = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_security_level(tls, 0);
    SSL_CTX_set_max_proto_version(tls, TLS1_2_VERSION);
    // Must share a suite with the server's kTlsCipherList.
    SSL_CTX_set_cipher_list(tls, "ADH-DES-CBC3-SHA:ADH-AES256-GCM-SHA384:ADH-AES128-GCM-SHA256:@SECLEVEL=0");
    ssl = SSL_new(tls);
    SSL_set_fd(ssl, fd);
    return SSL_connect(ssl) == 1;
}

// Resets each field after freeing it, so a second call, such as the one from the destructor, does
// nothing.
void WireClient::close_now()
{
    if (ssl)
        SSL_free(ssl);
    ssl = nullptr;
    if (tls)
        SSL_CTX_free(tls);
    tls = nullptr;
    if (fd >= 0)
        close(fd);
    fd = -1;
}

WireClient::~WireClient()
{
    close_now();
}

// Mixes hex with quoted text that is copied as it is: 82 03 "SYS" gives 82 03 53 59 53. Every
// opening quote needs a closing one, and the text cannot contain a quote itself.
std::string wire(const std::string &tmpl)
{
    std::string out, hex;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == '"') {
            out += from_hex(hex);
            hex.clear();
            size_t end = tmpl.find('"', i + 1);
            out += tmpl.substr(i + 1, end - i - 1);
            i = end;
        } else {
            hex.push_back(tmpl[i]);
        }
    }
    return out + from_hex(hex);
}

namespace {
// Opens context 0 and leaves it open, so each caller ends with one more close than it opened
// itself. A negative stmt is left out, as Initialize needs; header(w, 1) writes the integers 0 and
// 1.
void header(BerWriter &w, int stmt, int handle = 0)
{
    w.open_ctx(0);
    w.univ_int(handle);
    if (stmt >= 0)
        w.univ_int(stmt);
}
} // namespace

// The password may be a marker with NUL octets, as the string carries its own length. The three
// closes at the end belong to elements 30, 13 and the outer 0.
std::string initialize_request(const std::string &user, const std::string &password, int force, int session)
{
    BerWriter w;
    header(w, -1);
    w.open_ctx(13);
    w.open_ctx(0);
    w.ctx_octets(0, "DialogSuffix");
    w.close();
    w.ctx_octets(1, user);
    w.ctx_octets(2, password);
    w.ctx_int(4, 510);
    w.open_ctx(30);
    w.ctx_octets(1, "testhost");
    w.ctx_int(2, force);
    w.ctx_int(5, session);
    w.ctx_int(6, 1);
    w.ctx_int(8, 2);
    w.ctx_int(9, 1);
    w.ctx_int(11, 0);
    w.ctx_int(12, 1);
    w.close();
    w.close();
    w.close();
    return w.out;
}

std::string open_data_resource_request(int stmt)
{
    // The statement number is spliced in as the single octet announced by 02 01, so it must lie
    // between 0 and 127; 5 gives 02 01 05.
    return wire("A0 80 02 01 00 02 01") + std::string(1, static_cast<char>(stmt)) +
           wire("A7 80 80 01 00 82 03 \"SYS\" 83 03 \"SYS\" 84 01 01 85 03 01 14 F6 86 07 \"s130116\" 87 01 01 00 00 "
                "00 00");
}

std::string execute_request(int stmt, const std::string &text, const std::string &params_desc,
                            const std::string &param_rows)
{
    BerWriter w;
    header(w, stmt);
    w.open_ctx(9);
    w.open_ctx(1);
    w.ctx_octets(0, text);
    w.close();
    // Both parameter arguments are already encoded elements and are inserted unchanged,
    // descriptions before rows.
    w.raw(params_desc);
    w.raw(param_rows);
    w.close();
    w.close();
    return w.out;
}

std::string execute_two_part_request(int stmt, const std::string &text, const std::string &name,
                                     const std::string &param_rows)
{
    BerWriter w;
    header(w, stmt);
    w.open_ctx(9);
    w.open_ctx(1);
    // Here field 0 is constructed and holds two strings, the statement text and then the name,
    // where execute_request has the text alone.
    w.open_ctx(0);
    w.primitive(kUniversal, 22, text);
    w.primitive(kUniversal, 22, name);
    w.close();
    w.close();
    w.raw(param_rows);
    w.close();
    w.close();
    return w.out;
}

std::string define_request(int stmt, int handle, const std::string &text, const std::string &name,
                           const std::string &params_desc)
{
    BerWriter w;
    header(w, stmt);
    w.open_ctx(10);
    // The handle is a field of the operation, while the one in the header stays 0. An empty name
    // selects the plain text form, any other the pair of strings.
    w.ctx_int(0, handle);
    w.open_ctx(2);
    if (name.empty()) {
        w.ctx_octets(0, text);
    } else {
        w.open_ctx(0);
        w.primitive(kUniversal, 22, text);
        w.primitive(kUniversal, 22, name);
        w.close();
    }
    w.close();
    w.raw(params_desc);
    w.close();
    w.close();
    return w.out;
}

std::string invoke_request(int stmt, int handle, int rows, const std::string &param_rows)
{
    BerWriter w;
    header(w, stmt);
    w.open_ctx(11);
    w.ctx_int(0, handle);
    // Encoded rows win, and the count is then ignored. Otherwise a count above 1 is sent with a
    // single empty sequence; for one row without parameters the handle is enough.
    if (!param_rows.empty()) {
        w.raw(param_rows);
    } else if (rows > 1) {
        w.open_ctx(1);
        w.ctx_int(0, rows);
        w.open_ctx(1);
        w.open_seq();
        w.close();
        w.close();
        w.close();
    }
    w.close();
    w.close();
    return w.out;
}

// Wraps an operation that is already encoded. Unlike the other request functions it puts the
// handle into the header.
std::string simple_request(int stmt, const std::string &op, int handle)
{
    BerWriter w;
    header(w, stmt, handle);
    w.raw(op);
    w.close();
    return w.out;
}

BerNode parse_reply(const std::string &octets)
{
    BerNode n;
    size_t used = 0;
    // The parse result is not reported, so a caller has to check the children before using them.
    ber_parse(reinterpret_cast<const uint8_t *>(octets.data()), octets.size(), &n, &used);
    return n;
}

namespace {
std::string value_text(const BerNode &v)
{
    if (v.tag == 30)
        return "NULL";
    if (v.tag >= 1 && v.tag <= 4)
        return std::to_string(v.integer());
    if (v.tag >= 5 && v.tag <= 7) {
        char b[64];
        // Six significant digits: 1234567 is shown as 1.23457e+06, and expected values in tests
        // must be written that way.
        std::snprintf(b, sizeof b, "%g", v.real());
        return b;
    }
    return v.text();
}

void walk_result(const BerNode &result, ReplyRows *out)
{
    for (const BerNode &part : result.children) {
        if (part.cls != kContext)
            continue;
        // Parts 0 and 1 count as a column list only if their first child is a sequence (tag 16).
        if ((part.tag == 0 || part.tag == 1) && !part.children.empty() && part.children[0].tag == 16) {
            for (const BerNode &col : part.children[0].children) {
                if (col.children.size() < 2)
                    continue;
                out->column_names.push_back(col.children[0].text());
                const BerNode &t = col.children[1];
                out->column_tags.push_back(static_cast<int>(t.tag));
                // A type without one or both of these numbers gets 0 in their place, so column_ab
                // keeps one entry per column.
                out->column_ab.push_back({t.children.size() > 0 ? t.children[0].integer() : 0,
                                          t.children.size() > 1 ? t.children[1].integer() : 0});
            }
        } else if (part.tag == 2) {
            for (const BerNode &seq : part.children) {
                for (const BerNode &e : seq.children) {
                    // Tag 1 is a row, tag 0 an exception. Row counts arrive as exceptions too,
                    // with code 0 and the count as text.
                    if (e.tag == 1 && !e.children.empty()) {
                        std::vector<std::string> row;
                        for (const BerNode &v : e.children[0].children)
                            row.push_back(v.children.empty() ? "" : value_text(v.children[0]));
                        out->rows.push_back(row);
                    } else if (e.tag == 0 && !e.children.empty()) {
                        int64_t code = 0;
                        std::string text;
                        for (const BerNode &f : e.children[0].children) {
                            // The cast brings back the sign of a code sent as an unsigned 32-bit
                            // number: 4294967295 becomes -1.
                            if (f.tag == 1)
                                code = static_cast<int32_t>(f.integer());
                            if (f.tag == 2)
                                text = f.text();
                        }
                        out->exceptions.push_back({code, text});
                    }
                }
            }
        }
    }
}
} // namespace

ReplyRows reply_rows(const std::string &octets)
{
    ReplyRows out;
    BerNode top = parse_reply(octets);
    // Child 0 is the handle and child 1 the operation. An empty or cut reply has fewer children
    // and gives an empty result.
    if (top.children.size() >= 2)
        walk_result(top.children[1], &out);
    return out;
}

// Sends Initialize and then opens the data resource. Returns the reply to the first, or an empty
// string if any step fails; a refusal starts with A2 and ends it at once.
std::string login(WireClient &c, const std::string &user, const std::string &password)
{
    if (!c.send(initialize_request(user, password)))
        return std::string();
    std::string r = c.read_reply();
    if (r.size() < 2 || static_cast<uint8_t>(r[0]) != 0xA1)
        return std::string();
    if (!c.send(open_data_resource_request()))
        return std::string();
    if (c.read_reply().empty())
        return std::string();
    return r;
}

} // namespace qvts
