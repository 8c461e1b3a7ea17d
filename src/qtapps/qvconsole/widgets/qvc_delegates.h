// Cell delegates for texts of several lines. Each draws the cell text line
// by line (split at line feeds, empty lines kept) and measures a size that
// fits every line, so that a grid resizing its rows to their contents
// shows them all. Selected cells get the highlight brush; the pen stays.
// - MultilineDelegate: the text as it is.
// - PrettyPrintSQLDelegate: a text without a line feed is first laid out
//   over several lines by the SQL pretty-printer.
// - TruncatedMultilineDelegate: each line is cut to the cell width when
//   drawn, and measured as at most maxLineLength characters.
// The three are siblings: a grid tells them apart by their class.
#pragma once

#include <QStyledItemDelegate>

#include "qtapps/qvconsole/meta/qvc_sqlprettyprinter.h"

class MultilineDelegate : public QStyledItemDelegate, public SQLPrettyPrinter
{
    Q_OBJECT

public:
    MultilineDelegate() = default;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class PrettyPrintSQLDelegate : public QStyledItemDelegate, public SQLPrettyPrinter
{
    Q_OBJECT

public:
    PrettyPrintSQLDelegate() = default;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class TruncatedMultilineDelegate : public QStyledItemDelegate, public SQLPrettyPrinter
{
    Q_OBJECT

public:
    // Limits below 10 count as 10.
    explicit TruncatedMultilineDelegate(int maxLineLength);

    int maxLineLength() const { return maximum; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int maximum;
};
