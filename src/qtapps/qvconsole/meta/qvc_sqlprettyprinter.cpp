/*
 * Copies SQL text one character at a time through a small lexical state machine and adds line
 * breaks only while it stands in plain code. prettyPrint owns the walk with its state, depth and
 * output; at each comma in code it asks breakAfterComma, which looks ahead in the input, and where
 * it breaks it calls skipSpaces to drop the blanks that follow. All of this lives in local
 * variables, so one printer can format any number of texts in turn.
 */
#include "qtapps/qvconsole/meta/qvc_sqlprettyprinter.h"

namespace {

// Where the walk stands in the server's dialect. Inside literals, quoted
// names, superstrings and comments nothing breaks and parentheses do not
// indent: a break inside a "--" comment would turn the rest of the comment
// into SQL, and one inside a literal would change its value.
enum class Lexical { Code, Literal, Name, Superstring, LineComment, BlockComment };

// Characters examined after a comma, and also the least that must remain for the look-ahead to
// run.
const int lookAhead = 20;

// Tells an S that opens a superstring from one that merely ends a longer word, such as COLS.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

// A superstring S'tag(...)tag' ends at the quote that follows ")" and its
// opening tag.
bool closesSuperstring(const QString &sql, int quote, const QString &tag)
{
    // In S'ab(x)ab' the last quote is at 9, so paren is 9 - 2 - 1 = 6, the ")", and the two
    // characters after it equal the tag.
    int paren = quote - tag.size() - 1;
    return paren >= 0 && sql.at(paren) == u')' && QStringView(sql).mid(paren + 1, tag.size()) == tag;
}

} // namespace

void SQLPrettyPrinter::skipSpaces(const QString &sql, int *pos)
{
    // Stops on the last blank, so the caller's loop step lands on the first character to copy.
    // Tabs and line feeds stay.
    while (*pos + 1 < sql.size() && sql.at(*pos + 1) == u' ')
        ++*pos;
}

bool SQLPrettyPrinter::breakAfterComma(const QString &sql, int start, int indent, int *remembered)
{
    if (*remembered == start) {
        *remembered = -1;
        return true;
    }
    // With 19 or fewer characters left the rest stays on the line; the test also keeps the loop's
    // reads inside the text.
    if (sql.size() - start < lookAhead) {
        *remembered = -1;
        return false;
    }
    bool justClosed = false;
    int commas = 0;
    for (int i = start; i < start + lookAhead; ++i) {
        QChar c = sql.at(i);
        // At depth 0 the parenthesis makes its own break in prettyPrint, so a comma shortly before
        // it gets none.
        if (c == u'(' && indent == 0) {
            *remembered = -1;
            return false;
        }
        if (c == u',') {
            // A comma that follows ")" with at most blanks or line feeds between cancels the
            // break: inside parentheses, the first comma of "a, f(x), b" stays unbroken if enough
            // text follows.
            if (justClosed) {
                *remembered = -1;
                return false;
            }
            if (++commas == 5 && *remembered < 0)
                *remembered = i;
        }
        if (c == u')')
            justClosed = true;
        else if (c != u' ' && c != u'\n')
            justClosed = false;
    }
    return true;
}

QString SQLPrettyPrinter::prettyPrint(const QString &sql) const
{
    QString out;
    out.reserve(sql.size() + sql.size() / 8);
    int indent = 0;
    int remembered = -1;
    Lexical state = Lexical::Code;
    QString tag; // the open superstring's tag
    int commentStart = -1; // the "*" of an open block comment's "/*"
    for (int i = 0; i < sql.size(); ++i) {
        QChar c = sql.at(i);
        out.append(c);
        QChar next = i + 1 < sql.size() ? sql.at(i + 1) : QChar();
        switch (state) {
        case Lexical::Literal:
            if (c == u'\'')
                state = Lexical::Code; // a doubled quote opens it again at once
            continue;
        case Lexical::Name:
            if (c == u'"')
                state = Lexical::Code;
            continue;
        case Lexical::Superstring:
            if (c == u'\'' && closesSuperstring(sql, i, tag))
                state = Lexical::Code;
            continue;
        case Lexical::LineComment:
            if (c == u'\n')
                state = Lexical::Code;
            continue;
        case Lexical::BlockComment:
            if (c == u'/' && i - 1 > commentStart && sql.at(i - 1) == u'*')
                state = Lexical::Code;
            continue;
        case Lexical::Code:
            break;
        }
        switch (c.unicode()) {
        case u'(':
            if (indent == 0) {
                skipSpaces(sql, &i);
                out.append(QLatin1String("\n    "));
            }
            indent += 4;
            break;
        case u')':
            indent -= 4;
            break;
        case u'"':
            state = Lexical::Name;
            break;
        case u'\'':
            state = Lexical::Literal;
            break;
        case u'S':
            if (next == u'\'' && (i == 0 || !isWordChar(sql.at(i - 1)))) {
                // The tag runs from the quote to the first "("; without one, the rest of the text
                // is taken as the tag.
                int paren = sql.indexOf(u'(', i + 2);
                tag = paren < 0 ? sql.mid(i + 2) : sql.mid(i + 2, paren - i - 2);
                // The opening quote is consumed here, so the Superstring state never tests it as a
                // closing one.
                out.append(next);
                ++i;
                state = Lexical::Superstring;
            }
            break;
        case u'-':
            if (next == u'-') {
                out.append(next);
                ++i;
                state = Lexical::LineComment;
            }
            break;
        case u'/':
            if (next == u'*') {
                out.append(next);
                commentStart = ++i;
                state = Lexical::BlockComment;
            }
            break;
        case u',':
            if (breakAfterComma(sql, i + 1, indent, &remembered)) {
                skipSpaces(sql, &i);
                out.append(u'\n');
                // After an unmatched ")" the depth can be negative; then only the line feed is
                // added.
                if (indent > 0)
                    out.append(QString(indent, u' '));
            }
            break;
        default:
            break;
        }
    }
    return out;
}
