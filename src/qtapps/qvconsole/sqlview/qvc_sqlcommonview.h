// SQLCommonView: what the SQL query view and the script view share: the
// editor (a LineNumberedTextEdit), the list of sessions to run on
// ("<current>" first), and finding and replacing in the editor's text,
// which the editor does.
#pragma once

#include <QWidget>

#include "qtapps/qvconsole/sqlview/qvc_mainviewinterface.h"
#include "qtapps/qvconsole/widgets/qvc_linenumberedtextedit.h"

class QComboBox;

class SQLCommonView : public QWidget, public MainViewInterface
{
    Q_OBJECT

public:
    explicit SQLCommonView(QWidget *parent = nullptr);

    LineNumberedTextEdit *editor() const { return m_editor; }
    QComboBox *sessionCombo() const { return m_sessionCombo; }
    // Back to "<current>".
    void resetSessionCombo();
    // A main-window action meant for the view in front: the editing ones.
    virtual void performAction(int id);

    void setFindScope(TextSelectionRange *scope) override;
    int find(const QString &text, bool matchCase, bool regularExpression, bool down,
             TextSelectionRange *scope) override;
    int findAll(const QString &text, bool matchCase, bool regularExpression, TextSelectionRange *scope,
                int *count) override;
    bool replace(const QString &text, const QString &replacement, bool matchCase, bool regularExpression) override;
    void replaceAll(const QString &text, const QString &replacement, bool matchCase, bool regularExpression,
                    TextSelectionRange *scope, int *count) override;
    void endFind() override;
    QTextCursor textCursor() override;
    void setTextCursor(const QTextCursor &cursor) override;
    void rehighlight() override {}

private:
    // White on orange while a scope is shown, so that a match stands out
    // from the scope; white on blue otherwise.
    void setSelectionColours(bool scope);

    LineNumberedTextEdit *m_editor;
    QComboBox *m_sessionCombo;
};
