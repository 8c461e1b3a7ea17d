// CrashReportDialog: lists the crash reports in the user's .qvconsole
// folder, shows the chosen one, deletes it on request, and says where to
// send them.
#pragma once

#include <QDialog>
#include <QSize>
#include <QVBoxLayout>

class QComboBox;
class QTextEdit;

// The dialog's layout: it opens at about 500 by 300.
class MyLayout : public QVBoxLayout
{
public:
    QSize sizeHint() const override { return QSize(500, 300); }
};

class CrashReportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CrashReportDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

private slots:
    void showReport(int index);
    void removeReport();

private:
    QString reportPath(int index) const;

    QComboBox *reports = nullptr;
    QTextEdit *reportView = nullptr;
};
