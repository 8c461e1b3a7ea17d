/*
 * Takes slash-option arguments apart and obtains the server and user from the command line, an ini
 * file or prompts. SlashArgs.index is the shared state: it stands on the argument being handled,
 * and slash_take moves it forward, so an option's values must be taken in the order they are
 * written. Functions that report an argument error also set tool_argument_error and return null or
 * false, leaving it to the caller whether to go on. Output strings are written only on success,
 * except that slash_prompt_connection may have stored the server when the user prompt fails.
 */
#include "libs/clientutil/slashopts.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "libs/clientutil/connsecret.h"
#include "libs/clientutil/inifile.h"
#include "libs/clientutil/toolbanner.h"

char *slash_take(SlashArgs *args)
{
    if (args->index + 1 >= args->argc)
        return nullptr;
    return args->argv[++args->index];
}

bool slash_has_next(const SlashArgs *args)
{
    return args->index + 1 < args->argc;
}

const char *slash_peek(const SlashArgs *args)
{
    return slash_has_next(args) ? args->argv[args->index + 1] : nullptr;
}

const char *slash_text_argument(SlashArgs *args, int number, const char *message)
{
    const char *text = slash_take(args);
    if (!text) {
        // A failed take leaves the index alone, so argv[index] is still the option that lacks its
        // value.
        report_argument_error(number, message, args->argv[args->index]);
        tool_argument_error = 1;
    }
    return text;
}

void slash_usage_pair(FILE *out, const char *option1, const char *text1, const char *option2, const char *text2)
{
    if (option2)
        fprintf(out, "%-13s%-32s%-13s%s\n", option1, text1, option2, text2);
    else
        fprintf(out, "%-13s%s\n", option1, text1);
}

bool slash_is_option(const char *arg)
{
    // A leading "-" decides at once, whatever slashes follow: "-a/b" is an option.
    if (arg[0] == '-')
        return true;
    if (arg[0] != '/')
        return false;
    // A file directly under the root has no second slash, so "/data.csv" is taken for an option,
    // while "/tmp/data.csv" is not.
    for (const char *p = arg + 1; *p && *p != '='; ++p)
        if (*p == '/')
            return false;
    return true;
}

std::string slash_letters(const char *arg)
{
    // An empty argument has nothing after its first character to point to, hence the test.
    std::string letters = arg[0] ? arg + 1 : "";
    for (char &c : letters)
        c = char(toupper(static_cast<unsigned char>(c)));
    return letters;
}

bool slash_is(const std::string &letters, const char *name, bool exact)
{
    size_t n = strlen(name);
    if (exact)
        return letters == name;
    // Letters shorter than the name do not match: "P" fails against "PF", while "PFX" passes.
    // Callers must test a longer name before a shorter one that begins it.
    return letters.compare(0, n, name) == 0;
}

bool slash_whole_int(const char *text, int64_t *value)
{
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!isdigit(static_cast<unsigned char>(*p)))
        return false;
    int64_t v = 0;
    for (; *p; ++p) {
        if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
        v = v * 10 + (*p - '0');
        // Stops long before int64_t could overflow, yet lets 2147483648 through, which is valid
        // after a minus sign. The range test below then refuses it without one. *value is
        // untouched on failure.
        if (v > int64_t(INT32_MAX) + 1)
            return false;
    }
    v = negative ? -v : v;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    *value = v;
    return true;
}

const char *slash_int_class_text(SlashIntClass cls)
{
    switch (cls) {
    case SLASH_POSITIVE:
        return "positive ";
    case SLASH_NON_NEGATIVE:
        return "non-negative ";
    case SLASH_NON_ZERO:
        return "non-zero ";
    default:
        return "";
    }
}

bool slash_int_accepted(int64_t value, SlashIntClass cls)
{
    if (value > 0)
        return true;
    if (value == 0)
        return cls == SLASH_NON_NEGATIVE || cls == SLASH_ANY;
    // Only negative values get here, so a non-zero class accepts them and both other named sign
    // classes refuse them.
    return cls == SLASH_NON_ZERO || cls == SLASH_ANY;
}

bool slash_connection_defaults(std::string *server, std::string *user)
{
    char s[100] = "", u[100] = "";
    ini_get_private_profile_string("Defaults", "Server", "", s, sizeof s, "nrv.ini");
    ini_get_private_profile_string("Defaults", "User", "", u, sizeof u, "nrv.ini");
    // Both are needed: one alone counts as no defaults, and neither output is changed.
    if (!s[0] || !u[0])
        return false;
    *server = s;
    *user = u;
    return true;
}

bool slash_prompt(const char *prompt, std::string *answer)
{
    fputs(prompt, stderr);
    fflush(stderr);
    char line[100];
    if (!fgets(line, sizeof line, stdin))
        return false;
    size_t n = strlen(line);
    // No newline means either an answer of more than 98 characters or input that ended in
    // mid-line; in the second case the text read so far is still accepted.
    if (n > 0 && line[n - 1] == '\n') {
        line[--n] = '\0';
    } else {
        // The rest of an over-long answer must not become the next one.
        int c;
        while ((c = getchar()) != EOF && c != '\n') {}
    }
    if (n > 0 && line[n - 1] == '\r')
        line[--n] = '\0';
    *answer = line;
    return true;
}

bool slash_null_value(const char *arg, std::string *value)
{
    // The argument must contain "=", which the caller has to check first. Only the first one
    // splits it, so "/NU=a=b" gives "a=b".
    const char *text = strchr(arg, '=') + 1;
    if (!*text) {
        report_argument_error(5, "Default NULL value expected after %s", arg);
    } else if (strlen(text) > 128) {
        report_argument_error(5, "Default NULL value '%s' is too large", text);
    } else {
        *value = text;
        return true;
    }
    tool_argument_error = 1;
    return false;
}

bool slash_server_user(SlashArgs *args, std::string *server, std::string *user)
{
    // Both values are checked for before either is taken, so a failure consumes nothing and the
    // message can still name the option.
    if (args->index + 2 >= args->argc) {
        report_argument_error(5, "Server and User expected after %s", args->argv[args->index]);
        tool_argument_error = 1;
        return false;
    }
    // Kept as a pointer into argv, because the text must be copied to *server before it is blanked
    // in place.
    char *given = slash_take(args);
    *server = given;
    // A whole connection string keeps its password out of the process list.
    connstr_blank_braced_passwords(given);
    *user = slash_take(args);
    return true;
}

bool slash_prompt_connection(bool have_server, std::string *server, bool have_user, std::string *user)
{
    // Short-circuiting skips the prompt for a value already known, and skips the user prompt when
    // input ends at the server prompt.
    return (have_server || slash_prompt("Server:   ", server)) && (have_user || slash_prompt("User:     ", user));
}

void slash_print_connected(FILE *out, const char *server, const char *user)
{
    if (server && user)
        fprintf(out, "Connected to %s, user %s, ", server, user);
    else
        fputs("Connected, ", out);
}
