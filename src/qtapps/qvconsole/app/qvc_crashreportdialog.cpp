/*
 * Shows the crash reports found in the user's .qvconsole folder. The constructor lists the
 * matching names once in a combo box, and every later step turns an index of that box back into a
 * path through reportPath. Choosing an entry reloads the text view, and deleting works on the
 * current entry. Reports written while the dialog is open do not appear in it.
 */
#include "qtapps/qvconsole/app/qvc_crashreportdialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTextStream>

namespace {

QString reportFolder()
{
    return QDir::homePath() + QDir::separator() + QStringLiteral(".qvconsole") + QDir::separator();
}

} // namespace

CrashReportDialog::CrashReportDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    QStringList names;
    for (const QString &name : QDir(reportFolder()).entryList()) {
        if (name.startsWith(QLatin1String("qvc.debug")))
            names << name;
    }
    // This is plain text order, so "qvc.debug.10" comes before "qvc.debug.2".
    names.sort();

    auto *layout = new MyLayout;
    auto *header = new QVBoxLayout;
    header->addWidget(new QLabel(QStringLiteral("Please report this crash to https://support.brenvik.example/")));
    header->addWidget(new QLabel(QStringLiteral("Go to the customer support portal, and create a new case.")));
    layout->addLayout(header);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(new QLabel(QStringLiteral("Reports:")));
    reports = new QComboBox;
    reports->addItems(names);
    row->addWidget(reports);
    auto *deleteButton = new QPushButton(QStringLiteral("Delete Report"));
    row->addWidget(deleteButton);
    layout->addLayout(row);

    reportView = new QTextEdit;
    layout->addWidget(reportView);
    setLayout(layout);
    setWindowTitle(QStringLiteral("Brenvik Console Crash Reports"));

    connect(reports, &QComboBox::currentIndexChanged, this, &CrashReportDialog::showReport);
    connect(deleteButton, &QPushButton::clicked, this, &CrashReportDialog::removeReport);
    // The box was filled before its signal was connected, so the first report has to be shown by
    // hand.
    if (!names.isEmpty())
        showReport(0);
}

QString CrashReportDialog::reportPath(int index) const
{
    return reportFolder() + reports->itemText(index);
}

void CrashReportDialog::showReport(int index)
{
    // Stays empty when the file cannot be opened, which clears the previous report from the view.
    QString text;
    QFile file(reportPath(index));
    if (file.open(QIODevice::ReadOnly)) {
        QTextStream stream(&file);
        text = stream.readAll();
        file.close();
    }
    reportView->setPlainText(text);
}

void CrashReportDialog::removeReport()
{
    const int index = reports->currentIndex();
    // Nothing chosen: the path would be the folder itself.
    if (index < 0)
        return;
    // The file goes first, because reportPath reads its name from the entry that removeItem takes
    // away.
    QFile::remove(reportPath(index));
    reports->removeItem(index);
}
