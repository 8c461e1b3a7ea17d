/*
 * Implements the dialog that clones a user, on top of the run it shares with the group dialog. The
 * constructor fills the schema and security class lists from the metadata, preselects the source's
 * own values and records a refusal if either cannot be found. While the user types, the new
 * schema's name follows the user name and Ok follows the match of the two passwords. After
 * acceptance, cloneUser reads the widgets, sends the create user statement with the password
 * masked in everything shown, and then copies memberships and privileges.
 */
#include "qtapps/qvconsole/admin/qvc_cloneuserdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

#include "qtapps/qvconsole/admin/qvc_copyprivileges.h"
#include "qtapps/qvconsole/dbview/qvc_admindialogs.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_metadatacallback.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace cloneuser_detail {

QLabel *alignedLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// With password set, the typed characters are not displayed.
QLineEdit *wideEdit(bool password)
{
    auto *edit = new QLineEdit;
    edit->setMinimumWidth(150);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Drops the last character, so "anna" gives "ann"; an empty text stays empty.
QString withoutLast(const QString &text)
{
    return text.isEmpty() ? text : text.left(text.size() - 1);
}

} // namespace cloneuser_detail

using namespace cloneuser_detail;

// Builds the complete dialog even when the source cannot be cloned, so the caller has to ask
// refused() before running it.
CloneUserDialog::CloneUserDialog(DataItemWithMetadata *source, MetadataCallbackInterface *messages, QWidget *parent,
                                 Qt::WindowFlags flags)
    : QDialog(parent, flags), CloneRun(source, messages, this)
{
    const QString t = source ? source->text() : QString();
    auto *grid = new QGridLayout;
    grid->addWidget(alignedLabel(QStringLiteral("Create a new user called:")), 0, 0, 1, 1);
    nameEdit = wideEdit(false);
    grid->addWidget(nameEdit, 0, 1, 1, 1, Qt::AlignLeft);
    grid->addWidget(alignedLabel(QStringLiteral("Clone the ") + t + QStringLiteral(" user's membership of other groups?")),
                    1, 0, 2, 1);
    grid->addWidget(alignedLabel(QString()), 2, 0, 1, 1);
    membershipBox = new QCheckBox(QStringLiteral("Clone membership"));
    membershipBox->setChecked(true);
    grid->addWidget(membershipBox, 2, 1, 1, 1, Qt::AlignLeft);
    grid->addWidget(alignedLabel(QStringLiteral("Clone the privileges specific to user ") + t), 3, 0, 2, 1);
    privilegesBox = new QCheckBox(QStringLiteral("Clone privileges"));
    privilegesBox->setChecked(true);
    grid->addWidget(privilegesBox, 4, 1, 1, 2, Qt::AlignLeft);
    grid->addWidget(alignedLabel(QStringLiteral("Password:")), 5, 0, 1, 1);
    passwordEdit = wideEdit(true);
    grid->addWidget(passwordEdit, 5, 1, 1, 2, Qt::AlignLeft);
    grid->addWidget(alignedLabel(QStringLiteral("Confirm:")), 6, 0, 1, 1);
    confirmEdit = wideEdit(true);
    grid->addWidget(confirmEdit, 6, 1, 1, 2, Qt::AlignLeft);
    auto *radios = new QVBoxLayout;
    newSchemaButton = new QRadioButton(QStringLiteral("New schema for user"));
    existingSchemaButton = new QRadioButton(QStringLiteral("Use existing schema"));
    radios->addWidget(newSchemaButton, 0, Qt::AlignRight);
    radios->addWidget(existingSchemaButton, 0, Qt::AlignRight);
    grid->addLayout(radios, 7, 0, 2, 1, Qt::AlignRight);
    newSchemaEdit = wideEdit(false);
    grid->addWidget(newSchemaEdit, 7, 1, 1, 2, Qt::AlignLeft);
    schemaCombo = new QComboBox;
    grid->addWidget(schemaCombo, 8, 1, 1, 2, Qt::AlignLeft);
    grid->addWidget(alignedLabel(QStringLiteral("Security Class:")), 9, 0, 1, 1);
    secClassCombo = new QComboBox;
    grid->addWidget(secClassCombo, 9, 1, 1, 1, Qt::AlignLeft);
    grid->addWidget(alignedLabel(QString()), 10, 0, 1, 1);

    okButton = placeWithButtons(this, grid);
    setWindowTitle(QStringLiteral("Clone User"));

    Metadata *root = source ? source->metadata() : nullptr;
    Schemas *schemas = root ? root->schemas() : nullptr;
    SecClasses *classes = root ? root->secClasses(false) : nullptr;
    // The source stores the ids as text, read here as decimal numbers. A non-null schemas implies
    // a non-null source, which makes the property call valid.
    DataItem *defaultSchema =
        schemas ? schemas->schemaById(source->property(QStringLiteral("defaultschema")).toInt(nullptr, 10)) : nullptr;
    DataItem *secClass =
        classes ? classes->secClassById(source->property(QStringLiteral("secclass")).toInt(nullptr, 10)) : nullptr;
    // Only the first missing item is named, the schema before the security class.
    if (!defaultSchema)
        refusalText = QStringLiteral("Cannot clone user '") + t + QStringLiteral("': its default schema was not found.");
    else if (!secClass)
        refusalText = QStringLiteral("Cannot clone user '") + t + QStringLiteral("': its security class was not found.");
    int schemaIndex = -1;
    // Children of other classes are skipped, so the index counts entries of schemaNames and not
    // children. With children Schema a, another item and Schema b, a default schema of b gives
    // index 1.
    for (DataItem *child : schemas ? schemas->childList() : QList<DataItem *>()) {
        if (!child->inherits("Schema"))
            continue;
        schemaNames.append(child->name());
        if (defaultSchema && child->name() == defaultSchema->name())
            schemaIndex = schemaNames.size() - 1;
    }
    // Stays -1 if the source's class is not among the children; setSecClasses then falls back to
    // its own choice.
    int secClassIndex = -1;
    for (DataItem *child : classes ? classes->childList() : QList<DataItem *>()) {
        if (!child->inherits("SecClass"))
            continue;
        secClassNames.append(child->name());
        if (secClass && child->name() == secClass->name())
            secClassIndex = secClassNames.size() - 1;
    }
    setSchemas(schemaNames, schemaIndex);
    setSecClasses(secClassNames, secClassIndex);
    // The existing schema is the starting choice, so the preselected combo entry applies until the
    // user switches to a new schema.
    existingSchemaButton->setChecked(true);
    okButton->setEnabled(true);
    connect(nameEdit, &QLineEdit::textChanged, this, &CloneUserDialog::setSchema);
    connect(passwordEdit, &QLineEdit::textChanged, this, &CloneUserDialog::checkPasswordsMatch);
    connect(confirmEdit, &QLineEdit::textChanged, this, &CloneUserDialog::checkPasswordsMatch);
}

