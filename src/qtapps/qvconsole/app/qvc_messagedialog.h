// A small modal box with an icon, a text, a check box under it and either
// "Ok" (a notice) or "Yes" and "No" (a question). The answer is read from
// result(), not from exec(): 1 for "Ok"/"Yes", 2 for "No", 0 when the box
// was closed without a button.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;

class MessageDialog : public QDialog
{
    Q_OBJECT

public:
    MessageDialog(const QString &text, const QString &title, QWidget *parent, bool notice,
                  Qt::WindowFlags flags = {});

    void setCheckBoxText(const QString &text);
    bool isCheckBoxChecked() const;
    int result() const { return resultValue; }

private slots:
    void okClicked();
    void cancelClicked();

private:
    QLabel *textLabel = nullptr;
    QCheckBox *checkBox = nullptr;
    int resultValue = 0;
};
