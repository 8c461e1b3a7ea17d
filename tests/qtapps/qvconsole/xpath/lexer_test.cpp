// The lexer's kinds, texts and merges.
#include <gtest/gtest.h>

#include "qtapps/qvconsole/xpath/xpath_support.h"

using namespace TinyXPath;
using xpathtest::Token;
using xpathtest::tokensOf;

namespace {

// Tokens written as "kind text" pairs separated by " | "; a kind is its
// display name.
QString describe(const std::vector<Token> &tokens)
{
    // A kind and its text are joined by one space, so a space token reads as "space" plus two
    // blanks, and three when a separator follows. An empty literal leaves "literal" with one blank
    // after it. No tokens at all give an empty string.
    QStringList parts;
    for (const Token &t : tokens)
        parts << kindName(t.kind) + QLatin1Char(' ') + t.text;
    return parts.join(QStringLiteral(" | "));
}

// The texts end at their first NUL, so a case with a NUL inside can't be written in this table. A
// null unmerged only skips the second check and doesn't claim that the raw tokens equal the merged
// ones.
struct LexCase {
    const char16_t *text;
    const char16_t *merged;    // after the merge
    const char16_t *unmerged;  // straight from the lexer, when it differs
};

// The word text is a keyword only with the parenthesis directly after it: text() gives the
// keyword, text () gives a name. The other keywords in the table, such as node or child, need
// nothing after them.
TEST(XPathLexer, KindsTextsAndMerges)
{
    // The merge drops spaces between tokens and shrinks a run at the end to one, so two blanks
    // after a leave one space token. A minus inside a name belongs to it: a-b is one token, a - b
    // is three. A number takes one dot, so 1.2.3 splits into 1.2 and .3. The longest operator
    // wins, so three slashes give a double one, then a single one. A quote that is never closed
    // ends the list, and the tokens before it stay.
    const LexCase cases[] = {
        {u"", u"", nullptr},
        {u"a-b", u"NCName a-b", nullptr},
        {u"a - b", u"NCName a | minus - | NCName b", u"NCName a | space   | minus - | space   | NCName b"},
        {u"5-3", u"Number 5 | minus - | Number 3", nullptr},
        {u"a.b.c", u"NCName a.b.c", nullptr},
        {u"a.", u"NCName a.", nullptr},
        {u"_x1\u00b7", u"NCName _x1\u00b7", nullptr},
        {u"1.5", u"Number 1.5", nullptr},
        {u".5", u"Number .5", nullptr},
        {u"5.", u"Number 5.", nullptr},
        {u"1.2.3", u"Number 1.2 | Number .3", nullptr},
        {u"1..2", u"Number 1. | Number .2", nullptr},
        {u"text()", u"text text | opening parenthesis ( | closing parenthesis )", nullptr},
        {u"text ()", u"NCName text | opening parenthesis ( | closing parenthesis )", nullptr},
        {u"text", u"NCName text", nullptr},
        {u"text[1]", u"NCName text | opening bracket [ | Number 1 | closing bracket ]", nullptr},
        {u"node comment or child", u"node node | comment comment | or or | child child", nullptr},
        {u"and mod div", u"and and | mod mod | div div", nullptr},
        {u"processing-instruction", u"processing-instruction processing-instruction", nullptr},
        {u"ancestor-or-self descendant-or-self", u"ancestor-or-self ancestor-or-self | descendant-or-self descendant-or-self", nullptr},
        {u"Child", u"NCName Child", nullptr},
        {u"'a\"b'", u"literal a\"b", nullptr},
        {u"\"it's\"", u"literal it's", nullptr},
        {u"'abc", u"", nullptr},
        {u"a = 'abc", u"NCName a | equal = | space  ", nullptr},
        {u"''", u"literal ", nullptr},
        {u"..//::", u".. .. | // // | :: ::", nullptr},
        {u"a<=b>=c!=d", u"NCName a | <= <= | NCName b | >= >= | NCName c | != != | NCName d", nullptr},
        {u"///", u"// // | slash /", nullptr},
        {u"/ /", u"slash / | slash /", nullptr},
        {u"< =", u"less than < | equal =", nullptr},
        {u"@*", u"at @ | star *", nullptr},
        {u"$x", u"dollar $ | NCName x", nullptr},
        {u"a:b", u"NCName a | colon : | NCName b", nullptr},
        {u"a;b", u"NCName a | semi colon ; | NCName b", nullptr},
        {u"#%", u"<small>none</small> # | <small>none</small> %", nullptr},
        {u"\u00b7", u"extender \u00b7", nullptr},
        {u"\u00e9t\u00e9", u"NCName \u00e9t\u00e9", nullptr},
        {u"a\u00d7b", u"NCName a | <small>none</small> \u00d7 | NCName b", nullptr},
        // Units above Latin-1 are name characters and stay in literals.
        {u"\u0436\u0436", u"NCName \u0436\u0436", nullptr},
        {u"'\u2192'", u"literal \u2192", nullptr},
        {u"a ", u"NCName a | space  ", u"NCName a | space  "},
        {u"a  ", u"NCName a | space  ", u"NCName a | space   | space  "},
        {u"  ", u"space  ", u"space   | space  "},
        {u"(a)", u"opening parenthesis ( | NCName a | closing parenthesis )", nullptr},
        {u"[a]|b,c+d*!", u"opening bracket [ | NCName a | closing bracket ] | or character (|) | | NCName b | comma , | NCName c | plus + | NCName d | star * | exclamation (!) !", nullptr},
        {u"a\tb\nc\rd", u"NCName a | NCName b | NCName c | NCName d", nullptr},
    };
    for (const LexCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(describe(tokensOf(text, true)), QString::fromUtf16(c.merged)) << text.toStdString();
        // The text is lexed afresh for this check, so the merge above can't affect it.
        if (c.unmerged) {
            EXPECT_EQ(describe(tokensOf(text, false)), QString::fromUtf16(c.unmerged)) << text.toStdString();
        }
    }
}

TEST(XPathLexer, TextEndsAtItsFirstNul)
{
    // The string is put together from parts so that the NUL counts towards its length: five units,
    // of which the lexer reads two.
    const QString text = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    EXPECT_EQ(describe(tokensOf(text, true)), "NCName ab");
}

TEST(XPathLexer, KindNamesAndClasses)
{
    // Kinds 0 and 57 are the ends of the named range. The values just outside, -1 and 58, must
    // give the placeholder and not read past a table.
    EXPECT_EQ(kindName(0), "null");
    EXPECT_EQ(kindName(1), "<small>none</small>");
    EXPECT_EQ(kindName(26), "or character (|)");
    EXPECT_EQ(kindName(57), "text");
    EXPECT_EQ(kindName(58), "???");
    EXPECT_EQ(kindName(-1), "???");

    EXPECT_EQ(characterClass(0), LK_NULL);
    EXPECT_EQ(characterClass(u'\t'), LK_SPACE);
    // The vertical tab isn't a space here, although the tab is.
    EXPECT_EQ(characterClass(0x0B), LK_NONE);
    EXPECT_EQ(characterClass(u'7'), LK_DIGIT);
    EXPECT_EQ(characterClass(0xC0), LK_BASE_CHAR);
    // The multiplication and division signs, 0xD7 and 0xF7, sit among the accented letters of
    // Latin-1 and must be left out of the letter range.
    EXPECT_EQ(characterClass(0xD7), LK_NONE);
    EXPECT_EQ(characterClass(0xF7), LK_NONE);
    EXPECT_EQ(characterClass(0xFF), LK_BASE_CHAR);
    EXPECT_EQ(characterClass(0xB7), LK_EXTENDER);
    EXPECT_EQ(characterClass(0xB6), LK_NONE);
    EXPECT_EQ(characterClass(u'_'), LK_UNDER);
    EXPECT_EQ(characterClass(u'!'), LK_EXCLAMATION);
    EXPECT_EQ(characterClass(u'~'), LK_NONE);
    // This is the first unit above Latin-1, where units count as letters.
    EXPECT_EQ(characterClass(0x100), LK_BASE_CHAR);

    // The axis names form one range of kinds, checked at both ends and just outside them.
    // Renumbering the kinds must keep that range together.
    EXPECT_FALSE(isAxisName(40));
    EXPECT_TRUE(isAxisName(41));
    EXPECT_TRUE(isAxisName(53));
    EXPECT_FALSE(isAxisName(54));

    const QString t = QStringLiteral("text");
    // The last argument is the class of the character after the word. The length bounds the word,
    // so with 3 only "tex" is compared, and that is a plain name.
    EXPECT_EQ(keywordKind(t.constData(), 4, LK_OPENING_PARENTHESIS), LK_TEXT);
    EXPECT_EQ(keywordKind(t.constData(), 4, LK_SPACE), LK_NCNAME);
    EXPECT_EQ(keywordKind(t.constData(), 3, LK_OPENING_PARENTHESIS), LK_NCNAME);
}

TEST(XPathLexer, TokenListCursor)
{
    // The braces keep this a variable; with empty parentheses it would declare a function. With no
    // tokens, rewinding leaves the cursor null, and looking ahead from there must give null too.
    xpathtest::RecordingStream empty(QString{});
    empty.lex();
    empty.tokens().rewind();
    EXPECT_EQ(empty.tokens().getCurrent(), nullptr);
    EXPECT_EQ(empty.tokens().lookAhead(0), nullptr);

    xpathtest::RecordingStream stream(QStringLiteral("a b c"));
    stream.lex();
    TokenList &list = stream.tokens();
    // Without the merge the list would hold a, space, b, space, c, and looking ahead by two would
    // find b instead of c.
    list.mergeTokens();
    list.rewind();
    EXPECT_EQ(list.lookAhead(0)->getText(), "a");
    EXPECT_EQ(list.lookAhead(2)->getText(), "c");
    EXPECT_EQ(list.lookAhead(3), nullptr);
    list.advance(2);
    EXPECT_EQ(list.getCurrent()->getText(), "c");
    // The space between b and c is gone, so this also checks that the merge joined the backward
    // links.
    EXPECT_EQ(list.getCurrent()->getPrevious()->getText(), "b");
    list.advance(1);
    EXPECT_EQ(list.getCurrent(), nullptr);
    // Advancing from past the end must leave the cursor null, so a caller may overshoot more than
    // once.
    list.advance(1);
    EXPECT_EQ(list.getCurrent(), nullptr);
}

}  // namespace
