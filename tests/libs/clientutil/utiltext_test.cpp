/*
 * Checks the text helpers: blank handling, quoting, tokenizing, splitting, indenting, string
 * blocks and byte fields. The tests are largely tables of input and expected text run through one
 * loop. Functions that return a new text are read through take, which also frees it, while those
 * that edit in place or cut tokens get a writable array or a std::string copy. Tokenizers share a
 * cursor that each call moves on, so the order of the calls in those tests matters. Inputs that
 * end the process run as death tests, beside try_ variants that report the same message through a
 * pointer.
 */
#include "libs/clientutil/utiltext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string take(char *text)
{
    // Null is mapped to a visible text, because constructing a std::string from null is undefined.
    std::string s = text ? text : "<null>";
    safe_free(text);
    return s;
}

TEST(Blanks, BlankCharactersOnTheLowEightBits)
{
    // Just the low byte counts: 0x120 reduces to 0x20, a space, and 0x7F09 to 0x09, a tab.
    for (int c : {9, 10, 13, 32, 0x120, 0x7F09})
        EXPECT_EQ(is_blank_char(c), 1) << c;
    // Vertical tab (11), form feed (12) and 0xA0 are not blanks here; 0x141 reduces to 0x41, the
    // letter A.
    for (int c : {0, 11, 12, 97, 0xA0, 0x141})
        EXPECT_EQ(is_blank_char(c), 0) << c;
    // An array and not a literal pointer, because the trim shortens the text in place.
    char text[] = "ab \t\r\n ";
    EXPECT_STREQ(str_rtrim(text), "ab");
    EXPECT_EQ(str_rtrim(nullptr), nullptr);
}

// One signature fits the whole family, so a table row can choose the function along with its
// input.
struct SqueezeCase {
    char *(*fn)(const char *);
    const char *input;
    const char *expected;
};

