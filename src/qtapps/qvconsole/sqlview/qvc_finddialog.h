// FindDialog: the non-modal "Find / Replace" dialog. It only collects the
// search and reports its buttons; the main window runs the search in the
// view in front.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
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

signals:
    void findNext();
    void findAll();
    void replace();
    void replaceAll();
    void findDialogClosed();

private:
    QLineEdit *findEdit;
    QLineEdit *replaceEdit;
    QCheckBox *matchCaseBox;
    QCheckBox *regularExpressionBox;
    QRadioButton *upButton;
    QRadioButton *downButton;
    QRadioButton *allTextButton;
    QRadioButton *selectedTextButton;
    QLabel *statusLabel;
};
