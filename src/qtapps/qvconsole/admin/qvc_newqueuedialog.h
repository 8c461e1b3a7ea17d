// The "Create Queue" dialog: a queue's name, its limits and whether it
// starts running.
#pragma once

#include <QDialog>

class Database;
class QCheckBox;
class QLineEdit;
class QPushButton;

class NewQueueDialog : public QDialog
{
public:
    NewQueueDialog(Database *database, QWidget *parent, Qt::WindowFlags flags = {});

    QString queueName() const;
    int maxRun() const;
    int maxWait() const;
    bool initiallyRunning() const;
    void accept() override;

    QLineEdit *nameEdit() const { return nameField; }
    QLineEdit *maxRunEdit() const { return maxRunField; }
    QLineEdit *maxWaitEdit() const { return maxWaitField; }

private:
    QPushButton *ok;
    QLineEdit *nameField;
    QLineEdit *maxRunField;
    QLineEdit *maxWaitField;
    QCheckBox *running;
};
