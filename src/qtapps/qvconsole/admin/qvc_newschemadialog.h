// The "New Schema" and "Table Schema" dialogs: one name each.
#pragma once

#include <QDialog>

class QLineEdit;

// Shared base of the one-field dialogs; a subclass adds no widgets and inherits the name check.
class NameDialog : public QDialog
{
public:
    void accept() override;
    QLineEdit *nameEdit() const { return edit; }

protected:
    // Protected, so that only a subclass, which knows its label and title, can construct one.
    NameDialog(const QString &label, const QString &title, QWidget *parent, Qt::WindowFlags flags);
    // Set in the constructor; the subclasses read their result from it.
    QLineEdit *edit;
};

class NewSchemaDialog : public NameDialog
{
public:
    NewSchemaDialog(QWidget *parent, Qt::WindowFlags flags = {});
    QString schemaName() const;
};

class NewTableDialog : public NameDialog
{
public:
    NewTableDialog(QWidget *parent, Qt::WindowFlags flags = {});
    QString tableName() const;
};
