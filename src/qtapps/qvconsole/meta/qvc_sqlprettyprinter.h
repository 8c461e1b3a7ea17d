// SQLPrettyPrinter: re-indents one SQL text for display. It breaks the line
// after the outermost opening parenthesis and after the commas of long
// lists, indenting by the parenthesis depth; every character of the input
// stays in its place, only line feeds and indentation are added and the
// blanks after a break are dropped. It has no state, so items and widgets
// that show SQL use it as a second base or on a temporary.
#pragma once

#include <QString>

class SQLPrettyPrinter
{
public:
    SQLPrettyPrinter();

    QString prettyPrint(const QString &sql);

protected:
    // Moves pos onto the last blank of the run of blanks right after it.
    void skipSpaces(const QString &sql, int *pos);
    // Whether the comma just before start ends a line. remembered carries a
    // comma position from one call to the next within one text.
    bool breakAfterComma(const QString &sql, int start, int indent, int *remembered);
};