QString CloneUserDialog::newName() const
{
    return nameEdit->text();
}

bool CloneUserDialog::cloneMembership() const
{
    return membershipBox->checkState() == Qt::Checked;
}

bool CloneUserDialog::clonePrivileges() const
{
    return privilegesBox->checkState() == Qt::Checked;
}

// Returns the texts as typed or chosen, without reading them as names. The radio button decides
// which schema widget counts; text left in the other one is ignored.
void CloneUserDialog::getValues(QString &user, QString &password, QString &schema, QString &secClass) const
{
    user = nameEdit->text();
    password = passwordEdit->text();
    schema = newSchemaButton->isChecked() ? newSchemaEdit->text() : schemaCombo->currentText();
    secClass = secClassCombo->currentText();
}

void CloneUserDialog::setSchemas(const QStringList &names, int index)
{
    schemaCombo->clear();
    schemaCombo->addItems(names);
    // An index outside the list, such as -1, leaves the combo box on its first entry, if it has
    // one.
    if (index >= 0 && index < names.size())
        schemaCombo->setCurrentIndex(index);
}

void CloneUserDialog::setSecClasses(const QStringList &names, int index)
{
    secClassCombo->clear();
    secClassCombo->addItems(names);
    // An entry called "default" in any case is chosen first, and a valid index then overrides it.
    // For the names staff and Default, index -1 selects Default and index 0 selects staff.
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).toLower() == QLatin1String("default")) {
            secClassCombo->setCurrentIndex(i);
            break;
        }
    }
    if (index >= 0 && index < names.size())
        secClassCombo->setCurrentIndex(index);
}

void CloneUserDialog::checkPasswordsMatch()
{
    // Connected to both password fields, since a change in either can make or break the match.
    okButton->setEnabled(confirmEdit->text() == passwordEdit->text());
}

