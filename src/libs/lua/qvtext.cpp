// Small wide-text routines of the script command language.
#include "libs/lua/qvtext.h"

#include "libs/ziroduz/ravedevoz.h"

#include <cctype>
#include <cstdint>

namespace {

// Splits command text into words, strips blanks and quotes, and converts between 16-bit text and
// bytes. The word functions all run through forLeadingWords, which reports words as views and
// tells where the unread rest begins; callers choose copies, views or a limited split. The
// lowerNarrow functions cut each unit down to one byte for matching words, while narrowText and
// widenText convert between UTF-16 and UTF-8. No state is kept between calls.
bool isSeparator(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

} // namespace

namespace {

// Calls add with each of the first count words, as a view of text; the
// words are whole runs of text between separators (quotes, when they
// count, keep their separators in the word and stay in it themselves).
template <typename Add>
void forLeadingWords(std::u16string_view text, size_t count, bool quotes, size_t *rest, Add add)
{
    *rest = std::u16string_view::npos;
    if (count == 0) {
        // With no words asked for, all the text is the rest, leading separators included.
        if (!text.empty())
            *rest = 0;
        return;
    }
    size_t found = 0;
    size_t wordStart = std::u16string_view::npos;
    bool inSingle = false;
    bool inDouble = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // Each quote mark is plain text inside the other kind, so "it's" in double quotes stays
        // one word. A quote left open runs to the end of the text.
        if (quotes && c == u'\'' && !inDouble) {
            inSingle = !inSingle;
        } else if (quotes && c == u'"' && !inSingle) {
            inDouble = !inDouble;
        } else if (isSeparator(c) && !inSingle && !inDouble) {
            // A run of separators closes one word at most, so no empty words are reported.
            if (wordStart != std::u16string_view::npos) {
                add(text.substr(wordStart, i - wordStart));
                wordStart = std::u16string_view::npos;
                if (++found == count) {
                    // Only the separator that ended the word is passed over: "a  b c" with count 1
                    // leaves " b c", with its second blank. When nothing follows that separator,
                    // rest stays npos.
                    if (i + 1 < text.size())
                        *rest = i + 1;
                    return;
                }
            }
            continue;
        }
        if (wordStart == std::u16string_view::npos)
            wordStart = i;
    }
    // The last word may end with the text instead of a separator. Fewer than count words were
    // reported before it, so the limit still holds.
    if (wordStart != std::u16string_view::npos)
        add(text.substr(wordStart));
}

} // namespace

std::vector<std::u16string> leadingWords(std::u16string_view text, size_t count, bool quotes, size_t *rest)
{
    std::vector<std::u16string> parts;
    forLeadingWords(text, count, quotes, rest, [&parts](std::u16string_view word) { parts.emplace_back(word); });
    return parts;
}

// The array needs room for count views; entries past the returned number are left untouched. The
// views point into text and are valid only as long as its characters are.
size_t leadingWordViews(std::u16string_view text, std::u16string_view *words, size_t count, bool quotes,
                        size_t *rest)
{
    size_t filled = 0;
    forLeadingWords(text, count, quotes, rest, [&](std::u16string_view word) { words[filled++] = word; });
    return filled;
}

namespace {

// Both splitters: the words up to the maximum, then the rest as it stands.
std::vector<std::u16string> split(const std::u16string &text, int maximum, bool quotes)
{
    // A negative maximum sets no limit, and 0 or 1 gives the whole text as one piece. With 3, two
    // words are split off: "a b c d" becomes "a", "b" and "c d".
    size_t count = maximum < 0 ? SIZE_MAX : (maximum <= 1 ? 0 : static_cast<size_t>(maximum) - 1);
    size_t rest;
    std::vector<std::u16string> parts = leadingWords(text, count, quotes, &rest);
    if (rest != std::u16string_view::npos)
        parts.push_back(text.substr(rest));
    return parts;
}

} // namespace

// Strips spaces only; tabs and line ends stay. Text of nothing but spaces gives an empty string.
std::u16string trimBlanks(const std::u16string &text)
{
    size_t start = text.find_first_not_of(u' ');
    if (start == std::u16string::npos)
        return std::u16string();
    size_t end = text.find_last_not_of(u' ');
    return text.substr(start, end - start + 1);
}

std::vector<std::u16string> splitWords(const std::u16string &text, int maximum)
{
    return split(text, maximum, false);
}

std::vector<std::u16string> splitQuotedWords(const std::u16string &text, int maximum)
{
    return split(text, maximum, true);
}

std::u16string unquote(const std::u16string &text)
{
    return std::u16string(unquoteView(text));
}

std::u16string_view unquoteView(std::u16string_view text)
{
    // A lone quote is both first and last character; without this test size() - 2 would wrap.
    if (text.size() < 2)
        return text;
    char16_t first = text.front();
    if ((first == u'\'' || first == u'"') && text.back() == first)
        return text.substr(1, text.size() - 2);
    return text;
}

namespace {

char lowerNarrowChar(char16_t character)
{
    int c = character;
    // tolower is defined for byte values only; the others pass through
    // and lose their high bits like every character.
    if (c < 256)
        c = std::tolower(c);
    // Different characters can meet in one byte: U+0141 becomes 0x41, a capital A, as it was not
    // lowered.
    return static_cast<char>(c & 0xFF);
}

} // namespace

bool lowerNarrowCopy(std::string &output, std::u16string_view input)
{
    output.resize(input.size());
    for (size_t i = 0; i < input.size(); ++i)
        output[i] = lowerNarrowChar(input[i]);
    return false;
}

// Only the input is lowered, so word must be given in lower case: "LOAD" matches "load" but not
// "Load".
bool lowerNarrowEquals(std::u16string_view input, std::string_view word)
{
    if (input.size() != word.size())
        return false;
    for (size_t i = 0; i < input.size(); ++i) {
        if (lowerNarrowChar(input[i]) != word[i])
            return false;
    }
    return true;
}

std::string lowerNarrow(const std::u16string &input)
{
    std::string output;
    lowerNarrowCopy(output, input);
    return output;
}

std::string narrowText(std::u16string_view input, std::vector<int> *offsets)
{
    std::string out;
    out.reserve(input.size());
    if (offsets) {
        offsets->clear();
        offsets->reserve(input.size() + 1);
    }
    for (size_t i = 0; i < input.size();) {
        size_t begin = out.size();
        size_t next = i;
        UcsError error = 0;
        const uint32_t c = ucs_utf16_next(input.data(), input.size(), &next, UCS_REPLACEMENT_CHARACTER, &error);
        char bytes[4];
        out.append(bytes, static_cast<size_t>(ucs_utf8_put(c, bytes)));
        // Every byte of a character gets the index of its first unit. An "a" followed by U+00E9
        // gives three bytes with 0, 1, 1, and the entry added at the end is 2, so that the
        // position after the last byte can be looked up too.
        if (offsets)
            offsets->insert(offsets->end(), out.size() - begin, static_cast<int>(i));
        i = next;
    }
    if (offsets)
        offsets->push_back(static_cast<int>(input.size()));
    return out;
}

std::u16string widenText(std::string_view input)
{
    // No byte gives more than one unit (four give two at most).
    std::u16string out;
    out.reserve(input.size());
    ucs_utf8_append_utf16(out, input.data(), input.size(), UCS_INVALID_AS_LATIN1);
    return out;
}
