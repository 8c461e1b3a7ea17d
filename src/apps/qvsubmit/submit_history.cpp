// The numbered statement history and the line source with its C-shell style
// editing: "!" locators with ":" modifiers, "^l^r" quick substitution, "$f"
// function keys and the "$h"/"$H" listings.
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "apps/qvsubmit/submit.h"
#include "libs/clientutil/logsink.h"

namespace {

// Entries are NUL-terminated texts one after another, oldest first. Numbers
// run on without gaps; dropped entries take their numbers with them.
struct history_buffer {
    // Owned heap block; null means that no history exists yet, which is what the other functions
    // test for.
    char *bytes = nullptr;
    // Bytes available for entries, not counting the four spare ones allocated beyond it.
    int capacity = 0;
    // Bytes in use including terminators, and so the offset at which the next entry is written.
    int end = 0;
    // Number of the entry at offset 0. Adding count and subtracting 1 gives the newest number, so
    // the two must change together when an entry is dropped.
    int oldest = 1;
    int count = 0;
};

history_buffer history;

// Entries have no index, so reaching one means stepping over all those before it. The index counts
// from 0 and is not checked here; history_entry does that first.
const char *entry_at(int index)
{
    const char *p = history.bytes;
    for (int i = 0; i < index; ++i)
        p += strlen(p) + 1;
    return p;
}

// Needs at least one entry. With "a" and "bc" stored, end is 5; dropping "a" moves three bytes
// down, sets end to 3 and clears the two bytes left over.
void drop_oldest(void)
{
    int length = (int)strlen(history.bytes) + 1;
    // Source and destination overlap whenever the remaining entries are longer than the dropped
    // one, so memcpy would not do.
    memmove(history.bytes, history.bytes + length, (size_t)(history.end - length));
    history.end -= length;
    memset(history.bytes + history.end, 0, (size_t)length);
    ++history.oldest;
    --history.count;
}

}  // namespace

int history_create(void)
{
    if (history.bytes)
        return 1;
    // Four spare bytes keep the last entry's terminator inside the block.
    history.bytes = (char *)calloc(1, HISTORY_CAPACITY + 4);
    if (!history.bytes)
        return 0;
    history.capacity = HISTORY_CAPACITY;
    history.end = 0;
    history.oldest = 1;
    history.count = 0;
    return 1;
}

// Numbering starts again at 1 afterwards, and pointers obtained from history_entry become invalid.
// The next read_line creates a new buffer.
void history_reset(void)
{
    free(history.bytes);
    history = history_buffer{};
}

// Neither argument may point into the history itself, because growing the block or dropping
// entries moves the bytes before they are copied.
void history_add(const char *text, const char *suffix)
{
    if (!history.bytes)
        return;
    int needed = (int)(strlen(text) + strlen(suffix) + 1);
    // A command larger than the whole buffer enlarges it to exactly the size needed. The loop
    // further down then drops every older entry, leaving this command alone in the history.
    if (needed > history.capacity) {
        char *grown = (char *)realloc(history.bytes, (size_t)needed + 4);
        if (!grown) {
            log_printf(LOG_ERROR, "Warning: command was so long we don't have the memory available to save it in\n"
                                  "the command history.\n");
            // A failed realloc leaves the old block valid, so earlier entries survive and the
            // command simply gets no number.
            return;
        }
        memset(grown + history.capacity, 0, (size_t)(needed + 4 - history.capacity));
        history.bytes = grown;
        history.capacity = needed;
    }
    // Ends at the latest with an empty buffer, where end is 0 and needed is no more than capacity.
    while (history.count > 0 && history.end + needed > history.capacity)
        drop_oldest();
    char *p = history.bytes + history.end;
    strcpy(p, text);
    strcat(p, suffix);
    history.end += needed;
    ++history.count;
}

// With oldest 5 and three entries the result is 7. For an empty history it is one less than
// oldest, a number that history_entry rejects.
int history_last_number(void)
{
    return history.oldest + history.count - 1;
}

int history_oldest_number(void)
{
    return history.oldest;
}

// The pointer leads into the buffer and holds only until the next history_add or history_reset.
const char *history_entry(int n)
{
    if (!history.bytes || n < 1 || n < history.oldest || n > history_last_number())
        return nullptr;
    return entry_at(n - history.oldest);
}

