#include "qtapps/qvconsole/sqlview/qvc_finddialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QGroupBox *choiceGroup(const QString &title, QRadioButton *first, QRadioButton *second)
{
    auto *group = new QGroupBox(title);
    auto *layout = new QVBoxLayout;
    layout->addWidget(first);
    layout->addWidget(second);
    group->setLayout(layout);
    return group;
}

} // namespace

FindDialog::FindDialog(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), findEdit(new QLineEdit), replaceEdit(new QLineEdit),
      matchCaseBox(new QCheckBox(QStringLiteral("Match case"))),
      regularExpressionBox(new QCheckBox(QStringLiteral("Regular expression"))),
      upButton(new QRadioButton(QStringLiteral("Up"))), downButton(new QRadioButton(QStringLiteral("Down"))),
      allTextButton(new QRadioButton(QStringLiteral("All text"))),
      selectedTextButton(new QRadioButton(QStringLiteral("Selected text"))), statusLabel(new QLabel)
{
    setWindowTitle(QStringLiteral("Find / Replace"));
    setModal(false);
    downButton->setChecked(true);
    allTextButton->setChecked(true);

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("Find what:")), 0, 0);
    fields->addWidget(findEdit, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("Replace with:")), 1, 0);
    fields->addWidget(replaceEdit, 1, 1);

    auto *options = new QHBoxLayout;
    auto *checks = new QVBoxLayout;
    checks->addWidget(matchCaseBox);
    checks->addWidget(regularExpressionBox);
    checks->addStretch();
    options->addLayout(checks);
    options->addWidget(choiceGroup(QStringLiteral("Direction"), upButton, downButton));
    options->addWidget(choiceGroup(QStringLiteral("Scope"), allTextButton, selectedTextButton));

    auto *left = new QVBoxLayout;
    left->addLayout(fields);
    left->addLayout(options);
    left->addWidget(statusLabel);

    auto *buttons = new QVBoxLayout;
    const struct {
        const char *text;
        void (FindDialog::*signal)();
    } buttonTable[] = {{"Find Next", &FindDialog::findNext},
                       {"Find All", &FindDialog::findAll},
                       {"Replace", &FindDialog::replace},
                       {"Replace All", &FindDialog::replaceAll},
                       {"Close", &FindDialog::findDialogClosed}};
    for (const auto &entry : buttonTable) {
        auto *button = new QPushButton(QString::fromLatin1(entry.text));
        // Return in "Find what:" finds the next match.
        button->setAutoDefault(false);
        button->setDefault(entry.signal == &FindDialog::findNext);
        buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, entry.signal);
    }
    buttons->addStretch();
    // Close also hides the dialog; the window hears of it through the signal.
    connect(this, &FindDialog::findDialogClosed, this, &QWidget::hide);

    auto *layout = new QHBoxLayout;
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    setLayout(layout);
}

bool FindDialog::matchCase() const
{
    return matchCaseBox->isChecked();
}

bool FindDialog::regularExpression() const
{
    return regularExpressionBox->isChecked();
}

bool FindDialog::searchDown() const
{
    return downButton->isChecked();
}

bool FindDialog::selectedTextOnly() const
{
    return selectedTextButton->isChecked();
}

QString FindDialog::findText() const
{
    return findEdit->text();
}

QString FindDialog::replaceText() const
{
    return replaceEdit->text();
}

void FindDialog::setFindText(const QString &text)
{
    findEdit->setText(text);
}

void FindDialog::setReplaceText(const QString &text)
{
    replaceEdit->setText(text);
}

void FindDialog::setSelectedTextOnly(bool selected)
{
    (selected ? selectedTextButton : allTextButton)->setChecked(true);
}

void FindDialog::focusFindText()
{
    findEdit->setFocus();
    findEdit->selectAll();
}

void FindDialog::showFoundCount(int count)
{
    statusLabel->setText(QStringLiteral("%1 found").arg(count));
}

void FindDialog::showReplacedCount(int count)
{
    statusLabel->setText(QStringLiteral("%1 replaced").arg(count));
}

QString FindDialog::statusText() const
{
    return statusLabel->text();
}
