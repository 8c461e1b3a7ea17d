// StartSsl with TLS, and key challenge login, spoken to with raw bytes.
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "server/testserver_process.h"
#include "server/wire_client.h"
#include "support/scratch_folder.h"

using namespace qvts;

namespace {

std::string hx(const std::string &s)
{
    return hex_string(s);
}
// The length is given because the marker starts with NUL octets and a plain C string constructor
// would stop at the first: 4 NULs, 12 characters and 2 NULs make 18. It travels in the password
// field of Initialize and asks for a key challenge.
const std::string kKeyMarker("\0\0\0\0dtz-uib-qeqv\0\0", 18);

// Port 0 lets the kernel choose a port, so host and port are taken from what the server printed.
// The TLS switch has to come before the login, because the server takes a StartSsl only as the
// first request of a connection.
TEST(Tls, StartSslThenLoginAndStatementsInsideTls)
{
    TestServerProcess p({"--listen", "127.0.0.2:0", "--sys-password", "pw"});
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_EQ(p.host, "127.0.0.2");
    WireClient c;
    ASSERT_TRUE(c.connect_to(p.host, p.port));
    std::string answer;
    ASSERT_TRUE(c.start_tls(&answer));
    EXPECT_EQ(hx(answer), "A5 80 00 00");
    ASSERT_FALSE(login(c, "sys", "pw").empty());
    ASSERT_TRUE(c.send(execute_request(1, "SELECT 40 + 2")));
    EXPECT_EQ(reply_rows(c.read_reply()).rows, (std::vector<std::vector<std::string>>{{"42"}}));
    // Cancel works inside TLS too: the reader and the executor share the link.
    ASSERT_TRUE(c.send(execute_request(2, "SELECT qv_sleep(20000)")));
    // Context 0 holds handle 0 and statement 2, then operation 5 (Cancel) names statement 2 again;
    // the last four octets close the two indefinite lengths. The server's reader handles it
    // without queueing it, so the next reply read belongs to the sleeping statement.
    ASSERT_TRUE(c.send(wire("A0 80 02 01 00 02 01 02 A5 80 02 01 02 00 00 00 00")));
    ReplyRows r = reply_rows(c.read_reply());
    ASSERT_EQ(r.exceptions.size(), 1u);
    EXPECT_EQ(r.exceptions[0].second, "AH2003");
}

// Each case starts its own server, sends a plain StartSsl and checks both the octets before the
// close and the close itself. The second check is needed because read_reply returns an empty
// string for a timeout as well as for a closed link.
TEST(Tls, FaultsTheClientsMustSurvive)
{
    struct Case {
        std::vector<std::string> args;
        const char *answer; // hex of what StartSsl gets before the close; "" none
    } cases[] = {
        {{"--no-tls"}, ""},
        {{"--tls-fault", "wrong-answer"}, "A6 80 00 00"},
        {{"--tls-fault", "handshake"}, "A5 80 00 00"},
    };
    for (const Case &k : cases) {
        TestServerProcess p(k.args);
        ASSERT_TRUE(p.ok()) << p.error;
        WireClient c;
        ASSERT_TRUE(c.connect_to(p.host, p.port));
        ASSERT_TRUE(c.send(wire("A4 80 02 01 00 00 00")));
        EXPECT_EQ(hx(c.read_reply()), k.answer) << k.args[0];
        EXPECT_TRUE(c.wait_closed()) << k.args[0];
    }
}

// Keys made with the openssl command; the public halves written as OpenSSH lines.
struct KeyFiles {
    // The folder lives as long as this object. Both tests declare it before the server, so the
    // server is stopped first and the key files are removed after it.
    std::string dir;
    KeyFiles() : dir(qvtest::make_scratch_folder("qvts-keys-")) {}
    ~KeyFiles() { std::system(("rm -rf '" + dir + "'").c_str()); }
    bool sh(const std::string &cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Returns a null pointer when the file cannot be opened or holds no readable private key, so
// callers check the result before using it.
PkeyPtr load_key(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "r");
    EVP_PKEY *k = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
    if (f)
        std::fclose(f);
    return PkeyPtr(k, EVP_PKEY_free);
}

// Puts a four-octet big-endian length before the text: "ssh-rsa" becomes 00 00 00 07 followed by
// its seven characters.
std::string ssh_string(const std::string &s)
{
    std::string out;
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<char>((s.size() >> (8 * i)) & 0xFF));
    return out + s;
}

// Encodes one number of the key as an SSH mpint. The exponent 65537 gives 00 00 00 03 01 00 01.
// The number must be freed here, since OpenSSL allocates it when it is handed a null pointer.
std::string mpint(EVP_PKEY *k, const char *name)
{
    BIGNUM *bn = nullptr;
    EVP_PKEY_get_bn_param(k, name, &bn);
    std::string s(static_cast<size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char *>(s.data()));
    BN_free(bn);
    // An mpint is signed, so a set top bit would read as negative. A 2048-bit modulus therefore
    // takes 257 octets, the first of them zero.
    if (!s.empty() && (static_cast<uint8_t>(s[0]) & 0x80))
        s.insert(s.begin(), '\0');
    return ssh_string(s);
}

// The order of the numbers is fixed by the SSH key format: e before n for RSA, and p, q, g, y for
// DSA. Any key that is not RSA is treated as DSA.
std::string openssh_line(EVP_PKEY *k)
{
    std::string type, blob;
    if (EVP_PKEY_is_a(k, "RSA")) {
        type = "ssh-rsa";
        blob = ssh_string(type) + mpint(k, OSSL_PKEY_PARAM_RSA_E) + mpint(k, OSSL_PKEY_PARAM_RSA_N);
    } else {
        type = "ssh-dss";
        blob = ssh_string(type) + mpint(k, OSSL_PKEY_PARAM_FFC_P) + mpint(k, OSSL_PKEY_PARAM_FFC_Q) +
               mpint(k, OSSL_PKEY_PARAM_FFC_G) + mpint(k, OSSL_PKEY_PARAM_PUB_KEY);
    }
    // Base64 needs 4 octets for every 3 begun, plus the NUL that EVP_EncodeBlock appends; twice
    // the size plus 4 covers that. The returned length leaves out the NUL, so the resize cuts it
    // off.
    std::string b64(blob.size() * 2 + 4, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(b64.data()),
                            reinterpret_cast<const unsigned char *>(blob.data()), static_cast<int>(blob.size()));
    b64.resize(static_cast<size_t>(n));
    return type + " " + b64 + " test@host";
}

// Signs in two calls: the first, without a buffer, asks for the largest possible length, the
// second signs and sets the real one. A DSA signature is DER and may come out shorter, hence the
// resize afterwards.
std::string sign_sha1(EVP_PKEY *k, const std::string &data)
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    size_t len = 0;
    EVP_DigestSignInit(md, nullptr, EVP_sha1(), nullptr, k);
    EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char *>(data.data()), data.size());
    std::string sig(len, '\0');
    EVP_DigestSign(md, reinterpret_cast<unsigned char *>(sig.data()), &len,
                   reinterpret_cast<const unsigned char *>(data.data()), data.size());
    sig.resize(len);
    EVP_MD_CTX_free(md);
    return sig;
}