TEST(Blanks, SqueezeFamily)
{
    // Collapsing leaves one space for a run of blanks and drops those at both ends; removing drops
    // the inner ones too. The plain variants squeeze inside quotes as well, while the _unquoted
    // ones copy a quoted stretch unchanged.
    const SqueezeCase cases[] = {
        {str_collapse_blanks, "  a\t b  ", "a b"},
        {str_remove_blanks, "  a\t b  ", "ab"},
        {str_collapse_blanks, "x   'a   b'   y", "x 'a b' y"},
        {str_collapse_blanks_unquoted, "x   'a   b'   y", "x 'a   b' y"},
        {str_collapse_blanks_unquoted, "x  \"a   b\"  y", "x \"a   b\" y"},
        {str_remove_blanks_unquoted, " k = 'v  w' ", "k='v  w'"},
        // An escaped quote does not open a quote.
        {str_collapse_blanks_unquoted, "a\\'  b  'c  d'", "a\\' b 'c  d'"},
        // Inside double quotes a single quote means nothing.
        {str_collapse_blanks_unquoted, "\"it's  ok\"  x", "\"it's  ok\" x"},
        // Trailing blanks go even inside an unclosed quote.
        {str_collapse_blanks_unquoted, "'open  ", "'open"},
        {str_remove_blanks, "", ""},
        {str_remove_blanks, " \t ", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(c.fn(c.input)), c.expected) << c.input;
}

TEST(CaseCopies, AsciiOnlyAndNullSafe)
{
    // 0xE4 and 0xC4 are a lower and upper case pair in Latin-1; both must pass through unchanged,
    // whatever the locale would say.
    EXPECT_EQ(take(str_upper_dup("abz AZ 09\xe4")), "ABZ AZ 09\xe4");
    EXPECT_EQ(take(str_lower_dup("ABZ az 09\xc4")), "abz az 09\xc4");
    // Space and tab become underscores, but the newline stays.
    EXPECT_EQ(take(str_blanks_to_underscores("a b\tc\nd")), "a_b_c\nd");
    EXPECT_EQ(str_upper_dup(nullptr), nullptr);
    EXPECT_EQ(str_lower_dup(nullptr), nullptr);
    EXPECT_EQ(str_blanks_to_underscores(nullptr), nullptr);
}

TEST(PathBasename, LastSlashAfterTheFirstCharacter)
{
    const char *plain = "file.txt";
    // The result points into the input instead of being a copy, so it must not be freed.
    EXPECT_EQ(path_basename(plain), plain);
    // A slash at index 0 does not count as a separator, hence "/x" comes back whole.
    EXPECT_STREQ(path_basename("/x"), "/x");
    EXPECT_STREQ(path_basename("/usr/lib/x.so"), "x.so");
    EXPECT_STREQ(path_basename("dir/"), "");
}

TEST(Quotes, StripQuotes)
{
    // Inside single quotes a backslash stays, outside it is dropped and the next character is
    // kept. A quote of the other kind inside a quoted stretch is plain text, so x'y"z'w gives
    // xy"zw.
    const struct {
        const char *input;
        const char *expected;
    } cases[] = {
        {"'a\\b'", "a\\b"},
        {"\\'a", "'a"},
        {"\"say 'hi'\"", "say 'hi'"},
        {"a\\\\b", "a\\b"},
        {"x'y\"z'w", "xy\"zw"},
        {"'unclosed", "unclosed"},
        {"", ""},
    };
    for (const auto &c : cases) {
        // The text is edited in place, so the case works on a copy. The copy's size() keeps the
        // old length, which is why c_str() is compared.
        std::string buffer = c.input;
        char *end = str_strip_quotes(buffer.data());
        EXPECT_STREQ(buffer.c_str(), c.expected) << c.input;
        // The returned pointer marks the end of the original text, not of the shortened one.
        EXPECT_EQ(end, buffer.data() + strlen(c.input)) << c.input;
    }
    EXPECT_EQ(str_strip_quotes(nullptr), nullptr);
}

TEST(Quotes, CutHashComment)
{
    // A doubled hash stands for one hash and a single one starts the comment. In "a###b" the first
    // two give "#" and the third cuts, leaving "a#".
    EXPECT_EQ(take(str_cut_hash_comment("a##b##c")), "a#b#c");
    EXPECT_EQ(take(str_cut_hash_comment("ab#c")), "ab");
    EXPECT_EQ(take(str_cut_hash_comment("a###b")), "a#");
    EXPECT_EQ(take(str_cut_hash_comment("#")), "");
    EXPECT_EQ(str_cut_hash_comment(nullptr), nullptr);
}

TEST(Quotes, UnescapeIntoFieldAndEscapeNulBytes)
{
    char field[8];
    // The fill with 'x' makes missing padding visible: the text unescapes to six bytes, and the
    // last two of the eight must become NUL.
    memset(field, 'x', sizeof field);
    EXPECT_EQ(unescape_into_field(field, "a\\0b\\\\c\\", 8), 8);
    // Backslash-zero becomes a NUL byte, a doubled backslash becomes one, and the lone backslash
    // at the end is kept.
    const char expected[8] = {'a', '\0', 'b', '\\', 'c', '\\', '\0', '\0'};
    EXPECT_EQ(memcmp(field, expected, 8), 0);

    char narrow[3];
    EXPECT_EQ(unescape_into_field(narrow, "abcdef", 3), 3);
    // A source longer than the field is cut at the width with no terminator, so the length has to
    // be given here.
    EXPECT_EQ(std::string(narrow, 3), "abc");

    // A NUL turns into the two characters backslash and zero. The backslash already in the data is
    // not doubled.
    const char bytes[] = {'a', '\0', '\\', 'b', '\0'};
    EXPECT_EQ(take(escape_nul_bytes(bytes, 5)), "a\\0\\b\\0");
}

// Runs a tokenizer to its end over a private writable copy of the text, which is why text is taken
// by value. Tokens are copied into the vector and not freed; the cursor must be null once the
// tokenizer returns null.
std::vector<std::string> all_tokens(std::string text, char *(*next)(char **))
{
    std::vector<std::string> tokens;
    char *cursor = text.data();
    while (char *token = next(&cursor))
        tokens.emplace_back(token);
    EXPECT_EQ(cursor, nullptr);
    return tokens;
}

TEST(Tokenizers, WordsAndLines)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(all_tokens(" one\ttwo\r\nthree ", str_next_word), (V{"one", "two", "three"}));
    EXPECT_EQ(all_tokens(" \t\r\n ", str_next_word), V{});
    // Carriage returns and empty lines yield no token of their own.
    EXPECT_EQ(all_tokens("\r\nline one\r\n\nline two", str_next_line), (V{"line one", "line two"}));

    char *null_cursor = nullptr;
    EXPECT_EQ(str_next_word(&null_cursor), nullptr);
    EXPECT_EQ(str_next_word(nullptr), nullptr);
}

