// Connecting a DbcRecord to a server and back: the candidate servers of a
// data source, the TCP connection, StartSsl, the Initialize login with a
// password or a signed key challenge, redirects, OpenDataResource, and the
// end of the dialogue at disconnect.
#include "libs/nrvodbc/login.h"

#include "libs/clientutil/inifile.h"
#include "libs/nrvodbc/ber.h"
#include "libs/nrvodbc/connect.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/dsconfig.h"
#include "libs/nrvodbc/euc.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/profile.h"
#include "libs/nrvodbc/reply.h"
#include "libs/nrvodbc/request.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/tls.h"
#include "libs/nrvodbc/transact.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sql.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

// The file name handed to the profile lookups for data source settings in this code, with the
// connection string passed beside it.
const char *const ODBC_INI = "odbc.ini";
// Counted over one whole login, not per server: the eighth redirect is still followed, the ninth
// ends the login with 08001.
constexpr int MAX_REDIRECTS = 8;

// The password field of a key login, and of an empty password.
const unsigned char KEY_AUTH_MARKER[18] = {0, 0, 0, 0, 'd', 't', 'z', '-', 'u', 'i', 'b', '-', 'q', 'e', 'q', 'v', 0, 0};
// Both arrays begin with a zero octet, so their length has to come from sizeof; strlen would give
// 0.
const unsigned char EMPTY_PASSWORD_MARKER[4] = {0, 'J', 'Q', 'X'};

// The result is handed back so that a caller can post and return in one statement.
int16_t post(DbcRecord *dbc, const char *state) { return post_sqlstate(nullptr, dbc, nullptr, state, 0); }

// Null and empty text are both passed on as null, so a caller may hand over a message buffer that
// was left empty.
int16_t post_text(DbcRecord *dbc, const char *state, const char *text)
{
    return post_sqlstate_text(nullptr, dbc, nullptr, nullptr, state, 0, text && *text ? text : nullptr);
}

// The copy comes from malloc because the connection's names are released with free; null means
// memory ran out. s itself must not be null.
char *dup_text(const char *s)
{
    size_t n = strlen(s);
    char *out = static_cast<char *>(malloc(n + 1));
    if (out)
        memcpy(out, s, n + 1);
    return out;
}

// The value is read as a number: "1" allows a blank password, while "0", "yes" (which atoi turns
// into 0) and an unset variable do not.
bool blank_password_allowed()
{
    const char *v = getenv("QV_ALLOW_BLANK_PASSWORD");
    return v && atoi(v) != 0;
}

void close_socket(WireSession *s)
{
    // The TLS link goes before the descriptor it was created on. Both fields are reset, so a
    // second call does nothing, and a socket of -1 is what lclConnect takes as "not connected".
    if (s->ssl) {
        ssl_link_free(s->ssl);
        s->ssl = nullptr;
    }
    if (s->socket >= 0)
        close(s->socket);
    s->socket = -1;
}

// A request header with an explicit first INTEGER (disconnect uses 2 and 3).
void put_header(DbcRecord *dbc, WireSession *s, int32_t first)
{
    // The constructed tag stays open on return: the caller adds its operation and finishes with
    // end_request.
    ber_put_tag(s, ber_ctx_c(0));
    ber_put_integer(s, first);
    if (!dbc->one_statement_per_connection)
        ber_put_integer(s, 0);
}

// Reads one reply tag and skips the rest of that reply.
void skip_reply(WireSession *s)
{
    ber_reset_reader(s);
    ber_next_tag(s);
    // A depth above 0 means the tag opened a constructed value whose contents are still unread;
    // left there, they would be taken for the start of the next reply.
    if (s->depth > 0)
        ber_skip_to_depth(s, 0);
}

// The length comes from strlen, so this suits plain C strings. User name and password are written
// from their std::string with size() instead.
void put_text(WireSession *s, uint32_t number, const char *text)
{
    ber_put_tag(s, ber_ctx(number));
    ber_put_octets(s, text, static_cast<int>(strlen(text)));
}

void put_int(WireSession *s, uint32_t number, int32_t value)
{
    ber_put_tag(s, ber_ctx(number));
    ber_put_int_body(s, value);
}

// LOGIN_OK means Initialize was answered, which includes an answer that redirects. LOGIN_NEXT
// leaves the rest of the list to be tried, and LOGIN_FAILED ends the whole login.
enum LoginResult { LOGIN_OK, LOGIN_NEXT, LOGIN_FAILED };

