/*
 * Edits the password, login and session policy of a security class and turns the fields into
 * create or alter statements. One editor widget serves two hosts: an inspector tab, which loads an
 * existing item and submits the alter statement, and a modal dialog, which starts from defaults
 * and leaves the create statement for its caller to fetch. Outside of a fill, each edit rechecks
 * the whole form, and the verdict travels by signal to the host's button. The statement builders
 * do not check the fields again, so that button is what holds back a form with a bad field.
 */
#include "qtapps/qvconsole/admin/qvc_secclassobjectview.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

#include "qtapps/qvconsole/dbview/qvc_admindialogs.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_messagelater.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

// The caption passed here is also the key by which field() and label() find a row, so rewording
// one changes what those lookups accept.
QLabel *makeLabel(const char *text, const char *tip, QWidget *parent)
{
    auto *label = new QLabel(QString::fromLatin1(text), parent);
    label->setToolTip(QString::fromLatin1(tip));
    return label;
}

QLineEdit *makeEdit(int width, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setMaximumWidth(width);
    return edit;
}

// A whole number as QString::toInt reads it; the text is not trimmed.
bool whole(const QString &text, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok, 10);
    return ok;
}

} // namespace

// Creates the fields, lays them out in four boxes and connects them last. The fields are left
// empty: the owner has to call load() or setNewDefaults() afterwards.
SecClassWidget::SecClassWidget(DataItemWithMetadata *item, QWidget *parent) : QWidget(parent), item(item)
{
    nameLabel = makeLabel("Name:", "The sec class name.", this);
    nameEdit = makeEdit(200, this);
    idLabel = makeLabel("Id:", "The sec class id.", this);
    idEdit = makeEdit(50, this);
    maxFailedLabel = makeLabel("Max Failed:",
                               "Number of consecutive login failures before authorisation is revoked.\n"
                               "Must be a whole number at least 1, or leave empty.",
                               this);
    maxFailedEdit = makeEdit(50, this);
    inactiveMaxLabel = makeLabel("Inactive Max:",
                                 "Number of days a login can remain unused before revocation.\n"
                                 "Must be a whole number greater at least 1, or leave empty.",
                                 this);
    inactiveMaxEdit = makeEdit(50, this);
    inactiveLabel = makeLabel("Inactive:",
                              "The time a session may remain unused before forced logout occurs.\n"
                              "Must be at least 1 minute, or leave empty.",
                              this);
    hoursEdit = makeEdit(24, this);
    minutesEdit = makeEdit(24, this);
    minLengthLabel = makeLabel("Minimum Length:",
                               "Minimum number of characters required for a password.\n"
                               "Must be a whole number between 0 and 32.",
                               this);
    minLengthEdit = makeEdit(24, this);
    const char *const styleTexts[] = {"No character restrictions.", "One or more alpha and numeric characters.",
                                      "Case sensitive",
                                      "Case sensitive and one or more alpha and numeric characters."};
    // The index of a button is the number that load() reads from the item and clauses() writes as
    // passwd_style, so the order of the texts above must not change.
    for (int i = 0; i < 4; ++i)
        styles[i] = new QRadioButton(QString::fromLatin1(styleTexts[i]), this);
    repeatLabel = makeLabel("Repeat:",
                            "Number of different passwords allowed before a repeat is allowed.\n"
                            "Must be a whole number.",
                            this);
    repeatEdit = makeEdit(24, this);
    changeLabel = makeLabel("Change:",
                            "Number of days allowed before a password change is required.\n"
                            "Must be a whole number at least 1, or leave empty.",
                            this);
    changeEdit = makeEdit(24, this);

    const Qt::Alignment right = Qt::AlignRight | Qt::AlignTop;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignTop;
    auto group = [this](const char *title) {
        auto *box = new QGroupBox(QString::fromLatin1(title), this);
        auto *grid = new QGridLayout(box);
        grid->setVerticalSpacing(3);
        grid->setHorizontalSpacing(3);
        return std::make_pair(box, grid);
    };
    auto [details, detailsGrid] = group("Details");
    detailsGrid->addWidget(nameLabel, 0, 0, right);
    detailsGrid->addWidget(nameEdit, 0, 1, left);
    detailsGrid->addWidget(idLabel, 1, 0, right);
    detailsGrid->addWidget(idEdit, 1, 1, left);
    detailsGrid->setColumnStretch(1, 1);
    auto [logins, loginsGrid] = group("Logins");
    loginsGrid->addWidget(maxFailedLabel, 0, 0, right);
    loginsGrid->addWidget(maxFailedEdit, 0, 1, left);
    loginsGrid->addWidget(inactiveMaxLabel, 1, 0, right);
    loginsGrid->addWidget(inactiveMaxEdit, 1, 1, left);
    loginsGrid->setColumnStretch(1, 1);
    auto [session, sessionGrid] = group("Session");
    sessionGrid->addWidget(inactiveLabel, 0, 0, right);
    sessionGrid->addWidget(hoursEdit, 0, 1, left);
    sessionGrid->addWidget(new QLabel(QStringLiteral("hours"), session), 0, 2, Qt::AlignLeft);
    sessionGrid->addWidget(minutesEdit, 0, 3, left);
    sessionGrid->addWidget(new QLabel(QStringLiteral("minutes"), session), 0, 4, Qt::AlignLeft);
    sessionGrid->setColumnStretch(4, 1);
    auto [password, passwordGrid] = group("Password");
    passwordGrid->addWidget(minLengthLabel, 0, 0, right);
    passwordGrid->addWidget(minLengthEdit, 0, 1, left);
    passwordGrid->addWidget(new QLabel(QStringLiteral("Options:"), password), 1, 0, Qt::AlignLeft);
    // The layout makes all four buttons children of the Password box. Radio buttons with the same
    // parent exclude each other, so clauses() finds at most one checked. Each spans the five
    // columns that the row below needs for its two label and field pairs.
    for (int i = 0; i < 4; ++i)
        passwordGrid->addWidget(styles[i], 2 + i, 0, 1, 5, Qt::AlignLeft);
    passwordGrid->addWidget(repeatLabel, 6, 0, right);
    passwordGrid->addWidget(repeatEdit, 6, 1, left);
    passwordGrid->addWidget(changeLabel, 6, 3, right);
    passwordGrid->addWidget(changeEdit, 6, 4, left);
    // Column 2 holds no widget; it is the gap between the Repeat and Change pairs.
    passwordGrid->setColumnMinimumWidth(2, 12);
    passwordGrid->setColumnStretch(4, 1);
    passwordGrid->setRowStretch(6, 1);
    auto *outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(details, 0, 0, 1, 2, Qt::AlignTop);
    outer->addWidget(logins, 1, 0, Qt::AlignTop);
    outer->addWidget(session, 2, 0, Qt::AlignTop);
    // Spans two rows so that it stands beside both Logins and Session.
    outer->addWidget(password, 1, 1, 2, 1, Qt::AlignTop);
    outer->setColumnStretch(1, 1);
    outer->setRowStretch(2, 1);

    // The name and id of an existing class are for display only; alterStatement() takes the name
    // from the item, not from the field.
    const bool ownItem = item != nullptr;
    nameEdit->setReadOnly(ownItem);
    idEdit->setReadOnly(ownItem);
    // One verdict covers the whole form, so a change in any field rechecks all of them.
    for (QLineEdit *edit : {nameEdit, idEdit, maxFailedEdit, inactiveMaxEdit, hoursEdit, minutesEdit, minLengthEdit,
                            repeatEdit, changeEdit})
        connect(edit, &QLineEdit::textChanged, this, &SecClassWidget::validate);
    // Moving the choice toggles two buttons, one off and one on, so validate() runs twice for it;
    // the second run gives the verdict that stays.
    for (QRadioButton *style : styles)
        connect(style, &QRadioButton::toggled, this, &SecClassWidget::validate);
}

