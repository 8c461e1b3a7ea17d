// Variables: the built-in ones the submitter updates after each statement,
// the user's own, those imported from the environment on first reference and
// the positional arguments of a function key; and "$" substitution.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "apps/qvsubmit/submit.h"

namespace {

// Variables live in this one vector, and the number handed to callers is simply an index into it.
// Setting a new name appends, so numbers stay valid while the store grows, but pointers from
// variable_at may not. Removing the positional arguments or running init_variables shifts or drops
// entries, and numbers taken earlier must then be looked up again. References in a command go
// through find_variable and come back as text through variable_text.
std::vector<variable> store;

std::wstring to_wide(const char *text)
{
    wchar_t *w = mb_to_wide(text ? text : "");
    std::wstring out = w;
    free(w);
    return out;
}

std::string to_narrow(const std::wstring &text)
{
    char *n = wide_to_mb(text.c_str());
    std::string out = n;
    free(n);
    return out;
}

// Wraps the value in the quote character and doubles each one inside it: it's becomes 'it''s'.
template <typename Text, typename Char> Text quoted(const Text &value, Char quote)
{
    Text out(1, quote);
    for (Char c : value) {
        out += c;
        if (c == quote)
            out += c;
    }
    out += quote;
    return out;
}

// Linear search that ignores case, so NUMROWS and NumRows name the same variable. Returns -1 when
// nothing matches.
int lookup(const std::wstring &name)
{
    for (size_t i = 0; i < store.size(); ++i)
        if (wide_compare_nocase(store[i].name.c_str(), name.c_str()) == 0)
            return (int)i;
    return -1;
}

// Accepts exactly "1" to "9" and "1Str" to "9Str". A key default such as "3_def_1" does not match
// and so survives remove_positional_variables.
bool is_positional(const std::wstring &name)
{
    if (name.size() == 1)
        return name[0] >= L'1' && name[0] <= L'9';
    return name.size() == 4 && name[0] >= L'1' && name[0] <= L'9' && name.compare(1, 3, L"Str") == 0;
}

}  // namespace

// Creates the variable or overwrites the one found, and returns its number. An existing variable
// keeps the spelling of its first definition but takes the new kind. A null value counts as empty
// text.
int set_variable_wide(const wchar_t *name, const wchar_t *value, int kind, int quote)
{
    std::wstring key = name;
    int number = lookup(key);
    if (number < 0) {
        store.push_back(variable{key, VAR_INTEGER, 0, {}, {}});
        number = (int)store.size() - 1;
    }
    variable &v = store[(size_t)number];
    v.kind = kind;
    std::wstring text = value ? value : L"";
    if (quote)
        text = quoted(text, L'\'');
    // Both text fields are emptied first, so that a change of kind leaves no old text behind in
    // the field no longer used.
    v.narrow.clear();
    v.wide.clear();
    if (kind == VAR_INTEGER)
        v.integer = (int)wcstol(text.c_str(), nullptr, 10);
    else if (kind == VAR_NARROW)
        v.narrow = to_narrow(text);
    else
        v.wide = text;
    return number;
}

int set_variable(const char *name, const char *value, int kind, int quote)
{
    // Name and value are copied before the store is touched, so a value that points into a stored
    // variable survives a reallocation.
    std::wstring wname = to_wide(name), wvalue = to_wide(value);
    return set_variable_wide(wname.c_str(), wvalue.c_str(), kind, quote);
}

int set_variable_int(const char *name, long value)
{
    char text[32];
    snprintf(text, sizeof text, "%ld", value);
    return set_variable(name, text, VAR_INTEGER, 0);
}

// The pointer is good only until the store next changes. A number out of range, including the -1
// of a failed lookup, gives null.
const variable *variable_at(int number)
{
    return number >= 0 && (size_t)number < store.size() ? &store[(size_t)number] : nullptr;
}

int variable_count(void)
{
    return (int)store.size();
}

// Renders whichever field the kind selects; an unknown number gives empty text.
std::string variable_text(int number)
{
    const variable *v = variable_at(number);
    if (!v)
        return "";
    if (v->kind == VAR_INTEGER)
        return std::to_string(v->integer);
    if (v->kind == VAR_NARROW)
        return v->narrow;
    return to_narrow(v->wide);
}

