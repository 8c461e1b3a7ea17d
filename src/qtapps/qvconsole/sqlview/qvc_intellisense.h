// Intellisense: the keyword completion popup of the SQL and script editors.
// Tab completes the word in front of the cursor from the SQL keywords: a
// single candidate goes in at once with a blank after it, several open a
// list under the cursor that narrows while the user keeps typing. The list
// (IntellisenseList) passes every key it does not use on to the editor.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QStringList>

#include "qtapps/qvconsole/widgets/qvc_linenumberedtextedit.h"

class Intellisense;

class IntellisenseList : public QListWidget
{
    Q_OBJECT

public:
    explicit IntellisenseList(Intellisense *owner);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Intellisense *owner;
};

class Intellisense : public QDialog, public CompletionPopup
{
    Q_OBJECT

public:
    explicit Intellisense(LineNumberedTextEdit *editor);

    // The built-in SQL keywords, lower case.
    static const QStringList &keywords();

    void setWordList(const QStringList &extra, bool withKeywords) override;
    bool popup(int trigger) override;
    // Narrows the list to the words starting with prefix, ignoring case.
    // True when that settled the matter: nothing matched (hidden), the one
    // match is the word itself, or the one match was inserted (inserted is
    // then set).
    bool filterWords(const QString &prefix, bool *inserted);
    // The word from the word start to the next blank, as the document
    // holds it now; hides the popup once the cursor has left the word.
    QString currentWord();
    int completionTrigger() const { return trigger; }
    IntellisenseList *wordList() const { return list; }
    LineNumberedTextEdit *textEdit() const { return editor; }

public slots:
    // Replaces the word with the list's current item.
    void insertWord();

private:
    LineNumberedTextEdit *editor;
    IntellisenseList *list;
    int wordStart = 0;
    int trigger = 0;
    QStringList words;
};
