/*
 * Builds the confirmation dialogs for dropping tables, views and external scripts and for the
 * connector commands. Each constructor stacks a label naming the object, radio buttons where a
 * drop behaviour can be chosen, and the Ok and Cancel row. The dialogs carry out nothing
 * themselves: Ok accepts and Cancel rejects, and the caller then reads the choice from the
 * getters. When every getter returns false, the ticked choice is "Default" or no choice was
 * offered.
 */
#include "qtapps/qvconsole/app/qvc_droptabledialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

// A null object gives an empty name, so the label then ends after its fixed text.
QString plainName(DataItemWithMetadata *object)
{
    return object ? object->name() : QString();
}

void addLabelRow(QVBoxLayout *layout, const QString &text)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(text));
    row->addStretch();
    layout->addLayout(row);
}

// The last row: Ok and Cancel on the right.
template <typename Dialog>
void addButtonRow(QVBoxLayout *layout, Dialog *dialog, void (Dialog::*ok)(), void (Dialog::*cancel)())
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *okButton = new QPushButton(QStringLiteral("Ok"));
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"));
    // Makes Enter press Ok.
    okButton->setDefault(true);
    row->addWidget(okButton);
    row->addWidget(cancelButton);
    QObject::connect(okButton, &QPushButton::clicked, dialog, ok);
    QObject::connect(cancelButton, &QPushButton::clicked, dialog, cancel);
    layout->addLayout(row);
}

// An "Options" group of radio buttons, the first ticked.
QGroupBox *optionsGroup(const QStringList &texts, QList<QRadioButton *> *buttons)
{
    auto *group = new QGroupBox(QStringLiteral("Options"));
    auto *layout = new QVBoxLayout;
    for (const QString &text : texts) {
        // The group box is the parent of all its buttons, and radio buttons with one parent
        // exclude each other, so exactly one stays ticked.
        auto *button = new QRadioButton(text, group);
        layout->addWidget(button);
        buttons->append(button);
    }
    // Needs at least one text, since first() may not be called on an empty list.
    buttons->first()->setChecked(true);
    group->setLayout(layout);
    return group;
}

} // namespace

DropTableDialog::DropTableDialog(DataItemWithMetadata *object, const QString &title, QWidget *parent,
                                 Qt::WindowFlags flags)
    : QDialog(parent, flags), object(object)
{
    auto *layout = new QVBoxLayout;
    // Whatever is not a Table, a null object included, is labelled as a view.
    const bool isTable = dynamic_cast<Table *>(object) != nullptr;
    addLabelRow(layout, (isTable ? QStringLiteral("Drop Table ") : QStringLiteral("Drop View ")) + plainName(object));
    QList<QRadioButton *> buttons;
    layout->addWidget(optionsGroup({QStringLiteral("Default"), QStringLiteral("restrict"), QStringLiteral("cascade"),
                                    QStringLiteral("invalidate dependent views")},
                                   &buttons));
    // These indexes follow the order of the texts above, so a text added or moved there must be
    // matched here.
    defaultButton = buttons[0];
    restrictButton = buttons[1];
    cascadeButton = buttons[2];
    invalidateButton = buttons[3];
    addButtonRow(layout, this, &DropTableDialog::okClicked, &DropTableDialog::cancelClicked);
    setLayout(layout);
    setWindowTitle(title);
}

bool DropTableDialog::invalidateViews() const
{
    return invalidateButton->isChecked();
}

bool DropTableDialog::restrictDrop() const
{
    return restrictButton->isChecked();
}

bool DropTableDialog::cascadeDrop() const
{
    return cascadeButton->isChecked();
}

void DropTableDialog::okClicked()
{
    accept();
}

void DropTableDialog::cancelClicked()
{
    reject();
}

DropExtScriptDialog::DropExtScriptDialog(DataItemWithMetadata *object, const QString &title, QWidget *parent,
                                         Qt::WindowFlags flags)
    : QDialog(parent, flags), object(object)
{
    auto *layout = new QVBoxLayout;
    addLabelRow(layout, QStringLiteral("Drop External Script ") + plainName(object));
    addButtonRow(layout, this, &DropExtScriptDialog::okClicked, &DropExtScriptDialog::cancelClicked);
    setLayout(layout);
    setWindowTitle(title);
}

void DropExtScriptDialog::okClicked()
{
    accept();
}

void DropExtScriptDialog::cancelClicked()
{
    reject();
}

// The title serves as window title and as start of the label: "Drop Connector" with an object
// named "c1" reads "Drop Connector c1". It also decides, by its first four letters and with case
// counting, whether the options appear.
ConnectorDialog::ConnectorDialog(DataItemWithMetadata *object, const QString &title, QWidget *parent,
                                 Qt::WindowFlags flags)
    : QDialog(parent, flags), object(object)
{
    auto *layout = new QVBoxLayout;
    addLabelRow(layout, title + QLatin1Char(' ') + plainName(object));
    if (title.startsWith(QLatin1String("Drop"))) {
        QList<QRadioButton *> buttons;
        layout->addWidget(optionsGroup(
            {QStringLiteral("Default"), QStringLiteral("restrict"), QStringLiteral("cascade")}, &buttons));
        defaultButton = buttons[0];
        restrictButton = buttons[1];
        cascadeButton = buttons[2];
    }
    addButtonRow(layout, this, &ConnectorDialog::okClicked, &ConnectorDialog::cancelClicked);
    setLayout(layout);
    setWindowTitle(title);
}

bool ConnectorDialog::restrictDrop() const
{
    // The button pointers stay null when the title does not start with "Drop", so the test comes
    // before the use.
    return restrictButton && restrictButton->isChecked();
}

bool ConnectorDialog::cascadeDrop() const
{
    return cascadeButton && cascadeButton->isChecked();
}

void ConnectorDialog::okClicked()
{
    accept();
}

void ConnectorDialog::cancelClicked()
{
    reject();
}
