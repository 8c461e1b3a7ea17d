/*
 * Turns the edits made in a column grid into the pieces of ALTER TABLE statements. A comparison
 * walks the grid against a snapshot of the loaded columns and sends each difference to the code
 * that adds, alters or renames a column. That code checks the typed text first, then files either
 * a finished piece or a line saying why the edit was skipped. Alterations and renames are gathered
 * in separate lists, because an alteration still names its column by the old name. The preview
 * shows both lists and the skipped lines together.
 */
#include "qtapps/qvconsole/inspect/qvc_alterstatement.h"

#include <QAbstractItemModel>
#include <QRegularExpression>

#include <algorithm>

#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

const QString continuation = QStringLiteral(",\n      ");

// Decides whether a default may go into the statement without quotes, so the whole text must
// match: "-1.5e3", "5." and ".5" pass, "1e" and an empty text do not.
bool isNumber(const QString &text)
{
    static const QRegularExpression number(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?")));
    return number.match(text).hasMatch();
}

// At most nine digits, so that an accepted length always fits an int; zero passes.
bool isCount(const QString &text)
{
    static const QRegularExpression count(QRegularExpression::anchoredPattern(QStringLiteral("\\d{1,9}")));
    return count.match(text).hasMatch();
}

// 0 TINYINT to 3 BIGINT; -1 for any other type.
int integerRank(const QString &type)
{
    // The position in this list is the rank, so the names must stay ordered from narrowest to
    // widest. The match is case-sensitive and expects a name from baseType().
    static const QStringList ranks{"TINYINT", "SMALLINT", "INTEGER", "BIGINT"};
    return int(ranks.indexOf(type));
}

} // namespace

AlterTableStatements::AlterTableStatements(const QString &start) : prefix(start) {}

