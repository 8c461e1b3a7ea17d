/*
 * Works out how many days the connected user's password has left and asks about changing it when
 * they are few. update() submits the query, the finished job comes back as an event, and
 * checkExpiry subtracts the password's age from the allowed period. The question is put from a
 * zero timer after the job is done; a Yes is passed on as a signal, and the check box is stored in
 * the settings.
 */
#include "qtapps/qvconsole/meta/qvc_passwordexpiry.h"

#include <QCheckBox>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_metadatacallback.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

namespace {

const char keyDoCheck[] = "options/passwordagecheck@docheck";
const char keyDays[] = "options/passwordagecheck@days";

// 1 Yes, 2 No, 0 closed without a button (the title bar's close). Escape
// presses No, as it does in every question of the console.
int askYesNo(QWidget *parent, const QString &title, const QString &text, const QString &checkText, bool *checked)
{
    // The box starts without buttons so that the two added next give pointers to compare with the
    // clicked one.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton *yes = box.addButton(QMessageBox::Yes);
    QPushButton *no = box.addButton(QMessageBox::No);
    box.setDefaultButton(yes);
    // Created without a parent because setCheckBox takes it over; the box deletes it on leaving
    // the function, after its state has been read.
    auto *check = new QCheckBox(checkText);
    box.setCheckBox(check);
    // A close from the title bar reports No as the clicked button without
    // clicking it; only a real click counts as an answer.
    QAbstractButton *clicked = nullptr;
    // The lambda writes to a local by reference, which holds because the box is a local too and
    // exec() returns before either goes.
    QObject::connect(&box, &QMessageBox::buttonClicked, &box, [&clicked](QAbstractButton *button) { clicked = button; });
    box.exec();
    *checked = check->isChecked();
    if (clicked == yes)
        return 1;
    if (clicked == no)
        return 2;
    return 0;
}

} // namespace

PasswordExpiry::PasswordExpiry(Metadata *root) : DataItemWithMetadata(root)
{
    setObjectName(QStringLiteral("passwordexpiry"));
}

// checkExpiry reads the columns by position: 1 is the allowed period, 2 the age in whole days.
// Changing their order here means changing it there.
QString PasswordExpiry::expirySql()
{
    return QStringLiteral("select u.NAME, sc.PASSWD_CHANGE_PRD, (current_date - cast(u.PTIME as date)) PASSWORD_AGE "
                          "from SYS.OXA_USER u, SYS.OXA_SEC_CLASS sc where u.ID = CURRENT_USER_ID and "
                          "u.SEC_CLASS=sc.SEC_CLASS at now");
}

// Zero days still counts as not expired; only a negative number gives the expired text.
QString PasswordExpiry::expiryMessage(int remaining)
{
    QString text;
    if (remaining < 0)
        text = QStringLiteral("Your password has expired.");
    else if (remaining == 1)
        text = QStringLiteral("Your password will expire in 1 day.");
    else
        text = QStringLiteral("You password will expire in %1 days.").arg(remaining);
    return text + QStringLiteral("\nDo you want to change your password now?");
}

void PasswordExpiry::update()
{
    Metadata *root = metadata();
    if (!root)
        return;
    root->submitQuery("Checking password expiry", expirySql(), this, 1, nullptr, -1);
}

void PasswordExpiry::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    checkExpiry(static_cast<SQLProcessorEvent *>(event)->job());
    event->accept();
}

// Takes over the job and deletes it on every path. A failed or empty result raises no question and
// no error message, it just clears the status text.
void PasswordExpiry::checkExpiry(SQLProcessorJob *job)
{
    Metadata *root = metadata();
    if (job && !job->errored && job->resultRowCount() > 0) {
        DataItem *row = job->resultRow(0);
        const QString periodText = row->valueString(1);
        bool periodOk = false;
        const int period = periodText.toInt(&periodOk);
        // Without a numeric period there is no limit to count against, so nothing is asked.
        if (periodOk && periodText != QLatin1String("(null)")) {
            bool ageOk = false;
            int age = row->valueString(2).toInt(&ageOk);
            // An unreadable age counts as zero, which leaves the full period as the remaining
            // days.
            if (!ageOk)
                age = 0;
            // With a period of 90 and an age of 80, 10 days remain; that is within 14, so the
            // question comes. An age of 91 gives -1 and the expired text.
            const int remaining = period - age;
            Configuration *settings = Metadata::settings();
            const int limit = settings ? settings->getInt(keyDays, 14) : 14;
            if (remaining <= limit) {
                MetadataCallbackInterface *callbacks = root ? root->callbackInterface() : nullptr;
                QPointer<QWidget> parent = dynamic_cast<QWidget *>(callbacks);
                // The question runs an event loop of its own: it is asked
                // once this completion is over, while the check still lives.
                QPointer<PasswordExpiry> self(this);
                // The timer is bound to this item and does not fire once it is gone; self covers
                // the item being destroyed while the question is open.
                QTimer::singleShot(0, this, [self, parent, remaining] {
                    bool checked = false;
                    const int answer = askYesNo(parent, QStringLiteral("Password Expiry"), expiryMessage(remaining),
                                                QStringLiteral("Do not show this again."), &checked);
                    Configuration *settings = Metadata::settings();
                    // Closing the box without a button leaves the setting as it was, even with the
                    // box ticked.
                    if ((answer == 1 || answer == 2) && settings)
                        settings->setBool(keyDoCheck, !checked);
                    if (answer == 1 && self)
                        emit self->changePasswordRequested();
                });
            }
        }
    }
    if (root)
        root->setStatusText(QString());
    delete job;
}
