// MainViewInterface: what the main window asks of the editor view in front,
// an SQL query view or a script view: saving, and find and replace. A scope
// limits finding to a part of the text.
#pragma once

#include <QString>
#include <QTextCursor>

#include "qtapps/qvconsole/widgets/qvc_textselectionrange.h"

class MainViewInterface
{
public:
    virtual ~MainViewInterface() = default;

    virtual bool isModified() = 0;
    // True when the text is saved (or there is nothing to save).
    virtual bool save() = 0;
    virtual bool supportsFind() { return true; }
    virtual QString documentName() = 0;
    virtual QString documentType() = 0;

    // With a scope, finding stays inside it and the editor shows it.
    virtual void showFindScope(TextSelectionRange *scope) = 0;
    // Selects the next match; its position, or -1.
    virtual int find(const QString &text, bool matchCase, bool regularExpression, bool down,
                     TextSelectionRange *scope) = 0;
    // Marks every match; the first one's position, or -1. count may be null.
    virtual int findAll(const QString &text, bool matchCase, bool regularExpression, TextSelectionRange *scope,
                        int *count) = 0;
    // Replaces the selection when it is a match.
    virtual bool replace(const QString &text, const QString &replacement, bool matchCase,
                         bool regularExpression) = 0;
    // One undo step for all of them. count may be null.
    virtual void replaceAll(const QString &text, const QString &replacement, bool matchCase, bool regularExpression,
                            TextSelectionRange *scope, int *count) = 0;
    // Back to no scope, no marked matches and the plain selection colours.
    virtual void clearFindScope() = 0;
    virtual QTextCursor textCursor() = 0;
    virtual void setTextCursor(const QTextCursor &cursor) = 0;
    virtual void rehighlight() = 0;
};