// SO_RCVTIMEO for what is left until a deadline (0: no limit).
void set_receive_timeout(int sock, int64_t deadline_ms)
{
    // An all-zero timeval means "wait without limit" for SO_RCVTIMEO, so a deadline of 0 also
    // removes a time-out set earlier.
    timeval tv{};
    if (deadline_ms) {
        // At least 1 ms is kept even when the deadline has passed, because 0 would switch the
        // limit off. With 2500 ms left the result is 2 seconds and 500000 microseconds.
        int64_t left = std::max<int64_t>(deadline_ms - ber_clock_ms(), 1);
        tv.tv_sec = static_cast<time_t>(left / 1000);
        tv.tv_usec = static_cast<suseconds_t>(left % 1000 * 1000);
    }
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// try_server fills in the first two fields for each socket and login_on_socket reports through the
// last two. They matter mainly with LOGIN_NEXT, where they tell why this server was given up.
struct Attempt {
    bool tls = false;
    int force_connect = 0;
    bool tls_failed = false;  // StartSsl or the handshake failed
    bool send_failed = false; // the server could not be written to
};

// Everything from the first octet on a new socket to the answered
// Initialize. LOGIN_NEXT moves on to the next server.
LoginResult login_on_socket(DbcRecord *dbc, int sock, Attempt &a, const ServerEntry &entry, const std::string &user,
                            const std::string &password)
{
    // The same WireSession serves each server in turn, so reader, writer and flags start from
    // zero; leftovers of a failed attempt would be read as this server's reply. login_deadline_ms
    // is left alone, since try_server has just set it.
    WireSession *s = &dbc->session;
    s->socket = sock;
    s->ssl = nullptr;
    s->input_count = 0;
    s->read_index = 0;
    s->stream_base = 0;
    s->output_length = 0;
    s->aborted = 0;
    s->transaction_open = 0;
    s->timed_out = 0;
    ber_reset_reader(s);
    char host_name[256];
    if (gethostname(host_name, sizeof host_name) != 0)
        strcpy(host_name, "Unknown");
    // gethostname may cut a long name without ending it, so the last octet is set by hand.
    host_name[sizeof host_name - 1] = '\0';

    // A non-zero level travels as the number of an empty private-class tag written ahead of the
    // first request; the mask keeps it within the tag number's bits.
    if (dbc->server_debug_level != 0) {
        ber_put_tag(s, BER_CLASS_PRIVATE | (static_cast<uint32_t>(dbc->server_debug_level) & BER_TAG_NUMBER_MASK));
        ber_put_zero_length(s);
    }
    bool tls = a.tls && !peer_is_loopback(sock);
    if (tls) {
        std::string why;
        // Failure here concerns this machine, not the server. With fallback allowed the login goes
        // on in clear on the same socket; without it the whole login ends, and no other server is
        // tried.
        if (!init_tls(&why)) {
            if (!entry.tls_fallback) {
                show_message_box("Can't initialise SSL (and fallback not allowed)\n");
                close_socket(s);
                post_text(dbc, "08001", ("TLS required but not possible: " + why).c_str());
                return LOGIN_FAILED;
            }
            debug_log("TLS not possible, logging in without it: %s\n", why.c_str());
            tls = false;
        }
    }
    // The opening tag is sent alone, 4 for StartSsl or 0 for a plain request, to learn whether the
    // server can be written to before any name or password is queued. A failure moves on to the
    // next server.
    ber_put_tag(s, tls ? ber_ctx_c(4) : ber_ctx_c(0));
    if (!ber_try_flush(s)) {
        ber_flush_request(s);
        close_socket(s);
        a.send_failed = true;
        return LOGIN_NEXT;
    }
    // StartSsl is answered by tag 5 when the server agrees. Any other tag, or none, counts as a
    // refusal.
    if (tls) {
        ber_put_integer(s, 0);
        ber_put_eoc(s);
        ber_flush_request(s);
        ber_reset_reader(s);
        bool accepted = ber_next_tag(s) != 0 && s->tag_word == ber_ctx_c(5);
        if (accepted) {
            ber_next_tag(s);
            ber_skip_rest(s);
        }
        // Tested before the refusal, because a time-out also leaves accepted false. It ends the
        // login with HYT00 instead of moving on to another server.
        if (s->timed_out) {
            ber_flush_request(s);
            close_socket(s);
            post(dbc, "HYT00");
            return LOGIN_FAILED;
        }
        if (!accepted) {
            ber_flush_request(s);
            // The refusal is recorded if the socket is still open at this point. LOGIN_NEXT is
            // returned either way, so pass 1 goes on down the list, and pass 2 can come back to
            // this server without TLS if it allows fallback.
            if (s->socket >= 0) {
                debug_log("connection failed - possibly because we are talking to a 5.2 server without SSL\n");
                a.tls_failed = true;
                close_socket(s);
                if (entry.tls_fallback)
                    s->aborted = 0;
            }
            return LOGIN_NEXT;
        }
        // The handshake reads the socket itself: the login's deadline
        // reaches it as a receive time-out.
        set_receive_timeout(sock, s->login_deadline_ms);
        s->ssl = ssl_link_create(sock);
        // The limit was meant for the handshake alone. Left in place, it would cut off later
        // blocking reads on this socket.
        set_receive_timeout(sock, 0);
        if (!s->ssl) {
            ber_flush_request(s);
            close_socket(s);
            a.tls_failed = true;
            debug_log("SSL init failed\n");
            return LOGIN_NEXT;
        }
        // The reader starts afresh on the decrypted stream.
        s->input_count = 0;
        // What the reader still held belonged to the clear stream; mixed with decrypted octets it
        // would spoil the parse of the next reply.
        s->read_index = 0;
        s->stream_base = 0;
        // On the plain path this tag has already gone out as the opening one. Here the opening tag
        // was StartSsl's, so the request header starts now, inside the encrypted stream.
        ber_put_tag(s, ber_ctx_c(0));
    }

    // From here on both paths are the same: the rest of the header, then Initialize with its
    // nested groups.
    ber_put_integer(s, 0);
    ber_put_tag(s, ber_ctx_c(OP_INITIALIZE_EXTENDED));
    ber_put_tag(s, ber_ctx_c(0));
    put_text(s, 0, "DialogSuffix");
    ber_put_eoc(s);
    ber_put_tag(s, ber_ctx(1));
    ber_put_octets(s, user.data(), static_cast<int>(user.size()));
    ber_put_tag(s, ber_ctx(2));
    // A private key takes precedence: the password the caller gave is then not sent in this field,
    // even if it is not empty.
    if (dbc->key_authentication)
        ber_put_octets(s, KEY_AUTH_MARKER, sizeof KEY_AUTH_MARKER);
    else if (!password.empty())
        ber_put_octets(s, password.data(), static_cast<int>(password.size()));
    else
        ber_put_octets(s, EMPTY_PASSWORD_MARKER, sizeof EMPTY_PASSWORD_MARKER);
    put_int(s, 4, 510);
    ber_put_tag(s, ber_ctx_c(30));
    put_text(s, 1, host_name);
    put_int(s, 2, a.force_connect);
    put_int(s, 5, dbc->connection_session_id);
    put_int(s, 6, dbc->one_statement_per_connection ? 0 : 1);
    put_int(s, 8, dbc->max_nrb_version);
    put_int(s, 9, 1);
    put_int(s, 11, dbc->login_option_11);
    put_int(s, 12, 1);
    // Three groups are still open here: number 30, the Initialize operation and the request
    // header. Each needs its own end mark; the "DialogSuffix" group was closed above.
    ber_put_eoc(s);
    ber_put_eoc(s);
    ber_put_eoc(s);
    ber_flush_request(s);
    // The password went out; its copy in the output buffer goes too.
    ber_wipe_output(s);

    int16_t rc = read_reply(dbc, nullptr);
    // In a key login the first reply may be a challenge. Once it has been answered, the server's
    // verdict comes in a second reply, whose result replaces the first.
    if (rc >= 0 && dbc->key_authentication && key_challenge_answered())
        rc = read_reply(dbc, nullptr); // the answer to our signature
    // A redirect does not count as an error here: it comes back as LOGIN_OK, and try_server finds
    // the new address in the connection's redirect fields.
    if (rc < 0) {
        close_socket(s);
        debug_log("Not expected reply\n");
        return LOGIN_FAILED;
    }
    return LOGIN_OK;
}

// Walks the list with the same parser as build_server_list, so both agree on separators and
// escapes: "a,b/c" counts 3 and an empty text 0.
int count_list_items(const char *text)
{
    const char *cursor = text;
    int port;
    int n = 0;
    while (char *item = get_next_host_from_list(&cursor, &port)) {
        free(item);
        n++;
    }
    return n;
}

// The connection as after a failed connect; the data-source name stays for
// the diagnostics of the call that failed.
void reset_after_failure(DbcRecord *dbc, const char *connection_string)
{
    // The socket is closed while the session still holds its number, and the name is copied before
    // init_connection runs, to be put back after it. If the copy fails, data_source ends up null.
    close_socket(&dbc->session);
    char *keep = dbc->data_source ? dup_text(dbc->data_source) : nullptr;
    init_connection(dbc, 0, connection_string);
    dbc->data_source = keep;
    free_secret(&dbc->key_pass_phrase);
    // try_server looks at these after each answered login, so an old address left here would send
    // a later connect to the wrong place.
    dbc->redirect_address = 0;
    dbc->redirect_port = 0;
}

} // namespace

