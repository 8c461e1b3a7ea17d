/*
 * Checks a client's signature over a login challenge against a list of OpenSSH public key lines,
 * and makes random octets. key_verify turns each line into an OpenSSL key: the base64 field is
 * decoded, SshReader walks the length-prefixed fields of the blob, and make_key builds an RSA or
 * DSA key from the numbers found. A line that fails on this path gives a null key and is passed
 * over, so one bad line does not end the search. No state is kept between calls.
 */
#include "server/keyauth.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <memory>
#include <sstream>

namespace qvts {

namespace {

bool base64_decode(const std::string &in, std::string *out)
{
    if (in.empty() || in.size() % 4 != 0)
        return false;
    std::string buf(in.size() / 4 * 3 + 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(buf.data()),
                            reinterpret_cast<const unsigned char *>(in.data()), static_cast<int>(in.size()));
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here: "QUI=" gives
    // n = 3 and pad = 1, which leaves the two bytes "AB".
    size_t pad = 0;
    if (in.back() == '=')
        ++pad;
    if (in.size() > 1 && in[in.size() - 2] == '=')
        ++pad;
    buf.resize(static_cast<size_t>(n) - pad);
    *out = buf;
    return true;
}

struct SshReader {
    const std::string &s;
    size_t pos = 0;
    bool next(std::string *out)
    {
        // pos never passes s.size(), so the unsigned subtraction cannot wrap. Comparing what is
        // left, rather than pos + n, also keeps a huge length from overflowing. The bytes 00 00 00
        // 07 before "ssh-rsa" move pos from 0 to 4 and then to 11.
        if (s.size() - pos < 4)
            return false;
        uint32_t n = (uint32_t(uint8_t(s[pos])) << 24) | (uint32_t(uint8_t(s[pos + 1])) << 16) |
                     (uint32_t(uint8_t(s[pos + 2])) << 8) | uint32_t(uint8_t(s[pos + 3]));
        pos += 4;
        if (s.size() - pos < n)
            return false;
        *out = s.substr(pos, n);
        pos += n;
        return true;
    }
};

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Reads the bytes as an unsigned big-endian number, so the zero byte that an mpint carries ahead
// of a set high bit changes nothing: 00 80 gives 128.
BnPtr bn(const std::string &mpint)
{
    return BnPtr(
        BN_bin2bn(reinterpret_cast<const unsigned char *>(mpint.data()), static_cast<int>(mpint.size()), nullptr),
        BN_free);
}

PkeyPtr make_key(const char *algorithm, const std::vector<std::pair<const char *, std::string>> &parts)
{
    PkeyPtr none(nullptr, EVP_PKEY_free);
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    if (!bld)
        return none;
    // The builder refers to these numbers until OSSL_PARAM_BLD_to_param has run, so they must stay
    // alive until then.
    std::vector<BnPtr> keep;
    for (const auto &p : parts) {
        keep.push_back(bn(p.second));
        if (!keep.back() || !OSSL_PARAM_BLD_push_BN(bld, p.first, keep.back().get())) {
            OSSL_PARAM_BLD_free(bld);
            return none;
        }
    }
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(bld);
    OSSL_PARAM_BLD_free(bld);
    if (!params)
        return none;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr);
    EVP_PKEY *key = nullptr;
    if (ctx && EVP_PKEY_fromdata_init(ctx) > 0)
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    return PkeyPtr(key, EVP_PKEY_free);
}

// Reads "ssh-rsa AAAA... comment" into a public key; type out.
PkeyPtr parse_openssh(const std::string &line, std::string *type)
{
    PkeyPtr none(nullptr, EVP_PKEY_free);
    std::istringstream in(line);
    std::string t, b64, blob;
    in >> t >> b64;
    if (!base64_decode(b64, &blob))
        return none;
    SshReader r{blob};
    std::string name;
    if (!r.next(&name) || name != t)
        return none;
    *type = t;
    if (t == "ssh-rsa") {
        // The blob holds e before n; reading them the other way round would swap exponent and
        // modulus.
        std::string e, n;
        if (!r.next(&e) || !r.next(&n))
            return none;
        return make_key("RSA", {{OSSL_PKEY_PARAM_RSA_N, n}, {OSSL_PKEY_PARAM_RSA_E, e}});
    }
    if (t == "ssh-dss") {
        std::string p, q, g, y;
        if (!r.next(&p) || !r.next(&q) || !r.next(&g) || !r.next(&y))
            return none;
        return make_key("DSA", {{OSSL_PKEY_PARAM_FFC_P, p},
                                {OSSL_PKEY_PARAM_FFC_Q, q},
                                {OSSL_PKEY_PARAM_FFC_G, g},
                                {OSSL_PKEY_PARAM_PUB_KEY, y}});
    }
    return none;
}

bool verify_sha1(EVP_PKEY *key, const std::string &data, const std::string &sig)
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    if (!md)
        return false;
    // EVP_DigestVerify returns 1 for a match and 0 or a negative value otherwise, so only 1
    // counts.
    bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha1(), nullptr, key) > 0 &&
              EVP_DigestVerify(md, reinterpret_cast<const unsigned char *>(sig.data()), sig.size(),
                               reinterpret_cast<const unsigned char *>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(md);
    return ok;
}

} // namespace

bool key_verify(const std::vector<std::string> &keys, const std::string &key_type, const std::string &challenge,
                const std::string &signature)
{
    if (signature.empty())
        return false;
    bool any_type = key_type != "ssh-rsa" && key_type != "ssh-dss";
    for (const std::string &line : keys) {
        std::string type;
        PkeyPtr key = parse_openssh(line, &type);
        if (!key)
            continue;
        if (!any_type && type != key_type)
            continue;
        if (verify_sha1(key.get(), challenge, signature))
            return true;
    }
    return false;
}

// Gives an empty string when RAND_bytes fails, so the caller has to check the length before using
// the result.
std::string random_octets(size_t n)
{
    std::string s(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(s.data()), static_cast<int>(n)) != 1) {
        s.clear(); // no challenge without a sound random source
    }
    return s;
}

} // namespace qvts
