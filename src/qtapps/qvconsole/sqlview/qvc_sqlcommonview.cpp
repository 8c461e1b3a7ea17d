#include "qtapps/qvconsole/sqlview/qvc_sqlcommonview.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextDocument>
#include <QVBoxLayout>

TextSelectionRange::TextSelectionRange(const QTextCursor &cursor)
{
    if (cursor.hasSelection()) {
        m_start = qMin(cursor.anchor(), cursor.position());
        m_end = qMax(cursor.anchor(), cursor.position());
    }
}

SQLCommonView::SQLCommonView(QWidget *parent)
    : QWidget(parent), m_editor(new QPlainTextEdit), m_sessionCombo(new QComboBox)
{
    m_sessionCombo->addItem(QStringLiteral("<current>"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_sessionCombo, 0, Qt::AlignLeft);
    layout->addWidget(m_editor, 1);
}

void SQLCommonView::resetSessionCombo()
{
    if (m_sessionCombo->count() > 0)
        m_sessionCombo->setCurrentIndex(0);
}

void SQLCommonView::performAction(int id)
{
    switch (id) {
    case 29:
        m_editor->cut();
        break;
    case 30:
        m_editor->copy();
        break;
    case 31:
        m_editor->paste();
        break;
    case 32:
        m_editor->undo();
        break;
    case 33:
        m_editor->redo();
        break;
    default:
        break;
    }
}

QTextCursor SQLCommonView::findFrom(const QString &text, const QTextCursor &from, bool matchCase,
                                    bool regularExpression, bool down) const
{
    QTextDocument::FindFlags flags;
    if (matchCase)
        flags |= QTextDocument::FindCaseSensitively;
    if (!down)
        flags |= QTextDocument::FindBackward;
    if (regularExpression) {
        QRegularExpression pattern(text, matchCase ? QRegularExpression::NoPatternOption
                                                   : QRegularExpression::CaseInsensitiveOption);
        if (!pattern.isValid())
            return {};
        return m_editor->document()->find(pattern, from, flags);
    }
    return m_editor->document()->find(text, from, flags);
}

static bool inside(const QTextCursor &match, TextSelectionRange *scope)
{
    if (match.isNull())
        return false;
    return !scope || scope->isEmpty() || (match.selectionStart() >= scope->start() && match.selectionEnd() <= scope->end());
}

void SQLCommonView::setSelectionColours(const QColor &background)
{
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Highlight, background);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    m_editor->setPalette(palette);
}

void SQLCommonView::setFindScope(TextSelectionRange *scope)
{
    rehighlight();
    setSelectionColours(scope ? QColor(197, 106, 4) : QColor(4, 106, 197));
}

int SQLCommonView::find(const QString &text, bool matchCase, bool regularExpression, bool down,
                        TextSelectionRange *scope)
{
    QTextCursor from = m_editor->textCursor();
    if (scope && !scope->isEmpty() && (from.position() < scope->start() || from.position() > scope->end())) {
        from.setPosition(down ? scope->start() : scope->end());
    }
    const QTextCursor match = findFrom(text, from, matchCase, regularExpression, down);
    if (!inside(match, scope) || match.selectionStart() == match.selectionEnd())
        return -1;
    m_editor->setTextCursor(match);
    return match.selectionStart();
}

int SQLCommonView::findAll(const QString &text, bool matchCase, bool regularExpression, TextSelectionRange *scope,
                           int *count)
{
    QList<QTextEdit::ExtraSelection> marks;
    QTextCursor from(m_editor->document());
    if (scope && !scope->isEmpty())
        from.setPosition(scope->start());
    int first = -1;
    for (;;) {
        const QTextCursor match = findFrom(text, from, matchCase, regularExpression, true);
        if (!inside(match, scope) || match.selectionStart() == match.selectionEnd())
            break;
        if (first < 0)
            first = match.selectionStart();
        QTextEdit::ExtraSelection mark;
        mark.cursor = match;
        mark.format.setBackground(QColor(255, 255, 0));
        marks.append(mark);
        from = match;
    }
    m_editor->setExtraSelections(marks);
    if (count)
        *count = marks.size();
    return first;
}

bool SQLCommonView::replace(const QString &text, const QString &replacement, bool matchCase, bool regularExpression)
{
    QTextCursor cursor = m_editor->textCursor();
    if (!cursor.hasSelection())
        return false;
    QTextCursor start = cursor;
    start.setPosition(cursor.selectionStart());
    const QTextCursor match = findFrom(text, start, matchCase, regularExpression, true);
    if (match.isNull() || match.selectionStart() != cursor.selectionStart() ||
        match.selectionEnd() != cursor.selectionEnd())
        return false;
    cursor.insertText(replacement);
    m_editor->setTextCursor(cursor);
    return true;
}

void SQLCommonView::replaceAll(const QString &text, const QString &replacement, bool matchCase,
                               bool regularExpression, TextSelectionRange *scope, int *count)
{
    int replaced = 0;
    int end = scope && !scope->isEmpty() ? scope->end() : -1;
    QTextCursor from(m_editor->document());
    if (scope && !scope->isEmpty())
        from.setPosition(scope->start());
    QTextCursor block(m_editor->document());
    block.beginEditBlock();
    for (;;) {
        QTextCursor match = findFrom(text, from, matchCase, regularExpression, true);
        if (match.isNull() || match.selectionStart() == match.selectionEnd() || (end >= 0 && match.selectionEnd() > end))
            break;
        const int length = match.selectionEnd() - match.selectionStart();
        match.insertText(replacement);
        if (end >= 0)
            end += int(replacement.size()) - length;
        from = match;
        ++replaced;
    }
    block.endEditBlock();
    if (count)
        *count = replaced;
}

void SQLCommonView::endFind()
{
    m_editor->setExtraSelections({});
    setSelectionColours(QColor(4, 106, 197));
}

QTextCursor SQLCommonView::textCursor()
{
    return m_editor->textCursor();
}

void SQLCommonView::setTextCursor(const QTextCursor &cursor)
{
    m_editor->setTextCursor(cursor);
}
