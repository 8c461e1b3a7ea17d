// Chooses a file in a shown QFileDialog the way a user typing its name would.
//
// QFileDialog::selectFile() leaves the name field alone while that field has
// the keyboard focus, which it takes as soon as the dialog is active; an
// accept() then finds only the folder and opens it instead of closing. Whether
// a test's answer comes before or after the activation depends on the
// machine's load, so the name is written into the field whenever selectFile()
// did not take.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QString>

namespace qvtest {

inline void chooseInFileDialog(QFileDialog *dialog, const QString &path)
{
    dialog->selectFile(path);
    const QString wanted = QFileInfo(path).absoluteFilePath();
    bool taken = false;
    for (const QString &file : dialog->selectedFiles())
        taken = taken || QFileInfo(file).absoluteFilePath() == wanted;
    if (!taken) {
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(wanted);
    }
    // QFileDialog checks the choice in its accept(), which only the base
    // class makes public.
    static_cast<QDialog *>(dialog)->accept();
}

} // namespace qvtest
