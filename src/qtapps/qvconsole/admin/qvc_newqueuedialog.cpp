/*
 * Builds the form for creating a queue and turns what was typed into plain values; it sends no
 * statement itself. buttonRow wires Ok to the accept override, which has acceptTypedName check the
 * name before the dialog closes. The getters read the widgets live, so a caller must use them
 * while the dialog still exists.
 */
#include "qtapps/qvconsole/admin/qvc_newqueuedialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "qtapps/qvconsole/admin/qvc_newuserdialog.h"

NewQueueDialog::NewQueueDialog(Database *, QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    auto *cancel = new QPushButton(QDialog::tr("Cancel"), this);
    ok = new QPushButton(QDialog::tr("Ok"), this);
    QHBoxLayout *buttons = buttonRow(this, ok, cancel);
    nameField = new QLineEdit(this);
    maxRunField = new QLineEdit(this);
    maxWaitField = new QLineEdit(this);
    running = new QCheckBox(this);
    for (QLineEdit *edit : {nameField, maxRunField, maxWaitField})
        edit->setMinimumWidth(150);
    // In the mask, 9 is a required digit and each 0 an optional one, so the field takes one to six
    // digits and its largest value, 999999, fits an int.
    maxRunField->setText(QStringLiteral("10"));
    maxRunField->setInputMask(QStringLiteral("900000"));
    maxWaitField->setText(QStringLiteral("0"));
    maxWaitField->setInputMask(QStringLiteral("900000"));
    auto *grid = new QGridLayout;
    const char *const labels[] = {"Queue Name:", "Max Run:", "Max Wait (0=unlimited):", "Initially set running:"};
    QWidget *const fields[] = {nameField, maxRunField, maxWaitField, running};
    // Labels and fields are paired by index, so a new entry needs the same position in both arrays
    // and a higher row count.
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(new QLabel(QString::fromLatin1(labels[row]), this), row, 0, Qt::AlignRight);
        grid->addWidget(fields[row], row, 1, 1, 2, Qt::AlignLeft);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setWindowTitle(QStringLiteral("Create Queue"));
    ok->setEnabled(true);
    nameField->setFocus();
}

QString NewQueueDialog::queueName() const
{
    return nameField->text();
}

// An emptied field fails to parse and gives 0.
int NewQueueDialog::maxRun() const
{
    return maxRunField->text().toInt(nullptr, 10);
}

int NewQueueDialog::maxWait() const
{
    return maxWaitField->text().toInt(nullptr, 10);
}

bool NewQueueDialog::initiallyRunning() const
{
    return running->checkState() == Qt::Checked;
}

// An empty name also closes the dialog as accepted, so the caller has to test queueName() before
// using it.
void NewQueueDialog::accept()
{
    // An empty name ends the action without a statement.
    if (nameField->text().isEmpty() || acceptTypedName(this, nameField->text()))
        QDialog::accept();
}
