/*
 * Shows the server's login restrictions in a table, switches them on or off, and lets the user add
 * or remove entries. LoginRestrictDialog sends its queries and the switch through submit with a
 * tag, and the replies come back as events to customEvent, which fills the checkbox or the table
 * by that tag. Adding and deleting go through Metadata instead and return their error directly;
 * both end by loading the table again. LoginRestrictEditDialog only collects the values of one new
 * restriction, which newRestriction reads after it is accepted.
 */
#include "qtapps/qvconsole/admin/qvc_loginrestrictdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_messagelater.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_users.h"

namespace {

// Sent along with each statement and returned in the job, so that customEvent can tell which
// request a reply belongs to.
enum Tag { EnabledTag = 1, SetEnabledTag = 2, RestrictionsTag = 3 };

// The value a cell was filled from: a NULL stays told apart from a text
// that reads "(null)".
const int storedRole = Qt::UserRole;

// Blocks until the user closes the box, so whatever the caller does next, such as reloading the
// table, comes after the message was seen.
void warn(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setDefaultButton(static_cast<QPushButton *>(nullptr));
    box.exec();
}

} // namespace

// Builds the window, then asks for its data. The table starts empty and is filled when the reply
// reaches customEvent, so the widgets must exist before the two load calls.
LoginRestrictDialog::LoginRestrictDialog(Metadata *metadata, SQLExecutor *executor, QWidget *parent,
                                         Qt::WindowFlags flags)
    : QDialog(parent, flags), metadata(metadata), executor(executor)
{
    auto *layout = new QVBoxLayout(this);
    box = new QCheckBox(QStringLiteral("Login restictions enabled."), this);
    layout->addWidget(box);
    m_table = new QTableWidget(0, 6, this);
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Type"), QStringLiteral("Applies To"), QStringLiteral("Action"), QStringLiteral("Protocol"),
         QStringLiteral("Interface"), QStringLiteral("Address")});
    m_table->verticalHeader()->setDefaultSectionSize(16);
    m_table->verticalHeader()->hide();
    m_table->setMinimumHeight(80);
    m_table->setMinimumWidth(600);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_table);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("New Restriction ..."), this);
    remove = new QPushButton(QStringLiteral("Remove Restrictions"), this);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    setWindowTitle(QStringLiteral("Login Restrictions"));
    connect(box, &QCheckBox::toggled, this, &LoginRestrictDialog::setRestrictEnabled);
    connect(add, &QPushButton::clicked, this, &LoginRestrictDialog::newRestriction);
    connect(remove, &QPushButton::clicked, this, &LoginRestrictDialog::deleteRestrictions);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Until the server has said whether restrictions are on, a click could
    // only write a guess.
    box->setEnabled(false);
    loadEnabled();
    loadRestrictions();
    // Nothing is selected yet; selectionChanged takes over the state of this button from here on.
    remove->setEnabled(false);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &LoginRestrictDialog::selectionChanged);
}

// The reply goes to this dialog's customEvent. Without an executor or processor nothing is sent
// and no reply comes, so the checkbox stays disabled and the table empty.
void LoginRestrictDialog::submit(const QString &sql, int tag)
{
    SQLProcessor *processor = executor ? executor->processor() : nullptr;
    if (processor)
        processor->execute(sql, this, tag, nullptr, -1);
}

void LoginRestrictDialog::loadEnabled()
{
    submit(QStringLiteral("select LOGIN_RESTRICT from SYS.OXA_SYSTEM"), EnabledTag);
}

// Empties the table at once and asks for the rows again; the new ones appear when the reply
// arrives.
void LoginRestrictDialog::loadRestrictions()
{
    while (m_table->rowCount() > 0)
        m_table->removeRow(0);
    // The three flags tell a NULL from a text that reads "(null)", which the
    // fetch shows alike.
    const QString nulls = QStringLiteral(", case when r.NET_PROTOCOL is null then 1 else 0 end as P_NULL"
                                         ", case when r.NET_IF_NAME is null then 1 else 0 end as I_NULL"
                                         ", case when r.NET_ADDRESS is null then 1 else 0 end as A_NULL");
    // The two halves of the union take user and security class restrictions, and both must have
    // the same columns in the same order. Columns 0 to 5 match the table's columns; 6 to 8 are the
    // null flags for protocol, interface and address. customEvent relies on these positions.
    submit(QStringLiteral("select 'USER' as TYPE, u.NAME, r.PROHIBIT, r.NET_PROTOCOL, r.NET_IF_NAME, r.NET_ADDRESS") +
               nulls + QStringLiteral(" from SYS.OXA_LOGIN_RESTRICT r, SYS.OXA_USER u where r.USER_ID = u.ID") +
               QStringLiteral(" union ") +
               QStringLiteral("select 'SEC CLASS' as TYPE, sc.NAME, r.PROHIBIT, r.NET_PROTOCOL, r.NET_IF_NAME, "
                              "r.NET_ADDRESS") +
               nulls +
               QStringLiteral(" from SYS.OXA_LOGIN_RESTRICT r, SYS.OXA_SEC_CLASS sc where r.SEC_CLASS = "
                              "sc.SEC_CLASS") +
               QStringLiteral(" order by 1,2 at now"),
           RestrictionsTag);
}

