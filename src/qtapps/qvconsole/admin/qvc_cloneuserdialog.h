// "Clone User": a new user as a copy of an existing one, with its
// memberships and privileges, a password of its own, a default schema (new
// or existing) and a security class.
#pragma once

#include "qtapps/qvconsole/admin/qvc_clonegroupdialog.h"

class QComboBox;
class QRadioButton;

class CloneUserDialog : public QDialog, private CloneRun
{
    Q_OBJECT

public:
    CloneUserDialog(DataItemWithMetadata *source, MetadataCallbackInterface *messages, QWidget *parent = nullptr,
                    Qt::WindowFlags flags = {});

    // A source whose default schema or security class is not known cannot
    // be cloned: the dialog is not to be run, and refusal() says why.
    bool refused() const { return !refusalText.isEmpty(); }
    QString refusal() const { return refusalText; }

    bool cloneUser();
    SQLProcessorJob *runStatement(const QString &sql, const QString &failureText)
    {
        return CloneRun::runStatement(sql, failureText);
    }

    QString newName() const;
    bool cloneMembership() const;
    bool clonePrivileges() const;
    void getValues(QString &user, QString &password, QString &schema, QString &secClass) const;
    void setSchemas(const QStringList &names, int index);
    void setSecClasses(const QStringList &names, int index);

    QLineEdit *nameField() const { return nameEdit; }
    QLineEdit *passwordField() const { return passwordEdit; }
    QLineEdit *confirmField() const { return confirmEdit; }
    QLineEdit *newSchemaField() const { return newSchemaEdit; }
    QRadioButton *newSchemaChoice() const { return newSchemaButton; }
    QComboBox *schemaChoice() const { return schemaCombo; }
    QComboBox *secClassChoice() const { return secClassCombo; }
    QPushButton *ok() const { return okButton; }

private slots:
    void checkPasswordsMatch();
    void setSchema(QString userName);

private:
    QPushButton *okButton;
    QLineEdit *nameEdit;
    QCheckBox *membershipBox;
    QCheckBox *privilegesBox;
    QLineEdit *passwordEdit;
    QLineEdit *confirmEdit;
    QRadioButton *newSchemaButton;
    QRadioButton *existingSchemaButton;
    QLineEdit *newSchemaEdit;
    QComboBox *schemaCombo;
    QComboBox *secClassCombo;
    QString lastUserName;
    QStringList schemaNames;
    QStringList secClassNames;
    QString refusalText;
};