TEST(Tokenizers, LineQuoted)
{
    // The first newline lies between quotes and does not end the line; the one after d does.
    std::string text = "a 'b\nc' d\n'e\r\n";
    char *cursor = text.data();
    EXPECT_STREQ(str_next_line_quoted(&cursor, '\''), "a 'b\nc' d");
    // An unclosed quote runs to the end of the text.
    EXPECT_STREQ(str_next_line_quoted(&cursor, '\''), "'e\r\n");
    EXPECT_EQ(cursor, nullptr);
}

TEST(Tokenizers, Enclosed)
{
    std::string text = "  (first) [x (second)";
    char *cursor = text.data();
    int found = -1;
    EXPECT_STREQ(str_next_enclosed(&cursor, '(', ')', &found), "first");
    EXPECT_EQ(found, 1);
    // A failed search must leave the cursor where it was, so another pair of delimiters can be
    // tried on the same text. Here "[" comes before "(", so the parentheses do not match, and then
    // "[" matches but has no "]".
    char *before = cursor;
    EXPECT_EQ(str_next_enclosed(&cursor, '(', ')', &found), nullptr);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(cursor, before);
    EXPECT_EQ(str_next_enclosed(&cursor, '[', ']', &found), nullptr);
    EXPECT_EQ(cursor, before);
    // A NUL as the closing character accepts everything up to the end of the text, after which the
    // cursor becomes null.
    EXPECT_STREQ(str_next_enclosed(&cursor, '[', '\0', &found), "x (second)");
    EXPECT_EQ(found, 1);
    EXPECT_EQ(cursor, nullptr);

    std::string blanks = "   ";
    cursor = blanks.data();
    // With nothing but blanks left the cursor does become null, although no text was found. The
    // found pointer may be null.
    EXPECT_EQ(str_next_enclosed(&cursor, '(', ')', nullptr), nullptr);
    EXPECT_EQ(cursor, nullptr);

    std::string last = "(end)";
    cursor = last.data();
    EXPECT_STREQ(str_next_enclosed(&cursor, '(', ')', nullptr), "end");
    // After a closing character at the very end the cursor points at the empty rest, not at null.
    ASSERT_NE(cursor, nullptr);
    EXPECT_STREQ(cursor, "");
}

TEST(Split, AtColon)
{
    // With a colon, both sides are trimmed; without one, the key loses just its leading blanks, so
    // "  key  " gives "key  ". An empty key discards the value too: ":value" yields both defaults.
    // The first colon splits, so "a:b:c" gives "b:c" on the right.
    const struct {
        const char *input;
        const char *left;
        const char *right;
    } cases[] = {
        {"  key :  value  ", "key", "value"},
        {":value", "L", "R"},
        {"   :value", "L", "R"},
        {"key", "key", "R"},
        {"  key  ", "key  ", "R"},
        {"key:", "key", "R"},
        {"key:   ", "key", "R"},
        {"a:b:c", "a", "b:c"},
    };
    for (const auto &c : cases) {
        std::string text = c.input;
        char *left = nullptr, *right = nullptr;
        split_at_colon(text.data(), &left, &right, "L", "R");
        // Defaults are released like parsed texts, so they have to arrive as allocated copies and
        // not as the literals passed in.
        EXPECT_EQ(take(left), c.left) << c.input;
        EXPECT_EQ(take(right), c.right) << c.input;
    }
    std::string text = "k = v";
    char *right = nullptr;
    split_at_separator(text.data(), nullptr, &right, nullptr, nullptr, '=');
    EXPECT_EQ(take(right), "v");
    char *left = nullptr;
    // A non-null start value shows that the call really stores null. The key is empty here, so "v"
    // is dropped in favour of the null default.
    right = reinterpret_cast<char *>(1);
    std::string only = "=v";
    split_at_separator(only.data(), &left, &right, nullptr, nullptr, '=');
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(right, nullptr);
}