std::string key_response(const std::string &type, const std::string &sig)
{
    BerWriter w;
    w.open_ctx(0);
    w.univ_int(0);
    w.open_ctx(16);
    w.ctx_octets(1, type);
    // The explicit length keeps the trailing NUL octet in the value.
    w.ctx_octets(2, std::string("\x01\x00", 2));
    w.ctx_octets(3, sig);
    w.ctx_octets(4, "");
    w.close();
    w.close();
    return w.out;
}

TEST(KeyLogin, RsaAndDsaSignaturesAreVerified)
{
    KeyFiles kf;
    std::string rsa = kf.dir + "/rsa.pem", dsa = kf.dir + "/dsa.pem", other = kf.dir + "/other.pem";
    ASSERT_TRUE(kf.sh("openssl genrsa -traditional -out " + rsa + " 2048"));
    ASSERT_TRUE(kf.sh("openssl genrsa -out " + other + " 2048"));
    ASSERT_TRUE(kf.sh("openssl dsaparam -genkey -out " + dsa + " 1024"));
    PkeyPtr krsa = load_key(rsa), kdsa = load_key(dsa), kother = load_key(other);
    ASSERT_TRUE(krsa && kdsa && kother);
    {
        // The block closes the stream, so both lines are on disk before the server is started with
        // this file.
        std::ofstream pub(kf.dir + "/bob.pub");
        pub << openssh_line(krsa.get()) << "\n" << openssh_line(kdsa.get()) << "\n";
    }
    TestServerProcess p({"--user-key", "bob:" + kf.dir + "/bob.pub"});
    ASSERT_TRUE(p.ok()) << p.error;

    // The keys are borrowed from the pointers above. An unknown type name passes as long as the
    // signature comes from a registered key, while ssh-dss with an RSA signature, a key missing
    // from bob.pub and an empty response are refused.
    struct Case {
        const char *type;
        EVP_PKEY *key;
        bool accepted;
    } cases[] = {{"ssh-rsa", krsa.get(), true},    {"ssh-dss", kdsa.get(), true},  {"ssh-unknown", krsa.get(), true},
                 {"ssh-rsa", kother.get(), false}, {"ssh-dss", krsa.get(), false}, {"", nullptr, false}};
    for (const Case &k : cases) {
        WireClient c;
        ASSERT_TRUE(c.connect_to(p.host, p.port));
        ASSERT_TRUE(c.send(initialize_request("bob", kKeyMarker)));
        std::string challenge_reply = c.read_reply();
        // 7 octets open the reply and its operation, 3 hold the integer 32, 2 head the octet
        // string, 32 are the challenge and 4 close the two elements. The challenge thus starts at
        // offset 7 + 3 + 2 = 12.
        ASSERT_EQ(challenge_reply.size(), 7u + 3 + 2 + 32 + 4);
        EXPECT_EQ(hx(challenge_reply.substr(0, 12)), "A1 80 02 01 00 AD 80 02 01 20 04 20");
        std::string challenge = challenge_reply.substr(12, 32);
        std::string req =
            k.key ? key_response(k.type, sign_sha1(k.key, challenge)) : wire("A0 80 02 01 00 B0 80 81 00 00 00 00 00");
        ASSERT_TRUE(c.send(req));
        std::string r = hx(c.read_reply());
        if (k.accepted) {
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test.
            EXPECT_EQ(r.rfind("A1 80 02 01 00 B0 80 BE 80", 0), 0u) << k.type << " " << r;
            ASSERT_TRUE(c.send(open_data_resource_request()));
            EXPECT_FALSE(c.read_reply().empty());
        } else {
            EXPECT_EQ(r, hx(wire("A2 80 02 01 00 B0 80 B6 80 00 00 00 00 00 00"))) << k.type;
        }
    }
    // A user without keys: the marker is refused at once.
    WireClient c;
    ASSERT_TRUE(c.connect_to(p.host, p.port));
    ASSERT_TRUE(c.send(initialize_request("sys", kKeyMarker)));
    // The refusal carries AD, the answer to Initialize, and not B0 as above, because no challenge
    // was ever sent.
    EXPECT_EQ(hx(c.read_reply()), hx(wire("A2 80 02 01 00 AD 80 B6 80 00 00 00 00 00 00")));
}

