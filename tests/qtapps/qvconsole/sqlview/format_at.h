// The format a syntax highlighter gave one character of a document: the
// last of its block's layout formats that covers it, or an empty format.
#pragma once

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace sqlviewtest {

inline QTextCharFormat formatAt(QTextDocument *document, int position)
{
    const QTextBlock block = document->findBlock(position);
    const int inBlock = position - block.position();
    QTextCharFormat found;
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (inBlock >= range.start && inBlock < range.start + range.length)
            found = range.format;
    }
    return found;
}

} // namespace sqlviewtest