// Reads a block of words laid end to end, each closed by its own NUL. The size counts those
// terminators, so an empty word still takes one byte and is returned.
std::vector<std::string> words_of(const char *block, int size)
{
    std::vector<std::string> words;
    for (int pos = 0; pos < size; pos += static_cast<int>(strlen(block + pos)) + 1)
        words.emplace_back(block + pos);
    return words;
}

TEST(Split, CommandLine)
{
    using V = std::vector<std::string>;
    const struct {
        const char *input;
        V words;
    } cases[] = {
        {"a 'b c' \"d\"", {"a", "b c", "d"}},
        {"a 'b c' \"d\" ", {"a", "b c", "d", ""}},
        {"", {}},
        {"  lead", {"lead"}},
        {"x\\ y z", {"x\\ y", "z"}},
        {"say\\'s 'it''s'", {"say\\'s", "its"}},
        {"\"a 'b' c\"", {"a 'b' c"}},
        {"in'side'out", {"insideout"}},
        {"a\tb\r\nc", {"a", "b", "c"}},
    };
    for (const auto &c : cases) {
        int size = -1, count = -1;
        char *block = split_command_line(c.input, &size, &count);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(count, static_cast<int>(c.words.size())) << c.input;
        EXPECT_EQ(words_of(block, size), c.words) << c.input;
        safe_free(block);

        char **argv = command_line_argv(c.input);
        V from_argv;
        // The array is ended by a null pointer instead of carrying a count.
        for (char **p = argv; *p; ++p)
            from_argv.emplace_back(*p);
        EXPECT_EQ(from_argv, c.words) << c.input;
        // One release covers the result; the words are not freed one by one.
        safe_free(argv);
    }
}

TEST(Split, CommandLineLengthLimit)
{
    // The limit applies to the input text: 10000 characters pass and take 10001 bytes with the
    // terminator, while 10001 characters are refused.
    const std::string longest(10000, 'a');
    int size = 0, count = 0;
    safe_free(split_command_line(longest.c_str(), &size, &count));
    EXPECT_EQ(size, 10001);
    EXPECT_EQ(count, 1);

    const std::string too_long(10001, 'a');
    const char *error = nullptr;
    EXPECT_EQ(try_split_command_line(too_long.c_str(), &size, &count, &error), nullptr);
    EXPECT_STREQ(error, "Command too long.\n");
    error = nullptr;
    EXPECT_EQ(try_command_line_argv(too_long.c_str(), &error), nullptr);
    EXPECT_STREQ(error, "Command too long.\n");
}

TEST(SplitDeathTest, CommandTooLongEndsTheProcess)
{
    const std::string too_long(10001, 'a');
    EXPECT_EXIT(split_command_line(too_long.c_str(), nullptr, nullptr), testing::ExitedWithCode(1),
                "^Command too long\\.\n$");
    EXPECT_EXIT(command_line_argv(too_long.c_str()), testing::ExitedWithCode(1), "^Command too long\\.\n$");
}

