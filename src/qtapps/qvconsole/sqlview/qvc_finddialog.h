// FindDialog: the non-modal "Find / Replace" dialog. It only collects the
// search and reports its buttons; the main window runs the search in the
// view in front.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class FindDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FindDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    bool matchCase() const;
    bool regularExpression() const;
    // Direction "Down".
    bool searchDown() const;
    // Scope "Selected text".
    bool selectedTextOnly() const;
    QString findText() const;
    QString replaceText() const;
    void setFindText(const QString &text);
    void setReplaceText(const QString &text);
    void setSelectedTextOnly(bool selected);
    // Focus on "Find what:" with its text selected.
    void focusFindText();
    void showFoundCount(int count);
    void showReplacedCount(int count);
    QString statusText() const;

    // The scope buttons: "Current query or script", "Selected text" and
    // the one that cannot be chosen, "All queries and scripts".
    QRadioButton *currentScope() const { return currentScopeButton; }
    QRadioButton *allScope() const { return allScopeButton; }

signals:
    void findNext();
    void findAll();
    void replace();
    void replaceAll();
    void findDialogClosed();

private slots:
    void closeClicked();
    void hideStatus();

private:
    QLineEdit *findEdit;
    QLineEdit *replaceEdit;
    QPushButton *findNextButton;
    QPushButton *findAllButton;
    QPushButton *replaceButton;
    QPushButton *replaceAllButton;
    QPushButton *closeButton;
    QCheckBox *matchCaseBox;
    QCheckBox *regExpBox;
    QRadioButton *upButton;
    QRadioButton *downButton;
    QRadioButton *currentScopeButton;
    QRadioButton *selectionScopeButton;
    QRadioButton *allScopeButton;
    QLabel *statusLine;
};
