// The question asked when the text of a script is edited while one of its
// statements runs: abort the script now, stop it after the statement, or
// carry on with the edited text in a copy of the script.
#pragma once

#include <QDialog>

class ScriptChangedDialog : public QDialog
{
    Q_OBJECT

public:
    enum Choice { AbortScript = 0, StopScript = 1, CloneScript = 2 };

    ScriptChangedDialog();

    // StopScript unless a button said otherwise: closing the window stops.
    int choice() const { return m_choice; }

private slots:
    void abort();
    void stop();
    void clone();

private:
    int m_choice = StopScript;
};