TEST(IndentLines, PrefixBeforeEveryLineWithText)
{
    // A prefix goes before a line with text, not before an empty one, and a final newline opens no
    // further line. An empty text as a whole still gets its prefix.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"", "> "},
        {"one\n\ntwo", "> one\n\n> two"},
        {"\nfirst\n", "\n> first\n"},
        {"a\nb\n\n\nc\n", "> a\n> b\n\n\n> c\n"},
    };
    for (const auto &c : cases) {
        char *result = nullptr;
        int length = -1;
        // Length -1 has the text measured up to its terminator.
        const int returned = indent_lines("> ", c.text, -1, &result, &length);
        EXPECT_EQ(take(result), c.expected) << c.text;
        EXPECT_EQ(length, static_cast<int>(strlen(c.expected)));
        EXPECT_EQ(returned, length);
    }
    // An explicit length may carry NUL bytes, which start no line.
    const char with_nul[] = {'a', '\n', '\0', '\n', 'b'};
    char *result = nullptr;
    int length = 0;
    indent_lines("-", with_nul, 5, &result, &length);
    const char expected[] = {'-', 'a', '\n', '\0', '\n', '-', 'b'};
    // Five input bytes plus a one-byte prefix before 'a' and before 'b' make 7; the terminator
    // checked below lies outside that count.
    ASSERT_EQ(length, 7);
    EXPECT_EQ(memcmp(result, expected, 7), 0);
    EXPECT_EQ(result[7], '\0');
    safe_free(result);
    // Length 1 covers "x" alone, so 2 + 1 = 3. With both outputs null the call just measures.
    EXPECT_EQ(indent_lines("--", "x\ny", 1, nullptr, nullptr), 3);
}

TEST(Compare, NullAwareAndTrimmedNoCase)
{
    EXPECT_EQ(str_compare_null(nullptr, nullptr), 0);
    EXPECT_EQ(str_compare_null(nullptr, "a"), -1);
    EXPECT_EQ(str_compare_null("a", nullptr), 1);
    EXPECT_LT(str_compare_null("a", "b"), 0);
    // Trailing blanks are ignored, but leading ones count, as the third of these comparisons
    // shows.
    EXPECT_EQ(str_compare_trimmed_nocase("Abc \t", "aBC"), 0);
    EXPECT_LT(str_compare_trimmed_nocase("abc", "abd "), 0);
    EXPECT_NE(str_compare_trimmed_nocase(" abc", "abc"), 0);
    EXPECT_STREQ(null_text(nullptr), "<<NULL>>");
    EXPECT_STREQ(null_text("x"), "x");
}

TEST(StringBlocks, CompareWalksUntilTheEmptyText)
{
    // The literal's implicit NUL follows the written one and forms the empty text that ends the
    // block. Equal contents sit in two arrays, so the addresses differ.
    const char ab[] = "a\0b\0";
    const char ab2[] = "a\0b\0";
    const char ac[] = "a\0c\0";
    const char a[] = "a\0";
    const char empty[] = "";
    EXPECT_EQ(strblock_compare(ab, ab2), 0);
    EXPECT_LT(strblock_compare(ab, ac), 0);
    EXPECT_GT(strblock_compare(ab, a), 0);
    EXPECT_LT(strblock_compare(a, ab), 0);
    EXPECT_EQ(strblock_compare(empty, empty), 0);
    EXPECT_EQ(strblock_compare(nullptr, nullptr), 0);
    EXPECT_LT(strblock_compare(nullptr, empty), 0);
    EXPECT_GT(strblock_compare(a, nullptr), 0);
}

