// The statements that change a table's (or an external script's) columns
// from the edits of a definitions grid: one statement of added columns and
// type changes and one of renames, each "prefix piece, piece, ...".
//
// Everything typed in the grid reaches the SQL only through this class:
// names become quoted identifiers (a bare name is folded to upper case, as
// the server folds it; anything else is refused), defaults become literals
// or checked numbers, sizes must be numbers and types known ones. What
// cannot be said on this server (a dropped or moved column, nullability)
// and what was refused is collected as "not applied" instead of being
// silently lost.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QAbstractItemModel;

// A column as a definitions grid holds it, all as display texts.
struct ColumnDefinition
{
    QString name;
    QString type; // may carry its sizes: VARCHAR(20)
    QString scale;
    QString precision; // the length of a character type
    QString nullable;
    QString defaultText;
    QString charset;
};

// Where a definitions grid keeps each part of a column.
struct ColumnGridLayout
{
    int name, type, scale, precision, nullable, defaultText, charset;
    ColumnDefinition definition(const QAbstractItemModel *model, int row) const;
};

class AlterTableStatements
{
public:
    // start: "alter table " followed by the quoted qualified name.
    explicit AlterTableStatements(const QString &start);

    // A typed name: a plain identifier folded to upper case and quoted;
    // false for anything else.
    static bool typedName(const QString &typed, QString *quoted);
    // A literal with its quotes doubled.
    static QString literal(const QString &text);
    // The type text before its sizes, in upper case: "Varchar(20)" gives
    // "VARCHAR".
    static QString baseType(const QString &typeText);
    static bool isCharacterType(const QString &type);
    static bool isExactNumericType(const QString &type);
    static bool isNumericType(const QString &type);
    // The type with the sizes it takes: VARCHAR(20), NUMERIC(18,2), DATE.
    static QString typeText(const ColumnDefinition &column);
    // Whether to on a table with rows can lose or refuse values of from.
    static bool narrows(const ColumnDefinition &from, const ColumnDefinition &to);

    // " add column NAME TYPE [character set X] [not null] [default d]".
    void addColumn(const ColumnDefinition &column);
    // One "alter column ... alter type to ..." from the column's final
    // definition; defaultCleared: the default was there and was emptied.
    void alterType(const QString &oldName, const ColumnDefinition &column, bool defaultCleared);
    void rename(const QString &oldName, const QString &typed);
    void notApplied(const QString &text) { skipped.append(text); }

    // The pieces of a grid's edits against the snapshot of its last load.
    // origins: for every grid row the snapshot row it was loaded as, -1
    // for an added column; names: the names as loaded. Columns deleted or
    // moved, and nullability changes, are not applied.
    void compare(const QAbstractItemModel *grid, const QAbstractItemModel *snapshot, const QList<int> &origins,
                 const QStringList &names, const ColumnGridLayout &layout);
    // "NAME: OLD to NEW" for every loaded column whose new type can refuse
    // values it holds.
    static QStringList narrowings(const QAbstractItemModel *grid, const QAbstractItemModel *snapshot,
                                  const QList<int> &origins, const QStringList &names, const ColumnGridLayout &layout);

    bool hasPieces() const { return !alterPieces.isEmpty() || !renamePieces.isEmpty(); }
    // Empty when it has no pieces.
    QString alterStatement() const { return joined(alterPieces, QStringLiteral(",")); }
    QString renameStatement() const { return joined(renamePieces, QStringLiteral(",")); }
    // Both statements, each piece after the first on a line of its own,
    // an empty line between them, then what is not applied.
    QString preview() const;
    QStringList notAppliedTexts() const { return skipped; }
    QString start() const { return prefix; }

private:
    QString joined(const QStringList &pieces, const QString &separator) const;
    // The default part of a piece, or false (and a refusal) when it does
    // not suit the type.
    bool defaultPart(const QString &name, const QString &type, const QString &text, bool cleared, QString *part);
    bool sizes(const QString &name, const ColumnDefinition &column, QString *typeText);

    QString prefix;
    QStringList alterPieces;
    QStringList renamePieces;
    QStringList skipped;
};
