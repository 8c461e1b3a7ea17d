// Splitting texts into parts, command lines into words, and indenting lines.
#include "libs/clientutil/utiltext.h"

#include <cstring>

namespace {

constexpr int kMaxCommandLength = 10000;
constexpr const char *kCommandTooLong = "Command too long.\n";

// Takes over part: it is stored for the caller, or freed when the caller passed no address for it.
void store_part(char **address, char *part)
{
    if (address)
        *address = part;
    else
        safe_free(part);
}

} // namespace

// Splits at the first separator and trims the blanks around it, so " a : b " at a colon gives "a"
// and "b". Without a separator the text from its first non-blank goes left, trailing blanks
// included, and right gets its default. Both results are new blocks, or null where a null default
// is used.
void split_at_separator(char *text, char **left, char **right, const char *default_left, const char *default_right,
                        char separator)
{
    char *p = text;
    while (*p && is_blank_char(static_cast<unsigned char>(*p)))
        ++p;
    // strchr would find the terminator for a zero separator, and rest would then start beyond the
    // text, so zero means no split.
    char *sep = separator ? strchr(text, separator) : nullptr;
    if (!sep) {
        store_part(left, str_dup(p));
        store_part(right, str_dup(default_right));
        return;
    }
    char *end = sep;
    while (end > p && is_blank_char(static_cast<unsigned char>(end[-1])))
        --end;
    // A left side with nothing in it selects both defaults, whatever follows the separator.
    if (end <= p) {
        store_part(left, str_dup(default_left));
        store_part(right, str_dup(default_right));
        return;
    }
    store_part(left, str_ndup(p, static_cast<int>(end - p)));
    char *rest = sep + 1;
    while (*rest && is_blank_char(static_cast<unsigned char>(*rest)))
        ++rest;
    if (*rest)
        store_part(right, str_dup(str_rtrim(rest)));
    else
        store_part(right, str_dup(default_right));
}

void split_at_colon(char *text, char **left, char **right, const char *default_left, const char *default_right)
{
    split_at_separator(text, left, right, default_left, default_right, ':');
}

char *try_split_command_line(const char *text, int *size, int *count, const char **error)
{
    const size_t length = strlen(text);
    if (length > kMaxCommandLength) {
        if (error)
            *error = kCommandTooLong;
        return nullptr;
    }
    // Every word ends at a blank it consumes or at the end of the text, so
    // the words never take more than the text and one terminator.
    char *work = static_cast<char *>(safe_alloc(static_cast<int>(length) + 1));
    int written = 0;
    int words = 0;
    bool escaped = false;
    char quote = 0;
    const char *p = text;
    while (*p) {
        while (*p && is_blank_char(static_cast<unsigned char>(*p)))
            ++p;
        for (; *p; ++p) {
            const char c = *p;
            // This test comes before those for quotes and blanks, so a protected quote or blank is
            // an ordinary character, inside quotes too.
            if (escaped) {
                work[written++] = c;
                escaped = false;
            } else if (c == '\\') {
                work[written++] = c;
                escaped = true;
            } else if (quote) {
                if (c == quote)
                    quote = 0;
                else
                    work[written++] = c;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (is_blank_char(static_cast<unsigned char>(c))) {
                break;
            } else {
                work[written++] = c;
            }
        }
        work[written++] = '\0';
        ++words;
    }
    // Empty text gives size 0 and count 0 but still a non-null block, so null can only mean that
    // the text was too long.
    char *block = static_cast<char *>(safe_alloc(written));
    memcpy(block, work, static_cast<size_t>(written));
    safe_free(work);
    if (size)
        *size = written;
    if (count)
        *count = words;
    return block;
}

char *split_command_line(const char *text, int *size, int *count)
{
    const char *error = nullptr;
    char *block = try_split_command_line(text, size, count, &error);
    if (!block)
        fatal_exit("%s", error);
    return block;
}

// Builds the pointers and a copy of the words in one block, so a single safe_free releases
// everything.
char **try_command_line_argv(const char *text, const char **error)
{
    int size = 0, count = 0;
    char *words = try_split_command_line(text, &size, &count, error);
    if (!words)
        return nullptr;
    // The limit on the command length also bounds count, which keeps this product well within an
    // int. The pointers come first so that they are aligned.
    const int pointers = (count + 1) * static_cast<int>(sizeof(char *));
    auto *vector = static_cast<char **>(safe_alloc(pointers + size));
    char *copy = reinterpret_cast<char *>(vector) + pointers;
    memcpy(copy, words, static_cast<size_t>(size));
    for (int i = 0; i < count; ++i) {
        vector[i] = copy;
        copy += strlen(copy) + 1;
    }
    vector[count] = nullptr;
    safe_free(words);
    return vector;
}

char **command_line_argv(const char *text)
{
    const char *error = nullptr;
    char **vector = try_command_line_argv(text, &error);
    if (!vector)
        fatal_exit("%s", error);
    return vector;
}

// Counts the insertions in a first pass and copies in a second. With the prefix "> " the text
// "a\n\nb" has two insertions and becomes "> a\n\n> b", 8 characters long. Empty or null text
// gives the prefix alone, and a negative length means up to the terminator.
int indent_lines(const char *prefix, const char *text, int length, char **result, int *result_length)
{
    if (!prefix)
        prefix = "";
    if (!text) {
        text = "";
        length = 0;
    }
    const int n = length < 0 ? static_cast<int>(strlen(text)) : length;
    const int prefix_length = static_cast<int>(strlen(prefix));
    // A line gets the prefix when it has something in it; a NUL byte does
    // not count as something.
    auto starts_line = [&](int i) {
        if (i >= n)
            return i == 0;
        if (text[i] == '\n' || text[i] == '\0')
            return i == 0 && text[i] != '\n';
        return i == 0 || text[i - 1] == '\n';
    };
    int insertions = 0;
    // The extra condition runs the loop once for empty text, which still receives a prefix; the
    // copying loop must use the same bounds.
    for (int i = 0; i < n || i == 0; ++i)
        insertions += starts_line(i);
    const int capacity = n + insertions * prefix_length + 1;
    char *out = static_cast<char *>(safe_alloc(capacity));
    int written = 0;
    int inserted = 0;
    for (int i = 0; i < n || i == 0; ++i) {
        if (starts_line(i)) {
            memcpy(out + written, prefix, static_cast<size_t>(prefix_length));
            written += prefix_length;
            ++inserted;
        }
        if (i < n)
            out[written++] = text[i];
    }
    // Both passes ask starts_line, and the output size rests on their agreeing.
    if (inserted != insertions || written + 1 != capacity)
        fatal_exit("Block alignment problem.\n");
    out[written] = '\0';
    if (result_length)
        *result_length = written;
    store_part(result, out);
    return written;
}