TEST(StringBlocks, BuildAndSplitRoundTrip)
{
    char *block = nullptr;
    int size = 0;
    const char *texts[] = {"one", nullptr, "three"};
    // The sum is 4 bytes of leading space, the text lengths 3, 0 and 5, and 3 terminators. A null
    // text is stored as an empty one.
    EXPECT_EQ(strblock_build(4, &block, &size, 3, texts), 4 + 3 + 0 + 5 + 3);
    EXPECT_EQ(size, 15);
    EXPECT_EQ(memcmp(block, "\0\0\0\0one\0\0three\0", 15), 0);

    // fourth starts non-null to show that a target without a text left is set to null.
    char *first = nullptr, *second = nullptr, *third = nullptr, *fourth = reinterpret_cast<char *>(1);
    char **targets[] = {&first, &second, &third, &fourth, nullptr};
    strblock_split(block + 4, size - 4, targets);
    EXPECT_STREQ(first, "one");
    EXPECT_STREQ(second, "");
    EXPECT_STREQ(third, "three");
    // Targets point into the block, so they are valid just as long as it is: 4 leading bytes, 4
    // for "one" and 1 for the empty text put the third at 9.
    EXPECT_EQ(third, block + 9);
    EXPECT_EQ(fourth, nullptr);

    char *only = nullptr;
    strblock_split_args(block + 4, size - 4, &only, static_cast<char **>(nullptr));
    EXPECT_STREQ(only, "one");
    safe_free(block);

    char *args_block = nullptr;
    EXPECT_EQ(strblock_build_args(0, &args_block, nullptr, 2, "x", "yz"), 5);
    EXPECT_EQ(memcmp(args_block, "x\0yz\0", 5), 0);
    safe_free(args_block);
    // Without a block pointer the size is still computed: 2 + 3 + 1 = 6.
    EXPECT_EQ(strblock_build_args(2, nullptr, &size, 1, "abc"), 6);
    EXPECT_EQ(size, 6);
}

TEST(StringBlocksDeathTest, SplitRefusesAnUnterminatedBlock)
{
    // The last of the three bytes is 'b', so the final text has no terminator inside the given
    // size.
    char block[] = {'a', '\0', 'b'};
    char *text = nullptr;
    char **targets[] = {&text, nullptr};
    EXPECT_EXIT(strblock_split(block, 3, targets), testing::ExitedWithCode(1),
                "^String block without null terminator\\.\n$");
}

TEST(Bytes, ReverseAndCopy)
{
    char bytes[] = "abcde";
    mem_reverse(bytes, 5);
    EXPECT_STREQ(bytes, "edcba");
    mem_reverse(bytes, 4);
    EXPECT_STREQ(bytes, "bcdea");
    // The fifth, zeroed byte supplies the terminator; the copy writes four bytes.
    char dest[5] = {};
    mem_copy_reversed(dest, "1234", 4);
    EXPECT_STREQ(dest, "4321");
    char buffer[8] = {};
    char *end = static_cast<char *>(mem_copy_advance(buffer, "abc", 3));
    EXPECT_EQ(end, buffer + 3);
    mem_copy_advance(end, "de", 2);
    EXPECT_STREQ(buffer, "abcde");
}

TEST(Bytes, ReversedFields)
{
    // The formatted text is reversed and padded with blanks on the left, so 42 in width 5 becomes
    // "   24" and the result is its length, 2. When it does not fit, the leading characters are
    // kept: 12345 in width 3 gives "321" and -1.
    const struct {
        int width;
        int value;
        const char *field;
        int result;
    } cases[] = {
        {5, 42, "   24", 2},
        {2, 42, "24", 2},
        {3, 12345, "321", -1},
        {1, 7, "7", 1},
    };
    for (const auto &c : cases) {
        char field[8];
        memset(field, '#', sizeof field);
        EXPECT_EQ(format_reversed_field(field, c.width, "%d", c.value), c.result) << c.width;
        EXPECT_EQ(std::string(field, static_cast<size_t>(c.width)), c.field) << c.width;
        EXPECT_EQ(field[c.width], '#') << "the field is never terminated";
    }
}

TEST(Bytes, HexDump)
{
    // 17 bytes force a second row of one byte. Its hex columns and its text column are both padded
    // to the width of a full row, and bytes outside printable ASCII show as dots.
    unsigned char data[17];
    for (int i = 0; i < 17; ++i)
        data[i] = static_cast<unsigned char>(i * 16 + 1);
    data[3] = 'A';
    data[16] = 'z';
    EXPECT_EQ(take(hex_dump_text(data, 17)),
              "Block len 17 bytes:\n"
              "01 11 21 41 41 51 61 71 81 91 A1 B1 C1 D1 E1 F1 ..!AAQaq........\n"
              "7A                                              z               \n");
    EXPECT_EQ(take(hex_dump_text(data, 0)), "Block len 0 bytes:\n");
}

} // namespace