// Keys added and dropped with ALTER USER serve key login at once.
TEST(KeyLogin, KeysAddedAndDroppedByStatement)
{
    KeyFiles kf;
    std::string rsa = kf.dir + "/rsa.pem";
    ASSERT_TRUE(kf.sh("openssl genrsa -traditional -out " + rsa + " 2048"));
    PkeyPtr key = load_key(rsa);
    ASSERT_TRUE(key);
    std::string line = openssh_line(key.get());
    // "ssh-rsa " takes 8 characters; the Base64 part runs from there to the next space.
    std::string b64 = line.substr(8, line.find(' ', 8) - 8);
    TestServerProcess p({"--user", "bob:bob-pw"});
    ASSERT_TRUE(p.ok()) << p.error;
    // Every call opens a new connection, so it sees the keys as they are at that moment. A reply
    // that is not as long as a challenge is returned as hex and so compares unequal to the
    // accepted prefix. Nine octets print as 9 * 3 - 1 = 26 characters.
    auto key_login = [&]() {
        WireClient c;
        if (!c.connect_to(p.host, p.port) || !c.send(initialize_request("bob", kKeyMarker)))
            return std::string("no");
        std::string reply = c.read_reply();
        if (reply.size() != 7u + 3 + 2 + 32 + 4)
            return hx(reply);
        c.send(key_response("ssh-rsa", sign_sha1(key.get(), reply.substr(12, 32))));
        return hx(c.read_reply()).substr(0, 26);
    };
    const std::string accepted = "A1 80 02 01 00 B0 80 BE 80";
    EXPECT_NE(key_login(), accepted);
    WireClient sys, bob;
    ASSERT_TRUE(sys.connect_to(p.host, p.port));
    ASSERT_FALSE(login(sys, "sys", "sys").empty());
    ASSERT_TRUE(bob.connect_to(p.host, p.port));
    ASSERT_FALSE(login(bob, "bob", "bob-pw").empty());
    auto run = [](WireClient &c, const std::string &sql) {
        c.send(execute_request(1, sql));
        return reply_rows(c.read_reply()).exceptions;
    };
    using Ex = std::vector<std::pair<int64_t, std::string>>;
    // A statement that changes one row reports code 0 with the row count "1" as its text.
    EXPECT_EQ(run(sys, "ALTER USER \"BOB\" ADD RSA KEY '" + b64 + "' AS \"laptop\""), (Ex{{0, "1"}}));
    EXPECT_EQ(key_login(), accepted);
    // Unknown users and keys: no row, and "no data".
    EXPECT_EQ(run(sys, "ALTER USER \"NOBODY\" ADD RSA KEY '" + b64 + "'"), (Ex{{0, "0"}, {100, ""}}));
    EXPECT_EQ(run(sys, "ALTER USER \"BOB\" DROP KEY 'AAAAnotakey'"), (Ex{{0, "0"}, {100, ""}}));
    // A user changes only his own keys.
    Ex refused = run(bob, "ALTER USER \"SYS\" ADD RSA KEY '" + b64 + "'");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].second.substr(0, 7), "AM0030,");
    EXPECT_EQ(run(bob, "ALTER USER \"BOB\" DROP KEY '" + b64 + "'"), (Ex{{0, "1"}}));
    EXPECT_NE(key_login(), accepted);
}

} // namespace