// Takes one item off the list and moves the cursor behind its separator, a comma or a slash. From
// "alpha:7000,beta" the first call gives "alpha" and port 7000, the second "beta" and -1, the
// third null. The caller frees the returned text.
char *get_next_host_from_list(const char **cursor, int *port)
{
    *port = -1;
    // A null or exhausted cursor ends the list, so a separator at the very end adds no empty item,
    // while one at the start does.
    const char *p = *cursor;
    if (!p || !*p)
        return nullptr;
    std::string item;
    bool ignoring = false;
    while (*p && *p != ',' && *p != '/') {
        // After the colon the rest of the item is passed over up to the separator; the port was
        // taken when the colon was met.
        if (ignoring) {
            p++;
            continue;
        }
        // A backslash makes the next character literal, so "a\:b" is one host name containing a
        // colon. A backslash at the very end of the text has nothing to escape and is kept.
        if (*p == '\\' && p[1]) {
            item += p[1];
            p += 2;
            continue;
        }
        if (*p == ':') {
            int v;
            // A colon with no number behind it leaves the port at -1, the same as no colon.
            if (sscanf(p + 1, "%d", &v) == 1)
                *port = v;
            ignoring = true;
            p++;
            continue;
        }
        item += *p++;
    }
    if (*p)
        p++;
    *cursor = p;
    char *out = static_cast<char *>(malloc(item.size() + 1));
    // Callers read null as the end of the list, so running out of memory shortens the list and is
    // noted in the debug log.
    if (!out) {
        debug_log("get_next_host_from_list() couldn't allocate %d bytes, giving up on rest of list <%s>\n",
                  static_cast<int>(item.size() + 1), p);
        return nullptr;
    }
    memcpy(out, item.c_str(), item.size() + 1);
    return out;
}

// Describes one candidate before any contact. The memset leaves failed_redirect empty, which
// post_unreachable reads as "no redirect failed", and snprintf cuts names that are too long for
// their fields.
void init_server_entry(ServerEntry *e, const char *host, const char *dsn, int port, const char *cs)
{
    memset(e, 0, sizeof *e);
    snprintf(e->host, sizeof e->host, "%s", host);
    snprintf(e->dsn, sizeof e->dsn, "%s", dsn);
    // -1 is the list parser's mark for "no port given" and becomes 6550.
    e->port = port == -1 ? 6550 : port;
    e->contactable = 1;
    // A non-empty variable outranks the SSLEnabled setting, and its first character decides:
    // "yes", "True" or "1" turn TLS on, anything else off. The test for empty is needed because
    // strchr would also find the terminating zero.
    const char *env_tls = getenv("QV_ODBC_SSL");
    if (env_tls && *env_tls)
        e->tls_enabled = strchr("YyTt1", env_tls[0]) != nullptr;
    else
        e->tls_enabled = NRVGetPrivateProfileBool(dsn, "SSLEnabled", 1, ODBC_INI, cs);
    // QV_ODBC_SSL has no say here. TLS is mandatory for a server that has it enabled with this
    // setting off.
    e->tls_fallback = NRVGetPrivateProfileBool(dsn, "SSLAllowFallback", 1, ODBC_INI, cs);
}

// tcp_connect narrows the port to 16 bits, so a number outside this range would silently become
// another port: 65537 would turn into 1.
bool valid_port(long long port) { return port >= 1 && port <= 65535; }

namespace {

// The port a key gives: absent or empty, 6550; else the whole (trimmed)
// value must be a port number, or *error names the key and its value.
bool port_setting(const char *section, const char *key, const char *cs, int *port, std::string *error)
{
    char text[64];
    NRVGetPrivateProfileString(section, key, "", text, sizeof text, ODBC_INI, cs);
    std::string v = text;
    // find_first_not_of gives npos for a value made up of blanks and tabs, which then counts as
    // absent.
    size_t a = v.find_first_not_of(" \t"), b = v.find_last_not_of(" \t");
    v = a == std::string::npos ? std::string() : v.substr(a, b - a + 1);
    if (v.empty()) {
        *port = 6550;
        return true;
    }
    // The limit of five digits keeps atoll far from overflow. "00080" gives 80, "80a" and "-1"
    // fail on their characters, and "99999" gets through here but fails the range check.
    bool digits = v.size() <= 5 && v.find_first_not_of("0123456789") == std::string::npos;
    long long n = digits ? atoll(v.c_str()) : 0;
    if (!digits || !valid_port(n)) {
        // The text is quoted as it was read, before trimming, so that the user can find it in the
        // settings; error may be null.
        if (error)
            *error = std::string(key) + "=" + text + " in data source " + section +
                     " is not a port number (1 to 65535)";
        return false;
    }
    *port = static_cast<int>(n);
    return true;
}

} // namespace

