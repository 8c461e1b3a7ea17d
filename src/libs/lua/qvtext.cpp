// Small wide-text routines of the script command language.
#include "libs/lua/qvtext.h"

#include <cctype>
#include <cstdint>

namespace {

bool isSeparator(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Both splitters: quotes, when honoured, keep their separators in the word.
std::vector<std::u16string> split(const std::u16string &text, int maximum, bool quotes)
{
    std::vector<std::u16string> parts;
    std::u16string word;
    bool inSingle = false;
    bool inDouble = false;
    for (char16_t c : text) {
        if (quotes && c == u'\'' && !inDouble) {
            inSingle = !inSingle;
        } else if (quotes && c == u'"' && !inSingle) {
            inDouble = !inDouble;
        } else if (isSeparator(c) && !inSingle && !inDouble &&
                   (maximum < 0 || static_cast<int64_t>(parts.size()) < static_cast<int64_t>(maximum) - 1)) {
            if (!word.empty()) {
                parts.push_back(word);
                word.clear();
            }
            continue;
        }
        word.push_back(c);
    }
    if (!word.empty())
        parts.push_back(word);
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
    if (text.size() < 2)
        return text;
    char16_t first = text.front();
    if ((first == u'\'' || first == u'"') && text.back() == first)
        return text.substr(1, text.size() - 2);
    return text;
}

bool lowerNarrowCopy(std::string &output, const std::u16string &input)
{
    output.resize(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        int c = input[i];
        // tolower is defined for byte values only; the others pass through
        // and lose their high bits like every character.
        if (c < 256)
            c = std::tolower(c);
        output[i] = static_cast<char>(c & 0xFF);
    }
    return false;
}