// Lets the new schema's name follow the user name until the user gives it a different text. Typing
// "a" and then "an" finds the schema at "a", which is "an" without its last character, and sets it
// to "an". Deleting the "n" takes the other branch and sets it back to "a". A schema edited to "x"
// matches neither and is left alone. Only single characters added or removed at the end are
// followed.
void CloneUserDialog::setSchema(QString userName)
{
    const QString current = newSchemaEdit->text();
    // The previous length tells a deletion from an insertion. It is 0 at first, and no text has
    // length -1, so the first character always counts as an insertion.
    if (userName.size() == lastUserName.size() - 1) {
        if (withoutLast(current) == userName)
            newSchemaEdit->setText(userName);
    } else if (current == withoutLast(userName)) {
        newSchemaEdit->setText(userName);
    }
    lastUserName = nameEdit->text();
}

// True means that the user was created and its id found; memberships or privileges that failed
// afterwards have been reported one by one.
bool CloneUserDialog::cloneUser()
{
    setCursor(Qt::WaitCursor);
    // The deleter restores the cursor on every return and does not delete the dialog.
    const std::unique_ptr<QDialog, void (*)(QDialog *)> restore(this, [](QDialog *d) { d->unsetCursor(); });
    collection = source && source->parentCount() >= 1 ? source->parent(0) : nullptr;
    const QString s = source ? source->name() : QString();
    QString typedUser, password, typedSchema, secClass;
    getValues(typedUser, password, typedSchema, secClass);
    // schema starts as the text from the widgets because typedObjectName runs only for a new
    // schema; a chosen one must keep its stored spelling.
    QString n, schema = typedSchema;
    // A chosen existing schema is named as stored; a typed one as read.
    const bool namesRead = typedObjectName(newName(), &n) &&
                           (!newSchemaButton->isChecked() || typedObjectName(typedSchema, &schema));
    // Either name being unreadable ends the run before anything is sent.
    if (!namesRead) {
        QMessageBox::warning(this, QStringLiteral("Failed to create user '") + newName() + QStringLiteral("'."),
                             QStringLiteral("The user name and a new schema's name must be plain names or names in "
                                            "double quotes."),
                             QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }
    logRoot = messages ? messages->showInfo(QStringLiteral("Cloned user ") + s + QStringLiteral(" to ") + n, QString(),
                                            nullptr)
                       : nullptr;
    const bool membership = cloneMembership();
    const bool privileges = clonePrivileges();
    if (!findExecutor())
        return false;
    // The password is sent, and shown nowhere.
    secret = quotedIdentifier(password);
    // secret is the quoted password exactly as it stands in this statement, so shown() finds and
    // masks it. It has to be set before the statement runs. A schema that already exists adds the
    // word "default": for sales the text ends in "default schema sales", for a new schema anna in
    // "schema anna", with the names quoted. Case is ignored in that test, so a typed name that
    // differs from an existing one only in case counts as existing.
    const QString statement = QStringLiteral("create user ") + quotedIdentifier(n) + QStringLiteral(" password ") +
                              secret + QStringLiteral(" sec_class ") + quotedIdentifier(secClass) +
                              (schemaNames.contains(schema, Qt::CaseInsensitive) ? QStringLiteral(" default")
                                                                                 : QString()) +
                              QStringLiteral(" schema ") + quotedIdentifier(schema);
    int newId = -2, sourceId = -2;
    // From here on the user exists on the server, and a false result does not remove it.
    if (!createAndFind(statement, QStringLiteral("user"), n, s, &newId, &sourceId))
        return false;
    if (membership) {
        // For a user, the groups it belongs to are what matters; the member list filled by the
        // same call is not used here.
        readMemberships(sourceId, true);
        for (const QString &g : std::as_const(membershipList)) {
            // Every user is in "public" already.
            if (g.compare(QLatin1String("public"), Qt::CaseInsensitive) == 0)
                continue;
            // Each group gets its own statement, and a failure is reported without stopping the
            // others. The job is returned to the caller and has to be deleted.
            delete runStatement(
                QStringLiteral("alter group ") + quotedIdentifier(g) + QStringLiteral(" add user ") + quotedIdentifier(n),
                QStringLiteral("Failed to add '") + n + QStringLiteral("' to group '") + g + QStringLiteral("'."));
        }
    }
    if (privileges) {
        // The ids found above tell the copy whose privileges to read and who receives them. The
        // last argument is false because the source is a user.
        copyPrivileges([this](const QString &sql, const QString &failure) { return runStatement(sql, failure); },
                       messages, logRoot, sourceId, s, newId, n, false);
    }
    // Comes last, so the collection is updated once the copy is complete.
    refreshCollection();
    return true;
}
