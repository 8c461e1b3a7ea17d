// How the bulk front ends read a character option (a field separator, a
// quote, a decimal point): one function, the front end naming its rule.
// The tools take the locale's encoding, the console's fields UTF-8.
#pragma once

#include <cstdint>
#include <string>

enum lul_char_rule : int {
    // qvloader and qvunloader: one character, the escapes \n, \r, \\ and
    // \t, or a code in C notation (decimal, 0x hexadecimal, leading-0
    // octal) up to U+10FFFF.
    LUL_CHAR_TOOL,
    // qvimport: one character up to U+FFFF, else a code, hexadecimal after
    // "0x" or "0X", decimal otherwise, read as far as it goes.
    LUL_CHAR_IMPORT_TOOL,
    // qvexport: one character, else a code, hexadecimal after "0x",
    // decimal otherwise, the whole text, up to U+10FFFF.
    LUL_CHAR_EXPORT_TOOL,
    // The console's load field delimiter: "\t" and "09" a TAB, one
    // character its code, a longer text a long separator; "," (the
    // library's own) and an empty field nothing.
    LUL_CHAR_LOAD_FIELD,
    // The console's unload field delimiter: "\t" and "09" a TAB, one
    // character its code, a longer text the comma; empty nothing.
    LUL_CHAR_UNLOAD_FIELD,
    // The console's import and export field delimiter: a character past
    // ASCII by its code (a single byte would be a UTF-8 lead byte), "\t"
    // and "09" the text of a TAB, else the text; empty nothing.
    LUL_CHAR_TRANSFER_FIELD,
    // A console field of one character: its code; anything else nothing.
    LUL_CHAR_ONE,
    // A console field read by its first character; empty nothing.
    LUL_CHAR_FIRST,
};

enum : int {
    LUL_CHAR_BAD_CHARACTER = -1, // a character the encoding cannot read
    LUL_CHAR_BAD_CODE = -2,      // neither a character nor a code
    LUL_CHAR_CODE_RANGE = -3,    // a code below 0 or past U+10FFFF
};

struct lul_char_value {
    enum Kind { none, code, text } kind = none;
    int32_t code_point = 0;
    std::string bytes; // kind text: as given
};

// 0 with the value, or one of the negative results above.
int lul_char_option(const char *text, lul_char_rule rule, lul_char_value *value);
