// NRB to CSV conversion: options, record layout and the conversion run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "libs/ziroduz/ravedevoz.h"

struct nrb2csv_options {
    std::string separator = ",";  // locale multibyte text
    int trimChar = 0;
    int64_t maxRecords = -1;
    std::string substitute;       // empty: none
    int verbosity = 0;
    const char *outputPath = "-";
    int progressFd = -1;
};

struct nrb2csv_column {
    int type;
    int precision;
    int scale;
    int charset; // -1: none (versions 1 and 2)
    int offset;  // in the record data, after the length word
    int size;
};

// The one-octet decoding table of a single-byte code page, or null.
const UcsCharsetTable *nrb2csv_charset_table(int charset);

// Parses a -f or -x argument into the locale's multibyte form; -1 on failure
// (after logging why, when the locale cannot express the code).
int nrb2csv_char_argument(const char *text, std::string *out);

// Runs one conversion; 0 on success, 1 after the failure has been reported.
int nrb_to_csv(const char *input, FILE *output, const nrb2csv_options &options);

// Diagnostics: "<program>: <text>[: <system error>]" on standard error.
void nrb2csv_set_program_name(const char *name);
void nrb2csv_message(const char *text, int error_number = 0);
