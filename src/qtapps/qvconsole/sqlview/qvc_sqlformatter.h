// SQLFormatter: rebuilds a text token by token with its words' letter case
// changed: SQL keywords and other words each in upper or lower case. Quoted
// texts and names, comments, numbers, blanks and line breaks pass as they
// are, so the layout never changes, and so does a word that begins with a
// digit. In a Tam or Lua script only SQL keywords change, and not those
// that are Lua's words too: the script's own names are case-sensitive.
#pragma once

#include <QString>
#include <QStringView>

#include <string>

#include "libs/lua/qvhostapi.h"

// No keyword or script command is longer than this: longer words need no
// look-up.
constexpr int longestKeyword = 40;

// The word as the script engine's keyword look-ups take it: ASCII letters
// in lower case, any other character folded to a byte no keyword has.
void keywordLookupForm(QStringView word, std::string &into);

class SQLFormatter : public QvTokenHandler
{
public:
    SQLFormatter(QvScript *script, const QString &text);

    void setLetterCase(bool keywordsUpperCase, bool textUpperCase, bool keywordsOnly);
    void handleToken(int kind, int start, int length, int line, int column) override;
    QString output() const { return m_output; }

private:
    QvScript *m_script;
    QString m_input;
    QString m_output;
    bool m_keywordsOnly = false;
    bool m_keywordsUpperCase = false;
    bool m_textUpperCase = false;
    std::string m_word;
};
