// qvaddkey: adds users' SSH public keys to the server, or removes them. The
// program is a thin main over this library, which the tests also link.
#pragma once

#include <cstdio>
#include <string>

// One line of a public-key file: "type key-text comment".
struct AddKeyLine {
    std::string type, text, comment;
};

// Reads the next key line. 0 at the end of the input; otherwise the number
// of characters read (1 or more); a line without any (an empty line, or one
// that begins with a blank) gives -1 and is to be skipped.
int addkey_read_line(FILE *in, AddKeyLine *line);

// "RSA" or "DSA" for the OpenSSH key types, else null.
const char *addkey_key_type(const std::string &type);
// Letters, digits, "+", "/" and "=" only, and not empty.
bool addkey_valid_key_text(const std::string &text);

// Double quotes removed, what stood outside them upper-cased.
std::string addkey_normalise_name(const std::string &name);
// "name" with inner double quotes doubled; 'text' with inner single quotes doubled.
std::string addkey_quoted_name(const std::string &name);
std::string addkey_quoted_text(const std::string &text);

int addkey_main(int argc, char **argv);
