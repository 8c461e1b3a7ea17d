// Re-indenting SQL for display.
#include "qtapps/qvconsole/meta/qvc_sqlprettyprinter.h"

namespace {

// Characters looked at after a comma before it may break the line.
constexpr int lookAhead = 20;

} // namespace

SQLPrettyPrinter::SQLPrettyPrinter() = default;

QString SQLPrettyPrinter::prettyPrint(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + sql.size() / 4);
    int indent = 0;
    bool inDouble = false;
    bool inSingle = false;
    int remembered = -1;
    const auto newLine = [&out](int spaces) {
        out += QLatin1Char('\n');
        if (spaces > 0)
            out += QString(spaces, QLatin1Char(' '));
    };
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        out += c;
        switch (c.unicode()) {
        case '(':
            // Parentheses count inside quotes too: the depth is about the
            // look of the text, not its grammar.
            if (indent == 0) {
                skipSpaces(sql, &i);
                newLine(4);
            }
            indent += 4;
            break;
        case ')':
            indent -= 4;
            break;
        case '"':
            if (!inSingle)
                inDouble = !inDouble;
            break;
        case '\'':
            if (!inDouble)
                inSingle = !inSingle;
            break;
        case ',':
            if (!inSingle && !inDouble && breakAfterComma(sql, i + 1, indent, &remembered)) {
                skipSpaces(sql, &i);
                newLine(indent);
            }
            break;
        default:
            break;
        }
    }
    return out;
}

void SQLPrettyPrinter::skipSpaces(const QString &sql, int *pos)
{
    while (*pos + 1 < sql.size() && sql.at(*pos + 1) == QLatin1Char(' '))
        ++*pos;
}

bool SQLPrettyPrinter::breakAfterComma(const QString &sql, int start, int indent, int *remembered)
{
    if (*remembered == start) {
        *remembered = -1;
        return true;
    }
    if (sql.size() - start < lookAhead) {
        *remembered = -1;
        return false;
    }
    bool justClosed = false;
    int commas = 0;
    for (int i = start; i < start + lookAhead; ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('(') && indent == 0) {
            *remembered = -1;
            return false;
        }
        if (c == QLatin1Char(',')) {
            if (justClosed) {
                *remembered = -1;
                return false;
            }
            if (++commas == 5 && *remembered < 0)
                *remembered = i;
        }
        if (c == QLatin1Char(')'))
            justClosed = true;
        else if (c != QLatin1Char(' ') && c != QLatin1Char('\n'))
            justClosed = false;
    }
    return true;
}
