// The dialog in which the user picks a data source, or a driver with an
// address and a port, and gives a user id and a password. It is pre-filled
// from the last connection and can run the data-source program "qv7dsn"
// installed beside the console, reloading the data sources when it ends.
#pragma once

#include <QDialog>
#include <QProcess>

class QComboBox;
class QLineEdit;
class QPushButton;

class ConnectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ConnectDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~ConnectDialog() override;

    bool useDSN() const;
    QString server() const;
    QString userId() const;
    QString password() const;
    QString driver() const;
    QString address() const;
    int port() const;

    // The data-source program beside the console; empty when it is missing.
    static QString administratorPath();

public slots:
    void serverChanged(int index);
    void odbcConfig();
    void odbcDone(int exitCode, QProcess::ExitStatus status);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillServers(const QStringList &dataSources);

    QString adminPath;
    QProcess *adminProcess = nullptr;
    QPushButton *adminButton = nullptr;
    QComboBox *serverList = nullptr;
    QComboBox *driverList = nullptr;
    QLineEdit *addressField = nullptr;
    QLineEdit *portField = nullptr;
    QLineEdit *userField = nullptr;
    QLineEdit *passwordField = nullptr;
    bool hadLastConnection = false;
};
