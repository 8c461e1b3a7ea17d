/*
 * Builds a modal box whose icon and buttons depend on one flag, and records which button was
 * pressed. The slots store the answer and then hide the box, which ends a running exec(); the
 * caller reads the answer and the check box afterwards, while the object still exists.
 */
#include "qtapps/qvconsole/app/qvc_messagedialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

MessageDialog::MessageDialog(const QString &text, const QString &title, QWidget *parent, bool notice,
                             Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setWindowTitle(title);
    setModal(true);
    // The grid and the widgets put in it have no parent yet; setLayout() at the end hands them to
    // the dialog, which then deletes them.
    auto *grid = new QGridLayout;

    {
        // The platform's own message-box icon, so the box looks like its kin.
        QMessageBox iconSource;
        // This message box is never shown; it only lends its icon and goes at the end of the
        // block.
        iconSource.setIcon(notice ? QMessageBox::Warning : QMessageBox::Question);
        auto *iconLabel = new QLabel;
        iconLabel->setPixmap(iconSource.iconPixmap());
        grid->addWidget(iconLabel, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignTop);
    }

    textLabel = new QLabel(text);
    grid->addWidget(textLabel, 0, 1, 1, 1, Qt::AlignLeft);
    checkBox = new QCheckBox(tr("Do not show this again."));
    grid->addWidget(checkBox, 1, 1, 1, 1, Qt::AlignLeft);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    if (notice) {
        auto *ok = new QPushButton(tr("Ok"));
        connect(ok, &QPushButton::clicked, this, &MessageDialog::okClicked);
        buttons->addWidget(ok);
    } else {
        auto *yes = new QPushButton(tr("Yes"));
        auto *no = new QPushButton(tr("No"));
        connect(yes, &QPushButton::clicked, this, &MessageDialog::okClicked);
        connect(no, &QPushButton::clicked, this, &MessageDialog::cancelClicked);
        buttons->addWidget(yes);
        buttons->addWidget(no);
    }
    grid->addLayout(buttons, 2, 0, 1, 2, Qt::AlignRight);
    setLayout(grid);
}

void MessageDialog::setCheckBoxText(const QString &text)
{
    checkBox->setText(text);
}

bool MessageDialog::isCheckBoxChecked() const
{
    return checkBox->isChecked();
}

void MessageDialog::okClicked()
{
    // Set before hide(), since hiding lets exec() return to a caller that reads the answer next.
    resultValue = 1;
    hide();
}

void MessageDialog::cancelClicked()
{
    resultValue = 2;
    hide();
}