// Turns each item of the data source text into one or more entries, appended in order. An item
// with address settings yields those addresses; one without is taken as a host name itself.
// Returns 0, or -1 with *error filled if it is not null; entries added before the failure stay in
// the list.
int build_server_list(const char *data_source, const char *cs, std::vector<ServerEntry> *list, std::string *error)
{
    const char *cursor = data_source ? data_source : "";
    int item_port;
    while (char *item = get_next_host_from_list(&cursor, &item_port)) {
        // Checked before any lookup, since a port given with the item applies to all its
        // addresses. The message is built before the item it names is freed.
        if (item_port != -1 && !valid_port(item_port)) {
            if (error)
                *error = "The port " + std::to_string(item_port) + " given with " + item +
                         " is not a port number (1 to 65535)";
            free(item);
            return -1;
        }
        bool any = false;
        // The numbering must have no gaps: with ServerAddress1, 2 and 4 set, the loop ends at 3
        // and two servers are used.
        for (int n = 1; n <= 999; n++) {
            char key[32];
            char host[513];
            snprintf(key, sizeof key, "ServerAddress%d", n);
            NRVGetPrivateProfileString(item, key, "", host, sizeof host, ODBC_INI, cs);
            bool numbered = true;
            // The unnumbered key is consulted if ServerAddress1 is empty. It can supply a single
            // address, which is why the loop is left after adding it.
            if (!host[0] && n == 1) {
                NRVGetPrivateProfileString(item, "ServerAddress", "", host, sizeof host, ODBC_INI, cs);
                numbered = false;
            }
            if (!host[0])
                break;
            int port = item_port;
            // A port written in the list outranks the settings: "ds:7000" with two addresses gives
            // both of them port 7000. Otherwise the port key follows the form of the address key,
            // numbered or not.
            if (port < 0) {
                if (numbered)
                    snprintf(key, sizeof key, "ServerPort%d", n);
                else
                    snprintf(key, sizeof key, "ServerPort");
                if (!port_setting(item, key, cs, &port, error)) {
                    free(item);
                    return -1;
                }
            }
            ServerEntry e;
            init_server_entry(&e, host, item, port, cs);
            list->push_back(e);
            any = true;
            if (!numbered)
                break;
        }
        // With no address configured, the item serves as both host and data source name, and a
        // port of -1 becomes 6550 in init_server_entry.
        if (!any) {
            ServerEntry e;
            init_server_entry(&e, item, item, item_port, cs);
            list->push_back(e);
        }
        free(item);
    }
    return 0;
}

// Rotates the list so that the chosen server comes first and the others follow as alternatives in
// their old cyclic order. FirstServerAddress counts from 1: with A, B, C and a value of 2 the
// order becomes B, C, A.
void choose_first_server(const char *data_source, const char *cs, std::vector<ServerEntry> *list)
{
    int first = NRVGetPrivateProfileInt(data_source, "FirstServerAddress", 1, ODBC_INI, cs);
    // A negative setting falls back to the first server; 0 is kept, because it asks for a random
    // choice.
    if (first < 0)
        first = 1;
    int n = static_cast<int>(list->size());
    if (n == 0)
        return;
    if (first == 0 || NRVGetPrivateProfileBool(data_source, "RandomServerAddress", 0, ODBC_INI, cs)) {
        // Guards both the seeded flag and the shared state behind srand and rand against connects
        // on other threads.
        std::lock_guard<DrvMutex> lock(random_selection_mutex());
        static bool seeded = false;
        if (!seeded) {
            // The process number is mixed in so that processes started within the same second do
            // not all pick the same server.
            srand(static_cast<unsigned>(time(nullptr) + getpid() * 65536));
            seeded = true;
        }
        // The remainder runs from 0 to n - 1, so adding 1 gives a position from 1 to n, counted
        // like the setting.
        first = rand() % n + 1;
    }
    // A setting beyond the end picks the last server: 5 in a list of three becomes 3.
    if (first > n)
        first = n;
    for (int i = 1; i < first; i++) {
        ServerEntry e = list->front();
        list->erase(list->begin());
        list->push_back(e);
    }
}

