// The "New User" and "New Group" dialogs. They gather names only; a name
// that the server could not read as typed is refused here, naming it.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class NewUserDialog : public QDialog
{
    Q_OBJECT

public:
    NewUserDialog(QWidget *parent, Qt::WindowFlags flags = {});

    void setSchemas(const QStringList &names);
    void setSecClasses(const QStringList &names);
    void getValues(QString &user, QString &password, QString &schema, QString &secClass) const;
    QPushButton *okButton() const { return ok; }

public slots:
    void accept() override;

private slots:
    void checkPasswordsMatch();
    void setSchema(const QString &userName);

private:
    QPushButton *ok;
    QLineEdit *userNameEdit;
    QLineEdit *passwordEdit;
    QLineEdit *confirmEdit;
    QRadioButton *newSchemaRadio;
    QRadioButton *existingSchemaRadio;
    QLineEdit *newSchemaEdit;
    QComboBox *schemaCombo;
    QComboBox *secClassCombo;
    QString lastUserName;
};

class NewGroupDialog : public QDialog
{
public:
    NewGroupDialog(QWidget *parent, Qt::WindowFlags flags = {});
    QString groupName() const;
    void accept() override;

private:
    QLineEdit *groupNameEdit;
};

class QHBoxLayout;

// True when typed reads as a name; otherwise says so over parent.
bool acceptTypedName(QWidget *parent, const QString &typed);
// The dialogs' "Ok" and "Cancel" row, connected to accept and reject.
QHBoxLayout *buttonRow(QDialog *dialog, QPushButton *ok, QPushButton *cancel);
