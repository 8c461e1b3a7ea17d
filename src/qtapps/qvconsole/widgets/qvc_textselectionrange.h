// TextSelectionRange: a stretch of an editor's text, as the main window
// keeps it for a find scope and hands it to the editor's find operations.
// A plain value, copied freely.
#pragma once

class QTextCursor;

class TextSelectionRange
{
public:
    // The cursor's selection, start <= end whatever its direction; both -1
    // when the cursor selects nothing.
    explicit TextSelectionRange(const QTextCursor &cursor);

    // Position of the first selected character.
    int start() const { return m_start; }
    // Position just after the last selected character.
    int end() const { return m_end; }
    bool isEmpty() const { return m_start < 0; }

private:
    int m_start = -1;
    int m_end = -1;
};