// Shows the server's state without writing it back: setChecked would emit toggled, and
// setRestrictEnabled would answer with an update. The previous blocking state is restored rather
// than simply cleared.
void LoginRestrictDialog::showEnabled(bool on)
{
    const bool blocked = box->blockSignals(true);
    box->setChecked(on);
    box->blockSignals(blocked);
    box->setEnabled(true);
}

// Runs on toggled, when the box already has its new state, so isChecked is the value to write.
// Whether the server took it is known only in customEvent.
void LoginRestrictDialog::setRestrictEnabled()
{
    submit(QStringLiteral("update SYS.OXA_SYSTEM set LOGIN_RESTRICT=") +
               (box->isChecked() ? QStringLiteral("1") : QStringLiteral("0")),
           SetEnabledTag);
}

// Receives the replies to submit. The job is owned here and freed on every path out, so anything
// needed later must be copied from it first.
void LoginRestrictDialog::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    std::unique_ptr<SQLProcessorJob> job(static_cast<SQLProcessorEvent *>(event)->job());
    if (!job)
        return;
    switch (job->tag) {
    case EnabledTag:
        showEnabled(!job->errored && job->resultRowCount() > 0 && job->resultRow(0)->valueInt(0) == 1);
        break;
    case SetEnabledTag:
        if (job->errored) {
            // The title depends on the state the user asked for, so it is read before loadEnabled
            // leads to the box being set back to what the server holds.
            const QString title = box->isChecked() ? QStringLiteral("Failed to enable login restrictions.")
                                                   : QStringLiteral("Failed to disable login restrictions.");
            showMessageLater(QMessageBox::Warning, this, title, title + QLatin1Char('\n') + job->errorMessage);
            loadEnabled();
        } else if (metadata) {
            // Only a switch that succeeded is logged as an action.
            metadata->logAction(job->sql);
        }
        break;
    case RestrictionsTag:
        if (job->errored)
            break;
        for (int i = 0; i < job->resultRowCount(); ++i) {
            DataItem *row = job->resultRow(i);
            m_table->insertRow(i);
            for (int column = 0; column < 6; ++column) {
                QString text = row->valueString(column);
                // The server's number is turned into a word for display; the raw value is kept
                // under storedRole.
                if (column == 2)
                    text = text == QLatin1String("1") ? QStringLiteral("PROHIBIT") : QStringLiteral("ALLOW");
                auto *cell = new QTableWidgetItem(text);
                // The null flag lies three columns after its value: the interface in column 4 has
                // its flag in column 7. Type, name and action have no flag.
                const bool isNull = column >= 3 && row->valueString(column + 3) == QLatin1String("1");
                // A NULL is kept as a null QString while the cell shows the fetched text.
                // deleteRestrictions passes this stored value on, so it can tell the two cases
                // apart.
                cell->setData(storedRole, isNull ? QString() : row->valueString(column));
                m_table->setItem(i, column, cell);
            }
        }
        break;
    default:
        break;
    }
}

// Without Metadata there is nothing to list or create, so the click does nothing. A missing user
// or class collection only leaves its list empty.
void LoginRestrictDialog::newRestriction()
{
    if (!metadata)
        return;
    SecClasses *classes = metadata->secClasses(false);
    Users *users = metadata->users();
    LoginRestrictEditDialog edit(users ? users->userNames(false) : QStringList(),
                                 classes ? classes->secClassNames(false) : QStringList(), this);
    if (edit.exec() != QDialog::Accepted)
        return;
    QString error;
    // The address comes before the interface here, the reverse of the table's column order.
    if (!metadata->addLoginRestriction(edit.restrictsUser(), edit.appliesTo(), edit.prohibits(), edit.netProtocol(),
                                       edit.netAddress(), edit.netInterface(), &error))
        warn(this, QStringLiteral("Failed to create login restriction."), error);
    // Reloads after a failure as well, so the table shows what the server holds.
    loadRestrictions();
}

