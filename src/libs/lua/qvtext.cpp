// Small wide-text routines of the script command language.
#include "libs/lua/qvtext.h"

#include <cctype>
#include <cstdint>

namespace {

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
        if (quotes && c == u'\'' && !inDouble) {
            inSingle = !inSingle;
        } else if (quotes && c == u'"' && !inSingle) {
            inDouble = !inDouble;
        } else if (isSeparator(c) && !inSingle && !inDouble) {
            if (wordStart != std::u16string_view::npos) {
                add(text.substr(wordStart, i - wordStart));
                wordStart = std::u16string_view::npos;
                if (++found == count) {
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
    size_t count = maximum < 0 ? SIZE_MAX : (maximum <= 1 ? 0 : static_cast<size_t>(maximum) - 1);
    size_t rest;
    std::vector<std::u16string> parts = leadingWords(text, count, quotes, &rest);
    if (rest != std::u16string_view::npos)
        parts.push_back(text.substr(rest));
    return parts;
}

} // namespace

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
    for (size_t i = 0; i < input.size(); ++i) {
        size_t begin = out.size();
        char32_t c = input[i];
        size_t units = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < input.size() && input[i + 1] >= 0xDC00 && input[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (input[i + 1] - 0xDC00);
            units = 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        if (offsets)
            offsets->insert(offsets->end(), out.size() - begin, static_cast<int>(i));
        i += units - 1;
    }
    if (offsets)
        offsets->push_back(static_cast<int>(input.size()));
    return out;
}

namespace {

// Length of the well-formed UTF-8 sequence at text[i] and its code point;
// 0 when the bytes there are not one (overlong forms, surrogates and values
// above U+10FFFF included).
size_t utf8Sequence(std::string_view text, size_t i, char32_t &c)
{
    unsigned char b = static_cast<unsigned char>(text[i]);
    size_t length;
    char32_t minimum;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
        minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        unsigned char n = static_cast<unsigned char>(text[i + k]);
        if ((n & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (n & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::u16string widenText(std::string_view input)
{
    // No byte gives more than one unit (four give two at most), so the
    // result is written into its full size and cut to what was written.
    std::u16string out(input.size(), u'\0');
    size_t n = 0;
    for (size_t i = 0; i < input.size();) {
        unsigned char b = static_cast<unsigned char>(input[i]);
        char32_t c;
        size_t length = b < 0x80 ? 0 : utf8Sequence(input, i, c);
        if (length == 0) {
            out[n++] = static_cast<char16_t>(b);
            ++i;
        } else if (c >= 0x10000) {
            out[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            i += length;
        } else {
            out[n++] = static_cast<char16_t>(c);
            i += length;
        }
    }
    out.resize(n);
    return out;
}
