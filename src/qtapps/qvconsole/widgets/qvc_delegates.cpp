/*
 * Draws and measures grid cells whose text runs over several lines. Each paint call fills a copy
 * of the style option from the index and hands it, with the text, to one shared drawing routine;
 * each sizeHint hands a font and the text to the measuring routine beside it. The cut argument
 * tells the cases apart: 0 for whole lines, the stored limit for shortened ones. No text is kept
 * between calls, so it is read from the model and split anew each time.
 */
#include "qtapps/qvconsole/widgets/qvc_delegates.h"

#include <QPainter>

#include <algorithm>

namespace {

// The drawing and measuring the three delegates share; cut 0 draws lines
// whole, otherwise lines are elided to the cell and measured as at most
// cut characters.
void paintLines(QPainter *painter, const QStyleOptionViewItem &option, const QStyleOptionViewItem &filled,
                const QString &text, int cut)
{
    const QFontMetrics metrics(filled.font);
    const int x = filled.rect.left();
    const int y = filled.rect.top();
    int offset = -metrics.descent() - 1;
    const int leading = metrics.leading();
    if (option.state & QStyle::State_Selected)
        painter->fillRect(filled.rect, filled.palette.brush(QPalette::Active, QPalette::Highlight));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        int layoutWidth = 32000;
        if (cut > 0) {
            line = metrics.elidedText(line, Qt::ElideRight, filled.rect.width());
            layoutWidth = filled.rect.width();
        }
        offset += leading + metrics.boundingRect(QRect(0, 0, layoutWidth, 0), 0, line).height();
        painter->setFont(filled.font);
        painter->drawText(x, y + offset, line);
    }
}

QSize measureLines(const QFont &font, const QString &text, int cut)
{
    const QFontMetrics metrics(font);
    int width = 0;
    int height = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // With cut 10, a line of 15 characters is measured as its first 7 and the three dots. The
        // constructor's lower limit of 10 keeps cut - 3 positive.
        if (cut > 0 && line.size() > cut)
            line = line.left(cut - 3) + QStringLiteral("...");
        const QRect bounds = metrics.boundingRect(QRect(0, 0, 32000, 1000), 0, line);
        width = std::max(width, bounds.width());
        height += metrics.leading() + bounds.height();
    }
    return QSize(width, height);
}

QString cellText(const QModelIndex &index)
{
    return index.data(Qt::DisplayRole).toString();
}

} // namespace

// ---------------------------------------------------------------- MultilineDelegate

void MultilineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem filled(option);
    initStyleOption(&filled, index);
    paintLines(painter, option, filled, cellText(index), 0);
}

QSize MultilineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem filled(option);
    initStyleOption(&filled, index);
    return measureLines(filled.font, cellText(index), 0);
}

// ---------------------------------------------------------------- PrettyPrintSQLDelegate

namespace {

// paint and sizeHint both take their text from here, so the measured lines are the drawn ones. The
// printer runs again on each call for a text in one line.
QString prettyText(const SQLPrettyPrinter &printer, const QModelIndex &index)
{
    const QString text = cellText(index);
    return text.contains(QLatin1Char('\n')) ? text : printer.prettyPrint(text);
}

} // namespace

void PrettyPrintSQLDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QStyleOptionViewItem filled(option);
    initStyleOption(&filled, index);
    paintLines(painter, option, filled, prettyText(*this, index), 0);
}

QSize PrettyPrintSQLDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem filled(option);
    initStyleOption(&filled, index);
    return measureLines(filled.font, prettyText(*this, index), 0);
}

// ---------------------------------------------------------------- TruncatedMultilineDelegate

TruncatedMultilineDelegate::TruncatedMultilineDelegate(int maxLineLength) : maximum(std::max(maxLineLength, 10)) {}

void TruncatedMultilineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    QStyleOptionViewItem filled(option);
    initStyleOption(&filled, index);
    // The size of the limit has no effect on the drawing: a value above 0 just makes the lines end
    // at the cell's width.
    paintLines(painter, option, filled, cellText(index), maximum);
}

QSize TruncatedMultilineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Measured in the view's font as given, without the cell's own.
    return measureLines(option.font, cellText(index), maximum);
}
