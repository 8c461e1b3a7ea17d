// Utility library: number and value texts.
//
// Sizes with unit letters, true/false words, hexadecimal byte groups and
// identifiers, packed triples, IPv4 addresses, day-first dates, column type
// names and descriptors, pattern tests and time-stamped file names.
#pragma once

#include "libs/clientutil/utilmem.h"

#include <cstdint>

// Pattern tests: 1 or 0.
int str_has_char(const char *set, int c);
int str_matches_groups(const char *text, const char *separators, const char *allowed, int longest, int shortest,
                       int fewest_groups, int most_groups);
int is_hex16_text(const char *text);
int is_ipv4_text(const char *text);
int is_hex6_text(const char *text);
int is_dec32_text(const char *text);
int is_dec64_text(const char *text);
int is_hex32_text(const char *text);
int is_hex64_text(const char *text);
int is_triple_text(const char *text);
int is_size_text(const char *text);
int is_int_text(const char *text);
int is_int64_text(const char *text);

// Sizes and true/false words.
char *size_text(int64_t value, int decimal, int whole_numbers, int first_unit);
int64_t parse_size(const char *text);
int parse_bool(const char *text, int default_value);

// Hexadecimal byte groups and identifiers.
char *hex6_text(char *buffer, int size, const unsigned char *bytes);
char *hex6_text_static(const unsigned char *bytes);
unsigned char *parse_hex6(unsigned char *buffer, const char *text);
char *hex8_text(char *buffer, int size, const unsigned char *bytes);
// Ends the process with "Invalid ssa uid.\n" unless the text is exactly 16
// hexadecimal digits.
unsigned char *parse_uid(unsigned char *buffer, const char *text);
// The same, reporting bad input to the caller: null, and the message in
// *error when error is not null. A buffer it allocated is released again.
unsigned char *try_parse_uid(unsigned char *buffer, const char *text, const char **error);
int parse_hex_word(const char *text, void **block, int *size);

// Packed triples: bit 28 marks one; 8, 16 and 4 bits for the three numbers.
char *triple_text(int32_t value);
int32_t parse_triple(const char *text);

// IPv4 addresses: the four bytes in memory order are the numbers in text
// order. parse_ipv4 ends the process with "nngghh.\n" on bad input;
// try_parse_ipv4 returns -1 (message in *error) instead, 0 on success.
uint32_t parse_ipv4(const char *text);
int try_parse_ipv4(const char *text, uint32_t *address, const char **error);
char *ipv4_text(uint32_t address);

// Day-first date and time, local time: seconds since 1970, or -1.
int64_t parse_date_time(const char *text);

// Column types.
struct ColumnDesc {
    int number; // negative: none
    const char *name;
    int type;
    int length; // or precision
    int scale;
    int reserved;
    int string_attr;
    int nullable;
};

int type_code_from_name(const char *text);
char *column_desc_text(const ColumnDesc *column);

// Time-stamped file names such as "orders.log_2013-02-05_12:30:00_abc".
char *name_part_before(const char *name, int *position);
int name_part_kind(const char *part);
int name_kinds_match(const int *kinds, int count);
// 1 when the name ends in a time-stamp suffix after its last "."; the
// process ends with "Bad filename.\n" for a name of more than 999 parts.
int split_stamped_name(const char *name, char **prefix, char **suffix);
// The same, answering -1 (message in *error) instead of ending the process.
int try_split_stamped_name(const char *name, char **prefix, char **suffix, const char **error);
