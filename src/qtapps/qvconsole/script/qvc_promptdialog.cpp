/*
 * Asks for one script variable's value in a small form, with two free text helpers that the form
 * itself does not call. value() returns the line edit's text as it stands, whether Ok or Cancel
 * closed the form, so the caller has to look at the dialog result.
 */
#include "qtapps/qvconsole/script/qvc_promptdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PromptDialog::PromptDialog(const QString &promptText, const QString &variableName, QWidget *parent,
                           Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setWindowTitle(QStringLiteral("Change Script Variable ") + variableName);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter value for script variable '") + variableName +
                                 QLatin1Char('\'')));
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(promptText));
    m_edit = new QLineEdit;
    m_edit->setMinimumWidth(200);
    row->addWidget(m_edit);
    layout->addLayout(row);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("Ok"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void PromptDialog::setValidator(QValidator *validator)
{
    m_edit->setValidator(validator);
}

QString PromptDialog::value() const
{
    return m_edit->text();
}

// The prompt as the script wrote it, without its outer quotes.
QString promptWithoutQuotes(const QString &prompt)
{
    QString text = prompt;
    // Stops after the first kind that matches, so only one layer goes: '"a"' becomes "a" with its
    // double quotes kept.
    for (QChar quote : {QLatin1Char('\''), QLatin1Char('"')}) {
        if (text.isEmpty() || text.front() != quote)
            continue;
        text.remove(0, 1);
        // A lone quote has left an empty text by now, and back() needs at least one character.
        if (!text.isEmpty() && text.back() == quote)
            text.chop(1);
        break;
    }
    return text;
}

// A "char" answer becomes an SQL literal unless it already is one.
QString quotedCharAnswer(const QString &value)
{
    // The size test keeps a lone quote from passing as both ends of a literal. Otherwise it's
    // becomes 'it''s'.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        return value;
    QString inner = value;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}
