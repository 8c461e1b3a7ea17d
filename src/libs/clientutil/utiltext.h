// Utility library: text operations on NUL-terminated byte strings.
//
// A blank character is tab, line feed, carriage return or space. Letters are
// ASCII. New texts come from safe_alloc and belong to the caller.
#pragma once

#include "libs/clientutil/utilmem.h"

// Characters, trimming and blanks.
int is_blank_char(int c);
char *str_rtrim(char *text);
char *str_squeeze_blanks(const char *text, int drop_all, int quotes);
char *str_remove_blanks(const char *text);
char *str_collapse_blanks(const char *text);
char *str_remove_blanks_unquoted(const char *text);
char *str_collapse_blanks_unquoted(const char *text);
char *str_blanks_to_underscores(const char *text);
char *str_upper_dup(const char *text);
char *str_lower_dup(const char *text);
const char *path_basename(const char *path);

// Quotes and escapes.
char *str_strip_quotes(char *text);
char *str_cut_hash_comment(const char *text);
int unescape_into_field(char *field, const char *text, int width);
char *escape_nul_bytes(const char *bytes, int count);

// Tokenizers: the cursor is the address of a text pointer; each call
// terminates the token inside the text and moves the pointer past it, or
// sets it to null when the text is used up.
char *str_next_word(char **cursor);
char *str_next_line(char **cursor);
char *str_next_line_quoted(char **cursor, char quote);
char *str_next_enclosed(char **cursor, char opening, char closing, int *found);

// Splitting.
void split_at_separator(char *text, char **left, char **right, const char *default_left, const char *default_right,
                        char separator);
void split_at_colon(char *text, char **left, char **right, const char *default_left, const char *default_right);
// Words packed one after another, each terminated. Ends the process with
// "Command too long.\n" for a text over 10000 characters.
char *split_command_line(const char *text, int *size, int *count);
// The same, reporting a text that is too long to the caller: null, and the
// message in *error when error is not null.
char *try_split_command_line(const char *text, int *size, int *count, const char **error);
// One block: count + 1 pointers (the last null) followed by the words.
char **command_line_argv(const char *text);
char **try_command_line_argv(const char *text, const char **error);
// Returns the length of the indented text; a null result address releases it.
int indent_lines(const char *prefix, const char *text, int length, char **result, int *result_length);

// Comparing.
int str_compare_null(const char *a, const char *b);
int str_compare_trimmed_nocase(const char *a, const char *b);
const char *null_text(const char *text);
int strblock_compare(const char *a, const char *b);

// String blocks: an optional zero-filled header, then each text with its
// terminator. The builders return the block's size.
int strblock_build(int header_size, char **block, int *size, int count, const char *const *texts);
int strblock_build_args(int header_size, char **block, int *size, int count, ...);
void strblock_split(char *block, int size, char **const *targets);
void strblock_split_args(char *block, int size, ...);

// Bytes and reversed fields.
void mem_reverse(void *bytes, int count);
void mem_copy_reversed(void *destination, const void *source, int count);
void *mem_copy_advance(void *destination, const void *source, int count);
int format_reversed_field(char *field, int width, const char *format, ...) CLIENTUTIL_PRINTF_LIKE(3, 4);
char *hex_dump_text(const void *bytes, int count);
