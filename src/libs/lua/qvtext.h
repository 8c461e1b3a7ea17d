// Small wide-text routines of the script command language.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Removes blanks (U+0020 only; tabs and line ends stay) from both ends.
std::u16string trimBlanks(const std::u16string &text);

// Splits at runs of blanks, tabs, carriage returns and line feeds. With a
// maximum of 2 or more the last part holds the rest of the text as it
// stands; 0 or 1 keeps the whole text as one part; negative: no limit.
std::vector<std::u16string> splitWords(const std::u16string &text, int maximum);

// As splitWords, but separators inside single or double quotes do not
// split; the quotes stay in the parts.
std::vector<std::u16string> splitQuotedWords(const std::u16string &text, int maximum);

// The first count words of text as those splitters cut them (quotes: as
// splitQuotedWords), without copying what follows: *rest gets the offset at
// which the splitters' last part would begin, npos when nothing follows.
std::vector<std::u16string> leadingWords(std::u16string_view text, size_t count, bool quotes, size_t *rest);
// The same words as views of text, for a caller that only looks at them:
// fills at most count entries of words and returns how many it filled.
size_t leadingWordViews(std::u16string_view text, std::u16string_view *words, size_t count, bool quotes,
                        size_t *rest);

// Removes one pair of matching single or double quotes around the text.
std::u16string unquote(const std::u16string &text);
std::u16string_view unquoteView(std::u16string_view text);

// One byte per character, lower-cased with the C library's tolower and cut
// to 8 bits; characters above U+00FF do not survive. Always false.
bool lowerNarrowCopy(std::string &output, std::u16string_view input);
// The same copy as a value, for comparing command words.
std::string lowerNarrow(const std::u16string &input);
// Whether the lower-narrowed copy of input would equal word, without making it.
bool lowerNarrowEquals(std::u16string_view input, std::string_view word);

// Text between the engine and Lua is UTF-8. A lone surrogate becomes
// U+FFFD. With offsets, offsets[b] is the offset in input of the character
// that byte b of the result belongs to, for every byte and one past the end,
// so that byte positions that Lua reports map back to the wide text.
std::string narrowText(std::u16string_view input, std::vector<int> *offsets = nullptr);
// UTF-8 from Lua back to wide text. A byte that does not begin a well-formed
// sequence becomes the character of its value (as Latin-1), so single-byte
// texts round-trip as well.
std::u16string widenText(std::string_view input);

