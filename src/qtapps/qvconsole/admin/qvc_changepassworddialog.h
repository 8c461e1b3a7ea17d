// The "Change Password" dialog: a new password twice, and the old one when
// the user changing it must give it.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class ChangePasswordDialog : public QDialog
{
    Q_OBJECT

public:
    ChangePasswordDialog(bool oldPasswordNotNeeded, QWidget *parent, Qt::WindowFlags flags = {});

    QString newPassword() const;
    QString oldPassword() const;

private slots:
    void enableOk();

private:
    QPushButton *ok;
    QLineEdit *oldEdit;
    QLineEdit *newEdit;
    QLineEdit *confirmEdit;
};