// Finds an edit by the exact caption of its label, colon included: "Id:" gives idEdit. The hours
// and minutes edits share the label "Inactive:", so they answer to their own words instead, and
// "Inactive:" itself gives null, as does an unknown caption.
QLineEdit *SecClassWidget::field(const QString &labelText) const
{
    const QList<QPair<QLabel *, QLineEdit *>> pairs{
        {nameLabel, nameEdit},           {idLabel, idEdit},         {maxFailedLabel, maxFailedEdit},
        {inactiveMaxLabel, inactiveMaxEdit}, {minLengthLabel, minLengthEdit}, {repeatLabel, repeatEdit},
        {changeLabel, changeEdit}};
    if (labelText == QLatin1String("hours"))
        return hoursEdit;
    if (labelText == QLatin1String("minutes"))
        return minutesEdit;
    for (const auto &pair : pairs) {
        if (pair.first->text() == labelText)
            return pair.second;
    }
    return nullptr;
}

// Exact match on the caption. The words "hours" and "minutes", which field() accepts, give null
// here because those labels are not kept as members.
QLabel *SecClassWidget::label(const QString &labelText) const
{
    for (QLabel *each : {nameLabel, idLabel, maxFailedLabel, inactiveMaxLabel, inactiveLabel, minLengthLabel,
                         repeatLabel, changeLabel}) {
        if (each->text() == labelText)
            return each;
    }
    return nullptr;
}

