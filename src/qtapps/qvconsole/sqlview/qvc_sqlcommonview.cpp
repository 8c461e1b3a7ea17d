#include "qtapps/qvconsole/sqlview/qvc_sqlcommonview.h"

#include <QComboBox>
#include <QVBoxLayout>

#include "qtapps/qvconsole/widgets/qvc_linenumberedtextedit.h"

SQLCommonView::SQLCommonView(QWidget *parent)
    : QWidget(parent), m_editor(new LineNumberedTextEdit), m_sessionCombo(new QComboBox)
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

void SQLCommonView::setSelectionColours(bool scope)
{
    m_editor->setStyleSheet(scope ? QStringLiteral("selection-color: white;selection-background-color: rgb(197, 106, 4);")
                                  : QStringLiteral("selection-color: white;selection-background-color: rgb(4, 106, 197);"));
}

void SQLCommonView::setFindScope(TextSelectionRange *scope)
{
    setSelectionColours(scope != nullptr);
}

int SQLCommonView::find(const QString &text, bool matchCase, bool regularExpression, bool down,
                        TextSelectionRange *scope)
{
    setFindScope(scope);
    return m_editor->find(text, matchCase, regularExpression, down, scope);
}

int SQLCommonView::findAll(const QString &text, bool matchCase, bool regularExpression, TextSelectionRange *scope,
                           int *count)
{
    m_editor->clearHighlights();
    setFindScope(scope);
    if (scope && !scope->isEmpty())
        m_editor->highlightScope(scope->start(), scope->end() - scope->start());
    return m_editor->findAll(text, matchCase, regularExpression, scope, count, true);
}

bool SQLCommonView::replace(const QString &text, const QString &replacement, bool matchCase, bool regularExpression)
{
    return m_editor->replace(text, replacement, matchCase, regularExpression);
}

void SQLCommonView::replaceAll(const QString &text, const QString &replacement, bool matchCase,
                               bool regularExpression, TextSelectionRange *scope, int *count)
{
    m_editor->clearHighlights();
    setFindScope(scope);
    m_editor->replaceAll(text, replacement, matchCase, regularExpression, scope, count);
}

void SQLCommonView::endFind()
{
    setSelectionColours(false);
    m_editor->clearHighlights();
}

QTextCursor SQLCommonView::textCursor()
{
    return m_editor->textCursor();
}

void SQLCommonView::setTextCursor(const QTextCursor &cursor)
{
    m_editor->setTextCursor(cursor);
}
