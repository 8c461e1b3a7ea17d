/*
 * Asks for a single name and closes only once acceptTypedName has passed it. NameDialog holds the
 * layout, the field and the check; the two subclasses supply the label and title and give the text
 * a getter of their own.
 */
#include "qtapps/qvconsole/admin/qvc_newschemadialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "qtapps/qvconsole/admin/qvc_newuserdialog.h"

NameDialog::NameDialog(const QString &label, const QString &title, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    auto *cancel = new QPushButton(QDialog::tr("Cancel"), this);
    auto *ok = new QPushButton(QDialog::tr("Ok"), this);
    QHBoxLayout *buttons = buttonRow(this, ok, cancel);
    edit = new QLineEdit(this);
    edit->setMinimumWidth(150);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(label, this));
    row->addWidget(edit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setWindowTitle(title);
    // Typing starts at the name, whatever was made first.
    edit->setFocus();
}

// buttonRow connects Ok to QDialog::accept, which is virtual, so the click lands here. A refused
// name leaves the dialog open with its text in place for correction.
void NameDialog::accept()
{
    if (acceptTypedName(this, edit->text()))
        QDialog::accept();
}

NewSchemaDialog::NewSchemaDialog(QWidget *parent, Qt::WindowFlags flags)
    : NameDialog(QStringLiteral("Schema Name:"), QStringLiteral("New Schema"), parent, flags)
{
}

QString NewSchemaDialog::schemaName() const
{
    // The text is returned as typed, including double quotes if the user put them in.
    return edit->text();
}

NewTableDialog::NewTableDialog(QWidget *parent, Qt::WindowFlags flags)
    : NameDialog(QStringLiteral("Table Name:"), QStringLiteral("Table Schema"), parent, flags)
{
}

QString NewTableDialog::tableName() const
{
    return edit->text();
}