// Without an item the fields stay as they are. The verdict in valid is not recomputed here; it
// keeps its value until the next edit.
void SecClassWidget::load()
{
    if (!item)
        return;
    // Setting a text or checking a button signals at once, which would run validate() on a
    // half-filled form. The flag makes it return early and has to be cleared again on the way out.
    loading = true;
    nameEdit->setText(item->name());
    idEdit->setText(item->idText());
    maxFailedEdit->setText(item->property(QStringLiteral("loginfailmax")));
    inactiveMaxEdit->setText(item->property(QStringLiteral("userinactivemax")));
    // The limit is stored as hours and minutes joined by a colon: "1:30" splits into "1" and "30".
    // An unset property does not split into two parts, so both fields keep their text and
    // sessionLimitRead becomes false.
    const QStringList parts = item->property(QStringLiteral("sessioninactivemax")).split(QLatin1Char(':'));
    int hours = 0, minutes = 0;
    // Both halves must read as whole numbers before clauses() may write a drop for this limit; the
    // display below is less strict.
    sessionLimitRead = parts.size() == 2 && whole(parts.at(0), &hours) && whole(parts.at(1), &minutes);
    if (parts.size() == 2) {
        // Going through a number drops leading zeros: "08:05" is shown as 8 and 5.
        hoursEdit->setText(QString::number(parts.at(0).toInt(nullptr, 10)));
        minutesEdit->setText(QString::number(parts.at(1).toInt(nullptr, 10)));
    }
    minLengthEdit->setText(item->property(QStringLiteral("passwordminlength")));
    const int style = item->property(QStringLiteral("passwordstyle")).toInt();
    // The range test keeps the index inside the array: an unset, unreadable or unknown style falls
    // back to button 0.
    styles[style >= 1 && style <= 3 ? style : 0]->setChecked(true);
    // An unset repeat period is shown as 0, which validate() accepts, as the lower bound of that
    // field is 0.
    repeatEdit->setText(QString::number(item->property(QStringLiteral("passwordrepeatperiod")).toInt()));
    // An unset change period shows empty: "0" would be refused at once.
    const QString change = item->property(QStringLiteral("passwordchangeperiod"));
    changeEdit->setText(change.isEmpty() ? QString() : QString::number(change.toInt()));
    loading = false;
}

// The id field is disabled because the class number reaches createStatement() from the caller, or
// stays a placeholder, and is never read from the form. No check runs here; valid starts out true,
// so a dialog with untouched defaults can be confirmed at once.
void SecClassWidget::setNewDefaults()
{
    loading = true;
    nameEdit->setReadOnly(false);
    nameEdit->setText(QStringLiteral("NEW_SEC_CLASS"));
    idEdit->setEnabled(false);
    minLengthEdit->setText(QStringLiteral("6"));
    styles[0]->setChecked(true);
    repeatEdit->setText(QStringLiteral("0"));
    changeEdit->setText(QStringLiteral("14"));
    loading = false;
}

// Runs every check even after one has failed, so that all bad fields are marked red together, then
// stores and emits the combined verdict.
void SecClassWidget::validate()
{
    if (loading)
        return;
    bool result = true;
    auto check = [&](QLabel *label, bool good) {
        label->setStyleSheet(good ? QString() : QStringLiteral("color:red"));
        result = result && good;
    };
    int value = 0;
    // For limits that may be left unset: an empty field passes and "1" passes, while "0" and text
    // that is not a number fail.
    auto optionalAtLeastOne = [&](QLineEdit *edit) {
        return edit->text().isEmpty() || (whole(edit->text(), &value) && value >= 1);
    };
    if (!item) {
        // A new class's name is read as the server reads a bare name.
        QString name;
        // Only the yes or no matters here; the name that was read is thrown away, and
        // createStatement() reads the field again.
        check(nameLabel, typedObjectName(nameEdit->text(), &name));
    }
    check(maxFailedLabel, optionalAtLeastOne(maxFailedEdit));
    check(inactiveMaxLabel, optionalAtLeastOne(inactiveMaxEdit));
    // Tells two empty fields, which mean no limit, from a limit of zero, which is refused. Empty
    // and empty passes; "0" and "0" fails because the total is 0; empty and "45" gives 45; "1" and
    // "30" gives 90.
    bool given = false;
    bool good = true;
    int total = 0;
    if (!hoursEdit->text().isEmpty()) {
        given = true;
        if (whole(hoursEdit->text(), &value))
            total = value * 60;
        else
            good = false;
    }
    if (!minutesEdit->text().isEmpty()) {
        given = true;
        // Minutes stop at 59, so ninety minutes have to be typed as 1 hour and 30 minutes.
        if (whole(minutesEdit->text(), &value) && value >= 0 && value <= 59)
            total += value;
        else
            good = false;
    }
    // Both fields report through the one label they share.
    check(inactiveLabel, good && !(given && total == 0));
    check(minLengthLabel, whole(minLengthEdit->text(), &value) && value >= 0 && value <= 32);
    check(repeatLabel, whole(repeatEdit->text(), &value) && value >= 0);
    check(changeLabel, optionalAtLeastOne(changeEdit));
    // Stored before the signal goes out, so a slot that calls isValid() already sees the new
    // verdict.
    valid = result;
    emit changed(result);
}

