// Splitting commands into words and matching them against the keyword tables.
//
// A pattern's letters before "/" are the shortest accepted abbreviation; the
// word may run on into the letters after it but not past them.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "apps/qvsubmit/submit.h"

// Turns a command line into an array of entries, each a keyword, a number, a plain word or a
// separator. parse_words copies the text, lets next_word cut the copy into pieces in place, and
// looks each word up in the table the caller passes. A keyword's code is its position in its
// table, so inserting or moving a pattern changes the codes after it. The copy and the array are
// shared by all parses, so a new parse overwrites the results of the last one.
const char *const command_keywords[] = {
    "q/uit",     "con/nect", "set/",     "help/",       "?/",          "disc/onnect", "incl/ude",
    "commit/",   "rollback/", "work/",   "stdin/",      "endincl/ude", "show/",       "goto/",
    "x",         "insert/",  "update/",  "delete/",     "statistics/", "x",           "x",
    "x",         "x",        "x",        "x",           "export/",     "import/",     "from/",
    "explain/",  "picture/", "diagnose/", "select/",    "edit/",       "whenever/",   "desc/ribe",
    "setvar/",   "",
};

const char *const set_keywords[] = {
    "maxc/har",  "maxr/ows", "colb/reak", "page/halt", "prep/are",  "mode/",   "transact/ion",
    "auto/commit", "ascii/", "rep/eat",   "qname/",    "out/put",   "time/stamp", "row/s",
    "nul/l",     "stdout/",  "stderr/",   "mon/itor",  "exp/lain",  "sec/onds", "min/utes",
    "hour/s",    "head/er",  "on/",       "off/",      "column/s",  "plus/",   "pict/ure",
    "echo/",     "inter/val", "translate/", "kanji/",  "format/",   "wide/",   "vert/ical",
    "monplus/",  "all/",     "allplus/",  "stop/iferror", "var/s",  "syntax/", "lockrep/eat",
    "hex/",      "ascii96/", "editor/",   "printcomments/", "narrow/", "blank/lineterm", "notrim/",
    "trim/",     "qnum/",    "hmss/",     "diagnose/", "",
};

// "stat" matches the third pattern, while "stats" fails there because its fifth letter would have
// to be "i", and goes on to match "stats/".
const char *const show_keywords[] = {
    "table/s", "column/s", "stat/istics", "tstat/s", "stats/", "var/s", "schema/s", "err/or", "",
};

const char *const connect_keywords[] = {"to/", "user/", "using/", "pass/word", ""};

const char *const help_keywords[] = {
    "help/", "opt/ions", "edit/ing", "in/put", "out/put", "form/at", "us/age", "all/", "q/uery", "scr/ipt", "",
};

const char *const if_keywords[] = {"if/", ""};

// Holds just the empty string that ends every table, so no word is taken as a keyword.
const char *const no_keywords[] = {""};

// For "con/nect" the minimum is 3: "con" and "conn" match, "co" is too short, and "connects" fails
// because the pattern runs out first. Case is ignored.
int keyword_matches(const char *word, const char *pattern)
{
    const char *slash = strchr(pattern, '/');
    size_t minimum = slash ? (size_t)(slash - pattern) : strlen(pattern);
    size_t length = strlen(word);
    if (length < minimum)
        return 0;
    // Walk the pattern with its "/" left out; every letter of the word must
    // find its counterpart.
    const char *p = pattern;
    for (size_t i = 0; i < length; ++i, ++p) {
        if (*p == '/')
            ++p;
        if (!*p || tolower((unsigned char)word[i]) != tolower((unsigned char)*p))
            return 0;
    }
    return 1;
}

// The first matching pattern wins, so order matters where patterns overlap. The table must end
// with an empty string, or the loop runs past it.
int keyword_code(const char *word, const char *const *table)
{
    for (int code = 0; table[code][0]; ++code) {
        if (keyword_matches(word, table[code]))
            return code;
    }
    return -1;
}

// Gives the full keyword without its "/": "con/nect" becomes "connect".
std::string keyword_name(const char *pattern)
{
    std::string name;
    for (; *pattern; ++pattern) {
        if (*pattern != '/')
            name += *pattern;
    }
    return name;
}

namespace {

// The parser's copy of the command and its entry array live for the process
// and are reused by every parse.
char *parse_copy = nullptr;
// Both sizes only grow, so a shorter command reuses the memory of a longer one.
size_t parse_copy_size = 0;
int entry_capacity = 0;

int separator_index(const char *separators, char c)
{
    // strchr would find the terminator of the separator list itself, so the end of the text has to
    // be ruled out first.
    if (!c)
        return -1;
    const char *at = strchr(separators, c);
    return at ? (int)(at - separators) : -1;
}

}  // namespace

// Word pointers in the entries lead into the parser's copy, so they hold only until the next
// parse.
word_entry *word_list = nullptr;

const char *parse_base(void)
{
    return parse_copy;
}

