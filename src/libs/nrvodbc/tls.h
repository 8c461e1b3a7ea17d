// The TLS link of a session and the crypto library services the login uses.
//
// The server speaks anonymous Diffie-Hellman only: the link is encrypted but
// the server is not authenticated (no certificate is sent or checked).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct SslLink;
typedef struct evp_pkey_st EVP_PKEY;

// The cipher list offered to the server. Triple DES is gone from the Debian
// build of the library, so the AES suites of the same key exchange follow it;
// the security level must be 0 for anonymous suites to be allowed at all.
extern const char *const TLS_CIPHER_LIST;

// OpenSSL is loaded only when a connection first needs it (a TLS link or a
// key file): binding opens the libraries and fills the driver's table.
// Either returns false with the reason in *error when the libraries cannot
// be loaded; both are cheap once they have succeeded.
bool crypto_bound();
bool bind_crypto_functions(std::string *error = nullptr);
bool init_tls(std::string *error = nullptr);

SslLink *ssl_link_create(int64_t socket);
int ssl_link_read(SslLink *link, void *buffer, int length);
int ssl_link_write(SslLink *link, const void *buffer, int length);
int ssl_link_pending(SslLink *link);
void ssl_link_free(SslLink *link);

// Signs the challenge octets exactly as received: DSA with SHA-1 first, then
// the key's own scheme with SHA-1 (RSASSA-PKCS1-v1_5 for an RSA key). Returns
// a new buffer the caller releases with free(), or null when both fail.
unsigned char *sign_challenge(EVP_PKEY *key, const unsigned char *challenge, int length,
                              int *signature_length);

// Reads a PEM private key, decrypted with the pass phrase when it is not
// null; null when it cannot be read or the library is not bound.
EVP_PKEY *read_private_key(FILE *file, const char *pass_phrase);

// Releases a private key read for key login (null is ignored).
void free_private_key(void *key);