// Adds up the two fields as validate() does, with an empty one counting as 0. A result of 0 means
// to clauses() that no limit was entered.
int SecClassWidget::sessionMinutes() const
{
    int total = 0;
    if (!hoursEdit->text().isEmpty())
        total = hoursEdit->text().toInt(nullptr, 10) * 60;
    if (!minutesEdit->text().isEmpty())
        total += minutesEdit->text().toInt(nullptr, 10);
    return total;
}

// The clauses after the class number (create) or after the "(" (alter).
// Numbers are written from their values, so a field's text never reaches
// the statement as typed.
QString SecClassWidget::clauses(bool create) const
{
    // Empty or unreadable text becomes 0, so this is only meaningful for fields that have passed
    // validate().
    auto number = [](QLineEdit *edit) { return QString::number(edit->text().toInt(nullptr, 10)); };
    // In a create statement the class number comes first, so a comma is needed; in an alter
    // statement this is the first clause after the parenthesis. The minimum length is written in
    // both cases, which lets every later clause begin with a comma.
    QString text = create ? QStringLiteral(", ") : QString();
    text += QStringLiteral("passwd_min_length = ") + number(minLengthEdit);
    for (int i = 0; i < 4; ++i) {
        if (styles[i]->isChecked())
            text += QStringLiteral(", passwd_style = ") + QString::number(i);
    }
    text += QStringLiteral(", passwd_repeat_prd = ") + number(repeatEdit);
    // A filled field sets the clause: "30" under Change adds ", passwd_change_prd_days = 30". An
    // emptied field whose item has a stored value adds ", drop passwd_change_prd_days" when
    // altering. In a create statement, or when nothing was stored, an empty field adds nothing.
    auto optional = [&](QLineEdit *edit, const char *clause, const char *property) {
        if (!edit->text().isEmpty())
            text += QStringLiteral(", ") + QString::fromLatin1(clause) + QStringLiteral(" = ") + number(edit);
        else if (!create && item && !item->property(QString::fromLatin1(property)).isEmpty())
            text += QStringLiteral(", drop ") + QString::fromLatin1(clause);
    };
    optional(changeEdit, "passwd_change_prd_days", "passwordchangeperiod");
    optional(maxFailedEdit, "login_fail_max", "loginfailmax");
    optional(inactiveMaxEdit, "user_inactive_max_days", "userinactivemax");
    // The server clause counts in minutes only: 1 hour and 30 minutes are written as 90.
    const int minutes = sessionMinutes();
    // A stored limit the fields could not show is kept: its empty fields
    // say nothing about it.
    if (minutes > 0)
        text += QStringLiteral(", sess_inactive_max_minutes = ") + QString::number(minutes);
    else if (!create && item && sessionLimitRead && !item->property(QStringLiteral("sessioninactivemax")).isEmpty())
        text += QStringLiteral(", drop sess_inactive_max_minutes");
    // Closes the parenthesis that the calling statement builder opened.
    return text + QLatin1Char(')');
}

QString SecClassWidget::typedName() const
{
    return nameEdit->text();
}

// With untouched defaults and number 7, the part after the name reads "(sec_class = 7,
// passwd_min_length = 6, passwd_style = 0, passwd_repeat_prd = 0, passwd_change_prd_days = 14)". A
// name that typedObjectName() refuses is quoted as typed.
QString SecClassWidget::createStatement(int number) const
{
    QString name;
    if (!typedObjectName(nameEdit->text(), &name))
        name = nameEdit->text();
    return QStringLiteral("create sec_class ") + quotedIdentifier(name) + QStringLiteral("(sec_class = ") +
           QString::number(number) + clauses(true);
}