// Returns the next word, or null if a separator or the end comes first, and moves the cursor past
// the separator. The text is changed in place, with zeros written over separators. The separator
// list must start with a blank, because index 0 is handled as one.
char *next_word(char **cursor, const char *separators, int *separator)
{
    char *p = *cursor;
    // White space and block comments before the word.
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v')
            ++p;
        if (p[0] == '/' && p[1] == '*') {
            char *end = strstr(p + 2, "*/");
            // An unclosed comment swallows the rest of the text. After a closed one the loop looks
            // for more white space or another comment.
            p = end ? end + 2 : p + strlen(p);
            continue;
        }
        break;
    }
    char *word = p;
    while (*p) {
        if (*p == '\'') {
            // A quoted part is one piece of the word; a doubled quote stays inside it.
            ++p;
            while (*p) {
                if (*p == '\'' && p[1] == '\'') {
                    p += 2;
                } else if (*p == '\'') {
                    ++p;
                    break;
                } else {
                    ++p;
                }
            }
            continue;
        }
        int index = separator_index(separators, *p);
        if (index < 0) {
            ++p;
            continue;
        }
        char *end = p;
        if (index == 0) {
            // Blanks before a real separator belong to it.
            char *q = p;
            // With separators " ," the text "a  ,b" gives the word a and separator 1, the comma,
            // with the cursor on b. In "a  b" no real separator follows, so the run of blanks
            // counts as one separator 0 and its last blank becomes the end.
            while (*q == ' ')
                *q++ = 0;
            int next = separator_index(separators, *q);
            if (next > 0) {
                index = next;
                end = q;
            } else {
                end = q - 1;
            }
        }
        *end = 0;
        *cursor = end + 1;
        *separator = index;
        return *word ? word : nullptr;
    }
    *cursor = p;
    *separator = WORD_END;
    return *word ? word : nullptr;
}

// Fills word_list and returns the number of entries, or 0 when memory runs out. A negative
// max_entries means no limit.
int parse_words(const char *text, const char *const *table, const char *separators, int max_entries)
{
    size_t length = strlen(text);
    if (length + 1 > parse_copy_size) {
        // The result goes to a separate pointer, so the old buffer and its size stay usable if
        // realloc fails.
        char *grown = (char *)realloc(parse_copy, length + 1);
        if (!grown) {
            fputs("Parse: can't alloc", stdout);
            return 0;
        }
        parse_copy = grown;
        parse_copy_size = length + 1;
    }
    // Line ends become blanks one for one, so offsets into the copy are also offsets into the
    // caller's text.
    for (size_t i = 0; i <= length; ++i)
        parse_copy[i] = text[i] == '\n' ? ' ' : text[i];

    int count = 0;
    // Appends an entry, growing the array from 100 to 200 to 400 and so on; false means that
    // memory ran out.
    auto add = [&](const word_entry &entry) -> bool {
        if (count >= entry_capacity) {
            // Doubling keeps a command of millions of words linear.
            int capacity = entry_capacity < 100 ? 100 : entry_capacity * 2;
            word_entry *grown = (word_entry *)realloc(word_list, sizeof(word_entry) * (size_t)capacity);
            if (!grown) {
                fputs("Parse: can't alloc", stdout);
                return false;
            }
            word_list = grown;
            entry_capacity = capacity;
        }
        word_list[count++] = entry;
        return true;
    };

    char *cursor = parse_copy;
    for (;;) {
        // Callers that look only at the first words stop early: a command
        // of many megabytes is not split whole for them.
        if (max_entries >= 0 && count >= max_entries)
            return count;
        // The limit is tested only between words, and a word brings its separator along, so a
        // limit of 1 on "set x" returns 2 entries. Such an early return adds no closing WORD_END
        // entry.
        int separator = WORD_END;
        char *word = next_word(&cursor, separators, &separator);
        // Nothing left to read: one closing entry is added. A word that runs up to the end has
        // already brought a WORD_END of its own, so "quit" gives three entries.
        if (!word && separator == WORD_END) {
            if (!add({WORD_SEPARATOR, WORD_END, -1, nullptr, cursor - parse_copy}))
                return 0;
            return count;
        }
        if (word) {
            word_entry entry{WORD_PLAIN, WORD_END, -1, word, word - parse_copy};
            // Keywords are tried before numbers. A keyword entry gives up its offset for 0, and a
            // plain word keeps it.
            int code = keyword_code(word, table);
            if (code >= 0) {
                entry.kind = WORD_KEYWORD;
                entry.keyword = code;
                entry.number_or_offset = 0;
            } else if (isdigit((unsigned char)word[0])) {
                // Only the first character decides, and conversion stops at the first character
                // that doesn't fit: 0x1F gives 31 and 12ab gives 12. The word pointer still holds
                // the full text.
                entry.kind = WORD_NUMBER;
                if (word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
                    entry.number_or_offset = strtoll(word + 2, nullptr, 16);
                else
                    entry.number_or_offset = strtoll(word, nullptr, 10);
            }
            if (!add(entry))
                return 0;
        }
        // A separator entry records the position just after the separator, where the next word is
        // looked for.
        if (!add({WORD_SEPARATOR, separator, -1, nullptr, cursor - parse_copy}))
            return 0;
    }
}
