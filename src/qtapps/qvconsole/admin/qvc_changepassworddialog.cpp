/*
 * Asks for a new password twice and, unless told otherwise, for the old one. Each change to either
 * new password field runs enableOk, which lets the dialog be accepted only while the two agree;
 * the caller reads the passwords after exec.
 */
#include "qtapps/qvconsole/admin/qvc_changepassworddialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ChangePasswordDialog::ChangePasswordDialog(bool oldPasswordNotNeeded, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    ok = new QPushButton(QStringLiteral("Ok"), this);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    oldEdit = new QLineEdit(this);
    newEdit = new QLineEdit(this);
    confirmEdit = new QLineEdit(this);
    for (QLineEdit *edit : {oldEdit, newEdit, confirmEdit})
        edit->setEchoMode(QLineEdit::Password);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(3);
    int row = 0;
    if (oldPasswordNotNeeded) {
        // The hidden field stays out of the grid but still exists, so oldPassword() can be called
        // in either mode and returns an empty text here. The remaining fields then take rows 0 and
        // 1 instead of 1 and 2.
        oldEdit->hide();
    } else {
        grid->addWidget(new QLabel(QStringLiteral("Old Password:"), this), row, 0);
        grid->addWidget(oldEdit, row++, 1);
    }
    grid->addWidget(new QLabel(QStringLiteral("New Password:"), this), row, 0);
    grid->addWidget(newEdit, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Confirm Password:"), this), row, 0);
    grid->addWidget(confirmEdit, row, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setWindowTitle(QStringLiteral("Change Password"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Both fields are watched, because editing either one can make or break the match.
    connect(newEdit, &QLineEdit::textChanged, this, &ChangePasswordDialog::enableOk);
    connect(confirmEdit, &QLineEdit::textChanged, this, &ChangePasswordDialog::enableOk);
}

QString ChangePasswordDialog::newPassword() const
{
    return newEdit->text();
}

QString ChangePasswordDialog::oldPassword() const
{
    return oldEdit->text();
}

void ChangePasswordDialog::enableOk()
{
    // The comparison is exact: "abc" and "abC" leave the button disabled.
    ok->setEnabled(confirmEdit->text() == newEdit->text());
}
