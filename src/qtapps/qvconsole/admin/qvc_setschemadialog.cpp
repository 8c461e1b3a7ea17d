/*
 * Offers a user's possible default schemas or security classes in a combo and selects the current
 * one when the server answers. The shared base fills the combo from already known metadata and
 * submits a query while it is being constructed; the answer comes back later as an event. The two
 * derived dialogs supply only the collection, the query and the texts, and return the chosen name.
 * Nothing is changed on the server here: the caller reads the choice after the dialog is accepted.
 */
#include "qtapps/qvconsole/admin/qvc_setschemadialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"

namespace {

Metadata *metadataOf(Database *database)
{
    return database ? database->metadata() : nullptr;
}

} // namespace

// Two arguments are deliberately unfinished: query must end where the user id belongs, as id 42 is
// appended to make "u.id=42 at now", and title must end inside an open quote, which is closed
// after the name.
UserValuePicker::UserValuePicker(Database *database, DataItem *user, DataItem *collection, const char *className,
                                 int minimumWidth, const QString &query, const QString &label, const QString &title,
                                 QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setMinimumWidth(minimumWidth);
    ok = new QPushButton(QStringLiteral("Ok"), this);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_combo = new QComboBox(this);
    if (collection) {
        for (DataItem *child : collection->childList()) {
            // A collection may hold children of other classes, so they are filtered by class name;
            // unnamed ones are left out as well.
            if (child->inherits(className) && !child->name().isEmpty())
                m_combo->addItem(child->name());
        }
    }
    // Without a user item nothing is preselected.
    const QString who = user ? QString::number(user->id()) : QStringLiteral("-1");
    setCursor(Qt::WaitCursor);
    // When the query is not accepted no event will arrive to restore the cursor, so it is done
    // here.
    if (!database || !database->runQuery(query + who + QStringLiteral(" at now"), this, 1, nullptr, -1))
        unsetCursor();
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(3);
    grid->addWidget(new QLabel(label, this), 0, 0);
    grid->addWidget(m_combo, 0, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // Without a user item the title names the user of the connection, and without a database no
    // name at all.
    setWindowTitle(title + (user ? user->name() : database ? database->user() : QString()) + QLatin1Char('\''));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// An error, an empty answer or a name that is not in the combo leaves the selection as it is; the
// comparison is exact, including case. The cursor is restored in each of these cases.
void UserValuePicker::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    // The receiver owns the job, which is deleted when this method returns.
    std::unique_ptr<SQLProcessorJob> job(static_cast<SQLProcessorEvent *>(event)->job());
    if (job && !job->errored && job->resultRowCount() > 0) {
        const QString current = job->resultRow(0)->valueString(0);
        for (int i = 0; i < m_combo->count(); ++i) {
            if (m_combo->itemText(i) == current) {
                m_combo->setCurrentIndex(i);
                break;
            }
        }
    }
    unsetCursor();
}

// A null database yields a null collection, so the dialog still opens, with an empty combo.
SetSchemaDialog::SetSchemaDialog(Database *database, DataItem *user, QWidget *parent, Qt::WindowFlags flags)
    : UserValuePicker(database, user, metadataOf(database) ? metadataOf(database)->schemas() : nullptr, "Schema", 320,
                      QStringLiteral("select s.name from SYS.OXA_SCHEMA s, SYS.OXA_USER u where u.DFLT_SCNO=s.id and "
                                     "u.id="),
                      QStringLiteral("Schema:"), QStringLiteral("Set Default Schema for user '"), parent, flags)
{
}

// Empty when the combo has no entries.
QString SetSchemaDialog::schema() const
{
    return m_combo->currentText();
}

SetSecClassDialog::SetSecClassDialog(Database *database, DataItem *user, QWidget *parent, Qt::WindowFlags flags)
    : UserValuePicker(database, user, metadataOf(database) ? metadataOf(database)->secClasses(false) : nullptr,
                      "SecClass", 250,
                      QStringLiteral("select s.name from SYS.OXA_SEC_CLASS s, SYS.OXA_USER u where "
                                     "u.SEC_CLASS=s.SEC_CLASS and u.id="),
                      QStringLiteral("Sec Class:"), QStringLiteral("Set Sec Class for user '"), parent, flags)
{
}

QString SetSecClassDialog::secClass() const
{
    return m_combo->currentText();
}
