// The dialog that asks for a script variable's value when a script says
// "prompt": the prompt text beside a line edit, "Ok" and "Cancel".
#pragma once

#include <QDialog>

class QLineEdit;
class QValidator;

// The prompt as the script wrote it, without its outer quotes ('...' or
// "..."; a missing closing quote is no matter).
QString promptWithoutQuotes(const QString &prompt);
// A "char" answer as an SQL literal: enclosed in single quotes, its own
// quotes doubled, unless it is already enclosed.
QString quotedCharAnswer(const QString &value);

class PromptDialog : public QDialog
{
    Q_OBJECT

public:
    PromptDialog(const QString &promptText, const QString &variableName, QWidget *parent = nullptr,
                 Qt::WindowFlags flags = {});

    // The dialog does not take the validator.
    void setValidator(QValidator *validator);
    QString value() const;

private:
    QLineEdit *m_edit;
};
