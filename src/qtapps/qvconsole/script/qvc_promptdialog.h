// The dialog that asks for a script variable's value when a script says
// "prompt": the prompt text beside a line edit, "Ok" and "Cancel".
#pragma once

#include <QDialog>

class QLineEdit;
class QValidator;

class PromptDialog : public QDialog
{
public:
    PromptDialog(const QString &promptText, const QString &variableName, QWidget *parent = nullptr,
                 Qt::WindowFlags flags = {});

    // The dialog does not take the validator.
    void setValidator(QValidator *validator);
    QString value() const;

private:
    QLineEdit *m_edit;
};
