// Key challenge login: signatures checked against OpenSSH public keys.
#pragma once

#include <string>
#include <vector>

namespace qvts {

// True when signature (as the client made it over the challenge) verifies
// with one of the keys. key_type "ssh-rsa" / "ssh-dss" picks the keys of
// that type; any other name tries every key.
bool key_verify(const std::vector<std::string> &openssh_keys, const std::string &key_type, const std::string &challenge,
                const std::string &signature);

std::string random_octets(size_t n);

} // namespace qvts
