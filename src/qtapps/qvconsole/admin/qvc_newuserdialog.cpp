/*
 * Gathers the values for a new user or group and supplies the name check and button row that the
 * other creation dialogs share. In the user dialog, text changes drive two slots: one lets the new
 * schema's name follow the user name, the other enables Ok only while the two passwords match. Ok
 * then leads to accept, which checks the names and closes the dialog, after which the caller
 * fetches the values.
 */
#include "qtapps/qvconsole/admin/qvc_newuserdialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "qtapps/qvconsole/dbview/qvc_admindialogs.h"

// Only the success of typedObjectName counts here: the name it fills in is dropped, and callers go
// on using the text as typed. On failure the message box blocks until it is closed, and false
// tells the caller to keep its dialog open.
bool acceptTypedName(QWidget *parent, const QString &typed)
{
    QString name;
    if (typedObjectName(typed, &name))
        return true;
    QMessageBox::warning(parent, QStringLiteral("Invalid name"),
                         QStringLiteral("'") + typed +
                             QStringLiteral("' is not a valid name: use letters, digits and _ starting with a letter, "
                                            "or put the name in double quotes."),
                         QMessageBox::Ok);
    return false;
}

// The returned layout has no parent yet, so the caller must add it to the dialog's own layout,
// which then takes ownership of it.
QHBoxLayout *buttonRow(QDialog *dialog, QPushButton *ok, QPushButton *cancel)
{
    for (QPushButton *button : {ok, cancel})
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    // accept is virtual, so connecting the base class's member still runs a dialog's own override
    // with its name check.
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Enter takes what was typed, whichever button was made first: without
    // a default the dialog would give Enter to the first one in focus order.
    ok->setDefault(true);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

namespace {

// Drops the last character: "bob" gives "bo", while "b" and empty text both give empty text.
QString chop(const QString &text)
{
    return text.left(qMax(0, int(text.size()) - 1));
}

} // namespace

NewUserDialog::NewUserDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    ok = new QPushButton(tr("Ok"), this);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    QHBoxLayout *buttons = buttonRow(this, ok, cancel);
    userNameEdit = new QLineEdit(this);
    passwordEdit = new QLineEdit(this);
    confirmEdit = new QLineEdit(this);
    passwordEdit->setEchoMode(QLineEdit::Password);
    confirmEdit->setEchoMode(QLineEdit::Password);
    // The two radio buttons share a parent, which makes them exclusive, so testing one of them is
    // enough to know the choice.
    newSchemaRadio = new QRadioButton(QStringLiteral("New schema for user"), this);
    existingSchemaRadio = new QRadioButton(QStringLiteral("Use existing schema"), this);
    newSchemaEdit = new QLineEdit(this);
    schemaCombo = new QComboBox(this);
    secClassCombo = new QComboBox(this);
    for (QLineEdit *edit : {userNameEdit, passwordEdit, confirmEdit, newSchemaEdit})
        edit->setMinimumWidth(150);
    auto *grid = new QGridLayout;
    grid->setSpacing(3);
    grid->setColumnStretch(3, 1);
    const Qt::Alignment right = Qt::AlignRight;
    const Qt::Alignment left = Qt::AlignLeft;
    grid->addWidget(new QLabel(QStringLiteral("Username:"), this), 0, 0, right);
    grid->addWidget(userNameEdit, 0, 1, 1, 2, left);
    grid->addWidget(new QLabel(QStringLiteral("Password:"), this), 1, 0, right);
    grid->addWidget(passwordEdit, 1, 1, 1, 2, left);
    grid->addWidget(new QLabel(QStringLiteral("Confirm:"), this), 2, 0, right);
    grid->addWidget(confirmEdit, 2, 1, 1, 2, left);
    grid->addWidget(newSchemaRadio, 3, 0, 1, 2, left);
    grid->addWidget(newSchemaEdit, 3, 2, left);
    grid->addWidget(existingSchemaRadio, 4, 0, 1, 2, left);
    grid->addWidget(schemaCombo, 4, 2, left);
    grid->addWidget(new QLabel(QStringLiteral("Security Class:"), this), 5, 0, right);
    grid->addWidget(secClassCombo, 5, 1, left);
    newSchemaRadio->setChecked(true);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);
    setWindowTitle(QStringLiteral("New User"));
    ok->setEnabled(true);
    userNameEdit->setFocus();
    // Connected once all the widgets exist, because the slots read several of them.
    connect(userNameEdit, &QLineEdit::textChanged, this, &NewUserDialog::setSchema);
    connect(passwordEdit, &QLineEdit::textChanged, this, &NewUserDialog::checkPasswordsMatch);
    connect(confirmEdit, &QLineEdit::textChanged, this, &NewUserDialog::checkPasswordsMatch);
}

