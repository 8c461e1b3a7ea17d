#include "qtapps/qvconsole/sqlview/qvc_sqlformatter.h"

void keywordLookupForm(QStringView word, std::string &into)
{
    into.resize(size_t(word.size()));
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t c = word.at(i).unicode();
        into[size_t(i)] = c < 128 ? char(c >= 'A' && c <= 'Z' ? c + 32 : c) : char(0x80 | (c & 0x7f));
    }
}

namespace {

// Lua's own words, which some SQL keywords share ("local", "end", "and"):
// in a Tam or Lua script they keep their case, as Lua knows them only so.
bool isLuaWord(const std::string &word)
{
    static const char *const words[] = {"and", "break", "do", "else", "elseif", "end", "false", "for", "function",
                                        "goto", "if", "in", "local", "nil", "not", "or", "repeat", "return", "then",
                                        "true", "until", "while"};
    for (const char *each : words) {
        if (word == each)
            return true;
    }
    return false;
}

} // namespace

SQLFormatter::SQLFormatter(QvScript *script, const QString &text) : m_script(script), m_input(text)
{
    m_output.reserve(text.size());
}

void SQLFormatter::setLetterCase(bool keywordsUpperCase, bool textUpperCase, bool keywordsOnly)
{
    m_keywordsUpperCase = keywordsUpperCase;
    m_textUpperCase = textUpperCase;
    m_keywordsOnly = keywordsOnly;
}

void SQLFormatter::handleToken(int kind, int start, int length, int, int)
{
    if (length <= 0)
        return;
    const QStringView piece = QStringView(m_input).mid(start, length);
    if (kind != TT_TEXT) {
        m_output += piece;
        return;
    }
    // U& opens a Unicode text or name: it stays as written.
    if (length == 1 && (piece.at(0) == QLatin1Char('U') || piece.at(0) == QLatin1Char('u')) &&
        start + 1 < m_input.size() && m_input.at(start + 1) == QLatin1Char('&')) {
        m_output += piece;
        return;
    }
    // A word that begins with a digit is a number written with letters
    // (1E5): it stays as written.
    if (piece.at(0).isDigit()) {
        m_output += piece;
        return;
    }
    bool keyword = false;
    if (length <= longestKeyword && m_script) {
        keywordLookupForm(piece, m_word);
        keyword = m_script->isSqlKeyword(m_word) && !(m_keywordsOnly && isLuaWord(m_word));
    }
    if (keyword)
        m_output += m_keywordsUpperCase ? piece.toString().toUpper() : piece.toString().toLower();
    else if (m_keywordsOnly)
        m_output += piece;
    else
        m_output += m_textUpperCase ? piece.toString().toUpper() : piece.toString().toLower();
}
