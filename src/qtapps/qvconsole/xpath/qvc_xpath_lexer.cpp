// Lexical kinds, the expression stream, the token ring and the lexing pass.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

#include <array>

namespace TinyXPath {

namespace {

// Indexed by LexKind, so the order has to follow the enum. From "or" on the entries are also the
// spellings keywordKind() compares with, so changing one of them changes what is lexed as a
// keyword, not just a label.
const char *const kindNames[] = {
    "null", "<small>none</small>", "space", "digit", "base char", "extender", "slash", "at", "dot", "minus",
    "under", "colon", "semi colon", "double quote", "simple quote", "dollar", "opening parenthesis",
    "closing parenthesis", "star", "plus", "comma", "less than", "greater than", "equal", "opening bracket",
    "closing bracket", "or character (|)", "exclamation (!)", "NCName", "Number", "literal", "::", "//", "..",
    "!=", "<=", ">=", "or", "and", "mod", "div", "ancestor", "ancestor-or-self", "attribute", "child",
    "descendant", "descendant-or-self", "following", "following-sibling", "namespace", "parent", "preceding",
    "preceding-sibling", "self", "processing-instruction", "comment", "node", "text"};
// Catches an entry added or dropped, but not two entries swapped.
static_assert(sizeof(kindNames) / sizeof(kindNames[0]) == LK_TEXT + 1);

// Latin-1 classification of the units below 256.
const std::array<unsigned char, 256> latin1Classes = [] {
    std::array<unsigned char, 256> t{};
    // The fill has to come first: the lines below overwrite it, and what they leave out stays
    // LK_NONE.
    t.fill(LK_NONE);
    t[0] = LK_NULL;
    for (int c : {0x09, 0x0A, 0x0D, 0x20})
        t[c] = LK_SPACE;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = LK_DIGIT;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = LK_BASE_CHAR;
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = LK_BASE_CHAR;
    // The two units left out are the multiplication and division signs, which lie among the
    // Latin-1 letters.
    for (int c = 0xC0; c <= 0xFF; ++c)
        if (c != 0xD7 && c != 0xF7)
            t[c] = LK_BASE_CHAR;
    // An extender can continue a name but not begin one: lex() accepts it in InName and not in
    // Between.
    t[0xB7] = LK_EXTENDER;
    // The string follows the order of the enum from LK_SLASH on, since a character's place is
    // added to that kind: "." at place 2 becomes LK_SLASH + 2, the dot. Moving a character here or
    // a kind in the enum breaks the match.
    const char *punctuation = "/@.-_:;\"'$()*+,<>=[]|!";
    for (int i = 0; punctuation[i]; ++i)
        t[static_cast<unsigned char>(punctuation[i])] = static_cast<unsigned char>(LK_SLASH + i);
    return t;
}();

}  // namespace

QString kindName(LexKind kind)
{
    if (kind < 0 || kind > LK_TEXT)
        return QStringLiteral("???");
    return QString::fromLatin1(kindNames[kind]);
}

LexKind characterClass(char16_t unit)
{
    // Units from 256 up all count as letters, surrogate halves included, so names in other scripts
    // lex without a larger table.
    return unit < 256 ? LexKind(latin1Classes[unit]) : LK_BASE_CHAR;
}

bool isAxisName(LexKind kind)
{
    // Holds as long as the axis kinds stay together in the enum, from ancestor to self.
    return kind >= LK_ANCESTOR && kind <= LK_SELF;
}

// Tries the keyword names one after the other and falls back to a plain name. The match is exact
// and case-sensitive: "or" is a keyword, "Or" is an NCName.
LexKind keywordKind(const QChar *text, int length, LexKind followingClass)
{
    const QStringView word(text, length);
    for (LexKind k = LK_OR; k <= LK_TEXT; ++k) {
        if (word != QLatin1String(kindNames[k]))
            continue;
        // "text" is a keyword only with the parenthesis directly behind it, so an element called
        // text can still be named in a path. The other keywords are taken whatever follows.
        if (k == LK_TEXT && followingClass != LK_OPENING_PARENTHESIS)
            break;
        return k;
    }
    return LK_NCNAME;
}

// ---------------------------------------------------------------------------

ByteStream::ByteStream(const QString &text)
{
    // The text ends at its first null unit, because lex() takes a unit 0 for the end of input. The
    // length counts the terminator, so an empty text still has a buffer of one unit.
    qsizetype n = text.indexOf(QChar(0));
    if (n < 0)
        n = text.size();
    length = unsigned(n) + 1;
    buffer.reset(new char16_t[length]);
    std::copy(text.utf16(), text.utf16() + n, buffer.get());
    buffer[n] = 0;
    current = buffer.get();
    end = buffer.get() + n;
    more = current != end;
}

char16_t ByteStream::next()
{
    // At the end this yields 0 and stays put, so repeated calls can't run past the buffer.
    if (!more)
        return 0;
    const char16_t c = *current++;
    more = current != end;
    return c;
}

// ---------------------------------------------------------------------------

TokenList::TokenList() : first(new XPathToken(LK_NULL, QString())), last(first)
{
    // The list is a ring closed by a head token that carries no text. An empty list is the head
    // linked to itself, so adding and unlinking need no null checks.
    first->next = first;
    first->previous = first;
}

TokenList::~TokenList()
{
    XPathToken *t = first->next;
    while (t != first) {
        XPathToken *n = t->next;
        delete t;
        t = n;
    }
    delete first;
}

void TokenList::addToken(LexKind kind, const QChar *text, int length)
{
    auto *t = new XPathToken(kind, QString(text, length));
    t->previous = last;
    t->next = first;
    last->next = t;
    first->previous = t;
    last = t;
}

// Reaching the head gives null instead of going round again: with two tokens A and B, one step
// from A is B and two steps are null. Zero steps return the token itself.
XPathToken *TokenList::step(XPathToken *token, int n)
{
    for (int i = 0; i < n && token; ++i) {
        token = token->next;
        if (token && !token->isReal())
            return nullptr;
    }
    return token;
}

void TokenList::replaceCurrent(LexKind kind, const QString &text)
{
    if (!current)
        return;
    current->kind = kind;
    current->text = text;
}

void TokenList::deleteCurrent()
{
    if (!current || !current->isReal())
        return;
    XPathToken *t = current;
    t->previous->next = t->next;
    t->next->previous = t->previous;
    // Without this, the next addToken() would link to a freed token.
    if (last == t)
        last = t->previous;
    // Must be read before the delete. Current moves on to the following token, or becomes null
    // when the last one was removed.
    current = t->next->isReal() ? t->next : nullptr;
    delete t;
}

void TokenList::deleteNext()
{
    if (!current || !current->next->isReal())
        return;
    XPathToken *t = current->next;
    t->previous->next = t->next;
    t->next->previous = t->previous;
    if (last == t)
        last = t->previous;
    delete t;
}

// Joins neighbouring tokens in one pass. A merged token stays current and is compared again under
// its new kind, so "///" becomes "//" and "/". Spaces are removed only when reached, after the
// token before them was passed, so "< =" stays two tokens.
void TokenList::mergeTokens()
{
    rewind();
    while (lookAhead(1)) {
        const LexKind k = current->getKind();
        const LexKind n = lookAhead(1)->getKind();
        if (k == LK_SPACE) {
            deleteCurrent();
        } else if (k == LK_SLASH && n == LK_SLASH) {
            replaceCurrent(LK_2_SLASH, QStringLiteral("//"));
            deleteNext();
        } else if (k == LK_DOT && n == LK_DOT) {
            replaceCurrent(LK_2_DOT, QStringLiteral(".."));
            deleteNext();
        } else if (k == LK_COLON && n == LK_COLON) {
            replaceCurrent(LK_2_COLON, QStringLiteral("::"));
            deleteNext();
        } else if (k == LK_LESS_THAN && n == LK_EQUAL) {
            replaceCurrent(LK_LESS_EQUAL, QStringLiteral("<="));
            deleteNext();
        } else if (k == LK_GREATER_THAN && n == LK_EQUAL) {
            replaceCurrent(LK_GREATER_EQUAL, QStringLiteral(">="));
            deleteNext();
        } else if (k == LK_EXCLAMATION && n == LK_EQUAL) {
            replaceCurrent(LK_NOT_EQUAL, QStringLiteral("!="));
            deleteNext();
        } else {
            advance(1);
        }
    }
}

// ---------------------------------------------------------------------------

void token_redef::action(int rule, int subRule, int variable, const QString &literal)
{
    stream->action(rule, subRule, variable, literal);
}

int token_redef::actionCount()
{
    return stream->actionCount();
}

// The decoder reports back through this pointer, so the stream has to keep its address while the
// decoder lives.
XpathStream::XpathStream(const QString &text) : ByteStream(text), decoder(std::make_unique<token_redef>(this)) {}

XpathStream::~XpathStream() = default;

// The lexer drops a literal that is never closed; evaluating what is left
// ("1 = 1'" as "1 = 1") would answer another question without notice.
void XpathStream::decode()
{
    lex();
    // Runs before the check for an open literal, so an error thrown by the parse itself goes out
    // first.
    decoder->decode();
    if (openLiteral)
        throw SyntaxError{QStringLiteral("literal without its closing quote")};
}

// A state machine that looks at one unit per turn. n counts the units of the token so far, and
// textBack(n + 1) finds its start while the unit after it is still unread. For "ab(" the name is
// added at "(" with n = 2.
void XpathStream::lex()
{
    enum { Between, InName, InNumber, InSimpleLiteral, InDoubleLiteral, Done };
    int state = Between;
    int n = 0;
    bool dotSeen = false;
    // The decoder is itself the token list, so the tokens land where the parse reads them.
    TokenList &list = *decoder;
    while (state != Done) {
        const LexKind c = characterClass(peek());
        switch (state) {
        case Between:
            switch (c) {
            case LK_NULL:
                state = Done;
                break;
            case LK_DIGIT:
                n = 1;
                dotSeen = false;
                next();
                state = InNumber;
                break;
            case LK_BASE_CHAR:
            case LK_UNDER:
                n = 1;
                next();
                state = InName;
                break;
            case LK_DOT:
                // A dot before a digit starts a number and uses up its one dot: "1.2.3" gives
                // "1.2" and ".3". At the end of the text the terminator is seen here, which is no
                // digit.
                if (characterClass(peekAt(1)) == LK_DIGIT) {
                    n = 1;
                    dotSeen = true;
                    next();
                    state = InNumber;
                } else {
                    list.addToken(LK_DOT, textBack(1), 1);
                    next();
                }
                break;
            case LK_SIMPLE_QUOTE:
                // Starts at 0 because the quote is not part of the text; '' gives a literal of
                // length 0.
                n = 0;
                next();
                state = InSimpleLiteral;
                break;
            case LK_DOUBLE_QUOTE:
                n = 0;
                next();
                state = InDoubleLiteral;
                break;
            default:
                // Spaces, operators and unknown units become tokens of one unit each; pairs such
                // as "::" are left to mergeTokens().
                list.addToken(c, textBack(1), 1);
                next();
                break;
            }
            break;
        case InName:
            // Minus and dot belong to a name once it has begun: "a-b" is one name, "a - b" a
            // subtraction. A colon ends it.
            if (c == LK_DIGIT || c == LK_BASE_CHAR || c == LK_EXTENDER || c == LK_DOT || c == LK_MINUS
                || c == LK_UNDER) {
                ++n;
                next();
            } else {
                list.addToken(keywordKind(textBack(n + 1), n, c), textBack(n + 1), n);
                // The unit that ended the name is not consumed, so the next turn classifies it
                // afresh. Numbers end the same way.
                state = Between;
            }
            break;
        case InNumber:
            if (c == LK_DIGIT) {
                ++n;
                next();
            } else if (c == LK_DOT && !dotSeen) {
                dotSeen = true;
                ++n;
                next();
            } else {
                list.addToken(LK_NUMBER, textBack(n + 1), n);
                state = Between;
            }
            break;
        case InSimpleLiteral:
        case InDoubleLiteral:
            // Only the quote that opened the literal closes it; the other kind is ordinary text.
            if (c == (state == InSimpleLiteral ? LK_SIMPLE_QUOTE : LK_DOUBLE_QUOTE)) {
                list.addToken(LK_LITERAL, textBack(n + 1), n);
                next();
                state = Between;
            } else {
                ++n;
                next();
            }
            break;
        }
        // Checked after the switch, so a name or number that runs up to the end has been added by
        // then. A literal still open adds no token and is only remembered for decode().
        if (c == LK_NULL) {
            openLiteral = openLiteral || state == InSimpleLiteral || state == InDoubleLiteral;
            state = Done;
        }
    }
}

}  // namespace TinyXPath