// Tries the store, then the environment, then a name made of two parts joined by "$". Returns -1
// if all three fail.
int find_variable(const wchar_t *name)
{
    std::wstring key = name;
    int number = lookup(key);
    if (number >= 0)
        return number;
    std::string narrow_name = to_narrow(key);
    // The environment value is stored as a narrow variable, so the next reference finds it in the
    // store and does not ask the environment again.
    if (const char *env = getenv(narrow_name.c_str()))
        return set_variable(narrow_name.c_str(), env, VAR_NARROW, 0);
    size_t dollar = key.find(L'$');
    if (dollar != std::wstring::npos) {
        // Splits at the first "$" and recurses, so A$B$C is A followed by B$C. With A = ab and B =
        // 1, the name A$B yields ab1. The first result is kept as an index because resolving the
        // second part may grow the store.
        int first = find_variable(key.substr(0, dollar).c_str());
        int second = first >= 0 ? find_variable(key.substr(dollar + 1).c_str()) : -1;
        if (first >= 0 && second >= 0) {
            std::string joined = variable_text(first) + variable_text(second);
            return set_variable(narrow_name.c_str(), joined.c_str(), VAR_NARROW, 0);
        }
    }
    return -1;
}

// Resets the store to the built-in variables; anything the user defined or the environment
// supplied is dropped.
void init_variables(void)
{
    store.clear();
    store.reserve(40);
    set_variable("SQLState", "OK", VAR_NARROW, 0);
    set_variable("NRVerror", "OK", VAR_NARROW, 0);
    set_variable("cliver", "", VAR_NARROW, 0);
    set_variable("sysver", "", VAR_NARROW, 0);
    set_variable("NumRows", "0", VAR_NARROW, 0);
    set_variable("NumColumns", "0", VAR_INTEGER, 0);
    for (const char *name : {"Col1", "Col2", "Col3", "Col4", "Col5", "QueryNumber", "CompileTime", "ExecuteTime",
                             "FirstRowTime", "TotalTime"})
        set_variable(name, "0", VAR_INTEGER, 0);
    // The Str variables hold their value with the quotes already in it, hence the quote argument
    // of 0.
    set_variable("SQLStateStr", "'OK'", VAR_NARROW, 0);
    set_variable("NRVerrorStr", "'OK'", VAR_NARROW, 0);
    for (const char *name : {"Col1Str", "Col2Str", "Col3Str", "Col4Str", "Col5Str"})
        set_variable(name, "''", VAR_WIDE, 0);
    set_variable("cliverStr", "''", VAR_NARROW, 0);
    set_variable("sysverStr", "''", VAR_NARROW, 0);
}

void remove_positional_variables(void)
{
    std::erase_if(store, [](const variable &v) { return is_positional(v.name); });
}

// Copies the defaults of key k into the positional variables until the first missing number. For k
// = 3, a variable 3_def_1 holding abc sets 1 to abc and 1Str to 'abc'.
void set_key_defaults(int k)
{
    for (int m = 1;; ++m) {
        char name[32];
        snprintf(name, sizeof name, "%d_def_%d", k, m);
        std::wstring wname = to_wide(name);
        int number = lookup(wname);
        if (number < 0)
            break;
        std::string value = variable_text(number);
        char digit[32], digit_str[32];
        snprintf(digit, sizeof digit, "%d", m);
        snprintf(digit_str, sizeof digit_str, "%dStr", m);
        set_variable(digit, value.c_str(), VAR_NARROW, 0);
        set_variable(digit_str, value.c_str(), VAR_NARROW, 1);
    }
}

// Stores the texts under the names that set_key_defaults looks for; numbering starts at 1 while
// the array starts at 0.
void define_key_defaults(int k, const char *const *texts, int count)
{
    for (int m = 1; m <= count; ++m) {
        char name[32];
        snprintf(name, sizeof name, "%d_def_%d", k, m);
        set_variable(name, texts[m - 1], VAR_NARROW, 0);
    }
}