void LoginRestrictDialog::deleteRestrictions()
{
    QList<int> rows;
    // selectedItems returns one item per cell, and whole rows are selected, so two rows give
    // twelve items. The check keeps each row number once; otherwise a restriction would be deleted
    // repeatedly.
    for (QTableWidgetItem *item : m_table->selectedItems()) {
        if (!rows.contains(item->row()))
            rows.append(item->row());
    }
    if (rows.isEmpty() || !metadata)
        return;
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Confirm remove login restrictions20."),
                    QStringLiteral("Are you sure you want to remove the selected login restrictions?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setDefaultButton(static_cast<QPushButton *>(nullptr));
    // Any answer other than Yes leaves the restrictions as they are.
    if (ask.exec() != QMessageBox::Yes)
        return;
    for (int row : rows) {
        // The value as fetched, with a null string for NULL. It is used for the names and network
        // fields that identify the restriction, while type and action are compared by their shown
        // words.
        auto stored = [&](int column) {
            QTableWidgetItem *cell = m_table->item(row, column);
            return cell ? cell->data(storedRole).toString() : QString();
        };
        auto shown = [&](int column) {
            QTableWidgetItem *cell = m_table->item(row, column);
            return cell ? cell->text() : QString();
        };
        QString error;
        // Column 5, the address, is passed before column 4, the interface. An action other than
        // "ALLOW" counts as prohibiting.
        if (!metadata->deleteLoginRestriction(shown(0) == QLatin1String("USER") ? 1 : 0, stored(1),
                                              shown(2) != QLatin1String("ALLOW"), stored(3), stored(5), stored(4),
                                              &error)) {
            warn(this, QStringLiteral("Failed to remove login restriction."), error);
            // The first failure ends the loop, and rows already removed stay removed. The row
            // numbers hold during the loop because the table is reloaded only after it.
            break;
        }
    }
    loadRestrictions();
}

// Keeps the remove button usable only while something is selected.
void LoginRestrictDialog::selectionChanged()
{
    remove->setEnabled(!m_table->selectedItems().isEmpty());
}

// ---------------------------------------------------------------- one restriction

LoginRestrictEditDialog::LoginRestrictEditDialog(const QStringList &users, const QStringList &secClasses,
                                                 QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), users(users), secClasses(secClasses)
{
    type = new QComboBox(this);
    applies = new QComboBox(this);
    action = new QComboBox(this);
    protocol = new QComboBox(this);
    for (QComboBox *combo : {type, applies, action, protocol})
        combo->setMinimumWidth(100);
    address = new QLineEdit(this);
    interfaceName = new QLineEdit(this);
    // The positions matter more than the words: restrictsUser, prohibits and setAppliesCombo test
    // for index 0, so "Security Class" and "Allow" must stay first.
    type->addItems({QStringLiteral("Security Class"), QStringLiteral("User")});
    action->addItems({QStringLiteral("Allow"), QStringLiteral("Deny")});
    // The empty first entry is the choice of no protocol and is returned as an empty string.
    protocol->addItems({QString(), QStringLiteral("TCP/IP"), QStringLiteral("TCP/IP with SSL")});
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(3);
    // Labels and fields are paired by position, so a new row needs an entry at the same place in
    // both arrays and a larger loop bound.
    const char *const labels[] = {"Type:", "Applies To:", "Action:", "Protocol:", "Address:", "Interface:"};
    QWidget *const fields[] = {type, applies, action, protocol, address, interfaceName};
    for (int row = 0; row < 6; ++row) {
        grid->addWidget(new QLabel(QString::fromLatin1(labels[row]), this), row, 0, Qt::AlignRight);
        grid->addWidget(fields[row], row, 1, Qt::AlignLeft);
    }
    grid->setColumnStretch(1, 1);
    ok = new QPushButton(QStringLiteral("Ok"), this);
    cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setWindowTitle(QStringLiteral("Login Restriction"));
    connect(ok, &QPushButton::clicked, this, &LoginRestrictEditDialog::okClicked);
    connect(cancel, &QPushButton::clicked, this, &LoginRestrictEditDialog::cancelClicked);
    connect(type, &QComboBox::currentIndexChanged, this, &LoginRestrictEditDialog::setAppliesCombo);
    // The type combo got its first index when its items were added, before the connection was
    // made, so the name list has to be filled once by hand.
    setAppliesCombo();
}

// Gives 1 for a user and 0 for a security class, the same coding deleteRestrictions passes to
// Metadata.
int LoginRestrictEditDialog::restrictsUser() const
{
    return type->currentIndex() != 0 ? 1 : 0;
}

// A name from the list that matches the type, or an empty string when that list is empty.
QString LoginRestrictEditDialog::appliesTo() const
{
    return applies->currentText();
}

bool LoginRestrictEditDialog::prohibits() const
{
    return action->currentIndex() != 0;
}

QString LoginRestrictEditDialog::netAddress() const
{
    return address->text();
}

QString LoginRestrictEditDialog::netInterface() const
{
    return interfaceName->text();
}

QString LoginRestrictEditDialog::netProtocol() const
{
    return protocol->currentText();
}

// Replaces the names with those of the chosen type, so a user name can never be left over for a
// security class. Changing the type therefore discards the earlier choice and selects the first
// name.
void LoginRestrictEditDialog::setAppliesCombo()
{
    applies->clear();
    applies->addItems(type->currentIndex() != 0 ? users : secClasses);
    if (applies->count() > 0)
        applies->setCurrentIndex(0);
}

// Closes with Accepted without checking the fields; an empty address or interface is passed on as
// it is.
void LoginRestrictEditDialog::okClicked()
{
    accept();
}

// Closes with Rejected, on which newRestriction returns without reading any field or reloading the
// table.
void LoginRestrictEditDialog::cancelClicked()
{
    reject();
}