// Reads and quotes the name exactly as the other overload does; a change to one belongs in both.
QString SecClassWidget::createStatement() const
{
    QString name;
    if (!typedObjectName(nameEdit->text(), &name))
        name = nameEdit->text();
    return QStringLiteral("create sec_class ") + quotedIdentifier(name) + QStringLiteral("(sec_class = %1") +
           clauses(true);
}

// Minimum length, style and repeat period are written even if unchanged; the optional limits
// follow the rules in clauses().
QString SecClassWidget::alterStatement() const
{
    if (!item)
        return QString();
    return QStringLiteral("alter sec_class ") + quotedIdentifier(item->name()) + QLatin1Char('(') + clauses(false);
}

// ---------------------------------------------------------------- the view

SecClassObjectView::SecClassObjectView(DataItemWithMetadata *secClass) : ObjectViewWidget(nullptr), item(secClass)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    m_editor = new SecClassWidget(secClass, page);
    layout->addWidget(m_editor);
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_save = new QPushButton(QStringLiteral("Save Changes"), page);
    // Nothing has been edited yet. Loading emits no changed signal, so the first valid edit is
    // what enables the button.
    m_save->setEnabled(false);
    row->addWidget(m_save);
    layout->addLayout(row);
    addTab(page, QStringLiteral("Security Class"));
    m_editor->load();
    connect(m_save, &QPushButton::clicked, this, &SecClassObjectView::save);
    connect(m_editor, &SecClassWidget::changed, this, &SecClassObjectView::changed);
}

DataItem *SecClassObjectView::displayedItem()
{
    return item;
}

void SecClassObjectView::changed(bool isValid)
{
    m_save->setEnabled(isValid);
}

// The wait cursor stays on after a successful submit until customEvent() receives the answer. If
// there is no item or the query is not accepted, no answer will come, so the cursor is restored
// here.
void SecClassObjectView::save()
{
    setCursor(Qt::WaitCursor);
    if (!item || !item->submitQuery(m_editor->alterStatement(), this, 1, nullptr, -1))
        unsetCursor();
}

void SecClassObjectView::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    // The type test above makes the cast valid. The receiver owns the job, which is deleted on
    // every way out of this method.
    std::unique_ptr<SQLProcessorJob> job(static_cast<SQLProcessorEvent *>(event)->job());
    if (!job)
        return;
    if (job->errored) {
        showMessageLater(QMessageBox::Warning, this, QStringLiteral("Failed to save changes."), job->errorMessage);
    } else {
        // Only success disables the button; after an error it stays as it was, so the same edits
        // can be submitted again.
        m_save->setEnabled(false);
        if (!job->sql.toLower().startsWith(QLatin1String("select")) && item && item->metadata()) {
            item->metadata()->logAction(job->sql);
            // The class's item is what the next view of it shows: it takes
            // the values the server now holds.
            item->metadata()->secClasses(true);
        }
    }
    unsetCursor();
}

// ---------------------------------------------------------------- the dialog

SecClassDialog::SecClassDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    auto *layout = new QVBoxLayout(this);
    // The null item puts the editor in its new-class mode: the name is checked too, and a create
    // statement never contains a drop.
    m_editor = new SecClassWidget(nullptr, this);
    layout->addWidget(m_editor);
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    ok = new QPushButton(QStringLiteral("Ok"), this);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    m_editor->setNewDefaults();
    setWindowTitle(QStringLiteral("New Sec Class"));
    setModal(true);
    connect(ok, &QPushButton::clicked, this, &SecClassDialog::okClicked);
    connect(cancel, &QPushButton::clicked, this, &SecClassDialog::cancelClicked);
    // A class with a bad field cannot be handed over.
    connect(m_editor, &SecClassWidget::changed, ok, &QPushButton::setEnabled);
}

// Does nothing while the form is invalid, so result() cannot become 1 for a class with a bad
// field.
void SecClassDialog::okClicked()
{
    if (!m_editor->isValid())
        return;
    // This class's result() hides the one of QDialog and returns this member. It starts at 0, so
    // closing the window in another way reads as a cancel.
    m_result = 1;
    // Hidden like Cancel: the caller reads result(), not exec()'s code.
    done(QDialog::Rejected);
}

void SecClassDialog::cancelClicked()
{
    // Reset explicitly so that a dialog shown again after an Ok does not report the earlier 1.
    m_result = 0;
    done(QDialog::Rejected);
}

QString SecClassDialog::createStatement() const
{
    return m_editor->createStatement();
}

QString SecClassDialog::createStatement(int number) const
{
    return m_editor->createStatement(number);
}