// Zero means the newest entry and -1 the one before it, so with 7 as the last number, -2 gives
// entry 5. This differs from a typed "!-1", which entry_numbered resolves to the newest.
const char *history_entry_relative(int n)
{
    if (n > 0)
        return history_entry(n);
    return history_entry(history_last_number() + n);
}

namespace {

// EXPAND_LINE hands the rewritten line to the caller of read_line; EXPAND_DROP means the line was
// dealt with or failed, and another is read.
enum expand_result { EXPAND_LINE, EXPAND_DROP };

// "\n" (or "\N") is a newline and "\\" a backslash; other pairs stay.
std::string unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char c = text[i + 1];
            if (c == 'n' || c == 'N') {
                out += '\n';
                ++i;
                continue;
            }
            // Consuming both characters keeps the second backslash from pairing with what follows:
            // two backslashes and an "n" give a backslash and an "n", not a newline.
            if (c == '\\') {
                out += '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Replaces the first (or every) occurrence of from; false when none.
bool substitute(std::string &text, const std::string &from, const std::string &to, bool global)
{
    bool any = false;
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Skipping the inserted text keeps a global change of "id" to "table_id" from matching its
        // own result for ever. The search text must not be empty; apply_modifiers rejects that
        // beforehand.
        at += to.size();
        any = true;
        if (!global)
            break;
    }
    return any;
}

// Screen lines an entry takes at 80 columns.
int screen_lines(const char *entry)
{
    int lines = 0;
    const char *p = entry;
    while (*p) {
        const char *nl = strchr(p, '\n');
        size_t length = nl ? (size_t)(nl - p) : strlen(p);
        // Rounds up: 80 characters take one line and 81 take two. An empty line gives 0 here and
        // is counted as 1 below.
        int n = (int)((length + 79) / 80);
        lines += n < 1 ? 1 : n;
        p += length + (nl ? 1 : 0);
    }
    return lines < 1 ? 1 : lines;
}

void list_history(FILE *input, int start)
{
    // The start may be below the oldest number, or even negative, when "$h" asks for ten entries
    // and fewer exist.
    if (start < history.oldest)
        start = history.oldest;
    int lines = 0;
    for (int n = start; n <= history_last_number(); ++n) {
        const char *entry = history_entry(n);
        int taken = screen_lines(entry);
        // The pause comes before an entry that would pass 24 lines, so an entry is not split
        // across pages.
        if (lines + taken > 24) {
            ask_user(input, stdout, nullptr);
            lines = 0;
        }
        lines += taken;
        log_printf(LOG_NOTE, "%d %s", n, entry);
    }
    fflush(stderr);
}

void list_function_keys(void)
{
    for (int i = 1; i <= SUBMIT_FUNCTION_KEYS; ++i) {
        const char *text = get_function_key(i);
        // The remainder turns the highest key number into 0, so the last key is listed as F0.
        if (text && *text)
            log_printf(LOG_NOTE, "F%d %s\n", i % SUBMIT_FUNCTION_KEYS, text);
    }
}

expand_result expand_dollar(std::string &line, FILE *input)
{
    if (line.size() >= 2 && (line[1] == 'f' || line[1] == 'F')) {
        if (line.size() == 2) {
            list_function_keys();
            return EXPAND_DROP;
        }
        if (!isdigit((unsigned char)line[2])) {
            log_printf(LOG_ERROR, "Bad Function Key\n");
            return EXPAND_DROP;
        }
        int key = line[2] - '0';
        const char *text = get_function_key(key);
        // The key and the rest of the line leave through submit, beside the returned text: "$f4
        // abc" sets key 4 and arguments " abc". The copy belongs to submit until the next
        // read_line frees it.
        submit.key_number = key;
        submit.key_arguments = strdup(line.c_str() + 3);
        line = std::string(text ? text : "") + "\n";
        return EXPAND_LINE;
    }
    if (line == "$h") {
        // Ten entries inclusive: with 25 as the newest number, listing starts at 16.
        list_history(input, history_last_number() - 9);
        return EXPAND_DROP;
    }
    if (line == "$H") {
        list_history(input, history.oldest);
        return EXPAND_DROP;
    }
    log_printf(LOG_ERROR, "No such variable\n");
    return EXPAND_DROP;
}

// The located entry, then the modifiers and any appended text from rest.
expand_result apply_modifiers(std::string &line, std::string text, const std::string &rest)
{
    size_t p = 0;
    bool print_only = false;
    int assign_key = -1;
    // The remembered substitution lives for this call only, so "&" needs an earlier "s" on the
    // same line.
    bool have_previous = false;
    std::string previous_from, previous_to;
    std::string appended;
    bool append = false;

    while (p < rest.size()) {
        if (rest[p] != ':') {
            appended = rest.substr(p);
            append = true;
            break;
        }
        size_t m = p + 1;
        bool global = false;
        // The "g" counts as a prefix only before "s" or "&"; in ":gp" it is no modifier, and "gp"
        // is appended as text.
        if (m < rest.size() && rest[m] == 'g' && m + 1 < rest.size() && (rest[m + 1] == 's' || rest[m + 1] == '&')) {
            global = true;
            ++m;
        }
        char kind = m < rest.size() ? rest[m] : 0;
        if (kind == 's' && m + 1 < rest.size()) {
            // Whatever character follows the "s" is the delimiter, which is how "^l^r^" can share
            // this code. For ":s/l/r/" the old text starts at index 3, the delimiters after it are
            // at 4 and 6, and parsing resumes at 7.
            char delimiter = rest[m + 1];
            size_t from_start = m + 2;
            size_t from_end = rest.find(delimiter, from_start);
            std::string from, to;
            size_t after;
            // Without a second delimiter the replacement stays empty, so ":s/abc" deletes "abc".
            if (from_end == std::string::npos) {
                from = rest.substr(from_start);
                after = rest.size();
            } else {
                from = rest.substr(from_start, from_end - from_start);
                size_t to_end = rest.find(delimiter, from_end + 1);
                if (to_end == std::string::npos) {
                    to = rest.substr(from_end + 1);
                    after = rest.size();
                } else {
                    to = rest.substr(from_end + 1, to_end - from_end - 1);
                    after = to_end + 1;
                }
            }
            // Escapes are resolved after the split, so a backslash does not protect a delimiter.
            from = unescape(from);
            to = unescape(to);
            if (from.empty()) {
                log_printf(LOG_ERROR, "Null search\n");
                return EXPAND_DROP;
            }
            previous_from = from;
            previous_to = to;
            have_previous = true;
            if (!substitute(text, from, to, global)) {
                log_printf(LOG_ERROR, "Modifier failed\n");
                return EXPAND_DROP;
            }
            p = after;
        } else if (kind == '&') {
            if (!have_previous) {
                log_printf(LOG_ERROR, "Null search\n");
                return EXPAND_DROP;
            }
            if (!substitute(text, previous_from, previous_to, global)) {
                log_printf(LOG_ERROR, "Modifier failed\n");
                return EXPAND_DROP;
            }
            p = m + 1;
        } else if (kind == 'p' && !global) {
            print_only = true;
            p = m + 1;
        } else if (kind == 'f' && !global && m + 1 < rest.size() && isdigit((unsigned char)rest[m + 1])) {
            assign_key = rest[m + 1] - '0';
            p = m + 2;
        } else {
            // No modifier: what follows the ":" is appended.
            appended = rest.substr(p + 1);
            // In "!21:p: order by 1;" the second colon is followed by a space, so " order by 1;"
            // lands here and ends the parsing.
            append = true;
            break;
        }
    }

    if (append) {
        // The stored newline is removed so that appended text continues the entry's last line; one
        // is put back below.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        text += unescape(appended);
    }
    if (text.empty() || text.back() != '\n')
        text += '\n';

    if (assign_key >= 0) {
        // Stored without the final newline because expand_dollar adds one when the key is used.
        std::string key_text = text.substr(0, text.size() - 1);
        set_function_key(assign_key, key_text.c_str());
    }
    log_printf(LOG_NOTE, "%s", text.c_str());
    if (print_only) {
        history_add(text.c_str(), "");
        return EXPAND_DROP;
    }
    line = text;
    return EXPAND_LINE;
}

// The entry numbered by the digits from line[from] on (end set past them),
// or null when there is none: a number too large for any entry names none,
// rather than wrapping round to one that exists. With back set the digits
// count back from the command being typed ("!-1" is the newest entry).
const char *entry_numbered(const std::string &line, size_t from, bool back, size_t *end)
{
    int64_t n = 0;
    bool too_large = false;
    *end = from;
    for (; *end < line.size() && isdigit((unsigned char)line[*end]); ++*end) {
        n = n * 10 + (line[*end] - '0');
        // Holding the value at INT_MAX keeps a long run of digits from overflowing, while the loop
        // still moves end past all of them.
        if (n > INT_MAX) {
            too_large = true;
            n = INT_MAX;
        }
    }
    if (too_large)
        return nullptr;
    // With 7 as the newest number, "!-1" gives 7 and "!-7" gives 1; "!-8" gives 0 and is refused.
    int64_t number = back ? int64_t(history_last_number()) + 1 - n : n;
    if (number < 1 || number > INT_MAX)
        return nullptr;
    return history_entry(static_cast<int>(number));
}

expand_result expand_bang(std::string &line)
{
    const char *entry = nullptr;
    size_t rest_at;
    if (line.compare(0, 2, "!!") == 0) {
        entry = history_entry(history_last_number());
        rest_at = 2;
    } else if (line.compare(0, 2, "!:") == 0) {
        entry = history_entry(history_last_number());
        // The colon stays in the rest, where apply_modifiers expects it.
        rest_at = 1;
    } else if (line.size() > 1 && isdigit((unsigned char)line[1])) {
        entry = entry_numbered(line, 1, false, &rest_at);
    } else if (line.size() > 2 && line[1] == '-' && isdigit((unsigned char)line[2])) {
        entry = entry_numbered(line, 2, true, &rest_at);
    } else {
        // A prefix stops at the first colon, so it cannot contain one. A lone "!" has an empty
        // prefix, which matches the newest entry.
        size_t colon = line.find(':', 1);
        rest_at = colon == std::string::npos ? line.size() : colon;
        std::string prefix = unescape(line.substr(1, rest_at - 1));
        if (history.bytes) {
            for (int n = history_last_number(); n >= history.oldest; --n) {
                const char *candidate = history_entry(n);
                if (strncmp(candidate, prefix.c_str(), prefix.size()) == 0) {
                    entry = candidate;
                    break;
                }
            }
        }
        if (!entry) {
            log_printf(LOG_ERROR, "Not found\n");
            return EXPAND_DROP;
        }
    }
    if (!entry) {
        log_printf(LOG_ERROR, "No Record\n");
        return EXPAND_DROP;
    }
    // The entry is copied into a string here, so a later history_add for ":p" cannot disturb it.
    return apply_modifiers(line, entry, line.substr(rest_at));
}

// The line must not be empty and must begin with "!", "$" or "^"; read_line checks this before
// calling.
expand_result expand_line(std::string &line, FILE *input)
{
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (line[0] == '$')
        return expand_dollar(line, input);
    if (line[0] == '^') {
        const char *entry = history_entry(history_last_number());
        if (!entry) {
            log_printf(LOG_ERROR, "No Record\n");
            return EXPAND_DROP;
        }
        // "^l^r^" is "!!:s^l^r^".
        return apply_modifiers(line, entry, ":s" + line);
    }
    return expand_bang(line);
}

// One physical line, whole, with its newline when it had one.
bool read_physical_line(std::string *line, FILE *input)
{
    line->clear();
    char chunk[1000];
    // Lines longer than the chunk are joined over several reads. A last line without a newline
    // still counts as read, and the following call returns false.
    while (fgets(chunk, sizeof chunk, input)) {
        line->append(chunk);
        if (!line->empty() && line->back() == '\n')
            return true;
    }
    return !line->empty();
}

}  // namespace

// Returns 1 with a line, or 0 at end of input or when no history buffer can be allocated.
int read_line(std::string *line, FILE *input, char prompt, int add_to_history, int expand)
{
    if (!history.bytes && !history_create()) {
        log_printf(LOG_ERROR, "Can't allocate history buffer\n");
        return 0;
    }
    // Key data from the previous call ends here, so a caller must use or copy the arguments before
    // reading again.
    free(submit.key_arguments);
    submit.key_arguments = nullptr;
    submit.key_number = -1;
    for (;;) {
        // Prompts appear for standard input only, and go to stderr so that they do not mix with
        // results on stdout.
        if (input == stdin) {
            fputc(prompt, stderr);
            fflush(stderr);
        }
        if (!read_physical_line(line, input))
            return 0;
        if (add_to_history)
            history_add(line->c_str(), "");
        if (!expand || line->empty() || ((*line)[0] != '!' && (*line)[0] != '$' && (*line)[0] != '^'))
            return 1;
        if (expand_line(*line, input) == EXPAND_LINE)
            return 1;
    }
}
