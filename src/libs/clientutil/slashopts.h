// Pieces of the slash-option command lines of qvimport and qvexport: the
// walk over the arguments, sub-option matching, the number rules, the
// connection defaults of nrv.ini and the server and user prompts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The arguments after the program name, taken one by one.
struct SlashArgs {
    int argc;
    char **argv;
    int index; // of the argument being handled
};

// The argument after the current one, which the option then consumes; null
// (and nothing consumed) when none is left.
char *slash_take(SlashArgs *args);
// True when one more argument follows the current one (without taking it).
bool slash_has_next(const SlashArgs *args);
const char *slash_peek(const SlashArgs *args);

// True when the argument is an option: it begins with "-", or with "/"
// and is no path. Absolute paths begin with "/" here too, so an argument
// whose part before any "=" holds a second "/" ("/tmp/data.csv",
// "//data.csv") is a file name, while "/nu=N/A" stays an option.
bool slash_is_option(const char *arg);

// The letters of an option after its "/" or "-", upper-cased.
std::string slash_letters(const char *arg);
// "exact": the letters are exactly these; otherwise they start with them.
bool slash_is(const std::string &letters, const char *name, bool exact);

// A whole decimal integer (an optional sign and digits, within 32 bits).
bool slash_whole_int(const char *text, int64_t *value);

// The argument of a string option; when none is left, reports error number
// with the message (its %s the option as given), sets the argument-error
// flag and returns null.
const char *slash_text_argument(SlashArgs *args, int number, const char *message);

// A usage line: one or two options, each in a 13-character column with its
// description (the first in a 32-character column).
void slash_usage_pair(FILE *out, const char *option1, const char *text1, const char *option2 = nullptr,
                      const char *text2 = nullptr);

// /NU=value: the value after "=", or false after reporting it empty or
// longer than 128 characters.
bool slash_null_value(const char *arg, std::string *value);

// /S server user: false after reporting fewer than two arguments left.
bool slash_server_user(SlashArgs *args, std::string *server, std::string *user);

// Asks for the server and the user that are not known yet; false when the
// input ends at a prompt.
bool slash_prompt_connection(bool have_server, std::string *server, bool have_user, std::string *user);

// "Connected to <server>, user <user>, " or "Connected, " when either is
// unknown.
void slash_print_connected(FILE *out, const char *server, const char *user);

// Sign classes of the integer rule.
enum SlashIntClass { SLASH_POSITIVE, SLASH_NON_NEGATIVE, SLASH_NON_ZERO, SLASH_ANY };
const char *slash_int_class_text(SlashIntClass cls); // "positive ", ...
bool slash_int_accepted(int64_t value, SlashIntClass cls);

// The Server and User keys of the [Defaults] section of nrv.ini (at most 99
// characters each); false when either is missing or empty.
bool slash_connection_defaults(std::string *server, std::string *user);

// Writes the prompt on standard error and reads one answer of at most 99
// characters from standard input without its line end; false at the end
// of input.
bool slash_prompt(const char *prompt, std::string *answer);