// Replaces the earlier entries. With an empty list the combo has no current text, and getValues
// then reports an empty schema if the existing one is chosen.
void NewUserDialog::setSchemas(const QStringList &names)
{
    schemaCombo->clear();
    schemaCombo->addItems(names);
    if (!names.isEmpty())
        schemaCombo->setCurrentIndex(0);
}

void NewUserDialog::setSecClasses(const QStringList &names)
{
    secClassCombo->clear();
    secClassCombo->addItems(names);
    // Preselects the first entry that reads "default" in any letter case. Without one, the combo
    // stays on its first entry, which Qt selects when items are added to an empty combo.
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).toLower() == QLatin1String("default")) {
            secClassCombo->setCurrentIndex(i);
            break;
        }
    }
}

// The schema comes from whichever field the radio buttons select; the other field's content is
// ignored. The confirmation is not returned, since Ok is enabled only while it equals the
// password.
void NewUserDialog::getValues(QString &user, QString &password, QString &schema, QString &secClass) const
{
    user = userNameEdit->text();
    password = passwordEdit->text();
    schema = newSchemaRadio->isChecked() ? newSchemaEdit->text() : schemaCombo->currentText();
    secClass = secClassCombo->currentText();
}

void NewUserDialog::accept()
{
    if (!acceptTypedName(this, userNameEdit->text()))
        return;
    // The new schema's name is checked only when it will be used, so leftover text in that field
    // cannot block a user who picked an existing schema.
    if (newSchemaRadio->isChecked() && !acceptTypedName(this, newSchemaEdit->text()))
        return;
    QDialog::accept();
}

// Two empty fields count as equal, so Ok is enabled without a password. accept does not compare
// them again; the disabled button is what holds a mismatch back.
void NewUserDialog::checkPasswordsMatch()
{
    ok->setEnabled(passwordEdit->text() == confirmEdit->text());
}

// Keeps the new schema's name equal to the user name while the latter is typed or erased at its
// end, until the schema is edited by hand.
void NewUserDialog::setSchema(const QString &userName)
{
    const QString schema = newSchemaEdit->text();
    // A name one character shorter than the last counts as an erasure. Going from "bob" to "bo",
    // schema "bob" chopped is "bo", so it follows; typing "bo" to "bob", schema "bo" equals the
    // chopped new name and follows too. A schema changed to "sales" matches neither and is left
    // alone.
    const bool follows = lastUserName.size() == userName.size() + 1 ? chop(schema) == userName
                                                                    : schema == chop(userName);
    if (follows)
        newSchemaEdit->setText(userName);
    // Remembered even when the schema did not follow, since the next call compares lengths with
    // it.
    lastUserName = userNameEdit->text();
}

NewGroupDialog::NewGroupDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    auto *ok = new QPushButton(tr("Ok"), this);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    QHBoxLayout *buttons = buttonRow(this, ok, cancel);
    groupNameEdit = new QLineEdit(this);
    groupNameEdit->setMinimumWidth(150);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Group Name:"), this));
    row->addWidget(groupNameEdit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addStretch();
    layout->addLayout(buttons);
    setWindowTitle(QStringLiteral("New Group"));
    groupNameEdit->setFocus();
}

QString NewGroupDialog::groupName() const
{
    return groupNameEdit->text();
}

// Closes only when the name passes; otherwise the dialog stays open with the text as typed.
void NewGroupDialog::accept()
{
    if (acceptTypedName(this, groupNameEdit->text()))
        QDialog::accept();
}