// Splits the line into at most nine arguments at blanks, tabs, line ends and semicolons. Text
// outside double quotes is upper-cased and text inside is kept as typed, so abc "x y";d gives ABC,
// x y and D. A null line gives no arguments.
std::vector<std::string> parse_key_arguments(const char *line)
{
    std::vector<std::string> arguments;
    const char *p = line ? line : "";
    while (*p && arguments.size() < 9) {
        while (*p == ' ' || *p == ';' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        if (!*p)
            break;
        std::string argument;
        bool in_quotes = false;
        while (*p) {
            if (*p == '"') {
                // Inside quotes a doubled quote stands for one quote character and does not close
                // the quoted part.
                if (in_quotes && p[1] == '"') {
                    argument += '"';
                    p += 2;
                    continue;
                }
                // Quotes only switch the mode, so quoted and unquoted pieces join into one
                // argument: a"b c"d becomes Ab cD. An empty pair "" still counts as an argument.
                in_quotes = !in_quotes;
                ++p;
                continue;
            }
            if (!in_quotes && (*p == ' ' || *p == ';' || *p == '\t' || *p == '\n' || *p == '\r'))
                break;
            argument += in_quotes ? *p : (char)toupper((unsigned char)*p);
            ++p;
        }
        arguments.push_back(argument);
    }
    return arguments;
}

void apply_key_arguments(int k, const char *arguments)
{
    // The order matters: old arguments go first so none linger from an earlier key, then defaults
    // are set, then given arguments overwrite them. With two defaults and one argument, 1 comes
    // from the line and 2 keeps its default.
    remove_positional_variables();
    set_key_defaults(k);
    std::vector<std::string> given = parse_key_arguments(arguments);
    for (size_t i = 0; i < given.size(); ++i) {
        char digit[32], digit_str[32];
        snprintf(digit, sizeof digit, "%zu", i + 1);
        snprintf(digit_str, sizeof digit_str, "%zuStr", i + 1);
        set_variable(digit, given[i].c_str(), VAR_NARROW, 0);
        set_variable(digit_str, given[i].c_str(), VAR_NARROW, 1);
    }
}

// Copies the text and replaces $name and ${name} outside single quotes; double quotes do not
// prevent replacement. With X = 5, '$X' $X becomes '$X' 5. Inserted values are not scanned again,
// so a "$" or quote in a value has no further effect.
std::string substitute_text(const std::string &text)
{
    std::string out;
    bool in_single = false, in_double = false;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\'' && !in_double) {
            // A doubled quote is copied whole and leaves the quote state as it was.
            if (i + 1 < text.size() && text[i + 1] == '\'') {
                out += "''";
                i += 2;
                continue;
            }
            in_single = !in_single;
        } else if (c == '"' && !in_single) {
            if (i + 1 < text.size() && text[i + 1] == '"') {
                out += "\"\"";
                i += 2;
                continue;
            }
            in_double = !in_double;
        } else if (c == '$' && !in_single) {
            std::string name;
            size_t end = i + 1;
            if (end < text.size() && text[end] == '{') {
                // Counting depth lets braces nest inside the name. The braced form also admits
                // "$", so ${A$B} reaches the joining step of find_variable. Without a closing
                // brace the name runs to the end of the text.
                int depth = 1;
                size_t j = end + 1;
                for (; j < text.size(); ++j) {
                    if (text[j] == '{')
                        ++depth;
                    else if (text[j] == '}' && --depth == 0)
                        break;
                }
                name = text.substr(end + 1, j - end - 1);
                end = j < text.size() ? j + 1 : j;
            } else {
                while (end < text.size() && (isalnum((unsigned char)text[end]) || text[end] == '_'))
                    ++end;
                name = text.substr(i + 1, end - i - 1);
            }
            std::wstring wname = to_wide(name.c_str());
            // An unknown or empty name adds nothing to the output, so the reference disappears.
            int number = name.empty() ? -1 : find_variable(wname.c_str());
            if (number >= 0)
                out += variable_text(number);
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

void substitute_variables(void)
{
    // Commands without a "$" are left untouched and are not rebuilt.
    if (!submit.command || !strchr(submit.command, '$'))
        return;
    std::string text = substitute_text(submit.command);
    set_command(text.c_str());
}

// Compares as numbers only if both sides are whole integers, blanks around them allowed; otherwise
// as text without regard to case. So 10 is greater than 9, but 10 sorts before 9a. The result is
// -1, 0 or 1.
int compare_values(const char *left, const char *right)
{
    long a = 0, b = 0;
    int used_a = -1, used_b = -1;
    // %n records how far the scan got, and a terminator at that point proves that nothing follows
    // the number.
    if (sscanf(left, " %ld %n", &a, &used_a) == 1 && used_a >= 0 && left[used_a] == 0 &&
        sscanf(right, " %ld %n", &b, &used_b) == 1 && used_b >= 0 && right[used_b] == 0)
        return a < b ? -1 : a > b ? 1 : 0;
    std::wstring wa = to_wide(left), wb = to_wide(right);
    int r = wide_compare_nocase(wa.c_str(), wb.c_str());
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}
