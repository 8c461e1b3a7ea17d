// Re-indents one SQL text for display: a line break after the outermost
// opening parenthesis and after the commas of long lists, indented by the
// parenthesis depth. Every character of the input keeps its place; only
// line feeds and indentation are added, and the blanks after a break go.
#pragma once

#include <QString>

class SQLPrettyPrinter
{
public:
    SQLPrettyPrinter() = default;

    QString prettyPrint(const QString &sql) const;

protected:
    // Moves pos to the last of the spaces that directly follow it.
    static void skipSpaces(const QString &sql, int *pos);
    // Whether a line break follows the comma just before start; remembered
    // carries the position of a later comma between the calls of one run.
    static bool breakAfterComma(const QString &sql, int start, int indent, int *remembered);
};
