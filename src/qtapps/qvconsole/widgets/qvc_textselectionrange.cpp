/*
 * Turns a cursor's anchor and position into an ordered range: anchor 9, position 4 gives 4 to 9.
 */
#include "qtapps/qvconsole/widgets/qvc_textselectionrange.h"

#include <QTextCursor>

#include <utility>

TextSelectionRange::TextSelectionRange(const QTextCursor &cursor) : m_start(cursor.anchor()), m_end(cursor.position())
{
    if (m_start > m_end)
        std::swap(m_start, m_end);
    if (m_start == m_end)
        m_start = m_end = -1;
}