// Typed names are folded to upper case before quoting, so "orderDate" becomes ORDERDATE. On
// failure quoted is left untouched.
bool AlterTableStatements::typedName(const QString &typed, QString *quoted)
{
    static const QRegularExpression plain(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*")));
    if (!plain.match(typed).hasMatch())
        return false;
    *quoted = quotedIdentifier(typed.toUpper());
    return true;
}

// Doubles the quotes inside the text, so that O'Brien becomes 'O''Brien' and the literal does not
// end early.
QString AlterTableStatements::literal(const QString &text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

QString AlterTableStatements::baseType(const QString &typeText)
{
    // A script's columns name their types in mixed case ("Integer").
    const int paren = typeText.indexOf(QLatin1Char('('));
    // "Decimal(10,2)" gives DECIMAL. The type tests below compare exact upper-case names and rely
    // on this form.
    return (paren > 0 ? typeText.left(paren) : typeText).trimmed().toUpper();
}

// The types written with one length in parentheses, which is why the binary ones belong here too.
bool AlterTableStatements::isCharacterType(const QString &type)
{
    static const QStringList types{"VARCHAR", "NVARCHAR", "NCHAR", "VARBINARY", "CHAR", "BINARY"};
    return types.contains(type);
}

bool AlterTableStatements::isExactNumericType(const QString &type)
{
    return type == QLatin1String("DECIMAL") || type == QLatin1String("NUMERIC");
}

bool AlterTableStatements::isNumericType(const QString &type)
{
    // Decides how defaultPart() writes a default: bare for these types, as a quoted literal for
    // all others.
    static const QStringList types{"INTEGER", "BIGINT", "SMALLINT", "TINYINT", "DECIMAL", "NUMERIC",
                                   "DOUBLE PRECISION", "DOUBLE", "FLOAT", "REAL"};
    return types.contains(type);
}

// Takes the sizes from their own fields, not from the type's text, and does not check them;
// sizes() does so before a piece is built. An INTEGER with a leftover precision of 10 stays plain
// INTEGER.
QString AlterTableStatements::typeText(const ColumnDefinition &column)
{
    const QString type = baseType(column.type);
    if (isCharacterType(type))
        return type + QLatin1Char('(') + column.precision + QLatin1Char(')');
    if (isExactNumericType(type))
        return type + QLatin1Char('(') + column.precision + QLatin1Char(',') + column.scale + QLatin1Char(')');
    return type;
}

// Compares only within one family: lengths, exact numerics or integer types. A change across
// families, such as VARCHAR to INTEGER, returns false. A size that is not a number counts as 0
// here.
bool AlterTableStatements::narrows(const ColumnDefinition &from, const ColumnDefinition &to)
{
    const QString before = baseType(from.type);
    const QString after = baseType(to.type);
    if (isCharacterType(before) && isCharacterType(after))
        return to.precision.toInt() < from.precision.toInt();
    if (isExactNumericType(before) && isExactNumericType(after)) {
        const int p0 = from.precision.toInt(), s0 = from.scale.toInt();
        const int p1 = to.precision.toInt(), s1 = to.scale.toInt();
        // The last test covers the digits before the decimal point: DECIMAL(10,2) to DECIMAL(11,4)
        // enlarges both numbers, yet leaves 7 such digits instead of 8.
        return p1 < p0 || s1 < s0 || p1 - s1 < p0 - s0;
    }
    const int r0 = integerRank(before), r1 = integerRank(after);
    return r0 >= 0 && r1 >= 0 && r1 < r0;
}

// Writes text only when the type and the sizes it needs are valid; otherwise it adds a line to
// skipped and returns false, and the caller must drop the whole piece.
bool AlterTableStatements::sizes(const QString &name, const ColumnDefinition &column, QString *text)
{
    static const QRegularExpression word(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z][A-Za-z ]*")));
    const QString type = baseType(column.type);
    // The type name goes into the statement unquoted, so only letters and spaces are let through.
    if (!word.match(type).hasMatch()) {
        skipped.append(name + QStringLiteral(": the type \"") + column.type + QStringLiteral("\" is not a type"));
        return false;
    }
    if (isCharacterType(type) && !isCount(column.precision)) {
        skipped.append(name + QStringLiteral(": the length \"") + column.precision +
                       QStringLiteral("\" is not a number"));
        return false;
    }
    if (isExactNumericType(type) && (!isCount(column.precision) || !isCount(column.scale))) {
        skipped.append(name + QStringLiteral(": the precision \"") + column.precision + QStringLiteral("\" or scale \"") +
                       column.scale + QStringLiteral("\" is not a number"));
        return false;
    }
    *text = typeText(column);
    return true;
}

// On success part is either empty or starts with a blank, so callers append it as it is. False
// means the reason is already in skipped.
bool AlterTableStatements::defaultPart(const QString &name, const QString &type, const QString &text, bool cleared,
                                       QString *part)
{
    part->clear();
    if (text.isEmpty()) {
        // An emptied default is removed, not kept behind the user's back.
        if (cleared)
            *part = QStringLiteral(" default null");
        return true;
    }
    if (isNumericType(type)) {
        if (!isNumber(text)) {
            skipped.append(name + QStringLiteral(": the default \"") + text + QStringLiteral("\" is not a number"));
            return false;
        }
        *part = QStringLiteral(" default ") + text;
        return true;
    }
    // The grid shows a character default between quotes; typed without
    // them it means the same text.
    QString value = text;
    // The size test keeps a lone quote from counting as both ends; it stays as text and is written
    // as ''''.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2);
    *part = QStringLiteral(" default ") + literal(value);
    return true;
}

// Each check returns before the append at the end, so a column yields one complete piece or one
// skipped line, never half a definition.
void AlterTableStatements::addColumn(const ColumnDefinition &column)
{
    QString name;
    if (!typedName(column.name, &name)) {
        skipped.append(QStringLiteral("\"") + column.name + QStringLiteral("\": not a plain name"));
        return;
    }
    QString piece;
    if (!sizes(column.name, column, &piece))
        return;
    const QString type = baseType(column.type);
    static const QRegularExpression charsetWord(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+")));
    if (!column.charset.isEmpty()) {
        if (!charsetWord.match(column.charset).hasMatch()) {
            skipped.append(column.name + QStringLiteral(": the character set \"") + column.charset +
                           QStringLiteral("\" is not one"));
            return;
        }
        piece += QStringLiteral(" character set ") + column.charset;
    }
    // Only these two exact texts add the clause; any other, an empty one included, leaves it out.
    if (column.nullable == QLatin1String("no") || column.nullable == QLatin1String("0"))
        piece += QStringLiteral(" not null");
    QString defaults;
    // A new column has no earlier default to remove, so cleared is false and an empty default adds
    // nothing.
    if (!defaultPart(column.name, type, column.defaultText, false, &defaults))
        return;
    alterPieces.append(QStringLiteral("add column ") + name + QLatin1Char(' ') + piece + defaults);
}

// Restates the full type even when only the default or character set changed, because the piece
// always carries "alter type to".
void AlterTableStatements::alterType(const QString &oldName, const ColumnDefinition &column, bool defaultCleared)
{
    QString piece;
    if (!sizes(oldName, column, &piece))
        return;
    const QString type = baseType(column.type);
    // Unlike in addColumn(), a character set left in the cell is ignored once the type is not a
    // character type.
    if (isCharacterType(type) && !column.charset.isEmpty()) {
        static const QRegularExpression charsetWord(
            QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+")));
        if (!charsetWord.match(column.charset).hasMatch()) {
            skipped.append(oldName + QStringLiteral(": the character set \"") + column.charset +
                           QStringLiteral("\" is not one"));
            return;
        }
        piece += QStringLiteral(" character set ") + column.charset;
    }
    QString defaults;
    if (!defaultPart(oldName, type, column.defaultText, defaultCleared, &defaults))
        return;
    // Uses the old name, so this piece must run before any rename of the same column.
    alterPieces.append(QStringLiteral("alter column ") + quotedIdentifier(oldName) + QStringLiteral(" alter type to ") +
                       piece + defaults);
}

void AlterTableStatements::rename(const QString &oldName, const QString &typed)
{
    if (typed.isEmpty()) {
        skipped.append(oldName + QStringLiteral(": a column needs a name"));
        return;
    }
    QString name;
    if (!typedName(typed, &name)) {
        skipped.append(oldName + QStringLiteral(": \"") + typed + QStringLiteral("\" is not a plain name"));
        return;
    }
    // Typing "id" for a column named ID folds to the same name, so there is nothing to rename.
    if (name == quotedIdentifier(oldName))
        return;
    renamePieces.append(QStringLiteral("alter column ") + quotedIdentifier(oldName) + QStringLiteral(" alter name to ") +
                        name);
}

QString AlterTableStatements::joined(const QStringList &pieces, const QString &separator) const
{
    // Without pieces there must be no statement, not a bare prefix.
    if (pieces.isEmpty())
        return QString();
    return prefix + QLatin1Char(' ') + pieces.join(separator + QLatin1Char(' '));
}

QString AlterTableStatements::preview() const
{
    QStringList parts;
    if (!alterPieces.isEmpty())
        parts << prefix + QLatin1Char(' ') + alterPieces.join(continuation);
    if (!renamePieces.isEmpty())
        parts << prefix + QLatin1Char(' ') + renamePieces.join(continuation);
    if (!skipped.isEmpty())
        parts << QStringLiteral("Not applied:\n") + skipped.join(QLatin1Char('\n'));
    return parts.join(QStringLiteral("\n\n"));
}

// A negative column number in the layout, or a null model, gives empty text. A field the grid does
// not have is thus empty on both sides of a comparison and never shows as a change.
ColumnDefinition ColumnGridLayout::definition(const QAbstractItemModel *model, int row) const
{
    auto text = [&](int column) {
        return model && column >= 0 ? model->index(row, column).data(Qt::DisplayRole).toString() : QString();
    };
    ColumnDefinition column;
    column.name = text(name);
    column.type = text(type);
    column.scale = text(scale);
    column.precision = text(precision);
    column.nullable = text(nullable);
    column.defaultText = text(defaultText);
    column.charset = text(charset);
    return column;
}

// origins holds, for each grid row, the snapshot row it was loaded from, or a negative number for
// an added column; names is indexed by that snapshot row. Pieces are appended to those already
// gathered, so a second call adds to the first.
void AlterTableStatements::compare(const QAbstractItemModel *grid, const QAbstractItemModel *snapshot,
                                   const QList<int> &origins, const QStringList &names,
                                   const ColumnGridLayout &layout)
{
    if (!grid)
        return;
    // Loaded columns keep their order and added ones follow them: the
    // server has no statement that drops or moves a column.
    QList<int> existing;
    for (int origin : origins) {
        if (origin >= 0)
            existing.append(origin);
    }
    // Sorting the surviving origins gives the order they would have if nothing had moved. Deleted
    // columns are absent from both lists: with origins 0, 2 out of three columns, 1 is reported as
    // deleted and 2 still counts as in place.
    QList<int> expected = existing;
    std::sort(expected.begin(), expected.end());
    for (int origin = 0; origin < names.size(); ++origin) {
        if (!existing.contains(origin))
            notApplied(names.at(origin) + QStringLiteral(": deleted; a column cannot be dropped"));
    }
    const int rows = std::min<int>(grid->rowCount(), origins.size());
    int seen = 0;
    bool addedSeen = false;
    for (int r = 0; r < rows; ++r) {
        const int origin = origins.at(r);
        const ColumnDefinition now = layout.definition(grid, r);
        if (origin < 0) {
            addedSeen = true;
            addColumn(now);
            continue;
        }
        const QString oldName = names.value(origin);
        // With origins 0, 2, 1 the second and third rows both differ from the expected 0, 1, 2 and
        // are reported as moved. A loaded column below an added one is reported too. The index
        // stays in range because expected has one entry for every non-negative origin.
        if (addedSeen || expected.at(seen++) != origin) {
            notApplied(oldName + QStringLiteral(": moved; a column keeps its place"));
            // Other edits to a moved column are left out as well.
            continue;
        }
        const ColumnDefinition before = layout.definition(snapshot, origin);
        if (now.name != before.name)
            rename(oldName, now.name);
        // Only reported; the column's other changes still go ahead.
        if (now.nullable != before.nullable)
            notApplied(oldName + QStringLiteral(": nullability cannot be changed"));
        // The last argument is true only when a default existed and was emptied, which makes
        // defaultPart() write "default null".
        if (now.type != before.type || now.scale != before.scale || now.precision != before.precision ||
            now.defaultText != before.defaultText || now.charset != before.charset)
            alterType(oldName, now, now.defaultText.isEmpty() && !before.defaultText.isEmpty());
    }
}

// Reads the cells directly, so it does not depend on compare() having run. Added columns are
// passed over, having no earlier type, and a null grid or snapshot gives an empty list. A line
// reads like "NAME: VARCHAR(50) to VARCHAR(20)".
QStringList AlterTableStatements::narrowings(const QAbstractItemModel *grid, const QAbstractItemModel *snapshot,
                                             const QList<int> &origins, const QStringList &names,
                                             const ColumnGridLayout &layout)
{
    QStringList lines;
    for (int r = 0; grid && snapshot && r < std::min<int>(grid->rowCount(), origins.size()); ++r) {
        const int origin = origins.at(r);
        if (origin < 0)
            continue;
        const ColumnDefinition before = layout.definition(snapshot, origin);
        const ColumnDefinition now = layout.definition(grid, r);
        if (narrows(before, now))
            lines << names.value(origin) + QStringLiteral(": ") + typeText(before) + QStringLiteral(" to ") +
                         typeText(now);
    }
    return lines;
}