// Returns a connected, blocking IPv4 socket that the caller owns, -1 for a failure, or -2 when
// poll did not report the connection in time. The socket is closed on each error path after its
// creation.
int tcp_connect(const char *data_source, const char *host, int port, int debug_level, int keep_alive, int timeout)
{
    (void)debug_level;
    // Without a host the data source name itself is looked up as a host name.
    const char *name = host && *host ? host : data_source;
    in_addr_t address = INADDR_NONE;
    if (host && *host)
        address = inet_addr(host);
    // INADDR_NONE covers both "not a dotted address" and "nothing tried yet", and in either case
    // the name goes to the resolver.
    if (address == INADDR_NONE && name && *name) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &found) == 0 && found) {
            address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
            freeaddrinfo(found);
        }
    }
    if (address == INADDR_NONE)
        return -1;
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    // Non-blocking mode makes connect return at once, so that poll can limit the wait. The old
    // flags are kept for switching back.
    int flags = fcntl(sock, F_GETFL);
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) {
        debug_log("ioctlsocket() to enable non-blocking mode failed with error %d when connecting to %s\n", errno,
                  host);
        close(sock);
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = address;
    // On a non-blocking socket the outcome is normally not known yet when connect returns; it is
    // read from poll and SO_ERROR below.
    connect(sock, reinterpret_cast<sockaddr *>(&to), sizeof to);
    pollfd p{};
    p.fd = sock;
    p.events = POLLOUT;
    int w;
    // The timeout is in seconds and poll wants milliseconds: 3 becomes 3000. A signal that
    // interrupts poll says nothing about the connection, so the wait is repeated.
    do {
        w = poll(&p, 1, timeout > 0 ? timeout * 1000 : 0);
    } while (w < 0 && errno == EINTR);
    if (w <= 0) {
        close(sock);
        return -2;
    }
    int error = 0;
    socklen_t len = sizeof error;
    // A refused connection is "writable" too; only SO_ERROR tells them apart.
    if (!(p.revents & POLLOUT) || getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        close(sock);
        return -1;
    }
    // The rest of the session expects blocking reads; the receive time-out set for the TLS
    // handshake, for one, works on a blocking socket.
    if (fcntl(sock, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        debug_log("ioctlsocket() to enable blocking mode failed with error %d when connecting to %s\n", errno, host);
        close(sock);
        return -1;
    }
    int on = 1;
    if (keep_alive)
        setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // close() may wait up to five seconds for unsent data, which gives the last request of a
    // dialogue a chance to get out.
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 5;
    setsockopt(sock, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    // Requests are small and each waits for its reply, so holding back a short segment to fill it
    // would add delay to each exchange.
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return sock;
}

bool peer_is_loopback(int sock)
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(sock, reinterpret_cast<sockaddr *>(&peer), &len) != 0 || peer.sin_family != AF_INET)
        return false;
    return peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

// The system hands out descriptor numbers that are free, so a match means another connection's
// statement still refers to a number that has since been closed. Using it would mix two dialogues
// on one socket; try_server closes the new socket and ends the login with HY000.
bool socket_in_use_elsewhere(EnvRecord *env, DbcRecord *dbc, int sock)
{
    if (!env)
        return false;
    // Held for the whole walk, since connections and their statement lists are followed by bare
    // pointers.
    std::lock_guard<DrvMutex> lock(registry_mutex());
    for (DbcRecord *other = env->connections; other; other = other->next) {
        if (other == dbc)
            continue;
        for (StmtRecord *st = other->statements; st; st = st->next) {
            if (st->session && st->session->socket == sock) {
                show_message_box("Old Socket = %d, new socket = %d\n", st->session->socket, sock);
                show_message_box("Old DBC = %p, new DBC = %p\n", static_cast<void *>(other), static_cast<void *>(dbc));
                return true;
            }
        }
    }
    return false;
}

namespace {

// One login across the server list: what the attempts share.
struct LoginRun {
    DbcRecord *dbc;
    const char *cs; // the connection string, whose keys outrank the data source's
    std::vector<ServerEntry> list{};
    // The user name and password as the server reads them.
    std::string user_sent{};
    // Holds the password in clear; lclConnect overwrites it on each way out once it has been
    // filled.
    std::string pw_sent{};
    // Starts from the connection's own setting and may be raised to 1 for the second pass.
    int force_connect = 0;
    // Gathered over all attempts; with last_used_tls it lets try_servers tell a TLS failure from
    // other reasons why the first pass got nowhere.
    bool tls_failed_any = false;
    bool last_used_tls = false;
    int redirects = 0;
    // Stays SQL_ERROR until the data resource is open. If done is still false after both passes,
    // no server took the login and no error has been posted for it yet.
    int16_t result = SQL_ERROR;
    // The login has ended, in success or with its error posted.
    bool done = false;
};

// The login's names kept on the connection, the password without its
// trailing blanks; false (HY001 posted) when memory ran out.
bool keep_login_names(DbcRecord *dbc, const char *data_source, const char *user, const char *password)
{
    // A password made up of blanks becomes empty here and is then subject to the blank-password
    // rule in lclConnect.
    std::string pw(password);
    while (!pw.empty() && pw.back() == ' ')
        pw.pop_back();
    // The old values are freed before the new ones are copied, so data_source and user must not
    // point at the connection's own fields.
    free(dbc->data_source);
    free(dbc->user_name);
    free_secret(&dbc->password);
    free_secret(&dbc->key_pass_phrase);
    dbc->data_source = dup_text(data_source ? data_source : "");
    dbc->user_name = dup_text(user);
    dbc->password = dup_text(pw.c_str());
    // The same text is kept a second time as the key's pass phrase, with null standing for "none".
    dbc->key_pass_phrase = pw.empty() ? nullptr : dup_text(pw.c_str());
    std::fill(pw.begin(), pw.end(), '\0');
    // A null pass phrase is normal when the password is empty; next to a non-empty password it
    // means that the copy failed.
    if (!dbc->data_source || !dbc->user_name || !dbc->password || (!dbc->key_pass_phrase && dbc->password[0])) {
        post(dbc, "HY001");
        return false;
    }
    return true;
}

// The servers to try, the first one chosen; false with 08001 posted (and
// the connection reset) when the data source's list cannot be read.
bool list_servers(DbcRecord *dbc, const char *cs, std::vector<ServerEntry> *list)
{
    // Ten is a starting capacity, not a limit; the vector grows beyond it if needed.
    list->reserve(10);
    std::string list_error;
    if (build_server_list(dbc->data_source, cs, list, &list_error) != 0) {
        post_text(dbc, "08001", list_error.c_str());
        reset_after_failure(dbc, cs);
        debug_log("lclConnect failed: %s\n", list_error.c_str());
        return false;
    }
    debug_log("Server address entries:\n");
    debug_log("No.      Host                            Port  DSN                  SSLEnabled\n");
    for (size_t i = 0; i < list->size(); i++)
        debug_log("%2d/%2d    %-30s %5d  %-20.20s %c\n", static_cast<int>(i + 1), static_cast<int>(list->size()),
                  (*list)[i].host, (*list)[i].port, (*list)[i].dsn, (*list)[i].tls_enabled ? 'Y' : 'N');
    // The list was logged in its configured order; the order in which servers are tried is settled
    // here.
    choose_first_server(dbc->data_source, cs, list);
    return true;
}

// Leaves the server that redirected the login and aims target at the
// address it gave; false with the error posted when the redirect cannot
// be followed.
bool follow_redirect(LoginRun &run, ServerEntry &target)
{
    DbcRecord *dbc = run.dbc;
    WireSession *s = &dbc->session;
    // Taken over and cleared at once, so that the next login's check for a redirect sees what that
    // login itself was told.
    uint32_t ip = dbc->redirect_address;
    int port = dbc->redirect_port;
    dbc->redirect_address = 0;
    dbc->redirect_port = 0;
    if (!valid_port(port)) {
        // A port no socket can have: following it would
        // connect somewhere the server never meant.
        std::string text = std::string(target.host) + ":" + std::to_string(target.port) +
                           " redirected the login to port " + std::to_string(port) +
                           ", which is not a port number (1 to 65535)";
        close_socket(s);
        post_text(dbc, "08001", text.c_str());
        return false;
    }
    // The redirecting server accepted the dialogue, so it is told to end it, and its answer is
    // read before the socket is closed.
    put_request_header(dbc, s, s->dialogue_handle);
    ber_put_tag(s, ber_ctx(OP_TERMINATE));
    ber_put_zero_length(s);
    end_request(s);
    skip_reply(s);
    close_socket(s);
    snprintf(target.host, sizeof target.host, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF,
             ip & 0xFF);
    target.port = port;
    debug_log("Connection re-directed to address %s, port %d\n", target.host, target.port);
    // Stops servers that redirect to each other in a circle.
    if (++run.redirects > MAX_REDIRECTS) {
        post_text(dbc, "08001", "The server redirected the login more than 8 times");
        return false;
    }
    return true;
}

// Opens the data resource on the logged-in session; false with the error
// posted.
bool open_data_resource(DbcRecord *dbc, const ServerEntry &e)
{
    WireSession *s = &dbc->session;
    // Sent on the dialogue that login_on_socket has just set up; a session that fails here is
    // closed later by reset_after_failure.
    put_request_header(dbc, s, s->dialogue_handle);
    ber_put_tag(s, ber_ctx_c(OP_OPEN_DATA_RESOURCE));
    put_int(s, 0, 0);
    put_text(s, 2, "SYS");
    put_text(s, 3, "SYS");
    put_int(s, 4, 1);
    put_int(s, 5, 70902);
    put_text(s, 6, "s130116");
    put_int(s, 7, 1);
    ber_put_eoc(s);
    end_request(s);
    if (read_reply(dbc, nullptr) < 0)
        return false;
    // Marks the dialogue as live; end_dialogue sets it back to 1.
    s->dialogue_closed = 0;
    // If several names were given, the connection takes on the one that worked: "a,b" reached
    // through b becomes "b". The copy is made before the old name is freed, so running out of
    // memory leaves the old one in place.
    if (count_list_items(dbc->data_source) > 1) {
        char *name = dup_text(e.dsn);
        if (!name) {
            debug_log("Couldn't allocate %d bytes for data source name, bailing out with HY001\n",
                      static_cast<int>(strlen(e.dsn) + 1));
            post(dbc, "HY001");
            return false;
        }
        free(dbc->data_source);
        dbc->data_source = name;
    }
    return true;
}

// One server of the list, and those it redirects the login to. Sets
// run.done when the login ended there; otherwise the next server is tried.
void try_server(LoginRun &run, ServerEntry &e, bool use_tls)
{
    DbcRecord *dbc = run.dbc;
    WireSession *s = &dbc->session;
    // Redirects change this copy. Failures are noted in e, where the second pass and
    // post_unreachable look for them.
    ServerEntry target = e;
    bool redirected = false;
    int force = run.force_connect;
    // Each turn handles one socket: connect, log in, then return, or go round again at the address
    // of a redirect.
    for (;;) {
        if (redirected)
            debug_log("Attempting redirect to address %s, port %d\n", target.host, target.port);
        debug_log("calling opensocket for <%s>\n", target.host);
        int sock = tcp_connect(target.dsn, target.host, target.port, dbc->debug_level, dbc->keep_alive,
                               dbc->connect_timeout);
        if (sock == -1)
            debug_log("socket is INVALID - but continue\n");
        // Covers both -1 and -2. A configured server that cannot be reached is skipped in pass 2;
        // if a redirect's target is at fault, the server that sent us there stays contactable and
        // the target is recorded for the error text.
        if (sock < 0) {
            if (!redirected)
                e.contactable = 0;
            else
                snprintf(e.failed_redirect, sizeof e.failed_redirect, "%s:%d", target.host, target.port);
            return;
        }
        if (socket_in_use_elsewhere(dbc->env, dbc, sock)) {
            close(sock);
            post(dbc, "HY000");
            run.done = true;
            return;
        }
        Attempt a;
        a.tls = use_tls;
        a.force_connect = force;
        // The application's login time-out, else the data source's
        // Timeout when it gives one, else the login time-out's own
        // default bounds the whole exchange on this socket: a server
        // that accepts and never answers cannot hang the application.
        // (Timeout's default of 3 seconds is for the TCP connect; a
        // busy server can take longer to log in.)
        int login_timeout = dbc->login_timeout_set     ? dbc->login_timeout
                            : dbc->connect_timeout_set ? dbc->connect_timeout
                                                       : dbc->login_timeout;
        // The deadline is a point in time, not a duration: a time-out of 15 sets it 15000 ms from
        // now, and 0 means none. It is set anew for each socket, so a redirect starts with the
        // full time again.
        s->login_deadline_ms = login_timeout > 0 ? ber_clock_ms() + int64_t(login_timeout) * 1000 : 0;
        LoginResult r = login_on_socket(dbc, sock, a, e, run.user_sent, run.pw_sent);
        run.tls_failed_any = run.tls_failed_any || a.tls_failed;
        if (r == LOGIN_NEXT) {
            // A server that could not be written to is treated like one that refused the
            // connection. A TLS failure leaves it contactable, so that pass 2 can try it in clear.
            if (a.send_failed && !redirected)
                e.contactable = 0;
            if (redirected)
                snprintf(e.failed_redirect, sizeof e.failed_redirect, "%s:%d", target.host, target.port);
            return;
        }
        if (r == LOGIN_FAILED) {
            run.done = true;
            return;
        }
        if (dbc->redirect_address != 0 && dbc->redirect_port != 0) {
            if (!follow_redirect(run, target)) {
                run.done = true;
                return;
            }
            redirected = true;
            // Applies to the redirected login alone; run.force_connect, used for the other
            // servers, is unchanged.
            force = 1;
            continue;
        }
        // Set before the data resource is opened: the login itself was accepted, so a failure from
        // here on ends the connect and no further server is tried.
        run.done = true;
        if (open_data_resource(dbc, e))
            run.result = SQL_SUCCESS;
        return;
    }
}

// Two passes over the list: the first with TLS where a server offers it,
// the second without it where a server allows that.
void try_servers(LoginRun &run)
{
    DbcRecord *dbc = run.dbc;
    for (int pass = 1; pass <= 2 && !run.done; pass++) {
        for (size_t i = 0; i < run.list.size() && !run.done; i++) {
            ServerEntry &e = run.list[i];
            // TLS itself (and the library behind it) is set up only when a
            // server that is not this machine answers: see login_on_socket.
            bool use_tls = pass == 1 && e.tls_enabled;
            // Only a server that will be contacted can break the TLS rule.
            if (e.tls_enabled && !e.tls_fallback && !use_tls && e.contactable) {
                show_message_box("Can't initialise SSL (and fallback not allowed)\n");
                // The refused StartSsl of pass 1 may have marked the link lost;
                // the reason that matters here is the TLS requirement.
                dbc->session.aborted = 0;
                post_text(dbc, "08001", "TLS required but not possible");
                run.done = true;
                break;
            }
            // Read anew for each entry, because the entries may come from different data sources;
            // the value left is that of the last server looked at.
            dbc->max_column_name_length = NRVGetPrivateProfileInt(e.dsn, "QV7MaxColumnNameLength", -1, ODBC_INI, run.cs);
            if (!e.contactable) {
                if (dbc->debug_level != 0)
                    debug_log("Server %s uncontactable last time, not attempting\n", e.host);
                continue;
            }
            // Records whether the last entry was to be tried with TLS; it stays false if that
            // entry was skipped as uncontactable.
            if (pass == 1 && i + 1 == run.list.size())
                run.last_used_tls = use_tls;
            try_server(run, e, use_tls);
        }
        // Between the passes force_connect is raised, except when the last server allows fallback,
        // was tried with TLS and some attempt failed over TLS. The second pass is then a retry
        // without encryption, made with the same force_connect as before.
        if (!run.done && pass == 1) {
            const ServerEntry &last = run.list.empty() ? ServerEntry{} : run.list.back();
            if (!(last.tls_enabled && last.tls_fallback && run.last_used_tls && run.tls_failed_any))
                run.force_connect = 1;
        }
    }
}

// No server answered: 08001 names every one tried.
void post_unreachable(DbcRecord *dbc, const std::vector<ServerEntry> &list)
{
    std::string tried;
    for (const ServerEntry &e : list) {
        tried += (tried.empty() ? "" : ", ") + std::string(e.host) + ":" + std::to_string(e.port);
        if (e.failed_redirect[0])
            tried += std::string(" (redirected to ") + e.failed_redirect + ")";
    }
    std::string text = tried.empty() ? "The data source names no server" : "Could not connect to " + tried;
    post_text(dbc, "08001", text.c_str());
}

} // namespace

int16_t lclConnect(DbcRecord *dbc, const char *data_source, const char *user, const char *password,
                   const char *connection_string)
{
    const char *cs = connection_string;
    ProfileKeyScope profile_keys;
    // An empty password gets past this test, since a private key may take its place; it is judged
    // once the options have been read.
    if (!user || !*user || !password)
        return post(dbc, "28000");
    if (dbc->session.socket != -1)
        return post(dbc, "08002");

    if (!keep_login_names(dbc, data_source, user, password)) {
        reset_after_failure(dbc, cs);
        return SQL_ERROR;
    }
    char message[250];
    // Has to run before the fields below are taken from the connection. It is also given message,
    // the text posted if the blank password is turned down.
    read_dsn_options(dbc->env, dbc, cs, message, sizeof message);
    LoginRun run{dbc, cs};
    run.force_connect = dbc->force_connect;
    dbc->key_authentication = dbc->private_key != nullptr;
    // A key login needs no password. Otherwise an empty one is refused before any server is
    // contacted, unless the environment allows it.
    if (!dbc->key_authentication && !dbc->password[0] && !blank_password_allowed()) {
        post_text(dbc, "28000", message);
        reset_after_failure(dbc, cs);
        debug_log("lclConnect failed\n");
        return SQL_ERROR;
    }
    // list_servers has already posted its error and reset the connection.
    if (!list_servers(dbc, cs, &run.list))
        return SQL_ERROR;

    // The conversion works on copies, so the connection keeps both texts in the local encoding.
    run.user_sent = dbc->user_name;
    run.pw_sent = dbc->password;
    // Half-width katakana take two octets in EUC-JP: the texts may grow.
    local_to_euc_grown(dbc, run.user_sent);
    local_to_euc_grown(dbc, run.pw_sent);
    // Declared after run, so it is destroyed before it and clears the text while the string still
    // exists. It refers to the string and not to its buffer, which may have moved when the text
    // grew.
    struct Wipe {
        std::string &t;
        ~Wipe() { std::fill(t.begin(), t.end(), '\0'); }
    } wipe{run.pw_sent};
    // However the login ends, later replies are no longer bound by its deadline.
    struct EndLogin {
        WireSession *s;
        ~EndLogin() { s->login_deadline_ms = 0; }
    } end_login{&dbc->session};

    try_servers(run);
    if (run.result == SQL_SUCCESS)
        return SQL_SUCCESS;
    // Without done, each server was skipped or left through LOGIN_NEXT or a failed connect, so the
    // summary error is posted here, before the connection is reset.
    if (!run.done)
        post_unreachable(dbc, run.list);
    reset_after_failure(dbc, cs);
    debug_log("lclConnect failed\n");
    return SQL_ERROR;
}

// Ends the dialogue in two requests, closing the data resource and then terminating. A lost link
// is no obstacle: the local state is cleaned up all the same.
int16_t end_dialogue(WireSession *s)
{
    DbcRecord *dbc = s->owner;
    // A negative input_count marks a lost link, on which nothing is sent any more.
    bool broken = s->input_count < 0;
    // Returns before anything is sent or closed, so the session stays usable and the application
    // can still commit or roll back.
    if (!broken && s->transaction_open)
        return post(dbc, "25000");
    if (!broken) {
        put_header(dbc, s, 2);
        ber_put_tag(s, ber_ctx_c(OP_CLOSE_DATA_RESOURCE));
        ber_put_tag(s, ber_ctx_c(0));
        ber_put_integer(s, s->dialogue_handle);
        ber_put_integer(s, 0);
        ber_put_eoc(s);
        ber_put_eoc(s);
        end_request(s);
        skip_reply(s);
        // Tested again because the link may have been lost during the first exchange.
        if (s->input_count >= 0) {
            put_header(dbc, s, 3);
            ber_put_tag(s, ber_ctx(OP_TERMINATE));
            ber_put_zero_length(s);
            end_request(s);
            skip_reply(s);
        }
    }
    int16_t result = SQL_SUCCESS;
    // Covers a link lost before the call as well as one lost during it. The disconnect still
    // succeeds, with warning 01002.
    if (s->input_count < 0) {
        post(dbc, "01002");
        result = SQL_SUCCESS_WITH_INFO;
    }
    s->dialogue_closed = 1;
    close_socket(s);
    free(s->server_error_text);
    s->server_error_text = nullptr;
    s->server_error_length = 0;
    s->server_error_capacity = 0;
    return result;
}

int16_t lclDisconnect(DbcRecord *dbc)
{
    if (!dbc_is_connected(dbc))
        return post(dbc, "08003");
    WireSession *s = &dbc->session;
    // With autocommit off the application has to end its transaction first and gets 25000. With
    // autocommit on, the open transaction is committed here, since end_dialogue refuses to go on
    // while one is open.
    if (s->transaction_open && s->input_count >= 0) {
        if (!dbc->autocommit)
            return post(dbc, "25000");
        lclTransact(nullptr, dbc, SQL_COMMIT);
    }
    int16_t rc = end_dialogue(s);
    // SQL_SUCCESS_WITH_INFO goes on to the clean-up; after SQL_ERROR the connection keeps its
    // statements and descriptors.
    if (rc == SQL_ERROR)
        return rc;
    // Takes the head of the list each time, which relies on SQL_DROP unlinking the statement;
    // otherwise the loop would not end. The descriptor loop below works the same way.
    while (dbc->statements)
        lclFreeStmt(dbc->statements, SQL_DROP);
    while (dbc->descriptors)
        release_desc(dbc->descriptors);
    // Comes after the two loops, which still need the connection's lists.
    init_connection(dbc, 0, nullptr);
    free_secret(&dbc->key_pass_phrase);
    return rc;
}

namespace {

// QCoreApplication::self: set while a Qt application object exists.
bool inside_qt_application()
{
    // Looking the symbol up by its mangled name among the libraries already loaded spares the
    // driver from linking to Qt. The symbol is a pointer variable, so its address must be read
    // once more to see whether an object exists.
    void *self = dlsym(RTLD_DEFAULT, "_ZN16QCoreApplication4selfE");
    return self && *static_cast<void **>(self) != nullptr;
}

LoginDialogFn setup_library_dialog()
{
    // dladdr finds the file that contains show_login_dialog, and the dialog library is expected
    // beside it: "/opt/x/driver.so" leads to "/opt/x/libqv7odbcs.so". A path without a slash
    // leaves the bare name to the loader's search.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&show_login_dialog), &info) || !info.dli_fname)
        return nullptr;
    std::string path(info.dli_fname);
    size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "libqv7odbcs.so";
    // The handle is not closed, because the returned function lives in that library. A later call
    // gets the same loaded library again.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        debug_log("Login dialog: cannot load %s\n", path.c_str());
        return nullptr;
    }
    return reinterpret_cast<LoginDialogFn>(dlsym(library, QV7_LOGIN_DIALOG_ENTRY));
}

// Guards the count below and is not held while a dialog is open, so several dialogs can run at
// once.
std::mutex g_dialog_mutex;
int g_open_dialogs = 0;

} // namespace

// Returns 1 if the dialog reported 1, else -1, which also covers no Qt application, too many open
// dialogs and a library that could not be loaded. The block carries the fields in and out.
int show_login_dialog(void *parent, LoginDialogBlock *block)
{
    if (!inside_qt_application())
        return -1;
    {
        std::lock_guard<std::mutex> lock(g_dialog_mutex);
        // Ten dialogs may be open at a time. This early return comes before the count is raised,
        // so there is nothing to undo.
        if (g_open_dialogs >= 10)
            return -1;
        g_open_dialogs++;
    }
    // Empty fields start from the user's defaults.
    if (!block->server[0])
        ini_get_private_profile_string("Defaults", "Server", "", block->server, sizeof block->server, "nrv.ini");
    if (!block->user[0])
        ini_get_private_profile_string("Defaults", "User", "", block->user, sizeof block->user, "nrv.ini");
    LoginDialogFn dialog = setup_library_dialog();
    int ok = dialog ? dialog(parent, block) : 0;
    {
        // Reached whether or not a dialog could be loaded, so each increase is matched by a
        // decrease.
        std::lock_guard<std::mutex> lock(g_dialog_mutex);
        g_open_dialogs--;
    }
    return ok == 1 ? 1 : -1;
}
