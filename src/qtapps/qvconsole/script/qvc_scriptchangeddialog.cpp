/*
 * Asks a three-way question and keeps the answer in a member that can be read once the window has
 * closed. Each button's slot stores its choice and then closes; QDialog treats any close as a
 * rejection, so the result code cannot tell the buttons apart and choice() must be read instead.
 */
#include "qtapps/qvconsole/script/qvc_scriptchangeddialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ScriptChangedDialog::ScriptChangedDialog() : QDialog(nullptr)
{
    setWindowTitle(QStringLiteral("Script Changed"));
    auto *layout = new QVBoxLayout(this);
    layout->addSpacing(10);
    layout->addWidget(new QLabel(QStringLiteral("The SQL Script has been changed while the script was running")));
    layout->addSpacing(10);
    layout->addWidget(new QLabel(QStringLiteral("Abort the script immediately.")));
    layout->addSpacing(5);
    layout->addWidget(new QLabel(QStringLiteral("Stop the script after current statement completes.")));
    layout->addSpacing(5);
    layout->addWidget(new QLabel(QStringLiteral("Create a copy of the script to edit while allowing script to complete.")));
    layout->addSpacing(10);
    auto *buttons = new QHBoxLayout;
    auto *abortButton = new QPushButton(QStringLiteral("Abort script"));
    auto *stopButton = new QPushButton(QStringLiteral("Stop script"));
    auto *cloneButton = new QPushButton(QStringLiteral("Clone script"));
    // Enter aborts.
    abortButton->setDefault(true);
    // A push button in a dialog is auto-default and would take Enter while it has the focus. With
    // this off, Enter still presses Abort when the focus is on Stop or Clone.
    stopButton->setAutoDefault(false);
    cloneButton->setAutoDefault(false);
    buttons->addWidget(abortButton);
    buttons->addWidget(stopButton);
    buttons->addWidget(cloneButton);
    layout->addLayout(buttons);
    connect(abortButton, &QPushButton::clicked, this, &ScriptChangedDialog::abort);
    connect(stopButton, &QPushButton::clicked, this, &ScriptChangedDialog::stop);
    connect(cloneButton, &QPushButton::clicked, this, &ScriptChangedDialog::clone);
}

void ScriptChangedDialog::abort()
{
    // Stored before close(), which finishes the dialog: code waiting for that may read the choice
    // at once.
    m_choice = AbortScript;
    close();
}

void ScriptChangedDialog::stop()
{
    m_choice = StopScript;
    close();
}

void ScriptChangedDialog::clone()
{
    m_choice = CloneScript;
    close();
}
